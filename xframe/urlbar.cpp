// The location bar. The bar itself changes the text only with settingText_
// set, so that its modify callback tells the user's typing (which shows
// "Go To:") from a page load (which shows "Location:"). The drop-down list
// is the history file's content; the file is written after every change.
#include "xframe/urlbar.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/TextF.h>

#include "compat/combobox/vorcombo.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/feframe.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/festartup.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "runtime/xp_str.h"
#include "widgets/Button.h"
#include "widgets/ToolItem.h"
#include "widgets/Util.h"
#include "xdialogs/dialogs.h"
#include "xframe/app.h"
#include "xframe/bmmenu.h"
#include "xframe/chromeicons.h"
#include "xframe/dragsites.h"
#include "xframe/frame.h"
#include "xframe/listmenus.h"
#include "xframe/logo.h"
#include "xframe/menu.h"
#include "xframe/xframe.h"
#include "xview/xvimage.h"

// Builds a bar from a bookmark button, a draggable page icon, a label and a combo box, and turns
// an address typed or picked there into a request to load it. The text callback and the list
// callback both end in navigate(), which broadcasts navigateToURL with a new URL record and loads
// nothing itself. In the other direction, setURL() puts a page's address into the field and
// addToHistory() puts it at the top of the list. A second class makes a label draggable: its event
// handler runs a small state machine over press, motion and release, and describes the drag in the
// global fe_dragState.
const char* VOR_URLBar::navigateToURL = "VOR_URLBar::navigateToURL";

