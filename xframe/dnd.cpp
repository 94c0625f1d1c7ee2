// Drag sources and drop sites over Motif drag and drop. A source keeps its
// press and starts the Motif drag only once the pointer has moved by the
// threshold with button 1 held, and only while the button is still down;
// until then motion on the widget goes no further than the source. A site
// is registered inactive and its owner enables it once its widget is
// ready; the site object rides in the widget's XmNuserData, where the
// drag and drop procedures find it.
#include "xframe/dnd.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <Xm/DragC.h>
#include <Xm/DragDrop.h>
#include <Xm/DragIcon.h>
#include <Xm/DropSMgr.h>
#include <Xm/DropTrans.h>

#include "mail/panes/msgurlkind.h"
#include "net/netlater.h"
#include "net/neturlutil.h"
#include "widgets/Util.h"
#include "xframe/desktop.h"

namespace {

// Shared by all sources and sites; the atoms are zero until the first one with a widget is made.
VOR_DragAtoms g_atoms;
Display* g_atomsDisplay = nullptr;  // the program has one; tests open several
char g_host[64] = "localhost";
Widget g_currentDragShell = nullptr;

// Does its work once per display in a row: a widget on another display replaces all the atoms,
// since atom values belong to one server.
void InternAtoms(Widget w) {
  if (!w || XtDisplay(w) == g_atomsDisplay) return;
  Display* d = XtDisplay(w);
  g_atomsDisplay = d;
  // Asked for together: the names the server does not know yet cost one
  // round trip in all instead of one each.
  const char* names[] = {"TARGETS",        "DELETE",   "MULTIPLE",  "TIMESTAMP",     "NULL",    "_SGI_ICON",
                         "_SGI_ICON_TYPE", "SGI_FILE", "FILE_NAME", "_CORVANIS_URL", "_SGI_URL"};
  // Slot i receives the atom of names[i], so both lists must keep the same order. The assertion
  // below compares their lengths, not their order.
  Atom* slots[] = {&g_atoms.targets,  &g_atoms.deleteAtom,  &g_atoms.multiple,    &g_atoms.timestamp,
                   &g_atoms.null,     &g_atoms.sgiIcon,     &g_atoms.sgiIconType, &g_atoms.sgiFile,
                   &g_atoms.fileName, &g_atoms.corvanisURL, &g_atoms.sgiURL};
  constexpr int kCount = sizeof names / sizeof names[0];
  static_assert(kCount == sizeof slots / sizeof slots[0]);
  Atom atoms[kCount] = {};
  XInternAtoms(d, const_cast<char**>(names), kCount, False, atoms);
  for (int i = 0; i < kCount; ++i) *slots[i] = atoms[i];
  char buffer[64];
  // Keeps the short host name: "alpha.lab" becomes "alpha". It is written into icon records and
  // compared with the host in received ones. If the call fails, the name already held stays.
  if (gethostname(buffer, sizeof buffer) == 0) {
    // gethostname need not terminate a name that it had to cut.
    buffer[sizeof buffer - 1] = 0;
    snprintf(g_host, sizeof g_host, "%s", buffer);
    if (char* dot = strchr(g_host, '.')) *dot = 0;
  }
}

// ---- Drag icons: a sheet with a folded corner and a mark of its kind --------------

struct IconArt {
  // data points into bits and mask, so once it is set the vectors must not be resized and the
  // object must not be copied for use.
  int width, height, mark;
  std::vector<unsigned char> bits, mask;
  VOR_DragIconData data;
};

IconArt* MakeArt(int width, int height, int mark) {
  auto* art = new IconArt{width, height, mark, {}, {}, {}};
  // Rows are padded to whole bytes: a width of 20 gives (20 + 7) / 8 = 3 bytes a row, 63 bytes for
  // 21 rows.
  const int stride = (width + 7) / 8;
  art->bits.assign(stride * height, 0);
  art->mask.assign(stride * height, 0);
  // X bitmaps put the leftmost pixel in the lowest bit: x = 10 is bit 2 of the row's second byte.
  auto set = [&](std::vector<unsigned char>& v, int x, int y) { v[y * stride + x / 8] |= 1 << (x % 8); };
  const int fold = width / 4;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (x + (height - 1 - y) < 0) continue;
      // Cuts a triangle off the top right. With width 20 the fold is 5: row 0 loses x = 15 to 19,
      // row 4 loses just x = 19. Those pixels stay clear in the mask too, so the icon is
      // transparent there.
      bool inCorner = x > width - 1 - fold && y < fold && (x - (width - 1 - fold)) > y;
      if (inCorner) continue;
      set(art->mask, x, y);
      bool edge = x == 0 || y == 0 || x == width - 1 || y == height - 1 || (x - (width - 1 - fold)) == y;
      // The mark: rows of a pattern that differs by kind.
      bool markBit = y > height / 3 && y < height - 3 && x > 2 && x < width - 3 && ((x * (mark + 1) + y) % 5 == 0);
      if (edge || markBit) set(art->bits, x, y);
    }
  // The addresses are taken last, when the vectors have their final size.
  art->data = {width, height, art->bits.data(), art->mask.data()};
  return art;
}

// The values index the size table and the cache in Icon and also choose the mark, so a new kind
// needs its size at the same position, before IconCount.
enum {
  IconDefault,
  IconURL,
  IconFolder,
  IconAudio,
  IconApplication,
  IconImage,
  IconMessage,
  IconCard,
  IconText,
  IconVideo,
  IconCount
};

// Each icon is drawn at first use and kept for the life of the program. The same kind always gives
// the same pointer, which setIcon relies on for its comparison.
const VOR_DragIconData* Icon(int which) {
  static IconArt* arts[IconCount];
  static const int sizes[IconCount][2] = {{20, 21}, {16, 16}, {20, 21}, {20, 21}, {20, 21},
                                          {20, 21}, {23, 21}, {23, 21}, {20, 21}, {20, 21}};
  if (!arts[which]) arts[which] = MakeArt(sizes[which][0], sizes[which][1], which);
  return &arts[which]->data;
}

