// The history window over a real global-history store, a window's history
// menus (the Go menu's list, Back's pulldown), the Window menu's list of
// open windows, the personal toolbar with its folder setting and drops, and
// the location bar's quick-file and related-links buttons; the bookmarks
// menu and Back's pulldown are also driven with the pointer.
#include <gtest/gtest.h>
#include "tests/support/fallback.h"
#include "tests/support/refpicture.h"
#include "tests/support/testsupport.h"
#include "xframe/tests/frames.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/extensions/XTest.h>
#include <Xm/CascadeB.h>
#include <Xm/CascadeBG.h>
#include <Xm/FileSB.h>
#include <Xm/LabelG.h>
#include <Xm/List.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/SelectioB.h>
#include <Xm/TextF.h>
#include <Xm/ToggleBG.h>

#include "history/bmtree.h"
#include "history/ghist.h"
#include "history/rlinit.h"
#include "net/neturl.h"
#include "runtime/xp_file.h"
#include "widgets/BmButton.h"
#include "widgets/Cascade.h"
#include "widgets/Util.h"
#include "xdialogs/xdcalls.h"
#include "xframe/bmmenu.h"
#include "xframe/bmwindow.h"
#include "xframe/browser.h"
#include "xframe/dragsites.h"
#include "xframe/frameint.h"
#include "xframe/histmenu.h"
#include "xframe/histwin.h"
#include "xframe/listmenus.h"
#include "xframe/personaltb.h"
#include "xframe/toolbox.h"
#include "xframe/urlbar.h"
#include "xview/xvdraw.h"

namespace xftest {
namespace {

// The text a label shows, or an empty string when it has none. Motif hands out a copy of the label
// string and freshly allocated text, so both are freed here once the result holds its own copy.
std::string LabelOf(Widget w) {
  XmString s = nullptr;
  XtVaGetValues(w, XmNlabelString, &s, nullptr);
  if (!s) return "";
  char* text =
      static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  std::string out = text ? text : "";
  XtFree(text);
  XmStringFree(s);
  return out;
}

// A snapshot of the children, so a caller may go on looping while callbacks add or remove some. Xt
// destroys in two phases: a destroyed child can stay in its parent's list for a while, marked as
// being destroyed, and counting it would give stale items. A null parent gives an empty list.
std::vector<Widget> Kids(Widget w) {
  std::vector<Widget> out;
  if (!w) return out;
  for (Cardinal i = 0; i < VorNumChildren(w); ++i)
    if (!VorChildrenList(w)[i]->core.being_destroyed) out.push_back(VorChildrenList(w)[i]);
  return out;
}

// The children that are laid out and shown when the parent is. Menus may keep unmanaged items for
// reuse, so tests that count visible entries use this and not Kids.
std::vector<Widget> Managed(Widget w) {
  std::vector<Widget> out;
  for (Widget k : Kids(w))
    if (XtIsManaged(k)) out.push_back(k);
  return out;
}

// Clicks an object (a gadget has its parent's window) at a point inside it.
void ClickObject(cvtest::XToolkit* x, Widget w, int dx, int dy) {
  Widget windowed = XtIsWidget(w) ? w : XtParent(w);
  // A gadget's x and y are relative to its parent. With a gadget at x 40, dx 5 becomes 45 in the
  // parent's window; a real widget takes dx as it is.
  int ox = XtIsWidget(w) ? 0 : w->core.x, oy = XtIsWidget(w) ? 0 : w->core.y;
  x->Click(windowed, ox + dx, oy + dy);
}

// Runs the callbacks that fill a menu just before it opens, without posting it. The tests call
// this before they read a submenu, because generated items are not there until then. The call
// carries no event.
void Cascade(Widget w) {
  XmAnyCallbackStruct call{XmCR_CASCADING, nullptr};
  XtCallCallbacks(w, XmNcascadingCallback, &call);
}

// Chooses a button by its callbacks alone, with no pointer and no event. The menu need not be on
// the screen, so this checks what an item does and not whether a user can reach it.
void Activate(Widget w) {
  XmAnyCallbackStruct call{XmCR_ACTIVATE, nullptr};
  XtCallCallbacks(w, XmNactivateCallback, &call);
}

// Names of label-like widgets under w (menus opened first, VorCascade
// pulldowns too) whose text is their own name.
void NamedLabels(Widget w, std::vector<std::string>* faults, int* labels) {
  if (!w || w->core.being_destroyed) return;
  if (XmIsCascadeButton(w) || XmIsCascadeButtonGadget(w) || VorIsCascade(w)) {
    // The menu is filled first, so that generated items are examined too. A VorCascade's submenu
    // is then walked explicitly, while the pulldowns of Motif's own cascade buttons are met
    // through the popup lists further down.
    Cascade(w);
    if (VorIsCascade(w)) NamedLabels(VorCascadeSubMenu(w), faults, labels);
  }
  if ((XmIsLabel(w) || XmIsLabelGadget(w)) && XtIsManaged(w)) {
    // Labels showing a pixmap are passed over. Motif uses the widget's name as the text when no
    // resource gives a label string, so a text equal to the name marks a missing resource.
    unsigned char type = XmSTRING;
    XtVaGetValues(w, XmNlabelType, &type, nullptr);
    if (type == XmSTRING) {
      ++*labels;
      if (LabelOf(w) == XtName(w)) faults->push_back(XtName(w));
    }
  }
  if (XtIsComposite(w))
    for (Widget k : Kids(w)) NamedLabels(k, faults, labels);
  // Gadgets stop here: they are not full widgets and have no popup list to read.
  if (!XtIsWidget(w)) return;
  // The list is copied before the recursion, since opening a menu further down can create popups,
  // and Xt may then move the array.
  std::vector<Widget> popups(w->core.popup_list, w->core.popup_list + w->core.num_popups);
  for (Widget p : popups) NamedLabels(p, faults, labels);
}

// The root holds the link Beta and the folders Toolbar and Other. Toolbar holds One, Two, the
// folder Sub with Inside, and the folder Empty; Other holds Elsewhere. Tests depend on these names
// and on their order, so a change here has to be followed there.
const char kBookmarks[] =
    "<!DOCTYPE CORVANIS-Bookmark-file-1>\n<TITLE>Mine</TITLE>\n<H1>Mine</H1>\n<DL><p>\n"
    "<DT><A HREF=\"http://b.example/\">Beta</A>\n"
    "<DT><H3>Toolbar</H3>\n<DL><p>\n"
    "<DT><A HREF=\"http://t1.example/\">One</A>\n<DT><A HREF=\"http://t2.example/\">Two</A>\n"
    "<DT><H3>Sub</H3>\n<DL><p>\n<DT><A HREF=\"http://s.example/\">Inside</A>\n</DL><p>\n"
    "<DT><H3>Empty</H3>\n<DL><p>\n</DL><p>\n"
    "</DL><p>\n"
    "<DT><H3>Other</H3>\n<DL><p>\n<DT><A HREF=\"http://o.example/\">Elsewhere</A>\n</DL><p>\n"
    "</DL><p>\n";

// Adds to the frame fixture a fresh history store, a bookmark file and the preferences that point
// at them, all set again before each test. Its toolkit is started with the fallback resources,
// which the checks of label texts need. The helpers make visits, browser windows and window
// histories.
class HistoryWindows : public Frames {
 protected:
  // This hides the base class's function of the same name and does not run it, so the scratch
  // preference file has to be made here as well. When the toolkit does not start, x_ stays null
  // and Frames::SetUp reports the missing program.
  static void SetUpTestSuite() {
    x_ = new cvtest::XToolkit;
    if (!x_->Start("corvanis", cvtest::FallbackResources())) {
      delete x_;
      x_ = nullptr;
      return;
    }
    char path[] = "/tmp/xframe-prefs-XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) {
      // Just the file's name is needed: mkstemp has created the file, and PREF_Init takes the
      // path. If no file could be made, prefsPath_ stays empty and the tear-down has nothing to
      // unlink.
      close(fd);
      PREF_Init(path);
      prefsPath_ = path;
    }
  }
  static void TearDownTestSuite() {
    if (!prefsPath_.empty()) unlink(prefsPath_.c_str());
    // The path is a static member shared with the base class, so it is emptied to keep a later
    // suite from unlinking a name that is no longer its own.
    prefsPath_.clear();
    delete x_;
    x_ = nullptr;
  }
  void SetUp() override {
    // The base goes first: it resets the shell's doubles and the settings before anything here
    // writes preferences of its own.
    Frames::SetUp();
    XP_SetProfileDirectory(dir_.path().c_str());
    // A store left open is closed and another opened once the profile directory is this test's
    // own. Clearing it afterwards leaves no rows but those a test adds, which the exact row counts
    // rely on.
    GH_Close();
    GH_OpenStore();
    // Thirty days given in seconds, 30 * 86400 = 2592000.
    GH_SetExpiration(30 * 86400);
    GH_ClearAll();
    std::string file = dir_.path() + "/bookmarks.html";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(kBookmarks, f);
    fclose(f);
    // One preference file serves the whole suite, and tests change these values: one sets the
    // folder to "Missing", another turns related links off. Writing them before each test keeps
    // the tests independent of their order. It has to happen before a browser window is made.
    PREF_WriteString("browser.bookmark_file", file.c_str());
    PREF_WriteString("custtoolbar.personal_toolbar_folder", "Toolbar");
    PREF_WriteBool("custtoolbar.has_toolbar_folder", true);
    PREF_WriteBool("browser.related.enabled", true);
  }
  void TearDown() override {
    // Frames and the application object go first, while the store is still open, so that no
    // history window is left when it closes.
    Frames::TearDown();
    GH_Close();
  }
  // Records one visit. Visits to the same address share a row and raise its count. The URL record
  // belongs to this function and is released once both calls have used it.
  static void Visit(const char* address, const char* title) {
    URLRecord* r = NET_AllocURLRecord(address, 0);
    GH_RecordVisit(r);
    GH_SetTitle(r, title, true);
    NET_ReleaseURLRecord(r);
  }
  // Opens a browser window and waits until it is on the screen. It returns null when none was
  // made, so callers assert on the result; the wait uses EXPECT because a fatal assertion cannot
  // be used in a function that returns a value.
  VOR_BrowserFrame* Browser() {
    ViewContext* c = fe_MakeFrameOfType(x_->top(), nullptr, nullptr, nullptr, 0, 0, nullptr);
    if (!c) return nullptr;
    auto* f = static_cast<VOR_BrowserFrame*>(VOR_FrameForContext(c));
    EXPECT_TRUE(x_->WaitViewable(f->shell()));
    return f;
  }
  // Pages pushed into the window's history, the last one current.
  static void Pages(VOR_Frame* f, int count) {
    ViewContext* c = f->getContext();
    for (int i = 1; i <= count; ++i) {
      std::string address = "http://h/page" + std::to_string(i) + ".html";
      URLRecord* r = NET_AllocURLRecord(address.c_str(), 0);
      // Entry i carries the title "Page i", so after Pages(f, 21) the current entry is Page 21
      // with twenty behind it. The URL record is released here, while the entry is left to the
      // history.
      SHL_PushEntry(c, SHL_EntryFromURL(c, r, ("Page " + std::to_string(i)).c_str()));
      NET_ReleaseURLRecord(r);
    }
  }
  // The texts of one column from the top row down. A cell's text is read between acquireRow and
  // releaseRow, and it is copied into a string before the row is let go.
  std::vector<std::string> Column(VOR_HistoryView* v, int column) {
    std::vector<std::string> out;
    for (int row = 0; row < v->outliner()->rowCount(); ++row) {
      v->acquireRow(row);
      out.push_back(v->cellText(column));
      v->releaseRow();
    }
    return out;
  }
  void ClickHeading(VOR_HistoryView* v, int column) {
    // Row -1 stands for the heading. The click goes straight to the view's handler, so no pointer
    // or visible heading is involved.
    OutlinerClickData click{-1, column, 2, 2, 0, 0, 1, 1};
    v->clicked(&click);
  }
  // Serves X events until the condition holds, sleeping 5 ms a round for at most 400 rounds, about
  // two seconds. It returns without a word when time runs out, so the caller has to check the
  // condition again.
  void WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i) {
      x_->Drain();
      if (!done()) usleep(5000);
    }
  }
  // A directory for each test. As a member it outlives TearDown, so the history store is closed
  // before its files go.
  cvtest::TempDir dir_;
};

