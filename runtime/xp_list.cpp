// Object lists. The header's next/prev are the first/last node; the first
// node's prev and the last node's next are null (not the header).
#include "runtime/xp_list.h"

#include <cstdlib>

namespace {

// Keeps object pointers in separately allocated nodes hung from a header of the same type. The two
// link helpers and the unlink helper patch either a neighbour or, at an end, the header's first or
// last pointer, and the public calls find a position and hand it to them. A new header comes from
// the same allocation with a null object and null links, which is an empty list. Insertions return
// nothing, so a failed allocation leaves the list unchanged without notice.
XPObjectList* NewNode(void* object) {
  auto* n = static_cast<XPObjectList*>(std::malloc(sizeof(XPObjectList)));
  if (n) {
    n->object = object;
    n->next = nullptr;
    n->prev = nullptr;
  }
  return n;
}

// A null neighbour means the node is at that end, so the header is updated instead. The node keeps
// its own pointers and is left for the caller to free.
void Unlink(XPObjectList* list, XPObjectList* node) {
  if (node->prev) node->prev->next = node->next;
  else list->next = node->next;
  if (node->next) node->next->prev = node->prev;
  else list->prev = node->prev;
}

// at must be a real node, never the header, whose next and prev have other meanings.
void LinkAfter(XPObjectList* list, XPObjectList* at, XPObjectList* node) {
  node->prev = at;
  node->next = at->next;
  if (at->next) at->next->prev = node;
  else list->prev = node;
  at->next = node;
}

void LinkBefore(XPObjectList* list, XPObjectList* at, XPObjectList* node) {
  node->next = at;
  node->prev = at->prev;
  if (at->prev) at->prev->next = node;
  else list->next = node;
  at->prev = node;
}

}  // namespace

XPObjectList* XP_ListMake() { return NewNode(nullptr); }

// Accepts null.
void XP_ListFree(XPObjectList* list) {
  if (!list) return;
  XPObjectList* n = list->next;
  while (n) {
    XPObjectList* next = n->next;
    std::free(n);
    n = next;
  }
  std::free(list);
}

void XP_ListPushFront(XPObjectList* list, void* object) {
  if (!list) return;
  XPObjectList* n = NewNode(object);
  if (!n) return;
  n->next = list->next;
  if (list->next) list->next->prev = n;
  else list->prev = n;
  list->next = n;
}

void XP_ListPushBack(XPObjectList* list, void* object) {
  if (!list) return;
  // An empty list has no last node to link after; pushing to the front sets both header ends.
  if (!list->prev) {
    XP_ListPushFront(list, object);
    return;
  }
  XPObjectList* n = NewNode(object);
  if (!n) return;
  LinkAfter(list, list->prev, n);
}

// Appends when existing is null or not in the list. If the same pointer is stored more than once,
// the first one counts.
void XP_ListInsertBefore(XPObjectList* list, void* existing, void* object) {
  if (!list) return;
  XPObjectList* at = existing ? XP_ListNodeOf(list, existing) : nullptr;
  if (!at) {
    XP_ListPushBack(list, object);
    return;
  }
  XPObjectList* n = NewNode(object);
  if (n) LinkBefore(list, at, n);
}

void XP_ListInsertAfter(XPObjectList* list, void* existing, void* object) {
  if (!list) return;
  XPObjectList* at = existing ? XP_ListNodeOf(list, existing) : nullptr;
  if (!at) {
    XP_ListPushBack(list, object);
    return;
  }
  XPObjectList* n = NewNode(object);
  if (n) LinkAfter(list, at, n);
}

// Erases only the first node that holds the object and returns 1, or 0 when none does. The object
// itself is not freed.
int XP_ListErase(XPObjectList* list, void* object) {
  XPObjectList* n = XP_ListNodeOf(list, object);
  if (!n) return 0;
  Unlink(list, n);
  std::free(n);
  return 1;
}

void* XP_ListPopFront(XPObjectList* list) {
  if (!list || !list->next) return nullptr;
  XPObjectList* n = list->next;
  void* object = n->object;
  Unlink(list, n);
  std::free(n);
  return object;
}

void* XP_ListPopBack(XPObjectList* list) {
  if (!list || !list->prev) return nullptr;
  XPObjectList* n = list->prev;
  void* object = n->object;
  Unlink(list, n);
  std::free(n);
  return object;
}

void* XP_ListFirst(XPObjectList* list) { return list && list->next ? list->next->object : nullptr; }

void* XP_ListLast(XPObjectList* list) { return list && list->prev ? list->prev->object : nullptr; }

// Positions start at 1, matching XP_ListIndexOf, where 0 means not found. A position past the end
// gives null.
void* XP_ListNth(XPObjectList* list, int position) {
  if (!list || position < 1) return nullptr;
  XPObjectList* n = list->next;
  for (int i = 1; n && i < position; ++i) n = n->next;
  return n ? n->object : nullptr;
}

int XP_ListIndexOf(XPObjectList* list, void* object) {
  if (!list) return 0;
  int i = 1;
  for (XPObjectList* n = list->next; n; n = n->next, ++i)
    if (n->object == object) return i;
  return 0;
}

XPObjectList* XP_ListNodeOf(XPObjectList* list, void* object) {
  if (!list) return nullptr;
  for (XPObjectList* n = list->next; n; n = n->next)
    if (n->object == object) return n;
  return nullptr;
}

int XP_ListLength(XPObjectList* list) {
  if (!list) return 0;
  int count = 0;
  for (XPObjectList* n = list->next; n; n = n->next) ++count;
  return count;
}

void XP_ListMoveFirstToEnd(XPObjectList* list) {
  // With no node or a single one there is nothing to move, and the steps below need a second node.
  if (!list || !list->next || list->next == list->prev) return;
  XPObjectList* first = list->next;
  list->next = first->next;
  list->next->prev = nullptr;
  first->next = nullptr;
  first->prev = list->prev;
  // The old last node must be linked to the moved one before list->prev is overwritten; A, B, C
  // becomes B, C, A.
  list->prev->next = first;
  list->prev = first;
}

// Advances first and then reads, which skips the header. At the end the cursor becomes null and
// further calls keep returning null. A stored null object looks the same as the end.
void* XP_ListStepObject(XPObjectList** cursor) {
  if (!cursor || !*cursor) return nullptr;
  *cursor = (*cursor)->next;
  return *cursor ? (*cursor)->object : nullptr;
}