namespace {

// One limit for three places: the size given to the combo box, the rows of the load buffer and the
// trimming in addToHistory().
constexpr int kHistoryItems = 10;

VOR_MenuItemSpec g_textPopup[] = {
    {"cut", VOR_MenuItemSpec::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"copy", VOR_MenuItemSpec::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"paste", VOR_MenuItemSpec::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"--", VOR_MenuItemSpec::Separator, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"selectAll", VOR_MenuItemSpec::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
};

// clang-format off
VOR_MenuItemSpec g_quickfileMenu[] = {
    {"addBookmark", VOR_MenuItemSpec::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"fileBookmarksSubmenu", VOR_MenuItemSpec::GeneratedBmCascade, nullptr, nullptr, nullptr, reinterpret_cast<void*>(1),
     VOR_BookmarkMenuGenerator, nullptr, {}, 0},
    {"openBookmarks", VOR_MenuItemSpec::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"--", VOR_MenuItemSpec::Separator, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"bookmarkPlaceHolder", VOR_MenuItemSpec::Generator, nullptr, nullptr, nullptr, nullptr, VOR_BookmarkMenuGenerator,
     nullptr, {}, 0},
    {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}};
// The only entry is a placeholder with a generator, so the items come from the generator and not
// from this table.
VOR_MenuItemSpec g_relatedMenu[] = {
    {"relatedLinksPlaceHolder", VOR_MenuItemSpec::Generator, nullptr, nullptr, nullptr, nullptr,
     VOR_RelatedLinksMenuGenerator, nullptr, {}, 0},
    {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}};
// clang-format on

bool RelatedEnabled() {
  // Starts as false so that a failed read counts as switched off. The preference is read afresh on
  // each call, which lets relatedShowingChanged() see a new value.
  bool on = false;
  return PREF_ReadBool("browser.related.enabled", &on) == 0 && on;
}

// Looks up a string that the label widget class does not know as a resource of its own. The query
// names the label as a part of its parent, so a resource file can set editedLabelString on
// urlLocationLabel like any other resource. The result belongs to the caller, who frees it with
// XmStringFree.
XmString LabelResource(Widget label, const char* name, const char* className) {
  XmString value = nullptr;
  XtResource r = {
      const_cast<char*>(name),      const_cast<char*>(className), const_cast<char*>(XmRXmString), sizeof(XmString), 0,
      const_cast<char*>(XmRString), const_cast<char*>("Error!")};
  XtGetSubresources(XtParent(label), &value, XtName(label), XtClass(label)->core_class.class_name, &r, 1, nullptr, 0);
  // The looked-up value is not the caller's to free, hence the copy. Both branches thus return a
  // string that the destructor can free in the same way.
  return value ? XmStringCopy(value) : XmStringCreateLocalized(const_cast<char*>("Error!"));
}

// Returns an allocated path that the caller frees, or null when the preference is unreadable or
// empty. With null, loadHistory() adds nothing and writeHistory() writes no file.
char* HistoryPath() {
  char* path = nullptr;
  if (PREF_ReadStringCopy("browser.user_history_file", &path) != 0 || !path || !*path) {
    free(path);
    return nullptr;
  }
  char* local = XP_ExpandHomePath(path);  // "~/.corvanis/history.list" by default
  free(path);
  return local;
}

// Addresses for which the field stays empty, so that the user can type at once on a blank or
// splash page.
bool ShownAsNone(const char* address) {
  return !address || fe_IsSplashAddress(address) || strcmp(address, "about:blank") == 0;
}

// Motif reads past its own copy of a text the locale cannot convert (a
// Latin-1 page's raw byte in a UTF-8 locale); such an address shows its
// 8-bit bytes as %XX, which the loader takes as the same address.
std::string ShownInLocale(const char* text) {
  // With a null target mbstowcs only measures; a result of -1 means that some byte sequence is
  // invalid in the current locale. In a UTF-8 locale a lone byte E9 fails here and is shown as
  // %E9, while ASCII characters stay as they are.
  if (mbstowcs(nullptr, text, 0) != static_cast<size_t>(-1)) return text;
  return NET_EscapeBytes(text, [](unsigned char c) { return c < 0x80; });
}
}  // namespace

VOR_URLBar::VOR_URLBar(VOR_Frame* frame, VOR_Toolbox* toolbox, URLRecord* url)
    : VOR_ToolboxItem(frame, toolbox), frame_(frame) {
  Arg args[2];
  // Stored as a VOR_ToolboxItem pointer because the user data is a void pointer: code that reads
  // it back must cast to this same type, not to VOR_URLBar.
  XtSetArg(args[0], const_cast<char*>(XmNuserData), static_cast<VOR_ToolboxItem*>(this));
  setMainWidget(VorCreateToolItem(toolbox->mainWidget(), "urlBarItem", args, 1));
  form_ = XtVaCreateManagedWidget("urlBarMainForm", xmFormWidgetClass, main_, nullptr);
  fe_IconGroup* quickfileIcons[4] = {VOR_ChromeIconGroup(VOR_IconQuickfile), nullptr, nullptr, nullptr};
  quickfileButton_ = new VOR_Button(frame, form_, "bookmarkQuickfile", g_quickfileMenu, quickfileIcons);
  quickfileButton_->setPretendSensitive(true);
  Widget quickfile = quickfileButton_->mainWidget();
  XtVaSetValues(quickfile, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 2, XmNtopAttachment, XmATTACH_FORM,
                nullptr);
  fe_InstallTipHandlers(quickfile);
  XtManageChild(quickfile);
  quickfileDrop_ = new VOR_QuickfileDrop(quickfile, VOR_BookmarkMenu::forCascade(quickfile));
  quickfileDrop_->enable();
  fe_IconGroup* proxyIcons[4];
  // All four icon sets get the same group, so the page icon looks the same whichever set the
  // button picks.
  for (fe_IconGroup*& g : proxyIcons) g = VOR_ChromeIconGroup(VOR_IconPageProxy);
  proxyIcon_ = new VOR_Button(frame, form_, "urlLocationProxyIcon", proxyIcons);
  proxyIcon_->setPretendSensitive(true);
  Widget icon = proxyIcon_->mainWidget();
  XtVaSetValues(icon, XmNshadowThickness, 0, XmNraiseBorderThickness, 0, XmNleftAttachment, XmATTACH_WIDGET,
                XmNleftWidget, quickfile, XmNleftOffset, 4, XmNtopAttachment, XmATTACH_FORM, nullptr);
  locationDrag_ = new VOR_LocationDrag(icon);
  locationDrag_->setDragURL(url);
  fe_InstallTipHandlers(icon);
  XtManageChild(icon);
  // The form's children are chained from left to right, each attached to the one before: quickfile
  // button, page icon, label, combo box. Each must exist before its right-hand neighbour names it
  // as XmNleftWidget.
  label_ = XtVaCreateManagedWidget("urlLocationLabel", xmLabelWidgetClass, form_, XmNleftAttachment, XmATTACH_WIDGET,
                                   XmNleftWidget, icon, XmNleftOffset, 4, XmNtopAttachment, XmATTACH_FORM,
                                   XmNbottomAttachment, XmATTACH_FORM, nullptr);
  editedLabel_ = LabelResource(label_, "editedLabelString", "EditedLabelString");
  uneditedLabel_ = LabelResource(label_, "uneditedLabelString", "UneditedLabelString");
  quillotLabel_ = LabelResource(label_, "quillotLabelString", "QuillotLabelString");
  Visual* visual = nullptr;
  Colormap colormap = 0;
  Cardinal depth = 0;
  // X rejects a window whose colormap or depth does not fit its visual, so all three are taken
  // from the same shell.
  XtVaGetValues(frame->shell(), XmNvisual, &visual, XmNcolormap, &colormap, XmNdepth, &depth, nullptr);
  Arg comboArgs[12];
  Cardinal n = 0;
  XtSetArg(comboArgs[n], XmNmarginHeight, 0), ++n;
  // The counter is stepped outside the macro because XtSetArg evaluates its first argument twice.
  // The comma keeps the step under the if as well, so no slot is left unset when there is no
  // visual. At most eleven of the twelve slots are used.
  if (visual) XtSetArg(comboArgs[n], XmNvisual, visual), ++n;
  XtSetArg(comboArgs[n], XmNcolormap, colormap), ++n;
  XtSetArg(comboArgs[n], XmNdepth, depth), ++n;
  XtSetArg(comboArgs[n], XmNleftAttachment, XmATTACH_WIDGET), ++n;
  XtSetArg(comboArgs[n], XmNleftWidget, label_), ++n;
  XtSetArg(comboArgs[n], XmNleftOffset, 4), ++n;
  XtSetArg(comboArgs[n], XmNrightAttachment, XmATTACH_FORM), ++n;
  XtSetArg(comboArgs[n], XmNrightOffset, 2), ++n;
  XtSetArg(comboArgs[n], XmNtopAttachment, XmATTACH_FORM), ++n;
  XtSetArg(comboArgs[n], XmNbottomAttachment, XmATTACH_FORM), ++n;
  combo_ = VorCreateComboBox(form_, "urlComboBox", kHistoryItems, comboArgs, n);
  // Filled before the selection and activate callbacks are added, so loading the old entries
  // cannot start a navigation.
  loadHistory();
  Widget text = textField();
  if (text) {
    // Added before the first text is set, so that text too has to be put in under settingText_;
    // otherwise a new bar would come up labelled as edited.
    XtAddCallback(text, XmNmodifyVerifyCallback, TextModified, this);
    settingText_ = true;
    XmTextFieldSetString(text, const_cast<char*>(url && url->address ? url->address : ""));
    XmTextFieldSetInsertionPosition(text, 0);
    settingText_ = false;
    XtAddEventHandler(text, ButtonPressMask, False, TextButtonPress, this);
    fe_SetupTextWidget(text);
  }
  VorComboBoxAddSelectionCallback(combo_, ListSelected, this);
  VorComboBoxAddActivateCallback(combo_, TextActivated, this);
  if (RelatedEnabled()) makeRelatedButton();
  logo_ = new VOR_Logo(frame, main_, "logo", 100);
  logo_->setSize(1);
  logo_->manage();
  XtManageChild(combo_);
  // Needs the related button, if there is one, to be created and managed already, because its
  // state decides where the combo box ends.
  layout();
  VOR_VellumoApp::singleton()->subscribe(VOR_VellumoApp::updateRelatedLinksShowing, this, RelatedShowingHandler);
  setLabel(false);
  updateLogo();
  deleteOnWidgetDestroy();
  addDragDescendant(form_);
  addDragDescendant(label_);
}

VOR_URLBar::~VOR_URLBar() {
  // Must match the subscription made in the constructor; a notification sent later would otherwise
  // reach a deleted bar.
  VOR_VellumoApp::singleton()->unsubscribe(VOR_VellumoApp::updateRelatedLinksShowing, this, RelatedShowingHandler);
  delete textPopup_;
  delete locationDrag_;
  delete quickfileDrop_;
  XmStringFree(editedLabel_);
  XmStringFree(uneditedLabel_);
  XmStringFree(quillotLabel_);
}

void VOR_URLBar::makeRelatedButton() {
  fe_IconGroup* icons[4] = {VOR_ChromeIconGroup(VOR_IconRelated), nullptr, nullptr, nullptr};
  relatedButton_ = new VOR_Button(frame_, form_, "relatedItems", g_relatedMenu, icons);
  relatedButton_->setPretendSensitive(true);
  Widget w = relatedButton_->mainWidget();
  XtVaSetValues(w, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 2, XmNtopAttachment, XmATTACH_FORM, nullptr);
  fe_InstallTipHandlers(w);
  // The button's widget can be destroyed before the bar is. Clearing the pointer lets layout() and
  // relatedURL() see that the button is gone, and lets relatedShowingChanged() make a new one. Xt
  // runs a child's destroy callbacks before those of its parent.
  XtAddCallback(
      w, XmNdestroyCallback,
      [](Widget, XtPointer closure, XtPointer) { static_cast<VOR_URLBar*>(closure)->relatedButton_ = nullptr; }, this);
  XtManageChild(w);
}

// Sets only the combo box's right edge: against the related button while that is managed,
// otherwise against the form. Call it after each change to the button, or the field keeps a gap or
// lies under the button.
void VOR_URLBar::layout() {
  if (!VorIsLiveWidget(combo_)) return;
  Widget related = relatedButton_ ? relatedButton_->mainWidget() : nullptr;
  if (VorIsLiveWidget(related) && XtIsManaged(related))
    XtVaSetValues(combo_, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, related, XmNrightOffset, 2, nullptr);
  else XtVaSetValues(combo_, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 2, nullptr);
}

void VOR_URLBar::RelatedShowingHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_URLBar*>(self)->relatedShowingChanged();
}

