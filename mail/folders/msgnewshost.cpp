// A news host, its newsrc file and its group records. The host owns its
// group folders' list (in newsrc order); folders that are in the folder tree
// belong to the tree, the others to the host. The newsrc is written through
// a temporary file that is renamed over it, so a failed write leaves the
// old file and the dirty flag. hostinfo.dat is written in place when every
// changed line keeps its length, else merged with the old file through
// "tempinfo".
#include "mail/folders/msgnewshost.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "mail/folders/msgnewsfolder.h"
#include "mail/store/articleset.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/feevents.h"
#include "runtime/xp_file.h"

namespace {

constexpr const char* kInfoName = "hostinfo.dat";
constexpr uint32_t kSaveDelayMs = 300000;

std::string Escape(const char* text) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
    if (*p <= 0x20 || *p >= 0x7f || *p == ',' || *p == '%' || *p == '+') {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", *p);
      out += hex;
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else if (text[i] == '+') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

// The name part of a group line (before its first comma).
std::string LineName(const std::string& line) { return line.substr(0, line.find(',')); }

bool ReadWholeLine(FILE* file, std::string* line) {
  line->clear();
  int c;
  while ((c = getc(file)) != EOF) {
    if (c == '\n') return true;
    *line += static_cast<char>(c);
  }
  return !line->empty();
}

void TrimLine(std::string* line) {
  while (!line->empty() && (line->back() == '\r' || line->back() == '\n' || line->back() == ' ')) line->pop_back();
}

// The one hostinfo stream of the program.
FILE* gInfoStream = nullptr;
MSG_NewsHost* gInfoOwner = nullptr;

void NoteSetChanged(void* owner) { static_cast<MSG_NewsHost*>(owner)->NoteNewsrcChanged(); }

}  // namespace

// ---- group records -----------------------------------------------------------

msg_GroupRecord::msg_GroupRecord(msg_GroupRecord* parent, const char* part, uint32_t addTime, uint32_t uniqueId,
                                 int32_t offset, char separator)
    : part_(part ? part : ""),
      parent_(parent),
      addTime_(addTime),
      uniqueId_(uniqueId),
      offset_(offset),
      separator_(separator) {
  if (parent_) LinkInParent();
}

msg_GroupRecord::~msg_GroupRecord() {
  while (child_) delete child_;
  if (parent_) {
    for (msg_GroupRecord** p = &parent_->child_; *p; p = &(*p)->sibling_) {
      if (*p == this) {
        *p = sibling_;
        break;
      }
    }
  }
}

void msg_GroupRecord::LinkInParent() {
  msg_GroupRecord** p = &parent_->child_;
  while (*p && Compare((*p)->part_.c_str(), part_.c_str(), separator_, CaseInsensitive()) < 0) p = &(*p)->sibling_;
  sibling_ = *p;
  *p = this;
}

int msg_GroupRecord::Compare(const char* a, const char* b, char separator, bool noCase) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (noCase) {
      x = static_cast<unsigned char>(tolower(x));
      y = static_cast<unsigned char>(tolower(y));
    }
    if (x == y) {
      if (!x) return 0;
      continue;
    }
    if (!x) return -1;
    if (!y) return 1;
    if (x == static_cast<unsigned char>(separator)) return -1;
    if (y == static_cast<unsigned char>(separator)) return 1;
    return x < y ? -1 : 1;
  }
}

// Built once from the parts down the tree: a name many levels deep costs
// its length, not its length times its depth.
std::string msg_GroupRecord::FullName() const {
  std::vector<const msg_GroupRecord*> chain;
  size_t length = 0;
  for (const msg_GroupRecord* r = this; r->parent_; r = r->parent_) {
    chain.push_back(r);
    length += r->part_.size() + 1;
  }
  std::string out;
  out.reserve(length);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!out.empty()) out += (*it)->separator_;
    out += (*it)->part_;
  }
  return out;
}

bool msg_GroupRecord::IsInCategory() const {
  if (IsCategoryContainer()) return false;
  for (msg_GroupRecord* p = parent_; p; p = p->parent_)
    if (p->IsCategoryContainer()) return true;
  return false;
}

msg_GroupRecord* msg_GroupRecord::CategoryContainer() const {
  for (msg_GroupRecord* p = parent_; p; p = p->parent_)
    if (p->IsCategoryContainer()) return p;
  return nullptr;
}

int msg_GroupRecord::SetCategoryContainer(bool on) {
  if (on)
    for (msg_GroupRecord* p = parent_; p; p = p->parent_)
      if (p->IsCategoryContainer()) return 0;
  return SetFlag(grouprec::kCategoryContainer, on);
}

int msg_GroupRecord::SetFlag(uint32_t bits, bool on) {
  uint32_t before = flags_;
  if (on && (bits & grouprec::kDeletedOnServer)) flags_ &= ~grouprec::kIsGroup;
  if (on) flags_ |= bits;
  else flags_ &= ~bits;
  if (bits & grouprec::kChildrenLoaded)
    for (msg_GroupRecord* c = child_; c; c = c->sibling_) c->SetFlag(grouprec::kChildrenLoaded, on);
  if ((before ^ flags_) & ~grouprec::kNotStored) flags_ |= grouprec::kDirty;
  return before != flags_ ? 1 : 0;
}

int msg_GroupRecord::SetPrettyName(const char* name) {
  bool had = !pretty_.empty();
  pretty_ = name ? name : "";
  if (had || !pretty_.empty()) flags_ |= grouprec::kDirty;
  return pretty_.empty() ? 0 : 1;
}

msg_GroupRecord* msg_GroupRecord::NextInTree() const {
  if (child_) return child_;
  return NextAfterSubtree();
}

msg_GroupRecord* msg_GroupRecord::NextAfterSubtree() const {
  for (const msg_GroupRecord* r = this; r; r = r->parent_)
    if (r->sibling_) return r->sibling_;
  return nullptr;
}

int msg_GroupRecord::Depth() const {
  int d = 0;
  for (msg_GroupRecord* p = parent_; p && p->parent_; p = p->parent_) ++d;
  return d;
}

int32_t msg_GroupRecord::GroupsBelow() const {
  int32_t n = 0;
  msg_GroupRecord* end = NextAfterSubtree();
  for (msg_GroupRecord* r = child_; r && r != end; r = r->NextInTree())
    if (r->IsGroup()) ++n;
  return n;
}

std::string msg_GroupRecord::Line() {
  char tail[64];
  snprintf(tail, sizeof tail, ",%" PRIx32 ",%" PRIx32 ",%" PRIx32 "\n", flags_ & ~grouprec::kNotStored, addTime_,
           uniqueId_);
  flags_ &= ~grouprec::kDirty;
  return FullName() + "," + Escape(PrettyName()) + tail;
}

