// The streams of xz data found from its end back to its start, by their
// footers, indexes and headers (xz data may hold several streams, and
// stream padding after each): their indexes joined into one, whose blocks
// and streams stand at their places in the whole data. Block decoding
// hands out blocks by it; the viewer's End reads only the last ones.
#pragma once

#include <lzma.h>
#include <stddef.h>

#include "platform/types.h"

#define XZ_STREAMS_MAX 64  // streams looked for, at most: past that the data is read as it comes

// ReadXzStreamBefore: the xz stream that ends at byte *pullEnd of the data
// at ullData in the file, after the stream padding there (which *pullEnd
// then leaves out): its index, its flags and padding set, its header
// agreeing with its footer, and its start into *pullEnd. The index is read
// into pbScratch (cbScratch bytes: a larger one is refused, and so is more
// padding than that). NULL for anything else.
lzma_index* ReadXzStreamBefore(int fd, unsigned long long ullData, unsigned long long* pullEnd,
                               unsigned char* pbScratch, size_t cbScratch);
// ReadXzStreams: every stream of the cbData bytes of xz data at ullData,
// joined; NULL unless they fill the data exactly (XZ_STREAMS_MAX at most).
// The caller ends the index with lzma_index_end.
lzma_index* ReadXzStreams(int fd, unsigned long long ullData, unsigned long long cbData, unsigned char* pbScratch,
                          size_t cbScratch);
