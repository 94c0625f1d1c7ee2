/*
 * Holds the rows that a folder window shows, as three parallel arrays of message key, flag byte
 * and thread level, and keeps them in step with the summary database. Opening looks in a registry
 * for a view of the same database, type and ignored setting and adds a reference to it, or else
 * builds one of three kinds. The database then reports changes to the view's listener, which edits
 * the rows and tells the view's own listeners. Threaded views list one closed row per thread and
 * insert the other messages when a thread is opened; a sort by column opens the threads first. The
 * cacheless view begins with placeholder rows and asks for headers as lines are requested. Row
 * edits shift later indexes, so an index must not be kept across a call that opens, closes or
 * removes rows.
 */
#include "mail/store/msgview.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "mail/store/folderinfo.h"
#include "mail/store/maildb.h"
#include "mail/store/msgaddr.h"
#include "mail/store/msgflags.h"
#include "mail/store/threadhdr.h"
#include "objdb/neoapp.h"

namespace {

// Registry of the open views. It owns nothing: Open adds the pointer and the destructor takes it
// out. Sharing, IsOpen and NoteServerCount depend on it.
std::vector<MessageDBView*>& OpenViews() {
  static std::vector<MessageDBView*> views;
  return views;
}

// The value a row sorts by: a number, or a collation text (lower case, so
// that case does not split the order).
struct SortEntry {
  MessageKey key;
  // Flags and level take no part in the comparison. They travel with the key so that Sort can
  // write the three row arrays back in the new order.
  uint8_t flags;
  int8_t level;
  uint32_t number;
  std::string text;
};

// Types compared by text rather than by number. ValueOf leaves both values empty for kNone, so
// that order falls through to the key.
bool TextSort(uint32_t type) {
  return type == viewsort::kSubject || type == viewsort::kAuthor || type == viewsort::kNone ||
         type == viewsort::kRecipient;
}

// Lower-cases byte by byte and stops after the given number of bytes. Texts that differ only
// beyond that point compare equal and are then ordered by key.
std::string Collation(const char* text, size_t most) {
  std::string out;
  for (const char* p = text; *p && out.size() < most; ++p)
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return out;
}

// Ascending order of two entries, ties by key.
bool Before(uint32_t type, const SortEntry& a, const SortEntry& b) {
  // The key as last criterion makes the order total as long as keys are unique. That makes the
  // result of std::sort definite, though it is not stable, and makes descending the exact mirror
  // of ascending.
  if (TextSort(type)) {
    int c = std::strcmp(a.text.c_str(), b.text.c_str());
    if (c != 0) return c < 0;
  } else if (a.number != b.number) {
    return a.number < b.number;
  }
  return a.key < b.key;
}

// Fills only the number and the text; key, flags and level remain the caller's. Both values are
// cleared first, so a type without a case compares equal everywhere.
MsgError ValueOf(MessageDB* db, uint32_t type, NeoMessageHdr* h, SortEntry* e) {
  char buffer[160];
  e->number = 0;
  e->text.clear();
  switch (type) {
    case viewsort::kDate: e->number = h->Date(); break;
    case viewsort::kSubject:
      h->SubjectText(buffer, sizeof buffer, false, db->Database());
      e->text = Collation(buffer, 159);
      break;
    case viewsort::kAuthor:
      h->AuthorNameText(buffer, sizeof buffer, db->Database());
      e->text = Collation(buffer, 159);
      break;
    case viewsort::kKey: e->number = h->Key(); break;
    // Turns the scale round so that a larger stored value comes first in ascending order: 5 gives
    // 1, and 2 gives 4.
    case viewsort::kPriority: e->number = 6u - h->GetPriority(); break;
    case viewsort::kStatus: {
      uint32_t f = h->FlagBits();
      bool read = false;
      db->IsRead(h->Key(), &read);
      bool replied = f & msgflag::kReplied, forwarded = f & msgflag::kForwarded;
      // The first matching state wins, so a message that is both replied to and read ranks 2, not
      // 4. One with none of these states ranks 5 and comes last in ascending order.
      e->number = db->IsNew(h->Key()) || (f & msgflag::kNew) ? 0
                  : replied && forwarded                     ? 1
                  : replied                                  ? 2
                  : forwarded                                ? 3
                  : read                                     ? 4
                                                             : 5;
      break;
    }
    case viewsort::kSize: e->number = h->ByteLength(); break;
    // Marked messages get the lower number and so lead in ascending order.
    case viewsort::kFlagged: e->number = (h->FlagBits() & msgflag::kMarked) ? 0 : 1; break;
    case viewsort::kUnread: {
      bool read = false;
      db->IsRead(h->Key(), &read);
      e->number = read ? 0 : 1;
      break;
    }
    case viewsort::kRecipient:
      // The class check is what permits the static_cast below. Other kinds of header keep an empty
      // text and gather before those with recipients in ascending order.
      if (h->classNumber() == MailMessageHdr::kClassID) {
        char* text = static_cast<MailMessageHdr*>(h)->RecipientsText(db->Database());
        // The returned text belongs to this function, which copies what it needs and then frees
        // it.
        if (text) e->text = Collation(text, 79);
        std::free(text);
      }
      break;
    default: break;
  }
  return 0;
}

// Message flags that a row byte can express, worked out once at first use. The six bits add up to
// 0x7d, the mask FillLines puts on the row byte: it clears these flags in a line and sets them
// again from the row.
uint32_t ViewExpressibleMask() {
  static const uint32_t mask = MSG_StoredToMessageFlags(0x01 | 0x04 | 0x08 | 0x10 | 0x20 | 0x40);
  return mask;
}

// Bits of a line's flags that FillLines replaces with the thread's own state on the line of a
// thread's root.
constexpr uint32_t kIfaceIgnored = 0x40000, kIfaceWatched = 0x100;

}  // namespace

// --- listener ---------------------------------------------------------------

void ViewChangeListener::RowsChanged(int32_t first, int32_t count, int32_t code, ChangeListener* instigator) {
  // A change that names this listener as instigator was started by the view itself, which has
  // already updated its rows; passing it on would announce it twice.
  if (instigator != this) view_->NotifyRowsChanged(first, count, code, instigator);
}
void ViewChangeListener::RowsChanging(int32_t first, int32_t count, int32_t code, ChangeListener* instigator) {
  if (instigator != this) view_->NotifyRowsChanging(first, count, code, instigator);
}
void ViewChangeListener::RowsChangeDone(int32_t first, int32_t count, int32_t code, ChangeListener* instigator) {
  if (instigator != this) view_->NotifyRowsChangeDone(first, count, code, instigator);
}

// Turns a change of one message into row edits: a new message is added, a shown one gets fresh
// flags or leaves, and a hidden one causes its thread's root row to be redrawn.
void ViewChangeListener::KeyChanged(MessageKey key, uint32_t flags, ChangeListener* instigator) {
  if (instigator == this) return;
  MessageDBView* v = view_;
  if (flags & msgflag::kJustAdded) {
    // False means that a read message is not forced into an unread-only view.
    v->AddKey(key, false);
  } else {
    // Searches without expanding, so that a flag change in a closed thread does not open that
    // thread on the user's screen.
    int32_t row = v->FindIndexForKey(key, false);
    if (row < 0) {
      MessageDB* db = v->Database();
      MessageKey root = db ? db->ThreadRootKey(key) : kMsgKeyNone;
      int32_t rootRow = root == kMsgKeyNone ? -1 : v->FindIndexForKey(root, false);
      // The message has no row of its own, but the counts shown on its thread's root line may have
      // changed.
      if (rootRow >= 0) v->NotifyRowsChanged(rootRow, 1, 2, nullptr);
    } else {
      // The row must be updated first, because the next line passes the new row byte on to
      // NoteFlagsChanged.
      v->UpdateRowFlags(row, flags);
      v->NoteFlagsChanged(row, v->FlagsAt(row));
      // The deletion is already known to the database, so only the row goes; passing true would
      // ask for the message to be deleted once more.
      if (flags & (msgflag::kDeleted | msgflag::kExpired)) v->DeleteByIndex(row, false);
      else v->NotifyRowsChanged(row, 1, 2, nullptr);
    }
  }
  v->NotifyKeyChanged(key, flags, instigator);
}

void ViewChangeListener::AnnouncerClosing(ChangeAnnouncer* announcer) {
  MessageDBView* v = view_;
  if (!v->db_ || announcer != v->db_) return;
  // The view outlives the summary until its listeners let it go.
  v->db_->Unsubscribe(this);
  // With the pointer cleared, the Close calls that follow no longer reach into a summary that is
  // shutting down.
  v->db_ = nullptr;
  // Holds the view while its listeners react, since they may call Close in turn. With one holder
  // the count goes from 1 to 2, the holder's Close brings it to 1, and the Close below brings it
  // to 0 and deletes the view, this listener included. Nothing may touch the view after that.
  v->refs_++;
  v->NotifyAnnouncerClosing(v);
  v->Close();
}

// --- opening and sharing ----------------------------------------------------

MessageDBView::MessageDBView() : listener_(this) {}

// Leaves the registry. A view whose Open never got as far as registering is simply not found
// there.
MessageDBView::~MessageDBView() {
  auto& views = OpenViews();
  views.erase(std::remove(views.begin(), views.end(), this), views.end());
}

