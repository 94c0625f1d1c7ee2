// The editor's property dialogs: the toolkit's numbers and messages, the
// range checks of the rule and table dialogs, the names the target and tag
// dialogs store, and the dialogs themselves in an editor window of the
// test's own display, run through their waits by timers that answer them
// as a user would (and by the window manager's destroying them).
#include <gtest/gtest.h>
#include "tests/support/fallback.h"
#include "tests/support/refpicture.h"
#include "tests/support/testsupport.h"
#include "tests/support/xprogram.h"
#include "tests/support/xtoolkit.h"
#include "xframe/tests/shell_doubles.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/FileSB.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/SelectioB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

#include "compat/combobox/vorcombo.h"
#include "compat/vorfolder.h"
#include "editor/edtapi.h"
#include "editor/edtdoc.h"
#include "editor/edtfinish.h"
#include "editor/edtlists.h"
#include "editor/edtload.h"
#include "editor/edtobject.h"
#include "editor/edtprops.h"
#include "editor/edtsnap.h"
#include "editor/edttapefs.h"
#include "editor/edttimer.h"
#include "editor/edtundo.h"
#include "editor/edtwriter.h"
#include "history/bmtree.h"
#include "history/ghist.h"
#include "layout/layout.h"
#include "layout/loscript.h"
#include "net/netdir.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/protocols/file.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feeditor.h"
#include "runtime/frontend/feeditorview.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fetransfer.h"
#include "runtime/frontend/feviewshell.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_list.h"
#include "security/ui/suipreenc.h"
#include "xdialogs/colorpicker.h"
#include "xdialogs/xdcalls.h"
#include "xeditor/xecommands.h"
#include "xeditor/xedialogs.h"
#include "xeditor/xedlgkit.h"
#include "xeditor/xeframe.h"
#include "xeditor/xeslots.h"
#include "xeditor/xeview_int.h"
#include "xeditor/xewindows.h"
#include "xframe/app.h"
#include "xframe/command.h"
#include "xframe/frame.h"
#include "xframe/menu.h"
#include "xview/xvfont.h"

// The save objects have a member Status, which Xlib defines as a macro.
#undef Status
#include "editor/edtsave.h"

namespace {

// ---- Without a window ----

TEST(EditorDialogKit, FieldNumbersArePlainDecimalsOnly) {
  const std::pair<const char*, int32_t> cases[] = {{" 42 ", 42},        {"0", 0},     {"10000", 10000}, {"-3", -1},
                                                   {"4x", -1},          {"", -1},     {"   ", -1},      {"4 2", -1},
                                                   {"99999999999", -1}, {nullptr, -1}};
  for (const auto& [text, value] : cases) EXPECT_EQ(fe_ParseFieldNumber(text), value) << (text ? text : "(null)");
}

TEST(EditorDialogKit, RangeMessagesNameEachValueInOrder) {
  const int one[] = {3};
  EXPECT_EQ(fe_DialogRangeText(one, 1),
            "The following value is out of range:\n\nFor border width, you can have 0 to 10000 pixels.\n"
            "\nPlease enter a new value and try again.");
  const int two[] = {18, 17};
  EXPECT_EQ(fe_DialogRangeText(two, 2),
            "Some values are out of range:\n\nFor height, you can have between 1 and 10000 pixels.\n"
            "For width, you can have between 1 and 10000 pixels,\nor between 1 and 100%.\n"
            "\nPlease enter new values and try again.");
  EXPECT_EQ(fe_DialogRangeText(two, 0), "");
}

TEST(EditorDialogKit, TableValuesOutOfRange) {
  TableValues base;
  base.create = true;
  base.rows = 1;
  base.columns = 2;
  base.border = 1;
  base.spacing = 1;
  base.padding = 1;
  base.widthOn = true;
  base.widthPercent = true;
  base.width = 100;
  struct Case {
    const char* what;
    std::function<void(TableValues&)> change;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {"defaults", [](TableValues&) {}, {}},
      {"0 rows", [](TableValues& v) { v.rows = 0; }, {1}},
      {"101 rows", [](TableValues& v) { v.rows = 101; }, {1}},
      {"100 rows", [](TableValues& v) { v.rows = 100; }, {}},
      {"no columns", [](TableValues& v) { v.columns = -1; }, {2}},
      {"rows of a table already there", [](TableValues& v) { v.create = false, v.rows = 0; }, {}},
      {"border 0", [](TableValues& v) { v.border = 0; }, {}},
      {"empty border", [](TableValues& v) { v.border = -1; }, {3}},
      {"spacing and padding", [](TableValues& v) { v.spacing = 10001, v.padding = -1; }, {4, 5}},
      {"101 percent", [](TableValues& v) { v.width = 101; }, {6}},
      {"10000 pixels", [](TableValues& v) { v.widthPercent = false, v.width = 10000; }, {}},
      {"10001 pixels", [](TableValues& v) { v.widthPercent = false, v.width = 10001; }, {6}},
      {"width off", [](TableValues& v) { v.widthOn = false, v.width = -1; }, {}},
      {"height", [](TableValues& v) { v.heightOn = true, v.heightPercent = true, v.height = 0; }, {7}},
  };
  for (const Case& c : cases) {
    TableValues v = base;
    c.change(v);
    int codes[7];
    int n = fe_TableValueCodes(v, codes);
    EXPECT_EQ(std::vector<int>(codes, codes + n), c.codes) << c.what;
  }
}

TEST(EditorDialogKit, AlignmentEntriesAndCodes) {
  // The table box (entries left, center, right) writes 1, 6, 2.
  EXPECT_EQ(fe_AlignmentCodeOfEntry(1, 0), 6);
  EXPECT_EQ(fe_AlignmentCodeOfEntry(2, 1), 6);
  EXPECT_EQ(fe_AlignmentCodeOfEntry(0, 2), -1);
  EXPECT_EQ(fe_AlignmentCodeOfEntry(4, 2), 5);
  for (int code : {0, 6}) EXPECT_EQ(fe_AlignmentEntryOfCode(code), 2) << code;
  for (int code : {1, 3, 8}) EXPECT_EQ(fe_AlignmentEntryOfCode(code), 1) << code;
  EXPECT_EQ(fe_AlignmentEntryOfCode(-1), 0);
}

TEST(EditorDialogKit, NamesFromSelectionsAndTargetFields) {
  char buffer[64];
  EXPECT_STREQ(fe_SelectionToName(buffer, "  first\tline  \nsecond", sizeof buffer), "first line");
  std::string longLine(100, 'x');
  EXPECT_EQ(strlen(fe_SelectionToName(buffer, longLine.c_str(), sizeof buffer)), 63u);
  char clean[512];
  EXPECT_STREQ(fe_CleanTargetName(clean, "  #na\"me  ", sizeof clean), "#name");
  EXPECT_EQ(fe_CleanTargetName(clean, "   ", sizeof clean), nullptr);
  EXPECT_EQ(fe_CleanTargetName(clean, "\"\"", sizeof clean), nullptr);
  EXPECT_STREQ(fe_HtmlTagErrorText(2), "Unopened Tag:  '>' was expected");
  EXPECT_STREQ(fe_HtmlTagErrorText(9), "Unknown tag error");
  EXPECT_EQ(fe_HtmlTagErrorText(0), nullptr);
}

TEST(EditorDialogKit, AddressesShortenInTheMiddleAndLoseTheirLogin) {
  std::string address = "http://example.test/" + std::string(30, 'a');  // 50 characters
  ASSERT_EQ(address.size(), 50u);
  EXPECT_EQ(fe_AbbreviateMiddle(address.c_str(), 40), address.substr(0, 18) + "..." + address.substr(32));
  EXPECT_EQ(fe_AbbreviateMiddle("short", 40), "short");
  EXPECT_EQ(fe_AddressWithoutLogin("ftp://me:secret@host.test/dir/a@b.html"), "ftp://host.test/dir/a@b.html");
  EXPECT_EQ(fe_AddressWithoutLogin("http://host.test/x"), "http://host.test/x");
}

TEST(EditorDialogKit, ImageNumbersAndTheKeptAspect) {
  struct Case {
    bool custom;
    int32_t width;
    bool widthPercent;
    int32_t height, space;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {true, 10000, false, 1, 0, {}},   {true, 100, true, 100, 0, {}},     {true, 0, false, 5, 0, {6}},
      {true, 10001, false, 5, 0, {6}},  {true, 101, true, 5, 0, {6}},      {false, 0, false, 0, 0, {}},
      {true, 5, false, 0, -1, {7, 14}}, {false, 0, false, 0, 10001, {14}},
  };
  for (const Case& c : cases) {
    int codes[5];
    int n = fe_ImageValueCodes(c.custom, c.width, c.widthPercent, c.height, false, c.space, 0, 0, codes);
    EXPECT_EQ(std::vector<int>(codes, codes + n), c.codes) << c.width << " " << c.height << " " << c.space;
  }
  EXPECT_EQ(fe_ConstrainedSize(50, 200, 100), 100);
  EXPECT_EQ(fe_ConstrainedSize(7, 3, 2), 10);
  EXPECT_EQ(fe_ConstrainedSize(5, 40, 0), 200) << "an unknown natural size divides by 1";
}

TEST(EditorDialogKit, FileBrowsersStartFromTheFileAnAddressNames) {
  EXPECT_EQ(fe_FileAddressStart("file:///tmp/a.gif", true, false, true), "/tmp/a.gif");
  EXPECT_EQ(fe_FileAddressStart("FILE://x/y.gif", true, false, true), "/x/y.gif");
  EXPECT_EQ(fe_FileAddressStart("file:/x/y.gif", true, false, false), "/x/y.gif");
  EXPECT_EQ(fe_FileAddressStart("http://h/a.gif", true, false, true), "");
  EXPECT_EQ(fe_FileAddressStart("/abs/a.gif", false, false, true), "/abs/a.gif");
  EXPECT_EQ(fe_FileAddressStart("//h/a.gif", false, false, true), "");
  EXPECT_EQ(fe_FileAddressStart("/abs/a.gif", false, false, false), "");
  EXPECT_EQ(fe_DirName("a.gif"), ".");
  EXPECT_EQ(fe_DirName("/a.gif"), "/");
  EXPECT_EQ(fe_DirName("/d/e/a.gif"), "/d/e");
}

TEST(EditorDialogKit, BackgroundImagesAndPreviewLines) {
  EXPECT_EQ(fe_AppearanceImageAddress(" bg.gif ", false, "/site/page.html"), "file:/site/bg.gif");
  EXPECT_EQ(fe_AppearanceImageAddress("bg.gif", true, "/site/page.html"), "file:bg.gif");
  EXPECT_EQ(fe_AppearanceImageAddress("/img/bg.gif", false, "/site/page.html"), "file:/img/bg.gif");
  EXPECT_EQ(fe_AppearanceImageAddress("http://h/bg.gif", false, "/site/page.html"), "http://h/bg.gif");
  EXPECT_EQ(fe_AppearanceImageAddress("bg.gif", false, "page.html"), "file:./bg.gif");
  // A path's "#", "?" and "%", in the name or the page's folder, are its own.
  EXPECT_EQ(fe_AppearanceImageAddress("/img/bg #2?.gif", false, "/site/page.html"), "file:/img/bg %232%3F.gif");
  EXPECT_EQ(fe_AppearanceImageAddress("100%.gif", false, "/site #1/page.html"), "file:/site %231/100%25.gif");
  EXPECT_EQ(fe_AppearanceImageAddress("bg#.gif", true, "/site/page.html"), "file:bg%23.gif");
  // A preview 38 pixels high counts as 40: lines of 10.
  const std::pair<int, int> clicks[] = {{0, 0}, {9, 0}, {10, 1}, {25, 2}, {30, 3}, {37, 3}};
  for (const auto& [y, line] : clicks) EXPECT_EQ(fe_PreviewLineAt(38, y), line) << y;
}

TEST(EditorDialogKit, AutosaveMinutes) {
  EXPECT_TRUE(fe_AutosavePeriodValid(600));
  EXPECT_FALSE(fe_AutosavePeriodValid(601));
  EXPECT_TRUE(fe_AutosavePeriodValid(0));
  EXPECT_FALSE(fe_AutosavePeriodValid(-1));
}

// ---- In an editor window ----

std::vector<std::string> g_alerts;
void RecordAlert(ViewContext*, const char* text) { g_alerts.push_back(text ? text : ""); }
std::vector<std::string> g_questions;
bool g_yes = false;
bool RecordQuestion(ViewContext*, const char* text) {
  g_questions.push_back(text ? text : "");
  return g_yes;
}
const FE_AtStart kAlerts([] {
  FE_AlertOps ops = {};
  ops.showAlert = RecordAlert;
  ops.askConfirm = RecordQuestion;
  FE_InstallAlertOps(ops);
});

CEditDocument* g_loading = nullptr;
int LoadSink(PARSE_Stream*, PARSE_Tag* tag, int) {
  if (!tag) return 0;
  EditParseTag(g_loading, tag);
  PARSE_FreeTagRecord(tag);
  return 1;
}

// Finds a widget by name below w (popups included).
Widget Find(Widget w, const char* name) {
  if (!w || w->core.being_destroyed) return nullptr;
  if (strcmp(XtName(w), name) == 0) return w;
  if (XtIsComposite(w)) {
    auto* c = reinterpret_cast<CompositeWidget>(w);
    for (Cardinal i = 0; i < c->composite.num_children; ++i)
      if (Widget f = Find(c->composite.children[i], name)) return f;
  }
  if (XtIsWidget(w))
    for (Cardinal i = 0; i < w->core.num_popups; ++i)
      if (Widget f = Find(w->core.popup_list[i], name)) return f;
  return nullptr;
}

// The text field or text called name below w (a frame may share its name).
Widget FindText(Widget w, const char* name) {
  if (!w || w->core.being_destroyed) return nullptr;
  if (strcmp(XtName(w), name) == 0 && (XmIsTextField(w) || XmIsText(w))) return w;
  if (XtIsComposite(w)) {
    auto* c = reinterpret_cast<CompositeWidget>(w);
    for (Cardinal i = 0; i < c->composite.num_children; ++i)
      if (Widget f = FindText(c->composite.children[i], name)) return f;
  }
  return nullptr;
}

// Labels and buttons showing their own widget names; what is not shown is
// left out, and so are the boxes' own OK and Cancel and the few labels
// whose text is the same word as their name ("pixels", "above", "minutes").
bool SameWordByDesign(Widget w) {
  static const char* const words[] = {"OK", "Cancel", "Apply", "pixels", "above", "minutes"};
  for (const char* word : words)
    if (strcmp(XtName(w), word) == 0) return true;
  return false;
}
void NamedLabels(Widget w, std::vector<std::string>* bad, int* seen) {
  if (!w || w->core.being_destroyed) return;
  if ((XmIsLabel(w) || XmIsLabelGadget(w)) && XtIsManaged(w) && !SameWordByDesign(w)) {
    ++*seen;
    unsigned char type = XmSTRING;
    XmString label = nullptr;
    XtVaGetValues(w, XmNlabelType, &type, XmNlabelString, &label, nullptr);
    char* text = nullptr;
    if (label) XmStringGetLtoR(label, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text);
    if (type == XmSTRING && text && strcmp(text, XtName(w)) == 0)
      bad->push_back(std::string(XtName(XtParent(w))) + "." + XtName(w));
    XtFree(text);
    if (label) XmStringFree(label);
  }
  if (XtIsComposite(w)) {
    auto* c = reinterpret_cast<CompositeWidget>(w);
    for (Cardinal i = 0; i < c->composite.num_children; ++i) NamedLabels(c->composite.children[i], bad, seen);
  }
  if (XtIsWidget(w))
    for (Cardinal i = 0; i < w->core.num_popups; ++i) NamedLabels(w->core.popup_list[i], bad, seen);
}

// A compound-string resource of a widget as text.
std::string StringResource(Widget w, const char* resource) {
  XmString s = nullptr;
  XtVaGetValues(w, resource, &s, nullptr);
  // Every line of the string, joined.
  char* text =
      s ? static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL))
        : nullptr;
  std::string out = text ? text : "";
  XtFree(text);
  if (s) XmStringFree(s);
  return out;
}

class EditorDialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x_ = new cvtest::XToolkit;
    if (!x_->Start("corvanis", cvtest::FallbackResources())) {
      delete x_;
      x_ = nullptr;
      return;
    }
    char path[] = "/tmp/xeditor-dialogs-prefs-XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) {
      close(fd);
      PREF_Init(path);
      prefs_ = path;
    }
  }
  static void TearDownTestSuite() {
    if (!prefs_.empty()) unlink(prefs_.c_str());
    delete x_;
    x_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(x_, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    xfdouble::shell() = xfdouble::Shell{};
    xfdouble::shell().top = x_->top();
    PREF_WriteBool("taskbar.floating", false);
    VOR_AppExitHook = [](int) {};
    g_alerts.clear();
    g_questions.clear();
    fe_EditorOpenWindow(x_->top(), nullptr, nullptr, nullptr);
    x_->Drain();
    XPObjectList* cursor = VOR_VellumoApp::singleton()->allFrames();
    while (auto* f = static_cast<VOR_Frame*>(XP_ListStepObject(&cursor)))
      if (f->getType() == 2) frame_ = static_cast<VOR_EditorFrame*>(f);
    ASSERT_NE(frame_, nullptr);
    context_ = frame_->getContext();
    ASSERT_NE(context_, nullptr);
  }
  void TearDown() override {
    x_->Drain();
    VOR_VellumoApp* app = VOR_VellumoApp::singleton();
    while (auto* f = static_cast<VOR_Frame*>(XP_ListFirst(app->allFrames()))) delete f;
    x_->Drain();
    VOR_VellumoApp::destroyForTests();
    xfdouble::shell().live.clear();
    GH_Close();  // a read page's visit opens the history store, which the program closes at exit
  }

  // The page loaded into the window's context through the real parser.
  void Load(const std::string& html, bool finish = false) {
    // A page loaded over another replaces it, as a load in the window does.
    EDIT_DestroyBuffer(context_);
    CEditDocument* doc = CEditDocument::Create(context_, false);
    ASSERT_NE(doc, nullptr);
    g_loading = doc;
    PARSE_Stream* s = PARSE_NewParserStream(1, context_, LoadSink, nullptr);
    ASSERT_NE(s, nullptr);
    PARSE_Tokenize(s, html.data(), static_cast<int32_t>(html.size()));
    PARSE_ReleaseBusy(s);
    g_loading = nullptr;
    if (finish) FinishLoad(doc);
    else EditFinishLoad(doc);
    x_->Drain();
  }
  // Finished as the editor finishes a page it loaded, telling the window
  // through its slots (installed for the test).
  void LoadAsPage(const std::string& html) { Load(html, true); }
  // Through the parser's editor sink, which lays the page out as well.
  void LoadLaidOut(const std::string& html) {
    EDIT_DestroyBuffer(context_);
    CEditDocument* doc = CEditDocument::Create(context_, false);
    ASSERT_NE(doc, nullptr);
    PARSE_Stream* s = PARSE_NewParserStream(1, context_, EDIT_TakeParserTag, nullptr);
    ASSERT_NE(s, nullptr);
    PARSE_Tokenize(s, html.data(), static_cast<int32_t>(html.size()));
    PARSE_ReleaseBusy(s);
    if (!doc->IsLoaded()) FinishLoad(doc);
    x_->Drain();
  }
  struct WindowSlots {
    WindowSlots() { fe_InstallEditorWindowSlots(); }
    ~WindowSlots() {
      FE_ResetEditorViewOps();
      FE_ResetEditorOps();
    }
  };
  std::string Body() {
    char* text = nullptr;
    EDIT_WriteDocumentToBuffer(context_, &text);
    std::string s = text ? text : "";
    free(text);
    return s;
  }

  // Runs `open` while a timer waits for the dialog called name to show,
  // then hands it to `answer` (which presses a button or destroys it).
  struct Pending {
    EditorDialogs* self;
    const char* name;
    std::function<void(Widget)> answer;
    int tries = 0;
    bool answered = false;
  };
  static void Poll(XtPointer closure, XtIntervalId*) {
    auto* p = static_cast<Pending*>(closure);
    Widget dialog = Find(p->self->frame_->shell(), p->name);
    if (dialog && (XtIsShell(dialog) || XtIsManaged(dialog)) && XtIsRealized(dialog)) {
      p->answered = true;
      p->answer(dialog);
      return;
    }
    if (++p->tries < 500) {
      XtAppAddTimeOut(XtWidgetToApplicationContext(x_->top()), 10, Poll, p);
    } else if (dialog) {
      // Never shown: taken down, so that the wait ends and the test fails.
      XtDestroyWidget(XtIsShell(dialog) ? dialog : XtParent(dialog));
    }
  }
  void Answering(const char* name, std::function<void(Widget)> answer, const std::function<void()>& open) {
    Pending p{this, name, std::move(answer)};
    XtAppAddTimeOut(XtWidgetToApplicationContext(x_->top()), 10, Poll, &p);
    open();
    EXPECT_TRUE(p.answered) << name;
    // A timer left over from a dialog that never showed would outlive p.
    while (!p.answered && p.tries < 500) XtAppProcessEvent(XtWidgetToApplicationContext(x_->top()), XtIMAll);
  }
  static void Activate(Widget button) {
    XmPushButtonCallbackStruct cbs{};
    cbs.reason = XmCR_ACTIVATE;
    XtCallCallbacks(button, XmNactivateCallback, &cbs);
  }
  static void Press(Widget dialog, unsigned char which) { Activate(XmSelectionBoxGetChild(dialog, which)); }
  // The error box's message; the box is closed with its OK.
  static std::string CloseErrorBox(Widget shell) {
    Widget box = Find(shell, "dialog");
    std::string text = StringResource(box, XmNmessageString);
    Activate(XmMessageBoxGetChild(box, XmDIALOG_OK_BUTTON));
    return text;
  }
  static void SetText(Widget dialog, const char* field, const char* text) {
    Widget w = FindText(dialog, field);
    ASSERT_NE(w, nullptr) << field;
    if (XmIsTextField(w)) XmTextFieldSetString(w, const_cast<char*>(text));
    else XmTextSetString(w, const_cast<char*>(text));
  }

  static inline cvtest::XToolkit* x_ = nullptr;
  static inline std::string prefs_;
  VOR_EditorFrame* frame_ = nullptr;
  ViewContext* context_ = nullptr;
};

TEST_F(EditorDialogs, TheRuleDialogChecksWidthsByTheirUnits) {
  RuleDialogFields f;
  Widget dialog = fe_CreateRuleDialog(context_, &f);
  ASSERT_NE(dialog, nullptr);
  fe_FillRuleDialog(context_, &f);
  // No rule selected: a new rule's defaults.
  EXPECT_EQ(fe_GetFieldNumber(f.height), 2);
  EXPECT_EQ(fe_GetFieldNumber(f.width), 100);
  EXPECT_TRUE(XmToggleButtonGadgetGetState(f.center));
  EXPECT_TRUE(XmToggleButtonGadgetGetState(f.shading));
  struct Case {
    const char *height, *width;
    bool percent;
    std::vector<int> codes;
  };
  const Case cases[] = {{"2", "100", true, {}},
                        {"2", "101", true, {17}},
                        {"2", "101", false, {}},
                        {"0", "0", true, {18, 17}},
                        {"x", "10001", false, {18, 17}}};
  for (const Case& c : cases) {
    fe_SetFieldText(f.height, c.height, false);
    fe_SetFieldText(f.width, c.width, false);
    fe_OptionMenuSetIndex(f.units, c.percent ? 0 : 1);
    int codes[2];
    int n = fe_RuleDialogCodes(&f, codes);
    EXPECT_EQ(std::vector<int>(codes, codes + n), c.codes) << c.height << " " << c.width;
  }
  XtDestroyWidget(XtParent(dialog));
}

TEST_F(EditorDialogs, OkOnTheRuleDialogInsertsARuleInOneUndoStep) {
  Load("<p>ab</p>");
  EDIT_MoveEndOfDocument(context_, false);
  Answering(
      "horizontalLineProperties",
      [](Widget d) {
        SetText(d, "widthText", "50");
        Press(d, XmDIALOG_OK_BUTTON);
      },
      [&] { fe_EditorRuleDialog(context_); });
  std::string body = Body();
  EXPECT_NE(body.find("<hr WIDTH=\"50%\">"), std::string::npos) << body;
  EXPECT_NE(EDIT_GetUndoKind(context_, 0), 0u);
  EDIT_Undo(context_);
  EXPECT_EQ(Body().find("<hr"), std::string::npos) << Body();
}

TEST_F(EditorDialogs, ATargetTypedWithAHashIsStoredWithout) {
  Load("<p>one two</p>");
  EDIT_MoveEndOfDocument(context_, false);
  Answering(
      "targetPropertiesDialog",
      [](Widget d) {
        SetText(d, "targetText", " #name ");
        Press(d, XmDIALOG_OK_BUTTON);
      },
      [&] { fe_TargetDialogRun(context_); });
  char* list = EDIT_ListTargets(context_);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list, "name");
  free(list);
}

TEST_F(EditorDialogs, DestroyedDialogsAnswerAndChangeNothing) {
  Load("<p>one</p>");
  const std::string before = Body();
  const std::pair<const char*, std::function<void()>> dialogs[] = {
      {"horizontalLineProperties", [&] { fe_EditorRuleDialog(context_); }},
      {"targetPropertiesDialog", [&] { fe_TargetDialogRun(context_); }},
      {"htmlPropertiesDialog", [&] { fe_HtmlTagDialogRun(context_); }},
      {"tableCreateDialog", [&] { fe_EditorTableCreateDialogRun(context_); }},
      {"tablePropertiesDialog", [&] { fe_EditorTablePropertiesDialogRun(context_, 10); }},
      {"editorPreferencesDialog", [&] { fe_EditorPreferencesDialogRun(context_, 2); }},
      {"publishFilesDialog", [&] { fe_PublishFilesDialogRun(context_); }},
      {"documentPropertiesDialog", [&] { fe_EditorDocumentPropertiesDialogRun(context_, 1); }},
      {"textPropertiesDialog", [&] { fe_EditorPropertiesDialogRun(context_, 2); }},
      {"imagePropertiesDialog", [&] { fe_EditorPropertiesDialogRun(context_, 8); }},
      {"setColors", [&] { fe_EditorTextColorDialogRun(context_); }},
  };
  for (const auto& [name, open] : dialogs) {
    // The window manager closing the dialog destroys it under its wait.
    Answering(
        name, [](Widget d) { XtDestroyWidget(XtParent(d)); }, open);
    EXPECT_EQ(Find(frame_->shell(), name), nullptr) << name;
  }
  EXPECT_EQ(Body(), before);
}

