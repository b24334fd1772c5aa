// The lookups the program and the platform rely on: strings by identifier,
// the menus' popups, the soft-key bars, the dialog reached through
// FindResourceW and LoadResource, and icons chosen by size.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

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

using restest::Program;

TEST(Module, HandleIsNonNullWithBitZeroClearAndStable) {
  // Loading is repeatable: the same bytes must map back to the same handle, so code that keeps an
  // earlier handle and code that loads again agree on the module.
  HINSTANCE instance = Program();
  EXPECT_TRUE(instance);
  EXPECT_EQ(instance.value() & 1, 0u);
  EXPECT_EQ(Program(), instance) << "loading the same bytes again gives the same module";
  EXPECT_NE(ce::res::ModuleFor(instance), nullptr);
  // 0x1234 stands for a number that loading did not hand out. The lookup must answer null for it
  // and not treat the number as an address.
  EXPECT_EQ(ce::res::ModuleFor(HINSTANCE(0x1234)), nullptr);
}

TEST(Strings, OnlyTheFiveFilledSlotsYieldText) {
  const std::map<UINT, std::u16string> filled = {{IDS_FILE, u"File"},
                                                 {IDS_ACTION, u"Action"},
                                                 {IDS_OK, u"OK"},
                                                 {IDS_BACK_SPARE, u"Back"},
                                                 {IDS_BACK, u"Back"}};
  // Strings are stored in blocks of 16, numbered id / 16 + 1, so this range covers exactly two
  // blocks: 40000 to 40015 in block 2501 and 40016 to 40031 in block 2502.
  for (UINT id = 40000; id <= 40031; ++id) {
    SCOPED_TRACE(id);
    auto it = filled.find(id);
    EXPECT_EQ(ce::res::LoadString(Program(), id),
              it == filled.end() ? std::nullopt : std::optional<std::u16string>(it->second));
  }
  // These lie outside both blocks: 39999 is the last slot of block 2500 and 40032 the first of
  // block 2503. The values above 65535 must not be cut to 16 bits, where 65536 would turn into
  // string 0.
  for (UINT id : {0u, 15u, 39999u, 40032u, 65535u, 65536u, 0xFFFFFFFFu}) {
    EXPECT_EQ(ce::res::LoadString(Program(), id), std::nullopt) << id;
  }
  EXPECT_EQ(ce::res::LoadString(HINSTANCE(0x1234), IDS_FILE), std::nullopt);
}

// The size passed in counts the terminator, while the result does not. "Action" needs 7 units to
// fit whole; with 6, five characters and the terminator are written and 5 is returned.
TEST(Strings, LoadStringWCopiesWithTerminatorAndTruncates) {
  struct Case {
    UINT id;
    int max;
    int length;
    std::u16string text;
  };
  const Case cases[] = {
      {IDS_ACTION, 32, 6, u"Action"},
      {IDS_ACTION, 7, 6, u"Action"},
      {IDS_ACTION, 6, 5, u"Actio"},
      {IDS_ACTION, 1, 0, u""},
      {IDM_BACK, 32, 0, u""},  // a command, not a string
      {40000, 32, 0, u""},     // empty slot
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " max " << c.max);
    WCHAR buffer[40];
    // The filler makes a stray write visible. The largest max is 32, so buffer[c.max] below stays
    // inside the 40 units.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(LoadStringW(Program(), c.id, buffer, c.max), c.length);
    EXPECT_EQ(std::u16string(buffer), c.text);
    EXPECT_EQ(buffer[c.max], u'#') << "nothing written past max";
  }
  WCHAR buffer[4] = {u'#'};
  // With room for nothing, not even the terminator may be written, so the first unit keeps its
  // filler.
  EXPECT_EQ(LoadStringW(Program(), IDS_FILE, buffer, 0), 0);
  EXPECT_EQ(buffer[0], u'#');
}

