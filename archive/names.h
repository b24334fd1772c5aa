// The two operations that split an 8-bit entry name at its last separator,
// '/' or '\', whichever stands later.
#pragma once

const char* EntryBaseName(const char* pszName);
char* EntryFolderInPlace(char* pszName);
