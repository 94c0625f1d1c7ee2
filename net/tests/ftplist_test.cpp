// FTP listing lines of each server style, read into directory entries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "net/netdir.h"
#include "net/netlater.h"
#include "net/protocols/ftplist.h"

namespace {

// Takes the date as people write it: a full year and a month counted from 1, so Local(1998, 7, 13,
// 21, 6) stores tm_year 98 and tm_mon 6. Seconds stay 0 from the initializer. Expected times are
// in the machine's own zone, so the rows hold wherever the test runs.
time_t Local(int year, int month, int day, int hour, int minute) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  // -1 lets mktime work out whether daylight saving applied on that date. A fixed 0 would put
  // summer dates an hour off in zones that observe it.
  t.tm_isdst = -1;
  return mktime(&t);
}

// One listing line and the entry it must become. type is the server style code handed to the
// parser, and name is the expected result after escaping, not the raw text.
struct Line {
  int type;
  const char* line;
  const char* name;
  int kind;
  int32_t size;
  // Compared with ftpFlag being nonzero. A line that is not a real entry, such as "total 24",
  // still yields an entry, but one with the flag clear.
  bool shown;
  int year, month, day, hour, minute;  // year 0: time not checked; -1: must be 0
};

class FtpListLine : public ::testing::TestWithParam<Line> {};

TEST_P(FtpListLine, Parses) {
  const Line& c = GetParam();
  // The parser takes a writable char*, so the constant row text is copied first.
  std::string text = c.line;
  DirEntry* e = NET_ParseFTPListLine(text.data(), c.type);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, c.name);
  EXPECT_EQ(e->kind, c.kind);
  EXPECT_EQ(e->size, c.size);
  EXPECT_EQ(e->ftpFlag != 0, c.shown);
  // A year of 0 falls through both branches, which leaves the time unchecked for rows where it is
  // not the point.
  if (c.year > 0) {
    EXPECT_EQ(e->modified, Local(c.year, c.month, c.day, c.hour, c.minute));
  } else if (c.year < 0) {
    EXPECT_EQ(e->modified, 0);
  }
  // Plain files carry their type information; directories and links none.
  EXPECT_EQ(e->contentInfo != nullptr, c.kind == DIR_FILE && c.type != 0 && c.type != 2);
  NET_FreeDirEntry(e);
}

// Sizes follow the style. In type 8 rows the count is in blocks of 512: 5/10 gives 5 * 512 = 2560
// and 12 gives 6144, while 30/10, where the first number is the larger, stays 30. Directories and
// links report 0 whatever the column says. Type 9 years have two digits, 98 being 1998 and 05
// being 2005, and 12:15AM is hour 0 while 12:30PM is hour 12. Type 1 directories gain a trailing
// slash; the type 9 one does not.
INSTANTIATE_TEST_SUITE_P(
    Styles, FtpListLine,
    ::testing::Values(
        Line{1, "-rw-r--r--   1 user  group  1234 Mar  3  1997 my file.txt", "my%20file.txt", DIR_FILE, 1234, true,
             1997, 3, 3, 0, 0},
        Line{1, "lrwxrwxrwx   1 root  root      7 Jan  1  1998 bin -> usr/bin", "bin", DIR_SYMLINK, 0, true, 1998, 1, 1,
             0, 0},
        Line{1, "total 24", "total%2024", DIR_FILE, 0, false, 0, 0, 0, 0, 0},
        Line{1, "drwxr-xr-x   2 user  group   512 Jan 12  2001 .", "./", DIR_DIRECTORY, 0, false, 0, 0, 0, 0, 0},
        Line{1, "drwxr-xr-x   2 user  group   512 Jan 12  2001 ..", "../", DIR_DIRECTORY, 0, false, 0, 0, 0, 0, 0},
        Line{1, "ls: /secret: Permission denied", "ls%3A%20/secret%3A%20Permission%20denied", DIR_FILE, 0, false, 0, 0,
             0, 0, 0},
        Line{1, "weird", "weird", DIR_FILE, 0, true, -1, 0, 0, 0, 0},
        Line{9, "07-13-98  09:06PM       <DIR>          aix", "aix", DIR_DIRECTORY, 0, true, 1998, 7, 13, 21, 6},
        // Cut right after the size column: no name, nothing read beyond the line.
        Line{9, "07-13-98  09:06PM       <DIR>         ", "", DIR_DIRECTORY, 0, true, 1998, 7, 13, 21, 6},
        Line{9, "12-01-99  12:15AM                 1234 readme.txt", "readme.txt", DIR_FILE, 1234, true, 1999, 12, 1, 0,
             15},
        Line{9, "01-02-05  12:30PM                   10 new.txt", "new.txt", DIR_FILE, 10, true, 2005, 1, 2, 12, 30},
        // An NT server writing UNIX lines is read as UNIX.
        Line{9, "-rw-r--r--   1 owner    group          10 Feb  2  2002 x.txt", "x.txt", DIR_FILE, 10, true, 2002, 2, 2,
             0, 0},
        Line{8, "README.TXT;3        5/10  12-JAN-1998 10:23:45", "readme.txt", DIR_FILE, 2560, true, 1998, 1, 12, 10,
             23},
        Line{8, "SUB.DIR;1  1/3  01-FEB-1999 00:00 [SYS] (RWE,RWE,,)", "sub/", DIR_DIRECTORY, 0, true, 1999, 2, 1, 0,
             0},
        Line{8, "ARCHIVE.TAR_Z;1\t12\t12-JAN-1998 10:23", "archive.tar_Z", DIR_FILE, 6144, true, 1998, 1, 12, 10, 23},
        Line{8, "BIG.DAT;1  30/10  12-JAN-1998 10:23", "big.dat", DIR_FILE, 30, true, 0, 0, 0, 0, 0},
        Line{8, "Total of 3 files, 16 blocks.", "Total%20of%203%20files%2C%2016%20blocks.", DIR_FILE, 0, false, 0, 0, 0,
             0, 0},
        Line{3, "Folder/", "Folder/", DIR_DIRECTORY, 0, true, -1, 0, 0, 0, 0},
        Line{7, "file a", "file%20a", DIR_FILE, 0, true, -1, 0, 0, 0, 0},
        Line{6, "PROFILE EXEC", "PROFILE%20EXEC", DIR_FILE, 0, true, -1, 0, 0, 0, 0},
        // Name-only listings show every line, . and .. included, with no type guess.
        Line{0, "..", "..", DIR_FILE, 0, true, -1, 0, 0, 0, 0},
        Line{2, "a dir/", "a%20dir/", DIR_FILE, 0, true, -1, 0, 0, 0, 0}));

