// The way out: the shutdown services that write every store, the exit
// handler that also removes the profile lock, the signals that ask for an
// exit, the X and toolkit error handlers, and the periodic save.
//
// A caught SIGHUP, SIGINT or SIGTERM only records its number and writes a
// byte to a self-pipe that the main loop watches; the exit request then runs
// on the main thread as ordinary code, after any modal waits have ended.
// Nothing here calls the toolkit from a signal handler.
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include "docscript/lkevent.h"
#include "history/bmtree.h"
#include "java/bjava.h"
#include "net/netmailcap.h"
#include "plugins/nphost.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feshell.h"
#include "runtime/xp_file.h"
#include "security/ui/suistartup.h"
#include "shell/fe_front.h"
#include "shell/neighbours.h"
#include "shell/shellint.h"
#include "xframe/app.h"
#include "xframe/xframe.h"
#include "xview/xvfont.h"

namespace {

int g_signalPipe[2] = {-1, -1};
volatile sig_atomic_t g_caughtSignal = 0;
int g_pendingExitSignal = 0;
bool g_signalExitRunning = false;
bool g_liShutdownDone = false;
// The display went away: nothing may ask the user any more.
bool g_displayLost = false;
XtErrorMsgHandler g_previousWarningMsg = nullptr;
XtErrorHandler g_previousWarning = nullptr;

// While a signal's exit request runs, the windows it closes ask no one:
// their questions answer as if closed, so nothing holds the exit up.
void RunSignalExit(int signal) {
  g_signalExitRunning = true;
  // An exit already under way waits for its windows to go; if one never
  // goes, the signal ends the program itself rather than go unanswered.
  VOR_VellumoApp* app = VOR_VellumoApp::singleton();
  if (app->isExiting()) app->quit(0);
  else VOR_App_ExitRequest(signal);
  g_signalExitRunning = false;
}

void ShutdownSignal(int signal) {
  int saved = errno;
  g_caughtSignal = signal;
  if (g_signalPipe[1] >= 0) {
    char byte = static_cast<char>(signal);
    ssize_t r;
    do r = write(g_signalPipe[1], &byte, 1);
    while (r < 0 && errno == EINTR);
  }
  errno = saved;
}

void SignalPipeReady(XtPointer, int* fd, XtInputId*) {
  char bytes[16];
  ssize_t r;
  do r = read(*fd, bytes, sizeof bytes);
  while (r < 0 && errno == EINTR);
  int signal = g_caughtSignal;
  if (!signal) return;
  // Inside a modal wait the windows cannot go: their destruction waits for
  // the event being handled below the wait, and a dialog keeps its window's
  // context. The waits end first; the main loop then runs the request.
  if (fe_MainLoopDepth() > 1) g_pendingExitSignal = signal;
  else RunSignalExit(signal);
}

void RemoveLock() {
  if (fe_lockPath.empty()) return;
  unlink(fe_lockPath.c_str());
  fe_lockPath.clear();
}

int fe_XIOErrorHandler(Display*) {
  g_displayLost = true;
  fe_ShutdownServices();
  // The quit that never comes would close the history store: an open one
  // keeps its pages and its lock past the exit.
  GH_Close();
  RemoveLock();
  exit(-1);
}

void WarningMsgHandler(String name, String type, String cls, String text, String* params, Cardinal* count) {
  if (name && strcmp(name, "noColormap") == 0) return;
  if (g_previousWarningMsg) g_previousWarningMsg(name, type, cls, text, params, count);
}

void WarningHandler(String message) {
  static const char* prefix = nullptr;
  if (!prefix) prefix = "cannot allocate colormap";
  if (message && strncasecmp(message, prefix, strlen(prefix)) == 0) return;
  if (g_previousWarning) g_previousWarning(message);
}

void PeriodicSaveFired(XtPointer, XtIntervalId*) { fe_PeriodicSave(false); }

}  // namespace

int fe_XErrorHandler(Display* display, XErrorEvent* e) {
  if (e->error_code == BadAccess && (e->request_code == X_FreeColors || e->request_code == X_GrabButton)) return 0;
  fprintf(stderr, "\n%s:\n", fe_ShellProgramName());
  char text[1024];
  XGetErrorText(display, e->error_code, text, sizeof text);
  char number[32], request[256];
  snprintf(number, sizeof number, "%d", e->request_code);
  XGetErrorDatabaseText(display, "XRequest", number, "", request, sizeof request);
  fprintf(stderr, "X Error of failed request:  %s\n  Major opcode of failed request:  %d (%s)\n", text, e->request_code,
          request);
  fprintf(stderr, "  Resource id in failed request:  0x%lx\n  Serial number of failed request:  %lu\n", e->resourceid,
          e->serial);
  if (e->resourceid) {
    Widget w = XtWindowToWidget(display, e->resourceid);
    fputs("  Widget hierarchy of resource: ", stderr);
    if (!w) {
      fputs("unknown\n", stderr);
    } else {
      std::string path;
      for (; w; w = XtParent(w)) path += std::string(path.empty() ? "" : ".") + XtName(w);
      fprintf(stderr, "%s\n", path.c_str());
    }
  }
  fputs("\n", stderr);
  return 0;
}

static int SaveUserPrefs() {
  // The typed POP3 password stays out of the file unless the user asked to
  // keep it or the local cache is protected by a password.
  bool remember = false, protect = false;
  PREF_ReadBool("mail.remember_password", &remember);
  PREF_ReadBool("mail.password_protect_local_cache", &protect);
  char* aside = nullptr;
  if (!remember && !protect && PREF_ReadStringCopy("mail.pop_password", &aside) == 0 && aside && *aside)
    PREF_WriteString("mail.pop_password", "");
  // A file missing at start-up is created at its path.
  int result = !fe_newPrefsPath.empty() ? PREF_SaveUserFileAs(fe_newPrefsPath.c_str()) : PREF_SaveUserFile();
  if (aside && *aside) PREF_WriteString("mail.pop_password", aside);
  free(aside);
  return result;
}

