// Drag sources of documents and the location bar, drop sites of browser
// windows and toolbars. What leaves the program as a drag never includes a
// script address (or the other pseudo-addresses that only mean something
// inside a window); what arrives is loaded only through the normal load
// path, and a dropped "javascript:" address is dropped.
#include "xframe/dragsites.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/IntrinsicP.h>
#include <X11/Xatom.h>
#include <Xm/PushB.h>
#include <Xm/Xm.h>

#include "docscript/lkevent.h"
#include "history/bmtree.h"
#include "layout/layout.h"
#include "layout/lomap.h"
#include "layout/loscript.h"
#include "layout/lyrcomp.h"
#include "mail/panes/msgurlkind.h"
#include "net/nethelpers.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_list.h"
#include "widgets/Button.h"
#include "widgets/Cascade.h"
#include "widgets/Util.h"
#include "xframe/app.h"
#include "xframe/bmmenu.h"
#include "xframe/desktop.h"
#include "xframe/frame.h"
#include "xframe/personaltb.h"
#include "xframe/save.h"
#include "xview/xvevent.h"

namespace {

// Layer of the current press, handed over through setDragLayer and used up by the next addressAt
// that has a context. Null means the document itself.
void* g_dragLayer = nullptr;

bool StartsWithNoCase(const char* text, const char* prefix) { return strncasecmp(text, prefix, strlen(prefix)) == 0; }

// An address of any scheme the program runs as script.
bool IsScriptAddress(const std::string& address) {
  // Leading blanks are skipped so that " javascript:x" is classified like "javascript:x". Text
  // that is empty or all blanks has no scheme and gives false.
  size_t start = address.find_first_not_of(" \t\r\n");
  return start != std::string::npos && NET_SchemeKind(address.c_str() + start) == URL_SCRIPT;
}

// Addresses that mean something only inside a window.
bool Undraggable(const char* address) {
  // Null and empty count as undraggable, so callers can pass whatever they found and need no test
  // of their own.
  if (!address || !*address || IsScriptAddress(address)) return true;
  for (const char* prefix : {"addbook:add", "about:", "mailto:", "mailbox:displayattachments"})
    if (StartsWithNoCase(address, prefix)) return true;
  return false;
}

}  // namespace

std::string VOR_FileAddress(const char* path) { return NET_AddressOf("file:", path); }

// The arrays run in parallel: types[i] says how to read values[i]. Null or empty values and
// unknown types are skipped, and the order of arrival is kept. One value of the corvanisURL type
// can yield several addresses, so the result may be longer than count.
std::vector<std::string> VOR_DroppedAddresses(Atom* types, char** values, int count) {
  std::vector<std::string> out;
  if (!types || !values || count <= 0) return out;
  const VOR_DragAtoms& atoms = VOR_DndAtoms();
  for (int i = 0; i < count; ++i) {
    if (!values[i] || !*values[i]) continue;
    if (types[i] == atoms.fileName) {
      out.push_back(VOR_FileAddress(values[i]));
    } else if (types[i] == atoms.corvanisURL) {
      VOR_URLDesktopType list(values[i]);
      for (int j = 0; j < list.count(); ++j)
        if (list.url(j) && *list.url(j)) out.push_back(list.url(j));
    } else if (types[i] == XA_STRING) {
      out.push_back(values[i]);
    }
  }
  // Filtering comes after collecting so that the addresses of all three types pass the same script
  // check.
  std::vector<std::string> kept;
  for (std::string& a : out)
    if (!IsScriptAddress(a)) kept.push_back(std::move(a));
  return kept;
}

// ---- Document drags ---------------------------------------------------------------

VOR_HTMLDrag::VOR_HTMLDrag(Widget widget, ViewContext* context) : VOR_DragCorvanis(widget), context_(context) {}

VOR_HTMLDrag::~VOR_HTMLDrag() {
  if (dragURL_) NET_ReleaseURLRecord(dragURL_);
}

void VOR_HTMLDrag::setDragLayer(void* layer) { g_dragLayer = layer; }

void VOR_HTMLDrag::buttonPressed(XEvent* event) {
  // The layer must be cleared before the new press is handled, or a press that names no layer
  // would be hit-tested against the one of an earlier press.
  g_dragLayer = nullptr;
  VOR_DragCorvanis::buttonPressed(event);
}

