// The name-completion picker (see xcpicker.h).
// The address book's headers come before X's, whose Xlib.h makes "Status"
// a macro.
// clang-format off
#include "addrbook/panes/abcookies.h"
#include "addrbook/panes/abpaneapi.h"
#include "addrbook/panes/abpicker.h"
#include "xcompose/xcpicker.h"
// clang-format on

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <Xm/Form.h>
#include <Xm/List.h>

#include "mail/panes/msglpane.h"
#include "runtime/fe_msg.h"

// Shows the picker pane's lines in a list and hands the chosen line's cookie to the result
// callback. Each use starts with show, which refills the list and sets shown_, and ends in finish,
// reached from OK, Cancel or a double click. finish does nothing unless shown_ is set, so one
// showing yields at most one result.
VOR_ABComplPickerDlg::VOR_ABComplPickerDlg(Widget parent, const char* name, ViewContext* context, MSG_Pane* pane,
                                           ResultCallback callback, void* closure)
    : VOR_ViewDashBDlg(parent, name, context, true, true, true, false, true),
      pane_(pane),
      callback_(callback),
      closure_(closure) {
  // The widgets must outlive OK and Cancel, because the next show refills the same list.
  setDestroyAfterOkOrCancel(false);
  form_ = XtVaCreateManagedWidget("pickerParentForm", xmFormWidgetClass, dialog_, nullptr);
  Arg args[] = {{const_cast<char*>(XmNvisibleItemCount), 8}, {const_cast<char*>(XmNselectionPolicy), XmBROWSE_SELECT}};
  list_ = XmCreateScrolledList(form_, const_cast<char*>("compPickerList"), args, XtNumber(args));
  XtVaSetValues(XtParent(list_), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment,
                XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  XtAddCallback(list_, XmNdefaultActionCallback, DefaultAction, this);
  XtManageChild(list_);
  viewArea_ = form_;
  showViewArea();
}

VOR_ABComplPickerDlg::~VOR_ABComplPickerDlg() { destroying_ = true; }

void VOR_ABComplPickerDlg::show(int line) {
  XmListDeleteAllItems(list_);
  int32_t count = pane_ ? static_cast<MSG_LinedPane*>(pane_)->LineCount() : 0;
  for (int32_t i = 0; i < count; ++i) {
    // A line without a cookie or text still gets a blank row, so list position i + 1 keeps
    // standing for pane line i.
    AB_NameCompletionCookie* cookie = AB_GetCookieAtLine(pane_, i);
    char* text = cookie ? AB_CookieText(cookie, 290) : nullptr;
    XmString item = XmStringCreateLocalized(const_cast<char*>(text ? text : ""));
    XmListAddItemUnselected(list_, item, 0);
    XmStringFree(item);
    free(text);
    AB_ReleaseCookie(cookie);
  }
  if (line >= 0 && line < count) XmListSelectPos(list_, line + 1, False);
  char* searched = pane_ ? AB_PickerSearchText(pane_) : nullptr;
  const char* format = FE_MessageText(kMsgAddressesMatching);
  if (!format || !*format) format = "Addresses Matching \"%s\"";
  char title[512];
  // A long search text is cut to fit the 512-byte title.
  snprintf(title, sizeof title, format, searched ? searched : "");
  free(searched);
  setShellTitle(title);
  shown_ = true;
  manage();
}

void VOR_ABComplPickerDlg::finish(bool ok) {
  if (!shown_) return;
  // Cleared before the callback runs, so a callback that calls show again leaves the flag set.
  shown_ = false;
  AB_NameCompletionCookie* cookie = nullptr;
  if (ok) {
    int* positions = nullptr;
    int count = 0;
    int line = 0;
    if (XmListGetSelectedPos(list_, &positions, &count) && count > 0) line = positions[0] - 1;
    XtFree(reinterpret_cast<char*>(positions));
    cookie = AB_GetCookieAtLine(pane_, line);
  }
  unmanage();
  // With no callback to take ownership, the cookie is released here.
  if (callback_) callback_(closure_, cookie);
  else AB_ReleaseCookie(cookie);
}

void VOR_ABComplPickerDlg::ok() { finish(true); }
void VOR_ABComplPickerDlg::cancel() { finish(false); }

void VOR_ABComplPickerDlg::DefaultAction(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_ABComplPickerDlg*>(closure)->finish(true);
}
