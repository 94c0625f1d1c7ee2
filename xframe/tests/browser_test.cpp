// The browser window's widget tree with the program's fallback resources:
// its menubar, every menu (opened once), the toolbar, the location bar and
// the document popup show real texts, never a label equal to a widget's
// name; the location bar's label follows editing; the popup of empty
// document space has the groups a user expects.
#include <gtest/gtest.h>
#include "tests/support/fallback.h"
#include "xframe/tests/frames.h"

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/Xatom.h>
#include <Xm/CascadeB.h>
#include <Xm/CascadeBG.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/SeparatoG.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/ToggleBG.h>

#include "compat/combobox/vorcombo.h"
#include "history/bmtree.h"
#include "history/ghist.h"
#include "net/neturl.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "widgets/Button.h"
#include "widgets/ToolBox.h"
#include "widgets/Util.h"
#include "xdialogs/taskdialogs.h"
#include "xdialogs/xdcalls.h"
#include "xframe/browser.h"
#include "xframe/command.h"
#include "xframe/dragsites.h"
#include "xframe/htmlview.h"
#include "xframe/menu.h"
#include "xframe/personaltb.h"
#include "xframe/toolbox.h"
#include "xframe/urlbar.h"
#include "xview/xvclip.h"
#include "xview/xvimage.h"

namespace xftest {
namespace {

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

// Every label-like widget under w (popups and pulldowns included) whose
// text is its own name; cascades are opened first so their menus exist.
void Walk(Widget w, std::vector<std::string>* faults, int* labels) {
  if (!w || w->core.being_destroyed) return;
  if (XmIsCascadeButton(w) || XmIsCascadeButtonGadget(w)) XtCallCallbacks(w, XmNcascadingCallback, nullptr);
  if ((XmIsLabel(w) || XmIsLabelGadget(w)) && XtIsManaged(w)) {
    unsigned char type = XmSTRING;
    XtVaGetValues(w, XmNlabelType, &type, nullptr);
    if (type == XmSTRING) {
      ++*labels;
      std::string text = LabelOf(w);
      if (text == XtName(w)) faults->push_back(std::string(XtName(XtParent(w))) + "." + XtName(w));
    }
  }
  if (XtIsComposite(w)) {
    auto* c = reinterpret_cast<CompositeWidget>(w);
    std::vector<Widget> kids(c->composite.children, c->composite.children + c->composite.num_children);
    for (Widget k : kids) Walk(k, faults, labels);
  }
  if (!XtIsWidget(w)) return;  // gadgets have no popups
  std::vector<Widget> popups(w->core.popup_list, w->core.popup_list + w->core.num_popups);
  for (Widget p : popups) Walk(p, faults, labels);
}

class BrowserFrames : public Frames {
 protected:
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
      close(fd);
      PREF_Init(path);
      prefsPath_ = path;
    }
  }
  static void TearDownTestSuite() {
    if (!prefsPath_.empty()) unlink(prefsPath_.c_str());
    prefsPath_.clear();
    delete x_;
    x_ = nullptr;
  }
};

