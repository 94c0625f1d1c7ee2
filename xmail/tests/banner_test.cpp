// The banner of the mail windows: its texts, the up button running the
// frame's "mommy" command, the folder arrow turning and telling the
// three-pane view, the location icon and a title component taking the
// title's place, and every label showing a text of its own.
#include <gtest/gtest.h>
#include "xmail/tests/xmtest.h"

#include <string>
#include <vector>

#include <Xm/ArrowB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>

#include "xframe/command.h"
#include "xframe/toolbox.h"
#include "xframe/urlbar.h"
#include "xframe/view.h"
#include "xmail/xmbanner.h"

namespace {

// Drives a banner in a live frame through its setters and through the Xt callbacks of its widgets,
// then reads the outcome back from the widgets' resources. The stub view is attached to the frame,
// so a command sent by the up button ends in its list of runs, where the test finds it. SetUp
// attaches the view, then builds and manages the banner, and shows the frame last.
struct CommandView : VOR_View {
  explicit CommandView(VOR_Frame* frame) : VOR_View(frame, nullptr, frame->getContext()) {
    setMainWidget(XtVaCreateManagedWidget("view", coreWidgetClass, frame->viewParentWidget(), XtNwidth, 200, XtNheight,
                                          100, nullptr));
  }
  // Compares pointers, not text: it works because both names come from VOR_CommandNameIntern. A
  // plain "mommy" literal need not match.
  bool knowsCommand(const char* c, void*, VOR_CommandRequest*) override { return c == Mommy(); }
  bool commandEnabled(const char* c, void*, VOR_CommandRequest*) override { return c == Mommy(); }
  void runCommand(const char* c, void*, VOR_CommandRequest*) override { runs.push_back(c); }
  static const char* Mommy() { return VOR_CommandNameIntern("mommy"); }
  std::vector<std::string> runs;
};

// leftWidget is a constraint resource that an XmForm gives its children, so w must be a child of a
// form.
Widget LeftWidget(Widget w) {
  Widget left = nullptr;
  XtVaGetValues(w, XmNleftWidget, &left, nullptr);
  return left;
}

// The variable must be an unsigned char like the resource: XtVaGetValues writes just that many
// bytes through the pointer.
unsigned char Direction(Widget arrow) {
  unsigned char d = 0;
  XtVaGetValues(arrow, XmNarrowDirection, &d, nullptr);
  return d;
}

class Banner : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, but TearDown still runs.
    ASSERT_NE(xmtest::X(), nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    frame = new xmtest::MailFrame;
    view = new CommandView(frame);
    frame->attachView(view);
    ASSERT_NE(frame->toolbox(), nullptr);
    banner = new VOR_MNBanner(frame, frame->toolbox(), "Inbox", nullptr, "3 messages");
    banner->manage();
    frame->manage();
    xmtest::X()->WaitViewable(frame->shell());
  }
  void TearDown() override { xmtest::DeleteFrames(); }
  static void Twopane(VOR_NotificationCenter*, VOR_NotificationCenter*, void* count, void*) {
    ++*static_cast<int*>(count);
  }
  xmtest::MailFrame* frame = nullptr;
  CommandView* view = nullptr;
  VOR_MNBanner* banner = nullptr;
};

// A null text has to come out as one space, because a Motif label without a string of its own
// shows its widget name.
TEST_F(Banner, TextsShowWithASpaceForNone) {
  EXPECT_EQ(xmtest::LabelOf(banner->titleWidget()), "Inbox");
  EXPECT_EQ(xmtest::LabelOf(banner->subtitleWidget()), " ");
  EXPECT_EQ(xmtest::LabelOf(banner->infoWidget()), "3 messages");
  banner->setSubtitle("'Hello' from Ann");
  banner->setInfo(nullptr);
  banner->setTitle(nullptr);
  EXPECT_EQ(xmtest::LabelOf(banner->subtitleWidget()), "'Hello' from Ann");
  EXPECT_EQ(xmtest::LabelOf(banner->infoWidget()), " ");
  EXPECT_EQ(xmtest::LabelOf(banner->titleWidget()), " ");
  EXPECT_EQ(XtParent(banner->titleWidget()), banner->formWidget());
  EXPECT_STREQ(XtName(banner->mainWidget()), "bannerItem");
  EXPECT_STREQ(XtName(banner->formWidget()), "banner");
}

