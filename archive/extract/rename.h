// Putting a finished file under its name without replacing one that is
// there, on every file system (archive/extract/rename.cpp).
#pragma once

// RenameNoReplace renames pszFrom in fdFrom to pszTo in fdTo unless pszTo
// exists: 0, or -1 with errno set (EEXIST when pszTo is there).
int RenameNoReplace(int fdFrom, const char* pszFrom, int fdTo, const char* pszTo);

// Test seams: when not 0, renameat2 with RENAME_NOREPLACE, or linkat,
// answers this errno without being called, as on a file system without it.
extern int g_nRenameNoReplaceErrno;
extern int g_nLinkErrno;
