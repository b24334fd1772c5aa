// ListArchive on real archives made at test time: rows, sizes, folders,
// long names, damaged and missing archives, the command line's limits, the
// message boxes, the order of the list messages, column widths, the wait
// cursor and the focus.
#include "app/listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/zip/entryname.h"
#include "platform/controls/listview.h"
#include "platform/controls/messagebox.h"
#include "platform/core/gdi.h"
#include "platform/core/input.h"
#include "platform/core/reset.h"
#include "platform/core/window.h"
#include "platform/crtfile/zipio.h"
#include "tests/archive/entry_list.h"
#include "tests/archive/zip_fixture.h"

LPWSTR g_pszCmdLine;
HWND g_hwndList;

namespace {

using U16 = std::u16string;
using Rows = std::vector<std::vector<U16>>;
using vl::testing::BuildRawZip;
using vl::testing::RawEntry;
using vl::testing::TempDir;
using vl::testing::UnicodePathExtra;
using vl::testing::WriteBytes;
using vl::testing::WriteZip;
using vl::testing::Zip64Extra;
using vl::testing::ZipEntry;

// What the list received from the listing, in order.
std::vector<std::string> g_log;

// The listing's place of an entry, as minizip takes it.
unz64_file_pos PosOf(const ENTRYPLACE& place) {
  unz64_file_pos pos;
  pos.num_of_file = place.iEntry;
  pos.pos_in_zip_directory = place.ullRecord;
  return pos;
}

std::string Narrow(const WCHAR* s) {
  std::string out(4 * wcslen(s) + 1, '\0');
  out.resize(wcstombs(out.data(), s, out.size()));
  return out;
}

// The real list view, watched: it records the listing's messages and, when
// it is painted under a message box, whether the wait cursor is shown.
LRESULT SpyListProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* item = reinterpret_cast<LVITEMW*>(lParam);
  switch (msg) {
    case LVM_DELETEALLITEMS:
      g_log.push_back(std::string("delete-all") + (ce::core::IsWaitCursor(GetCursor()) ? " wait" : ""));
      break;
    case LVM_INSERTITEMW:
      g_log.push_back("insert " + std::to_string(item->iItem) + "." + std::to_string(item->iSubItem) + " " +
                      Narrow(item->pszText));
      break;
    case LVM_SETITEMW:
      g_log.push_back("set " + std::to_string(item->iItem) + "." + std::to_string(item->iSubItem) + " " +
                      Narrow(item->pszText));
      break;
    case LVM_INSERTROWSW: {
      const auto* rows = reinterpret_cast<const LVROWW*>(lParam);
      const auto first = static_cast<size_t>(ce::controls::ListViewProc(hwnd, LVM_GETSTOREDCOUNT, 0, 0));
      for (size_t i = 0; i < wParam; ++i)
        g_log.push_back("row " + std::to_string(first + i) + " " + Narrow(rows[i].pszText[0]) + " " +
                        Narrow(rows[i].pszText[1]) + " " + Narrow(rows[i].pszText[2]));
      break;
    }
    case LVM_SETCOLUMNWIDTH:
      g_log.push_back("width " + std::to_string(wParam) + " " + std::to_string(lParam));
      break;
    case WM_PAINT:
      if (ce::controls::OpenMessageBox())
        g_log.push_back(std::string("painted under a box") +
                        (ce::core::IsWaitCursor(GetCursor()) ? " wait" : ""));
      break;
    default:
      break;
  }
  return ce::controls::ListViewProc(hwnd, msg, wParam, lParam);
}

class ListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CE_HOME", ::testing::TempDir().c_str(), 0);
    savedLocale_ = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C.UTF-8");
    ce::core::ResetPlatform();
    g_log.clear();

    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"Host";
    ASSERT_NE(RegisterClassW(&wc), 0);
    wc.lpfnWndProc = SpyListProc;
    wc.lpszClassName = u"SpyList";
    ASSERT_NE(RegisterClassW(&wc), 0);
    host_ =
        CreateWindowExW(0, u"Host", u"Vandrelisk 1.0", 0, 0, 0, 176, 200, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(host_, SW_SHOW);

    // The entry list as the main window makes it.
    g_hwndList = vl::testing::MakeEntryList(host_, u"SpyList");
    ASSERT_TRUE(g_hwndList);

    arrow_ = LoadCursorW(nullptr, IDC_ARROW);
    SetCursor(arrow_);
    SetFocus(host_);
    g_log.clear();
  }

  void TearDown() override {
    g_pszCmdLine = nullptr;
    g_hwndList = nullptr;
    ce::core::ResetPlatform();
    std::setlocale(LC_ALL, savedLocale_.c_str());
  }

  // Lists the archive at `path` (8-bit, as a file name); a queued ACTION
  // key answers a message box if one comes up.
  int List(const std::string& path) {
    cmd_.assign(path.size() + 1, 0);
    mbstowcs(cmd_.data(), path.c_str(), cmd_.size());
    g_pszCmdLine = cmd_.data();
    return Call();
  }
  int Call() {
    widthsBefore_ = {Width(0), Width(1), Width(2)};
    ce::core::ClearKeys();
    ce::core::PushKey(VK_TACTION);
    const int before = ce::controls::MessageBoxCount();
    const int result = ListArchive(g_pszCmdLine);
    boxes_ = ce::controls::MessageBoxCount() - before;
    ce::core::ClearKeys();
    return result;
  }

  Rows Listed() {
    Rows rows;
    const auto count = SendMessageW(g_hwndList, LVM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < count; ++i) {
      std::vector<U16> row;
      for (int sub = 0; sub < 3; ++sub) {
        WCHAR text[300] = {};
        LVITEMW item{};
        item.iSubItem = sub;
        item.pszText = text;
        item.cchTextMax = 300;
        SendMessageW(g_hwndList, LVM_GETITEMTEXTW, i, (LPARAM)&item);
        row.push_back(text);
      }
      rows.push_back(row);
    }
    return rows;
  }
  int Width(int col) { return static_cast<int>(SendMessageW(g_hwndList, LVM_GETCOLUMNWIDTH, col, 0)); }
  U16 BoxText() { return boxes_ ? ce::controls::LastMessageBox()->text : U16(); }

  // The state after a listing that opened the archive.
  void ExpectOpenedState() {
    EXPECT_EQ(GetCursor(), arrow_);
    EXPECT_EQ(GetFocus(), g_hwndList);
  }
  // The state after the archive was refused.
  void ExpectRefusedState() {
    EXPECT_EQ(boxes_, 1);
    EXPECT_EQ(BoxText(), u"NON VALIDE");
    EXPECT_EQ(ce::controls::LastMessageBox()->caption, u"CREATION");
    EXPECT_EQ(ce::controls::LastMessageBox()->owner, HWND());
    EXPECT_EQ(ce::controls::LastMessageBox()->type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(Listed(), Rows{});
    EXPECT_EQ((std::vector<int>{Width(0), Width(1), Width(2)}), widthsBefore_) << "no column sizing";
    EXPECT_EQ(GetCursor(), arrow_);
    EXPECT_EQ(GetFocus(), host_);
  }

  TempDir dir_;
  HWND host_;
  HCURSOR arrow_;
  std::vector<WCHAR> cmd_;
  int boxes_ = 0;
  std::vector<int> widthsBefore_;
  std::string savedLocale_;
};

TEST_F(ListingTest, OneRowPerFileEntryInDirectoryOrderWithoutGaps) {
  const std::string path = dir_.file("a.zip");
  ASSERT_TRUE(WriteZip(path, {{"docs/", ""},
                              {"docs/a.txt", std::string(3000, 'a')},
                              {"a/", ""},
                              {"a/x", "x"},
                              {"b/", ""},
                              {"b/y", std::string(2048, 'y')},
                              {"readme.txt", std::string(1023, 'r')}}));
  EXPECT_EQ(List(path), 0);
  EXPECT_EQ(boxes_, 0);
  EXPECT_EQ(
      Listed(),
      (Rows{{u"a.txt", u"2", u"docs"}, {u"x", u"0", u"a"}, {u"y", u"2", u"b"}, {u"readme.txt", u"0", u""}}));
  ExpectOpenedState();
}

TEST_F(ListingTest, SendsTheListMessagesInOrderUnderTheWaitCursor) {
  const std::string path = dir_.file("a.zip");
  ASSERT_TRUE(WriteZip(path, {{"docs/", ""}, {"docs/a.txt", std::string(3000, 'a')}}));
  EXPECT_EQ(List(path), 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"delete-all wait", "row 0 a.txt 2 docs", "width 0 65535",
                                             "width 1 65535"}));
}

TEST_F(ListingTest, SizeIsTheUncompressedSizeInWholeKilobytes) {
  const std::string path = dir_.file("sizes.zip");
  const size_t sizes[] = {0, 1, 1023, 1024, 1025, 2047, 2048, 3000, 1048575, 1048576};
  std::vector<ZipEntry> entries;
  for (size_t n : sizes) entries.push_back({"f" + std::to_string(n), std::string(n, 'z'), true});
  ASSERT_TRUE(WriteZip(path, entries));
  ASSERT_EQ(List(path), 0);
  std::vector<U16> got;
  for (const auto& row : Listed()) got.push_back(row[1]);
  EXPECT_EQ(got, (std::vector<U16>{u"0", u"0", u"0", u"1", u"1", u"1", u"2", u"2", u"1023", u"1024"}));
}

