// The attachment icon panel on a real server: the flow of icons into rows
// (and the widgets landing where the flow says), icons by content type and
// given at the first expose, selection by clicks through XTest, double-click
// activation, the empty area deselecting, and the focus moving off a
// removed last icon.
#include <gtest/gtest.h>
#include "tests/support/xtoolkit.h"

#include <functional>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/Form.h>
#include <Xm/PushB.h>

#include "xframe/attachpanel.h"

namespace {

struct FlowCase {
  int clip;
  std::vector<int> widths;
  std::vector<VOR_AttachBox> boxes;
  int height;
};

TEST(AttachPanelFlow, CellsRowsAndHeight) {
  // maxHeight 50, gap 8, shadow 2: a row adds 58, the first 50 + 4 + 8 + 10.
  const FlowCase cases[] = {
      // 100 wide with a 60-pixel icon: cells of 70 in 90 pixels, one a row.
      {100, {60, 40}, {{5, 5, 70, 50}, {5, 63, 70, 50}}, 72 + 58},
      // Five cells of 70 fit in 390 pixels, four in 290.
      {400,
       {60, 60, 30, 20, 60},
       {{5, 5, 70, 50}, {75, 5, 70, 50}, {145, 5, 70, 50}, {215, 5, 70, 50}, {285, 5, 70, 50}},
       72},
      {300,
       {60, 60, 60, 60, 60},
       {{5, 5, 70, 50}, {75, 5, 70, 50}, {145, 5, 70, 50}, {215, 5, 70, 50}, {5, 63, 70, 50}},
       72 + 58},
      // A clip narrower than one cell still holds one item a row.
      {5, {60, 60}, {{5, 5, 70, 50}, {5, 63, 70, 50}}, 72 + 58},
  };
  for (const FlowCase& c : cases) {
    std::vector<VOR_AttachBox> boxes(c.widths.size());
    int height =
        VOR_AttachPanelFlow(c.clip, c.widths.data(), static_cast<int>(c.widths.size()), 50, 8, 2, boxes.data());
    EXPECT_EQ(height, c.height) << "clip " << c.clip;
    for (size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_EQ(boxes[i].x, c.boxes[i].x) << "clip " << c.clip << " item " << i;
      EXPECT_EQ(boxes[i].y, c.boxes[i].y) << "clip " << c.clip << " item " << i;
      EXPECT_EQ(boxes[i].width, c.boxes[i].width);
      EXPECT_EQ(boxes[i].height, c.boxes[i].height);
    }
  }
}

TEST(AttachPanelIcons, KindByContentType) {
  const struct {
    const char* type;
    int kind;
  } cases[] = {
      {nullptr, 0},
      {"application/x-unknown-content-type", 0},
      {"_directory", 0},
      {"chemical/x-pdb", 0},
      {"_url", 1},
      {"audio/basic", 2},
      {"application/pdf", 3},
      {"IMAGE/png", 4},
      {"message/rfc822", 5},
      {"video/mpeg", 6},
      {"text/x-vcard", 7},
      {"text/x-vcard; charset=x", 8},
      {"text/plain", 8},
  };
  for (const auto& c : cases) EXPECT_EQ(VOR_AttachIconKind(c.type), c.kind) << (c.type ? c.type : "(null)");
}

struct TestPanel : VOR_AttachPanel {
  TestPanel(ViewContext* context, bool doubleClick) : VOR_AttachPanel(context, nullptr) {
    doubleClickActivates_ = doubleClick;
  }
  void itemActivated(int index) override { activated.push_back(index); }
  void selectionChanged() override { ++changes; }
  std::vector<int> activated;
  int changes = 0;
};

class AttachPanelX : public ::testing::Test {
 protected:
  void SetUp() override {
    static const char* const fallback[] = {"*attachItemLabel.fontList: fixed", nullptr};
    ASSERT_TRUE(x_.Start("corvanis", fallback));
  }
  void TearDown() override {
    delete panel_;
    if (shell_) XtDestroyWidget(shell_);
    x_.Drain();
  }
  // A shell of the width holding the panel; shown unless asked not to.
  void Make(int width, bool doubleClick, bool show = true) {
    shell_ = XtVaAppCreateShell("attachShell", "Corvanis", topLevelShellWidgetClass, x_.display(), XmNwidth, width,
                                XmNheight, 200, nullptr);
    form_ = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell_, nullptr);
    panel_ = new TestPanel(nullptr, doubleClick);
    panel_->createWidgets(form_);
    XtVaSetValues(panel_->mainWidget(), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                  XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    panel_->manage();
    if (show) Show();
  }
  void Show() {
    XtRealizeWidget(shell_);
    ASSERT_TRUE(x_.WaitViewable(panel_->pane()));
    Settle();
  }
  // Waits for the zero-delay timers (resize) and exposes to run out.
  void Settle() {
    for (int i = 0; i < 20; ++i) {
      x_.Drain();
      usleep(2000);
    }
  }
  bool Until(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
      x_.Drain();
      if (done()) return true;
      usleep(5000);
    }
    return false;
  }
  void ClickImage(int index, int clicks = 1) {
    Widget image = panel_->items()[index]->image();
    x_.MoveTo(image, image->core.width / 2, image->core.height / 2);
    for (int i = 0; i < clicks; ++i) {
      XTestFakeButtonEvent(x_.display(), 1, True, CurrentTime);
      XTestFakeButtonEvent(x_.display(), 1, False, CurrentTime);
    }
    x_.Drain();
  }
  bool Highlighted(int index) {
    XtPointer on = nullptr;
    XtVaGetValues(panel_->items()[index]->labelWidget(), XmNuserData, &on, nullptr);
    return on != nullptr;
  }

