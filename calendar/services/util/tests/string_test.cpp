// CalvixString, CalvixPtrArray, atoms and the URL helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "calendar/services/util/calvixstring.h"

namespace {

TEST(CalvixStringTest, SlicingClampsAsDocumented) {
  // A negative start counts from the end, so left(-2) is "ef", while right(-2) drops the last two
  // characters only because "abcdef" minus its "ef" and "cd" leaves "ab". A start past the end
  // moves to the last character: substring(10, 3) is "f". In range both ends are included, a start
  // outside the text gives "", and an end past it is cut.
  CalvixString s("abcdef");
  struct Case {
    CalvixString got;
    const char* expected;
  } cases[] = {
      {s.left(-2), "ef"},
      {s.left(2), "ab"},
      {s.right(10), "abcdef"},
      {s.right(-2), "ab"},
      {s.substring(-2, 5), "ef"},
      {s.substring(10, 3), "f"},
      {s.substring(1, -1), "bcdef"},
      {s.substring(2, 2), "cd"},
      {s.range(1, 3), "bcd"},
      {s.range(4, 99), "ef"},
      {s.range(3, 2), ""},
      {s.range(-1, 2), ""},
      {s.range(6, 9), ""},
      {CalvixString("").substring(0, 2), ""},
  };
  for (auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.expected;
  // An index of -1 is the last character; indexes far beyond either end stop at the nearest one.
  EXPECT_EQ(s.charAt(-1), 'f');
  EXPECT_EQ(CalvixString("abc").charAt(1000), 'c');
  EXPECT_EQ(CalvixString("abc").charAt(-1000), 'a');
}

TEST(CalvixStringTest, ReplaceAppendPrependAndFind) {
  CalvixString s("abcdef");
  // The bounds may come in either order and both are included: 4 and 1 replace "bcde" and leave
  // "a" and "f".
  s.replace(4, 1, "X");
  EXPECT_EQ(s, "aXf");
  CalvixString empty("");
  empty.replace(3, 9, "new");
  EXPECT_EQ(empty, "new");
  // A length of 0 takes the whole text here, as the result below shows.
  CalvixString t("mid", 0);
  t.append("-end").prepend("start-");
  EXPECT_EQ(t, "start-mid-end");
  EXPECT_EQ(t.length(), 13);
  // The source is the buffer being grown, so an append that released the old buffer before copying
  // would read freed memory.
  t += t;  // appending itself
  EXPECT_EQ(t, "start-mid-endstart-mid-end");
  EXPECT_EQ(t.find("mid"), 6);
  // The doubled text repeats after 13 characters, so the second "mid" is at 13 + 6 = 19.
  EXPECT_EQ(t.find("mid", 7), 19);
  EXPECT_EQ(t.find('z'), -1);
  EXPECT_EQ((CalvixString("ab") + CalvixString("cd")), "abcd");
  // Source and destination overlap, so the tail has to survive the start of the buffer being
  // overwritten.
  t.assign(t.buffer() + 6);  // assigning a tail of itself
  EXPECT_EQ(t, "mid-endstart-mid-end");
}

TEST(CalvixStringTest, CompareTrimAndCase) {
  CalvixString s("Hello");
  EXPECT_EQ(s.compareTo("Hello"), 0);
  // 'p' in the argument is greater than 'l' in the text, so the result is 1, the reverse of
  // strcmp(text, argument).
  EXPECT_EQ(s.compareTo("Help"), 1);  // the argument against the text
  EXPECT_EQ(s.compareTo("HELLO", true), 0);
  EXPECT_NE(s.compareTo("HELLO"), 0);
  CalvixString padded(" \t x y \n");
  padded.trim();
  EXPECT_EQ(padded, "x y");
  CalvixString high("\xA0x\xA0");  // only 7-bit white space counts
  high.trim();
  EXPECT_EQ(high.length(), 3);
  s.toUpper();
  EXPECT_EQ(s, "HELLO");
  s.toLower();
  EXPECT_EQ(s, "hello");
}

TEST(CalvixStringTest, HashCode) {
  EXPECT_EQ(CalvixString("").hashCode(), 0);
  CalvixString a("a");
  EXPECT_EQ(a.hashCode(), 'a');
  // Signed bytes: 0xE9 counts as -23.
  EXPECT_EQ(CalvixString("\xE9").hashCode(), -23);
  // A sum of 0 is stored as 1: 37 * 1 + c = 0 has no byte, but "\x01\xDB"
  // gives 37 + (-37) = 0.
  EXPECT_EQ(CalvixString("\x01\xDB").hashCode(), 1);
  // 200 characters sample every third one.
  std::string long200(200, 'a');
  // Both strings have 'b' at indexes 0, 3, 6 and so on, and differ everywhere else ('a' against
  // 'z'); equal hashes show that the other characters are not read.
  for (int i = 0; i < 200; i += 3) long200[i] = 'b';
  std::string sampled(200, 'b');
  for (int i = 0; i < 200; ++i)
    if (i % 3) sampled[i] = 'z';
  EXPECT_EQ(CalvixString(long200.c_str()).hashCode(), CalvixString(sampled.c_str()).hashCode());
  CalvixString changing("x");
  // Asking for the hash before the append would expose a cached value that the change failed to
  // discard.
  int before = changing.hashCode();
  changing.append("y");
  EXPECT_NE(changing.hashCode(), before);
}

TEST(CalvixUrlTest, EscapeAndUnescape) {
  int n = 0;
  // With mask 2 the space becomes "+" and the slash three characters: 1 + 1 + 1 + 3 + 1 = 7. The
  // result is malloc memory, released with free.
  char* e = CalvixURLEscape("a b/c", 5, 2, &n);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e, "a+b%2Fc");
  EXPECT_EQ(n, 7);
  std::free(e);
  // With mask 4 the slash and the plus stay, so the space has to become "%20" to differ from a
  // real plus.
  e = CalvixURLEscape("a b/c+\xE9", 7, 4, nullptr);
  EXPECT_STREQ(e, "a%20b/c+%E9");
  std::free(e);
  EXPECT_EQ(CalvixURLEscape(nullptr, 3, 2, nullptr), nullptr);

  struct Case {
    std::string in, out;
  } cases[] = {{"%41%4a", "AJ"}, {"%zz", std::string(1, '\0')}, {"100%", "100%"}, {"%4", "%4"}, {"a%41", "aA"}};
  // Decoding works in place and returns the new length, which is needed because "%zz" gives a zero
  // byte: digits that are not hexadecimal count as 0. A percent sign without two characters after
  // it stays.
  for (const Case& c : cases) {
    std::string buf(c.in);
    int len = CalvixURLUnescape(buf.data());
    EXPECT_EQ(std::string(buf.data(), len), c.out) << c.in;
  }
  CalvixString s("x y&z");
  s.urlEncode();
  EXPECT_EQ(s, "x+y%26z");
  CalvixString d("%41b%43");
  EXPECT_EQ(d.urlDecode(), 3);
  EXPECT_EQ(d, "AbC");
}

TEST(CalvixPtrArrayTest, GrowthSteps) {
  CalvixPtrArray a;
  // The first setSize allocates exactly 100. The next add grows by 12, whereas an array of 3 grows
  // by 4, and an explicit step of 10 takes 2 to 12.
  a.setSize(100);
  EXPECT_EQ(a.capacity(), 100);
  a.add(&a);
  EXPECT_EQ(a.capacity(), 112);
  EXPECT_EQ(a.getSize(), 101);
  CalvixPtrArray b;
  b.setSize(3);
  b.add(nullptr);
  EXPECT_EQ(b.capacity(), 7);
  CalvixPtrArray fixed;
  fixed.setSize(2, 10);
  fixed.add(nullptr);
  EXPECT_EQ(fixed.capacity(), 12);
  fixed.freeExtra();
  EXPECT_EQ(fixed.capacity(), 3);
  fixed.removeAll();
  EXPECT_EQ(fixed.getSize(), 0);
}

// The arguments point at array slots, not at the stored values, hence the extra dereference.
// Comparing instead of subtracting avoids cutting a pointer-wide difference down to int.
int CompareInts(const void* a, const void* b) {
  intptr_t x = reinterpret_cast<intptr_t>(*static_cast<void* const*>(a));
  intptr_t y = reinterpret_cast<intptr_t>(*static_cast<void* const*>(b));
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Small integers stand in for pointers, so these tests hold only while the array never
// dereferences its entries.
void* P(intptr_t v) { return reinterpret_cast<void*>(v); }

TEST(CalvixPtrArrayTest, InsertRemoveSortAndInsertSorted) {
  CalvixPtrArray a;
  EXPECT_EQ(a.insertSorted(P(5), CompareInts), 0);
  // The array is 1, 3, 5 after this loop, so 4 goes to index 2 and 9 to the end at index 4.
  for (intptr_t v : {1, 3}) a.insertSorted(P(v), CompareInts);
  EXPECT_EQ(a.insertSorted(P(4), CompareInts), 2);
  EXPECT_EQ(a.insertSorted(P(9), CompareInts), 4);
  EXPECT_EQ(a.insertSorted(P(3), CompareInts), 1);  // in front of the equal one
  ASSERT_EQ(a.getSize(), 6);
  intptr_t want[] = {1, 3, 3, 4, 5, 9};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a[i], P(want[i]));

  // Six entries and an insert at 8 give nine; slots 6 and 7 are the gap.
  a.insertAt(8, P(7));  // beyond the end: the gap is zeroed
  EXPECT_EQ(a.getSize(), 9);
  EXPECT_EQ(a[6], nullptr);
  a.insertAt(0, P(2), 2);
  EXPECT_EQ(a[0], P(2));
  EXPECT_EQ(a[2], P(1));
  EXPECT_EQ(a.remove(P(4)), 1);
  EXPECT_EQ(a.remove(P(42)), 0);
  a.removeAt(0, 2);
  // The entries are 1, 3, 3, 5, 9, null, null, 7 at this point; sorting brings the two nulls to
  // the front and 9 to the last index, 7.
  a.sort(CompareInts);
  EXPECT_EQ(a[0], nullptr);
  EXPECT_EQ(a.find(0, P(9)), a.getUpperBound());

  CalvixPtrArray other;
  other.add(P(3));
  other.add(P(100));
  // Each entry of the other array removes one match at most: one 3 goes, 100 is not found, and 8
  // entries become 7.
  a.removeEach(other);
  EXPECT_EQ(a.getSize(), 7);  // the first 3 only
  EXPECT_EQ(a.find(0, P(3)), 3);
  CalvixPtrArray c;
  c.add(P(1));
  c.insertAt(0, other);
  EXPECT_EQ(c[0], P(3));
  EXPECT_EQ(c[1], P(100));
  EXPECT_EQ(c[2], P(1));
}

TEST(CalvixAtomTest, HashOfTextNeverZero) {
  CalvixAtom empty;
  // No text gives -1 and empty text gives 1, so the two cases stay apart and neither is 0.
  EXPECT_EQ(empty.value(), -1);
  icu::UnicodeString vevent(u"VEVENT");
  EXPECT_EQ(CalvixAtom(vevent).value(), vevent.hashCode());
  EXPECT_EQ(CalvixAtom(icu::UnicodeString()).value(), 1);
  EXPECT_TRUE(CalvixEmptyText(vevent).isEmpty());
}

}  // namespace
