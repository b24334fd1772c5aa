// The read layer's own readers of untrusted bytes, on any input. With the
// first byte even: the input is a cut archive whose local headers are
// scanned (as File, Recover Entries... does), every entry found read to
// its end, some left out; the directory written for the rest must then
// walk, through minizip, to exactly as many records. With it odd: the
// input is cut into an Info-ZIP set (NAME.z01 and NAME.zip, the cut given
// by the next two bytes), whose directory is written again as one disk's,
// and every entry is read through the joined view.
#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "archive/read/entryread.h"
#include "fuzz/fuzz_home.h"
#include "platform/crtfile/archivefile.h"

namespace {

#define MAX_ENTRIES 64
#define MAX_OUT (4u << 20)  // bytes read of one entry: a bomb stops here

int g_file = -1;
std::string g_path;
std::string g_set;
char g_name[65536];
unsigned char g_extra[65536];
unsigned char g_out[4096];
EntryReader g_reader;

bool WriteFile(const std::string& path, const std::uint8_t* data, size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = size == 0 || write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  return ok;
}

// Each entry of the archive (the first 64) read to its end: the number of
// records walked (-1 when it does not open); `each` is told every record's
// index and whether it read to a checked end.
template <class Each>
int WalkAndRead(const char* path, Each each) {
  ZipArchive archive;
  if (OpenZipArchive(&archive, path) != 0) return -1;
  int walked = 0;
  for (int go = unzGoToFirstFile(archive.hZip); go == UNZ_OK && walked < MAX_ENTRIES;
       go = unzGoToNextFile(archive.hZip), walked++) {
    EntryRecord record;
    if (ReadEntryRecord(&archive, &record, g_name, sizeof g_name, g_extra, sizeof g_extra) != ENTRY_OPENED)
      break;
    bool whole = false;
    if (OpenEntryReader(&g_reader, &archive, &record, nullptr) == ENTRY_OPENED) {
      unsigned long long total = 0;
      int n;
      while (total < MAX_OUT && (n = ReadEntry(&g_reader, g_out, sizeof g_out)) > 0) total += static_cast<unsigned>(n);
      whole = total < MAX_OUT && ReadEntry(&g_reader, g_out, sizeof g_out) == 0;
      CloseEntryReader(&g_reader);
    }
    each(walked, whole);
  }
  CloseZipArchive(&archive);
  return walked;
}

void Recover(const std::uint8_t* data, size_t size) {
  if (ftruncate(g_file, 0) != 0) std::abort();
  if (size > 0 && pwrite(g_file, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  ce_ForgetRecoveredArchive();
  const long found = ce_RecoverArchive(g_path.c_str());
  if (found <= 0) {
    ce_ForgetRecoveredArchive();
    return;
  }
  // Every record the scan made walks; those that do not read whole go.
  const int walked = WalkAndRead(g_path.c_str(), [](int i, bool whole) {
    if (!whole) ce_DropRecoveredEntry(static_cast<unsigned long>(i));
  });
  if (found <= MAX_ENTRIES && walked != found) std::abort();
  const long kept = ce_FinishRecoveredArchive();
  if (kept < 0) std::abort();
  if (kept > 0 && found <= MAX_ENTRIES) {
    const int again = WalkAndRead(g_path.c_str(), [](int, bool) {});
    if (again != kept) std::abort();
  }
  ce_ForgetRecoveredArchive();
}

void Split(const std::uint8_t* data, size_t size) {
  if (size < 2) return;
  const size_t cut = (static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8) % (size - 1);
  data += 2;
  size -= 2;
  if (!WriteFile(g_set + ".z01", data, cut) || !WriteFile(g_set + ".zip", data + cut, size - cut)) std::abort();
  WalkAndRead((g_set + ".zip").c_str(), [](int, bool) {});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vl::fuzzing::UseTemporaryHome();
  g_file = memfd_create("archive.zip", MFD_CLOEXEC);
  if (g_file < 0) std::abort();
  g_path = "/proc/self/fd/" + std::to_string(g_file);
  g_set = std::string(std::getenv("CE_HOME")) + "/set";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0)
    Recover(data + 1, size - 1);
  else
    Split(data + 1, size - 1);
  return 0;
}