TEST_F(ListingTest, HugeAndZip64SizesAreNotTruncated) {
  const std::uint64_t k5GiB = 5ull << 30;
  std::string timestamp;  // an extended-timestamp field standing before the Zip64 one
  vl::testing::Put16(timestamp, 0x5455);
  vl::testing::Put16(timestamp, 5);
  timestamp += std::string("\x01\x00\x00\x00\x00", 5);
  std::string shortZip64;  // a Zip64 field too short to hold a size
  vl::testing::Put16(shortZip64, 0x0001);
  vl::testing::Put16(shortZip64, 4);
  vl::testing::Put32(shortZip64, 7);
  auto img = BuildRawZip({
      {"max32.bin", 0xFFFFFFFFu, 0, ""},
      {"zip64.bin", 0xFFFFFFFFu, 0, Zip64Extra(k5GiB)},
      {"both.bin", 0xFFFFFFFFu, 0xFFFFFFFFu, Zip64Extra(k5GiB, true, 1234)},
      {"later.bin", 0xFFFFFFFFu, 0, timestamp + Zip64Extra(k5GiB)},
      {"short.bin", 0xFFFFFFFFu, 0, shortZip64},
      {"huge.bin", 0xFFFFFFFFu, 0, Zip64Extra(~0ull)},
      {"small.bin", 5000, 0, Zip64Extra(k5GiB)},  // the 32-bit size is not marked: it stands
  });
  const std::string path = dir_.file("big.zip");
  ASSERT_TRUE(WriteBytes(path, img.bytes));
  ASSERT_EQ(List(path), 0);
  std::vector<U16> got;
  for (const auto& row : Listed()) got.push_back(row[1]);
  EXPECT_EQ(got, (std::vector<U16>{u"4194303", u"5242880", u"5242880", u"5242880", u"4194303",
                                   u"18014398509481983", u"4"}));
}

// A name ending in '\' is a folder entry, as Windows tools write them and
// as extraction takes them: no row, wherever the folder lies.
TEST_F(ListingTest, BothSeparatorsTrailingBackslashAndEmptyName) {
  auto img = BuildRawZip({{"a\\b/c.txt", 10, 10, ""},
                          {"a/b\\c.txt", 10, 10, ""},
                          {"dir\\", 0, 0, ""},
                          {"d\\e\\", 0, 0, ""},
                          {"d/e\\", 0, 0, ""},
                          {"d\\e\\f.txt", 0, 0, ""},
                          {"", 0, 0, ""},
                          {"/top.txt", 0, 0, ""}});
  const std::string path = dir_.file("names.zip");
  ASSERT_TRUE(WriteBytes(path, img.bytes));
  ASSERT_EQ(List(path), 0);
  EXPECT_EQ(Listed(), (Rows{{u"c.txt", u"0", u"a\\b"},
                            {u"c.txt", u"0", u"a/b"},
                            {u"f.txt", u"0", u"d\\e"},
                            {u"", u"0", u""},
                            {u"top.txt", u"0", u""}}));
}

TEST_F(ListingTest, LongNamesAreSplitWholeAndEachTextCutToFit) {
  // A folder part of n bytes and the base name "x.txt": the name is n + 6
  // bytes long. 253 + 6 = 259 still fits the name buffer.
  std::vector<ZipEntry> entries;
  const size_t folders[] = {253, 254, 300, 65529};
  for (size_t n : folders) entries.push_back({std::string(n, 'p') + "/x.txt", ""});
  entries.push_back({std::string(300, 'f') + "/", ""});   // a long folder entry: no row
  entries.push_back({"a/" + std::string(400, 'n'), ""});  // a long base name, cut
  const std::string path = dir_.file("long.zip");
  ASSERT_TRUE(WriteZip(path, entries));
  ASSERT_EQ(List(path), 0);
  EXPECT_EQ(Listed(), (Rows{{u"x.txt", u"0", U16(253, u'p')},
                            {u"x.txt", u"0", U16(254, u'p')},
                            {u"x.txt", u"0", U16(259, u'p')},
                            {u"x.txt", u"0", U16(259, u'p')},
                            {U16(259, u'n'), u"0", u"a"}}));
}

