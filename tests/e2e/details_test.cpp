// Properties, Archive Info and Test Archive as a user meets them: the real
// executable driven through the headless protocol, the commands chosen in
// the soft keys' popups by their text, the boxes read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "program.h"
#include "wait.h"
#include "tests/archive/zip_fixture.h"

namespace {

namespace fs = std::filesystem;
using e2e::BoxText;
using e2e::HasBox;
using e2e::Program;
using e2e::WaitFor;
using nlohmann::json;
using namespace std::chrono_literals;
using vl::testing::ReadBytes;
using vl::testing::WriteBytes;

class DetailsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = e2e::FreshTestFolder("details");
    archive_ = dir_ / "a.zip";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<Program> Start() {
    return std::make_unique<Program>(VANDRELISK_EXE, std::vector<std::string>{archive_.string()},
                                     dir_ / "home");
  }
  // Opens the soft key's popup and chooses the item of that text.
  static void Choose(Program& p, const std::string& softKey, const std::string& text) {
    ASSERT_TRUE(p.Choose(softKey, text)) << text << " in " << p.State()["menu"].dump();
  }
  // The box a command ends with.
  std::string BoxOf(Program& p, const std::string& softKey, const std::string& text) {
    Choose(p, softKey, text);
    return BoxText(WaitFor(p, HasBox));
  }

  fs::path dir_;
  fs::path archive_;
};

TEST_F(DetailsE2eTest, PropertiesOfTheSelectedRowAndArchiveInfoOfTheArchive) {
  ASSERT_TRUE(vl::testing::WriteItems(
      archive_.string(), {{"docs/notes.txt", std::string(2500, 'n'), 0100640, 0, 1700000000, true},
                          {"docs/", "", 040755, 0, -1, false}}));
  // A self-extractor's program before it, and a comment.
  std::string zip = ReadBytes(archive_.string());
  zip.resize(zip.size() - 2);
  zip += std::string("\x07\x00", 2) + "kept it";
  ASSERT_TRUE(WriteBytes(archive_.string(), std::string(1000, 'M') + zip));
  auto p = Start();

  // No row selected yet: nothing to describe.
  EXPECT_EQ(BoxOf(*p, "SOFT2", "Properties"), "Select an entry first.");
  ASSERT_TRUE(p->Key("ACTION"));
  ASSERT_TRUE(p->Key("DOWN"));
  const std::string props = BoxOf(*p, "SOFT2", "Properties");
  EXPECT_EQ(props.substr(0, props.find('\n')), "Name: docs/notes.txt");
  EXPECT_NE(props.find("\nSize: 2,500 bytes\n"), std::string::npos) << props;
  EXPECT_NE(props.find("\nMethod: Deflate (8), normal\n"), std::string::npos) << props;
  EXPECT_NE(props.find("\nEncryption: none\n"), std::string::npos) << props;
  EXPECT_NE(props.find("\nMode: -rw-r----- (0640)\n"), std::string::npos) << props;
  EXPECT_NE(props.find("(extended timestamp)"), std::string::npos) << props;
  ASSERT_TRUE(p->Key("ACTION"));

  const std::string info = BoxOf(*p, "SOFT1", "Archive Info");
  EXPECT_EQ(info.substr(0, info.find('\n')), "Path: " + archive_.string());
  EXPECT_NE(info.find("\nEntries: 2 (1 file, 1 folder)\n"), std::string::npos) << info;
  EXPECT_NE(info.find("\nBytes before the archive: 1,000 bytes (a self-extractor's program)\n"),
            std::string::npos)
      << info;
  EXPECT_NE(info.find("\nComment:\nkept it"), std::string::npos) << info;
  ASSERT_TRUE(p->Key("ACTION"));
  // The list keeps its keys: File, Exit still ends it.
  ASSERT_TRUE(p->Key("SOFT1"));
  ASSERT_TRUE(p->Key("2"));
  EXPECT_EQ(p->Wait(), 0);
}

TEST_F(DetailsE2eTest, TestArchiveNamesEachDamagedEntryWithItsCause) {
  ASSERT_TRUE(vl::testing::WriteZip(archive_.string(), {{"good.txt", "fine", false},
                                                        {"bad.txt", "STORED-DATA", false},
                                                        {"also.txt", "fine too", true}}));
  auto p = Start();
  EXPECT_EQ(BoxOf(*p, "SOFT2", "Test Archive"), "3 entries tested: 3 good.");
  ASSERT_TRUE(p->Key("ACTION"));

  std::string zip = ReadBytes(archive_.string());
  zip[zip.find("STORED-DATA") + 2] = 'X';
  ASSERT_TRUE(WriteBytes(archive_.string(), zip));
  const std::string box = BoxOf(*p, "SOFT2", "Test Archive");
  EXPECT_EQ(box.substr(0, box.find('\n')), "3 entries tested: 2 good.");
  EXPECT_NE(box.find("\n1 damaged.\n"), std::string::npos) << box;
  EXPECT_NE(box.find("\nbad.txt: CRC-32 "), std::string::npos) << box;
  EXPECT_NE(box.find(" where the directory says "), std::string::npos) << box;
}

