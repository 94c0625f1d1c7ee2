// Frames: the shell and its dependent-dialog form, the window context and
// its binding, chrome layout, the chrome record, geometry preferences,
// stacking, showing, closing and destruction.
//
// A frame is deleted on one of two roads that never cross: its shell dies
// (the destroy handler deletes it, or only takes the chrome apart while a
// deferred deletion waits), or its owner deletes it (the component's
// destructor destroys the shell after the handler is taken off). A closed
// frame waits for the main loop's next turn before the shell goes, so the
// command that closed it returns through live widgets.
#include "xframe/frame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/ShellP.h>
#include <X11/Xatom.h>
#include <X11/Xmu/Editres.h>
#include <X11/Xutil.h>
#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/MwmUtil.h>
#include <Xm/Protocols.h>
#include <Xm/Xm.h>

#include "docscript/lkscript.h"
#include "history/ghist.h"
#include "layout/lyrcomp.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feframe.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/festartup.h"
#include "runtime/frontend/feviewshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_list.h"
#include "widgets/Cursors.h"
#include "widgets/ToolBox.h"
#include "xdialogs/dialogs.h"
#include "xframe/app.h"
#include "xframe/dashboard.h"
#include "xframe/frameint.h"
#include "xframe/logo.h"
#include "xframe/menu.h"
#include "xframe/progress.h"
#include "xframe/taskbar.h"
#include "xframe/toolbox.h"
#include "xframe/wmhints.h"
#include "xframe/xframe.h"
#include "xframe/xfslots.h"
#include "xview/xvicon.h"
#include "xview/xvops.h"

// Builds a top-level window or dependent dialog around one ViewContext and carries it from
// creation to the freeing of its records. The constructor makes the shell, the context and the
// requested bars; manage() realizes the shell on first showing and pops it up, and notification
// handlers then keep cursor, logo and commands current. Closing runs from requestClose() through
// doClose() to a timer, the shell's destroy callback, the destructor and destroyChrome(), which
// ends in freeContext(). Much of this shares shell_ and context_, and either can be null while the
// frame object lives, so new code must test them.
const char* VOR_Frame::beforeDestroyCallback = "VOR_Frame::beforeDestroyCallback";
const char* VOR_Frame::userActivityHere = "VOR_Frame::userActivityHere";
const char* VOR_Frame::encodingChanged = "VOR_Frame::encodingChanged";
const char* VOR_Frame::allConnectionsCompleteCallback = "VOR_Frame::allConnectionsCompleteCallback";
const char* VOR_Frame::frameBusyCallback = "VOR_Frame::frameBusyCallback";
const char* VOR_Frame::frameNotBusyCallback = "VOR_Frame::frameNotBusyCallback";

namespace {

// One frame type's shell name and the context kind its window gets; the type itself is the row's
// position in the table, not a field.
struct FrameTypeRow {
  const char* shell;
  int context;
};
// Indexed by frame type, 0 to 16, so rows cannot be moved or removed without renumbering the types
// compared as plain numbers further down. Type 13, for instance, is the "bookmarks" shell with
// context kind 11. Type 11 has neither a name nor a kind.
const FrameTypeRow kFrameTypes[17] = {
    {"Skeinwalk", 0}, {"Download", 6},   {"Editor", 17},      {"Dialog", 15},    {"Composition", 5},
    {"MailMsg", 3},   {"MailThread", 1}, {"MailFolder", 1},   {"MNSearch", 18},  {"MessageDownload", 1},
    {nullptr, 19},    {nullptr, -1},     {"AddressBook", 12}, {"bookmarks", 11}, {"biff", 9},
    {"Download", 24}, {"history", 22},
};

// Xt destroys a widget in two phases, and between them the pointer still works while the widget is
// on its way out. Testing being_destroyed keeps resources from being set on such a widget; a null
// pointer counts as not live.
bool Live(Widget w) { return w && !w->core.being_destroyed; }

// A document's frame cells are contexts of their own in the window's view
// that name its shell: they must go before the window does.
void DisposeCells(ViewContext* c) {
  if (c && c->gridChildren && XP_ListFirst(c->gridChildren)) fe_DisposeGridCells(c);
}

// Marks the position as the user's own (USPosition) instead of the program's, so that a window
// manager honours it rather than placing the window itself. Flags start at 0 when the window has
// no hints yet, because the structure is otherwise uninitialised. Before realization there is no
// window to carry hints, so the call does nothing.
void SetHints(Widget shell) {
  if (!XtIsRealized(shell)) return;
  XSizeHints hints;
  long supplied = 0;
  if (!XGetWMNormalHints(XtDisplay(shell), XtWindow(shell), &hints, &supplied)) hints.flags = 0;
  hints.flags |= USPosition;
  hints.flags &= ~PPosition;
  XSetWMNormalHints(XtDisplay(shell), XtWindow(shell), &hints);
}

// A window's window-manager icon once the window is on the screen (the map
// does not wait for the icons of every window kind to be built).
void SetShellIconOnMap(Widget shell, XtPointer context, XEvent* event, Boolean*) {
  if (event->type != MapNotify) return;
  // One shot: the handler takes itself off at the first map. Mask, procedure and closure must
  // match the registration in realize(), or Xt leaves the handler in place and the icon is set
  // again on later maps.
  XtRemoveEventHandler(shell, StructureNotifyMask, False, SetShellIconOnMap, context);
  fe_SetShellIconForContext(static_cast<ViewContext*>(context), false);
}

}  // namespace

const char* VOR_FrameShellName(int frameType) {
  // Null both for a type outside 0 to 16 and for types 10 and 11, whose rows hold no name, so
  // callers need a fallback of their own.
  return frameType >= 0 && frameType <= 16 ? kFrameTypes[frameType].shell : nullptr;
}

int VOR_FrameContextKind(int frameType) {
  // A result of -1 means no kind, either because the type is out of range or because it is type
  // 11; createContext() turns it into VC_NoKind.
  return frameType >= 0 && frameType <= 16 ? kFrameTypes[frameType].context : -1;
}

// ---- Context binding ------------------------------------------------------------

void VOR_BindContextObject(VOR_Component* object, ViewContext* context) {
  // The frame is stored through its VOR_Component base and read back as that same base in
  // VOR_ContextFrameObject(). Keep both ends on the base type, as the way back to VOR_Frame is a
  // separate, checked step.
  if (context && context->feData) context->feData->frontEndObject = object;
}

void VOR_BindContextFrame(VOR_Frame* frame, ViewContext* context) { VOR_BindContextObject(frame, context); }

VOR_Component* VOR_ContextFrameObject(ViewContext* context) {
  return context && context->feData ? static_cast<VOR_Component*>(context->feData->frontEndObject) : nullptr;
}

VOR_Frame* VOR_FrameForContext(ViewContext* context) {
  VOR_Component* object = VOR_ContextFrameObject(context);
  // The object bound to a context need not be a frame, so its kind is tested before the downcast.
  // A context bound to some other component gives null here, just as an unbound one does.
  return object && object->isKind(4) ? static_cast<VOR_Frame*>(object) : nullptr;
}

VOR_View* fe_FrameMainView(VOR_Frame* frame) { return frame ? frame->getView() : nullptr; }
ViewContext* fe_FrameContext(VOR_Frame* frame) { return frame ? frame->getContext() : nullptr; }

// ---- Construction ------------------------------------------------------------------

