// Filled in the program by xeditor/xecaret.cpp and xeditor/xeframe.cpp.
// The editor core's calls of its view: the caret, the view's area, a new or
// loaded document. The editor windows (xeditor/) install them; see
// runtime/frontend/feservice.h for the pattern.
#pragma once

#include <cstdint>

struct ViewContext;
union LO_Item;
struct EditorCaretPosition;

struct FE_EditorViewOps {
  void (*editorShowTextCaret)(ViewContext* context, int ignored, LO_Item* text, int32_t offset);
  void (*editorShowImageCaret)(ViewContext* context, LO_Item* image, int position);
  void (*editorShowElementCaret)(ViewContext* context, LO_Item* element, int position);
  void (*editorDropCaret)(ViewContext* context);
  int (*editorCaretPosition)(ViewContext* context, const EditorCaretPosition* position, int32_t* x, int32_t* top,
                             int32_t* bottom);
  void (*editorViewRect)(ViewContext* context, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
  void (*editorNewDocumentDefaults)(ViewContext* context);
  void (*editorDocumentLoaded)(ViewContext* context);
  void (*editorViewGeometry)(ViewContext* context, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
  void (*editorRepaintFrom)(ViewContext* context, int32_t top, int32_t height);
  void (*editorCaretAfterRepaint)(ViewContext* context, int32_t x, int32_t top, int32_t width, int32_t height);
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallEditorViewOps(const FE_EditorViewOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetEditorViewOps();

// The caret at a character offset of a text element; the integer is ignored.
void FE_EditorShowTextCaret(ViewContext* context, int ignored, LO_Item* text, int32_t offset);
// Position 0 before the element, 1 after it, anything else over all of it.
void FE_EditorShowImageCaret(ViewContext* context, LO_Item* image, int position);
void FE_EditorShowElementCaret(ViewContext* context, LO_Item* element, int position);
void FE_EditorDropCaret(ViewContext* context);
// A caret position of the editor: a layout element and an offset in it.
struct EditorCaretPosition {
  LO_Item* element;
  int32_t offset;
};
// 1 with x, top and bottom filled; 0 (outputs untouched) when the position
// cannot be measured.
int FE_EditorCaretPosition(ViewContext* context, const EditorCaretPosition* position, int32_t* x, int32_t* top,
                           int32_t* bottom);
// The visible part of the view in document coordinates.
void FE_EditorViewRect(ViewContext* context, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
// A new document's page data from the editor preferences.
void FE_EditorNewDocumentDefaults(ViewContext* context);
// The document is loaded: the view starts and autosave gets its period.
void FE_EditorDocumentLoaded(ViewContext* context);
// The editor view's scroll position and size.
void FE_EditorViewGeometry(ViewContext* context, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
// Repaints the full-width band from top after a relayout (height -1: to
// the end of the document).
void FE_EditorRepaintFrom(ViewContext* context, int32_t top, int32_t height);
// A band of an editor view was just repainted: a drawn caret it crossed is
// drawn again (x and width are not used).
void FE_EditorCaretAfterRepaint(ViewContext* context, int32_t x, int32_t top, int32_t width, int32_t height);