void VOR_URLBar::relatedShowingChanged() {
  if (RelatedEnabled()) {
    // Hiding only unmanages the button, so showing it again normally reuses the same widget; a new
    // one is made only if there is none or its widget is gone.
    if (!relatedButton_ || !VorIsLiveWidget(relatedButton_->mainWidget())) makeRelatedButton();
    else XtManageChild(relatedButton_->mainWidget());
  } else if (relatedButton_ && VorIsLiveWidget(relatedButton_->mainWidget())) {
    XtUnmanageChild(relatedButton_->mainWidget());
  }
  // Comes after the managing and unmanaging above, since layout() tests XtIsManaged.
  layout();
  updateLogo();
}

void VOR_URLBar::relatedURL(const char* address) {
  if (!address || !*address || !relatedButton_) return;
  Widget w = relatedButton_->mainWidget();
  // A hidden button's menu is not told of new pages, so after being shown again it learns an
  // address only with the next call.
  if (!VorIsLiveWidget(w) || !XtIsManaged(w)) return;
  if (VOR_RelatedLinksMenu* menu = VOR_RelatedLinksMenu::forCascade(w)) menu->setURL(address);
}

// Null once the combo box is gone; callers must check before using the result.
Widget VOR_URLBar::textField() const { return VorIsLiveWidget(combo_) ? VorComboBoxTextField(combo_) : nullptr; }