// Gives back a view with one reference for the caller, which must be returned with Close. The out
// pointer stays null on failure, but is set when the result is MsgErrListLater.
MsgError MessageDBView::OpenViewForDB(MessageDB* db, uint32_t viewType, MessageDBView** view, bool listNow) {
  if (!view) return MsgErrBadArgument;
  *view = nullptr;
  if (!db) return MsgErrFailure;
  NeoFolderInfo* info = db->GetFolderInfoRecord();
  // Type 0 asks for the type stored with the folder. If that is missing or is itself 0, type 1 is
  // used.
  if (viewType == 0) viewType = info ? info->ViewType() : 1;
  if (viewType == 0) viewType = 1;
  // Compared with the setting an open view was created with, so a view opened before the folder's
  // flag changed is not shared with new callers.
  bool showIgnored = info && info->TestFlags(4);
  for (MessageDBView* v : OpenViews())
    if (v->db_ == db && v->viewType_ == viewType && ((v->viewFlags_ & kShowIgnored) != 0) == showIgnored) {
      // Takes a reference on the view and one on the database, which the new holder's Close
      // returns together.
      v->AddReference();
      *view = v;
      return 0;
    }
  MessageDBView* v = nullptr;
  switch (viewType) {
    // Types 1, 4 and 6 share one class; Open makes type 4 unread-only.
    case 1:
    case 4:
    case 6: v = new ThreadDBView(); break;
    // Types 2 and 5 share a class too, and its WantsThread tells them apart.
    case 2:
    case 5: v = new ThreadsWithNewView(); break;
    case 7:
      // Rows fetched on demand: IMAP folders only.
      if (!db->GetFolder()) return MsgErrNotSupported;
      v = new CachelessView();
      break;
    default: return MsgErrBadViewType;
  }
  // This database reference belongs to the view and is returned in its Close. It is taken before
  // Open so that a failed Open can be undone by the same Close.
  db->AddOpenReference();
  int32_t count = 0;
  MsgError r = v->Open(db, viewType, &count, listNow);
  // MsgErrListLater is not a failure: the view is open but has no rows yet, and the caller fills
  // it through ListThreadsStep and ListingEnded.
  if (r != 0 && r != MsgErrListLater) {
    v->Close();
    return r;
  }
  *view = v;
  return r;
}

MsgError MessageDBView::OpenViewForUrl(const char* url, uint32_t viewType, MessageDBView** view, bool listNow) {
  if (!view) return MsgErrBadArgument;
  *view = nullptr;
  if (!url || strncasecmp(url, "mailbox:", 8) != 0) return MsgErrNotViewUrl;
  // Keeps what stands between the 8 characters of the scheme and the first question mark. Without
  // a question mark, find returns npos and substr keeps the whole rest.
  std::string path = url + 8;
  path = path.substr(0, path.find('?'));
  if (path.empty()) return MsgErrNotViewUrl;
  MailDB* db = nullptr;
  MsgError r = MailDB::OpenSummary(path.c_str(), false, &db, false);
  if (r != 0 || !db) {
    // A summary may have been handed back along with an error, so it is released on this path as
    // well.
    if (db) db->Close(false);
    return r ? r : MsgErrFailure;
  }
  NeoFolderInfo* info = db->GetFolderInfoRecord();
  if (viewType == 0) viewType = info ? info->ViewType() : 1;
  // Small folders are listed at once even if the caller did not ask: 999 messages are, 1000 are
  // not. A folder without an info record is listed at once too.
  if (!listNow) listNow = !info || info->MessageCount() < 1000;
  r = OpenViewForDB(db, viewType, view, listNow);
  // The type is remembered only when a view really came back, and before the Close below, while
  // the info record still has an open summary behind it.
  if (*view && info) info->SetViewType(viewType);
  // Drops only the reference from OpenSummary; an opened view holds its own.
  db->Close(true);
  return r;
}

MsgError MessageDBView::Open(MessageDB* db, uint32_t viewType, int32_t*, bool) {
  // The part of opening that the view classes share. The count and the listing choice are left
  // unnamed because only the derived Open methods act on them.
  db_ = db;
  db->Subscribe(&listener_);
  viewType_ = viewType ? viewType : 1;
  NeoFolderInfo* info = db->GetFolderInfoRecord();
  if (info && info->TestFlags(4)) viewFlags_ |= kShowIgnored;
  if (viewType_ == 4) viewFlags_ |= kUnreadOnly;
  // From here on other callers can be given this same view.
  OpenViews().push_back(this);
  return 0;
}

void MessageDBView::AddReference() {
  // Each reference to the view is matched by one on the database, and Close gives both back.
  ++refs_;
  if (db_) db_->AddOpenReference();
}

MsgError MessageDBView::Close() {
  // Listeners told of the closing below may call Close again. This guard keeps such a nested call
  // from deleting the view a second time.
  if (closing_) return 0;
  MsgError r = 0;
  if (--refs_ > 0) {
    // Other holders remain, so only this holder's share of the database is returned.
    if (db_) r = db_->Close(true);
    return r;
  }
  if (db_) {
    // Unsubscribed before the last database reference goes, so that the database does not keep a
    // pointer to a listener that dies with the view.
    db_->Unsubscribe(&listener_);
    r = db_->Close(true);
    db_ = nullptr;
  }
  // Listeners that hold no reference (a background listing) let go of it.
  closing_ = true;
  NotifyAnnouncerClosing(this);
  // The view frees itself, so it has to be allocated with new, and a caller must not use its
  // pointer after its own Close.
  delete this;
  return r;
}

// --- rows -------------------------------------------------------------------

void MessageDBView::InsertRow(int32_t at, MessageKey key, uint8_t flags, int8_t level) {
  // The three arrays must keep the same length, with one index meaning one message in all of them.
  // The position may run from 0 to Size(). Listeners are not told here; the caller announces the
  // change.
  keys_.insert(keys_.begin() + at, key);
  flags_.insert(flags_.begin() + at, flags);
  levels_.insert(levels_.begin() + at, level);
}

// The range must lie inside the rows; nothing is checked or announced here.
void MessageDBView::EraseRows(int32_t at, int32_t count) {
  keys_.erase(keys_.begin() + at, keys_.begin() + at + count);
  flags_.erase(flags_.begin() + at, flags_.begin() + at + count);
  levels_.erase(levels_.begin() + at, levels_.begin() + at + count);
}

// Looks through the rows in order. If asked to expand, it finds the row of the message's thread
// root, opens that thread when closed and searches again; that second search does not expand, so
// the recursion ends after one step. Returns -1 when no row is found.
int32_t MessageDBView::FindIndexForKey(MessageKey key, bool expand) {
  for (int32_t i = 0; i < Size(); ++i)
    if (keys_[i] == key) return i;
  if (!expand || !db_ || !InThreadSort()) return -1;
  MessageKey root = db_->ThreadRootKey(key);
  int32_t rootRow = -1;
  for (int32_t i = 0; i < Size() && rootRow < 0; ++i)
    if (keys_[i] == root) rootRow = i;
  // An open thread already shows the messages that this view has for it, so there is nothing more
  // to reveal.
  if (rootRow < 0 || !(flags_[rootRow] & viewrow::kCollapsed)) return -1;
  int32_t added = 0;
  if (ExpandByIndex(rootRow, &added) != 0) return -1;
  return FindIndexForKey(key, false);
}

int32_t MessageDBView::ThreadRootRow(int32_t row) const {
  if (!IsValidIndex(row)) return -1;
  // Outside thread order neighbouring rows are unrelated, so a row stands for itself. In thread
  // order the walk goes up to the nearest level 0: with levels 0, 1, 2, 0, row 2 leads to row 0.
  if (!InThreadSort()) return row;
  while (row > 0 && levels_[row] > 0) --row;
  return row;
}

void MessageDBView::UpdateRowFlags(int32_t row, uint32_t stored) {
  if (!IsValidIndex(row)) return;
  // These bits tell how the row stands in its thread, not what the message is, so they are kept
  // while the rest of the byte comes from the stored flags.
  uint8_t keep = flags_[row] & (viewrow::kHasChildren | viewrow::kThreadRoot | viewrow::kCollapsed);
  uint8_t next = static_cast<uint8_t>((StoredToRowFlags(stored) & ~0x38u) | keep);
  // A reply that has just been read lowers the unread count on its root's line, so that line is
  // redrawn. The changed row itself is left for the caller to announce.
  bool becameRead = (next & viewrow::kRead) && !(flags_[row] & viewrow::kRead);
  flags_[row] = next;
  if (becameRead && InThreadSort() && levels_[row] > 0) {
    int32_t root = ThreadRootRow(row);
    if (root >= 0 && root != row) NotifyRowsChanged(root, 1, 2, nullptr);
  }
}

MsgError MessageDBView::RemoveByIndex(int32_t row) {
  if (!IsValidIndex(row)) return MsgErrBadRow;
  EraseRows(row, 1);
  // In these notices code 1 means rows that came or went, with a negative count for removal, and
  // code 2 means rows whose content changed.
  NotifyRowsChanged(row, -1, 1, nullptr);
  return 0;
}

MsgError MessageDBView::DeleteByIndex(int32_t row, bool alsoDelete) {
  if (!IsValidIndex(row)) return MsgErrBadRow;
  // Read before the removal, because afterwards the index belongs to another message or to none.
  MessageKey key = keys_[row];
  MsgError r = RemoveByIndex(row);
  if (r != 0) return r;
  RowRemoved();
  // The view's listener goes along as instigator, so the database's report of this deletion is
  // ignored when it returns.
  if (alsoDelete && db_) return db_->DeleteMessage(key, &listener_, true);
  return 0;
}

// --- sorting ----------------------------------------------------------------

void MessageDBView::StoreSortInfo() {
  // The stored type and order are read again by InitThreadedView when the folder is next opened.
  if (db_ && db_->GetFolderInfoRecord())
    db_->GetFolderInfoRecord()->SetSortInfo(sortType_, static_cast<uint8_t>(sortOrder_));
}