TEST_F(EditorDialogs, LabelsShowingTheirNames) {
  Load("<table><tr><td>cell</td></tr></table>");
  EDIT_MoveBeginOfDocument(context_, false);
  const std::pair<const char*, std::function<void()>> dialogs[] = {
      {"horizontalLineProperties", [&] { fe_EditorRuleDialog(context_); }},
      {"targetPropertiesDialog", [&] { fe_TargetDialogRun(context_); }},
      {"htmlPropertiesDialog", [&] { fe_HtmlTagDialogRun(context_); }},
      {"tableCreateDialog", [&] { fe_EditorTableCreateDialogRun(context_); }},
      {"tablePropertiesDialog", [&] { fe_EditorTablePropertiesDialogRun(context_, 10); }},
      {"editorPreferencesDialog", [&] { fe_EditorPreferencesDialogRun(context_, 2); }},
      {"publishFilesDialog", [&] { fe_PublishFilesDialogRun(context_); }},
      {"documentPropertiesDialog", [&] { fe_EditorDocumentPropertiesDialogRun(context_, 1); }},
      {"textPropertiesDialog", [&] { fe_EditorPropertiesDialogRun(context_, 2); }},
      {"imagePropertiesDialog", [&] { fe_EditorPropertiesDialogRun(context_, 8); }},
      {"setColors", [&] { fe_EditorTextColorDialogRun(context_); }},
  };
  for (const auto& [name, open] : dialogs) {
    std::vector<std::string> bad;
    int seen = 0;
    Answering(
        name,
        [&, name = name](Widget d) {
          NamedLabels(XtParent(d), &bad, &seen);
          if (strcmp(name, "htmlPropertiesDialog") == 0) {
            EXPECT_EQ(StringResource(XmSelectionBoxGetChild(d, XmDIALOG_APPLY_BUTTON), XmNlabelString), "Verify");
          }
          Press(d, XmDIALOG_CANCEL_BUTTON);
        },
        open);
    std::string all;
    for (const std::string& b : bad) all += b + " ";
    EXPECT_TRUE(bad.empty()) << name << ": " << all;
    EXPECT_GT(seen, 0) << name;
  }
}

// Each dialog against a picture stored beside the test. Only the top left
// corner is compared, and a pixel only counts when it differs clearly, in
// fewer than one pixel in three: other fonts move and widen the texts, but
// a dialog that lost its frames, fields or lists, or is drawn in other
// colours, is far off. Each picture must also show more than a plain
// background. CV_WRITE_REFERENCE=1 stores the pictures anew.
TEST_F(EditorDialogs, EveryDialogLooksLikeItsPicture) {
  constexpr int kWidth = 240, kHeight = 120;
  Load("<table><tr><td>cell</td></tr></table>");
  EDIT_MoveBeginOfDocument(context_, false);
  const std::pair<const char*, std::function<void()>> dialogs[] = {
      {"horizontalLineProperties", [&] { fe_EditorRuleDialog(context_); }},
      {"targetPropertiesDialog", [&] { fe_TargetDialogRun(context_); }},
      {"htmlPropertiesDialog", [&] { fe_HtmlTagDialogRun(context_); }},
      {"tableCreateDialog", [&] { fe_EditorTableCreateDialogRun(context_); }},
      {"tablePropertiesDialog", [&] { fe_EditorTablePropertiesDialogRun(context_, 10); }},
      {"editorPreferencesDialog", [&] { fe_EditorPreferencesDialogRun(context_, 2); }},
      {"publishFilesDialog", [&] { fe_PublishFilesDialogRun(context_); }},
      {"documentPropertiesDialog", [&] { fe_EditorDocumentPropertiesDialogRun(context_, 1); }},
      {"textPropertiesDialog", [&] { fe_EditorPropertiesDialogRun(context_, 2); }},
      {"imagePropertiesDialog", [&] { fe_EditorPropertiesDialogRun(context_, 8); }},
      {"setColors", [&] { fe_EditorTextColorDialogRun(context_); }},
  };
  for (const auto& [name, open] : dialogs) {
    Answering(
        name,
        [&, name = name](Widget d) {
          Widget shell = XtParent(d);
          x_->WaitViewable(shell);
          x_->Drain();
          Dimension width = 0, height = 0;
          XtVaGetValues(shell, XmNwidth, &width, XmNheight, &height, nullptr);
          EXPECT_GE(width, kWidth) << name;
          EXPECT_GE(height, kHeight) << name;
          std::string path = std::string(CV_SOURCE_DIR) + "/xeditor/tests/pictures/" + name + ".ppm";
          std::vector<unsigned char> rgb, reference;
          if (width >= kWidth && height >= kHeight) {
            EXPECT_TRUE(cvtest::ReadAgainstReference(x_->display(), XtWindow(shell), 0, 0, kWidth, kHeight, path, &rgb,
                                                     &reference))
                << "reference picture " << path;
          }
          if (!reference.empty()) {
            std::map<uint32_t, int> counts;
            for (size_t i = 0; i + 2 < rgb.size(); i += 3) ++counts[rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]];
            int most = 0;
            for (const auto& entry : counts) most = std::max(most, entry.second);
            int differing = 0;
            for (size_t i = 0; i + 2 < rgb.size(); i += 3)
              if (cvtest::ChannelDistance(rgb, reference, i) > 48) ++differing;
            EXPECT_LT(differing, kWidth * kHeight / 3) << path;
            EXPECT_GT(static_cast<int>(rgb.size() / 3) - most, kWidth * kHeight / 50)
                << name << " shows hardly more than its background";
          }
          Press(d, XmDIALOG_CANCEL_BUTTON);
        },
        open);
  }
}

TEST_F(EditorDialogs, TheTagDialogKeepsABadTagAndSaysWhy) {
  Load("<p>one</p>");
  EDIT_MoveEndOfDocument(context_, false);
  const std::string before = Body();
  std::string error;
  Widget tagDialog = nullptr;
  // Verify shows the error over the dialog and keeps it: the message is
  // read and closed, then the dialog cancelled.
  Pending onError{this, "error_popup", [&](Widget shell) {
                    error = CloseErrorBox(shell);
                    // Cancel once the check has answered and the dialog waits again.
                    XtAppAddTimeOut(
                        XtWidgetToApplicationContext(tagDialog), 20,
                        [](XtPointer d, XtIntervalId*) { Press(static_cast<Widget>(d), XmDIALOG_CANCEL_BUTTON); },
                        tagDialog);
                  }};
  Answering(
      "htmlPropertiesDialog",
      [&](Widget d) {
        tagDialog = d;
        SetText(d, "htmlText", "<b");
        XtAppAddTimeOut(XtWidgetToApplicationContext(d), 10, Poll, &onError);
        Press(d, XmDIALOG_APPLY_BUTTON);
      },
      [&] { fe_HtmlTagDialogRun(context_); });
  EXPECT_TRUE(onError.answered);
  EXPECT_EQ(error, "Unopened Tag:  '>' was expected");
  EXPECT_EQ(Body(), before);
}

TEST_F(EditorDialogs, ANewTableOfAHundredRowsGoesInAndOneUndoTakesItOut) {
  Load("<p>x</p>");
  EDIT_MoveEndOfDocument(context_, false);
  Answering(
      "tableCreateDialog",
      [](Widget d) {
        SetText(d, "tableRowsText", "100");
        SetText(d, "tableColumnsText", "1");
        Press(d, XmDIALOG_OK_BUTTON);
      },
      [&] { fe_EditorTableCreateDialogRun(context_); });
  std::string body = Body();
  size_t rows = 0;
  for (size_t at = body.find("<tr"); at != std::string::npos; at = body.find("<tr", at + 1)) ++rows;
  EXPECT_EQ(rows, 100u) << body.substr(0, 400);
  EDIT_Undo(context_);
  EXPECT_EQ(Body().find("<table"), std::string::npos);
}

// Undo and redo in the window's own layout: the page laid out from the
// restored tree is the page a rebuild through the load path lays out
// (there layout takes every tag of the text as well).
TEST_F(EditorDialogs, UndoAndRedoLayOutThePageAsALoadOfTheSnapshotDoes) {
  WindowSlots slots;
  LoadLaidOut(
      "<h2>Heading</h2><p>one <b>two</b> three four five six seven eight</p>"
      "<ul><li>first<li>second</ul><table border=1><tr><td>a cell</td><td>b</td></tr></table>"
      "<p>after the table</p>");
  auto layout = [&] {
    std::string out;
    LO_DocState* s = LO_MainDocState(context_);
    if (!s || LO_LineCount(s) < 1) return out;
    out = std::to_string(LO_LineCount(s)) + " lines\n";
    for (LO_Item* e = LO_LineStart(s, 0); e; e = e->any.next) {
      out += std::to_string(e->type) + "@" + std::to_string(e->any.x) + "," + std::to_string(e->any.y) + " " +
             std::to_string(e->any.width) + "x" + std::to_string(e->any.height) + (e->any.editorElement ? " e" : "") +
             std::to_string(e->any.editorOffset);
      if (e->type == LO_TEXT && e->text.text && e->text.textLength > 0)
        out += ":" + std::string(e->text.text, static_cast<size_t>(e->text.textLength));
      out += "\n";
    }
    return out;
  };
  EDIT_MoveEndOfDocument(context_, false);
  EDIT_KeyDown(context_, 'x');
  for (bool undo : {true, false}) {
    SCOPED_TRACE(undo ? "undo" : "redo");
    EditHistory* log = CEditDocument::OfContext(context_)->History();
    EditHistoryEntry* entry = undo ? log->undoEntry : log->redoEntry;
    ASSERT_TRUE(entry && entry->snapshot && entry->snapshot->text);
    std::string snapshot = entry->snapshot->text;
    if (undo) EDIT_Undo(context_);
    else EDIT_Redo(context_);
    x_->Drain();
    std::string restored = layout(), written = Body();
    EXPECT_NE(restored.find(":after the table"), std::string::npos) << restored;
    EDIT_ReplaceDocumentText(context_, snapshot.c_str());
    x_->Drain();
    EXPECT_EQ(restored, layout());
    EXPECT_EQ(written, Body());
  }
}

// "Table width" unticked in the new-table dialog gives a table with no
// WIDTH; ticked, the width and its unit are written.
TEST_F(EditorDialogs, ATableWidthIsWrittenOnlyWhenTicked) {
  for (bool ticked : {false, true}) {
    SCOPED_TRACE(ticked);
    Load("<p>x</p>");
    EDIT_MoveEndOfDocument(context_, false);
    Answering(
        "tableCreateDialog",
        [&](Widget d) {
          Widget toggle = XtNameToWidget(d, "*tableWidthToggle");
          ASSERT_NE(toggle, nullptr);
          XmToggleButtonGadgetSetState(toggle, ticked, True);
          if (ticked) SetText(d, "tableWidthText", "50");
          Press(d, XmDIALOG_OK_BUTTON);
        },
        [&] { fe_EditorTableCreateDialogRun(context_); });
    std::string body = Body();
    for (char& c : body) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    const size_t table = body.find("<table");
    ASSERT_NE(table, std::string::npos) << body;
    const std::string tag = body.substr(table, body.find('>', table) - table);
    EXPECT_EQ(tag.find("width") != std::string::npos, ticked) << tag;
    if (ticked) {
      EXPECT_NE(tag.find("width=\"50"), std::string::npos) << tag;
    }
  }
  // A table that has a width loses it when the box is unticked in its
  // properties.
  Load("<table width=\"100%\"><tr><td>a</td></tr></table>");
  EDIT_MoveBeginOfDocument(context_, false);
  for (int i = 0; i < 4 && !EDIT_IsInTableCell(context_); ++i) EDIT_MoveNextChar(context_, false);
  ASSERT_TRUE(EDIT_IsInTableCell(context_));
  Answering(
      "tablePropertiesDialog",
      [&](Widget d) {
        Widget toggle = XtNameToWidget(Find(d, "tablePage"), "*tableWidthToggle");
        ASSERT_NE(toggle, nullptr);
        EXPECT_TRUE(XmToggleButtonGadgetGetState(toggle));
        XmToggleButtonGadgetSetState(toggle, False, True);
        Press(d, XmDIALOG_OK_BUTTON);
      },
      [&] { fe_EditorTablePropertiesDialogRun(context_, 10); });
  std::string body = Body();
  for (char& c : body) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  const size_t table = body.find("<table");
  ASSERT_NE(table, std::string::npos) << body;
  const std::string tag = body.substr(table, body.find('>', table) - table);
  EXPECT_EQ(tag.find("width"), std::string::npos) << tag;
}

// Save As asks for the file in a chooser titled as a save, with labels of
// its own and no missing-message text.
TEST_F(EditorDialogs, TheSaveAsChooserIsTitledAsASave) {
  Load("<p>x</p>");
  std::string title;
  std::vector<std::string> named;
  int seen = 0;
  Answering(
      "fileSelector",
      [&](Widget d) {
        char* t = nullptr;
        XtVaGetValues(XtParent(d), XtNtitle, &t, nullptr);
        title = t ? t : "";
        cvtest::LabelsShowingTheirNames(XtParent(d), &named, &seen);
        Press(d, XmDIALOG_CANCEL_BUTTON);
      },
      [&] { EXPECT_FALSE(fe_EditorSaveAsLocalFile(context_)); });
  EXPECT_EQ(title, "Save As...");
  std::erase_if(named, [](const std::string& n) {
    return n == "OK" || n == "Cancel" || n == "Help" || n == "Filter" || n == "Selection" || n == "Items";
  });
  EXPECT_EQ(named, std::vector<std::string>{});
}

