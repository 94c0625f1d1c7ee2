// Article download into a newsgroup's summary: each article is loaded from
// the news server in turn through a "Folder Append Stream" and kept as the
// offline copy of its header, so that it can be read without a connection.
#pragma once

#include <cstdint>

#include "mail/store/xpuint32array.h"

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
