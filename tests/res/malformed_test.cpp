// Malformed resources into every loader: truncated data, lengths pointing
// outside, missing terminators, unknown forms. Each must fail cleanly; the
// inputs are exact-size heap copies so that the sanitizer sees any read past
// them.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/winuser.h"
#include "platform/res/dialog.h"
#include "platform/res/icon.h"
#include "platform/res/menu.h"
#include "platform/res/menubar.h"
#include "platform/res/module.h"
#include "platform/res/resources.h"
#include "platform/res/strings.h"
#include "res/resource.h"
#include "res_bytes.h"

namespace {

using ce::res::Module;
using restest::Bytes;
using restest::Copy;
using restest::Entry;
using restest::ProgramResource;
using restest::ResFile;

// Every proper prefix of a resource is rejected by its parser.
template <class Parse>
void ExpectEveryPrefixRejected(std::span<const std::byte> whole, Parse parse) {
  // The complete resource is tried first, because a parser that refused everything would also pass
  // the loop below.
  ASSERT_TRUE(parse(std::span<const std::byte>(Copy(whole, whole.size())))) << "the whole resource parses";
  // The loop starts at 0, so empty input is covered, and stops one byte short of the whole.
  for (size_t size = 0; size < whole.size(); ++size) {
    std::vector<std::byte> prefix = Copy(whole, size);
    EXPECT_FALSE(parse(std::span<const std::byte>(prefix))) << "prefix of " << size << " bytes";
  }
}

TEST(Truncated, EveryLoaderRejectsEveryPrefixOfItsResource) {
  // The first argument is the standard resource type number: 3 is an icon image, 4 a menu, 5 a
  // dialog, 10 raw data and 14 an icon group.
  ExpectEveryPrefixRejected(ProgramResource(4, IDR_MAINMENU), ce::res::ParseMenu);
  ExpectEveryPrefixRejected(ProgramResource(4, IDR_OPENMENU), ce::res::ParseMenu);
  ExpectEveryPrefixRejected(ProgramResource(10, IDR_MAINMENU), ce::res::ParseMenuBar);
  ExpectEveryPrefixRejected(ProgramResource(5, IDD_OPEN), ce::res::ParseDialog);
  ExpectEveryPrefixRejected(ProgramResource(14, IDI_APP), ce::res::ParseIconGroup);
  ExpectEveryPrefixRejected(ProgramResource(3, 1), ce::res::ParseIconImage);
  ExpectEveryPrefixRejected(ProgramResource(3, 2), ce::res::ParseIconImage);
}

TEST(Truncated, StringBlockYieldsOnlySlotsThatLieWhollyInside) {
  std::span<const std::byte> whole = ProgramResource(6, 2501);
  // Unlike the other formats, a cut string block stays partly usable: slots before the cut can
  // still be read. The full size is included, where all slots must agree.
  for (size_t size = 0; size <= whole.size(); ++size) {
    std::vector<std::byte> prefix = Copy(whole, size);
    for (unsigned slot = 0; slot < 16; ++slot) {
      std::optional<std::u16string> full = ce::res::StringFromBlock(whole, slot);
      std::optional<std::u16string> cut = ce::res::StringFromBlock(prefix, slot);
      // A slot that the cut removed may come back empty, but text that does come back must equal
      // the text from the whole block, never a shortened form of it.
      if (cut) {
        EXPECT_EQ(cut, full) << size << " bytes, slot " << slot;
      }
    }
    // "OK" in slot 14 ends two bytes before the block, before slot 15's length.
    EXPECT_EQ(ce::res::StringFromBlock(prefix, 14).has_value(), size + 2 >= whole.size()) << size;
  }
  // A block has slots 0 to 15, so 16 is the first index out of range, even with all the data
  // present.
  EXPECT_EQ(ce::res::StringFromBlock(whole, 16), std::nullopt);
}

TEST(ResFileParse, PrefixesParseOnlyAtEntryBoundaries) {
  std::span<const std::byte> whole = EmbeddedResources();
  std::optional<Module> full = Module::Parse(whole);
  ASSERT_TRUE(full);
  // A file may end after the marker, or after any entry's data with all,
  // some or none of its padding; nowhere else.
  std::set<size_t> boundaries = {32};
  for (const ce::res::Resource& r : full->resources()) {
    // The subtraction works because a parsed resource's span points into the input and is not a
    // copy. For the same reason the input has to outlive the module.
    size_t end = static_cast<size_t>(r.data.data() - whole.data()) + r.data.size();
    // Entries are padded to 4 bytes, and (end + 3) / 4 * 4 rounds up to that. Data ending at 46
    // allows cuts at 46, 47 and 48; data ending at 48 allows just 48.
    for (size_t cut = end; cut <= (end + 3) / 4 * 4; ++cut) boundaries.insert(cut);
  }
  for (size_t size = 0; size <= whole.size(); ++size) {
    std::vector<std::byte> prefix = Copy(whole, size);
    std::optional<Module> module = Module::Parse(prefix);
    // The test works both ways: a boundary size must parse, and a size that is not a boundary must
    // fail.
    EXPECT_EQ(module.has_value(), boundaries.count(size) != 0) << size << " bytes";
  }
}

// A small valid file whose second entry has a string type and name.
std::vector<std::byte> SampleFile() {
  Bytes menu;
  // One item with the end flag 0x80 and identifier 7. Four words and "Go" with its terminator make
  // the 14 bytes that the offsets in the mutation test rely on.
  menu.Word(0).Word(0).Word(0x80).Word(7).Text(u"Go");
  return ResFile({{u"", 4, u"", 1, menu.vector()}, {u"BLOB", 0, u"Data", 0, {std::byte{1}, std::byte{2}}}});
}

TEST(ResFileParse, ReadsStringNamesWithoutRegardToCase) {
  std::vector<std::byte> file = SampleFile();
  std::optional<Module> module = Module::Parse(file);
  ASSERT_TRUE(module);
  ASSERT_EQ(module->resources().size(), 2u);
  std::optional<std::span<const std::byte>> blob = module->Find(u"blob", u"DATA");
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->size(), 2u);
  // A named type with a numbered name does not match an entry whose type and name are both
  // strings.
  EXPECT_FALSE(module->Find(u"BLOB", 1));
  // The number 1 and the text "1" are different names.
  EXPECT_FALSE(module->Find(4, u"1"));
}

