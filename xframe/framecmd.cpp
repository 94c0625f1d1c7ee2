// Frame commands: the questions menus, toolbars and bindings ask of a frame,
// the commands every window shares, the busy bracket around slow commands,
// the translations installed on a frame's widgets and the helper launchers.
// A frame asks its command objects first, then itself, then its main view.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <Xm/List.h>
#include <Xm/RowColumn.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "compat/vorgrid.h"
#include "mail/compose/msgcompose.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fecomposewin.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/feeditorwin.h"
#include "runtime/frontend/femailwin.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/festartup.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_list.h"
#include "xframe/app.h"
#include "xframe/browser.h"
#include "xframe/colordialog.h"
#include "xframe/dialog.h"
#include "xframe/frame.h"
#include "xframe/frameint.h"
#include "xframe/menu.h"
#include "xframe/taskbar.h"
#include "xframe/toolbox.h"
#include "xframe/view.h"

// Stays null until other code sets it. commandEnabled greys the preferences command while it is
// null, and runCommand tests it again before calling.
void (*VOR_OpenPreferencesHook)(VOR_Component* from, ViewContext* context) = nullptr;

namespace {

// Interned once: commands compare by pointer.
struct Names {
  const char *about, *openTargetUrl, *exit, *javaConsole, *openBookmarks, *openBrowser, *openCustomUrl,
      *openOrBringUpBrowser, *toggleMenubar, *toggleNavigationToolbar, *windowListRaiseItem, *composeMessage,
      *composeMessageHTML, *composeMessagePlain, *openAddrBook, *openInbox, *openInboxAndGetNewMessages, *openFolders,
      *openNewsgroups, *openEditor, *newBlank, *editPage, *newTemplate, *newWizard, *editFrame, *openConference,
      *openBroadwicker, *openCalendar, *openHostOnDemand, *openRadio, *toggleTaskbarShowing, *floatingTaskBarHorizontal,
      *floatingTaskBarAlwaysOnTop, *floatingTaskBarClose, *close, *openHistory, *editMailFilterRules, *openUrl,
      *openMiniBuffer, *cut, *copy, *paste, *deleteItem, *selectAll, *undo, *editPreferences;
};

// The table is filled on the first call and shared after that, so the pointers stay the same for
// the life of the program.
const Names& N() {
  static Names n = [] {
    Names x;
// The macro turns the field name into the command string, so about is interned as "about". x
// starts uninitialised: a field added to Names without a line here would hold a garbage pointer.
#define I(f) x.f = VOR_CommandNameIntern(#f)
    I(about);
    I(openTargetUrl);
    I(exit);
    I(javaConsole);
    I(openBookmarks);
    I(openBrowser);
    I(openCustomUrl);
    I(openOrBringUpBrowser);
    I(toggleMenubar);
    I(toggleNavigationToolbar);
    I(windowListRaiseItem);
    I(composeMessage);
    I(composeMessageHTML);
    I(composeMessagePlain);
    I(openAddrBook);
    I(openInbox);
    I(openInboxAndGetNewMessages);
    I(openFolders);
    I(openNewsgroups);
    I(openEditor);
    I(newBlank);
    I(editPage);
    I(newTemplate);
    I(newWizard);
    I(editFrame);
    I(editPreferences);
    I(openConference);
    I(openBroadwicker);
    I(openCalendar);
    I(openHostOnDemand);
    I(openRadio);
    I(toggleTaskbarShowing);
    I(floatingTaskBarHorizontal);
    I(floatingTaskBarAlwaysOnTop);
    I(floatingTaskBarClose);
    I(close);
    I(openHistory);
    I(editMailFilterRules);
    I(openUrl);
    I(openMiniBuffer);
    I(cut);
    I(copy);
    I(paste);
    I(deleteItem);
    I(selectAll);
    I(undo);
#undef I
    return x;
  }();
  return n;
}

// Matches by address, not by letters. A command string that did not come from the intern table
// fails here even when it is spelled the same, so callers must pass interned names.
template <size_t K>
bool OneOf(const char* command, const char* const (&names)[K]) {
  for (const char* n : names)
    if (n == command) return true;
  return false;
}

// Null covers four cases alike: no request, a count of zero, no parameter array, and a null first
// entry.
const char* FirstParam(VOR_CommandRequest* request) {
  return request && request->count > 0 && request->params ? request->params[0] : nullptr;
}

// A preference that cannot be read counts as false, so callers word their tests so that false is
// the ordinary case.
bool BoolPref(const char* name) {
  bool value = false;
  return PREF_ReadBool(name, &value) == 0 && value;
}

bool TaskBarOnTop() { return BoolPref("taskbar.ontop"); }
bool TaskBarHorizontal() { return BoolPref("taskbar.horizontal"); }

// The frame cell that has the focus, depth first; null when none.
ViewContext* FocusedCell(ViewContext* context) {
  XPObjectList* cursor = context ? context->gridChildren : nullptr;
  // cursor is a local copy of the list head, so stepping it leaves the context's own list alone. A
  // cell is tested before the cells nested in it, so an outer cell marked as focused wins over an
  // inner one.
  while (auto* cell = static_cast<ViewContext*>(XP_ListStepObject(&cursor))) {
    if (cell->feData && cell->feData->focusedCell) return cell;
    if (ViewContext* inner = FocusedCell(cell)) return inner;
  }
  return nullptr;
}

bool HasFrameCells(ViewContext* context) {
  return context && context->gridChildren && XP_ListLength(context->gridChildren) > 0;
}

// A page a command opens: in the window itself when it is a browser, else
// in a browser window that may be reused, else in a new one.
void ShowInBrowser(ViewContext* context, const char* address) {
  ViewContext* target = context && context->type == VC_Browser ? context : fe_FindReusableBrowser(context);
  // The context may be a cell inside a frameset, and the page should replace the whole window, so
  // the load goes to the top context. The type is tested again below because it is now a different
  // context.
  if (target) target = XP_TopContext(target);
  if (target && target->type == VC_Browser) fe_LoadAddressInContext(target, address);
  else fe_OpenBrowserWindow(address);
}

}  // namespace