// A damaged record before the end record's count is reached is reported,
// and the rows read so far stay; a count of 0 or 0xFFFF promises nothing,
// so the walk then ends silently where a record does not read.
TEST_F(ListingTest, DamagedLaterRecordIsReportedAndTheEarlierRowsStay) {
  const struct {
    int count;  // written over the end record's two counts; -1 keeps the true one
    int boxes;
  } cases[] = {{-1, 1}, {0, 0}, {0xFFFF, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    auto img = BuildRawZip({{"a.txt", 1024, 1024, ""},
                            {"b.txt", 2048, 2048, ""},
                            {"c.txt", 0, 0, ""},
                            {"d.txt", 0, 0, ""},
                            {"e.txt", 0, 0, ""}});
    img.bytes[img.records[3]] = 'X';
    if (c.count >= 0) {
      const size_t end = img.bytes.size() - 22;
      for (size_t at : {end + 8, end + 10}) {
        img.bytes[at] = static_cast<char>(c.count & 0xFF);
        img.bytes[at + 1] = static_cast<char>(c.count >> 8);
      }
    }
    const std::string path = dir_.file("damaged.zip");
    ASSERT_TRUE(WriteBytes(path, img.bytes));
    EXPECT_EQ(List(path), 0);
    EXPECT_EQ(boxes_, c.boxes);
    if (c.boxes) {
      EXPECT_EQ(BoxText(), u"Unable to open file...");
      EXPECT_EQ(ce::controls::LastMessageBox()->caption, u"CREATION");
    }
    EXPECT_EQ(Listed(), (Rows{{u"a.txt", u"1", u""}, {u"b.txt", u"2", u""}, {u"c.txt", u"0", u""}}));
    ExpectOpenedState();
  }
}

// Entry names decoded by the format's rules, the same under every locale.
struct NameCase {
  const char* label;
  std::string stored;
  std::uint16_t flags;
  std::string extra;
  U16 name;
  U16 folder;
};

std::uint32_t Crc(const std::string& s) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

const NameCase kNameCases[] = {
    {"cp437", "caf\x82.txt", 0, "", u"caf\u00e9.txt", u""},
    {"cp437_folder",
     "D\x94k/\x81"
     "ber \xe1\xfd.txt",
     0, "", u"\u00fcber \u00df\u00b2.txt", u"D\u00f6k"},
    {"cp437_box_drawing", "\xc9\xcd\xbb", 0, "", u"\u2554\u2550\u2557", u""},
    {"utf8_flag", "d\xc3\xa9j\xc3\xa0/caf\xc3\xa9.txt", 0x0800, "", u"caf\u00e9.txt", u"d\u00e9j\u00e0"},
    {"utf8_no_flag", "caf\xc3\xa9.txt", 0, "", u"caf\u00e9.txt", u""},
    {"utf8_astral_no_flag", "\xf0\x9f\x98\x80.txt", 0, "", u"\U0001F600.txt", u""},
    {"invalid_under_flag", "a\xff\xc3.t\xe2\x82", 0x0800, "", u"a\uFFFD\uFFFD.t\uFFFD\uFFFD", u""},
    {"overlong_under_flag", "\xc0\xaf.txt", 0x0800, "", u"\uFFFD\uFFFD.txt", u""},
    {"mixed_is_cp437", "\xff\xfe/caf\xc3\xa9.txt", 0, "", u"caf\u251c\u2310.txt", u"\u00a0\u25a0"},
    {"unicode_path", "caf?.txt", 0, UnicodePathExtra(Crc("caf?.txt"), "dir/caf\xc3\xa9.txt"),
     u"caf\u00e9.txt", u"dir"},
    {"unicode_path_after_other_field", "x\x82", 0,
     std::string("\x55\x54\x01\x00\x01", 5) + UnicodePathExtra(Crc("x\x82"), "\xce\xa9.txt"), u"\u03a9.txt",
     u""},
    {"unicode_path_stale_crc", "caf\x82.txt", 0, UnicodePathExtra(Crc("cafe.txt"), "wrong.txt"),
     u"caf\u00e9.txt", u""},
    {"unicode_path_version_2", "caf\x82.txt", 0, UnicodePathExtra(Crc("caf\x82.txt"), "wrong.txt", 2),
     u"caf\u00e9.txt", u""},
    {"unicode_path_invalid_utf8", "ab", 0,
     UnicodePathExtra(Crc("ab"),
                      "a\xff"
                      "b"),
     u"a\uFFFDb", u""},
};

class EntryNames : public ListingTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EntryNames, DecodedByTheFormatsRulesWhateverTheLocale) {
  ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr);
  std::vector<RawEntry> entries;
  Rows want;
  for (const NameCase& c : kNameCases) {
    RawEntry e{c.stored, 0, 0, c.extra};
    e.flags = c.flags;
    entries.push_back(e);
    want.push_back({c.name, u"0", c.folder});
  }
  // A folder entry in code page 437 has no row.
  entries.push_back({"\x82t\x82/", 0, 0, ""});
  const std::string path = dir_.file("names.zip");
  ASSERT_TRUE(WriteBytes(path, BuildRawZip(entries).bytes));
  ASSERT_EQ(List(path), 0);
  EXPECT_EQ(boxes_, 0);
  const Rows got = Listed();
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << kNameCases[i].label;
}

INSTANTIATE_TEST_SUITE_P(Locales, EntryNames, ::testing::Values("C", "C.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "C" ? std::string("C") : std::string("C_UTF8");
                         });

