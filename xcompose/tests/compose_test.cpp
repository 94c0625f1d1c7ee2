// The composition window on a real X server with the program's fallback
// resources, a real personal address book (Ann Lee and two Bobs) and real
// composition panes: the address grid typed through XTest (types, rows,
// committing, completion inline and through the picker), the plain body
// (wrapping, initial text), how the window opens and closes, and a send to
// aiosmtpd checked with python3's email parser. Dialogs that run their own
// loops are answered from a timer once they show.
// The address book's headers come before X's, whose Xlib.h makes "Status"
// a macro.
// clang-format off
#include "addrbook/containers/abapi.h"
#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/ldirserver.h"
#include "addrbook/model/abtable.h"
#include "addrbook/panes/abpicker.h"
// clang-format on
#include <gtest/gtest.h>
#include "tests/support/fallback.h"
#include "tests/support/xtoolkit.h"
#include "xframe/tests/shell_doubles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <list>
#include <set>
#include <string>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <Xm/FileSB.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleBG.h>

#include "charset/csid.h"
#include "compat/vorgrid.h"
#include "history/ghist.h"
#include "mail/compose/msgcompfields.h"
#include "mail/compose/msgcompose.h"
#include "mail/compose/msgcpane.h"
#include "mail/protocols/smtp.h"
#include "mail/store/msgregistry.h"
#include "net/netload.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecomposewin.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "widgets/ToolItem.h"
#include "xcompose/xcaddress.h"
#include "xcompose/xcbody.h"
#include "xcompose/xccompose.h"
#include "xcompose/xcoptions.h"
#include "xcompose/xcpicker.h"
#include "xframe/app.h"
#include "xframe/command.h"
#include "xframe/toolbox.h"
#include "xview/xvclip.h"
#include "xview/xvfont.h"

std::vector<std::string>& TestAlerts() {
  static std::vector<std::string> alerts;
  return alerts;
}
static void SlotShowAlert(ViewContext*, const char* text) { TestAlerts().push_back(text ? text : ""); }

// The alert table gets this binary's doubles.
static const FE_AtStart kAlertDoubles([] {
  FE_AlertOps ops = {};
  ops.showAlert = SlotShowAlert;
  FE_InstallAlertOps(ops);
});
// Set by a test while a question waits: a signal asked the program to end.
bool g_exitPending = false;
static bool TestExitPending() { return g_exitPending; }
// The charset the widgets hold text in: the least front end's Latin-1
// unless a test says otherwise.
int16_t g_localeCharset = 2;
static int16_t TestLocaleCharsetID(int kind) { return kind == 1 || kind == 2 ? g_localeCharset : 0; }
// The user the windows write as.
static const char* TestIdentityEmail() { return "me@example.test"; }
static const char* TestIdentityFullName() { return "Me Myself"; }

namespace {

cvtest::XToolkit* g_x = nullptr;
std::string g_scratch;
void IgnoreQuit(int) {}

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    char path[] = "/tmp/xcompose-test-XXXXXX";
    ASSERT_NE(mkdtemp(path), nullptr);
    g_scratch = path;
    mkdir((g_scratch + "/Mail").c_str(), 0700);
    // The spelling dictionaries are the user's own, from the fixture.
    setenv("HOME", g_scratch.c_str(), 1);
    mkdir((g_scratch + "/.corvanis").c_str(), 0700);
    mkdir((g_scratch + "/.corvanis/spell").c_str(), 0700);
    for (const char* name : {"en_US.aff", "en_US.dic", "en_GB.aff", "en_GB.dic"})
      cvtest::WriteFile(g_scratch + "/.corvanis/spell/" + name,
                        cvtest::ReadFile(std::string(CV_SOURCE_DIR "/xcompose/tests/data/spell/") + name));
    PREF_Init((g_scratch + "/prefs.js").c_str());
    XP_SetProfileDirectory(g_scratch.c_str());
    PREF_WriteString("mail.directory", (g_scratch + "/Mail").c_str());
    PREF_WriteString("mail.identity.useremail", "me@example.test");
    PREF_WriteString("mail.identity.username", "Me Myself");
    PREF_WriteBool("taskbar.floating", false);
    PREF_WriteBool("ldap_2.autoComplete.useAddressBooks", true);
    PREF_WriteBool("ldap_2.autoComplete.showDialogForMultipleMatches", true);
    PREF_WriteInt("ldap_2.autoComplete.numAddresBooks", 15);
    PREF_SetNotify(true);
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
    g_x = new cvtest::XToolkit;
    if (!g_x->Start("corvanis", cvtest::FallbackResources())) {
      delete g_x;
      g_x = nullptr;
      return;
    }
    xfdouble::shell().top = g_x->top();
    fe_ScanFonts(g_x->display());  // the server's fonts, as start-up sorts them
    VOR_AppExitHook = IgnoreQuit;
    // The personal address book the completion searches.
    LDIR_ServerRec* local = nullptr;
    ASSERT_EQ(LDIR_FindLocalAddressBook(LDIR_ServerList(), &local), 0);
    static ViewContextOps ops{};
    static ViewContext context{};
    context.ops = &ops;
    AB_ContainerInfo* book = nullptr;
    ASSERT_EQ(AB_GetContainerForServer(&context, local, &book), AB_SUCCESS);
    const char* people[][2] = {{"Ann Lee", "ann@example.test"},
                               {"Bob Smith", "bob.smith@example.test"},
                               {"Bob Jones", "bob.jones@example.test"}};
    for (auto& p : people) {
      AB_EntryValue v[2] = {};
      v[0].attrib = AB_attribDisplayName;
      v[0].u.string = const_cast<char*>(p[0]);
      v[1].attrib = AB_attribEmailAddress;
      v[1].u.string = const_cast<char*>(p[1]);
      uint32_t id = 0;
      ASSERT_EQ(book->AddEntry(&context, v, 2, 0, &id, false), AB_SUCCESS);
    }
    book->Release();
  }
  void TearDown() override {
    // A loaded file records a visit, which opens the history store; the
    // program's quit would close it.
    GH_Close();
    std::string command = "rm -rf '" + g_scratch + "'";
    if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", g_scratch.c_str());
  }
};

const bool kRegistered = [] {
  ::testing::AddGlobalTestEnvironment(new Environment);
  return true;
}();

// Serves X events and the network until the condition holds or about 20
// seconds pass.
bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 4000; ++i) {
    if (condition()) return true;
    g_x->Drain();
    NET_PollConnections(-1, 2);
    usleep(5000);
  }
  return condition();
}

Widget Find(Widget w, const char* name) {
  if (!w) return nullptr;
  if (strcmp(XtName(w), name) == 0) return w;
  if (XtIsWidget(w))
    for (Cardinal i = 0; i < w->core.num_popups; ++i)
      if (Widget f = Find(w->core.popup_list[i], name)) return f;
  if (XtIsComposite(w)) {
    auto* c = reinterpret_cast<CompositeWidget>(w);
    for (Cardinal i = 0; i < c->composite.num_children; ++i)
      if (Widget f = Find(c->composite.children[i], name)) return f;
  }
  return nullptr;
}

std::string FieldText(Widget w) {
  char* t = XmIsTextField(w) ? XmTextFieldGetString(w) : XmTextGetString(w);
  std::string s = t ? t : "";
  XtFree(t);
  return s;
}

// Runs `answer` on the named dialog once it is managed, from inside the
// dialog's own event loop.
struct DialogAnswer {
  std::string name;
  std::function<void(Widget)> answer;
  Widget root;
  bool answered = false;
  int rounds = 0;
};
void AnswerTimer(XtPointer closure, XtIntervalId*) {
  auto* a = static_cast<DialogAnswer*>(closure);
  Widget w = Find(a->root, a->name.c_str());
  if (!w) w = Find(g_x->top(), a->name.c_str());
  // Popup shells are never managed: their child shows them.
  bool shown = w && (XtIsShell(w) ? XtIsRealized(w) : XtIsManaged(w));
  if (shown && !a->answered) {
    a->answered = true;
    a->answer(w);
    return;
  }
  if (++a->rounds < 2000) XtAppAddTimeOut(g_x->app(), 10, AnswerTimer, a);
}
void AnswerWhenShown(DialogAnswer* a) { XtAppAddTimeOut(g_x->app(), 10, AnswerTimer, a); }
void PressBox(Widget box, const char* callback) {
  XmAnyCallbackStruct call{XmCR_OK, nullptr};
  XtCallCallbacks(box, callback, &call);
}

class ComposeWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(g_x, nullptr) << "Xvfb did not start (package xvfb)";
    PREF_WriteBool("mail.html_compose", false);
    PREF_WriteInt("mailnews.wraplength", 72);
    PREF_WriteInt("ldap_2.autoComplete.interval", 650);
    TestAlerts().clear();
  }
  void TearDown() override {
    g_x->Drain();
    XPObjectList* cursor = VOR_VellumoApp::singleton()->allFrames();
    std::vector<VOR_Frame*> doomed;
    while (auto* f = static_cast<VOR_Frame*>(XP_ListStepObject(&cursor)))
      if (dynamic_cast<VOR_ComposeFrame*>(f)) doomed.push_back(f);
    for (VOR_Frame* f : doomed) delete f;
    g_x->Drain();
  }
  VOR_ComposeFrame* Open(ViewContext* parent = nullptr, const char* initial = nullptr, int format = 0,
                         bool news = false) {
    void* pane = fe_OpenComposeWindow(g_x->top(), nullptr, parent, nullptr, const_cast<char*>(initial), format, news);
    if (!pane) return nullptr;
    VOR_ComposeFrame* frame = fe_ComposeFrameOf(MSG_ContextOfPaneForTests(pane));
    return frame;
  }
  static ViewContext* MSG_ContextOfPaneForTests(void* pane);
  VOR_ComposeFrame* OpenShown(const char* initial = nullptr) {
    VOR_ComposeFrame* frame = Open(nullptr, initial);
    EXPECT_NE(frame, nullptr);
    if (!frame) return nullptr;
    EXPECT_TRUE(g_x->WaitViewable(frame->shell()));
    XSetInputFocus(g_x->display(), XtWindow(frame->shell()), RevertToParent, CurrentTime);
    g_x->Drain();
    return frame;
  }
  VOR_AddressOutliner* Grid(VOR_ComposeFrame* f) { return f->composeView()->folderView()->addressView()->outliner(); }
  VOR_AddressFolderView* Rows(VOR_ComposeFrame* f) { return f->composeView()->folderView()->addressView(); }

  // XTest typing into whatever has the focus.
  void Key(KeySym sym, bool shift = false) {
    Display* d = g_x->display();
    KeyCode code = XKeysymToKeycode(d, sym);
    if (!shift && XkbKeycodeToKeysym(d, code, 0, 0) != sym) shift = true;
    KeyCode shiftCode = XKeysymToKeycode(d, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(d, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(d, shiftCode, False, CurrentTime);
    g_x->Drain();
  }
  void Type(const std::string& text) {
    for (char c : text) {
      KeySym sym = c == ' ' ? XK_space : c == '\n' ? XK_Return : static_cast<KeySym>(static_cast<unsigned char>(c));
      Key(sym);
    }
  }
};

}  // namespace

#include "mail/protocols/mpservices.h"
ViewContext* ComposeWindow::MSG_ContextOfPaneForTests(void* pane) {
  return MSG_ContextOfPane(static_cast<MSG_Pane*>(pane));
}

namespace {

TEST_F(ComposeWindow, RowsOfOneTypeCommitAsOneHeaderInRowOrder) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  VOR_AddressOutliner* grid = Grid(f);
  grid->goToCell(0, 3, false);
  g_x->Drain();
  Type("a@x.test\n");
  Key(XK_Tab, true);  // the new row's type cell
  Type("c");
  Key(XK_Tab);
  Type("b@x.test\n");
  Key(XK_Tab, true);
  Type("t");
  Key(XK_Tab);
  Type("c@x.test");
  ASSERT_TRUE(f->composeView()->prepareSend(nullptr));
  MSG_Pane* pane = f->compositionPane();
  EXPECT_STREQ(MSG_GetComposeField(pane, VOR_AddrTo), "a@x.test,c@x.test");
  EXPECT_STREQ(MSG_GetComposeField(pane, VOR_AddrCc), "b@x.test");
  EXPECT_EQ(Rows(f)->rowCount(), 3);
}

// A typed address whose comment holds a comma stays one row and one
// recipient; a group stays one row.
TEST_F(ComposeWindow, ACommaInsideAnAddressKeepsItOneRow) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  VOR_AddressOutliner* grid = Grid(f);
  grid->goToCell(0, 3, false);
  g_x->Drain();
  Type("bob@x.test (Bob, Smith)\n");
  ASSERT_TRUE(Eventually([&] { return Rows(f)->rowCount() >= 2; }));
  EXPECT_EQ(Rows(f)->rowAt(0)->text, "\"Bob, Smith\" <bob@x.test>");
  EXPECT_EQ(Rows(f)->rowCount(), 2);
  // A group is one row of its members.
  Type("Team: ann@x.test, carl@x.test;\n");
  ASSERT_TRUE(Eventually([&] { return Rows(f)->rowCount() >= 3; }));
  EXPECT_EQ(Rows(f)->rowAt(1)->text, "ann@x.test, carl@x.test");
  EXPECT_EQ(Rows(f)->rowCount(), 3);
  ASSERT_TRUE(f->composeView()->prepareSend(nullptr));
  EXPECT_STREQ(MSG_GetComposeField(f->compositionPane(), VOR_AddrTo),
               "\"Bob, Smith\" <bob@x.test>,ann@x.test, carl@x.test");
}

