// The folder tree and local mail folders.
#include "mail/folders/msgfinfo.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgundo.h"
#include "mail/protocols/pop3state.h"
#include "mail/store/folderinfo.h"
#include "mail/store/maildb.h"
#include "mail/store/msgfilter.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
#include "mail/store/msglines.h"
#include "mail/store/newsdb.h"
#include "net/netload.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {
constexpr size_t kMaxFileName = 246;  // ".NAME.summary" stays within 255 bytes
// Not an error on its own: LoadCounts also returns it when the flags are already in memory and no
// reload was forced, so a non-zero result there can simply mean "nothing to do".
constexpr uint32_t kNotDone = 0xf0000001u;
// Marks fSummaryFlags as read from the summary. The bit lives in memory only: LoadCounts and
// SetSummaryFolderFlags strip it before a record is stored.
constexpr uint32_t kFlagsLoaded = 0x80000000u;

std::string ReadPref(const char* name) {
  char* value = nullptr;
  if (PREF_ReadStringCopy(name, &value) != 0 || !value) return "";
  std::string s = value;
  free(value);
  return s;
}

bool StartsNoCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// XP_FileTypePath hands back a string that is freed here; a null result becomes "".
std::string SummaryPathOf(const std::string& folderPath) {
  char* p = XP_FileTypePath(folderPath.c_str(), XPFile_MailSummary);
  std::string s = p ? p : "";
  free(p);
  return s;
}

// "/m/Work" gives "Work", a path without a slash is returned whole, and null gives "".
std::string LastComponent(const char* path) {
  const char* slash = path ? strrchr(path, '/') : nullptr;
  return slash ? slash + 1 : (path ? path : "");
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool UsesImapServer() {
  int32_t type = 0;
  return PREF_ReadInt("mail.server_type", &type) == 0 && type == 1;
}

// Free bytes of the file system holding path, clamped to 32 bits' worth.
uint64_t BytesFreeOnDisk(const std::string& path) {
  struct statvfs vfs;
  int r;
  do r = statvfs(path.c_str(), &vfs);
  while (r != 0 && errno == EINTR);
  // A file system that cannot be queried counts as having endless room, so the check in CopyBegin
  // does not stop a copy for that reason.
  if (r != 0) return UINT64_MAX;
  // Both factors are widened before the multiplication: 2,000,000 free blocks of 4096 bytes are
  // 8,192,000,000 bytes, more than 32 bits can hold.
  return static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
}

// A directory that cannot be opened adds nothing to names. Entries come in the order readdir
// yields them and still include hidden files, which callers drop with IsNotAFolderFile.
void ListDirectory(const std::string& dir, std::vector<std::string>* names) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    names->push_back(e->d_name);
  }
  closedir(d);
}
}  // namespace

// --- MSG_FolderInfo ------------------------------------------------------------

namespace {
// One table serves all folder trees. Callers test a hook before using it, so a hook left null just
// means that event is not announced.
MSG_FolderMasterHooks gMasterHooks;
}  // namespace

void MSG_SetFolderMasterHooks(const MSG_FolderMasterHooks& hooks) { gMasterHooks = hooks; }

const MSG_FolderMasterHooks& MSG_FolderMasterHookTable() { return gMasterHooks; }

void MSG_AskFolderPanesToRediscover(MSG_Master* master) {
  if (master && gMasterHooks.rediscover) gMasterHooks.rediscover(master);
}

void MSG_FolderInfo::AnnounceChanged() {
  if (fMaster && gMasterHooks.folderChanged) gMasterHooks.folderChanged(fMaster, this);
}

void MSG_FolderInfo::AnnounceAdded() {
  if (fMaster && gMasterHooks.folderAdded) gMasterHooks.folderAdded(fMaster, this);
}

void MSG_FolderInfo::AnnounceRemoved() {
  if (fMaster && gMasterHooks.folderRemoved) gMasterHooks.folderRemoved(fMaster, this);
}

// A child that already has a master is skipped together with everything beneath it.
void MSG_FolderInfo::SetMaster(MSG_Master* master) {
  fMaster = master;
  for (int i = 0; i < ChildCount(); ++i)
    if (!ChildAt(i)->fMaster) ChildAt(i)->SetMaster(master);
}

void MSG_FolderInfo::RecountAndAnnounce() {
  RefreshCounts();
  AnnounceChanged();
}

// The hook runs even when AddFlagBits found the bits already set, so the panes hear of the bits
// either way.
uint32_t MSG_FolderInfo::SetFlagBitsInPanes(uint32_t bits) {
  uint32_t result = AddFlagBits(bits);
  if (fMaster && gMasterHooks.flagsToFolderPanes) gMasterHooks.flagsToFolderPanes(fMaster, this, bits);
  return result;
}

MSG_FolderInfo::MSG_FolderInfo(const char* name, uint8_t depth, XPCompareFunc compare)
    : fName(name ? strdup(name) : nullptr), fChildren(compare), fDepth(depth) {}

// A folder owns its children, and deleting it takes the whole subtree along. It does not unhook
// itself from its parent, so detach it first or the parent's list keeps a dangling pointer.
MSG_FolderInfo::~MSG_FolderInfo() {
  for (int i = 0; i < fChildren.Count(); ++i) delete ChildAt(i);
  free(fName);
}

// The old name is freed before the new one is copied, so text must not point at this folder's own
// fName. Pointers from an earlier FolderName call die here too.
void MSG_FolderInfo::ChangeFolderName(const char* text) {
  free(fName);
  fName = text ? strdup(text) : nullptr;
}

const char* MSG_FolderInfo::BestDisplayName() {
  const char* n = DisplayNameOverride();
  return n ? n : FolderName();
}

// The master is handed down before sorting because the comparison asks for FolderName, which in a
// mail folder may look up the folder cache through fMaster. Returns the child's index, sorted if
// the list has a compare function, else at the end.
int MSG_FolderInfo::InsertChild(MSG_FolderInfo* child) {
  child->fParent = this;
  if (!child->fMaster && fMaster) child->SetMaster(fMaster);
  if (fChildren.CompareFunc()) return fChildren.InsertSorted(child, fChildren.CompareFunc());
  return fChildren.Append(child);
}

// Returns how many children remain. Losing the last one turns the folder back into a plain one by
// clearing kDirectory and kElided. The detached folder is not deleted; it passes to the caller.
int MSG_FolderInfo::DetachChild(MSG_FolderInfo* folder) {
  if (fChildren.RemoveItem(folder)) folder->fParent = nullptr;
  if (fChildren.Count() > 0) return fChildren.Count();
  fFlags &= ~(folderflag::kDirectory | folderflag::kElided);
  AnnounceChanged();
  return 0;
}

// Children of a folder of kind 1 are matched by exact case, others without regard to case, so
// "Work" and "work" can be siblings only under kind 1.
MSG_FolderInfo* MSG_FolderInfo::ChildByName(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < ChildCount(); ++i) {
    MSG_FolderInfo* c = ChildAt(i);
    const char* n = c->FolderName();
    if (!n) continue;
    if (FolderKind() == 1 ? strcmp(n, name) == 0 : strcasecmp(n, name) == 0) return c;
  }
  return nullptr;
}

// Direct children are checked before any recursion. This folder itself has no parent within its
// own tree, so asking for it gives null.
MSG_FolderInfo* MSG_FolderInfo::ParentOfFolder(MSG_FolderInfo* folder) {
  for (int i = 0; i < ChildCount(); ++i)
    if (ChildAt(i) == folder) return this;
  for (int i = 0; i < ChildCount(); ++i)
    if (MSG_FolderInfo* p = ChildAt(i)->ParentOfFolder(folder)) return p;
  return nullptr;
}

bool MSG_FolderInfo::IsAncestorOf(MSG_FolderInfo* folder, bool deep) {
  for (int i = 0; i < ChildCount(); ++i) {
    if (ChildAt(i) == folder) return true;
    if (deep && ChildAt(i)->IsAncestorOf(folder, true)) return true;
  }
  return false;
}

// Appends in display order, a folder before its descendants, and leaves out what lies beneath a
// closed (kElided) one. The result counts direct children only: two children, one of them open
// with three of its own, append five entries but return 2.
int MSG_FolderInfo::ListShownDescendants(XPPtrArray* array) {
  for (int i = 0; i < ChildCount(); ++i) {
    MSG_FolderInfo* c = ChildAt(i);
    array->Append(c);
    if (!(c->fFlags & folderflag::kElided)) c->ListShownDescendants(array);
  }
  return ChildCount();
}

