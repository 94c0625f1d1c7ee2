// Test doubles of the shell calls that frames, the application object and
// the least frame make; see shell_doubles.h.
#include "xframe/tests/shell_doubles.h"

#include <algorithm>
#include <set>

#include <X11/IntrinsicP.h>

#include "net/netscript.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/feeditorwin.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/festartup.h"
#include "runtime/frontend/feviewshell.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_list.h"

namespace xfdouble {
Shell& shell() {
  static Shell s;
  return s;
}
}  // namespace xfdouble

using xfdouble::shell;

static void TestAddLiveContext(ViewContext* c) {
  if (c) shell().live.insert(shell().live.begin(), c);
}
static void TestRemoveLiveContext(ViewContext* c) {
  auto& l = shell().live;
  l.erase(std::remove(l.begin(), l.end(), c), l.end());
}
void fe_DisposeContext(ViewContext* c) { fe_RemoveLiveContext(c); }
static bool TestContextIsLive(ViewContext* c) {
  auto& l = shell().live;
  return std::find(l.begin(), l.end(), c) != l.end();
}
static ViewContext* TestLiveContextAt(int i) {
  auto& l = shell().live;
  return i >= 0 && i < static_cast<int>(l.size()) ? l[i] : nullptr;
}
static void TestPromoteContext(ViewContext* c) {
  if (!TestContextIsLive(c)) return;
  TestRemoveLiveContext(c);
  TestAddLiveContext(c);
}
static ViewContext* TestContextForWidget(_WidgetRec* w) {
  Widget s = w;
  while (s && !XtIsShell(s)) s = XtParent(s);
  for (ViewContext* c : shell().live)
    if (c->feData && s && (c->feData->shell == s || XtParent(c->feData->shell) == s)) return c;
  return nullptr;
}
static ViewContext* TestFindReusableBrowser(ViewContext* c) { return c && c->type == VC_Browser ? c : nullptr; }
void fe_LastWindowClosed(_WidgetRec*, ViewContext*) {}
static void TestRemoteServeShell(ViewContext* c) {
  if (c && c->feData && c->feData->shell) shell().served.push_back(XtName(c->feData->shell));
}
static _WidgetRec* TestTopLevelShell() { return shell().top; }
static int TestRestartArgCount() { return static_cast<int>(shell().restartArgs.size()); }
static char** TestRestartArgs() { return shell().restartArgs.data(); }
static void TestProtectContext(ViewContext* c) {
  if (c && c->feData) c->feData->deleteNesting++;
}
static void TestUnprotectContext(ViewContext* c) {
  if (c && c->feData && c->feData->deleteNesting > 0) c->feData->deleteNesting--;
}
static bool TestContextProtected(ViewContext* c) { return c && c->feData && c->feData->deleteNesting > 0; }
static bool TestEditorLockedOut() { return shell().editorLockedOut; }
bool fe_RadioAvailable() { return true; }
static bool TestCalendarAvailable() { return shell().calendarPath != nullptr; }
static const char* TestCalendarProgramPath() { return shell().calendarPath; }
static const char* TestConferenceProgramPath() { return shell().conferencePath; }
static bool TestConferenceAvailable() { return shell().conference; }
static bool TestHostOnDemandAvailable() { return shell().hostOnDemandPath != nullptr; }
static const char* TestHostOnDemandPath() { return shell().hostOnDemandPath; }
static const char* TestGlobalText(const char* name) {
  auto it = shell().texts.find(name);
  return it == shell().texts.end() ? nullptr : it->second.c_str();
}
static FE_FrameSettings* TestFrameSettings() {
  static FE_FrameSettings settings;
  return &settings;
}
static const char* TestProfileDir() { return nullptr; }
static void TestMainLoopOnce() {
  if (shell().top) XtAppProcessEvent(XtWidgetToApplicationContext(shell().top), XtIMAll);
}
static void TestShowJavaConsole() {}
// No shell to run the subsystems' shutdowns at quit.
static void TestFrameShutdownServices() {}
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
static bool TestInitImageGroup(ViewContext*) { return false; }
static void TestFreeImageGroup(ViewContext*) {}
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
#include "xview/xvscroll.h"
static bool TestLoadURLInto(ViewContext*, URLRecord* url, bool) {
  if (url) xfdouble::shell().loadsInto.push_back(url->address ? url->address : "");
  if (url) NET_ReleaseURLRecord(url);
  return false;
}
static int TestStartLoadWithFormat(ViewContext*, URLRecord*, int32_t) { return -1; }
static void TestBack(ViewContext*) {}
static void TestForward(ViewContext*) {}
static void TestHome(ViewContext*) {}
static void TestStopLoading(ViewContext*) {}
static void TestRefresh(ViewContext*) {}
static void TestViewSource(ViewContext*) {}
static void TestViewPageInfo(ViewContext*) {}
static void TestShowSecurityInfo(ViewContext* c) { shell().securityInfo.push_back(c); }
static void TestMailPage(ViewContext*) {}
static void TestMailLink(ViewContext*) {}
static void TestCopyURLToSelections(ViewContext*, const char* address, XEvent*) {
  xfdouble::shell().copiedLinks.push_back(address ? address : "");
}
static bool TestIsSplashAddress(const char*) { return false; }
static const char* TestVersionText() { return "4.73"; }
static void TestSetupTextWidget(Widget) {}
static LYR_Compositor* TestMakeViewCompositor(ViewContext*) { return nullptr; }
static void TestNoteViewSize(ViewContext*) {}
static void TestRepaintRect(ViewContext*, int32_t, int32_t, int32_t, int32_t) {}
static int TestSetWindowGravityMode(Display*, const char*, unsigned long) { return 0; }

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

