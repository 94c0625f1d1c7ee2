/*
 * Checks how a tree of views routes commands, reports its class and state, finds the owner of a
 * command or widget, and tears itself down. The Views tests pass null widgets and need no display,
 * while the ViewsX tests share one toolkit started once for the suite. Small subclasses report
 * through file-level variables that outlive a test, so a test resets them before the step it
 * measures.
 */
#include <gtest/gtest.h>
#include "tests/support/xtoolkit.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <Xm/Form.h>
#include <Xm/PushB.h>

#include "runtime/viewcontext.h"
#include "xframe/command.h"
#include "xframe/view.h"

namespace {

std::vector<std::string> g_events;

// A view that handles one command and records what it was asked.
struct Handler : VOR_View {
  // Interned names can be compared as pointers, so command_ is interned here and incoming names
  // are interned before the comparison. tag_ is kept as a bare pointer and read again in the
  // destructor, so it must outlive the view; string literals do.
  Handler(const char* tag, const char* command, VOR_View* parent = nullptr)
      : VOR_View(nullptr, parent, nullptr), tag_(tag), command_(VOR_CommandNameIntern(command)) {}
  ~Handler() override { g_events.push_back(std::string("deleted ") + tag_); }
  // The fallback to the base class is what reaches the subviews: c itself answers only for saveAs,
  // yet reload gets through it to inner.
  bool knowsCommand(const char* c, void* d, VOR_CommandRequest* r) override {
    return VOR_CommandNameIntern(c) == command_ || VOR_View::knowsCommand(c, d, r);
  }
  bool commandEnabled(const char* c, void* d, VOR_CommandRequest* r) override {
    if (VOR_CommandNameIntern(c) == command_) return true;
    return VOR_View::commandEnabled(c, d, r);
  }
  void runCommand(const char* c, void* d, VOR_CommandRequest* r) override {
    if (VOR_CommandNameIntern(c) == command_) g_events.push_back(std::string("ran ") + tag_);
    else VOR_View::runCommand(c, d, r);
  }
  const char* tag_;
  const char* command_;
};

TEST(Views, CommandsGoToTheFirstSubviewThatKnowsThem) {
  g_events.clear();
  {
    VOR_View root(nullptr, nullptr, nullptr);
    auto* a = new Handler("a", "print", &root);
    auto* b = new Handler("b", "print", &root);
    auto* c = new Handler("c", "saveAs", &root);
    auto* inner = new Handler("inner", "reload", c);
    c->addSubview(inner);
    root.addSubview(a);
    root.addSubview(b);
    root.addSubview(c);  // the array doubles from 1 to 4
    EXPECT_EQ(root.subviewCount(), 3);
    root.runCommand("print", nullptr, nullptr);
    root.runCommand("reload", nullptr, nullptr);
    EXPECT_TRUE(root.knowsCommand("reload", nullptr, nullptr));
    EXPECT_TRUE(root.commandEnabled("saveAs", nullptr, nullptr));
    EXPECT_FALSE(root.knowsCommand("mommy", nullptr, nullptr));
    EXPECT_FALSE(root.commandEnabled("mommy", nullptr, nullptr));
    EXPECT_EQ(root.commandLabel("mommy", nullptr, nullptr), nullptr);
    EXPECT_EQ(g_events, (std::vector<std::string>{"ran a", "ran inner"}));
    // Emptied while the tree is still alive, so that only deletions are logged when root leaves
    // scope. A Handler logs in its own destructor body, before the base destructor deletes its
    // subviews, which puts c ahead of inner.
    g_events.clear();
  }
  // Deleting a view deletes its subviews and theirs.
  EXPECT_EQ(g_events, (std::vector<std::string>{"deleted a", "deleted b", "deleted c", "deleted inner"}));
}

TEST(Views, ClassAndKind) {
  VOR_View view(nullptr, nullptr, nullptr);
  EXPECT_TRUE(view.isClassOf("View"));
  EXPECT_FALSE(view.isClassOf("Frame"));
  EXPECT_FALSE(view.isClassOf(nullptr));
  EXPECT_TRUE(view.isKind(1));
  VOR_Component plain(nullptr);
  EXPECT_TRUE(plain.isClassOf("Component"));
  EXPECT_EQ(plain.kind(), 0);
}

TEST(Views, AboutIsEnabledOnlyWhenNoLoadRuns) {
  // The view reads and writes fe through context, so both are declared before the view and outlive
  // it. Zeroed fields make the 1 written by the constructor visible.
  ViewContext context = {};
  FrontEndViewData fe = {};
  context.feData = &fe;
  VOR_View view(nullptr, nullptr, &context);
  EXPECT_EQ(fe.scrollbarsActive, 1);  // mirrored at construction
  fe.loadCount = 1;
  EXPECT_FALSE(view.commandEnabled("about", nullptr, nullptr));
  EXPECT_TRUE(view.commandEnabled("stopLoading", nullptr, nullptr));
  fe.loadCount = 0;
  EXPECT_TRUE(view.commandEnabled("about", nullptr, nullptr));
  EXPECT_FALSE(view.commandEnabled("stopLoading", nullptr, nullptr));
  EXPECT_TRUE(view.knowsCommand("openCustomUrl", nullptr, nullptr));
  view.setScrollbarsActive(false);
  EXPECT_EQ(fe.scrollbarsActive, 0);
  fe.backgroundPixel = 7;
  fe.topShadowPixel = 9;
  EXPECT_EQ(view.backgroundPixel(), 7u);
  EXPECT_EQ(view.topShadowPixel(), 9u);
}

struct Owns : VOR_View {
  Owns(VOR_AbstractCommand* c) : VOR_View(nullptr, nullptr, nullptr), c_(c) {}
  // Compares id pointers, not text, so the caller must pass the same string pointer that the
  // command's getId returns.
  VOR_AbstractCommand* findCommand(const char* id) override { return id == c_->getId() ? c_ : nullptr; }
  VOR_AbstractCommand* c_;
};
struct Plain : VOR_ViewCommand {
  explicit Plain(const char* id) : VOR_ViewCommand(id) {}
  using VOR_ViewCommand::doCommand;
  void doCommand(VOR_View*, VOR_CommandRequest*) override {}
};

TEST(Views, ViewForCommand) {
  // Both commands are declared before root and so outlast the tree. Owns only borrows its command,
  // while root deletes owner.
  Plain print("print"), other("print");
  VOR_View root(nullptr, nullptr, nullptr);
  auto* owner = new Owns(&print);
  root.addSubview(owner);
  EXPECT_EQ(root.viewForCommand(&print), owner);
  EXPECT_EQ(root.viewForCommand(&other), nullptr);  // same id, another object
}

class ViewsX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x_ = new cvtest::XToolkit;
    if (!x_->Start()) {
      delete x_;
      x_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete x_;
    x_ = nullptr;
  }
  // A fatal failure here keeps the test body from running, so the bodies can use x_ without a null
  // test.
  void SetUp() override { ASSERT_NE(x_, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb"); }
  static cvtest::XToolkit* x_;
};
cvtest::XToolkit* ViewsX::x_ = nullptr;

TEST_F(ViewsX, ViewForWidgetFindsTheInnermostView) {
  Widget shell = XtVaAppCreateShell("w", "W", topLevelShellWidgetClass, x_->display(), nullptr);
  Widget outerForm = XtVaCreateManagedWidget("outer", xmFormWidgetClass, shell, nullptr);
  Widget innerForm = XtVaCreateManagedWidget("inner", xmFormWidgetClass, outerForm, nullptr);
  Widget button = XtVaCreateManagedWidget("b", xmPushButtonWidgetClass, innerForm, nullptr);
  Widget stranger = XtVaCreateManagedWidget("s", xmPushButtonWidgetClass, shell, nullptr);
  VOR_View outer(nullptr, nullptr, nullptr);
  outer.setMainWidget(outerForm);
  auto* middle = new VOR_View(nullptr, &outer, nullptr);
  auto* inner = new VOR_View(nullptr, middle, nullptr);
  // outer and middle share outerForm. A lookup of that widget must give the deeper view, middle,
  // while button has no view of its own and is resolved through its parent innerForm to inner.
  middle->setMainWidget(outerForm);
  inner->setMainWidget(innerForm);
  outer.addSubview(middle);
  middle->addSubview(inner);
  EXPECT_EQ(outer.viewForWidget(button), inner);
  EXPECT_EQ(outer.viewForWidget(outerForm), middle);
  EXPECT_EQ(outer.viewForWidget(stranger), nullptr);
  // outer is destroyed at the end of the function, after the shell. Clearing the main widgets
  // first leaves no view pointing at a destroyed widget.
  outer.setMainWidget(nullptr);
  middle->setMainWidget(nullptr);
  inner->setMainWidget(nullptr);
  XtDestroyWidget(shell);
}

int g_deletes = 0;
struct Counted : VOR_Component {
  explicit Counted(Widget w) : VOR_Component(w, nullptr) {}
  ~Counted() override { g_deletes++; }
};

TEST_F(ViewsX, ComponentsAndTheirWidgetsDieOnce) {
  Widget shell = XtVaAppCreateShell("w", "W", topLevelShellWidgetClass, x_->display(), nullptr);
  // Deleting the component destroys its live widget.
  Widget a = XtVaCreateWidget("a", xmFormWidgetClass, shell, nullptr);
  auto* ca = new Counted(a);
  // Ties the component's life to the widget's, so the component must come from new. Deleting it
  // also destroys the widget, and that must not delete the component again, or g_deletes would be
  // 2.
  ca->deleteOnWidgetDestroy();
  EXPECT_TRUE(ca->isAlive());
  g_deletes = 0;
  delete ca;
  x_->Drain();
  EXPECT_EQ(g_deletes, 1);
  // Destroying the widget deletes the component exactly once.
  Widget b = XtVaCreateWidget("b", xmFormWidgetClass, shell, nullptr);
  auto* cb = new Counted(b);
  cb->deleteOnWidgetDestroy();
  // A repeated call must not register a second deletion; one destroyed widget still gives a count
  // of 1.
  cb->deleteOnWidgetDestroy();
  g_deletes = 0;
  XtDestroyWidget(b);
  x_->Drain();
  EXPECT_EQ(g_deletes, 1);
  XtDestroyWidget(shell);
  x_->Drain();
}

}  // namespace
