// Caret display and the document's selection. The caret lives in the tree
// (the document's caret fields); a selection lives in layout, which
// highlights it, or, where nothing is laid out, in the document itself.
#pragma once

#include <cstdint>

#include "editor/edtpos.h"

class CEditDocument;
union LO_Item;

// ---- Selections ---------------------------------------------------------------------
// The current selection; both points are the caret when there is none.
void GetDocumentSelection(CEditDocument* document, TreeSelection* out);
bool HasDocumentSelection(CEditDocument* document);
// An empty selection puts the caret at its start.
void SetDocumentSelection(CEditDocument* document, const TreeSelection& selection);
void SetCaretAt(CEditDocument* document, const TreePoint& point);
void DropDocumentSelection(CEditDocument* document);
// Layout's selection as tree points; false when layout shows none (or is stale).
bool GetLayoutSelection(CEditDocument* document, TreeSelection* out);
void GetIndexSelection(CEditDocument* document, IndexSelection* out);
void SetIndexSelection(CEditDocument* document, const IndexSelection& selection);

// 2 empty, 3 (with the table flag) crossing a table boundary, else 0.
int CheckSelection(CEditDocument* document, bool tables);
int CheckDelete(CEditDocument* document, bool tables);

// ---- Caret display ----------------------------------------------------------------------
// Nothing while relayout is suppressed, with a selection, without a caret
// element or while the caret is being shown already.
void ShowCaret(CEditDocument* document, bool scroll);
inline void ShowCaretAndScroll(CEditDocument* document) { ShowCaret(document, true); }
void RefreshCaret(CEditDocument* document);
// Whether the view moved.
bool ScrollIntoView(CEditDocument* document, CEditLeafElement* leaf, int32_t offset, bool stickAfter);
// The new view origin for a caret interval; the view is origin o, size s.
int32_t ScrollOrigin(int32_t o, int32_t s, int32_t lo, int32_t hi, int32_t m1, int32_t m2);
LO_Item* CaretLayoutPosition(CEditLeafElement* leaf, int32_t offset, bool stickAfter, int32_t* itemOffset);
// Runs a pending relayout now when asked; forgets the caret's column.
void ForgetCaretColumn(CEditDocument* document, bool flush);
