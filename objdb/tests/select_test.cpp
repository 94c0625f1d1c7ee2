// Selection keys: the match protocol of every select class against one
// stored object, compounds, fitting to an index, and text buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "objdb/neocoerce.h"
#include "objdb/neometaclass.h"
#include "objdb/neopersist.h"
#include "objdb/neoselect.h"

namespace {

constexpr NeoTag kNum = NeoTag4("numb");
constexpr NeoTag kText = NeoTag4("txt ");

// An object with one number and one text, answered through the tag protocol.
class Target : public CNeoPersist {
 public:
  // The number is converted to whatever type is asked for, while the text is offered just as a
  // name buffer or as a pointer. Any other request goes to the base class.
  bool valueByTag(NeoTag tag, NeoTag type, void* out) override {
    if (tag == kNum) return NeoCoerceValue(&number, kNeoTypeLong, out, type) == 0;
    if (tag == kText && type == kNeoTypeName) {
      NeoFillText(out, text.c_str());
      return true;
    }
    // The caller gets a pointer into the string and no copy, so it is good only until the text
    // changes. Null stands for an entry without text.
    if (tag == kText && type == kNeoTypeStrPtr) {
      *static_cast<const char**>(out) = hasText ? text.c_str() : nullptr;
      return true;
    }
    return CNeoPersist::valueByTag(tag, type, out);
  }
  int32_t number = 0;
  std::string text;
  bool hasText = true;
};

// Runs one key against one object. The order output is dropped, because the tests judge the
// returned code.
int16_t Match(CNeoSelect& s, Target& t) {
  int16_t order = 0;
  return s.matchEntry(&t, -1, &order);
}

TEST(SelectTest, NumericRawCodesAndOperators) {
  Target t;
  t.number = -1;
  CNeoLongSelect zero(kNum, 0);
  EXPECT_EQ(Match(zero, t), kNeoAfter);  // below the key: wanted entries lie after
  zero.setOperator(1);
  EXPECT_EQ(Match(zero, t), kNeoSatisfied);
  zero.setOperator(4);  // wants above: this entry is too low
  EXPECT_EQ(Match(zero, t), kNeoAfter);
  zero.setOperator(5);
  EXPECT_EQ(Match(zero, t), kNeoSatisfied);
  zero.setOperator(2);
  zero.setMatchesAnything(true);
  EXPECT_EQ(Match(zero, t), kNeoSatisfied);

  // The stored -1 reads as 4294967295 through an unsigned key, so it lies above 2147483647. The
  // signed key above placed the same object below 0.
  CNeoUnsignedLongSelect big(kNum, 0x7FFFFFFFu);
  EXPECT_EQ(Match(big, t), kNeoBefore);  // 0xFFFFFFFF sorts above 2^31-1
  t.number = 5;
  EXPECT_EQ(Match(big, t), kNeoAfter);

  CNeoIDSelect any(0);
  EXPECT_TRUE(any.matchesAnything());
  EXPECT_EQ(Match(any, t), kNeoSatisfied);
}

TEST(SelectTest, BooleanIgnoresOperator) {
  Target t;
  t.number = 1;
  CNeoBooleanSelect no(kNum, false);
  // Operator 7 would let other selects accept anything, but here the entry 1 is still turned down
  // by the key false.
  no.setOperator(7);
  EXPECT_EQ(Match(no, t), kNeoAfter);
  CNeoBooleanSelect yes(kNum, true);
  EXPECT_EQ(Match(yes, t), kNeoSatisfied);
}

TEST(SelectTest, NativeStringKeyKeepsTerminatorWhenCut) {
  const std::string longText(400, 'x');
  CNeoNativeStringSelect s(kText, longText.c_str());
  // The key keeps 255 of the 400 characters plus a terminator, so it equals an entry of 255 and
  // sorts above one of 254.
  EXPECT_EQ(std::strlen(s.getText()), 255u);
  Target t;
  t.text = std::string(255, 'x');
  EXPECT_EQ(Match(s, t), kNeoSatisfied);
  t.text = std::string(254, 'x');
  EXPECT_EQ(Match(s, t), kNeoAfter);
}

TEST(SelectTest, StringCases) {
  // A null and an empty text count as equal on either side, and both sort below "a". Without case
  // sensitivity "ABC" equals "abc", but the bytes C0 and E0 stay different, so only plain ASCII
  // letters are folded. A shorter entry sorts before the key it begins.
  struct Case {
    const char* key;
    const char* entry;
    bool entryNull;
    bool caseSensitive;
    int16_t want;
  } cases[] = {
      {nullptr, "", false, true, kNeoSatisfied},   {"", nullptr, true, true, kNeoSatisfied},
      {nullptr, "a", false, true, kNeoBefore},     {"a", nullptr, true, true, kNeoAfter},
      {"ABC", "abc", false, false, kNeoSatisfied}, {"ABC", "abc", false, true, kNeoBefore},
      {"\xC0", "\xE0", false, false, kNeoBefore},  {"abc", "ab", false, false, kNeoAfter},
  };
  for (const Case& c : cases) {
    CNeoStringSelect s(kText, c.key);
    s.setCaseSensitive(c.caseSensitive);
    Target t;
    // A std::string cannot be built from a null pointer, so a null entry becomes an empty text
    // with hasText off.
    t.text = c.entry ? c.entry : "";
    t.hasText = !c.entryNull;
    EXPECT_EQ(Match(s, t), c.want) << (c.key ? c.key : "(null)") << " / " << t.text;
  }
}

TEST(SelectTest, LocaleComparisonFoldsCaseInCLocale) {
  CNeoNativeStringSelect s(kText, "HELLO", "C", 2);
  s.setCaseSensitive(false);
  Target t;
  t.text = "hello";
  EXPECT_EQ(Match(s, t), kNeoSatisfied);
}

TEST(SelectTest, CompoundsAndRanges) {
  Target t;
  t.number = 15;
  // The range accepts 10 to 20. An entry of 25 is past the upper bound, so the wanted ones lie
  // before it; for 5 they lie after.
  CNeoRangeSelect range(new CNeoLongSelect(kNum, 10), new CNeoLongSelect(kNum, 20));
  EXPECT_EQ(Match(range, t), kNeoSatisfied);
  t.number = 25;
  EXPECT_EQ(Match(range, t), kNeoBefore);
  t.number = 5;
  EXPECT_EQ(Match(range, t), kNeoAfter);

  CNeoOrSelect either(new CNeoLongSelect(kNum, 1));
  // The number is still 5 here, so the first child fails and the second one satisfies the whole
  // select.
  either.appendChild(new CNeoLongSelect(kNum, 5));
  EXPECT_EQ(Match(either, t), kNeoSatisfied);
  t.number = 3;
  EXPECT_NE(Match(either, t), kNeoSatisfied);
  EXPECT_EQ(either.keySelect(), either.childAt(0));
}

TEST(SelectTest, ReorderFitsKeyTags) {
  // The tags give the order of the index keys and end with the null tag.
  const NeoTag tags[] = {kText, kNeoIDTag, kNeoNullTag};
  CNeoAndSelect a(new CNeoIDSelect(4));
  a.appendChild(new CNeoStringSelect(kText, "x"));
  // The select starts as id, text while the index wants text, id. Reordering swaps the children,
  // and both then count as key parts.
  EXPECT_TRUE(NeoReorderAndSelect(kNeoRequestServes, &a, tags));
  EXPECT_EQ(a.childAt(0)->getTag(), kText);
  EXPECT_EQ(a.keyCount(), 2);

  CNeoAndSelect fixed(new CNeoIDSelect(4));
  fixed.appendChild(new CNeoStringSelect(kText, "x"));
  fixed.setReorderAllowed(false);
  EXPECT_FALSE(NeoReorderAndSelect(kNeoRequestServes, &fixed, tags));
  // A select that is no compound is refused too, although its tag matches the first key.
  CNeoLongSelect plain(kText, 1);
  EXPECT_FALSE(NeoReorderAndSelect(kNeoRequestServes, &plain, tags));

  // Both bounds on the first key join the key part, so an ordered scan stops
  // past the upper bound.
  const NeoTag numTags[] = {kNum, kNeoIDTag, kNeoNullTag};
  auto* low = new CNeoLongSelect(kNum, 10);
  low->setOperator(6);
  CNeoAndSelect bounds(low);
  bounds.appendChild(new CNeoIDSelect(4));
  auto* high = new CNeoLongSelect(kNum, 20);
  high->setOperator(3);
  bounds.appendChild(high);
  // The children go in as low, id, high and come out as low, high, id, all three in the key part.
  EXPECT_TRUE(NeoReorderAndSelect(kNeoRequestServes, &bounds, numTags));
  EXPECT_EQ(bounds.keyCount(), 3);
  EXPECT_EQ(bounds.childAt(0), low);
  EXPECT_EQ(bounds.childAt(1), high);
  EXPECT_EQ(bounds.childAt(2)->getTag(), kNeoIDTag);
}

TEST(SelectTest, TextBufferCapacity) {
  NeoTextBuffer<8> small;
  // The typed buffer brings its capacity along: 8 bytes hold seven characters and the terminator.
  NeoFillText(&small, "abcdefghijk");
  EXPECT_STREQ(small.text, "abcdefg");
  char plain[40];
  std::memset(plain, 'z', sizeof plain);
  // A bare pointer carries no size, so the copy stops at 31 characters plus terminator. The array
  // is larger and filled with 'z', so a missing terminator would give a longer length.
  NeoFillText(plain, std::string(50, 'q').c_str());
  EXPECT_EQ(std::strlen(plain), 31u);
}

}  // namespace
