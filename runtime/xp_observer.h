// Interface exceptions (failure chains handed back through an out-parameter,
// with an allocation-free "out of memory" sentinel) and observer lists (a
// ring of callbacks notified in a fixed order). No locks: the owning thread
// uses them.
#pragma once

#include <cstdint>

struct IfcExceptionRecord {
  int32_t code;
  IfcExceptionRecord* next;  // earlier exceptions
};
using IfcException = IfcExceptionRecord*;

// Never allocated, never freed.
#define IFC_OUT_OF_MEMORY (reinterpret_cast<IfcException>(~static_cast<uintptr_t>(0)))

IfcException IfcException_New(int32_t code, IfcException earlier);
void IfcException_Free(IfcException chain);
int32_t IfcException_Code(IfcException chain);

using XPObserverCallback = void (*)(void* subject, int32_t message, void* data, void* closure);

struct XPObserverEntry {
  XPObserverEntry* next;
  XPObserverEntry* prev;
  XPObserverCallback callback;
  void* closure;
};

struct XPObserverList {
  XPObserverEntry* first;
  void* subject;
};

// Out of memory: the message id of the out-of-memory text.
constexpr int XP_OBSERVER_NO_MEMORY = -207;

int XP_ObserverListNew(void* subject, XPObserverList** out);
void XP_ObserverListFree(XPObserverList* list);
void XP_ObserverListSetSubject(XPObserverList* list, void* subject);
int XP_ObserverListAdd(XPObserverList* list, XPObserverCallback callback, void* closure);
int XP_ObserverListRemove(XPObserverList* list, XPObserverCallback callback, void* closure);
void XP_ObserverListNotify(XPObserverList* list, int32_t message, void* data);