void MSG_FolderInfo::ResortInParent(uint32_t changed) {
  // The mask is the one CompareFolders ranks by, so other changes cannot move the folder and need
  // no sort. A change with none of the 0x1f00 bits goes on only if it is exactly kTemplates.
  // Sorting shifts indices, so an index into the parent's list must not be kept across a flag
  // change.
  if (!(changed & 0x1f00) && changed != folderflag::kTemplates) return;
  if (fParent && fParent->fChildren.CompareFunc()) fParent->fChildren.SortItems(fParent->fChildren.CompareFunc());
  if (fParent) AnnounceChanged();
}

// Does nothing when any of the bits is already set: adding 0x3 to a word of 0x1 leaves 0x1. Pass
// one flag at a time if each must take effect.
uint32_t MSG_FolderInfo::AddFlagBits(uint32_t bits) {
  uint32_t old = fFlags;
  if (fFlags & bits) return old;
  fFlags |= bits;
  ResortInParent(bits);
  return fFlags;
}

// Returns 0 when none of the bits was set, otherwise the new word, which can be 0 as well.
uint32_t MSG_FolderInfo::ClearFlagBits(uint32_t bits) {
  if (!(fFlags & bits)) return 0;
  fFlags &= ~bits;
  ResortInParent(bits);
  return fFlags;
}

uint32_t MSG_FolderInfo::ToggleFlagBits(uint32_t bits) {
  fFlags ^= bits;
  ResortInParent(bits);
  return fFlags;
}

// Matches folders that have all the bits, this folder included. A null array just counts them;
// with an array the walk stops once capacity entries are filled, so the result never exceeds it.
int MSG_FolderInfo::GatherByFlags(uint32_t bits, MSG_FolderInfo** array, int capacity) {
  int found = 0;
  MSG_FolderWalker walker(this);
  for (MSG_FolderInfo* f = walker.Start(); f; f = walker.Step()) {
    if ((f->fFlags & bits) != bits) continue;
    if (array) {
      // Tested before the write as well, so that a capacity of 0 writes nothing.
      if (found >= capacity) break;
      array[found] = f;
    }
    ++found;
    if (array && found >= capacity) break;
  }
  return found;
}

// Negative counts stand for unknown ones (RefreshCounts leaves -2) and add nothing: a folder at -2
// with children at 3 and 4 sums to 7.
int32_t MSG_FolderInfo::SumUnread(bool deep) {
  int32_t sum = fUnread > 0 ? fUnread : 0;
  if (deep)
    for (int i = 0; i < ChildCount(); ++i) {
      int32_t c = ChildAt(i)->SumUnread(true);
      if (c > 0) sum += c;
    }
  return sum;
}

int32_t MSG_FolderInfo::SumTotal(bool deep) {
  int32_t sum = fTotal > 0 ? fTotal : 0;
  if (deep)
    for (int i = 0; i < ChildCount(); ++i) sum += ChildAt(i)->SumTotal(true);
  return sum;
}

// The lock does not nest: even its present holder is refused a second time, which is why CopyStep
// asks HoldsCopyLock first.
int MSG_FolderInfo::AcquireCopyLock(void* holder) {
  if (fCopyLock) return kMsgErrFolderInUse;
  fCopyLock = holder;
  return 0;
}

// A null holder releases the lock whoever has it; any other value releases only its own. The
// previous holder is returned even when the lock stays.
void* MSG_FolderInfo::ReleaseCopyLock(void* holder) {
  void* old = fCopyLock;
  if (!holder || holder == fCopyLock) fCopyLock = nullptr;
  return old;
}

int MSG_FolderInfo::RenameFolder(const char* newName) {
  MSG_FolderInfo* parent = fParent;
  // Taken out before the name changes and inserted again afterwards, because the parent's list is
  // kept sorted by name.
  if (parent) parent->fChildren.RemoveItem(this);
  ChangeFolderName(newName);
  if (parent) parent->InsertChild(this);
  int result = FolderName() ? 0 : -207;
  AnnounceChanged();
  return result;
}

// A plain folder has no summary. The non-zero result makes LoadCounts return before it touches the
// counts.
uint32_t MSG_FolderInfo::OpenSummaryInfo(NeoFolderInfo**, MailDB**) { return kNotDone; }

uint32_t MSG_FolderInfo::LoadCounts(bool force) {
  // The loaded bit is the gate here; MSG_FolderInfoMail overrides this method and gates on
  // fNameLoaded instead.
  if (!force && (fSummaryFlags & kFlagsLoaded)) return kNotDone;
  NeoFolderInfo* info = nullptr;
  MailDB* db = nullptr;
  if (uint32_t r = OpenSummaryInfo(&info, &db)) return r;
  fCountsValid = true;
  if (info) {
    // A stored record should not carry the in-memory loaded bit, so one that does is cleaned while
    // it is open.
    if (info->Flags() & kFlagsLoaded) info->SetFlags(info->Flags() & ~kFlagsLoaded);
    fSummaryFlags = info->Flags() | kFlagsLoaded;
    fTotal = info->MessageCount();
    fUnread = info->UnreadCount();
    fPendingTotal = info->PendingTotal();
    fPendingUnread = info->PendingUnread();
    fCharset = info->Charset();
    fAuxValue = static_cast<int32_t>(info->TrailingValue());
    fAuxLoaded = true;
  }
  if (!db) return 0;
  // The new-mail mark goes only when the summary has no new messages and no unread ones are
  // pending.
  if (!db->HasNewMessages() && fPendingUnread <= 0) fFlags &= ~folderflag::kGotNew;
  db->Close(false);
  return 0;
}

uint32_t MSG_FolderInfo::SummaryFolderFlags() {
  LoadCounts(false);
  return fSummaryFlags;
}

void MSG_FolderInfo::SetSummaryFolderFlags(uint32_t flags) {
  // While nothing has been loaded, fSummaryFlags lacks the loaded bit, so this comparison fails
  // and the flags are written even if they look the same.
  if ((flags | kFlagsLoaded) == fSummaryFlags) return;
  NeoFolderInfo* info = nullptr;
  MailDB* db = nullptr;
  // Set before the summary is opened, so the new flags hold in memory even when the summary cannot
  // be opened.
  fSummaryFlags = flags | kFlagsLoaded;
  if (OpenSummaryInfo(&info, &db) != 0) return;
  if (info) info->SetFlags(flags & ~kFlagsLoaded);
  if (db) db->Close(true);
}

namespace {

// Hands the folder's stored folder record to use, the summary opened only
// for that (a group's open summary is used as it is); false without one.
template <typename Use>
bool WithFolderRecord(MSG_FolderInfo* folder, bool commit, Use use) {
  if (folder->FolderKind() == 2) {
    auto* group = static_cast<MSG_FolderInfoNews*>(folder);
    NewsGroupDB* db = group->OpenSummary();
    // A group summary that was already open belongs to someone else and stays open; one opened
    // here is closed again below, and committed only if a record was there to change.
    const bool opened = !db;
    if (opened) db = group->OpenNewsSummary(false, nullptr);
    if (!db) return false;
    NeoFolderInfo* info = db->GetFolderInfoRecord();
    if (info) use(info);
    if (opened) db->Close(commit && info);
    return info != nullptr;
  }
  NeoFolderInfo* info = nullptr;
  MailDB* db = nullptr;
  if (folder->OpenSummaryInfo(&info, &db) != 0) return false;
  if (info) use(info);
  if (db) db->Close(commit && info);
  return info != nullptr;
}

}  // namespace

void MSG_FolderInfo::SetAuxValue(int32_t value) {
  fAuxValue = value;
  fAuxLoaded = true;
  WithFolderRecord(this, true, [value](NeoFolderInfo* info) { info->SetTrailingValue(static_cast<uint32_t>(value)); });
}

int32_t MSG_FolderInfo::AuxValue() {
  LoadCounts(false);
  // Counts taken from the folder cache (and a group's counts) leave the
  // record unread.
  if (!fAuxLoaded) {
    WithFolderRecord(this, false,
                     [this](NeoFolderInfo* info) { fAuxValue = static_cast<int32_t>(info->TrailingValue()); });
    // Also set when no record could be read, so the summary is not opened again on each call;
    // fAuxValue then keeps the value it had.
    fAuxLoaded = true;
  }
  return fAuxValue;
}

uint16_t MSG_FolderInfo::GetCharset() {
  LoadCounts(false);
  return fCharset;
}

// May run twice on one state: the summary pointer is cleared once closed, and the lock is released
// only while this copy's source holds it, so another copy's lock on the destination is left alone.
void MSG_FolderInfo::CopyEnd(CopyState* state) {
  if (!state) return;
  if (state->destinationSummary) {
    state->destinationSummary->Close(true);
    state->destinationSummary = nullptr;
  }
  if (state->destination && state->destination->HoldsCopyLock(state->source))
    state->destination->ReleaseCopyLock(state->source);
}