TEST(ResFileParse, RejectsBadSizesNamesAndMarkers) {
  const std::vector<std::byte> good = SampleFile();
  // One overwrite in a valid file. A size such as 0xFFFFFFF0 tests for wraparound: the first
  // entry's data starts at 64, and 64 + 0xFFFFFFF0 in 32 bits is 48, which would look as if it lay
  // inside the file.
  struct Mutation {
    const char* what;
    size_t offset;
    std::uint32_t value;
    int width;  // bytes written at offset
  };
  // Offsets in the sample: marker 0-31; first entry header at 32 (data size,
  // header size, type, name ...); second entry after the first's 14 bytes.
  const Mutation mutations[] = {
      {"marker with data", 0, 4, 4},
      {"marker header size", 4, 36, 4},
      {"marker of another type", 10, 3, 2},
      {"data size past the end", 32, 0xFFFFFFF0, 4},
      {"data size one past the end", 32, static_cast<std::uint32_t>(good.size()), 4},
      {"header size below its fields", 36, 16, 4},
      {"header size past the end", 36, 0x7FFFFFFF, 4},
      {"header size smaller than 8", 36, 4, 4},
  };
  for (const Mutation& m : mutations) {
    std::vector<std::byte> bad = good;
    // The bytes are written low byte first, as the format stores them: 36 over four bytes becomes
    // 0x24, 0, 0, 0.
    for (int i = 0; i < m.width; ++i) bad[m.offset + i] = static_cast<std::byte>(m.value >> (8 * i));
    EXPECT_FALSE(Module::Parse(bad)) << m.what;
    // Loading must refuse what parsing refuses, so that no handle exists for an unreadable file.
    EXPECT_FALSE(ce::res::LoadModule(bad)) << m.what;
  }

  // A string name that runs to the end of its header without a terminator.
  Bytes unterminated;
  // The valid marker is kept so that the entry after it is what gets rejected.
  unterminated.Append(std::span(good).first(32));
  // The header claims 24 bytes. Sizes and type take 12, leaving room for six of the eight letters,
  // so a reader that looks for the terminator beyond the header has left its bounds.
  unterminated.Dword(0).Dword(24).Word(0xFFFF).Word(10).Text(u"ABCDEFGH", false);
  EXPECT_FALSE(Module::Parse(Copy(unterminated, unterminated.size())));

  EXPECT_FALSE(Module::Parse({})) << "empty";
  EXPECT_FALSE(Module::Parse(Copy(good, 31))) << "short marker";
  // 36 bytes hold the marker and the entry's data size, but not its header size.
  EXPECT_FALSE(Module::Parse(Copy(good, 36))) << "entry cut in its sizes";
}

