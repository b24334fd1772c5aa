// The viewer's document on archives made in the test: how entries are told
// apart as text or binary, how text rows wrap and break, the hex rows, the
// view moved across an entry several times larger than the window kept in
// memory, there and back, and damage found on the way.
#include "archive/view/viewdoc.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/cells.h"
#include "platform/kernel/fault.h"
#include "tests/archive/codec_streams.h"
#include "tests/archive/data_zip.h"
#include "tests/archive/fixtures.h"
#include "tests/archive/zip_fixture.h"

namespace {

using vl::testing::BuildDataZip;
using vl::testing::MakeEntry;
using vl::testing::TempDir;
using vl::testing::WriteBytes;

TEST(ViewEncoding, TextOrBinaryFromTheFirstBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    bool cut;  // more bytes follow the sample
    int encoding;
    unsigned long long text;
  };
  const Case cases[] = {
      {"empty", "", false, VIEW_UTF8, 0},
      {"ASCII with tabs, CR LF and FF", "a\tb\r\nc\fd", false, VIEW_UTF8, 0},
      {"UTF-8", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", false, VIEW_UTF8, 0},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBFok", false, VIEW_UTF8, 3},
      {"UTF-16LE by its mark", std::string("\xFF\xFEh\0i\0", 6), false, VIEW_UTF16LE, 2},
      {"UTF-16BE by its mark", std::string("\xFE\xFF\0h\0i", 6), false, VIEW_UTF16BE, 2},
      {"Windows-1252", "caf\xE9 \x80", false, VIEW_CP1252, 0},
      {"UTF-8 cut where the sample ends", "ab\xE2\x82", true, VIEW_UTF8, 0},
      {"UTF-8 cut where the entry ends", "ab\xE2\x82", false, VIEW_CP1252, 0},
      {"overlong UTF-8", "a\xC0\xAF", false, VIEW_CP1252, 0},
      {"a NUL byte", std::string("ab\0c", 4), false, VIEW_BINARY, 0},
      {"an escape", "ab\x1B[0m", false, VIEW_BINARY, 0},
      {"DEL", "ab\x7F", false, VIEW_BINARY, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned long long text = 99;
    EXPECT_EQ(DetectViewEncoding(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                 static_cast<unsigned int>(c.bytes.size()), c.cut, &text),
              c.encoding);
    EXPECT_EQ(text, c.text);
  }
}

class ViewDocTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (open_) CloseViewDoc(doc_.get());
    if (archive_.hZip != nullptr) CloseZipArchive(&archive_);
  }

  // Opens `name` of an archive holding the entries, for a view of
  // columns by rows.
  void Open(const std::vector<vl::testing::DataEntry>& entries, const std::string& name, int columns,
            int rows, std::string bytes = "", const char* password = nullptr) {
    if (bytes.empty()) bytes = BuildDataZip(entries).bytes;
    std::string path = dir_.file("view.zip");
    ASSERT_TRUE(WriteBytes(path, bytes));
    ASSERT_EQ(OpenZipArchive(&archive_, path.c_str()), 0);
    ASSERT_EQ(unzLocateFile(archive_.hZip, name.c_str(), 1), UNZ_OK);
    ASSERT_EQ(ReadEntryRecord(&archive_, &record_, name_, sizeof name_, extra_, sizeof extra_), ENTRY_OPENED);
    ASSERT_EQ(OpenViewDoc(doc_.get(), &archive_, &record_, password, columns, rows, &measures_), ENTRY_OPENED);
    open_ = true;
  }

  // The screen's rows as UTF-8, trailing empty rows left out.
  std::vector<std::string> Rows() {
    WCHAR rows[VIEW_MAX_ROWS][VIEW_ROW_UNITS];
    int filled = GetViewRows(doc_.get(), rows);
    std::vector<std::string> out;
    for (int i = 0; i < filled; ++i) out.push_back(ce::display::ToUtf8(std::u16string(rows[i])));
    return out;
  }

  TempDir dir_;
  std::unique_ptr<ViewDoc> doc_ = std::make_unique<ViewDoc>();
  ZipArchive archive_{};
  EntryRecord record_{};
  char name_[65536];
  unsigned char extra_[65536];
  bool open_ = false;
  VIEWMEASURES measures_{};  // what Open's documents lay out by: columns alone unless set
};

