// The view shell table, its defaults and the thin functions callers reach it
// by. Without the shell a view gets no compositor, keeps its sizes, repaints
// nothing and has no image display group.
#include "runtime/frontend/feviewshell.h"

#include "runtime/frontend/feeditorview.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"

namespace {

LYR_Compositor* DefaultMakeViewCompositor(ViewContext*) {
  FE_ReportMissingSlot("fe_MakeViewCompositor");
  return nullptr;
}
void DefaultNoteViewSize(ViewContext*) { FE_ReportMissingSlot("fe_NoteViewSize"); }
void DefaultRepaintRect(ViewContext*, int32_t, int32_t, int32_t, int32_t) { FE_ReportMissingSlot("fe_RepaintRect"); }
int DefaultSetWindowGravityMode(_XDisplay*, const char*, unsigned long) {
  FE_ReportMissingSlot("fe_SetWindowGravityMode");
  return -1;
}
bool DefaultInitImageGroup(ViewContext*) {
  FE_ReportMissingSlot("fe_InitImageGroup");
  return false;
}
void DefaultFreeImageGroup(ViewContext*) { FE_ReportMissingSlot("fe_FreeImageGroup"); }

constexpr FE_ViewShellOps kDefaults = {
    DefaultMakeViewCompositor,   DefaultNoteViewSize,   DefaultRepaintRect,
    DefaultSetWindowGravityMode, DefaultInitImageGroup, DefaultFreeImageGroup,
};
// In slot order.
constexpr const char* kSlotNames[] = {
    "fe_MakeViewCompositor",   "fe_NoteViewSize",   "fe_RepaintRect",
    "fe_SetWindowGravityMode", "fe_InitImageGroup", "fe_FreeImageGroup",
};

constinit FE_ViewShellOps g_ops = kDefaults;
FE_ServiceRecord g_record("FE_ViewShellOps", "runtime/frontend/feviewshell.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

void FE_InstallViewShellOps(const FE_ViewShellOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
void FE_ResetViewShellOps() { g_ops = kDefaults; }

LYR_Compositor* fe_MakeViewCompositor(ViewContext* context) { return g_ops.makeViewCompositor(context); }
void fe_NoteViewSize(ViewContext* context) { g_ops.noteViewSize(context); }
void fe_RepaintRect(ViewContext* context, int32_t x, int32_t y, int32_t width, int32_t height) {
  g_ops.repaintRect(context, x, y, width, height);
  // The repaint went over an editor's caret, which is drawn on the window
  // and known to no layer.
  if (context && context->isEditor) FE_EditorCaretAfterRepaint(context, x, y, width, height);
}
int fe_SetWindowGravityMode(_XDisplay* display, const char* value, unsigned long parent) {
  return g_ops.setWindowGravityMode(display, value, parent);
}
bool fe_InitImageGroup(ViewContext* context) { return g_ops.initImageGroup(context); }
void fe_FreeImageGroup(ViewContext* context) { g_ops.freeImageGroup(context); }