VOR_Frame::VOR_Frame(const char* name, Widget toplevel, VOR_Frame* parentFrame, int frameType, WindowChrome* chrome,
                     bool documentWindow, bool hasMenubar, bool hasToolbar, bool hasDashboard, bool destroyOnClose)
    : VOR_Component(static_cast<VOR_Component*>(nullptr)),
      parent_(parentFrame),
      type_(frameType),
      documentWindow_(documentWindow),
      destroyOnClose_(destroyOnClose) {
  VOR_DisplayFactory::create(toplevel);
  // A window's first load shows the watch: its theme pictures are read
  // while the window is built.
  VorPreloadCursor(toplevel, "watch");
  // These flags must be set before createShell(), which reads dependent_, resizable_ and
  // fromChrome_ to choose the kind of shell and its arguments.
  if (chrome) {
    fromChrome_ = true;
    resizable_ = chrome->resizable;
    closable_ = chrome->closable;
    // A record can ask for a dependent window, but without a parent frame there is nothing to hang
    // the dialog on, so it becomes an ordinary top-level window.
    dependent_ = chrome->dependent && parentFrame;
    hotKeysDisabled_ = chrome->hotKeysDisabled;
    alwaysRaised_ = chrome->alwaysRaised;
    alwaysLowered_ = chrome->alwaysLowered;
    zOrderLock_ = chrome->zOrderLock;
    // Both coordinates must be negative for the window to count as placed off screen. A record
    // with x -500 and y -400 makes manage() hold the window back until moveTo() brings it into
    // view; x -500 with y 20 is shown at once.
    negativePosition_ = chrome->positionGiven && chrome->x < 0 && chrome->y < 0;
  }
  createShell(toplevel, name, chrome);
  // The dashboard first: the bookmark window it may make for the floating
  // task bar takes its context before this frame's, which stays the most
  // recently used one.
  if (hasDashboard) {
    dashboard_ = new VOR_Dashboard(this, form_, this, true);
    XtAddCallback(dashboard_->mainWidget(), XmNdestroyCallback, DashboardGoneCallback, this);
    if (chrome && !chrome->showDashboard) dashboard_->unmanage();
    else dashboard_->manage();
  }
  if (!createContext()) {
    // Everything else needs the context; the frame stays an empty shell
    // that closes like any other.
    fprintf(stderr, "%s: no memory for the window of %s\n", fe_ProgramName(), name ? name : "a frame");
  }
  VOR_BindContextFrame(this, context_);
  if (context_) {
    context_->feData->fromChromeRecord = fromChrome_;
    if (chrome) context_->feData->chromeContextFlag = chrome->contextFlag;
  }
  mainForm_ = XtVaCreateManagedWidget("mainForm", xmFormWidgetClass, form_, XmNleftAttachment, XmATTACH_FORM,
                                      XmNrightAttachment, XmATTACH_FORM, nullptr);
  viewParent_ = XtVaCreateManagedWidget("viewParent", xmFormWidgetClass, mainForm_, XmNleftAttachment, XmATTACH_FORM,
                                        XmNrightAttachment, XmATTACH_FORM, XmNtopAttachment, XmATTACH_FORM,
                                        XmNbottomAttachment, XmATTACH_FORM, nullptr);
  if (chrome) {
    closeCallback_ = chrome->closeCallback;
    closeData_ = chrome->closeClosure;
  }
  if (hasMenubar) {
    menubar_ = new VOR_MenuBar(this, nullptr);
    if (chrome && !chrome->showMenubar) menubar_->unmanage();
    else menubar_->manage();
  }
  // The toolbox holds more than the toolbar, so a record asking just for the location bar or
  // personal toolbar still gets a toolbox. In that case, with hasToolbar false, toolbar_ stays
  // null.
  bool chromeBars = chrome && (chrome->showToolbar || chrome->showLocationBar || chrome->showPersonalToolbar);
  if (hasToolbar || chromeBars) {
    toolbox_ = new VOR_Toolbox(this, mainForm_);
    VorToolBoxAttachToForm(mainForm_, toolbox_->mainWidget());
    XtAddCallback(toolbox_->mainWidget(), XmNdestroyCallback, ChromeGoneCallback, this);
    // All four notices share one handler and are told apart by the client value, 0 to 3. The
    // numbers must agree with the switch in ToolboxHandler().
    toolbox_->subscribe(VOR_Toolbox::toolbarSnap, this, ToolboxHandler, reinterpret_cast<void*>(0));
    toolbox_->subscribe(VOR_Toolbox::toolbarSwap, this, ToolboxHandler, reinterpret_cast<void*>(1));
    toolbox_->subscribe(VOR_Toolbox::toolbarClose, this, ToolboxHandler, reinterpret_cast<void*>(2));
    toolbox_->subscribe(VOR_Toolbox::toolbarOpen, this, ToolboxHandler, reinterpret_cast<void*>(3));
    if (chrome && !chromeBars) toolbox_->unmanage();
    else toolbox_->manage();
  }
  // With hasToolbar set, the toolbar is built even when the record hides it, and is merely left
  // unmanaged. applyChrome() can then show it later, since it switches existing bars and creates
  // none.
  if (toolbox_ && (hasToolbar || (chrome && chrome->showToolbar))) {
    toolbar_ = new VOR_Toolbar(this, toolbox_, nullptr);
    XtAddCallback(toolbar_->mainWidget(), XmNdestroyCallback, ChromeGoneCallback, this);
    if (chrome && !chrome->showToolbar) toolbar_->unmanage();
    else toolbar_->manage();
    toolbar_->subscribe(Command::doCommandCallback, this, RunCommandHandler);
    subscribe(logoStartAnimation, this, LogoStartHandler);
    subscribe(logoStopAnimation, this, LogoStopHandler);
  }
  VOR_VellumoApp* app = VOR_VellumoApp::singleton();
  app->subscribe(VOR_VellumoApp::changeInToplevelFrames, this, FrameListHandler);
  app->addFrame(this);
  // Images of the window load into its own display group, in colours of
  // its colormap.
  if (context_ && fe_InitImageGroup(context_)) fe_InitColormap(context_);
  // The window manager's close goes through the frame, never straight to
  // the toolkit's destroy.
  XtVaSetValues(shell_, XmNdeleteResponse, XmDO_NOTHING, nullptr);
  Atom wmDelete = XmInternAtom(XtDisplay(shell_), const_cast<char*>("WM_DELETE_WINDOW"), False);
  XmAddWMProtocolCallback(shell_, wmDelete, DeleteWindowCallback, this);
}

// Both ways of deletion end here. After a normal close the application notices were already
// dropped in doClose(). When the shell's destroy callback got here first, shell_ is null, so
// destroyChrome() deletes the component objects and frees the context without destroying the shell
// again.
VOR_Frame::~VOR_Frame() {
  // The floating task bar runs its commands through this frame.
  if (fe_FloatingTaskBar() && fe_FloatingTaskBar()->frame() == this) fe_DestroyFloatingTaskBar();
  if (deleteTimer_) XtRemoveTimeOut(deleteTimer_);  // deleted by its owner while the close waited
  destroyChrome();
  // A frame deleted without its close (by its owner) leaves no subscription
  // behind for the next frame's notice to reach.
  VOR_VellumoApp* app = VOR_VellumoApp::singleton();
  app->unsubscribe(VOR_VellumoApp::changeInToplevelFrames, this, FrameListHandler);
  app->unsubscribe(VOR_VellumoApp::appBusyCallback, this, BusyHandler, reinterpret_cast<void*>(1));
  app->unsubscribe(VOR_VellumoApp::appNotBusyCallback, this, BusyHandler, nullptr);
  app->removeFrame(this);
}

void VOR_Frame::createShell(Widget toplevel, const char* name, WindowChrome* chrome) {
  VOR_DisplayFactory* factory = VOR_DisplayFactory::theFactory();
  // Document windows ask the display factory for a colormap for a new window and the rest use the
  // shared one. The difference matters at the end, because freeContext() frees the record unless
  // it is the shared one.
  colormap_ = documentWindow_ ? factory->colormapForNewWindow() : factory->sharedColormap();
  Arg args[16];
  Cardinal n = 0;
  XtSetArg(args[n], XmNvisual, factory->visual()), ++n;
  XtSetArg(args[n], XmNdepth, factory->depth()), ++n;
  XtSetArg(args[n], XmNcolormap, colormap_ ? colormap_->colormap : DefaultColormapOfScreen(XtScreen(toplevel))), ++n;
  XtSetArg(args[n], XmNallowShellResize, False), ++n;
  // A dependent frame is a Motif form dialog: the dialog shell is the form's parent, and
  // formDialog_ and form_ are the same widget. Showing and hiding it therefore means managing the
  // form, while other frames pop their shell up and down.
  if (dependent_ && parent_) {
    XtSetArg(args[n], XmNborderWidth, 0), ++n;
    XtSetArg(args[n], XmNmarginWidth, 0), ++n;
    XtSetArg(args[n], XmNmarginHeight, 0), ++n;
    XtSetArg(args[n], XmNnoResize, !resizable_), ++n;
    XtSetArg(args[n], XmNresizePolicy, XmRESIZE_ANY), ++n;
    formDialog_ = XmCreateFormDialog(parent_->dialogParentWidget(), const_cast<char*>("form"), args, n);
    shell_ = XtParent(formDialog_);
    form_ = formDialog_;
    // The dialog is created under the parent passed in, but parent_ may then move to the frame
    // bound to that shell's context. The protection below is taken on this final parent_, and
    // doClose() releases it through the same pointer, so parent_ must not change in between.
    VOR_Frame* owner = VOR_FrameForContext(fe_ContextForWidget(parent_->shell()));
    if (owner) parent_ = owner;
    fe_ProtectContext(parent_->context_);
  } else {
    // Iconic start applies to windows opened while the program is still starting, and not to ones
    // made from a chrome record. startIconic_ is remembered because manage() has to treat the
    // first popup differently.
    if (!fe_StartupDone() && fe_FrameSettings()->iconic && !fromChrome_) {
      XtSetArg(args[n], XmNiconic, True), ++n;
      XtSetArg(args[n], XmNinitialState, IconicState), ++n;
      startIconic_ = true;
    }
    shell_ = XtCreatePopupShell(name ? name : VOR_FrameShellName(type_), topLevelShellWidgetClass, toplevel, args, n);
    form_ = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell_, nullptr);
    XtAddEventHandler(shell_, StructureNotifyMask, False, ConfigureHandler, this);
    // In the Motif function hints bit 1 means all functions, and the other bits then name the ones
    // to take away. So 19, which is 1 + 2 + 16, leaves everything but resize and maximize.
    if (!resizable_) XtVaSetValues(shell_, XmNmwmFunctions, 19, nullptr);
  }
  (void)chrome;
  XtAddEventHandler(shell_, NoEventMask, True, _XEditResCheckMessages, nullptr);
  setMainWidget(shell_);
  // From here on the death of the shell deletes the frame, whoever destroys it. Code that must
  // destroy the shell without that has to take the callback off first, as destroyChrome() does.
  deleteOnWidgetDestroy();
}

