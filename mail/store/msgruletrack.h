// Rule tracking around a rename, move or delete of mail folders: before the
// operation the tracker collects the rules whose Move to folder target is a
// watched folder or lies below it and asks the front end what to do; its
// destructor (after the operation) rewrites those targets with the
// folders' new paths or disables the filters, and saves the list only when
// something changed. A mail root holds one tracker at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mail/store/xpptrarray.h"
#include "mail/store/xpuint32array.h"

class MSG_FilterList;
class MSG_Master;
class MSG_Rule;

struct MSG_RuleTrackEntry {
  MSG_Rule* rule;
  std::string tail;  // the target past the folder's path ("" or ".sbd/...")
};

// What a tracker needs of a watched folder.
struct MSG_TrackedFolder {
  void* folder = nullptr;  // the tree's node, handed back to the hooks
  bool isMail = true;
  bool isImap = false;
};

// The folder tree answers these: a folder's current path, and the folder
// whose filter list the tracker opens (the IMAP folder itself, else the
// local Inbox).
struct MSG_RuleTrackerHooks {
  std::string (*pathOf)(void* folder) = nullptr;
  void* (*localInbox)(MSG_Master* master) = nullptr;
};
void MSG_SetRuleTrackerHooks(const MSG_RuleTrackerHooks& hooks);

// Decisions: 0 disable the filter, 2 follow the folder, 3 cancel.
using MSG_RuleTrackCallback = void (*)(void* data, XPPtrArray* entries, XPUint32Array* decisions, bool isDelete);

class MSG_RuleTracker {
 public:
  MSG_RuleTracker(MSG_Master* master, MSG_RuleTrackCallback callback, void* data);
  ~MSG_RuleTracker();
  MSG_RuleTracker(const MSG_RuleTracker&) = delete;
  MSG_RuleTracker& operator=(const MSG_RuleTracker&) = delete;

  // False when the operation must not go on.
  bool WatchFolders(const MSG_TrackedFolder* folders, int32_t count);
  bool WatchFoldersForDelete(const MSG_TrackedFolder* folders, int32_t count);
  MSG_FilterList* FilterList() const { return filterList_; }
  // For an operation the server carries out later: the path the watched
  // folder has once it is done (asked of no folder node, which the
  // server's answer may have replaced), or every rule left alone when it
  // did not happen.
  void SetFollowPath(int32_t index, const std::string& path);
  void Abandon();

 private:
  bool Watch(const MSG_TrackedFolder* folders, int32_t count, bool isDelete);
  void ClearEntries();

  MSG_Master* master_;
  MSG_FilterList* filterList_ = nullptr;
  bool dirty_ = false;
  XPPtrArray entries_;
  XPUint32Array decisions_;
  // A copy: the destructor runs after the operation, when the caller's
  // array may be gone.
  std::vector<MSG_TrackedFolder> folders_;
  std::vector<std::string> followPaths_;  // "" where the node is asked
  MSG_RuleTrackCallback callback_;
  void* callbackData_;
  bool isDelete_ = false;
  bool holdsSlot_ = false;
};
