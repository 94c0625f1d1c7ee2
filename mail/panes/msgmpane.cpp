// The message pane's work when a message's headers arrive (msgmpane.h).
#include "mail/panes/msgmpane.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "charset/csdoc.h"
#include "charset/csmail.h"
#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgnewsfolder.h"
#include "mail/panes/msgabcalls.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmdn.h"
#include "mail/panes/msgmove.h"
#include "mail/panes/msgservices.h"
#include "mail/protocols/mpservices.h"
#include "mail/store/maildb.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
#include "mail/store/msglines.h"
#include "mail/store/msgview.h"
#include "mail/store/newsdb.h"
#include "mime/mimedisp.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/fenet.h"
#include "runtime/viewcontext.h"

namespace {

// ComposeFromMessage puts one of these in the post-delivery record's action: kReplied for commands
// 52 and 53, kForwarded for 55 and 56.
constexpr int32_t kReplied = 2, kForwarded = 0x1000;

// The composition link's load ended: a post-delivery record no composition
// took goes with it.
void ComposeLinkEnded(URLRecord* record, int32_t, ViewContext*) {
  // Ends the composition link's URL record. ownerData is already null when a composition adopted
  // the post-delivery record, and deleting null does nothing, so the record is freed once on
  // either path.
  if (!record) return;
  delete static_cast<MSG_AfterDeliveryRecord*>(record->ownerData);
  record->ownerData = nullptr;
  // A hidden pane made for this one command has done its work.
  void* owner = record->mailData;
  // The pane may have closed while the link was loading, so PaneExists has to accept the pointer
  // before it is cast and asked its kind. An ordinary message pane passes the first tests but
  // fails IsCommandPane, and stays.
  if (owner && MSG_Pane::PaneExists(owner) && static_cast<MSG_Pane*>(owner)->PaneKind() == MSG_MESSAGEPANE &&
      static_cast<MSG_MessagePane*>(owner)->IsCommandPane()) {
    // Cleared before the delete so that the URL record, which lives on after this routine, does
    // not keep a pointer to a pane that is gone.
    record->mailData = nullptr;
    delete static_cast<MSG_MessagePane*>(owner);
  }
}

// Takes over a malloc'd string: the text is copied and the buffer freed, so the caller must not
// use or free the pointer again. Null gives an empty string, which callers test instead of a null
// pointer.
std::string Take(char* text) {
  std::string s = text ? text : "";
  free(text);
  return s;
}

}  // namespace

// Hands the post-delivery record from the link to the composition pane. ownerData is untyped, and
// the comparison with ComposeLinkEnded is what proves that it holds an MSG_AfterDeliveryRecord:
// ComposeFromMessage sets the two together. Clearing ownerData moves the ownership; without it
// ComposeLinkEnded would delete a record the composition still uses.
void msg_AdoptComposeLinkRecord(MSG_Pane* composition, URLRecord* link) {
  if (!composition || !link || link->preExitRoutine != ComposeLinkEnded || !link->ownerData) return;
  composition->SetPostDeliveryInfo(static_cast<MSG_AfterDeliveryRecord*>(link->ownerData));
  link->ownerData = nullptr;
}

MSG_MessagePane::~MSG_MessagePane() {
  // A hidden pane shares the list's window, whose message stays.
  if (ViewContext* context = WindowContext(); context && !commandPane_) MIME_ForgetDisplayedMessage(context);
  SetMessageView(nullptr);
}

// Lets the old view go, unsubscribing first so that closing it cannot call back into this pane's
// listener. The new view is stored without a subscription: a caller that passes one must subscribe
// listener_ itself, as OpenFolderView does for the views it opens.
void MSG_MessagePane::SetMessageView(void* view) {
  if (view_) {
    view_->Unsubscribe(&listener_);
    view_->Close();
  }
  view_ = static_cast<MessageDBView*>(view);
}

// Drops the current view first, so a failure leaves view_ null and not on the former folder. Kind
// 1 (IMAP) and kind 2 (news) open their summary and build the view on it; other folders go through
// a URL. ShowMessage tries again when view_ or its database is missing.
MsgStatus MSG_MessagePane::OpenFolderView(MSG_FolderInfo* folder) {
  SetMessageView(nullptr);
  if (folder && folder->FolderKind() == 1) {
    ImapMailDB* db = static_cast<MSG_IMAPFolderInfoMail*>(folder)->OpenImapSummary(false);
    if (!db) return eUNKNOWN;
    MessageDBView* view = nullptr;
    MsgError r = MessageDBView::OpenViewForDB(db, 0, &view, true);
    // Ends this function's own use of the summary, whether or not a view came out. The pane goes
    // on reaching the database through view_->Database().
    db->Close(false);
    if (view) {
      view_ = view;
      view_->Subscribe(&listener_);
    }
    return static_cast<MsgStatus>(r);
  }
  if (folder && folder->FolderKind() == 2) {
    uint32_t error = 0;
    NewsGroupDB* db = static_cast<MSG_FolderInfoNews*>(folder)->OpenNewsSummary(false, &error);
    if (!db) return eUNKNOWN;
    MessageDBView* view = nullptr;
    MsgError r = MessageDBView::OpenViewForDB(db, 0, &view, true);
    db->Close(false);
    if (view) {
      view_ = view;
      view_->Subscribe(&listener_);
    }
    return static_cast<MsgStatus>(r);
  }
  std::string url = LocalMessageUrl(folder, nullptr, kMsgKeyNone);
  if (url.empty()) return eUNKNOWN;
  MessageDBView* view = nullptr;
  // A hidden pane shares the list's window, whose loads a listing job
  // would stop: it lists at once.
  MsgError r = MessageDBView::OpenViewForUrl(url.c_str(), 0, &view, commandPane_);
  if (view) {
    view_ = view;
    view_->Subscribe(&listener_);
  }
  // The view exists but its rows are still to be listed, so the listing job starts now. Without a
  // view there is nothing to list, and the answer is still success.
  if (r == MsgErrListLater) return view_ ? StartListThreads() : eSUCCESS;
  return static_cast<MsgStatus>(r);
}

