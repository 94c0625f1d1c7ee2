// The addressing dialog (abaddressing.h). Its views run in the composition
// window's context: the entry-list pane it makes is the dialog's own and
// goes with it.
// The address book's headers come before X's, whose Xlib.h makes "Status"
// a macro.
// clang-format off
#include "addrbook/containers/abcodes.h"
#include "addrbook/panes/abpaneapi.h"
#include "addrbook/panes/abpicker.h"
// clang-format on
#include "xaddrbook/abaddressing.h"

#include <cstdio>
#include <cstring>

#include <X11/IntrinsicP.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/LabelG.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>

#include "compat/vorgrid.h"
#include "runtime/fe_msg.h"
#include "xcompose/xccompose.h"
#include "xframe/command.h"
#include "xframe/outliner.h"

namespace {

// The dialog opened last, or null. The constructor sets it, and the destructor clears it if it
// still points to that dialog.
VOR_ABAddressingDlg* g_dialog = nullptr;

// The fallback serves for a missing text and for an empty one, so a button or title isn't left
// blank.
const char* Message(int id, const char* fallback) {
  const char* text = FE_MessageText(id);
  return text && *text ? text : fallback;
}

// A null text gives an empty label. The compound string is made here and freed here, because the
// Motif label keeps its own copy.
void SetLabel(Widget w, const char* text) {
  XmString s = XmStringCreateLocalized(const_cast<char*>(text ? text : ""));
  XtVaSetValues(w, XmNlabelString, s, nullptr);
  XmStringFree(s);
}

// Adapts the dialog's untyped closure to the view. The closure must be exactly the
// VOR_AddressFolderView pointer that ok() passes on, since the cast isn't checked.
void ImportResult(void* closure, std::vector<AddressExchangeEntry>&& entries) {
  static_cast<VOR_AddressFolderView*>(closure)->importRows(std::move(entries));
}

// The window's main widget is preferred as parent, with the view's own as the substitute when
// there is no component. The pointer isn't kept here: the dialog registers itself in g_dialog and
// ends through close().
void OpenAddressing(VOR_AddressFolderView* view) {
  if (!view) return;
  Widget parent = view->topComponent() ? view->topComponent()->mainWidget() : view->mainWidget();
  auto* dialog = new VOR_ABAddressingDlg(parent, "AddreMsgWin", ImportResult, view, false, view->topComponent());
  dialog->manage();
}

// The composition window's "Select Addresses..." opens the dialog.
}  // namespace

void fe_InstallAddressingHook() { VOR_OpenAddressingHook = OpenAddressing; }

VOR_ABListSearchView* VOR_ABNewAddrSearchView(VOR_Component* topComponent, Widget parent, VOR_View* parentView,
                                              ViewContext* context) {
  return new VOR_AddrSearchView(topComponent, parent, parentView, context);
}

// The void pointer must have been a VOR_MNView pointer, because the first cast is unchecked; the
// dynamic_cast then tells whether it is a composition view. On false the recipients are untouched
// and stay the caller's. On true they have moved to the rows.
bool VOR_ABImportRecipients(void* frontEndView, std::vector<AddressExchangeEntry>* recipients) {
  auto* view = static_cast<VOR_MNView*>(frontEndView);
  auto* compose = dynamic_cast<VOR_ComposeView*>(view);
  VOR_AddressFolderView* rows = compose && compose->folderView() ? compose->folderView()->addressView() : nullptr;
  if (!rows) return false;
  rows->importRows(std::move(*recipients));
  // A vector that has been moved from may hold anything, so it is cleared to make sure the caller
  // sees no recipients left.
  recipients->clear();
  return true;
}

VOR_ABAddressingDlg* VOR_ABCurrentAddressingDialog() { return g_dialog; }

// ---- the search list ------------------------------------------------------------------------

VOR_AddrSearchView::VOR_AddrSearchView(VOR_Component* topComponent, Widget parent, VOR_View* parentView,
                                       ViewContext* context)
    : VOR_ABListSearchView(topComponent, parentView, context) {
  makeOutliner("addressList", parent, 5, "addressbook.searchpane.outliner_geometry");
  if (top_) top_->subscribe(VOR_View::chromeNeedsUpdating, this, ChromeHandler);
}