TEST(Menu, RejectsMissingTerminatorsEndsAndOtherForms) {
  // A plain item is flags, identifier and text; a popup is flags and text, followed by its own
  // items. 0x10 marks a popup and 0x80 the last item of a level, so 0x90 is a popup that is also
  // last.
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Case cases[] = {
      {"extended header", Bytes().Word(1).Word(4).Dword(0).Dword(0).Dword(0).Word(0x80).Word(0)},
      {"text without terminator", Bytes().Word(0).Word(0).Word(0x80).Word(5).Text(u"Exit", false)},
      {"level without end flag", Bytes().Word(0).Word(0).Word(0).Word(5).Text(u"Open")},
      {"popup without end flag",
       Bytes().Word(0).Word(0).Word(0x90).Text(u"File").Word(0).Word(5).Text(u"Open")},
      {"popup with nothing after it", Bytes().Word(0).Word(0).Word(0x90).Text(u"File")},
      {"header only", Bytes().Word(0).Word(0)},
  };
  for (Case& c : cases) {
    std::vector<std::byte> bytes = Copy(c.bytes, c.bytes.size());
    EXPECT_EQ(ce::res::ParseMenu(bytes), std::nullopt) << c.what;
  }
}

// Popups nested `depth` deep around one item, with or without its end flag.
Bytes Nested(size_t depth, WORD innermostFlags = 0x80) {
  Bytes b;
  b.Word(0).Word(0);
  // Each popup is flagged as the last on its level, so the levels close by themselves once the
  // innermost item carries its end flag. That leaves innermostFlags as the one thing that decides
  // whether the menu is complete.
  for (size_t i = 0; i < depth; ++i) b.Word(0x90).Text(u"");
  b.Word(innermostFlags).Word(9).Text(u"x");
  return b;
}