void fe_ShowAboutPage(ViewContext* context) { ShowInBrowser(context, "about:"); }

// Answering null here sends the callers in this file on to the frame's own tests and then to the
// view.
VOR_AbstractCommand* VOR_Frame::findCommand(const char*) { return nullptr; }

// Runs a command with its busy bracket. A command without an object counts as slow unless it is
// one of the six editing commands: openHistory with no object gets the bracket, paste with no
// object does not. A command object decides for itself through isSlow, though an editing command
// stays quick whatever its object says.
void dispatchCommand(VOR_Frame* frame, const char* command, void* callData, VOR_CommandRequest* request) {
  const Names& n = N();
  VOR_AbstractCommand* object = frame->findCommand(command);
  const char* const quick[] = {n.cut, n.copy, n.paste, n.deleteItem, n.selectAll, n.undo};
  bool slow = (!object || object->isSlow()) && !OneOf(command, quick);
  // Handles the pending expose events first, so that the area under a menu that just popped down
  // is repainted before the long work starts.
  if (slow && frame->shell()) XmUpdateDisplay(frame->shell());
  // These two can take the frame away. With slow cleared, nothing below touches the frame once the
  // command has returned.
  if (command == n.exit || command == n.close) slow = false;
  if (slow) frame->broadcast(VOR_Frame::frameBusyCallback);
  if (object) object->doCommand(frame, request);
  else frame->runCommand(command, callData, request);
  if (slow) frame->broadcast(VOR_Frame::frameNotBusyCallback);
}

