// The compiled resource file against the module's inventory: which
// resources it holds, and what each one contains, read back byte by byte
// and through the platform's loaders.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/res/dialog.h"
#include "platform/res/icon.h"
#include "platform/res/menu.h"
#include "platform/res/module.h"
#include "platform/res/strings.h"
#include "res/resource.h"
#include "res_bytes.h"

namespace {

using ce::res::Module;
using restest::ProgramResource;

// The language word keeps the primary language in its low ten bits, here 0x0C, and the sublanguage
// above them. Each resource must carry it, although the texts checked below are English.
constexpr WORD kFrench = 0x040C;

// Puts the low byte first whatever the host's byte order, so FE FF reads as 0xFFFE, and works at
// odd offsets. The span's index is unchecked: the caller must know that offset + 1 lies inside the
// bytes.
unsigned WordAt(std::span<const std::byte> bytes, size_t offset) {
  return static_cast<unsigned>(bytes[offset]) | static_cast<unsigned>(bytes[offset + 1]) << 8;
}
// The lower word comes first: the words 1 and 4 read as 0x00040001. Needs four bytes from offset
// on.
std::uint32_t DwordAt(std::span<const std::byte> bytes, size_t offset) {
  return WordAt(bytes, offset) | static_cast<std::uint32_t>(WordAt(bytes, offset + 2)) << 16;
}

// The rows are distinct, so an equal count together with a successful lookup of each row proves
// that the module holds these resources and no others. A resource added to the program needs a row
// here.
TEST(Inventory, HoldsExactlyTheTenNumberedFrenchResourcesAndTheLaterOnes) {
  struct Expected {
    int type;
    int id;
    size_t size;
  };
  // The types are the platform's standard numbers: 3 icon image, 4 menu, 5 dialog, 6 string block,
  // 10 raw data, 14 icon group. Sizes can be worked out by hand: a string block takes 16 length
  // words plus two bytes per character, so block 2501 with File, Action and OK is 32 + 2 * 12 =
  // 56.
  const std::vector<Expected> expected = {
      {4, IDR_MAINMENU, 182},
      {4, IDR_OPENMENU, 28},
      {10, IDR_MAINMENU, 32},
      {10, IDR_OPENMENU, 32},
      {6, 2501, 56},
      {6, 2502, 48},
      {5, IDD_OPEN, 100},
      {14, IDI_APP, 34},
      {3, 1, 744},
      {3, 2, 296},
      // Added later, with new identifiers: the viewer's two soft-key bars
      // and their menus, string block 2576, the password dialog.
      {4, IDR_VIEWTEXTMENU, 30},
      {4, IDR_VIEWHEXMENU, 32},
      {10, IDR_VIEWTEXTMENU, 32},
      {10, IDR_VIEWHEXMENU, 32},
      {6, 2576, 46},
      {5, IDD_PASSWORD, 110},
      // The extraction's progress bar and its menu, string block 2582, the
      // destination dialog.
      {4, IDR_PROGRESSMENU, 22},
      {10, IDR_PROGRESSMENU, 32},
      {6, 2582, 44},
      {5, IDD_EXTRACTTO, 138},
      // The destination dialog's bar and menu, the replace prompt with its
      // bar and menu, string block 2607, the new folder and what-to-extract
      // dialogs.
      {4, IDR_DESTMENU, 62},
      {10, IDR_DESTMENU, 32},
      {5, IDD_REPLACE, 82},
      {4, IDR_REPLACEMENU, 94},
      {10, IDR_REPLACEMENU, 32},
      {6, 2607, 46},
      {5, IDD_NEWFOLDER, 114},
      {5, IDD_EXTRACTWHAT, 134},
      // What the screens tell: string block 2695.
      {6, 2695, 106},
      // The texts of Find..., Sort by, the marks and Without Folders, which
      // join the popups at run time (string block 2757), and Find...'s line.
      {6, 2757, 184},
      {5, IDD_FIND, 94},
      // Properties, Archive Info and Test Archive: string block 2770.
      {6, 2770, 100},
      // The text of Recover Entries..., which joins the File popup at run
      // time: string block 2826.
      {6, 2826, 68},
      // The text of View as Data, which joins the Action popup at run
      // time: string block 2833.
      {6, 2833, 56},
      // What is said while, and when, an archive compressed inside another
      // is read: string block 2882.
      {6, 2882, 658},
  };
  std::optional<Module> module = Module::Parse(EmbeddedResources());
  ASSERT_TRUE(module);
  // Fatal, so a wrong count ends the test here and the rows below are not looked up.
  ASSERT_EQ(module->resources().size(), expected.size());
  for (const Expected& e : expected) {
    SCOPED_TRACE(testing::Message() << "type " << e.type << " id " << e.id);
    const ce::res::Resource* resource = module->Lookup(e.type, e.id);
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->language, kFrench);
    EXPECT_EQ(resource->data.size(), e.size);
  }
  // Walks the module instead of the table, so that a type or name stored as text is reported too.
  for (const ce::res::Resource& resource : module->resources()) {
    EXPECT_TRUE(resource.type.isOrdinal());
    EXPECT_TRUE(resource.name.isOrdinal());
  }
}

