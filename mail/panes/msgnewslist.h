// Listing a newsgroup's article headers: the state of one listing run for a
// pane. It chooses which article numbers to ask the server for (asking the
// user when there are many), feeds each overview line into the group's
// summary, marks the numbers the server skipped as read, keeps the set of
// numbers known to exist, and reports progress. A second, smaller listing
// receives only the numbers that still exist and drops the others' headers.
#pragma once

#include <cstdint>

#include "mail/store/xpuint32array.h"

class ArticleSet;
class MSG_FolderInfoNews;
class MSG_NewsHost;
class MSG_Pane;
class NewsGroupDB;

class ListNewsGroupState {
 public:
  ListNewsGroupState(MSG_FolderInfoNews* folder, MSG_Pane* pane);
  ~ListNewsGroupState();
  ListNewsGroupState(const ListNewsGroupState&) = delete;
  ListNewsGroupState& operator=(const ListNewsGroupState&) = delete;

  // 0 with the range to fetch in start..end (0..0: nothing), or an error.
  int ChooseHeaderRange(int32_t first, int32_t last, int32_t maximum, int32_t* start, int32_t* end);
  int NoteKnownArticles(int32_t first, int32_t last);
  int BeginHeaderLines(int32_t first, int32_t last);
  int TakeHeaderLine(const char* line);
  void RestartHeaderLines() { lastReceived_ = passFirst_ > 1 ? passFirst_ - 1 : 0; }
  int TakeOtherLine(const char*) { return 0; }
  int EndHeaderLines(int status);
  void SetNextBatch(bool on) { nextBatch_ = on; }
  MSG_FolderInfoNews* Folder() const { return folder_; }
  MSG_Pane* Pane() const { return pane_; }
  void ForgetPane() { pane_ = nullptr; }

 private:
  int OpenSummary();
  void MarkRead(int32_t from, int32_t to);
  MSG_FolderInfoNews* folder_;
  MSG_Pane* pane_;
  NewsGroupDB* db_ = nullptr;
  ArticleSet* known_ = nullptr;
  bool nextBatch_ = false;
  bool asked_ = false;
  bool all_ = false;
  int32_t toFetch_ = 0;
  int32_t first_ = 0, last_ = 0;
  int32_t start_ = 0, end_ = 0;
  int32_t passFirst_ = 0, passLast_ = 0, lastReceived_ = 0;
  bool passSet_ = false;
};

class ListNewsGroupArticleKeysState {
 public:
  ListNewsGroupArticleKeysState(MSG_FolderInfoNews* folder, MSG_Pane* pane);
  ~ListNewsGroupArticleKeysState();
  ListNewsGroupArticleKeysState(const ListNewsGroupArticleKeysState&) = delete;
  ListNewsGroupArticleKeysState& operator=(const ListNewsGroupArticleKeysState&) = delete;
  // Numbers arrive rising; headers of numbers passed over are deleted.
  int TakeArticleKey(int32_t number);

 private:
  NewsGroupDB* db_ = nullptr;
  ArticleSet* known_ = nullptr;
  XPUint32Array keys_;
  uint32_t next_ = 0;
};
