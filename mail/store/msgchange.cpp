// Listener broadcasts. The count is read again before each call, so that a
// listener added during a broadcast is called as well.
#include "mail/store/msgchange.h"

#include <cstdlib>
#include <cstring>

#include "objdb/neodatabase.h"

// Holds listener pointers and hands each notice to them one after another. The row and view
// broadcasts answer the count left after the last call, which differs from the number of listeners
// called if the list shrank meanwhile. Beside them stands the zero-filling allocator that other
// classes mix in.
bool ChangeAnnouncer::Subscribe(ChangeListener* listener) {
  Append(listener);
  return true;
}

bool ChangeAnnouncer::Unsubscribe(ChangeListener* listener) { return RemoveItem(listener); }

int ChangeAnnouncer::NotifyRowsChanged(int32_t first, int32_t count, int32_t kind, ChangeListener* instigator) {
  for (int i = 0; i < Count(); ++i) ListenerAt(i)->RowsChanged(first, count, kind, instigator);
  return Count();
}

int ChangeAnnouncer::NotifyRowsChanging(int32_t first, int32_t count, int32_t kind, ChangeListener* instigator) {
  for (int i = 0; i < Count(); ++i) ListenerAt(i)->RowsChanging(first, count, kind, instigator);
  return Count();
}

int ChangeAnnouncer::NotifyRowsChangeDone(int32_t first, int32_t count, int32_t kind, ChangeListener* instigator) {
  for (int i = 0; i < Count(); ++i) ListenerAt(i)->RowsChangeDone(first, count, kind, instigator);
  return Count();
}

void ChangeAnnouncer::NotifyKeyChanged(MessageKey key, uint32_t flags, ChangeListener* instigator) {
  CNeoDatabase* saved = NeoCurrentDatabase();
  for (int i = 0; i < Count(); ++i) ListenerAt(i)->KeyChanged(key, flags, instigator);
  NeoMakeDatabaseCurrent(saved);
}

void ChangeAnnouncer::NotifyAnnouncerClosing(ChangeAnnouncer* announcer) {
  if (!announcer) announcer = this;
  // Counting down keeps the indexes still to come valid: with listeners 0, 1 and 2, removing 2
  // during its call leaves 0 and 1 where they were.
  for (int i = Count() - 1; i >= 0; --i) {
    if (i >= Count()) continue;  // more than one left during a call
    ListenerAt(i)->AnnouncerClosing(announcer);
  }
}

int ChangeAnnouncer::NotifyViewSwapped(ChangeAnnouncer* announcer, int32_t value) {
  if (!announcer) announcer = this;
  for (int i = 0; i < Count(); ++i) ListenerAt(i)->ViewSwapped(announcer, value);
  return Count();
}

void* MSG_ZapIt::operator new(size_t size) noexcept {
  void* p = malloc(size);
  // Since the operator is noexcept, a null from malloc makes the new expression null and the
  // constructor is skipped.
  if (p) memset(p, 0, size);
  return p;
}

void MSG_ZapIt::operator delete(void* p) noexcept { free(p); }
