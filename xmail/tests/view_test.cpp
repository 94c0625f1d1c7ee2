// The view base's command tables and labels, and its binding to a pane:
// names map by their interned pointers, the labels follow the view's mode
// and the preferences, and a pane's notices reach the view it names.
#include <gtest/gtest.h>
#include "xmail/tests/xmtest.h"

#include <cstdint>
#include <string>
#include <vector>

#include "mail/panes/msgiface.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/femail.h"
#include "runtime/viewcontext.h"
#include "xframe/command.h"
#include "xmail/xmfront.h"
#include "xmail/xmview.h"

namespace {

// Keeps each notice it is handed, in order of arrival, so a test can check both the number of
// notices and their contents. The pane may be null here and attached later.
struct NoticeView : VOR_MNView {
  explicit NoticeView(MSG_Pane* pane) : VOR_MNView(nullptr, nullptr, nullptr, pane) {}
  void onPaneChange(bool asynchronous, int32_t code, uintptr_t value) override {
    notices.push_back({asynchronous, code, value});
  }
  struct Notice {
    bool asynchronous;
    int32_t code;
    uintptr_t value;
  };
  std::vector<Notice> notices;
};

class ViewBase : public ::testing::Test {
 protected:
  // Built without a frame, context or pane: the table and label lookups below need none of them.
  VOR_MNView view{nullptr, nullptr, nullptr, nullptr};
  // Lookups go by pointer, so names have to be interned before they are passed in; an equal string
  // at another address is not the same key.
  const char* N(const char* name) { return VOR_CommandNameIntern(name); }
};

struct Row {
  const char* name;
  // A missing command or motion is -1, while a missing priority is 0. Zero is a real pane command,
  // as the getNewMessages row shows, so a found command can't be tested by truth value.
  int32_t command, motion, priority;
};
// clang-format off
const Row kRows[] = {
    {"getNewMessages", 0, -1, 0},        {"composeArticleHTML", 48, -1, 0}, {"composeMessagePlain", 51, -1, 0},
    {"toggleThreadKilled", 63, -1, 0},   {"ignoreThread", 63, -1, 0},       {"editMessage", 69, -1, 0},
    {"saveAsTemplate", 83, -1, 0},       {"getNewGroups", 105, -1, 0},      {"deleteMessage", 40, -1, 0},
    {"nextUnreadCollection", -1, 11, 0}, {"nextUnreadNewsgroup", -1, 11, 0}, {"previousFlaggedMessage", -1, 19, 0},
    {"back", -1, 15, 0},                 {"setPriorityLowest", -1, -1, 2},  {"setPriorityHighest", -1, -1, 6},
    {"noSuchCommand", -1, -1, 0},        {"cleanUpDisk", -1, -1, 0},
};
// clang-format on

TEST_F(ViewBase, CommandTablesMapInternedNames) {
  // Each name goes through all three lookups, which also checks that it doesn't turn up in the
  // wrong table: "back" must give motion 15 but command -1 and priority 0.
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(view.paneCommandForName(N(r.name)), r.command);
    EXPECT_EQ(view.motionForCommand(N(r.name)), r.motion);
    EXPECT_EQ(view.priorityForCommand(N(r.name)), r.priority);
  }
  EXPECT_EQ(view.paneCommandForName(nullptr), -1);
}

TEST_F(ViewBase, LabelsFollowModeAndPreferences) {
  EXPECT_STREQ(view.commandLabel(N("nextCollection"), nullptr, nullptr), "Folder");
  EXPECT_STREQ(view.commandLabel(N("nextUnreadCollection"), nullptr, nullptr), "Unread Folder");
  // The same view and the same names are used again, so the label has to be chosen from the mode
  // at the time of the call.
  view.setNewsMode(true);
  EXPECT_STREQ(view.commandLabel(N("nextCollection"), nullptr, nullptr), "Group");
  EXPECT_STREQ(view.commandLabel(N("nextUnreadCollection"), nullptr, nullptr), "Unread Group");
  PREF_WriteInt("news.max_articles", 500);
  EXPECT_STREQ(view.commandLabel(N("getNextNNewMsgs"), nullptr, nullptr), "Get Next 500 Messages");
  // The menus keep their own texts for these.
  EXPECT_EQ(view.commandLabel(N("replyToAll"), nullptr, nullptr), nullptr);
  EXPECT_EQ(view.commandLabel(N("forwardMessageInLine"), nullptr, nullptr), nullptr);
  EXPECT_TRUE(view.knowsCommand(N("composeArticlePlain"), nullptr, nullptr));
  // Being known is separate from having a pane command: cleanUpDisk is known here though its table
  // entry is -1, and getNewMessages maps to 0 yet is not known.
  EXPECT_TRUE(view.knowsCommand(N("cleanUpDisk"), nullptr, nullptr));
  EXPECT_FALSE(view.knowsCommand(N("getNewMessages"), nullptr, nullptr));
  EXPECT_TRUE(view.commandEnabled(N("editMailFilterRules"), nullptr, nullptr));
}

