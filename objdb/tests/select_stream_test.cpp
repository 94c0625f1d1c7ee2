// Stored selects: the bytes a select writes, rebuilding it through the
// registry, compounds, and the static id-select slot.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "objdb/neoselect.h"

namespace {

using objdb_test::MemoryStream;
using Bytes = std::vector<uint8_t>;

constexpr NeoTag kNum = NeoTag4("numb");

// Serialises a select into memory and returns just the bytes it wrote. The long written first
// switches the stream to writing and is overwritten once the mark is back at 0; the final mark
// then tells where the select ended, and whatever lies beyond it is cut off.
Bytes Write(CNeoSelect& select) {
  MemoryStream stream;
  stream.writeLong(0, 0);  // writing mode
  stream.setMark(0);
  select.writeTo(&stream, kNeoNullTag);
  Bytes bytes = stream.contents();
  bytes.resize(stream.getMark());
  return bytes;
}

// Rebuilds a select from raw bytes. The caller owns the result, which is null when the leading
// type tag is not registered.
std::unique_ptr<CNeoSelect> Read(const Bytes& bytes) {
  MemoryStream stream;
  stream.bytes = bytes;
  stream.setLength(static_cast<NeoMark>(bytes.size()), false);
  return std::unique_ptr<CNeoSelect>(stream.readSelect(kNeoNullTag));
}

// Builds the expected bytes by shifting, highest byte first, so the result does not depend on the
// byte order of the machine: 6 becomes 00 00 00 06.
Bytes Be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(StoredSelect, LongSelectGoldenBytes) {
  // The key -2 is stored in two's complement, which gives the four bytes FF FF FF FE at the end of
  // the record.
  CNeoLongSelect s(kNum, -2);
  s.setOperator(6);
  // type tag, operator, tag, list count, match anything, value.
  EXPECT_EQ(Write(s), Cat({Be32(NeoTag4("long")), Be32(6), Be32(kNum), {0, 0}, {0}, Be32(0xFFFFFFFE)}));

  // A select that matches anything stores 0xFF in the flag byte and leaves the value out, so the
  // record shrinks from 19 to 15 bytes. A reader has to look at that byte before it asks for a
  // value.
  s.setMatchesAnything(true);
  EXPECT_EQ(Write(s), Cat({Be32(NeoTag4("long")), Be32(6), Be32(kNum), {0, 0}, {0xFF}}));
}

TEST(StoredSelect, StringFlagsAndNativeTextGoldenBytes) {
  CNeoNativeStringSelect s(NeoTag4("name"), "ab");
  // Case sensitivity is already on, so setting the binding flag as well makes both flag bytes
  // 0xFF. The text follows with a one-byte length and no terminator.
  s.setCaseBinding(true);
  EXPECT_EQ(Write(s),
            Cat({Be32(NeoTag4("TEXT")), Be32(2), Be32(NeoTag4("name")), {0, 0}, {0}, {0xFF, 0xFF}, {2, 'a', 'b'}}));
}

// Each case: a select, the class it is rebuilt as, and a check of what came back.
struct RoundTrip {
  const char* name;
  // A factory and not a finished object, because the test takes ownership of what it gets and
  // deletes it.
  std::function<CNeoSelect*()> make;
  // The type tag the rebuilt select must report. It can differ from the class that was written: an
  // id select comes back as "ulng".
  NeoTag readBackType;
  // The checks downcast without a test of their own, so this function has to fit the class named
  // by the type tag above.
  std::function<void(CNeoSelect*)> check;
};

// The floating-point keys 1.5, -0.25 and 3.0 are exact in binary, so the checks can compare with
// plain equality.
const RoundTrip kRoundTrips[] = {
    {"long", [] { return new CNeoLongSelect(kNum, -77); }, NeoTag4("long"),
     [](CNeoSelect* s) { EXPECT_EQ(static_cast<CNeoLongSelect*>(s)->getValue(), -77); }},
    {"short", [] { return new CNeoShortSelect(kNum, -300); }, NeoTag4("shor"),
     [](CNeoSelect* s) { EXPECT_EQ(static_cast<CNeoShortSelect*>(s)->getValue(), -300); }},
    {"boolean", [] { return new CNeoBooleanSelect(kNum, true); }, NeoTag4("bool"),
     [](CNeoSelect* s) { EXPECT_TRUE(static_cast<CNeoBooleanSelect*>(s)->getValue()); }},
    {"float", [] { return new CNeoFloatSelect(kNum, 1.5f); }, NeoTag4("sing"),
     [](CNeoSelect* s) { EXPECT_EQ(static_cast<CNeoFloatSelect*>(s)->getValue(), 1.5f); }},
    {"double", [] { return new CNeoDoubleSelect(kNum, -0.25); }, NeoTag4("doub"),
     [](CNeoSelect* s) { EXPECT_EQ(static_cast<CNeoDoubleSelect*>(s)->getValue(), -0.25); }},
    {"extended", [] { return new CNeoLongDoubleSelect(kNum, 3.0L); }, NeoTag4("exte"),
     [](CNeoSelect* s) { EXPECT_EQ(static_cast<CNeoLongDoubleSelect*>(s)->getValue(), 3.0L); }},
    // A stored id select comes back as an unsigned select of the same tag.
    {"id", [] { return new CNeoIDSelect(0x80000001u); }, NeoTag4("ulng"),
     [](CNeoSelect* s) {
       EXPECT_EQ(s->getTag(), kNeoIDTag);
       // The key has its top bit set, so a trip through a signed long would show up as a negative
       // number.
       EXPECT_EQ(static_cast<CNeoUnsignedLongSelect*>(s)->getValue(), 0x80000001u);
     }},
    {"id 0 matches anything", [] { return new CNeoIDSelect(0); }, NeoTag4("ulng"),
     [](CNeoSelect* s) { EXPECT_TRUE(s->matchesAnything()); }},
    {"native text keeps its flags",
     [] {
       auto* s = new CNeoNativeStringSelect(kNum, "Hello");
       // Both flags are set against their defaults, so a reader that ignored them or swapped the
       // two would be noticed.
       s->setCaseSensitive(false);
       s->setCaseBinding(true);
       return s;
     },
     NeoTag4("TEXT"),
     [](CNeoSelect* s) {
       auto* n = static_cast<CNeoNativeStringSelect*>(s);
       EXPECT_STREQ(n->getText(), "Hello");
       EXPECT_FALSE(n->caseSensitive());
       EXPECT_TRUE(n->caseBinding());
     }},
    {"native text of 300 bytes keeps 255",
     [] { return new CNeoNativeStringSelect(kNum, std::string(300, 'x').c_str()); }, NeoTag4("TEXT"),
     [](CNeoSelect* s) { EXPECT_EQ(std::strlen(static_cast<CNeoNativeStringSelect*>(s)->getText()), 255u); }},
    // Operator 7 stores no value; what follows must still be read in place.
    {"operator 7",
     [] {
       auto* s = new CNeoLongSelect(kNum, 5);
       // 7 combines below (1), equal (2) and above (4), so no value can fail and the key 5 has no
       // effect.
       s->setOperator(7);
       return s;
     },
     NeoTag4("long"),
     [](CNeoSelect* s) {
       EXPECT_EQ(s->getOperator(), 7u);
       EXPECT_TRUE(s->matchesAnything());
     }},
    {"unsigned keeps values from 2^31 on",
     [] {
       // Read as a signed long this key would be -2 and would sort below zero.
       auto* s = new CNeoUnsignedLongSelect(kNum, 0xFFFFFFFEu);
       s->setOperator(6);
       return s;
     },
     NeoTag4("ulng"),
     [](CNeoSelect* s) { EXPECT_EQ(static_cast<CNeoUnsignedLongSelect*>(s)->getValue(), 0xFFFFFFFEu); }},
    {"heap text keeps its flags",
     [] {
       auto* s = new CNeoStringSelect(kNum, "Mixed Case");
       s->setCaseSensitive(false);
       s->setCaseBinding(true);
       return s;
     },
     NeoTag4("text"),
     [](CNeoSelect* s) {
       auto* t = static_cast<CNeoStringSelect*>(s);
       EXPECT_STREQ(t->getText(), "Mixed Case");
       EXPECT_FALSE(t->caseSensitive());
       EXPECT_TRUE(t->caseBinding());
     }},
    // Unlike the native buffer, a heap text is not cut.
    {"heap text of 1000 bytes kept whole", [] { return new CNeoStringSelect(kNum, std::string(1000, 'q').c_str()); },
     NeoTag4("text"),
     [](CNeoSelect* s) {
       // Comparing whole strings checks the length as well as the content, and 1000 bytes is well
       // past what a one-byte length could hold.
       EXPECT_EQ(std::string(static_cast<CNeoStringSelect*>(s)->getText()), std::string(1000, 'q'));
     }},
    {"empty heap text", [] { return new CNeoStringSelect(kNum, ""); }, NeoTag4("text"),
     [](CNeoSelect* s) {
       // Empty text is stored as length 0 and comes back as a null pointer, not as an empty
       // string, so callers of getText have to expect null.
       EXPECT_EQ(static_cast<CNeoStringSelect*>(s)->getText(), nullptr);
       EXPECT_TRUE(static_cast<CNeoStringSelect*>(s)->caseSensitive());
     }},
    {"and of heap text and unsigned",
     [] {
       // The constructor takes the first child and appendChild adds the others behind it; the
       // checks below rely on that order. The test hands the children over and never deletes them
       // itself.
       auto* a = new CNeoAndSelect(new CNeoStringSelect(NeoTag4("subj"), "re: lunch"));
       a->appendChild(new CNeoUnsignedLongSelect(kNum, 7));
       return a;
     },
     NeoTag4("AND "),
     [](CNeoSelect* s) {
       auto* a = static_cast<CNeoAndSelect*>(s);
       // The count has to be right before the children are touched. A failed ASSERT leaves just
       // this lambda, and the round trip goes on to its trailer check.
       ASSERT_EQ(a->childCount(), 2);
       // The type is confirmed before the downcast, since a child of another class would make the
       // cast invalid.
       ASSERT_EQ(a->childAt(0)->typeTag(), NeoTag4("text"));
       EXPECT_EQ(a->childAt(0)->getTag(), NeoTag4("subj"));
       EXPECT_STREQ(static_cast<CNeoStringSelect*>(a->childAt(0))->getText(), "re: lunch");
       ASSERT_EQ(a->childAt(1)->typeTag(), NeoTag4("ulng"));
       EXPECT_EQ(static_cast<CNeoUnsignedLongSelect*>(a->childAt(1))->getValue(), 7u);
     }},
    {"and of long and text",
     [] {
       auto* a = new CNeoAndSelect(new CNeoLongSelect(kNum, 9));
       a->appendChild(new CNeoNativeStringSelect(NeoTag4("name"), "zed"));
       // Reordering is allowed by default, so only switching it off proves that the setting is
       // stored. The next case checks the default.
       a->setReorderAllowed(false);
       return a;
     },
     NeoTag4("AND "),
     [](CNeoSelect* s) {
       auto* a = static_cast<CNeoAndSelect*>(s);
       ASSERT_EQ(a->childCount(), 2);
       EXPECT_EQ(static_cast<CNeoLongSelect*>(a->childAt(0))->getValue(), 9);
       EXPECT_STREQ(static_cast<CNeoNativeStringSelect*>(a->childAt(1))->getText(), "zed");
       EXPECT_FALSE(a->reorderAllowed());
     }},
    {"or holding an and",
     [] {
       auto* inner = new CNeoAndSelect(new CNeoShortSelect(kNum, 1));
       inner->appendChild(new CNeoShortSelect(kNum, 2));
       // The inner compound is written as a child like any other, so reading it back means that
       // the reader calls itself and then returns to the outer list for the long select.
       auto* o = new CNeoOrSelect(inner);
       o->appendChild(new CNeoLongSelect(kNum, 3));
       return o;
     },
     NeoTag4("OR  "),
     [](CNeoSelect* s) {
       auto* o = static_cast<CNeoOrSelect*>(s);
       ASSERT_EQ(o->childCount(), 2);
       // A compound has no field tag of its own and answers getTag with its type tag.
       ASSERT_EQ(o->childAt(0)->getTag(), NeoTag4("AND "));
       EXPECT_EQ(static_cast<CNeoAndSelect*>(o->childAt(0))->childCount(), 2);
       EXPECT_EQ(static_cast<CNeoLongSelect*>(o->childAt(1))->getValue(), 3);
       EXPECT_TRUE(o->reorderAllowed());
     }},
};

class StoredRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Writes a select, reads it back through the registered factory for its type tag and compares what
// every class has in common before the case's own check looks at the value.
TEST_P(StoredRoundTrip, RebuildsThroughTheRegistry) {
  const RoundTrip& c = GetParam();
  std::unique_ptr<CNeoSelect> original(c.make());
  Bytes bytes = Write(*original);
  // Something after the select must still be where the reader leaves off.
  Bytes trailer = Be32(0xA5A5A5A5);
  bytes.insert(bytes.end(), trailer.begin(), trailer.end());
  MemoryStream stream;
  stream.bytes = bytes;
  stream.setLength(static_cast<NeoMark>(bytes.size()), false);
  // Only the leading type tag tells the reader which class to create; the test passes no hint.
  std::unique_ptr<CNeoSelect> back(stream.readSelect(kNeoNullTag));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->typeTag(), c.readBackType);
  EXPECT_EQ(back->getTag(), original->getTag());
  EXPECT_EQ(back->getOperator(), original->getOperator());
  c.check(back.get());
  // A reader that took one byte too many or too few would get a different number here, even if the
  // select itself looked right.
  EXPECT_EQ(stream.readULong(kNeoNullTag), 0xA5A5A5A5u);
}

