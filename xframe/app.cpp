// The application object. The counted-window total is the shell's window
// count: the frames keep it, the shell reads it. The program ends only
// through quit, once no counted window is left; exit closes the windows in a
// fixed order and stops at the first one that refuses.
#include "xframe/app.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feeditorview.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feframe.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/femailwin.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feprogress.h"
#include "runtime/frontend/feregions.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/festartup.h"
#include "runtime/frontend/feviewshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "xframe/frame.h"
#include "xframe/frameint.h"
#include "xframe/taskbar.h"
#include "xframe/xframe.h"

// Registers top-level frames, runs commands for widgets and ends the process. A frame enters
// through addFrame, leaves the lists in forgetFrame when it announces its destruction, and leaves
// the registered total in removeFrame, which calls quit once nothing holds the program. The Xt
// actions and remoteCommand share one path: widget to context to top frame, then the command is
// checked and dispatched there. The look-ups at the end try a list of installation directories in
// turn and hand back strings the caller frees.
const char* VOR_VellumoApp::appBusyCallback = "VOR_VellumoApp::appBusyCallback";
const char* VOR_VellumoApp::appNotBusyCallback = "VOR_VellumoApp::appNotBusyCallback";
const char* VOR_VellumoApp::changeInToplevelFrames = "VOR_VellumoApp::changeInToplevelFrames";
const char* VOR_VellumoApp::bookmarksHaveChanged = "VOR_VellumoApp::bookmarksHaveChanged";
const char* VOR_VellumoApp::biffStateChanged = "VOR_VellumoApp::biffStateChanged";
const char* VOR_VellumoApp::updateToolbarAppearance = "VOR_VellumoApp::updateToolbarAppearance";
const char* VOR_VellumoApp::updateRelatedLinksShowing = "VOR_VellumoApp::updateRelatedLinksShowing";
const char* VOR_VellumoApp::linksAttributeChanged = "VOR_VellumoApp::linksAttributeChanged";
const char* VOR_VellumoApp::defaultColorsChanged = "VOR_VellumoApp::defaultColorsChanged";
const char* VOR_VellumoApp::defaultFontChanged = "VOR_VellumoApp::defaultFontChanged";
const char* VOR_VellumoApp::refreshMsgWindow = "VOR_VellumoApp::refreshMsgWindow";
const char* VOR_VellumoApp::personalToolbarFolderChanged = "VOR_VellumoApp::personalToolbarFolderChanged";
const char* VOR_VellumoApp::urlExitNotification = "VOR_VellumoApp::urlExitNotification";
const char* VOR_VellumoApp::startingToGetNewMail = "VOR_VellumoApp::startingToGetNewMail";
const char* VOR_VellumoApp::doneGettingNewMail = "VOR_VellumoApp::doneGettingNewMail";

// A replacement that returns lets quit return too, so code after a quit call can still run;
// quitting_ stays set by then.
void (*VOR_AppExitHook)(int status) = ::exit;

int fe_windowCount = 0;

namespace {

VOR_VellumoApp* g_app = nullptr;
bool g_actionsInstalled = false;

// addFrame, forgetFrame and removeFrame must agree on this test, or fe_windowCount drifts. Type 15
// passes it although it has no list of its own.
bool Counts(int type) { return type >= 0 && type <= 16 && type != 11 && type != 13 && type != 16; }

// The client pointer is the one given at subscription: 1 for the busy message, null for the other.
// Busy is a flag and not a depth, so two busy messages followed by one not-busy message leave the
// application idle.
void BusyHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void* client, void*) {
  static_cast<VOR_VellumoApp*>(self)->setBusy(client != nullptr);
}

// The cast down to VOR_Frame holds because addFrame makes this subscription on frames.
void ForgetHandler(VOR_NotificationCenter* frame, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_VellumoApp*>(self)->forgetFrame(static_cast<VOR_Frame*>(frame));
}

XtActionsRec kActions[] = {
    {const_cast<char*>("vorDoCommand"), VOR_VellumoApp::DoCommandAction},
    {const_cast<char*>("vorDoText"), VOR_VellumoApp::DoTextAction},
    {const_cast<char*>("vorDoPopup"), VOR_VellumoApp::DoPopupAction},
    {const_cast<char*>("vorDoClick"), VOR_VellumoApp::DoClickAction},
    {const_cast<char*>("undefined-key"), VOR_VellumoApp::UndefinedKeyAction},
};

