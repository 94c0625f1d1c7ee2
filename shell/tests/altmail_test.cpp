// The site mail client library: bound by the two preferences, its session
// opened once, the window commands handing their requests to the entry
// points it has, its menu labels, and the shutdown calls.
#include <gtest/gtest.h>
#include "tests/support/xtoolkit.h"

#include <dlfcn.h>

#include <string>

#include <X11/Intrinsic.h>
#include <X11/Xresource.h>

#include "mail/compose/msgcompfields.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fecomposewin.h"
#include "runtime/frontend/femailwin.h"
#include "runtime/frontend/feshell.h"
#include "shell/fe_front.h"
#include "shell/neighbours.h"
#include "shell/shellint.h"
#include "xmail/xmfolderview.h"

namespace {

// The probe's own log, read through the library the program bound.
std::string Log(const char* path) {
  // RTLD_NOLOAD finds the library only if the program already has it loaded, so the log read is
  // the one the program's calls wrote to. A successful dlopen still adds a reference, which
  // dlclose gives back.
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return "(not loaded)";
  auto log = reinterpret_cast<const char* (*)()>(dlsym(handle, "AltMailProbeLog"));
  // The text is copied before dlclose, since the log's buffer lives inside the library.
  std::string text = log ? log() : "(no log)";
  dlclose(handle);
  return text;
}
void ClearLog(const char* path) {
  if (void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD)) {
    if (auto clear = reinterpret_cast<void (*)()>(dlsym(handle, "AltMailProbeClear"))) clear();
    dlclose(handle);
  }
}

// Looks a menu label up in the display's resource database, where the library's own labels are
// expected. Name and class strings must have the same number of components, five here, for
// XrmGetResource to match them. A missing entry gives an empty string.
std::string Resource(Widget top, const char* name) {
  XrmDatabase db = XtDatabase(XtDisplay(top));
  char* type = nullptr;
  XrmValue value{};
  std::string full = std::string("corvanis.main.menuBar.") + name + ".labelString";
  std::string cls = std::string("Corvanis.Form.RowColumn.") + name + ".LabelString";
  if (!XrmGetResource(db, full.c_str(), cls.c_str(), &type, &value) || !value.addr) return "";
  return static_cast<const char*>(value.addr);
}

class AltMail : public ::testing::Test {
 protected:
  // If the X server does not start, x_ stays null and SetUp fails each test with the name of the
  // missing program.
  static void SetUpTestSuite() {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    x_ = new cvtest::XToolkit;
    if (!x_->Start("corvanis", nullptr)) {
      delete x_;
      x_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete x_;
    x_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(x_, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    fe_topLevel = x_->top();
  }
  // Running fe_AltMailInit again with the preference off makes the program refuse site mail
  // requests, so a library bound by one test does not serve the next.
  void TearDown() override {
    PREF_WriteBool("mail.use_altmail", false);
    PREF_WriteString("mail.altmail_dll", "");
    fe_AltMailInit();
    fe_topLevel = nullptr;
  }
  // Binds the library at the path, then clears the log so that a test sees only the calls made
  // after initialisation.
  static void Use(const char* path) {
    PREF_WriteBool("mail.use_altmail", true);
    PREF_WriteString("mail.altmail_dll", path);
    fe_AltMailInit();
    ClearLog(path);
  }
  static cvtest::XToolkit* x_;
};
cvtest::XToolkit* AltMail::x_ = nullptr;

// False from these calls tells the caller to open the program's own window. It is checked for a
// good library with the preference off, then for the preference on with a path that cannot be
// loaded.
TEST_F(AltMail, OffOrUnloadableLeavesTheProgramsOwnWindows) {
  PREF_WriteBool("mail.use_altmail", false);
  PREF_WriteString("mail.altmail_dll", CV_ALTMAIL_FULL);
  fe_AltMailInit();
  EXPECT_FALSE(fe_AltMailOpenSession());
  EXPECT_FALSE(fe_AltMailShowMessageCenter());
  PREF_WriteBool("mail.use_altmail", true);
  PREF_WriteString("mail.altmail_dll", "/nonexistent/libsitemail.so");
  fe_AltMailInit();
  EXPECT_FALSE(fe_AltMailOpenSession());
  EXPECT_FALSE(fe_AltMailShowMailBox());
  EXPECT_FALSE(fe_AltMailCompose("a", "", "", "", "", ""));
}

TEST_F(AltMail, AFullClientTakesEveryRequestAndOpensItsSessionOnce) {
  // Use() is not called here because it would clear the "register;" entry that initialisation
  // leaves and the test checks.
  PREF_WriteBool("mail.use_altmail", true);
  PREF_WriteString("mail.altmail_dll", CV_ALTMAIL_FULL);
  fe_AltMailInit();
  EXPECT_EQ(Log(CV_ALTMAIL_FULL), "register;");
  EXPECT_EQ(Resource(x_->top(), "openInbox"), "Site Inbox");
  EXPECT_EQ(Resource(x_->top(), "openNewsgroups"), "Site News");
  ClearLog(CV_ALTMAIL_FULL);

  // Two message-center commands, the Inbox, a composition: no window.
  EXPECT_EQ(fe_OpenFolderWindow(x_->top(), nullptr, nullptr, nullptr), nullptr);
  // This second message-center request must log "center" again but not a second "open".
  EXPECT_EQ(fe_OpenFolderWindowAtInbox(x_->top(), nullptr, nullptr), nullptr);
  EXPECT_EQ(fe_OpenInboxWindow(x_->top(), nullptr, nullptr, false, false), nullptr);
  MSG_CompositionFields fields;
  fields.StoreField(MSG_FieldTo, "bob@example.com");
  fields.StoreField(MSG_FieldSubject, "Hello");
  fields.StoreField(MSG_FieldCc, "carol@example.com");
  fields.SetBodyText("Body text");
  EXPECT_EQ(fe_OpenComposeWindow(x_->top(), nullptr, nullptr, &fields, nullptr, 0, false), nullptr);
  // The compose fields are a null first argument (0), to, organization, subject, body, cc and bcc.
  // Organization and bcc were not set and must arrive as empty strings, which leaves the gap after
  // the address and the one at the end.
  EXPECT_EQ(Log(CV_ALTMAIL_FULL),
            "open;center;center;mailbox;compose(0|bob@example.com||Hello|Body text|carol@example.com|);");

  ClearLog(CV_ALTMAIL_FULL);
  // The session has to be closed before the client is unregistered, and the log checks that order.
  fe_AltMailShutdown();
  EXPECT_EQ(Log(CV_ALTMAIL_FULL), "close;unregister;");
}

// Only the message center is handed over; without "OpenMailSession" no
// session call is made, and shutdown has nothing to call.
TEST_F(AltMail, AClientWithOnlyTheMessageCenterTakesOnlyThat) {
  Use(CV_ALTMAIL_CENTER);
  // A client without a session entry point still counts as open: the result is true although
  // nothing was called.
  EXPECT_TRUE(fe_AltMailOpenSession());
  EXPECT_TRUE(fe_AltMailShowMessageCenter());
  EXPECT_TRUE(fe_AltMailShowMessageCenter());
  // A request whose entry point the library lacks is refused, so the program's own window can take
  // it.
  EXPECT_FALSE(fe_AltMailShowMailBox());
  EXPECT_FALSE(fe_AltMailCompose("bob@example.com", "", "", "", "", ""));
  fe_AltMailShutdown();
  EXPECT_EQ(Log(CV_ALTMAIL_CENTER), "center;center;");
}

}  // namespace
