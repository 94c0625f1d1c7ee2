// The HTML view. It owns the document area of its browser context and the
// commands that act on the document shown there; the plain routines that
// do the work (going back, reloading, stopping) are the shell's browser
// command routines. The three remembered records of the last popup are
// handed on to the command that uses them.
#include "xframe/htmlview.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <X11/Xatom.h>
#include <Xm/Form.h>
#include <Xm/PanedW.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "charset/csdoc.h"
#include "charset/csmbtext.h"
#include "history/ghist.h"
#include "history/shentry.h"
#include "layout/layout.h"
#include "layout/lomap.h"
#include "layout/loscript.h"
#include "layout/lyrcomp.h"
#include "net/nethelpers.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/feeditorwin.h"
#include "runtime/frontend/feframe.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/feviewshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_list.h"
#include "runtime/xp_msg.h"
#include "xdialogs/dialogs.h"
#include "xdialogs/taskdialogs.h"
#include "xdialogs/xdcalls.h"
#include "xframe/command.h"
#include "xframe/dragsites.h"
#include "xframe/frame.h"
#include "xframe/menu.h"
#include "xframe/save.h"
#include "xframe/xfslots.h"
#include "xview/xvclip.h"
#include "xview/xvevent.h"
#include "xview/xvimage.h"
#include "xview/xvscroll.h"

// The strings here name the notifications passed to broadcast and hasSubscribers. The view's own
// handlers subscribe to events of its top component instead.
const char* VOR_HTMLView::newURLLoading = "VOR_HTMLView::newURLLoading";
// Sent from showPopup with the button event, after the link and image under the pointer have been
// remembered. Having a subscriber replaces the built-in menu: showPopup returns right after the
// broadcast.
const char* VOR_HTMLView::popupNeedsShowing = "VOR_HTMLView::popupNeedsShowing";
// Sent by the "spacebar" command when a page step would leave the document where it already is, so
// a subscriber can move on to something else.
const char* VOR_HTMLView::spacebarAtPageBottom = "VOR_HTMLView::spacebarAtPageBottom";

namespace {

// Compares pointers, not text. The first argument must already have come from
// VOR_CommandNameIntern; a plain string with the same letters would not match. The second is
// interned here, so literals can be passed.
bool Is(const char* interned, const char* name) { return interned == VOR_CommandNameIntern(name); }

// The commands this view answers for.
const char* const kCommands[] = {
    "back",
    "forward",
    "home",
    "reload",
    "frameReload",
    "stopLoading",
    "openUrl",
    "viewPageSource",
    "viewPageInfo",
    "framePageSource",
    "framePageInfo",
    "refresh",
    "showPopup",
    "spacebar",
    "openURLNewWindow",
    "copyLink",
    "openPage",
    "openPageChooseFile",
    "findInObject",
    "findAgain",
    "print",
    "saveAs",
    "saveFrameAs",
    "cut",
    "copy",
    "paste",
    "selectAll",
    "saveURL",
    "addBookmark",
    "addFrameBookmark",
    "addLinkBookmark",
    "changeDocumentEncoding",
    "setDefaultDocumentEncoding",
    "destinations",
    "guide",
    "divizudazo",
    "search",
    "stopAnimations",
    "openUrlFromSelection",
    "sendPage",
    "sendLink",
    "showImages",
    "showImage",
    "openFrameNew",
    "openFrameInWindow",
    "editLink",
    "copyImage",
    "saveImage",
    "saveBGImage",
    "openImage",
    "uploadFile",
    "pageServices",
};

// The encoding command's parameter: a charset identifier, or -1.
int EncodingParameter(VOR_CommandRequest* request) {
  // A missing request, an empty parameter list or a null first parameter all give -1, which the
  // callers treat as "no charset" through their id > 0 tests.
  if (!request || !request->params || request->count < 1 || !request->params[0]) return -1;
  char* end = nullptr;
  long id = strtol(request->params[0], &end, 10);
  // The whole parameter has to be a number: "261" gives 261, while "261x", "", "0" and "65536"
  // give -1. The upper bound matters because the identifier is later stored in a 16-bit field. A
  // number too long for strtol comes back as its largest or smallest value and fails the range
  // test too.
  return end != request->params[0] && !*end && id > 0 && id < 0x10000 ? static_cast<int>(id) : -1;
}

// Maps a charset identifier to the resource holding its menu label by scanning the table. A
// charset without an entry can still be switched to, but its menu item gets no label from here.
const char* EncodingLabelResource(int id) {
  static const struct {
    int id;
    const char* resource;
  } kLabels[] = {{2, "latin1EncCmdString"},   {10, "latin2EncCmdString"},        {16, "88595EncCmdString"},
                 {18, "greekEncCmdString"},   {20, "88599EncCmdString"},         {38, "otherEncCmdString"},
                 {39, "koi8rEncCmdString"},   {41, "Win1251EncCmdString"},       {43, "Win1253EncCmdString"},
                 {44, "Win1250EncCmdString"}, {61, "cp866EncCmdString"},         {66, "885915EncCmdString"},
                 {260, "jaSJISEncCmdString"}, {261, "jaEUCEncCmdString"},        {263, "twBig5EncCmdString"},
                 {264, "gbEUCEncCmdString"},  {265, "twEUCEncCmdString"},        {290, "unicode_utf8EncCmdString"},
                 {525, "2022krEncCmdString"}, {547, "unicode_utf7EncCmdString"}, {2309, "jaAutoEncCmdString"},
                 {3340, "krEUCEncCmdString"}};
  for (const auto& label : kLabels)
    if (label.id == id) return label.resource;
  // Also reached for -1, the answer of EncodingParameter to a bad parameter; commandLabel then
  // returns a null label.
  return nullptr;
}

// Decides whether a command is handled here or passed to VOR_View, and expects an interned name. A
// new command needs its entry in kCommands as well as its branch in runCommand: without the entry
// the branch is not reached, and without the branch the command does nothing but ask for a chrome
// update.
bool Known(const char* command) {
  for (const char* name : kCommands)
    if (Is(command, name)) return true;
  return false;
}

// Tells links that open no page of their own, such as "mailto:" or "MailTo:", since case is
// ignored. They are loaded in this view instead of a new window, and the popup leaves out its
// new-window, edit and save items for them. The address must not be null.
bool SpecialLink(const char* address) {
  return !strncasecmp(address, "mailto:", 7) || !strncasecmp(address, "telnet:", 7) ||
         !strncasecmp(address, "tn3270:", 7) || !strncasecmp(address, "rlogin:", 7);
}

// Used by the reload commands, where Shift changes the reload level.
bool ShiftHeld(VOR_CommandRequest* request) {
  XEvent* e = request ? request->event : nullptr;
  if (!e) return false;
  unsigned state = 0;
  // The modifier state sits in a different member of the XEvent union for each kind of event, so
  // the type has to be checked before reading. An event of another type counts as Shift not held.
  switch (e->type) {
    case KeyPress:
    case KeyRelease: state = e->xkey.state; break;
    case ButtonPress:
    case ButtonRelease: state = e->xbutton.state; break;
    case MotionNotify: state = e->xmotion.state; break;
    default: return false;
  }
  return (state & ShiftMask) != 0;
}

// Finds the frame cell that commands such as print, copy or find a selection should act on. It
// looks at the direct children and takes the first one marked as focused. With no frames or no
// marked cell it returns the context itself, so the result is null just for a null context;
// callers that need a real cell compare it with context_.
ViewContext* FocusedCell(ViewContext* context) {
  if (!context) return nullptr;
  XPObjectList* cursor = context->gridChildren;
  while (auto* cell = static_cast<ViewContext*>(XP_ListStepObject(&cursor)))
    if (cell->feData && cell->feData->focusedCell) return cell;
  return context;
}

// The focused text widget of the cell's window, if any.
Widget FocusedText(ViewContext* cell) {
  // The focus is looked up from the shell, so a text field elsewhere in the same window, such as
  // one in a toolbar, is found as well as one in the document.
  Widget top = cell && cell->feData ? cell->feData->shell : nullptr;
  Widget focus = top ? XmGetFocusWidget(top) : nullptr;
  return focus && (XmIsTextField(focus) || XmIsText(focus)) ? focus : nullptr;
}

// A selection in the focused text widget allows both commands. Without one the test goes on to the
// document, so an empty text field that has the focus does not block copying selected page text.
bool CanCutOrCopy(ViewContext* cell, bool cut) {
  if (Widget text = FocusedText(cell)) {
    XmTextPosition left = 0, right = 0;
    // Text fields and multi-line text widgets have separate Motif calls, so the class is tested
    // before the selection is read.
    Boolean any = XmIsTextField(text) ? XmTextFieldGetSelectionPosition(text, &left, &right)
                                      : XmTextGetSelectionPosition(text, &left, &right);
    // A selection of zero length is reported with equal ends and holds nothing to cut or copy.
    if (any && right > left) return true;
  }
  // A document's text can be copied, never cut.
  return !cut && cell && (LO_HaveSelection(cell) || (cell->feData && cell->feData->primaryText));
}

bool CanPaste(ViewContext* cell) {
  // Pasting needs a text widget to receive it. This test also proves that cell, its feData and its
  // shell exist, which the XtDisplay call below relies on.
  if (!FocusedText(cell)) return false;
  // Text held by this program answers the question at once; asking for the selection owner costs a
  // round trip to the X server.
  if (fe_ClipboardText()) return true;
  Display* d = XtDisplay(cell->feData->shell);
  return XGetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False)) != None;
}