// Test names may hold only letters, digits and underscores, so everything else is replaced: "id 0
// matches anything" becomes id_0_matches_anything. Two case names must not become equal this way.
INSTANTIATE_TEST_SUITE_P(Classes, StoredRoundTrip, ::testing::ValuesIn(kRoundTrips), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return n;
});

TEST(StoredSelect, RangeWritesItsBoundsAndUnknownTypesReadAsNothing) {
  // The range turns its two plain keys into bounds: the lower one gets operator 6 (equal or
  // above), the upper one 3 (equal or below). The two selects below are built with those operators
  // to produce the expected bytes.
  CNeoRangeSelect r(new CNeoLongSelect(kNum, 10), new CNeoLongSelect(kNum, 20));
  CNeoLongSelect low(kNum, 10), high(kNum, 20);
  low.setOperator(6);
  high.setOperator(3);
  EXPECT_EQ(Write(r), Cat({Be32(kNum), Write(low), Be32(kNum), Write(high)}));
  // A type tag without a registry record reads as nothing.
  CNeoLongSelect unknown(kNum, 1);
  Bytes bytes = Write(unknown);
  const Bytes zz = Be32(NeoTag4("zzzz"));
  // Just the first four bytes are replaced. The rest stays a valid long select, so the null result
  // is due to the tag alone.
  std::copy(zz.begin(), zz.end(), bytes.begin());
  EXPECT_EQ(Read(bytes), nullptr);
}