void fe_ShutdownServices() {
  BM_SaveIfDirty();
  if (!g_liShutdownDone) {
    g_liShutdownDone = true;
    LI_Shutdown();
    // The exit upload may ask about conflicts: not without a display.
    if (!g_displayLost) {
      int32_t running = 0;
      LI_UploadAtExit(&running);
      while (running > 0) fe_RunEventsOnce();
    }
  }
  SaveUserPrefs();
  SU_Shutdown();
  REG_Shutdown();
  GH_FlushIfDirty();
  NET_SaveCookies(nullptr);
  fe_SaveFontCatalog();
  fe_AltMailShutdown();
}

// The application object's quit runs these before the process ends, in
// the frames' order, ending with the global history's store and the older
// bookmark list. Roaming log-out, the script thread and the directory-server
// list are not built, so they have nothing to end.
static void FrameShutdownServicesSlot() {
  // Applets end first: they may still load through the network library.
  BJ_ShutdownJavaAtExit();
  // The new-mail check stops without telling the closing windows.
  fe_ShutdownMail();
  // Plug-ins end (and their libraries close) while the loads feeding them
  // can still be stopped.
  NPH_ShutdownPluginHost();
  BM_SaveIfDirty();
  NET_SaveCookies(nullptr);
  GH_FlushIfDirty();
  // Stops every load, closes the disk cache and saves the file types.
  NET_ShutdownNetLib();
  char* mailcap = nullptr;
  if (PREF_ReadStringCopy("helpers.private_mailcap_file", &mailcap) == 0 && mailcap && *mailcap) {
    char* path = XP_ExpandHomePath(mailcap);  // "~/.mailcap" by default
    NET_SaveMailcap(path);
    free(path);
  }
  free(mailcap);
  GH_Close();
  BMK_OldListFree();
}

void fe_ExitCleanup() {
  // Windows that went just before wait on the script thread to let them go.
  lk_FinishScriptThread(3000);
  lk_PostScriptingShutdown();
  fe_ShutdownServices();
  // Last: the stores above may still look at certificates.
  SUI_Shutdown();
  RemoveLock();
  if (fe_guestMode && fe_ShellProfileDir()) XP_RemoveDirTree(fe_ShellProfileDir(), XPFile_AnyPath);
}

void fe_InstallShutdownSignals() {
  if (g_signalPipe[0] < 0 && pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) g_signalPipe[0] = g_signalPipe[1] = -1;
  for (int signal : {SIGINT, SIGHUP, SIGTERM}) {
    struct sigaction old;
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;  // ignored at start
    struct sigaction sa = {};
    sa.sa_handler = ShutdownSignal;
    sigfillset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(signal, &sa, nullptr);
  }
  fe_WatchSignalPipe();
}

bool fe_ExitSignalPending() { return g_pendingExitSignal != 0 || g_signalExitRunning; }

void fe_RunPendingExit() {
  const int signal = g_pendingExitSignal;
  g_pendingExitSignal = 0;
  if (signal) RunSignalExit(signal);
}

void fe_WatchSignalPipe() {
  static bool watched = false;
  if (watched || g_signalPipe[0] < 0 || !fe_appContext) return;
  watched = true;
  XtAppAddInput(fe_appContext, g_signalPipe[0], reinterpret_cast<XtPointer>(XtInputReadMask), SignalPipeReady, nullptr);
}

void fe_ReapChildren(int) {
  int saved = errno;
  for (;;) {
    pid_t pid = waitpid(-1, nullptr, WNOHANG);
    if (pid > 0) continue;
    if (pid < 0 && errno == EINTR) continue;
    break;
  }
  errno = saved;
}

void fe_InstallXErrorHandlers() {
  XSetErrorHandler(fe_XErrorHandler);
  XSetIOErrorHandler(fe_XIOErrorHandler);
  g_previousWarningMsg = XtAppSetWarningMsgHandler(fe_appContext, WarningMsgHandler);
  g_previousWarning = XtAppSetWarningHandler(fe_appContext, WarningHandler);
}

void fe_PeriodicSave(bool first) {
  if (!first) {
    BM_SaveIfDirty();
    GH_FlushIfDirty();
    NET_SyncDiskCache();
    NET_SaveCookies(nullptr);
  }
  int seconds = fe_globalData.saveHistoryInterval > 0 ? fe_globalData.saveHistoryInterval : 600;
  if (fe_appContext)
    XtAppAddTimeOut(fe_appContext, static_cast<unsigned long>(seconds) * 1000, PeriodicSaveFired, nullptr);
}

void fe_LastWindowClosed(_WidgetRec* shell, ViewContext* context) {
  if (fe_windowCount > 1) {
    fe_DisposeContext(context);
    fe_windowCount--;
    return;
  }
  Widget w = shell ? shell : (context && context->feData ? context->feData->shell : nullptr);
  if (w && XtWindow(w)) XtUnmapWidget(w);
  VOR_App_ExitRequest(0);
}

void fe_CloseContext(ViewContext* context) { fe_LastWindowClosed(nullptr, context); }

void fe_InstallShutdownSlots() {
  FE_ShellOps ops = {};
  ops.exitPending = fe_ExitSignalPending;
  ops.saveUserPrefs = SaveUserPrefs;
  FE_InstallShellOps(ops);
  FE_StartupOps quit = {};
  quit.frameShutdownServices = FrameShutdownServicesSlot;
  FE_InstallStartupOps(quit);
}
