// The tab folder on a real X server: tabs and pages in step, the label from
// resources, the tab the user clicks reported by index, the notebook's own
// decoration hidden.
#include <gtest/gtest.h>
#include "tests/support/xtoolkit.h"

#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/Form.h>
#include <Xm/NotebookP.h>

#include "compat/vorfolder.h"

namespace {

// These are fallback resources, given to the toolkit at start. The third gives the page named
// "general" under the widget "folder" its label, while "advanced" has no entry so that the fall
// back to the page name can be tested.
const char* const kFallback[] = {"*background: #c0c0c0", "*fontList: fixed",
                                 "*folder.general.tabLabelString: General settings", nullptr};

// Filled by CollectWarning and emptied in SetUp, so a test sees the toolkit warnings raised since
// its own start.
std::string g_warnings;
void CollectWarning(String message) { g_warnings += std::string(message ? message : "") + "\n"; }

// One X connection serves the whole suite, and each test gets its own shell with an empty folder
// in it. Tests add their tabs before calling Show, because the folder is created unmanaged and the
// shell unrealized.
class Folder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A failed start leaves x_ null instead of stopping here; SetUp then turns that into a failure
    // that names the program needed.
    x_ = new cvtest::XToolkit;
    if (!x_->Start("corvanis", kFallback)) {
      delete x_;
      x_ = nullptr;
      return;
    }
    XtAppSetWarningHandler(x_->app(), CollectWarning);
  }
  static void TearDownTestSuite() {
    delete x_;
    x_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(x_, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    g_warnings.clear();
    shell_ = XtVaAppCreateShell("test", "Test", topLevelShellWidgetClass, x_->display(), XtNx, 10, XtNy, 10, nullptr);
    folder_ = VorCreateFolder(shell_, "folder", nullptr, 0);
  }
  void TearDown() override {
    XtDestroyWidget(shell_);
    x_->Drain();
  }
  // The fatal assertion returns from this helper only, so a test goes on after it even though it
  // is marked as failed.
  void Show() {
    XtManageChild(folder_);
    XtRealizeWidget(shell_);
    XtPopup(shell_, XtGrabNone);
    ASSERT_TRUE(x_->WaitViewable(folder_));
  }
  // Returns a snapshot taken from the folder's own list, which must be read again after a tab is
  // added or destroyed. A count of zero or less gives an empty vector.
  std::vector<Widget> Tabs() {
    WidgetList list = nullptr;
    int count = -1;
    XtVaGetValues(folder_, XmNtabWidgetList, &list, XmNtabCount, &count, nullptr);
    return std::vector<Widget>(list, list + (count > 0 ? count : 0));
  }
  // Motif hands out a copy of a compound string resource, so the string is freed here along with
  // the extracted text. If no text can be extracted, the result is an empty string, which is also
  // how a tab without a label reads.
  static std::string LabelOf(Widget tab) {
    XmString s = nullptr;
    XtVaGetValues(tab, XmNlabelString, &s, nullptr);
    char* text = nullptr;
    XmStringGetLtoR(s, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text);
    std::string out = text ? text : "";
    XtFree(text);
    XmStringFree(s);
    return out;
  }
  // The page number is a constraint resource that the notebook gives its children, so the same
  // query works on a tab and on a page. Equal numbers are what tie the two together.
  static int PageOf(Widget w) {
    int n = 0;
    XtVaGetValues(w, XmNpageNumber, &n, nullptr);
    return n;
  }
  static cvtest::XToolkit* x_;
  Widget shell_ = nullptr;
  Widget folder_ = nullptr;
};
cvtest::XToolkit* Folder::x_ = nullptr;

std::vector<int> g_picked;
void RecordPick(Widget, XtPointer, XtPointer call) {
  auto* data = static_cast<VorFolderCallbackStruct*>(call);
  EXPECT_EQ(data->reason, XmCR_ACTIVATE);
  g_picked.push_back(data->pos);
}

TEST_F(Folder, TabsAndPagesStayInStep) {
  EXPECT_TRUE(Tabs().empty());
  XmString first = XmStringCreateLocalized(const_cast<char*>("First"));
  Widget one = VorFolderAddTabForm(folder_, first);
  // Freed before the label is checked, so the later comparison with "First" also shows that the
  // tab does not depend on the caller's string.
  XmStringFree(first);
  Widget two = VorFolderAddPage(folder_, "general");     // label from the resource file
  Widget three = VorFolderAddPage(folder_, "advanced");  // no resource: the page name
  std::vector<Widget> tabs = Tabs();
  ASSERT_EQ(tabs.size(), 3u);
  EXPECT_EQ(LabelOf(tabs[0]), "First");
  EXPECT_EQ(LabelOf(tabs[1]), "General settings");
  EXPECT_EQ(LabelOf(tabs[2]), "advanced");
  EXPECT_TRUE(XtIsSubclass(one, xmFormWidgetClass));
  EXPECT_EQ(PageOf(one), PageOf(tabs[0]));
  EXPECT_EQ(PageOf(two), PageOf(tabs[1]));
  EXPECT_EQ(PageOf(three), PageOf(tabs[2]));

  // A destroyed tab leaves the list; a later page does not reuse a number.
  XtDestroyWidget(tabs[1]);
  XtDestroyWidget(two);
  x_->Drain();
  // The earlier vector still holds the destroyed widget. In the new one "advanced" has moved from
  // index 2 to index 1.
  tabs = Tabs();
  ASSERT_EQ(tabs.size(), 2u);
  EXPECT_EQ(LabelOf(tabs[1]), "advanced");
  Widget four = VorFolderAddTabForm(folder_, nullptr);
  tabs = Tabs();
  ASSERT_EQ(tabs.size(), 3u);
  EXPECT_EQ(LabelOf(tabs[2]), "");
  // Two pages are left at this point, yet the new number must lie above that of the third page;
  // numbering by the current count would collide with it.
  EXPECT_GT(PageOf(four), PageOf(three));

  // The lists are the folder's to keep.
  int count = 0;
  // Xt does not report a refused set to the caller, so the test reads the count back and looks for
  // the warning text.
  XtVaSetValues(folder_, XmNtabCount, 0, nullptr);
  XtVaGetValues(folder_, XmNtabCount, &count, nullptr);
  EXPECT_EQ(count, 3);
  EXPECT_NE(g_warnings.find("read-only"), std::string::npos) << g_warnings;
  EXPECT_EQ(VorFolderAddTab(shell_, nullptr), nullptr);  // not a folder
}

