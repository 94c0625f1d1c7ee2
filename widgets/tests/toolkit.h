// One toolkit display for every suite of the widget tests: the widget set
// keeps process-wide X state (the shared off-screen buffer, Motif's caches)
// that must not outlive its display.
#pragma once

#include <gtest/gtest.h>
#include "tests/support/testsupport.h"
#include "tests/support/xtoolkit.h"

#include <string>

#include <X11/Shell.h>
#include <Xm/Xm.h>

namespace widgettest {

inline std::string g_warnings;
inline void CollectWarning(String message) { g_warnings += std::string(message ? message : "") + "\n"; }

// Started on first use and kept until the process ends; null when Xvfb is
// missing.
inline cvtest::XToolkit* Toolkit() {
  static const char* const fallback[] = {"*background: #c0c0c0", "*foreground: black", "*highlightColor: red",
                                         "*fontList: fixed", nullptr};
  // A static object, so that the server stops when the process ends.
  static cvtest::XToolkit toolkit;
  static bool started = [] {
    if (!toolkit.Start("corvanis", fallback)) return false;
    XtAppSetWarningHandler(toolkit.app(), CollectWarning);
    return true;
  }();
  return started ? &toolkit : nullptr;
}

// A test with its own top-level shell on the shared display: made after
// Prepare() in SetUp, destroyed in TearDown.
class ShellTest : public ::testing::Test {
 protected:
  ShellTest(const char* name, const char* className, Boolean allowResize = False)
      : name_(name), className_(className), allowResize_(allowResize) {}
  static void SetUpTestSuite() { x_ = Toolkit(); }
  void SetUp() override {
    ASSERT_NE(x_, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    Prepare();
    shell_ = XtVaAppCreateShell(name_, className_, topLevelShellWidgetClass, x_->display(), XtNx, 10, XtNy, 10,
                                XtNallowShellResize, allowResize_, nullptr);
  }
  void TearDown() override {
    XtDestroyWidget(shell_);
    x_->Drain();
  }
  virtual void Prepare() {}
  // Shows the widget alone in the shell and waits until it is viewable.
  void Show(Widget w) {
    XtManageChild(w);
    XtRealizeWidget(shell_);
    XtPopup(shell_, XtGrabNone);
    ASSERT_TRUE(x_->WaitViewable(w));
    x_->Drain();
  }

  static inline cvtest::XToolkit* x_ = nullptr;
  Widget shell_ = nullptr;

 private:
  const char* name_;
  const char* className_;
  Boolean allowResize_;
};

}  // namespace widgettest
