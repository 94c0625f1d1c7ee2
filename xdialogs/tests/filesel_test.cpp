// File choosers under a real X server with the program's fallback
// resources: what the save-as chooser offers and shows, its format menu,
// the listings (dot files hidden, ".." offered), typed names made absolute,
// the parent-directory key and the remembered directory.
#include <gtest/gtest.h>
#include "tests/support/fallback.h"
#include "tests/support/xtoolkit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/FileSB.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>

#include "runtime/viewcontext.h"
#include "xdialogs/filesel.h"
#include "xdialogs/xdcalls.h"

// The modal loop's application and top-level shell (dialogs_test.cpp).
extern XtAppContext g_loopApp;
extern Widget g_loopTop;

namespace {

cvtest::XToolkit* g_fx = nullptr;

std::string Text(XmString s) {
  char* t = static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  std::string out = t ? t : "";
  XtFree(t);
  return out;
}

std::string Resource(Widget w, const char* name) {
  XmString s = nullptr;
  XtVaGetValues(w, name, &s, nullptr);
  std::string out = s ? Text(s) : "";
  XmStringFree(s);
  return out;
}

std::vector<std::string> Items(Widget box, const char* items, const char* count) {
  XmStringTable table = nullptr;
  int n = 0;
  XtVaGetValues(box, items, &table, count, &n, nullptr);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(Text(table[i]));
  return out;
}

std::string Field(Widget box) {
  char* t = XmTextFieldGetString(XmFileSelectionBoxGetChild(box, XmDIALOG_TEXT));
  std::string out = t ? t : "";
  XtFree(t);
  return out;
}

// Every label, button and gadget of the program's own (Motif names the
// box's inner children with a capital, as "Selection") below w whose text
// equals its name.
void LabelsNamedAsWidgets(Widget w, std::vector<std::string>* bad, int* labels) {
  if (XmIsLabel(w) || XmIsLabelGadget(w)) {
    unsigned char type = XmSTRING;
    XtVaGetValues(w, XmNlabelType, &type, nullptr);
    if (type == XmSTRING) {
      ++*labels;
      std::string text = Resource(w, XmNlabelString);
      if (text == XtName(w) && !isupper(static_cast<unsigned char>(XtName(w)[0]))) bad->push_back(XtName(w));
    }
  }
  if (XtIsComposite(w)) {
    auto* c = reinterpret_cast<CompositeWidget>(w);
    for (Cardinal i = 0; i < c->composite.num_children; ++i)
      LabelsNamedAsWidgets(c->composite.children[i], bad, labels);
  }
  if (XtIsWidget(w))
    for (Cardinal i = 0; i < w->core.num_popups; ++i) LabelsNamedAsWidgets(w->core.popup_list[i], bad, labels);
}

class FileChoosers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_fx = new cvtest::XToolkit;
    if (!g_fx->Start("corvanis", cvtest::FallbackResources())) {
      delete g_fx;
      g_fx = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete g_fx;
    g_fx = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(g_fx, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    g_loopApp = g_fx->app();
    g_loopTop = g_fx->top();
    window_ = XtVaAppCreateShell("Skeinwalk", "Corvanis", topLevelShellWidgetClass, g_fx->display(), XtNwidth, 200,
                                 XtNheight, 100, nullptr);
    XtVaCreateManagedWidget("area", xmRowColumnWidgetClass, window_, XtNwidth, 200, XtNheight, 100, nullptr);
    XtRealizeWidget(window_);
    XtPopup(window_, XtGrabNone);
    ASSERT_TRUE(g_fx->WaitViewable(window_));
    fe_ = {};
    fe_.shell = window_;
    context_ = {};
    context_.feData = &fe_;
    mkdir((dir_.path() + "/sub").c_str(), 0755);
    mkdir((dir_.path() + "/.git").c_str(), 0755);
    cvtest::WriteFile(dir_.path() + "/.hidden", "x");
    cvtest::WriteFile(dir_.path() + "/shown.html", "x");
    cvtest::WriteFile(dir_.path() + "/notes.txt", "x");
  }
  void TearDown() override {
    XtDestroyWidget(window_);
    g_fx->Drain();
    // A directory remembered here would be where a later test's first
    // chooser starts.
    fe_ForgetRememberedDirectoryForTest();
    g_loopApp = nullptr;
    g_loopTop = nullptr;
  }
  // Runs f from the loop once the chooser is up.
  static void Later(std::function<void()> f) {
    auto* copy = new std::function<void()>(std::move(f));
    XtAppAddTimeOut(g_fx->app(), 50, Run, copy);
  }
  static void Run(XtPointer closure, XtIntervalId*) {
    auto* f = static_cast<std::function<void()>*>(closure);
    (*f)();
    delete f;
  }
  Widget ChooserBox() {
    for (Cardinal i = 0; i < window_->core.num_popups; ++i)
      if (!strcmp(XtName(window_->core.popup_list[i]), "fileSelector_popup"))
        return XtNameToWidget(window_->core.popup_list[i], "fileSelector");
    return nullptr;
  }
  // Once a field's browser is up: *shown gets its selection, then `chosen`
  // is typed in and confirmed.
  void AnswerFieldBrowser(std::string* shown, const std::string& chosen) {
    Later([this, shown, chosen] {
      Widget popup = nullptr;
      for (Cardinal i = 0; i < window_->core.num_popups; ++i)
        if (!strcmp(XtName(window_->core.popup_list[i]), "fileBrowser_popup")) popup = window_->core.popup_list[i];
      ASSERT_NE(popup, nullptr);
      Widget box = XtNameToWidget(popup, "fileBrowser");
      *shown = Field(box);
      XmTextFieldSetString(XmFileSelectionBoxGetChild(box, XmDIALOG_TEXT), const_cast<char*>(chosen.c_str()));
      Press(box, XmDIALOG_OK_BUTTON);
    });
  }
  static void Press(Widget box, int child) {
    Widget button = XmFileSelectionBoxGetChild(box, static_cast<unsigned char>(child));
    XEvent event{};
    event.xbutton.type = ButtonRelease;
    event.xbutton.display = XtDisplayOfObject(button);
    event.xbutton.window = XtWindowOfObject(button);
    XmPushButtonCallbackStruct cbs{XmCR_ACTIVATE, &event, 1};
    XtCallCallbacks(button, XmNactivateCallback, &cbs);
  }

  Widget window_ = nullptr;
  FrontEndViewData fe_{};
  ViewContext context_{};
  cvtest::TempDir dir_{"chooser"};
};

TEST_F(FileChoosers, SaveAsOffersTheNameAndFollowsTheFormat) {
  std::string selection, txt, ps, title, formatLabel;
  std::vector<std::string> bad;
  int labels = 0;
  std::string chosen = dir_.path() + "/sub/picked.ps";
  Later([&] {
    Widget box = ChooserBox();
    ASSERT_NE(box, nullptr);
    selection = Field(box);
    char* t = nullptr;
    XtVaGetValues(XtParent(box), XmNtitle, &t, nullptr);
    title = t ? t : "";
    LabelsNamedAsWidgets(XtParent(box), &bad, &labels);
    formatLabel = Resource(XtNameToWidget(box, "*formatType"), XmNlabelString);
    Widget pulldown = XtNameToWidget(box, "*formatType*formatType");
    if (!pulldown) pulldown = XtNameToWidget(box, "*frame*formatType");
    Widget text = XtNameToWidget(box, "*text");
    Widget postscript = XtNameToWidget(box, "*ps");
    ASSERT_TRUE(text && postscript);
    XEvent event{};
    event.xbutton.type = ButtonRelease;
    event.xbutton.display = XtDisplay(box);
    XmPushButtonCallbackStruct cbs{XmCR_ACTIVATE, &event, 1};
    XtCallCallbacks(text, XmNactivateCallback, &cbs);
    txt = Field(box);
    XtCallCallbacks(postscript, XmNactivateCallback, &cbs);
    ps = Field(box);
    XmTextFieldSetString(XmFileSelectionBoxGetChild(box, XmDIALOG_TEXT), const_cast<char*>(chosen.c_str()));
    Press(box, XmDIALOG_OK_BUTTON);
  });
  int format = 0;
  char* path = fe_PromptSaveAsFile(&context_, "Save As...", "http://h/d/my file.htm?x", false, &format);
  EXPECT_EQ(title, "Save As...");
  // The address's last part, blank made "_" and the query dropped.
  EXPECT_EQ(selection.substr(selection.rfind('/') + 1), "my_file.htm");
  EXPECT_EQ(txt.substr(txt.rfind('/') + 1), "my_file.txt");
  EXPECT_EQ(ps.substr(ps.rfind('/') + 1), "my_file.ps");
  EXPECT_EQ(formatLabel, "Format for Saved Document:");
  EXPECT_GT(labels, 8);
  EXPECT_TRUE(bad.empty()) << bad.front();
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), chosen);
  EXPECT_EQ(format, 6);
  free(path);
  // The confirmed file's directory is where the next chooser starts.
  char* remembered = fe_RememberedDirectory();
  ASSERT_NE(remembered, nullptr);
  EXPECT_EQ(std::string(remembered), dir_.path() + "/sub/");
  free(remembered);

  // Cancel answers null; the chooser is the window's, made once.
  Widget first = ChooserBox();
  Later([&] {
    EXPECT_EQ(ChooserBox(), first);
    Press(ChooserBox(), XmDIALOG_CANCEL_BUTTON);
  });
  EXPECT_EQ(fe_PromptSaveAsFile(&context_, nullptr, "a.html", false, nullptr), nullptr);
}

