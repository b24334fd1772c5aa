// Which time a written file gets: the table of the records' times.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "archive/extract/extractparts.h"

namespace {

TEST(ChooseEntryTimeTest, LocalThenCentralThenNtfsThenDos) {
  setenv("TZ", "UTC", 1);
  tzset();
  const unsigned long dos =
      (45ul << 25) | (7ul << 21) | (14ul << 16) | (9ul << 11) | (30ul << 5) | 5;  // 2025-07-14 09:30:10
  const long long dosUnix = 1752485410;
  struct Case {
    ENTRYTIMES times;
    long long want;
    long wantNsec;  // only the NTFS field's time has any
  } cases[] = {
      {{TRUE, 1000, TRUE, 2000, dos, FALSE, 0, 0}, 1000, 0},
      {{TRUE, -5, FALSE, 0, dos, FALSE, 0, 0}, -5, 0},  // before 1970, as the field is signed
      {{FALSE, 0, TRUE, 2000, dos, FALSE, 0, 0}, 2000, 0},
      {{FALSE, 0, FALSE, 0, dos, FALSE, 0, 0}, dosUnix, 0},
      {{FALSE, 0, FALSE, 0, dos, TRUE, 1752485409, 123456700}, 1752485409, 123456700},  // the odd second
      {{FALSE, 0, TRUE, 2000, dos, TRUE, 3000, 123456700}, 2000, 0},
      {{TRUE, 1000, FALSE, 0, dos, TRUE, 3000, 123456700}, 1000, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseEntryTime(&c.times), c.want);
    EXPECT_EQ(ChooseEntryNsec(&c.times), c.wantNsec);
  }
  unsetenv("TZ");
  tzset();
}

}  // namespace