TEST_F(ViewDocTest, TextRowsWrapBreakAndExpandTabs) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> rows;  // ten columns
  };
  const Case cases[] = {
      {"wrapped after the last blank", "the quick brown fox jumps", {"the quick ", "brown fox ", "jumps"}},
      {"a word longer than the row", "abcdefghijklmnop qr", {"abcdefghij", "klmnop qr"}},
      {"LF, CR LF, CR and FF end lines", "a\nb\r\nc\rd\fe", {"a", "b", "c", "d", "e"}},
      {"empty lines stay", "a\n\n\nb", {"a", "", "", "b"}},
      {"a full row takes the line break after it", "0123456789\nnext", {"0123456789", "next"}},
      {"a full row takes one blank after it", "0123456789 next", {"0123456789", "next"}},
      {"tabs to the next multiple of 8",
       "a\tb\n\tc\n1234567\t8\tx",
       {"a       b", "        c", "1234567 8 ", "x"}},
      {"UTF-8 characters take one column each",
       "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80!",
       {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open({MakeEntry("t.txt", c.text, true)}, "t.txt", 10, 20);
    EXPECT_EQ(doc_->nMode, VIEW_AS_TEXT);
    EXPECT_EQ(Rows(), c.rows);
    CloseViewDoc(doc_.get());
    CloseZipArchive(&archive_);
    open_ = false;
  }
}

TEST_F(ViewDocTest, TextInOtherEncodings) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"UTF-16LE with a surrogate pair",
       std::string("\xFF\xFE"
                   "a\0\n\0"
                   "\x3D\xD8\x00\xDE"
                   "b\0",
                   12),
       {"a",
        "\xF0\x9F\x98\x80"
        "b"}},
      {"UTF-16BE, a lone surrogate and an odd last byte",
       std::string("\xFE\xFF\0a\xDC\0\0b\0", 9),
       {"a\xEF\xBF\xBD"
        "b\xEF\xBF\xBD"}},
      {"Windows-1252", "caf\xE9 \x80 \x9C", {"caf\xC3\xA9 \xE2\x82\xAC \xC5\x93"}},
      {"UTF-8 after a byte-order mark", "\xEF\xBB\xBFhi", {"hi"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open({MakeEntry("t.txt", c.bytes)}, "t.txt", 10, 20);
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(GetViewPercent(doc_.get()), 0) << "the first screen, past a byte-order mark";
    CloseViewDoc(doc_.get());
    CloseZipArchive(&archive_);
    open_ = false;
  }
}

// A measure as the screen's: 'W' and '@' ten pixels, the wide character
// two columns and twelve pixels, everything else five pixels.
const char kSixWide[] = "\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD";

int FakeWidth(unsigned long ch, int* pcColumns) {
  *pcColumns = ch == 0x4E2D ? 2 : 1;
  return ch == 'W' || ch == '@' ? 10 : ch == 0x4E2D ? 12 : 5;
}

TEST_F(ViewDocTest, RowsFitTheScreensMeasureInPixelsAndColumns) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> rows;  // 50 pixels, ten columns
  };
  const Case cases[] = {
      {"wide letters take more of the row", "WWWWWWW", {"WWWWW", "WW"}},
      {"narrow ones fill the columns", "abcdefghijkl", {"abcdefghij", "kl"}},
      {"a wide character takes two columns",
       kSixWide,
       {std::string(kSixWide, 12), std::string(kSixWide + 12, 6)}},
      {"a tab stops where the row is full", "ab\tWWW", {"ab      ", "WWW"}},
  };
  measures_.pfnCharWidth = FakeWidth;
  measures_.cxRow = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open({MakeEntry("t.txt", c.text, true)}, "t.txt", 10, 20);
    EXPECT_EQ(Rows(), c.rows);
    CloseViewDoc(doc_.get());
    CloseZipArchive(&archive_);
    open_ = false;
  }
  // The hex rows by the measure of their own face, else the text's: eight
  // digits, the bytes in groups and their characters, as many bytes as
  // the pixels hold. Four bytes need 8*5 + 8*5 + 6*5 + 4*10 = 150 pixels
  // by the text's measure (its widest character, 'W', is 10), 8*5 + 8*5 +
  // 6*5 + 4*5 = 130 by a fixed one of 5.
  const struct {
    VIEWCHARWIDTH hexWidth;
    int cxRow;
    std::vector<std::string> rows;
  } hexCases[] = {
      {nullptr, 150, {"00000000 00 01 02 03  ....", "00000004 04 05 06 07  ...."}},
      {nullptr, 149, {"00000000 00 01 02  ...", "00000003 03 04 05  ...", "00000006 06 07     .."}},
      {[](unsigned long, int* pcColumns) { *pcColumns = 1; return 5; },
       130,
       {"00000000 00 01 02 03  ....", "00000004 04 05 06 07  ...."}},
      {[](unsigned long, int* pcColumns) { *pcColumns = 1; return 5; },
       1000,
       {"00000000 00 01 02 03  04 05 06  .......", "00000007 07                     ."}},  // 40 columns: 7
  };
  for (const auto& c : hexCases) {
    SCOPED_TRACE(c.cxRow);
    measures_.cxRow = c.cxRow;
    measures_.pfnHexWidth = c.hexWidth;
    Open({MakeEntry("b.bin", std::string("\0\1\2\3\4\5\6\7", 8), true)}, "b.bin", 40, 20);
    EXPECT_EQ(doc_->nMode, VIEW_AS_HEX);
    EXPECT_EQ(Rows(), c.rows);
    CloseViewDoc(doc_.get());
    CloseZipArchive(&archive_);
    open_ = false;
  }
}