// The arguments point at array elements, not at folders, as with qsort. Special ranking applies at
// depth 2; at other depths the name alone decides.
int MSG_FolderInfo::CompareFolders(const void* pa, const void* pb) {
  auto* a = *static_cast<MSG_FolderInfo* const*>(pa);
  auto* b = *static_cast<MSG_FolderInfo* const*>(pb);
  if (a->fDepth == 2) {
    auto special = [](const MSG_FolderInfo* f) -> int32_t {
      // 1023 puts templates just below 0x400 and above 0x200. Higher values sort first, so a
      // folder with 0x400 (1024) comes before templates, and templates before one with 0x200
      // (512).
      return (f->fFlags & folderflag::kTemplates) ? 1023 : static_cast<int32_t>(f->fFlags & 0x1f00);
    };
    int32_t sa = special(a), sb = special(b);
    if ((sa || sb) && sa != sb) return sb - sa;
    // These bits sort the other way round, lower values first: folders with neither bit, then
    // 0x100000, then 0x200000.
    int32_t na = static_cast<int32_t>(a->fFlags & 0x300000), nb = static_cast<int32_t>(b->fFlags & 0x300000);
    if ((na || nb) && na != nb) return na - nb;
  }
  const char* x = a->FolderName();
  const char* y = b->FolderName();
  return strcasecmp(x ? x : "", y ? y : "");
}

// --- the walker ------------------------------------------------------------------

MSG_FolderInfo* MSG_FolderWalker::Current() {
  // A null fParent with index 0 stands for the top folder; a null fParent with any other index
  // means the walk is over.
  if (!fParent && fIndex == 0) return fTop;
  if (!fParent) return nullptr;
  // Climbs out of exhausted levels. For top T with children A and B, where A holds X, the step
  // after X finds index 1 past A's end, pops (T, 0) and lands on (T, 1), which is B. After B it
  // pops the entry of T itself, whose parent is null, and the walk ends.
  while (fIndex >= fParent->ChildCount()) {
    if (fStack.empty()) return nullptr;
    Saved s = fStack.back();
    fStack.pop_back();
    fParent = s.parent;
    fIndex = s.index + 1;
    if (!fParent) return nullptr;
  }
  return fParent->ChildAt(fIndex);
}

MSG_FolderInfo* MSG_FolderWalker::Start() {
  fStack.clear();
  fParent = nullptr;
  fIndex = 0;
  return Current();
}

// Visits a folder before its children. The position is held as parents and indices, so inserting,
// removing or sorting children during a walk can skip or repeat folders.
MSG_FolderInfo* MSG_FolderWalker::Step() {
  MSG_FolderInfo* f = Current();
  if (!f) return nullptr;
  if (f->HasChildren()) {
    fStack.push_back({fParent, fIndex});
    fParent = f;
    fIndex = 0;
  } else if (!fParent) {
    fIndex = 1;  // a lone top: done
    return nullptr;
  } else {
    ++fIndex;
  }
  return Current();
}

bool MSG_FolderWalker::HasMore() { return Current() != nullptr; }

// Leaves the walker standing on the folder it found, so a following Step goes on from there.
MSG_FolderInfo* MSG_FolderWalker::WalkTo(MSG_FolderInfo* folder) {
  for (MSG_FolderInfo* f = Start(); f; f = Step())
    if (f == folder) return f;
  return nullptr;
}

// --- MSG_FolderInfoMail ---------------------------------------------------------------

MSG_FolderInfoMail::MSG_FolderInfoMail(char* path, uint8_t depth, uint32_t flags)
    : MSG_FolderInfo(LastComponent(path).c_str(), depth, MSG_FolderInfo::CompareFolders), fPath(path) {
  // The path is kept, not copied, and the destructor frees it, so callers hand over a malloc'd
  // string. The name starts as the file's last component until LoadCounts finds a better one.
  fFlags = flags;
  if (depth < 2) fUnread = 0;
}

MSG_FolderInfoMail::~MSG_FolderInfoMail() {
  // An open summary may outlive its folder node; it must not keep pointing here.
  if (fPath)
    if (MessageDB* open = MessageDB::FindOpen(SummaryPathOf(fPath).c_str()))
      if (open->MessageDB::GetFolder() == this) open->SetFolder(nullptr);
  free(fPath);
}

const char* MSG_FolderInfoMail::DisplayNameOverride() {
  if (fDepth == 1) return FE_MessageText(kMsgLocalMail);
  return fName;
}

// True means skip the entry. The leading dot rule also keeps out the ".NAME.summary" files that
// lie beside the mailboxes.
bool MSG_FolderInfoMail::IsNotAFolderFile(const char* name) {
  if (!name || !*name) return true;
  size_t n = strlen(name);
  return name[0] == '.' || name[0] == '#' || name[n - 1] == '~' || strcasecmp(name, "rules.dat") == 0;
}

bool MSG_FolderInfoMail::MayDelete() {
  // Tested first, so trash may be deleted whatever the mask below says.
  if (fFlags & folderflag::kTrash) return true;
  return fDepth != 1 && !(fFlags & 0x401500);
}

// The mask has 0x800 on top of those in MayDelete: such a folder may be deleted but not renamed.
// Trash gets no exception here.
bool MSG_FolderInfoMail::MayRename() { return fDepth >= 2 && !(fFlags & 0x401d00); }

// On success the caller must close *summary; *info can still be null. A failed open leaves both
// outputs null.
uint32_t MSG_FolderInfoMail::OpenSummaryInfo(NeoFolderInfo** info, MailDB** summary) {
  if (!info || !summary) return MsgErrBadArgument;
  *info = nullptr;
  *summary = nullptr;
  MailDB* db = nullptr;
  MsgError r = MailDB::OpenSummary(fPath, false, &db, false);
  if (r != 0 || !db) return r ? r : MsgErrFailure;
  *summary = db;
  *info = db->GetFolderInfoRecord();
  return 0;
}

// The display name a summary keeps (in its folder information's auxiliary
// text) replaces the name taken from the file name, once.
uint32_t MSG_FolderInfoMail::LoadCounts(bool force) {
  // Returns 0 where the base class returns kNotDone, so callers see a loaded mail folder as
  // success.
  if (!force && fNameLoaded) return 0;
  // While the tree is built, the folder cache's line stands in for the summary.
  if (!force && TakeCacheLine()) {
    fNameLoaded = true;
    return 0;
  }
  NeoFolderInfo* info = nullptr;
  MailDB* db = nullptr;
  uint32_t r = OpenSummaryInfo(&info, &db);
  if (r == 0) {
    if (info) {
      fExpunged = static_cast<int32_t>(info->ExpungedBytes());
      const char* shown = info->AuxText();
      // The stored name is taken only while none has been loaded, so a forced recount does not
      // replace the current name.
      if (!fNameLoaded && shown && *shown) ChangeFolderName(shown);
    }
    fNameLoaded = true;
    // The base method opens and closes the summary itself; db stays open around it and is closed
    // afterwards.
    r = MSG_FolderInfo::LoadCounts(true);
    db->Close(false);
  }
  // Set on failure too. Otherwise each FolderName call on a folder with an unreadable summary
  // would try to open it again.
  fNameLoaded = true;
  return r;
}

// The first call may read the folder cache or open the summary. The pointer is good only until the
// name changes.
const char* MSG_FolderInfoMail::FolderName() {
  if (!fNameLoaded) {
    if (fDepth == 1) {
      ChangeFolderName(FE_MessageText(kMsgLocalMail));
      fNameLoaded = true;
    } else {
      LoadCounts(false);
    }
  }
  return fName;
}

