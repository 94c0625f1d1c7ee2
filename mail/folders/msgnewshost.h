// News servers as the mail library knows them: one MSG_NewsHost per server
// with its newsrc file (subscriptions and read articles), its newsgroup
// folders, the capabilities the NNTP module learnt, and the group records
// of its "hostinfo.dat" (one record per component of a dotted name, kept
// sorted so that the file can be searched without being read whole); and
// the master's table of hosts, filled from the newsrc file names.
//
// File formats (both byte-exact):
//   newsrc: kept lines (options and others) first, then "%s%s %s\n" per
//     group folder: name, ':' (subscribed) or '!', the read-article set.
//   hostinfo.dat: a header ending "begingroups\n", then one line per record
//     in name order: "%s,%s,%lx,%lx,%lx\n" (full name, escaped pretty name,
//     flags less 2|16|32, added time, unique id).
// Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mail/folders/msgimaphost.h"

class MSG_FolderInfo;
class MSG_FolderInfoNews;
class MSG_NewsFolderInfoContainer;
class MSG_Master;
class MSG_NewsHost;

namespace grouprec {
inline constexpr uint32_t kIsGroup = 0x1;
inline constexpr uint32_t kOpen = 0x2;
inline constexpr uint32_t kCategoryContainer = 0x4;
inline constexpr uint32_t kVirtual = 0x8;
inline constexpr uint32_t kDirty = 0x10;
inline constexpr uint32_t kChildrenLoaded = 0x20;
inline constexpr uint32_t kHtmlOk = 0x40;
inline constexpr uint32_t kHtmlOkTree = 0x80;
inline constexpr uint32_t kWantsExtraInfo = 0x100;
inline constexpr uint32_t kDeletedOnServer = 0x200;
// Bits never written to the file.
inline constexpr uint32_t kNotStored = kOpen | kDirty | kChildrenLoaded;
}  // namespace grouprec

// One component of a dotted group name.
class msg_GroupRecord {
 public:
  msg_GroupRecord(msg_GroupRecord* parent, const char* part, uint32_t addTime, uint32_t uniqueId, int32_t offset,
                  char separator = '.');
  virtual ~msg_GroupRecord();  // children first, then unlinks itself
  msg_GroupRecord(const msg_GroupRecord&) = delete;
  msg_GroupRecord& operator=(const msg_GroupRecord&) = delete;

  virtual void LinkInParent();                                                                // 1
  virtual bool CaseInsensitive() const { return false; }                                      // 2
  virtual bool IsInCategory() const;                                                          // 5
  virtual bool IsCategoryContainer() const { return flags_ & grouprec::kCategoryContainer; }  // 6
  virtual int SetCategoryContainer(bool on);                                                  // 7
  virtual bool IsGroup() const { return flags_ & grouprec::kIsGroup; }                        // 8
  virtual char Separator() const { return separator_; }                                       // 9

  const char* PartName() const { return part_.c_str(); }
  std::string FullName() const;
  const char* PrettyName() const { return pretty_.empty() ? nullptr : pretty_.c_str(); }
  // 1 when a non-empty name was stored, 0 when cleared.
  int SetPrettyName(const char* name);
  uint32_t Flags() const { return flags_; }
  // 1 when the flags changed; any change but of 2, 16 and 32 sets 16.
  int SetFlag(uint32_t bits, bool on);
  uint32_t AddTime() const { return addTime_; }
  uint32_t UniqueId() const { return uniqueId_; }
  int32_t FileOffset() const { return offset_; }
  void SetFileOffset(int32_t offset) { offset_ = offset; }
  msg_GroupRecord* Parent() const { return parent_; }
  msg_GroupRecord* FirstChild() const { return child_; }
  msg_GroupRecord* NextSibling() const { return sibling_; }
  // Tree order: first child, else the next sibling of this or an ancestor.
  msg_GroupRecord* NextInTree() const;
  msg_GroupRecord* NextAfterSubtree() const;
  int Depth() const;
  int32_t GroupsBelow() const;
  msg_GroupRecord* CategoryContainer() const;
  // The group line, and clears bit 16.
  std::string Line();

  // The name order of records, files and searches; a separator at the
  // first difference sorts first, so a group's descendants follow it.
  static int Compare(const char* a, const char* b, char separator, bool noCase);
  // A record from a group line (name part given), or null.
  static msg_GroupRecord* FromLine(msg_GroupRecord* parent, const char* part, const char* line, int32_t offset);

 private:
  friend class MSG_NewsHost;
  std::string part_;
  std::string pretty_;
  msg_GroupRecord* parent_ = nullptr;
  msg_GroupRecord* child_ = nullptr;
  msg_GroupRecord* sibling_ = nullptr;
  uint32_t flags_ = 0;
  uint32_t addTime_ = 0;
  uint32_t uniqueId_ = 0;
  int32_t offset_ = 0;
  char separator_ = '.';
};

