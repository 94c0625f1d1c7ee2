// Change notification between summaries, views, panes and undo records: an
// announcer keeps its listeners in order and calls them synchronously. Row
// notices carry (first row, count, kind: 1 inserted or removed, 2 changed,
// 4 all changed); key notices carry (key, flags). The instigator is passed
// through so that a listener can ignore what it caused itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mail/store/xpptrarray.h"

class ChangeAnnouncer;

using MessageKey = uint32_t;
inline constexpr MessageKey kMsgKeyNone = 0xffffffffu;

class ChangeListener {
 public:
  virtual ~ChangeListener() = default;                                        // 0
  virtual void RowsChanged(int32_t, int32_t, int32_t, ChangeListener*) {}     // 1
  virtual void RowsChanging(int32_t, int32_t, int32_t, ChangeListener*) {}    // 2
  virtual void RowsChangeDone(int32_t, int32_t, int32_t, ChangeListener*) {}  // 3
  virtual void KeyChanged(MessageKey, uint32_t, ChangeListener*) {}           // 4
  virtual void AnnouncerClosing(ChangeAnnouncer*) {}                          // 5
  virtual void ViewSwapped(ChangeAnnouncer*, int32_t) {}                      // 6
};

class ChangeAnnouncer : public XPPtrArray {
 public:
  ~ChangeAnnouncer() override = default;               // 4
  virtual bool Subscribe(ChangeListener* listener);    // 5
  virtual bool Unsubscribe(ChangeListener* listener);  // 6

  int NotifyRowsChanged(int32_t first, int32_t count, int32_t kind, ChangeListener* instigator);
  int NotifyRowsChanging(int32_t first, int32_t count, int32_t kind, ChangeListener* instigator);
  int NotifyRowsChangeDone(int32_t first, int32_t count, int32_t kind, ChangeListener* instigator);
  // The object database's current database is the same afterwards, whatever
  // the listeners made current.
  void NotifyKeyChanged(MessageKey key, uint32_t flags, ChangeListener* instigator);
  // Last to first, so that a listener may unsubscribe during its call.
  void NotifyAnnouncerClosing(ChangeAnnouncer* announcer);
  int NotifyViewSwapped(ChangeAnnouncer* announcer, int32_t value);

  ChangeListener* ListenerAt(int i) const { return static_cast<ChangeListener*>(Item(i)); }
};

// Mix-in base whose objects start zero-filled: every field is 0 or null
// before the constructor runs.
class MSG_ZapIt {
 public:
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* p) noexcept;
};