// Each row knows its entry: two entries of one name give rows with
// different places, and each place leads back to its own entry.
TEST_F(ListingTest, EachRowKnowsItsEntryEvenWhenNamesRepeat) {
  const std::string path = dir_.file("twice.zip");
  ASSERT_TRUE(WriteZip(path, {{"a.txt", std::string(1024, '1')},
                              {"d/", ""},
                              {"a.txt", std::string(2048, '2')},
                              {"d/a.txt", std::string(3072, '3')}}));
  ASSERT_EQ(List(path), 0);
  ASSERT_EQ(Listed().size(), 3u);
  ENTRYPLACE places[3];
  for (int row = 0; row < 3; ++row) ASSERT_EQ(GetEntryPlace(row, &places[row]), 0) << row;
  EXPECT_EQ(GetEntryPlace(3, &places[0]), -1);
  EXPECT_EQ(GetEntryPlace(-1, &places[0]), -1);
  EXPECT_NE(places[0].ullRecord, places[1].ullRecord);
  EXPECT_EQ(places[0].iEntry, 0u);
  EXPECT_EQ(places[1].iEntry, 2u);
  EXPECT_EQ(places[2].iEntry, 3u);

  unzFile zip = unzOpen(path.c_str());
  ASSERT_NE(zip, nullptr);
  const char* names[] = {"a.txt", "a.txt", "d/a.txt"};
  for (int row = 0; row < 3; ++row) {
    unz_file_info info;
    char name[16];
    unz64_file_pos pos = PosOf(places[row]);
    ASSERT_EQ(unzGoToFilePos64(zip, &pos), UNZ_OK);
    ASSERT_EQ(unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
    EXPECT_STREQ(name, names[row]);
    EXPECT_EQ(info.uncompressed_size, 1024u * (row + 1));
  }
  unzClose(zip);
}

TEST_F(ListingTest, UnreadableFirstEntryIsReportedAndTheListingFinishes) {
  auto img = BuildRawZip({{"a.txt", 1, 1, ""}, {"b.txt", 1, 1, ""}});
  img.bytes[img.records[0]] = 'X';
  const std::string path = dir_.file("first.zip");
  ASSERT_TRUE(WriteBytes(path, img.bytes));
  EXPECT_EQ(List(path), 0);
  EXPECT_EQ(boxes_, 1);
  EXPECT_EQ(BoxText(), u"Unable to open file...");
  EXPECT_EQ(ce::controls::LastMessageBox()->caption, u"CREATION");
  EXPECT_EQ(ce::controls::LastMessageBox()->owner, HWND());
  EXPECT_EQ(Listed(), Rows{});
  // The columns are still fitted (to no text: one character of spacing).
  EXPECT_EQ(Width(0), 5);
  EXPECT_EQ(Width(1), 5);
  EXPECT_EQ(Width(2), 76);
  ExpectOpenedState();
  EXPECT_NE(std::find(g_log.begin(), g_log.end(), "painted under a box wait"), g_log.end())
      << "the wait cursor stays while the box is up";
}

// A valid archive with no entries (as zip and Python write one) is opened
// and lists nothing, without a message: it is not damaged.
TEST_F(ListingTest, ArchiveWithoutEntriesYieldsNoRowAndNoMessage) {
  const std::string path = dir_.file("none.zip");
  ASSERT_TRUE(WriteBytes(path, BuildRawZip({}).bytes));
  EXPECT_EQ(List(path), 0);
  EXPECT_EQ(Listed(), Rows{});
  EXPECT_EQ(boxes_, 0);
  EXPECT_EQ(GetCursor(), arrow_);
  ExpectOpenedState();
}

struct RefusedCase {
  const char* label;
  std::string (*commandLine)(const TempDir& dir);
};

class RefusedArchive : public ListingTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedArchive, ShowsNonValideAndLeavesTheListEmpty) {
  // A first listing fills the list, so that emptying it is seen.
  const std::string good = dir_.file("good.zip");
  ASSERT_TRUE(WriteZip(good, {{"kept.txt", "x"}}));
  ASSERT_EQ(List(good), 0);
  ASSERT_EQ(Listed().size(), 1u);
  SetFocus(host_);
  g_log.clear();

  EXPECT_EQ(List(GetParam().commandLine(dir_)), -1);
  ExpectRefusedState();
  EXPECT_NE(std::find(g_log.begin(), g_log.end(), "painted under a box wait"), g_log.end());
}

// A 259-byte path, the longest that the path buffer holds, made of folders
// of at most 200 bytes under the test's folder.
std::string PathOfLength(const TempDir& dir, size_t length) {
  std::string path = dir.path();
  while (path.size() + 1 + 200 < length) {
    path += "/" + std::string(200 - 1, 'd');
    mkdir(path.c_str(), 0700);
  }
  path += "/";
  path += std::string(length - path.size(), 'z');
  return path;
}

const RefusedCase kRefused[] = {
    {"missing", [](const TempDir& d) { return d.file("missing.zip"); }},
    {"not_an_archive",
     [](const TempDir& d) {
       WriteBytes(d.file("text.zip"), "just text, no central directory\n");
       return d.file("text.zip");
     }},
    {"quoted", [](const TempDir& d) { return "\"" + d.file("good.zip") + "\""; }},
    {"folder", [](const TempDir& d) { return d.path(); }},
    // Opening a FIFO for reading waits for a writer: it must be refused,
    // not waited on (the test's time limit is the bound).
    {"fifo",
     [](const TempDir& d) {
       mkfifo(d.file("pipe.zip").c_str(), 0600);
       return d.file("pipe.zip");
     }},
    {"device", [](const TempDir&) { return std::string("/dev/zero"); }},
    {"too_long_for_the_path_buffer",
     [](const TempDir& d) {
       // Its first 259 bytes name a real archive, which a cut path would open.
       std::string cut = PathOfLength(d, 259);
       WriteZip(cut, {{"wrong.txt", "x"}});
       WriteZip(cut + "z", {{"right.txt", "x"}});
       return cut + "z";
     }},
    {"too_long_in_8_bit_form",
     [](const TempDir& d) {
       std::string name;
       for (int i = 0; i < 130; ++i) name += "\xc3\xa9";  // 130 characters, 260 bytes
       return d.path() + "/" + name;
     }},
};

