// Menus behind handles, as the program changes a soft key's popup at run
// time: items inserted by position and by command (into nested popups too),
// changed, checked, greyed and deleted, the answers for items that are not
// there, and popups that cannot nest (twice, or in themselves).
#include "platform/controls/menus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/reset.h"

namespace {

using ce::res::MenuItem;

// A menu's items as one line: "text:id" for commands, "-" for separators,
// "text>[...]" for popups, a trailing "+" for checked and "~" for greyed.
std::string Describe(const std::vector<MenuItem>& items) {
  // An empty menu gives an empty string; the space goes in only once something has been written,
  // so none leads or trails.
  std::string out;
  for (const MenuItem& item : items) {
    if (!out.empty()) out += ' ';
    // Separators are settled first and skip the rest, so their text, id and flags never reach the
    // line.
    if (item.separator()) {
      out += '-';
      continue;
    }
    // Each UTF-16 unit is narrowed to one char, which keeps only ASCII text readable; item names
    // in these tests have to stay ASCII.
    out += std::string(item.text.begin(), item.text.end());
    if (item.popup())
      out += ">[" + Describe(item.items) + "]";
    else
      out += ":" + std::to_string(item.id);
    // The marks follow the id or the closing bracket in a fixed order, so an item both checked and
    // greyed reads "New:40+~".
    if (item.flags & MF_CHECKED) out += '+';
    if (item.flags & MF_GRAYED) out += '~';
  }
  return out;
}

// Reads the items through the handle at every call, so a test sees the menu as it stands after its
// last change.
std::string Describe(HMENU menu) {
  return Describe(ce::controls::ItemsOfMenu(menu));
}

// Gives every test its own freshly built menu, with the platform reset before and after so that no
// handle or item carries over.
class MenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ce::core::ResetPlatform();
    // As a soft key's popup comes from its template: two commands, a
    // separator, a nested popup with one command.
    MenuItem nested{0x10, 0, u"More", {MenuItem{0, 30, u"Deep", {}}}};
    // Positions count from zero: One is 0, Two is 1, the separator is 2 and More is 3. The tests
    // below rely on these numbers.
    menu_ = ce::controls::MenuFromItems(
        {MenuItem{0, 10, u"One", {}}, MenuItem{0, 20, u"Two", {}}, MenuItem{}, nested});
    // A fatal failure here makes the framework skip the test body, so no test runs on a null menu.
    ASSERT_TRUE(menu_);
  }
  void TearDown() override { ce::core::ResetPlatform(); }
  HMENU menu_;
};

TEST_F(MenusTest, TakesTheTemplatesItems) {
  EXPECT_EQ(Describe(menu_), "One:10 Two:20 - More>[Deep:30]");
  EXPECT_EQ(GetMenuItemCount(menu_), 4);
  EXPECT_EQ(GetMenuItemID(menu_, 1), 20u);
  EXPECT_EQ(GetMenuItemID(menu_, 3), UINT(-1)) << "a popup has no command";
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(menu_, 3)), 1);
  // Position 0 holds a command, so there is no nested menu to hand out and the answer is a null
  // handle.
  EXPECT_FALSE(GetSubMenu(menu_, 0));
}

// One edit and its expected outcome, used for both inserting and modifying. The position is an
// index under MF_BYPOSITION and a command id under MF_BYCOMMAND. The last field describes the
// whole menu, so a refused edit also proves that nothing changed. The name becomes part of the
// test's name and must be unique, with letters and digits only.
struct EditCase {
  const char* name;
  UINT position;
  UINT flags;
  UINT id;
  const char16_t* text;
  bool ok;
  const char* after;
};

// The framework finds this by argument lookup, so it has to stay in the namespace of EditCase;
// failures then show the case's name instead of its raw bytes.
void PrintTo(const EditCase& c, std::ostream* os) {
  *os << c.name;
}

class InsertTest : public MenusTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(InsertTest, PutsTheItemWhereAsked) {
  const EditCase& c = GetParam();
  EXPECT_EQ(InsertMenuW(menu_, c.position, c.flags, c.id, c.text), c.ok ? TRUE : FALSE);
  EXPECT_EQ(Describe(menu_), c.after);
}

