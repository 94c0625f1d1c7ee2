// Privilege dialogs through the real HTML dialog engine, with the
// privilege manager, the windows and the display stream as doubles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "java/bjprivilege.h"
#include "net/netstream.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "security/ui/suiadvisor.h"
#include "security/ui/suihtmldlg.h"
#include "security/ui/suiint.h"
#include "security/ui/suiprivilege.h"
#include "security/ui/suistartup.h"

// ---- The privilege manager's double ----
namespace {
// Holds each answer in the order the dialogs hand it over, so an empty vector proves that no
// decision has been made yet.
std::vector<int> g_answers;
std::vector<std::string> g_removed;
// Makes both removal doubles report failure. They record the call first, so g_removed counts
// attempts and not successes.
bool g_refuse = false;
}  // namespace

// The PM_ doubles stand outside the unnamed namespace so that calls from the dialog code link to
// them.
void PM_SetUserAnswer(int answer) { g_answers.push_back(answer); }
char* PM_AllPrincipalsText() { return strdup("\"Signer A\",\"Signer B\""); }
bool PM_RemovePrincipal(const char* principal) {
  // The "all:" prefix tells the removal of a whole principal from the removal of one target, which
  // is recorded as "principal:target".
  g_removed.push_back(std::string("all:") + principal);
  return !g_refuse;
}
// Each list gets a different content, and the empty one is still a heap string, so the dialog
// meets both filled and empty lists but no null pointer.
bool PM_TargetsWithPrivileges(const char*, char** always, char** session, char** never) {
  *always = strdup("<option>UniversalFileRead");
  *session = strdup("<option>UniversalConnect");
  *never = strdup("");
  return true;
}
bool PM_RemovePrincipalPrivilege(const char* principal, const char* target) {
  g_removed.push_back(std::string(principal) + ":" + target);
  return !g_refuse;
}
bool PM_TargetDetails(const char* target, char** parts, char** risk) {
  *parts = strdup((std::string("<option>part of ") + target).c_str());
  *risk = strdup("high");
  return true;
}

