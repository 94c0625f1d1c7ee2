// The calendar log: thresholds, groups and record texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "calendar/services/util/calvixlog.h"

namespace {

using icu::UnicodeString;

TEST(CalvixLogTest, ThresholdRefusesLowerPriorities) {
  CalvixLog log(200);
  // One priority below, one equal to and one above the threshold of 200: the equal one is kept, so
  // two records remain, in the order they were logged.
  for (int priority : {100, 200, 300}) log.logError(10020, UnicodeString(u"VEVENT"), priority);
  ASSERT_EQ(log.groupCount(), 1);
  CalvixLogErrorVector* group = log.groupAt(0);
  ASSERT_EQ(group->errorCount(), 2);
  EXPECT_EQ(group->errorAt(0)->priority(), 200);
  EXPECT_EQ(group->errorAt(1)->priority(), 300);

  // A refused record stays the caller's, hence the delete below.
  auto* refused = new CalvixLogError(1, UnicodeString(u"3.0"), UnicodeString(), 100);
  EXPECT_FALSE(log.addRecord(refused));
  delete refused;
}

TEST(CalvixLogTest, RecordTextJoinsThreeParts) {
  // With a threshold of 0 the record of priority 100 is kept too.
  CalvixLog log(0);
  log.logError(10024, UnicodeString(u"VEVENT"), UnicodeString(u"DTSTART"), 200);
  log.logError(10025, 100);
  log.logError(10026, UnicodeString(u"a"), UnicodeString(u"b"), UnicodeString(u"c"), 300);
  CalvixLogErrorVector* g = log.groupAt(0);
  ASSERT_EQ(g->errorCount(), 3);
  // Both colons are written however many parts were given: two parts leave a trailing colon and
  // none leaves "::".
  EXPECT_EQ(g->errorAt(0)->text(), UnicodeString(u"VEVENT:DTSTART:"));
  EXPECT_EQ(g->errorAt(0)->status(), UnicodeString(u"3.0"));
  EXPECT_EQ(g->errorAt(0)->errorCode(), 10024);
  EXPECT_EQ(g->errorAt(1)->text(), UnicodeString(u"::"));
  EXPECT_EQ(g->errorAt(2)->text(), UnicodeString(u"a:b:c"));
}

TEST(CalvixLogTest, GroupsCarryTypeValidityAndUid) {
  CalvixLog log(200);
  log.setGroupValid(false);  // no group yet: nothing happens
  EXPECT_EQ(log.groupCount(), 0);
  log.logError(10031, 300);  // the first record starts a default group
  CalvixLogErrorVector* first = log.groupAt(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->componentType(), 5);
  EXPECT_TRUE(first->isValid());
  EXPECT_TRUE(first->uid().isEmpty());

  // The setters act on the group started last, so the three calls below describe group 1.
  log.startGroup();
  log.setGroupType(1);
  log.setGroupValid(false);
  log.setGroupUID(UnicodeString(u"uid-1"));
  CalvixLogErrorVector* second = log.groupAt(1);
  EXPECT_EQ(second->componentType(), 1);
  EXPECT_FALSE(second->isValid());
  EXPECT_EQ(second->uid(), UnicodeString(u"uid-1"));
  // A group without records has no error list at all, so callers have to expect null here.
  EXPECT_EQ(second->errors(), nullptr);
  EXPECT_EQ(log.groupAt(2), nullptr);
  EXPECT_EQ(log.groupAt(-1), nullptr);
}

TEST(CalvixLogTest, FileLogOpensItsFileAndStaysInMemory) {
  char path[] = "/tmp/calvixlogXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Old content makes the truncation visible when the file is read back.
  ssize_t ignored = write(fd, "old", 3);
  (void)ignored;
  close(fd);
  {
    // The log lives only in this scope, so it is destroyed before the file is opened for reading.
    CalvixLog log(path, 100);
    EXPECT_FALSE(log.inMemory());
    EXPECT_TRUE(log.hasStream());
    log.logError(1, 100);
    EXPECT_EQ(log.groupAt(0)->errorCount(), 1);
  }
  FILE* f = std::fopen(path, "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), EOF);  // truncated, nothing written
  std::fclose(f);
  unlink(path);
  // A path that cannot be opened costs only the stream; records are still collected in memory.
  CalvixLog unopenable("/nonexistent-dir/QLog.txt", 100);
  EXPECT_FALSE(unopenable.hasStream());
  unopenable.logError(1, 100);
  EXPECT_EQ(unopenable.groupCount(), 1);
}

}  // namespace
