// The editor's transfer dialogs (the message dialog an upload, a prepare or
// a save shows while its files go out) and the editor view's callbacks the
// editor core calls (caret, view area, a loaded document). Back-end code
// includes this header to call up; it names no X type.
#pragma once

#include <cstdint>

struct ViewContext;

// Opens the dialog for the context unless one is open, sized for fileCount
// files: kind 1 the upload dialog, 2 the prepare dialog, any other the save
// dialog.
void FE_OpenTransferDialog(ViewContext* context, int32_t fileCount, int kind);
// Shows the name in the open dialog and raises it; nothing when none is open.
void FE_TransferDialogFile(ViewContext* context, const char* fileName);
// Closes the open dialog; unless it was cancelled, status (0 success, 13
// failure) and text are kept for the editor. Nothing when none is open.
void FE_CloseTransferDialog(ViewContext* context, int status, const char* text);

// ---- The editor core's callbacks ----------------------------------------------
// (Here because back-end code may include this header to call up.)
union LO_Item;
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
