// Typing, deleting, paragraph breaks and formats at the caret. The tree is
// tidied after each change (empty runs and containers go), so pointers to
// leaves are not kept across a tidy: positions that must survive one are
// taken as character indexes first.
#include "editor/edttype.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "editor/edtcaret.h"
#include "editor/edtcont.h"
#include "editor/edtdoc.h"
#include "editor/edtfinish.h"
#include "editor/edtleaf.h"
#include "editor/edtobject.h"
#include "editor/edtrelay.h"
#include "editor/edttext.h"
#include "editor/edttimer.h"
#include "editor/edtundo.h"
#include "editor/edtwriter.h"
#include "layout/layout.h"
#include "runtime/viewcontext.h"

namespace {
// Also gives null for a null argument, so the result of CutLeaf can be passed straight in and
// tested once.
CEditLeafElement* AsLeaf(CEditElement* e) { return e && e->IsLeaf() ? static_cast<CEditLeafElement*>(e) : nullptr; }

// Reads the three caret fields as they stand; after anything that may delete or cut a leaf the
// point has to be taken again.
TreePoint Caret(CEditDocument* doc) { return MakePoint(doc->caretElement, doc->caretOffset, doc->caretStickyAfter); }
// Sets the fields and nothing more: no relayout, no drawing, no undo. Leaving out stickAfter
// clears a stickiness the caret had before.
void PutCaret(CEditDocument* doc, CEditLeafElement* leaf, int32_t offset, bool stickAfter = false) {
  doc->caretElement = leaf;
  doc->caretOffset = offset;
  doc->caretStickyAfter = stickAfter;
}

// A selection whose two ends meet counts as a caret here, so callers that see true have something
// to delete or format.
bool LayoutSelection(CEditDocument* doc) {
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  return HasDocumentSelection(doc) && !IsInsertPoint(s);
}

// Tidies the tree, keeping the caret where it is in character terms.
void Tidy(CEditDocument* doc) {
  // The index is used only when the caret ends up without an element or with one that has no root;
  // otherwise the leaf and offset stay untouched.
  IndexPoint at = ToIndexPoint(Caret(doc));
  EditReduceTree(doc);
  if (!doc->caretElement || !doc->caretElement->GetRoot()) {
    TreePoint p = ToTreePoint(doc->Root(), at);
    PutCaret(doc, p.element, p.offset, p.stickyAfter);
  }
}

// The test that InsertParagraphBreak hands to Split. The tag type indexes a table directly, so it
// must be a real tag number.
bool ParagraphOrTitle(CEditElement* e, void*) { return EditTags().paragraphOrTitle[e->TagType()]; }

// Starts at the parent, so e itself is not considered, and passes over lists that are not mail
// quotes. Unlike ListAround it does not stop at a sub-document: text in a table cell inside a
// quote counts as quoted.
CEditListElement* MailQuoteAround(CEditElement* e) {
  for (CEditElement* x = e ? e->Parent() : nullptr; x; x = x->Parent())
    if (x->IsList() && static_cast<CEditListElement*>(x)->IsMailQuote()) return static_cast<CEditListElement*>(x);
  return nullptr;
}
}  // namespace

// ---- Caret --------------------------------------------------------------------------------

bool IsProvisional(CEditDocument*, const TreePoint& p) {
  // An empty text run is provisional when another caret leaf stands beside it. An empty run with
  // no such neighbour is the only place the caret can be, so it must not be treated as disposable.
  CEditLeafElement* l = p.element;
  if (!l || !l->IsText() || l->GetLen() != 0) return false;
  return l->PreviousCaretLeaf() != nullptr || l->NextCaretLeaf() != nullptr;
}

// While a real selection exists the caret fields are not consulted, and the answer is false.
bool IsProvisionalCaret(CEditDocument* doc) { return !LayoutSelection(doc) && IsProvisional(doc, Caret(doc)); }

// Moves a point at the start of a leaf to the end of the caret leaf before it, so that typing
// there continues the earlier run and its format. With runs "ab" and "cd", the point (cd, 0)
// becomes (ab, 2).
void NormalizeInsertPoint(CEditDocument* doc, TreePoint* p) {
  if (!p->element) return;
  // A provisional point keeps its own run, whose format is waiting for text. An element of length
  // zero has no offset but 0, so a stale one is reset.
  if (p->offset != 0 || IsProvisional(doc, *p)) {
    if (p->element->GetLen() == 0) p->offset = 0;
    return;
  }
  CEditLeafElement* before = p->element->PreviousCaretLeaf();
  // An empty leaf before the point is not taken: its end would be offset 0 again.
  if (before && before->GetLen() > 0) {
    p->element = before;
    p->offset = before->GetLen();
  }
}

void NormalizeCaret(CEditDocument* doc) {
  TreePoint p = Caret(doc);
  NormalizeInsertPoint(doc, &p);
  PutCaret(doc, p.element, p.offset, p.stickyAfter);
}

// Drops the empty run the caret stands in and puts the caret on a neighbour. Since the run is
// deleted, any TreePoint or leaf pointer read before this call has to be read again afterwards.
void ClearProvisionalCaret(CEditDocument* doc) {
  if (!IsProvisionalCaret(doc)) return;
  CEditLeafElement* empty = doc->caretElement;
  // IsProvisional has found at least one neighbour, so when there is none before, the next leaf
  // exists. The caret must be off the run before it is deleted below.
  if (CEditLeafElement* before = empty->PreviousCaretLeaf()) PutCaret(doc, before, before->GetLen());
  else PutCaret(doc, empty->NextCaretLeaf(), 0);
  // Nothing keeps the empty run now; layout's element for it goes with the
  // relayout of its paragraph.
  CEditContainerElement* c = empty->GetContainer();
  // The container was fetched above because an unlinked leaf no longer leads to it.
  empty->Unlink();
  delete empty;
  // Layout's items may still refer to the deleted run until the relayout; the flag makes
  // ItemOfPoint refuse to answer from them.
  doc->layoutStale = true;
  if (c) Relayout(doc, c, 0, nullptr, kRelayoutKeepCaret);
}

