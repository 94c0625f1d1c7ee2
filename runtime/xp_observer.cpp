// New entries go in right after the first one, so the walk is: the first
// entry ever added, then the rest newest first. A callback may remove the
// first entry while being notified; the walk then restarts at the new first.
#include "runtime/xp_observer.h"

#include <cstdlib>

// Builds failure chains and runs observer rings. A new exception takes over the earlier chain; if
// it can't be allocated, that chain is freed and the sentinel stands in for it. Observers sit in a
// circular doubly linked list whose first pointer marks where a walk begins, and adding, removing
// and notifying all keep to that ring. The list owns its entries, but not the subject or the
// closures.
IfcException IfcException_New(int32_t code, IfcException earlier) {
  auto* e = static_cast<IfcExceptionRecord*>(std::malloc(sizeof(IfcExceptionRecord)));
  if (!e) {
    IfcException_Free(earlier);
    return IFC_OUT_OF_MEMORY;
  }
  e->code = code;
  e->next = earlier;
  return e;
}

void IfcException_Free(IfcException chain) {
  // The sentinel is not a real address and may also end a chain, so it is tested before each
  // dereference.
  while (chain && chain != IFC_OUT_OF_MEMORY) {
    IfcException next = chain->next;
    std::free(chain);
    chain = next;
  }
}

// Null and the sentinel both give 0; compare with IFC_OUT_OF_MEMORY to tell them apart.
int32_t IfcException_Code(IfcException chain) {
  if (!chain || chain == IFC_OUT_OF_MEMORY) return 0;
  return chain->code;
}

int XP_ObserverListNew(void* subject, XPObserverList** out) {
  auto* list = static_cast<XPObserverList*>(std::malloc(sizeof(XPObserverList)));
  if (!list) {
    *out = nullptr;
    return XP_OBSERVER_NO_MEMORY;
  }
  list->first = nullptr;
  list->subject = subject;
  *out = list;
  return 0;
}

void XP_ObserverListFree(XPObserverList* list) {
  if (!list) return;
  if (XPObserverEntry* e = list->first) {
    // Without this cut the loop would come round to entries it has already freed.
    e->prev->next = nullptr;  // open the ring
    while (e) {
      XPObserverEntry* next = e->next;
      std::free(e);
      e = next;
    }
  }
  std::free(list);
}

void XP_ObserverListSetSubject(XPObserverList* list, void* subject) {
  if (list) list->subject = subject;
}

// Does not look for duplicates: a pair added twice is notified twice.
int XP_ObserverListAdd(XPObserverList* list, XPObserverCallback callback, void* closure) {
  if (!list) return -1;
  auto* e = static_cast<XPObserverEntry*>(std::malloc(sizeof(XPObserverEntry)));
  if (!e) return XP_OBSERVER_NO_MEMORY;
  e->callback = callback;
  e->closure = closure;
  if (XPObserverEntry* first = list->first) {
    e->prev = first;
    e->next = first->next;
    // Must run before first->next changes. With a single entry, first->next is first itself, so
    // this also sets its prev and closes the ring. Adding A, B, C gives A, C, B.
    first->next->prev = e;
    first->next = e;
  } else {
    e->next = e->prev = e;
    list->first = e;
  }
  return 0;
}

// Callback and closure must both match. Removes one entry per call and returns 1, or 0 when there
// is none.
int XP_ObserverListRemove(XPObserverList* list, XPObserverCallback callback, void* closure) {
  if (!list || !list->first) return 0;
  XPObserverEntry* e = list->first;
  do {
    if (e->callback == callback && e->closure == closure) {
      // An entry that is its own neighbour is the only one, so the list becomes empty.
      if (e->next == e) {
        list->first = nullptr;
      } else {
        e->prev->next = e->next;
        e->next->prev = e->prev;
        if (list->first == e) list->first = e->next;
      }
      std::free(e);
      return 1;
    }
    e = e->next;
  } while (e != list->first);
  return 0;
}

void XP_ObserverListNotify(XPObserverList* list, int32_t message, void* data) {
  if (!list || !list->first) return;
  XPObserverEntry* current = list->first;
  XPObserverEntry* last = current->prev;
  for (;;) {
    XPObserverEntry* first_at_call = list->first;
    // The successor and the last-entry test are taken before the call, because the callback may
    // remove and free its own entry.
    XPObserverEntry* next = current->next;
    bool was_last = current == last;
    current->callback(list->subject, message, data, current->closure);
    if (was_last) return;
    if (list->first == first_at_call) {
      current = next;
    } else {
      // The callback removed the first entry (itself).
      current = list->first;
      if (!current) return;
      // The ring has a new start, so its end is looked up again. If A removes itself from A, C, B,
      // the walk goes on with C and ends at B.
      last = current->prev;
    }
  }
}
