// Sending and saving from the composition pane: one path for send now, send
// later, drafts and templates (attachments fetched first, the Message-ID
// kept across attempts), the user's card attached, and the completion that
// marks the answered or forwarded message and follows the stored draft.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "mail/compose/msgcpane.h"
#include "mail/compose/msgeditor.h"
#include "mail/compose/msgsendhdr.h"
#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgprefs.h"
#include "mail/protocols/mpservices.h"
#include "mail/store/maildb.h"
#include "net/neterror.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// Send and save requests set deliveryMode_, adjust the post-delivery record where a stored copy is
// involved, and go through StartDelivery. That call may return 0 with nothing handed over yet,
// because attachments are still being fetched or the HTML question is open; the delivery is then
// started again later. The send job or the editor's saver reports back through DeliveryDone, and
// DeliveryCompleted uses deliveryMode_ to decide what to mark and which folder to recount. For a
// saved message, RememberStoredMessage has to append the stored key before MarkAfterDelivery runs,
// since that step keeps the last key.
const char kCommsError[] = "A communications error occurred.\nPlease try again.";

bool Empty(const char* s) { return !s || !*s; }

// The user's card as the address book keeps it in the preferences: one
// string per card line under "mail.identity.vcard", the line's name with
// ";" written as "."; begin and end lines are not stored.
void CardLines(const std::string& name, std::string* text) {
  static const std::string kBranch = "mail.identity.vcard";
  char* children = nullptr;
  // Children are visited before the node itself, so a name that has both a value and sub-names
  // yields its sub-lines first. A child equal to its parent is skipped, which would otherwise
  // recurse without end.
  if (PREF_ListChildren(name.c_str(), &children) == 0 && children) {
    int offset = 0;
    while (char* child = PREF_NextChildName(children, &offset))
      if (name != child) CardLines(child, text);
  }
  free(children);
  // The branch root has no line name of its own, so it contributes only its children. For
  // mail.identity.vcard.tel.work the part after the branch and its dot is tel.work, which becomes
  // tel;work and gives the line tel;work:value.
  if (name.size() <= kBranch.size() + 1) return;
  std::string part = name.substr(kBranch.size() + 1);
  for (char& c : part)
    if (c == '.') c = ';';
  // AttachVCard writes the begin and end lines itself, so stored ones would appear twice. The test
  // is on the prefix and ignores case.
  if (strncasecmp(part.c_str(), "begin", 5) == 0 || strncasecmp(part.c_str(), "end", 3) == 0) return;
  char* value = nullptr;
  if (PREF_ReadStringCopy(name.c_str(), &value) >= 0 && value && *value) *text += part + ":" + value + "\n";
  free(value);
}

bool IsMailFolder(MSG_FolderInfo* folder) { return folder && (folder->FlagWord() & folderflag::kMail); }

}  // namespace

int MSG_CompositionPane::SendNow() {
  deliveryMode_ = MSG_DeliverNow;
  // The card must be in the attachment lists before StartDelivery tests for a digest and passes
  // the files on. If the card cannot be written, the send stops here with the negative code.
  if (OptionFlag(MSG_OptVCard)) {
    int rv = AttachVCard();
    if (rv < 0) return rv;
  }
  return StartDelivery(MSG_DeliverNow);
}

int MSG_CompositionPane::SendLater() {
  deliveryMode_ = MSG_QueueForLater;
  if (OptionFlag(MSG_OptVCard)) {
    int rv = AttachVCard();
    if (rv < 0) return rv;
  }
  return StartDelivery(MSG_QueueForLater);
}

// The folder in the record decides: a message whose record points at a Templates folder is saved
// as a template again, and anything else, including a message with no record, becomes a draft.
int MSG_CompositionPane::SaveDraftOrTemplate() {
  MSG_AfterDeliveryRecord* record = PostDeliveryInfo();
  if (record && record->folder && (record->folder->FlagWord() & folderflag::kTemplates)) return SaveAsTemplate();
  return SaveAsDraft();
}

// The local append replaces the copy the record names (kind 8); the record
// keeps its keys so that it can.
int MSG_CompositionPane::SaveAsDraft() {
  MSG_AfterDeliveryRecord* record = PostDeliveryInfo();
  if (record && !(record->folder && (record->folder->FlagWord() & folderflag::kDrafts))) {
    if (MSG_FolderInfo* drafts = FolderWithFlag(folderflag::kDrafts)) {
      // The keys of a message edited again are its old folder's (the Outbox):
      // in the Drafts folder they would name other messages.
      if (record->action == 8 && record->folder != drafts) record->keys.Clear();
      // This comes after the test above, which needs the old folder to tell whether the keys
      // belong to it. If no Drafts folder is found, both folder and keys stay as they were.
      record->folder = drafts;
    }
  }
  deliveryMode_ = MSG_SaveAsDraft;
  return StartDelivery(MSG_SaveAsDraft);
}

