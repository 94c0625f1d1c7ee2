// MSG_Pane: the model behind one mail, news or address-book window. Every
// live pane is in the global list and in its master's list, newest first.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mail/panes/msgstatus.h"
#include "mail/panes/msgzap.h"
#include "mail/store/xpuint32array.h"

struct ViewContext;
struct URLRecord;
class MSG_Master;
class MSG_Prefs;
class MSG_FolderInfo;
class MessageDBView;
class UndoManager;
class BacktrackManager;
class msg_Background;
class MessageDB;
class MSG_PaneURLChain;
class MSG_NewsHost;

// What to do to stored messages once a delivery from the pane is done.
struct MSG_AfterDeliveryRecord : public MSG_ZapIt {
  explicit MSG_AfterDeliveryRecord(MSG_FolderInfo* f) : folder(f) {}
  MSG_FolderInfo* folder;
  XPUint32Array keys;
  int32_t action = 0;  // 2 replied, 8 draft edited again, 0x1000 forwarded
};

// A record the pane deletes when it goes away.
struct MSG_SpareRecord {
  virtual ~MSG_SpareRecord() = default;
};

// Pane type codes; 0 means any type in lookups.
enum MSG_PaneType : int32_t {
  MSG_ANYPANE = 0,
  MSG_PROGRESSPANE = 1,
  MSG_FOLDERPANE = 4,
  MSG_THREADPANE = 5,
  MSG_MESSAGEPANE = 6,
  MSG_COMPOSITIONPANE = 7,
  MSG_SEARCHPANE = 8,
  MSG_SUBSCRIBEPANE = 9,
  AB_CONTAINERPANE = 10,
  AB_ABPANE = 11,
  AB_MAILINGLISTPANE = 12,
  AB_PERSONENTRYPANE = 13,
  AB_PICKERPANE = 14,
};

class MSG_Pane : public MSG_PrefsNotify {
 public:
  MSG_Pane(ViewContext* context, MSG_Master* master);
  ~MSG_Pane() override;
  MSG_Pane(const MSG_Pane&) = delete;
  MSG_Pane& operator=(const MSG_Pane&) = delete;

