// The frame factory's mail kinds by address over the mbox profile: a
// message address opens a message window on that message, a folder
// address the folder's message-list window, the bare "mailbox:" the
// folder window, and an address of no known folder or message nothing.
#include <gtest/gtest.h>
#include "xmail/tests/mailviews.h"

#include <map>
#include <string>

#include "mail/folders/msgimapfolder.h"
#include "net/neturl.h"
#include "runtime/viewcontext.h"
#include "xframe/xframe.h"
#include "xmail/xmmsgframe.h"
#include "xmail/xmmsgview.h"
#include "xmail/xmthreadframe.h"

namespace xmtest {
namespace {

class MailFrames : public Profile {
 protected:
  void SetUp() override {
    Profile::SetUp();
    if (HasFatalFailure()) return;
    MSG_Pane* lister = MSG_NewThreadPane(nullptr, master_);
    ASSERT_EQ(MSG_LoadFolder(lister, Inbox()), 0);
    for (int32_t line = 0; line < MSG_LineCount(lister); ++line) {
      MessageLine row{};
      ASSERT_TRUE(MSG_GetThreadRows(lister, line, 1, &row));
      keys_[fe_LineSubject(nullptr, row)] = row.key;
    }
    MSG_DisposePane(lister);
  }
  ViewContext* Make(const std::string& url, int kind = VC_Mail) {
    URLRecord* record = url.empty() ? nullptr : NET_AllocURLRecord(url.c_str(), 0);
    return fe_MakeFrameOfType(X()->top(), nullptr, record, nullptr, kind, 0, nullptr);
  }
  static int Windows(int type) { return XP_ListLength(VOR_VellumoApp::singleton()->framesOfType(type)); }
  std::string Box(const char* name) { return "mailbox:" + dir_ + "/" + name; }