bool BeginsNoCase(const char* s, const char* prefix) { return strncasecmp(s, prefix, strlen(prefix)) == 0; }

// The copy belongs to the caller, who frees it with delete[]. An empty list gives null, which the
// callers turn into a count of zero.
Atom* CopyAtoms(const Atom* atoms, int count) {
  if (count <= 0) return nullptr;
  Atom* copy = new Atom[count];
  memcpy(copy, atoms, count * sizeof(Atom));
  return copy;
}

// The atoms with the extra ones placed right before STRING, or at the end.
std::vector<Atom> InsertBeforeString(const Atom* atoms, int count, std::initializer_list<Atom> extra) {
  // For {A, STRING, B} and extra {X, Y} the result is {A, X, Y, STRING, B}; a second STRING gets
  // nothing. On a drop site the order is the order of preference, so the richer formats win over
  // plain text.
  std::vector<Atom> out;
  bool placed = false;
  for (int i = 0; i < count; ++i) {
    if (!placed && atoms[i] == XA_STRING) {
      out.insert(out.end(), extra);
      placed = true;
    }
    out.push_back(atoms[i]);
  }
  if (!placed) out.insert(out.end(), extra);
  return out;
}

}  // namespace

const VOR_DragAtoms& VOR_DndAtoms() { return g_atoms; }
const char* VOR_DndHostName() { return g_host; }
// The shell holding the widget of the drag in progress, for telling a drag from one's own window;
// null between drags.
Widget VOR_CurrentDragShell() { return g_currentDragShell; }

// ---- VOR_DragBase ------------------------------------------------------------------

VOR_DragBase::VOR_DragBase(Widget widget) : widget_(widget), iconData_(Icon(IconDefault)) {
  InternAtoms(widget);
  if (!widget) return;
  // Both handlers go to the head of the list, so they see an event before the widget does and
  // MotionHandler can hold it back.
  XtInsertEventHandler(widget, ButtonPressMask, False, PressHandler, this, XtListHead);
  XtInsertEventHandler(widget, Button1MotionMask, False, MotionHandler, this, XtListHead);
  XtAddCallback(widget, XmNdestroyCallback, WidgetDestroyed, this);
}

VOR_DragBase::~VOR_DragBase() {
  // The handlers and the callback carry this pointer, so they must come off a widget that outlives
  // the source.
  if (widget_ && VorIsLiveWidget(widget_)) {
    XtRemoveEventHandler(widget_, ButtonPressMask, False, PressHandler, this);
    XtRemoveEventHandler(widget_, Button1MotionMask, False, MotionHandler, this);
    XtRemoveCallback(widget_, XmNdestroyCallback, WidgetDestroyed, this);
  }
  if (dragIcon_ && VorIsLiveWidget(dragIcon_)) XtDestroyWidget(dragIcon_);
  freeIconPixmaps();
  delete[] targets_;
}

// The pixmaps are freed before widget_ is cleared, because freeIconPixmaps gets its display from
// that widget.
void VOR_DragBase::WidgetDestroyed(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_DragBase*>(closure);
  XtRemoveEventHandler(w, ButtonPressMask, False, PressHandler, self);
  XtRemoveEventHandler(w, Button1MotionMask, False, MotionHandler, self);
  self->dragIcon_ = nullptr;  // it dies with the widget
  self->freeIconPixmaps();
  self->widget_ = nullptr;
}

void VOR_DragBase::freeIconPixmaps() {
  Display* d = widget_ ? XtDisplay(widget_) : nullptr;
  if (d && iconPixmap_) XFreePixmap(d, iconPixmap_);
  if (d && iconMask_) XFreePixmap(d, iconMask_);
  iconPixmap_ = iconMask_ = None;
}

// Called before anything else of a drag; an override that returns false calls the drag off.
bool VOR_DragBase::dragStart(int, int) { return true; }

// Copies the atoms. The old list is freed first, so atoms must not point into targets_ itself.
void VOR_DragBase::setTargets(const Atom* atoms, int count) {
  delete[] targets_;
  targets_ = CopyAtoms(atoms, count);
  numTargets_ = targets_ ? count : 0;
}

void VOR_DragBase::targets() {
  Atom string = XA_STRING;
  setTargets(&string, 1);
}

void VOR_DragBase::operations() { operations_ = VOR_DragMove | VOR_DragCopy; }

// The text must come from the Xt allocator, as here: on conversion it is handed to the toolkit,
// which releases it with XtFree, and getDragFiles does the same.
char* VOR_DragBase::getTargetData(Atom target) {
  if (target != XA_STRING) return nullptr;
  return XtNewString("Corvanis 4.0 Default Drag Data");
}

void VOR_DragBase::getFileTargetData(Atom, char** value, unsigned long* length) {
  *value = nullptr;
  *length = 0;
}

void VOR_DragBase::PressHandler(Widget w, XtPointer closure, XEvent* event, Boolean*) {
  auto* self = static_cast<VOR_DragBase*>(closure);
  if (!self || event->type != ButtonPress || event->xbutton.button != Button1) return;
  // Remembers where the press happened; motion on another widget is ignored, and null means that
  // no press is pending.
  self->dragWidget_ = w;
  self->buttonPressed(event);
}

void VOR_DragBase::buttonPressed(XEvent* event) {
  dragStarted_ = false;
  buttonDown_ = true;
  startX_ = currentX_ = event->xbutton.x;
  startY_ = currentY_ = event->xbutton.y;
  // The event is copied because XmDragStart wants the button press, while the drag usually begins
  // from a later motion event.
  pressEvent_ = event->xbutton;
  // A threshold of zero starts the drag on the press itself.
  if (threshold_ == 0) {
    startDrag();
    buttonDown_ = false;
  }
}

void VOR_DragBase::MotionHandler(Widget w, XtPointer closure, XEvent* event, Boolean* dispatch) {
  auto* self = static_cast<VOR_DragBase*>(closure);
  if (!self || event->type != MotionNotify || w != self->dragWidget_) return;
  *dispatch = self->motion(event) ? True : False;
}

