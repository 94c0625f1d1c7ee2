// The editor-view table, its defaults and the thin functions callers reach
// it by.
#include "runtime/frontend/feeditorview.h"

#include "runtime/frontend/feservice.h"

namespace {

// Carries the editor core's caret, geometry, repaint and document calls to the editor view through
// the table g_ops. The defaults fill it first, so a call without an installed view reports the
// slot's name, draws nothing and, where values are due, gives zeros or a failure result. Installed
// functions replace the defaults slot by slot, and the public functions forward to whatever the
// table holds at that moment.
void DefaultEditorShowTextCaret(ViewContext*, int, LO_Item*, int32_t) {
  FE_ReportMissingSlot("FE_EditorShowTextCaret");
}
void DefaultEditorShowImageCaret(ViewContext*, LO_Item*, int) { FE_ReportMissingSlot("FE_EditorShowImageCaret"); }
void DefaultEditorShowElementCaret(ViewContext*, LO_Item*, int) { FE_ReportMissingSlot("FE_EditorShowElementCaret"); }
void DefaultEditorDropCaret(ViewContext*) { FE_ReportMissingSlot("FE_EditorDropCaret"); }
// Returns 0 without writing x, top or bottom, as for a position that cannot be measured. Callers
// must therefore test the result before they read the outputs, unlike with the two rectangle
// calls, which have no result to test.
int DefaultEditorCaretPosition(ViewContext*, const EditorCaretPosition*, int32_t*, int32_t*, int32_t*) {
  FE_ReportMissingSlot("FE_EditorCaretPosition");
  return 0;
}
// With no result to signal failure, an empty rectangle at the origin is the answer: all four
// outputs become 0, and a null pointer is skipped.
void DefaultEditorViewRect(ViewContext*, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  FE_ReportMissingSlot("FE_EditorViewRect");
  if (x) *x = 0;
  if (y) *y = 0;
  if (width) *width = 0;
  if (height) *height = 0;
}
void DefaultEditorNewDocumentDefaults(ViewContext*) { FE_ReportMissingSlot("FE_EditorNewDocumentDefaults"); }
void DefaultEditorDocumentLoaded(ViewContext*) { FE_ReportMissingSlot("FE_EditorDocumentLoaded"); }
// Kept apart from the view rectangle's default, though it yields the same zeros, so that the
// report names the slot that was really called.
void DefaultEditorViewGeometry(ViewContext*, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  FE_ReportMissingSlot("FE_EditorViewGeometry");
  if (x) *x = 0;
  if (y) *y = 0;
  if (width) *width = 0;
  if (height) *height = 0;
}

void DefaultEditorRepaintFrom(ViewContext*, int32_t, int32_t) { FE_ReportMissingSlot("FE_EditorRepaintFrom"); }
void DefaultEditorCaretAfterRepaint(ViewContext*, int32_t, int32_t, int32_t, int32_t) {
  FE_ReportMissingSlot("FE_EditorCaretAfterRepaint");
}

// Filled by position. The image and element caret slots share a signature, as do the view
// rectangle and view geometry slots, so a swap within either pair would compile unnoticed.
constexpr FE_EditorViewOps kDefaults = {
    DefaultEditorShowTextCaret,       DefaultEditorShowImageCaret,    DefaultEditorShowElementCaret,
    DefaultEditorDropCaret,           DefaultEditorCaretPosition,     DefaultEditorViewRect,
    DefaultEditorNewDocumentDefaults, DefaultEditorDocumentLoaded,    DefaultEditorViewGeometry,
    DefaultEditorRepaintFrom,         DefaultEditorCaretAfterRepaint,
};
// In slot order.
constexpr const char* kSlotNames[] = {
    "FE_EditorShowTextCaret", "FE_EditorShowImageCaret", "FE_EditorShowElementCaret",    "FE_EditorDropCaret",
    "FE_EditorCaretPosition", "FE_EditorViewRect",       "FE_EditorNewDocumentDefaults", "FE_EditorDocumentLoaded",
    "FE_EditorViewGeometry",  "FE_EditorRepaintFrom",    "FE_EditorCaretAfterRepaint",
};

// Set at compile time, so the slots are callable before any static constructor has run.
constinit FE_EditorViewOps g_ops = kDefaults;
FE_ServiceRecord g_record("FE_EditorViewOps", "runtime/frontend/feeditorview.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

// Two files fill this table, each with its own slots; the null ones in a call leave the other
// file's functions in place.
void FE_InstallEditorViewOps(const FE_EditorViewOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
void FE_ResetEditorViewOps() { g_ops = kDefaults; }

void FE_EditorShowTextCaret(ViewContext* context, int ignored, LO_Item* text, int32_t offset) {
  g_ops.editorShowTextCaret(context, ignored, text, offset);
}
void FE_EditorShowImageCaret(ViewContext* context, LO_Item* image, int position) {
  g_ops.editorShowImageCaret(context, image, position);
}
void FE_EditorShowElementCaret(ViewContext* context, LO_Item* element, int position) {
  g_ops.editorShowElementCaret(context, element, position);
}
void FE_EditorDropCaret(ViewContext* context) { g_ops.editorDropCaret(context); }
// The outputs have meaning only when the result is 1.
int FE_EditorCaretPosition(ViewContext* context, const EditorCaretPosition* position, int32_t* x, int32_t* top,
                           int32_t* bottom) {
  return g_ops.editorCaretPosition(context, position, x, top, bottom);
}
void FE_EditorViewRect(ViewContext* context, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  g_ops.editorViewRect(context, x, y, width, height);
}
void FE_EditorNewDocumentDefaults(ViewContext* context) { g_ops.editorNewDocumentDefaults(context); }
void FE_EditorDocumentLoaded(ViewContext* context) { g_ops.editorDocumentLoaded(context); }
void FE_EditorViewGeometry(ViewContext* context, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  g_ops.editorViewGeometry(context, x, y, width, height);
}
// A height of -1 is passed on as it is; the installed function has to turn it into the distance to
// the document's end.
void FE_EditorRepaintFrom(ViewContext* context, int32_t top, int32_t height) {
  g_ops.editorRepaintFrom(context, top, height);
}
// Forwards x and width too, so the slot receives the whole band although only top and height
// matter to it.
void FE_EditorCaretAfterRepaint(ViewContext* context, int32_t x, int32_t top, int32_t width, int32_t height) {
  g_ops.editorCaretAfterRepaint(context, x, top, width, height);
}
