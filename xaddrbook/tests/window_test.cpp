// The address-book window on a real X server with the program's fallback
// resources, over a real personal address book in a temporary profile: how
// it opens, what it lists, type-down, sorting, deleting, the status line,
// calls through a stub conference helper, the card, list and directory
// dialogs, the composition window's "Select Addresses" dialog, and a walk
// over every widget for labels left at their names.
// The address book's headers come before X's, whose Xlib.h makes "Status"
// a macro.
// clang-format off
#include "addrbook/containers/abapi.h"
#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/ldirserver.h"
#include "addrbook/panes/abpaneapi.h"
#include "addrbook/panes/abpicker.h"
// clang-format on
#include <gtest/gtest.h>
#include "ldap/tests/scripted_server.h"
#include "tests/support/fallback.h"
#include "tests/support/slapd_fixture.h"
#include "tests/support/xtoolkit.h"
#include "xframe/tests/shell_doubles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <Xm/CascadeB.h>
#include <Xm/CascadeBG.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/SelectioB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>

#include "compat/combobox/vorcombo.h"
#include "compat/vorgrid.h"
#include "ldap/ldap.h"
#include "mail/compose/msgcompose.h"
#include "mail/panes/msgiface.h"
#include "mail/protocols/addbook/abload.h"
#include "mail/store/msgregistry.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecomposewin.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "xaddrbook/abaddressing.h"
#include "xaddrbook/abdialogs.h"
#include "xaddrbook/abframe.h"
#include "xaddrbook/abviews.h"
#include "xcompose/xcaddress.h"
#include "xcompose/xccompose.h"
#include "xcompose/xcpicker.h"
#include "xframe/app.h"
#include "xframe/command.h"
#include "xframe/outliner.h"
#include "xframe/toolbox.h"
#include "xview/xvfont.h"

// Starts false, so code that asks through the shell table hears that no exit is under way while
// the tests open and close windows.
bool g_exitPending = false;
static bool TestExitPending() { return g_exitPending; }
static const char* TestIdentityEmail() { return "me@example.test"; }
// The window title test expects this name after "Address Book - ".
static const char* TestIdentityFullName() { return "Me Myself"; }
// Filled by SlotShowAlert and emptied in Window::SetUp, so a test sees just the alerts raised
// since it began.
static std::vector<std::string> g_alerts;
// Timers of the back end (directory searches, queued address-book jobs) run
// from the toolkit's loop, as the shell's do.
namespace {
// One heap record per pending timer. g_timers owns it until it fires or is removed, whichever
// comes first; both paths take it off the list and delete it.
struct TestTimer {
  FE_TimerCallback callback;
  void* closure;
  XtIntervalId id;
};
std::vector<TestTimer*> g_timers;
// Null until Environment::SetUp has started the toolkit. Until then TestTimerAdd adds nothing and
// returns 0.
XtAppContext g_timerApp = nullptr;
// Xt timeouts fire once, so the timeout itself needs no removal here. The record leaves the list
// before the callback runs: a callback that removes its own id gets false, and one that adds a
// timer changes a list nobody is walking.
void TimerFired(XtPointer closure, XtIntervalId*) {
  auto* t = static_cast<TestTimer*>(closure);
  for (auto it = g_timers.begin(); it != g_timers.end(); ++it)
    if (*it == t) {
      g_timers.erase(it);
      break;
    }
  // Copied out because the record is deleted before the call.
  FE_TimerCallback callback = t->callback;
  void* data = t->closure;
  delete t;
  callback(data);
}
}  // namespace
static uint32_t TestTimerAdd(FE_TimerCallback callback, void* closure, uint32_t milliseconds) {
  if (!g_timerApp) return 0;
  // The record must exist before the timeout, since it is the timeout's closure; its id is filled
  // in afterwards.
  auto* t = new TestTimer{callback, closure, 0};
  t->id = XtAppAddTimeOut(g_timerApp, milliseconds, TimerFired, t);
  g_timers.push_back(t);
  return static_cast<uint32_t>(t->id);
}
// Returns false for an id that has fired already or was never given out. The Xt timeout is
// cancelled before the record is deleted, or TimerFired would later be handed freed memory.
static bool TestTimerRemove(uint32_t id) {
  for (auto it = g_timers.begin(); it != g_timers.end(); ++it)
    if (static_cast<uint32_t>((*it)->id) == id) {
      XtRemoveTimeOut((*it)->id);
      delete *it;
      g_timers.erase(it);
      // Leaves at once, because the erase has made the iterator invalid.
      return true;
    }
  return false;
}
static void SlotShowAlert(ViewContext*, const char* text) { g_alerts.push_back(text ? text : ""); }

namespace {

// Stays null when no X server could be started; Window::SetUp then fails each window test before
// it touches the toolkit.
cvtest::XToolkit* g_x = nullptr;
std::string g_scratch;
// The personal book of the temporary profile, shared by the tests. They fill and empty it
// directly, without going through a window. The reference is given back in Environment::TearDown.
AB_ContainerInfo* g_book = nullptr;
ViewContext g_bookContext{};
ViewContextOps g_bookOps{};
// Stands in for the application's exit hook, so a call to the hook leaves the test process
// running.
void IgnoreQuit(int) {}
// The windows' loads run for real (deletes and copies are "addbook:" loads),
// as the shell starts them.
void LoadEnded(URLRecord* url, int32_t status, ViewContext*) {
  // Gives back the reference RunLoad took, except on status 4, where the record is left alone.
  if (status != 4 && url) NET_ReleaseURLRecord(url);
}
int RunLoad(ViewContext* context, URLRecord* url) {
  // Taken before the load begins, so that the release in LoadEnded has its match even if the load
  // ends at once.
  NET_RetainURLRecord(url);
  return NET_BeginURLLoad(url, 65, context, LoadEnded);
}

// Runs once around all tests. The profile directory and preferences come first, then the toolkit,
// the load modules and last the book. Without an X server the set-up stops halfway, with g_x and
// g_book both null, and TearDown allows for that.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it has to be writable and not a string
    // literal.
    char path[] = "/tmp/xaddrbook-test-XXXXXX";
    ASSERT_NE(mkdtemp(path), nullptr);
    g_scratch = path;
    mkdir((g_scratch + "/Mail").c_str(), 0700);
    PREF_Init((g_scratch + "/prefs.js").c_str());
    XP_SetProfileDirectory(g_scratch.c_str());
    PREF_WriteString("mail.directory", (g_scratch + "/Mail").c_str());
    PREF_WriteString("mail.identity.useremail", "me@example.test");
    PREF_WriteString("mail.identity.username", "Me Myself");
    PREF_WriteBool("taskbar.floating", false);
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
    // Has to be set before the back end asks for its first timer, as TestTimerAdd refuses while
    // this is null.
    g_timerApp = g_x->app();
    fe_ScanFonts(g_x->display());
    VOR_AppExitHook = IgnoreQuit;
    // Deletes and copies run as "addbook:" loads, as in the program.
    NET_RegisterAddressBookModule();
    AB_RegisterURLJobs();
    xfdouble::shell().openURL = RunLoad;
    LDIR_ServerRec* local = nullptr;
    ASSERT_EQ(LDIR_FindLocalAddressBook(LDIR_ServerList(), &local), 0);
    // The context gets a table whose slots are all null. It has to be in place before the context
    // is passed to the address book on the next line.
    g_bookContext.ops = &g_bookOps;
    ASSERT_EQ(AB_GetContainerForServer(&g_bookContext, local, &g_book), AB_SUCCESS);
  }
  void TearDown() override {
    if (g_book) g_book->Release();
    std::string command = "rm -rf '" + g_scratch + "'";
    if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", g_scratch.c_str());
  }
};

// Initialising this constant registers the environment during static initialisation, before the
// tests are run. googletest takes ownership of the object and deletes it.
const bool kRegistered = [] {
  ::testing::AddGlobalTestEnvironment(new Environment);
  return true;
}();

// Runs the program's loop by hand until the condition holds: X events, then network connections,
// then a 5 ms sleep. 4000 rounds make at least 20 seconds before it gives up. The condition is
// called many times, so it must bear repeating, and it gets a last chance after the final round.
bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 4000; ++i) {
    if (condition()) return true;
    g_x->Drain();
    NET_PollConnections(-1, 2);
    usleep(5000);
  }
  return condition();
}

