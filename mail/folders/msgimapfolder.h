// IMAP folders in the folder tree. MSG_IMAPFolderInfoMail is one mailbox
// on a server: its path names only its summary (".NAME.summary" beside it),
// the summary keys are the server's UIDs, and its online name is the
// mailbox's canonical ('/'-separated) name, kept in the summary's auxiliary
// text with the server's delimiter. MSG_IMAPFolderInfoContainer is a
// server's node, holding its folders; discovery adds the mailboxes the
// server lists. Main thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mail/folders/msgfinfo.h"

class ImapFolderRights;
class ImapMailDB;
class MSG_IMAPHost;
class MSG_IMAPHostTable;
class MSG_Pane;
class MailMessageHdr;
class NeoOfflineImapOperation;
class UndoObject;
class ParseMailMessageState;
class ParseIMAPMailboxState;
class CachelessView;
struct ImapMailboxSpec;
struct NetStream;
struct ViewContext;

namespace folderflag {
inline constexpr uint32_t kImapPersonal = 0x80000;
inline constexpr uint32_t kImapPublic = 0x100000;
inline constexpr uint32_t kImapOtherUser = 0x200000;
inline constexpr uint32_t kImapShared = 0x800000;
inline constexpr uint32_t kImapNoselect = 0x1000000;
}  // namespace folderflag

// Summary folder flags of IMAP folders.
namespace imapsummary {
inline constexpr uint32_t kOffline = 0x1;
inline constexpr uint32_t kMarked = 0x8;
inline constexpr uint32_t kUnmarked = 0x10;
inline constexpr uint32_t kNoinferiors = 0x20;
inline constexpr uint32_t kNoselect = 0x40;
inline constexpr uint32_t kCreatedOffline = 0x200;
inline constexpr uint32_t kPersonal = 0x100000;
inline constexpr uint32_t kPublic = 0x200000;
inline constexpr uint32_t kOtherUser = 0x400000;
inline constexpr uint32_t kShared = 0x800000;
}  // namespace imapsummary

// One message as the server's flag listing names it.
struct ImapUidFlags {
  uint32_t uid;
  // The IMAP module's bits: 0x1 \Seen, 0x2 \Answered, 0x4 \Flagged, 0x8 \Deleted,
  // 0x20 \Recent, 0x40 $Forwarded, 0x80 $MDNSent.
  uint16_t flags;
};

class MSG_IMAPFolderInfoMail : public MSG_FolderInfoMail {
 public:
  // Takes the path (malloc'd).
  MSG_IMAPFolderInfoMail(char* path, uint8_t depth, uint32_t flags, MSG_IMAPHost* host);
  ~MSG_IMAPFolderInfoMail() override;

  int FolderKind() const override { return 1; }
  const char* FolderName() override;
  uint32_t OpenSummaryInfo(NeoFolderInfo** info, MailDB** summary) override;
  uint32_t LoadCounts(bool force) override;
  void WriteCacheFields(std::string* out) override;
  uint32_t ReadFromCache(const char* text) override;
  int RefreshCounts() override;
  bool IsNotAFolderFile(const char* name) override;
  void RefreshSpecialFlags() override;
  // Local folder operations do not apply to server folders yet.
  int MakeChildFolder(const char*, MSG_FolderInfo**, int*) override { return kMsgErrCannotCreateFolder; }
  int RenameFolder(const char*) override { return kMsgErrCannotCreateFolder; }
  // As for a local folder, and only while online: the server does it.
  bool MayDelete() override;
  bool MayRename() override;

  MSG_IMAPHost* Host() const { return fHost; }
  // The online name (loaded from the summary on first use); never null.
  const char* OnlineName();
  void SetOnlineName(const char* name);
  char DelimiterChar();
  void SetDelimiter(char delimiter);
  // Opens (creating) this folder's summary; null when it cannot be.
  ImapMailDB* OpenImapSummary(bool create);

