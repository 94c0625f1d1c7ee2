// The flag and UID table of the selected mailbox and the SEARCH results.
// Growth keeps the table whole on failure: the arrays are resized before
// any count changes, and a failed resize reports false.
#include "mail/protocols/imap/imapflags.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

// Keeps the selected mailbox as two parallel arrays, UIDs and flag words, in which the entry at
// index i is the message with sequence number i + 1. AddUidFlags appends, overwrites or inserts so
// that the UIDs stay ascending, which FindUid needs for its binary search, and ExpungeMessage
// closes the gap a removed message leaves. Entries past the message count are spare room and hold
// no meaning. The IMAP_ functions wrap the table for callers that may have none. The search
// classes store SEARCH answers as text and parse the numbers only while iterating.
TImapFlagAndUidState::TImapFlagAndUidState(int32_t capacity, uint16_t supportedUserFlags)
    : capacity_(capacity > 0 ? capacity : 100), supportedUserFlags_(supportedUserFlags) {
  uids_.assign(static_cast<size_t>(capacity_), 0);
  flags_.assign(static_cast<size_t>(capacity_), 0);
}

TImapFlagAndUidState::~TImapFlagAndUidState() = default;

bool TImapFlagAndUidState::AddUidFlags(uint32_t uid, uint16_t flags) {
  // Room for one more entry is made before the position is known, because the shift for an
  // insertion writes one slot past the entries in use.
  if (messageCount_ >= capacity_) {
    int32_t grown = capacity_ + 100;
    try {
      if (uids_.size() < static_cast<size_t>(grown)) {
        // Reserve ahead of the visible capacity so that many appends cost
        // one copy each on average.
        if (static_cast<size_t>(grown) > uids_.capacity()) {
          // With room for 200 entries, growing to 300 reserves 400, so the later step to 400
          // copies nothing.
          size_t room = std::max<size_t>(static_cast<size_t>(grown), uids_.capacity() * 2);
          uids_.reserve(room);
          flags_.reserve(room);
        }
        uids_.resize(static_cast<size_t>(grown), 0);
        flags_.resize(static_cast<size_t>(grown), 0);
      }
    } catch (const std::bad_alloc&) {
      // Only one array may have grown before the failure. Resizing down, or to the same size,
      // allocates nothing and brings both back to the old capacity.
      uids_.resize(static_cast<size_t>(capacity_));
      flags_.resize(static_cast<size_t>(capacity_));
      return false;
    }
    capacity_ = grown;
  }
  // New mail normally has the highest UID and is appended without a search. The count test comes
  // first so that an empty table does not read index -1.
  if (messageCount_ == 0 || uid > uids_[static_cast<size_t>(messageCount_ - 1)]) {
    uids_[static_cast<size_t>(messageCount_)] = uid;
    flags_[static_cast<size_t>(messageCount_)] = flags;
    ++messageCount_;
    if (flags & kImapDeleted) ++deletedCount_;
    return true;
  }
  bool found = false;
  int32_t index = 0;
  // On a miss, index is the place where the UID belongs, and the insertion below uses it.
  uint16_t old = FindUid(uid, &found, &index);
  if (found) {
    flags_[static_cast<size_t>(index)] = flags;
    // Only a change of the deleted bit moves the tally; setting it twice counts once.
    if ((old & kImapDeleted) && !(flags & kImapDeleted)) --deletedCount_;
    if (!(old & kImapDeleted) && (flags & kImapDeleted)) ++deletedCount_;
    return true;
  }
  auto at = static_cast<size_t>(index);
  auto end = static_cast<size_t>(messageCount_);
  // The ranges overlap and move right, so the copy runs from the back. Adding 30 to 10, 20, 40
  // gives at = 2: 40 moves to slot 3 and 30 takes slot 2.
  std::copy_backward(uids_.begin() + at, uids_.begin() + end, uids_.begin() + end + 1);
  std::copy_backward(flags_.begin() + at, flags_.begin() + end, flags_.begin() + end + 1);
  uids_[at] = uid;
  flags_[at] = flags;
  ++messageCount_;
  if (flags & kImapDeleted) ++deletedCount_;
  return true;
}

// Sequence numbers start at 1. Expunging 2 from 10, 20, 30 leaves 10, 30, and the message that was
// number 3 is now number 2. Numbers out of range are ignored.
void TImapFlagAndUidState::ExpungeMessage(uint32_t sequenceNumber) {
  if (sequenceNumber == 0 || sequenceNumber > static_cast<uint32_t>(messageCount_)) return;
  size_t at = sequenceNumber - 1;
  auto end = static_cast<size_t>(messageCount_);
  // This must read the flag word before the copy below overwrites it.
  if (flags_[at] & kImapDeleted) --deletedCount_;
  std::copy(uids_.begin() + at + 1, uids_.begin() + end, uids_.begin() + at);
  std::copy(flags_.begin() + at + 1, flags_.begin() + end, flags_.begin() + at);
  --messageCount_;
}

