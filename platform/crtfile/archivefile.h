// The archive as the program reads it: a descriptor of this C runtime's
// that stands for a plain file, for every part of a split archive joined
// (splitset.h), or for a cut archive with the directory its local headers
// make (cutscan.h). minizip reads the same through zipio.h's functions.
#pragma once

#include <stddef.h>
#include <sys/types.h>

// Opens the archive at path for reading: -1 when it cannot be, and then
// ce_MissingArchivePart tells whether a part of a split archive was not
// found. The descriptor is read with ce_ReadArchiveAt and closed with
// ce_CloseArchiveFile.
int ce_OpenArchiveFile(const char* path);
// pread on such a descriptor (or any other).
ssize_t ce_ReadArchiveAt(int fd, void* buf, size_t cb, unsigned long long at);
// Its size, in *pcb; 0, or -1 when it cannot be told.
int ce_ArchiveFileSize(int fd, unsigned long long* pcb);
void ce_CloseArchiveFile(int fd);
// The file name of the part of a split archive that the last failed open
// on this thread did not find (through ce_OpenArchiveFile or minizip), or
// NULL when none was missing.
const char* ce_MissingArchivePart(void);

// A cut archive's entries, read from its local headers, stand for the file
// at path until ce_ForgetRecoveredArchive: every open of it (by path or
// descriptor, minizip's too) reads the file followed by their directory.
// The number of entries found, or -1 when the file cannot be read.
long ce_RecoverArchive(const char* path);
// Leaves out entry `index` (in the directory's order) once
// ce_FinishRecoveredArchive writes the directory again, without it.
void ce_DropRecoveredEntry(unsigned long index);
// The directory written again without the entries left out: the number of
// those kept.
long ce_FinishRecoveredArchive(void);
void ce_ForgetRecoveredArchive(void);

// An archive stored whole inside another, read at its place there: the
// path `inner` (a name no file has, such as the outer path followed by the
// entry's name) stands for `length` bytes of the archive at `outer` from
// `offset`, for every open, until ce_ForgetNestedArchive. 0, or -1 when
// those bytes are not in the outer archive.
int ce_OpenNestedArchive(const char* outer, unsigned long long offset, unsigned long long length,
                         const char* inner);
// An archive the read layer cannot read itself (one compressed inside
// another, which the program decompresses as it is asked): the path
// `inner` stands for the cbSize bytes pfnRead gives, for every open, until
// ce_ForgetNestedArchive. pfnRead(pvContext, pv, cb, at) gives up to cb
// bytes at `at` (fewer only at the end; -1 when they cannot be had). It is
// called one call at a time, from any thread that reads the archive, and
// never once ce_ForgetNestedArchive(inner) (or ce_ForgetNestedArchives)
// returned: reads then fail. 0, or -1.
typedef long long (*CE_ARCHIVEREADPROC)(void* pvContext, void* pv, size_t cb, unsigned long long at);
int ce_OpenSourceArchive(const char* inner, unsigned long long cbSize, CE_ARCHIVEREADPROC pfnRead,
                         void* pvContext);
void ce_ForgetNestedArchive(const char* inner);
void ce_ForgetNestedArchives(void);
