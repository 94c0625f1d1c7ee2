// Newsgroup folders and news host containers. A group's unread count comes
// from its read set against what the server last reported (articles 1 to
// the server's highest that are not in the set), bounded by the server's
// own count; without a server report it is the summary's.
#include "mail/folders/msgnewsfolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mail/folders/msgnewshost.h"
#include "mail/store/articleset.h"
#include "mail/store/folderinfo.h"
#include "mail/store/newsdb.h"
#include "objdb/neoapp.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

void FreeWiped(char*& text) {
  if (text) memset(text, 0, strlen(text));
  free(text);
  text = nullptr;
}

// The map keeps names of the news summary folder short.
constexpr size_t kLongestName = 120;

// Folder flags of groups and categories.
constexpr uint32_t kCategoryFlag = 0x4000;
constexpr uint32_t kVirtualFlag = 0x8000;
constexpr uint32_t kUnderCategory = 0x10000;

// Copies by way of the set's text form; a null set yields an empty copy. The copy is a separate
// object because each folder deletes its own set.
ArticleSet* CopyOfSet(const ArticleSet* set, MSG_NewsHost* host) {
  char* text = set ? set->Output() : nullptr;
  ArticleSet* copy = ArticleSet::CreateFromText(text ? text : "", host);
  free(text);
  return copy;
}

}  // namespace

MSG_NewsFolderInfoContainer::MSG_NewsFolderInfoContainer(MSG_NewsHost* host, uint8_t depth, MSG_Master* master)
    : MSG_FolderInfoContainer(host ? host->Label() : "", depth), host_(host) {
  SetMaster(master);
}

int MSG_NewsFolderInfoContainer::VisibleChildCount() {
  int n = 0;
  for (int i = 0; i < ChildCount(); ++i) {
    MSG_FolderInfo* c = ChildAt(i);
    // Plain groups, kind 2, are the ones tested for their subscription, which also makes the cast
    // valid; a category container, kind 4, counts either way.
    if (c->FolderKind() == 2 && !static_cast<MSG_FolderInfoNews*>(c)->Subscribed()) continue;
    ++n;
  }
  return n;
}

int MSG_NewsFolderInfoContainer::RemoveFiles() { return host_ ? host_->DeleteFiles() : 0; }

MSG_FolderInfoNews::MSG_FolderInfoNews(const char* group, ArticleSet* set, bool subscribed, MSG_NewsHost* host,
                                       uint8_t depth)
    : MSG_FolderInfo(group, depth, nullptr),
      host_(host),
      set_(set ? set : ArticleSet::Create(host)),
      subscribed_(subscribed) {
  fFlags = folderflag::kNewsgroup;
  fCountsValid = false;
  if (!host) return;
  SetMaster(host->Master());
  // KnownGroupRecord makes no record for an unknown name, so building folders adds no group to the
  // host's records.
  if (msg_GroupRecord* r = subscribed ? host->KnownGroupRecord(group) : nullptr) {
    if (r->IsCategoryContainer()) fFlags |= kCategoryFlag | kUnderCategory;
    if (r->Flags() & grouprec::kVirtual) fFlags |= kVirtualFlag;
  }
}

MSG_FolderInfoNews::~MSG_FolderInfoNews() {
  delete set_;
  FreeWiped(user_);
  FreeWiped(password_);
}

const char* MSG_FolderInfoNews::DisplayNameOverride() {
  if (!prettyLoaded_ && host_) {
    // Set before the lookup so that a group without a pretty name is looked up once, not at each
    // display. The lookup makes a record for a valid name the host does not know.
    prettyLoaded_ = true;
    char* pretty = host_->GroupPrettyName(FolderName());
    pretty_ = pretty ? pretty : "";
    free(pretty);
  }
  return pretty_.empty() ? nullptr : pretty_.c_str();
}