void MSG_FolderInfoMail::RefreshSpecialFlags() {
  // The folders' paths start with the directory expanded ("~/zqmail/" on a
  // new profile), without its trailing "/"; a location may name it as
  // written.
  const std::string written = ReadPref("mail.directory");
  const std::string dir = MSG_LocalMailDirectory();
  const std::string path = fPath ? fPath : "";
  auto sentAt = [&](const char* pref) {
    std::string v = MSG_ExpandHomePath(ReadPref(pref));
    // Unset, or naming the mail directory itself in either spelling, the location means the
    // default folder inside it: with the directory at "/home/u/mail" and a folder name of "Sent",
    // that is "/home/u/mail/Sent".
    if (v.empty() || v == written || v == dir) v = dir + "/" + FE_MessageText(kMsgSentFolderName);
    return v;
  };
  const bool sent = !dir.empty() && (path == sentAt("mail.default_fcc") || path == sentAt("news.default_fcc"));
  // Flags are cleared as well as set, so running this again after a preference changed takes the
  // mark off the old folder.
  if (sent) AddFlagBits(folderflag::kSent);
  else ClearFlagBits(folderflag::kSent);
  // A location is a path or a "mailbox:" URL; unset, it is the folder of
  // the localized name in the mail directory, and an IMAP one is not local.
  auto located = [&](const char* pref, int nameId) {
    std::string v = MSG_ExpandHomePath(ReadPref(pref));
    if (StartsNoCase(v, "IMAP:")) return false;
    if (v.empty()) {
      if (dir.empty()) return false;
      v = dir + "/" + FE_MessageText(nameId);
    } else if (StartsNoCase(v, "mailbox:") && (v.substr(8) == dir || v.substr(8) == written)) {
      v = "mailbox:" + dir + "/" + FE_MessageText(nameId);
    }
    return path == v || (StartsNoCase(v, "mailbox:") && path == v.substr(8));
  };
  if (located("mail.default_drafts", 15096)) AddFlagBits(folderflag::kDrafts);
  else ClearFlagBits(folderflag::kDrafts);
  if (located("mail.default_templates", 15373)) AddFlagBits(folderflag::kTemplates);
  else ClearFlagBits(folderflag::kTemplates);
}

MSG_FolderInfoMail* MSG_FolderInfoMail::CreateFromPath(const char* path, uint8_t depth, uint32_t flags) {
  const std::string p = path ? path : "";
  const std::string name = LastComponent(p.c_str());
  // An over-long mailbox file is renamed on disk to a shorter name, and its full name is kept in
  // the summary's auxiliary text, where LoadCounts finds it. If the rename cannot be done, the
  // folder is built on the original path.
  if (name.size() > kMaxFileName) {
    const std::string dir = DirectoryOf(p);
    char* shorter = MakeSafeFileName(name.c_str(), dir.c_str());
    if (shorter && name != shorter) {
      const std::string moved = dir + "/" + shorter;
      const bool ok = !Exists(moved) && rename(p.c_str(), moved.c_str()) == 0;
      free(shorter);
      if (ok) {
        auto* folder = new MSG_FolderInfoMail(strdup(moved.c_str()), depth, flags);
        folder->ChangeFolderName(name.c_str());
        MailDB* db = nullptr;
        MsgError r = MailDB::OpenSummary(moved.c_str(), true, &db, false);
        // MsgErrSummaryCreated is a success here: the summary did not exist and was just made.
        if (db && (r == 0 || r == MsgErrSummaryCreated)) {
          if (NeoFolderInfo* info = db->GetFolderInfoRecord()) info->SetAuxText(name.c_str());
          db->Close(true);
          MailDB::StampSummaryValid(moved.c_str(), 0, 0);
        }
        return folder;
      }
    } else {
      free(shorter);
    }
  }
  return new MSG_FolderInfoMail(strdup(p.c_str()), depth, flags);
}

// Returns 1 for success and 0 for failure, unlike the error codes of its neighbours. The forced
// load passes over the folder cache, and an unread count of -1 becomes -2.
int MSG_FolderInfoMail::RefreshCounts() {
  int r = LoadCounts(true);
  if (fUnread == -1) fUnread = -2;
  return r == 0;
}

MSG_FolderInfoMail* MSG_FolderInfoMail::FindFolderWithPath(const char* path) {
  if (path && fPath && strcmp(path, fPath) == 0) return this;
  for (int i = 0; i < ChildCount(); ++i)
    if (MSG_FolderInfoMail* m = ChildAt(i)->AsMailFolder())
      if (MSG_FolderInfoMail* f = m->FindFolderWithPath(path)) return f;
  return nullptr;
}

void MSG_FolderInfoMail::RescanFolderFiles(bool (*mayDrop)(MSG_FolderInfo* folder)) {
  if (!fPath) return;
  // A folder that is a directory holds its children directly; a mailbox file keeps them in
  // "NAME.sbd" beside it.
  const std::string dir = IsDirectory(fPath) ? std::string(fPath) : std::string(fPath) + ".sbd";
  std::vector<std::string> names;
  if (IsDirectory(dir)) ListDirectory(dir, &names);
  std::vector<std::string> onDisk;
  for (const std::string& e : names) {
    if (IsNotAFolderFile(e.c_str())) continue;
    std::string path = e[0] == '/' ? dir + e : dir + "/" + e;
    // Such a directory belongs to the mailbox of the same name and is read when that mailbox is
    // scanned.
    if (e.size() >= 4 && strcasecmp(e.c_str() + e.size() - 4, ".sbd") == 0 && IsDirectory(path)) continue;
    onDisk.push_back(std::move(path));
  }
  // A folder goes only if mayDrop agrees for it and for everything beneath it; a null mayDrop
  // agrees to all.
  auto droppable = [mayDrop](MSG_FolderInfo* top) {
    MSG_FolderWalker walk(top);
    for (MSG_FolderInfo* f = walk.Start(); f; f = walk.Step())
      if (mayDrop && !mayDrop(f)) return false;
    return true;
  };
  // Runs backwards because detaching a child shifts the ones after it.
  for (int i = ChildCount() - 1; i >= 0; --i) {
    MSG_FolderInfoMail* child = ChildAt(i)->AsMailFolder();
    if (!child || !child->fPath || Exists(child->fPath) || !droppable(child)) continue;
    // Only the nodes go; false leaves whatever is still on disk untouched.
    child->DeleteSubtree(false);
    child->AnnounceRemoved();
    DetachChild(child);
    delete child;
  }
  // Collected after the drops and before the additions, so the recursion at the end visits the
  // surviving folders and not the new ones, which ScanFolderTree has just read in full.
  std::vector<MSG_FolderInfoMail*> known;
  for (int i = 0; i < ChildCount(); ++i)
    if (MSG_FolderInfoMail* m = ChildAt(i)->AsMailFolder()) known.push_back(m);
  for (const std::string& path : onDisk) {
    bool have = false;
    for (MSG_FolderInfoMail* m : known) have = have || (m->fPath && path == m->fPath);
    if (have) continue;
    const bool directory = IsDirectory(path);
    MSG_FolderInfoMail* made = ScanFolderTree(path.c_str(), static_cast<uint8_t>(fDepth + 1), this);
    if (!made) continue;
    fFlags |= folderflag::kDirectory;
    if (!directory) made->AnnounceAdded();  // a directory's folder announces itself
  }
  for (MSG_FolderInfoMail* m : known) m->RescanFolderFiles(mayDrop);
}

std::vector<uint32_t> MSG_FolderInfoMail::TakeFilterMovedKeys() {
  std::vector<uint32_t> keys;
  // The swap empties the member, so each batch of keys is handed out once.
  keys.swap(fFilterMovedKeys);
  return keys;
}

// Builds the node for path and everything beneath it. With a parent the new folder belongs to that
// parent, without one to the caller. Null means the path does not exist or is an ".sbd" directory.
MSG_FolderInfoMail* MSG_FolderInfoMail::ScanFolderTree(const char* path, uint8_t depth, MSG_FolderInfo* parent) {
  std::string p = path ? path : "";
  std::string n = LastComponent(p.c_str());
  uint32_t flags = folderflag::kMail;
  // The special names count only directly below the mail directory; deeper down a folder called
  // like the inbox is an ordinary one. With an IMAP server the local inbox name is ordinary too.
  if (depth == 2) {
    if (n == FE_MessageText(kMsgInboxFolderName) && !UsesImapServer()) flags = folderflag::kInbox | folderflag::kMail;
    else if (n == FE_MessageText(kMsgTrashFolderName)) flags = folderflag::kTrash | folderflag::kMail;
    else if (n == FE_MessageText(kMsgUnsentMessagesFolderName) || n == "Outbox")
      flags = folderflag::kQueue | folderflag::kMail;
  }
  if (IsDirectory(p)) {
    if (n.size() >= 4 && strcasecmp(n.c_str() + n.size() - 4, ".sbd") == 0) return nullptr;
    auto* folder =
        new MSG_FolderInfoMail(strdup(p.c_str()), depth, flags | folderflag::kDirectory | folderflag::kElided);
    // Done before InsertChild, since CompareFolders ranks by these flags.
    folder->RefreshSpecialFlags();
    if (parent) parent->InsertChild(folder);
    folder->AnnounceAdded();
    std::vector<std::string> names;
    ListDirectory(p, &names);
    for (const std::string& e : names)
      if (!folder->IsNotAFolderFile(e.c_str()))
        ScanFolderTree((e[0] == '/' ? p + e : p + "/" + e).c_str(), static_cast<uint8_t>(depth + 1), folder);
    return folder;
  }
  if (!Exists(p)) return nullptr;
  MSG_FolderInfoMail* folder = CreateFromPath(p.c_str(), depth, flags);
  folder->RefreshSpecialFlags();
  folder->FolderName();  // the display name places it among its siblings
  if (parent) parent->InsertChild(folder);
  // Counts taken from the cache line spare opening the summary, which matters when a large tree is
  // built.
  if (!folder->CountsFromCache()) folder->RefreshCounts();
  folder->SummaryFolderFlags();
  const std::string sbd = std::string(folder->fPath) + ".sbd";
  if (IsDirectory(sbd)) {
    // A folder first found to have children starts out closed.
    if (!(folder->fFlags & folderflag::kDirectory)) folder->fFlags |= folderflag::kElided;
    folder->fFlags |= folderflag::kDirectory;
    std::vector<std::string> names;
    ListDirectory(sbd, &names);
    for (const std::string& e : names)
      if (!folder->IsNotAFolderFile(e.c_str()))
        ScanFolderTree((sbd + "/" + e).c_str(), static_cast<uint8_t>(depth + 1), folder);
  }
  return folder;
}

