// An archive inside the listed one: View Selected on an entry that is a
// ZIP archive lists its entries as the archive (read in place when stored
// or deflated, from a temporary copy for the other methods); Back lists the archive it is in
// again, with that entry selected. Any depth, up to NESTED_MAX.
#pragma once

#include "app/vandrelisk.h"

#define NESTED_MAX 8

// Opens the selected entry as the listed archive when it is one (its data
// starts with a ZIP header); FALSE when it is not, and nothing changed.
BOOL OpenSelectedArchive(HWND hwnd);
// ForgetInnerArchives: the levels kept, and the inner archives they read,
// let go: a listing of an archive of its own begins.
void ForgetInnerArchives(void);
// Back from an inner archive to the one it is in; FALSE at the outermost.
BOOL LeaveInnerArchive(HWND hwnd);
// GetListedArchiveName: the listed archive as the user knows it: its path,
// or for one inside others the outermost's path, then each inner archive's
// name in the one before, after " > " ("/x/outer.zip > middle.zip >
// inner.zip"). FALSE when none is listed or it does not fit cchName.
BOOL GetListedArchiveName(WCHAR* pszName, size_t cchName);
// IsInnerArchiveListed: whether the list is of an archive inside another.
BOOL IsInnerArchiveListed(void);
// Action, View as Data: the selected entry's bytes in the viewer, even when
// it is an archive.
void AddNestedCommands(void);