int32_t MSG_MessagePane::LineOfKey(MessageKey key) { return view_ ? view_->FindIndexForKey(key, false) : -1; }

MsgStatus MSG_MessagePane::QueryNavigation(int32_t motion, int32_t line, bool* enabled, const char** label) {
  return QueryNavigationInView(view_, motion, line, enabled, label);
}

MsgStatus MSG_MessagePane::Navigate(int32_t motion, int32_t startLine, MessageKey* key, int32_t* line,
                                    int32_t* threadLine, MSG_FolderInfo** folder) {
  return NavigateInView(view_, motion, startLine, key, line, threadLine, folder);
}

// The hook hears of a message twice: from ShowMessage before the load, with 0 attachments and
// finished false, and from MessageLoaded with the real attachment count and finished true. A
// hidden command pane ends in CommandPaneLoaded and makes no second call.
void MSG_MessagePane::CallDisplayHook(int32_t attachments, bool finished) {
  if (hooks_ && hooks_->displayHook) hooks_->displayHook(this, hooksData_, attachments, finished);
}

// Shows a message in stages: blank the window if the key changes, open the folder's view if
// needed, tell the front end, then queue the load. kMsgKeyNone stops after the blanking and
// succeeds even with a null folder, which is how ShowAgain clears the window. Success means that
// the load was queued; its end arrives in MessageLoaded or CommandPaneLoaded.
MsgStatus MSG_MessagePane::ShowMessage(MSG_FolderInfo* folder, MessageKey key, NetExitRoutine exit) {
  if (key != key_) {
    // A new message: the window shows nothing until it comes.
    if (ViewContext* context = WindowContext(); context && !commandPane_) MSG_ShowBlankPage(context);
    SetShownMessage(folder_, key);
  }
  if (key == kMsgKeyNone) return eSUCCESS;
  if (!folder) return eUNKNOWN;
  // The view is reused while the folder stays the same. A view that has lost its database counts
  // as none and is opened again.
  if (folder != folder_ || !view_ || !view_->Database()) {
    folder_ = folder;
    MsgStatus status = OpenFolderView(folder);
    if (status != eSUCCESS) return status;
  }
  FE_NotifyPaneChange(this, false, 1, key);
  CallDisplayHook(0, false);
  std::string url = LocalMessageUrl(folder, view_ ? view_->Database() : nullptr, key);
  if (url.empty()) return eUNKNOWN;
  // The display reads its rot13 switch from the message's address.
  if (rot13_) url += url.find('?') == std::string::npos ? "?rot13" : "&rot13";
  // Both are set before RunUrl, because the exit routine that reads exit_ and sets loaded_ belongs
  // to the load that starts there.
  exit_ = exit;
  loaded_ = false;
  URLRecord* record = NET_AllocURLRecord(url.c_str(), 0);
  if (!record) return eUNKNOWN;
  record->preExitRoutine = commandPane_ ? CommandPaneLoaded : MessageLoaded;
  key_ = key;
  // A record that could not be queued still belongs to this function and is released here; once
  // queued, it must not be touched.
  if (RunUrl(record, true) < 0) {
    NET_ReleaseURLRecord(record);
    return eUNKNOWN;
  }
  return eSUCCESS;
}

void MSG_MessagePane::MessageLoaded(URLRecord* record, int32_t status, ViewContext* context) {
  void* owner = record ? record->mailData : nullptr;
  if (!owner || !MSG_Pane::PaneExists(owner) || static_cast<MSG_Pane*>(owner)->PaneKind() != MSG_MESSAGEPANE) return;
  auto* pane = static_cast<MSG_MessagePane*>(owner);
  // exit_ is cleared before the call, so the routine runs once, and a ShowMessage made from inside
  // it can store a new exit routine without losing it afterwards.
  if (NetExitRoutine exit = pane->exit_) {
    pane->exit_ = nullptr;
    exit(record, status, context);
  }
  pane->loaded_ = true;
  pane->CallDisplayHook(context ? MIME_AttachmentCount(context) : 0, true);
}

// Turns this pane into a hidden one that loads a message, runs one command on it and goes away. It
// deletes itself when the load cannot start, so the caller must not touch the pane after any
// status but eSUCCESS. Otherwise CommandPaneLoaded or ComposeLinkEnded deletes it. commandPane_
// has to be set before ShowMessage, which picks the exit routine and leaves the window alone by
// it.
MsgStatus MSG_MessagePane::ShowMessageForCommand(MSG_FolderInfo* folder, MessageKey key, int32_t command) {
  commandPane_ = true;
  pendingCommand_ = command;
  MsgStatus status = ShowMessage(folder, key, nullptr);
  if (status != eSUCCESS) delete this;
  return status;
}