class MSG_NewsHost : public MSG_Host {
 public:
  // Port 0 is the default for the secure flag (563 or 119).
  MSG_NewsHost(MSG_Master* master, const char* name, bool secure, int32_t port);
  ~MSG_NewsHost() override;

  bool IsNewsHost() override { return true; }
  void* AsNewsHost() override { return this; }
  const char* Label() override;
  int Remove() override;  // shut down: drops unsaved changes, leaves the table
  bool IsSecure() override { return secure_; }
  int32_t Port() override { return port_; }

  static int32_t DefaultPort(bool secure) { return secure ? 563 : 119; }
  static uint32_t StringHash(const char* text);

  const char* HostName() const { return name_.c_str(); }
  const char* HostAndPort();
  const char* ServerUrlPrefix();
  const char* NewsrcName() const { return newsrcName_.c_str(); }
  // "host-NAME" or "shost-NAME" (hashed when long), made on first use; null
  // without a newsrc name.
  const char* HostDirectoryName();
  MSG_Master* Master() const { return master_; }
  MSG_NewsFolderInfoContainer* Container() const { return container_; }

  // Newsrc.
  int AssignNewsrcName(const char* name);
  int LoadNewsrcFile(MSG_NewsFolderInfoContainer* container);
  int TakeNewsrcLine(const char* line);
  // 0, -222 (no temporary file), -269 (short write or rename), -1 no list.
  int StoreNewsrcFile();
  int StoreNewsrcIfChanged() { return dirty_ ? StoreNewsrcFile() : 0; }
  void NoteNewsrcChanged();
  // Dirty without a save timer: written at the next save or at the end.
  void MarkNewsrcDirty() {
    dirty_ = true;
    groupsLoaded_ = true;
  }
  bool NewsrcDirty() const { return dirty_; }
  const std::string& KeptLines() const { return kept_; }
  const std::vector<MSG_FolderInfoNews*>& GroupFolders() const { return groups_; }
  MSG_FolderInfoNews* GroupFolderNamed(const char* name);
  MSG_FolderInfoNews* SubscribeGroup(const char* name);
  // The group's folder, made unsubscribed when missing (a group opened by
  // its address is read without being subscribed).
  MSG_FolderInfoNews* MakeGroupFolder(const char* name);
  void UnsubscribeFolder(MSG_FolderInfoNews* folder);
  void UnsubscribeGroupNamed(const char* name);
  int MoveGroupFolder(MSG_FolderInfoNews* folder, MSG_FolderInfoNews* before, int32_t* subscribedBefore);
  int GroupDeletedOnServer(const char* name, bool force);
  void NoteGroupStatusSeen() { groupStatusSeen_ = true; }
  int32_t CountCheckFlagged();
  char* NextCheckFlagged();
  void SetAllCheckFlags(bool on);
  int DeleteFiles();

  // Capabilities.
  void NoteServerExtension(const char* name);
  bool ServerHasExtension(const char* name) const;
  void SetExtensionsListed(bool on) { extensionsListed_ = on; }
  bool ExtensionsListed() const { return extensionsListed_; }
  void NoteServerSearchGroup(const char* line);
  bool ServerSearchesGroup(const char* group) const;
  void NoteServerSearchField(const char* field);
  bool ServerSearchesField(const char* field) const;
  void NoteServerProperty(const char* name, const char* value);
  const char* ServerProperty(const char* name) const;
  // Groups an XACTIVE listing still has to ask about, oldest first.
  void QueueXactiveGroup(const char* group) {
    if (group) xactive_.push_back(group);
  }
  // A new string, or null when none waits.
  char* NextXactiveGroup();
  void SetMayPost(bool on) { mayPost_ = on; }
  bool MayPost() const { return mayPost_; }
  void SetAuthenticateFirst(bool on);
  bool AuthenticateFirst() const { return pushAuth_; }
  uint32_t LastGroupDate() const { return lastGroupDate_; }
  void SetLastGroupDate(uint32_t when);
  uint32_t FirstNewDate() const { return firstNewDate_; }
  void StampFirstNewDate();

  // Group records.
  msg_GroupRecord* FindGroupRecord(const char* name, bool* madeGroup = nullptr);
  // The record when the host knows it already (in memory or in the file);
  // makes and marks nothing.
  msg_GroupRecord* KnownGroupRecord(const char* name);
  int LoadChildren(msg_GroupRecord* record);
  int LoadAllGroups(bool reload);
  int UnloadAllGroups();
  int StartGroupList();
  // 0, -269 when the rewrite fails (the old file stays, the level too).
  int WriteHostInfo();
  msg_GroupRecord* RootRecord() const { return root_; }
  bool AllGroupsLoaded() const { return allLoaded_; }
  int DirtyLevel() const { return dirtyLevel_; }
  void RaiseDirtyLevel(int level) {
    if (dirtyLevel_ < level) dirtyLevel_ = level;
  }
  // A copy, or null.
  char* GroupPrettyName(const char* group);
  int SetGroupPrettyName(const char* group, const char* pretty);
  bool IsCategory(const char* group);
  bool IsCategoryContainer(const char* group);
  int ChangeCategoryContainer(const char* group, bool on);
  int SetGroupFlag(const char* group, uint32_t bit, bool on);
  bool GroupFlag(const char* group, uint32_t bit);
  char* FirstGroupWantingExtraInfo();
  bool AcceptsHTML(const char* group);
  std::string CategoryOf(const char* group);
  const char* HostInfoPath() const { return infoPath_.c_str(); }

