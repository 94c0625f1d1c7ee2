// The window table, its defaults and the thin functions callers reach it
// by.
#include "runtime/frontend/fewindows.h"

#include "runtime/frontend/feservice.h"

namespace {

// Lets code below the front end act on windows without linking to the shell or the frames: each
// public function forwards its arguments unchanged to the matching slot of g_ops and hands back
// the slot's answer. The table starts out as kDefaults, whose functions report the missing slot
// and then answer with a failure or an empty value. Where a default has an out-parameter to
// settle, it writes that too, so callers need not know whether a slot is installed. Installing
// replaces slots in place and resetting restores them all; the forwarding functions rely on no
// slot being null.
int DefaultOpenURLInContext(ViewContext*, URLRecord*) {
  FE_ReportMissingSlot("FE_OpenURLInContext");
  return -1;
}
ViewContext* DefaultNewWindowContext(ViewContext*, URLRecord*, const char*, WindowChrome*) {
  FE_ReportMissingSlot("FE_NewWindowContext");
  return nullptr;
}
// The chrome record is left as it was, so a caller that reads it afterwards sees its own earlier
// values; it must be initialized before the call.
void DefaultReadWindowChrome(ViewContext*, WindowChrome*) { FE_ReportMissingSlot("FE_ReadWindowChrome"); }
void DefaultCloseContextWindow(ViewContext*) { FE_ReportMissingSlot("FE_CloseContextWindow"); }
void DefaultApplyChrome(ViewContext*, WindowChrome*) { FE_ReportMissingSlot("FE_ApplyChrome"); }
void DefaultScreenDimensions(ViewContext*, int32_t* width, int32_t* height) {
  FE_ReportMissingSlot("FE_ScreenDimensions");
  // Each pointer is tested on its own, so a caller may pass null for a dimension it does not want.
  // The zeros keep it from reading uninitialized variables, but a caller that divides by a
  // dimension has to allow for 0.
  if (width) *width = 0;
  if (height) *height = 0;
}
// The four history-button defaults answer -1 because 0 would mean that the frame was told.
int DefaultEnableBack(ViewContext*) {
  FE_ReportMissingSlot("FE_EnableBack");
  return -1;
}
int DefaultDisableBack(ViewContext*) {
  FE_ReportMissingSlot("FE_DisableBack");
  return -1;
}
int DefaultEnableForward(ViewContext*) {
  FE_ReportMissingSlot("FE_EnableForward");
  return -1;
}
int DefaultDisableForward(ViewContext*) {
  FE_ReportMissingSlot("FE_DisableForward");
  return -1;
}
void DefaultScheduleRefresh(ViewContext*, URLRecord*) { FE_ReportMissingSlot("FE_ScheduleRefresh"); }
// Null even for a valid context, whereas the installed slot is described as returning its
// argument; a caller that dereferences the result depends on the slot being installed.
ViewContext* DefaultTopContext(ViewContext*) {
  FE_ReportMissingSlot("FE_TopContext");
  return nullptr;
}
ViewContext* DefaultBackgroundContext() {
  FE_ReportMissingSlot("FE_BackgroundContext");
  return nullptr;
}
// The permissive answer: without the slot, no lock-out is reported.
bool DefaultDatabasesLockedOut() {
  FE_ReportMissingSlot("fe_DatabasesLockedOut");
  return false;
}
void DefaultStartRemoteTerminal(ViewContext*, int, const char*, const char*, const char*) {
  FE_ReportMissingSlot("FE_StartRemoteTerminal");
}
// The callback is never run, so no path changes hands and whatever closure points to stays with
// the caller. The negative answer is the one a cancelled dialog gives.
int DefaultBrowseForFile(ViewContext*, const char*, const char*, bool, bool, FE_FileCallback, void*) {
  FE_ReportMissingSlot("FE_BrowseForFile");
  return -1;
}
void DefaultBack(ViewContext*) { FE_ReportMissingSlot("fe_Back"); }
void DefaultForward(ViewContext*) { FE_ReportMissingSlot("fe_Forward"); }
void DefaultHome(ViewContext*) { FE_ReportMissingSlot("fe_Home"); }
// Not 0, since 0 stands for a dialog shown or a match found.
int DefaultOpenFindDialog(ViewContext*, bool) {
  FE_ReportMissingSlot("fe_OpenFindDialog");
  return -1;
}
void DefaultPrintSetupDialog(ViewContext*) { FE_ReportMissingSlot("fe_PrintSetupDialog"); }
void DefaultCopyProgramDir(char* buffer, size_t size) {
  FE_ReportMissingSlot("FE_CopyProgramDir");
  // Leaves an empty string, which needs one byte for its terminator. With size 0 there is no room
  // even for that, so the buffer is not touched.
  if (buffer && size) buffer[0] = 0;
}
void DefaultRaiseContextShell(ViewContext*) { FE_ReportMissingSlot("fe_RaiseContextShell"); }
void DefaultFocusContext(ViewContext*, void*) { FE_ReportMissingSlot("fe_FocusContext"); }
int DefaultLoadURLReturnExit(ViewContext*, URLRecord*, void (**exit)(URLRecord*, int32_t, ViewContext*)) {
  FE_ReportMissingSlot("FE_LoadURLReturnExit");
  // Clears the caller's pointer so that a stale value cannot be called as an exit routine. No load
  // was counted for the window, so there is no reference to give back.
  if (exit) *exit = nullptr;
  return -1;
}

// Positional, in the member order of FE_WindowOps. The compiler catches only swaps between
// different signatures: the four enable and disable defaults are interchangeable to it, as are
// back, forward and home. The entry for FE_LoadURLReturnExit comes last, although the header
// declares that function second among the loads.
constexpr FE_WindowOps kDefaults = {
    DefaultOpenURLInContext,
    DefaultNewWindowContext,
    DefaultReadWindowChrome,
    DefaultCloseContextWindow,
    DefaultApplyChrome,
    DefaultScreenDimensions,
    DefaultEnableBack,
    DefaultDisableBack,
    DefaultEnableForward,
    DefaultDisableForward,
    DefaultScheduleRefresh,
    DefaultTopContext,
    DefaultBackgroundContext,
    DefaultDatabasesLockedOut,
    DefaultStartRemoteTerminal,
    DefaultBrowseForFile,
    DefaultBack,
    DefaultForward,
    DefaultHome,
    DefaultOpenFindDialog,
    DefaultPrintSetupDialog,
    DefaultCopyProgramDir,
    DefaultRaiseContextShell,
    DefaultFocusContext,
    DefaultLoadURLReturnExit,
};
// In slot order.
constexpr const char* kSlotNames[] = {
    "FE_OpenURLInContext",
    "FE_NewWindowContext",
    "FE_ReadWindowChrome",
    "FE_CloseContextWindow",
    "FE_ApplyChrome",
    "FE_ScreenDimensions",
    "FE_EnableBack",
    "FE_DisableBack",
    "FE_EnableForward",
    "FE_DisableForward",
    "FE_ScheduleRefresh",
    "FE_TopContext",
    "FE_BackgroundContext",
    "fe_DatabasesLockedOut",
    "FE_StartRemoteTerminal",
    "FE_BrowseForFile",
    "fe_Back",
    "fe_Forward",
    "fe_Home",
    "fe_OpenFindDialog",
    "fe_PrintSetupDialog",
    "FE_CopyProgramDir",
    "fe_RaiseContextShell",
    "fe_FocusContext",
    "FE_LoadURLReturnExit",
};

// Set up at compile time, so the slots are callable before any constructor of a static object has
// run.
constinit FE_WindowOps g_ops = kDefaults;
// Takes the addresses of the live table and of the defaults, not copies, so both need static
// storage.
FE_ServiceRecord g_record("FE_WindowOps", "runtime/frontend/fewindows.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

// Merges instead of replacing: a null slot in ops leaves the current entry alone. Several
// installers can therefore each pass a table with just their own slots set; one that sets only
// back and forward leaves home as it was.
void FE_InstallWindowOps(const FE_WindowOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
void FE_ResetWindowOps() { g_ops = kDefaults; }

int FE_OpenURLInContext(ViewContext* context, URLRecord* url) { return g_ops.openURLInContext(context, url); }
// The result can be null, as it is from the default, so test it before using the new context.
ViewContext* FE_NewWindowContext(ViewContext* parent, URLRecord* url, const char* name, WindowChrome* chrome) {
  return g_ops.newWindowContext(parent, url, name, chrome);
}
void FE_ReadWindowChrome(ViewContext* context, WindowChrome* chrome) { g_ops.readWindowChrome(context, chrome); }
void FE_CloseContextWindow(ViewContext* context) { g_ops.closeContextWindow(context); }
void FE_ApplyChrome(ViewContext* context, WindowChrome* chrome) { g_ops.applyChrome(context, chrome); }
void FE_ScreenDimensions(ViewContext* context, int32_t* width, int32_t* height) {
  g_ops.screenDimensions(context, width, height);
}
int FE_EnableBack(ViewContext* context) { return g_ops.enableBack(context); }
int FE_DisableBack(ViewContext* context) { return g_ops.disableBack(context); }
int FE_EnableForward(ViewContext* context) { return g_ops.enableForward(context); }
int FE_DisableForward(ViewContext* context) { return g_ops.disableForward(context); }
void FE_ScheduleRefresh(ViewContext* context, URLRecord* url) { g_ops.scheduleRefresh(context, url); }
ViewContext* FE_TopContext(ViewContext* context) { return g_ops.topContext(context); }
ViewContext* FE_BackgroundContext() { return g_ops.backgroundContext(); }
bool fe_DatabasesLockedOut() { return g_ops.databasesLockedOut(); }
void FE_StartRemoteTerminal(ViewContext* context, int kind, const char* host, const char* port, const char* user) {
  g_ops.startRemoteTerminal(context, kind, host, port, user);
}
int FE_BrowseForFile(ViewContext* context, const char* prompt, const char* defaultName, bool mustExist, bool directory,
                     FE_FileCallback callback, void* closure) {
  return g_ops.browseForFile(context, prompt, defaultName, mustExist, directory, callback, closure);
}
void fe_Back(ViewContext* context) { g_ops.back(context); }
void fe_Forward(ViewContext* context) { g_ops.forward(context); }
void fe_Home(ViewContext* context) { g_ops.home(context); }
int fe_OpenFindDialog(ViewContext* context, bool findAgain) { return g_ops.openFindDialog(context, findAgain); }
void fe_PrintSetupDialog(ViewContext* context) { g_ops.printSetupDialog(context); }
void FE_CopyProgramDir(char* buffer, size_t size) { g_ops.copyProgramDir(buffer, size); }
void fe_RaiseContextShell(ViewContext* context) { g_ops.raiseContextShell(context); }
void fe_FocusContext(ViewContext* context, void* unused) { g_ops.focusContext(context, unused); }
// The slot writes the exit routine through the pointer, so look at the result first: after 0 the
// caller owes one call to *exit when its load ends, after -1 there is nothing to call.
int FE_LoadURLReturnExit(ViewContext* context, URLRecord* url,
                         void (**exit)(URLRecord* url, int32_t status, ViewContext* context)) {
  return g_ops.loadURLReturnExit(context, url, exit);
}