namespace {
// ---- Lines as layout laid them out: the items between two line feeds ----

CEditLeafElement* LeafOfItem(LO_Item* e) {
  // Decides which items count as caret places: line feeds, the document's end element and leaves
  // that do not accept the caret all give null, as does a null item. The leaf test has to come
  // before the downcast.
  auto* el = e ? static_cast<CEditElement*>(e->any.editorElement) : nullptr;
  if (!el || !el->IsLeaf() || e->type == LO_LINEFEED) return nullptr;
  auto* leaf = static_cast<CEditLeafElement*>(el);
  return leaf->IsEndElement() || !leaf->IsAcceptableForCaret() ? nullptr : leaf;
}

// Goes back to the item just after a feed, or to the head of the chain. Called on a feed, it gives
// the start of the line which that feed ends; AdjacentLine relies on this to go up.
LO_Item* LineStartOf(LO_Item* e) {
  while (e->any.prev && e->any.prev->type != LO_LINEFEED) e = e->any.prev;
  return e;
}

// The items of the line starting at start that show leaves.
std::vector<LO_Item*> LineItems(LO_Item* start) {
  std::vector<LO_Item*> out;
  for (LO_Item* e = start; e && e->type != LO_LINEFEED; e = e->any.next)
    if (LeafOfItem(e)) out.push_back(e);
  return out;
}

// The nearest line above or below with something to put the caret on.
LO_Item* AdjacentLine(LO_Item* start, bool down) {
  // Expects start to be the first item of its line, since going up takes the item before it to be
  // the feed of the line above. Lines without caret places are stepped over, and the guard bounds
  // the search if the chain does not end.
  LO_Item* e = start;
  for (int guard = 0; guard < 1 << 20 && e; guard++) {
    if (down) {
      while (e && e->type != LO_LINEFEED) e = e->any.next;
      e = e ? e->any.next : nullptr;
    } else {
      // The feed before a line ends the line above.
      LO_Item* feed = e->any.prev;
      e = feed ? LineStartOf(feed) : nullptr;
    }
    if (e && !LineItems(e).empty()) return e;
  }
  return nullptr;
}

// Where a position of an item stands across the view, as layout measures.
int32_t XOfItemOffset(ViewContext* c, LO_Item* e, int32_t offset) {
  // An item that is not text has two positions, its left edge and its right edge. For text the two
  // ends are known from x and width, and only offsets between them need measuring.
  if (e->type != LO_TEXT) return e->any.x + (offset > 0 ? e->any.width : 0);
  if (offset <= 0) return e->any.x;
  if (offset >= e->text.textLength) return e->any.x + e->any.width;
  // Without a measuring front end the width is shared out evenly: x 10, width 80, 8 characters and
  // offset 2 give 10 + 80 * 2 / 8 = 30.
  if (!c || !c->ops || !c->ops->measureText) return e->any.x + e->any.width * offset / e->text.textLength;
  // The copy is shortened to the prefix and measured, so the laid-out item keeps its length. The
  // cast below fits, as offset is smaller here than the item's own 16-bit length.
  LO_Item prefix = *e;
  prefix.text.textLength = static_cast<int16_t>(offset);
  LO_TextMetrics m{};
  c->ops->measureText(c, &prefix, &m);
  return e->any.x + m.width;
}

// A run broken over several lines has several items, and editorOffset is where this one starts in
// the run: an item starting at 12 with offset 3 gives run offset 15. Pass items that LeafOfItem
// accepts, or the point has no element.
TreePoint PointOfItem(LO_Item* e, int32_t offset, bool stickyAfter) {
  CEditLeafElement* leaf = LeafOfItem(e);
  if (e->type != LO_TEXT) return MakePoint(leaf, offset > 0 ? 1 : 0, stickyAfter);
  return MakePoint(leaf, e->any.editorOffset + offset, stickyAfter);
}

// The caret's laid-out item and offset in it, or null when layout cannot
// answer for the point.
LO_Item* ItemOfPoint(CEditDocument* doc, const TreePoint& p, int32_t* offset) {
  // Null makes LineEdge fall back to the paragraph and LineUpDown give up, so neither follows
  // items of an outdated layout.
  if (doc->layoutStale || !p.element) return nullptr;
  LO_Item* item = CaretLayoutPosition(p.element, p.offset, p.stickyAfter, offset);
  if (item && item->type == LO_LINEFEED) {
    // A caret on a line's feed stands at the end of what precedes it.
    LO_Item* before = item->any.prev;
    // Also covers a feed that begins the chain, where before is null.
    if (!LeafOfItem(before)) return nullptr;
    item = before;
    *offset = before->type == LO_TEXT ? before->text.textLength : 1;
  }
  return LeafOfItem(item) ? item : nullptr;
}

// Gives the first or last caret position of the visual line that holds the point. On false, out is
// untouched, so MoveByUnit leaves the caret where it was.
bool LineEdge(CEditDocument* doc, const TreePoint& from, bool end, TreePoint* out) {
  int32_t offset = 0;
  LO_Item* item = ItemOfPoint(doc, from, &offset);
  if (!item) {
    // Not laid out: the paragraph is the line.
    CEditContainerElement* c = from.element ? from.element->GetContainer() : nullptr;
    // Walks the caret leaves towards the wanted end while they stay in the same container,
    // remembering the last one seen. A null starting element never enters the loop and ends in
    // false.
    CEditLeafElement* edge = nullptr;
    for (CEditLeafElement* l = from.element; l && l->GetContainer() == c;
         l = end ? l->NextCaretLeaf() : l->PreviousCaretLeaf())
      edge = l;
    if (!edge) return false;
    *out = MakePoint(edge, end ? edge->GetLen() : 0);
    return true;
  }
  std::vector<LO_Item*> line = LineItems(LineStartOf(item));
  if (line.empty()) return false;
  LO_Item* edge = end ? line.back() : line.front();
  int32_t edgeOffset = end ? (edge->type == LO_TEXT ? edge->text.textLength : 1) : 0;
  // A line that starts inside a text run shows its start after the break.
  *out = PointOfItem(edge, edgeOffset, !end);
  return true;
}

// The position of the line above or below nearest to x.
bool LineUpDown(CEditDocument* doc, const TreePoint& from, bool down, TreePoint* out) {
  int32_t offset = 0;
  LO_Item* item = ItemOfPoint(doc, from, &offset);
  if (!item) return false;
  ViewContext* c = doc->Context();
  // The wanted x is measured once and kept in the document until something makes it negative, as
  // InsertTypedText does. Going from x 300 through a line only 100 wide, the next long line is
  // again searched at 300.
  if (doc->desiredCaretX < 0) {
    // A caret after a line break is measured at the break's left edge, so the width of the break
    // item does not shift the column.
    bool breakAfter = from.element->IsBreak() && offset == 1;
    doc->desiredCaretX = XOfItemOffset(c, item, breakAfter ? 0 : offset);
  }
  int32_t x = doc->desiredCaretX;
  LO_Item* start = AdjacentLine(LineStartOf(item), down);
  if (!start) return false;
  std::vector<LO_Item*> line = LineItems(start);
  // AdjacentLine returns only lines with caret places, so front() exists. It stays the choice when
  // x lies left of the whole line; otherwise the last item starting at or before x wins.
  LO_Item* best = line.front();
  for (LO_Item* e : line)
    if (e->any.x <= x) best = e;
  int32_t length = best->type == LO_TEXT ? best->text.textLength : 1;
  int32_t bestOffset = 0, bestDistance = INT32_MAX;
  // Tries the positions from left to right and keeps the nearest, the earlier one on a tie. With
  // positions at 0, 10 and 20 and x 14 the distances are 14, 4 and 6, so offset 1 is taken; the
  // first position past x ends the scan.
  for (int32_t k = 0; k <= length; k++) {
    int32_t at = XOfItemOffset(c, best, k);
    int32_t distance = at > x ? at - x : x - at;
    if (distance < bestDistance) {
      bestDistance = distance;
      bestOffset = k;
    }
    if (at > x) break;
  }
  // The end of a line's last text is the caret before its break, not the
  // start of the next line.
  bool lastOfLine = best == line.back() && bestOffset == length && best->type == LO_TEXT;
  *out = PointOfItem(best, bestOffset, !lastOfLine && bestOffset == 0);
  return true;
}

// A selection is stored with its start before its end, and a flag tells that the moving end is the
// start. Anchor 5 and target 2 give the range 2 to 5 marked backwards, so the next extension still
// turns about 5.
void MoveOrExtendTo(CEditDocument* doc, const TreeSelection& s, bool extend, const TreePoint& target) {
  if (extend) {
    TreePoint anchor = AnchorPoint(s);
    bool backwards = PointLess(target, anchor);
    SetDocumentSelection(doc, backwards ? MakeSelection(target, anchor, true) : MakeSelection(anchor, target));
  } else {
    SetCaretAt(doc, target);
  }
}
}  // namespace