TEST_F(ViewDocTest, BinaryIsAHexDumpThatFitsTheScreen) {
  std::string bytes("Hello, World\0\x01\xFF!z", 17);
  Open({MakeEntry("b.bin", bytes)}, "b.bin", 35, 15);
  EXPECT_EQ(doc_->nMode, VIEW_AS_HEX);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"00000000 48 65 6C 6C  6F 2C  Hello,",
                                              "00000006 20 57 6F 72  6C 64   World",
                                              "0000000C 00 01 FF 21  7A     ...!z"}));
  for (const auto& row : Rows()) EXPECT_LE(row.size(), 35u);

  // As text it reads as Windows-1252, control bytes as dots.
  SetViewMode(doc_.get(), VIEW_AS_TEXT);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Hello, World..\xC3\xBF!z"}));
  SetViewMode(doc_.get(), VIEW_AS_HEX);
  EXPECT_EQ(Rows().size(), 3u);
}

// Numbered lines of 25 characters and a line feed, one row each.
std::string NumberedLines(int count) {
  std::string text;
  char line[32];
  for (int i = 0; i < count; ++i) {
    snprintf(line, sizeof line, "line %08d of the text\n", i);
    text += line;
  }
  return text;
}

TEST_F(ViewDocTest, ALargeEntryIsReadThereAndBackInBoundedMemory) {
  const int lines = 600000;  // 14.4 MB, more than three windows
  std::string text = NumberedLines(lines);
  Open({MakeEntry("big.txt", text, true)}, "big.txt", 35, 15);
  ASSERT_GT(text.size(), 3 * VIEW_WINDOW);
  EXPECT_EQ(Rows().front(), "line 00000000 of the text");

  ViewEnd(doc_.get());
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 15u);
  EXPECT_EQ(rows.front(), "line 00599985 of the text");
  EXPECT_EQ(rows.back(), "line 00599999 of the text");
  EXPECT_FALSE(ViewLineDown(doc_.get())) << "the last row is at the bottom";
  EXPECT_TRUE(doc_->win.bEnd);
  EXPECT_FALSE(doc_->win.bDamaged) << "its CRC checked out";

  // Back up past the window's start: the entry is read again from its
  // start, and every row on the way is the one above.
  int restarts = doc_->win.cRestarts;
  int top = lines - 15;
  for (int i = 0; i < 20000; ++i) {
    ViewPageUp(doc_.get());
    top -= 15;
  }
  char expected[32];
  snprintf(expected, sizeof expected, "line %08d of the text", top);
  EXPECT_EQ(Rows().front(), expected);
  EXPECT_GT(doc_->win.cRestarts, restarts);
  EXPECT_GT(doc_->win.cResumes, 0) << "read again from a checkpoint, not from the start";
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(ViewLineUp(doc_.get()));
  snprintf(expected, sizeof expected, "line %08d of the text", top - 7);
  EXPECT_EQ(Rows().front(), expected);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(ViewLineDown(doc_.get()));
  snprintf(expected, sizeof expected, "line %08d of the text", top - 4);
  EXPECT_EQ(Rows().front(), expected);

  // The same places in hex, and back.
  SetViewMode(doc_.get(), VIEW_AS_HEX);
  const unsigned long long row = static_cast<unsigned long long>(doc_->cbHexRow);  // bytes a hex row
  EXPECT_EQ(row, 6u) << "as many as the 35 columns hold";
  unsigned long long byte = static_cast<unsigned long long>(top - 4) * 26;
  EXPECT_EQ(doc_->ibTop, byte - byte % row);
  ViewEnd(doc_.get());
  const unsigned long long hexEnd = (text.size() - 1) / row * row - 14 * row;
  EXPECT_EQ(doc_->ibTop, hexEnd);
  SetViewMode(doc_.get(), VIEW_AS_TEXT);
  snprintf(expected, sizeof expected, "line %08d of the text", static_cast<int>(hexEnd / 26));
  EXPECT_EQ(Rows().front(), expected) << "the line that holds the hex dump's top";
  ViewHome(doc_.get());
  EXPECT_EQ(Rows().front(), "line 00000000 of the text");
  EXPECT_FALSE(ViewLineUp(doc_.get()));
  EXPECT_LT(sizeof(ViewDoc), 32u << 20);
}

