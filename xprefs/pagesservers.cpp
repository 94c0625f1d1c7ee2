// The server pages of mail and news: the mail servers page with its server
// dialog (General, IMAP, Advanced, POP and MoveMail tabs) and the news
// servers page with its news-server dialog. Their lists act on the mail
// library and the preferences at once (the preferences' Cancel does not undo
// them); the other page values are written on OK. A host name the mail
// library would refuse makes nothing: the dialog says so and stays open.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/Form.h>
#include <Xm/LabelG.h>
#include <Xm/List.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/SelectioB.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgnewshost.h"
#include "mail/panes/msgiface.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "xframe/dialog.h"
#include "xframe/prefinstall.h"
#include "xmail/xmfolderdlg.h"
#include "xmail/xmfront.h"
#include "xmail/xmserverprefs.h"
#include "xprefs/pagekit.h"
#include "xprefs/pages.h"
#include "xprefs/prefsrecord.h"
#include "xprefs/serverdialogs.h"

using namespace xprefs;

namespace {

// The fallback is what comes back when the host is empty, which is how a server without a name yet
// is passed in. The getter's status is not looked at, so the result is whatever b holds after the
// call.
bool ServerFlag(const std::string& host, const char* key, bool fallback) {
  bool b = fallback;
  if (!host.empty()) fe_ServerPrefGetBool(host.c_str(), key, &b);
  return b;
}

int32_t ServerNumber(const std::string& host, const char* key, int32_t fallback) {
  int32_t n = fallback;
  if (!host.empty()) fe_ServerPrefGetInt(host.c_str(), key, &n);
  return n;
}

// True when the preference could be read.
bool ServerText(const std::string& host, const char* key, std::string* out) {
  // Starts as null so that the free below is valid on every path, including the one where the
  // getter is not called at all. When the result is false, *out is left untouched, and callers
  // count on that to keep what a field already shows.
  char* value = nullptr;
  bool read = !host.empty() && fe_ServerPrefGetString(host.c_str(), key, &value) == 0 && value;
  if (read) *out = value;
  free(value);
  return read;
}

// Replaces the whole list and so drops any selection. Position 0 appends at the end, which keeps
// the rows in vector order; the pages use a row's index to find its host, so that order matters.
// The list keeps its own copy of an item, hence the free after each add.
void SetListItems(Widget list, const std::vector<std::string>& rows) {
  XmListDeleteAllItems(list);
  for (const std::string& row : rows) {
    XmString item = XmStringCreateLocalized(const_cast<char*>(row.c_str()));
    XmListAddItemUnselected(list, item, 0);
    XmStringFree(item);
  }
}

// The selected row (0-based), -1 when none.
int SelectedRow(Widget list) {
  // Motif counts list positions from 1 and hands out an allocated array that the caller must
  // release with XtFree, which accepts null. With the third row selected, positions[0] is 3 and
  // the result is 2.
  int* positions = nullptr;
  int count = 0;
  int row = -1;
  if (XmListGetSelectedPos(list, &positions, &count) && count > 0) row = positions[0] - 1;
  XtFree(reinterpret_cast<char*>(positions));
  return row;
}

// XmCreateScrolledList makes a scrolled window around the list but returns the inner list,
// unmanaged. The returned widget is therefore the one to fill and query, not the child that its
// parent lays out. Browse selection allows one selected row at a time.
Widget ScrolledList(Widget parent, const char* name) {
  Arg args[4];
  Cardinal n = 0;
  XtSetArg(args[n], XmNselectionPolicy, XmBROWSE_SELECT), ++n;
  XtSetArg(args[n], XmNvisibleItemCount, 5), ++n;
  XtSetArg(args[n], XmNscrollBarDisplayPolicy, XmAS_NEEDED), ++n;
  Widget list = XmCreateScrolledList(parent, const_cast<char*>(name), args, n);
  XtManageChild(list);
  return list;
}

std::string Message(int id) { return FE_MessageText(id); }

}  // namespace

// ---- The mail server dialog ------------------------------------------------------

bool fe_MailServerNameAcceptable(int serverType, const char* name) {
  // Type 2 (MoveMail) has no host, so its name is accepted unseen, even when null. Types 0 (POP)
  // and 1 (IMAP) must pass the library's check, and any other number is refused.
  return serverType == 2 || ((serverType == 0 || serverType == 1) && MSG_IsSafeServerName(name));
}

// The null test has to come first because strchr cannot take a null pointer. A colon is refused
// since the port travels as its own argument; a mail server name, by contrast, goes to the
// library's check with any colon left in.
bool fe_NewsServerAcceptable(const char* host, int port) {
  return host && !strchr(host, ':') && MSG_IsSafeServerName(host) && port >= 0 && port <= 65535;
}

namespace {

// Common base of the server dialog's tabs: it places a tab in the dialog's folder and keeps the
// dialog under its own type, so that a tab can call back into it.
class MServerTab : public VOR_XmLTabView {
 public:
  MServerTab(VOR_PrefsMServerDialog* dialog, int labelId)
      : VOR_XmLTabView(dialog, dialog->folderView(), labelId, dialog->context()), dialog_(dialog) {}
  Widget column(const char* name) {
    Widget c = XtVaCreateManagedWidget(name, xmRowColumnWidgetClass, mainWidget(), XmNtopAttachment, XmATTACH_FORM,
                                       XmNleftAttachment, XmATTACH_FORM, nullptr);
    return c;
  }

 protected:
  VOR_PrefsMServerDialog* dialog_;
};

}  // namespace