// The context or a frame cell runs an animation.
bool HasAnimations(ViewContext* context) {
  // Calls itself for each frame cell, so it sees animations at any depth of nested frames, unlike
  // FocusedCell, which looks one level down.
  if (!context) return false;
  if (context->feData && context->feData->imagesLooping) return true;
  XPObjectList* cursor = context->gridChildren;
  while (auto* cell = static_cast<ViewContext*>(XP_ListStepObject(&cursor)))
    if (HasAnimations(cell)) return true;
  return false;
}

// The returned string belongs to the history entry: callers must not free it, and must not keep it
// once the entry may have changed. Null means no current page or an entry without an address.
const char* CurrentAddress(ViewContext* context) {
  HistoryEntry* entry = context ? SHL_CurrentEntry(&context->history) : nullptr;
  return entry && entry->address ? entry->address : nullptr;
}

bool IsFtpDirectory(const char* address) {
  size_t n = address ? strlen(address) : 0;
  return n > 6 && !strncasecmp(address, "ftp://", 6) && address[n - 1] == '/';
}

// Loads an address into the context; false when there is nothing to load.
bool LoadAddress(ViewContext* context, const char* address) {
  if (!context || !address || !*address) return false;
  URLRecord* url = NET_AllocURLRecord(address, 0);
  // The record is handed over to fe_LoadURLInto and is not released here even when the load is
  // refused.
  return url && fe_LoadURLInto(context, url, false);
}

// The configuration (default) value of a preference, loaded when not empty.
void LoadConfigured(ViewContext* context, const char* pref) {
  char* address = nullptr;
  // A result of 0 means the preference was read. An empty or null value is turned away inside
  // LoadAddress, and the copy is freed on both paths.
  if (PREF_ReadDefaultStringCopy(pref, &address) == 0) LoadAddress(context, address);
  free(address);
}

// The primary selection as text, opened as an address in the context.
void SelectionArrived(Widget, XtPointer closure, Atom*, Atom* type, XtPointer value, unsigned long* length, int*) {
  // Runs some time after OpenURLFromSelection returned, once the selection's owner has answered.
  // The context may have been destroyed meanwhile, hence the fe_ContextIsLive test before it is
  // used.
  auto* context = static_cast<ViewContext*>(closure);
  // A failed request arrives with a null value or a length of 0. The limit of 4095 bytes keeps a
  // large selected text from being treated as an address.
  if (value && *type == XA_STRING && length && *length > 0 && *length < 4096 && fe_ContextIsLive(context)) {
    // The length given by Xt bounds the copy, so the bytes need not end in a null.
    std::string text(static_cast<const char*>(value), *length);
    size_t b = text.find_first_not_of(" \t\r\n");
    size_t e = text.find_last_not_of(" \t\r\n");
    if (b != std::string::npos) LoadAddress(context, text.substr(b, e - b + 1).c_str());
  }
  // Xt gives the value to this callback to free, so this runs for rejected selections too; XtFree
  // accepts null.
  XtFree(static_cast<char*>(value));
}

// Asks the X server for the primary selection and returns at once; SelectionArrived does the
// loading later.
void OpenURLFromSelection(ViewContext* context, XEvent* event) {
  if (!context || !context->feData || !context->feData->drawingArea) return;
  // With text selected in this document the command does nothing, so selecting on the page does
  // not make the page navigate away.
  if (context->type != VC_Browser || LO_HaveSelection(context)) return;
  // Selection requests should carry the time of the user action that caused them, so that the
  // owner can match them to the right selection. Without a button or key event the last time seen
  // by Xt stands in.
  Time time = event && (event->type == ButtonPress || event->type == ButtonRelease) ? event->xbutton.time
              : event && (event->type == KeyPress || event->type == KeyRelease)
                  ? event->xkey.time
                  : XtLastTimestampProcessed(XtDisplay(context->feData->drawingArea));
  XtGetSelectionValue(context->feData->drawingArea, XA_PRIMARY, XA_STRING, SelectionArrived, context, time);
}

