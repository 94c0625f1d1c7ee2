// Caret display, scrolling the caret into view, and the document's
// selection as layout shows it (or as the document holds it where nothing
// is laid out, so that a selection survives without a view).
#include "editor/edtcaret.h"

#include "editor/edtdoc.h"
#include "editor/edtfinish.h"
#include "editor/edttext.h"
#include "editor/edttimer.h"
#include "layout/layout.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feeditorview.h"
#include "runtime/viewcontext.h"

// ---- Selections --------------------------------------------------------------------------

bool GetLayoutSelection(CEditDocument* doc, TreeSelection* out) {
  // Layout's highlight is translated into tree points only while the layout is current. In all
  // other cases the answer is false, and GetDocumentSelection goes on to the held selection or the
  // caret.
  ViewContext* c = doc->Context();
  if (doc->layoutStale || !c || !LO_HaveSelection(c)) return false;
  LO_Item *start = nullptr, *end = nullptr;
  int32_t so = 0, eo = 0;
  void* layer = nullptr;
  LO_QuerySelectionEnds(c, &start, &end, &so, &eo, &layer);
  // An item can lack an editor element or carry one that is not a leaf. Tree points need a leaf,
  // so such items count as null and the loops below step over them.
  auto leafOf = [](LO_Item* e) -> CEditLeafElement* {
    auto* el = e ? static_cast<CEditElement*>(e->any.editorElement) : nullptr;
    return el && el->IsLeaf() ? static_cast<CEditLeafElement*>(el) : nullptr;
  };
  // Start moves forward and end moves backward, so the range can only shrink. A moved start begins
  // at offset 0, and a moved end takes the last character of a text item or 0 for another kind.
  while (start && !leafOf(start)) {
    start = start->any.next;
    so = 0;
  }
  while (end && !leafOf(end)) {
    end = end->any.prev;
    eo = end && end->type == LO_TEXT ? end->text.textLength - 1 : 0;
  }
  if (!start || !end) return false;
  // Layout's end names the last selected character, while a tree end lies behind it, hence the +
  // 1. With editorOffset 10 and eo 4 the end is 15.
  int32_t endOffset = end->any.editorOffset + eo + 1;
  if (endOffset < 0) endOffset = 0;
  *out = MakeSelection(MakePoint(leafOf(start), start->any.editorOffset + so), MakePoint(leafOf(end), endOffset));
  return true;
}

// The held flag alone is enough here. Whether its indexes still resolve is found out in
// GetDocumentSelection, which clears the flag when they do not.
bool HasDocumentSelection(CEditDocument* doc) {
  TreeSelection s;
  return doc->hasHeldSelection || GetLayoutSelection(doc, &s);
}

// Layout's selection wins over the held one, and the caret comes last. With no caret element
// either, both points have a null element, which is why callers test start.element.
void GetDocumentSelection(CEditDocument* doc, TreeSelection* out) {
  if (GetLayoutSelection(doc, out)) return;
  if (doc->hasHeldSelection) {
    *out = ToTreeSelection(doc->Root(), doc->heldSelection);
    if (out->start.element && out->end.element) return;
    doc->hasHeldSelection = false;
  }
  TreePoint caret = MakePoint(doc->caretElement, doc->caretOffset, doc->caretStickyAfter);
  *out = MakeSelection(caret, caret);
}

void DropDocumentSelection(CEditDocument* doc) {
  doc->hasHeldSelection = false;
  if (ViewContext* c = doc->Context(); c && LO_HaveSelection(c)) LO_DropSelection(c);
}

// The selection has to go first, because ShowCaret draws nothing while one exists.
void SetCaretAt(CEditDocument* doc, const TreePoint& p) {
  DropDocumentSelection(doc);
  doc->caretElement = p.element;
  doc->caretOffset = p.offset;
  doc->caretStickyAfter = p.stickyAfter;
  ShowCaret(doc, false);
}

