// Checks made before an entry's data is read, shared by viewing and
// extracting: whether its method and encryption can be read, and whether a
// password fits a traditionally encrypted entry. The data itself is read
// with archive/entryread.h.
#pragma once

#include <minizip/unzip.h>

#include "platform/ce.h"

#define ENTRY_READABLE 0     // stored or deflated, not encrypted
#define ENTRY_ENCRYPTED 1    // traditional encryption: readable with its password
#define ENTRY_UNSUPPORTED 2  // a method or an encryption that minizip cannot read

#define MAX_PASSWORD 256       // bytes of a password, terminator included
#define MAX_PASSWORD_CHARS 80  // characters the password field takes: in any code page they fit MAX_PASSWORD

int CheckEntryMethod(const unz_file_info64* pInfo, LPCWSTR pszName, WCHAR* pszWhy, int cchWhy);
BOOL IsEntryPassword(unzFile hZip, const unz_file_info64* pInfo, const char* pszPassword);
const unsigned long* CipherCrcTable(void);
unsigned long long ArchiveFileSize(const char* pszPath);