void MSG_MessagePane::CommandPaneLoaded(URLRecord* record, int32_t status, ViewContext*) {
  void* owner = record ? record->mailData : nullptr;
  if (!owner || !MSG_Pane::PaneExists(owner) || static_cast<MSG_Pane*>(owner)->PaneKind() != MSG_MESSAGEPANE) return;
  auto* pane = static_cast<MSG_MessagePane*>(owner);
  // The message's record lets go of the pane, since the pane may be deleted below. From here the
  // composition link's record carries it, and ComposeLinkEnded deletes it when that link ends.
  record->mailData = nullptr;
  pane->loaded_ = true;
  if (status < 0 || pane->ComposeFromMessage(pane->pendingCommand_) != eSUCCESS) delete pane;
}

// kMsgKeyNone asks for the shown message. Null means no message, no open view or no address for
// it; a record that is returned goes to the caller, not yet queued.
URLRecord* MSG_MessagePane::MessageUrlRecord(MessageKey key) {
  if (key == kMsgKeyNone) key = key_;
  if (key == kMsgKeyNone || !view_ || !view_->Database()) return nullptr;
  std::string url = LocalMessageUrl(folder_, view_->Database(), key);
  return url.empty() ? nullptr : NET_AllocURLRecord(url.c_str(), 0);
}

// Rebuilds the reply addresses that ComposeFromMessage and the address book commands use. The old
// ones are freed and nulled before anything can fail, so a reply can never go to the previous
// message's sender.
void MSG_MessagePane::HeadersArrived(MimeHeaderSet* headers) {
  free(replies_.toSender);
  free(replies_.toAll);
  free(replies_.postReply);
  free(replies_.postAndMailReply);
  replies_.toSender = replies_.toAll = replies_.postReply = replies_.postAndMailReply = nullptr;
  if (!headers) return;
  bool news = folder_ && (folder_->FlagWord() & folderflag::kNewsgroup);
  // Whether a receipt is due is decided before the message becomes read.
  const bool receiptDue = !news && SettleReceipt(false);
  // A hidden command pane loads the message without a reader seeing it, so it does not mark it
  // read. The Xref header goes along to MarkReadWithXref.
  if (key_ != MSG_MESSAGEKEYNONE && !commandPane_) {
    char* xref = MimeHeaderSet_Lookup(headers, "XREF", true, false);
    MarkReadWithXref(key_, xref);
    free(xref);
  }
  bool encrypt = news ? false : PREF_BoolValue("mail.encrypt_outgoing_mail");
  bool sign = PREF_BoolValue(news ? "mail.crypto_sign_outgoing_news" : "mail.crypto_sign_outgoing_mail");
  if (MSG_BuildReplyUrls(this, headers, nullptr, encrypt, sign, &replies_) < 0) return;
  if (receiptDue) {
    // Nothing keeps this object: its whole work is done while it is built and destroyed in this
    // statement.
    delete new MSG_ProcessMdnNeededState(MSG_ProcessMdnNeededState::eDisplayed, this, folder_, key_, headers, false);
    SettleReceipt(true);
  }
}

// The bits are settled whatever the receipt's fate, so that a message is
// asked about only once.
bool MSG_MessagePane::SettleReceipt(bool settle) {
  // Called twice by HeadersArrived: with settle false it only looks, with true it also swaps the
  // pending bit for the handled one. Without a local mail folder that has a path, or without a
  // shown message, no receipt is due.
  MSG_FolderInfoMail* mail = folder_ ? folder_->AsMailFolder() : nullptr;
  if (!mail || !mail->Path() || key_ == MSG_MESSAGEKEYNONE) return false;
  MailDB* db = nullptr;
  if (MailDB::OpenSummary(mail->Path(), false, &db, false) != 0 || !db) return false;
  bool due = false;
  if (MailMessageHdr* header = db->GetMailHdrForKey(key_)) {
    uint32_t flags = header->FlagBits();
    header->release();
    // The looking call counts only an unread message. By the settling call HeadersArrived has
    // marked the message read, so the read bit must be ignored there or the pending bit would
    // never be swapped.
    due = (flags & kMsgReceiptPending) && (settle || !(flags & msgflag::kRead));
    if (due && settle) {
      db->SetKeyFlag(key_, false, kMsgReceiptPending, nullptr);
      db->SetKeyFlag(key_, true, kMsgReceiptHandled, nullptr);
    }
  }
  db->Close(settle);
  return due;
}

MsgStatus MSG_MessagePane::RunCommand(int32_t command, const int32_t* lines, int32_t count) {
  // Command 54 is turned into a concrete one first, so that the tests below treat it like a
  // command given directly. Mode 1 gives 56, which reaches ForwardUrl with quoted true; 0, an
  // unknown mode or an unreadable preference gives 55.
  if (command == 54) {
    int32_t mode = 0;
    PREF_ReadInt("mail.forward_message_mode", &mode);
    command = mode == 1 ? 56 : mode == 2 ? 57 : 55;
  }
  if (command == MSG_CMD_ForwardInline || command == MSG_CMD_OpenMessageAsDraft) {
    // The base class works on rows of the view, so it gets the shown message's own row in place of
    // the caller's lines. A message no longer in the view has no row, and the command fails.
    int32_t row = view_ && key_ != kMsgKeyNone ? view_->FindIndexForKey(key_, false) : -1;
    if (row < 0) return eUNKNOWN;
    return MSG_Pane::RunCommand(command, &row, 1);
  }
  if ((command >= 48 && command <= 53) || command == 55 || command == 56) return ComposeFromMessage(command);
  if (command == MSG_CMD_DeleteMessage) return DeleteShownMessage();
  if (command >= 34 && command <= 37) {
    if (!view_) return eUNKNOWN;
    // The rot13 switch lives in this pane and travels in the message's address, while the other
    // three commands write preferences: 35 sets inline attachments to true, 36 to false, 37 flips
    // line wrapping. Either kind takes effect only through a new load, hence ShowAgain.
    if (command == 34) rot13_ = !rot13_;
    else if (command == 37) PREF_WriteBool("mail.wrap_long_lines", !WrapsLongLines());
    else PREF_WriteBool("mail.inline_attachments", command == 35);
    ShowAgain();
    return eSUCCESS;
  }
  if (command == MSG_CMD_AddSender || command == MSG_CMD_AddAll)
    return AddAddressesOfUrl(command == MSG_CMD_AddSender ? replies_.toSender : replies_.toAll, nullptr, true);
  return MSG_Pane::RunCommand(command, lines, count);
}

