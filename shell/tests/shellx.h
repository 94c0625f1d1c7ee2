// The shell's tests under X: the toolkit display of tests/support/xtoolkit.h
// on the suite's own Xvfb, whose application context becomes the shell's
// (fe_appContext), as start-up makes it.
#pragma once

#include <gtest/gtest.h>
#include "tests/support/xtoolkit.h"

#include "shell/shellint.h"

namespace shelltest {

class XSuite : public ::testing::Test {
 protected:
  // Null display_ when the server or display could not be had; SetUp of the
  // suite then fails each test with what to install.
  static void OpenDisplay() {
    toolkit_ = new cvtest::XToolkit;
    if (!toolkit_->Start()) return;
    fe_appContext = toolkit_->app();
    display_ = toolkit_->display();
  }
  static void CloseDisplay() {
    delete toolkit_;
    toolkit_ = nullptr;
    display_ = nullptr;
  }
  static void AssertDisplay() { ASSERT_NE(display_, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb"); }

  static inline cvtest::XToolkit* toolkit_ = nullptr;
  static inline Display* display_ = nullptr;
};

}  // namespace shelltest
