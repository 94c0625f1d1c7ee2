// The folder tree: MSG_FolderInfo is one node (root container, local-mail
// root and host containers, folders and newsgroups below), with its flag
// word, counts, ordered children, copy lock and the depth-first walker.
// MSG_FolderInfoMail is a local mail folder: a mailbox file, its summary
// beside it, and a "NAME.sbd" directory for its subfolders.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mail/store/mailparse.h"
#include "mail/store/xpptrarray.h"
#include "mail/store/xpuint32array.h"

class MailDB;
class MSG_FolderInfoMail;
class MSG_Master;
class NeoFolderInfo;
struct ViewContext;

namespace folderflag {
inline constexpr uint32_t kNewsgroup = 0x1;
inline constexpr uint32_t kMail = 0x4;
inline constexpr uint32_t kDirectory = 0x8;
inline constexpr uint32_t kElided = 0x10;
inline constexpr uint32_t kTrash = 0x100;
inline constexpr uint32_t kSent = 0x200;
inline constexpr uint32_t kDrafts = 0x400;
inline constexpr uint32_t kQueue = 0x800;
inline constexpr uint32_t kInbox = 0x1000;
inline constexpr uint32_t kImapBox = 0x2000;
inline constexpr uint32_t kGotNew = 0x20000;
inline constexpr uint32_t kTemplates = 0x400000;
}  // namespace folderflag

inline constexpr int kMsgErrFolderInUse = -444;
inline constexpr int kMsgErrNotEnoughRoom = -321;
inline constexpr int kMsgErrCannotDelete = -327;
inline constexpr int kMsgErrCannotMakeDirectory = -330;
inline constexpr int kMsgErrSameFolder = -401;
inline constexpr int kMsgErrCannotCreateFolder = -404;
inline constexpr int kMsgErrFolderExists = -405;
inline constexpr int kMsgErrMailFile = -434;

class MSG_FolderInfo;
class MSG_Pane;
class UndoManager;
class IMAPMoveCopyMessagesUndoAction;
using MSG_FolderArray = XPSortedPtrArray;
class MSG_FolderInfoNews;
struct CopyState;

// How folders reach the mail root that owns their tree. The mail root sits
// above this layer, so it registers these when it is made; a folder
// without a master, or before any registration, announces nothing.
struct MSG_FolderMasterHooks {
  void (*folderChanged)(MSG_Master* master, MSG_FolderInfo* folder) = nullptr;
  void (*folderAdded)(MSG_Master* master, MSG_FolderInfo* folder) = nullptr;
  void (*folderRemoved)(MSG_Master* master, MSG_FolderInfo* folder) = nullptr;
  // Hands newly set flag bits to the master's folder panes.
  void (*flagsToFolderPanes)(MSG_Master* master, MSG_FolderInfo* folder, uint32_t bits) = nullptr;
  // The master's folder pane lists again the servers marked for it.
  void (*rediscover)(MSG_Master* master) = nullptr;
  // The folder cache line the master holds for a key (the text after the
  // key's TAB), or null; only while the master builds its tree. A folder
  // not yet in the tree asks with a null master: the one building.
  const char* (*folderCacheLine)(MSG_Master* master, const char* key) = nullptr;
  // Starts fetching the articles of a copy out of a newsgroup into its
  // destination (the panes fetch them); false when it could not start.
  bool (*copyNewsArticles)(MSG_FolderInfoNews* group, CopyState* state) = nullptr;
};
void MSG_SetFolderMasterHooks(const MSG_FolderMasterHooks& hooks);
const MSG_FolderMasterHooks& MSG_FolderMasterHookTable();
// Steps over n TAB-introduced fields of a cache line, never past its end.
const char* MSG_SkipCacheFields(const char* at, int n);
void MSG_AskFolderPanesToRediscover(MSG_Master* master);