// Searches depth first by instance name and returns the first match, even one that is not managed
// or shown. A null start gives null, so calls can be nested.
Widget Find(Widget w, const char* name) {
  if (!w) return nullptr;
  if (strcmp(XtName(w), name) == 0) return w;
  // Popup shells hang in a list of their own and are not among the composite's children, so
  // dialogs are found just through this branch. Gadgets have no such list, hence the test for a
  // real widget.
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

// Works for single-line fields and for text widgets. Both getters return a copy that the caller
// must free with XtFree.
std::string FieldText(Widget w) {
  char* t = XmIsTextField(w) ? XmTextFieldGetString(w) : XmTextGetString(w);
  std::string s = t ? t : "";
  XtFree(t);
  return s;
}

std::string LabelText(Widget w) {
  // Motif hands out a copy of the label string, which is freed below together with the converted
  // text. The conversion yields the first segment with the default tag, enough for plain one-line
  // labels.
  XmString s = nullptr;
  XtVaGetValues(w, XmNlabelString, &s, nullptr);
  char* text = nullptr;
  if (s) XmStringGetLtoR(s, XmFONTLIST_DEFAULT_TAG, &text);
  std::string out = text ? text : "";
  XtFree(text);
  if (s) XmStringFree(s);
  return out;
}

std::string ShellTitle(Widget shell) {
  char* title = nullptr;
  // The title is the shell's own string, unlike a label's, and must not be freed.
  XtVaGetValues(shell, XtNtitle, &title, nullptr);
  return title ? title : "";
}

// Adds straight to the book. The display name is built as first, blank, last, so tests look rows
// up by, for example, "Ann Lee". The casts are there because the value's string member is not
// const.
uint32_t AddPerson(const char* first, const char* last, const char* email) {
  std::string display = std::string(first) + " " + last;
  AB_EntryValue v[4] = {};
  v[0].attrib = AB_attribDisplayName;
  v[0].u.string = const_cast<char*>(display.c_str());
  v[1].attrib = AB_attribEmailAddress;
  v[1].u.string = const_cast<char*>(email);
  v[2].attrib = AB_attribGivenName;
  v[2].u.string = const_cast<char*>(first);
  v[3].attrib = AB_attribFamilyName;
  v[3].u.string = const_cast<char*>(last);
  uint32_t id = 0;
  EXPECT_EQ(g_book->AddEntry(&g_bookContext, v, 4, 0, &id, false), AB_SUCCESS);
  return id;
}

void ClearBook() {
  std::vector<uint32_t> ids;
  const uint32_t n = g_book->GetNumEntries();
  // All ids are gathered before anything is deleted, since a deletion during the walk would shift
  // the indexes still to be read.
  for (uint32_t i = 0; i < n; ++i) ids.push_back(g_book->GetEntryIDForIndex(i));
  if (!ids.empty()) g_book->DeleteEntries(ids.data(), static_cast<int32_t>(ids.size()));
}

const char* C(const char* name) { return VOR_CommandNameIntern(name); }

// Each test starts with a book of exactly three people and no alerts, and ends with its frames
// deleted. Preferences and the server list are not reset here, apart from the one that turns
// directories off, so tests that change them put them back themselves.
class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(g_x, nullptr) << "Xvfb did not start (package xvfb)";
    // One test turns directories off and leaves them so; this puts them on again for the next.
    PREF_WriteBool("mail.addr_book.ldap.disabled", false);
    g_alerts.clear();
    ClearBook();
    AddPerson("Ann", "Lee", "ann@example.test");
    AddPerson("Bob", "Roe", "bob@example.test");
    AddPerson("Cy", "Dee", "cy@example.test");
  }
  void TearDown() override {
    g_x->Drain();
    // One at a time: a frame may take others with it.
    for (;;) {
      // The cursor is fetched anew on each round. Deleting one frame may delete others, and a
      // cursor kept from before could point at one of those.
      XPObjectList* cursor = VOR_VellumoApp::singleton()->allFrames();
      auto* f = static_cast<VOR_Frame*>(XP_ListStepObject(&cursor));
      if (!f) break;
      delete f;
    }
    g_x->Drain();
  }
  // The address-book window exists once, so a second call raises the same frame. It returns null
  // after a failed expectation, and callers check that. EXPECT is used because googletest's ASSERT
  // macros need a function that returns void.
  VOR_AddrBookFrame* Open() {
    ViewContext* context = fe_RaiseAddressBookWindow(g_x->top(), nullptr, nullptr);
    EXPECT_NE(context, nullptr);
    VOR_AddrBookFrame* frame = VOR_AddrBookFrame::instance();
    EXPECT_NE(frame, nullptr);
    if (!frame) return nullptr;
    EXPECT_TRUE(g_x->WaitViewable(frame->shell()));
    g_x->Drain();
    return frame;
  }
  // Goes through the server with XTest, so the key reaches whichever widget has the focus and
  // passes through its translations. Call Focus or click first.
  void Key(KeySym sym, bool shift = false) {
    Display* d = g_x->display();
    KeyCode code = XKeysymToKeycode(d, sym);
    // A symbol that is not on the key's unshifted level needs Shift: for "B" the key's first level
    // holds "b", so Shift is pressed around it.
    if (!shift && XkbKeycodeToKeysym(d, code, 0, 0) != sym) shift = true;
    KeyCode shiftCode = XKeysymToKeycode(d, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(d, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(d, shiftCode, False, CurrentTime);
    g_x->Drain();
  }
  void Type(const std::string& text) {
    // For printable ASCII the keysym equals the character code, for example 0x62 for "b". Other
    // characters cannot be typed this way.
    for (char c : text) Key(c == ' ' ? XK_space : static_cast<KeySym>(static_cast<unsigned char>(c)));
  }
  void Focus(Widget w) {
    Widget shell = w;
    while (shell && !XtIsShell(shell)) shell = XtParent(shell);
    // The X focus goes to the shell's window and Motif then moves it to the widget inside. The
    // drain between the two lets the shell see that it has the focus before the traversal is asked
    // for.
    XSetInputFocus(g_x->display(), XtWindow(shell), RevertToParent, CurrentTime);
    g_x->Drain();
    XmProcessTraversal(w, XmTRAVERSE_CURRENT);
    g_x->Drain();
  }
  std::string Cell(VOR_ABListSearchView* list, int row, int column) {
    // cellText reads the row acquired last, so the row has to be acquired first. A row that cannot
    // be had gives "(none)", which compares unequal to the texts the tests look for.
    if (!list->acquireRow(row)) return "(none)";
    return list->cellText(column);
  }
  // The dialog shell whose child has the name, once it shows.
  Widget Shown(const char* name) {
    Widget found = nullptr;
    // Being found is not enough, as a dialog's widgets exist before they are managed. After a
    // time-out the result is null or a widget that is still unmanaged.
    Eventually([&] {
      found = Find(g_x->top(), name);
      return found && XtIsManaged(found);
    });
    return found;
  }
  // A personal book added to the server list, to be removed by the test.
  LDIR_ServerRec* AddBook(const char* description, const char* file) {
    LDIR_ServerRec* book = LDIR_NewServer(LDIR_PERSONAL_AB);
    // The new record comes with heap strings of its own, which are freed before they are replaced.
    free(book->description);
    free(book->fileName);
    book->description = strdup(description);
    book->fileName = strdup(file);
    LDIR_UpdateServerList(LDIR_ServerList(), book, LDIR_POS_APPEND);
    return book;
  }
  // The dialog of a new list, from a window opened for it.
  Widget NewListDialog() {
    VOR_AddrBookFrame* f = Open();
    if (!f) return nullptr;
    f->runCommand(C("abNewList"), nullptr, nullptr);
    return Shown("abMListProperties");
  }
};

TEST_F(Window, OpensOnceWithTheUsersNameAndListsTheBook) {
  VOR_AddrBookFrame* f = Open();
  ASSERT_NE(f, nullptr);
  ViewContext* first = f->getContext();
  // Raising the window again gives back the context of the first call instead of opening a second
  // window.
  EXPECT_EQ(fe_RaiseAddressBookWindow(g_x->top(), nullptr, nullptr), first);
  EXPECT_EQ(VOR_AddrBookFrame::instance(), f);
  EXPECT_EQ(ShellTitle(f->shell()), "Address Book - Me Myself");
  VOR_AddrBookView* list = f->entryList();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(Eventually([&] { return list->outliner()->rowCount() == 3; }));
  // The entry list and the directory list must point at the same container from the start.
  EXPECT_EQ(list->container(), f->twoPane()->dirList()->currentContainer());
  EXPECT_EQ(Cell(list, 0, 1), "Ann Lee");
  EXPECT_EQ(Cell(list, 1, 2), "bob@example.test");
  // A personal address book: no directory search.
  EXPECT_FALSE(XtIsSensitive(list->searchButton()));
  EXPECT_FALSE(f->commandEnabled(C("abSearchFor"), nullptr, nullptr));
  EXPECT_FALSE(f->commandEnabled(C("openAddrBook"), nullptr, nullptr));
  EXPECT_TRUE(f->commandEnabled(C("composeMessage"), nullptr, nullptr));
  EXPECT_GE(VorComboBoxItemCount(list->directoryCombo()), 1);
}

// What the user meets: the window opens at a size that shows both lists;
// each command is enabled as its list says; a card is added from the
// toolbar, edited from its row and deleted from the Edit menu, all by
// pointer and keys.
TEST_F(Window, ACardIsAddedEditedAndDeletedByPointerAndKeys) {
  VOR_AddrBookFrame* f = Open();
  ASSERT_NE(f, nullptr);
  VOR_AddrBookView* list = f->entryList();
  ASSERT_TRUE(Eventually([&] { return list->outliner()->rowCount() == 3; }));
  Widget shell = f->shell();
  EXPECT_GE(shell->core.width, 500) << shell->core.width << "x" << shell->core.height;
  EXPECT_GE(shell->core.height, 350) << shell->core.width << "x" << shell->core.height;
  Widget dirs = f->twoPane()->dirList()->mainWidget();
  Widget grid = list->outliner()->mainWidget();
  EXPECT_TRUE(XtIsManaged(dirs));
  EXPECT_GE(dirs->core.width, 60);
  EXPECT_GE(grid->core.height, 150);
  EXPECT_GE(grid->core.width, 250);

  // Nothing selected: what needs no selection is on, Delete is off.
  for (const char* on : {"addToAddressBook", "abNewList", "import", "saveAs", "close"})
    EXPECT_TRUE(f->commandEnabled(C(on), nullptr, nullptr)) << on;
  EXPECT_FALSE(f->commandEnabled(C("abDelete"), nullptr, nullptr));

  auto clickWidget = [&](Widget w) {
    // A failed ASSERT in this lambda leaves just the lambda, not the test.
    ASSERT_NE(w, nullptr);
    // Waits out the multi-click time plus 50 ms, so that this press is not joined with the
    // previous one into a double click. The time is in milliseconds, usleep wants microseconds.
    usleep(static_cast<useconds_t>(XtGetMultiClickTime(g_x->display())) * 1000 + 50000);
    g_x->Click(w, 5, 5);
    g_x->Release();
  };
  auto clickRow = [&](int row) {
    XRectangle r{};
    // Asks the grid where the cell is drawn, then clicks a few pixels inside it, so the click
    // lands on the row whatever the fonts and column widths.
    ASSERT_TRUE(VorGridCellRect(grid, VorGRID_CONTENT, row, 1, &r));
    usleep(static_cast<useconds_t>(XtGetMultiClickTime(g_x->display())) * 1000 + 50000);
    g_x->Click(grid, r.x + 8, r.y + 3);
    g_x->Release();
  };
  auto typeInto = [&](Widget field, const std::string& text) {
    clickWidget(field);
    Type(text);
  };
  // Rows are looked up by name each time, since adding or changing a card may move them. Returns
  // -1 when nobody has the name.
  auto rowOf = [&](const std::string& name) {
    for (int32_t i = 0; i < MSG_LineCount(list->pane()); ++i)
      if (Cell(list, i, 1) == name) return i;
    return -1;
  };
  // The card dialog is a Motif selection box, so its OK button is asked for by role and not by
  // name.
  auto okOf = [](Widget dialog) { return XmSelectionBoxGetChild(dialog, XmDIALOG_OK_BUTTON); };

  // New Card from the toolbar.
  Widget newCard = XtNameToWidget(f->toolbar()->mainWidget(), "*addToAddressBook");
  ASSERT_NE(newCard, nullptr);
  ASSERT_TRUE(g_x->WaitViewable(newCard));
  // Toolbar buttons are updated from the loop, so the button may still be insensitive just after
  // the window shows.
  ASSERT_TRUE(Eventually([&] { return XtIsSensitive(newCard); }));
  clickWidget(newCard);
  Widget card = Shown("abCardProperties");
  ASSERT_NE(card, nullptr);
  ASSERT_TRUE(g_x->WaitViewable(XtParent(card)));
  typeInto(Find(card, "firstNameText"), "Dee");
  typeInto(Find(card, "lastNameText"), "Fox");
  typeInto(Find(card, "emailText"), "dee@example.test");
  clickWidget(okOf(card));
  ASSERT_TRUE(Eventually([&] { return rowOf("Dee Fox") >= 0; }));
  ASSERT_TRUE(Eventually([&] { return !Find(g_x->top(), "abCardProperties"); }));

  // Its row selected, Properties from the toolbar; the address changed.
  clickRow(rowOf("Dee Fox"));
  ASSERT_TRUE(Eventually([&] { return list->selectedRows().size() == 1; }));
  EXPECT_TRUE(f->commandEnabled(C("abDelete"), nullptr, nullptr));
  Widget properties = XtNameToWidget(f->toolbar()->mainWidget(), "*abEditEntry");
  ASSERT_NE(properties, nullptr);
  ASSERT_TRUE(Eventually([&] { return XtIsSensitive(properties); }));
  clickWidget(properties);
  card = Shown("abCardProperties");
  ASSERT_NE(card, nullptr);
  ASSERT_TRUE(g_x->WaitViewable(XtParent(card)));
  Widget email = Find(card, "emailText");
  ASSERT_NE(email, nullptr);
  // Typing inserts at the cursor, so the old address is emptied first; otherwise the new one would
  // be mixed into it.
  XmTextFieldSetString(email, const_cast<char*>(""));
  typeInto(email, "dee.fox@example.test");
  clickWidget(okOf(card));
  ASSERT_TRUE(Eventually([&] {
    // The row was there before the edit, so its presence proves nothing; the wait is for the new
    // address. rowOf runs again for the cell because the row may have moved.
    return rowOf("Dee Fox") >= 0 && Cell(list, rowOf("Dee Fox"), 2) == "dee.fox@example.test";
  })) << Cell(list, rowOf("Dee Fox"), 2);

  // Edit > Delete with the row selected.
  clickRow(rowOf("Dee Fox"));
  ASSERT_TRUE(Eventually([&] { return list->selectedRows().size() == 1; }));
  Widget editMenu = Find(shell, "editMenu");
  clickWidget(editMenu);
  Widget pulldown = nullptr;
  XtVaGetValues(editMenu, XmNsubMenuId, &pulldown, nullptr);
  ASSERT_NE(pulldown, nullptr);
  Widget del = nullptr;
  ASSERT_TRUE(Eventually([&] {
    // The item must be sensitive and its window viewable before the click, or the pointer would
    // hit whatever lies there. XtWindowOfObject also works for gadgets, which draw in their
    // parent's window.
    del = Find(pulldown, "abDelete");
    XWindowAttributes a;
    return del && XtIsSensitive(del) && XtWindowOfObject(del) &&
           XGetWindowAttributes(g_x->display(), XtWindowOfObject(del), &a) && a.map_state == IsViewable;
  }));
  clickWidget(del);
  ASSERT_TRUE(Eventually([&] { return rowOf("Dee Fox") < 0 && MSG_LineCount(list->pane()) == 3; }))
      << MSG_LineCount(list->pane()) << " lines";

  // File > Close closes the window.
  f->runCommand(C("close"), nullptr, nullptr);
  // The frame need not be gone when the command returns, so the test runs the loop until the
  // instance is cleared.
  EXPECT_TRUE(Eventually([&] { return VOR_AddrBookFrame::instance() == nullptr; }));
}

TEST_F(Window, TypeDownSelectsTheFirstMatch) {
  VOR_AddrBookFrame* f = Open();
  ASSERT_NE(f, nullptr);
  VOR_AddrBookView* list = f->entryList();
  ASSERT_TRUE(Eventually([&] { return list->outliner()->rowCount() == 3; }));
  Focus(list->typeInField());
  Type("Bo");
  // "Bo" matches one of the three names, so exactly one row gets selected.
  ASSERT_TRUE(Eventually([&] { return list->selectedRows().size() == 1; }));
  EXPECT_EQ(Cell(list, list->selectedRows()[0], 1), "Bob Roe");
  // A personal book is matched in place; no directory search may have been started.
  EXPECT_FALSE(list->searching());
}

TEST_F(Window, SortCommandsBeyondTheColumnsActOnColumnZero) {
  VOR_AddrBookFrame* f = Open();
  ASSERT_NE(f, nullptr);
  VOR_AddrBookView* list = f->entryList();
  ASSERT_GT(list->columnCount(), 0);
  // With at most 7 columns, column 11 in the next command is sure to be out of range.
  ASSERT_LE(list->columnCount(), 7);
  // The labels are the view's (menus do not free them).
  char* label = list->commandLabel(C("abSortByAttrib_11"), nullptr, nullptr);
  ASSERT_NE(label, nullptr);
  // Copied, because the label belongs to the view and the next call may reuse its memory.
  const std::string eleven = label;
  label = list->commandLabel(C("abSortByAttrib_0"), nullptr, nullptr);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(eleven, label);
  EXPECT_EQ(list->commandEnabled(C("abSortByAttrib_11"), nullptr, nullptr),
            list->commandEnabled(C("abSortByAttrib_0"), nullptr, nullptr));
  // Sorting by the name column twice turns the order round.
  list->runCommand(C("abSortByAttrib_1"), nullptr, nullptr);
  g_x->Drain();
  // The first sort's direction is not assumed. Whatever row it puts on top, the second run of the
  // same command has to put another one there.
  const std::string top = Cell(list, 0, 1);
  list->runCommand(C("abSortByAttrib_1"), nullptr, nullptr);
  ASSERT_TRUE(Eventually([&] { return Cell(list, 0, 1) != top; }));
  EXPECT_TRUE(list->commandChecked(C("abSortByAttrib_1"), nullptr, nullptr));
}

// Starting from three rows, rows 1 and 2 are deleted, so the selection has to move up to row 0,
// the one that is left. Deleting that one too leaves nothing to select.
TEST_F(Window, DeletingTheLastRowsSelectsTheNewLastRow) {
  VOR_AddrBookFrame* f = Open();
  ASSERT_NE(f, nullptr);
  VOR_AddrBookView* list = f->entryList();
  ASSERT_TRUE(Eventually([&] { return list->outliner()->rowCount() == 3; }));
  list->outliner()->selectRowSpan(1, 2);
  f->deleteSelected();
  // The pane's lines and the grid's rows are counted separately and need not change at the same
  // moment, so both are waited for.
  ASSERT_TRUE(Eventually([&] { return MSG_LineCount(list->pane()) == 1 && list->outliner()->rowCount() == 1; }))
      << MSG_LineCount(list->pane()) << " lines, " << list->outliner()->rowCount() << " rows";
  ASSERT_EQ(list->selectedRows().size(), 1u);
  EXPECT_EQ(list->selectedRows()[0], 0);
  f->deleteSelected();
  ASSERT_TRUE(Eventually([&] { return MSG_LineCount(list->pane()) == 0; }));
  EXPECT_TRUE(list->selectedRows().empty());
}

TEST_F(Window, TheStatusLineNamesTheSelectionUpToItsLimit) {
  // 197 more people beside the three from SetUp make the 200 rows waited for below.
  for (int i = 0; i < 197; ++i)
    AddPerson("Person", ("Number" + std::to_string(i)).c_str(), ("p" + std::to_string(i) + "@example.test").c_str());
  VOR_AddrBookFrame* f = Open();
  ASSERT_NE(f, nullptr);
  VOR_AddrBookView* list = f->entryList();
  ASSERT_TRUE(Eventually([&] { return list->outliner()->rowCount() == 200; }))
      << list->outliner()->rowCount() << " rows, " << MSG_LineCount(list->pane()) << " lines";
  // The qualified call skips the override: with nothing selected, the address-book frame must
  // answer with the plain text of its base class.
  EXPECT_EQ(f->commandDocString(C("composeMessage")), f->VOR_Frame::commandDocString(C("composeMessage")));
  list->outliner()->selectAllRows();
  const std::string text = f->commandDocString(C("composeMessage"));
  const std::string prefix = "Send a message to ";
  ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0);
  EXPECT_GE(text.size() - prefix.size(), 512u);
  // The longest name here has 16 bytes, so the list ends below 512 + 2 + 16 = 530; 560 leaves some
  // slack.
  EXPECT_LT(text.size() - prefix.size(), 560u);
  const std::string call = f->commandDocString(C("abCall"));
  EXPECT_EQ(call.rfind("Place a call with Corvanis Conference to ", 0), 0u);
}

