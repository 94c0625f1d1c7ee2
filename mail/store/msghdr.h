// Header records of a summary: one per message, object id = message key.
// Texts live in shared strings (subject 42, addresses 43, message-ids 44);
// every id a header holds counts one use of its string. NeoMessageHdr
// (class 28) is the common base; MailMessageHdr (class 30) adds recipients,
// priority, the status-line offset, sizes and the offline body.
#pragma once

#include <cstdint>
#include <cstdio>

#include "objdb/neoblob.h"
#include "objdb/neoblobarrays.h"
#include "objdb/neopersist.h"

class CNeoDatabase;

// Summary file format numbers: every one from the first is read, the last
// is written.
inline constexpr int32_t kSummaryFormatFirst = 2000000;
inline constexpr int32_t kSummaryFormatCurrent = 2000016;
// The summary format a stream reads or writes (the current one without a
// format).
int32_t MSG_SummaryFormatOf(const CNeoFormat* format);

struct FullMessageLine {
  uint32_t threadId;
  uint32_t key;
  char subject[160];
  char author[160];
  char messageId[80];
  char references[800];
  char recipients[80];
  uint32_t date;
  uint32_t size;
  uint32_t flags;  // interface form
  uint16_t count1;
  uint16_t count2;
  int8_t level;
  uint32_t priority;

  // Fills the line from an overview line (split in place at its TABs)
  // without a header record; false when the line gives no key. Bit 0x800
  // of flags says whether "Re:" prefixes were stripped, in the stored form.
  static bool FromXOverLine(char* text, FullMessageLine* line);
};

struct MessageLine {
  uint32_t threadId;
  uint32_t key;
  char subject[160];
  char author[160];
  uint32_t date;
  uint32_t size;
  uint32_t flags;  // interface form
  uint32_t priority;
  uint16_t count1;
  uint16_t count2;
  int8_t level;
};

class NeoMessageHdr : public CNeoPersist {
 public:
  static constexpr int32_t kClassID = 28;
  NeoMessageHdr();
  ~NeoMessageHdr() override;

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
  bool valueByTag(NeoTag tag, NeoTag type, void* out) override;
  bool assignByTag(NeoTag tag, NeoTag type, const void* in) override;

  virtual bool InitFromXOverLine(char* line, CNeoDatabase* database);                 // 25
  virtual void CopyFrom(NeoMessageHdr* other, CNeoDatabase* from, CNeoDatabase* to);  // 26
  virtual bool IsReplyTo(NeoMessageHdr* other);                                       // 27
  virtual bool HasReplies(CNeoDatabase* database);                                    // 28
  virtual uint32_t GetMessageFlags(uint32_t* out);                                    // 29
  virtual uint32_t MessageOffset() const { return Key() > 4 ? Key() : 0; }            // 30
  virtual uint8_t GetPriority() const { return 1; }                                   // 31
  virtual void SetPriorityText(const char*) {}                                        // 32
  virtual void SetPriority(int32_t) {}                                                // 33
  virtual uint32_t ByteLength() const { return fSize; }                               // 34
  virtual int32_t RecipientCount() { return 0; }                                      // 35
  virtual int32_t CcCount() { return 0; }                                             // 36
  virtual uint32_t MessageSize() const { return 0; }                                  // 43
  virtual uint32_t LineCount() const { return 0; }                                    // 44

  void AssignKey(uint32_t key);
  uint32_t Key() const { return fKey ? fKey : fID; }
  NeoID ObjectId() const { return fID; }
  void SetThreadId(uint32_t id);
  uint32_t ThreadId() const { return fThreadId; }
  void SetDate(uint32_t date);
  uint32_t Date() const { return fDate; }
  void PutByteLength(uint32_t size);
  void SetLevel(int8_t level);
  int8_t Level() const { return fLevel; }
  void SetFlags(uint32_t word);
  void OrFlags(uint32_t bits);
  void AndFlags(uint32_t mask);
  uint32_t FlagBits() const { return fFlags; }

  void SetSubject(const char* text, CNeoDatabase* database);
  void SetAuthor(const char* text, CNeoDatabase* database);
  void SetMessageIdText(const char* text, CNeoDatabase* database);
  void SetMessageId(const char* text, CNeoDatabase* database);
  void SetReferences(const char* text, CNeoDatabase* database);
  int32_t SubjectId() const { return fSubjectId; }
  int32_t AuthorId() const { return fAuthorId; }
  int32_t MessageIdId() const { return fMessageId; }

  void SubjectText(char* buffer, int32_t size, bool withRe, CNeoDatabase* database);
  void AuthorText(char* buffer, int32_t size, CNeoDatabase* database);
  void AuthorNameText(char* buffer, int32_t size, CNeoDatabase* database);
  void MessageIdText(char* buffer, int32_t size, CNeoDatabase* database);

  // 0 when a damaged length claims ids whose bytes cannot be loaded.
  int32_t ReferenceCount() { return fReferences.count() > 0 && !fReferences.getBlob() ? 0 : fReferences.count(); }
  uint32_t ReferenceId(int32_t position);
  // Steps over one reference token of a References text: the token (at most
  // 80 characters) goes to token (81 bytes); answers the rest of the text.
  static const char* NextReference(const char* text, char* token);

  void FillFullLine(FullMessageLine* line, CNeoDatabase* database);
  void FillLine(MessageLine* line, CNeoDatabase* database);
  uint16_t MailboxStatus() const;