// A file chosen for a link or an image becomes the address of that file:
// its "#", "?" and "%" are escaped (the "#" cut "my #1.gif" to "my ").
TEST_F(EditorDialogs, AFileChosenForALinkOrAnImageIsTheAddressOfThatFile) {
  cvtest::TempDir dir{"xelink"};
  const std::string file = dir / "my #1 of 100%?.gif";
  cvtest::WriteFile(file, "GIF89a");
  Widget holder = reinterpret_cast<CompositeWidget>(frame_->shell())->composite.children[0];
  Widget field = XmCreateTextField(holder, const_cast<char*>("linkText"), nullptr, 0);
  Answering(
      "fileBrowser",
      [&](Widget d) {
        XmTextFieldSetString(XmFileSelectionBoxGetChild(d, XmDIALOG_TEXT), const_cast<char*>(file.c_str()));
        Press(d, XmDIALOG_OK_BUTTON);
      },
      [&] { fe_BrowseFileAddress(context_, field); });
  char* text = XmTextFieldGetString(field);
  const std::string address = text ? text : "";
  XtFree(text);
  char* path = NET_LocalPathOf(address.c_str());
  EXPECT_EQ(path ? std::string(path) : "", file) << address;
  free(path);
  XtDestroyWidget(field);
}

// Save As into a name holding "#", "?" and "%" writes that file (the "#"
// cut the name to "report ").
TEST_F(EditorDialogs, SaveAsIntoANameWithAddressCharactersWritesThatFile) {
  WindowSlots slots;
  cvtest::TempDir dir{"xesaveas"};
  const std::string source = "file://" + dir / "source.html";
  cvtest::WriteFile(dir / "source.html", "<p>x</p>");
  URLRecord* r = NET_AllocURLRecord(source.c_str(), 0);
  SHL_PushEntry(context_, SHL_EntryFromURL(context_, r, "page"));
  NET_ReleaseURLRecord(r);
  context_->editorNewDocument = 0;
  Load("<p>saved text</p>");
  const std::string file = dir / "report #3 of 100%?.html";
  bool saved = false;
  Answering(
      "fileSelector",
      [&](Widget d) {
        XmTextFieldSetString(XmFileSelectionBoxGetChild(d, XmDIALOG_TEXT), const_cast<char*>(file.c_str()));
        Press(d, XmDIALOG_OK_BUTTON);
      },
      [&] { saved = fe_EditorSaveAsLocalFile(context_); });
  EXPECT_TRUE(saved);
  EXPECT_NE(cvtest::ReadFile(file).find("saved text"), std::string::npos);
  EXPECT_NE(access((dir / "report ").c_str(), F_OK), 0);
  SHL_FreeList(context_);
}

TEST_F(EditorDialogs, AutosaveOfSixHundredMinutesIsTakenAndSixHundredOneRefused) {
  PREF_WriteBool("editor.auto_save", false);
  std::string error;
  Widget prefs = nullptr;
  Pending onError{this, "error_popup", [&](Widget shell) {
                    error = CloseErrorBox(shell);
                    XtAppAddTimeOut(
                        XtWidgetToApplicationContext(prefs), 20,
                        [](XtPointer d, XtIntervalId*) {
                          SetText(static_cast<Widget>(d), "autosaveText", "600");
                          Press(static_cast<Widget>(d), XmDIALOG_OK_BUTTON);
                        },
                        prefs);
                  }};
  Answering(
      "editorPreferencesDialog",
      [&](Widget d) {
        prefs = d;
        // Off at first: 10 minutes shown, not editable.
        Widget field = Find(d, "autosaveText");
        EXPECT_EQ(fe_GetFieldNumber(field), 10);
        Boolean editable = True;
        XtVaGetValues(field, XmNeditable, &editable, nullptr);
        EXPECT_FALSE(editable);
        XmToggleButtonGadgetSetState(Find(d, "autosaveEnable"), True, True);
        SetText(d, "autosaveText", "601");
        XtAppAddTimeOut(XtWidgetToApplicationContext(d), 10, Poll, &onError);
        Press(d, XmDIALOG_OK_BUTTON);
      },
      [&] { fe_EditorPreferencesDialogRun(context_, 2); });
  EXPECT_EQ(error, "Please enter an autosave period between 0 and 600 minutes.");
  int32_t minutes = 0;
  bool on = false;
  PREF_ReadInt("editor.auto_save_delay", &minutes);
  PREF_ReadBool("editor.auto_save", &on);
  EXPECT_TRUE(on);
  EXPECT_EQ(minutes, 600);
}

TEST_F(EditorDialogs, DocumentPropertiesWriteOnlyWhatWasTyped) {
  Load("<html><head><title>Old</title><meta name=\"Keywords\" content=\"a, b\"></head><body><p>x</p></body></html>");
  const std::string before = Body();
  const uint32_t undo = EDIT_GetUndoKind(context_, 0);
  Answering(
      "documentPropertiesDialog", [](Widget d) { Press(d, XmDIALOG_OK_BUTTON); },
      [&] { fe_EditorDocumentPropertiesDialogRun(context_, 1); });
  EXPECT_EQ(Body(), before);
  EXPECT_EQ(EDIT_GetUndoKind(context_, 0), undo) << "no undo step";
  Answering(
      "documentPropertiesDialog",
      [](Widget d) {
        char* keywords = XmTextGetString(Find(d, "keywordsText"));
        EXPECT_STREQ(keywords, "a, b");
        XtFree(keywords);
        SetText(d, "titleText", "New title");
        SetText(d, "keywordsText", "");
        Press(d, XmDIALOG_OK_BUTTON);
      },
      [&] { fe_EditorDocumentPropertiesDialogRun(context_, 1); });
  std::string after = Body();
  EXPECT_NE(after.find("<title>New title</title>"), std::string::npos) << after;
  EXPECT_EQ(after.find("Keywords"), std::string::npos) << after;
}

// The publish dialog lists the page's files as the core gives them and
// hands the typed location to the core's check.
TEST_F(EditorDialogs, ThePublishDialogListsThePagesFilesAsTheCoreGivesThem) {
  cvtest::TempDir src{"publishsrc"};
  cvtest::WriteFile(src / "a.gif", "GIF89a");
  cvtest::WriteFile(src / "b.gif", "GIF89a");
  const std::string page = "<p>x<img src=\"a.gif\"><img src=\"b.gif\"></p>";
  const std::string address = "file://" + src / "page.html";
  URLRecord* r = NET_AllocURLRecord(address.c_str(), 0);
  SHL_PushEntry(context_, SHL_EntryFromURL(context_, r, "page"));
  NET_ReleaseURLRecord(r);
  context_->editorNewDocument = 0;
  Load(page);
  std::vector<std::string> listed;
  std::string info;
  Answering(
      "publishFilesDialog",
      [&](Widget d) {
        Widget list = Find(d, "includeList");
        XmStringTable items = nullptr;
        int count = 0;
        XtVaGetValues(list, XmNitems, &items, XmNitemCount, &count, nullptr);
        for (int i = 0; i < count; ++i) {
          char* text = nullptr;
          XmStringGetLtoR(items[i], const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text);
          listed.push_back(text ? text : "");
          XtFree(text);
        }
        info = StringResource(Find(d, "publishInfo"), XmNlabelString);
        Press(d, XmDIALOG_CANCEL_BUTTON);
      },
      [&] { EXPECT_FALSE(fe_PublishFilesDialogRun(context_)); });
  uint8_t* flags = nullptr;
  char* block = EDIT_GetImageFilesFor(context_, &flags, true);
  std::vector<std::string> expected;
  for (const char* f = block; f && *f; f += strlen(f) + 1) expected.push_back(f);
  free(block);
  free(flags);
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(listed.size(), 2u);
  EXPECT_EQ(info, fe_AbbreviateMiddle(address.c_str(), 40));
  SHL_FreeList(context_);
}

// Return right after a link just inserted leaves no empty link behind, and
// the text typed next is not linked.
TEST_F(EditorDialogs, ReturnAfterAnInsertedLinkLeavesNoEmptyLink) {
  Load("<p>x</p>");
  EDIT_MoveEndOfDocument(context_, false);
  Answering(
      "textPropertiesDialog",
      [](Widget d) {
        XmTextFieldSetString(Find(d, "linkSourceText"), const_cast<char*>("Example"));
        XmTextFieldSetString(Find(d, "linkPageTextField"), const_cast<char*>("other.html"));
        Press(d, XmDIALOG_OK_BUTTON);
      },
      [&] { fe_EditorPropertiesDialogRun(context_, 9); });
  EXPECT_EQ(EDIT_InsertReturn(context_), 0);
  EDIT_KeyDown(context_, 'z');
  const std::string body = Body();
  EXPECT_NE(body.find("<a href=\"other.html\">Example</a>"), std::string::npos) << body;
  EXPECT_EQ(body.find("\"></a>"), std::string::npos) << body;
  EXPECT_EQ(body.find("z</a>"), std::string::npos) << body;
  EXPECT_EQ(body.find("<a "), body.rfind("<a ")) << body;
}

TEST_F(EditorDialogs, ALinkInsertedThroughTheDialogCarriesItsTextAndAddress) {
  Load("<p>x</p>");
  EDIT_MoveEndOfDocument(context_, false);
  Answering(
      "textPropertiesDialog",
      [](Widget d) {
        Widget text = Find(d, "linkSourceText");
        Boolean editable = False;
        XtVaGetValues(text, XmNeditable, &editable, nullptr);
        EXPECT_TRUE(editable) << "a new link takes a new text";
        int tab = -1;
        XtVaGetValues(Find(d, "folder"), XmNactiveTab, &tab, nullptr);
        EXPECT_EQ(tab, 1) << "the Link page first";
        XmTextFieldSetString(text, const_cast<char*>("Example"));
        XmTextFieldSetString(Find(d, "linkPageTextField"), const_cast<char*>("other.html#top"));
        Press(d, XmDIALOG_OK_BUTTON);
      },
      [&] { fe_EditorPropertiesDialogRun(context_, 9); });
  std::string body = Body();
  EXPECT_NE(body.find("<a href=\"other.html#top\">Example</a>"), std::string::npos) << body;
  EDIT_Undo(context_);
  EXPECT_EQ(Body().find("<a "), std::string::npos) << "one undo step";
}

TEST_F(EditorDialogs, TheCharacterPageAppliesTheStylesItShows) {
  Load("<p>one two</p>");
  EDIT_SelectAll(context_);
  Answering(
      "textPropertiesDialog",
      [](Widget d) {
        Widget bold = Find(d, "bold");
        EXPECT_FALSE(XmToggleButtonGadgetGetState(bold));
        XmToggleButtonGadgetSetState(bold, True, True);
        // Superscript then subscript: the second takes the first's place.
        XmToggleButtonGadgetSetState(Find(d, "superscript"), True, True);
        XmToggleButtonGadgetSetState(Find(d, "subscript"), True, True);
        EXPECT_FALSE(XmToggleButtonGadgetGetState(Find(d, "superscript")));
        Press(d, XmDIALOG_OK_BUTTON);
      },
      [&] { fe_EditorPropertiesDialogRun(context_, 2); });
  std::string body = Body();
  EXPECT_NE(body.find("<b>"), std::string::npos) << body;
  EXPECT_NE(body.find("<sub>"), std::string::npos) << body;
  EXPECT_EQ(body.find("<sup>"), std::string::npos) << body;
  // A client script greys out the styles and takes the link away.
  Answering(
      "textPropertiesDialog",
      [](Widget d) {
        XmTextFieldSetString(Find(d, "linkPageTextField"), const_cast<char*>("a.html"));
        XmToggleButtonGadgetSetState(Find(d, "client"), True, True);
        EXPECT_FALSE(XtIsSensitive(Find(d, "bold")));
        EXPECT_FALSE(XtIsSensitive(Find(d, "fontSizeOptionMenu")));
        char* link = XmTextFieldGetString(Find(d, "linkPageTextField"));
        EXPECT_STREQ(link, "");
        XtFree(link);
        Press(d, XmDIALOG_CANCEL_BUTTON);
      },
      [&] { fe_EditorPropertiesDialogRun(context_, 2); });
}

TEST_F(EditorDialogs, TheParagraphPageFollowsTheStyleChosen) {
  Load("<p>one</p>");
  Answering(
      "textPropertiesDialog",
      [](Widget d) {
        Widget additional = Find(d, "additional");
        Widget start = Find(d, "startText");
        Widget listStyle = Find(d, "listStyle");
        EXPECT_FALSE(XtIsSensitive(listStyle));
        Widget listItem = Find(d, "listItem");
        ASSERT_NE(listItem, nullptr);
        Activate(listItem);
        Widget current = nullptr;
        XtVaGetValues(additional, XmNmenuHistory, &current, nullptr);
        EXPECT_STREQ(current ? XtName(current) : "", "list");
        EXPECT_TRUE(XtIsSensitive(listStyle));
        Boolean editable = True;
        XtVaGetValues(start, XmNeditable, &editable, nullptr);
        EXPECT_FALSE(editable) << "an unnumbered list has no start";
        Press(d, XmDIALOG_OK_BUTTON);
      },
      [&] { fe_EditorPropertiesDialogRun(context_, 3); });
  std::string body = Body();
  EXPECT_NE(body.find("<ul>"), std::string::npos) << body;
  EXPECT_NE(body.find("<li>"), std::string::npos) << body;
}

TEST_F(EditorDialogs, AnImageInsertedThroughTheDialogAndItsRangeCheck) {
  Load("<p>x</p>");
  EDIT_MoveEndOfDocument(context_, false);
  std::string error;
  Widget dialog = nullptr;
  Pending onError{this, "error_popup", [&](Widget shell) {
                    error = CloseErrorBox(shell);
                    XtAppAddTimeOut(
                        XtWidgetToApplicationContext(dialog), 20,
                        [](XtPointer d, XtIntervalId*) {
                          SetText(static_cast<Widget>(d), "spaceBorder", "0");
                          Press(static_cast<Widget>(d), XmDIALOG_OK_BUTTON);
                        },
                        dialog);
                  }};
  Answering(
      "imagePropertiesDialog",
      [&](Widget d) {
        dialog = d;
        // A new image: no size of its own to choose.
        EXPECT_FALSE(XtIsSensitive(Find(d, "customSize")));
        SetText(d, "imageFile", "pic.gif");
        SetText(d, "alternativeText", "A picture");
        SetText(d, "spaceBorder", "");
        XtAppAddTimeOut(XtWidgetToApplicationContext(d), 10, Poll, &onError);
        Press(d, XmDIALOG_OK_BUTTON);
      },
      [&] { fe_EditorPropertiesDialogRun(context_, 8); });
  // The box's text without its line breaks.
  EXPECT_EQ(error,
            "The following value is out of range:For space, you can have between 1 and 10000 pixels."
            "Please enter a new value and try again.");
  std::string body = Body();
  EXPECT_NE(body.find("<img SRC=\"pic.gif\" ALT=\"A picture\""), std::string::npos) << body;
}