// Puts a shell script in the helper's place that writes its arguments to a file, one per line. It
// exists for one test and must outlive the calls made in it. The program's own path is not among
// the arguments written, so the expected lists start at "-invite".
class ConferenceHelper {
 public:
  ConferenceHelper() {
    path_ = g_scratch + "/conference.sh";
    out_ = g_scratch + "/conference.out";
    std::ofstream script(path_);
    // The script writes to a ".part" file and renames it at the end. The rename is a single step,
    // so once the final name exists the file is complete and can be read at once.
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << out_ << ".part\nmv " << out_
           << ".part " << out_ << "\n";
    // Closed before use so that the whole script is written out; Linux also refuses to execute a
    // file that is open for writing.
    script.close();
    chmod(path_.c_str(), 0755);
    // Output left from before would look like a helper that has started.
    unlink(out_.c_str());
    xfdouble::shell().conference = true;
    // The shell double keeps this bare pointer into path_, which is why the destructor clears it
    // before the string goes away.
    xfdouble::shell().conferencePath = path_.c_str();
  }
  ~ConferenceHelper() {
    xfdouble::shell().conference = false;
    xfdouble::shell().conferencePath = nullptr;
  }
  // The arguments the helper got, once it wrote them.
  bool Arguments(std::vector<std::string>* args) {
    bool done = Eventually([&] { return access(out_.c_str(), F_OK) == 0; });
    std::ifstream in(out_);
    std::string line;
    args->clear();
    while (std::getline(in, line)) args->push_back(line);
    // Removed after reading, so the next call waits for its own output and does not take this one
    // again.
    unlink(out_.c_str());
    return done;
  }
  bool Started() { return access(out_.c_str(), F_OK) == 0; }

 private:
  std::string path_, out_;
};