// Turns widget coordinates into the coordinates of the hit test: the scroll position is added,
// then the layer's offset is taken off. With x 40, scrollX 100 and a layer at 30 the test is made
// at 110. The layer is dropped after this one use, whether or not an element is found.
std::string VOR_HTMLDrag::addressAt(ViewContext* context, int32_t x, int32_t y) {
  if (!context) return {};
  FrontEndViewData* fe = context->feData;
  int32_t docX = x + (fe ? fe->scrollX : 0), docY = y + (fe ? fe->scrollY : 0);
  void* layer = g_dragLayer;
  if (layer) {
    docX -= LYR_LayerOffsetX(static_cast<LYR_Layer*>(layer));
    docY -= LYR_LayerOffsetY(static_cast<LYR_Layer*>(layer));
  }
  g_dragLayer = nullptr;
  return addressOf(context, LO_HitTestElement(context, docX, docY, layer), docX, docY);
}

// Only text and images can yield an address; other elements, and links that Undraggable refuses,
// give an empty string. An image with a map name depends on its areas alone: a point outside them
// gives nothing, even if the image also has an anchor.
std::string VOR_HTMLDrag::addressOf(ViewContext* context, LO_Item* element, int32_t docX, int32_t docY) {
  if (!element) return {};
  const LO_Any& any = *reinterpret_cast<LO_Any*>(element);
  std::string address;
  if (any.type == LO_TEXT) {
    const LO_TextElement& text = *reinterpret_cast<LO_TextElement*>(element);
    if (text.anchor && text.anchor->address) address = text.anchor->address;
  } else if (any.type == LO_IMAGE) {
    const LO_ImageElement& image = *reinterpret_cast<LO_ImageElement*>(element);
    // Measures from the picture itself, inside its border and spacing. For docX 150, an element at
    // 100 with no offset, a border of 2 and hSpace 3, ix is 45. Over the border or the spacing the
    // result can be negative.
    int32_t ix = docX - (any.x + any.xOffset + image.borderWidth + image.hSpace);
    int32_t iy = docY - (any.y + any.yOffset + image.borderWidth + image.vSpace);
    if (image.mapName) {
      if (LO_LinkRecord* area = LO_MapAreaAtPoint(context, element, ix, iy))
        if (area->address) address = area->address;
    } else if (image.anchor && image.anchor->address) {
      address = image.anchor->address;
      if (!StartsWithNoCase(address.c_str(), "about:") && (image.dataFlags & LO_IMG_ISMAP)) {
        // A server-side map needs the clicked point in its address. The record is only scratch
        // space for NET_AppendMapClick; the text is copied out before the release, and negative
        // points are clamped to 0. If no record can be had, the plain anchor address is kept.
        URLRecord* url = NET_AllocURLRecord(address.c_str(), 0);
        if (url) {
          NET_AppendMapClick(url, ix < 0 ? 0 : ix, iy < 0 ? 0 : iy);
          address = url->address ? url->address : "";
          NET_ReleaseURLRecord(url);
        }
      }
    }
  }
  return Undraggable(address.c_str()) ? std::string() : address;
}

// Returning false means no drag. The record made here is what getTargetData serves from, and it
// lives until dragComplete, the next start or the destructor.
bool VOR_HTMLDrag::dragStart(int x, int y) {
  std::string address = addressAt(context_, x, y);
  if (address.empty()) return false;
  if (dragURL_) NET_ReleaseURLRecord(dragURL_);
  dragURL_ = NET_AllocURLRecord(address.c_str(), 0);
  if (!dragURL_) return false;
  if (widget_ && XtIsWidget(widget_)) {
    // The action is given the press that began the gesture, since no newer event is at hand here.
    XEvent press;
    press.xbutton = pressEvent_;
    XtCallActionProc(widget_, const_cast<char*>("DisarmLink"), &press, nullptr, 0);
  }
  LO_DropSelection(context_);
  if (isLocalFileURL(address.c_str())) allowLink_ = true;
  setIconForType(typeForURL(address.c_str()));
  return true;
}

void VOR_HTMLDrag::targets() {
  Atom list[2] = {VOR_DndAtoms().corvanisURL, XA_STRING};
  setTargets(list, 2);
  addDesktopTargets(VOR_DndAtoms().corvanisURL);
}

void VOR_HTMLDrag::operations() { operations_ = VOR_DragCopy; }