void SetDocumentSelection(CEditDocument* doc, const TreeSelection& s) {
  if (!s.start.element || !s.end.element) return;
  if (IsInsertPoint(s)) {
    SetCaretAt(doc, s.start);
    return;
  }
  DropDocumentSelection(doc);
  LO_Item *a = nullptr, *b = nullptr;
  int32_t ao = 0, bo = 0;
  bool laidOut = s.start.element->LayoutItemAndOffset(s.start.offset, s.start.stickyAfter, &a, &ao) && a &&
                 s.end.element->LayoutItemAndOffset(s.end.offset, true, &b, &bo) && b;
  if (laidOut && doc->Context()) {
    FE_EditorDropCaret(doc->Context());
    // Layout's end is the last selected character.
    if (LO_SetSelection(doc->Context(), LO_Position{a, ao}, LO_Position{b, bo > 0 ? bo - 1 : 0}, s.fromStart)) {
      // Layout holds it only when it gives the same range back.
      TreeSelection shown;
      // Layout may settle on a different range than the one asked for, so the result is read back
      // and compared. On a mismatch the highlight is dropped and the exact range is held as
      // indexes instead.
      if (GetLayoutSelection(doc, &shown) && SameRange(shown, s)) {
        // From here the selection stands in for the caret. A null caretElement also keeps
        // ShowCaret from drawing.
        doc->caretElement = nullptr;
        return;
      }
      LO_DropSelection(doc->Context());
    }
  }
  doc->heldSelection = ToIndexSelection(s);
  doc->hasHeldSelection = true;
}

void GetIndexSelection(CEditDocument* doc, IndexSelection* out) {
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  *out = ToIndexSelection(s);
}

void SetIndexSelection(CEditDocument* doc, const IndexSelection& s) {
  SetDocumentSelection(doc, ToTreeSelection(doc->Root(), s));
}

int CheckSelection(CEditDocument* doc, bool tables) {
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  // Emptiness is tested first, so an empty selection answers 2 even when tables is set.
  if (!s.start.element || IsInsertPoint(s)) return 2;
  if (tables && SpansPartialSubDocs(s)) return 3;
  return 0;
}

int CheckDelete(CEditDocument* doc, bool tables) {
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  // An empty selection passes here, unlike in CheckSelection, so a delete at a bare caret is not
  // refused.
  if (tables && s.start.element && !IsInsertPoint(s) && SpansPartialSubDocs(s)) return 3;
  return 0;
}

// ---- Caret display ---------------------------------------------------------------------------

LO_Item* CaretLayoutPosition(CEditLeafElement* leaf, int32_t offset, bool stickAfter, int32_t* itemOffset) {
  LO_Item* item = nullptr;
  *itemOffset = 0;
  if (!leaf || !leaf->LayoutItemAndOffset(offset, stickAfter, &item, itemOffset) || !item) return nullptr;
  // The place behind a line feed is shown at the start of the next item. Without a next item the
  // caret stays at the line feed's offset 0.
  if (item->type == LO_LINEFEED && *itemOffset == 1) {
    *itemOffset = 0;
    if (item->any.next) item = item->any.next;
  }
  return item;
}

int32_t ScrollOrigin(int32_t o, int32_t s, int32_t lo, int32_t hi, int32_t m1, int32_t m2) {
  // An interval already in view leaves the origin alone. Below the view, hi lands m2 from the new
  // origin: o 0, s 300, lo 400, hi 420, m2 290 gives 130. Above the view, or when the interval
  // does not fit that way, lo lands m1 from the origin. The result is never negative.
  if (lo >= o && hi < o + s) return o;
  if (lo >= o) {
    int32_t candidate = hi - m2;
    if (candidate < 0) candidate = 0;
    if (lo > candidate && lo < candidate + s) return candidate;
  }
  int32_t origin = lo - m1;
  return origin < 0 ? 0 : origin;
}

namespace {
// Set during setDocPosition, so that a scroll request arriving from inside it does not start
// another.
bool gScrolling = false;

bool IsProvisionalLeaf(CEditLeafElement* leaf) {
  if (!leaf->IsText() || leaf->GetLen() != 0) return false;
  return leaf->PreviousCaretLeaf() || leaf->NextCaretLeaf();
}
}  // namespace