TEST_F(Window, CallsGiveTheHelperTheInvitation) {
  ConferenceHelper helper;
  struct Case {
    int kind;
    const char* server;
    std::vector<std::string> args;
  };
  const Case cases[] = {{0, "", {"-invite", "ann@example.test"}},
                        {1, "dls.example.test", {"-invite", "ann@example.test", "-server", "dls.example.test"}},
                        {2, "192.0.2.7", {"-invite", "ann@example.test", "-direct", "192.0.2.7"}}};
  VOR_AddrBookFrame* f = Open();
  ASSERT_NE(f, nullptr);
  VOR_AddrBookView* list = f->entryList();
  ASSERT_TRUE(Eventually([&] { return list->outliner()->rowCount() == 3; }));
  for (const Case& c : cases) {
    AB_EntryValue v[2] = {};
    v[0].attrib = AB_attribUseServer;
    v[0].u.shortValue = static_cast<int16_t>(c.kind);
    v[1].attrib = AB_attribCoolAddress;
    v[1].u.string = const_cast<char*>(c.server);
    // The kind and the server are stored on the entry itself, so the call has to read them back
    // from the book; nothing is passed to the helper directly.
    ASSERT_EQ(AB_SetEntryAttributesAtLine(list->pane(), 0, v, 2), AB_SUCCESS);
    list->outliner()->selectOnlyRow(0);
    EXPECT_TRUE(f->commandEnabled(C("abCall"), nullptr, nullptr));
    f->runCommand(C("abCall"), nullptr, nullptr);
    std::vector<std::string> args;
    ASSERT_TRUE(helper.Arguments(&args)) << c.kind;
    EXPECT_EQ(args, c.args) << c.kind;
  }
  // Another kind with a server starts nothing.
  EXPECT_FALSE(fe_StartConferenceHelper("ann@example.test", 3, "s"));
  // A person without an e-mail address gets the message instead.
  AB_EntryValue none = {};
  none.attrib = AB_attribEmailAddress;
  none.u.string = const_cast<char*>("");
  ASSERT_EQ(AB_SetEntryAttributesAtLine(list->pane(), 1, &none, 1), AB_SUCCESS);
  list->outliner()->selectOnlyRow(1);
  EXPECT_FALSE(f->commandEnabled(C("abCall"), nullptr, nullptr));
  // The command is disabled for this person, so the method is called directly to reach the
  // message.
  f->callSelected();
  Widget popup = Shown("message");
  ASSERT_NE(popup, nullptr);
  XmString s = nullptr;
  XtVaGetValues(popup, XmNmessageString, &s, nullptr);
  char* text = nullptr;
  XmStringGetLtoR(s, XmFONTLIST_DEFAULT_TAG, &text);
  EXPECT_STREQ(text, "Please enter an email address for this person and try to call again.");
  XtFree(text);
  XmStringFree(s);
  // Destroying the shell takes the message box inside it along.
  XtDestroyWidget(XtParent(popup));
  // That nothing started can be seen just by waiting: 200 ms gives a helper started by mistake
  // time to write its file.
  usleep(200 * 1000);
  EXPECT_FALSE(helper.Started());
}

TEST_F(Window, NewCardIsRetitledOnceItHasANameAndSaved) {
  VOR_AddrBookFrame* f = Open();
  ASSERT_NE(f, nullptr);
  VOR_AddrBookView* list = f->entryList();
  f->runCommand(C("addToAddressBook"), nullptr, nullptr);
  Widget card = Shown("abCardProperties");
  ASSERT_NE(card, nullptr);
  Widget shell = XtParent(card);
  EXPECT_EQ(ShellTitle(shell), "New Card");
  Widget first = Find(card, "firstNameText"), last = Find(card, "lastNameText"), email = Find(card, "emailText");
  ASSERT_TRUE(first && last && email);
  // Motif runs the field's value-changed callbacks for a text set this way, so the dialog reacts
  // as it does to typing.
  XmTextFieldSetString(first, const_cast<char*>("Dee"));
  XmTextFieldSetString(last, const_cast<char*>("Fox"));
  XmTextFieldSetString(email, const_cast<char*>("dee@example.test"));
  // The display name follows the names until the user types into it.
  EXPECT_EQ(FieldText(Find(card, "displayNameText")), "Dee Fox");
  // The dialog's OK handler is run through its callback list, without a pointer or a visible
  // button. The structure stands in for the one Motif would pass.
  XmPushButtonCallbackStruct call{XmCR_OK, nullptr, 1};
  XtCallCallbacks(card, XmNokCallback, &call);
  ASSERT_TRUE(Eventually([&] { return MSG_LineCount(list->pane()) == 4; }));
  EXPECT_TRUE(Eventually([&] { return !Find(g_x->top(), "abCardProperties"); }));
  // Opened again, the card is titled with its name.
  int32_t line = -1;
  // The new card's place depends on the sort order, so its line is found by name.
  for (int32_t i = 0; i < 4; ++i)
    if (Cell(list, i, 1) == "Dee Fox") line = i;
  ASSERT_GE(line, 0);
  list->outliner()->selectOnlyRow(line);
  // Acts on the selected row, which is why the row was selected just before.
  list->doubleClicked();
  card = Shown("abCardProperties");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(ShellTitle(XtParent(card)), "Card for <Dee Fox>");
  EXPECT_EQ(FieldText(Find(card, "emailText")), "dee@example.test");
  XtCallCallbacks(card, XmNcancelCallback, &call);
}

TEST_F(Window, ListDialogLimitsTheNameAndAddsMembers) {
  VOR_AddrBookFrame* f = Open();
  ASSERT_NE(f, nullptr);
  VOR_AddrBookView* list = f->entryList();
  f->runCommand(C("abNewList"), nullptr, nullptr);
  Widget dialog = Shown("abMListProperties");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(ShellTitle(XtParent(dialog)), "Mailing List");
  Widget name = Find(dialog, "listNameText");
  ASSERT_NE(name, nullptr);
  XmTextFieldSetString(name, const_cast<char*>("0123456789012345678901234567890123456789"));
  // Of the 40 digits 31 are kept: three full runs of 0 to 9 and one more "0".
  EXPECT_EQ(FieldText(name), "0123456789012345678901234567890");
  XmTextFieldSetString(name, const_cast<char*>("Friends"));
  Widget member = Find(dialog, "memberText");
  ASSERT_NE(member, nullptr);
  XmTextFieldSetString(member, const_cast<char*>("ann@example.test"));
  // Has the effect of Return in the field: the typed address becomes a member.
  XtCallCallbacks(member, XmNactivateCallback, nullptr);
  Widget ok = Find(dialog, "OK");
  ASSERT_NE(ok, nullptr);
  XtCallCallbacks(ok, XmNactivateCallback, nullptr);
  ASSERT_TRUE(Eventually([&] { return MSG_LineCount(list->pane()) == 4; }));
  int32_t line = -1;
  for (int32_t i = 0; i < 4; ++i)
    if (Cell(list, i, 1) == "Friends") line = i;
  ASSERT_GE(line, 0);
  // A double click on the list opens the list dialog again, with its member.
  list->outliner()->selectOnlyRow(line);
  // The same gesture opens a card for a person; here the entry is a list, so the list dialog has
  // to come up.
  list->doubleClicked();
  dialog = Shown("abMListProperties");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(FieldText(Find(dialog, "listNameText")), "Friends");
  Widget cancel = Find(dialog, "Cancel");
  ASSERT_NE(cancel, nullptr);
  XtCallCallbacks(cancel, XmNactivateCallback, nullptr);
}

// Xt's warning handler takes no closure, so the handler finds its list through this pointer. It is
// set just while the handler is installed, which must not run without it.
std::vector<std::string>* g_toolkitWarnings = nullptr;
void KeepToolkitWarning(String name, String, String, String text, String*, Cardinal*) {
  g_toolkitWarnings->push_back(std::string(name ? name : "") + ": " + (text ? text : ""));
}