TEST_F(Banner, UpButtonRunsTheFramesMommyCommand) {
  banner->setUpButton(nullptr);
  VOR_Button* up = banner->upButton();
  ASSERT_NE(up, nullptr);
  EXPECT_STREQ(XtName(up->mainWidget()), "mommy");
  // The info text now ends where the button begins.
  xmtest::X()->Drain();
  Position infoX = 0, buttonX = 0;
  Dimension infoWidth = 0;
  XtVaGetValues(banner->infoWidget(), XmNx, &infoX, XmNwidth, &infoWidth, nullptr);
  XtVaGetValues(up->mainWidget(), XmNx, &buttonX, nullptr);
  // x plus width is the first pixel past the text, so equality means touching without overlap: a
  // text at 100, 60 wide, may meet a button at 160.
  EXPECT_LE(infoX + infoWidth, buttonX);
  banner->setUpButton(nullptr);  // later calls only change the icons
  EXPECT_EQ(banner->upButton(), up);
  XtCallCallbacks(up->mainWidget(), XmNactivateCallback, nullptr);
  // One entry also proves that the second setUpButton call added no second callback.
  EXPECT_EQ(view->runs, (std::vector<std::string>{"mommy"}));
}

TEST_F(Banner, ArrowTurnsAndTellsTheThreePaneView) {
  int told = 0;
  frame->subscribe(VOR_MNBanner::twoPaneView, frame, Twopane, &told);
  banner->showFolderArrow(true);
  Widget arrow = banner->arrowWidget();
  ASSERT_NE(arrow, nullptr);
  EXPECT_STREQ(XtName(arrow), "arrowb");
  EXPECT_EQ(Direction(arrow), XmARROW_DOWN);
  EXPECT_EQ(LeftWidget(banner->titleWidget()), arrow);
  XtCallCallbacks(arrow, XmNactivateCallback, nullptr);
  EXPECT_EQ(Direction(arrow), XmARROW_RIGHT);
  // Still 1 although showFolderArrow(true) ran after the subscription: the arrow's callback
  // notifies, the setter does not.
  EXPECT_EQ(told, 1);
  // The setter sets a state and does not toggle: down means the folder is shown, right means
  // hidden.
  banner->showFolderArrow(true);
  EXPECT_EQ(Direction(arrow), XmARROW_DOWN);
  banner->showFolderArrow(false);
  EXPECT_EQ(Direction(arrow), XmARROW_RIGHT);
  EXPECT_FALSE(banner->folderShown());
  // told lives on this stack frame, so the subscription must end before the test returns and
  // TearDown deletes the frame.
  frame->unsubscribe(VOR_MNBanner::twoPaneView, frame, Twopane, &told);
}

TEST_F(Banner, ProxyIconAndTitleComponentTakeTheirPlaces) {
  // Even false creates the arrow; the icon is then attached to it, giving the chain arrow, icon,
  // title.
  banner->showFolderArrow(false);
  banner->setProxyIcon(nullptr);
  ASSERT_NE(banner->proxyIcon(), nullptr);
  Widget proxy = banner->proxyIcon()->mainWidget();
  EXPECT_STREQ(XtName(proxy), "mnProxy");
  EXPECT_EQ(LeftWidget(proxy), banner->arrowWidget());
  EXPECT_EQ(LeftWidget(banner->titleWidget()), proxy);
  auto* picker = new VOR_Component(frame);
  picker->setMainWidget(
      XtVaCreateWidget("folderPicker", xmLabelWidgetClass, banner->formWidget(), XmNlabelString, nullptr, nullptr));
  picker->deleteOnWidgetDestroy();  // the banner shows it but does not own it
  banner->setTitleComponent(picker);
  banner->setTitle("ignored while the component shows");
  EXPECT_FALSE(XtIsManaged(banner->titleWidget()));
  EXPECT_EQ(LeftWidget(picker->mainWidget()), proxy);
  EXPECT_EQ(LeftWidget(banner->subtitleWidget()), picker->mainWidget());
  // The hidden title label keeps its old text, since setTitle changed nothing while the component
  // was showing.
  EXPECT_EQ(xmtest::LabelOf(banner->titleWidget()), "Inbox");
}

TEST_F(Banner, EveryLabelShowsItsOwnText) {
  banner->setUpButton(nullptr);
  banner->setProxyIcon(nullptr);
  banner->showFolderArrow(true);
  std::vector<std::pair<std::string, std::string>> labels;
  xmtest::Labels(banner->mainWidget(), &labels);
  // Guards the next check, which would pass on an empty widget tree too.
  EXPECT_GE(labels.size(), 5u);
  EXPECT_EQ(xmtest::NameLabels(banner->mainWidget()), std::vector<std::string>{});
}

}  // namespace
