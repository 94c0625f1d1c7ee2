// Tree points, tree selections, their index forms and tree paths. Document
// order is layout order where the leaves are laid out (layout numbers its
// elements in order), which is cheap; tree order is the fallback.
#include "editor/edtpos.h"

#include <algorithm>

#include "editor/edtcont.h"
#include "editor/edtdoc.h"
#include "editor/edttext.h"
#include "layout/layout.h"

namespace {
bool IsCaretLeaf(CEditElement* e, void*) {
  return e->IsLeaf() && static_cast<CEditLeafElement*>(e)->IsAcceptableForCaret();
}
CEditLeafElement* AsLeaf(CEditElement* e) { return e && e->IsLeaf() ? static_cast<CEditLeafElement*>(e) : nullptr; }
ViewContext* ContextOf(CEditElement* e) {
  CEditDocument* doc = e ? e->GetEditDocument() : nullptr;
  return doc ? doc->Context() : nullptr;
}
}  // namespace

// ---- Element-level steps ---------------------------------------------------------------

bool PreviousLeafPosition(CEditLeafElement* leaf, int32_t offset, CEditLeafElement** outLeaf, int32_t* outOffset) {
  *outLeaf = leaf;
  *outOffset = offset;
  int32_t o = offset - 1;
  if (o >= 0 && !(o == 0 && leaf->PreviousCaretLeaf())) {
    *outOffset = o;
    return true;
  }
  CEditLeafElement* p = AsLeaf(leaf->SearchBackward(IsCaretLeaf));
  if (!p) return false;
  *outLeaf = p;
  *outOffset = p->GetLen();
  return true;
}

bool NextLeafPosition(CEditLeafElement* leaf, int32_t offset, CEditLeafElement** outLeaf, int32_t* outOffset) {
  *outLeaf = leaf;
  *outOffset = offset;
  LO_Item* item = nullptr;
  int32_t itemOffset = 0;
  if (offset + 1 <= leaf->GetLen() && leaf->LayoutItemAndOffset(offset, false, &item, &itemOffset)) {
    *outOffset = offset + 1;
    return true;
  }
  CEditLeafElement* n = AsLeaf(leaf->SearchForward(IsCaretLeaf));
  if (!n) return false;
  *outLeaf = n;
  *outOffset = n->PreviousCaretLeaf() ? 1 : 0;
  return true;
}

namespace {
bool LayoutStep(CEditLeafElement* leaf, int32_t offset, bool forward, CEditLeafElement** outLeaf, int32_t* outOffset,
                bool* handled) {
  LO_Item* item = nullptr;
  int32_t itemOffset = 0;
  // Leaves were deleted since layout last ran: its elements may name them.
  CEditDocument* doc = leaf->GetEditDocument();
  *handled = !(doc && doc->layoutStale) && leaf->LayoutItemAndOffset(offset, false, &item, &itemOffset) && item;
  if (!*handled) return false;
  void* element = nullptr;
  int32_t o = 0;
  ViewContext* context = ContextOf(leaf);
  bool found = forward ? LO_NextEditPosition(context, item, itemOffset, &element, &o)
                       : LO_PreviousEditPosition(context, item, itemOffset, &element, &o);
  CEditLeafElement* found_leaf = AsLeaf(static_cast<CEditElement*>(element));
  if (!found || !found_leaf || found_leaf->IsEndElement()) return false;
  *outLeaf = found_leaf;
  *outOffset = o;
  return true;
}
}  // namespace

bool NextCaretPosition(CEditLeafElement* leaf, int32_t offset, CEditLeafElement** outLeaf, int32_t* outOffset) {
  bool handled = false;
  CEditLeafElement* l = nullptr;
  int32_t o = 0;
  bool ok = LayoutStep(leaf, offset, true, &l, &o, &handled);
  if (!handled) {
    ok = NextLeafPosition(leaf, offset, &l, &o) && !l->IsEndElement();
  }
  if (ok) {
    *outLeaf = l;
    *outOffset = o;
  }
  return ok;
}

bool PreviousCaretPosition(CEditLeafElement* leaf, int32_t offset, CEditLeafElement** outLeaf, int32_t* outOffset) {
  bool handled = false;
  CEditLeafElement* l = nullptr;
  int32_t o = 0;
  bool ok = LayoutStep(leaf, offset, false, &l, &o, &handled);
  if (!handled) ok = PreviousLeafPosition(leaf, offset, &l, &o);
  if (ok) {
    *outLeaf = l;
    *outOffset = o;
  }
  return ok;
}