// A position past the end appends, but an unknown command is refused. Commands are searched for in
// nested popups too: 30 is found inside More, so the new item lands there, before Deep. An id of
// 0x10000 needs more than 16 bits and is refused.
INSTANTIATE_TEST_SUITE_P(
    Menus, InsertTest,
    ::testing::Values(
        EditCase{"FirstByPosition", 0, MF_BYPOSITION, 40, u"New", true, "New:40 One:10 Two:20 - More>[Deep:30]"},
        EditCase{"PastTheEndAppends", 99, MF_BYPOSITION, 40, u"New", true, "One:10 Two:20 - More>[Deep:30] New:40"},
        EditCase{"MinusOneAppends", UINT(-1), MF_BYPOSITION, 40, u"New", true,
                 "One:10 Two:20 - More>[Deep:30] New:40"},
        EditCase{"BeforeACommand", 20, MF_BYCOMMAND, 40, u"New", true, "One:10 New:40 Two:20 - More>[Deep:30]"},
        EditCase{"BeforeACommandInANestedPopup", 30, MF_BYCOMMAND, 40, u"New", true,
                 "One:10 Two:20 - More>[New:40 Deep:30]"},
        EditCase{"BeforeACommandThatIsNotThere", 77, MF_BYCOMMAND, 40, u"New", false,
                 "One:10 Two:20 - More>[Deep:30]"},
        EditCase{"ASeparatorLosesItsText", 1, MF_BYPOSITION | MF_SEPARATOR, 40, u"x", true,
                 "One:10 - Two:20 - More>[Deep:30]"},
        EditCase{"CheckedAndGreyed", 0, MF_BYPOSITION | MF_CHECKED | MF_GRAYED, 40, u"New", true,
                 "New:40+~ One:10 Two:20 - More>[Deep:30]"},
        EditCase{"ACommandPastTheLowHalfIsRefused", 0, MF_BYPOSITION, 0x10000, u"New", false,
                 "One:10 Two:20 - More>[Deep:30]"},
        EditCase{"APopupThatIsNoMenuIsRefused", 0, MF_BYPOSITION | MF_POPUP, 0x1234, u"New", false,
                 "One:10 Two:20 - More>[Deep:30]"}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return info.param.name; });

class ModifyTest : public MenusTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(ModifyTest, ReplacesTheItem) {
  const EditCase& c = GetParam();
  EXPECT_EQ(ModifyMenuW(menu_, c.position, c.flags, c.id, c.text), c.ok ? TRUE : FALSE);
  EXPECT_EQ(Describe(menu_), c.after);
}

// Unlike an insert, a position past the end has no item to replace, so 99 fails here.
INSTANTIATE_TEST_SUITE_P(
    Menus, ModifyTest,
    ::testing::Values(EditCase{"ByCommand", 20, MF_BYCOMMAND, 21, u"Deux", true, "One:10 Deux:21 - More>[Deep:30]"},
                      EditCase{"ByCommandNested", 30, MF_BYCOMMAND, 31, u"Tief", true,
                               "One:10 Two:20 - More>[Tief:31]"},
                      EditCase{"ByPosition", 0, MF_BYPOSITION | MF_GRAYED, 11, u"Un", true,
                               "Un:11~ Two:20 - More>[Deep:30]"},
                      EditCase{"APopupBecomesACommand", 3, MF_BYPOSITION, 40, u"Flat", true,
                               "One:10 Two:20 - Flat:40"},
                      EditCase{"NotThere", 99, MF_BYPOSITION, 40, u"x", false, "One:10 Two:20 - More>[Deep:30]"}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return info.param.name; });

TEST_F(MenusTest, ModifyKeepsThePopupItHolds) {
  HMENU more = GetSubMenu(menu_, 3);
  // Passing back the handle the item already holds changes only its text; the nested menu survives
  // the replacement and keeps its handle.
  EXPECT_TRUE(ModifyMenuW(menu_, 3, MF_BYPOSITION | MF_POPUP, static_cast<UINT_PTR>(more), u"Plus"));
  EXPECT_EQ(Describe(menu_), "One:10 Two:20 - Plus>[Deep:30]");
  EXPECT_EQ(GetSubMenu(menu_, 3), more);
}