bool VOR_Frame::createContext() {
  auto* c = static_cast<ViewContext*>(calloc(1, sizeof(ViewContext)));
  // Zeroed memory is relied on: fields not set below start as null or 0. If either allocation
  // fails both are released, free() accepting null, and context_ stays null, which the rest of the
  // class has to allow for.
  auto* fe = static_cast<FrontEndViewData*>(calloc(1, sizeof(FrontEndViewData)));
  if (!c || !fe) {
    free(c);
    free(fe);
    return false;
  }
  int kind = VOR_FrameContextKind(type_);
  // The kind comes from the type table, so type 0 gives kind 0 and type 16 gives 22. The table's
  // -1 would become a huge number if cast to the unsigned field, so it is mapped to VC_NoKind
  // first.
  c->type = kind < 0 ? VC_NoKind : static_cast<uint32_t>(kind);
  c->feData = fe;
  fe->colormap = colormap_;
  fe->shell = shell_;
  c->isEditor = kind == VC_Compose || kind == VC_Editor;
  c->ops = fe_GetContextFuncTable();
  c->convertPixX = c->convertPixY = 1;
  fe->docCharset = fe_ContextCharset(nullptr);
  SHL_InitList(c);  // the window's back and forward list
  context_ = c;
  fe_AddLiveContext(c);
  fe_AllocateIconColors(c);
  // Type 13 is the bookmarks window itself, so building one does not ask for another from inside
  // its own construction. Types 14 and 15 do not ask for one either.
  if (type_ != 13 && type_ != 14 && type_ != 15) fe_MakeBookmarkWindowOnce(this);
  Boolean confirm = False;
  // The resource is fetched into the single local below, so its offset is 0 from the address of
  // confirm. Without a setting in the resource database the immediate default, False, is stored.
  XtResource resource = {const_cast<char*>("confirmExit"),
                         const_cast<char*>("ConfirmExit"),
                         const_cast<char*>(XmRBoolean),
                         sizeof(Boolean),
                         0,
                         const_cast<char*>(XmRImmediate),
                         reinterpret_cast<XtPointer>(False)};
  XtGetApplicationResources(shell_, &confirm, &resource, 1, nullptr, 0);
  fe->confirmExit = confirm;
  Screen* screen = XtScreen(shell_);
  if (documentWindow_) {
    // Pixels per inch from the screen's size in pixels and millimetres, divided by the 72 points
    // of an inch. A screen 1920 pixels and 508 mm wide has 1920 * 25.4 / 508 = 96 pixels per inch,
    // or about 1.33 pixels per point.
    c->pixelsPerPointX = WidthOfScreen(screen) * 25.4 / WidthMMOfScreen(screen) / 72.0;
    c->pixelsPerPointY = HeightOfScreen(screen) * 25.4 / HeightMMOfScreen(screen) / 72.0;
    fe->lineHeight = 17;
  }
  Pixel background = 0;
  XtVaGetValues(form_, XmNbackground, &background, nullptr);
  Pixel foreground = 0, top = 0, bottom = 0;
  // The server sets the alpha bits of pixels it allocates in a depth-32
  // visual but refuses them when asked for the colour.
  Pixel rgb = background;
  // Keeping just the bits of the three colour masks drops the alpha part. With 8-bit masks a
  // background of 0xFFC0C0C0 is asked about as 0xC0C0C0, while the unmasked pixel is what gets
  // stored as the background.
  if (colormap_ && colormap_->visual && colormap_->visual->c_class == TrueColor)
    rgb &= colormap_->visual->red_mask | colormap_->visual->green_mask | colormap_->visual->blue_mask;
  // No select colour: nothing here uses it, and asking allocates it (a
  // round trip) before any widget needs it.
  XmGetColors(screen, colormap_ ? colormap_->colormap : DefaultColormapOfScreen(screen), rgb, &foreground, &top,
              &bottom, nullptr);
  fe->defaultBackground = fe->backgroundPixel = background;
  fe->defaultForeground = foreground;
  fe->topShadowPixel = top;
  fe->bottomShadowPixel = bottom;
  c->layoutScale = 1.0;
  return true;
}

// ---- Colours, titles, decorations -----------------------------------------------

Pixel VOR_Frame::foregroundPixel() { return context_ ? context_->feData->defaultForeground : 0; }
Pixel VOR_Frame::backgroundPixel() { return context_ ? context_->feData->defaultBackground : 0; }
Pixel VOR_Frame::topShadowPixel() { return context_ ? context_->feData->topShadowPixel : 0; }
Pixel VOR_Frame::bottomShadowPixel() { return context_ ? context_->feData->bottomShadowPixel : 0; }

void VOR_Frame::setTitle(const char* title) {
  if (!Live(shell_) || !title) return;
  XtVaSetValues(shell_, XmNtitle, title, XmNiconName, title, nullptr);
}

// Returns a copy made with strdup, which the caller frees, or null when there is no shell or no
// title.
char* VOR_Frame::getTitle() {
  if (!Live(shell_)) return nullptr;
  char* title = nullptr;
  Atom encoding = None;
  XtVaGetValues(shell_, XmNtitle, &title, XmNtitleEncoding, &encoding, nullptr);
  if (!title) return nullptr;
  if (encoding == None || encoding == XA_STRING) return strdup(title);
  // A compound-text title comes back in the locale's multibyte form.
  XTextProperty property;
  property.value = reinterpret_cast<unsigned char*>(title);
  property.encoding = encoding;
  property.format = 8;
  property.nitems = strlen(title);
  char** list = nullptr;
  int count = 0;
  char* text = nullptr;
  // A positive result means that some characters had no equivalent in the locale and were
  // replaced, which is still a usable title; negative results are the failures. On failure the raw
  // title bytes are returned instead. The list belongs to Xlib, hence the copy of its first
  // string.
  if (XmbTextPropertyToTextList(XtDisplay(shell_), &property, &list, &count) >= Success && count > 0)
    text = strdup(list[0]);
  if (list) XFreeStringList(list);
  return text ? text : strdup(title);
}

void VOR_Frame::showDecorations() {
  // Without the "all" bit the value lists the decorations wanted: 126 is 2 + 4 + 8 + 16 + 32 + 64,
  // which names every individual Motif decoration.
  if (Live(shell_)) XtVaSetValues(shell_, XmNmwmDecorations, 126, nullptr);
}
void VOR_Frame::hideDecorations() {
  // The same six bits with the "all" bit added, 126 + 1. That bit turns the list into one of
  // decorations to remove, so a value that looks fuller leaves the window bare.
  if (Live(shell_)) XtVaSetValues(shell_, XmNmwmDecorations, 127, nullptr);
}
bool VOR_Frame::decorationsShown() {
  // Starts at -1 so that a dead shell reports decorations as shown. Otherwise an odd value means
  // hidden: 127 has the low bit set, 126 does not.
  int decorations = -1;
  if (Live(shell_)) XtVaGetValues(shell_, XmNmwmDecorations, &decorations, nullptr);
  // -1 is the shell's default: the window manager's full set.
  return decorations == -1 || !(decorations & 1);
}

// ---- Geometry --------------------------------------------------------------------