TEST(Menu, NestsUpToItsDepthLimitAndNoFurther) {
  // The limit itself is still allowed; one level more, tested below, is not.
  Bytes deepest = Nested(ce::res::kMaxMenuDepth);
  std::optional<std::vector<ce::res::MenuItem>> menu = ce::res::ParseMenu(Copy(deepest, deepest.size()));
  ASSERT_TRUE(menu);
  // The pointer walks down through vectors owned by menu, so menu must stay unchanged during the
  // walk. The size is asserted before element 0 is used.
  const std::vector<ce::res::MenuItem>* level = &*menu;
  for (size_t i = 0; i < ce::res::kMaxMenuDepth; ++i) {
    ASSERT_EQ(level->size(), 1u);
    ASSERT_TRUE((*level)[0].popup());
    level = &(*level)[0].items;
  }
  ASSERT_EQ(level->size(), 1u);
  EXPECT_EQ((*level)[0].id, 9);

  Bytes deeper = Nested(ce::res::kMaxMenuDepth + 1);
  EXPECT_EQ(ce::res::ParseMenu(Copy(deeper, deeper.size())), std::nullopt);
  // The depth has to be checked while descending. A parser that recursed 200000 levels before
  // checking could exhaust the stack.
  Bytes huge = Nested(200000);
  EXPECT_EQ(ce::res::ParseMenu(Copy(huge, huge.size())), std::nullopt);
  // Three levels are well within the limit, so the missing end flag must be the reason for the
  // refusal.
  Bytes unclosed = Nested(3, 0);
  EXPECT_EQ(ce::res::ParseMenu(Copy(unclosed, unclosed.size())), std::nullopt);
}

TEST(MenuBar, RequiresItsExactSize) {
  std::span<const std::byte> bar = ProgramResource(10, IDR_MAINMENU);
  Bytes longer;
  // Extra data after the last button is an error, not something to skip.
  longer.Append(bar).Word(0);
  EXPECT_FALSE(ce::res::ParseMenuBar(Copy(longer, longer.size()))) << "a word too many";
  Bytes moreButtons;
  // The first 4 bytes, menu number and count, are replaced. The count now says 3 while the data
  // still holds the bar's two buttons.
  moreButtons.Word(105).Word(3).Append(bar.subspan(4));
  EXPECT_FALSE(ce::res::ParseMenuBar(Copy(moreButtons, moreButtons.size()))) << "count past the data";
  Bytes none;
  // A count of zero with nothing after it has exactly the right size, so it is a valid bar without
  // buttons and not a failure.
  none.Word(105).Word(0);
  std::optional<ce::res::MenuBarTemplate> empty = ce::res::ParseMenuBar(Copy(none, none.size()));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->buttons.empty());
}

// A standard template with one control; the control's class and title and
// its creation data are given by the caller.
Bytes DialogWith(DWORD style, const std::function<void(Bytes&)>& control, WORD count = 1) {
  Bytes d;
  // The fixed part is 18 bytes: style, extended style, number of controls, position and size. The
  // count is written as given and not checked against what the callback adds, which lets a caller
  // claim too many controls.
  d.Dword(style).Dword(0).Word(count).Word(1).Word(2).Word(30).Word(40);
  // The two zero words mean no menu and the default window class.
  d.Word(0).Word(0).Text(u"Title");
  // Point size and face name exist in the data just when DS_SETFONT, 0x40, is set. A parser that
  // ignored the flag would read the wrong fields from here on.
  if (style & DS_SETFONT) d.Word(9).Text(u"Face");
  // Controls start on a 4-byte boundary, and the strings before them can end off it.
  d.AlignTo(4);
  d.Dword(0x50000000).Dword(0).Word(3).Word(4).Word(20).Word(10).Word(77);
  control(d);
  return d;
}