INSTANTIATE_TEST_SUITE_P(Paths, RefusedArchive, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.label; });

TEST_F(ListingTest, ThePathBufferHoldsA259BytePath) {
  const std::string path = PathOfLength(dir_, 259);
  ASSERT_EQ(path.size(), 259u);
  ASSERT_TRUE(WriteZip(path, {{"fits.txt", "x"}}));
  EXPECT_EQ(List(path), 0);
  EXPECT_EQ(Listed(), (Rows{{u"fits.txt", u"0", u""}}));
}

TEST_F(ListingTest, APathThatIsNotUtf8Opens) {
  const std::string path = dir_.file("caf\xe9-\xff\xfe.zip");
  ASSERT_TRUE(WriteZip(path, {{"inside.txt", "x"}}));
  EXPECT_EQ(List(path), 0);
  EXPECT_EQ(Listed(), (Rows{{u"inside.txt", u"0", u""}}));
}

TEST_F(ListingTest, WithoutACommandLineTheFallbackPathIsOpened) {
  // Runs in the test's folder, and goes back whatever happens.
  struct InFolder {
    std::filesystem::path saved = std::filesystem::current_path();
    explicit InFolder(const std::string& dir) { std::filesystem::current_path(dir); }
    ~InFolder() { std::filesystem::current_path(saved); }
  } inFolder(dir_.path());

  g_pszCmdLine = nullptr;
  EXPECT_EQ(Call(), -1);  // no such file yet
  ExpectRefusedState();

  // On this file system the device's path is one file name in the current
  // folder.
  ASSERT_TRUE(WriteZip("\\Storage Card\\test.zip", {{"card.txt", "x"}}));
  EXPECT_EQ(Call(), 0);
  EXPECT_EQ(Listed(), (Rows{{u"card.txt", u"0", u""}}));
  WCHAR empty[1] = {0};
  g_pszCmdLine = empty;
  EXPECT_EQ(Call(), 0);
  EXPECT_EQ(Listed().size(), 1u);
}

TEST_F(ListingTest, ASecondCallEmptiesTheListFirst) {
  const std::string first = dir_.file("first.zip");
  const std::string second = dir_.file("second.zip");
  ASSERT_TRUE(WriteZip(first, {{"one.txt", "1"}, {"two.txt", "2"}}));
  ASSERT_TRUE(WriteZip(second, {{"three.txt", "3"}}));
  ASSERT_EQ(List(first), 0);
  ASSERT_EQ(List(second), 0);
  EXPECT_EQ(Listed(), (Rows{{u"three.txt", u"0", u""}}));
}

TEST_F(ListingTest, NameAndSizeColumnsFitTheirWidestTextsAndPathKeepsItsWidth) {
  const std::string path = dir_.file("w.zip");
  ASSERT_TRUE(WriteZip(path, {{"deep/folder/name/abc.txt", std::string(20000, 'x'), true},
                              {"a-longer-name.txt", "x"},
                              {"b", std::string(1024, 'x')}}));
  ASSERT_EQ(List(path), 0);
  // The widest texts in the list's font, and a character's space.
  const ce::display::Font& font = ce::display::Font::Get(
      ce::core::FontRequestOf(HFONT(static_cast<ULONG_PTR>(SendMessageW(g_hwndList, WM_GETFONT, 0, 0)))));
  EXPECT_EQ(Width(0), font.measure(U"a-longer-name.txt") + 5);
  EXPECT_EQ(Width(1), font.measure(U"19") + 5);
  EXPECT_EQ(Width(2), 76);
}

TEST_F(ListingTest, AListingOfManyEntriesKeepsEveryRow) {
  std::vector<ZipEntry> entries;
  for (int i = 0; i < 3000; ++i) {
    if (i % 20 == 0) entries.push_back({"src/mod" + std::to_string(i / 20) + "/", ""});
    entries.push_back({"src/mod" + std::to_string(i / 20) + "/file" + std::to_string(i) + ".txt", "x"});
  }
  const std::string path = dir_.file("many.zip");
  ASSERT_TRUE(WriteZip(path, entries));
  ASSERT_EQ(List(path), 0);
  Rows rows = Listed();
  ASSERT_EQ(rows.size(), 3000u);
  EXPECT_EQ(rows[2999], (std::vector<U16>{u"file2999.txt", u"0", u"src/mod149"}));
  EXPECT_LE(ce::controls::ListViewRowBytes(g_hwndList) / 3000, 100u);
}

}  // namespace