msg_GroupRecord* msg_GroupRecord::FromLine(msg_GroupRecord* parent, const char* part, const char* line,
                                           int32_t offset) {
  // name,pretty,flags,added,id
  std::string text(line);
  size_t c1 = text.find(',');
  size_t c2 = c1 == std::string::npos ? c1 : text.find(',', c1 + 1);
  size_t c3 = c2 == std::string::npos ? c2 : text.find(',', c2 + 1);
  size_t c4 = c3 == std::string::npos ? c3 : text.find(',', c3 + 1);
  if (c4 == std::string::npos) return nullptr;
  uint32_t flags = static_cast<uint32_t>(strtoul(text.c_str() + c2 + 1, nullptr, 16));
  uint32_t added = static_cast<uint32_t>(strtoul(text.c_str() + c3 + 1, nullptr, 16));
  uint32_t id = static_cast<uint32_t>(strtoul(text.c_str() + c4 + 1, nullptr, 16));
  auto* r = new msg_GroupRecord(parent, part, added, id, offset);
  r->flags_ = flags & ~(grouprec::kNotStored | grouprec::kCategoryContainer);
  if (flags & grouprec::kCategoryContainer) r->SetCategoryContainer(true);
  r->flags_ &= ~grouprec::kDirty;
  std::string pretty = Unescape(text.substr(c1 + 1, c2 - c1 - 1));
  r->pretty_ = pretty;
  return r;
}

// ---- the host -------------------------------------------------------------

MSG_NewsHost::MSG_NewsHost(MSG_Master* master, const char* name, bool secure, int32_t port)
    : master_(master), name_(name ? name : ""), port_(port > 0 ? port : DefaultPort(secure)), secure_(secure) {
  root_ = new msg_GroupRecord(nullptr, "", 0, 0, 0);
}

MSG_NewsHost::~MSG_NewsHost() {
  if (timer_) FE_TimerRemove(timer_);
  timer_ = 0;
  if (dirty_) StoreNewsrcFile();
  if (dirtyLevel_ != 0) WriteHostInfo();
  CloseHostInfo();
  // Groups outside the tree first: the tree's groups (a category's too) go
  // with it, and must not be asked for their parent once gone.
  std::vector<MSG_FolderInfoNews*> loose;
  for (MSG_FolderInfoNews* f : groups_)
    if (!f->Parent()) loose.push_back(f);
  for (MSG_FolderInfoNews* f : loose) delete f;
  delete root_;
}

uint32_t MSG_NewsHost::StringHash(const char* text) {
  uint32_t h = 1;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p)
    h = h * 1673936089u + *p - 1673936067u;
  return h;
}

const char* MSG_NewsHost::HostAndPort() {
  if (hostAndPort_.empty()) {
    hostAndPort_ = name_;
    if (port_ != DefaultPort(secure_)) hostAndPort_ += ":" + std::to_string(port_);
  }
  return hostAndPort_.c_str();
}

const char* MSG_NewsHost::Label() {
  if (label_.empty()) label_ = std::string(HostAndPort()) + (secure_ ? " (secure)" : "");
  return label_.c_str();
}

const char* MSG_NewsHost::ServerUrlPrefix() {
  if (urlPrefix_.empty()) urlPrefix_ = std::string(secure_ ? "snews" : "news") + "://" + HostAndPort();
  return urlPrefix_.c_str();
}

const char* MSG_NewsHost::HostDirectoryName() {
  if (!dirName_.empty()) return dirName_.c_str();
  // The plain newsrc file's server keeps its records under its own name.
  std::string name = newsrcName_.empty() ? name_ : newsrcName_;
  if (name.empty()) return nullptr;
  if (name.size() > 55) {
    char hash[16];
    snprintf(hash, sizeof hash, "%08" PRIx32, StringHash(name.c_str()));
    name = name.substr(0, 47) + hash;
  }
  size_t colon = name.find(':');
  if (colon != std::string::npos) name[colon] = '.';
  name = MSG_NewsFileNameOf(name.c_str());
  dirName_ = (secure_ ? "shost-" : "host-") + name;
  XP_MakeDirByType("", XPFile_XoverCache);
  XP_MakeDirByType(dirName_.c_str(), XPFile_XoverCache);
  return dirName_.c_str();
}

int MSG_NewsHost::Remove() {
  CloseHostInfo();
  dirty_ = false;
  if (timer_) FE_TimerRemove(timer_);
  timer_ = 0;
  dirtyLevel_ = 0;
  return 0;
}

// ---- newsrc ---------------------------------------------------------------

int MSG_NewsHost::AssignNewsrcName(const char* name) {
  newsrcName_ = name ? name : "";
  dirName_.clear();
  return OpenHostInfo();
}

MSG_FolderInfoNews* MSG_NewsHost::AddGroupFolder(const char* name, const char* setText, bool subscribed) {
  ArticleSet* set = ArticleSet::CreateFromText(setText ? setText : "", this);
  if (!set) return nullptr;
  set->SetOwner(this, NoteSetChanged);
  uint8_t depth = static_cast<uint8_t>(container_ ? container_->TreeDepth() + 1 : 2);
  msg_GroupRecord* record = KnownGroupRecord(name);
  const bool category = subscribed && record && record->IsCategoryContainer();
  MSG_FolderInfoNews* folder = category ? new MSG_FolderInfoCategoryContainer(name, set, subscribed, this, depth)
                                        : new MSG_FolderInfoNews(name, set, subscribed, this, depth);
  groups_.push_back(folder);
  byName_[name] = folder;
  // A group of a category is shown below the category's folder, which
  // takes it when it is filled.
  if (container_ && !(record && record->IsInCategory())) {
    container_->InsertChild(folder);
    folder->TakeCacheLine();
    folder->NoteAdded();
  }
  if (category && AddCategoryGroups(record) < 0) return nullptr;
  return folder;
}

int MSG_NewsHost::AddCategoryGroups(msg_GroupRecord* container) {
  LoadChildren(container);
  const msg_GroupRecord* end = container->NextAfterSubtree();
  for (msg_GroupRecord* r = container->FirstChild(); r && r != end; r = r->NextInTree()) {
    LoadChildren(r);
    if (!r->IsGroup()) continue;
    const std::string full = r->FullName();
    if (byName_.count(full)) continue;
    if (!AddGroupFolder(full.c_str(), "", true)) return -207;
    if (reading_) categoryMade_.insert(full);
  }
  return 0;
}

int MSG_NewsHost::TakeLineSet(MSG_FolderInfoNews* folder, const char* setText) {
  ArticleSet* from = ArticleSet::CreateFromText(setText ? setText : "", nullptr);
  ArticleSet* to = folder ? folder->ArticleSetOf() : nullptr;
  if (!from || !to) {
    delete from;
    return from ? 0 : -207;
  }
  to->SetOwner(nullptr, nullptr);  // read from the file: nothing to save
  int status = 0;
  for (int32_t i = 0; i < from->WordCount() && status >= 0; ++i) {
    const int32_t w = from->Word(i);
    if (w < 0 && i + 1 < from->WordCount()) {
      const int32_t start = from->Word(++i);
      status = to->AddRange(start, start - w);
    } else {
      status = to->Add(w);
    }
  }
  to->SetOwner(this, NoteSetChanged);
  delete from;
  return status == -207 ? -207 : 0;
}

void MSG_NewsHost::FillCategory(MSG_FolderInfoNews* container) {
  msg_GroupRecord* record = container ? KnownGroupRecord(container->FolderName()) : nullptr;
  if (!record) return;
  container->AddFlagBits(folderflag::kDirectory | folderflag::kElided);
  while (container->ChildCount() > 0) container->DetachChild(container->ChildAt(0));
  container->BuildCategoryChildren(container, container->FolderName(), record, container->TreeDepth(), master_);
}