// Results are fresh Xt allocations, separate from the record, so they outlast dragComplete. Null
// means that no drag is loaded or the type is not offered.
char* VOR_HTMLDrag::getTargetData(Atom target) {
  if (!dragURL_ || !dragURL_->address) return nullptr;
  if (target == VOR_DndAtoms().corvanisURL) {
    VOR_URLDesktopType list(dragURL_->address);
    return XtNewString(list.firstURL());
  }
  if (target == XA_STRING) return XtNewString(dragURL_->address);
  return nullptr;
}

void VOR_HTMLDrag::dragComplete() {
  if (dragURL_) NET_ReleaseURLRecord(dragURL_);
  // Cleared so that neither the destructor nor the next dragStart releases the record a second
  // time.
  dragURL_ = nullptr;
}

namespace {
void DeleteHTMLDrag(Widget, XtPointer closure, XtPointer) { delete static_cast<VOR_HTMLDrag*>(closure); }
}  // namespace

// The drag object belongs to the widget and is deleted by its destroy callback, so callers keep no
// pointer. The context is only borrowed.
void attachHTMLDrag(Widget widget, ViewContext* context) {
  if (!widget || !context) return;
  auto* drag = new VOR_HTMLDrag(widget, context);
  XtAddCallback(widget, XmNdestroyCallback, DeleteHTMLDrag, drag);
}

// ---- The location bar's address ------------------------------------------------------

VOR_LocationDrag::~VOR_LocationDrag() { free(dragURLText_); }

// Keeps its own copy of the text, so the caller may release the record afterwards. A null record,
// or one without an address, clears the text, and dragStart then refuses.
void VOR_LocationDrag::setDragURL(URLRecord* url) {
  free(dragURLText_);
  dragURLText_ = url && url->address ? strdup(url->address) : nullptr;
}

bool VOR_LocationDrag::dragStart(int, int) {
  // Looser than document drags: only script addresses are refused here, so an "about:" or
  // "mailto:" address can be dragged from the location bar.
  if (!dragURLText_ || IsScriptAddress(dragURLText_)) return false;
  if (isLocalFileURL(dragURLText_)) allowLink_ = true;
  setIconForType("url");
  return true;
}

void VOR_LocationDrag::targets() {
  Atom list[2] = {VOR_DndAtoms().corvanisURL, XA_STRING};
  setTargets(list, 2);
  addDesktopTargets(VOR_DndAtoms().corvanisURL);
}

void VOR_LocationDrag::operations() { operations_ = VOR_DragCopy; }

char* VOR_LocationDrag::getTargetData(Atom target) {
  if (!dragURLText_) return nullptr;
  if (target == VOR_DndAtoms().corvanisURL || target == XA_STRING) return XtNewString(dragURLText_);
  return nullptr;
}

void VOR_LocationDrag::dragComplete() {
  // The proxy icon is a button: its press never saw a release.
  if (widget_ && VorIsLiveWidget(widget_) && VorIsButton(widget_)) {
    XtCallActionProc(widget_, const_cast<char*>("Disarm"), nullptr, nullptr, 0);
    XtCallActionProc(widget_, const_cast<char*>("Leave"), nullptr, nullptr, 0);
  }
}

// ---- Toolbar drops ---------------------------------------------------------------------

void VOR_ToolbarDrop::operations() { operations_ = VOR_DragCopy; }

void VOR_ToolbarDrop::targets() {
  Atom list[2] = {VOR_DndAtoms().corvanisURL, XA_STRING};
  setTargets(list, 2);
  addDesktopImportTargets();
}

// Passes each kept address to the subclass's addEntry with a null title, which leaves finding a
// title to that method. The result is true once the arrays are usable, even if the filter kept
// nothing.
bool VOR_ToolbarDrop::processTargets(Atom* types, char** values, int count) {
  if (!types || !values || count <= 0) return false;
  for (const std::string& address : VOR_DroppedAddresses(types, values, count)) addEntry(address.c_str(), nullptr);
  return true;
}

// ---- Bookmark drops ----------------------------------------------------------------------