namespace {

// The walk of the whole directory on one minizip handle, the way the
// listing walked it before it was cut in slices: the rows, and whether
// "Unable to open file..." comes.
struct Walked {
  Rows rows;
  bool damaged = false;
};

Walked SingleWalk(const std::string& path) {
  static char name[ENTRY_NAME_MAX];
  static unsigned char extra[65535];
  static WCHAR text[ENTRY_NAME_MAX];
  Walked w;
  unzFile zip = unzOpen(path.c_str());
  if (!zip) return w;
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) global.number_entry = 0;
  unz_file_info info{};
  unsigned long long walked = 0;
  unzGoToFirstFile(zip);
  for (;;) {
    if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, extra, sizeof extra, nullptr, 0) != UNZ_OK) {
      w.damaged = true;
      break;
    }
    ++walked;
    const int n =
        DecodeEntryName(info.flag, name, info.size_filename, extra,
                        std::min<unsigned long>(info.size_file_extra, sizeof extra), text, ENTRY_NAME_MAX);
    const U16 full(text, static_cast<size_t>(n));
    if (full.empty() || full.back() != u'/') {
      const size_t cut = full.find_last_of(u"/\\");
      const std::string size = std::to_string(info.uncompressed_size / 1024);
      w.rows.push_back({cut == U16::npos ? full : full.substr(cut + 1), U16(size.begin(), size.end()),
                        cut == U16::npos ? U16() : full.substr(0, cut)});
    }
    const int go = unzGoToNextFile(zip);
    if (go == UNZ_OK) continue;
    if (go != UNZ_END_OF_LIST_OF_FILE && global.number_entry != 0 && global.number_entry != 0xFFFF &&
        walked < global.number_entry)
      w.damaged = true;
    break;
  }
  unzClose(zip);
  return w;
}

// An archive of many entries, so that its walk spans several slices of
// the pool: folders with a folder entry each, sizes of every kind.
vl::testing::RawImage ManyEntries(int count) {
  std::vector<RawEntry> entries;
  for (int i = 0; i < count; ++i) {
    const std::string folder = "pkg" + std::to_string(i / 50) + "/";
    if (i % 50 == 0)
      entries.push_back({folder, 0, 0, ""});
    else
      entries.push_back(
          {folder + "file" + std::to_string(i) + ".dat", static_cast<std::uint32_t>(i * 37), 0, ""});
  }
  return BuildRawZip(entries);
}

void SetCount(vl::testing::RawImage& img, unsigned count) {
  const size_t end = img.bytes.size() - 22;
  for (size_t at : {end + 8, end + 10}) {
    img.bytes[at] = static_cast<char>(count & 0xFF);
    img.bytes[at + 1] = static_cast<char>(count >> 8);
  }
}

struct WalkCase {
  const char* label;
  int record;      // the record damaged, -1 for none
  int how;         // 0: its signature, 1: its extra length one too long, 2: its name length past the end
  unsigned count;  // the end record's count; 1 keeps the true one
};

constexpr int kMany = 20000;
// Slices start at record 0, 256 and every 8192 after that; damage is put
// at their edges, inside them and at the end.
const WalkCase kWalkCases[] = {
    {"whole", -1, 0, 1},
    {"count_unknown", -1, 0, 0xFFFF},
    {"count_zero", -1, 0, 0},
    {"count_short", -1, 0, kMany / 2},
    {"count_too_long", -1, 0, kMany + 5},
    {"first_record", 0, 0, 1},
    {"inside_the_first_slice", 100, 0, 1},
    {"last_of_the_first_slice", 255, 0, 1},
    {"first_of_the_second_slice", 256, 0, 1},
    {"first_of_the_third_slice", 256 + 8192, 0, 1},
    {"inside_a_later_slice", 12345, 0, 1},
    {"last_record", kMany - 1, 0, 1},
    {"later_slice_with_count_unknown", 12345, 0, 0xFFFF},
    {"later_slice_with_count_zero", 9000, 0, 0},
    {"extra_length_off_at_a_slice_edge", 256 + 8191, 1, 1},
    {"extra_length_off_inside", 5000, 1, 0xFFFF},
    {"name_past_the_end", kMany - 1, 2, 1},
};

