// The C runtime's file side that serves minizip: a read-only, block-buffered
// layer over pread, handed to minizip through its I/O interface. It takes
// what minizip's stdio layer takes and fails where that one fails; a file
// that shrinks or changes while it is read gives short reads (minizip's
// errors), never a fault, as nothing is mapped into memory. Writing is not
// offered: the platform only reads archives.
#pragma once

#include <minizip/unzip.h>

namespace ce::crtfile {

// Fills `def` with this layer's functions, for unzOpen2_64.
void FillZipFileFuncs(zlib_filefunc64_def* def);

}  // namespace ce::crtfile

// The same read layer as minizip's I/O functions, for the program's own
// reads of an archive's bytes (the listing's scan of record starts).
void ce_FillZipFileFuncs(zlib_filefunc64_def* def);

// Opens an archive as minizip's unzOpen does (same acceptance, same null
// result), through the layer above.
unzFile ce_unzOpen(const char* path);

// Opens the archive on a descriptor the caller opened, through the same
// layer; minizip's unzClose leaves the descriptor open, so that the caller
// reads the entries' data with pread on it too.
unzFile ce_unzOpenDescriptor(int fd);

// unzOpen is rerouted here: the program calls minizip's unzOpen, and every file that
// includes this header gets ce_unzOpen instead, so archives are read
// through the functions above rather than through minizip's stdio layer.
// Write `(unzOpen)(path)` to reach minizip's own.
#define unzOpen(path) ce_unzOpen(path)
