// Bookmark menus and the bookmark base. Items carry a small record (the
// base and the entry) freed with the widget; the entries they point at are
// only reached while the menu that shows them is current: a change of the
// bookmarks rebuilds a toolbar at once and a menu before it next opens.
#include "xframe/bmmenu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/CascadeB.h>
#include <Xm/CascadeBG.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/SeparatoG.h>
#include <Xm/Separator.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>

#include "charset/csdoc.h"
#include "charset/csmbtext.h"
#include "history/bmtree.h"
#include "history/ghist.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/xp_context.h"
#include "widgets/BmButton.h"
#include "widgets/BmCascade.h"
#include "widgets/Button.h"
#include "widgets/Cascade.h"
#include "widgets/Primitive.h"
#include "widgets/Util.h"
#include "xframe/app.h"
#include "xframe/bmwindow.h"
#include "xframe/frame.h"
#include "xframe/frameint.h"
#include "xframe/view.h"
#include "xview/xvicon.h"
#include "xview/xvtext.h"

namespace {

// The untitled text of the document view.
constexpr int kUntitledMessage = 1464;

bool Live(Widget w) { return w && !w->core.being_destroyed; }

// This is a case-insensitive prefix match, so "News:" counts as "news:". A null address matches no
// scheme.
bool HasScheme(const char* address, const char* scheme) {
  return address && strncasecmp(address, scheme, strlen(scheme)) == 0;
}

// The answer is true only when the preference is readable and holds 1. A failed read, or the
// starting value of 2, leaves the icons on.
bool TextOnlyToolbars() {
  int32_t style = 2;
  return PREF_ReadInt("browser.chrome.toolbar_style", &style) == 0 && style == 1;
}

// ---- Icons: one set per process, made for the first frame's display --------------

enum Icon {
  kBookmark,
  kChanged,
  kNews,
  kMail,
  kFolder,  // + 2 * kind + open, kinds: plain, new, menu, toolbar, new+menu, new+toolbar, all three
  // Each of the seven folder kinds takes a closed and an open icon, which makes 14. With the four
  // plain icons before kFolder the count is 18.
  kIconCount = kFolder + 14,
};

// The two arrays run in parallel and are indexed by Icon. A null display means there is no usable
// set, and entryIcons tests exactly that before it reads a pixmap.
struct IconSet {
  Display* display = nullptr;
  Pixmap pixmaps[kIconCount] = {};
  Pixmap masks[kIconCount] = {};
};
IconSet g_icons;

// Only the ids are dropped here; no X call is made on the display. Afterwards entryIcons hands out
// XmUNSPECIFIED_PIXMAP until MakeIcons builds a new set.
void ForgetIcons(Display* display) {
  if (g_icons.display == display) g_icons = IconSet{};
}

// Draws the silhouette in whatever foreground the GC has, within a 16 by 16 area. MakeIcons uses
// it on the 1-bit mask only, so the shape of an icon lives entirely in its mask.
void DrawIcon(Display* d, Drawable p, GC gc, int icon) {
  if (icon >= kFolder) {
    // This reverses the numbering used in entryIcons: icon 15 gives 15 - 4 = 11, hence kind 5 (new
    // and toolbar) and open. Both functions and the enum must change together.
    int kind = (icon - kFolder) / 2;
    bool open = (icon - kFolder) % 2;
    XFillRectangle(d, p, gc, 1, 3, 6, 2);
    if (open) {
      XPoint pts[] = {{1, 5}, {12, 5}, {15, 14}, {4, 14}};
      XFillPolygon(d, p, gc, pts, 4, Convex, CoordModeOrigin);
    } else {
      XFillRectangle(d, p, gc, 1, 5, 14, 9);
    }
    // Marks of the special folders: new bookmarks a dot up right, the menu
    // folder a bar on top, the toolbar folder a dot down left.
    bool isNew = kind == 1 || kind == 4 || kind == 5 || kind == 6;
    bool isMenu = kind == 2 || kind == 4 || kind == 6;
    bool isToolbar = kind == 3 || kind == 5 || kind == 6;
    if (isNew) XFillRectangle(d, p, gc, 12, 0, 4, 3);
    if (isMenu) XFillRectangle(d, p, gc, 8, 1, 3, 2);
    if (isToolbar) XFillRectangle(d, p, gc, 0, 14, 4, 2);
    return;
  }
  switch (icon) {
    case kNews: XFillRectangle(d, p, gc, 1, 3, 14, 10); break;
    case kMail: {
      XFillRectangle(d, p, gc, 1, 4, 14, 9);
      break;
    }
    case kChanged:
      XFillRectangle(d, p, gc, 3, 1, 10, 14);
      XFillRectangle(d, p, gc, 0, 0, 3, 3);
      break;
    default: XFillRectangle(d, p, gc, 3, 1, 10, 14); break;
  }
}

// Builds the set once for a display. A later call for the same display returns early, so the first
// caller's foreground and depth stay in use, while a call for another display replaces the whole
// set.
void MakeIcons(Widget widget, Pixel foreground) {
  if (!Live(widget)) return;
  Display* d = XtDisplay(widget);
  fe_NoteIconDisplay(d);
  if (g_icons.display == d) return;
  // The forgetter is registered once per process, however many times the icons are rebuilt.
  static bool registered = false;
  if (!registered) {
    registered = true;
    fe_AddIconForgetter(ForgetIcons);
  }
  g_icons = IconSet{};
  g_icons.display = d;
  // The depth comes from the enclosing shell because a shell may use a visual other than the
  // screen's default, and X refuses to copy an area between drawables of different depths.
  Widget shell = widget;
  while (shell && !XtIsShell(shell)) shell = XtParent(shell);
  Window root = RootWindowOfScreen(XtScreen(widget));
  int depth = shell ? shell->core.depth : DefaultDepthOfScreen(XtScreen(widget));
  GC maskGc = nullptr, gc = nullptr;
  for (int i = 0; i < kIconCount; ++i) {
    Pixmap mask = XCreatePixmap(d, root, 16, 16, 1);
    // A GC works only with drawables of the depth it was made for, so there is one for the 1-bit
    // masks and one for the colour pixmaps. Each is made from the first pixmap of its kind and
    // reused for the rest of the loop.
    if (!maskGc) maskGc = XCreateGC(d, mask, 0, nullptr);
    // A new pixmap has undefined contents, so the mask is cleared to 0 before the shape is drawn
    // in 1.
    XSetForeground(d, maskGc, 0);
    XFillRectangle(d, mask, maskGc, 0, 0, 16, 16);
    XSetForeground(d, maskGc, 1);
    DrawIcon(d, mask, maskGc, i);
    Pixmap pixmap = XCreatePixmap(d, root, 16, 16, depth);
    if (!gc) gc = XCreateGC(d, pixmap, 0, nullptr);
    XSetForeground(d, gc, foreground);
    // The pixmap is a solid square of the foreground colour; the mask cuts the icon out of it.
    XFillRectangle(d, pixmap, gc, 0, 0, 16, 16);
    g_icons.pixmaps[i] = pixmap;
    g_icons.masks[i] = mask;
    VorNotePixmapExtent(d, pixmap, 16, 16, depth);
    VorNotePixmapExtent(d, mask, 16, 16, 1);
  }
  if (gc) XFreeGC(d, gc);
  if (maskGc) XFreeGC(d, maskGc);
}

// ---- Process-wide lists ------------------------------------------------------------

std::vector<VOR_BookmarkMenu*>& Menus() {
  // The list is a function-local static, so it exists from its first use and does not depend on
  // the order of static initialisation.
  static std::vector<VOR_BookmarkMenu*> menus;
  return menus;
}

// Picks the text to show: the name (an alias takes its target's), else the last path segment of
// the address, else the whole address, else null. The segment sits in a static string that the
// next call overwrites, so a caller has to copy it at once.
const char* DisplayTitle(BMK_Node* entry) {
  if (!entry) return nullptr;
  BMK_Node* shown = BMK_KindIsAlias(entry) && BMK_AliasedEntry(entry) ? BMK_AliasedEntry(entry) : entry;
  if (!shown->name.empty()) return shown->name.c_str();
  const char* address = BMK_EntryTargetAddress(entry);
  if (address && *address) {
    const char* end = address + strlen(address);
    while (end > address && end[-1] == '/') --end;
    const char* slash = end;
    while (slash > address && slash[-1] != '/') --slash;
    if (slash < end) {
      static std::string segment;
      segment.assign(slash, static_cast<size_t>(end - slash));
      return segment.c_str();
    }
    return address;
  }
  return nullptr;
}

}  // namespace

