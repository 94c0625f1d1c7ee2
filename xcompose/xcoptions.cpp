// The composition window's options tab. The toggles hold no state of their
// own: the pane's options and the composition code's strict-MIME mode do.
// "TextEncodingOption" set means 8-bit text, that is strict MIME off; its
// start, its refresh and its changes all read it so.
#include "xcompose/xcoptions.h"

#include <cstdint>
#include <cstring>

#include <Xm/Form.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/ToggleBG.h>

#include "mail/compose/msgcompfields.h"
#include "mail/compose/msgcompose.h"
#include "mail/compose/msgsendhdr.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"

namespace {

// Builds the toggles and the format menu of a message's send options and carries values between
// them, the preferences and the composition pane. createWidgets seeds both pane and toggles from
// the preferences, then syncFromPane reads the pane back. From then on a user's change goes from
// the widget through Toggled or ActionChosen to the pane, while a security broadcast goes the
// other way through updateSecurityToggles. Code that sets a toggle passes False for the notify
// argument, so the two directions cannot feed each other.
struct ActionItem {
  const char* name;
  const char* label;
  intptr_t value;
};
const ActionItem kActions[] = {{"messageActionAskUser", "Ask Me", 0},
                               {"messageActionText", "Text", 1},
                               {"messageActionHTML", "HTML", 2},
                               {"messageActionTextAndHTML", "Text and HTML", 3}};

// Only a positive answer counts as locked; zero or a negative result leaves the choice open to the
// user.
bool Locked(const char* pref) { return PREF_HasLock(pref) > 0; }

// A toggle that has not been created reads as off.
bool State(Widget w) { return w && XmToggleButtonGadgetGetState(w); }

}  // namespace

VOR_OptionFolderView::VOR_OptionFolderView(VOR_Component* topComponent, VOR_View* parentView, MSG_Pane* pane,
                                           ViewContext* context)
    : VOR_MNView(topComponent, parentView, context, pane) {
  // Subscribed before the toggles exist: a broadcast that arrives ahead of createWidgets ends at
  // the null test in updateSecurityToggles.
  if (VOR_Component* top = this->topComponent())
    top->subscribe("VOR_ComposeView::updateSecurityOption", this, SecurityChanged);
}

VOR_OptionFolderView::~VOR_OptionFolderView() {
  // Names the same notice, receiver and handler as the constructor's subscribe, so that no later
  // broadcast reaches a destroyed view.
  if (VOR_Component* top = topComponent())
    top->unsubscribe("VOR_ComposeView::updateSecurityOption", this, SecurityChanged);
}

// Matches on the Xt widget name, such as "encrypted" or "TextEncodingOption". Before
// createWidgets, or for an unknown name, the result is null.
Widget VOR_OptionFolderView::toggle(const char* name) const {
  for (Widget w : {uuencode_, eightBit_, encrypted_, signed_, receipt_})
    if (w && std::strcmp(XtName(w), name) == 0) return w;
  return nullptr;
}

