// The personal toolbar. Its buttons point at entries of the bookmark tree;
// any change of the tree rebuilds them at once, so no button outlives the
// entry it stands for.
#include "xframe/personaltb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/Separator.h>

#include "history/bmtree.h"
#include "history/ghist.h"
#include "prefs/prefapi.h"
#include "widgets/Button.h"
#include "widgets/Cascade.h"
#include "widgets/Manager.h"
#include "widgets/Primitive.h"
#include "widgets/ToolBar.h"
#include "widgets/ToolItem.h"
#include "widgets/Util.h"
#include "xframe/app.h"
#include "xframe/bmwindow.h"
#include "xframe/dragsites.h"
#include "xframe/frame.h"
#include "xframe/logo.h"

namespace {

constexpr const char* kDefaultFolderName = "Personal Toolbar Folder";

// True only when the preference was read and is 1. The preset of 2 is what an unreadable
// preference leaves behind, so such a toolbar shows icons with text.
bool TextOnly() {
  int32_t style = 2;
  return PREF_ReadInt("browser.chrome.toolbar_style", &style) == 0 && style == 1;
}

// A failed read counts as wanted; only a flag that was read as false turns the folder off.
bool Wanted() {
  bool wanted = true;
  return PREF_ReadBool("custtoolbar.has_toolbar_folder", &wanted) != 0 || wanted;
}

std::string SettingName() {
  char* name = nullptr;
  std::string out;
  if (PREF_ReadStringCopy("custtoolbar.personal_toolbar_folder", &name) == 0 && name) out = name;
  free(name);
  return out.empty() ? kDefaultFolderName : out;
}

// The items of the prefix ("personal_toolbar.item" and below) appended to
// the folder; "FOLDER" as an address makes a folder of the sub-prefix.
void FillDefaults(ViewContext* context, BMK_Node* folder, const std::string& base, int depth) {
  // Depths 0 to 8 are read. A "FOLDER" item found at depth 8 is still created, but its own items
  // are not looked up and it stays empty.
  if (depth > 8) return;
  // Items are numbered from 0 without gaps: the first number that lacks a label or an address ends
  // the list, even if higher numbers are set.
  for (int n = 0;; ++n) {
    char name[256];
    char *label = nullptr, *url = nullptr;
    snprintf(name, sizeof name, "%s_%d.%s", base.c_str(), n, "label");
    bool hasLabel = PREF_ReadStringCopy(name, &label) == 0 && label && *label;
    snprintf(name, sizeof name, "%s_%d.%s", base.c_str(), n, "url");
    bool hasUrl = PREF_ReadStringCopy(name, &url) == 0 && url && *url;
    if (hasLabel && hasUrl) {
      if (strcmp(url, "FOLDER") == 0) {
        if (BMK_Node* sub = BMK_NewFolder(label)) {
          BMK_AppendChild(context, folder, sub);
          char prefix[256];
          // With base "personal_toolbar.item" and n = 2 the prefix is "personal_toolbar.item_2",
          // so the first item of that subfolder is read from "personal_toolbar.item_2_0.label" and
          // its ".url" twin.
          snprintf(prefix, sizeof prefix, "%s_%d", base.c_str(), n);
          FillDefaults(context, sub, prefix, depth + 1);
        }
      } else if (BMK_Node* link = BMK_MakeLinkEntry(label, url, nullptr, 0)) {
        BMK_AppendChild(context, folder, link);
      }
    }
    // Freed before the end test, because a half-defined last item can still have allocated one of
    // the two strings.
    free(label);
    free(url);
    if (!hasLabel || !hasUrl) break;
  }
}

std::vector<VOR_PersonalToolbar*>& Toolbars() {
  static std::vector<VOR_PersonalToolbar*> all;
  return all;
}

}  // namespace

// The lookup goes by name at each call and keeps no pointer, so the answer matches the tree and
// the settings of the moment. Callers that store the result must compare it again after a change,
// as rebuild() and toolbarFolderChanged() do.
BMK_Node* fe_PersonalToolbarFolder() {
  ViewContext* context = fe_BookmarkWindowContext();
  if (!context || !Wanted()) return nullptr;
  return VOR_BookmarkBase::findFolderByName(BMK_Root(context), SettingName().c_str());
}

bool fe_HasPersonalToolbarFolder() { return fe_PersonalToolbarFolder() != nullptr; }

char* fe_PersonalToolbarFolderName() { return Wanted() ? strdup(SettingName().c_str()) : nullptr; }

