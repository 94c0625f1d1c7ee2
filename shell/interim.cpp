// Interim neighbours of start-up, the main loop, shutdown and the entry
// points; each will be replaced by the real one:
// - the document view's X slot table (here every slot does nothing or
//   answers "no"; alerts and questions go to the interim dialogs);
// - the dialogs' roaming conflict dialog (the second button answers);
//   terminal templates and encoding
//   filters (none are read);
// - the roaming and software-installation stores (nothing to
//   write; roaming end only drops an unsaved roaming password);
// - the frame layer's preference installers (nothing is pushed);
// - the host-on-demand page (start-up does not look for it: never found)
//   and the Java console (none to show);
// - the browser command routines (bookmark, mail, print the page), the
//   network library's connection status and help-map loader, and the
//   composition window of the mail panes;
// - the shell's own preference record, administrator
//   configuration, alternative mail client and content types;
// - the mail windows' mail preferences object and master (no new-mail
//   check is started);
// - the start calls of roaming, software installation,
//   the plug-in host, security's later set-up, the document view's and the
//   editor's action tables, the preference profile object and the central
//   configuration (nothing to start: none of them is built);
// - the browser window's logo command (here the least: the window moves to
//   the front and the configured address loads into it) and the custom
//   logo animation that start-up will load (none is).
// None of them reports success for work it did not do. All are weak, so
// that a real definition replaces them.
#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>

#include "mail/compose/msgsend.h"
#include "mail/panes/msgiface.h"
#include "net/netbuiltin.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "shell/fe_front.h"
#include "shell/neighbours.h"
#include "shell/shellint.h"
#include "xdialogs/xdcalls.h"

#define WEAK __attribute__((weak))

namespace {

ViewContext* OpenDocWindow(ViewContext* c, URLRecord* url) { return FE_NewWindowContext(c, url, nullptr, nullptr); }
void StartDocumentView(ViewContext*, URLRecord*, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
  if (x) *x = 0;
  if (y) *y = 0;
  if (w) *w = 0;
  if (h) *h = 0;
}
void SetTitle(ViewContext* c, const char* title) {
  if (c && c->feData && c->feData->shell && title) XtVaSetValues(c->feData->shell, XtNtitle, title, nullptr);
}
void NoOp(ViewContext*) {}
char* AdjustText(ViewContext*, int16_t, char* text) { return text; }
int MeasureText(ViewContext*, LO_Item*, void*) { return -1; }
void ItemNoOp(ViewContext*, LO_Item*) {}
void SizeJavaApp(ViewContext*, LO_Item*, void*) {}
int CreateForm(ViewContext*, LO_Item*) { return -1; }
void ItemIntNoOp(ViewContext*, LO_Item*, int) {}
void AppletNoOp(ViewContext*, void*) {}
void DrawRange(ViewContext*, int, LO_Item*, int32_t, int32_t) {}
void Draw(ViewContext*, int, LO_Item*) {}
void DrawBorder(ViewContext*, int, int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t, uint8_t, uint8_t, int) {}
void ClearView(ViewContext*, int) {}
void DocPair(ViewContext*, int, int32_t, int32_t) {}
void GetDocPosition(ViewContext*, int, int32_t* x, int32_t* y) {
  if (x) *x = 0;
  if (y) *y = 0;
}
void Percent(ViewContext*, int32_t) {}
void Background(ViewContext*, uint8_t, uint8_t, uint8_t) {}
void Progress(ViewContext*, const char*) {}
void Alert(ViewContext* c, const char* text) {
  if (c && c->type == VC_Biff) return;  // alerts on the notifier are suppressed
  FE_ShowAlert(c, text);
}
void RaiseBusy(ViewContext*) { fe_netBusyCount++; }
void LowerBusy(ViewContext*) {
  if (fe_netBusyCount > 0) fe_netBusyCount--;
}
void BeginGraph(ViewContext*, URLRecord*, int32_t) {}
void EndGraph(ViewContext*, URLRecord*, int32_t, int32_t) {}
void UpdateGraph(ViewContext*, URLRecord*, int32_t, int32_t, int32_t) {}
int FancyFtp(ViewContext* c) { return c && c->feData ? c->feData->fancyFtp : 0; }
int Zero(ViewContext*) { return 0; }
int Confirm(ViewContext* c, const char* text) { return FE_Confirm(c, text) ? 1 : 0; }
char* AskText(ViewContext*, const char* prompt, const char*) {
  fe_AskQuestion(nullptr, prompt);
  return nullptr;
}
char* AskTitled(ViewContext*, const char*, const char* prompt, const char*) {
  fe_AskQuestion(nullptr, prompt);
  return nullptr;
}
int AskUser(ViewContext*, const char* prompt, char**, char**) { return fe_AskQuestion(nullptr, prompt) ? 1 : 0; }
char* AskPassword(ViewContext*, const char* prompt) {
  fe_AskQuestion(nullptr, prompt);
  return nullptr;
}
int StopButton(ViewContext*) { return 0; }
void Erase(ViewContext*, int, int32_t, int32_t, uint32_t, uint32_t, void*) {}
void SetDrawable(ViewContext*, void*) {}
void TextFrame(ViewContext*, LO_Item*, int32_t, int32_t, void*) {}

const ViewContextOps kLeastOps = {
    OpenDocWindow,  StartDocumentView,
    SetTitle,       NoOp,
    AdjustText,     MeasureText,
    ItemNoOp,       SizeJavaApp,
    CreateForm,     ItemIntNoOp,
    ItemNoOp,       ItemIntNoOp,
    ItemNoOp,       AppletNoOp,
    AppletNoOp,     ItemNoOp,
    ItemNoOp,       DrawRange,
    Draw,           Draw,
    Draw,           Draw,
    Draw,           Draw,
    Draw,           Draw,
    Draw,           Draw,
    Draw,           DrawBorder,
    Draw,           ClearView,
    DocPair,        DocPair,
    GetDocPosition, NoOp,
    NoOp,           Percent,
    Background,     Progress,
    Alert,          RaiseBusy,
    LowerBusy,      BeginGraph,
    EndGraph,       UpdateGraph,
    FancyFtp,       Zero,
    Zero,           Zero,
    Confirm,        AskText,
    AskTitled,      AskUser,
    AskPassword,    StopButton,
    NoOp,           Erase,
    SetDrawable,    TextFrame,
    NoOp,           Draw,
};

}  // namespace

