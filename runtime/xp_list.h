// XPObjectList: a doubly linked list of object pointers. The list does not
// own its objects; freeing it frees only the nodes and the header. No locks:
// one thread at a time.
#pragma once

struct XPObjectList {
  void* object;        // always null in the header
  XPObjectList* next;  // header: first node
  XPObjectList* prev;  // header: last node
};

XPObjectList* XP_ListMake();
void XP_ListFree(XPObjectList* list);
void XP_ListPushFront(XPObjectList* list, void* object);
void XP_ListPushBack(XPObjectList* list, void* object);
void XP_ListInsertBefore(XPObjectList* list, void* existing, void* object);
void XP_ListInsertAfter(XPObjectList* list, void* existing, void* object);
int XP_ListErase(XPObjectList* list, void* object);
void* XP_ListPopFront(XPObjectList* list);
void* XP_ListPopBack(XPObjectList* list);
void* XP_ListFirst(XPObjectList* list);
void* XP_ListLast(XPObjectList* list);
void* XP_ListNth(XPObjectList* list, int position);
int XP_ListIndexOf(XPObjectList* list, void* object);
XPObjectList* XP_ListNodeOf(XPObjectList* list, void* object);
int XP_ListLength(XPObjectList* list);
void XP_ListMoveFirstToEnd(XPObjectList* list);
// *cursor starts at the header; the node under the cursor may not be erased
// while walking.
void* XP_ListStepObject(XPObjectList** cursor);
