// Two-part name keys and the begins-with select.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "addrbook/model/abnamekeys.h"
#include "objdb/neocoerce.h"
#include "objdb/neopersist.h"

namespace {

// Checks how two name parts share one fixed-size key, and how the begins-with select orders an
// entry against its text. The second test hands the select a small object whose valueByTag serves
// the name, so no database is opened.
TEST(NameKeys, TwoPartKeysCutTheLongerPart) {
  char key[AB_kTwoPartKeySize];
  AB_MakeTwoPartKey(key, "Al", "Smith");
  EXPECT_EQ(std::string(key, AB_kTwoPartKeySize), std::string("Al\0Smith\0", 9) + std::string(27, '\0'));
  // The parts share 34 characters beside their two NULs: 40+40 is cut to 22 and 12, 21+40 leaves
  // the second 13, and 24+11 costs the first part just one.
  struct Case {
    size_t first, second, keptFirst, keptSecond;
  } cases[] = {{30, 10, 24, 10}, {10, 30, 10, 24}, {40, 40, 22, 12},
               {21, 40, 21, 13}, {24, 11, 23, 11}, {22, 12, 22, 12}};
  for (const Case& c : cases) {
    AB_MakeTwoPartKey(key, std::string(c.first, 'g').c_str(), std::string(c.second, 'f').c_str());
    EXPECT_EQ(std::strlen(key), c.keptFirst) << c.first << "+" << c.second;
    EXPECT_EQ(std::strlen(AB_SecondKeyPart(key)), c.keptSecond) << c.first << "+" << c.second;
  }
}

class Named : public CNeoPersist {
 public:
  explicit Named(const char* n) : name(n) {}
  bool valueByTag(NeoTag tag, NeoTag type, void* out) override {
    // The type has to match as well as the tag; other requests go to the base class.
    if (tag == NeoTag4("cn  ") && type == kNeoTypeStrPtr) {
      *static_cast<const char**>(out) = name;
      return true;
    }
    return CNeoPersist::valueByTag(tag, type, out);
  }
  const char* name;
};

TEST(NameKeys, BeginsWithMatchesWithoutCase) {
  CNeoSubStringSelect smi(NeoTag4("cn  "), "smi");
  struct Case {
    const char* name;
    int16_t outcome;  // 2 equal, 1 less, 4 greater
  } cases[] = {{"Smith", 2}, {"SMITHERS", 2}, {"Smyth", 4}, {"Sam", 1}, {"", 1}};
  for (const Case& c : cases) {
    Named n(c.name);
    int16_t order = 0;
    smi.matchEntry(&n, -1, &order);
    EXPECT_EQ(order, c.outcome) << c.name;
  }
  CNeoSubStringSelect empty(NeoTag4("cn  "), "");
  Named blank(""), some("x");
  int16_t order = 0;
  empty.matchEntry(&blank, -1, &order);
  EXPECT_EQ(order, 2);
  // Empty text matches an empty name alone; "x" sorts after it.
  empty.matchEntry(&some, -1, &order);
  EXPECT_EQ(order, 4);
}

}  // namespace
