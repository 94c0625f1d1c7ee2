// Message views: the ordered rows a message list shows for one summary. A
// row is a key, a flag byte and a thread level. Views sort by a dozen keys,
// thread (rows are thread roots, expanded threads show their messages below
// the root), expand and collapse, navigate, and follow their summary's
// change notices. A view announces its own row changes to the panes that
// listen to it. Views are shared: one summary and view type give one view.
#pragma once

#include <cstdint>
#include <vector>

#include "mail/store/msgdb.h"

class MessageDBView;
class MSG_Pane;
class NeoThreadMessageHdr;

// Hands one name (null when the address has none) and address to an
// address book on the pane's behalf; the last of a hand-over is flagged.
// 0, or the error that ends the hand-over.
using MSG_AddSenderCallback = int (*)(MSG_Pane* pane, void* book, const char* name, const char* address, bool last);

inline constexpr MsgError MsgErrBadRow = 0xf800fff1;
inline constexpr MsgError MsgErrBadViewType = 0xf800fff0;
inline constexpr MsgError MsgErrNotThread = 0xff00ffe2;
inline constexpr MsgError MsgErrListLater = 0xff00ffe4;
inline constexpr MsgError MsgErrNotViewUrl = 0xff00fff5;

namespace viewrow {
inline constexpr uint8_t kRead = 0x01;
inline constexpr uint8_t kMarked = 0x04;
inline constexpr uint8_t kHasChildren = 0x08;
inline constexpr uint8_t kThreadRoot = 0x10;
inline constexpr uint8_t kCollapsed = 0x20;
}  // namespace viewrow

namespace viewsort {
inline constexpr uint32_t kDate = 18, kSubject = 19, kAuthor = 20, kKey = 21, kThread = 22, kPriority = 23,
                          kStatus = 24, kSize = 25, kFlagged = 26, kUnread = 27, kNone = 28, kRecipient = 29;
}

// The view's subscription to its summary.
class ViewChangeListener : public ChangeListener {
 public:
  explicit ViewChangeListener(MessageDBView* view) : view_(view) {}
  void RowsChanged(int32_t first, int32_t count, int32_t code, ChangeListener* instigator) override;
  void RowsChanging(int32_t first, int32_t count, int32_t code, ChangeListener* instigator) override;
  void RowsChangeDone(int32_t first, int32_t count, int32_t code, ChangeListener* instigator) override;
  void KeyChanged(MessageKey key, uint32_t flags, ChangeListener* instigator) override;
  void AnnouncerClosing(ChangeAnnouncer* announcer) override;

 private:
  MessageDBView* view_;
};

class MessageDBView : public ChangeAnnouncer {
 public:
  static constexpr uint32_t kThreadedView = 0x1, kShowIgnored = 0x8, kUnreadOnly = 0x10;

  MessageDBView();
  ~MessageDBView() override;
  MessageDBView(const MessageDBView&) = delete;
  MessageDBView& operator=(const MessageDBView&) = delete;

  // A shared view of the summary (one more reference) or a new one (the
  // summary gets one more open reference). List now false leaves a threaded
  // view empty and answers MsgErrListLater.
  static MsgError OpenViewForDB(MessageDB* db, uint32_t viewType, MessageDBView** view, bool listNow);
  // "mailbox:" URLs (a "?" part cut off) open the folder's summary; news and
  // IMAP views are opened by their own folders. View type 0 takes the
  // stored one; a folder of fewer than 1000 messages lists at once.
  static MsgError OpenViewForUrl(const char* url, uint32_t viewType, MessageDBView** view, bool listNow);

  virtual MsgError Open(MessageDB* db, uint32_t viewType, int32_t* count, bool listNow);
  // Drops one reference; the last closes the summary and deletes the view.
  MsgError Close();
  void AddReference();
  virtual const char* ClassName() const { return "MessageDBView"; }

  MessageDB* Database() const { return db_; }
  int32_t Size() const { return static_cast<int32_t>(keys_.size()); }
  bool IsValidIndex(int32_t row) const { return row >= 0 && row < Size(); }
  MessageKey KeyAt(int32_t row) const { return IsValidIndex(row) ? keys_[row] : kMsgKeyNone; }
  uint8_t FlagsAt(int32_t row) const { return IsValidIndex(row) ? flags_[row] : 0; }
  int8_t LevelAt(int32_t row) const { return IsValidIndex(row) ? levels_[row] : 0; }
  uint32_t SortType() const { return sortType_; }
  uint32_t SortOrder() const { return sortOrder_; }
  uint32_t ViewType() const { return viewType_; }
  uint32_t ViewFlags() const { return viewFlags_; }
  bool IsSorted() const { return sorted_; }
  ChangeListener* Listener() { return &listener_; }

