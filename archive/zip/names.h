// An entry name split at its separators, '/' and '\' alike (Windows tools
// write '\'): its components one by one, or its folder and base name at
// the last separator, whichever of the two stands later.
#pragma once

#include "platform/types.h"

// IsNameSeparator: whether a byte or a UTF-16 unit separates components.
static inline BOOL IsNameSeparator(unsigned int c) {
  return c == '/' || c == '\\';
}

// NameComponentEnd: the end of the component starting at psz: its first
// separator, or the terminator.
const char* NameComponentEnd(const char* psz);
const WCHAR* NameComponentEndW(const WCHAR* psz);
// NameBaseStartW: where the last component of the cch units at psz starts:
// after the last separator, 0 when there is none.
int NameBaseStartW(const WCHAR* psz, int cch);

const char* EntryBaseName(const char* pszName);
char* EntryFolderInPlace(char* pszName);