// In a UTF-8 locale the list name's bound of 31 bytes falls between
// characters: a cut inside one left a lead byte that the toolkit threw away
// with a warning on stderr.
TEST_F(Window, ListNameLimitKeepsWholeCharactersOfTheLocale) {
  const char* was = setlocale(LC_CTYPE, nullptr);
  // setlocale returns memory that a later call may overwrite, so the name is copied before the
  // locale is changed.
  const std::string saved = was ? was : "C";
  ASSERT_NE(setlocale(LC_CTYPE, "C.utf8"), nullptr);
  // Puts the locale back on each way out, including an ASSERT that returns early; later tests
  // would otherwise run under the changed one.
  struct Restore {
    std::string locale;
    ~Restore() { setlocale(LC_CTYPE, locale.c_str()); }
  } restore{saved};
  Widget dialog = NewListDialog();
  ASSERT_NE(dialog, nullptr);
  Widget name = Find(dialog, "listNameText");
  ASSERT_NE(name, nullptr);
  std::vector<std::string> warnings;
  g_toolkitWarnings = &warnings;
  XtAppContext app = XtWidgetToApplicationContext(name);
  // The previous handler is kept and put back below, so that warnings from later tests do not go
  // to a list that no longer exists.
  XtErrorMsgHandler before = XtAppSetWarningMsgHandler(app, KeepToolkitWarning);
  struct Case {
    std::string typed, kept;
  };
  const std::string a29(29, 'a'), a30(30, 'a');
  const Case cases[] = {
      {a30 + "\xc3\xa9xyz", a30},               // "é" would end at byte 32
      {a29 + "\xc3\xa9xyz", a29 + "\xc3\xa9"},  // "é" ends at byte 31
      {a29 + "\xe2\x82\xacxyz", a29},           // "€" would end at byte 32
      {std::string(40, 'b'), std::string(31, 'b')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    XmTextFieldSetString(name, const_cast<char*>(c.typed.c_str()));
    EXPECT_EQ(FieldText(name), c.kept);
  }
  XtAppSetWarningMsgHandler(app, before);
  g_toolkitWarnings = nullptr;
  EXPECT_EQ(warnings, std::vector<std::string>{});
  Widget cancel = Find(dialog, "Cancel");
  ASSERT_NE(cancel, nullptr);
  XtCallCallbacks(cancel, XmNactivateCallback, nullptr);
}

// Names typed into the member field complete against the address books:
// unique ones become members on Return, an ambiguous one asks the picker,
// a single match is offered inline and taken with Right.
TEST_F(Window, ListMembersAreTypedWithNameCompletion) {
  PREF_WriteInt("ldap_2.autoComplete.interval", 60000);  // Return must not wait for it
  // With this second entry "ann" fits two people, while "bob" and "cy" still fit one each.
  AddPerson("Ann", "Park", "ann.park@example.test");
  VOR_AddrBookFrame* f = Open();
  ASSERT_NE(f, nullptr);
  f->runCommand(C("abNewList"), nullptr, nullptr);
  Widget dialog = Shown("abMListProperties");
  ASSERT_NE(dialog, nullptr);
  Widget member = Find(dialog, "memberText");
  ASSERT_NE(member, nullptr);
  Widget shell = XtParent(dialog);
  ASSERT_TRUE(g_x->WaitViewable(member));
  auto* mlist = static_cast<VOR_ABMListDlg*>(nullptr);
  // The dialog object is found by the widget it owns, as the command that opened it returns
  // nothing to the test.
  for (VOR_ABMListDlg* d : VOR_ABOpenListDialogs())
    if (d->memberField() == member) mlist = d;
  ASSERT_NE(mlist, nullptr);
  MSG_Pane* pane = mlist->pane();
  Focus(member);
  // A comma separates names: both are completed and added by the one Return.
  Type("bob, cy");
  Key(XK_Return);
  ASSERT_TRUE(Eventually([&] { return MSG_LineCount(pane) == 2; })) << MSG_LineCount(pane);
  EXPECT_EQ(FieldText(member), "");
  std::vector<std::string> cells;
  // The members must keep the order in which they were typed.
  for (int i = 0; i < 2; ++i) {
    mlist->memberList()->acquireRow(i);
    cells.push_back(mlist->memberList()->cellText(1));
  }
  EXPECT_NE(cells[0].find("bob@example.test"), std::string::npos) << cells[0];
  EXPECT_NE(cells[1].find("cy@example.test"), std::string::npos) << cells[1];

  // "ann" is two people: the picker asks which.
  Type("ann");
  Key(XK_Return);
  Widget picker = Shown("CompletionPickerDlg");
  ASSERT_NE(picker, nullptr);
  ASSERT_NE(mlist->memberList()->picker(), nullptr);
  Widget pickerList = mlist->memberList()->picker()->list();
  // The picker is filled from the loop after it shows. Confirming before both people are listed
  // would test an empty or half-filled list.
  ASSERT_TRUE(Eventually([&] {
    int n = 0;
    XtVaGetValues(pickerList, XmNitemCount, &n, nullptr);
    return n >= 2;
  }));
  mlist->memberList()->picker()->ok();
  ASSERT_TRUE(Eventually([&] { return MSG_LineCount(pane) == 3; })) << MSG_LineCount(pane);
  mlist->memberList()->acquireRow(2);
  EXPECT_NE(std::string(mlist->memberList()->cellText(1)).find("ann"), std::string::npos);

  // BackSpace goes through "TableTraverse(BACKSPACE)".
  Focus(member);
  Type("xyz");
  Key(XK_BackSpace);
  EXPECT_EQ(FieldText(member), "xy");
  Key(XK_BackSpace);
  Key(XK_BackSpace);
  EXPECT_EQ(FieldText(member), "");
  // Typing waits to complete; Delete, which leaves the cursor, does not.
  Type("bo");
  // The interval of 60 seconds set at the start keeps the completion waiting, so this state cannot
  // pass before it is read.
  EXPECT_EQ(mlist->memberList()->pendingAction(), 3);
  // Moves the cursor between "b" and "o", so that Delete has the "o" to take away.
  Key(XK_Left);
  Key(XK_Delete);
  EXPECT_EQ(FieldText(member), "b");
  EXPECT_EQ(mlist->memberList()->pendingAction(), 0);
  Key(XK_End);
  Key(XK_BackSpace);
  EXPECT_EQ(FieldText(member), "");

  // A single match shows inline after the pause; Right takes it.
  PREF_WriteInt("ldap_2.autoComplete.interval", 50);
  // A second dialog is opened under the short interval while the first one stays open; it is
  // picked out below as the one that is not mlist.
  f->runCommand(C("abNewList"), nullptr, nullptr);
  g_x->Drain();
  VOR_ABMListDlg* second = nullptr;
  for (VOR_ABMListDlg* d : VOR_ABOpenListDialogs())
    if (d != mlist) second = d;
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(g_x->WaitViewable(second->memberField()));
  Focus(second->memberField());
  Type("cy");
  ASSERT_TRUE(Eventually([&] { return second->memberList()->inlineShown(); }));
  const std::string shown = FieldText(second->memberField());
  // The case is ignored, since the completion may bring the entry's own capitals in place of the
  // typed ones.
  EXPECT_EQ(strncasecmp(shown.c_str(), "cy", 2), 0) << shown;
  EXPECT_GT(shown.size(), 2u);
  Key(XK_Right);
  // Taking the match puts the full address in the field, not just the rest of the name.
  EXPECT_NE(FieldText(second->memberField()).find("cy@example.test"), std::string::npos)
      << FieldText(second->memberField());
  EXPECT_FALSE(second->memberList()->inlineShown());
  second->cancel();
  mlist->cancel();
  g_x->Drain();
  (void)shell;
  // Both dialogs are closed by now, and later tests find neither the very long nor the very short
  // interval.
  PREF_WriteInt("ldap_2.autoComplete.interval", 650);
}

TEST_F(Window, DirectoryDialogSecurePortAndNumbers) {
  VOR_AddrBookFrame* f = Open();
  ASSERT_NE(f, nullptr);
  LDIR_ServerRec* server = LDIR_NewServer(LDIR_DIRECTORY);
  auto* dialog = new VOR_ABDirPropertyDlg(f->shell(), f->getContext());
  dialog->setDirectory(server);
  dialog->manage();
  Widget form = dialog->dialogWidget();
  Widget port = Find(form, "portText"), hits = Find(form, "maxHitsText"), secure = Find(form, "secureToggle");
  Widget login = Find(form, "loginToggle"), save = Find(form, "savePasswordToggle");
  ASSERT_TRUE(port && hits && secure && login && save);
  EXPECT_EQ(FieldText(port), "389");
  EXPECT_FALSE(XtIsSensitive(save));
  // The last argument makes Motif run the value-changed callback; without it the button would
  // change but the dialog would not hear of it. 389 and 636 are the standard LDAP ports without
  // and with TLS.
  XmToggleButtonSetState(secure, True, True);
  EXPECT_EQ(FieldText(port), "636");
  XmToggleButtonSetState(secure, False, True);
  EXPECT_EQ(FieldText(port), "389");
  XmToggleButtonSetState(login, True, True);
  EXPECT_TRUE(XtIsSensitive(save));
  XmTextFieldSetString(port, const_cast<char*>("12abc"));
  XmTextFieldSetString(hits, const_cast<char*>(""));
  // Copies the fields into the record without closing the dialog. "12abc" is read up to its first
  // letter and gives 12, and the empty hit limit gives 0, not a default.
  dialog->folderView()->readAll();
  EXPECT_EQ(server->port, 12);
  EXPECT_EQ(server->maxHits, 0);
  EXPECT_EQ(server->enableAuth, 1);
  dialog->cancel();
  g_x->Drain();
  // The dialog works on this record, so it is released after the dialog has been cancelled and the
  // loop drained.
  LDIR_ReleaseServer(server);
}

// OK on a name that another book has is refused with an alert; the dialog's
// fields had been written into the live record, and Cancel left the
// directory under the clashing name.
TEST_F(Window, ARefusedDirectoryNameLeavesTheRecordAsItWas) {
  LDIR_ServerRec* second = AddBook("Work", "work.qa2");
  LDIR_ServerRec* local = nullptr;
  ASSERT_EQ(LDIR_FindLocalAddressBook(LDIR_ServerList(), &local), 0);
  ASSERT_TRUE(local && local->description);
  // The clash is made with the name of the book that is already there, whatever the profile calls
  // it.
  const std::string taken = local->description;
  VOR_AddrBookFrame* f = Open();
  ASSERT_NE(f, nullptr);
  auto* dialog = new VOR_ABDirPropertyDlg(f->shell(), f->getContext());
  dialog->setPane(f->twoPane()->dirList()->pane());
  dialog->setDirectory(second);
  dialog->manage();
  Widget description = Find(dialog->dialogWidget(), "descriptionText");
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(FieldText(description), "Work");
  XmTextFieldSetString(description, const_cast<char*>(taken.c_str()));
  dialog->ok();
  // Exactly one alert: the refusal is reported once and the dialog stays open, which the field
  // checked below relies on.
  ASSERT_EQ(g_alerts.size(), 1u);
  EXPECT_NE(g_alerts[0].find("already have an address book or directory with this name"), std::string::npos);
  EXPECT_STREQ(second->description, "Work");
  EXPECT_EQ(FieldText(description), taken);  // still there to be corrected
  dialog->cancel();
  g_x->Drain();
  EXPECT_STREQ(second->description, "Work");
  // Taken out of the shared list again, so that later tests do not find a second book.
  LDIR_UpdateServerList(LDIR_ServerList(), second, LDIR_POS_REMOVE);
}

TEST_F(Window, SearchDialogKeepsValuesAcrossModes) {
  VOR_AddrBookFrame* f = Open();
  ASSERT_NE(f, nullptr);
  LDIR_ServerRec* server = LDIR_NewServer(LDIR_DIRECTORY);
  VOR_ABSearchParams* params = VOR_ABNewSearchParams(nullptr);
  // With no callback set, the parameters stay with this test, which reads them after the dialog
  // has been cancelled and frees them at the end.
  params->done = nullptr;
  VOR_ABSetSearchDirectory(params, server);
  auto* dialog = new VOR_ABSearchDlg(f->shell(), f->getContext(), params);
  dialog->manage();
  ASSERT_EQ(dialog->ruleRows().size(), 4u);
  XmTextFieldSetString(dialog->ruleRows()[0].value, const_cast<char*>("ann"));
  XmTextFieldSetString(dialog->ruleRows()[2].value, const_cast<char*>("a@x"));
  dialog->switchMode();
  // Of the four basic rules just the first and third have text, and just those are carried over,
  // so the advanced form has two rows.
  ASSERT_EQ(dialog->ruleRows().size(), 2u);
  EXPECT_EQ(FieldText(dialog->ruleRows()[0].value), "ann");
  EXPECT_EQ(FieldText(dialog->ruleRows()[1].value), "a@x");
  EXPECT_EQ(LabelText(dialog->modeButton()), "Basic Search");
  // "or" relabels every connective after the first rule.
  dialog->setAllRules(false);
  EXPECT_EQ(LabelText(dialog->ruleRows()[1].connective), "or");
  EXPECT_FALSE(params->allRules);
  dialog->setAllRules(true);
  EXPECT_EQ(LabelText(dialog->ruleRows()[1].connective), "and");
  dialog->switchMode();
  ASSERT_EQ(dialog->ruleRows().size(), 4u);
  // Back in the basic form each value returns to its own attribute's row: the address is in row 2
  // again and row 1 is empty, not filled up from below.
  EXPECT_EQ(FieldText(dialog->ruleRows()[2].value), "a@x");
  EXPECT_EQ(FieldText(dialog->ruleRows()[1].value), "");
  // Empty rules give no term.
  dialog->cancel();
  g_x->Drain();
  // The values outlive the dialog in the parameters, and the two empty rules of the basic form
  // give no term.
  EXPECT_EQ(VOR_ABSearchTerms(params).size(), 2u);
  EXPECT_EQ(VOR_ABSearchTerms(params)[0].value, "ann");
  EXPECT_EQ(VOR_ABSearchTerms(params)[1].attrib, 10);
  VOR_ABFreeSearchParams(params);
  LDIR_ReleaseServer(server);
}

// The items of an option menu's pull-down, and choosing one as a click does.
std::vector<Widget> MenuItems(Widget optionMenu) {
  Widget pulldown = nullptr;
  XtVaGetValues(optionMenu, XmNsubMenuId, &pulldown, nullptr);
  WidgetList children = nullptr;
  Cardinal count = 0;
  // The child list is the pull-down's own array: it is not freed here, and it is copied into items
  // before anything can change it.
  XtVaGetValues(pulldown, XmNchildren, &children, XmNnumChildren, &count, nullptr);
  std::vector<Widget> items;
  // A destroyed widget stays in its parent's list until Xt finishes the destruction, so old items
  // are passed over; a menu that was just rebuilt would otherwise count too many.
  for (Cardinal i = 0; i < count; ++i)
    if (!children[i]->core.being_destroyed) items.push_back(children[i]);
  return items;
}

void Choose(Widget optionMenu, Widget item) {
  // Both steps are needed: setting the history moves what the menu shows but runs no callback, and
  // the callback alone would leave the old item showing.
  XtVaSetValues(optionMenu, XmNmenuHistory, item, nullptr);
  XtCallCallbacks(item, XmNactivateCallback, nullptr);
}

TEST_F(Window, SearchRulesOfferTheDirectorysAttributesAndTheirOperators) {
  VOR_AddrBookFrame* f = Open();
  ASSERT_NE(f, nullptr);
  LDIR_ServerRec* server = LDIR_NewServer(LDIR_DIRECTORY);
  VOR_ABSearchParams* params = VOR_ABNewSearchParams(nullptr);
  params->done = nullptr;
  VOR_ABSetSearchDirectory(params, server);
  auto* dialog = new VOR_ABSearchDlg(f->shell(), f->getContext(), params);
  dialog->manage();
  // The basic rules are labelled with the directory's names for cn, o, mail, ou.
  ASSERT_EQ(dialog->ruleRows().size(), 4u);
  const char* basic[] = {"Name", "Organization", "Email", "Department"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(LabelText(dialog->ruleRows()[i].connective), basic[i]) << i;
  XmTextFieldSetString(dialog->ruleRows()[1].value, const_cast<char*>("Acme"));
  dialog->switchMode();
  // "Acme" stands in just one of the four rules, so the advanced form starts with one row.
  ASSERT_EQ(dialog->ruleRows().size(), 1u);
  // Used until the attribute is changed below. After that the menus are asked for afresh through
  // ruleRows(), since they may have been rebuilt.
  const auto& row = dialog->ruleRows()[0];
  // Seven attributes a directory searches without custom ones, each with
  // the directory's operators.
  std::vector<Widget> attribs = MenuItems(row.attribMenu);
  ASSERT_EQ(attribs.size(), 7u);
  Widget shown = nullptr;
  XtVaGetValues(row.attribMenu, XmNmenuHistory, &shown, nullptr);
  EXPECT_EQ(LabelText(shown), "Organization") << "the carried rule keeps its attribute";
  std::vector<Widget> ops = MenuItems(row.opMenu);
  ASSERT_EQ(ops.size(), 7u);
  std::vector<std::string> opLabels;
  for (Widget w : ops) opLabels.push_back(LabelText(w));
  EXPECT_EQ(opLabels[0], "contains");
  EXPECT_NE(std::find(opLabels.begin(), opLabels.end(), "sounds like"), opLabels.end());
  EXPECT_EQ(std::find(opLabels.begin(), opLabels.end(), "is before"), opLabels.end());
  // Choosing "is" stores it; another attribute takes its first operator.
  Widget is = ops[std::find(opLabels.begin(), opLabels.end(), "is") - opLabels.begin()];
  Choose(row.opMenu, is);
  EXPECT_EQ(params->rules[0].op, 2);
  Choose(row.attribMenu, attribs[0]);
  // The operator 2 chosen a moment ago does not survive the change of attribute; the rule starts
  // over at 0, the first item.
  EXPECT_EQ(params->rules[0].op, 0);
  EXPECT_EQ(MenuItems(dialog->ruleRows()[0].opMenu).size(), 7u);
  // The third item stores 2 again, the operator that the one remaining term must carry at the end.
  Choose(dialog->ruleRows()[0].opMenu, MenuItems(dialog->ruleRows()[0].opMenu)[2]);
  // More until every attribute has a rule, then it is insensitive.
  EXPECT_FALSE(XtIsSensitive(dialog->fewerButton()));
  // One rule is there already, so six more make seven, one for each attribute the directory
  // offers.
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(XtIsSensitive(dialog->moreButton())) << i;
    XtCallCallbacks(dialog->moreButton(), XmNactivateCallback, nullptr);
  }
  ASSERT_EQ(dialog->ruleRows().size(), 7u);
  EXPECT_FALSE(XtIsSensitive(dialog->moreButton()));
  EXPECT_TRUE(XtIsSensitive(dialog->fewerButton()));
  // New rules take the attributes in turn.
  XtVaGetValues(dialog->ruleRows()[3].attribMenu, XmNmenuHistory, &shown, nullptr);
  // The fourth rule shows the fourth attribute. Widgets are compared here, not labels, so it must
  // be the very item of that rule's own menu.
  EXPECT_EQ(shown, MenuItems(dialog->ruleRows()[3].attribMenu)[3]);
  // Replaces the carried "Acme". The six added rules stay empty, so a single term comes out below.
  XmTextFieldSetString(dialog->ruleRows()[0].value, const_cast<char*>("Ann Lee"));
  dialog->cancel();
  g_x->Drain();
  auto terms = VOR_ABSearchTerms(params);
  ASSERT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms[0].value, "Ann Lee");
  EXPECT_EQ(terms[0].op, 2);
  EXPECT_EQ(terms[0].attrib, 9);
  VOR_ABFreeSearchParams(params);
  LDIR_ReleaseServer(server);
}

