// An entry name split at its separators, '/' and '\' alike.
#include "archive/zip/names.h"

#include <cstring>

// LastSeparator: the later of the name's last '/' and last '\', or null.
static const char* LastSeparator(const char* pszName) {
  const char* pszSlash = strrchr(pszName, '/');
  const char* pszBackslash = strrchr(pszName, '\\');

  if (pszSlash != NULL && (pszBackslash == NULL || pszSlash > pszBackslash)) return pszSlash;
  return pszBackslash;
}

// NameComponentEnd and NameComponentEndW: see the header.
const char* NameComponentEnd(const char* psz) {
  while (*psz != 0 && !IsNameSeparator((unsigned char)*psz)) psz++;
  return psz;
}

const WCHAR* NameComponentEndW(const WCHAR* psz) {
  while (*psz != 0 && !IsNameSeparator(*psz)) psz++;
  return psz;
}

// NameBaseStartW: see the header.
int NameBaseStartW(const WCHAR* psz, int cch) {
  while (cch > 0 && !IsNameSeparator(psz[cch - 1])) cch--;
  return cch;
}

// EntryBaseName: the part of the name after its last separator.
const char* EntryBaseName(const char* pszName) {
  const char* pszSeparator = LastSeparator(pszName);

  return pszSeparator != NULL ? pszSeparator + 1 : pszName;
}

// EntryFolderInPlace: cuts the name at its last separator, leaving the
// folder part, or the empty string when there is no separator.
char* EntryFolderInPlace(char* pszName) {
  const char* pszSeparator = LastSeparator(pszName);

  pszName[pszSeparator != NULL ? pszSeparator - pszName : 0] = 0;
  return pszName;
}
