// Offline IMAP work and offline message bodies. A NeoOfflineImapOperation
// (class 34) is the work queued for one message while the program is
// offline, kept in the summary of the folder holding the message under the
// message's key as its id; mailbox names are shared destination strings
// (class 46), one use per id held. A NeoOfflineMsgBodyChunk (class 47)
// continues a message body stored for offline reading beyond what its
// header's own blob holds, chained by the id of the next chunk.
#pragma once

#include <cstdint>

#include "objdb/neoblob.h"
#include "objdb/neoblobarrays.h"
#include "objdb/neopersist.h"

class CNeoDatabase;

namespace offlinekind {
inline constexpr uint32_t kFlagChange = 0x1;
inline constexpr uint32_t kMove = 0x2;
inline constexpr uint32_t kCopy = 0x4;
inline constexpr uint32_t kMovedHere = 0x8;
inline constexpr uint32_t kAppendDraft = 0x10;
inline constexpr uint32_t kAppendMessage = 0x100;
inline constexpr uint32_t kDeleteAll = 0x200;
}  // namespace offlinekind

class NeoOfflineImapOperation : public CNeoPersist {
 public:
  static constexpr int32_t kClassID = 34;
  NeoOfflineImapOperation();
  ~NeoOfflineImapOperation() override;

  int32_t classNumber() const override { return kClassID; }
  int32_t storedSize(const CNeoFormat* format) const override;
  void readFields(CNeoStream* stream, NeoTag tag) override;
  void writeFields(CNeoStream* stream, NeoTag tag) override;
  bool writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) override;
  void reserveSpace() override;
  void releaseSpace() override;
  bool revertFromFile() override;
  void copyStateFrom(const CNeoPersist* other) override;
  bool canDropFromMemory() const override;
  bool purge(int32_t* amount) override;

  void SetMessageKey(uint32_t key);
  void SetNewFlagsOnly(uint16_t flags);
  void SetFlagChange(uint16_t flags);
  void ClearFlagChange();
  void SetKindWithDestination(const char* name, uint32_t kind);
  void ClearKind(uint32_t kind);
  void SetMoveTo(const char* name) { SetKindWithDestination(name, offlinekind::kMove); }
  void ClearMoveTo() { ClearKind(offlinekind::kMove); }
  void AddCopyTo(const char* name);
  void RemoveFirstCopyTo();
  void SetDeleteAll();
  void ClearDeleteAll();
  void SetMovedFrom(const char* sourceName, uint32_t sourceKey);

  uint32_t MessageKey() const;
  uint16_t NewFlags() const { return fNewFlags; }
  uint32_t Kinds() const { return fKinds; }
  int32_t DestinationId() const { return fDestination; }
  bool DestinationText(ENeoBlob* out);
  int32_t CopyCount() const { return fCopies.count(); }
  bool CopyDestinationText(int32_t index, ENeoBlob* out);
  bool SourceInfo(ENeoBlob* out, uint32_t* key);

 private:
  void AddKinds(uint32_t kinds);
  void ReleaseDestination();

  uint32_t fMessageKey = 0;
  uint32_t fSourceKey = 0;
  uint32_t fKinds = 0;
  uint16_t fNewFlags = 0;
  int32_t fDestination = 0;
  ENeoInt32Array fCopies;
};

class NeoOfflineMsgBodyChunk : public CNeoPersist {
 public:
  static constexpr int32_t kClassID = 47;
  NeoOfflineMsgBodyChunk();

  int32_t classNumber() const override { return kClassID; }
  int32_t storedSize(const CNeoFormat* format) const override;
  void readFields(CNeoStream* stream, NeoTag tag) override;
  void writeFields(CNeoStream* stream, NeoTag tag) override;
  bool writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) override;
  void reserveSpace() override;
  void releaseSpace() override;
  bool revertFromFile() override;
  void copyStateFrom(const CNeoPersist* other) override;
  bool canDropFromMemory() const override;
  bool purge(int32_t* amount) override;

  // Each answers its chunk referenced (the caller releases it), or null.
  static NeoOfflineMsgBodyChunk* FindChunk(uint32_t id, CNeoDatabase* database);
  static NeoOfflineMsgBodyChunk* LastChunkInChain(CNeoDatabase* database, uint32_t firstId);
  static NeoOfflineMsgBodyChunk* ChunkAtOffset(uint32_t offset, uint32_t* offsetInChunk, CNeoDatabase* database,
                                               uint32_t firstId);
  static NeoOfflineMsgBodyChunk* AppendChunkAfter(CNeoDatabase* database, NeoOfflineMsgBodyChunk* previous);
  static NeoOfflineMsgBodyChunk* AppendChunkAtEnd(CNeoDatabase* database, uint32_t firstId);

  void SetNextChunk(uint32_t id);
  uint32_t NextChunk() const { return fNextChunk; }
  ENeoBlob* Bytes() { return &fBytes; }

 private:
  uint32_t fNextChunk = 0;
  ENeoBlob fBytes;
};