// One copy of messages between two folders, stepped by the source.
struct CopyState {
  MSG_FolderInfo* source = nullptr;
  MSG_FolderInfo* destination = nullptr;
  CopyState* next = nullptr;
  XPUint32Array keys;
  bool isMove = false;
  ViewContext* context = nullptr;
  // The pane that asked; its change batch spans a queued copy.
  MSG_Pane* pane = nullptr;
  MailDB* sourceSummary = nullptr;
  MailDB* destinationSummary = nullptr;
  // Step state of a local source.
  FILE* file = nullptr;
  FILE* appendFile = nullptr;
  char* buffer = nullptr;
  uint32_t bufferSize = 0;
  uint32_t index = 0;
  uint32_t doneOfMessage = 0;
  uint32_t newKey = 0;
  uint32_t appendStart = 0;
  XPUint32Array newKeys;
  // The asking pane's undo history (retained), where a copy between local
  // folders records its new keys and, at its end, its undo entry.
  UndoManager* undo = nullptr;
  uint32_t undoKeysRecorded = 0;  // new keys recorded that no entry took yet
  // The message the pane shows once a move is done, none when unknown.
  uint32_t nextKey = 0xffffffffu;
  // Step state of an IMAP source: the command URL the server runs, what
  // the server reported of it (0 nothing yet, 1 copied, 2 the copy failed,
  // 3 the sources were deleted after the copy, 4 deleting them failed),
  // the error already shown, and the Message-IDs of the keys (read before
  // a move takes them away) by which an undo finds the copies.
  std::string imapUrl;
  int32_t copyResult = 0;
  int32_t error = 0;
  bool finished = false;
  std::vector<std::string> messageIds;
  // The undo or redo step this copy carries out, told how it ended.
  IMAPMoveCopyMessagesUndoAction* reversing = nullptr;
  // Step state of an upload out of a local folder into an IMAP folder: the
  // connection that appends (the IMAP module's, known once its load began),
  // the message it appends now (line ends as the server wants them, no
  // envelope line), and how many messages the server has taken.
  void* uploadConnection = nullptr;
  std::string uploadBytes;
  uint32_t uploadsTaken = 0;
};

// A copy out of a local folder into an IMAP folder while working offline:
// the messages go into the destination's offline store at once (see
// msgimapoffline.cpp). An error below 0, else the copy is done.
int MSG_CopyLocalToImapOffline(CopyState* state);

class MSG_FolderInfo : public MSG_ParsedFolder {
 public:
  MSG_FolderInfo(const char* name, uint8_t depth, XPCompareFunc compare);
  virtual ~MSG_FolderInfo();  // 0
  MSG_FolderInfo(const MSG_FolderInfo&) = delete;
  MSG_FolderInfo& operator=(const MSG_FolderInfo&) = delete;

