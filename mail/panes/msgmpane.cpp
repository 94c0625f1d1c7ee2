// The message pane's work when a message's headers arrive (msgmpane.h).
#include "mail/panes/msgmpane.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgprotocol.h"
#include "mail/store/maildb.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
#include "mail/store/msglines.h"
#include "mail/store/msgview.h"
#include "mime/mimedisp.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "shell/fe_entry.h"

namespace {}  // namespace

MSG_MessagePane::~MSG_MessagePane() {
  if (ViewContext* context = WindowContext()) MIME_ForgetDisplayedMessage(context);
  SetMessageView(nullptr);
}

void MSG_MessagePane::SetMessageView(void* view) {
  if (view_) {
    view_->Unsubscribe(&listener_);
    view_->Close();
  }
  view_ = static_cast<MessageDBView*>(view);
}

MsgStatus MSG_MessagePane::OpenFolderView(MSG_FolderInfo* folder) {
  SetMessageView(nullptr);
  if (folder && folder->FolderKind() == 1) {
    ImapMailDB* db = static_cast<MSG_IMAPFolderInfoMail*>(folder)->OpenImapSummary(false);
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
  MsgError r = MessageDBView::OpenViewForUrl(url.c_str(), 0, &view, true);
  if (view) {
    view_ = view;
    view_->Subscribe(&listener_);
  }
  return r == MsgErrListLater ? eSUCCESS : static_cast<MsgStatus>(r);
}

int32_t MSG_MessagePane::LineOfKey(MessageKey key) { return view_ ? view_->FindIndexForKey(key, false) : -1; }

MsgStatus MSG_MessagePane::QueryNavigation(int32_t motion, int32_t line, bool* enabled, const char** label) {
  if (!view_) return MSG_Pane::QueryNavigation(motion, line, enabled, label);
  bool possible = false;
  view_->NavigateStatus(motion, line, &possible, label);
  if (!possible && NavigationMayLeaveFolder(motion)) {
    const char* own = label ? *label : nullptr;
    MSG_Pane::QueryNavigation(motion, line, &possible, label);
    if (label && !*label) *label = own;
  }
  if (enabled) *enabled = possible;
  return eSUCCESS;
}

MsgStatus MSG_MessagePane::Navigate(int32_t motion, int32_t startLine, MessageKey* key, int32_t* line,
                                    int32_t* threadLine, MSG_FolderInfo** folder) {
  return NavigateInView(view_, motion, startLine, key, line, threadLine, folder);
}

void MSG_MessagePane::CallDisplayHook(int32_t attachments, bool finished) {
  if (hooks_ && hooks_->displayHook) hooks_->displayHook(this, hooksData_, attachments, finished);
}

MsgStatus MSG_MessagePane::ShowMessage(MSG_FolderInfo* folder, MessageKey key, NetExitRoutine exit) {
  if (key != key_) {
    // A new message: the window shows nothing until it comes.
    if (ViewContext* context = WindowContext()) MSG_ShowBlankPage(context);
    SetShownMessage(folder_, key);
  }
  if (key == kMsgKeyNone) return eSUCCESS;
  if (!folder) return eUNKNOWN;
  if (folder != folder_ || !view_ || !view_->Database()) {
    folder_ = folder;
    MsgStatus status = OpenFolderView(folder);
    if (status != eSUCCESS) return status;
  }
  FE_NotifyPaneChange(this, false, 1, key);
  CallDisplayHook(0, false);
  std::string url = LocalMessageUrl(folder, view_ ? view_->Database() : nullptr, key);
  if (url.empty()) return eUNKNOWN;
  exit_ = exit;
  loaded_ = false;
  URLRecord* record = NET_AllocURLRecord(url.c_str(), 0);
  if (!record) return eUNKNOWN;
  record->preExitRoutine = MessageLoaded;
  key_ = key;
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
  if (NetExitRoutine exit = pane->exit_) {
    pane->exit_ = nullptr;
    exit(record, status, context);
  }
  pane->loaded_ = true;
  pane->CallDisplayHook(context ? MIME_AttachmentCount(context) : 0, true);
}

URLRecord* MSG_MessagePane::MessageUrlRecord(MessageKey key) {
  if (key == kMsgKeyNone) key = key_;
  if (key == kMsgKeyNone || !view_ || !view_->Database()) return nullptr;
  std::string url = LocalMessageUrl(folder_, view_->Database(), key);
  return url.empty() ? nullptr : NET_AllocURLRecord(url.c_str(), 0);
}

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
  if (key_ != MSG_MESSAGEKEYNONE) {
    char* xref = MimeHeaderSet_Lookup(headers, "XREF", true, false);
    MarkReadWithXref(key_, xref);
    free(xref);
  }
  bool encrypt = news ? false : PREF_BoolValue("mail.encrypt_outgoing_mail");
  bool sign = PREF_BoolValue(news ? "mail.crypto_sign_outgoing_news" : "mail.crypto_sign_outgoing_mail");
  if (MSG_BuildReplyUrls(this, headers, nullptr, encrypt, sign, &replies_) < 0) return;
  if (receiptDue) SettleReceipt(true);
}

