// The device's file functions over the host file system: finding files in a
// folder and reading a file's attributes. Names travel in UTF-16 and are
// converted as the C runtime's mbstowcs / wcstombs convert 8-bit text, so a
// name whose bytes are not valid text comes back byte for byte. The path
// separator is the host's '/'. Left out: creating, changing and deleting.
#pragma once

#include "platform/types.h"

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// The device's layout: it has dwOID and no short name.
struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwOID;
  WCHAR cFileName[MAX_PATH];
};
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATAW;

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define INVALID_HANDLE_VALUE (HANDLE(0xFFFFFFFFu))

// `fileName` is a folder and a last part that may hold the wildcards '*'
// and '?' (matched without regard to ASCII case), or one file's path. "."
// and ".." are never found. A folder is a file with FILE_ATTRIBUTE_DIRECTORY;
// a name starting with '.' has FILE_ATTRIBUTE_HIDDEN; a link reports what it
// points to. INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when nothing
// matches, ERROR_PATH_NOT_FOUND or ERROR_ACCESS_DENIED when the folder
// cannot be read.
HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData);
// FALSE with ERROR_NO_MORE_FILES after the last match.
BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData);
BOOL FindClose(HANDLE findFile);
// The attributes as FindFirstFileW gives them, or INVALID_FILE_ATTRIBUTES.
DWORD GetFileAttributesW(LPCWSTR fileName);