void fe_SetPersonalToolbarFolder(BMK_Node* entry, bool notify) {
  bool folder = entry && BMK_KindIsFolder(entry);
  PREF_WriteString("custtoolbar.personal_toolbar_folder", folder ? entry->name.c_str() : "");
  // The flag is what records "none". An emptied name alone would not do, since SettingName() turns
  // it back into the default name. Both preferences are written before the broadcast because
  // listeners look the folder up through them.
  PREF_WriteBool("custtoolbar.has_toolbar_folder", folder);
  if (notify) VOR_VellumoApp::singleton()->broadcast(VOR_VellumoApp::personalToolbarFolderChanged);
}

// Tries the folder the setting names, then a folder with the default name directly under the root,
// and only then makes a new one. The last two cases also set the wanted flag, so a call turns the
// personal toolbar folder back on for a user who had none.
BMK_Node* VOR_PersonalToolbar::createFolder() {
  ViewContext* context = fe_BookmarkWindowContext();
  if (!context) return nullptr;
  if (BMK_Node* existing = fe_PersonalToolbarFolder()) return existing;
  BMK_Node* root = BMK_Root(context);
  BMK_Node* folder = nullptr;
  for (BMK_Node* e = BMK_FirstChild(root); e && !folder; e = BMK_NextSibling(e))
    if (BMK_KindIsFolder(e) && e->name == kDefaultFolderName) folder = e;
  if (!folder) {
    folder = BMK_NewFolder(kDefaultFolderName);
    if (!folder) return nullptr;
    // Filled while still outside the tree, so the folder enters it complete. An adopted folder
    // skips this and does not get the default items a second time.
    FillDefaults(context, folder, "personal_toolbar.item", 0);
    BMK_AddChildEntry(context, root, folder);
    // No parent after the add means the tree did not take the folder. It still belongs to this
    // function, which must free it and leave the setting untouched.
    if (!BMK_Parent(folder)) {
      BMK_FreeEntry(folder);
      return nullptr;
    }
  }
  fe_SetPersonalToolbarFolder(folder, true);
  return folder;
}

void VOR_PersonalToolbar::addToFolder(const char* address, const char* title, time_t lastModified) {
  ViewContext* context = fe_BookmarkWindowContext();
  BMK_Node* folder = createFolder();
  if (!context || !folder || !address || !*address) return;
  BMK_Node* link =
      BMK_MakeLinkEntry(title && *title ? title : address, address, nullptr, static_cast<int64_t>(lastModified));
  if (!link) return;
  BMK_AddChildEntry(context, folder, link);
  // As in createFolder(), a link the tree did not take is still owned here.
  if (!BMK_Parent(link)) BMK_FreeEntry(link);
}

VOR_PersonalToolbar::VOR_PersonalToolbar(ViewContext* bookmarkContext, VOR_Toolbox* toolbox, const char* name,
                                         VOR_Frame* frame)
    : VOR_ToolboxItem(frame, toolbox), VOR_BookmarkBase(bookmarkContext, frame, false, true) {
  folder_ = fe_PersonalToolbarFolder();
  Arg args[1];
  // The class has two bases, and a pointer stored as user data loses its type. The cast fixes
  // which base address is stored, so a reader must take it back as VOR_ToolboxItem*.
  XtSetArg(args[0], XmNuserData, static_cast<VOR_ToolboxItem*>(this));
  setMainWidget(VorCreateToolItem(toolbox->mainWidget(), name, args, 1));
  toolbar_ = XtVaCreateManagedWidget("personalToolbar", vorToolBarWidgetClass, main_, XmNusePreferredWidth, False,
                                     XmNusePreferredHeight, True, XmNchildForceWidth, False, XmNchildForceHeight, True,
                                     XmNchildUsePreferredWidth, True, XmNchildUsePreferredHeight, False, XmNheight, 26,
                                     nullptr);
  logo_ = new VOR_Logo(frame, main_, "logo", 100);
  logo_->setSize(1);
  if (logoShown_) logo_->manage();
  toolbarAppearanceChanged();
  XtVaSetValues(toolbar_, XmNraised, False, nullptr);
  drop_ = new VOR_PersonalDrop(toolbar_, this);
  drop_->enable();
  addDragDescendant(main_);
  addDragDescendant(toolbar_);
  Toolbars().push_back(this);
  deleteOnWidgetDestroy();
  // Wanted() has to be tested first, because createFolder() would otherwise set the flag again for
  // a user who chose to have no folder.
  if (!folder_ && Wanted() && bookmarkContext) {
    // The folder is made under the tree's own edit rules; the toolbar
    // follows through the notification.
    createFolder();
    folder_ = fe_PersonalToolbarFolder();
  }
  // toolbarAppearanceChanged() has already built the buttons once, but before a missing folder was
  // made; this pass shows the new one.
  rebuild();
}