  // The folder's own web page as the server named it ("" when unknown).
  const std::string& PageURL() const { return fPageURL; }
  void SetPageURL(const char* url) { fPageURL = url ? url : ""; }
  bool IsVerified() const { return fVerified; }
  void SetVerified(bool flag) { fVerified = flag; }
  bool NeedsListing() const { return fNeedsListing; }
  void SetNeedsListing(bool flag) { fNeedsListing = flag; }
  bool IsNotShown() const { return fNotShown; }
  void SetNotShown(bool flag) { fNotShown = flag; }
  bool IsCreatedOnDemand() const { return fCreatedOnDemand; }
  void SetCreatedOnDemand(bool flag) { fCreatedOnDemand = flag; }
  bool IsNamespaceRoot() const { return fIsNamespaceRoot; }
  void SetIsNamespaceRoot(bool flag) { fIsNamespaceRoot = flag; }
  // After the server named its namespaces: whether this folder is the
  // root of the namespace that holds it, for it and every folder below.
  void RecomputeNamespace();
  // A folder made before its server was asked takes the delimiter of the
  // namespace its name lies in (else of the first one of its kind).
  void AdoptNamespaceDelimiter();
  bool IsNoselect() { return (SummaryFolderFlags() & imapsummary::kNoselect) != 0; }
  // Rights (the table is made on first use and reloads the cached own
  // rights). A folder without known rights lets the user do everything
  // its list flags allow.
  ImapFolderRights* Rights();
  bool ShouldFetchACL();
  void SetAclStale(bool flag) { fAclStale = flag; }
  void SetRightsForUser(const char* user, const char* rights);
  void ResetRights();
  // Folder and summary flag 0x800000 follow whether the folder is shared.
  void RefreshSharedFlag();
  // The host's user for a personal folder, the owner named in the online
  // name for another user's folder, empty for a public one.
  std::string OwnerUserName();
  std::string NameInNamespace();
  bool MayReadMessages();
  bool MayCreateSubfolder();
  bool MayInsertMessages();
  bool MayOpen() { return MayReadMessages(); }
  bool MayDeleteMessages();
  std::string RightsText();
  std::string FolderTypeName();
  std::string FolderTypeDescription();

  // The panes learn that the folder joins or leaves the tree.
  void AnnounceArriving() { AnnounceAdded(); }
  void AnnounceLeaving() { AnnounceRemoved(); }
  // The server's message and unseen counts beyond what the summary holds
  // become the folder's pending counts.
  void UpdateStatusCounts(uint32_t messages, uint32_t unseen);
  // A flag change the server reported for a message of the selected mailbox;
  // a change recounts the folder and tells its panes.
  void TakeServerFlags(uint32_t uid, uint16_t flags);

  // This folder or the first descendant with that online name; with
  // inboxRule the "INBOX" part matches without regard to case.
  MSG_IMAPFolderInfoMail* FindByOnlineName(const char* name, bool inboxRule);

  // The Inbox's new-mail check: while online, a "biff" load with the
  // highest UID the summary knows, in the context. The IMAP module reports
  // what it finds through the new-mail state. These two load URLs in a
  // window, so they are defined with the new-mail check
  // (mail/panes/msgbiff.cpp).
  void CheckNewMail(ViewContext* context);
  // The same for a check no pane waits on: a kept connection that saw new
  // mail at its last check has a pane fetch it first.
  void CheckNewMailCached(ViewContext* context);

  // The "select" command URL of this folder (new text), or null.
  char* SelectUrl();
  // The "addmsgflags" (add) or "subtractmsgflags" URL that stores the IMAP
  // flags on the server for the UIDs (new text), or null.
  char* ServerFlagsUrl(const std::vector<uint32_t>& uids, uint16_t flags, bool add);
  // The "deletemsg" URL for the UIDs (the module moves them to the Trash or
  // flags them \Deleted as the host's delete model says), or null.
  char* DeleteMessagesUrl(const std::vector<uint32_t>& uids);
  // The "fetch" URL of one message by UID (new text), or null.
  char* MessageFetchUrl(uint32_t uid);