// ---- Points -----------------------------------------------------------------------------

namespace {
// The leaf's layout element, or that of the first laid-out leaf at or after it.
LO_Item* OrderItem(CEditLeafElement* leaf, bool* substitute) {
  *substitute = false;
  for (CEditLeafElement* l = leaf; l; l = l->NextLeaf()) {
    if (LO_Item* item = l->LayoutItemOf()) return item;
    *substitute = true;
  }
  return nullptr;
}
}  // namespace

int ComparePoints(const TreePoint& a, const TreePoint& b) {
  if (!a.element || !b.element) return 0;
  bool subA = false, subB = false;
  LO_Item* ia = OrderItem(a.element, &subA);
  LO_Item* ib = OrderItem(b.element, &subB);
  if (!ia || !ib) {
    // Not laid out: the tree is the order.
    if (PointEquals(a, b)) return 0;
    return a.IsBefore(b) ? -1 : (b.IsBefore(a) ? 1 : 0);
  }
  if (ia->any.elementId != ib->any.elementId) return ia->any.elementId < ib->any.elementId ? -1 : 1;
  if (a.offset != b.offset) return a.offset < b.offset ? -1 : 1;
  if (subA == subB) return 0;
  return subA ? 1 : -1;
}

bool IsSameSpot(const TreePoint& a, const TreePoint& b) {
  return a.element && b.element && b.offset == 0 && a.offset == a.element->GetLen() &&
         a.element->NextLeaf() == b.element;
}

bool IsStartOfElement(const TreePoint& p) { return p.offset <= 0; }
bool IsEndOfElement(const TreePoint& p) { return p.element && p.offset >= p.element->GetLen(); }
bool IsStartOfContainer(const TreePoint& p) { return IsStartOfElement(p) && !p.element->PreviousCaretLeaf(); }
bool IsEndOfContainer(const TreePoint& p) { return IsEndOfElement(p) && !p.element->NextCaretLeaf(); }
bool IsStartOfDocument(const TreePoint& p) { return IsStartOfElement(p) && !p.element->PreviousLeaf(); }
bool IsEndElement(const TreePoint& p) { return p.element && p.element->IsEndElement(); }

bool IsAtBreak(const TreePoint& p) {
  if (!p.element) return false;
  if (p.element->BreaksBefore() && IsEndOfElement(p) && !IsEndOfContainer(p)) return true;
  if (!IsStartOfElement(p) || IsStartOfContainer(p)) return false;
  CEditLeafElement* before = p.element->PreviousLeaf();
  return p.element->BreaksBefore() || (before && before->BreaksAfter());
}

bool IsHardBreak(const TreePoint& p) {
  if (!p.element) return false;
  if (IsStartOfElement(p) && p.element->IsHorizRule()) return true;
  if (IsEndOfElement(p) && p.element->BreaksAfter()) return true;
  LO_Item* item = nullptr;
  int32_t o = 0;
  return p.element->LayoutItemAndOffset(p.offset, p.stickyAfter, &item, &o) && item && item->type == LO_LINEFEED;
}

bool IsSpaceAfter(const TreePoint& p) {
  if (!p.element || !p.element->IsText()) return false;
  auto* t = static_cast<CEditTextElement*>(p.element);
  const char* text = t->GetText();
  int32_t len = t->GetLen();
  if (p.offset < len) return text && p.offset >= 0 && text[p.offset] == ' ';
  CEditContainerElement* c = t->GetContainer();
  CEditElement* next = t->SearchForwardWithin([](CEditElement* e, void*) { return e->IsText(); }, nullptr, c);
  if (!next) return false;
  const char* nt = static_cast<CEditTextElement*>(next)->GetText();
  return nt && nt[0] == ' ';
}

bool IsSpaceAround(const TreePoint& p) {
  if (IsSpaceAfter(p)) return true;
  TreePoint q = p;
  return PreviousPosition(&q) && !PointEquals(q, p) && IsSpaceAfter(q);
}

bool NextPosition(TreePoint* p) {
  if (!p->element) return false;
  CEditLeafElement* l = nullptr;
  int32_t o = 0;
  if (!NextCaretPosition(p->element, p->offset, &l, &o)) return false;
  p->element = l;
  p->offset = o;
  return true;
}

