// The names of this program's temporaries, .vandrelisk-PID-N.tmp (with
// -K before .tmp when a file of that name was in the way): made by the
// writer, found by the sweep of ended processes' files, and refused as the
// name of an entry, so that only this program makes them
// (archive/extract/tempname.cpp).
#pragma once

#include <stddef.h>

#include "platform/types.h"

#define TEMP_NAME_SIZE 48  // the longest temporary's name, terminator included

// FormatTempName: the uCounter-th temporary of process lPid.
void FormatTempName(char* pszOut, size_t cbOut, long lPid, unsigned int uCounter);
// NextTempAttempt: the same temporary's name once more, for its uAttempt-th
// try (1 to 99) when a file of its name was in the way; FALSE when pszName
// is no temporary's name or the attempts are used up.
BOOL NextTempAttempt(char* pszName, size_t cbName, unsigned int uAttempt);
// IsTempName: whether a name (one component) is a temporary's, exactly as
// FormatTempName and NextTempAttempt write them; its process into *plPid
// when not NULL.
BOOL IsTempName(const char* pszName, long* plPid);
// HasTempName: whether any component of a relative path is a temporary's
// name.
BOOL HasTempName(const char* pszPath);