  // A copy out of this folder into another folder of its server: begin
  // builds the server's copy (or move) command into the record and reads
  // the keys' Message-IDs; each step takes the server's latest result: 0
  // to wait, 101 when done (a move's sources leave the summary, or are
  // marked deleted under delete model 0), or the error to show. Into a
  // local folder the server only copies (the messages come through the
  // download sink); a move there is done with the copy, its sources
  // deleted by the pane's next command. Copies to other servers and
  // offline copies are refused.
  int CopyBegin(CopyState* state) override;
  int CopyStep(CopyState* state) override;
  // The moved messages the server marked deleted leave the summary, or
  // stay marked deleted under delete model 0.
  void SourcesDeleted(const XPUint32Array& keys);
  // A message the server sent for a copy into a local folder: appended to
  // the folder's mailbox file (envelope line, status line, the text with
  // local line ends and ">From " quoting) and entered in its summary. The
  // new message's key, or -434 with the file cut back to where it was.
  int64_t AppendDownloadedMessage(MSG_FolderInfoMail* destination, uint32_t uid, const std::string& text);

  // Stores the flag on the server for add and takes it away for subtract,
  // as the pane's loads; the action (when given) ends with the last load.
  // False when no load started. These two load URLs in a pane, so they are
  // defined with the panes (mail/panes/msgimapundo.cpp).
  bool RunServerFlagUrls(MSG_Pane* pane, UndoObject* action, const std::vector<uint32_t>& add,
                         const std::vector<uint32_t>& subtract, uint16_t flag);
  // Undoes (or redoes) a delete of the UIDs on the server: under delete
  // model 0 the \Deleted flags go (or come back) on the server and in the
  // summary. A delete that moved the messages to the Trash is refused
  // (false): that move has an undo entry of its own.
  bool ReverseDelete(MSG_Pane* pane, const std::vector<uint32_t>& keys, UndoObject* action, int32_t mode, bool undoing);

  // The server selected the mailbox: the summary drops the headers of
  // messages the server no longer has and takes the server's flags; the
  // UIDs whose headers must be fetched are answered, ascending.
  std::vector<uint32_t> UpdateMailboxState(const ImapMailboxSpec* spec);
  // One fetched header block: a header for the UID goes into the summary
  // with the flags the last selection reported; in the Inbox an unread
  // message passes the filters first. The download's parser lives until
  // HeaderDownloadFinished.
  int AddFetchedHeader(uint32_t uid, uint32_t size, const std::string& headerText);
  // Header fetches by sequence number for cacheless views, in the order
  // they were queued: the headers of the oldest go to its rows, from
  // message `first` on, until it ends.
  void StartCachelessFill(CachelessView* view, int32_t first) { fFills.push_back({view, first}); }
  void EndCachelessFill(CachelessView* view);
  bool FillingCacheless() const { return !fFills.empty(); }
  // The end of a header download: the server commands the filters asked
  // for (load URLs, new texts for the caller to run in order: flags, then
  // each folder's moves out of this one). Empty when there are none.
  // Filter moves into local folders come out as (folder, UIDs) in
  // localMoves, for a pane to copy and delete on the server.
  std::vector<std::string> HeaderDownloadFinished(
      std::vector<std::pair<MSG_FolderInfoMail*, std::vector<uint32_t>>>* localMoves = nullptr);
  // The flags of the last selection's listing for the record's key (read,
  // replied, marked, deleted, forwarded, new when unseen; receipt marks).
  void ApplyLastServerFlags(MailMessageHdr* record);
  // The pane that sends the receipts the Inbox's filters call for while
  // headers are downloaded (none: no receipt is sent).
  void SetReceiptPane(void* pane) { fReceiptPane = pane; }

  // Clean-up at the end of a session: a Trash whose server empties it on
  // exit once it holds more than the threshold, an Inbox selected in this
  // session whose server expunges it on exit.
  bool NeedsCompaction();
  void SetRequiresCleanup(bool flag) { fRequiresCleanup = flag; }

