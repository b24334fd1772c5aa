// What an entry's records and an archive's directory say, as text for the
// details a user asks for: an entry's properties (name, sizes, method and
// its settings, encryption, the time extraction gives its file, CRC-32,
// attributes, the system that made it, its comment) and the archive's
// information (entries, totals, Zip64, bytes before it, its comment). The
// archive's walk goes in steps, so that a large directory keeps the
// caller's thread live.
#pragma once

#include "archive/zip/entryname.h"
#include "archive/read/entryread.h"
#include "platform/text/crt.h"
#include "platform/types.h"

#define DETAILS_TEXT (2 * ENTRY_NAME_MAX + 2048)  // units of a details text: a whole name and comment fit

// DescribeEntry: the properties of the entry at pPos of the archive, one
// "Label: value" a line, into pszText (cchText units, DETAILS_TEXT hold
// any). 0, -1 when the archive or the entry's record cannot be read, or
// -2 when the memory to read them into cannot be had.
int DescribeEntry(const char* pszArchive, const ENTRYPLACE* pPos, WCHAR* pszText, int cchText);

// The walk behind an archive's information.
typedef struct ARCHIVEINFO {
  ZipArchive archive;
  BOOL fDone;
  BOOL fDamaged;  // the walk stopped at a record that cannot be read
  BOOL fZip64;    // the directory has a Zip64 end record, or a record Zip64 values
  unsigned long long cEntries;  // as the end record counts them
  unsigned long long cFiles;
  unsigned long long cFolders;
  unsigned long long cEncrypted;
  unsigned long long cbSize;
  unsigned long long cbCompressed;
  EntryRecord record;
  char szName[ENTRY_NAME_MAX];
  unsigned char abExtra[ENTRY_NAME_MAX];
} ARCHIVEINFO;

// ArchiveInfoBegin: opens the archive. 0, or -1 when it cannot be opened.
int ArchiveInfoBegin(ARCHIVEINFO* pInfo, const char* pszArchive);
// ArchiveInfoStep: walks for about msBudget ms; TRUE once the walk is done.
BOOL ArchiveInfoStep(ARCHIVEINFO* pInfo, DWORD msBudget);
// DescribeArchive: the information, one "Label: value" a line, the path
// (pszPath) first and the comment last.
void DescribeArchive(ARCHIVEINFO* pInfo, LPCWSTR pszPath, WCHAR* pszText, int cchText);
void ArchiveInfoEnd(ARCHIVEINFO* pInfo);
