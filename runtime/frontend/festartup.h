// Filled in the program by shell/profile.cpp, shell/entry.cpp,
// shell/startup.cpp, shell/shutdown.cpp, shell/actions.cpp and
// shell/splash.cpp.
// What start-up found that the X front end's windows read: the profile
// directory, the program's arguments for the session manager, the
// program-wide switches of the frames, the helper programs, the editor's
// lock-out, and the services the shell runs for them (text bindings, the
// splash page's address, the Java console, the services stopped at quit).
// The shell installs the slots at start-up (shell/entry.cpp,
// shell/startup.cpp, shell/profile.cpp, shell/actions.cpp, shell/splash.cpp,
// shell/shutdown.cpp, shell/interim.cpp). See runtime/frontend/feservice.h
// for the pattern.
#pragma once

struct _WidgetRec;

// The program-wide switches the frames read.
struct FE_FrameSettings {
  bool iconic;
  bool ignoreGeometryPrefs;
  bool dontSaveGeometryPrefs;
  bool sessionManagement;
  bool perWindowSession;
  bool noRestacking;
  bool holdRestacking;  // raised while something else restacks windows
};

struct FE_StartupOps {
  const char* (*profileDir)();
  int (*restartArgCount)();
  char** (*restartArgs)();
  FE_FrameSettings* (*frameSettings)();
  bool (*editorLockedOut)();
  const char* (*calendarProgramPath)();
  const char* (*conferenceProgramPath)();
  bool (*hostOnDemandAvailable)();
  const char* (*hostOnDemandPath)();
  void (*showJavaConsole)();
  void (*frameShutdownServices)();
  void (*setupTextWidget)(_WidgetRec* widget);
  bool (*isSplashAddress)(const char* address);
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallStartupOps(const FE_StartupOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetStartupOps();

// The profile directory the program chose, or null.
const char* fe_ProfileDir();
// The arguments the program was started with (argv[0] first), for the
// session manager; the count is 0 when it had none besides its name.
int fe_RestartArgCount();
char** fe_RestartArgs();
// The program-wide switches; never null.
FE_FrameSettings* fe_FrameSettings();
// Helpers found at start-up and switches of the preferences.
bool fe_EditorLockedOut();
const char* fe_CalendarProgramPath();    // null when not found (fe_CalendarAvailable: runtime/frontend/feshell.h)
const char* fe_ConferenceProgramPath();  // null when not found
bool fe_HostOnDemandAvailable();
const char* fe_HostOnDemandPath();  // null when not found
// Shows the Java console (nothing while the Java integration is not built).
void fe_ShowJavaConsole();
// The services the shell runs when the program quits, before the process
// ends, in the frames' shutdown order.
void fe_FrameShutdownServices();
// The editing bindings of a text field or area.
void fe_SetupTextWidget(_WidgetRec* widget);
// Whether the address is the start-up splash page's.
bool fe_IsSplashAddress(const char* address);