TEST(Inventory, SoftKeyBarsAreTheirSixteenWords) {
  // Two leading words, the menu's identifier and the number of buttons, then seven words per
  // button: 2 + 2 * 7 = 16. In each group the second word is the command, the fifth the label's
  // string identifier and the last the popup it opens, so 40003 with 0 is File opening popup 0,
  // and 40008 with 1 is Action opening popup 1.
  const std::array<unsigned, 16> main = {105, 2,      0xFFFE, 40001, 0x04, 0x18,  40003, 0,
                                         0,   0xFFFE, 40006,  0x04,  0x18, 40008, 0,     1};
  // Neither key opens a popup here, hence 0xFFFF in the last word of each group and 0x10 in place
  // of 0x18. The labels 40014 and 40020 are OK and Back.
  const std::array<unsigned, 16> open = {110,    2,      0xFFFE, 40012, 0x04, 0x10,  40014, 0,
                                         0xFFFF, 0xFFFE, 40018,  0x04,  0x10, 40020, 0,     0xFFFF};
  for (auto [id, words] : {std::pair{IDR_MAINMENU, main}, std::pair{IDR_OPENMENU, open}}) {
    SCOPED_TRACE(id);
    std::span<const std::byte> bytes = ProgramResource(10, id);
    // Must stop the case on a mismatch, because WordAt below reads up to byte 31 without a check.
    ASSERT_EQ(bytes.size(), 32u);
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(WordAt(bytes, 2 * i), words[i]) << "word " << i;
  }
}

// Block n holds the strings (n - 1) * 16 to (n - 1) * 16 + 15. Block 2501 therefore starts at
// 40000, and its slot 3 is string 40003, the label File of the main bar.
TEST(Inventory, StringBlocksHoldTheFiveTextsInTheirSlots) {
  struct Block {
    int id;
    // A null pointer stands for an unused slot, which the block still stores as a length word of
    // 0.
    std::array<const char16_t*, 16> slots;
  };
  const std::vector<Block> blocks = {
      {2501,
       {nullptr, nullptr, nullptr, u"File", nullptr, nullptr, nullptr, nullptr, u"Action", nullptr, nullptr,
        nullptr, nullptr, nullptr, u"OK", nullptr}},
      {2502,
       {nullptr, u"Back", nullptr, nullptr, u"Back", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr}},
  };
  for (const Block& block : blocks) {
    std::span<const std::byte> bytes = ProgramResource(6, block.id);
    size_t offset = 0;
    // Each slot is a length word followed by that many UTF-16 units. In block 2501 the three empty
    // slots take bytes 0 to 5, File's length is at 6, its text at 8, and slot 4 begins at 16.
    for (unsigned slot = 0; slot < 16; ++slot) {
      SCOPED_TRACE(testing::Message() << "block " << block.id << " slot " << slot);
      std::u16string expected = block.slots[slot] ? block.slots[slot] : u"";
      ASSERT_LE(offset + 2, bytes.size());
      // Fatal because the offset of each later slot depends on this length; going on would only
      // report follow-up errors.
      ASSERT_EQ(WordAt(bytes, offset), expected.size());
      offset += 2;
      for (char16_t c : expected) {
        EXPECT_EQ(WordAt(bytes, offset), c);
        offset += 2;
      }
      // The loader has to tell an unused slot from a text: it gives no value there, not an empty
      // string.
      EXPECT_EQ(ce::res::StringFromBlock(bytes, slot),
                block.slots[slot] ? std::optional<std::u16string>(expected) : std::nullopt);
    }
    EXPECT_EQ(offset, bytes.size()) << "no terminators or padding after the slots";
  }
}