void VOR_OptionFolderView::createWidgets(Widget parent) {
  // Created unmanaged and managed as the last step, so the children are laid out once instead of
  // after each addition.
  form_ = XtVaCreateWidget("optionForm", xmFormWidgetClass, parent, nullptr);
  setMainWidget(form_);
  Widget rc0 = XtVaCreateManagedWidget("RC0", xmRowColumnWidgetClass, form_, XmNorientation, XmVERTICAL,
                                       XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, nullptr);
  Widget rc1 = XtVaCreateManagedWidget("RC1", xmRowColumnWidgetClass, form_, XmNorientation, XmVERTICAL,
                                       XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_WIDGET,
                                       XmNleftWidget, rc0, XmNleftOffset, 5, nullptr);
  uuencode_ = XtVaCreateManagedWidget("AttachmentEncodingOption", xmToggleButtonGadgetClass, rc1, nullptr);
  eightBit_ = XtVaCreateManagedWidget("TextEncodingOption", xmToggleButtonGadgetClass, rc1, nullptr);

  // The format menu, in the top shell's visual so that it can pop up over
  // a window of another depth.
  Widget shell = parent;
  while (shell && !XtIsShell(shell)) shell = XtParent(shell);
  // These stay zero when no shell is found, and a zero value is left out of the argument list
  // below, so n ends between 0 and 3.
  Visual* visual = nullptr;
  Colormap colormap = 0;
  Cardinal depth = 0;
  if (shell) XtVaGetValues(shell, XmNvisual, &visual, XmNcolormap, &colormap, XmNdepth, &depth, nullptr);
  Arg menuArgs[3];
  Cardinal n = 0;
  if (visual) XtSetArg(menuArgs[n], XmNvisual, visual), n++;
  if (colormap) XtSetArg(menuArgs[n], XmNcolormap, colormap), n++;
  if (depth) XtSetArg(menuArgs[n], XmNdepth, depth), n++;
  actionMenu_ = XmCreatePulldownMenu(rc1, const_cast<char*>("messageActionPulldown"), menuArgs, n);
  Widget first = nullptr;
  for (const ActionItem& a : kActions) {
    XmString label = XmStringCreateLocalized(const_cast<char*>(a.label));
    // The user data carries the choice to ActionChosen: "Text and HTML" stores 3, and 3 is what
    // reaches the pane. The widget copies the label, which is why it can be freed right after.
    Widget item = XtVaCreateManagedWidget(a.name, xmPushButtonGadgetClass, actionMenu_, XmNlabelString, label,
                                          XmNuserData, reinterpret_cast<XtPointer>(a.value), nullptr);
    XmStringFree(label);
    XtAddCallback(item, XmNactivateCallback, ActionChosen, this);
    if (!first) first = item;
  }
  // The menu history decides which item the closed option menu displays; first is the "Ask Me"
  // item.
  Arg args[] = {{const_cast<char*>(XmNsubMenuId), reinterpret_cast<XtArgVal>(actionMenu_)},
                {const_cast<char*>(XmNmenuHistory), reinterpret_cast<XtArgVal>(first)}};
  actionOption_ = XmCreateOptionMenu(rc1, const_cast<char*>("MessageActionOption"), args, XtNumber(args));
  XtManageChild(actionOption_);
  if (Locked("mail.default_html_action")) XtSetSensitive(actionOption_, False);

  encrypted_ = XtVaCreateManagedWidget("encrypted", xmToggleButtonGadgetClass, rc0, nullptr);
  signed_ = XtVaCreateManagedWidget("signed", xmToggleButtonGadgetClass, rc0, nullptr);
  receipt_ = XtVaCreateManagedWidget("returnReceipt", xmToggleButtonGadgetClass, rc0, nullptr);

  struct Initial {
    Widget w;
    const char* pref;
    int option;  // -1: the strict-MIME mode
  } initial[] = {{encrypted_, "mail.encrypt_outgoing_mail", MSG_OptEncrypt},
                 {signed_, "mail.crypto_sign_outgoing_mail", MSG_OptSign},
                 {receipt_, "mail.request.return_receipt_on", MSG_OptReturnReceipt},
                 {eightBit_, "mail.strictly_mime", -1},
                 {uuencode_, "mail.uuencode_attachments", MSG_OptUuencode}};
  // The initial state is set before the callback is attached, and a locked preference is still
  // written through before its toggle goes insensitive. The strict-MIME row is inverted: with
  // "mail.strictly_mime" true the mode is set to true and the 8-bit toggle starts off.
  for (const Initial& i : initial) {
    bool value = PREF_BoolValue(i.pref);
    if (i.option < 0) {
      MSG_SetStrictMimeMode(value);
      XmToggleButtonGadgetSetState(i.w, !value, False);
    } else {
      if (pane_) MSG_SetComposeOption(pane_, i.option, value);
      XmToggleButtonGadgetSetState(i.w, value, False);
    }
    if (Locked(i.pref)) XtSetSensitive(i.w, False);
    XtAddCallback(i.w, XmNvalueChangedCallback, Toggled, this);
  }
  // Without a pane this does nothing and the toggles keep the preference values set above.
  syncFromPane();
  XtManageChild(form_);
}

