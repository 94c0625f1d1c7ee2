// The window list and the related-links menu.
#include "xframe/listmenus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/IntrinsicP.h>
#include <Xm/CascadeB.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>

#include "charset/csdoc.h"
#include "charset/csmbtext.h"
#include "history/rlcontext.h"
#include "history/rlinit.h"
#include "net/neturl.h"
#include "runtime/xp_list.h"
#include "widgets/Cascade.h"
#include "widgets/Primitive.h"
#include "widgets/Util.h"
#include "xframe/app.h"
#include "xframe/command.h"
#include "xframe/frame.h"
#include "xframe/frameint.h"
#include "xframe/view.h"
#include "xview/xvtext.h"

namespace {
// XtDestroyWidget sets being_destroyed at once but may free the widget later, so a widget in
// between counts as gone here.
bool Live(Widget w) { return w && !w->core.being_destroyed; }
}  // namespace

// ---- The window list ---------------------------------------------------------------------

VOR_FrameListMenu::VOR_FrameListMenu(Widget cascade, VOR_Frame* frame)
    : frame_(frame),
      cascade_(cascade),
      submenu_(VorCascadeSubMenu(cascade)),
      fixed_(submenu_ ? static_cast<int>(VorNumChildren(submenu_)) : 0) {
  XtAddCallback(cascade_, XmNcascadingCallback, Cascading, this);
  XtAddCallback(cascade_, XmNdestroyCallback, Destroyed, this);
}

// The callbacks carry this object as their closure, so a cascade that outlives it must lose them.
VOR_FrameListMenu::~VOR_FrameListMenu() {
  if (Live(cascade_)) {
    XtRemoveCallback(cascade_, XmNcascadingCallback, Cascading, this);
    XtRemoveCallback(cascade_, XmNdestroyCallback, Destroyed, this);
  }
}

void VOR_FrameListMenu::Destroyed(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_FrameListMenu*>(closure);
  // With the field cleared, the destructor leaves the callback lists of the dying widget alone.
  self->cascade_ = nullptr;
  delete self;
}

void VOR_FrameListMenu::Cascading(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_FrameListMenu*>(closure)->fill();
}

// fill() numbers its items from this list and Activate() looks the number up in it, so both must
// use the same filter and order.
std::vector<VOR_Frame*> VOR_FrameListMenu::shownFrames() {
  std::vector<VOR_Frame*> out;
  XPObjectList* cursor = VOR_VellumoApp::singleton()->allFrames();
  while (auto* f = static_cast<VOR_Frame*>(XP_ListStepObject(&cursor)))
    if (Live(f->mainWidget()) && f->isManaged()) out.push_back(f);
  return out;
}

// Runs at each opening. Items made earlier are relabelled and reused, missing ones are created,
// and surplus ones are unmanaged rather than destroyed. Generated items therefore keep their child
// positions, which Activate() relies on.
void VOR_FrameListMenu::fill() {
  if (!Live(submenu_)) return;
  std::vector<VOR_Frame*> frames = shownFrames();
  std::vector<Widget> items;
  // The first fixed_ children were in the menu before this object was made, and they are never
  // relabelled or hidden.
  for (Cardinal i = static_cast<Cardinal>(fixed_); i < VorNumChildren(submenu_); ++i)
    if (Live(VorChildrenList(submenu_)[i])) items.push_back(VorChildrenList(submenu_)[i]);
  // With three items left from earlier and five shown frames, two more are made; with fewer frames
  // than items the loop does nothing.
  while (items.size() < frames.size()) {
    Widget w = XmCreatePushButtonGadget(submenu_, const_cast<char*>("windowListRaiseItem"), nullptr, 0);
    XtAddCallback(w, XmNactivateCallback, Activate, this);
    items.push_back(w);
  }
  int charset = I18N_WindowCharsetOrDefault(frame_ ? frame_->getContext() : nullptr);
  for (size_t k = 0; k < items.size(); ++k) {
    if (k >= frames.size()) {
      XtUnmanageChild(items[k]);
      continue;
    }
    char* title = frames[k]->getTitle();
    char text[1100];
    // The buffer bounds a very long title before it is shortened for display; a null title leaves
    // just the number, as in "2. ".
    snprintf(text, sizeof text, "%d. %s", static_cast<int>(k + 1), title ? title : "");
    // getTitle() hands over a heap copy, so it is freed in each round, once the text has been
    // built from it.
    free(title);
    char cut[40];
    // The limit is 39 for a buffer of 40, which leaves room for the terminating null.
    I18N_MidTruncate(charset, text, cut, sizeof cut - 1);
    XmString label = fe_XmStringForCharset(cut, charset, nullptr, XmFONT_IS_FONT, nullptr);
    if (!label) label = XmStringCreateLocalized(cut);
    XtVaSetValues(items[k], XmNlabelString, label, nullptr);
    XmStringFree(label);
    XtManageChild(items[k]);
  }
  if (XtIsRealized(submenu_)) XmUpdateDisplay(submenu_);
}