bool ScrollIntoView(CEditDocument* doc, CEditLeafElement* leaf, int32_t offset, bool stickAfter) {
  ViewContext* c = doc->Context();
  if (!c || !leaf) return false;
  int32_t vx = 0, vy = 0, vw = 0, vh = 0;
  FE_EditorViewRect(c, &vx, &vy, &vw, &vh);
  // An empty text leaf with caret leaves beside it is not measured itself; the start of the next
  // leaf stands in for it.
  if (IsProvisionalLeaf(leaf)) {
    leaf = leaf->NextLeaf();
    offset = 0;
    if (!leaf) return false;
  }
  EditorCaretPosition position{};
  position.element = CaretLayoutPosition(leaf, offset, stickAfter, &position.offset);
  if (!position.element) return false;
  int32_t x = 0, top = 0, bottom = 0;
  if (!FE_EditorCaretPosition(c, &position, &x, &top, &bottom)) return false;
  // The vertical margin is 10, or a third of a view no higher than 30. Sideways the caret lands
  // two thirds across: with a view 600 wide at 0 and x 700, the new origin is 300 and the caret
  // stands 400 into the view.
  int32_t vMargin = vh > 30 ? 10 : vh / 3;
  int32_t hMargin = vw * 2 / 3;
  int32_t nx = ScrollOrigin(vx, vw, x, x, hMargin, hMargin);
  int32_t ny = ScrollOrigin(vy, vh, top, bottom, vMargin, vh - vMargin);
  if (nx == vx && ny == vy) return false;
  bool selection = HasDocumentSelection(doc);
  // The caret is taken down before the view moves and drawn again afterwards. When ShowCaret
  // itself asked for the scroll, the inner ShowCaret returns on caretDisplayRunning and the outer
  // one draws.
  if (!selection) FE_EditorDropCaret(c);
  if (!gScrolling && c->ops && c->ops->setDocPosition) {
    gScrolling = true;
    c->ops->setDocPosition(c, 0, nx, ny);
    gScrolling = false;
  }
  if (!selection) ShowCaret(doc, false);
  return true;
}

void ShowCaret(CEditDocument* doc, bool scroll) {
  ViewContext* c = doc->Context();
  if (!c || doc->relayoutSuppressed || !doc->caretElement || doc->caretDisplayRunning) return;
  if (HasDocumentSelection(doc)) return;
  CEditLeafElement* leaf = doc->caretElement;
  int32_t at = 0;
  LO_Item* item = CaretLayoutPosition(leaf, doc->caretOffset, doc->caretStickyAfter, &at);
  if (!item) return;
  doc->caretDisplayRunning = true;
  FE_EditorDropCaret(c);
  if (scroll) ScrollIntoView(doc, leaf, doc->caretOffset, doc->caretStickyAfter);
  // The view is read only now because the scroll above may have moved it.
  int32_t vx = 0, vy = 0, vw = 0, vh = 0;
  FE_EditorViewRect(c, &vx, &vy, &vw, &vh);
  doc->caretViewPosition = vy;
  if (item->type == LO_TEXT) FE_EditorShowTextCaret(c, 1, item, at);
  else if (item->type == LO_IMAGE) FE_EditorShowImageCaret(c, item, at);
  else FE_EditorShowElementCaret(c, item, at);
  doc->caretDisplayRunning = false;
}

void RefreshCaret(CEditDocument* doc) {
  if (doc->caretDisplayRunning || HasDocumentSelection(doc)) return;
  ShowCaret(doc, false);
}

void ForgetCaretColumn(CEditDocument* doc, bool flush) {
  // The flush comes before the column is cleared, so nothing it does to desiredCaretX survives.
  // The value -1 stands for no remembered column.
  if (flush && doc->relayoutTimer) doc->relayoutTimer->Flush();
  doc->desiredCaretX = -1;
}
