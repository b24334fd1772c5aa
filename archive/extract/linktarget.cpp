// CheckLinkTarget: a target resolved a component at a time against the
// links of the destination, never touching the file system itself (the
// lookup does, when its caller wants it to).
#include "archive/extract/linktarget.h"

#include <string.h>

// IsPlainTarget: whether a target can be resolved here at all.
static BOOL IsPlainTarget(const char* pszTarget) {
  return pszTarget[0] != 0 && pszTarget[0] != '/' && strchr(pszTarget, '\\') == NULL;
}

int CheckLinkTarget(const char* pszLink, const char* pszTarget, LINKLOOKUP pfnLookup, void* pContext) {
  char szCur[LINK_TARGET_MAX];   // the place reached, relative to the destination ("" is the destination)
  char szRest[LINK_TARGET_MAX];  // the components still to follow
  char szNext[LINK_TARGET_MAX];  // a link met, then its target before what was left
  const char* pszSlash = strrchr(pszLink, '/');
  size_t cchCur = pszSlash != NULL ? (size_t)(pszSlash - pszLink) : 0;
  const char* pszName;
  size_t ibRest = 0;
  size_t cchName;
  size_t cchParent;
  size_t cchTarget;
  size_t cchLeft;
  int cHops = 0;

  if (!IsPlainTarget(pszTarget) || cchCur >= sizeof(szCur) || strlen(pszTarget) >= sizeof(szRest))
    return LINK_OUTSIDE;
  memcpy(szCur, pszLink, cchCur);  // the link's own folder
  szCur[cchCur] = 0;
  strcpy(szRest, pszTarget);

  while (szRest[ibRest] != 0) {
    for (cchName = 0; szRest[ibRest + cchName] != 0 && szRest[ibRest + cchName] != '/'; cchName++) {
    }
    pszName = szRest + ibRest;
    ibRest += cchName + (szRest[ibRest + cchName] == '/');
    if (cchName == 0 || (cchName == 1 && pszName[0] == '.')) continue;
    if (cchName == 2 && pszName[0] == '.' && pszName[1] == '.') {
      if (cchCur == 0) return LINK_OUTSIDE;  // above the destination
      while (cchCur > 0 && szCur[cchCur - 1] != '/') cchCur--;
      cchCur -= cchCur > 0;  // its '/'
      szCur[cchCur] = 0;
      continue;
    }
    if (cchCur + 1 + cchName >= sizeof(szCur)) return LINK_OUTSIDE;
    cchParent = cchCur;
    if (cchCur > 0) szCur[cchCur++] = '/';
    memcpy(szCur + cchCur, pszName, cchName);
    cchCur += cchName;
    szCur[cchCur] = 0;
    if (pfnLookup == NULL || !pfnLookup(pContext, szCur, szNext, sizeof(szNext))) continue;

    // A link: its target is followed from its own folder, then the rest.
    if (++cHops > LINK_HOPS_MAX || !IsPlainTarget(szNext)) return LINK_OUTSIDE;
    cchCur = cchParent;
    szCur[cchCur] = 0;
    cchLeft = strlen(szRest + ibRest);
    cchTarget = strlen(szNext);
    if (cchTarget + 1 + cchLeft >= sizeof(szNext)) return LINK_OUTSIDE;
    szNext[cchTarget] = '/';
    memcpy(szNext + cchTarget + 1, szRest + ibRest, cchLeft + 1);
    memcpy(szRest, szNext, cchTarget + 1 + cchLeft + 1);
    ibRest = 0;
  }
  return LINK_INSIDE;
}
