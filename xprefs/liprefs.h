// The roaming pages ("Roaming User", "Server Information", "Item Selection")
// and the roaming login, options and conflict dialogs. The pages are made
// by the preferences dialog through its page makers, or embedded in the
// login dialogs (mode 1). Main thread only.
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>

#include "runtime/frontend/feroaming.h"
#include "xframe/dialog.h"
#include "xprefs/prefsdialog.h"

// Plugs the three pages into the preferences dialog and the conflict
// dialog into the roaming table.
void fe_InstallRoamingPrefs();
// The "-guest" option: the preferences' General and Server pages are then
// insensitive (a guest's settings come from the login).
void fe_SetRoamingGuest(bool guest);

class VOR_PrefsPageLIGeneral : public VOR_PrefsPage {
 public:
  VOR_PrefsPageLIGeneral(VOR_PrefsDialog* dialog, int mode);
  VOR_PrefsPageLIGeneral(Widget parent, int mode);
  ~VOR_PrefsPageLIGeneral() override;
  void create() override;
  void init() override;
  bool verify() override { return true; }
  void install() override {}
  void save() override;
  Widget topFrame() const { return topFrame_; }
  Widget bottomFrame() const { return bottomFrame_; }
  void enableChanged();

 private:
  int mode_;
  bool nameEditable_ = true;
  Widget topFrame_ = nullptr, bottomFrame_ = nullptr;
  Widget enable_ = nullptr, userInfo_ = nullptr, userLabel_ = nullptr, user_ = nullptr;
  Widget passwordLabel_ = nullptr, password_ = nullptr, savePassword_ = nullptr;
};

class VOR_PrefsPageLIServer : public VOR_PrefsPage {
 public:
  VOR_PrefsPageLIServer(VOR_PrefsDialog* dialog, int mode);
  VOR_PrefsPageLIServer(Widget parent, int mode);
  ~VOR_PrefsPageLIServer() override;
  void create() override;
  void init() override;
  bool verify() override { return true; }
  void install() override {}
  void save() override;
  Widget frame() const { return page_; }
  void toggled(Widget which);

 private:
  void follow();
  int mode_;
  Widget ldap_ = nullptr, http_ = nullptr;
  Widget ldapAddrLabel_ = nullptr, ldapAddr_ = nullptr, ldapBaseLabel_ = nullptr, ldapBase_ = nullptr;
  Widget httpBaseLabel_ = nullptr, httpBase_ = nullptr;
};

class VOR_PrefsPageLIFiles : public VOR_PrefsPage {
 public:
  explicit VOR_PrefsPageLIFiles(VOR_PrefsDialog* dialog);
  explicit VOR_PrefsPageLIFiles(Widget parent);
  ~VOR_PrefsPageLIFiles() override;
  void create() override;
  void init() override;
  bool verify() override { return true; }
  void install() override {}
  void save() override;
  Widget frame() const { return page_; }
  Widget toggle(const char* name) const;
  void prefsToggled();

 private:
  static constexpr int kCount = 8;
  Widget toggles_[kCount] = {};
};

// ---- the dialogs --------------------------------------------------------------
class VOR_LILoginDialog : public VOR_Dialog {
 public:
  explicit VOR_LILoginDialog(Widget parent);
  ~VOR_LILoginDialog() override;
  int result() const { return result_; }
  void ok();
  void cancel();
  void options();
  VOR_PrefsPageLIGeneral* page() const { return page_; }

 private:
  VOR_PrefsPageLIGeneral* page_ = nullptr;
  Widget parent_;
  int result_ = 0;
};

class VOR_LILoginAdvancedDialog : public VOR_Dialog {
 public:
  explicit VOR_LILoginAdvancedDialog(Widget parent);
  ~VOR_LILoginAdvancedDialog() override;
  void ok();
  void cancel();
  bool done() const { return done_; }
  VOR_PrefsPageLIServer* server() const { return server_; }
  VOR_PrefsPageLIFiles* files() const { return files_; }

 private:
  VOR_PrefsPageLIServer* server_ = nullptr;
  VOR_PrefsPageLIFiles* files_ = nullptr;
  bool done_ = false;
};

class VOR_LIConflictDialog : public VOR_Dialog {
 public:
  VOR_LIConflictDialog(Widget parent, const char* title, const char* message, const char* first, const char* second);
  ~VOR_LIConflictDialog() override;
  int choice() const { return choice_; }
  bool done() const { return done_; }
  bool always() const;
  void answer(int choice);

 private:
  Widget always_ = nullptr;
  int choice_ = 0;
  bool done_ = false;
};

// The modal login at start-up: 1 after OK, 2 after Cancel.
int fe_RoamingLoginDialog(Widget parent);
// The modal conflict question; routine(closure, 0 or 1, bit 31 for the
// toggle) once it was answered.
void fe_RoamingConflictDialog(FE_LIAnswerFunction routine, void* closure, const char* title, const char* message,
                              const char* first, const char* second);
// The dialog being shown, or none (tests drive it).
VOR_LIConflictDialog* fe_CurrentRoamingConflictDialog();
VOR_LILoginDialog* fe_CurrentRoamingLoginDialog();
VOR_LILoginAdvancedDialog* fe_CurrentRoamingOptionsDialog();