// The preference itself, as the display reads it when the message shows.
bool MSG_MessagePane::WrapsLongLines() {
  bool wrap = false;
  return PREF_ReadBool("mail.wrap_long_lines", &wrap) == 0 && wrap;
}

void MSG_MessagePane::ReloadIfPending() {
  if (!reloadPending_) return;
  // Cleared before the load, so that a second call made while it runs does not start another.
  reloadPending_ = false;
  if (folder_ && key_ != kMsgKeyNone) ShowMessage(folder_, key_, nullptr);
}

void MSG_MessagePane::ShowAgain() {
  // The key is copied because the first ShowMessage below clears the shown one. Passing
  // kMsgKeyNone in between makes the second call see a changed key and treat the message as new.
  const MessageKey key = key_;
  if (key == kMsgKeyNone || !folder_) return;
  ShowMessage(folder_, kMsgKeyNone, nullptr);
  ShowMessage(folder_, key, nullptr);
}

MsgStatus MSG_MessagePane::AddToAddressBook(int32_t command, const int32_t*, int32_t, void* book) {
  if (command != MSG_CMD_AddSender && command != MSG_CMD_AddAll) return eSUCCESS;
  return AddAddressesOfUrl(command == MSG_CMD_AddSender ? replies_.toSender : replies_.toAll, book, false);
}

// Sends the recipients of a reply address to the address book, with the author text taken from the
// message's line in the view. The menu commands pass a null book and ask for decoding;
// AddToAddressBook names a book and passes the author undecoded. The message must still have a
// row, and its headers must have arrived to supply the address.
MsgStatus MSG_MessagePane::AddAddressesOfUrl(const char* url, void* book, bool decodeAuthor) {
  const int32_t row = view_ && key_ != kMsgKeyNone ? view_->FindIndexForKey(key_, false) : -1;
  if (row < 0) return eUNKNOWN;
  MessageLine line{};
  int32_t filled = 0;
  if (MsgError r = view_->GetMessageLines(row, 1, &line, &filled); r != 0) return static_cast<MsgStatus>(r);
  if (!url) return eUNKNOWN;  // the message's headers have not arrived
  // The author field is a fixed buffer; ending it here bounds the reads that follow even if the
  // text filled it.
  line.author[sizeof line.author - 1] = 0;
  std::string author = line.author;
  if (decodeAuthor) {
    if (char* decoded = I18N_DecodeHeaderForDisplay(line.author, I18N_WindowCharsetOrDefault(nullptr), false))
      author = Take(decoded);
    if (author.size() > 160) author.resize(160);
  }
  return static_cast<MsgStatus>(MSG_AddressBook().addMailtoRecipients(this, book, author.c_str(), url));
}

// Tries the ways to delete in order: nothing to do in an IMAP Trash of delete model 1, a queued
// move to the Trash, then for IMAP only a \Deleted change, recorded when offline or sent as a URL
// when online. A local folder with no other Trash to move to answers eUNKNOWN and keeps the
// message.
MsgStatus MSG_MessagePane::DeleteShownMessage() {
  if (!folder_ || key_ == kMsgKeyNone) return eSUCCESS;
  const bool imap = folder_->FolderKind() == 1;
  MSG_FolderInfo* serverTrash = imap ? MSG_ImapTrashForDelete(folder_) : nullptr;
  // The server's Trash already holds what its deletes move.
  if (imap && (folder_->FlagWord() & folderflag::kTrash) && !MSG_ImapDeleteLacksTrash(folder_) &&
      static_cast<MSG_IMAPFolderInfoMail*>(folder_)->Host() &&
      static_cast<MSG_IMAPFolderInfoMail*>(folder_)->Host()->DeleteModel() == 1)
    return eSUCCESS;
  XPUint32Array keys;
  keys.Append(key_);
  // The message to show next is chosen now, while the deleted one still has its row. The following
  // row is preferred, then the previous one: with rows 0 to 4 and row 4 shown, row 5 is invalid
  // and row 3 is taken. A lone message leaves kMsgKeyNone, which empties the window.
  const int32_t row = view_ ? view_->FindIndexForKey(key_, false) : -1;
  MessageKey next = kMsgKeyNone;
  if (row >= 0 && view_->IsValidIndex(row + 1)) next = view_->KeyAt(row + 1);
  else if (row > 0) next = view_->KeyAt(row - 1);
  MSG_FolderInfo* trash = imap ? serverTrash : (folder_->AsMailFolder() ? FolderWithFlag(folderflag::kTrash) : nullptr);
  if (trash && trash != folder_) return folder_->QueueCopyInto(trash, keys, true, this, next) ? eSUCCESS : eUNKNOWN;
  if (!imap) return eUNKNOWN;
  // The server's model asks for a Trash that it does not have. Going on would mark the message
  // deleted where a move was expected, so the delete is refused.
  if (MSG_ImapDeleteLacksTrash(folder_)) return eUNKNOWN;
  auto* folder = static_cast<MSG_IMAPFolderInfoMail*>(folder_);
  std::vector<uint32_t> uids{key_};
  if (NET_WorkingOffline()) {
    if (folder->RecordFlagChangesOffline(uids, 0x8, true) != 0) return eUNKNOWN;  // \Deleted
    // The list shows it as its own delete would: marked, or gone.
    if (MessageDB* db = view_ ? view_->Database() : nullptr) {
      // Under model 0, or with no host known, the message keeps its row and is only marked; under
      // other models its row leaves the view.
      if (!folder->Host() || folder->Host()->DeleteModel() == 0) db->MarkImapDeleted(uids[0], true, nullptr);
      else if (row >= 0) view_->DeleteByIndex(row, true);
      db->Commit(false);
    }
    ShowAfterMove(folder_, next);
    return eSUCCESS;
  }
  char* url = folder->DeleteMessagesUrl(uids);
  URLRecord* record = url ? NET_AllocURLRecord(url, 0) : nullptr;
  free(url);
  if (!record) return eOUT_OF_MEMORY;
  record->internalLoad = 1;
  record->preExitRoutine = ShowNextAfterDelete;
  // Stored before the load starts, for ShowNextAfterDelete to read when it ends. A load that
  // cannot start takes it back, so that no stale key is left behind.
  pendingKey_ = next;
  if (RunUrl(record, true) < 0) {
    pendingKey_ = kMsgKeyNone;
    NET_ReleaseURLRecord(record);
    return eUNKNOWN;
  }
  // Model 0 keeps deleted messages in the list, so the mark is put on as soon as the request is
  // queued, without waiting for the server.
  if (folder->Host() && folder->Host()->DeleteModel() == 0) {
    if (MessageDB* db = view_ ? view_->Database() : nullptr) {
      db->MarkImapDeleted(uids[0], true, nullptr);
      db->Commit(false);
    }
  }
  return eSUCCESS;
}