// A copy is needed because closing a frame takes it out of the list being walked. The walk moves a
// separate cursor, so the list head stays as it was.
std::vector<VOR_Frame*> Snapshot(XPObjectList* list) {
  std::vector<VOR_Frame*> frames;
  XPObjectList* cursor = list;
  while (void* f = XP_ListStepObject(&cursor)) frames.push_back(static_cast<VOR_Frame*>(f));
  return frames;
}

// Volume 0 rings at the keyboard's base volume.
void Bell(Widget w, int volume) {
  if (w) XBell(XtDisplay(w), volume);
}

// Goes up to the top context first, so a widget in a nested context still finds the frame around
// it. Null when the widget has no context.
VOR_Frame* FrameOfWidget(Widget widget) {
  ViewContext* context = fe_ContextForWidget(widget);
  return context ? VOR_FrameForContext(XP_TopContext(context)) : nullptr;
}

}  // namespace

// The first call builds the object, and the constructor adds the Xt actions only if the top-level
// shell exists by then. Make that first call after the shell is up.
VOR_VellumoApp* VOR_VellumoApp::singleton() {
  if (!g_app) g_app = new VOR_VellumoApp;
  return g_app;
}

// The window count lives outside the object and is reset by hand. g_actionsInstalled stays set,
// since the Xt application context outlives the object and already knows the actions.
void VOR_VellumoApp::destroyForTests() {
  delete g_app;
  g_app = nullptr;
  fe_windowCount = 0;
}

// Slot 15 stays null, which is why code that indexes byType_ by a frame's type also tests the
// slot.
VOR_VellumoApp::VOR_VellumoApp() : all_(XP_ListMake()) {
  for (int t = 0; t <= 16; ++t)
    if (t != 15) byType_[t] = XP_ListMake();
  subscribe(appBusyCallback, this, BusyHandler, reinterpret_cast<void*>(1));
  subscribe(appNotBusyCallback, this, BusyHandler, nullptr);
  Widget top = fe_TopLevelShell();
  if (top && !g_actionsInstalled) {
    XtAppAddActions(XtWidgetToApplicationContext(top), kActions, XtNumber(kActions));
    g_actionsInstalled = true;
  }
}

// Frees the lists, not the frames in them.
VOR_VellumoApp::~VOR_VellumoApp() {
  XP_ListFree(all_);
  for (XPObjectList* l : byType_)
    if (l) XP_ListFree(l);
}

// Types 1 and 3 do have lists, which exit uses, but callers get null for them as they do for type
// 15.
XPObjectList* VOR_VellumoApp::framesOfType(int type) const {
  if (type < 0 || type > 16 || type == 1 || type == 3 || type == 15) return nullptr;
  return byType_[type];
}

int VOR_VellumoApp::countedWindows() const { return fe_windowCount; }

// Call once per frame: the totals rise on each call without a look at whether the frame is already
// listed. registered_ rises for every type, counted or not, and noCountedWindowLeft relies on
// that.
void VOR_VellumoApp::addFrame(VOR_Frame* frame) {
  int type = frame->getType();
  XP_ListPushBack(all_, frame);
  if (type >= 0 && type <= 16 && byType_[type]) XP_ListPushBack(byType_[type], frame);
  if (type >= 5 && type <= 7) ++mailWindows_;
  if (Counts(type)) ++fe_windowCount;
  frame->subscribe(VOR_Frame::beforeDestroyCallback, this, ForgetHandler);
  // The message carries the count itself in the pointer, not an address. It goes out after the
  // lists and totals are updated, so a subscriber reads the new state.
  broadcast(changeInToplevelFrames, reinterpret_cast<void*>(static_cast<intptr_t>(fe_windowCount)));
  ++registered_;
}