namespace {

// One entry for each stream opened, so back() is the page written last.
std::vector<std::string> g_pages;
std::vector<std::string> g_alerts;

// The fields of a reply, as the decoder hands them over.
struct Reply {
  std::vector<std::string> texts;
  std::vector<char*> pointers;
  // Takes names and values in turn, so {"perm", "yes"} gives a count of 2, not 1. The pointers
  // lead into this object's own strings, so the Reply must outlive any use of data().
  Reply(std::initializer_list<const char*> fields) {
    for (const char* f : fields) texts.emplace_back(f);
    // Pointers are taken only after all the texts are in place. A growing vector moves its
    // strings, and a short string keeps its characters inside itself, so earlier pointers would
    // dangle.
    for (std::string& t : texts) pointers.push_back(t.data());
  }
  char** data() { return pointers.data(); }
  int32_t count() const { return int32_t(pointers.size()); }
};

// The last shown dialog's state: the engine keeps it until it closes, so
// the test finds it as the open dialog with the newest handle.
HtmlDialogState* g_state = nullptr;

// Every show passes through a hook that calls the real engine and then notes the state, descriptor
// and title. Tests play the user by passing a Reply to the dialog's reply function, which returns
// 1 to keep the dialog open and 0 to close it.
class PrivilegeDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    g_answers.clear();
    g_removed.clear();
    g_pages.clear();
    g_alerts.clear();
    g_refuse = false;
    // The binary's environment has started the runtime, the preferences
    // and the security services; the windows, timers, alerts and the
    // display stream are this file's doubles.
    FE_WindowOps w{};
    w.newWindowContext = [](ViewContext*, URLRecord*, const char*, WindowChrome*) {
      return static_cast<ViewContext*>(calloc(1, sizeof(ViewContext)));
    };
    w.closeContextWindow = [](ViewContext*) {};
    w.screenDimensions = [](ViewContext*, int32_t* width, int32_t* height) { *width = 1024, *height = 768; };
    w.readWindowChrome = [](ViewContext*, WindowChrome* chrome) { *chrome = WindowChrome{}; };
    FE_InstallWindowOps(w);
    FE_EventOps e{};
    // Runs the callback before timerAdd even returns, so work put off to a timer is done by the
    // time the dialog call comes back and no event loop is needed.
    e.timerAdd = [](FE_TimerCallback fn, void* closure, uint32_t) -> uint32_t {
      fn(closure);
      return 1;
    };
    FE_InstallEventOps(e);
    FE_AlertOps a{};
    // A null text is kept as an empty string, because a std::string can't be built from a null
    // pointer.
    a.showAlert = [](ViewContext*, const char* text) { g_alerts.push_back(text ? text : ""); };
    FE_InstallAlertOps(a);
    sui::SetStreamFactoryForTest([](ViewContext* window, URLRecord*) {
      // The page entry is made when the stream opens. The writer below has no captures and appends
      // to the newest entry, so a second stream takes over all later writes.
      g_pages.emplace_back();
      return NET_MakeStream(
          "page",
          [](void*, const char* b, int32_t n) {
            g_pages.back().append(b, size_t(n));
            return 0;
          },
          [](void*) {}, [](void*, int) {}, [](void*) { return 1u << 20; }, nullptr, window);
    });
    FE_SecurityOps ops{};
    HDLG_InstallServices(&ops);
    real_ = sui::OpenDialogUnwatched;
    sui::SetShowForTest(
        [](ViewContext* c, const HtmlDialogDescriptor* d, XPMessageId title, HtmlDialogTemplate* t, void* data) {
          // The hook is a plain function pointer without captures and reaches the engine through
          // the static g_realShow. That is filled a few lines below, which is early enough because
          // nothing is shown during SetUp.
          g_state = g_realShow(c, d, title, t, data);
          // The descriptor is copied, so a test can still call its reply function after the show
          // call has returned.
          g_descriptors.push_back(*d);
          g_titles.push_back(title);
          return g_state;
        });
    g_realShow = real_;
    FE_InstallSecurityOps(ops);
    g_descriptors.clear();
    g_titles.clear();
  }
  void TearDown() override {
    sui::SetStreamFactoryForTest(nullptr);
    sui::SetShowForTest(nullptr);
    FE_ResetWindowOps();
    FE_ResetEventOps();
    FE_ResetAlertOps();
  }
  static inline decltype(FE_SecurityOps::show) g_realShow = nullptr;
  static inline std::vector<HtmlDialogDescriptor> g_descriptors;
  static inline std::vector<XPMessageId> g_titles;
  decltype(FE_SecurityOps::show) real_ = nullptr;
};

// Only the OK button lets the fields count: yes gives 2, or 1 when remembered, and no gives 4, or
// 3 when remembered. Case doesn't matter, a missing perm counts as no, and Cancel gives 4 even
// with yes and remember set.
TEST_F(PrivilegeDialogs, AnswersFollowPermAndRemember) {
  struct Case {
    std::initializer_list<const char*> fields;
    int32_t button;
    int answer;
  } cases[] = {
      {{"perm", "yes"}, kHtmlDialogOK, 2},
      {{"perm", "YES", "remember", "on"}, kHtmlDialogOK, 1},
      {{"perm", "no", "remember", "ON"}, kHtmlDialogOK, 3},
      {{"remember", "on"}, kHtmlDialogOK, 3},
      {{"perm", "no"}, kHtmlDialogOK, 4},
      {{"perm", "yes", "remember", "on"}, kHtmlDialogCancel, 4},
  };
  for (const Case& c : cases) {
    Reply r(c.fields);
    EXPECT_EQ(SUI_PrivilegeAnswer(r.data(), r.count(), c.button), c.answer);
  }
}