namespace {

// XtIsSensitive also takes the ancestors into account, so an item in a disabled bar fails too. The
// destroy flag is tested because a drop can arrive while a widget is being torn down.
bool LiveSensitive(Widget w) { return w && !w->core.being_destroyed && XtIsSensitive(w); }

void SetRaised(Widget w, bool raised) {
  if (w && !w->core.being_destroyed) XtVaSetValues(w, XmNraised, raised, nullptr);
}

// False when no drag shell is known, so a drag from another program counts as coming from
// elsewhere.
bool FromSameWindow(Widget site) {
  Widget shell = site;
  while (shell && !XtIsShell(shell)) shell = XtParent(shell);
  Widget dragging = VOR_CurrentDragShell();
  return dragging && dragging == shell;
}

struct DropTitle {
  std::string title;
  time_t lastModified = 0;
};

// A title supplied by the caller wins and leaves lastModified at 0. Otherwise dropTitleFor fills
// in both, and is told whether the drag began in the site's own window.
DropTitle TitleFor(VOR_BookmarkBase* base, Widget site, const char* url, const char* title) {
  DropTitle out;
  if (title && *title) {
    out.title = title;
    return out;
  }
  VOR_BookmarkBase::dropTitleFor(base ? base->frame() : nullptr, base ? base->bookmarkContext() : nullptr, url,
                                 FromSameWindow(site), &out.title, &out.lastModified);
  return out;
}

// Posts the menu of a cascade whose entries take the pending drop.
void PostForDrop(VOR_BookmarkBase* base, Widget cascade) {
  VOR_VellumoApp* app = VOR_VellumoApp::singleton();
  app->broadcast(VOR_VellumoApp::appBusyCallback);
  // The drop is started before the menu is posted, because the posted entries are what will take
  // it.
  base->startDrop();
  // The menu's parent is its popup shell. Arming is skipped when that shell is already up, and the
  // not-busy broadcast follows in either case to pair with the busy one.
  Widget menu = VorCascadeSubMenu(cascade);
  if (VorIsCascade(cascade) && menu && !menu->core.being_destroyed && !VorShellIsPoppedUp(XtParent(menu)))
    VorCascadeArmAndPost(cascade, nullptr);
  app->broadcast(VOR_VellumoApp::appNotBusyCallback);
}

}  // namespace

// Tracks the child under the pointer and raises it. Gaps between items and insensitive items fall
// back to the bar, which is itself never raised.
void VOR_PersonalDrop::dragMotion() {
  Widget bar = toolbar_ ? toolbar_->toolbarWidget() : widget_;
  Widget item = nullptr;
  for (Cardinal i = 0; bar && i < VorNumChildren(bar); ++i) {
    Widget c = VorChildrenList(bar)[i];
    if (!XtIsManaged(c) || c->core.being_destroyed) continue;
    if (dropX_ >= c->core.x && dropX_ < c->core.x + c->core.width && dropY_ >= c->core.y &&
        dropY_ < c->core.y + c->core.height)
      item = c;
  }
  if (!LiveSensitive(item)) item = bar;
  // Motion inside the same item stops here, so the resource is set only on a change.
  if (item == raisedItem_) return;
  if (raisedItem_) SetRaised(raisedItem_, false);
  raisedItem_ = item;
  if (raisedItem_ && raisedItem_ != bar) SetRaised(raisedItem_, true);
}

void VOR_PersonalDrop::dragIn() { dragMotion(); }

void VOR_PersonalDrop::dragOut() {
  // Hands the highlighted item over to addEntry, which runs after the pointer state is gone. An
  // item being destroyed is forgotten, and addEntry then falls back to the bar.
  dropItem_ = raisedItem_ && !raisedItem_->core.being_destroyed ? raisedItem_ : nullptr;
  Widget bar = toolbar_ ? toolbar_->toolbarWidget() : widget_;
  if (dropItem_ && dropItem_ != bar) SetRaised(dropItem_, false);
  raisedItem_ = nullptr;
}

