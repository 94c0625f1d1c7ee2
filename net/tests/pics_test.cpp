// Content ratings: the label reader, the comparison with the user's limits,
// the cached label trees, the explanation address, the session switches,
// the settings' password and the META label finder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/netpics.h"
#include "net/neturl.h"
#include "nettest.h"
#include "prefs/prefapi.h"

namespace nettest {
namespace {

const char kPrefix[] = "browser.PICS.service.http___svc_test_v1";

class Pics : public ::testing::Test {
 protected:
  void SetUp() override {
    PREF_SetNotify(true);  // as after start-up
    PREF_WriteBool((std::string(kPrefix) + ".service_enabled").c_str(), true);
    // Limits are the highest values still allowed: s 2 passes and s 3 is refused, and with a limit
    // of 0 a v of 1 is too much.
    PREF_WriteInt((std::string(kPrefix) + ".s").c_str(), 2);
    PREF_WriteInt((std::string(kPrefix) + ".v").c_str(), 0);
    PICS_ForgetLabelTrees();
  }
  void TearDown() override { PICS_ForgetLabelTrees(); }
  // 0 means within the limits, 1 over them, 2 no decision. Comparing also stores a generic label
  // in the tree cache, which the tree checks further down rely on.
  int Judge(const std::string& text, const char* address) {
    PICSLabel* label = PICS_ParseLabel(text.c_str());
    int result = label ? PICS_CompareLabelToUserSettings(label, address) : -1;
    PICS_FreeLabel(label);
    return result;
  }
};

TEST_F(Pics, LabelsAgainstTheLimits) {
  struct Case {
    const char* label;
    const char* address;
    int result;  // -1: does not parse
  } cases[] = {
      {"(PICS-1.0 \"http://svc.test/v1\" l r (s 3))", "http://h/p", 1},
      {"(PICS-1.0 \"http://svc.test/v1\" l r (s 2))", "http://h/p", 0},
      {"(PICS-1.0 \"HTTP://SVC.TEST/v1\" labels ratings (s 1 v 0 n 9))", "http://h/p", 0},  // n is not limited
      {"(PICS-1.0 \"http://svc.test/v1\" l by \"me\" on \"1998.01.01T00:00-0000\" r (v 1))", "http://h/p", 1},
      {"(PICS-1.0 \"http://svc.test/v1\" l r (s (0 1 3)))", "http://h/p", 1},  // the highest value counts
      {"(PICS-1.0 \"http://svc.test/v1\" l (r (s 1)) (r (s 0)))", "http://h/p", 0},
      // Another service, or a label for another address: no decision.
      {"(PICS-1.0 \"http://other.test/\" l r (s 9))", "http://h/p", 2},
      {"(PICS-1.0 \"http://svc.test/v1\" l for \"http://elsewhere/\" r (s 3))", "http://h/p", 2},
      {"(PICS-1.0 \"http://svc.test/v1\" l for \"/p\" r (s 3))", "http://h/p/q", 1},
      // Labels that do not parse are no labels.
      {"(PICS-1.0 \"http://svc.test/v1\" l r (s 3)", "http://h/p", -1},
      {"(PICS-1.0 \"http://svc.test/v1\" l r (s x))", "http://h/p", -1},
      {"(PICS-1.0 \"http://svc.test/v1\" error (no-ratings))", "http://h/p", -1},
      {"PICS-1.0 \"http://svc.test/v1\" l r (s 1)", "http://h/p", -1},
      {"(PICS-1.0 \"http://svc.test/v1\" r (s 1))", "http://h/p", -1},
      {"", "http://h/p", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(Judge(c.label, c.address), c.result) << c.label;
  // Turning the service off makes the label that gave 1 in the first row give 2, although its
  // limits are still set.
  PREF_WriteBool((std::string(kPrefix) + ".service_enabled").c_str(), false);
  EXPECT_EQ(Judge("(PICS-1.0 \"http://svc.test/v1\" l r (s 3))", "http://h/p"), 2);
}

TEST_F(Pics, GenericLabelsCoverTheirTree) {
  EXPECT_EQ(Judge("(PICS-1.0 \"http://svc.test/v1\" l gen true for \"http://www.site.test/\" r (s 3))",
                  "http://www.site.test/a"),
            1);
  PICSLabel* label = nullptr;
  bool refused = false;
  // /b/c was not judged itself: the answer comes from the tree label stored while judging /a,
  // refused because s 3 is over 2.
  ASSERT_NE(PICS_CheckLabelTree("http://www.site.test/b/c", &label, &refused), nullptr);
  EXPECT_TRUE(refused);
  EXPECT_EQ(PICS_CheckLabelTree("http://other.test/", &label, &refused), nullptr);
  // A bare domain with one dot is judged but not cached.
  EXPECT_EQ(
      Judge("(PICS-1.0 \"http://svc.test/v1\" l gen true for \"http://site.test\" r (s 0))", "http://site.test/a"), 0);
  EXPECT_EQ(PICS_CheckLabelTree("http://site.test/z", &label, &refused), nullptr);
  // A label without "generic" is not cached either.
  EXPECT_EQ(Judge("(PICS-1.0 \"http://svc.test/v1\" l for \"http://x.y.test/\" r (s 0))", "http://x.y.test/a"), 0);
  // The address lies under the label's and the host has two dots, so only the missing "gen true"
  // keeps it out of the cache.
  EXPECT_EQ(PICS_CheckLabelTree("http://x.y.test/b", &label, &refused), nullptr);
}

TEST_F(Pics, ExplanationAddresses) {
  char* none = PICS_RatingsPageURL(nullptr, "http://h/a b");
  EXPECT_STREQ(none, "about:pics?Destination=http%3A//h/a%20b&NO_RATING");
  free(none);
  PICSLabel* label = PICS_ParseLabel("(PICS-1.0 \"http://svc.test/v1\" l r (s 3 v-x 1.5))");
  ASSERT_NE(label, nullptr);
  char* url = PICS_RatingsPageURL(label, nullptr);
  // A null destination is written as none. Values get six decimals, and v-x becomes v_x by the
  // same rule as setting names.
  EXPECT_STREQ(url, "about:pics?Destination=none&Service=http%3A//svc.test/v1&s=3.000000&v_x=1.500000");
  free(url);
  PICS_FreeLabel(label);
  EXPECT_EQ(PICS_PrefNameComponent("1a-b.C"), "_a_b_C");
}

TEST_F(Pics, SessionSwitchesAreReadAtOnceAndReset) {
  PICS_Init(nullptr);  // watches the settings from now on
  PREF_WriteBool("browser.PICS.ratings_enabled", true);
  EXPECT_TRUE(PICS_RatingsEnabled());
  // Works like a push button: writing true switches ratings off for the session, and the setting
  // itself reads false again straight after. The opposite switch below behaves the same way.
  PREF_WriteBool("browser.PICS.disable_for_this_session", true);
  EXPECT_FALSE(PICS_RatingsEnabled());
  EXPECT_FALSE(PREF_BoolValue("browser.PICS.disable_for_this_session"));
  PREF_WriteBool("browser.PICS.reenable_for_this_session", true);
  EXPECT_TRUE(PICS_RatingsEnabled());
  EXPECT_FALSE(PREF_BoolValue("browser.PICS.reenable_for_this_session"));
  PREF_WriteBool("browser.PICS.pages_must_be_rated", true);
  EXPECT_TRUE(PICS_PagesMustBeRated());
  PREF_WriteBool("browser.PICS.pages_must_be_rated", false);
  PREF_WriteBool("browser.PICS.ratings_enabled", false);
  EXPECT_FALSE(PICS_RatingsEnabled());
}

TEST_F(Pics, PasswordsAreComparedAsDigests) {
  // The 20 bytes of a SHA-1 digest give 27 base64 characters and one '='. The string belongs to
  // the caller.
  char* hash = PICS_HashPassword("abc");
  // SHA-1 of "abc" in base64.
  EXPECT_STREQ(hash, "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
  free(hash);
}

TEST_F(Pics, TheFinderReadsMetaLabelsSplitOverWrites) {
  URLRecord* r = NET_AllocURLRecord("http://www.split.test/page", 0);
  NetStream* s = NET_PICSLabelFinderStream(FO_PRESENT, nullptr, r, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(s->name), "PICSLabelFinder");
  EXPECT_TRUE(r->dontCache);
  EXPECT_EQ(s->isWriteReady(s->data), 0x7fffffffu);
  // Two decoys come first, a META written by a script and one in a comment; neither may be taken
  // for the label. The real tag differs in case and has a line break inside its quoted label.
  std::string page =
      "<html><script>document.write('<meta http-equiv=PICS-Label content=x>')</script>"
      "<!-- <meta> --><META HTTP-EQUIV=\"pics-label\" CONTENT='(PICS-1.0 \"http://svc.test/v1\"\r\n"
      " l gen true for \"http://www.split.test/\" r (s 3))'><p>";
  // Cuts the page after the "EQ" of the real tag; the script's copy is in small letters and is not
  // found. The finder must keep the unfinished tag until the second write.
  size_t half = page.find("EQUIV") + 2;
  EXPECT_EQ(s->putBlock(s->data, page.data(), static_cast<int32_t>(half)), 0);
  EXPECT_EQ(s->putBlock(s->data, page.data() + half, static_cast<int32_t>(page.size() - half)), 0);
  s->complete(s->data);
  free(s);
  PICSLabel* label = nullptr;
  bool refused = false;
  EXPECT_NE(PICS_CheckLabelTree("http://www.split.test/other", &label, &refused), nullptr);
  EXPECT_TRUE(refused);
  NET_ReleaseURLRecord(r);
  EXPECT_EQ(PICS_TagAttribute(" a=1 B = 'x y' c", "b"), "x y");
  EXPECT_EQ(PICS_TagAttribute(" a=1", "c"), "");
}

}  // namespace
}  // namespace nettest