// The receipt itself is sent by the return-receipt code once it exists; the
// bits are settled either way, so that a message is asked about only once.
bool MSG_MessagePane::SettleReceipt(bool settle) {
  MSG_FolderInfoMail* mail = folder_ ? folder_->AsMailFolder() : nullptr;
  if (!mail || !mail->Path() || key_ == MSG_MESSAGEKEYNONE) return false;
  MailDB* db = nullptr;
  if (MailDB::OpenSummary(mail->Path(), false, &db, false) != 0 || !db) return false;
  bool due = false;
  if (MailMessageHdr* header = db->GetMailHdrForKey(key_)) {
    uint32_t flags = header->FlagBits();
    header->release();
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
  if (command == 54) {
    int32_t mode = 0;
    PREF_ReadInt("mail.forward_message_mode", &mode);
    command = mode == 1 ? 56 : mode == 2 ? 57 : 55;
  }
  if (command == MSG_CMD_ForwardInline || command == MSG_CMD_OpenMessageAsDraft) {
    int32_t row = view_ && key_ != kMsgKeyNone ? view_->FindIndexForKey(key_, false) : -1;
    if (row < 0) return eUNKNOWN;
    return MSG_Pane::RunCommand(command, &row, 1);
  }
  if (command >= 49 && command <= 57 && command != 51) return eUNKNOWN;
  return MSG_Pane::RunCommand(command, lines, count);
}

MsgStatus MSG_MessagePane::QueryCommandState(int32_t command, const int32_t* lines, int32_t count, bool* enabled,
                                             int32_t* checkState, const char** label, bool* secondFlag) {
  if (command == MSG_CMD_ForwardInline || command == MSG_CMD_OpenMessageAsDraft) {
    int32_t row = view_ && key_ != kMsgKeyNone ? view_->FindIndexForKey(key_, false) : -1;
    return MSG_Pane::QueryCommandState(command, row >= 0 ? &row : nullptr, row >= 0 ? 1 : 0, enabled, checkState, label,
                                       secondFlag);
  }
  return MSG_Pane::QueryCommandState(command, lines, count, enabled, checkState, label, secondFlag);
}

void MSG_NotePartForMessagePane(ViewContext* context, void* recordPane, MimeObject* part) {
  MSG_Pane* pane = recordPane && MSG_Pane::PaneExists(recordPane) ? static_cast<MSG_Pane*>(recordPane) : nullptr;
  if (!pane && context) pane = MSG_Pane::FindPane(context, MSG_MESSAGEPANE, true);
  if (pane && pane->PaneKind() == MSG_MESSAGEPANE) static_cast<MSG_MessagePane*>(pane)->NotePart(part);
}

void MSG_ShownMessageHeaders(ViewContext* context, void* recordPane, MimeHeaderSet* headers) {
  MSG_Pane* pane = recordPane && MSG_Pane::PaneExists(recordPane) ? static_cast<MSG_Pane*>(recordPane) : nullptr;
  if (!pane && context) pane = MSG_Pane::FindPane(context, MSG_MESSAGEPANE, true);
  if (pane && pane->PaneKind() == MSG_MESSAGEPANE && headers)
    static_cast<MSG_MessagePane*>(pane)->HeadersArrived(headers);
}

void MSG_SetMessageViewHooks(MSG_Pane* pane, const MSG_MessagePaneCallbacks* table, void* data) {
  if (pane && pane->PaneKind() == MSG_MESSAGEPANE) static_cast<MSG_MessagePane*>(pane)->SetViewHooks(table, data);
}

const MSG_MessagePaneCallbacks* MSG_MessageViewHooks(MSG_Pane* pane, void** data) {
  if (data) *data = nullptr;
  if (!pane || pane->PaneKind() != MSG_MESSAGEPANE) return nullptr;
  return static_cast<MSG_MessagePane*>(pane)->ViewHooks(data);
}

MSG_Pane* MSG_NewMessagePane(ViewContext* context, MSG_Master* master) { return new MSG_MessagePane(context, master); }