  virtual bool HasLines() { return false; }
  virtual int32_t PaneKind() { return MSG_PROGRESSPANE; }
  virtual MSG_Pane* OwnerPane() { return nullptr; }
  virtual ViewContext* WindowContext() { return context_; }
  virtual MSG_FolderInfo* ShownFolder() { return nullptr; }
  virtual void SetShownFolder(MSG_FolderInfo*) {}
  virtual void NoticeBegin(int32_t code, int32_t first, int32_t count);
  virtual void NoticeEnd(int32_t code, int32_t first, int32_t count);
  void NoticeEndAll();
  // A message copy this pane started has ended: its notice closes and the
  // window hears that the copy is done.
  void CopyEnded();
  virtual void FolderUpdated(MSG_FolderInfo*) {}
  virtual void FolderRemoved(MSG_FolderInfo* folder);
  virtual void FolderInserted(MSG_FolderInfo*, MSG_Pane* /*instigator*/) {}
  virtual void FolderRenumbered(MSG_FolderInfo* folder);
  virtual void ServerLeaving(MSG_FolderInfo*) {}
  virtual void ServerLeft(MSG_FolderInfo*) {}
  virtual void FolderCreated(MSG_FolderInfo*) {}
  // Folder panes: flag bits newly set on a folder.
  virtual void FolderFlagsSet(MSG_FolderInfo*, uint32_t /*bits*/) {}
  // No message views exist yet: panes show no view. A view announces its
  // changes (a ChangeAnnouncer) to the pane's PaneListener.
  virtual void* MessageView() { return nullptr; }
  virtual void SetMessageView(void*) {}
  virtual MsgStatus ReloadFolder();
  virtual MsgStatus LoadFolder(MSG_FolderInfo*, int32_t) { return 0; }
  virtual UndoManager* UndoHistory();
  virtual BacktrackManager* BackHistory();
  virtual void SetSpareRecord(MSG_SpareRecord* record);
  virtual void ClearSpareRecord() { spare_ = nullptr; }
  virtual MSG_SpareRecord* SpareRecord() { return spare_; }
  virtual MsgStatus KeyOfMessageId(const char* messageId, MessageKey* key);
  virtual int32_t LineOfKey(MessageKey) { return -1; }
  virtual URLRecord* MessageUrlRecord(MessageKey) { return nullptr; }
  // The shown message (or article) becomes read in the pane's view: 0, or -1
  // without a view or when it cannot be marked. One already read, or one of
  // an IMAP folder (the server's \Seen reaches the summary), is left alone.
  // In a newsgroup the cross-posted copies the Xref text names ("server
  // group:number ...") become read in their groups' read sets too.
  int32_t MarkReadWithXref(MessageKey key, const char* xref);
  // The news server's pages: a group's moderation page ("MODURL"), and the
  // page that asks for a new group ("NGURL"), named by the category when
  // asked, else "*"; opened in a window as web pages only.
  bool HasModerationPage(MSG_FolderInfo* folder);
  MsgStatus OpenModerationPage(MSG_FolderInfo* folder);
  bool HasNewGroupPage(MSG_FolderInfo* folder);
  MsgStatus RequestNewNewsgroup(MSG_FolderInfo* folder, bool category);
  // Cancels the article of the line in the shown newsgroup (a "?cancel"
  // load); once the server took it, the article leaves the summary.
  int32_t CancelArticle(int32_t line);
  virtual void UidlMessageFetched(URLRecord*, int status, ViewContext*);
  virtual bool CanEmptyTrash(MSG_FolderInfo*) { return true; }
  int32_t NoticeDepth() const { return noticeDepth_; }
  // Commands by number, with the selected lines.
  virtual MsgStatus RunCommand(int32_t command, const int32_t* lines, int32_t count);
  virtual MsgStatus QueryCommandState(int32_t command, const int32_t* lines, int32_t count, bool* enabled,
                                      int32_t* checkState, const char** label, bool* secondFlag);
  virtual MsgStatus SetToggleState(int32_t command, const int32_t* lines, int32_t count, int32_t wanted);
  virtual int32_t QueryToggleState(int32_t command, const int32_t* lines, int32_t count);
  virtual MsgStatus QueryNavigation(int32_t motion, int32_t line, bool* enabled, const char** label);
  virtual MsgStatus Navigate(int32_t motion, int32_t startLine, MessageKey* key, int32_t* line, int32_t* threadLine,
                             MSG_FolderInfo** folder);
  // Navigate over a view of the pane's folder: the view's own motion, and
  // past its last line the next unread folder as the base finds it.
  MsgStatus NavigateInView(MessageDBView* view, int32_t motion, int32_t startLine, MessageKey* key, int32_t* line,
                           int32_t* threadLine, MSG_FolderInfo** folder);
  // Whether that motion can go, and its label: the view's answer, or the
  // base's for a motion that may leave the folder.
  MsgStatus QueryNavigationInView(MessageDBView* view, int32_t motion, int32_t line, bool* enabled, const char** label);
  MsgStatus ApplyToMessages(int32_t command, const int32_t* lines, int32_t count);
  // 46 the sender, 47 every recipient of each line's message, into the
  // book (null: the personal address book); the first failure ends it.
  virtual MsgStatus AddToAddressBook(int32_t command, const int32_t* lines, int32_t count, void* book);
  // Each line's message loaded into a composition: forwarded inline, or
  // edited again (a draft, queued message or template replaces nothing else).
  // 0, -207 when any message could not be queued, eUNKNOWN without lines,
  // view or folder.
  MsgStatus ForwardOrEditMessages(const int32_t* lines, int32_t count, bool forwardInline);
  // One message of the folder edited again, as ForwardOrEditMessages does.
  MsgStatus OpenForEditing(MSG_FolderInfo* folder, MessageKey key);
  MsgStatus DeleteMessages(const int32_t* lines, int32_t count);
  MsgStatus DeleteMessagesNow(MSG_FolderInfo* folder, const int32_t* lines, int32_t count);
  virtual bool SelectionAvailable(const int32_t* lines, int32_t count);
  // Hands the record to the context; the record's pre-exit routine runs
  // when the load ends.
  virtual int RunUrl(URLRecord* record, bool dontStopOthers);
  virtual void SetPendingFolderName(const char* name);
  virtual const char* PendingFolderName() { return pendingFolderName_; }
  virtual void SetPendingFolderCreated(bool created) { pendingFolderCreated_ = created; }
  virtual bool PendingFolderCreated() { return pendingFolderCreated_; }