void VOR_BookmarkLabelText(BMK_Node* entry, int charset, char (&buffer)[40]) {
  const char* text;
  std::string title;
  if (entry && BMK_KindIsDivider(entry)) {
    text = "-------------------------";
  } else {
    const char* shown = DisplayTitle(entry);
    // The title is copied because DisplayTitle may return its shared static buffer. A null entry
    // also lands here and gets the untitled text.
    title = shown && *shown ? shown : FE_MessageText(kUntitledMessage);
    text = title.c_str();
  }
  I18N_MidTruncate(charset, text, buffer, sizeof buffer - 1);
}

// ---- Base ----------------------------------------------------------------------------

struct VOR_BookmarkBase::Item {
  // Both pointers are borrowed. Deleting the record frees neither the base nor the entry, and the
  // record does not notice when either one goes away.
  VOR_BookmarkBase* base;
  BMK_Node* entry;
};

VOR_BookmarkBase::VOR_BookmarkBase(ViewContext* bookmarkContext, VOR_Frame* frame, bool foldersOnly, bool fancy)
    : context_(bookmarkContext), frame_(frame), foldersOnly_(foldersOnly), fancy_(fancy) {
  labelCharset_ = I18N_WindowCharsetOrDefault(bookmarkContext);
  VOR_VellumoApp* app = VOR_VellumoApp::singleton();
  // Each subscription names the event, this object and a static handler. The destructor must
  // repeat the same three values, or the centre would keep calling a deleted object.
  app->subscribe(VOR_VellumoApp::bookmarksHaveChanged, this, BookmarksHandler);
  app->subscribe(VOR_VellumoApp::updateToolbarAppearance, this, AppearanceHandler);
  app->subscribe(VOR_VellumoApp::personalToolbarFolderChanged, this, FolderHandler);
  // Without a frame that has a live main widget no icons are made here. Items then show icons only
  // if another object has already built the set.
  if (frame_ && Live(frame_->mainWidget())) MakeIcons(frame_->mainWidget(), frame_->foregroundPixel());
}

VOR_BookmarkBase::~VOR_BookmarkBase() {
  VOR_VellumoApp* app = VOR_VellumoApp::singleton();
  app->unsubscribe(VOR_VellumoApp::bookmarksHaveChanged, this, BookmarksHandler);
  app->unsubscribe(VOR_VellumoApp::updateToolbarAppearance, this, AppearanceHandler);
  app->unsubscribe(VOR_VellumoApp::personalToolbarFolderChanged, this, FolderHandler);
  // Virtual calls in a destructor stop at the class being destroyed, so these are the base
  // versions: the accent is switched off, but a derived endDrop does not run.
  if (isDropping()) endDrop();
}