void MSG_MessagePane::ShowNextAfterDelete(URLRecord* record, int32_t status, ViewContext*) {
  void* owner = record ? record->mailData : nullptr;
  if (!owner || !MSG_Pane::PaneExists(owner) || static_cast<MSG_Pane*>(owner)->PaneKind() != MSG_MESSAGEPANE) return;
  auto* pane = static_cast<MSG_MessagePane*>(owner);
  // Taken and cleared whatever the status. When the server reports a failure the window stays on
  // the message, which was not deleted.
  const MessageKey next = pane->pendingKey_;
  pane->pendingKey_ = kMsgKeyNone;
  if (status >= 0) pane->ShowAfterMove(pane->folder_, next);
}

void MSG_MessagePane::ShowAfterMove(MSG_FolderInfo* source, MessageKey next) {
  // The reader may have gone to another folder while the move ran; then the window is left as it
  // is.
  if (!source || source != folder_) return;
  // The key was picked before the move, so it is looked up again: a message that has meanwhile
  // left the view cannot be shown, and the window is emptied instead.
  if (next != kMsgKeyNone && view_ && view_->FindIndexForKey(next, false) >= 0) {
    ShowMessage(source, next, nullptr);
    return;
  }
  SetShownMessage(folder_, kMsgKeyNone);
  FE_NotifyPaneChange(this, false, 5, 0);
}

void MSG_PickNextMessageAfterMove(const CopyState* state, bool moved) {
  MSG_Pane* pane = state ? state->pane : nullptr;
  if (!moved || !state->isMove || !pane || pane->PaneKind() != MSG_MESSAGEPANE) return;
  auto* message = static_cast<MSG_MessagePane*>(pane);
  // Only a move of the shown message moves the window on.
  bool shown = false;
  // The user may have opened another message since the move was queued, so the moved keys are
  // compared with what the window shows now.
  for (uint32_t i = 0; i < state->keys.Count(); ++i) shown = shown || state->keys.Item(i) == message->ShownKey();
  if (shown) message->ShowAfterMove(state->source, state->nextKey);
}

// Builds the composition address that forwards the shown message as an attachment. It returns an
// empty string when there is no message, view or row, and ComposeFromMessage then opens a blank
// composition.
std::string MSG_MessagePane::ForwardUrl(bool quoted) {
  MessageDB* db = view_ ? view_->Database() : nullptr;
  if (!db || key_ == kMsgKeyNone || !folder_) return "";
  int32_t row = view_->FindIndexForKey(key_, false);
  MessageLine line{};
  int32_t filled = 0;
  if (row < 0 || view_->GetMessageLines(row, 1, &line, &filled) != 0 || filled != 1) return "";
  ViewContext* context = WindowContext();
  bool encrypt = PREF_BoolValue("mail.encrypt_outgoing_mail");
  if (context) {
    bool isSigned = false, isEncrypted = false, valid = false, decrypted = false;
    MIME_DisplayedMessageSecurity(context, &isSigned, &isEncrypted, &valid, &decrypted);
    // A message that arrived encrypted is forwarded encrypted even when the preference is off, so
    // that its text does not leave in the clear by default.
    encrypt = encrypt || isEncrypted;
  }
  bool sign = PREF_BoolValue("mail.crypto_sign_outgoing_mail");
  line.subject[sizeof line.subject - 1] = 0;
  const char* raw = line.subject;
  while ((*raw == ' ' || *raw == '\t') && !(static_cast<unsigned char>(*raw) & 0x80)) raw++;
  // If decoding yields nothing, the undecoded subject is used, so the forward does not lose it.
  std::string text = Take(I18N_DecodeHeaderText(raw, I18N_WindowCharsetOrDefault(context), false));
  if (text.empty()) text = raw;
  // The line's flags are the display's; the stored record knows the prefix.
  bool hadRe = false;
  if (NeoMessageHdr* header = db->HeaderForKey(key_)) {
    hadRe = header->FlagBits() & msgflag::kHasRe;
    header->release();
  }
  // A stored subject "Lunch" whose record has the kHasRe flag becomes "[Fwd: Re: Lunch]"; without
  // the flag it is "[Fwd: Lunch]".
  std::string subject = std::string("[Fwd: ") + (hadRe ? "Re: " : "") + text + "]";
  std::string attachment = LocalMessageUrl(folder_, db, key_);
  // This prefix on the attachment address is all that tells command 56, quoted, from 55, attached.
  if (quoted && !attachment.empty()) attachment = "$forward_quoted$" + attachment;
  const std::string host = NewsHostTextOf(folder_);
  return Take(ComposeUrl(nullptr, nullptr, nullptr, subject.c_str(), nullptr,
                         attachment.empty() ? nullptr : attachment.c_str(), host.empty() ? nullptr : host.c_str(),
                         encrypt, sign));
}