  virtual int FolderKind() const = 0;  // 1
  // Queues a copy of the keys into destination on the pane's URL queue:
  // between local folders a "mailbox:copymessages" load that steps slots 4
  // and 5, out of an IMAP folder into another folder of its server the
  // server's own copy, whose results step slot 5, out of an IMAP folder
  // into a local one the server's messages written into the local file (a
  // move deletes them on the server after that). False when it could not
  // be made or queued; out of a local folder into an IMAP folder the
  // server appends each message with its flags (a move deletes the local
  // messages once the server took them all), or, offline, the messages go
  // into the destination's offline store.
  // nextKey: the message a message pane shows once the move is done.
  bool QueueCopyInto(MSG_FolderInfo* destination, const XPUint32Array& keys, bool isMove, MSG_Pane* pane,
                     uint32_t nextKey = 0xffffffffu);
  virtual int CopyBegin(CopyState*) { return -1; }                                            // 4
  virtual int CopyStep(CopyState*) { return -1; }                                             // 5
  virtual void CopyEnd(CopyState* state);                                                     // 6
  virtual const char* DisplayNameOverride() { return fName; }                                 // 8
  virtual const char* FolderName() { return fName; }                                          // 9
  virtual void ChangeFolderName(const char* text);                                            // 10
  virtual const char* BestDisplayName();                                                      // 11
  virtual int VisibleChildCount() { return fChildren.Count(); }                               // 12
  virtual int DetachChild(MSG_FolderInfo* folder);                                            // 13
  virtual int RemoveFiles() = 0;                                                              // 19
  virtual int MakeChildFolder(const char* name, MSG_FolderInfo** folder, int* position) = 0;  // 20
  virtual int RenameFolder(const char* newName);                                              // 21
  virtual int TakeFolder(MSG_FolderInfo*, int*) { return -1; }                                // 22
  virtual bool HasChildNamed(const char* name) { return ChildByName(name) != nullptr; }       // 23
  virtual MSG_FolderInfo* ChildByName(const char* name);                                      // 24
  virtual MSG_FolderInfo* ParentOfFolder(MSG_FolderInfo* folder);                             // 25
  virtual bool IsAncestorOf(MSG_FolderInfo* folder, bool deep);                               // 26
  virtual char* FreeChildName(const char*, MSG_FolderInfo*) { return nullptr; }               // 27
  virtual int RefreshCounts() { return 0; }                                                   // 28
  virtual int32_t MessageTotal() { return fTotal; }                                           // 29
  virtual int ListShownDescendants(XPPtrArray* array);                                        // 31
  virtual MSG_FolderInfoMail* AsMailFolder() { return nullptr; }                              // 33
  virtual bool HoldsMail() = 0;                                                               // 38
  virtual bool MayDelete() = 0;                                                               // 40
  virtual bool MayHaveChildren() { return false; }                                            // 41
  virtual bool MayRename() { return false; }                                                  // 42
  // The folder's open summary and its folder information (the caller closes
  // the summary without commit); 0 or the opener's error.
  virtual uint32_t OpenSummaryInfo(NeoFolderInfo** info, MailDB** summary);  // 49
  virtual uint32_t LoadCounts(bool force);                                   // 50
  // The folder cache line: its field groups appended to out, and read back
  // from the text that starts at the first group's TAB (0, or 0xf0000001
  // for a base group of an unknown version, which changes nothing).
  virtual void WriteCacheFields(std::string* out);   // 51
  virtual uint32_t ReadFromCache(const char* text);  // 52
  bool IsCacheable() const { return fCountsValid; }  // 53
  virtual std::string CacheKey() { return {}; }      // 54, "" for no line
  // The whole line ("key TAB groups LF"), or "" when the folder gets none.
  std::string CacheLine();
  // Reads the master's cache line for this folder, if it has one.
  bool TakeCacheLine();
  // True once a cache line gave the counts: the summary is not opened for them.
  bool CountsFromCache() const { return fFromCache; }
  // After a copy of keys into an IMAP destination: its pending total grows
  // by their count and, with countUnread, its pending unread by those of
  // them unread in this folder's summary (unreadDefault for keys not found).
  void UpdatePendingAfterCopy(MSG_FolderInfo* destination, const XPUint32Array& keys, bool countUnread,
                              bool unreadDefault);

  uint32_t FlagWord() const { return fFlags; }
  uint8_t TreeDepth() const { return fDepth; }
  void SetTreeDepth(uint8_t depth) { fDepth = depth; }
  uint32_t AddFlagBits(uint32_t bits);
  uint32_t ClearFlagBits(uint32_t bits);
  uint32_t ToggleFlagBits(uint32_t bits);
  // AddFlagBits, then the master's folder panes are told of the bits.
  uint32_t SetFlagBitsInPanes(uint32_t bits);
  MSG_Master* Master() const { return fMaster; }
  // Also for the descendants that have none yet; children inserted later
  // take their parent's master.
  void SetMaster(MSG_Master* master);
  MSG_FolderArray* SubfolderArray() { return &fChildren; }
  int ChildCount() const { return fChildren.Count(); }
  MSG_FolderInfo* ChildAt(int i) const { return static_cast<MSG_FolderInfo*>(fChildren.Item(i)); }
  bool HasChildren() const { return fChildren.Count() > 0; }
  // Inserts in child order; the index it took.
  int InsertChild(MSG_FolderInfo* child);
  int GatherByFlags(uint32_t bits, MSG_FolderInfo** array, int capacity);
  int32_t SumUnread(bool deep);
  int32_t SumTotal(bool deep);
  int AcquireCopyLock(void* holder) override;
  void* ReleaseCopyLock(void* holder) override;
  // Counts again (slot 28), then the master announces the change.
  void RecountAndAnnounce() override;
  bool HoldsCopyLock(void* holder) const { return fCopyLock == holder; }
  int32_t UnreadCount() const { return fUnread; }
  int32_t PendingTotal() const { return fPendingTotal; }
  int32_t PendingUnread() const { return fPendingUnread; }
  bool CountsValid() const { return fCountsValid; }
  // The summary's folder flags (counts loaded first); bit 31 marks them
  // loaded and is never stored.
  uint32_t SummaryFolderFlags();
  void SetSummaryFolderFlags(uint32_t flags);
  uint16_t GetCharset();
  // A value callers keep with the folder, stored in its summary's folder
  // record so that it outlives the run (and summary rebuilds); -1 until set.
  void SetAuxValue(int32_t value);
  int32_t AuxValue();
  // The folder this one hangs under, or null for a root.
  MSG_FolderInfo* Parent() const { return fParent; }