// The result says whether the widget may see the motion: true when no press is pending, false
// while one waits or a drag runs.
bool VOR_DragBase::motion(XEvent* event) {
  if (dragStarted_) return false;
  if (!buttonDown_) return true;
  // Either axis is enough: with a threshold of 5, a move by (4, 4) waits and one by (5, 0) starts
  // the drag.
  if (abs(startX_ - event->xmotion.x) < threshold_ && abs(startY_ - event->xmotion.y) < threshold_) return false;
  startDrag();
  // Cleared even when startDrag gave up, so a refused drag is not tried again until the next
  // press.
  buttonDown_ = false;
  return false;
}

void VOR_DragBase::startDrag() {
  // A context that is still held means the previous drag has not ended.
  if (dragContext_ || !dragWidget_) return;
  // Reset before the virtual calls and read after them, so permission to link has to be given anew
  // for each drag.
  allowLink_ = false;
  if (!dragStart(startX_, startY_)) {
    // Giving up goes through cleanupDrag as well, so dragComplete is also called for a drag that
    // never began.
    cleanupDrag();
    return;
  }
  targets();
  operations();
  // A drag needs at least one target and one operation. Link is added after this test and so
  // cannot carry a drag alone.
  if (!numTargets_ || !operations_) {
    cleanupDrag();
    return;
  }
  if (allowLink_) operations_ |= VOR_DragLink;
  Display* d = XtDisplay(dragWidget_);
  if (iconData_) {
    // A widget without a window yet borrows the root window, which is needed just to name the
    // screen for the bitmaps.
    Window window = XtWindow(dragWidget_) ? XtWindow(dragWidget_) : DefaultRootWindow(d);
    // The bitmaps stay from one drag to the next until setIcon changes the icon; the drag icon
    // widget is made anew each time.
    if (!iconPixmap_)
      iconPixmap_ = XCreateBitmapFromData(d, window, reinterpret_cast<const char*>(iconData_->bits), iconData_->width,
                                          iconData_->height);
    if (!iconMask_ && iconData_->mask)
      iconMask_ = XCreateBitmapFromData(d, window, reinterpret_cast<const char*>(iconData_->mask), iconData_->width,
                                        iconData_->height);
    Arg a[4];
    Cardinal n = 0;
    XtSetArg(a[n], XmNwidth, iconData_->width), ++n;
    XtSetArg(a[n], XmNheight, iconData_->height), ++n;
    XtSetArg(a[n], XmNpixmap, iconPixmap_), ++n;
    if (iconMask_) XtSetArg(a[n], XmNmask, iconMask_), ++n;
    dragIcon_ = XmCreateDragIcon(dragWidget_, const_cast<char*>("dragIcon"), a, n);
  }
  static const char* const names[8] = {XmNoperationChangedCallback, XmNdragMotionCallback,    XmNdropStartCallback,
                                       XmNdropSiteEnterCallback,    XmNdropSiteLeaveCallback, XmNdropFinishCallback,
                                       XmNdragDropFinishCallback,   XmNdestroyCallback};
  Arg a[20];
  Cardinal n = 0;
  XtSetArg(a[n], XmNexportTargets, targets_), ++n;
  XtSetArg(a[n], XmNnumExportTargets, numTargets_), ++n;
  XtSetArg(a[n], XmNclientData, this), ++n;
  XtSetArg(a[n], XmNconvertProc, Convert), ++n;
  XtSetArg(a[n], XmNdragOperations, operations_), ++n;
  XtSetArg(a[n], XmNblendModel, XmBLEND_JUST_SOURCE), ++n;
  // All eight resources lead to ContextCallback, which tells them apart by reason. Each list ends
  // with a null entry, as Xt requires. With these the array holds at most 15 of its 20 arguments.
  for (int i = 0; i < 8; ++i) {
    contextCallbacks_[i][0] = {ContextCallback, this};
    contextCallbacks_[i][1] = {nullptr, nullptr};
    XtSetArg(a[n], const_cast<char*>(names[i]), contextCallbacks_[i]), ++n;
  }
  if (dragIcon_) XtSetArg(a[n], XmNsourceCursorIcon, dragIcon_), ++n;
  XSync(d, False);
  Window root, child;
  int rx, ry, wx, wy;
  unsigned int mask = 0;
  Widget source = widget_ ? widget_ : dragWidget_;
  // The button may have gone up while its press was waiting in the queue. A drag begun then would
  // have no release to end it, so the server is asked for the present state.
  bool down = XtWindow(source) && XQueryPointer(d, XtWindow(source), &root, &child, &rx, &ry, &wx, &wy, &mask) &&
              (mask & Button1Mask);
  if (!down) {
    cleanupDrag();
    return;
  }
  // Motif runs the whole drag inside XmDragStart: the drag counts as
  // started, and its window as the dragging one, before the call, and a
  // drag that ended within it keeps no context.
  dragStarted_ = true;
  // cleanupDrag sets this flag, and after XmDragStart returns it tells whether the finish callback
  // has already run.
  dragEnded_ = false;
  Widget shell = source;
  while (shell && !XtIsShell(shell)) shell = XtParent(shell);
  g_currentDragShell = shell;
  Widget context = XmDragStart(dragWidget_, reinterpret_cast<XEvent*>(&pressEvent_), a, n);
  if (!context) {
    // Cleans up just when the callback has not, so dragComplete is not called twice for one drag.
    if (!dragEnded_) cleanupDrag();
    return;
  }
  // Keeping the context of a finished drag would make startDrag return at its first test from then
  // on.
  if (!dragEnded_) dragContext_ = context;
}

