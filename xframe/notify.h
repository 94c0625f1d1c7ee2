// Notification center: the root of the front-end object model. Objects
// announce events by name ("Class::name") and others subscribe to a name on
// a given center. Delivery is synchronous; a center may forward its
// broadcasts to another, and a center bound to a widget can also deliver
// from the X event loop. Main thread only; callbacks may subscribe,
// unsubscribe and broadcast re-entrantly.
#pragma once

#include <string>
#include <unordered_map>

#include <X11/Intrinsic.h>

class VOR_NotificationCenter;

using VOR_NotificationCallback = void (*)(VOR_NotificationCenter* deliverer, VOR_NotificationCenter* subscriber,
                                          void* clientData, void* callData);

// One name's subscribers, in subscription order. The capacity starts at 5
// and doubles when a subscription finds the list full.
struct VOR_SubscriberList {
  struct Entry {
    VOR_NotificationCenter* subscriber;
    VOR_NotificationCallback callback;
    void* clientData;
  };
  char* name;
  int count;
  int capacity;
  Entry* entries;
};

class VOR_NotificationCenter {
 public:
  VOR_NotificationCenter() = default;
  virtual ~VOR_NotificationCenter();
  VOR_NotificationCenter(const VOR_NotificationCenter&) = delete;
  VOR_NotificationCenter& operator=(const VOR_NotificationCenter&) = delete;

  void subscribe(const char* name, VOR_NotificationCenter* subscriber, VOR_NotificationCallback callback,
                 void* clientData = nullptr);
  // Removes the first entry whose three words all match.
  void unsubscribe(const char* name, VOR_NotificationCenter* subscriber, VOR_NotificationCallback callback,
                   void* clientData = nullptr);
  bool hasSubscribers(const char* name) const;
  void broadcast(const char* name, void* callData = nullptr) { deliver(name, callData); }
  void deliver(const char* name, void* callData);
  void setForwardingCenter(VOR_NotificationCenter* center) { forwarding_ = center; }
  VOR_NotificationCenter* forwardingCenter() const { return forwarding_; }

  // Later delivery: the name must outlive the event (every name is a string
  // constant) and so must the call data.
  void bindAsyncWidget(Widget widget);
  void broadcastLater(const char* name, void* callData = nullptr);

  // The list of a name, or null (for tests and diagnostics).
  const VOR_SubscriberList* subscriberList(const char* name) const;
  int nameCount() const { return nameCount_; }

 private:
  static void AsyncEventHandler(Widget, XtPointer closure, XEvent* event, Boolean*);
  // The widget may go before the center (a component destroys its widget
  // in its own destructor, before this one runs).
  static void AsyncWidgetGone(Widget, XtPointer closure, XtPointer);

  VOR_NotificationCenter* forwarding_ = nullptr;
  // Keyed by the name's characters; the key views the list's own copy.
  std::unordered_map<std::string_view, VOR_SubscriberList*>* table_ = nullptr;
  int nameCount_ = 0;
  // The last list looked up by deliver: names are string constants, so the
  // same pointer comes again and again.
  mutable const char* lastName_ = nullptr;
  mutable VOR_SubscriberList* lastList_ = nullptr;
  Widget asyncWidget_ = nullptr;
  Atom notifyAtom_ = None;
};
