// The selected IMAP mailbox's UIDs and flag words, and the SEARCH answers of
// the last SEARCH command. The connection owns the table and lends it to its
// server state (connection thread); the folder code reads it through the
// IMAP_ entry points below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Flag word bits.
enum : uint16_t {
  kImapSeen = 0x1,
  kImapAnswered = 0x2,
  kImapFlagged = 0x4,
  kImapDeleted = 0x8,
  kImapDraft = 0x10,
  kImapRecent = 0x20,
  kImapForwarded = 0x40,
  kImapMdnSent = 0x80,
};
// Supported-user-flags bits (PERMANENTFLAGS).
enum : uint16_t { kImapSupportsMdnSent = 0x2000, kImapSupportsForwarded = 0x4000, kImapSupportsAnyKeyword = 0x8000 };

// Invariant: the UIDs of the entries in use ascend strictly, and the deleted
// count is the number of entries in use whose word has \Deleted. The
// capacity reads in steps of 100 as callers expect, while the arrays reserve
// geometrically so that appending stays cheap on large mailboxes.
class TImapFlagAndUidState {
 public:
  explicit TImapFlagAndUidState(int32_t capacity, uint16_t supportedUserFlags = 0);
  virtual ~TImapFlagAndUidState();

  // False (table unchanged) when the arrays cannot grow.
  bool AddUidFlags(uint32_t uid, uint16_t flags);
  void ExpungeMessage(uint32_t sequenceNumber);
  void ResetCount(bool keep);
  void AddSupportedUserFlags(uint16_t bits) { supportedUserFlags_ |= bits; }

  int32_t MessageCount() const { return messageCount_; }
  int32_t Capacity() const { return capacity_; }
  int32_t DeletedCount() const { return deletedCount_; }
  uint32_t UidAt(int32_t index) const;
  uint16_t FlagsAt(int32_t index) const;
  uint16_t FindUid(uint32_t uid, bool* found, int32_t* index) const;
  uint32_t HighestLiveUid() const;
  bool NewestIsNew() const;
  uint16_t UserFlagSupport() const { return supportedUserFlags_; }

 private:
  int32_t messageCount_ = 0;
  int32_t capacity_ = 0;
  int32_t deletedCount_ = 0;
  std::vector<uint32_t> uids_;
  std::vector<uint16_t> flags_;
  uint16_t supportedUserFlags_ = 0;
};

int32_t IMAP_FlagStateCount(const TImapFlagAndUidState* table);
uint32_t IMAP_UidAt(int32_t index, const TImapFlagAndUidState* table);
uint16_t IMAP_FlagsAt(int32_t index, const TImapFlagAndUidState* table);
uint16_t IMAP_FlagsForUid(uint32_t uid, bool* found, const TImapFlagAndUidState* table);
bool IMAP_SupportsUserFlag(const TImapFlagAndUidState* table, uint16_t bits);
TImapFlagAndUidState* IMAP_NewFlagState(int32_t capacity);
void IMAP_DeleteFlagState(TImapFlagAndUidState* table);

// Each SEARCH line without "* SEARCH ", line end kept.
class TSearchResultSequence {
 public:
  virtual ~TSearchResultSequence() = default;
  virtual void AddSearchLine(const char* line);
  virtual void ClearSequence() { lines_.clear(); }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

class TSearchResultIterator {
 public:
  explicit TSearchResultIterator(const TSearchResultSequence* sequence);
  virtual ~TSearchResultIterator() = default;
  void RestartIteration();
  // 0 when the lines are used up.
  uint32_t NextMessageNumber();

 private:
  void StartAt(size_t line);
  const TSearchResultSequence* sequence_;
  size_t line_ = 0;
  const char* position_ = nullptr;
};