int MSG_CompositionPane::SaveAsTemplate() {
  MSG_AfterDeliveryRecord* record = PostDeliveryInfo();
  if (record && record->keys.Count() > 0 && record->action == 8) {
    // A template is a new message: the draft being edited stays.
    record->keys.RemoveItems(0, 1);
  }
  if (record && !(record->folder && (record->folder->FlagWord() & folderflag::kTemplates))) {
    if (MSG_FolderInfo* templates = FolderWithFlag(folderflag::kTemplates)) record->folder = templates;
  }
  deliveryMode_ = MSG_SaveAsTemplate;
  return StartDelivery(MSG_SaveAsTemplate);
}

int MSG_CompositionPane::StartDelivery(int32_t mode) {
  deliveryMode_ = mode;
  // sending_ is raised while the attachments are awaited so that IsBusy and IsSending already
  // answer true. A fetch that is under way is not started a second time.
  if (pending_ > 0) {
    sending_ = true;
    if (!downloading_) {
      int rv = FetchAttachments();
      if (rv < 0 && rv != -201) {
        sending_ = false;
        return rv;
      }
    }
    // The fetch's completion starts the delivery again.
    if (pending_ > 0) return 0;
    sending_ = false;
  }
  if (!Empty(fields_->NewsgroupsText()) && !newsHost_) newsHost_ = NewsHostForGroups();
  // The choice between plain text and HTML matters only for messages that go out, so drafts and
  // templates skip it and are never held up by the question.
  if (html_ && (mode == MSG_DeliverNow || mode == MSG_QueueForLater)) {
    switch (DecideHTMLAction()) {
      // Returning here leaves sending_ false, so the pane does not count as busy while the
      // question is open.
      case 0: {
        // The question's answer starts the delivery again.
        int rv = ShowHTMLQuestion();
        return rv < 0 ? rv : 0;
      }
      case 1: fields_->SetForcePlainText(true); break;
      case 2: break;
      case 3: fields_->SetSendBothFormats(true); break;
      default: return -1;
    }
  }
  securityInfo_.RecordRecipients(fields_->ToText(), fields_->CcText(), fields_->BccText());

  bool digest = false;
  if (ownedSpecs_.size() >= 2) {
    digest = true;
    for (const OwnedSpec* s : ownedSpecs_) {
      const std::string& u = s->s[0];
      bool message = u.compare(0, 5, "news:") == 0 || u.compare(0, 6, "snews:") == 0 || u.compare(0, 5, "IMAP:") == 0 ||
                     u.compare(0, 8, "mailbox:") == 0;
      digest = digest && message;
    }
  }

  sending_ = true;
  Refresh();
  // An ID left from an earlier attempt is used again, and messageIdReused_ records that, so a
  // retry carries the same identity as the first try. If no ID can be generated, messageId_ stays
  // empty and the field is set to null.
  if (!messageId_.empty()) {
    messageIdReused_ = true;
  } else {
    char* id = msg_GenerateMessageId();
    messageId_ = id ? id : "";
    free(id);
    messageIdReused_ = false;
  }
  fields_->SetMessageIdText(messageId_.empty() ? nullptr : messageId_.c_str());
  const char* body = BodyText();
  if (html_) {
    // The editor writes the page and its files into the saver, which sends
    // them when the save completes.
    std::string page;
    ITapeFileSystem* saver =
        MSG_Editor().newRelatedSaver(this, WindowContext(), fields_, digest, static_cast<MSG_SendMode>(mode), body,
                                     int32_t(std::strlen(body)), FetchedAttachments(), DeliveryDone, &page);
    // The kind is 2 for a template, or for a draft saved without closeAfterSave_; both send modes
    // and a draft saved with closeAfterSave_ use 3.
    int32_t kind = mode == MSG_SaveAsTemplate || (mode == MSG_SaveAsDraft && !closeAfterSave_) ? 2 : 3;
    if (!saver || MSG_Editor().saveToTape(WindowContext(), kind, page.c_str(), saver, true, true) != 0) {
      // The editor rolled the saver back; the delivery has ended.
      sending_ = false;
      FE_ShowAlert(WindowContext(), "The message could not be taken from the editor; nothing was sent or saved.");
      Refresh();
      return -1;
    }
    return 0;
  }
  MSG_SendComposition(this, this, fields_, digest, false, static_cast<MSG_SendMode>(mode), "text/plain", body,
                      int32_t(std::strlen(body)), FetchedAttachments(), nullptr, DeliveryDone);
  return 0;
}