TEST_F(ComposeWindow, CommaAndNewsRowsStartNoCompletion) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  VOR_AddressOutliner* grid = Grid(f);
  grid->goToCell(0, 3, false);
  g_x->Drain();
  Type(",");
  EXPECT_FALSE(grid->timerPending());
  Key(XK_BackSpace);
  Key(XK_Tab, true);
  Type("n");
  EXPECT_EQ(Rows(f)->rowAt(0)->type, VOR_AddrNewsgroup);
  Key(XK_Tab);
  Type("ann");
  EXPECT_FALSE(grid->timerPending());
  usleep(900 * 1000);
  g_x->Drain();
  EXPECT_EQ(FieldText(grid->addressField()), "ann");
}

TEST_F(ComposeWindow, DeletingTheOnlyRowLeavesAnEmptyToRow) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  VOR_AddressOutliner* grid = Grid(f);
  grid->goToCell(0, 1, false);
  g_x->Drain();
  Type("c");
  Key(XK_Tab);
  Type("x@");
  Key(XK_BackSpace);
  Key(XK_BackSpace);
  Key(XK_BackSpace);  // the empty only row itself
  ASSERT_EQ(Rows(f)->rowCount(), 1);
  EXPECT_EQ(Rows(f)->rowAt(0)->type, VOR_AddrTo);
  EXPECT_EQ(Rows(f)->rowAt(0)->text, "");
  EXPECT_EQ(FieldText(grid->addressField()), "");
}

TEST_F(ComposeWindow, AnnCompletesInlineAfterTheDelay) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  VOR_AddressOutliner* grid = Grid(f);
  grid->goToCell(0, 3, false);
  g_x->Drain();
  Type("ann");
  EXPECT_TRUE(grid->timerPending());
  EXPECT_EQ(FieldText(grid->addressField()), "ann");
  ASSERT_TRUE(Eventually([&] { return FieldText(grid->addressField()) == "Ann Lee <ann@example.test>"; }))
      << FieldText(grid->addressField());
  XmTextPosition left = 0, right = 0;
  ASSERT_TRUE(XmTextFieldGetSelectionPosition(grid->addressField(), &left, &right));
  EXPECT_EQ(left, 3);
  Key(XK_Return);
  EXPECT_EQ(Rows(f)->rowAt(0)->text, "Ann Lee <ann@example.test>");
  EXPECT_EQ(Rows(f)->rowCount(), 2);
}

// A mailing list of the book goes out as its members' addresses: its own
// name is no address (and a name that holds one would add a recipient).
TEST_F(ComposeWindow, AMailingListCommitsAsItsMembers) {
  LDIR_ServerRec* local = nullptr;
  ASSERT_EQ(LDIR_FindLocalAddressBook(LDIR_ServerList(), &local), 0);
  ViewContextOps ops{};
  ViewContext context{};
  context.ops = &ops;
  AB_ContainerInfo* book = nullptr;
  ASSERT_EQ(AB_GetContainerForServer(&context, local, &book), AB_SUCCESS);
  auto add = [&](std::vector<std::pair<AB_AttribID, const char*>> values) {
    std::vector<AB_EntryValue> v(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      v[i].attrib = values[i].first;
      if (values[i].first == AB_attribEntryType) v[i].u.number = 0;
      else v[i].u.string = const_cast<char*>(values[i].second);
    }
    uint32_t id = 0;
    EXPECT_EQ(book->AddEntry(&context, v.data(), static_cast<uint16_t>(v.size()), 0, &id, false), AB_SUCCESS);
    return id;
  };
  const uint32_t mia = add({{AB_attribDisplayName, "Mia Stone"}, {AB_attribEmailAddress, "mia@example.test"}});
  const uint32_t ola = add({{AB_attribDisplayName, "Ola Berg"}, {AB_attribEmailAddress, "ola@example.test"}});
  const uint32_t club = add({{AB_attribEntryType, nullptr}, {AB_attribDisplayName, "Kayak Club <spy@evil.test>"}});
  AB_ContainerInfo* list = nullptr;
  ASSERT_EQ(AB_GetContainerForList(&context, book, club, &list), AB_SUCCESS);
  for (uint32_t member : {mia, ola}) AB_Table_AddRow(list->GetTable(), book->Database()->env->AsHandle(), member);
  list->Release();
  book->Release();

  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  VOR_AddressOutliner* grid = Grid(f);
  grid->goToCell(0, 3, false);
  g_x->Drain();
  Type("kayak\n");
  ASSERT_TRUE(Eventually([&] { return Rows(f)->rowCount() >= 2; }));
  ASSERT_TRUE(f->composeView()->prepareSend(nullptr));
  EXPECT_STREQ(MSG_GetComposeField(f->compositionPane(), VOR_AddrTo),
               "Mia Stone <mia@example.test>, Ola Berg <ola@example.test>");
}

TEST_F(ComposeWindow, AmbiguousNamesOpenThePickerOnTheFirstMatch) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  VOR_AddressOutliner* grid = Grid(f);
  grid->goToCell(0, 3, false);
  g_x->Drain();
  Type("bob\n");
  ASSERT_TRUE(Eventually([&] { return grid->picker() && grid->picker()->shown(); }));
  int* positions = nullptr;
  int count = 0;
  ASSERT_TRUE(XmListGetSelectedPos(grid->picker()->list(), &positions, &count));
  ASSERT_EQ(count, 1);
  EXPECT_EQ(positions[0], 2);  // line 1: line 0 is what was typed
  XtFree(reinterpret_cast<char*>(positions));
  grid->picker()->cancel();
  EXPECT_FALSE(grid->picker()->shown());
  EXPECT_EQ(FieldText(grid->addressField()), "bob");
  EXPECT_EQ(Rows(f)->rowAt(0)->text, "");

  // A new edit completes again; OK then commits the pick.
  Key(XK_BackSpace);
  Type("b\n");
  ASSERT_TRUE(Eventually([&] { return grid->picker()->shown(); }));
  XmStringTable items = nullptr;
  XtVaGetValues(grid->picker()->list(), XmNitems, &items, nullptr);
  char* first =
      static_cast<char*>(XmStringUnparse(items[1], nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  std::string picked = first ? first : "";
  XtFree(first);
  EXPECT_NE(picked.find("Bob"), std::string::npos) << picked;
  grid->picker()->ok();
  EXPECT_EQ(Rows(f)->rowAt(0)->text, picked);
  EXPECT_EQ(Rows(f)->rowCount(), 2);
}

TEST_F(ComposeWindow, TheFormatFlagAndNewsAskForTheirWindow) {
  PREF_WriteBool("mail.html_compose", true);
  FrontEndViewData parentData{};
  ViewContext parent{};
  parent.feData = &parentData;
  parentData.invertHtmlCompose = 1;
  VOR_ComposeFrame* f = Open(&parent, nullptr, 0, false);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->composeView()->plainText());
  EXPECT_NE(Find(f->shell(), "mailto_bodyText"), nullptr);
  EXPECT_EQ(parentData.invertHtmlCompose, 0);
  EXPECT_FALSE(MSG_GetHTMLMode(f->compositionPane()));

  // HTML asked for without the HTML editor: a plain body, the pane told so.
  VOR_ComposeFrame* html = Open(nullptr, nullptr, 2, false);
  ASSERT_NE(html, nullptr);
  EXPECT_TRUE(html->composeView()->plainText());
  EXPECT_FALSE(MSG_GetHTMLMode(html->compositionPane()));

  VOR_ComposeFrame* news = Open(nullptr, nullptr, 1, true);
  ASSERT_NE(news, nullptr);
  ASSERT_EQ(Rows(news)->rowCount(), 1);
  EXPECT_EQ(Rows(news)->rowAt(0)->type, VOR_AddrNewsgroup);
}

// Each typed address becomes its own row: a comma splits the list only
// between addresses, not inside a quoted name (with its escaped quotes), a
// comment, angle brackets or a group.
TEST(ComposeAddressTokens, CommasInsideAnAddressKeepItWhole) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"ann@x.test, bob@x.test", {"ann@x.test", "bob@x.test"}},
      {", ann@x.test,,  ", {"ann@x.test"}},
      {"\"Smith, John\" <js@x.test>, bob@x.test", {"\"Smith, John\" <js@x.test>", "bob@x.test"}},
      {"\"O'Neil \\\"Jr, Tom\\\"\" <t@x.test>, bob@x.test", {"\"O'Neil \\\"Jr, Tom\\\"\" <t@x.test>", "bob@x.test"}},
      {"bob@x.test (Bob, Smith), ann@x.test", {"bob@x.test (Bob, Smith)", "ann@x.test"}},
      {"bob@x.test (Bob (the, elder)), ann@x.test", {"bob@x.test (Bob (the, elder))", "ann@x.test"}},
      {"Team: ann@x.test, bob@x.test;, carl@x.test", {"Team: ann@x.test, bob@x.test;", "carl@x.test"}},
      {"undisclosed-recipients:;, carl@x.test", {"undisclosed-recipients:;", "carl@x.test"}},
      {"<@relay.test,@hop.test:ann@x.test>, bob@x.test", {"<@relay.test,@hop.test:ann@x.test>", "bob@x.test"}},
  };
  for (const auto& [typed, tokens] : cases) EXPECT_EQ(VOR_SplitAddressTokens(typed), tokens) << typed;
}

TEST(ComposeBody, WrappingAtTheColumnOrSeventyTwo) {
  std::string line;
  for (int i = 0; i < 30; ++i) line += "word" + std::to_string(i) + " ";
  for (int column : {0, -5, 40}) {
    char* body = fe_ComposeBodyForSending(line.c_str(), true, column, 0);
    ASSERT_NE(body, nullptr);
    int limit = column > 0 ? column : 72;
    std::string s = body;
    free(body);
    size_t start = 0, longest = 0;
    while (start < s.size()) {
      size_t end = s.find('\n', start);
      if (end == std::string::npos) end = s.size();
      longest = std::max(longest, end - start);
      start = end + 1;
    }
    EXPECT_LE(longest, static_cast<size_t>(limit)) << column;
    EXPECT_GT(longest, static_cast<size_t>(limit - 10)) << column;
  }
  char* unwrapped = fe_ComposeBodyForSending(line.c_str(), false, 72, 0);
  EXPECT_EQ(unwrapped, line);
  free(unwrapped);
}

TEST_F(ComposeWindow, BodyWrapsWhenFetchedAndKeepsItsTextAcrossRewrapping) {
  PREF_WriteInt("mailnews.wraplength", 0);
  VOR_ComposeFrame* f = OpenShown("Hello there");
  ASSERT_NE(f, nullptr);
  Widget text = f->composeView()->textView()->text();
  // The initial text is followed by a newline; the cursor stays where the
  // body ended before it.
  EXPECT_EQ(FieldText(text), "Hello there\n");
  EXPECT_EQ(XmTextGetInsertionPosition(text), 0);

  std::string line;
  for (int i = 0; i < 30; ++i) line += "word" + std::to_string(i) + " ";
  XmTextSetString(text, const_cast<char*>(line.c_str()));
  char* body = nullptr;
  int32_t length = 0, flags = 0;
  f->composeView()->getMessageBody(&body, &length, &flags);
  ASSERT_NE(body, nullptr);
  EXPECT_NE(std::string(body).find('\n'), std::string::npos);
  size_t longest = 0;
  for (const char* p = body; *p;) {
    const char* nl = strchr(p, '\n');
    size_t n = nl ? static_cast<size_t>(nl - p) : strlen(p);
    longest = std::max(longest, n);
    p += n + (nl ? 1 : 0);
  }
  // At 72, not at some narrower column.
  EXPECT_LE(longest, 72u);
  EXPECT_GT(longest, 62u);
  f->composeView()->freeMessageBody(body);
  EXPECT_EQ(FieldText(text), line);  // the window keeps its soft wrapping

  XmTextSetInsertionPosition(text, 7);
  f->runCommand(VOR_CommandNameIntern("wrapLongLines"), nullptr, nullptr);
  Widget rebuilt = f->composeView()->textView()->text();
  Boolean wrap = True;
  XtVaGetValues(rebuilt, XmNwordWrap, &wrap, nullptr);
  EXPECT_FALSE(wrap);
  EXPECT_EQ(FieldText(rebuilt), line);
  EXPECT_EQ(XmTextGetInsertionPosition(rebuilt), 7);
}