TEST_F(ViewDocTest, AnEncryptedEntryReadsOnFromItsCheckpoints) {
  const int lines = 600000;
  std::string text = NumberedLines(lines);
  Open({MakeEntry("big.txt", text, true, "0042")}, "big.txt", 35, 15, "", "0042");
  ViewEnd(doc_.get());
  EXPECT_FALSE(doc_->win.bDamaged);
  EXPECT_GE(doc_->win.cCheckpoints, 2);
  for (int i = 0; i < 12000; ++i) ViewPageUp(doc_.get());
  char expected[32];
  snprintf(expected, sizeof expected, "line %08d of the text", lines - 15 - 12000 * 15);
  EXPECT_EQ(Rows().front(), expected);
  for (int i = 0; i < 12000; ++i) ViewPageUp(doc_.get());
  snprintf(expected, sizeof expected, "line %08d of the text", lines - 15 - 24000 * 15);
  EXPECT_EQ(Rows().front(), expected);
  EXPECT_GT(doc_->win.cResumes, 0) << doc_->win.cRestarts << " restarts; window at " << doc_->win.ibWindow;
  // Read on from the checkpoint to the end, where the CRC checks out.
  ViewEnd(doc_.get());
  EXPECT_FALSE(doc_->win.bDamaged);
  EXPECT_EQ(Rows().back(), "line 00599999 of the text");
}

TEST_F(ViewDocTest, LongLinesWithoutBreaksAreFoundBackByTheirMarks) {
  // One line of 9 MB: rows above the view have no line feed near them.
  std::string text;
  for (int i = 0; text.size() < 9000000; ++i) text += "word" + std::to_string(i % 1000) + " ";
  Open({MakeEntry("one.txt", text, true)}, "one.txt", 35, 15);
  std::vector<std::string> first = Rows();
  for (int i = 0; i < 10000; ++i) ViewPageDown(doc_.get());
  std::vector<std::string> there = Rows();
  unsigned long long top = doc_->ibTop;
  ViewPageDown(doc_.get());
  ViewPageUp(doc_.get());
  EXPECT_EQ(doc_->ibTop, top);
  EXPECT_EQ(Rows(), there);
  ViewHome(doc_.get());
  EXPECT_EQ(Rows(), first);

  // From the end, rows above are laid out from a mark before them, which
  // the way up leaves behind for the next row up.
  ViewEnd(doc_.get());
  unsigned long long end = doc_->ibTop;
  for (int i = 0; i < 300; ++i) ViewPageUp(doc_.get());
  for (const auto& row : Rows()) EXPECT_EQ(row.substr(0, 4), "word") << row;
  for (int i = 0; i < 300; ++i) ViewPageDown(doc_.get());
  EXPECT_EQ(doc_->ibTop, end);
}