TEST_F(EditorDialogs, ACellTakesTheColourPickedOnItsSwatch) {
  Load("<table><tr><td>cell</td></tr></table>");
  EDIT_MoveBeginOfDocument(context_, false);
  for (int i = 0; i < 10 && !EDIT_IsInTableCell(context_); ++i) EDIT_MoveNextChar(context_, false);
  ASSERT_TRUE(EDIT_IsInTableCell(context_));
  Widget table = nullptr;
  Pending onColors{this, "setColors", [&](Widget picker) {
                     fe_ColorPickerDialogSetRGB(picker, 0x12, 0x34, 0x56);
                     Press(picker, XmDIALOG_OK_BUTTON);
                     XtAppAddTimeOut(
                         XtWidgetToApplicationContext(table), 20,
                         [](XtPointer d, XtIntervalId*) { Press(static_cast<Widget>(d), XmDIALOG_OK_BUTTON); }, table);
                   }};
  Answering(
      "tablePropertiesDialog",
      [&](Widget d) {
        table = d;
        int tab = -1;
        XtVaGetValues(Find(d, "folder"), XmNactiveTab, &tab, nullptr);
        EXPECT_EQ(tab, 2) << "the Cell page first";
        Widget cellPage = Find(d, "cellPage");
        Widget swatch = Find(cellPage, "useColorSwatch");
        ASSERT_NE(swatch, nullptr);
        XtAppAddTimeOut(XtWidgetToApplicationContext(d), 10, Poll, &onColors);
        Activate(swatch);
      },
      [&] { fe_EditorTablePropertiesDialogRun(context_, 12); });
  EXPECT_TRUE(onColors.answered);
  std::string body = Body();
  EXPECT_NE(body.find("BGCOLOR=\"#123456\""), std::string::npos) << body;
}

TEST_F(EditorDialogs, TheColourCommandColoursTheSelection) {
  Load("<p>one</p>");
  EDIT_SelectAll(context_);
  Answering(
      "setColors",
      [](Widget d) {
        fe_ColorPickerDialogSetRGB(d, 0xff, 0, 0);
        Press(d, XmDIALOG_OK_BUTTON);
      },
      [&] { fe_EditorTextColorDialogRun(context_); });
  std::string body = Body();
  EXPECT_NE(body.find("#FF0000"), std::string::npos) << body;
}

// "setFontColor" with a colour text colours the selection; a text that is
// no colour changes nothing.
TEST_F(EditorDialogs, TheFontColourCommandTakesItsColourFromItsParameter) {
  Load("<p>one</p>");
  auto run = [&](const char* colour) {
    char* params[] = {const_cast<char*>(colour)};
    VOR_CommandRequest request(VOR_CommandRequest::Action, frame_->mainWidget(), nullptr, params, 1);
    dispatchCommand(frame_, VOR_CommandNameIntern("setFontColor"), nullptr, &request);
  };
  EDIT_SelectAll(context_);
  run("not a colour");
  EXPECT_EQ(Body().find("COLOR"), std::string::npos) << Body();
  run("#00ff80");
  EXPECT_NE(Body().find("#00FF80"), std::string::npos) << Body();
  run("red");
  EXPECT_NE(Body().find("#FF0000"), std::string::npos) << Body();
}

// The commands that act on the page through other folders: the link as a
// bookmark, a face from the face menu, the encryption flag, spelling.
TEST_F(EditorDialogs, BookmarkFaceEncryptionAndSpellingCommands) {
  auto run = [&](const char* name, std::vector<const char*> params) {
    std::vector<char*> p;
    for (const char* t : params) p.push_back(const_cast<char*>(t));
    VOR_CommandRequest request(VOR_CommandRequest::Action, frame_->mainWidget(), nullptr, p.data(),
                               static_cast<Cardinal>(p.size()));
    dispatchCommand(frame_, VOR_CommandNameIntern(name), nullptr, &request);
  };
  auto ask = [&](const char* name, const char* param, bool enabled) {
    char* p[] = {const_cast<char*>(param)};
    VOR_CommandRequest request(VOR_CommandRequest::Callback, frame_->mainWidget(), nullptr, p, param ? 1 : 0);
    VOR_AbstractCommand* command = fe_EditorFindCommand(name);
    return enabled ? command->isEnabled(frame_->editorView(), &request)
                   : command->isSelected(frame_->editorView(), &request);
  };

  // The link's own text, not resolved against the page.
  Load("<p><a href=\"other.html\">link</a></p><p>text</p>");
  EDIT_SelectAll(context_);
  ASSERT_NE(EDIT_GetLinkUrl(context_), nullptr);
  BMK_Node* folder = BMK_NewBookmarksFolder(fe_BookmarkContext());
  ASSERT_NE(folder, nullptr);
  run("addLinkBookmark", {});
  ASSERT_NE(folder->lastChild, nullptr);
  EXPECT_EQ(folder->lastChild->address, "other.html");
  BMK_Node* before = folder->lastChild;
  EDIT_MoveEndOfDocument(context_, false);
  run("addLinkBookmark", {});
  EXPECT_EQ(folder->lastChild, before) << "no link, no bookmark";

  // Faces by their menu names, letter case ignored; the face menu's first
  // name without a parameter; an unknown name changes nothing.
  Load("<p>one</p>");
  EDIT_SelectAll(context_);
  VOR_AbstractCommand* faces = fe_EditorFindCommand("setFontFace");
  ASSERT_TRUE(faces->hasParameterList());
  ASSERT_GE(faces->getParamCount(frame_->editorView(), nullptr), 5);
  EXPECT_STREQ(faces->getParams(frame_->editorView(), nullptr)[0], "Variable Width");
  run("setFontFace", {"courier"});
  EXPECT_NE(Body().find("Courier"), std::string::npos) << Body();
  EXPECT_TRUE(ask("setFontFace", "Courier", false));
  EXPECT_FALSE(ask("setFontFace", "Times", false));
  // (The report is the window's alert, shown on its context.)
  run("setFontFace", {"Wingdings"});
  EXPECT_NE(Body().find("Courier"), std::string::npos) << "left as it was";
  run("setFontFace", {});
  EXPECT_EQ(Body().find("Courier"), std::string::npos) << Body();

  // Without a token for the document cipher the flag cannot be offered;
  // the command still flips it when run.
  EXPECT_FALSE(ask("setSaveEncrypted", nullptr, true));
  EXPECT_FALSE(ask("setSaveEncrypted", nullptr, false));
  run("setSaveEncrypted", {});
  EXPECT_TRUE(EDIT_IsEncrypted(context_));
  EXPECT_TRUE(ask("setSaveEncrypted", nullptr, false));
  run("setSaveEncrypted", {});
  EXPECT_FALSE(EDIT_IsEncrypted(context_));

  // Switched off by the setting, spelling is not offered.
  PREF_WriteBool("editor.disable_spell_checker", true);
  EXPECT_FALSE(ask("spellCheck", nullptr, true));
  PREF_WriteBool("editor.disable_spell_checker", false);
}

// ---- Saving encrypted --------------------------------------------------------

// A token's key code stand-in (no token here does the document cipher): the
// token is named by a serial byte in the header, and its "cipher" adds the
// key and the position to every byte, so a wrong key reads as garbage.
struct XorToken {
  bool present = true;
  uint8_t serial = 0x11;
  uint8_t key = 0x5a;
} g_token;
struct XorState {
  uint8_t key;
  uint32_t at;
  bool decrypt;
};
int XorOp(SecCryptoContext* cx, uint8_t* out, uint32_t* outLen, uint32_t room, const uint8_t* in, uint32_t len) {
  auto* s = reinterpret_cast<XorState*>(cx);
  if (room < len) return -1;
  for (uint32_t i = 0; i < len; i++, s->at++) {
    uint8_t pad = uint8_t(s->key + s->at * 7);
    out[i] = s->decrypt ? uint8_t(in[i] - pad) : uint8_t(in[i] + pad);
  }
  *outLen = len;
  return 0;
}
PreEncCipher* XorCipher(bool decrypt) {
  auto* c = new PreEncCipher;
  c->context = reinterpret_cast<SecCryptoContext*>(new XorState{g_token.key, 0, decrypt});
  c->op = XorOp;
  c->destroy = [](SecCryptoContext* cx, int) { delete reinterpret_cast<XorState*>(cx); };
  return c;
}
const PreEncKeyCode kXorToken = {
    [](const uint8_t* h, int length, ViewContext*) -> PreEncCipher* {
      bool mine = g_token.present && length == 72 && h[5] == 255 && h[64] == g_token.serial;
      return mine ? XorCipher(true) : nullptr;
    },
    [](uint8_t* h, int* length, ViewContext*) -> PreEncCipher* {
      if (!g_token.present) return nullptr;
      memset(h, 0, 72);
      h[0] = 0xC0, h[1] = 0xDE, h[3] = 72, h[5] = 255, h[6] = 0x10, h[64] = g_token.serial;
      *length = 72;
      return XorCipher(false);
    },
    [] { return g_token.present; },
};

std::string g_readBack;
NetStream* CaptureHtml(OutputFormat, void*, URLRecord*, ViewContext* window) {
  return NET_MakeStream(
      "capture",
      [](void*, const char* b, int32_t n) {
        g_readBack.append(b, size_t(n));
        return 0;
      },
      [](void*) {}, [](void*, int) { g_readBack += "<aborted>"; }, [](void*) { return 1u << 20; }, nullptr, window);
}

// The editor's Save Encrypted: offered once a token does the document
// cipher; the saved file holds no clear text and reads back through the
// network library's pre-encrypted converter, which marks the editor's page
// to be saved encrypted again; another token or key reads nothing.
TEST_F(EditorDialogs, ASaveEncryptedPageGoesThroughTheSecurityStreamAndReadsBack) {
  auto enabled = [&] {
    VOR_CommandRequest request(VOR_CommandRequest::Callback, frame_->mainWidget(), nullptr, nullptr, 0);
    return fe_EditorFindCommand("setSaveEncrypted")->isEnabled(frame_->editorView(), &request);
  };
  auto pump = [&](const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      x_->Drain();
      if (NET_PollConnections(-1, 2) == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
  };
  FE_SecurityOps security{};
  security.canEncryptDocuments = SUI_PreEncCanEncrypt;
  security.newPreencryptedStream = [](int32_t format, void* tape, int32_t, ViewContext* c) {
    return PREENC_NewWriteStream(format, tape, nullptr, c);
  };
  FE_InstallSecurityOps(security);
  SUI_SetPreEncEditorCalls(
      {[](void* tape) { return EDIT_TapeFileStream(static_cast<ITapeFileSystem*>(tape)); }, EDIT_SetEncrypted});
  struct Restore {
    ~Restore() {
      SUI_SetPreEncKeyCodeForTest(nullptr);
      SUI_SetPreEncEditorCalls({});
      FE_ResetSecurityOps();
    }
  } restore;
  g_token = XorToken{};

  // The token layer's own answer: no token here does the cipher.
  EXPECT_FALSE(enabled());
  SUI_SetPreEncKeyCodeForTest(&kXorToken);
  EXPECT_TRUE(enabled());

  const std::string secret = "a secret page";
  Load("<p>" + secret + "</p>");
  EDIT_ToggleEncrypted(context_);
  cvtest::TempDir dir{"xeenc"};
  const std::string address = "file://" + dir / "page.enc";
  ASSERT_EQ(EDIT_SaveFile(context_, "file:///Untitled", address.c_str(), true, false, false), 0);
  ASSERT_TRUE(pump([&] { return !context_->editorSaving && !context_->editorBusy; }));
  const std::string file = cvtest::ReadFile(dir / "page.enc");
  ASSERT_GT(file.size(), 72u + 24u);
  EXPECT_EQ(file.substr(0, 6), std::string("\xC0\xDE\x00\x48\x00\xFF", 6));
  EXPECT_EQ((file.size() - 72) % 8, 0u);
  EXPECT_EQ(file.find("secret"), std::string::npos);
  EXPECT_EQ(LastSaveStatus(CEditDocument::OfContext(context_)), kSaveOK);

  // Read back as a window loads it.
  NET_RegisterFileModule();
  static bool registered = [] {
    NET_AddContentConverter("application/pre-encrypted", 3, nullptr, PREENC_NewReadStream);
    NET_AddContentConverter("text/html", 3, nullptr, CaptureHtml);
    return true;
  }();
  (void)registered;
  auto read = [&] {
    g_readBack.clear();
    EDIT_ClearEncrypted(context_);
    bool done = false;
    static bool* g_done;
    g_done = &done;
    // As a server types it (the program's type registry types ".enc" so).
    URLRecord* url = NET_AllocURLRecord(address.c_str(), 0);
    url->contentType = strdup("application/pre-encrypted");
    NET_BeginURLLoad(url, 3, context_, [](URLRecord* r, int32_t, ViewContext*) {
      NET_ReleaseURLRecord(r);
      *g_done = true;
    });
    EXPECT_TRUE(pump([&] { return done; }));
    return g_readBack;
  };
  std::string page = read();
  EXPECT_NE(page.find(secret), std::string::npos) << page;
  EXPECT_TRUE(EDIT_IsEncrypted(context_)) << "the page came encrypted";
  // Another token, or the right token with another key: nothing of it.
  g_token.serial = 0x12;
  EXPECT_EQ(read().find(secret), std::string::npos);
  g_token = XorToken{};
  g_token.key = 0x33;
  EXPECT_EQ(read().find(secret), std::string::npos);

  // Without the token the save fails (the window says so) and the page on
  // disk stays as it was.
  g_token = XorToken{};
  g_token.present = false;
  EXPECT_FALSE(enabled());
  EDIT_SetEncrypted(context_);
  ASSERT_EQ(EDIT_SaveFile(context_, address.c_str(), address.c_str(), false, false, false), 0);
  ASSERT_TRUE(pump([&] { return !context_->editorSaving && !context_->editorBusy; }));
  EXPECT_EQ(cvtest::ReadFile(dir / "page.enc"), file);
  EXPECT_EQ(LastSaveStatus(CEditDocument::OfContext(context_)), kSaveWriteFailed);
}

// The context menu's items follow the element at the caret, the table and
// the link there, and every item shows its own text.
TEST_F(EditorDialogs, TheContextMenuFollowsTheCaretAndShowsItsLabels) {
  auto names = [&](VOR_PopupMenu* menu) {
    std::vector<std::string> out;
    for (VOR_MenuItemSpec* m = menu ? menu->menuSpec() : nullptr; m && m->name; ++m)
      if (m->kind != VOR_MenuItemSpec::Separator) out.push_back(m->name);
    return out;
  };
  auto has = [](const std::vector<std::string>& v, const char* name) {
    return std::find(v.begin(), v.end(), name) != v.end();
  };
  Widget parent = frame_->editorView()->mainWidget();

  Load("<table><tr><td><a href=\"http://h/x.html\">cell</a></td></tr></table>");
  EDIT_MoveBeginOfDocument(context_, false);
  EDIT_MoveNextChar(context_, false);
  VOR_PopupMenu* menu = fe_EditorMakePopupMenu(frame_, parent);
  ASSERT_NE(menu, nullptr);
  std::vector<std::string> items = names(menu);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0], "textProperties");
  for (const char* name : {"paragraphProperties", "setPageProperties", "tableProperties", "insert", "delete",
                           "linkProperties", "openURLNewWindow", "editLink", "addLinkBookmark", "copyLink",
                           "removeLink", "cut", "copy", "paste", "toggleMenubar", "toggleFormatToolbar"})
    EXPECT_TRUE(has(items, name)) << name;
  EXPECT_FALSE(has(items, "insertLink"));
  std::vector<std::string> bad;
  int seen = 0;
  NamedLabels(menu->mainWidget(), &bad, &seen);
  std::string all;
  for (const std::string& b : bad) all += b + " ";
  EXPECT_TRUE(bad.empty()) << all;
  EXPECT_GT(seen, 10);
  delete menu;

  Load("<p><img src=\"a.gif\" width=10 height=10> plain</p>");
  EDIT_MoveBeginOfDocument(context_, false);
  EDIT_MoveNextChar(context_, true);
  menu = fe_EditorMakePopupMenu(frame_, parent);
  items = names(menu);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0], "imageProperties");
  EXPECT_TRUE(has(items, "insertLink"));
  EXPECT_FALSE(has(items, "tableProperties"));
  delete menu;
}