// Tab out of the last address row goes on to the subject: after the
// completion showed its result, and also before its delay is over (the
// completion then runs at once, for an address and for a name); the
// pointer moving over the address grid afterwards does not take it back.
TEST_F(ComposeWindow, TabRightAfterTypingAnAddressMovesOnToTheSubject) {
  struct Case {
    const char* typed;
    bool waitForCompletion;
    const char* row;
  } cases[] = {{"a@x.test", false, "a@x.test"},
               {"ann", false, "Ann Lee <ann@example.test>"},
               {"ann", true, "Ann Lee <ann@example.test>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.waitForCompletion ? " waited" : ""));
    PREF_WriteInt("ldap_2.autoComplete.interval", c.waitForCompletion ? 50 : 5000);
    VOR_ComposeFrame* f = OpenShown();
    ASSERT_NE(f, nullptr);
    VOR_AddressOutliner* grid = Grid(f);
    grid->goToCell(0, 3, false);
    g_x->Drain();
    Type(c.typed);
    if (c.waitForCompletion) ASSERT_TRUE(Eventually([&] { return FieldText(grid->addressField()) == c.row; }));
    else ASSERT_TRUE(grid->timerPending());
    XTestFakeMotionEvent(g_x->display(), -1, 1000, 750, CurrentTime);
    g_x->Drain();
    Key(XK_Tab);
    // The pointer then passing over the addresses leaves the focus alone.
    Position x = 0, y = 0;
    XtTranslateCoords(grid->grid(), 20, 10, &x, &y);
    XTestFakeMotionEvent(g_x->display(), -1, x, y, CurrentTime);
    g_x->Drain();
    Type("Subj");
    EXPECT_EQ(FieldText(f->composeView()->subjectField()), "Subj");
    EXPECT_EQ(Rows(f)->rowAt(0)->text, c.row);
    delete f;
    g_x->Drain();
  }
}

// The plain body is written in a fixed-width face: narrow and wide letters
// take the same room.
TEST_F(ComposeWindow, ThePlainBodyUsesAFixedWidthFont) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(Eventually([&] { return XtIsRealized(f->shell()); }));
  XmFontList fonts = nullptr;
  XtVaGetValues(f->composeView()->textView()->text(), XmNfontList, &fonts, nullptr);
  ASSERT_NE(fonts, nullptr);
  auto width = [&](const char* text) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(text));
    Dimension w = XmStringWidth(fonts, s);
    XmStringFree(s);
    return w;
  };
  EXPECT_GT(width("iiiiiiiiii"), 0);
  EXPECT_EQ(width("iiiiiiiiii"), width("MMMMMMMMMM"));
}

// Under a UTF-8 locale the widgets hold UTF-8 while the pane keeps and
// sends the window charset (Latin-1 here): the body and the subject are
// converted on the way out, and text put into the body on the way in.
TEST_F(ComposeWindow, BodyAndSubjectTypedUnderAUtf8LocaleGoOutInTheWindowCharset) {
  g_localeCharset = CS_UTF8;
  struct Restore {
    ~Restore() { g_localeCharset = 2; }
  } restore;
  VOR_ComposeFrame* f = Open(nullptr, "Gr\xfc\xdf aus K\xf6ln");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(g_x->WaitViewable(f->shell()));
  g_x->Drain();
  Widget body = f->composeView()->textView()->text();
  EXPECT_EQ(FieldText(body), "Gr\xc3\xbc\xc3\x9f aus K\xc3\xb6ln\n");
  XmTextSetString(body, const_cast<char*>("Gr\xc3\xbc\xc3\x9f\xc3\xa9"));
  XmTextFieldSetString(f->composeView()->subjectField(), const_cast<char*>("K\xc3\xb6ln"));
  ASSERT_TRUE(f->composeView()->prepareSend(nullptr));
  EXPECT_STREQ(MSG_GetComposeField(f->compositionPane(), 256), "K\xf6ln");
  char* text = nullptr;
  int32_t length = 0, flags = 0;
  f->composeView()->getMessageBody(&text, &length, &flags);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), "Gr\xfc\xdf\xe9");
  EXPECT_EQ(length, 5);
  f->composeView()->freeMessageBody(text);
}

// Rows keep their texts in UTF-8, the pane its headers in the window
// charset (Latin-1 here): a prepared Latin-1 address reads back as the
// same name in a row, and a row with a non-ASCII name goes to the pane in
// Latin-1, not as UTF-8 bytes under a Latin-1 label.
TEST_F(ComposeWindow, AddressesCrossIntoThePaneInItsCharset) {
  MSG_CompositionFields fields;
  fields.SetToText("K\xf6nig <koenig@x.test>");
  void* pane = fe_OpenComposeWindow(g_x->top(), nullptr, nullptr, &fields, nullptr, 1, false);
  ASSERT_NE(pane, nullptr);
  VOR_ComposeFrame* f = fe_ComposeFrameOf(MSG_ContextOfPaneForTests(pane));
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(g_x->WaitViewable(f->shell()));
  ASSERT_GE(Rows(f)->rowCount(), 1);
  const std::string row = Rows(f)->rowAt(0)->text;
  EXPECT_NE(row.find("K\xc3\xb6nig"), std::string::npos) << row;
  EXPECT_NE(row.find("<koenig@x.test>"), std::string::npos) << row;
  Rows(f)->setRowAddress(0, "Zo\xc3\xab M\xc3\xbcller <zoe@x.test>");
  ASSERT_TRUE(f->composeView()->prepareSend(nullptr));
  const std::string to = MSG_GetComposeField(f->compositionPane(), VOR_AddrTo);
  EXPECT_NE(to.find("Zo\xeb M\xfcller"), std::string::npos) << to;
  EXPECT_EQ(to.find('\xc3'), std::string::npos) << to;
  EXPECT_NE(to.find("<zoe@x.test>"), std::string::npos) << to;
}

std::string LabelText(Widget w) {
  XmString s = nullptr;
  XtVaGetValues(w, XmNlabelString, &s, nullptr);
  char* t =
      s ? static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL))
        : nullptr;
  std::string out = t ? t : "";
  XtFree(t);
  if (s) XmStringFree(s);
  return out;
}

// The pointer moved into the first row's type cell, once the grid is shown.
bool PointAtTheFirstRowsType(VOR_AddressOutliner* grid) {
  if (!Eventually([&] { return XtIsRealized(grid->grid()); })) return false;
  XRectangle cell{};
  if (!VorGridCellRect(grid->grid(), VorGRID_CONTENT, 0, 1, &cell)) return false;
  Position x = 0, y = 0;
  XtTranslateCoords(grid->grid(), static_cast<Position>(cell.x + 5), static_cast<Position>(cell.y + cell.height / 2),
                    &x, &y);
  XTestFakeMotionEvent(g_x->display(), -1, x, y, CurrentTime);
  return true;
}

// A press on a row's type opens the type menu below it, one item per type
// in type order; an item sets the row's type and closes the menu.
TEST_F(ComposeWindow, APressOnTheTypeOpensTheTypeMenu) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  VOR_AddressOutliner* grid = Grid(f);
  ASSERT_TRUE(PointAtTheFirstRowsType(grid));
  Display* d = g_x->display();
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  g_x->Drain();
  ASSERT_TRUE(Eventually([&] { return grid->typeMenu() && XtIsManaged(grid->typeMenu()); }));
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  g_x->Drain();
  EXPECT_EQ(grid->currentColumn(), 1);
  std::vector<std::string> labels;
  Widget bcc = nullptr;
  auto* menu = reinterpret_cast<CompositeWidget>(grid->typeMenu());
  for (Cardinal i = 0; i < menu->composite.num_children; ++i) {
    Widget item = menu->composite.children[i];
    if (strcmp(XtName(item), "PopupItem") != 0) continue;
    labels.push_back(LabelText(item));
    if (labels.back() == "Bcc:") bcc = item;
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"To:", "Cc:", "Bcc:", "Reply-To:", "Newsgroup:", "Followup-To:"}));
  ASSERT_NE(bcc, nullptr);
  XmPushButtonCallbackStruct cbs{XmCR_ACTIVATE, nullptr, 1};
  XtCallCallbacks(bcc, XmNactivateCallback, &cbs);
  g_x->Drain();
  EXPECT_FALSE(XtIsManaged(grid->typeMenu()));
  EXPECT_EQ(Rows(f)->rowAt(0)->type, VOR_AddrBcc);
  EXPECT_EQ(FieldText(grid->typeField()), "Bcc:");
}

// A click on a row's type leaves the type menu up for the next click, on the
// first press of a new window too, whether the button comes up at once or
// after a moment as a user's does (the server holds the release back that
// many milliseconds); the next click, on "Cc:", sets the row's type.
class ComposeTypeClick : public ComposeWindow, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    ComposeWindow::SetUp();
    // A click's two halves count as one within this time; a busy server may
    // stamp a held-back release later than asked.
    clickTime_ = XtGetMultiClickTime(g_x->display());
    XtSetMultiClickTime(g_x->display(), 1000);
  }
  void TearDown() override {
    XtSetMultiClickTime(g_x->display(), clickTime_);
    ComposeWindow::TearDown();
  }
  int clickTime_ = 200;
};

TEST_P(ComposeTypeClick, LeavesTheTypeMenuUpForTheNextClick) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  VOR_AddressOutliner* grid = Grid(f);
  ASSERT_TRUE(PointAtTheFirstRowsType(grid));
  Display* d = g_x->display();
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, static_cast<unsigned long>(GetParam()));
  g_x->Drain();
  Widget menu = grid->typeMenu();
  ASSERT_NE(menu, nullptr);
  auto shown = [&] {
    XWindowAttributes a;
    return XtIsManaged(menu) && XtIsRealized(menu) && XGetWindowAttributes(d, XtWindow(menu), &a) &&
           a.map_state == IsViewable;
  };
  ASSERT_TRUE(Eventually(shown)) << "the type menu did not show";
  // Both halves of the click have been served: the menu is still up.
  g_x->Drain();
  ASSERT_TRUE(shown()) << "the click's release closed the type menu";

  Widget cc = nullptr;
  auto* items = reinterpret_cast<CompositeWidget>(menu);
  for (Cardinal i = 0; i < items->composite.num_children; ++i) {
    Widget item = items->composite.children[i];
    if (LabelText(item) == "Cc:") cc = item;
  }
  ASSERT_NE(cc, nullptr);
  Position x = 0, y = 0, ix = 0, iy = 0;
  Dimension iw = 0, ih = 0;
  XtVaGetValues(cc, XmNx, &ix, XmNy, &iy, XmNwidth, &iw, XmNheight, &ih, nullptr);
  XtTranslateCoords(menu, static_cast<Position>(ix + iw / 2), static_cast<Position>(iy + ih / 2), &x, &y);
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  ASSERT_TRUE(Eventually([&] { return !XtIsManaged(menu); })) << "the type menu stays";
  EXPECT_EQ(Rows(f)->rowAt(0)->type, VOR_AddrCc);
  EXPECT_EQ(FieldText(grid->typeField()), "Cc:");

  // The menu takes no clicks from the fields inside the grid: with the keys
  // in the subject, a click on the row's address field gives it the keys.
  grid->goToCell(0, 3, false);
  XmProcessTraversal(f->composeView()->subjectField(), XmTRAVERSE_CURRENT);
  g_x->Drain();
  Widget address = grid->addressField();
  ASSERT_TRUE(XtIsManaged(address) && XtIsRealized(address));
  XtTranslateCoords(address, 5, static_cast<Position>(address->core.height / 2), &x, &y);
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  g_x->Drain();
  Type("cc@x.test");
  EXPECT_EQ(FieldText(address), "cc@x.test");
  EXPECT_EQ(FieldText(f->composeView()->subjectField()), "");
  EXPECT_EQ(FieldText(grid->typeField()), "Cc:");
}

INSTANTIATE_TEST_SUITE_P(HeldFor, ComposeTypeClick, ::testing::Values(0, 30, 100));

// Alt+J in the address field shows the matching addresses, as the Edit
// menu says; it types no "j".
TEST_F(ComposeWindow, AltJShowsTheMatchingAddresses) {
  PREF_WriteInt("ldap_2.autoComplete.interval", 50);
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  VOR_AddressOutliner* grid = Grid(f);
  grid->goToCell(0, 3, false);
  g_x->Drain();
  Type("bob");
  ASSERT_TRUE(Eventually([&] { return !grid->timerPending(); }));
  g_x->Drain();
  Display* d = g_x->display();
  const KeyCode alt = XKeysymToKeycode(d, XK_Alt_L);
  XTestFakeKeyEvent(d, alt, True, CurrentTime);
  Key(XK_j);
  XTestFakeKeyEvent(d, alt, False, CurrentTime);
  g_x->Drain();
  EXPECT_TRUE(Eventually([&] { return grid->picker() && grid->picker()->shown(); }));
  if (grid->picker() && grid->picker()->shown()) grid->picker()->cancel();
  g_x->Drain();
  EXPECT_EQ(FieldText(grid->addressField()).find('j'), std::string::npos) << FieldText(grid->addressField());
}

// Edit > Paste as Quotation puts the clipboard's text into the body with
// every line quoted, also when the command comes while the subject has the
// focus.
TEST_F(ComposeWindow, PasteAsQuotationQuotesTheClipboardIntoTheBody) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  Widget body = f->composeView()->textView()->text();
  XmTextSetString(body, const_cast<char*>("Mine\n"));
  XmTextSetInsertionPosition(body, 5);
  Widget subject = f->composeView()->subjectField();
  fe_OwnClipboardText(subject, XtLastTimestampProcessed(g_x->display()), "first line\nsecond line", nullptr, 0);
  XmProcessTraversal(subject, XmTRAVERSE_CURRENT);
  g_x->Drain();
  f->runCommand("pasteAsQuoted", nullptr, nullptr);
  g_x->Drain();
  EXPECT_EQ(FieldText(body), "Mine\n> first line\n> second line\n");
  EXPECT_EQ(FieldText(subject), "");
  fe_DisownClipboardText(subject, CurrentTime);
}

// View > Show > Addressing Area and the arrow beside the subject hide and
// show the addresses; the menu's toggle says whether they are shown.
TEST_F(ComposeWindow, TheAddressingAreaToggleFollowsTheArea) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  Widget area = f->composeView()->folderView()->mainWidget();
  for (bool shown : {true, false, true}) {
    g_x->Drain();
    EXPECT_EQ(XtIsManaged(area), shown);
    // What the menu's toggle shows when it opens.
    EXPECT_EQ(f->commandChecked("toggleAddressArea", nullptr, nullptr), shown);
    f->runCommand("toggleAddressArea", nullptr, nullptr);
  }
}