// The last screen of entries whose last 64 KiB hold no line break, in
// steps that leave the view where it was until the last one: a log ending
// in a 100 KB line is laid out from that line's start (the entry is not
// read again for it), and a single line from the entry's start. Text after
// the hex dump's end lays the same line out in steps too.
TEST_F(ViewDocTest, TheLastScreenOfALongLastLineIsLaidOutInSteps) {
  std::string words;
  while (words.size() < 100000) words += "word" + std::to_string(words.size() % 997) + " ";
  const std::string log = NumberedLines(400000) + words + "end";  // 10 MB, two windows and more
  std::string line;                                               // 9 MB
  while (line.size() < 9000000) line += words;
  line += "end";
  struct Case {
    const char* what;
    const std::string& text;
    bool readAgain;
  };
  for (const Case& c : {Case{"a log ending in a long line", log, false}, Case{"one line", line, true}}) {
    SCOPED_TRACE(c.what);
    Open({MakeEntry("t.txt", c.text, true)}, "t.txt", 35, 15);
    const std::vector<std::string> first = Rows();
    const int restarts = doc_->win.cRestarts;
    BeginViewEnd(doc_.get());
    int steps = 1;
    EXPECT_LT(GetViewReadPercent(doc_.get()), 100) << "the first screen's read is not the end";
    bool midway = false;  // a step ended with the reading partly done
    while (!ViewMoveOn(doc_.get(), 0)) {
      ++steps;
      ASSERT_EQ(doc_->ibTop, 0u) << "the view moves only at the end";
      const int read = GetViewReadPercent(doc_.get());
      ASSERT_GE(read, 0);
      ASSERT_LE(read, 100);
      midway = midway || (read > 0 && read < 100);
    }
    EXPECT_GT(steps, 2);
    EXPECT_TRUE(midway) << "the reading is seen on its way";
    EXPECT_EQ(GetViewReadPercent(doc_.get()), 100);
    std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), 15u);
    EXPECT_EQ(rows.back().substr(rows.back().size() - 3), "end");
    EXPECT_FALSE(ViewLineDown(doc_.get())) << "the last row is at the bottom";
    EXPECT_EQ(GetViewPercent(doc_.get()), 100);
    EXPECT_EQ(doc_->win.cRestarts > restarts, c.readAgain);
    const unsigned long long end = doc_->ibTop;
    ViewPageUp(doc_.get());
    ViewPageDown(doc_.get());
    EXPECT_EQ(doc_->ibTop, end) << "a row start that the rows above lead to";

    ViewLineUp(doc_.get());
    const unsigned long long above = doc_->ibTop;
    ViewLineDown(doc_.get());
    SetViewMode(doc_.get(), VIEW_AS_HEX);
    BeginViewText(doc_.get());
    while (!ViewMoveOn(doc_.get(), 0)) ASSERT_EQ(doc_->nMode, VIEW_AS_HEX);
    EXPECT_EQ(doc_->nMode, VIEW_AS_TEXT);
    // The row that holds the hex dump's top, which is the last screen's
    // top rounded down to a hex row.
    EXPECT_TRUE(doc_->ibTop == end || doc_->ibTop == above) << doc_->ibTop;
    ViewHome(doc_.get());
    EXPECT_EQ(Rows(), first);
    CloseViewDoc(doc_.get());
    CloseZipArchive(&archive_);
    open_ = false;
  }
}

// bzip2's decoder cannot be copied, so no checkpoint is taken: a move up
// from far into the entry reads it again from its start, in steps that
// each end within their budget, and then shows the rows above.
TEST_F(ViewDocTest, MovingUpFarIntoAnUncopyableStreamRereadsInSteps) {
  const std::string text = NumberedLines(500000);  // 12 MB, three windows
  vl::testing::DataEntry e = vl::testing::MakeEntry("b.txt", vl::testing::Bzip2(text));
  e.method = 12;
  auto image = BuildDataZip({e});
  // The record gives the text's CRC and size, in the local header and the
  // central record alike.
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
  for (size_t at : {image.locals[0] + 14, image.bytes.find("PK\x01\x02") + 16}) {
    for (int i = 0; i < 4; ++i) image.bytes[at + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; ++i) image.bytes[at + 8 + i] = static_cast<char>((text.size() >> (8 * i)) & 0xFF);
  }
  Open({}, "b.txt", 40, 10, image.bytes);
  EXPECT_FALSE(BeginViewReread(doc_.get())) << "nothing above the first screen";
  ViewEnd(doc_.get());
  ASSERT_GT(doc_->ibTop, 2ull * VIEW_WINDOW);
  EXPECT_EQ(doc_->win.cCheckpoints, 0);
  // Up to the window's start, where the next move up needs bytes before it.
  int pages = 0;
  while (!BeginViewReread(doc_.get()) && pages < 100000) {
    ViewPageUp(doc_.get());
    ++pages;
  }
  ASSERT_GT(doc_->ibTop, 2ull * VIEW_WINDOW);
  EXPECT_EQ(doc_->win.cRestarts, 0);
  const std::vector<std::string> below = Rows();
  ASSERT_TRUE(BeginViewReread(doc_.get()));
  int steps = 0;
  while (!ViewRereadOn(doc_.get(), 0)) ++steps;
  EXPECT_GT(steps, 3) << "the read is taken a step at a time";
  EXPECT_FALSE(doc_->win.bDamaged);
  const int restarts = doc_->win.cRestarts;
  ViewPageUp(doc_.get());
  EXPECT_EQ(doc_->win.cRestarts, restarts) << "the move up reads nothing again";
  ViewPageDown(doc_.get());
  EXPECT_EQ(Rows(), below);
}