void MSG_CompositionPane::DeliveryDone(ViewContext*, void* data, int status, const char* text) {
  // The job can end after its pane has been destroyed, so the pointer is checked against the
  // existing panes before it is cast and used.
  if (!MSG_Pane::PaneExists(data)) return;
  static_cast<MSG_CompositionPane*>(data)->DeliveryCompleted(status, text);
}

void MSG_CompositionPane::DeliveryCompleted(int status, const char* text) {
  int32_t mode = deliveryMode_;
  // DeliveryFinished destroys the pane on a non-negative status, so an ordinary draft or template
  // save must not record one: the user goes on editing after it.
  if (mode == MSG_DeliverNow || mode == MSG_QueueForLater || (mode == MSG_SaveAsDraft && closeAfterSave_))
    lastDeliveryStatus_ = status;
  sending_ = false;
  // A failure returns before MarkAfterDelivery, so no message is marked or deleted, and the record
  // and Message-ID stay for another try. The job's own text is shown when there is one; status
  // -201 without text stays silent.
  if (status < 0) {
    closeAfterSave_ = false;
    if (!Empty(text)) FE_ShowAlert(WindowContext(), text);
    else if (status != -201) FE_ShowAlert(WindowContext(), kCommsError);
    Refresh();
    return;
  }
  MarkAfterDelivery();
  if (mode == MSG_DeliverNow && !Empty(fields_->FccText())) {
    if (MSG_FolderInfo* sent = FolderWithFlag(folderflag::kSent)) sent->RecountAndAnnounce();
  } else if (mode == MSG_QueueForLater) {
    if (MSG_FolderInfo* queue = FolderWithFlag(folderflag::kQueue)) queue->RecountAndAnnounce();
  }
  Refresh();
}

void MSG_CompositionPane::MarkAfterDelivery() {
  MSG_AfterDeliveryRecord* record = PostDeliveryInfo();
  if (!record) return;
  int32_t mode = deliveryMode_;
  bool saving = mode == MSG_SaveAsDraft || mode == MSG_SaveAsTemplate;
  MSG_FolderInfo* folder = record->folder;
  if (!IsMailFolder(folder) || record->keys.Count() == 0) return;
  NeoFolderInfo* info = nullptr;
  MailDB* db = nullptr;
  if (folder->OpenSummaryInfo(&info, &db) != 0 || !db) return;
  // A saved message is from now on an edited draft or template. Action 8 makes a later send take
  // the branch that deals with the stored copy instead of marking an original.
  auto becomeDraftRecord = [&]() {
    MSG_FolderInfo* target = FolderWithFlag(mode == MSG_SaveAsTemplate ? folderflag::kTemplates : folderflag::kDrafts);
    if (target) record->folder = target;
    record->action = 8;
  };
  if (record->action == 2 || record->action == 0x1000) {
    // A saved reply or forward has not answered anything yet: nothing is
    // marked, and the record follows the stored copy (the last key).
    uint32_t marked = saving ? 0 : record->keys.Count();
    // RememberStoredMessage appends, so the stored copy is last. With keys 40, 41 and 90, where 90
    // was just stored, removing the first two leaves 90.
    if (saving && record->keys.Count() > 1) record->keys.RemoveItems(0, record->keys.Count() - 1);
    std::vector<uint32_t> collected;
    for (uint32_t i = 0; i < marked; i++) {
      // The loop reads index 0 each time because the handled key is removed at its end; marked was
      // taken beforehand, so the shrinking array does not cut the loop short.
      MessageKey key = record->keys.Item(0);
      if (record->action == 2) db->MarkReplied(key, true, nullptr);
      else db->MarkForwarded(key, true, nullptr);
      collected.push_back(key);
      record->keys.RemoveItems(0, 1);
    }
    StoreDeliveryFlagOnServer(folder, collected, record->action);
    if (saving) becomeDraftRecord();
  } else if (record->action == 8) {
    // Sending an edited draft deletes its stored copy, whose purpose is served. A message made
    // from a template leaves the template in place for the next use.
    if (!saving && !(folder->FlagWord() & folderflag::kTemplates)) {
      db->DeleteMessage(record->keys.Item(0), nullptr, true);
      record->keys.RemoveItems(0, 1);
    }
  } else {
    record->keys.RemoveItems(0, 1);
    if (saving) becomeDraftRecord();
  }
  // The local folder is still the one whose database was opened, even if becomeDraftRecord has
  // pointed the record elsewhere.
  db->Close(true);
  folder->RecountAndAnnounce();
}

