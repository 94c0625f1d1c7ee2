// What the mail windows give the shell and their own files: the mail
// master, a pane's context and the news download prompt. The frames open
// the mail windows through the table of runtime/frontend/femailwin.h.
#pragma once

#include <cstdint>

#include "runtime/frontend/femailwin.h"
#include "runtime/frontend/fewindows.h"

struct ViewContext;
struct _WidgetRec;
class MSG_Pane;
class MSG_FolderInfo;
// Asks, over the context's window, whether to fetch all of a newsgroup's
// new headers or at most "news.max_articles": true for OK, with
// *downloadAll set from the choice; false without a window.
bool FE_PromptNewsDownload(ViewContext* context, int32_t headerCount, bool* downloadAll, MSG_FolderInfo* newsgroup);
// The one mail master, the same at every call; made on first use (start-up
// makes it once the first windows are open).
class MSG_Master;
MSG_Master* FE_MailMaster();
// The pane's front-end context.
ViewContext* FE_PaneContext(MSG_Pane* pane, int flag);