TEST_F(ViewDocTest, DamageIsFoundAndWhatWasReadStays) {
  std::string text = NumberedLines(20000);
  auto image = BuildDataZip({MakeEntry("d.txt", text)});
  image.bytes[image.data[0] + 400000] ^= 0x20;  // stored: the text reads on, the CRC does not
  Open({}, "d.txt", 35, 15, image.bytes);
  EXPECT_FALSE(doc_->win.bDamaged);
  ViewEnd(doc_.get());
  EXPECT_TRUE(doc_->win.bDamaged);
  EXPECT_EQ(Rows().back(), "line 00019999 of the text");

  // Damage inside a deflated stream ends the data where it stands.
  CloseViewDoc(doc_.get());
  CloseZipArchive(&archive_);
  open_ = false;
  image = BuildDataZip({MakeEntry("d.txt", text, true)});
  for (size_t i = image.data[0] + 2000; i < image.data[0] + 2100; ++i) image.bytes[i] = '\xFF';
  Open({}, "d.txt", 35, 15, image.bytes);
  ViewEnd(doc_.get());
  EXPECT_TRUE(doc_->win.bDamaged);
  EXPECT_LT(doc_->win.ibWindow + doc_->win.cbWindow, text.size());
  EXPECT_EQ(Rows().size(), 15u);
}

// An archive of one entry whose data is `body` under `method`, its
// records giving the CRC and size of `text`.
std::string MethodImage(const char* name, const std::string& text, unsigned method, const std::string& body) {
  vl::testing::DataEntry e = vl::testing::MakeEntry(name, body);
  e.method = method;
  auto image = BuildDataZip({e});
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
  for (size_t at : {image.locals[0] + 14, image.bytes.find("PK\x01\x02") + 16}) {
    for (int i = 0; i < 4; ++i) image.bytes[at + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; ++i) image.bytes[at + 8 + i] = static_cast<char>((text.size() >> (8 * i)) & 0xFF);
  }
  return image.bytes;
}