TEST(StoredSelect, HeapTextAndUnsignedGoldenBytes) {
  // Heap text has a four-byte length in front, where the native text has a single byte. That is
  // why it can be longer than 255 bytes.
  CNeoStringSelect text(kNum, "abc");
  // type tag, operator, tag, list count, match anything, csen, ccon, length, text.
  EXPECT_EQ(Write(text),
            Cat({Be32(NeoTag4("text")), Be32(2), Be32(kNum), {0, 0}, {0}, {0xFF, 0x00}, Be32(3), {'a', 'b', 'c'}}));
  // A null text is stored as length 0 with no bytes after it.
  CNeoStringSelect none(kNum, nullptr);
  EXPECT_EQ(Write(none), Cat({Be32(NeoTag4("text")), Be32(2), Be32(kNum), {0, 0}, {0}, {0xFF, 0x00}, Be32(0)}));
  CNeoUnsignedLongSelect u(kNum, 0x80000000u);
  EXPECT_EQ(Write(u), Cat({Be32(NeoTag4("ulng")), Be32(2), Be32(kNum), {0, 0}, {0}, Be32(0x80000000u)}));
}

TEST(SelectRegistry, RecordsByTagAndByName) {
  struct Case {
    NeoTag tag;
    const char* name;
    // Zero means that the record has no parent.
    NeoTag parent;
    NeoTag makes;  // type tag of what the factory makes; 0: no factory
  } cases[] = {
      {NeoTag4("OR  "), "CNeoOrSelect", 0, NeoTag4("OR  ")},
      {NeoTag4("AND "), "CNeoAndSelect", 0, NeoTag4("AND ")},
      {NeoTag4("rang"), "CNeoRangeSelect", 0, NeoTag4("AND ")},
      {NeoTag4("scls"), "CNeoClassSelect", 0, 0xFFFFFFFF},
      {NeoTag4("styp"), "CNeoTypeSelect", 0, 0},
      {NeoTag4("bool"), "CNeoBooleanSelect", NeoTag4("styp"), NeoTag4("bool")},
      {NeoTag4("doub"), "CNeoDoubleSelect", NeoTag4("styp"), NeoTag4("doub")},
      {NeoTag4("sing"), "CNeoFloatSelect", NeoTag4("styp"), NeoTag4("sing")},
      {NeoTag4("long"), "CNeoLongSelect", NeoTag4("styp"), NeoTag4("long")},
      {NeoTag4("exte"), "CNeoLongDoubleSelect", NeoTag4("styp"), NeoTag4("exte")},
      {NeoTag4("TEXT"), "CNeoNativeStringSelect", NeoTag4("styp"), NeoTag4("TEXT")},
      {NeoTag4("shor"), "CNeoShortSelect", NeoTag4("styp"), NeoTag4("shor")},
      {NeoTag4("ID  "), "CNeoIDSelect", NeoTag4("ulng"), NeoTag4("ulng")},
      {NeoTag4("ulng"), "CNeoUnsignedLongSelect", NeoTag4("styp"), NeoTag4("ulng")},
      {NeoTag4("text"), "CNeoStringSelect", NeoTag4("styp"), NeoTag4("text")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNeoMetaSelect* byTag = NeoFindMetaSelect(c.tag);
    ASSERT_NE(byTag, nullptr);
    // Both lookups must give the very same record, not just two records with equal content.
    EXPECT_EQ(NeoFindMetaSelect(c.name), byTag);
    EXPECT_STREQ(byTag->name(), c.name);
    EXPECT_EQ(static_cast<NeoTag>(byTag->parentID(0)), c.parent);
    // A class without a factory cannot be created from a stream, so there is nothing more to check
    // for it.
    if (!c.makes) {
      EXPECT_EQ(byTag->selectFactory(), nullptr);
      continue;
    }
    std::unique_ptr<CNeoSelect> made(byTag->selectFactory()());
    ASSERT_NE(made, nullptr);
    // This value marks a row whose factory must make something, but whose type tag is left
    // unchecked.
    if (c.makes != 0xFFFFFFFF) {
      EXPECT_EQ(made->typeTag(), c.makes);
    }
  }
  // The id select's parent is a record of its own.
  CNeoMetaSelect* id = NeoFindMetaSelect(kNeoIDTag);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->parentMeta(0), NeoFindMetaSelect(NeoTag4("ulng")));
  EXPECT_EQ(NeoFindMetaSelect(NeoTag4("zzzz")), nullptr);
  // The common base class has no record, and a null name is answered with null like an unknown
  // one.
  EXPECT_EQ(NeoFindMetaSelect("CNeoSelect"), nullptr);
  EXPECT_EQ(NeoFindMetaSelect(static_cast<const char*>(nullptr)), nullptr);
}

