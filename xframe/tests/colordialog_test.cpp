// The colour dialog as its caller waits on it, the user answering through
// XTest from inside the wait; and the push channel's start page and window.
#include "xframe/tests/frames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <X11/IntrinsicP.h>
#include <Xm/SelectioB.h>

#include "prefs/prefapi.h"
#include "runtime/xp_context.h"
#include "xdialogs/colorpicker.h"
#include "xframe/colordialog.h"

namespace xftest {
namespace {

// What the user does once the dialog is on the screen.
struct Answer {
  cvtest::XToolkit* x;
  int swatch = -1;  // clicked first when not -1
  bool cancel = false;
  bool destroy = false;  // the dialog goes with its parent
  uint8_t seen[3] = {};
  Widget parent = nullptr;
};

// A click in the middle of a widget or gadget.
void ClickOn(cvtest::XToolkit* x, Widget w, int dx = -1, int dy = -1) {
  Dimension width = 0, height = 0;
  XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
  int px = dx < 0 ? width / 2 : dx, py = dy < 0 ? height / 2 : dy;
  if (!XtIsWidget(w)) {
    px += w->core.x;
    py += w->core.y;
    w = XtParent(w);
  }
  x->Click(w, px, py);
}

Widget FindDialog(Widget top) {
  for (Cardinal i = 0; i < top->core.num_popups; ++i)
    if (Widget d = XtNameToWidget(top->core.popup_list[i], "colorDialog")) return d;
  return nullptr;
}

// The click was served inside this idle step; the waiting loop's own step
// needs something to serve before it looks at the answer again.
void Woken(XtPointer, XtIntervalId*) {}
void Wake(Answer* a) { XtAppAddTimeOut(a->x->app(), 0, Woken, nullptr); }

Boolean Act(XtPointer closure) {
  auto* a = static_cast<Answer*>(closure);
  Widget dialog = FindDialog(a->parent);
  if (!dialog || !XtIsRealized(dialog)) return False;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(a->x->display(), XtWindow(dialog), &attributes) || attributes.map_state != IsViewable)
    return False;
  Widget picker = XtNameToWidget(dialog, "colorPicker");
  fe_ColorPickerGetRGB(picker, a->seen);
  if (a->destroy) {
    XtDestroyWidget(XtParent(dialog));
    Wake(a);
    return True;
  }
  if (a->swatch >= 0) {
    Widget palette = XtNameToWidget(picker, "*swatchesFrame.swatches");
    Dimension shadow = 0, highlight = 0;
    XtVaGetValues(palette, XmNshadowThickness, &shadow, XmNhighlightThickness, &highlight, nullptr);
    int m = shadow + highlight;
    ClickOn(a->x, palette, m + 1 + 19 * a->swatch + 9, m + 1 + 9);
  }
  Widget button = XmSelectionBoxGetChild(dialog, a->cancel ? XmDIALOG_CANCEL_BUTTON : XmDIALOG_OK_BUTTON);
  ClickOn(a->x, button);
  Wake(a);
  return True;
}

class ColorDialog : public Frames {
 protected:
  bool Ask(Answer* a, char* text, Pixel* pixel) {
    a->x = x_;
    a->parent = x_->top();
    XtAppAddWorkProc(x_->app(), Act, a);
    return fe_ColorDialog(x_->top(), nullptr, text, pixel);
  }
};

TEST_F(ColorDialog, AHashColourPreselectsAndOkGivesLowerCase) {
  Answer a;
  char text[32] = "#0a0B0c";
  Pixel pixel = 0;
  ASSERT_TRUE(Ask(&a, text, &pixel));
  EXPECT_EQ(a.seen[0], 10);
  EXPECT_EQ(a.seen[1], 11);
  EXPECT_EQ(a.seen[2], 12);
  EXPECT_STREQ(text, "#0a0b0c");
}

TEST_F(ColorDialog, ASwatchThenOkGivesItsColour) {
  Answer a;
  a.swatch = 2;
  char text[32] = "blue";
  Pixel pixel = 0;
  ASSERT_TRUE(Ask(&a, text, &pixel));
  EXPECT_EQ(a.seen[0], 0);  // a name is not the "#" form: the picker's own start
  EXPECT_STREQ(text, "#ff0000");
  EXPECT_EQ(pixel, x_->Named("red"));
}

TEST_F(ColorDialog, CancelOrADestroyedDialogLeaveTheTextAlone) {
  for (bool destroy : {false, true}) {
    Answer a;
    a.cancel = !destroy;
    a.destroy = destroy;
    char text[32] = "#123456";
    Pixel pixel = 7;
    EXPECT_FALSE(Ask(&a, text, &pixel));
    EXPECT_STREQ(text, "#123456");
    EXPECT_EQ(pixel, 7u);
    EXPECT_EQ(a.seen[0], 0x12);
    x_->Drain();
  }
}

TEST_F(Frames, PushChannelStartPageUnderHomeBeatsTheInstallationAndIsKept) {
  char dir[] = "/tmp/xframe-push-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string home = std::string(dir) + "/home", install = std::string(dir) + "/install";
  for (const std::string& d :
       {home, home + "/.corvanis", home + "/.corvanis/broadwick", install, install + "/broadwick"})
    mkdir(d.c_str(), 0700);
  std::string mine = home + "/.corvanis/broadwick/tab.htm", theirs = install + "/broadwick/tab.htm";
  std::ofstream(mine) << "<html></html>";
  std::ofstream(theirs) << "<html></html>";
  std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", home.c_str(), 1);
  setenv("VELLUMO_HOME", (install + "/").c_str(), 1);
  ASSERT_TRUE(fe_PushChannelInstalled());
  EXPECT_EQ(std::string(fe_PushChannelStartPage()), mine);
  EXPECT_EQ(std::string(fe_PushChannelStartURL()), "file:" + mine);
  unlink(mine.c_str());
  EXPECT_EQ(std::string(fe_PushChannelStartPage()), mine);
  // No window yet, and Java turned off: the launch says so and opens nothing.
  PREF_WriteBool("security.enable_java", false);
  EXPECT_EQ(fe_PushChannelWindow(), nullptr);
  EXPECT_FALSE(fe_StartPushChannel(x_->top()));
  x_->Drain();
  EXPECT_EQ(FramesBesideBookmarks(), 0);
  // A window of that name already up is only raised.
  TestFrame* frame = new TestFrame(x_->top(), 0);
  frame->getContext()->name = strdup("Broadwicker_SelectorTab");
  frame->manage();
  bool listed = XP_IsContextRegistered(frame->getContext());
  if (!listed) XP_ContextListAdd(frame->getContext());
  ASSERT_EQ(fe_PushChannelWindow(), frame->getContext());
  EXPECT_TRUE(fe_StartPushChannel(x_->top()));
  EXPECT_EQ(FramesBesideBookmarks(), 1);
  if (!listed) XP_ContextListRemove(frame->getContext());
  unlink(theirs.c_str());
  for (const std::string& d :
       {home + "/.corvanis/broadwick", home + "/.corvanis", home, install + "/broadwick", install, std::string(dir)})
    rmdir(d.c_str());
  setenv("HOME", oldHome.c_str(), 1);
  unsetenv("VELLUMO_HOME");
}

}  // namespace
}  // namespace xftest