// One menu item without its children, so that a whole menu can be compared index by index.
struct Item {
  int level;  // 0 for a top-level item, 1 inside a popup
  WORD flags;
  WORD id;
  std::u16string text;
};

// The items of a menu in template order, with their nesting level.
void Flatten(const std::vector<ce::res::MenuItem>& items, int level, std::vector<Item>& out) {
  for (const ce::res::MenuItem& item : items) {
    // The popup goes in before its children, which gives template order. The output is appended to
    // and not cleared, so the caller passes an empty vector.
    out.push_back({level, item.flags, item.id, item.text});
    Flatten(item.items, level + 1, out);
  }
}

TEST(Inventory, MenusHoldTheirItemsInOrder) {
  // Flag 0x10 marks a popup and 0x80 the last item of its level; Action is both, 0x90. A popup has
  // no identifier in the template and is expected as 0. The items with no flags, identifier or
  // text are the separators.
  const std::vector<Item> main = {
      {0, 0x10, 0, u"File"},
      {1, 0, IDM_OPEN, u"Open..."},
      {1, 0, 0, u""},
      {1, 0x80, IDM_EXIT, u"Exit"},
      {0, 0x90, 0, u"Action"},
      {1, 0, IDM_EXTRACT_ALL, u"Extract All..."},
      {1, 0, IDM_EXTRACT_SELECTED, u"Extract Selected"},
      {1, 0, 0, u""},
      {1, 0x80, IDM_VIEW_SELECTED, u"View Selected"},
  };
  const std::vector<Item> open = {{0, 0, IDM_OK, u"OK"}, {0, 0x80, IDM_BACK, u"Back"}};
  for (auto [id, expected] : {std::pair{IDR_MAINMENU, main}, std::pair{IDR_OPENMENU, open}}) {
    SCOPED_TRACE(id);
    std::span<const std::byte> bytes = ProgramResource(4, id);
    EXPECT_EQ(WordAt(bytes, 0), 0u) << "version";
    // With a header size of 0 the first item follows directly at byte 4.
    EXPECT_EQ(WordAt(bytes, 2), 0u) << "header size";
    std::optional<std::vector<ce::res::MenuItem>> menu = ce::res::ParseMenu(bytes);
    ASSERT_TRUE(menu);
    std::vector<Item> items;
    Flatten(*menu, 0, items);
    // Fatal, since the loop below indexes both lists by the same number.
    ASSERT_EQ(items.size(), expected.size());
    for (size_t i = 0; i < items.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(items[i].level, expected[i].level);
      EXPECT_EQ(items[i].flags, expected[i].flags);
      EXPECT_EQ(items[i].id, expected[i].id);
      EXPECT_EQ(items[i].text, expected[i].text);
    }
  }
}

