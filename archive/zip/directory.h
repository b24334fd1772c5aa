// The directory walked for a listing: every record from the first to the
// last, as one minizip walk goes through them, handed out as rows (an
// entry's decoded name in its two parts, its size, its time, its place) in
// the directory's order, a slice at a time so that the first rows come
// early. The slices are walked at once on the platform's pool, each with a
// minizip handle of its own; a scan of the records' fixed parts finds
// where they start. Nothing here knows of windows: the caller shows the
// rows and keeps the screen live between two calls.
#pragma once

#include "archive/zip/ziparchive.h"
#include "platform/text/crt.h"
#include "platform/types.h"

// What DirectoryRows says.
#define DIR_ROWS 0     // *ppRows holds the next rows; the walk goes on
#define DIR_WAIT 1     // none came within the wait: ask again
#define DIR_END 2      // *ppRows holds the last rows (perhaps none): the walk has ended
#define DIR_DAMAGED 3  // the same, and the record after them does not read: the directory is damaged

// What OpenDirectory says.
#define DIR_OPENED 0
#define DIR_EMPTY 1        // an archive without entries whose end record is its first byte: nothing to walk
#define DIR_NOT_OPENED -1  // not an archive, or not there
#define DIR_NO_MEMORY -2   // the walk's room cannot be had

#define DIR_TEXT_MAX 260  // units of a row's text, terminator included: longer ones are cut

// One row: a file entry (a folder entry, whose name ends in a separator,
// has none). The texts stay until the next call of DirectoryRows.
typedef struct DIRROW {
  const WCHAR* pszName;       // the name after the last separator, '/' or '\'
  const WCHAR* pszPath;       // the folders before it, without that separator ("" for none)
  unsigned long long cbSize;  // the uncompressed size, its Zip64 field applied
  long long tModified;        // the time extraction gives the file, in Unix seconds
  ENTRYPLACE place;           // where its record is (ullRecord ~0: not known)
} DIRROW;

typedef struct DIRWALK DIRWALK;  // a walk under way: its slices, its scan, its room

// OpenDirectory: opens the archive at pszPath for a walk of its directory.
// Walks are opened and closed on one thread (the listing's); their slices
// run on the pool.
// DIR_OPENED with *ppWalk set, or DIR_EMPTY, DIR_NOT_OPENED, DIR_NO_MEMORY
// with nothing open.
int OpenDirectory(const char* pszPath, DIRWALK** ppWalk);
// DirectoryRowsAtMost: the rows the end record promises, but never more
// than the file holds at CENTRAL_RECORD bytes a record; 0 when the count
// promises nothing (0 or 0xFFFF).
unsigned long long DirectoryRowsAtMost(const DIRWALK* pWalk);
// DirectoryStart: where the first record is, as the rows' places count.
unsigned long long DirectoryStart(const DIRWALK* pWalk);
// DirectoryRows: the next rows of the walk, in the directory's order,
// waiting up to msWait for them (INFINITE: until they come). Returns a
// DIR_ value; *ppRows and *pcRows are the rows (none with DIR_WAIT). After
// DIR_END or DIR_DAMAGED it says DIR_END with no rows.
int DirectoryRows(DIRWALK* pWalk, DWORD msWait, const DIRROW** ppRows, int* pcRows);
// CloseDirectory: ends the walk (slices still under way are waited for)
// and gives its room back (the last walk's is kept for the next one).
void CloseDirectory(DIRWALK* pWalk);

// IsDirectoryWhole: whether the archive at pszPath opens and its walk goes
// to the end its end record promises (0xFFFF promises nothing).
BOOL IsDirectoryWhole(const char* pszPath);
