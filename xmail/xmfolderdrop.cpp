// The folder picker (xmfolderdrop.h). Positions count from 0 here and from
// 1 in the combo box.
#include "xmail/xmfolderdrop.h"

#include <cstring>
#include <memory>
#include <string>

#include <Xm/TextF.h>

#include "compat/combobox/vorcombo.h"
#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgmast.h"
#include "xframe/app.h"
#include "xmail/xmfolderview.h"
#include "xmail/xmfront.h"
#include "xmail/xmview.h"

// Keeps a combo box in step with the mail folder tree. rebuild() walks the tree through the filter
// into three parallel arrays (folder, pickable, label), whose index is the box's row less one, and
// hands the labels to the box. A choice in the box reaches pick(), which records the row in
// selected_ (-1 for none) and broadcasts the folder. A change notice refreshes the list at once
// and leaves dirty_ set, so the next opening, or a call that needs the list sooner, reads the tree
// again.
const char* VOR_FolderDropdown::folderSelected = "VOR_FolderDropdown::folderSelected";

namespace {
// Sets all three filter bits (1 + 2 + 4), so each folder is listed, walked into and pickable.
int EveryFolder(MSG_FolderInfo*) { return 7; }

// Selects the item and shows its text: the box's text keeps the item picked
// before when only the list's selection changes.
void SelectShown(Widget box, int position, const char* label) {
  VorComboBoxSelectPos(box, position);
  Widget text = VorComboBoxTextField(box);
  if (!text || !label) return;
  // The string is a copy that the caller must free; XtFree accepts null.
  char* now = XmTextFieldGetString(text);
  if (!now || strcmp(now, label) != 0) XmTextFieldSetString(text, const_cast<char*>(label));
  XtFree(now);
}
// Folder names can come from servers: labels are bounded.
constexpr size_t kMaxName = 1023;
}  // namespace

VOR_FolderDropdown::VOR_FolderDropdown(VOR_Component* topComponent, Widget parent)
    : VOR_Component(topComponent), filter_(EveryFolder) {
  // X refuses a window whose visual, depth and colormap do not match, so all three are taken
  // together from the nearest shell. With no visual found none is passed, and the box uses its
  // defaults.
  Widget shell = parent;
  while (shell && !XtIsShell(shell)) shell = XtParent(shell);
  Visual* visual = nullptr;
  Colormap colormap = 0;
  int depth = 0;
  if (shell) XtVaGetValues(shell, XmNvisual, &visual, XmNcolormap, &colormap, XmNdepth, &depth, nullptr);
  Arg args[3];
  Cardinal n = 0;
  if (visual) {
    XtSetArg(args[n], XmNvisual, visual), ++n;
    XtSetArg(args[n], XmNcolormap, colormap), ++n;
    XtSetArg(args[n], XmNdepth, depth), ++n;
  }
  setMainWidget(VorCreateDropDownList(parent, "folderDropdown", 30, 20, args, n));
  VorComboBoxAddSelectionCallback(main_, Selected, this);
  VorComboBoxAddPostCallback(main_, Posting, this);
  VOR_NotificationCenter* app = VOR_VellumoApp::singleton();
  for (VOR_NotificationCenter* from : {static_cast<VOR_NotificationCenter*>(top_), app}) {
    if (!from) continue;
    from->subscribe(VOR_MNView::foldersHaveChanged, this, ChangedHandler);
    from->subscribe(VOR_MNView::newsgroupsHaveChanged, this, ChangedHandler);
  }
}

VOR_FolderDropdown::~VOR_FolderDropdown() {
  VOR_NotificationCenter* app = VOR_VellumoApp::singleton();
  // Mirrors the constructor's loop: a notice subscribed there has to be dropped here from the same
  // two centers.
  for (VOR_NotificationCenter* from : {static_cast<VOR_NotificationCenter*>(top_), app}) {
    if (!from) continue;
    from->unsubscribe(VOR_MNView::foldersHaveChanged, this, ChangedHandler);
    from->unsubscribe(VOR_MNView::newsgroupsHaveChanged, this, ChangedHandler);
  }
  if (boldUnread_ && app) app->unsubscribe(VOR_MNView::folderChromeNeedsUpdating, this, ChromeHandler);
}