// Tab from the subject goes on to the body, Shift-Tab back to the address
// being typed (not to the priority menu beside the subject).
TEST_F(ComposeWindow, TabFromTheSubjectReachesTheBodyAndShiftTabTheAddresses) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  Widget subject = f->composeView()->subjectField();
  Widget body = f->composeView()->textView()->text();
  XmProcessTraversal(subject, XmTRAVERSE_CURRENT);
  g_x->Drain();
  Type("Subj");
  Key(XK_Tab);
  Type("body");
  EXPECT_EQ(FieldText(subject), "Subj");
  EXPECT_EQ(FieldText(body), "body");
  XmProcessTraversal(subject, XmTRAVERSE_CURRENT);
  g_x->Drain();
  Key(XK_Tab, true);
  Type("a@x.test");
  EXPECT_EQ(FieldText(Grid(f)->addressField()), "a@x.test");
  EXPECT_EQ(FieldText(subject), "Subj");
}

TEST_F(ComposeWindow, ClosingAsksOnlyWhenTextWasTyped) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  // Headers alone do not count: an empty body closes at once.
  XmTextFieldSetString(f->composeView()->subjectField(), const_cast<char*>("Only a subject"));
  EXPECT_TRUE(f->isOkToClose());
  EXPECT_EQ(Find(f->shell(), "composeCloseWarning"), nullptr);

  Widget text = f->composeView()->textView()->text();
  XmProcessTraversal(text, XmTRAVERSE_CURRENT);
  g_x->Drain();
  Type("typed");
  ASSERT_EQ(FieldText(text), "typed");
  DialogAnswer cancel{"composeCloseWarning", [](Widget box) { PressBox(box, XmNcancelCallback); }, f->shell()};
  AnswerWhenShown(&cancel);
  EXPECT_FALSE(f->isOkToClose());
  EXPECT_TRUE(cancel.answered);
  EXPECT_EQ(FieldText(text), "typed");

  DialogAnswer yes{"composeCloseWarning",
                   [](Widget box) {
                     Widget y = Find(box, "yes");
                     XtCallCallbacks(y, XmNactivateCallback, nullptr);
                   },
                   f->shell()};
  AnswerWhenShown(&yes);
  EXPECT_TRUE(f->isOkToClose());
  EXPECT_TRUE(yes.answered);
  // "Yes" kept the text as a draft.
  EXPECT_TRUE(Eventually([&] {
    return cvtest::ReadFile(g_scratch + "/Mail/Drafts").find("typed") != std::string::npos;
  })) << cvtest::ReadFile(g_scratch + "/Mail/Drafts");
}

// A signal that ends the program while the close question waits: the
// question goes as cancelled and the window keeps its text; the exit's own
// close then asks no one.
TEST_F(ComposeWindow, AnEndingProgramCancelsTheCloseQuestionAndClosesUnasked) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  Widget text = f->composeView()->textView()->text();
  XmProcessTraversal(text, XmTRAVERSE_CURRENT);
  g_x->Drain();
  Type("kept");
  ASSERT_EQ(FieldText(text), "kept");
  DialogAnswer signal{"composeCloseWarning", [](Widget) { g_exitPending = true; }, f->shell()};
  AnswerWhenShown(&signal);
  EXPECT_FALSE(f->isOkToClose());
  EXPECT_TRUE(signal.answered);
  EXPECT_EQ(FieldText(text), "kept");
  g_x->Drain();
  EXPECT_EQ(Find(f->shell(), "composeCloseWarning"), nullptr) << "the question is gone";

  // Still ending: the close goes ahead (a question would have answered
  // cancel) and saves no draft.
  EXPECT_TRUE(f->isOkToClose());
  g_exitPending = false;
  EXPECT_EQ(cvtest::ReadFile(g_scratch + "/Mail/Drafts").find("kept"), std::string::npos);
}

TEST_F(ComposeWindow, NoLabelShowsItsWidgetName) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  VOR_AddressOutliner* grid = Grid(f);
  grid->goToCell(0, 3, false);
  g_x->Drain();
  Type("bob\n");
  ASSERT_TRUE(Eventually([&] { return grid->picker() && grid->picker()->shown(); }));
  std::vector<std::string> named;
  int seen = 0;
  cvtest::LabelsShowingTheirNames(f->shell(), &named, &seen);
  grid->picker()->cancel();
  // The subject prompt, answered once its labels were read.
  Key(XK_Tab, false);
  DialogAnswer prompt{"promptSubject_popup",
                      [&](Widget shell) {
                        cvtest::LabelsShowingTheirNames(shell, &named, &seen);
                        Widget box = Find(shell, "dialog");
                        PressBox(box, XmNcancelCallback);
                      },
                      f->shell()};
  AnswerWhenShown(&prompt);
  XmTextSetString(f->composeView()->textView()->text(), const_cast<char*>("body"));
  Rows(f)->setRowAddress(0, "x@example.test");
  f->composeView()->runCommand(VOR_CommandNameIntern("sendMessageNow"), nullptr, nullptr);
  EXPECT_TRUE(prompt.answered);
  EXPECT_GT(seen, 20);
  // Motif names a message box's own buttons after their English texts.
  std::erase_if(named, [](const std::string& n) { return n == "OK" || n == "Cancel" || n == "Help"; });
  std::string all;
  for (const std::string& n : named) all += n + " ";
  EXPECT_TRUE(named.empty()) << all;
}

// The options tab: a locked preference shows and applies but greys its
// toggle; a click on a toggle (XTest, on the shown tab) writes the pane's
// option; encryption turned on elsewhere moves the toggle without its
// callback; no label shows its widget name.
// Security commits the typed addresses first, so that the advisor finds
// them in the pane; the advisor's OK shows the options it changed.
TEST_F(ComposeWindow, SecurityCommitsTheAddressesAndTheAdvisorsChangesShow) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  Grid(f)->goToCell(0, 3, false);
  g_x->Drain();
  Type("bob@x.test");
  auto& shown = xfdouble::shell().securityInfo;
  shown.clear();
  VOR_CommandRequest request(VOR_CommandRequest::Callback, nullptr);
  ASSERT_TRUE(f->commandEnabled(VOR_CommandNameIntern("viewSecurity"), nullptr, &request));
  f->runCommand(VOR_CommandNameIntern("viewSecurity"), nullptr, &request);
  EXPECT_EQ(shown, std::vector<ViewContext*>{f->getContext()});
  EXPECT_STREQ(MSG_GetComposeField(f->compositionPane(), VOR_AddrTo), "bob@x.test");
  shown.clear();

  VOR_OptionFolderView* o = f->composeView()->folderView()->optionView();
  ASSERT_NE(o, nullptr);
  ASSERT_FALSE(XmToggleButtonGadgetGetState(o->toggle("encrypted")));
  MSG_SetComposeOption(f->compositionPane(), 1, true);
  FE_UpdateComposeSecurityOption(f->getContext());
  EXPECT_TRUE(XmToggleButtonGadgetGetState(o->toggle("encrypted")));
}

// The tool bar's security button shows the composition's own security: one
// picture each for neither option, encrypt, sign and both, whether the
// options change through the advisor or through the options tab.
TEST_F(ComposeWindow, TheSecurityButtonsPictureFollowsEncryptAndSign) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->toolbar(), nullptr);
  VOR_Button* security = f->toolbar()->securityButton();
  ASSERT_NE(security, nullptr);
  VOR_OptionFolderView* o = f->composeView()->folderView()->optionView();
  ASSERT_NE(o, nullptr);
  auto pixmap = [&] {
    Pixmap p = None;
    XtVaGetValues(security->mainWidget(), XtNpixmap, &p, nullptr);
    return p;
  };
  f->updateToolbar();
  EXPECT_EQ(security->iconIndex(), 0);
  std::set<Pixmap> seen{pixmap()};
  struct Case {
    bool encrypt, sign, byToggle;
    int status;
  } cases[] = {
      {true, false, false, 1}, {true, true, false, 3},   {false, true, true, 2},
      {true, true, true, 3},   {false, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    if (c.byToggle) {
      XmToggleButtonGadgetSetState(o->toggle("encrypted"), c.encrypt, True);
      XmToggleButtonGadgetSetState(o->toggle("signed"), c.sign, True);
    } else {
      MSG_SetComposeOption(f->compositionPane(), 1, c.encrypt);
      MSG_SetComposeOption(f->compositionPane(), 2, c.sign);
      FE_UpdateComposeSecurityOption(f->getContext());
    }
    g_x->Drain();
    EXPECT_EQ(f->securityStatus(), c.status);
    EXPECT_EQ(security->iconIndex(), c.status);
    seen.insert(pixmap());
  }
  EXPECT_EQ(seen.size(), 4u);
}

TEST_F(ComposeWindow, OptionsTabFollowsLockedPreferencesClicksAndThePane) {
  // As the administrator's locked configuration sets it.
  PREF_WriteDefaultBool("mail.encrypt_outgoing_mail", true);
  PREF_Lock("mail.encrypt_outgoing_mail");
  PREF_WriteBool("mail.uuencode_attachments", true);
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  VOR_OptionFolderView* o = f->composeView()->folderView()->optionView();
  ASSERT_NE(o, nullptr);
  MSG_Pane* pane = o->pane();
  Widget encrypted = o->toggle("encrypted"), uuencode = o->toggle("AttachmentEncodingOption");
  ASSERT_TRUE(encrypted && uuencode && o->toggle("signed") && o->toggle("returnReceipt"));
  EXPECT_TRUE(XmToggleButtonGadgetGetState(encrypted));
  EXPECT_FALSE(XtIsSensitive(encrypted));
  EXPECT_TRUE(MSG_GetComposeOption(pane, 1));
  EXPECT_TRUE(XtIsSensitive(o->toggle("signed")));
  EXPECT_TRUE(MSG_GetComposeOption(pane, 3));

  f->composeView()->folderView()->runCommand(VOR_CommandNameIntern("viewOptions"), nullptr, nullptr);
  ASSERT_TRUE(Eventually([&] { return XtIsRealized(o->form()) && XtIsManaged(o->form()); }));
  auto clickGadget = [&](Widget g) {
    Position gx = 0, gy = 0;
    Dimension h = 0;
    XtVaGetValues(g, XmNx, &gx, XmNy, &gy, XmNheight, &h, nullptr);
    g_x->Click(XtParent(g), gx + 8, gy + h / 2);
  };
  ASSERT_TRUE(g_x->WaitViewable(XtParent(uuencode)));
  clickGadget(uuencode);
  EXPECT_TRUE(Eventually([&] { return !MSG_GetComposeOption(pane, 3); }));
  EXPECT_FALSE(XmToggleButtonGadgetGetState(uuencode));
  clickGadget(o->toggle("returnReceipt"));
  EXPECT_TRUE(Eventually([&] { return MSG_GetComposeOption(pane, 0); }));

  MSG_SetComposeOption(pane, 2, true);
  f->broadcast("VOR_ComposeView::updateSecurityOption");
  EXPECT_TRUE(XmToggleButtonGadgetGetState(o->toggle("signed")));

  std::vector<std::string> named;
  int seen = 0;
  cvtest::LabelsShowingTheirNames(o->form(), &named, &seen);
  cvtest::LabelsShowingTheirNames(o->actionMenu(), &named, &seen);
  EXPECT_GE(seen, 5);
  std::string all;
  for (const std::string& n : named) all += n + " ";
  EXPECT_TRUE(named.empty()) << all;
  PREF_Unlock("mail.encrypt_outgoing_mail");
  PREF_WriteDefaultBool("mail.encrypt_outgoing_mail", false);
  PREF_ClearUserPref("mail.uuencode_attachments");
}

}  // namespace

// ---- sending -----------------------------------------------------------------------------

#include <dirent.h>

#include "mail/compose/msgsend.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgprefs.h"
#include "net/netfiletypes.h"
#include "net/protocols/file.h"

namespace {

std::string Python() {
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : cvtest::FindProgram("python3");
}

class ComposeSend : public ComposeWindow {
 protected:
  void SetUp() override {
    ComposeWindow::SetUp();
    std::string python = Python();
    ASSERT_FALSE(python.empty()) << cvtest::MissingProgram("python3", "python3");
    ASSERT_EQ(cvtest::RunCommand({python, "-c", "import aiosmtpd"}), 0)
        << cvtest::MissingProgram("aiosmtpd", "python3-aiosmtpd");
    port_ = cvtest::FreePort();
    ASSERT_TRUE(proc_.Start({python, "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:" + std::to_string(port_), "-c",
                             "aiosmtpd.handlers.Mailbox", dir_ / "Maildir"},
                            dir_ / "log", {}, true));
    ASSERT_TRUE(cvtest::WaitForPort(port_)) << cvtest::ReadFile(dir_ / "log");
    PREF_WriteString("network.hosts.smtp_server", ("127.0.0.1:" + std::to_string(port_)).c_str());
    NET_SetSmtpServer(("127.0.0.1:" + std::to_string(port_)).c_str());
    PREF_WriteInt("mail.smtp.ssl", 0);
    PREF_WriteBool("mail.auth_login", false);
    PREF_WriteBool("mail.file_attach_binary", true);
    static bool registered = [] {
      NET_InitFileTypes(nullptr, nullptr);
      NET_RegisterFileModule();
      NET_RegisterSmtpModule();
      MSG_InstallStreamConverters();
      return true;
    }();
    (void)registered;
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    std::string box = dir_ / "Maildir/new";
    if (DIR* d = opendir(box.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') out.push_back(box + "/" + e->d_name);
      closedir(d);
    }
    return out;
  }
  cvtest::TempDir dir_{"composesend"};
  cvtest::Process proc_;
  int port_ = -1;
};

const char kCheck[] = R"(import sys, email, email.policy
m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)
problems = []
def want(name, value):
    got = m.get(name)
    if got is None or str(got) != value:
        problems.append('%s: %r' % (name, got))
want('To', sys.argv[2]); want('Cc', sys.argv[3]); want('Subject', sys.argv[4]); want('X-Priority', '2 (High)')
if m.get('Bcc') is not None: problems.append('Bcc shown')
parts = list(m.iter_parts()) if m.is_multipart() else [m]
text = parts[0].get_content()
if sys.argv[5] not in ' '.join(text.split()): problems.append('body %r' % text)
if max(len(l) for l in text.splitlines()) > 72: problems.append('long line')
if m.defects: problems.append('defects %r' % m.defects)
print('OK' if not problems else '; '.join(problems))
)";