// Returns a malloc'd name. Control characters and slashes become "_", and so does a leading dot,
// which would hide the file: "a/b" gives "a_b", ".x" gives "_x", ".." gives "__".
char* MSG_FolderInfoMail::MakeSafeFileName(const char* name, const char* directory) {
  std::string n = name ? name : "";
  if (n.size() > kMaxFileName) {
    size_t cut = kMaxFileName;
    while (cut > 0 && (static_cast<unsigned char>(n[cut]) & 0xC0) == 0x80) --cut;  // whole characters only
    n.resize(cut);
  }
  std::string dir = directory ? directory : ".";
  bool changed = false;
  for (char& c : n)
    if (static_cast<unsigned char>(c) <= 30 || c == '/') {
      c = '_';
      changed = true;
    }
  if (n.empty() || n == "." || n == "..") {
    n = n.empty() ? "_" : std::string(n.size(), '_');
    changed = true;
  } else if (n[0] == '.') {
    n[0] = '_';
    changed = true;
  }
  // A name counts as taken when its summary file exists, not the mailbox, so callers still test
  // the mailbox path.
  auto taken = [&](const std::string& candidate) { return Exists(SummaryPathOf(dir + "/" + candidate)); };
  if (!changed && !taken(n)) return strdup(n.c_str());
  // The last two characters become a counter: "Work" turns into "WoAA", then "WoAB" up to "WoAZ",
  // then "WoBA". When the letters run out the loop gives up and the name returned may still be
  // taken.
  if (taken(n)) {
    if (n.size() == 1) {
      n = "A";
    } else {
      n[n.size() - 1] = 'A';
      n[n.size() - 2] = 'A';
    }
    while (taken(n)) {
      char& last = n[n.size() - 1];
      if (last < 'Z') {
        ++last;
        continue;
      }
      if (n.size() == 1) break;
      last = 'A';
      char& before = n[n.size() - 2];
      if (before >= 'Z') break;
      ++before;
    }
  }
  return strdup(n.c_str());
}

// Tries prefix0 to prefix255 and returns the first that neither this folder nor other has as a
// child, malloc'd; null when all 256 are in use.
char* MSG_FolderInfoMail::FreeChildName(const char* prefix, MSG_FolderInfo* other) {
  char name[300];
  for (int i = 0; i < 256; ++i) {
    snprintf(name, sizeof name, "%s%d", prefix ? prefix : "", i);
    if (!HasChildNamed(name) && !(other && other->HasChildNamed(name))) return strdup(name);
  }
  return nullptr;
}

// Positive means children remain. Otherwise the result is that of rmdir: 0 when the directory
// went, -1 when it was missing or still held files, which rmdir never removes.
int MSG_FolderInfoMail::DetachChild(MSG_FolderInfo* folder) {
  int left = MSG_FolderInfo::DetachChild(folder);
  if (left > 0) return left;
  return rmdir((std::string(fPath) + ".sbd").c_str());
}

int MSG_FolderInfoMail::MakeChildFolder(const char* name, MSG_FolderInfo** folder, int* position) {
  std::string base = fPath;
  std::string dir = fDepth >= 2 ? base + ".sbd" : base;
  if (fDepth >= 2) {
    if (!Exists(dir)) {
      if (mkdir(dir.c_str(), 0700) != 0) return kMsgErrCannotMakeDirectory;
    } else if (!IsDirectory(dir)) {
      return kMsgErrCannotMakeDirectory;
    }
  }
  char* file = MakeSafeFileName(name, dir.c_str());
  if (!file) return -207;
  std::string path = dir + "/" + file;
  free(file);
  if (Exists(path)) return kMsgErrFolderExists;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return kMsgErrCannotCreateFolder;
  // Sets owner-only access whatever the umask gave the new file.
  fchmod(fileno(f), 0600);
  fclose(f);
  MailDB* db = nullptr;
  MsgError r = MailDB::OpenSummary(path.c_str(), true, &db, false);
  if ((r != 0 && r != MsgErrSummaryCreated) || !db) {
    // Without a summary the display name would have nowhere to live, so the empty mailbox is taken
    // back.
    unlink(path.c_str());
    return kMsgErrCannotCreateFolder;
  }
  // The summary keeps the name as typed while the file carries the cleaned one: "a/b" is shown,
  // "a_b" is on disk. It must be stored before ScanFolderTree, which reads it back.
  if (NeoFolderInfo* info = db->GetFolderInfoRecord()) info->SetAuxText(name);
  db->Close(true);
  MailDB::StampSummaryValid(path.c_str(), 0, 0);
  MSG_FolderInfoMail* made = ScanFolderTree(path.c_str(), static_cast<uint8_t>(fDepth + 1), this);
  if (!made) return -207;
  fFlags |= folderflag::kDirectory;
  made->RecountAndAnnounce();
  if (folder) *folder = made;
  if (position) *position = fChildren.FindFrom(0, made);
  return 0;
}

// With "/m/Work.sbd/" and "/m/Jobs.sbd/", the path "/m/Work.sbd/A" becomes "/m/Jobs.sbd/A". The
// trailing slash that RenameFolder passes keeps similar names from matching. A path that does not
// match stays, but its children are still visited.
void MSG_FolderInfoMail::RewritePaths(const std::string& oldPrefix, const std::string& newPrefix) {
  std::string p = fPath;
  if (p.compare(0, oldPrefix.size(), oldPrefix) == 0) {
    std::string np = newPrefix + p.substr(oldPrefix.size());
    free(fPath);
    fPath = strdup(np.c_str());
  }
  for (int i = 0; i < ChildCount(); ++i)
    if (MSG_FolderInfoMail* m = ChildAt(i)->AsMailFolder()) m->RewritePaths(oldPrefix, newPrefix);
}

int MSG_FolderInfoMail::RenameFolder(const char* newName) {
  // A copy or compaction under way here or beneath keeps its file's path: a
  // compacted file would come back under the old name, beside the renamed
  // folder that still holds every message.
  MSG_FolderWalker walk(this);
  for (MSG_FolderInfo* f = walk.Start(); f; f = walk.Step())
    if (!f->HoldsCopyLock(nullptr)) return kMsgErrFolderInUse;
  const std::string oldPath = fPath;
  const std::string dir = DirectoryOf(oldPath);
  char* file = MakeSafeFileName(newName, dir.c_str());
  if (!file) return -207;
  const std::string newPath = dir + "/" + file;
  free(file);
  if (newPath != oldPath && Exists(newPath)) return kMsgErrFolderExists;
  int r = MSG_FolderInfo::RenameFolder(newName);
  if (r != 0) return r;
  bool renamedDisplayName = false;
  const std::string oldSummary = SummaryPathOf(oldPath), newSummary = SummaryPathOf(newPath);
  MessageDB* open = MessageDB::FindOpen(oldSummary.c_str());
  // An open summary may be in use elsewhere, so the object is kept: its file is closed, renamed
  // and reopened under the new path.
  if (open) open->CloseFile(true);
  if (Exists(oldSummary) && rename(oldSummary.c_str(), newSummary.c_str()) != 0) return kMsgErrCannotCreateFolder;
  if (open && open->OpenFile(newSummary.c_str(), false) == 0) {
    if (NeoFolderInfo* info = open->GetFolderInfoRecord()) info->SetAuxText(newName);
    open->Commit(false);
  } else if (!open && Exists(newSummary)) {
    // Stamped under the new mailbox name once the file has moved.
    renamedDisplayName = true;
  }
  if (rename(oldPath.c_str(), newPath.c_str()) != 0) return kMsgErrCannotCreateFolder;
  if (renamedDisplayName) {
    MailDB* db = nullptr;
    if (MailDB::OpenSummary(newPath.c_str(), false, &db, false) == 0 && db) {
      if (NeoFolderInfo* info = db->GetFolderInfoRecord()) info->SetAuxText(newName);
      db->Close(true);
    }
  }
  if (IsDirectory(oldPath + ".sbd") && rename((oldPath + ".sbd").c_str(), (newPath + ".sbd").c_str()) != 0)
    return kMsgErrCannotCreateFolder;
  free(fPath);
  fPath = strdup(newPath.c_str());
  for (int i = 0; i < ChildCount(); ++i)
    if (MSG_FolderInfoMail* m = ChildAt(i)->AsMailFolder()) m->RewritePaths(oldPath + ".sbd/", newPath + ".sbd/");
  return 0;
}

