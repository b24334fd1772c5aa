// The program's dialogs stand over the list: each must be as large as the
// Open dialog, the screen's work area, or rows of the list show below it.
#include <gtest/gtest.h>

#include <optional>

#include "platform/res/dialog.h"
#include "res/resource.h"
#include "res_bytes.h"

namespace {

using restest::ProgramResource;

TEST(DialogCover, EveryDialogOverTheListCoversTheWorkArea) {
  std::optional<ce::res::DialogTemplate> open = ce::res::ParseDialog(ProgramResource(5, IDD_OPEN));
  ASSERT_TRUE(open);
  for (int id : {IDD_PASSWORD, IDD_EXTRACTTO, IDD_REPLACE, IDD_NEWFOLDER, IDD_EXTRACTWHAT}) {
    SCOPED_TRACE(testing::Message() << "dialog " << id);
    std::optional<ce::res::DialogTemplate> dialog = ce::res::ParseDialog(ProgramResource(5, id));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->x, open->x);
    EXPECT_EQ(dialog->y, open->y);
    EXPECT_EQ(dialog->cx, open->cx);
    EXPECT_EQ(dialog->cy, open->cy);
  }
}

}  // namespace