void VOR_Frame::moveTo(int x, int y) {
  if (!Live(shell_)) return;
  XtVaSetValues(shell_, XmNx, static_cast<Position>(x), XmNy, static_cast<Position>(y), nullptr);
  SetHints(shell_);
  // A window held back for its negative position comes up on the first move that brings part of it
  // on screen. At 300 by 200, a move to (-100, 0) shows it, as -100 + 300 is above 0, while a move
  // to (-400, 0) leaves it waiting.
  if (fromChrome_ && negativePosition_) {
    XWindowAttributes a;
    bool viewable = XtIsRealized(shell_) && XGetWindowAttributes(XtDisplay(shell_), XtWindow(shell_), &a) &&
                    a.map_state == IsViewable;
    if (!viewable && x + getWidth() > 0 && y + getHeight() > 0) {
      // Cleared before the popup, so that later moves are plain moves and manage() no longer holds
      // the window back. If the shell is not realized yet nothing is popped up here, and the next
      // manage() does it.
      negativePosition_ = false;
      if (XtIsRealized(shell_)) XtPopup(shell_, XtGrabNone);
      raise();
    }
  }
}

void VOR_Frame::resize(int width, int height) {
  // X rejects windows of zero width or height, and a negative size would wrap in the unsigned
  // Dimension: -1 would become 65535. Such sizes are ignored and the old one stays.
  if (Live(shell_) && width > 0 && height > 0)
    XtVaSetValues(shell_, XmNwidth, static_cast<Dimension>(width), XmNheight, static_cast<Dimension>(height), nullptr);
}
void VOR_Frame::setWidth(int width) {
  if (Live(shell_) && width > 0) XtVaSetValues(shell_, XmNwidth, static_cast<Dimension>(width), nullptr);
}
void VOR_Frame::setHeight(int height) {
  if (Live(shell_) && height > 0) XtVaSetValues(shell_, XmNheight, static_cast<Dimension>(height), nullptr);
}
int VOR_Frame::getX() {
  Position x = 0;
  if (Live(shell_)) XtVaGetValues(shell_, XmNx, &x, nullptr);
  return x;
}
int VOR_Frame::getY() {
  Position y = 0;
  if (Live(shell_)) XtVaGetValues(shell_, XmNy, &y, nullptr);
  return y;
}
int VOR_Frame::getWidth() {
  Dimension w = 0;
  if (Live(shell_)) XtVaGetValues(shell_, XmNwidth, &w, nullptr);
  return w;
}
int VOR_Frame::getHeight() {
  Dimension h = 0;
  if (Live(shell_)) XtVaGetValues(shell_, XmNheight, &h, nullptr);
  return h;
}

void VOR_Frame::ConfigureHandler(Widget, XtPointer closure, XEvent* event, Boolean*) {
  auto* self = static_cast<VOR_Frame*>(closure);
  // The window started as an icon and has now been mapped for the first time. Clearing
  // iconicAllowed_ ends the special start; the shell already counts as popped up, so manage() goes
  // straight to raising it.
  if (event->type == MapNotify && self->waitingForMap_) {
    self->waitingForMap_ = false;
    self->iconicAllowed_ = false;
    self->manage();
    return;
  }
  if (event->type != ConfigureNotify) return;
  // Windows from a chrome record keep their size to themselves, so a script-sized or otherwise
  // preset window does not change the size the next ordinary window opens with.
  if (self->fromChrome_ || fe_FrameSettings()->dontSaveGeometryPrefs || !self->geometryPrefix_) return;
  char width[128], height[128];
  // The names must match the ones realize() reads. Cutting the prefix at 100 characters leaves
  // room for the longer suffix: 100 + 11 + the final null is 112 of the 128 bytes.
  snprintf(width, sizeof width, "%.100s.win_width", self->geometryPrefix_);
  snprintf(height, sizeof height, "%.100s.win_height", self->geometryPrefix_);
  PREF_WriteInt(width, event->xconfigure.width);
  PREF_WriteInt(height, event->xconfigure.height);
}

// ---- Chrome layout and the chrome record ------------------------------------------

