// The folder-information record of a summary (object id 1): the summary
// version that decides validity, the size and date of the folder file the
// summary was built from, counts, view and sort settings, charset, IMAP
// bookkeeping, the new-message set text and the later list.
#pragma once

#include <cstdint>

#include "objdb/neoblob.h"
#include "objdb/neoblobarrays.h"
#include "objdb/neopersist.h"

// Declares a folder's stored information record, its newsgroup extension and a snapshot that moves
// settings between records. Callers work on values in memory through the accessors, while the
// overrides of CNeoPersist carry them to and from the summary. The field defaults matter beyond
// new records, because a field that a file's format predates is not read and keeps its default.
// Pointers returned by the text accessors refer to the record's own blobs, whereas the Get methods
// that take a blob make copies.
class CNeoDatabase;

// Base record for all folders. A subclass that adds stored fields must extend size, read and write
// together, and its blobs need handling in the space, revert, drop and purge overrides too.
class NeoFolderInfo : public CNeoPersist {
 public:
  static constexpr int32_t kClassID = 31;
  explicit NeoFolderInfo(uint32_t sortType = 18);
  ~NeoFolderInfo() override;

  int32_t classNumber() const override { return kClassID; }
  int32_t storedSize(const CNeoFormat* format) const override;
  void readFields(CNeoStream* stream, NeoTag tag) override;
  void writeFields(CNeoStream* stream, NeoTag tag) override;
  bool writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) override;
  void reserveSpace() override;
  void releaseSpace() override;
  bool revertFromFile() override;
  bool canDropFromMemory() const override;
  bool purge(int32_t* amount) override;

  virtual void SetNewSetText(const char* text);  // 25
  virtual void GetNewSetText(ENeoBlob* blob);    // 26
  virtual void SetAuxText(const char* text);     // 27
  virtual void GetAuxText(ENeoBlob* blob);       // 28
  // Does nothing here or in NewsFolderInfo; it holds its place in the order of virtual methods,
  // which the numbers at the line ends follow. A new virtual placed among these would shift the
  // ones after it.
  virtual void Slot29() {}                       // 29
  virtual void Slot30() {}                       // 30

  // The texts as C strings ("" when empty).
  const char* NewSetText();
  const char* AuxText();

  void NoteHighKey(uint32_t key, bool force);
  uint32_t HighKey() const { return fHighKey; }
  void NoteExpiredKey(uint32_t key);
  uint32_t ExpiredKey() const { return fExpiredKey; }
  void SetViewType(uint32_t type);
  uint32_t ViewType() const { return fViewType; }
  void SetSortInfo(uint32_t type, uint8_t order);
  void GetSortInfo(uint32_t* type, uint8_t* order) const;
  uint32_t Flags() const { return fFlags; }
  void SetFlags(uint32_t flags);
  void OrFlags(uint32_t bits);
  void AndFlags(uint32_t mask);
  // True if at least one of the bits is set, not only if all are: flags 0x5 tested with 0x6 share
  // 0x4 and give true.
  bool TestFlags(uint32_t bits) const { return (fFlags & bits) != 0; }

  void AddLaterEntry(uint32_t key, uint32_t time);
  // Entries, not words: each takes two words in fLater.
  int32_t LaterCount() { return fLater.count() / 2; }
  // The key of the pair at position (its time through the out), or -1.
  int32_t LaterEntry(int32_t position, uint32_t* time);
  void RemoveLaterEntry(int32_t position);

  void AddUnread(int32_t delta);
  void AddMessages(int32_t delta);
  void AddHeaders(int32_t delta);
  int32_t UnreadCount() const { return fUnread; }
  int32_t MessageCount() const { return fMessages; }
  int32_t HeaderCount() const { return fHeaders; }
  void SetUnreadCount(int32_t n);

  void SetPasswordText(const char* text, CNeoDatabase* database);
  // The remembered password, "" when none.
  const char* PasswordText(CNeoDatabase* database);

  uint16_t Version() const { return fVersion; }
  void SetVersion(uint16_t v);
  uint32_t FolderSize() const { return fFolderSize; }
  void SetFolderSize(uint32_t size);
  uint32_t FolderDate() const { return fFolderDate; }
  void SetFolderDate(uint32_t date);
  void SetFolderSizeCopy(uint32_t size);
  uint32_t ExpungedBytes() const { return fExpunged; }
  void SetExpungedBytes(uint32_t bytes);
  uint32_t LastKey() const { return fLastKey; }
  void SetLastKey(uint32_t key);
  uint16_t Charset() const { return fCharset; }
  void SetCharset(uint16_t charset);
  uint16_t Delimiter() const { return fDelimiter; }
  void SetDelimiter(uint16_t delimiter);
  uint32_t UidValidity() const { return fUidValidity; }
  void SetUidValidity(uint32_t value);
  int32_t PendingTotal() const { return fPendingTotal; }
  int32_t PendingUnread() const { return fPendingUnread; }
  void AddPendingTotal(int32_t delta);
  void AddPendingUnread(int32_t delta);
  uint32_t TrailingValue() const { return fTrailing; }
  void SetTrailingValue(uint32_t value);

 protected:
  // Replaced by the stored value on reading; NewsFolderInfo sets it to 0 when a set text had to be
  // emptied.
  uint16_t fVersion = 12;
  // Has no default here because the constructor argument supplies it.
  uint32_t fSortType;
  uint16_t fCharset = 0;
  // What a record older than format 2000009 reports, as its delimiter was not stored.
  uint16_t fDelimiter = '^';
  uint8_t fSortOrder = 1;
  uint32_t fFolderSize = 0;
  uint32_t fFolderDate = 0;
  uint32_t fFolderSizeCopy = 0;
  uint32_t fExpunged = 0;
  uint32_t fLastKey = 0;
  // Stays at this value for records older than format 2000012, which store none.
  uint32_t fUidValidity = 0xffffffffu;
  int32_t fPendingTotal = 0;
  int32_t fPendingUnread = 0;
  uint32_t fHighKey = 0;
  uint32_t fExpiredKey = 0;
  uint32_t fViewType = 1;
  // Flat list of key and time words in turn, so its length should stay even.
  ENeoInt32Array fLater;
  ENeoBlob fNewSet;
  ENeoBlob fAux;
  ENeoBlob fPasswordText;  // memory only
  // Id of the shared AddressString record that holds the text, 0 for none. This record owns one
  // reference to it, which SetPasswordText releases before taking another.
  uint32_t fPasswordId = 0;
  int32_t fHeaders = 0;
  int32_t fUnread = 0;
  int32_t fMessages = 0;
  uint32_t fFlags = 0;
  uint32_t fTrailing = 0xffffffffu;
};