// End on an xz or bzip2 entry of blocks, far from its end, reads only its
// last blocks (found by xz's index, or by bzip2's marks and placed by the
// entry's size) and shows what reading it all shows; xz of several streams
// by their indexes, from the last stream's blocks or, when it is short,
// from the start of a stream before; with too few lines there to lay the
// last screen out from, it reads it all; damage in the last blocks is
// found.
TEST_F(ViewDocTest, EndOnAnEntryOfBlocksReadsOnlyItsLastBlocks) {
  const std::string lines = NumberedLines(700000);  // 18 MB: End goes by the last blocks past 16 MiB
  std::string oneLine(18u << 20, 'x');
  for (size_t i = 0; i < oneLine.size(); i += 7) oneLine[i] = static_cast<char>('a' + i % 26);
  std::string binary(18u << 20, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 7) % 251 < 20 ? 0 : i % 97);
  struct Case {
    const char* what;
    unsigned method;
    const std::string* text;
    std::string body;
    bool byTail;
  };
  const std::string xzLines = vl::testing::XzBlocks(lines, 1 << 20);
  const std::string bzLines = vl::testing::Bzip2(lines);
  const Case cases[] = {
      {"xz, lines", METHOD_XZ, &lines, xzLines, true},
      {"xz, binary", METHOD_XZ, &binary, vl::testing::XzBlocks(binary, 1 << 20), true},
      {"xz, one line", METHOD_XZ, &oneLine, vl::testing::XzBlocks(oneLine, 1 << 20), false},
      {"xz, two streams", METHOD_XZ, &lines,
       vl::testing::XzBlocks(lines.substr(0, 1 << 20), 1 << 20) + vl::testing::XzBlocks(lines.substr(1 << 20), 1 << 20),
       true},
      {"xz, two streams, the last short", METHOD_XZ, &lines,
       vl::testing::XzBlocks(lines.substr(0, lines.size() - 300000), 1 << 20) + std::string(8, '\0') +
           vl::testing::XzBlocks(lines.substr(lines.size() - 300000), 1 << 20),
       true},
      {"bzip2, lines", METHOD_BZIP2, &lines, bzLines, true},
      {"bzip2, two streams, the last short", METHOD_BZIP2, &lines,
       vl::testing::Bzip2(lines.substr(0, lines.size() - 300000)) +
           vl::testing::Bzip2(lines.substr(lines.size() - 300000)),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // What reading it all shows: the same data stored.
    Open({MakeEntry("e.txt", *c.text)}, "e.txt", 35, 15);
    const std::vector<std::string> first = Rows();
    ViewEnd(doc_.get());
    ASSERT_TRUE(doc_->win.bEnd && !doc_->win.bDamaged);
    const std::vector<std::string> last = Rows();
    const unsigned long long top = doc_->ibTop;
    CloseViewDoc(doc_.get());
    CloseZipArchive(&archive_);
    open_ = false;

    Open({}, "e.txt", 35, 15, MethodImage("e.txt", *c.text, c.method, c.body));
    ViewEnd(doc_.get());
    EXPECT_TRUE(doc_->win.bEnd);
    EXPECT_FALSE(doc_->win.bDamaged);
    EXPECT_EQ(doc_->fMoveByTail, c.byTail);
    EXPECT_EQ(doc_->ibTop, top);
    EXPECT_EQ(Rows(), last);
    if (c.byTail) {
      EXPECT_GT(doc_->win.ibWindow + VIEW_WINDOW, c.text->size()) << "only the last blocks read";
    }
    // Up a screen within what was read, and back to the first screen.
    ViewPageUp(doc_.get());
    ViewPageDown(doc_.get());
    EXPECT_EQ(Rows(), last);
    ViewHome(doc_.get());
    EXPECT_EQ(Rows(), first);
    CloseViewDoc(doc_.get());
    CloseZipArchive(&archive_);
    open_ = false;
  }
  // A byte changed in the last block: its check fails.
  for (unsigned method : {unsigned(METHOD_XZ), unsigned(METHOD_BZIP2)}) {
    SCOPED_TRACE(method);
    std::string damaged = method == METHOD_XZ ? xzLines : bzLines;
    damaged[damaged.size() - 2000] ^= 0x20;
    Open({}, "e.txt", 35, 15, MethodImage("e.txt", lines, method, damaged));
    ViewEnd(doc_.get());
    EXPECT_TRUE(doc_->fMoveByTail);
    EXPECT_TRUE(doc_->win.bDamaged);
    CloseViewDoc(doc_.get());
    CloseZipArchive(&archive_);
    open_ = false;
  }
}

// End on xz data of three streams made by xz (fixture xz-streams-large.zip)
// goes by their indexes to the last blocks, and shows the last lines.
TEST_F(ViewDocTest, EndOnXzOfSeveralStreamsMadeByXzReadsOnlyItsLastBlocks) {
  std::string text;
  for (int i = 1; text.size() < 17500000; ++i) text += "line " + std::to_string(i) + " of the numbered text\n";
  text.resize(17500000);
  // What reading it all shows: the same text stored.
  Open({MakeEntry("lines.txt", text)}, "lines.txt", 35, 15);
  ViewEnd(doc_.get());
  const std::vector<std::string> last = Rows();
  CloseViewDoc(doc_.get());
  CloseZipArchive(&archive_);
  open_ = false;

  Open({}, "lines.txt", 35, 15, vl::testing::ReadFixture("xz-streams-large.zip"));
  ASSERT_EQ(record_.ulCrc, crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())))
      << "the text made here is the fixture's";
  ViewEnd(doc_.get());
  EXPECT_TRUE(doc_->fMoveByTail);
  EXPECT_TRUE(doc_->win.bEnd);
  EXPECT_FALSE(doc_->win.bDamaged);
  EXPECT_GT(doc_->win.ibWindow + VIEW_WINDOW, text.size()) << "only the last blocks read";
  const std::vector<std::string> rows = Rows();
  EXPECT_EQ(rows, last);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(), text.substr(text.rfind('\n') + 1));
  EXPECT_EQ(rows.size(), 15u);
}

}  // namespace