TEST(Dialog, ReadsOrdinalsCreationDataAndTemplatesWithoutFont) {
  Bytes bytes = DialogWith(0x80000000, [](Bytes& d) {
    // 0xFFFF announces an ordinal in place of text: 0x80 is the predefined button class, and title
    // 12 is reported as "#12". The word 3 is the length of the creation data that follows.
    d.Word(0xFFFF).Word(0x80).Word(0xFFFF).Word(12).Word(3).Byte(1).Byte(2).Byte(3);
  });
  std::optional<ce::res::DialogTemplate> dialog = ce::res::ParseDialog(Copy(bytes, bytes.size()));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->title, u"Title");
  EXPECT_EQ(dialog->pointSize, 0);
  EXPECT_EQ(dialog->faceName, u"");
  ASSERT_EQ(dialog->items.size(), 1u);
  EXPECT_EQ(dialog->items[0].id, 77);
  EXPECT_EQ(dialog->items[0].className, u"Button");
  EXPECT_EQ(dialog->items[0].title, u"#12");
  EXPECT_EQ(dialog->items[0].creationData, (std::vector{std::byte{1}, std::byte{2}, std::byte{3}}));

  // The next control starts on a DWORD boundary after the odd-sized data.
  Bytes two = DialogWith(
      0x80000040,
      [](Bytes& d) {
        d.Word(0xFFFF).Word(0x81).Text(u"").Word(1).Byte(9).AlignTo(4);
        // DialogWith writes the fixed fields of the first control alone, so the callback supplies
        // the second one completely, including its identifier 78.
        d.Dword(0x50000000)
            .Dword(0)
            .Word(0)
            .Word(0)
            .Word(1)
            .Word(1)
            .Word(78)
            .Word(0xFFFF)
            .Word(0x85)
            .Text(u"")
            .Word(0);
      },
      2);
  dialog = ce::res::ParseDialog(Copy(two, two.size()));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->faceName, u"Face");
  ASSERT_EQ(dialog->items.size(), 2u);
  EXPECT_EQ(dialog->items[0].className, u"Edit");
  EXPECT_EQ(dialog->items[1].className, u"ComboBox");
  EXPECT_EQ(dialog->items[1].id, 78);
}

TEST(Dialog, RejectsExtendedFormBadLengthsAndClasses) {
  // The fields before each fault are valid, so the parser has to reach the fault to find it. 0x86
  // is one past 0x85, the last predefined class, and the creation data claims 200 bytes where one
  // follows.
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Case cases[] = {
      {"extended form", Bytes()
                            .Word(1)
                            .Word(0xFFFF)
                            .Dword(0)
                            .Dword(0)
                            .Dword(0x80000000)
                            .Word(0)
                            .Word(0)
                            .Word(0)
                            .Word(10)
                            .Word(10)
                            .Word(0)
                            .Word(0)
                            .Word(0)},
      {"creation data past the end",
       DialogWith(0x80000040, [](Bytes& d) { d.Word(0xFFFF).Word(0x82).Text(u"").Word(200).Byte(1); })},
      {"class without terminator", DialogWith(0x80000040, [](Bytes& d) { d.Text(u"SysTreeView32", false); })},
      {"title without terminator",
       DialogWith(0x80000040, [](Bytes& d) { d.Text(u"Tree").Text(u"Tree1", false); })},
      {"unknown class ordinal",
       DialogWith(0x80000040, [](Bytes& d) { d.Word(0xFFFF).Word(0x86).Text(u"").Word(0); })},
      {"more controls than given", DialogWith(
                                       0x80000040, [](Bytes& d) { d.Text(u"Tree").Text(u"").Word(0); }, 2)},
      {"face name without terminator", Bytes()
                                           .Dword(0x80000040)
                                           .Dword(0)
                                           .Word(0)
                                           .Word(0)
                                           .Word(0)
                                           .Word(10)
                                           .Word(10)
                                           .Word(0)
                                           .Word(0)
                                           .Word(0)
                                           .Word(8)
                                           .Text(u"System", false)},
  };
  for (Case& c : cases) {
    std::vector<std::byte> bytes = Copy(c.bytes, c.bytes.size());
    EXPECT_EQ(ce::res::ParseDialog(bytes), std::nullopt) << c.what;
  }
}

Bytes IconHeader(int width, int doubleHeight, int bits, DWORD headerSize = 40, DWORD colours = 0) {
  Bytes b;
  // The height field counts colour rows and mask rows together, so a 16-pixel icon stores 32. The
  // header is 40 bytes long whatever headerSize claims, and a negative height of -32 is stored as
  // 0xFFFFFFE0.
  b.Dword(headerSize).Dword(width).Dword(doubleHeight).Word(1).Word(bits).Dword(0).Dword(0).Dword(0).Dword(0);
  b.Dword(colours).Dword(0);
  return b;
}