  virtual MsgError Sort(uint32_t type, uint32_t order);
  MsgError SortBy(uint32_t type) { return Sort(type, sortOrder_ ? sortOrder_ : 1); }
  int32_t FindIndexForKey(MessageKey key, bool expand);
  int32_t ThreadRootRow(int32_t row) const;

  // The number of rows added or removed, or an error.
  MsgError ExpandByIndex(int32_t row, int32_t* added);
  MsgError CollapseByIndex(int32_t row, int32_t* removed);
  MsgError ToggleExpansion(int32_t row, int32_t* delta);
  MsgError ExpandAll();
  MsgError CollapseAll();
  // Rows that opening (positive) or closing (negative) the thread at the
  // row would add; 0 for a row that is not a thread with children.
  int32_t ThreadCountAt(int32_t row);

  virtual MsgError AddKey(MessageKey key, bool evenIfRead);
  virtual MsgError AddHdr(NeoMessageHdr* header);
  virtual MsgError RemoveByIndex(int32_t row);
  MsgError DeleteByIndex(int32_t row, bool alsoDelete);
  // Refreshes the row's byte from the stored flags (thread bits kept).
  void UpdateRowFlags(int32_t row, uint32_t storedFlags);

  virtual MsgError GetMessageLines(int32_t first, int32_t count, MessageLine* lines, int32_t* filled);
  // The same rows as full records (message-id, references, recipients).
  MsgError GetFullMessageLines(int32_t first, int32_t count, FullMessageLine* lines, int32_t* filled);
  // The row takes the header's key, byte and level (announced as a change
  // of kind 2).
  virtual MsgError SetHdrAt(NeoMessageHdr* header, int32_t row);
  MsgError Navigate(int32_t row, int32_t motion, MessageKey* key, int32_t* rowOut, int32_t* threadRow, bool wrap);
  // Whether the motion can go anywhere from the row, with its label.
  MsgError NavigateStatus(int32_t motion, int32_t row, bool* possible, const char** label);
  MsgError SetThreadReadByKey(MessageKey key, bool read);
  // Ignoring a thread also marks every message of it read.
  MsgError SetThreadIgnored(NeoThreadMessageHdr* thread, int32_t row, bool ignored);
  MsgError SetThreadWatched(NeoThreadMessageHdr* thread, int32_t row, bool watched);
  // Flip the state of each row's thread; the rows are taken from the last.
  MsgError ToggleIgnoreRows(const int32_t* rows, int32_t count);
  MsgError ToggleWatchRows(const int32_t* rows, int32_t count);

  // The row's author (its recipients when the folder holds sent mail), or
  // for the second its recipients and copy recipients, passed one by one to
  // the callback; the last one is flagged when the row is the last.
  MsgError AddressesOfRow(MSG_Pane* pane, int32_t row, bool lastRow, bool sentMail, void* book,
                          MSG_AddSenderCallback callback);
  MsgError AllAddressesOfRow(MSG_Pane* pane, int32_t row, bool lastRow, void* book, MSG_AddSenderCallback callback);

  static uint8_t StoredToRowFlags(uint32_t stored) { return static_cast<uint8_t>(stored & 0xfd); }

 protected:
  friend class ViewChangeListener;
  virtual bool WantsThread(NeoThreadMessageHdr*) { return true; }
  virtual void NoteFlagsChanged(int32_t, uint8_t) {}
  virtual void RowRemoved() {}
  bool InThreadSort() const { return (viewFlags_ & kThreadedView) && sortType_ == viewsort::kThread; }
  int32_t SortInsertIndex(NeoMessageHdr* header);
  void InsertRow(int32_t at, MessageKey key, uint8_t flags, int8_t level);
  void EraseRows(int32_t at, int32_t count);
  int32_t NextUnread(int32_t from, int32_t* threadRow);
  void StoreSortInfo();
  template <typename Line>
  MsgError FillLines(int32_t first, int32_t count, Line* lines, int32_t* filled);

  ViewChangeListener listener_;
  int32_t refs_ = 1;
  uint32_t sortType_ = 0;
  uint32_t sortOrder_ = 0;
  uint32_t viewType_ = 0;
  uint32_t viewFlags_ = 0;
  std::vector<MessageKey> keys_;
  std::vector<uint8_t> flags_;
  std::vector<int8_t> levels_;
  MessageDB* db_ = nullptr;
  bool sorted_ = true;
  bool closing_ = false;
};

