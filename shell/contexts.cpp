// The front end's live contexts: every window context, most recently used
// first, with the entry points that load into a window, make a window, find
// the context of a widget and destroy a context. The frames build the
// windows; they call back here for every context they make.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/IntrinsicP.h>
#include <X11/ShellP.h>
#include <Xm/Xm.h>

#include "docscript/lkevent.h"
#include "history/ghist.h"
#include "image/imglib.h"
#include "layout/layout.h"
#include "layout/lyrcomp.h"
#include "mime/mimedisp.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/feframe.h"
#include "runtime/frontend/fehistory.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/xp_context.h"
#include "runtime/xp_list.h"
#include "shell/fe_front.h"
#include "shell/neighbours.h"
#include "shell/shellint.h"
#include "xeditor/xewindows.h"
#include "xframe/app.h"
#include "xframe/xframe.h"
#include "xview/xvcolor.h"
#include "xview/xvshell.h"

std::vector<ViewContext*> fe_liveContexts;

namespace {

ViewContext* g_background = nullptr;

void LoadExit(URLRecord* url, int32_t status, ViewContext* context) {
  if (context && fe_ShellContextIsLive(context) && context->feData && context->feData->loadCount > 0 &&
      --context->feData->loadCount == 0)
    context->feData->busy = 0;  // the last load ended: the document takes clicks again
  if (status < 0 && url && url->errorText && context) FE_ShowAlert(context, url->errorText);
  if (context && context->type == VC_Editor && fe_ShellContextIsLive(context))
    FE_EditorLoadFinished(context, url, status);
  if (url) VOR_VellumoApp::singleton()->urlExitNotice(url);  // windows hear of every finished load
  if (status != 4 && url) NET_ReleaseURLRecord(url);
}

// ---- Registry services: what the registry reads of other subsystems ----

bool BoolPref(const char* name, bool missing) {
  bool value = missing;
  if (PREF_ReadBool(name, &value) != 0) return missing;
  return value;
}
// The history tells only whether the entry's document was secure, not how
// strongly: a secure one counts as level 1.
bool CurrentEntry(ViewContext* c, const char** address, int* securityLevel) {
  HistoryEntry* entry = SHL_CurrentEntry(&c->history);
  if (!entry) return false;
  *address = SHL_EntryAddress(entry);
  *securityLevel = SHL_EntryWasSecure(entry) ? 1 : 0;
  return true;
}
bool HasLoads(ViewContext* c) { return NET_WindowHasLoads(c); }
void StopLoads(ViewContext* c) { NET_StopWindowLoadsNoted(c); }
// A looping image reloads itself from the cache after the page's loads are
// stopped; its requests must refuse the data.
void InterruptImages(void* group) { IMG_StopDisplayGroup(static_cast<IMG_DisplayGroup*>(group)); }
bool UrlParts(URLRecord* url, const char** address, int* method, int* reload) {
  *address = url->address;
  *method = url->method;
  *reload = url->reloadMethod;
  return true;
}

}  // namespace

void fe_InstallContextServices() {
  XPContextServices s{};
  s.boolPref = BoolPref;
  s.currentEntry = CurrentEntry;
  s.hasLoads = HasLoads;
  s.stopLoads = StopLoads;
  s.interruptImages = InterruptImages;
  s.recordVisit = GH_RecordVisit;
  s.interruptScripts = lk_ForgetContext;
  s.scriptRunning = lk_HasScriptState;
  s.urlParts = UrlParts;
  s.fragmentPosition = LO_LocateNamedAnchor;
  XP_SetContextServices(&s);
}

ViewContext* fe_MakeContext(uint32_t type, Widget shell) {
  auto* c = static_cast<ViewContext*>(calloc(1, sizeof(ViewContext)));
  auto* fe = static_cast<FrontEndViewData*>(calloc(1, sizeof(FrontEndViewData)));
  if (!c || !fe) {
    free(c);
    free(fe);
    return nullptr;
  }
  c->type = type;
  c->feData = fe;
  c->ops = fe_GetContextFuncTable();
  c->convertPixX = c->convertPixY = 1;
  c->layoutScale = 1.0;
  c->isEditor = type == VC_Compose || type == VC_Editor;
  fe->shell = shell;
  fe->docCharset = static_cast<uint16_t>(fe_defaultDocCharset);
  SHL_InitList(c);  // every window keeps its back and forward list
  return c;
}

