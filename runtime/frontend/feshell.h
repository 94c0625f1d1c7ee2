// The shell's services that the X front end's windows call: the application
// shell, one step of the main loop and the exit request the modal waits
// watch, saving the preference file, loading into a context, whether a
// window tree is busy, and the built-in movemail. The shell installs the
// slots at start-up. See runtime/frontend/feservice.h for the pattern.
#pragma once

struct ViewContext;
struct URLRecord;
struct _WidgetRec;

struct FE_ShellOps {
  _WidgetRec* (*topLevelShell)();
  void (*mainLoopOnce)();
  bool (*exitPending)();
  int (*saveUserPrefs)();
  bool (*loadURLInto)(ViewContext* context, URLRecord* url, bool noRedirect);
  bool (*contextTreeActive)(ViewContext* context);
  bool (*builtinMovemail)(ViewContext* context, const char* spool, const char* destination);
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallShellOps(const FE_ShellOps& ops);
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