void VOR_DragBase::ContextCallback(Widget w, XtPointer closure, XtPointer call) {
  auto* self = static_cast<VOR_DragBase*>(closure);
  if (!self || !XmIsDragContext(w) || !call) return;
  auto* any = static_cast<XmAnyCallbackStruct*>(call);
  switch (any->reason) {
    case XmCR_DRAG_MOTION: {
      auto* m = static_cast<XmDragMotionCallbackStruct*>(call);
      self->currentX_ = m->x;
      self->currentY_ = m->y;
      break;
    }
    case XmCR_DROP_SITE_ENTER: {
      auto* e = static_cast<XmDropSiteEnterCallbackStruct*>(call);
      // Over a site that takes links the drag is narrowed to link alone; leaving the site restores
      // the full set, or the next site would be offered nothing but a link.
      if (self->allowLink_ && (e->operations & XmDROP_LINK))
        XtVaSetValues(w, XmNdragOperations, static_cast<unsigned char>(XmDROP_LINK), nullptr);
      break;
    }
    case XmCR_DROP_SITE_LEAVE:
      if (self->allowLink_)
        XtVaSetValues(w, XmNdragOperations, static_cast<unsigned char>(self->operations_ | XmDROP_LINK), nullptr);
      break;
    // The last event of a drag, sent after a transfer has finished too, so the data and files are
    // no longer needed.
    case XmCR_DRAG_DROP_FINISH: self->cleanupDrag(); break;
    default: break;
  }
}

// Ends a drag, whether it ran or was given up. dragComplete comes first, while the targets,
// operations and positions can still be read. The pixmaps are kept for the next drag.
void VOR_DragBase::cleanupDrag() {
  dragEnded_ = true;
  dragComplete();
  if (dragIcon_ && VorIsLiveWidget(dragIcon_)) XtDestroyWidget(dragIcon_);
  dragIcon_ = nullptr;
  delete[] targets_;
  targets_ = nullptr;
  numTargets_ = 0;
  operations_ = 0;
  // With dragWidget_ null, MotionHandler leaves motion events to the widget until the next press.
  dragWidget_ = dragContext_ = nullptr;
  dragStarted_ = false;
  startX_ = startY_ = currentX_ = currentY_ = 0;
  g_currentDragShell = nullptr;
}

Boolean VOR_DragBase::Convert(Widget w, Atom*, Atom* target, Atom* type, XtPointer* value, unsigned long* length,
                              int* format) {
  XtPointer data = nullptr;
  // The object comes from the context's client data, where startDrag put it; the closure argument
  // of a conversion is not used.
  XtVaGetValues(w, XmNclientData, &data, nullptr);
  auto* self = static_cast<VOR_DragBase*>(data);
  if (!self) return False;
  return self->convertTarget(*target, type, value, length, format) ? True : False;
}

// Answers a receiver's request in one of four ways: the list of targets, the deletion that ends a
// move, file data, or plain text. False tells the receiver that the conversion failed.
bool VOR_DragBase::convertTarget(Atom target, Atom* type, XtPointer* value, unsigned long* length, int* format) {
  if (target == g_atoms.targets) {
    // Format-32 selection data in Xt are arrays of long: Atoms here.
    auto* list = reinterpret_cast<Atom*>(XtMalloc((numTargets_ + 4) * sizeof(Atom)));
    // The drag's own targets come first, then four that are offered for every drag: a source with
    // just STRING reports five atoms.
    for (int i = 0; i < numTargets_; ++i) list[i] = targets_[i];
    list[numTargets_] = g_atoms.deleteAtom;
    list[numTargets_ + 1] = g_atoms.targets;
    list[numTargets_ + 2] = g_atoms.multiple;
    list[numTargets_ + 3] = g_atoms.timestamp;
    *type = XA_ATOM;
    *value = list;
    *length = numTargets_ + 4;
    *format = 32;
    return true;
  }
  // A drop site asks for this after a move. The answer has the NULL type and no data, yet counts
  // as success, and TransferProc recognizes it by that type.
  if (target == g_atoms.deleteAtom) {
    deleteTarget();
    *type = g_atoms.null;
    *value = nullptr;
    *length = 0;
    *format = 8;
    return true;
  }
  // File data goes by its own length because it holds NUL bytes. FILE_NAME is answered with type
  // STRING, which is why TransferProc accepts STRING for a file target.
  if (isFileTarget(target)) {
    char* data = nullptr;
    unsigned long n = 0;
    getFileTargetData(target, &data, &n);
    if (!data || n == 0) {
      XtFree(data);
      return false;
    }
    *type = target == g_atoms.fileName ? XA_STRING : target;
    *value = data;
    *length = n;
    *format = 8;
    return true;
  }
  // The length comes from strlen, so the text ends at its first NUL and the terminator is not
  // sent.
  char* text = getTargetData(target);
  if (!text) return false;
  *type = target;
  *value = text;
  *length = strlen(text);
  *format = 8;
  return true;
}

// The order of the tests matters: "text/x-vcard" must come before the "text" prefix, and the
// unknown type before "application". A type that matches nothing keeps the default icon.
void VOR_DragBase::setIconForType(const char* type) {
  int which = IconDefault;
  if (!type || strcasecmp(type, "application/x-unknown-content-type") == 0) which = IconDefault;
  else if (strcasecmp(type, "_url") == 0) which = IconURL;
  else if (strcasecmp(type, "_directory") == 0) which = IconFolder;
  else if (BeginsNoCase(type, "audio")) which = IconAudio;
  else if (BeginsNoCase(type, "application")) which = IconApplication;
  else if (BeginsNoCase(type, "image")) which = IconImage;
  else if (BeginsNoCase(type, "message")) which = IconMessage;
  else if (strcasecmp(type, "text/x-vcard") == 0) which = IconCard;
  else if (BeginsNoCase(type, "text")) which = IconText;
  else if (BeginsNoCase(type, "video")) which = IconVideo;
  setIcon(Icon(which));
}

void VOR_DragBase::setIcon(const VOR_DragIconData* icon) {
  // The same icon keeps its bitmaps; another one drops them, and the next startDrag builds them in
  // the new size.
  if (icon == iconData_) return;
  freeIconPixmaps();
  iconData_ = icon;
}