// The first chooser of a run, with no directory remembered yet, starts in
// the program's current directory.
TEST_F(FileChoosers, TheFirstChooserStartsInTheCurrentDirectory) {
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  std::string selection;
  Later([&] {
    Widget box = ChooserBox();
    ASSERT_NE(box, nullptr);
    selection = Field(box);
    Press(box, XmDIALOG_CANCEL_BUTTON);
  });
  EXPECT_EQ(fe_PromptSaveAsFile(&context_, nullptr, "http://h/page.html", false, nullptr), nullptr);
  ASSERT_EQ(chdir(before), 0);
  char real[4096];
  ASSERT_NE(realpath(dir_.path().c_str(), real), nullptr);
  EXPECT_EQ(selection, std::string(real) + "/page.html");
}

TEST_F(FileChoosers, ListingsHideDotFilesAndOfferTheParent) {
  Arg args[2];
  XmString d = XmStringCreateLocalized(const_cast<char*>((dir_.path() + "/").c_str()));
  XtSetArg(args[0], XmNdirectory, d);
  Widget shell = XtVaCreatePopupShell("box_popup", topLevelShellWidgetClass, window_, nullptr);
  Widget box = fe_CreateFileSelectionBox(shell, "box", args, 1);
  XmStringFree(d);
  EXPECT_EQ(Items(box, XmNfileListItems, XmNfileListItemCount), (std::vector<std::string>{"notes.txt", "shown.html"}));
  EXPECT_EQ(Items(box, XmNdirListItems, XmNdirListItemCount), (std::vector<std::string>{"..", ".git", "sub"}));

  // Names typed at the start of the selection become paths.
  Widget text = XmFileSelectionBoxGetChild(box, XmDIALOG_TEXT);
  XmTextFieldSetString(text, const_cast<char*>(""));
  XmTextFieldInsert(text, 0, const_cast<char*>("name.html"));
  EXPECT_EQ(Field(box), dir_.path() + "/name.html");
  XmTextFieldSetString(text, const_cast<char*>("~/x"));
  EXPECT_EQ(Field(box), std::string(getenv("HOME")) + "/x");

  // Alt-Up's action goes to the parent directory.
  XmString usr = XmStringCreateLocalized(const_cast<char*>("/usr/lib/"));
  XtVaSetValues(box, XmNdirectory, usr, nullptr);
  XmStringFree(usr);
  XtCallActionProc(text, const_cast<char*>("FileSelectionBoxCdDotDot"), nullptr, nullptr, 0);
  EXPECT_EQ(Resource(box, XmNdirectory), "/usr/");

  // A file confirmed in the root makes "/" the remembered directory.
  XmTextFieldSetString(text, const_cast<char*>("/vmlinuz"));
  XmFileSelectionBoxCallbackStruct ok{};
  ok.reason = XmCR_OK;
  XtCallCallbacks(box, XmNokCallback, &ok);
  char* remembered = fe_RememberedDirectory();
  EXPECT_STREQ(remembered, "/");
  free(remembered);
  XtDestroyWidget(shell);
}

