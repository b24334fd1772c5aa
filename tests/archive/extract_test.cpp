// The extraction engine on real archives made at test time and real
// folders: the name check's table, bytes, folders, times and modes, hostile
// names and planted links, damaged data, replacing, cancelling, and Zip64
// sizes that minizip does not apply.
#include "archive/extract/extract.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/extract/beneath.h"
#include "archive/extract/extractparts.h"
#include "archive/extract/rename.h"
#include "platform/kernel/fault.h"
#include "tests/archive/codec_streams.h"
#include "tests/archive/data_zip.h"
#include "tests/archive/fixtures.h"
#include "tests/archive/zip_fixture.h"

namespace {

namespace fs = std::filesystem;
using vl::testing::BuildDataZip;
using vl::testing::BuildRawZip;
using vl::testing::DataEntry;
using vl::testing::Item;
using vl::testing::ItemDefaultTime;
using vl::testing::MakeEntry;
using vl::testing::Put16;
using vl::testing::Put32;
using vl::testing::RawDeflate;
using vl::testing::RawEntry;
using vl::testing::ReadBytes;
using vl::testing::TempDir;
using vl::testing::WriteBytes;
using vl::testing::WriteItems;
using vl::testing::Zip64Extra;

struct NameCase {
  const char* name;
  int result;
  const char* path;  // when safe
};

TEST(SafeEntryPathTest, Table) {
  const NameCase cases[] = {
      {"a.txt", NAME_SAFE, "a.txt"},
      {"d/e/f.txt", NAME_SAFE, "d/e/f.txt"},
      {"d\\e\\f.txt", NAME_SAFE, "d/e/f.txt"},
      {"./d//e/./f", NAME_SAFE, "d/e/f"},
      {"d/", NAME_SAFE, "d"},
      {"..a/b..", NAME_SAFE, "..a/b.."},
      {"ab:c", NAME_SAFE, "ab:c"},
      {"a:b", NAME_UNSAFE, ""},
      {"d/C:/x", NAME_SAFE, "d/C:/x"},
      {"...", NAME_SAFE, "..."},
      {"../x", NAME_UNSAFE, ""},
      {"..\\x", NAME_UNSAFE, ""},
      {"a/../../x", NAME_UNSAFE, ""},
      {"a/..", NAME_UNSAFE, ""},
      {"a\\..\\b", NAME_UNSAFE, ""},
      {"..", NAME_UNSAFE, ""},
      {"/etc/passwd", NAME_UNSAFE, ""},
      {"\\x", NAME_UNSAFE, ""},
      {"C:x", NAME_UNSAFE, ""},
      {"c:\\x", NAME_UNSAFE, ""},
      {"", NAME_UNSAFE, ""},
      {"/", NAME_UNSAFE, ""},
      {"./", NAME_NOTHING, ""},
      {".", NAME_NOTHING, ""},
      {"././/.", NAME_NOTHING, ""},
      {"//", NAME_UNSAFE, ""},
  };
  for (const NameCase& c : cases) {
    char path[EXTRACT_PATH];
    EXPECT_EQ(SafeEntryPath(c.name, path, sizeof(path)), c.result) << "name: " << c.name;
    if (c.result == NAME_SAFE) {
      EXPECT_STREQ(path, c.path) << "name: " << c.name;
    }
  }
  std::string longComponent(256, 'n');
  std::string maxComponent(255, 'n');
  char path[EXTRACT_PATH];
  EXPECT_EQ(SafeEntryPath(("d/" + longComponent).c_str(), path, sizeof(path)), NAME_TOOLONG);
  EXPECT_EQ(SafeEntryPath(("d/" + maxComponent).c_str(), path, sizeof(path)), NAME_SAFE);
  // Never cut to fit: a path longer than the buffer is refused.
  char small[8];
  EXPECT_EQ(SafeEntryPath("abc/defg", small, sizeof(small)), NAME_TOOLONG);
  EXPECT_EQ(SafeEntryPath("abc/def", small, sizeof(small)), NAME_SAFE);
}

// Which entries a folder chosen in Extract Selected takes: its own entry
// and all below it, the name read as SafeEntryPath reads it.
TEST(IsEntryInFolderTest, Table) {
  struct Case {
    const char* name;
    const char* folder;
    bool in;
  };
  const Case cases[] = {
      {"docs/a.txt", "docs", true},
      {"docs/deep/b.txt", "docs", true},
      {"docs/", "docs", true},  // the folder's own entry
      {"docs", "docs", false},  // a file of the folder's name
      {"docsx/a.txt", "docs", false},
      {"doc/a.txt", "docs", false},
      {"docs\\a.txt", "docs", true},
      {"./docs//a.txt", "docs", true},
      {"/docs/a.txt", "docs", true},       // unsafe: reported with the folder
      {"docs/../../x.txt", "docs", true},  // unsafe: reported with the folder
      {"docs/../deep/x.txt", "docs/deep", false},
      {"docs/deep/b.txt", "docs/deep", true},
      {"docs/deeper/b.txt", "docs/deep", false},
      {"docs/a.txt", "docs/deep", false},
      {"other/docs/a.txt", "docs", false},
      {"", "docs", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsEntryInFolder(c.name, c.folder), c.in) << c.name << " in " << c.folder;
}

class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dest_ = dir_.file("out");
    archive_ = dir_.file("a.zip");
    ExtractDefaultOptions(&options_);
  }
  void TearDown() override { ExtractEnd(&job_); }

  // Runs a whole extraction, answering questions with `answer`.
  void Run(const ENTRYPLACE* pos = nullptr, int answer = XR_KEEP) {
    ASSERT_EQ(ExtractBegin(&job_, archive_.c_str(), dest_.c_str(), pos, &options_), 0);
    if (prepare_) prepare_(job_);
    for (int guard = 0; guard < 100000; ++guard) {
      int r = ExtractStep(job_, 50);
      if (r == XS_DONE) return;
      if (r == XS_ASK_REPLACE) {
        asked_.push_back(job_->szPath);
        ExtractAnswerReplace(job_, answer);
      }
      if (r == XS_ASK_PASSWORD) ExtractSetPassword(job_, password_);
    }
    FAIL() << "extraction did not end";
  }

  // Extracts an archive of first.txt, big.txt and last.txt: big.txt comes
  // out as `data` when sound, else it is damage with nothing of it left;
  // the files beside it are written either way.
  void ExpectBigFileWholeOrGone(bool sound, const std::string& data) {
    Run();
    EXPECT_EQ(job_->cWritten, sound ? 3 : 2);
    EXPECT_EQ(job_->rgcSkipped[XK_DAMAGED], sound ? 0 : 1);
    ExtractEnd(&job_);
    if (sound) {
      EXPECT_EQ(ReadBytes(dest_ + "/big.txt"), data);
    } else {
      EXPECT_EQ(Tree(), (std::vector<std::string>{"out/", "out/first.txt", "out/last.txt"}));
    }
    fs::remove_all(dest_);
  }

  // Every file and folder under the test folder, relative to it, links
  // marked with '@'.
  std::vector<std::string> Tree() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
      std::string rel = e.path().lexically_relative(dir_.path()).string();
      if (e.is_symlink()) {
        rel += "@";
      } else if (e.is_directory()) {
        rel += "/";
      }
      if (rel != "a.zip") names.push_back(rel);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
  std::string dest_;
  std::string archive_;
  EXTRACTJOB* job_ = nullptr;
  EXTRACTSUMMARY summary_{};  // what the last ended job did
  EXTRACTOPTIONS options_;     // what Run's jobs are told
  std::vector<std::string> asked_;
  const char* password_ = nullptr;
  void (*prepare_)(EXTRACTJOB*) = nullptr;  // called right after ExtractBegin
};