TEST(Inventory, DialogIsTheStandardTemplateWithItsTree) {
  std::span<const std::byte> bytes = ProgramResource(5, IDD_OPEN);
  std::optional<ce::res::DialogTemplate> dialog = ce::res::ParseDialog(bytes);
  ASSERT_TRUE(dialog);
  // The style includes DS_SETFONT, which is why the template goes on with a point size and a face
  // name after the title.
  EXPECT_EQ(dialog->style, 0x80800040u);
  EXPECT_EQ(dialog->exStyle, 0u);
  EXPECT_EQ((std::array{dialog->x, dialog->y, dialog->cx, dialog->cy}),
            (std::array<SHORT, 4>{0, 0, 95, 109}));
  EXPECT_EQ(dialog->menu, u"");
  EXPECT_EQ(dialog->className, u"");
  EXPECT_EQ(dialog->title, u"");
  EXPECT_EQ(dialog->pointSize, 8);
  EXPECT_EQ(dialog->faceName, u"System");
  ASSERT_EQ(dialog->items.size(), 1u);
  const ce::res::DialogItemTemplate& tree = dialog->items[0];
  // The upper half holds the general window styles, the lower half the tree view's own. The
  // destination dialog's tree is checked for the same 0x23 further down.
  EXPECT_EQ(tree.style, 0x50810023u);
  EXPECT_EQ(tree.exStyle, 0u);
  EXPECT_EQ((std::array{tree.x, tree.y, tree.cx, tree.cy}), (std::array<SHORT, 4>{0, 1, 94, 80}));
  EXPECT_EQ(tree.id, IDC_TREE);
  EXPECT_EQ(tree.className, u"SysTreeView32");
  EXPECT_EQ(tree.title, u"Tree1");
  EXPECT_TRUE(tree.creationData.empty());

  // The layout itself: item on its DWORD boundary, class given as a string.
  EXPECT_EQ(WordAt(bytes, 8), 1u) << "one control";
  // The fixed header takes 18 bytes, the empty menu, class and title 2 each, the point size 2 and
  // "System" with its terminator 14: 40 in all, already a multiple of four, so no padding comes
  // before the item.
  EXPECT_EQ(DwordAt(bytes, 40), 0x50810023u);
  EXPECT_EQ(WordAt(bytes, 56), unsigned{IDC_TREE});
  // A predefined class would have 0xFFFF here, followed by its number; a letter shows that the
  // name is spelled out.
  EXPECT_EQ(WordAt(bytes, 58), unsigned{u'S'});
  // The class name fills bytes 58 to 85 and the title 86 to 97. This last word ends the resource
  // at 100 bytes, the size in the inventory.
  EXPECT_EQ(WordAt(bytes, 98), 0u) << "creation data length";
}

TEST(Inventory, IconGroupDirectoryNamesBothImages) {
  std::span<const std::byte> bytes = ProgramResource(14, IDI_APP);
  // The directory starts with a reserved 0, the type 1 for icons and the number of images. With 14
  // bytes per entry that makes 6 + 2 * 14 = 34.
  EXPECT_EQ(WordAt(bytes, 0), 0u);
  EXPECT_EQ(WordAt(bytes, 2), 1u);
  EXPECT_EQ(WordAt(bytes, 4), 2u);
  std::optional<std::vector<ce::res::IconGroupEntry>> entries = ce::res::ParseIconGroup(bytes);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  struct Expected {
    int size;
    DWORD bytes;
    WORD id;
  };
  // The byte counts and identifiers must agree with the type 3 resources in the inventory, since
  // the directory refers to its images by those numbers.
  const std::array<Expected, 2> expected = {{{32, 744, 1}, {16, 296, 2}}};
  for (size_t i = 0; i < 2; ++i) {
    const ce::res::IconGroupEntry& e = (*entries)[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(e.width, expected[i].size);
    EXPECT_EQ(e.height, expected[i].size);
    EXPECT_EQ(e.colours, 16);
    EXPECT_EQ(e.planes, 1);
    EXPECT_EQ(e.bitsPerPixel, 4);
    EXPECT_EQ(e.bytes, expected[i].bytes);
    EXPECT_EQ(e.imageId, expected[i].id);
  }
}

// Indexed by the four-bit pixel value, each colour as 0x00RRGGBB. That is what DwordAt yields for
// the stored order: red, bytes 00 00 FF 00, reads as 0xFF0000.
constexpr std::array<std::uint32_t, 16> kStandardPalette = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};
// An index into the palette above, whose entry 11 is 0xFFFF00.
constexpr int kYellow = 11;