  cvtest::XToolkit x_;
  Widget shell_ = nullptr;
  Widget form_ = nullptr;
  TestPanel* panel_ = nullptr;
};

TEST_F(AttachPanelX, ItemsLandWhereTheFlowPutsThem) {
  Make(100, false);
  panel_->addItem("file:/tmp/quarterly-report.pdf", "quarterly-report.pdf", "application/pdf");
  panel_->addItem("file:/tmp/b.txt", "second-notes.txt", "text/plain");
  Settle();
  VOR_AttachPanelItem* a = panel_->items()[0];
  VOR_AttachPanelItem* b = panel_->items()[1];
  ASSERT_GE(a->width(), 46);  // wider than half of the 90 usable pixels
  // One icon a row in 100 pixels: the same column, the second one row down.
  EXPECT_EQ(a->image()->core.x + a->image()->core.width / 2, b->image()->core.x + b->image()->core.width / 2);
  EXPECT_GT(b->labelWidget()->core.y, a->labelWidget()->core.y + a->labelWidget()->core.height);
  // The label sits under its image, both centred in the cell.
  EXPECT_EQ(a->labelWidget()->core.y, a->image()->core.y + a->image()->core.height);
  const int widths[] = {a->width(), b->width()};
  VOR_AttachBox boxes[2];
  int maxH = std::max(a->height(), b->height());
  Dimension shadow = 0;
  XtVaGetValues(panel_->mainWidget(), XmNshadowThickness, &shadow, nullptr);
  int height =
      VOR_AttachPanelFlow(panel_->clipWindow()->core.width, widths, 2, maxH, a->labelHeight() / 2, shadow, boxes);
  EXPECT_EQ(panel_->layoutHeight(), height);
  EXPECT_EQ(b->labelWidget()->core.y + b->labelWidget()->core.height, boxes[1].y + boxes[1].height);
  // Wider, both share the first row.
  XtVaSetValues(shell_, XmNwidth, 400, nullptr);
  ASSERT_TRUE(Until([&] { return b->labelWidget()->core.y == a->labelWidget()->core.y; }));
  EXPECT_GT(b->image()->core.x, a->image()->core.x);
}