// Answers whether a command can run now. The first rule that matches decides: a command object's
// answer is final, even when it is false, and the view is asked only about names that no test here
// recognises.
bool VOR_Frame::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  const Names& n = N();
  if (VOR_AbstractCommand* object = findCommand(command)) return object->isEnabled(this, request);
  const char* const always[] = {n.about,
                                n.openTargetUrl,
                                n.exit,
                                n.javaConsole,
                                n.openBookmarks,
                                n.openBrowser,
                                n.openCustomUrl,
                                n.openOrBringUpBrowser,
                                n.toggleMenubar,
                                n.toggleNavigationToolbar,
                                n.windowListRaiseItem,
                                n.composeMessage,
                                n.composeMessageHTML,
                                n.composeMessagePlain,
                                n.openAddrBook,
                                n.openInbox,
                                n.openInboxAndGetNewMessages,
                                n.openFolders,
                                n.openNewsgroups};
  if (OneOf(command, always)) return true;
  if (command == n.editPreferences) return VOR_OpenPreferencesHook != nullptr;
  const char* const editor[] = {n.openEditor, n.newBlank, n.editPage, n.newTemplate, n.newWizard};
  if (OneOf(command, editor)) return !fe_EditorLockedOut();
  // Needs both a frameset in this window and an available editor. A page without cells leaves the
  // command disabled.
  if (command == n.editFrame) return HasFrameCells(context_) && !fe_EditorLockedOut();
  if (command == n.openConference) return fe_ConferenceAvailable();
  if (command == n.openBroadwicker) return fe_PushChannelInstalled();
  if (command == n.openCalendar) return fe_CalendarAvailable();
  if (command == n.openHostOnDemand) return fe_HostOnDemandAvailable();
  // The preference switches the feature off, so a missing preference reads as false and leaves the
  // radio enabled.
  if (command == n.openRadio) return !BoolPref("browser.chrome.disableCorvanisRadio");
  const char* const taskbar[] = {n.toggleTaskbarShowing, n.floatingTaskBarHorizontal, n.floatingTaskBarAlwaysOnTop,
                                 n.floatingTaskBarClose};
  if (OneOf(command, taskbar)) return fe_FloatingTaskBarExists();
  // Disabled only when exactly one counted window is left; with two, either may be closed. A count
  // of zero also enables it, which covers a frame that is not itself counted.
  if (command == n.close) return VOR_VellumoApp::singleton()->countedWindows() != 1;
  if (command == n.openHistory) return !fe_DatabasesLockedOut();
  return view_ ? view_->commandEnabled(command, callData, request) : false;
}

// Answers whether a command means anything here, which is a separate question from whether it can
// run now. openHistory is known even while the databases are locked out, when commandEnabled
// answers false, so it can be shown greyed instead of being treated as foreign.
bool VOR_Frame::knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  const Names& n = N();
  if (findCommand(command)) return true;
  const char* const known[] = {n.about,
                               n.editPreferences,
                               n.close,
                               n.openTargetUrl,
                               n.exit,
                               n.javaConsole,
                               n.openBookmarks,
                               n.openBrowser,
                               n.openHistory,
                               n.openOrBringUpBrowser,
                               n.openCalendar,
                               n.openConference,
                               n.openCustomUrl,
                               n.openHostOnDemand,
                               n.openBroadwicker,
                               n.toggleMenubar,
                               n.toggleNavigationToolbar,
                               n.windowListRaiseItem,
                               n.toggleTaskbarShowing,
                               n.floatingTaskBarHorizontal,
                               n.floatingTaskBarAlwaysOnTop,
                               n.floatingTaskBarClose,
                               n.composeMessage,
                               n.composeMessageHTML,
                               n.composeMessagePlain,
                               n.editMailFilterRules,
                               n.openAddrBook,
                               n.openFolders,
                               n.openInbox,
                               n.openInboxAndGetNewMessages,
                               n.openNewsgroups};
  if (OneOf(command, known)) return true;
  // Unlike the names above, the radio is not known at all when its preference disables it.
  if (command == n.openRadio) return commandEnabled(command, callData, request);
  const char* const editor[] = {n.openEditor, n.newBlank, n.newTemplate, n.newWizard, n.editPage, n.editFrame};
  // The same holds for the editor commands: a locked-out editor makes them unknown, not just
  // disabled.
  if (OneOf(command, editor)) return !fe_EditorLockedOut();
  return view_ ? view_->knowsCommand(command, callData, request) : false;
}