// Holds the server's name, user and type, and drives the rest of the dialog. start() loads the
// fields once; a choice in the type menu goes through serverTypeChanged(), which has the dialog
// swap its tabs and then redoes the locks here; write() stores the result at OK. POP and MoveMail
// use global preferences, while IMAP keeps most of its values under the server's name.
class VOR_PrefsMServerGeneralTab : public MServerTab {
 public:
  VOR_PrefsMServerGeneralTab(VOR_PrefsMServerDialog* dialog, bool allowAll) : MServerTab(dialog, 1619) {
    Widget box = column("generalBox");
    Widget row = Row(box, "nameRow");
    Label(row, "ServerName");
    name_ = Text(row, "ServerNameText", 30);
    row = Row(box, "typeRow");
    Label(row, "ServerType");
    Widget menu = XmCreatePulldownMenu(row, const_cast<char*>("serverTypeMenu"), nullptr, 0);
    // Without allowAll the menu offers IMAP alone, and pop_ and movemail_ stay null for the life
    // of the tab. showType() and TypeChosen() both have to cope with that.
    if (allowAll) pop_ = Button(menu, "popOption", TypeChosen, this);
    imap_ = Button(menu, "imapOption", TypeChosen, this);
    if (allowAll) movemail_ = Button(menu, "movemailOption", TypeChosen, this);
    Arg args[2];
    XtSetArg(args[0], XmNsubMenuId, menu);
    XtSetArg(args[1], XmNmenuHistory, imap_);
    option_ = XmCreateOptionMenu(row, const_cast<char*>("serverTypeOption"), args, 2);
    // The row already carries its own "ServerType" label, so the label built into the option menu
    // is hidden.
    XtUnmanageChild(XmOptionLabelGadget(option_));
    XtManageChild(option_);
    row = Row(box, "userRow");
    Label(row, "ServerUser");
    user_ = Text(row, "Username", 30);
    remember_ = Toggle(box, "RememberPass", false);
    row = Row(box, "checkRow");
    check_ = Toggle(row, "CheckMail", false);
    wait_ = Text(row, "WaitTime", 4);
    Label(row, "MinuteLabel");
    download_ = Toggle(box, "downloadToggle", false);
  }
  Widget nameField() const { return name_; }
  int type() const { return type_; }

  // Must run after the constructor has made the widgets. It does not tell the dialog about the
  // type, because setting the option menu from code runs no button callback; the dialog's
  // constructor calls applyServerType() itself. An empty serverName leaves the name field as it
  // is, so a new server starts without one.
  void start(const std::string& serverName, bool isNew, int type) {
    host_ = serverName;
    isNew_ = isNew;
    // Both begin equal, but openingType_ stays fixed while type_ follows the menu. Their
    // difference later tells write() whether an IMAP host has to be created.
    openingType_ = type_ = type;
    showType();
    applyTypeRules();
    std::string user;
    bool haveUser = false, remember = false, check = true, download = true;
    // These starting values are what a new IMAP server shows: checking on, every 10 minutes,
    // password not remembered and the user field left alone because haveUser stays false.
    int32_t interval = 10;
    if (!serverName.empty()) SetField(name_, serverName);
    // POP and MoveMail share the same user, checking and download preferences. The password
    // preference is read for POP alone, as the toggle is disabled under MoveMail.
    if (type == 0 || type == 2) {
      user = PrefText("mail.pop_name");
      haveUser = true;
      if (type == 0) remember = PrefFlag("mail.remember_password");
      check = PrefFlag("mail.check_new_mail", true);
      interval = PrefNumber("mail.check_time", 10);
      download = PrefFlag("mail.pop3_gets_new_mail", true);
    } else if (type == 1) {
      // Per-server values need a name to be looked up by. The header download below is one global
      // preference shared by all IMAP servers, so it is read even for a new one.
      if (!serverName.empty()) {
        haveUser = ServerText(serverName, ".userName", &user);
        remember = ServerFlag(serverName, ".remember_password", false);
        check = ServerFlag(serverName, ".check_new_mail", true);
        interval = ServerNumber(serverName, ".check_time", 10);
      }
      download = PrefFlag("mail.imap.new_mail_get_headers", true);
    }
    if (haveUser) SetField(user_, user);
    SetToggle(remember_, remember);
    SetToggle(check_, check);
    SetToggle(download_, download);
    SetField(wait_, std::to_string(interval));
  }

  // The type's names and locks; MoveMail keeps the typed name aside.
  void applyTypeRules() {
    auto locked = [](const char* pref) { return Locked(pref); };
    if (type_ == 2) {
      savedName_ = FieldText(name_);
      haveSaved_ = true;
      SetField(name_, Message(kMsgUsingMovemail));
      XtSetSensitive(name_, False);
      XtSetSensitive(remember_, False);
    } else if (haveSaved_) {
      SetField(name_, savedName_);
      haveSaved_ = false;
    }
    // Type 2 has no branch here, so the name and the password toggle keep the insensitive state
    // set above. For the other types both are set again from the locks, which also undoes what an
    // earlier MoveMail choice switched off.
    if (type_ == 0) {
      XtSetSensitive(name_, !locked("network.hosts.pop_server"));
      XtSetSensitive(remember_, !locked("mail.remember_password"));
    } else if (type_ == 1) {
      // A server that was not IMAP when the dialog opened becomes a new
      // IMAP host at OK: its name is the user's to give.
      XtSetSensitive(name_, isNew_ || openingType_ != 1);
      // Locks are looked up under host_, the name the dialog was opened with, and not under what
      // is now typed in the name field.
      XtSetSensitive(remember_, !fe_ServerPrefLocked(host_.c_str(), ".remember_password"));
    }
    // The same four widgets stand for different preferences depending on the type, so their locks
    // are worked out afresh at each change. IMAP asks for the first three by server and for the
    // download toggle globally.
    if (type_ == 1) {
      XtSetSensitive(user_, !fe_ServerPrefLocked(host_.c_str(), ".userName"));
      XtSetSensitive(check_, !fe_ServerPrefLocked(host_.c_str(), ".check_new_mail"));
      XtSetSensitive(wait_, !fe_ServerPrefLocked(host_.c_str(), ".check_time"));
      XtSetSensitive(download_, !locked("mail.imap.new_mail_get_headers"));
    } else {
      XtSetSensitive(user_, !locked("mail.pop_name"));
      XtSetSensitive(check_, !locked("mail.check_new_mail"));
      XtSetSensitive(wait_, !locked("mail.check_time"));
      XtSetSensitive(download_, !locked("mail.pop3_gets_new_mail"));
    }
    XtSetSensitive(option_, !locked("mail.server_type"));
  }

  // type_ has to be set before applyTypeRules(), which reads it to choose the names and locks. The
  // dialog is told in between so that its tabs match the type.
  void serverTypeChanged(int type) {
    type_ = type;
    dialog_->applyServerType(type);
    applyTypeRules();
  }

