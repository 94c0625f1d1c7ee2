// Mail and news windows that the mail windows open of each other (the
// Inbox window and the frame factory's mail kinds, which the frames open,
// are in the mail windows' table, runtime/frontend/femailwin.h).
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>

class VOR_Frame;
struct ViewContext;

struct WindowChrome;
// The mail filter list over the widget, for the context's pane.
class MSG_Pane;
void fe_OpenMailFilterDialog(Widget parent, ViewContext* context, MSG_Pane* pane);
// The message-list window for a folder (key -1: no message selected),
// reused when asked; its context. The frame of type 6 showing the folder.
class MSG_FolderInfo;
ViewContext* fe_OpenThreadWindow(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome, MSG_FolderInfo* folder,
                                 bool reuse, bool getNewMail, int32_t key);
VOR_Frame* fe_FindThreadFrame(MSG_FolderInfo* folder);