// The settings of a record carried over into a rebuilt summary.
struct FolderInfoSnapshot {
  explicit FolderInfoSnapshot(NeoFolderInfo* info);
  void ApplyTo(NeoFolderInfo* info) const;

  // Owned by the snapshot: allocated by strdup, released with free in the destructor, and null if
  // the allocation failed.
  char* auxText;
  uint16_t delimiter;
  uint32_t viewType;
  uint32_t sortType;
  uint8_t sortOrder;
  uint16_t charset;
  uint32_t flags;
  uint32_t uidValidity;
  uint32_t trailingValue;
  ~FolderInfoSnapshot();
  // Copying is barred because two snapshots would free the same auxText.
  FolderInfoSnapshot(const FolderInfoSnapshot&) = delete;
  FolderInfoSnapshot& operator=(const FolderInfoSnapshot&) = delete;
};

// Settings records of a newsgroup's folder information; written and read
// whole.
struct NewsKeepSettings {
  // Wider in memory than in the record, where it takes one byte.
  uint32_t method = 0;  // 1 by age, 2 by count
  uint8_t useDefaults = 1;
  uint8_t onlyUnread = 0;
  int32_t days = 0;
  int32_t count = 0;
};
struct NewsBodyRemovalSettings {
  uint32_t kind = 0;
  uint8_t useDefaults = 1;
  // Read and written like the rest, as is unused32, so their values survive a rewrite and the
  // fields after them keep their places.
  uint8_t unused8 = 0;
  int32_t days = 0;
  uint32_t unused32 = 0;
};
// Starts with useDefaults set, as the other two settings records do; that is also what records
// older than format 2000008 show.
struct NewsDownloadSettings {
  uint8_t useDefaults = 1;
  uint8_t byReadState = 0;
  uint8_t unreadOnly = 0;
  uint8_t byDate = 0;
  int32_t days = 0;
};

// Adds the read set with its time, a second set text and three settings records, stored after the
// base fields.
class NewsFolderInfo : public NeoFolderInfo {
 public:
  static constexpr int32_t kClassID = 33;
  NewsFolderInfo();

  int32_t classNumber() const override { return kClassID; }
  int32_t storedSize(const CNeoFormat* format) const override;
  void readFields(CNeoStream* stream, NeoTag tag) override;
  void writeFields(CNeoStream* stream, NeoTag tag) override;
  bool writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) override;
  void reserveSpace() override;
  void releaseSpace() override;
  bool revertFromFile() override;
  bool canDropFromMemory() const override;
  bool purge(int32_t* amount) override;

  void Slot29() override {}
  void Slot30() override {}
  virtual void SetArticleSet(const char* text, uint32_t time);
  virtual void GetArticleSet(ENeoBlob* blob, uint32_t* time);
  virtual void SetGroupText(const char* text);
  virtual void GetGroupText(ENeoBlob* blob);
  virtual void SetDownloadSettings(const NewsDownloadSettings& s);
  virtual void SetKeepSettings(const NewsKeepSettings& s);
  virtual void SetBodyRemovalSettings(const NewsBodyRemovalSettings& s);
  // Copies the whole record out, so changes to the copy take effect only through the matching
  // setter. The pointer must not be null.
  virtual void GetDownloadSettings(NewsDownloadSettings* s) const { *s = fDownload; }
  virtual void GetKeepSettings(NewsKeepSettings* s) const { *s = fKeep; }
  virtual void GetBodyRemovalSettings(NewsBodyRemovalSettings* s) const { *s = fRemoval; }

  const char* ArticleSetText();
  const char* GroupText();

 private:
  // Checked after reading and emptied if its length or place is impossible; fListed gets the same
  // check.
  ENeoBlob fReadSet;
  uint32_t fReadSetTime = 0;
  // Read from format 2000008 on, and empty in a new object loaded from an older one.
  ENeoBlob fListed;
  NewsKeepSettings fKeep;
  NewsBodyRemovalSettings fRemoval;
  NewsDownloadSettings fDownload;
};