  // Writes the general settings for the current type; false (and nothing
  // written) when the name cannot be a server of that type.
  bool write(const std::string& name, MSG_Master* master) {
    std::string user = FieldText(user_);
    bool remember = ToggleState(remember_), check = ToggleState(check_), download = ToggleState(download_);
    int32_t interval = LeadingInt(FieldText(wait_));
    switch (type_) {
      case 0:
        WriteInt("mail.server_type", 0);
        WriteText("network.hosts.pop_server", name);
        WriteText("mail.pop_name", user);
        WriteBool("mail.remember_password", remember);
        // Forgetting the password also takes the stored copy away.
        if (!remember) {
          // Clearing the preference does not touch the copy in fe_globalPrefs, so that row is read
          // again right after. A negative index means the preference has no row, and then there is
          // nothing to refresh.
          PREF_ClearUserPref("mail.pop_password");
          if (int row = fe_PrefRowIndex("mail.pop_password"); row >= 0) fe_ReadPrefRow(row, &fe_globalPrefs);
        }
        break;
      case 1:
        // A host is created when the dialog was opened for a new server or for one of another
        // type. Editing a POP server (openingType_ 0) and switching to IMAP adds a host; editing
        // an existing IMAP host skips the call and just rewrites its preferences. The call comes
        // before any write in this case so that a refusal leaves the preferences as they were.
        if ((isNew_ || openingType_ != 1) && !MSG_AddImapHost(master, name.c_str(), false, user.c_str(), check,
                                                              interval, remember, true, true, "", "", ""))
          return false;
        WriteInt("mail.server_type", 1);
        // Keyed by the name passed in, not by host_, which is empty for a new server and holds the
        // old name for one that was POP before.
        fe_ServerPrefSetString(name.c_str(), ".userName", user.c_str());
        fe_ServerPrefSetBool(name.c_str(), ".remember_password", remember);
        fe_ServerPrefSetBool(name.c_str(), ".check_new_mail", check);
        fe_ServerPrefSetInt(name.c_str(), ".check_time", interval);
        WriteBool("mail.imap.new_mail_get_headers", download);
        // Returns here because the writes after the switch go to the global checking preferences
        // of POP and MoveMail, which an IMAP server must not change.
        return true;
      case 2:
        // The name is not stored: under MoveMail its field shows a message instead of a host.
        WriteInt("mail.server_type", 2);
        WriteBool("mail.use_movemail", true);
        WriteText("mail.pop_name", user);
        break;
      default: return false;
    }
    // Reached for types 0 and 2 alone. start() reads these same three preferences back for both
    // types.
    WriteBool("mail.check_new_mail", check);
    WriteInt("mail.check_time", interval);
    WriteBool("mail.pop3_gets_new_mail", download);
    return true;
  }

 private:
  // When the dialog was built without the POP and MoveMail choices, the matching button is null
  // and the menu is left on the IMAP entry it was created with.
  void showType() {
    Widget shown = type_ == 0 ? pop_ : type_ == 2 ? movemail_ : imap_;
    if (shown) XtVaSetValues(option_, XmNmenuHistory, shown, nullptr);
  }
  static void TypeChosen(Widget w, XtPointer closure, XtPointer) {
    auto* self = static_cast<VOR_PrefsMServerGeneralTab*>(closure);
    // IMAP is the answer when neither of the others matches. A null pop_ or movemail_ cannot equal
    // the widget that was pressed, so the IMAP-only menu always gives 1.
    self->serverTypeChanged(w == self->pop_ ? 0 : w == self->movemail_ ? 2 : 1);
  }
  Widget name_ = nullptr, user_ = nullptr, wait_ = nullptr, option_ = nullptr, pop_ = nullptr, imap_ = nullptr,
         movemail_ = nullptr, remember_ = nullptr, check_ = nullptr, download_ = nullptr;
  std::string savedName_, host_;
  bool haveSaved_ = false, isNew_ = true;
  // openingType_ is the type when the dialog opened and does not change afterwards; type_ is the
  // current choice, and the one the dialog reports and saves.
  int openingType_ = 0, type_ = 0;
};

// Edits the settings kept under one IMAP server's name. The position of a delete choice on screen
// differs from its stored number, so fill() and write() translate in opposite directions and must
// be changed together.
class VOR_PrefsMServerIMAPTab : public MServerTab {
 public:
  explicit VOR_PrefsMServerIMAPTab(VOR_PrefsMServerDialog* dialog) : MServerTab(dialog, 1621) {
    Widget box = column("imapBox");
    ssl_ = Toggle(box, "UseSSL", false);
    XtVaCreateManagedWidget("sep1", xmSeparatorWidgetClass, box, nullptr);
    Label(box, "deleteLabel");
    Widget rb = XtVaCreateManagedWidget("deleteRadioBox", xmRowColumnWidgetClass, box, nullptr);
    trash_ = Toggle(rb, "trashToggle", true);
    mark_ = Toggle(rb, "markToggle", true);
    remove_ = Toggle(rb, "removeToggle", true);
    // The order of these calls fixes the group's indexes: trash 0, mark 1, remove 2. The
    // preference numbers them differently, with mark 0, trash 1 and remove 2.
    model_.add(trash_);
    model_.add(mark_);
    model_.add(remove_);
    model_.set(1);
    expunge_ = Toggle(box, "expungeExitToggle", false);
    emptyTrash_ = Toggle(box, "trashExitToggle", false);
  }
  void fill(const std::string& host) {
    // Stored 0 selects index 1 (mark), stored 1 selects index 0 (trash), and 2 is the same in
    // both. Any other stored number changes nothing, so the constructor's choice of mark stands. A
    // new server has an empty host and gets the fallback 0, which is mark again.
    int32_t modelValue = ServerNumber(host, ".delete_model", 0);
    if (modelValue == 0) model_.set(1);
    else if (modelValue == 1) model_.set(0);
    else if (modelValue == 2) model_.set(2);
    SetToggle(ssl_, ServerFlag(host, ".isSecure", false));
    SetToggle(expunge_, ServerFlag(host, ".cleanup_inbox_on_exit", true));
    SetToggle(emptyTrash_, ServerFlag(host, ".empty_trash_on_exit", false));
  }
  void write(const std::string& host) {
    // These preferences are stored under the host's name, so without one there is nowhere to
    // write.
    if (host.empty()) return;
    // The inverse of the mapping in fill(): mark gives 0, remove gives 2, and everything else,
    // including no toggle set, gives 1 for trash.
    int32_t modelValue = ToggleState(mark_) ? 0 : (ToggleState(remove_) && !ToggleState(trash_)) ? 2 : 1;
    fe_ServerPrefSetInt(host.c_str(), ".delete_model", modelValue);
    fe_ServerPrefSetBool(host.c_str(), ".isSecure", ToggleState(ssl_));
    fe_ServerPrefSetBool(host.c_str(), ".cleanup_inbox_on_exit", ToggleState(expunge_));
    fe_ServerPrefSetBool(host.c_str(), ".empty_trash_on_exit", ToggleState(emptyTrash_));
  }

 private:
  Widget ssl_ = nullptr, trash_ = nullptr, mark_ = nullptr, remove_ = nullptr, expunge_ = nullptr,
         emptyTrash_ = nullptr;
  RadioGroup model_;
};

