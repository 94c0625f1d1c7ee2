// MessageDB: the summary of one folder, an object-database file holding a
// header record per message, a thread record per thread, shared strings and
// one folder-information record. Summaries are counted opens in one
// process-wide list. Every operation makes the summary's database current.
// Answers are 0 or the mail library's error numbers below.
#pragma once

#include <cstdint>

#include "mail/store/msgchange.h"
#include "mail/store/msghdr.h"
#include "mail/store/xpuint32array.h"

// Gives a folder summary its base interface: opening and closing, adding and threading headers,
// listing, flagging and deleting. Lookups turn message keys, message ids and thread ids into
// record pointers, and several changes come in two forms, one taking a key and one taking a header
// already in hand. An instigator passes through many of the changing calls, while the
// ChangeAnnouncer base supplies the announcing side. The record database and folder information
// start out null, so a summary has to be opened before its records are used. The open list is
// static and shared by the process; open count, new set, key list and commit counters belong to
// one summary.
class ArticleSet;
class CNeoDatabase;
class CVellumoDatabase;
class CNeoIndexIterator;
class NeoFolderInfo;
class NeoThreadMessageHdr;
struct ViewContext;

using MsgError = uint32_t;
// Zero is the one success value. MsgError is unsigned, so a failure can't be found by testing for
// less than zero, even though the failure values have their top bit set; compare with MsgErrNone
// or a named value.
inline constexpr MsgError MsgErrNone = 0;
// The one nonzero value here outside the 0xff00xxxx group, so code that recognises errors by their
// upper half would miss it. A plain test against MsgErrNone still counts it as not successful.
inline constexpr MsgError MsgErrNotDone = 0xf0000001;
inline constexpr MsgError MsgErrOutOfMemory = 0xff00ff7f;
inline constexpr MsgError MsgErrCommitFailed = 0xff00ffc0;
inline constexpr MsgError MsgErrSummaryOutOfDate = 0xff00ffe0;
inline constexpr MsgError MsgErrSummaryCreated = 0xff00ffe3;
inline constexpr MsgError MsgErrSummaryOpenFailed = 0xff00fff0;
inline constexpr MsgError MsgErrSummaryMissing = 0xff00fff2;
inline constexpr MsgError MsgErrNoMoreHeaders = 0xff00fff7;
inline constexpr MsgError MsgErrKeyNotFound = 0xff00fff8;
inline constexpr MsgError MsgErrWalkFailed = 0xff00fffb;
inline constexpr MsgError MsgErrNotSupported = 0xff00fffc;
inline constexpr MsgError MsgErrBadArgument = 0xff00fffe;
inline constexpr MsgError MsgErrFailure = 0xff00ffff;

class MailDB;
// Left incomplete here, so users of this header can hold a walk and pass it on but can't create,
// inspect or delete one. That keeps the whole life of a walk inside the Begin, Next and End calls.
struct HeaderWalk;

// Virtual methods are the points where a kind of summary may differ. The header walks, new set,
// view flags and commit settings are not virtual, so a call through a MessageDB pointer runs this
// class's version even if a derived class declares the same name.
class MessageDB : public ChangeAnnouncer {
 public:
  MessageDB();
  ~MessageDB() override;  // 4