int MSG_NewsHost::TakeNewsrcLine(const char* line) {
  if (!line || !*line || *line == '\n' || *line == '\r' || *line == '#') return 0;
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) return 0;
  if (strncasecmp(text.c_str(), "options", 7) == 0) {
    kept_ += text + "\n";
    return 0;
  }
  size_t sep = text.find_first_of(":!");
  if (sep == std::string::npos) {
    kept_ += text + "\n";
    return 0;
  }
  std::string name = text.substr(0, sep);
  if (name.empty()) return 0;
  bool subscribed = text[sep] == ':' && name.find('@') == std::string::npos && name.find("%40") == std::string::npos;
  if (auto made = categoryMade_.find(name); made != categoryMade_.end()) {
    // Made for its category before its own line came: the line's read
    // articles are its own.
    categoryMade_.erase(made);
    MSG_FolderInfoNews* folder = byName_[name];
    folder->SetSubscribedFlag(subscribed);
    return TakeLineSet(folder, text.c_str() + sep + 1);
  }
  if (byName_.count(name)) return 0;  // a second line for the same group adds nothing
  return AddGroupFolder(name.c_str(), text.c_str() + sep + 1, subscribed) ? 0 : -207;
}

int MSG_NewsHost::LoadNewsrcFile(MSG_NewsFolderInfoContainer* container) {
  if (!container && !container_) return -1;
  if (container) container_ = container;
  if (!groupsLoaded_) {
    groupsLoaded_ = true;
    reading_ = true;
    kept_.clear();
    FILE* file = XP_FileOpenByType(newsrcName_.c_str(), secure_ ? XPFile_SecureNewsrc : XPFile_Newsrc, "rb");
    if (file) {
      std::string line;
      int c;
      while ((c = getc(file)) != EOF) {
        if (c == '\n' || c == '\r') {
          if (!line.empty() && TakeNewsrcLine(line.c_str()) < 0) {
            fclose(file);
            reading_ = false;
            categoryMade_.clear();
            return -207;
          }
          line.clear();
        } else {
          line += static_cast<char>(c);
        }
      }
      if (!line.empty()) TakeNewsrcLine(line.c_str());
      fclose(file);
    }
    reading_ = false;
    categoryMade_.clear();
  }
  // A subscribed group of a category whose folder is missing: the category
  // is subscribed, as subscribing the group would have done, so that the
  // group shows below it.
  for (size_t i = 0; i < groups_.size(); ++i) {
    MSG_FolderInfoNews* f = groups_[i];
    msg_GroupRecord* r = f->Subscribed() && f->FolderKind() != 4 ? KnownGroupRecord(f->FolderName()) : nullptr;
    msg_GroupRecord* category = r && r->IsInCategory() ? r->CategoryContainer() : nullptr;
    if (category && !byName_.count(category->FullName()) && TakeNewsrcLine((category->FullName() + ":").c_str()) < 0)
      return -207;
  }
  for (MSG_FolderInfoNews* f : groups_)
    if (f->FolderKind() == 4) FillCategory(f);
  for (MSG_FolderInfoNews* f : groups_) {
    if (f->Parent() || !container_) continue;
    msg_GroupRecord* r = KnownGroupRecord(f->FolderName());
    msg_GroupRecord* category = r && r->IsInCategory() ? r->CategoryContainer() : nullptr;
    MSG_FolderInfoNews* shownIn = category ? GroupFolderNamed(category->FullName().c_str()) : nullptr;
    if (shownIn && shownIn->FolderKind() == 4) continue;  // an unsubscribed group of a shown category
    f->SetTreeDepth(static_cast<uint8_t>(container_->TreeDepth() + 1));
    container_->InsertChild(f);
  }
  return 0;
}

int MSG_NewsHost::StoreNewsrcFile() {
  if (!groupsLoaded_) return -1;
  const int kind = secure_ ? XPFile_SecureNewsrc : XPFile_Newsrc;
  const char* n = newsrcName_.c_str();
  FILE* file = XP_FileOpenByType(n, XPFile_NewsrcTemp, "wb");
  if (!file) return -222;
  char* tempPath = XP_FileTypePath(n, XPFile_NewsrcTemp);
  struct stat st;
  mode_t mode = 0600;
  if (XP_FileStatByType(n, &st, kind) == 0) mode = (st.st_mode & 07777) | 0600;
  if (tempPath) chmod(tempPath, mode);
  bool ok = fwrite(kept_.data(), 1, kept_.size(), file) == kept_.size();
  for (MSG_FolderInfoNews* f : groups_) {
    if (!ok) break;
    char* set = f->ArticleSetOf() ? f->ArticleSetOf()->Output() : nullptr;
    ok = fprintf(file, "%s%s %s\n", f->FolderName(), f->Subscribed() ? ":" : "!", set ? set : "") > 0;
    free(set);
  }
  ok = XP_FileCloseSync(file) == 0 && ok;
  int result = ok ? 0 : -269;
  if (ok && XP_FileRenameByType(n, XPFile_NewsrcTemp, n, kind) != 0) result = -269;
  if (result != 0) {
    if (tempPath) unlink(tempPath);
  } else {
    dirty_ = false;
    if (timer_) FE_TimerRemove(timer_);
    timer_ = 0;
    if (dirtyLevel_ != 0) WriteHostInfo();
  }
  free(tempPath);
  return result;
}

void MSG_NewsHost::SaveTimer(void* closure) {
  auto* host = static_cast<MSG_NewsHost*>(closure);
  host->timer_ = 0;
  if (host->StoreNewsrcFile() != 0) host->dirty_ = true;
}

void MSG_NewsHost::NoteNewsrcChanged() {
  dirty_ = true;
  if (!timer_) timer_ = FE_TimerAdd(SaveTimer, this, kSaveDelayMs);
}