// Edits an IMAP server's directory, its three namespaces and three flags, all kept under the
// server's name. The text fields and their preference keys are tied together by array index alone.
class VOR_PrefsMServerAdvancedTab : public MServerTab {
 public:
  explicit VOR_PrefsMServerAdvancedTab(VOR_PrefsMServerDialog* dialog) : MServerTab(dialog, 1620) {
    Widget box = column("advancedBox");
    Widget row = Row(box, "imapDirRow");
    Label(row, "imapDirLabel");
    // Slot 3, although it is built first: the directory stands at the top of the tab, while its
    // key is the last one in kKeys.
    texts_[3] = Text(row, "imapDirText", 30);
    subscriptions_ = Toggle(box, "useSubscriptions", false);
    dual_ = Toggle(box, "subfolderMessageToggle", false);
    XtVaCreateManagedWidget("sep1", xmSeparatorWidgetClass, box, nullptr);
    Label(box, "PathPrefsLabel");
    // The rows must stay in the order of the first three entries of kKeys, since row i is loaded
    // from and saved to key i.
    static const char* kRows[3][2] = {
        {"PersonalDir", "PersonalDirText"}, {"PublicDir", "PublicDirText"}, {"OtherUsers", "OtherUsersText"}};
    for (int i = 0; i < 3; ++i) {
      row = Row(box, "namespaceRow");
      Label(row, kRows[i][0]);
      texts_[i] = Text(row, kRows[i][1], 30);
    }
    allow_ = Toggle(box, "AllowServer", false);
  }
  void fill(const std::string& host) {
    for (int i = 0; i < 4; ++i) {
      std::string text;
      // A preference that cannot be read leaves the field as it was created, which is the case for
      // all four on a new server.
      if (ServerText(host, kKeys[i], &text)) SetField(texts_[i], text);
    }
    SetToggle(allow_, ServerFlag(host, ".override_namespaces", true));
    SetToggle(dual_, ServerFlag(host, ".dual_use_folders", true));
    SetToggle(subscriptions_, ServerFlag(host, ".using_subscription", true));
  }
  void write(const std::string& host) {
    if (host.empty()) return;
    // Empty fields are written too, so clearing a namespace stores an empty string rather than
    // keeping the old value.
    for (int i = 0; i < 4; ++i) fe_ServerPrefSetString(host.c_str(), kKeys[i], FieldText(texts_[i]).c_str());
    fe_ServerPrefSetBool(host.c_str(), ".override_namespaces", ToggleState(allow_));
    fe_ServerPrefSetBool(host.c_str(), ".dual_use_folders", ToggleState(dual_));
    fe_ServerPrefSetBool(host.c_str(), ".using_subscription", ToggleState(subscriptions_));
  }

 private:
  // Indexed in step with texts_: 0 personal, 1 public, 2 other users, 3 the server directory.
  // Reordering one side without the other would save a value under the wrong key.
  static constexpr const char* kKeys[4] = {".namespace.personal", ".namespace.public", ".namespace.other_users",
                                           ".server_sub_directory"};
  Widget texts_[4] = {};
  Widget subscriptions_ = nullptr, dual_ = nullptr, allow_ = nullptr;
};

// Works on global preferences, so fill() takes no host. The dialog calls applyPage() only when POP
// is the type at OK; otherwise changes made here are dropped.
class VOR_PrefsMServerPOPTab : public MServerTab {
 public:
  explicit VOR_PrefsMServerPOPTab(VOR_PrefsMServerDialog* dialog) : MServerTab(dialog, 1627) {
    Widget box = column("popBox");
    leave_ = Toggle(box, "LeaveMessages", false);
    deleteLeft_ = Toggle(box, "deleteOnPopServer", false);
  }
  void fill() {
    SetToggle(leave_, PrefFlag("mail.leave_on_server"));
    SetToggle(deleteLeft_, PrefFlag("mail.delete_mail_left_on_server"));
  }
  void applyPage() override {
    WriteBool("mail.leave_on_server", ToggleState(leave_));
    WriteBool("mail.delete_mail_left_on_server", ToggleState(deleteLeft_));
  }

 private:
  Widget leave_ = nullptr, deleteLeft_ = nullptr;
};

// Chooses between the built-in MoveMail and an external program, both kept as global preferences.
// As with the POP tab, its values are stored only when its type is the one chosen at OK.
class VOR_PrefsMServerMovemailTab : public MServerTab {
 public:
  explicit VOR_PrefsMServerMovemailTab(VOR_PrefsMServerDialog* dialog) : MServerTab(dialog, 1636) {
    Widget box = column("movemailBox");
    Widget rb = XtVaCreateManagedWidget("movemailRadio", xmRowColumnWidgetClass, box, nullptr);
    builtin_ = Toggle(rb, "builtinToggle", true);
    external_ = Toggle(rb, "externalToggle", true);
    kind_.add(builtin_);
    kind_.add(external_);
    kind_.onChange(Changed, this);
    Widget row = Row(box, "externalRow");
    app_ = Text(row, "externalApp", 30);
    choose_ = Button(row, "appChoose");
  }
  void fill() {
    if (Locked("mail.use_builtin_movemail")) kind_.setSensitive(false);
    // The built-in toggle was added first, so it is index 0 and the external one index 1. The
    // value is shown even when the lock has made the group insensitive.
    kind_.set(PrefFlag("mail.use_builtin_movemail", true) ? 0 : 1);
    // Called directly so that the program field matches the loaded choice without relying on set()
    // to report a change made from code.
    Changed(this);
    SetField(app_, PrefText("mail.movemail_program"));
    if (Locked("mail.movemail_program")) XtSetSensitive(app_, False);
  }
  void applyPage() override {
    WriteBool("mail.use_builtin_movemail", ToggleState(builtin_));
    WriteText("mail.movemail_program", FieldText(app_));
  }

 private:
  static void Changed(void* closure) {
    auto* self = static_cast<VOR_PrefsMServerMovemailTab*>(closure);
    bool builtin = ToggleState(self->builtin_);
    // The program name matters only for the external choice, and a locked preference keeps the
    // field closed even then.
    XtSetSensitive(self->app_, !builtin && !Locked("mail.movemail_program"));
    XtSetSensitive(self->choose_, !builtin);
  }
  Widget builtin_ = nullptr, external_ = nullptr, app_ = nullptr, choose_ = nullptr;
  RadioGroup kind_;
};