  virtual MsgError OpenFile(const char* path, bool create);                                              // 7
  virtual MsgError Open(const char* path, bool create);                                                  // 8
  virtual MsgError Close(bool commit);                                                                   // 9
  virtual MsgError ForceClose();                                                                         // 10
  virtual MsgError CloseFile(bool commit);                                                               // 11
  // The base ignores the path and reports success, so a 0 from here doesn't show that anything was
  // stored. A summary kind that needs the path must override it.
  virtual MsgError SetFolderPath(const char*) { return 0; }                                              // 12
  virtual MsgError SetSummaryValid(bool valid);                                                          // 13
  virtual MsgError Commit(bool compact);                                                                 // 14
  virtual void CheckIndexes();                                                                           // 15
  virtual MsgError GetFullMessageLine(MessageKey key, FullMessageLine* line);                            // 16
  virtual MsgError GetMessageLine(MessageKey key, MessageLine* line);                                    // 17
  virtual bool ContainsKey(MessageKey key);                                                              // 18
  virtual MsgError QueueNewHeader(NeoMessageHdr* header);                                                // 19
  virtual MsgError InsertRecord(CNeoPersist* record);                                                    // 20
  virtual MsgError AddHeader(NeoMessageHdr* header, bool* newThread, bool notify);                       // 21
  virtual MsgError AddNewThread(NeoMessageHdr* header);                                                  // 22
  // This lookup and the others that return a record pointer have no room for an error number. A
  // caller who needs to know why something failed has to use a method that returns MsgError.
  virtual NeoThreadMessageHdr* ThreadForSubject(NeoMessageHdr* header);                                  // 23
  virtual NeoThreadMessageHdr* ThreadForMessageId(const char* text);                                     // 24
  virtual NeoMessageHdr* HeaderForMessageIdRef(uint32_t stringId);                                       // 25
  virtual NeoMessageHdr* HeaderForMessageId(const char* text);                                           // 26
  virtual MessageKey KeyForMessageId(const char* text);                                                  // 27
  virtual NeoThreadMessageHdr* ThreadForKey(MessageKey key);                                             // 28
  virtual uint32_t ThreadIdForKey(MessageKey key);                                                       // 29
  virtual MsgError AddToThread(NeoMessageHdr* header, NeoThreadMessageHdr* thread, bool useReferences);  // 30
  virtual MsgError FlushPendingHeaders();                                                                // 31
  // Accepts a thread for ListThreads; the views supply it.
  struct ThreadFilter {
    virtual ~ThreadFilter() = default;
    virtual bool Accept(NeoThreadMessageHdr* thread) = 0;
  };
  // The three output arrays run in parallel, one slot per listed thread, and carry no length of
  // their own; most is the only size passed in. Flags are full 32-bit words here, unlike the byte
  // arrays of the thread message listings, so the buffers can't be shared between the two.
  virtual MsgError ListThreads(int64_t* cursor, bool unreadOnly, MessageKey* keys, uint32_t* flags, int8_t* levels,
                               int32_t most, int32_t* count, ThreadFilter* filter, int32_t* total);  // 32
  // Takes no arguments and fails in the base with a nonzero error, so callers must be ready for a
  // summary that doesn't offer this listing.
  virtual MsgError ListThreadsFromKey() { return MsgErrNotSupported; }                               // 33
  virtual MsgError ThreadCount(NeoThreadMessageHdr* thread, uint32_t* count);                        // 35
  virtual MsgError FindInThreadById(uint32_t threadId, MessageKey key, NeoThreadMessageHdr** thread,
                                    int32_t* position);                 // 36
  virtual NeoThreadMessageHdr* ThreadById(uint32_t id);                 // 38
  virtual NeoMessageHdr* HeaderForKey(MessageKey key);                  // 39
  virtual NeoThreadMessageHdr* ThreadForHeader(NeoMessageHdr* header);  // 40
  virtual MessageKey ThreadRootKey(MessageKey key);                     // 41
  virtual MsgError ListThreadFromKey(uint32_t threadId, int64_t* cursor, int32_t most, MessageKey* keys,
                                     uint8_t* flagBytes, int8_t* levels, int32_t* count);  // 43
  // Takes over the caller's reference to the thread.
  virtual MsgError ListThreadMessages(NeoThreadMessageHdr* thread, int32_t position, int64_t* cursor, int32_t most,
                                      MessageKey* keys, uint8_t* flagBytes, int8_t* levels, int32_t* count);  // 45
  // A summary kind that stores its own header class must override this, or code asking for the
  // class id gets the one of plain NeoMessageHdr records.
  virtual int32_t HeaderClassId() const { return NeoMessageHdr::kClassID; }                                   // 42
  // Besides the cursor, this listing works with a level stack supplied by the caller. When a
  // listing is continued over several calls, keep both together and pass the same pair, since each
  // thread's nesting is separate.
  virtual MsgError ListUnreadThreadMessages(uint32_t threadId, int64_t* cursor, XPByteArray* levelStack, int32_t most,
                                            MessageKey* keys, uint8_t* flagBytes, int8_t* levels,
                                            int32_t* count);                                   // 46
  // Takes the address of the walk pointer, where NextHeader takes the pointer itself, so this call
  // is able to set or replace the caller's walk. Reread the variable after each call instead of
  // keeping a copy.
  virtual MsgError NextUnreadHeader(HeaderWalk** walk, NeoMessageHdr** header);                // 47
  virtual bool AddKeyListIfNew(const MessageKey* keys, int32_t count);                         // 48
  virtual bool IsInKeyList(MessageKey key);                                                    // 49
  virtual void RemoveFromKeyList(const MessageKey* keys, int32_t count);                       // 50
  // A plain function pointer carries no state, so the test can depend only on the header and on
  // globals, and a lambda with captures won't convert to it. ThreadFilter is an object for the
  // cases where the test needs data of its own.
  virtual MsgError ListKeysMatching(bool (*accept)(NeoMessageHdr*), XPUint32Array* keys);      // 51
  virtual MsgError SetReceiptRequested(MessageKey key, bool set, ChangeListener* instigator);  // 52
  virtual MsgError IsReceiptRequested(MessageKey key, bool* out);                              // 53
  virtual MsgError SetReceiptSent(MessageKey key, bool set, ChangeListener* instigator);       // 54
  virtual MsgError IsReceiptSent(MessageKey key, bool* out);                                   // 55
  virtual MsgError MarkRead(MessageKey key, bool read, ChangeListener* instigator);            // 56
  virtual MsgError MarkReplied(MessageKey key, bool set, ChangeListener* instigator);          // 57
  virtual MsgError MarkForwarded(MessageKey key, bool set, ChangeListener* instigator);        // 58
  virtual MsgError MarkFlag10000000(MessageKey key, bool set, ChangeListener* instigator);     // 59
  virtual MsgError MarkThreadIgnored(NeoThreadMessageHdr* thread, MessageKey key, bool ignore,
                                     ChangeListener* instigator);  // 60
  virtual MsgError MarkThreadWatched(NeoThreadMessageHdr* thread, MessageKey key, bool watch,
                                     ChangeListener* instigator);                                              // 61
  // The answer goes to out and the return value is an error number. Writing if (IsRead(key, &b))
  // therefore tests for failure, not for a read message. ContainsKey and IsNew differ: they return
  // the answer itself.
  virtual MsgError IsRead(MessageKey key, bool* out);                                                          // 62
  virtual MsgError IsThreadIgnored(MessageKey key, bool* out);                                                 // 63
  virtual MsgError IsMarked(MessageKey key, bool* out);                                                        // 64
  virtual MsgError DeleteMessages(const XPUint32Array& keys, ChangeListener* instigator);                      // 66
  virtual MsgError DeleteMessage(MessageKey key, ChangeListener* instigator, bool commit);                     // 67
  virtual MsgError DeleteHeader(NeoMessageHdr* header, ChangeListener* instigator, bool commit, bool notify);  // 68
  virtual MsgError UndoDeleteHeader(NeoMessageHdr* header);                                                    // 69
  virtual MsgError AddLaterEntry(MessageKey key, uint32_t time);                                               // 70
  virtual MsgError MarkMarked(MessageKey key, bool set, ChangeListener* instigator);                           // 71
  virtual MsgError MarkOffline(MessageKey key, bool set, ChangeListener* instigator);                          // 72
  virtual bool AllMarkedImapDeleted(const XPUint32Array& keys);                                                // 73
  virtual MsgError MarkImapDeleted(MessageKey key, bool set, ChangeListener* instigator);                      // 74
  virtual void RemoveHeaderRecord(NeoMessageHdr* header);                                                      // 75
  virtual MsgError FirstUnreadInThread(MessageKey key, MessageKey* outKey, MessageKey* outThreadKey);          // 76
  virtual MsgError MarkReadByDate(uint32_t from, uint32_t to, ViewContext* context, XPUint32Array* keys);      // 77
  virtual MsgError MarkAllRead(ViewContext* context, XPUint32Array* keys);                                     // 78
  // Returns a bool, not an error number. Comparing it with MsgErrNone compiles but turns the sense
  // round, since false converts to 0 and would look like success.
  virtual bool SetPriority(MessageKey key, int32_t priority);                                                  // 79
  virtual bool SetHeaderPriority(NeoMessageHdr* header, int32_t priority);                                     // 80
  virtual MsgError ProcessLaterList();                                                                         // 81
  // Lets a caller holding a MessageDB reach the mail-only interface without a cast. The base
  // answers null, so test the result before use.
  virtual MailDB* AsMailDB() { return nullptr; }                                                               // 82
  virtual void* GetFolder() { return fFolder; }                                                                // 84
  virtual uint16_t SummaryVersion() const { return 0; }                                                        // 85
  virtual MsgError MarkHeaderRead(NeoMessageHdr* header, bool read, ChangeListener* instigator);               // 86
  virtual MsgError SetKeyFlag(MessageKey key, bool set, uint32_t bits, ChangeListener* instigator);            // 90
  // Unlike SetKeyFlag, this takes no instigator and returns nothing, so a caller can neither name
  // the source of the change nor learn of a failure from it.
  virtual void SetHeaderFlag(NeoMessageHdr* header, bool set, uint32_t bits);                                  // 91
  virtual MsgError MarkHeaderReadInDB(NeoMessageHdr* header, bool read, ChangeListener* instigator);           // 92
  virtual NeoFolderInfo* NewFolderInfoRecord();                                                                // 93
  virtual MsgError IsHeaderRead(NeoMessageHdr* header, bool* out);                                             // 94