// Separators count toward this number as well as commands.
constexpr int kPopupRoom = 24;

}  // namespace

// The items of the last popup; the menu reads its spec while it lives, so
// the view keeps it.
struct VOR_HTMLViewPopupSpec {
  // One slot more than the room, so the empty entry that ends the list always has a place: with
  // count at 24 it is items[24].
  VOR_MenuItemSpec items[kPopupRoom + 1];
  int count = 0;
  // anyInGroup says the current group already holds an item; anyBefore says some earlier group
  // did. Together they tell add when a separator is due.
  bool anyInGroup = false;
  bool anyBefore = false;
  // Starts a new group without adding anything. Calling it after an empty group is harmless, since
  // anyBefore keeps its value.
  void group() {
    if (anyInGroup) anyBefore = true;
    anyInGroup = false;
  }
  void add(const char* name) {
    // Room for a separator and an item is asked for even when no separator is needed. At count 22
    // both fit and count becomes 24; at 23 the item is dropped without notice.
    if (count + 2 > kPopupRoom) return;
    // The separator is added with the first item of a later group rather than at its end, so empty
    // groups leave no doubled, leading or trailing lines. After "back" and group(), adding
    // "saveURL" yields "back", "--", "saveURL".
    if (anyBefore && !anyInGroup)
      items[count++] = {"--", VOR_MenuItemSpec::Separator, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0};
    items[count++] = {name, VOR_MenuItemSpec::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0};
    // Keeps the list ended after every add; the next add overwrites this entry.
    items[count] = {};
    anyInGroup = true;
  }
};

// Builds the form, the pane and the scrolled document area, then waits: the parts that need a real
// window are made in afterRealize. Without a context or its feData just the empty form and pane
// are built.
VOR_HTMLView::VOR_HTMLView(VOR_Component* topComponent, Widget parent, VOR_View* parentView, ViewContext* context)
    : VOR_View(topComponent, parentView, context) {
  // The document area starts 80 columns of the fixed font wide and 30 lines
  // high; the window's remembered size wins when there is one.
  int columnWidth = 8,
      line = context && context->feData && context->feData->lineHeight > 0 ? context->feData->lineHeight : 12;
  // Created but not managed, so the view stays hidden until its manage() is called. With the
  // fallback line height of 12 the starting size is 640 by 360.
  scrollerForm_ = XtVaCreateWidget("scrollerForm", xmFormWidgetClass, parent, XmNwidth, 80 * columnWidth, XmNheight,
                                   30 * line, nullptr);
  Widget pane = XtVaCreateManagedWidget(
      "pane", xmPanedWindowWidgetClass, scrollerForm_, XmNborderWidth, 0, XmNmarginWidth, 0, XmNmarginHeight, 0,
      XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
      XmNrightAttachment, XmATTACH_FORM, XmNtopOffset, 0, XmNbottomOffset, 0, XmNleftOffset, 0, XmNrightOffset, 0,
      XmNsashWidth, 1, XmNsashHeight, 1, XmNseparatorOn, False, nullptr);
  if (context && context->feData) {
    FrontEndViewData* fe = context->feData;
    Widget scroller = fe_MakeDocumentView(context, pane, "scroller");
    if (scroller) {
      XtVaSetValues(scroller, XmNborderWidth, 0, XmNpaneMaximum, 6000, XmNwidth, 80 * columnWidth, XmNheight, 30 * line,
                    nullptr);
      fe->form = scrollerForm_;
      // The room each scroll bar takes: the area's size with and without it.
      Widget area = fe->drawingArea;
      Dimension w1 = 0, h1 = 0, w2 = 0, h2 = 0;
      XtVaGetValues(area, XmNwidth, &w1, XmNheight, &h1, nullptr);
      // With both bars unmanaged the area grows into their room, and the growth is their
      // thickness: a width going from 625 to 640 gives 15.
      XtUnmanageChild(fe->vScroll);
      XtUnmanageChild(fe->hScroll);
      XtVaGetValues(area, XmNwidth, &w2, XmNheight, &h2, nullptr);
      // Stored just when the area really grew; a difference below zero cast to 16 bits would
      // become a huge width.
      if (w2 > w1) fe->vScrollWidth = static_cast<uint16_t>(w2 - w1);
      if (h2 > h1) fe->hScrollHeight = static_cast<uint16_t>(h2 - h1);
      // Put back before the scroller itself is managed, so the view comes up with both bars in
      // place.
      XtManageChild(fe->vScroll);
      XtManageChild(fe->hScroll);
      XtVaSetValues(scroller, XmNinitialFocus, area, nullptr);
      XtManageChild(scroller);
      attachHTMLDrag(area, context);
      fe_TipsForDocumentView(context);
      // A browser window loads what is dropped on its document.
      auto* frame = dynamic_cast<VOR_Frame*>(topComponent);
      // Frame cells are left out, as are top components that are not browser frames; the cast
      // gives null when the component is no frame at all.
      if (frame && !context->isGridCell && frame->isClassOf("BrowserFrame")) {
        // The drop object belongs to the area widget: its destroy callback deletes it, so the view
        // keeps no pointer to it.
        auto* drop = new VOR_BrowserDrop(area, frame);
        drop->enable();
        XtAddCallback(
            area, XmNdestroyCallback, [](Widget, XtPointer d, XtPointer) { delete static_cast<VOR_BrowserDrop*>(d); },
            drop);
      }
    }
  }
  setMainWidget(scrollerForm_);
  // The view passes itself as the subscriber and gets itself back as the second argument of the
  // static handlers below.
  topComponent->subscribe(afterRealizeCallback, this, AfterRealizeHandler);
  topComponent->subscribe(VOR_Frame::encodingChanged, this, EncodingHandler);
}

VOR_HTMLView::~VOR_HTMLView() {
  fe_NoTipsForDocumentView(context_);
  // The menu goes before spec_, because it reads the item list held there for as long as it lives.
  delete popup_;
  popup_ = nullptr;
  clearRemembered();
  delete spec_;
}

// A static function, as the notification call has no object of its own; the cast relies on the
// constructor having subscribed with a VOR_HTMLView.
void VOR_HTMLView::AfterRealizeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_HTMLView*>(self)->afterRealize();
}

// The same bridge for a changed encoding; the charset sent along with the broadcast is not used,
// since the context already holds it.
void VOR_HTMLView::EncodingHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_HTMLView*>(self)->encodingChanged();
}