// Gives the state of toggle items. As in commandEnabled, a command object's answer ends the
// search, and names not handled here go to the view.
bool VOR_Frame::commandChecked(const char* command, void* callData, VOR_CommandRequest* request) {
  const Names& n = N();
  if (VOR_AbstractCommand* object = findCommand(command)) return object->isSelected(this, request);
  if (command == n.openUrl) return true;
  if (command == n.floatingTaskBarAlwaysOnTop) return TaskBarOnTop();
  // Both tests are needed: a task bar that exists but is hidden shows as unchecked.
  if (command == n.toggleTaskbarShowing) return fe_FloatingTaskBarExists() && !fe_FloatingTaskBarHidden();
  if (command == n.toggleNavigationToolbar) return toolbar_ && toolbar_->isManaged();
  return view_ ? view_->commandChecked(command, callData, request) : false;
}

// Gives the label for a command whose text depends on state. Null means that neither the frame nor
// its view has a special label to offer.
char* VOR_Frame::commandLabel(const char* command, void* callData, VOR_CommandRequest* request) {
  const Names& n = N();
  if (VOR_AbstractCommand* object = findCommand(command)) return object->getLabel(this, request);
  const char* resource = nullptr;
  // Toggle labels name what the command will do next, not the present state. With the menubar
  // managed the label is the hide string, and with a horizontal task bar it is the vertical one.
  if (command == n.composeMessage) resource = "composeMessage";
  else if (command == n.toggleMenubar)
    resource = menubar_ && menubar_->isManaged() ? "hideMenubarCmdString" : "showMenubarCmdString";
  else if (command == n.toggleNavigationToolbar)
    resource = toolbar_ && toolbar_->isManaged() ? "hideNavToolbarCmdString" : "showNavToolbarCmdString";
  else if (command == n.floatingTaskBarHorizontal)
    resource = TaskBarHorizontal() ? "floatingTaskBarVerticalCmdString" : "floatingTaskBarHorizontalCmdString";
  // A resource chosen above settles the answer: without a main widget the result is null and the
  // view is not asked.
  if (resource) return mainWidget() ? labelResource(resource) : nullptr;
  return view_ ? view_->commandLabel(command, callData, request) : nullptr;
}

const char* VOR_Frame::commandDocString(const char* command) {
  // An object that has no text of its own does not end the search; the resource lookup below still
  // gets its turn.
  if (VOR_AbstractCommand* object = findCommand(command))
    if (char* text = object->getDocString(this, nullptr)) return text;
  if (!mainWidget() || !command) return nullptr;
  // The resource has offset 0 and this variable is passed as the base, so Xt stores the string
  // pointer directly into it.
  String value = nullptr;
  XtResource resource = {const_cast<char*>("documentationString"),
                         const_cast<char*>("DocumentationString"),
                         const_cast<char*>(XtRString),
                         sizeof(String),
                         0,
                         const_cast<char*>(XtRImmediate),
                         nullptr};
  // Looks the text up as if the command were a child of the main widget. For openBrowser the
  // resource path ends in openBrowser.documentationString, with class ZQCommand for the command
  // part. The immediate null default makes an undocumented command come back as null.
  XtGetSubresources(mainWidget(), &value, command, "ZQCommand", &resource, 1, nullptr, 0);
  return value;
}

