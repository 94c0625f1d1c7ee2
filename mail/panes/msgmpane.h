// The message pane: the model of a window (or window area) that shows one
// message. When the message's headers arrive it keeps the composition URLs
// of the replies and settles a pending return receipt once: the pending bit
// (0x4000) is cleared and the handled bit (0x8000) set in the folder's
// summary, whether or not a receipt is sent.
#pragma once

#include <cstdint>
#include <string>

#include "mail/panes/msgpane.h"
#include "mail/panes/msgplistener.h"
#include "mail/panes/msgreply.h"
#include "mail/panes/msgsecinfo.h"
#include "net/neturl.h"

struct MimeHeaderSet;
struct MimeObject;
class MessageDBView;
struct CopyState;

// The end of a copy a pane queued: a move that took the messages away lets
// a message pane show the copy's next key.
void MSG_PickNextMessageAfterMove(const CopyState* state, bool moved);

inline constexpr uint32_t kMsgReceiptPending = 0x4000;
inline constexpr uint32_t kMsgReceiptHandled = 0x8000;

class MSG_MessagePane : public MSG_Pane {
 public:
  MSG_MessagePane(ViewContext* context, MSG_Master* master) : MSG_Pane(context, master), listener_(this) {}
  // The window forgets the message tree it showed.
  ~MSG_MessagePane() override;
  void* MessageView() override { return view_; }
  // Takes the caller's reference; the old view is released.
  void SetMessageView(void* view) override;
  // Shows the folder's message (kMsgKeyNone: nothing): the window is
  // blanked for a new key, the folder's view opened when needed, and the
  // message's address loaded in the window; exit (when given) runs when the
  // load ends. Local folders only for now: others answer eUNKNOWN.
  MsgStatus ShowMessage(MSG_FolderInfo* folder, MessageKey key, NetExitRoutine exit);
  // kMsgKeyNone gives the shown message's record.
  URLRecord* MessageUrlRecord(MessageKey key) override;
  // A hidden pane that loads the message only to run one reply or forward
  // on it, and deletes itself when that is done (or fails at once: the
  // status is then the failure, and the pane is gone).
  MsgStatus ShowMessageForCommand(MSG_FolderInfo* folder, MessageKey key, int32_t command);
  bool IsCommandPane() const { return commandPane_; }
  MSG_SecurityInfo* SecurityInfo() { return &securityInfo_; }
  bool Loaded() const { return loaded_; }
  static void MessageLoaded(URLRecord* record, int32_t status, ViewContext* context);
  int32_t PaneKind() override { return MSG_MESSAGEPANE; }
  MSG_FolderInfo* ShownFolder() override { return folder_; }
  void SetShownFolder(MSG_FolderInfo* folder) override { folder_ = folder; }
  // The message shown (without loading it).
  void SetShownMessage(MSG_FolderInfo* folder, MessageKey key) {
    if (folder != folder_ || key != key_) partsShown_ = 0;
    folder_ = folder;
    key_ = key;
  }
  // The display's notice of a part of the shown message (IMAP loads).
  void NotePart(MimeObject*) { partsShown_++; }
  int32_t PartsShown() const { return partsShown_; }
  void SetViewHooks(const struct MSG_MessagePaneCallbacks* table, void* data) {
    hooks_ = table;
    hooksData_ = data;
  }
  const struct MSG_MessagePaneCallbacks* ViewHooks(void** data) const {
    if (data) *data = hooksData_;
    return hooks_;
  }
  MessageKey ShownKey() const { return key_; }
  // The shown folder's messages are the pane's lines, in the order of the
  // folder's view: navigation moves through them, and past the last
  // unread one on to the next folder with unread mail.
  int32_t LineOfKey(MessageKey key) override;
  MsgStatus QueryNavigation(int32_t motion, int32_t line, bool* enabled, const char** label) override;
  MsgStatus Navigate(int32_t motion, int32_t startLine, MessageKey* key, int32_t* line, int32_t* threadLine,
                     MSG_FolderInfo** folder) override;