void VOR_HTMLView::afterRealize() {
  // The compositor doubles as the mark that this work is done, so a second notification changes
  // nothing.
  if (!context_ || !context_->feData || context_->compositor) return;
  // The document view is realized first, its size is noted next and the compositor is made last;
  // keep this order when adding steps.
  fe_RealizeDocumentView(context_);
  fe_NoteViewSize(context_);
  context_->compositor = fe_MakeViewCompositor(context_);
  // A frame cell is marked as focused from the start, which lets FocusedCell on the parent context
  // find it.
  if (context_->isGridCell && context_->feData) context_->feData->focusedCell = 1;
}

// Reloads with level 0, where the reload commands use 2 or 3. When the notice comes from
// fe_ChangeDocumentEncoding, the new charset is stored before this runs.
void VOR_HTMLView::encodingChanged() { fe_ReloadContext(context_, 0); }

int VOR_HTMLView::getURL(URLRecord* url, bool noInterrupt) {
  // A null record counts as done and returns 0, so callers can pass on a command's data or a fresh
  // allocation without testing it.
  if (!url) return 0;
  // A new visit starts from the document, not from a state saved in history.
  memset(url->frontEndState, 0, sizeof url->frontEndState);
  // The record is given away here; callers clear their own pointer first and do not release it
  // afterwards. A refused load returns -1.
  return fe_LoadURLInto(context_, url, noInterrupt) ? 0 : -1;
}

// The view owns its popup, and the old one is deleted when another takes its place. Passing the
// current menu again must not delete it, hence the test; null just drops the menu.
void VOR_HTMLView::setPopup(VOR_PopupMenu* popup) {
  if (popup_ != popup) delete popup_;
  popup_ = popup;
}

bool VOR_HTMLView::knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  const char* c = VOR_CommandNameIntern(command);
  return Known(c) || VOR_View::knowsCommand(command, callData, request);
}

bool VOR_HTMLView::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  const char* c = VOR_CommandNameIntern(command);
  // The base class gets the name as it came in, not the interned one, and decides for commands
  // outside kCommands.
  if (!Known(c)) return VOR_View::commandEnabled(command, callData, request);
  if (Is(c, "back")) return context_ && SHL_CanGoBack(context_);
  if (Is(c, "forward")) return context_ && SHL_CanGoForward(context_);
  // Enabled when the preference can be read and holds some text. The copy is freed whatever the
  // outcome.
  if (Is(c, "home")) {
    char* home = nullptr;
    bool set = PREF_CopyStringValue("browser.startup.homepage", &home) == 0 && home && *home;
    free(home);
    return set;
  }
  // Relabelled "Stop Animations" while animations run, so it must stop them
  // too: between the short reloads of a looping image nothing else would.
  if (Is(c, "stopLoading")) return context_ && (fe_ContextTreeActive(context_) || HasAnimations(context_));
  // Repeating a search needs text left from an earlier one.
  if (Is(c, "findAgain")) {
    FindState* find = context_ ? fe_FindStateOf(context_) : nullptr;
    return find && find->text && *find->text;
  }
  if (Is(c, "saveAs") || Is(c, "addBookmark")) return context_ && SHL_CurrentEntry(&context_->history) != nullptr;
  // FocusedCell falls back to the context itself, so comparing with context_ is what tells a real
  // frame cell from a page without frames.
  if (Is(c, "saveFrameAs")) {
    ViewContext* cell = FocusedCell(context_);
    return cell && cell != context_ && SHL_CurrentEntry(&cell->history) != nullptr;
  }
  if (Is(c, "cut") || Is(c, "copy")) return CanCutOrCopy(FocusedCell(context_), Is(c, "cut"));
  if (Is(c, "paste")) return CanPaste(FocusedCell(context_));
  // Off while anything in the frame tree is still active, as well as before a first page is in the
  // history.
  if (Is(c, "viewPageSource") || Is(c, "viewPageInfo"))
    return context_ && SHL_CurrentEntry(&context_->history) != nullptr && !fe_ContextTreeActive(context_);
  if (Is(c, "stopAnimations")) return HasAnimations(context_);
  // Useful when images are not loaded automatically, or when loading was interrupted in the
  // focused cell and some may be missing.
  if (Is(c, "showImages") || Is(c, "showImage")) {
    bool always = true;
    PREF_ReadBool("general.always_load_images", &always);
    ViewContext* cell = FocusedCell(context_);
    return !always || (cell && cell->feData && cell->feData->imagesInterrupted);
  }
  if (Is(c, "uploadFile")) return IsFtpDirectory(CurrentAddress(context_));
  if (Is(c, "pageServices")) return context_ && SHL_HasPageServices(context_);
  // Known commands without a test above are always offered. Some of them, such as "copyLink",
  // check their needs when run and show an alert instead.
  return true;
}

bool VOR_HTMLView::commandChecked(const char* command, void* callData, VOR_CommandRequest* request) {
  const char* c = VOR_CommandNameIntern(command);
  if (!Known(c)) return VOR_View::commandChecked(command, callData, request);
  if (Is(c, "changeDocumentEncoding")) {
    int id = EncodingParameter(request);
    // A bad parameter gives -1, which the id > 0 test keeps from being compared with the
    // document's charset.
    return context_ && id > 0 && id == FE_DocCharsetOf(context_);
  }
  return false;
}

// Picks a label that follows the current state, such as a frame wording while a frame cell has the
// focus. Null means there is no special label for the command.
char* VOR_HTMLView::commandLabel(const char* command, void* callData, VOR_CommandRequest* request) {
  const char* c = VOR_CommandNameIntern(command);
  if (!Known(c)) return VOR_View::commandLabel(command, callData, request);
  bool frames = hasFocusedFrameCell();
  const char* resource = nullptr;
  if (Is(c, "frameReload")) resource = frames ? "reloadWithFrameCmdString" : "reloadNonFrameCmdString";
  else if (Is(c, "framePageSource")) resource = frames ? "pageSourceWithFrameCmdString" : "pageSourceNonFrameCmdString";
  else if (Is(c, "framePageInfo")) resource = frames ? "pageInfoWithFrameCmdString" : "pageInfoNonFrameCmdString";
  else if (Is(c, "print")) resource = frames ? "printFrameCmdString" : "printCmdString";
  else if (Is(c, "findInObject")) resource = frames ? "findInFrameCmdString" : "findInObjectCmdString";
  else if (Is(c, "selectAll")) resource = frames ? "selectAllInFrameCmdString" : "selectAllCmdString";
  else if (Is(c, "stopLoading"))
    resource = HasAnimations(context_) ? "stopAnimationsCmdString" : "stopLoadingCmdString";
  else if (Is(c, "changeDocumentEncoding")) resource = EncodingLabelResource(EncodingParameter(request));
  else if (Is(c, "setDefaultDocumentEncoding")) resource = "setDefaultDocCSID";
  // Handled apart because its text is put together from the image's name and not taken straight
  // from a resource.
  if (Is(c, "openImage")) return openImageLabel();
  return resource ? labelResource(resource) : nullptr;
}