void fe_ShellAddLiveContext(ViewContext* context) {
  if (!context) return;
  fe_liveContexts.insert(fe_liveContexts.begin(), context);
  XP_ContextListAdd(context);
}

static void RemoveLiveContextSlot(ViewContext* context) {
  auto it = std::find(fe_liveContexts.begin(), fe_liveContexts.end(), context);
  if (it == fe_liveContexts.end()) return;
  fe_liveContexts.erase(it);
  XP_ContextListRemove(context);
}

ViewContext* fe_ShellLiveContextAt(int index) {
  return index >= 0 && index < static_cast<int>(fe_liveContexts.size()) ? fe_liveContexts[index] : nullptr;
}

bool fe_ShellContextIsLive(ViewContext* context) {
  return context && std::find(fe_liveContexts.begin(), fe_liveContexts.end(), context) != fe_liveContexts.end();
}

void fe_ShellPromoteContext(ViewContext* context) {
  auto it = std::find(fe_liveContexts.begin(), fe_liveContexts.end(), context);
  if (it == fe_liveContexts.end()) return;
  fe_liveContexts.erase(it);
  fe_liveContexts.insert(fe_liveContexts.begin(), context);
  if (context->isGridCell) fe_SetFocusedCell(context);
}

namespace {

Widget ShellOf(Widget w) {
  while (w && !XtIsShell(w)) w = XtParent(w);
  return w;
}

ViewContext* ContextForWidget(Widget widget, bool cells) {
  // Frame cells share their window's shell: a widget inside a cell's form
  // belongs to the innermost such cell.
  for (Widget w = cells ? widget : nullptr; w && !XtIsShell(w); w = XtParent(w))
    for (ViewContext* c : fe_liveContexts)
      if (c->isGridCell && c->feData && c->feData->form == w) {
        fe_ShellPromoteContext(c);
        return c;
      }
  Widget shell = ShellOf(widget);
  while (shell) {
    for (ViewContext* c : fe_liveContexts) {
      if (!c->feData || (!cells && c->isGridCell)) continue;
      Widget s = c->feData->shell;
      if (s && (s == shell || XtParent(s) == shell)) {
        fe_ShellPromoteContext(c);
        return c;
      }
    }
    if (!XtIsTransientShell(shell)) break;
    Widget owner = nullptr;
    XtVaGetValues(shell, XtNtransientFor, &owner, nullptr);
    shell = ShellOf(owner);
  }
  return nullptr;
}

}  // namespace

ViewContext* fe_ShellContextForWidget(Widget widget) { return ContextForWidget(widget, true); }
ViewContext* fe_ContextForWidgetNoCells(Widget widget) { return ContextForWidget(widget, false); }

namespace {

void FreeContextRecords(void* record) {
  auto* context = static_cast<ViewContext*>(record);
  FrontEndViewData* fe = context->feData;
  // Its drawables' records point back at the context: they go first.
  LYR_FreeCompositor(context->compositor);
  context->compositor = nullptr;
  free(context->name);
  free(context->title);
  free(context->defaultStatus);
  free(context->imageBackground);
  free(context);
  if (fe) free(fe->colors);
  free(fe);
}

}  // namespace

void fe_DisposeContext(ViewContext* context) {
  if (!context) return;
  // Cells live in the context's view: they go first.
  fe_FreeGridCells(context);
  FrontEndViewData* fe = context->feData;
  if (fe && context->isGridCell) fe->destroying = 1;
  // The records outlive the widgets until scripting lets go; a frame the
  // compositor has still due would paint into destroyed widgets.
  if (context->compositor) LYR_EnablePainting(context->compositor, 0);
  XP_StopContextTree(context);
  if (fe && fe->refreshTimer) {
    XtRemoveTimeOut(fe->refreshTimer);
    fe->refreshTimer = 0;
  }
  if (fe) {
    free(fe->refreshAddress);
    fe->refreshAddress = nullptr;
  }
  SHL_FreeList(context);
  MIME_ForgetDisplayedMessage(context);
  // A cell made its own image group and holds the colormap it shares.
  if (context->isGridCell && context->imageGroup) {
    fe_ShellFreeImageGroup(context);
    fe_ReleaseColormap(context);
  }
  Widget w = fe ? (context->isGridCell ? fe->form : fe->shell) : nullptr;
  if (w) XtDestroyWidget(w);
  auto it = std::find(fe_liveContexts.begin(), fe_liveContexts.end(), context);
  if (it != fe_liveContexts.end()) fe_liveContexts.erase(it);
  for (ViewContext* c : fe_liveContexts)
    if (c->feData) c->feData->focusedCell = 0;
  XP_ContextListRemove(context);
  if (fe && fe->inModalLoop) {
    fe->deletePending = 1;  // the modal loop frees it
    return;
  }
  // The script thread lets go of the window's script state first, behind
  // any event of the window still queued: the records go once it has.
  if (lk_ScriptThread()) {
    lk_PostDestroyWindowObject(context, FreeContextRecords, context);
    return;
  }
  FreeContextRecords(context);
}

