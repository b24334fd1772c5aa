// The one entry reader on any bytes: every entry of the archive (the first
// 64) is opened, without a password and with "secret" (the seeds' own), and
// read to its end in small pieces, through every method and both ciphers;
// a checkpoint taken on the way is resumed by a second reader, which must
// give the same bytes; and read from its last blocks, as End reads it.
#include <minizip/unzip.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "archive/read/entryread.h"

namespace {

#define MAX_ENTRIES 64
#define MAX_OUT (16u << 20)  // bytes read of one entry: a bomb stops here

int g_file = -1;
std::string g_path;
char g_name[65536];
unsigned char g_extra[65536];
unsigned char g_out[4096];
unsigned char g_again[4096];
EntryReader g_reader;
EntryReader g_resumed;
EntryCheckpoint g_checkpoint;

// ReadThrough: reads the entry to its end, taking a checkpoint where one
// can be taken after the first piece and resuming a second reader there.
void ReadThrough(const ZipArchive* archive, const EntryRecord* record, const char* password) {
  if (OpenEntryReader(&g_reader, archive, record, password) != ENTRY_OPENED) return;
  unsigned long long total = 0;
  bool checkpointed = false;
  int n;
  unsigned int piece = 1;
  while (total < MAX_OUT && (n = ReadEntry(&g_reader, g_out, piece)) > 0) {
    total += static_cast<unsigned>(n);
    piece = piece * 3 % sizeof g_out + 1;
    if (checkpointed || !CanCheckpointEntry(&g_reader)) continue;
    if (SaveEntryCheckpoint(&g_reader, &g_checkpoint) != 0) continue;
    checkpointed = true;
    // A second reader resumed there gives what the first gives next.
    if (OpenEntryReader(&g_resumed, archive, record, password) == ENTRY_OPENED &&
        ResumeEntryReader(&g_resumed, &g_checkpoint) == ENTRY_OPENED) {
      int a = ReadEntry(&g_reader, g_out, 100);
      int b = ReadEntry(&g_resumed, g_again, 100);
      if (a > 0 && b > 0 && (a != b || std::memcmp(g_out, g_again, static_cast<size_t>(a)) != 0))
        std::abort();
      if (a > 0) total += static_cast<unsigned>(a);
    }
    CloseEntryReader(&g_resumed);
    FreeEntryCheckpoint(&g_checkpoint);
  }
  // The end answers the same again.
  if (total < MAX_OUT) {
    n = ReadEntry(&g_reader, g_out, sizeof g_out);
    if (ReadEntry(&g_reader, g_out, sizeof g_out) != n) std::abort();
  }
  CloseEntryReader(&g_reader);
}

// ReadTail: the reader moved to the entry's last blocks (xz, bzip2), as the
// viewer's End does, and read on to its end.
void ReadTail(const ZipArchive* archive, const EntryRecord* record) {
  unsigned long long at = 0;
  if (OpenEntryReader(&g_reader, archive, record, nullptr) != ENTRY_OPENED) return;
  if (SeekEntryTail(&g_reader, 1024, &at)) {
    unsigned long long total = 0;
    int n;
    while (total < MAX_OUT && (n = ReadEntry(&g_reader, g_out, sizeof g_out)) > 0) total += static_cast<unsigned>(n);
  }
  CloseEntryReader(&g_reader);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_file = memfd_create("archive.zip", MFD_CLOEXEC);
  if (g_file < 0) std::abort();
  g_path = "/proc/self/fd/" + std::to_string(g_file);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (ftruncate(g_file, 0) != 0) std::abort();
  if (size > 0 && pwrite(g_file, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  ZipArchive archive;
  if (OpenZipArchive(&archive, g_path.c_str()) != 0) return 0;
  int walked = 0;
  for (int go = unzGoToFirstFile(archive.hZip); go == UNZ_OK && walked < MAX_ENTRIES;
       go = unzGoToNextFile(archive.hZip), walked++) {
    EntryRecord record;
    if (ReadEntryRecord(&archive, &record, g_name, sizeof g_name, g_extra, sizeof g_extra) != ENTRY_OPENED)
      break;
    ReadThrough(&archive, &record, nullptr);
    if (record.fEncrypted) ReadThrough(&archive, &record, "secret");
    ReadTail(&archive, &record);
  }
  CloseZipArchive(&archive);
  return 0;
}
