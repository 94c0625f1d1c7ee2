// The front end's one table of named toolkit actions. Translation tables in
// the resources bind keys to them, and remote control looks a command's name
// up here before it falls back to the frame command dispatch, so every entry
// is a key action and a remote command at once. Remote calls end their
// arguments with the marker "<remote>", which each taking action drops first.
// All of it runs on the main thread, inside X event dispatch or the remote
// server's property handler.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <X11/Intrinsic.h>
#include <Xm/List.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrollBar.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "compat/vorgrid.h"
#include "history/ghist.h"
#include "net/neturl.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feshell.h"
#include "runtime/xp_context.h"
#include "shell/fe_front.h"
#include "shell/neighbours.h"
#include "shell/shellint.h"
#include "xdialogs/taskdialogs.h"
#include "xdialogs/xdcalls.h"
#include "xview/xvevent.h"

namespace {

const char kRemoteMarker[] = "<remote>";

// Drops the marker the remote server appends; true when it was there.
bool StripRemote(String* args, Cardinal* count) {
  if (!args || !count || *count == 0 || !args[*count - 1]) return false;
  if (memcmp(args[*count - 1], kRemoteMarker, sizeof kRemoteMarker) != 0) return false;
  --*count;
  return true;
}

ViewContext* Enter(Widget w, bool promote = true) {
  ViewContext* c = w ? fe_ShellContextForWidget(w) : nullptr;
  if (c && promote) fe_ShellPromoteContext(c);
  return c;
}

URLRecord* MakeRequest(const char* address) { return NET_AllocURLRecord(address, 0); }

void ReleaseRequest(URLRecord* url) {
  if (url) NET_ReleaseURLRecord(url);
}

HistoryEntry* CurrentPage(ViewContext* c) { return SHL_CurrentEntry(&c->history); }

// ---- Scrolling -----------------------------------------------------------------------

enum class Step { Page, Line };

// The view's value-changed callback does the scrolling; the bar's own value
// is left for it to set.
void Scroll(ViewContext* c, bool vertical, Step step, bool forward) {
  if (!c || !c->feData) return;
  Widget bar = vertical ? c->feData->vScroll : c->feData->hScroll;
  if (!bar) return;
  int value = 0, slider = 0, increment = 0, minimum = 0, maximum = 0;
  XtVaGetValues(bar, XmNvalue, &value, XmNsliderSize, &slider, XmNincrement, &increment, XmNminimum, &minimum,
                XmNmaximum, &maximum, nullptr);
  int amount = step == Step::Page ? slider : increment;
  int next =
      forward ? std::max(minimum, std::min(value + amount, maximum - slider)) : std::max(value - amount, minimum);
  XmScrollBarCallbackStruct cb = {};
  cb.reason = step == Step::Page ? XmCR_PAGE_INCREMENT : XmCR_INCREMENT;
  cb.event = nullptr;
  cb.value = next;
  cb.pixel = 0;
  XtCallCallbacks(bar, XmNvalueChangedCallback, &cb);
}

// Key presses that queued for the window while the view scrolled are
// dropped, so a held arrow key moves one line per handled press.
void DrainAfter(XEvent* event) {
  if (event && event->xany.display) fe_DrainKeyPresses(event->xany.display, event->xany.window);
}

void PageDown(Widget w, XEvent*, String*, Cardinal*) { Scroll(Enter(w, false), true, Step::Page, true); }
void PageUp(Widget w, XEvent*, String*, Cardinal*) { Scroll(Enter(w), true, Step::Page, false); }

void LineDown(Widget w, XEvent* event, String*, Cardinal*) {
  ViewContext* c = Enter(w);
  if (!c || c->type == VC_Editor) return;
  Scroll(c, true, Step::Line, true);
  DrainAfter(event);
}
void LineUp(Widget w, XEvent* event, String*, Cardinal*) {
  ViewContext* c = Enter(w);
  if (!c || c->type == VC_Editor) return;
  Scroll(c, true, Step::Line, false);
  DrainAfter(event);
}
void ColumnLeft(Widget w, XEvent* event, String*, Cardinal*) {
  Scroll(Enter(w), false, Step::Line, false);
  DrainAfter(event);
}
void ColumnRight(Widget w, XEvent* event, String*, Cardinal*) {
  Scroll(Enter(w), false, Step::Line, true);
  DrainAfter(event);
}

// Delete and BackSpace page up, except where mail and news windows use them.
void DeleteKey(Widget w, XEvent*, String*, Cardinal*) {
  ViewContext* c = Enter(w, false);
  if (!c || c->type == VC_Mail || c->type == VC_News) return;
  fe_ShellPromoteContext(c);
  Scroll(c, true, Step::Page, false);
}

// ---- The argument-taking entries ----------------------------------------------------

void AddBookmark(Widget w, XEvent*, String* args, Cardinal* count) {
  ViewContext* c = Enter(w);
  if (!c) return;
  StripRemote(args, count);
  Cardinal n = *count;
  if (n == 0) {
    fe_AddPageBookmark(c);
    return;
  }
  if (n > 2) {
    fprintf(stderr, FE_MessageText(kMsgRemoteAddBookmarkUsage), fe_ShellProgramName());
    return;
  }
  URLRecord* url = MakeRequest(args[0]);
  if (!url) return;
  const char* title = n == 2 && args[1] && *args[1] ? args[1] : args[0];
  fe_AddBookmark(c, title, url, 0);
  ReleaseRequest(url);
}

void Mailto(Widget w, XEvent*, String* args, Cardinal* count) {
  ViewContext* c = Enter(w);
  if (!c) return;
  StripRemote(args, count);
  if (*count == 0) {
    fe_ShellMailPage(c);
    return;
  }
  std::string to;
  for (Cardinal i = 0; i < *count; ++i) {
    if (i) to += ", ";
    to += args[i] ? args[i] : "";
  }
  MSG_ComposeTo(c, to.c_str());
}

void Print(Widget w, XEvent*, String* args, Cardinal* count) {
  ViewContext* c = Enter(w);
  if (!c) return;
  if (!StripRemote(args, count)) {
    fe_PrintSetupDialog(c);
    return;
  }
  HistoryEntry* page = CurrentPage(c);
  const char* address = page ? SHL_EntryAddress(page) : nullptr;
  if (!address) return;
  if (*count > 1) fprintf(stderr, FE_MessageText(kMsgRemotePrintUsage), fe_ShellProgramName());
  const char* file = *count ? args[*count - 1] : nullptr;
  URLRecord* url = MakeRequest(address);
  if (!url) return;
  bool toFile = file && *file;
  fe_PrintDocument(c, url, toFile, toFile ? file : nullptr);
  ReleaseRequest(url);
}

// The page's address is kept shifted so that it does not stand in the binary
// as text; it is unshifted just before use.
constexpr int kFishShift = 7;
constexpr size_t kFishLength = sizeof "http://fishcam.corvanis.example/";
struct Scrambled {
  char bytes[kFishLength];
  constexpr explicit Scrambled(const char* plain) : bytes{} {
    for (size_t i = 0; i < kFishLength; ++i) bytes[i] = plain[i] ? static_cast<char>(plain[i] + kFishShift) : 0;
  }
};
constexpr Scrambled kFishPage("http://fishcam.corvanis.example/");

void Fishcam(Widget w, XEvent*, String*, Cardinal*) {
  ViewContext* c = Enter(w);
  if (!c) return;
  char address[1024];
  size_t i = 0;
  for (; i + 1 < sizeof address && kFishPage.bytes[i]; ++i)
    address[i] = static_cast<char>(kFishPage.bytes[i] - kFishShift);
  address[i] = 0;
  URLRecord* url = MakeRequest(address);
  if (url) {
    fe_OpenURLIn(c, url);
    ReleaseRequest(url);
  }
}

void NetShowStatus(Widget w, XEvent*, String*, Cardinal*) {
  ViewContext* c = Enter(w);
  if (!c) return;
  char* text = NET_ConnectionStatusText();
  if (!text) return;
  fe_AlertOnContext(c, text);
  free(text);
}

// Nothing in this layer records an image or link under the pointer, so these
// only say so; the popup menus save and open images and links themselves.
void NotOver(Widget w, const char* resource) {
  ViewContext* c = Enter(w);
  if (!c) return;
  const char* text = fe_ShellGlobalText(resource);
  FE_ShowAlert(c, text && *text ? text : resource);
}
void SaveImage(Widget w, XEvent*, String*, Cardinal*) { NotOver(w, "notOverImageMessage"); }
void OpenImage(Widget w, XEvent*, String*, Cardinal*) { NotOver(w, "notOverImageMessage"); }
void SaveURL(Widget w, XEvent*, String*, Cardinal*) { NotOver(w, "notOverLinkMessage"); }

void OpenURL(Widget w, XEvent*, String* args, Cardinal* count) {
  ViewContext* c = Enter(w);
  if (!c) return;
  const bool remote = StripRemote(args, count);
  ViewContext* top = c;
  while (top->gridParent) top = top->gridParent;
  Cardinal n = *count;
  ViewContext* target = top;
  bool newWindow = false;
  const char* windowName = nullptr;
  if (n >= 2) {
    const char* choice = args[n - 1] ? args[n - 1] : "";
    if (fe_WantsNewWindow(choice)) {
      newWindow = true;
    } else if (ViewContext* named = XP_LookupNamedContext(top, choice, false)) {
      target = named;
    } else {
      newWindow = true;
      windowName = choice;
    }
    --n;
  }
  if (n == 1) {
    URLRecord* url = MakeRequest(args[0]);
    if (!url) return;
    // Another program asked, not the page the window shows: a javascript:
    // address runs with no page's origin.
    if (remote && !(url->originAddress = strdup("[unknown origin]"))) {
      ReleaseRequest(url);
      return;
    }
    if (!newWindow || MSG_IsMailtoUrl(args[0])) {
      fe_LoadIntoContext(target, url, false);
      return;
    }
    Widget shell = top->feData ? top->feData->shell : nullptr;
    Widget parent = shell && XtParent(shell) ? XtParent(shell) : shell;
    if (!fe_OpenWindowOfType(parent, top, url, windowName, static_cast<int>(top->type), false)) ReleaseRequest(url);
    return;
  }
  if (n == 0) {
    fe_OpenPageDialog(top);
    return;
  }
  fprintf(stderr, FE_MessageText(kMsgRemoteOpenUrlUsage), fe_ShellProgramName());
}

void HtmlHelp(Widget w, XEvent*, String* args, Cardinal* count) {
  ViewContext* c = Enter(w);
  if (!c) return;
  StripRemote(args, count);
  if (*count != 3) {
    fprintf(stderr, FE_MessageText(kMsgRemoteHtmlHelpUsage), fe_ShellProgramName());
    return;
  }
  NET_LoadHelpMapFor(c, args[0], args[1]);
}

void UndefinedKey(Widget w, XEvent*, String*, Cardinal*) {
  if (!Enter(w)) return;
  XBell(XtDisplay(w), 0);
}

XtActionsRec kTable[20] = {
    {const_cast<char*>("addBookmark"), AddBookmark},
    {const_cast<char*>("mailto"), Mailto},
    {const_cast<char*>("print"), Print},
    {const_cast<char*>("fishcam"), Fishcam},
    {const_cast<char*>("net_showstatus"), NetShowStatus},
    {const_cast<char*>("PageDown"), PageDown},
    {const_cast<char*>("PageUp"), PageUp},
    {const_cast<char*>("LineDown"), LineDown},
    {const_cast<char*>("LineUp"), LineUp},
    {const_cast<char*>("ColumnLeft"), ColumnLeft},
    {const_cast<char*>("ColumnRight"), ColumnRight},
    {const_cast<char*>("Delete"), DeleteKey},
    {const_cast<char*>("Backspace"), DeleteKey},
    {const_cast<char*>("SaveImage"), SaveImage},
    {const_cast<char*>("OpenImage"), OpenImage},
    {const_cast<char*>("SaveURL"), SaveURL},
    {const_cast<char*>("OpenURL"), OpenURL},
    {const_cast<char*>("OpenURLNewWindow"), OpenURL},
    {const_cast<char*>("htmlHelp"), HtmlHelp},
    {const_cast<char*>("undefined-key"), UndefinedKey},
};

// ---- Translations ------------------------------------------------------------------

XtTranslations Table(const char* name) {
  // Parsed once; the resources do not change after start-up.
  static std::vector<std::pair<std::string, XtTranslations>> parsed;
  for (auto& p : parsed)
    if (p.first == name) return p.second;
  const char* text = fe_ShellGlobalText(name);
  XtTranslations t = text && *text ? XtParseTranslationTable(text) : nullptr;
  parsed.emplace_back(name, t);
  return t;
}

void Override(Widget w, const char* name) {
  if (XtTranslations t = Table(name)) XtOverrideTranslations(w, t);
}

struct KindTables {
  bool global;
  const char* kind;
  bool extraText;
};

KindTables TablesFor(uint32_t type) {
  switch (type) {
    case VC_Browser: return {true, nullptr, true};
    case VC_Mail:
    case VC_News: return {true, "mailnewsGlobalTranslations", true};
    case VC_Message: return {true, "messagewinGlobalTranslations", true};
    case VC_Compose: return {false, "mailcomposeGlobalTranslations", false};
    case VC_Bookmarks: return {false, "bmGlobalTranslations", false};
    case VC_AddressBook: return {false, "abGlobalTranslations", false};
    case VC_Dialog: return {false, "dialogGlobalTranslations", true};
    case VC_Editor: return {true, "editorTranslations", false};
    case VC_History: return {false, "ghGlobalTranslations", false};
    default: return {false, nullptr, false};
  }
}

bool InGrid(Widget w) {
  for (Widget p = XtParent(w); p && !XtIsWMShell(p); p = XtParent(p))
    if (VorIsGridWidget(p)) return true;
  return false;
}

bool IsMenuBar(Widget w) {
  if (!XmIsRowColumn(w)) return false;
  unsigned char type = XmWORK_AREA;
  XtVaGetValues(w, XmNrowColumnType, &type, nullptr);
  return type == XmMENU_BAR;
}

template <typename Visit>
void ChildrenLastFirst(Widget w, Visit visit) {
  if (!XtIsComposite(w)) return;
  WidgetList children = nullptr;
  Cardinal n = 0;
  XtVaGetValues(w, XmNchildren, &children, XmNnumChildren, &n, nullptr);
  for (Cardinal i = n; i-- > 0;) visit(children[i]);
}

void InstallOn(Widget w, const KindTables& k) {
  if (!w || XmIsGadget(w) || IsMenuBar(w)) return;
  if (k.global) Override(w, "globalTranslations");
  if (k.kind) Override(w, k.kind);
  bool field = XmIsTextField(w), area = XmIsText(w);
  if (field || area || XmIsList(w)) {
    if (field || area) fe_ShellSetupTextWidget(w);
    if (k.extraText && field) Override(w, "globalTextFieldTranslations");
    return;
  }
  if (k.extraText) Override(w, "globalNonTextTranslations");
  ChildrenLastFirst(w, [&](Widget child) { InstallOn(child, k); });
}

}  // namespace