// Carries out a command. Names the frame does not handle go to the view if the view knows them,
// and otherwise ring the bell.
void VOR_Frame::runCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  const Names& n = N();
  if (shell()) XmUpdateDisplay(shell());
  // dispatchCommand has already looked for an object, but a direct caller of runCommand has not,
  // so the object must get its chance here too.
  if (VOR_AbstractCommand* object = findCommand(command)) {
    object->doCommand(this, request);
    return;
  }
  ViewContext* context = context_;
  if (command == n.toggleMenubar) {
    if (!menubar_) return;
    menubar_->setManaged(!menubar_->isManaged());
    // The managed state has changed, so the chrome has to be laid out again. The broadcast comes
    // last, so that listeners asking for the toggle's label or check mark see the new state.
    layoutPending_ = true;
    layoutChrome(false);
    broadcast(VOR_View::chromeNeedsUpdating);
  } else if (command == n.toggleNavigationToolbar) {
    if (!toolbar_) return;
    toolbar_->toggleManaged();
    updateLogoItem();
    layoutPending_ = true;
    layoutChrome(false);
    navigationToolbarToggled(toolbar_);
    broadcast(VOR_View::chromeNeedsUpdating);
  } else if (command == n.toggleTaskbarShowing) {
    fe_ToggleFloatingTaskBar();
  } else if (command == n.floatingTaskBarClose) {
    fe_HideFloatingTaskBar();
  } else if (command == n.floatingTaskBarHorizontal) {
    fe_SetFloatingTaskBarHorizontal(!TaskBarHorizontal());
  } else if (command == n.floatingTaskBarAlwaysOnTop) {
    fe_SetFloatingTaskBarOnTop(!TaskBarOnTop());
  } else if (command == n.exit) {
    // The question is asked only if the context wants it and has a way to ask; otherwise the
    // program exits at once. A refusal returns before anything has been shut down.
    if (context && context->feData->confirmExit && context->ops && context->ops->askConfirm) {
      const char* text = fe_GlobalText("reallyQuitMessage");
      if (!context->ops->askConfirm(context, text ? text : "")) return;
    }
    VOR_VellumoApp::singleton()->exit(0);
  } else if (command == n.editPreferences) {
    if (VOR_OpenPreferencesHook) VOR_OpenPreferencesHook(this, context);
  } else if (command == n.close) {
    // A frame that is not destroyed on close is only unmanaged, so the object stays alive and can
    // be shown again.
    if (destroyOnClose_) requestClose();
    else unmanage();
  } else if (command == n.composeMessage || command == n.composeMessageHTML || command == n.composeMessagePlain) {
    if (!context) return;
    // Shift-clicking the plain compose command flips the format for that one message. The event
    // type is tested first because XEvent is a union, and xbutton.state means something only for a
    // button event. Without a request the flag keeps its earlier value.
    if (command == n.composeMessage) {
      if (request && request->event && request->event->type == ButtonRelease)
        context->feData->invertHtmlCompose = (request->event->xbutton.state & ShiftMask) ? 1 : 0;
      else if (request) context->feData->invertHtmlCompose = 0;
    } else {
      // The flag means "the opposite of the preference", so it has to be worked out from it. With
      // HTML preferred, the HTML command sets 0 and the plain command sets 1; with plain text
      // preferred, the values swap.
      bool html = BoolPref("mail.html_compose");
      context->feData->invertHtmlCompose = command == n.composeMessageHTML ? !html : html;
    }
    // The flag on the context must be set before this call, which is given nothing but the
    // context.
    MSG_StartNewMessage(context);
  } else if (command == n.openInbox || command == n.openInboxAndGetNewMessages) {
    // Both inbox commands share this call; the last argument alone tells them apart and is true
    // when new messages are to be fetched as well.
    fe_OpenInboxWindow(fe_TopLevelShell(), this, nullptr, BoolPref("mailnews.reuse_thread_window"),
                       command == n.openInboxAndGetNewMessages);
  } else if (command == n.openFolders || command == n.openNewsgroups) {
    if (command == n.openNewsgroups) fe_OpenNewsgroupsWindow(fe_TopLevelShell(), this, nullptr);
    else fe_OpenFoldersWindow(fe_TopLevelShell(), this, nullptr);
  } else if (command == n.openBrowser) {
    // A null address is allowed here and means the start page.
    const char* address = FirstParam(request);
    if (!fe_OpenBrowserWindow(address)) fprintf(stderr, "%s: no browser window could be opened\n", fe_ProgramName());
  } else if (command == n.openOrBringUpBrowser) {
    fe_BringUpBrowserWindow(fe_TopLevelShell());
  } else if (command == n.openRadio) {
    // Loads into this frame's own context, while the wizard page further down opens a new browser
    // window.
    if (const char* address = fe_RadioPageAddress()) fe_LoadAddressInContext(context, address);
  } else if (command == n.openBookmarks) {
    fe_OpenBookmarksWindow(context);
  } else if (command == n.openHistory) {
    fe_OpenHistoryWindow(context);
  } else if (command == n.openAddrBook) {
    fe_RaiseAddressBookWindow(fe_TopLevelShell(), this, nullptr);
  } else if (command == n.openConference) {
    fe_StartConference(shell(), nullptr, 0, nullptr);
  } else if (command == n.openBroadwicker) {
    fe_StartPushChannel(fe_TopLevelShell());
  } else if (command == n.openCalendar) {
    launchCalendar();
  } else if (command == n.openHostOnDemand) {
    openHostOnDemandPage();
  } else if (command == n.openMiniBuffer) {
    // The old bottom component goes first, and the member is cleared so that nothing reached while
    // the new minibuffer is built can follow a dangling pointer.
    if (bottom_) {
      delete bottom_;
      bottom_ = nullptr;
    }
    auto* minibuffer = new VOR_Minibuffer(this, form_);
    minibuffer->manage();
    attachLowerComponent(minibuffer);
  } else if (command == n.javaConsole) {
    fe_ShowJavaConsole();
  } else if (command == n.openEditor) {
    // With an address the editor opens that page; without one it shows any editor window.
    if (const char* address = FirstParam(request)) fe_EditorEditURL(context, this, nullptr, address);
    else fe_EditorShowAny(context, this, nullptr);
  } else if (command == n.newBlank) {
    const char* address = FirstParam(request);
    fe_EditorEditURL(context, this, nullptr, address);
  } else if (command == n.editPage) {
    const char* address = FirstParam(request);
    // With no parameter, the page this frame is showing is the one to edit.
    fe_EditorEditOrRaise(context, this, nullptr, address ? address : fe_FrameCurrentAddress(this));
  } else if (command == n.editFrame) {
    // The focused cell chooses the context handed to the editor. When no cell has the focus, the
    // window's own context stands in for it.
    ViewContext* cell = FocusedCell(context);
    fe_EditorEditOrRaise(cell ? cell : context, this, nullptr, fe_FrameCurrentAddress(this));
  } else if (command == n.newTemplate) {
    // The editor hands over an allocated string, so it is freed here once the window has been
    // asked for.
    if (char* address = fe_EditorTemplateLocation(context)) {
      fe_OpenBrowserWindow(address);
      free(address);
    }
  } else if (command == n.newWizard) {
    if (const char* address = fe_WizardPageAddress()) fe_OpenBrowserWindow(address);
  } else if (command == n.windowListRaiseItem) {
    // The window-list menu runs it.
  } else if (command == n.about) {
    fe_ShowAboutPage(context);
  } else if (command == n.openCustomUrl) {
    char* address = nullptr;
    // callData is the name of a preference, not an address. The address is read from that
    // preference as a copy, which this branch must free. An unset preference ends the command
    // quietly.
    if (!callData || PREF_ReadStringCopy(static_cast<const char*>(callData), &address) != 0 || !address) return;
    ShowInBrowser(context, address);
    free(address);
  } else if (command == n.openTargetUrl) {
    // Here callData is the address itself, unlike in openCustomUrl.
    fe_OpenTargetAddress(context, static_cast<const char*>(callData));
  } else if (view_ && view_->knowsCommand(command, callData, request)) {
    // Reached only for names the view has claimed through knowsCommand, so a name known to neither
    // falls to the bell.
    view_->runCommand(command, callData, request);
  } else if (shell()) {
    XBell(XtDisplay(shell()), 100);
  }
}