// The static handlers turn a notification into a virtual call. The object given at subscription
// comes back as self, so the cast is valid and the derived override is reached.
void VOR_BookmarkBase::BookmarksHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_BookmarkBase*>(self)->bookmarksChanged();
}
void VOR_BookmarkBase::AppearanceHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_BookmarkBase*>(self)->toolbarAppearanceChanged();
}
void VOR_BookmarkBase::FolderHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_BookmarkBase*>(self)->toolbarFolderChanged();
}

void VOR_BookmarkBase::startDrop() {
  VorBmAccentSetBoxOnly(0);
  VorBmAccentEnable();
}
void VOR_BookmarkBase::endDrop() { VorBmAccentDisable(); }
// Drop mode is not kept in this object: the accent switch takes no argument and is shared. The
// answer is therefore also true while another object's drop, or a menu's filing mode, is on.
bool VOR_BookmarkBase::isDropping() { return VorBmAccentIsEnabled(); }

// Only links and aliases have an address to show, so folders and dividers leave the status line as
// it was. An entry without an address sends an empty string, which itemDisarmed also uses to clear
// the line.
void VOR_BookmarkBase::itemArmed(Widget, BMK_Node* entry) {
  if (!frame_ || !entry || !(BMK_KindIsLink(entry) || BMK_KindIsAlias(entry))) return;
  const char* address = BMK_EntryTargetAddress(entry);
  frame_->broadcast(VOR_View::statusNeedsUpdating, const_cast<char*>(address ? address : ""));
}

void VOR_BookmarkBase::itemDisarmed(Widget, BMK_Node* entry) {
  if (!frame_ || !entry || !(BMK_KindIsLink(entry) || BMK_KindIsAlias(entry))) return;
  frame_->broadcast(VOR_View::statusNeedsUpdating, const_cast<char*>(""));
}

void VOR_BookmarkBase::itemActivated(Widget widget, BMK_Node* entry) {
  if (!frame_ || !entry || !(BMK_KindIsLink(entry) || BMK_KindIsAlias(entry))) return;
  const char* address = BMK_EntryTargetAddress(entry);
  if (!address || !*address) return;
  const char* command = VOR_CommandNameIntern("openTargetUrl");
  char* params[2] = {const_cast<char*>(address), nullptr};
  // The address travels both as the call data and as the single parameter of the request. The
  // frame is asked whether it knows the command before anything is dispatched.
  VOR_CommandRequest request(VOR_CommandRequest::Callback, widget, nullptr, params, 1);
  if (!frame_->knowsCommand(command, const_cast<char*>(address), &request)) return;
  dispatchCommand(frame_, command, const_cast<char*>(address), &request);
}

// Fills four outputs, all XmUNSPECIFIED_PIXMAP at first. Only folders get the armed pair, which
// holds the open icon. A null entry counts as a plain folder; menuFor relies on this for the
// "more" cascade.
void VOR_BookmarkBase::entryIcons(BMK_Node* entry, Pixmap* pixmap, Pixmap* mask, Pixmap* armed, Pixmap* armedMask) {
  *pixmap = *mask = *armed = *armedMask = XmUNSPECIFIED_PIXMAP;
  if (!g_icons.display) return;
  int closed = -1, open = -1;
  if (!entry || BMK_KindIsFolder(entry)) {
    int kind = 0;
    if (entry) {
      bool isNew = entry == newBookmarksFolder(), isMenu = entry == menuFolder();
      char* toolbarName = nullptr;
      // The toolbar folder is recognised by name alone, so any folder with the configured name
      // gets the mark, at whatever depth it sits. The preference string is a copy and is freed
      // here.
      bool isToolbar = PREF_ReadStringCopy("custtoolbar.personal_toolbar_folder", &toolbarName) == 0 && toolbarName &&
                       *toolbarName && entry->name == toolbarName;
      free(toolbarName);
      kind = isNew && isMenu && isToolbar ? 6
             : isNew && isToolbar         ? 5
             : isNew && isMenu            ? 4
             : isToolbar                  ? 3
             : isMenu                     ? 2
             : isNew                      ? 1
                                          : 0;
    }
    // For example, a folder that is both the new-bookmarks and the toolbar folder has kind 5, so
    // closed is 4 + 10 = 14 and open is 15.
    closed = kFolder + 2 * kind;
    open = closed + 1;
  } else {
    const char* address = BMK_EntryTargetAddress(entry);
    // The scheme is tested before the change status, so a changed news or mail bookmark keeps its
    // news or mail icon.
    closed = HasScheme(address, "news:") || HasScheme(address, "snews:")     ? kNews
             : HasScheme(address, "mailbox:") || HasScheme(address, "IMAP:") ? kMail
             : BMK_ChangeStatus(entry) == 1                                  ? kChanged
                                                                             : kBookmark;
  }
  *pixmap = g_icons.pixmaps[closed];
  *mask = g_icons.masks[closed];
  if (open >= 0) {
    *armed = g_icons.pixmaps[open];
    *armedMask = g_icons.masks[open];
  }
}

void VOR_BookmarkBase::configureBmButton(Widget widget, BMK_Node* entry) {
  Pixmap p, m, a, am;
  entryIcons(entry, &p, &m, &a, &am);
  // The unspecified pixmap is set explicitly, so a button that already has an icon loses it when
  // the style becomes text only.
  if (TextOnlyToolbars()) p = m = XmUNSPECIFIED_PIXMAP;
  XtVaSetValues(widget, XmNlabelPixmap, p, XmNlabelPixmapMask, m, nullptr);
}