TEST(Menus, PopupsCountFromZero) {
  std::optional<std::vector<ce::res::MenuItem>> menu = ce::res::LoadMenuTemplate(Program(), IDR_MAINMENU);
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->size(), 2u);
  EXPECT_TRUE((*menu)[0].popup());
  EXPECT_EQ((*menu)[0].text, u"File");
  EXPECT_TRUE((*menu)[1].popup());
  EXPECT_EQ((*menu)[1].text, u"Action");
  // Separators keep their place in the list, so they count when an item is reached by index:
  // position 1 under File, position 2 under Action.
  EXPECT_TRUE((*menu)[0].items[1].separator());
  EXPECT_TRUE((*menu)[1].items[2].separator());
  EXPECT_FALSE((*menu)[0].items[2].separator()) << "Exit";

  std::optional<std::vector<ce::res::MenuItem>> open = ce::res::LoadMenuTemplate(Program(), IDR_OPENMENU);
  ASSERT_TRUE(open);
  EXPECT_FALSE((*open)[0].popup());
  // IDD_OPEN numbers a dialog. Resource numbers are separate for each type, so asking for a menu
  // with it must find nothing.
  EXPECT_EQ(ce::res::LoadMenuTemplate(Program(), IDD_OPEN), std::nullopt) << "no menu of that number";
}

TEST(MenuBars, NameTheirMenuAndCaptions) {
  std::optional<ce::res::MenuBarTemplate> main = ce::res::LoadMenuBar(Program(), IDR_MAINMENU);
  ASSERT_TRUE(main);
  EXPECT_EQ(main->menu, IDR_MAINMENU);
  ASSERT_EQ(main->buttons.size(), 2u);
  EXPECT_EQ(main->buttons[0].command, IDM_FILE);
  EXPECT_EQ(main->buttons[0].caption, IDS_FILE);
  // A button's popup is a zero-based index into the menu named by the bar: 0 opens File and 1
  // opens Action, matching the order checked in the menu test.
  EXPECT_EQ(main->buttons[0].popup, 0);
  EXPECT_EQ(main->buttons[1].caption, IDS_ACTION);
  EXPECT_EQ(main->buttons[1].popup, 1);
  // A caption is stored as a string identifier, not as text, so showing it takes a second lookup
  // in the same module.
  EXPECT_EQ(ce::res::LoadString(Program(), main->buttons[1].caption), u"Action");

  std::optional<ce::res::MenuBarTemplate> open = ce::res::LoadMenuBar(Program(), IDR_OPENMENU);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->menu, IDR_OPENMENU);
  ASSERT_EQ(open->buttons.size(), 2u);
  // The field is compared as an unsigned value; read into a signed 16-bit field, 0xFFFE would
  // become -2 and fail to match.
  EXPECT_EQ(open->buttons[0].image, 0xFFFE);
  EXPECT_EQ(open->buttons[0].command, IDM_OK);
  EXPECT_EQ(open->buttons[0].style, 0x10);
  EXPECT_EQ(open->buttons[1].command, IDM_BACK);
  EXPECT_EQ(open->buttons[1].popup, 0xFFFF);
  EXPECT_EQ(ce::res::LoadMenuBar(Program(), IDD_OPEN), std::nullopt);
}

TEST(Dialog, ReachedThroughFindResourceAndLoadResource) {
  HRSRC found = FindResourceW(Program(), MAKEINTRESOURCEW(IDD_OPEN), RT_DIALOG);
  ASSERT_TRUE(found);
  EXPECT_EQ(found.value() & 1, 0u);
  EXPECT_EQ(SizeofResource(Program(), found), 100u);
  // The steps depend on each other: FindResourceW gives a handle, LoadResource turns it into a
  // memory handle, and LockResource turns that into the pointer to the bytes.
  const void* data = LockResource(LoadResource(Program(), found));
  ASSERT_NE(data, nullptr);

  // The dialog manager is handed the pointer alone and bounds it this way.
  std::optional<std::span<const std::byte>> span = ce::res::ResourceSpanContaining(data);
  ASSERT_TRUE(span);
  EXPECT_EQ(span->data(), data);
  EXPECT_EQ(span->size(), 100u);
  // An address inside a resource leads back to its whole span. Offset 99 is the last byte of the
  // 100, so this checks the inclusive end.
  EXPECT_EQ(ce::res::ResourceSpanContaining(static_cast<const std::byte*>(data) + 99)->data(), data);
  int outside = 0;
  EXPECT_EQ(ce::res::ResourceSpanContaining(&outside), std::nullopt);

  std::optional<ce::res::DialogTemplate> dialog = ce::res::ParseDialog(*span);
  ASSERT_TRUE(dialog);
  ASSERT_EQ(dialog->items.size(), 1u);
  EXPECT_EQ(dialog->items[0].x, 0);
  EXPECT_EQ(dialog->items[0].y, 1);
}