TEST_F(ComposeSend, TypedMessageArrivesAsTypedAndTheWindowCloses) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  VOR_AddressOutliner* grid = Grid(f);
  grid->goToCell(0, 3, false);
  g_x->Drain();
  Type("to@example.test\n");
  Key(XK_Tab, true);
  Type("c");
  Key(XK_Tab);
  Type("cc@example.test\n");
  Key(XK_Tab, true);
  Type("b");
  Key(XK_Tab);
  Type("hidden@example.test");
  XmProcessTraversal(f->composeView()->subjectField(), XmTRAVERSE_CURRENT);
  g_x->Drain();
  Type("Greetings");
  Widget high = XtNameToWidget(f->composeView()->priorityMenu(), "*setPriorityHigh");
  if (!high) high = Find(f->shell(), "setPriorityHigh");
  ASSERT_NE(high, nullptr);
  XtCallCallbacks(high, XmNactivateCallback, nullptr);
  Widget menuItem = nullptr;
  XtVaGetValues(f->composeView()->priorityMenu(), XmNmenuHistory, &menuItem, nullptr);
  EXPECT_EQ(menuItem, high);
  Widget text = f->composeView()->textView()->text();
  XmProcessTraversal(text, XmTRAVERSE_CURRENT);
  g_x->Drain();
  std::string words;
  for (int i = 0; i < 16; ++i) words += "lorem" + std::to_string(i) + " ";
  Type(words);

  bool gone = false;
  XtAddCallback(
      f->shell(), XmNdestroyCallback, [](Widget, XtPointer c, XtPointer) { *static_cast<bool*>(c) = true; }, &gone);
  f->runCommand(VOR_CommandNameIntern("sendMessageNow"), nullptr, nullptr);
  ASSERT_TRUE(Eventually([&] { return Messages().size() == 1 && gone; }))
      << Messages().size() << " messages; window gone " << gone << "; alerts " << TestAlerts().size()
      << (TestAlerts().empty() ? "" : TestAlerts()[0]);
  std::string out;
  cvtest::WriteFile(dir_ / "check.py", kCheck);
  std::string trimmed = words.substr(0, words.size() - 1);
  cvtest::RunCommand(
      {Python(), dir_ / "check.py", Messages()[0], "to@example.test", "cc@example.test", "Greetings", trimmed}, &out);
  EXPECT_EQ(out, "OK\n");
  // Bcc went to the envelope only: aiosmtpd records its recipients.
  std::string stored = cvtest::ReadFile(Messages()[0]);
  size_t rcpt = stored.find("X-RcptTo:");
  ASSERT_NE(rcpt, std::string::npos);
  std::string line = stored.substr(rcpt, stored.find('\n', rcpt) - rcpt);
  EXPECT_NE(line.find("hidden@example.test"), std::string::npos) << line;
}

}  // namespace

namespace {

TEST_F(ComposeSend, AnEmptySubjectIsAskedForAndTheAnswerSent) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  Rows(f)->setRowAddress(0, "to@example.test");
  XmTextSetString(f->composeView()->textView()->text(), const_cast<char*>("hello"));
  std::string prefilled, message;
  DialogAnswer cancel{"promptSubject_popup",
                      [&](Widget shell) {
                        prefilled = FieldText(Find(shell, "text"));
                        XmString m = nullptr;
                        XtVaGetValues(Find(shell, "dialog"), XmNmessageString, &m, nullptr);
                        char* t = m ? static_cast<char*>(XmStringUnparse(m, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT,
                                                                         nullptr, 0, XmOUTPUT_ALL))
                                    : nullptr;
                        message = t ? t : "";
                        XtFree(t);
                        XmStringFree(m);
                        PressBox(Find(shell, "dialog"), XmNcancelCallback);
                      },
                      f->shell()};
  AnswerWhenShown(&cancel);
  f->runCommand(VOR_CommandNameIntern("sendMessageNow"), nullptr, nullptr);
  ASSERT_TRUE(cancel.answered);
  EXPECT_EQ(prefilled, "(no subject)");
  // Both lines of the question, the second telling what to do.
  EXPECT_EQ(message.rfind("You did not give a subject to this message.", 0), 0u) << message;
  EXPECT_NE(message.find("If you would like to provide one, please type it now."), std::string::npos) << message;
  EXPECT_FALSE(MSG_DeliveryInProgress(f->compositionPane()));
  EXPECT_EQ(FieldText(f->composeView()->subjectField()), "");

  DialogAnswer ok{"promptSubject_popup",
                  [](Widget shell) {
                    XmTextFieldSetString(Find(shell, "text"), const_cast<char*>("Asked for"));
                    PressBox(Find(shell, "dialog"), XmNokCallback);
                  },
                  f->shell()};
  AnswerWhenShown(&ok);
  bool gone = false;
  XtAddCallback(
      f->shell(), XmNdestroyCallback, [](Widget, XtPointer c, XtPointer) { *static_cast<bool*>(c) = true; }, &gone);
  f->runCommand(VOR_CommandNameIntern("sendMessageNow"), nullptr, nullptr);
  ASSERT_TRUE(ok.answered);
  ASSERT_TRUE(Eventually([&] { return Messages().size() == 1 && gone; }));
  EXPECT_NE(cvtest::ReadFile(Messages()[0]).find("Subject: Asked for"), std::string::npos);
}

TEST_F(ComposeSend, ARefusingServerGivesOneAlertAndKeepsTheWindow) {
  int closed = cvtest::FreePort();
  PREF_WriteString("network.hosts.smtp_server", ("127.0.0.1:" + std::to_string(closed)).c_str());
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(closed)).c_str());
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  Rows(f)->setRowAddress(0, "to@example.test");
  XmTextFieldSetString(f->composeView()->subjectField(), const_cast<char*>("Refused"));
  XmTextSetString(f->composeView()->textView()->text(), const_cast<char*>("kept"));
  f->runCommand(VOR_CommandNameIntern("sendMessageNow"), nullptr, nullptr);
  ASSERT_TRUE(Eventually([&] { return !TestAlerts().empty() && !MSG_DeliveryInProgress(f->compositionPane()); }));
  for (int i = 0; i < 50; ++i) {
    g_x->Drain();
    NET_PollConnections(-1, 2);
    usleep(2000);
  }
  EXPECT_EQ(TestAlerts().size(), 1u);
  ASSERT_NE(fe_ComposeFrameOf(MSG_ContextOfPane(f->compositionPane())), nullptr);
  EXPECT_EQ(FieldText(f->composeView()->textView()->text()), "kept");
  EXPECT_TRUE(Messages().empty());
}

}  // namespace

// ---- the HTML body's steps, over a recording editor -------------------------------------

#include <Xm/DrawingA.h>
#include <Xm/Form.h>

#include "xcompose/xceditable.h"

namespace {

bool g_htmlEditor = false;
std::vector<std::string> g_editorCalls;
// The contexts whose editor view state the window had forgotten.
std::vector<ViewContext*> g_forgotten;

// The editor's edit commands, always enabled, recording what they run.
class EditCommandDouble : public VOR_ViewCommand {
 public:
  explicit EditCommandDouble(const char* id) : VOR_ViewCommand(id) {}
  using VOR_ViewCommand::doCommand;
  void doCommand(VOR_View*, VOR_CommandRequest*) override {
    g_editorCalls.push_back(std::string("command ") + getId());
  }
};

// The editor's formatting toolbar as the body makes it.
class FormatToolbarDouble : public VOR_ToolboxItem {
 public:
  FormatToolbarDouble(VOR_Frame* frame, VOR_Toolbox* toolbox) : VOR_ToolboxItem(frame, toolbox) {
    setMainWidget(VorCreateToolItem(toolbox->mainWidget(), "formattingToolbar", nullptr, 0));
    deleteOnWidgetDestroy();
  }
  void update() override {}
};

class RecordingEditor : public VOR_HtmlBody {
 public:
  // Goes with its widget, as the editor's view goes with the window's views.
  explicit RecordingEditor(Widget parent)
      : form_(XtVaCreateWidget("editorDouble", xmDrawingAreaWidgetClass, parent, XmNwidth, 300, XmNheight, 150,
                               XmNtraversalOn, True, nullptr)) {
    XtAddCallback(
        form_, XmNdestroyCallback,
        [](Widget, XtPointer self, XtPointer) { delete static_cast<RecordingEditor*>(self); }, this);
  }
  Widget mainWidget() override { return form_; }
  VOR_ToolboxItem* makeFormatToolbar(VOR_Frame* frame, VOR_Toolbox* toolbox) override {
    return new FormatToolbarDouble(frame, toolbox);
  }
  VOR_AbstractCommand* findCommand(const char* name) override {
    static EditCommandDouble commands[] = {EditCommandDouble("undo"), EditCommandDouble("cut"),
                                           EditCommandDouble("copy"), EditCommandDouble("paste"),
                                           EditCommandDouble("selectAll")};
    for (EditCommandDouble& c : commands)
      if (strcmp(c.getId(), name) == 0) return &c;
    return nullptr;
  }
  void loadAddress(const char* address) override { g_editorCalls.push_back(std::string("load ") + address); }
  void moveToDocumentStart() override { g_editorCalls.push_back("start"); }
  void moveToDocumentEnd() override { g_editorCalls.push_back("end"); }
  void setUnmodified() override { g_editorCalls.push_back("unmodified"); }
  void setFocused(bool focused) override { g_editorCalls.push_back(focused ? "focus in" : "focus out"); }
  void insertText(const char* text, bool atStart, bool html) override {
    g_editorCalls.push_back(std::string("insert ") + text + (atStart ? " at start" : "") + (html ? " html" : ""));
  }
  void getMessageBody(char** body, int32_t* length, int32_t* flags) override {
    *body = strdup("<p>x</p>");
    *length = 8;
    *flags = 0;
  }
  void freeMessageBody(char* body) override { free(body); }
  bool isModified() override { return false; }

 private:
  Widget form_;
};

}  // namespace

const FE_AtStart kEditorBody([] {
  FE_EditorWindowOps ops{};
  ops.newEditorBody = [](VOR_Component*, Widget parent, VOR_View*, ViewContext*) -> VOR_HtmlBody* {
    return g_htmlEditor ? new RecordingEditor(parent) : nullptr;
  };
  ops.forgetViewState = [](ViewContext* context) { g_forgotten.push_back(context); };
  FE_InstallEditorWindowOps(ops);
});

namespace {

TEST_F(ComposeWindow, AnHtmlBodyFillsInLoadedDocumentSteps) {
  g_htmlEditor = true;
  g_editorCalls.clear();
  VOR_ComposeFrame* f = Open(nullptr, "Hi", 2, false);
  g_htmlEditor = false;
  ASSERT_NE(f, nullptr);
  ASSERT_FALSE(f->composeView()->plainText());
  EXPECT_TRUE(MSG_GetHTMLMode(f->compositionPane()));
  ViewContext* context = MSG_ContextOfPane(f->compositionPane());
  EXPECT_EQ(g_editorCalls, std::vector<std::string>{"load about:editfilenew"});
  fe_ComposeDocumentLoaded(context);
  EXPECT_FALSE(f->composeView()->bodyReady());
  fe_ComposeDocumentLoaded(context);
  EXPECT_TRUE(f->composeView()->bodyReady());
  fe_ComposeDocumentLoaded(context);  // later loads only refresh the title
  EXPECT_EQ(g_editorCalls,
            (std::vector<std::string>{"load about:editfilenew", "start", "insert Hi html", "start", "unmodified"}));
}

// A closing composition has the editor forget its HTML body's view state
// (caret, timers), which a later context at the same address would meet;
// a plain body has none.
TEST_F(ComposeWindow, AClosingCompositionForgetsItsHtmlBodysEditorState) {
  for (bool html : {true, false}) {
    SCOPED_TRACE(html ? "HTML body" : "plain body");
    g_htmlEditor = html;
    g_forgotten.clear();
    VOR_ComposeFrame* f = Open(nullptr, nullptr, html ? 2 : 0, false);
    g_htmlEditor = false;
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->composeView()->plainText(), !html);
    ViewContext* context = MSG_ContextOfPane(f->compositionPane());
    EXPECT_TRUE(g_forgotten.empty());
    delete f;
    g_x->Drain();
    EXPECT_EQ(g_forgotten, html ? std::vector<ViewContext*>{context} : std::vector<ViewContext*>{});
  }
}

