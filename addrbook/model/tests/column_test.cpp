// Standard column names and tokens.
#include <gtest/gtest.h>

#include "addrbook/model/abcolumn.h"

namespace {

// Looks names up as tokens and tokens as names: letter case is ignored going in, lower case comes
// back, and an unknown or empty name gives 0.
TEST(Column, NamesAndTokensBothWays) {
  struct Case {
    const char* name;
    ab_column_uid token;
  } cases[] = {{"email", 70},           {"EMAIL", 70},       {"Email", 70},
               {"isperson", 6},         {"anyphone", 870},   {"?col-name-108?", 878},
               {"?COL-NAME-117?", 950}, {"nosuchcolumn", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(AB_ColumnNameToToken(c.name), c.token) << c.name;
  EXPECT_STREQ(AB_ColumnTokenToName(70), "email");
  EXPECT_STREQ(AB_ColumnTokenToName(870), "anyphone");
  EXPECT_EQ(AB_ColumnTokenToName(AB_Column_kGivenName), std::string("givenname"));
  EXPECT_EQ(AB_ColumnTokenToName(AB_Column_kCellPhone), std::string("cellphone"));
  EXPECT_EQ(AB_ColumnTokenToName(AB_Column_kPostalAddress), std::string("postaladdress"));
  // The two ways are not mirror images: "?col-name-108?" gives 878 above, yet 878 has no name to
  // give back.
  for (ab_column_uid bad : {0u, 7u, 15u, 878u}) EXPECT_EQ(AB_ColumnTokenToName(bad), nullptr) << bad;
}

}  // namespace