  // --- offline work (msgimapoffline.cpp) ---
  // Summary flag 0x80 and the folder's own mark: operations wait to be
  // played back to the server.
  bool HasOfflineOps();
  void SetHasOfflineOps(bool flag);
  // Offline, a flag change becomes a queued operation per message: the
  // flags go on (add) or come off its wanted flags. A message moved here
  // offline has the change made on its operation in the folder it came
  // from, which still names the real message. 0, or -1 when the summary or
  // an operation cannot be had.
  int RecordFlagChangesOffline(const std::vector<uint32_t>& keys, uint16_t flags, bool add);
  // A copy or move done at once in the summaries while offline: into an
  // IMAP folder each message gets a header under the destination's highest
  // key plus one (with a moved-here operation naming its source), into a
  // local folder the offline body is written to the mailbox file; the
  // source message records the copy or move. 0, or the first error (-447
  // for a body never downloaded, -434 for a failed write, -1 for a header
  // that cannot be stored).
  int CopyMessagesOffline(CopyState* state);
  // The offline body of the key written into the local folder's mailbox;
  // a move queues \Deleted for the source. 0, -447 without a body, -434.
  int AppendOfflineMessageToLocal(ImapMailDB* summary, uint32_t key, MSG_FolderInfoMail* destination, bool isMove);
  // Offline emptying: the summary starts again from its folder information
  // and one delete-all operation waits under a free negative key. 0 or -1.
  int DeleteAllMessagesOffline();
  // The queued operation, in the folder a moved-here message came from, of
  // that message (referenced), with that folder's summary open in *summary
  // (the caller closes it); null when it cannot be found.
  NeoOfflineImapOperation* FindSourceOp(NeoOfflineImapOperation* operation, MailDB** summary);

  // The server password kept in the Inbox's summary (obscured, as the
  // caller gives it) so that the local copies can be guarded offline.
  // StoredPassword is the Inbox's own for an Inbox, else that of its host's
  // Inbox: a new text ("" when none), null without an Inbox.
  void StorePassword(const char* obscured);
  char* StoredPassword();
  // The host's Inbox (the first folder flagged so under its root), or null.
  MSG_IMAPFolderInfoMail* HostInbox();

  // "3:5,7,9:10" for 7, 3, 4, 5, 9, 10; "" for none.
  static std::string UidSetString(std::vector<uint32_t> keys);
  // A range wider than limit refuses the whole text (an empty list): a
  // server or summary naming "1:4294967295" must not make it grow without
  // bound.
  static std::vector<uint32_t> ParseUidSet(const char* text, uint32_t limit = 1000000);
  // Both lists ascending. Keys the server no longer lists (or lists as
  // \Deleted under delete model 1) are to be deleted; UIDs the summary
  // lacks are to be fetched (\Deleted ones only under delete model 0).
  static std::vector<uint32_t> KeysToDelete(const std::vector<uint32_t>& existing,
                                            const std::vector<ImapUidFlags>& server, int32_t deleteModel);
  static std::vector<uint32_t> KeysToFetch(const std::vector<uint32_t>& existing,
                                           const std::vector<ImapUidFlags>& server, int32_t deleteModel);
  // The online name the summary path stands for: the host directory and
  // every ".sbd" level removed, escapes decoded.
  std::string LocalNameFromPath();

 private:
  // True when a message's flags changed.
  bool ReconcileFlags(ImapMailDB* summary, const std::vector<ImapUidFlags>& server);
  // Takes name (malloc'd) as the online name; the one it had goes unless
  // it is the placeholder, which is never freed (known by its address).
  void ReplaceOnlineName(char* name);

  bool fVerified = false;
  bool fNeedsListing = false;
  bool fCreatedOnDemand = false;
  bool fNotShown = false;
  bool fIsNamespaceRoot = false;
  char* fOnlineName = nullptr;
  char fDelimiter = '^';
  MSG_IMAPHost* fHost;
  std::vector<ImapUidFlags> fLastFlags;
  std::unique_ptr<ParseIMAPMailboxState> fImapLink;
  struct CachelessFill {
    CachelessView* view;
    int32_t next;
  };
  std::deque<CachelessFill> fFills;
  void* fReceiptPane = nullptr;
  // Whether the server of that listing keeps "$MDNSent" (or any keyword).
  bool fLastKeepsMdnSent = false;
  bool fAclStale = true;
  bool fHasOfflineOps = false;
  bool fRequiresCleanup = false;
  std::string fPageURL;
  std::unique_ptr<ImapFolderRights> fRights;
  std::string fOwnerName;
  // The online name in the server's form, and the namespace prefix length
  // in it (-1 without a namespace).
  std::string ServerForm(int32_t* prefixLength);
};

