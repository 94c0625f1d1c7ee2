// The shell table, its defaults and the thin functions callers reach it by.
// Without the shell there is no application shell and no main loop, every
// modal wait ends at once, nothing is saved, loaded or moved, and there is
// no version, global text, charset or logo.
#include "runtime/frontend/feshell.h"

#include <cerrno>

#include "runtime/frontend/feservice.h"

namespace {

_WidgetRec* DefaultTopLevelShell() {
  FE_ReportMissingSlot("fe_TopLevelShell");
  return nullptr;
}
void DefaultMainLoopOnce() { FE_ReportMissingSlot("fe_MainLoopOnce"); }
// True is the failing answer here: the default main loop step does nothing, so a wait that loops
// until an answer comes would spin for ever if this said false.
bool DefaultExitPending() {
  FE_ReportMissingSlot("fe_ExitPending");
  return true;
}
// Zero means the file was written, so the default has to return a nonzero error code.
int DefaultSaveUserPrefs() {
  FE_ReportMissingSlot("fe_SaveUserPrefs");
  return ENOSYS;
}
// The request is neither loaded nor released here; false tells the caller that no load took it
// over.
bool DefaultLoadURLInto(ViewContext*, URLRecord*, bool) {
  FE_ReportMissingSlot("fe_LoadURLInto");
  return false;
}
bool DefaultContextTreeActive(ViewContext*) {
  FE_ReportMissingSlot("fe_ContextTreeActive");
  return false;
}
bool DefaultBuiltinMovemail(ViewContext*, const char*, const char*) {
  FE_ReportMissingSlot("fe_BuiltinMovemail");
  return false;
}

// Diagnostics still begin with a name.
const char* DefaultProgramName() {
  FE_ReportMissingSlot("fe_ProgramName");
  return "corvanis";
}
// An empty string rather than null, so the result can still be read as text. The global text
// default differs: it returns null, which callers must check for.
const char* DefaultVersionText() {
  FE_ReportMissingSlot("fe_VersionText");
  return "";
}
const char* DefaultGlobalText(const char*) {
  FE_ReportMissingSlot("fe_GlobalText");
  return nullptr;
}
void DefaultSetupTextTree(_WidgetRec*) { FE_ReportMissingSlot("fe_SetupTextTree"); }
void DefaultProtectContext(ViewContext*) { FE_ReportMissingSlot("fe_ProtectContext"); }
void DefaultUnprotectContext(ViewContext*) { FE_ReportMissingSlot("fe_UnprotectContext"); }
uint16_t DefaultContextCharset(ViewContext*) {
  FE_ReportMissingSlot("fe_ContextCharset");
  return 0;
}
void DefaultLogoCommand(_WidgetRec*, ViewContext*, char**) { FE_ReportMissingSlot("fe_LogoCommand"); }
const fe_LogoImages* DefaultCustomLogoAnimation() {
  FE_ReportMissingSlot("fe_CustomLogoAnimation");
  return nullptr;
}
bool DefaultCalendarAvailable() {
  FE_ReportMissingSlot("fe_CalendarAvailable");
  return false;
}
bool DefaultConferenceAvailable() {
  FE_ReportMissingSlot("fe_ConferenceAvailable");
  return false;
}
// No library: the program's own windows open.
bool DefaultAltMailOpenSession() {
  FE_ReportMissingSlot("fe_AltMailOpenSession");
  return false;
}
bool DefaultAltMailShowMessageCenter() {
  FE_ReportMissingSlot("fe_AltMailShowMessageCenter");
  return false;
}
bool DefaultAltMailShowMailBox() {
  FE_ReportMissingSlot("fe_AltMailShowMailBox");
  return false;
}
bool DefaultAltMailCompose(const char*, const char*, const char*, const char*, const char*, const char*) {
  FE_ReportMissingSlot("fe_AltMailCompose");
  return false;
}
// No start-up runs: nothing waits for its first windows.
bool DefaultStartupDone() {
  FE_ReportMissingSlot("fe_StartupDone");
  return true;
}

// Entries are matched to FE_ShellOps by position. Swapping two with the same signature, such as
// the calendar and conference ones, still compiles and sends calls to the wrong function. A new
// member needs an entry at the same position here and in kSlotNames; one left off the end here
// would be a null slot, and the thin functions call without checking.
constexpr FE_ShellOps kDefaults = {
    DefaultTopLevelShell,      DefaultMainLoopOnce,        DefaultExitPending,        DefaultSaveUserPrefs,
    DefaultLoadURLInto,        DefaultContextTreeActive,   DefaultBuiltinMovemail,    DefaultProgramName,
    DefaultVersionText,        DefaultGlobalText,          DefaultSetupTextTree,      DefaultProtectContext,
    DefaultUnprotectContext,   DefaultContextCharset,      DefaultLogoCommand,        DefaultCustomLogoAnimation,
    DefaultCalendarAvailable,  DefaultConferenceAvailable, DefaultAltMailOpenSession, DefaultAltMailShowMessageCenter,
    DefaultAltMailShowMailBox, DefaultAltMailCompose,      DefaultStartupDone,
};
// In slot order.
constexpr const char* kSlotNames[] = {
    "fe_TopLevelShell",      "fe_MainLoopOnce",        "fe_ExitPending",        "fe_SaveUserPrefs",
    "fe_LoadURLInto",        "fe_ContextTreeActive",   "fe_BuiltinMovemail",    "fe_ProgramName",
    "fe_VersionText",        "fe_GlobalText",          "fe_SetupTextTree",      "fe_ProtectContext",
    "fe_UnprotectContext",   "fe_ContextCharset",      "fe_LogoCommand",        "fe_CustomLogoAnimation",
    "fe_CalendarAvailable",  "fe_ConferenceAvailable", "fe_AltMailOpenSession", "fe_AltMailShowMessageCenter",
    "fe_AltMailShowMailBox", "fe_AltMailCompose",      "fe_StartupDone",
};

// Constant initialisation means the defaults are in place before any static initialiser runs, so a
// table installed by one is not overwritten later.
constinit FE_ShellOps g_ops = kDefaults;
// Constructing the record links it into the registry, which keeps these addresses, so all three
// arrays need static storage. The constructor's static_assert checks the number of names, 23 for
// 23 slots, but not their order.
FE_ServiceRecord g_record("FE_ShellOps", "runtime/frontend/feshell.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

// Slots left null in ops keep what they hold, so several files can each install their own part. An
// ops with only calendarAvailable set changes and notes slot 16 alone, counting from 0. No slot
// can be emptied this way.
void FE_InstallShellOps(const FE_ShellOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
// Replaces the whole table at once, including slots filled by other installers. The installer
// notes stay behind, but the listing ignores them for slots that hold their default again.
void FE_ResetShellOps() { g_ops = kDefaults; }

// No null check is needed here or in the functions below: the table starts full and an install
// skips null slots.
_WidgetRec* fe_TopLevelShell() { return g_ops.topLevelShell(); }
void fe_MainLoopOnce() { g_ops.mainLoopOnce(); }
bool fe_ExitPending() { return g_ops.exitPending(); }
int fe_SaveUserPrefs() { return g_ops.saveUserPrefs(); }
bool fe_LoadURLInto(ViewContext* context, URLRecord* url, bool noRedirect) {
  return g_ops.loadURLInto(context, url, noRedirect);
}
bool fe_ContextTreeActive(ViewContext* context) { return g_ops.contextTreeActive(context); }
bool fe_BuiltinMovemail(ViewContext* context, const char* spool, const char* destination) {
  return g_ops.builtinMovemail(context, spool, destination);
}
const char* fe_ProgramName() { return g_ops.programName(); }
const char* fe_VersionText() { return g_ops.versionText(); }
const char* fe_GlobalText(const char* name) { return g_ops.globalText(name); }
void fe_SetupTextTree(_WidgetRec* widget) { g_ops.setupTextTree(widget); }
void fe_ProtectContext(ViewContext* context) { g_ops.protectContext(context); }
void fe_UnprotectContext(ViewContext* context) { g_ops.unprotectContext(context); }
uint16_t fe_ContextCharset(ViewContext* context) { return g_ops.contextCharset(context); }
void fe_LogoCommand(_WidgetRec* widget, ViewContext* context, char** params) {
  g_ops.logoCommand(widget, context, params);
}
const fe_LogoImages* fe_CustomLogoAnimation() { return g_ops.customLogoAnimation(); }
bool fe_CalendarAvailable() { return g_ops.calendarAvailable(); }
bool fe_ConferenceAvailable() { return g_ops.conferenceAvailable(); }
bool fe_AltMailOpenSession() { return g_ops.altMailOpenSession(); }
bool fe_AltMailShowMessageCenter() { return g_ops.altMailShowMessageCenter(); }
bool fe_AltMailShowMailBox() { return g_ops.altMailShowMailBox(); }
// All six arguments have the same type, so the compiler cannot catch a swap; the order must stay
// the same here, in the slot's declaration and in the installed function.
bool fe_AltMailCompose(const char* to, const char* organization, const char* subject, const char* body, const char* cc,
                       const char* bcc) {
  return g_ops.altMailCompose(to, organization, subject, body, cc, bcc);
}
bool fe_StartupDone() { return g_ops.startupDone(); }