// Places the bookmark according to what it was dropped on. An empty folder takes it directly, a
// button with a node gets it as the next sibling, and the bar or a button without a node goes
// through addBookmark. Other cascades only store the drop and leave the choice of place to the
// menu.
void VOR_PersonalDrop::addEntry(const char* url, const char* title) {
  if (!toolbar_ || !url || !*url) return;
  VOR_BookmarkBase* base = toolbar_;
  DropTitle t = TitleFor(base, widget_, url, title);
  Widget item = dropItem_;
  // Cleared at once and set again only in the menu case, so that dropComplete does not post a menu
  // for an entry already placed.
  dropItem_ = nullptr;
  if (!item) item = toolbar_->toolbarWidget();
  auto* node = static_cast<BMK_Node*>(VorGetUserDataOf(item));
  if (VorIsCascade(item)) {
    // A folder that has children is not filled directly, since the user may want a certain
    // position among them. A cascade without a node, or whose node is no folder, has nothing to
    // insert into and also goes through the menu.
    if (!node || !BMK_KindIsFolder(node) || BMK_FirstChild(node)) {
      base->setDropAddress(url);
      base->setDropTitle(t.title.c_str());
      base->setDropLastModified(t.lastModified);
      dropItem_ = item;  // placed through the posted menu
    } else {
      base->insertInto(url, t.title.c_str(), t.lastModified, node);
    }
  } else if (VorIsButton(item)) {
    if (node) base->insertAfter(url, t.title.c_str(), t.lastModified, node);
    else toolbar_->addBookmark(url, t.title.c_str(), t.lastModified);
  } else if (item == toolbar_->toolbarWidget()) {
    toolbar_->addBookmark(url, t.title.c_str(), t.lastModified);
  }
}

// The item is taken out of the member before posting, so one drop posts at most one menu.
void VOR_PersonalDrop::dropComplete() {
  Widget item = dropItem_;
  dropItem_ = nullptr;
  if (!toolbar_ || !LiveSensitive(item)) return;
  PostForDrop(toolbar_, item);
}

void VOR_QuickfileDrop::dragIn() {
  if (LiveSensitive(widget_)) SetRaised(widget_, true);
}

void VOR_QuickfileDrop::dragOut() {
  if (LiveSensitive(widget_)) SetRaised(widget_, false);
}

// Nothing is inserted yet: the address, title and date wait in the bookmark base, and pending_
// tells dropComplete that there is something to post for.
void VOR_QuickfileDrop::addEntry(const char* url, const char* title) {
  if (!bookmarkBase_ || !url || !*url) return;
  DropTitle t = TitleFor(bookmarkBase_, widget_, url, title);
  bookmarkBase_->setDropAddress(url);
  bookmarkBase_->setDropTitle(t.title.c_str());
  bookmarkBase_->setDropLastModified(t.lastModified);
  pending_ = true;
}

void VOR_QuickfileDrop::dropComplete() {
  bool pending = pending_;
  // Reset before the checks, so a drop that cannot be posted does not carry over to the next one.
  pending_ = false;
  if (!pending || !bookmarkBase_ || !LiveSensitive(widget_)) return;
  PostForDrop(bookmarkBase_, widget_);
}

// ---- Browser window drops ----------------------------------------------------------------

VOR_BrowserDrop::VOR_BrowserDrop(Widget widget, VOR_Frame* frame) : VOR_DropCorvanis(widget), frame_(frame) {}

VOR_BrowserDrop::~VOR_BrowserDrop() {
  for (int i = 0; i < droppedCount_; ++i) free(droppedURLs_[i]);
  free(droppedURLs_);
}

void VOR_BrowserDrop::operations() { operations_ = VOR_DragCopy; }

void VOR_BrowserDrop::targets() {
  Atom list[2] = {VOR_DndAtoms().corvanisURL, XA_STRING};
  setTargets(list, 2);
  addDesktopImportTargets();
}

// Both sides are compared by shell, so dragging between two panes of one window counts as the same
// window.
bool VOR_BrowserDrop::dropFromSameWindow() {
  Widget shell = widget_;
  while (shell && !XtIsShell(shell)) shell = XtParent(shell);
  Widget dragging = VOR_CurrentDragShell();
  return dragging && dragging == shell;
}