class SlicedWalk : public ListingTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(SlicedWalk, GivesTheRowsAndMessagesOfASingleWalk) {
  const WalkCase& c = GetParam();
  auto img = ManyEntries(kMany);
  if (c.record >= 0) {
    const size_t at = img.records[static_cast<size_t>(c.record)];
    if (c.how == 0) img.bytes[at] = 'X';
    if (c.how == 1) img.bytes[at + 30] = static_cast<char>(img.bytes[at + 30] + 1);
    if (c.how == 2) img.bytes[at + 29] = static_cast<char>(0x7F);
  }
  if (c.count != 1) SetCount(img, c.count);
  const std::string path = dir_.file("many.zip");
  ASSERT_TRUE(WriteBytes(path, img.bytes));
  const Walked single = SingleWalk(path);
  ASSERT_EQ(List(path), 0);
  const Rows rows = Listed();
  EXPECT_EQ(rows.size(), single.rows.size());
  EXPECT_TRUE(rows == single.rows) << "the rows differ from a single walk's";
  EXPECT_EQ(boxes_, single.damaged ? 1 : 0);
  if (single.damaged) {
    EXPECT_EQ(BoxText(), u"Unable to open file...");
  }
  // Each row still knows its own entry.
  if (!rows.empty()) {
    ENTRYPLACE place{};
    ASSERT_EQ(GetEntryPlace(static_cast<int>(rows.size()) - 1, &place), 0);
    unzFile zip = unzOpen(path.c_str());
    ASSERT_TRUE(zip);
    unz64_file_pos pos = PosOf(place);
    ASSERT_EQ(unzGoToFilePos64(zip, &pos), UNZ_OK);
    char name[300];
    unz_file_info info{};
    ASSERT_EQ(unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
    EXPECT_EQ(std::string(name).substr(std::string(name).rfind('/') + 1),
              std::string(rows.back()[0].begin(), rows.back()[0].end()));
    unzClose(zip);
  }
  ExpectOpenedState();
}

INSTANTIATE_TEST_SUITE_P(Damage, SlicedWalk, ::testing::ValuesIn(kWalkCases),
                         [](const ::testing::TestParamInfo<WalkCase>& info) { return info.param.label; });

// The small fixtures of the cases above, walked in one slice, give what the
// single walk gives too.
TEST_F(ListingTest, SmallArchivesAreListedAsASingleWalkListsThem) {
  const std::string path = dir_.file("small.zip");
  ASSERT_TRUE(WriteZip(path, {{"docs/", ""}, {"docs/a.txt", std::string(3000, 'a')}, {"b\\c.txt", "x"}}));
  const Walked single = SingleWalk(path);
  ASSERT_EQ(List(path), 0);
  EXPECT_EQ(Listed(), single.rows);
  EXPECT_EQ(boxes_, 0);
}

// A self-extractor's stub before the archive puts the records elsewhere
// than the directory's offsets say, and long names fill a slice's text
// before its count: the slices then go one after another from where each
// ended, and the rows are still a single walk's.
TEST_F(ListingTest, AStubBeforeTheArchiveAndLongNamesStillGiveASingleWalksRows) {
  std::vector<RawEntry> entries;
  for (int i = 0; i < 6000; ++i)
    entries.push_back(
        {"folder" + std::to_string(i % 7) + "/" + std::string(200, 'n') + std::to_string(i), 2048, 0, ""});
  auto img = BuildRawZip(entries);
  const std::string stub = "MZ a self-extractor's stub \x01\x02\x03";
  const std::string path = dir_.file("stub.zip");
  ASSERT_TRUE(WriteBytes(path, stub + img.bytes));
  const Walked single = SingleWalk(path);
  ASSERT_EQ(single.rows.size(), 6000u);
  ASSERT_EQ(List(path), 0);
  EXPECT_TRUE(Listed() == single.rows);
  EXPECT_EQ(boxes_, 0);
}

// A count far above what the file can hold reserves only what it can.
TEST_F(ListingTest, ALyingCountReservesNoMoreThanTheFileHolds) {
  auto img = ManyEntries(300);
  SetCount(img, 0xFFFE);
  const std::string path = dir_.file("lying.zip");
  ASSERT_TRUE(WriteBytes(path, img.bytes));
  ASSERT_EQ(List(path), 0);
  EXPECT_EQ(Listed().size(), 294u);
  EXPECT_EQ(boxes_, 1) << "the count promised more";
  EXPECT_LE(ce::controls::ListViewRowBytes(g_hwndList), img.bytes.size() / 46 * 21 + (1u << 20));
}

// 7-Zip's volumes are a byte split of one archive: a directory of many
// slices, cut across three volumes, walked by the pool's tasks through one
// joined view, gives the rows of the whole archive, from any volume.
TEST_F(ListingTest, VolumesOfALargeArchiveGiveTheWholeArchivesRows) {
  std::vector<RawEntry> entries;
  for (int i = 0; i < 20000; ++i) entries.push_back({"d" + std::to_string(i % 9) + "/f" + std::to_string(i), 4096, 0, ""});
  const std::string bytes = BuildRawZip(entries).bytes;
  const std::string whole = dir_.file("whole.zip");
  ASSERT_TRUE(WriteBytes(whole, bytes));
  const Walked single = SingleWalk(whole);
  ASSERT_EQ(single.rows.size(), 20000u);
  // Cut at a third (in the entries) and two thirds (in the directory).
  const size_t cuts[] = {0, bytes.size() / 3, bytes.size() * 2 / 3, bytes.size()};
  for (int v = 0; v < 3; ++v)
    ASSERT_TRUE(WriteBytes(dir_.file("vol.zip.00" + std::to_string(v + 1)), bytes.substr(cuts[v], cuts[v + 1] - cuts[v])));
  for (const char* part : {"vol.zip.001", "vol.zip.003"}) {
    SCOPED_TRACE(part);
    ASSERT_EQ(List(dir_.file(part)), 0);
    EXPECT_TRUE(Listed() == single.rows);
    EXPECT_EQ(boxes_, 0);
  }
}

}  // namespace

