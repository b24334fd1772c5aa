// The archive listing: the entries of the ZIP archive named on the command
// line as rows of the entry list, and the two operations that split an
// entry's name at its last separator.
#pragma once

#include "platform/ce.h"

extern LPWSTR g_pszCmdLine;  // the command line as WinMain got it; null when empty
extern HWND g_hwndList;      // the entry list

int ListArchive(void);
const char* EntryBaseName(const char* pszName);
char* EntryFolderInPlace(char* pszName);