void VOR_URLBar::setLabel(bool edited) {
  // Recorded before the widget test, so the state is right even when there is no label left to
  // change. TextModified() relies on it.
  edited_ = edited;
  if (!VorIsLiveWidget(label_)) return;
  XmString want = edited ? editedLabel_ : uneditedLabel_;
  XmString now = nullptr;
  XtVaGetValues(label_, XmNlabelString, &now, nullptr);
  // XtVaGetValues hands out a copy of the label string, which has to be freed here. The comparison
  // avoids setting an equal string, which would make the label work out its size and redraw for
  // nothing.
  bool same = now && XmStringCompare(now, want);
  if (now) XmStringFree(now);
  if (!same) XtVaSetValues(label_, XmNlabelString, want, nullptr);
}

// Shows a page's address and marks it as unedited; the result is 0 in every case. A null record or
// a blank page empties the field. The drag source gets the record itself, so it is updated even
// when the field shows nothing or no longer exists.
int VOR_URLBar::setURL(URLRecord* url) {
  if (locationDrag_) locationDrag_->setDragURL(url);
  Widget text = textField();
  if (!text) return 0;
  const char* address = url ? url->address : nullptr;
  if (ShownAsNone(address)) address = nullptr;
  const char* shown = address ? address : "";
  // An editor address shows the document's own address behind its scheme.
  if (address && strncmp(address, "wysiwyg:", 8) == 0 && strlen(address) >= 10) {
    const char* slash = strchr(address + 10, '/');
    if (slash) shown = slash + 1;
  }
  // Motif calls the modify callback from within XmTextFieldSetString, so the flag has to be set
  // around the call.
  settingText_ = true;
  std::string inLocale = ShownInLocale(shown);
  XmTextFieldSetString(text, inLocale.data());
  XmTextFieldSetInsertionPosition(text, 0);
  settingText_ = false;
  setLabel(false);
  return 0;
}

