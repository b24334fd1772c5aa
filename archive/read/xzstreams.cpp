// xz data's streams from its end back (see the header).
#include "archive/read/xzstreams.h"

#include "archive/read/decoder.h"
#include "archive/zip/ziparchive.h"

// Reads the stream that ends at *pullEnd, an offset from ullData, working back through padding,
// footer, index and header. On success *pullEnd moves to the stream's start and the caller owns
// the index; on failure it returns NULL and leaves *pullEnd alone.
lzma_index* ReadXzStreamBefore(int fd, unsigned long long ullData, unsigned long long* pullEnd,
                               unsigned char* pbScratch, size_t cbScratch) {
  unsigned char abHeader[LZMA_STREAM_HEADER_SIZE];
  unsigned char abFooter[LZMA_STREAM_HEADER_SIZE];
  lzma_stream_flags header;
  lzma_stream_flags footer;
  lzma_index* pIndex = NULL;
  uint64_t ullMemory = DECODER_MEMORY_MAX;
  unsigned long long ullEnd = *pullEnd;
  unsigned long long cbPadding = 0;
  unsigned long long cbStream;
  size_t ib = 0;

  // Stream padding: groups of four zero bytes, a few KiB of them at most.
  while (ullEnd >= 4 && cbPadding < cbScratch && ReadAt(fd, abFooter, 4, ullData + ullEnd - 4) &&
         (abFooter[0] | abFooter[1] | abFooter[2] | abFooter[3]) == 0) {
    ullEnd -= 4;
    cbPadding += 4;
  }
  // The room for a header and footer is checked first, so the later subtraction of both cannot
  // wrap. backward_size must also fit the scratch buffer before the index is read into it.
  if (ullEnd < 2 * LZMA_STREAM_HEADER_SIZE ||
      !ReadAt(fd, abFooter, sizeof(abFooter), ullData + ullEnd - LZMA_STREAM_HEADER_SIZE) ||
      lzma_stream_footer_decode(&footer, abFooter) != LZMA_OK || !lzma_check_is_supported(footer.check) ||
      footer.backward_size > ullEnd - 2 * LZMA_STREAM_HEADER_SIZE || footer.backward_size > cbScratch ||
      !ReadAt(fd, pbScratch, (size_t)footer.backward_size,
              ullData + ullEnd - LZMA_STREAM_HEADER_SIZE - footer.backward_size) ||
      lzma_index_buffer_decode(&pIndex, &ullMemory, NULL, pbScratch, &ib, (size_t)footer.backward_size) != LZMA_OK)
    return NULL;
  cbStream = lzma_index_stream_size(pIndex);
  // The index gives the stream's length, so the header must lie exactly that far back and agree
  // with the footer. Flags and padding are stored in the index now, since joining needs them.
  if (ib != footer.backward_size || lzma_index_size(pIndex) != footer.backward_size || cbStream > ullEnd ||
      !ReadAt(fd, abHeader, sizeof(abHeader), ullData + ullEnd - cbStream) ||
      lzma_stream_header_decode(&header, abHeader) != LZMA_OK ||
      lzma_stream_flags_compare(&header, &footer) != LZMA_OK || lzma_index_stream_flags(pIndex, &footer) != LZMA_OK ||
      lzma_index_stream_padding(pIndex, cbPadding) != LZMA_OK) {
    lzma_index_end(pIndex, NULL);
    return NULL;
  }
  *pullEnd = ullEnd - cbStream;
  return pIndex;
}

lzma_index* ReadXzStreams(int fd, unsigned long long ullData, unsigned long long cbData, unsigned char* pbScratch,
                          size_t cbScratch) {
  lzma_index* pIndex = NULL;
  lzma_index* pEarlier;
  unsigned long long ullEnd = cbData;
  int cStreams = 0;

  while (ullEnd > 0) {
    pEarlier = ++cStreams <= XZ_STREAMS_MAX ? ReadXzStreamBefore(fd, ullData, &ullEnd, pbScratch, cbScratch) : NULL;
    // The later streams are appended to the earlier one, which then owns them; if joining fails,
    // both are still ours to free. With streams of 100 and 60 bytes and 4 of padding between,
    // ullEnd goes 164, 104, 0.
    if (pEarlier == NULL || (pIndex != NULL && lzma_index_cat(pEarlier, pIndex, NULL) != LZMA_OK)) {
      if (pEarlier != NULL) lzma_index_end(pEarlier, NULL);
      if (pIndex != NULL) lzma_index_end(pIndex, NULL);
      return NULL;
    }
    pIndex = pEarlier;
  }
  // Empty data skips the loop and gives NULL too.
  if (pIndex != NULL && lzma_index_file_size(pIndex) != cbData) {
    lzma_index_end(pIndex, NULL);
    return NULL;
  }
  return pIndex;
}
