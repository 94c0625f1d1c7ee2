// The roaming pages and dialogs. A page in mode 1 is embedded in a login
// dialog; the guest flag (the "-guest" option) makes the General and Server
// pages of the preferences dialog insensitive, since a guest's settings come
// from the login. A locked preference always greys its control. The typed
// password reaches the preferences only in its obscured form.
#include "xprefs/liprefs.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/LabelG.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "xprefs/pagekit.h"
#include "xview/xvtext.h"

using namespace xprefs;

namespace {

bool g_guest = false;
// One pair of remembered states for the whole run (both clear at first).
bool g_rememberedFilters = false;
bool g_rememberedBook = false;

bool PrefBool(const char* name) {
  bool b = false;
  PREF_ReadBool(name, &b);
  return b;
}

Widget MakeForm(Widget parent, const char* name) {
  return XtVaCreateManagedWidget(name, xmFormWidgetClass, parent, XmNchildType, XmFRAME_WORKAREA_CHILD, nullptr);
}
Widget Under(const char* name, WidgetClass cls, Widget form, Widget above, int offset = 4, int left = 0) {
  Widget w = XtVaCreateManagedWidget(name, cls, form, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, left, nullptr);
  if (above) XtVaSetValues(w, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, above, XmNtopOffset, offset, nullptr);
  else XtVaSetValues(w, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, offset, nullptr);
  return w;
}
Widget RightOf(const char* name, WidgetClass cls, Widget form, Widget label, Arg* args = nullptr, Cardinal n = 0) {
  Widget w = XtCreateManagedWidget(name, cls, form, args, n);
  XtVaSetValues(w, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, label, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET,
                XmNtopWidget, label, XmNrightAttachment, XmATTACH_FORM, nullptr);
  return w;
}
void Sensitive(Widget w, bool on) {
  if (w) XtSetSensitive(w, on ? True : False);
}
// The two labels as wide as the wider; each row as tall as its tallest.
void LineUp(Widget a, Widget b, Widget fa, Widget fb) {
  Dimension wa = 0, wb = 0;
  XtVaGetValues(a, XmNwidth, &wa, nullptr);
  XtVaGetValues(b, XmNwidth, &wb, nullptr);
  Dimension w = wa > wb ? wa : wb;
  XtVaSetValues(a, XmNwidth, w, XmNrecomputeSize, False, nullptr);
  XtVaSetValues(b, XmNwidth, w, XmNrecomputeSize, False, nullptr);
  for (auto [label, field] : {std::pair{a, fa}, std::pair{b, fb}}) {
    if (!field) continue;
    Dimension hl = 0, hf = 0;
    XtVaGetValues(label, XmNheight, &hl, nullptr);
    XtVaGetValues(field, XmNheight, &hf, nullptr);
    Dimension h = hl > hf ? hl : hf;
    XtVaSetValues(label, XmNheight, h, XmNrecomputeSize, False, nullptr);
  }
}

void EnableChanged(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_PrefsPageLIGeneral*>(closure)->enableChanged();
}
void ServerToggled(Widget w, XtPointer closure, XtPointer) { static_cast<VOR_PrefsPageLIServer*>(closure)->toggled(w); }
void PrefsToggled(Widget, XtPointer closure, XtPointer) { static_cast<VOR_PrefsPageLIFiles*>(closure)->prefsToggled(); }

VOR_PrefsPage* MakeGeneral(VOR_PrefsDialog* d) { return new VOR_PrefsPageLIGeneral(d, 0); }
VOR_PrefsPage* MakeServer(VOR_PrefsDialog* d) { return new VOR_PrefsPageLIServer(d, 0); }
VOR_PrefsPage* MakeFiles(VOR_PrefsDialog* d) { return new VOR_PrefsPageLIFiles(d); }

struct FileToggle {
  const char* widget;
  const char* pref;
};
constexpr FileToggle kFiles[] = {
    {"bookmarkToggle", "li.client.bookmarks"},   {"cookiesToggle", "li.client.cookies"},
    {"filterToggle", "li.client.filters"},       {"addrbookToggle", "li.client.addressbook"},
    {"prefsToggle", "li.client.liprefs"},        {"historyToggle", "li.client.globalhistory"},
    {"javasecToggle", "li.client.javasecurity"}, {"certToggle", "li.client.security"},
};
constexpr int kFilter = 2, kBook = 3, kPrefs = 4;

}  // namespace