// A null serverName means a new server. An empty string does not: it still counts as editing an
// existing one, because isNew_ looks at the pointer and not at the text.
VOR_PrefsMServerDialog::VOR_PrefsMServerDialog(Widget parent, const char* serverName, bool allowAllTypes,
                                               ViewContext* context)
    : VOR_XmLFolderDialog(parent, "MailServerInfo", context, true, true, false, false, true, true),
      allowAll_(allowAllTypes),
      serverName_(serverName ? serverName : ""),
      isNew_(serverName == nullptr) {
  type_ = PrefNumber("mail.server_type", 0);
  general_ = new VOR_PrefsMServerGeneralTab(this, allowAll_);
  imap_ = new VOR_PrefsMServerIMAPTab(this);
  advanced_ = new VOR_PrefsMServerAdvancedTab(this);
  pop_ = new VOR_PrefsMServerPOPTab(this);
  movemail_ = new VOR_PrefsMServerMovemailTab(this);
  // A new server of a type that may not be chosen starts as IMAP.
  if (!allowAll_ && type_ != 1) type_ = 1;
  // The tabs must all exist by now, since applyServerType() touches four of them. start() gives
  // the General tab its type, and the call after it brings the other tabs into line.
  general_->start(serverName_, isNew_, type_);
  applyServerType(type_);
  // All tabs are filled whatever the type, so that one brought up later by a change in the type
  // menu already holds its values.
  advanced_->fill(serverName_);
  imap_->fill(serverName_);
  pop_->fill();
  movemail_->fill();
  folder_->showTab(0);
}

// Run by the constructor and again by the General tab at each type change. The General tab is not
// in the table and so stays up: IMAP shows the IMAP and Advanced tabs beside it, POP and MoveMail
// one tab each.
void VOR_PrefsMServerDialog::applyServerType(int type) {
  type_ = type;
  struct {
    VOR_XmLTabView* tab;
    bool shown;
  } tabs[] = {{imap_, type == 1}, {advanced_, type == 1}, {pop_, type == 0}, {movemail_, type == 2}};
  for (auto& t : tabs) {
    if (t.shown) t.tab->manage();
    else t.tab->unmanage();
  }
}

int VOR_PrefsMServerDialog::serverType() const { return general_->type(); }
Widget VOR_PrefsMServerDialog::nameField() const { return general_->nameField(); }

// Checks the name, lets the General tab store its part and, when needed, create the IMAP host,
// then saves the tabs that belong to the type. The order matters: a refused name or host returns
// before any preference is written. Values on tabs of the other types are not stored.
bool VOR_PrefsMServerDialog::write() {
  std::string name = FieldText(general_->nameField());
  int type = general_->type();
  if (!fe_MailServerNameAcceptable(type, name.c_str())) {
    std::string text = fe_PageResource(dialog_, "badServerNameMessage",
                                       "The server name must be a host name (letters, digits, '-' and '.'),\n"
                                       "optionally followed by a colon and a port number.");
    FE_ShowAlert(context_, text.c_str());
    return false;
  }
  if (!general_->write(name, fe_MailMasterObject())) {
    FE_ShowAlert(context_, "The mail library could not add this server.");
    return false;
  }
  switch (type) {
    case 0: pop_->applyPage(); break;
    case 1:
      // Uses the name from the field instead of serverName_, which is empty for a new server.
      imap_->write(name);
      advanced_->write(name);
      break;
    case 2: movemail_->applyPage(); break;
    default: break;
  }
  return true;
}

// A failed write() leaves the dialog up with its fields intact. The hook runs after everything is
// stored, because the mail servers page uses it to rebuild its list from the preferences and the
// library.
void VOR_PrefsMServerDialog::ok() {
  if (!write()) return;
  accepted_ = true;
  if (onOk_) onOk_(closure_);
  unmanage();
}

// There is nothing to undo: the tabs keep changes in their widgets until write() runs.
void VOR_PrefsMServerDialog::cancel() { unmanage(); }

// ---- The mail servers page -------------------------------------------------------

namespace {

// Shows the incoming servers, the outgoing server and the local mail directory. What the list
// holds depends on mail.server_type: POP and MoveMail give one row at most, IMAP one per host. The
// list's buttons act at once and then rebuild it, whereas the remaining fields wait for save().
class MServerPage : public VOR_PrefsPage {
 public:
  using VOR_PrefsPage::VOR_PrefsPage;
  void create() override {
    page_ = PageColumn(parent_, "mailnewsMserver");
    Widget box = TitledBox(page_, "iServerFrame", "incomingServerLabel", "iServerBox");
    Widget row = Row(box, "incomingRow");
    list_ = ScrolledList(row, "incomingServerList");
    XtAddCallback(list_, XmNbrowseSelectionCallback, Selected, this);
    Widget buttons = XtVaCreateManagedWidget("ButtonForm", xmRowColumnWidgetClass, row, nullptr);
    Button(buttons, "newButton", Add, this);
    edit_ = Button(buttons, "editButton", Edit, this);
    delete_ = Button(buttons, "deleteButton", Delete, this);
    default_ = Button(buttons, "defaultButton", SetDefault, this);
    // These three need a selected row. Selected() turns them on, and refreshing the list turns
    // them off again.
    for (Widget w : {edit_, delete_, default_}) XtSetSensitive(w, False);
    Label(box, "incomingServerLabel");
    box = TitledBox(page_, "oServerFrame", "outgoingServerLabel", "oServerBox");
    row = Row(box, "smtpRow");
    Label(row, "outgoingServerLabel");
    smtp_ = Text(row, "serverNameText", 30);
    row = Row(box, "smtpUserRow");
    Label(row, "serverUsernameLabel");
    smtpUser_ = Text(row, "serverUsernameText", 30);
    Label(box, "chooseSSLLabel");
    Widget rb =
        XtVaCreateManagedWidget("sslRadioBox", xmRowColumnWidgetClass, box, XmNorientation, XmHORIZONTAL, nullptr);
    // The toggle's position is the value stored in mail.smtp.ssl: never 0, if possible 1, always
    // 2. Changing the order would change what saved preferences mean.
    for (const char* name : {"sslNever", "sslIfPossible", "sslAlways"}) ssl_.add(Toggle(rb, name, true));
    box = TitledBox(page_, "localFrame", "localMailDirLabel", "localBox");
    row = Row(box, "localRow");
    Label(row, "localMailDir");
    local_ = Text(row, "localMailText", 30);
    Button(row, "chooseButton", Choose, this);
    refreshIncomingServerList();
    created_ = 1;
  }
  void init() override {
    SetField(smtp_, PrefText("network.hosts.smtp_server"));
    FollowLock(smtp_, "network.hosts.smtp_server");
    SetField(smtpUser_, PrefText("mail.smtp_name"));
    FollowLock(smtpUser_, "mail.smtp_name");
    if (Locked("mail.smtp.ssl")) ssl_.setSensitive(false);
    ssl_.set(PrefNumber("mail.smtp.ssl"));
    SetField(local_, PrefText("mail.directory"));
    FollowLock(local_, "mail.directory");
    initialized_ = 1;
  }
  void save() override {
    WriteText("network.hosts.smtp_server", FieldText(smtp_));
    WriteText("mail.smtp_name", FieldText(smtpUser_));
    WriteText("mail.directory", FieldText(local_));
    int ssl = ssl_.selected();
    // A negative index means that no toggle is selected, and the stored value is then kept.
    if (ssl >= 0) WriteInt("mail.smtp.ssl", ssl);
    // Comes after the writes because the install calls take no arguments and have to find the new
    // values in the preferences.
    install();
  }
  void install() override {
    fe_InstallPOPPrefs();
    fe_InstallSMTPPrefs();
    fe_InstallMailDirPrefs();
  }