const char* MSG_FolderInfoNews::SummaryPath() {
  if (summaryPath_.empty() && host_ && host_->HostDirectoryName()) {
    std::string dir = host_->HostDirectoryName();
    std::string name = MSG_NewsFileNameOf(FolderName());
    // The 5 is the slash and the four characters of the suffix. A directory name of 20 characters
    // and a group of 95 make 120 and fit; a group of 96 makes 121, and a number takes the name's
    // place.
    if (dir.size() + name.size() + 5 > kLongestName) {
      msg_GroupRecord* r = host_->FindGroupRecord(FolderName());
      char number[16];
      snprintf(number, sizeof number, "08%" PRIX32, r ? r->UniqueId() : MSG_NewsHost::StringHash(FolderName()));
      name = number;
    }
    summaryPath_ = dir + "/" + name + ".snm";
    rulesName_ = dir + "/" + name + ".dat";
  }
  return summaryPath_.empty() ? nullptr : summaryPath_.c_str();
}

const char* MSG_FolderInfoNews::RulesName() {
  // Called for its side effect: it fills rulesName_ along with the summary path.
  SummaryPath();
  return rulesName_.empty() ? nullptr : rulesName_.c_str();
}

int MSG_FolderInfoNews::RemoveFiles() {
  if (rulesName_.empty()) return 0;
  XP_FileUnlink(rulesName_.c_str(), XPFile_XoverCache);
  struct stat st;
  if (XP_FileStatByType(summaryPath_.c_str(), &st, XPFile_XoverCache) != 0) return 0;
  return XP_FileUnlink(summaryPath_.c_str(), XPFile_XoverCache) == 0 ? 0 : -327;
}

char* MSG_FolderInfoNews::MakeUrl(NewsGroupDB* summary, int64_t key) {
  if (!host_) return nullptr;
  std::string prefix = host_->ServerUrlPrefix();
  if (!summary) {
    if (key != -1) return nullptr;
    return strdup((prefix + "/" + FolderName()).c_str());
  }
  NeoMessageHdr* h = summary->HeaderForKey(static_cast<MessageKey>(key));
  if (!h) return nullptr;
  char id[1024] = {0};
  h->MessageIdText(id, sizeof id, summary->Database());
  h->release();
  if (!strchr(id, '@')) return nullptr;
  // The address names the article without its angle brackets.
  std::string bare = id;
  if (bare.size() >= 2 && bare.front() == '<' && bare.back() == '>') bare = bare.substr(1, bare.size() - 2);
  std::string escaped;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(bare.c_str()); *p; ++p) {
    if (*p == '%' || *p == '?' || *p == '#' || *p == '/' || *p == '<' || *p == '>' || *p <= 0x20 || *p >= 0x7f) {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", *p);
      escaped += hex;
    } else {
      escaped += static_cast<char>(*p);
    }
  }
  return strdup((prefix + "/" + escaped).c_str());
}

NewsGroupDB* MSG_FolderInfoNews::OpenNewsSummary(bool retry, uint32_t* error) {
  if (error) *error = 0;
  char* url = MakeUrl(nullptr, -1);
  const char* summary = SummaryPath();
  if (!url || !summary) {
    free(url);
    if (error) *error = MsgErrOutOfMemory;
    return nullptr;
  }
  char* path = XP_FileTypePath(summary, XPFile_XoverCache);
  NewsGroupDB* db = nullptr;
  MsgError r = path ? NewsGroupDB::OpenGroupSummary(path, url, set_, this, &db) : MsgErrOutOfMemory;
  // The second try is made only when the caller asks, since the unlink throws away what the old
  // summary held. The callers in this file pass false.
  if (r != 0 && retry && path) {
    unlink(path);
    r = NewsGroupDB::OpenGroupSummary(path, url, set_, this, &db);
  }
  free(path);
  free(url);
  if (error) *error = r;
  return r == 0 ? db : nullptr;
}