bool PreviousPosition(TreePoint* p) {
  if (!p->element) return false;
  CEditLeafElement* l = nullptr;
  int32_t o = 0;
  if (!PreviousCaretPosition(p->element, p->offset, &l, &o)) return false;
  // From the start of a leaf the first step only changes how the place is
  // written (the end of the leaf before); one more step moves.
  if (p->offset == 0 && o == l->GetLen() && l != p->element) {
    CEditLeafElement* l2 = nullptr;
    int32_t o2 = 0;
    if (PreviousCaretPosition(l, o, &l2, &o2)) {
      l = l2;
      o = o2;
    }
  }
  p->element = l;
  p->offset = o;
  return true;
}

// ---- Selections -------------------------------------------------------------------------

bool IsInsertPoint(const TreeSelection& s) {
  if (PointEquals(s.start, s.end)) return true;
  return s.start.element && IsEndOfElement(s.start) && IsStartOfElement(s.end) &&
         s.end.element == s.start.element->NextCaretLeaf();
}

bool SelectionsIntersect(const TreeSelection& a, const TreeSelection& b) {
  return PointLess(a.start, b.end) && PointLess(b.start, a.end);
}
bool StartsInside(const TreeSelection& a, const TreeSelection& b) {
  return PointLessOrEqual(a.start, b.start) && PointLess(b.start, a.end);
}
bool SelectionContains(const TreeSelection& a, const TreeSelection& b) {
  return StartsInside(a, b) && PointLessOrEqual(b.end, a.end);
}
bool EndsInside(const TreeSelection& a, const TreeSelection& b) {
  return (PointLessOrEqual(a.start, b.end) && PointLess(b.end, a.end)) || PointEquals(b.end, a.end);
}
bool Crosses(const TreeSelection& a, const TreeSelection& b) { return StartsInside(a, b) != EndsInside(a, b); }

bool MergeSelections(TreeSelection* a, const TreeSelection& b) {
  if (!SelectionsIntersect(*a, b)) return false;
  if (PointLess(b.start, a->start)) a->start = b.start;
  if (PointGreater(b.end, a->end)) a->end = b.end;
  return true;
}

CEditElement* SelectionAncestor(const TreeSelection& s) {
  return CEditElement::CommonAncestor(s.start.element, s.end.element);
}

CEditContainerElement* StartContainer(const TreeSelection& s) {
  return s.start.element ? s.start.element->GetContainer() : nullptr;
}

CEditContainerElement* EndContainer(const TreeSelection& s) {
  if (!s.end.element) return nullptr;
  if (IsStartOfContainer(s.end))
    if (CEditLeafElement* before = s.end.element->PreviousLeaf()) return before->GetContainer();
  return s.end.element->GetContainer();
}

bool IsParagraphBoundary(const TreeSelection& s) {
  if (PointEquals(s.start, s.end) || !s.start.element || !s.end.element) return false;
  if (!IsStartOfContainer(s.end) || !IsEndOfContainer(s.start)) return false;
  CEditContainerElement* sc = s.start.element->GetContainer();
  CEditContainerElement* ec = s.end.element->GetContainer();
  if (!sc) return false;
  // The container that follows in document order, across lists.
  CEditElement* next = sc->SearchForward([](CEditElement* e, void*) { return e->IsContainer(); });
  while (next && next->IsContainer() && !next->Child())
    next = next->SearchForward([](CEditElement* e, void*) { return e->IsContainer(); });
  if (next) return next == ec;
  return ec == nullptr;
}

bool IsRealSelection(const TreeSelection& s) { return !PointEquals(s.start, s.end) && !IsParagraphBoundary(s); }
bool EndsAtEndElement(const TreeSelection& s) { return s.end.element && s.end.element->IsEndElement(); }

void IncludeFollowingSpace(TreeSelection* s) {
  if (PointEquals(s->start, s->end)) return;
  TreePoint before = s->start;
  bool spaceBefore = !PreviousPosition(&before) || PointEquals(before, s->start) || IsSpaceAfter(before);
  if (!spaceBefore || !IsSpaceAfter(s->end) || s->end.element->IsInPreformatted()) return;
  NextPosition(&s->end);
}