MsgError MessageDBView::Sort(uint32_t type, uint32_t order) {
  if (!db_) return MsgErrFailure;
  // Only 2 means descending; other values count as ascending.
  if (order != 2) order = 1;
  // The rows are already in this order, so a change of direction needs just a reversal. That
  // equals a full sort because ties are broken by key.
  if (type == sortType_ && sorted_) {
    if (order != sortOrder_) {
      std::reverse(keys_.begin(), keys_.end());
      std::reverse(flags_.begin(), flags_.end());
      std::reverse(levels_.begin(), levels_.end());
      sortOrder_ = order;
    }
    StoreSortInfo();
    return 0;
  }
  if (type == viewsort::kThread) return 0;  // threaded views handle it
  // The values are gathered beside the rows and written back only at the end, so a missing header
  // stops the sort with the rows unharmed.
  std::vector<SortEntry> entries(keys_.size());
  for (size_t i = 0; i < keys_.size(); ++i) {
    SortEntry& e = entries[i];
    e.key = keys_[i];
    e.flags = flags_[i];
    e.level = levels_[i];
    // The row already has the key, so no header needs to be loaded for this order.
    if (type == viewsort::kKey) {
      e.number = e.key;
      continue;
    }
    NeoMessageHdr* h = db_->HeaderForKey(e.key);
    if (!h) return MsgErrKeyNotFound;  // the rows stay as they were
    ValueOf(db_, type, h, &e);
    h->release();
  }
  std::sort(entries.begin(), entries.end(),
            [type](const SortEntry& a, const SortEntry& b) { return Before(type, a, b); });
  // Reverses ties as well. The shortcut above and the descending search in SortInsertIndex both
  // count on this exact mirror.
  if (order == 2) std::reverse(entries.begin(), entries.end());
  for (size_t i = 0; i < entries.size(); ++i) {
    keys_[i] = entries[i].key;
    flags_[i] = entries[i].flags;
    levels_[i] = entries[i].level;
  }
  sortType_ = type;
  sortOrder_ = order;
  sorted_ = true;
  StoreSortInfo();
  return 0;
}