ViewContext* fe_OpenWindowOfType(Widget shell, ViewContext* parent, URLRecord* url, const char* name, int kind,
                                 bool noURL) {
  ViewContext* c = fe_MakeFrameOfType(shell, parent, noURL ? nullptr : url, name, kind, 0, nullptr);
  if (c && name && !c->name) c->name = strdup(name);
  return c;
}

ViewContext* fe_MakeWindowContext(ViewContext* parent, URLRecord* url, const char* name, WindowChrome* chrome) {
  if (!parent || !parent->feData || !parent->feData->shell) return nullptr;
  int kind = chrome ? chrome->kind : 0;
  bool dependent = chrome && chrome->dependent;
  if (dependent && !parent->dependents && !(parent->dependents = XP_ListMake())) return nullptr;
  Widget shell = parent->feData->shell;
  Widget top = XtParent(shell) ? XtParent(shell) : shell;
  // The chrome shapes the new window: its bars, size and position.
  ViewContext* c = fe_MakeFrameOfType(top, parent, url, name, kind, 0, chrome);
  if (c && name && !c->name) c->name = strdup(name);
  if (c && dependent) {
    XP_ListPushBack(parent->dependents, c);
    c->dependencyParent = parent;
  }
  return c;
}

int fe_LoadStarted(ViewContext* context, URLRecord* url, int32_t format) {
  if (context->feData && ++context->feData->loadCount == 1) context->feData->busy = 1;
  return NET_BeginURLLoad(url, format, context, LoadExit);
}

static int StartLoadWithFormatSlot(ViewContext* context, URLRecord* url, int32_t format) {
  if (!context || !url) return -1;
  NET_RetainURLRecord(url);
  return fe_LoadStarted(context, url, format);
}

int fe_OpenURLIn(ViewContext* context, URLRecord* url) {
  if (!context) return -1;
  if (!url) return -1;
  const char* address = url->address ? url->address : "";
  if (strncmp(address, "view-source:", 12) != 0) XP_StopContextTree(context);
  if (context->feData && context->feData->refreshTimer) {
    XtRemoveTimeOut(context->feData->refreshTimer);
    context->feData->refreshTimer = 0;
    free(context->feData->refreshAddress);
    context->feData->refreshAddress = nullptr;
  }
  // An anchor of the document already shown: scroll instead of loading.
  int32_t x = 0, y = 0;
  if (XP_FragmentTarget(context, url, &x, &y)) {
    if (context->ops && context->ops->setDocPosition) context->ops->setDocPosition(context, 0, x, y);
    if (!context->feData || !context->feData->destroying) fe_AnnounceURLLoading(context, url);
    fe_HistoryAfterLoad(context, url, context->title ? context->title : "");
    return 0;
  }
  bool about = strncasecmp(address, "about:", 6) == 0;
  // The load holds a reference of its own, which its exit routine gives
  // back; the caller keeps (and releases) its own.
  NET_RetainURLRecord(url);
  return fe_LoadStarted(context, url, context->isEditor && !about ? FO_EDIT : FO_CACHE_AND | FO_PRESENT);
}

// The caller runs the load; the window only counts it, so that it shows
// activity until the caller hands the end to LoadExit.
static int LoadURLReturnExitSlot(ViewContext* context, URLRecord* url,
                                 void (**exit)(URLRecord*, int32_t, ViewContext*)) {
  if (exit) *exit = nullptr;
  if (!context || !url || !exit) return -1;
  if (context->feData && ++context->feData->loadCount == 1) context->feData->busy = 1;
  NET_RetainURLRecord(url);  // LoadExit gives it back
  *exit = LoadExit;
  return 0;
}

