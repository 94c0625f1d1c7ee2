/*
 * Exercises the pane layer without a front end: first the functions that turn statuses into codes
 * and sort URLs by their text, then the pane objects themselves. CountingPane stands in for a real
 * pane, with a kind chosen by the test and a record of the notice ends it receives. Live panes are
 * found through static lookups that outlast a single test, so a test has to destroy the panes it
 * makes: one of them ends by expecting no pane at all, which a pane leaked earlier would break.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprogress.h"
#include "mail/panes/msgurlkind.h"
#include "runtime/viewcontext.h"

namespace {

struct StatusCase {
  uint32_t status;
  int code;
};

// Zero alone maps to 0; other non-negative values, 1 and 0x7fffffff, fall to the general -1. Three
// of the 0xff00 statuses have codes of their own, while 0xff00ffff comes back with its bits
// unchanged, as does -201.
TEST(PaneStatus, ErrorCodes) {
  const StatusCase cases[] = {
      {0, 0},
      {0xf0000001u, -1},
      {0xff00ff7fu, -207},
      {0xff00ffc0u, -250},
      {0xff00fff8u, -419},
      {1, -1},
      {0x7fffffffu, -1},
      {static_cast<uint32_t>(-201), -201},
      {0xff00ffffu, static_cast<int>(0xff00ffffu)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MSG_StatusToErrorCode(static_cast<MsgStatus>(c.status)), c.code) << std::hex << c.status;
}

struct KindCase {
  const char* url;
  int32_t kind;
};

// The scheme matches in either case, and the rest decides: "mailbox:/x" gives 5, but an "id=" or
// "fetch" query makes it 6. For news an "@" gives 6 and a dotted group name 5, while "news:a" and
// the wildcard "news:comp.*" give 0.
TEST(PaneKind, ForUrl) {
  const KindCase cases[] = {
      {"news:", 4},
      {"snews:", 4},
      {"IMAP:", 4},
      {"mailbox:", 4},
      {"mailbox:/x?id=1", 6},
      {"mailbox:/x?fetch", 6},
      {"mailbox:/x", 5},
      {"mailto:", 7},
      {"mailto:a@b.example", 7},
      {"MAILTO:a", 7},
      {"http://h.example/", 0},
      {"news:comp.lang.c", 5},
      {"news:abc@host.example", 6},
      {"snews://h.example/x@y", 6},
      {"news:a", 0},
      {"news:comp.*", 0},
      {"IMAP://host.example", 4},
      {"IMAP://host.example/INBOX?id=4", 6},
  };
  for (const auto& c : cases) EXPECT_EQ(MSG_Pane::PaneKindForUrl(c.url), c.kind) << c.url;
}

struct BoolCase {
  const char* url;
  bool want;
};

// An "id=" counts anywhere in the query, but a "part=" before or after it turns the answer to
// false, and so does "copymessages".
TEST(PaneUrls, IsMessage) {
  const BoolCase cases[] = {
      {"MAILBOX:/tmp/Inbox?id=3", true},
      {"mailbox:/tmp/Inbox?fetch&x", true},
      {"IMAP://h/select?x&id=7", true},
      {"mailbox:copymessages?id=1", false},
      {"IMAP://h/fetch?uid&id=1&part=2", false},
      {"mailbox:/tmp/Inbox?part=1&id=2", false},
      {"mailbox:/tmp/Inbox", false},
      {"http://h/?id=1", false},
      {nullptr, false},
  };
  for (const auto& c : cases) EXPECT_EQ(MSG_UrlIsMessage(c.url), c.want) << (c.url ? c.url : "null");
}

// Unlike the message test above, a plain folder or a bare scheme is accepted here; "part=",
// "copymessages" and "discoverallboxes" still refuse.
TEST(PaneUrls, WantsMailWindow) {
  const BoolCase cases[] = {
      {"pop3://h", true},
      {"mailbox:/f", true},
      {"mailbox:/f?id=1", true},
      {"mailbox:copymessages", false},
      {"IMAP://h/x?discoverallboxes", false},
      {"IMAP://h/x?fetch&part=1", false},
      {"mailbox:", true},
      {"news:", true},
      {"http://h/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MSG_UrlWantsMailWindow(c.url), c.want) << c.url;
}

class CountingPane : public MSG_Pane {
 public:
  CountingPane(ViewContext* context, MSG_Master* master, int32_t kind = 1) : MSG_Pane(context, master), kind_(kind) {}
  int32_t PaneKind() override { return kind_; }
  void NoticeEnd(int32_t code, int32_t first, int32_t count) override {
    // Recorded before the base class runs, which still has to be called: the depth the test reads
    // is the base's own count.
    ends.push_back({code, first, count});
    MSG_Pane::NoticeEnd(code, first, count);
  }
  std::vector<std::vector<int32_t>> ends;

 private:
  int32_t kind_;
};

// The closing calls carry 0, 0, 0 and not the arguments of the begins. At depth 0 a second call
// sends nothing, so the count stays at 3.
TEST(PaneNotices, EndAllClosesEveryBatch) {
  ViewContext context{};
  CountingPane pane(&context, nullptr);
  for (int i = 0; i < 3; i++) pane.NoticeBegin(2, i, 1);
  pane.NoticeEndAll();
  ASSERT_EQ(pane.ends.size(), 3u);
  for (const auto& end : pane.ends) EXPECT_EQ(end, (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(pane.NoticeDepth(), 0);
  pane.NoticeEndAll();
  EXPECT_EQ(pane.ends.size(), 3u);
}

TEST(PaneLists, FindNewestAndStrict) {
  ViewContext a{}, b{};
  auto* oldMessage = new CountingPane(&b, nullptr, 6);
  auto* newMessage = new CountingPane(&b, nullptr, 6);
  auto* folder = new CountingPane(&a, nullptr, 4);
  // The search is not strict, so it leaves context a, which has no pane of kind 6, and takes the
  // newest one of b. The strict search below stays in a and finds null. Kind 0 matches whatever
  // kind comes first.
  EXPECT_EQ(MSG_Pane::FindPane(&a, 6, false), newMessage);
  EXPECT_EQ(MSG_Pane::FindPane(&a, 6, true), nullptr);
  EXPECT_EQ(MSG_Pane::FindPane(&a, 0, true), folder);
  EXPECT_EQ(MSG_Pane::FindPane(nullptr, 0, false), folder);
  EXPECT_EQ(MSG_Pane::FirstPaneOfContext(&b), newMessage);
  EXPECT_EQ(MSG_Pane::NextPaneOfContext(newMessage, &b), oldMessage);
  EXPECT_EQ(MSG_Pane::NextPaneOfContext(oldMessage, &b), nullptr);
  delete newMessage;
  // The pointer is already freed here, so the answer has to come from comparing addresses, not
  // from reading the pane.
  EXPECT_FALSE(MSG_Pane::PaneExists(newMessage));
  EXPECT_EQ(MSG_Pane::FindPane(&a, 6, false), oldMessage);
  delete oldMessage;
  delete folder;
  EXPECT_EQ(MSG_Pane::FirstPane(), nullptr);
}

// The newest pane heads the list: p3, p2, p1. The deletions take the middle, then the head, then
// the last one, so each way of unlinking is covered.
TEST(PaneLists, MasterListStaysLinked) {
  MSG_Master master(nullptr);
  ViewContext context{};
  auto* p1 = new CountingPane(&context, &master);
  auto* p2 = new CountingPane(&context, &master);
  auto* p3 = new CountingPane(&context, &master);
  EXPECT_EQ(context.mailFrame, &master);
  delete p2;
  ASSERT_EQ(master.FirstPane(), p3);
  EXPECT_EQ(p3->NextPaneOfMaster(), p1);
  delete p3;
  EXPECT_EQ(master.FirstPane(), p1);
  delete p1;
  EXPECT_EQ(master.FirstPane(), nullptr);
}

// A progress pane works for its owner while both live; an owner that goes
// first is forgotten, not reached through a dangling pointer.
TEST(ProgressPanes, ForwardToALiveOwnerOnly) {
  ViewContext ownerContext{}, context{};
  context.type = VC_Browser;
  auto* owner = new CountingPane(&ownerContext, nullptr, 5);
  auto* progress = new MSG_ProgressPane(&context, nullptr, owner);
  EXPECT_EQ(context.type, VC_ProgressPane);
  EXPECT_EQ(progress->PaneKind(), 1);
  EXPECT_TRUE(owner->ProgressBusy());
  EXPECT_EQ(progress->OwnerPane(), owner);
  progress->NoticeBegin(2, 4, 1);
  progress->NoticeEnd(2, 4, 1);
  ASSERT_EQ(owner->ends.size(), 1u);
  EXPECT_EQ(owner->ends[0], (std::vector<int32_t>{2, 4, 1}));
  delete progress;
  EXPECT_FALSE(owner->ProgressBusy());

  progress = new MSG_ProgressPane(&context, nullptr, owner);
  // Set by hand so that the last check can see the pane's destructor clear it; otherwise the
  // context would keep a pointer to a freed pane.
  context.mailPane = progress;
  delete owner;
  EXPECT_EQ(progress->OwnerPane(), nullptr);
  EXPECT_EQ(progress->ShownFolder(), nullptr);
  progress->NoticeEnd(2, 0, 1);  // nothing to reach
  delete progress;
  EXPECT_EQ(context.mailPane, nullptr);
}

}  // namespace
