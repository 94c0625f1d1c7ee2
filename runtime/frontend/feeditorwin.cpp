// The editor-window table, its defaults and the thin functions callers
// reach it by. Without the editor windows no editor window opens (the
// parent context hears so in an alert), no context is returned and a
// composition gets no HTML body.
#include "runtime/frontend/feeditorwin.h"

#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feservice.h"

namespace {

// Calls for an editor window, a template address or a composition's HTML body go through one table
// of function pointers, g_ops, which starts out holding the defaults below. Start-up code overlays
// it through FE_InstallEditorWindowOps, and from then on the public functions pass their arguments
// unchanged to whatever their slots hold. A call that still lands on a default is reported by slot
// name and answered with null where it has a result. The forwarders do not test their slots, so
// the table must not hold a null.
ViewContext* NoWindow(const char* slot, ViewContext* context) {
  FE_ReportMissingSlot(slot);
  // DefaultOpenWindow passes null because it is given a parent widget and no context; the slot
  // report is then the only sign of the failed call.
  if (context) FE_ShowAlert(context, "The editor window is not built in this program.");
  return nullptr;
}

ViewContext* DefaultOpenWindow(_WidgetRec*, VOR_Frame*, WindowChrome*, URLRecord*) {
  return NoWindow("fe_EditorOpenWindow", nullptr);
}
ViewContext* DefaultEditURL(ViewContext* context, VOR_Frame*, WindowChrome*, const char*) {
  return NoWindow("fe_EditorEditURL", context);
}
ViewContext* DefaultEditOrRaise(ViewContext* context, VOR_Frame*, WindowChrome*, const char*) {
  return NoWindow("fe_EditorEditOrRaise", context);
}
ViewContext* DefaultShowAny(ViewContext* context, VOR_Frame*, WindowChrome*) {
  return NoWindow("fe_EditorShowAny", context);
}
// NoWindow's result is a context pointer and cannot serve as text, so it is dropped and a separate
// null returned. The caller then has nothing to free.
char* DefaultTemplateLocation(ViewContext* context) {
  NoWindow("fe_EditorTemplateLocation", context);
  return nullptr;
}
void DefaultReflowDocument(ViewContext*) { FE_ReportMissingSlot("fe_EditorReflowDocument"); }
void DefaultRegisterActions() { FE_ReportMissingSlot("fe_EditorRegisterActions"); }
VOR_HtmlBody* DefaultNewEditorBody(VOR_Component*, _WidgetRec*, VOR_View*, ViewContext*) {
  FE_ReportMissingSlot("fe_NewEditorBody");
  return nullptr;
}
void DefaultCompleteMenuSpec(void*, void*) { FE_ReportMissingSlot("fe_EditorCompleteMenuSpec"); }
void DefaultSetupInputMethod(ViewContext*) { FE_ReportMissingSlot("fe_EditorSetupInputMethod"); }
void DefaultForgetViewState(ViewContext*) { FE_ReportMissingSlot("fe_EditorForgetViewState"); }

// Filled by position, so the order must follow FE_EditorWindowOps. editURL and editOrRaise share
// one signature: swapped, they would still compile and each call would reach the other's function.
constexpr FE_EditorWindowOps kDefaults = {
    DefaultOpenWindow,       DefaultEditURL,          DefaultEditOrRaise,     DefaultShowAny,
    DefaultTemplateLocation, DefaultReflowDocument,   DefaultRegisterActions, DefaultNewEditorBody,
    DefaultCompleteMenuSpec, DefaultSetupInputMethod, DefaultForgetViewState,
};
// In slot order.
constexpr const char* kSlotNames[] = {
    "fe_EditorOpenWindow",       "fe_EditorEditURL",          "fe_EditorEditOrRaise",     "fe_EditorShowAny",
    "fe_EditorTemplateLocation", "fe_EditorReflowDocument",   "fe_EditorRegisterActions", "fe_NewEditorBody",
    "fe_EditorCompleteMenuSpec", "fe_EditorSetupInputMethod", "fe_EditorForgetViewState",
};

// Constant initialization puts the defaults in place before any constructor of a static object
// runs, so even a call made that early finds a function to run.
constinit FE_EditorWindowOps g_ops = kDefaults;
FE_ServiceRecord g_record("FE_EditorWindowOps", "runtime/frontend/feeditorwin.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

// Null slots in ops leave the present ones alone, so several editor files can each install their
// own part. The by argument defaults to the file of the call site.
void FE_InstallEditorWindowOps(const FE_EditorWindowOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
void FE_ResetEditorWindowOps() { g_ops = kDefaults; }

ViewContext* fe_EditorOpenWindow(_WidgetRec* parent, VOR_Frame* parentFrame, WindowChrome* chrome, URLRecord* url) {
  return g_ops.openWindow(parent, parentFrame, chrome, url);
}
ViewContext* fe_EditorEditURL(ViewContext* context, VOR_Frame* frame, WindowChrome* chrome, const char* address) {
  return g_ops.editURL(context, frame, chrome, address);
}
ViewContext* fe_EditorEditOrRaise(ViewContext* context, VOR_Frame* frame, WindowChrome* chrome, const char* address) {
  return g_ops.editOrRaise(context, frame, chrome, address);
}
ViewContext* fe_EditorShowAny(ViewContext* context, VOR_Frame* frame, WindowChrome* chrome) {
  return g_ops.showAny(context, frame, chrome);
}
char* fe_EditorTemplateLocation(ViewContext* context) { return g_ops.templateLocation(context); }
void fe_EditorReflowDocument(ViewContext* context) { g_ops.reflowDocument(context); }
void fe_EditorRegisterActions() { g_ops.registerActions(); }
VOR_HtmlBody* fe_NewEditorBody(VOR_Component* topComponent, _WidgetRec* parent, VOR_View* parentView,
                               ViewContext* context) {
  return g_ops.newEditorBody(topComponent, parent, parentView, context);
}
void fe_EditorCompleteMenuSpec(void* frame, void* menuTable) { g_ops.completeMenuSpec(frame, menuTable); }
void fe_EditorSetupInputMethod(ViewContext* context) { g_ops.setupInputMethod(context); }
void fe_EditorForgetViewState(ViewContext* context) { g_ops.forgetViewState(context); }
