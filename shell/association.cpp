// The .zip file association: written under HKEY_CLASSES_ROOT unless another
// program owns .zip, then the settings key under HKEY_CURRENT_USER. Every
// failure is silent; nothing is ever shown.
#include "shell/association.h"

#include "res/resource.h"

// The longest program path whose command value ("path" %1) and icon value
// (path,-108) both fit, terminated, in MAX_PATH units.
#define MAX_ASSOC_PATH (MAX_PATH - 6)

// IsStaleOwnAssociation tells whether the "zipfile" class holds what this
// program writes, the command "PATH" %1 and the icon PATH,-108, for a copy
// of this program (a PATH with its file name) that is no longer there: the
// build was moved or removed, and the shell would start nothing. Any other
// command or icon is another program's, and stays.
static BOOL IsStaleOwnAssociation(LPCWSTR pszCommand, LPCWSTR pszPath) {
  WCHAR szOld[MAX_PATH];   // the program path the command names
  WCHAR szIcon[MAX_PATH];  // the icon value that goes with it
  WCHAR szRead[MAX_PATH];  // the icon value read
  LPCWSTR pszEnd;
  LPCWSTR pszOldName;
  LPCWSTR pszOwnName;
  DWORD cchOld;
  DWORD dwError;

  if (pszCommand[0] != TEXT('"')) return FALSE;
  pszEnd = wcschr(pszCommand + 1, TEXT('"'));
  if (pszEnd == NULL || wcscmp(pszEnd, TEXT("\" %1")) != 0) return FALSE;
  cchOld = (DWORD)(pszEnd - (pszCommand + 1));
  if (cchOld == 0 || cchOld > MAX_ASSOC_PATH) return FALSE;
  memcpy(szOld, pszCommand + 1, cchOld * sizeof(WCHAR));
  szOld[cchOld] = 0;
  if (szOld[0] != TEXT('/') || wcscmp(szOld, pszPath) == 0) return FALSE;

  pszOldName = wcsrchr(szOld, TEXT('/')) + 1;
  pszOwnName = wcsrchr(pszPath, TEXT('/'));
  if (pszOwnName == NULL || wcscmp(pszOldName, pszOwnName + 1) != 0) return FALSE;

  wcscpy(szIcon, szOld);
  _snwprintf(szIcon + cchOld, MAX_PATH - cchOld, TEXT(",-%u"), IDI_APP);
  if (!RegReadDefaultString(HKEY_CLASSES_ROOT, TEXT("zipfile\\DefaultIcon"), szRead, sizeof(szRead)) ||
      wcscmp(szRead, szIcon) != 0)
    return FALSE;

  // Only a file that is certainly gone: one that cannot be looked at
  // (no permission) may still be there.
  if (GetFileAttributesW(szOld) != INVALID_FILE_ATTRIBUTES) return FALSE;
  dwError = GetLastError();
  return dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_PATH_NOT_FOUND;
}

