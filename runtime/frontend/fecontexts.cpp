// The live-context table, its defaults and the thin functions callers reach
// it by. Without the shell no context is live, none is found for a widget,
// no load starts and the browse commands do nothing.
#include "runtime/frontend/fecontexts.h"

#include "runtime/frontend/feservice.h"

namespace {

// Puts the list of live contexts, the start of loads and the browse commands behind one table, so
// code below the shell can use them. The public functions forward to g_ops and keep no state
// besides it: the list itself belongs to whoever installs the slots. Adding, removing, testing and
// indexing contexts should therefore be installed as a set, since a default among them knows
// nothing of what the others recorded.
void DefaultAddLiveContext(ViewContext*) { FE_ReportMissingSlot("fe_AddLiveContext"); }
void DefaultRemoveLiveContext(ViewContext*) { FE_ReportMissingSlot("fe_RemoveLiveContext"); }
// Answers false even for a context just passed to fe_AddLiveContext, because the default for
// adding records nothing.
bool DefaultContextIsLive(ViewContext*) {
  FE_ReportMissingSlot("fe_ContextIsLive");
  return false;
}
void DefaultPromoteContext(ViewContext*) { FE_ReportMissingSlot("fe_PromoteContext"); }
// Null for every index, so a loop that walks the contexts until null ends at index 0.
ViewContext* DefaultLiveContextAt(int) {
  FE_ReportMissingSlot("fe_LiveContextAt");
  return nullptr;
}
ViewContext* DefaultContextForWidget(_WidgetRec*) {
  FE_ReportMissingSlot("fe_ContextForWidget");
  return nullptr;
}
ViewContext* DefaultFindReusableBrowser(ViewContext*) {
  FE_ReportMissingSlot("fe_FindReusableBrowser");
  return nullptr;
}
// With no one to ask, a context counts as not protected.
bool DefaultContextProtected(ViewContext*) {
  FE_ReportMissingSlot("fe_ContextProtected");
  return false;
}
void DefaultRemoteServeShell(ViewContext*) { FE_ReportMissingSlot("fe_RemoteServeShell"); }
// Returns -1 without touching the URL record, so the default neither frees it nor keeps it.
int DefaultStartLoadWithFormat(ViewContext*, URLRecord*, int32_t) {
  FE_ReportMissingSlot("fe_StartLoadWithFormat");
  return -1;
}
void DefaultStopLoading(ViewContext*) { FE_ReportMissingSlot("fe_StopLoading"); }
void DefaultRefresh(ViewContext*) { FE_ReportMissingSlot("fe_Refresh"); }
void DefaultViewSource(ViewContext*) { FE_ReportMissingSlot("fe_ViewSource"); }
void DefaultViewPageInfo(ViewContext*) { FE_ReportMissingSlot("fe_ViewPageInfo"); }
void DefaultShowSecurityInfo(ViewContext*) { FE_ReportMissingSlot("fe_ShowSecurityInfo"); }
void DefaultMailPage(ViewContext*) { FE_ReportMissingSlot("fe_MailPage"); }
void DefaultMailLink(ViewContext*) { FE_ReportMissingSlot("fe_MailLink"); }
void DefaultCopyURLToSelections(ViewContext*, const char*, _XEvent*) { FE_ReportMissingSlot("fe_CopyURLToSelections"); }

// Order matters more here than the compiler can check: eleven of the eighteen slots take a context
// and return nothing, so swapping, say, DefaultStopLoading and DefaultRefresh still compiles. Read
// the rows left to right; startLoadWithFormat, for example, is the tenth slot, second in the third
// row.
constexpr FE_ContextOps kDefaults = {
    DefaultAddLiveContext,   DefaultRemoveLiveContext,   DefaultContextIsLive,       DefaultPromoteContext,
    DefaultLiveContextAt,    DefaultContextForWidget,    DefaultFindReusableBrowser, DefaultContextProtected,
    DefaultRemoteServeShell, DefaultStartLoadWithFormat, DefaultStopLoading,         DefaultRefresh,
    DefaultViewSource,       DefaultViewPageInfo,        DefaultShowSecurityInfo,    DefaultMailPage,
    DefaultMailLink,         DefaultCopyURLToSelections,
};
// In slot order.
constexpr const char* kSlotNames[] = {
    "fe_AddLiveContext",   "fe_RemoveLiveContext",   "fe_ContextIsLive",       "fe_PromoteContext",
    "fe_LiveContextAt",    "fe_ContextForWidget",    "fe_FindReusableBrowser", "fe_ContextProtected",
    "fe_RemoteServeShell", "fe_StartLoadWithFormat", "fe_StopLoading",         "fe_Refresh",
    "fe_ViewSource",       "fe_ViewPageInfo",        "fe_ShowSecurityInfo",    "fe_MailPage",
    "fe_MailLink",         "fe_CopyURLToSelections",
};

// Holds the defaults from compile time on, so no slot is null when the first caller arrives,
// however early that is.
constinit FE_ContextOps g_ops = kDefaults;
// Receives the addresses of the live table and of the defaults, not copies, so both must last as
// long as the record; all three have static storage.
FE_ServiceRecord g_record("FE_ContextOps", "runtime/frontend/fecontexts.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

// Replaces only the slots that are set in ops; by is passed along to name the installer.
void FE_InstallContextOps(const FE_ContextOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
// Forgets the installed functions, not the contexts they recorded; until the next install,
// fe_ContextIsLive answers false for every context.
void FE_ResetContextOps() { g_ops = kDefaults; }

void fe_AddLiveContext(ViewContext* context) { g_ops.addLiveContext(context); }
void fe_RemoveLiveContext(ViewContext* context) { g_ops.removeLiveContext(context); }
bool fe_ContextIsLive(ViewContext* context) { return g_ops.contextIsLive(context); }
void fe_PromoteContext(ViewContext* context) { g_ops.promoteContext(context); }
ViewContext* fe_LiveContextAt(int index) { return g_ops.liveContextAt(index); }
ViewContext* fe_ContextForWidget(_WidgetRec* widget) { return g_ops.contextForWidget(widget); }
ViewContext* fe_FindReusableBrowser(ViewContext* context) { return g_ops.findReusableBrowser(context); }
bool fe_ContextProtected(ViewContext* context) { return g_ops.contextProtected(context); }
void fe_RemoteServeShell(ViewContext* context) { g_ops.remoteServeShell(context); }
// The result is the installed function's own, handed back unchanged; -1 is what a caller sees when
// no load could be started for want of one.
int fe_StartLoadWithFormat(ViewContext* context, URLRecord* url, int32_t format) {
  return g_ops.startLoadWithFormat(context, url, format);
}
void fe_StopLoading(ViewContext* context) { g_ops.stopLoading(context); }
void fe_Refresh(ViewContext* context) { g_ops.refresh(context); }
void fe_ViewSource(ViewContext* context) { g_ops.viewSource(context); }
void fe_ViewPageInfo(ViewContext* context) { g_ops.viewPageInfo(context); }
void fe_ShowSecurityInfo(ViewContext* context) { g_ops.showSecurityInfo(context); }
void fe_MailPage(ViewContext* context) { g_ops.mailPage(context); }
void fe_MailLink(ViewContext* context) { g_ops.mailLink(context); }
// Hands on the address and the event as they came, without copying or checking them, so both need
// to stay valid for the length of the call.
void fe_CopyURLToSelections(ViewContext* context, const char* address, _XEvent* event) {
  g_ops.copyURLToSelections(context, address, event);
}
