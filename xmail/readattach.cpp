// The attachment panel of a shown message. Items carry the records' labels;
// the records themselves stay in the list the MIME tree handed out, which
// this panel frees.
#include "xmail/readattach.h"

#include <cstring>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/Xatom.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/PanedW.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>

#include "mail/panes/msgurlkind.h"
#include "mime/mimedisp.h"
#include "net/neturl.h"
#include "runtime/frontend/feframe.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "xframe/dragsites.h"

namespace {

// Shows a message's attachments as panel items and opens, saves or describes the selected one. The
// panel owns the attachment list, and item number i always stands for record i of it; every action
// goes from the selected item through that index to the record. Popup choices and item activation
// lead to the same actions. Each selection change updates the popup buttons and, while it is up,
// the properties dialog, which is built on first use and then kept.
bool Filled(const char* s) { return s && *s; }

// One row per property, label widget first and value widget second. fillProperties lists its
// values in this same order, so a change here must be made there too.
const char* const kRowNames[4][2] = {
    {"nameLabel", "nameValue"}, {"typeLabel", "typeValue"}, {"encLabel", "encValue"}, {"descLabel", "descValue"}};

}  // namespace

// Takes the first text that is not empty: file name, description, content type, then a fixed word.
// A file named exactly "vcard.vcf" is named after its description instead: "Sales Team" gives
// "Sales_Team.vcf". Spaces and both kinds of slash become underscores, so the label holds no path
// separators.
std::string VOR_AttachmentLabel(const char* fileName, const char* description, const char* contentType) {
  std::string label;
  if (fileName && strcmp(fileName, "vcard.vcf") == 0 && Filled(description)) label = std::string(description) + ".vcf";
  else if (Filled(fileName)) label = fileName;
  else if (Filled(description)) label = description;
  else if (Filled(contentType)) label = contentType;
  else label = "attachment";
  for (char& c : label)
    if (c == ' ' || c == '/' || c == '\\') c = '_';
  return label;
}

VOR_ReadAttachPanel::VOR_ReadAttachPanel(ViewContext* context, VOR_Component* top) : VOR_AttachPanel(context, top) {
  doubleClickActivates_ = true;
}

VOR_ReadAttachPanel::~VOR_ReadAttachPanel() {
  delete drag_;
  drag_ = nullptr;
  if (list_) MIME_FreeAttachmentList(list_);
  list_ = nullptr;
  // The dialog hangs from the window's shell, not from this panel's widget, so it would outlive
  // the panel. Destroying its parent, the dialog shell made along with it, removes both.
  if (props_) XtDestroyWidget(XtParent(props_));
}

void VOR_ReadAttachPanel::createWidgets(Widget parent) {
  // The base class goes first, because the popup below is created under main_.
  VOR_AttachPanel::createWidgets(parent);
  popup_ = XmCreatePopupMenu(main_, const_cast<char*>("msgViewAttachPopup"), nullptr, 0);
  openButton_ = XtVaCreateManagedWidget("open", xmPushButtonWidgetClass, popup_, nullptr);
  saveButton_ = XtVaCreateManagedWidget("save", xmPushButtonWidgetClass, popup_, nullptr);
  propsButton_ = XtVaCreateManagedWidget("properties", xmPushButtonWidgetClass, popup_, nullptr);
  for (Widget b : {openButton_, saveButton_, propsButton_}) XtAddCallback(b, XmNactivateCallback, MenuActivate, this);
  enablePopup();
  drag_ = new VOR_ReadAttachDrag(VOR_AttachPanel::pane(), this);
  // Brings the new buttons in line with the selection, so they are insensitive while nothing is
  // selected.
  selectionChanged();
}

bool VOR_ReadAttachPanel::attachmentOf(Widget button, std::string* url, std::string* name, std::string* type) {
  XtPointer data = nullptr;
  XtVaGetValues(button, XmNuserData, &data, nullptr);
  // The button's user data is used only if indexOf finds it among the panel's items. On any
  // failure the function answers false and leaves the three strings untouched.
  const int index = data ? indexOf(static_cast<VOR_AttachPanelItem*>(data)) : -1;
  if (index < 0 || !list_ || !list_[index].url) return false;
  *url = list_[index].url;
  *name = items()[index]->label() ? items()[index]->label() : "";
  *type = list_[index].content_type ? list_[index].content_type : "";
  return true;
}