  // The open-database list and its cache switch.
  static XPPtrArray* OpenDatabases();
  static void AddToOpenList(MessageDB* db);
  static MessageDB* FindOpen(const char* path);
  static int IndexInOpenList(MessageDB* db);
  static void RemoveFromOpenList(MessageDB* db);
  static void CloseAll();
  static bool AutoOpenCache();
  static bool SetAutoOpenCache(bool value);
  MsgError CloseIfListed(bool commit);
  static MsgError ReplaceSummaryFile(const char* fromFolder, const char* toFolder);

  // Stores the bare pointer without looking at the one it replaces. The type is lost as well, so
  // whoever calls GetFolder must cast back to exactly the type that was passed in here.
  void SetFolder(void* folder) { fFolder = folder; }
  CVellumoDatabase* Database() const { return fDatabase; }
  NeoFolderInfo* GetFolderInfoRecord() const { return fFolderInfo; }
  // Hands out the member's own buffer, not a copy, and null while no path is set. Copy the text if
  // it must outlive a change to this summary.
  const char* Path() const { return fPath; }
  int32_t OpenCount() const { return fOpenCount; }
  // Only raises the count; it opens nothing and does no locking. Each call adds one more opener
  // that has to be balanced by a close.
  void AddOpenReference() { ++fOpenCount; }