TEST(Resources, MissingOnesAndBadHandlesFailCleanly) {
  // The type is part of the key: the same number exists as a dialog but not as a menu.
  EXPECT_FALSE(FindResourceW(Program(), MAKEINTRESOURCEW(IDD_OPEN), RT_MENU));
  EXPECT_FALSE(FindResourceW(Program(), MAKEINTRESOURCEW(999), RT_DIALOG));
  EXPECT_FALSE(FindResourceW(Program(), u"OPEN", RT_DIALOG));
  EXPECT_FALSE(FindResourceW(HINSTANCE(0x1234), MAKEINTRESOURCEW(IDD_OPEN), RT_DIALOG));
  EXPECT_FALSE(FindResourceW(Program(), nullptr, RT_DIALOG));
  EXPECT_EQ(LoadResource(Program(), HRSRC(0x1234)), nullptr);
  EXPECT_EQ(SizeofResource(Program(), HRSRC(0x1234)), 0u);
  // A failed FindResourceW returns null, and passing that straight on must give size 0.
  EXPECT_EQ(SizeofResource(Program(), nullptr), 0u);
}

TEST(Icons, LoadImagePicksTheBestFittingImage) {
  struct Case {
    int cx, cy, size;
  };
  // The group offers 16 and 32. The nearer size wins: 20 is 4 away from 16 and 12 from 32, so it
  // takes 16. 24 is 8 away from both and takes the larger, and 0 by 0 also gives 32.
  const Case cases[] = {{32, 32, 32}, {16, 16, 16}, {20, 20, 16}, {28, 28, 32},
                        {24, 24, 32}, {48, 48, 32}, {8, 8, 16},   {0, 0, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cx << "x" << c.cy);
    HICON icon(LoadImageW(Program(), MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, c.cx, c.cy, 0));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon.value() & 1, 0u);
    const ce::res::IconImage* image = ce::res::IconFor(icon);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, c.size);
    EXPECT_EQ(image->height, c.size);
    // There is one element per visible pixel, 1024 for the 32 by 32 image. The mask rows that
    // double the stored height are not counted.
    EXPECT_EQ(image->pixels.size(), size_t(c.size * c.size));
  }
  HICON large(LoadImageW(Program(), MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, 32, 32, 0));
  HICON small(LoadImageW(Program(), MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, 16, 16, 0));
  // A handle belongs to the chosen image, not to the call: different images have different
  // handles, and repeating a request returns the same one.
  EXPECT_NE(large, small);
  EXPECT_EQ(HICON(LoadImageW(Program(), MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, 32, 32, 0)), large);
  EXPECT_EQ(ce::res::IconFor(HICON(0x1234)), nullptr);
}

TEST(Icons, OtherTypesNamesAndModulesGiveNull) {
  EXPECT_FALSE(LoadImageW(Program(), MAKEINTRESOURCEW(IDI_APP), IMAGE_BITMAP, 32, 32, 0));
  EXPECT_FALSE(LoadImageW(Program(), MAKEINTRESOURCEW(IDI_APP), IMAGE_CURSOR, 32, 32, 0));
  // The identifier must name a group, type 14. Number 1 exists as a single image of type 3, which
  // is found through a group.
  EXPECT_FALSE(LoadImageW(Program(), MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0)) << "an image, not a group";
  EXPECT_FALSE(LoadImageW(Program(), MAKEINTRESOURCEW(109), IMAGE_ICON, 32, 32, 0));
  EXPECT_FALSE(LoadImageW(HINSTANCE(0x1234), MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, 32, 32, 0));
  EXPECT_FALSE(LoadImageW(nullptr, MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, 32, 32, 0));
}

}  // namespace
