// Filled in the program by shell/contexts.cpp, shell/mainloop.cpp,
// shell/shutdown.cpp, shell/actions.cpp, shell/entry.cpp, shell/movemail.cpp,
// shell/cmdline.cpp, shell/browsecmd.cpp, shell/admincfg.cpp, shell/startup.cpp
// and shell/altmail.cpp.
// The shell's services that the X front end's windows call: the application
// shell, one step of the main loop and the exit request the modal waits
// watch, saving the preference file, loading into a context, whether a
// window tree is busy, the built-in movemail, the program's name and
// version, global texts, text bindings, protected contexts, a context's
// charset, the logo and the alternative mail client. The shell installs the slots at start-up. See
// runtime/frontend/feservice.h for the pattern.
#pragma once

#include <cstdint>

struct ViewContext;
struct URLRecord;
struct _WidgetRec;
// A logo animation loaded at start-up: its frame pictures (frame 0 the still
// one), large and small.
struct fe_IconBits;
struct fe_LogoImages {
  int count;
  const fe_IconBits* const* large;
  const fe_IconBits* const* small;
};

struct FE_ShellOps {
  _WidgetRec* (*topLevelShell)();
  void (*mainLoopOnce)();
  bool (*exitPending)();
  int (*saveUserPrefs)();
  bool (*loadURLInto)(ViewContext* context, URLRecord* url, bool noRedirect);
  bool (*contextTreeActive)(ViewContext* context);
  bool (*builtinMovemail)(ViewContext* context, const char* spool, const char* destination);
  const char* (*programName)();
  const char* (*versionText)();
  const char* (*globalText)(const char* name);
  void (*setupTextTree)(_WidgetRec* widget);
  void (*protectContext)(ViewContext* context);
  void (*unprotectContext)(ViewContext* context);
  uint16_t (*contextCharset)(ViewContext* context);
  void (*logoCommand)(_WidgetRec* widget, ViewContext* context, char** params);
  const fe_LogoImages* (*customLogoAnimation)();
  bool (*calendarAvailable)();
  bool (*conferenceAvailable)();
  bool (*altMailOpenSession)();
  bool (*altMailShowMessageCenter)();
  bool (*altMailShowMailBox)();
  bool (*altMailCompose)(const char* to, const char* organization, const char* subject, const char* body,
                         const char* cc, const char* bcc);
  bool (*startupDone)();
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallShellOps(const FE_ShellOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetShellOps();

// The application shell recorded by start-up.
_WidgetRec* fe_TopLevelShell();
// One step of the main loop; modal waits run it until their answer comes.
void fe_MainLoopOnce();
// A caught signal asked the program to end while a modal wait ran, or its
// exit request is closing the windows: every wait ends as if its dialog had
// been closed, and once they have all returned the exit request runs from
// the main loop. True too when no shell is there to run the loop.
bool fe_ExitPending();
// Writes the user's preference file where start-up found it (or will create
// it); the POP3 password goes in only when "mail.remember_password" or
// "mail.password_protect_local_cache" is on. 0, else why the write failed.
int fe_SaveUserPrefs();
// Loads the request into the context (the record is the load's from here on);
// false when the load could not start.
bool fe_LoadURLInto(ViewContext* context, URLRecord* url, bool noRedirect);
// Whether loads or scripts run in the context or its frame cells.
bool fe_ContextTreeActive(ViewContext* context);
// Moves the system mail spool into the destination file under the spool's
// lock files; false after telling the user why it could not.
bool fe_BuiltinMovemail(ViewContext* context, const char* spool, const char* destination);
// The program's name from argv[0]; diagnostics begin with it.
const char* fe_ProgramName();
// The version text the remote-control property carries.
const char* fe_VersionText();
// A resource text of the shell's global record (translations, messages).
const char* fe_GlobalText(const char* name);
// The editing bindings of every text widget of a tree.
void fe_SetupTextTree(_WidgetRec* widget);
// A protected context (a modal prompt or a dependent window holds it)
// ignores the window manager's close.
void fe_ProtectContext(ViewContext* context);
void fe_UnprotectContext(ViewContext* context);
// The front-end data's charset, else the default document charset.
uint16_t fe_ContextCharset(ViewContext* context);
// The logo's click: moves the context to the front of the live list and
// loads the address of the configuration preference "toolbar.logo" into it;
// nothing is loaded when the preference is missing.
void fe_LogoCommand(_WidgetRec* widget, ViewContext* context, char** params);
// A logo animation loaded at start-up, or null when none was loaded.
const fe_LogoImages* fe_CustomLogoAnimation();
// Whether start-up found the calendar and the conference programs.
bool fe_CalendarAvailable();
bool fe_ConferenceAvailable();
// The alternative mail client library a preference named at start-up: true
// when one is bound (its session is opened the first time).
bool fe_AltMailOpenSession();
// Hand the request to the library when it has the entry (the session opened
// first) and answer true; false leaves it to the program's own window.
bool fe_AltMailShowMessageCenter();
bool fe_AltMailShowMailBox();
bool fe_AltMailCompose(const char* to, const char* organization, const char* subject, const char* body, const char* cc,
                       const char* bcc);
// Start-up has opened its first windows (true where no start-up runs).
bool fe_StartupDone();
