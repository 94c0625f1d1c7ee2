#include "xview/tests/xvfixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include <X11/IntrinsicP.h>
#include <Xm/Xm.h>

#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/feeditorwin.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fetips.h"
#include "runtime/frontend/feviewshell.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "xview/xvcolor.h"
#include "xview/xvdraw.h"
#include "xview/xvfont.h"
#include "xview/xvops.h"
#include "xview/xvscroll.h"

namespace xvtest {

Doubles& doubles() {
  // Built on first use, so it is ready even for code that runs during static initialization.
  static Doubles d;
  return d;
}

Server* Server::Get(const char* geometry) {
  // Owned here, so that each server stops when the test process ends.
  static std::map<std::string, std::unique_ptr<Server>> servers;
  auto it = servers.find(geometry);
  if (it != servers.end()) return it->second.get();
  auto owned = std::make_unique<Server>();
  Server* s = owned.get();
  servers[geometry] = std::move(owned);
  if (!s->xvfb_.Start(geometry)) {
    ADD_FAILURE() << "Xvfb did not start: install xvfb and xfonts-base";
    return nullptr;
  }
  // The toolkit is initialized once per process, whereas every geometry gets its own application
  // context and display.
  static bool toolkit = false;
  if (!toolkit) {
    XtToolkitInitialize();
    toolkit = true;
  }
  s->app_ = XtCreateApplicationContext();
  // XtOpenDisplay may remove the options it knows from the argument list, so it gets a writable
  // one that holds just the program name.
  int argc = 1;
  char* argv[] = {const_cast<char*>("corvanis"), nullptr};
  s->display_ = XtOpenDisplay(s->app_, s->xvfb_.display().c_str(), "corvanis", "Corvanis", nullptr, 0, &argc, argv);
  if (!s->display_) {
    ADD_FAILURE() << "cannot open " << s->xvfb_.display();
    return nullptr;
  }
  // Exists only as the parent of the test windows. It has a size because X refuses windows of zero
  // width or height, and it is never mapped.
  s->top_ = XtVaAppCreateShell("corvanis", "Corvanis", applicationShellWidgetClass, s->display_, XtNwidth, 1, XtNheight,
                               1, XtNmappedWhenManaged, False, nullptr);
  XtRealizeWidget(s->top_);
  return s;
}

void Server::Drain() {
  // Handling an event can send requests that cause further events, so one pass may not be enough.
  // The count is fixed so that a steady stream of events cannot by itself add rounds.
  for (int round = 0; round < 3; ++round) {
    XSync(display_, False);
    while (XtAppPending(app_)) XtAppProcessEvent(app_, XtIMAll);
  }
}

ViewContext* NewContext(Server* server, uint32_t type, int width, int height) {
  // Allocated with calloc because FreeContext releases with free. Whatever is not set below stays
  // zero or null.
  auto* c = static_cast<ViewContext*>(calloc(1, sizeof(ViewContext)));
  auto* fe = static_cast<FrontEndViewData*>(calloc(1, sizeof(FrontEndViewData)));
  c->type = type;
  c->feData = fe;
  c->convertPixX = c->convertPixY = 1;
  c->isEditor = type == VC_Compose || type == VC_Editor;
  c->ops = fe_GetContextFuncTable();
  Widget shell = XtVaCreatePopupShell("view", topLevelShellWidgetClass, server->top(), XtNwidth, width, XtNheight,
                                      height, nullptr);
  XtRealizeWidget(shell);
  fe->shell = shell;
  fe->defaultForeground = BlackPixelOfScreen(server->screen());
  fe->defaultBackground = WhitePixelOfScreen(server->screen());
  fe->backgroundPixel = fe->defaultBackground;
  fe->lineHeight = 17;
  fe->scrollbarsActive = 1;
  // The newest context goes first, the same place to which TestPromoteContext moves one.
  doubles().live.insert(doubles().live.begin(), c);
  return c;
}

void FreeContext(ViewContext* c) {
  if (!c) return;
  auto& l = doubles().live;
  // Leaves the live list before its shell is destroyed, so lookups made during the destruction no
  // longer find it.
  l.erase(std::remove(l.begin(), l.end(), c), l.end());
  if (c->feData) {
    if (c->feData->shell) XtDestroyWidget(reinterpret_cast<Widget>(c->feData->shell));
    free(c->feData->colors);
    free(c->feData);
  }
  free(c->title);
  free(c->imageBackground);
  free(c);
}

void ForgetFonts() {
  fe_ClearFontTable();
  fe_FixedFont = nullptr;
}

}  // namespace xvtest