TEST_F(AttachPanelX, IconsArriveAtTheFirstExpose) {
  Make(300, false, false);
  panel_->addItem("file:/tmp/card.vcf", "card.vcf", "text/x-vcard");
  Pixmap before = 0;
  XtVaGetValues(panel_->items()[0]->image(), XmNlabelPixmap, &before, nullptr);
  EXPECT_TRUE(before == 0 || before == XmUNSPECIFIED_PIXMAP);
  Show();
  Pixmap after = 0;
  ASSERT_TRUE(Until([&] {
    XtVaGetValues(panel_->items()[0]->image(), XmNlabelPixmap, &after, nullptr);
    return after != 0 && after != XmUNSPECIFIED_PIXMAP;
  }));
  // A second item of another kind gets another picture at once.
  panel_->addItem("file:/tmp/a.png", "a.png", "image/png");
  Pixmap other = 0;
  XtVaGetValues(panel_->items()[1]->image(), XmNlabelPixmap, &other, nullptr);
  EXPECT_NE(other, after);
  EXPECT_NE(other, static_cast<Pixmap>(XmUNSPECIFIED_PIXMAP));
}

TEST_F(AttachPanelX, ClicksSelectToggleAndTheEmptyAreaDeselects) {
  Make(400, false);
  panel_->addItem("file:/tmp/a.txt", "a.txt", "text/plain");
  panel_->addItem("file:/tmp/b.txt", "b.txt", "text/plain");
  Settle();
  Pixel fg = 0, bg = 0;
  XtVaGetValues(panel_->items()[0]->labelWidget(), XmNforeground, &fg, XmNbackground, &bg, nullptr);
  ClickImage(0);
  EXPECT_EQ(panel_->selectedItem(), panel_->items()[0]);
  EXPECT_TRUE(Highlighted(0));
  Pixel fg2 = 0, bg2 = 0;
  XtVaGetValues(panel_->items()[0]->labelWidget(), XmNforeground, &fg2, XmNbackground, &bg2, nullptr);
  EXPECT_EQ(fg2, bg);
  EXPECT_EQ(bg2, fg);
  // Selecting twice changes nothing further; another item takes it over.
  panel_->selectItem(panel_->items()[0]);
  EXPECT_TRUE(Highlighted(0));
  ClickImage(1);
  EXPECT_EQ(panel_->selectedItem(), panel_->items()[1]);
  EXPECT_FALSE(Highlighted(0));
  // Without double-click activation a click on the selected one deselects.
  ClickImage(1);
  EXPECT_EQ(panel_->selectedItem(), nullptr);
  ClickImage(0);
  ASSERT_NE(panel_->selectedItem(), nullptr);
  Widget pane = panel_->pane();
  x_.Click(pane, pane->core.width - 3, pane->core.height - 3);
  EXPECT_EQ(panel_->selectedItem(), nullptr);
  EXPECT_FALSE(Highlighted(0));
  EXPECT_TRUE(panel_->activated.empty());
}

TEST_F(AttachPanelX, DoubleClickActivatesWhenAsked) {
  Make(400, true);
  panel_->addItem("file:/tmp/a.txt", "a.txt", "text/plain");
  panel_->addItem("file:/tmp/b.txt", "b.txt", "text/plain");
  Settle();
  ClickImage(1, 2);
  ASSERT_TRUE(Until([&] { return !panel_->activated.empty(); }));
  EXPECT_EQ(panel_->activated, std::vector<int>{1});
  EXPECT_EQ(panel_->selectedItem(), panel_->items()[1]);  // the first click of the pair
}

TEST_F(AttachPanelX, RemovingTheFocusedLastIconMovesTheFocusBack) {
  Make(400, false);
  panel_->addItem("file:/tmp/a.txt", "a.txt", "text/plain");
  panel_->addItem("file:/tmp/b.txt", "b.txt", "text/plain");
  panel_->addItem("file:/tmp/c.txt", "c.txt", "text/plain");
  Settle();
  XSetInputFocus(x_.display(), XtWindow(shell_), RevertToParent, CurrentTime);
  Widget last = panel_->items()[2]->image();
  Widget middle = panel_->items()[1]->image();
  ASSERT_TRUE(Until([&] {
    XmProcessTraversal(last, XmTRAVERSE_CURRENT);
    return XmGetFocusWidget(panel_->pane()) == last;
  }));
  panel_->selectItem(panel_->items()[2]);
  panel_->removeItemAt(2);
  EXPECT_EQ(panel_->itemCount(), 2);
  EXPECT_EQ(panel_->selectedItem(), nullptr);
  EXPECT_EQ(XmGetFocusWidget(panel_->pane()), middle);
  panel_->removeAllItems();
  EXPECT_EQ(panel_->itemCount(), 0);
}

}  // namespace