MSG_FolderInfoNews* MSG_NewsHost::GroupFolderNamed(const char* name) {
  if (!name) return nullptr;
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

MSG_FolderInfoNews* MSG_NewsHost::SubscribeGroup(const char* name) {
  if (!name || !*name) return nullptr;
  groupsLoaded_ = true;  // a host that never read a newsrc writes one now
  msg_GroupRecord* record = FindGroupRecord(name);
  std::string chosen = name;
  // A group of a category is subscribed through its category: when the
  // category's folder is missing or unsubscribed, the category is
  // subscribed instead.
  if (record && !record->IsCategoryContainer() && record->IsInCategory()) {
    msg_GroupRecord* category = record->CategoryContainer();
    MSG_FolderInfoNews* shown = GroupFolderNamed(category->FullName().c_str());
    if (!shown || !shown->Subscribed()) {
      record = category;
      chosen = category->FullName();
    }
  }
  MSG_FolderInfoNews* folder = GroupFolderNamed(chosen.c_str());
  if (folder && folder->Subscribed() && !(record && record->IsCategoryContainer())) {
    if (chosen != name) return folder;
    // A group of a shown category.
    if (MSG_FolderInfoNews* category = record && record->IsInCategory()
                                           ? GroupFolderNamed(record->CategoryContainer()->FullName().c_str())
                                           : nullptr)
      if (category->FolderKind() == 4 && !folder->Parent()) FillCategory(category);
    return folder;
  }
  if (folder) {
    folder->SetSubscribedFlag(true);
    msg_GroupRecord* category = record && record->IsInCategory() ? record->CategoryContainer() : nullptr;
    MSG_FolderInfoNews* shownIn = category ? GroupFolderNamed(category->FullName().c_str()) : nullptr;
    if (shownIn && shownIn->FolderKind() == 4) {
      FillCategory(shownIn);
    } else if (container_ && !folder->Parent()) {
      container_->InsertChild(folder);
      folder->NoteAdded();
    }
  } else {
    folder = AddGroupFolder(chosen.c_str(), "", true);
  }
  if (folder && folder->FolderKind() == 4) {
    if (record) AddCategoryGroups(record);
    for (MSG_FolderInfoNews* g : groups_) {
      msg_GroupRecord* r = g != folder && !g->Subscribed() ? KnownGroupRecord(g->FolderName()) : nullptr;
      if (r && r->IsInCategory() && r->CategoryContainer() == record) g->SetSubscribedFlag(true);
    }
    FillCategory(folder);
  }
  NoteNewsrcChanged();
  return folder;
}

MSG_FolderInfoNews* MSG_NewsHost::MakeGroupFolder(const char* name) {
  if (!name || !*name) return nullptr;
  if (MSG_FolderInfoNews* folder = GroupFolderNamed(name)) return folder;
  groupsLoaded_ = true;
  MSG_FolderInfoNews* folder = AddGroupFolder(name, "", false);
  if (folder) NoteNewsrcChanged();
  return folder;
}

void MSG_NewsHost::UnsubscribeFolder(MSG_FolderInfoNews* folder) {
  if (!folder || !folder->Subscribed()) return;
  folder->SetSubscribedFlag(false);
  if (MSG_FolderInfo* parent = folder->Parent()) {
    folder->NoteRemoved();
    parent->DetachChild(folder);
  }
  NoteNewsrcChanged();
}

void MSG_NewsHost::UnsubscribeGroupNamed(const char* name) { UnsubscribeFolder(GroupFolderNamed(name)); }

void MSG_NewsHost::DropFolder(MSG_FolderInfoNews* folder) {
  std::erase(groups_, folder);
  byName_.erase(folder->FolderName() ? folder->FolderName() : "");
  if (MSG_FolderInfo* parent = folder->Parent()) {
    folder->NoteRemoved();
    parent->DetachChild(folder);
  }
  delete folder;
  NoteNewsrcChanged();
}

int MSG_NewsHost::MoveGroupFolder(MSG_FolderInfoNews* folder, MSG_FolderInfoNews* before, int32_t* subscribedBefore) {
  constexpr int kCannotMove = 15042;
  auto from = std::find(groups_.begin(), groups_.end(), folder);
  auto to = std::find(groups_.begin(), groups_.end(), before);
  if (!folder || !before || from == groups_.end() || to == groups_.end()) return kCannotMove;
  bool anySubscribed = false;
  for (auto it = groups_.begin(); it <= to; ++it) anySubscribed = anySubscribed || (*it)->Subscribed();
  if (!anySubscribed) return kCannotMove;
  groups_.erase(from);
  to = std::find(groups_.begin(), groups_.end(), before);
  groups_.insert(to, folder);
  int32_t n = 0;
  for (MSG_FolderInfoNews* f : groups_) {
    if (f == folder) break;
    if (f->Subscribed()) ++n;
  }
  if (subscribedBefore) *subscribedBefore = n;
  NoteNewsrcChanged();
  return 0;
}

int MSG_NewsHost::GroupDeletedOnServer(const char* name, bool force) {
  if (!force && !groupStatusSeen_) return 0;
  msg_GroupRecord* record = FindGroupRecord(name);
  if (!record) return 0;
  if (!force && !record->IsInCategory()) return 0;
  record->SetFlag(grouprec::kDeletedOnServer, true);
  RaiseDirtyLevel(1);
  if (MSG_FolderInfoNews* folder = GroupFolderNamed(name)) DropFolder(folder);
  return 0;
}

int32_t MSG_NewsHost::CountCheckFlagged() {
  int32_t n = 0;
  for (MSG_FolderInfoNews* f : groups_)
    if (f->Subscribed() && f->CheckFlag()) ++n;
  return n;
}

char* MSG_NewsHost::NextCheckFlagged() {
  for (MSG_FolderInfoNews* f : groups_) {
    if (f->Subscribed() && f->CheckFlag()) {
      f->SetCheckFlag(false);
      return strdup(f->FolderName());
    }
  }
  return nullptr;
}

void MSG_NewsHost::SetAllCheckFlags(bool on) {
  for (MSG_FolderInfoNews* f : groups_) f->SetCheckFlag(on);
}

int MSG_NewsHost::DeleteFiles() {
  CloseHostInfo();
  if (!infoPath_.empty()) XP_FileUnlink(infoPath_.c_str(), XPFile_XoverCache);
  XP_FileUnlink(newsrcName_.c_str(), secure_ ? XPFile_SecureNewsrc : XPFile_Newsrc);
  if (HostDirectoryName()) XP_RemoveDirTree(HostDirectoryName(), XPFile_XoverCache);
  return 0;
}

// ---- capabilities -----------------------------------------------------------

void MSG_NewsHost::NoteServerExtension(const char* name) {
  if (name && !ServerHasExtension(name)) extensions_.push_back(name);
}

bool MSG_NewsHost::ServerHasExtension(const char* name) const {
  if (!name) return false;
  for (const std::string& e : extensions_)
    if (e == name) return true;
  return false;
}

void MSG_NewsHost::NoteServerSearchGroup(const char* line) {
  if (!line || ServerSearchesGroup(line)) return;
  std::string text(line);
  searchGroups_.push_back(text.substr(0, text.find(' ')));
}

bool MSG_NewsHost::ServerSearchesGroup(const char* group) const {
  if (!group) return false;
  for (const std::string& p : searchGroups_) {
    if (p == "*") return true;
    if (p.find('*') != std::string::npos) {
      size_t n = p.size() >= 2 ? p.size() - 2 : 0;
      if (strncasecmp(p.c_str(), group, n) == 0) return true;
    } else if (strcasecmp(p.c_str(), group) == 0) {
      return true;
    }
  }
  return false;
}

char* MSG_NewsHost::NextXactiveGroup() {
  if (xactive_.empty()) return nullptr;
  char* next = strdup(xactive_.front().c_str());
  xactive_.erase(xactive_.begin());
  return next;
}

void MSG_NewsHost::NoteServerSearchField(const char* field) {
  if (field && !ServerSearchesField(field)) searchFields_.push_back(field);
}

bool MSG_NewsHost::ServerSearchesField(const char* field) const {
  if (!field) return false;
  for (const std::string& f : searchFields_)
    if (strncasecmp(f.c_str(), field, strlen(field)) == 0) return true;
  return false;
}

void MSG_NewsHost::NoteServerProperty(const char* name, const char* value) {
  if (!name) return;
  propNames_.push_back(name);
  propValues_.push_back(value ? value : "");
}

const char* MSG_NewsHost::ServerProperty(const char* name) const {
  if (!name) return nullptr;
  for (size_t i = 0; i < propNames_.size(); ++i)
    if (strcasecmp(propNames_[i].c_str(), name) == 0) return propValues_[i].c_str();
  return nullptr;
}

void MSG_NewsHost::SetAuthenticateFirst(bool on) {
  if (pushAuth_ != on) RaiseDirtyLevel(1);
  pushAuth_ = on;
}

void MSG_NewsHost::SetLastGroupDate(uint32_t when) {
  lastGroupDate_ = when;
  RaiseDirtyLevel(1);
}

void MSG_NewsHost::StampFirstNewDate() {
  firstNewDate_ = static_cast<uint32_t>(time(nullptr)) + 1;
  RaiseDirtyLevel(1);
}

// ---- hostinfo.dat -------------------------------------------------------------

void MSG_NewsHost::CloseHostInfo() {
  if (gInfoOwner == this && gInfoStream) fclose(gInfoStream);
  if (gInfoOwner == this) {
    gInfoStream = nullptr;
    gInfoOwner = nullptr;
  }
}

bool MSG_NewsHost::EnsureStream() {
  if (gInfoOwner == this && gInfoStream) return true;
  if (infoPath_.empty()) return false;
  if (gInfoStream) fclose(gInfoStream);
  gInfoStream = XP_FileOpenByType(infoPath_.c_str(), XPFile_XoverCache, "rb+");
  gInfoOwner = gInfoStream ? this : nullptr;
  return gInfoStream != nullptr;
}

std::string MSG_NewsHost::FormatHeader() const {
  char buf[1400];
  snprintf(buf, sizeof buf,
           "# Corvanis newshost information file.\n# This is a generated file!  Do not edit.\n\nversion=1\n"
           "newsrcname=%s\nlastgroupdate=%08" PRIx32 "\nfirstnewdate=%08" PRIx32 "\nuniqueid=%08" PRIx32
           "\npushauth=%1x\n\nbegingroups",
           newsrcName_.substr(0, 1024).c_str(), lastGroupDate_, firstNewDate_, uniqueId_, pushAuth_ ? 1u : 0u);
  return buf;
}

int MSG_NewsHost::ReadHeader() {
  // Lines up to "begingroups"; the section starts at the newline ending it.
  if (!EnsureStream()) return -1;
  fseek(gInfoStream, 0, SEEK_SET);
  std::string head(10240, '\0');
  size_t n = fread(head.data(), 1, head.size(), gInfoStream);
  head.resize(n);
  int version = 0;
  size_t pos = 0;
  bool found = false;
  while (pos < head.size()) {
    size_t end = head.find_first_of("\r\n", pos);
    if (end == std::string::npos) break;
    std::string line = head.substr(pos, end - pos);
    if (line == "begingroups") {
      sectionOffset_ = static_cast<int32_t>(end);
      found = true;
      break;
    }
    pos = head.find_first_not_of("\r\n", end);
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    uint32_t value = static_cast<uint32_t>(strtoul(line.c_str() + eq + 1, nullptr, 16));
    if (key == "lastgroupdate") lastGroupDate_ = value;
    else if (key == "firstnewdate") firstNewDate_ = value;
    else if (key == "uniqueid") uniqueId_ = value;
    else if (key == "pushauth") pushAuth_ = value != 0;
    else if (key == "version") version = static_cast<int>(value);
    if (pos == std::string::npos) break;
  }
  if (version != 1 || !found) {
    // Another version (or none): start again with an empty file.
    fflush(gInfoStream);
    if (ftruncate(fileno(gInfoStream), 0) != 0) return -1;
    dirtyLevel_ = 2;
    sectionOffset_ = 0;
    fileSize_ = 0;
  }
  return 0;
}

int MSG_NewsHost::OpenHostInfo() {
  const char* dir = HostDirectoryName();
  if (!dir || !*dir) return -1;
  infoPath_ = std::string(dir) + "/" + kInfoName;
  delete root_;
  root_ = new msg_GroupRecord(nullptr, "", 0, 0, 0);
  allLoaded_ = false;
  struct stat st;
  fileSize_ = XP_FileStatByType(infoPath_.c_str(), &st, XPFile_XoverCache) == 0 ? static_cast<int32_t>(st.st_size) : 0;
  if (!EnsureStream()) {
    // No usable file: the host's folder holds nothing worth keeping but
    // its group summaries and hidden files.
    char* dirPath = XP_FileTypePath(dir, XPFile_XoverCache);
    if (dirPath && *dirPath) {
      if (DIR* d = opendir(dirPath)) {
        while (dirent* e = readdir(d)) {
          std::string name = e->d_name;
          size_t len = name.size();
          if (name[0] == '.' || name[0] == '#' || name.back() == '~') continue;
          if (len > 3 && strcasecmp(name.c_str() + len - 4, ".snm") == 0) continue;
          unlink((std::string(dirPath) + "/" + name).c_str());
        }
        closedir(d);
      }
    }
    free(dirPath);
    FILE* made = XP_FileOpenByType(infoPath_.c_str(), XPFile_XoverCache, "wb");
    if (!made) return -1;
    fclose(made);
    if (!EnsureStream()) return -1;
    fileSize_ = 0;
    dirtyLevel_ = 2;
  }
  ReadHeader();
  root_->SetFileOffset(sectionOffset_);
  return 0;
}

// The line after the first newline at or past pos: its start, the offset of
// the newline ending it (or the end of the file), and the text.
static bool LineAfter(FILE* file, int32_t pos, int32_t limit, int32_t* start, int32_t* end, std::string* text) {
  if (fseek(file, pos, SEEK_SET) != 0) return false;
  int c;
  int32_t at = pos;
  while ((c = getc(file)) != EOF && c != '\n') ++at;
  if (c == EOF || at >= limit) return false;
  *start = at + 1;
  text->clear();
  // A newline ending the file starts no line.
  c = getc(file);
  if (c == EOF) return false;
  ungetc(c, file);
  at = *start;
  while ((c = getc(file)) != EOF && c != '\n') {
    *text += static_cast<char>(c);
    ++at;
  }
  *end = at;
  return true;
}

msg_GroupRecord* MSG_NewsHost::SearchFile(msg_GroupRecord* parent, const std::string& full, const char* part,
                                          int32_t lo, int32_t hi) {
  if (!EnsureStream()) return nullptr;
  fflush(gInfoStream);
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int32_t start = 0, end = 0;
    std::string line;
    if (!LineAfter(gInfoStream, mid, hi, &start, &end, &line)) {
      hi = mid;
      continue;
    }
    TrimLine(&line);
    int cmp = msg_GroupRecord::Compare(full.c_str(), LineName(line).c_str(), '.', false);
    if (cmp == 0) return msg_GroupRecord::FromLine(parent, part, line.c_str(), start);
    if (cmp < 0) hi = mid;
    else lo = end;
  }
  return nullptr;
}