 protected:
  void SetStringId(int32_t* field, int32_t classID, const char* text, CNeoDatabase* database);
  void ReleaseStrings(CNeoDatabase* database);
  virtual uint8_t StoredPriority() const { return 0; }

  uint32_t fThreadId = 0;
  uint32_t fKey = 0;
  int32_t fSubjectId = 0;
  int32_t fAuthorId = 0;
  int32_t fMessageId = 0;
  ENeoInt32Array fReferences;
  uint32_t fDate = 0;
  uint32_t fSize = 0;
  uint32_t fFlags = 0;
  int8_t fLevel = 0;
  bool fStringsReleased = false;
};

class MailMessageHdr : public NeoMessageHdr {
 public:
  static constexpr int32_t kClassID = 30;
  static constexpr uint32_t kOfflineBlobLimit = 49999;
  MailMessageHdr();
  ~MailMessageHdr() override;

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
  NeoMark resizeForFormat(const CNeoFormat* oldFormat, const CNeoFormat* newFormat) override;
  bool valueByTag(NeoTag tag, NeoTag type, void* out) override;
  bool assignByTag(NeoTag tag, NeoTag type, const void* in) override;

  void CopyFrom(NeoMessageHdr* other, CNeoDatabase* from, CNeoDatabase* to) override;
  uint8_t GetPriority() const override { return fPriority > 1 ? fPriority : 4; }
  void SetPriorityText(const char* text) override;
  void SetPriority(int32_t value) override;
  int32_t RecipientCount() override { return fRecipients.count(); }
  int32_t CcCount() override { return fCc.count(); }
  uint32_t MessageSize() const override { return fMessageSize; }
  uint32_t LineCount() const override { return fLineCount; }
  ENeoBlob* OfflineBodyBlob() { return &fOfflineBody; }
  uint32_t FirstChunkId() const { return fFirstChunk; }
  void SetFirstChunkId(uint32_t id);
  void SetLineCount(uint32_t count);

  void SetStatusOffset(uint16_t offset);
  uint16_t StatusOffset() const { return fStatusOffset; }
  void SetMessageSize(uint32_t size);
  void AddRecipients(const char* text, bool parse, CNeoDatabase* database);
  void AddCcList(const char* text, bool parse, CNeoDatabase* database);
  uint32_t RecipientId(int32_t position) { return static_cast<uint32_t>(fRecipients.at(position)); }
  uint32_t CcId(int32_t position) { return static_cast<uint32_t>(fCc.at(position)); }
  // The body kept for offline reading: the first bytes in this header's
  // blob (never more than kOfflineBlobLimit), the rest in a chain of chunk
  // records. Append answers length, or -1 after a failure, which drops the
  // whole body.
  int32_t AppendOfflineBody(const char* bytes, int32_t length, CNeoDatabase* database);
  int32_t ReadOfflineBody(char* buffer, int32_t length, uint32_t position, CNeoDatabase* database);
  uint32_t OfflineBodySize(CNeoDatabase* database);
  void DropOfflineBody(CNeoDatabase* database);
  // CopyFrom and the offline body; the offline bit only when all of it came.
  void CopyWithOfflineBody(MailMessageHdr* other, CNeoDatabase* from, CNeoDatabase* to);
  // Appends the message to the file (its status lines and, when asked, an
  // envelope line first); the bytes written, or 0 on a short write.
  uint32_t WriteOfflineMessage(FILE* file, CNeoDatabase* database, bool withEnvelope);

  // The texts of the list joined by ", ", into a new malloc'd text.
  char* RecipientsText(CNeoDatabase* database);
  char* CcText(CNeoDatabase* database);

 protected:
  uint8_t StoredPriority() const override { return fPriority; }

 private:
  void AddAddresses(ENeoInt32Array& list, const char* text, bool parse, CNeoDatabase* database);

  ENeoInt32Array fRecipients;
  uint8_t fPriority = 0;
  uint16_t fStatusOffset = 0;
  uint32_t fMessageSize = 0;
  uint32_t fLineCount = 0;
  ENeoInt32Array fCc;
  ENeoBlob fOfflineBody;
  uint32_t fFirstChunk = 0;
};

// A newsgroup's header record, keyed by article number, with the body kept
// for offline reading in the same scheme as the mail header's.
class NewsMessageHdr : public NeoMessageHdr {
 public:
  static constexpr int32_t kClassID = 32;
  NewsMessageHdr();
  ~NewsMessageHdr() override;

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
  uint32_t MessageSize() const override { return 0; }

  ENeoBlob* OfflineBodyBlob() { return &fBody; }
  uint32_t FirstChunkId() const { return fFirstChunk; }
  void SetFirstChunkId(uint32_t id);
  int32_t AppendOfflineBody(const char* bytes, int32_t length, CNeoDatabase* database);
  int32_t ReadOfflineBody(char* buffer, int32_t length, uint32_t position, CNeoDatabase* database);
  uint32_t OfflineBodySize(CNeoDatabase* database);
  void DropOfflineBody(CNeoDatabase* database);

 private:
  ENeoBlob fBody;
  uint32_t fFirstChunk = 0;
};

// Priority from a header text ("High", "1 (Highest)", "urgent" ...): 2 to 6,
// 0 when the text names none.
uint8_t MSG_PriorityFromText(const char* text);
