// Checks made before an entry's data is read, shared by viewing and
// extracting: whether its method and encryption can be read. The data
// itself, and whether a password opens it, are archive/read/entryread.h's.
#pragma once

#include "archive/read/entryread.h"
#include "platform/text/crt.h"
#include "platform/types.h"

#define ENTRY_READABLE 0     // a method the reader decompresses, not encrypted
#define ENTRY_ENCRYPTED 1    // an encryption the reader deciphers: readable with its password
#define ENTRY_UNSUPPORTED 2  // a method or an encryption that cannot be read

#define MAX_PASSWORD 256       // bytes of a password, terminator included
#define MAX_PASSWORD_CHARS 80  // characters the password field takes: in any code page they fit MAX_PASSWORD

int CheckEntryMethod(const EntryRecord* pRecord, LPCWSTR pszName, WCHAR* pszWhy, int cchWhy);
LPCWSTR EntryMethodName(unsigned long nMethod);
// DescribeNoMemory: why an entry whose decoder could not get its memory
// (ENTRY_NO_MEMORY) is not read.
void DescribeNoMemory(LPCWSTR pszName, WCHAR* pszWhy, int cchWhy);
