// Mail and news windows that other windows open (the frames' window menu
// and commands).
#pragma once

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