// Gives the menubar its items. The window menu's table is shared by all frames, so its hidden
// marks are set before the menubar receives a spec.
void VOR_Frame::installMenubarSpec(VOR_MenuItemSpec* spec) {
  static bool adjusted = false;
  // Runs once per process: what is available at the first call decides the entries for the rest of
  // the run. It happens even when this frame has no menubar.
  if (!adjusted) {
    adjusted = true;
    // The table ends at the entry whose name is null.
    for (VOR_MenuItemSpec* e = VOR_WindowMenuSpec; e->name; ++e) {
      // An entry without a command is known by its name. The strings in the table need not be
      // interned, so they are compared by their letters.
      const char* name = e->command ? e->command : e->name;
      // These two entries are hidden together, and only when neither service is available. With
      // just one of them present both stay visible, and commandEnabled answers for each
      // separately.
      if ((!strcmp(name, "openCalendar") || !strcmp(name, "openHostOnDemand")) && !fe_CalendarAvailable() &&
          !fe_HostOnDemandAvailable())
        e->hidden = 1;
      if (!strcmp(name, "openConference") && !fe_ConferenceAvailable()) e->hidden = 1;
      if (!strcmp(name, "openRadio") && BoolPref("browser.chrome.disableCorvanisRadio")) e->hidden = 1;
    }
  }
  if (menubar_) menubar_->setMenuSpec(spec);
}

