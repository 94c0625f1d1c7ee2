// The news side of the folder tree: the plain container (the tree root and
// each news host's node derive from it), one MSG_NewsFolderInfoContainer
// per news host, and one MSG_FolderInfoNews per newsgroup holding the
// group's read-article set, the counts its server reported and the names
// of its summary and rules files under the host's directory.
#pragma once

#include <cstdint>
#include <string>

#include "mail/folders/msgfinfo.h"

class ArticleSet;
class MSG_NewsHost;
class msg_GroupRecord;
class NewsGroupDB;
struct ViewContext;

class MSG_FolderInfoContainer : public MSG_FolderInfo {
 public:
  // A server line has no counts of its own: it shows as such, not as a
  // folder whose counts are still unknown.
  MSG_FolderInfoContainer(const char* name, uint8_t depth, XPCompareFunc compare = nullptr)
      : MSG_FolderInfo(name, depth, compare) {
    fFlags |= folderflag::kDirectory;
    fUnread = 0;
  }
  int FolderKind() const override { return 3; }
  int RemoveFiles() override { return 0; }
  int MakeChildFolder(const char*, MSG_FolderInfo**, int*) override { return kMsgErrCannotCreateFolder; }
  bool HoldsMail() override { return false; }
  bool MayDelete() override { return false; }
  bool MayHaveChildren() override { return true; }
};

class MSG_NewsFolderInfoContainer : public MSG_FolderInfoContainer {
 public:
  MSG_NewsFolderInfoContainer(MSG_NewsHost* host, uint8_t depth, MSG_Master* master);
  int VisibleChildCount() override;  // subscribed groups only
  int RemoveFiles() override;
  bool MayDelete() override { return true; }
  MSG_NewsHost* Host() const { return host_; }

 private:
  MSG_NewsHost* host_;
};

class MSG_FolderInfoNews : public MSG_FolderInfo {
 public:
  // Takes the set (null: an empty one).
  MSG_FolderInfoNews(const char* group, ArticleSet* set, bool subscribed, MSG_NewsHost* host, uint8_t depth);
  ~MSG_FolderInfoNews() override;

  int FolderKind() const override { return 2; }
  // A copy out of the group: the articles are fetched from the server into
  // the destination (never a move); 0 when that started, else -1.
  int CopyBegin(CopyState* state) override;
  const char* DisplayNameOverride() override;
  int RemoveFiles() override;
  int MakeChildFolder(const char*, MSG_FolderInfo**, int*) override { return 0; }
  int RenameFolder(const char*) override { return -223; }
  int RefreshCounts() override;
  int32_t MessageTotal() override { return summaryTotal_; }
  bool HoldsMail() override { return false; }
  bool MayDelete() override { return true; }
  uint32_t LoadCounts(bool force) override;
  uint32_t ReadFromCache(const char* text) override;
  std::string CacheKey() override;

