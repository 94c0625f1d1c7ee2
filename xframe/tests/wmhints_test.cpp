// The stacking properties as a cooperating window manager and a second
// client see them, and menubars built from tables: names, help position,
// insensitive items, separators, slots and the callbacks a user's click
// runs.
#include <gtest/gtest.h>
#include "tests/support/xtoolkit.h"

#include <cstddef>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <Xm/CascadeBG.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>

#include "xframe/frame.h"
#include "xframe/wmhints.h"

namespace {

// Shared by the fixture and the free helper ClickGadget. It is null after a failed start, which
// SetUp turns into a fatal failure before a test body can use it.
cvtest::XToolkit* g_x = nullptr;

// Fallback texts for the table below: every widget shows a real label.
const char* const kFallback[] = {
    "*fileMenu.labelString: File", "*fileMenu.mnemonic: F",       "*openItem.labelString: Open...",
    "*openItem.mnemonic: O",       "*quitItem.labelString: Quit", "*quitItem.mnemonic: Q",
    "*help.labelString: Help",     "*help.mnemonic: H",           "*aboutItem.labelString: About",
    "*aboutItem.mnemonic: A",      "*editMenu.labelString: Edit", "*editMenu.mnemonic: E",
    "*undoItem.labelString: Undo", "*undoItem.mnemonic: U",       nullptr};

class WMHints : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_x = new cvtest::XToolkit;
    if (!g_x->Start("corvanis", kFallback)) {
      delete g_x;
      g_x = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete g_x;
    g_x = nullptr;
  }
  void SetUp() override { ASSERT_NE(g_x, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb"); }
};

// Another client's view of a property: what the window manager would read.
std::vector<long> ReadFromOutside(Display* ours, Window window, const char* name, int* format) {
  // A second connection sees only what has reached the server, so callers must sync changes still
  // buffered on ours before reading. If it cannot be opened, the result is empty and format keeps
  // the caller's value.
  Display* other = XOpenDisplay(DisplayString(ours));
  std::vector<long> out;
  if (!other) return out;
  Atom atom = XInternAtom(other, name, False), type = None;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  *format = 0;
  if (XGetWindowProperty(other, window, atom, 0, 100, False, AnyPropertyType, &type, format, &items, &after, &data) ==
          Success &&
      data) {
    // Xlib hands back 32-bit items as an array of long, even where long has 64 bits, so this cast
    // fits format 32 only.
    for (unsigned long i = 0; i < items; ++i) out.push_back(reinterpret_cast<long*>(data)[i]);
    XFree(data);
  }
  XCloseDisplay(other);
  return out;
}

void SetFromOutside(Display* ours, Window window, const char* name, int format, Atom type, const void* data,
                    int items) {
  Display* other = XOpenDisplay(DisplayString(ours));
  ASSERT_NE(other, nullptr);
  Atom atom = XInternAtom(other, name, False);
  // None stands for a property whose type is its own name's atom, the form that fe_GetWMVersion
  // accepts.
  if (type == None) type = atom;
  // The element type behind data must match format: long for 32, short for 16. Zero items leave a
  // property that exists but is empty.
  XChangeProperty(other, window, atom, type, format, PropModeReplace, static_cast<const unsigned char*>(data), items);
  // Closing performs a final sync, so the server has the change by the time the caller goes on.
  XCloseDisplay(other);
}

TEST_F(WMHints, VersionAndHintsAsTheWindowManagerSeesThem) {
  Display* dpy = g_x->display();
  Screen* screen = XtScreen(g_x->top());
  Window root = RootWindowOfScreen(screen);
  Atom version = XInternAtom(dpy, "_CORVANIS_WM_VERSION", False);
  // The root window outlives the test, so the property is removed here for a known start and again
  // once the version checks are done.
  XDeleteProperty(dpy, root, version);
  XSync(dpy, False);
  EXPECT_EQ(fe_GetWMVersion(screen), -1);
  // Of another type, of another format or empty: still no manager.
  long three = 3;
  SetFromOutside(dpy, root, "_CORVANIS_WM_VERSION", 32, XA_INTEGER, &three, 1);
  EXPECT_EQ(fe_GetWMVersion(screen), -1);
  short small = 3;
  SetFromOutside(dpy, root, "_CORVANIS_WM_VERSION", 16, None, &small, 1);
  EXPECT_EQ(fe_GetWMVersion(screen), -1);
  SetFromOutside(dpy, root, "_CORVANIS_WM_VERSION", 32, None, &three, 0);
  EXPECT_EQ(fe_GetWMVersion(screen), -1);
  SetFromOutside(dpy, root, "_CORVANIS_WM_VERSION", 32, None, &three, 1);
  EXPECT_EQ(fe_GetWMVersion(screen), 3);
  XDeleteProperty(dpy, root, version);

  Widget shell =
      XtVaCreatePopupShell("hinted", topLevelShellWidgetClass, g_x->top(), XtNwidth, 50, XtNheight, 50, nullptr);
  XtRealizeWidget(shell);
  Window w = XtWindow(shell);
  EXPECT_EQ(fe_GetWMHints(screen, w), 0);
  fe_SetWMHints(screen, w, 2);
  // Adding keeps what is set, 2 and 4 giving 6, whereas the later set to 1 replaces the value and
  // does not give 7.
  fe_AddWMHints(screen, w, 4);
  EXPECT_EQ(fe_GetWMHints(screen, w), 6);
  XSync(dpy, False);
  int format = 0;
  EXPECT_EQ(ReadFromOutside(dpy, w, "_CORVANIS_WM_HINTS", &format), std::vector<long>{6});
  EXPECT_EQ(format, 32);
  fe_SetWMHints(screen, w, 1);
  EXPECT_EQ(fe_GetWMHints(screen, w), 1);
  XtDestroyWidget(shell);
}

// Offset 0 means no slot, so the record starts with one nobody names.
struct Slots {
  Widget unnamed, file, open, quit, separator, help, about, edit, undo, hiddenRow;
};

int g_cascades = 0, g_fileCascades = 0;
std::vector<std::pair<void*, XtPointer>> g_activations;

// Counts only when the closure is the counter's own address, so a callback run with the wrong
// closure leaves the total unchanged.
void Cascading(Widget, XtPointer closure, XtPointer) { g_cascades += closure == &g_cascades; }
void FileCascading(Widget, XtPointer closure, XtPointer) { g_fileCascades += closure == &g_fileCascades; }
void Activate(Widget, XtPointer closure, XtPointer) {
  auto* c = static_cast<fe_MenuItemClosure*>(closure);
  g_activations.push_back({c->context, c->value});
}

// "help" is not last: it still goes to the help position, on the right.
const fe_MenuSpec kTable[] = {
    {"fileMenu", FileCascading, 0, nullptr, offsetof(Slots, file), &g_fileCascades},
    {"openItem", Activate, 1, nullptr, offsetof(Slots, open), reinterpret_cast<XtPointer>(7)},
    {"", nullptr, 1, nullptr, offsetof(Slots, separator), nullptr},
    {"quitItem", Activate, 0, nullptr, offsetof(Slots, quit), nullptr},
    {"hiddenRow", nullptr, 3, nullptr, offsetof(Slots, hiddenRow), nullptr},
    {nullptr, nullptr, 0, nullptr, 0, nullptr},
    {"help", nullptr, 0, nullptr, offsetof(Slots, help), nullptr},
    {"aboutItem", Activate, 1, nullptr, offsetof(Slots, about), reinterpret_cast<XtPointer>(9)},
    {nullptr, nullptr, 0, nullptr, 0, nullptr},
    {"editMenu", nullptr, 0, nullptr, offsetof(Slots, edit), nullptr},
    {"undoItem", Activate, 1, nullptr, 0, nullptr},
    {nullptr, nullptr, 0, nullptr, 0, nullptr},
    {nullptr, nullptr, 0, nullptr, 0, nullptr},
};

// Motif returns XmNlabelString as a copy and the extracted text is newly allocated, so both are
// freed here. If no text can be extracted, the result is an empty string.
std::string Label(Widget w) {
  XmString s = nullptr;
  XtVaGetValues(w, XmNlabelString, &s, nullptr);
  char* text = nullptr;
  std::string out;
  if (s && XmStringGetLtoR(s, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text) && text) out = text;
  XtFree(text);
  XmStringFree(s);
  return out;
}

// A click in the middle of a gadget goes to its parent's window.
void ClickGadget(Widget w) {
  Position x = 0, y = 0;
  Dimension width = 0, height = 0;
  // The position is relative to the parent, so a gadget at x 10 with width 40 is clicked at x 30
  // of the parent's window.
  XtVaGetValues(w, XmNx, &x, XmNy, &y, XmNwidth, &width, XmNheight, &height, nullptr);
  g_x->Click(XtParent(w), x + width / 2, y + height / 2);
}

TEST_F(WMHints, MenubarFromATableAsAUserUsesIt) {
  Widget shell = XtVaCreatePopupShell("menuWindow", topLevelShellWidgetClass, g_x->top(), XtNx, 0, XtNy, 0, nullptr);
  Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell, XmNwidth, 400, XmNheight, 200, nullptr);
  Slots slots{};
  EXPECT_EQ(offsetof(Slots, unnamed), 0u);
  int context = 0;
  // In kTable a null row ends one menu's items, and a null row where a title would stand ends the
  // table: rows 0 to 5 make File, 6 to 8 Help, 9 to 11 Edit, and row 12 stops the build.
  Widget bar = fe_BuildMenubar(form, kTable, &context, &g_cascades, &slots, Cascading);
  ASSERT_NE(bar, nullptr);
  EXPECT_STREQ(XtName(bar), "menuBar");
  // The attachments are set before the bar is managed, so the form's first layout already
  // stretches it across the top.
  XtVaSetValues(bar, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                XmATTACH_FORM, nullptr);
  XtManageChild(bar);
  XtPopup(shell, XtGrabNone);
  ASSERT_TRUE(g_x->WaitViewable(shell));

  Widget helpWidget = nullptr;
  XtVaGetValues(bar, XmNmenuHelpWidget, &helpWidget, nullptr);
  ASSERT_NE(helpWidget, nullptr);
  EXPECT_STREQ(XtName(helpWidget), "help");
  Widget file = XtNameToWidget(bar, "fileMenu"), edit = XtNameToWidget(bar, "editMenu");
  ASSERT_TRUE(file && edit);
  EXPECT_GT(helpWidget->core.x, edit->core.x);
  // A menu's slot holds the pulldown pane, not the button on the bar, so the buttons are looked up
  // by name above.
  EXPECT_EQ(XtParent(slots.open), slots.file);
  EXPECT_EQ(XtParent(slots.about), slots.help);
  EXPECT_NE(slots.separator, nullptr);
  EXPECT_STREQ(XtName(slots.separator), "separator");
  EXPECT_EQ(slots.hiddenRow, nullptr);
  EXPECT_TRUE(XtIsSensitive(slots.open));
  EXPECT_FALSE(XtIsSensitive(slots.quit));
  EXPECT_TRUE(XtIsManaged(slots.open) && XtIsManaged(file) && XtIsManaged(helpWidget));
  // Real texts on every widget made.
  for (Widget w : {file, helpWidget, edit, slots.open, slots.quit, slots.about}) {
    // Motif shows a widget's name when no label is set, so a label that differs from the name
    // proves the fallback text was found.
    std::string label = Label(w);
    EXPECT_FALSE(label.empty());
    EXPECT_NE(label, XtName(w));
  }
  EXPECT_EQ(Label(slots.open), "Open...");

  // A user opens File and chooses Open.
  g_cascades = g_fileCascades = 0;
  g_activations.clear();
  ClickGadget(file);
  // The pane is posted through events, so the loop drains until it is managed. The limit of 200
  // rounds lets a menu that never opens end in a failed assertion instead of an endless loop.
  for (int i = 0; i < 200 && !XtIsManaged(slots.file); ++i) g_x->Drain();
  ASSERT_TRUE(g_x->WaitViewable(XtParent(slots.file)));
  EXPECT_EQ(g_cascades, 1);
  EXPECT_EQ(g_fileCascades, 1);
  ClickGadget(slots.open);
  for (int i = 0; i < 200 && g_activations.empty(); ++i) g_x->Drain();
  // Fatal, because the next lines index the first entry. The 7 is openItem's row value; aboutItem
  // would have given 9.
  ASSERT_EQ(g_activations.size(), 1u);
  EXPECT_EQ(g_activations[0].first, &context);
  EXPECT_EQ(g_activations[0].second, reinterpret_cast<XtPointer>(7));
  XtDestroyWidget(shell);
  g_x->Drain();
}

TEST_F(WMHints, ItemRowsConsumedCountTheNullRow) {
  Widget shell = XtVaCreatePopupShell("itemWindow", topLevelShellWidgetClass, g_x->top(), nullptr);
  Widget menu = XmCreatePulldownMenu(shell, const_cast<char*>("pulldown"), nullptr, 0);
  // From row 1, openItem, the separator, quitItem, hiddenRow and the null row make 5, although
  // hiddenRow fills no slot. Starting on the null row itself consumes just that row, giving 1.
  EXPECT_EQ(fe_BuildMenuItems(menu, kTable + 1, nullptr, nullptr), 5);
  EXPECT_EQ(fe_BuildMenuItems(menu, kTable + 5, nullptr, nullptr), 1);
  XtDestroyWidget(shell);
}

TEST_F(WMHints, CompoundStringResourceFromText) {
  Widget shell = XtVaCreatePopupShell("labelWindow", topLevelShellWidgetClass, g_x->top(), nullptr);
  Widget label = XtVaCreateManagedWidget("label", xmLabelWidgetClass, shell, nullptr);
  fe_SetXmStringResource(label, XmNlabelString, "Hello there");
  EXPECT_EQ(Label(label), "Hello there");
  // Null replaces the earlier text with an empty label instead of leaving it in place.
  fe_SetXmStringResource(label, XmNlabelString, nullptr);
  EXPECT_EQ(Label(label), "");
  XtDestroyWidget(shell);
}

}  // namespace
