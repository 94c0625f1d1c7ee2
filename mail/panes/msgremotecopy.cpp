// Remote folder copies (see msgremotecopy.h).
#include "mail/panes/msgremotecopy.h"

#include <cstdlib>
#include <map>
#include <new>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgimapurl.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgurlq.h"
#include "mail/store/maildb.h"
#include "net/neturl.h"
#include "net/neturlutil.h"

namespace {

// One entry per folder pane with copies under way. MSG_StartRemoteFolderCopy makes it, StepDone
// finds it again through the record's mailData, and whichever of the two sees the last copy end
// deletes the list and erases the entry.
std::map<MSG_Pane*, MSG_RemoteFolderCopyStateArray*>& Lists() {
  static std::map<MSG_Pane*, MSG_RemoteFolderCopyStateArray*> all;
  return all;
}

// A step's load ended: the running copy takes its next step.
void StepDone(URLRecord* record, int32_t, ViewContext*) {
  // The pane pointer is only a map key until PaneExists has vouched for it; a pane that died
  // meanwhile has its list thrown away here. The load's status is not looked at, so a failed load
  // also leads to the next step.
  auto* pane = record ? static_cast<MSG_Pane*>(record->mailData) : nullptr;
  auto it = Lists().find(pane);
  if (it == Lists().end()) return;
  if (!MSG_Pane::PaneExists(pane) || it->second->RunNext() != 0) {
    delete it->second;
    Lists().erase(it);
  }
}

// StepDone has nothing but the record to go by, so mailData must hold the same pane that keys
// Lists(). False covers a null url too, which lets callers pass a URL builder's result unchecked.
bool QueueStep(MSG_Pane* pane, const char* url) {
  URLRecord* record = url ? NET_AllocURLRecord(url, 0) : nullptr;
  if (!record) return false;
  record->internalLoad = 1;
  record->mailData = pane;
  if (MSG_UrlQueue::AppendForPane(record, StepDone, pane)) return true;
  return false;
}

// The folder's own name, without %-escapes (as a local file name holds it).
std::string PlainName(MSG_FolderInfo* folder) {
  // Decoding works in place, so it is done on a copy and the folder's own name stays as it is.
  const char* name = folder->FolderName();
  char* copy = strdup(name ? name : "");
  if (!copy) return std::string();
  NET_DecodePercentInPlace(copy);
  std::string out = copy;
  free(copy);
  return out;
}

// Null means the folder is not on an IMAP server; the callers use it as that test. Kinds 1 and 5
// are the two whose classes carry a host.
MSG_IMAPHost* HostOf(MSG_FolderInfo* f) {
  if (!f) return nullptr;
  if (f->FolderKind() == 1) return static_cast<MSG_IMAPFolderInfoMail*>(f)->Host();
  if (f->FolderKind() == 5) return static_cast<MSG_IMAPFolderInfoContainer*>(f)->Host();
  return nullptr;
}

MSG_IMAPFolderInfoContainer* ContainerOf(MSG_IMAPHost* host) {
  MSG_FolderInfo* root = host ? host->RootFolder() : nullptr;
  return root && root->FolderKind() == 5 ? static_cast<MSG_IMAPFolderInfoContainer*>(root) : nullptr;
}

}  // namespace

MSG_FolderInfo* MSG_RemoteFolderCopyState::MadeCopy() {
  if (!currentSource_ || !currentDestination_) return nullptr;
  // On a server the copy is found by madeName_, which Create set for the current source, so this
  // must be asked before the next Create replaces the name. Elsewhere it is found by comparing
  // decoded names among the destination's children.
  if (MSG_IMAPHost* host = HostOf(currentDestination_)) {
    MSG_IMAPFolderInfoContainer* container = ContainerOf(host);
    if (!container || madeName_.empty()) return nullptr;
    MSG_IMAPFolderInfoMail* made = container->FindOrCreateFolder(madeName_.c_str(), false);
    if (!made) {
      // Created but not listed back yet: the folder enters the tree now.
      made = container->FindOrCreateFolder(madeName_.c_str(), true);
      if (made) {
        made->SetNotShown(false);
        made->AnnounceArriving();
      }
    }
    return made;
  }
  const std::string name = PlainName(currentSource_);
  for (int i = 0; i < currentDestination_->ChildCount(); ++i) {
    MSG_FolderInfo* child = currentDestination_->ChildAt(i);
    if (PlainName(child) == name) return child;
  }
  return nullptr;
}