// Keeps copies of the addresses in the object, offers them to the document as a drag-drop event,
// and loads them only when DragDropDone brings the verdict. Returns false if nothing usable
// arrived, which includes a drop made up of script addresses alone.
bool VOR_BrowserDrop::processTargets(Atom* types, char** values, int count) {
  fromSameWindow_ = false;
  if (!types || !values || count <= 0) return false;
  std::vector<std::string> addresses = VOR_DroppedAddresses(types, values, count);
  if (addresses.empty()) return false;
  for (int i = 0; i < droppedCount_; ++i) free(droppedURLs_[i]);
  free(droppedURLs_);
  droppedCount_ = static_cast<int>(addresses.size());
  // One slot more than needed, zeroed, so the list also ends in a null: two addresses take three
  // slots.
  droppedURLs_ = static_cast<char**>(calloc(addresses.size() + 1, sizeof(char*)));
  for (size_t i = 0; i < addresses.size(); ++i) droppedURLs_[i] = strdup(addresses[i].c_str());
  // Settled now, because the loading may happen later, when the current drag shell may no longer
  // be known.
  fromSameWindow_ = dropFromSameWindow();
  ViewContext* context = frame_ ? frame_->getContext() : nullptr;
  if (!context) {
    // With no context this loads nothing; the call is made to free the list.
    loadDropped(LK_EVENT_OK);
    return true;
  }
  auto* event = static_cast<lk_Event*>(calloc(1, sizeof(lk_Event)));
  event->type = LK_DRAGDROP;
  event->x = dropX_;
  event->y = dropY_;
  int32_t scrollX = context->feData ? context->feData->scrollX : 0;
  int32_t scrollY = context->feData ? context->feData->scrollY : 0;
  // Page coordinates include the scroll position: a drop at y 50 in a document scrolled by 400 has
  // pageY 450. The screen position comes from Xt and is independent of scrolling.
  event->pageX = dropX_ + scrollX;
  event->pageY = dropY_ + scrollY;
  Position rx = 0, ry = 0;
  XtTranslateCoords(widget_, static_cast<Position>(dropX_), static_cast<Position>(dropY_), &rx, &ry);
  event->screenX = rx;
  event->screenY = ry;
  event->modifiers = 0;
  // The event borrows the member array and does not copy it, so the array has to stay until
  // loadDropped frees it.
  event->data = droppedURLs_;
  event->dataCount = static_cast<uint32_t>(droppedCount_);
  lk_PostElementEvent(context, nullptr, event, DragDropDone, this);
  return true;
}

void VOR_BrowserDrop::DragDropDone(ViewContext*, LO_Item*, uint32_t, void* closure, int status) {
  static_cast<VOR_BrowserDrop*>(closure)->loadDropped(status);
}

// Loads only if the document let the event through and the drag came from another window. The list
// is freed on all paths, so a refused drop leaves nothing behind.
void VOR_BrowserDrop::loadDropped(int status) {
  ViewContext* context = frame_ ? frame_->getContext() : nullptr;
  if (status == LK_EVENT_OK && !fromSameWindow_ && context) {
    for (int i = 0; i < droppedCount_; ++i) {
      URLRecord* url = NET_AllocURLRecord(droppedURLs_[i], 0);
      if (!url) continue;
      // The first address always goes to this window. Of three web addresses the first loads here
      // and the other two each get a new window, provided MSG_UrlWantsBrowserWindow says so; the
      // rest load here as well.
      if (i > 0 && MSG_UrlWantsBrowserWindow(droppedURLs_[i])) {
        // On success the new window takes over the record, so it is released only when no window
        // was made. The other branch gives up its own reference after the load has been started.
        if (!FE_NewWindowContext(context, url, nullptr, nullptr)) NET_ReleaseURLRecord(url);
      } else {
        FE_OpenURLInContext(context, url);
        NET_ReleaseURLRecord(url);
      }
      fe_PromoteContext(context);
    }
  }
  for (int i = 0; i < droppedCount_; ++i) free(droppedURLs_[i]);
  free(droppedURLs_);
  // Null and zero keep the destructor from freeing the list again.
  droppedURLs_ = nullptr;
  droppedCount_ = 0;
}

// ---- Attachment drags ----------------------------------------------------------------

VOR_ReadAttachDrag::VOR_ReadAttachDrag(Widget widget, VOR_AttachmentSource* panel)
    : VOR_DragCorvanis(widget), panel_(panel) {}

// Completing here removes the temporary file and directory even if the widget goes away in the
// middle of a drag.
VOR_ReadAttachDrag::~VOR_ReadAttachDrag() { dragComplete(); }

bool VOR_ReadAttachDrag::dragStart(int, int) {
  // The press may have landed on a child's window, so the widget is looked up from the event;
  // widget_ serves when that finds nothing.
  Widget pressed = pressEvent_.window ? XtWindowToWidget(XtDisplay(widget_), pressEvent_.window) : nullptr;
  return startOn(pressed ? pressed : widget_);
}