void VOR_Frame::layoutChrome(bool force) {
  // Without force this acts just on layout marked as pending, and while the window is hidden it
  // leaves the mark set for realize() to honour. With force the bars are attached at once, shown
  // or not.
  if (!force && !layoutPending_) return;
  if (!force && !isManaged()) {
    layoutPending_ = true;
    return;
  }
  // These follow the innermost bar placed so far at the top and at the bottom, and mainForm_ fills
  // what lies between. Bars that are absent or unmanaged are passed over, so the main form closes
  // up over the space they would take.
  Widget topNeighbour = nullptr, bottomNeighbour = nullptr;
  if (menubar_ && menubar_->isManaged()) {
    XtVaSetValues(menubar_->mainWidget(), XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                  XmNtopAttachment, XmATTACH_FORM, nullptr);
    topNeighbour = menubar_->mainWidget();
  }
  if (dashboard_ && dashboard_->isManaged()) {
    XtVaSetValues(dashboard_->mainWidget(), XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                  XmNbottomAttachment, XmATTACH_FORM, nullptr);
    bottomNeighbour = dashboard_->mainWidget();
  }
  if (bottom_ && bottom_->isManaged()) {
    // The lower component sits on top of the dashboard when that is showing and otherwise on the
    // form's edge. It then becomes the neighbour for mainForm_, so the order from the bottom up is
    // dashboard, lower component, main form.
    if (bottomNeighbour)
      XtVaSetValues(bottom_->mainWidget(), XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                    XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, bottomNeighbour, nullptr);
    else
      XtVaSetValues(bottom_->mainWidget(), XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                    XmNbottomAttachment, XmATTACH_FORM, nullptr);
    bottomNeighbour = bottom_->mainWidget();
  }
  XtVaSetValues(mainForm_, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  if (topNeighbour) XtVaSetValues(mainForm_, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, topNeighbour, nullptr);
  else XtVaSetValues(mainForm_, XmNtopAttachment, XmATTACH_FORM, nullptr);
  if (bottomNeighbour)
    XtVaSetValues(mainForm_, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, bottomNeighbour, nullptr);
  else XtVaSetValues(mainForm_, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  layoutPending_ = false;
}

void VOR_Frame::readChrome(WindowChrome* chrome) {
  // Everything starts at zero, so fields not filled in below read as off or unset. Inner sizes
  // stay 0 without a view, and applyChrome() takes 0 as "leave the size alone".
  memset(chrome, 0, sizeof *chrome);
  chrome->showToolbar = toolbar_ && toolbar_->isManaged();
  chrome->showDashboard = dashboard_ && dashboard_->isManaged();
  chrome->showMenubar = menubar_ && menubar_->isManaged();
  chrome->contextSwitch = context_ ? context_->feData->chromeContextFlag : 0;
  chrome->hideDecorations = !decorationsShown();
  chrome->x = getX();
  chrome->y = getY();
  chrome->outerWidth = getWidth();
  chrome->outerHeight = getHeight();
  if (view_ && view_->mainWidget()) {
    Dimension w = 0, h = 0;
    XtVaGetValues(view_->mainWidget(), XmNwidth, &w, XmNheight, &h, nullptr);
    chrome->innerWidth = w;
    chrome->innerHeight = h;
  }
  chrome->alwaysRaised = alwaysRaised_;
  chrome->alwaysLowered = alwaysLowered_;
  chrome->zOrderLock = zOrderLock_;
  chrome->scrollBars = view_ ? view_->scrollbarsActive() : 0;
  // The position read above is marked as given, so applying the record to a frame moves it there,
  // even to (0, 0).
  chrome->positionGiven = 1;
}

void VOR_Frame::applyChrome(WindowChrome* chrome) {
  if (chrome->innerWidth > 0 && chrome->innerHeight > 0 && view_ && view_->mainWidget()) {
    // The shell is created refusing resize requests from its children. It has to allow them now,
    // or the new view size would not carry outwards to the window.
    XtVaSetValues(shell_, XmNallowShellResize, True, nullptr);
    XtVaSetValues(view_->mainWidget(), XmNwidth, static_cast<Dimension>(chrome->innerWidth), XmNheight,
                  static_cast<Dimension>(chrome->innerHeight), nullptr);
  }
  if (view_) view_->setScrollbarsActive(chrome->scrollBars);
  if (chrome->hideDecorations) hideDecorations();
  else showDecorations();
  if (toolbar_) toolbar_->setManaged(chrome->showToolbar);
  if (dashboard_) dashboard_->setManaged(chrome->showDashboard);
  if (menubar_) menubar_->setManaged(chrome->showMenubar);
  // Position and outer size come after the inner size and the bars, so an outer size in the record
  // has the last word over the size that the view's own request produced.
  if (chrome->positionGiven) moveTo(chrome->x, chrome->y);
  if (chrome->outerWidth > 0 && chrome->outerHeight > 0) {
    setWidth(chrome->outerWidth);
    setHeight(chrome->outerHeight);
  }
  hotKeysDisabled_ = chrome->hotKeysDisabled;
  alwaysRaised_ = chrome->alwaysRaised;
  alwaysLowered_ = chrome->alwaysLowered;
  zOrderLock_ = chrome->zOrderLock;
  if (!dependent_ && Live(shell_) && XtIsRealized(shell_)) {
    applyStacking();
    if (alwaysRaised_) XRaiseWindow(XtDisplay(shell_), XtWindow(shell_));
    else if (alwaysLowered_) XLowerWindow(XtDisplay(shell_), XtWindow(shell_));
  }
  // Bars may have come or gone above, so the attachments are redone. Marking the layout as pending
  // first lets a hidden window put the work off until it is realized.
  layoutPending_ = true;
  layoutChrome(false);
}

void VOR_Frame::attachView(VOR_View* view) {
  view_ = view;
  layoutChrome(true);
}
void VOR_Frame::attachUpperComponent(VOR_Component* component) {
  top_component_ = component;
  layoutChrome(true);
}
void VOR_Frame::attachLowerComponent(VOR_Component* component) {
  bottom_ = component;
  layoutChrome(true);
}

void VOR_Frame::updateToolbar() {
  if (toolbar_) toolbar_->update();
}
void VOR_Frame::updateMenubar() {
  if (menubar_) menubar_->update();
}

void fe_FocusChrome(ViewContext* context) {
  VOR_Frame* frame = context ? VOR_FrameForContext(XP_TopContext(context)) : nullptr;
  if (!frame) return;
  // True when the widget exists, is managed and really accepted the keyboard focus. The logo is
  // tried first, then the dashboard, and the shell is the fallback when both refuse.
  auto takes = [](Widget w) { return w && XtIsManaged(w) && XmProcessTraversal(w, XmTRAVERSE_CURRENT); };
  if (VOR_Logo* logo = frame->logo(); logo && takes(logo->mainWidget())) return;
  if (VOR_Component* dashboard = frame->getDashboard(); dashboard && takes(dashboard->mainWidget())) return;
  if (Widget shell = frame->shell()) XmProcessTraversal(shell, XmTRAVERSE_CURRENT);
}

VOR_Logo* VOR_Frame::logo() {
  VOR_ToolboxItem* item = toolbox_ ? toolbox_->logoItem() : nullptr;
  return item ? item->logo() : nullptr;
}

void VOR_Frame::updateLogoItem() {
  if (!toolbox_) return;
  VOR_Logo* now = logo();
  // The current logo changes when toolbars are closed, opened or swapped. The new one takes over
  // from the old before the pointer moves, as the start and stop handlers reach just currentLogo_.
  if (now != currentLogo_) {
    if (now && currentLogo_) now->takeOver(currentLogo_);
    currentLogo_ = now;
  }
  for (int i = 0, count = toolbox_->itemCount(); i < count; ++i) {
    VOR_ToolboxItem* item = toolbox_->itemAt(i);
    if (!item) continue;
    if (now && item->logo() == now) item->showLogo();
    else item->hideLogo();
  }
}

bool VOR_Frame::isSecure() {
  int state = XP_ContextTreeSecurity(context_);
  return state == 1 || state == 2;
}

void VOR_Frame::installToolbarSpec(VOR_ToolbarItemSpec* spec) {
  if (toolbar_) toolbar_->setToolbarSpec(spec);
}

// The first argument is ignored. Null comes back when the context has no way to ask, so callers
// cannot tell that case from a null answer by askText.
char* VOR_Frame::promptInDialog(const char*, const char* message, const char* defaultText) {
  if (!context_ || !context_->ops || !context_->ops->askText) return nullptr;
  return context_->ops->askText(context_, message, defaultText);
}

void VOR_Frame::allConnectionsComplete(void* callData) {
  fe_MakeBookmarkWindowWhenIdle();
  broadcast(allConnectionsCompleteCallback, callData);
  broadcast(VOR_View::chromeNeedsUpdating);
}

Widget VOR_Frame::dialogParentWidget() {
  if (!Live(shell_)) return shell_;
  // The innermost popped-up modal dialog: dialogs of the frame stack on it.
  Widget parent = shell_;
  // Each round looks among the current parent's popups for a live, popped-up dialog that is not
  // modeless, then descends into it. With a modal dialog over the frame and a modal alert over
  // that dialog, two rounds find them and a third finds nothing, so the alert's shell is the
  // result.
  for (bool found = true; found;) {
    found = false;
    for (Cardinal i = 0; i < parent->core.num_popups; ++i) {
      Widget popup = parent->core.popup_list[i];
      if (!Live(popup) || !XtIsShell(popup) || !reinterpret_cast<ShellWidget>(popup)->shell.popped_up) continue;
      if (!XtIsSubclass(popup, xmDialogShellWidgetClass)) continue;
      WidgetList kids = reinterpret_cast<CompositeWidget>(popup)->composite.children;
      Cardinal count = reinterpret_cast<CompositeWidget>(popup)->composite.num_children;
      // The style is a resource of the dialog's child, not of its shell. Starting from modeless
      // means that a shell with no children is passed over.
      unsigned char style = XmDIALOG_MODELESS;
      if (count > 0) XtVaGetValues(kids[0], XmNdialogStyle, &style, nullptr);
      if (style == XmDIALOG_MODELESS) continue;
      parent = popup;
      found = true;
      break;
    }
  }
  return parent;
}

// ---- Showing ----------------------------------------------------------------------

bool VOR_Frame::isManaged() {
  // The shell of a dependent frame is not asked about, because managing the form inside it is what
  // makes Motif show the dialog.
  if (dependent_) return Live(formDialog_) && XtIsManaged(formDialog_);
  return Live(shell_) && reinterpret_cast<ShellWidget>(shell_)->shell.popped_up;
}

void VOR_Frame::manage() {
  if (!Live(shell_)) return;
  if (isManaged()) {
    raise();
    return;
  }
  realize();
  if (dependent_) {
    // Menus posted in other windows are taken down before the dialog appears. The loop ends when
    // the index runs past the live contexts and null comes back.
    for (int i = 0; ViewContext* c = fe_LiveContextAt(i); ++i) fe_TakeDownMenus(c);
    XtManageChild(formDialog_);
  } else if (startIconic_ && iconicAllowed_ && !fe_StartupDone()) {
    // The return below skips raise(), whose XMapRaised would ask for the window at once and undo
    // the iconic start. ConfigureHandler() finishes the work when the window is first mapped.
    waitingForMap_ = true;
    XtPopup(shell_, XtGrabNone);
    return;
  } else if (fromChrome_ && negativePosition_) {
    return;  // off screen until moveTo brings it on
  } else {
    XtPopup(shell_, XtGrabNone);
  }
  raise();
  // Sent now: the work after a window opens (alerts, the splash, the rest
  // of start-up) would otherwise hold the map back in the request buffer.
  XFlush(XtDisplay(shell_));
}

void VOR_Frame::unmanage() {
  if (dependent_) {
    if (Live(formDialog_)) XtUnmanageChild(formDialog_);
  } else if (Live(shell_)) {
    XtPopdown(shell_);
  }
}

void VOR_Frame::raise() {
  if (!Live(shell_) || !XtIsRealized(shell_)) return;
  Display* dpy = XtDisplay(shell_);
  // When both flags are set, raised wins, the same choice applyStacking() makes. A lowered window
  // is put at the bottom before it is mapped, and mapped without raising, so that it does not
  // flash over the others.
  if (alwaysLowered_ && !alwaysRaised_) {
    XLowerWindow(dpy, XtWindow(shell_));
    XMapWindow(dpy, XtWindow(shell_));
  } else {
    XMapRaised(dpy, XtWindow(shell_));
  }
}

void VOR_Frame::realize() {
  // Called on every showing but does its work once per shell. Repeating it would add the
  // subscriptions below a second time.
  if (realized_ && XtIsRealized(shell_)) return;
  updateLogoItem();
  if (layoutPending_) layoutChrome(true);
  if (!fromChrome_ && !dependent_) {
    // Three sources in rising order of weight: these defaults, the saved size, then the geometry
    // given to the program. A width or height still 0 at the end is not set, so the shell takes
    // the size its contents ask for.
    int x = 10, y = 10, width = 0, height = 0;
    if (geometryPrefix_ && !fe_FrameSettings()->ignoreGeometryPrefs) {
      char name[128];
      int32_t value = 0;
      snprintf(name, sizeof name, "%.100s.win_width", geometryPrefix_);
      if (PREF_ReadInt(name, &value) == 0) width = value;
      snprintf(name, sizeof name, "%.100s.win_height", geometryPrefix_);
      if (PREF_ReadInt(name, &value) == 0) height = value;
    }
    Widget app = fe_TopLevelShell();
    // The program's geometry counts for windows opened during start-up; later windows use the
    // saved size alone.
    if (!fe_StartupDone() && app) {
      char* geometry = nullptr;
      XtVaGetValues(app, XtNgeometry, &geometry, nullptr);
      if (geometry) {
        int gx = 0, gy = 0;
        unsigned gw = 0, gh = 0;
        // The mask tells which parts were present, and the rest keep their values. With a saved
        // size of 800 by 600, "640x480" changes the size and leaves the position at 10, 10, while
        // "+50+60" changes the position and leaves the size.
        int mask = XParseGeometry(geometry, &gx, &gy, &gw, &gh);
        if (mask & XValue) x = gx;
        if (mask & YValue) y = gy;
        if (mask & WidthValue) width = static_cast<int>(gw);
        if (mask & HeightValue) height = static_cast<int>(gh);
      }
    }
    XtVaSetValues(shell_, XmNx, static_cast<Position>(x), XmNy, static_cast<Position>(y), nullptr);
    if (width > 0) XtVaSetValues(shell_, XmNwidth, static_cast<Dimension>(width), nullptr);
    if (height > 0) XtVaSetValues(shell_, XmNheight, static_cast<Dimension>(height), nullptr);
  }
  XtRealizeWidget(shell_);
  realized_ = true;
  // During start-up the first windows get their icon once mapped; one that
  // starts iconic shows its icon first.
  if (context_ && !dependent_) {
    // The icon handler is given the context itself, not the frame, so it is added just when there
    // is one. Dependent dialogs get no icon of their own.
    if (!fe_StartupDone() && !(startIconic_ && iconicAllowed_))
      XtAddEventHandler(shell_, StructureNotifyMask, False, SetShellIconOnMap, context_);
    else fe_SetShellIconForContext(context_, false);
  }
  if (!dependent_ && fromChrome_) applyStacking();
  VOR_VellumoApp* app = VOR_VellumoApp::singleton();
  // The handler is called directly first because the application may already be busy, and its busy
  // notice went out before this frame was listening. A nonzero client value means busy, as in the
  // subscriptions that follow.
  BusyHandler(app, this, reinterpret_cast<void*>(static_cast<intptr_t>(app->isBusy())), nullptr);
  app->subscribe(VOR_VellumoApp::appBusyCallback, this, BusyHandler, reinterpret_cast<void*>(1));
  app->subscribe(VOR_VellumoApp::appNotBusyCallback, this, BusyHandler, nullptr);
  subscribe(frameBusyCallback, this, BusyHandler, reinterpret_cast<void*>(1));
  subscribe(frameNotBusyCallback, this, BusyHandler, nullptr);
  installTranslations();
  broadcast(afterRealizeCallback);
  broadcast(VOR_View::chromeNeedsUpdating);
  // Type 15 stops here and gets neither remote commands nor session handling. The other excluded
  // types below lose just the remote service.
  if (type_ == 15) return;
  if (type_ != 1 && type_ != 3 && type_ != 9 && type_ != 13 && type_ != 16 && context_) fe_RemoteServeShell(context_);
  if (fe_FrameSettings()->sessionManagement && !dependent_) addSessionProtocol();
}

void VOR_Frame::BusyHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void* client, void*) {
  auto* frame = static_cast<VOR_Frame*>(self);
  // Busy notices can arrive while the shell is being destroyed. Without a live, realized window
  // there is nothing to define a cursor on.
  if (!Live(frame->shell_) || !XtIsRealized(frame->shell_)) return;
  Display* dpy = XtDisplay(frame->shell_);
  if (client) XDefineCursor(dpy, XtWindow(frame->shell_), VorSharedCursor(frame->shell_, "watch"));
  else XUndefineCursor(dpy, XtWindow(frame->shell_));
}

// ---- Stacking -------------------------------------------------------------------------

void VOR_Frame::applyStacking() {
  // Stacking wishes are honoured just for type 0 windows made from a chrome record, and not at all
  // when the settings forbid restacking.
  if (type_ != 0 || !fromChrome_ || !Live(shell_)) return;
  if (fe_FrameSettings()->noRestacking) return;
  Screen* screen = XtScreen(shell_);
  if (XtIsRealized(shell_) && fe_GetWMVersion(screen) >= 0) {
    // A cooperating window manager keeps the stacking itself.
    Window window = XtWindow(shell_);
    // The hints are set to 0 before the present wishes are written, and the lock is added rather
    // than set so that it joins the raised or lowered hint instead of replacing it.
    fe_SetWMHints(screen, window, 0);
    if (alwaysRaised_ || alwaysLowered_) fe_SetWMHints(screen, window, alwaysRaised_ ? FE_WM_RAISED : FE_WM_LOWERED);
    if (zOrderLock_) fe_AddWMHints(screen, window, FE_WM_Z_LOCKED);
    return;
  }
  // A record may be applied to the same frame more than once. The old handler is removed first,
  // with the mask it was added with, so that a window which lost its wish stops being watched.
  if (raiseWatch_ || lowerWatch_) {
    XtRemoveEventHandler(shell_, FocusChangeMask | VisibilityChangeMask | StructureNotifyMask, False, StackingHandler,
                         this);
    raiseWatch_ = lowerWatch_ = false;
  }
  if (!alwaysRaised_ && !alwaysLowered_) return;
  XtAddEventHandler(shell_, FocusChangeMask | VisibilityChangeMask | StructureNotifyMask, False, StackingHandler, this);
  // At most one watch is on, and raised wins over lowered. restack() reads raiseWatch_ to pick the
  // direction, so it must agree with the handler just added.
  raiseWatch_ = alwaysRaised_;
  lowerWatch_ = !alwaysRaised_;
}

void VOR_Frame::StackingHandler(Widget, XtPointer closure, XEvent* event, Boolean*) {
  auto* self = static_cast<VOR_Frame*>(closure);
  // The mask brings other events of the same groups too, such as FocusOut and UnmapNotify; these
  // three are the ones that can mean the window's place in the stack has changed.
  if (event->type != FocusIn && event->type != VisibilityNotify && event->type != ConfigureNotify) return;
  if (!Live(self->shell_) || fe_FrameSettings()->holdRestacking) return;
  self->restack();
}

void VOR_Frame::restack() {
  // Restacking can itself cause the events that lead here, and two windows that both want to be on
  // top would answer each other without end. At most four restacks are made in one clock second; a
  // fifth is dropped and the count restarts when the second changes.
  time_t now = time(nullptr);
  if (now != restackTime_) {
    restackTime_ = now;
    restackCount_ = 0;
  }
  if (restackCount_ >= 4) return;
  ++restackCount_;
  XWindowChanges changes;
  changes.stack_mode = raiseWatch_ ? Above : Below;
  Display* dpy = XtDisplay(shell_);
  // Goes through the window manager's route, because a managed shell usually sits inside a frame
  // window and is then no sibling of the other top-level windows.
  XReconfigureWMWindow(dpy, XtWindow(shell_), XScreenNumberOfScreen(XtScreen(shell_)), CWStackMode, &changes);
  if (raiseWatch_) alwaysRaised_ = true;
  else alwaysLowered_ = true;
}

// ---- Closing ---------------------------------------------------------------------------

void VOR_Frame::DeleteWindowCallback(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_Frame*>(closure)->windowManagerClose();
}

void VOR_Frame::windowManagerClose() {
  if (!closable_ || fe_ContextProtected(context_)) return;
  // Closing the last counted window means leaving the program, so it runs "exit", and with two
  // counted windows it runs "close". The bookmarks and history windows, types 13 and 16, run
  // "close" in either case.
  bool last = VOR_VellumoApp::singleton()->countedWindows() == 1 && type_ != 13 && type_ != 16;
  runCommand(VOR_CommandNameIntern(last ? "exit" : "close"), nullptr, nullptr);
}

void VOR_Frame::requestClose() {
  // A protected context, such as that of a window with a dependent dialog open, cannot close yet.
  // The wish is noted, and doClose() of the dependent frame takes it up once the protection is
  // gone.
  if (fe_ContextProtected(context_)) {
    context_->feData->closePending = 1;
    return;
  }
  if (isOkToClose()) doClose();
}

void VOR_Frame::closeAfterDialogs() {
  // Puts the close off while the shell still has live popups, shown or not, by watching each one's
  // destruction. With none the close is requested straight away.
  bool waiting = false;
  if (Live(shell_))
    for (Cardinal i = 0; i < shell_->core.num_popups; ++i) {
      Widget popup = shell_->core.popup_list[i];
      if (!Live(popup)) continue;
      XtAddCallback(popup, XmNdestroyCallback, PopupGoneCallback, this);
      waiting = true;
    }
  if (!waiting) requestClose();
}

void VOR_Frame::PopupGoneCallback(Widget gone, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_Frame*>(closure);
  if (!Live(self->shell_)) return;
  // The dying popup is still in the list during its own callback and is passed over by name, as
  // are others already being destroyed. With two dialogs, the first to go finds the second alive
  // and returns, and the second requests the close.
  for (Cardinal i = 0; i < self->shell_->core.num_popups; ++i) {
    Widget popup = self->shell_->core.popup_list[i];
    if (popup != gone && Live(popup)) return;
  }
  self->requestClose();
}

void VOR_Frame::doClose() {
  if (deferredDeletion_) return;
  if (context_) XP_StopContextTree(context_);
  // A load stopped there may end by closing this window (a download's
  // does): that close did the whole of it, and a second would leave the
  // first deletion's timer to fire on a deleted frame.
  if (deferredDeletion_) return;
  // The owner's callback runs for every close that gets this far, including that of a frame which
  // is merely hidden, and while the context and widgets are still there.
  if (closeCallback_) closeCallback_(closeData_);
  // A frame that is kept is hidden with its subscriptions and context intact, so manage() can show
  // it again.
  if (!destroyOnClose_) {
    unmanage();
    return;
  }
  unmanage();
  fe_HideTips();
  VOR_VellumoApp* app = VOR_VellumoApp::singleton();
  app->unsubscribe(VOR_VellumoApp::changeInToplevelFrames, this, FrameListHandler);
  app->unsubscribe(VOR_VellumoApp::appBusyCallback, this, BusyHandler, reinterpret_cast<void*>(1));
  app->unsubscribe(VOR_VellumoApp::appNotBusyCallback, this, BusyHandler, nullptr);
  unsubscribe(frameBusyCallback, this, BusyHandler, reinterpret_cast<void*>(1));
  unsubscribe(frameNotBusyCallback, this, BusyHandler, nullptr);
  broadcast(beforeDestroyCallback);
  if (context_) {
    FrontEndViewData* fe = context_->feData;
    if (fe->refreshTimer) {
      // The timer belongs to the window's document and must not fire while the frame is being torn
      // down; the id is cleared so that nobody removes it twice.
      XtRemoveTimeOut(fe->refreshTimer);
      fe->refreshTimer = 0;
    }
    DisposeCells(context_);
    fe_RemoveLiveContext(context_);
  }
  // Scripts never run on a window context yet, so nothing runs on it now:
  // the shell goes on the loop's next turn.
  deferredDeletion_ = true;
  Widget any = Live(shell_) ? shell_ : fe_TopLevelShell();
  if (any) deleteTimer_ = XtAppAddTimeOut(XtWidgetToApplicationContext(any), 0, DeferredDeleteTimer, this);
  else finishDeferredDeletion();
  if (dependent_ && parent_) {
    VOR_Frame* parent = parent_;
    parent_ = nullptr;
    // Releases the hold createShell() took on the parent. If the parent was asked to close
    // meanwhile and nothing else protects it, its close now goes ahead. The mark is cleared first
    // so that the request is served once.
    if (fe_ContextProtected(parent->context_)) fe_UnprotectContext(parent->context_);
    if (parent->context_ && parent->context_->feData->closePending && !fe_ContextProtected(parent->context_)) {
      parent->context_->feData->closePending = 0;
      parent->requestClose();
    }
  }
}

void VOR_Frame::DeferredDeleteTimer(XtPointer closure, XtIntervalId*) {
  auto* self = static_cast<VOR_Frame*>(closure);
  // Xt has already dropped a timer that fires, so the id is cleared before the destructor can try
  // to remove it.
  self->deleteTimer_ = 0;
  self->finishDeferredDeletion();
}

void VOR_Frame::finishDeferredDeletion() {
  // Must be cleared before the shell is destroyed: ShellDestroyed() deletes the frame just when no
  // deletion is pending. Left set, the widgets would go and the frame object would stay behind.
  deferredDeletion_ = false;
  if (Live(shell_)) XtDestroyWidget(shell_);  // the destroy handler deletes the frame
  else delete this;
}

void VOR_Frame::deleteOnWidgetDestroy() {
  if (shell_) XtAddCallback(shell_, XmNdestroyCallback, ShellDestroyed, this);
}

void VOR_Frame::ShellDestroyed(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_Frame*>(closure);
  // The widget pointers are forgotten first, so the teardown that follows does not touch or
  // destroy the shell again. While a deletion is pending the timer still holds the frame, so just
  // the chrome goes now, and finishDeferredDeletion() later finds no shell and deletes the object
  // itself.
  self->setMainWidget(nullptr);
  self->shell_ = nullptr;
  self->formDialog_ = nullptr;
  self->form_ = self->mainForm_ = self->viewParent_ = nullptr;
  if (self->deferredDeletion_) self->destroyChrome();
  else delete self;
}

void VOR_Frame::destroyChrome() {
  // Components whose widgets died with the shell only forget them. The
  // toolbar goes first: it unsubscribes from the frame. The form keeps its
  // children's attachments to a destroyed sibling, so they are dropped first.
  currentLogo_ = nullptr;
  for (Widget w : {mainForm_, bottom_ ? bottom_->mainWidget() : nullptr})
    if (w && Live(w) && !w->core.being_destroyed)
      XtVaSetValues(w, XmNtopAttachment, XmATTACH_NONE, XmNbottomAttachment, XmATTACH_NONE, nullptr);
  if (toolbar_) {
    // The callback would write to the frame when the widget dies, which may be after the frame
    // itself has gone. It is taken off before the delete here, and likewise for the toolbox and
    // dashboard.
    XtRemoveCallback(toolbar_->mainWidget(), XmNdestroyCallback, ChromeGoneCallback, this);
    delete toolbar_;
    toolbar_ = nullptr;
  }
  if (toolbox_) {
    XtRemoveCallback(toolbox_->mainWidget(), XmNdestroyCallback, ChromeGoneCallback, this);
    delete toolbox_;
    toolbox_ = nullptr;
  }
  delete menubar_;
  menubar_ = nullptr;
  if (dashboard_) {
    XtRemoveCallback(dashboard_->mainWidget(), XmNdestroyCallback, DashboardGoneCallback, this);
    delete dashboard_;
    dashboard_ = nullptr;
  }
  delete top_component_;
  top_component_ = nullptr;
  delete bottom_;
  bottom_ = nullptr;
  delete view_;
  view_ = nullptr;
  if (shell_) {
    // Taking the handler off first keeps the destruction of the shell from deleting a frame whose
    // destructor may already be running.
    XtRemoveCallback(shell_, XmNdestroyCallback, ShellDestroyed, this);
    if (Live(shell_)) XtDestroyWidget(shell_);
    shell_ = nullptr;
    main_ = nullptr;
  }
  freeContext();
}

void VOR_Frame::freeContext() {
  if (!context_) return;
  // The member is cleared before any teardown call, so a notice that comes back to the frame
  // meanwhile finds no context, and a second call returns at once.
  ViewContext* c = context_;
  context_ = nullptr;
  DisposeCells(c);
  fe_RemoveLiveContext(c);
  // The records outlive the widgets until scripting lets go; a frame the
  // compositor still has due would draw into destroyed widgets.
  if (c->compositor) LYR_EnablePainting(c->compositor, 0);
  XP_StopContextTree(c);  // no load may finish into a freed context
  fe_ForgetProgress(c);
  SHL_FreeList(c);
  if (c->imageGroup) {
    fe_FreeImageGroup(c);
    // The colour set-up came with the group; its last user frees the record.
    fe_ReleaseColormap(c);
    // When the release above has emptied the context's colormap, the frame's own pointer to the
    // record is stale. Dropping it keeps the next step from freeing the record twice.
    if (!c->feData->colormap) colormap_ = nullptr;
  }
  // A private colormap that is still held is freed here with its frame; the shared one serves
  // other windows and is left alone.
  if (colormap_ && colormap_ != fe_sharedColormap()) fe_FreeColormapInfo(colormap_);
  colormap_ = nullptr;
  // The script thread lets go of the window's script state first, behind
  // any event of the window still queued: the records go once it has.
  auto freeRecords = [](void* record) {
    // Captures nothing, so that it can be handed on as a plain function pointer. It may run after
    // the frame is gone, and so works from the context record alone.
    auto* c = static_cast<ViewContext*>(record);
    // Its drawables' records point back at the context: they go first.
    LYR_FreeCompositor(c->compositor);
    c->compositor = nullptr;
    free(c->name);
    free(c->title);
    free(c->defaultStatus);
    free(c->helpAddress);
    free(c->charset.headerCharsetText);
    free(c->imageBackground);
    if (c->feData) {
      free(c->feData->refreshAddress);
      free(c->feData->colors);
    }
    free(c->feData);
    free(c);
  };
  // With a script thread the records are handed over along with the function that frees them;
  // without one they are freed now. In both cases the context must not be touched after this.
  if (lk_ScriptThread()) lk_PostDestroyWindowObject(c, freeRecords, c);
  else freeRecords(c);
}

// ---- Notification handlers --------------------------------------------------------------

void VOR_Frame::RunCommandHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call) {
  static_cast<VOR_Frame*>(self)->runCommand(static_cast<const char*>(call), nullptr, nullptr);
}

