// Mail and news windows that other windows open (the frames' window menu
// and commands).
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>

class VOR_Frame;
struct ViewContext;

// The Inbox in a message-list window, reused when asked, getting new
// messages when asked; its context.
struct WindowChrome;
ViewContext* fe_OpenInboxWindow(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome, bool reuse,
                                bool getNewMail);
// The mail filter list over the widget, for the context's pane.
class MSG_Pane;
void fe_OpenMailFilterDialog(Widget parent, ViewContext* context, MSG_Pane* pane);
// The message-list window for a folder (key -1: no message selected),
// reused when asked; its context. The frame of type 6 showing the folder.
class MSG_FolderInfo;
ViewContext* fe_OpenThreadWindow(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome, MSG_FolderInfo* folder,
                                 bool reuse, bool getNewMail, int32_t key);
VOR_Frame* fe_FindThreadFrame(MSG_FolderInfo* folder);
// Kinds 1 and 2 of the frame factory: the window a mail or news URL wants
// (the folder window, or a message-list window on the URL's folder that
// honours "mailnews.reuse_thread_window"); without a URL the Inbox's
// (kind 1) or the news folders' (kind 2). The window's context, or null.
ViewContext* fe_MakeMailFrame(Widget toplevel, const char* url, int kind);