// Does not rebuild: the filter counts from the next reading of the tree, so callers follow it with
// refresh(). Null brings back the default filter.
void VOR_FolderDropdown::setFilter(Filter filter) { filter_ = filter ? filter : EveryFolder; }

void VOR_FolderDropdown::setBoldUnread(bool bold) {
  if (bold && !boldUnread_)
    VOR_VellumoApp::singleton()->subscribe(VOR_MNView::folderChromeNeedsUpdating, this, ChromeHandler);
  boldUnread_ = bold;
}

MSG_FolderInfo* VOR_FolderDropdown::itemAt(int position) const {
  return position >= 0 && position < itemCount() ? items_[position] : nullptr;
}

// The pointer is into labels_, so it holds only until the next rebuild or relabelling of that row.
const char* VOR_FolderDropdown::labelAt(int position) const {
  return position >= 0 && position < itemCount() ? labels_[position].data() : nullptr;
}

// Compares addresses and never reads the folder, so refresh() can ask about one that has since
// left the tree.
int VOR_FolderDropdown::positionOf(MSG_FolderInfo* folder) const {
  for (int i = 0; folder && i < itemCount(); ++i)
    if (items_[i] == folder) return i;
  return -1;
}

void VOR_FolderDropdown::makeLabel(MSG_FolderInfo* folder, std::vector<char>* out) const {
  const char* name = folder->BestDisplayName();
  if (!name || !*name) name = folder->FolderName();
  if (!name) name = "";
  int level = folder->TreeDepth();
  // One space for each level below the first: depth 1 gets none, depth 3 gets two.
  std::string label(level > 1 ? level - 1 : 0, ' ');
  label.append(name, strnlen(name, kMaxName));
  out->assign(label.begin(), label.end());
  out->push_back('\0');
}

// Depth first, parents before their children; the starting folder itself is not listed. Bit 2
// without bit 1 hides a folder but still lists what is under it, and those children keep the
// indent of their real depth.
void VOR_FolderDropdown::visit(MSG_FolderInfo* folder) {
  for (int i = 0; i < folder->ChildCount(); ++i) {
    MSG_FolderInfo* child = folder->ChildAt(i);
    int bits = filter_(child);
    if (bits & 1) {
      // The three arrays must grow together, since one index serves them all.
      items_.push_back(child);
      pickable_.push_back(bits & 4);
      labels_.emplace_back();
      makeLabel(child, &labels_.back());
    }
    if (bits & 2) visit(child);
  }
}

void VOR_FolderDropdown::rebuild() {
  items_.clear();
  pickable_.clear();
  labels_.clear();
  MSG_Master* master = fe_EnsureMailMaster();
  if (MSG_FolderInfo* root = master ? master->FolderTreeRoot() : nullptr) visit(root);
  std::vector<const char*> texts;
  // A plain array, because std::vector<bool> packs its bits and cannot be passed as a bool
  // pointer.
  std::unique_ptr<bool[]> bold(new bool[items_.size() + 1]);
  for (int i = 0; i < itemCount(); ++i) {
    texts.push_back(labels_[i].data());
    bold[i] = boldUnread_ && items_[i]->UnreadCount() > 0;
  }
  VorComboBoxSetItems(main_, texts.data(), bold.get(), itemCount());
  dirty_ = false;
}

void VOR_FolderDropdown::refresh() {
  // Taken before the rebuild, because selected_ is an index into the old list and the folder may
  // come back at another row.
  MSG_FolderInfo* shown = itemAt(selected_);
  rebuild();
  int position = positionOf(shown);
  if (position >= 0) {
    selected_ = position;
    // Selecting the same position again leaves the text field as it was,
    // with a renamed folder's old name.
    SelectShown(main_, position + 1, labelAt(position));
    return;
  }
  selected_ = -1;
  // The folder shown is gone, or there was none: the first pickable row is picked as if by the
  // user, broadcast included.
  for (int i = 0; i < itemCount(); ++i) {
    if (pickable_[i]) {
      pick(i);
      return;
    }
  }
  VorComboBoxSelectPos(main_, 0);
}