std::vector<std::string> g_statuses;
void RecordStatus(VOR_NotificationCenter*, VOR_NotificationCenter*, void*, void* call) {
  g_statuses.push_back(call ? static_cast<const char*>(call) : "");
}

// The pointer over a link's text shows its address in the status line; a
// move within the same element says nothing new, and a move off the link
// clears the line.
TEST_F(EditorDialogs, TheStatusLineShowsTheLinkUnderThePointerAndClearsOffIt) {
  LoadLaidOut("<p>plain <a href=\"http://example.test/target.html\">linked</a> after</p>");
  EDIT_SelectAll(context_);
  LO_Item *start = nullptr, *end = nullptr;
  int32_t so = 0, eo = 0;
  LO_QuerySelectionEnds(context_, &start, &end, &so, &eo, nullptr);
  ASSERT_NE(start, nullptr);
  // Boxes of their own for the text elements along their line: the
  // fixture's layout has no fonts to measure with.
  LO_Item *link = nullptr, *plain = nullptr;
  int column = 0;
  for (LO_Item* e = start; e; e = e->any.next) {
    if (e->type == LO_TEXT) {
      e->any.x = 10 + 70 * column++;
      e->any.xOffset = 0;
      e->any.width = 60;
      if (e->any.height < 10) e->any.height = 20;
      if (!plain || e->text.anchor) (e->text.anchor ? link : plain) = e;
    }
    if (e == end) break;
  }
  ASSERT_NE(link, nullptr);
  ASSERT_NE(plain, nullptr);
  Widget area = reinterpret_cast<Widget>(context_->feData->drawingArea);
  ASSERT_NE(area, nullptr);
  auto motion = [&](LO_Item* over, int dx) {
    XEvent e{};
    e.xmotion.type = MotionNotify;
    e.xmotion.display = XtDisplay(area);
    e.xmotion.window = XtWindow(area);
    e.xmotion.x = over->any.x + 5 + dx - context_->feData->scrollX;
    e.xmotion.y = over->any.y + 5 - context_->feData->scrollY;
    fe_EditorMotion(area, &e, nullptr, nullptr);
  };
  g_statuses.clear();
  frame_->subscribe(VOR_View::statusNeedsUpdating, frame_, RecordStatus);
  motion(link, 0);
  ASSERT_FALSE(g_statuses.empty());
  EXPECT_EQ(g_statuses.back(), "http://example.test/target.html");
  size_t shown = g_statuses.size();
  motion(link, 3);
  EXPECT_EQ(g_statuses.size(), shown) << "the same element again";
  motion(plain, 0);
  ASSERT_GT(g_statuses.size(), shown);
  EXPECT_EQ(g_statuses.back(), "");
  frame_->unsubscribe(VOR_View::statusNeedsUpdating, frame_, RecordStatus);
}

// An image's status address: a link, a server-side map's link with the
// point on the image (a long one shortened in the middle first), nothing
// without a link.
TEST(EditorPointer, AnImagesAddressAndAServerSideMapsPoint) {
  LO_LinkRecord anchor{};
  LO_Item image{};
  image.type = LO_IMAGE;
  image.image.any.x = 100;
  image.image.any.y = 50;
  image.image.borderWidth = 2;
  const std::string longAddress = "http://example.test/" + std::string(100, 'm') + "/map";
  struct Case {
    const char* address;
    int32_t flags;
    std::string want;
    bool coords;
  } const cases[] = {
      {"http://example.test/a.html", 0, "http://example.test/a.html", false},
      {"http://example.test/map", LO_IMG_ISMAP, "http://example.test/map,8,3", true},
      {longAddress.c_str(), LO_IMG_ISMAP, fe_AbbreviateMiddle(longAddress.c_str(), 81) + ",8,3", true},
      {nullptr, LO_IMG_ISMAP, "", false},
  };
  for (const Case& c : cases) {
    anchor.address = const_cast<char*>(c.address);
    image.image.anchor = c.address ? &anchor : nullptr;
    image.image.dataFlags = c.flags;
    bool coords = !c.coords;
    EXPECT_EQ(fe_EditorAreaAddress(nullptr, &image, 110, 55, &coords), c.want);
    EXPECT_EQ(coords, c.coords) << c.want;
  }
  EXPECT_LE(fe_AbbreviateMiddle(longAddress.c_str(), 81).size(), 81u);
  bool coords = true;
  EXPECT_EQ(fe_EditorAreaAddress(nullptr, nullptr, 0, 0, &coords), "");
  EXPECT_FALSE(coords);
}

// The text of an action called on the wrong window: the name from the
// table (or "<unknown>") and the arguments between commas.
TEST(EditorPointer, ABadActionCallIsWrittenOutWithItsArguments) {
  const char* const names[] = {"editor-motion"};
  char* args[] = {const_cast<char*>("a"), const_cast<char*>("b c")};
  EXPECT_EQ(fe_FormatActionCall(names, 1, 0, args, 2), "editor-motion(a,b c)");
  EXPECT_EQ(fe_FormatActionCall(names, 1, 0, nullptr, 0), "editor-motion()");
  EXPECT_EQ(fe_FormatActionCall(names, 1, 1, args, 1), "<unknown>(a)");
  EXPECT_EQ(fe_FormatActionCall(names, 1, -1, args, 0), "<unknown>()");
}

// Only the selected part of a text end counts: a press on its unselected
// letters, on the box's edge or without a selection is outside.
TEST_F(EditorDialogs, APointIsInTheSelectionOnlyInsideTheSelectedLetters) {
  LoadLaidOut("<p>one two three</p>");
  EDIT_MoveBeginOfDocument(context_, false);
  EXPECT_FALSE(fe_EditorPointInSelection(context_, 1, 1)) << "no selection";
  for (int i = 0; i < 4; ++i) EDIT_MoveNextChar(context_, false);
  for (int i = 0; i < 3; ++i) EDIT_MoveNextChar(context_, true);
  x_->Drain();
  ASSERT_TRUE(LO_HaveSelection(context_));
  LO_Item *start = nullptr, *end = nullptr;
  int32_t so = 0, eo = 0;
  LO_QuerySelectionEnds(context_, &start, &end, &so, &eo, nullptr);
  ASSERT_NE(start, nullptr);
  ASSERT_EQ(start->type, LO_TEXT);
  LO_Item* text = start;
  // The fixture has no font settings: the text measures in "fixed".
  XFontStruct* font = XLoadQueryFont(XtDisplay(x_->top()), "fixed");
  ASSERT_NE(font, nullptr) << "the fixed font (xfonts-base)";
  fe_FontHandle handle{FE_FONT_8BIT, font};
  void* face = text->text.style->feFont;
  text->text.style->feFont = &handle;
  LYR_Rect all{}, two{};
  context_->ops->getTextFrame(context_, text, 0, text->text.textLength - 1, &all);
  context_->ops->getTextFrame(context_, text, so, start == end ? eo : text->text.textLength - 1, &two);
  // The element's whole box spans all three words, as a laid-out one would.
  text->any.width = all.right - all.left;
  text->any.height = all.bottom - all.top;
  ASSERT_GT(two.right, two.left + 2);
  ASSERT_GT(two.bottom, two.top + 2);
  int32_t midY = (two.top + two.bottom) / 2;
  EXPECT_TRUE(fe_EditorPointInSelection(context_, (two.left + two.right) / 2, midY));
  EXPECT_TRUE(fe_EditorPointInSelectionAlias(context_, (two.left + two.right) / 2, midY));
  EXPECT_FALSE(fe_EditorPointInSelection(context_, all.left + 1, midY)) << "on \"one\"";
  EXPECT_FALSE(fe_EditorPointInSelection(context_, two.left, midY)) << "on the edge";
  EXPECT_FALSE(fe_EditorPointInSelection(context_, (two.left + two.right) / 2, two.bottom + 1));
  text->text.style->feFont = face;
  XFreeFont(XtDisplay(x_->top()), font);
}

// The settings live in the preferences; the password only obscured.
TEST_F(EditorDialogs, SettingsKeepTheirValuesAndThePasswordObscured) {
  PREF_WriteString("editor.author", "");
  char* author = fe_EditorGetAuthor();
  ASSERT_NE(author, nullptr) << "never null";
  EXPECT_STREQ(author, "");
  free(author);
  fe_EditorSetAuthor("Ann");
  author = fe_EditorGetAuthor();
  EXPECT_STREQ(author, "Ann");
  free(author);

  // Only a background: the colours become custom, the others stay.
  const uint8_t text[3] = {1, 2, 3}, background[3] = {9, 8, 7};
  fe_EditorSetDefaultColors(context_, nullptr, nullptr, text, nullptr, nullptr, nullptr);
  PREF_WriteBool("editor.use_custom_colors", false);
  fe_EditorSetDefaultColors(context_, "", background, nullptr, nullptr, nullptr, nullptr);
  uint8_t gotBackground[3] = {}, gotText[3] = {};
  char image[64] = "x";
  EXPECT_TRUE(
      fe_EditorGetDefaultColors(context_, image, sizeof image, gotBackground, gotText, nullptr, nullptr, nullptr));
  EXPECT_EQ(std::vector<int>(gotBackground, gotBackground + 3), (std::vector<int>{9, 8, 7}));
  EXPECT_EQ(std::vector<int>(gotText, gotText + 3), (std::vector<int>{1, 2, 3}));
  EXPECT_STREQ(image, "");

  fe_EditorSetPublishLocation(context_, "ftp://h/dir/", "bob", "secret");
  char* stored = nullptr;
  ASSERT_EQ(PREF_ReadStringCopy("editor.publish_last_loc", &stored), PREF_NOERROR);
  EXPECT_STREQ(stored, "ftp://bob@h/dir/");
  free(stored);
  ASSERT_EQ(PREF_ReadStringCopy("editor.publish_last_pass", &stored), PREF_NOERROR);
  EXPECT_NE(std::string(stored), "");
  EXPECT_EQ(std::string(stored).find("secret"), std::string::npos);
  free(stored);
  char *location = nullptr, *user = nullptr, *password = nullptr;
  fe_EditorGetPublishLocation(context_, &location, &user, &password);
  EXPECT_STREQ(location, "ftp://h/dir/");
  EXPECT_STREQ(user, "bob");
  EXPECT_STREQ(password, "secret");
  free(location), free(user), free(password);
  fe_EditorSetPublishLocation(context_, "ftp://h/dir/", "bob", nullptr);
  ASSERT_EQ(PREF_ReadStringCopy("editor.publish_last_pass", &stored), PREF_NOERROR);
  EXPECT_STREQ(stored, "") << "no password: none kept from before";
  free(stored);
}