void VOR_BookmarkBase::configureBmCascade(Widget widget, BMK_Node* entry) {
  Pixmap p, m, a, am;
  entryIcons(entry, &p, &m, &a, &am);
  if (TextOnlyToolbars()) p = m = a = am = XmUNSPECIFIED_PIXMAP;
  XtVaSetValues(widget, XmNlabelPixmap, p, XmNlabelPixmapMask, m, nullptr);
  // The armed pixmap shows the folder open, so it is set only on a cascade that has a submenu to
  // open.
  if (VorCascadeSubMenu(widget)) XtVaSetValues(widget, XmNarmPixmap, a, XmNarmPixmapMask, am, nullptr);
}

// Folder labels carry the "HEADING" tag, which lets a font list give them their own font. Other
// entries are tagged for the bookmark window's charset, with a localized string as the fallback
// when that gives null.
XmString VOR_BookmarkBase::entryLabel(BMK_Node* entry) {
  char buffer[40];
  VOR_BookmarkLabelText(entry, labelCharset_, buffer);
  if (entry && BMK_KindIsFolder(entry)) return XmStringCreate(buffer, const_cast<char*>("HEADING"));
  XmString s = fe_XmStringForCharset(buffer, labelCharset_, nullptr, XmFONT_IS_FONT, nullptr);
  return s ? s : XmStringCreateLocalized(buffer);
}

// ---- Tree -------------------------------------------------------------------------------

BMK_Node* VOR_BookmarkBase::rootFolder() { return context_ ? BMK_Root(context_) : nullptr; }
BMK_Node* VOR_BookmarkBase::newBookmarksFolder() { return context_ ? BMK_NewBookmarksFolder(context_) : nullptr; }
BMK_Node* VOR_BookmarkBase::menuFolder() { return context_ ? BMK_MenuFolder(context_) : nullptr; }

// Looks only at the direct children of the root, unlike findFolderByName, which descends. The
// first folder with the name wins.
BMK_Node* VOR_BookmarkBase::findTopFolder(const char* name) {
  if (!name) return nullptr;
  for (BMK_Node* e = BMK_FirstChild(rootFolder()); e; e = BMK_NextSibling(e))
    if (BMK_KindIsFolder(e) && e->name == name) return e;
  return nullptr;
}

// Searches depth first and starts with the folder itself, so a match inside an early sibling is
// found before a later sibling of the same level.
BMK_Node* VOR_BookmarkBase::findFolderByName(BMK_Node* folder, const char* name) {
  if (!folder || !name || !BMK_KindIsFolder(folder)) return nullptr;
  if (folder->name == name) return folder;
  for (BMK_Node* e = BMK_FirstChild(folder); e; e = BMK_NextSibling(e))
    if (BMK_Node* found = findFolderByName(e, name)) return found;
  return nullptr;
}

BMK_Node* VOR_BookmarkBase::findEntryByAddress(BMK_Node* entry, const char* address) {
  if (!entry || !address) return nullptr;
  if (BMK_KindIsLink(entry) && entry->address == address) return entry;
  if (BMK_KindIsFolder(entry))
    for (BMK_Node* e = BMK_FirstChild(entry); e; e = BMK_NextSibling(e))
      if (BMK_Node* found = findEntryByAddress(e, address)) return found;
  return nullptr;
}

// Found by walking from the parent's first child. Null means the entry is the first child, has no
// parent, or is null itself; insertBefore handles these cases together.
BMK_Node* VOR_BookmarkBase::previousSibling(BMK_Node* entry) {
  BMK_Node* parent = entry ? BMK_Parent(entry) : nullptr;
  if (!parent) return nullptr;
  BMK_Node* previous = nullptr;
  for (BMK_Node* e = BMK_FirstChild(parent); e && e != entry; e = BMK_NextSibling(e)) previous = e;
  return previous;
}

bool VOR_BookmarkBase::hasSubfolders(BMK_Node* folder) {
  for (BMK_Node* e = folder ? BMK_FirstChild(folder) : nullptr; e; e = BMK_NextSibling(e))
    if (BMK_KindIsFolder(e)) return true;
  return false;
}

// ---- Drops ------------------------------------------------------------------------------

void VOR_BookmarkBase::setDropAddress(const char* address) { dropAddress_ = address ? address : ""; }
void VOR_BookmarkBase::setDropTitle(const char* title) { dropTitle_ = title ? title : ""; }
void VOR_BookmarkBase::setDropLastModified(time_t when) { dropLastModified_ = when; }

void VOR_BookmarkBase::shortenDropTitle(std::string* title) {
  if (title->size() > 7 && (title->compare(0, 7, "http://") == 0 || title->compare(0, 7, "file://") == 0))
    title->erase(0, 7);
}

void VOR_BookmarkBase::dropTitleFor(VOR_Frame* frame, ViewContext* bookmarkContext, const char* address,
                                    bool usePageTitle, std::string* title, time_t* lastModified) {
  *lastModified = 0;
  title->clear();
  if (!address) return;
  bool found = false;
  ViewContext* context = frame ? frame->getContext() : nullptr;
  // The frame's page is consulted only when the caller asks for it, and it counts only if its
  // address equals the dropped one exactly. Its modification time is taken even when the page has
  // no title.
  HistoryEntry* current = usePageTitle && context ? SHL_CurrentEntry(&context->history) : nullptr;
  const char* shown = current ? SHL_EntryAddress(current) : nullptr;
  if (shown && strcmp(shown, address) == 0) {
    const char* t = SHL_EntryTitle(current);
    if (t && *t) {
      *title = t;
      found = true;
    }
    *lastModified = static_cast<time_t>(SHL_EntryLastModified(current));
  }
  // The bookmark search supplies a title only; lastModified stays as set above, which is 0 unless
  // the frame's page matched.
  if (!found && bookmarkContext)
    if (BMK_Node* e = findEntryByAddress(BMK_Root(bookmarkContext), address))
      if (!e->name.empty()) *title = e->name, found = true;
  if (!found) *title = address;
  shortenDropTitle(title);
}

