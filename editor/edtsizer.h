// Resizing an image, a rule or a table by dragging an edge or a corner:
// which edges lie under the pointer, the rectangle kept while the user
// drags (limited, proportions kept on request, the size in the status
// line), and the new size as one undoable change when the user lets go.
#pragma once

#include <cstdint>

class CEditDocument;
struct ViewContext;
union LO_Item;

// Edge flags: 1 top, 2 right, 4 bottom, 8 left; corners are their sums.
inline constexpr int32_t kSizeTop = 1, kSizeRight = 2, kSizeBottom = 4, kSizeLeft = 8;

struct EditSizingRect {
  int32_t top = 0, left = 0, bottom = 0, right = 0;
};

// The edges of the element (the one at the point without one) that the
// point at (x, y) grabs; 0 when nothing there can be sized.
int32_t SizingEdgesAt(CEditDocument* document, LO_Item* element, int32_t x, int32_t y);

// The document's sizing: at most one runs; autosave waits while it does.
int32_t StartSizing(CEditDocument* document, LO_Item* element, int32_t x, int32_t y, bool keepRatio,
                    EditSizingRect* rect);
bool MoveSizing(CEditDocument* document, int32_t x, int32_t y, bool keepRatio, EditSizingRect* rect);
void EndSizing(CEditDocument* document);
void CancelSizing(CEditDocument* document);
bool IsSizing(CEditDocument* document);
// The document goes: its sizing is dropped without a word.
void ForgetSizing(CEditDocument* document);

int32_t EDIT_CanSizeObject(ViewContext* context, LO_Item* element, int32_t x, int32_t y);
bool EDIT_IsSizing(ViewContext* context);
int32_t EDIT_StartSizing(ViewContext* context, LO_Item* element, int32_t x, int32_t y, bool keepRatio,
                         EditSizingRect* rect);
bool EDIT_GetSizingRect(ViewContext* context, int32_t x, int32_t y, bool keepRatio, EditSizingRect* rect);
void EDIT_EndSizing(ViewContext* context);
void EDIT_CancelSizing(ViewContext* context);
