// The notification center. Subscriber lists are plain arrays so that a
// delivery can re-read the count and the array after every callback: an
// entry added during delivery runs in the same pass, and removals shift the
// later entries down.
#include "xframe/notify.h"

#include <cstdlib>
#include <cstring>

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <X11/Xlib.h>

// Keeps a table from event name to subscriber list and calls the matching callbacks when a name is
// broadcast. Subscriptions are made and removed on this center's own table, while deliver first
// hands the broadcast to the forwarding center if one is set. A later broadcast is packed into a
// client message on the bound widget's window, and the event handler unpacks it back into deliver.
// Lists stay in the table until the center is destroyed, even when empty, so the remembered last
// list stays valid.
VOR_NotificationCenter::~VOR_NotificationCenter() {
  if (!table_) return;
  for (auto& [key, list] : *table_) {
    free(list->entries);
    free(list->name);
    delete list;
  }
  delete table_;
  if (asyncWidget_) {
    XtRemoveCallback(asyncWidget_, XtNdestroyCallback, AsyncWidgetGone, this);
    if (!asyncWidget_->core.being_destroyed)
      XtRemoveEventHandler(asyncWidget_, NoEventMask, True, AsyncEventHandler, this);
  }
}

// No check is made for duplicates: the same three words subscribed twice run twice per delivery
// and need two unsubscribe calls.
void VOR_NotificationCenter::subscribe(const char* name, VOR_NotificationCenter* subscriber,
                                       VOR_NotificationCallback callback, void* clientData) {
  if (!name) return;
  if (!table_) {
    table_ = new std::unordered_map<std::string_view, VOR_SubscriberList*>;
    table_->reserve(5);
  }
  VOR_SubscriberList* list;
  auto it = table_->find(name);
  if (it == table_->end()) {
    list = new VOR_SubscriberList;
    list->name = strdup(name);
    list->count = 0;
    list->capacity = 5;
    list->entries = static_cast<VOR_SubscriberList::Entry*>(calloc(5, sizeof(VOR_SubscriberList::Entry)));
    // The key views list->name and not the caller's string, so the copy must be made first and
    // must live as long as the table entry.
    table_->emplace(std::string_view(list->name), list);
    nameCount_++;
  } else {
    list = it->second;
  }
  if (list->count == list->capacity) {
    // Doubling gives capacities of 5, 10, 20 and so on. The array may move here, so no pointer to
    // an entry may be held across a subscription.
    int capacity = list->count * 2;
    auto* grown =
        static_cast<VOR_SubscriberList::Entry*>(realloc(list->entries, sizeof(VOR_SubscriberList::Entry) * capacity));
    if (!grown) abort();
    list->entries = grown;
    list->capacity = capacity;
  }
  list->entries[list->count++] = {subscriber, callback, clientData};
}

void VOR_NotificationCenter::unsubscribe(const char* name, VOR_NotificationCenter* subscriber,
                                         VOR_NotificationCallback callback, void* clientData) {
  if (!table_ || !name) return;
  VOR_SubscriberList* list;
  // Equal pointers alone are not enough, since a buffer may have been refilled with another name;
  // the strcmp confirms the text before the hash lookup is skipped.
  if (name == lastName_ && strcmp(name, lastList_->name) == 0) {
    list = lastList_;
  } else {
    auto it = table_->find(name);
    if (it == table_->end()) return;
    list = it->second;
    lastName_ = name;
    lastList_ = list;
  }
  for (int i = 0; i < list->count; ++i) {
    auto& e = list->entries[i];
    if (e.subscriber == subscriber && e.callback == callback && e.clientData == clientData) {
      // Closing the gap keeps subscription order. With 4 entries and a match at index 1, 4 - 1 - 1
      // = 2 entries move; for the last entry nothing moves.
      memmove(&list->entries[i], &list->entries[i + 1], sizeof(e) * (list->count - i - 1));
      list->count--;
      return;
    }
  }
}

const VOR_SubscriberList* VOR_NotificationCenter::subscriberList(const char* name) const {
  if (!table_ || !name) return nullptr;
  auto it = table_->find(name);
  return it == table_->end() ? nullptr : it->second;
}

// Looks at this center's own table only, so the answer does not reflect the subscribers of a
// forwarding center.
bool VOR_NotificationCenter::hasSubscribers(const char* name) const {
  const VOR_SubscriberList* list = subscriberList(name);
  return list && list->count > 0;
}

void VOR_NotificationCenter::deliver(const char* name, void* callData) {
  // The callbacks then receive the forwarding center as deliverer, not this one. A center set to
  // forward to itself delivers from its own table.
  if (forwarding_ && forwarding_ != this) {
    forwarding_->broadcast(name, callData);
    return;
  }
  if (!table_ || !name) return;
  VOR_SubscriberList* list;
  if (name == lastName_ && strcmp(name, lastList_->name) == 0) {
    list = lastList_;
  } else {
    auto it = table_->find(name);
    if (it == table_->end()) return;
    list = it->second;
    lastName_ = name;
    lastList_ = list;
  }
  for (int i = 0; i < list->count; ++i) {
    // The entry is copied because a callback that subscribes may make realloc move the array.
    VOR_SubscriberList::Entry e = list->entries[i];
    if (e.callback) e.callback(this, e.subscriber, e.clientData, callData);
  }
}

void VOR_NotificationCenter::AsyncWidgetGone(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_NotificationCenter*>(closure)->asyncWidget_ = nullptr;
}

void VOR_NotificationCenter::bindAsyncWidget(Widget widget) {
  // Without this, the death of the former widget would clear the pointer to the new one.
  if (asyncWidget_) XtRemoveCallback(asyncWidget_, XtNdestroyCallback, AsyncWidgetGone, this);
  asyncWidget_ = widget;
  XtAddCallback(widget, XtNdestroyCallback, AsyncWidgetGone, this);
  notifyAtom_ = XInternAtom(XtDisplay(widget), "Vel Vor X Notify", False);
  // Client messages have no event mask bit, so they are asked for with an empty mask and the
  // nonmaskable flag.
  XtAddEventHandler(widget, NoEventMask, True, AsyncEventHandler, this);
}

void VOR_NotificationCenter::broadcastLater(const char* name, void* callData) {
  if (!asyncWidget_) return;
  // Pointers travel inside an event that never leaves the process, so it is
  // pushed back onto our own queue rather than sent to the server.
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.display = XtDisplay(asyncWidget_);
  event.xclient.window = XtWindow(asyncWidget_);
  event.xclient.message_type = notifyAtom_;
  event.xclient.format = 32;
  event.xclient.data.l[0] = reinterpret_cast<long>(name);
  event.xclient.data.l[1] = reinterpret_cast<long>(callData);
  // XPutBackEvent puts the event at the head of the queue, so of two later broadcasts made in a
  // row the second is delivered first.
  XPutBackEvent(XtDisplay(asyncWidget_), &event);
}

void VOR_NotificationCenter::AsyncEventHandler(Widget, XtPointer closure, XEvent* event, Boolean*) {
  auto* center = static_cast<VOR_NotificationCenter*>(closure);
  // The nonmaskable flag also brings in other kinds of event and other client messages; type and
  // atom sort them out.
  if (event->type != ClientMessage || event->xclient.message_type != center->notifyAtom_) return;
  center->deliver(reinterpret_cast<const char*>(event->xclient.data.l[0]),
                  reinterpret_cast<void*>(event->xclient.data.l[1]));
}
