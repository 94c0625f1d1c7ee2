/*
 * Checks how the mail windows choose between showing a URL in place and sending it to another
 * window. The cases build a bare context on the stack, set its numeric type and compare the answer
 * for a URL string or a whole request record. A pane constructed on the context can change that
 * answer, so the same URL is asked about before and after one exists.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "mail/panes/msgiface.h"
#include "mail/panes/msgpane.h"
#include "net/neturl.h"
#include "runtime/viewcontext.h"

namespace {

// Reports whatever kind the test gives it. Constructing it on a context is enough for the routing
// code to take it into account; no master is needed.
class KindPane : public MSG_Pane {
 public:
  KindPane(ViewContext* context, int32_t kind) : MSG_Pane(context, nullptr), kind_(kind) {}
  int32_t PaneKind() override { return kind_; }

 private:
  int32_t kind_;
};

struct RouteCase {
  int contextKind;  // -1: no context
  const char* url;
  bool other;
};

TEST(Routing, UrlNeedsOtherWindow) {
  const RouteCase cases[] = {
      {-1, "http://h.example/", true}, {18, "mailbox:/f?id=1", false}, {9, "http://h.example/", false},
      {0, "http://h.example/", false}, {0, "mailbox:/f?id=1", true},   {0, "news:comp.lang.c", true},
      {0, "search-libmsg:x", false},   {1, "http://h.example/", true}, {1, "mailbox:/f?id=1", true},
      {1, "mailbox:/f", false},        {12, "mailbox:/f?id=1", false}, {3, "mailbox:/f?id=1", false},
  };
  for (const auto& c : cases) {
    ViewContext context{};
    context.type = c.contextKind < 0 ? 0 : static_cast<uint32_t>(c.contextKind);
    // A negative kind passes a null context, for which even a plain web address needs another
    // window.
    EXPECT_EQ(MSG_UrlNeedsOtherWindow(c.contextKind < 0 ? nullptr : &context, c.url, false), c.other)
        << c.contextKind << " " << c.url;
  }
}

TEST(Routing, MessagePaneKeepsMessageUrls) {
  ViewContext context{};
  context.type = 1;
  EXPECT_TRUE(MSG_UrlNeedsOtherWindow(&context, "mailbox:/f?id=1", false));
  KindPane message(&context, 6);
  EXPECT_FALSE(MSG_UrlNeedsOtherWindow(&context, "mailbox:/f?id=1", false));
  // A folder URL in a mail window without a folder pane goes elsewhere.
  EXPECT_TRUE(MSG_UrlNeedsOtherWindow(&context, "mailbox:", false));
}

TEST(Routing, RequestRules) {
  ViewContext context{};
  context.type = 1;
  URLRecord* record = NET_AllocURLRecord("http://h.example/", 0);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(MSG_RequestNeedsOtherWindow(&context, record));
  record->windowTarget = strdup("PostwrightStartPage");
  EXPECT_FALSE(MSG_RequestNeedsOtherWindow(&context, record));
  NET_ReleaseURLRecord(record);

  record = NET_AllocURLRecord("ABOUT:blank", 0);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(MSG_RequestNeedsOtherWindow(&context, record));
  // Only the type changes from 1 to 0 here, and the answer for the same record flips.
  context.type = 0;
  EXPECT_FALSE(MSG_RequestNeedsOtherWindow(&context, record));
  NET_ReleaseURLRecord(record);
}

}  // namespace
