// The browser command routines: what the browse commands of windows and
// the action table do to a context. They keep no state; each one first
// moves its context to the front of the recently used list, and a missing
// document or address ends in an alert of the global texts.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/Intrinsic.h>
#include <X11/StringDefs.h>
#include <X11/Xlib.h>

#include "history/ghist.h"
#include "layout/lyrcomp.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/xp_context.h"
#include "runtime/xp_list.h"
#include "security/ui/suiadvisor.h"
#include "shell/fe_entry.h"
#include "shell/fe_front.h"
#include "shell/shellint.h"
#include "xdialogs/xdcalls.h"
#include "xview/xvcolor.h"
#include "xview/xvselect.h"
#include "xview/xvshell.h"

namespace {

// Uses the fallback when the lookup gives null or an empty string. fe_ReadGlobalResources gives a
// message without a resource its own "not installed" text, so after that has run a missing
// resource shows that text and not the fallback.
void Alert(ViewContext* context, const char* resource, const char* fallback) {
  const char* text = fe_ShellGlobalText(resource);
  FE_ShowAlert(context, text && *text ? text : fallback);
}

// Climbs gridParent to the outermost context, so Back and Forward given in a nested cell use the
// outermost history. Null gives null.
ViewContext* Top(ViewContext* context) {
  while (context && context->gridParent) context = context->gridParent;
  return context;
}

// The record passed to fe_LoadIntoContext is not released here, unlike the one LogoCommand passes
// to fe_OpenURLIn. If no record can be made for the entry, nothing loads and no alert appears.
void LoadEntry(ViewContext* context, HistoryEntry* entry) {
  URLRecord* url = SHL_URLFromEntry(context, entry);
  if (url) fe_LoadIntoContext(context, url, false);
}

}  // namespace

static void BackSlot(ViewContext* context) {
  if (!context) return;
  fe_ShellPromoteContext(context);
  ViewContext* top = Top(context);
  // Lookup and load both use the top context, while the alert belongs to the context the command
  // came from.
  if (HistoryEntry* entry = SHL_PreviousEntry(top)) LoadEntry(top, entry);
  else Alert(context, "noPreviousURLMessage", "No previous document.");
}

static void ForwardSlot(ViewContext* context) {
  if (!context) return;
  fe_ShellPromoteContext(context);
  ViewContext* top = Top(context);
  if (HistoryEntry* entry = SHL_NextEntry(top)) LoadEntry(top, entry);
  else Alert(context, "noNextURLMessage", "No next document.");
}

static void HomeSlot(ViewContext* context) {
  if (!context) return;
  fe_ShellPromoteContext(context);
  char* home = nullptr;
  // Zero means the preference was read; a null or empty value counts as no home page and takes the
  // alert branch. If the record cannot be allocated, nothing loads and no alert appears.
  if (PREF_CopyStringValue("browser.startup.homepage", &home) == 0 && home && *home) {
    if (URLRecord* url = NET_AllocURLRecord(home, 0)) fe_LoadIntoContext(context, url, false);
  } else {
    if (context->ops && context->ops->clearView) context->ops->clearView(context, 1);
    Alert(context, "noHomeURLMessage", "No home document specified.");
  }
  // Reached from both branches, since an empty value is still an allocated string; free accepts
  // null when nothing was read.
  free(home);
}

static void StopLoadingSlot(ViewContext* context) {
  if (!context) return;
  fe_ShellPromoteContext(context);
  XP_StopContextTree(context);
}

static void RefreshSlot(ViewContext* context) {
  if (!context || !context->feData) return;
  fe_ShellPromoteContext(context);
  FrontEndViewData* fe = context->feData;
  Widget area = fe->drawingArea;
  // An unrealized widget has no X window yet, and the Xlib calls below need one.
  if (!area || !XtWindow(area)) return;
  Dimension width = 0, height = 0;
  XtVaGetValues(area, XtNwidth, &width, XtNheight, &height, nullptr);
  // XClearArea fills with the window's background, so the context's current colour has to be set
  // first.
  XSetWindowBackground(XtDisplay(area), XtWindow(area), fe->backgroundPixel);
  // False asks for no Expose events, because the next call repaints directly. With scrollY at 300
  // and an area of 600 by 400, the clear starts at 0,0 of the window and the repaint at y 300,
  // both 400 high.
  XClearArea(XtDisplay(area), XtWindow(area), 0, 0, width, height, False);
  fe_ShellRepaintRect(context, fe->scrollX, fe->scrollY, width, height);
}

static void ViewSourceSlot(ViewContext* context) {
  if (!context) return;
  fe_ShellPromoteContext(context);
  HistoryEntry* entry = SHL_CurrentEntry(&context->history);
  const char* address = entry ? SHL_EntryAddress(entry) : nullptr;
  if (!address) {
    Alert(context, "noDocumentLoadedMessage", "No document has yet been loaded in this window.");
    return;
  }
  // An address that already starts with the 12-character prefix gets no second one, so asking for
  // the source of a source view keeps the same address.
  const char* prefix = strncmp(address, "view-source:", 12) == 0 ? "" : "view-source:";
  // For "about:document" this is 12 + 14 + 1 = 27 bytes, the last one for the terminator.
  size_t n = strlen(prefix) + strlen(address) + 1;
  char* source = static_cast<char*>(malloc(n));
  if (!source) return;
  strcpy(source, prefix);
  strcat(source, address);
  URLRecord* url = NET_AllocURLRecord(source, 0);
  free(source);
  if (url) fe_LoadIntoContext(context, url, false);
}

