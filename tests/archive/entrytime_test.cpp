// Which time a written file gets: the table of the records' times.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "archive/extractparts.h"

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
  } cases[] = {
      {{TRUE, 1000, TRUE, 2000, dos, FALSE, 0}, 1000},
      {{TRUE, -5, FALSE, 0, dos, FALSE, 0}, -5},  // before 1970, as the field is signed
      {{FALSE, 0, TRUE, 2000, dos, FALSE, 0}, 2000},
      {{FALSE, 0, FALSE, 0, dos, FALSE, 0}, dosUnix},
      {{FALSE, 0, FALSE, 0, dos, TRUE, 1752485409}, 1752485409},  // the odd second the MS-DOS time rounds
      {{FALSE, 0, TRUE, 2000, dos, TRUE, 3000}, 2000},
      {{TRUE, 1000, FALSE, 0, dos, TRUE, 3000}, 1000},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseEntryTime(&c.times), c.want);
  unsetenv("TZ");
  tzset();
}

}  // namespace
