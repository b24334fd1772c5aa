// The one entry reader on any bytes: every entry of the archive (the first
// 64) is opened, without a password and with "secret" (the seeds' own), and
// read to its end in small pieces, through every method and both ciphers;
// a checkpoint taken on the way is resumed by a second reader, which must
// give the same bytes; and read from its last blocks, as End reads it. A
// deflated entry that starts as an archive is read in place as an archive
// inside another is: reads of it back and forth, from its checkpoints,
// must give what reading it straight gave, and minizip walks it.
#include <minizip/unzip.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "archive/read/entryread.h"
#include "archive/view/inner.h"
#include "platform/crtfile/archivefile.h"
#include "platform/crtfile/zipio.h"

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

// ReadInPlace: the entry at place made readable in place under a path of
// its own (when it is deflated, starts as an archive and checks out),
// then read at places picked from its size, each compared with the entry
// read straight; and walked by minizip.
void ReadInPlace(const ZipArchive* archive, const EntryRecord* record, const ENTRYPLACE* place) {
  if (record->fEncrypted || InnerArchiveWay(record->uMethod) != INNER_IN_PLACE || record->cbSize > MAX_OUT) return;
  const std::string inner = g_path + "/inner.zip";
  InnerArchive* pInner = nullptr;
  if (OpenInnerArchive(&pInner, g_path.c_str(), place, inner.c_str()) != ENTRY_OPENED) return;
  int n;
  while ((n = StepInnerArchive(pInner, 50)) == INNER_MORE) {
  }
  if (n == INNER_READY && ShowInnerArchive(pInner) == 0) {
    std::string straight;
    if (OpenEntryReader(&g_reader, archive, record, nullptr) == ENTRY_OPENED) {
      while ((n = ReadEntry(&g_reader, g_out, sizeof g_out)) > 0) straight.append(reinterpret_cast<char*>(g_out), n);
      CloseEntryReader(&g_reader);
    }
    if (n != 0 || straight.size() != pInner->cbDone) std::abort();
    const int fd = ce_OpenArchiveFile(inner.c_str());
    std::string got(70000, '\0');
    unsigned long long x = straight.size() * 2654435761u + 1;
    for (int i = 0; fd >= 0 && i < 12 && !straight.empty(); ++i) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      const size_t at = static_cast<size_t>((x >> 17) % straight.size());
      const size_t cb = static_cast<size_t>((x >> 40) % got.size());
      const ssize_t read = ce_ReadArchiveAt(fd, got.data(), cb, at);
      const size_t want = std::min(cb, straight.size() - at);
      if (read != static_cast<ssize_t>(want) || std::memcmp(got.data(), straight.data() + at, want) != 0)
        std::abort();
    }
    if (fd >= 0) ce_CloseArchiveFile(fd);
    unzFile zf = unzOpen(inner.c_str());
    for (int go = zf != nullptr ? unzGoToFirstFile(zf) : UNZ_END_OF_LIST_OF_FILE, walked = 0;
         go == UNZ_OK && walked < MAX_ENTRIES; go = unzGoToNextFile(zf), walked++) {
    }
    if (zf != nullptr) unzClose(zf);
  }
  CloseInnerArchive(pInner);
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
    ENTRYPLACE place;
    if (walked < 4 && GetCurrentPlace(&archive, &place)) ReadInPlace(&archive, &record, &place);
  }
  CloseZipArchive(&archive);
  return 0;
}
