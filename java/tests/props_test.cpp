// The system-property table: languages and regions of locale names, what
// stands in without a locale or settings, the order of entries, and which
// names go to the machine as options.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "java/bjprops.h"

namespace {

// Checks how a locale name splits into language and region, how the property table is built from
// its inputs, and which names may become options. The table is an ordered list of name and value
// pairs that can hold a name twice, so the tests check order by position in the list and read
// final values through a map made from it.
TEST(JavaProperties, LocaleNamesGiveLanguageAndRegion) {
  struct Case {
    const char* locale;
    const char* language;
    const char* region;
  } cases[] = {
      {"ja_JP.eucJP", "ja", "JP"}, {"de_CH.ISO8859-1", "de", ""}, {"korean", "ko", ""},
      {"ko_korea", "ko", "KO"},    {"ko_kr", "ko", ""},           {"English_United-Kingdom", "en", "GB"},
      {"klingon_US", "en", "US"},  {"zh_CN.UTF-8", "zh", ""},     {"", "en", ""},
      {"fr_", "fr", ""},
  };
  for (const Case& c : cases) {
    // Both strings are fresh for each case, so an empty expected region holds whether the call
    // clears its output or leaves it untouched.
    std::string language, region;
    BJ_LocaleLanguageRegion(c.locale, &language, &region);
    EXPECT_EQ(language, c.language) << c.locale;
    EXPECT_EQ(region, c.region) << c.locale;
  }
}

// Later pairs overwrite earlier ones, so a repeated name ends with its last value. The map is
// returned by value and is not const, because indexing a missing name inserts an empty string;
// absence is therefore tested with count.
std::map<std::string, std::string> Last(const BJ_Properties& p) {
  std::map<std::string, std::string> m;
  for (const auto& [k, v] : p) m[k] = v;
  return m;
}

TEST(JavaProperties, TableWithALocaleAndWithout) {
  BJ_PropertyInputs in;
  in.lcCtype = "ja_JP.eucJP";
  in.userName = "ann";
  in.userHome = "/home/ann/.corvanis";
  in.envUser = "root";
  in.extra = {{"corvanis.trace", "1"}, {"user.name", "override"}};
  BJ_Properties p = BJ_SystemProperties(in);
  // Fatal on purpose: the next lines read the front and the fourth entry by position, which a
  // shorter table might not have.
  ASSERT_GE(p.size(), 30u);
  EXPECT_EQ(p.front(), (std::pair<std::string, std::string>("java.version", "1.1.5")));
  EXPECT_EQ(p[3].second, "45.3");
  auto m = Last(p);
  EXPECT_EQ(m["user.lc_ctype"], "ja_JP.eucJP");
  EXPECT_EQ(m["user.language"], "ja");
  EXPECT_EQ(m["user.region"], "JP");
  EXPECT_EQ(m["user.home"], "/home/ann/.corvanis");
  EXPECT_EQ(m["user.name"], "override");  // extras come last and win
  EXPECT_EQ(m["line.separator"], "\n");
  EXPECT_EQ(m["console.bufferlength"], "32768");
  EXPECT_EQ(m.count("vellumo.home"), 0u);

  BJ_PropertyInputs bare;
  bare.envProgramHome = "/opt/v";
  auto b = Last(BJ_SystemProperties(bare));
  EXPECT_EQ(b["user.language"], "en");
  EXPECT_EQ(b["file.encoding"], "8859_1");
  EXPECT_EQ(b.count("user.lc_ctype"), 0u);
  EXPECT_EQ(b.count("user.region"), 0u);
  EXPECT_EQ(b["user.name"], "?");
  EXPECT_EQ(b["user.home"], "/");
  EXPECT_EQ(b["vellumo.home"], "/opt/v");
}

TEST(JavaProperties, OnlyHarmlessNamesBecomeOptions) {
  for (const char* name : {"user.language", "user.home", "awt.appletWarning", "corvanis.trace"})
    EXPECT_TRUE(BJ_PropertyIsOption(name)) << name;
  for (const char* name : {"java.version", "awt.toolkit", "file.encoding", "java.class.path", "os.name"})
    EXPECT_FALSE(BJ_PropertyIsOption(name)) << name;
}

}  // namespace