TEST_F(Folder, ClickingATabReportsItsIndexAndShowsItsPage) {
  XmString a = XmStringCreateLocalized(const_cast<char*>("Alpha"));
  XmString b = XmStringCreateLocalized(const_cast<char*>("Beta"));
  Widget pageA = VorFolderAddTabForm(folder_, a);
  Widget pageB = VorFolderAddTabForm(folder_, b);
  XmStringFree(a);
  XmStringFree(b);
  // Gives the first page a child with a definite size, so the layout checks below have a page with
  // real extent.
  XtVaCreateManagedWidget("filler", xmFormWidgetClass, pageA, XmNwidth, 200, XmNheight, 100, nullptr);
  XtAddCallback(folder_, XmNactivateCallback, RecordPick, nullptr);
  Show();
  // The scroller is reachable only through the notebook's private record. Either having none or
  // having an unmanaged one counts as hidden.
  Widget scroller = reinterpret_cast<XmNotebookRec*>(folder_)->notebook.scroller;
  EXPECT_TRUE(!scroller || !XtIsManaged(scroller));
  EXPECT_TRUE(x_->WaitViewable(pageA));
  std::vector<Widget> tabs = Tabs();
  ASSERT_EQ(tabs.size(), 2u);
  // Tabs sit above the page, side by side.
  EXPECT_LT(tabs[0]->core.y + tabs[0]->core.height, pageA->core.y + 1);
  // Adding 1 turns the strict comparison into "at or above": with the page at y 30, a tab ending
  // at 30 passes and one ending at 31 fails.
  EXPECT_LT(tabs[1]->core.y + tabs[1]->core.height, pageA->core.y + 1);
  EXPECT_GE(tabs[1]->core.x, tabs[0]->core.x + tabs[0]->core.width);

  // Drops whatever showing the folder may have reported, so that the list holds the clicks alone.
  g_picked.clear();
  x_->Click(tabs[1], tabs[1]->core.width / 2, tabs[1]->core.height / 2);
  EXPECT_EQ(g_picked, std::vector<int>{1});
  int current = 0;
  XtVaGetValues(folder_, XmNcurrentPageNumber, &current, nullptr);
  EXPECT_EQ(current, PageOf(pageB));
  EXPECT_TRUE(x_->WaitViewable(pageB));
  x_->Click(tabs[0], tabs[0]->core.width / 2, tabs[0]->core.height / 2);
  // The second click appends index 0 after the 1 from the first, which proves one report per click
  // and in order.
  EXPECT_EQ(g_picked, (std::vector<int>{1, 0}));
}

}  // namespace

namespace {

TEST_F(Folder, SettingTheActiveTabTurnsThePageAndReportsIt) {
  Widget tabs[3] = {};
  Widget pages[3] = {};
  const char* names[] = {"form_addr", "form_attach", "form_opts"};
  // The null label is allowed here; the tab comes back through the last argument and the page as
  // the return value.
  for (int i = 0; i < 3; ++i) pages[i] = VorFolderAddNamedTabForm(folder_, names[i], nullptr, &tabs[i]);
  std::vector<int> reported;
  // A lambda without captures converts to the plain function pointer Xt expects, so the vector
  // travels as client data.
  XtAddCallback(
      folder_, XmNactivateCallback,
      [](Widget, XtPointer c, XtPointer call) {
        static_cast<std::vector<int>*>(c)->push_back(static_cast<VorFolderCallbackStruct*>(call)->pos);
      },
      &reported);
  Show();
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(XtName(pages[i]), names[i]);
    EXPECT_EQ(VorFolderTabManagedWidget(folder_, tabs[i]), pages[i]);
  }
  XtVaSetValues(folder_, XmNactiveTab, 2, nullptr);
  int active = -1, page = 0;
  XtVaGetValues(folder_, XmNactiveTab, &active, XmNcurrentPageNumber, &page, nullptr);
  EXPECT_EQ(active, 2);
  int tabPage = 0;
  XtVaGetValues(tabs[2], XmNpageNumber, &tabPage, nullptr);
  EXPECT_EQ(page, tabPage);
  // Exactly one entry: a set from the program reports like a click does, and the page turn it
  // causes does not report a second time.
  EXPECT_EQ(reported, std::vector<int>{2});
  // A tab that does not exist changes nothing and reports nothing.
  XtVaSetValues(folder_, XmNactiveTab, 7, nullptr);
  XtVaGetValues(folder_, XmNactiveTab, &active, nullptr);
  // Valid indexes are 0 to 2 here, so 7 must leave the earlier choice of 2 in place.
  EXPECT_EQ(active, 2);
  EXPECT_EQ(reported, std::vector<int>{2});
}

}  // namespace