TEST_F(Window, ChoosingADirectoryOnEitherSideSelectsItOnTheOther) {
  // A second address book.
  LDIR_ServerRec* second = LDIR_NewServer(LDIR_PERSONAL_AB);
  free(second->description);
  free(second->fileName);
  second->description = strdup("Work");
  second->fileName = strdup("work.qa2");
  LDIR_UpdateServerList(LDIR_ServerList(), second, LDIR_POS_APPEND);
  VOR_AddrBookFrame* f = Open();
  ASSERT_NE(f, nullptr);
  VOR_AB2PaneView* two = f->twoPane();
  VOR_AddrBookView* list = f->entryList();
  ASSERT_GE(two->containers().size(), 2u);
  int announced = 0;
  // The subscription takes a plain function and a client pointer; the pointer leads to the
  // counter, a local of this test.
  struct Counter {
    static void Count(VOR_NotificationCenter*, VOR_NotificationCenter*, void* client, void*) {
      ++*static_cast<int*>(client);
    }
  };
  two->dirList()->subscribe(VOR_ABDirListView::dirSelect, two->dirList(), Counter::Count, &announced);
  AB_ContainerInfo* work = two->containers()[1];
  // Combo box positions start at 1 while the containers start at 0, so position 2 belongs to
  // containers()[1]. The text returned is a copy, freed after use.
  char* text = VorComboBoxItemText(list->directoryCombo(), 2);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "Work");
  list->directoryChosen(text);
  free(text);
  g_x->Drain();
  EXPECT_EQ(list->container(), work);
  EXPECT_EQ(two->dirList()->currentContainer(), work);
  // One announcement for one choice: bringing the other side into line must not send a second one.
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(MSG_LineCount(list->pane()), 0);
  // And back from the directory list.
  two->dirList()->selectContainer(two->containers()[0]);
  g_x->Drain();
  EXPECT_EQ(list->container(), two->containers()[0]);
  EXPECT_EQ(VorComboBoxSelectedPos(list->directoryCombo()), 1);
  EXPECT_EQ(announced, 2);
  // Undone with the same arguments as the subscription. The frame is still alive here and must not
  // keep a pointer to a counter that is about to go.
  two->dirList()->unsubscribe(VOR_ABDirListView::dirSelect, two->dirList(), Counter::Count, &announced);
  LDIR_UpdateServerList(LDIR_ServerList(), second, LDIR_POS_REMOVE);
}

TEST_F(Window, EntriesDroppedOnAnotherBookAreCopiedThere) {
  LDIR_ServerRec* second = LDIR_NewServer(LDIR_PERSONAL_AB);
  free(second->description);
  free(second->fileName);
  second->description = strdup("Club");
  second->fileName = strdup("club.qa2");
  LDIR_UpdateServerList(LDIR_ServerList(), second, LDIR_POS_APPEND);
  VOR_AddrBookFrame* f = Open();
  ASSERT_NE(f, nullptr);
  VOR_AB2PaneView* two = f->twoPane();
  VOR_AddrBookView* list = f->entryList();
  ASSERT_TRUE(Eventually([&] { return list->outliner()->rowCount() == 3; }));
  AB_ContainerInfo* club = nullptr;
  // The container is found through its server's name, as the position of a new book in the list is
  // not assumed.
  for (AB_ContainerInfo* c : two->containers())
    if (LDIR_ServerRec* s = AB_GetContainerServer(c); s && s->description && !strcmp(s->description, "Club")) club = c;
  ASSERT_NE(club, nullptr);
  EXPECT_EQ(VOR_ABDropAction(ShiftMask), 2);
  EXPECT_EQ(VOR_ABDropAction(ControlMask), 1);
  // 255 means that no modifier key decides; passed to VOR_ABDropRows below, it ends in a copy.
  EXPECT_EQ(VOR_ABDropAction(0), 255);
  list->outliner()->selectRowSpan(0, 1);
  ASSERT_TRUE(VOR_ABDropRows(list, club, 255));
  // The copy runs as a load of its own, so the entries arrive some time after the drop has
  // returned.
  ASSERT_TRUE(Eventually([&] { return club->GetNumEntries() == 2; }));
  // Nothing drops on the book it came from.
  EXPECT_FALSE(VOR_ABDropRows(list, list->container(), 255));
  LDIR_UpdateServerList(LDIR_ServerList(), second, LDIR_POS_REMOVE);
}