  // Rebuilds the list from the current preferences and library. For IMAP, hosts_[i] belongs to row
  // i; for the other types hosts_ stays empty.
  void refreshIncomingServerList() {
    hosts_.clear();
    std::vector<std::string> rows;
    switch (PrefNumber("mail.server_type", 0)) {
      case 0: {
        std::string pop = PrefText("network.hosts.pop_server");
        if (!pop.empty()) rows.push_back(pop);
        break;
      }
      case 1: {
        MSG_Master* master = fe_MailMasterObject();
        MSG_IMAPHost* def = MSG_GetFirstImapHost(master);
        // The first call, with no array, just asks for the number of hosts; the second fills the
        // array. Taking the smaller count keeps the vector from growing past the entries that were
        // filled if the two answers differ.
        int count = MSG_CopyImapHostTable(master, nullptr, 0);
        if (count > 0) {
          hosts_.resize(static_cast<size_t>(count));
          count = std::min(count, MSG_CopyImapHostTable(master, hosts_.data(), count));
          hosts_.resize(static_cast<size_t>(count));
        }
        for (MSG_IMAPHost* host : hosts_) {
          const char* label = MSG_GetHostLabel(host);
          // A host without a label ends the list here, so rows can be shorter than hosts_.
          if (!label) break;
          rows.push_back(std::string(label) + (host == def ? Message(kMsgDefaultServerSuffix) : ""));
        }
        // Cuts hosts_ to the rows actually made. With four hosts and no label on the third, two
        // rows and two hosts remain and the indexes still agree.
        hosts_.resize(rows.size());
        break;
      }
      case 2: rows.push_back(Message(kMsgUsingMovemail)); break;
      default: break;
    }
    SetListItems(list_, rows);
    // Refilling the list removes its selection, so the buttons that depend on one go off until a
    // row is chosen again.
    for (Widget w : {edit_, delete_, default_}) XtSetSensitive(w, False);
  }
  // Null when the type is not IMAP, when no row is selected, or when the row has no matching host.
  // The callbacks take null as a reason to do nothing.
  MSG_IMAPHost* selectedIMAPHost() const {
    if (PrefNumber("mail.server_type", 0) != 1) return nullptr;
    int row = SelectedRow(list_);
    return row >= 0 && row < static_cast<int>(hosts_.size()) ? hosts_[static_cast<size_t>(row)] : nullptr;
  }
  // The cast holds because openServerDialog() is the one place that fills this slot, and it puts
  // in a dialog of this type.
  VOR_PrefsMServerDialog* serverDialog() const { return static_cast<VOR_PrefsMServerDialog*>(server_.get()); }

 private:
  int itemCount() const {
    int count = 0;
    XtVaGetValues(list_, XmNitemCount, &count, nullptr);
    return count;
  }
  // A null name opens the dialog for a new server. The hook makes a successful OK rebuild this
  // page's list; Cancel does not call it.
  void openServerDialog(const char* name, bool allowAll) {
    Widget parent = dialog_ ? dialog_->dialogWidget() : parent_;
    auto* dialog = new VOR_PrefsMServerDialog(parent, name, allowAll, context_);
    server_.set(dialog);
    dialog->setOkHook(Refresh, this);
    dialog->manage();
  }
  static void Refresh(void* closure) { static_cast<MServerPage*>(closure)->refreshIncomingServerList(); }
  static void Selected(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<MServerPage*>(closure);
    int selected = 0;
    XtVaGetValues(self->list_, XmNselectedItemCount, &selected, nullptr);
    for (Widget w : {self->edit_, self->delete_, self->default_}) XtSetSensitive(w, selected > 0);
  }
  static void Add(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<MServerPage*>(closure);
    int type = PrefNumber("mail.server_type", 0);
    // More than one server is possible with IMAP alone, so an existing MoveMail or POP setup
    // blocks another. POP with an empty host counts as no server at all and passes.
    if (type == 2 || (type == 0 && !PrefText("network.hosts.pop_server").empty())) {
      FE_ShowMessage(self->context_, FE_MessageText(kMsgMultipleServersMustBeImap));
      return;
    }
    // The type is open only while the list is empty. With one IMAP host already there, the dialog
    // offers IMAP and nothing else.
    self->openServerDialog(nullptr, self->itemCount() == 0);
  }
  static void Edit(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<MServerPage*>(closure);
    std::string name;
    switch (PrefNumber("mail.server_type", 0)) {
      case 0: name = PrefText("network.hosts.pop_server"); break;
      case 1: {
        MSG_IMAPHost* host = self->selectedIMAPHost();
        if (!host) return;
        const char* hostName = MSG_HostNameOf(host);
        // An empty string rather than null, since a null name would make the dialog treat this as
        // a new server.
        name = hostName ? hostName : "";
        break;
      }
      case 2: name = Message(kMsgUsingMovemail); break;
      default: return;
    }
    // With a single server its type may still be changed, as there is no other to conflict with.
    // With two or more, all are IMAP hosts and must remain so.
    self->openServerDialog(name.c_str(), self->itemCount() == 1);
  }
  static void Delete(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<MServerPage*>(closure);
    switch (PrefNumber("mail.server_type", 0)) {
      case 1: {
        MSG_IMAPHost* host = self->selectedIMAPHost();
        if (!host) return;
        if (!FE_AskConfirm(self->context_, FE_MessageText(kMsgDeleteThisServer))) return;
        // The pointer is still in hosts_ after this call, so the refresh at the end must follow
        // before the list is used again.
        MSG_RemoveImapHost(fe_MailMasterObject(), host);
        break;
      }
      case 2:
        // Removing MoveMail falls back to POP with an empty host, which the page shows as an empty
        // list and Add accepts as a free place.
        WriteInt("mail.server_type", 0);
        WriteText("network.hosts.pop_server", "");
        break;
      case 0: WriteText("network.hosts.pop_server", ""); break;
      default: return;
    }
    self->refreshIncomingServerList();
  }
  static void SetDefault(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<MServerPage*>(closure);
    MSG_IMAPHost* host = self->selectedIMAPHost();
    if (!host) return;
    // The default server is simply the first host in the library's order, as the refresh reads it,
    // so making one the default is a matter of reordering and needs no preference here.
    MSG_ReorderImapHost(fe_MailMasterObject(), host, nullptr);
    self->refreshIncomingServerList();
  }
  static void Choose(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<MServerPage*>(closure);
    fe_BrowseFileIntoField(self->context_, self->local_, true);
  }
  Widget list_ = nullptr, edit_ = nullptr, delete_ = nullptr, default_ = nullptr, smtp_ = nullptr, smtpUser_ = nullptr,
         local_ = nullptr;
  RadioGroup ssl_;
  // The library's IMAP hosts in row order. The page does not own them and never deletes one
  // directly; it rebuilds this after a removal or reorder.
  std::vector<MSG_IMAPHost*> hosts_;
  DialogSlot server_;
};

}  // namespace

