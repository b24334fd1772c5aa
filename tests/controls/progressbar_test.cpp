// The progress bar on its own: range and position kept and clamped, the
// answers of its messages, and the part of its row that it fills.
#include "platform/controls/progressbar.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ce.h"
#include "platform/core/reset.h"
#include "platform/core/screen.h"

namespace {

class ProgressBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CE_HOME", ::testing::TempDir().c_str(), 0);
    ce::core::ResetPlatform();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"Host";
    ASSERT_NE(RegisterClassW(&wc), 0);
    host_ =
        CreateWindowExW(0, u"Host", u"Host", WS_VISIBLE, 0, 0, 176, 100, nullptr, nullptr, nullptr, nullptr);
    bar_ = CreateWindowExW(0, u"msctls_progress32", nullptr, WS_CHILD | WS_VISIBLE, 0, 12, 100, 12, host_,
                           nullptr, nullptr, nullptr);
    ASSERT_TRUE(bar_);
  }
  void TearDown() override { ce::core::ResetPlatform(); }

  LRESULT Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendMessageW(bar_, msg, wParam, lParam);
  }

  HWND host_;
  HWND bar_;
};

TEST_F(ProgressBarTest, KeepsItsPositionInsideItsRange) {
  EXPECT_EQ(Send(PBM_GETPOS), 0);
  EXPECT_EQ(Send(PBM_GETRANGE, FALSE), 100);  // the default range 0..100
  EXPECT_EQ(Send(PBM_SETRANGE32, 0, 3000000000 / 2), MAKELPARAM(0, 100));
  EXPECT_EQ(Send(PBM_SETPOS, 1000), 0);
  EXPECT_EQ(Send(PBM_SETPOS, 2000000000), 1000);  // the previous position
  EXPECT_EQ(Send(PBM_GETPOS), 1500000000);        // clamped to the top
  PBRANGE range{};
  EXPECT_EQ(Send(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range)), 0);
  EXPECT_EQ(range.iHigh, 1500000000);
  Send(PBM_SETRANGE32, 10, 20);
  EXPECT_EQ(Send(PBM_GETPOS), 20);  // a new range clamps the position
  Send(PBM_SETPOS, static_cast<WPARAM>(-5));
  EXPECT_EQ(Send(PBM_GETPOS), 10);
  Send(PBM_SETRANGE, 0, MAKELPARAM(0, 50));
  Send(PBM_SETPOS, 0);
  Send(PBM_SETSTEP, 20);
  Send(PBM_STEPIT);
  Send(PBM_STEPIT);
  EXPECT_EQ(Send(PBM_GETPOS), 40);
  Send(PBM_STEPIT);  // past the end: back to the start
  EXPECT_EQ(Send(PBM_GETPOS), 0);
  Send(PBM_DELTAPOS, 7);
  EXPECT_EQ(Send(PBM_GETPOS), 7);
}

TEST(ProgressCellsTest, FillsInProportion) {
  struct Case {
    int low, high, pos, cells, filled;
  };
  const Case cases[] = {
      {0, 100, 0, 20, 0},
      {0, 100, 50, 20, 10},
      {0, 100, 100, 20, 20},
      {0, 100, 99, 20, 19},
      {0, 0, 0, 20, 0},
      {5, 1, 3, 20, 0},
      {0, 2147483647, 2147483647, 35, 35},
      {-10, 10, 0, 20, 10},
      {0, 100, 150, 20, 20},
      {0, 100, -5, 20, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ce::controls::ProgressCells(c.low, c.high, c.pos, c.cells), c.filled)
        << c.low << ".." << c.high << " at " << c.pos;
}

}  // namespace