TEST_F(HistoryWindows, TheWindowListsTheHistoryInSixSortableColumns) {
  Visit("http://a.example/", "Apple");
  Visit("http://c.example/", "Cherry");
  Visit("http://c.example/", "Cherry");
  Visit("http://b.example/", "Banana");
  ViewContext* c = fe_ShowHistory(x_->top(), nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  VOR_HistoryFrame* f = fe_HistoryFrame();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(x_->WaitViewable(f->shell()));
  char* title = f->getTitle();
  ASSERT_NE(title, nullptr);
  // Only the start is compared, because what follows "for" is not fixed by the test. The title is
  // a copy that the caller frees.
  EXPECT_EQ(std::string(title).rfind("Corvanis History for ", 0), 0u) << title;
  free(title);
  VOR_HistoryView* v = f->historyView();
  // Four visits to three addresses: the two to c.example share one row.
  ASSERT_EQ(v->outliner()->rowCount(), 3);
  // Columns count from 0: the title is 0, the address 1, Last Visited 3, Expires 4 and Visit Count
  // 5. The window opens sorted by Last Visited, oldest first.
  EXPECT_EQ(v->sortColumn(), 3);
  EXPECT_FALSE(v->descending());
  EXPECT_STREQ(v->columnHeaderText(5), "Visit Count");
  EXPECT_STREQ(v->columnName(4), "expires");
  // Visit Count sorts descending first, then ascending.
  ClickHeading(v, 5);
  EXPECT_TRUE(v->descending());
  EXPECT_EQ(Column(v, 5).front(), "2");
  EXPECT_EQ(Column(v, 1).front(), "http://c.example/");
  ClickHeading(v, 5);
  EXPECT_FALSE(v->descending());
  // Apple and Banana tie at one visit, so only the last row has a certain place in the ascending
  // order.
  EXPECT_EQ(Column(v, 5).back(), "2");
  // Title sorts ascending at the first click.
  ClickHeading(v, 0);
  EXPECT_EQ(Column(v, 0), (std::vector<std::string>{"Apple", "Banana", "Cherry"}));
  // Expires orders as Last Visited does.
  v->sort(3, false);
  // The two sorts are compared with each other and not with fixed addresses, since visits made
  // this close together may carry the same time.
  std::vector<std::string> byLast = Column(v, 1);
  v->sort(4, false);
  EXPECT_EQ(Column(v, 1), byLast);
  EXPECT_FALSE(Column(v, 4)[0].empty());
  EXPECT_FALSE(Column(v, 3)[0].empty());
  std::vector<std::string> faults;
  int labels = 0;
  NamedLabels(f->shell(), &faults, &labels);
  // An empty fault list would also come from a walk that reached nothing; the lower bound shows
  // that the menus were really opened and searched.
  EXPECT_GT(labels, 20);
  EXPECT_EQ(faults, std::vector<std::string>{});
  // Closing hides it; the next request shows the same window.
  f->unmanage();
  EXPECT_EQ(fe_ShowHistory(x_->top(), nullptr, nullptr), c);
  EXPECT_EQ(fe_HistoryFrame(), f);
}

TEST_F(HistoryWindows, AChangeOfTheHistoryKeepsTheSelectedPagesSelected) {
  Visit("http://a.example/", "Apple");
  Visit("http://b.example/", "Banana");
  ASSERT_NE(fe_ShowHistory(x_->top(), nullptr, nullptr), nullptr);
  VOR_HistoryView* v = fe_HistoryFrame()->historyView();
  v->sort(0, false);
  // By title, Apple is row 0 and Banana row 1. Aardvark will come in at row 0 and push Banana to
  // row 2, so a selection kept by row number would end up on Apple.
  v->outliner()->selectOnlyRow(1);  // Banana
  Visit("http://0.example/", "Aardvark");
  // The view takes in the new visit while events are served, not within Visit itself. The count is
  // asserted afterwards because WaitFor does not report a timeout.
  WaitFor([&] { return v->rowCount() == 3; });
  ASSERT_EQ(v->rowCount(), 3);
  EXPECT_EQ(Column(v, 0), (std::vector<std::string>{"Aardvark", "Apple", "Banana"}));
  EXPECT_TRUE(v->outliner()->rowIsSelected(2));
  EXPECT_FALSE(v->outliner()->rowIsSelected(1));
  // Flipping the direction keeps the selection on the same page.
  v->sort(0, true);
  // Reversed, the rows are Banana, Apple, Aardvark, so the selected page moves from row 2 to row
  // 0.
  EXPECT_TRUE(v->outliner()->rowIsSelected(0));
  VOR_CommandRequest request(VOR_CommandRequest::Callback, v->mainWidget());
  EXPECT_TRUE(v->commandEnabled(VOR_CommandNameIntern("openSelected"), nullptr, &request));
  EXPECT_FALSE(v->commandEnabled(VOR_CommandNameIntern("delete"), nullptr, &request));
  EXPECT_TRUE(v->commandChecked(VOR_CommandNameIntern("sortDescending"), nullptr, &request));
  EXPECT_TRUE(v->commandChecked(VOR_CommandNameIntern("sortByTitle"), nullptr, &request));
  v->runCommand(VOR_CommandNameIntern("openSelected"), nullptr, &request);
  // The address proves that the command opens the page which kept its selection, not the one now
  // at the row first selected.
  EXPECT_EQ(xfdouble::shell().loadsInto, std::vector<std::string>{"http://b.example/"});
}

// Answers the save chooser of a window once it is up, from the loop its
// modal wait runs: the path typed, OK pressed; the chooser's title kept.
struct ChooserAnswer {
  Widget shell;
  std::string path, title;
  int tries = 0;
  // An Xt timer callback, hence static, with the object passed as its data. An Xt timeout fires
  // once, so each unsuccessful look sets another. The object must live until the command that
  // opened the chooser has returned.
  static void Try(XtPointer p, XtIntervalId*) {
    auto* a = static_cast<ChooserAnswer*>(p);
    Widget box = nullptr;
    for (Cardinal i = 0; i < a->shell->core.num_popups && !box; ++i)
      if (!strcmp(XtName(a->shell->core.popup_list[i]), "fileSelector_popup"))
        box = XtNameToWidget(a->shell->core.popup_list[i], "fileSelector");
    // A chooser may exist without being shown, so finding the widget is not enough; it has to be
    // managed too. Looks come 20 ms apart and end at the 500th, after about ten seconds.
    if (!box || !XtIsManaged(box)) {
      if (++a->tries < 500) XtAppAddTimeOut(XtWidgetToApplicationContext(a->shell), 20, Try, p);
      return;
    }
    char* title = nullptr;
    XtVaGetValues(XtParent(box), XmNtitle, &title, nullptr);
    // Copied at once, as the string read belongs to the chooser's shell.
    a->title = title ? title : "";
    // The path is put in before OK is run, because the box takes the chosen file from its text
    // field.
    XmTextFieldSetString(XmFileSelectionBoxGetChild(box, XmDIALOG_TEXT), const_cast<char*>(a->path.c_str()));
    XmAnyCallbackStruct call{XmCR_ACTIVATE, nullptr};
    XtCallCallbacks(XmFileSelectionBoxGetChild(box, XmDIALOG_OK_BUTTON), XmNactivateCallback, &call);
  }
  // Call this before the command that opens the chooser: that command does not return until the
  // chooser is answered, so nothing after it could answer. Resetting the count gives each use its
  // full number of tries.
  void Arm() {
    tries = 0;
    XtAppAddTimeOut(XtWidgetToApplicationContext(shell), 20, Try, this);
  }
};

// File > Save As: the chooser is titled for saving (it said "Open File"),
// and the file chosen holds the history as a page.
TEST_F(HistoryWindows, SaveAsAsksUnderASavingTitleAndWritesTheHistory) {
  Visit("http://a.example/", "Apple");
  ASSERT_NE(fe_ShowHistory(x_->top(), nullptr, nullptr), nullptr);
  VOR_HistoryFrame* f = fe_HistoryFrame();
  ASSERT_TRUE(x_->WaitViewable(f->shell()));
  ViewContext* c = f->getContext();
  // The search starts at the context's own shell, since the chooser is one of that shell's popups.
  ChooserAnswer answer{c->feData->shell, dir_.path() + "/saved-history.html", ""};
  answer.Arm();
  VOR_CommandRequest request(VOR_CommandRequest::Callback, f->historyView()->mainWidget());
  // Returns after the timer has answered the chooser, so the title and the file are both ready to
  // be checked below.
  f->historyView()->runCommand(VOR_CommandNameIntern("saveAs"), nullptr, &request);
  EXPECT_EQ(answer.title, "Save As...");
  std::string saved = cvtest::ReadFile(answer.path);
  EXPECT_EQ(saved.rfind("<!DOCTYPE CORVANIS-history-file-1>", 0), 0u) << saved;
  EXPECT_NE(saved.find("<A HREF=\"http://a.example/\""), std::string::npos) << saved;
}

// Save As of the history and of the bookmarks onto a file that is there
// asks first, as the page's Save As does (both replaced it unasked): No
// leaves the file as it was, Yes writes it.
TEST_F(HistoryWindows, SaveAsOfHistoryAndBookmarksAsksBeforeReplacingAFile) {
  Visit("http://a.example/", "Apple");
  ASSERT_NE(fe_ShowHistory(x_->top(), nullptr, nullptr), nullptr);
  VOR_HistoryFrame* history = fe_HistoryFrame();
  ASSERT_TRUE(x_->WaitViewable(history->shell()));
  ASSERT_NE(fe_ShowBookmarkWindow(x_->top(), nullptr, nullptr), nullptr);
  VOR_BookmarkFrame* bookmarks = fe_BookmarkWindow();
  ASSERT_TRUE(x_->WaitViewable(bookmarks->shell()));
  // The confirm hook is a plain function pointer, and a lambda can turn into one only if it
  // captures nothing. Static variables are what it can still reach.
  static std::vector<std::string> asked;
  static bool yes;
  const std::string kept = "kept, not replaced\n";
  struct Saving {
    const char* name;
    ViewContext* context;
    std::function<void()> saveAs;
    const char* written;  // what the saved file starts with
  } const windows[] = {
      {"history", history->getContext(),
       [&] {
         VOR_CommandRequest request(VOR_CommandRequest::Callback, history->historyView()->mainWidget());
         history->historyView()->runCommand(VOR_CommandNameIntern("saveAs"), nullptr, &request);
       },
       "<!DOCTYPE CORVANIS-history-file-1>"},
      {"bookmarks", bookmarks->getContext(),
       [&] {
         VOR_CommandRequest request(VOR_CommandRequest::Callback, bookmarks->bookmarkView()->mainWidget());
         bookmarks->bookmarkView()->runCommand(VOR_CommandNameIntern("saveAs"), nullptr, &request);
       },
       "<!DOCTYPE"},
  };
  for (const Saving& w : windows) {
    ASSERT_NE(w.context->ops, nullptr) << w.name;
    // The whole table is copied and one entry replaced, so every other operation of the window
    // keeps working and the shared table stays untouched.
    ViewContextOps ops = *w.context->ops;
    ops.askConfirm = [](ViewContext*, const char* text) {
      asked.push_back(text);
      return yes ? 1 : 0;
    };
    const ViewContextOps* real = w.context->ops;
    w.context->ops = &ops;
    const std::string path = dir_.path() + "/" + w.name + "-there.html";
    for (bool answerYes : {false, true}) {
      // Written anew for each answer, so the check after No compares with known contents and Yes
      // starts from a file that is really there.
      cvtest::WriteFile(path, kept);
      asked.clear();
      yes = answerYes;
      ChooserAnswer answer{w.context->feData->shell, path, ""};
      answer.Arm();
      w.saveAs();
      // Exactly one question: none would mean a silent overwrite, and two would mean that both the
      // chooser and the command had asked.
      ASSERT_EQ(asked.size(), 1u) << w.name << " " << answerYes;
      EXPECT_EQ(asked[0], "Overwrite existing file " + path + "?") << w.name;
      std::string now = cvtest::ReadFile(path);
      if (answerYes) EXPECT_EQ(now.rfind(w.written, 0), 0u) << w.name << ": " << now;
      else EXPECT_EQ(now, kept) << w.name;
    }
    // A new file is written without a question.
    const std::string fresh = dir_.path() + "/" + w.name + "-new.html";
    asked.clear();
    ChooserAnswer answer{w.context->feData->shell, fresh, ""};
    answer.Arm();
    w.saveAs();
    EXPECT_TRUE(asked.empty()) << w.name;
    EXPECT_EQ(cvtest::ReadFile(fresh).rfind(w.written, 0), 0u) << w.name;
    // The copied table dies at the end of this round while the window lives on, so its context
    // gets its own table back first.
    w.context->ops = real;
  }
}

TEST_F(HistoryWindows, BacksPulldownListsFifteenPagesNearestFirstAndGoesThere) {
  VOR_BrowserFrame* f = Browser();
  ASSERT_NE(f, nullptr);
  Pages(f, 21);  // 20 pages behind the current one
  Widget back = f->toolbar()->buttonByName("back", VOR_ToolbarItemSpec::GeneratedCascade);
  ASSERT_NE(back, nullptr);
  // The items are generated on cascading, so this comes before the submenu is read.
  Cascade(back);
  Widget menu = VorCascadeSubMenu(back);
  std::vector<Widget> items = Managed(menu);
  ASSERT_EQ(items.size(), 15u);
  // The current page, Page 21, is not listed. Item i shows Page 20 - i, so the fifteenth, at index
  // 14, is Page 6. The numbers are padded to two places, which explains the leading blank before
  // 1.
  EXPECT_EQ(LabelOf(items[0]), " 1  Page 20");
  EXPECT_EQ(LabelOf(items[14]), "15  Page 6");
  Widget forward = f->toolbar()->buttonByName("forward", VOR_ToolbarItemSpec::GeneratedCascade);
  ASSERT_NE(forward, nullptr);
  Cascade(forward);
  // The newest entry is the current one, so there is nothing ahead to list.
  EXPECT_TRUE(Managed(VorCascadeSubMenu(forward)).empty());
  // Loads noted so far are dropped, so the comparison sees only the one made by the chosen item.
  xfdouble::shell().loadsInto.clear();
  Activate(items[2]);
  EXPECT_EQ(xfdouble::shell().loadsInto, std::vector<std::string>{"http://h/page18.html"});
}

TEST_F(HistoryWindows, TheGoMenuListsThirtyAtMostWithTheCurrentChecked) {
  VOR_BrowserFrame* f = Browser();
  ASSERT_NE(f, nullptr);
  Pages(f, 45);
  Widget go = f->menubar()->findItem("goMenu", 4);
  ASSERT_NE(go, nullptr);
  Cascade(go);
  Widget menu = VorCascadeSubMenu(go);
  std::vector<Widget> items = Kids(menu);
  std::vector<Widget> history;
  Widget truncated = nullptr;
  // The menu holds other commands besides the history, so the entries are picked out by widget
  // name.
  for (Widget w : items) {
    if (std::string(XtName(w)) == "openUrl") history.push_back(w);
    if (std::string(XtName(w)) == "historyTruncated") truncated = w;
  }
  // Of 45 pages the menu shows 29, and the truncation label takes the thirtieth place.
  ASSERT_EQ(history.size(), 29u);
  ASSERT_NE(truncated, nullptr);
  EXPECT_NE(LabelOf(truncated), "historyTruncated");
  EXPECT_TRUE(XmIsToggleButtonGadget(history[0]));  // the newest is the current page
  EXPECT_TRUE(XmToggleButtonGadgetGetState(history[0]));
  EXPECT_EQ(LabelOf(history[0]), "Page 45");
  EXPECT_EQ(LabelOf(history[1]), "Page 44");
  xfdouble::shell().loadsInto.clear();
  Activate(history[1]);
  EXPECT_EQ(xfdouble::shell().loadsInto, std::vector<std::string>{"http://h/page44.html"});
}

TEST_F(HistoryWindows, TheWindowMenuNumbersTheOpenWindowsAndRaisesTheChosenOne) {
  VOR_BrowserFrame* frames[3] = {Browser(), Browser(), Browser()};
  for (VOR_BrowserFrame* f : frames) ASSERT_NE(f, nullptr);
  frames[0]->setTitle("First");
  frames[1]->setTitle("Second");
  frames[2]->setTitle("Third");
  Cascade(frames[2]->menubar()->findItem("windowMenu", 4));
  Widget windowMenu = VorCascadeSubMenu(frames[2]->menubar()->findItem("windowMenu", 4));
  // The list is filled a second time on purpose: if the items were added to the old ones, the
  // count below would not match the number of shown frames.
  Cascade(frames[2]->menubar()->findItem("windowMenu", 4));
  std::vector<Widget> listed;
  for (Widget w : Managed(windowMenu))
    if (std::string(XtName(w)) == "windowListRaiseItem") listed.push_back(w);
  ASSERT_EQ(listed.size(), VOR_FrameListMenu::shownFrames().size());
  std::vector<std::string> labels;
  for (Widget w : listed) labels.push_back(LabelOf(w));
  // The position of "First" is looked up instead of assumed. If it is at index 0, the labels
  // expected are "1. First" and "2. Second".
  int first = -1;
  for (size_t i = 0; i < labels.size(); ++i)
    if (labels[i].find("First") != std::string::npos) first = static_cast<int>(i);
  ASSERT_GE(first, 0);
  EXPECT_EQ(labels[first], std::to_string(first + 1) + ". First");
  EXPECT_EQ(labels[first + 1], std::to_string(first + 2) + ". Second");
  // The second of ours goes on top of the others.
  XRaiseWindow(x_->display(), XtWindow(frames[2]->shell()));
  x_->Drain();
  Activate(listed[first + 1]);
  x_->Drain();
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  XQueryTree(x_->display(), DefaultRootWindow(x_->display()), &root, &parent, &children, &n);
  int topmost = -1;
  // XQueryTree lists children from the bottom of the stack to the top, so the last match is the
  // highest of the three. This relies on the shells being direct children of the root window, with
  // no window manager's frame around them.
  for (unsigned i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k)
      if (children[i] == XtWindow(frames[k]->shell())) topmost = k;
  XFree(children);
  EXPECT_EQ(topmost, 1);
}

TEST_F(HistoryWindows, ThePersonalToolbarShowsItsFolderAndFollowsTheSetting) {
  VOR_BrowserFrame* f = Browser();
  ASSERT_NE(f, nullptr);
  VOR_PersonalToolbar* bar = f->personalToolbar();
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(fe_BookmarkWindowFrame(), nullptr);
  bar->rebuild();
  std::vector<std::string> shown;
  // The widget's name tells a link button from a folder's cascade, so the pairs check the kind of
  // each item along with its text and order.
  for (Widget w : Kids(bar->toolbarWidget())) shown.push_back(std::string(XtName(w)) + ":" + LabelOf(w));
  EXPECT_EQ(shown, (std::vector<std::string>{"bookmarkButton:One", "bookmarkButton:Two", "bookmarkCascade:Sub",
                                             "bookmarkCascade:Empty"}));
  EXPECT_TRUE(f->commandChecked(VOR_CommandNameIntern("togglePersonalToolbar"), nullptr, nullptr));
  // Its buttons, the location bar's quick-file and related menus, Back's
  // pulldown and the window's menus show real texts.
  Pages(f, 3);
  std::vector<std::string> faults;
  int labels = 0;
  NamedLabels(f->shell(), &faults, &labels);
  EXPECT_GT(labels, 60);
  EXPECT_EQ(faults, std::vector<std::string>{});
  // Choosing another folder in the bookmark window rebuilds it at once.
  ViewContext* bm = fe_BookmarkWindowContext();
  BMK_Node* other = VOR_BookmarkBase::findFolderByName(BMK_Root(bm), "Other");
  ASSERT_NE(other, nullptr);
  // The command acts on the selection in the bookmark window, so that is cleared first and then
  // holds the folder Other alone.
  BMK_DeselectAll(bm, false);
  BMK_MarkSelected(bm, other, false, false, true);
  VOR_BookmarkView* view = fe_BookmarkWindow()->bookmarkView();
  VOR_CommandRequest request(VOR_CommandRequest::Callback, view->mainWidget());
  view->runCommand(VOR_CommandNameIntern("setToolbarFolder"), nullptr, &request);
  shown.clear();
  for (Widget w : Kids(bar->toolbarWidget())) shown.push_back(LabelOf(w));
  EXPECT_EQ(shown, std::vector<std::string>{"Elsewhere"});
  EXPECT_EQ(bar->shownFolder(), other);
  // Choosing a button opens its bookmark.
  g_targets.clear();
  Activate(Kids(bar->toolbarWidget())[0]);
  EXPECT_EQ(g_targets, std::vector<std::string>{"http://o.example/"});
  // The toggle hides it.
  f->runCommand(VOR_CommandNameIntern("togglePersonalToolbar"), nullptr, nullptr);
  EXPECT_FALSE(bar->isManaged());
}

TEST_F(HistoryWindows, ALinkDroppedOnThePersonalToolbarLandsInItsFolder) {
  VOR_BrowserFrame* f = Browser();
  ASSERT_NE(f, nullptr);
  ASSERT_NE(fe_BookmarkWindowFrame(), nullptr);
  VOR_PersonalToolbar* bar = f->personalToolbar();
  bar->rebuild();
  VOR_PersonalDrop* drop = bar->dropSite();
  ASSERT_NE(drop, nullptr);
  BMK_Node* folder = fe_PersonalToolbarFolder();
  ASSERT_NE(folder, nullptr);
  // On the bar's empty part: at the end of the folder, titled without "http://".
  Widget tb = bar->toolbarWidget();
  // The layout has to be settled before widget positions are used as drop points.
  x_->Drain();
  // Two pixels from the right edge at half height, past the four buttons, which start at the left.
  drop->setDropPoint(tb->core.width - 2, tb->core.height / 2);
  drop->dragIn();
  // The drag has left the bar before the entry is added, as in a real drop, so the place last
  // pointed at must still decide where the entry goes.
  drop->dragOut();
  drop->addEntry("http://h/x", nullptr);
  ASSERT_NE(folder->lastChild, nullptr);
  EXPECT_EQ(folder->lastChild->address, "http://h/x");
  EXPECT_EQ(folder->lastChild->name, "h/x");
  // On a link button: next to its bookmark.
  Widget one = Kids(bar->toolbarWidget())[0];
  drop->setDropPoint(one->core.x + 2, one->core.y + 2);
  drop->dragMotion();
  // While the pointer is over a button, that button is the raised one, which shows the user where
  // the link will land.
  EXPECT_EQ(drop->raisedItem(), one);
  drop->dragOut();
  drop->addEntry("http://h/next", "Next");
  BMK_Node* first = BMK_FirstChild(fe_PersonalToolbarFolder());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->next, nullptr);
  // One is still the first child and the new link comes right after it, ahead of Two.
  EXPECT_EQ(first->next->name, "Next");
  // Into an empty folder's cascade at once.
  Widget empty = nullptr;
  // The buttons are looked up again, because the drops above changed the folder and with it the
  // bar's children.
  for (Widget w : Kids(bar->toolbarWidget()))
    if (LabelOf(w) == "Empty") empty = w;
  ASSERT_NE(empty, nullptr);
  drop->setDropPoint(empty->core.x + 2, empty->core.y + 2);
  drop->dragMotion();
  drop->dragOut();
  drop->addEntry("http://h/in", "In");
  BMK_Node* emptyFolder = VOR_BookmarkBase::findFolderByName(fe_PersonalToolbarFolder(), "Empty");
  ASSERT_NE(emptyFolder, nullptr);
  ASSERT_NE(emptyFolder->firstChild, nullptr);
  EXPECT_EQ(emptyFolder->firstChild->address, "http://h/in");
  // With no such folder, the default one is made.
  PREF_WriteString("custtoolbar.personal_toolbar_folder", "Missing");
  VOR_PersonalToolbar::addToFolder("http://h/made", "Made", 0);
  BMK_Node* made = fe_PersonalToolbarFolder();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->name, "Personal Toolbar Folder");
  ASSERT_NE(made->lastChild, nullptr);
  EXPECT_EQ(made->lastChild->name, "Made");
}