// A date with a clock time has no year, so the parser must pick one: the current year, unless that
// would lie in the future.
TEST(FtpListDates, HourAndMinuteDatesFallInTheLastYear) {
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  std::string text = "drwxr-xr-x   2 user  group   512 Jan 12 10:23 pub";
  DirEntry* e = NET_ParseFTPListLine(text.data(), 1);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "pub/");
  EXPECT_EQ(e->kind, DIR_DIRECTORY);
  EXPECT_EQ(e->size, 0);
  time_t thisYear = Local(t.tm_year + 1900, 1, 12, 10, 23);
  // On 5 January 2024 the listed 12 January is still ahead, so 2023 is expected; from 12 January
  // 10:23 on, it is 2024.
  EXPECT_EQ(e->modified, thisYear <= now ? thisYear : Local(t.tm_year + 1899, 1, 12, 10, 23));
  NET_FreeDirEntry(e);

  // A day ahead of today is last year's.
  time_t ahead = now + 2 * 86400;
  struct tm a;
  localtime_r(&ahead, &a);
  char date[16];
  // %e pads a one-digit day with a blank, which keeps the fixed column width of "Mar  3". The text
  // takes 12 characters and its terminator, so 16 bytes are enough.
  strftime(date, sizeof date, "%b %e %H:%M", &a);
  std::string line = std::string("-rw-r--r--   1 u  g   5 ") + date + " soon";
  e = NET_ParseFTPListLine(line.data(), 1);
  ASSERT_NE(e, nullptr);
  EXPECT_LT(e->modified, now);
  // Two days ahead, moved back a year of 365 or 366 days, lies 363 or 364 days ago, so 366 days is
  // a bound that holds in leap years too.
  EXPECT_GT(e->modified, now - 366 * 86400);
  NET_FreeDirEntry(e);
}

// The shape check and the parsers are tested apart: the first looks at the column layout, the
// others turn text into a time and return 0 when they cannot.
TEST(FtpListDates, ColumnShapesAndUnreadableDates) {
  EXPECT_TRUE(NET_IsLsDate("Jan 12 10:23 "));
  EXPECT_TRUE(NET_IsLsDate("Mar  3  1997 "));
  // The blank after the date belongs to the shape; another character there means that the column
  // has not ended.
  EXPECT_FALSE(NET_IsLsDate("Jan 12 10:23x"));
  EXPECT_FALSE(NET_IsLsDate("J1n 12 10:23 "));
  // Three letters in the right place, but no month, so the parser itself has to reject it. It
  // takes a writable buffer, hence the array.
  char bad[] = "Foo 12 10:23";
  EXPECT_EQ(NET_ParseLsDate(bad), 0);
  EXPECT_EQ(NET_ParseNTDate("xx-13-98  09:06PM"), 0);
  EXPECT_EQ(NET_ParseVMSDate("12-XYZ-1998 10:23"), 0);
  EXPECT_EQ(NET_ParseVMSDate("12-JAN-1998 10:23"), Local(1998, 1, 12, 10, 23));
}

}  // namespace