static void ViewPageInfoSlot(ViewContext* context) {
  if (!context) return;
  fe_ShellPromoteContext(context);
  // The information shows in a window of its own, named so that the next
  // request reuses it; the page it describes is named by its window's
  // pointer text, which the about: page checks is still a live window.
  static const char kInfoWindow[] = "%DocInfoWindow";
  ViewContext* info = XP_LookupNamedContext(context, kInfoWindow, false);
  // When the request comes from the information window itself, reusing it would load the
  // information over the page it describes, so a new window is made.
  if (info == context) info = nullptr;
  if (!info) {
    WindowChrome chrome{};
    chrome.kind = VC_Dialog;
    chrome.scrollBars = 1;
    chrome.resizable = 1;
    chrome.closable = 1;
    info = fe_MakeWindowContext(context, nullptr, kInfoWindow, &chrome);
  }
  if (!info) return;
  URLRecord* url = NET_AllocURLRecord("about:document", 0);
  if (!url) return;
  char pointer[32];
  snprintf(pointer, sizeof pointer, "%p", static_cast<void*>(context));
  // The record gets a heap copy, as the local buffer ends with this function. If the copy fails,
  // the length becomes 0 to match the null data.
  free(url->postData);
  url->postData = strdup(pointer);
  url->postDataLength = url->postData ? static_cast<int32_t>(strlen(url->postData)) : 0;
  fe_RaiseContextWindow(info);
  fe_LoadIntoContext(info, url, false);
}

static void ShowSecurityInfoSlot(ViewContext* context) {
  if (!context) return;
  fe_ShellPromoteContext(context);
  // The advisor describes what the window shows now; a composition has no
  // history and is found by its window.
  HistoryEntry* entry = SHL_CurrentEntry(&context->history);
  URLRecord* shown = entry ? SHL_URLFromEntry(context, entry) : nullptr;
  // Without a history entry shown is null and the advisor is still called. A nonzero result rings
  // the bell, provided there is a shell to find the display by.
  if (SUI_ShowSecurityAdvisor(context, shown) != 0) {
    Widget shell = context->feData ? context->feData->shell : nullptr;
    if (shell) XBell(XtDisplay(shell), 100);
  }
  if (shown) NET_ReleaseURLRecord(shown);
}

static void CopyURLToSelectionsSlot(ViewContext* context, const char* address, XEvent* event) {
  if (!context) return;
  if (!address) {
    Alert(context, "notOverLinkMessage", "Not over a link.");
    return;
  }
  Widget shell = context->feData ? context->feData->shell : nullptr;
  // X orders selection owners by time, so the time of the triggering event is preferred. Key and
  // button events keep it in different structures, hence the test of the type; otherwise the last
  // time the toolkit processed is used, and CurrentTime remains when there is no shell either.
  Time time = CurrentTime;
  if (event && (event->type == KeyPress || event->type == KeyRelease)) time = event->xkey.time;
  else if (event && (event->type == ButtonPress || event->type == ButtonRelease)) time = event->xbutton.time;
  else if (shell) time = XtLastTimestampProcessed(XtDisplay(shell));
  // Each call gets its own heap copy, which is not freed here, and both claims carry the same
  // time.
  fe_OwnViewSelection(context, time, true, strdup(address));
  fe_OwnViewSelection(context, time, false, strdup(address));
}

void fe_AddPageBookmark(ViewContext* context) {
  if (!context) return;
  fe_ShellPromoteContext(context);
  if (!fe_BookmarkCurrentPage(nullptr, context))
    Alert(context, "noDocumentLoadedMessage", "No document has yet been loaded in this window.");
}

// The logo's click: the window comes to the front and the address of
// "toolbar.logo" loads into it.
static void LogoCommand(Widget, ViewContext* context, char**) {
  if (!context) return;
  fe_ShellPromoteContext(context);
  char* address = nullptr;
  if (PREF_DefaultStringCopy("toolbar.logo", &address) != 0 || !address) return;
  if (*address)
    if (URLRecord* url = NET_AllocURLRecord(address, 0)) {
      fe_OpenURLIn(context, url);
      NET_ReleaseURLRecord(url);
    }
  free(address);
}

// The slot functions are local to the file and are reached through these tables. Each table starts
// zeroed, so a slot not assigned here is null.
void fe_InstallBrowseSlots() {
  FE_WindowOps ops = {};
  ops.back = BackSlot;
  ops.forward = ForwardSlot;
  ops.home = HomeSlot;
  ops.startRemoteTerminal = fe_LaunchSession;
  FE_InstallWindowOps(ops);
  FE_ShellOps shell = {};
  shell.logoCommand = LogoCommand;
  FE_InstallShellOps(shell);
  FE_ContextOps commands = {};
  commands.stopLoading = StopLoadingSlot;
  commands.refresh = RefreshSlot;
  commands.viewSource = ViewSourceSlot;
  commands.viewPageInfo = ViewPageInfoSlot;
  commands.showSecurityInfo = ShowSecurityInfoSlot;
  commands.copyURLToSelections = CopyURLToSelectionsSlot;
  FE_InstallContextOps(commands);
}
