// The combo box layer on a real X server: unique items put in at a
// position, ten rows in the list, Return in the text field is one
// activation (and no selection), a pick from the list one selection; the
// drop-down list's look and colours, its bold items, the position a pick
// reports among equal items, and the call made before the list is posted.
#include <gtest/gtest.h>
#include "tests/support/xtoolkit.h"

#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/keysym.h>
#include <Xm/ComboBox.h>
#include <Xm/List.h>
#include <Xm/TextF.h>

#include "compat/combobox/vorcombo.h"

namespace {

// Xt fallback resources, ended by null: a fixed font and background, so that the tests do not need
// an installed resource file.
const char* const kFallback[] = {"*background: #c0c0c0", "*fontList: fixed", nullptr};

// The closure of both callbacks. A selection is kept as text, "@" and position, as in "second@2",
// so one comparison checks both.
struct Seen {
  int activations = 0;
  std::vector<std::string> selections;
};

void Activated(Widget, XtPointer closure, XtPointer) { ++static_cast<Seen*>(closure)->activations; }
// The item arrives as a compound string. XmStringUnparse allocates the plain text, which is freed
// here, and a null result is recorded as an empty text.
void Selected(Widget, XtPointer closure, XtPointer call) {
  auto* cbs = static_cast<VorComboBoxCallbackStruct*>(call);
  char* text = static_cast<char*>(
      XmStringUnparse(cbs->itemOrText, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  static_cast<Seen*>(closure)->selections.push_back(std::string(text ? text : "") + "@" +
                                                    std::to_string(cbs->itemPosition));
  XtFree(text);
  EXPECT_EQ(cbs->reason, VorCR_SELECT);
}

// The X server and toolkit are shared by the whole suite, while the shell, the box and the record
// of callbacks are new for each test. The shell is not realized here; tests that need a window do
// that themselves.
class ComboBox : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x_ = new cvtest::XToolkit;
    if (!x_->Start("corvanis", kFallback)) {
      delete x_;
      // A null x_ is how a failed start reaches SetUp, which then fails the test and names the
      // missing program.
      x_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete x_;
    x_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(x_, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    shell_ = XtVaAppCreateShell("test", "Test", topLevelShellWidgetClass, x_->display(), XtNx, 10, XtNy, 10, XtNwidth,
                                300, nullptr);
    box_ = VorCreateComboBox(shell_, "urlComboBox", 10, nullptr, 0);
    VorComboBoxAddActivateCallback(box_, Activated, &seen_);
    VorComboBoxAddSelectionCallback(box_, Selected, &seen_);
  }
  void TearDown() override {
    XtDestroyWidget(shell_);
    x_->Drain();
  }
  // Position 0 appends, other positions count from 1, and the last argument asks for unique items.
  // The string is freed right after the call, so the box has to hold its own copy.
  void Add(const char* text, int position) {
    XmString item = XmStringCreateLocalized(const_cast<char*>(text));
    VorComboBoxAddItem(box_, item, position, true);
    XmStringFree(item);
  }
  // Positions run from 1 to the count, both included. The text handed out belongs to the caller
  // and goes back through XtFree.
  std::vector<std::string> Items() {
    std::vector<std::string> out;
    for (int i = 1; i <= VorComboBoxItemCount(box_); ++i) {
      char* text = VorComboBoxItemText(box_, i);
      out.push_back(text ? text : "");
      XtFree(text);
    }
    return out;
  }
  static cvtest::XToolkit* x_;
  Widget shell_ = nullptr;
  Widget box_ = nullptr;
  Seen seen_;
};

cvtest::XToolkit* ComboBox::x_ = nullptr;

TEST_F(ComboBox, UniqueItemsGoInWhereAsked) {
  int visible = 0;
  XtVaGetValues(box_, XmNvisibleItemCount, &visible, nullptr);
  EXPECT_EQ(visible, 10);
  // The list grows as b, then b c, then a b c; the second c changes neither the count nor the
  // order.
  Add("b", 0);
  Add("c", 0);
  Add("a", 1);
  Add("c", 1);  // already there: stays where it is
  EXPECT_EQ(Items(), (std::vector<std::string>{"a", "b", "c"}));
  XmString b = XmStringCreateLocalized(const_cast<char*>("b"));
  EXPECT_TRUE(VorComboBoxDeleteItem(box_, b));
  // The first call took b out, so the same item is now not found and the answer is false.
  EXPECT_FALSE(VorComboBoxDeleteItem(box_, b));
  XmStringFree(b);
  // With b gone the list is a c, so position 2 is c and only a remains.
  VorComboBoxDeletePos(box_, 2);
  VorComboBoxDeletePos(box_, 7);  // out of range: nothing
  EXPECT_EQ(Items(), std::vector<std::string>{"a"});
  EXPECT_EQ(VorComboBoxItemText(box_, 2), nullptr);
}

TEST_F(ComboBox, ReturnActivatesOnceAndAPickSelects) {
  Add("first", 0);
  Add("second", 0);
  XtManageChild(box_);
  XtRealizeWidget(shell_);
  XtPopup(shell_, XtGrabNone);
  // The window must be viewable before the focus is set, since the X server refuses the focus to a
  // window that is not.
  ASSERT_TRUE(x_->WaitViewable(box_));
  Widget text = VorComboBoxTextField(box_);
  ASSERT_NE(text, nullptr);
  XmTextFieldSetString(text, const_cast<char*>("typed"));
  XSetInputFocus(x_->display(), XtWindow(shell_), RevertToParent, CurrentTime);
  // The X focus goes to the shell; this moves Motif's own focus to the text field inside it, so
  // that the key arrives there.
  XmProcessTraversal(text, XmTRAVERSE_CURRENT);
  x_->Drain();
  KeyCode ret = XKeysymToKeycode(x_->display(), XK_Return);
  // The key comes from the server, press and release, and so passes through the widget's
  // translations as a real one does.
  XTestFakeKeyEvent(x_->display(), ret, True, 0);
  XTestFakeKeyEvent(x_->display(), ret, False, 0);
  x_->Drain();
  EXPECT_EQ(seen_.activations, 1);
  EXPECT_TRUE(seen_.selections.empty());
  // A pick from the list, as the list's default action reports it.
  Widget list = VorComboBoxList(box_);
  ASSERT_NE(list, nullptr);
  // True makes the list run its callbacks as for a user's pick; with False the selection would
  // change silently.
  XmListSelectPos(list, 2, True);
  x_->Drain();
  EXPECT_EQ(seen_.activations, 1);
  EXPECT_EQ(seen_.selections, std::vector<std::string>{"second@2"});
}

// The rendition tags an item's text is drawn in.
std::vector<std::string> Tags(XmString item) {
  std::vector<std::string> tags;
  XmStringContext context = nullptr;
  if (!XmStringInitContext(&context, item)) return tags;
  XtPointer value = nullptr;
  unsigned int length = 0;
  // Walks the string's components up to the end mark. Motif allocates each value for the caller,
  // so it is freed on every round, whether or not it was a tag.
  for (XmStringComponentType type;
       (type = XmStringGetNextTriple(context, &length, &value)) != XmSTRING_COMPONENT_END;) {
    if (type == XmSTRING_COMPONENT_RENDITION_BEGIN || type == XmSTRING_COMPONENT_TAG)
      tags.emplace_back(static_cast<char*>(value));
    XtFree(static_cast<char*>(value));
    value = nullptr;
  }
  XmStringFreeContext(context);
  return tags;
}

// The table read from XmNitems is the list's own and must not be freed. Positions count from 1, so
// position 3 is items[2]; one outside the list counts as not bold.
bool Bold(Widget box, int position) {
  XmStringTable items = nullptr;
  int count = 0;
  XtVaGetValues(VorComboBoxList(box), XmNitems, &items, XmNitemCount, &count, nullptr);
  if (position < 1 || position > count) return false;
  for (const std::string& tag : Tags(items[position - 1]))
    if (tag == "BOLD") return true;
  return false;
}

class DropDownList : public ComboBox {
 protected:
  void SetUp() override {
    ComboBox::SetUp();
    // An ASSERT in the base SetUp returns only from that function, so this one has to stop by
    // itself before it uses the display.
    if (HasFatalFailure()) return;
    // A colormap of the box's own, as a top shell on another visual would
    // give it: the box must be made on it, not on its parent's.
    Display* d = x_->display();
    colormap_ = XCreateColormap(d, RootWindow(d, DefaultScreen(d)), DefaultVisual(d, DefaultScreen(d)), AllocNone);
    Arg args[3];
    Cardinal n = 0;
    // The increment stands outside because XtSetArg is a macro that may evaluate its first
    // argument more than once.
    XtSetArg(args[n], XmNvisual, DefaultVisual(d, DefaultScreen(d))), ++n;
    XtSetArg(args[n], XmNcolormap, colormap_), ++n;
    XtSetArg(args[n], XmNdepth, DefaultDepth(d, DefaultScreen(d))), ++n;
    list_ = VorCreateDropDownList(shell_, "folderDropdown", 30, 20, args, n);
    VorComboBoxAddSelectionCallback(list_, Selected, &seen_);
  }
  void TearDown() override {
    // The base destroys the shell and the box in it first, so the colormap is freed only when no
    // widget uses it.
    ComboBox::TearDown();
    XFreeColormap(x_->display(), colormap_);
  }
  void Show() {
    XtManageChild(list_);
    XtRealizeWidget(shell_);
    XtPopup(shell_, XtGrabNone);
    ASSERT_TRUE(x_->WaitViewable(list_));
  }
  Colormap colormap_ = 0;
  Widget list_ = nullptr;
};

TEST_F(DropDownList, IsAPickOnlyBoxOfItsOwnSizeAndColours) {
  unsigned char type = 0;
  // The start values differ from the expected 1, 0 and 0, so a resource that was not filled in
  // would show.
  Dimension shadow = 9, marginWidth = 9, marginHeight = 9;
  short columns = 0;
  int visible = 0;
  Colormap colormap = 0;
  int depth = 0;
  XtVaGetValues(list_, XmNcomboBoxType, &type, XmNshadowThickness, &shadow, XmNmarginWidth, &marginWidth,
                XmNmarginHeight, &marginHeight, XmNcolumns, &columns, XmNvisibleItemCount, &visible, XmNcolormap,
                &colormap, XmNdepth, &depth, nullptr);
  EXPECT_EQ(type, XmDROP_DOWN_LIST);
  EXPECT_EQ(shadow, 1);
  EXPECT_EQ(marginWidth, 0);
  EXPECT_EQ(marginHeight, 0);
  EXPECT_EQ(columns, 30);
  EXPECT_EQ(visible, 20);
  EXPECT_EQ(colormap, colormap_);
  EXPECT_EQ(depth, DefaultDepth(x_->display(), DefaultScreen(x_->display())));
  // Its text can only be picked, not typed.
  Boolean editable = True;
  XtVaGetValues(VorComboBoxTextField(list_), XmNeditable, &editable, nullptr);
  EXPECT_FALSE(editable);
}

TEST_F(DropDownList, ItemsAreBoldWhenAskedAndKeepTheirSelection) {
  const char* const texts[] = {"Inbox", "Drafts", "Trash"};
  const bool bold[] = {true, false, true};
  VorComboBoxSetItems(list_, texts, bold, 3);
  ASSERT_EQ(VorComboBoxItemCount(list_), 3);
  EXPECT_EQ((std::vector<bool>{Bold(list_, 1), Bold(list_, 2), Bold(list_, 3)}),
            (std::vector<bool>{true, false, true}));
  char* text = VorComboBoxItemText(list_, 3);
  EXPECT_STREQ(text, "Trash");
  XtFree(text);
  // The selection is made first, so that replacing the selected row, and then another one, can be
  // seen to leave it at 2.
  VorComboBoxSelectPos(list_, 2);
  VorComboBoxReplacePos(list_, 2, "Drafts (1)", true);
  EXPECT_TRUE(Bold(list_, 2));
  EXPECT_EQ(VorComboBoxSelectedPos(list_), 2);
  VorComboBoxReplacePos(list_, 1, "Inbox", false);
  EXPECT_FALSE(Bold(list_, 1));
  EXPECT_EQ(VorComboBoxSelectedPos(list_), 2);
  // Without flags nothing is bold.
  VorComboBoxSetItems(list_, texts, nullptr, 3);
  EXPECT_FALSE(Bold(list_, 1) || Bold(list_, 3));
  // Setting, selecting and replacing from the program must not look like a user's pick.
  EXPECT_TRUE(seen_.selections.empty());
}

TEST_F(DropDownList, APickReportsItsOwnPositionAmongEqualItems) {
  // Folders of the same name under different parents list the same text.
  const char* const texts[] = {" Sent", "Other", " Sent"};
  VorComboBoxSetItems(list_, texts, nullptr, 3);
  Show();
  // The later of the two equal rows is picked first: a position found by searching for the text
  // would be 1 both times.
  XmListSelectPos(VorComboBoxList(list_), 3, True);
  x_->Drain();
  XmListSelectPos(VorComboBoxList(list_), 1, True);
  x_->Drain();
  EXPECT_EQ(seen_.selections, (std::vector<std::string>{" Sent@3", " Sent@1"}));
}

struct Post {
  Widget box = nullptr;
  int calls = 0;
  // Starts as true, so the test fails if the callback never runs to clear it.
  bool listShownAtCall = true;
};

// Climbs from the list to the shell that holds it and records whether that window is on screen. A
// shell without a window counts as not shown. Then it replaces the items, as a caller that builds
// its list on demand would.
void Posting(Widget box, XtPointer closure, XtPointer) {
  auto* post = static_cast<Post*>(closure);
  ++post->calls;
  // Still unposted: what this call puts in is what the user sees.
  Widget shell = XtParent(VorComboBoxList(box));
  while (shell && !XtIsShell(shell)) shell = XtParent(shell);
  XWindowAttributes a{};
  post->listShownAtCall = shell && XtWindow(shell) && XGetWindowAttributes(XtDisplay(box), XtWindow(shell), &a) &&
                          a.map_state == IsViewable;
  const char* const texts[] = {"Rebuilt"};
  VorComboBoxSetItems(box, texts, nullptr, 1);
}

TEST_F(DropDownList, ThePostCallComesBeforeTheListShows) {
  const char* const texts[] = {"Old"};
  VorComboBoxSetItems(list_, texts, nullptr, 1);
  // The callback keeps a pointer to this local, so it has to live until the last event of the
  // test.
  Post post;
  VorComboBoxAddPostCallback(list_, Posting, &post);
  Show();
  // The arrow, at the box's right end.
  x_->Click(list_, list_->core.width - 6, list_->core.height / 2);
  EXPECT_EQ(post.calls, 1);
  EXPECT_FALSE(post.listShownAtCall);
  Widget listShell = XtParent(VorComboBoxList(list_));
  while (listShell && !XtIsShell(listShell)) listShell = XtParent(listShell);
  ASSERT_NE(listShell, nullptr);
  // The list does appear after the callback, and the row read next is the one the callback put in,
  // not "Old".
  EXPECT_TRUE(x_->WaitViewable(listShell));
  char* text = VorComboBoxItemText(list_, 1);
  EXPECT_STREQ(text, "Rebuilt");
  XtFree(text);
  // Closes the list first, so that the motion below happens over an unposted box.
  x_->Key(XK_Escape);
  // A release, a key or motion is no post.
  x_->MoveTo(list_, 2, 2);
  EXPECT_EQ(post.calls, 1);
}

}  // namespace