TEST_F(FileChoosers, FieldChooserFillsTheField) {
  Widget field = XtVaCreateManagedWidget("field", xmTextFieldWidgetClass, XtNameToWidget(window_, "area"), nullptr);
  std::string start = dir_.path() + "/notes.txt";
  XmTextFieldSetString(field, const_cast<char*>(start.c_str()));
  std::string shown;
  AnswerFieldBrowser(&shown, dir_.path() + "/shown.html");
  fe_BrowseFileIntoField(&context_, field, false);
  EXPECT_EQ(shown, start);
  char* value = XmTextFieldGetString(field);
  EXPECT_EQ(std::string(value), dir_.path() + "/shown.html");
  XtFree(value);
}

// An address field's chooser starts at the file the address names and puts
// back the address of the file chosen, a "#" or "%" in either name being
// the name's own.
TEST_F(FileChoosers, AnAddressFieldsChooserTakesAndGivesTheFilesOwnName) {
  Widget field = XtVaCreateManagedWidget("urlField", xmTextFieldWidgetClass, XtNameToWidget(window_, "area"), nullptr);
  cvtest::WriteFile(dir_.path() + "/notes#25.txt", "x");
  cvtest::WriteFile(dir_.path() + "/report #3 100%.html", "x");
  const std::string start = "file://" + dir_.path() + "/notes%2325.txt";
  XmTextFieldSetString(field, const_cast<char*>(start.c_str()));
  std::string shown;
  AnswerFieldBrowser(&shown, dir_.path() + "/report #3 100%.html");
  fe_BrowseFileIntoURLField(&context_, field, false);
  EXPECT_EQ(shown, dir_.path() + "/notes#25.txt");
  char* value = XmTextFieldGetString(field);
  EXPECT_EQ(std::string(value), "file://" + dir_.path() + "/report %233 100%25.html");
  XtFree(value);
}