// First half of a frame's end, run from its beforeDestroyCallback while its type and shell can
// still be read. registered_ is left for removeFrame.
void VOR_VellumoApp::forgetFrame(VOR_Frame* frame) {
  int type = frame->getType();
  Widget shell = frame->shell();
  // Takes the window off the screen before the rest of the teardown. An unrealized shell has no X
  // window to unmap.
  if (shell && XtIsRealized(shell)) XUnmapWindow(XtDisplay(shell), XtWindow(shell));
  // Only a window that was counted is taken off the total.
  bool listed = XP_ListErase(all_, frame);
  if (listed && Counts(type) && fe_windowCount > 0) --fe_windowCount;
  if (type >= 0 && type <= 16 && byType_[type]) XP_ListErase(byType_[type], frame);
  if (listed && type >= 5 && type <= 7) --mailWindows_;
  frame->unsubscribe(VOR_Frame::beforeDestroyCallback, this, ForgetHandler);
  // This is the member function exit, not the C one. With a single type 2 frame the count drops to
  // 0 and exit runs, but registered_ is still 1, so it does not quit; removeFrame later brings
  // registered_ to 0 and quits. exiting_ keeps frames closed by a running exit from starting
  // another.
  if (fe_windowCount == 0 && !exiting_ && type != 15) exit(0);
  broadcast(changeInToplevelFrames, reinterpret_cast<void*>(static_cast<intptr_t>(fe_windowCount)));
}

// Compares list lengths with registered_. With one frame of type 13, one of type 16 and one
// browser-like frame of type 2, 2 >= 3 fails; once the type 2 frame is removed, 2 >= 2 holds. A
// shown task bar turns that into 2 >= 3 again. Between forgetFrame and removeFrame a frame is off
// its list but still registered, so the answer leans towards false.
bool VOR_VellumoApp::noCountedWindowLeft() const {
  int uncounted = XP_ListLength(byType_[13]) + XP_ListLength(byType_[16]) + XP_ListLength(byType_[14]);
  // A shown floating task bar keeps the program alive like a window; a task
  // bar that was never made does not.
  int keep = !exiting_ && fe_FloatingTaskBarExists() && !fe_FloatingTaskBarHidden() ? 1 : 0;
  return uncounted >= registered_ + keep;
}

// Second half of a frame's end. After forgetFrame the frame is no longer listed, so the block
// below is skipped and no total is lowered twice.
void VOR_VellumoApp::removeFrame(VOR_Frame* frame) {
  --registered_;
  // A frame deleted without closing is still listed.
  if (XP_ListIndexOf(all_, frame) > 0) {
    int type = frame->getType();
    XP_ListErase(all_, frame);
    if (type >= 0 && type <= 16 && byType_[type]) XP_ListErase(byType_[type], frame);
    if (Counts(type) && fe_windowCount > 0) --fe_windowCount;
    if (type >= 5 && type <= 7) --mailWindows_;
  }
  // The end of a type 15 frame does not end the program unless an exit is running. exitStatus_ is
  // 0 until exit stores a status.
  if ((exiting_ || frame->getType() != 15) && noCountedWindowLeft()) quit(exitStatus_);
}

// Only asks and closes nothing. It stops at the first protected context or refusal, so later
// frames are not asked; an empty list passes.
bool VOR_VellumoApp::closable(XPObjectList* list) {
  for (VOR_Frame* f : Snapshot(list))
    if (fe_ContextProtected(f->getContext()) || !f->isOkToClose()) return false;
  return true;
}

// Goes from the back of the list, so the frame added last closes first.
void VOR_VellumoApp::closeAll(XPObjectList* list) {
  std::vector<VOR_Frame*> frames = Snapshot(list);
  // Closing one frame can take others with it. Looking each pointer up again before using it keeps
  // a frame that is already gone from being touched.
  for (auto it = frames.rbegin(); it != frames.rend(); ++it)
    if (XP_ListIndexOf(list, *it) > 0) (*it)->doClose();
}

