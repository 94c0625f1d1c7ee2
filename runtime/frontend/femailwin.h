// Filled in the program by xmail/xmfront.cpp, xmail/xmfolderview.cpp and
// xmail/xmthreadframe.cpp.
// What the frames ask of the mail and news windows, which are built above
// them (xmail_views): the hidden new-mail frame, the folder window, the
// Inbox and the window a mail or news address wants. The mail windows
// install the slots at start-up. See runtime/frontend/feservice.h for the
// pattern.
#pragma once

struct ViewContext;
struct WindowChrome;
struct _WidgetRec;
class VOR_Frame;

struct FE_MailWindowOps {
  ViewContext* (*makeBiffFrame)(_WidgetRec* toplevel);
  void (*openFoldersWindow)(_WidgetRec* toplevel, VOR_Frame* frame, void* unused);
  void (*openNewsgroupsWindow)(_WidgetRec* toplevel, VOR_Frame* frame, void* unused);
  ViewContext* (*openInboxWindow)(_WidgetRec* parent, VOR_Frame* parentFrame, WindowChrome* chrome, bool reuse,
                                  bool getNewMail);
  ViewContext* (*makeMailFrame)(_WidgetRec* toplevel, const char* url, int kind);
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallMailWindowOps(const FE_MailWindowOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetMailWindowOps();

// The never-shown "biff" frame (frame type 14) of the new-mail check under
// the top-level shell; its context, or null.
ViewContext* fe_MakeBiffFrame(_WidgetRec* toplevel);
// The folder window (Message Center) for mail folders, or at the first news
// server for newsgroups; the frames' window commands open it.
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