using xvtest::doubles;

// ---- Doubles of the shell, the dialogs and the editor ----

static ViewContext* TestLiveContextAt(int index) {
  auto& l = doubles().live;
  // An index out of range gives null, so a caller can count up until it gets one.
  return index >= 0 && index < static_cast<int>(l.size()) ? l[index] : nullptr;
}
static void TestPromoteContext(ViewContext* c) {
  auto& l = doubles().live;
  auto it = std::find(l.begin(), l.end(), c);
  if (it == l.end()) return;
  l.erase(it);
  l.insert(l.begin(), c);
}
static void TestNoteViewSize(ViewContext* c) {
  // Counted before the checks, so a call for a context without a drawing area is recorded too.
  doubles().noteViewSize++;
  if (!c || !c->feData || !c->feData->drawingArea) return;
  Widget a = reinterpret_cast<Widget>(c->feData->drawingArea);
  c->feData->visibleWidth = a->core.width;
  c->feData->visibleHeight = a->core.height;
  c->feData->vScrollWidth = 15;
  c->feData->hScrollHeight = 15;
}
static void TestRepaintRect(ViewContext*, int32_t x, int32_t y, int32_t w, int32_t h) {
  doubles().repaints.push_back({x, y, w, h});
}
// Ignores its arguments and keeps the mode at 0, so applet containers do not get static gravity in
// these tests.
static int TestSetWindowGravityMode(_XDisplay*, const char*, unsigned long) { return fe_WindowGravityMode = 0; }
static void SlotShowAlert(ViewContext*, const char* text) { doubles().alerts.push_back(text ? text : ""); }

// The alert table gets this binary's doubles.
static const FE_AtStart kAlertDoubles([] {
  FE_AlertOps ops = {};
  ops.showAlert = SlotShowAlert;
  FE_InstallAlertOps(ops);
});
void fe_ReloadContext(ViewContext*, int) { doubles().reloads++; }
// The context whose drawing area (or any widget inside its shell) it is.
static ViewContext* TestContextForWidget(Widget w) {
  // Climbs from the widget towards the root and compares each level with all live contexts, so the
  // nearest match wins. A widget inside a drawing area matches there before its shell is reached.
  for (; w; w = XtParent(w))
    for (ViewContext* c : doubles().live)
      if (c->feData && (c->feData->drawingArea == w || c->feData->shell == w)) return c;
  return nullptr;
}
// The shell's live contexts and view services go into their tables; views
// here show no document tips.
static const FE_AtStart kShellDoubles([] {
  FE_ContextOps live = {};
  live.liveContextAt = TestLiveContextAt;
  live.promoteContext = TestPromoteContext;
  live.contextForWidget = TestContextForWidget;
  FE_InstallContextOps(live);
  FE_ViewShellOps views = {};
  views.noteViewSize = TestNoteViewSize;
  views.repaintRect = TestRepaintRect;
  views.setWindowGravityMode = TestSetWindowGravityMode;
  FE_InstallViewShellOps(views);
  FE_TipOps tips = {};
  // Does nothing, but fills the slot so that it is not null.
  tips.trackDocumentTip = [](ViewContext*, LYR_Layer*, int32_t, int32_t, int, const char*) {};
  FE_InstallTipOps(tips);
  fe_WindowGravityMode = 0;
});
namespace {
const FE_AtStart kEditorReflow([] {
  FE_EditorWindowOps ops{};
  ops.reflowDocument = [](ViewContext*) { xvtest::doubles().reflows++; };
  FE_InstallEditorWindowOps(ops);
});
}  // namespace
// The registry tells a busy tree through the services start-up installs;
// here they answer what the test set.
namespace {
// The value is not used; initializing it makes the call happen before main. The service reads
// treeBusy on each call, so a test can change the answer at any time.
[[maybe_unused]] const bool kContextServices = [] {
  XPContextServices services{};
  services.hasLoads = [](ViewContext*) { return xvtest::doubles().treeBusy; };
  XP_SetContextServices(&services);
  return true;
}();
}  // namespace
