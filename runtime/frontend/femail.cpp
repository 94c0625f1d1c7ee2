// The mail-notices table, its defaults and the thin functions callers reach
// it by.
#include "runtime/frontend/femail.h"

#include "runtime/frontend/feservice.h"

namespace {

// The mail library's notices to its windows, and its requests for a compose window, a temporary
// file name or the free disk space, reach the mail front end through g_ops. Installed functions
// replace the defaults at start-up, and the public functions forward to them without looking at
// the arguments. A default reports its slot by name; notices are then lost, while requests get a
// failure value that differs from slot to slot. Callers have to test for the value that belongs to
// their call.
void DefaultNotifyPaneChange(MSG_Pane*, bool, int32_t, uintptr_t) { FE_ReportMissingSlot("FE_NotifyPaneChange"); }
void DefaultListChangeStarting(MSG_Pane*, bool, int32_t, int32_t, int32_t) {
  FE_ReportMissingSlot("FE_ListChangeStarting");
}
void DefaultListChangeFinished(MSG_Pane*, bool, int32_t, int32_t, int32_t) {
  FE_ReportMissingSlot("FE_ListChangeFinished");
}
void DefaultBiffStateChanged(int32_t) { FE_ReportMissingSlot("FE_BiffStateChanged"); }
int DefaultRunDeliveryHook(ViewContext*, const char*) {
  FE_ReportMissingSlot("FE_RunDeliveryHook");
  return -1;
}
// Answers -1 instead of 0, which would read as a full disk. The result is signed for this, so test
// for a negative value before comparing it with a size.
int64_t DefaultBytesFreeOnDisk(ViewContext*, const char*) {
  FE_ReportMissingSlot("FE_BytesFreeOnDisk");
  return -1;
}
void DefaultRememberMailPassword(ViewContext*, const char*) { FE_ReportMissingSlot("FE_RememberMailPassword"); }
// Leaves the int behind the last parameter unwritten, so a caller must look at the returned name
// first and read the file kind only when the name is not null.
char* DefaultMakeTempMailFileName(ViewContext*, const char*, int, int*) {
  FE_ReportMissingSlot("FE_MakeTempMailFileName");
  return nullptr;
}
void* DefaultOpenComposeWindow(ViewContext*, void*, const char*, int) {
  FE_ReportMissingSlot("FE_OpenComposeWindow");
  return nullptr;
}
void DefaultComposeFieldsChanged(MSG_Pane*) { FE_ReportMissingSlot("FE_ComposeFieldsChanged"); }
void DefaultComposePaneDestroyed(MSG_Pane*) { FE_ReportMissingSlot("FE_ComposePaneDestroyed"); }
int DefaultPromptSubscribeUpgrade(ViewContext*, const char*) {
  FE_ReportMissingSlot("FE_PromptSubscribeUpgrade");
  return -1;
}
// Answers 0 where the neighbouring default for the upgrade prompt answers -1, so one shared
// failure test does not fit both calls.
int DefaultOpenSubscribeOnHost(void*, ViewContext*, const char*) {
  FE_ReportMissingSlot("FE_OpenSubscribeOnHost");
  return 0;
}

// Order is all that ties a function to its slot. listChangeStarting and listChangeFinished have
// one signature, as do composeFieldsChanged and composePaneDestroyed; exchanging either pair
// compiles and delivers each notice as its opposite or its neighbour.
constexpr FE_MailOps kDefaults = {
    DefaultNotifyPaneChange,    DefaultListChangeStarting,   DefaultListChangeFinished,   DefaultBiffStateChanged,
    DefaultRunDeliveryHook,     DefaultBytesFreeOnDisk,      DefaultRememberMailPassword, DefaultMakeTempMailFileName,
    DefaultOpenComposeWindow,   DefaultComposeFieldsChanged, DefaultComposePaneDestroyed, DefaultPromptSubscribeUpgrade,
    DefaultOpenSubscribeOnHost,
};
// In slot order.
constexpr const char* kSlotNames[] = {
    "FE_NotifyPaneChange",    "FE_ListChangeStarting",   "FE_ListChangeFinished",   "FE_BiffStateChanged",
    "FE_RunDeliveryHook",     "FE_BytesFreeOnDisk",      "FE_RememberMailPassword", "FE_MakeTempMailFileName",
    "FE_OpenComposeWindow",   "FE_ComposeFieldsChanged", "FE_ComposePaneDestroyed", "FE_PromptSubscribeUpgrade",
    "FE_OpenSubscribeOnHost",
};

// Private to this file, so the functions below are the only way to it by name; the record and
// FE_InstallSlots get it by address or reference.
constinit FE_MailOps g_ops = kDefaults;
FE_ServiceRecord g_record("FE_MailOps", "runtime/frontend/femail.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

void FE_InstallMailOps(const FE_MailOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
void FE_ResetMailOps() { g_ops = kDefaults; }

void FE_NotifyPaneChange(MSG_Pane* pane, bool asynchronous, int32_t code, uintptr_t value) {
  g_ops.notifyPaneChange(pane, asynchronous, code, value);
}
// Announces a change of count rows from first; the call below carries the same arguments once the
// change is made. For three rows from row 10, both pass 10 and 3.
void FE_ListChangeStarting(MSG_Pane* pane, bool asynchronous, int32_t code, int32_t first, int32_t count) {
  g_ops.listChangeStarting(pane, asynchronous, code, first, count);
}
void FE_ListChangeFinished(MSG_Pane* pane, bool asynchronous, int32_t code, int32_t first, int32_t count) {
  g_ops.listChangeFinished(pane, asynchronous, code, first, count);
}
void FE_BiffStateChanged(int32_t state) { g_ops.biffStateChanged(state); }
int FE_RunDeliveryHook(ViewContext* context, const char* messageFile) {
  return g_ops.runDeliveryHook(context, messageFile);
}
int64_t FE_BytesFreeOnDisk(ViewContext* context, const char* path) { return g_ops.bytesFreeOnDisk(context, path); }
void FE_RememberMailPassword(ViewContext* context, const char* obscuredPassword) {
  g_ops.rememberMailPassword(context, obscuredPassword);
}
char* FE_MakeTempMailFileName(ViewContext* context, const char* name, int fileKind, int* outFileKind) {
  return g_ops.makeTempMailFileName(context, name, fileKind, outFileKind);
}
// The fields travel as an untyped pointer, so the compiler does not check that the caller and the
// installed function mean the same type.
void* FE_OpenComposeWindow(ViewContext* context, void* fields, const char* initialText, int formatFlag) {
  return g_ops.openComposeWindow(context, fields, initialText, formatFlag);
}
void FE_ComposeFieldsChanged(MSG_Pane* pane) { g_ops.composeFieldsChanged(pane); }
void FE_ComposePaneDestroyed(MSG_Pane* pane) { g_ops.composePaneDestroyed(pane); }
int FE_PromptSubscribeUpgrade(ViewContext* context, const char* hostName) {
  return g_ops.promptSubscribeUpgrade(context, hostName);
}
int FE_OpenSubscribeOnHost(void* mailRoot, ViewContext* context, const char* hostName) {
  return g_ops.openSubscribeOnHost(mailRoot, context, hostName);
}