TEST(Icon, RejectsImagesWhoseHeaderDisagreesWithTheirData) {
  // The 296 bytes are 40 of header, 64 for 16 colours, 128 of 4-bit pixels and 64 of mask, whose
  // rows are padded to 4 bytes.
  std::span<const std::byte> image = ProgramResource(3, 2);  // 16 by 16, 296 bytes
  // The real palette and pixels stay behind the new header, so a refusal comes from the header
  // alone.
  auto withHeader = [&](Bytes header) {
    header.Append(image.subspan(40));
    return Copy(header, header.size());
  };
  struct Case {
    const char* what;
    std::vector<std::byte> bytes;
  };
  // By the same sum a 32 by 32 image needs 40 + 64 + 512 + 128 = 744 bytes, far more than are
  // there. The huge width would overflow a 32-bit row size, and 17 colours exceed what 4 bits can
  // index.
  const Case cases[] = {
      {"larger than its data", withHeader(IconHeader(32, 64, 4))},
      {"huge width", withHeader(IconHeader(0x7FFFFFFF, 32, 4))},
      {"negative height", withHeader(IconHeader(16, -32, 4))},
      {"odd height", withHeader(IconHeader(16, 31, 4))},
      {"zero width", withHeader(IconHeader(0, 32, 4))},
      {"8 bits per pixel", withHeader(IconHeader(16, 32, 8))},
      {"header size past the data", withHeader(IconHeader(16, 32, 4, 0x10000))},
      {"header size too small", withHeader(IconHeader(16, 32, 4, 12))},
      {"more than 16 colours", withHeader(IconHeader(16, 32, 4, 40, 17))},
  };
  for (const Case& c : cases) EXPECT_EQ(ce::res::ParseIconImage(c.bytes), std::nullopt) << c.what;
  // The unaltered values must parse, which shows that the helper builds a good image and that the
  // cases above fail for their stated reason.
  EXPECT_TRUE(ce::res::ParseIconImage(withHeader(IconHeader(16, 32, 4)))) << "the image itself";
}

TEST(Icon, RejectsGroupsWithBadHeadersOrShortEntries) {
  Bytes wrongType;
  wrongType.Word(0).Word(2).Word(0);
  Bytes reserved;
  reserved.Word(1).Word(1).Word(0);
  Bytes short_;
  // The header promises two entries, but the 14 bytes taken after the program's 6-byte group
  // header are a single one.
  short_.Word(0).Word(1).Word(2).Append(ProgramResource(14, IDI_APP).subspan(6, 14));
  for (const Bytes* b : {&wrongType, &reserved, &short_}) {
    EXPECT_EQ(ce::res::ParseIconGroup(Copy(*b, b->size())), std::nullopt);
  }
  // With no entries there is nothing to choose, and the answer must be empty and not index 0.
  EXPECT_EQ(ce::res::BestIconEntry({}, 32, 32), std::nullopt);
}

