// The password of a traditionally encrypted entry: asked for in the
// password dialog, checked against the entry, and a password that worked
// kept in memory (never written anywhere) for the rest of the archive's
// listing, where it is tried first; buffers that held one are wiped.
// Shared by viewing and extracting.
#pragma once

#include <minizip/unzip.h>

#include "app/vandrelisk.h"
#include "archive/methods.h"

int GetEntryPassword(HWND hwndOwner, unzFile hZip, const unz_file_info64* pInfo, LPCWSTR pszName,
                     char* pszPassword);
void ForgetPassword(void);
void WipeBytes(void* pv, size_t cb);
INT_PTR PasswordDlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
