// The start-up table, its defaults and the thin functions callers reach it
// by. Without the shell there is no profile, no argument and no helper, the
// editor stays locked out, and the frames' switches are all off.
#include "runtime/frontend/festartup.h"

#include "runtime/frontend/feservice.h"

namespace {

// Sends each public fe_ call through one table of function pointers, g_ops, which starts as a copy
// of kDefaults. Until an installer replaces a slot, a call reaches a default that reports the
// slot's name and gives an inert answer. FE_InstallStartupOps changes the table and
// FE_ResetStartupOps puts the defaults back. The public functions call their slots without a null
// test, so no entry of g_ops may ever be null.
const char* DefaultProfileDir() {
  FE_ReportMissingSlot("fe_ProfileDir");
  return nullptr;
}
// Zero goes with the null vector of DefaultRestartArgs: a loop bounded by this count never touches
// the null pointer.
int DefaultRestartArgCount() {
  FE_ReportMissingSlot("fe_RestartArgCount");
  return 0;
}
char** DefaultRestartArgs() {
  FE_ReportMissingSlot("fe_RestartArgs");
  return nullptr;
}
// Callers read the switches at once: a record with every switch off.
FE_FrameSettings* DefaultFrameSettings() {
  FE_ReportMissingSlot("fe_FrameSettings");
  static FE_FrameSettings off;
  // The pointer handed out is writable and the record is shared, so it is cleared on each call: a
  // holdRestacking set to true through one call reads false after the next.
  off = {};
  return &off;
}
bool DefaultEditorLockedOut() {
  FE_ReportMissingSlot("fe_EditorLockedOut");
  // True is the refusing answer here, while for fe_HostOnDemandAvailable it is false.
  return true;
}
const char* DefaultCalendarProgramPath() {
  FE_ReportMissingSlot("fe_CalendarProgramPath");
  return nullptr;
}
const char* DefaultConferenceProgramPath() {
  FE_ReportMissingSlot("fe_ConferenceProgramPath");
  return nullptr;
}
bool DefaultHostOnDemandAvailable() {
  FE_ReportMissingSlot("fe_HostOnDemandAvailable");
  return false;
}
const char* DefaultHostOnDemandPath() {
  FE_ReportMissingSlot("fe_HostOnDemandPath");
  return nullptr;
}
void DefaultShowJavaConsole() { FE_ReportMissingSlot("fe_ShowJavaConsole"); }
void DefaultFrameShutdownServices() { FE_ReportMissingSlot("fe_FrameShutdownServices"); }
void DefaultSetupTextWidget(_WidgetRec*) { FE_ReportMissingSlot("fe_SetupTextWidget"); }
bool DefaultIsSplashAddress(const char*) {
  FE_ReportMissingSlot("fe_IsSplashAddress");
  return false;
}

// Filled by position, so the order must be that of the members of FE_StartupOps. Several slots
// share a signature: swapping DefaultEditorLockedOut and DefaultHostOnDemandAvailable would still
// compile.
constexpr FE_StartupOps kDefaults = {
    DefaultProfileDir,       DefaultRestartArgCount,     DefaultRestartArgs,           DefaultFrameSettings,
    DefaultEditorLockedOut,  DefaultCalendarProgramPath, DefaultConferenceProgramPath, DefaultHostOnDemandAvailable,
    DefaultHostOnDemandPath, DefaultShowJavaConsole,     DefaultFrameShutdownServices, DefaultSetupTextWidget,
    DefaultIsSplashAddress,
};
// In slot order.
constexpr const char* kSlotNames[] = {
    "fe_ProfileDir",       "fe_RestartArgCount",     "fe_RestartArgs",           "fe_FrameSettings",
    "fe_EditorLockedOut",  "fe_CalendarProgramPath", "fe_ConferenceProgramPath", "fe_HostOnDemandAvailable",
    "fe_HostOnDemandPath", "fe_ShowJavaConsole",     "fe_FrameShutdownServices", "fe_SetupTextWidget",
    "fe_IsSplashAddress",
};

// Constant initialization puts the defaults in place before any dynamic initializer runs, so even
// a call made that early finds a callable slot.
constinit FE_StartupOps g_ops = kDefaults;
FE_ServiceRecord g_record("FE_StartupOps", "runtime/frontend/festartup.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

void FE_InstallStartupOps(const FE_StartupOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
// Drops what every installer put in, not just the latest one's slots.
void FE_ResetStartupOps() { g_ops = kDefaults; }

const char* fe_ProfileDir() { return g_ops.profileDir(); }
// Count and vector come from separate slots, so they must be installed together: a real count of 3
// beside the default vector would pair 3 with null.
int fe_RestartArgCount() { return g_ops.restartArgCount(); }
char** fe_RestartArgs() { return g_ops.restartArgs(); }
FE_FrameSettings* fe_FrameSettings() { return g_ops.frameSettings(); }
bool fe_EditorLockedOut() { return g_ops.editorLockedOut(); }
const char* fe_CalendarProgramPath() { return g_ops.calendarProgramPath(); }
const char* fe_ConferenceProgramPath() { return g_ops.conferenceProgramPath(); }
bool fe_HostOnDemandAvailable() { return g_ops.hostOnDemandAvailable(); }
const char* fe_HostOnDemandPath() { return g_ops.hostOnDemandPath(); }
void fe_ShowJavaConsole() { g_ops.showJavaConsole(); }
void fe_FrameShutdownServices() { g_ops.frameShutdownServices(); }
void fe_SetupTextWidget(_WidgetRec* widget) { g_ops.setupTextWidget(widget); }
bool fe_IsSplashAddress(const char* address) { return g_ops.isSplashAddress(address); }