msg_GroupRecord* MSG_NewsHost::FindGroupRecord(const char* name, bool* madeGroup) {
  return WalkGroupRecord(name, true, madeGroup);
}

msg_GroupRecord* MSG_NewsHost::KnownGroupRecord(const char* name) { return WalkGroupRecord(name, false, nullptr); }

msg_GroupRecord* MSG_NewsHost::WalkGroupRecord(const char* name, bool create, bool* madeGroup) {
  if (madeGroup) *madeGroup = false;
  if (!name || !*name || *name == '.' || !root_) return nullptr;
  // A bad component anywhere makes nothing.
  for (const char* q = name; *q;) {
    size_t len = strcspn(q, ".");
    if (len == 0 || len > 255) return nullptr;
    q += len;
    if (*q == '.' && !*++q) return nullptr;
  }
  msg_GroupRecord* current = root_;
  std::string full;
  const char* p = name;
  bool changed = false;
  while (*p) {
    const char* dot = strchr(p, '.');
    size_t len = dot ? static_cast<size_t>(dot - p) : strlen(p);
    if (len == 0 || len > 255) return nullptr;
    std::string part(p, len);
    full += (full.empty() ? "" : ".") + part;
    msg_GroupRecord* found = nullptr;
    msg_GroupRecord* before = nullptr;
    for (msg_GroupRecord* c = current->FirstChild(); c; c = c->NextSibling()) {
      int cmp = msg_GroupRecord::Compare(c->PartName(), part.c_str(), '.', false);
      if (cmp == 0) found = c;
      if (cmp >= 0) break;
      before = c;
    }
    if (!found && !allLoaded_ && fileSize_ > sectionOffset_) {
      int32_t lo = before && before->FileOffset() > 0 ? before->FileOffset() - 1 : current->FileOffset();
      if (lo < sectionOffset_) lo = sectionOffset_;
      found = SearchFile(current, full, part.c_str(), lo, fileSize_);
    }
    if (!found && !create) return nullptr;
    if (!found) {
      found = new msg_GroupRecord(current, part.c_str(), static_cast<uint32_t>(time(nullptr)), uniqueId_++, 0);
      found->flags_ |= grouprec::kDirty;
      dirtyLevel_ = 2;
    }
    current = found;
    p += len;
    if (*p == '.') ++p;
  }
  if (create && !current->IsGroup()) {
    changed = current->SetFlag(grouprec::kIsGroup, true) != 0;
    if (madeGroup) *madeGroup = changed;
  }
  if (changed) RaiseDirtyLevel(1);
  return current;
}