// ---- Helper launchers ---------------------------------------------------------------

bool launchCalendar() {
  const char* path = fe_CalendarProgramPath();
  if (!path) return false;
  // Everything the child needs is ready before the fork: between fork and
  // exec it may only make async-signal-safe calls.
  Widget top = fe_TopLevelShell();
  // The value -1 marks that there is no display connection for the child to close.
  int xfd = top ? ConnectionNumber(XtDisplay(top)) : -1;
  char* const argv[] = {const_cast<char*>(path), nullptr};
  pid_t pid = fork();
  if (pid < 0) {
    fputs("\n ERROR: can not fork! \n", stdout);
    fflush(stdout);
    return false;
  }
  if (pid == 0) {
    // Closes only the child's copy of the X connection; the parent's descriptor stays open.
    // Otherwise the calendar program would inherit the socket and keep it open after this program
    // ends.
    if (xfd >= 0) close(xfd);
    execv(path, argv);
    _exit(127);  // never exit(): the parent's handlers would run here
  }
  // True means that the fork worked, not that the program started. If execv fails, only the child
  // knows, and it ends with status 127.
  return true;
}

void openHostOnDemandPage() {
  const char* path = fe_HostOnDemandPath();
  if (!path) return;
  ViewContext* context = fe_LiveContextAt(0);
  if (!context) return;
  // At most the first 900 characters of the path are used. The temporary strings live until the
  // end of the full statement, so both c_str pointers remain valid during the load call.
  fe_LoadAddressInContext(context, NET_AddressOf("file:", std::string(path).substr(0, 900).c_str()).c_str());
}

// ---- Translations -------------------------------------------------------------------