TEST_F(HistoryWindows, TheQuickfileButtonFilesADropThroughItsMenu) {
  VOR_BrowserFrame* f = Browser();
  ASSERT_NE(f, nullptr);
  VOR_URLBar* bar = f->locationBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(bar->quickfileButton(), nullptr);
  Widget quickfile = bar->quickfileButton()->mainWidget();
  VOR_BookmarkMenu* menu = VOR_BookmarkMenu::forCascade(quickfile);
  ASSERT_NE(menu, nullptr);
  Cascade(quickfile);
  std::vector<std::string> names;
  for (Widget w : Kids(VorCascadeSubMenu(quickfile))) names.push_back(XtName(w));
  ASSERT_GE(names.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
            (std::vector<std::string>{"addBookmark", "fileBookmarksSubmenu", "openBookmarks", "--"}));
  bar->quickfileDrop()->addEntry("http://h/filed", nullptr);
  EXPECT_EQ(menu->dropAddress(), "http://h/filed");
  EXPECT_EQ(menu->dropTitle(), "h/filed");
  bar->quickfileDrop()->dropComplete();
  EXPECT_TRUE(menu->isDropping());
  // Completing the drop leaves the menu waiting for a folder to be chosen; ending it here keeps
  // that state out of the tear-down.
  menu->endDrop();
}