void fe_SetRoamingGuest(bool guest) { g_guest = guest; }

void fe_InstallRoamingPrefs() {
  fe_SetPrefsPageMaker(fe_PageLIGeneral, MakeGeneral);
  fe_SetPrefsPageMaker(fe_PageLIServer, MakeServer);
  fe_SetPrefsPageMaker(fe_PageLIFiles, MakeFiles);
  FE_RoamingOps ops = {};
  ops.showLIConflictDialog = fe_RoamingConflictDialog;
  FE_InstallRoamingOps(ops);
}

// ---- Roaming User ------------------------------------------------------------------
VOR_PrefsPageLIGeneral::VOR_PrefsPageLIGeneral(VOR_PrefsDialog* dialog, int mode)
    : VOR_PrefsPage(dialog), mode_(mode) {}
VOR_PrefsPageLIGeneral::VOR_PrefsPageLIGeneral(Widget parent, int mode) : VOR_PrefsPage(parent), mode_(mode) {}
VOR_PrefsPageLIGeneral::~VOR_PrefsPageLIGeneral() = default;

void VOR_PrefsPageLIGeneral::create() {
  page_ = XtVaCreateWidget("liGeneral", xmFormWidgetClass, parent_, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
                           XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  topFrame_ = XtVaCreateManagedWidget("topFrame", xmFrameWidgetClass, page_, XmNtopAttachment, XmATTACH_FORM,
                                      XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  Widget top = MakeForm(topFrame_, "topForm");
  Widget hint = Under("hint", xmLabelGadgetClass, top, nullptr);
  XtVaSetValues(hint, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
  enable_ = Under("enableToggle", xmToggleButtonGadgetClass, top, hint, 8);
  XtAddCallback(enable_, XmNvalueChangedCallback, EnableChanged, this);

  bottomFrame_ = XtVaCreateManagedWidget("bottomFrame", xmFrameWidgetClass, page_, XmNtopAttachment, XmATTACH_WIDGET,
                                         XmNtopWidget, topFrame_, XmNtopOffset, 20, XmNleftAttachment, XmATTACH_FORM,
                                         XmNrightAttachment, XmATTACH_FORM, nullptr);
  Widget bottom = MakeForm(bottomFrame_, "bottomForm");
  userInfo_ = Under("userInfoLabel", xmLabelGadgetClass, bottom, nullptr);
  XtVaSetValues(userInfo_, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
  userLabel_ = Under("userLabel", xmLabelGadgetClass, bottom, userInfo_, 8);
  XtVaSetValues(userLabel_, XmNalignment, XmALIGNMENT_END, nullptr);
  nameEditable_ = !(mode_ == 1 && !g_guest);
  if (nameEditable_) {
    Arg a[1];
    XtSetArg(a[0], XmNcolumns, 30);
    user_ = RightOf("userText", xmTextFieldWidgetClass, bottom, userLabel_, a, 1);
  } else {
    user_ = RightOf("userText", xmLabelGadgetClass, bottom, userLabel_);
    XtVaSetValues(user_, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
  }
  Widget last = userLabel_;
  passwordLabel_ = Under("passwordLabel", xmLabelGadgetClass, bottom, userLabel_, 4);
  XtVaSetValues(passwordLabel_, XmNalignment, XmALIGNMENT_END, nullptr);
  Arg a[2];
  XtSetArg(a[0], XmNmaxLength, 256);
  XtSetArg(a[1], XmNcolumns, 30);
  password_ = RightOf("passwordText", xmTextFieldWidgetClass, bottom, passwordLabel_, a, 2);
  // Typed characters show as stars; the typed text lives apart, wiped with the field.
  XtVaSetValues(password_, XmNverifyBell, False, nullptr);
  fe_MakePasswordField(password_, 256);
  if (mode_ == 1) {
    last = passwordLabel_;
  } else {
    XtUnmanageChild(passwordLabel_);
    XtUnmanageChild(password_);
  }
  savePassword_ = Under("savePasswordToggle", xmToggleButtonGadgetClass, bottom, last, 8);
  if (mode_ == 1) XtUnmanageChild(savePassword_);
  LineUp(userLabel_, passwordLabel_, user_, password_);
  created_ = 1;
}

void VOR_PrefsPageLIGeneral::init() {
  bool enabled = PrefBool("li.enabled");
  XmToggleButtonGadgetSetState(enable_, !enabled, False);
  XmToggleButtonGadgetSetState(enable_, enabled, True);
  if (!XmToggleButtonGadgetGetState(enable_) != !enabled) XmToggleButtonGadgetSetState(enable_, enabled, False);
  enableChanged();
  if (Locked("li.enabled")) Sensitive(enable_, false);
  XmToggleButtonGadgetSetState(savePassword_, PrefBool("li.login.save_password"), False);
  XmTextFieldSetString(password_, const_cast<char*>(""));
  std::string name = PrefText("li.login.name");
  if (nameEditable_) XmTextFieldSetString(user_, const_cast<char*>(name.c_str()));
  else {
    XmString s = XmStringCreateLocalized(const_cast<char*>(name.c_str()));
    XtVaSetValues(user_, XmNlabelString, s, nullptr);
    XmStringFree(s);
  }
  if (mode_ == 0 && g_guest) Sensitive(enable_, false);
  initialized_ = 1;
}

void VOR_PrefsPageLIGeneral::enableChanged() {
  bool on = XmToggleButtonGadgetGetState(enable_);
  if (mode_ == 0 && g_guest) {
    for (Widget w : {enable_, userInfo_, userLabel_, user_, passwordLabel_, password_, savePassword_})
      Sensitive(w, false);
    return;
  }
  Sensitive(userInfo_, on);
  Sensitive(userLabel_, on);
  Sensitive(user_, on && !Locked("li.login.name"));
  Sensitive(savePassword_, on && !Locked("li.login.save_password"));
}

void VOR_PrefsPageLIGeneral::save() {
  PREF_WriteBool("li.enabled", XmToggleButtonGadgetGetState(enable_));
  if (nameEditable_) {
    char* text = XmTextFieldGetString(user_);
    PREF_WriteString("li.login.name", text ? text : "");
    XtFree(text);
  }
  if (XtIsManaged(password_)) {
    char* typed = fe_GetPasswordFieldValue(password_);
    char* obscured = SUI_ObscureString(typed ? typed : "");
    PREF_WriteString("li.login.password", obscured ? obscured : "");
    if (typed) {
      memset(typed, 0, strlen(typed));
      free(typed);
    }
    free(obscured);
  }
  if (XtIsManaged(savePassword_)) PREF_WriteBool("li.login.save_password", XmToggleButtonGadgetGetState(savePassword_));
}

// ---- Server Information --------------------------------------------------------------
VOR_PrefsPageLIServer::VOR_PrefsPageLIServer(VOR_PrefsDialog* dialog, int mode) : VOR_PrefsPage(dialog), mode_(mode) {}
VOR_PrefsPageLIServer::VOR_PrefsPageLIServer(Widget parent, int mode) : VOR_PrefsPage(parent), mode_(mode) {}
VOR_PrefsPageLIServer::~VOR_PrefsPageLIServer() = default;

void VOR_PrefsPageLIServer::create() {
  page_ = XtVaCreateWidget("liServer", xmFrameWidgetClass, parent_, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
                           XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  XtVaCreateManagedWidget("frameLabel", xmLabelGadgetClass, page_, XmNchildType, XmFRAME_TITLE_CHILD, nullptr);
  Widget form = MakeForm(page_, "form");
  Widget label = Under("serverLabel", xmLabelGadgetClass, form, nullptr);
  XtVaSetValues(label, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
  ldap_ = Under("ldapToggle", xmToggleButtonGadgetClass, form, label, 8);
  XtVaSetValues(ldap_, XmNindicatorType, XmONE_OF_MANY, nullptr);
  Arg a[1];
  XtSetArg(a[0], XmNcolumns, 40);
  ldapAddrLabel_ = Under("ldapAddrLabel", xmLabelGadgetClass, form, ldap_, 4, 24);
  ldapAddr_ = RightOf("ldapAddrText", xmTextFieldWidgetClass, form, ldapAddrLabel_, a, 1);
  ldapBaseLabel_ = Under("ldapBaseLabel", xmLabelGadgetClass, form, ldapAddr_, 4, 24);
  ldapBase_ = RightOf("ldapBaseText", xmTextFieldWidgetClass, form, ldapBaseLabel_, a, 1);
  http_ = Under("httpToggle", xmToggleButtonGadgetClass, form, ldapBase_, 8);
  XtVaSetValues(http_, XmNindicatorType, XmONE_OF_MANY, nullptr);
  httpBaseLabel_ = Under("httpBaseLabel", xmLabelGadgetClass, form, http_, 4, 24);
  httpBase_ = RightOf("httpBaseText", xmTextFieldWidgetClass, form, httpBaseLabel_, a, 1);
  LineUp(ldapAddrLabel_, ldapBaseLabel_, ldapAddr_, ldapBase_);
  XtAddCallback(ldap_, XmNvalueChangedCallback, ServerToggled, this);
  XtAddCallback(http_, XmNvalueChangedCallback, ServerToggled, this);
  created_ = 1;
}

void VOR_PrefsPageLIServer::init() {
  char* protocol = nullptr;
  bool missing = PREF_ReadStringCopy("li.protocol", &protocol) != 0 || !protocol;
  bool ldap = missing || strcmp(protocol, "ldap") == 0;
  free(protocol);
  XmToggleButtonGadgetSetState(ldap_, ldap, False);
  XmToggleButtonGadgetSetState(http_, !ldap, False);
  XmTextFieldSetString(ldapAddr_, const_cast<char*>(PrefText("li.server.ldap.url").c_str()));
  XmTextFieldSetString(ldapBase_, const_cast<char*>(PrefText("li.server.ldap.userbase").c_str()));
  XmTextFieldSetString(httpBase_, const_cast<char*>(PrefText("li.server.http.baseURL").c_str()));
  follow();
  initialized_ = 1;
}

void VOR_PrefsPageLIServer::follow() {
  bool guest = mode_ == 0 && g_guest;
  bool ldap = XmToggleButtonGadgetGetState(ldap_);
  Sensitive(ldap_, !guest && !Locked("li.protocol"));
  Sensitive(http_, !guest && !Locked("li.protocol"));
  bool l1 = !guest && ldap && !Locked("li.server.ldap.url");
  bool l2 = !guest && ldap && !Locked("li.server.ldap.userbase");
  bool h = !guest && !ldap && !Locked("li.server.http.baseURL");
  Sensitive(ldapAddrLabel_, l1);
  Sensitive(ldapAddr_, l1);
  Sensitive(ldapBaseLabel_, l2);
  Sensitive(ldapBase_, l2);
  Sensitive(httpBaseLabel_, h);
  Sensitive(httpBase_, h);
}

void VOR_PrefsPageLIServer::toggled(Widget which) {
  // A radio pair: the one switched off by the user comes on again.
  bool on = XmToggleButtonGadgetGetState(which);
  Widget other = which == ldap_ ? http_ : ldap_;
  if (!on) XmToggleButtonGadgetSetState(which, True, False);
  XmToggleButtonGadgetSetState(other, False, False);
  follow();
}

void VOR_PrefsPageLIServer::save() {
  PREF_WriteString("li.protocol", XmToggleButtonGadgetGetState(ldap_) ? "ldap" : "http");
  for (auto [pref, field] :
       {std::pair{"li.server.ldap.url", ldapAddr_}, std::pair{"li.server.ldap.userbase", ldapBase_},
        std::pair{"li.server.http.baseURL", httpBase_}}) {
    char* text = XmTextFieldGetString(field);
    PREF_WriteString(pref, text ? text : "");
    XtFree(text);
  }
}

// ---- Item Selection ---------------------------------------------------------------------
VOR_PrefsPageLIFiles::VOR_PrefsPageLIFiles(VOR_PrefsDialog* dialog) : VOR_PrefsPage(dialog) {}
VOR_PrefsPageLIFiles::VOR_PrefsPageLIFiles(Widget parent) : VOR_PrefsPage(parent) {}
VOR_PrefsPageLIFiles::~VOR_PrefsPageLIFiles() = default;

void VOR_PrefsPageLIFiles::create() {
  page_ = XtVaCreateWidget("liFiles", xmFrameWidgetClass, parent_, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
                           XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  XtVaCreateManagedWidget("frameLabel", xmLabelGadgetClass, page_, XmNchildType, XmFRAME_TITLE_CHILD, nullptr);
  Widget form = MakeForm(page_, "form");
  Widget label = Under("fileLabel", xmLabelGadgetClass, form, nullptr);
  XtVaSetValues(label, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
  Widget rc = XtVaCreateManagedWidget("row_column", xmRowColumnWidgetClass, form, XmNtopAttachment, XmATTACH_WIDGET,
                                      XmNtopWidget, label, XmNtopOffset, 8, XmNleftAttachment, XmATTACH_FORM,
                                      XmNorientation, XmVERTICAL, XmNpacking, XmPACK_COLUMN, XmNnumColumns, 2, nullptr);
  for (int i = 0; i < kCount; ++i)
    toggles_[i] = XtVaCreateManagedWidget(kFiles[i].widget, xmToggleButtonGadgetClass, rc, nullptr);
  XtAddCallback(toggles_[kPrefs], XmNvalueChangedCallback, PrefsToggled, this);
  created_ = 1;
}

Widget VOR_PrefsPageLIFiles::toggle(const char* name) const {
  for (int i = 0; i < kCount; ++i)
    if (!strcmp(kFiles[i].widget, name)) return toggles_[i];
  return nullptr;
}

void VOR_PrefsPageLIFiles::init() {
  bool prefs = PrefBool("li.client.liprefs");
  for (int i = 0; i < kCount; ++i) {
    bool on = PrefBool(kFiles[i].pref);
    bool dependent = i == kFilter || i == kBook;
    XmToggleButtonGadgetSetState(toggles_[i], dependent ? on && prefs : on, False);
    Sensitive(toggles_[i], !Locked(kFiles[i].pref) && (!dependent || prefs));
  }
  initialized_ = 1;
}

void VOR_PrefsPageLIFiles::prefsToggled() {
  bool on = XmToggleButtonGadgetGetState(toggles_[kPrefs]);
  if (!on) {
    g_rememberedFilters = XmToggleButtonGadgetGetState(toggles_[kFilter]);
    g_rememberedBook = XmToggleButtonGadgetGetState(toggles_[kBook]);
    XmToggleButtonGadgetSetState(toggles_[kFilter], False, False);
    XmToggleButtonGadgetSetState(toggles_[kBook], False, False);
  } else {
    XmToggleButtonGadgetSetState(toggles_[kFilter], g_rememberedFilters, False);
    XmToggleButtonGadgetSetState(toggles_[kBook], g_rememberedBook, False);
  }
  Sensitive(toggles_[kFilter], on && !Locked(kFiles[kFilter].pref));
  Sensitive(toggles_[kBook], on && !Locked(kFiles[kBook].pref));
}

void VOR_PrefsPageLIFiles::save() {
  for (int i = 0; i < kCount; ++i) PREF_WriteBool(kFiles[i].pref, XmToggleButtonGadgetGetState(toggles_[i]));
}

// ---- the dialogs ---------------------------------------------------------------------------
namespace {
VOR_LIConflictDialog* g_conflict = nullptr;
VOR_LILoginDialog* g_login = nullptr;
VOR_LILoginAdvancedDialog* g_options = nullptr;

void LoginOk(Widget, XtPointer c, XtPointer) { static_cast<VOR_LILoginDialog*>(c)->ok(); }
void LoginCancel(Widget, XtPointer c, XtPointer) { static_cast<VOR_LILoginDialog*>(c)->cancel(); }
void LoginOptions(Widget, XtPointer c, XtPointer) { static_cast<VOR_LILoginDialog*>(c)->options(); }
void OptionsOk(Widget, XtPointer c, XtPointer) { static_cast<VOR_LILoginAdvancedDialog*>(c)->ok(); }
void OptionsCancel(Widget, XtPointer c, XtPointer) { static_cast<VOR_LILoginAdvancedDialog*>(c)->cancel(); }
void ConflictFirst(Widget, XtPointer c, XtPointer) { static_cast<VOR_LIConflictDialog*>(c)->answer(0); }
void ConflictSecond(Widget, XtPointer c, XtPointer) { static_cast<VOR_LIConflictDialog*>(c)->answer(1); }

void SetLabel(Widget w, const char* text) {
  if (!w || !text) return;
  XmString s = XmStringCreateLtoR(const_cast<char*>(text), const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
  XtVaSetValues(w, XmNlabelString, s, nullptr);
  XmStringFree(s);
}

}  // namespace

VOR_LILoginDialog::VOR_LILoginDialog(Widget parent)
    : VOR_Dialog(parent, "liLogin", true, true, false, false, true, true), parent_(parent) {
  Widget form = XtVaCreateManagedWidget("prefs", xmFormWidgetClass, dialog_, nullptr);
  page_ = new VOR_PrefsPageLIGeneral(form, 1);
  page_->create();
  page_->init();
  XtUnmanageChild(page_->topFrame());
  XtVaSetValues(page_->bottomFrame(), XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 0, nullptr);
  XtManageChild(page_->pageWidget());
  XtVaCreateManagedWidget("liLoginAdvancedButton", xmPushButtonGadgetClass, form, XmNtopAttachment, XmATTACH_WIDGET,
                          XmNtopWidget, page_->pageWidget(), XmNtopOffset, 4, XmNrightAttachment, XmATTACH_FORM,
                          nullptr);
  XtAddCallback(XtNameToWidget(form, "liLoginAdvancedButton"), XmNactivateCallback, LoginOptions, this);
  XtAddCallback(dialog_, XmNokCallback, LoginOk, this);
  XtAddCallback(dialog_, XmNcancelCallback, LoginCancel, this);
}

VOR_LILoginDialog::~VOR_LILoginDialog() {
  // Closed by the window manager, the dialog goes with its shell: the login
  // waiting on it must see it gone.
  if (g_login == this) g_login = nullptr;
  delete page_;
}

void VOR_LILoginDialog::ok() {
  page_->save();
  result_ = 1;
  unmanage();
}
void VOR_LILoginDialog::cancel() {
  result_ = 2;
  unmanage();
}
void VOR_LILoginDialog::options() {
  auto* d = new VOR_LILoginAdvancedDialog(parent_);
  d->manage();
}

VOR_LILoginAdvancedDialog::VOR_LILoginAdvancedDialog(Widget parent)
    : VOR_Dialog(parent, "liLoginOptions", true, true, false, false, true, true) {
  Widget form = XtVaCreateManagedWidget("prefs", xmFormWidgetClass, dialog_, nullptr);
  server_ = new VOR_PrefsPageLIServer(form, 1);
  server_->create();
  server_->init();
  files_ = new VOR_PrefsPageLIFiles(form);
  files_->create();
  files_->init();
  XtVaSetValues(files_->frame(), XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, server_->frame(), XmNtopOffset, 8,
                nullptr);
  XtManageChild(server_->frame());
  XtManageChild(files_->frame());
  XtAddCallback(dialog_, XmNokCallback, OptionsOk, this);
  XtAddCallback(dialog_, XmNcancelCallback, OptionsCancel, this);
  g_options = this;
}

VOR_LILoginAdvancedDialog::~VOR_LILoginAdvancedDialog() {
  if (g_options == this) g_options = nullptr;
  delete server_;
  delete files_;
}

void VOR_LILoginAdvancedDialog::ok() {
  server_->save();
  files_->save();
  cancel();
}

void VOR_LILoginAdvancedDialog::cancel() {
  done_ = true;
  unmanage();
  delete this;  // its shell goes with it
}

VOR_LIConflictDialog::VOR_LIConflictDialog(Widget parent, const char* title, const char* message, const char* first,
                                           const char* second)
    : VOR_Dialog(parent, "liConflict", true, true, false, false, true, true) {
  setShellTitle(title ? title : "");
  Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, dialog_, nullptr);
  Widget messageLabel =
      XtVaCreateManagedWidget("messageLabel", xmLabelGadgetClass, form, XmNtopAttachment, XmATTACH_FORM,
                              XmNleftAttachment, XmATTACH_FORM, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
  SetLabel(messageLabel, message);
  Widget query =
      XtVaCreateManagedWidget("queryLabel", xmLabelGadgetClass, form, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                              messageLabel, XmNtopOffset, 8, XmNleftAttachment, XmATTACH_FORM, nullptr);
  always_ = XtVaCreateManagedWidget("alwaysToggle", xmToggleButtonGadgetClass, form, XmNtopAttachment, XmATTACH_WIDGET,
                                    XmNtopWidget, query, XmNtopOffset, 8, XmNleftAttachment, XmATTACH_FORM, nullptr);
  SetLabel(ok_, first);
  SetLabel(cancel_, second);
  XtAddCallback(dialog_, XmNokCallback, ConflictFirst, this);
  XtAddCallback(dialog_, XmNcancelCallback, ConflictSecond, this);
}

VOR_LIConflictDialog::~VOR_LIConflictDialog() {
  if (g_conflict == this) g_conflict = nullptr;
}

bool VOR_LIConflictDialog::always() const { return XmToggleButtonGadgetGetState(always_); }

void VOR_LIConflictDialog::answer(int choice) {
  choice_ = choice;
  done_ = true;
  unmanage();
}

int fe_RoamingLoginDialog(Widget parent) {
  auto* d = new VOR_LILoginDialog(parent);
  g_login = d;
  d->manage();
  while (g_login == d && d->result() == 0 && !fe_ExitPending()) fe_MainLoopOnce();
  if (g_login != d) return 2;  // closed by the window manager: a cancel
  int result = d->result() ? d->result() : 2;
  g_login = nullptr;
  delete d;  // its shell goes with it
  return result;
}

void fe_RoamingConflictDialog(FE_LIAnswerFunction routine, void* closure, const char* title, const char* message,
                              const char* first, const char* second) {
  auto* d = new VOR_LIConflictDialog(fe_TopLevelShell(), title, message, first, second);
  g_conflict = d;
  d->manage();
  while (g_conflict == d && !d->done() && !fe_ExitPending()) fe_MainLoopOnce();
  // The program ending under the dialog, or the window manager closing it,
  // decides nothing.
  if (g_conflict != d) {
    if (routine) routine(closure, 2);
    return;
  }
  int32_t answer = d->done() ? d->choice() : 2;
  if (d->done() && d->always()) answer = static_cast<int32_t>(static_cast<uint32_t>(answer) | 0x80000000u);
  g_conflict = nullptr;
  delete d;  // its shell goes with it
  if (routine) routine(closure, answer);
}

VOR_LIConflictDialog* fe_CurrentRoamingConflictDialog() { return g_conflict; }
VOR_LILoginDialog* fe_CurrentRoamingLoginDialog() { return g_login; }
VOR_LILoginAdvancedDialog* fe_CurrentRoamingOptionsDialog() { return g_options; }