int MSG_NewsHost::ReadLines(int32_t start, msg_GroupRecord* subtree) {
  if (!EnsureStream()) return -1;
  fflush(gInfoStream);
  if (fseek(gInfoStream, start, SEEK_SET) != 0) return -1;
  // The path of the previous line, one record per component.
  std::vector<msg_GroupRecord*> path;
  std::vector<std::string> names;
  int32_t offset = start;
  std::string line;
  int c;
  while (true) {
    line.clear();
    int32_t lineStart = offset;
    while ((c = getc(gInfoStream)) != EOF && c != '\n') line += static_cast<char>(c);
    offset += static_cast<int32_t>(line.size()) + (c == '\n' ? 1 : 0);
    if (line.empty() && c == EOF) break;
    TrimLine(&line);
    if (line.empty()) continue;
    std::string name = LineName(line);
    std::vector<std::string> parts;
    for (size_t s = 0;;) {
      size_t d = name.find('.', s);
      parts.push_back(name.substr(s, d == std::string::npos ? d : d - s));
      if (d == std::string::npos) break;
      s = d + 1;
    }
    size_t common = 0;
    while (common < parts.size() - 1 && common < names.size() && names[common] == parts[common]) ++common;
    msg_GroupRecord* parent = common == 0 ? root_ : path[common - 1];
    for (size_t k = common; k + 1 < parts.size(); ++k) {
      msg_GroupRecord* next = nullptr;
      for (msg_GroupRecord* ch = parent->FirstChild(); ch; ch = ch->NextSibling())
        if (ch->part_ == parts[k]) next = ch;
      if (!next) return -1;
      parent = next;
    }
    const std::string& last = parts.back();
    msg_GroupRecord* record = nullptr;
    // Lines come in name order: the new record is normally the last child.
    msg_GroupRecord* tail = parent->FirstChild();
    while (tail && tail->NextSibling()) tail = tail->NextSibling();
    if (tail && tail->part_ == last) record = tail;
    else
      for (msg_GroupRecord* ch = parent->FirstChild(); ch && !record; ch = ch->NextSibling())
        if (ch->part_ == last) record = ch;
    if (record) {
      record->SetFileOffset(lineStart);
    } else if (std::count(line.begin(), line.end(), ',') >= 4) {
      if (tail && msg_GroupRecord::Compare(tail->PartName(), last.c_str(), '.', false) < 0) {
        // Appending after the tail keeps a bulk load linear.
        record = msg_GroupRecord::FromLine(nullptr, last.c_str(), line.c_str(), lineStart);
        record->parent_ = parent;
        tail->sibling_ = record;
      } else {
        record = msg_GroupRecord::FromLine(parent, last.c_str(), line.c_str(), lineStart);
      }
    }
    if (subtree && record) {
      bool inside = false;
      for (msg_GroupRecord* r = record->Parent(); r; r = r->Parent()) inside = inside || r == subtree;
      if (!inside && record != subtree) break;
    }
    if (!record) continue;
    path.clear();
    for (msg_GroupRecord* r = record; r && r != root_; r = r->Parent()) path.insert(path.begin(), r);
    names = parts;
  }
  if (subtree) subtree->SetFlag(grouprec::kChildrenLoaded, true);
  return 0;
}

int MSG_NewsHost::LoadChildren(msg_GroupRecord* record) {
  if (!record) return -1;
  if (allLoaded_ || (record->Flags() & grouprec::kChildrenLoaded)) return 0;
  if (record->FileOffset() <= 0) return -1;
  return ReadLines(record == root_ ? sectionOffset_ : record->FileOffset(), record);
}

int MSG_NewsHost::LoadAllGroups(bool reload) {
  if (dirtyLevel_ != 0) WriteHostInfo();
  if (allLoaded_ && !reload) return -1;
  if (reload || allLoaded_) {
    delete root_;
    root_ = new msg_GroupRecord(nullptr, "", 0, 0, sectionOffset_);
  }
  int r = ReadLines(sectionOffset_, nullptr);
  allLoaded_ = true;
  return r;
}

int MSG_NewsHost::UnloadAllGroups() {
  if (!allLoaded_) return -1;
  WriteHostInfo();
  delete root_;
  root_ = new msg_GroupRecord(nullptr, "", 0, 0, sectionOffset_);
  allLoaded_ = false;
  return 0;
}

int MSG_NewsHost::StartGroupList() {
  if (allLoaded_) return -1;
  delete root_;
  root_ = new msg_GroupRecord(nullptr, "", 0, 0, sectionOffset_);
  allLoaded_ = true;
  dirtyLevel_ = 2;
  return 0;
}

int MSG_NewsHost::WriteHostInfo() {
  if (infoPath_.empty() || !root_) return -1;
  std::string header = FormatHeader();
  if (allLoaded_ || static_cast<int32_t>(header.size()) != sectionOffset_) dirtyLevel_ = 2;
  if (dirtyLevel_ < 2 && EnsureStream()) {
    fflush(gInfoStream);
    fseek(gInfoStream, 0, SEEK_SET);
    bool ok = fwrite(header.data(), 1, header.size(), gInfoStream) == header.size();
    for (msg_GroupRecord* r = root_->FirstChild(); r && ok && dirtyLevel_ < 2; r = r->NextInTree()) {
      if (!(r->Flags() & grouprec::kDirty)) continue;
      if (r->FileOffset() <= sectionOffset_) {
        dirtyLevel_ = 2;
        break;
      }
      std::string line = r->Line();
      std::string old(line.size(), '\0');
      fflush(gInfoStream);
      fseek(gInfoStream, r->FileOffset(), SEEK_SET);
      size_t got = fread(old.data(), 1, old.size(), gInfoStream);
      if (got != old.size() || old.find('\n') != line.size() - 1) {
        r->flags_ |= grouprec::kDirty;
        dirtyLevel_ = 2;
        break;
      }
      fseek(gInfoStream, r->FileOffset(), SEEK_SET);
      ok = fwrite(line.data(), 1, line.size(), gInfoStream) == line.size();
    }
    fflush(gInfoStream);
    if (ok && dirtyLevel_ < 2) {
      dirtyLevel_ = 0;
      return 0;
    }
    dirtyLevel_ = 2;
  }
  return Rewrite();
}