// The answer tells whether a summary could be had. The unread count is set in either case, from
// the server's report when there is one.
int MSG_FolderInfoNews::RefreshCounts() {
  uint32_t error = 0;
  NewsGroupDB* db = open_;
  bool opened = false;
  if (!db) {
    db = OpenNewsSummary(false, &error);
    opened = db != nullptr;
  }
  if (db && db->GetFolderInfoRecord()) {
    NeoFolderInfo* info = db->GetFolderInfoRecord();
    fCountsValid = true;
    summaryTotal_ = info->MessageCount();
    fTotal = summaryTotal_;
    summaryUnread_ = info->UnreadCount();
  }
  if (serverHigh_ != 0 && set_) {
    fUnread = set_->CountMissingInRange(1, serverHigh_);
    fTotal = serverCount_;
    // Articles gone from the server can make its count smaller than the gaps in the set. With a
    // highest of 100, 30 gaps and a count of 20, a summary of 15 messages with 5 unread gives 10
    // read, so 20 - 10 = 10 are unread. Read is held between 0 and the count.
    if (serverCount_ < fUnread) {
      int32_t read = summaryTotal_ - summaryUnread_;
      if (read > serverCount_) read = serverCount_;
      fUnread = serverCount_ - (read > 0 ? read : 0);
    }
  } else {
    fUnread = summaryUnread_;
  }
  // Only a summary opened here is closed; open_ belongs to whoever set it.
  if (opened) db->Close(true);
  if (!db && fUnread < 0) fUnread = -2;
  return db != nullptr;
}

uint32_t MSG_FolderInfoNews::LoadCounts(bool) {
  RefreshCounts();
  return 0;
}

int MSG_FolderInfoNews::SetServerCounts(int32_t first, int32_t last, int32_t count) {
  if (!set_) return -1;
  // Articles below the server's first are no longer held there, so they are marked read. That lets
  // RefreshCounts count from 1 and still get what is counted here from first.
  if (first > 1) set_->AddRange(1, first - 1);
  // RefreshCounts takes a highest of 0 as no report, so an empty group is kept as 1. For 0, 0, 0
  // article 1 may count as unread, but the count of 0 then brings unread to 0.
  if (last == 0) last = 1;
  // A low mark past the high one is how a server tells an empty group.
  int32_t unread = last < first ? 0 : set_->CountMissingInRange(first > 0 ? first : 1, last);
  // A negative answer is the set's error; it is passed on before any count field changes.
  if (unread < 0) return unread;
  if (count < unread) {
    int32_t read = summaryTotal_ - summaryUnread_;
    if (read > count) read = count;
    unread = count - (read > 0 ? read : 0);
    if (unread < 0) unread = 0;
  }
  awaiting_ = false;
  fUnread = unread;
  fTotal = count;
  serverHigh_ = last;
  fCountsValid = true;
  AnnounceChanged();
  serverCount_ = count;
  return 0;
}

void MSG_FolderInfoNews::SetAllMessagesRead() {
  if (set_ && serverHigh_ > 0) set_->AddRange(1, serverHigh_);
  RefreshCounts();
  AnnounceChanged();
}

int MSG_FolderInfoNews::SetSubscribed(bool on, ViewContext* context) {
  if (!on && subscribed_) {
    bool removed = false;
    if (SummaryPath()) {
      char* path = XP_FileTypePath(SummaryPath(), XPFile_XoverCache);
      struct stat st;
      // A file that does not exist counts as removed, so the question is put only when the path is
      // unknown or the delete fails.
      removed = path && (stat(path, &st) != 0 || unlink(path) == 0);
      free(path);
    }
    if (!removed && context && context->ops && context->ops->askConfirm) {
      std::string question =
          "The local database for " + std::string(FolderName()) + " could not be deleted.\nUnsubscribe anyway?";
      if (!context->ops->askConfirm(context, question.c_str())) return static_cast<int>(MsgErrNotDone);
    }
  }
  if (subscribed_ != on) {
    subscribed_ = on;
    if (host_) host_->NoteNewsrcChanged();
  }
  return 0;
}

void MSG_FolderInfoNews::SetGroupUserName(const char* obscured) {
  FreeWiped(user_);
  user_ = obscured ? strdup(obscured) : nullptr;
}

