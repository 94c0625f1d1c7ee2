// NewsGroupDB: the summary of one newsgroup on one news host. Its header
// records are NewsMessageHdr records keyed by article number and filled from
// the server's overview lines; the read state is the group's read-article
// set, which belongs to the group's folder (and its newsrc line) and which
// the summary consults and changes. New headers are checked for crossposted
// duplicates; old ones expire below the server's first article.
#pragma once

#include <cstdint>

#include "mail/store/msgdb.h"

class ArticleSet;
class MSG_FilterList;
struct ViewContext;

class NewsGroupDB : public MessageDB {
 public:
  static constexpr uint16_t kSummaryVersion = 13;
  // Told when the last open reference goes (the newsrc gets saved).
  using CloseHook = void (*)(void* folder);
  static void SetCloseHook(CloseHook hook);

  NewsGroupDB();
  ~NewsGroupDB() override;

  // Opens (creating) the summary at path for the group folder whose read
  // set is given (not owned). A summary of that path already open is
  // shared. 0, or the opener's error.
  static MsgError OpenGroupSummary(const char* path, const char* url, ArticleSet* readSet, void* folder,
                                   NewsGroupDB** out);

  MsgError Close(bool commit) override;                                                            // 9
  MsgError Commit(bool compact) override;                                                          // 14
  MsgError AddHeader(NeoMessageHdr* header, bool* newThread, bool notify) override;                // 21
  int32_t HeaderClassId() const override { return NewsMessageHdr::kClassID; }                      // 42
  MsgError NextUnreadHeader(HeaderWalk** walk, NeoMessageHdr** header) override;                   // 47
  MsgError IsRead(MessageKey key, bool* out) override;                                             // 62
  MsgError MarkAllRead(ViewContext* context, XPUint32Array* keys) override;                        // 78
  uint16_t SummaryVersion() const override { return kSummaryVersion; }                             // 85
  MsgError MarkHeaderRead(NeoMessageHdr* header, bool read, ChangeListener* instigator) override;  // 86
  NeoFolderInfo* NewFolderInfoRecord() override;                                                   // 93
  virtual bool HasOfflineBody(MessageKey key);                                                     // 96
  // 0, or 0xff00fff3 for a line that does not parse.
  virtual MsgError AddXOverLine(const char* line, MessageKey* key);                          // 97
  virtual NewsMessageHdr* GetNewsHdrForKey(MessageKey key);                                  // 98
  virtual MessageKey HighWater();                                                            // 99
  virtual MessageKey LowestKey();                                                            // 100
  virtual MsgError ExpireBelow(MessageKey firstAvailable, ViewContext* context);             // 101
  virtual MsgError ExpireArticles(MessageKey first, MessageKey last, ViewContext* context);  // 102
  // One retention setting: kind 0 keep all, 1 by age (days), 2 by count.
  struct Retention {
    int32_t kind = 0;
    int32_t count = 0;
    int32_t days = 0;
  };
  // Whether the settings would remove anything now: more headers than a
  // kept count, or a header older than the age limits (the smaller one).
  virtual bool PurgeNeeded(const Retention& headers, const Retention& bodies);  // 103

  ArticleSet* ReadSet() const { return fReadSet; }
  const char* GroupUrl() const { return fUrl; }
  // What the article set of a group record says (NewsFolderInfo).
  void StoreKnownArticles(const char* text);
  char* KnownArticlesText();
  void SetServerFirst(MessageKey first) { fServerFirst = first; }
  // The filters new unread headers pass: the group's own list, else the
  // profile's (of which only news filters act).
  void LoadFilters();
  MSG_FilterList* Filters() const { return fFilters; }

 private:
  char* fUrl = nullptr;
  ArticleSet* fReadSet = nullptr;
  int32_t fPendingXOver = 0;
  MessageKey fServerFirst = 0;
  MSG_FilterList* fFilters = nullptr;
};

inline constexpr uint32_t MsgErrBadOverviewLine = 0xff00fff3;