TEST_F(Window, TheToolbarLooksAsStored) {
  int32_t style = 0;
  // Remembers whether a style was stored at all, so that the end of the test writes one back just
  // in that case.
  const bool hadStyle = PREF_ReadInt("browser.chrome.toolbar_style", &style) == 0;
  PREF_WriteInt("browser.chrome.toolbar_style", 2);
  VOR_AddrBookFrame* f = Open();
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->toolbar(), nullptr);
  Widget bar = f->toolbar()->mainWidget();
  XTestFakeMotionEvent(g_x->display(), -1, 1000, 750, CurrentTime);  // nothing raised
  // Waits for the toolbar to be laid out as well as realized; its final size decides how much is
  // compared.
  ASSERT_TRUE(Eventually([&] { return XtIsRealized(bar) && bar->core.height > 10; }));
  g_x->Drain();
  // The buttons' pictures, not their texts: those follow the fonts the
  // server has.
  const int width = bar->core.width < 300 ? bar->core.width : 300;
  // The compared area is at most 300 by 26 pixels and shrinks with a smaller toolbar.
  const int height = bar->core.height < 26 ? bar->core.height : 26;
  int differing = cvtest::PixelsDifferingFromReference(g_x->display(), XtWindow(bar), 0, 0, width, height,
                                                       CV_SOURCE_DIR "/xaddrbook/tests/data/toolbar.ppm");
  ASSERT_GE(differing, 0) << "no reference of this size";
  // One pixel in a hundred may differ: 78 of the 7800 in the full area.
  EXPECT_LE(differing, width * height / 100);
  if (hadStyle) PREF_WriteInt("browser.chrome.toolbar_style", style);
}

TEST_F(Window, WithDirectoriesOffOnlyAddressBooksAndNoSearchButtons) {
  PREF_WriteBool("mail.addr_book.ldap.disabled", true);
  LDIR_ServerRec* ldap = LDIR_NewServer(LDIR_DIRECTORY);
  free(ldap->description);
  ldap->description = strdup("Directory");
  ldap->serverName = strdup("127.0.0.1");
  // Added before the window opens, so the box would list the directory if the preference did not
  // keep it out.
  LDIR_UpdateServerList(LDIR_ServerList(), ldap, LDIR_POS_APPEND);
  VOR_AddrBookFrame* f = Open();
  ASSERT_NE(f, nullptr);
  VOR_AddrBookView* list = f->entryList();
  Widget combo = list->directoryCombo();
  for (int i = 1; i <= VorComboBoxItemCount(combo); ++i) {
    char* text = VorComboBoxItemText(combo, i);
    EXPECT_STRNE(text, "Directory");
    free(text);
  }
  // The button is taken away altogether here, not just made insensitive as it is for a personal
  // book with directories on.
  EXPECT_FALSE(XtIsManaged(list->searchButton()));
  LDIR_UpdateServerList(LDIR_ServerList(), ldap, LDIR_POS_REMOVE);
}

// Counts the log lines that report a search at exactly this base. The closing quote is part of the
// pattern, so a longer base that merely begins the same does not count.
int CountSearches(const std::string& log, const std::string& base) {
  int n = 0;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line))
    if (line.find(" SRCH base=\"" + base + "\"") != std::string::npos) ++n;
  return n;
}

TEST_F(Window, TypingOverADirectorySearchesOnceAfterThePause) {
  ldtest::Slapd slapd;
  ldtest::Slapd::Config cfg;
  cfg.ldif = ldtest::PeopleLdif(20);
  cfg.sort_and_vlv = true;
  // At this level slapd logs each operation it gets, which is what CountSearches and the filter
  // checks read.
  cfg.debug = "256";
  ASSERT_TRUE(slapd.Start(cfg)) << slapd.error();
  LDIR_ServerRec* ldap = LDIR_NewServer(LDIR_DIRECTORY);
  free(ldap->description);
  free(ldap->serverName);
  free(ldap->searchBase);
  free(ldap->fileName);
  ldap->description = strdup("People Directory");
  ldap->serverName = strdup("127.0.0.1");
  ldap->searchBase = strdup("dc=example,dc=com");
  ldap->fileName = strdup("people.qa2");
  ldap->port = slapd.port();
  LDIR_UpdateServerList(LDIR_ServerList(), ldap, LDIR_POS_APPEND);
  // Long enough that the two keys fall inside it on a loaded machine.
  PREF_WriteInt("ldap_2.autoCompleteInterval", 2500);
  VOR_AddrBookFrame* f = Open();
  ASSERT_NE(f, nullptr);
  VOR_AddrBookView* list = f->entryList();
  list->directoryChosen("People Directory");
  g_x->Drain();
  ASSERT_NE(list->directory(), nullptr);
  ASSERT_EQ(list->directory()->dirType, LDIR_DIRECTORY);
  EXPECT_TRUE(XtIsSensitive(list->searchButton()));
  EXPECT_TRUE(f->commandEnabled(C("abSearchFor"), nullptr, nullptr));
  // Whatever the switch asked of the server has ended.
  Eventually([&] { return !list->searching(); });
  ASSERT_TRUE(Eventually([&] { return CountSearches(slapd.log(), "dc=example,dc=com") >= 1; })) << slapd.log();
  g_x->Drain();
  // Taken after the searches caused by the switch have ended and reached the log, so the
  // difference below is due to typing alone.
  const int before = CountSearches(slapd.log(), "dc=example,dc=com");
  Focus(list->typeInField());
  Type("Ba");
  // Two keys have been typed, yet there is just a pause running and no search so far.
  EXPECT_TRUE(list->typeDownPending());
  EXPECT_FALSE(list->searching());
  // The earlier listing's lines still show, so wait on the pause itself,
  // then on the search and on the server's log, which slapd writes late.
  ASSERT_TRUE(Eventually([&] { return !list->typeDownPending(); }));
  ASSERT_TRUE(Eventually([&] { return !list->searching() && MSG_LineCount(list->pane()) > 0; }));
  // The first check waits until the log has the search; the second then holds it to exactly one. A
  // search started by each key would give 2.
  ASSERT_TRUE(Eventually([&] { return CountSearches(slapd.log(), "dc=example,dc=com") - before >= 1; })) << slapd.log();
  EXPECT_EQ(CountSearches(slapd.log(), "dc=example,dc=com") - before, 1) << slapd.log();
  bool babs = false;
  for (int32_t i = 0; i < MSG_LineCount(list->pane()); ++i) babs = babs || Cell(list, i, 1) == "Babs Jensen";
  EXPECT_TRUE(babs);
  // Search while a search runs stops it.
  Type("b");
  list->searchTypedText();  // the pause ends
  ASSERT_TRUE(list->searching());
  // The same button that starts a search stops a running one, and the list must be idle as soon as
  // the callback returns.
  XtCallCallbacks(list->searchButton(), XmNactivateCallback, nullptr);
  EXPECT_FALSE(list->searching());
  EXPECT_FALSE(f->commandEnabled(C("abStopSearch"), nullptr, nullptr));
  // The search dialog's rules become the directory's filter.
  f->runCommand(C("abSearchFor"), nullptr, nullptr);
  Widget dialog = Shown("abSearchDlg");
  ASSERT_NE(dialog, nullptr);
  Widget name = Find(dialog, "ruleTextVal");
  ASSERT_NE(name, nullptr);
  // Find returns the first widget of that name, so the text goes into the first rule, the one for
  // the name.
  XmTextFieldSetString(name, const_cast<char*>("Kurt"));
  XtCallCallbacks(Find(dialog, "searchBtn"), XmNactivateCallback, nullptr);
  auto shows = [&](const char* who) {
    for (int32_t i = 0; i < MSG_LineCount(list->pane()); ++i)
      if (Cell(list, i, 1) == who) return true;
    return false;
  };
  ASSERT_TRUE(Eventually([&] { return !list->searching() && shows("Kurt Zorn"); }));
  EXPECT_FALSE(shows("Babs Jensen"));
  // "Contains" puts an asterisk on both sides of the value. The log is searched as well as the
  // list, to prove that the server did the filtering.
  EXPECT_NE(slapd.log().find("filter=\"(cn=*kurt*)\""), std::string::npos) << slapd.log();
  // A result's card is the directory's page of the entry, in a window of
  // its own.
  for (int32_t i = 0; i < MSG_LineCount(list->pane()); ++i)
    if (Cell(list, i, 1) == "Kurt Zorn") list->outliner()->selectOnlyRow(i);
  // A lambda without captures is needed for the plain function pointer in the table, and it can
  // still reach a static variable.
  static std::string opened;
  opened.clear();
  ViewContext* context = list->pane()->WindowContext();
  ASSERT_NE(context, nullptr);
  // The table is copied and one slot replaced, so everything else works as before. The real table
  // goes back right after the double click, since the copy is a local variable.
  ViewContextOps ops = *context->ops;
  const ViewContextOps* saved = context->ops;
  ops.openDocWindow = [](ViewContext*, URLRecord* url) -> ViewContext* {
    opened = url && url->address ? url->address : "";
    // The slot has taken the record over, so it releases it once the address has been copied.
    if (url) NET_ReleaseURLRecord(url);
    return nullptr;
  };
  context->ops = &ops;
  list->doubleClicked();
  context->ops = saved;
  // The address is made of host, port and the entry's distinguished name, in which the blank is
  // written as %20.
  EXPECT_EQ(opened,
            "addbook-ldap://127.0.0.1:" + std::to_string(slapd.port()) + "/cn=Kurt%20Zorn,ou=People,dc=example,dc=com");
  // An advanced rule with the operator "is" asks for that name alone.
  f->runCommand(C("abSearchFor"), nullptr, nullptr);
  dialog = Shown("abSearchDlg");
  ASSERT_NE(dialog, nullptr);
  XtCallCallbacks(Find(dialog, "modeBtn"), XmNactivateCallback, nullptr);
  // The operator menu of the first rule, a name that exists once the dialog is in its advanced
  // form.
  Widget opMenu = Find(dialog, "optMenu_1");
  ASSERT_NE(opMenu, nullptr);
  Widget is = nullptr;
  for (Widget item : MenuItems(opMenu))
    if (LabelText(item) == "is") is = item;
  ASSERT_NE(is, nullptr);
  Choose(opMenu, is);
  XmTextFieldSetString(Find(dialog, "ruleTextVal"), const_cast<char*>("Kurt Zorn"));
  XtCallCallbacks(Find(dialog, "searchBtn"), XmNactivateCallback, nullptr);
  ASSERT_TRUE(Eventually([&] {
    std::string log = slapd.log();
    // Compared in lower case, so it does not matter how the server writes the value in its log.
    std::transform(log.begin(), log.end(), log.begin(), [](unsigned char c) { return std::tolower(c); });
    return log.find("filter=\"(cn=kurt zorn)\"") != std::string::npos;
  })) << slapd.log();
  ASSERT_TRUE(Eventually([&] { return !list->searching() && shows("Kurt Zorn"); }));
  EXPECT_EQ(MSG_LineCount(list->pane()), 1);
  LDIR_UpdateServerList(LDIR_ServerList(), ldap, LDIR_POS_REMOVE);
}