void VOR_FrameListMenu::Activate(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_FrameListMenu*>(closure);
  // The number comes from the item's place among the children: with three fixed items, child index
  // 4 gives 4 - 3 + 1 = 2, the second frame. A child before the generated ones gives zero or less
  // and is ignored.
  int k = VorChildIndexInParent(w) - self->fixed_ + 1;
  if (k <= 0) return;
  // The frames as they are now: a window closed since the menu opened
  // leaves its number to the next one.
  std::vector<VOR_Frame*> frames = shownFrames();
  // If so many windows have closed that the number is past the end, the choice does nothing.
  if (static_cast<size_t>(k) <= frames.size()) frames[static_cast<size_t>(k) - 1]->manage();
}

// ---- Related links -----------------------------------------------------------------------

namespace {

// Counts the entries added to one menu pane; each submenu starts again from zero, and skipped
// nodes don't count.
constexpr int kLinksPerLevel = 50;

// Copies siblings in a loop and children by recursion. calloc leaves next null, so the copy is a
// properly ended list after every step, and running out of memory gives a shorter list instead of
// a broken one.
RLNode* CopyTree(const RLNode* node) {
  RLNode* head = nullptr;
  RLNode** tail = &head;
  for (; node; node = node->next) {
    auto* copy = static_cast<RLNode*>(calloc(1, sizeof(RLNode)));
    if (!copy) break;
    copy->kind = node->kind;
    copy->name = node->name ? strdup(node->name) : nullptr;
    copy->address = node->address ? strdup(node->address) : nullptr;
    copy->children = CopyTree(node->children);
    *tail = copy;
    tail = &copy->next;
  }
  return head;
}

void FreeTree(RLNode* node) {
  while (node) {
    // The sibling pointer must be read before the node holding it is freed.
    RLNode* next = node->next;
    FreeTree(node->children);
    free(node->name);
    free(node->address);
    free(node);
    node = next;
  }
}

}  // namespace

// What one link item needs when it is used. It has its own copy of the address because setURL()
// can free the node tree while the item's widget still exists. The item's destroy callback deletes
// it.
struct VOR_RelatedLinksMenu::Link {
  VOR_RelatedLinksMenu* menu;
  std::string address;
  bool newWindow;
};

namespace {
std::vector<VOR_RelatedLinksMenu*>& RelatedMenus() {
  static std::vector<VOR_RelatedLinksMenu*> all;
  return all;
}
}  // namespace

// Finds the menu through the registry that the constructor and destructor maintain, so it works
// even when the cascade's instance pointer belongs to something else.
VOR_RelatedLinksMenu* VOR_RelatedLinksMenu::forCascade(Widget cascade) {
  for (VOR_RelatedLinksMenu* m : RelatedMenus())
    if (m->cascade_ == cascade) return m;
  return nullptr;
}