  static bool PaneExists(const void* pointer);
  static MSG_Pane* FindPane(ViewContext* context, int32_t type, bool strict);
  static MSG_Pane* FirstPaneOfContext(ViewContext* context);
  static MSG_Pane* NextPaneOfContext(MSG_Pane* pane, ViewContext* context);
  static MSG_Pane* FirstPane() { return globalHead_; }
  static int32_t PaneKindForUrl(const char* url);
  static bool NavigationMayLeaveFolder(int32_t motion);

  // The first folder of the master's tree having all the bits.
  MSG_FolderInfo* FolderWithFlag(uint32_t bits);
  // Starts a POP3 download of new mail into the Inbox (into the shown
  // folder for a pane that holds a UIDL, which asks for that message). -410
  // without a POP3 server; while offline, and for an IMAP server, the
  // request is refused (-1) until going online and the IMAP Inbox update
  // exist.
  MsgStatus GetNewMailFor(MSG_Pane* owner, MSG_FolderInfo* folder, bool userCommand);
  // Sends the mail waiting in the Outbox (command 3) with a
  // "mailbox:?deliver-queued" load, or through the going-online chain while
  // offline. 0 when started; negative when the load could not be made.
  MsgStatus SendQueuedMail();
  // Every local mail folder compacted by a "mailbox:?compress-folder" load
  // (command 7); 0 when started.
  MsgStatus CompactAllFolders();
  // One mail folder compacted by a load on the pane's URL queue (command
  // 6): a local one rewritten without its deleted messages, an IMAP one
  // expunged on its server. 0 when queued.
  MsgStatus CompactFolder(MSG_FolderInfo* folder);
  // Fills the pane's view, opened without listing, in background steps;
  // 0xff00ffff without a view or a shown folder.
  MsgStatus StartListThreads();
  // Command 10: the local Trash emptied (its subfolders deleted with their
  // files), then every local folder compacted; for an IMAP folder its
  // server's Trash (EmptyImapTrash).
  MsgStatus EmptyTrash(MSG_FolderInfo* folder);
  MsgStatus EmptyLocalTrash();
  // The Trash of the IMAP folder's server emptied on the server: its
  // subfolders deleted, then its messages (offline: a queued delete-all).
  // 0 when queued, eUNKNOWN without a server Trash.
  MsgStatus EmptyImapTrash(MSG_FolderInfo* folder);
  // Opens the mail account's management page (command 12): the address the
  // POP3 server gave, asked of it first when there is none. Only http and
  // https pages are opened.
  MsgStatus ManageMailAccount(MSG_FolderInfo* folder);
  // Stores the messages of a mailbox file the local mail transfer program
  // handed over into the Inbox; done (when given) hears whether all went in.
  void IncorporateFile(FILE* file, void (*done)(void* closure, bool ok), void* closure);
  // The background job running for this pane (one at a time), or null.
  // The chain of loads running for the pane (one at most; the pane deletes
  // a chain it still holds when it goes).
  MSG_PaneURLChain* UrlChain() const { return chain_; }
  void SetUrlChain(MSG_PaneURLChain* chain) { chain_ = chain; }
  void ContinueUrlChain();
  msg_Background* CurrentJob() const { return currentJob_; }
  void SetCurrentJob(msg_Background* job) { currentJob_ = job; }
  // A "mailto:" composition URL (new text, null out of memory): duplicate
  // copy recipients and, when there are copy recipients, the user's own
  // address leave the lists; any text may be null.
  char* ComposeUrl(const char* to, const char* cc, const char* newsgroups, const char* subject, const char* references,
                   const char* attachment, const char* newsHost, bool encrypt, bool sign);
  // "host[:port][/secure]" of the newsgroup's server, the port only when it
  // is not the default one; empty for anything but a newsgroup.
  static std::string NewsHostTextOf(MSG_FolderInfo* folder);
  // A new article to the group (a composition URL the pane loads);
  // eNO_SUCH_FOLDER for anything but a newsgroup.
  MsgStatus ComposeToGroup(MSG_FolderInfo* folder);
  // Loads a composition URL this pane made (internal, not the user's
  // address); eOUT_OF_MEMORY without one.
  MsgStatus RunComposeUrl(char* url);
  MSG_FolderInfo* ResolveFolder(const char* urlOrPath, bool create);
  // Before a folder and its subfolders are deleted: a reserved folder, one
  // a pane shows, or (with ask) a No to the question refuse with an alert
  // (eUNKNOWN); 0 lets the deletion go on.
  MsgStatus CheckFolderDeletion(MSG_FolderInfo* folder, bool ask);
  // A local folder's message address "mailbox:PATH?id=ID&number=KEY" (the
  // folder's own "mailbox:PATH" for kMsgKeyNone) from its summary; empty
  // when the folder is not local mail or the summary has no such key.
  static std::string LocalMessageUrl(MSG_FolderInfo* folder, MessageDB* db, MessageKey key);
  // After a reply (action 2) or forward (0x1000) of IMAP messages went out:
  // \Answered or $Forwarded is added on the server, unless
  // "mail.imap.store_answered_forwarded_flag" is off. The loads run on a
  // window of the mail root that outlives the composition (the one showing
  // the folder first), else on this pane. False when no load started.
  bool StoreDeliveryFlagOnServer(MSG_FolderInfo* folder, const std::vector<uint32_t>& keys, int32_t action);