namespace {
// An empty or null address yields no entry, and the insert methods then do nothing. A missing
// title is replaced by the address.
BMK_Node* NewLink(const char* address, const char* title, time_t lastModified) {
  if (!address || !*address) return nullptr;
  return BMK_MakeLinkEntry(title && *title ? title : address, address, nullptr, static_cast<int64_t>(lastModified));
}
}  // namespace

void VOR_BookmarkBase::insertAfter(const char* address, const char* title, time_t lastModified, BMK_Node* entry) {
  BMK_Node* link = context_ ? NewLink(address, title, lastModified) : nullptr;
  if (!link) return;
  BMK_InsertAfter(context_, entry, link, true);
  // A parent shows that the tree has taken the link. Without one the link still belongs to this
  // method and is freed; the other insert methods follow the same rule.
  if (!BMK_Parent(link)) BMK_FreeEntry(link);
}

// Inserting before an entry is done as inserting after its previous sibling. With A, B and a drop
// above B, the link goes after A. Only a drop above a first child needs the second half, which
// puts the link at the head of the parent, or of the root folder when there is no parent.
void VOR_BookmarkBase::insertBefore(const char* address, const char* title, time_t lastModified, BMK_Node* entry) {
  if (BMK_Node* previous = previousSibling(entry)) {
    insertAfter(address, title, lastModified, previous);
    return;
  }
  BMK_Node* link = context_ ? NewLink(address, title, lastModified) : nullptr;
  if (!link) return;
  BMK_Node* parent = entry ? BMK_Parent(entry) : nullptr;
  BMK_InsertFirst(context_, parent ? parent : rootFolder(), link);
  if (!BMK_Parent(link)) BMK_FreeEntry(link);
}

void VOR_BookmarkBase::insertInto(const char* address, const char* title, time_t lastModified, BMK_Node* folder) {
  BMK_Node* link = context_ && folder && BMK_KindIsFolder(folder) ? NewLink(address, title, lastModified) : nullptr;
  if (!link) return;
  BMK_AddChildEntry(context_, folder, link);
  if (!BMK_Parent(link)) BMK_FreeEntry(link);
}

// Does nothing when the frame has no current history entry or the entry has no address. insertInto
// also rejects a null entry or one that is not a folder.
void VOR_BookmarkBase::fileCurrentPage(BMK_Node* folder) {
  ViewContext* context = frame_ ? frame_->getContext() : nullptr;
  HistoryEntry* current = context ? SHL_CurrentEntry(&context->history) : nullptr;
  const char* address = current ? SHL_EntryAddress(current) : nullptr;
  if (!address || !*address) return;
  const char* title = SHL_EntryTitle(current);
  insertInto(address, title && *title ? title : address, static_cast<time_t>(SHL_EntryLastModified(current)), folder);
}

// ---- Items ------------------------------------------------------------------------------

VOR_BookmarkBase::Item* VOR_BookmarkBase::attach(Widget widget, BMK_Node* entry) {
  // The record lives exactly as long as the widget, so it can serve as the closure of all the
  // item's callbacks. It is deleted in the destroy callback, not by the builder.
  auto* item = new Item{this, entry};
  XtAddCallback(widget, XmNdestroyCallback, ItemDestroyed, item);
  return item;
}

void VOR_BookmarkBase::ItemDestroyed(Widget, XtPointer closure, XtPointer) { delete static_cast<Item*>(closure); }

// Finds the pane that a new item should go into. While the last pane has room that is the answer;
// once it is full, its "more" cascade is found or made and the cascade's submenu is returned. The
// builders call this for each item, so a long folder spreads over a chain of panes.
Widget VOR_BookmarkBase::menuFor(Widget menu) {
  Widget target = VorMenuGetMoreMenu(menu, "bookmarkMoreButton");
  if (!VorMenuIsFull(target)) return target;
  Widget more = VorMenuFindLastMoreCascade(target, "bookmarkMoreButton");
  if (!more) {
    Widget pulldown = nullptr;
    VorMenuCreatePulldownPane(target, "bookmarkMoreButton", "bookmarkPulldown",
                              fancy_ ? vorBmCascadeWidgetClass : xmCascadeButtonWidgetClass, &more, &pulldown);
    if (fancy_) configureBmCascade(more, nullptr);
    else configureCascade(more, nullptr);
    XtManageChild(more);
  }
  Widget sub = VorCascadeSubMenu(more);
  // Without a submenu the item goes into the full pane, so it is still shown.
  return sub ? sub : target;
}