// The window, the checkpoints and the row marks are sized to the entry: a
// small one is held whole in a small window, read once whichever way the
// view moves, and a large one gets the largest window and all the
// checkpoints; the marks' room holds one for each step of the entry.
TEST_F(ViewDocTest, TheDocumentsMemoryIsSizedToItsEntry) {
  struct Case {
    int lines;  // of 26 bytes
    unsigned int room;
    int slots;
    int marks;
  };
  for (const Case& c : {Case{1, VIEW_MIN_WINDOW, 2, VIEW_MIN_MARKS}, Case{40000, 4 * VIEW_MIN_WINDOW, 2, 256},
                        Case{200000, VIEW_WINDOW, 4, 2048}}) {
    SCOPED_TRACE(c.lines);
    std::string text = NumberedLines(c.lines);
    Open({MakeEntry("t.txt", text, true)}, "t.txt", 35, 15);
    EXPECT_EQ(doc_->win.cbWindowRoom, c.room);
    EXPECT_EQ(doc_->win.cCheckpointSlots, c.slots);
    EXPECT_EQ(doc_->cMarkSlots, c.marks);
    ViewEnd(doc_.get());
    char expected[32];
    snprintf(expected, sizeof expected, "line %08d of the text", c.lines - 1);
    EXPECT_EQ(Rows().back(), expected);
    ViewHome(doc_.get());
    EXPECT_EQ(Rows().front(), "line 00000000 of the text");
    if (text.size() < c.room) {
      EXPECT_EQ(doc_->win.cRestarts, 0) << "held whole, read once";
    }
    EXPECT_FALSE(doc_->win.bDamaged);
    EXPECT_EQ(doc_->cbMarkStep, VIEW_MARK_STEP) << "the marks' room was not outgrown";
    CloseViewDoc(doc_.get());
    open_ = false;
    EXPECT_EQ(doc_->win.abWindow, nullptr) << "given back as it closes";
    EXPECT_EQ(doc_->rgMarks, nullptr);
    if (archive_.hZip != nullptr) CloseZipArchive(&archive_);
  }
}

// Without the kernel's pages the document does not open, and says why;
// it opens once they can be had.
TEST_F(ViewDocTest, ADocumentWhoseMemoryCannotBeHadDoesNotOpen) {
  std::string path = dir_.file("view.zip");
  ASSERT_TRUE(WriteBytes(path, BuildDataZip({MakeEntry("t.txt", NumberedLines(10), true)}).bytes));
  ASSERT_EQ(OpenZipArchive(&archive_, path.c_str()), 0);
  ASSERT_EQ(unzLocateFile(archive_.hZip, "t.txt", 1), UNZ_OK);
  ASSERT_EQ(ReadEntryRecord(&archive_, &record_, name_, sizeof name_, extra_, sizeof extra_), ENTRY_OPENED);
  ce::kernel::SetFailures("VirtualAlloc");
  EXPECT_EQ(OpenViewDoc(doc_.get(), &archive_, &record_, nullptr, 35, 15), ENTRY_NO_MEMORY);
  ce::kernel::SetFailures("");
  ASSERT_EQ(OpenViewDoc(doc_.get(), &archive_, &record_, nullptr, 35, 15), ENTRY_OPENED);
  open_ = true;
  EXPECT_EQ(Rows().front(), "line 00000000 of the text");
}

// Each document lays out by the measures it was given as it opened: a
// second one opened by other measures (or the caller's measures changed
// since) leaves the first's rows as they were.
TEST_F(ViewDocTest, TwoDocumentsKeepTheirOwnMeasures) {
  measures_.pfnCharWidth = FakeWidth;
  measures_.cxRow = 50;
  Open({MakeEntry("t.txt", "abcdefghijkl", true)}, "t.txt", 10, 20);
  const std::vector<std::string> narrow = Rows();
  ASSERT_EQ(narrow, (std::vector<std::string>{"abcdefghij", "kl"}));
  measures_.cxRow = 20;
  auto other = std::make_unique<ViewDoc>();
  ASSERT_EQ(OpenViewDoc(other.get(), &archive_, &record_, nullptr, 10, 20, &measures_), ENTRY_OPENED);
  WCHAR rows[VIEW_MAX_ROWS][VIEW_ROW_UNITS];
  ASSERT_GT(GetViewRows(other.get(), rows), 2) << "the second lays out by its narrower row";
  EXPECT_EQ(Rows(), narrow) << "the first keeps its own";
  CloseViewDoc(other.get());
}