namespace {

// Parses each named table once and shares the result among widgets. A missing or empty text gives
// null and is not remembered, so it is looked up again next time.
XtTranslations Table(const char* name) {
  static std::unordered_map<std::string, XtTranslations> parsed;
  auto it = parsed.find(name);
  if (it != parsed.end()) return it->second;
  const char* text = fe_GlobalText(name);
  if (!text || !*text) return nullptr;
  XtTranslations table = XtParseTranslationTable(text);
  parsed.emplace(name, table);
  return table;
}

// A widget's tables, each over the ones before it. Every override merges
// into the widget's whole table, so the tables are merged with each other
// once per sequence and each widget takes them in one override, with the
// same result. The merged table is held by a widget of its own that is
// never shown nor destroyed.
void OverrideAll(Widget w, const char* const* names, int count) {
  static std::unordered_map<std::string, XtTranslations> merged;
  // Eight slots are enough: InstallOn passes at most five names, and the loop stops at eight in
  // any case.
  XtTranslations tables[8];
  int n = 0;
  std::string key;
  for (int i = 0; i < count && n < 8; ++i)
    if (XtTranslations t = Table(names[i])) {
      tables[n++] = t;
      // The key holds just the tables that were found, in order. The newline keeps neighbouring
      // names apart, so "ab" with "c" cannot produce the same key as "a" with "bc".
      key.append(names[i]).push_back('\n');
    }
  if (n == 0) return;
  // A single table needs no merging and can go straight to the widget.
  XtTranslations whole = n == 1 ? tables[0] : nullptr;
  if (!whole) {
    auto it = merged.find(key);
    if (it != merged.end()) {
      whole = it->second;
    } else if (Widget top = fe_TopLevelShell()) {
      Widget shell = XtCreatePopupShell("translationMerge", overrideShellWidgetClass, top, nullptr, 0);
      Widget holder = XtCreateWidget("translationMergeHolder", widgetClass, shell, nullptr, 0);
      // The order matters: where two tables bind the same event, the later one wins, just as if
      // they had been applied to the target widget in turn.
      for (int i = 0; i < n; ++i) XtOverrideTranslations(holder, tables[i]);
      XtVaGetValues(holder, XtNtranslations, &whole, nullptr);
      merged.emplace(key, whole);
    }
  }
  if (whole) {
    XtOverrideTranslations(w, whole);
  } else {
    // Without a top-level shell there is nowhere to make the holder, so the tables are applied one
    // at a time, with the same result but more merging work.
    for (int i = 0; i < n; ++i) XtOverrideTranslations(w, tables[i]);
  }
}

// Chooses the extra table for a frame type. Types 5 and 6 share one, and a type not listed gets
// null, which leaves its widgets with the global table and any text tables.
const char* FrameTypeTable(int type) {
  switch (type) {
    case 0: return "browserGlobalTranslations";
    case 2: return "editorTranslations";
    case 4: return "mailcomposeGlobalTranslations";
    case 5:
    case 6: return "messagewinGlobalTranslations";
    case 7: return "mailnewsGlobalTranslations";
    case 12: return "abGlobalTranslations";
    case 13: return "bmGlobalTranslations";
    case 16: return "ghGlobalTranslations";
    default: return nullptr;
  }
}

// Climbs the parents as far as the nearest shell, so a grid beyond the window's own shell does not
// count.
bool InGrid(Widget w) {
  for (Widget p = XtParent(w); p && !XtIsShell(p); p = XtParent(p))
    if (VorIsGridWidget(p)) return true;
  return false;
}

// What stays the same for the whole descent through one frame's widgets.
struct Walk {
  // The frame type, numbered as in FrameTypeTable.
  int type;
  bool document;
};

// Builds the list of table names for one widget, from general to specific since later tables win,
// then descends into its children.
void InstallOn(Widget w, const Walk& walk) {
  // Gadgets have no window and no translations of their own; their parent handles their events.
  if (!w || XmIsGadget(w)) return;
  // Only work-area row columns are treated as plain containers. Menubars, popups, pulldowns and
  // option menus keep their own translations, and returning here leaves their children untouched
  // too.
  if (XmIsRowColumn(w)) {
    unsigned char rowColumnType = XmWORK_AREA;
    XtVaGetValues(w, XmNrowColumnType, &rowColumnType, nullptr);
    if (rowColumnType != XmWORK_AREA) return;
  }
  // Five is the longest case: a single-line field in a document window takes the global, frame,
  // editing, single-line and form tables.
  const char* names[5];
  int count = 0;
  names[count++] = "globalTranslations";
  // The editor's drawing area takes the editor table whatever the type of its frame.
  if (!strcmp(XtName(w), "editorDrawingArea")) names[count++] = "editorTranslations";
  else if (const char* table = FrameTypeTable(walk.type)) names[count++] = table;
  bool textField = XmIsTextField(w), text = XmIsText(w);
  if (textField || text) {
    // A text widget inside a grid keeps only the global and frame tables, without the editing
    // keys.
    if (!InGrid(w)) {
      // The common editing table, then the one for its kind of text.
      names[count++] = "editingTranslations";
      names[count++] = textField ? "singleLineEditingTranslations" : "multiLineEditingTranslations";
      if (walk.document && textField) names[count++] = "formElemEditingTranslations";
    }
    OverrideAll(w, names, count);
    return;
  }
  // Single-key bindings would get in the way of typing, so text widgets returned above, and lists
  // and the frame types 2 and 4 are left out here.
  if (!XmIsList(w) && walk.document && walk.type != 2 && walk.type != 4) names[count++] = "globalNonTextTranslations";
  OverrideAll(w, names, count);
  if (XmIsList(w) || !XtIsComposite(w)) return;
  // The children are read from the private composite part; the XtIsComposite test above is what
  // makes this cast valid.
  auto* composite = reinterpret_cast<CompositeWidget>(w);
  // Cardinal is unsigned, so the test comes before the decrement: three children are visited as 2,
  // 1, 0, and an empty composite never enters the loop.
  for (Cardinal i = composite->composite.num_children; i-- > 0;) InstallOn(composite->composite.children[i], walk);
}

}  // namespace

void VOR_Frame::installTranslations() {
  // Starts at the form, so widgets outside it are not visited. Without a form there is nothing to
  // do. Widgets created later need another call to get their tables.
  if (form_) InstallOn(form_, Walk{type_, documentWindow_});
}
