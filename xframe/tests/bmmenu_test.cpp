// The bookmark menus over a real bookmarks file: the Window menu's
// Bookmarks submenu lists the tree and continues in "More Bookmarks"
// submenus, labels are cut in the middle, the File Bookmark submenu files
// the shown page, a dropped bookmark lands where the accent shows, and the
// text-only toolbar style leaves every item without a pixmap.
#include <gtest/gtest.h>
#include "tests/support/fallback.h"
#include "xframe/tests/frames.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/CascadeB.h>
#include <Xm/CascadeBG.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>

#include "charset/csid.h"
#include "history/bmtree.h"
#include "history/ghist.h"
#include "net/neturl.h"
#include "widgets/BmButton.h"
#include "widgets/BmCascade.h"
#include "widgets/Cascade.h"
#include "widgets/Util.h"
#include "xframe/bmmenu.h"
#include "xframe/bmwindow.h"

namespace xftest {
namespace {

// Returns the label's compound string as plain text, or "" when the widget has none. Motif hands
// back a copy of XmNlabelString, so both that copy and the unparsed text are freed here.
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

// Returns the children still alive, in menu order. Xt destroys in two phases and a dying child can
// stay in the list until the second, so counting it would spoil the item counts and positions. A
// null widget gives an empty list, which lets a cascade's missing submenu be passed in directly.
std::vector<Widget> Kids(Widget w) {
  std::vector<Widget> out;
  if (!w) return out;
  for (Cardinal i = 0; i < VorNumChildren(w); ++i)
    if (!VorChildrenList(w)[i]->core.being_destroyed) out.push_back(VorChildrenList(w)[i]);
  return out;
}

// Runs the cascading callbacks, which fill a menu, without posting it: no grab, no pointer, and a
// null event in the call data. The widget has to exist.
void Cascade(Widget w) {
  XmAnyCallbackStruct call{XmCR_CASCADING, nullptr};
  XtCallCallbacks(w, XmNcascadingCallback, &call);
}

// Runs the activate callbacks at once, as if the item had been chosen. Apart from the reason the
// call data is zero, so a callback finds no event in it.
void Activate(Widget w) {
  XmPushButtonCallbackStruct call{};
  call.reason = XmCR_ACTIVATE;
  XtCallCallbacks(w, XmNactivateCallback, &call);
}

// Leaves the top list open: whoever appends entries must also append the closing "</DL><p>".
std::string Header() { return "<!DOCTYPE CORVANIS-Bookmark-file-1>\n<TITLE>Mine</TITLE>\n<H1>Mine</H1>\n<DL><p>\n"; }

// Exactly 60 bytes, so it cannot fit the 40-byte label buffer and has to be cut.
const std::string kSixty = "A title of sixty characters that goes on and on for a while.";

// Five entries at the top: Beta, Tools, Nested, a separator and the long title. Tools holds a link
// but no folder, Nested holds a folder but no link; the File Bookmark test depends on that
// difference to see which folders get a submenu.
std::string SmallFile() {
  return Header() +
         "<DT><A HREF=\"http://b.example/\">Beta</A>\n"
         "<DT><H3>Tools</H3>\n<DL><p>\n<DT><A HREF=\"http://c.example/\">Gamma</A>\n</DL><p>\n"
         "<DT><H3>Nested</H3>\n<DL><p>\n<DT><H3>Inner</H3>\n<DL><p>\n</DL><p>\n</DL><p>\n"
         "<HR>\n"
         "<DT><A HREF=\"http://a.example/\">" +
         kSixty + "</A>\n</DL><p>\n";
}

// Puts every link in one folder, "Many", so the top menu stays at one item and only the folder's
// own menu overflows. Titles run from "Link 0" to "Link count-1".
std::string ManyLinks(int count) {
  std::string s = Header() + "<DT><H3>Many</H3>\n<DL><p>\n";
  for (int i = 0; i < count; ++i)
    s += "<DT><A HREF=\"http://h" + std::to_string(i) + ".example/\">Link " + std::to_string(i) + "</A>\n";
  return s + "</DL><p>\n</DL><p>\n";
}

// A frame that records the addresses it is asked to open.
struct OpeningFrame : TestFrame {
  explicit OpeningFrame(Widget top) : TestFrame(top, 0) {}
  // Catches openTargetUrl before the base class sees it, so choosing a bookmark loads nothing and
  // only leaves its address behind; a null address is kept as "". Other commands go on to
  // TestFrame.
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override {
    if (VOR_CommandIs(command, "openTargetUrl")) {
      opened.push_back(callData ? static_cast<const char*>(callData) : "");
      return;
    }
    TestFrame::runCommand(command, callData, request);
  }
  // Addresses in the order in which their items were activated.
  std::vector<std::string> opened;
};

using M = VOR_MenuItemSpec;
// A menubar with the Window menu alone, which holds both bookmark submenus. The row without a name
// closes the table.
M g_bar[] = {{"windowMenu", M::Cascade, VOR_WindowMenuSpec, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
             {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}};

class BookmarkMenus : public Frames {
 protected:
  // One toolkit and one preferences file serve the whole suite, so a preference set by one test is
  // still set in the next unless TearDown puts it back. If the toolkit can't start, x_ stays null
  // and no preferences file is made.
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
  // Undoes what outlives a window: the drop accent and the toolbar style preference. The bookmarks
  // file goes last, because a bookmark window writes its file as it is destroyed.
  void TearDown() override {
    VorBmAccentDisable();
    PREF_WriteInt("browser.chrome.toolbar_style", 2);
    Frames::TearDown();
    if (!file_.empty()) unlink(file_.c_str());
  }
  // A window on a bookmarks file of that text, its menubar installed.
  OpeningFrame* Open(const std::string& text) {
    // The preference has to name the new file before the frame and its menus exist, since they
    // take their bookmarks from it. The checks are EXPECT and not ASSERT because a function that
    // returns a value can't use ASSERT.
    char path[] = "/tmp/xframe-bookmarks-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    file_ = path;
    PREF_WriteString("browser.bookmark_file", path);
    auto* f = new OpeningFrame(x_->top());
    f->addView({});
    f->installMenubarSpec(g_bar);
    f->manage();
    EXPECT_TRUE(x_->WaitViewable(f->shell()));
    return f;
  }
  // The Bookmarks submenu, opened as a user would.
  Widget BookmarksMenu(VOR_Frame* f) {
    // The order matters: cascading the Window menu comes before the lookup of its Bookmarks item,
    // and cascading that item fills the submenu returned. Null means the item was not found.
    Cascade(f->menubar()->findItem("windowMenu", 4));
    Widget cascade = f->menubar()->findItem("bookmarksSubmenu", 4);
    if (!cascade) return nullptr;
    Cascade(cascade);
    return VorCascadeSubMenu(cascade);
  }
  // The generated items of a bookmark menu (after its fixed ones).
  std::vector<Widget> Generated(Widget cascade) {
    // Skips the first fixedItemCount() live children. The submenu must already hold at least that
    // many, so cascade it first; a cascade without a bookmark menu gives an empty list.
    VOR_BookmarkMenu* m = VOR_BookmarkMenu::forCascade(cascade);
    std::vector<Widget> kids = Kids(VorCascadeSubMenu(cascade));
    if (!m) return {};
    return std::vector<Widget>(kids.begin() + m->fixedItemCount(), kids.end());
  }
  ViewContext* bookmarks() { return fe_BookmarkWindowContext(); }
  std::string file_;
};

TEST(BookmarkLabels, TitlesAreCutInTheMiddleToFortyBytes) {
  struct {
    std::string name, address;
    int16_t kind;
    std::string expected;
  } cases[] = {
      {"Short", "http://x/", BMK_Link, "Short"},
      {"", "http://h/dir/page.html", BMK_Link, "page.html"},
      {"", "http://h/dir/", BMK_Link, "dir"},
      {"", "", BMK_Link, "Untitled"},
      {"", "", BMK_Separator, "-------------------------"},
  };
  for (const auto& c : cases) {
    BMK_Node node;
    node.kind = c.kind;
    node.name = c.name;
    node.address = c.address;
    char buffer[40];
    VOR_BookmarkLabelText(&node, CS_LATIN1, buffer);
    EXPECT_EQ(std::string(buffer), c.expected) << c.name << "|" << c.address;
  }
  BMK_Node sixty;
  sixty.kind = BMK_Link;
  sixty.name = kSixty;
  char buffer[40];
  VOR_BookmarkLabelText(&sixty, CS_LATIN1, buffer);
  std::string cut = buffer;
  // At most 39 bytes, as the fortieth holds the terminating zero, and at least 30, so that the cut
  // doesn't waste the room. The first 8 and last 6 bytes must survive on either side of the dots.
  EXPECT_LE(cut.size(), 39u);
  EXPECT_GE(cut.size(), 30u);
  EXPECT_NE(cut.find("..."), std::string::npos);
  EXPECT_EQ(cut.substr(0, 8), kSixty.substr(0, 8));
  EXPECT_EQ(cut.substr(cut.size() - 6), kSixty.substr(kSixty.size() - 6));
  // Multibyte text is cut between characters, never inside one.
  BMK_Node wide;
  wide.kind = BMK_Link;
  for (int i = 0; i < 30; ++i) wide.name += "\xC3\xA9";  // 60 bytes of two-byte characters
  VOR_BookmarkLabelText(&wide, CS_UTF8, buffer);
  std::string w = buffer;
  EXPECT_LE(w.size(), 39u);
  // A lead byte 0xC3 without its 0xA9 right after it would mean that the cut fell inside a
  // character.
  for (size_t i = 0; i < w.size(); ++i)
    if (static_cast<unsigned char>(w[i]) == 0xC3) {
      EXPECT_TRUE(i + 1 < w.size() && w[i + 1] == '\xA9') << i;
    }
  // Four-byte characters too (U+1F600).
  BMK_Node faces;
  faces.kind = BMK_Link;
  faces.name = "a";
  for (int i = 0; i < 20; ++i) faces.name += "\xF0\x9F\x98\x80";
  VOR_BookmarkLabelText(&faces, CS_UTF8, buffer);
  // The name is 1 + 20 * 4 = 81 bytes. Four faces are kept on each side: 1 + 16 + 3 + 16 = 36
  // bytes. A ninth face would make 40 and leave no room for the terminating zero.
  EXPECT_EQ(std::string(buffer), "a" + faces.name.substr(1, 16) + "..." + faces.name.substr(faces.name.size() - 16));
}

TEST(BookmarkDropTitles, SchemesComeOffLongerTitles) {
  struct {
    const char *in, *out;
  } cases[] = {{"http://h/x", "h/x"}, {"http://", "http://"}, {"file:///tmp/a", "/tmp/a"}, {"ftp://h/x", "ftp://h/x"},
               {"A page", "A page"},  {"http://h", "h"},      {"HTTP://h/x", "HTTP://h/x"}};
  for (const auto& c : cases) {
    std::string t = c.in;
    VOR_BookmarkBase::shortenDropTitle(&t);
    EXPECT_EQ(t, c.out) << c.in;
  }
}

TEST_F(BookmarkMenus, TheBookmarksMenuListsTheTreeAndOpensTheChosenLink) {
  OpeningFrame* f = Open(SmallFile());
  Widget menu = BookmarksMenu(f);
  ASSERT_NE(menu, nullptr);
  Widget cascade = f->menubar()->findItem("bookmarksSubmenu", 4);
  std::vector<Widget> items = Generated(cascade);
  std::vector<std::string> names, labels;
  for (Widget w : items) names.push_back(XtName(w)), labels.push_back(LabelOf(w));
  // The file's order, one widget per entry: links are named after the command they run, folders
  // are cascade buttons and the <HR> is a separator.
  std::vector<std::string> expectedNames = {"openTargetUrl", "bookmarkCascadeButton", "bookmarkCascadeButton",
                                            "menuPaneSeparator", "openTargetUrl"};
  EXPECT_EQ(names, expectedNames);
  EXPECT_EQ(labels[0], "Beta");
  EXPECT_EQ(labels[1], "Tools");
  EXPECT_LE(labels[4].size(), 39u);
  EXPECT_TRUE(VorIsBmButton(items[0]));
  EXPECT_TRUE(VorIsBmCascade(items[1]));
  // The folder fills its submenu when it opens.
  Widget tools = VorCascadeSubMenu(items[1]);
  ASSERT_NE(tools, nullptr);
  // The submenu widget exists from the start but stays empty until its cascade opens, which keeps
  // a large tree from being built all at once.
  EXPECT_TRUE(Kids(tools).empty());
  Cascade(items[1]);
  ASSERT_EQ(Kids(tools).size(), 1u);
  EXPECT_EQ(LabelOf(Kids(tools)[0]), "Gamma");
  Activate(Kids(tools)[0]);
  Activate(items[0]);
  EXPECT_EQ(f->opened, (std::vector<std::string>{"http://c.example/", "http://b.example/"}));
  // Arming shows the address in the status line.
  std::string status;
  struct Watch : VOR_NotificationCenter {
    std::string* out;
  } watch;
  watch.out = &status;
  f->subscribe(VOR_View::statusNeedsUpdating, &watch,
               [](VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call) {
                 *static_cast<Watch*>(self)->out = call ? static_cast<const char*>(call) : "";
               });
  XtCallCallbacks(items[0], XmNarmCallback, nullptr);
  EXPECT_EQ(status, "http://b.example/");
  // Disarming sends an empty status, which clears the address again.
  XtCallCallbacks(items[0], XmNdisarmCallback, nullptr);
  EXPECT_EQ(status, "");
  // The watcher lives on this function's stack, so it has to leave the frame's list before the
  // test returns.
  f->unsubscribe(VOR_View::statusNeedsUpdating, &watch, nullptr);
}

TEST_F(BookmarkMenus, TwoHundredBookmarksChainMoreBookmarksSubmenus) {
  OpeningFrame* f = Open(ManyLinks(200));
  ASSERT_NE(BookmarksMenu(f), nullptr);
  Widget cascade = f->menubar()->findItem("bookmarksSubmenu", 4);
  std::vector<Widget> items = Generated(cascade);
  ASSERT_EQ(items.size(), 1u);  // the folder "Many"
  Cascade(items[0]);
  Widget menu = VorCascadeSubMenu(items[0]);
  int links = 0, levels = 0;
  int screen = VorScreenHeight(menu);
  // Follows the chain from menu to menu through the item that continues it. The continuation menus
  // are never cascaded here: opening the folder once must have built the whole chain, or links
  // would come out short of 200.
  while (menu) {
    ++levels;
    Widget more = nullptr;
    for (Widget w : Kids(menu)) {
      if (std::string(XtName(w)) == "bookmarkMoreButton") more = w;
      else ++links;
    }
    EXPECT_LE(static_cast<int>(menu->core.height), screen) << levels;
    if (more) {
      EXPECT_EQ(Kids(menu).back(), more);  // it ends the menu
      EXPECT_EQ(LabelOf(more), "More Bookmarks");
    }
    menu = more ? VorCascadeSubMenu(more) : nullptr;
  }
  EXPECT_EQ(links, 200);
  EXPECT_GE(levels, 3);
}

TEST_F(BookmarkMenus, TheFileMenuFilesTheShownPageIntoAFolderWithoutSubfolders) {
  OpeningFrame* f = Open(SmallFile());
  ViewContext* c = f->getContext();
  URLRecord* r = NET_AllocURLRecord("http://h/shown.html", 0);
  // Gives the frame a current page to file. The history entry is made from the record, which is
  // released straight after.
  SHL_PushEntry(c, SHL_EntryFromURL(c, r, "Shown page"));
  NET_ReleaseURLRecord(r);
  ASSERT_NE(BookmarksMenu(f), nullptr);
  Widget file = f->menubar()->findItem("fileBookmarksSubmenu", 4);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(VorIsBmCascade(file));
  Cascade(file);
  std::vector<Widget> items = Generated(file);
  // The menu folder itself, a separator, then the folders only.
  std::vector<std::string> labels;
  for (Widget w : items) labels.push_back(XtName(w) == std::string("menuPaneSeparator") ? "--" : LabelOf(w));
  // "Mine" is the top folder, serving here as the menu folder. Beta, the long title and the file's
  // own separator are left out, since a page can only be filed into a folder.
  EXPECT_EQ(labels, (std::vector<std::string>{"Mine", "--", "Tools", "Nested"}));
  EXPECT_EQ(VorCascadeSubMenu(items[2]), nullptr);  // Tools has no subfolders
  EXPECT_NE(VorCascadeSubMenu(items[3]), nullptr);  // Nested has
  // Without a submenu the Tools item can be activated itself, and doing so appends the page after
  // Gamma.
  Activate(items[2]);
  BMK_Node* tools = nullptr;
  for (BMK_Node* e = BMK_FirstChild(BMK_Root(bookmarks())); e; e = BMK_NextSibling(e))
    if (e->name == "Tools") tools = e;
  ASSERT_NE(tools, nullptr);
  ASSERT_NE(tools->lastChild, nullptr);
  EXPECT_EQ(tools->lastChild->name, "Shown page");
  EXPECT_EQ(tools->lastChild->address, "http://h/shown.html");
}

TEST_F(BookmarkMenus, ADropLandsWhereTheAccentShows) {
  OpeningFrame* f = Open(SmallFile());
  Widget menu = BookmarksMenu(f);
  ASSERT_NE(menu, nullptr);
  Widget cascade = f->menubar()->findItem("bookmarksSubmenu", 4);
  VOR_BookmarkMenu* m = VOR_BookmarkMenu::forCascade(cascade);
  ASSERT_NE(m, nullptr);
  std::string title;
  time_t when = 1;
  // An address already bookmarked takes that bookmark's name; an unknown one, as in the next call,
  // becomes its own title without the scheme.
  VOR_BookmarkBase::dropTitleFor(f, bookmarks(), "http://b.example/", true, &title, &when);
  EXPECT_EQ(title, "Beta");  // the bookmark's own name
  VOR_BookmarkBase::dropTitleFor(f, bookmarks(), "http://new.example/x", true, &title, &when);
  EXPECT_EQ(title, "new.example/x");
  m->setDropAddress("http://new.example/x");
  m->setDropTitle(title.c_str());
  m->startDrop();
  EXPECT_TRUE(m->isDropping());
  // The fixed items are off while the drop runs.
  EXPECT_FALSE(XtIsSensitive(Kids(menu)[0]));
  std::vector<Widget> items = Generated(cascade);
  ASSERT_GE(items.size(), 2u);
  // The accent decides the place and the activation carries out the drop: y = 0 is the top edge of
  // "Beta", so the new entry goes before it and becomes the folder's first child.
  VorBmButtonUpdateAccent(items[0], 0);  // above "Beta"
  Activate(items[0]);
  EXPECT_FALSE(m->isDropping());
  EXPECT_TRUE(XtIsSensitive(Kids(menu)[0]));
  BMK_Node* first = BMK_FirstChild(BMK_MenuFolder(bookmarks()));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name, "new.example/x");
  EXPECT_EQ(first->address, "http://new.example/x");
  // Into a folder through the box of its cascade.
  m->startDrop();
  // Fetched again, because the first drop added an entry and the earlier list of widgets no longer
  // matches the menu.
  items = Generated(cascade);
  Widget tools = nullptr;
  for (Widget w : items)
    if (LabelOf(w) == "Tools") tools = w;
  ASSERT_NE(tools, nullptr);
  // The middle of a folder's item means into the folder, not above or below it. Address and title
  // are still those set before the first drop.
  VorBmCascadeUpdateAccent(tools, tools->core.height / 2);
  Activate(tools);
  BMK_Node* folder = nullptr;
  for (BMK_Node* e = BMK_FirstChild(BMK_Root(bookmarks())); e; e = BMK_NextSibling(e))
    if (e->name == "Tools") folder = e;
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->lastChild->address, "http://new.example/x");
  EXPECT_EQ(f->opened, std::vector<std::string>{});  // dropping opens nothing
}

TEST_F(BookmarkMenus, TheTextOnlyStyleLeavesItemsWithoutPixmaps) {
  for (int style : {2, 1}) {
    // Set before the window is opened, so its items are made in this style.
    PREF_WriteInt("browser.chrome.toolbar_style", style);
    OpeningFrame* f = Open(SmallFile());
    ASSERT_NE(BookmarksMenu(f), nullptr);
    int withPixmap = 0, items = 0;
    for (Widget w : Generated(f->menubar()->findItem("bookmarksSubmenu", 4))) {
      if (!VorIsBmButton(w) && !VorIsBmCascade(w)) continue;
      ++items;
      Pixmap p = XmUNSPECIFIED_PIXMAP;
      XtVaGetValues(w, XmNlabelPixmap, &p, nullptr);
      if (VorPixmapGood(p)) ++withPixmap;
    }
    // Five entries less the separator, which is neither kind of button. The fixed count also keeps
    // the pixmap check from passing on an empty menu.
    EXPECT_EQ(items, 4);
    EXPECT_EQ(withPixmap, style == 1 ? 0 : items) << style;
    delete f;
  }
}

}  // namespace
}  // namespace xftest