// The branches share two values: cell, the focused frame cell or the context itself, and chrome,
// which decides whether the frame is asked to update at the end. Branches that use a remembered
// record clear the field first and then either pass the record on or release it.
void VOR_HTMLView::runCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  const char* c = VOR_CommandNameIntern(command);
  if (!Known(c)) {
    VOR_View::runCommand(command, callData, request);
    return;
  }
  ViewContext* cell = FocusedCell(context_);
  // Branches that do not change what toolbars and menus show set this to false.
  bool chrome = true;
  if (Is(c, "back")) {
    fe_Back(context_);
  } else if (Is(c, "forward")) {
    fe_Forward(context_);
  } else if (Is(c, "home")) {
    fe_Home(context_);
  } else if (Is(c, "reload") || Is(c, "frameReload")) {
    // "reload" takes the whole page with its frames, "frameReload" the focused cell; on a page
    // without frames both mean the same context.
    ViewContext* target = Is(c, "reload") ? context_ : cell;
    fe_PromoteContext(target);
    fe_ReloadContext(target, ShiftHeld(request) ? 3 : 2);
  } else if (Is(c, "stopLoading")) {
    fe_StopLoading(context_);
  } else if (Is(c, "openUrl")) {
    // The command's data must be a URLRecord, and the view takes it over. Null is accepted and
    // does nothing.
    getURL(static_cast<URLRecord*>(callData), false);
  } else if (Is(c, "viewPageSource") || Is(c, "framePageSource")) {
    fe_ViewSource(Is(c, "viewPageSource") ? context_ : cell);
  } else if (Is(c, "viewPageInfo") || Is(c, "framePageInfo")) {
    fe_ViewPageInfo(Is(c, "viewPageInfo") ? context_ : cell);
  } else if (Is(c, "refresh")) {
    fe_Refresh(cell);
  } else if (Is(c, "showPopup")) {
    showPopup(request);
    chrome = false;
  } else if (Is(c, "spacebar")) {
    chrome = false;
    FrontEndViewData* fe = cell ? cell->feData : nullptr;
    Widget bar = fe ? fe->vScroll : nullptr;
    // An unmanaged bar means there is nothing to scroll; then the command neither scrolls nor
    // sends the page-bottom notice.
    if (bar && XtIsManaged(bar)) {
      int value = 0, page = 0, maximum = 1, minimum = 0, slider = 0;
      XtVaGetValues(bar, XmNvalue, &value, XmNpageIncrement, &page, XmNmaximum, &maximum, XmNminimum, &minimum,
                    XmNsliderSize, &slider, nullptr);
      if (maximum == 0) maximum = 1;
      // Steps down one page without passing the last full one. With a page of 400 and a maximum of
      // 1000, the positions go 0, 400, 600; the next press gives 600 again.
      int target = value + page < maximum - page ? value + page : maximum - page;
      // For a document shorter than a page the line above goes negative: a maximum of 300 and a
      // page of 400 give -100, which is raised to the minimum.
      if (target < minimum) target = minimum;
      // No movement left means the bottom was already reached.
      if (target == fe->scrollY) {
        broadcast(spacebarAtPageBottom);
      } else {
        XmScrollBarCallbackStruct cbs{XmCR_PAGE_INCREMENT, nullptr, target, 0};
        // Calls the bar's own callbacks with the new position, so scrolling takes the same path as
        // a move by the user; the bar's value is not set here.
        XtCallCallbacks(bar, XmNvalueChangedCallback, &cbs);
      }
    }
  } else if (Is(c, "openURLNewWindow")) {
    chrome = false;
    fe_PromoteContext(context_);
    if (URLRecord* url = linkURL_) {
      // Cleared before the record is used, so it cannot be released a second time by
      // clearRemembered. Running the command again without a new popup therefore does nothing.
      linkURL_ = nullptr;
      if (url->address && !SpecialLink(url->address)) {
        Widget shell = context_->feData ? context_->feData->shell : nullptr;
        // When no window was made the record is still ours and has to be released; a new window
        // takes it over.
        if (!shell || !FE_NewWindowContext(context_, url, nullptr, nullptr)) NET_ReleaseURLRecord(url);
      } else {
        getURL(url, false);
      }
    }
  } else if (Is(c, "changeDocumentEncoding")) {
    chrome = false;
    int id = EncodingParameter(request);
    if (id > 0) fe_ChangeDocumentEncoding(context_, id);
  } else if (Is(c, "setDefaultDocumentEncoding")) {
    chrome = false;
    // Saving is tried just when setting the value worked; either failure leads to the same
    // message.
    if (context_ && (PREF_WriteInt("intl.character_set", FE_DocCharsetOf(context_)) != 0 || PREF_SaveUserFile() != 0))
      fe_ShowErrnoMessage(context_, FE_MessageText(kMsgErrorSavingOptions));
  } else if (Is(c, "openPage")) {
    fe_OpenPageDialog(context_);
  } else if (Is(c, "openPageChooseFile")) {
    // The count is forced to 0 when there are no parameters, so the called routine never gets a
    // count for a null list.
    fe_OpenPageChooseFile(request ? request->widget : nullptr, context_, request ? request->params : nullptr,
                          request && request->params ? static_cast<int>(request->count) : 0);
  } else if (Is(c, "findInObject") || Is(c, "findAgain")) {
    fe_OpenFindDialog(context_, Is(c, "findAgain"));
  } else if (Is(c, "print")) {
    // "Print Frame..." while a frame cell has the focus: that cell's page.
    fe_PrintSetupDialog(cell);
  } else if (Is(c, "saveAs") || Is(c, "saveFrameAs")) {
    chrome = false;
    fe_SaveByCommand(request ? request->widget : nullptr, Is(c, "saveAs") ? context_ : cell,
                     request ? request->params : nullptr,
                     request && request->params ? static_cast<int>(request->count) : 0);
  } else if (Is(c, "cut") || Is(c, "copy") || Is(c, "paste")) {
    // The clipboard routines expect Motif callback data, which a command run from elsewhere lacks,
    // so one is made up. Its event may be null.
    XmAnyCallbackStruct call{XmCR_ACTIVATE, request ? request->event : nullptr};
    Widget from = request ? request->widget : nullptr;
    if (Is(c, "cut")) fe_ClipboardCut(from, cell, &call);
    else if (Is(c, "copy")) fe_ClipboardCopy(from, cell, &call);
    else fe_ClipboardPaste(from, cell, &call);
  } else if (Is(c, "selectAll")) {
    chrome = false;
    fe_PromoteContext(cell);
    fe_SelectAllCommand(cell, request ? request->event : nullptr);
  } else if (Is(c, "saveURL")) {
    chrome = false;
    // The link is remembered by showPopup, so without a popup over a link beforehand there is
    // nothing to save.
    if (!linkURL_) {
      FE_ShowAlert(context_, fe_GlobalText("notOverLinkMessage"));
    } else {
      URLRecord* url = linkURL_;
      linkURL_ = nullptr;
      fe_SaveURLAsked(context_, url);
    }
  } else if (Is(c, "addBookmark") || Is(c, "addFrameBookmark")) {
    chrome = false;
    if (Is(c, "addFrameBookmark")) fe_PromoteContext(context_);
    fe_BookmarkCurrentPage(nullptr, Is(c, "addBookmark") ? context_ : cell);
  } else if (Is(c, "addLinkBookmark")) {
    chrome = false;
    if (URLRecord* url = linkURL_) {
      linkURL_ = nullptr;
      fe_AddBookmark(context_, url->address, url, 0);
      // Unlike the save and load calls, adding a bookmark leaves the record with this code; the
      // same holds for copying the link below.
      NET_ReleaseURLRecord(url);
    }
  } else if (Is(c, "copyLink")) {
    chrome = false;
    if (!linkURL_) {
      FE_ShowAlert(context_, fe_GlobalText("notOverLinkMessage"));
    } else {
      URLRecord* url = linkURL_;
      linkURL_ = nullptr;
      fe_CopyURLToSelections(context_, url->address, request ? request->event : nullptr);
      NET_ReleaseURLRecord(url);
    }
  } else if (Is(c, "destinations") || Is(c, "guide")) {
    fe_PromoteContext(context_);
    LoadConfigured(context_, "toolbar.places.default_url");
  } else if (Is(c, "divizudazo")) {
    fe_PromoteContext(context_);
    LoadAddress(context_, XP_GetBuiltinString(kMsgAboutPrefix));
  } else if (Is(c, "search")) {
    fe_PromoteContext(context_);
    LoadConfigured(context_, "internal_url.net_search.url");
  } else if (Is(c, "stopAnimations")) {
    chrome = false;
    XP_StopContextTree(context_);
  } else if (Is(c, "openUrlFromSelection")) {
    chrome = false;
    OpenURLFromSelection(context_, request ? request->event : nullptr);
  } else if (Is(c, "sendPage")) {
    fe_MailPage(context_->gridChildren ? cell : context_);
  } else if (Is(c, "sendLink")) {
    chrome = false;
    fe_MailLink(context_->gridChildren ? cell : context_);
  } else if (Is(c, "showImages")) {
    fe_PromoteContext(cell);
    fe_LoadAllDelayedImages(cell);
  } else if (Is(c, "showImage")) {
    // Without an image under the pointer (the toolbar, remote control)
    // every held-back image of the page is loaded.
    URLRecord* url = Take(&imageURL_);
    fe_PromoteContext(cell);
    if (url && url->address) fe_LoadDelayedImages(cell, url->address);
    else fe_LoadAllDelayedImages(cell);
    if (url) NET_ReleaseURLRecord(url);
  } else if (Is(c, "openFrameNew") || Is(c, "openFrameInWindow")) {
    chrome = false;
    const char* address = CurrentAddress(cell);
    if (URLRecord* url = address ? NET_AllocURLRecord(address, 0) : nullptr) {
      // Both commands work from the outermost window: "openFrameInWindow" replaces the whole frame
      // set with this one frame's page, "openFrameNew" leaves it alone and opens another window.
      ViewContext* top = context_;
      while (top->gridParent) top = top->gridParent;
      if (Is(c, "openFrameInWindow")) fe_LoadURLInto(top, url, false);
      else if (!FE_NewWindowContext(top, url, nullptr, nullptr)) NET_ReleaseURLRecord(url);
    }
  } else if (Is(c, "editLink")) {
    chrome = false;
    editLink();
  } else if (Is(c, "copyImage") || Is(c, "saveImage") || Is(c, "saveBGImage") || Is(c, "openImage")) {
    chrome = false;
    // The background has its own record, because showPopup sets it just when no image lies under
    // the pointer.
    URLRecord* url = Take(Is(c, "saveBGImage") ? &backgroundURL_ : &imageURL_);
    // Also the answer when the command is run twice after one popup, as the first run took the
    // record.
    if (!url) {
      FE_ShowAlert(context_, fe_GlobalText("notOverImageMessage"));
    } else if (Is(c, "copyImage")) {
      fe_CopyURLToSelections(context_, url->address, request ? request->event : nullptr);
      NET_ReleaseURLRecord(url);
    } else if (Is(c, "openImage")) {
      getURL(url, false);
    } else {
      fe_SaveURLAsked(context_, url);
    }
  } else if (Is(c, "uploadFile")) {
    chrome = false;
    uploadFile();
  } else if (Is(c, "pageServices")) {
    chrome = false;
    if (const char* address = context_ ? SHL_PageServicesAddress(context_) : nullptr)
      getURL(NET_AllocURLRecord(address, 0), false);
  }
  // Sent after the command has run, so listeners that ask again for enabled states and labels get
  // the new ones.
  if (chrome && top_) top_->broadcast(VOR_View::chromeNeedsUpdating);
}

