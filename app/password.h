// The password of an encrypted entry: asked for in the password dialog,
// taken as UTF-8 whatever the locale (and, for the traditional cipher, in
// code page 437 too, as DOS and Windows tools wrote it), checked against
// the entry, and a password that worked
// kept in memory (never written anywhere) for the rest of the archive's
// listing, where it is tried first; buffers that held one are wiped.
// Shared by viewing and extracting.
#pragma once

#include "app/vandrelisk.h"
#include "archive/read/entryread.h"
#include "archive/read/methods.h"

int GetEntryPassword(HWND hwndOwner, const ZipArchive* pArchive, const EntryRecord* pRecord, LPCWSTR pszName,
                     char* pszPassword);
void ForgetPassword(void);
void WipeBytes(void* pv, size_t cb);
INT_PTR PasswordDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