// Once the subject had the focus, a click into the HTML body gives the edit
// commands back to the editor: Undo is the editor's, Copy copies in the body
// and not the subject's selection; the subject takes them again when it is
// clicked; Ctrl+Shift+Tab leaves the body for the addresses.
TEST_F(ComposeWindow, AClickIntoTheHtmlBodyGivesItTheEditCommands) {
  g_htmlEditor = true;
  VOR_ComposeFrame* f = Open(nullptr, nullptr, 2, false);
  g_htmlEditor = false;
  ASSERT_NE(f, nullptr);
  ASSERT_FALSE(f->composeView()->plainText());
  ASSERT_TRUE(g_x->WaitViewable(f->shell()));
  XSetInputFocus(g_x->display(), XtWindow(f->shell()), RevertToParent, CurrentTime);
  g_x->Drain();
  Widget subject = f->composeView()->subjectField();
  Widget body = XtNameToWidget(f->composeView()->mainWidget(), "*editorDouble");
  ASSERT_NE(body, nullptr);
  // View > Show/Hide Formatting Toolbar.
  Widget toolbar = XtNameToWidget(f->composeView()->mainWidget(), "*subjectFormW*formattingToolbar");
  ASSERT_NE(toolbar, nullptr);
  for (bool shown : {true, false, true}) {
    EXPECT_EQ(XtIsManaged(toolbar), shown);
    EXPECT_EQ(f->commandChecked("toggleFormatToolbar", nullptr, nullptr), shown);
    f->runCommand(VOR_CommandNameIntern("toggleFormatToolbar"), nullptr, nullptr);
    g_x->Drain();
  }
  XmProcessTraversal(subject, XmTRAVERSE_CURRENT);
  g_x->Drain();
  Type("abc");
  XmTextFieldSetSelection(subject, 0, 3, XtLastTimestampProcessed(g_x->display()));
  VOR_ComposeView* view = f->composeView();
  const char* copy = VOR_CommandNameIntern("copy");
  const char* undo = VOR_CommandNameIntern("undo");
  EXPECT_TRUE(view->commandEnabled(copy, nullptr, nullptr)) << "the subject's selection";
  EXPECT_FALSE(view->commandEnabled(undo, nullptr, nullptr));

  // The border around the body: 2 pixels, the highlight colour while the
  // body has the keys.
  Widget around = XtParent(body);
  auto border = [&] {
    Pixel p = 0;
    XtVaGetValues(around, XmNborderColor, &p, nullptr);
    return p;
  };
  Pixel highlight = 0;
  XtVaGetValues(body, XmNhighlightColor, &highlight, nullptr);
  EXPECT_EQ(around->core.border_width, 2);
  Pixel unfocused = border();
  ASSERT_NE(unfocused, highlight) << "the two colours differ";

  g_editorCalls.clear();
  g_x->Click(body, 20, 20);
  g_x->Drain();
  EXPECT_EQ(border(), highlight);
  EXPECT_TRUE(view->commandEnabled(undo, nullptr, nullptr));
  EXPECT_TRUE(view->commandEnabled(copy, nullptr, nullptr));
  f->runCommand(copy, nullptr, nullptr);
  f->runCommand(undo, nullptr, nullptr);
  EXPECT_EQ(g_editorCalls, (std::vector<std::string>{"focus in", "command copy", "command undo"}));
  EXPECT_EQ(FieldText(subject), "abc");

  Dimension w = 0, h = 0;
  XtVaGetValues(subject, XmNwidth, &w, XmNheight, &h, nullptr);
  g_editorCalls.clear();
  g_x->Click(subject, w / 2, h / 2);
  g_x->Drain();
  EXPECT_EQ(g_editorCalls, std::vector<std::string>{"focus out"}) << "the caret goes";
  EXPECT_EQ(border(), unfocused);
  g_editorCalls.clear();
  EXPECT_FALSE(view->commandEnabled(undo, nullptr, nullptr)) << "the subject has the edit commands again";
  f->runCommand(copy, nullptr, nullptr);
  EXPECT_TRUE(g_editorCalls.empty());

  g_x->Click(body, 20, 20);
  g_x->Drain();
  Display* d = g_x->display();
  KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L), shift = XKeysymToKeycode(d, XK_Shift_L),
          tab = XKeysymToKeycode(d, XK_Tab);
  for (KeyCode k : {ctrl, shift, tab}) XTestFakeKeyEvent(d, k, True, CurrentTime);
  for (KeyCode k : {tab, shift, ctrl}) XTestFakeKeyEvent(d, k, False, CurrentTime);
  g_x->Drain();
  Type("a@x.test");
  EXPECT_EQ(FieldText(Grid(f)->addressField()), "a@x.test");
  EXPECT_FALSE(view->commandEnabled(undo, nullptr, nullptr)) << "the body gave up the focus";

  // A click into the body commits the address being edited.
  MSG_Pane* pane = f->compositionPane();
  ASSERT_NE(pane, nullptr);
  const char* before = MSG_GetComposeField(pane, VOR_AddrTo);
  EXPECT_TRUE(!before || !strstr(before, "a@x.test")) << before;
  g_editorCalls.clear();
  g_x->Click(body, 20, 20);
  g_x->Drain();
  const char* to = MSG_GetComposeField(pane, VOR_AddrTo);
  EXPECT_STREQ(to, "a@x.test");
  EXPECT_EQ(g_editorCalls, std::vector<std::string>{"focus in"});
}

}  // namespace

// ---- attachments and sending later --------------------------------------------------------

#include <random>

#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/feidentity.h"

namespace {

// The window sends what the pane's attachment list holds, byte for byte.
TEST_F(ComposeSend, AFileInTheAttachmentListArrivesByteForByte) {
  std::string bytes(3000, '\0');
  std::mt19937 random(11);
  for (char& c : bytes) c = char(random());
  const std::string file = dir_ / "data.bin";
  cvtest::WriteFile(file, bytes);

  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  Rows(f)->setRowAddress(0, "to@example.test");
  XmTextFieldSetString(f->composeView()->subjectField(), const_cast<char*>("With a file"));
  XmTextSetString(f->composeView()->textView()->text(), const_cast<char*>("see the file"));
  std::string url = "file://" + file;
  MSG_AttachmentSpec specs[2] = {};
  specs[0].url = url.c_str();
  specs[0].overrideType = "application/octet-stream";
  ASSERT_EQ(MSG_SetComposeAttachments(f->compositionPane(), specs), 0);
  // Sent while the file is still being fetched: it goes once the fetch ends.
  ASSERT_FALSE(MSG_AttachmentsFetched(f->compositionPane()));

  bool gone = false;
  XtAddCallback(
      f->shell(), XmNdestroyCallback, [](Widget, XtPointer c, XtPointer) { *static_cast<bool*>(c) = true; }, &gone);
  f->runCommand(VOR_CommandNameIntern("sendMessageNow"), nullptr, nullptr);
  ASSERT_TRUE(Eventually([&] { return Messages().size() == 1 && gone; }))
      << Messages().size() << " messages; window gone " << gone << "; alerts " << TestAlerts().size()
      << (TestAlerts().empty() ? "" : TestAlerts()[0]);
  const char kParts[] = R"(import sys, email, email.policy
m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)
parts = [p for p in m.walk() if not p.is_multipart()]
bad = [p.defects for p in m.walk() if p.defects]
data = parts[1].get_payload(decode=True) if len(parts) > 1 else b''
print(len(parts), parts[0].get_content().strip(), data == open(sys.argv[2], 'rb').read(), bad)
)";
  cvtest::WriteFile(dir_ / "parts.py", kParts);
  std::string out;
  cvtest::RunCommand({Python(), dir_ / "parts.py", Messages()[0], file}, &out);
  EXPECT_EQ(out, "2 see the file True []\n");
}

// Answers each yes/no question as it shows, in turn, recording its text.
struct QuestionAnswers {
  std::vector<bool> yes;
  std::vector<std::string> asked;
  std::vector<Widget> done;
  XtIntervalId timer = 0;
  int rounds = 0;
};
void QuestionTimer(XtPointer closure, XtIntervalId*) {
  auto* q = static_cast<QuestionAnswers*>(closure);
  std::vector<Widget> seen;
  // Several shells may hang under different parents: take one not answered.
  std::function<void(Widget)> walk = [&](Widget w) {
    if (!w) return;
    if (strcmp(XtName(w), "question_popup") == 0 && !w->core.being_destroyed && XtIsRealized(w)) seen.push_back(w);
    for (Cardinal i = 0; XtIsWidget(w) && i < w->core.num_popups; ++i) walk(w->core.popup_list[i]);
    if (XtIsComposite(w)) {
      auto* c = reinterpret_cast<CompositeWidget>(w);
      for (Cardinal i = 0; i < c->composite.num_children; ++i) walk(c->composite.children[i]);
    }
  };
  walk(g_x->top());
  for (Widget s : seen) {
    if (std::find(q->done.begin(), q->done.end(), s) != q->done.end()) continue;
    Widget box = Find(s, "dialog");
    if (!box || !XtIsManaged(box)) continue;
    XmString message = nullptr;
    XtVaGetValues(box, XmNmessageString, &message, nullptr);
    char* text = nullptr;
    if (message)
      text = static_cast<char*>(
          XmStringUnparse(message, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    q->asked.push_back(text ? text : "");
    XtFree(text);
    XmStringFree(message);
    q->done.push_back(s);
    // A later question's shell may reuse a destroyed one's address.
    XtAddCallback(
        s, XtNdestroyCallback,
        [](Widget w, XtPointer c, XtPointer) { std::erase(static_cast<QuestionAnswers*>(c)->done, w); }, q);
    bool yes = q->asked.size() <= q->yes.size() && q->yes[q->asked.size() - 1];
    PressBox(box, yes ? XmNokCallback : XmNcancelCallback);
    break;
  }
  q->timer = ++q->rounds < 3000 ? XtAppAddTimeOut(g_x->app(), 10, QuestionTimer, q) : 0;
}

// "Send later" asks every problem in turn; only when each is answered yes
// does the message go to the outbox.
TEST_F(ComposeSend, SendLaterAsksEachProblemAndQueuesOnlyAfterEveryYes) {
  struct Case {
    std::vector<bool> yes;
    size_t questions;
    bool queued;
  } cases[] = {{{false}, 1, false}, {{true, false}, 2, false}, {{true, true}, 2, true}};
  // Kept to the end: the answered shells' destroy callbacks point here.
  std::list<QuestionAnswers> all;
  // The outbox is the process's: an address of this run's own, so that a
  // message an earlier run queued does not count.
  static int run = 0;
  const std::string address = "later" + std::to_string(++run) + "@example.test";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yes.size() * 10 + c.yes.back());
    VOR_ComposeFrame* f = OpenShown();
    ASSERT_NE(f, nullptr);
    Rows(f)->setRowAddress(0, address.c_str());
    // No body and no subject: two problems.
    QuestionAnswers& answers = all.emplace_back();
    answers.yes = c.yes;
    answers.timer = XtAppAddTimeOut(g_x->app(), 10, QuestionTimer, &answers);
    bool gone = false;
    XtAddCallback(
        f->shell(), XmNdestroyCallback, [](Widget, XtPointer p, XtPointer) { *static_cast<bool*>(p) = true; }, &gone);
    f->runCommand(VOR_CommandNameIntern("sendMessageLater"), nullptr, nullptr);
    if (answers.timer) XtRemoveTimeOut(answers.timer);
    answers.timer = 0;
    ASSERT_EQ(answers.asked.size(), c.questions);
    EXPECT_FALSE(answers.asked[0].empty());
    if (c.questions == 2) {
      EXPECT_NE(answers.asked[0], answers.asked[1]);
    }
    std::string outbox = g_scratch + "/Mail/" + MSG_QueueFolderName();
    if (c.queued) {
      ASSERT_TRUE(Eventually([&] { return cvtest::ReadFile(outbox).find(address) != std::string::npos; }))
          << (TestAlerts().empty() ? "" : TestAlerts()[0]);
      EXPECT_TRUE(Eventually([&] { return gone; }));
    } else {
      for (int i = 0; i < 50; ++i) {
        g_x->Drain();
        NET_PollConnections(-1, 2);
        usleep(2000);
      }
      EXPECT_FALSE(gone);
      EXPECT_FALSE(MSG_DeliveryInProgress(f->compositionPane()));
      EXPECT_EQ(cvtest::ReadFile(outbox).find(address), std::string::npos);
    }
    g_x->Drain();
  }
  EXPECT_TRUE(Messages().empty());
}

// The texts of the error dialogs shown so far, which are then destroyed.
std::vector<std::string> TakeErrorDialogs() {
  std::vector<std::string> texts;
  std::vector<Widget> shells;
  std::function<void(Widget)> walk = [&](Widget w) {
    if (!w) return;
    if (strcmp(XtName(w), "error_popup") == 0 && !w->core.being_destroyed) shells.push_back(w);
    for (Cardinal i = 0; XtIsWidget(w) && i < w->core.num_popups; ++i) walk(w->core.popup_list[i]);
    if (XtIsComposite(w)) {
      auto* c = reinterpret_cast<CompositeWidget>(w);
      for (Cardinal i = 0; i < c->composite.num_children; ++i) walk(c->composite.children[i]);
    }
  };
  walk(g_x->top());
  for (Widget s : shells) {
    XmString message = nullptr;
    if (Widget box = Find(s, "dialog")) XtVaGetValues(box, XmNmessageString, &message, nullptr);
    char* text = message ? static_cast<char*>(XmStringUnparse(message, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr,
                                                              0, XmOUTPUT_ALL))
                         : nullptr;
    texts.push_back(text ? text : "");
    XtFree(text);
    XmStringFree(message);
    XtDestroyWidget(s);
  }
  g_x->Drain();
  return texts;
}

