// about: pages through the engine: page information, the cache pages, the
// fixed pages, and the switches that turn pages off.
#include <gtest/gtest.h>

#include <string>

#include "httptest.h"
#include "net/netabout.h"
#include "net/neterror.h"
#include "net/netprefs.h"
#include "net/netstream.h"
#include "nettest.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/xp_context.h"

namespace nettest {
namespace {

class About : public HTTPTest {
 protected:
  void SetUp() override {
    HTTPTest::SetUp();
    NET_RegisterAboutModule();
  }
  void TearDown() override {
    PREF_WriteInt("network.dnsAttempt", 0);
    NET_ReadPreferences("network.dnsAttempt");
    HTTPTest::TearDown();
  }
  std::string Page(const char* address, int32_t* status) {
    size_t before = Captures().size();
    *status = Run(Make(address));
    return Captures().size() > before ? Captures().back().bytes : "";
  }
};

TEST_F(About, PageInformationOfAnUncachedAddress) {
  int32_t status = 0;
  std::string page = Page("about:http://h/x?a=\"1\"", &status);
  EXPECT_GE(status, 0);
  EXPECT_EQ(Captures().back().type, "text/html");
  EXPECT_NE(page.find("<B>Location:</B></TD><TD><A HREF=\"http://h/x?a=%221%22\">http://h/x?a=\"1\"</A>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("Not cached"), std::string::npos);
  EXPECT_NE(page.find("<B>Content Length:</B></TD><TD>Unknown"), std::string::npos);
  EXPECT_NE(page.find("Currently Unknown"), std::string::npos);
}

TEST_F(About, CachePagesAndFixedPages) {
  int32_t status = 0;
  std::string page = Page("about:memory-cache", &status);
  EXPECT_GE(status, 0);
  EXPECT_FALSE(page.empty());
  page = Page("about:cache", &status);
  EXPECT_GE(status, 0);
  page = Page("about:authors", &status);
  EXPECT_NE(page.find("about:authors</FONT> removed."), std::string::npos) << page;
  // The global history writes its own page.
  page = Page("about:global", &status);
  EXPECT_GE(status, 0);
  EXPECT_EQ(Captures().back().type, "text/html");
  EXPECT_EQ(page.rfind(FE_MessageText(14551), 0), 0u) << page;
  // Without the front end's own pages nothing answers about:blank.
  EXPECT_EQ(Run(Make("about:blank")), NET_UNRECOGNIZED_URL);
}

TEST_F(About, ASwitchedOffPageFallsThrough) {
  PREF_WriteInt("network.dnsAttempt", 0x004 | 0x080 | 0x200);
  NET_ReadPreferences("network.dnsAttempt");
  EXPECT_EQ(NET_AboutPageSwitches(), 0x284);
  size_t before = Captures().size();
  EXPECT_EQ(Run(Make("about:cache")), NET_UNRECOGNIZED_URL);
  EXPECT_EQ(Run(Make("about:global")), NET_UNRECOGNIZED_URL);
  EXPECT_EQ(Run(Make("about:authors")), NET_UNRECOGNIZED_URL);
  EXPECT_EQ(Captures().size(), before);
}

TEST_F(About, WindowPagesNameOnlyLiveWindows) {
  int32_t status = 0;
  // A pointer text of a window that is gone, or that never was one.
  Window gone;
  char text[64];
  snprintf(text, sizeof text, "about:FeCoNtExT=%p", static_cast<void*>(&gone.cx));
  EXPECT_EQ(Page(text, &status), "<H1>The window is now inactive</H1>");
  EXPECT_EQ(Page("about:FeCoNtExT=0x1234", &status), "<H1>The window is now inactive</H1>");
  EXPECT_EQ(Page("about:FeCoNtExT=junk", &status), "<H1>The window is now inactive</H1>");
  // The document page is a frameset about the asking window.
  URLRecord* r = Make("about:document");
  status = Run(r);
  EXPECT_GE(status, 0);
  std::string page = Captures().back().bytes;
  char pointer[32];
  snprintf(pointer, sizeof pointer, "%p", static_cast<void*>(&window.cx));
  EXPECT_NE(page.find("<FRAMESET ROWS=\"40%,60%\"><FRAME SRC=\"about:FeCoNtExT=" + std::string(pointer) + "\">"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<FRAME SRC=\"about:blank\" NAME=\"Internal_URL_Info\">"), std::string::npos) << page;
  EXPECT_STREQ(r->windowTarget, "%DocInfoWindow");
  EXPECT_STREQ(r->postData, pointer);
}

int WriteLaidOutPage(ViewContext*, NetStream* s) { return s->putBlock(s->data, "laid out", 8) >= 0 ? 1 : -1; }

// The laid-out page comes from the writer layout installs; without one the
// structure page gives the title only.
TEST_F(About, TheStructurePageTakesTheLaidOutPageFromItsWriter) {
  int32_t status = 0;
  char text[64];
  snprintf(text, sizeof text, "about:FeCoNtExT=%p", static_cast<void*>(&window.cx));
  XP_ContextListAdd(&window.cx);
  NET_SetDocumentInfoWriter(nullptr);
  std::string page = Page(text, &status);
  EXPECT_NE(page.find("has the following structure:<p><ul><li>"), std::string::npos) << page;
  EXPECT_EQ(page.find("laid out"), std::string::npos) << page;
  NET_SetDocumentInfoWriter(WriteLaidOutPage);
  page = Page(text, &status);
  NET_SetDocumentInfoWriter(nullptr);
  XP_ContextListRemove(&window.cx);
  EXPECT_GE(status, 0);
  EXPECT_NE(page.find("has the following structure:<p><ul><li>laid out"), std::string::npos) << page;
}

TEST_F(About, PagesWithoutTheirSourceAreNotRecognised) {
  // No local help directory: no explanation page; the minibuffer shows no page.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Run(Make("about:pics?Destination=x&NO_RATING")), NET_UNRECOGNIZED_URL);
  EXPECT_EQ(Run(Make("about:minibuffer")), NET_UNRECOGNIZED_URL);
  testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace nettest