void VOR_ReadAttachPanel::selectAttachment(Widget button) {
  XtPointer data = nullptr;
  XtVaGetValues(button, XmNuserData, &data, nullptr);
  if (data && indexOf(static_cast<VOR_AttachPanelItem*>(data)) >= 0)
    selectItem(static_cast<VOR_AttachPanelItem*>(data));
}

// The pointer leads into list_, so it must not be kept past clear() or the panel's end.
MimeAttachmentData* VOR_ReadAttachPanel::selectedAttachment() const {
  VOR_AttachPanelItem* item = selectedItem();
  int index = item ? indexOf(item) : -1;
  return index >= 0 && list_ ? &list_[index] : nullptr;
}

// Takes over the list, which ends at the first record without an address. Call clear() before
// showing another one: items are appended, and leftovers would shift the item numbers away from
// the record numbers.
void VOR_ReadAttachPanel::showAttachments(MSG_Pane* pane, MimeAttachmentData* list) {
  pane_ = pane;
  list_ = list;
  holdLayout(true);
  for (MimeAttachmentData* a = list; a && a->url; ++a) {
    std::string label = VOR_AttachmentLabel(a->file_name, a->description, a->content_type);
    // No record is skipped, which is what keeps item and record numbers equal.
    addItem(a->url, label.c_str(), a->content_type);
  }
  holdLayout(false);
  if (itemCount() > 0) selectItem(items()[0]);
}

void VOR_ReadAttachPanel::clear() {
  removeAllItems();
  if (list_) MIME_FreeAttachmentList(list_);
  list_ = nullptr;
  // Hidden before selectionChanged, which refills the dialog only while it is managed. The dialog
  // itself is kept for the next message.
  if (props_) XtUnmanageChild(props_);
  selectionChanged();
}

void VOR_ReadAttachPanel::setHeight(int h) {
  if (!main_ || h < 1 || h == height()) return;
  // Equal minimum and maximum force the pane to the height: for 120, both are 120. The second call
  // then widens the range to 1 to 1000 so the user can still drag the sash. Merging the two calls
  // would lose the forced height.
  XtVaSetValues(main_, XmNpaneMinimum, h, XmNpaneMaximum, h, nullptr);
  XtVaSetValues(main_, XmNpaneMinimum, 1, XmNpaneMaximum, 1000, nullptr);
}

int VOR_ReadAttachPanel::height() const { return main_ ? main_->core.height : 0; }

void VOR_ReadAttachPanel::itemActivated(int index) {
  // openSelected works on the selection, so the activated item must be selected first. An index
  // out of range leaves the selection alone, and whatever is selected is opened.
  if (index >= 0 && index < itemCount()) selectItem(items()[index]);
  openSelected();
}

void VOR_ReadAttachPanel::selectionChanged() {
  const bool on = selectedItem() != nullptr;
  for (Widget b : {openButton_, saveButton_, propsButton_})
    if (b) XtSetSensitive(b, on);
  if (props_ && XtIsManaged(props_)) fillProperties();
}

void VOR_ReadAttachPanel::openSelected() {
  MimeAttachmentData* a = selectedAttachment();
  if (!a || !context_) return;
  URLRecord* url = NET_AllocURLRecord(a->url, 0);
  if (!url) return;
  // Some addresses need a browser window of their own; the others load in the context that shows
  // the message.
  if (MSG_UrlWantsBrowserWindow(a->url)) FE_NewWindowContext(context_, url, nullptr, nullptr);
  else fe_LoadURLInto(context_, url, false);
  NET_ReleaseURLRecord(url);
}

void VOR_ReadAttachPanel::saveSelected() {
  MimeAttachmentData* a = selectedAttachment();
  if (!a || !context_) return;
  URLRecord* url = NET_AllocURLRecord(a->url, 0);
  if (!url) return;
  // The part's address names its folder ("Inbox"): the chooser offers the
  // attachment's own name, as a server's Content-Disposition would give it.
  if (a->file_name && *a->file_name) url->dispositionFileName = strdup(a->file_name);
  fe_SaveURLWithPrompt(context_, url);
  NET_ReleaseURLRecord(url);
}