// Gives a type for setIconForType. The string is a constant or belongs to the type record, so the
// caller must not free it.
const char* VOR_DragBase::typeForURL(const char* url) {
  if (!url) return "application/x-unknown-content-type";
  // A scheme kind of 0 means no known scheme, and such text is treated as a path, like a "file:"
  // URL.
  if (!BeginsNoCase(url, "file:") && NET_SchemeKind(url) != 0) {
    if (BeginsNoCase(url, "addbook:")) return "text/x-vcard";
    if (MSG_UrlIsMessage(url) || MSG_UrlIsNewsArticle(url)) return "message/rfc822";
    if (MSG_UrlWantsBrowserWindow(url)) return "_url";
    return "application/x-unknown-content-type";
  }
  // Skips the five characters of the scheme: "file:/tmp/a.gif" becomes "/tmp/a.gif".
  const char* path = BeginsNoCase(url, "file:") ? url + 5 : url;
  struct stat st;
  // Directories are found on disk first, since the lookup that follows goes by the name alone.
  if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return "_directory";
  ContentInfo* info = NET_TypeRecordForName(path);
  // A file with an unknown suffix gets the application icon through this type, not the default
  // one.
  if (!info || !info->contentType || info->unknownSuffix) return "application/octet-stream";
  return info->contentType;
}

bool VOR_DragBase::isLocalFileURL(const char* url) {
  return url && *url && (BeginsNoCase(url, "file:") || url[0] == '/');
}

// ---- VOR_DragDesktop ---------------------------------------------------------------

void VOR_DragDesktop::addDesktopTargets(Atom desktopTarget) {
  // A drag that offers nothing stays that way, so the targets must be set before this is called.
  if (!numTargets_) return;
  // Remembers which of the drag's own formats the files are to be made from when a receiver asks
  // for them.
  desktopTarget_ = desktopTarget;
  std::vector<Atom> list = InsertBeforeString(
      targets_, numTargets_, {g_atoms.sgiIconType, g_atoms.sgiIcon, g_atoms.sgiFile, g_atoms.fileName});
  setTargets(list.data(), static_cast<int>(list.size()));
}

bool VOR_DragDesktop::isFileTarget(Atom t) {
  return t == g_atoms.sgiIconType || t == g_atoms.sgiIcon || t == g_atoms.sgiFile || t == g_atoms.fileName;
}

void VOR_DragDesktop::getFileTargetData(Atom target, char** value, unsigned long* length) {
  *value = nullptr;
  *length = 0;
  // Without addDesktopTargets there is nothing to convert, and the empty result makes
  // convertTarget refuse.
  if (!desktopTarget_) return;
  if (target == g_atoms.sgiIconType) {
    const char* name = iconTypeName(desktopTarget_);
    *value = XtNewString(name);
    *length = strlen(name);
    return;
  }
  char** files = nullptr;
  int count = 0;
  // The array and its strings come from malloc and are owned here; an entry may be null and is
  // then passed over.
  getDragFiles(desktopTarget_, &files, &count);
  if (!files || count <= 0) {
    free(files);
    return;
  }
  std::string records;
  for (int i = 0; i < count; ++i) {
    if (!files[i]) continue;
    // The fields must stay in the order that VOR_ParseIconRecords reads them. The host lets a
    // receiver turn down names from another machine.
    if (target == g_atoms.sgiIcon) {
      char* record = nullptr;
      if (asprintf(&record, "Category:%s Name:%s Type:%s Host:%s ViewX:%d ViewY:%d ViewGallery:%d", "File", files[i],
                   iconTypeName(desktopTarget_), g_host, -10, -10, 0) < 0)
        continue;
      records += record;
      free(record);
    } else {
      records += files[i];
    }
    // Each record ends with a NUL and the list with one more: the files "a" and "b" make "a", NUL,
    // "b", NUL, NUL, five bytes.
    records.push_back('\0');
  }
  for (int i = 0; i < count; ++i) free(files[i]);
  free(files);
  if (records.empty()) return;
  records.push_back('\0');
  *value = XtMalloc(records.size());
  memcpy(*value, records.data(), records.size());
  *length = records.size();
}

void VOR_DragDesktop::getDragFiles(Atom, char*** files, int* count) {
  *files = nullptr;
  *count = 0;
}

const char* VOR_DragDesktop::iconTypeName(Atom) { return "Unknown"; }

void VOR_DragDesktop::cleanupDrag() {
  // The base goes first, so dragComplete still finds desktopTarget_ set.
  VOR_DragBase::cleanupDrag();
  desktopTarget_ = 0;
}

// ---- VOR_DragCorvanis --------------------------------------------------------------

VOR_DragCorvanis::~VOR_DragCorvanis() {
  // The files are removed before the list goes, because the list holds their names and directory.
  if (desktopFiles_) desktopFiles_->removeFiles();
  delete desktopFiles_;
}

void VOR_DragCorvanis::cleanupDrag() {
  VOR_DragDesktop::cleanupDrag();
  // The files have to last until the drag is over: the receiver gets just their names and opens
  // them itself.
  if (desktopFiles_) desktopFiles_->removeFiles();
  delete desktopFiles_;
  desktopFiles_ = nullptr;
}

void VOR_DragCorvanis::getDragFiles(Atom target, char*** files, int* count) {
  *files = nullptr;
  *count = 0;
  if (desktopFiles_) return;  // files are made once a drag
  // For these targets the drag's text is itself the file name, so no file is written. It is copied
  // with strdup because the caller releases entries with free, while the text belongs to the Xt
  // allocator.
  if (target == XA_STRING || target == g_atoms.fileName) {
    char* text = getTargetData(target);
    if (!text) return;
    *files = static_cast<char**>(calloc(1, sizeof(char*)));
    if (*files) {
      (*files)[0] = strdup(text);
      *count = 1;
    }
    XtFree(text);
    return;
  }
  if (target != g_atoms.corvanisURL) return;
  char* text = getTargetData(g_atoms.corvanisURL);
  if (!text) return;
  auto* list = new VOR_URLDesktopType(text);
  XtFree(text);
  if (list->count() <= 0) {
    delete list;
    return;
  }
  // When links are allowed, a "file:" URL is passed on as the file it names; otherwise a URL file
  // is written for it.
  list->writeFiles(allowLink_);
  *files = static_cast<char**>(calloc(list->count(), sizeof(char*)));
  if (*files) {
    *count = list->count();
    for (int i = 0; i < list->count(); ++i) (*files)[i] = list->fileName(i) ? strdup(list->fileName(i)) : nullptr;
  }
  // Kept even if the array could not be allocated, so that cleanupDrag still removes what was
  // written.
  desktopFiles_ = list;
}