// Made by Info-ZIP's zip: the packaged minizip writes no real cipher.
TEST_F(DetailsE2eTest, TestArchiveAsksThePasswordAsExtractionDoesAndSaysAWrongOne) {
  ASSERT_TRUE(WriteBytes((dir_ / "s.txt").string(), "secret"));
  ASSERT_TRUE(WriteBytes((dir_ / "t.txt").string(), "text"));
  // zip's cipher headers are random, and a wrong password passes their
  // check byte once in 256 (the CRC then finds damage instead): the archive
  // is made again until unzip too finds "99" wrong for both entries.
  std::string command = "cd '" + dir_.string() + "' && for i in 1 2 3 4 5 6 7 8; do rm -f '" +
                        archive_.string() + "' && zip -q -P 1234 '" + archive_.string() +
                        "' s.txt t.txt || exit 1; unzip -t -P 99 '" + archive_.string() +
                        "' | grep -c 'skipping:.*incorrect password' | grep -qx 2 && exit 0; done; exit 1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  fs::remove(dir_ / "s.txt");
  fs::remove(dir_ / "t.txt");
  auto p = Start();

  // A wrong password is said; Cancel gives up on the entry, and the next
  // one asks again.
  Choose(*p, "SOFT2", "Test Archive");
  json s = WaitFor(*p, [](const json& st) { return st["dialog"].is_object(); });
  EXPECT_EQ(s["dialog"]["id"], 122) << "the password dialog";
  ASSERT_TRUE(p->Command("type 99"));
  ASSERT_TRUE(p->Key("SOFT1"));
  s = WaitFor(*p, HasBox);
  EXPECT_EQ(BoxText(s), "The password is wrong.");
  ASSERT_TRUE(p->Key("SOFT2"));  // Cancel
  s = WaitFor(*p, [](const json& st) { return st["dialog"].is_object(); });
  ASSERT_TRUE(p->Key("SOFT2"));  // Back: no password for the second either
  std::string box = BoxText(WaitFor(*p, HasBox));
  EXPECT_EQ(box.substr(0, box.find('\n')), "2 entries tested: 0 good.");
  EXPECT_NE(box.find("\ns.txt: no or wrong password"), std::string::npos) << box;
  EXPECT_NE(box.find("\nt.txt: no or wrong password"), std::string::npos) << box;
  ASSERT_TRUE(p->Key("ACTION"));

  // The right one is asked once and kept for the second entry.
  Choose(*p, "SOFT2", "Test Archive");
  s = WaitFor(*p, [](const json& st) { return st["dialog"].is_object(); });
  ASSERT_TRUE(p->Command("type 1234"));
  ASSERT_TRUE(p->Key("SOFT1"));
  EXPECT_EQ(BoxText(WaitFor(*p, HasBox)), "2 entries tested: 2 good.");
}

// `count` stored entries of `size` zero bytes, all of them the one local
// header and its data, a hole in the file: a long test in a small file.
void WriteHoleArchive(const std::string& path, int count, std::uint32_t size) {
  using vl::testing::Put16;
  using vl::testing::Put32;
  std::string s;
  Put32(s, 0x04034b50);
  Put16(s, 20);
  Put16(s, 0);
  Put16(s, 0);  // stored
  Put32(s, 0x00210000);
  Put32(s, 0);  // the CRC, never reached
  Put32(s, size);
  Put32(s, size);
  Put16(s, 5);
  Put16(s, 0);
  s += "z.bin";
  const size_t directory = s.size() + size;
  std::string d;
  for (int i = 0; i < count; ++i) {
    Put32(d, 0x02014b50);
    Put16(d, 20);
    Put16(d, 20);
    Put16(d, 0);
    Put16(d, 0);
    Put32(d, 0x00210000);
    Put32(d, 0);
    Put32(d, size);
    Put32(d, size);
    Put16(d, 5);
    Put16(d, 0);
    Put16(d, 0);
    Put16(d, 0);
    Put16(d, 0);
    Put32(d, 0);
    Put32(d, 0);
    d += "z.bin";
  }
  std::string end = d;
  vl::testing::PutEndRecord(end, count, 0);
  // The end record's directory offset is the directory's place after the hole.
  for (int i = 0; i < 4; ++i) end[end.size() - 6 + i] = static_cast<char>((directory >> (8 * i)) & 0xFF);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(s.data(), 1, s.size(), f);
  ASSERT_EQ(fseeko(f, static_cast<off_t>(directory), SEEK_SET), 0);
  std::fwrite(end.data(), 1, end.size(), f);
  std::fclose(f);
}

TEST_F(DetailsE2eTest, CancelInTheProgressWindowStopsTheTest) {
  ASSERT_NO_FATAL_FAILURE(WriteHoleArchive(archive_.string(), 64, 0xF0000000u));
  auto p = Start();
  Choose(*p, "SOFT2", "Test Archive");
  json s = WaitFor(*p, [](const json& st) { return st["foreground"] == "Testing"; });
  ASSERT_EQ(s["foreground"], "Testing") << s.dump();
  EXPECT_EQ(s["softkeys"]["right"], "Cancel");
  ASSERT_TRUE(p->Key("SOFT2"));
  const std::string box = BoxText(WaitFor(*p, HasBox));
  EXPECT_NE(box.find(" tested before it was stopped: "), std::string::npos) << box;
  EXPECT_EQ(box.find("64 entries"), std::string::npos) << box;
}

}  // namespace
