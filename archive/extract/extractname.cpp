// Entry names made safe for writing: the one check that decides whether a
// name may be written under the destination, and the UTF-8 and shown forms
// of a decoded name.
#include <cstring>

#include "archive/zip/entryname.h"
#include "archive/extract/extractparts.h"
#include "archive/zip/names.h"


// SafeEntryPath: see the header. Components are copied one by one, so the
// result never holds an empty, "." or ".." component nor a leading '/'.
int SafeEntryPath(const char* pszName, char* pszPath, size_t cbPath) {
  size_t ibOut = 0;
  const char* psz = pszName;
  const char* pszEnd;
  size_t cb;

  if (cbPath == 0) return NAME_TOOLONG;
  pszPath[0] = 0;
  if (IsNameSeparator((unsigned char)psz[0])) return NAME_UNSAFE;
  if (((psz[0] >= 'A' && psz[0] <= 'Z') || (psz[0] >= 'a' && psz[0] <= 'z')) && psz[1] == ':')
    return NAME_UNSAFE;

  while (*psz != 0) {
    pszEnd = NameComponentEnd(psz);
    cb = (size_t)(pszEnd - psz);
    if (cb == 2 && psz[0] == '.' && psz[1] == '.') return NAME_UNSAFE;
    if (cb > 0 && !(cb == 1 && psz[0] == '.')) {
      if (cb >= EXTRACT_COMPONENT) return NAME_TOOLONG;
      if (ibOut + (ibOut > 0) + cb + 1 > cbPath) return NAME_TOOLONG;
      if (ibOut > 0) pszPath[ibOut++] = '/';
      memcpy(pszPath + ibOut, psz, cb);
      ibOut += cb;
      pszPath[ibOut] = 0;
    }
    psz = *pszEnd != 0 ? pszEnd + 1 : pszEnd;
  }
  if (ibOut > 0) return NAME_SAFE;
  return pszName[0] != 0 ? NAME_NOTHING : NAME_UNSAFE;
}

// IsEntryInFolder: see the header. The name is walked component by
// component as SafeEntryPath walks it; the folder is already safe. A name
// that is the folder itself goes on past it (a '/' after it), so a file
// of the folder's name is not taken for it.
BOOL IsEntryInFolder(const char* pszName, const char* pszFolder) {
  const char* psz = pszName;
  const char* pszEnd;
  size_t cb;
  size_t cbPart;

  for (;;) {
    pszEnd = NameComponentEnd(psz);
    cb = (size_t)(pszEnd - psz);
    if (cb > 0 && !(cb == 1 && psz[0] == '.')) {
      cbPart = strcspn(pszFolder, "/");
      if (cb != cbPart || memcmp(psz, pszFolder, cb) != 0) return FALSE;
      pszFolder += cbPart;
      if (*pszFolder == 0) return *pszEnd != 0;
      pszFolder++;
    }
    if (*pszEnd == 0) return FALSE;  // the name ended before the folder did
    psz = pszEnd + 1;
  }
}

// ShownName: a name cut to MAX_PATH units, never inside a surrogate pair.
void ShownName(WCHAR* pszOut, LPCWSTR pszName) {
  size_t cch = 0;

  while (cch < MAX_PATH - 1 && pszName[cch] != 0) cch++;
  if (pszName[cch] != 0 && pszName[cch - 1] >= 0xD800 && pszName[cch - 1] <= 0xDBFF) cch--;
  memcpy(pszOut, pszName, cch * sizeof(WCHAR));
  pszOut[cch] = 0;
}

// ToUtf8: UTF-16 text as UTF-8, the encoding files are named in here
// whatever the locale; pszOut holds 3 bytes for each unit and one more.
void ToUtf8(const WCHAR* psz, char* pszOut) {
  TextToUtf8(psz, pszOut, (size_t)-1);
}

// CountComponents: how many '/'-separated parts a safe path has.
int CountComponents(const char* pszPath) {
  int c = 1;

  for (; *pszPath != 0; pszPath++)
    if (*pszPath == '/') c++;
  return c;
}
