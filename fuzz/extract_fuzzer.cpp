// The extraction engine on any bytes: the archive is extracted into a
// fresh folder, every question answered (replace: yes, then no, in turn;
// the password: "secret", the seeds' own), and the target fails when
// anything was made outside that folder, when a temporary file is left,
// when a link was made that could lead out of it, or when a file written
// matches no central record's size and CRC-32 (an AE-2 entry's record
// carries no CRC: its size alone).
#include <minizip/unzip.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>

#include <zlib.h>

#include "archive/extract/extract.h"
#include "archive/extract/tempname.h"
#include "fuzz/fuzz_home.h"

namespace fs = std::filesystem;

namespace {

int g_file = -1;
std::string g_path;
std::string g_root;  // holds only the destination
std::string g_dest;

// LeadsOut: whether a link's target, read from the link's folder, is
// absolute or climbs above the destination. Links that stay inside are
// made on purpose.
bool LeadsOut(const fs::path& link) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  if (ec || target.empty() || target.is_absolute()) return true;
  const fs::path inside = (link.parent_path().lexically_relative(g_dest) / target).lexically_normal();
  return inside.empty() || *inside.begin() == "..";
}

// The sizes and CRC-32s of the archive's central records, a CRC of
// ~0ull standing for any (an AE-2 entry).
std::set<std::pair<unsigned long long, unsigned long long>> ReadRecords() {
  static char name[65536];
  static unsigned char extra[65536];
  std::set<std::pair<unsigned long long, unsigned long long>> records;
  ZipArchive archive{};
  EntryRecord record{};
  if (OpenZipArchive(&archive, g_path.c_str()) != 0) return records;
  for (int n = unzGoToFirstFile(archive.hZip); n == UNZ_OK; n = unzGoToNextFile(archive.hZip)) {
    if (ReadEntryRecord(&archive, &record, name, sizeof(name), extra, sizeof(extra)) != ENTRY_OPENED) break;
    const bool noCrc = record.fAes && record.extra.uAesVersion == 2;
    records.insert({record.cbSize, noCrc ? ~0ull : record.ulCrc});
  }
  CloseZipArchive(&archive);
  return records;
}

// MatchesARecord: whether a file's size and CRC-32 are those of a record.
bool MatchesARecord(const fs::path& file,
                    const std::set<std::pair<unsigned long long, unsigned long long>>& records) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const unsigned long crc =
      crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
  return records.count({bytes.size(), crc}) > 0 || records.count({bytes.size(), ~0ull}) > 0;
}

// Check: aborts when the root holds anything but the destination, or the
// destination holds a temporary file, a link that leads out of it or a
// file that matches no record.
void Check() {
  const auto records = ReadRecords();
  for (const auto& e : fs::directory_iterator(g_root))
    if (e.path().filename() != "dest") std::abort();
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(g_dest, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it->is_symlink() && LeadsOut(it->path())) std::abort();
    if (IsTempName(name.c_str(), nullptr)) std::abort();
    if (it->is_regular_file() && !it->is_symlink() && !MatchesARecord(it->path(), records)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vl::fuzzing::UseTemporaryHome();
  g_root = std::string(std::getenv("CE_HOME")) + "/root";
  g_dest = g_root + "/dest";
  g_file = memfd_create("archive.zip", MFD_CLOEXEC);
  if (g_file < 0) std::abort();
  g_path = "/proc/self/fd/" + std::to_string(g_file);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (ftruncate(g_file, 0) != 0) std::abort();
  if (size > 0 && pwrite(g_file, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  std::error_code ec;
  fs::remove_all(g_root, ec);
  fs::create_directories(g_root);
  EXTRACTJOB* pJob = nullptr;
  EXTRACTOPTIONS options;
  ExtractDefaultOptions(&options);
  options.cbBlocksFrom = 0;  // every xz and bzip2 entry by blocks, however small
  if (ExtractBegin(&pJob, g_path.c_str(), g_dest.c_str(), nullptr, &options) == 0) {
    int answers = 0;
    int step;
    // A bound on the steps: a bomb is cut short, as a user's Cancel would.
    for (int i = 0; i < 2000 && (step = ExtractStep(pJob, 20)) != XS_DONE; i++) {
      if (step == XS_ASK_REPLACE) ExtractAnswerReplace(pJob, answers++ % 2 == 0 ? XR_REPLACE : XR_KEEP);
      if (step == XS_ASK_PASSWORD) ExtractSetPassword(pJob, "secret");
    }
    ExtractCancel(pJob);
  }
  ExtractEnd(&pJob);
  Check();
  return 0;
}