TEST_F(HistoryWindows, TheRelatedButtonFollowsItsPreferenceAndListsFiftyPerLevel) {
  VOR_BrowserFrame* f = Browser();
  ASSERT_NE(f, nullptr);
  VOR_URLBar* bar = f->locationBar();
  ASSERT_NE(bar->relatedButton(), nullptr);
  Widget related = bar->relatedButton()->mainWidget();
  EXPECT_TRUE(XtIsManaged(related));
  VOR_RelatedLinksMenu* menu = VOR_RelatedLinksMenu::forCascade(related);
  ASSERT_NE(menu, nullptr);
  bar->relatedURL("http://h/now");
  EXPECT_EQ(menu->address(), "http://h/now");
  // A group of 60 links shows 50.
  std::vector<RLNode> links(60);
  std::vector<std::string> names(60);
  for (int i = 0; i < 60; ++i) {
    names[i] = "Link " + std::to_string(i);
    // Each node points at the next, and the last one's link is null. Both vectors have their full
    // size from the start, so the addresses taken here stay valid while the loop runs.
    links[i] = RLNode{3, names[i].data(), names[i].data(), i + 1 < 60 ? &links[i + 1] : nullptr, nullptr};
  }
  RLNode group{1, const_cast<char*>("Group"), nullptr, nullptr, links.data()};
  menu->setItems(&group);
  Cascade(related);
  std::vector<Widget> top = Kids(VorCascadeSubMenu(related));
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(LabelOf(top[0]), "Group");
  // The group's submenu is counted without cascading it, so it has to be filled along with the
  // menu above it. Ten of the sixty links are left out.
  EXPECT_EQ(Kids(VorCascadeSubMenu(top[0])).size(), 50u);
  // Turning the preference off takes the button away.
  PREF_WriteBool("browser.related.enabled", false);
  // Open windows follow the preference through this notice, so it is sent after the value has been
  // written.
  VOR_VellumoApp::singleton()->broadcast(VOR_VellumoApp::updateRelatedLinksShowing);
  EXPECT_FALSE(XtIsManaged(related));
  unsigned char attachment = 0;
  // With the button gone, the address field has to reach the form's edge instead of leaving a gap
  // where the button was.
  XtVaGetValues(bar->comboBox(), XmNrightAttachment, &attachment, nullptr);
  EXPECT_EQ(attachment, XmATTACH_FORM);
}

