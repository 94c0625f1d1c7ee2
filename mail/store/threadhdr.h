// Thread records: the keys of a thread's messages in display order (each
// reply right after the message it answers, siblings by date), the counts,
// the watched and ignored state and the subject. A member's depth is kept
// in its own header as its level.
#pragma once

#include <cstdint>

#include "objdb/neopartmgr.h"
#include "objdb/neopersist.h"

class CNeoDatabase;
class MessageDB;
class NeoMessageHdr;

class NeoThreadMessageHdr : public CNeoPersist {
 public:
  static constexpr int32_t kClassID = 29;
  static constexpr uint32_t kFlagMany = 0x8;
  static constexpr uint32_t kFlagWatched = 0x100;
  static constexpr uint32_t kFlagIgnored = 0x2000;

  NeoThreadMessageHdr();
  ~NeoThreadMessageHdr() override;

  int32_t classNumber() const override { return kClassID; }
  int32_t storedSize(const CNeoFormat* format) const override;
  void readFields(CNeoStream* stream, NeoTag tag) override;
  void writeFields(CNeoStream* stream, NeoTag tag) override;
  bool writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) override;
  void reserveSpace() override;
  void releaseSpace() override;
  bool revertFromFile() override;
  bool replaceChild(CNeoPersist* old, CNeoPersist* replacement) override;
  void detachChild(CNeoPersist* child) override;
  bool canDropFromMemory() const override;
  bool purge(int32_t* amount) override;
  bool valueByTag(NeoTag tag, NeoTag type, void* out) override;

  // The header's reference from the caller is taken over once it is placed.
  virtual int AddChild(NeoMessageHdr* header, MessageDB* database, bool useReferences);  // 25
  virtual int64_t ChildKeyAt(int32_t position);                                          // 26
  virtual NeoMessageHdr* ChildForKey(uint32_t key);                                      // 27
  virtual NeoMessageHdr* ChildAt(int32_t position);                                      // 28
  virtual void RemoveChildAt(int32_t position);                                          // 29
  virtual void RemoveChild(uint32_t key);                                                // 30
  virtual void AdjustUnread(bool read);                                                  // 31
  virtual int64_t FirstUnreadKey(MessageDB* database);                                   // 32
  virtual NeoMessageHdr* FirstUnreadChild(MessageDB* database);                          // 33

  void SetSubjectFrom(int32_t subjectId, CNeoDatabase* database);
  int32_t SubjectId() const { return fSubjectId; }
  void SubjectText(char* buffer, int32_t size);
  uint32_t Flags() const { return fFlags; }
  void SetFlags(uint32_t flags);
  void OrFlags(uint32_t bits) { SetFlags(fFlags | bits); }
  void AndFlags(uint32_t mask) { SetFlags(fFlags & mask); }
  uint16_t MessageCount() const { return fCount; }
  uint16_t UnreadCount() const { return fUnread; }
  void SetMessageCount(uint16_t n);
  void SetUnreadCount(uint16_t n);
  // The member keys in display order.
  std::vector<NeoID> MemberKeys();
  ENeoPartMgr& Members() { return fMembers; }

 private:
  bool PlaceByReferences(NeoMessageHdr* header, MessageDB* database);
  void InsertAt(NeoMessageHdr* header, int32_t position, MessageDB* database);
  // Removes the member at position and lifts its subtree one level.
  void RemoveAtPosition(int32_t position);

  uint16_t fCount = 0;
  uint16_t fUnread = 0;
  uint32_t fFlags = 0;
  int32_t fSubjectId = 0;
  ENeoPartMgr fMembers;
};