TEST_F(ViewBase, PaneNoticesReachTheAttachedViewOnly) {
  ViewContext context{};
  MSG_Pane* pane = MSG_NewThreadPane(&context, fe_EnsureMailMaster());
  ASSERT_NE(pane, nullptr);
  // Starts without a pane, so the first notice below has no view to reach.
  NoticeView noticed(nullptr);
  FE_NotifyPaneChange(pane, true, 7, 42);  // no view attached yet
  EXPECT_TRUE(noticed.notices.empty());
  noticed.attachPane(pane);
  EXPECT_EQ(fe_PaneView(pane), &noticed);
  FE_NotifyPaneChange(pane, false, 7, 42);
  // A notice for a null pane must reach no view; the count of one below covers this as well as the
  // notice sent before attaching.
  FE_NotifyPaneChange(nullptr, false, 5, 0);
  ASSERT_EQ(noticed.notices.size(), 1u);
  EXPECT_FALSE(noticed.notices[0].asynchronous);
  EXPECT_EQ(noticed.notices[0].code, 7);
  EXPECT_EQ(noticed.notices[0].value, 42u);
  noticed.dropPane();
  EXPECT_EQ(noticed.pane(), nullptr);
}

}  // namespace

namespace {

// The compose commands set the window's compose-format switch: Shift on a
// button inverts "mail.html_compose", the HTML and plain variants pick a
// format against it.
class ComposeSwitch : public ::testing::Test {
 protected:
  // The tests create real widgets and need a display. A fatal failure here makes gtest skip the
  // test body.
  void SetUp() override { ASSERT_NE(xmtest::X(), nullptr) << cvtest::MissingProgram("Xvfb", "xvfb"); }
  // The tests allocate their frames with new and don't delete them; cleanup is left to this call.
  void TearDown() override { xmtest::DeleteFrames(); }
};

TEST_F(ComposeSwitch, FollowsShiftAndTheFormatVariants) {
  struct Row {
    bool htmlPref;
    const char* command;
    bool shift;
    // The expected switch. For the plain commands it equals shift; for the HTML and plain variants
    // it is true only when the format asked for differs from htmlPref, so composeMessageHTML with
    // the preference off gives true.
    bool invert;
  };
  const Row rows[] = {
      {true, "composeMessage", false, false},       {true, "composeMessage", true, true},
      {false, "composeArticle", true, true},        {true, "composeMessageHTML", false, false},
      {false, "composeMessageHTML", false, true},   {true, "composeArticlePlain", false, true},
      {false, "composeMessagePlain", false, false},
  };
  auto* frame = new xmtest::MailFrame;
  VOR_MNView view(frame, nullptr, frame->getContext(), nullptr);
  FrontEndViewData* fe = frame->getContext()->feData;
  ASSERT_NE(fe, nullptr);
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.command) + (r.shift ? " with Shift" : ""));
    PREF_WriteBool("mail.html_compose", r.htmlPref);
    // Preset to the opposite of the expected value, so a command that leaves the switch alone
    // fails, even in the rows that expect false.
    fe->invertHtmlCompose = !r.invert;
    XEvent event{};
    event.xbutton.type = ButtonRelease;
    event.xbutton.state = r.shift ? ShiftMask : 0;
    // The request is given the event's address, so the event must live until runCommand returns.
    VOR_CommandRequest request(VOR_CommandRequest::Callback, nullptr, &event);
    view.runCommand(VOR_CommandNameIntern(r.command), nullptr, &request);
    EXPECT_EQ(fe->invertHtmlCompose != 0, r.invert);
  }
}

TEST_F(ComposeSwitch, DeleteLabelComesFromTheResources) {
  auto* frame = new xmtest::MailFrame;
  VOR_MNView view(frame, nullptr, frame->getContext(), nullptr);
  // The label comes from the resources, so the view needs a real widget. The explicit size matters
  // because X refuses windows of zero width or height.
  view.setMainWidget(XtVaCreateManagedWidget("mailView", coreWidgetClass, frame->viewParentWidget(), XtNwidth, 10,
                                             XtNheight, 10, nullptr));
  const char* deleteMessage = VOR_CommandNameIntern("deleteMessage");
  EXPECT_STREQ(view.commandLabel(deleteMessage, nullptr, nullptr), "Delete Message");
  view.setNewsMode(true);
  EXPECT_STREQ(view.commandLabel(deleteMessage, nullptr, nullptr), "Cancel Message");
}

}  // namespace