void MSG_RemoteFolderCopyState::AdvanceFolder() {
  // Walks parents before children. Descending makes the copy just made the new destination; if
  // that copy cannot be found, the source becomes null and the walk ends.
  if (currentSource_->ChildCount() > 0) {
    MSG_FolderInfo* made = MadeCopy();
    currentDestination_ = made;
    currentSource_ = made ? currentSource_->ChildAt(0) : nullptr;
    return;
  }
  MSG_FolderInfo* at = currentSource_;
  // Climbs to the nearest later sibling, taking the destination up one level with each step. With
  // root A holding B and D, and B holding C: after C there is no sibling, so the destination goes
  // from B's copy to A's copy, and D comes next. Stopping at sourceRoot_ keeps the walk from
  // wandering into the dragged folder's own siblings.
  while (at && at != sourceRoot_) {
    MSG_FolderInfo* parent = at->Parent();
    if (!parent) break;
    int index = -1;
    for (int i = 0; i < parent->ChildCount(); ++i)
      if (parent->ChildAt(i) == at) index = i;
    if (index >= 0 && index + 1 < parent->ChildCount()) {
      currentSource_ = parent->ChildAt(index + 1);
      return;
    }
    if (parent == sourceRoot_ || !currentDestination_) break;
    currentDestination_ = currentDestination_->Parent();
    at = parent;
  }
  currentSource_ = nullptr;
}

// Each folder goes through steps 0, 1 and 2, and only after the copy step does the walk move on.
// Steps that queued nothing answer 1 and the loop goes on at once, since no StepDone will come for
// them.
int32_t MSG_RemoteFolderCopyState::DoNextAction() {
  for (;;) {
    if (!started_) {
      started_ = true;
      currentSource_ = sourceRoot_;
      currentDestination_ = destinationRoot_;
      step_ = kCreate;
    } else if (step_ == kCopy) {
      step_ = kCreate;
      AdvanceFolder();
    } else {
      ++step_;
    }
    if (!currentSource_) return kRemoteCopyFinished;
    int32_t r = step_ == kCreate ? Create() : step_ == kLoad ? Load() : Copy();
    if (r == 1) continue;  // nothing to wait for
    return r;
  }
}

// 0 when a load was queued, 1 when the next action follows at once.
int32_t MSG_RemoteFolderCopyState::Create() {
  const std::string name = PlainName(currentSource_);
  MSG_Master* master = pane_->Master();
  if (!master || name.empty()) return -1;
  // A server folder is made by a queued load, so the answer is 0 and StepDone resumes the copy. In
  // the other case CreateFolder has already answered, and its success becomes 1.
  if (HostOf(currentDestination_)) {
    char delimiter = '/';
    MSG_IMAPHost* host = nullptr;
    if (!MSG_Master::ImapCreateTarget(currentDestination_, name.c_str(), &madeName_, &delimiter, &host))
      return kMsgErrCannotCreateFolder;
    char* url = MSG_ImapCreateFolderUrl(host->HostName(), madeName_.c_str(), delimiter);
    const bool queued = QueueStep(pane_, url);
    free(url);
    return queued ? 0 : kMsgErrCannotCreateFolder;
  }
  const MsgStatus status = master->CreateFolder(pane_, currentDestination_, name.c_str(), false);
  return status == 0 ? 1 : static_cast<int32_t>(status);
}

int32_t MSG_RemoteFolderCopyState::Load() {
  if (currentSource_->FolderKind() != 1) return 1;
  auto* imap = static_cast<MSG_IMAPFolderInfoMail*>(currentSource_);
  // Its subfolders are listed first: a discovery names only the upper
  // levels of a server, and the copy walks what the tree knows.
  if (imap->Host()) {
    char* list = MSG_ImapDiscoverChildrenUrl(imap->Host()->HostName(), imap->OnlineName(), imap->DelimiterChar());
    URLRecord* record = list ? NET_AllocURLRecord(list, 0) : nullptr;
    free(list);
    if (record) {
      record->internalLoad = 1;
      record->mailData = pane_;
      // This record gets no end routine: only the select queued after it may call StepDone, or the
      // copy would advance twice for one step. Failing to queue the listing does not stop the
      // copy.
      if (!MSG_UrlQueue::AppendForPane(record, nullptr, pane_)) NET_ReleaseURLRecord(record);
    }
  }
  char* url = imap->SelectUrl();
  const bool queued = QueueStep(pane_, url);
  free(url);
  // If the select cannot be queued, the copy goes on with the messages the summary already knows.
  return queued ? 0 : 1;
}