const char* VOR_DragCorvanis::iconTypeName(Atom target) {
  return target == g_atoms.corvanisURL ? "CorvanisURL" : "Unknown";
}

// ---- VOR_DropBase ------------------------------------------------------------------

VOR_DropBase::VOR_DropBase(Widget widget) : widget_(widget) {
  InternAtoms(widget);
  transferDoneCallbacks_[0] = {TransferDone, this};
  transferDoneCallbacks_[1] = {nullptr, nullptr};
  if (!widget) return;
  Arg a[4];
  Cardinal n = 0;
  XtSetArg(a[n], XmNdragProc, DragProc), ++n;
  XtSetArg(a[n], XmNdropProc, DropProc), ++n;
  XtSetArg(a[n], XmNdropSiteActivity, XmDROP_SITE_INACTIVE), ++n;
  // A composite site may contain other sites, so widgets inside this one can take drops of their
  // own.
  XtSetArg(a[n], XmNdropSiteType, XmDROP_SITE_COMPOSITE), ++n;
  XmDropSiteRegister(widget, a, n);
  // SiteOf casts whatever it finds here, so no other code may use the user data of a widget that
  // is a drop site.
  XtVaSetValues(widget, XmNuserData, this, nullptr);
}

VOR_DropBase::~VOR_DropBase() { freeTargets(); }

// As with a source, the old list is freed before the copy, so atoms must not point into it.
void VOR_DropBase::setTargets(const Atom* atoms, int count) {
  delete[] targets_;
  targets_ = CopyAtoms(atoms, count);
  numTargets_ = targets_ ? count : 0;
}

void VOR_DropBase::operations() { operations_ = VOR_DragMove | VOR_DragCopy; }

void VOR_DropBase::targets() {
  freeTargets();
  Atom string = XA_STRING;
  setTargets(&string, 1);
}

void VOR_DropBase::freeTargets() {
  delete[] targets_;
  targets_ = nullptr;
  numTargets_ = 0;
}

bool VOR_DropBase::processTargets(Atom*, char**, int) { return false; }

// The operations and targets are asked for again each time a site is enabled, so they can follow
// the owner's state at that moment.
void VOR_DropBase::enable() {
  if (!widget_) return;
  Arg a[1];
  XtSetArg(a[0], XmNdropSiteActivity, XmDROP_SITE_ACTIVE);
  XmDropSiteUpdate(widget_, a, 1);
  update();
}

void VOR_DropBase::disable() {
  if (!widget_) return;
  Arg a[1];
  XtSetArg(a[0], XmNdropSiteActivity, XmDROP_SITE_INACTIVE);
  XmDropSiteUpdate(widget_, a, 1);
}

// Call this whenever what the site accepts has changed: Motif goes by the lists it was last given,
// not by the virtual methods.
void VOR_DropBase::update() {
  operations();
  freeTargets();
  targets();
  if (!widget_) return;
  Arg a[3];
  XtSetArg(a[0], XmNimportTargets, targets_);
  XtSetArg(a[1], XmNnumImportTargets, numTargets_);
  XtSetArg(a[2], XmNdropSiteOperations, operations_);
  XmDropSiteUpdate(widget_, a, 3);
}

// The extra arguments are applied last and so override what update() has set.
void VOR_DropBase::update(ArgList args, Cardinal count) {
  update();
  if (widget_) XmDropSiteUpdate(widget_, args, count);
}

// Returns the target to ask for, or 0 to refuse. The site's own order decides: a site with
// {FILE_NAME, STRING} offered {STRING, FILE_NAME} takes FILE_NAME.
Atom VOR_DropBase::acceptDrop(unsigned operation, const Atom* offered, int count) {
  if (!(operation & static_cast<unsigned>(operations_)) || !offered) return 0;
  for (int i = 0; i < numTargets_; ++i)
    for (int j = 0; j < count; ++j)
      if (targets_[i] == offered[j]) return targets_[i];
  return 0;
}

namespace {

VOR_DropBase* SiteOf(Widget w) {
  XtPointer data = nullptr;
  if (w) XtVaGetValues(w, XmNuserData, &data, nullptr);
  return static_cast<VOR_DropBase*>(data);
}

// Without a context the list is null, which acceptDrop refuses.
void Offered(Widget context, Atom** atoms, Cardinal* count) {
  *atoms = nullptr;
  *count = 0;
  if (context) XtVaGetValues(context, XmNexportTargets, atoms, XmNnumExportTargets, count, nullptr);
}

// Motif expects a transfer to be started for every drop, even a refused one; a failed transfer of
// nothing lets the source finish its drag.
void FailTransfer(Widget context) {
  Arg a[2];
  XtSetArg(a[0], XmNtransferStatus, XmTRANSFER_FAILURE);
  XtSetArg(a[1], XmNnumDropTransfers, 0);
  XmDropTransferStart(context, a, 2);
}

}  // namespace