MSG_FolderInfo* VOR_FolderDropdown::selectedFolder() {
  // Asks the box, not selected_. Box row 3 is items_[2]; no selection (0) becomes -1 and gives
  // null, as does a row that is listed but not pickable.
  int position = VorComboBoxSelectedPos(main_) - 1;
  return position >= 0 && position < itemCount() && pickable_[position] ? items_[position] : nullptr;
}

void VOR_FolderDropdown::showFolder(MSG_FolderInfo* folder, bool announce) {
  if (dirty_) rebuild();
  int position = positionOf(folder);
  // Server folders join the tree as they are discovered, with no notice
  // to the picker: a folder it lacks sends it to the tree again.
  if (position < 0 && folder) {
    rebuild();
    position = positionOf(folder);
  }
  // A folder that is not listed or not pickable leaves the box's selection alone.
  if (position < 0 || !pickable_[position]) return;
  if (announce) {
    pick(position);
  } else {
    // The quiet path: no broadcast, and no folder window is opened even when openServers_ is set.
    selected_ = position;
    SelectShown(main_, position + 1, labelAt(position));
  }
}

void VOR_FolderDropdown::pick(int position) {
  // With row 2 selected, a click on an unpickable row 5 turns into pick(2): the box goes back to
  // row 2 and its folder is broadcast again. With nothing selected yet, itemAt(-1) is null and the
  // box's selection is cleared.
  if (position < 0 || position >= itemCount() || !pickable_[position]) position = selected_;
  MSG_FolderInfo* folder = itemAt(position);
  if (!folder) {
    VorComboBoxSelectPos(main_, 0);
    return;
  }
  uint32_t flags = folder->FlagWord();
  // The first case needs both flags and depth 1: 0xC opens the window at depth 1 but not at depth
  // 2. Flag 0x2 is enough at any depth.
  if (openServers_ && (((flags & 0x8) && (flags & 0x4) && folder->TreeDepth() == 1) || (flags & 0x2)))
    fe_OpenFolderWindow(nullptr, nullptr, nullptr, folder);
  selected_ = position;
  // The box is updated before the broadcast, so a handler that calls selectedFolder() gets the new
  // folder.
  SelectShown(main_, position + 1, labelAt(position));
  broadcast(folderSelected, folder);
}

void VOR_FolderDropdown::showPath(const char* path) {
  if (!path) return;
  for (int i = 0; i < itemCount(); ++i) {
    MSG_FolderInfoMail* mail = items_[i]->AsMailFolder();
    if (mail && mail->Path() && strcmp(mail->Path(), path) == 0) {
      selected_ = i;
      VorComboBoxSelectPos(main_, i + 1);
      return;
    }
  }
}

void VOR_FolderDropdown::onFoldersChanged() {
  refresh();
  // Set after refresh(), whose rebuild clears it; set before, it would be lost and the next
  // opening would not read the tree again.
  dirty_ = true;
}

void VOR_FolderDropdown::onFolderChrome(VOR_NotificationCenter*, void*, MSG_FolderInfo* folder) {
  if (dirty_) rebuild();
  int position = positionOf(folder);
  if (position < 0) return;
  // Only this row is relabelled and replaced; the rest of the list stays as it is.
  makeLabel(folder, &labels_[position]);
  VorComboBoxReplacePos(main_, position + 1, labels_[position].data(), boldUnread_ && folder->UnreadCount() > 0);
}

void VOR_FolderDropdown::Selected(Widget, XtPointer closure, XtPointer call) {
  auto* cbs = static_cast<VorComboBoxCallbackStruct*>(call);
  if (cbs) static_cast<VOR_FolderDropdown*>(closure)->pick(cbs->itemPosition - 1);
}

void VOR_FolderDropdown::Posting(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_FolderDropdown*>(closure);
  // Brings the list up to date as it opens. The rebuild clears dirty_, so later openings cost
  // nothing until the next change.
  if (self->dirty_) self->refresh();
}

void VOR_FolderDropdown::ChangedHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_FolderDropdown*>(self)->onFoldersChanged();
}

void VOR_FolderDropdown::ChromeHandler(VOR_NotificationCenter* center, VOR_NotificationCenter* self, void* clientData,
                                       void* folder) {
  static_cast<VOR_FolderDropdown*>(self)->onFolderChrome(center, clientData, static_cast<MSG_FolderInfo*>(folder));
}