Widget VOR_BookmarkBase::createCascade(Widget menu, BMK_Node* folder, bool withoutSubmenu) {
  Widget parent = menuFor(menu);
  Arg args[4];
  Cardinal n = 0;
  XmString label = entryLabel(folder);
  XtSetArg(args[n], XmNlabelString, label), ++n;
  Widget pulldown = nullptr;
  // In folders-only mode a folder that holds just links would open an empty submenu, so it gets
  // none and can be picked directly.
  bool wantsSubmenu = !withoutSubmenu && BMK_FirstChild(folder) && (!foldersOnly_ || hasSubfolders(folder));
  if (wantsSubmenu) {
    // The pulldown is given the shell's visual, depth and colormap together, since X rejects a
    // window whose depth does not suit its visual.
    Widget shell = parent;
    while (shell && !XtIsShell(shell)) shell = XtParent(shell);
    Arg pargs[3];
    Cardinal pn = 0;
    XtSetArg(pargs[pn], XmNvisual, VorShellVisual(parent)), ++pn;
    XtSetArg(pargs[pn], XmNdepth, shell ? shell->core.depth : parent->core.depth), ++pn;
    XtSetArg(pargs[pn], XmNcolormap, shell ? shell->core.colormap : parent->core.colormap), ++pn;
    pulldown = XmCreatePulldownMenu(parent, const_cast<char*>("bookmarkPulldown"), pargs, pn);
    XtSetArg(args[n], XmNsubMenuId, pulldown), ++n;
  }
  Widget w = fancy_ ? VorCreateBmCascade(parent, "bookmarkCascadeButton", args, n)
                    : XmCreateCascadeButton(parent, const_cast<char*>("bookmarkCascadeButton"), args, n);
  // The widget keeps its own copy of the label, so the string is freed once the widget exists and
  // not earlier. The other builders do the same.
  XmStringFree(label);
  if (fancy_) configureBmCascade(w, folder);
  else configureCascade(w, folder);
  Item* item = attach(w, folder);
  if (pulldown) {
    // The submenu starts empty and is filled when it first opens, so building a menu costs one
    // level of the tree and not the whole of it.
    XtAddCallback(w, XmNcascadingCallback, FolderCascading, item);
    watchMenuShell(pulldown);
  }
  XtAddCallback(w, XmNactivateCallback, ItemActivate, item);
  XtManageChild(w);
  return w;
}

void VOR_BookmarkBase::fillSubmenu(Widget cascade, BMK_Node* folder) {
  Widget sub = VorCascadeSubMenu(cascade);
  if (!sub || !folder) return;
  // In folders-only mode the folder itself comes first, without a submenu. Its own cascade opens
  // the submenu, and this extra item is what lets the user pick the folder.
  if (foldersOnly_) {
    createCascade(sub, folder, true);
    createSeparator(sub);
  }
  addItems(sub, BMK_FirstChild(folder));
}

void VOR_BookmarkBase::FolderCascading(Widget w, XtPointer closure, XtPointer) {
  auto* item = static_cast<Item*>(closure);
  // Removed before the fill so that the submenu is filled only once; otherwise each opening would
  // append the items again. The closure must be the one given at registration, as Xt matches on
  // both.
  XtRemoveCallback(w, XmNcascadingCallback, FolderCascading, closure);
  item->base->fillSubmenu(w, item->entry);
  item->base->itemCascaded(w, item->entry);
}

Widget VOR_BookmarkBase::createMenuButton(Widget menu, BMK_Node* entry) {
  Widget parent = menuFor(menu);
  XmString label = entryLabel(entry);
  Arg args[1];
  XtSetArg(args[0], XmNlabelString, label);
  Widget w = fancy_ ? VorCreateBmButton(parent, "openTargetUrl", args, 1)
                    : XmCreatePushButton(parent, const_cast<char*>("openTargetUrl"), args, 1);
  XmStringFree(label);
  if (fancy_) configureBmButton(w, entry);
  else configureButton(w, entry);
  Item* item = attach(w, entry);
  XtAddCallback(w, XmNactivateCallback, ItemActivate, item);
  XtAddCallback(w, XmNarmCallback, ItemArm, item);
  XtAddCallback(w, XmNdisarmCallback, ItemDisarm, item);
  XtManageChild(w);
  return w;
}

Widget VOR_BookmarkBase::createSeparator(Widget parent) {
  // Only a RowColumn is treated as a menu whose items may overflow into a "more" pane. In any
  // other parent, such as a toolbar, the separator is created directly.
  bool menu = XmIsRowColumn(parent);
  Widget target = menu ? menuFor(parent) : parent;
  Widget w = XmCreateSeparator(target, const_cast<char*>(menu ? "menuPaneSeparator" : "toolBarSeparator"), nullptr, 0);
  configureSeparator(w, nullptr);
  XtManageChild(w);
  return w;
}

Widget VOR_BookmarkBase::createToolbarCascade(Widget toolbar, BMK_Node* folder) {
  XmString label = entryLabel(folder);
  Arg args[2];
  XtSetArg(args[0], XmNlabelString, label);
  XtSetArg(args[1], XmNuserData, folder);
  Widget w = VorCreateCascade(toolbar, "bookmarkCascade", args, 2);
  XmStringFree(label);
  configureToolbarCascade(w, folder);
  Item* item = attach(w, folder);
  if (Widget sub = VorCascadeSubMenu(w)) {
    // An empty folder has nothing to fill in, so it gets no cascading callback, but the shell of
    // its submenu is still watched for the end of a drop.
    if (BMK_FirstChild(folder)) XtAddCallback(w, XmNcascadingCallback, FolderCascading, item);
    watchMenuShell(sub);
  }
  XtAddCallback(w, XmNactivateCallback, ItemActivate, item);
  return w;
}