// The program's layout: the directory and file lists side by side at equal
// widths, never shorter than 70 pixels however small the box is made, with
// the filter above and the selection below them.
TEST_F(FileChoosers, ListsSitSideBySideAtEqualWidths) {
  std::string deep = dir_.path() + "/a-directory-with-a-rather-long-name-to-widen-its-list";
  mkdir(deep.c_str(), 0755);
  Arg args[1];
  XmString d = XmStringCreateLocalized(const_cast<char*>(dir_.path().c_str()));
  XtSetArg(args[0], XmNdirectory, d);
  Widget box = fe_CreateFileSelectionDialog(window_, "layoutBox", args, 1);
  XmStringFree(d);
  XtManageChild(box);
  ASSERT_TRUE(g_fx->WaitViewable(box));
  Widget files = XtParent(XmFileSelectionBoxGetChild(box, XmDIALOG_LIST));
  Widget dirs = XtParent(XmFileSelectionBoxGetChild(box, XmDIALOG_DIR_LIST));
  Widget filter = XmFileSelectionBoxGetChild(box, XmDIALOG_FILTER_TEXT);
  Widget selection = XmFileSelectionBoxGetChild(box, XmDIALOG_TEXT);
  Widget filesLabel = XmFileSelectionBoxGetChild(box, XmDIALOG_LIST_LABEL);
  Widget dirsLabel = XmFileSelectionBoxGetChild(box, XmDIALOG_DIR_LIST_LABEL);
  for (Dimension height : {Dimension(420), Dimension(120)}) {
    XtVaSetValues(XtParent(box), XmNheight, height, nullptr);
    g_fx->Drain();
    EXPECT_EQ(files->core.width, dirs->core.width) << height;
    EXPECT_EQ(files->core.y, dirs->core.y) << height;
    EXPECT_GT(files->core.x, dirs->core.x) << height;
    EXPECT_GE(files->core.height, 70) << height;
    EXPECT_LT(filter->core.y, dirs->core.y) << height;
    EXPECT_GT(selection->core.y, dirs->core.y + dirs->core.height - 1) << height;
    // Each label heads its own list.
    EXPECT_EQ(filesLabel->core.x, files->core.x) << height;
    EXPECT_EQ(dirsLabel->core.x, dirs->core.x) << height;
    EXPECT_LT(filesLabel->core.y, files->core.y) << height;
  }
  XtDestroyWidget(XtParent(box));
  g_fx->Drain();
}

}  // namespace