// Needs createWidgets to have run, since the toggles are used here without a null test.
void VOR_OptionFolderView::syncFromPane() {
  if (!pane_) return;
  XmToggleButtonGadgetSetState(receipt_, MSG_GetComposeOption(pane_, MSG_OptReturnReceipt), False);
  XmToggleButtonGadgetSetState(encrypted_, MSG_GetComposeOption(pane_, MSG_OptEncrypt), False);
  XmToggleButtonGadgetSetState(signed_, MSG_GetComposeOption(pane_, MSG_OptSign), False);
  // When locked, the toggle keeps the state createWidgets gave it from the preference. Otherwise
  // it shows the inverse of the mode: strict MIME on means the toggle is off.
  if (!Locked("mail.strictly_mime")) XmToggleButtonGadgetSetState(eightBit_, !MSG_StrictMimeMode(), False);
  if (!Locked("mail.uuencode_attachments"))
    XmToggleButtonGadgetSetState(uuencode_, MSG_GetComposeOption(pane_, MSG_OptUuencode), False);
}

// Serves encrypt and sign only, because these two also make the window's chrome update. An option
// that already has the wanted value returns early and broadcasts nothing.
void VOR_OptionFolderView::setSecurityOption(int option, bool on) {
  if (!pane_ || MSG_GetComposeOption(pane_, option) == on) return;
  MSG_SetComposeOption(pane_, option, on);
  if (VOR_Component* top = topComponent()) top->broadcast("VOR_View::chromeNeedsUpdating");
}

// One callback serves all five toggles and tells them apart by widget. Receipt and uuencode go
// straight to the pane, and security goes through setSecurityOption for its broadcast.
void VOR_OptionFolderView::Toggled(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_OptionFolderView*>(closure);
  bool on = State(w);
  if (w == self->receipt_) {
    if (self->pane_) MSG_SetComposeOption(self->pane_, MSG_OptReturnReceipt, on);
  } else if (w == self->encrypted_) {
    self->setSecurityOption(MSG_OptEncrypt, on);
  } else if (w == self->signed_) {
    self->setSecurityOption(MSG_OptSign, on);
  } else if (w == self->uuencode_) {
    if (self->pane_) MSG_SetComposeOption(self->pane_, MSG_OptUuencode, on);
  } else if (w == self->eightBit_) {
    // This mode is set without naming a pane, so unlike the other choices it is not stored in this
    // message's pane.
    MSG_SetStrictMimeMode(!on);
  }
}

void VOR_OptionFolderView::ActionChosen(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_OptionFolderView*>(closure);
  XtPointer data = nullptr;
  // Reads back the number stored at creation; it travels as a pointer-sized integer and is
  // narrowed to 32 bits for the pane.
  XtVaGetValues(w, XmNuserData, &data, nullptr);
  if (self->pane_) MSG_SetHtmlSendChoice(self->pane_, static_cast<int32_t>(reinterpret_cast<intptr_t>(data)));
}

void VOR_OptionFolderView::updateSecurityToggles() {
  if (!pane_ || !encrypted_) return;
  bool encrypt = MSG_GetComposeOption(pane_, MSG_OptEncrypt), sign = MSG_GetComposeOption(pane_, MSG_OptSign);
  // Compared before the toggles are overwritten, or the difference would be lost. If the pane has
  // encrypt on while the toggle is off, changed is true and one broadcast follows; if both already
  // agree, none does.
  bool changed = State(encrypted_) != encrypt || State(signed_) != sign;
  XmToggleButtonGadgetSetState(encrypted_, encrypt, False);
  XmToggleButtonGadgetSetState(signed_, sign, False);
  if (changed)
    if (VOR_Component* top = topComponent()) top->broadcast("VOR_View::chromeNeedsUpdating");
}

void VOR_OptionFolderView::SecurityChanged(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  // The cast holds because the constructor subscribes this handler with the view itself as
  // receiver.
  static_cast<VOR_OptionFolderView*>(self)->updateSecurityToggles();
}
