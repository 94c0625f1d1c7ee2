// Places and ranges in the edit tree. A tree point is a leaf, an offset in
// it and a stick-after flag; a tree selection is two points with the start
// never after the end, and an anchor flag set when the selection was made
// backwards (its anchor is then the end, its moving end the start). Tree
// points never survive a rebuild of the document: index points, counted in
// characters from the document's start, do.
//
// Between two leaves of one paragraph the place is written as the end of
// the earlier leaf, not as offset 0 of the later one.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/edtele.h"

using TreePoint = CEditInsertPoint;
using TreeSelection = CEditSelection;

// ---- Element-level caret steps --------------------------------------------------
// Used where a leaf has no layout element for the position. Both set the
// out leaf to the given leaf first; on false the out offset is the given one.
bool PreviousLeafPosition(CEditLeafElement* leaf, int32_t offset, CEditLeafElement** outLeaf, int32_t* outOffset);
bool NextLeafPosition(CEditLeafElement* leaf, int32_t offset, CEditLeafElement** outLeaf, int32_t* outOffset);

// One caret position forward or back: through layout where the leaf is laid
// out, else the element-level step. False at the document's edges (the end
// element is never a caret position).
bool NextCaretPosition(CEditLeafElement* leaf, int32_t offset, CEditLeafElement** outLeaf, int32_t* outOffset);
bool PreviousCaretPosition(CEditLeafElement* leaf, int32_t offset, CEditLeafElement** outLeaf, int32_t* outOffset);

// ---- Tree points ----------------------------------------------------------------------
inline TreePoint MakePoint(CEditLeafElement* leaf, int32_t offset, bool stickAfter = false) {
  return {leaf, offset, stickAfter};
}
// Same element and offset; the stick-after flag is not compared.
inline bool PointEquals(const TreePoint& a, const TreePoint& b) {
  return a.element == b.element && a.offset == b.offset;
}
// -1, 0 or 1 in document order: by layout order where the leaves are laid
// out, by tree order where neither is.
int ComparePoints(const TreePoint& a, const TreePoint& b);
inline bool PointLess(const TreePoint& a, const TreePoint& b) { return ComparePoints(a, b) < 0; }
inline bool PointLessOrEqual(const TreePoint& a, const TreePoint& b) { return ComparePoints(a, b) <= 0; }
inline bool PointGreater(const TreePoint& a, const TreePoint& b) { return ComparePoints(a, b) > 0; }
inline bool PointGreaterOrEqual(const TreePoint& a, const TreePoint& b) { return ComparePoints(a, b) >= 0; }

// The end of one leaf and the start of the next.
bool IsSameSpot(const TreePoint& a, const TreePoint& b);
bool IsStartOfElement(const TreePoint& p);
bool IsEndOfElement(const TreePoint& p);
bool IsStartOfContainer(const TreePoint& p);
bool IsEndOfContainer(const TreePoint& p);
bool IsStartOfDocument(const TreePoint& p);
bool IsEndElement(const TreePoint& p);
bool IsAtBreak(const TreePoint& p);
bool IsHardBreak(const TreePoint& p);
bool IsSpaceAfter(const TreePoint& p);
bool IsSpaceAround(const TreePoint& p);
// The point moves; false (and the point unchanged) when there is no position.
bool NextPosition(TreePoint* p);
bool PreviousPosition(TreePoint* p);

