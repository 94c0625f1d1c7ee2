// The mail-window table, its defaults and the thin functions callers reach
// it by. Without the mail windows none opens and no context is returned.
#include "runtime/frontend/femailwin.h"

#include "runtime/frontend/feservice.h"

namespace {

// Null is also what an installed slot returns on failure, so a caller that checks the context
// needs no separate case for absent mail windows.
ViewContext* DefaultMakeBiffFrame(_WidgetRec*) {
  FE_ReportMissingSlot("fe_MakeBiffFrame");
  return nullptr;
}
void DefaultOpenFoldersWindow(_WidgetRec*, VOR_Frame*, void*) { FE_ReportMissingSlot("fe_OpenFoldersWindow"); }
void DefaultOpenNewsgroupsWindow(_WidgetRec*, VOR_Frame*, void*) { FE_ReportMissingSlot("fe_OpenNewsgroupsWindow"); }
ViewContext* DefaultOpenInboxWindow(_WidgetRec*, VOR_Frame*, WindowChrome*, bool, bool) {
  FE_ReportMissingSlot("fe_OpenInboxWindow");
  return nullptr;
}
ViewContext* DefaultMakeMailFrame(_WidgetRec*, const char*, int) {
  FE_ReportMissingSlot("fe_MakeMailFrame");
  return nullptr;
}

// Filled by position, so the order must follow the fields of FE_MailWindowOps. The folder and
// newsgroup entries share one signature: swapping them would still compile. A left-out last entry
// would become a null pointer.
constexpr FE_MailWindowOps kDefaults = {
    DefaultMakeBiffFrame,   DefaultOpenFoldersWindow, DefaultOpenNewsgroupsWindow,
    DefaultOpenInboxWindow, DefaultMakeMailFrame,
};
// In slot order.
constexpr const char* kSlotNames[] = {
    "fe_MakeBiffFrame", "fe_OpenFoldersWindow", "fe_OpenNewsgroupsWindow", "fe_OpenInboxWindow", "fe_MakeMailFrame",
};

// Constant initialisation fills the table before any start-up constructor runs, so slots installed
// from another file's static initialiser are not overwritten afterwards.
constinit FE_MailWindowOps g_ops = kDefaults;
FE_ServiceRecord g_record("FE_MailWindowOps", "runtime/frontend/femailwin.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

// A partial table is enough: with only makeMailFrame set, the other four slots keep what they
// held.
void FE_InstallMailWindowOps(const FE_MailWindowOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
void FE_ResetMailWindowOps() { g_ops = kDefaults; }

// The pointer is called unchecked because the table starts full, installing skips null slots and a
// reset copies complete defaults.
ViewContext* fe_MakeBiffFrame(_WidgetRec* toplevel) { return g_ops.makeBiffFrame(toplevel); }
void fe_OpenFoldersWindow(_WidgetRec* toplevel, VOR_Frame* frame, void* unused) {
  g_ops.openFoldersWindow(toplevel, frame, unused);
}
void fe_OpenNewsgroupsWindow(_WidgetRec* toplevel, VOR_Frame* frame, void* unused) {
  g_ops.openNewsgroupsWindow(toplevel, frame, unused);
}
ViewContext* fe_OpenInboxWindow(_WidgetRec* parent, VOR_Frame* parentFrame, WindowChrome* chrome, bool reuse,
                                bool getNewMail) {
  return g_ops.openInboxWindow(parent, parentFrame, chrome, reuse, getNewMail);
}
ViewContext* fe_MakeMailFrame(_WidgetRec* toplevel, const char* url, int kind) {
  return g_ops.makeMailFrame(toplevel, url, kind);
}