TEST(IDSelectSlot, FirstRequestTakesTheStaticSlotUntilGivenBack) {
  // The slot is shared by the whole process, so the test makes sense only if no id select from
  // elsewhere still occupies it.
  ASSERT_FALSE(NeoStaticIDSelectLent());
  auto* a = new CNeoIDSelect(5);
  EXPECT_EQ(static_cast<const void*>(a), NeoStaticIDSelectSlot());
  EXPECT_TRUE(NeoStaticIDSelectLent());
  // The slot holds one object. While it is taken, a further id select gets other memory and the
  // two keep separate ids.
  auto* b = new CNeoIDSelect(6);
  EXPECT_NE(static_cast<const void*>(b), NeoStaticIDSelectSlot());
  EXPECT_EQ(a->getID(), 5u);
  EXPECT_EQ(b->getID(), 6u);
  // Deleting the occupant frees the slot at once, although b is still alive, and the next new gets
  // it again.
  delete a;
  EXPECT_FALSE(NeoStaticIDSelectLent());
  auto* c = new CNeoIDSelect(7);
  EXPECT_EQ(static_cast<const void*>(c), NeoStaticIDSelectSlot());
  delete b;
  delete c;
  EXPECT_FALSE(NeoStaticIDSelectLent());
}

}  // namespace