VOR_RelatedLinksMenu::VOR_RelatedLinksMenu(VOR_Frame* frame, Widget cascade)
    : frame_(frame), cascade_(cascade), submenu_(VorCascadeSubMenu(cascade)) {
  RelatedMenus().push_back(this);
  related_ = RL_NewContext();
  if (related_) RL_SetCallback(related_, AnswerArrived, this);
  XtVaSetValues(cascade_, XmNmappingDelay, 100, nullptr);
  XtAddCallback(cascade_, XmNcascadingCallback, Cascading, this);
  XtAddCallback(cascade_, XmNdestroyCallback, Destroyed, this);
}

VOR_RelatedLinksMenu::~VOR_RelatedLinksMenu() {
  auto& all = RelatedMenus();
  for (auto it = all.begin(); it != all.end(); ++it)
    if (*it == this) {
      all.erase(it);
      break;
    }
  RL_FreeContext(related_);
  FreeTree(items_);
  if (Live(cascade_)) {
    XtRemoveCallback(cascade_, XmNcascadingCallback, Cascading, this);
    XtRemoveCallback(cascade_, XmNdestroyCallback, Destroyed, this);
  }
}

void VOR_RelatedLinksMenu::Destroyed(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_RelatedLinksMenu*>(closure);
  self->cascade_ = nullptr;
  delete self;
}

void VOR_RelatedLinksMenu::Cascading(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_RelatedLinksMenu*>(closure)->fill();
}

// Only the data changes here; widgets from the last opening stay until fill() rebuilds the
// submenu. A null address counts as empty.
void VOR_RelatedLinksMenu::setURL(const char* address) {
  address_ = address ? address : "";
  // A new page has none of the old page's links.
  FreeTree(items_);
  items_ = nullptr;
  if (related_) RL_SetAddress(related_, address_.c_str());
}

void VOR_RelatedLinksMenu::AnswerArrived(void* closure, RL_Context*) {
  auto* self = static_cast<VOR_RelatedLinksMenu*>(closure);
  // An open menu shows the answer at once; a closed one when it opens.
  if (Live(self->submenu_) && XtIsManaged(self->submenu_)) self->fill();
}

void VOR_RelatedLinksMenu::setItems(const RLNode* items) {
  // The old tree goes before the new one is copied, so the argument must not point into items_.
  FreeTree(items_);
  items_ = CopyTree(items);
}

void VOR_RelatedLinksMenu::fill() {
  if (!Live(submenu_)) return;
  // Without a request address in the context, the links last given to setItems() stay in use.
  if (related_ && *RL_RequestAddress(related_)) setItems(RL_GetItems(related_));
  // Unlike the window list, this submenu is rebuilt from nothing, so it can't hold permanent
  // items.
  VorChildrenDestroy(submenu_);
  addItems(submenu_, items_);
}