TEST_F(BrowserFrames, EveryWidgetShowsItsText) {
  ViewContext* c = fe_MakeFrameOfType(x_->top(), nullptr, nullptr, nullptr, 0, 0, nullptr);
  ASSERT_NE(c, nullptr);
  auto* f = static_cast<VOR_BrowserFrame*>(VOR_FrameForContext(c));
  ASSERT_TRUE(x_->WaitViewable(f->shell()));
  for (const char* menu : {"fileMenu", "editMenu", "viewMenu", "goMenu", "windowMenu", "helpMenu"}) {
    Widget item = f->menubar()->findItem(menu, 4);
    ASSERT_NE(item, nullptr) << menu;
    EXPECT_NE(LabelOf(item), menu);
    KeySym mnemonic = 0;
    XtVaGetValues(item, XmNmnemonic, &mnemonic, nullptr);
    EXPECT_NE(mnemonic, 0u) << menu;
  }
  EXPECT_EQ(LabelOf(f->menubar()->findItem("fileMenu", 4)), "File");
  EXPECT_EQ(LabelOf(f->menubar()->findItem("goMenu", 4)), "Go");
  std::vector<std::string> faults;
  int labels = 0;
  Walk(f->shell(), &faults, &labels);
  EXPECT_GT(labels, 40);  // the menus were walked, not only the bar
  EXPECT_EQ(faults, std::vector<std::string>{});
  // Reload as the shared texts give it.
  Widget reload = f->menubar()->findItem("reload", 1);
  ASSERT_NE(reload, nullptr);
  EXPECT_EQ(LabelOf(reload), "Reload");
  XmString accel = nullptr;
  XtVaGetValues(reload, XmNacceleratorText, &accel, nullptr);
  ASSERT_NE(accel, nullptr);
  char* a =
      static_cast<char*>(XmStringUnparse(accel, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  EXPECT_STREQ(a, "Alt+R");
  XtFree(a);
  XmStringFree(accel);
}

// Return in the location field hands the keys back: the field gives up the
// focus, so that space and the arrows scroll the page again.
TEST_F(BrowserFrames, ReturnInTheLocationFieldGivesUpTheFocus) {
  ViewContext* c = fe_MakeFrameOfType(x_->top(), nullptr, nullptr, nullptr, 0, 0, nullptr);
  ASSERT_NE(c, nullptr);
  auto* f = static_cast<VOR_BrowserFrame*>(VOR_FrameForContext(c));
  ASSERT_TRUE(x_->WaitViewable(f->shell()));
  Widget field = f->locationBar()->textField();
  ASSERT_TRUE(XmProcessTraversal(field, XmTRAVERSE_CURRENT));
  ASSERT_EQ(XmGetFocusWidget(f->shell()), field);
  XmTextFieldSetString(field, const_cast<char*>("about:blank"));
  XEvent e{};
  e.xkey.type = KeyPress;
  e.xkey.display = x_->display();
  e.xkey.window = XtWindow(field);
  XtCallActionProc(field, "activate", &e, nullptr, 0);
  x_->Drain();
  EXPECT_NE(XmGetFocusWidget(f->shell()), field);
}

// A press in the page takes the keys back from the location field.
TEST_F(BrowserFrames, APressInThePageTakesTheFocusFromTheLocationField) {
  ViewContext* c = fe_MakeFrameOfType(x_->top(), nullptr, nullptr, nullptr, 0, 0, nullptr);
  ASSERT_NE(c, nullptr);
  auto* f = static_cast<VOR_BrowserFrame*>(VOR_FrameForContext(c));
  ASSERT_TRUE(x_->WaitViewable(f->shell()));
  Widget field = f->locationBar()->textField();
  ASSERT_TRUE(XmProcessTraversal(field, XmTRAVERSE_CURRENT));
  ASSERT_EQ(XmGetFocusWidget(f->shell()), field);
  Widget area = c->feData->drawingArea;
  XEvent e{};
  e.xbutton.type = ButtonPress;
  e.xbutton.display = x_->display();
  e.xbutton.window = XtWindow(area);
  e.xbutton.button = 1;
  e.xbutton.x = e.xbutton.y = 20;
  XtCallActionProc(area, "ArmLink", &e, nullptr, 0);
  e.xbutton.type = ButtonRelease;
  XtCallActionProc(area, "DisarmLink", &e, nullptr, 0);
  x_->Drain();
  EXPECT_NE(XmGetFocusWidget(f->shell()), field);
}

TEST_F(BrowserFrames, TheLocationLabelFollowsEditing) {
  ViewContext* c = fe_MakeFrameOfType(x_->top(), nullptr, nullptr, nullptr, 0, 0, nullptr);
  ASSERT_NE(c, nullptr);
  auto* f = static_cast<VOR_BrowserFrame*>(VOR_FrameForContext(c));
  VOR_URLBar* bar = f->locationBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(LabelOf(bar->label()), "Location:");
  XmTextFieldSetString(bar->textField(), const_cast<char*>("http://typed.example/"));
  EXPECT_EQ(LabelOf(bar->label()), "Go To:");
  URLRecord shown{};
  shown.address = const_cast<char*>("http://shown.example/");
  bar->setURL(&shown);
  EXPECT_EQ(LabelOf(bar->label()), "Location:");
  char* text = XmTextFieldGetString(bar->textField());
  EXPECT_STREQ(text, "http://shown.example/");
  XtFree(text);
  shown.address = const_cast<char*>("about:blank");
  bar->setURL(&shown);
  text = XmTextFieldGetString(bar->textField());
  EXPECT_STREQ(text, "");
  XtFree(text);
  // A Latin-1 page's raw byte in a UTF-8 locale shows escaped (the toolkit
  // read past its copy of such a text); a valid one shows as it is.
  std::string before = setlocale(LC_CTYPE, nullptr);
  if (setlocale(LC_CTYPE, "C.UTF-8")) {
    shown.address = const_cast<char*>("http://shown.example/caf\xE9 menu.html");
    bar->setURL(&shown);
    text = XmTextFieldGetString(bar->textField());
    EXPECT_STREQ(text, "http://shown.example/caf%E9 menu.html");
    XtFree(text);
    shown.address = const_cast<char*>("http://shown.example/caf\xC3\xA9.html");
    bar->setURL(&shown);
    text = XmTextFieldGetString(bar->textField());
    EXPECT_STREQ(text, "http://shown.example/caf\xC3\xA9.html");
    XtFree(text);
  }
  setlocale(LC_CTYPE, before.c_str());
}

// The page icon sits left of the label, shows a picture and drags the
// address the bar shows; a javascript: address does not drag.
TEST_F(BrowserFrames, TheProxyIconDragsTheShownAddress) {
  ViewContext* c = fe_MakeFrameOfType(x_->top(), nullptr, nullptr, nullptr, 0, 0, nullptr);
  ASSERT_NE(c, nullptr);
  VOR_URLBar* bar = static_cast<VOR_BrowserFrame*>(VOR_FrameForContext(c))->locationBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(bar->proxyIcon(), nullptr);
  Widget icon = bar->proxyIcon()->mainWidget();
  EXPECT_TRUE(XtIsManaged(icon));
  unsigned char layout = 0;
  Pixmap picture = None;
  Widget left = nullptr;
  XtVaGetValues(icon, XmNbuttonLayout, &layout, XtNpixmap, &picture, nullptr);
  XtVaGetValues(bar->label(), XmNleftWidget, &left, nullptr);
  EXPECT_EQ(layout, XmBUTTON_PIXMAP_ONLY);
  EXPECT_NE(picture, None);
  EXPECT_EQ(left, icon);
  ASSERT_NE(bar->locationDrag(), nullptr);
  EXPECT_FALSE(bar->locationDrag()->dragStart(0, 0));  // nothing shown yet
  URLRecord shown{};
  shown.address = const_cast<char*>("http://shown.example/page.html");
  bar->setURL(&shown);
  ASSERT_NE(bar->locationDrag()->dragURLText(), nullptr);
  EXPECT_STREQ(bar->locationDrag()->dragURLText(), "http://shown.example/page.html");
  EXPECT_TRUE(bar->locationDrag()->dragStart(0, 0));
  char* data = bar->locationDrag()->getTargetData(XA_STRING);
  EXPECT_STREQ(data, "http://shown.example/page.html");
  XtFree(data);
  shown.address = const_cast<char*>("javascript:alert(1)");
  bar->setURL(&shown);
  EXPECT_FALSE(bar->locationDrag()->dragStart(0, 0));
}

// The mail windows' page icon: a one-pixel jitter starts no drag, a longer
// move does, the release drops and ends it and takes the drag icon away;
// button 3 and an icon without a drag type never drag.
std::vector<int> g_phases;
void* g_source = nullptr;
void RecordPhase(Widget, XtPointer, int phase, fe_DragState* drag, XEvent*) {
  g_phases.push_back(phase);
  g_source = drag->source;
}

TEST_F(BrowserFrames, TheProxyIconDragsOnlyPastAJitter) {
  ViewContext* c = fe_MakeFrameOfType(x_->top(), nullptr, nullptr, nullptr, 0, 0, nullptr);
  ASSERT_NE(c, nullptr);
  auto* f = static_cast<VOR_BrowserFrame*>(VOR_FrameForContext(c));
  Widget shell =
      XtVaCreatePopupShell("proxyTest", topLevelShellWidgetClass, x_->top(), XtNwidth, 80, XtNheight, 40, nullptr);
  Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell, nullptr);
  fe_IconPixmaps picture{};
  picture.width = picture.height = 16;
  picture.pixmap = XCreatePixmap(x_->display(), DefaultRootWindow(x_->display()), 16, 16,
                                 DefaultDepth(x_->display(), DefaultScreen(x_->display())));
  auto* icon = new VOR_ProxyIcon(f, form, "mailProxyIcon", &picture);
  XtManageChild(icon->mainWidget());
  XtPopup(shell, XtGrabNone);
  ASSERT_TRUE(x_->WaitViewable(shell));
  fe_AddDropShell(shell, RecordPhase, nullptr);
  int data = 0;
  auto send = [&](int type, unsigned button, int rootX, int rootY) {
    XEvent e{};
    e.type = type;
    e.xany.display = x_->display();
    e.xany.window = XtWindow(icon->mainWidget());
    if (type == MotionNotify) {
      e.xmotion.root = DefaultRootWindow(x_->display());
      e.xmotion.x_root = rootX;
      e.xmotion.y_root = rootY;
      e.xmotion.state = Button1Mask;
    } else {
      e.xbutton.root = DefaultRootWindow(x_->display());
      e.xbutton.button = button;
      e.xbutton.x_root = rootX;
      e.xbutton.y_root = rootY;
    }
    XtDispatchEvent(&e);
  };
  // No drag type yet.
  send(ButtonPress, 1, 100, 100);
  send(MotionNotify, 0, 130, 100);
  send(ButtonRelease, 1, 130, 100);
  EXPECT_TRUE(g_phases.empty());
  icon->setDragInfo(3, &data, RecordPhase);
  send(ButtonPress, 3, 100, 100);
  send(MotionNotify, 0, 130, 100);
  EXPECT_FALSE(icon->dragRunning());
  send(ButtonRelease, 3, 130, 100);
  send(ButtonPress, 1, 100, 100);
  send(MotionNotify, 0, 101, 100);
  EXPECT_FALSE(icon->dragRunning());
  EXPECT_TRUE(g_phases.empty());
  send(MotionNotify, 0, 110, 100);
  EXPECT_TRUE(icon->dragRunning());
  EXPECT_NE(fe_dragState.dragWindow, nullptr);
  send(MotionNotify, 0, 111, 100);  // once running every move counts
  send(ButtonRelease, 1, 5000, 5000);
  EXPECT_FALSE(icon->dragRunning());
  EXPECT_EQ(g_phases, (std::vector<int>{0, 1, 1, 3}));
  EXPECT_EQ(g_source, &data);
  EXPECT_EQ(fe_dragState.dragWindow, nullptr);
  XtDestroyWidget(shell);
  x_->Drain();
  XFreePixmap(x_->display(), picture.pixmap);
}

TEST_F(BrowserFrames, ThePopupOfEmptySpaceHasItsGroups) {
  ViewContext* c = fe_MakeFrameOfType(x_->top(), nullptr, nullptr, nullptr, 0, 0, nullptr);
  ASSERT_NE(c, nullptr);
  auto* f = static_cast<VOR_BrowserFrame*>(VOR_FrameForContext(c));
  ASSERT_TRUE(x_->WaitViewable(f->shell()));
  Widget area = c->feData->drawingArea;
  ASSERT_NE(area, nullptr);
  XEvent e{};
  e.xbutton.type = ButtonPress;
  e.xbutton.display = x_->display();
  e.xbutton.window = XtWindow(area);
  e.xbutton.button = 3;
  e.xbutton.x = e.xbutton.y = 20;
  VOR_CommandRequest request(VOR_CommandRequest::Action, area, &e);
  f->htmlView()->runCommand("showPopup", nullptr, &request);
  const char* names[32];
  int n = VOR_HTMLView::popupItems(f->htmlView(), names, 32);
  std::vector<std::string> got(names, names + n);
  EXPECT_EQ(got, (std::vector<std::string>{"back", "forward", "frameReload", "--", "framePageSource", "framePageInfo",
                                           "--", "addBookmark", "sendPage"}));
  ASSERT_NE(f->htmlView()->popup(), nullptr);
  std::vector<std::string> faults;
  int labels = 0;
  Walk(f->htmlView()->popup()->mainWidget(), &faults, &labels);
  EXPECT_EQ(faults, std::vector<std::string>{});
}

// Find Again is on only once the window has a text to look for.
TEST_F(BrowserFrames, FindAgainNeedsAPreviousText) {
  ViewContext* c = fe_MakeFrameOfType(x_->top(), nullptr, nullptr, nullptr, 0, 0, nullptr);
  ASSERT_NE(c, nullptr);
  auto* f = static_cast<VOR_BrowserFrame*>(VOR_FrameForContext(c));
  EXPECT_FALSE(f->commandEnabled("findAgain", nullptr, nullptr));
  f->runCommand("findInObject", nullptr, nullptr);
  FindState* find = fe_FindStateOf(c);
  ASSERT_NE(find, nullptr);
  EXPECT_FALSE(f->commandEnabled("findAgain", nullptr, nullptr));
  free(find->text);
  find->text = strdup("word");
  EXPECT_TRUE(f->commandEnabled("findAgain", nullptr, nullptr));
  XtUnmanageChild(find->dialog);
}

// The Window menu's Bookmarks, Tools and Server Tools submenus hold their
// commands, each with its own text.
TEST_F(BrowserFrames, TheWindowMenusSubmenusHoldTheirCommands) {
  ViewContext* c = fe_MakeFrameOfType(x_->top(), nullptr, nullptr, nullptr, 0, 0, nullptr);
  ASSERT_NE(c, nullptr);
  auto* f = static_cast<VOR_BrowserFrame*>(VOR_FrameForContext(c));
  ASSERT_TRUE(x_->WaitViewable(f->shell()));
  std::vector<std::string> faults;
  int labels = 0;
  Walk(f->shell(), &faults, &labels);  // opens every cascade
  EXPECT_EQ(faults, std::vector<std::string>{});
  struct {
    const char* command;
    const char* label;
  } items[] = {{"addBookmark", "Add Bookmark"},
               {"openBookmarks", "Edit Bookmarks..."},
               {"openHistory", "History"},
               {"openFolders", "Message Folders"},
               {"javaConsole", "Java Console"},
               {"editConfiguration", "Edit Configuration"},
               {"manageMailingList", "Manage Mailing List"},
               {"moderateDiscussion", "Moderate Discussion"}};
  for (const auto& item : items) {
    Widget w = f->menubar()->findItem(item.command, 1);
    ASSERT_NE(w, nullptr) << item.command;
    EXPECT_EQ(LabelOf(w), item.label);
  }
  EXPECT_NE(f->menubar()->findItem("placesSubmenu", 4), nullptr);
}

// Add Bookmark (the Window menu's and the popup's) is on once the window
// shows a page and files that page, by its title, among the new bookmarks.
TEST_F(BrowserFrames, AddBookmarkFilesTheShownPage) {
  ViewContext* c = fe_MakeFrameOfType(x_->top(), nullptr, nullptr, nullptr, 0, 0, nullptr);
  ASSERT_NE(c, nullptr);
  auto* f = static_cast<VOR_BrowserFrame*>(VOR_FrameForContext(c));
  EXPECT_FALSE(f->commandEnabled("addBookmark", nullptr, nullptr));
  URLRecord* r = NET_AllocURLRecord("http://h/shown.html", 0);
  SHL_PushEntry(c, SHL_EntryFromURL(c, r, "Shown page"));
  NET_ReleaseURLRecord(r);
  EXPECT_TRUE(f->commandEnabled("addBookmark", nullptr, nullptr));
  BMK_Node* folder = BMK_NewBookmarksFolder(fe_BookmarkContext());
  ASSERT_NE(folder, nullptr);
  f->runCommand("addBookmark", nullptr, nullptr);
  ASSERT_NE(folder->lastChild, nullptr);
  EXPECT_EQ(folder->lastChild->name, "Shown page");
  EXPECT_EQ(folder->lastChild->address, "http://h/shown.html");
}

// The Edit menu's clipboard items show their texts and act on the focused
// field through the clipboard commands: select all, copy, paste back after
// the field was emptied; cut and copy are off without a selection.
TEST_F(BrowserFrames, TheEditMenuCutsCopiesAndPastesInTheFocusedField) {
  ViewContext* c = fe_MakeFrameOfType(x_->top(), nullptr, nullptr, nullptr, 0, 0, nullptr);
  ASSERT_NE(c, nullptr);
  auto* f = static_cast<VOR_BrowserFrame*>(VOR_FrameForContext(c));
  ASSERT_TRUE(x_->WaitViewable(f->shell()));
  struct Item {
    const char* name;
    const char* label;
    KeySym mnemonic;
    const char* accelerator;
  };
  const Item items[] = {{"cut", "Cut", XK_t, "Alt+X"},
                        {"copy", "Copy", XK_C, "Alt+C"},
                        {"paste", "Paste", XK_P, "Alt+V"},
                        {"selectAll", "Select All", XK_A, "Alt+A"}};
  Widget editMenu = f->menubar()->findItem("editMenu", 4);
  ASSERT_NE(editMenu, nullptr);
  XtCallCallbacks(editMenu, XmNcascadingCallback, nullptr);
  for (const Item& it : items) {
    Widget w = f->menubar()->findItem(it.name, 1);
    ASSERT_NE(w, nullptr) << it.name;
    EXPECT_EQ(LabelOf(w), it.label);
    KeySym mnemonic = 0;
    XmString accel = nullptr;
    XtVaGetValues(w, XmNmnemonic, &mnemonic, XmNacceleratorText, &accel, nullptr);
    EXPECT_EQ(mnemonic, it.mnemonic) << it.name;
    ASSERT_NE(accel, nullptr) << it.name;
    char* a =
        static_cast<char*>(XmStringUnparse(accel, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    EXPECT_STREQ(a, it.accelerator);
    XtFree(a);
    XmStringFree(accel);
  }
  Widget field = f->locationBar()->textField();
  XmTextFieldSetString(field, const_cast<char*>("http://typed.example/"));
  ASSERT_TRUE(XmProcessTraversal(field, XmTRAVERSE_CURRENT));
  ASSERT_EQ(XmGetFocusWidget(f->shell()), field);
  VOR_HTMLView* view = f->htmlView();
  XmTextFieldClearSelection(field, CurrentTime);
  EXPECT_FALSE(view->commandEnabled("cut", nullptr, nullptr));
  EXPECT_FALSE(view->commandEnabled("copy", nullptr, nullptr));
  auto activate = [&](const char* name) {
    Widget w = f->menubar()->findItem(name, 1);
    XmPushButtonCallbackStruct cbs{};
    cbs.reason = XmCR_ACTIVATE;
    XtCallCallbacks(w, XmNactivateCallback, &cbs);
  };
  activate("selectAll");
  EXPECT_TRUE(view->commandEnabled("cut", nullptr, nullptr));
  activate("copy");
  ASSERT_NE(fe_ClipboardText(), nullptr);
  EXPECT_STREQ(fe_ClipboardText(), "http://typed.example/");
  XmTextFieldSetString(field, const_cast<char*>(""));
  EXPECT_TRUE(view->commandEnabled("paste", nullptr, nullptr));
  activate("paste");
  char* text = XmTextFieldGetString(field);
  EXPECT_STREQ(text, "http://typed.example/");
  XtFree(text);
  activate("selectAll");
  activate("cut");
  text = XmTextFieldGetString(field);
  EXPECT_STREQ(text, "");
  XtFree(text);
  EXPECT_STREQ(fe_ClipboardText(), "http://typed.example/");
}

// The drop-down list is the history file: newest first, a repeat moves up,
// an eleventh address drops the oldest from the list and the file; the
// file's first line is skipped whatever it holds, blanks and comments are
// no addresses.
TEST_F(BrowserFrames, TheLocationHistoryKeepsTenAddresses) {
  cvtest::TempDir dir("history");
  std::string path = dir / "history.list";
  cvtest::WriteFile(path, "http://header.example/\n\n   http://kept.example/  \n# a comment\nhttp://kept.example/\n");
  char lines[10][1024];
  ASSERT_EQ(VOR_URLBar::readHistoryFile(path.c_str(), lines, 10), 1);
  EXPECT_STREQ(lines[0], "http://kept.example/");
  PREF_WriteString("browser.user_history_file", path.c_str());
  ViewContext* c = fe_MakeFrameOfType(x_->top(), nullptr, nullptr, nullptr, 0, 0, nullptr);
  ASSERT_NE(c, nullptr);
  VOR_URLBar* bar = static_cast<VOR_BrowserFrame*>(VOR_FrameForContext(c))->locationBar();
  ASSERT_EQ(VorComboBoxItemCount(bar->comboBox()), 1);
  std::vector<std::string> addresses;
  for (int i = 0; i < 11; ++i) addresses.push_back("http://site" + std::to_string(i) + ".example/");
  for (std::string& a : addresses) {
    URLRecord url{};
    url.address = a.data();
    bar->addToHistory(&url);
  }
  URLRecord again{};
  again.address = addresses[3].data();
  bar->addToHistory(&again);
  std::string want = "# Corvanis User History File\n# Version: 4.73\n# This is a generated file!  Do not edit.\n\n";
  want += addresses[3] + "\n";
  for (int i = 10; i >= 1; --i)
    if (i != 3) want += addresses[i] + "\n";
  EXPECT_EQ(cvtest::ReadFile(path), want);
  EXPECT_EQ(VorComboBoxItemCount(bar->comboBox()), 10);
  PREF_WriteString("browser.user_history_file", "");
}

// "openOrBringUpBrowser" from the only browser window, the one in use,
// opens a second one; with two, the one used least recently comes up.
TEST_F(BrowserFrames, BringUpOpensASecondWindowFromTheOnlyOne) {
  ViewContext* c = fe_MakeFrameOfType(x_->top(), nullptr, nullptr, nullptr, 0, 0, nullptr);
  ASSERT_NE(c, nullptr);
  fe_PromoteContext(c);
  ASSERT_EQ(fe_BringUpBrowserWindow(x_->top()), 0);
  XPObjectList* browsers = VOR_VellumoApp::singleton()->framesOfType(0);
  EXPECT_EQ(browsers ? XP_ListLength(browsers) : 0, 2);
  ASSERT_EQ(fe_BringUpBrowserWindow(x_->top()), 0);
  browsers = VOR_VellumoApp::singleton()->framesOfType(0);
  EXPECT_EQ(browsers ? XP_ListLength(browsers) : 0, 2);
}

// Toolbar memory: what the user does to the three toolbox items in one
// window (hide, close a tab, move) is how the next window opens; a window
// a script shaped neither follows nor changes it.
TEST_F(BrowserFrames, TheNextWindowOpensWithTheToolbarsAsTheUserLeftThem) {
  for (const char* item : {"Navigation_Toolbar", "Location_Toolbar", "Personal_Toolbar"})
    for (const char* field : {"showing", "open"})
      PREF_WriteBool((std::string("custtoolbar.Browser.") + item + "." + field).c_str(), true);
  auto browser = [&](WindowChrome* chrome) {
    ViewContext* c = fe_MakeFrameOfType(x_->top(), nullptr, nullptr, nullptr, 0, 0, chrome);
    EXPECT_NE(c, nullptr);
    return c ? static_cast<VOR_BrowserFrame*>(VOR_FrameForContext(c)) : nullptr;
  };
  auto names = [](VOR_BrowserFrame* f) {
    std::vector<const VOR_ToolboxItem*> byPlace(3);
    for (const VOR_ToolboxItem* item :
         {static_cast<VOR_ToolboxItem*>(f->toolbar()), static_cast<VOR_ToolboxItem*>(f->locationBar()),
          static_cast<VOR_ToolboxItem*>(f->personalToolbar())}) {
      int at = const_cast<VOR_ToolboxItem*>(item)->position();
      if (at >= 0 && at < 3) byPlace[at] = item;
    }
    std::string out;
    for (const VOR_ToolboxItem* item : byPlace)
      out += item == f->toolbar() ? "T" : item == static_cast<VOR_ToolboxItem*>(f->locationBar()) ? "L" : "P";
    return out;
  };
  VOR_BrowserFrame* first = browser(nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(names(first), "TLP");  // the built-in arrangement, untouched by the defaults
  VOR_CommandRequest request(VOR_CommandRequest::Callback, first->shell());
  first->runCommand(VOR_CommandNameIntern("togglePersonalToolbar"), nullptr, &request);
  first->runCommand(VOR_CommandNameIntern("toggleNavigationToolbar"), nullptr, &request);
  bool showing = true;
  EXPECT_EQ(PREF_ReadBool("custtoolbar.Browser.Personal_Toolbar.showing", &showing), 0);
  EXPECT_FALSE(showing);

  // The location bar's tab closed and the bar moved to the top, as the
  // toolbox reports them.
  Widget box = first->toolbox()->mainWidget();
  Widget locationItem = first->locationBar()->mainWidget();
  VorToolBoxCallbackStruct closed{XmCR_ACTIVATE, nullptr, locationItem, nullptr, first->locationBar()->position()};
  XtCallCallbacks(box, XmNcloseCallback, &closed);
  VorToolBoxItemSetPosition(box, locationItem, 0);
  VorToolBoxCallbackStruct snapped{XmCR_ACTIVATE, nullptr, locationItem, nullptr, 0};
  XtCallCallbacks(box, XmNsnapCallback, &snapped);
  EXPECT_EQ(names(first), "LTP");

  VOR_BrowserFrame* second = browser(nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(second->personalToolbar()->isManaged());
  EXPECT_FALSE(second->toolbar()->isManaged());
  EXPECT_TRUE(second->locationBar()->isManaged());
  EXPECT_FALSE(second->locationBar()->isOpen());
  EXPECT_EQ(names(second), "LTP");

  // A scripted window keeps its chrome and leaves the stored state alone.
  WindowChrome chrome = {};
  chrome.resizable = chrome.closable = chrome.showMenubar = 1;
  chrome.showToolbar = chrome.showLocationBar = chrome.showPersonalToolbar = 1;
  VOR_BrowserFrame* scripted = browser(&chrome);
  ASSERT_NE(scripted, nullptr);
  EXPECT_TRUE(scripted->personalToolbar()->isManaged());
  EXPECT_TRUE(scripted->locationBar()->isOpen());
  VOR_CommandRequest scriptedRequest(VOR_CommandRequest::Callback, scripted->shell());
  scripted->runCommand(VOR_CommandNameIntern("togglePersonalToolbar"), nullptr, &scriptedRequest);
  scripted->runCommand(VOR_CommandNameIntern("togglePersonalToolbar"), nullptr, &scriptedRequest);
  EXPECT_EQ(PREF_ReadBool("custtoolbar.Browser.Personal_Toolbar.showing", &showing), 0);
  EXPECT_FALSE(showing);

  // Shown again and reopened: the next window has them back.
  second->runCommand(VOR_CommandNameIntern("togglePersonalToolbar"), nullptr, &request);
  second->runCommand(VOR_CommandNameIntern("toggleNavigationToolbar"), nullptr, &request);
  VorToolBoxCallbackStruct opened{XmCR_ACTIVATE, nullptr, second->locationBar()->mainWidget(), nullptr,
                                  second->locationBar()->position()};
  XtCallCallbacks(second->toolbox()->mainWidget(), XmNopenCallback, &opened);
  VOR_BrowserFrame* third = browser(nullptr);
  ASSERT_NE(third, nullptr);
  EXPECT_TRUE(third->personalToolbar()->isManaged());
  EXPECT_TRUE(third->toolbar()->isManaged());
  EXPECT_TRUE(third->locationBar()->isOpen());
  EXPECT_EQ(names(third), "LTP");
}

}  // namespace
}  // namespace xftest

namespace xftest {
namespace {

int g_reloads = 0;
void CountChange(VOR_NotificationCenter*, VOR_NotificationCenter*, void*, void* id) {
  if (reinterpret_cast<intptr_t>(id) == 39) ++g_reloads;
}

// View > Character Set: the identifiers in order, a choice checks itself
// and shows the page again in it, the one in use changes nothing.
TEST_F(BrowserFrames, TheCharacterSetMenuListsItsEncodingsAndChangesThePagesOwn) {
  ViewContext* c = fe_MakeFrameOfType(x_->top(), nullptr, nullptr, nullptr, 0, 0, nullptr);
  ASSERT_NE(c, nullptr);
  auto* f = static_cast<VOR_BrowserFrame*>(VOR_FrameForContext(c));
  ASSERT_TRUE(x_->WaitViewable(f->shell()));
  XtCallCallbacks(f->menubar()->findItem("viewMenu", 4), XmNcascadingCallback, nullptr);
  Widget cascade = f->menubar()->findItem("encodingSubmenu", 4);
  ASSERT_NE(cascade, nullptr);
  EXPECT_EQ(LabelOf(cascade), "Character Set");
  XtCallCallbacks(cascade, XmNcascadingCallback, nullptr);
  Widget pulldown = nullptr;
  XtVaGetValues(cascade, XmNsubMenuId, &pulldown, nullptr);
  ASSERT_NE(pulldown, nullptr);
  std::vector<std::string> shown;
  std::vector<Widget> toggles;
  auto* menu = reinterpret_cast<CompositeWidget>(pulldown);
  for (Cardinal i = 0; i < menu->composite.num_children; ++i) {
    Widget w = menu->composite.children[i];
    if (XmIsSeparatorGadget(w) || XmIsSeparator(w)) shown.push_back("--");
    else shown.push_back(LabelOf(w));
    if (XmIsToggleButtonGadget(w)) toggles.push_back(w);
  }
  const std::vector<std::string> expected = {"Western (ISO-8859-1)",
                                             "Western (ISO-8859-15)",
                                             "--",
                                             "Central European (ISO-8859-2)",
                                             "Central European (Windows-1250)",
                                             "--",
                                             "Japanese (Auto-Detect)",
                                             "Japanese (Shift_JIS)",
                                             "Japanese (EUC-JP)",
                                             "--",
                                             "Traditional Chinese (Big5)",
                                             "Traditional Chinese (EUC-TW)",
                                             "--",
                                             "Simplified Chinese (GB2312)",
                                             "--",
                                             "Korean (EUC-KR)",
                                             "--",
                                             "Cyrillic (ISO-8859-5)",
                                             "Cyrillic (KOI8-R)",
                                             "Cyrillic (Windows-1251)",
                                             "Cyrillic (CP-866)",
                                             "--",
                                             "Greek (ISO-8859-7)",
                                             "Greek (Windows-1253)",
                                             "--",
                                             "Turkish (ISO-8859-9)",
                                             "--",
                                             "Unicode (UTF-8)",
                                             "Unicode (UTF-7)",
                                             "--",
                                             "User-Defined",
                                             "--",
                                             "Set Default Character Set"};
  EXPECT_EQ(shown, expected);
  ASSERT_EQ(toggles.size(), 21u);

  // Choosing Cyrillic (KOI8-R), as the user's click does.
  int before = FE_DocCharsetOf(c);
  g_reloads = 0;
  f->subscribe(VOR_Frame::encodingChanged, f, CountChange);
  XmToggleButtonGadgetSetState(toggles[12], True, True);
  EXPECT_EQ(FE_DocCharsetOf(c), 39);
  EXPECT_EQ(g_reloads, 1);
  XtCallCallbacks(cascade, XmNcascadingCallback, nullptr);
  EXPECT_TRUE(XmToggleButtonGadgetGetState(toggles[12]));
  EXPECT_FALSE(XmToggleButtonGadgetGetState(toggles[0]));
  // The one in use again: nothing.
  FE_ChangeDocumentEncoding(c, 39);
  EXPECT_EQ(g_reloads, 1);
  EXPECT_NE(before, 39);
  f->unsubscribe(VOR_Frame::encodingChanged, f, CountChange);
}

}  // namespace
}  // namespace xftest