void VOR_DropBase::DragProc(Widget w, XtPointer, XtPointer call) {
  auto* cb = static_cast<XmDragProcCallbackStruct*>(call);
  VOR_DropBase* self = SiteOf(w);
  cb->animate = True;
  if (!self) {
    cb->dropSiteStatus = XmINVALID_DROP_SITE;
    return;
  }
  // The position is stored before the virtual calls, so the handlers can read where the pointer
  // is.
  self->dropX_ = cb->x;
  self->dropY_ = cb->y;
  switch (cb->reason) {
    case XmCR_DROP_SITE_ENTER_MESSAGE: {
      Atom* offered;
      Cardinal count;
      Offered(cb->dragContext, &offered, &count);
      // dragIn is called just for a drag that the site could take, while dragOut comes at every
      // leave; an override of dragOut must cope without an earlier dragIn.
      if (cb->operation && offered && self->acceptDrop(cb->operation, offered, static_cast<int>(count))) {
        cb->dropSiteStatus = XmVALID_DROP_SITE;
        self->dragIn();
      } else {
        cb->dropSiteStatus = XmINVALID_DROP_SITE;
      }
      break;
    }
    case XmCR_DROP_SITE_LEAVE_MESSAGE: self->dragOut(); break;
    case XmCR_DROP_SITE_MOTION_MESSAGE: self->dragMotion(); break;
    case XmCR_OPERATION_CHANGED: self->operationChanged(); break;
    default: cb->dropSiteStatus = XmINVALID_DROP_SITE; break;
  }
}

void VOR_DropBase::DropProc(Widget w, XtPointer, XtPointer call) {
  auto* cb = static_cast<XmDropProcCallbackStruct*>(call);
  VOR_DropBase* self = SiteOf(w);
  if (!self || cb->dropAction == XmDROP_HELP) {
    cb->dropSiteStatus = XmINVALID_DROP_SITE;
    FailTransfer(cb->dragContext);
    return;
  }
  self->dropX_ = cb->x;
  self->dropY_ = cb->y;
  Atom* offered;
  Cardinal count;
  Offered(cb->dragContext, &offered, &count);
  // Kept for TransferProc, which needs to know what was asked for, as the type that comes back can
  // differ.
  self->dropTarget_ = cb->operation ? self->acceptDrop(cb->operation, offered, static_cast<int>(count)) : 0;
  if (!cb->operation || !self->dropTarget_) {
    cb->operation = XmDROP_NOOP;
    cb->dropSiteStatus = XmINVALID_DROP_SITE;
    FailTransfer(cb->dragContext);
    return;
  }
  cb->dropSiteStatus = XmVALID_DROP_SITE;
  // The second entry is sent for a move alone and makes the source delete its data; it stands last
  // so that the data arrives first.
  XmDropTransferEntryRec entries[2] = {{self, self->dropTarget_}, {self, g_atoms.deleteAtom}};
  Arg a[4];
  XtSetArg(a[0], XmNdropTransfers, entries);
  XtSetArg(a[1], XmNnumDropTransfers, cb->operation == XmDROP_MOVE ? 2 : 1);
  // dropComplete hangs on the destruction of the transfer object, so it runs after the data has
  // been handled. A drop refused above does not lead to it.
  XtSetArg(a[2], XmNdestroyCallback, self->transferDoneCallbacks_);
  XtSetArg(a[3], XmNtransferProc, TransferProc);
  XmDropTransferStart(cb->dragContext, a, 4);
}

void VOR_DropBase::TransferProc(Widget w, XtPointer closure, Atom*, Atom* type, XtPointer value, unsigned long* length,
                                int*) {
  auto* self = static_cast<VOR_DropBase*>(closure);
  // The answer to the deletion request, or a conversion that gave nothing: there is no data to
  // process.
  if (!self || !type || *type == 0 || *type == g_atoms.null) {
    XtFree(static_cast<char*>(value));
    return;
  }
  // Setting the number of transfers to zero also cancels the deletion still to come, so after a
  // failed move the source keeps its data.
  if (!value || !length || *length == 0) {
    XtVaSetValues(w, XmNtransferStatus, XmTRANSFER_FAILURE, XmNnumDropTransfers, 0, nullptr);
    XtFree(static_cast<char*>(value));
    return;
  }
  if (!self->isFileTarget(self->dropTarget_) || (*type != self->dropTarget_ && *type != XA_STRING)) {
    // Selection data need not end with a NUL; the string copy adds one, so processTargets gets a
    // proper C string. It lives just for the call.
    std::string copy(static_cast<const char*>(value), *length);
    Atom types[1] = {*type};
    char* values[1] = {copy.data()};
    self->processTargets(types, values, 1);
  } else {
    // File data is passed with its length, since NUL bytes separate its records.
    self->processFileTarget(self->dropTarget_, static_cast<const char*>(value), *length);
  }
  XtFree(static_cast<char*>(value));
}

void VOR_DropBase::TransferDone(Widget, XtPointer closure, XtPointer) {
  if (auto* self = static_cast<VOR_DropBase*>(closure)) self->dropComplete();
}

// ---- VOR_DropDesktop ---------------------------------------------------------------

void VOR_DropDesktop::addDesktopImportTargets() {
  // Like the source's version, this needs the site's own targets to be set first. The additions
  // stand before STRING, so a desktop file is preferred to its plain text.
  if (!numTargets_) return;
  std::vector<Atom> list = InsertBeforeString(
      targets_, numTargets_, {g_atoms.sgiURL, g_atoms.sgiIcon, g_atoms.sgiFile, g_atoms.fileName, g_atoms.targets});
  setTargets(list.data(), static_cast<int>(list.size()));
}

// Differs from the source's set: a desktop URL is read here as file data, while the icon type,
// which carries no file name, is not.
bool VOR_DropDesktop::isFileTarget(Atom t) {
  return t == g_atoms.sgiIcon || t == g_atoms.sgiFile || t == g_atoms.sgiURL || t == g_atoms.fileName;
}

