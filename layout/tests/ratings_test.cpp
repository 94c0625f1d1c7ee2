// Content ratings as layout carries them out, over a double of the rating
// service: labels parse as "over" or "within", and the refusal replaces
// the document before its content.
#include <gtest/gtest.h>
#include "layout/tests/test_timers.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "layout_harness.h"
#include "net/netpics.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"

using lotest::TestView;

namespace {

std::vector<std::string> gLoaded;

// Labels of a service whose limit for "s" is 2: 3 is over, 1 within.
const char kOver[] = "(PICS-1.0 \"http://svc.test/v1\" l r (s 3))";
const char kWithin[] = "(PICS-1.0 \"http://svc.test/v1\" l r (s 1))";

void SetRatings(bool enabled, bool mustBeRated) {
  PREF_WriteBool("browser.PICS.ratings_enabled", enabled);
  PREF_WriteBool("browser.PICS.pages_must_be_rated", mustBeRated);
  PICS_ReadPrefs();
}

}  // namespace

static int TestOpenURLInContext(ViewContext*, URLRecord* url) {
  gLoaded.push_back(url->address);
  return 0;
}

namespace {

struct RatingsTest : testing::Test {
  void SetUp() override {
    PREF_Init(nullptr);
    PREF_WriteBool("browser.PICS.service.http___svc_test_v1.service_enabled", true);
    PREF_WriteInt("browser.PICS.service.http___svc_test_v1.s", 2);
    SetRatings(true, false);
    PICS_ForgetLabelTrees();
    gLoaded.clear();
    lotest::ClearTimers();
  }
  void TearDown() override {
    SetRatings(false, false);
    lotest::ClearTimers();
  }
  // Lays out the page with the response headers given.
  int Load(TestView& v, const char* address, const std::vector<std::pair<const char*, const char*>>& headers,
           const std::string& html) {
    URLRecord* url = NET_AllocURLRecord(address, 0);
    for (const auto& [name, value] : headers) NET_AddResponseHeader(url, name, value);
    int status = v.LoadRecord(url, {html});
    refused = url->ratingRefused;
    NET_ReleaseURLRecord(url);
    while (lotest::RunOneTimer()) {
    }
    return status;
  }
  bool refused = false;
};

TEST_F(RatingsTest, AHeaderOverTheLimitsRefusesBeforeTheContent) {
  TestView v;
  Load(v, "http://host/page.html", {{"PICS-Label", "(PICS-1.0 \"http://svc.test/v1\"\r\n l r (s 3))"}},
       "<p>hidden text<p>more");
  EXPECT_TRUE(refused);
  ASSERT_EQ(gLoaded.size(), 1u);
  EXPECT_EQ(gLoaded[0].rfind("about:pics?Destination=http%3A//host/page.html&Service=", 0), 0u) << gLoaded[0];
  EXPECT_NE(gLoaded[0].find("&s=3.000000"), std::string::npos) << gLoaded[0];
  EXPECT_LE(v.Texts().size(), 1u);  // at most the first run before the check
}

TEST_F(RatingsTest, WithinTheLimitsOrOffOrExempt) {
  TestView within;
  Load(within, "http://host/page.html", {{"pics-label", kWithin}}, "<p>shown");
  EXPECT_FALSE(refused);
  EXPECT_TRUE(gLoaded.empty());
  EXPECT_FALSE(within.Texts().empty());
  SetRatings(false, false);
  TestView off;
  Load(off, "http://host/page.html", {{"PICS-Label", kOver}}, "<p>shown");
  EXPECT_FALSE(refused);
  SetRatings(true, true);
  for (const char* address : {"about:blank", "view-source:http://host/x"}) {
    SCOPED_TRACE(address);
    TestView exempt;
    Load(exempt, address, {{"PICS-Label", kOver}}, "<p>shown");
    EXPECT_FALSE(refused);
  }
  TestView local;  // unrated, but only unrated web pages are refused
  Load(local, "file:/tmp/x.html", {}, "<p>shown");
  EXPECT_FALSE(refused);
  EXPECT_TRUE(gLoaded.empty());
}

TEST_F(RatingsTest, UnratedHttpPagesAreRefusedWhereTheyMustBeRated) {
  SetRatings(true, true);
  TestView v;
  Load(v, "http://host/page.html", {}, "<p>text");
  EXPECT_TRUE(refused);
  EXPECT_EQ(gLoaded, std::vector<std::string>{"about:pics?Destination=http%3A//host/page.html&NO_RATING"});
  // A label that does not parse decides nothing: the page still counts as unrated.
  TestView garbled;
  Load(garbled, "http://host/other.html", {{"PICS-Label", "(PICS-1.0 \"http://svc.test/v1\" l r (s"}}, "<p>x");
  EXPECT_TRUE(refused);
  // Without the rule an unlabelled page loads.
  SetRatings(true, false);
  TestView free;
  Load(free, "http://host/third.html", {}, "<p>x");
  EXPECT_FALSE(refused);
}

TEST_F(RatingsTest, AMetaLabelAfterTheContentIsCheckedAtOnce) {
  TestView v;
  URLRecord* url = NET_AllocURLRecord("http://host/page.html", 0);
  std::string meta = std::string("<meta http-equiv=PICS-Label content='") + kOver + "'><p>later words";
  v.LoadRecord(url, {"<p>first words", meta});
  EXPECT_TRUE(url->ratingRefused);
  NET_ReleaseURLRecord(url);
  EXPECT_TRUE(lotest::RunOneTimer());
  ASSERT_EQ(gLoaded.size(), 1u);
  EXPECT_NE(gLoaded[0].find("&s=3.000000"), std::string::npos);
  for (LO_Item* t : v.Texts()) EXPECT_EQ(std::string(t->text.text).find("later"), std::string::npos);
}

TEST(Ratings, ExemptKinds) {
  for (const char* a : {"about:", "internal-icon-show-x", "javascript:1", "view-source:x", "wysiwyg://1/x"}) {
    URLRecord* url = NET_AllocURLRecord(a, 0);
    EXPECT_TRUE(LO_RatingExempt(url)) << a;
    NET_ReleaseURLRecord(url);
  }
  URLRecord* http = NET_AllocURLRecord("http://h/", 0);
  EXPECT_FALSE(LO_RatingExempt(http));
  NET_ReleaseURLRecord(http);
  EXPECT_TRUE(LO_RatingExempt(nullptr));
}

}  // namespace

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_WindowOps ops = {};
    ops.openURLInContext = TestOpenURLInContext;
    FE_InstallWindowOps(ops);
  }
});