  static int CompareFolders(const void* a, const void* b);

 protected:
  friend class MSG_FolderInfoMail;
  void ResortInParent(uint32_t changedBits);
  void AnnounceChanged();
  void AnnounceAdded();
  void AnnounceRemoved();

  char* fName = nullptr;
  uint32_t fFlags = 0;
  int32_t fUnread = -1;
  int32_t fTotal = 0;
  MSG_FolderArray fChildren;
  uint16_t fCharset = 255;
  uint8_t fDepth;
  void* fCopyLock = nullptr;
  int32_t fAuxValue = -1;
  bool fAuxLoaded = false;
  uint32_t fSummaryFlags = 0;
  int32_t fPendingTotal = 0;
  int32_t fPendingUnread = 0;
  bool fCountsValid = false;
  bool fFromCache = false;
  MSG_FolderInfo* fParent = nullptr;
  MSG_Master* fMaster = nullptr;
};

class MSG_FolderInfoMail : public MSG_FolderInfo {
 public:
  // Takes the path (malloc'd).
  MSG_FolderInfoMail(char* path, uint8_t depth, uint32_t flags);
  ~MSG_FolderInfoMail() override;

  int FolderKind() const override { return 0; }
  const char* FolderName() override;
  int CopyBegin(CopyState* state) override;
  int CopyStep(CopyState* state) override;
  const char* DisplayNameOverride() override;
  int DetachChild(MSG_FolderInfo* folder) override;
  int RemoveFiles() override;
  int MakeChildFolder(const char* name, MSG_FolderInfo** folder, int* position) override;
  int RenameFolder(const char* newName) override;
  int TakeFolder(MSG_FolderInfo* folder, int* position) override;
  char* FreeChildName(const char* prefix, MSG_FolderInfo* other) override;
  int RefreshCounts() override;
  MSG_FolderInfoMail* AsMailFolder() override { return this; }
  bool HoldsMail() override { return true; }
  bool MayDelete() override;
  bool MayHaveChildren() override { return true; }
  bool MayRename() override;
  uint32_t OpenSummaryInfo(NeoFolderInfo** info, MailDB** summary) override;
  uint32_t LoadCounts(bool force) override;
  void WriteCacheFields(std::string* out) override;
  uint32_t ReadFromCache(const char* text) override;
  std::string CacheKey() override { return fPath ? fPath : ""; }

  // Sent, Drafts and Templates from the preferences.
  virtual void RefreshSpecialFlags();                                                                        // 62
  virtual int CheckCopyDestination(MSG_FolderInfo* destination);                                             // 63
  virtual void ForgetMovedPop3Messages(CopyState* state, MailDB* sourceSummary, const XPUint32Array& keys);  // 73
  virtual bool IsNotAFolderFile(const char* name);                                                           // 74
  // At a copy's end: its undo entry, when the history is not replaying.
  void RecordCopyUndo(CopyState* state);
  // The Message-ID the summary holds for the key ("" when none).
  std::string MessageIdOfKey(uint32_t key);
  // The keys of the messages with those Message-IDs, in their order: of
  // several with one Message-ID the highest key not marked deleted wins.
  // Empty when one of them is not in the summary or has no Message-ID.
  std::vector<uint32_t> KeysOfMessageIds(const std::vector<std::string>& ids);