// Takes back the constructor's subscription with the same three values. Otherwise the component's
// next notice would call ChromeHandler with a deleted view.
VOR_AddrSearchView::~VOR_AddrSearchView() {
  if (top_) top_->unsubscribe(VOR_View::chromeNeedsUpdating, this, ChromeHandler);
}

// Runs on every chromeNeedsUpdating broadcast. The list with the focus is asked of the two-pane
// parent; without such a parent it is null, and updateButtons then leaves Delete and Properties as
// they are.
void VOR_AddrSearchView::ChromeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  auto* view = static_cast<VOR_AddrSearchView*>(self);
  auto* twoPane = dynamic_cast<VOR_AB2PaneView*>(view->parentView());
  view->updateButtons(twoPane ? twoPane->focused() : nullptr);
}

// The dialog makes the buttons after this view, and a broadcast may come in between; updateButtons
// does nothing while to_ is null. The view sets their sensitivity but doesn't own them.
void VOR_AddrSearchView::setButtons(Widget to, Widget cc, Widget bcc, Widget del, Widget properties) {
  to_ = to;
  cc_ = cc;
  bcc_ = bcc;
  del_ = del;
  properties_ = properties;
  updateButtons(nullptr);
}

// Delete and Properties follow the focused list: off for the addressees, which have their own
// Remove button, otherwise as that list's commands allow, and unchanged when no list has the
// focus. To, CC and BCC depend on this list's selection, wherever the focus is.
void VOR_AddrSearchView::updateButtons(VOR_View* focused) {
  if (!to_) return;
  if (focused && focused == addressees_) {
    XtSetSensitive(del_, False);
    XtSetSensitive(properties_, False);
  } else if (focused) {
    XtSetSensitive(del_, focused->commandEnabled(VOR_CommandNameIntern("abDelete"), nullptr, nullptr));
    XtSetSensitive(properties_, focused->commandEnabled(VOR_CommandNameIntern("abEditEntry"), nullptr, nullptr));
  }
  const bool selection = pane() && !selectedRows().empty();
  for (Widget w : {to_, cc_, bcc_}) XtSetSensitive(w, selection);
}

// Turns the selected rows into addressees of one type, 0 for To, 1 for CC and 2 for BCC, the
// positions in cellText's label table. Without an addressee list nothing happens.
void VOR_AddrSearchView::addSelected(int type) {
  if (!addressees_) return;
  for (AddressExchangeEntry& e : selectedRecipients()) {
    e.type = type;
    addressees_->addEntry(std::move(e));
  }
  // The rows' selection and a directory selection are both dropped, so pressing a button again
  // doesn't add the same people twice. The broadcast comes after that, so that To, CC and BCC are
  // switched off for the now empty selection.
  if (outliner_) outliner_->clearSelection();
  if (pane() && AB_UsesDirectorySelection(pane())) AB_ClearDirectorySelection(pane());
  if (top_) top_->broadcast(VOR_View::chromeNeedsUpdating);
}

// A double click counts as pressing To.
void VOR_AddrSearchView::doubleClicked() { addSelected(0); }

// ---- the addressees -------------------------------------------------------------------------