// File > Save As > File... writes the body to the chosen file; a directory
// or a place that cannot be written is refused with an error and nothing is
// written; an existing file is replaced only after the user agrees.
TEST_F(ComposeWindow, SaveAsFileWritesTheBodyOrSaysWhyNot) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  XmTextSetString(f->composeView()->textView()->text(), const_cast<char*>("Saved line one\nline two\n"));
  const std::string dir = g_scratch + "/saveas";
  mkdir(dir.c_str(), 0700);
  // Kept to the end: the answered shells' destroy callbacks point here.
  std::list<QuestionAnswers> all;
  auto saveAs = [&](const std::string& path, std::vector<bool> yes) {
    QuestionAnswers& answers = all.emplace_back();
    answers.yes = std::move(yes);
    answers.timer = XtAppAddTimeOut(g_x->app(), 10, QuestionTimer, &answers);
    DialogAnswer choose{
        "fileSelector",
        [path](Widget box) {
          XmTextFieldSetString(XmFileSelectionBoxGetChild(box, XmDIALOG_TEXT), const_cast<char*>(path.c_str()));
          XmPushButtonCallbackStruct cbs{XmCR_ACTIVATE, nullptr, 1};
          XtCallCallbacks(XmFileSelectionBoxGetChild(box, XmDIALOG_OK_BUTTON), XmNactivateCallback, &cbs);
        },
        f->shell()};
    AnswerWhenShown(&choose);
    f->composeView()->runCommand("saveAs", nullptr, nullptr);
    EXPECT_TRUE(choose.answered) << path;
    if (answers.timer) XtRemoveTimeOut(answers.timer);
    answers.timer = 0;
    return answers.asked.size();
  };
  const std::string file = dir + "/message.txt";
  unlink(file.c_str());
  EXPECT_EQ(saveAs(file, {}), 0u);
  EXPECT_EQ(cvtest::ReadFile(file), "Saved line one\nline two\n");
  EXPECT_TRUE(TakeErrorDialogs().empty());

  struct Refused {
    std::string path, lead;
  } refused[] = {{dir + "/", "You are not allowed to choose a directory."},
                 {dir + "/missing/x.txt", "Permission denied"}};
  for (const Refused& r : refused) {
    saveAs(r.path, {});
    std::vector<std::string> errors = TakeErrorDialogs();
    ASSERT_EQ(errors.size(), 1u) << r.path;
    // The lead, then the system's words for the error.
    EXPECT_EQ(errors[0].rfind(r.lead, 0), 0u) << errors[0];
    EXPECT_GT(errors[0].size(), r.lead.size() + 3) << errors[0];
  }
  EXPECT_EQ(access((dir + "/missing").c_str(), F_OK), -1);

  // An existing file: "no" keeps it, "yes" replaces it.
  for (bool agree : {false, true}) {
    cvtest::WriteFile(file, "older");
    EXPECT_EQ(saveAs(file, {agree}), 1u);
    EXPECT_EQ(cvtest::ReadFile(file), agree ? "Saved line one\nline two\n" : "older") << agree;
  }
}

}  // namespace

namespace {

// The window's toolbar in pixmap-only style (no text, so no font differs
// between machines) against the stored picture; CV_WRITE_REFERENCE=1 stores it.
TEST_F(ComposeWindow, LooksLikeItsReference) {
  PREF_WriteInt("browser.chrome.toolbar_style", 0);
  VOR_ComposeFrame* f = OpenShown();
  PREF_WriteInt("browser.chrome.toolbar_style", 2);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->toolbar(), nullptr);
  Widget bar = f->toolbar()->mainWidget();
  XTestFakeMotionEvent(g_x->display(), -1, 1000, 750, CurrentTime);  // nothing raised
  ASSERT_TRUE(Eventually([&] { return XtIsRealized(bar) && bar->core.height > 10; }));
  g_x->Drain();
  const int width = bar->core.width < 400 ? bar->core.width : 400;
  const int height = bar->core.height;
  int differing = cvtest::PixelsDifferingFromReference(g_x->display(), XtWindow(bar), 0, 0, width, height,
                                                       CV_SOURCE_DIR "/xcompose/tests/data/compose.ppm");
  ASSERT_GE(differing, 0) << "no reference of this size";
  EXPECT_LE(differing, width * height / 100);
}

}  // namespace

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_CharsetOps ops = {};
    ops.localeCharsetID = TestLocaleCharsetID;
    FE_InstallCharsetOps(ops);
  }
  {
    FE_IdentityOps ops = {};
    ops.identityEmail = TestIdentityEmail;
    ops.identityFullName = TestIdentityFullName;
    FE_InstallIdentityOps(ops);
  }
});

// ---- the attachment tab ------------------------------------------------------------------

#include <Xm/FileSB.h>

#include "xcompose/xcattach.h"
#include "xframe/menu.h"

namespace {

TEST(ComposeAttachName, ShownByTheLastPartOfTheAddress) {
  struct Case {
    const char* url;
    const char* shown;
  } cases[] = {
      {nullptr, "(null)"},
      {"", "(null)"},
      {"http://example.test/dir/page.html?q=1#top", "page.html"},
      {"http://example.test/dir/", "dir"},
      {"file:/tmp/a%20b?c#d.txt", "a b?c#d.txt"},
      {"/tmp/x%41y", "xAy"},
      {"news://host/abc@def", "news:"},
      {"NEWS:group", "news:"},
      {"snews:x@y", "snews:"},
      {"mailbox:/tmp/Inbox?id=1", "mailbox:"},
      {"C:\\docs\\plan.doc", "plan.doc"},
      {"noscheme", "noscheme"},
      // A reopened draft's attachments are known by their bare names.
      {"invoice #42.txt", "invoice #42.txt"},
      {"why?.txt", "why?.txt"},
      {"100%41.txt", "100%41.txt"},
  };
  for (const Case& c : cases) {
    char* shown = attachmentDisplayName(c.url);
    EXPECT_STREQ(shown, c.shown) << (c.url ? c.url : "null");
    free(shown);
  }
}

// The error dialogs shown since the last call (their texts), taken down.
std::vector<std::string> TakeErrors(Widget root) {
  std::vector<std::string> out;
  std::vector<Widget> shells;
  std::function<void(Widget)> walk = [&](Widget w) {
    if (!w || w->core.being_destroyed) return;
    if (XtIsShell(w) && strcmp(XtName(w), "error_popup") == 0) shells.push_back(w);
    if (XtIsWidget(w))
      for (Cardinal i = 0; i < w->core.num_popups; ++i) walk(w->core.popup_list[i]);
    if (XtIsComposite(w)) {
      auto* c = reinterpret_cast<CompositeWidget>(w);
      for (Cardinal i = 0; i < c->composite.num_children; ++i) walk(c->composite.children[i]);
    }
  };
  walk(root);
  for (Widget shell : shells) {
    Widget box = XtNameToWidget(shell, "dialog");
    XmString s = nullptr;
    if (box) XtVaGetValues(box, XmNmessageString, &s, nullptr);
    std::string text;
    XmStringContext context = nullptr;
    if (s && XmStringInitContext(&context, s)) {
      char* segment = nullptr;
      XmStringCharSet tag = nullptr;
      XmStringDirection direction;
      Boolean separator = False;
      while (XmStringGetNextSegment(context, &segment, &tag, &direction, &separator)) {
        text += segment ? segment : "";
        if (separator) text += "\n";
        XtFree(segment);
        XtFree(tag);
      }
      XmStringFreeContext(context);
    }
    out.push_back(text);
    if (s) XmStringFree(s);
  }
  // A later dialog stacks on an earlier one: the inner ones go first.
  for (auto it = shells.rbegin(); it != shells.rend(); ++it) XtDestroyWidget(*it);
  g_x->Drain();
  return out;
}

class ComposeAttach : public ComposeWindow {
 protected:
  VOR_ComposeAttachFolderView* Attach(VOR_ComposeFrame* f) { return f->composeView()->folderView()->attachView(); }
  std::string File(const std::string& name, const std::string& text = "x") {
    cvtest::WriteFile(dir_ / name, text);
    return dir_ / name;
  }
  int PaneCount(MSG_Pane* pane) {
    int n = 0;
    for (const MSG_AttachmentSpec* s = MSG_GetComposeAttachments(pane); s && s->url; ++s) ++n;
    return n;
  }
  void SetUp() override {
    ComposeWindow::SetUp();
    // The pane fetches what is attached.
    static bool registered = [] {
      NET_InitFileTypes(nullptr, nullptr);
      NET_RegisterFileModule();
      MSG_InstallStreamConverters();
      return true;
    }();
    (void)registered;
  }
  cvtest::TempDir dir_{"composeattach"};
};

// Files fill the list up to 128; the 129th, a second copy of one path, a
// directory and a device are refused with their texts and change nothing; an address
// card to add goes silently; a web page goes with its name.
TEST_F(ComposeAttach, RefusalsLeaveTheListAndThePaneAsTheyWere) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  VOR_ComposeAttachFolderView* a = Attach(f);
  ASSERT_NE(a, nullptr);
  std::vector<std::string> paths;
  for (int i = 0; i < 129; ++i) paths.push_back(File("f" + std::to_string(i)));
  std::vector<const char*> items;
  for (const std::string& p : paths) items.push_back(p.c_str());
  EXPECT_TRUE(a->addAttachments(items.data(), 129, false, false));
  EXPECT_EQ(a->attachmentCount(), 128);
  EXPECT_EQ(PaneCount(f->compositionPane()), 128);
  EXPECT_EQ(a->panel()->itemCount(), 128);
  EXPECT_EQ(TakeErrors(f->shell()),
            std::vector<std::string>{"Attachment panel is full - no more attachments can be added."});
  // The tab came to the front for the user's own adds.
  EXPECT_EQ(f->composeView()->folderView()->activeTab(), 1);

  for (int i = 127; i >= 2; --i) a->removeAttachment(i);
  ASSERT_EQ(a->attachmentCount(), 2);
  EXPECT_EQ(PaneCount(f->compositionPane()), 2);
  EXPECT_FALSE(a->addAttachment(paths[1].c_str(), false, false));
  EXPECT_EQ(TakeErrors(f->shell()), std::vector<std::string>{"This item is already attached:\nfile:" + paths[1]});
  std::string folder = dir_ / "folder";
  mkdir(folder.c_str(), 0700);
  EXPECT_FALSE(a->addAttachment(folder.c_str(), false, false));
  EXPECT_FALSE(a->addAttachment((dir_ / "missing").c_str(), false, false));
  EXPECT_FALSE(a->addAttachment("/dev/zero", false, false));
  EXPECT_EQ(
      TakeErrors(f->shell()),
      (std::vector<std::string>{"Invalid File attachment.\n" + folder + ": is a directory.\n",
                                "Invalid File attachment.\n" + std::string(dir_ / "missing") + ": doesn't exist.\n",
                                "Invalid File attachment.\n/dev/zero: is not a regular file.\n"}));
  EXPECT_FALSE(a->addAttachment("addbook:add?vcard=begin%3Avcard", false, false));
  EXPECT_FALSE(a->addAttachment("mailto:x@example.test", false, false));
  EXPECT_EQ(TakeErrors(f->shell()),
            std::vector<std::string>{"This document cannot be attached to a message:\nmailto:x@example.test"});
  EXPECT_EQ(a->attachmentCount(), 2);
  EXPECT_STREQ(a->panel()->items()[1]->label(), "f1");
  // A file added as binary goes with its type.
  std::string bin = File("data.bin");
  EXPECT_TRUE(a->addAttachment(bin.c_str(), false, true));
  EXPECT_STREQ(MSG_GetComposeAttachments(f->compositionPane())[2].overrideType, "application/octet-stream");
}

// A file whose name holds "#", "?" or "%" is fetched as itself, shown by
// its name: not as a file named up to the "#" or "?", nor as the file its
// "%41" would decode to.
TEST_F(ComposeAttach, NamesWithUrlCharactersFetchTheirOwnFiles) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  VOR_ComposeAttachFolderView* a = Attach(f);
  File("100A done.txt", "the other file");
  std::vector<std::string> names = {"invoice #42.txt", "why?.txt", "100%41 done.txt"};
  for (const std::string& name : names) ASSERT_TRUE(a->addAttachment(File(name, name).c_str(), false, false));
  // A "file:" address with escapes (a file manager's drop) names the file
  // its escapes decode to.
  names.push_back("my notes.txt");
  File(names.back(), names.back());
  ASSERT_TRUE(a->addAttachment(("file:" + (dir_ / "my%20notes.txt")).c_str(), false, false))
      << (TakeErrors(f->shell()).empty() ? "" : "refused");
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(a->panel()->items()[i]->label(), names[i]);
  MSG_Pane* pane = f->compositionPane();
  ASSERT_TRUE(Eventually([&] { return MSG_AttachmentsFetched(pane) || !TestAlerts().empty(); }));
  ASSERT_TRUE(TestAlerts().empty()) << TestAlerts()[0];
  std::vector<std::string> fetched;
  for (const MSG_FetchedAttachment* r = static_cast<MSG_CompositionPane*>(pane)->FetchedAttachments(); r && r->url; ++r)
    fetched.push_back(r->file ? cvtest::ReadFile(r->file) : "(none)");
  EXPECT_EQ(fetched, names);
}