// Threads: one row per thread root, collapsed threads hide their messages.
// Leaving the thread sort keeps the threaded rows to come back to.
class ThreadDBView : public MessageDBView {
 public:
  ThreadDBView();
  const char* ClassName() const override { return "ThreadedView"; }
  MsgError Open(MessageDB* db, uint32_t viewType, int32_t* count, bool listNow) override;
  MsgError Sort(uint32_t type, uint32_t order) override;
  MsgError AddKey(MessageKey key, bool evenIfRead) override;
  MsgError RemoveByIndex(int32_t row) override;
  MsgError InitThreadedView(int32_t* count, bool listNow);
  // Listing in steps, for a view opened without listing: the next batch of
  // up to `most` threads from the cursor (0 first, -1 after the last) is
  // appended and announced; `done` grows by the messages walked.
  MsgError ListThreadsStep(int64_t* cursor, int32_t most, int32_t* done);
  // After the last step: rows in thread order, then in the stored sort.
  MsgError ListingEnded(uint32_t storedType, uint8_t storedOrder);

 protected:
  void NoteFlagsChanged(int32_t row, uint8_t flags) override;
  void RowRemoved() override { savedValid_ = false; }
  int32_t AddKeys(const MessageKey* keys, const uint32_t* flags, const int8_t* levels, int32_t count);
  MsgError SortThreaded(uint32_t type, uint32_t order);
  MsgError ListAllThreads(int32_t* count);
  void OrderThreadsByKey();
  void ExpandThreadsWithUnread();

  std::vector<MessageKey> savedKeys_;
  std::vector<uint8_t> savedFlags_;
  std::vector<int8_t> savedLevels_;
  uint32_t savedOrder_ = 1;
  bool savedValid_ = false;
};

// Threads with unread messages (view type 2), or watched ones (type 5).
class ThreadsWithNewView : public ThreadDBView {
 public:
  const char* ClassName() const override { return "ThreadsWithNewView"; }
  MsgError Open(MessageDB* db, uint32_t viewType, int32_t* count, bool) override {
    return ThreadDBView::Open(db, viewType, count, true);
  }

 protected:
  bool WantsThread(NeoThreadMessageHdr* thread) override;
};

// A flat view of a large IMAP folder: one row per message of the folder,
// unknown (key kUnknownRow) until its header is fetched by sequence number
// (row + 1) and stored at its row; kFetchingRow while a fetch for it runs.
class CachelessView : public MessageDBView {
 public:
  static constexpr MessageKey kUnknownRow = 0xffffffffu;   // -1
  static constexpr MessageKey kFetchingRow = 0xfffffffeu;  // -2

  CachelessView();
  const char* ClassName() const override { return "CachelessView"; }
  MsgError Open(MessageDB* db, uint32_t viewType, int32_t* count, bool listNow) override;
  MsgError InitCachelessView();
  // Sorting would scatter rows that stand for sequence numbers.
  MsgError Sort(uint32_t, uint32_t) override { return 0; }
  MsgError AddHdr(NeoMessageHdr* header) override { return AppendHdr(header); }
  MsgError AppendHdr(NeoMessageHdr* header);
  MsgError GetMessageLines(int32_t first, int32_t count, MessageLine* lines, int32_t* filled) override;
  int32_t FetchFirst() const { return fetchFirst_; }
  int32_t FetchLast() const { return fetchLast_; }
  // The end of a fetch of sequence numbers first..last: its rows still
  // being fetched become unknown again. Nothing for a view no longer open.
  static void FetchEnded(CachelessView* view, int32_t first, int32_t last);
  // Whether the view is still open (a fetch may end after its window).
  static bool IsOpen(const CachelessView* view);
  // The server holds count messages: the cacheless views of the summary
  // get unknown rows up to that count, or lose rows past it (announced).
  static void NoteServerCount(MessageDB* db, int32_t count);

 private:
  void ReserveRows();
  void* folder_ = nullptr;
  int32_t fetchFirst_ = 0, fetchLast_ = 0;
  bool reserved_ = false;
};

// How a cacheless view has headers fetched: the IMAP folders sit above
// this layer and install it. It queues the fetch of sequence numbers
// first..last of the folder (the summary's folder node) and calls
// CachelessView::FetchEnded when it ends; false when nothing was queued.
using MSG_CachelessFetch = bool (*)(void* folder, CachelessView* view, int32_t first, int32_t last);
void MSG_SetCachelessFetch(MSG_CachelessFetch fetch);