// Arrays, capacity and supported user flags survive a reset; only the entries are forgotten.
void TImapFlagAndUidState::ResetCount(bool keep) {
  if (keep) return;
  messageCount_ = 0;
  deletedCount_ = 0;
}

uint32_t TImapFlagAndUidState::UidAt(int32_t index) const {
  if (index < 0 || index >= messageCount_) return 0xFFFFFFFFu;
  return uids_[static_cast<size_t>(index)];
}

uint16_t TImapFlagAndUidState::FlagsAt(int32_t index) const {
  if (index < 0 || index >= messageCount_) return 0;
  return flags_[static_cast<size_t>(index)];
}

// A hit needs an equal UID, not just a position: in 10, 20, 40, looking for 30 gives index 2 and
// no hit. Either out pointer may be null.
uint16_t TImapFlagAndUidState::FindUid(uint32_t uid, bool* found, int32_t* index) const {
  auto begin = uids_.begin();
  auto end = begin + messageCount_;
  auto it = std::lower_bound(begin, end, uid);
  int32_t at = static_cast<int32_t>(it - begin);
  bool hit = it != end && *it == uid;
  if (found) *found = hit;
  if (index) *index = at;
  return hit ? flags_[static_cast<size_t>(at)] : 0;
}

// The UIDs ascend, so the first live entry from the end is the highest. Entries with UID 0 are
// passed over.
uint32_t TImapFlagAndUidState::HighestLiveUid() const {
  for (int32_t i = messageCount_ - 1; i >= 0; --i) {
    auto at = static_cast<size_t>(i);
    if (uids_[at] != 0 && !(flags_[at] & kImapDeleted)) return uids_[at];
  }
  return 0;
}

bool TImapFlagAndUidState::NewestIsNew() const {
  if (messageCount_ == 0) return false;
  auto last = static_cast<size_t>(messageCount_ - 1);
  return uids_[last] == 0 || !(flags_[last] & (kImapSeen | kImapDeleted));
}

int32_t IMAP_FlagStateCount(const TImapFlagAndUidState* table) { return table ? table->MessageCount() : 0; }
uint32_t IMAP_UidAt(int32_t index, const TImapFlagAndUidState* table) {
  return table ? table->UidAt(index) : 0xFFFFFFFFu;
}
uint16_t IMAP_FlagsAt(int32_t index, const TImapFlagAndUidState* table) { return table ? table->FlagsAt(index) : 0; }
uint16_t IMAP_FlagsForUid(uint32_t uid, bool* found, const TImapFlagAndUidState* table) {
  if (!table) {
    if (found) *found = false;
    return 0;
  }
  return table->FindUid(uid, found, nullptr);
}
// One shared bit is enough; callers that need several bits must ask for each.
bool IMAP_SupportsUserFlag(const TImapFlagAndUidState* table, uint16_t bits) {
  return table && (table->UserFlagSupport() & bits) != 0;
}
TImapFlagAndUidState* IMAP_NewFlagState(int32_t capacity) {
  return new (std::nothrow) TImapFlagAndUidState(capacity, 0);
}
void IMAP_DeleteFlagState(TImapFlagAndUidState* table) { delete table; }

// Nine is the length of "* SEARCH ", so "* SEARCH 3 7" is stored as "3 7". The prefix itself is
// not compared.
void TSearchResultSequence::AddSearchLine(const char* line) {
  if (!line || strlen(line) < 9) return;
  lines_.emplace_back(line + 9);
}

TSearchResultIterator::TSearchResultIterator(const TSearchResultSequence* sequence) : sequence_(sequence) {
  RestartIteration();
}

// The position points into the sequence's own string, so the sequence must outlive the iterator,
// and a change to it calls for a restart. A null position marks the end.
void TSearchResultIterator::StartAt(size_t line) {
  line_ = line;
  position_ = sequence_ && line < sequence_->Lines().size() ? sequence_->Lines()[line].c_str() : nullptr;
}

void TSearchResultIterator::RestartIteration() { StartAt(0); }

// The lines "3 7" and "12" give 3, 7, 12 and then 0. Zero can mark the end because IMAP message
// numbers and UIDs start at 1.
uint32_t TSearchResultIterator::NextMessageNumber() {
  while (position_) {
    // A line without numbers (or with stray text) yields nothing from it.
    if (*position_ < '0' || *position_ > '9') {
      if (*position_ == '\0' || *position_ == '\r' || *position_ == '\n') {
        StartAt(line_ + 1);
        continue;
      }
      ++position_;
      continue;
    }
    uint32_t n = 0;
    while (*position_ >= '0' && *position_ <= '9') n = n * 10 + static_cast<uint32_t>(*position_++ - '0');
    // The separator is stepped over only when it is not a line end, so the position does not run
    // past the terminator.
    if (*position_ == '\r' || *position_ == '\0' || *position_ == '\n') StartAt(line_ + 1);
    else ++position_;
    return n;
  }
  return 0;
}