// Moves the caret, or the selection's moving end, one line up or down. The remembered column is
// left alone here, unlike in MoveByUnit's other moves.
void CaretUpDown(CEditDocument* doc, bool extend, bool down) {
  EndTyping(doc);
  // While this flag is set GetCharacterStyle answers 0, so it has to be cleared again before
  // leaving.
  doc->selectionUpdateRunning = true;
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  TreePoint from;
  if (extend) {
    from = MovingPoint(s);
  } else {
    // Without extend, a selection first collapses to the end that lies in the direction of the
    // move, and the line step then starts from there.
    from = down ? s.end : s.start;
    if (!IsInsertPoint(s)) SetCaretAt(doc, from);
    if (IsProvisionalCaret(doc)) {
      // This may delete the leaf that from refers to, so from is rebuilt from the caret.
      ClearProvisionalCaret(doc);
      from = MakePoint(doc->caretElement, doc->caretOffset, doc->caretStickyAfter);
    }
    // The collapse above changed the selection, and MoveOrExtendTo must get the present one.
    GetDocumentSelection(doc, &s);
  }
  TreePoint target;
  if (LineUpDown(doc, from, down, &target)) MoveOrExtendTo(doc, s, extend, target);
  doc->selectionUpdateRunning = false;
  if (!extend && doc->caretElement) ShowCaret(doc, true);
}

// The units, as handled below: 0 is one position, 1 a word, 2 the edge of the line, 3 the edge of
// the document and 4 a line up or down, where forward means down.
void MoveByUnit(CEditDocument* doc, bool extend, int unit, bool forward) {
  // Branches off before the column is forgotten, because vertical moves need it from one call to
  // the next.
  if (unit == 4) {
    CaretUpDown(doc, extend, forward);
    return;
  }
  // Must come before the selection is read, since it can delete the leaf that the selection would
  // name.
  ClearProvisionalCaret(doc);
  ForgetCaretColumn(doc, true);
  doc->selectionUpdateRunning = true;
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  TreePoint moving = extend ? MovingPoint(s) : (forward ? s.end : s.start);
  // Only unit 0 stops at the collapse. The other units go on from the end of the selection chosen
  // in moving.
  bool collapsing = !extend && !IsInsertPoint(s);
  TreePoint target = moving;
  if (collapsing && unit == 0) {
    // A selection collapses to the end the move goes to.
  } else if (unit == 0) {
    if (forward) NextPosition(&target);
    else PreviousPosition(&target);
  } else if (unit == 3) {
    // The last caret leaf is found by walking the whole document, since leaves that do not take
    // the caret and the end element may follow it. With no caret leaf at all the target stays
    // where it was.
    CEditLeafElement* first = doc->Root()->NextLeaf();
    while (first && !first->IsAcceptableForCaret()) first = first->NextLeaf();
    CEditLeafElement* last = nullptr;
    for (CEditLeafElement* l = first; l; l = l->NextLeaf())
      if (!l->IsEndElement() && l->IsAcceptableForCaret()) last = l;
    if (forward && last) target = MakePoint(last, last->GetLen());
    if (!forward && first) target = MakePoint(first, 0);
  } else if (unit == 2) {
    LineEdge(doc, moving, forward, &target);
  } else if (unit == 1) {
    // Words: over blanks, then over the word, within text runs.
    bool blank = true;
    // In "ab  cd" going forward from 0 stops at 2, after the word, and from 2 crosses both blanks
    // and stops at 6. Going backward from 6 stops at 4, the word's start.
    for (int guard = 0; guard < 1 << 20; guard++) {
      TreePoint next = target;
      bool moved = forward ? NextPosition(&next) : PreviousPosition(&next);
      if (!moved) break;
      // The character about to be crossed lies after the present point when going forward, but
      // after the new point when going backward.
      TreePoint probe = forward ? target : next;
      bool space = IsSpaceAfter(probe) || IsHardBreak(probe);
      // The first character that is not blank ends the leading stretch of blanks; from then on a
      // blank or a hard break ends the move before it is crossed.
      if (!space) blank = false;
      else if (!blank) break;
      target = next;
    }
  }
  if (extend) {
    TreePoint anchor = AnchorPoint(s);
    bool backwards = PointLess(target, anchor);
    SetDocumentSelection(doc, backwards ? MakeSelection(target, anchor, true) : MakeSelection(anchor, target));
  } else {
    SetCaretAt(doc, target);
  }
  doc->selectionUpdateRunning = false;
  EndTyping(doc);
}

// Finds the word at a point inside one leaf only, so a word whose letters are spread over
// differently formatted runs is found in part. A leaf that is not text counts as a word of its
// own, from 0 to 1.
bool WordAround(const TreePoint& p, TreeSelection* word) {
  CEditLeafElement* leaf = p.element;
  if (!leaf || leaf->IsEndElement()) return false;
  if (!leaf->IsText()) {
    if (!leaf->IsAcceptableForCaret()) return false;
    *word = MakeSelection(MakePoint(leaf, 0), MakePoint(leaf, 1));
    return true;
  }
  const char* text = static_cast<CEditTextElement*>(leaf)->GetText();
  int32_t length = leaf->GetLen();
  if (!text || length <= 0) return false;
  // Space, tab and newline alone separate words, so a non-breaking space joins its neighbours into
  // one word.
  auto blank = [&](int32_t i) { return text[i] == ' ' || text[i] == '\t' || text[i] == '\n'; };
  int32_t at = p.offset < 0 ? 0 : p.offset > length ? length : p.offset;
  // A point just behind a word still belongs to it: in "ab cd" offset 2 steps back to 1 and gives
  // 0 to 2. A point with blanks on both sides gives false below.
  if ((at == length || blank(at)) && at > 0 && !blank(at - 1)) at--;
  if (at >= length || blank(at)) return false;
  int32_t start = at, end = at;
  while (start > 0 && !blank(start - 1)) start--;
  while (end < length && !blank(end)) end++;
  *word = MakeSelection(MakePoint(leaf, start), MakePoint(leaf, end));
  return true;
}

