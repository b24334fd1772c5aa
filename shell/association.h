// The .zip file association, the settings key, and the two registry
// operations they are made of.
#pragma once

#include "platform/ce.h"

void RegisterZipAssociation();
BOOL RegReadDefaultString(HKEY hkeyRoot, LPCWSTR pszSubKey, LPWSTR pszBuf, DWORD cbBuf);
void RegWriteDefaultString(HKEY hkeyRoot, LPCWSTR pszSubKey, LPCWSTR pszValue);