namespace {

constexpr int kMaxDroppedFiles = 200;

// The NUL-separated items of the data, at most the limit.
std::vector<std::string> Items(const std::string& data) {
  // An empty item counts towards the limit too. The five bytes "a", NUL, "b", NUL, NUL give "a",
  // "b" and an empty item, which the callers skip.
  std::vector<std::string> items;
  size_t start = 0;
  while (start < data.size() && static_cast<int>(items.size()) < kMaxDroppedFiles) {
    size_t end = data.find('\0', start);
    // The last item need not end with a NUL.
    if (end == std::string::npos) end = data.size();
    items.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

// The pointers lead into names and hold just for the call; processFileList must copy what it wants
// to keep.
bool CallFileList(VOR_DropDesktop* site, std::vector<std::string>& names) {
  std::vector<char*> list;
  for (std::string& s : names) list.push_back(s.data());
  return site->processFileList(list.data(), static_cast<int>(list.size()));
}

}  // namespace

bool VOR_DropDesktop::processFileTarget(Atom target, const char* data, unsigned long length) {
  if (!data) return false;
  if (target == g_atoms.sgiURL) {
    std::string url, title;
    bool haveURL = false, haveTitle = false;
    VOR_ParseDesktopURL(data, length, &url, &haveURL, &title, &haveTitle);
    // Null stands for a part that was not in the data, as opposed to one that was empty.
    return processURLTarget(haveTitle ? title.c_str() : nullptr, haveURL ? url.c_str() : nullptr);
  }
  if (target == g_atoms.sgiFile || target == g_atoms.fileName) {
    std::vector<std::string> names = VOR_ParseFileNames(data, length);
    return CallFileList(this, names);
  }
  if (target == g_atoms.sgiIcon) {
    std::vector<std::string> names = VOR_ParseIconRecords(data, length, g_host);
    return CallFileList(this, names);
  }
  return false;
}

void VOR_ParseDesktopURL(const char* data, size_t length, std::string* url, bool* haveURL, std::string* title,
                         bool* haveTitle) {
  std::string text(data ? data : "", data ? length : 0);
  const char* s = text.c_str();  // up to the first NUL, as a C reader sees it
  *haveURL = *haveTitle = false;
  if (const char* src = strstr(s, "SRC=\"")) {
    src += 5;
    const char* end = strchr(src, '"');
    // Without a closing quote the rest of the text is taken as the URL.
    url->assign(src, end ? static_cast<size_t>(end - src) : strlen(src));
    *haveURL = true;
  }
  // A quote after a backslash does not end the title, and the backslash stays in it: TITLE="a\"b"
  // gives the four characters a\"b.
  if (const char* t = strstr(s, "TITLE=\"")) {
    t += 7;
    const char* end = t;
    while (*end && !(*end == '"' && (end == t || end[-1] != '\\'))) ++end;
    title->assign(t, end - t);
    *haveTitle = true;
  }
}

// Items that begin with a known URL scheme are left out, so the result holds names of files only.
std::vector<std::string> VOR_ParseFileNames(const char* data, size_t length) {
  std::vector<std::string> names;
  if (!data) return names;
  for (std::string& item : Items(std::string(data, length)))
    if (!item.empty() && NET_SchemeKind(item.c_str()) == 0) names.push_back(item);
  return names;
}

std::vector<std::string> VOR_ParseIconRecords(const char* data, size_t length, const char* host) {
  std::vector<std::string> names;
  if (!data) return names;
  for (std::string& record : Items(std::string(data, length))) {
    if (record.empty()) continue;
    char category[128] = "", name[4095] = "", type[128] = "", from[320] = "";
    int vx = 0, vy = 0, gallery = 0;
    // Category, name, type and host must all be read; the view fields may be absent. The widths in
    // the format are each one less than the array, leaving room for the NUL.
    if (sscanf(record.c_str(), "Category:%127s Name:%4094s Type:%127s Host:%319s ViewX:%d ViewY:%d ViewGallery:%d",
               category, name, type, from, &vx, &vy, &gallery) < 4)
      continue;
    // Both sides are compared by short name, so a record from "alpha.lab" matches the host
    // "alpha". Names from other hosts are dropped, because the path would mean another file here;
    // a null host matches nothing.
    if (char* dot = strchr(from, '.')) *dot = 0;
    if (host && strcmp(from, host) == 0 && name[0]) names.push_back(name);
  }
  return names;
}

bool VOR_DropDesktop::processURLTarget(const char*, const char*) { return false; }
bool VOR_DropDesktop::processFileList(char**, int) { return false; }

// ---- VOR_DropCorvanis --------------------------------------------------------------

bool VOR_DropCorvanis::processURLTarget(const char* title, const char* url) {
  if (!url) return false;
  VOR_URLDesktopType list(url);
  list.setTitle(0, title);
  Atom types[1] = {g_atoms.corvanisURL};
  // The pointer belongs to the list above, so processTargets must copy the URL to keep it.
  char* values[1] = {const_cast<char*>(list.url(0))};
  return processTargets(types, values, 1);
}

// Turns dropped files into targets: a URL file becomes the URL inside it, any other file stays a
// name. The arrays start with every file as a name, so one that cannot be opened is still passed
// on as such.
bool VOR_DropCorvanis::processFileList(char** files, int count) {
  if (!files || count <= 0) return false;
  std::vector<Atom> types(count, g_atoms.fileName);
  std::vector<char*> values(files, files + count);
  std::vector<char*> urls;
  for (int i = 0; i < count; ++i) {
    if (!files[i]) continue;
    // Only regular files are read: a FIFO or device would hold the drop.
    int fd = open(files[i], O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    FILE* file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "r") : nullptr;
    if (!file) {
      // Until fdopen succeeds the descriptor has to be closed here; afterwards fclose closes it
      // with the stream.
      close(fd);
      continue;
    }
    char line[4000];
    // Twelve characters are the whole header word, so the newline after it does not matter. The
    // read has also moved past that line, which is where the list's constructor expects to begin.
    if (fgets(line, sizeof line, file) && strncmp(line, kDesktopURLHeader, 12) == 0) {
      VOR_URLDesktopType list(file);
      // The list ends with this block, but the URL is needed until processTargets has run, hence
      // the copy.
      char* url = list.firstURL() ? strdup(list.firstURL()) : nullptr;
      types[i] = g_atoms.corvanisURL;
      // A URL file without a usable URL gives a null value here, so processTargets has to allow
      // for null entries.
      values[i] = url;
      if (url) urls.push_back(url);
    }
    fclose(file);
  }
  bool result = processTargets(types.data(), values.data(), count);
  for (char* u : urls) free(u);
  return result;
}