TEST(Inventory, IconImagesAreFourBitWithTheStandardPaletteAndMask) {
  // The image size counts the colour bits and the mask, whose rows are padded to four bytes: 32 *
  // 32 / 2 + 32 * 4 = 640, and 16 * 16 / 2 + 16 * 4 = 192. With the 40-byte header and 64 bytes of
  // palette these give the 744 and 296 of the inventory.
  for (auto [id, size, imageSize] : {std::tuple{1, 32, 640u}, std::tuple{2, 16, 192u}}) {
    SCOPED_TRACE(size);
    std::span<const std::byte> bytes = ProgramResource(3, id);
    // The height is doubled because the header counts the colour rows and the mask rows together;
    // the parsed image below has the plain height again.
    const std::array<std::uint32_t, 10> header = {
        40, std::uint32_t(size), std::uint32_t(2 * size), 0x00040001, 0, imageSize, 0, 0, 0, 0};
    for (size_t i = 0; i < header.size(); ++i) {
      // Field 3 is two words, planes then bits per pixel; the rest DWORDs.
      EXPECT_EQ(DwordAt(bytes, 4 * i), header[i]) << "header field " << i;
    }
    for (size_t i = 0; i < 16; ++i) {
      // RGBQUAD: blue, green, red, 0.
      std::uint32_t quad = DwordAt(bytes, 40 + 4 * i);
      EXPECT_EQ(quad, kStandardPalette[i]) << "palette entry " << i;
    }

    std::optional<ce::res::IconImage> image = ce::res::ParseIconImage(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, size);
    EXPECT_EQ(image->height, size);
    EXPECT_EQ(image->bitsPerPixel, 4);
    EXPECT_EQ(image->palette, kStandardPalette);
    // Transparent outside the folder, black under the mask, mostly yellow
    // inside it.
    EXPECT_TRUE(image->transparent[0]);
    EXPECT_TRUE(image->transparent[size - 1]);
    int opaque = 0;
    int yellow = 0;
    for (size_t i = 0; i < image->pixels.size(); ++i) {
      // An icon is drawn by masking the screen and then combining the pixel by XOR, so any colour
      // other than 0 under the mask would show as altered background.
      if (image->transparent[i]) {
        EXPECT_EQ(image->pixels[i], 0) << "pixel " << i;
      } else {
        ++opaque;
        yellow += image->pixels[i] == kYellow;
      }
    }
    // Loose bounds that leave room to redraw the icon: at 32 by 32 more than 512 pixels must be
    // opaque, and more than a quarter of those yellow.
    EXPECT_GT(opaque, size * size / 2);
    EXPECT_GT(yellow, opaque / 4);
  }
}

}  // namespace

namespace {

TEST(Inventory, ViewerBarsAndPasswordDialog) {
  // The left key leads to the other view: the text bar carries the command and label for hex, the
  // hex bar those for text. The right key shares the command 40018 with the Open bar.
  const std::array<unsigned, 16> text = {120,     2,        0xFFFE, IDM_VIEW_HEX, 0x04,  0x10,
                                         IDS_HEX, 0,        0xFFFF, 0xFFFE,       40018, 0x04,
                                         0x10,    IDS_BACK, 0,      0xFFFF};
  const std::array<unsigned, 16> hex = {121,      2,        0xFFFE, IDM_VIEW_TEXT, 0x04,  0x10,
                                        IDS_TEXT, 0,        0xFFFF, 0xFFFE,        40018, 0x04,
                                        0x10,     IDS_BACK, 0,      0xFFFF};
  for (auto [id, words] : {std::pair{IDR_VIEWTEXTMENU, text}, std::pair{IDR_VIEWHEXMENU, hex}}) {
    SCOPED_TRACE(id);
    std::span<const std::byte> bytes = ProgramResource(10, id);
    ASSERT_EQ(bytes.size(), 32u);
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(WordAt(bytes, 2 * i), words[i]) << "word " << i;
  }
  // The low four bits of a string's identifier are its slot, as a block holds 16 strings.
  EXPECT_EQ(ce::res::StringFromBlock(ProgramResource(6, 2576), IDS_HEX & 15), u"Hex");
  EXPECT_EQ(ce::res::StringFromBlock(ProgramResource(6, 2576), IDS_TEXT & 15), u"Text");

  auto dialog = ce::res::ParseDialog(ProgramResource(5, IDD_PASSWORD));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->style, 0x80800040u);  // WS_POPUP | WS_BORDER | DS_SETFONT, no caption
  EXPECT_EQ(dialog->cx, 95);              // the screen, as the Open dialog's
  EXPECT_EQ(dialog->cy, 109);
  ASSERT_EQ(dialog->items.size(), 2u);
  EXPECT_EQ(dialog->items[0].className, u"Static");
  EXPECT_EQ(dialog->items[0].id, IDC_PASSWORD_PROMPT);
  EXPECT_EQ(dialog->items[1].className, u"Edit");
  EXPECT_EQ(dialog->items[1].id, IDC_PASSWORD);
  // Only the bit in question is tested, so other style bits may change without failing this.
  EXPECT_EQ(dialog->items[1].style & 0x20u, 0x20u) << "ES_PASSWORD";
  EXPECT_EQ(dialog->items[1].style & 0x00010000u, 0x00010000u) << "a tab stop, so it takes the focus";
}

}  // namespace

