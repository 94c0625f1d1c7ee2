// The widget set under a real X server: conversions, warnings, the bases'
// geometry rules, label selection, button states, the logo's frames and the
// tool item's slots, and what the buttons and labels draw.
#include <gtest/gtest.h>
#include "widgets/tests/toolkit.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/Form.h>
#include <Xm/PushBG.h>

#include "widgets/Button.h"
#include "widgets/Label.h"
#include "widgets/Logo.h"
#include "widgets/Manager.h"
#include "widgets/Primitive.h"
#include "widgets/ToolItem.h"
#include "widgets/Util.h"

namespace {

using widgettest::g_warnings;

// Prepare resets the two things that outlive a test: the warning text gathered in a global, and
// the pointer's place on the server. PixelsOf checks what was really drawn, Resource what the
// widget reports, and many tests compare the two.
class Widgets : public widgettest::ShellTest {
 protected:
  Widgets() : ShellTest("test", "Test") {}
  void Prepare() override {
    g_warnings.clear();
    // Screen -1 means the screen the pointer is already on. A pointer left where a test window
    // comes up would make that window see an enter, and raised states would then be drawn before
    // the test asks for them.
    XTestFakeMotionEvent(x_->display(), -1, 1000, 700, CurrentTime);  // away from every test window
    x_->Drain();
  }
  using Points = std::set<std::pair<int, int>>;
  // Reads the window back from the server, so the widget must be shown and drawn first: XGetImage
  // fails on a window that isn't viewable. The result is a set of window coordinates, which lets a
  // test compare whole shapes, or a shape with a shifted copy of itself.
  Points PixelsOf(Widget w, unsigned long pixel) {
    Points out;
    XImage* image = XGetImage(x_->display(), XtWindow(w), 0, 0, w->core.width, w->core.height, AllPlanes, ZPixmap);
    for (int y = 0; y < w->core.height; ++y)
      for (int x = 0; x < w->core.width; ++x)
        if (XGetPixel(image, x, y) == pixel) out.insert({x, y});
    XDestroyImage(image);
    return out;
  }
  // Fits resources of type Pixel alone, because XtVaGetValues writes as many bytes through the
  // pointer as the resource's own size.
  Pixel Resource(Widget w, const char* name) {
    Pixel p = 0;
    XtVaGetValues(w, name, &p, nullptr);
    return p;
  }
};

// The expected numbers are X's modifier masks: 8 is Mod1Mask, 4 ControlMask, 128 Mod5Mask, 0x8000
// AnyModifier and 1 ShiftMask. The mixed spellings show that case doesn't matter, while an
// abbreviation such as "ctrl" is refused.
TEST_F(Widgets, ModifierNamesConvert) {
  VorRegisterModifiersConverter();
  struct {
    const char* text;
    bool ok;
    unsigned int value;
  } cases[] = {{"ALT", true, 8},  {"Control", true, 4}, {"mod5", true, 128}, {"any", true, 0x8000},
               {"none", true, 0}, {"no", true, 0},      {"shift", true, 1},  {"ctrl", false, 0}};
  Widget label = VorCreateLabel(shell_, "l", nullptr, 0);
  for (auto c : cases) {
    g_warnings.clear();
    // The size counts the terminating null, as Xt expects of a string source.
    XrmValue from = {static_cast<unsigned int>(strlen(c.text) + 1), const_cast<char*>(c.text)};
    // 12345 is no case's answer, so a converter that reports success without storing a value fails
    // the comparison below.
    unsigned int value = 12345;
    XrmValue to = {sizeof value, reinterpret_cast<XPointer>(&value)};
    Boolean ok = XtConvertAndStore(label, XtRString, &from, VorRModifiers, &to);
    EXPECT_EQ(ok != 0, c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
    // Xt's conversion warning (run as root, Xt prints its unformatted text).
    EXPECT_EQ(g_warnings.find("Cannot convert string") != std::string::npos, !c.ok) << c.text << g_warnings;
  }
}

TEST_F(Widgets, RepresentationTypesAndWarnings) {
  XrmDatabase db = XtDatabase(x_->display());
  // The entry has to be in the database before the label is created, since Xt looks resources up
  // during creation. It also sends the name through the string converter, which a value given in
  // code would bypass.
  XrmPutStringResource(&db, "*fromFile.bufferType", "buffer_private");
  Widget label = VorCreateLabel(shell_, "fromFile", nullptr, 0);
  unsigned char type = 9;
  XtVaGetValues(label, XmNbufferType, &type, nullptr);
  EXPECT_EQ(type, XmBUFFER_PRIVATE);
  // The change is refused: the value read back is still the private buffer from the database, and
  // the warning must name both the resource and the class that objected.
  XtVaSetValues(label, XmNbufferType, XmBUFFER_NONE, nullptr);
  XtVaGetValues(label, XmNbufferType, &type, nullptr);
  EXPECT_EQ(type, XmBUFFER_PRIVATE);
  EXPECT_NE(g_warnings.find("Cannot change XmNbufferType after initialization."), std::string::npos) << g_warnings;
  EXPECT_NE(g_warnings.find("  Filename:      Primitive\n"), std::string::npos) << g_warnings;

  Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell_, nullptr);
  // A gadget has no window of its own, so the warning text has to give its parent's. The shell is
  // realized before the text is built, because XtWindow(form) is 0 until then.
  Widget gadget = XtVaCreateManagedWidget("gadget", xmPushButtonGadgetClass, form, nullptr);
  XtRealizeWidget(shell_);
  char expect[64];
  snprintf(expect, sizeof expect, "Widget Window: 0x%lx (parent's)", XtWindow(form));
  std::string text = VorWarningText(gadget, "message", nullptr, 0);
  EXPECT_NE(text.find(expect), std::string::npos) << text;
  EXPECT_NE(text.find("Line Number:   unknown"), std::string::npos) << text;
  // An empty name matches nothing; it isn't a wildcard for the first descendant.
  EXPECT_EQ(VorDescendantFindByName(shell_, "", 0, False), nullptr);
  EXPECT_EQ(VorDescendantFindByName(shell_, "gadget", 0, False), gadget);
  EXPECT_EQ(VorMaxWidthOf(form, static_cast<Widget>(nullptr)), form->core.width);
}

// The largest width and height over a null-ended list, whichever widget
// holds each; no widgets at all is 0.
TEST_F(Widgets, LargestSidesOfAWidgetList) {
  // The two maxima sit on different widgets: b is the widest at 90 but just 20 high, and a is the
  // tallest at 70. Taking the height from the widest widget would give 20 and fail.
  Widget a = XtVaCreateWidget("a", xmFormWidgetClass, shell_, XmNwidth, 30, XmNheight, 70, nullptr);
  Widget b = XtVaCreateWidget("b", xmFormWidgetClass, shell_, XmNwidth, 90, XmNheight, 20, nullptr);
  Widget c = XtVaCreateWidget("c", xmFormWidgetClass, shell_, XmNwidth, 40, XmNheight, 40, nullptr);
  const Widget end = nullptr;
  EXPECT_EQ(VorMaxWidthOf(a, b, c, end), 90);
  EXPECT_EQ(VorMaxHeightOf(a, b, c, end), 70);
  EXPECT_EQ(VorMaxHeightOf(c, end), 40);
  EXPECT_EQ(VorMaxWidthOf(end), 0);
  EXPECT_EQ(VorMaxHeightOf(end), 0);
}

// Creating the bare widgets doesn't fail; the refusal shows as a warning. The test asks that both
// warnings have come by the end of XtRealizeWidget, not at which step they were given.
TEST_F(Widgets, AbstractBasesRefuseToRealize) {
  XtCreateWidget("bare", vorPrimitiveWidgetClass, shell_, nullptr, 0);
  XtCreateWidget("bareManager", vorManagerWidgetClass, shell_, nullptr, 0);
  XtVaCreateManagedWidget("form", xmFormWidgetClass, shell_, XmNwidth, 20, XmNheight, 20, nullptr);
  XtRealizeWidget(shell_);
  EXPECT_NE(g_warnings.find("VorPrimitive is an abstract class and cannot be instanciated."), std::string::npos);
  EXPECT_NE(g_warnings.find("VorManager is an abstract class and cannot be instanciated."), std::string::npos);
}

// The bases' read-only resources keep their value and say so, on a label
// (the primitive base) and a tool item (the manager base).
TEST_F(Widgets, BasesKeepTheirReadOnlyResources) {
  Widget label = VorCreateLabel(shell_, "label", nullptr, 0);
  Widget item = VorCreateToolItem(shell_, "item", nullptr, 0);
  struct {
    Widget w;
    const char* resource;
    const char* warning;
  } cases[] = {
      {label, XmNpreferredWidth, "XmNpreferredWidth is a read-only resource."},
      {label, XmNpreferredHeight, "XmNpreferredHeight is a read-only resource."},
      {label, XmNpointerInside, "XmNpointerInside is a read-only resource."},
      {label, XmNnumPopupChildren, "XmNnumPopupChildren is a read-only resource."},
      {item, XmNpreferredWidth, "XmNpreferredWidth is a read-only resource."},
      {item, XmNpreferredHeight, "XmNpreferredHeight is a read-only resource."},
      {item, XmNnumPopupChildren, "XmNnumPopupChildren is a read-only resource."},
  };
  for (const auto& c : cases) {
    // Every one of these is at most a Cardinal wide; read into a zeroed word.
    Cardinal before = 0, after = 0;
    // A resource narrower than the word fills just part of it. Both reads fill the same part and
    // the rest stays zero, so comparing the whole words is valid.
    XtVaGetValues(c.w, c.resource, &before, nullptr);
    // The label and the item give the same texts for the resources they share, so a warning left
    // from an earlier case would satisfy the search for a later one.
    g_warnings.clear();
    // Adding 5 makes the request differ from the current value; setting the same value again could
    // not show whether the change was refused.
    XtVaSetValues(c.w, c.resource, before + 5, nullptr);
    XtVaGetValues(c.w, c.resource, &after, nullptr);
    EXPECT_EQ(after, before) << XtName(c.w) << " " << c.resource;
    EXPECT_NE(g_warnings.find(c.warning), std::string::npos) << XtName(c.w) << " " << c.resource << ": " << g_warnings;
  }
  XtDestroyWidget(item);
  XtDestroyWidget(label);
}

// A width given at creation stands when usePreferredWidth is False and the frame leaves some room
// inside. With 50 pixels, a shadow of 24 on both sides leaves 50 - 48 = 2 and the width is kept; a
// shadow of 25 leaves 0 and the preferred width takes its place.
TEST_F(Widgets, CreationSizeAgainstThePreferredSize) {
  struct {
    int width;
    Boolean usePreferred;
    Dimension shadow;
    bool keeps;
  } cases[] = {{50, True, 1, false}, {50, False, 1, true}, {50, False, 25, false}, {50, False, 24, true}};
  for (auto c : cases) {
    Arg args[] = {{const_cast<char*>(XmNwidth), c.width},
                  {const_cast<char*>(XmNusePreferredWidth), c.usePreferred},
                  {const_cast<char*>(XmNshadowThickness), c.shadow}};
    Widget w = VorCreateLabel(shell_, "Label", args, XtNumber(args));
    Dimension preferred = 0;
    // The preferred width depends on the font and on the shadow, so it is read from the widget and
    // not written down as a number.
    XtVaGetValues(w, XmNpreferredWidth, &preferred, nullptr);
    EXPECT_EQ(w->core.width, c.keeps ? 50 : preferred) << c.width << " " << int(c.usePreferred) << " " << c.shadow;
    XtDestroyWidget(w);
  }
  // Nothing to show and no frame: the preferred size is raised to 2 x 2.
  XmString empty = XmStringCreateLocalized(const_cast<char*>(""));
  // Shadow and margins are all set to 0, so nothing but the empty string could add to the width,
  // and the 2 found below must be the minimum.
  Arg args[] = {{const_cast<char*>(XmNlabelString), reinterpret_cast<XtArgVal>(empty)},
                {const_cast<char*>(XmNshadowThickness), 0},
                {const_cast<char*>(XmNmarginLeft), 0},
                {const_cast<char*>(XmNmarginRight), 0},
                {const_cast<char*>(XmNmarginTop), 0},
                {const_cast<char*>(XmNmarginBottom), 0}};
  Widget w = VorCreateLabel(shell_, "e", args, XtNumber(args));
  XmStringFree(empty);
  Dimension pw = 0, ph = 0;
  XtVaGetValues(w, XmNpreferredWidth, &pw, XmNpreferredHeight, &ph, nullptr);
  EXPECT_EQ(pw, 2);
  EXPECT_GE(ph, 2);
  // A height set while usePreferredHeight is True does not stick.
  Dimension before = w->core.height;
  XtVaSetValues(w, XmNheight, 77, nullptr);
  EXPECT_EQ(w->core.height, before);
}

TEST_F(Widgets, ToolItemSlotsAndPreferredSize) {
  Arg zero[] = {{const_cast<char*>(XmNmarginLeft), 0},
                {const_cast<char*>(XmNmarginRight), 0},
                {const_cast<char*>(XmNmarginTop), 0},
                {const_cast<char*>(XmNmarginBottom), 0}};
  Widget item = VorCreateToolItem(shell_, "toolItem", zero, XtNumber(zero));
  Show(item);  // a composite hears of managed children once realized
  Widget bar = XtVaCreateManagedWidget("bar", xmFormWidgetClass, item, XmNwidth, 300, XmNheight, 30, nullptr);
  Dimension pw = 0, ph = 0;
  XtVaGetValues(item, XmNpreferredWidth, &pw, XmNpreferredHeight, &ph, nullptr);
  EXPECT_EQ(pw, 300);
  EXPECT_EQ(ph, 30);
  // With the usePreferred resources off, the logo keeps the 40 x 40 given here, and the sums below
  // can rely on it.
  Arg logoArgs[] = {{const_cast<char*>(XmNwidth), 40},
                    {const_cast<char*>(XmNheight), 40},
                    {const_cast<char*>(XmNusePreferredWidth), False},
                    {const_cast<char*>(XmNusePreferredHeight), False}};
  Widget logo = VorCreateLogo(item, "logo", logoArgs, XtNumber(logoArgs));
  XtManageChild(logo);
  XtVaGetValues(item, XmNpreferredWidth, &pw, XmNpreferredHeight, &ph, nullptr);
  // 300 for the bar, 40 for the logo and 2 between them. The height stays 30 although the logo is
  // 40 high, so the logo doesn't count towards it.
  EXPECT_EQ(pw, 342);
  EXPECT_EQ(ph, 30);
  // Both slots are taken, so the tool item warns and its count stays at 2. The refused widget
  // still exists, which is why the test destroys it itself.
  Widget third = XtVaCreateWidget("third", xmFormWidgetClass, item, nullptr);
  EXPECT_NE(g_warnings.find("Cannot accept new child 'third'."), std::string::npos) << g_warnings;
  EXPECT_EQ(VorNumChildren(item), 2u);
  XtDestroyWidget(third);
  // The first nullptr is the value for XmNitem, the second ends the argument list. The item must
  // keep reporting the bar.
  XtVaSetValues(item, XmNitem, nullptr, nullptr);
  EXPECT_NE(g_warnings.find("XmNitem is a read-only resource."), std::string::npos);
  Widget got = nullptr;
  XtVaGetValues(item, XmNitem, &got, nullptr);
  EXPECT_EQ(got, bar);

  // Shown narrower than preferred: the logo stays flush right, the item
  // takes what is left.
  XtVaSetValues(item, XmNusePreferredWidth, False, nullptr);
  VorConfigureWidget(item, 0, 0, 200, 40);
  // Of the 200 pixels the logo takes the last 40, so it starts at 160. The bar gets 200 - 40 - 2 =
  // 158, the same gap of 2 as in the preferred width.
  EXPECT_EQ(logo->core.x, 160);
  EXPECT_EQ(bar->core.width, 158);
}

TEST_F(Widgets, ManagersAtTenPixelsNeverLayOut) {
  Arg args[] = {{const_cast<char*>(XmNminWidth), 0},   {const_cast<char*>(XmNminHeight), 0},
                {const_cast<char*>(XmNmarginLeft), 0}, {const_cast<char*>(XmNmarginRight), 0},
                {const_cast<char*>(XmNmarginTop), 0},  {const_cast<char*>(XmNmarginBottom), 0}};
  Widget item = VorCreateToolItem(shell_, "small", args, XtNumber(args));
  Show(item);
  Dimension pw = 0;
  XtVaGetValues(item, XmNpreferredWidth, &pw, nullptr);
  EXPECT_EQ(pw, 2);  // minWidth 0 acts as 2
  // The x of 7 marks a child that no layout has moved: with all margins 0, a layout puts it at 0.
  Widget child = XtVaCreateManagedWidget("c", xmFormWidgetClass, item, XmNx, 7, XmNwidth, 8, XmNheight, 8, nullptr);
  XtVaGetValues(item, XmNpreferredWidth, &pw, nullptr);
  EXPECT_EQ(pw, 8);
  VorConfigureWidget(item, 0, 0, 10, 10);
  VorResize(item);
  EXPECT_EQ(child->core.x, 7);  // not laid out at 10 x 10
  // One pixel more on each side is enough for the layout to run, so this pair of sizes pins the
  // limit exactly.
  VorConfigureWidget(item, 0, 0, 11, 11);
  VorResize(item);
  EXPECT_EQ(child->core.x, 0);
}

// Both lists are filled by the callbacks below and shared by the tests, so a test empties them
// just before the input it wants to observe. Entries are in the order the callbacks ran, which
// lets a test compare whole sequences.
std::vector<int> g_reasons;
std::vector<Boolean> g_selected;
// Motif callback structures begin with the members of XmAnyCallbackStruct, so this one procedure
// can record the reason of arm, disarm, activate and animation callbacks alike.
void RecordReason(Widget, XtPointer, XtPointer call) {
  g_reasons.push_back(static_cast<XmAnyCallbackStruct*>(call)->reason);
}
// The reason goes into g_reasons as well, so the number of calls can be checked there whatever the
// new state was.
void RecordSelection(Widget, XtPointer, XtPointer call) {
  auto* s = static_cast<VorLabelSelectionChangedCallbackStruct*>(call);
  g_reasons.push_back(s->reason);
  g_selected.push_back(s->selected);
}

TEST_F(Widgets, LabelClicksSelectWithTheirModifiers) {
  XrmDatabase db = XtDatabase(x_->display());
  XrmPutStringResource(&db, "*anyLabel.selectionModifiers", "any");
  // At 200 pixels the label is much wider than its text, which leaves blank space at the left
  // edge. The second click, at x 3, depends on that space.
  Arg args[] = {{const_cast<char*>(XmNusePreferredWidth), False}, {const_cast<char*>(XmNwidth), 200}};
  Widget label = VorCreateLabel(shell_, "anyLabel", args, XtNumber(args));
  XtAddCallback(label, XmNselectionChangedCallback, RecordSelection, nullptr);
  Show(label);
  g_reasons.clear();
  g_selected.clear();
  x_->Click(label, label->core.width / 2, label->core.height / 2);
  // The start value is the opposite of the expected one, so a read that stores nothing fails.
  Boolean selected = False;
  XtVaGetValues(label, XmNselected, &selected, nullptr);
  EXPECT_TRUE(selected);
  EXPECT_EQ(g_reasons, std::vector<int>{XmCR_SELECTION_CHANGED});
  EXPECT_EQ(g_selected, std::vector<Boolean>{True});
  x_->Click(label, 3, label->core.height / 2);  // inside the widget, outside the text
  // Still the one entry from the first click: a click beside the text changes no selection and
  // calls nothing.
  EXPECT_EQ(g_reasons.size(), 1u);
}

// A toggle changes state on every other click. The first click arms and activates, the second
// disarms and activates, so two clicks give four reasons and end with the button not armed; the
// third click arms it again.
TEST_F(Widgets, ToggleButtonsPressAndRelease) {
  Arg args[] = {{const_cast<char*>(XmNbuttonType), XmBUTTON_TOGGLE}};
  Widget button = VorCreateButton(shell_, "toggle", args, XtNumber(args));
  for (const char* cb : {XmNarmCallback, XmNdisarmCallback, XmNactivateCallback})
    XtAddCallback(button, cb, RecordReason, nullptr);
  Show(button);
  g_reasons.clear();
  int cx = button->core.width / 2, cy = button->core.height / 2;
  x_->Click(button, cx, cy);
  x_->Click(button, cx, cy);
  EXPECT_EQ(g_reasons, (std::vector<int>{XmCR_ARM, XmCR_ACTIVATE, XmCR_DISARM, XmCR_ACTIVATE}));
  Boolean armed = True;
  XtVaGetValues(button, XmNarmed, &armed, nullptr);
  EXPECT_FALSE(armed);
  x_->Click(button, cx, cy);
  XtVaGetValues(button, XmNarmed, &armed, nullptr);
  EXPECT_TRUE(armed);  // Disarm leaves a toggle armed
}

TEST_F(Widgets, PushButtonsActivateOnlyOnReleaseInside) {
  Widget button = VorCreateButton(shell_, "push", nullptr, 0);
  for (const char* cb : {XmNarmCallback, XmNdisarmCallback, XmNactivateCallback})
    XtAddCallback(button, cb, RecordReason, nullptr);
  Show(button);
  g_reasons.clear();
  x_->MoveTo(button, button->core.width / 2, button->core.height / 2);
  x_->Press();
  // The press gave the button's window X's automatic pointer grab, so the release is still
  // reported to it from 30 pixels beyond its corner. The button disarms there without activating.
  x_->MoveTo(button, button->core.width + 30, button->core.height + 30);
  x_->Release();
  EXPECT_EQ(g_reasons, (std::vector<int>{XmCR_ARM, XmCR_DISARM}));
  g_reasons.clear();
  x_->MoveTo(button, button->core.width / 2, button->core.height / 2);
  // Motif's traversal and X's input focus are both pointed at the button, so the keys do reach it.
  // An empty list then means that space and Return don't activate it, not that they went
  // elsewhere.
  XmProcessTraversal(button, XmTRAVERSE_CURRENT);
  XSetInputFocus(x_->display(), XtWindow(button), RevertToParent, CurrentTime);
  x_->Key(XK_space);
  x_->Key(XK_Return);
  EXPECT_TRUE(g_reasons.empty());
}

// Depth 24 is fixed, so a pixel value such as 0x0000ff can be compared directly with what is read
// from a window, provided the windows are 24 deep too: X won't copy between different depths. The
// caller owns the pixmap.
Pixmap Filled(Display* dpy, int w, int h, unsigned long pixel) {
  Pixmap p = XCreatePixmap(dpy, DefaultRootWindow(dpy), w, h, 24);
  GC gc = XCreateGC(dpy, p, 0, nullptr);
  XSetForeground(dpy, gc, pixel);
  XFillRectangle(dpy, p, gc, 0, 0, w, h);
  XFreeGC(dpy, gc);
  return p;
}

TEST_F(Widgets, StatePixmapsOfAnotherSizeAreDropped) {
  Pixmap plain = Filled(x_->display(), 8, 8, 0x0000ff);
  // One pixel more in width, with the same height, is enough for the armed pixmap to be rejected.
  Pixmap big = Filled(x_->display(), 9, 8, 0x00ff00);
  Arg args[] = {{const_cast<char*>(XtNpixmap), static_cast<XtArgVal>(plain)},
                {const_cast<char*>(XmNarmedPixmap), static_cast<XtArgVal>(big)}};
  Widget button = VorCreateButton(shell_, "b", args, XtNumber(args));
  EXPECT_NE(g_warnings.find("XmNarmedPixmap dimensions do not match XmNpixmap."), std::string::npos) << g_warnings;
  // None is a different value from XmUNSPECIFIED_PIXMAP, so the check also proves that the
  // resource was read.
  Pixmap armed = None;
  XtVaGetValues(button, XmNarmedPixmap, &armed, nullptr);
  EXPECT_EQ(armed, XmUNSPECIFIED_PIXMAP);
  Dimension w = 0;
  // A null height means that only the width is wanted. Its value is 8 + 4 more than the label
  // alone, so the rejected pixmap's 9 pixels play no part in it.
  VorButtonPreferredGeometry(button, XmBUTTON_LABEL_ON_LEFT, &w, nullptr);
  Dimension labelOnly = 0;
  VorButtonPreferredGeometry(button, XmBUTTON_LABEL_ONLY, &labelOnly, nullptr);
  // label + pixmap + spacing 4, with the same frame
  EXPECT_EQ(w, labelOnly + 8 + 4);
}

TEST_F(Widgets, LogoFramesAdvanceWhileAnimating) {
  Pixmap frames[3] = {Filled(x_->display(), 6, 6, 0xff0000), Filled(x_->display(), 6, 6, 0x00ff00),
                      Filled(x_->display(), 6, 6, 0x0000ff)};
  // The frames are red, green and blue, so one pixel at the centre tells which of them is showing.
  // Shadow and raise-on-enter are off to keep the frame's drawing out of it.
  Arg args[] = {{const_cast<char*>(XmNanimationPixmaps), reinterpret_cast<XtArgVal>(frames)},
                {const_cast<char*>(XmNnumAnimationPixmaps), 3},
                {const_cast<char*>(XmNshadowThickness), 0},
                {const_cast<char*>(XmNraiseOnEnter), False}};
  Widget logo = VorCreateLogo(shell_, "logo", args, XtNumber(args));
  XtAddCallback(logo, XmNanimationCallback, RecordReason, nullptr);
  Show(logo);
  int cx = logo->core.width / 2, cy = logo->core.height / 2;
  EXPECT_EQ(x_->Pixel(logo, cx, cy), 0xff0000u);  // idle: frame 0
  g_reasons.clear();
  // The clock starts before the animation, whose timer is set inside the
  // call: two periods then lie inside what is measured.
  auto start = std::chrono::steady_clock::now();
  VorLogoAnimationStart(logo);
  // XtIMAll lets timers run as well as X events, and the animation needs the timers. Each turn
  // handles one event or timer, so the loop stops right at the second callback.
  while (g_reasons.size() < 2 && std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
    XtAppProcessEvent(x_->app(), XtIMAll);
  }
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_EQ(g_reasons.size(), 2u);
  EXPECT_EQ(g_reasons[0], XmCR_ANIMATION);
  // Two periods must take at least 190 ms together, so an animation whose period is shorter than
  // 95 ms fails.
  EXPECT_GE(took.count(), 190);
  Cardinal index = 0;
  XtVaGetValues(logo, XmNcurrentPixmapIndex, &index, nullptr);
  // Two steps from frame 0 lead through 1 to 2, the last of the three frames, which is the blue
  // one checked next.
  EXPECT_EQ(index, 2u);
  x_->Drain();
  EXPECT_EQ(x_->Pixel(logo, cx, cy), 0x0000ffu);
  VorLogoAnimationStop(logo);
  x_->Drain();
  EXPECT_EQ(x_->Pixel(logo, cx, cy), 0xff0000u);  // reset when idle
}

TEST_F(Widgets, InsensitiveLabelsAreEtched) {
  // A frame would be drawn in the same two shadow colours as the etched text and would mix with
  // the pixels counted below.
  Arg args[] = {{const_cast<char*>(XmNshadowThickness), 0}};
  Widget label = VorCreateLabel(shell_, "Etched", args, XtNumber(args));
  Show(label);
  Points glyph = PixelsOf(label, Resource(label, XmNforeground));
  ASSERT_FALSE(glyph.empty());
  Pixel top = Resource(label, XmNtopShadowColor), bottom = Resource(label, XmNbottomShadowColor);
  // The top shadow colour is absent while the label is sensitive, so whatever is found later
  // belongs to the etched copy.
  EXPECT_TRUE(PixelsOf(label, top).empty());
  XtSetSensitive(label, False);
  x_->Drain();
  EXPECT_EQ(PixelsOf(label, bottom), glyph);
  Points shifted;
  for (auto [x, y] : glyph) shifted.insert({x + 1, y + 1});
  Points topPixels = PixelsOf(label, top);
  EXPECT_FALSE(topPixels.empty());
  // The light copy lies one pixel down and right, underneath the dark text, so it shows just where
  // the dark text leaves it free. With glyph pixels (4,4) and (5,5) the copy covers (5,5) and
  // (6,6), and (6,6) alone stays visible. That is why this asks for a subset and not for equality.
  for (auto p : topPixels) EXPECT_TRUE(shifted.count(p)) << p.first << "," << p.second;
}

TEST_F(Widgets, RaiseOnEnterButtonsDrawTheirStates) {
  // A shadow of 2 gives two rings to look at: pixel 0 is the highlight and pixel 1 the shadow
  // proper. The arm offset of 2 is the distance the label moves when pressed.
  Arg args[] = {{const_cast<char*>(XmNshadowThickness), 2},
                {const_cast<char*>(XmNarmOffset), 2},
                {const_cast<char*>(XmNfillOnArm), False}};
  Widget button = VorCreateButton(shell_, "Raise", args, XtNumber(args));
  Show(button);
  Pixel bg = Resource(button, XmNbackground), hl = Resource(button, XmNhighlightColor);
  Pixel top = Resource(button, XmNtopShadowColor), bottom = Resource(button, XmNbottomShadowColor);
  Pixel fg = Resource(button, XmNforeground);
  int w = button->core.width, h = button->core.height;
  EXPECT_EQ(x_->Pixel(button, 0, 0), bg);
  EXPECT_EQ(x_->Pixel(button, 1, 1), bg);
  EXPECT_TRUE(PixelsOf(button, top).empty());
  // The label's pixels at rest are recorded before the pointer enters, as the reference for the
  // pressed state.
  Points rest = PixelsOf(button, fg);

  x_->MoveTo(button, w / 2, h / 2);
  EXPECT_EQ(x_->Pixel(button, 0, 0), hl);
  EXPECT_EQ(x_->Pixel(button, w - 1, h / 2), hl);
  EXPECT_EQ(x_->Pixel(button, 1, 1), top);
  EXPECT_EQ(x_->Pixel(button, w - 2, h - 2), bottom);

  x_->Press();
  EXPECT_EQ(x_->Pixel(button, 1, 1), bottom);  // in shadow
  EXPECT_EQ(x_->Pixel(button, w - 2, h - 2), top);
  Points pressed = PixelsOf(button, fg);
  Points moved;
  for (auto [x, y] : rest) moved.insert({x + 2, y + 2});
  // A label pixel at (10,8) at rest must be at (12,10) while pressed. Equality of the sets also
  // shows that nothing was cut off or left behind.
  EXPECT_EQ(pressed, moved);
  // The button state belongs to the server and outlasts this widget; without the release the next
  // test would start with the button held down.
  x_->Release();
}

TEST_F(Widgets, InsensitivePixmapsGetTheCheckerboard) {
  Pixmap plain = Filled(x_->display(), 8, 8, 0x0000ff);
  Arg args[] = {{const_cast<char*>(XtNpixmap), static_cast<XtArgVal>(plain)},
                {const_cast<char*>(XmNbuttonLayout), XmBUTTON_PIXMAP_ONLY},
                {const_cast<char*>(XmNshadowThickness), 0}};
  Widget button = VorCreateButton(shell_, "p", args, XtNumber(args));
  XtSetSensitive(button, False);
  Show(button);
  Pixel bg = Resource(button, XmNbackground);
  // The pixmap is centred, so its corner is half of what the window has over 8 pixels, rounded
  // down. The pattern is counted from this corner, not from the window's: squares with an even x +
  // y show the background.
  int x0 = (button->core.width - 8) / 2, y0 = (button->core.height - 8) / 2;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(x_->Pixel(button, x0 + x, y0 + y), ((x + y) % 2 == 0) ? bg : 0x0000ffUL) << x << "," << y;
}

// A Dimension is unsigned, so -1 can't come from a call and stands for "not called since the last
// reset".
int g_truncateWidth = -1;
// Keeps the first two characters, so "a_rather_long_label" becomes "a_". The temporary string
// lives until the full expression ends, long enough for XmStringCreate to copy its text.
XmString Truncate(String text, String tag, XmFontList, Dimension width) {
  g_truncateWidth = width;
  return XmStringCreate(const_cast<char*>(std::string(text).substr(0, 2).c_str()), tag);
}

TEST_F(Widgets, NarrowLabelsTruncateThroughTheirProcedure) {
  Arg args[] = {{const_cast<char*>(XmNusePreferredWidth), False},
                {const_cast<char*>(XmNwidth), 30},
                {const_cast<char*>(XmNtruncateLabel), True},
                {const_cast<char*>(XmNtruncateProc), reinterpret_cast<XtArgVal>(Truncate)},
                {const_cast<char*>(XmNshadowThickness), 0}};
  Widget label = VorCreateLabel(shell_, "a_rather_long_label", args, XtNumber(args));
  Show(label);
  XRectangle rect;
  VorPrimitiveWidgetRect(label, &rect);
  EXPECT_EQ(g_truncateWidth, rect.width);
  // Reset so that the next width must come from the redraw that follows the change of sensitivity.
  g_truncateWidth = -1;
  XtSetSensitive(label, False);
  x_->Drain();
  EXPECT_EQ(g_truncateWidth, rect.width - 1);  // room for the etched copy
  XtVaSetValues(label, XmNtruncateProc, nullptr, nullptr);
  // A width and height of 0 reach to the window's edges, and True asks for the expose event that
  // brings on the redraw.
  XClearArea(x_->display(), XtWindow(label), 0, 0, 0, 0, True);  // the next draw needs the procedure
  x_->Drain();
  EXPECT_NE(g_warnings.find("If XmNtruncateLabel is true, XmNtruncateProc cannot be NULL."), std::string::npos);
}

TEST_F(Widgets, TheSharedBufferOnlyGrows) {
  // The buffer is shared by the whole process and may already have grown, so the test measures its
  // size and works from that, not from an assumed start.
  Pixmap before = VorSharedBufferPixmap();
  Dimension w0 = 0, h0 = 0;
  VorPixmapExtent(x_->display(), before, &w0, &h0, nullptr);
  Widget a = XtVaCreateWidget("a", xmFormWidgetClass, shell_, XmNwidth, w0 + 20, XmNheight, 5, nullptr);
  Widget b = XtVaCreateWidget("b", xmFormWidgetClass, shell_, XmNwidth, 5, XmNheight, h0 + 30, nullptr);
  XtRealizeWidget(shell_);
  VorSharedBufferAllocate(a);
  // Widget b is just 5 wide. The result must still have the w0 + 20 that a asked for, next to b's
  // own h0 + 30: each side grows by itself and neither shrinks.
  Pixmap grown = VorSharedBufferAllocate(b);
  Dimension w = 0, h = 0;
  VorPixmapExtent(x_->display(), grown, &w, &h, nullptr);
  EXPECT_EQ(w, w0 + 20);
  EXPECT_EQ(h, h0 + 30);
  Widget c = XtVaCreateWidget("c", xmFormWidgetClass, shell_, XmNwidth, 3, XmNheight, 3, nullptr);
  // 3 x 3 fits already, so the very same pixmap comes back and no new one is made.
  EXPECT_EQ(VorSharedBufferAllocate(c), grown);
}

}  // namespace