  void Unlink();
  MSG_Pane* NextPane() const { return next_; }
  MSG_Pane* NextPaneOfMaster() const { return nextOfMaster_; }
  MSG_Master* Master() const { return master_; }
  MSG_Prefs* PrefsObject() const { return prefs_; }
  void SetFrontEndView(void* view) { view_ = view; }
  void* FrontEndView() const { return view_; }
  void SetDeliveryRunning(bool on) { deliveryRunning_ = on; }
  bool DeliveryRunning() const { return deliveryRunning_; }
  void SetProgressBusy(bool on) { progressBusy_ = on; }
  bool ProgressBusy() const { return progressBusy_; }
  void SetReceiptRunning(bool on) { receiptRunning_ = on; }
  // Whether the SMTP server is asked for delivery-status notices (set by
  // the send job from the composition's receipt request).
  void SetDsnRequested(bool on) { dsnRequested_ = on; }
  bool DsnRequested() const { return dsnRequested_; }
  bool ReceiptRunning() const { return receiptRunning_; }
  XPUint32Array& KeyScratch() { return keys_; }
  // Without a view no line has a key.
  int32_t KeysOfLines(const int32_t* lines, int32_t count);
  MsgStatus CloseView();
  bool ShowsSentMail();
  MSG_AfterDeliveryRecord* PostDeliveryInfo() const { return postDelivery_; }
  void SetPostDeliveryInfo(MSG_AfterDeliveryRecord* record);
  // News credentials handed to a pane that shows no newsgroup (a group
  // keeps its own), obscured; null clears.
  void SetNewsCredential(bool password, const char* obscured);
  const char* NewsCredential(bool password) const;
  // The news host whose groups a refresh of counts walks.
  void SetRefreshHost(MSG_NewsHost* host) { refreshHost_ = host; }
  MSG_NewsHost* RefreshHost() const { return refreshHost_; }
  void SetUidl(const char* uidl);
  const char* Uidl() const { return uidl_; }

 private:
  static MSG_Pane* globalHead_;

  XPUint32Array keys_;
  MSG_Pane* next_ = nullptr;
  MSG_Pane* nextOfMaster_ = nullptr;
  MSG_Master* master_ = nullptr;
  ViewContext* context_ = nullptr;
  MSG_Prefs* prefs_ = nullptr;
  void* view_ = nullptr;
  int32_t noticeDepth_ = 0;
  char* uidl_ = nullptr;
  msg_Background* currentJob_ = nullptr;
  MSG_PaneURLChain* chain_ = nullptr;
  UndoManager* undo_ = nullptr;
  BacktrackManager* back_ = nullptr;
  MSG_SpareRecord* spare_ = nullptr;
  MSG_AfterDeliveryRecord* postDelivery_ = nullptr;
  int8_t sentFolder_ = 2;                   // 2 not yet known
  MSG_FolderInfo* sentFolderOf_ = nullptr;  // the folder sentFolder_ was found for
  char* pendingFolderName_ = nullptr;
  bool pendingFolderCreated_ = false;
  bool deliveryRunning_ = false;
  bool progressBusy_ = false;
  bool receiptRunning_ = false;
  bool dsnRequested_ = false;
  char* newsUser_ = nullptr;
  char* newsPassword_ = nullptr;
  MSG_NewsHost* refreshHost_ = nullptr;
};