Widget VOR_BookmarkBase::createToolbarButton(Widget toolbar, BMK_Node* entry) {
  XmString label = entryLabel(entry);
  Arg args[2];
  XtSetArg(args[0], XmNlabelString, label);
  XtSetArg(args[1], XmNuserData, entry);
  Widget w = VorCreateButton(toolbar, "bookmarkButton", args, 2);
  XmStringFree(label);
  configureToolbarButton(w, entry);
  Item* item = attach(w, entry);
  XtAddCallback(w, XmNactivateCallback, ItemActivate, item);
  XtAddCallback(w, XmNarmCallback, ItemArm, item);
  XtAddCallback(w, XmNdisarmCallback, ItemDisarm, item);
  // By default enter and leave act like arm and disarm, so on a toolbar the status line follows
  // the pointer before a button is pressed.
  XtAddCallback(w, XmNenterCallback, ItemEnter, item);
  XtAddCallback(w, XmNleaveCallback, ItemLeave, item);
  return w;
}

void VOR_BookmarkBase::addItems(Widget menu, BMK_Node* first) {
  if (!Live(menu)) return;
  for (BMK_Node* e = first; e; e = BMK_NextSibling(e)) {
    if (BMK_KindIsFolder(e)) createCascade(menu, e, false);
    else if (foldersOnly_) continue;
    else if (BMK_KindIsDivider(e)) createSeparator(menu);
    else createMenuButton(menu, e);
  }
}

// One callback serves every kind of item. In drop mode a fancy item takes the dropped link at its
// accent; otherwise a Motif cascade over a folder files the frame's current page there, and the
// rest goes to itemActivated.
void VOR_BookmarkBase::ItemActivate(Widget w, XtPointer closure, XtPointer) {
  auto* item = static_cast<Item*>(closure);
  VOR_BookmarkBase* base = item->base;
  BMK_Node* entry = item->entry;
  if (base->isDropping() && (VorIsBmButton(w) || VorIsBmCascade(w))) {
    unsigned char accent = 0;
    XtVaGetValues(w, XmNaccentType, &accent, nullptr);
    // Local copies keep the address and title steady while the insertion changes the tree.
    std::string address = base->dropAddress_, title = base->dropTitle_;
    time_t when = base->dropLastModified_;
    if (accent == VorAccentBelow) base->insertAfter(address.c_str(), title.c_str(), when, entry);
    else if (accent == VorAccentAbove) base->insertBefore(address.c_str(), title.c_str(), when, entry);
    else if (accent == VorAccentBox) base->insertInto(address.c_str(), title.c_str(), when, entry);
    // Drop mode ends even when the accent matched none of the three positions and nothing was
    // inserted.
    base->endDrop();
    return;
  }
  if ((XmIsCascadeButton(w) || XmIsCascadeButtonGadget(w)) && entry && BMK_KindIsFolder(entry)) {
    base->fileCurrentPage(entry);
    return;
  }
  base->itemActivated(w, entry);
}

void VOR_BookmarkBase::ItemArm(Widget w, XtPointer closure, XtPointer) {
  auto* item = static_cast<Item*>(closure);
  item->base->itemArmed(w, item->entry);
}
void VOR_BookmarkBase::ItemDisarm(Widget w, XtPointer closure, XtPointer) {
  auto* item = static_cast<Item*>(closure);
  item->base->itemDisarmed(w, item->entry);
}
void VOR_BookmarkBase::ItemEnter(Widget w, XtPointer closure, XtPointer) {
  auto* item = static_cast<Item*>(closure);
  item->base->itemEntered(w, item->entry);
}
void VOR_BookmarkBase::ItemLeave(Widget w, XtPointer closure, XtPointer) {
  auto* item = static_cast<Item*>(closure);
  item->base->itemLeft(w, item->entry);
}

void VOR_BookmarkBase::watchMenuShell(Widget menu) {
  // The parent of a pulldown pane is its menu shell, and it is the shell that gets unmapped when
  // the menu closes.
  Widget shell = menu ? XtParent(menu) : nullptr;
  if (shell && XtIsShell(shell)) XtAddEventHandler(shell, StructureNotifyMask, False, ShellUnmapped, this);
}

void VOR_BookmarkBase::ShellUnmapped(Widget w, XtPointer closure, XEvent* event, Boolean*) {
  // StructureNotifyMask also delivers moves, resizes and maps, so everything but the unmap is
  // ignored.
  if (!event || event->type != UnmapNotify) return;
  auto* self = static_cast<VOR_BookmarkBase*>(closure);
  Widget cascade = VorAncestorFindByClass(w, vorCascadeWidgetClass, 0);
  Boolean armed = False;
  if (cascade) XtVaGetValues(cascade, XmNarmed, &armed, nullptr);
  // While the cascade above the shell is still armed the drop goes on. If no such cascade is
  // found, armed stays False and the unmap ends drop mode.
  if (!armed && self->isDropping()) self->endDrop();
}

// ---- The bookmarks menu -------------------------------------------------------------

VOR_BookmarkMenu::VOR_BookmarkMenu(ViewContext* bookmarkContext, Widget cascade, VOR_Frame* frame, bool foldersOnly,
                                   bool fancy)
    : VOR_BookmarkBase(bookmarkContext, frame, foldersOnly, fancy),
      cascade_(cascade),
      submenu_(VorCascadeSubMenu(cascade)),
      fixed_(submenu_ ? static_cast<int>(VorNumChildren(submenu_)) : 0) {
  // By now fixed_ holds the number of items the submenu had before any bookmark was added. Those
  // items stay in front through each rebuild, so nothing may be put among them later.
  Menus().push_back(this);
  XtAddCallback(cascade_, XmNdestroyCallback, CascadeDestroyed, this);
  if (submenu_) watchMenuShell(submenu_);
  XtAddCallback(cascade_, XmNcascadingCallback, RebuildOnCascading, this);
}