// ---- Tree selections --------------------------------------------------------------------
inline TreeSelection MakeSelection(const TreePoint& start, const TreePoint& end, bool anchorAtEnd = false) {
  TreeSelection s;
  s.start = start;
  s.end = end;
  s.fromStart = anchorAtEnd;
  return s;
}
inline bool SelectionEquals(const TreeSelection& a, const TreeSelection& b) {
  return PointEquals(a.start, b.start) && PointEquals(a.end, b.end) && a.fromStart == b.fromStart;
}
inline bool SameRange(const TreeSelection& a, const TreeSelection& b) {
  return PointEquals(a.start, b.start) && PointEquals(a.end, b.end);
}
bool IsInsertPoint(const TreeSelection& s);
inline const TreePoint& Edge(const TreeSelection& s, bool end) { return end ? s.end : s.start; }
inline const TreePoint& MovingPoint(const TreeSelection& s) { return s.fromStart ? s.start : s.end; }
inline const TreePoint& AnchorPoint(const TreeSelection& s) { return s.fromStart ? s.end : s.start; }
bool SelectionsIntersect(const TreeSelection& a, const TreeSelection& b);
bool StartsInside(const TreeSelection& a, const TreeSelection& b);
bool SelectionContains(const TreeSelection& a, const TreeSelection& b);
bool EndsInside(const TreeSelection& a, const TreeSelection& b);
bool Crosses(const TreeSelection& a, const TreeSelection& b);
// When the two intersect, a grows to cover b; answers whether they did.
bool MergeSelections(TreeSelection* a, const TreeSelection& b);
CEditElement* SelectionAncestor(const TreeSelection& s);
CEditContainerElement* StartContainer(const TreeSelection& s);
CEditContainerElement* EndContainer(const TreeSelection& s);
bool IsParagraphBoundary(const TreeSelection& s);
bool IsRealSelection(const TreeSelection& s);
bool EndsAtEndElement(const TreeSelection& s);

// Adjustments in place.
void IncludeFollowingSpace(TreeSelection* s);
void ExpandToParagraphs(TreeSelection* s);
bool ExpandToCommonParent(TreeSelection* s);
void ExcludeEndElement(TreeSelection* s);
CEditElement* SubDocAroundEdge(const TreeSelection& s, bool end);
bool SpansPartialSubDocs(const TreeSelection& s);

// ---- Index points and selections ----------------------------------------------------------
struct IndexPoint {
  int32_t index = -1;
  int32_t stickAfter = 1;
  IndexPoint() = default;
  explicit IndexPoint(int32_t i, int32_t stick = 1) : index(i), stickAfter(stick) {}
  bool Equals(const IndexPoint& o) const { return index == o.index; }
  bool EqualsExactly(const IndexPoint& o) const { return index == o.index && stickAfter == o.stickAfter; }
  bool Less(const IndexPoint& o) const { return index < o.index; }
  bool LessOrEqual(const IndexPoint& o) const { return index <= o.index; }
  bool Greater(const IndexPoint& o) const { return index > o.index; }
  bool GreaterOrEqual(const IndexPoint& o) const { return index >= o.index; }
};
inline int32_t Difference(const IndexPoint& a, const IndexPoint& b) { return a.index - b.index; }
inline int32_t Add(const IndexPoint& p, int32_t difference) { return p.index + difference; }

struct IndexSelection {
  IndexPoint start, end;
  uint8_t anchorAtEnd = 0;
  IndexSelection() = default;
  IndexSelection(IndexPoint s, IndexPoint e) : start(s), end(e) {}
  int32_t Span() const { return end.index - start.index; }
  bool IsInsertPoint() const { return start.index == end.index; }
  bool Equals(const IndexSelection& o) const {
    return start.index == o.start.index && end.index == o.end.index && anchorAtEnd == o.anchorAtEnd;
  }
  bool SameRange(const IndexSelection& o) const { return start.index == o.start.index && end.index == o.end.index; }
  const IndexPoint& Edge(bool atEnd) const { return atEnd ? end : start; }
};
// Moves a selection by how much a range it followed grew at each end.
IndexSelection Shift(const IndexSelection& s, const IndexSelection& from, const IndexSelection& to);

// Conversions between the two forms over one document tree.
IndexPoint ToIndexPoint(const TreePoint& p);
TreePoint ToTreePoint(CEditElement* root, const IndexPoint& p);
IndexSelection ToIndexSelection(const TreeSelection& s);
TreeSelection ToTreeSelection(CEditElement* root, const IndexSelection& s);

// ---- Tree paths ---------------------------------------------------------------------------
// The offset, then the element's index among its siblings, then its
// parent's, up to the root.
void TreePath(const TreePoint& p, std::vector<int32_t>* out);
void ElementPath(CEditElement* element, int32_t offset, std::vector<int32_t>* out);
// The stored path against the point's, compared from the root end.
int CompareToTreePath(const std::vector<int32_t>& stored, const TreePoint& p);
int CompareTreePaths(const std::vector<int32_t>& a, const std::vector<int32_t>& b);
