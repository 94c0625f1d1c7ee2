// Test doubles of the shell calls that frames, the application object and
// the least frame make; see shell_doubles.h.
#include "xframe/tests/shell_doubles.h"

#include <algorithm>
#include <set>

#include <X11/IntrinsicP.h>

#include "net/netscript.h"
#include "runtime/frontend/feeditorwin.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/xp_list.h"
#include "shell/fe_front.h"

namespace xfdouble {
Shell& shell() {
  static Shell s;
  return s;
}
}  // namespace xfdouble

using xfdouble::shell;

int fe_windowCount = 0;
void fe_AddLiveContext(ViewContext* c) {
  if (c) shell().live.insert(shell().live.begin(), c);
}
void fe_RemoveLiveContext(ViewContext* c) {
  auto& l = shell().live;
  l.erase(std::remove(l.begin(), l.end(), c), l.end());
}
void fe_DisposeContext(ViewContext* c) { fe_RemoveLiveContext(c); }
bool fe_ContextIsLive(ViewContext* c) {
  auto& l = shell().live;
  return std::find(l.begin(), l.end(), c) != l.end();
}
ViewContext* fe_LiveContextAt(int i) {
  auto& l = shell().live;
  return i >= 0 && i < static_cast<int>(l.size()) ? l[i] : nullptr;
}
void fe_PromoteContext(ViewContext* c) {
  if (!fe_ContextIsLive(c)) return;
  fe_RemoveLiveContext(c);
  fe_AddLiveContext(c);
}
ViewContext* fe_ContextForWidget(_WidgetRec* w) {
  Widget s = w;
  while (s && !XtIsShell(s)) s = XtParent(s);
  for (ViewContext* c : shell().live)
    if (c->feData && s && (c->feData->shell == s || XtParent(c->feData->shell) == s)) return c;
  return nullptr;
}
ViewContext* fe_FindReusableBrowser(ViewContext* c) { return c && c->type == VC_Browser ? c : nullptr; }
void fe_LastWindowClosed(_WidgetRec*, ViewContext*) {}
void fe_RemoteServeShell(ViewContext* c) {
  if (c && c->feData && c->feData->shell) shell().served.push_back(XtName(c->feData->shell));
}
static _WidgetRec* TestTopLevelShell() { return shell().top; }
int fe_RestartArgCount() { return static_cast<int>(shell().restartArgs.size()); }
char** fe_RestartArgs() { return shell().restartArgs.data(); }
static void TestProtectContext(ViewContext* c) {
  if (c && c->feData) c->feData->deleteNesting++;
}
static void TestUnprotectContext(ViewContext* c) {
  if (c && c->feData && c->feData->deleteNesting > 0) c->feData->deleteNesting--;
}
bool fe_ContextProtected(ViewContext* c) { return c && c->feData && c->feData->deleteNesting > 0; }
bool fe_EditorLockedOut() { return shell().editorLockedOut; }
bool fe_RadioAvailable() { return true; }
static bool TestCalendarAvailable() { return shell().calendarPath != nullptr; }
const char* fe_CalendarProgramPath() { return shell().calendarPath; }
const char* fe_ConferenceProgramPath() { return shell().conferencePath; }
static bool TestConferenceAvailable() { return shell().conference; }
bool fe_HostOnDemandAvailable() { return shell().hostOnDemandPath != nullptr; }
const char* fe_HostOnDemandPath() { return shell().hostOnDemandPath; }
static const char* TestGlobalText(const char* name) {
  auto it = shell().texts.find(name);
  return it == shell().texts.end() ? nullptr : it->second.c_str();
}
FE_FrameSettings* fe_FrameSettings() {
  static FE_FrameSettings settings;
  return &settings;
}
const char* fe_ProfileDir() { return nullptr; }
static void TestMainLoopOnce() {
  if (shell().top) XtAppProcessEvent(XtWidgetToApplicationContext(shell().top), XtIMAll);
}
void fe_ShowJavaConsole() {}
// No shell to run the subsystems' shutdowns at quit.
void fe_FrameShutdownServices() {}
// A window tree is busy while its front end counts loads.
static bool TestContextTreeActive(ViewContext* context) {
  if (!context) return false;
  if (context->feData && (context->feData->busy || context->feData->loadCount > 0)) return true;
  XPObjectList* cursor = context->gridChildren;
  while (auto* cell = static_cast<ViewContext*>(XP_ListStepObject(&cursor)))
    if (TestContextTreeActive(cell)) return true;
  return false;
}

// The document view's colour allocation as it answers on the test server's
// TrueColor visual; weak, so that the real one wins where the browser
// window's document view brings it in.
__attribute__((weak)) unsigned long fe_PermanentPixelForRGB(ViewContext*, int r, int g, int b) {
  return static_cast<unsigned long>(r) << 16 | static_cast<unsigned long>(g) << 8 | static_cast<unsigned long>(b);
}
__attribute__((weak)) void fe_AllocPixelsForRGB(ViewContext* context, const int (*rgb)[3], int count, int,
                                                unsigned long* pixels) {
  for (int i = 0; i < count; ++i) pixels[i] = fe_PermanentPixelForRGB(context, rgb[i][0], rgb[i][1], rgb[i][2]);
}

// Frames here have no image library: no display group, so no colour set-up.
bool fe_InitImageGroup(ViewContext*) { return false; }
void fe_FreeImageGroup(ViewContext*) {}
__attribute__((weak)) void fe_InitColormap(ViewContext*) {}
__attribute__((weak)) void fe_ReleaseColormap(ViewContext*) {}