// ---- The news-server dialog ------------------------------------------------------

VOR_PrefsNServerDialog::VOR_PrefsNServerDialog(Widget parent)
    : VOR_Dialog(parent, "NewsServerInfo", true, true, false, false, true, true) {}

// Has to run once before runNew(), which resets the widgets made here. The dialog is then reused,
// being hidden rather than destroyed when it ends.
void VOR_PrefsNServerDialog::create() {
  Widget form = XtVaCreateManagedWidget("form", xmRowColumnWidgetClass, dialog_, nullptr);
  Widget row = Row(form, "serverRow");
  Label(row, "serverLabel");
  host_ = Text(row, "serverText", 30);
  row = Row(form, "portRow");
  Label(row, "portLabel");
  port_ = Text(row, "portText", 5);
  ssl_ = Toggle(form, "sslToggle", false);
  password_ = Toggle(form, "passwordToggle", false);
  XtAddCallback(ssl_, XmNvalueChangedCallback, SecureChanged, this);
  XtAddCallback(dialog_, XmNokCallback, Ok, this);
  XtAddCallback(dialog_, XmNcancelCallback, Cancel, this);
  CloseIsCancel(dialog_, Cancel, this);  // kept for the next Add
  SetField(port_, "119");
}

// Shows the dialog and handles events in a loop of its own until Ok or Cancel sets done_, so the
// caller simply waits for the answer. Fields left from an earlier run are reset first.
bool VOR_PrefsNServerDialog::runNew() {
  SetField(host_, "");
  SetField(port_, "119");
  // Passing True for notify lets this run SecureChanged(), which puts 119 in the port field, the
  // same value as just set.
  XmToggleButtonGadgetSetState(ssl_, False, True);
  XmToggleButtonGadgetSetState(password_, False, True);
  // Cleared before the dialog is shown, since the loop ends as soon as done_ is true. If the
  // program is exiting, the loop stops with confirmed_ still false and the caller sees a cancel.
  done_ = confirmed_ = false;
  manage();
  while (!done_ && !fe_ExitPending()) fe_MainLoopOnce();
  return confirmed_;
}

// The getters read the widgets directly. These keep their contents after the dialog is hidden, so
// the values can be fetched once runNew() has returned.
std::string VOR_PrefsNServerDialog::host() const { return FieldText(host_); }
int VOR_PrefsNServerDialog::port() const { return LeadingInt(FieldText(port_)); }
bool VOR_PrefsNServerDialog::isSecure() const { return ToggleState(ssl_); }
bool VOR_PrefsNServerDialog::alwaysAuthenticate() const { return ToggleState(password_); }

// Puts in the usual port for the new state, 563 for news over SSL and 119 without it, and so
// replaces a port the user typed earlier. A special port has to be entered after the toggle is
// set.
void VOR_PrefsNServerDialog::SecureChanged(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_PrefsNServerDialog*>(closure);
  char text[16];
  snprintf(text, sizeof text, "%d", ToggleState(self->ssl_) ? 563 : 119);
  SetField(self->port_, text);
}

void VOR_PrefsNServerDialog::Ok(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_PrefsNServerDialog*>(closure);
  int port = self->port();
  // A name the mail library would refuse keeps the dialog open.
  if (!fe_NewsServerAcceptable(self->host().c_str(), port)) {
    // Returning without touching done_ keeps the loop in runNew() going, so the user can correct
    // the entry after the alert.
    std::string text = fe_PageResource(self->dialog_, "badNewsServerMessage",
                                       "The server must be a host name (letters, digits, '-' and '.')\n"
                                       "and the port a number from 1 to 65535.");
    FE_ShowAlert(nullptr, text.c_str());
    return;
  }
  self->confirmed_ = self->done_ = true;
  self->unmanage();
}

// Also installed as the handler for closing the window, so that runNew() ends in that case too.
void VOR_PrefsNServerDialog::Cancel(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_PrefsNServerDialog*>(closure);
  self->confirmed_ = false;
  self->done_ = true;
  self->unmanage();
}

// ---- The news servers page -------------------------------------------------------

