// The progress-window table, its defaults and the thin functions callers
// reach it by.
#include "runtime/frontend/feprogress.h"

#include "runtime/frontend/feservice.h"

namespace {

// Passes progress-window calls through the table g_ops to whatever functions have been installed
// there. A public function makes one indirect call through its slot and checks nothing, so a null
// window or a reversed range reaches the slot as given. The table starts as a copy of kDefaults,
// whose functions report the missing slot under its public name; New then returns null. Nothing
// here locks the table, so changing it while another thread calls through it would be a data race.
FE_ProgressWindow* DefaultProgressWindowNew(ViewContext*, int) {
  FE_ReportMissingSlot("FE_ProgressWindowNew");
  return nullptr;
}
void DefaultProgressWindowOnCancel(FE_ProgressWindow*, void (*)(void*), void*) {
  FE_ReportMissingSlot("FE_ProgressWindowOnCancel");
}
// The defaults ignore their arguments, so a caller that got null from the default New can still
// pass it to these without a crash.
void DefaultProgressWindowShow(FE_ProgressWindow*) { FE_ReportMissingSlot("FE_ProgressWindowShow"); }
void DefaultProgressWindowHide(FE_ProgressWindow*) { FE_ReportMissingSlot("FE_ProgressWindowHide"); }
void DefaultProgressWindowFree(FE_ProgressWindow*) { FE_ReportMissingSlot("FE_ProgressWindowFree"); }
void DefaultProgressWindowTitle(FE_ProgressWindow*, const char*) { FE_ReportMissingSlot("FE_ProgressWindowTitle"); }
void DefaultProgressWindowLine1(FE_ProgressWindow*, const char*) { FE_ReportMissingSlot("FE_ProgressWindowLine1"); }
void DefaultProgressWindowLine2(FE_ProgressWindow*, const char*) { FE_ReportMissingSlot("FE_ProgressWindowLine2"); }
void DefaultProgressWindowText(FE_ProgressWindow*, const char*) { FE_ReportMissingSlot("FE_ProgressWindowText"); }
void DefaultProgressWindowRange(FE_ProgressWindow*, int32_t, int32_t) {
  FE_ReportMissingSlot("FE_ProgressWindowRange");
}
void DefaultProgressWindowValue(FE_ProgressWindow*, int32_t) { FE_ReportMissingSlot("FE_ProgressWindowValue"); }
void DefaultProgressWindowAttach(ViewContext*, FE_ProgressWindow*) { FE_ReportMissingSlot("FE_ProgressWindowAttach"); }

// Filled by position, in the field order of FE_ProgressOps. Show, Hide and Free share one
// signature, as do Title, Line1, Line2 and Text, so swapping two of those would compile and
// silently misroute calls.
constexpr FE_ProgressOps kDefaults = {
    DefaultProgressWindowNew,  DefaultProgressWindowOnCancel, DefaultProgressWindowShow,  DefaultProgressWindowHide,
    DefaultProgressWindowFree, DefaultProgressWindowTitle,    DefaultProgressWindowLine1, DefaultProgressWindowLine2,
    DefaultProgressWindowText, DefaultProgressWindowRange,    DefaultProgressWindowValue, DefaultProgressWindowAttach,
};
// In slot order.
constexpr const char* kSlotNames[] = {
    "FE_ProgressWindowNew",  "FE_ProgressWindowOnCancel", "FE_ProgressWindowShow",  "FE_ProgressWindowHide",
    "FE_ProgressWindowFree", "FE_ProgressWindowTitle",    "FE_ProgressWindowLine1", "FE_ProgressWindowLine2",
    "FE_ProgressWindowText", "FE_ProgressWindowRange",    "FE_ProgressWindowValue", "FE_ProgressWindowAttach",
};

// constinit has the table filled at compile time, so a call or an install made from another file's
// static constructor already finds working slots.
constinit FE_ProgressOps g_ops = kDefaults;
// Ties the live table to its defaults and slot names; it holds their addresses, which stay valid
// because all three have static storage.
FE_ServiceRecord g_record("FE_ProgressOps", "runtime/frontend/feprogress.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

// With by left out, __builtin_FILE() in the header's default argument yields the path of the
// calling file, not of this one.
void FE_InstallProgressOps(const FE_ProgressOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
// Overwrites the whole table, including slots that different callers installed separately.
void FE_ResetProgressOps() { g_ops = kDefaults; }

FE_ProgressWindow* FE_ProgressWindowNew(ViewContext* context, int flags) {
  return g_ops.progressWindowNew(context, flags);
}
void FE_ProgressWindowOnCancel(FE_ProgressWindow* window, void (*callback)(void*), void* closure) {
  g_ops.progressWindowOnCancel(window, callback, closure);
}
void FE_ProgressWindowShow(FE_ProgressWindow* window) { g_ops.progressWindowShow(window); }
void FE_ProgressWindowHide(FE_ProgressWindow* window) { g_ops.progressWindowHide(window); }
void FE_ProgressWindowFree(FE_ProgressWindow* window) { g_ops.progressWindowFree(window); }
void FE_ProgressWindowTitle(FE_ProgressWindow* window, const char* text) { g_ops.progressWindowTitle(window, text); }
void FE_ProgressWindowLine1(FE_ProgressWindow* window, const char* text) { g_ops.progressWindowLine1(window, text); }
void FE_ProgressWindowLine2(FE_ProgressWindow* window, const char* text) { g_ops.progressWindowLine2(window, text); }
void FE_ProgressWindowText(FE_ProgressWindow* window, const char* text) { g_ops.progressWindowText(window, text); }
void FE_ProgressWindowRange(FE_ProgressWindow* window, int32_t minimum, int32_t maximum) {
  g_ops.progressWindowRange(window, minimum, maximum);
}
void FE_ProgressWindowValue(FE_ProgressWindow* window, int32_t value) { g_ops.progressWindowValue(window, value); }
void FE_ProgressWindowAttach(ViewContext* context, FE_ProgressWindow* window) {
  g_ops.progressWindowAttach(context, window);
}
