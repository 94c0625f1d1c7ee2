// Internal header of the preference pages: the mail server dialog the mail
// servers page opens for Add and Edit, the news-server dialog of the news
// servers page, and the checks both make of what the user typed.
#pragma once

#include <string>

#include <X11/Intrinsic.h>

#include "xframe/dialog.h"
#include "xmail/xmfolderdlg.h"

struct ViewContext;
class VOR_PrefsMServerGeneralTab;
class VOR_PrefsMServerIMAPTab;
class VOR_PrefsMServerAdvancedTab;
class VOR_PrefsMServerPOPTab;
class VOR_PrefsMServerMovemailTab;

// A POP or IMAP server name the mail library takes (MoveMail needs none).
bool fe_MailServerNameAcceptable(int serverType, const char* name);
// A news server host (no port in it) and a port of 0 (the default) to 65535.
bool fe_NewsServerAcceptable(const char* host, int port);

// One incoming mail server: name, type (0 POP, 1 IMAP, 2 MoveMail), user,
// password remembering and the new-mail check, and the type's own tabs. OK
// writes the chosen type's preferences (making the IMAP host when needed)
// and then runs the OK hook; a refused name writes nothing and keeps the
// dialog open. Cancel writes nothing.
class VOR_PrefsMServerDialog : public VOR_XmLFolderDialog {
 public:
  // No server name: a new server. allowAllTypes offers POP and MoveMail.
  VOR_PrefsMServerDialog(Widget parent, const char* serverName, bool allowAllTypes, ViewContext* context);
  void ok() override;
  void cancel() override;
  // Shows the tabs of the type, hides the others.
  void applyServerType(int type);
  void setOkHook(void (*hook)(void*), void* closure) { onOk_ = hook, closure_ = closure; }
  int serverType() const;
  Widget nameField() const;
  bool accepted() const { return accepted_; }
  VOR_PrefsMServerGeneralTab* generalTab() const { return general_; }

 private:
  bool write();
  int type_ = 0;
  bool allowAll_;
  std::string serverName_;
  bool isNew_;
  bool accepted_ = false;
  VOR_PrefsMServerGeneralTab* general_ = nullptr;
  VOR_PrefsMServerIMAPTab* imap_ = nullptr;
  VOR_PrefsMServerAdvancedTab* advanced_ = nullptr;
  VOR_PrefsMServerPOPTab* pop_ = nullptr;
  VOR_PrefsMServerMovemailTab* movemail_ = nullptr;
  void (*onOk_)(void*) = nullptr;
  void* closure_ = nullptr;
};

// Asks for a news server: host, port, encryption, always authenticate.
// Modal; OK and Cancel hide it, its owner reads the answers.
class VOR_PrefsNServerDialog : public VOR_Dialog {
 public:
  explicit VOR_PrefsNServerDialog(Widget parent);
  void create();
  // Empty host, port 119, toggles clear; runs until OK (true) or Cancel.
  bool runNew();
  std::string host() const;
  int port() const;  // the field as a decimal number, 0 without digits
  bool isSecure() const;
  bool alwaysAuthenticate() const;
  Widget hostField() const { return host_; }
  Widget portField() const { return port_; }
  Widget secureToggle() const { return ssl_; }

 private:
  static void SecureChanged(Widget, XtPointer closure, XtPointer);
  static void Ok(Widget, XtPointer closure, XtPointer);
  static void Cancel(Widget, XtPointer closure, XtPointer);
  Widget host_ = nullptr, port_ = nullptr, ssl_ = nullptr, password_ = nullptr;
  bool done_ = false, confirmed_ = false;
};