// Finds the row before which a header belongs; -1 leaves the choice of place to the caller.
int32_t MessageDBView::SortInsertIndex(NeoMessageHdr* header) {
  if (sortType_ == viewsort::kThread) {
    MessageKey key = header->Key();
    // Only root rows are compared, so a new thread is not put in the middle of another. With roots
    // 10 and 30, key 20 lands on the row of 30, after the replies of 10.
    if (sortOrder_ != 2) {
      for (int32_t i = 0; i < Size(); ++i)
        if (levels_[i] == 0 && keys_[i] > key) return i;
      return -1;
    }
    for (int32_t i = 0; i < Size(); ++i)
      if (levels_[i] == 0 && keys_[i] < key) return i;
    return -1;
  }
  // The binary search below would give a meaningless place in rows that have lost their order.
  if (!sorted_) return -1;
  SortEntry mine{header->Key(), 0, 0, 0, {}};
  ValueOf(db_, sortType_, header, &mine);
  // Rows before lo sort ahead of the new header and rows from hi on do not. The range shrinks
  // until both meet at the insertion place, which may be Size().
  int32_t lo = 0, hi = Size();
  while (lo < hi) {
    int32_t mid = (lo + hi) / 2;
    SortEntry other{keys_[mid], 0, 0, 0, {}};
    NeoMessageHdr* h = db_->HeaderForKey(keys_[mid]);
    if (!h) return -1;
    ValueOf(db_, sortType_, h, &other);
    h->release();
    // In descending order the arguments are swapped, which asks the same question of a mirrored
    // list.
    bool after = sortOrder_ == 2 ? Before(sortType_, mine, other) : Before(sortType_, other, mine);
    if (after) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

MsgError MessageDBView::AddHdr(NeoMessageHdr* header) {
  if (!header) return MsgErrKeyNotFound;
  uint32_t stored = header->FlagBits();
  NeoThreadMessageHdr* thread = db_ ? db_->ThreadForHeader(header) : nullptr;
  // A message counts as ignored through its own flag or its thread's. Without kShowIgnored it gets
  // no row, and the result is still 0.
  bool ignored = (stored & msgflag::kIgnored) || (thread && (thread->Flags() & NeoThreadMessageHdr::kFlagIgnored));
  if (thread) thread->release();
  if (ignored && !(viewFlags_ & kShowIgnored)) return 0;
  bool read = false;
  if (db_) db_->IsRead(header->Key(), &read);
  // Clears the thread bits and the bit 0x01 taken from the stored flags; whether the message is
  // read is answered by IsRead instead.
  uint8_t flags = static_cast<uint8_t>((StoredToRowFlags(stored) & ~0x39u) | (read ? viewrow::kRead : 0));
  if (db_ && db_->ThreadRootKey(header->Key()) == header->Key()) flags |= viewrow::kThreadRoot;
  int32_t at = SortInsertIndex(header);
  // In thread order the row is added as the head of a thread of its own, hence level 0.
  int8_t level = sortType_ == viewsort::kThread ? 0 : header->Level();
  if (at < 0) {
    if (viewFlags_ & kUnreadOnly) level = 0;
    at = sortOrder_ == 2 ? 0 : Size();
    // The row now stands at an end without regard to its value. Clearing sorted_ makes the next
    // Sort of the same type do the full work instead of a mere reversal.
    if (!(sortType_ == viewsort::kThread || sortType_ == viewsort::kKey)) sorted_ = false;
  }
  InsertRow(at, header->Key(), flags, level);
  NotifyRowsChanged(at, 1, 1, nullptr);
  return 0;
}

MsgError MessageDBView::AddKey(MessageKey key, bool) {
  // The second argument has no effect here; ThreadDBView's version uses it to let read messages
  // in.
  NeoMessageHdr* h = db_ ? db_->HeaderForKey(key) : nullptr;
  if (!h) return MsgErrKeyNotFound;
  MsgError r = AddHdr(h);
  h->release();
  return r;
}

// --- threads ----------------------------------------------------------------

MsgError MessageDBView::ExpandByIndex(int32_t row, int32_t* added) {
  // Zeroed before the checks, so an early return leaves a count of 0.
  if (added) *added = 0;
  if (!db_ || row < 0 || row >= Size()) return MsgErrKeyNotFound;
  NeoThreadMessageHdr* thread = db_->ThreadForKey(keys_[row]);
  if (!thread) return MsgErrKeyNotFound;
  // Marked open and announced before the messages are listed, so the row counts as open even if no
  // row follows it.
  flags_[row] &= static_cast<uint8_t>(~viewrow::kCollapsed);
  NotifyRowsChanged(row, 1, 2, nullptr);
  // One place more than the thread has members, so a single call can return the whole thread.
  size_t most = thread->MemberKeys().size() + 1;
  std::vector<MessageKey> keys(most);
  std::vector<uint8_t> bytes(most);
  std::vector<int8_t> levels(most);
  int64_t cursor = 0;
  int32_t count = 0;
  MsgError r = db_->ListThreadMessages(thread, 0, &cursor, static_cast<int32_t>(most), keys.data(), bytes.data(),
                                       levels.data(), &count);
  if (r != 0) return r;
  std::vector<MessageKey> newKeys;
  std::vector<uint8_t> newFlags;
  std::vector<int8_t> newLevels;
  std::vector<int8_t> stack;  // unread-only views: the levels of the rows kept
  for (int32_t i = 0; i < count; ++i) {
    // The row that was opened already shows this message.
    if (keys[i] == keys_[row]) continue;
    // Skipping read messages leaves gaps in the levels, so these are rebuilt. The stack holds the
    // stored levels of the kept ancestors, and its depth gives the new level. Unread messages
    // stored at levels 2, 3 and 1 come out as 1, 2 and 1: the last one pops both others first.
    if (viewFlags_ & kUnreadOnly) {
      if (bytes[i] & viewrow::kRead) continue;
      while (!stack.empty() && stack.back() >= levels[i]) stack.pop_back();
      int8_t level = static_cast<int8_t>(stack.size() + 1);
      stack.push_back(levels[i]);
      levels[i] = level;
    }
    newKeys.push_back(keys[i]);
    // The thread bits belong to a thread's root row, so they are removed from the rows below it.
    newFlags.push_back(static_cast<uint8_t>(bytes[i] & ~0x38u));
    // Level 0 would start a new thread for ThreadRootRow and CollapseByIndex, so a second message
    // at the top level is shown at level 1.
    newLevels.push_back(levels[i] > 0 ? levels[i] : 1);
  }
  int32_t n = static_cast<int32_t>(newKeys.size());
  if (n == 0) return 0;
  // The insertion is bracketed by two notices, so listeners hear of it before and after the
  // indexes move.
  NotifyRowsChanging(row + 1, n, 1, nullptr);
  keys_.insert(keys_.begin() + row + 1, newKeys.begin(), newKeys.end());
  flags_.insert(flags_.begin() + row + 1, newFlags.begin(), newFlags.end());
  levels_.insert(levels_.begin() + row + 1, newLevels.begin(), newLevels.end());
  NotifyRowsChangeDone(row + 1, n, 1, nullptr);
  if (added) *added = n;
  return 0;
}

MsgError MessageDBView::CollapseByIndex(int32_t row, int32_t* removed) {
  if (removed) *removed = 0;
  if (!IsValidIndex(row)) return MsgErrBadRow;
  // Already closed, or in a flat order where the rows below are not this thread's messages. The
  // row passed in should be a thread's root.
  if ((flags_[row] & viewrow::kCollapsed) || !InThreadSort()) return 0;
  flags_[row] |= viewrow::kCollapsed;
  NotifyRowsChanged(row, 1, 2, nullptr);
  // The thread's messages are the unbroken run of rows with a level above 0; the next level 0
  // begins another thread.
  int32_t n = 0;
  while (row + 1 + n < Size() && levels_[row + 1 + n] > 0) ++n;
  if (n == 0) return 0;
  NotifyRowsChanging(row + 1, -n, 1, nullptr);
  EraseRows(row + 1, n);
  NotifyRowsChangeDone(row + 1, -n, 1, nullptr);
  if (removed) *removed = n;
  return 0;
}

MsgError MessageDBView::ToggleExpansion(int32_t row, int32_t* delta) {
  if (delta) *delta = 0;
  // Any row of the thread will do. The delta is positive for rows that came and negative for rows
  // that went: closing a thread with three shown messages gives -3.
  int32_t root = ThreadRootRow(row);
  if (root < 0 || !(flags_[root] & viewrow::kHasChildren)) return MsgErrNotThread;
  int32_t n = 0;
  MsgError r = 0;
  if (flags_[root] & viewrow::kCollapsed) {
    r = ExpandByIndex(root, &n);
  } else {
    r = CollapseByIndex(root, &n);
    n = -n;
  }
  if (delta) *delta = n;
  return r;
}

MsgError MessageDBView::ExpandAll() {
  // Goes from the bottom up, because opening a thread inserts rows below it and so leaves the
  // indexes still to be visited unchanged.
  for (int32_t row = Size() - 1; row >= 0; --row)
    if ((flags_[row] & viewrow::kCollapsed) && (flags_[row] & viewrow::kHasChildren)) {
      MsgError r = ExpandByIndex(row, nullptr);
      if (r != 0) return r;
    }
  return 0;
}

MsgError MessageDBView::CollapseAll() {
  // Going down works here, since closing removes the rows just below and the next index is then
  // the following thread's root. Size() is read anew on each pass.
  for (int32_t row = 0; row < Size(); ++row)
    if (levels_[row] == 0 && (flags_[row] & viewrow::kHasChildren) && !(flags_[row] & viewrow::kCollapsed)) {
      MsgError r = CollapseByIndex(row, nullptr);
      if (r != 0) return r;
    }
  return 0;
}

// The sign tells the state: a negative count is the number of rows shown under an open thread, a
// positive one the messages hidden in a closed thread.
int32_t MessageDBView::ThreadCountAt(int32_t row) {
  int32_t root = ThreadRootRow(row);
  if (root < 0 || !(flags_[root] & viewrow::kHasChildren) || !db_) return 0;
  if (!(flags_[root] & viewrow::kCollapsed)) {
    int32_t n = 0;
    while (root + 1 + n < Size() && levels_[root + 1 + n] > 0) ++n;
    return -n;
  }
  NeoThreadMessageHdr* thread = db_->ThreadForKey(keys_[root]);
  if (!thread) return 0;
  // The root is itself on screen and must not be counted. In an unread-only view it is subtracted
  // only when unread: with three unread messages the result is 2 if the root is one of them,
  // otherwise 3.
  int32_t count = (viewFlags_ & kUnreadOnly) ? thread->UnreadCount() - ((flags_[root] & viewrow::kRead) ? 0 : 1)
                                             : thread->MessageCount() - 1;
  thread->release();
  return count > 0 ? count : 0;
}

MsgError MessageDBView::SetThreadReadByKey(MessageKey key, bool read) {
  NeoThreadMessageHdr* thread = db_ ? db_->ThreadForKey(key) : nullptr;
  if (!thread) return MsgErrKeyNotFound;
  // Works from a copy of the member list, so the thread can be released before the marking begins.
  std::vector<NeoID> members = thread->MemberKeys();
  thread->release();
  for (NeoID member : members) {
    bool isRead = false;
    // Messages already in the wanted state are left alone, which saves a change and its notices.
    // One whose state cannot be read is skipped.
    if (db_->IsRead(member, &isRead) == 0 && isRead != read) db_->MarkRead(member, read, nullptr);
  }
  return 0;
}

MsgError MessageDBView::SetThreadIgnored(NeoThreadMessageHdr* thread, int32_t row, bool ignored) {
  if (!db_ || !thread || !IsValidIndex(row)) return MsgErrBadArgument;
  MsgError r = db_->MarkThreadIgnored(thread, keys_[row], ignored, &listener_);
  if (r != 0) return r;
  // The database was given this view's own listener, which ignores the echo, so the row has to be
  // announced here.
  NotifyRowsChanged(row, 1, 2, nullptr);
  // Ignoring a thread also marks its messages read. Turning it off again does not make them
  // unread.
  return ignored ? SetThreadReadByKey(keys_[row], true) : 0;
}

MsgError MessageDBView::SetThreadWatched(NeoThreadMessageHdr* thread, int32_t row, bool watched) {
  if (!db_ || !thread || !IsValidIndex(row)) return MsgErrBadArgument;
  MsgError r = db_->MarkThreadWatched(thread, keys_[row], watched, &listener_);
  if (r != 0) return r;
  NotifyRowsChanged(row, 1, 2, nullptr);
  return 0;
}

namespace {
// Switches the flag on the thread of each given row. A row that is invalid or has no thread is
// passed over. A failure does not stop the rest, and the error returned is the last one met.
MsgError ToggleThreadRows(MessageDBView* view, MessageDB* db, const int32_t* rows, int32_t count, uint32_t bit) {
  if (!db || !rows || count <= 0) return MsgErrBadArgument;
  std::vector<int32_t> sorted(rows, rows + count);
  // Handled from the highest row down, so that rows removed or added on the way do not shift the
  // indexes still waiting.
  std::sort(sorted.begin(), sorted.end());
  MsgError status = 0;
  for (auto at = sorted.rbegin(); at != sorted.rend(); ++at) {
    if (!view->IsValidIndex(*at)) continue;
    NeoThreadMessageHdr* thread = db->ThreadForKey(view->KeyAt(*at));
    if (!thread) continue;
    // The new state is the opposite of what this thread has now, so a mixed selection stays mixed.
    const bool on = (thread->Flags() & bit) == 0;
    MsgError r = bit == NeoThreadMessageHdr::kFlagIgnored ? view->SetThreadIgnored(thread, *at, on)
                                                          : view->SetThreadWatched(thread, *at, on);
    thread->release();
    if (r != 0) status = r;
  }
  return status;
}
}  // namespace

MsgError MessageDBView::ToggleIgnoreRows(const int32_t* rows, int32_t count) {
  return ToggleThreadRows(this, db_, rows, count, NeoThreadMessageHdr::kFlagIgnored);
}

MsgError MessageDBView::ToggleWatchRows(const int32_t* rows, int32_t count) {
  return ToggleThreadRows(this, db_, rows, count, NeoThreadMessageHdr::kFlagWatched);
}

// --- addresses --------------------------------------------------------------

namespace {
// Splits each text into its addresses and hands them over in order.
MsgError HandOverAddresses(MSG_Pane* pane, const std::vector<std::string>& texts, bool lastRow, void* book,
                           MSG_AddSenderCallback callback) {
  // All the addresses are collected before the first is handed over, because the very last one has
  // to be marked as such.
  std::vector<std::pair<std::string, std::string>> found;
  for (const std::string& text : texts) {
    char *names = nullptr, *boxes = nullptr;
    const int n = MSG_SplitAddressList(text.c_str(), &names, &boxes);
    // Names and addresses arrive as two runs of strings, each ended by a zero byte. Both pointers
    // move on by length plus one, so a name of three bytes is followed by a step of four.
    const char* name = names;
    const char* box = boxes;
    for (int i = 0; i < n && name && box; ++i) {
      // An entry without an address is dropped, but both pointers still advance, so names and
      // addresses stay paired.
      if (*box) found.emplace_back(name, box);
      name += std::strlen(name) + 1;
      box += std::strlen(box) + 1;
    }
    std::free(names);
    std::free(boxes);
  }
  for (size_t i = 0; i < found.size(); ++i) {
    // An empty name is passed as null. The strings live only as long as this function, so a
    // callback that needs them later must copy them.
    const char* name = found[i].first.empty() ? nullptr : found[i].first.c_str();
    // The flag is true just for the final address of the final row. A result other than 0 from the
    // callback ends the loop and is returned.
    if (int r = callback(pane, book, name, found[i].second.c_str(), lastRow && i + 1 == found.size()); r != 0) return r;
  }
  return 0;
}

std::string Owned(char* text) {
  // Takes over a text allocated with malloc and frees it; null becomes an empty string.
  std::string out = text ? text : "";
  std::free(text);
  return out;
}
}  // namespace

MsgError MessageDBView::AddressesOfRow(MSG_Pane* pane, int32_t row, bool lastRow, bool sentMail, void* book,
                                       MSG_AddSenderCallback callback) {
  if (!db_ || !callback) return MsgErrBadArgument;
  if (!IsValidIndex(row)) return MsgErrBadRow;
  NeoMessageHdr* header = db_->HeaderForKey(keys_[row]);
  if (!header) return MsgErrKeyNotFound;
  std::vector<std::string> texts;
  // Only mail headers have a recipient list, so for other kinds the cast gives null and the author
  // is used, even in a sent folder.
  auto* mail = dynamic_cast<MailMessageHdr*>(header);
  if (sentMail && mail) {
    texts.push_back(Owned(mail->RecipientsText(db_->Database())));
  } else {
    char author[1024] = "";
    header->AuthorText(author, sizeof author, db_->Database());
    texts.emplace_back(author);
  }
  // The texts are copies, so the header can go before the callback runs.
  header->release();
  return HandOverAddresses(pane, texts, lastRow, book, callback);
}

MsgError MessageDBView::AllAddressesOfRow(MSG_Pane* pane, int32_t row, bool lastRow, void* book,
                                          MSG_AddSenderCallback callback) {
  if (!db_ || !callback) return MsgErrBadArgument;
  if (!IsValidIndex(row)) return MsgErrBadRow;
  NeoMessageHdr* header = db_->HeaderForKey(keys_[row]);
  if (!header) return MsgErrKeyNotFound;
  std::vector<std::string> texts;
  // Recipients come first, then copies. For a header that is not mail the list stays empty, the
  // callback is not called and the result is 0.
  if (auto* mail = dynamic_cast<MailMessageHdr*>(header)) {
    texts.push_back(Owned(mail->RecipientsText(db_->Database())));
    texts.push_back(Owned(mail->CcText(db_->Database())));
  }
  header->release();
  return HandOverAddresses(pane, texts, lastRow, book, callback);
}

// --- lines ------------------------------------------------------------------

MsgError MessageDBView::GetMessageLines(int32_t first, int32_t count, MessageLine* lines, int32_t* filled) {
  return FillLines(first, count, lines, filled);
}

MsgError MessageDBView::GetFullMessageLines(int32_t first, int32_t count, FullMessageLine* lines, int32_t* filled) {
  return FillLines(first, count, lines, filled);
}

// One body for both kinds of line; if constexpr picks the database call that fits the type. On an
// error the count tells how many leading lines are complete.
template <typename Line>
MsgError MessageDBView::FillLines(int32_t first, int32_t count, Line* lines, int32_t* filled) {
  if (filled) *filled = 0;
  if (!lines || count < 0) return MsgErrBadArgument;
  if (!db_) return MsgErrFailure;
  for (int32_t i = 0; i < count; ++i) {
    int32_t row = first + i;
    Line* line = &lines[i];
    std::memset(line, 0, sizeof *line);
    // A request past the end fills what there is and then fails: with 10 rows, a first row of 8
    // and a count of 5, two lines are filled and MsgErrKeyNotFound is returned.
    if (!IsValidIndex(row)) return MsgErrKeyNotFound;
    MsgError r = 0;
    if constexpr (std::is_same_v<Line, FullMessageLine>) r = db_->GetFullMessageLine(keys_[row], line);
    else r = db_->GetMessageLine(keys_[row], line);
    if (r != 0) return r;
    // For the flags that a row byte can hold, the row has the last word over the database, which
    // also brings in the thread bits kept only by the view.
    line->flags = (line->flags & ~ViewExpressibleMask()) | MSG_StoredToMessageFlags(flags_[row] & 0x7d);
    line->level = InThreadSort() ? levels_[row] : 0;
    // In thread order level 0 marks the root. In a flat order the level says nothing about the
    // row's place, so the root bit is used.
    bool rootLine = InThreadSort() ? levels_[row] == 0 : (flags_[row] & viewrow::kThreadRoot) != 0;
    if (rootLine) {
      if (NeoThreadMessageHdr* thread = db_->ThreadForKey(keys_[row])) {
        if (InThreadSort()) {
          int32_t c = thread->MessageCount() - 1;
          if (viewFlags_ & kUnreadOnly) {
            // A closed thread counts its unread messages without the root, an open one the rows
            // really shown under it, so the number agrees with an unread-only list.
            if (flags_[row] & viewrow::kCollapsed) {
              c = thread->UnreadCount() - ((flags_[row] & viewrow::kRead) ? 0 : 1);
            } else {
              c = 0;
              while (row + 1 + c < Size() && levels_[row + 1 + c] > 0) ++c;
            }
          }
          // Clamped at 0 before the cast, since a negative count would wrap to a large unsigned
          // number.
          line->count1 = static_cast<uint16_t>(c > 0 ? c : 0);
          line->count2 = thread->UnreadCount();
        }
        uint32_t tf = thread->Flags();
        line->flags = (line->flags & ~(kIfaceIgnored | kIfaceWatched)) |
                      ((tf & NeoThreadMessageHdr::kFlagIgnored) ? kIfaceIgnored : 0) |
                      ((tf & NeoThreadMessageHdr::kFlagWatched) ? kIfaceWatched : 0);
        thread->release();
      }
    }
    if (filled) ++*filled;
  }
  return 0;
}

// --- navigation -------------------------------------------------------------

int32_t MessageDBView::NextUnread(int32_t from, int32_t* threadRow) {
  // Searches from the given row down and opens closed threads that hold unread messages. The new
  // rows follow directly, so the loop walks into them; it may therefore change the rows even
  // though it is a search.
  for (int32_t r = from < 0 ? 0 : from; r < Size(); ++r) {
    if (!(flags_[r] & viewrow::kRead)) {
      if (threadRow) *threadRow = ThreadRootRow(r);
      return r;
    }
    if (InThreadSort() && (flags_[r] & viewrow::kCollapsed) && (flags_[r] & viewrow::kHasChildren)) {
      NeoThreadMessageHdr* thread = db_ ? db_->ThreadForKey(keys_[r]) : nullptr;
      bool unread = thread && thread->UnreadCount() > 0;
      if (thread) thread->release();
      if (unread) ExpandByIndex(r, nullptr);
    }
  }
  return -1;
}

MsgError MessageDBView::Navigate(int32_t row, int32_t motion, MessageKey* key, int32_t* rowOut, int32_t* threadRow,
                                 bool wrap) {
  // Moves by numbered motion. The outputs start as nothing found, and a search that finds no
  // target still returns 0, so the caller must look at the row and not only at the result.
  if (!key || !rowOut || !threadRow) return MsgErrBadArgument;
  *key = kMsgKeyNone;
  *rowOut = -1;
  *threadRow = -1;
  int32_t last = Size() - 1;
  int32_t found = -1;
  switch (motion) {
    case 0: found = Size() > 0 ? 0 : -1; break;
    // Clamped to the last row, so moving on from the end stays there; the motion back is clamped
    // at 0 in the same way.
    case 1: found = Size() > 0 ? std::min(row + 1, last) : -1; break;
    case 2: found = Size() > 0 ? std::max(row - 1, 0) : -1; break;
    case 3: found = last; break;
    case 4:
    case 5: {
      // The key is kept rather than the row, because the search may open threads and move the
      // rows.
      MessageKey start = KeyAt(row);
      found = NextUnread(motion == 4 ? 0 : row + 1, threadRow);
      if (found < 0 && wrap && motion == 5) {
        found = NextUnread(0, threadRow);
        // After wrapping round, arriving at the starting message means there is no other unread
        // one.
        if (found >= 0 && keys_[found] == start) found = -1;
      }
      break;
    }
    case 6:
      for (int32_t r = std::min(row, Size()) - 1; r >= 0 && found < 0; --r) {
        if (InThreadSort() && (flags_[r] & viewrow::kCollapsed) && (flags_[r] & viewrow::kHasChildren)) {
          int32_t added = 0;
          NeoThreadMessageHdr* thread = db_ ? db_->ThreadForKey(keys_[r]) : nullptr;
          bool unread = thread && thread->UnreadCount() > 0;
          if (thread) thread->release();
          if (unread && ExpandByIndex(r, &added) == 0 && added > 0) {
            // The loop's own decrement follows, so the search goes on at the last inserted row:
            // from row 4 with three rows added, r becomes 8 and then 7. When it climbs back to row
            // 4 the thread is open and is not expanded again.
            r += added + 1;  // search the opened thread from its end
            continue;
          }
        }
        if (!(flags_[r] & viewrow::kRead)) found = r;
      }
      if (found >= 0) *threadRow = ThreadRootRow(found);
      break;
    case 7:
      // An unread message in a closed thread has no row, so the threads are opened before the
      // search from the end.
      ExpandAll();
      for (int32_t r = Size() - 1; r >= 0 && found < 0; --r)
        if (!(flags_[r] & viewrow::kRead)) found = r;
      break;
    case 8:
      // Marks the whole thread read, not just this message, and then moves on like motion 5 with
      // wrapping.
      if (IsValidIndex(row)) SetThreadReadByKey(keys_[row], true);
      return Navigate(row, 5, key, rowOut, threadRow, true);
    case 63: {
      const int32_t root = ThreadRootRow(row);
      if (root < 0 || ToggleIgnoreRows(&root, 1) != 0) return 0;
      bool ignored = false;
      // The toggle may have switched ignoring off; in that case the position stays where it was.
      if (db_->IsThreadIgnored(keys_[root], &ignored) != 0 || !ignored) {
        *rowOut = row;
        *key = KeyAt(row);
        return 0;
      }
      // A newly ignored thread is closed and then left through motion 8, which goes to the next
      // unread message.
      CollapseByIndex(root, nullptr);
      return Navigate(root, 8, key, rowOut, threadRow, wrap);
    }
    case 14:
      if (IsValidIndex(row) && db_) db_->AddLaterEntry(keys_[row], 0);
      return Navigate(row, 5, key, rowOut, threadRow, true);
    case 13:
      // Read More: the window has shown all of the message; reading goes
      // on at the next unread one.
      return Navigate(row, 5, key, rowOut, threadRow, true);
    case 17:
    case 18:
      // Looks only at rows that are present; unlike the unread motions, it does not open closed
      // threads.
      for (int32_t r = motion == 17 ? 0 : row + 1; r < Size() && found < 0; ++r)
        if (r >= 0 && (flags_[r] & viewrow::kMarked)) found = r;
      break;
    case 19:
      for (int32_t r = std::min(row, Size()) - 1; r >= 0 && found < 0; --r)
        if (flags_[r] & viewrow::kMarked) found = r;
      break;
    case 20:
      // Expanding is allowed here, so the first new message is reached even inside a closed
      // thread.
      if (db_ && db_->HasNewMessages()) found = FindIndexForKey(db_->FirstNewKey(), true);
      break;
    default: return MsgErrNotSupported;
  }
  *rowOut = found;
  if (IsValidIndex(found)) *key = keys_[found];
  return 0;
}

MsgError MessageDBView::NavigateStatus(int32_t motion, int32_t row, bool* possible, const char** label) {
  // Says whether a motion could succeed and what to call it, without changing rows: where Navigate
  // would open a closed thread, this only asks for its unread count. Motions without a text leave
  // the label null.
  bool on = false;
  const char* text = nullptr;
  auto anyUnread = [&](int32_t from, int32_t to) {
    // The range includes its start and excludes its end, and is cut to the existing rows, so
    // callers may pass row + 1 or a row of -1.
    for (int32_t r = std::max(from, 0); r < std::min(to, Size()); ++r) {
      if (!(flags_[r] & viewrow::kRead)) return true;
      if ((flags_[r] & viewrow::kCollapsed) && db_) {
        NeoThreadMessageHdr* thread = db_->ThreadForKey(keys_[r]);
        bool unread = thread && thread->UnreadCount() > 0;
        if (thread) thread->release();
        if (unread) return true;
      }
    }
    return false;
  };
  auto anyMarked = [&](int32_t from, int32_t to) {
    for (int32_t r = std::max(from, 0); r < std::min(to, Size()); ++r)
      if (flags_[r] & viewrow::kMarked) return true;
    return false;
  };
  switch (motion) {
    case 0:
      on = Size() > 0;
      text = "First Message";
      break;
    case 1:
      on = row + 1 < Size();
      text = "Message";
      break;
    case 2:
      on = row > 0 && row <= Size();
      text = "Message";
      break;
    case 3:
      on = Size() > 0;
      text = "Last Message";
      break;
    case 4:
      on = anyUnread(0, Size());
      text = "First Unread Message";
      break;
    case 5:
      // The search wraps round, so unread messages before the row count too. It is off only when
      // nothing is unread or when the row itself is the sole place with unread messages.
      on = anyUnread(0, Size()) && !(anyUnread(row, row + 1) && !anyUnread(0, row) && !anyUnread(row + 1, Size()));
      text = "Unread Message";
      break;
    case 6:
      on = anyUnread(0, row);
      text = "Unread Message";
      break;
    case 7:
      on = anyUnread(0, Size());
      text = "Last Unread";
      break;
    case 8:
      on = anyUnread(0, Size());
      text = "Unread Thread";
      break;
    case 17:
      on = anyMarked(0, Size());
      text = "First Flagged Message";
      break;
    case 18:
      on = anyMarked(row + 1, Size());
      text = "Flagged Message";
      break;
    case 19:
      on = anyMarked(0, row);
      text = "Flagged Message";
      break;
    case 20: on = db_ && db_->HasNewMessages(); break;
    case 13:
      on = true;
      text = "Read More";
      break;
    case 63: on = true; break;
    default: break;
  }
  if (possible) *possible = on;
  if (label) *label = text;
  return 0;
}

// --- threaded view ----------------------------------------------------------

ThreadDBView::ThreadDBView() {
  // Starts in ascending thread order; the base Open adds the ignored and unread-only flags for the
  // folder and type.
  sortType_ = viewsort::kThread;
  sortOrder_ = 1;
  viewFlags_ = kThreadedView;
}

MsgError ThreadDBView::Open(MessageDB* db, uint32_t viewType, int32_t* count, bool listNow) {
  // The base part runs first because the listing depends on the database, type and flags that it
  // sets.
  MsgError r = MessageDBView::Open(db, viewType, count, listNow);
  if (r != 0) return r;
  return InitThreadedView(count, listNow);
}

namespace {
// Lets a lambda serve as the database's thread filter, so WantsThread can be consulted for each
// thread listed.
struct ViewThreadFilter : MessageDB::ThreadFilter {
  explicit ViewThreadFilter(std::function<bool(NeoThreadMessageHdr*)> f) : accept(std::move(f)) {}
  bool Accept(NeoThreadMessageHdr* thread) override { return accept(thread); }
  std::function<bool(NeoThreadMessageHdr*)> accept;
};
}  // namespace

MsgError ThreadDBView::ListAllThreads(int32_t* count) {
  // Fills the view in one go, in batches of up to 200 threads, until ListThreads sets the cursor
  // to -1. The count is added to, not reset, so the caller must start it at 0.
  keys_.clear();
  flags_.clear();
  levels_.clear();
  ViewThreadFilter filter([this](NeoThreadMessageHdr* t) { return WantsThread(t); });
  constexpr int32_t kBatch = 200;
  MessageKey keys[kBatch];
  uint32_t flags[kBatch];
  int8_t levels[kBatch];
  int64_t cursor = 0;
  while (cursor != -1) {
    int32_t n = 0;
    MsgError r =
        db_->ListThreads(&cursor, (viewFlags_ & kUnreadOnly) != 0, keys, flags, levels, kBatch, &n, &filter, nullptr);
    if (r != 0) {
      // A walk that fails marks the summary as not valid before the error is returned.
      db_->SetSummaryValid(false);
      return MsgErrWalkFailed;
    }
    // May be fewer than were listed, because AddKeys leaves out ignored threads.
    int32_t added = AddKeys(keys, flags, levels, n);
    if (count) *count += added;
  }
  OrderThreadsByKey();
  return 0;
}

// Thread order: by the key of each thread's first row.
void ThreadDBView::OrderThreadsByKey() {
  // Sorts a list of indexes instead of the rows, so that one order can be applied to all three
  // arrays. Rows move one by one, so it expects one row per thread, as a listing leaves them.
  std::vector<size_t> order(keys_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) { return keys_[a] < keys_[b]; });
  std::vector<MessageKey> k;
  std::vector<uint8_t> f;
  std::vector<int8_t> l;
  for (size_t i : order) {
    k.push_back(keys_[i]);
    f.push_back(flags_[i]);
    l.push_back(levels_[i]);
  }
  keys_.swap(k);
  flags_.swap(f);
  levels_.swap(l);
  sortType_ = viewsort::kThread;
  sortOrder_ = 1;
  sorted_ = true;
}

MsgError ThreadDBView::ListThreadsStep(int64_t* cursor, int32_t most, int32_t* done) {
  // Lists a limited number of threads per call, for a view opened with MsgErrListLater. A cursor
  // of 0 starts afresh, -1 means finished and is refused. Call it until the cursor is -1, then
  // call ListingEnded.
  if (!db_ || !cursor || *cursor == -1 || most <= 0) return MsgErrFailure;
  if (*cursor == 0) {
    EraseRows(0, Size());
    savedValid_ = false;
  }
  ViewThreadFilter filter([this](NeoThreadMessageHdr* t) { return WantsThread(t); });
  std::vector<MessageKey> keys(static_cast<size_t>(most));
  std::vector<uint32_t> flags(static_cast<size_t>(most));
  std::vector<int8_t> levels(static_cast<size_t>(most));
  int32_t n = 0;
  MsgError r = db_->ListThreads(cursor, (viewFlags_ & kUnreadOnly) != 0, keys.data(), flags.data(), levels.data(), most,
                                &n, &filter, done);
  if (r != 0) {
    db_->SetSummaryValid(false);
    *cursor = -1;
    return MsgErrWalkFailed;
  }
  // The size before the append is the first new row, which the notice below needs.
  const int32_t first = Size();
  const int32_t added = AddKeys(keys.data(), flags.data(), levels.data(), n);
  if (added > 0) NotifyRowsChanged(first, added, 1, nullptr);
  return 0;
}

MsgError ThreadDBView::ListingEnded(uint32_t storedType, uint8_t storedOrder) {
  if (!db_) return MsgErrFailure;
  // No row comes or goes here, but many may move, so the reordering is announced as a pair with
  // code 4 and a count of 0.
  NotifyRowsChanging(0, 0, 4, nullptr);
  OrderThreadsByKey();
  MsgError r = 0;
  // Only the types from kDate to kRecipient are restored; with any other stored value the view
  // stays in thread order.
  if (storedType >= viewsort::kDate && storedType <= viewsort::kRecipient)
    r = Sort(storedType, storedOrder == 2 ? 2 : 1);
  NotifyRowsChangeDone(0, 0, 4, nullptr);
  return r;
}

MsgError ThreadDBView::InitThreadedView(int32_t* count, bool listNow) {
  keys_.clear();
  flags_.clear();
  levels_.clear();
  savedValid_ = false;
  sortType_ = viewsort::kThread;
  sortOrder_ = 1;
  uint32_t storedType = 0;
  uint8_t storedOrder = 0;
  NeoFolderInfo* info = db_->GetFolderInfoRecord();
  // Read before any sorting, since Sort stores its own type and order over these values.
  if (info) info->GetSortInfo(&storedType, &storedOrder);
  // The view is usable but empty, and the caller does the listing in steps.
  if (!listNow) return MsgErrListLater;
  MsgError r = ListAllThreads(count);
  if (r != 0) return r;
  if (info && storedType >= viewsort::kDate && storedType <= viewsort::kRecipient)
    return Sort(storedType, storedOrder == 2 ? 2 : 1);
  return 0;
}

int32_t ThreadDBView::AddKeys(const MessageKey* keys, const uint32_t* flags, const int8_t* levels, int32_t count) {
  int32_t added = 0;
  for (int32_t i = 0; i < count; ++i) {
    // The listed flags carry the thread's own bits along with those of the message, so an ignored
    // thread is recognised without loading it.
    if ((flags[i] & NeoThreadMessageHdr::kFlagIgnored) && !(viewFlags_ & kShowIgnored)) continue;
    uint8_t byte = static_cast<uint8_t>(StoredToRowFlags(flags[i]) | viewrow::kThreadRoot);
    // Whether a row is closed or has children follows from the thread alone: one with several
    // messages starts closed, a single message gets neither bit.
    byte &= static_cast<uint8_t>(~viewrow::kCollapsed);
    if (flags[i] & NeoThreadMessageHdr::kFlagMany) byte |= viewrow::kCollapsed | viewrow::kHasChildren;
    else byte &= static_cast<uint8_t>(~viewrow::kHasChildren);
    keys_.push_back(keys[i]);
    flags_.push_back(byte);
    levels_.push_back(levels[i]);
    ++added;
  }
  return added;
}

namespace {
// Thread blocks in the opposite order, each root still before its messages.
void ReverseThreads(std::vector<MessageKey>& keys, std::vector<uint8_t>& flags, std::vector<int8_t>& levels) {
  // Walks up from the end and copies a whole block whenever it meets a root. Rows A, B, C, D with
  // levels 0, 1, 1, 0 become D, A, B, C.
  std::vector<MessageKey> k;
  std::vector<uint8_t> f;
  std::vector<int8_t> l;
  int32_t end = static_cast<int32_t>(keys.size());
  for (int32_t start = end - 1; start >= 0; --start) {
    // Row 0 counts as the start of a block whatever its level, so no row can be lost.
    if (levels[start] > 0 && start > 0) continue;
    for (int32_t i = start; i < end; ++i) {
      k.push_back(keys[i]);
      f.push_back(flags[i]);
      l.push_back(levels[i]);
    }
    end = start;
  }
  keys.swap(k);
  flags.swap(f);
  levels.swap(l);
}
}  // namespace

MsgError ThreadDBView::Sort(uint32_t type, uint32_t order) {
  if (order != 2) order = 1;
  if (type == viewsort::kThread && (viewFlags_ & kUnreadOnly)) ExpandThreadsWithUnread();
  MsgError r = SortThreaded(type, order);
  // The saved rows do not outlast a column sort, so the way back to thread order lists the threads
  // anew.
  if (type != viewsort::kThread) savedValid_ = false;
  return r;
}

MsgError ThreadDBView::SortThreaded(uint32_t type, uint32_t order) {
  if (!db_) return MsgErrFailure;
  if (type == viewsort::kThread) {
    if (sortType_ == viewsort::kThread && sorted_) {
      // Turning the direction round moves whole threads; reversing single rows would put replies
      // above their root.
      if (order != sortOrder_) ReverseThreads(keys_, flags_, levels_);
    } else if (savedValid_) {
      uint32_t savedOrder = savedOrder_;
      keys_ = savedKeys_;
      flags_ = savedFlags_;
      levels_ = savedLevels_;
      if (order != savedOrder) ReverseThreads(keys_, flags_, levels_);
    } else {
      int32_t count = 0;
      MsgError r = ListAllThreads(&count);
      if (r != 0) return r;
      if (order != 1) ReverseThreads(keys_, flags_, levels_);
    }
    sortType_ = viewsort::kThread;
    sortOrder_ = order;
    sorted_ = true;
    StoreSortInfo();
    return 0;
  }
  if (sortType_ == viewsort::kThread) {
    savedKeys_ = keys_;
    savedFlags_ = flags_;
    savedLevels_ = levels_;
    savedOrder_ = sortOrder_;
    // A flat sort can only order messages that have rows, so the threads are opened first, while
    // the view still counts as being in thread order.
    ExpandAll();
    savedValid_ = true;
    // If the sort below fails, this stays false, and a later return to thread order does not
    // mistake the opened rows for a finished order.
    sorted_ = false;
  }
  MsgError r = MessageDBView::Sort(type, order);
  if (r != 0) return r;
  return 0;
}

void ThreadDBView::ExpandThreadsWithUnread() {
  // Runs from the bottom up, as in ExpandAll. In an unread-only view ExpandByIndex inserts just
  // the unread messages.
  for (int32_t row = Size() - 1; row >= 0; --row)
    if ((flags_[row] & viewrow::kCollapsed) && (flags_[row] & viewrow::kHasChildren)) ExpandByIndex(row, nullptr);
}

void ThreadDBView::NoteFlagsChanged(int32_t row, uint8_t flags) {
  if (savedValid_ && IsValidIndex(row)) {
    for (size_t i = 0; i < savedKeys_.size(); ++i)
      if (savedKeys_[i] == keys_[row]) {
        savedFlags_[i] = static_cast<uint8_t>((flags & ~0x38u) | (savedFlags_[i] & 0x38u));
        break;
      }
  }
  // These orders depend on flags, so the changed row may now be out of place. It is not moved;
  // clearing sorted_ stops SortInsertIndex from searching such rows and makes the next Sort do the
  // full work.
  if (sortType_ == viewsort::kPriority || sortType_ == viewsort::kStatus || sortType_ == viewsort::kFlagged ||
      sortType_ == viewsort::kUnread)
    sorted_ = false;
}

// Puts a message where the current order wants it. In a flat order it is one row like any other;
// in thread order the result depends on whether its thread is shown and whether that thread is
// open.
MsgError ThreadDBView::AddKey(MessageKey key, bool evenIfRead) {
  NeoMessageHdr* h = db_ ? db_->HeaderForKey(key) : nullptr;
  if (!h) return MsgErrKeyNotFound;
  bool read = false;
  db_->IsRead(key, &read);
  if (viewType_ == 4 && read && !evenIfRead) {
    h->release();
    return 0;
  }
  if (!InThreadSort()) {
    MsgError r = MessageDBView::AddHdr(h);
    h->release();
    return r;
  }
  savedValid_ = false;
  NeoThreadMessageHdr* thread = db_->ThreadForHeader(h);
  // The members, flags and filter result are taken while the thread is held, so it can be released
  // before the rows change.
  std::vector<NeoID> members = thread ? thread->MemberKeys() : std::vector<NeoID>();
  uint32_t threadFlags = thread ? thread->Flags() : 0;
  bool wanted = thread ? WantsThread(thread) : true;
  if (thread) thread->release();
  int32_t rootRow = -1;
  // Any shown member leads to the thread's root row, so the search also works when the view's root
  // differs from the stored one.
  for (NeoID m : members) {
    if (m == key) continue;
    int32_t row = FindIndexForKey(m, false);
    if (row >= 0) {
      rootRow = ThreadRootRow(row);
      break;
    }
  }
  int8_t level = h->Level();
  uint8_t byte = static_cast<uint8_t>((StoredToRowFlags(h->FlagBits()) & ~0x39u) | (read ? viewrow::kRead : 0));
  MsgError r = 0;
  if (rootRow < 0) {
    // These types show threads, not single messages: one that now has something unread enters as a
    // whole, through the row of its first member rather than that of the new message.
    if (viewType_ == 2 || viewType_ == 5) {
      bool watched = threadFlags & NeoThreadMessageHdr::kFlagWatched;
      if (wanted && !(read && !evenIfRead) && (viewType_ == 2 || watched) && !members.empty()) {
        MessageKey root = members.front();
        NeoMessageHdr* rh = db_->HeaderForKey(root);
        if (rh) {
          int32_t at = SortInsertIndex(rh);
          if (at < 0) at = sortOrder_ == 2 ? 0 : Size();
          uint8_t rb = static_cast<uint8_t>((StoredToRowFlags(rh->FlagBits()) & ~0x38u) | 0x10);
          if (members.size() > 1) rb |= (viewFlags_ & kUnreadOnly) ? 0x18 : 0x38;
          rh->release();
          InsertRow(at, root, rb, 0);
          NotifyRowsChanged(at, 1, 1, nullptr);
        }
      }
    } else {
      r = MessageDBView::AddHdr(h);
    }
    h->release();
    return r;
  }
  bool unreadOnly = viewFlags_ & kUnreadOnly;
  // The thread had one message so far, and its row now becomes the head of a thread.
  if (!(flags_[rootRow] & viewrow::kHasChildren)) {
    flags_[rootRow] |= unreadOnly ? 0x18 : 0x38;
    if (level == 0 && (!unreadOnly || !read)) keys_[rootRow] = key;
    NotifyRowsChanged(rootRow, 1, 2, nullptr);
  } else if (flags_[rootRow] & viewrow::kCollapsed) {
    // A reply in a closed thread needs no row. Only a new root matters, because the row shows the
    // root's message.
    if (level == 0 && (!unreadOnly || !read)) {
      keys_[rootRow] = key;
      NotifyRowsChanged(rootRow, 1, 2, nullptr);
    }
  } else if (level == 0) {
    // A new root: the thread is shown again under it.
    CollapseByIndex(rootRow, nullptr);
    // Changed only after the thread was closed. ExpandByIndex leaves out the member whose key the
    // row holds, so with the new key in place the former root comes back as one of the messages
    // below.
    keys_[rootRow] = key;
    flags_[rootRow] = static_cast<uint8_t>(byte | 0x38);
    NotifyRowsChanged(rootRow, 1, 2, nullptr);
    ExpandByIndex(rootRow, nullptr);
  } else {
    // Follows the thread's own order up to the new message and steps past each member that has a
    // row. With members R, A, B, K and rows R and B, A is passed over, B moves the place on, and K
    // lands after B.
    int32_t at = rootRow + 1;
    for (size_t i = 1; i < members.size() && members[i] != key; ++i)
      if (at < Size() && keys_[at] == members[i]) ++at;
    InsertRow(at, key, byte, level > 0 ? level : 1);
    NotifyRowsChanged(at, 1, 1, nullptr);
    // The root line shows the thread's counts, so it is redrawn as well.
    NotifyRowsChanged(rootRow, 1, 2, nullptr);
  }
  h->release();
  return 0;
}

MsgError ThreadDBView::RemoveByIndex(int32_t row) {
  if (!IsValidIndex(row)) return MsgErrBadRow;
  // A reply, or any row in a flat order, has nothing depending on it and is simply removed.
  if (!InThreadSort() || levels_[row] > 0) return MessageDBView::RemoveByIndex(row);
  uint8_t byte = flags_[row];
  MessageKey key = keys_[row];
  // The root of an open thread goes, so the reply that moves up into its index takes over as root.
  // With levels 0, 1, 1 the result is 0, 1 with the thread bits set; if just one reply was left,
  // it becomes a row without them.
  if ((byte & 0x38) == 0x18) {
    MessageDBView::RemoveByIndex(row);
    if (IsValidIndex(row) && levels_[row] > 0) {
      bool more = row + 1 < Size() && levels_[row + 1] > 0;
      flags_[row] = static_cast<uint8_t>((flags_[row] & ~0x38u) | (more ? 0x18 : 0));
      levels_[row] = 0;
      NotifyRowsChanged(row, 1, 2, nullptr);
    }
    return 0;
  }
  if (byte & viewrow::kCollapsed) {
    NeoThreadMessageHdr* thread = db_ ? db_->ThreadForKey(key) : nullptr;
    std::vector<NeoID> members = thread ? thread->MemberKeys() : std::vector<NeoID>();
    if (thread) thread->release();
    // The database may or may not have dropped the message from the thread by now, so its key is
    // taken out of the copy in either case.
    members.erase(std::remove(members.begin(), members.end(), static_cast<NeoID>(key)), members.end());
    if (!members.empty()) {
      NeoMessageHdr* next = db_->HeaderForKey(members.front());
      if (next) {
        bool read = false;
        db_->IsRead(next->Key(), &read);
        uint8_t nb = static_cast<uint8_t>((StoredToRowFlags(next->FlagBits()) & ~0x39u) | (read ? 1 : 0) | 0x10);
        // The row stays and shows the next member instead. With more than one member left it is
        // still a closed thread; with one it is a plain row.
        if (members.size() > 1) nb |= 0x28;
        nb |= members.size() > 1 ? viewrow::kHasChildren : 0;
        next->release();
        keys_[row] = members.front();
        flags_[row] = nb;
        NotifyRowsChanged(row, 1, 2, nullptr);
        return 0;
      }
    }
  }
  // Reached when no other member is left or its header cannot be had, so the row itself
  // disappears.
  return MessageDBView::RemoveByIndex(row);
}

bool ThreadsWithNewView::WantsThread(NeoThreadMessageHdr* thread) {
  // A thread qualifies only while it has unread messages; type 5 asks in addition that it be
  // watched.
  if (!thread || thread->UnreadCount() == 0) return false;
  return viewType_ != 5 || (thread->Flags() & NeoThreadMessageHdr::kFlagWatched);
}

MsgError MessageDBView::SetHdrAt(NeoMessageHdr* header, int32_t row) {
  if (!header) return MsgErrKeyNotFound;
  if (!IsValidIndex(row)) return MsgErrBadRow;
  // Replaces a row's message in place. Unlike UpdateRowFlags it does not keep the row's old thread
  // bits, and the order is not checked, so the caller must know that the header belongs there.
  NotifyRowsChanging(row, 1, 2, nullptr);
  keys_[row] = header->Key();
  flags_[row] = StoredToRowFlags(header->FlagBits());
  levels_[row] = header->Level();
  NotifyRowsChangeDone(row, 1, 2, nullptr);
  return 0;
}

// --- the cacheless view -------------------------------------------------------

namespace {
// One hook for all cacheless views. While it is null, a request for headers ends at once and the
// rows stay unknown.
MSG_CachelessFetch gCachelessFetch = nullptr;
}  // namespace

void MSG_SetCachelessFetch(MSG_CachelessFetch fetch) { gCachelessFetch = fetch; }

CachelessView::CachelessView() {
  sortType_ = viewsort::kKey;
  sortOrder_ = 1;
  viewFlags_ = kThreadedView;
}

MsgError CachelessView::Open(MessageDB* db, uint32_t viewType, int32_t* count, bool listNow) {
  MsgError r = MessageDBView::Open(db, viewType, count, listNow);
  if (r != 0) return r;
  r = InitCachelessView();
  // Set to the number of rows, placeholders included, so it can be far above the number of headers
  // at hand.
  if (count) *count = Size();
  return r;
}

MsgError CachelessView::InitCachelessView() {
  sortType_ = viewsort::kKey;
  sortOrder_ = 1;
  folder_ = db_ ? db_->GetFolder() : nullptr;
  // Every message of the folder has its row before any header is fetched.
  ReserveRows();
  return 0;
}

void CachelessView::ReserveRows() {
  if (reserved_ || !db_) return;
  // Set before the total is known, so an empty folder is not asked again for each line;
  // NoteServerCount adds rows later if messages turn up.
  reserved_ = true;
  NeoFolderInfo* info = db_->GetFolderInfoRecord();
  const int32_t total = info ? info->MessageCount() : 0;
  if (total <= 0) return;
  keys_.assign(size_t(total), kUnknownRow);
  flags_.assign(size_t(total), 0);
  levels_.assign(size_t(total), 0);
}

MsgError CachelessView::AppendHdr(NeoMessageHdr* header) {
  if (!header) return MsgErrKeyNotFound;
  uint8_t flags = StoredToRowFlags(header->FlagBits());
  if (db_ && db_->ThreadRootKey(header->Key()) == header->Key()) flags |= viewrow::kThreadRoot;
  const int8_t level = (viewFlags_ & kUnreadOnly) ? 0 : header->Level();
  // Added at the end without looking for a sorted place, and without the check for ignored threads
  // that AddHdr makes.
  const int32_t at = Size();
  InsertRow(at, header->Key(), flags, level);
  NotifyRowsChanged(at, 1, 1, nullptr);
  return 0;
}

MsgError CachelessView::GetMessageLines(int32_t first, int32_t count, MessageLine* lines, int32_t* filled) {
  if (filled) *filled = 0;
  if (!lines || count < 0) return MsgErrBadArgument;
  if (!db_) return MsgErrFailure;
  if (!reserved_) ReserveRows();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t row = first + i;
    MessageLine* line = &lines[i];
    std::memset(line, 0, sizeof *line);
    // Lets the caller recognise a line whose header has not arrived; a known row gets its contents
    // from the database below.
    line->key = kUnknownRow;
    if (!IsValidIndex(row)) return MsgErrKeyNotFound;
    const MessageKey key = keys_[row];
    if (key != kUnknownRow && key != kFetchingRow) {
      MsgError r = db_->GetMessageLine(key, line);
      if (r != 0) return r;
      line->flags = (line->flags & ~ViewExpressibleMask()) | MSG_StoredToMessageFlags(flags_[row] & 0x7d);
      line->level = 0;
    } else if (key == kUnknownRow && folder_) {
      // Sequence numbers count from 1. Scrolling up (the row below known,
      // the one above not) fetches the ten before; else from this row on.
      int32_t start = row + 1;
      // The end is inclusive. A request for fewer than 10 lines fetches 11 messages: row 20 asks
      // for 21 to 31. A larger one fetches what is left of it: 30 lines from row 0, reaching an
      // unknown row 5, ask for 6 to 30.
      int32_t end = start + (count < 10 ? 11 : count - i) - 1;
      const bool belowKnown = row + 1 < Size() && keys_[row + 1] != kUnknownRow && keys_[row + 1] != kFetchingRow;
      const bool aboveUnknown = row > 0 && keys_[row - 1] == kUnknownRow;
      if (belowKnown && aboveUnknown) {
        end = start;
        // The fetch ends at this row and reaches back over ten messages: row 20 asks for 12 to 21.
        // Near the top it stops at 1, so row 5 asks for 1 to 6.
        start = start > 10 ? start - 9 : 1;
      }
      if (end > Size()) end = Size();
      // Kept as row indexes, which count from 0, while the fetch itself is given numbers from 1.
      fetchFirst_ = start - 1;
      fetchLast_ = end - 1;
      // Marks the rows as under way, so the next turns of this loop and later calls do not ask for
      // them again.
      for (int32_t r = start - 1; r < end; ++r)
        if (keys_[r] == kUnknownRow) keys_[r] = kFetchingRow;
      // With no hook, or one that declines, the marks are undone at once so that a later request
      // can try again.
      if (!gCachelessFetch || !gCachelessFetch(folder_, this, start, end)) FetchEnded(this, start, end);
    }
    if (filled) ++*filled;
  }
  return 0;
}