// The page's title and META entries through the core, each change undoable.
TEST_F(EditorDialogs, PageTitleAndMetaListsGoThroughTheCore) {
  Load(
      "<html><head><title>Old</title><meta name=\"Keywords\" content=\"k\"><meta name=\"a\" content=\"1\">"
      "<meta name=\"b\" content=\"2\"><meta http-equiv=\"Refresh\" content=\"5\"></head><body><p>x</p></body></html>");
  char* title = fe_EditorGetTitle(context_);
  EXPECT_STREQ(title, "Old");
  free(title);
  fe_EditorSetTitle(context_, "");
  EXPECT_EQ(fe_EditorGetTitle(context_), nullptr);
  EDIT_Undo(context_);
  title = fe_EditorGetTitle(context_);
  EXPECT_STREQ(title, "Old");
  free(title);

  auto pairs = [](char** list) {
    std::vector<std::string> out;
    for (char** p = list; p && p[0]; p += 2) out.push_back(std::string(p[0]) + "=" + p[1]);
    return out;
  };
  char** names = fe_EditorGetMetaNameList(context_);
  std::vector<std::string> got = pairs(names);
  // The editor adds its own GENERATOR entry to every page it loads.
  got.erase(std::remove_if(got.begin(), got.end(), [](const std::string& e) { return e.rfind("GENERATOR=", 0) == 0; }),
            got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"a=1", "b=2"})) << "reserved names left out";
  fe_EditorFreeMetaList(names);
  char** equiv = fe_EditorGetHttpEquivList(context_);
  EXPECT_EQ(pairs(equiv), (std::vector<std::string>{"Refresh=5"}));
  fe_EditorFreeMetaList(equiv);

  // "a" dropped, "b" changed: one undo step brings both back.
  char* list[] = {const_cast<char*>("b"), const_cast<char*>("3"), nullptr, nullptr};
  fe_EditorSetMetaNameList(context_, list);
  char* a = fe_EditorGetMetaByName(context_, "a");
  EXPECT_EQ(a, nullptr);
  char* b = fe_EditorGetMetaByName(context_, "b");
  EXPECT_STREQ(b, "3");
  free(b);
  char* keywords = fe_EditorGetMetaByName(context_, "KEYWORDS");
  EXPECT_STREQ(keywords, "k") << "the reserved entry stays";
  free(keywords);
  EDIT_Undo(context_);
  a = fe_EditorGetMetaByName(context_, "a");
  EXPECT_STREQ(a, "1");
  free(a);
  EXPECT_TRUE(fe_EditorIsReservedMetaName("last-modified"));
  EXPECT_FALSE(fe_EditorIsReservedMetaName("Generator"));
  fe_EditorSetMetaByName(context_, "a", "");
  a = fe_EditorGetMetaByName(context_, "a");
  EXPECT_EQ(a, nullptr) << "an empty content deletes";
}

// "objectIs" knows the kind of element at the caret by its type word.
TEST_F(EditorDialogs, ObjectIsNamesTheElementAtTheCaret) {
  auto* command = dynamic_cast<VOR_ObjectIsCommand*>(fe_EditorFindCommand("objectIs"));
  ASSERT_NE(command, nullptr);
  const struct {
    const char* page;
    const char* type;
  } cases[] = {{"<p>words</p>", "text"},
               {"<p><img src=\"a.gif\" width=10 height=10>x</p>", "image"},
               {"<hr><p>x</p>", "hrule"},
               {"<p><a name=\"top\"></a>x</p>", "target"},
               {"<p><layer>x</layer></p>", "tag"}};
  for (const auto& c : cases) {
    Load(c.page);
    EDIT_MoveBeginOfDocument(context_, false);
    // An object is selected by the click before the double click.
    if (strcmp(c.type, "text") != 0) EDIT_MoveNextChar(context_, true);
    EXPECT_STREQ(command->getObjectType(frame_->editorView()), c.type) << c.page;
  }
  // A selection over several elements is no object of one kind.
  Load("<p>one</p><p>two</p>");
  EDIT_SelectAll(context_);
  EXPECT_STREQ(command->getObjectType(frame_->editorView()), "unknown");
}

// The caret the end of a load shows stays known to the window, whose start
// for the loaded page comes after it: it is on the screen, and a repaint of
// its line keeps it there.
TEST_F(EditorDialogs, TheCaretALoadEndsWithIsDrawnAndKnownDrawn) {
  WindowSlots slots;
  LoadLaidOut("<p>one two</p>");
  EditorViewState* s = fe_EditorState(context_);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->drawn);
  EXPECT_TRUE(s->wanted);
  ASSERT_GT(s->caretHeight, 2);
  Widget area = reinterpret_cast<Widget>(context_->feData->drawingArea);
  ASSERT_TRUE(area && XtIsRealized(area));
  FrontEndViewData* fe = context_->feData;
  auto stem = [&] {
    const int32_t x = s->caretX - fe->scrollX + (s->caretWidth | 1) / 2, y = s->caretY - fe->scrollY;
    XImage* image = XGetImage(XtDisplay(area), XtWindow(area), x, y, 1, s->caretHeight, AllPlanes, ZPixmap);
    if (!image) return false;
    bool all = true;
    for (int row = 0; row < s->caretHeight; ++row) all = all && XGetPixel(image, 0, row) == fe->defaultForeground;
    XDestroyImage(image);
    return all;
  };
  EXPECT_TRUE(stem());
  fe_RepaintRect(context_, fe->scrollX, s->caretY, fe->visibleWidth, s->caretHeight + 1);
  XSync(XtDisplay(area), False);
  EXPECT_TRUE(stem()) << "a repaint of the line took the caret away";
}

// A loaded page takes the autosave setting; changing the setting reaches
// the open editor at once.
TEST_F(EditorDialogs, AutosaveFollowsTheSetting) {
  WindowSlots slots;
  PREF_WriteBool("editor.auto_save", true);
  PREF_WriteInt("editor.auto_save_delay", 7);
  LoadAsPage("<p>x</p>");
  EXPECT_EQ(EDIT_GetAutoSavePeriod(context_), 7);
  fe_EditorSetAutoSave(context_, false, 7);
  EXPECT_EQ(EDIT_GetAutoSavePeriod(context_), 0);
  LoadAsPage("<p>y</p>");
  EXPECT_EQ(EDIT_GetAutoSavePeriod(context_), 0);
  fe_EditorSetAutoSave(context_, true, 3);
  EXPECT_EQ(EDIT_GetAutoSavePeriod(context_), 3);
  bool on = false;
  int32_t minutes = 0;
  fe_EditorGetAutoSave(&on, &minutes);
  EXPECT_TRUE(on);
  EXPECT_EQ(minutes, 3);
  fe_EditorSetAutoSave(context_, true, 0);  // no period is off
  fe_EditorGetAutoSave(&on, &minutes);
  EXPECT_FALSE(on);
  EXPECT_EQ(EDIT_GetAutoSavePeriod(context_), 0);
}

// An upload the network library runs shows the editor's upload dialog with
// each file's name; its close keeps the status and text for the editor,
// unless the user cancelled it.
TEST_F(EditorDialogs, AnUploadShowsItsDialogAndItsCloseKeepsTheStatus) {
  WindowSlots slots;
  EditorViewState* s = fe_EditorState(context_);
  ASSERT_NE(s, nullptr);
  FE_OpenTransferDialog(context_, 2, 1);
  ASSERT_NE(s->progress, nullptr);
  EXPECT_STREQ(XtName(s->progress), "uploadMessageDialog");
  FE_TransferDialogFile(context_, "page.html");
  EXPECT_TRUE(XtIsManaged(s->progress));
  EXPECT_NE(StringResource(s->progress, XmNmessageString).find("page.html"), std::string::npos);
  FE_CloseTransferDialog(context_, 13, "page.html");
  EXPECT_EQ(s->progress, nullptr);
  EXPECT_EQ(s->saveStatus, 13);
  EXPECT_EQ(s->transferText, "page.html");

  s->saveStatus = 0;
  FE_OpenTransferDialog(context_, 1, 1);
  ASSERT_NE(s->progress, nullptr);
  XtCallCallbacks(s->progress, XmNcancelCallback, nullptr);
  FE_CloseTransferDialog(context_, 13, "other.html");
  EXPECT_EQ(s->progress, nullptr);
  EXPECT_EQ(s->saveStatus, 0);
  EXPECT_EQ(s->transferText, "page.html");
  FE_CloseTransferDialog(context_, 13, "none open");  // nothing happens
  EXPECT_EQ(s->saveStatus, 0);
}

// A new page starts with the user's colours and author, and is clean.
TEST_F(EditorDialogs, ANewPageTakesTheUsersDefaults) {
  WindowSlots slots;
  PREF_WriteString("editor.author", "Ann Example");
  PREF_WriteBool("editor.use_custom_colors", true);
  PREF_WriteString("editor.background_color", "#102030");
  context_->editorNewDocument = 1;
  LoadAsPage("<p>x</p>");
  std::string body = Body();
  EXPECT_NE(body.find("bgcolor=\"#102030\""), std::string::npos) << body;
  EXPECT_NE(body.find("<meta name=\"Author\" content=\"Ann Example\">"), std::string::npos) << body;
  EXPECT_NE(body.find("<meta name=\"GENERATOR\" content=\"Vellumo/X\">"), std::string::npos) << body;
  EXPECT_FALSE(EDIT_IsModified(context_));
  EXPECT_EQ(EDIT_GetUndoKind(context_, 0), 0u);

  // Without custom colours and author the page has neither.
  PREF_WriteString("editor.author", "");
  PREF_WriteBool("editor.use_custom_colors", false);
  LoadAsPage("<p>x</p>");
  body = Body();
  EXPECT_EQ(body.find("bgcolor"), std::string::npos) << body;
  EXPECT_EQ(body.find("Author"), std::string::npos) << body;
  // A page loaded from a file keeps its own.
  PREF_WriteString("editor.author", "Ann Example");
  PREF_WriteBool("editor.use_custom_colors", true);
  context_->editorNewDocument = 0;
  LoadAsPage("<p>x</p>");
  body = Body();
  EXPECT_EQ(body.find("bgcolor"), std::string::npos) << body;
  EXPECT_EQ(body.find("Ann Example"), std::string::npos) << body;
  PREF_WriteString("editor.author", "");
}

// The pointer at the middle of a widget or gadget, pressed and released.
void ClickOn(cvtest::XToolkit* x, Widget w) {
  Widget windowed = XtIsWidget(w) ? w : XtParent(w);
  Position left = XtIsWidget(w) ? 0 : w->core.x, top = XtIsWidget(w) ? 0 : w->core.y;
  x->Click(windowed, left + w->core.width / 2, top + w->core.height / 2);
}

// Through the pointer, as a user would: the "dialog" command's text page,
// Italic clicked, then OK.
TEST_F(EditorDialogs, ClickingItalicAndOkMakesTheSelectionItalic) {
  Load("<p>one two</p>");
  EDIT_SelectAll(context_);
  Answering(
      "textPropertiesDialog",
      [](Widget d) {
        ASSERT_TRUE(x_->WaitViewable(XtParent(d)));
        Widget italic = Find(d, "italic");
        ClickOn(x_, italic);
        EXPECT_TRUE(XmToggleButtonGadgetGetState(italic));
        ClickOn(x_, XmSelectionBoxGetChild(d, XmDIALOG_OK_BUTTON));
      },
      [&] { EXPECT_TRUE(fe_EditorDialogByName(context_, "text")); });
  std::string body = Body();
  EXPECT_NE(body.find("<i>one two</i>"), std::string::npos) << body;
}

TEST_F(EditorDialogs, ATargetChosenFromTheListFillsTheAddress) {
  Load("<p><a name=\"top\"></a>x</p>");
  EDIT_MoveEndOfDocument(context_, false);
  Answering(
      "textPropertiesDialog",
      [](Widget d) {
        Widget list = Find(d, "targetList");
        int count = 0;
        XtVaGetValues(list, XmNitemCount, &count, nullptr);
        ASSERT_EQ(count, 1);
        XmListSelectPos(list, 1, True);
        char* address = XmTextFieldGetString(FindText(d, "linkPageTextField"));
        EXPECT_STREQ(address, "#top");
        XtFree(address);
        // With the selected file other.html the target goes after its name.
        XmTextFieldSetString(FindText(d, "linkPageTextField"), const_cast<char*>("other.html"));
        XmToggleButtonGadgetSetState(Find(d, "selectedFile"), True, False);
        XmToggleButtonGadgetSetState(Find(d, "currentDocument"), False, False);
        XmListSelectPos(list, 1, True);
        address = XmTextFieldGetString(FindText(d, "linkPageTextField"));
        EXPECT_STREQ(address, "other.html#top");
        XtFree(address);
        Press(d, XmDIALOG_CANCEL_BUTTON);
      },
      [&] { fe_EditorPropertiesDialogRun(context_, 9); });
}