TEST_F(PrivilegeDialogs, RequestShowsEscapedNamesAndAnswersOnce) {
  ViewContext window{};
  SUI_ShowPrivilegeRequest(&window, "<script>evil.example", "<option>read", "UniversalFileRead", 1);
  ASSERT_NE(g_state, nullptr);
  ASSERT_EQ(g_descriptors.size(), 1u);
  EXPECT_EQ(g_descriptors[0].buttons, 5);
  EXPECT_EQ(g_descriptors[0].width, 600);
  EXPECT_EQ(g_descriptors[0].height, 400);
  EXPECT_EQ(g_titles[0], 16780);
  // The pages are joined so that the checks hold however many streams the dialog was written
  // through.
  std::string page;
  for (const std::string& p : g_pages) page += p;
  // The search text runs on into the passed name, so a script element belonging to the page itself
  // would not fail the check.
  EXPECT_EQ(page.find("<script>evil"), std::string::npos);
  EXPECT_NE(page.find("Show Certificate"), std::string::npos);
  EXPECT_NE(page.find("UniversalFileRead"), std::string::npos);

  // More Info keeps the dialog and opens the details of the selected target.
  HtmlDialogState* request = g_state;
  Reply more({"target", "UniversalFileRead", "button", "More Info..."});
  EXPECT_EQ(SUI_PrivilegeRequestReply(request, more.data(), more.count(), kHtmlDialogMoreInfo), 1);
  ASSERT_EQ(g_titles.size(), 2u);
  EXPECT_EQ(g_titles[1], 16780);
  // The details went to a stream of their own, so back() is the second dialog's page. The target's
  // name in it shows that the reply's target field was used.
  EXPECT_NE(g_pages.back().find("part of UniversalFileRead"), std::string::npos);
  EXPECT_TRUE(g_answers.empty());

  Reply ok({"perm", "yes", "button", "OK"});
  EXPECT_EQ(SUI_PrivilegeRequestReply(request, ok.data(), ok.count(), kHtmlDialogOK), 0);
  // Comparing the whole vector checks the count as well as the value: one answer, 2, for a yes
  // that isn't remembered.
  EXPECT_EQ(g_answers, std::vector<int>({2}));
}

// What Java's privilege manager reaches through the security table once
// the security services are installed.
TEST_F(PrivilegeDialogs, PageCodeRequestsReachTheDialogInTheNewestBrowserWindow) {
  SUI_InstallServices();
  sui::SetShowForTest(
      [](ViewContext* c, const HtmlDialogDescriptor* d, XPMessageId title, HtmlDialogTemplate* t, void* data) {
        g_state = g_realShow(c, d, title, t, data);
        g_titles.push_back(title);
        return g_state;
      });
  // Mail windows and grid cells must be passed over. With older, mail and cell listed, the answer
  // is older although it was added first; once newer is added, that one wins.
  ViewContext older{}, mail{}, cell{}, newer{};
  mail.type = VC_Mail;
  cell.isGridCell = 1;
  cell.gridParent = &older;
  XP_ContextListAdd(&older);
  XP_ContextListAdd(&mail);
  XP_ContextListAdd(&cell);
  EXPECT_EQ(SUI_PrivilegeRequestWindow(), &older);
  XP_ContextListAdd(&newer);
  ViewContext* window = SUI_PrivilegeRequestWindow();
  EXPECT_EQ(window, &newer);

  EXPECT_TRUE(SUI_RequestPrivilegeFromUser(window, "file:/applets/", "<option>Reading files on the computer",
                                           "UniversalFileRead", 0));
  ASSERT_NE(g_state, nullptr);
  ASSERT_EQ(g_titles.size(), 1u);
  EXPECT_EQ(g_titles[0], 16780);
  std::string page;
  for (const std::string& p : g_pages) page += p;
  EXPECT_NE(page.find("UniversalFileRead"), std::string::npos);
  Reply ok({"perm", "yes", "button", "OK"});
  EXPECT_EQ(SUI_PrivilegeRequestReply(g_state, ok.data(), ok.count(), kHtmlDialogOK), 0);
  EXPECT_EQ(g_answers, std::vector<int>({2}));
  // The contexts live on this test's stack and the list holds their addresses, so they have to
  // leave it before the test returns.
  for (ViewContext* c : {&newer, &cell, &mail, &older}) XP_ContextListRemove(c);
  FE_ResetSecurityOps();
}

TEST_F(PrivilegeDialogs, UnsignedRequestHasNoCertificateButtonAndCancelDenies) {
  ViewContext window{};
  SUI_ShowPrivilegeRequest(&window, "www.example.org", "", "UniversalConnect", 0);
  ASSERT_NE(g_state, nullptr);
  std::string page;
  for (const std::string& p : g_pages) page += p;
  EXPECT_EQ(page.find("Show Certificate"), std::string::npos);
  EXPECT_NE(page.find("not digitally signed"), std::string::npos);
  // With OK these fields would give 1, a remembered yes. Cancel must turn the same fields into 4.
  Reply any({"perm", "yes", "remember", "on"});
  EXPECT_EQ(SUI_PrivilegeRequestReply(g_state, any.data(), any.count(), kHtmlDialogCancel), 0);
  EXPECT_EQ(g_answers, std::vector<int>({4}));
}

