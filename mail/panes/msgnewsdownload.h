// Article download into a newsgroup's summary: each article is loaded from
// the news server in turn through a "Folder Append Stream" and kept as the
// offline copy of its header, so that it can be read without a connection.
#pragma once

#include <cstdint>
#include <vector>

#include "mail/store/xpuint32array.h"

class MSG_FolderInfoMail;
class MSG_FolderInfoNews;
class MSG_Pane;

// Called once when the download ends, with the last load's status.
using MSG_DownloadDone = void (*)(void* closure, int32_t status);

// Fetches the keys (null or empty: the headers marked for download) of the
// group for the pane. 101 when there is nothing to fetch (done at once),
// 0 when the first load started, -207 without memory, -1 when the group's
// summary cannot be opened.
int MSG_DownloadArticlesToNewsDB(MSG_Pane* pane, MSG_FolderInfoNews* folder, const XPUint32Array* keys,
                                 MSG_DownloadDone done = nullptr, void* closure = nullptr);

// Fetches the group's keys into the mailbox of the local folder
// destination, one message per article. The same answers as above; done
// is called once in every case, also when nothing starts, with the last
// status (-434 when the folder could not take a message).
int MSG_DownloadArticlesToFolder(MSG_Pane* pane, MSG_FolderInfoNews* folder, const XPUint32Array& keys,
                                 MSG_FolderInfoMail* destination, MSG_DownloadDone done = nullptr,
                                 void* closure = nullptr);

// One condition on the articles to fetch: a numeric search value (status
// flags, days) of the summary's headers.
struct MSG_NewsDownloadTerm {
  int32_t attribute;
  int32_t op;
  uint32_t value;
  bool isAnd = true;
};

// Searches the group's summary for the articles that match every term and
// fetches those whose bodies are not stored yet; done is called once at
// the end (also when nothing matched). 0 when the search started, -207
// without memory, -1 when it could not start (done is not called then).
int MSG_DownloadMatchingArticlesToNewsDB(MSG_Pane* holder, MSG_FolderInfoNews* folder,
                                         const std::vector<MSG_NewsDownloadTerm>& terms, MSG_DownloadDone done,
                                         void* closure);

// Downloads the group (null: every subscribed group marked for offline
// reading) for the pane: its new headers, then the articles its retrieval
// settings select. 0 when a group started (the end continues the pane's
// going-offline chain, or tells its window that all transfers are done),
// -1 when there was nothing to download.
int MSG_StartOfflineNewsDownload(MSG_Pane* pane, MSG_FolderInfoNews* group);

class NewsGroupDB;
class NeoMessageHdr;

// Removes a newsgroup's headers and stored bodies as its retention settings
// say, one header per step: the background clean-up runs it.
class MSG_PurgeNewsgroupState {
 public:
  MSG_PurgeNewsgroupState(MSG_Pane* pane, MSG_FolderInfoNews* folder);
  ~MSG_PurgeNewsgroupState();
  MSG_PurgeNewsgroupState(const MSG_PurgeNewsgroupState&) = delete;
  MSG_PurgeNewsgroupState& operator=(const MSG_PurgeNewsgroupState&) = delete;
  // 0, or -1 when the group's summary cannot be had.
  int Begin();
  // 100 to be called again, 101 when done.
  int Step();
  int End();

 private:
  void Show(const char* text);

  MSG_Pane* pane_;
  MSG_FolderInfoNews* folder_;
  NewsGroupDB* db_ = nullptr;
  XPUint32Array keys_;
  uint32_t next_ = 0;
  int32_t kept_ = 0, deleted_ = 0, total_ = 0;
  int32_t method_ = 0, days_ = 0, count_ = 0, bodyByAge_ = 0, bodyDays_ = 0;
  bool onlyUnread_ = false;
};

// Whether the group's retention settings would remove anything now; the
// answer is kept in the folder until its next clean-up.
bool MSG_NewsgroupNeedsPurge(MSG_FolderInfoNews* folder);