// True means every step ran, not that the process has ended: if frames are still registered, the
// last removeFrame quits.
bool VOR_VellumoApp::exit(int status) {
  if (exiting_) return false;
  // Set before any window closes, since forgetFrame and noCountedWindowLeft read it. Each early
  // return must clear it, or no later exit could start.
  exiting_ = true;
  // The list is walked twice: first every type is asked, then every type is closed. A refusal in
  // the first pass therefore leaves all these windows open.
  const int order[] = {13, 2, 4, 8, 10, 12, 11, 9, 16, 1, 3};
  for (int type : order)
    if (!closable(byType_[type])) {
      exiting_ = false;
      return false;
    }
  fe_UnmapFloatingTaskBar();
  for (int type : order) closeAll(byType_[type]);
  // Type 0 is closed without the closable check.
  closeAll(byType_[0]);
  // These are the types counted in mailWindows_. Each is asked and closed in turn, after the
  // others are gone, so a refusal here keeps the remaining ones open but brings nothing back.
  for (int type : {5, 6, 7}) {
    if (!closable(byType_[type])) {
      exiting_ = false;
      return false;
    }
    closeAll(byType_[type]);
  }
  exitStatus_ = status;
  if (noCountedWindowLeft()) quit(status);
  return true;
}

void VOR_VellumoApp::quit(int status) {
  // Destroying the bookmark window below ends its frame, which asks again.
  if (quitting_) return;
  // Never cleared, so one application object runs the hook at most once.
  quitting_ = true;
  // The window goes before the services are shut down, and the hook comes last because the default
  // one does not return.
  if (auto* bookmarks = static_cast<VOR_Frame*>(XP_ListFirst(byType_[13])))
    if (bookmarks->shell()) XtDestroyWidget(bookmarks->shell());
  fe_FrameShutdownServices();
  VOR_AppExitHook(status);
}

void VOR_VellumoApp::urlExitNotice(URLRecord* url) { broadcast(urlExitNotification, url); }

// Null when no type 13 frame is listed.
ViewContext* VOR_VellumoApp::bookmarkWindowContext() {
  auto* f = static_cast<VOR_Frame*>(XP_ListFirst(byType_[13]));
  return f ? f->getContext() : nullptr;
}

// ---- Actions ---------------------------------------------------------------------

void VOR_VellumoApp::remoteCommand(Widget widget, XEvent* event, char** params, Cardinal count) {
  // Accepts the words with or without the action name in front: "vorDoCommand", "openURL", "x"
  // becomes "openURL", "x" with a count of 2.
  if (count > 0 && (!strcmp(params[0], "vorDoCommand") || !strcmp(params[0], "vorDoCmd"))) {
    ++params;
    --count;
  }
  if (count == 0) return;
  char* saved = params[0];
  // The array is the caller's, so the alias is replaced just for the call and the old pointer is
  // put back afterwards.
  params[0] = const_cast<char*>(VOR_CommandNameForAlias(saved));
  DoCommandAction(widget, event, params, &count);
  params[0] = saved;
}

void VOR_VellumoApp::DoCommandAction(Widget widget, XEvent* event, String* params, Cardinal* count) {
  if (!count || *count == 0 || !params) return;
  VOR_Frame* frame = FrameOfWidget(widget);
  if (!frame) return;
  // Interned names are unique pointers, so commands are compared with == from here on.
  const char* command = VOR_CommandNameIntern(params[0]);
  // A popup request is sent to the view under the widget; the editor's drawing area is excepted
  // and takes the ordinary path.
  if (command == VOR_CommandNameIntern("showPopup") && strcmp(XtName(widget), "editorDrawingArea") != 0) {
    DoPopupAction(widget, event, params, count);
    return;
  }
  // n counts the arguments after the command, so params[n] is the last word. For "openURL", "x",
  // "<remote>" n starts at 2, the marker is found and n becomes 1, leaving "x" as the one
  // argument.
  Cardinal n = *count - 1;
  int origin = VOR_CommandRequest::Action;
  if (n > 0 && !strcmp(params[n], "<remote>")) {
    --n;
    origin = VOR_CommandRequest::Remote;
  }
  VOR_CommandRequest request(origin, widget, event, n ? params + 1 : nullptr, n);
  if (!frame->knowsCommand(command, nullptr, &request)) {
    Bell(widget, 0);
    return;
  }
  // While hot keys are off, the five commands below still work from bindings, and remote requests
  // skip the check.
  if (frame->hotKeysDisabled() && origin != VOR_CommandRequest::Remote) {
    const char* allowed[] = {"exit", "viewSecurity", "cut", "copy", "paste"};
    bool ok = false;
    for (const char* a : allowed) ok = ok || command == VOR_CommandNameIntern(a);
    if (!ok) {
      Bell(widget, 0);
      return;
    }
  }
  // A command that is known but disabled is dropped without a bell.
  if (frame->commandEnabled(command, nullptr, &request)) dispatchCommand(frame, command, nullptr, &request);
}