void VOR_Frame::FrameListHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_Frame*>(self)->broadcast(VOR_View::commandNeedsUpdating,
                                           const_cast<char*>(VOR_CommandNameIntern("close")));
}

void VOR_Frame::LogoStartHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  if (VOR_Logo* logo = static_cast<VOR_Frame*>(self)->currentLogo_) logo->start();
}
void VOR_Frame::LogoStopHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  if (VOR_Logo* logo = static_cast<VOR_Frame*>(self)->currentLogo_) logo->stop();
}

void VOR_Frame::ToolboxHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void* which, void* item) {
  auto* frame = static_cast<VOR_Frame*>(self);
  int kind = static_cast<int>(reinterpret_cast<intptr_t>(which));
  // Swapping, closing or opening toolbars can change which item carries the logo, and a snap
  // cannot. This step also serves windows made from a chrome record, which stop at the next line.
  if (kind != 0) frame->updateLogoItem();
  if (frame->fromChrome_) return;
  switch (kind) {
    case 0: frame->toolbarSnapped(item); break;
    case 1: frame->toolbarSwapped(item); break;
    case 2: frame->toolbarClosed(item); break;
    default: frame->toolbarOpened(item); break;
  }
}

// The toolbox's objects delete themselves with their widgets; the frame only
// forgets them.
void VOR_Frame::ChromeGoneCallback(Widget w, XtPointer closure, XtPointer) {
  // The object may be gone already: only the widget's class is looked at.
  auto* frame = static_cast<VOR_Frame*>(closure);
  // Registered on both the toolbox and the toolbar. The toolbar lives inside the toolbox, so
  // either widget's death clears toolbar_, while toolbox_ is cleared just for its own widget.
  if (VorIsToolBox(w)) frame->toolbox_ = nullptr;
  frame->toolbar_ = nullptr;
  frame->currentLogo_ = nullptr;
}