  MSG_NewsHost* Host() const { return host_; }
  ArticleSet* ArticleSetOf() const { return set_; }
  bool Subscribed() const { return subscribed_; }
  // Unsubscribing removes the summary; with a context the user is asked
  // when that fails (0xf0000001 on "no"). The newsrc is marked changed.
  int SetSubscribed(bool on, ViewContext* context = nullptr);
  // "news://host/group" (key -1, no summary), or the article's URL by its
  // message-id; a new string or null.
  char* MakeUrl(NewsGroupDB* summary, int64_t key);
  // From the server's GROUP answer: 0, or -1 when the set is inconsistent.
  int SetServerCounts(int32_t first, int32_t last, int32_t count);
  int32_t ServerHigh() const { return serverHigh_; }
  int32_t ServerCount() const { return serverCount_; }
  bool AwaitingServerCounts() const { return awaiting_; }
  int32_t SummaryUnread() const { return summaryUnread_; }
  // Marks every article up to the server's highest read.
  void SetAllMessagesRead();
  // The group's summary (opened, made when missing); with retry a damaged
  // file is removed and made again.
  NewsGroupDB* OpenNewsSummary(bool retry, uint32_t* error);
  const char* SummaryPath();  // "HOSTDIR/GROUP.snm" in the news summary folder
  const char* RulesName();    // the same with ".dat"
  bool NeedsCompaction() const { return cleanupState_ == 0; }
  void ClearNeedsCompaction() { cleanupState_ = 1; }
  // Until decided from the retention settings, a group's need is unknown.
  bool CleanupDecided() const { return cleanupState_ != 2; }
  void SetNeedsCompaction(bool on) { cleanupState_ = on ? 0 : 1; }
  void ForgetCleanupDecision() { cleanupState_ = 2; }
  // The group's offline mark (bit 1 of its summary's folder flags): a
  // download for offline reading takes it. Setting answers 0, or -1 when
  // the summary cannot be had.
  bool MarkedForOffline();
  int SetMarkedForOffline(bool on);
  bool CheckFlag() const { return check_; }
  void SetCheckFlag(bool on) { check_ = on; }
  bool MadeFromUrl() const { return madeFromUrl_; }
  void SetMadeFromUrl(bool on) { madeFromUrl_ = on; }
  void ForgetDisplayName() { pretty_.clear(), prettyLoaded_ = false; }
  // Kept in the obscured form; null clears.
  void SetGroupUserName(const char* obscured);
  void SetGroupPassword(const char* obscured);
  const char* GroupUserName() const { return user_; }
  const char* GroupPassword() const { return password_; }
  // The listing job the NNTP module's callbacks reach; owned by the folder.
  void* ListingJob() const { return listing_; }
  void SetListingJob(void* job) { listing_ = job; }
  // The summary this folder's counts are taken from while it is open.
  void SetOpenSummary(NewsGroupDB* db) { open_ = db; }
  // The master's panes hear of the folder coming into or leaving the tree.
  void NoteAdded() { AnnounceAdded(); }
  void NoteRemoved() { AnnounceRemoved(); }
  void SetSubscribedFlag(bool on) { subscribed_ = on; }
  NewsGroupDB* OpenSummary() const { return open_; }

  // Categories. A category container folder with this group's name, set
  // (copied), subscription, host and depth; the group becomes its first
  // child, flagged 0x10000 (shown under a category).
  static MSG_FolderInfoNews* MakeCategoryContainer(MSG_FolderInfoNews* group);
  // A plain group folder like this one (set copied) that takes over its
  // children.
  static MSG_FolderInfoNews* CloneNewsFolder(MSG_FolderInfoNews* group);
  // The host's subscribed group folders below a record (its children
  // loaded first) go below parent, each at one level more than the folder
  // it is found under; names are prefix "." part.
  void BuildCategoryChildren(MSG_FolderInfo* parent, const char* prefix, msg_GroupRecord* record, uint8_t depth,
                             MSG_Master* master);
  // The folder of the record's parent has its children made again.
  void BuildCategoryTree(msg_GroupRecord* record);
  // A folder of the other kind (category container or plain group) in this
  // one's place in the tree: the same name, read set, subscription, counts,
  // flags, credentials and children. The panes hear of this one leaving and
  // the new one coming; this one is then empty, for the caller to delete.
  // Null while the folder is busy (a summary open or a listing running)
  // or already of that kind.
  MSG_FolderInfoNews* SwapKind(bool container);

 private:
  MSG_NewsHost* host_;
  ArticleSet* set_;
  int32_t serverHigh_ = 0;
  int32_t serverCount_ = -1;
  int32_t summaryTotal_ = 0;
  int32_t summaryUnread_ = 0;
  bool subscribed_;
  bool awaiting_ = true;
  bool check_ = false;
  bool madeFromUrl_ = false;
  bool prettyLoaded_ = false;
  std::string summaryPath_, rulesName_, pretty_;
  int32_t cleanupState_ = 2;
  char* user_ = nullptr;
  char* password_ = nullptr;
  void* listing_ = nullptr;
  NewsGroupDB* open_ = nullptr;
};

// The folder of a subscribed category: it shows the category's subscribed
// groups below it.
class MSG_FolderInfoCategoryContainer : public MSG_FolderInfoNews {
 public:
  MSG_FolderInfoCategoryContainer(const char* group, ArticleSet* set, bool subscribed, MSG_NewsHost* host,
                                  uint8_t depth)
      : MSG_FolderInfoNews(group, set, subscribed, host, depth) {}
  int FolderKind() const override { return 4; }
  bool MayHaveChildren() override { return true; }
};