MsgStatus MSG_MessagePane::ComposeFromMessage(int32_t command) {
  ViewContext* context = WindowContext();
  bool news = folder_ && folder_->FolderKind() == 2;
  const std::string host = NewsHostTextOf(folder_);
  // Points into host, which therefore has to stay alive and unchanged until the address is built.
  const char* newsHost = host.empty() ? nullptr : host.c_str();
  std::string url;
  switch (command) {
    case 48:
      if (news)
        url = Take(ComposeUrl(nullptr, nullptr, folder_->FolderName(), nullptr, nullptr, nullptr, newsHost, false,
                              PREF_BoolValue("mail.crypto_sign_outgoing_news")));
      break;
    case 51:
      url = Take(ComposeUrl(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, newsHost,
                            PREF_BoolValue("mail.encrypt_outgoing_mail"),
                            PREF_BoolValue("mail.crypto_sign_outgoing_mail")));
      break;
    case 49: url = replies_.postReply ? replies_.postReply : ""; break;
    case 50: url = replies_.postAndMailReply ? replies_.postAndMailReply : ""; break;
    case 52: url = replies_.toSender ? replies_.toSender : ""; break;
    case 53: url = replies_.toAll ? replies_.toAll : ""; break;
    default: url = ForwardUrl(command == 56); break;
  }
  // Nothing to reply to or forward, for example because the headers have not arrived: a blank
  // composition opens instead of an error.
  if (url.empty()) {
    url = "mailto:";
  } else if (command != 48 && command != 51 && context) {
    // The composition quotes the part the reader saw.
    std::string part = Take(MIME_DisplayedHtmlPart(context));
    // The parameter joins with ? or & as the address requires: "mailto:a" becomes
    // "mailto:a?html-part=..." and "mailto:a?cc=b" becomes "mailto:a?cc=b&html-part=...".
    if (!part.empty()) url += (url.find('?') == std::string::npos ? "?" : "&") + std::string("html-part=") + part;
  }
  URLRecord* record = NET_AllocURLRecord(url.c_str(), 2);
  if (!record) return eOUT_OF_MEMORY;
  MessageKey key = key_;
  // These commands mark the original as replied or forwarded after delivery. The note about it
  // belongs to the link's record until msg_AdoptComposeLinkRecord moves it to the composition or
  // ComposeLinkEnded deletes it.
  if (command == 52 || command == 53 || command == 55 || command == 56) {
    if (folder_ && key != kMsgKeyNone) {
      auto* after = new MSG_AfterDeliveryRecord(folder_);
      if (!after) {
        NET_ReleaseURLRecord(record);
        return eOUT_OF_MEMORY;
      }
      after->action = command == 52 || command == 53 ? kReplied : kForwarded;
      after->keys.Append(key);
      record->ownerData = after;
    }
  }
  record->internalLoad = 1;
  // The mail library's own link may name the forwarded message.
  record->mailFlag = 1;
  record->preExitRoutine = ComposeLinkEnded;
  // The exit routine will not run for a link that never started, so it is called by hand to free
  // the post-delivery record. It may also delete this pane if it is a hidden one, so no member may
  // be used after it. The result stays eSUCCESS, because CommandPaneLoaded deletes the pane on any
  // other status and would do so a second time.
  if (RunUrl(record, true) < 0) {
    ComposeLinkEnded(record, 0, context);
    NET_ReleaseURLRecord(record);
  }
  return eSUCCESS;
}