// Kind 1 is a group that becomes a submenu by recursion, 2 a separator, 3 a link for this window
// and 4 a link for a new one. Other kinds are skipped. Of 60 links in one level, the first 50 are
// shown.
void VOR_RelatedLinksMenu::addItems(Widget menu, const RLNode* first) {
  int added = 0;
  for (const RLNode* n = first; n && added < kLinksPerLevel; n = n->next) {
    if (n->kind == 1) {
      Widget cascade = nullptr, pulldown = nullptr;
      VorMenuCreatePulldownPane(menu, "relatedCascade", "relatedSubmenu", xmCascadeButtonWidgetClass, &cascade,
                                &pulldown);
      if (n->name) VorSetXmStringResource(cascade, XmNlabelString, XmFONTLIST_DEFAULT_TAG, n->name);
      addItems(pulldown, n->children);
      XtManageChild(cascade);
    } else if (n->kind == 2) {
      XtVaCreateManagedWidget("separator", xmSeparatorWidgetClass, menu, XmNshadowThickness, 2, nullptr);
    } else if (n->kind == 3 || n->kind == 4) {
      // A link without a name shows its address; with neither, it gets no item.
      const char* title = n->name && *n->name ? n->name : n->address;
      if (!title || !*title) continue;
      int charset = I18N_WindowCharsetOrDefault(nullptr);
      char cut[61];
      I18N_MidTruncate(charset, title, cut, 60);
      XmString label = fe_XmStringForCharset(cut, charset, nullptr, XmFONT_IS_FONT, nullptr);
      if (!label) label = XmStringCreateLocalized(cut);
      Widget w = XtVaCreateWidget("openTargetUrl", xmPushButtonWidgetClass, menu, XmNlabelString, label, nullptr);
      XmStringFree(label);
      auto* link = new Link{this, n->address ? n->address : "", n->kind == 4};
      // From here the widget owns the link record, which the other three callbacks share as their
      // closure.
      XtAddCallback(w, XmNdestroyCallback, LinkDestroyed, link);
      XtAddCallback(w, XmNactivateCallback, Activate, link);
      XtAddCallback(w, XmNarmCallback, Arm, link);
      XtAddCallback(w, XmNdisarmCallback, Disarm, link);
      XtManageChild(w);
    } else {
      continue;
    }
    ++added;
  }
}

void VOR_RelatedLinksMenu::LinkDestroyed(Widget, XtPointer closure, XtPointer) { delete static_cast<Link*>(closure); }

void VOR_RelatedLinksMenu::Activate(Widget w, XtPointer closure, XtPointer) {
  auto* link = static_cast<Link*>(closure);
  VOR_Frame* frame = link->menu->frame_;
  if (link->address.empty()) return;
  // A new window needs no frame, so this case comes before the frame check.
  if (link->newWindow) {
    fe_OpenBrowserWindow(link->address.c_str());
    return;
  }
  if (!frame) return;
  URLRecord* url = NET_AllocURLRecord(link->address.c_str(), 0);
  if (!url) return;
  VOR_CommandRequest request(VOR_CommandRequest::Callback, w);
  const char* command = VOR_CommandNameIntern("openUrl");
  // The record goes along with the command when the frame knows it; otherwise nobody has taken it
  // and it is released here.
  if (frame->knowsCommand(command, url, &request)) frame->runCommand(command, url, &request);
  else NET_ReleaseURLRecord(url);
}

// While an item is armed its address is broadcast as the status text; Disarm() replaces it with an
// empty one.
void VOR_RelatedLinksMenu::Arm(Widget, XtPointer closure, XtPointer) {
  auto* link = static_cast<Link*>(closure);
  if (link->menu->frame_)
    link->menu->frame_->broadcast(VOR_View::statusNeedsUpdating, const_cast<char*>(link->address.c_str()));
}

void VOR_RelatedLinksMenu::Disarm(Widget, XtPointer closure, XtPointer) {
  auto* link = static_cast<Link*>(closure);
  if (link->menu->frame_) link->menu->frame_->broadcast(VOR_View::statusNeedsUpdating, const_cast<char*>(""));
}

void VOR_FrameListMenuGenerator(Widget cascade, void*, VOR_Frame* frame) {
  // The pointer isn't kept: the object hangs on the cascade's callbacks and deletes itself when
  // the cascade is destroyed.
  if (Live(cascade) && VorCascadeSubMenu(cascade)) new VOR_FrameListMenu(cascade, frame);
}

void VOR_RelatedLinksMenuGenerator(Widget cascade, void*, VOR_Frame* frame) {
  if (!Live(cascade) || !VorCascadeSubMenu(cascade)) return;
  auto* menu = new VOR_RelatedLinksMenu(frame, cascade);
  // A VOR_Button's cascade keeps its button there; the bar finds the menu
  // by its cascade instead.
  if (!VorInstancePointer(cascade)) XtVaSetValues(cascade, XmNinstancePointer, menu, nullptr);
}