bool fe_WantsNewWindow(const char* choice) {
  for (const char* word : {"new-window", "new_window", "newWindow", "new"})
    if (!strcasecmp(choice, word)) return true;
  return false;
}

void fe_InstallActions() { XtAppAddActions(fe_appContext, kTable, XtNumber(kTable)); }
void fe_InstallViewActions() { fe_AddDocumentActions(fe_appContext); }

XtActionProc fe_FindAction(const char* name, const char** tableName) {
  if (!name) return nullptr;
  for (const XtActionsRec& row : kTable)
    if (!strcasecmp(row.string, name)) {
      if (tableName) *tableName = row.string;
      return row.proc;
    }
  return nullptr;
}

void fe_DrainKeyPresses(Display* display, Window window) {
  XSync(display, False);
  XEvent e;
  while (XCheckTypedWindowEvent(display, window, KeyPress, &e)) {
  }
}

void fe_InstallTranslations(ViewContext* context, Widget widget) {
  if (!context || !widget) return;
  InstallOn(widget, TablesFor(context->type));
}

void fe_ShellSetupTextWidget(Widget w) {
  if (!w || InGrid(w)) return;
  if (XmIsTextField(w)) {
    Override(w, "editingTranslations");
    Override(w, "singleLineEditingTranslations");
  } else if (XmIsText(w)) {
    Override(w, "editingTranslations");
    Override(w, "multiLineEditingTranslations");
  }
}