// A directory whose view answer claims 2^31 - 1 entries: the list holds
// the rows it can, and the window goes on working.
TEST_F(Window, ADirectoryClaimingBillionsOfEntriesGetsABoundedList) {
  // Answers three kinds of search. The empty base is the root entry, which announces sorting and
  // list views; anything under cn=config is refused with 32, LDAP's code for no such object; other
  // bases give two people and the inflated count.
  ldtest::ScriptedServer server([&](ldtest::PeerConn& c, int) {
    ldtest::ServeSearches(c, [&](int id, const std::string& base) {
      using namespace ldtest;
      if (base.empty())
        return Entry(id, "",
                     Attr("supportedControl", {LDC_CONTROL_SORTREQUEST, LDC_CONTROL_VLVREQUEST}) +
                         Attr("supportedLDAPVersion", {"3"})) +
               Result(id, 0x65, 0);
      if (base.find("cn=config") != std::string::npos) return Result(id, 0x65, 32);
      std::string entries;
      for (const char* name : {"Pia Berg", "Pol Berg"})
        entries +=
            Entry(id, std::string("cn=") + name + ",ou=People,cn=ldbm", Attr("cn", {name}) + Attr("sn", {"Berg"}));
      // The view answer is a sequence of the position, the claimed number of entries and a result
      // of 0 for success.
      const std::string answer =
          Tlv(0x30, Tlv(0x02, "\x01") + Tlv(0x02, "\x7f\xff\xff\xff") + Tlv(0x0a, std::string(1, '\0')));
      const std::string control = Tlv(0xa0, Tlv(0x30, Tlv(0x04, LDC_CONTROL_VLVRESPONSE) + Tlv(0x04, answer)));
      const std::string done = Result(id, 0x65, 0);
      // The control belongs inside the outer message, so the finished result is opened up: its
      // first two bytes, tag and length, are dropped, the control is appended, and both are
      // wrapped with a new length. This works while the result is short enough for a one-byte
      // length.
      return entries + Tlv(0x30, done.substr(2) + control);
    });
  });
  LDIR_ServerRec* ldap = LDIR_NewServer(LDIR_DIRECTORY);
  for (char** field : {&ldap->description, &ldap->serverName, &ldap->searchBase, &ldap->fileName}) free(*field);
  ldap->description = strdup("Huge Directory");
  ldap->serverName = strdup("127.0.0.1");
  ldap->searchBase = strdup("ou=People,cn=ldbm");
  ldap->fileName = strdup("huge.qa2");
  ldap->port = server.port();
  LDIR_UpdateServerList(LDIR_ServerList(), ldap, LDIR_POS_APPEND);
  VOR_AddrBookFrame* f = Open();
  ASSERT_NE(f, nullptr);
  VOR_AddrBookView* list = f->entryList();
  list->directoryChosen("Huge Directory");
  g_x->Drain();
  Focus(list->typeInField());
  Type("P");
  // Ends the typing pause at once instead of waiting for it to run out.
  list->searchTypedText();
  ASSERT_TRUE(Eventually([&] { return !list->searching() && MSG_LineCount(list->pane()) > 0; }));
  // The claim of 2147483647 entries is held to 1048576, in the pane and in the grid alike,
  // although the server sent two.
  EXPECT_EQ(MSG_LineCount(list->pane()), 1 << 20);
  EXPECT_EQ(list->outliner()->rowCount(), 1 << 20);
  EXPECT_EQ(Cell(list, 0, 1), "Pia Berg");
  f->runCommand(C("close"), nullptr, nullptr);
  EXPECT_TRUE(Eventually([&] { return VOR_AddrBookFrame::instance() == nullptr; }));
  LDIR_UpdateServerList(LDIR_ServerList(), ldap, LDIR_POS_REMOVE);
}

TEST_F(Window, NoLabelShowsItsWidgetName) {
  VOR_AddrBookFrame* f = Open();
  ASSERT_NE(f, nullptr);
  VOR_AddrBookView* list = f->entryList();
  ASSERT_TRUE(Eventually([&] { return list->outliner()->rowCount() == 3; }));
  // The menus are built when they first open: open each once.
  for (const char* menu : {"fileMenu", "editMenu", "viewMenu", "showSubmenu", "sortSubmenu", "newSubmenu"})
    if (Widget cascade = Find(f->shell(), menu)) XtCallCallbacks(cascade, XmNcascadingCallback, nullptr);
  g_x->Drain();
  list->outliner()->selectOnlyRow(0);
  f->runCommand(C("addToAddressBook"), nullptr, nullptr);
  ASSERT_NE(Shown("abCardProperties"), nullptr);
  f->runCommand(C("abNewList"), nullptr, nullptr);
  ASSERT_NE(Shown("abMListProperties"), nullptr);
  // The search dialog in its advanced form, with its menus.
  LDIR_ServerRec* server = LDIR_NewServer(LDIR_DIRECTORY);
  VOR_ABSearchParams* params = VOR_ABNewSearchParams(nullptr);
  params->done = nullptr;
  // Starts the dialog in its advanced form, so the rule menus exist for the walk.
  params->mode = 2;
  VOR_ABSetSearchDirectory(params, server);
  auto* search = new VOR_ABSearchDlg(f->shell(), f->getContext(), params);
  search->manage();
  ASSERT_NE(Shown("abSearchDlg"), nullptr);
  std::vector<std::string> faults;
  int seen = 0;
  // Both walks add to the same list and the same count: the window with its menus first, then
  // everything under the top shell, where the dialogs are.
  cvtest::LabelsShowingTheirNames(f->shell(), &faults, &seen);
  cvtest::LabelsShowingTheirNames(g_x->top(), &faults, &seen);
  // Keeps the test from passing on an empty walk: with few or no labels seen there would be no
  // faults either.
  EXPECT_GT(seen, 60);
  // Motif names a dialog's own buttons after their English texts.
  std::erase_if(faults, [](const std::string& n) { return n == "OK" || n == "Cancel" || n == "Help" || n == "Apply"; });
  std::string joined;
  for (const std::string& s : faults) joined += s + " ";
  EXPECT_TRUE(faults.empty()) << joined;
  search->cancel();
  g_x->Drain();
  VOR_ABFreeSearchParams(params);
  LDIR_ReleaseServer(server);
}

TEST_F(Window, SelectAddressesHandsTheRowsBackAndAddsTypes) {
  void* pane = fe_OpenComposeWindow(g_x->top(), nullptr, nullptr, nullptr, nullptr, 0, false);
  ASSERT_NE(pane, nullptr);
  // The pane gives back its front-end view, which is taken as VOR_MNView first and then cast down
  // to the composition view.
  auto* compose =
      static_cast<VOR_ComposeView*>(static_cast<VOR_MNView*>(MSG_FrontEndViewOf(static_cast<MSG_Pane*>(pane))));
  ASSERT_NE(compose, nullptr);
  VOR_AddressFolderView* rows = compose->folderView()->addressView();
  // The first entry keeps its default type, the other two get 1 and 2, which must come back as Cc
  // and Bcc.
  std::vector<AddressExchangeEntry> three(3);
  three[0].address = "a@x.test";
  three[1].type = 1;
  three[1].address = "b@x.test";
  three[2].type = 2;
  three[2].address = "c@x.test";
  rows->importRows(std::move(three));
  ASSERT_TRUE(rows->commandEnabled(C("addresseePicker"), nullptr, nullptr));
  rows->runCommand(C("addresseePicker"), nullptr, nullptr);
  VOR_ABAddressingDlg* dialog = VOR_ABCurrentAddressingDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(ShellTitle(dialog->mainWidget()), "Select Addresses");
  ASSERT_EQ(dialog->addressees()->entries().size(), 3u);
  EXPECT_TRUE(XtIsSensitive(dialog->okWidget()));
  dialog->ok();
  g_x->Drain();
  // At least three, because the composition window may keep further rows below the addresses.
  ASSERT_GE(rows->rowCount(), 3);
  EXPECT_EQ(rows->rowAt(0)->text, "a@x.test");
  EXPECT_EQ(rows->rowAt(1)->type, static_cast<uint32_t>(VOR_AddrCc));
  EXPECT_EQ(rows->rowAt(2)->type, static_cast<uint32_t>(VOR_AddrBcc));
  EXPECT_EQ(rows->rowAt(2)->text, "c@x.test");
  // To, Cc and Bcc on a search result; OK is off while the list is empty.
  rows->importRows({});
  rows->runCommand(C("addresseePicker"), nullptr, nullptr);
  dialog = VOR_ABCurrentAddressingDialog();
  ASSERT_NE(dialog, nullptr);
  VOR_AddresseeView* addressees = dialog->addressees();
  ASSERT_TRUE(addressees->entries().empty());
  EXPECT_FALSE(XtIsSensitive(dialog->okWidget()));
  VOR_AddrSearchView* search = dialog->searchView();
  // The dialog's own search list fills from the loop and shows the three people of the book.
  ASSERT_TRUE(Eventually([&] { return search->outliner()->rowCount() == 3; }));
  // The same person is added three times under different types, and all three must stay: entries
  // are not merged by address.
  for (int type : {0, 1, 2}) {
    search->outliner()->selectOnlyRow(0);
    search->addSelected(type);
  }
  ASSERT_EQ(addressees->entries().size(), 3u);
  const char* labels[] = {"To:", "CC:", "BCC:"};
  for (int i = 0; i < 3; ++i) {
    addressees->acquireRow(i);
    // The types 0, 1 and 2 show as To, CC and BCC, in the order in which they were added.
    EXPECT_EQ(std::string(addressees->cellText(0)), labels[i]);
    EXPECT_NE(std::string(addressees->cellText(1)).find("ann@example.test"), std::string::npos);
  }
  EXPECT_TRUE(XtIsSensitive(dialog->okWidget()));
  dialog->cancel();
  g_x->Drain();
}

}  // namespace

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    // Each table starts zeroed, so just the slots set here hold a function when it is installed.
    FE_IdentityOps ops = {};
    ops.identityEmail = TestIdentityEmail;
    ops.identityFullName = TestIdentityFullName;
    FE_InstallIdentityOps(ops);
  }
  {
    FE_AlertOps ops = {};
    ops.showAlert = SlotShowAlert;
    FE_InstallAlertOps(ops);
  }
  {
    FE_EventOps ops = {};
    // The two timer slots belong together: an id handed out by one is understood by the other
    // alone.
    ops.timerAdd = TestTimerAdd;
    ops.timerRemove = TestTimerRemove;
    FE_InstallEventOps(ops);
  }
});

// The shell's services above go into its table, after any real slots.
static const FE_AtStart kShellDoubles([] {
  FE_ShellOps ops = {};
  ops.exitPending = TestExitPending;
  FE_InstallShellOps(ops);
});