// As a user would: the pointer opens the Window menu, its Bookmarks
// submenu, and chooses a bookmark; it holds Back and picks a page.
TEST_F(HistoryWindows, ThePointerOpensABookmarkAndAPageFromBacksPulldown) {
  VOR_BrowserFrame* f = Browser();
  ASSERT_NE(f, nullptr);
  ASSERT_NE(fe_BookmarkWindowFrame(), nullptr);
  Pages(f, 3);
  x_->Drain();
  Widget windowMenu = f->menubar()->findItem("windowMenu", 4);
  ASSERT_NE(windowMenu, nullptr);
  g_targets.clear();
  ClickObject(x_, windowMenu, 5, 5);
  Widget bookmarks = f->menubar()->findItem("bookmarksSubmenu", 4);
  ASSERT_NE(bookmarks, nullptr);
  // The item's parent is the menu, and the menu's parent is the shell that pops up; clicks on the
  // item would miss until that shell is on the screen.
  ASSERT_TRUE(x_->WaitViewable(XtParent(XtParent(bookmarks))));
  ClickObject(x_, bookmarks, 5, 5);
  Widget submenu = VorCascadeSubMenu(bookmarks);
  ASSERT_TRUE(x_->WaitViewable(submenu));
  Widget beta = nullptr;
  for (Widget w : Kids(submenu))
    if (VorIsBmButton(w) && LabelOf(w) == "Beta") beta = w;
  ASSERT_NE(beta, nullptr);
  x_->Click(beta, 10, beta->core.height / 2);
  // The click is served from the event queue, so the opened address may arrive a little later.
  WaitFor([] { return !g_targets.empty(); });
  EXPECT_EQ(g_targets, std::vector<std::string>{"http://b.example/"});

  // Hold Back until its pulldown shows, then release on the second page.
  Widget back = f->toolbar()->buttonByName("back", VOR_ToolbarItemSpec::GeneratedCascade);
  ASSERT_NE(back, nullptr);
  xfdouble::shell().loadsInto.clear();
  x_->MoveTo(back, 5, 5);
  x_->Press();
  Widget pulldown = VorCascadeSubMenu(back);
  ASSERT_TRUE(x_->WaitViewable(pulldown));
  std::vector<Widget> items = Managed(pulldown);
  // Three pages with the last one current leave two behind: Page 2 at index 0 and Page 1 at index
  // 1.
  ASSERT_EQ(items.size(), 2u);
  // The target is given in the pulldown's coordinates, and it lies on the item's middle line. The
  // button is still held, so letting go there makes the choice.
  x_->MoveTo(pulldown, items[1]->core.x + 10, items[1]->core.y + items[1]->core.height / 2);
  x_->Release();
  WaitFor([] { return !xfdouble::shell().loadsInto.empty(); });
  EXPECT_EQ(xfdouble::shell().loadsInto, std::vector<std::string>{"http://h/page1.html"});
}