int MSG_NewsHost::Rewrite() {
  CloseHostInfo();
  std::string dir = HostDirectoryName() ? HostDirectoryName() : "";
  std::string tempName = dir + "/tempinfo";
  FILE* out = XP_FileOpenByType(tempName.c_str(), XPFile_XoverCache, "wb");
  if (!out) return -269;
  std::string header = FormatHeader();
  bool ok = fwrite(header.data(), 1, header.size(), out) == header.size() && fputc('\n', out) != EOF;
  int32_t newSection = static_cast<int32_t>(header.size());
  int32_t offset = newSection + 1;
  FILE* old = nullptr;
  std::string pending;
  bool havePending = false;
  if (!allLoaded_) {
    old = XP_FileOpenByType(infoPath_.c_str(), XPFile_XoverCache, "r");
    if (!old) {
      fclose(out);
      XP_FileUnlink(tempName.c_str(), XPFile_XoverCache);
      return -269;
    }
    std::string line;
    bool inSection = false;
    while (!inSection && ReadWholeLine(old, &line)) {
      TrimLine(&line);
      inSection = line == "begingroups";
    }
    if (!inSection) {
      fclose(old);
      old = nullptr;
    }
  }
  auto nextOld = [&]() -> bool {
    while (old && ReadWholeLine(old, &pending)) {
      TrimLine(&pending);
      if (!pending.empty()) return true;
    }
    return false;
  };
  if (old) havePending = nextOld();
  auto emit = [&](const std::string& text) {
    ok = ok && fwrite(text.data(), 1, text.size(), out) == text.size();
    offset += static_cast<int32_t>(text.size());
  };
  for (msg_GroupRecord* r = root_->FirstChild(); r && ok; r = r->NextInTree()) {
    std::string full = r->FullName();
    while (havePending) {
      int cmp = msg_GroupRecord::Compare(LineName(pending).c_str(), full.c_str(), '.', false);
      if (cmp > 0) break;
      if (cmp < 0) emit(pending + "\n");
      havePending = nextOld();
    }
    if ((r->Flags() & grouprec::kDeletedOnServer) && r->GroupsBelow() == 0) {
      r->SetFileOffset(0);
      continue;
    }
    r->SetFileOffset(offset);
    emit(r->Line());
  }
  while (havePending && ok) {
    emit(pending + "\n");
    havePending = nextOld();
  }
  if (old) fclose(old);
  ok = XP_FileCloseSync(out) == 0 && ok;
  if (!ok || XP_FileRenameByType(tempName.c_str(), XPFile_XoverCache, infoPath_.c_str(), XPFile_XoverCache) != 0) {
    XP_FileUnlink(tempName.c_str(), XPFile_XoverCache);
    EnsureStream();
    return -269;
  }
  sectionOffset_ = newSection;
  root_->SetFileOffset(newSection);
  fileSize_ = offset;
  dirtyLevel_ = 0;
  EnsureStream();
  return 0;
}

char* MSG_NewsHost::GroupPrettyName(const char* group) {
  msg_GroupRecord* r = FindGroupRecord(group);
  return r && r->PrettyName() ? strdup(r->PrettyName()) : nullptr;
}

int MSG_NewsHost::SetGroupPrettyName(const char* group, const char* pretty) {
  msg_GroupRecord* r = FindGroupRecord(group);
  if (!r) return -207;
  std::string before = r->PrettyName() ? r->PrettyName() : "";
  int result = r->SetPrettyName(pretty);
  if (before != (pretty ? pretty : "")) {
    RaiseDirtyLevel(1);
    if (MSG_FolderInfoNews* f = GroupFolderNamed(group)) f->ForgetDisplayName();
  }
  return result;
}

bool MSG_NewsHost::IsCategory(const char* group) {
  msg_GroupRecord* r = FindGroupRecord(group);
  return r && r->IsInCategory();
}

bool MSG_NewsHost::IsCategoryContainer(const char* group) {
  msg_GroupRecord* r = FindGroupRecord(group);
  return r && r->IsCategoryContainer();
}

int MSG_NewsHost::ChangeCategoryContainer(const char* group, bool on) {
  msg_GroupRecord* r = FindGroupRecord(group);
  if (!r) return -207;
  int changed = r->SetCategoryContainer(on);
  if (!changed) return changed;
  RaiseDirtyLevel(1);
  MSG_FolderInfoNews* f = GroupFolderNamed(group);
  if (!f) return changed;
  if (on) f->AddFlagBits(0x4000);
  else f->ClearFlagBits(0x4000 | 0x10000);
  MSG_FolderInfoNews* made = f->SwapKind(on);
  if (!made) return changed;  // busy: the next newsrc reading makes it of its kind
  std::replace(groups_.begin(), groups_.end(), f, made);
  byName_[made->FolderName()] = made;
  delete f;
  if (on) {
    if (made->Subscribed()) FillCategory(made);
    return changed;
  }
  // The groups it gathered, at any depth, are no longer in a category: they
  // show below the host, as reading the newsrc would place them.
  std::vector<MSG_FolderInfo*> gathered;
  for (std::vector<MSG_FolderInfo*> open{made}; !open.empty();) {
    MSG_FolderInfo* at = open.back();
    open.pop_back();
    while (at->ChildCount() > 0) {
      MSG_FolderInfo* child = at->ChildAt(0);
      at->DetachChild(child);
      gathered.push_back(child);
      open.push_back(child);
    }
  }
  std::vector<MSG_FolderInfoNews*> outer;
  for (MSG_FolderInfo* child : gathered) {
    auto* g = static_cast<MSG_FolderInfoNews*>(child);
    g->ClearFlagBits(0x10000);
    msg_GroupRecord* record = KnownGroupRecord(g->FolderName());
    msg_GroupRecord* category = record && record->IsInCategory() ? record->CategoryContainer() : nullptr;
    MSG_FolderInfoNews* shownIn = category ? GroupFolderNamed(category->FullName().c_str()) : nullptr;
    if (shownIn && shownIn->FolderKind() == 4) {
      if (std::find(outer.begin(), outer.end(), shownIn) == outer.end()) outer.push_back(shownIn);
    } else if (container_ && g->Subscribed()) {
      g->SetTreeDepth(static_cast<uint8_t>(container_->TreeDepth() + 1));
      container_->InsertChild(g);
    }
  }
  for (MSG_FolderInfoNews* category : outer) FillCategory(category);
  return changed;
}

int MSG_NewsHost::SetGroupFlag(const char* group, uint32_t bit, bool on) {
  msg_GroupRecord* r = FindGroupRecord(group);
  if (!r) return -207;
  int changed = r->SetFlag(bit, on);
  if (changed) RaiseDirtyLevel(1);
  return changed;
}

bool MSG_NewsHost::GroupFlag(const char* group, uint32_t bit) {
  msg_GroupRecord* r = FindGroupRecord(group);
  return r && (r->Flags() & bit);
}

char* MSG_NewsHost::FirstGroupWantingExtraInfo() {
  for (msg_GroupRecord* r = root_ ? root_->FirstChild() : nullptr; r; r = r->NextInTree())
    if (r->Flags() & grouprec::kWantsExtraInfo) return strdup(r->FullName().c_str());
  return nullptr;
}

bool MSG_NewsHost::AcceptsHTML(const char* group) {
  msg_GroupRecord* r = FindGroupRecord(group);
  if (!r) return false;
  if (r->Flags() & (grouprec::kHtmlOk | grouprec::kHtmlOkTree)) return true;
  for (msg_GroupRecord* p = r->Parent(); p; p = p->Parent())
    if (p->Flags() & grouprec::kHtmlOkTree) return true;
  return false;
}

