// What the mail windows give the frames and the shell: the mail master, the
// biff frame, the folder, Inbox and message-list windows, a pane's context
// and the news download prompt.
#pragma once

#include <cstdint>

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
// The never-shown "biff" frame (frame type 14) of the new-mail check under
// the top-level shell; its context, or null.
ViewContext* fe_MakeBiffFrame(_WidgetRec* toplevel);
// The folder window (Message Center) for mail folders, or at the first news
// server for newsgroups; the frames' window commands open it.
class VOR_Frame;
void fe_OpenFoldersWindow(_WidgetRec* toplevel, VOR_Frame* frame, void* unused);
void fe_OpenNewsgroupsWindow(_WidgetRec* toplevel, VOR_Frame* frame, void* unused);
// The Inbox in a message-list window, reused when asked, getting new
// messages when asked; its context, or null after an alert when there is
// no Inbox.
ViewContext* fe_OpenInboxWindow(_WidgetRec* parent, VOR_Frame* parentFrame, WindowChrome* chrome, bool reuse,
                                bool getNewMail);
// Kinds 1 and 2 of the frame factory: the window a mail or news URL wants
// (the folder window, or a message-list window on the URL's folder that
// honours "mailnews.reuse_thread_window"); without a URL the Inbox's
// (kind 1) or the news folders' (kind 2). The window's context, or null.
ViewContext* fe_MakeMailFrame(_WidgetRec* toplevel, const char* url, int kind);
// The pane's front-end context.
ViewContext* FE_PaneContext(MSG_Pane* pane, int flag);
