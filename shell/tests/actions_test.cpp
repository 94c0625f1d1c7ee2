// The action table on a test's own Xvfb: scrolling through the view's bars,
// the remote marker, argument-taking entries and their usage lines, and the
// translations installed by window kind.
#include <gtest/gtest.h>
#include "shell/tests/shellx.h"
#include "tests/support/testsupport.h"

#include <cstring>
#include <string>
#include <vector>

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/keysym.h>
#include <Xm/Form.h>
#include <Xm/ScrollBar.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "mail/compose/msgcompfields.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/feservice.h"
#include "shell/fe_front.h"
#include "shell/neighbours.h"
#include "shell/shellint.h"
#include "xdialogs/xdcalls.h"

// Doubles of the neighbours the entries call.
namespace {
// The doubles below write these and the tests read them back. They outlive each fixture object, so
// SetUp clears them by hand before every test.
std::string g_composeTo, g_bookmarkTitle;
int g_openPageDialogs = 0;
}  // namespace
// The composition window the mailto entry opens: only To is filled.
static void* RecordComposeWindow(ViewContext*, void* fields, const char*, int) {
  // The hook passes the fields untyped, so the cast has to name the class the mailto entry really
  // builds.
  auto* f = static_cast<MSG_CompositionFields*>(fields);
  const char* to = f->ToText();
  g_composeTo = to ? to : "(null)";
  // A filled Subject or Cc leaves a suffix on the string, so one equality check on g_composeTo
  // also proves that both were left empty.
  if (f->SubjectText() && *f->SubjectText()) g_composeTo += " +subject";
  if (f->CcText() && *f->CcText()) g_composeTo += " +cc";
  return nullptr;
}
// A null title is kept as "(null)", so it can't be mistaken for the empty string that stands for
// no call at all.
void fe_AddBookmark(ViewContext*, const char* title, URLRecord*, long) { g_bookmarkTitle = title ? title : "(null)"; }
void fe_OpenPageDialog(ViewContext*) { ++g_openPageDialogs; }
bool fe_BookmarkCurrentPage(_WidgetRec*, ViewContext*) { return false; }

namespace {

// The -1 defaults can't come from a bar, as SetBar puts the minimum at 0. A record that was never
// written therefore fails any comparison with an expected value.
struct Seen {
  int reason = -1;
  int value = -1;
  int calls = 0;
};

// Stores what was asked for and leaves the bar alone, which lets the scrolling test see whether
// the action itself moved it. The reason and value are those of the last call, while calls adds up
// until the record is reset.
void Record(Widget, XtPointer closure, XtPointer data) {
  auto* seen = static_cast<Seen*>(closure);
  auto* cb = static_cast<XmScrollBarCallbackStruct*>(data);
  seen->reason = cb->reason;
  seen->value = cb->value;
  seen->calls++;
}

// The display and the installed actions are shared by the suite; windows and scroll records belong
// to one test. A test makes its windows with MakeWindow, sets a bar with SetBar, calls an action
// through Run and then reads the records or the globals of the doubles.
class Actions : public shelltest::XSuite {
 protected:
  static void SetUpTestSuite() {
    OpenDisplay();
    if (display_) fe_InstallActions();
  }
  static void TearDownTestSuite() { CloseDisplay(); }
  void SetUp() override {
    AssertDisplay();
    g_composeTo.clear();
    g_bookmarkTitle.clear();
    g_openPageDialogs = 0;
  }
  void TearDown() override {
    // A context that is no longer on the live list is skipped, so one disposed of during the test
    // isn't disposed of twice.
    for (ViewContext* c : made_)
      if (fe_ContextIsLive(c)) {
        // The bars are plain widgets made by the test, so the context lets go of them before it is
        // disposed of.
        c->feData->vScroll = c->feData->hScroll = nullptr;
        fe_DisposeContext(c);
      }
  }
  // A window of the kind with a vertical and a horizontal bar whose
  // value-changed callbacks record what the actions ask for.
  ViewContext* MakeWindow(uint32_t type) {
    Widget shell = XtVaAppCreateShell("Skeinwalk", "Corvanis", topLevelShellWidgetClass, display_, nullptr);
    Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell, XmNwidth, 200, XmNheight, 200, nullptr);
    Widget v = XtVaCreateManagedWidget("vscroll", xmScrollBarWidgetClass, form, XmNorientation, XmVERTICAL, nullptr);
    Widget h = XtVaCreateManagedWidget("hscroll", xmScrollBarWidgetClass, form, XmNorientation, XmHORIZONTAL, nullptr);
    // The closures point into the fixture, and every window of a test shares the same two records.
    // A test with several windows must reset them in between.
    XtAddCallback(v, XmNvalueChangedCallback, Record, &vertical_);
    XtAddCallback(h, XmNvalueChangedCallback, Record, &horizontal_);
    // A widget has no X window until it is realized, and the key tests need XtWindow to address
    // their events.
    XtRealizeWidget(shell);
    ViewContext* c = fe_MakeContext(type, shell);
    c->feData->vScroll = v;
    c->feData->hScroll = h;
    fe_AddLiveContext(c);
    made_.push_back(c);
    return c;
  }
  static void SetBar(Widget bar, int value, int slider, int increment, int maximum) {
    // All the values go in with one call, so the scroll bar checks the final combination and not a
    // mix of old and new. A value of 90 with a slider of 10 and a maximum of 100 is just within
    // range.
    XtVaSetValues(bar, XmNminimum, 0, XmNmaximum, maximum, XmNsliderSize, slider, XmNincrement, increment, XmNvalue,
                  value, nullptr);
  }
  // Runs the table's action as a remote command would, marker included.
  static void Run(ViewContext* c, const char* name, std::vector<std::string> args = {}, bool remote = true) {
    const char* spelled = nullptr;
    XtActionProc action = fe_FindAction(name, &spelled);
    // The assertion returns from Run only; the calling test goes on to its own expectations.
    ASSERT_NE(action, nullptr) << name;
    if (remote) args.push_back("<remote>");
    std::vector<char*> argv;
    // Pointers are taken once the marker is in place, because push_back may move the strings and
    // leave earlier pointers dangling.
    for (std::string& a : args) argv.push_back(a.data());
    Cardinal n = static_cast<Cardinal>(argv.size());
    action(c->feData->shell, nullptr, argv.data(), &n);
  }