// A server's node in the tree, at depth 1 under the root.
class MSG_IMAPFolderInfoContainer : public MSG_FolderInfo {
 public:
  MSG_IMAPFolderInfoContainer(const char* name, uint8_t depth, MSG_IMAPHost* host);
  int FolderKind() const override { return 5; }
  int RemoveFiles() override { return 0; }
  int MakeChildFolder(const char*, MSG_FolderInfo**, int*) override { return kMsgErrCannotCreateFolder; }
  bool HoldsMail() override { return false; }
  bool MayDelete() override { return false; }
  bool MayHaveChildren() override { return true; }
  MSG_IMAPHost* Host() const { return fHost; }

  // The folder of that online name under this server, or null; with
  // create, one is made for it (not shown until a listing confirms it).
  MSG_IMAPFolderInfoMail* FindOrCreateFolder(const char* onlineName, bool create);
  // Every IMAP folder below loses its verified mark.
  void ClearVerified();
  bool Rediscover() const { return fRediscover; }
  void SetRediscover(bool flag) { fRediscover = flag; }
  // Every folder of the server recomputes its namespace.
  void RefreshFolderNamespaces();

 private:
  MSG_IMAPHost* fHost;
  bool fRediscover = false;
};

// The IMAP module's flag bits (\\Seen, \\Answered, \\Flagged, $Forwarded)
// of a message's flags.
uint16_t MSG_ImapFlagsOf(uint32_t messageFlags);
// The text of the header's message in its local mailbox file: without the
// envelope line and the empty line the file puts after it, line ends as
// the file has them. False when the file does not hold it.
bool MSG_ReadLocalMessage(FILE* file, MailMessageHdr* header, std::string* text);

// "true" when the name is neither a ".sbd" directory nor a summary file.
bool MSG_IsNotImapFolderFile(const char* name);

// Makes the table's hosts from "network.hosts.imap_servers" and a container
// for each under parent, each with its scanned folders and an Inbox.
// Answers the first container, or null without hosts.
MSG_IMAPFolderInfoContainer* MSG_BuildImapTree(MSG_IMAPHostTable* table, MSG_FolderInfo* parent);
MSG_IMAPFolderInfoContainer* MSG_BuildImapHostTree(MSG_IMAPHostTable* table, MSG_IMAPHost* host,
                                                   MSG_FolderInfo* parent);

// A listed mailbox enters the tree under its server (parents first, made as
// \Noselect folders when unknown); quiet listings leave made parents
// unshown. 1 when a folder was made, 0 when it was known, -1 when the
// host is not configured or no summary could be made.
int MSG_ImapMailboxListed(MSG_IMAPHostTable* table, const ImapMailboxSpec* spec, bool quiet);
// At the end of a discovery that listed mailboxes: every folder the server
// did not list, whose descendants were not listed either, leaves the tree
// with its files, unless it waits for its own listing, was made offline or
// lies deeper in its namespace than a discovery lists (two levels, all of
// them under subscriptions). Answers how many went.
int MSG_RemoveStaleImapFolders(MSG_FolderInfo* parent);
// Takes the folder and its subtree out of the tree and deletes their files.
int MSG_DeleteImapFolder(MSG_IMAPFolderInfoMail* folder);
// The server gave a mailbox a new name: under the same parent the folder
// and its descendants take the new names; elsewhere the folder leaves and
// the new name is listed in its place (its headers come again when it is
// selected). 0, or -1 when the old name is unknown.
int MSG_ImapMailboxRenamed(MSG_IMAPHostTable* table, const char* host, const char* oldName, const char* newName);
// The IMAP folder of that host and online name anywhere in the tree.
MSG_IMAPFolderInfoMail* MSG_FindImapFolder(MSG_IMAPHostTable* table, const char* host, const char* onlineName);

// The stream that takes one fetched header block for folder (the module's
// put-block hands the UID as third argument); null without memory.
NetStream* MSG_MakeImapHeaderSink(MSG_IMAPFolderInfoMail* folder, uint32_t size, void* windowContext);