VOR_AddresseeView::VOR_AddresseeView(VOR_Component* topComponent, Widget parent, ViewContext* context)
    : VOR_MNListView(topComponent, nullptr, context, nullptr) {
  // The button form is made before the list form, because the list form's bottom edge is attached
  // to it.
  Widget cmd = XtVaCreateManagedWidget("cmdForm", xmFormWidgetClass, parent, XmNbottomAttachment, XmATTACH_FORM,
                                       XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  Widget rc = XtVaCreateManagedWidget("dummyRowcol", xmRowColumnWidgetClass, cmd, XmNorientation, XmHORIZONTAL,
                                      XmNrightAttachment, XmATTACH_FORM, nullptr);
  remove_ = XtVaCreateManagedWidget("removeBtn", xmPushButtonWidgetClass, rc, XmNsensitive, False, nullptr);
  SetLabel(remove_, Message(kMsgRemoveButton, "Remove"));
  // A lambda without captures can serve as an Xt callback, so the view travels as the closure.
  XtAddCallback(
      remove_, XmNactivateCallback,
      [](Widget, XtPointer closure, XtPointer) { static_cast<VOR_AddresseeView*>(closure)->removeSelected(); }, this);
  Widget listForm = XtVaCreateManagedWidget("listForm", xmFormWidgetClass, parent, XmNtopAttachment, XmATTACH_FORM,
                                            XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                                            XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, cmd, nullptr);
  static const int kWidths[] = {10, 50};
  outliner_ = new VOR_Outliner("addresseeList", this, topComponent, listForm, false, false, 2, 2, kWidths,
                               "addressbook.addresseepane.outliner_geometry");
  outliner_->allowMultipleSelection(true);
  Widget grid = outliner_->mainWidget();
  Pixel white = WhitePixelOfScreen(XtScreen(grid));
  XtVaSetValues(grid, XmNvisibleRows, 5, XmNcellBackground, white, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment,
                XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  setMainWidget(grid);
  if (top_) top_->subscribe(VOR_View::chromeNeedsUpdating, this, ChromeHandler);
}

VOR_AddresseeView::~VOR_AddresseeView() {
  // Unsubscribing comes first, so no broadcast can reach the view while its entries and its list
  // are being taken apart.
  if (top_) top_->unsubscribe(VOR_View::chromeNeedsUpdating, this, ChromeHandler);
  VOR_FreeAddressExchange(&entries_);
  // The grid is the outliner's widget. The base class must let go of it before the outliner is
  // deleted, or it would be left holding a widget that is no longer its own.
  if (outliner_ && mainWidget() == outliner_->mainWidget()) setMainWidget(nullptr);
  delete outliner_;
  outliner_ = nullptr;
}

void VOR_AddresseeView::ChromeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_AddresseeView*>(self)->updateButtons();
}

// OK needs at least one addressee, Remove also a selected row. ok_ may be null, until setOkButton
// is called or when the dialog has no such button.
void VOR_AddresseeView::updateButtons() {
  const int* rows = nullptr;
  int count = 0;
  outliner_->selectedRows(&rows, &count);
  if (ok_) XtSetSensitive(ok_, !entries_.empty());
  XtSetSensitive(remove_, !entries_.empty() && count > 0);
}

// The entry is stored before the outliner hears of it, since acquireRow checks rows against
// entries_. With three entries, row 2 is scrolled into view. The broadcast reaches updateButtons
// through ChromeHandler, so it is called directly just when there is no component.
void VOR_AddresseeView::addEntry(AddressExchangeEntry&& entry) {
  entries_.push_back(std::move(entry));
  const int n = static_cast<int>(entries_.size());
  outliner_->rowsChanged(0, n, n);
  outliner_->scrollRowIntoView(n - 1);
  if (top_) top_->broadcast(VOR_View::chromeNeedsUpdating);
  else updateButtons();
}

void VOR_AddresseeView::removeSelected() {
  const int* rows = nullptr;
  int count = 0;
  outliner_->selectedRows(&rows, &count);
  // Rows are marked first and the list is rebuilt afterwards, so the selected indices stay valid.
  // Erasing rows 1 and 3 of four one by one would move row 3 to 2 after the first step. Here 0 and
  // 2 are simply kept, in order.
  std::vector<bool> gone(entries_.size(), false);
  for (int i = 0; i < count; ++i)
    if (rows[i] >= 0 && rows[i] < static_cast<int>(entries_.size())) gone[rows[i]] = true;
  std::vector<AddressExchangeEntry> kept;
  for (size_t i = 0; i < entries_.size(); ++i) {
    // A dropped entry's cookie is released here; the entries that stay take theirs along in the
    // move.
    if (gone[i]) AB_ReleaseCookie(entries_[i].cookie);
    else kept.push_back(std::move(entries_[i]));
  }
  entries_ = std::move(kept);
  // The selection still holds indices into the old list, so it is cleared before the new row count
  // is announced.
  outliner_->clearSelection();
  const int n = static_cast<int>(entries_.size());
  outliner_->rowsChanged(0, n, n);
  if (top_) top_->broadcast(VOR_View::chromeNeedsUpdating);
  else updateButtons();
}

// One is added because row 0 would otherwise give a null key, which acquireRow uses for "no such
// row".
void* VOR_AddresseeView::rowKey(int row) { return reinterpret_cast<void*>(static_cast<intptr_t>(row + 1)); }

const char* VOR_AddresseeView::columnName(int column) {
  if (column == 0) return Message(kMsgStateColumn, "State:");
  if (column == 1) return Message(kMsgRecipientNameColumn, "Name");
  return "unDefined";
}

// Chooses the row that the following cellText calls read. A row out of range sets -1, for which
// cellText gives empty text.
void* VOR_AddresseeView::acquireRow(int row) {
  row_ = row >= 0 && row < static_cast<int>(entries_.size()) ? row : -1;
  return row_ >= 0 ? rowKey(row_) : nullptr;
}

// The list is flat, so no row expands or has a depth. Any of the four pointers may be null.
void VOR_AddresseeView::treeInfo(bool* expandable, bool* expanded, int* depth, unsigned char** pipes) {
  if (expandable) *expandable = false;
  if (expanded) *expanded = false;
  if (depth) *depth = 0;
  if (pipes) *pipes = nullptr;
}

// The text lives in cell_ and is overwritten by the next call, so a caller that needs it longer
// must copy it.
const char* VOR_AddresseeView::cellText(int column) {
  cell_.clear();
  if (row_ < 0) return "";
  const AddressExchangeEntry& e = entries_[row_];
  if (column == 0) {
    static const int kIds[] = {1382, 1383, 1384, 1641, 1408, 1406};
    static const char* const kLabels[] = {"To:", "CC:", "BCC:", "Reply To:", "Followup-To:", "Newsgroup:"};
    // A type outside 0 to 5 is shown as To, which keeps the index inside both tables. Type 1, for
    // example, asks for message 1383 and falls back to "CC:".
    const int type = e.type >= 0 && e.type < 6 ? e.type : 0;
    cell_ = Message(kIds[type], kLabels[type]);
  } else if (column == 1) {
    // At most 1023 bytes of the address are shown; the entry itself keeps all of it.
    cell_ = e.address.substr(0, 1023);
  }
  return cell_.c_str();
}

// A negative row is the header, whose tip is the column's name. For other rows a tip appears if
// the text is cut off in its cell, and null means no tip. This also moves the current row, as
// acquireRow does.
const char* VOR_AddresseeView::cellTipText(int row, int column) {
  if (row < 0) {
    tip_ = columnName(column);
    return tip_.c_str();
  }
  acquireRow(row);
  tip_ = cellText(column);
  if (tip_.empty() || outliner_->textFitsInCell(tip_.c_str(), row, column)) return nullptr;
  return tip_.c_str();
}

void VOR_AddresseeView::clicked(OutlinerClickData* click) {
  // The focus moves here even when the click misses the rows, because the delete and properties
  // buttons follow the focused list.
  if (top_) top_->broadcast(VOR_MNListView::changeFocus, this);
  if (click->row < 0 || click->row >= static_cast<int>(entries_.size())) return;
  // An entry with neither an id nor an address can't be selected.
  if (entries_[click->row].entryId == static_cast<uint32_t>(-1) && entries_[click->row].address.empty()) return;
  const int* rows = nullptr;
  int count = 0;
  outliner_->selectedRows(&rows, &count);
  // The order decides between combinations: a double click wins over both keys, and Ctrl over
  // Shift. Shift with nothing selected picks the row; with one row selected it takes the span, so
  // 2 selected and a click on 5 gives 2 to 5; with more it extends what is there.
  if (click->clicks == 2) outliner_->selectOnlyRow(click->row);
  else if (click->ctrl) outliner_->toggleRowSelection(click->row);
  else if (click->shift && count == 0) outliner_->selectOnlyRow(click->row);
  else if (click->shift && count == 1) outliner_->selectRowSpan(rows[0], click->row);
  else if (click->shift) outliner_->growSelectionTo(click->row);
  else outliner_->selectOnlyRow(click->row);
  if (top_) top_->broadcast(VOR_View::chromeNeedsUpdating);
}

// ---- the dialog -----------------------------------------------------------------------------

VOR_ABAddressingDlg::VOR_ABAddressingDlg(Widget parent, const char* name, ResultCallback callback,
                                         VOR_AddressFolderView* addressView, bool modal, VOR_Component*)
    : VOR_ViewDashBDlg(parent, name, addressView ? addressView->browserContext() : nullptr, true, true, true, false,
                       modal),
      callback_(callback),
      addressView_(addressView) {
  // ok() and cancel() destroy the dialog themselves through close(), so the base class is told not
  // to do it as well.
  setDestroyAfterOkOrCancel(false);
  g_dialog = this;
  dialogContext_ = context_;
  Widget form = XtVaCreateManagedWidget("addrMsgForm", xmFormWidgetClass, dialog_, nullptr);
  // The lower half is made first, because the upper one attaches its bottom edge to it.
  Widget lower = XtVaCreateManagedWidget("viewForm", xmFormWidgetClass, form, XmNheight, 200, XmNwidth, 640,
                                         XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                                         XmNrightAttachment, XmATTACH_FORM, nullptr);
  Widget upper =
      XtVaCreateManagedWidget("viewForm", xmFormWidgetClass, form, XmNheight, 300, XmNwidth, 640, XmNtopAttachment,
                              XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                              XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, lower, nullptr);
  // Builds a frame that fills its parent and returns the form inside, where the contents go. A
  // null title leaves the frame without a label.
  auto frame = [](Widget parent, const char* title) {
    Widget f = XtVaCreateManagedWidget("viewFrame", xmFrameWidgetClass, parent, XmNtopAttachment, XmATTACH_FORM,
                                       XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                                       XmNrightAttachment, XmATTACH_FORM, nullptr);
    if (title) {
      Widget label =
          XtVaCreateManagedWidget("viewTitle", xmLabelGadgetClass, f, XmNchildType, XmFRAME_TITLE_CHILD, nullptr);
      SetLabel(label, title);
    }
    return XtVaCreateManagedWidget("workAreaForm", xmFormWidgetClass, f, nullptr);
  };
  Widget upperWork = frame(upper, nullptr);
  Widget lowerWork = frame(lower, Message(kMsgMessageWillBeSentTo, "This message will be sent to:"));

  Widget cmd = XtVaCreateManagedWidget("cmdGroupForm", xmFormWidgetClass, upperWork, XmNrightAttachment, XmATTACH_FORM,
                                       XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  Widget rc = XtVaCreateManagedWidget("btnrowcol", xmRowColumnWidgetClass, cmd, XmNtopAttachment, XmATTACH_FORM,
                                      XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  Widget rc2 = XtVaCreateManagedWidget("btnrowcol2", xmRowColumnWidgetClass, cmd, XmNbottomAttachment, XmATTACH_FORM,
                                       XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  Widget to = XtVaCreateManagedWidget("toBtn", xmPushButtonWidgetClass, rc, nullptr);
  Widget cc = XtVaCreateManagedWidget("ccBtn", xmPushButtonWidgetClass, rc, nullptr);
  Widget bcc = XtVaCreateManagedWidget("bccBtn", xmPushButtonWidgetClass, rc, nullptr);
  Widget del = XtVaCreateManagedWidget("delBtn", xmPushButtonWidgetClass, rc2, nullptr);
  Widget props = XtVaCreateManagedWidget("propertiesBtn", xmPushButtonWidgetClass, rc2, nullptr);

  Widget paneHolder = XtVaCreateManagedWidget(
      "twoPaneForm", xmFormWidgetClass, upperWork, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
      XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, cmd, nullptr);
  twoPane_ = new VOR_AB2PaneView(this, paneHolder, nullptr, context_, true);
  XtVaSetValues(twoPane_->mainWidget(), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  twoPane_->manage();
  // The cast is unchecked. It holds because the entry list is the kind that
  // VOR_ABNewAddrSearchView makes, so a different list in the two-pane view would break it.
  search_ = static_cast<VOR_AddrSearchView*>(twoPane_->entryList());
  addressees_ = new VOR_AddresseeView(this, lowerWork, context_);
  addressees_->setOkButton(areaOk_);
  // Until this is set, addSelected drops its request and updateButtons can't recognise the
  // addressee list by its pointer.
  search_->setAddresseeView(addressees_);
  search_->setButtons(to, cc, bcc, del, props);
  struct Button {
    Widget w;
    int type;
  };
  // The three buttons share one callback whose closure is the dialog, so the callback reads the
  // recipient type from the pressed button's XmNuserData, set just below.
  for (const Button& b : {Button{to, 0}, Button{cc, 1}, Button{bcc, 2}})
    XtAddCallback(
        b.w, XmNactivateCallback,
        [](Widget w, XtPointer closure, XtPointer) {
          auto* self = static_cast<VOR_ABAddressingDlg*>(closure);
          intptr_t type = 0;
          XtVaGetValues(w, XmNuserData, &type, nullptr);
          self->search_->addSelected(static_cast<int>(type));
        },
        this);
  // XmNuserData is as wide as a pointer, so the number is widened before it goes through the
  // variable argument list, where a plain int could be read wrongly.
  XtVaSetValues(to, XmNuserData, static_cast<intptr_t>(0), nullptr);
  XtVaSetValues(cc, XmNuserData, static_cast<intptr_t>(1), nullptr);
  XtVaSetValues(bcc, XmNuserData, static_cast<intptr_t>(2), nullptr);
  XtAddCallback(
      del, XmNactivateCallback,
      [](Widget, XtPointer closure, XtPointer) {
        static_cast<VOR_ABAddressingDlg*>(closure)->twoPane_->deleteInFocusedList();
      },
      this);
  XtAddCallback(
      props, XmNactivateCallback,
      [](Widget, XtPointer closure, XtPointer) {
        static_cast<VOR_ABAddressingDlg*>(closure)->twoPane_->propertiesOfFocusedList();
      },
      this);
  if (areaOk_) XtSetSensitive(areaOk_, False);
  // The recipients already in the composition window are loaded first. What OK hands back is
  // therefore the whole list, old and new, and not just the additions.
  if (addressView_)
    for (AddressExchangeEntry& e : addressView_->exportRows()) addressees_->addEntry(std::move(e));
  // Needed for the case where no entry was added and so nothing has set the buttons yet.
  addressees_->updateButtons();
  viewArea_ = form;
  showViewArea();
  setShellTitle(Message(kMsgSelectAddresses, "Select Addresses"));
}

VOR_ABAddressingDlg::~VOR_ABAddressingDlg() {
  // A dialog opened later may have taken g_dialog over, and closing this one must not hide it.
  if (g_dialog == this) g_dialog = nullptr;
  delete addressees_;
  addressees_ = nullptr;
  delete twoPane_;
  twoPane_ = nullptr;
}

// Everything needed afterwards is moved or copied into locals before close(), because destroying
// the widget can take the dialog with it; no member is touched after that. Clearing the view's
// list keeps its destructor from freeing entries that are now the callback's.
void VOR_ABAddressingDlg::ok() {
  std::vector<AddressExchangeEntry> entries = std::move(addressees_->entries());
  addressees_->entries().clear();
  ResultCallback callback = callback_;
  VOR_AddressFolderView* view = addressView_;
  close();
  if (callback && view) callback(view, std::move(entries));
  else VOR_FreeAddressExchange(&entries);
}

// The collected entries stay with the addressee view, whose destructor frees them; the composition
// window's rows are left as they were.
void VOR_ABAddressingDlg::cancel() { close(); }

void VOR_ABAddressingDlg::close() {
  // The check keeps a second close from destroying the widget again. During event dispatch Xt just
  // marks the widget at first and finishes the destruction once the dispatch is over.
  if (mainWidget() && !mainWidget()->core.being_destroyed) XtDestroyWidget(mainWidget());
}