int32_t MSG_RemoteFolderCopyState::Copy() {
  MSG_FolderInfo* made = MadeCopy();
  if (!made) return kRemoteCopyFinished;
  NeoFolderInfo* info = nullptr;
  MailDB* db = nullptr;
  XPUint32Array keys;
  if (currentSource_->HoldsMail() && currentSource_->OpenSummaryInfo(&info, &db) == 0 && db) {
    db->ListAllKeys(&keys);
    db->Close(false);
  }
  // An empty folder, or one whose summary did not open, has nothing to copy, but its subfolders
  // still follow.
  if (keys.Count() == 0) return 1;
  if (!currentSource_->QueueCopyInto(made, keys, false, pane_)) return kRemoteCopyFinished;
  // QueueCopyInto is not given StepDone, so an entry appended behind its work carries it and takes
  // the next step.
  return MSG_UrlQueue::AppendTextForPane("", StepDone, pane_) ? 0 : kRemoteCopyFinished;
}

MSG_RemoteFolderCopyStateArray::~MSG_RemoteFolderCopyStateArray() {
  // The base array holds plain pointers, so the copies still waiting are freed here; finished ones
  // were removed and freed by RunNext.
  for (int i = 0; i < Count(); ++i) delete static_cast<MSG_RemoteFolderCopyState*>(Item(i));
}

int MSG_RemoteFolderCopyStateArray::AddCopy(MSG_FolderInfo* source, MSG_FolderInfo* destination, MSG_Pane* pane) {
  auto* copy = new (std::nothrow) MSG_RemoteFolderCopyState(source, destination, pane);
  if (!copy) return -1;
  Append(copy);
  return 0;
}

int MSG_RemoteFolderCopyStateArray::RunNext() {
  // The running copy is always at running_, which stays 0: removing a finished copy moves the next
  // one down into its place. An error ends only the copy it happened in, and the following one
  // starts at once.
  while (running_ < Count()) {
    auto* copy = static_cast<MSG_RemoteFolderCopyState*>(Item(running_));
    if (copy->DoNextAction() == 0) return 0;
    RemoveItems(running_, 1);
    delete copy;
  }
  return -1;
}

bool MSG_NeedsRemoteFolderCopy(MSG_FolderInfo* folder, MSG_FolderInfo* destination) {
  if (!folder || !destination) return false;
  MSG_IMAPHost* from = HostOf(folder);
  MSG_IMAPHost* to = HostOf(destination);
  const bool localFrom = folder->FolderKind() == 0;
  // The destination test is wider than the source test: any mail folder without an IMAP host
  // counts as local, while a source must be of kind 0. Two folders on one host, or two local ones,
  // give false.
  const bool localTo = destination->FolderKind() == 0 || (!to && destination->AsMailFolder());
  return (from && to && from != to) || (from && localTo) || (localFrom && to);
}

bool MSG_StartRemoteFolderCopy(MSG_Pane* pane, MSG_FolderInfo* folder, MSG_FolderInfo* destination) {
  if (!pane || !MSG_NeedsRemoteFolderCopy(folder, destination)) return false;
  MSG_RemoteFolderCopyStateArray*& list = Lists()[pane];
  // The reference to the map's slot is null when the pane had no entry. A list already there has a
  // load pending whose StepDone will reach the new copy, so calling RunNext now would advance the
  // running one too early.
  const bool running = list != nullptr;
  if (!list) list = new MSG_RemoteFolderCopyStateArray;
  if (list->AddCopy(folder, destination, pane) != 0) return false;
  if (running) return true;
  // A list that is done at once has no load left to wait for, so no StepDone would come to remove
  // it.
  if (list->RunNext() != 0) {
    delete list;
    Lists().erase(pane);
  }
  return true;
}