  std::map<std::string, MessageKey> keys_;
};

TEST_F(MailFrames, EachAddressOpensTheWindowItNames) {
  const std::string card = std::to_string(keys_.at("Contact card"));
  struct Case {
    std::string url;
    int type;             // 0: no window
    const char* folder;   // the folder the window shows
    const char* subject;  // message windows: the message
  };
  const Case kCases[] = {
      {Box("Inbox") + "?id=z1%40example.org", 5, "Inbox", "Zebra crossing"},
      {Box("Inbox") + "?id=%3Cc1%40example.org%3E", 5, "Inbox", "Caf\xE9 menu"},
      // The pane's own form: the key decides, the Message-ID is a hint.
      {Box("Inbox") + "?id=q1%40example.org&number=" + card, 5, "Inbox", "Contact card"},
      {Box("Trash") + "?id=o2%40example.org", 5, "Trash", "Older news"},
      {Box("Lists"), 6, "Lists", nullptr},
      {Box("Inbox"), 6, "Inbox", nullptr},
      {"", 6, "Inbox", nullptr},
      {"mailbox:", 7, nullptr, nullptr},
      // No such message, no such folder, a key that is not one.
      {Box("Inbox") + "?id=nobody%40example.org", 0, nullptr, nullptr},
      {Box("Inbox") + "?id=z1%40example.org&number=4x", 0, nullptr, nullptr},
      {Box("Inbox") + "?id=z1%40example.org&number=999999", 0, nullptr, nullptr},
      {Box("Nowhere") + "?id=z1%40example.org", 0, nullptr, nullptr},
      {Box("Nowhere"), 0, nullptr, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    const int before = XP_ListLength(VOR_VellumoApp::singleton()->allFrames());
    ViewContext* context = Make(c.url);
    VOR_Frame* frame = context ? VOR_FrameForContext(context) : nullptr;
    if (!c.type) {
      EXPECT_EQ(frame, nullptr);
      EXPECT_EQ(XP_ListLength(VOR_VellumoApp::singleton()->allFrames()), before);
      continue;
    }
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getType(), c.type);
    EXPECT_EQ(Windows(c.type), 1);
    EXPECT_TRUE(X()->WaitViewable(frame->shell()));
    MSG_FolderInfo* want =
        c.folder ? master_->LocalMailRoot()->FindFolderWithPath((dir_ + "/" + c.folder).c_str()) : nullptr;
    if (c.type == 5) {
      VOR_MsgView* view = static_cast<VOR_MsgFrame*>(frame)->msgView();
      EXPECT_EQ(view->shownFolder(), want);
      MessageLine line{};
      ASSERT_TRUE(fe_MessageLineOf(want, view->shownKey(), &line));
      EXPECT_EQ(fe_LineSubject(nullptr, line), c.subject);
    } else if (c.type == 6) {
      EXPECT_EQ(static_cast<VOR_ThreadFrame*>(frame)->shownFolder(), want);
    }
    // The folder window only hides on close: it goes outright.
    if (c.type == 7) DeleteFrames();
    else CloseFrames();
  }
}

TEST_F(MailFrames, MessageAddressesReuseTheMessageWindowWhenAsked) {
  for (bool reuse : {false, true}) {
    SCOPED_TRACE(reuse);
    PREF_WriteBool("mailnews.reuse_message_window", reuse);
    ViewContext* first = Make(Box("Inbox") + "?id=z1%40example.org");
    ViewContext* second = Make(Box("Inbox") + "?id=v1%40example.org");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first == second, reuse);
    EXPECT_EQ(Windows(5), reuse ? 1 : 2);
    VOR_MsgView* view = static_cast<VOR_MsgFrame*>(VOR_FrameForContext(second))->msgView();
    EXPECT_EQ(view->shownKey(), keys_.at("Contact card"));
    // The same message again without reuse is the window that shows it.
    if (!reuse) {
      EXPECT_EQ(Make(Box("Inbox") + "?id=z1%40example.org"), first);
    }
    CloseFrames();
  }
  PREF_WriteBool("mailnews.reuse_message_window", false);
}

// The IMAP message address the folder itself makes (the fetch by UID)
// opens a message window on that UID of the server's folder; a sequence
// number, a set, or a server not configured opens nothing. No server is
// asked: the folder has no summary to show from.
TEST_F(MailFrames, AnImapFetchByUidOpensThatMessage) {
  PREF_WriteString("mail.imap.root_dir", (dir_ + "/imap").c_str());
  PREF_WriteString("network.hosts.imap_servers", "imap.invalid");
  PREF_WriteInt("mail.server_type", 1);
  FreshMaster(dir_);
  master_ = fe_EnsureMailMaster();
  ASSERT_NE(master_, nullptr);
  MSG_IMAPFolderInfoMail* inbox = master_->FindImapFolder("imap.invalid", "INBOX");
  ASSERT_NE(inbox, nullptr);
  char* made = inbox->MessageFetchUrl(7);
  ASSERT_NE(made, nullptr);
  const std::string fetch = made;
  free(made);
  ViewContext* context = Make(fetch);
  auto* window = static_cast<VOR_MsgFrame*>(context ? VOR_FrameForContext(context) : nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->getType(), 5);
  EXPECT_EQ(window->msgView()->shownFolder(), inbox);
  EXPECT_EQ(window->msgView()->shownKey(), 7u);
  CloseFrames();
  std::string sequence = fetch, set = fetch + ",8", other = fetch;
  sequence.replace(sequence.find(">UID>"), 5, ">SEQUENCE>");
  other.replace(other.find("imap.invalid"), 12, "else.invalid");
  for (const std::string& url : {sequence, set, other}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(Make(url), nullptr);
    EXPECT_EQ(Windows(5), 0);
  }
  for (const char* name : {"mail.imap.root_dir", "network.hosts.imap_servers", "mail.server_type"})
    PREF_ClearUserPref(name);
}

}  // namespace
}  // namespace xmtest
