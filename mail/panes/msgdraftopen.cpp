// Stored messages reopened in a composition: a draft, queued message or
// template edited again, or any message forwarded inline. Each message is
// loaded in the draft format through the pane's URL queue; the converter
// of the composition library makes the window and takes the post-delivery
// record the load carries (in the record's ownerData). A record no
// composition took is deleted when the load ends.
#include <cstdint>
#include <string>

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgurlq.h"
#include "mail/store/maildb.h"
#include "mail/store/msgview.h"
#include "net/neturl.h"

namespace {

constexpr OutputFormat kDraftFormat = 22;
constexpr int32_t kEditedAgain = 8, kForwarded = 0x1000;

// A direct load's record is the queue user's own: its end releases it.
void EditLoadEnded(URLRecord* record, int32_t, ViewContext*) {
  if (!record) return;
  delete static_cast<MSG_AfterDeliveryRecord*>(record->ownerData);
  record->ownerData = nullptr;
  NET_ReleaseURLRecord(record);
}

// The post-delivery record of one reopened message. A template is not
// replaced by what is made of it: its record names the Drafts folder and
// holds no key (a key of the Templates folder would name another message in
// the Drafts folder).
MSG_AfterDeliveryRecord* RecordFor(MSG_Pane* pane, MSG_FolderInfo* folder, MessageKey key, bool forward) {
  uint32_t flags = folder->FlagWord();
  bool templ = !forward && (flags & folderflag::kTemplates);
  auto* after = new MSG_AfterDeliveryRecord(templ ? pane->FolderWithFlag(folderflag::kDrafts) : folder);
  if (!after) return nullptr;
  if (forward) after->action = kForwarded;
  else if (flags & (folderflag::kDrafts | folderflag::kQueue | folderflag::kTemplates)) after->action = kEditedAgain;
  if (!templ) after->keys.Append(key);
  return after;
}

// 0, -207 out of memory, eUNKNOWN when the message has no address.
MsgStatus QueueForComposition(MSG_Pane* pane, MSG_FolderInfo* folder, MessageDB* db, MessageKey key, bool forward) {
  std::string url = MSG_Pane::LocalMessageUrl(folder, db, key);
  if (url.empty()) return eUNKNOWN;
  URLRecord* record = NET_AllocURLRecord(url.c_str(), 0);
  if (!record) return -207;
  MSG_AfterDeliveryRecord* after = RecordFor(pane, folder, key, forward);
  if (!after) {
    NET_ReleaseURLRecord(record);
    return -207;
  }
  record->ownerData = after;
  record->mailData = pane;
  MSG_UrlQueue::AppendForPane(record, EditLoadEnded, pane, true, kDraftFormat);
  return eSUCCESS;
}

}  // namespace

MsgStatus MSG_Pane::ForwardOrEditMessages(const int32_t* lines, int32_t count, bool forwardInline) {
  auto* view = static_cast<MessageDBView*>(MessageView());
  MSG_FolderInfo* folder = ShownFolder();
  if (!lines || count <= 0 || !view || !folder) return eUNKNOWN;
  MsgStatus result = eSUCCESS;
  for (int32_t i = 0; i < count; i++) {
    MessageKey key = view->KeyAt(lines[i]);
    if (key == kMsgKeyNone) continue;
    if (QueueForComposition(this, folder, view->Database(), key, forwardInline) != eSUCCESS) result = -207;
  }
  return result;
}

MsgStatus MSG_Pane::OpenForEditing(MSG_FolderInfo* folder, MessageKey key) {
  if (!folder || key == kMsgKeyNone) return eUNKNOWN;
  auto* view = ShownFolder() == folder ? static_cast<MessageDBView*>(MessageView()) : nullptr;
  if (view && view->Database()) return QueueForComposition(this, folder, view->Database(), key, false);
  // A folder the pane does not show: its summary names the message.
  NeoFolderInfo* info = nullptr;
  MailDB* db = nullptr;
  if (folder->FolderKind() == 0 && (folder->OpenSummaryInfo(&info, &db) != 0 || !db)) return eUNKNOWN;
  MsgStatus status = QueueForComposition(this, folder, db, key, false);
  if (db) db->Close(false);
  return status;
}