void VOR_ReadAttachPanel::showProperties() {
  if (!props_) {
    // Climbs to the enclosing shell, which becomes the dialog's parent and supplies its visual,
    // colormap, depth and icon.
    Widget shell = main_;
    while (shell && !XtIsShell(shell)) shell = XtParent(shell);
    Visual* visual = nullptr;
    Colormap colormap = 0;
    Cardinal depth = 0;
    XtVaGetValues(shell, XmNvisual, &visual, XmNcolormap, &colormap, XmNdepth, &depth, nullptr);
    Arg args[5];
    Cardinal n = 0;
    XtSetArg(args[n], XmNvisual, visual), ++n;
    XtSetArg(args[n], XmNcolormap, colormap), ++n;
    XtSetArg(args[n], XmNdepth, depth), ++n;
    // Modeless, so the user can pick another attachment while the dialog is up; selectionChanged
    // then refills it.
    XtSetArg(args[n], XmNdialogStyle, XmDIALOG_MODELESS), ++n;
    // Keeps Motif from taking the dialog down by itself when a button in it is pressed.
    XtSetArg(args[n], XmNautoUnmanage, False), ++n;
    props_ = XmCreateTemplateDialog(shell, const_cast<char*>("attachmentProps"), args, n);
    Pixmap icon = 0;
    XtVaGetValues(shell, XmNiconPixmap, &icon, nullptr);
    if (icon) XtVaSetValues(XtParent(props_), XmNiconPixmap, icon, nullptr);
    Widget form =
        XtVaCreateManagedWidget("form", xmRowColumnWidgetClass, props_, XmNorientation, XmHORIZONTAL, nullptr);
    Widget labels = XtVaCreateManagedWidget("labelRC", xmRowColumnWidgetClass, form, XmNorientation, XmVERTICAL,
                                            XmNpacking, XmPACK_COLUMN, nullptr);
    Widget values = XtVaCreateManagedWidget("valueRC", xmRowColumnWidgetClass, form, XmNorientation, XmVERTICAL,
                                            XmNpacking, XmPACK_COLUMN, nullptr);
    for (int i = 0; i < 4; ++i) {
      // Both widgets start unmanaged; fillProperties decides which rows show.
      rows_[i][0] =
          XtVaCreateWidget(kRowNames[i][0], xmLabelWidgetClass, labels, XmNalignment, XmALIGNMENT_END, nullptr);
      rows_[i][1] =
          XtVaCreateWidget(kRowNames[i][1], xmLabelWidgetClass, values, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
    }
  }
  // Filled before it is managed, so the dialog comes up with the current rows already in place.
  fillProperties();
  XtManageChild(props_);
}

void VOR_ReadAttachPanel::fillProperties() {
  MimeAttachmentData* a = selectedAttachment();
  const char* values[4] = {a ? a->file_name : nullptr, a ? a->content_type : nullptr, a ? a->encoding : nullptr,
                           a ? a->description : nullptr};
  for (int i = 0; i < 4; ++i) {
    if (Filled(values[i])) {
      XmString text = XmStringCreateLocalized(const_cast<char*>(values[i]));
      XtVaSetValues(rows_[i][1], XmNlabelString, text, nullptr);
      XmStringFree(text);
      // Label and value are shown or hidden as a pair. They sit in two separate columns, so hiding
      // only one would move the rows below it out of line. With no attachment selected, all four
      // rows are hidden.
      XtManageChild(rows_[i][0]);
      XtManageChild(rows_[i][1]);
    } else {
      XtUnmanageChild(rows_[i][0]);
      XtUnmanageChild(rows_[i][1]);
    }
  }
}

void VOR_ReadAttachPanel::MenuActivate(Widget w, XtPointer closure, XtPointer) {
  // One callback serves the three popup buttons; the closure is the panel, and the widget pressed
  // tells which action to run.
  auto* panel = static_cast<VOR_ReadAttachPanel*>(closure);
  if (w == panel->openButton_) panel->openSelected();
  else if (w == panel->saveButton_) panel->saveSelected();
  else if (w == panel->propsButton_) panel->showProperties();
}