// Moves an address to the top of the list. Visiting the third of ten entries again removes it,
// leaves nine and inserts it at position 1, so nothing else is lost. A new address with ten
// entries present pushes out the tenth.
void VOR_URLBar::addToHistory(URLRecord* url) {
  if (!url || !url->address || !*url->address || !combo_) return;
  XmString item = XmStringCreateLocalized(url->address);
  // Goes before the trimming: a repeated address then frees its own place, and no other entry is
  // dropped for it.
  VorComboBoxDeleteItem(combo_, item);
  while (VorComboBoxItemCount(combo_) > kHistoryItems - 1) VorComboBoxDeletePos(combo_, kHistoryItems);
  VorComboBoxAddItem(combo_, item, 1, true);
  VorComboBoxSelectItem(combo_, item);
  XmStringFree(item);
  writeHistory();
}

// Reads up to room addresses into lines and returns how many there are; a null path or a file that
// cannot be opened gives 0. Blank lines, lines starting with # and repeated addresses take no
// room. Reading stops as soon as the array is full.
int VOR_URLBar::readHistoryFile(const char* path, char lines[][1024], int room) {
  FILE* f = path ? fopen(path, "r") : nullptr;
  if (!f) return 0;
  char line[1024];
  int n = 0;
  bool first = true;
  while (n < room && fgets(line, sizeof line, f)) {
    size_t length = strlen(line);
    // fgets stores at most 1023 characters. A line of 2000 becomes one entry cut to 1023, and the
    // loop below discards the remainder, which would otherwise be read as a further address. A
    // last line without a newline has reached the end of the file and needs no skipping.
    bool whole = length > 0 && line[length - 1] == '\n';
    // The rest of an over-long line is no line of its own.
    if (!whole && !feof(f)) {
      int c;
      while ((c = fgetc(f)) != EOF && c != '\n') {
      }
    }
    // The first line is the header that writeHistory() puts there, and it is dropped whatever it
    // holds. A file without a header would lose its first address.
    if (first) {
      first = false;
      continue;
    }
    const char* address = XP_TrimInPlace(line);
    if (!*address || *address == '#') continue;
    bool seen = false;
    for (int i = 0; i < n && !seen; ++i) seen = strcmp(lines[i], address) == 0;
    if (seen) continue;
    // Fits because each row is as large as the line buffer and trimming can only shorten the text.
    strcpy(lines[n++], address);
  }
  fclose(f);
  return n;
}

void VOR_URLBar::loadHistory() {
  char* path = HistoryPath();
  // Static to keep these 10 KB off the stack. The rows are overwritten by the next bar that loads
  // its history, which does no harm because each entry has been made into an XmString by then.
  static char lines[kHistoryItems][1024];
  int n = readHistoryFile(path, lines, kHistoryItems);
  free(path);
  for (int i = 0; i < n; ++i) {
    XmString item = XmStringCreateLocalized(lines[i]);
    VorComboBoxAddItem(combo_, item, 0, true);
    XmStringFree(item);
  }
}

void VOR_URLBar::writeHistory() {
  char* path = HistoryPath();
  // Opening with "w" empties the file, so the whole list is written again each time. If it cannot
  // be opened, the list in the window stays as it is.
  FILE* f = path ? fopen(path, "w") : nullptr;
  free(path);
  if (!f) return;
  fprintf(f, FE_MessageText(kMsgUserHistoryFileHeader), fe_VersionText());
  int n = VorComboBoxItemCount(combo_);
  // Combo box positions count from 1. The newest address is at position 1 and so comes right after
  // the header.
  for (int i = 1; i <= n; ++i) {
    char* text = VorComboBoxItemText(combo_, i);
    if (text) fprintf(f, "%s\n", text);
    XtFree(text);
  }
  fclose(f);
}

// The common end of typing and picking. Empty text is ignored, so pressing Return in an empty
// field loads nothing.
void VOR_URLBar::navigate(const char* text) {
  if (!text || !*text) return;
  URLRecord* url = NET_AllocURLRecord(text, 0);
  if (!url) return;
  // The text comes from a widget and is in the locale's character set, so the record is marked
  // with that and not with the set of the page on display.
  url->charset = FE_LocaleCharsetID(0);
  broadcast(navigateToURL, url);
}