int MSG_FolderInfoMail::RemoveFiles() {
  const std::string summary = SummaryPathOf(fPath);
  // Closed by force first, so nobody goes on writing to a summary whose file is gone.
  if (MessageDB* open = MessageDB::FindOpen(summary.c_str())) open->ForceClose();
  unlink(summary.c_str());
  // A mailbox that is already missing counts as deleted; it is an error only if the path still
  // exists afterwards.
  if (unlink(fPath) != 0 && Exists(fPath)) return kMsgErrCannotDelete;
  return 0;
}

int MSG_FolderInfoMail::CheckCopyDestination(MSG_FolderInfo* d) {
  if (!d || (!d->AsMailFolder() && d->FolderKind() != 1)) return kMsgErrMailFile;
  if (d == this) return kMsgErrSameFolder;
  if (d->FlagWord() & folderflag::kQueue) {
    const char* n = d->FolderName();
    return n && strcasecmp(n, "Outbox") == 0 ? -458 : -402;
  }
  if (d->SummaryFolderFlags() & 0x40) return -456;  // it cannot hold messages
  return 0;
}

// --- copying out of a local folder ---------------------------------------------------

int MSG_FolderInfoMail::CopyBegin(CopyState* s) {
  // The result steers the caller: 0 means go on with CopyStep, 101 means there is nothing left to
  // do, anything else is an error. Files and buffer stay in the state even on failure; whoever
  // owns the state closes them.
  int r = CheckCopyDestination(s->destination);
  if (r) return r;
  s->file = XP_FileOpenByType(fPath, XPFile_MailFolder, "rb");
  if (!s->file) return kMsgErrMailFile;
  // Settles for less when memory is short: 10240, 5120, 2560, then 1280 bytes before giving up.
  for (uint32_t size = 10240; size > 1024 && !s->buffer; size /= 2) {
    s->buffer = static_cast<char*>(malloc(size));
    if (s->buffer) s->bufferSize = size;
  }
  if (!s->buffer) return -207;
  if (s->destination->FolderKind() == 1) {
    // Offline the copy is done here at once. Online the mailbox is open for
    // the server's append, which the IMAP copy of the panes runs; the local
    // steps below refuse an IMAP destination.
    if (!NET_WorkingOffline()) return 0;
    r = MSG_CopyLocalToImapOffline(s);
    return r < 0 ? r : 101;
  }
  if (s->keys.Count() == 0 || !s->sourceSummary) return 101;
  NeoMessageHdr* first = s->sourceSummary->HeaderForKey(s->keys.Item(0));
  if (!first) return 101;
  // Only the first message is weighed against the free space. A disk that fills up later is
  // noticed by the write check in CopyStep.
  const uint32_t size = first->ByteLength();
  first->release();
  MSG_FolderInfoMail* d = s->destination->AsMailFolder();
  if (BytesFreeOnDisk(DirectoryOf(d->Path())) < size) return kMsgErrMailFile;
  struct stat st;
  // The length before the copy is what CopyStep cuts the file back to if the final sync fails.
  s->appendStart = stat(d->Path(), &st) == 0 ? static_cast<uint32_t>(st.st_size) : 0;
  // A mailbox whose last line is unfinished gets a line feed first; otherwise the first copied
  // message would run on from that line instead of starting its own.
  const bool cut = !MSG_FolderEndsLine(d->Path());
  s->appendFile = XP_FileOpenByType(d->Path(), XPFile_MailFolder, "ab");
  if (s->appendFile && cut && fputc('\n', s->appendFile) == EOF) return kMsgErrMailFile;
  return s->appendFile ? 0 : kMsgErrMailFile;
}

// Copies at most one buffer per call: a message of 25000 bytes with a 10240-byte buffer takes
// three steps of 10240, 10240 and 4520. Returns 100 while more remains and 101 at the end.
int MSG_FolderInfoMail::CopyStep(CopyState* s) {
  MSG_FolderInfoMail* d = s->destination ? s->destination->AsMailFolder() : nullptr;
  if (!s->file || !s->appendFile || !d) return kMsgErrMailFile;
  // The first step takes the lock and later ones find it held; CopyEnd gives it back.
  if (!d->HoldsCopyLock(this)) {
    if (d->AcquireCopyLock(this) != 0) return kMsgErrFolderInUse;
  }
  const uint32_t count = s->keys.Count();
  NeoMessageHdr* h = s->sourceSummary->HeaderForKey(s->keys.Item(s->index));
  if (!h) return kMsgErrNotEnoughRoom;
  const uint32_t length = h->ByteLength();
  if (fseek(s->file, static_cast<long>(h->MessageOffset() + s->doneOfMessage), SEEK_SET) != 0) {
    h->release();
    return kMsgErrMailFile;
  }
  fseek(s->appendFile, 0, SEEK_END);
  if (s->doneOfMessage == 0) {
    // The offset where the copy begins becomes its key, and it is also where the file is cut if
    // this message fails.
    s->newKey = static_cast<uint32_t>(ftell(s->appendFile));
    if (s->context && s->context->ops) {
      char text[400];
      snprintf(text, sizeof text, FE_MessageText(s->isMove ? kMsgMovingMessages : kMsgCopyingMessages),
               static_cast<unsigned long>(s->index + 1), static_cast<unsigned long>(count),
               d->FolderName() ? d->FolderName() : "");
      if (s->context->ops->showProgressText) s->context->ops->showProgressText(s->context, text);
      if (s->context->ops->setProgressPercent)
        s->context->ops->setProgressPercent(s->context, static_cast<int32_t>((s->index + 1) * 100 / count));
    }
    if (s->destinationSummary) {
      auto* copy = new MailMessageHdr;
      copy->CopyFrom(h, s->sourceSummary->Database(), s->destinationSummary->Database());
      copy->AssignKey(s->newKey);
      // The header goes in before the bytes are copied, so a failure further down has to delete it
      // again. A null destinationSummary skips this and only the mailbox file grows.
      s->destinationSummary->AddHeader(copy, nullptr, true);
      // A message at offset 0 is keyed by the summary.
      s->newKeys.Append(copy->Key());
    }
    if (s->undo && s->undo->State() == 0) {
      s->undo->RecordNewKey(s->newKeys.Count() ? s->newKeys.Item(s->newKeys.Count() - 1) : s->newKey);
      s->undoKeysRecorded++;
    }
  }
  h->release();
  const uint32_t left = length - s->doneOfMessage;
  const size_t want = left < s->bufferSize ? left : s->bufferSize;
  size_t got = fread(s->buffer, 1, want, s->file);
  // Only the message under way is undone; those finished in earlier steps stay in the destination.
  auto undo = [&](int error) {
    // The destination goes back to where this message began.
    fclose(s->appendFile);
    s->appendFile = nullptr;
    XP_FileTruncateByType(d->Path(), XPFile_MailFolder, s->newKey);
    if (s->destinationSummary && s->newKeys.Count()) {
      s->destinationSummary->DeleteMessage(s->newKeys.Item(s->newKeys.Count() - 1), nullptr, true);
      s->newKeys.RemoveItems(s->newKeys.Count() - 1, 1);
    }
    return error;
  };
  if (got != want) return undo(kMsgErrMailFile);  // the source ended inside a message
  if (fwrite(s->buffer, 1, got, s->appendFile) != got || ferror(s->appendFile)) return undo(kMsgErrNotEnoughRoom);
  s->doneOfMessage += static_cast<uint32_t>(got);
  if (s->doneOfMessage >= length) {
    s->doneOfMessage = 0;
    ++s->index;
  }
  if (s->index < count) return 100;
  // Everything is in the destination only once it is synced and closed.
  FILE* out = s->appendFile;
  s->appendFile = nullptr;
  if (XP_FileCloseSync(out) != 0) {
    // After a failed sync none of the copies can be relied on, so the file returns to its length
    // before the copy and their headers are dropped.
    XP_FileTruncateByType(d->Path(), XPFile_MailFolder, s->appendStart);
    for (uint32_t i = 0; i < s->newKeys.Count() && s->destinationSummary; ++i)
      s->destinationSummary->DeleteMessage(s->newKeys.Item(i), nullptr, true);
    return kMsgErrMailFile;
  }
  // A summary that was missing or stale when the copy began holds none of
  // the copies: stamping it would pass it off as matching the file.
  if (s->destinationSummary) {
    s->destinationSummary->Close(true);
    s->destinationSummary = nullptr;
    MailDB::StampSummaryValid(d->Path(), 0, 0);
  }
  d->RecountAndAnnounce();
  RecordCopyUndo(s);
  if (s->isMove && s->sourceSummary) {
    // Must come before the deletion: it finds the messages in the file through their headers in
    // the source summary. The source loses its messages only here, once the destination is synced
    // and closed.
    ForgetMovedPop3Messages(s, s->sourceSummary, s->keys);
    s->sourceSummary->DeleteMessages(s->keys, nullptr);
    RecountAndAnnounce();
  }
  fclose(s->file);
  s->file = nullptr;
  s->finished = true;
  return 101;
}