void VOR_Frame::DashboardGoneCallback(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_Frame*>(closure)->dashboard_ = nullptr;
}

// ---- Properties and the session manager ---------------------------------------------------

void VOR_Frame::setWindowProperty(ViewContext* context, const char* property, const char* text) {
  // Needs a realized shell, as a property belongs to a window; earlier calls are dropped without
  // notice. A null text writes an empty string and does not remove the property.
  if (!context || !context->feData || !context->feData->shell || !property) return;
  Widget shell = context->feData->shell;
  if (!XtIsRealized(shell)) return;
  Display* dpy = XtDisplay(shell);
  Atom atom = XInternAtom(dpy, property, False);
  const char* value = text ? text : "";
  XChangeProperty(dpy, XtWindow(shell), atom, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(value), static_cast<int>(strlen(value)));
}

// Index 1 is the second context in the live list. The result is null when that context does not
// exist or belongs to no frame.
VOR_Frame* VOR_Frame::frameOfNextContext() { return VOR_FrameForContext(fe_LiveContextAt(1)); }

namespace {
Atom g_saveYourself = None;
Atom g_wmCommand = None;
bool g_topLevelSession = false;

// Shown means popped up, which holds for an iconified window as well, so such windows count in the
// session command.
bool Shown(VOR_Frame* f) { return f && f->isAlive() && f->isManaged(); }
bool ShownRealized(VOR_Frame* f) { return Shown(f) && XtIsRealized(f->shell()); }
}  // namespace