MsgStatus MSG_MessagePane::QueryCommandState(int32_t command, const int32_t* lines, int32_t count, bool* enabled,
                                             int32_t* checkState, const char** label, bool* secondFlag) {
  if (command == MSG_CMD_ForwardInline || command == MSG_CMD_OpenMessageAsDraft) {
    int32_t row = view_ && key_ != kMsgKeyNone ? view_->FindIndexForKey(key_, false) : -1;
    // As in RunCommand, the base class is asked about the shown message's row; without a row it is
    // asked about an empty selection.
    return MSG_Pane::QueryCommandState(command, row >= 0 ? &row : nullptr, row >= 0 ? 1 : 0, enabled, checkState, label,
                                       secondFlag);
  }
  if (command >= 34 && command <= 37) {
    bool on = key_ != kMsgKeyNone, checked = false;
    if (command == 34) {
      const int32_t row = on && view_ ? view_->FindIndexForKey(key_, false) : -1;
      // The rot13 switch needs the message's row and an available selection; the three preference
      // switches need only a shown message.
      on = row >= 0 && SelectionAvailable(&row, 1);
      checked = rot13_;
    } else if (command == 37) {
      checked = WrapsLongLines();
    } else {
      bool inlined = true;
      if (PREF_ReadBool("mail.inline_attachments", &inlined) != 0) inlined = true;
      // 35 and 36 are a pair of which exactly one is checked. With inlining on, 35 gives true ==
      // true and is checked, 36 gives false == true and is not. An unreadable preference counts as
      // on.
      checked = (command == 35) == inlined;
    }
    if (enabled) *enabled = on;
    // 1 means checked and 2 unchecked; commands that have no check mark answer 0.
    if (checkState) *checkState = checked ? 1 : 2;
    if (label) *label = nullptr;
    if (secondFlag) *secondFlag = false;
    return eSUCCESS;
  }
  if (command == MSG_CMD_DeleteMessage || command == MSG_CMD_DeleteNoTrash) {
    // The shown message is what goes; it needs its row in the folder.
    const bool on = view_ && view_->Database() && key_ != kMsgKeyNone && view_->FindIndexForKey(key_, false) >= 0;
    if (enabled) *enabled = on;
    if (checkState) *checkState = 0;
    if (label) *label = "Delete Message";
    if (secondFlag) *secondFlag = false;
    return eSUCCESS;
  }
  if (command == MSG_CMD_AddSender || command == MSG_CMD_AddAll) {
    if (enabled) *enabled = key_ != kMsgKeyNone;
    if (checkState) *checkState = 0;
    if (label) *label = command == MSG_CMD_AddSender ? "Sender" : "All";
    if (secondFlag) *secondFlag = false;
    return eSUCCESS;
  }
  if ((command >= 48 && command <= 53) || (command >= 54 && command <= 56)) {
    const bool hasKey = key_ != kMsgKeyNone;
    const bool news = folder_ && folder_->FolderKind() == 2;
    bool on = false;
    const char* text = nullptr;
    switch (command) {
      case 48: on = news, text = "New Newsgroup Message"; break;
      case 49: on = news && hasKey, text = "to Newsgroup"; break;
      case 50: on = news && hasKey, text = "to Sender and Newsgroup"; break;
      case 51: on = true, text = "New Message"; break;
      case 52: on = hasKey, text = "to Sender Only"; break;
      case 53: on = hasKey, text = "to Sender and All Recipients"; break;
      case 56: on = hasKey, text = "Forward Quoted"; break;
      default:
        on = hasKey, text = "Forward As Attachment";
        if (secondFlag) *secondFlag = false;
        break;
    }
    if (enabled) *enabled = on;
    if (label) *label = text;
    return eSUCCESS;
  }
  return MSG_Pane::QueryCommandState(command, lines, count, enabled, checkState, label, secondFlag);
}

void msg_NotePartForMessagePane(ViewContext* context, void* recordPane, MimeObject* part) {
  // The pane pointer comes from a URL record and may have outlived its pane, so it is used only if
  // PaneExists knows it; otherwise the window's message pane is looked up. A live pane of another
  // kind does not fall back to the window: the part is ignored.
  MSG_Pane* pane = recordPane && MSG_Pane::PaneExists(recordPane) ? static_cast<MSG_Pane*>(recordPane) : nullptr;
  if (!pane && context) pane = MSG_Pane::FindPane(context, MSG_MESSAGEPANE, true);
  if (pane && pane->PaneKind() == MSG_MESSAGEPANE) static_cast<MSG_MessagePane*>(pane)->NotePart(part);
}

void msg_ShownMessageHeaders(ViewContext* context, void* recordPane, MimeHeaderSet* headers) {
  // The pane is found in the same way as for parts.
  MSG_Pane* pane = recordPane && MSG_Pane::PaneExists(recordPane) ? static_cast<MSG_Pane*>(recordPane) : nullptr;
  if (!pane && context) pane = MSG_Pane::FindPane(context, MSG_MESSAGEPANE, true);
  if (pane && pane->PaneKind() == MSG_MESSAGEPANE && headers)
    static_cast<MSG_MessagePane*>(pane)->HeadersArrived(headers);
}

void MSG_SetMessageViewHooks(MSG_Pane* pane, const MSG_MessagePaneCallbacks* table, void* data) {
  if (pane && pane->PaneKind() == MSG_MESSAGEPANE) static_cast<MSG_MessagePane*>(pane)->SetViewHooks(table, data);
}

const MSG_MessagePaneCallbacks* MSG_MessageViewHooks(MSG_Pane* pane, void** data) {
  // Nulled first, so that a caller gets a defined value even when the pane is missing or of
  // another kind.
  if (data) *data = nullptr;
  if (!pane || pane->PaneKind() != MSG_MESSAGEPANE) return nullptr;
  return static_cast<MSG_MessagePane*>(pane)->ViewHooks(data);
}

void MSG_RememberUidl(MSG_Pane* pane, URLRecord* record, const char* uidl) {
  if (!pane || !MSG_Pane::PaneExists(pane)) return;
  // The link may have been opened from another pane; the id then goes to the message pane of the
  // same window, if there is one.
  if (pane->PaneKind() != MSG_MESSAGEPANE)
    pane = pane->WindowContext() ? MSG_Pane::FindPane(pane->WindowContext(), MSG_MESSAGEPANE, true) : nullptr;
  if (pane && pane->PaneKind() == MSG_MESSAGEPANE) static_cast<MSG_MessagePane*>(pane)->RememberUidl(record, uidl);
}

