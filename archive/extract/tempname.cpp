// The temporaries' names, written and read in one place: the sweep must
// find exactly what the writer makes, and the names of entries must never
// be mistaken for them.
#include "archive/extract/tempname.h"

#include <stdio.h>
#include <string.h>

#define TEMP_PREFIX ".vandrelisk-"
#define TEMP_SUFFIX ".tmp"
#define TEMP_ATTEMPTS 100

void FormatTempName(char* pszOut, size_t cbOut, long lPid, unsigned int uCounter) {
  snprintf(pszOut, cbOut, TEMP_PREFIX "%ld-%u" TEMP_SUFFIX, lPid, uCounter);
}

// ParseDigits reads the decimal number at psz, before pszEnd, as "%u"
// writes it: the character after it, or NULL when there is no digit, a
// leading zero or a number too big.
static const char* ParseDigits(const char* psz, const char* pszEnd, unsigned long* pul) {
  const char* pszStart = psz;

  *pul = 0;
  if (psz + 1 < pszEnd && psz[0] == '0' && psz[1] >= '0' && psz[1] <= '9') return NULL;
  while (psz < pszEnd && *psz >= '0' && *psz <= '9') {
    if (*pul > 0xFFFFFFFFul / 10) return NULL;
    *pul = *pul * 10 + (unsigned long)(*psz - '0');
    psz++;
  }
  return psz == pszStart || *pul > 0xFFFFFFFFul ? NULL : psz;
}

// ParseTempName: a component of cch bytes read as a temporary's name: its
// process, counter and attempt (0 for the first). FALSE when it is not one.
static BOOL ParseTempName(const char* pszName, size_t cch, unsigned long* pulPid, unsigned long* pulCounter,
                          unsigned long* pulAttempt) {
  const char* pszEnd = pszName + cch;
  const char* psz;

  *pulAttempt = 0;
  if (cch < sizeof(TEMP_PREFIX) + sizeof(TEMP_SUFFIX) ||
      strncmp(pszName, TEMP_PREFIX, sizeof(TEMP_PREFIX) - 1) != 0 ||
      memcmp(pszEnd - (sizeof(TEMP_SUFFIX) - 1), TEMP_SUFFIX, sizeof(TEMP_SUFFIX) - 1) != 0)
    return FALSE;
  pszEnd -= sizeof(TEMP_SUFFIX) - 1;
  psz = ParseDigits(pszName + sizeof(TEMP_PREFIX) - 1, pszEnd, pulPid);
  if (psz == NULL || *pulPid > 0x7FFFFFFFul || psz == pszEnd || *psz != '-') return FALSE;
  psz = ParseDigits(psz + 1, pszEnd, pulCounter);
  if (psz == NULL) return FALSE;
  if (psz == pszEnd) return TRUE;
  if (*psz != '-') return FALSE;
  psz = ParseDigits(psz + 1, pszEnd, pulAttempt);
  return psz == pszEnd && *pulAttempt > 0 && *pulAttempt < TEMP_ATTEMPTS;
}

BOOL NextTempAttempt(char* pszName, size_t cbName, unsigned int uAttempt) {
  unsigned long ulPid;
  unsigned long ulCounter;
  unsigned long ulAttempt;

  if (uAttempt == 0 || uAttempt >= TEMP_ATTEMPTS ||
      !ParseTempName(pszName, strlen(pszName), &ulPid, &ulCounter, &ulAttempt))
    return FALSE;
  snprintf(pszName, cbName, TEMP_PREFIX "%lu-%lu-%u" TEMP_SUFFIX, ulPid, ulCounter, uAttempt);
  return TRUE;
}

BOOL IsTempName(const char* pszName, long* plPid) {
  unsigned long ulPid;
  unsigned long ulCounter;
  unsigned long ulAttempt;

  if (!ParseTempName(pszName, strlen(pszName), &ulPid, &ulCounter, &ulAttempt)) return FALSE;
  if (plPid != NULL) *plPid = (long)ulPid;
  return TRUE;
}

BOOL HasTempName(const char* pszPath) {
  unsigned long ulPid;
  unsigned long ulCounter;
  unsigned long ulAttempt;
  const char* pszEnd;

  for (;;) {
    pszEnd = strchr(pszPath, '/');
    if (pszEnd == NULL) pszEnd = pszPath + strlen(pszPath);
    if (ParseTempName(pszPath, (size_t)(pszEnd - pszPath), &ulPid, &ulCounter, &ulAttempt)) return TRUE;
    if (*pszEnd == 0) return FALSE;
    pszPath = pszEnd + 1;
  }
}