VOR_PersonalToolbar::~VOR_PersonalToolbar() {
  delete drop_;
  auto& all = Toolbars();
  for (auto it = all.begin(); it != all.end(); ++it)
    if (*it == this) {
      all.erase(it);
      break;
    }
}

// Throws all children away and makes them anew from the tree. The folder is looked up before the
// widget test, so folder_ drops a folder that is gone even when there is no live toolbar to fill.
void VOR_PersonalToolbar::rebuild() {
  if (!context_) context_ = fe_BookmarkWindowContext();
  BMK_Node* current = fe_PersonalToolbarFolder();
  if (current && current != folder_) folder_ = current;
  if (!current) folder_ = nullptr;
  if (!toolbar_ || !VorIsLiveWidget(toolbar_)) return;
  XtVaSetValues(toolbar_, XmNignoreConfigure, True, nullptr);
  // A copy of the child list, since destroying a child can change the toolbar's own list during
  // the loop.
  std::vector<Widget> kids(VorChildrenList(toolbar_), VorChildrenList(toolbar_) + VorNumChildren(toolbar_));
  for (Widget w : kids)
    if (VorIsLiveWidget(w)) {
      // Xt may put off the actual destruction until the current event has been dispatched.
      // Unmanaging takes the old child out of the layout at once, so it does not share the bar
      // with its successors.
      XtUnmanageChild(w);
      XtDestroyWidget(w);
    }
  XtVaSetValues(toolbar_, XmNignoreConfigure, False, nullptr);
  // Managed together: one layout, and the bar asks for the height they need.
  std::vector<Widget> made;
  if (folder_ && BMK_KindIsFolder(folder_)) {
    for (BMK_Node* e = BMK_FirstChild(folder_); e; e = BMK_NextSibling(e)) {
      Widget w = BMK_KindIsFolder(e)    ? createToolbarCascade(toolbar_, e)
                 : BMK_KindIsDivider(e) ? XmCreateSeparator(toolbar_, const_cast<char*>("toolBarSeparator"), nullptr, 0)
                                        : createToolbarButton(toolbar_, e);
      if (w) made.push_back(w);
    }
  }
  if (!made.empty()) XtManageChildren(made.data(), static_cast<Cardinal>(made.size()));
}

void VOR_PersonalToolbar::toolbarAppearanceChanged() {
  if (toolbar_)
    XtVaSetValues(toolbar_, XmNbuttonLayout, TextOnly() ? XmBUTTON_LABEL_ONLY : XmBUTTON_LABEL_ON_RIGHT, nullptr);
  rebuild();
}

void VOR_PersonalToolbar::toolbarFolderChanged() {
  BMK_Node* current = fe_PersonalToolbarFolder();
  // Only a different folder matters here; changed contents of the same folder arrive through
  // bookmarksChanged().
  if (current == folder_) return;
  folder_ = current;
  rebuild();
}

void VOR_PersonalToolbar::configureToolbarButton(Widget widget, BMK_Node* entry) {
  Pixmap p, m, a, am;
  entryIcons(entry, &p, &m, &a, &am);
  bool text = TextOnly();
  // Both pixmaps are reset explicitly, so a button that had an icon loses it when the style
  // becomes text only.
  if (text) p = m = XmUNSPECIFIED_PIXMAP;
  XtVaSetValues(widget, XmNpixmap, p, XmNpixmapMask, m, XmNbuttonLayout,
                text ? XmBUTTON_LABEL_ONLY : XmBUTTON_LABEL_ON_RIGHT, nullptr);
}

void VOR_PersonalToolbar::configureToolbarCascade(Widget widget, BMK_Node* entry) {
  Pixmap p, m, a, am;
  entryIcons(entry, &p, &m, &a, &am);
  if (TextOnly()) p = m = a = am = XmUNSPECIFIED_PIXMAP;
  XtVaSetValues(widget, XmNpixmap, p, XmNpixmapMask, m, nullptr);
  // The armed icon is set only on a cascade that has a submenu; without one the widget keeps just
  // the normal icon.
  if (VorCascadeSubMenu(widget)) XtVaSetValues(widget, XmNarmedPixmap, a, XmNarmedPixmapMask, am, nullptr);
}

void VOR_PersonalToolbar::addBookmark(const char* address, const char* title, time_t lastModified) {
  addToFolder(address, title, lastModified);
}

void VOR_PersonalToolbar::setRaised(bool raised) {
  if (toolbar_) XtVaSetValues(toolbar_, XmNraised, raised, nullptr);
}