void VOR_VellumoApp::DoTextAction(Widget widget, XEvent* event, String* params, Cardinal* count) {
  if (!count || *count == 0 || !(XmIsText(widget) || XmIsTextField(widget)) || !fe_ContextForWidget(widget)) return;
  // Cut and copy need the time of the triggering event to claim the selection. Without an event,
  // the last time Xt saw on the display stands in.
  Time time = event ? event->xkey.time : XtLastTimestampProcessed(XtDisplay(widget));
  if (!strcmp(params[0], "cut")) XmTextCut(widget, time);
  else if (!strcmp(params[0], "copy")) XmTextCopy(widget, time);
  else if (!strcmp(params[0], "paste")) XmTextPaste(widget);
  else Bell(widget, 0);
}

void VOR_VellumoApp::DoPopupAction(Widget widget, XEvent* event, String*, Cardinal*) {
  VOR_Frame* frame = FrameOfWidget(widget);
  if (!frame) return;
  const char* popup = VOR_CommandNameIntern("showPopup");
  VOR_CommandRequest request(VOR_CommandRequest::Action, widget, event);
  // Once a view is found for the widget the frame is not tried, even if that view does not know
  // the command.
  VOR_View* view = frame->getView() ? frame->getView()->viewForWidget(widget) : nullptr;
  if (view) {
    if (view->knowsCommand(popup, nullptr, &request)) view->runCommand(popup, nullptr, &request);
  } else if (frame->knowsCommand(popup, nullptr, &request)) {
    frame->runCommand(popup, nullptr, &request);
  }
}

// The parameters are groups such as: single { a } double { b c }. A group without a leading word
// counts as single, and the first group that fits the click and is not empty runs.
void VOR_VellumoApp::DoClickAction(Widget widget, XEvent* event, String* params, Cardinal* count) {
  // Shared by all widgets, so two quick clicks on different widgets also count as a double. Every
  // click restarts the interval, so the third of three quick clicks is a double again.
  static Time last = 0;
  Time now = event && (event->type == ButtonPress || event->type == ButtonRelease)
                 ? event->xbutton.time
                 : XtLastTimestampProcessed(XtDisplay(widget));
  bool isDouble = last && now - last < static_cast<Time>(XtGetMultiClickTime(XtDisplay(widget)));
  last = now;
  Cardinal n = count ? *count : 0;
  Cardinal i = 0;
  while (i < n) {
    bool groupDouble = false;
    if (!strcasecmp(params[i], "single") || !strcasecmp(params[i], "double")) {
      groupDouble = !strcasecmp(params[i], "double");
      ++i;
    }
    if (i >= n || strcmp(params[i], "{") != 0) return;  // malformed: stop
    // For single { a } double { b c } on a double click, the first group spans index 2 and is
    // passed over; the second has first = 6 and ends at index 8, so words is 2 and "b" runs with
    // "c". Inner braces raise depth and stay part of the group.
    Cardinal first = ++i;
    int depth = 1;
    while (i < n) {
      if (!strcmp(params[i], "{")) ++depth;
      if (!strcmp(params[i], "}") && --depth == 0) break;
      ++i;
    }
    // The group was not closed before the words ran out, so nothing runs.
    if (depth != 0) return;
    Cardinal words = i - first;
    ++i;
    if (groupDouble == isDouble && words > 0) {
      DoCommandAction(widget, event, params + first, &words);
      return;
    }
  }
}

void VOR_VellumoApp::UndefinedKeyAction(Widget widget, XEvent*, String*, Cardinal*) { Bell(widget, 0); }

// ---- Installation look-ups ------------------------------------------------------------

char* VOR_VellumoApp::userDirectory(char* buffer) {
  // The buffer is left as it came, so the caller must have filled it beforehand. Otherwise it
  // needs room for 1024 bytes.
  if (fe_ProfileDir()) return buffer;  // the program chose it
  const char* home = getenv("HOME");
  if (!home) home = "";
  size_t length = strlen(home);
  // Cutting the home directory at 900 characters leaves room for the rest. The format adds a slash
  // only when one is missing: "/home/u" and "/home/u/" both give "/home/u/.corvanis".
  snprintf(buffer, 1024, length && home[length - 1] == '/' ? "%.900s%s" : "%.900s/%s", home, ".corvanis");
  return buffer;
}