bool CachelessView::IsOpen(const CachelessView* view) {
  if (!view) return false;
  // Only compares the pointer with the registry and does not follow it, so it can be asked about a
  // view that has since been deleted.
  auto& views = OpenViews();
  return std::find(views.begin(), views.end(), view) != views.end();
}

void CachelessView::NoteServerCount(MessageDB* db, int32_t count) {
  if (!db || count < 0) return;
  // Walks a copy, because a listener that hears of the change may open or close views and so alter
  // the registry during the loop.
  for (MessageDBView* v : std::vector<MessageDBView*>(OpenViews())) {
    auto* view = dynamic_cast<CachelessView*>(v);
    if (!view || view->db_ != db) continue;
    view->reserved_ = true;
    const int32_t had = view->Size();
    if (count > had) {
      // New messages are taken to be at the end, as unknown rows that are fetched once they are
      // asked for.
      view->keys_.resize(size_t(count), kUnknownRow);
      view->flags_.resize(size_t(count), 0);
      view->levels_.resize(size_t(count), 0);
      view->NotifyRowsChanged(had, count - had, 1, nullptr);
    } else if (count < had) {
      // The surplus is cut from the end: going from 50 to 47 removes rows 47 to 49 and is
      // announced as -3 rows at 47.
      view->EraseRows(count, had - count);
      view->NotifyRowsChanged(count, count - had, 1, nullptr);
    }
  }
}

void CachelessView::FetchEnded(CachelessView* view, int32_t first, int32_t last) {
  // The view may have been closed while the fetch was running, so this comes before any access to
  // it.
  if (!IsOpen(view)) return;
  // The numbers count from 1 and include the last, so they cover rows first - 1 to last - 1. Rows
  // that received their key stay; those still waiting become unknown again and can be requested
  // anew.
  for (int32_t r = first - 1; r < last && r < view->Size(); ++r)
    if (r >= 0 && view->keys_[r] == kFetchingRow) view->keys_[r] = kUnknownRow;
}
