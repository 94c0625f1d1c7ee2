// Mail and news windows that other windows open (the frames' window menu
// and commands).
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>

class VOR_Frame;

// The folder window for mail folders or for newsgroups.
void fe_OpenFoldersWindow(Widget toplevel, VOR_Frame* frame, void* unused);
void fe_OpenNewsgroupsWindow(Widget toplevel, VOR_Frame* frame, void* unused);
// The Inbox in a message-list window, reused when asked, getting new
// messages when asked.
void fe_OpenFolderWindow(Widget toplevel, VOR_Frame* frame, void* unused, bool reuse, bool getNewMessages);
// The mail filter list over the widget, for the context's pane.
class MSG_Pane;
struct ViewContext;
void fe_OpenMailFilterDialog(Widget parent, ViewContext* context, MSG_Pane* pane);
// The message-list window for a folder (key -1: no message selected),
// reused when asked; its context. The frame of type 6 showing the folder.
class MSG_FolderInfo;
struct WindowChrome;
ViewContext* fe_OpenThreadWindow(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome, MSG_FolderInfo* folder,
                                 bool reuse, bool getNewMail, int32_t key);
VOR_Frame* fe_FindThreadFrame(MSG_FolderInfo* folder);
