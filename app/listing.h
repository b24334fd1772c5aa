// The archive listing: the entries of the ZIP archive named on the command
// line as rows of the entry list, and the place in the directory of the
// entry behind a row. The directory's walk and its rows are
// archive/zip/directory.h's.
#pragma once

#include "archive/zip/ziparchive.h"
#include "platform/ce.h"

extern HWND g_hwndList;  // the entry list

// While TRUE, ListArchive keeps the entries a recovery found standing for
// the archive (app/recover.h); any other listing forgets them.
extern BOOL g_fKeepRecovery;
// While TRUE, ListArchive keeps the archives opened inside others
// (app/nested.h); any other listing forgets them and counts itself in
// g_cFreshListings.
extern BOOL g_fListingInner;
extern unsigned long g_cFreshListings;

// SetNameHeader puts pszText (NULL: "Name", as at the start) in the Name
// column's header, the column widened to show it whole when fWiden. A
// listing of an archive of its own (not one inside another) puts "Name".
void SetNameHeader(LPCWSTR pszText, BOOL fWiden);
// ListArchive: fills the entry list from the archive at pszPath (the
// command line's, or one chosen); null or empty lists the fallback path.
int ListArchive(LPCWSTR pszPath);
// GetEntryPlace: the place of the entry shown in row iRow, for GoToEntry
// on the same archive. 0, or -1 when there is no such row or its place is
// not known.
int GetEntryPlace(int iRow, ENTRYPLACE* pPlace);
// GetPlaceParam: the lParam of the row of the entry at *pPlace.
LPARAM GetPlaceParam(const ENTRYPLACE* pPlace);

// The rows' keys (LVM_SETITEMKEYS) that Sort by orders by.
#define SORTKEY_SIZE 0  // the entry's size in bytes
#define SORTKEY_TIME 1  // its modification time