char* MSG_TruncatedMessageNotice(void*, const char* address, void*, MimeHeaderSet* headers) {
  return MSG_MessagePane::TruncatedMessageNotice(address, headers);
}

MSG_Pane* MSG_NewMessagePane(ViewContext* context, MSG_Master* master) { return new MSG_MessagePane(context, master); }

namespace {

// A POP3 unique id: 1 to 70 printable characters other than blanks. One
// taken from a link may not add a query of its own to the server address.
bool UsableUidl(const char* uidl) {
  if (!uidl || !*uidl || strlen(uidl) > 70) return false;
  for (const char* p = uidl; *p; ++p)
    if (*p < 0x21 || *p > 0x7e || strchr("&?#", *p)) return false;
  return true;
}

}  // namespace

// Builds the notice shown under a partly downloaded message, with a link that carries its POP3 id.
// Null means that no notice is due or that a header it needs is missing. The text is malloc'd and
// the caller frees it.
char* MSG_MessagePane::TruncatedMessageNotice(const char* address, MimeHeaderSet* headers) {
  if (!address || !headers) return nullptr;
  const std::string uidl = Take(MimeHeaderSet_Lookup(headers, "X-UIDL", false, false));
  const std::string status = Take(MimeHeaderSet_Lookup(headers, "X-Vellumo-Status", false, false));
  if (uidl.empty() || status.empty()) return nullptr;
  unsigned long flags = 0;
  // Catches anything after the number. "0400" converts one item and has the bit 0x400, so it
  // passes; "0400 x" converts two and is refused.
  char after = 0;
  // Exactly one number: a status with more after it is not ours.
  if (sscanf(status.c_str(), " %lx %c", &flags, &after) != 1 || !(flags & 0x400)) return nullptr;
  const std::string escaped = Take(NET_PercentEncode(uidl.c_str(), 1));
  if (escaped.empty()) return nullptr;
  std::string link;
  // A quote in the folder's path would end the attribute; the mailbox
  // module decodes it back.
  for (const char* p = address; *p; ++p) link += *p == '"' ? std::string("%22") : std::string(1, *p);
  link += strchr(address, '?') ? "&uidl=" : "?uidl=";
  link += escaped;
  const std::string notice = std::string(
                                 "<P><CENTER>\n<TABLE BORDER CELLSPACING=5 CELLPADDING=10 WIDTH=\"80%\">\n"
                                 "<TR><TD ALIGN=CENTER><FONT SIZE=\"+1\">Truncated!</FONT><HR>\n") +
                             "<B>This message exceeded the Maximum Message Size set in Preferences,\n"
                             "so we have only downloaded the first few lines from the mail server.<P>Click <A HREF=\"" +
                             link + "\">here</A> to download the rest of the message.</B></TD></TR></TABLE></CENTER>\n";
  return strdup(notice.c_str());
}

void MSG_MessagePane::RememberUidl(URLRecord* record, const char* uidl) {
  // A load another pane owns would never end here: the id would stay and
  // the next Get Msg would fetch only that message.
  if (!UsableUidl(uidl) || !record || (record->mailData && record->mailData != this)) return;
  // Keeps the id on the pane and makes this load end in UidlLoadDone, which starts the fetch. An
  // exit routine already set on the record is replaced.
  SetUidl(uidl);
  record->mailData = this;
  record->preExitRoutine = UidlLoadDone;
}

void MSG_MessagePane::UidlLoadDone(URLRecord* record, int32_t, ViewContext*) {
  void* owner = record ? record->mailData : nullptr;
  if (!owner || !MSG_Pane::PaneExists(owner) || static_cast<MSG_Pane*>(owner)->PaneKind() != MSG_MESSAGEPANE) return;
  auto* pane = static_cast<MSG_MessagePane*>(owner);
  // The id may have been dropped before the load ended; without it the command below would be an
  // ordinary Get Msg.
  if (!pane->Uidl()) return;
  // The fetch could not start: the pane lets the id go, so that the next
  // Get Msg files into the Inbox again.
  if (pane->RunCommand(MSG_CMD_GetNewMail, nullptr, 0) != eSUCCESS) pane->SetUidl(nullptr);
}

// Swaps the partial message for the whole one once the fetch by id is done. The base class does
// its part first, whatever the status; the swap is for local mail folders (kind 0) whose view is
// open.
void MSG_MessagePane::UidlMessageFetched(URLRecord* record, int status, ViewContext* context) {
  MSG_Pane::UidlMessageFetched(record, status, context);
  MessageDB* db = view_ ? view_->Database() : nullptr;
  if (status < 0 || !db || !folder_ || folder_->FolderKind() != 0 || !folder_->AsMailFolder()) return;
  const MessageKey old = key_;
  // The fetch appended the whole message: the newest header of the folder.
  const MessageKey fresh = db->HighestKey();
  // An unchanged highest key means that nothing new was appended. Going on would delete the only
  // copy, so the partial message stays.
  if (fresh == kMsgKeyNone || fresh == old) return;
  // With the partial message at key 1200 and the fetched one at 5400, 1200 is deleted and 5400
  // shown. The old key was saved above because ShowMessage replaces the shown one.
  if (old != kMsgKeyNone) db->DeleteMessage(old, nullptr, true);
  ShowMessage(folder_, fresh, nullptr);
}