static ViewContext* TopContextSlot(ViewContext* context) { return context; }
ViewContext* fe_ContextForNet(ViewContext* context) { return context; }

ViewContext* fe_ShellBackgroundContext() {
  if (g_background) return g_background;
  ViewContext* c = fe_MakeContext(VC_Dialog, fe_topLevel);
  if (!c) return nullptr;
  g_background = c;
  if (fe_topLevel) fe_RemoteServerInit(XtDisplay(fe_topLevel));
  return c;
}

static _WidgetRec* TopLevelShell() { return fe_topLevel; }

// A frame cell's own shell field names its parent's shell, so raising goes
// through the top context to reach the real top-level window.
void fe_RaiseContextWindow(ViewContext* context) {
  if (!context || !fe_ShellContextIsLive(context)) return;
  ViewContext* top = XP_TopContext(context);
  Widget shell = top && top->feData ? top->feData->shell : nullptr;
  if (!shell || shell->core.being_destroyed) return;
  if (!XtIsRealized(shell)) XtRealizeWidget(shell);
  if (!XtIsShell(shell)) XtManageChild(shell);
  if (XtIsShell(shell)) XtPopup(shell, XtGrabNone);
  if (XtWindow(shell)) XMapRaised(XtDisplay(shell), XtWindow(shell));
}

// The window takes the keyboard; a frame cell becomes the window's focused
// cell first, as a click in it would make it, so keys scroll that cell.
static void FocusContextSlot(ViewContext* context, void*) {
  if (!context || !fe_ShellContextIsLive(context) || !context->feData) return;
  if (context->isGridCell) fe_SetFocusedCell(context);
  ViewContext* top = XP_TopContext(context);
  Widget shell = top && top->feData ? top->feData->shell : nullptr;
  if (!shell || shell->core.being_destroyed || !XtIsRealized(shell)) return;
  XWindowAttributes attributes{};
  // Focus on a window that is not viewable is a BadMatch error.
  if (XGetWindowAttributes(XtDisplay(shell), XtWindow(shell), &attributes) && attributes.map_state == IsViewable)
    XSetInputFocus(XtDisplay(shell), XtWindow(shell), RevertToParent, CurrentTime);
  XmProcessTraversal(shell, XmTRAVERSE_CURRENT);
}

namespace {
bool Reusable(ViewContext* c) {
  return c && c->type == VC_Browser && !c->isGridCell && !(c->feData && c->feData->busy) && !c->noReuse &&
         !(c->name && strncmp(c->name, "view-source", 11) == 0);
}
}  // namespace

static ViewContext* FindReusableBrowserSlot(ViewContext* context) {
  ViewContext* found = Reusable(context) ? context : nullptr;
  if (!found) {
    XPObjectList* cursor = XP_AllContextsList();
    while (void* obj = XP_ListStepObject(&cursor))
      if (Reusable(static_cast<ViewContext*>(obj))) {
        found = static_cast<ViewContext*>(obj);
        break;
      }
  }
  if (found) fe_RaiseContextWindow(found);
  return found;
}

void fe_InstallContextSlots() {
  FE_WindowOps ops = {};
  ops.openURLInContext = fe_OpenURLIn;
  ops.newWindowContext = fe_MakeWindowContext;
  ops.topContext = TopContextSlot;
  ops.backgroundContext = fe_ShellBackgroundContext;
  ops.raiseContextShell = fe_RaiseContextWindow;
  ops.focusContext = FocusContextSlot;
  ops.loadURLReturnExit = LoadURLReturnExitSlot;
  FE_InstallWindowOps(ops);
  FE_ShellOps shell = {};
  shell.topLevelShell = TopLevelShell;
  FE_InstallShellOps(shell);
  FE_ContextOps live = {};
  live.addLiveContext = fe_ShellAddLiveContext;
  live.removeLiveContext = RemoveLiveContextSlot;
  live.contextIsLive = fe_ShellContextIsLive;
  live.promoteContext = fe_ShellPromoteContext;
  live.liveContextAt = fe_ShellLiveContextAt;
  live.contextForWidget = fe_ShellContextForWidget;
  live.findReusableBrowser = FindReusableBrowserSlot;
  live.startLoadWithFormat = StartLoadWithFormatSlot;
  FE_InstallContextOps(live);
}