// Returns false, with the caret unmoved, outside a table and past the first or last cell.
// HandleTab takes false on a forward move as the sign to add a row.
bool MoveToAdjacentCell(CEditDocument* doc, bool forward) {
  CEditElement* caret = doc->caretElement;
  CEditElement* cell = caret ? caret->GetTableCell() : nullptr;
  if (!cell) return false;
  CEditElement* target = forward ? cell->Next() : cell->GetPreviousSibling();
  if (!target) {
    CEditElement* row = cell->GetTableRow();
    CEditElement* other = row ? (forward ? row->Next() : row->GetPreviousSibling()) : nullptr;
    // Going forward enters the next row at its first cell, going backward enters the previous row
    // at its last. A sibling that is not a row is not entered.
    if (other && other->IsTableRow()) target = forward ? other->Child() : other->GetLastChild();
  }
  if (!target) return false;
  CEditElement* first = target->DeepestFirstDescendant();
  if (!first->IsLeaf()) return false;
  SetCaretAt(doc, MakePoint(static_cast<CEditLeafElement*>(first), 0));
  return true;
}

// ---- Deleting ------------------------------------------------------------------------------

namespace {
// Divides the leaves at both ends: the first leaf of the range and the
// first after it.
void DivideAtEnds(CEditDocument* doc, const TreeSelection& s, CEditLeafElement** first, CEditLeafElement** after) {
  // The end is cut before the start, because cutting the start first would move the end's
  // characters to another leaf. For "abcdef" with range 2 to 4, the first cut leaves "abcd" and
  // "ef", the second "ab" and "cd"; first is then "cd" and after is "ef".
  CEditLeafElement* endLeaf = s.end.element;
  int32_t endOffset = s.end.offset;
  CEditLeafElement* startLeaf = s.start.element;
  int32_t startOffset = s.start.offset;
  *after = AsLeaf(endLeaf->CutLeaf(endOffset));
  // An end at offset 0 takes nothing from its leaf, so the whole leaf is what follows the range.
  if (endOffset == 0) *after = endLeaf;
  // Likewise a start at offset 0 takes in the whole leaf, while a start at the leaf's end leaves
  // it out and begins with the next one.
  if (startOffset == 0) *first = startLeaf;
  else if (startOffset >= startLeaf->GetLen()) *first = startLeaf->NextLeaf();
  else *first = AsLeaf(startLeaf->CutLeaf(startOffset));
  doc->layoutStale = true;
}

// Deletes the leaves from first up to but not including after, joins the paragraphs on both sides
// when asked for by the range, and puts the caret at the seam. The ends must already be divided by
// DivideAtEnds, as whole leaves are removed.
void DeleteRange(CEditDocument* doc, CEditLeafElement* first, CEditLeafElement* after, bool merge) {
  // Fetched before the loop, because first is deleted in it. This leaf lies outside the range, so
  // its container keeps a child and survives the clearing of emptied parents.
  CEditLeafElement* before = first ? first->PreviousLeaf() : nullptr;
  CEditContainerElement* beforeContainer = before ? before->GetContainer() : nullptr;
  for (CEditLeafElement* l = first; l && l != after;) {
    // The successor has to be read while the leaf is still linked and alive.
    CEditLeafElement* next = l->NextLeaf();
    // The document's end element is never deleted, even when the range reaches it.
    if (l->IsEndElement()) break;
    CEditElement* parent = l->Parent();
    l->Unlink();
    delete l;
    // Emptied containers and lists go with their last leaf.
    while (parent && !parent->Child() && !parent->IsRoot() && !parent->IsSubDoc()) {
      // The climb stops at the root and at sub-documents, so a table cell stays in place when its
      // content goes.
      CEditElement* up = parent->Parent();
      parent->Unlink();
      delete parent;
      parent = up;
    }
    l = next;
  }
  CEditContainerElement* afterContainer = after ? after->GetContainer() : nullptr;
  // Joins only when the range crossed from one paragraph to another in the same sub-document or
  // layer. Deleting from "ab|c" to "d|ef" leaves "abef" in one paragraph; text on two sides of a
  // cell's edge is not joined.
  if (beforeContainer && afterContainer && beforeContainer != afterContainer && !after->IsEndElement() &&
      after->GetInnerSubDocOrLayer() == before->GetInnerSubDocOrLayer())
    beforeContainer->Merge(afterContainer, merge);
  // Within one paragraph the caret goes to the end of what precedes the gap, so typing continues
  // that text. Otherwise it goes to the start of what follows, and to the leaf before only when
  // nothing follows.
  if (before && before->GetContainer() == (after ? after->GetContainer() : nullptr)) {
    PutCaret(doc, before, before->GetLen());
  } else if (after) {
    PutCaret(doc, after, 0);
  } else if (before) {
    PutCaret(doc, before, before->GetLen());
  }
  // The selection's ends may name deleted leaves, so it is dropped before the tree is tidied and
  // laid out.
  DropDocumentSelection(doc);
  doc->layoutStale = true;
  Tidy(doc);
  // The container is taken after the tidy, which may have changed the caret's leaf.
  CEditElement* from = doc->caretElement ? static_cast<CEditElement*>(doc->caretElement->GetContainer()) : nullptr;
  Relayout(doc, from ? from : doc->Root(), 0, doc->caretElement, 0);
}
}  // namespace

// Works on the range it is given, not on the document's selection, which lets RemoveCharAt pass a
// range of one position. A missing end or an empty range changes nothing.
int SetSelectionAndDelete(CEditDocument* doc, const TreeSelection& s, bool) {
  if (!s.start.element || !s.end.element || IsInsertPoint(s)) return 0;
  CEditLeafElement *first = nullptr, *after = nullptr;
  DivideAtEnds(doc, s, &first, &after);
  DeleteRange(doc, first, after, true);
  return 0;
}

int DeleteSelection(CEditDocument* doc, bool asTyping) {
  // A result other than 0 means the deletion was refused. It is passed up, and the typing and
  // break functions return it before inserting anything.
  int check = CheckSelection(doc, true);
  if (check != 0) return check;
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  if (IsInsertPoint(s)) return 0;
  return SetSelectionAndDelete(doc, s, asTyping);
}

