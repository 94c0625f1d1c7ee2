// Article sets: parsing, the text form, changes and the gap queries, as
// tables of (start text, operation, expected text).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "mail/store/articleset.h"

namespace {

// Output hands back a malloc'd string, so it is copied and then freed here. A null result becomes
// "(null)", because building a std::string from a null pointer is undefined.
std::string Text(const ArticleSet* set) {
  char* t = set->Output();
  std::string s = t ? t : "(null)";
  free(t);
  return s;
}

// Reads the stored words as they are, so a test can tell apart two sets that print alike.
std::vector<int32_t> Words(const ArticleSet* set) {
  std::vector<int32_t> w;
  for (int32_t i = 0; i < set->WordCount(); ++i) w.push_back(set->Word(i));
  return w;
}

TEST(ArticleSet, ParsesAndPrints) {
  // In words, a single number stands for itself and a range takes two words: its length less one,
  // negated, then its first number. So 15-20 is -5, 15. A text range starting at 1 is stored from
  // 0, so 1-10 is -10, 0, yet it prints from 1. A backward range such as 5-3 keeps its start
  // alone. An empty element between others is skipped, but a leading comma or letter leaves the
  // set empty.
  struct Case {
    const char* in;
    const char* out;
    std::vector<int32_t> words;
  } cases[] = {
      {"1-10,12,15-20", "1-10,12,15-20", {-10, 0, 12, -5, 15}},
      {"5-3", "5", {5}},
      {"7, ,9", "7,9", {7, 9}},
      {",3", "", {}},
      {"x3", "", {}},
      {"", "", {}},
      {"  1 - 4 , 6", "1-4,6", {-4, 0, 6}},
      {"1", "1", {-1, 0}},                     // the start 1 becomes 0 before the single/range choice
      {"3-5,4-8", "3-5,6-8", {-2, 3, -4, 4}},  // overlaps are raised past the previous end
  };
  for (const Case& c : cases) {
    ArticleSet* set = ArticleSet::CreateFromText(c.in);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(Text(set), c.out) << c.in;
    // The text alone would not show the 0 stored for a leading 1, nor that 3-5,4-8 is kept
    // overlapping and is adjusted just for printing.
    EXPECT_EQ(Words(set), c.words) << c.in;
    delete set;
  }
}

TEST(ArticleSet, MembersAndBounds) {
  ArticleSet* set = ArticleSet::CreateFromText("1-10,12,15-20");
  EXPECT_EQ(set->FirstNonMember(), 11);
  EXPECT_EQ(set->LastMember(), 20);
  // The text starts at 1, but the stored range begins at 0, and so 0 counts as a member here and
  // in the loop below.
  EXPECT_EQ(set->FirstMember(), 0);
  for (int32_t n : {0, 1, 10, 12, 15, 20}) EXPECT_TRUE(set->IsMember(n)) << n;
  for (int32_t n : {11, 13, 14, 21, -1}) EXPECT_FALSE(set->IsMember(n)) << n;
  EXPECT_TRUE(set->IsMember(5));  // after a cached larger look-up
  // The numbers missing from 1 to 20 are 11, 13 and 14. A range whose end lies before its start
  // gives -1 instead of a count.
  EXPECT_EQ(set->CountMissingInRange(1, 20), 3);
  EXPECT_EQ(set->CountMissingInRange(5, 3), -1);
  delete set;

  struct NonMember {
    const char* text;
    int32_t first;
  } firsts[] = {{"", 1}, {"3-9", 1}, {"1", 2}, {"5", 1}};
  for (const NonMember& c : firsts) {
    ArticleSet* s = ArticleSet::CreateFromText(c.text);
    s->Optimize();  // "1" becomes the singles 0 and 1
    EXPECT_EQ(s->FirstNonMember(), c.first) << c.text;
    delete s;
  }
  // Built by Add rather than from text, the set holds no 0, and 1 and 2 stay two singles. The
  // first non-member must therefore be found by stepping over neighbouring singles, and the absent
  // 0 is not reported.
  ArticleSet* s = ArticleSet::Create();
  s->Add(1);
  s->Add(2);
  EXPECT_EQ(Words(s), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(s->FirstNonMember(), 3);
  delete s;
}

TEST(ArticleSet, Changes) {
  // For Add, Remove and AddRange the result is 1 when the set changed, 0 when it did not and -1
  // for a backward range. The SetLastMember cases return a fixed 0, so their text alone is the
  // check. The FirstNonMember cases put the answer itself in result and expect the set unchanged.
  struct Case {
    const char* start;
    std::function<int(ArticleSet*)> op;
    int result;
    const char* text;
  } cases[] = {
      {"1-10,12", [](ArticleSet* s) { return s->Add(11); }, 1, "1-12"},
      {"1-12", [](ArticleSet* s) { return s->Remove(5); }, 1, "1-4,6-12"},
      {"1-4,6-7,10", [](ArticleSet* s) { return s->AddRange(3, 8); }, 1, "1-8,10"},
      {"1-10", [](ArticleSet* s) { return s->AddRange(2, 3); }, 0, "1-10"},
      {"1-10", [](ArticleSet* s) { return s->AddRange(5, 4); }, -1, "1-10"},
      {"1-10",
       [](ArticleSet* s) {
         s->SetLastMember(9);
         return 0;
       },
       0, "1-9"},
      {"1-10",
       [](ArticleSet* s) {
         s->SetLastMember(10);
         return 0;
       },
       0, "1-10"},
      {"3-9,12,14",
       [](ArticleSet* s) {
         // The cut falls inside 3-9, which shrinks to 3-5, and the later 12 and 14 go with it.
         s->SetLastMember(5);
         return 0;
       },
       0, "3-5"},
      {"5", [](ArticleSet* s) { return s->Add(6); }, 1, "5,6"},
      {"5", [](ArticleSet* s) { return s->Add(5); }, 0, "5"},
      {"5", [](ArticleSet* s) { return s->Add(-3); }, 0, "5"},
      {"3-4", [](ArticleSet* s) { return s->Remove(3); }, 1, "4"},
      {"3-5", [](ArticleSet* s) { return s->Remove(4); }, 1, "3,5"},
      {"3-9", [](ArticleSet* s) { return s->Remove(3); }, 1, "4-9"},
      {"3-9", [](ArticleSet* s) { return s->Remove(9); }, 1, "3-8"},
      {"3-9", [](ArticleSet* s) { return s->Remove(20); }, 0, "3-9"},
      {"3,9", [](ArticleSet* s) { return s->Remove(9); }, 1, "3"},
      {"20", [](ArticleSet* s) { return s->AddRange(1, 30); }, 1, "1-30"},
      // Numbers below 0 are no members; a set cut below its first member
      // is empty; a set of every number has no first non-member.
      {"20", [](ArticleSet* s) { return s->AddRange(-5, 2147483647); }, 1, "1-2147483647"},
      {"20", [](ArticleSet* s) { return s->AddRange(-9, -2); }, 0, "20"},
      {"20", [](ArticleSet* s) { return s->AddRange(-2147483647 - 1, 3); }, 1, "1-3,20"},
      {"3-9",
       [](ArticleSet* s) {
         s->SetLastMember(1);
         return 0;
       },
       0, ""},
      {"1-2147483647", [](ArticleSet* s) { return s->FirstNonMember(); }, -1, "1-2147483647"},
      {"0-2147483647", [](ArticleSet* s) { return s->FirstNonMember(); }, -1, "1-2147483647"},
      {"1-9", [](ArticleSet* s) { return s->FirstNonMember(); }, 10, "1-9"},
  };
  for (const Case& c : cases) {
    ArticleSet* s = ArticleSet::CreateFromText(c.start);
    // The operation runs in this statement and the text is read in the next, so the text shows the
    // set after the change.
    EXPECT_EQ(c.op(s), c.result) << c.start << " -> " << c.text;
    EXPECT_EQ(Text(s), c.text) << c.start;
    delete s;
  }
}

TEST(ArticleSet, OwnerIsToldOfChanges) {
  int told = 0;
  ArticleSet* s = ArticleSet::Create();
  // The callback is a lambda without captures, so the counter has to reach it through the owner
  // pointer.
  s->SetOwner(&told, [](void* owner) { ++*static_cast<int*>(owner); });
  s->Add(4);
  int after = told;
  // Just an increase is required, since one change may call the owner more than once.
  EXPECT_GT(after, 0);
  s->Add(4);  // no change
  EXPECT_EQ(told, after);
  s->Remove(4);
  EXPECT_GT(told, after);
  delete s;
}

TEST(ArticleSet, MissingRanges) {
  // Both ends of a..b count. For 1-10,12,15-20 within 1..30 the gaps are 11, 13-14 and 21-30: the
  // first is 11..11, the last 21..30, and the count is 1 + 2 + 10 = 13. With no gap, both range
  // queries succeed and give 0, 0.
  struct Case {
    const char* text;
    int32_t a, b;
    int32_t first, last;    // FirstMissingRange
    int32_t lfirst, llast;  // LastMissingRange
    int32_t missing;        // CountMissingInRange
  } cases[] = {
      {"1-10,12,15-20", 1, 30, 11, 11, 21, 30, 13},
      {"1-10,12,15-20", 12, 20, 13, 14, 13, 14, 2},
      {"1-10", 1, 10, 0, 0, 0, 0, 0},
      {"", 5, 9, 5, 9, 5, 9, 5},
      {"5-9", 1, 7, 1, 4, 1, 4, 4},
      // Overlapping ranges, as a newsrc written elsewhere may hold.
      {"3-5,4-8", 1, 10, 1, 2, 9, 10, 4},
      {"1-10,5-15", 1, 20, 16, 20, 16, 20, 5},
      {"1-100,50", 1, 100, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ArticleSet* s = ArticleSet::CreateFromText(c.text);
    // Preset to a value no case expects, so an expected 0 proves that the call wrote its outputs.
    int32_t f = -9, l = -9;
    EXPECT_EQ(s->FirstMissingRange(c.a, c.b, &f, &l), 0);
    EXPECT_EQ(f, c.first) << c.text;
    EXPECT_EQ(l, c.last) << c.text;
    EXPECT_EQ(s->LastMissingRange(c.a, c.b, &f, &l), 0);
    EXPECT_EQ(f, c.lfirst) << c.text;
    EXPECT_EQ(l, c.llast) << c.text;
    EXPECT_EQ(s->CountMissingInRange(c.a, c.b), c.missing) << c.text;
    // A start below 1, a backward range and a null output pointer are each refused with -1.
    EXPECT_EQ(s->FirstMissingRange(0, 5, &f, &l), -1);
    EXPECT_EQ(s->FirstMissingRange(5, 4, &f, &l), -1);
    EXPECT_EQ(s->LastMissingRange(1, 5, nullptr, &l), -1);
    delete s;
  }
}

}  // namespace