void MSG_FolderInfoNews::SetGroupPassword(const char* obscured) {
  FreeWiped(password_);
  password_ = obscured ? strdup(obscured) : nullptr;
}

bool MSG_FolderInfoNews::MarkedForOffline() {
  uint32_t error = 0;
  NewsGroupDB* db = OpenNewsSummary(false, &error);
  if (!db) return false;
  NeoFolderInfo* info = db->GetFolderInfoRecord();
  bool on = info && (info->Flags() & 0x1);
  db->Close(false);
  return on;
}

int MSG_FolderInfoNews::SetMarkedForOffline(bool on) {
  uint32_t error = 0;
  NewsGroupDB* db = OpenNewsSummary(false, &error);
  if (!db) return -1;
  NeoFolderInfo* info = db->GetFolderInfoRecord();
  // Only the lowest bit changes: flags 0x6 become 0x7 when turned on and 0x6 again when turned
  // off.
  if (info) info->SetFlags(on ? info->Flags() | 0x1 : info->Flags() & ~0x1u);
  db->Close(true);
  return info ? 0 : -1;
}

int MSG_FolderInfoNews::CopyBegin(CopyState* state) {
  const MSG_FolderMasterHooks& hooks = MSG_FolderMasterHookTable();
  return state && hooks.copyNewsArticles && hooks.copyNewsArticles(this, state) ? 0 : -1;
}

// --- categories ----------------------------------------------------------------

MSG_FolderInfoNews* MSG_FolderInfoNews::MakeCategoryContainer(MSG_FolderInfoNews* group) {
  if (!group) return nullptr;
  // The set is copied since both folders live on and each deletes its own. Entering the container
  // in the host's list is left to the caller.
  auto* container = new MSG_FolderInfoCategoryContainer(group->FolderName(), CopyOfSet(group->set_, group->host_),
                                                        group->subscribed_, group->host_, group->TreeDepth());
  container->InsertChild(group);
  group->AddFlagBits(kUnderCategory);
  return container;
}

MSG_FolderInfoNews* MSG_FolderInfoNews::CloneNewsFolder(MSG_FolderInfoNews* group) {
  if (!group) return nullptr;
  auto* clone = new MSG_FolderInfoNews(group->FolderName(), CopyOfSet(group->set_, group->host_), group->subscribed_,
                                       group->host_, group->TreeDepth());
  while (group->ChildCount() > 0) {
    MSG_FolderInfo* child = group->ChildAt(0);
    group->DetachChild(child);
    clone->InsertChild(child);
  }
  return clone;
}

void MSG_FolderInfoNews::BuildCategoryChildren(MSG_FolderInfo* parent, const char* prefix, msg_GroupRecord* record,
                                               uint8_t depth, MSG_Master*) {
  if (!host_ || !parent || !record) return;
  // A name of many components is a deep record tree: walked with a stack of
  // its own, in tree order.
  struct Level {
    msg_GroupRecord* next;
    std::string prefix;
    MSG_FolderInfo* parent;
    uint8_t depth;
  };
  // Children may still be only in the host's information file, so each record is loaded before its
  // FirstChild is asked for.
  host_->LoadChildren(record);
  std::vector<Level> levels{{record->FirstChild(), prefix ? prefix : "", parent, depth}};
  while (!levels.empty()) {
    Level& top = levels.back();
    msg_GroupRecord* child = top.next;
    if (!child) {
      levels.pop_back();
      continue;
    }
    // Moved on before the push_back below, which may relocate the vector and leave top dangling.
    top.next = child->NextSibling();
    const std::string name = top.prefix + "." + child->PartName();
    MSG_FolderInfo* under = top.parent;
    // Held at 255, since one more would wrap the byte to 0.
    const uint8_t below = top.depth < 255 ? static_cast<uint8_t>(top.depth + 1) : top.depth;
    host_->LoadChildren(child);
    MSG_FolderInfoNews* folder = host_->GroupFolderNamed(name.c_str());
    if (child->IsGroup() && folder && folder->Subscribed()) {
      folder->SetTreeDepth(below);
      folder->AddFlagBits(kUnderCategory | (child->FirstChild() ? folderflag::kDirectory : 0));
      if (folder->Parent() != under) {
        if (MSG_FolderInfo* old = folder->Parent()) old->DetachChild(folder);
        under->InsertChild(folder);
      }
    }
    // A part without a folder hands its descendants to the nearest folder above: with a at depth
    // 2, no folder a.b and a subscribed a.b.c, the last goes below a at depth 3.
    if (folder) levels.push_back({child->FirstChild(), name, folder, below});
    else levels.push_back({child->FirstChild(), name, under, top.depth});
  }
}