  // Replies and forwards open a composition through its "mailto:" link; a
  // reply or forward carries the record that marks the message once sent.
  MsgStatus RunCommand(int32_t command, const int32_t* lines, int32_t count) override;
  // Forward inline and edit again work on the shown message's row.
  MsgStatus QueryCommandState(int32_t command, const int32_t* lines, int32_t count, bool* enabled, int32_t* checkState,
                              const char** label, bool* secondFlag) override;
  void HeadersArrived(MimeHeaderSet* headers);
  const MSG_ReplyUrls& ReplyUrls() const { return replies_; }
  // Delete (command 40) of the shown message: moved to the Trash (the
  // local one, or the server's when its deletes move there), or marked
  // deleted on a server that keeps deleted messages in place; once done the
  // message after it in the view is shown, else the one before. 0 when the
  // delete is under way or nothing is to be done.
  MsgStatus DeleteShownMessage();
  bool Rot13Flag() const { return rot13_; }
  // The shown message again, after a display setting changed.
  void ShowAgain();
  bool WrapsLongLines();
  // 46 and 47 on the shown message: the recipients of its reply-to-sender
  // or reply-to-all URL, named after its author when they have no name.
  MsgStatus AddToAddressBook(int32_t command, const int32_t* lines, int32_t count, void* book) override;
  MsgStatus AddAddressesOfUrl(const char* url, void* book, bool decodeAuthor);
  // After a move out of the shown folder: the next key is shown, or, with
  // none, the window hears that the last message went (notice 5).
  void ShowAfterMove(MSG_FolderInfo* source, MessageKey next);
  MessageKey PendingKey() const { return pendingKey_; }
  // A download is bringing the shown message's body: once it ended the
  // message is shown again (ReloadIfPending).
  void SetReloadPending() { reloadPending_ = true; }
  void ReloadIfPending();

  // A POP3 message cut at the size limit: the banner and its link (the
  // message's address with "uidl=" and its percent-encoded UIDL); null
  // unless the headers carry X-UIDL and an X-Vellumo-Status that is one
  // hex number with the partial bit (0x400). The caller frees it.
  static char* TruncatedMessageNotice(const char* address, MimeHeaderSet* headers);
  // The banner's link was followed: the pane keeps the UIDL and, once the
  // link's load ends, gets new mail, which then fetches only that message
  // whole (a UIDL POP3 would not send back is refused).
  void RememberUidl(URLRecord* record, const char* uidl);
  static void UidlLoadDone(URLRecord* record, int32_t status, ViewContext* context);
  // The whole message arrived: it is shown in place of the partial one,
  // which leaves the folder's summary and the thread pane over it.
  void UidlMessageFetched(URLRecord* record, int status, ViewContext* context) override;

 private:
  MSG_SecurityInfo securityInfo_;
  // Whether the shown message still asks for a receipt (unread); with settle
  // set, a pending receipt is marked handled.
  bool SettleReceipt(bool settle);
  MsgStatus OpenFolderView(MSG_FolderInfo* folder);
  MsgStatus ComposeFromMessage(int32_t command);
  // The forward's composition link (quoted or as attachment); empty without
  // a shown message.
  std::string ForwardUrl(bool quoted);
  void CallDisplayHook(int32_t attachments, bool finished);

  MSG_FolderInfo* folder_ = nullptr;
  MessageKey key_ = MSG_MESSAGEKEYNONE;
  MSG_ReplyUrls replies_;
  int32_t partsShown_ = 0;
  PaneListener listener_;
  MessageDBView* view_ = nullptr;
  NetExitRoutine exit_ = nullptr;
  bool loaded_ = false;
  bool commandPane_ = false;
  bool rot13_ = false;
  bool reloadPending_ = false;
  int32_t pendingCommand_ = 0;
  // The key to show once an IMAP delete from this pane has ended.
  MessageKey pendingKey_ = MSG_MESSAGEKEYNONE;
  static void CommandPaneLoaded(URLRecord* record, int32_t status, ViewContext* context);
  static void ShowNextAfterDelete(URLRecord* record, int32_t status, ViewContext* context);
  const struct MSG_MessagePaneCallbacks* hooks_ = nullptr;
  void* hooksData_ = nullptr;
};