// "Page From Template...": the set location as it is; without one, the
// question, and the preferences on their General tab only after a yes.
TEST_F(EditorDialogs, TheTemplateLocationOrTheQuestionThatLeadsToIt) {
  PREF_WriteString("editor.template_location", "http://127.0.0.1:9/template.html");
  char* location = fe_EditorTemplateLocation(context_);
  ASSERT_NE(location, nullptr);
  EXPECT_STREQ(location, "http://127.0.0.1:9/template.html");
  free(location);
  EXPECT_TRUE(g_questions.empty());

  PREF_WriteString("editor.template_location", "");
  g_questions.clear();
  g_yes = false;
  EXPECT_EQ(fe_EditorTemplateLocation(context_), nullptr);
  ASSERT_EQ(g_questions.size(), 1u);
  EXPECT_EQ(g_questions[0],
            "The new document template location is not set.\nWould you like to enter a value in Editor Preferences "
            "now?");
  EXPECT_EQ(Find(frame_->shell(), "editorPreferencesDialog"), nullptr);

  g_yes = true;
  int tab = -1;
  Answering(
      "editorPreferencesDialog",
      [&](Widget d) {
        XtVaGetValues(Find(d, "folder"), XmNactiveTab, &tab, nullptr);
        Press(d, XmDIALOG_CANCEL_BUTTON);
      },
      [&] { EXPECT_EQ(fe_EditorTemplateLocation(context_), nullptr); });
  g_yes = false;
  EXPECT_EQ(tab, 1) << "General";
  EXPECT_EQ(g_questions.size(), 2u);
}

TEST_F(EditorDialogs, TheColoursOfNewPagesAreWrittenToThePreferences) {
  PREF_WriteBool("editor.use_custom_colors", true);
  Answering(
      "editorPreferencesDialog",
      [](Widget d) {
        int tab = -1;
        XtVaGetValues(Find(d, "folder"), XmNactiveTab, &tab, nullptr);
        EXPECT_EQ(tab, 0) << "the colours first";
        XmToggleButtonGadgetSetState(Find(Find(d, "strategy"), "browser"), True, True);
        Press(d, XmDIALOG_OK_BUTTON);
      },
      [&] { fe_EditorPreferencesDialogRun(context_, 1); });
  bool custom = true;
  PREF_ReadBool("editor.use_custom_colors", &custom);
  EXPECT_FALSE(custom);
}

TEST_F(EditorDialogs, TheBrowsersColoursTakeThePagesOwnAway) {
  Load("<html><body bgcolor=\"#102030\" text=\"#FFFF00\"><p>x</p></body></html>");
  ASSERT_NE(Body().find("#102030"), std::string::npos) << Body();
  Answering(
      "documentPropertiesDialog",
      [](Widget d) {
        Widget custom = Find(Find(d, "strategy"), "custom");
        Widget browser = Find(Find(d, "strategy"), "browser");
        EXPECT_TRUE(XmToggleButtonGadgetGetState(custom));
        EXPECT_TRUE(XtIsSensitive(Find(Find(d, "appearance"), "normal")));
        XmToggleButtonGadgetSetState(browser, True, True);
        EXPECT_FALSE(XmToggleButtonGadgetGetState(custom));
        EXPECT_FALSE(XtIsSensitive(Find(Find(d, "appearance"), "normal")));
        EXPECT_FALSE(XtIsSensitive(Find(d, "backgroundSwatch")));
        Press(d, XmDIALOG_OK_BUTTON);
      },
      [&] { fe_EditorDocumentPropertiesDialogRun(context_, 1); });
  std::string body = Body();
  EXPECT_EQ(body.find("#102030"), std::string::npos) << body;
  EXPECT_EQ(body.find("#FFFF00"), std::string::npos) << body;
  EDIT_Undo(context_);
  EXPECT_NE(Body().find("#102030"), std::string::npos) << "one undo step";
}

TEST_F(EditorDialogs, TheMetaListsEditTheirEntries) {
  Load(
      "<html><head><meta name=\"robots\" content=\"none\"><meta http-equiv=\"Refresh\" content=\"5\">"
      "</head><body><p>x</p></body></html>");
  Answering(
      "documentPropertiesDialog",
      [](Widget d) {
        Widget user = Find(d, "userList");
        int before = 0, count = 0;
        XtVaGetValues(user, XmNitemCount, &before, nullptr);
        // New, a name and a value, Set: no list chosen yet, nothing changes.
        Activate(Find(d, "new"));
        SetText(d, "nameText", "author");
        SetText(d, "valueText", "hand");
        Activate(Find(d, "set"));
        XtVaGetValues(user, XmNitemCount, &count, nullptr);
        EXPECT_EQ(count, before);
        XmString robots = XmStringCreateLocalized(const_cast<char*>("robots=none"));
        int position = XmListItemPos(user, robots);
        XmStringFree(robots);
        ASSERT_GT(position, 0);
        XmListSelectPos(user, position, True);
        char* name = XmTextFieldGetString(FindText(d, "nameText"));
        EXPECT_STREQ(name, "robots");
        XtFree(name);
        Activate(Find(d, "delete"));
        XtVaGetValues(user, XmNitemCount, &count, nullptr);
        EXPECT_EQ(count, before - 1);
        // Deleting on past the last entry does nothing more.
        for (int i = 0; i < before + 1; ++i) Activate(Find(d, "delete"));
        XtVaGetValues(user, XmNitemCount, &count, nullptr);
        EXPECT_EQ(count, 0);
        // A new entry in the system list.
        XmListSelectPos(Find(d, "systemList"), 1, True);
        Activate(Find(d, "new"));
        SetText(d, "nameText", "Expires");
        SetText(d, "valueText", "0");
        Activate(Find(d, "set"));
        Press(d, XmDIALOG_OK_BUTTON);
      },
      [&] { fe_EditorDocumentPropertiesDialogRun(context_, 3); });
  std::string body = Body();
  EXPECT_EQ(body.find("robots"), std::string::npos) << body;
  EXPECT_NE(body.find("Refresh"), std::string::npos) << body;
  EXPECT_NE(body.find("Expires"), std::string::npos) << body;
}

TEST_F(EditorDialogs, TheHintBoxAnswersItsCheckBox) {
  for (bool check : {false, true}) {
    bool result = !check;
    Answering(
        "hintDialog",
        [check](Widget box) {
          if (check) XmToggleButtonGadgetSetState(Find(box, "dontDisplayAgain"), True, False);
          Activate(XmMessageBoxGetChild(box, XmDIALOG_OK_BUTTON));
        },
        [&] { result = fe_ShowHint(context_, "A hint."); });
    EXPECT_EQ(result, check);
  }
  bool destroyed = true;
  Answering(
      "hintDialog", [](Widget box) { XtDestroyWidget(XtParent(box)); },
      [&] { destroyed = fe_ShowHint(context_, "A hint."); });
  EXPECT_FALSE(destroyed);
  int answer = 0;
  Answering(
      "saveFile", [](Widget box) { XtDestroyWidget(XtParent(box)); },
      [&] { answer = fe_AskYesNoCancel(context_, "saveFile", "Save?"); });
  EXPECT_EQ(answer, 22);
  Answering(
      "saveFile", [](Widget box) { Activate(Find(box, "no")); },
      [&] { answer = fe_AskYesNoCancel(context_, "saveFile", "Save?"); });
  EXPECT_EQ(answer, 1);
}

// The formatting toolbar's items for the page: the font face, colour and
// alignment items are there; the paragraph style follows the caret; the
// alignment pulldown centres the caret's paragraph and then shows centre.
TEST_F(EditorDialogs, TheFormattingToolbarFollowsTheCaretAndAlignsTheParagraph) {
  LoadLaidOut("<h1>Head</h1><p>para</p>");
  VOR_ToolboxItem* toolbar = frame_->formatToolbar();
  ASSERT_NE(toolbar, nullptr);
  Widget bar = toolbar->mainWidget();
  for (const char* name : {"*setParagraphStyle", "*setFontFace", "*setFontSize", "*setFontColor", "*setAlignmentStyle",
                           "*setFontColor.label", "*setFontColor.arrow", "*setAlignmentStyleCenter"})
    EXPECT_NE(XtNameToWidget(bar, name), nullptr) << name;
  Widget style = XtNameToWidget(bar, "*setParagraphStyle");
  Widget align = XtNameToWidget(bar, "*setAlignmentStyle");
  ASSERT_NE(style, nullptr);
  ASSERT_NE(align, nullptr);
  auto position = [&] {
    int p = -1;
    XtVaGetValues(style, XmNselectedPosition, &p, nullptr);
    return p;
  };
  auto pixmap = [&] {
    Pixmap p = 0;
    XtVaGetValues(align, XtNpixmap, &p, nullptr);
    return p;
  };
  EDIT_MoveBeginOfDocument(context_, false);
  frame_->broadcast(VOR_View::chromeNeedsUpdating);
  EXPECT_EQ(position(), 1) << "Heading 1";
  Pixmap left = pixmap();
  EXPECT_NE(left, 0u);
  EDIT_MoveEndOfDocument(context_, false);
  frame_->broadcast(VOR_View::chromeNeedsUpdating);
  EXPECT_EQ(position(), 0) << "Normal";

  Widget center = XtNameToWidget(bar, "*setAlignmentStyleCenter");
  ASSERT_NE(center, nullptr);
  XtCallCallbacks(center, XmNactivateCallback, nullptr);
  x_->Drain();
  EXPECT_EQ(EDIT_GetParagraphAlign(context_), 6) << Body();
  EXPECT_NE(Body().find("center"), std::string::npos) << Body();
  Pixmap shown = pixmap();
  EXPECT_NE(shown, left);
  // A refresh keeps centre on the centred paragraph, and left on the heading.
  frame_->broadcast(VOR_View::chromeNeedsUpdating);
  EXPECT_EQ(pixmap(), shown);
  EDIT_MoveBeginOfDocument(context_, false);
  frame_->broadcast(VOR_View::chromeNeedsUpdating);
  EXPECT_EQ(pixmap(), left);
}

// The colour swatch opens its picker under itself (button 1 only); a click
// outside closes it without reaching the widget under the pointer; a cell
// colours the selection.
TEST_F(EditorDialogs, TheColourPickerOpensFromTheSwatchAndAClickOutsideOnlyClosesIt) {
  LoadLaidOut("<p>one two</p>");
  ASSERT_TRUE(x_->WaitViewable(frame_->shell()));
  Widget bar = frame_->formatToolbar()->mainWidget();
  Widget swatch = XtNameToWidget(bar, "*setFontColor.label");
  Widget bold = XtNameToWidget(bar, "*toggleCharacterStyleBold");
  ASSERT_NE(swatch, nullptr);
  ASSERT_NE(bold, nullptr);
  frame_->broadcast(VOR_View::chromeNeedsUpdating);
  x_->Drain();
  Widget popup = XtNameToWidget(XtNameToWidget(bar, "*setFontColor"), "setColorsPopup");
  ASSERT_NE(popup, nullptr);
  auto up = [&] {
    x_->Drain();
    XWindowAttributes a;
    return XtIsRealized(popup) && XGetWindowAttributes(x_->display(), XtWindow(popup), &a) && a.map_state == IsViewable;
  };
  // The keyboard's activation does not open it.
  XmPushButtonCallbackStruct key{};
  XEvent press{};
  press.type = KeyPress;
  key.reason = XmCR_ACTIVATE;
  key.event = &press;
  XtCallCallbacks(swatch, XmNactivateCallback, &key);
  EXPECT_FALSE(up());

  EDIT_SelectAll(context_);
  ClickOn(x_, swatch);
  ASSERT_TRUE(cvtest::WaitUntil(up, 5000));
  Position sx = 0, sy = 0, px = 0, py = 0;
  XtTranslateCoords(swatch, 0, 0, &sx, &sy);
  XtTranslateCoords(popup, 0, 0, &px, &py);
  EXPECT_GE(py, sy + static_cast<Position>(swatch->core.height)) << "below the button";
  std::string before = Body();
  ClickOn(x_, bold);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return !up(); }, 5000));
  EXPECT_FALSE(XmToggleButtonGetState(bold));
  EXPECT_EQ(Body(), before) << "the click went to the toggle";

  // Open again and pick the first cell, white.
  ClickOn(x_, swatch);
  ASSERT_TRUE(cvtest::WaitUntil(up, 5000));
  Widget matrix = XtNameToWidget(popup, "*colorMatrix");
  ASSERT_NE(matrix, nullptr);
  x_->Click(matrix, 5, 5);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return !up(); }, 5000));
  EXPECT_NE(Body().find("#FFFFFF"), std::string::npos) << Body();
}

// The toolbar's buttons look as they did: their pictures, the spacers and
// the alignment pulldown (the lists' texts left out).
TEST_F(EditorDialogs, TheFormattingToolbarLooksLikeItsPicture) {
  LoadLaidOut("<p>one</p>");
  XtVaSetValues(frame_->shell(), XmNwidth, 1000, nullptr);
  ASSERT_TRUE(x_->WaitViewable(frame_->shell()));
  frame_->broadcast(VOR_View::chromeNeedsUpdating);
  x_->Drain();
  Widget bar = frame_->formatToolbar()->mainWidget();
  Widget row = XtNameToWidget(bar, "*editorFormattingToolbar");
  Widget bold = XtNameToWidget(bar, "*toggleCharacterStyleBold");
  Widget align = XtNameToWidget(bar, "*setAlignmentStyle");
  ASSERT_NE(row, nullptr);
  ASSERT_NE(bold, nullptr);
  ASSERT_NE(align, nullptr);
  const int left = bold->core.x, width = align->core.x + align->core.width - left, height = row->core.height;
  ASSERT_GT(width, 150);
  ASSERT_GT(height, 15);
  std::string path = std::string(CV_SOURCE_DIR) + "/xeditor/tests/pictures/formattingToolbar.ppm";
  int differing = cvtest::PixelsDifferingFromReference(x_->display(), XtWindow(row), left, 0, width, height, path);
  EXPECT_GE(differing, 0) << "reference picture " << path << " (" << width << "x" << height << ")";
  EXPECT_LT(differing, width * height / 20) << path;
}

}  // namespace