// The copy's undo entry takes the new keys its steps recorded, pairwise
// with the source keys; a copy that ends otherwise lets them go.
void MSG_FolderInfoMail::RecordCopyUndo(CopyState* s) {
  // Needs exactly one recorded key for each source key. Otherwise the keys stay queued and
  // MSG_ReleaseCopyUndo drains them.
  if (!s->undo || s->undo->State() != 0 || s->undoKeysRecorded != s->keys.Count()) return;
  auto* action = new MoveCopyUndoAction(this, s->destination, s->isMove, s->pane,
                                        s->keys.Count() ? s->keys.Item(0) : kUndoNoKey, s->nextKey);
  for (uint32_t i = 0; i < s->keys.Count(); ++i) {
    const uint32_t key = s->undo->NextNewKey();
    if (action) {
      action->AddSourceKey(s->keys.Item(i));
      action->AddDestinationKey(key);
    }
  }
  // The keys have been drawn from the queue, so MSG_ReleaseCopyUndo must not draw them again.
  s->undoKeysRecorded = 0;
  if (action) s->undo->AddUndoObject(action);
}

std::string MSG_FolderInfoMail::MessageIdOfKey(uint32_t key) {
  NeoFolderInfo* info = nullptr;
  MailDB* db = nullptr;
  if (OpenSummaryInfo(&info, &db) != 0 || !db) return "";
  std::string id;
  if (MailMessageHdr* h = db->GetMailHdrForKey(key)) {
    char buffer[1024] = "";
    h->MessageIdText(buffer, sizeof buffer, db->Database());
    id = buffer;
    h->release();
  }
  db->Close(false);
  return id;
}

// The result runs parallel to ids, or is empty: one id that is blank or not found voids the whole
// answer, so callers never get a partial match.
std::vector<uint32_t> MSG_FolderInfoMail::KeysOfMessageIds(const std::vector<std::string>& ids) {
  std::vector<uint32_t> found;
  NeoFolderInfo* info = nullptr;
  MailDB* db = nullptr;
  if (OpenSummaryInfo(&info, &db) != 0 || !db) return found;
  XPUint32Array all;
  db->ListAllKeys(&all);
  struct Best {
    bool any = false;
    uint32_t key = 0;
    bool deleted = true;
  };
  std::map<std::string, Best> best;
  for (const std::string& id : ids) best.emplace(id, Best{});
  for (uint32_t i = 0; i < all.Count(); ++i) {
    MailMessageHdr* h = db->GetMailHdrForKey(all.Item(i));
    if (!h) continue;
    char buffer[1024] = "";
    h->MessageIdText(buffer, sizeof buffer, db->Database());
    const bool deleted = (h->FlagBits() & msgflag::kImapDeleted) != 0;
    const uint32_t key = h->Key();
    h->release();
    auto it = best.find(buffer);
    if (it == best.end() || !buffer[0]) continue;
    Best& b = it->second;
    // A message not marked deleted wins over a deleted one, then the higher key wins. With key 10
    // live and 50 deleted the answer is 10; with 10 and 30 both live it is 30.
    if (!b.any || (b.deleted && !deleted) || (b.deleted == deleted && key > b.key)) b = Best{true, key, deleted};
  }
  db->Close(false);
  for (const std::string& id : ids) {
    auto it = best.find(id);
    if (id.empty() || it == best.end() || !it->second.any) return {};
    found.push_back(it->second.key);
  }
  return found;
}

void MSG_ReleaseCopyUndo(CopyState* s) {
  if (!s || !s->undo) return;
  // Keys left over from an unfinished copy are drawn and dropped, or the next copy would pair them
  // with its own messages.
  for (; s->undoKeysRecorded > 0; --s->undoKeysRecorded) s->undo->NextNewKey();
  s->undo->Release();
  s->undo = nullptr;
}

void MSG_FolderInfo::UpdatePendingAfterCopy(MSG_FolderInfo* destination, const XPUint32Array& keys, bool countUnread,
                                            bool unreadDefault) {
  // Pending counts are kept for IMAP destinations only. This folder is the source, whose summary
  // tells which messages are unread: three keys with one read add 3 to the pending total and 2 to
  // the pending unread.
  if (!destination || destination->FolderKind() != 1) return;
  destination->fPendingTotal += static_cast<int32_t>(keys.Count());
  if (countUnread) {
    NeoFolderInfo* info = nullptr;
    MailDB* db = nullptr;
    int32_t unread = 0;
    if (OpenSummaryInfo(&info, &db) == 0 && db) {
      for (uint32_t i = 0; i < keys.Count(); ++i) {
        bool read = !unreadDefault;
        // A message whose state cannot be read counts as unreadDefault says; if the summary will
        // not open, that holds for all the keys at once.
        if (db->IsRead(keys.Item(i), &read) != 0) read = !unreadDefault;
        if (!read) unread++;
      }
      db->Close(false);
    } else {
      unread = unreadDefault ? static_cast<int32_t>(keys.Count()) : 0;
    }
    destination->fPendingUnread += unread;
  }
  destination->RecountAndAnnounce();
}

// Moved messages that the POP3 server still keeps are deleted there at the
// next fetch, when the user asks for that: their X-UIDL lines name them.
void MSG_FolderInfoMail::ForgetMovedPop3Messages(CopyState* s, MailDB* sourceSummary, const XPUint32Array& keys) {
  bool deleteLeft = false, leaveOnServer = false;
  PREF_ReadBool("mail.delete_mail_left_on_server", &deleteLeft);
  if (!deleteLeft || !s->file || !sourceSummary) return;
  PREF_ReadBool("mail.leave_on_server", &leaveOnServer);
  // The file belongs to the copy, so its position is put back at the end.
  const long saved = ftell(s->file);
  Pop3UidlState* state = nullptr;
  bool loaded = false, changed = false;
  char line[512];
  for (uint32_t i = 0; i < keys.Count(); ++i) {
    MailMessageHdr* h = sourceSummary->GetMailHdrForKey(keys.Item(i));
    if (!h) continue;
    const bool kept = (h->FlagBits() & 0x100000) != 0;
    const long start = static_cast<long>(h->MessageOffset());
    const long end = start + static_cast<long>(h->ByteLength());
    h->release();
    // Without the 0x100000 bit a message is searched only while the preference to leave mail on
    // the server is on.
    if ((!kept && !leaveOnServer) || fseek(s->file, start, SEEK_SET) != 0) continue;
    // The search ends at the message's end, at the blank line after the headers, or at the first
    // line holding X-UIDL, so body text is not read.
    while (ftell(s->file) < end && fgets(line, sizeof line, s->file)) {
      if (line[0] == '\n' || line[0] == '\r') break;  // the header block ended
      const char* at = strstr(line, "X-UIDL");
      if (!at) continue;
      if (strncmp(at, "X-UIDL: ", 8) == 0) {
        std::string uidl = at + 8;
        while (!uidl.empty() && (uidl.back() == '\n' || uidl.back() == '\r')) uidl.pop_back();
        if (!loaded) {
          // Set before the attempt, so a missing host or a failed load is not tried again for each
          // message.
          loaded = true;
          char* host = nullptr;
          if (PREF_ReadStringCopy("network.hosts.pop_server", &host) == 0 && host)
            state = NET_LoadPop3StateForHost(host);
          free(host);
        }
        NET_MarkPop3MessageForDeletion(state, uidl.c_str(), &changed);
      }
      break;
    }
  }
  if (changed) NET_SavePop3State(state);
  NET_FreePop3State(state);
  fseek(s->file, saved, SEEK_SET);
}