WEAK const ViewContextOps* fe_GetContextFuncTable() { return &kLeastOps; }

void FE_ShowLIConflictDialog(void (*answer)(void*, int32_t), void* closure, const char* title, const char* message,
                             const char*, const char* second) {
  // No dialog yet: the text goes to standard error and the second button
  // (the Cancel place) answers.
  fprintf(stderr, "%s: %s\n%s\nWhat would you like to do? (answered \"%s\")\n", fe_ProgramName(), title ? title : "",
          message ? message : "", second ? second : "");
  if (answer) answer(closure, 1);
}

void FE_StartRemoteTerminal(ViewContext*, int kind, const char* host, const char*, const char*) {
  fprintf(stderr, "%s: no terminal command for kind %d yet; not connecting to %s\n", fe_ProgramName(), kind,
          host ? host : "");
}

const char* const* fe_EncodingFilterSuffixes() { return nullptr; }
void fe_ReloadNetworkConfig() {}

// Roaming end: the real module also drops its watchers and writes the
// roaming state; without it there are neither, but a saved roaming password
// the user did not ask to keep must still not reach the preference file.
WEAK void LI_Shutdown() {
  bool keep = false;
  PREF_ReadBool("li.login.save_password", &keep);
  if (!keep) PREF_ClearUserPref("li.login.password");
}
WEAK void SU_Shutdown() {}

// Mailing the page needs the composition window and printing the print
// dialog; until they exist both say so.
WEAK void fe_MailPage(ViewContext*) { fprintf(stderr, "%s: mailing the page is not built yet\n", fe_ProgramName()); }
// The network library does not describe its connections yet; the help map
// loader and the composition window are not built.
WEAK char* NET_ConnectionStatusText() { return nullptr; }
WEAK void NET_OpenHelpTopic(ViewContext*, const char*, const char* topic) {
  fprintf(stderr, "%s: online help is not built yet (topic %s)\n", fe_ProgramName(), topic ? topic : "");
}
WEAK void MSG_ComposeTo(ViewContext*, const char* to) {
  fprintf(stderr, "%s: no composition window yet; not writing to %s\n", fe_ProgramName(), to ? to : "");
}
// No address book expands what is typed into a header field yet.
WEAK char* MSG_RewriteComposeField(void*, uint32_t, const char*) { return nullptr; }
WEAK bool MSG_IsMailtoUrl(const char* address) { return address && !strncasecmp(address, "mailto:", 7); }
// Start-up does not look for the host-on-demand page yet.
WEAK bool fe_HostOnDemandAvailable() { return false; }
WEAK const char* fe_HostOnDemandPath() { return nullptr; }
// No Java integration: there is no console to show.
WEAK void fe_ShowJavaConsole() { fprintf(stderr, "%s: the Java console is not built yet\n", fe_ProgramName()); }
WEAK void fe_PrefInstallers() {}
WEAK void fe_PrefsRecordFromTable() {}
WEAK void fe_AdminConfiguration() {}
WEAK void fe_AltMailClientStart() {}
WEAK void fe_AltMailClientShutdown() {}
// The converter registry gets the network library's built-in converters
// and the mail sender's attachment save stream; the front end's own,
// mime.types, mailcap and preference types come with the content-type
// registration.
WEAK void fe_RegisterStreamTypes() {
  NET_RegisterBuiltinConverters();
  MSG_InstallStreamConverters();
}

// The built-in movemail (moving the spool under its lock files) is not
// built yet: it moves nothing and says so; the external program of
// "mail.movemail_program" still works.
WEAK bool fe_BuiltinMovemail(ViewContext* context, const char*, const char*) {
  FE_ShowAlert(context,
               "The built-in movemail is not built yet: turn off \"mail.use_builtin_movemail\"\n"
               "to move mail with the program in \"mail.movemail_program\".");
  return false;
}

WEAK void LI_StartModule() {}
WEAK void SU_StartService() {}
WEAK void SUI_PostStartup() {}
WEAK void NPH_StartPluginHost() {}
WEAK void fe_InstallViewActions() {}
WEAK void fe_InstallEditorActions() {}
WEAK CProfile* CProfile_Get() { return nullptr; }
WEAK void NET_AutoAdminStart() {}

// ---- The logo --------------------------------------------------------------------

WEAK void fe_LogoCommand(Widget, ViewContext* context, char**) {
  if (!context) return;
  fe_PromoteContext(context);
  char* address = nullptr;
  if (PREF_DefaultStringCopy("toolbar.logo", &address) != 0 || !address) return;
  if (*address)
    if (URLRecord* url = NET_AllocURLRecord(address, 0)) {
      FE_OpenURLInContext(context, url);
      NET_ReleaseURLRecord(url);
    }
  free(address);
}

WEAK const fe_LogoImages* fe_CustomLogoAnimation() { return nullptr; }