// After a true answer the pane no longer exists, and the caller must not touch it.
// lastDeliveryStatus_ starts at -1, so a pane that has delivered nothing is kept.
bool MSG_CompositionPane::DeliveryFinished() {
  bool wasSending = sending_, wasDownloading = downloading_;
  sending_ = downloading_ = false;
  if (wasSending) Refresh();
  if (wasDownloading) Refresh();
  if (lastDeliveryStatus_ >= 0) {
    delete this;
    return true;
  }
  return false;
}

void MSG_CompositionPane::RememberStoredMessage(MessageKey key) {
  if (key == kMsgKeyNone) return;
  bool templ = deliveryMode_ == MSG_SaveAsTemplate;
  uint32_t wanted = templ ? folderflag::kTemplates : folderflag::kDrafts;
  MSG_AfterDeliveryRecord* record = PostDeliveryInfo();
  if (!record) {
    record = new MSG_AfterDeliveryRecord(FolderWithFlag(wanted));
    record->action = 8;
    SetPostDeliveryInfo(record);
  }
  // An existing record keeps its action, so MarkAfterDelivery can still tell a saved reply or
  // forward from an edited draft. Only the folder is corrected, when it is missing or lacks the
  // flag for the current save mode.
  bool wrong = !record->folder || (deliveryMode_ == MSG_SaveAsTemplate && !(record->folder->FlagWord() & wanted)) ||
               (deliveryMode_ == MSG_SaveAsDraft && !(record->folder->FlagWord() & wanted));
  if (wrong) record->folder = FolderWithFlag(wanted);
  record->keys.Append(key);
}

// The user's card goes with the message as a private temporary file (made
// with O_EXCL, mode 0600, in the per-user temporary directory).
int MSG_CompositionPane::AttachVCard() {
  // A retry after a failed send must not attach the card twice. With no card lines the flag stays
  // false, so a later send looks in the preferences again.
  if (vcardAttached_) return 0;
  std::string lines;
  CardLines("mail.identity.vcard", &lines);
  if (lines.empty()) return 0;
  std::string text = "begin:vcard \n" + lines + "end:vcard\n";
  const char* card = text.c_str();
  FILE* file = nullptr;
  char* path = msg_MakeMailTempFile("zqmail", &file);
  if (!path || !file) {
    free(path);
    return -1;
  }
  size_t length = std::strlen(card);
  bool ok = std::fwrite(card, 1, length, file) == length;
  // The close result counts as well, because buffered text may reach the disk only then and a full
  // disk can show up at that point.
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) {
    unlink(path);
    free(path);
    return NET_OUT_OF_MEMORY;
  }
  std::string fullName = FE_IdentityFullName() ? FE_IdentityFullName() : "";
  std::string description = "Card for " + fullName;
  std::string user;
  char* email = nullptr;
  // The file is named after the part of the address before the @. Without an @, find gives npos
  // and the whole string is used; an empty result falls back to vcard.vcf.
  if (PREF_ReadStringCopy("mail.identity.useremail", &email) == 0 && email && *email)
    user = std::string(email).substr(0, std::string(email).find('@'));
  free(email);
  std::string fileName = user.empty() ? "vcard.vcf" : user + ".vcf";
  std::string url = std::string("file://") + path;

  // The spec and the fetched-file record are added as a pair with the same URL. The file already
  // exists locally, so pending_ is not raised and no fetch is needed.
  auto* spec = new OwnedSpec;
  spec->s[0] = url;
  spec->s[2] = "text/x-vcard";
  spec->s[4] = fileName;
  spec->s[5] = description;
  ownedSpecs_.push_back(spec);

  msg_Attachment counted;
  counted.tempFile = path;
  // The card does not pass through a fetch, so its size and character counts are taken here for
  // the record handed to the send job.
  msg_CountFileContent(&counted);
  auto* owned = new OwnedFile;
  owned->url = url;
  owned->file = path;
  owned->type = "text/x-vcard";
  owned->description = description;
  owned->realName = fileName;
  owned->counts.size = counted.stats.size;
  owned->counts.unprintable = counted.stats.unprintable;
  owned->counts.highBit = counted.stats.highBit;
  owned->counts.control = counted.stats.control;
  owned->counts.nul = counted.stats.nul;
  owned->counts.longestLine = counted.stats.longestLine;
  ownedFiles_.push_back(owned);
  free(path);
  // Adding to the owned records does not change files_, which FetchedAttachments hands to the send
  // job, so the lists have to be rebuilt before delivery starts.
  RebuildLists();
  attachmentSummary_.clear();
  vcardAttached_ = true;
  return 0;
}