// --- copies queued as URL loads ---------------------------------------------------------

namespace {

std::vector<std::pair<ViewContext*, CopyState*>>& ContextCopies() {
  static std::vector<std::pair<ViewContext*, CopyState*>> copies;
  return copies;
}

// Removes the entry and passes ownership of the state to the caller; null when the context has
// none.
CopyState* TakeContextCopy(ViewContext* context) {
  auto& copies = ContextCopies();
  for (auto it = copies.begin(); it != copies.end(); ++it)
    if (it->first == context) {
      CopyState* state = it->second;
      copies.erase(it);
      return state;
    }
  return nullptr;
}

}  // namespace

CopyState* MSG_ContextCopyState(ViewContext* context) {
  for (auto& [c, state] : ContextCopies())
    if (c == context) return state;
  return nullptr;
}

// A context has at most one copy: a different one already there is discarded, which closes its
// files. A null state just clears the entry. With a null context nothing is taken over and the
// state stays with the caller.
void MSG_InstallContextCopyState(ViewContext* context, CopyState* state) {
  if (!context) return;
  CopyState* old = TakeContextCopy(context);
  if (old != state) MSG_DiscardCopyState(old);
  if (state) ContextCopies().push_back({context, state});
}

// For states made with new, since it deletes them; MSG_CopyMessagesNow keeps its own on the stack
// and does the same cleanup by hand.
void MSG_DiscardCopyState(CopyState* state) {
  if (!state) return;
  if (state->appendFile) fclose(state->appendFile);
  if (state->file) fclose(state->file);
  free(state->buffer);
  if (state->source) state->source->CopyEnd(state);
  if (state->sourceSummary) state->sourceSummary->Close(true);
  MSG_ReleaseCopyUndo(state);
  delete state;
}

// An IMAP source's steps wait for its server's results, which reach the
// copy through the IMAP module, never through these polled steps.
int MSG_BeginCopyMessages(ViewContext* context) {
  CopyState* state = MSG_ContextCopyState(context);
  return state && state->source && state->source->FolderKind() != 1 ? state->source->CopyBegin(state) : kMsgErrMailFile;
}

int MSG_RunCopyStep(ViewContext* context) {
  CopyState* state = MSG_ContextCopyState(context);
  return state && state->source ? state->source->CopyStep(state) : kMsgErrMailFile;
}

int MSG_CopyMessagesNow(MSG_FolderInfoMail* source, MSG_FolderInfoMail* destination, const XPUint32Array& keys,
                        bool isMove, ViewContext* context, UndoManager* undo) {
  if (source->FolderKind() == 1) return kMsgErrMailFile;  // its server's results would never come
  CopyState state;
  state.source = source;
  state.destination = destination;
  state.keys.CopyFrom(keys);
  state.isMove = isMove;
  state.context = context;
  if (MailDB::OpenSummary(source->Path(), false, &state.sourceSummary, false) != 0) return kMsgErrMailFile;
  if (undo) {
    // Balanced by the Release in MSG_ReleaseCopyUndo.
    undo->Retain();
    state.undo = undo;
  }
  MsgError r = MailDB::OpenSummary(destination->Path(), false, &state.destinationSummary, false);
  // The copy goes on without a destination summary: CopyStep then writes only the mailbox file and
  // leaves the summary unstamped.
  if (r != 0) state.destinationSummary = nullptr;
  int step = source->CopyBegin(&state);
  while (step == 0 || step == 100) step = source->CopyStep(&state);
  // A finished copy has already closed both files and cleared the pointers; these lines act after
  // an early end or an error.
  if (state.appendFile) fclose(state.appendFile);
  if (state.file) fclose(state.file);
  free(state.buffer);
  source->CopyEnd(&state);
  state.sourceSummary->Close(true);
  MSG_ReleaseCopyUndo(&state);
  return step == 101 ? 0 : step;
}

// --- moving and deleting folders ---------------------------------------------------------

int MSG_FolderInfoMail::MoveFilesUnder(const std::string& parentPath, uint8_t parentDepth) {
  const std::string oldPath = fPath;
  // Moving "/m/Old" under "/m/Work" at depth 2 gives "/m/Work.sbd/Old" at depth 3; under the mail
  // directory "/m" at depth 1 it stays "/m/Old" at depth 2.
  const std::string newPath = parentPath + (parentDepth > 1 ? ".sbd" : "") + "/" + LastComponent(fPath);
  if (rename(oldPath.c_str(), newPath.c_str()) != 0) return kMsgErrCannotCreateFolder;
  const std::string oldSummary = SummaryPathOf(oldPath), newSummary = SummaryPathOf(newPath);
  MessageDB* open = MessageDB::FindOpen(oldSummary.c_str());
  if (open) open->CloseFile(true);
  if (Exists(oldSummary) && rename(oldSummary.c_str(), newSummary.c_str()) != 0) return kMsgErrCannotCreateFolder;
  if (open) open->OpenFile(newSummary.c_str(), false);
  fDepth = static_cast<uint8_t>(parentDepth + 1);
  free(fPath);
  fPath = strdup(newPath.c_str());
  // Children move one by one into a new ".sbd" directory, working from the path and depth just set
  // above. The old directory is then empty and can be removed.
  if (HasChildren()) {
    if (mkdir((newPath + ".sbd").c_str(), 0700) != 0 && !IsDirectory(newPath + ".sbd"))
      return kMsgErrCannotCreateFolder;
    for (int i = 0; i < ChildCount(); ++i)
      if (MSG_FolderInfoMail* m = ChildAt(i)->AsMailFolder()) {
        int r = m->MoveFilesUnder(newPath, fDepth);
        if (r) return r;
      }
    rmdir((oldPath + ".sbd").c_str());
  }
  return 0;
}

// Detach the folder from its old parent first: InsertChild only points it here and leaves the
// other list as it is.
int MSG_FolderInfoMail::TakeFolder(MSG_FolderInfo* folder, int* position) {
  MSG_FolderInfoMail* mail = folder ? folder->AsMailFolder() : nullptr;
  if (!mail) return kMsgErrCannotCreateFolder;
  if (folder == this) return kMsgErrSameFolder;
  if (HasChildNamed(folder->FolderName())) return kMsgErrFolderExists;
  if (!HasChildren() && fDepth > 1) {
    const std::string sbd = std::string(fPath) + ".sbd";
    // The directory must exist before the files are renamed into it.
    if (IsDirectory(sbd) || mkdir(sbd.c_str(), 0700) == 0) fFlags |= folderflag::kDirectory | folderflag::kElided;
  }
  int r = mail->MoveFilesUnder(fPath, fDepth);
  if (r) return r;
  int at = InsertChild(folder);
  if (position) *position = at;
  return 0;
}

// Works from the last child and from the bottom up, stopping at the first error. This folder's own
// files go after its children, and its node is left for the caller to delete.
int MSG_FolderInfoMail::DeleteSubtree(bool deleteStorage) {
  int result = 0;
  while (ChildCount() > 0) {
    MSG_FolderInfo* child = ChildAt(ChildCount() - 1);
    if (MSG_FolderInfoMail* m = child->AsMailFolder()) result = m->DeleteSubtree(deleteStorage);
    child->AnnounceRemoved();
    // The base method is called by name because the mail version would also remove the ".sbd"
    // directory, even when deleteStorage is false.
    MSG_FolderInfo::DetachChild(child);
    delete child;
    if (result) return result;
  }
  if (deleteStorage) {
    result = RemoveFiles();
    rmdir((std::string(fPath) + ".sbd").c_str());
  }
  return result;
}

int MSG_FolderInfoMail::DeleteFolderFromSubtree(MSG_FolderInfo* folder, bool deleteStorage) {
  MSG_FolderInfo* parent = ParentOfFolder(folder);
  MSG_FolderInfoMail* mail = folder ? folder->AsMailFolder() : nullptr;
  if (!parent || !mail) return kMsgErrCannotDelete;
  int r = mail->DeleteSubtree(deleteStorage);
  if (r) return r;
  // The panes are told while the folder is still in the tree and its pointer is good. After the
  // delete below the caller's pointer is dead.
  folder->AnnounceRemoved();
  parent->DetachChild(folder);
  delete folder;
  return 0;
}