// Deletes the selection if there is one, otherwise the stretch between the caret and the position
// next to it. Where that step leads into another paragraph, the same route through DeleteRange
// joins the two.
int RemoveCharAt(CEditDocument* doc, bool forward, bool asTyping) {
  ClearProvisionalCaret(doc);
  ForgetCaretColumn(doc, true);
  if (asTyping) BeginTyping(doc);
  if (LayoutSelection(doc)) return DeleteSelection(doc, asTyping);
  // Read only now, as clearing the provisional caret above may have deleted its leaf.
  TreePoint caret = Caret(doc);
  if (!caret.element) return 0;
  TreeSelection range = MakeSelection(caret, caret);
  TreePoint moved = caret;
  if (!(forward ? NextPosition(&moved) : PreviousPosition(&moved))) return 0;
  if (forward) range.end = moved;
  else range.start = moved;
  if (PointEquals(range.start, range.end)) return 0;
  // A step over the edge of a sub-document, such as a table cell, is refused with 3 and the tree
  // stays as it was.
  if (SpansPartialSubDocs(range) ||
      range.start.element->GetInnerSubDocOrLayer() != range.end.element->GetInnerSubDocOrLayer())
    return 3;
  return SetSelectionAndDelete(doc, range, asTyping);
}

// ---- Typing -----------------------------------------------------------------------------------

int InsertTypedText(CEditDocument* doc, const char* text, bool asTyping) {
  // Empty text returns before the selection is looked at, so it does not delete what is selected.
  if (!text || !*text) return 0;
  if (asTyping) BeginTyping(doc);
  if (LayoutSelection(doc)) {
    int r = DeleteSelection(doc, asTyping);
    if (r != 0) return r;
  }
  doc->desiredCaretX = -1;
  // A provisional caret stays in its empty run, so the text takes the format ToggleCharacterStyle
  // put there. Any other caret is moved to the end of the run before it.
  if (!IsProvisionalCaret(doc)) NormalizeCaret(doc);
  CEditLeafElement* leaf = doc->caretElement;
  if (!leaf) return 0;
  bool wasText = leaf->IsText();
  if (!wasText) {
    // After an object that is not text, the text goes into the sibling run that follows, or into a
    // new run.
    if (doc->caretOffset != 0) {
      CEditElement* next = leaf->Next();
      CEditTextElement* t = next && next->IsText() ? static_cast<CEditTextElement*>(next) : nullptr;
      if (!t) {
        // The new run copies the format of the nearest earlier text run, so typing after an image
        // goes on in the look of the text before it. With no such run it starts plain.
        CEditTextElement* model = nullptr;
        for (CEditLeafElement* e = leaf->PreviousCaretLeaf(); e && !model; e = e->PreviousCaretLeaf())
          if (e->IsText()) model = static_cast<CEditTextElement*>(e);
        t = model ? static_cast<CEditTextElement*>(model->CopyFormatOnly(nullptr)) : new CEditTextElement(nullptr);
        t->InsertAfter(leaf);
      }
      PutCaret(doc, t, 0);
    } else {
      // Before an object, the text is added to the end of the preceding sibling run, or goes into
      // a new plain run.
      CEditElement* prev = leaf->GetPreviousSibling();
      CEditTextElement* t = prev && prev->IsText() ? static_cast<CEditTextElement*>(prev) : nullptr;
      if (!t) {
        t = new CEditTextElement(nullptr);
        t->InsertBefore(leaf);
      }
      PutCaret(doc, t, t->GetLen());
    }
  }
  // The caret's leaf is text by now: it was from the start, or one of the branches above put the
  // caret into a run.
  auto* t = static_cast<CEditTextElement*>(doc->caretElement);
  int32_t start = doc->caretOffset;
  // Counts bytes, which are also the unit of the caret's offset. When memory is short it is 0 and
  // the caret stays put.
  int32_t n = t->InsertTypedText(start, text);
  if (n <= 0) return 0;
  doc->caretOffset = start + n;
  // Typed text goes through the relayout timer, which can hold back the costly relayout inside
  // tables. Other insertions are laid out at once.
  if (asTyping) {
    if (CRelayoutTimer* timer = RelayoutTimerOf(doc)) timer->Relayout(t, start);
  } else {
    Relayout(doc, t, start, nullptr, 0);
  }
  return 0;
}

// Only the low eight bits are used: 0x141 inserts the byte 0x41. When those bits are 0 the string
// is empty and nothing is inserted.
int InsertTypedChar(CEditDocument* doc, int code, bool asTyping) {
  char text[2] = {static_cast<char>(code & 0xFF), 0};
  return InsertTypedText(doc, text, asTyping);
}

// ---- Paragraph breaks -------------------------------------------------------------------------

int InsertParagraphBreak(CEditDocument* doc, bool tidy) {
  if (LayoutSelection(doc)) {
    int r = DeleteSelection(doc, false);
    if (r != 0) return r;
  }
  // Clearing comes first, so that the break does not leave an empty formatted run behind; the
  // caret is then normalized so that a break between two runs cuts at the end of the earlier one.
  ClearProvisionalCaret(doc);
  NormalizeCaret(doc);
  CEditLeafElement* p = doc->caretElement;
  int32_t b = doc->caretOffset;
  if (!p || p->IsEndElement()) return 0;
  CEditLeafElement* split = nullptr;
  CEditElement* relayoutFrom = p;
  if (b != 0) {
    CEditLeafElement* r = AsLeaf(p->CutLeaf(b));
    if (!r) return 0;
    // A break at the end of a link ends the link: the new paragraph's empty
    // text would otherwise be an empty link, and what is typed next linked.
    if (r->IsText() && r->GetLen() == 0 && r->GetLink()) r->SetLink(nullptr);
    // A break before a blank drops that one blank, so "one two" broken after "one" gives "two" and
    // not " two". Preformatted text keeps it, since there blanks are content.
    if (tidy && r->IsText() && !r->IsInPreformatted()) {
      auto* rt = static_cast<CEditTextElement*>(r);
      if (rt->GetText() && rt->GetText()[0] == ' ') {
        // Copied out first, so that SetText is not given a pointer into the run's own text.
        std::string rest = rt->GetText() + 1;
        rt->SetText(rest.empty() ? nullptr : rest.c_str());
        CEditLeafElement* following = rt->NextCaretLeaf();
        // When the blank was all the run had and more text follows, the empty run goes and the
        // paragraph begins with the following one.
        if (rt->GetLen() == 0 && following && following->IsText()) {
          rt->Unlink();
          delete rt;
          r = following;
        }
      }
    }
    split = r;
  } else if (!p->PreviousCaretLeaf()) {
    // At the very start of the text an empty run of the same format is put in front, so the upper
    // paragraph has a place for the caret.
    CEditLeafElement* empty = p->CopyFormatOnly(nullptr);
    empty->InsertBefore(p);
    split = p;
    relayoutFrom = p->GetContainer();
  } else {
    split = p;
  }
  // The leaves from the split point on go into a new paragraph of the kind.
  CEditElement* before = split->GetPreviousSibling();
  CEditElement* container = split->Parent();
  // Split needs a sibling to divide after. When the split leaf is the first child, an empty run
  // takes that part.
  if (!before) {
    CEditLeafElement* empty = split->CopyFormatOnly(nullptr);
    empty->InsertBefore(split);
    before = empty;
  }
  CEditElement* copy = container->Split(before, nullptr, ParagraphOrTitle, nullptr);
  PutCaret(doc, split, 0);
  if (tidy && copy) {
    // A break at the end of a heading gives the new empty paragraph the tag P_ZQDT instead of
    // another heading. When text follows the caret the tag is left as it is.
    bool emptyCaret = split->IsText() && split->GetLen() == 0 && !split->NextCaretLeaf();
    if (emptyCaret && EditTags().heading[copy->TagType()]) copy->SetTagType(P_ZQDT);
    Tidy(doc);
  }
  if (!relayoutFrom->GetRoot()) relayoutFrom = doc->caretElement;
  // The offset b belongs to leaf p and means nothing in another element, so any other starting
  // point is laid out from 0.
  Relayout(doc, relayoutFrom, relayoutFrom == p ? b : 0, doc->caretElement, 0);
  return 0;
}

