// The custom header editor. The list is the preference cut at blanks; OK
// writes it back joined by single blanks, Cancel leaves it. A typed name
// that a header cannot carry (a blank, a colon, a control character) is
// refused with a message and changes nothing. The dialog widget may go with
// its window while the loop waits: that answers Cancel.
#include "xmail/xmhdredit.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>

#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"

// The dialog whose runEditHeaders loop is waiting, or null. A nested run saves the outer dialog
// here and puts it back when its own loop ends.
VOR_EditHdrDialog* VOR_EditHdrDialog::running_ = nullptr;

namespace {
constexpr const char* kPref = "mailnews.customHeaders";

// Turns a list item back into plain text. XmStringGetLtoR allocates the text, so it is copied and
// released with XtFree; an item it cannot convert comes out as an empty string.
std::string ItemText(XmString item) {
  char* text = nullptr;
  if (!XmStringGetLtoR(item, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text)) return "";
  std::string out = text ? text : "";
  XtFree(text);
  return out;
}
}  // namespace

// The label and the button column are made before the list because the list's attachments name
// both. The widgets are not shown until runEditHeaders manages the dialog.
VOR_EditHdrDialog::VOR_EditHdrDialog(Widget parent, const char* name, ViewContext* context)
    : VOR_Dialog(parent, name, true, true, false, false, true, true), context_(context) {
  Widget form = XmCreateForm(dialog_, const_cast<char*>("dialogForm"), nullptr, 0);
  Widget label = XtVaCreateManagedWidget("editHdrLabel", xmLabelWidgetClass, form, XmNalignment, XmALIGNMENT_BEGINNING,
                                         XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, nullptr);
  Widget column =
      XtVaCreateManagedWidget("buttonRC", xmRowColumnWidgetClass, form, XmNorientation, XmVERTICAL, XmNtopAttachment,
                              XmATTACH_WIDGET, XmNtopWidget, label, XmNrightAttachment, XmATTACH_FORM, nullptr);
  Widget add = XtVaCreateManagedWidget("new", xmPushButtonWidgetClass, column, nullptr);
  edit_ = XtVaCreateManagedWidget("edit", xmPushButtonWidgetClass, column, nullptr);
  delete_ = XtVaCreateManagedWidget("delete", xmPushButtonWidgetClass, column, nullptr);
  Arg args[8];
  int n = 0;
  // Extended selection lets Delete take several rows at once; sensitize then turns Edit off unless
  // exactly one is selected.
  XtSetArg(args[n], XmNselectionPolicy, XmEXTENDED_SELECT), ++n;
  XtSetArg(args[n], XmNvisibleItemCount, 8), ++n;
  list_ = XmCreateScrolledList(form, const_cast<char*>("hdrList"), args, n);
  // XmCreateScrolledList returns the list inside a scrolled window. That window is the form's
  // child, so the attachments go on the parent and not on the list itself.
  XtVaSetValues(XtParent(list_), XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, label, XmNleftAttachment,
                XmATTACH_FORM, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, column, XmNbottomAttachment,
                XmATTACH_FORM, nullptr);
  XtManageChild(list_);
  XtAddCallback(list_, XmNextendedSelectionCallback, Selected, this);
  // A double click on a row does the same as the Edit button.
  XtAddCallback(list_, XmNdefaultActionCallback, EditCallback, this);
  XtAddCallback(add, XmNactivateCallback, NewCallback, this);
  XtAddCallback(edit_, XmNactivateCallback, EditCallback, this);
  XtAddCallback(delete_, XmNactivateCallback, DeleteCallback, this);
  XtManageChild(form);
  if (ok_) XtAddCallback(ok_, XmNactivateCallback, OkCallback, this);
  if (cancel_) XtAddCallback(cancel_, XmNactivateCallback, CancelCallback, this);
  XtAddCallback(dialog_, XmNdestroyCallback, Gone, this);
  sensitize();
}

