// An archive inside an archive through the real program (fixture
// tests/archive/fixtures/nested/outer.zip, made by Info-ZIP): View Selected
// and the centre key on a stored archive list its entries; an entry two
// levels in is viewed and extracted; Back returns level by level with the
// entry that was opened selected. Deflated ones are read in place, at any
// depth; one of another method (bzip2) from a copy that has no name in the
// temporary folder and goes with Back; a damaged one is said. Find, Test
// Archive and Extract work inside as outside.
#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "program.h"
#include "wait.h"
#include "res/resource.h"
#include "tests/archive/zip_fixture.h"

namespace {

namespace fs = std::filesystem;
using e2e::Program;
using nlohmann::json;
using namespace std::chrono_literals;
using vl::testing::ReadBytes;

class NestedE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = e2e::FreshTestFolder("nested");
    fs::copy_file(std::string(VL_FIXTURE_DIR) + "/nested/outer.zip", dir_ / "outer.zip");
    fs::copy_file(std::string(VL_FIXTURE_DIR) + "/nested/packed.zip", dir_ / "packed.zip");
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::vector<std::string> Names(const json& s) {
    std::vector<std::string> names;
    for (const auto& row : s["list"]["rows"]) names.push_back(row[0].get<std::string>());
    return names;
  }
  static std::string Header(const json& s, int column) {
    return s["list"]["columns"][column]["text"].get<std::string>();
  }
  // Where the list is: the Name column's header in the state, and on the
  // screen (the list's header row, under the title bar).
  static void ExpectWhere(Program& p, const std::string& where) {
    EXPECT_EQ(Header(p.State(), 0), where);
    const std::vector<std::string> screen = p.Screen();
    ASSERT_GT(screen.size(), 1u);
    EXPECT_EQ(screen[1].find(where), 0u) << screen[1];
  }
  static bool ViewerShown(Program& p) {
    for (int i = 0; i < 2000; ++i) {
      const json s = p.State();
      for (const auto& w : s["windows"])
        if (w["class"] == "VandreliskViewer") return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  // The program on `archive`, its temporary folder dir_/tmp, made empty.
  std::unique_ptr<Program> StartWithTemporaryFolder(const fs::path& archive) {
    fs::create_directories(dir_ / "tmp");
    return std::make_unique<Program>(VANDRELISK_EXE, std::vector<std::string>{archive.string()}, dir_ / "home",
                                     std::vector<std::string>{"TMPDIR=" + (dir_ / "tmp").string()});
  }
  // The list once it shows `names`: a compressed inner archive is read
  // through while the program answers.
  static json WaitForRows(Program& p, const std::vector<std::string>& names) {
    return e2e::WaitFor(p, [&](const json& s) { return Names(s) == names; }, 20s);
  }
  static json WaitForBox(Program& p) {
    json s;
    for (int i = 0; i < 4000 && !(s = p.State())["messagebox"].is_object(); ++i) std::this_thread::sleep_for(5ms);
    return s;
  }

  fs::path dir_;
};

TEST_F(NestedE2eTest, InnerArchivesAreListedViewedExtractedAndLeftWithBack) {
  Program p(VANDRELISK_EXE, {(dir_ / "outer.zip").string()}, dir_ / "home");
  EXPECT_EQ(Names(p.State()), (std::vector<std::string>{"middle.zip", "sample.txt"}));
  ExpectWhere(p, "Name");
  const std::string title = p.State()["windows"][0]["title"].dump();
  // View Selected on middle.zip, then the centre key on inner.zip: the
  // header says where, the archive it is in first; the title stays.
  ASSERT_TRUE(p.Keys({"DOWN", "SOFT2", "3"}));
  EXPECT_EQ(Names(p.State()), (std::vector<std::string>{"middle.txt", "inner.zip"}));
  ExpectWhere(p, "outer.zip > middle.zip");
  ASSERT_TRUE(p.Keys({"DOWN", "DOWN", "ACTION"}));
  EXPECT_EQ(Names(p.State()), (std::vector<std::string>{"sample.txt", "inner.txt"}));
  ExpectWhere(p, "middle.zip > inner.zip");
  EXPECT_EQ(Header(p.State(), 2), "Path");
  EXPECT_EQ(p.State()["windows"][0]["title"].dump(), title);

  // inner.txt viewed, then back to the inner list.
  ASSERT_TRUE(p.Keys({"DOWN", "DOWN", "ACTION"}));
  bool shown = false;
  for (const std::string& row : p.Screen()) shown = shown || row.rfind("inner", 0) == 0;
  EXPECT_TRUE(shown);
  ASSERT_TRUE(p.Key("SOFT2"));
  EXPECT_EQ(Names(p.State()), (std::vector<std::string>{"sample.txt", "inner.txt"}));

  // Extract All, beside the outermost archive.
  ASSERT_TRUE(p.Keys({"SOFT2", "1", "SOFT1"}));
  const json s = WaitForBox(p);
  const fs::path dest = dir_ / "inner";
  EXPECT_EQ(s["messagebox"]["text"], "2 files written to " + dest.string() + ".");
  EXPECT_EQ(ReadBytes((dest / "inner.txt").string()), "inner\n");
  EXPECT_EQ(ReadBytes((dest / "sample.txt").string()), ReadBytes(std::string(VL_FIXTURE_DIR) + "/sample.txt"));
  ASSERT_TRUE(p.Key("ACTION"));

  // Back, level by level, the opened entry selected.
  ASSERT_TRUE(p.Key("BACK"));
  json back = p.State();
  EXPECT_EQ(Names(back), (std::vector<std::string>{"middle.txt", "inner.zip"}));
  EXPECT_EQ(back["list"]["selected"], 1);
  ExpectWhere(p, "outer.zip > middle.zip");
  ASSERT_TRUE(p.Key("BACK"));
  back = p.State();
  EXPECT_EQ(Names(back), (std::vector<std::string>{"middle.zip", "sample.txt"}));
  EXPECT_EQ(back["list"]["selected"], 0);
  ExpectWhere(p, "Name");
  // At the outermost, Back leaves the list as it is.
  ASSERT_TRUE(p.Key("BACK"));
  EXPECT_EQ(Names(p.State()), (std::vector<std::string>{"middle.zip", "sample.txt"}));
  // A stored entry that is not an archive is viewed as before.
  ASSERT_TRUE(p.Keys({"DOWN", "ACTION"}));
  EXPECT_TRUE(ViewerShown(p));
}

// A second start while an inner archive is listed finds the window (its
// title did not change) and its archive is listed as one of its own: the
// header is Name again and Back has nowhere to go.
TEST_F(NestedE2eTest, ASecondStartInsideFindsTheWindowAndItsArchiveIsListedAsItsOwn) {
  Program p(VANDRELISK_EXE, {(dir_ / "outer.zip").string()}, dir_ / "home");
  ASSERT_TRUE(p.Keys({"DOWN", "ACTION"}));
  ExpectWhere(p, "outer.zip > middle.zip");
  EXPECT_EQ(e2e::Run(VANDRELISK_EXE, {(dir_ / "packed.zip").string()}, dir_ / "home").status, 0);
  json s;
  for (int i = 0; i < 2000 && Names(s = p.State()) != std::vector<std::string>{"inner.zip"}; ++i)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(Names(s), (std::vector<std::string>{"inner.zip"}));
  ExpectWhere(p, "Name");
  ASSERT_TRUE(p.Key("BACK"));
  EXPECT_EQ(Names(p.State()), (std::vector<std::string>{"inner.zip"}));
  ExpectWhere(p, "Name");
}

// Action, View as Data shows an inner archive's own bytes, where View
// Selected lists it; at the outermost and inside alike.
TEST_F(NestedE2eTest, ViewAsDataShowsAnInnerArchivesBytes) {
  Program p(VANDRELISK_EXE, {(dir_ / "outer.zip").string()}, dir_ / "home");
  for (const std::string level : {"outer.zip", "middle.zip"}) {
    SCOPED_TRACE(level);
    // The inner archive's row: middle.zip first in outer.zip, inner.zip second in middle.zip.
    ASSERT_TRUE(p.Key("DOWN"));
    if (level == "middle.zip") {
      ASSERT_TRUE(p.Key("DOWN"));
    }
    const json before = p.State();
    ASSERT_TRUE(p.Choose("SOFT2", "View as Data"));
    ASSERT_TRUE(ViewerShown(p));
    bool signature = false;
    for (const std::string& row : p.Screen()) signature = signature || row.find("PK") != std::string::npos;
    EXPECT_TRUE(signature) << "the archive's bytes, from its local header";
    ASSERT_TRUE(p.Key("SOFT2"));
    EXPECT_EQ(Names(p.State()), Names(before)) << "the list is the same, not the inner one";
    ExpectWhere(p, level == "outer.zip" ? "Name" : "outer.zip > middle.zip");
    // Then into it, for the next level.
    if (level == "outer.zip") {
      ASSERT_TRUE(p.Keys({"SOFT2", "3"}));
    }
  }
}

// The program's descriptors open on files whose paths start with `start`.
static int OpenFiles(pid_t pid, const std::string& start) {
  int count = 0;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(fd.path(), ec).string();
    if (!ec && target.rfind(start, 0) == 0) ++count;
  }
  return count;
}
// ... on removed copies under dir.
static int OpenCopies(pid_t pid, const fs::path& dir) {
  return OpenFiles(pid, dir.string() + "/vandrelisk-inner-");
}

// A deflated inner archive, and one deflated inside that, are read in
// place: no copy, nothing said; what they hold views and extracts as the
// same archive on disk.
TEST_F(NestedE2eTest, DeflatedInnerArchivesAreReadInPlaceAtAnyDepth) {
  fs::copy_file(std::string(VL_FIXTURE_DIR) + "/nested/packed-deep.zip", dir_ / "packed-deep.zip");
  auto started = StartWithTemporaryFolder(dir_ / "packed-deep.zip");
  Program& p = *started;
  ASSERT_TRUE(p.Keys({"DOWN", "ACTION"}));
  json s = WaitForRows(p, {"middle.txt", "inner.zip"});
  EXPECT_EQ(s["messagebox"], nullptr);
  ASSERT_TRUE(p.Keys({"DOWN", "DOWN", "ACTION"}));
  s = WaitForRows(p, {"sample.txt", "inner.txt"});
  EXPECT_EQ(s["messagebox"], nullptr);
  ExpectWhere(p, "middle-packed.zip > inner.zip");
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
  EXPECT_EQ(OpenCopies(p.pid(), dir_ / "tmp"), 0);

  ASSERT_TRUE(p.Keys({"DOWN", "DOWN", "ACTION"}));
  bool shown = false;
  for (const std::string& row : p.Screen()) shown = shown || row.rfind("inner", 0) == 0;
  EXPECT_TRUE(shown);
  ASSERT_TRUE(p.Key("SOFT2"));
  ASSERT_TRUE(p.Keys({"SOFT2", "1", "SOFT1"}));
  s = WaitForBox(p);
  const fs::path dest = dir_ / "inner";
  EXPECT_EQ(s["messagebox"]["text"], "2 files written to " + dest.string() + ".");
  EXPECT_EQ(ReadBytes((dest / "inner.txt").string()), "inner\n");
  EXPECT_EQ(ReadBytes((dest / "sample.txt").string()), ReadBytes(std::string(VL_FIXTURE_DIR) + "/sample.txt"));
  ASSERT_TRUE(p.Key("ACTION"));
  ASSERT_TRUE(p.Keys({"BACK", "BACK"}));
  EXPECT_EQ(Names(p.State()), (std::vector<std::string>{"middle-packed.zip"}));
  ExpectWhere(p, "Name");

  // In again, then a second start hands over another archive: the levels
  // and what they read are let go (no descriptor of packed-deep.zip stays).
  ASSERT_TRUE(p.Keys({"DOWN", "ACTION"}));
  WaitForRows(p, {"middle.txt", "inner.zip"});
  EXPECT_GT(OpenFiles(p.pid(), (dir_ / "packed-deep.zip").string()), 0);
  EXPECT_EQ(e2e::Run(VANDRELISK_EXE, {(dir_ / "outer.zip").string()}, dir_ / "home").status, 0);
  WaitForRows(p, {"middle.zip", "sample.txt"});
  EXPECT_EQ(OpenFiles(p.pid(), (dir_ / "packed-deep.zip").string()), 0);
}

// Another method (bzip2) is read from a copy under the temporary folder,
// which is said; the copy has no name while it is read, and Back lets its
// room go.
TEST_F(NestedE2eTest, AnInnerArchiveOfAnotherMethodIsReadFromACopyThatBackRemoves) {
  fs::copy_file(std::string(VL_FIXTURE_DIR) + "/nested/packed-bzip2.zip", dir_ / "packed-bzip2.zip");
  auto started = StartWithTemporaryFolder(dir_ / "packed-bzip2.zip");
  Program& p = *started;
  ASSERT_TRUE(p.Keys({"DOWN", "ACTION"}));
  const json s = WaitForBox(p);
  EXPECT_EQ(s["messagebox"]["text"],
            "This archive is compressed inside the other: it is read from a copy in the temporary folder, removed "
            "when it is left.");
  ASSERT_TRUE(p.Key("ACTION"));
  EXPECT_EQ(Names(p.State()), (std::vector<std::string>{"sample.txt", "inner.txt"}));
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "the copy has no name while it is read";
  EXPECT_EQ(OpenCopies(p.pid(), dir_ / "tmp"), 1) << "it is read through a descriptor";
  ASSERT_TRUE(p.Keys({"DOWN", "DOWN", "SOFT2", "3"}));
  bool shown = false;
  for (const std::string& row : p.Screen()) shown = shown || row.rfind("inner", 0) == 0;
  EXPECT_TRUE(shown);
  ASSERT_TRUE(p.Keys({"SOFT2", "BACK"}));
  const json back = p.State();
  EXPECT_EQ(Names(back), (std::vector<std::string>{"inner.zip"}));
  EXPECT_EQ(back["list"]["selected"], 0);
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
  EXPECT_EQ(OpenCopies(p.pid(), dir_ / "tmp"), 0) << "its room went with Back";
}

// A compressed inner archive whose data does not check out (its CRC-32, in
// both its headers, is not the data's) is said once it was read to its
// end, and the outer list stays; so for a copy's method as for one read in
// place.
TEST_F(NestedE2eTest, ADamagedCompressedInnerArchiveIsSaidAndTheListStays) {
  for (const char* fixture : {"packed.zip", "packed-bzip2.zip"}) {
    SCOPED_TRACE(fixture);
    std::string bytes = ReadBytes(std::string(VL_FIXTURE_DIR) + "/nested/" + fixture);
    const size_t central = bytes.find("PK\1\2");
    ASSERT_NE(central, std::string::npos);
    bytes[14] ^= 0x55;
    bytes[central + 16] ^= 0x55;
    const fs::path broken = dir_ / (std::string("broken-") + fixture);
    ASSERT_TRUE(vl::testing::WriteBytes(broken.string(), bytes));
    auto started = StartWithTemporaryFolder(broken);
    Program& p = *started;
    ASSERT_TRUE(p.Keys({"DOWN", "ACTION"}));
    const json s = WaitForBox(p);
    EXPECT_EQ(s["messagebox"]["text"], "inner.zip is damaged: the archive in it cannot be read.");
    ASSERT_TRUE(p.Key("ACTION"));
    const json after = p.State();
    EXPECT_EQ(Names(after), (std::vector<std::string>{"inner.zip"}));
    ExpectWhere(p, "Name");
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
    EXPECT_EQ(OpenCopies(p.pid(), dir_ / "tmp"), 0);
  }
}

// The bytes of the entry `name` of the archive held in `zip`, by minizip.
static std::string EntryBytes(const std::string& zip, const std::string& name, const fs::path& scratch) {
  EXPECT_TRUE(vl::testing::WriteBytes(scratch.string(), zip));
  unzFile zf = unzOpen(scratch.c_str());
  std::string bytes;
  if (zf != nullptr && unzLocateFile(zf, name.c_str(), 1) == UNZ_OK && unzOpenCurrentFile(zf) == UNZ_OK) {
    char buf[65536];
    for (int n; (n = unzReadCurrentFile(zf, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<size_t>(n));
    unzCloseCurrentFile(zf);
  }
  if (zf != nullptr) unzClose(zf);
  fs::remove(scratch);
  return bytes;
}

// Properties and Archive Info inside, stored and deflated two levels in,
// say what they say of the same inner archive on disk (its entry's name,
// sizes, method, CRC, times; its totals), and where it is: the outermost
// archive's path, then each inner one's name.
TEST_F(NestedE2eTest, PropertiesAndArchiveInfoInsideSayWhatTheArchiveOnDiskSaysAndWhereItIs) {
  struct Case {
    const char* outer;
    const char* middle;
  };
  fs::copy_file(std::string(VL_FIXTURE_DIR) + "/nested/packed-deep.zip", dir_ / "packed-deep.zip");
  for (const Case& c : {Case{"outer.zip", "middle.zip"}, Case{"packed-deep.zip", "middle-packed.zip"}}) {
    SCOPED_TRACE(c.outer);
    // What the program says of inner.zip on disk, its second row selected.
    const fs::path onDisk = dir_ / "disk" / "inner.zip";
    fs::create_directories(onDisk.parent_path());
    const std::string middle = EntryBytes(ReadBytes((dir_ / c.outer).string()), c.middle, dir_ / "scratch.zip");
    ASSERT_TRUE(vl::testing::WriteBytes(onDisk.string(), EntryBytes(middle, "inner.zip", dir_ / "scratch.zip")));
    std::string diskProps, diskInfo;
    {
      Program p(VANDRELISK_EXE, {onDisk.string()}, dir_ / "home");
      ASSERT_TRUE(p.Keys({"DOWN", "DOWN"}));
      ASSERT_TRUE(p.Choose("SOFT2", "Properties"));
      diskProps = e2e::BoxText(WaitForBox(p));
      ASSERT_TRUE(p.Key("ACTION"));
      ASSERT_TRUE(p.Choose("SOFT1", "Archive Info"));
      diskInfo = e2e::BoxText(WaitForBox(p));
    }
    ASSERT_EQ(diskProps.substr(0, diskProps.find('\n')), "Name: inner.txt");

    // The same inside, two levels in.
    Program p(VANDRELISK_EXE, {(dir_ / c.outer).string()}, dir_ / "home");
    ASSERT_TRUE(p.Keys({"DOWN", "ACTION"}));
    WaitForRows(p, {"middle.txt", "inner.zip"});
    ASSERT_TRUE(p.Keys({"DOWN", "DOWN", "ACTION"}));
    WaitForRows(p, {"sample.txt", "inner.txt"});
    ASSERT_TRUE(p.Keys({"DOWN", "DOWN"}));
    ASSERT_TRUE(p.Choose("SOFT2", "Properties"));
    const std::string where = (dir_ / c.outer).string() + " > " + c.middle + " > inner.zip";
    EXPECT_EQ(e2e::BoxText(WaitForBox(p)), diskProps + "\nIn: " + where);
    ASSERT_TRUE(p.Key("ACTION"));
    ASSERT_TRUE(p.Choose("SOFT1", "Archive Info"));
    const std::string info = e2e::BoxText(WaitForBox(p));
    EXPECT_EQ(info.substr(0, info.find('\n')), "Path: " + where);
    EXPECT_EQ(info.substr(info.find('\n')), diskInfo.substr(diskInfo.find('\n')));
    ASSERT_TRUE(p.Key("ACTION"));
    // Back at the outermost, Properties say nothing of where.
    ASSERT_TRUE(p.Keys({"BACK", "BACK"}));
    ASSERT_TRUE(p.Choose("SOFT2", "Properties"));
    const std::string outerProps = e2e::BoxText(WaitForBox(p));
    EXPECT_EQ(outerProps.substr(0, outerProps.find('\n')), std::string("Name: ") + c.middle);
    EXPECT_EQ(outerProps.find("\nIn: "), std::string::npos);
    fs::remove_all(dir_ / "disk");
  }
}

// Archives made for the table: inner.zip holds three entries, so that
// neither outer archive's count nor names can pass for its own.
struct InsideCase {
  const char* name;
  bool deflated;                  // inner.zip (and middle.zip) deflated in its outer archive (read in place)
  bool twoLevels;                 // inner.zip inside middle.zip inside the listed archive
  std::vector<std::string> keys;  // the keys that go in
  const char* where;              // the inner list's Name header
};

void PrintTo(const InsideCase& c, std::ostream* os) {
  *os << c.name;
}

class NestedInsideTest : public NestedE2eTest, public ::testing::WithParamInterface<InsideCase> {};

// Find hides the inner list's rows and counts them in the Path header, the
// Name header still saying where; Back shows every row and stays inside;
// Test Archive reads the inner archive's entries, not the outer ones.
TEST_P(NestedInsideTest, FindAndTestArchiveWorkInside) {
  const InsideCase& c = GetParam();
  const std::vector<std::string> rows = {"a.txt", "b.txt", "c.txt"};
  std::vector<vl::testing::ZipEntry> inner;
  for (const std::string& name : rows) inner.push_back({name, name + " holds this\n", true});
  const std::string made = (dir_ / "made").string();
  ASSERT_TRUE(vl::testing::WriteZip(made + "-inner.zip", inner));
  std::string bytes = ReadBytes(made + "-inner.zip");
  if (c.twoLevels) {
    ASSERT_TRUE(vl::testing::WriteZip(made + "-middle.zip", {{"x.txt", "x"}, {"inner.zip", bytes, c.deflated}}));
    bytes = ReadBytes(made + "-middle.zip");
  }
  const char* name = c.twoLevels ? "middle.zip" : "inner.zip";
  ASSERT_TRUE(vl::testing::WriteZip((dir_ / "top.zip").string(), {{"readme.txt", "top"}, {name, bytes, c.deflated}}));
  fs::create_directories(dir_ / "tmp");
  Program p(VANDRELISK_EXE, {(dir_ / "top.zip").string()}, dir_ / "home", {"TMPDIR=" + (dir_ / "tmp").string()});
  ASSERT_TRUE(p.Keys(c.keys));
  ASSERT_EQ(Names(WaitForRows(p, rows)), rows);
  EXPECT_EQ(p.State()["messagebox"], nullptr) << "no copy is made";
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));

  ASSERT_TRUE(p.Keys({"SOFT2", "4"}));
  ASSERT_EQ(p.State()["dialog"]["id"], IDD_FIND);
  ASSERT_TRUE(p.Command("type b"));
  ASSERT_TRUE(p.Key("SOFT1"));  // OK
  json s = p.State();
  EXPECT_EQ(Names(s), (std::vector<std::string>{"b.txt"}));
  EXPECT_EQ(Header(s, 2), "1 of 3");
  EXPECT_EQ(Header(s, 0), c.where);
  ASSERT_TRUE(p.Key("BACK"));
  s = p.State();
  EXPECT_EQ(Names(s), rows) << "Back ends Find first, and stays inside";
  EXPECT_EQ(Header(s, 2), "Path");
  EXPECT_EQ(Header(s, 0), c.where);

  ASSERT_TRUE(p.Choose("SOFT2", "Test Archive"));
  EXPECT_EQ(WaitForBox(p)["messagebox"]["text"], "3 entries tested: 3 good.");
  ASSERT_TRUE(p.Key("ACTION"));
  EXPECT_EQ(Names(p.State()), rows);

  // Extract All writes what the inner archive holds, byte for byte.
  ASSERT_TRUE(p.Keys({"SOFT2", "1", "SOFT1"}));
  const fs::path dest = dir_ / "inner";
  EXPECT_EQ(WaitForBox(p)["messagebox"]["text"], "3 files written to " + dest.string() + ".");
  for (const std::string& row : rows) EXPECT_EQ(ReadBytes((dest / row).string()), row + " holds this\n");
}

INSTANTIATE_TEST_SUITE_P(
    Levels, NestedInsideTest,
    ::testing::Values(InsideCase{"Stored", false, false, {"DOWN", "DOWN", "ACTION"}, "top.zip > inner.zip"},
                      InsideCase{"Deflated", true, false, {"DOWN", "DOWN", "ACTION"}, "top.zip > inner.zip"},
                      InsideCase{"StoredTwoLevelsIn", false, true, {"DOWN", "DOWN", "ACTION", "DOWN", "DOWN", "ACTION"},
                                 "middle.zip > inner.zip"},
                      InsideCase{"DeflatedTwoLevelsIn", true, true,
                                 {"DOWN", "DOWN", "ACTION", "DOWN", "DOWN", "ACTION"}, "middle.zip > inner.zip"}),
    [](const ::testing::TestParamInfo<InsideCase>& info) { return std::string(info.param.name); });

}  // namespace