TEST_F(PrivilegeDialogs, EditAndConfirmationsRemoveThroughThePrivilegeManager) {
  ViewContext window{};
  SUI_EditPrivileges(&window, "Signer & Co");
  ASSERT_NE(g_state, nullptr);
  EXPECT_EQ(g_titles.back(), 16782);
  EXPECT_NE(g_pages.back().find("Signer &amp; Co"), std::string::npos);
  EXPECT_NE(g_pages.back().find("UniversalConnect"), std::string::npos);
  HtmlDialogState* edit = g_state;
  // Delete asks first, and keeps the edit dialog.
  Reply del({"target", "UniversalConnect", "button", "Delete"});
  EXPECT_EQ(SUI_EditPrivilegesReply(edit, del.data(), del.count(), 0), 1);
  EXPECT_EQ(g_titles.back(), 16781);
  HtmlDialogState* confirm = g_state;
  ASSERT_NE(confirm, edit);
  // The confirmation's reply function is reached through its descriptor. A copy is taken because
  // later dialogs add to the vector and could move its elements.
  const HtmlDialogDescriptor d = g_descriptors.back();
  Reply ok({"button", "OK"});
  EXPECT_EQ(d.reply(confirm, ok.data(), ok.count(), kHtmlDialogOK), 0);
  // The manager gets the raw name with its plain ampersand; the escaped form belongs to the page
  // only.
  EXPECT_EQ(g_removed, std::vector<std::string>({"Signer & Co:UniversalConnect"}));
  EXPECT_TRUE(g_alerts.empty());
  // No selected target closes the edit dialog.
  Reply none({"button", "Delete"});
  EXPECT_EQ(SUI_EditPrivilegesReply(edit, none.data(), none.count(), 0), 0);

  // Forgetting a principal: a refusal shows its alert, and the after
  // callback runs either way; Cancel does nothing.
  static int afterRuns = 0;
  g_refuse = true;
  // The callback has to be a plain function pointer, so it captures nothing and counts through the
  // static variable.
  SUI_ConfirmForgetPrincipal(
      &window, "Signer & Co", [](void*) { afterRuns++; }, nullptr);
  EXPECT_EQ(g_titles.back(), 16780);
  EXPECT_EQ(g_descriptors.back().reply(g_state, ok.data(), ok.count(), kHtmlDialogOK), 0);
  EXPECT_EQ(afterRuns, 1);
  ASSERT_EQ(g_alerts.size(), 1u);
  EXPECT_EQ(g_alerts[0], "Couldn't remove the principal");
  SUI_ConfirmForgetPrincipal(
      &window, "Signer & Co", [](void*) { afterRuns++; }, nullptr);
  Reply cancel({"button", "Cancel"});
  EXPECT_EQ(g_descriptors.back().reply(g_state, cancel.data(), cancel.count(), kHtmlDialogCancel), 0);
  EXPECT_EQ(afterRuns, 1);
  // Two attempts in all: the confirmed target and the refused principal. The cancelled
  // confirmation adds none.
  EXPECT_EQ(g_removed.size(), 2u);
}

TEST_F(PrivilegeDialogs, AdvisorListsThePrincipals) {
  ViewContext window{};
  std::string vars = SUI_AdvisorVariablesFor(&window, nullptr);
  // The principals' text from the double is expected unchanged as the argument list, with its own
  // quotes and comma.
  size_t at = vars.find("var sa_principals=sa_init_sorted_array(\"Signer A\",\"Signer B\");");
  EXPECT_NE(at, std::string::npos) << vars;
  // The page runs the variables in order, so a later empty assignment would win.
  EXPECT_EQ(vars.rfind("var sa_principals="), at) << vars;
}

TEST_F(PrivilegeDialogs, PrincipalWithoutCertificateIsReported) {
  EXPECT_EQ(SUI_CheckPrincipalCert(nullptr, "Nobody"), -1);
  ASSERT_EQ(g_alerts.size(), 1u);
  EXPECT_EQ(g_alerts[0], "This principal doesn't have a certificate");
}

}  // namespace