TEST_F(ExtractTest, WritesBytesFoldersTimesAndModes) {
  std::string big(3 * 1024 * 1024 + 7, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 5);
  ASSERT_TRUE(WriteItems(archive_, {
                                       {"docs/", "", 040755},
                                       {"docs/a.txt", "alpha", 0100640, 0, 1000000000},
                                       {"empty/", ""},
                                       {"run.sh", "#!/bin/sh\n", 0104755},
                                       {"big.bin", big, 0, 0, -1, true},
                                       {"stored/s.txt", "stored bytes", 0, 0, -1, false},
                                       {"zero.txt", ""},
                                       {"caf\x82.txt", "cp437"},  // decoded, and named in UTF-8
                                   }));
  mode_t mask = umask(022);
  Run();
  umask(mask);
  EXPECT_EQ(job_->cWritten, 6);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"out/", "out/big.bin", "out/caf\xC3\xA9.txt", "out/docs/",
                                              "out/docs/a.txt", "out/empty/", "out/run.sh", "out/stored/",
                                              "out/stored/s.txt", "out/zero.txt"}));
  EXPECT_EQ(ReadBytes(dest_ + "/docs/a.txt"), "alpha");
  EXPECT_EQ(ReadBytes(dest_ + "/big.bin"), big);
  EXPECT_EQ(ReadBytes(dest_ + "/stored/s.txt"), "stored bytes");
  EXPECT_EQ(ReadBytes(dest_ + "/zero.txt"), "");

  struct stat st;
  ASSERT_EQ(stat((dest_ + "/docs/a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);  // the extended timestamp
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(stat((dest_ + "/run.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);  // no set-user-ID
  ASSERT_EQ(stat((dest_ + "/zero.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);       // the umask's default
  EXPECT_EQ(st.st_mtime, ItemDefaultTime());  // the DOS time, as local time
}

// Entries a callback takes, without their folders: each file taken lands
// in the destination itself under its last name, folder entries make
// nothing, a name met twice asks, a link is judged where it lands, and an
// entry not taken is neither written nor counted.
BOOL TakeAllButTheSixth(void*, const ENTRYPLACE* pPos) {
  return pPos->iEntry != 5;
}

TEST_F(ExtractTest, TakenEntriesWithoutFoldersLandInTheDestinationItself) {
  ASSERT_TRUE(WriteItems(archive_, {{"top.txt", "t"},
                                    {"d/", ""},
                                    {"d/a.txt", "a1"},
                                    {"d/e/a.txt", "a2"},
                                    {"d/e/b.txt", "b"},
                                    {"skip/c.txt", "c"},
                                    {"d/e/up", "../b.txt", 0120777},
                                    {"d/e/side", "b.txt", 0120777}}));
  prepare_ = [](EXTRACTJOB* job) {
    ExtractTakeOnly(job, TakeAllButTheSixth, nullptr);
    ExtractWithoutFolders(job);
  };
  Run(nullptr, XR_REPLACE);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"out/", "out/a.txt", "out/b.txt", "out/side@", "out/top.txt"}));
  EXPECT_EQ(ReadBytes(dest_ + "/a.txt"), "a2") << "the second a.txt replaced the first, as answered";
  EXPECT_EQ(asked_, std::vector<std::string>{"a.txt"});
  EXPECT_EQ(fs::read_symlink(dest_ + "/side").string(), "b.txt");
  EXPECT_EQ(job_->rgcSkipped[XK_LINK], 1) << "up leads out of the destination once it lands there";
  EXPECT_EQ(job_->cFolders, 0);
  EXPECT_EQ(job_->cbTotal, 19u) << "every size but the entry not taken";
}

TEST_F(ExtractTest, HostileNamesAndLinksWriteNothingOutside) {
  ASSERT_TRUE(WriteItems(archive_, {
                                       {"../up.txt", "x"},
                                       {"..\\up2.txt", "x"},
                                       {"a/../../up3.txt", "x"},
                                       {"/tmp/abs.txt", "x"},
                                       {"C:\\abs.txt", "x"},
                                       {"link", "..", 0120777},
                                       {"link/through.txt", "x"},
                                       {"planted/inside.txt", "x"},
                                       {"ok.txt", "fine"},
                                   }));
  fs::create_directories(dest_);
  fs::create_directories(dir_.file("elsewhere"));
  fs::create_directory_symlink(dir_.file("elsewhere"), dest_ + "/planted");
  Run();
  // The link entry is not made, so the file "through" it lands in a real
  // folder inside; the planted link is not followed.
  EXPECT_EQ(job_->cWritten, 2);
  EXPECT_EQ(job_->rgcSkipped[XK_UNSAFE], 5);
  EXPECT_EQ(job_->rgcSkipped[XK_LINK], 2);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"elsewhere/", "out/", "out/link/", "out/link/through.txt",
                                              "out/ok.txt", "out/planted@"}));
  EXPECT_EQ(std::u16string(job_->rgszSkipped[XK_UNSAFE][0]), u"../up.txt");
}

// Names that name nothing are passed over without a word, an empty name is
// reported by a readable mark, a file where a folder must go is "not a
// folder" (not a link), and a Unix mode without file-type bits keeps its
// permissions.
TEST_F(ExtractTest, NothingNamesNoNameAndNotAFolder) {
  ASSERT_TRUE(WriteItems(archive_, {
                                       {"./", ""},
                                       {"a/./b.txt", "b"},
                                       {"", "nameless"},
                                       {"f", "a file"},
                                       {"f/inner.txt", "in"},
                                       {"py.txt", "python", 0600},
                                   }));
  mode_t mask = umask(022);
  Run();
  umask(mask);
  EXPECT_EQ(job_->cWritten, 3);
  EXPECT_EQ(job_->rgcSkipped[XK_UNSAFE], 1);
  EXPECT_EQ(std::u16string(job_->rgszSkipped[XK_UNSAFE][0]), u"(no name)");
  EXPECT_EQ(job_->rgcSkipped[XK_NOTFOLDER], 1);
  EXPECT_EQ(std::u16string(job_->rgszSkipped[XK_NOTFOLDER][0]), u"f/inner.txt");
  EXPECT_EQ(job_->rgcSkipped[XK_LINK], 0);
  int skipped = 0;
  for (int k = 0; k < XK_COUNT; ++k) skipped += job_->rgcSkipped[k];
  EXPECT_EQ(skipped, 2) << "\"./\" is not reported";
  EXPECT_EQ(Tree(), (std::vector<std::string>{"out/", "out/a/", "out/a/b.txt", "out/f", "out/py.txt"}));
  struct stat st;
  ASSERT_EQ(stat((dest_ + "/py.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Every failure of ExtractBegin leaves no descriptor open.
TEST_F(ExtractTest, ABeginThatFailsClosesWhatItOpened) {
  ASSERT_TRUE(WriteItems(archive_, {{"a.txt", "a"}}));
  auto openDescriptors = [] {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
      (void)e;
      ++n;
    }
    return n;
  };
  ASSERT_TRUE(WriteBytes(dir_.file("file"), "x"));
  const std::string tooLong(EXTRACT_PATH + 10, 'd');
  const std::string underAFile = dir_.file("file") + "/out";
  const int before = openDescriptors();
  for (const std::string& dest : {tooLong, underAFile}) {
    SCOPED_TRACE(dest.substr(0, 40));
    EXPECT_EQ(ExtractBegin(&job_, archive_.c_str(), dest.c_str(), nullptr), XB_DESTINATION);
    EXPECT_EQ(openDescriptors(), before);
    ExtractEnd(&job_);
  }
  EXPECT_EQ(ExtractBegin(&job_, dir_.file("missing.zip").c_str(), dest_.c_str(), nullptr), XB_ARCHIVE);
  EXPECT_EQ(openDescriptors(), before);
}

// Link entries are made once every file is written, and only those whose
// target stays inside the destination once resolved, through the other
// links of the same archive too; a file "through" a link lands in a real
// folder, and that link is then not made.
TEST_F(ExtractTest, LinksAreMadeOnlyWhenTheirTargetsStayInside) {
  struct LinkCase {
    const char* name;
    const char* target;
    bool made;
  } cases[] = {
      {"docs/up", "../a.txt", true},
      {"here", ".", true},
      {"docs/deep", "x/y", true},
      {"escapes", "../outside", false},
      {"absolute", "/etc/passwd", false},
      {"through", "here/../outside", false},  // here is the destination itself
      {"chained", "docs/up/../..", false},    // docs/up is a file's link: its folder, then above
      {"via", "sub", false},                  // a file comes through it first
  };
  std::vector<Item> items = {{"a.txt", "a"}};
  for (const LinkCase& c : cases) items.push_back({c.name, c.target, 0120777});
  items.push_back({"via/through.txt", "x"});
  ASSERT_TRUE(WriteItems(archive_, items));
  Run();
  for (const LinkCase& c : cases) {
    std::string path = dest_ + "/" + c.name;
    EXPECT_EQ(fs::is_symlink(path), c.made) << c.name;
    if (c.made) {
      EXPECT_EQ(fs::read_symlink(path).string(), c.target) << c.name;
    }
  }
  EXPECT_TRUE(fs::is_directory(dest_ + "/via"));
  EXPECT_EQ(ReadBytes(dest_ + "/via/through.txt"), "x");
  EXPECT_EQ(job_->cWritten, 2 + 3);
  EXPECT_EQ(job_->rgcSkipped[XK_LINK], 4);
  EXPECT_EQ(job_->rgcSkipped[XK_KEPT], 1);  // via: a folder is in the way
  EXPECT_FALSE(fs::exists(dir_.file("outside")));
}

// Where a path leads beneath a folder, by openat2 and by the walk used
// where the kernel lacks it: the two agree on every case.
TEST(ResolveBeneathTest, TheKernelAndTheWalkAgree) {
  TempDir dir;
  const std::string root = dir.file("root");
  fs::create_directories(root + "/d");
  ASSERT_TRUE(WriteBytes(root + "/f", "f"));
  const std::pair<const char*, const char*> links[] = {
      {"self", "."},        {"up", ".."},         {"abs", "/etc"},   {"loop", "loop"},
      {"d/up2", "../.."},   {"chain", "d/up2"},   {"in", "d/../f"},  {"dangle", "nothere/../.."},
      {"d/back", "../self/f"},
  };
  for (const auto& [name, target] : links) fs::create_symlink(target, root + "/" + name);
  const struct {
    const char* path;
    int want;
  } cases[] = {
      {"f", BENEATH_INSIDE},       {"d", BENEATH_INSIDE},          {"d/../f", BENEATH_INSIDE},
      {"self", BENEATH_INSIDE},    {"self/self/f", BENEATH_INSIDE}, {"in", BENEATH_INSIDE},
      {"d/back", BENEATH_INSIDE},  {"d/..", BENEATH_INSIDE},       {"nothere", BENEATH_MISSING},
      {"dangle", BENEATH_MISSING}, {"up", BENEATH_OUTSIDE},        {"abs", BENEATH_OUTSIDE},
      {"loop", BENEATH_OUTSIDE},   {"chain", BENEATH_OUTSIDE},     {"d/up2", BENEATH_OUTSIDE},
      {"..", BENEATH_OUTSIDE},     {"f/x", BENEATH_OUTSIDE},       {"f/", BENEATH_OUTSIDE},
  };
  const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int seam : {0, ENOSYS}) {
    for (const auto& c : cases)
      EXPECT_EQ(ResolveBeneath(fd, c.path, seam), c.want) << c.path << ", seam " << seam;
  }
  close(fd);
}

// A link that the name check lets through, as the entry of its name is a
// link inside, while the destination already holds another link of that
// name that leads out: once made, it is resolved as the kernel resolves
// it, removed and reported as unsafe. The destination's own link stays.
TEST_F(ExtractTest, AMadeLinkThatLeadsOutThroughALinkAlreadyThereIsRemoved) {
  ASSERT_TRUE(WriteItems(archive_, {{"a.txt", "a"},
                                    {"d", "sub", 0120777},
                                    {"l", "d/x", 0120777},
                                    {"ok", "a.txt", 0120777}}));
  for (int seam : {0, ENOSYS}) {
    SCOPED_TRACE(seam);
    fs::remove_all(dest_);
    fs::create_directories(dest_);
    fs::create_symlink("..", dest_ + "/d");
    options_.nOpenat2Errno = seam;
    Run();
    ExtractEnd(&job_, &summary_);
    EXPECT_EQ(summary_.cWritten, 2);
    EXPECT_EQ(summary_.rgcSkipped[XK_UNSAFE], 1);
    EXPECT_EQ(std::u16string(summary_.rgszSkipped[XK_UNSAFE][0]), u"l");
    EXPECT_EQ(summary_.rgcSkipped[XK_KEPT], 1);
    EXPECT_EQ(Tree(), (std::vector<std::string>{"out/", "out/a.txt", "out/d@", "out/ok@"}));
  }
}

// Stopped while it makes its links, the job still checks those it made.
TEST_F(ExtractTest, ALinkMadeBeforeACancelIsCheckedAllTheSame) {
  std::vector<Item> items = {{"d", "sub", 0120777}, {"l", "d/x", 0120777}};
  for (int i = 0; i < 20; ++i) items.push_back({"ok" + std::to_string(i), "l", 0120777});
  ASSERT_TRUE(WriteItems(archive_, items));
  fs::create_directories(dest_);
  fs::create_symlink("..", dest_ + "/d");
  ASSERT_EQ(ExtractBegin(&job_, archive_.c_str(), dest_.c_str(), nullptr), 0);
  for (int guard = 0; guard < 100000 && !fs::is_symlink(dest_ + "/ok0"); ++guard)
    ASSERT_NE(ExtractStep(job_, 0), XS_DONE) << "the links were all made and checked in one step";
  ASSERT_FALSE(fs::is_symlink(dest_ + "/ok19")) << "every link was made already";
  ASSERT_TRUE(fs::is_symlink(dest_ + "/l"));
  ExtractCancel(job_);
  ExtractEnd(&job_, &summary_);
  EXPECT_FALSE(fs::is_symlink(dest_ + "/l"));
  EXPECT_EQ(summary_.rgcSkipped[XK_UNSAFE], 1);
  EXPECT_TRUE(fs::is_symlink(dest_ + "/ok0"));
}

// On a folder whose names fold case, "l1 -> b/.." then "B -> ." make l1
// lead to the destination's folder: the name check reads "b" as a plain
// folder, the file system finds the link "B". The kernel's resolution
// finds it out, and l1 goes. On a case-folding FUSE file system, where one
// can be mounted here.
TEST_F(ExtractTest, ALinkThatLeadsOutOnAFolderThatFoldsCaseIsRemoved) {
  const std::string real = dir_.file("real");
  const std::string mounted = dir_.file("mounted");
  fs::create_directories(real);
  fs::create_directories(mounted);
  if (std::system("/usr/bin/python3 -c 'import fusepy' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-fusepy is not installed";
  if (std::system(("/usr/bin/python3 '" VL_CASEFOLD_FS "' '" + real + "' '" + mounted + "' 2>/dev/null").c_str()) !=
      0)
    GTEST_SKIP() << "a FUSE file system cannot be mounted here";
  struct Unmount {
    std::string path;
    ~Unmount() { EXPECT_EQ(std::system(("fusermount -u '" + path + "'").c_str()), 0); }
  } unmount{mounted};
  ASSERT_TRUE(WriteItems(archive_, {{"a.txt", "a"}, {"l1", "b/..", 0120777}, {"B", ".", 0120777}}));
  dest_ = mounted + "/out";
  for (int seam : {0, ENOSYS}) {
    SCOPED_TRACE(seam);
    fs::remove_all(dest_);
    options_.nOpenat2Errno = seam;
    Run();
    ExtractEnd(&job_, &summary_);
    EXPECT_EQ(summary_.cWritten, 2);
    EXPECT_EQ(summary_.rgcSkipped[XK_UNSAFE], 1);
    EXPECT_EQ(std::u16string(summary_.rgszSkipped[XK_UNSAFE][0]), u"l1");
    EXPECT_FALSE(fs::is_symlink(real + "/out/l1"));
    EXPECT_TRUE(fs::is_symlink(real + "/out/B"));
    EXPECT_EQ(ReadBytes(real + "/out/a.txt"), "a");
  }
}

// A file gets the local header's extended timestamp where there is one,
// else the central record's, else the central record's NTFS time, else the
// MS-DOS time; a folder entry gets its time once everything in it is
// written.
TEST_F(ExtractTest, TimesComeFromTheLocalHeaderFirstAndFoldersLast) {
  auto stamp = [](long long t) {
    std::string extra;
    Put16(extra, 0x5455);
    Put16(extra, 5);
    extra += '\x01';
    Put32(extra, static_cast<std::uint32_t>(t));
    return extra;
  };
  // The NTFS field: reserved, then attribute 1 of 24 bytes, the times in
  // 100 ns since 1601 (an odd tenth of a second, as 7-Zip keeps it).
  auto ntfs = [](long long t) {
    std::string extra;
    Put16(extra, 0x000a);
    Put16(extra, 32);
    Put32(extra, 0);
    Put16(extra, 1);
    Put16(extra, 24);
    const unsigned long long ft = (static_cast<unsigned long long>(t) + 11644473600ull) * 10000000ull + 1234567;
    for (int i = 0; i < 3; ++i) {
      Put32(extra, static_cast<std::uint32_t>(ft));
      Put32(extra, static_cast<std::uint32_t>(ft >> 32));
    }
    return extra;
  };
  struct TimeCase {
    const char* name;
    long long local;  // -1: none
    long long central;
    long long centralNtfs;  // -1: none
    long long want;
  } cases[] = {
      {"dir/", 1300000000, 1300000000, -1, 1300000000},
      {"dir/both.txt", 1500000000, 1400000000, 1600000001, 1500000000},
      {"dir/central.txt", -1, 1400000000, 1600000001, 1400000000},
      {"dir/ntfs.txt", -1, -1, 1600000001, 1600000001},
      {"ntfs/", -1, -1, 1600000003, 1600000003},
      {"dir/dos.txt", -1, -1, -1, ItemDefaultTime()},
  };
  zipFile zf = zipOpen64(archive_.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr);
  for (const TimeCase& c : cases) {
    zip_fileinfo info{};
    info.dosDate = (21u << 25) | (2u << 21) | (3u << 16) | (4u << 11) | (5u << 5) | 3u;
    std::string local = c.local >= 0 ? stamp(c.local) : "";
    std::string central = (c.central >= 0 ? stamp(c.central) : "") + (c.centralNtfs >= 0 ? ntfs(c.centralNtfs) : "");
    ASSERT_EQ(zipOpenNewFileInZip(zf, c.name, &info, local.data(), static_cast<uInt>(local.size()),
                                  central.data(), static_cast<uInt>(central.size()), nullptr, Z_DEFLATED, 6),
              ZIP_OK);
    if (c.name[strlen(c.name) - 1] != '/') {
      ASSERT_EQ(zipWriteInFileInZip(zf, "t", 1), ZIP_OK);
    }
    ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
  }
  ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
  Run();
  EXPECT_EQ(job_->cWritten, 4);
  for (const TimeCase& c : cases) {
    struct stat st;
    ASSERT_EQ(stat((dest_ + "/" + c.name).c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_mtime, c.want) << c.name;
    // The NTFS field's time is exact: its tenths of a microsecond too.
    const bool fromNtfs = c.local < 0 && c.central < 0 && c.centralNtfs >= 0;
    EXPECT_EQ(st.st_mtim.tv_nsec, fromNtfs ? 123456700 : 0) << c.name;
  }
}

// An encrypted file is read on the step machine's thread by the entry
// reader, a stored or deflated one on the pool: both take the local
// header's time, read once with the data's place.
TEST_F(ExtractTest, AFileReadByEitherWayTakesTheLocalHeadersTime) {
  std::string stamp;
  Put16(stamp, 0x5455);
  Put16(stamp, 5);
  stamp += '\x01';
  Put32(stamp, 1700000000);
  std::vector<vl::testing::DataEntry> entries = {MakeEntry("sealed.txt", "sealed", true, "pw"),
                                                 MakeEntry("open.txt", "open", true)};
  for (auto& e : entries) e.localExtra = stamp;
  ASSERT_TRUE(WriteBytes(archive_, BuildDataZip(entries).bytes));
  password_ = "pw";
  Run();
  EXPECT_EQ(job_->cWritten, 2);
  for (const char* name : {"sealed.txt", "open.txt"}) {
    struct stat st;
    ASSERT_EQ(stat((dest_ + "/" + name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mtime, 1700000000) << name;
  }
}

// 7-Zip writes the exact time in the NTFS field alone: 05:06:07, where the
// MS-DOS time says 05:06:08.
TEST_F(ExtractTest, SevenZipsNtfsTimeIsTheFilesTime) {
  ASSERT_TRUE(WriteBytes(archive_, vl::testing::ReadFixture("ntfs-times.zip")));
  Run();
  EXPECT_EQ(job_->cWritten, 1);
  struct stat st;
  ASSERT_EQ(stat((dest_ + "/sample.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1614834367);  // 2021-03-04 05:06:07 UTC
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456700);
  EXPECT_EQ(ReadBytes(dest_ + "/sample.txt"), vl::testing::ReadFixture("sample.txt"));
}

TEST_F(ExtractTest, NamesTooLongAreSkippedNeverCut) {
  std::string deep;
  for (int i = 0; i < 20; ++i) deep += std::string(250, 'd') + "/";
  ASSERT_TRUE(
      WriteItems(archive_, {{std::string(256, 'n') + ".txt", "x"}, {deep + "f.txt", "x"}, {"ok.txt", "ok"}}));
  Run();
  EXPECT_EQ(job_->cWritten, 1);
  EXPECT_EQ(job_->rgcSkipped[XK_TOOLONG], 2);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"out/", "out/ok.txt"}));
}

// Folders of short and long paths take turns in the few places a low
// limit of descriptors leaves open (a place once a short path's holds a
// long one next, and back): every file lands in its own folder.
TEST_F(ExtractTest, ShortAndLongFolderPathsShareTheOpenFolders) {
  std::vector<Item> items;
  auto folder = [](int f) {
    return f % 2 == 0 ? "s" + std::to_string(f) : std::string(120 + f, 'L') + std::to_string(f) + "/deeper";
  };
  for (int i = 0; i < 90; ++i)
    items.push_back({folder(i % 30) + "/f" + std::to_string(i) + ".txt", "file " + std::to_string(i)});
  ASSERT_TRUE(WriteItems(archive_, items));
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  struct rlimit limited = old;
  limited.rlim_cur = 150;  // room for a few folders only
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limited), 0);
  Run();
  setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(job_->cWritten, 90);
  EXPECT_LT(job_->cFoldersMax, 30) << "the places are shared";
  for (int i = 0; i < 90; ++i)
    EXPECT_EQ(ReadBytes(dest_ + "/" + folder(i % 30) + "/f" + std::to_string(i) + ".txt"), "file " + std::to_string(i));
}

// A write that fails half way (here the file-size limit) leaves no file
// under the entry's name and no temporary file; later entries are written.
TEST_F(ExtractTest, AFailedWriteLeavesNoPartialFile) {
  std::string big(1 << 20, 'b');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 253);
  ASSERT_TRUE(WriteItems(archive_, {{"big.bin", big}, {"small.txt", "small"}}));
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit limited = old;
  limited.rlim_cur = 300000;
  auto previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  Run();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(job_->cWritten, 1);
  EXPECT_EQ(job_->rgcSkipped[XK_FAILED], 1);
  EXPECT_EQ(job_->rgnErrno[XK_FAILED], EFBIG) << "kept for the summary";
  EXPECT_EQ(Tree(), (std::vector<std::string>{"out/", "out/small.txt"}));
}

// RenameNoReplace on file systems that lack RENAME_NOREPLACE (the seams
// answer as FUSE, NFS or 9p would), and without hard links too: a free
// name takes the file, a name that is there (a file, a dangling link) is
// never replaced and the temporary stays for its caller to remove.
TEST(RenameNoReplaceTest, NeverReplacesWhateverTheFileSystemLacks) {
  const struct {
    const char* fileSystem;
    int renameErrno;
    int linkErrno;
  } systems[] = {
      {"with RENAME_NOREPLACE", 0, 0},
      {"without it (FUSE)", EINVAL, 0},
      {"without it (an old kernel)", ENOSYS, 0},
      {"without it and hard links", EINVAL, EPERM},
      {"without it and hard links (9p)", EINVAL, EOPNOTSUPP},
  };
  enum class Target { Free, File, DanglingLink };
  for (const auto& system : systems) {
    for (Target target : {Target::Free, Target::File, Target::DanglingLink}) {
      SCOPED_TRACE(std::string(system.fileSystem) + ", target " + std::to_string(static_cast<int>(target)));
      TempDir dir;
      ASSERT_TRUE(WriteBytes(dir.file(".t.tmp"), "new"));
      if (target == Target::File) {
        ASSERT_TRUE(WriteBytes(dir.file("n"), "mine"));
      }
      if (target == Target::DanglingLink) fs::create_symlink(dir.file("nowhere"), dir.file("n"));
      const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
      errno = 0;
      const int result = RenameNoReplace(fd, ".t.tmp", fd, "n", system.renameErrno, system.linkErrno);
      const int error = errno;
      close(fd);
      if (target == Target::Free) {
        EXPECT_EQ(result, 0) << strerror(error);
        EXPECT_EQ(ReadBytes(dir.file("n")), "new");
        EXPECT_FALSE(fs::exists(dir.file(".t.tmp")));
        continue;
      }
      EXPECT_EQ(result, -1);
      EXPECT_EQ(error, EEXIST) << strerror(error);
      EXPECT_EQ(ReadBytes(dir.file(".t.tmp")), "new");
      if (target == Target::File) {
        EXPECT_EQ(ReadBytes(dir.file("n")), "mine");
      }
      if (target == Target::DanglingLink) {
        EXPECT_TRUE(fs::is_symlink(dir.file("n")));
      }
    }
  }
}

// The writer through the same seam: every file is written, one that is
// there is kept.
TEST_F(ExtractTest, FilesAreWrittenWhereRenameNoReplaceAnswersEinval) {
  ASSERT_TRUE(WriteItems(archive_, {{"d/x.txt", "new"}, {"y.txt", "new y"}, {"d/z.txt", "new z"}}));
  fs::create_directories(dest_ + "/d");
  ASSERT_TRUE(WriteBytes(dest_ + "/d/x.txt", "mine"));
  options_.nRenameNoReplaceErrno = EINVAL;
  Run(nullptr, XR_KEEP);
  EXPECT_EQ(job_->cWritten, 2);
  EXPECT_EQ(job_->rgcSkipped[XK_FAILED], 0);
  EXPECT_EQ(ReadBytes(dest_ + "/d/x.txt"), "mine");
  EXPECT_EQ(ReadBytes(dest_ + "/y.txt"), "new y");
  EXPECT_EQ(Tree(), (std::vector<std::string>{"out/", "out/d/", "out/d/x.txt", "out/d/z.txt", "out/y.txt"}));
}

// For real on a FUSE file system (bindfs), where renameat2 answers
// EINVAL, when one can be mounted here.
TEST_F(ExtractTest, FilesAreWrittenOnAFuseFileSystem) {
  const std::string real = dir_.file("real");
  const std::string mounted = dir_.file("mounted");
  fs::create_directories(real);
  fs::create_directories(mounted);
  if (std::system(("bindfs '" + real + "' '" + mounted + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "bindfs cannot mount here";
  struct Unmount {
    std::string path;
    ~Unmount() { EXPECT_EQ(std::system(("fusermount -u '" + path + "'").c_str()), 0); }
  } unmount{mounted};
  ASSERT_TRUE(WriteItems(archive_, {{"d/x.txt", "new"}, {"y.txt", "new y"}}));
  fs::create_directories(mounted + "/out/d");
  ASSERT_TRUE(WriteBytes(mounted + "/out/d/x.txt", "mine"));
  dest_ = mounted + "/out";
  Run(nullptr, XR_KEEP);
  ExtractEnd(&job_, &summary_);
  EXPECT_EQ(summary_.cWritten, 1);
  EXPECT_EQ(ReadBytes(real + "/out/d/x.txt"), "mine");
  EXPECT_EQ(ReadBytes(real + "/out/y.txt"), "new y");
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(real)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"d", "out", "x.txt", "y.txt"}));
  // FUSE sets the time again when the cached data reaches its daemon.
  struct stat st;
  ASSERT_EQ(stat((real + "/out/y.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, ItemDefaultTime());
}

// The process id of a process that has ended.
pid_t EndedProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// Temporaries left by a killed extraction go at the next one into the
// same folder; nothing else does: not a live process's, not a name of
// another pattern, not a folder or a link, not one in a folder below.
TEST_F(ExtractTest, TemporariesOfEndedProcessesGoAtTheNextExtraction) {
  ASSERT_TRUE(WriteItems(archive_, {{"a.txt", "a"}}));
  const std::string dead = std::to_string(EndedProcess());
  fs::create_directories(dest_ + "/sub");
  for (const std::string& name :
       {".vandrelisk-" + dead + "-0.tmp", ".vandrelisk-" + dead + "-17.tmp",
        std::string(".vandrelisk-1-0.tmp"), ".vandrelisk-" + dead + "-0.tmp.keep",
        ".vandrelisk-0" + dead + "-0.tmp", ".vandrelisk-" + dead + "-0.TMP", "vandrelisk-" + dead + "-0.tmp",
        ".vandrelisk-" + dead + ".tmp", "sub/.vandrelisk-" + dead + "-0.tmp"})
    ASSERT_TRUE(WriteBytes(dest_ + "/" + name, "half"));
  fs::create_directories(dest_ + "/.vandrelisk-" + dead + "-1.tmp");
  fs::create_symlink("a.txt", dest_ + "/.vandrelisk-" + dead + "-2.tmp");
  Run();
  EXPECT_EQ(job_->cWritten, 1);
  EXPECT_EQ(Tree(), (std::vector<std::string>{
                        "out/", "out/.vandrelisk-0" + dead + "-0.tmp", "out/.vandrelisk-1-0.tmp",
                        "out/.vandrelisk-" + dead + "-0.TMP", "out/.vandrelisk-" + dead + "-0.tmp.keep",
                        "out/.vandrelisk-" + dead + "-1.tmp/", "out/.vandrelisk-" + dead + "-2.tmp@",
                        "out/.vandrelisk-" + dead + ".tmp", "out/a.txt", "out/sub/",
                        "out/sub/.vandrelisk-" + dead + "-0.tmp", "out/vandrelisk-" + dead + "-0.tmp"}));
}

// The temporaries' names as the writer makes them, and only those, are
// taken for temporaries; a name made again for a file in the way is one.
TEST(TempNameTest, TheSweepFindsExactlyWhatTheWriterMakes) {
  char name[TEMP_NAME_SIZE];
  long pid = 0;
  FormatTempName(name, sizeof(name), 4194304, 4294967295u);
  EXPECT_STREQ(name, ".vandrelisk-4194304-4294967295.tmp");
  EXPECT_TRUE(IsTempName(name, &pid));
  EXPECT_EQ(pid, 4194304);
  ASSERT_TRUE(NextTempAttempt(name, sizeof(name), 99));
  EXPECT_STREQ(name, ".vandrelisk-4194304-4294967295-99.tmp");
  EXPECT_TRUE(IsTempName(name, nullptr));
  EXPECT_FALSE(NextTempAttempt(name, sizeof(name), 100));
  char notOne[] = "a.tmp";
  EXPECT_FALSE(NextTempAttempt(notOne, sizeof(notOne), 1));
  const struct {
    const char* name;
    bool temp;
  } cases[] = {
      {".vandrelisk-12-0.tmp", true},     {".vandrelisk-12-3-1.tmp", true},  {".vandrelisk-0-0.tmp", true},
      {".vandrelisk-012-0.tmp", false},   {".vandrelisk-12-00.tmp", false},  {".vandrelisk-12-3-0.tmp", false},
      {".vandrelisk-12-3-100.tmp", false}, {".vandrelisk-12.tmp", false},    {".vandrelisk-12-.tmp", false},
      {".vandrelisk--1-0.tmp", false},    {".vandrelisk-12-0.tmp1", false},  {".vandrelisk-12-0.TMP", false},
      {"vandrelisk-12-0.tmp", false},     {".vandrelisk-12-0.tmp.txt", false},
      {".vandrelisk-99999999999-0.tmp", false}, {".vandrelisk-12-4294967296.tmp", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsTempName(c.name, nullptr), c.temp) << c.name;
    EXPECT_EQ(HasTempName((std::string("d/") + c.name + "/e").c_str()), c.temp) << c.name;
  }
  EXPECT_FALSE(HasTempName("d/e/f"));
}

// An entry named as a temporary is refused as an unsafe name, wherever in
// its path the name stands: the next extraction into its folder would
// remove it without a word. Names that only look alike are written.
TEST_F(ExtractTest, AnEntryNamedAsATemporaryIsRefused) {
  ASSERT_TRUE(WriteItems(archive_, {
                                       {".vandrelisk-999999-0.tmp", "mine"},
                                       {"sub/.vandrelisk-5-0-3.tmp", "mine"},
                                       {".vandrelisk-7-1.tmp/inner.txt", "mine"},
                                       {".vandrelisk-8-1.tmp", "mine", 0120777},
                                       {".vandrelisk-999999-0.tmp.txt", "kept"},
                                       {".vandrelisk-0999999-0.tmp", "kept"},
                                   }));
  Run();
  EXPECT_EQ(job_->cWritten, 2);
  EXPECT_EQ(job_->rgcSkipped[XK_UNSAFE], 4);
  EXPECT_EQ(std::u16string(job_->rgszSkipped[XK_UNSAFE][0]), u".vandrelisk-999999-0.tmp");
  EXPECT_EQ(Tree(), (std::vector<std::string>{"out/", "out/.vandrelisk-0999999-0.tmp",
                                              "out/.vandrelisk-999999-0.tmp.txt"}));
}

// Temporaries left in any folder the job writes into go, the first time
// it does (not only those of the destination's own folder); a folder it
// writes nothing into keeps its own.
TEST_F(ExtractTest, TemporariesLeftInSubfoldersGoWhenTheJobWritesThere) {
  const std::string dead = std::to_string(EndedProcess());
  const std::string temp = "/.vandrelisk-" + dead + "-3.tmp";
  ASSERT_TRUE(WriteItems(archive_, {{"sub/a.txt", "a"}, {"sub/deep/b.txt", "b"}, {"sub/c.txt", "c"}}));
  for (const char* folder : {"/sub", "/sub/deep", "/untouched"}) {
    fs::create_directories(dest_ + folder);
    ASSERT_TRUE(WriteBytes(dest_ + folder + temp, "half"));
  }
  Run();
  EXPECT_EQ(job_->cWritten, 3);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"out/", "out/sub/", "out/sub/a.txt", "out/sub/c.txt",
                                              "out/sub/deep/", "out/sub/deep/b.txt", "out/untouched/",
                                              "out/untouched" + temp}));
}

// A temporary whose writer lives is never taken, even where its process id
// names no process here (a writer in another PID namespace): another
// process holds the folder, as every extraction holds the folders it
// writes temporaries into, and the sweep leaves it alone; once that
// process ends, the next extraction removes the temporary.
TEST_F(ExtractTest, TemporariesOfALiveWriterInAnotherNamespaceStay) {
  const std::string dead = std::to_string(EndedProcess());
  const std::string temp = dest_ + "/sub/.vandrelisk-" + dead + "-0.tmp";
  ASSERT_TRUE(WriteItems(archive_, {{"sub/a.txt", "a"}}));
  fs::create_directories(dest_ + "/sub");
  ASSERT_TRUE(WriteBytes(temp, "being written"));
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    const int fd = open((dest_ + "/sub").c_str(), O_RDONLY | O_DIRECTORY);
    char c = flock(fd, LOCK_SH) == 0 ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1 || read(release[0], &c, 1) < 0) _exit(1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  Run();
  EXPECT_EQ(job_->cWritten, 1);
  EXPECT_EQ(ReadBytes(temp), "being written");
  ExtractEnd(&job_);

  ASSERT_EQ(write(release[1], "x", 1), 1);
  ASSERT_EQ(waitpid(writer, nullptr, 0), writer);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
  fs::remove(dest_ + "/sub/a.txt");
  Run();
  EXPECT_EQ(job_->cWritten, 1);
  EXPECT_FALSE(fs::exists(temp));
}

// A file system that fills up while the pool writes a run of files: the
// file that does not fit is reported as "no space", and what is left is
// whole files under their names, each counted, and no temporary. Run in a
// child of its own (the test again, in a mount namespace with a small
// tmpfs on the destination); skipped where such a mount is not allowed.
TEST_F(ExtractTest, AFullFileSystemMidRunLeavesOnlyWholeFiles) {
  const char* child = getenv("VL_FULL_FS_CHILD");
  std::vector<Item> items;
  for (int i = 0; i < 120; ++i) {
    std::string data(4000 + i, static_cast<char>('a' + i % 26));
    if (i == 60) data = std::string(3 << 20, 'B');  // does not fit
    items.push_back({"f" + std::to_string(i) + ".bin", data, 0, 0, -1, i != 60});
  }
  if (child == nullptr) {
    ASSERT_TRUE(WriteItems(archive_, items));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("VL_FULL_FS_CHILD", dir_.path().c_str(), 1);
      execl("/proc/self/exe", "extract_test",
            "--gtest_filter=ExtractTest.AFullFileSystemMidRunLeavesOnlyWholeFiles",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace with a tmpfs here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's checks failed (its output above)";
    return;
  }
  // The child: the parent's archive, a destination on a 2 MiB tmpfs.
  const std::string archive = std::string(child) + "/a.zip";
  const std::string mountPoint = dir_.file("small");
  fs::create_directories(mountPoint);
  uid_t uid = getuid();
  gid_t gid = getgid();
  if (unshare(CLONE_NEWNS) != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
    WriteBytes("/proc/self/setgroups", "deny");
    WriteBytes("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    WriteBytes("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=2m") != 0)
    _exit(77);
  const std::string dest = mountPoint + "/out";
  ASSERT_EQ(ExtractBegin(&job_, archive.c_str(), dest.c_str(), nullptr), 0);
  while (ExtractStep(job_, 50) != XS_DONE) {
  }
  EXPECT_GE(job_->rgcSkipped[XK_NOSPACE], 1);
  EXPECT_FALSE(fs::exists(dest + "/f60.bin"));
  int files = 0;
  for (const auto& e : fs::directory_iterator(dest)) {
    std::string leaf = e.path().filename().string();
    ASSERT_EQ(leaf.find(".tmp"), std::string::npos) << leaf;
    int i = std::stoi(leaf.substr(1));
    EXPECT_EQ(ReadBytes(e.path().string()), items[i].data) << leaf;
    ++files;
  }
  EXPECT_EQ(files, job_->cWritten);
  EXPECT_GT(files, 0);
  ExtractEnd(&job_);
  umount(mountPoint.c_str());
}

TEST_F(ExtractTest, DamagedEntryLeavesNoFileAndOthersAreWritten) {
  std::string data(200000, 'q');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 % 251);
  ASSERT_TRUE(
      WriteItems(archive_, {{"first.txt", "one"}, {"bad.bin", data, 0, 0, -1, false}, {"last.txt", "two"}}));
  std::string bytes = ReadBytes(archive_);
  size_t at = bytes.find(data.substr(1000, 64));
  ASSERT_NE(at, std::string::npos);
  bytes[at] ^= 0x55;  // one data byte of the stored entry
  ASSERT_TRUE(WriteBytes(archive_, bytes));
  Run();
  EXPECT_EQ(job_->cWritten, 2);
  EXPECT_EQ(job_->rgcSkipped[XK_DAMAGED], 1);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"out/", "out/first.txt", "out/last.txt"}));
}

// A deflated file the lanes read through the entry reader is damage
// wherever its stream breaks: a byte changed early or late in a stream of
// many pieces, a stream cut short by its sizes, a CRC that is not the
// data's. Nothing of it is left; the files beside it are written.
TEST_F(ExtractTest, ADeflatedFileOnThePoolIsDamageWhereverItsStreamBreaks) {
  std::string data;
  for (int i = 0; data.size() < 700000; ++i) data += "word" + std::to_string(i * 7919 % 65521) + (i % 9 ? " " : "\n");
  const size_t deflated = RawDeflate(data).size();
  ASSERT_GT(deflated, 150000u) << "several pieces of input";
  struct Case {
    const char* what;
    long flip;          // a data byte changed there, or -1
    std::uint32_t crc;  // xored into the record's CRC
    std::uint32_t cut;  // bytes taken off the compressed size
  } cases[] = {
      {"sound", -1, 0, 0},
      {"a byte early", 100, 0, 0},
      {"a byte late", static_cast<long>(deflated) - 40, 0, 0},
      {"the CRC", -1, 1, 0},
      {"cut short", -1, 0, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto img = BuildDataZip({MakeEntry("first.txt", "one", true), MakeEntry("big.txt", data, true),
                             MakeEntry("last.txt", "two", true)});
    if (c.flip >= 0) img.bytes[img.data[1] + static_cast<size_t>(c.flip)] ^= 0x10;
    size_t central = img.bytes.find("PK\x01\x02");
    central = img.bytes.find("PK\x01\x02", central + 4);
    for (size_t at : {img.locals[1] + 14, central + 16}) {
      auto get = [&](size_t k) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(img.bytes[k + i]);
        return v;
      };
      auto put = [&](size_t k, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) img.bytes[k + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
      };
      put(at, get(at) ^ c.crc);
      put(at + 4, get(at + 4) - c.cut);
    }
    ASSERT_TRUE(WriteBytes(archive_, img.bytes));
    ExpectBigFileWholeOrGone(c.flip < 0 && c.crc == 0 && c.cut == 0, data);
  }
}

// A zstd file decoded on the step machine's thread and written back as it
// grows (it is larger than two parts of that writing back) is damage
// where its stream breaks late, its CRC is not the data's or its stream
// is cut short: nothing of it is left, the files beside it are written.
TEST_F(ExtractTest, ALargeZstdFileWrittenBackAsItGrowsIsStillDamageWhereItBreaks) {
  const std::string data = vl::testing::Sample(20u << 20, 7);
  const std::string frame = vl::testing::Zstd(data);
  struct Case {
    const char* what;
    long flip;          // a frame byte changed there, or -1
    std::uint32_t crc;  // xored into the records' CRC
    std::uint32_t cut;  // bytes taken off the compressed size
  } cases[] = {
      {"sound", -1, 0, 0},
      {"a byte late", static_cast<long>(frame.size()) - 100, 0, 0},
      {"the CRC", -1, 1, 0},
      {"cut short", -1, 0, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataEntry big = MakeEntry("big.txt", frame);
    big.method = 93;
    auto img = BuildDataZip({MakeEntry("first.txt", "one"), big, MakeEntry("last.txt", "two")});
    if (c.flip >= 0) img.bytes[img.data[1] + static_cast<size_t>(c.flip)] ^= 0x10;
    size_t central = img.bytes.find("PK\x01\x02");
    central = img.bytes.find("PK\x01\x02", central + 4);
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    for (size_t at : {img.locals[1] + 14, central + 16}) {
      auto put = [&](size_t k, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) img.bytes[k + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
      };
      put(at, crc ^ c.crc);
      put(at + 4, static_cast<std::uint32_t>(frame.size()) - c.cut);
      put(at + 8, static_cast<std::uint32_t>(data.size()));
    }
    ASSERT_TRUE(WriteBytes(archive_, img.bytes));
    ExpectBigFileWholeOrGone(c.flip < 0 && c.crc == 0 && c.cut == 0, data);
  }
}

// small/NN.txt of the small-METHOD.zip fixtures: sample.txt turned by 53
// bytes a file and cut to 300 + 97 * i bytes.
std::string SmallFile(int i) {
  const std::string s = vl::testing::ReadFixture("sample.txt");
  const size_t k = static_cast<size_t>(i) * 53 % s.size();
  const std::string turned = s.substr(k) + s.substr(0, k);
  return (turned + turned).substr(0, 300 + 97 * static_cast<size_t>(i));
}

// Many small files of every method but deflate (made by 7-Zip, the zstd
// ones by hand from the zstd tool's frames) are decoded on the lanes and
// written byte for byte; two of them with a byte changed inside their data
// are damage with nothing left, the files beside them written.
TEST_F(ExtractTest, SmallFilesOfEveryMethodGoToTheLanesAndDamageLeavesNothing) {
  const int kFiles = 40;
  const int kDamaged[] = {17, 31};
  for (const char* file : {"small-deflate64.zip", "small-bzip2.zip", "small-lzma.zip", "small-xz.zip",
                           "small-ppmd.zip", "small-zstd.zip"}) {
    SCOPED_TRACE(file);
    for (bool damaged : {false, true}) {
      SCOPED_TRACE(damaged ? "damaged" : "sound");
      std::string bytes = vl::testing::ReadFixture(file);
      if (damaged) {
        // The local headers one after the other: a byte in the middle of the named entries' data.
        size_t at = 0;
        for (int i = 0; i < kFiles; ++i) {
          ASSERT_EQ(vl::testing::Get32(bytes, at), 0x04034B50u);
          const size_t data = at + 30 + vl::testing::Get16(bytes, at + 26) + vl::testing::Get16(bytes, at + 28);
          const size_t size = vl::testing::Get32(bytes, at + 18);
          if (i == kDamaged[0] || i == kDamaged[1]) bytes[data + size / 2] ^= 0x04;
          at = data + size;
        }
      }
      ASSERT_TRUE(WriteBytes(archive_, bytes));
      Run();
      const int cDamaged = damaged ? 2 : 0;
      EXPECT_EQ(job_->cWritten, kFiles - cDamaged);
      EXPECT_EQ(job_->rgcSkipped[XK_DAMAGED], cDamaged);
      EXPECT_EQ(job_->cOnLanes, kFiles);
      ExtractEnd(&job_);
      for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/small/%02d.txt", i);
        if (damaged && (i == kDamaged[0] || i == kDamaged[1])) {
          EXPECT_FALSE(fs::exists(dest_ + name)) << name;
        } else {
          EXPECT_EQ(ReadBytes(dest_ + name), SmallFile(i)) << name;
        }
      }
      EXPECT_EQ(Tree().size(), static_cast<size_t>(2 + kFiles - cDamaged)) << "nothing else is left";
      fs::remove_all(dest_);
    }
  }
}

// A small xz file goes to the lanes when its decoder's memory, as its
// block's header gives it, is at most a lane's share (xz -6: an 8 MiB
// dictionary), else it is decoded on the step machine's thread (xz -9: 64
// MiB); either way it is written byte for byte.
TEST_F(ExtractTest, AnEntryWhoseDecoderAsksMuchMemoryStaysOffTheLanes) {
  const std::string data = vl::testing::Sample(50000, 3);
  for (std::uint32_t preset : {6u, 9u}) {
    SCOPED_TRACE(preset);
    std::string xz(lzma_stream_buffer_bound(data.size()), '\0');
    size_t cb = 0;
    ASSERT_EQ(lzma_easy_buffer_encode(preset, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(data.data()),
                                      data.size(), reinterpret_cast<uint8_t*>(xz.data()), &cb, xz.size()),
              LZMA_OK);
    xz.resize(cb);
    DataEntry entry = MakeEntry("x.txt", xz);
    entry.method = 95;
    auto img = BuildDataZip({entry});
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    size_t central = img.bytes.find("PK\x01\x02");
    for (size_t at : {img.locals[0] + 14, central + 16}) {
      for (int i = 0; i < 4; ++i) {
        img.bytes[at + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
        img.bytes[at + 8 + i] = static_cast<char>((data.size() >> (8 * i)) & 0xFF);
      }
    }
    ASSERT_TRUE(WriteBytes(archive_, img.bytes));
    Run();
    EXPECT_EQ(job_->cWritten, 1);
    EXPECT_EQ(job_->cOnLanes, preset == 6 ? 1 : 0);
    ExtractEnd(&job_);
    EXPECT_EQ(ReadBytes(dest_ + "/x.txt"), data);
    fs::remove_all(dest_);
  }
}

// Files under way keep their names in a ring of bytes sized to the
// archive: long names fill it many times over, and every file still takes
// its own name, and every one the lanes find damaged is reported by its
// own name, in the archive's order.
TEST_F(ExtractTest, LongNamesUnderWayKeepTheirOwn) {
  std::vector<Item> items;
  std::vector<std::string> damaged;
  for (int i = 0; i < 400; ++i) {
    char head[32];
    std::snprintf(head, sizeof head, "f%d/n%03d-", i % 3, i);
    items.push_back({head + std::string(190, static_cast<char>('a' + i % 26)) + ".txt",
                     "content " + std::to_string(i) + " of the archive", 0, 0, -1, false});
    if (i % 50 == 7) damaged.push_back(items.back().name);
  }
  ASSERT_TRUE(WriteItems(archive_, items));
  std::string bytes = ReadBytes(archive_);
  for (int i = 7; i < 400; i += 50) {
    size_t at = bytes.find("content " + std::to_string(i) + " of");
    ASSERT_NE(at, std::string::npos);
    bytes[at] ^= 0x20;  // the stored data no longer matches its CRC-32
  }
  ASSERT_TRUE(WriteBytes(archive_, bytes));
  Run();
  EXPECT_EQ(job_->cWritten, 400 - static_cast<int>(damaged.size()));
  ASSERT_EQ(job_->rgcSkipped[XK_DAMAGED], static_cast<int>(damaged.size()));
  for (int k = 0; k < EXTRACT_NAMES_KEPT; ++k) {
    EXPECT_EQ(std::u16string(job_->rgszSkipped[XK_DAMAGED][k]), std::u16string(damaged[k].begin(), damaged[k].end()));
  }
  for (int i = 0; i < 400; ++i) {
    if (i % 50 == 7) {
      EXPECT_FALSE(fs::exists(dest_ + "/" + items[i].name)) << i;
    } else {
      EXPECT_EQ(ReadBytes(dest_ + "/" + items[i].name), items[i].data) << i;
    }
  }
}

TEST_F(ExtractTest, ExistingFilesAreReplacedOnlyWhenAllowed) {
  ASSERT_TRUE(WriteItems(archive_, {{"d/x.txt", "new"}, {"y.txt", "new y"}}));
  fs::create_directories(dest_ + "/d");
  ASSERT_TRUE(WriteBytes(dest_ + "/d/x.txt", "mine"));
  Run(nullptr, XR_KEEP);
  EXPECT_EQ(asked_, std::vector<std::string>{"d/x.txt"});
  EXPECT_EQ(ReadBytes(dest_ + "/d/x.txt"), "mine");
  EXPECT_EQ(ReadBytes(dest_ + "/y.txt"), "new y");
  EXPECT_EQ(job_->rgcSkipped[XK_KEPT], 1);
  ExtractEnd(&job_);

  fs::remove(dest_ + "/y.txt");
  Run(nullptr, XR_STOP);  // Cancel stops everything
  EXPECT_EQ(ReadBytes(dest_ + "/d/x.txt"), "mine");
  EXPECT_FALSE(fs::exists(dest_ + "/y.txt"));
  EXPECT_TRUE(job_->fCancelled);
  ExtractEnd(&job_);

  Run(nullptr, XR_REPLACE);
  EXPECT_EQ(ReadBytes(dest_ + "/d/x.txt"), "new");
  EXPECT_EQ(Tree(), (std::vector<std::string>{"out/", "out/d/", "out/d/x.txt", "out/y.txt"}));
}

// In a folder the job made, a name is looked for on the disk only when the
// job named it before; what it named is found all the same: a second file
// of a name asks (at once after the first, or later), a folder entry or a
// folder made for a file keeps a file of its name out. A file in a folder
// that was there before asks as ever.
TEST_F(ExtractTest, NamesMetInFoldersTheJobMadeAreFoundAsOnTheDisk) {
  std::vector<Item> items = {{"old/x.txt", "new x"}, {"made/a.txt", "first"}, {"made/a.txt", "second"}};
  for (int i = 0; i < 50; ++i) items.push_back({"made/f" + std::to_string(i), "filler"});
  items.push_back({"made/a.txt", "third"});
  items.push_back({"made/sub/", ""});
  items.push_back({"made/sub", "a file where a folder is"});
  items.push_back({"made/deep/f.txt", "deep"});
  items.push_back({"made/deep", "a file where a folder is"});
  items.push_back({"made/b.txt", "b"});
  ASSERT_TRUE(WriteItems(archive_, items));
  fs::create_directories(dest_ + "/old");
  ASSERT_TRUE(WriteBytes(dest_ + "/old/x.txt", "mine"));
  Run(nullptr, XR_KEEP);
  EXPECT_EQ(asked_, (std::vector<std::string>{"old/x.txt", "made/a.txt", "made/a.txt"}));
  EXPECT_EQ(ReadBytes(dest_ + "/old/x.txt"), "mine");
  EXPECT_EQ(ReadBytes(dest_ + "/made/a.txt"), "first");
  EXPECT_EQ(ReadBytes(dest_ + "/made/b.txt"), "b");
  EXPECT_TRUE(fs::is_directory(dest_ + "/made/sub"));
  EXPECT_TRUE(fs::is_directory(dest_ + "/made/deep"));
  EXPECT_EQ(job_->rgcSkipped[XK_KEPT], 5);
  EXPECT_EQ(job_->cWritten, 53);
}

// A file that another process puts under an entry's name after the entry
// was looked for, and before it takes its name, is kept: in a folder the
// job made, and in one that was there.
// A job whose memory cannot be had says so and leaves nothing: no
// destination made, nothing to end; the next job runs as ever.
TEST_F(ExtractTest, AJobWithoutItsMemoryBeginsNothing) {
  ASSERT_TRUE(WriteItems(archive_, {{"a.txt", "a"}}));
  ce::kernel::SetFailures("VirtualAlloc");
  EXPECT_EQ(ExtractBegin(&job_, archive_.c_str(), dest_.c_str(), nullptr), XB_MEMORY);
  ce::kernel::SetFailures("");
  EXPECT_FALSE(fs::exists(dest_));
  ExtractEnd(&job_);
  ASSERT_EQ(ExtractBegin(&job_, archive_.c_str(), dest_.c_str(), nullptr), 0);
  while (ExtractStep(job_, 50) != XS_DONE) {
  }
  ExtractEnd(&job_, &summary_);
  EXPECT_EQ(summary_.cWritten, 1);
  EXPECT_EQ(ReadBytes(dest_ + "/a.txt"), "a");
}

TEST_F(ExtractTest, AFileThatAppearsBeforeTheRenameIsKept) {
  ASSERT_TRUE(WriteItems(archive_, {{"d/x.txt", "ours"}, {"d/y.txt", "y"}}));
  for (bool made : {true, false}) {
    SCOPED_TRACE(made ? "a folder the job made" : "a folder that was there");
    std::string dest = dest_ + (made ? "-made" : "-there");
    if (!made) fs::create_directories(dest + "/d");
    ASSERT_EQ(ExtractBegin(&job_, archive_.c_str(), dest.c_str(), nullptr), 0);
    // Steps of no time until the first file is handed to the writer: its
    // rename waits for a sync, which a later step starts.
    while (job_->lSlotsGiven == 0) ASSERT_EQ(ExtractStep(job_, 0), XS_MORE);
    ASSERT_TRUE(WriteBytes(dest + "/d/x.txt", "theirs"));
    int r;
    while ((r = ExtractStep(job_, 50)) != XS_DONE) {
      if (r == XS_MORE) continue;  // a loaded machine may use up a step
      ASSERT_EQ(r, XS_ASK_REPLACE);
      asked_.push_back(job_->szPath);
      ExtractAnswerReplace(job_, XR_REPLACE);
    }
    EXPECT_TRUE(asked_.empty());
    EXPECT_EQ(ReadBytes(dest + "/d/x.txt"), "theirs");
    EXPECT_EQ(ReadBytes(dest + "/d/y.txt"), "y");
    EXPECT_EQ(job_->rgcSkipped[XK_KEPT], 1);
    EXPECT_EQ(job_->cWritten, 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(dest + "/d"), fs::directory_iterator()),
              2);  // no temporary
    ExtractEnd(&job_);
  }
}

// Renames run in several tasks at once, a folder each: in every folder the
// names appear in the archive's order, as the folder's watch sees them.
TEST_F(ExtractTest, NamesAppearInTheArchivesOrderInEachFolder) {
  std::vector<Item> items;
  for (int i = 0; i < 400; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "d%d/%04d", i % 4, i);
    items.push_back({name, std::string(16 + i % 50, 'x')});
  }
  ASSERT_TRUE(WriteItems(archive_, items));
  int fdWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(fdWatch, 0);
  std::map<int, int> folderOf;  // watch to folder
  for (int k = 0; k < 4; ++k) {
    std::string folder = dest_ + "/d" + std::to_string(k);
    fs::create_directories(folder);
    folderOf[inotify_add_watch(fdWatch, folder.c_str(), IN_MOVED_TO)] = k;
  }
  Run();
  EXPECT_EQ(job_->cWritten, 400);
  std::vector<std::vector<int>> order(4);
  alignas(struct inotify_event) char buffer[64 * 1024];
  ssize_t cb;
  while ((cb = read(fdWatch, buffer, sizeof buffer)) > 0) {
    for (char* p = buffer; p < buffer + cb;) {
      auto* event = reinterpret_cast<struct inotify_event*>(p);
      if (event->len > 0 && folderOf.count(event->wd) > 0)
        order[folderOf[event->wd]].push_back(std::atoi(event->name));
      p += sizeof(struct inotify_event) + event->len;
    }
  }
  close(fdWatch);
  for (int k = 0; k < 4; ++k) {
    std::vector<int> expected;
    for (int i = k; i < 400; i += 4) expected.push_back(i);
    EXPECT_EQ(order[k], expected) << "d" << k;
  }
}

// A job that stops (Cancel, a Cancel answer) or writes nothing takes away
// the folders it made and left empty, the destination's own among them;
// folders that were there before stay, empty or not, and so does all a
// finished job made.
TEST_F(ExtractTest, AJobThatStopsTakesAwayTheFoldersItMadeAndLeftEmpty) {
  enum Stop { kAtBegin, kAtQuestion, kNever };
  struct Case {
    const char* name;
    std::vector<Item> items;
    const char* dest;  // under the test folder
    Stop stop;
    std::vector<std::string> tree;
  };
  const std::vector<Item> items = {{"a/one.txt", "1"},   {"e/", ""},           {"d/deep/", ""},
                                   {"mine/m.txt", "m"},  {"b/keep.txt", "new"}, {"z/late.txt", "z"}};
  const Case cases[] = {
      {"Cancel before any entry, into folders made for it",
       items,
       "out/new/dest",
       kAtBegin,
       {"out/", "out/b/", "out/b/keep.txt", "out/user/"}},
      {"Cancel at a question",
       items,
       "out",
       kAtQuestion,
       {"out/", "out/a/", "out/a/one.txt", "out/b/", "out/b/keep.txt", "out/mine/", "out/mine/m.txt",
        "out/user/"}},
      {"nothing written", {{"../up.txt", "x"}, {"/abs.txt", "x"}}, "made/dest", kNever, {}},
      {"a finished job keeps its empty folders",
       {{"e/", ""}, {"d/deep/", ""}},
       "done",
       kNever,
       {"done/", "done/d/", "done/d/deep/", "done/e/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.file("out"));
    fs::remove_all(dir_.file("made"));
    fs::remove_all(dir_.file("done"));
    fs::create_directories(dir_.file("out/user"));  // the user's own, empty
    fs::create_directories(dir_.file("out/b"));
    ASSERT_TRUE(WriteBytes(dir_.file("out/b/keep.txt"), "old"));
    ASSERT_TRUE(WriteItems(archive_, c.items));
    const std::string dest = dir_.file(c.dest);
    ASSERT_EQ(ExtractBegin(&job_, archive_.c_str(), dest.c_str(), nullptr), 0);
    if (c.stop == kAtBegin) ExtractCancel(job_);
    for (int guard = 0; guard < 100000; ++guard) {
      int r = ExtractStep(job_, 50);
      if (r == XS_DONE) break;
      if (r == XS_ASK_REPLACE) ExtractAnswerReplace(job_, c.stop == kAtQuestion ? XR_STOP : XR_KEEP);
    }
    ExtractEnd(&job_);
    std::vector<std::string> tree = Tree();
    // Only the case's own folder counts; "out" is set up for every case.
    std::vector<std::string> want = c.tree;
    if (std::string(c.dest).rfind("out", 0) != 0)
      want.insert(want.begin(), {"out/", "out/b/", "out/b/keep.txt", "out/user/"});
    std::sort(want.begin(), want.end());
    EXPECT_EQ(tree, want);
  }
}

TEST_F(ExtractTest, CancelMidEntryLeavesOnlyWholeFiles) {
  std::string big(40 * 1024 * 1024, 'z');
  ASSERT_TRUE(WriteItems(archive_, {{"small.txt", "s"}, {"big.bin", big}, {"after.txt", "a"}}));
  ASSERT_EQ(ExtractBegin(&job_, archive_.c_str(), dest_.c_str(), nullptr), 0);
  // Step until the big entry is partly written, then cancel. The small
  // file before it stays if it was synced and renamed by then.
  while (job_->cbDone <= 1) ASSERT_EQ(ExtractStep(job_, 0), XS_MORE);
  ASSERT_LT(job_->cbDone, 1 + big.size());
  ExtractCancel(job_);
  EXPECT_EQ(ExtractStep(job_, 0), XS_DONE);
  std::vector<std::string> tree = Tree();
  if (job_->cWritten == 1) {
    EXPECT_EQ(tree, (std::vector<std::string>{"out/", "out/small.txt"}));
  } else {
    EXPECT_EQ(job_->cWritten, 0);
    EXPECT_EQ(tree, (std::vector<std::string>{"out/"}));
  }
}

// Finished files wait in a batch for their sync and rename. A damaged
// entry among them leaves nothing under its name and no temporary file;
// the files around it are written whole. A later entry that meets a
// waiting file (the same name, or a folder where the file is) finds it in
// place, as it would had the file been renamed at once.
TEST_F(ExtractTest, ABatchOfSmallFilesWithADamagedEntryAndNamesThatMeet) {
  std::string damaged(5000, 'q');
  for (size_t i = 0; i < damaged.size(); ++i) damaged[i] = static_cast<char>(i * 31 % 251);
  std::vector<Item> items;
  std::vector<std::string> expected = {"out/", "out/d/"};
  for (int i = 0; i < 40; ++i) {
    std::string name = "d/f" + std::to_string(100 + i) + ".txt";
    items.push_back({name, "file " + std::to_string(i)});
    expected.push_back("out/" + name);
    if (i == 20) items.push_back({"d/bad.bin", damaged, 0, 0, -1, false});
  }
  items.push_back({"same.txt", "first"});
  items.push_back({"same.txt", "second"});  // asks: the first is in place
  items.push_back({"plain", "a file"});
  items.push_back({"plain/inside.txt", "x"});  // a file is in the way: not written
  expected.push_back("out/plain");
  expected.push_back("out/same.txt");
  std::sort(expected.begin(), expected.end());
  ASSERT_TRUE(WriteItems(archive_, items));
  std::string bytes = ReadBytes(archive_);
  size_t at = bytes.find(damaged.substr(1000, 64));
  ASSERT_NE(at, std::string::npos);
  bytes[at] ^= 0x55;  // one data byte of the stored entry
  ASSERT_TRUE(WriteBytes(archive_, bytes));

  ASSERT_EQ(ExtractBegin(&job_, archive_.c_str(), dest_.c_str(), nullptr), 0);
  int r;
  while ((r = ExtractStep(job_, 60000)) != XS_DONE) {
    ASSERT_EQ(r, XS_ASK_REPLACE);
    asked_.push_back(job_->szPath);
    EXPECT_EQ(ReadBytes(dest_ + "/same.txt"), "first");
    ExtractAnswerReplace(job_, XR_KEEP);
  }
  EXPECT_EQ(asked_, std::vector<std::string>{"same.txt"});
  EXPECT_EQ(job_->cWritten, 42);
  EXPECT_EQ(job_->rgcSkipped[XK_DAMAGED], 1);
  EXPECT_EQ(job_->rgcSkipped[XK_KEPT], 1);
  EXPECT_EQ(job_->rgcSkipped[XK_NOTFOLDER], 1);
  EXPECT_EQ(Tree(), expected);
  EXPECT_EQ(ReadBytes(dest_ + "/d/f120.txt"), "file 20");
  EXPECT_EQ(ReadBytes(dest_ + "/d/f139.txt"), "file 39");
  EXPECT_EQ(ReadBytes(dest_ + "/same.txt"), "first");
}

// Cancelled at any point while the pool writes, syncs and renames, a run
// of small files with a few large ones among them leaves only whole files
// under their names, each counted, and no temporary file. Syncs come as
// often as they can here, so that files take their names all along.
TEST_F(ExtractTest, CancelAtAnyPointLeavesOnlyWholeFiles) {
  std::vector<Item> items;
  for (int i = 0; i < 300; ++i) {
    std::string data(100 + i, static_cast<char>('a' + i % 26));
    if (i % 100 == 50) data = std::string(3 << 20, static_cast<char>('A' + i % 26)) + std::to_string(i);
    items.push_back({"s" + std::to_string(i % 4) + "/" + std::to_string(i) + ".txt", data});
  }
  ASSERT_TRUE(WriteItems(archive_, items));
  // A pause after each step, as the GUI pumps its messages between two:
  // without it the entries are all handed over before the first sync ends,
  // and every name comes in one wave.
  auto runSteps = [&](int steps) {
    fs::remove_all(dest_);
    EXTRACTOPTIONS options;
    ExtractDefaultOptions(&options);
    options.msSyncEvery = 0;
    ASSERT_EQ(ExtractBegin(&job_, archive_.c_str(), dest_.c_str(), nullptr, &options), 0);
    for (int i = 0; i < steps; ++i) {
      if (ExtractStep(job_, 0) == XS_DONE) break;
      usleep(100);
    }
  };
  runSteps(1000000);
  int stepsWhole = 0;
  ASSERT_EQ(job_->cWritten, 300);
  ExtractEnd(&job_);
  for (runSteps(0); ExtractStep(job_, 0) != XS_DONE; usleep(100)) ++stepsWhole;
  ExtractEnd(&job_);

  int partial = 0;  // cancels that found some files in place and not others
  unsigned seed = 12345;
  // Twelve cancel points at least, more while none has come between the
  // first name and the last: how far a step gets depends on the machine.
  for (int k = 0; k < 12 || (partial == 0 && k < 60); ++k) {
    seed = seed * 1103515245u + 12345u;
    int steps = k < 4 ? k : static_cast<int>((seed >> 8) % (stepsWhole + 1));
    runSteps(steps);
    ExtractCancel(job_);
    EXPECT_EQ(ExtractStep(job_, 0), XS_DONE);
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dest_)) {
      if (e.is_directory()) continue;
      std::string leaf = e.path().filename().string();
      ASSERT_EQ(leaf.find(".tmp"), std::string::npos) << leaf << " after " << steps << " steps";
      int i = std::stoi(leaf);
      EXPECT_EQ(ReadBytes(e.path().string()), items[i].data) << leaf;
      ++files;
    }
    EXPECT_EQ(files, job_->cWritten) << "after " << steps << " steps";
    if (files > 0 && files < 300) ++partial;
    ExtractEnd(&job_);
  }
  EXPECT_GT(partial, 0) << "no cancel came while files were taking their names";
}

TEST_F(ExtractTest, OneEntryByPlaceAmongSameNames) {
  ASSERT_TRUE(WriteItems(archive_, {{"same.txt", "first"}, {"same.txt", "second"}}));
  ZipArchive archive;
  ASSERT_EQ(OpenZipArchive(&archive, archive_.c_str()), 0);
  ENTRYPLACE pos;
  ASSERT_EQ(GoToFirstEntry(&archive), WALK_AT_ENTRY);
  ASSERT_EQ(GoToNextEntry(&archive), WALK_AT_ENTRY);
  ASSERT_TRUE(GetCurrentPlace(&archive, &pos));
  CloseZipArchive(&archive);
  Run(&pos);
  EXPECT_EQ(job_->cWritten, 1);
  EXPECT_EQ(ReadBytes(dest_ + "/same.txt"), "second");
}

TEST_F(ExtractTest, UnsupportedMethodAndMissingPasswordAreReported) {
  ASSERT_TRUE(WriteItems(archive_, {{"m.txt", "method"}, {"ok.txt", "ok"}}));
  std::string bytes = ReadBytes(archive_);
  // The method field of both the local and the central record of m.txt.
  size_t local = bytes.find("PK\x03\x04");
  size_t central = bytes.find("PK\x01\x02");
  bytes[local + 8] = 6;  // Implode
  bytes[central + 10] = 6;
  ASSERT_TRUE(WriteBytes(archive_, bytes));
  Run();
  EXPECT_EQ(job_->cWritten, 1);
  EXPECT_EQ(job_->rgcSkipped[XK_METHOD], 1);
  EXPECT_EQ(std::u16string(job_->rgszSkipped[XK_METHOD][0]), u"m.txt");
}

// The password that opened an entry is tried first for the next ones; an
// entry it does not open is asked for again, and no answer (Back) leaves
// that entry unwritten and the kept password as it was.
TEST_F(ExtractTest, AnEntryTheKeptPasswordDoesNotOpenIsAskedForAgain) {
  auto image = BuildDataZip({MakeEntry("one.txt", "first", true, "1111"),
                             MakeEntry("two.txt", "second", false, "2222"),
                             MakeEntry("three.txt", "third", true, "1111")});
  ASSERT_TRUE(WriteBytes(archive_, image.bytes));
  ASSERT_EQ(ExtractBegin(&job_, archive_.c_str(), dest_.c_str(), nullptr), 0);
  std::vector<std::string> askedFor;
  int r;
  while ((r = ExtractStep(job_, 1000)) != XS_DONE) {
    ASSERT_EQ(r, XS_ASK_PASSWORD);
    askedFor.push_back(job_->szPath);
    ExtractSetPassword(job_, askedFor.size() == 1 ? "1111" : nullptr);
  }
  EXPECT_EQ(askedFor, (std::vector<std::string>{"one.txt", "two.txt"}));
  EXPECT_EQ(job_->cWritten, 2);
  EXPECT_EQ(job_->rgcSkipped[XK_PASSWORD], 1);
  EXPECT_EQ(std::u16string(job_->rgszSkipped[XK_PASSWORD][0]), u"two.txt");
  EXPECT_EQ(ReadBytes(dest_ + "/three.txt"), "third");
}

// Made by Info-ZIP's zip: the packaged minizip writes no real cipher.
TEST_F(ExtractTest, EncryptedEntriesNeedTheirPassword) {
  ASSERT_TRUE(WriteBytes(dir_.file("s.txt"), "secret text"));
  ASSERT_TRUE(WriteBytes(dir_.file("t.txt"), std::string(100000, 't')));
  std::string command = "cd '" + dir_.path() + "' && zip -q -P 1234 a.zip s.txt t.txt && rm s.txt t.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // zip's cipher headers are random, and a wrong password passes their
  // check byte once in 256 (the CRC then finds the damage): the first of a
  // few wrong passwords that both headers refuse is the one checked.
  for (const char* wrong : {"9999", "9998", "9997", "9996", "9995", "9994"}) {
    password_ = wrong;
    Run();
    if (job_->rgcSkipped[XK_DAMAGED] == 0) break;
    ExtractEnd(&job_);
  }
  for (int k = 0; k < XK_COUNT; ++k) EXPECT_EQ(job_->rgcSkipped[k], k == XK_PASSWORD ? 2 : 0) << "kind " << k;
  EXPECT_EQ(job_->cWritten, 0);
  EXPECT_EQ(Tree(), std::vector<std::string>{"out/"});
  ExtractEnd(&job_);

  password_ = "1234";
  Run();
  EXPECT_EQ(job_->cWritten, 2);
  EXPECT_EQ(ReadBytes(dest_ + "/s.txt"), "secret text");
  EXPECT_EQ(ReadBytes(dest_ + "/t.txt"), std::string(100000, 't'));
}

// An entry whose cipher header the empty password also passes (one in
// 256 does): it is asked for, not read with the empty one and called
// damaged.
TEST_F(ExtractTest, AnEntryTheEmptyPasswordSeemsToOpenIsAskedFor) {
  ASSERT_TRUE(WriteBytes(archive_, vl::testing::TradZipPassingEmpty("s.txt", "secret text", "1234")));
  password_ = "1234";
  Run();
  EXPECT_EQ(job_->cWritten, 1);
  EXPECT_EQ(ReadBytes(dest_ + "/s.txt"), "secret text");
  ExtractEnd(&job_);
  std::filesystem::remove_all(dest_);
  password_ = nullptr;
  Run();
  EXPECT_EQ(job_->cWritten, 0);
  EXPECT_EQ(job_->rgcSkipped[XK_PASSWORD], 1);
  EXPECT_EQ(job_->rgcSkipped[XK_DAMAGED], 0);
}

// minizip leaves 0xFFFFFFFF in the sizes and offset of a Zip64 record on
// 64-bit systems; the true values are taken from the Zip64 field, so the
// entry is written whole and no further, stored or deflated, and the
// entry after it too.
TEST_F(ExtractTest, Zip64SizesAndOffsetAreTakenFromTheExtraField) {
  std::string data(300000, 'd');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 97 + (i >> 12));
  const std::string after = "NEXT ENTRY BYTES";
  auto patch16 = [](std::string& s, size_t at, std::uint32_t v) {
    for (int i = 0; i < 2; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto patch32 = [](std::string& s, size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  for (bool deflated : {false, true}) {
    SCOPED_TRACE(deflated ? "deflated" : "stored");
    std::string stored = deflated ? RawDeflate(data) : data;
    std::string extra;
    Put16(extra, 0x0001);
    Put16(extra, 24);
    vl::testing::Put64(extra, data.size());
    vl::testing::Put64(extra, stored.size());
    vl::testing::Put64(extra, 0);  // the local header's offset
    RawEntry e{"z.bin", 0xFFFFFFFFu, 0xFFFFFFFFu, extra};
    RawEntry f{"after.bin", static_cast<std::uint32_t>(after.size()),
               static_cast<std::uint32_t>(after.size()), ""};
    vl::testing::RawImage img = BuildRawZip({e, f});
    // Put the data after each local header and fix the fields.
    size_t local2 = img.bytes.find("PK\x03\x04", 4);
    std::string l1 = img.bytes.substr(0, local2);
    std::string l2 = img.bytes.substr(local2, img.directory - local2);
    std::string dir = img.bytes.substr(img.directory);
    std::uint32_t crc1 = crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size());
    std::uint32_t crc2 = crc32(0, reinterpret_cast<const Bytef*>(after.data()), after.size());
    patch16(l1, 8, deflated ? 8 : 0);
    patch32(l1, 14, crc1);
    patch32(l1, 18, 0xFFFFFFFFu);
    patch32(l1, 22, 0xFFFFFFFFu);
    patch32(l2, 14, crc2);
    std::string out = l1 + stored;
    std::uint32_t off2 = static_cast<std::uint32_t>(out.size());
    out += l2 + after;
    std::uint32_t dirAt = static_cast<std::uint32_t>(out.size());
    size_t rec2 = img.records[1] - img.directory;
    patch16(dir, 10, deflated ? 8 : 0);
    patch32(dir, 16, crc1);
    patch32(dir, 42, 0xFFFFFFFFu);
    patch32(dir, rec2 + 16, crc2);
    patch32(dir, rec2 + 42, off2);
    patch32(dir, dir.find("PK\x05\x06") + 16, dirAt);
    ASSERT_TRUE(WriteBytes(archive_, out + dir));
    Run();
    for (int k = 0; k < XK_COUNT; ++k) EXPECT_EQ(job_->rgcSkipped[k], 0) << "kind " << k;
    EXPECT_EQ(job_->cWritten, 2);
    EXPECT_EQ(ReadBytes(dest_ + "/z.bin"), data);
    EXPECT_EQ(ReadBytes(dest_ + "/after.bin"), after);
    ExtractEnd(&job_);
    fs::remove_all(dest_);

    // A changed byte of the data is found by the CRC.
    out[l1.size() + stored.size() / 2] ^= 0x10;
    ASSERT_TRUE(WriteBytes(archive_, out + dir));
    Run();
    EXPECT_EQ(job_->rgcSkipped[XK_DAMAGED], 1);
    EXPECT_FALSE(fs::exists(dest_ + "/z.bin"));
    ExtractEnd(&job_);
    fs::remove_all(dest_);

    // A local header that names another method is damage too.
    out[l1.size() + stored.size() / 2] ^= 0x10;
    out[8] = deflated ? 0 : 8;
    ASSERT_TRUE(WriteBytes(archive_, out + dir));
    Run();
    EXPECT_EQ(job_->rgcSkipped[XK_DAMAGED], 1);
    EXPECT_EQ(job_->cWritten, 1);
    EXPECT_FALSE(fs::exists(dest_ + "/z.bin"));
    ExtractEnd(&job_);
    fs::remove_all(dest_);
  }
}

// Archives whose records and data disagree in ways the older reading let
// through: each entry is damage, and no file takes its name.
TEST_F(ExtractTest, RecordsThatDisagreeWithTheDataAreDamage) {
  const std::string text = "hello, world";
  const std::uint32_t size = static_cast<std::uint32_t>(text.size());
  const std::string deflated = RawDeflate(text);
  auto crcOf = [](const std::string& d) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(d.data()), static_cast<uInt>(d.size())));
  };
  struct Case {
    const char* what;
    DataEntry entry;
    std::uint32_t crc, compressed, size;  // the record's, in the local header and central record alike
    char localName;                       // the local name's first byte
  };
  DataEntry junk = MakeEntry("a.txt", deflated + "JUNK");
  junk.method = 8;
  const Case cases[] = {
      // The bytes past its size are more data than the record allows.
      {"stored, compressed size twice its size", MakeEntry("a.txt", text + text), crcOf(text), 2 * size, size,
       'a'},
      // The CRC is that of the declared part.
      {"deflated, more data than its size", MakeEntry("a.txt", text, true), crcOf(text.substr(0, 5)),
       static_cast<std::uint32_t>(deflated.size()), 5, 'a'},
      {"deflated, bytes after the stream's end", junk, crcOf(text),
       static_cast<std::uint32_t>(deflated.size() + 4), size, 'a'},
      {"another local name of the same length", MakeEntry("a.txt", text), crcOf(text), size, size, 'b'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto img = BuildDataZip({c.entry});
    const size_t central = img.bytes.find("PK\x01\x02");
    for (size_t at : {img.locals[0] + 14, central + 16})
      for (int i = 0; i < 4; ++i) {
        img.bytes[at + i] = static_cast<char>((c.crc >> (8 * i)) & 0xFF);
        img.bytes[at + 4 + i] = static_cast<char>((c.compressed >> (8 * i)) & 0xFF);
        img.bytes[at + 8 + i] = static_cast<char>((c.size >> (8 * i)) & 0xFF);
      }
    img.bytes[img.locals[0] + 30] = c.localName;
    ASSERT_TRUE(WriteBytes(archive_, img.bytes));
    Run();
    EXPECT_EQ(job_->rgcSkipped[XK_DAMAGED], 1);
    EXPECT_EQ(job_->cWritten, 0);
    ExtractEnd(&job_);
    EXPECT_FALSE(fs::exists(dest_ + "/a.txt"));
  }
}

// Overlapping entries (a bomb: many records pointing into one block of
// data) are damage, as unzip finds them: here the first entry's stored
// data holds the second entry's local header and data.
TEST_F(ExtractTest, EntriesWhoseDataOverlapAreDamage) {
  auto img = BuildDataZip({MakeEntry("b.txt", "BBBB")});
  std::string inner = img.bytes.substr(0, img.bytes.find("PK\x01\x02"));  // b.txt's header and data
  auto outer = BuildDataZip({MakeEntry("a.txt", inner), MakeEntry("b.txt", "BBBB")});
  // Point b.txt's record at the copy inside a.txt's data.
  std::string bytes = outer.bytes;
  size_t second = bytes.find("PK\x01\x02", bytes.find("PK\x01\x02") + 4);
  std::uint32_t inside = static_cast<std::uint32_t>(outer.data[0]);
  for (int i = 0; i < 4; ++i) bytes[second + 42 + i] = static_cast<char>((inside >> (8 * i)) & 0xFF);
  ASSERT_TRUE(WriteBytes(archive_, bytes));
  Run();
  EXPECT_EQ(job_->cWritten, 1);
  EXPECT_EQ(job_->rgcSkipped[XK_DAMAGED], 1);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"out/", "out/a.txt"}));
}

}  // namespace