TEST_F(MenusTest, CheckAndEnableAnswerTheFormerStateOrMinusOne) {
  EXPECT_EQ(CheckMenuItem(menu_, 30, MF_BYCOMMAND | MF_CHECKED), DWORD{MF_UNCHECKED});
  // The answer is the state before the call, so repeating the same call now reports checked.
  EXPECT_EQ(CheckMenuItem(menu_, 30, MF_BYCOMMAND | MF_CHECKED), DWORD{MF_CHECKED});
  EXPECT_EQ(CheckMenuItem(menu_, 0, MF_BYPOSITION | MF_CHECKED), DWORD{MF_UNCHECKED});
  EXPECT_EQ(Describe(menu_), "One:10+ Two:20 - More>[Deep:30+]");
  EXPECT_EQ(CheckMenuItem(menu_, 30, MF_BYCOMMAND | MF_UNCHECKED), DWORD{MF_CHECKED});
  EXPECT_EQ(CheckMenuItem(menu_, 99, MF_BYCOMMAND | MF_CHECKED), DWORD(-1));

  EXPECT_EQ(EnableMenuItem(menu_, 20, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
  EXPECT_EQ(EnableMenuItem(menu_, 20, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(EnableMenuItem(menu_, 99, MF_BYCOMMAND | MF_GRAYED), -1);
  EXPECT_EQ(Describe(menu_), "One:10+ Two:20 - More>[Deep:30]");
}

TEST_F(MenusTest, DeleteTakesItemsAndThePopupsTheyHold) {
  // Fetched before the deletion, since afterwards the parent offers no way to reach this handle.
  HMENU more = GetSubMenu(menu_, 3);
  EXPECT_TRUE(DeleteMenu(menu_, 10, MF_BYCOMMAND));
  // Deleting One moved the later items down by one, so More is now at 2 instead of 3.
  EXPECT_TRUE(DeleteMenu(menu_, 2, MF_BYPOSITION));
  EXPECT_EQ(Describe(menu_), "Two:20 -");
  EXPECT_EQ(GetMenuItemCount(more), -1) << "the nested popup went with its item";
  EXPECT_FALSE(DeleteMenu(menu_, 5, MF_BYPOSITION));
}

TEST_F(MenusTest, APopupNestsOnceAndNeverInItself) {
  HMENU sub = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuW(sub, MF_STRING, 50, u"Five"));
  ASSERT_TRUE(AppendMenuW(menu_, MF_POPUP, static_cast<UINT_PTR>(sub), u"Sub"));
  EXPECT_EQ(Describe(menu_), "One:10 Two:20 - More>[Deep:30] Sub>[Five:50]");
  EXPECT_FALSE(AppendMenuW(menu_, MF_POPUP, static_cast<UINT_PTR>(sub), u"Again")) << "it is in a menu already";
  // The popup already lies in this menu, so nesting the menu in it would close a cycle that a
  // recursive walk such as Describe could never leave.
  EXPECT_FALSE(AppendMenuW(sub, MF_POPUP, static_cast<UINT_PTR>(menu_), u"Loop")) << "a menu it lies in";
  EXPECT_FALSE(AppendMenuW(sub, MF_POPUP, static_cast<UINT_PTR>(sub), u"Self"));
  // Changes to the nested menu show through its parent.
  EXPECT_TRUE(AppendMenuW(sub, MF_STRING, 51, u"Six"));
  // Command 51 is found through the parent although it was added to the nested menu directly.
  EXPECT_EQ(CheckMenuItem(menu_, 51, MF_BYCOMMAND | MF_CHECKED), DWORD{MF_UNCHECKED});
  EXPECT_EQ(Describe(menu_), "One:10 Two:20 - More>[Deep:30] Sub>[Five:50 Six:51+]");
  // Destroying the nested one takes its item out of the parent.
  EXPECT_TRUE(DestroyMenu(sub));
  EXPECT_EQ(Describe(menu_), "One:10 Two:20 - More>[Deep:30]");
  EXPECT_FALSE(DestroyMenu(sub));
}

TEST_F(MenusTest, DestroyTakesTheNestedMenusAndEveryCallOnAGoneMenuFails) {
  // Taken while the parent still exists, so the loop can check that the nested handle dies with
  // it.
  HMENU more = GetSubMenu(menu_, 3);
  EXPECT_TRUE(DestroyMenu(menu_));
  for (HMENU gone : {menu_, more}) {
    EXPECT_EQ(GetMenuItemCount(gone), -1);
    EXPECT_FALSE(AppendMenuW(gone, MF_STRING, 1, u"x"));
    EXPECT_FALSE(InsertMenuW(gone, 0, MF_BYPOSITION, 1, u"x"));
    EXPECT_EQ(CheckMenuItem(gone, 0, MF_BYPOSITION | MF_CHECKED), DWORD(-1));
    EXPECT_TRUE(ce::controls::ItemsOfMenu(gone).empty());
  }
  // A null handle is refused just as a destroyed one is.
  EXPECT_FALSE(AppendMenuW(HMENU(), MF_STRING, 1, u"x"));
}

}  // namespace
