// Periods: reading, validity, the interval operations and their texts.
#include <gtest/gtest.h>
#include "calendar/objects/tests/cal_test_util.h"

#include "calendar/objects/calvixperiod.h"

namespace {

using caltest::S;
using caltest::U;

// The month counts from 0, so this is 1 January 1997.
CalvixDateTime At(int hour, int minute = 0) { return CalvixDateTime(1997, 0, 1, hour, minute, 0); }

// Builds a period with an explicit end, not a duration; both hours lie on the same day.
CalvixPeriod Make(int from, int to) {
  CalvixPeriod p;
  p.setStart(At(from));
  p.setEnd(At(to));
  return p;
}

// A period keeps the form it was given. With a duration getEnd stays invalid and only
// getEndingTime computes the end, here 18:00 plus 5:30. Writing back keeps the duration, in its
// normalised six-field form.
TEST(PeriodTest, StartAndDurationEndsAtTheSum) {
  CalvixPeriod p(U("19970101T180000Z/PT5H30M"));
  ASSERT_TRUE(p.isValid());
  EXPECT_FALSE(p.getEnd().isValid());
  EXPECT_EQ(S(p.getEndingTime().toISOStringUTC()), "19970101T233000Z");
  EXPECT_EQ(S(p.toISOString()), "19970101T180000Z/P0Y0M0DT5H30M0S");

  CalvixPeriod explicitEnd(U("19970101T180000Z/19970102T070000Z"));
  ASSERT_TRUE(explicitEnd.isValid());
  EXPECT_EQ(S(explicitEnd.toISOString()), "19970101T180000Z/19970102T070000Z");
}

// An end before the start, a negative duration, a lacking or empty second half and an unreadable
// start all lead to the same invalid period. Its text joins the invalid date-time, one second
// before 1970, to the invalid duration.
TEST(PeriodTest, BadTextsGiveTheInvalidPeriod) {
  for (const char* text : {"19970102T070000Z/19970101T180000Z", "19970101T180000Z/-PT1H", "19970101T180000Z",
                           "19970101T180000Z/", "garbage/PT1H"}) {
    CalvixPeriod p(U(text));
    EXPECT_FALSE(p.isValid()) << text;
    EXPECT_EQ(S(p.toISOString()), "19691231T235959Z/INVALID_DURATION") << text;
    EXPECT_EQ(S(p.toDisplayString()), "Invalid Period") << text;
    EXPECT_FALSE(p.getEndingTime().isValid()) << text;
  }
}

// Ends are exclusive for intersects: 10-11 and 11-12 share no time, yet they touch, which is
// enough for a union of 10-12.
TEST(PeriodTest, TouchingIsNotIntersecting) {
  CalvixPeriod a = Make(10, 11), b = Make(11, 12);
  EXPECT_FALSE(a.intersects(b));
  EXPECT_TRUE(a.touches(b));
  CalvixPeriod u;
  a.unionWith(b, u);
  EXPECT_EQ(u.getStart(), At(10));
  EXPECT_EQ(u.getEndingTime(), At(12));

  // With a gap between them there is no single period to return, so the result is invalid.
  CalvixPeriod apart = Make(13, 14), none;
  a.unionWith(apart, none);
  EXPECT_FALSE(none.isValid());
  // The bounds of isInside are inclusive: a period equal to the range lies inside it.
  EXPECT_TRUE(Make(9, 17).isInside(At(9), At(17)));
  EXPECT_FALSE(Make(9, 17).isInside(At(10), At(17)));
  EXPECT_FALSE(Make(9, 17).intersects(At(12), At(11)));  // from after to
}

// Cutting 12-13 out of 9-17 leaves 9-12 and 13-17. A cut that misses leaves the whole period, and
// one that covers it leaves nothing.
TEST(PeriodTest, SubtractLeavesWhatIsOutside) {
  CalvixPtrArray left;
  Make(9, 17).subtract(At(12), At(13), left);
  ASSERT_EQ(left.getSize(), 2);
  auto* first = static_cast<CalvixPeriod*>(left.getAt(0));
  auto* second = static_cast<CalvixPeriod*>(left.getAt(1));
  EXPECT_EQ(first->getStart(), At(9));
  EXPECT_EQ(first->getEndingTime(), At(12));
  EXPECT_EQ(second->getStart(), At(13));
  EXPECT_EQ(second->getEndingTime(), At(17));

  CalvixPtrArray whole;
  Make(9, 17).subtract(At(18), At(19), whole);
  ASSERT_EQ(whole.getSize(), 1);
  EXPECT_EQ(static_cast<CalvixPeriod*>(whole.getAt(0))->getEndingTime(), At(17));

  CalvixPtrArray covered;
  Make(9, 17).subtract(At(8), At(18), covered);
  EXPECT_EQ(covered.getSize(), 0);
  // The pieces are allocated by subtract and belong to the caller. The third list is empty and
  // needs no freeing.
  for (CalvixPtrArray* list : {&left, &whole})
    for (int i = 0; i < list->getSize(); ++i) delete static_cast<CalvixPeriod*>(list->getAt(i));
}

TEST(PeriodTest, TextHelpers) {
  EXPECT_TRUE(CalvixPeriod::isPeriodText(U("19970101T180000Z/PT1H")));
  EXPECT_TRUE(CalvixPeriod::isPeriodText(U("19970101/19970102")));
  EXPECT_FALSE(CalvixPeriod::isPeriodText(U("19970101T180000Z/xyz")));
  EXPECT_EQ(S(CalvixPeriod::startText(U("19970101T180000Z/PT1H"))), "19970101T180000Z");
  // The halves come back as written, so the duration is not normalised here. A text without a
  // slash gives the invalid period's text instead.
  EXPECT_EQ(S(CalvixPeriod::endText(U("19970101T180000Z/PT1H"))), "PT1H");
  EXPECT_EQ(S(CalvixPeriod::startText(U("abc"))), "19691231T235959Z/INVALID_DURATION");
}

}  // namespace