namespace {

// Shows the news servers, the article limit and the news directory. Add, Delete and Set Default
// act at once and then rebuild the list; the fields below it wait for save(). A single news-server
// dialog is made in init() and used again for each Add.
class NServerPage : public VOR_PrefsPage {
 public:
  using VOR_PrefsPage::VOR_PrefsPage;
  void create() override {
    page_ = PageColumn(parent_, "mailnewsNServer");
    Widget box = TitledBox(page_, "serverFrame", nullptr, "serverForm");
    Widget row = Row(box, "serverRow");
    list_ = ScrolledList(row, "serverList");
    Widget buttons = XtVaCreateManagedWidget("buttonForm", xmRowColumnWidgetClass, row, nullptr);
    Button(buttons, "serverAddButton", Add, this);
    Button(buttons, "serverEditButton", Edit, this);
    Button(buttons, "serverDeleteButton", Delete, this);
    Button(buttons, "serverDefaultButton", SetDefault, this);
    box = TitledBox(page_, "localFrame", nullptr, "localForm");
    row = Row(box, "sizeRow");
    notify_ = Toggle(row, "sizeLimitToggle", false);
    size_ = Text(row, "sizeLimitText", 4);
    Label(row, "sizeLimit2");
    box = TitledBox(page_, "localFrame", "localLabel", "localForm");
    row = Row(box, "dirRow");
    dir_ = Text(row, "dirText", 40);
    choose_ = Button(row, "chooseButton", Choose, this);
    created_ = 1;
  }
  void init() override {
    SetField(dir_, PrefText("news.directory"));
    FollowLock(dir_, "news.directory");
    FollowLock(choose_, "news.directory");
    SetToggle(notify_, PrefFlag("news.notify.on", true));
    FollowLock(notify_, "news.notify.on");
    SetField(size_, std::to_string(PrefNumber("news.max_articles", 500)));
    FollowLock(size_, "news.max_articles");
    refreshNewsServerList();
    // Made once per init() and kept in the slot. create() must be called before Add can run the
    // dialog, as the constructor makes none of its fields.
    auto* dialog = new VOR_PrefsNServerDialog(dialog_ ? dialog_->dialogWidget() : parent_);
    dialog->create();
    newsDialog_.set(dialog);
    initialized_ = 1;
  }
  void save() override {
    std::string dir = FieldText(dir_);
    // An emptied directory or size field leaves the stored preference alone instead of writing an
    // empty path or a zero limit.
    if (!dir.empty()) WriteText("news.directory", dir);
    std::string size = FieldText(size_);
    if (!size.empty()) WriteInt("news.max_articles", LeadingInt(size));
    WriteBool("news.notify.on", ToggleState(notify_));
    install();
  }
  void install() override {}

  // Keeps hosts_[i] and row i together. A host without a label still gets a row, an empty one, so
  // no entry is skipped and the indexes agree.
  void refreshNewsServerList() {
    MSG_Master* master = fe_MailMasterObject();
    hosts_.clear();
    int count = MSG_CopyNewsHostTable(master, nullptr, 0);
    if (count > 0) {
      hosts_.resize(static_cast<size_t>(count));
      count = std::min(count, MSG_CopyNewsHostTable(master, hosts_.data(), count));
      // The max turns a negative answer from the second call into an empty vector; cast to size_t
      // unchanged, it would ask for an enormous size.
      hosts_.resize(static_cast<size_t>(std::max(count, 0)));
    }
    // The default server is recognised by comparing pointers with the library's primary host, and
    // its row gets the suffix.
    MSG_NewsHost* def = MSG_PrimaryNewsHost(master);
    std::vector<std::string> rows;
    for (MSG_NewsHost* host : hosts_) {
      const char* label = MSG_GetHostLabel(host);
      rows.push_back(std::string(label ? label : "") + (host == def ? Message(kMsgDefaultServerSuffix) : ""));
    }
    SetListItems(list_, rows);
  }
  VOR_PrefsNServerDialog* newsDialog() const { return static_cast<VOR_PrefsNServerDialog*>(newsDialog_.get()); }

 private:
  MSG_NewsHost* selected() const {
    int row = SelectedRow(list_);
    return row >= 0 && row < static_cast<int>(hosts_.size()) ? hosts_[static_cast<size_t>(row)] : nullptr;
  }
  static void Add(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<NServerPage*>(closure);
    VOR_PrefsNServerDialog* dialog = self->newsDialog();
    // The dialog is missing until init() has run, and a cancelled dialog adds nothing.
    if (!dialog || !dialog->runNew()) return;
    MSG_NewsHost* host =
        MSG_EnsureNewsHost(fe_MailMasterObject(), dialog->host().c_str(), dialog->isSecure(), dialog->port());
    // Written at once, as a subscription is: a server without groups has
    // nothing else that would bring it back at the next start.
    if (host && host->StoreNewsrcFile() != 0) {
      // A non-zero result means that the store failed. The host is not taken out again; the user
      // is told and the list is refreshed all the same.
      std::string text = fe_PageResource(self->page_, "newsServerNotSavedMessage",
                                         "The news server could not be saved:\nit will be gone at the next start.");
      FE_ShowAlert(self->context_, text.c_str());
    }
    self->refreshNewsServerList();
  }
  static void Edit(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<NServerPage*>(closure);
    // The buttons on this page stay enabled without a selection, so each handler checks for one
    // itself.
    if (MSG_NewsHost* host = self->selected()) fe_OpenNewsServerProperties(self->context_, host);
  }
  static void Delete(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<NServerPage*>(closure);
    MSG_NewsHost* host = self->selected();
    if (!host) return;
    const char* label = MSG_GetHostLabel(host);
    std::string format = FE_MessageText(kMsgRemoveNewsServer);
    // The label is put in by hand rather than through printf, so a percent sign in it does no
    // harm. A message without %s is shown as it stands, and a null label becomes an empty string.
    size_t at = format.find("%s");
    std::string question = at == std::string::npos ? format : format.replace(at, 2, label ? label : "");
    if (!FE_AskConfirm(self->context_, question.c_str())) return;
    // hosts_ still holds the removed pointer until the refresh below replaces it.
    MSG_RemoveHost(fe_MailMasterObject(), host);
    self->refreshNewsServerList();
  }
  static void SetDefault(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<NServerPage*>(closure);
    MSG_NewsHost* host = self->selected();
    if (!host) return;
    // Name, SSL use and port are written together because the three preferences describe one
    // server; changing just some of them would mix two.
    const char* name = MSG_HostNameOf(host);
    WriteText("network.hosts.nntp_server", name ? name : "");
    WriteBool("news.server_is_secure", MSG_HostUsesSSL(host));
    WriteInt("news.server_port", MSG_GetHostPort(host));
    self->refreshNewsServerList();
  }
  static void Choose(Widget, XtPointer closure, XtPointer) {
    auto* self = static_cast<NServerPage*>(closure);
    fe_BrowseFileIntoField(self->context_, self->dir_, true);
  }
  Widget list_ = nullptr, notify_ = nullptr, size_ = nullptr, dir_ = nullptr, choose_ = nullptr;
  // The library's news hosts in row order, held but not owned. Every refresh fills it anew.
  std::vector<MSG_NewsHost*> hosts_;
  DialogSlot newsDialog_;
};

}  // namespace

// Returns a new page that has no widgets until create() is called on it. A kind other than the two
// here gives null, so the caller must test the result.
VOR_PrefsPage* fe_MakeServerPage(int kind, VOR_PrefsDialog* dialog) {
  switch (kind) {
    case fe_PageMailServer: return new MServerPage(dialog);
    case fe_PageNewsServer: return new NServerPage(dialog);
    default: return nullptr;
  }
}