namespace {
CEditLeafElement* FirstLeafOf(CEditElement* e) {
  if (!e) return nullptr;
  if (e->IsLeaf()) return static_cast<CEditLeafElement*>(e);
  CEditElement* d = e->DeepestFirstDescendant();
  if (d->IsLeaf()) return static_cast<CEditLeafElement*>(d);
  return AsLeaf(d->SearchForward([](CEditElement* x, void*) { return x->IsLeaf(); }));
}
CEditLeafElement* LastLeafOf(CEditElement* e) {
  CEditElement* d = e->DeepestLastDescendant();
  if (d->IsLeaf()) return static_cast<CEditLeafElement*>(d);
  CEditLeafElement* l = d->PreviousLeaf();
  return l && CEditElement::CommonAncestor(l, e) == e ? l : nullptr;
}
// Offset 0 of the leaf after the element's last leaf, or the end of that last leaf.
TreePoint AfterElement(CEditElement* e) {
  CEditLeafElement* last = LastLeafOf(e);
  if (!last) return {};
  if (CEditLeafElement* n = last->NextLeaf()) return {n, 0, false};
  return {last, last->GetLen(), false};
}
}  // namespace

void ExpandToParagraphs(TreeSelection* s) {
  bool collapsed = PointEquals(s->start, s->end);
  if (CEditContainerElement* c = StartContainer(*s))
    if (CEditLeafElement* first = FirstLeafOf(c)) s->start = {first, 0, false};
  if (!collapsed && IsStartOfContainer(s->end)) return;
  if (CEditContainerElement* c = s->end.element ? s->end.element->GetContainer() : nullptr) {
    TreePoint after = AfterElement(c);
    if (after.element) s->end = after;
  }
}

bool ExpandToCommonParent(TreeSelection* s) {
  if (PointEquals(s->start, s->end) || !s->start.element || !s->end.element) return false;
  CEditLeafElement* endLeaf = s->end.element;
  if (endLeaf->IsEndElement() || IsStartOfContainer(s->end))
    if (CEditLeafElement* before = endLeaf->PreviousLeaf()) endLeaf = before;
  CEditContainerElement* sc = s->start.element->GetContainer();
  CEditContainerElement* ec = endLeaf->GetContainer();
  if (!sc || !ec || sc->Parent() == ec->Parent()) return false;
  CEditElement* a = CEditElement::CommonAncestor(sc->Parent(), ec->Parent());
  if (!a) return false;
  if (a->IsTableRow() && a->Parent()) a = a->Parent();
  if (a->IsTable()) {
    CEditSelection own;
    if (!a->OwnRange(&own)) return false;
    s->start = own.start;
    s->end = own.end;
    return true;
  }
  CEditElement* holdsStart = s->start.element;
  while (holdsStart->Parent() != a) holdsStart = holdsStart->Parent();
  CEditElement* holdsEnd = endLeaf;
  while (holdsEnd->Parent() != a) holdsEnd = holdsEnd->Parent();
  if (CEditLeafElement* first = FirstLeafOf(holdsStart)) s->start = {first, 0, false};
  CEditLeafElement* last = LastLeafOf(holdsEnd);
  CEditLeafElement* after = last ? last->NextLeaf() : nullptr;
  if (after) {
    s->end = {after, 0, false};
  } else if (CEditLeafElement* l = LastLeafOf(ec)) {
    s->end = {l, l->GetLen(), false};
  }
  return true;
}

void ExcludeEndElement(TreeSelection* s) {
  if (!s->end.element || !s->end.element->IsEndElement()) return;
  CEditLeafElement* before = s->end.element->PreviousLeaf();
  if (!before) return;
  s->end = {before, before->GetLen(), false};
  if (PointGreater(s->start, s->end)) s->start = s->end;
}

namespace {
CEditElement* EnclosingSubDoc(CEditElement* e) {
  for (CEditElement* x = e ? e->Parent() : nullptr; x; x = x->Parent())
    if (x->IsSubDoc() && !x->IsRoot()) return x;
  return nullptr;
}
}  // namespace

