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
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"

using lotest::TestView;

struct PICSLabel {
  bool over;
};

namespace {

bool gEnabled = false, gMustBeRated = false;
std::vector<std::string> gParsed, gLoaded;

}  // namespace

bool PICS_RatingsEnabled() { return gEnabled; }
bool PICS_PagesMustBeRated() { return gMustBeRated; }
PICSLabel* PICS_ParseLabel(const char* text) {
  gParsed.push_back(text);
  if (strstr(text, "over")) return new PICSLabel{true};
  if (strstr(text, "within")) return new PICSLabel{false};
  return nullptr;
}
void PICS_FreeLabel(PICSLabel* label) { delete label; }
int PICS_CompareLabelToUserSettings(PICSLabel* label, const char*) { return label->over ? 1 : 0; }
char* PICS_RatingsPageURL(PICSLabel* label, const char*) {
  return strdup(label ? "about:pics?over" : "about:pics?none");
}
static int TestOpenURLInContext(ViewContext*, URLRecord* url) {
  gLoaded.push_back(url->address);
  return 0;
}

namespace {

struct RatingsTest : testing::Test {
  void SetUp() override {
    gEnabled = true;
    gMustBeRated = false;
    gParsed.clear();
    gLoaded.clear();
    lotest::ClearTimers();
  }
  void TearDown() override {
    gEnabled = false;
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
  Load(v, "http://host/page.html", {{"PICS-Label", "(PICS-1.0 \"svc\"\r\n over)"}}, "<p>hidden text<p>more");
  EXPECT_TRUE(refused);
  EXPECT_EQ(gLoaded, std::vector<std::string>{"about:pics?over"});
  ASSERT_EQ(gParsed.size(), 1u);
  EXPECT_EQ(gParsed[0], "(PICS-1.0 \"svc\"   over)");  // line ends become spaces
  EXPECT_LE(v.Texts().size(), 1u);                     // at most the first run before the check
}

TEST_F(RatingsTest, WithinTheLimitsOrOffOrExempt) {
  TestView within;
  Load(within, "http://host/page.html", {{"pics-label", "within"}}, "<p>shown");
  EXPECT_FALSE(refused);
  EXPECT_TRUE(gLoaded.empty());
  EXPECT_FALSE(within.Texts().empty());
  gEnabled = false;
  TestView off;
  Load(off, "http://host/page.html", {{"PICS-Label", "over"}}, "<p>shown");
  EXPECT_FALSE(refused);
  EXPECT_EQ(gParsed.size(), 1u);  // no header read while ratings are off
  gEnabled = true;
  gMustBeRated = true;
  for (const char* address : {"about:blank", "view-source:http://host/x"}) {
    SCOPED_TRACE(address);
    TestView exempt;
    Load(exempt, address, {{"PICS-Label", "over"}}, "<p>shown");
    EXPECT_FALSE(refused);
  }
  TestView local;  // unrated, but only unrated web pages are refused
  Load(local, "file:/tmp/x.html", {}, "<p>shown");
  EXPECT_FALSE(refused);
  EXPECT_TRUE(gLoaded.empty());
}

TEST_F(RatingsTest, UnratedHttpPagesAreRefusedWhereTheyMustBeRated) {
  gMustBeRated = true;
  TestView v;
  Load(v, "http://host/page.html", {}, "<p>text");
  EXPECT_TRUE(refused);
  EXPECT_EQ(gLoaded, std::vector<std::string>{"about:pics?none"});
}

TEST_F(RatingsTest, AMetaLabelAfterTheContentIsCheckedAtOnce) {
  TestView v;
  URLRecord* url = NET_AllocURLRecord("http://host/page.html", 0);
  v.LoadRecord(url, {"<p>first words", "<meta http-equiv=PICS-Label content='over'><p>later words"});
  EXPECT_TRUE(url->ratingRefused);
  NET_ReleaseURLRecord(url);
  EXPECT_TRUE(lotest::RunOneTimer());
  EXPECT_EQ(gLoaded, std::vector<std::string>{"about:pics?over"});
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
