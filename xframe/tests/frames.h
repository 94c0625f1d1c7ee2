// The fixture of the frame tests: one Xvfb for the binary, the shell's
// doubles pointed at its top-level widget, real preferences in a scratch
// file, and every frame and the application object gone after each test.
#pragma once

#include <gtest/gtest.h>
#include "tests/support/xtoolkit.h"
#include "xframe/tests/shell_doubles.h"

#include <cstdio>
#include <string>
#include <vector>

#include "prefs/prefapi.h"
#include "runtime/frontend/festartup.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_list.h"
#include "xframe/app.h"
#include "xframe/frame.h"
#include "xframe/menu.h"
#include "xframe/taskbar.h"
#include "xframe/xframe.h"

namespace xftest {

extern std::vector<int> g_quits;
inline void RecordQuit(int status) { g_quits.push_back(status); }

// A view that knows a few commands and records every run with its origin.
struct RecordingView : VOR_View {
  RecordingView(VOR_Component* top, ViewContext* context, std::vector<const char*> known)
      : VOR_View(top, nullptr, context) {
    for (const char* k : known) known_.push_back(VOR_CommandNameIntern(k));
  }
  bool knows(const char* c) const {
    for (const char* k : known_)
      if (k == c) return true;
    return false;
  }
  bool knowsCommand(const char* c, void*, VOR_CommandRequest*) override { return knows(c); }
  bool commandEnabled(const char* c, void*, VOR_CommandRequest*) override { return knows(c) && enabled; }
  bool commandChecked(const char* c, void*, VOR_CommandRequest*) override { return checked && knows(c); }
  void runCommand(const char* c, void*, VOR_CommandRequest* r) override {
    runs.push_back(c);
    origins.push_back(r ? r->origin : 0);
    counts.push_back(r ? static_cast<int>(r->count) : -1);
  }
  std::vector<const char*> known_;
  std::vector<std::string> runs;
  std::vector<int> origins;
  std::vector<int> counts;
  bool enabled = true;
  bool checked = false;
};

// A frame with a settable geometry prefix and a recording main view.
struct TestFrame : VOR_Frame {
  TestFrame(Widget top, int type, WindowChrome* chrome = nullptr, const char* prefix = nullptr,
            bool destroyOnClose = true, VOR_Frame* parent = nullptr)
      : VOR_Frame(VOR_FrameShellName(type) ? VOR_FrameShellName(type) : "frame", top, parent, type, chrome, type == 0,
                  true, true, true, destroyOnClose) {
    geometryPrefix_ = prefix;
  }
  RecordingView* addView(std::vector<const char*> known) {
    auto* v = new RecordingView(this, getContext(), known);
    v->setMainWidget(
        XtVaCreateManagedWidget("view", coreWidgetClass, viewParentWidget(), XtNwidth, 200, XtNheight, 150, nullptr));
    attachView(v);
    return v;
  }
};

// The frames left, less the hidden bookmark window's that the dashboards make
// for the floating task bar.
inline int FramesBesideBookmarks() {
  int n = 0;
  XPObjectList* cursor = VOR_VellumoApp::singleton()->allFrames();
  while (auto* f = static_cast<VOR_Frame*>(XP_ListStepObject(&cursor)))
    if (f->getType() != 13) ++n;
  return n;
}

class Frames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x_ = new cvtest::XToolkit;
    if (!x_->Start()) {
      delete x_;
      x_ = nullptr;
      return;
    }
    char path[] = "/tmp/xframe-prefs-XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) {
      close(fd);
      PREF_Init(path);
      prefsPath_ = path;
    }
  }
  static void TearDownTestSuite() {
    if (!prefsPath_.empty()) unlink(prefsPath_.c_str());
    delete x_;
    x_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(x_, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    xfdouble::shell() = xfdouble::Shell{};
    xfdouble::shell().top = x_->top();
    *fe_FrameSettings() = FE_FrameSettings{};
    g_quits.clear();
    VOR_AppExitHook = RecordQuit;
    // The floating Component Bar would count as a window; the task-bar
    // tests show it themselves.
    PREF_WriteBool("taskbar.floating", false);
    // Browser windows open as the last test's user left the toolbars.
    PREF_RemoveBranch("custtoolbar.Browser");
  }
  void TearDown() override {
    x_->Drain();
    fe_DestroyFloatingTaskBar();
    x_->Drain();
    VOR_VellumoApp* app = VOR_VellumoApp::singleton();
    while (auto* f = static_cast<VOR_Frame*>(XP_ListFirst(app->allFrames()))) delete f;
    x_->Drain();
    VOR_VellumoApp::destroyForTests();
    xfdouble::shell().live.clear();
  }
  bool Viewable(VOR_Frame* f) {
    x_->Drain();
    XWindowAttributes a;
    return f->shell() && XtWindow(f->shell()) && XGetWindowAttributes(x_->display(), XtWindow(f->shell()), &a) &&
           a.map_state == IsViewable;
  }
  static cvtest::XToolkit* x_;
  static std::string prefsPath_;
  static bool destroyed_;
};

}  // namespace xftest