 private:
  int OpenHostInfo();
  void CloseHostInfo();
  bool EnsureStream();
  int ReadHeader();
  std::string FormatHeader() const;
  msg_GroupRecord* SearchFile(msg_GroupRecord* parent, const std::string& full, const char* part, int32_t lo,
                              int32_t hi);
  int ReadLines(int32_t start, msg_GroupRecord* subtree);
  int Rewrite();
  msg_GroupRecord* WalkGroupRecord(const char* name, bool create, bool* madeGroup);
  MSG_FolderInfoNews* AddGroupFolder(const char* name, const char* setText, bool subscribed);
  // A category container folder takes its groups again (kept or made).
  void FillCategory(MSG_FolderInfoNews* container);
  // The groups of a container record that have no folder yet are made,
  // subscribed with empty sets, in tree order.
  int AddCategoryGroups(msg_GroupRecord* container);
  // A newsrc line's read articles join those of a folder made before it.
  int TakeLineSet(MSG_FolderInfoNews* folder, const char* setText);
  void DropFolder(MSG_FolderInfoNews* folder);
  static void SaveTimer(void* closure);

  MSG_Master* master_;
  std::string name_;
  int32_t port_;
  bool secure_;
  std::string hostAndPort_, label_, urlPrefix_;
  std::vector<MSG_FolderInfoNews*> groups_;  // newsrc order; the folders belong to the tree
  std::map<std::string, MSG_FolderInfoNews*> byName_;
  // While the newsrc is read: groups made for their category whose own
  // line may still follow.
  std::set<std::string> categoryMade_;
  bool reading_ = false;
  bool groupsLoaded_ = false;
  MSG_NewsFolderInfoContainer* container_ = nullptr;
  std::string kept_;
  std::string newsrcName_;
  std::string dirName_;
  bool dirty_ = false;
  uint32_t timer_ = 0;
  bool groupStatusSeen_ = false;
  bool extensionsListed_ = false;
  bool mayPost_ = true;
  std::vector<std::string> xactive_;
  std::vector<std::string> extensions_, searchGroups_, searchFields_, propNames_, propValues_;
  bool pushAuth_ = false;
  uint32_t lastGroupDate_ = 0, firstNewDate_ = 0;
  // Group records and hostinfo.dat.
  msg_GroupRecord* root_ = nullptr;
  bool allLoaded_ = false;
  int dirtyLevel_ = 0;
  std::string infoPath_;
  int32_t sectionOffset_ = 0;
  int32_t fileSize_ = 0;
  uint32_t uniqueId_ = 0;
  std::string buffer_;
  int32_t bufferOffset_ = -1;
};

// The master's news hosts in insertion order; owns them.
class msg_NewsHostArray {
 public:
  explicit msg_NewsHostArray(MSG_Master* master);  // reads the newsrc names
  ~msg_NewsHostArray();
  msg_NewsHostArray(const msg_NewsHostArray&) = delete;
  msg_NewsHostArray& operator=(const msg_NewsHostArray&) = delete;

  int32_t Count() const { return static_cast<int32_t>(hosts_.size()); }
  MSG_NewsHost* At(int32_t i) const { return hosts_[static_cast<size_t>(i)]; }
  MSG_NewsHost* AddHost(const char* name, bool secure, int32_t port, const char* newsrcName);
  MSG_NewsHost* DefaultHost(bool create);
  int32_t CopyHosts(MSG_NewsHost** array, int32_t size) const;
  MSG_NewsHost* HostOfContainer(MSG_FolderInfo* folder) const;
  int RemoveHost(MSG_NewsHost* host);
  MSG_NewsHost* HostForGroups(const char* list) const;
  MSG_NewsHost* Find(const char* name, bool secure, int32_t port) const;

 private:
  MSG_Master* master_;
  std::vector<MSG_NewsHost*> hosts_;
};

// Names from news URLs and servers become host and file names only through
// these: host names are letters, digits, '-' and '.'; group names printable,
// without blanks, ",:!/" or "..", not starting or ending with '.'.
bool MSG_IsSafeNewsHostName(const char* name);
bool MSG_IsSafeNewsGroupName(const char* name);
// A group name as a file name: '/', a leading '.', "." and ".." become '_'.
std::string MSG_NewsFileNameOf(const char* group);