int VOR_VellumoApp::findInstalledFile(char* buffer, const char* directory, const char* language, const char* name,
                                      int kind) {
  // Returns 0 with the path in buffer, which must hold 1024 bytes, or -1. Kind 0 looks for a
  // directory, other kinds for a regular file.
  if (!directory || strlen(directory) > 900 || !name) return -1;
  std::string base = directory;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // Exactly one slash ends the base however many the directory had, and "/" itself survives.
  base += "/";
  // The language's subdirectory is tried first, then the directory itself: "/opt/v" with "de" and
  // "x.htm" gives "/opt/v/de/x.htm", then "/opt/v/x.htm". After a failed search the buffer holds
  // the last path tried, which helpDirectoryURL uses.
  for (int pass = 0; pass < 2; ++pass) {
    bool withLanguage = pass == 0 && language && *language;
    if (pass == 0 && !withLanguage) continue;
    if (withLanguage) snprintf(buffer, 1024, "%s%.100s/%s", base.c_str(), language, name);
    else snprintf(buffer, 1024, "%s%s", base.c_str(), name);
    struct stat st;
    if (stat(buffer, &st) == 0 && (kind == 0 ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode))) return 0;
  }
  return -1;
}

namespace {
// The result keeps its final slash, and is empty when the link cannot be read.
std::string fe_ProgramDirectory() {
  char path[1024];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  // readlink does not terminate the string; the byte held back in the call above makes room for
  // this.
  path[n] = 0;
  char* slash = strrchr(path, '/');
  if (!slash) return "";
  slash[1] = 0;
  return path;
}
// The whole LANG value serves as the directory name, with no part cut off.
std::string Language() {
  const char* lang = getenv("LANG");
  return lang ? lang : "";
}
}  // namespace

char* VOR_VellumoApp::defaultBookmarkFile() {
  char buffer[1024];
  std::string lang = Language();
  std::string program = fe_ProgramDirectory();
  // The first directory that has the file wins. The pointer into program stays valid because that
  // string lives until the return.
  const char* places[] = {getenv("VELLUMO_HOME"), program.empty() ? nullptr : program.c_str(),
                          "/usr/local/lib/corvanis/"};
  for (const char* dir : places)
    if (dir && findInstalledFile(buffer, dir, lang.c_str(), "bookmark.htm", 1) == 0) return strdup(buffer);
  return nullptr;
}

// When no directory has the help files, the URL names the last path tried instead of being null.
char* VOR_VellumoApp::helpDirectoryURL() {
  char buffer[1024], user[1024] = "";
  userDirectory(user);
  std::string lang = Language();
  std::string program = fe_ProgramDirectory();
  const char* places[] = {user, getenv("ZQ_GUIDEWELL_PATH"), getenv("VELLUMO_HOME"),
                          program.empty() ? nullptr : program.c_str(), "/usr/local/lib/corvanis/"};
  std::string lastTried;
  for (const char* dir : places) {
    if (!dir) continue;
    if (findInstalledFile(buffer, dir, lang.c_str(), "guidewell/", 0) == 0)
      return strdup((std::string("file:") + buffer).c_str());
    lastTried = buffer;
  }
  return strdup((std::string("file:") + lastTried).c_str());
}

// ---- What the shell calls ----------------------------------------------------------------

int fe_FrameCommandDispatch(Widget shell, XEvent* event, char** args, int count) {
  // 0 says the words were handed over, not that a command ran; unknown commands just ring the
  // bell.
  if (count <= 0) return -1;
  VOR_VellumoApp::singleton()->remoteCommand(shell, event, args, static_cast<Cardinal>(count));
  return 0;
}

// The result is dropped: after a refusal the program simply goes on.
void fe_AppExit() { VOR_VellumoApp::singleton()->exit(0); }

// The shell ends with status 0 after a signal, as after its last window.
void VOR_App_ExitRequest(int) { VOR_VellumoApp::singleton()->exit(0); }