// "View Image (name)", the name cut in its middle to fit; labels are not
// freed by the menus, so the text lives in the view.
char* VOR_HTMLView::openImageLabel() {
  char* label = labelResource("openImageCmdString");
  const char* address = imageURL_ ? imageURL_->address : nullptr;
  const char* slash = address ? strrchr(address, '/') : nullptr;
  if (!label || !slash || !slash[1] || strlen(label) >= 97) return label;
  int room = 97 - static_cast<int>(strlen(label));
  char name[100];
  // The name gets at most 25 characters, fewer after a long label: a label of 10 leaves 87 and is
  // capped to 25, one of 90 leaves 7. The charset is passed so the cut can respect multibyte
  // characters.
  I18N_MidTruncate(FE_DocCharsetOf(context_), slash + 1, name, room < 25 ? room : 25);
  std::string text = std::string(label) + " (" + name + ")";
  // Copied into a member because the local string ends with this call. The next call overwrites
  // it.
  snprintf(openImageText_, sizeof openImageText_, "%.99s", text.c_str());
  return openImageText_;
}

// Moves a record out of its field. From here the caller has to release it or pass it on, and the
// field is null so no other path can do so.
URLRecord* VOR_HTMLView::Take(URLRecord** field) {
  URLRecord* url = *field;
  *field = nullptr;
  return url;
}