CEditElement* SubDocAroundEdge(const TreeSelection& s, bool end) {
  const TreePoint& edge = end ? s.end : s.start;
  const TreePoint& other = end ? s.start : s.end;
  CEditElement* sub = EnclosingSubDoc(edge.element);
  CEditElement* last = sub;
  while (sub) {
    CEditSelection own;
    if (sub->OwnRange(&own)) {
      const TreePoint& ownEdge = end ? own.end : own.start;
      TreeSelection whole = MakeSelection(own.start, own.end);
      bool touchesOther = SelectionContains(whole, MakeSelection(other, other)) || PointEquals(other, own.end);
      if (!SameRange(whole, s) && (!PointEquals(ownEdge, edge) || touchesOther)) return sub;
    }
    last = sub;
    sub = EnclosingSubDoc(sub);
  }
  return last;
}

bool SpansPartialSubDocs(const TreeSelection& s) {
  if (PointEquals(s.start, s.end) || !s.start.element || !s.end.element) return false;
  CEditElement* a = s.start.element->GetInnerSubDocOrLayer();
  CEditElement* b = s.end.element->GetInnerSubDocOrLayer();
  CEditContainerElement* ec = EndContainer(s);
  CEditElement* c = ec ? ec->GetInnerSubDocOrLayer() : nullptr;
  if (a != b || b != c) {
    CEditSelection own;
    bool wholeStart = a && a->OwnRange(&own) && SelectionContains(s, MakeSelection(own.start, own.end));
    bool wholeEnd = b && b->OwnRange(&own) && SelectionContains(s, MakeSelection(own.start, own.end));
    if (!wholeStart && !wholeEnd) return true;
  }
  if (IsStartOfContainer(s.start) && IsStartOfContainer(s.end)) {
    CEditContainerElement* sc = s.start.element->GetContainer();
    CEditContainerElement* endC = s.end.element->GetContainer();
    CEditElement* before = sc ? sc->GetPreviousSibling() : nullptr;
    CEditElement* after = endC ? endC->Next() : nullptr;
    if (before && before->IsTable() && (!after || after->IsEndContainer() || after->IsTable())) return true;
  }
  return false;
}

// ---- Index forms ---------------------------------------------------------------------------

IndexSelection Shift(const IndexSelection& s, const IndexSelection& from, const IndexSelection& to) {
  IndexSelection r(IndexPoint(s.start.index + to.start.index - from.start.index, 1),
                   IndexPoint(s.end.index + to.end.index - from.end.index, 1));
  r.anchorAtEnd = 0;
  return r;
}

IndexPoint ToIndexPoint(const TreePoint& p) {
  if (!p.element) return IndexPoint();
  // A point at an element's start belongs to that element, so that it
  // comes back there rather than at the end of the one before.
  return IndexPoint(p.element->IndexOfPoint(p.offset), p.stickyAfter || p.offset == 0 ? 1 : 0);
}

TreePoint ToTreePoint(CEditElement* root, const IndexPoint& p) {
  if (!root || p.index < 0) return {};
  return root->PointAtIndex(p.index, p.stickAfter != 0);
}

IndexSelection ToIndexSelection(const TreeSelection& s) {
  IndexSelection r(ToIndexPoint(s.start), ToIndexPoint(s.end));
  r.anchorAtEnd = s.fromStart ? 1 : 0;
  return r;
}

TreeSelection ToTreeSelection(CEditElement* root, const IndexSelection& s) {
  return MakeSelection(ToTreePoint(root, s.start), ToTreePoint(root, s.end), s.anchorAtEnd != 0);
}

// ---- Tree paths -----------------------------------------------------------------------------

void ElementPath(CEditElement* element, int32_t offset, std::vector<int32_t>* out) {
  out->clear();
  out->push_back(offset);
  for (CEditElement* e = element; e && e->Parent(); e = e->Parent()) {
    int32_t index = 0;
    for (CEditElement* c = e->Parent()->Child(); c && c != e; c = c->Next()) index++;
    out->push_back(index);
  }
}

void TreePath(const TreePoint& p, std::vector<int32_t>* out) { ElementPath(p.element, p.offset, out); }

int CompareTreePaths(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  // The root's level is last; compare from there down.
  size_t na = a.size(), nb = b.size();
  for (size_t i = 0; i < std::min(na, nb); i++) {
    int32_t x = a[na - 1 - i], y = b[nb - 1 - i];
    if (x != y) return x < y ? -1 : 1;
  }
  if (na == nb) return 0;
  return na < nb ? -1 : 1;
}

int CompareToTreePath(const std::vector<int32_t>& stored, const TreePoint& p) {
  std::vector<int32_t> mine;
  TreePath(p, &mine);
  return CompareTreePaths(mine, stored);
}