// Back (a cascade with its pulldown mark), Forward and the location bar's
// quick-file button in the pictures-only style, where no font differs
// between machines, against stored pictures; CV_WRITE_REFERENCE=1 stores them.
TEST_F(HistoryWindows, TheHistoryAndQuickfileButtonsLookLikeTheirReferences) {
  PREF_WriteInt("browser.chrome.toolbar_style", 0);
  VOR_BrowserFrame* f = Browser();
  ASSERT_NE(f, nullptr);
  Pages(f, 3);
  XTestFakeMotionEvent(x_->display(), -1, 1000, 750, CurrentTime);  // nothing raised
  x_->Drain();
  // The quick-file button keeps its label under the icon whatever the
  // style: only the icon, centred, is compared.
  Widget back = f->toolbar()->buttonByName("back", VOR_ToolbarItemSpec::GeneratedCascade);
  Widget quickfile = f->locationBar()->quickfileButton()->mainWidget();
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(x_->WaitViewable(back));
  ASSERT_TRUE(x_->WaitViewable(quickfile));
  // The area of a widget to compare and the picture it belongs to. The quick-file area is 24
  // pixels wide around the middle: a button 60 wide would be read from x 18 up to 42.
  struct Shot {
    Widget widget;
    int x, y, width, height;
    const char* file;
  } shots[] = {
      {back, 0, 0, back->core.width, back->core.height, "backbutton.ppm"},
      {quickfile, quickfile->core.width / 2 - 12, 0, 24, 20, "quickfile.ppm"},
  };
  for (const Shot& s : shots) {
    // A widget that was not laid out would give an empty area, in which nothing can differ.
    ASSERT_GT(s.width * s.height, 100) << s.file;
    // A quick-file button narrower than 24 pixels would put the area's left edge outside the
    // window.
    ASSERT_GE(s.x, 0) << s.file;
    const std::string path = std::string(CV_SOURCE_DIR) + "/xframe/tests/data/" + s.file;
    const int differing =
        cvtest::PixelsDifferingFromReference(x_->display(), XtWindow(s.widget), s.x, s.y, s.width, s.height, path);
    EXPECT_GE(differing, 0) << "no picture of " << s.width << "x" << s.height << " at " << path;
    // Up to one pixel in fifty may differ; for the 24 by 20 icon that is 480 / 50, rounded down to
    // 9.
    EXPECT_LE(differing, s.width * s.height / 50) << "pixels differing from " << path;
  }
  // Preferences last for the whole suite and SetUp does not write this one, so the pictures-only
  // style is not left to later tests.
  PREF_WriteInt("browser.chrome.toolbar_style", 2);
}