VOR_EditHdrDialog::~VOR_EditHdrDialog() {
  // The destroy callback holds this object as its closure. If the widget outlives the object, the
  // callback must come off first or it would run on freed memory; after Gone there is no widget
  // left to remove it from.
  if (!gone_ && dialog_) XtRemoveCallback(dialog_, XmNdestroyCallback, Gone, this);
}

// Null and empty names are refused too. The unsigned cast matters: with a signed char, bytes from
// 128 up would be negative and fail the test against the blank. "X-Team" passes, "X Team" and
// "X-Team:" do not.
bool VOR_EditHdrDialog::ValidName(const char* name) {
  if (!name || !*name) return false;
  for (const char* p = name; *p; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c <= ' ' || c == ':' || c == 127) return false;
  }
  return true;
}

// Rebuilds the rows from the preference, so edits left from a cancelled run are dropped. With "X-A
// X-B" the first name ends at 3, the scan resumes at 4, skips the second blank and takes "X-B"
// from 5.
void VOR_EditHdrDialog::fill() {
  XmListDeleteAllItems(list_);
  char* text = nullptr;
  // A failed read counts as an empty preference; clearing the pointer leaves the free below with
  // nothing to do.
  if (PREF_ReadStringCopy(kPref, &text) != 0) text = nullptr;
  std::string all = text ? text : "";
  free(text);
  for (size_t at = 0; at < all.size();) {
    while (at < all.size() && (all[at] == ' ' || all[at] == '\t')) ++at;
    size_t end = all.find(' ', at);
    // After trailing blanks the index equals the length, which substr accepts and answers with an
    // empty string; the test below drops it.
    std::string name = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!name.empty()) {
      XmString item = XmStringCreateLocalized(const_cast<char*>(name.c_str()));
      // Position 0 appends at the end, which keeps the preference's order.
      XmListAddItemUnselected(list_, item, 0);
      XmStringFree(item);
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  sensitize();
}

// Takes the count from the widget instead of keeping one, so it must be called after each change
// of rows or selection made from code.
void VOR_EditHdrDialog::sensitize() {
  int selected = 0;
  XtVaGetValues(list_, XmNselectedItemCount, &selected, nullptr);
  XtSetSensitive(delete_, selected >= 1);
  XtSetSensitive(edit_, selected == 1);
}

// Null means cancelled, left empty or refused, and the callers then leave the list as it was; an
// empty answer raises no alert. Otherwise the caller owns the text and releases it with free, so a
// test's prompt must return malloc memory.
char* VOR_EditHdrDialog::ask(const char* defaultText) {
  char* typed = prompt_ ? prompt_(context_, defaultText)
                        : fe_AskText(context_, "customHeader", FE_MessageText(kMsgCustomHeader), defaultText);
  if (!typed || !*typed) {
    free(typed);
    return nullptr;
  }
  if (!ValidName(typed)) {
    FE_ShowAlert(context_, "A header name cannot hold blanks, colons or control characters.");
    free(typed);
    return nullptr;
  }
  return typed;
}

void VOR_EditHdrDialog::newHeader() {
  char* typed = ask("");
  if (!typed) return;
  XmListDeselectAllItems(list_);
  XmString item = XmStringCreateLocalized(typed);
  XmListAddItemUnselected(list_, item, 0);
  // False keeps the selection callback from running, hence the sensitize call at the end.
  XmListSelectItem(list_, item, False);
  XmStringFree(item);
  free(typed);
  sensitize();
}

void VOR_EditHdrDialog::editHeader() {
  int* positions = nullptr;
  int count = 0;
  // A true return hands over an allocated array of positions, to be released with XtFree.
  if (!XmListGetSelectedPos(list_, &positions, &count) || count < 1) return;
  int position = positions[0];
  XtFree(reinterpret_cast<char*>(positions));
  XmStringTable items = nullptr;
  XtVaGetValues(list_, XmNitems, &items, nullptr);
  // List positions count from 1 and the item array from 0, so position 3 is items[2]. The array
  // belongs to the widget and is not freed; the text is copied out before the prompt opens.
  std::string current = items ? ItemText(items[position - 1]) : "";
  char* typed = ask(current.c_str());
  if (!typed) return;
  XmString item = XmStringCreateLocalized(typed);
  // The list forgets, without freeing, the selection it held of an item
  // replaced while selected.
  XmListDeselectPos(list_, position);
  XmListReplaceItemsPos(list_, &item, 1, position);
  XmListSelectPos(list_, position, False);
  XmStringFree(item);
  free(typed);
  sensitize();
}

void VOR_EditHdrDialog::deleteHeaders() {
  int* positions = nullptr;
  int count = 0;
  if (XmListGetSelectedPos(list_, &positions, &count) && count > 0) {
    // One call with the whole array, so the positions need no shifting as earlier rows go.
    XmListDeletePositions(list_, positions, count);
    XtFree(reinterpret_cast<char*>(positions));
  }
  // The selected rows are gone, so neither button has anything to act on.
  XtSetSensitive(edit_, False);
  XtSetSensitive(delete_, False);
}

// Saves and lets the waiting loop end; hiding the dialog is left to runEditHeaders. An empty list
// is written as an empty string. Names hold no blanks, so rows "X-A" and "X-B" become "X-A X-B"
// and split the same way next time.
void VOR_EditHdrDialog::ok() {
  XmStringTable items = nullptr;
  int count = 0;
  XtVaGetValues(list_, XmNitems, &items, XmNitemCount, &count, nullptr);
  std::string joined;
  for (int i = 0; i < count; ++i) {
    if (i) joined += ' ';
    joined += ItemText(items[i]);
  }
  PREF_WriteString(kPref, joined.c_str());
  result_ = true;
  finished_ = true;
}

void VOR_EditHdrDialog::cancel() {
  result_ = false;
  finished_ = true;
}

void VOR_EditHdrDialog::Selected(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_EditHdrDialog*>(closure)->sensitize();
}
void VOR_EditHdrDialog::NewCallback(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_EditHdrDialog*>(closure)->newHeader();
}
void VOR_EditHdrDialog::EditCallback(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_EditHdrDialog*>(closure)->editHeader();
}
void VOR_EditHdrDialog::DeleteCallback(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_EditHdrDialog*>(closure)->deleteHeaders();
}
void VOR_EditHdrDialog::OkCallback(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_EditHdrDialog*>(closure)->ok();
}
void VOR_EditHdrDialog::CancelCallback(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_EditHdrDialog*>(closure)->cancel();
}
// Clears the widget pointers, the base class's included, because the widgets are being destroyed.
// A run still waiting is answered with Cancel so its loop ends; an answer already given stands.
void VOR_EditHdrDialog::Gone(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_EditHdrDialog*>(closure);
  self->gone_ = true;
  self->dialog_ = nullptr;
  self->setMainWidget(nullptr);
  self->list_ = self->edit_ = self->delete_ = nullptr;
  self->ok_ = self->cancel_ = nullptr;
  if (!self->finished_) self->cancel();
}

// Runs a nested event loop until ok, cancel or Gone sets finished_, or the program starts to quit.
// Quitting leaves result_ false, so the answer is null and the preference stays as it was.
char* VOR_EditHdrDialog::runEditHeaders() {
  finished_ = false;
  result_ = false;
  fill();
  manage();
  VOR_EditHdrDialog* outer = running_;
  running_ = this;
  while (!finished_ && !fe_ExitPending()) fe_MainLoopOnce();
  running_ = outer;
  char* chosen = nullptr;
  // After OK the selection is read from the list, so a dialog destroyed in the meantime returns
  // null although the preference was written.
  if (result_ && !gone_) {
    int* positions = nullptr;
    int count = 0;
    if (XmListGetSelectedPos(list_, &positions, &count) && count > 0) {
      XmStringTable items = nullptr;
      XtVaGetValues(list_, XmNitems, &items, nullptr);
      // The first selected row, copied with strdup so that the caller can release it with free.
      chosen = strdup(ItemText(items[positions[0] - 1]).c_str());
      XtFree(reinterpret_cast<char*>(positions));
    }
  }
  if (!gone_) unmanage();
  return chosen;
}