std::string MSG_NewsHost::CategoryOf(const char* group) {
  msg_GroupRecord* r = FindGroupRecord(group);
  msg_GroupRecord* c = r ? r->CategoryContainer() : nullptr;
  return c ? c->FullName() : std::string();
}

// ---- the host table ----------------------------------------------------------

namespace {

struct DefaultServer {
  std::string name;
  bool secure = false;
  int32_t port = 0;
};

DefaultServer ReadDefaultServer() {
  DefaultServer d;
  char* server = nullptr;
  if (PREF_CopyStringValue("network.hosts.nntp_server", &server) >= 0 && server && *server) {
    d.name = server;
    PREF_ReadInt("news.server_port", &d.port);
    PREF_ReadBool("news.server_is_secure", &d.secure);
    if (d.port <= 0 || d.port > 65535) d.port = MSG_NewsHost::DefaultPort(d.secure);
  }
  free(server);
  return d;
}

}  // namespace

msg_NewsHostArray::msg_NewsHostArray(MSG_Master* master) : master_(master) {
  DefaultServer def = ReadDefaultServer();
  if (char** names = XP_NewsrcFileList()) {
    for (char** n = names; *n; ++n) {
      std::string file(*n);
      free(*n);
      if (!file.empty() && file[0] == '.') file.erase(0, 1);
      bool secure = file.rfind("snewsrc", 0) == 0;
      std::string rest = secure ? file.substr(7) : file.rfind("newsrc", 0) == 0 ? file.substr(6) : std::string("?");
      if (!rest.empty() && rest[0] != '-') continue;
      std::string host, newsrcName;
      int32_t port = MSG_NewsHost::DefaultPort(secure);
      if (rest.empty()) {
        if (def.name.empty() || def.secure != secure) continue;
        host = def.name;
        port = def.port;
      } else {
        newsrcName = rest.substr(1);
        host = newsrcName;
        size_t colon = host.find(':');
        if (colon != std::string::npos) {
          std::string digits = host.substr(colon + 1);
          if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
          unsigned long p = strtoul(digits.c_str(), nullptr, 10);
          if (p == 0 || p > 65535) continue;
          port = static_cast<int32_t>(p);
          host.erase(colon);
        }
      }
      if (!MSG_IsSafeNewsHostName(host.c_str()) || Find(host.c_str(), secure, port)) continue;
      AddHost(host.c_str(), secure, port, newsrcName.c_str());
    }
    free(names);
  }
  if (!def.name.empty() && MSG_IsSafeNewsHostName(def.name.c_str()) && !DefaultHost(false)) {
    if (MSG_NewsHost* h = AddHost(def.name.c_str(), def.secure, def.port, def.name.c_str())) h->MarkNewsrcDirty();
  }
}

msg_NewsHostArray::~msg_NewsHostArray() {
  for (MSG_NewsHost* h : hosts_) delete h;
}

MSG_NewsHost* msg_NewsHostArray::Find(const char* name, bool secure, int32_t port) const {
  if (!name) return nullptr;
  if (port <= 0) port = MSG_NewsHost::DefaultPort(secure);
  for (MSG_NewsHost* h : hosts_)
    if (strcmp(h->HostName(), name) == 0 && h->IsSecure() == secure && h->Port() == port) return h;
  return nullptr;
}

MSG_NewsHost* msg_NewsHostArray::AddHost(const char* name, bool secure, int32_t port, const char* newsrcName) {
  if (!MSG_IsSafeNewsHostName(name)) return nullptr;
  auto* host = new MSG_NewsHost(master_, name, secure, port);
  std::string n = newsrcName ? newsrcName : "";
  if (n.empty()) {
    // Only the default server reads the plain file; others get their own.
    DefaultServer def = ReadDefaultServer();
    bool isDefault = def.name == name && def.secure == secure && def.port == host->Port();
    if (!isDefault)
      n = std::string(name) +
          (host->Port() != MSG_NewsHost::DefaultPort(secure) ? ":" + std::to_string(host->Port()) : std::string());
  }
  // Without its host information file a host still serves news: its
  // records then live for the run only.
  host->AssignNewsrcName(n.c_str());
  hosts_.push_back(host);
  return host;
}

MSG_NewsHost* msg_NewsHostArray::DefaultHost(bool create) {
  DefaultServer def = ReadDefaultServer();
  if (def.name.empty()) return nullptr;
  if (MSG_NewsHost* h = Find(def.name.c_str(), def.secure, def.port)) return h;
  return create ? AddHost(def.name.c_str(), def.secure, def.port, def.name.c_str()) : nullptr;
}

int32_t msg_NewsHostArray::CopyHosts(MSG_NewsHost** array, int32_t size) const {
  for (int32_t i = 0; array && i < size && i < Count(); ++i) array[i] = hosts_[static_cast<size_t>(i)];
  return Count();
}

MSG_NewsHost* msg_NewsHostArray::HostOfContainer(MSG_FolderInfo* folder) const {
  for (MSG_NewsHost* h : hosts_)
    if (folder && static_cast<MSG_FolderInfo*>(h->Container()) == folder) return h;
  return nullptr;
}

int msg_NewsHostArray::RemoveHost(MSG_NewsHost* host) {
  auto it = std::find(hosts_.begin(), hosts_.end(), host);
  if (it == hosts_.end()) return -1;
  // The default server is made from the preference at every start, newsrc
  // or not: it is removed only when the preference stops naming it.
  DefaultServer def = ReadDefaultServer();
  if (!def.name.empty() && def.name == host->HostName() && def.secure == host->IsSecure() && def.port == host->Port())
    PREF_WriteString("network.hosts.nntp_server", "");
  *it = hosts_.back();
  hosts_.pop_back();
  return 0;
}

MSG_NewsHost* msg_NewsHostArray::HostForGroups(const char* list) const {
  std::string text = list ? list : "";
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of(", \t\r\n", pos);
    std::string group = text.substr(pos, end == std::string::npos ? end : end - pos);
    if (!group.empty())
      for (MSG_NewsHost* h : hosts_)
        if (h->GroupFolderNamed(group.c_str())) return h;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return nullptr;
}

// ---- names from outside ---------------------------------------------------------

bool MSG_IsSafeNewsHostName(const char* name) {
  if (!name || !*name) return false;
  size_t length = strlen(name);
  if (length > 253 || name[0] == '.' || name[0] == '-') return false;
  char previous = 0;
  for (const char* p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!isalnum(c) && c != '-' && c != '.') return false;
    if (c == '.' && previous == '.') return false;
    previous = static_cast<char>(c);
  }
  return true;
}

bool MSG_IsSafeNewsGroupName(const char* name) {
  if (!name || !*name || name[0] == '.') return false;
  for (const char* p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c <= 0x20 || c == 0x7f || strchr(",:!/", c)) return false;
    if (c == '.' && p[1] == '.') return false;
  }
  return name[strlen(name) - 1] != '.';
}

std::string MSG_NewsFileNameOf(const char* group) {
  std::string name = group ? group : "";
  if (name == "." || name == "..") return std::string(name.size(), '_');
  for (char& c : name)
    if (c == '/') c = '_';
  if (!name.empty() && name[0] == '.') name[0] = '_';
  return name;
}