// File paths and the pretty name are not carried over, as the new folder works them out on demand.
// The host's list and name map still point to this folder afterwards; ChangeCategoryContainer
// replaces both entries before it deletes it.
MSG_FolderInfoNews* MSG_FolderInfoNews::SwapKind(bool container) {
  if ((FolderKind() == 4) == container) return nullptr;
  // Panes that show this folder close it first; whatever still holds its
  // summary or a listing would be left pointing at a freed folder.
  AnnounceRemoved();
  if (open_ || listing_) {
    AnnounceAdded();
    return nullptr;
  }
  MSG_FolderInfoNews* made =
      container ? new MSG_FolderInfoCategoryContainer(FolderName(), set_, subscribed_, host_, TreeDepth())
                : new MSG_FolderInfoNews(FolderName(), set_, subscribed_, host_, TreeDepth());
  // The new folder now owns the old set. This one gets an empty set so that deleting it does not
  // delete the set that moved.
  set_ = ArticleSet::Create(host_);
  made->fFlags = fFlags;
  made->fUnread = fUnread;
  made->fTotal = fTotal;
  made->fCountsValid = fCountsValid;
  made->serverHigh_ = serverHigh_;
  made->serverCount_ = serverCount_;
  made->summaryTotal_ = summaryTotal_;
  made->summaryUnread_ = summaryUnread_;
  made->awaiting_ = awaiting_;
  made->check_ = check_;
  made->madeFromUrl_ = madeFromUrl_;
  made->cleanupState_ = cleanupState_;
  // The new folder holds null in both fields, so the swap leaves this one without credentials and
  // each string with one owner.
  std::swap(made->user_, user_);
  std::swap(made->password_, password_);
  while (ChildCount() > 0) {
    MSG_FolderInfo* child = ChildAt(0);
    DetachChild(child);
    made->InsertChild(child);
  }
  if (MSG_FolderInfo* parent = Parent()) {
    MSG_FolderArray* siblings = parent->SubfolderArray();
    // The place is looked up before the insertion can shift it. Siblings A, this, B give 1: the
    // new folder is put in at 1, this one moves to 2 and is then detached, which leaves A, new, B.
    const int at = siblings->FindFrom(0, this);
    parent->InsertChild(made);
    // An unsorted parent keeps its order: the new folder takes this one's place.
    if (!siblings->CompareFunc() && at >= 0) {
      siblings->RemoveItem(made);
      siblings->InsertItems(at, made, 1);
    }
    parent->DetachChild(this);
    made->AnnounceAdded();
  }
  return made;
}

void MSG_FolderInfoNews::BuildCategoryTree(msg_GroupRecord* record) {
  msg_GroupRecord* parent = record && host_ ? record->Parent() : nullptr;
  if (!parent) return;
  const std::string name = parent->FullName();
  MSG_FolderInfoNews* folder = host_->GroupFolderNamed(name.c_str());
  if (!folder) return;
  while (folder->ChildCount() > 0) folder->DetachChild(folder->ChildAt(0));
  // The detached folders are not lost: the host still lists them, and the walk finds them by name
  // and puts the subscribed ones back.
  folder->BuildCategoryChildren(folder, name.c_str(), parent, folder->TreeDepth(), folder->Master());
}
