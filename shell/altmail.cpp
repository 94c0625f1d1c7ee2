// A site's own mail client as a shared library in place of the program's
// mail windows: bound by name at start-up when "mail.use_altmail" asks for
// it; the window commands hand their requests to it through the shell table.
#include <cstdlib>

#include <X11/Intrinsic.h>
#include <X11/Xresource.h>

#include "prefs/prefapi.h"
#include "runtime/frontend/feshell.h"
#include "runtime/rtlibrary.h"
#include "shell/neighbours.h"
#include "shell/shellint.h"

namespace {

using Call = void (*)();
using OpenSession = void (*)(void*, void*);
using Compose = void (*)(void*, const char*, const char*, const char*, const char*, const char*, const char*);
using Label = const char* (*)();

struct AltMail {
  Call registerClient = nullptr;
  Call unregisterClient = nullptr;
  OpenSession openSession = nullptr;
  Call closeSession = nullptr;
  Compose compose = nullptr;
  Call showMailBox = nullptr;
  Call showMessageCenter = nullptr;
  Label menuItemString = nullptr;
  Label newsMenuItemString = nullptr;
  RtLibrary* library = nullptr;
  bool sessionOpen = false;
};

AltMail g_altMail;

template <typename T>
T Bind(const char* name) {
  return reinterpret_cast<T>(PR_LibrarySymbol(name, g_altMail.library));
}

bool OpenSessionSlot() {
  if (!g_altMail.library) return false;
  if (!g_altMail.sessionOpen && g_altMail.openSession) {
    g_altMail.openSession(nullptr, nullptr);
    g_altMail.sessionOpen = true;
  }
  return true;
}

bool ShowMessageCenterSlot() {
  if (!g_altMail.showMessageCenter) return false;
  OpenSessionSlot();
  g_altMail.showMessageCenter();
  return true;
}

bool ShowMailBoxSlot() {
  if (!g_altMail.showMailBox) return false;
  OpenSessionSlot();
  g_altMail.showMailBox();
  return true;
}

bool ComposeSlot(const char* to, const char* organization, const char* subject, const char* body, const char* cc,
                 const char* bcc) {
  if (!g_altMail.compose) return false;
  OpenSessionSlot();
  auto text = [](const char* t) { return t ? t : ""; };
  g_altMail.compose(nullptr, text(to), text(organization), text(subject), text(body), text(cc), text(bcc));
  return true;
}

}  // namespace

void fe_InstallAltMailSlots() {
  FE_ShellOps ops = {};
  ops.altMailOpenSession = OpenSessionSlot;
  ops.altMailShowMessageCenter = ShowMessageCenterSlot;
  ops.altMailShowMailBox = ShowMailBoxSlot;
  ops.altMailCompose = ComposeSlot;
  FE_InstallShellOps(ops);
}

void fe_PutResource(const char* resource, const char* value) {
  if (!resource || !value || !fe_topLevel) return;
  XrmDatabase db = XtDatabase(XtDisplay(fe_topLevel));
  XrmPutStringResource(&db, resource, value);
}

void fe_AltMailInit() {
  g_altMail = AltMail{};
  bool use = false;
  if (PREF_ReadBool("mail.use_altmail", &use) != 0 || !use) return;
  char* path = nullptr;
  if (PREF_ReadStringCopy("mail.altmail_dll", &path) != 0 || !path || !*path) {
    free(path);
    return;
  }
  RtLibrary* library = PR_LibraryOpen(path);
  free(path);
  if (!library) return;
  g_altMail.library = library;
  g_altMail.registerClient = Bind<Call>("RegisterMailClient");
  g_altMail.unregisterClient = Bind<Call>("UnRegisterMailClient");
  g_altMail.openSession = Bind<OpenSession>("OpenMailSession");
  g_altMail.closeSession = Bind<Call>("CloseMailSession");
  g_altMail.compose = Bind<Compose>("ComposeMailMessage");
  g_altMail.showMailBox = Bind<Call>("ShowMailBox");
  g_altMail.showMessageCenter = Bind<Call>("ShowMessageCenter");
  g_altMail.menuItemString = Bind<Label>("GetMenuItemString");
  g_altMail.newsMenuItemString = Bind<Label>("GetNewsMenuItemString");
  if (g_altMail.registerClient) g_altMail.registerClient();
  if (g_altMail.menuItemString) fe_PutResource("*menuBar*openInbox.labelString", g_altMail.menuItemString());
  if (g_altMail.newsMenuItemString)
    fe_PutResource("*menuBar*openNewsgroups.labelString", g_altMail.newsMenuItemString());
}

void fe_AltMailShutdown() {
  if (g_altMail.closeSession) g_altMail.closeSession();
  if (g_altMail.unregisterClient) g_altMail.unregisterClient();
}