// Called before each new popup and on destruction. The held-back flag describes imageURL_, so it
// is reset along with it.
void VOR_HTMLView::clearRemembered() {
  for (URLRecord** field : {&linkURL_, &imageURL_, &backgroundURL_})
    if (URLRecord* url = Take(field)) NET_ReleaseURLRecord(url);
  imageHeldBack_ = false;
}

void VOR_HTMLView::editLink() {
  if (!linkURL_ || !linkURL_->address) return;
  if (!strncasecmp(linkURL_->address, "about:", 6)) {
    FE_ShowAlert(context_, FE_MessageText(kMsgCannotEditAboutDocument));  // the link stays remembered
    return;
  }
  URLRecord* url = Take(&linkURL_);
  // A mail link has nothing to edit as a page; it is loaded, and getURL takes the record.
  if (!strncasecmp(url->address, "mailto:", 7)) {
    getURL(url, false);
    return;
  }
  fe_EditorEditURL(context_, static_cast<VOR_Frame*>(top_), nullptr, url->address);
  NET_ReleaseURLRecord(url);
}

void VOR_HTMLView::uploadFile() {
  if (!context_) return;
  fe_PromoteContext(context_);
  // The path is heap memory owned by this method until it is moved into the record; null means the
  // user gave no file.
  char* path = fe_PromptSaveAsFile(context_, FE_MessageText(kMsgUploadFile), nullptr, true, nullptr);
  if (!path) return;
  struct stat st;
  const char* problem = nullptr;
  // The order gives the most exact message: a missing file first, then a directory, then a file
  // without read permission.
  if (stat(path, &st) != 0) problem = FE_MessageText(kMsgFileDoesNotExist);
  else if (S_ISDIR(st.st_mode)) problem = FE_MessageText(kMsgFileIsDirectory);
  else if (access(path, R_OK) != 0) problem = FE_MessageText(kMsgCannotReadFile);
  if (problem) {
    // The message is a printf format with the path as its argument. The sum of both lengths plus
    // one is enough for a format that names the path once, as the "%s" itself is counted too.
    std::string text(strlen(problem) + strlen(path) + 1, '\0');
    snprintf(text.data(), text.size(), problem, path);
    fe_AlertOnContext(context_, text.c_str());
    free(path);
    return;
  }
  const char* address = CurrentAddress(context_);
  // Checked again here because runCommand does not ask commandEnabled. If the current page is no
  // FTP directory, nothing is sent and the path is freed below.
  URLRecord* url = IsFtpDirectory(address) ? NET_AllocURLRecord(address, 3) : nullptr;
  if (url) {
    url->method = URL_POST;
    // Two zeroed slots: the one path and the null that ends the list.
    url->uploadFiles = static_cast<char**>(calloc(2, sizeof(char*)));
    // The record owns the path from here, and nulling the local pointer turns the free at the end
    // into a no-op. If the list could not be allocated, the record is released and the path is
    // still freed.
    if (url->uploadFiles) url->uploadFiles[0] = path, path = nullptr;
    if (url->uploadFiles) fe_LoadURLInto(context_, url, false);
    else NET_ReleaseURLRecord(url);
  }
  free(path);
}

// Lists the last built-in menu, separators included as "--", and returns how many names were
// written, at most room. The names still belong to the spec and must not be freed. A null view or
// no menu so far gives 0.
int VOR_HTMLView::popupItems(VOR_HTMLView* view, const char** names, int room) {
  VOR_HTMLViewPopupSpec* spec = view ? view->spec_ : nullptr;
  int n = 0;
  if (spec)
    for (int i = 0; i < spec->count && n < room; ++i) names[n++] = spec->items[i].name;
  return n;
}