namespace {
// Takes the caret's paragraph out of the quote one list level per round, then resets its tag,
// alignment and character format. The loop ends when no quote is left, when Outdent finds nothing
// to do, or after 64 rounds.
void LeaveMailQuote(CEditDocument* doc) {
  for (int guard = 0; guard < 64 && MailQuoteAround(doc->caretElement); guard++)
    if (!Outdent(doc)) break;
  if (CEditContainerElement* c = doc->caretElement ? doc->caretElement->GetContainer() : nullptr) {
    c->SetTagType(P_ZQDT);
    c->SetAlignment(-1);
  }
  if (doc->caretElement && doc->caretElement->IsText()) {
    auto* t = static_cast<CEditTextElement*>(doc->caretElement);
    // These three bits are put back after the clearing, so a run marked with them keeps its mark
    // while its look is reset.
    uint32_t keep = t->Flags() & (TF_SERVER | TF_SCRIPT | TF_STYLE);
    t->ClearFormatting();
    t->SetFlags(keep);
  }
  Relayout(doc, doc->caretElement ? static_cast<CEditElement*>(doc->caretElement->GetContainer()) : doc->Root(), 0,
           nullptr, 0);
}
}  // namespace

int HandleReturn(CEditDocument* doc, bool asTyping) {
  if (!asTyping) return InsertParagraphBreak(doc, true);
  if (LayoutSelection(doc)) {
    int r = DeleteSelection(doc, asTyping);
    if (r != 0) return r;
  }
  TreePoint pos = Caret(doc);
  // Return inside a mail quote opens an unquoted paragraph: "ab|cd" becomes "ab", an empty
  // paragraph and "cd", and LeaveMailQuote then takes the middle one out, which splits the quote
  // in two.
  if (MailQuoteAround(pos.element)) {
    TreePoint next = pos;
    // True when the next position already lies outside the quote although the container's end is
    // not reached. One break is enough then, as no quoted text remains below to be kept apart.
    bool after = !IsEndOfContainer(pos) && NextPosition(&next) && !MailQuoteAround(next.element);
    InsertParagraphBreak(doc, true);
    if (!after) {
      InsertParagraphBreak(doc, true);
      // Back up into the empty paragraph between the two halves.
      CEditContainerElement* c = doc->caretElement ? doc->caretElement->GetContainer() : nullptr;
      CEditElement* prev = c ? c->SearchBackward([](CEditElement* e, void*) { return e->IsContainer(); }) : nullptr;
      if (prev) {
        CEditElement* leaf = prev->DeepestFirstDescendant();
        if (leaf->IsLeaf()) PutCaret(doc, static_cast<CEditLeafElement*>(leaf), 0);
      }
    }
    LeaveMailQuote(doc);
    return 0;
  }
  BeginTyping(doc);
  return InsertParagraphBreak(doc, true);
}

int HandleTab(CEditDocument* doc, bool forward, bool insertSpaces) {
  // A cell is a sub-document: the table is looked for past it.
  if (doc->caretElement && doc->caretElement->GetTableCell() && !insertSpaces) {
    // Going forward from the last cell adds a row, with a batch around it so that it is one undo
    // step. Going backward from the first cell does nothing.
    if (!MoveToAdjacentCell(doc, forward) && forward) {
      BeginBatch(doc->History(), kCmdInsertTableRow);
      InsertTableRows(doc, true, 1);
      EndBatch(doc->History());
    }
    return 0;
  }
  // Elsewhere, or when insertSpaces is set, a tab is four typed spaces. A refusal stops the rest,
  // for instance when the selection may not be deleted.
  for (int i = 0; i < 4; i++)
    if (InsertTypedChar(doc, ' ', true) != 0) break;
  return 0;
}

// ---- Paragraphs ----------------------------------------------------------------------------------

namespace {
// The containers the caret or the selection touches, in order.
std::vector<CEditContainerElement*> TouchedContainers(CEditDocument* doc) {
  std::vector<CEditContainerElement*> out;
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  if (!s.start.element) return out;
  if (IsInsertPoint(s)) {
    if (CEditContainerElement* c = s.start.element->GetContainer()) out.push_back(c);
    return out;
  }
  CEditContainerElement* last = EndContainer(s);
  for (CEditLeafElement* l = s.start.element; l; l = l->NextLeaf()) {
    CEditContainerElement* c = l->GetContainer();
    // Several leaves of one paragraph come one after another, so comparing with the last entry
    // keeps it from being listed again for each of them.
    if (c && (out.empty() || out.back() != c)) out.push_back(c);
    if (c == last || l == s.end.element) break;
  }
  return out;
}

// Looks at the direct parent only; ListAround is the one that climbs.
CEditListElement* ListOf(CEditContainerElement* c) {
  CEditElement* p = c->Parent();
  return p && p->IsList() ? static_cast<CEditListElement*>(p) : nullptr;
}

void MoveUnder(CEditElement* e, CEditElement* parent, bool atEnd) {
  e->Unlink();
  if (atEnd) e->AppendUnder(parent);
  else e->PrependUnder(parent);
}

void IndentContainer(CEditContainerElement* c) {
  // Every indent is a level more: past the depth a page loads to, the saved
  // page would not load back as it was, and the tree is walked recursively.
  int depth = 0;
  // Counts the container and its ancestors, stopping at the limit so the count itself stays short.
  // At the limit the paragraph is left as it is.
  for (CEditElement* e = c; e && depth < CEditElement::kMaxStreamDepth; e = e->Parent()) depth++;
  if (depth >= CEditElement::kMaxStreamDepth) return;
  CEditElement* prev = c->GetPreviousSibling();
  // Both neighbours are read before the container moves, since afterwards its siblings are
  // different ones.
  CEditElement* next = c->Next();
  // The paragraph joins the end of the list before it. If a list also followed, the two lists now
  // touch and become one.
  if (prev && prev->IsList()) {
    MoveUnder(c, prev, true);
    if (next && next->IsList()) prev->Merge(next, true);
  } else if (!ListOf(c)) {
    // The new quote is placed beside the paragraph while that is still linked, and only then takes
    // it in.
    auto* quote = new CEditListElement(nullptr, P_BLOCKQUOTE);
    quote->InsertAfter(c);
    MoveUnder(c, quote, true);
  } else if (next && next->IsList()) {
    // Inside a list, an item followed by a nested list becomes the first item of that list.
    MoveUnder(c, next, false);
  } else {
    // With no nested list beside it, the item gets one of its own, cloned from the parent list and
    // so of the same kind.
    CEditElement* list = c->Parent()->Clone(nullptr);
    list->InsertBefore(c);
    MoveUnder(c, list, true);
  }
}

// The first or last item leaves its list (an only item takes the list with it).
void OutdentContainer(CEditContainerElement* c) {
  CEditListElement* list = ListOf(c);
  if (!list) return;
  // The item's place is read before it is unlinked. Outdent handles items in the middle itself;
  // here such an item would land behind the whole list.
  bool first = list->Child() == c;
  bool last = c->Next() == nullptr;
  c->Unlink();
  if (first && !last) {
    c->InsertBefore(list);
    return;
  }
  c->InsertAfter(list);
  if (!list->Child()) {
    list->Unlink();
    delete list;
  }
}

void RelayoutTouched(CEditDocument* doc, const std::vector<CEditContainerElement*>& touched) {
  if (touched.empty()) return;
  Relayout(doc, touched.front(), 0, touched.back(), HasDocumentSelection(doc) ? kRelayoutKeepCaret : 0);
}
}  // namespace