  MsgError BeginHeaderWalk(HeaderWalk** walk, NeoMessageHdr** header);
  MsgError BeginHeaderWalkFromEnd(HeaderWalk** walk, NeoMessageHdr** header);
  MsgError NextHeader(HeaderWalk* walk, NeoMessageHdr** header);
  // Static, so a walk can be ended without a database pointer at hand. Because HeaderWalk is
  // incomplete to callers, this is the way for them to dispose of one; a delete expression would
  // not do it properly.
  static void EndHeaderWalk(HeaderWalk* walk);
  MessageKey HighestKey();
  MsgError ListAllKeys(XPUint32Array* keys);

  void AddToNewSet(MessageKey key);
  bool HasNewMessages();
  MessageKey FirstNewKey();
  void ClearNewSet(bool notify);
  bool IsNew(MessageKey key);
  uint32_t FlagsForView(NeoMessageHdr* header);
  MessageKey FreeNegativeKey();

  // The add counter's commit interval (200).
  void SetAutoCommitInterval(int32_t n) { fAutoCommit = fBaseAutoCommit = n; }
  // While a whole folder is parsed into a new summary, each commit waits for
  // as many headers as came before it: a commit costs more as the file grows,
  // so a fixed interval makes the first open of a large folder quadratic.
  // Turned off, the interval is the set one again.
  void SetGrowingCommits(bool on) {
    // Turning growth on leaves fAutoCommit alone, so the interval in force at that moment is the
    // starting one.
    fGrowingCommits = on;
    // Restarts the total on every call, whether on or off. Calling this again with true in the
    // middle of a parse would forget the headers already counted.
    fAddedTotal = 0;
    // For example, with SetAutoCommitInterval(50) both intervals are 50; if growth has raised
    // fAutoCommit to 400, turning it off brings back 50. Without this line the long interval would
    // stay in force for ordinary adds.
    if (!on) fAutoCommit = fBaseAutoCommit;
  }

 protected:
  MsgError CreateFolderInfoRecord();
  // Static because it works from the thread record alone; FindInThreadById is the form for callers
  // who have only a thread id.
  static MsgError FindInThread(NeoThreadMessageHdr* thread, MessageKey key, int32_t* position);
  CNeoIndexIterator* fThreadCursor = nullptr;
  void RemoveFromNewSet(MessageKey key);
  NeoMessageHdr* HeaderOrNull(MessageKey key);

  NeoFolderInfo* fFolderInfo = nullptr;
  // Null until a database is attached, and Database() returns it unchecked, so callers must allow
  // for null.
  CVellumoDatabase* fDatabase = nullptr;
  char* fPath = nullptr;
  // Starts at zero, so constructing a summary doesn't count as opening it.
  int32_t fOpenCount = 0;
  void* fFolder = nullptr;
  XPPtrArray fPending;
  int32_t fPendingCount = 0;
  int32_t fAddCounter = 0;
  // The interval in force, which may differ from the set one while growth is on. At a fixed 200,
  // adding 100,000 headers would mean 500 commits, which is why it is allowed to change.
  int32_t fAutoCommit = 200;
  // The interval to return to after growth. It must start equal to fAutoCommit, or
  // SetGrowingCommits(false) on a fresh summary would change the interval; SetAutoCommitInterval
  // writes both for the same reason.
  int32_t fBaseAutoCommit = 200;
  int32_t fAddedTotal = 0;
  bool fGrowingCommits = false;
  XPUint32Array fKeyList;
  // Null at first, so code that reads the new set must treat a missing set as a normal state.
  ArticleSet* fNewSet = nullptr;
};

// Stamps and class ids of the summary kinds.
bool MSG_ThreadWithoutRe();
