// The composition-window table, its defaults and the thin functions callers
// reach it by. Without those windows nothing opens and no pane or context
// is returned.
#include "runtime/frontend/fecomposewin.h"

#include "runtime/frontend/feservice.h"

namespace {

// Lets lower layers open composition and address-book windows they can't link against. A call goes
// from the public function to the current slot in g_ops, which is either the window code's
// function or a default that reports the slot and returns null or does nothing. The arguments pass
// through unread, including the two untyped pointers, so their meaning is a matter between the
// caller and the installed function.
void* DefaultOpenComposeWindow(_WidgetRec*, WindowChrome*, ViewContext*, void*, void*, int, bool) {
  FE_ReportMissingSlot("fe_OpenComposeWindow");
  return nullptr;
}
ViewContext* DefaultRaiseAddressBookWindow(_WidgetRec*, VOR_Frame*, WindowChrome*) {
  FE_ReportMissingSlot("fe_RaiseAddressBookWindow");
  return nullptr;
}
void DefaultStartConference(_WidgetRec*, const char*, int, const char*) { FE_ReportMissingSlot("fe_StartConference"); }
void DefaultUpdateComposeSecurityOption(ViewContext*) { FE_ReportMissingSlot("FE_UpdateComposeSecurityOption"); }

// The order is that of FE_ComposeWindowOps, and every member needs an entry: a missing last one
// would compile as null, and the public functions call their slots without a test.
constexpr FE_ComposeWindowOps kDefaults = {
    DefaultOpenComposeWindow,
    DefaultRaiseAddressBookWindow,
    DefaultStartConference,
    DefaultUpdateComposeSecurityOption,
};
// In slot order.
constexpr const char* kSlotNames[] = {"fe_OpenComposeWindow", "fe_RaiseAddressBookWindow", "fe_StartConference",
                                      "FE_UpdateComposeSecurityOption"};

constinit FE_ComposeWindowOps g_ops = kDefaults;
FE_ServiceRecord g_record("FE_ComposeWindowOps", "runtime/frontend/fecomposewin.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

// The composition and address-book sources install separately; null slots in one install leave the
// other's functions in place.
void FE_InstallComposeWindowOps(const FE_ComposeWindowOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
void FE_ResetComposeWindowOps() { g_ops = kDefaults; }

void* fe_OpenComposeWindow(_WidgetRec* parent, WindowChrome* chrome, ViewContext* parentContext, void* fields,
                           void* further, int htmlMode, bool news) {
  return g_ops.openComposeWindow(parent, chrome, parentContext, fields, further, htmlMode, news);
}
// Callers must accept null, which is the default's answer as well as the sign that no window came
// up.
ViewContext* fe_RaiseAddressBookWindow(_WidgetRec* parent, VOR_Frame* frame, WindowChrome* chrome) {
  return g_ops.raiseAddressBookWindow(parent, frame, chrome);
}
void fe_StartConference(_WidgetRec* widget, const char* address, int kind, const char* server) {
  g_ops.startConference(widget, address, kind, server);
}
void FE_UpdateComposeSecurityOption(ViewContext* context) { g_ops.updateComposeSecurityOption(context); }