void fe_SetupFormTextWidget(Widget w) {
  if (!w || InGrid(w)) return;
  if (XmIsTextField(w) || XmIsText(w)) Override(w, "formElemEditingTranslations");
}

void fe_SetupTextWidgets(Widget w) {
  if (!w || XmIsGadget(w)) return;
  if (XmIsTextField(w) || XmIsText(w)) {
    fe_ShellSetupTextWidget(w);
    return;
  }
  ChildrenLastFirst(w, [](Widget child) { fe_SetupTextWidgets(child); });
}

bool fe_LoadIntoContext(ViewContext* context, URLRecord* url, bool /*noRedirect*/) {
  if (!context || !url) {
    ReleaseRequest(url);
    return false;
  }
  fe_DismissSplash();  // a document asked for replaces the start-up splash
  // The engine's first step may answer negative for a load that runs on
  // (its exit routine has not run yet): that load counts as started.
  int32_t before = context->feData ? context->feData->loadCount : 0;
  int answer = fe_OpenURLIn(context, url);
  bool started = answer >= 0 || (context->feData && context->feData->loadCount > before);
  ReleaseRequest(url);
  return started;
}

void fe_InstallLoadSlot() {
  FE_ShellOps ops = {};
  ops.loadURLInto = fe_LoadIntoContext;
  ops.setupTextTree = fe_SetupTextWidgets;
  FE_InstallShellOps(ops);
  FE_StartupOps text = {};
  text.setupTextWidget = fe_ShellSetupTextWidget;
  FE_InstallStartupOps(text);
}