  const char* Path() const { return fPath; }
  bool NameLoaded() const { return fNameLoaded; }
  // UIDs that a filter moves into this folder from an IMAP Inbox.
  void AddFilterMovedKey(uint32_t uid) { fFilterMovedKeys.push_back(uid); }
  std::vector<uint32_t> TakeFilterMovedKeys();
  MSG_FolderInfoMail* FindFolderWithPath(const char* path);
  // Deletes the children (depth first), then with deleteStorage this
  // folder's files; the result of the last step.
  int DeleteSubtree(bool deleteStorage);
  // Finds folder below this one, deletes its subtree and the folder.
  int DeleteFolderFromSubtree(MSG_FolderInfo* folder, bool deleteStorage);
  // Brings the subtree in line with the files on disk: folders whose files
  // appeared are added, those whose files went are dropped when mayDrop
  // allows it for every folder of their subtree; each change announced.
  void RescanFolderFiles(bool (*mayDrop)(MSG_FolderInfo* folder));

  // Builds the folders found at path into parent (a children array), at
  // depth; answers the folder made (null for a skipped directory).
  static MSG_FolderInfoMail* ScanFolderTree(const char* path, uint8_t depth, MSG_FolderInfo* parent);
  // A file name for a folder of that name in directory (new malloc'd text).
  static char* MakeSafeFileName(const char* name, const char* directory);
  // The folder of a mailbox file; a name too long for its summary's file
  // name moves the mailbox to a shorter one and keeps the long name as the
  // folder's display name.
  static MSG_FolderInfoMail* CreateFromPath(const char* path, uint8_t depth, uint32_t flags);
  // A message fetched from a server (IMAP, news) appended to the mailbox
  // file (envelope line, a status line of ours in place of the text's,
  // local line ends, ">From " quoting) and entered in the summary, new
  // unless read. The new message's key, or -434 with the file cut back to
  // where it was.
  int64_t AppendFetchedMessage(const std::string& text, bool read);
  // Bytes of deleted messages still in the mailbox file, as the summary
  // counted them.
  int32_t ExpungedBytes() {
    LoadCounts(false);
    return fExpunged;
  }

 private:
  void RewritePaths(const std::string& oldPrefix, const std::string& newPrefix);
  int MoveFilesUnder(const std::string& parentPath, uint8_t parentDepth);

  char* fPath;
  int32_t fExpunged = 0;
  bool fNameLoaded = false;
  std::vector<uint32_t> fFilterMovedKeys;
};

// Depth-first over a subtree, parents before children.
class MSG_FolderWalker {
 public:
  explicit MSG_FolderWalker(MSG_FolderInfo* top) : fTop(top) {}
  MSG_FolderInfo* Start();
  MSG_FolderInfo* Step();
  bool HasMore();
  MSG_FolderInfo* WalkTo(MSG_FolderInfo* folder);

 private:
  MSG_FolderInfo* Current();
  struct Saved {
    MSG_FolderInfo* parent;
    int index;
  };
  MSG_FolderInfo* fTop;
  std::vector<Saved> fStack;
  MSG_FolderInfo* fParent = nullptr;
  int fIndex = 0;
};

// The copy a window context steps (the mailbox module's copy load calls
// these): begin answers 101 when done, else steps follow until 101; a
// negative answer is the copy's error. Ending the load frees the copy.
int MSG_BeginCopyMessages(ViewContext* context);
int MSG_RunCopyStep(ViewContext* context);
CopyState* MSG_ContextCopyState(ViewContext* context);
// A context steps one copy at a time: one installed there replaces (and frees) the one before.
void MSG_InstallContextCopyState(ViewContext* context, CopyState* state);
// Ends a copy record (slot 6 of its source) and frees it; null is fine.
void MSG_DiscardCopyState(CopyState* state);
// Lets the copy's undo history go, with the new keys no entry took.
void MSG_ReleaseCopyUndo(CopyState* state);

// Copies the keys of source's summary into destination, stepping until done;
// 0 or the first error.
// With an undo history the copy records its undo entry there.
int MSG_CopyMessagesNow(MSG_FolderInfoMail* source, MSG_FolderInfoMail* destination, const XPUint32Array& keys,
                        bool isMove, ViewContext* context, UndoManager* undo = nullptr);