static void TestLogoCommand(_WidgetRec*, ViewContext* context, char**) {
  xfdouble::shell().logoClicks.push_back(context);
}
static const fe_LogoImages* TestCustomLogoAnimation() { return xfdouble::shell().customLogo; }

// ---- The shell's browse routines and document-view services ----
// The HTML view calls them; the frame tests look at the window, not at
// what a load would draw, so loads refuse and the routines do nothing.
#include "net/neturl.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/fewindows.h"
static bool TestLoadURLInto(ViewContext*, URLRecord* url, bool) {
  if (url) xfdouble::shell().loadsInto.push_back(url->address ? url->address : "");
  if (url) NET_ReleaseURLRecord(url);
  return false;
}
int fe_StartLoadWithFormat(ViewContext*, URLRecord*, int32_t) { return -1; }
static void TestBack(ViewContext*) {}
static void TestForward(ViewContext*) {}
static void TestHome(ViewContext*) {}
void fe_StopLoading(ViewContext*) {}
void fe_Refresh(ViewContext*) {}
void fe_ViewSource(ViewContext*) {}
void fe_ViewPageInfo(ViewContext*) {}
void fe_ShowSecurityInfo(ViewContext* c) { shell().securityInfo.push_back(c); }
void fe_MailPage(ViewContext*) {}
void fe_MailLink(ViewContext*) {}
void fe_CopyURLToSelections(ViewContext*, const char* address, XEvent*) {
  xfdouble::shell().copiedLinks.push_back(address ? address : "");
}
bool fe_IsSplashAddress(const char*) { return false; }
static const char* TestVersionText() { return "4.73"; }
void fe_SetupTextWidget(Widget) {}
LYR_Compositor* fe_MakeViewCompositor(ViewContext*) { return nullptr; }
void fe_NoteViewSize(ViewContext*) {}
void fe_RepaintRect(ViewContext*, int32_t, int32_t, int32_t, int32_t) {}
int fe_WindowGravityMode = 0;
int fe_SetWindowGravityMode(Display*, const char*, unsigned long) { return 0; }

// The shell's loading into a window and its new windows, recorded: a load
// keeps the caller's record; no window is made, so the record stays the
// caller's too.
static int TestOpenURLInContext(ViewContext* context, URLRecord* url) {
  if (!context || !url) return -1;
  xfdouble::shell().loads.push_back(url->address ? url->address : "");
  if (xfdouble::shell().openURL) return xfdouble::shell().openURL(context, url);
  return 0;
}
static ViewContext* TestNewWindowContext(ViewContext*, URLRecord* url, const char*, WindowChrome*) {
  if (url) xfdouble::shell().newWindows.push_back(url->address ? url->address : "");
  return nullptr;
}

// Timers are kept and never come: no test here waits on one (a folder's
// counts, a bookmark batch's refresh and the like stay due).
static std::set<uint32_t>& PendingTimers() {
  static std::set<uint32_t> pending;
  return pending;
}
static uint32_t TestKeepTimer(FE_TimerCallback, void*, uint32_t) {
  static uint32_t last = 0;
  PendingTimers().insert(++last);
  return last;
}
static bool TestDropTimer(uint32_t id) { return PendingTimers().erase(id) > 0; }

// No document scripting runs in these windows: a page's load and unload
// have no handlers to post to.
static void TestPostDocumentEvent(ViewContext*, uint32_t, void (*completion)(void*), void* closure, int32_t, int) {
  if (completion) completion(closure);
}

// No login name is known here (a sent message has no Sender line), and the
// test server offers no input method to an editor's view.
static const char* TestNoLoginName() { return nullptr; }
static void TestNoInputMethod(ViewContext*) {}

// The slots above go in after the least front end's and before any real
// front-end folder's (FE_EARLY) or a test binary's own doubles, which
// replace them.
static const FE_AtStart kLeastWindowSlots __attribute__((init_priority(950))) ([] {
  {
    FE_IdentityOps ops = {};
    ops.userLoginName = TestNoLoginName;
    FE_InstallIdentityOps(ops);
  }
  {
    FE_EditorWindowOps ops = {};
    ops.setupInputMethod = TestNoInputMethod;
    FE_InstallEditorWindowOps(ops);
  }
  {
    FE_EventOps ops = {};
    ops.timerAdd = TestKeepTimer;
    ops.timerRemove = TestDropTimer;
    FE_InstallEventOps(ops);
  }
  {
    NET_ScriptOps ops = {};
    ops.postDocumentEvent = TestPostDocumentEvent;
    NET_InstallScriptOps(ops);
  }
});

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_WindowOps ops = {};
    ops.openURLInContext = TestOpenURLInContext;
    ops.newWindowContext = TestNewWindowContext;
    ops.back = TestBack;
    ops.forward = TestForward;
    ops.home = TestHome;
    FE_InstallWindowOps(ops);
  }
});

// The shell's services above go into its table, after any real slots.
static const FE_AtStart kShellDoubles([] {
  FE_ShellOps ops = {};
  ops.topLevelShell = TestTopLevelShell;
  ops.mainLoopOnce = TestMainLoopOnce;
  ops.contextTreeActive = TestContextTreeActive;
  ops.loadURLInto = TestLoadURLInto;
  ops.versionText = TestVersionText;
  ops.globalText = TestGlobalText;
  ops.protectContext = TestProtectContext;
  ops.unprotectContext = TestUnprotectContext;
  ops.logoCommand = TestLogoCommand;
  ops.customLogoAnimation = TestCustomLogoAnimation;
  ops.calendarAvailable = TestCalendarAvailable;
  ops.conferenceAvailable = TestConferenceAvailable;
  ops.startupDone = [] { return shell().startupDone; };
  FE_InstallShellOps(ops);
});