void VOR_Frame::addSessionProtocol() {
  if (sessionProtocol_) return;
  Display* dpy = XtDisplay(shell_);
  // The atom is the same for the whole display connection, so it is looked up once and kept for
  // later frames.
  if (g_saveYourself == None) {
    g_saveYourself = XmInternAtom(dpy, const_cast<char*>("WM_SAVE_YOURSELF"), False);
    g_wmCommand = XA_WM_COMMAND;  // predefined: no need to ask the server
  }
  // Here each window speaks to the session manager for itself. Otherwise one hidden top-level
  // shell does it for the whole program, and g_topLevelSession keeps it from being signed up
  // twice.
  if (fe_FrameSettings()->perWindowSession) {
    XmAddWMProtocols(shell_, &g_saveYourself, 1);
    XmAddWMProtocolCallback(shell_, g_saveYourself, SaveYourselfCallback, nullptr);
    sessionProtocol_ = true;
    return;
  }
  Widget top = fe_TopLevelShell();
  if (!top || g_topLevelSession) return;
  g_topLevelSession = true;
  // The shell needs a window to receive the protocol message but must not appear, so mapping is
  // switched off before it is realized.
  XtVaSetValues(top, XmNmappedWhenManaged, False, nullptr);
  if (!XtIsRealized(top)) XtRealizeWidget(top);
  XmAddWMProtocols(top, &g_saveYourself, 1);
  XmAddWMProtocolCallback(top, g_saveYourself, SaveYourselfCallback, nullptr);
}

void VOR_Frame::SaveYourselfCallback(Widget widget, XtPointer, XtPointer) {
  VOR_VellumoApp* app = VOR_VellumoApp::singleton();
  Display* dpy = XtDisplay(widget);
  XPObjectList* cursor = app->allFrames();
  // The old command is removed first, so that after the new one is set on a single window no other
  // window asks to be restarted too.
  if (fe_FrameSettings()->perWindowSession) {
    while (auto* f = static_cast<VOR_Frame*>(XP_ListStepObject(&cursor)))
      if (f->isAlive() && XtIsRealized(f->shell())) XDeleteProperty(dpy, XtWindow(f->shell()), g_wmCommand);
  } else if (XtIsRealized(widget)) {
    XDeleteProperty(dpy, XtWindow(widget), g_wmCommand);
  }
  VOR_Frame* target = nullptr;
  bool anyShown = false;
  cursor = app->allFrames();
  // One window carries the command for all: the first shown frame, or failing that the frame of
  // the second live context. Without a shown and realized window no command is written.
  while (auto* f = static_cast<VOR_Frame*>(XP_ListStepObject(&cursor))) {
    if (!target && Shown(f)) target = f;
    if (ShownRealized(f)) anyShown = true;
  }
  if (!target && Shown(frameOfNextContext())) target = frameOfNextContext();
  if (!target || !XtIsRealized(target->shell()) || !anyShown) return;
  Window window = XtWindow(target->shell());
  std::vector<char*> words;
  words.push_back(strdup(fe_ProgramName()));
  // A saved restart command line takes the place of the list built from the open windows.
  // XSetCommand copies the strings to the server, so the local copies are freed right after it.
  if (fe_RestartArgCount() > 0 && fe_RestartArgs()) {
    for (int i = 0; i < fe_RestartArgCount(); ++i) words.push_back(strdup(fe_RestartArgs()[i]));
    XSetCommand(dpy, window, words.data(), static_cast<int>(words.size()));
    for (char* w : words) free(w);
    return;
  }
  cursor = app->allFrames();
  while (auto* f = static_cast<VOR_Frame*>(XP_ListStepObject(&cursor))) {
    // Adds one word for each shown window whose type has one. A type 0 window on a page with the
    // bookmarks window open gives the program name, the page's address and "-bookmarks"; types
    // without a word, or a window without an address, add nothing.
    if (!ShownRealized(f)) continue;
    const char* word = nullptr;
    switch (f->getType()) {
      case 0:
      case 5: word = fe_FrameCurrentAddress(f); break;
      case 6: {
        const char* address = fe_FrameCurrentAddress(f);
        // Type 6 serves both mail and news, and the address decides: one starting with "news:"
        // restarts as news, and anything else, no address included, as mail.
        word = address && strncmp(address, "news:", 5) == 0 ? "-news" : "-mail";
        break;
      }
      case 7: word = "-news"; break;
      case 12: word = "addrbk:"; break;
      case 13: word = "-bookmarks"; break;
      case 16: word = "-history"; break;
      default: break;
    }
    if (word) words.push_back(strdup(word));
  }
  XSetCommand(dpy, window, words.data(), static_cast<int>(words.size()));
  for (char* w : words) free(w);
}

// The frame's widgets are walked once they exist; see framecmd.cpp.

void fe_InstallChromeFocusSlot() {
  // Empty braces leave every other operation null, so just the focus operation is offered.
  FE_FrameOps ops = {};
  ops.moveFocusToChrome = fe_FocusChrome;
  FE_InstallFrameOps(ops);
}
