// Filled in the program by shell/contexts.cpp, shell/entry.cpp,
// shell/remote.cpp, shell/browsecmd.cpp and shell/mailpage.cpp.
// The shell's live window contexts as the X front end's windows use them:
// the list of live contexts (most recently used first), the context a widget
// belongs to, loads started into a context and the browse commands behind
// the windows' menus. The shell installs the slots at start-up
// (shell/contexts.cpp, shell/browsecmd.cpp, shell/mailpage.cpp,
// shell/remote.cpp, shell/entry.cpp). See runtime/frontend/feservice.h for
// the pattern.
#pragma once

#include <cstdint>

struct ViewContext;
struct URLRecord;
struct _WidgetRec;
union _XEvent;

struct FE_ContextOps {
  void (*addLiveContext)(ViewContext* context);
  void (*removeLiveContext)(ViewContext* context);
  bool (*contextIsLive)(ViewContext* context);
  void (*promoteContext)(ViewContext* context);
  ViewContext* (*liveContextAt)(int index);
  ViewContext* (*contextForWidget)(_WidgetRec* widget);
  ViewContext* (*findReusableBrowser)(ViewContext* context);
  bool (*contextProtected)(ViewContext* context);
  void (*remoteServeShell)(ViewContext* context);
  int (*startLoadWithFormat)(ViewContext* context, URLRecord* url, int32_t format);
  void (*stopLoading)(ViewContext* context);
  void (*refresh)(ViewContext* context);
  void (*viewSource)(ViewContext* context);
  void (*viewPageInfo)(ViewContext* context);
  void (*showSecurityInfo)(ViewContext* context);
  void (*mailPage)(ViewContext* context);
  void (*mailLink)(ViewContext* context);
  void (*copyURLToSelections)(ViewContext* context, const char* address, _XEvent* event);
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallContextOps(const FE_ContextOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetContextOps();

// Every window context the frames make joins the live list (and the
// registry); the shell takes it out and frees it when its window goes.
void fe_AddLiveContext(ViewContext* context);
// Takes a closing window's context out of the live list and the registry;
// its owner frees it.
void fe_RemoveLiveContext(ViewContext* context);
bool fe_ContextIsLive(ViewContext* context);
// Moves the context to the front of the live list (a frame cell also becomes
// the focused cell).
void fe_PromoteContext(ViewContext* context);
// The live window contexts, most recently used first; null past the end.
ViewContext* fe_LiveContextAt(int index);
// The live context whose shell holds the widget (promoted), or null.
ViewContext* fe_ContextForWidget(_WidgetRec* widget);
// A browser context to load into (the context itself when it can be), shown.
ViewContext* fe_FindReusableBrowser(ViewContext* context);
// A protected context (a modal prompt or a dependent window holds it)
// ignores the window manager's close.
bool fe_ContextProtected(ViewContext* context);
// A browser shell answers remote-control commands from then on.
void fe_RemoteServeShell(ViewContext* context);
// Starts a load of the request with the output format into the context (a
// save, a conversion) without stopping its other loads; the load holds its
// own reference. Negative when it could not start.
int fe_StartLoadWithFormat(ViewContext* context, URLRecord* url, int32_t format);

// The routines behind the browse commands of windows and actions. Each
// moves its context to the front of the recently used list first; a
// missing document or address ends in an alert, never an error result.
void fe_StopLoading(ViewContext* context);
void fe_Refresh(ViewContext* context);
void fe_ViewSource(ViewContext* context);
void fe_ViewPageInfo(ViewContext* context);
// The security advisor for what the context shows: its current history
// entry, or the message being composed in it. The bell rings when it cannot
// open.
void fe_ShowSecurityInfo(ViewContext* context);
// A composition holding the page (an editor mails its own document), or
// one holding only the page's address.
void fe_MailPage(ViewContext* context);
void fe_MailLink(ViewContext* context);
// Owns CLIPBOARD and PRIMARY with the address; without one, "Not over a link.".
void fe_CopyURLToSelections(ViewContext* context, const char* address, _XEvent* event);