// Refuses anything but a push button that the panel knows as an attachment with a usable address.
// Nothing is selected or stored until these checks have passed.
bool VOR_ReadAttachDrag::startOn(Widget button) {
  if (!panel_ || !button || !XmIsPushButton(button)) return false;
  std::string url, name, type;
  if (!panel_->attachmentOf(button, &url, &name, &type) || url.empty() || IsScriptAddress(url)) return false;
  panel_->selectAttachment(button);
  url_ = url;
  // The name comes from the message and later becomes the last part of a path in the drag
  // directory, so it is cleaned before it is kept.
  name_ = fe_CleanAttachmentName(name.data(), name.size());
  setIconForType(type.empty() ? nullptr : type.c_str());
  return true;
}

void VOR_ReadAttachDrag::targets() {
  Atom list[2] = {VOR_DndAtoms().corvanisURL, XA_STRING};
  setTargets(list, 2);
  // The desktop gets the attachment itself, as a file.
  addDesktopTargets(VOR_DndAtoms().fileName);
}

void VOR_ReadAttachDrag::operations() { operations_ = VOR_DragCopy; }

// The two address types are answered from memory. The file type saves the attachment on the first
// request and hands out the same path on later ones, so a drag never asked for a file saves none.
char* VOR_ReadAttachDrag::getTargetData(Atom target) {
  if (url_.empty()) return nullptr;
  if (target == VOR_DndAtoms().corvanisURL || target == XA_STRING) return XtNewString(url_.c_str());
  if (target != VOR_DndAtoms().fileName) return nullptr;
  if (!tempFile_) {
    // The directory is kept in the member even if the save fails, so a repeated request uses it
    // again and dragComplete can remove it.
    if (!tempDir_ && !(tempDir_ = makeDragDirectory())) return nullptr;
    std::string path = std::string(tempDir_) + "/" + name_;
    ViewContext* context = panel_ ? panel_->attachmentContext() : nullptr;
    URLRecord* url = NET_AllocURLRecord(url_.c_str(), 0);
    if (!context || !url) {
      if (url) NET_ReleaseURLRecord(url);
      return nullptr;
    }
    // The window waits for the save: no clicks into it meanwhile.
    Widget shell = widget_;
    while (shell && !XtIsShell(shell)) shell = XtParent(shell);
    if (shell) XtSetSensitive(shell, False);
    if (context->feData) context->feData->busy = 1;
    fe_SetDocumentCursor(context, false);
    int status = fe_SaveURLToFile(context, url, path.c_str());
    NET_ReleaseURLRecord(url);
    // Sensitivity, the busy flag and the cursor are restored before the status is examined,
    // otherwise a failed save would leave the window locked.
    if (shell) XtSetSensitive(shell, True);
    if (context->feData) context->feData->busy = 0;
    fe_SetDocumentCursor(context, false);
    // tempFile_ stays null after a failure, so the next request tries the save again.
    if (status < 0) return nullptr;
    tempFile_ = strdup(path.c_str());
  }
  return tempFile_ ? XtNewString(tempFile_) : nullptr;
}

void VOR_ReadAttachDrag::dragComplete() {
  url_.clear();
  name_.clear();
  // The file goes first, because rmdir removes only an empty directory. The path check limits the
  // unlink to a file lying directly in the drag's own directory.
  if (tempFile_ && fe_PathDirectlyIn(tempFile_, tempDir_)) unlink(tempFile_);
  if (tempDir_) rmdir(tempDir_);
  free(tempFile_);
  free(tempDir_);
  tempFile_ = tempDir_ = nullptr;
}

// ---- Sites that refuse --------------------------------------------------------------------

void VOR_RefusingDrop::operations() { operations_ = VOR_DragCopy; }

// Offers the same types as the browser site, so drags are recognised over it; acceptDrop then
// turns them down by returning 0.
void VOR_RefusingDrop::targets() {
  Atom list[2] = {VOR_DndAtoms().corvanisURL, XA_STRING};
  setTargets(list, 2);
  addDesktopImportTargets();
}

Atom VOR_RefusingDrop::acceptDrop(unsigned, const Atom*, int) { return 0; }

void VOR_RefusingDrop::dragIn() {
  // The message is printed once in the object's lifetime, not on each entry of the pointer.
  if (told_) return;
  told_ = true;
  fprintf(stderr, "%s: %s\n", fe_ProgramName(), what_);
}
