// Putting a finished file under its name without replacing one that is
// there, on every file system (archive/extract/rename.cpp).
#pragma once

// RenameNoReplace renames pszFrom in fdFrom to pszTo in fdTo unless pszTo
// exists: 0, or -1 with errno set (EEXIST when pszTo is there). For tests,
// nRenameErrno and nLinkErrno, when not 0, are what renameat2 with
// RENAME_NOREPLACE and linkat answer without being called, as on a file
// system without them; 0 calls them.
int RenameNoReplace(int fdFrom, const char* pszFrom, int fdTo, const char* pszTo, int nRenameErrno, int nLinkErrno);