// The shell's live contexts, browse routines, start-up facts and view
// services, after any real slots.
static const FE_AtStart kContextDoubles([] {
  FE_ContextOps live = {};
  live.addLiveContext = TestAddLiveContext;
  live.removeLiveContext = TestRemoveLiveContext;
  live.contextIsLive = TestContextIsLive;
  live.promoteContext = TestPromoteContext;
  live.liveContextAt = TestLiveContextAt;
  live.contextForWidget = TestContextForWidget;
  live.findReusableBrowser = TestFindReusableBrowser;
  live.contextProtected = TestContextProtected;
  live.remoteServeShell = TestRemoteServeShell;
  live.startLoadWithFormat = TestStartLoadWithFormat;
  live.stopLoading = TestStopLoading;
  live.refresh = TestRefresh;
  live.viewSource = TestViewSource;
  live.viewPageInfo = TestViewPageInfo;
  live.showSecurityInfo = TestShowSecurityInfo;
  live.mailPage = TestMailPage;
  live.mailLink = TestMailLink;
  live.copyURLToSelections = TestCopyURLToSelections;
  FE_InstallContextOps(live);
  FE_StartupOps facts = {};
  facts.profileDir = TestProfileDir;
  facts.restartArgCount = TestRestartArgCount;
  facts.restartArgs = TestRestartArgs;
  facts.frameSettings = TestFrameSettings;
  facts.editorLockedOut = TestEditorLockedOut;
  facts.calendarProgramPath = TestCalendarProgramPath;
  facts.conferenceProgramPath = TestConferenceProgramPath;
  facts.hostOnDemandAvailable = TestHostOnDemandAvailable;
  facts.hostOnDemandPath = TestHostOnDemandPath;
  facts.showJavaConsole = TestShowJavaConsole;
  facts.frameShutdownServices = TestFrameShutdownServices;
  facts.setupTextWidget = TestSetupTextWidget;
  facts.isSplashAddress = TestIsSplashAddress;
  FE_InstallStartupOps(facts);
  FE_ViewShellOps views = {};
  views.makeViewCompositor = TestMakeViewCompositor;
  views.noteViewSize = TestNoteViewSize;
  views.repaintRect = TestRepaintRect;
  views.setWindowGravityMode = TestSetWindowGravityMode;
  views.initImageGroup = TestInitImageGroup;
  views.freeImageGroup = TestFreeImageGroup;
  FE_InstallViewShellOps(views);
  fe_WindowGravityMode = 0;
});