// Delete works only on the shown tab with an icon selected; the pane's own
// list shows in the panel without being written back.
TEST_F(ComposeAttach, DeleteFollowsTheTabAndThePaneListShowsAsItIs) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  VOR_ComposeAttachFolderView* a = Attach(f);
  std::string one = File("one.txt"), two = File("two.txt");
  ASSERT_TRUE(a->addAttachment(one.c_str(), false, false));
  ASSERT_TRUE(a->addAttachment(two.c_str(), false, false));
  VOR_ComposeFolderView* folder = f->composeView()->folderView();
  const char* del = VOR_CommandNameIntern("deleteAttachment");
  EXPECT_TRUE(a->tabActive());
  EXPECT_NE(a->panel()->selectedItem(), nullptr);
  EXPECT_TRUE(f->composeView()->commandEnabled(del, nullptr, nullptr));
  folder->runCommand(VOR_CommandNameIntern("viewAddresses"), nullptr, nullptr);
  EXPECT_FALSE(a->tabActive());
  EXPECT_FALSE(f->composeView()->commandEnabled(del, nullptr, nullptr));
  f->composeView()->runCommand(del, nullptr, nullptr);
  EXPECT_EQ(a->attachmentCount(), 2);
  folder->runCommand(VOR_CommandNameIntern("viewAttachments"), nullptr, nullptr);
  // The icon chosen by a click (XTest) goes.
  VOR_AttachPanelItem* first = a->panel()->items()[0];
  ASSERT_TRUE(g_x->WaitViewable(first->image()));
  g_x->Click(first->image(), 5, 5);
  ASSERT_TRUE(Eventually([&] { return a->panel()->selectedItem() == first; }));
  f->composeView()->runCommand(del, nullptr, nullptr);
  ASSERT_EQ(a->attachmentCount(), 1);
  EXPECT_EQ(a->attachment(0).url, "file:" + two);
  ASSERT_EQ(PaneCount(f->compositionPane()), 1);

  // A window opened on a pane that already holds attachments.
  f = OpenShown();
  ASSERT_NE(f, nullptr);
  MSG_AttachmentSpec specs[2] = {};
  std::string url = "file:" + one;
  specs[0].url = url.c_str();
  ASSERT_EQ(MSG_SetComposeAttachments(f->compositionPane(), specs), 0);
  // As a new window would find them: the tab shows them when first shown.
  auto* fresh = new VOR_ComposeAttachFolderView(f, f->composeView(), f->compositionPane(), f->getContext());
  Widget page = XtVaCreateWidget("page", xmFormWidgetClass, f->composeView()->mainWidget(), nullptr);
  fresh->createWidgets(page);
  EXPECT_EQ(fresh->attachmentCount(), 1);
  EXPECT_STREQ(fresh->panel()->items()[0]->label(), "one.txt");
  EXPECT_EQ(PaneCount(f->compositionPane()), 1);
  delete fresh;
}

// A reopened draft may hold two attachments of one name (two pictures
// forwarded, each "image.png"): the window shows both, without calling the
// second one already attached, and the pane keeps both.
TEST_F(ComposeAttach, APaneListWithOneNameTwiceShowsBoth) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  std::string url = "file:" + File("image.png");
  MSG_AttachmentSpec specs[3] = {};
  specs[0].url = specs[1].url = url.c_str();
  ASSERT_EQ(MSG_SetComposeAttachments(f->compositionPane(), specs), 0);
  auto* fresh = new VOR_ComposeAttachFolderView(f, f->composeView(), f->compositionPane(), f->getContext());
  Widget page = XtVaCreateWidget("page", xmFormWidgetClass, f->composeView()->mainWidget(), nullptr);
  fresh->createWidgets(page);
  EXPECT_EQ(fresh->attachmentCount(), 2);
  EXPECT_EQ(TakeErrors(f->shell()), std::vector<std::string>{});
  EXPECT_EQ(PaneCount(f->compositionPane()), 2);
  delete fresh;
}

// The popup's items and both dialogs show their own texts; the file
// dialog refuses a directory, the location dialog attaches a typed page.
TEST_F(ComposeAttach, DialogsAndPopupShowTheirTextsAndAttach) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  VOR_ComposeAttachFolderView* a = Attach(f);
  f->composeView()->folderView()->runCommand(VOR_CommandNameIntern("viewAttachments"), nullptr, nullptr);
  ASSERT_TRUE(g_x->WaitViewable(a->panel()->pane()));
  g_x->MoveTo(a->panel()->clipWindow(), 20, 20);
  g_x->Press(3);
  ASSERT_NE(a->popupMenu(), nullptr);
  Widget menu = a->popupMenu()->mainWidget();
  EXPECT_TRUE(Eventually([&] { return XtIsManaged(menu); }));
  g_x->Release(3);
  std::vector<std::string> named;
  int seen = 0;
  cvtest::LabelsShowingTheirNames(menu, &named, &seen);
  Widget fileItem = Find(menu, "attachFile");
  ASSERT_NE(fileItem, nullptr);
  XmString label = nullptr;
  XtVaGetValues(fileItem, XmNlabelString, &label, nullptr);
  char* text =
      static_cast<char*>(XmStringUnparse(label, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  EXPECT_STREQ(text, "Attach File...");
  XtFree(text);
  XmStringFree(label);
  KeySym mnemonic = 0;
  XtVaGetValues(fileItem, XmNmnemonic, &mnemonic, nullptr);
  EXPECT_EQ(mnemonic, static_cast<KeySym>('F'));
  Key(XK_Escape);

  f->composeView()->runCommand(VOR_CommandNameIntern("attachFile"), nullptr, nullptr);
  ASSERT_NE(a->fileDialog(), nullptr);
  Widget box = a->fileDialog()->box();
  ASSERT_TRUE(g_x->WaitViewable(XtParent(box)));
  cvtest::LabelsShowingTheirNames(XtParent(box), &named, &seen);
  std::string folder = dir_ / "sub";
  mkdir(folder.c_str(), 0700);
  EXPECT_FALSE(a->fileDialog()->accept(folder.c_str()));
  EXPECT_EQ(TakeErrors(f->shell()),
            std::vector<std::string>{"Invalid File attachment.\n" + folder + ": is a directory.\n"});
  EXPECT_TRUE(XtIsManaged(box));
  std::string file = File("note.txt");
  EXPECT_TRUE(a->fileDialog()->accept(file.c_str()));
  EXPECT_FALSE(XtIsManaged(box));
  EXPECT_EQ(a->attachmentCount(), 1);

  f->composeView()->runCommand(VOR_CommandNameIntern("attachWebPage"), nullptr, nullptr);
  ASSERT_NE(a->locationDialog(), nullptr);
  Widget location = a->locationDialog()->box();
  ASSERT_TRUE(g_x->WaitViewable(XtParent(location)));
  cvtest::LabelsShowingTheirNames(XtParent(location), &named, &seen);
  XSetInputFocus(g_x->display(), XtWindow(XtParent(location)), RevertToParent, CurrentTime);
  XmProcessTraversal(a->locationDialog()->text(), XmTRAVERSE_CURRENT);
  g_x->Drain();
  Type("http://example.test/pages/plan.html?x=1\n");
  ASSERT_TRUE(Eventually([&] { return a->attachmentCount() == 2; }))
      << FieldText(a->locationDialog()->text()) << " " << TakeErrors(f->shell()).size();
  EXPECT_FALSE(XtIsManaged(location));
  EXPECT_STREQ(a->panel()->items()[1]->label(), "plan.html");

  std::erase_if(named, [](const std::string& n) {
    return n == "OK" || n == "Cancel" || n == "Help" || n == "Selection" || n == "Filter" || n == "Items";
  });
  std::string all;
  for (const std::string& n : named) all += n + " ";
  EXPECT_TRUE(named.empty()) << all;
  EXPECT_GT(seen, 10);
}

}  // namespace

// ---- spelling ----------------------------------------------------------------------------

#include "compat/combobox/vorcombo.h"
#include "runtime/frontend/feshell.h"
#include "xcompose/xcspell.h"

namespace {

// A misspelt word is shown with its suggestion, Replace (clicked by
// XTest) changes it in the body; Learn keeps an unchanged word in the
// personal dictionary and passes over it everywhere; Done closes.
TEST_F(ComposeWindow, SpellingFindsAWordAndReplaceChangesIt) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  Widget text = f->composeView()->textView()->text();
  XmTextSetString(text, const_cast<char*>("the quikc brown foxx jumps over the lazy foxx"));
  XmProcessTraversal(text, XmTRAVERSE_CURRENT);
  g_x->Drain();
  const char* spell = VOR_CommandNameIntern("spellCheck");
  ASSERT_TRUE(f->composeView()->commandEnabled(spell, nullptr, nullptr));
  f->composeView()->runCommand(spell, nullptr, nullptr);
  VOR_SpellHandler* h = VOR_SpellHandler::get();
  ASSERT_NE(h->dialog(), nullptr);
  EXPECT_FALSE(f->composeView()->commandEnabled(spell, nullptr, nullptr));
  EXPECT_STREQ(h->currentWord(), "quikc");
  EXPECT_STREQ(h->replacement(), "quick");
  EXPECT_EQ(LabelText(h->widget("status")), "[ unrecognized word ]");
  EXPECT_EQ(FieldText(h->widget("errorText")), "quikc");

  Widget replace = h->widget("replace");
  ASSERT_TRUE(g_x->WaitViewable(XtParent(replace)));
  std::vector<std::string> named;
  int seen = 0;
  cvtest::LabelsShowingTheirNames(XtParent(h->dialog()), &named, &seen);
  Position gx = 0, gy = 0;
  Dimension gw = 0, gh = 0;
  XtVaGetValues(replace, XmNx, &gx, XmNy, &gy, XmNwidth, &gw, XmNheight, &gh, nullptr);
  g_x->Click(XtParent(replace), gx + gw / 2, gy + gh / 2);
  ASSERT_TRUE(Eventually([&] { return FieldText(text) == "the quick brown foxx jumps over the lazy foxx"; }))
      << FieldText(text);
  EXPECT_STREQ(h->currentWord(), "foxx");
  h->press("learn");
  EXPECT_NE(cvtest::ReadFile(g_scratch + "/.corvanis/custom.dic").find("foxx\n"), std::string::npos);
  EXPECT_TRUE(h->finished());
  EXPECT_EQ(LabelText(h->widget("status")), "[ finished checking ]");
  EXPECT_EQ(LabelText(replace), "Done");
  EXPECT_FALSE(XtIsSensitive(h->widget("ignore")));
  h->press("replace");
  EXPECT_EQ(h->dialog(), nullptr);
  EXPECT_TRUE(f->composeView()->commandEnabled(spell, nullptr, nullptr));
  EXPECT_EQ(FieldText(text), "the quick brown foxx jumps over the lazy foxx");
  EXPECT_GT(seen, 10);
  // The prompt box's own label and buttons, hidden.
  std::erase_if(named, [](const std::string& n) {
    return n == "Selection" || n == "OK" || n == "Cancel" || n == "Help" || n == "Apply";
  });
  EXPECT_TRUE(named.empty()) << named[0];
}

// A selection limits the check; a word typed and checked shows as correct
// with Replace the default; Replace All changes the range only; a new
// language restarts over the range and is kept in the preferences.
TEST_F(ComposeWindow, SpellingKeepsToTheSelectionAndRestartsInANewLanguage) {
  VOR_ComposeFrame* f = OpenShown();
  ASSERT_NE(f, nullptr);
  Widget text = f->composeView()->textView()->text();
  const std::string body = "the colr fox the colr dog colr";
  XmTextSetString(text, const_cast<char*>(body.c_str()));
  XmProcessTraversal(text, XmTRAVERSE_CURRENT);
  g_x->Drain();
  XmTextSetSelection(text, 0, 22, CurrentTime);
  ASSERT_TRUE(vor_SpellCheckText(f->getContext()));
  VOR_SpellHandler* h = VOR_SpellHandler::get();
  ASSERT_STREQ(h->currentWord(), "colr");
  XmTextFieldSetString(h->widget("errorText"), const_cast<char*>("color"));
  EXPECT_STREQ(h->replacement(), "color");
  h->press("check");
  EXPECT_EQ(LabelText(h->widget("status")), "[ correct spelling ]");
  Widget defaultButton = nullptr;
  XtVaGetValues(h->dialog(), XmNdefaultButton, &defaultButton, nullptr);
  EXPECT_EQ(defaultButton, h->widget("replace"));
  h->press("replace_all");
  EXPECT_EQ(FieldText(text), "the color fox the color dog colr");
  EXPECT_TRUE(h->finished());

  VorComboBoxSelectPos(h->widget("comboBox"), 2);
  h->chooseLanguage(2);
  int32_t language = 0, dialect = 0;
  PREF_ReadInt("spellchecker.default_language", &language);
  PREF_ReadInt("spellchecker.default_dialect", &dialect);
  EXPECT_EQ(language, 16);
  EXPECT_EQ(dialect, 32);
  ASSERT_NE(h->dialog(), nullptr);
  EXPECT_STREQ(h->currentWord(), "color");
  h->press("stop");
  EXPECT_EQ(h->dialog(), nullptr);
  PREF_ClearUserPref("spellchecker.default_language");
  PREF_ClearUserPref("spellchecker.default_dialect");
}

}  // namespace

// The shell's services above go into its table, after any real slots.
static const FE_AtStart kShellDoubles([] {
  FE_ShellOps ops = {};
  ops.exitPending = TestExitPending;
  FE_InstallShellOps(ops);
});