  std::vector<ViewContext*> made_;
  Seen vertical_, horizontal_;
};

// Needs only the table, so it runs without the fixture or a display.
TEST(ActionTable, NamesMatchWithoutRegardToCaseAndGiveTheTableSpelling) {
  const char* spelled = nullptr;
  EXPECT_NE(fe_FindAction("openurl", &spelled), nullptr);
  EXPECT_STREQ(spelled, "OpenURL");
  // Two names share one procedure and only the spelling tells them apart. The second lookup passes
  // null so that it can't overwrite the spelling checked next.
  EXPECT_EQ(fe_FindAction("OPENURLNEWWINDOW", &spelled), fe_FindAction("OpenURL", nullptr));
  EXPECT_STREQ(spelled, "OpenURLNewWindow");
  EXPECT_EQ(fe_FindAction("backspace", nullptr), fe_FindAction("Delete", nullptr));
  EXPECT_NE(fe_FindAction("undefined-key", nullptr), nullptr);
  EXPECT_EQ(fe_FindAction("ping", nullptr), nullptr);  // left to the frame dispatch
  // The whole name has to match; a known name with something after it isn't found.
  EXPECT_EQ(fe_FindAction("OpenURL2", nullptr), nullptr);
}

struct ScrollCase {
  const char* action;
  bool vertical;
  int value, slider, increment, maximum;
  int reason, want;
};

// The wanted value is the old one plus or minus the step, held between 0 and maximum - slider.
// LineDown at 89 with increment 4 gives 93 and is cut to 90; LineUp at 3 gives -1 and is cut to 0.
TEST_F(Actions, ScrollingAsksTheViewForClampedValues) {
  const ScrollCase cases[] = {
      {"PageDown", true, 0, 10, 1, 100, XmCR_PAGE_INCREMENT, 10},
      {"PageDown", true, 85, 10, 1, 100, XmCR_PAGE_INCREMENT, 90},  // never past maximum - slider
      {"PageUp", true, 5, 10, 1, 100, XmCR_PAGE_INCREMENT, 0},
      {"LineDown", true, 89, 10, 4, 100, XmCR_INCREMENT, 90},
      {"LineDown", true, 90, 10, 4, 100, XmCR_INCREMENT, 90},  // at the end stays at the end
      {"LineUp", true, 3, 10, 4, 100, XmCR_INCREMENT, 0},
      {"ColumnRight", false, 10, 20, 7, 100, XmCR_INCREMENT, 17},
      {"ColumnLeft", false, 10, 20, 7, 100, XmCR_INCREMENT, 3},
      {"Delete", true, 50, 10, 1, 100, XmCR_PAGE_INCREMENT, 40},
      {"Backspace", true, 50, 10, 1, 100, XmCR_PAGE_INCREMENT, 40},
  };
  ViewContext* c = MakeWindow(VC_Browser);
  for (const ScrollCase& k : cases) {
    Widget bar = k.vertical ? c->feData->vScroll : c->feData->hScroll;
    SetBar(bar, k.value, k.slider, k.increment, k.maximum);
    Seen& seen = k.vertical ? vertical_ : horizontal_;
    seen = Seen{};
    Run(c, k.action);
    // One call is expected even where the value can't change, as with LineDown at 90.
    EXPECT_EQ(seen.calls, 1) << k.action << " at " << k.value;
    EXPECT_EQ(seen.reason, k.reason) << k.action;
    EXPECT_EQ(seen.value, k.want) << k.action << " at " << k.value;
    int value = -1;
    XtVaGetValues(bar, XmNvalue, &value, nullptr);
    EXPECT_EQ(value, k.value) << "the view's callback sets the bar, not the action";
  }
}