void Indent(CEditDocument* doc) {
  std::vector<CEditContainerElement*> touched = TouchedContainers(doc);
  // The containers are moved and not rebuilt, so the pointers collected above stay good for the
  // relayout.
  for (CEditContainerElement* c : touched) IndentContainer(c);
  RelayoutTouched(doc, touched);
}

// Tells whether any touched paragraph stood directly in a list; LeaveMailQuote stops its loop on
// false.
bool Outdent(CEditDocument* doc) {
  std::vector<CEditContainerElement*> touched = TouchedContainers(doc);
  bool any = false;
  for (CEditContainerElement* c : touched) {
    CEditListElement* list = ListOf(c);
    if (!list) continue;
    any = true;
    // Worked out anew for each container, as earlier rounds change the list. With the first two of
    // three items selected, the first leaves at the front, the second has then become the first
    // and leaves the same way.
    bool middle = list->Child() != c && c->Next() != nullptr;
    if (!middle) {
      OutdentContainer(c);
      continue;
    }
    // Split the list around the container: list, paragraph, list.
    CEditElement* tail = list->Clone(nullptr);
    while (CEditElement* moved = c->Next()) MoveUnder(moved, tail, true);
    // The following items had to move to the tail before this, because they are reached through
    // c->Next(). The order is now list, paragraph, tail.
    c->Unlink();
    c->InsertAfter(list);
    tail->InsertAfter(c);
  }
  if (any) RelayoutTouched(doc, touched);
  return any;
}

void SetParagraphTag(CEditDocument* doc, int tagType) {
  // A tag that does not name a paragraph or title is ignored, so this cannot turn a paragraph into
  // a list or table.
  if (tagType < 0 || !EditTags().paragraphOrTitle[tagType]) return;
  std::vector<CEditContainerElement*> touched = TouchedContainers(doc);
  for (CEditContainerElement* c : touched) c->SetTagType(tagType);
  RelayoutTouched(doc, touched);
}

namespace {
// Finds the nearest list at any depth but stops at a sub-document: from inside a table cell, a
// list around the table is not found.
CEditListElement* ListAround(CEditElement* e) {
  for (CEditElement* x = e ? e->Parent() : nullptr; x && !x->IsSubDoc(); x = x->Parent())
    if (x->IsList()) return static_cast<CEditListElement*>(x);
  return nullptr;
}

// An element encloses itself, as the walk begins with e.
bool Encloses(CEditElement* ancestor, CEditElement* e) {
  for (; e; e = e->Parent())
    if (e == ancestor) return true;
  return false;
}

CEditListElement* SelectedList(CEditDocument* doc) {
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  CEditListElement* list = ListAround(s.start.element);
  // The list is the innermost one around the start, and a selection must also end in it. One that
  // begins in a nested list and ends in the outer list gives null.
  if (!list || IsInsertPoint(s)) return list;
  return Encloses(list, s.end.element) ? list : nullptr;
}
}  // namespace

// The caller frees the result with FreeListProps, as SetListFormat does. Null means that there is
// no single list around the selection.
EditListProps* GetListProps(CEditDocument* doc) {
  CEditListElement* list = SelectedList(doc);
  return list ? list->GetData() : nullptr;
}

void SetListProps(CEditDocument* doc, const EditListProps* props) {
  if (!props) return;
  std::vector<CEditListElement*> lists;
  // Several items of one list lead to the same list, which is entered once and so is set once.
  for (CEditContainerElement* c : TouchedContainers(doc))
    if (CEditListElement* list = ListAround(c); list && std::find(lists.begin(), lists.end(), list) == lists.end())
      lists.push_back(list);
  if (lists.empty()) return;
  for (CEditListElement* list : lists) list->SetData(props);
  Relayout(doc, lists.front(), 0, lists.back(), HasDocumentSelection(doc) ? kRelayoutKeepCaret : 0);
}

void SetListFormat(CEditDocument* doc, int listTag) {
  EditListProps* props = GetListProps(doc);
  if (!props) {
    // With no common list, Indent puts the paragraphs into one and the properties are read again.
    // They can still be null, for instance when the depth limit kept Indent from doing anything,
    // and then nothing is set.
    Indent(doc);
    props = GetListProps(doc);
  } else if (listTag != P_BLOCKQUOTE && listTag != P_DESC_LIST) {
    SetParagraphTag(doc, P_LIST_ITEM);
  }
  if (!props) return;
  props->listTag = static_cast<uint8_t>(listTag);
  // For any kind but the block quote the style returns to 0, so a style set for the old kind is
  // not carried over.
  if (listTag != P_BLOCKQUOTE) props->style = 0;
  SetListProps(doc, props);
  FreeListProps(props);
}

void SetParagraphAlignment(CEditDocument* doc, int alignment) {
  std::vector<CEditContainerElement*> touched = TouchedContainers(doc);
  for (CEditContainerElement* c : touched) c->SetAlignment(alignment);
  RelayoutTouched(doc, touched);
}