// RegisterZipAssociation makes the program the handler of .zip files when
// no other program owns them, or its own association names a copy of it
// that is gone, and creates its (empty) settings key.
void RegisterZipAssociation() {
  WCHAR szPath[MAX_PATH];     // the program's own path
  WCHAR szCommand[MAX_PATH];  // the open command: "path" %1
  WCHAR szIcon[MAX_PATH];     // the default icon: path,-108
  WCHAR szRead[MAX_PATH];     // a default value read back
  DWORD cchPath;
  BOOL fWrite = TRUE;

  // A path that could not be had whole, one too long for the two values,
  // or one holding a double quote, leaves HKEY_CLASSES_ROOT as it is: a
  // quote in the path would end the quoted program name early, and the
  // shell would start whatever the front part names.
  cchPath = GetModuleFileNameW(NULL, szPath, MAX_PATH);
  if (cchPath > 0 && cchPath <= MAX_ASSOC_PATH && wcschr(szPath, TEXT('"')) == NULL) {
    wcscpy(szCommand, TEXT("\""));
    wcscat(szCommand, szPath);
    wcscat(szCommand, TEXT("\""));
    wcscpy(szIcon, szPath);

    if (RegReadDefaultString(HKEY_CLASSES_ROOT, TEXT(".zip"), szRead, sizeof(szRead))) {
      if (wcscmp(szRead, TEXT("zipfile")) != 0)
        fWrite = FALSE;
      else if (RegReadDefaultString(HKEY_CLASSES_ROOT, TEXT("zipfile\\shell\\Open\\command"), szRead,
                                    sizeof(szRead)) &&
               wcsncmp(szRead, szPath, cchPath) != 0 && !IsStaleOwnAssociation(szRead, szPath))
        fWrite = FALSE;
    }

    if (fWrite) {
      RegWriteDefaultString(HKEY_CLASSES_ROOT, TEXT(".zip"), TEXT("zipfile"));
      RegWriteDefaultString(HKEY_CLASSES_ROOT, TEXT("zipfile"), TEXT("ZIP File"));
      RegWriteDefaultString(HKEY_CLASSES_ROOT, TEXT("zipfile\\shell"), NULL);
      RegWriteDefaultString(HKEY_CLASSES_ROOT, TEXT("zipfile\\shell\\Open"), NULL);
      wcscat(szCommand, TEXT(" %1"));
      RegWriteDefaultString(HKEY_CLASSES_ROOT, TEXT("zipfile\\shell\\Open\\command"), szCommand);
      _snwprintf(szIcon + cchPath, MAX_PATH - cchPath, TEXT(",-%u"), IDI_APP);
      RegWriteDefaultString(HKEY_CLASSES_ROOT, TEXT("zipfile\\DefaultIcon"), szIcon);
    }
  }

  RegWriteDefaultString(HKEY_CURRENT_USER, TEXT("Software"), NULL);
  RegWriteDefaultString(HKEY_CURRENT_USER, TEXT("Software\\Tessmorn"), NULL);
}

// RegReadDefaultString reads the default value of a key as text; TRUE when
// it was read and is not empty.
BOOL RegReadDefaultString(HKEY hkeyRoot, LPCWSTR pszSubKey, LPWSTR pszBuf, DWORD cbBuf) {
  HKEY hkey;
  DWORD cbData = cbBuf;
  DWORD cchBuf = cbBuf / sizeof(WCHAR);
  DWORD cchData;
  LONG lResult = ERROR_FILE_NOT_FOUND;

  if (cchBuf == 0) return FALSE;
  pszBuf[0] = 0;

  if (RegOpenKeyExW(hkeyRoot, pszSubKey, 0, KEY_QUERY_VALUE, &hkey) == ERROR_SUCCESS) {
    lResult = RegQueryValueExW(hkey, NULL, NULL, NULL, (LPBYTE)pszBuf, &cbData);
    RegCloseKey(hkey);
  }
  if (lResult != ERROR_SUCCESS) {
    pszBuf[0] = 0;
    return FALSE;
  }

  // The value need not end in a 0 (a string stored without one, or a
  // value of another type): end the text after the bytes read, and count
  // a value that fills the buffer without a 0 as too long.
  cchData = cbData / sizeof(WCHAR);
  if (cchData < cchBuf) {
    pszBuf[cchData] = 0;
  } else if (pszBuf[cchBuf - 1] != 0) {
    pszBuf[0] = 0;
    return FALSE;
  }
  return pszBuf[0] != 0;
}

// RegWriteDefaultString creates or opens a key and, given a value, sets its
// default value to it.
void RegWriteDefaultString(HKEY hkeyRoot, LPCWSTR pszSubKey, LPCWSTR pszValue) {
  HKEY hkey;
  DWORD dwDisposition;

  if (RegCreateKeyExW(hkeyRoot, pszSubKey, 0, NULL, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, NULL, &hkey,
                      &dwDisposition) != ERROR_SUCCESS)
    return;
  if (pszValue)
    RegSetValueExW(hkey, NULL, 0, REG_SZ, (const BYTE*)pszValue,
                   (DWORD)((wcslen(pszValue) + 1) * sizeof(WCHAR)));
  RegCloseKey(hkey);
}
