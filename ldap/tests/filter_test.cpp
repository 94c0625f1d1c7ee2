// Search filter texts and the BER filters they encode to.
#include <gtest/gtest.h>
#include "ldap/tests/ldap_test_util.h"

#include <string>

#include "ldap/ldap.h"

namespace {

// One filter text and the lower-case hex, as ldtest::Hex writes it, of the bytes it must encode
// to.
struct FilterCase {
  const char* text;
  const char* hex;  // null: the text must be refused
};

class FilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTest, Encodes) {
  const FilterCase& c = GetParam();
  BerBuf* ber = BER_NewElementDER();
  // LDC_PutFilter takes a mutable pointer, so it gets a private copy and the literal in the table
  // stays out of its reach.
  std::string copy = c.text;
  int rc = LDC_PutFilter(ber, copy.data());
  if (!c.hex) {
    EXPECT_EQ(rc, -1) << c.text;
  } else {
    ASSERT_EQ(rc, 0) << c.text;
    // The bytes from start up to pos are what has been written so far. They may include zero
    // bytes, as in the \00 case, so they are compared as hex.
    EXPECT_EQ(ldtest::Hex(std::string(ber->start, ber->pos)), c.hex) << c.text;
  }
  BER_FreeElement(ber, 1);
}

// Take (cn=Babs*): a4 0c opens a substring filter, 04 02 636e is the type, 30 06 the list of parts
// and 80 04 42616273 the leading part. Middle parts are tagged 81 and trailing ones 82. An escaped
// star is plain data, so x\2a* gives the part 78 2a and one wildcard. A backslash before a hex
// digit needs a second digit, hence the refusal of \2x, while \) stands for the bracket itself.
// Cases are named by index because test names cannot hold filter punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterTest,
    ::testing::Values(
        FilterCase{"(cn=Babs*)", "a40c0402636e3006800442616273"},
        FilterCase{"(objectclass=*)", "870b6f626a656374636c617373"}, FilterCase{"cn=x", "a3070402636e040178"},
        FilterCase{"  (cn=x)", "a3070402636e040178"},
        FilterCase{"(&(cn=a)(sn=b))", "a012a3070402636e040161a3070402736e040162"},
        FilterCase{"(!(cn=a)(sn=b))", "a212a3070402636e040161a3070402736e040162"},
        FilterCase{"(|(cn=a)(!(sn=b)))", "a114a3070402636e040161a209a3070402736e040162"},
        FilterCase{"(& (cn=a) (sn=b))", "a012a3070402636e040161a3070402736e040162"},
        FilterCase{"(cn=a\\2ab)", "a3090402636e0403612a62"}, FilterCase{"(cn=\\28x\\29)", "a3090402636e0403287829"},
        FilterCase{"(cn=a\\)b)", "a3090402636e0403612962"}, FilterCase{"(cn=a\\00b)", "a3090402636e0403610062"},
        FilterCase{"(cn=*a*b*)", "a40c0402636e3006810161810162"},
        FilterCase{"(cn=a*z)", "a40c0402636e300680016182017a"},
        FilterCase{"(cn=a*m*z)", "a40f0402636e300980016181016d82017a"},
        FilterCase{"(cn=x\\2a*)", "a40a0402636e30048002782a"}, FilterCase{"(age>=5)", "a5080403616765040135"},
        FilterCase{"(age<=5)", "a6080403616765040135"}, FilterCase{"(cn~=bob)", "a8090402636e0403626f62"},
        FilterCase{"(cn;lang-en=x)", "a30f040a636e3b6c616e672d656e040178"},
        FilterCase{"(cn:dn:2.5.13.5:=x)", "a9148108322e352e31332e358202636e8301788401ff"},
        FilterCase{"(:dn:2.5.13.5:=x)", "a9108108322e352e31332e358301788401ff"},
        FilterCase{"(cn:2.5.13.5:=x)", "a9148108322e352e31332e358202636e830178840100"},
        FilterCase{"(cn:dn:=x)", "a90a8202636e8301788401ff"}, FilterCase{"(cn:foo:bar:=x)", nullptr},
        FilterCase{"(cn:=x)", nullptr}, FilterCase{"(cn=a", nullptr}, FilterCase{"(c n=a)", nullptr},
        FilterCase{"(cn=a))", nullptr}, FilterCase{"((cn=a)", nullptr}, FilterCase{"(cn)", nullptr},
        FilterCase{"(cn=\\2x)", nullptr}, FilterCase{"(&(cn=a)sn=b)", nullptr}, FilterCase{"(c\xc3\xa9=x)", nullptr}),
    [](const ::testing::TestParamInfo<FilterCase>& i) { return "case" + std::to_string(i.index); });

// Wraps one simple filter in depth AND filters: a depth of 2 gives (&(&(cn=a))).
std::string Nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "(&";
  s += "(cn=a)";
  for (int i = 0; i < depth; ++i) s += ")";
  return s;
}

TEST(FilterNesting, BoundedDepth) {
  // 64 levels is the deepest nesting accepted, and 65 the first refused.
  for (int depth : {10, 64}) {
    BerBuf* ber = BER_NewElementDER();
    std::string f = Nested(depth);
    EXPECT_EQ(LDC_PutFilter(ber, f.data()), 0) << depth;
    BER_FreeElement(ber, 1);
  }
  // The very deep text must get the same ordinary -1 as one level too many, however far its
  // brackets go on.
  for (int depth : {65, 100000}) {
    BerBuf* ber = BER_NewElementDER();
    std::string f = Nested(depth);
    EXPECT_EQ(LDC_PutFilter(ber, f.data()), -1) << depth;
    BER_FreeElement(ber, 1);
  }
}

}  // namespace