TEST_F(Actions, MailNewsAndEditorWindowsKeepTheirKeys) {
  for (uint32_t kind : {VC_Mail, VC_News}) {
    ViewContext* c = MakeWindow(kind);
    // Starting mid-range leaves room both ways, so a scroll in either direction would show.
    SetBar(c->feData->vScroll, 50, 10, 1, 100);
    vertical_ = Seen{};
    Run(c, "Delete");
    Run(c, "Backspace");
    EXPECT_EQ(vertical_.calls, 0) << kind;
    // PageUp still works on the same bar, which shows that the silence before it came from the
    // keys and not from a dead callback.
    Run(c, "PageUp");
    EXPECT_EQ(vertical_.calls, 1) << kind;
  }
  ViewContext* editor = MakeWindow(VC_Editor);
  SetBar(editor->feData->vScroll, 50, 10, 1, 100);
  vertical_ = Seen{};
  Run(editor, "LineDown");
  Run(editor, "LineUp");
  EXPECT_EQ(vertical_.calls, 0);
}

TEST_F(Actions, KeyPressesQueuedWhileScrollingAreDropped) {
  ViewContext* c = MakeWindow(VC_Browser);
  SetBar(c->feData->vScroll, 0, 10, 1, 100);
  Window w = XtWindow(c->feData->shell);
  XEvent key = {};
  key.xkey.type = KeyPress;
  key.xkey.display = display_;
  key.xkey.window = w;
  // With an empty event mask the server sends the event to the client that created the window, so
  // these come back to this connection's own queue.
  for (int i = 0; i < 5; ++i) XSendEvent(display_, w, False, NoEventMask, &key);
  const char* spelled = nullptr;
  // Called directly because Run passes a null event, and this case needs a key press as the
  // triggering event.
  XtActionProc down = fe_FindAction("LineDown", &spelled);
  Cardinal n = 0;
  down(c->feData->shell, &key, nullptr, &n);
  EXPECT_EQ(vertical_.calls, 1);
  XEvent e;
  EXPECT_FALSE(XCheckTypedWindowEvent(display_, w, KeyPress, &e));
}

TEST_F(Actions, ArgumentTakingEntriesDropTheMarkerAndCheckTheirCounts) {
  ViewContext* c = MakeWindow(VC_Browser);
  FE_MailOps mail = {};
  mail.openComposeWindow = RecordComposeWindow;
  FE_InstallMailOps(mail);
  Run(c, "mailto", {"ann@example.org", "kim@example.org"});
  EXPECT_EQ(g_composeTo, "ann@example.org, kim@example.org");
  // With the title missing, or empty as in the next call, the URL serves as the title.
  Run(c, "addBookmark", {"http://example.org/"});
  EXPECT_EQ(g_bookmarkTitle, "http://example.org/");
  Run(c, "addBookmark", {"http://example.org/", ""});
  EXPECT_EQ(g_bookmarkTitle, "http://example.org/");
  Run(c, "addBookmark", {"http://example.org/", "Example"});
  EXPECT_EQ(g_bookmarkTitle, "Example");
  // The marker is the only argument here, so once it is dropped none is left and the page dialog
  // opens.
  Run(c, "openURL");
  EXPECT_EQ(g_openPageDialogs, 1);

  struct Usage {
    const char* action;
    std::vector<std::string> args;
    const char* line;
  };
  const Usage usages[] = {
      {"addBookmark", {"a", "b", "c"}, "corvanis: usage: addBookmark(url, title)\n"},
      {"OpenURL", {"a", "b", "c"}, "corvanis: usage: OpenURL(url [ , new-window|window-name ] )\n"},
      {"htmlHelp", {"map", "id"}, "corvanis: usage: htmlHelp(map-file, id, search-text)\n"},
  };
  // Run adds the marker to these too. htmlHelp receives three strings but only two real arguments,
  // so its usage line appears only if the marker is dropped before counting.
  for (const Usage& u : usages) {
    g_bookmarkTitle.clear();
    testing::internal::CaptureStderr();
    Run(c, u.action, u.args);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(u.line), std::string::npos) << u.action << ": " << err;
    EXPECT_EQ(g_bookmarkTitle, "");
  }
  // Still the one dialog from before: OpenURL with too many arguments opened none.
  EXPECT_EQ(g_openPageDialogs, 1);
  // A marker that is not the last argument is an argument like any other.
  Run(c, "addBookmark", {"http://example.org/", "<remote>", "x"}, false);
  EXPECT_EQ(g_bookmarkTitle, "");
}