namespace {

TEST(Inventory, ProgressBarAndDestinationDialog) {
  // The left button is a blank, with command, state and label all 0; it keeps its seven words so
  // that Cancel stays the second button, on the right.
  const std::array<unsigned, 16> words = {140,    2,      0xFFFE,     0,    0,    0x10,       0, 0,
                                          0xFFFF, 0xFFFE, IDM_CANCEL, 0x04, 0x10, IDS_CANCEL, 0, 0xFFFF};
  std::span<const std::byte> bytes = ProgramResource(10, IDR_PROGRESSMENU);
  ASSERT_EQ(bytes.size(), 32u);
  for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(WordAt(bytes, 2 * i), words[i]) << "word " << i;
  EXPECT_EQ(ce::res::StringFromBlock(ProgramResource(6, 2582), IDS_CANCEL & 15), u"Cancel");

  auto dialog = ce::res::ParseDialog(ProgramResource(5, IDD_EXTRACTTO));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->style, 0x80800040u);  // WS_POPUP | WS_BORDER | DS_SETFONT, no caption
  ASSERT_EQ(dialog->items.size(), 2u);
  EXPECT_EQ(dialog->items[0].className, u"Static");
  EXPECT_EQ(dialog->items[1].id, IDC_DEST_TREE);
  EXPECT_EQ(dialog->items[1].style & 0x23u, 0x23u) << "the Open dialog's tree styles";
}

}  // namespace

namespace {

// The bars whose right soft key opens a menu: its popup 0, with the answers
// in the order the keys 1 to 4 choose them.
TEST(Inventory, ReplacePromptAndDestinationBarsOpenTheirMenus) {
  // The left key gives the first answer directly and opens nothing, 0xFFFF; the right one has 0x18
  // and popup 0, the form that both keys of the main bar use.
  const std::array<unsigned, 16> replace = {
      IDR_REPLACEMENU,  2,    0xFFFE, IDM_REPLACE_YES, 0x04, 0x10, IDS_YES, 0, 0xFFFF, 0xFFFE,
      IDM_REPLACE_MENU, 0x04, 0x18,   IDS_MENU,        0,    0};
  const std::array<unsigned, 16> dest = {IDR_DESTMENU, 2,        0xFFFE, IDM_OK, 0x04,          0x10,
                                         IDS_OK,       0,        0xFFFF, 0xFFFE, IDM_DEST_MENU, 0x04,
                                         0x18,         IDS_MENU, 0,      0};
  for (auto [id, words] : {std::pair{IDR_REPLACEMENU, replace}, std::pair{IDR_DESTMENU, dest}}) {
    SCOPED_TRACE(id);
    std::span<const std::byte> bytes = ProgramResource(10, id);
    ASSERT_EQ(bytes.size(), 32u);
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(WordAt(bytes, 2 * i), words[i]) << "word " << i;
  }
  // Both bars take the label Menu from this block, while OK on the destination bar comes from
  // another identifier, IDS_OK.
  EXPECT_EQ(ce::res::StringFromBlock(ProgramResource(6, 2607), IDS_YES & 15), u"Yes");
  EXPECT_EQ(ce::res::StringFromBlock(ProgramResource(6, 2607), IDS_MENU & 15), u"Menu");
}

}  // namespace