VOR_BookmarkMenu::~VOR_BookmarkMenu() {
  auto& menus = Menus();
  menus.erase(std::remove(menus.begin(), menus.end(), this), menus.end());
  // When the cascade is already being destroyed, or CascadeDestroyed has cleared the pointer, the
  // widget must not be touched. Otherwise both callbacks come off, since they carry this object as
  // their closure.
  if (Live(cascade_)) {
    XtRemoveCallback(cascade_, XmNdestroyCallback, CascadeDestroyed, this);
    XtRemoveCallback(cascade_, XmNcascadingCallback, RebuildOnCascading, this);
  }
  if (submenu_ && XtParent(submenu_) && Live(XtParent(submenu_)))
    XtRemoveEventHandler(XtParent(submenu_), StructureNotifyMask, False, ShellUnmapped, this);
}

VOR_BookmarkMenu* VOR_BookmarkMenu::forCascade(Widget cascade) {
  for (VOR_BookmarkMenu* m : Menus())
    if (m->cascade_ == cascade) return m;
  return nullptr;
}

// The cascade's destruction deletes the menu object. Both widget pointers are cleared first so
// that the destructor makes no Xt calls on widgets that are going away.
void VOR_BookmarkMenu::CascadeDestroyed(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_BookmarkMenu*>(closure);
  self->cascade_ = nullptr;
  self->submenu_ = nullptr;
  delete self;
}

void VOR_BookmarkMenu::RebuildOnCascading(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_BookmarkMenu*>(closure);
  XtRemoveCallback(w, XmNcascadingCallback, RebuildOnCascading, closure);
  // Xt may still call a callback removed while its list runs.
  if (!self->rebuildPending_) return;
  // Cleared before the rebuild, so a bookmark change that arrives during it sets the flag again
  // and is handled at the next opening.
  self->rebuildPending_ = false;
  self->rebuild();
  if (self->submenu_ && !XtIsRealized(self->submenu_)) XtRealizeWidget(self->submenu_);
}

void VOR_BookmarkMenu::rebuild() {
  if (!Live(submenu_)) return;
  // The hidden bookmark window is made after the first window is up; a menu
  // opened before that makes it.
  if (!context_ && fe_BookmarkWindowFrame()) {
    context_ = fe_BookmarkWindowContext();
    labelCharset_ = I18N_WindowCharsetOrDefault(context_);
  }
  // The child list is copied because destroying and unmanaging children can change the widget's
  // own array during the loop.
  std::vector<Widget> kids(VorChildrenList(submenu_), VorChildrenList(submenu_) + VorNumChildren(submenu_));
  for (size_t i = static_cast<size_t>(fixed_); i < kids.size(); ++i)
    if (Live(kids[i])) {
      // Inside a callback Xt puts off the actual destruction, so unmanaging takes the old items
      // out of the layout at once. With fixed_ at 3 and 10 children, the children at indexes 3 to
      // 9 go.
      XtUnmanageChild(kids[i]);
      XtDestroyWidget(kids[i]);
    }
  BMK_Node* folder = menuFolder();
  if (!folder) return;
  if (foldersOnly_) {
    createCascade(submenu_, folder, true);
    createSeparator(submenu_);
  }
  addItems(submenu_, BMK_FirstChild(folder));
}

void VOR_BookmarkMenu::bookmarksChanged() {
  if (!Live(cascade_)) return;
  rebuildPending_ = true;
  // Removing before adding keeps a single registration: three changes before the next opening
  // still cause one rebuild.
  XtRemoveCallback(cascade_, XmNcascadingCallback, RebuildOnCascading, this);
  XtAddCallback(cascade_, XmNcascadingCallback, RebuildOnCascading, this);
}

// Only the leading fixed items are touched, and of those only push and cascade buttons. The second
// bound covers a submenu that has fewer children than it had at construction.
void VOR_BookmarkMenu::setFixedSensitive(bool sensitive) {
  if (!Live(submenu_)) return;
  for (int i = 0; i < fixed_ && i < static_cast<int>(VorNumChildren(submenu_)); ++i) {
    Widget w = VorChildrenList(submenu_)[i];
    if (XmIsPushButton(w) || XmIsPushButtonGadget(w) || XmIsCascadeButton(w) || XmIsCascadeButtonGadget(w))
      XtSetSensitive(w, sensitive);
  }
}

void VOR_BookmarkMenu::startDrop() {
  // The items are rebuilt at once, without waiting for the cascade to open, so that the drop meets
  // the current entries. The fixed items then go insensitive because they stand for no bookmark to
  // insert beside.
  rebuild();
  VorBmAccentSetBoxOnly(0);
  VorBmAccentEnable();
  setFixedSensitive(false);
}

void VOR_BookmarkMenu::endDrop() {
  VorBmAccentDisable();
  setFixedSensitive(true);
}

// Filing shares the accent switch with dropping, so isDropping is true here too. With the accent
// limited to the box, ItemActivate puts the link into the chosen folder and not beside it.
void VOR_BookmarkMenu::startFiling() {
  VorBmAccentSetBoxOnly(1);
  VorBmAccentEnable();
}

void VOR_BookmarkMenu::endFiling() {
  VorBmAccentDisable();
  VorBmAccentSetBoxOnly(0);
}

void VOR_BookmarkMenuGenerator(Widget cascade, void* foldersOnly, VOR_Frame* frame) {
  if (!Live(cascade) || !VorCascadeSubMenu(cascade)) return;
  // The pointer is not kept: the object registers itself in Menus and is deleted with its cascade.
  // The context may still be null here, in which case rebuild fetches it at a later opening.
  new VOR_BookmarkMenu(fe_BookmarkWindowContext(), cascade, frame, foldersOnly != nullptr, true);
}