TEST_F(Actions, ActionsOnWidgetsOfNoContextDoNothing) {
  // This shell is never given to fe_MakeContext, so the actions find no context for it. It isn't
  // in made_ either, and the test destroys it itself.
  Widget shell = XtVaAppCreateShell("Skeinwalk", "Corvanis", topLevelShellWidgetClass, display_, nullptr);
  XtRealizeWidget(shell);
  for (const char* name : {"mailto", "OpenURL", "PageDown", "undefined-key"}) {
    std::vector<std::string> args = {"x@example.org", "<remote>"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    Cardinal n = 2;
    fe_FindAction(name, nullptr)(shell, nullptr, argv.data(), &n);
  }
  EXPECT_EQ(g_composeTo, "");
  EXPECT_EQ(g_openPageDialogs, 0);
  XtDestroyWidget(shell);
}

std::vector<std::string> g_hits;
// The argument comes from the translation that fired, so each hit names the table it was bound in.
void Hit(Widget, XEvent*, String* args, Cardinal* n) { g_hits.push_back(*n ? args[0] : ""); }

TEST_F(Actions, TranslationsFollowTheWindowKind) {
  // Each table binds its own key, so which keys reach a widget show which
  // tables were laid on it.
  static XtActionsRec hit[] = {{const_cast<char*>("hit"), Hit}};
  XtAppAddActions(fe_appContext, hit, 1);
  const char* texts[][2] = {
      {"globalTranslations", "<Key>KP_1: hit(1)"},
      {"mailnewsGlobalTranslations", "<Key>KP_2: hit(2)"},
      {"globalNonTextTranslations", "<Key>KP_3: hit(3)"},
      {"globalTextFieldTranslations", "<Key>KP_4: hit(4)"},
      {"mailcomposeGlobalTranslations", "<Key>KP_5: hit(5)"},
  };
  std::vector<std::pair<size_t, char*>> saved;
  for (auto& t : texts)
    for (size_t i = 0; i < 56; ++i)
      if (!strcmp(fe_globalTextNames[i], t[0])) {
        // The swap must come before the first fe_InstallTranslations, since a table parsed earlier
        // would stay in use. The old pointers are kept with their index for the restore at the
        // end.
        saved.emplace_back(i, fe_globalData.texts[i]);
        fe_globalData.texts[i] = const_cast<char*>(t[1]);
      }
  // The keys of keypad 1..5 that reach the widget, as "12345".
  auto Reaching = [&](Widget w) {
    g_hits.clear();
    for (KeySym k : {XK_KP_1, XK_KP_2, XK_KP_3, XK_KP_4, XK_KP_5}) {
      XEvent e = {};
      e.xkey.type = KeyPress;
      e.xkey.display = display_;
      e.xkey.window = XtWindow(w);
      e.xkey.keycode = XKeysymToKeycode(display_, k);
      // Dispatch runs the bound action before it returns, so g_hits is complete after the loop
      // without an event loop.
      XtDispatchEvent(&e);
    }
    std::string out;
    for (const std::string& h : g_hits) out += h;
    return out;
  };
  struct KindCase {
    uint32_t kind;
    const char* form;
    const char* field;
  };
  // The digits are those of the bindings above. A mail form gets the global, mail/news and
  // non-text tables, hence "123"; its text field swaps the non-text table for the text field one,
  // hence "124". A browser window lacks the mail/news table, so the 2 drops out.
  const KindCase kinds[] = {
      {VC_Mail, "123", "124"},
      {VC_Browser, "13", "14"},
      {VC_Compose, "5", "5"},  // kind tables reach text widgets too
      {VC_Search, "", ""},
  };
  for (const KindCase& k : kinds) {
    ViewContext* c = MakeWindow(k.kind);
    Widget form = XtNameToWidget(c->feData->shell, "form");
    // The field has to exist before the translations are installed, as they are laid on the
    // widgets once for each window.
    Widget field = XtVaCreateManagedWidget("field", xmTextFieldWidgetClass, form, nullptr);
    fe_InstallTranslations(c, c->feData->shell);
    EXPECT_EQ(Reaching(form), k.form) << k.kind;
    EXPECT_EQ(Reaching(field), k.field) << k.kind;
  }
  // Only the texts go back: the parsed tables stay cached for the run.
  for (auto& [i, text] : saved) fe_globalData.texts[i] = text;
}

}  // namespace
