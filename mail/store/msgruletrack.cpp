// The rule tracker; see msgruletrack.h. Every caller watches one folder, so
// the entries and decisions held are those of the last folder watched.
#include "mail/store/msgruletrack.h"

#include <map>

#include "mail/store/msgfilter.h"

namespace {

// Finds the mail filters that move messages into watched folders, asks a callback what to do with
// each, and applies the answers when the tracker is destroyed. Watch claims the master's slot in a
// process-wide map, opens the filter list and fills two parallel arrays, entries and decisions.
// The caller then carries out its folder operation, and the destructor looks up the new paths, so
// the tracker must outlive that operation. The hooks must be set beforehand, because without a
// path hook no rule is collected.
MSG_RuleTrackerHooks gHooks;

std::map<MSG_Master*, MSG_RuleTracker*>& Slots() {
  static std::map<MSG_Master*, MSG_RuleTracker*> slots;
  return slots;
}

std::string PathOf(void* folder) { return gHooks.pathOf && folder ? gHooks.pathOf(folder) : std::string(); }

}  // namespace

void MSG_SetRuleTrackerHooks(const MSG_RuleTrackerHooks& hooks) { gHooks = hooks; }

MSG_RuleTracker::MSG_RuleTracker(MSG_Master* master, MSG_RuleTrackCallback callback, void* data)
    : master_(master), callback_(callback), callbackData_(data) {}

void MSG_RuleTracker::ClearEntries() {
  // The array holds plain pointers, so the entries are deleted one by one before it is cleared;
  // the rules they point to are left alone.
  for (int i = 0; i < entries_.Count(); ++i) delete static_cast<MSG_RuleTrackEntry*>(entries_.Item(i));
  entries_.Clear();
  decisions_.Clear();
}

bool MSG_RuleTracker::WatchFolders(const MSG_TrackedFolder* folders, int32_t count) {
  return Watch(folders, count, false);
}

bool MSG_RuleTracker::WatchFoldersForDelete(const MSG_TrackedFolder* folders, int32_t count) {
  return Watch(folders, count, true);
}

bool MSG_RuleTracker::Watch(const MSG_TrackedFolder* folders, int32_t count, bool isDelete) {
  isDelete_ = isDelete;
  // The slot is tested before holdsSlot_ is set, so a tracker refused here does not erase the
  // other tracker's slot when it is destroyed.
  if (count <= 0 || !folders || holdsSlot_ || Slots().count(master_)) return false;
  folders_.assign(folders, folders + count);
  Slots()[master_] = this;
  holdsSlot_ = true;
  void* listFolder = folders[0].isImap ? folders[0].folder : gHooks.localInbox ? gHooks.localInbox(master_) : nullptr;
  if (MSG_FilterListOpenForFolder(master_, listFolder, filterListMail, &filterList_) != FilterError_Success ||
      !filterList_)
    return false;
  dirty_ = false;
  for (int32_t f = 0; f < count; ++f) {
    ClearEntries();
    const std::string path = PathOf(folders[f].folder);
    if (path.empty()) continue;
    for (int i = 0; i < filterList_->Count(); ++i) {
      MSG_Filter* filter = filterList_->At(i);
      if (filter->type == filterInboxJavaScript || filter->type == filterNewsJavaScript || !filter->rule) continue;
      MSG_Rule* rule = filter->rule;
      if (rule->action != acMoveToFolder || rule->targetPath.empty()) continue;
      const std::string& target = rule->targetPath;
      // The ".sbd/" part keeps siblings out: watching /m/Work takes /m/Work.sbd/A with the tail
      // ".sbd/A", but not /m/Workshop.
      if (target == path || target.rfind(path + ".sbd/", 0) == 0)
        entries_.Append(new MSG_RuleTrackEntry{rule, target.substr(path.size())});
    }
    if (entries_.Count() == 0 || !callback_) continue;
    decisions_.Resize(static_cast<uint32_t>(entries_.Count()));
    // Each decision starts at 1, a value the destructor does nothing for, so a callback that sets
    // nothing leaves the rules as they are.
    for (uint32_t i = 0; i < decisions_.Count(); ++i) decisions_.SetItem(i, 1);
    callback_(callbackData_, &entries_, &decisions_, isDelete);
    for (uint32_t i = 0; i < decisions_.Count(); ++i)
      if (decisions_.Item(i) == 3) return false;
  }
  return true;
}

void MSG_RuleTracker::SetFollowPath(int32_t index, const std::string& path) {
  if (index < 0 || static_cast<size_t>(index) >= folders_.size()) return;
  followPaths_.resize(folders_.size());
  followPaths_[static_cast<size_t>(index)] = path;
}

void MSG_RuleTracker::Abandon() {
  // With the decisions back at 1 the destructor changes no rule, dirty_ stays false and the list
  // is discarded without a save.
  for (uint32_t i = 0; i < decisions_.Count(); ++i) decisions_.SetItem(i, 1);
}

MSG_RuleTracker::~MSG_RuleTracker() {
  for (size_t f = 0; f < folders_.size() && filterList_; ++f) {
    if (!folders_[f].isMail) continue;
    // Asked only for a rule that follows: a deleted folder's node is gone.
    std::string path;
    bool havePath = false;
    for (int i = 0; i < entries_.Count() && static_cast<uint32_t>(i) < decisions_.Count(); ++i) {
      auto* entry = static_cast<MSG_RuleTrackEntry*>(entries_.Item(i));
      const uint32_t decision = decisions_.Item(static_cast<uint32_t>(i));
      if (decision == 0) {
        entry->rule->filter->enabled = false;
        dirty_ = true;
      } else if (decision == 2) {
        if (!havePath) {
          // A path given through SetFollowPath wins over the hook; an empty one counts as not
          // given.
          path = f < followPaths_.size() && !followPaths_[f].empty() ? followPaths_[f] : PathOf(folders_[f].folder);
          havePath = true;
        }
        // The tail goes behind the new path: after /m/Work becomes /m/Jobs, the tail ".sbd/A"
        // gives /m/Jobs.sbd/A.
        entry->rule->SetMoveTarget((path + entry->tail).c_str(), nullptr);
        dirty_ = true;
      }
    }
  }
  if (filterList_) {
    if (dirty_) {
      if (MSG_FilterListSaveAndFree(filterList_) != FilterError_Success) MSG_FilterListDiscard(filterList_);
    } else {
      MSG_FilterListDiscard(filterList_);
    }
  }
  ClearEntries();
  if (holdsSlot_) Slots().erase(master_);
}
