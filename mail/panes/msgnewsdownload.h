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
