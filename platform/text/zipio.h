// The platform's file functions for minizip: a read-only, block-buffered
// layer over pread, handed to minizip through its I/O interface. It takes
// what minizip's stdio layer takes and fails where that one fails; a file
// that shrinks or changes while it is read gives short reads (minizip's
// errors), never a fault, as nothing is mapped into memory. Writing is not
// offered: the platform only reads archives.
#pragma once

#include <minizip/unzip.h>

namespace ce::text {

// Fills `def` with this layer's functions, for unzOpen2_64.
void FillZipFileFuncs(zlib_filefunc64_def* def);

}  // namespace ce::text

// Opens an archive as minizip's unzOpen does (same acceptance, same null
// result), through the layer above.
unzFile ce_unzOpen(const char* path);

// The program calls unzOpen; this routes that call through the platform's
// file functions. Write `(unzOpen)(path)` to reach minizip's own.
#define unzOpen(path) ce_unzOpen(path)