// A module of broken resources, loaded for the length of one test.
class BrokenModule : public testing::Test {
 protected:
  void SetUp() override {
    Bytes group;  // two entries: image 7, which is broken, and image 8, which is missing
    group.Word(0).Word(1).Word(2);
    // An entry holds width, height, colours, a reserved byte, planes, bits, data size and image
    // number. It promises 744 bytes for image 7, which below consists of its 40-byte header alone.
    group.Byte(32).Byte(32).Byte(16).Byte(0).Word(1).Word(4).Dword(744).Word(7);
    group.Byte(16).Byte(16).Byte(16).Byte(0).Word(1).Word(4).Dword(296).Word(8);
    Bytes brokenImage = IconHeader(32, 64, 4);
    Bytes strings;  // slot 0 claims more units than there are
    strings.Word(40).Word('A');
    Bytes menu;
    menu.Word(0).Word(0).Word(0x80).Word(1).Text(u"Open", false);
    file_ = ResFile({
        {u"", 14, u"", 108, group.vector()},
        {u"", 3, u"", 7, brokenImage.vector()},
        {u"", 6, u"", 1, strings.vector()},
        {u"", 4, u"", 105, menu.vector()},
        {u"", 10, u"", 105, {std::byte{105}, std::byte{0}, std::byte{1}}},
    });
    // Loading succeeds although the contents are broken, because it reads the entries and not what
    // is in them. The faults surface when a loader parses its resource.
    std::optional<HINSTANCE> instance = ce::res::LoadModule(file_);
    ASSERT_TRUE(instance);
    instance_ = *instance;
  }
  void TearDown() override {
    ce::res::UnloadModule(instance_);
    EXPECT_EQ(ce::res::ModuleFor(instance_), nullptr);
  }

  // Kept as a member because the unload test loads the same bytes a second time.
  std::vector<std::byte> file_;
  HINSTANCE instance_;
};

TEST_F(BrokenModule, LoadersFailCleanly) {
  // A request for 32 selects the first entry and so image 7; the request for 16 selects the second
  // and so the absent image 8.
  EXPECT_FALSE(LoadImageW(instance_, MAKEINTRESOURCEW(108), IMAGE_ICON, 32, 32, 0)) << "broken image";
  EXPECT_FALSE(LoadImageW(instance_, MAKEINTRESOURCEW(108), IMAGE_ICON, 16, 16, 0)) << "missing image";
  EXPECT_EQ(ce::res::LoadString(instance_, 0), std::nullopt);
  // Slots are found by stepping over the ones before them, so the false length in slot 0 also puts
  // slot 1 out of reach.
  EXPECT_EQ(ce::res::LoadString(instance_, 1), std::nullopt);
  WCHAR buffer[8] = {u'#'};
  EXPECT_EQ(LoadStringW(instance_, 0, buffer, 8), 0);
  // On failure the text is still terminated when there is room, so a caller that ignores the
  // result sees an empty string.
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(ce::res::LoadMenuTemplate(instance_, 105), std::nullopt);
  EXPECT_EQ(ce::res::LoadMenuBar(instance_, 105), std::nullopt);

  HRSRC menu = FindResourceW(instance_, MAKEINTRESOURCEW(105), RT_MENU);
  ASSERT_TRUE(menu);
  // Finding and measuring do not parse, so the broken menu is still reported with its true size:
  // four words and four unterminated letters, 16 bytes.
  EXPECT_EQ(SizeofResource(instance_, menu), 16u);
  EXPECT_EQ(FindResourceW(restest::Program(), MAKEINTRESOURCEW(105), RT_MENU) == menu, false)
      << "handles name one module's resource";
}

TEST_F(BrokenModule, UnloadingDropsItsHandles) {
  HRSRC menu = FindResourceW(instance_, MAKEINTRESOURCEW(105), RT_MENU);
  // The handle and pointer are taken before unloading so that both can be tried once they are
  // stale.
  const void* data = LoadResource(instance_, menu);
  ASSERT_TRUE(ce::res::ResourceSpanContaining(data));
  ce::res::UnloadModule(instance_);
  EXPECT_EQ(LoadResource(instance_, menu), nullptr);
  // The old pointer is just looked up as an address here, not read through.
  EXPECT_EQ(ce::res::ResourceSpanContaining(data), std::nullopt);
  std::optional<HINSTANCE> again = ce::res::LoadModule(file_);
  ASSERT_TRUE(again);
  EXPECT_NE(*again, instance_) << "handles are not reused";
  // TearDown unloads whatever instance_ holds, so it must be given the new handle; otherwise the
  // second module would stay loaded after the test.
  instance_ = *again;
}

}  // namespace