int GetParagraphAlignment(CEditDocument* doc) {
  CEditContainerElement* c = doc->caretElement ? doc->caretElement->GetContainer() : nullptr;
  if (!c) {
    TreeSelection s;
    GetDocumentSelection(doc, &s);
    c = s.start.element ? s.start.element->GetContainer() : nullptr;
  }
  return c ? c->Alignment() : -1;
}

int CurrentParagraphTag(CEditDocument* doc) {
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  if (!s.start.element) return -1;
  if (IsInsertPoint(s)) {
    CEditContainerElement* c = s.start.element->GetContainer();
    return c ? c->TagType() : -1;
  }
  // The value -2 means that no paragraph has been read yet, which keeps it apart from -1, the
  // answer for mixed tags. A heading and a plain paragraph selected together give -1.
  int tag = -2;
  CEditContainerElement* last = EndContainer(s);
  for (CEditLeafElement* l = s.start.element; l; l = l->NextLeaf()) {
    CEditContainerElement* c = l->GetContainer();
    int t = c ? c->TagType() : -1;
    if (tag == -2) tag = t;
    else if (t != tag) return -1;
    if (c == last) break;
  }
  return tag == -2 ? -1 : tag;
}

// ---- Characters -----------------------------------------------------------------------------------

namespace {
void ToggleOn(CEditTextElement* t, uint32_t bits, bool set) {
  // No bits at all is the request to remove all formatting, whatever set says.
  if (bits == 0) {
    t->ClearFormatting();
    return;
  }
  if (!set) {
    t->SetFlags(t->Flags() & ~bits);
    return;
  }
  // Superscript and subscript exclude each other, so turning one on turns the other off. This
  // applies when that bit is passed alone.
  if (bits == TF_SUPER) t->SetFlags(t->Flags() & ~TF_SUB);
  if (bits == TF_SUB) t->SetFlags(t->Flags() & ~TF_SUPER);
  // A font face is removed when fixed width is turned on, so the run does not carry both.
  if (bits & TF_FIXED) t->SetFontFace(nullptr);
  t->AddFlags(bits);
}
}  // namespace

// On a selection this formats the selected characters. At a caret it prepares an empty run with
// the new format, which InsertTypedText then fills.
void ToggleCharacterStyle(CEditDocument* doc, uint32_t bits) {
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  if (!s.start.element || IsParagraphBoundary(s)) return;
  if (!IsInsertPoint(s)) {
    // The undo point's snapshot tidies the tree: the selection is read again.
    IndexSelection held = ToIndexSelection(s);
    BeginBatch(doc->History(), kCmdChangeAttributes);
    s = ToTreeSelection(doc->Root(), held);
    if (!s.start.element || !s.end.element) {
      EndBatch(doc->History());
      return;
    }
    CEditLeafElement *first = nullptr, *after = nullptr;
    // Cuts the runs at both ends, so the change does not spread to characters outside the
    // selection.
    DivideAtEnds(doc, s, &first, &after);
    bool decided = false, set = true;
    for (CEditLeafElement* l = first; l && l != after; l = l->NextLeaf()) {
      if (!l->IsText()) continue;
      auto* t = static_cast<CEditTextElement*>(l);
      if (!decided) {
        // The first text run decides for all: if it has all the bits they are removed everywhere,
        // else they are added everywhere. A bold "a" followed by a plain "b" therefore both end up
        // plain.
        set = (t->Flags() & bits) != bits;
        decided = true;
      }
      ToggleOn(t, bits, set);
    }
    doc->layoutStale = true;
    DropDocumentSelection(doc);
    EditReduceTree(doc);
    // Cutting and merging runs does not change the characters, so the indexes taken at the start
    // still mark the same text, while the old leaf pointers may be gone.
    TreeSelection back = ToTreeSelection(doc->Root(), held);
    Relayout(doc, back.start.element ? static_cast<CEditElement*>(back.start.element) : doc->Root(), 0,
             back.end.element, kRelayoutKeepCaret);
    SetDocumentSelection(doc, back);
    EndBatch(doc->History());
    return;
  }
  if (!doc->caretElement) PutCaret(doc, s.start.element, s.start.offset, s.start.stickyAfter);
  NormalizeCaret(doc);
  CEditLeafElement* leaf = doc->caretElement;
  if (!leaf) return;
  // Cuts the run at the caret to make room for an empty one: "abcd" at 2 becomes "ab", an empty
  // run and "cd". At offset 0 nothing is divided and the new run goes in front.
  CEditLeafElement* q = AsLeaf(leaf->CutLeaf(doc->caretOffset));
  if (doc->caretOffset == 0) q = leaf;
  CEditTextElement* target = nullptr;
  // An empty run already at hand is used again, so toggling bold and then italic at one caret
  // gathers both in the same run.
  if (q && q->IsText() && q->GetLen() == 0) {
    target = static_cast<CEditTextElement*>(q);
  } else {
    target = static_cast<CEditTextElement*>(leaf->CopyFormatOnly(nullptr));
    if (q && q != leaf) target->InsertBefore(q);
    else if (doc->caretOffset == 0) target->InsertBefore(leaf);
    else target->InsertAfter(leaf);
  }
  ToggleOn(target, bits, (target->Flags() & bits) != bits || bits == 0);
  // The tree is deliberately not tidied after this, as that would remove the empty run and lose
  // the format. The run lasts until text is typed or ClearProvisionalCaret removes it.
  PutCaret(doc, target, 0);
  Relayout(doc, target->GetContainer(), 0, nullptr, 0);
}

uint32_t GetCharacterStyle(CEditDocument* doc) {
  if (doc->selectionUpdateRunning) return 0;
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  CEditLeafElement* l = s.start.element;
  // A selection that starts at the very end of a run contains none of it, so the next leaf is
  // asked. The answer describes the start of the selection and not a format common to all of it.
  if (l && !IsInsertPoint(s) && IsEndOfElement(s.start) && l->NextLeaf()) l = l->NextLeaf();
  return l && l->IsText() ? static_cast<CEditTextElement*>(l)->Flags() : 0;
}

// Gives 1 for a caret and 0 for text or a selection that is not exactly one whole leaf; the other
// numbers name the kind of the single object selected.
int CurrentElementKind(CEditDocument* doc) {
  TreeSelection s;
  GetDocumentSelection(doc, &s);
  if (!s.start.element || IsInsertPoint(s)) return 1;
  CEditLeafElement* single = nullptr;
  // Both ends must lie in the same leaf and cover it fully, so half a run or two neighbouring
  // images give 0.
  if (s.start.element == s.end.element && s.start.offset == 0 && s.end.offset == s.end.element->GetLen())
    single = s.start.element;
  if (!single) return 0;
  if (single->IsImage()) return 2;
  if (single->IsHorizRule()) return 3;
  // Tested before the icon, so an element that answers yes to both is reported as 5.
  if (single->IsTarget()) return 5;
  if (single->IsIcon()) return 4;
  return single->IsText() ? 0 : 1;
}