// Works in three steps: remember what lies under the pointer, offer the popup to subscribers, and
// otherwise build the menu. The menu's commands later use the records stored here.
void VOR_HTMLView::showPopup(VOR_CommandRequest* request) {
  if (!context_ || !context_->feData) return;
  XEvent* event = request ? request->event : nullptr;
  // The position is read from the button part of the event, so any other kind is turned away.
  if (!event || (event->type != ButtonPress && event->type != ButtonRelease)) return;
  // The old menu must go before the item list is rewritten further down, since it reads that list
  // while it lives.
  setPopup(nullptr);
  clearRemembered();
  FrontEndViewData* fe = context_->feData;
  // Turns window coordinates into document coordinates: a click at 100 in a page scrolled down by
  // 500 is a hit test at 600.
  int32_t x = event->xbutton.x + fe->scrollX, y = event->xbutton.y + fe->scrollY;
  if (LO_Item* element = LO_HitTestElement(context_, x, y, nullptr)) {
    if (element->type == LO_TEXT && element->text.anchor && element->text.anchor->address &&
        *element->text.anchor->address)
      linkURL_ = NET_AllocURLRecord(element->text.anchor->address, 0);
    if (element->type == LO_IMAGE) {
      const LO_ImageElement& image = element->image;
      // Position inside the picture itself, past its offset and border. With x 130, an image at
      // 100, an offset of 5 and a border of 2, ix is 23.
      int32_t ix = x - (image.any.x + image.any.xOffset + image.borderWidth);
      int32_t iy = y - (image.any.y + image.any.yOffset + image.borderWidth);
      // A client-side map's link is the area's under the pointer (never its
      // ALT text, which the status line shows).
      LO_LinkRecord* anchor = image.mapName ? LO_MapAreaAtPoint(context_, element, ix, iy) : image.anchor;
      if (anchor && anchor->address && *anchor->address) {
        linkURL_ = NET_AllocURLRecord(anchor->address, 0);
        // For a server-side map the click position becomes part of the address. A click on the
        // left or top border gives a negative position, which is raised to 0. Addresses starting
        // with "about:" are left as they are.
        if (linkURL_ && (image.dataFlags & LO_IMG_ISMAP) && strncasecmp(anchor->address, "about:", 6) != 0)
          NET_AppendMapClick(linkURL_, ix < 0 ? 0 : ix, iy < 0 ? 0 : iy);
      }
    }
    if (element->type == LO_IMAGE && element->image.address && *element->image.address) {
      const char* source = element->image.address;
      static const char kReconnect[] = "internal-external-reconnect:";
      // Drops the internal prefix, so that saving, copying or opening the image uses its real
      // address. The length is taken from the array without its ending null.
      if (!strncmp(source, kReconnect, sizeof kReconnect - 1)) source += sizeof kReconnect - 1;
      imageURL_ = NET_AllocURLRecord(source, 0);
      // Controls whether the menu offers "showImage".
      imageHeldBack_ = element->image.isIcon && element->image.iconNumber == 17;
    }
  }
  // An image under the pointer wins over the page background, so the menu offers "saveImage" or
  // "saveBGImage", not both.
  if (!imageURL_)
    if (const char* backdrop = LO_BackgroundImage(context_); backdrop && *backdrop)
      backgroundURL_ = NET_AllocURLRecord(backdrop, 0);
  // The records are already in place, so a subscriber that shows its own menu can run the same
  // link and image commands.
  if (hasSubscribers(popupNeedsShowing)) {
    broadcast(popupNeedsShowing, event);
    return;
  }
  // Allocated once and emptied for each popup; the view frees it in its destructor.
  if (!spec_) spec_ = new VOR_HTMLViewPopupSpec;
  VOR_HTMLViewPopupSpec* spec = spec_;
  *spec = VOR_HTMLViewPopupSpec{};
  bool browser = context_->type == VC_Browser;
  bool link = linkURL_ != nullptr;
  // Mail and terminal links keep just the bookmark and copy items.
  bool plainLink = link && linkURL_->address && !SpecialLink(linkURL_->address);
  bool frames = hasFocusedFrameCell();
  bool image = imageURL_ != nullptr;
  if (browser) {
    spec->add("back");
    spec->add("forward");
    spec->add("frameReload");
  }
  if (image && imageHeldBack_) spec->add("showImage");
  // Left out when there is nothing to stop, where other commands are listed whatever their state.
  if (commandEnabled("stopLoading", nullptr, request)) spec->add("stopLoading");
  spec->group();
  if (plainLink) spec->add("openURLNewWindow");
  if (frames) {
    spec->add("openFrameNew");
    spec->add("openFrameInWindow");
  }
  if (plainLink) spec->add("editLink");
  spec->group();
  if (browser) {
    spec->add("framePageSource");
    spec->add("framePageInfo");
  }
  if (image) spec->add("openImage");
  spec->group();
  // One bookmark item at most: the link under the pointer comes first, then the focused frame,
  // then the page.
  if (link) spec->add("addLinkBookmark");
  else if (frames) spec->add("addFrameBookmark");
  else if (browser) spec->add("addBookmark");
  if (browser) spec->add("sendPage");
  spec->group();
  if (plainLink) spec->add("saveURL");
  if (image) spec->add("saveImage");
  if (backgroundURL_) spec->add("saveBGImage");
  spec->group();
  if (commandEnabled("copy", nullptr, request)) spec->add("copy");
  if (link) spec->add("copyLink");
  if (image) spec->add("copyImage");
  if (spec->count == 0) return;
  // Climbs to the application shell, or to the topmost widget when there is none, so the menu's
  // parent is not some widget inside the document.
  Widget parent = fe->shell ? fe->shell : mainWidget();
  while (parent && !XtIsApplicationShell(parent) && XtParent(parent)) parent = XtParent(parent);
  auto* frame = static_cast<VOR_Frame*>(top_);
  auto* menu = new VOR_PopupMenu("popup", frame, parent, spec->items);
  // Handed to the view before it is shown, so the next popup or the destructor deletes it.
  setPopup(menu);
  menu->placeAtEvent(&event->xbutton);
  menu->manage();
}

// Reads its parameters from the end: an optional "<remote>" mark, then an optional target, then
// the file. For "/tmp/a.html", "new-window", "<remote>" the count goes from 3 to 2 to 1, and the
// file opens in a new window.
void fe_OpenPageChooseFile(Widget, ViewContext* context, char** params, int count) {
  if (!context) return;
  ViewContext* top = context;
  while (top->gridParent) top = top->gridParent;
  fe_PromoteContext(top);
  if (count > 0 && params[count - 1] && !strcmp(params[count - 1], "<remote>")) --count;
  ViewContext* target = nullptr;  // null: a new window
  if (count >= 2) {
    const char* choice = params[count - 1] ? params[count - 1] : "";
    bool fresh = false;
    for (const char* word : {"new-window", "new_window", "newWindow", "new"})
      if (!strcasecmp(choice, word)) fresh = true;
    // A name that matches no window leaves target null, just like the words for a new window.
    if (!fresh) target = XP_LookupNamedContext(top, choice, false);
    --count;
  }
  if (count == 0) {
    // With no file left, even if "<remote>" was given, the user is asked for one.
    fe_OpenFileDialog(top);
    return;
  }
  // One file is the limit: three parameters without the remote mark still leave two here and print
  // the usage text.
  if (count > 1) {
    fprintf(stderr, FE_MessageText(kMsgRemoteOpenFileUsage), fe_ProgramName());
    return;
  }
  const std::string address = VOR_FileAddress(params[0] ? params[0] : "");
  if (target) {
    if (URLRecord* url = NET_AllocURLRecord(address.c_str(), 0)) fe_LoadURLInto(target, url, false);
    return;
  }
  // Reached when no target window was found, so a named window wins over the editor.
  if (top->type == VC_Editor) {
    fe_EditorEditOrRaise(top, nullptr, nullptr, address.c_str());
    return;
  }
  URLRecord* url = NET_AllocURLRecord(address.c_str(), 0);
  if (url && !FE_NewWindowContext(top, url, nullptr, nullptr)) NET_ReleaseURLRecord(url);
}

// ---- Document encoding -----------------------------------------------------------------

void fe_ChangeDocumentEncoding(ViewContext* context, int charsetId) {
  // Choosing the charset already in use stops here, which spares the views a needless reload.
  if (!context || charsetId <= 0 || charsetId == FE_DocCharsetOf(context)) return;
  CharsetInfo* info = I18N_CharsetInfoOf(context);
  I18N_SetInfoDocCharset(info, charsetId);
  I18N_SetInfoWindowCharset(info, I18N_DocToWindowCharset(charsetId));
  // The charset info and the front end's copy are both changed before the broadcast, because the
  // views reload as soon as they hear it. The cast to 16 bits is why EncodingParameter refuses
  // larger numbers.
  if (context->feData) context->feData->docCharset = static_cast<uint16_t>(charsetId);
  ViewContext* top = context;
  while (top->gridParent) top = top->gridParent;
  // Sent on the outermost frame, to which its views subscribe. The identifier travels inside the
  // pointer argument and must not be dereferenced.
  if (VOR_Frame* frame = VOR_FrameForContext(top))
    frame->broadcast(VOR_Frame::encodingChanged, reinterpret_cast<void*>(static_cast<intptr_t>(charsetId)));
}

void fe_InstallEncodingSlot() {
  // Starts with all slots empty, so just the one set below is filled. Installing it lets code
  // outside the view change the encoding through the same function.
  FE_CharsetOps ops = {};
  ops.changeDocumentEncoding = fe_ChangeDocumentEncoding;
  FE_InstallCharsetOps(ops);
}