void VOR_URLBar::TextModified(Widget, XtPointer closure, XtPointer) {
  auto* bar = static_cast<VOR_URLBar*>(closure);
  // Only the first change after a page load switches the label; from then on edited_ is set and
  // further keystrokes cost nothing.
  if (!bar->settingText_ && !bar->edited_) bar->setLabel(true);
}

void VOR_URLBar::TextActivated(Widget w, XtPointer closure, XtPointer) {
  auto* bar = static_cast<VOR_URLBar*>(closure);
  char* text = XmTextFieldGetString(w);
  bar->navigate(text);
  XtFree(text);
  // The keys scroll the document again.
  fe_FocusChrome(bar->frame_->getContext());
}

void VOR_URLBar::ListSelected(Widget, XtPointer closure, XtPointer call) {
  auto* bar = static_cast<VOR_URLBar*>(closure);
  auto* cbs = static_cast<VorComboBoxCallbackStruct*>(call);
  // itemOrText is treated as an XmString below, so callbacks with another reason must not get past
  // this test.
  if (!cbs || cbs->reason != VorCR_SELECT || !cbs->itemOrText) return;
  char* text = static_cast<char*>(
      XmStringUnparse(cbs->itemOrText, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  bar->navigate(text);
  XtFree(text);
}

void VOR_URLBar::TextButtonPress(Widget w, XtPointer closure, XEvent* event, Boolean* more) {
  auto* bar = static_cast<VOR_URLBar*>(closure);
  if (!event || event->type != ButtonPress || event->xbutton.button != Button3) return;
  // Moves the focus to the field before the menu opens, so that its cut, copy and paste commands
  // find this field as the focused one.
  XmProcessTraversal(w, XmTRAVERSE_CURRENT);
  // Made at the first right click and kept for later ones; the destructor deletes it.
  if (!bar->textPopup_) bar->textPopup_ = new VOR_PopupMenu("popup", bar->frame_, w, g_textPopup);
  bar->textPopup_->placeAtEvent(&event->xbutton);
  bar->textPopup_->manage();
  *more = False;
}

// ---- VOR_ProxyIcon -----------------------------------------------------------------

VOR_ProxyIcon::VOR_ProxyIcon(VOR_Component* top, Widget parent, const char* name, fe_IconPixmaps* icon)
    : VOR_Component(top) {
  setMainWidget(XtVaCreateWidget(name, xmLabelWidgetClass, parent, nullptr));
  // Put at the head of the list so that it runs before handlers added earlier; handle() can then
  // keep an event from them by clearing more. The widget is created unmanaged, so the creator has
  // to manage it.
  XtInsertEventHandler(main_, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, False, Event, this, XtListHead);
  setIcon(icon);
  deleteOnWidgetDestroy();
}

// Keeps the pointer and copies nothing, so the icon must outlive this object or be replaced first.
// Passing null leaves the old picture on display, but startDrag() then makes no drag window.
void VOR_ProxyIcon::setIcon(fe_IconPixmaps* icon) {
  icon_ = icon;
  if (icon && icon->pixmap && VorIsLiveWidget(main_))
    XtVaSetValues(main_, XmNlabelType, XmPIXMAP, XmNlabelPixmap, icon->pixmap, nullptr);
}

// A type of 0 turns dragging off, since handle() then ignores motion. For type 7 the source handed
// on is this object and data goes unused; for other types it is data.
void VOR_ProxyIcon::setDragInfo(int type, void* data, fe_DragCallback dropCallback) {
  dragType_ = type;
  dragData_ = data;
  dropCallback_ = dropCallback;
}

void VOR_ProxyIcon::Event(Widget, XtPointer closure, XEvent* event, Boolean* more) {
  static_cast<VOR_ProxyIcon*>(closure)->handle(event, more);
}

void VOR_ProxyIcon::startDrag() {
  // There is one global drag state, so a window still present means that a drag is under way and
  // its fields must not be overwritten.
  if (fe_dragState.dragWindow) return;
  fe_dragState.type = dragType_;
  fe_dragState.hotX = startX_;
  fe_dragState.hotY = startY_;
  fe_dragState.source = dragType_ == 7 ? static_cast<void*>(this) : dragData_;
  fe_dragState.callback = dropCallback_;
  // The state is already filled in at this point: without a picture there is no window, but
  // handle() still sends its notifications.
  if (!icon_ || !icon_->pixmap) return;
  // The hot spot is where the press was inside the icon.
  Position x = 0, y = 0;
  XtTranslateCoords(main_, 0, 0, &x, &y);
  // Press and icon position are both in root coordinates, so the difference is the offset inside
  // the icon: a press at x 510 on an icon whose left edge is at 500 gives 10.
  fe_dragState.hotX = startX_ - x;
  fe_dragState.hotY = startY_ - y;
  Widget topWidget = top_ && top_->mainWidget() ? top_->mainWidget() : main_;
  Visual* visual = nullptr;
  Colormap colormap = 0;
  int depth = 0;
  XtVaGetValues(topWidget, XtNvisual, &visual, XtNcolormap, &colormap, XtNdepth, &depth, nullptr);
  // A top widget that is not a shell has no visual resource and leaves the variable null, so the
  // nearest shell above it is asked instead.
  if (!visual) {
    Widget shell = topWidget;
    while (shell && !XtIsShell(shell)) shell = XtParent(shell);
    if (shell) XtVaGetValues(shell, XtNvisual, &visual, XtNcolormap, &colormap, XtNdepth, &depth, nullptr);
  }
  Arg args[6];
  Cardinal n = 0;
  if (visual) XtSetArg(args[n], XtNvisual, visual), ++n;
  if (colormap) XtSetArg(args[n], XtNcolormap, colormap), ++n;
  if (depth) XtSetArg(args[n], XtNdepth, depth), ++n;
  XtSetArg(args[n], XtNwidth, icon_->width), ++n;
  XtSetArg(args[n], XtNheight, icon_->height), ++n;
  XtSetArg(args[n], XtNborderWidth, 0), ++n;
  Widget shell = XtCreatePopupShell("drag_win", overrideShellWidgetClass, main_, args, n);
  XtVaCreateManagedWidget("label", xmLabelWidgetClass, shell, XmNlabelType, XmPIXMAP, XmNlabelPixmap, icon_->pixmap,
                          XmNmarginWidth, 0, XmNmarginHeight, 0, nullptr);
  // Set last: a non-null window marks the drag as running until the button release clears it.
  fe_dragState.dragWindow = shell;
}

void VOR_ProxyIcon::handle(XEvent* event, Boolean* more) {
  // Decided anew for each event; only events used here are withheld from other handlers, so a
  // right click still reaches them.
  handled_ = false;
  switch (event->type) {
    case ButtonPress:
      if (event->xbutton.button == Button3) break;
      dragState_ |= kPressed;
      // The start stays fixed for the hot spot, while the last position moves along as the
      // reference for the distance test.
      startX_ = lastX_ = event->xbutton.x_root;
      startY_ = lastY_ = event->xbutton.y_root;
      handled_ = true;
      break;
    case MotionNotify: {
      if (!dragType_) break;
      int x = event->xmotion.x_root, y = event->xmotion.y_root;
      bool running = dragState_ & kRunning;
      // A jitter of the hand is no drag.
      if (!running && std::abs(x - lastX_) <= 4 && std::abs(y - lastY_) <= 4) break;
      // Motion is also delivered with no button down; such moves update the last position but
      // never start a drag.
      if (dragState_ & kPressed) {
        if (!running) {
          startDrag();
          fe_DragNotify(&fe_dragState, event, 0);
          dragState_ |= kRunning;
        }
        fe_DragNotify(&fe_dragState, event, 1);
        // Waits until the server has handled the requests so far, so the drag window keeps up with
        // the pointer. False keeps queued events.
        XSync(XtDisplay(main_), False);
        handled_ = true;
      }
      lastX_ = x;
      lastY_ = y;
      break;
    }
    case ButtonRelease:
      if (dragState_ & kRunning) {
        // Both notifications go out before the window is destroyed, because fe_dragState still
        // refers to it.
        fe_DragNotify(&fe_dragState, event, 2);
        fe_DragNotify(&fe_dragState, event, 3);
        if (fe_dragState.dragWindow) XtDestroyWidget(fe_dragState.dragWindow);
        // Without this, startDrag() would return at once for each later drag.
        fe_dragState.dragWindow = nullptr;
        handled_ = true;
      }
      // Cleared on any release, including one that ends a plain click, so later motion cannot
      // start a drag without a new press.
      dragState_ = 0;
      break;
    default: break;
  }
  if (handled_) *more = False;
}