// The window history dialog over a browser window: every entry newest first
// with the current one selected, an untitled page as "Untitled", and its
// three buttons clicked as a user would.
TEST_F(HistoryWindows, TheWindowHistoryDialogGoesToAndBookmarksTheChosenLine) {
  VOR_BrowserFrame* f = Browser();
  ASSERT_NE(f, nullptr);
  ViewContext* c = f->getContext();
  const char* titles[] = {"Page 1", "", "Page 3"};
  for (int i = 1; i <= 3; ++i) {
    std::string address = "http://h/page" + std::to_string(i) + ".html";
    URLRecord* r = NET_AllocURLRecord(address.c_str(), 0);
    SHL_PushEntry(c, SHL_EntryFromURL(c, r, titles[i - 1]));
    NET_ReleaseURLRecord(r);
  }
  EXPECT_EQ(fe_HistoryDialogOf(c), nullptr);
  fe_ShowHistoryDialog(c);
  Widget dialog = fe_HistoryDialogOf(c);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(x_->WaitViewable(XtParent(dialog)));
  char* title = nullptr;
  XtVaGetValues(XtParent(dialog), XtNtitle, &title, nullptr);
  EXPECT_STREQ(title, "Corvanis: Window History");
  Widget ok = XmSelectionBoxGetChild(dialog, XmDIALOG_OK_BUTTON);
  Widget apply = XmSelectionBoxGetChild(dialog, XmDIALOG_APPLY_BUTTON);
  Widget cancel = XmSelectionBoxGetChild(dialog, XmDIALOG_CANCEL_BUTTON);
  EXPECT_EQ(LabelOf(ok), "Go To");
  EXPECT_EQ(LabelOf(apply), "Create Bookmark");
  EXPECT_EQ(LabelOf(cancel), "Close");
  EXPECT_TRUE(XtIsManaged(apply));
  EXPECT_FALSE(XtIsManaged(XmSelectionBoxGetChild(dialog, XmDIALOG_TEXT)));
  EXPECT_FALSE(XtIsManaged(XmSelectionBoxGetChild(dialog, XmDIALOG_HELP_BUTTON)));

  Widget list = XmSelectionBoxGetChild(dialog, XmDIALOG_LIST);
  // Clicks on two lines in a row are two choices, not a double click.
  XtVaSetValues(list, XmNdoubleClickInterval, 0, nullptr);
  // Reads the list afresh at each call, so it can be compared after every change. The item table
  // belongs to the list and is not freed, unlike the text made from each item.
  auto lines = [&] {
    XmStringTable items = nullptr;
    int count = 0;
    XtVaGetValues(list, XmNitems, &items, XmNitemCount, &count, nullptr);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
      char* t = static_cast<char*>(
          XmStringUnparse(items[i], nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
      out.push_back(t ? t : "");
      XtFree(t);
    }
    return out;
  };
  // A title fills 35 columns and two blanks follow, so addresses line up: "Page 3" gets 29 blanks
  // and then two more. It is meant for titles of at most 35 characters.
  auto pad = [](std::string t) { return t.append(35 - t.size(), ' ') + "  "; };
  EXPECT_EQ(lines(),
            (std::vector<std::string>{pad("Page 3") + "http://h/page3.html", pad("Untitled") + "http://h/page2.html",
                                      pad("Page 1") + "http://h/page1.html"}));
  // List positions count from 1, so this is the newest entry, Page 3.
  EXPECT_TRUE(XmListPosSelected(list, 1));

  BMK_Node* folder = BMK_NewBookmarksFolder(fe_BookmarkContext());
  ASSERT_NE(folder, nullptr);
  // Later checks are relative to this number, so they do not depend on what the folder holds
  // already.
  int32_t bookmarks = folder->childCount;
  // Clicks near the left end of a line at half its height. The assertion ends this lambda alone,
  // so the test checks the selection itself after the first use.
  auto clickLine = [&](int position) {
    Position lx = 0, ly = 0;
    Dimension lw = 0, lh = 0;
    ASSERT_TRUE(XmListPosToBounds(list, position, &lx, &ly, &lw, &lh));
    x_->Click(list, lx + 5, ly + lh / 2);
    x_->Drain();
  };
  auto clickButton = [&](Widget button) {
    x_->Click(button, button->core.width / 2, button->core.height / 2);
    x_->Drain();
  };
  // Nothing chosen: Create Bookmark and Go To do nothing.
  XmListDeselectAllItems(list);
  xfdouble::shell().loadsInto.clear();
  clickButton(apply);
  clickButton(ok);
  // With no line selected both buttons have to leave everything as it was: no bookmark added and
  // no page loaded.
  EXPECT_EQ(folder->childCount, bookmarks);
  EXPECT_TRUE(xfdouble::shell().loadsInto.empty());

  clickLine(2);
  ASSERT_TRUE(XmListPosSelected(list, 2));
  clickButton(ok);
  EXPECT_EQ(xfdouble::shell().loadsInto, std::vector<std::string>{"http://h/page2.html"});

  clickLine(3);
  clickButton(apply);
  ASSERT_EQ(folder->childCount, bookmarks + 1);
  EXPECT_EQ(folder->lastChild->name, "Page 1");
  EXPECT_EQ(folder->lastChild->address, "http://h/page1.html");
  EXPECT_EQ(xfdouble::shell().loadsInto.size(), 1u);  // bookmarking loads nothing

  // A load adds its line at the top, selected.
  URLRecord* r = NET_AllocURLRecord("http://h/page4.html", 0);
  SHL_PushEntry(c, SHL_EntryFromURL(c, r, "Page 4"));
  NET_ReleaseURLRecord(r);
  // Pushing an entry changes the history alone; this call brings the open dialog up to date.
  fe_RefreshHistoryViews(c);
  ASSERT_EQ(lines().size(), 4u);
  EXPECT_EQ(lines()[0], pad("Page 4") + "http://h/page4.html");
  EXPECT_TRUE(XmListPosSelected(list, 1));
  // A load starts untitled; the open dialog follows the title when the
  // document sets it, with no further load.
  r = NET_AllocURLRecord("http://h/page5.html", 0);
  SHL_PushEntry(c, SHL_EntryFromURL(c, r, ""));
  NET_ReleaseURLRecord(r);
  fe_RefreshHistoryViews(c);
  ASSERT_EQ(lines().size(), 5u);
  EXPECT_EQ(lines()[0], pad("Untitled") + "http://h/page5.html");
  // No refresh is called after this: setting the title must by itself change both the history
  // entry and its line, without adding a line.
  fe_SetContextTitle(c, "Page 5");
  ASSERT_EQ(lines().size(), 5u);
  EXPECT_EQ(lines()[0], pad("Page 5") + "http://h/page5.html");
  EXPECT_TRUE(XmListPosSelected(list, 1));

  clickButton(cancel);
  EXPECT_FALSE(XtIsManaged(dialog));
  fe_ShowHistoryDialog(c);  // the same dialog again
  EXPECT_EQ(fe_HistoryDialogOf(c), dialog);
  EXPECT_TRUE(XtIsManaged(dialog));
}

// A window's own history menu: seven fixed items, then at most 30 places
// newest first, the last one "historyTruncated" when there are more
// entries; the current page is the one set toggle.
TEST_F(HistoryWindows, AWindowsHistoryMenuShowsTwentyNineEntriesAndTheTruncatedLabel) {
  VOR_BrowserFrame* f = Browser();
  ASSERT_NE(f, nullptr);
  ViewContext* c = f->getContext();
  Widget menu = XmCreatePulldownMenu(f->shell(), const_cast<char*>("historyMenu"), nullptr, 0);
  for (int i = 0; i < 7; ++i) XtManageChild(XmCreatePushButtonGadget(menu, const_cast<char*>("fixed"), nullptr, 0));
  fe_SetHistoryMenu(c, menu);
  Pages(f, 31);
  // Entries count from 1, so index 30 is Page 30 of 31. The current page is then the second item,
  // which tells it apart from the newest.
  SHL_SetCurrentIndex(&c->history, 30);  // one step back
  fe_RefreshHistoryViews(c);
  std::vector<Widget> kids = Managed(menu);
  // Seven fixed items plus thirty places: 29 pages and the truncation label.
  ASSERT_EQ(kids.size(), 37u);
  std::vector<Widget> items(kids.begin() + 7, kids.end());
  EXPECT_STREQ(XtName(items[0]), "historyItem1");
  EXPECT_STREQ(XtName(items[28]), "historyItem29");
  EXPECT_STREQ(XtName(items[29]), "historyTruncated");
  EXPECT_NE(LabelOf(items[29]), "historyTruncated");
  EXPECT_EQ(LabelOf(items[0]), "Page 31");
  int toggles = 0;
  for (Widget w : items)
    if (XmIsToggleButtonGadget(w)) {
      ++toggles;
      // The one toggle is Page 30, the current page; the newest page above it is an ordinary
      // button.
      EXPECT_EQ(w, items[1]);
      EXPECT_TRUE(XmToggleButtonGadgetGetState(w));
    }
  EXPECT_EQ(toggles, 1);
  xfdouble::shell().loadsInto.clear();
  Activate(items[3]);
  // Items run downwards from Page 31, so index 3 is Page 28.
  EXPECT_EQ(xfdouble::shell().loadsInto, std::vector<std::string>{"http://h/page28.html"});

  // The dialog of the same window lists every entry.
  fe_ShowHistoryDialog(c);
  int count = 0;
  XtVaGetValues(XmSelectionBoxGetChild(fe_HistoryDialogOf(c), XmDIALOG_LIST), XmNitemCount, &count, nullptr);
  // The dialog has no limit of thirty and shows all 31 entries, including the two that the menu
  // leaves out.
  EXPECT_EQ(count, 31);
  // A second refresh replaces the items instead of adding to them.
  fe_RefreshHistoryViews(c);
  EXPECT_EQ(Managed(menu).size(), 37u);
  XtDestroyWidget(menu);
  fe_RefreshHistoryViews(c);  // the menu is forgotten with its widget
}

}  // namespace
}  // namespace xftest
