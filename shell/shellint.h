// Internal to the shell: the start-up state that main writes before the
// first window exists, and the calls between the shell's own files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <X11/Intrinsic.h>

#include "runtime/rtevent.h"
#include "runtime/rtmonitor.h"
#include "runtime/rtthread.h"
#include "shell/fe_front.h"

// ---- Start-up state ---------------------------------------------------------

extern char* fe_progname;
extern const char* fe_appClass;
extern char* fe_programPath;
extern XtAppContext fe_appContext;
extern Display* fe_display;
extern Screen* fe_screen;
extern Widget fe_topLevel;
extern RtThread* fe_mainThread;
extern RtMonitor* fe_fdSetLock;
extern RtEventQueue* fe_eventQueue;
extern char** fe_restartArgs;
extern int fe_restartArgCount;
extern std::vector<std::string> fe_remoteCommands;
extern unsigned long fe_remoteWindow;
extern bool fe_guestMode;
extern bool fe_startBroadwicker;
extern bool fe_urlOnCommandLine;
extern bool fe_startupDone;
extern bool fe_databasesLockedOut;
extern bool fe_asyncDns;
extern char fe_localeCharsetName[64];
extern int16_t fe_localeCharset;
extern int16_t fe_defaultDocCharset;
extern std::string fe_homeDir;
extern std::string fe_newPrefsPath;

struct AppIdentityRecord {
  const char* name;
  const char* codeName;
  std::string version;
  std::string language;
  const char* platform;
};
extern AppIdentityRecord AppIdentity;

// ---- Command line and resources ----------------------------------------------

// What the hand-parsed options asked for.
struct FePreScan {
  enum Outcome { Continue, Version, Java, Error } outcome = Continue;
  std::string error;                // the message, already formatted
  int javaIndex = 0;                // where "-java" stood
  std::vector<std::string> remote;  // commands and "-raise"/"-noraise" markers
  unsigned long window = 0;
  bool guest = false;
  bool broadwicker = false;
  std::vector<char*> restart;  // arguments the scan did not consume
};
// Scans argv[1..] in order; stops at the first option that ends the run.
FePreScan fe_PreScanArgs(int argc, char** argv, const char* progname);
std::string fe_UsageText(const char* progname);
void fe_PrintUsage();
// The 32 options the toolkit parses and the compiled-in fallback resources.
extern XrmOptionDescRec fe_options[];
extern const int fe_optionCount;
extern const char* fe_fallbackResources[];
// Exits -1 when the resources are missing or of another version.
void fe_CheckResourceVersion(Widget shell);
void fe_ReadGlobalResources(Widget shell);
// Every shell made from here on has Motif's own tool tips off.
void fe_DisableMotifToolTips(Widget topLevel);

struct FeGlobalData {
  String encodingFilters;
  int saveHistoryInterval;
  String wmIconPolicy;
  int maxImageColors;
  Boolean forceMono, useStderrDialog, useStdoutDialog, documentColorsHavePriority;
  String createCacheDirErrorMessage, createdCacheDirMessage, cacheNotDirMessage, cacheSuffixMessage;
  String createArchiveDirErrorMessage, createdArchiveDirMessage, archiveNotDirMessage;
  String defaultCharset;
  Boolean xhacks, componentBar, pagesmith, mail, news, guidewell, history, bookmarks, iconic;
  String geometry;
  Boolean dontSaveGeometryPrefs, ignoreGeometryPrefs, noAboutSplash, sessionManagement, irixSessionManagement,
      dontForceWindowStacking;
  int editorUpdateDelay;
  Boolean editorImInputEnabled;
  // The translation tables, language texts and message texts, by the
  // names in fe_globalTextNames (same order).
  String texts[56];
};
extern const char* const fe_globalTextNames[56];
extern FeGlobalData fe_globalData;

// ---- Start-up helpers ----------------------------------------------------------

std::string fe_FindProgramPath(const char* argv0);  // exits -1 when not on PATH
std::string fe_FindHelperProgram(const char* argv0, const char* program);
std::string fe_HomeDirectory();
// Which arguments open which windows: "file:..." addresses and kinds.
struct FeStartupURL {
  std::string address;  // empty: a window without a URL
  int kind;
};
// Turns a command-line argument into an address; false when the current
// directory cannot be read (the error is printed).
bool fe_ArgumentAddress(const char* arg, std::string* address);
void fe_SetVersionLocale(const char* tag);
void fe_BuildUserAgent(const char* tag);
bool fe_AsyncDnsWanted();
// How long visited links stay visited: "browser.link_expiration" days.
int32_t fe_LinkExpirationSeconds();
// The libraries started once the preferences are in: the mail library (its
// summary classes and blank page), images, plug-ins and related links.
void fe_StartLibraries();
// The editor's and the address book's calls the composition code makes.
void fe_InstallComposeCalls();

// ---- The front end's preference record and content types -----------------------

struct fe_PrefsRecord;
struct TypeRecord;
// NEWSORG, ORGANIZATION or ~/.organization (a value naming a file is read).
std::string fe_OrganizationText();
int fe_DefaultDocCharset();
// Environment values become the defaults of their preferences.
void fe_ApplyEnvironment(fe_PrefsRecord* record);
void fe_FillPrefsDefaults(fe_PrefsRecord* record);
void fe_ReadPrefsRecord(fe_PrefsRecord* record);
// Saves, first asking about the upgrade when the stored version is older.
bool fe_SavePrefsWithUpgrade(fe_PrefsRecord* record);
// One logical line of an older preference file: a final backslash joins the
// next physical line with a newline; at most 4095 bytes. False at the end.
bool fe_ReadContinuedLine(FILE* file, std::string* line);
// Fills the record from an older "key: value" preference file; false when
// it cannot be opened.
bool fe_ReadOldPrefsFile(const char* path, fe_PrefsRecord* record);
// When no preference file is at the path, imports the first older one found
// in the home directory; true when one was imported.
bool fe_ImportOldPrefsIfMissing(const char* path, fe_PrefsRecord* record);
// Set once an older preference file was imported: only then may start-up
// offer to delete the old preference files.
extern bool fe_oldPrefsImported;
// What the preferences dialog opens in other windows: the personal card.
void fe_InstallPrefsWindowCalls();
// The encoding filter lines; their suffixes become fe_EncodingFilterSuffixes.
void fe_RegisterEncodingFilters(const char* text);
void fe_ReadMimePrefs();
void fe_RegisterMimePref(const char* branch);
void fe_SplitExtensions(TypeRecord* record, const char* text);

// ---- Main loop --------------------------------------------------------------------

void fe_WatchDescriptor(int fd, XtPointer mask);
void fe_UnwatchDescriptor(int fd);
void fe_WatchEventQueue();
int fe_SelectHook(fd_set* readSet, int fd);
extern int32_t fe_netBusyCount;
extern int32_t fe_inXWait;
bool fe_NetBusyActive();
// What the X slot table's raiseNetBusy and lowerNetBusy do.
void fe_RaiseNetBusy();
void fe_LowerNetBusy();
// The number of descriptors the watch table holds a toolkit input for.
int fe_WatchedDescriptorCount();
XtInputId fe_WatchIdOf(int fd);

// ---- Contexts ---------------------------------------------------------------------

extern std::vector<ViewContext*> fe_liveContexts;  // most recently used first
ViewContext* fe_MakeContext(uint32_t type, Widget shell);
ViewContext* fe_ContextForWidgetNoCells(Widget widget);
// The frame cell of the context's window that has the keyboard focus: its
// border takes the highlight colour, the one it had before goes back to the
// shadow colour, and scripts hear blur and focus.
void fe_SetFocusedCell(ViewContext* cell);
// The focused cell under the context (depth first), or null.
ViewContext* fe_FocusedFrameCell(ViewContext* context);
void fe_DisableDelete(ViewContext* context);
void fe_EnableDelete(ViewContext* context);
// Feeds a random rectangle of the root window to the random generator.
void fe_SeedFromScreen(Display* display, Screen* screen);
void fe_InstallContextServices();
ViewContext* fe_OpenWindowOfType(Widget shell, ViewContext* parent, URLRecord* url, const char* name, int kind,
                                 bool noURL);

// ---- Action table ------------------------------------------------------------------

// The action of that name (without regard to case) and the table's own
// spelling of it, or null when no row has it.
XtActionProc fe_FindAction(const char* name, const char** tableName);
// Syncs, then drops every queued key press of the window.
void fe_DrainKeyPresses(Display* display, Window window);

// ---- Profile -------------------------------------------------------------------

bool fe_EnsureProfileDir(Widget shell);
int fe_LockProfile(const char* lockPath, uint32_t* address, uint32_t* pid);
void fe_SetProfileDir(const char* path);
extern std::string fe_lockPath;
// Parses "a.b.c.d:pid"; false unless the address is dotted IPv4 and the pid a
// non-zero number (decimal, octal or hex) with nothing after it.
bool fe_ParseLockText(const char* text, uint32_t* address, uint32_t* pid);
// The message start-up shows when another copy holds the lock.
std::string fe_LockHeldMessage(const char* lockPath, const char* profileDir, uint32_t address, uint32_t pid);
void fe_MoveOldDotFiles(Widget shell);
// Points the stores at the profile and offers to delete the old dot files.
void fe_ConvertOldFiles(Widget shell);
void fe_GuestLogin();
// Makes a missing cache directory (0700) and tells the user what was done.
void fe_EnsureCacheDir(ViewContext* context, const char* directory);
void fe_MakeCacheDirOnce();
void fe_CheckCacheDirOnce(ViewContext* context);
void fe_CheckArchiveDir(ViewContext* context);
int fe_XErrorHandler(Display* display, XErrorEvent* event);

// How long the start-up splash waits for the user (milliseconds).
extern int fe_splashTimeoutMs;

// ---- Shutdown ------------------------------------------------------------------

void fe_ShutdownServices();
void fe_ExitCleanup();
void fe_InstallShutdownSignals();
void fe_WatchSignalPipe();
// Main-loop steps running inside one another: 1 in the main loop itself,
// more while a modal wait runs its own steps.
int fe_MainLoopDepth();
// Runs the exit request a caught signal left for the main loop, once the
// modal waits have returned.
void fe_RunPendingExit();
void fe_InstallXErrorHandlers();
// Fills the front-end service tables (runtime/frontend/) with the shell's and
// the X front end's slots: the first thing start-up does. The shell's tests
// call it too.
void fe_InstallFrontEndServices();
// The shell's event services (shell/mainloop.cpp).
void fe_InstallEventServices();
// The shell's slots of the other tables (runtime/frontend/).
void fe_InstallIdentitySlots();        // feidentity.h (entry.cpp)
void fe_InstallCharsetSlots();         // fecharset.h (entry.cpp)
void fe_InstallShellWindowSlots();     // fewindows.h: refresh, databases, program directory (entry.cpp)
void fe_InstallHostSlots();            // fenet.h: host lookups (dns.cpp)
void fe_InstallAboutPageSlots();       // fenet.h: about: pages (splash.cpp)
void fe_InstallEncodingSuffixSlots();  // fenet.h: encoding filter suffixes (contenttypes.cpp)
void fe_InstallContextSlots();         // fewindows.h: loads and new windows (contexts.cpp)
void fe_InstallBrowseSlots();          // fewindows.h: back, forward, home (browsecmd.cpp)
void fe_InstallGridCellSlots();        // fedocview.h: frame cells' windows (gridcells.cpp)
void fe_InstallMainLoopSlot();         // feshell.h: one step of the main loop (mainloop.cpp)
void fe_InstallShutdownSlots();        // feshell.h: the exit request, the preference file (shutdown.cpp)
void fe_InstallLoadSlot();             // feshell.h: loads into a context (actions.cpp)
void fe_InstallMovemailSlot();         // feshell.h: the built-in movemail (movemail.cpp)
void fe_InstallGlobalTextSlot();       // feshell.h: the global record's texts (cmdline.cpp)
void fe_InstallLogoAnimationSlot();    // feshell.h: the custom logo animation (admincfg.cpp)
void fe_InstallMailPageSlots();        // fecontexts.h: mail the page or link (mailpage.cpp)
void fe_InstallRemoteShellSlot();      // fecontexts.h: remote-control targets (remote.cpp)
void fe_InstallProfileDirSlot();       // festartup.h: the profile directory (profile.cpp)
void fe_InstallHelperProgramSlots();   // festartup.h: helper programs, the Java console (startup.cpp)
// The host-on-demand page as start-up found it (interim.cpp): whether it
// was found, and its path or null.
bool fe_HostOnDemandFound();
const char* fe_HostOnDemandPagePath();
void fe_InstallHelperSlots();   // feshell.h: calendar and conference helpers, start-up done (startup.cpp)
void fe_InstallAltMailSlots();  // feshell.h: the site mail client (altmail.cpp)
// Telnet (1), tn3270 (2) and rlogin (3) sessions from the "applications."
// templates (session.cpp): the expanded arguments and the log-in notice,
// false when there is nothing to run; the launcher runs them in a child.
bool fe_SessionArguments(ViewContext* context, int kind, const char* host, const char* port, const char* user,
                         std::vector<std::string>* args, std::string* notice);
void fe_LaunchSession(ViewContext* context, int kind, const char* host, const char* port, const char* user);
// The built-in movemail's alert: the text, the system's text of errno and
// the advice about the spool directory (movemail.cpp).
void fe_MoveMailError(ViewContext* context, const char* text);
void fe_PeriodicSave(bool first);
void fe_ReapChildren(int);

// ---- Host-lookup helper ----------------------------------------------------------

void fe_StartDnsHelper(int argc, char** argv);
void fe_WatchDnsHelper(XtAppContext app);
extern int fe_dnsFd;

// ---- Remote control -------------------------------------------------------------

int fe_RemoteClient(Display* display, Window window, const std::vector<std::string>& commands);
void fe_RemoteServerInit(Display* display);
// The command rewritten for raise off.
std::string fe_RemoteNoRaise(const std::string& command);
// Parses a command: false for an empty name. Arguments are trimmed, "raise"
// and "noraise" taken out (setting *raise), and "<remote>" appended.
bool fe_RemoteParse(const char* command, std::string* name, std::vector<std::string>* args, bool* raise);
// Whether an OpenURL window choice asks for a new window (else it names one).
bool fe_WantsNewWindow(const char* choice);
// The answer for a parsed command.
std::string fe_RemoteAnswer(const std::string& name, const std::vector<std::string>& args);
// The client's judgement of an answer: the exit status, the text to print
// (empty for none), and whether more answers follow.
int fe_RemoteJudge(const char* answer, unsigned long window, std::string* print, bool* more);

// ---- Identity ------------------------------------------------------------------

// The full name from a password comment: up to the first ",", every "&"
// replaced by the login with its first letter in upper case.
std::string fe_FullNameFromGecos(const char* gecos, const char* login);

// ---- Shared front-end helpers -----------------------------------------------------

char* fe_TrimBlanks(char* text);
bool fe_EndsWith(const char* text, const char* suffix);
const char* fe_BaseName(const char* path);
int fe_SplitLines(const char* text, char*** out);
int fe_SplitTrimmedLines(const char* text, char*** out);
int fe_DitherMode(const char* name);
bool fe_PathExists(const char* path);
bool fe_FileReadable(const char* path);
bool fe_PathIsDir(const char* path);
bool fe_PathChanged(const char* path, time_t known, time_t* out);

// Pushes the user's settings into the back end once the preferences are read:
// the frame layer's installers, then the network library's cache, connection,
// socket-buffer, news and form-mail settings.
void fe_ApplyPreferenceRecord();
// Dispatches events until the widget's shell is viewable (while its parent
// shell is).
void fe_WaitUntilMapped(Widget widget);
void fe_ShellGeometry(ViewContext* context, int* x, int* y, int* width, int* height);
// The time of a key, button, motion or crossing event, else the toolkit's
// last processed time stamp.
Time fe_EventTimestamp(XEvent* event);
// Depth first, children before the widget; the first non-zero result ends it.
int fe_WalkWidgetTree(Widget widget, int (*function)(Widget, void*), void* closure);

// Between these two, the rows of the keyboard map asked for come from one
// copy of the whole map, and the modifier map from one copy (see
// keyrows.cpp); the toolkit's start asks for one row per virtual binding.
// The copies are kept for the next Begin until fe_ForgetKeyRows.
void fe_BeginKeyRowsFromOneMap();
void fe_EndKeyRowsFromOneMap();
void fe_ForgetKeyRows();
// XtOpenApplication, with the atoms start-up interns one at a time
// (fe_InternStartupAtoms) interned together once the display is open.
Widget fe_OpenApplication(XtAppContext* appReturn, const char* appClass, XrmOptionDescRec* options,
                          Cardinal optionCount, int* argc, char** argv, String* fallback, WidgetClass shellClass);
void fe_InternStartupAtoms(Display* display);
int fe_StartupAtomCount();

// ---- Calls between the shell's own files ---------------------------------------

// The locale's charset of kind 1 or 2 as start-up chose it.
int16_t fe_LocaleCharsetFor(int kind);
// The context that reports progress for a connection: the context itself.
ViewContext* fe_ContextForNet(ViewContext* context);
// Rebuilds the converter registry and re-reads mime.types and mailcap.
void fe_ReloadNetworkConfig();
// The window manager asked to close the context's window.
void fe_LastWindowClosed(_WidgetRec* shell, ViewContext* context);
// Takes a window context out of the live list (and the registry) and frees it.
void fe_DisposeContext(ViewContext* context);
// The key bindings of the context's kind on a widget tree, and the editing
// bindings of a document's form text fields and areas.
void fe_InstallTranslations(ViewContext* context, _WidgetRec* widget);
void fe_SetupFormTextWidget(_WidgetRec* widget);
// The start-up splash in the first browser, mail or news window (once per
// run, not after a URL on the command line); fe_DismissSplash ends it when
// something else asks the window for a document.
void fe_ShowStartupSplash(ViewContext* context);
void fe_DismissSplash();
// Whether the radio helper was found at start-up.
bool fe_RadioAvailable();

// ---- Administrator configuration and the custom logo animation ---------------

// Start-up's one call after the built-in preference defaults: the locked
// configuration, the custom animation, and no proxy failover when a global
// configuration address is set.
void fe_ReadAdminConfig(Widget shell);
// The locked "corvanis.cfg" by the toolkit's path resolution (a new copy,
// XtFree it), or null.
char* fe_FindLockedConfigFile(Widget widget);
// True when a locked file was found and accepted.
bool fe_LoadLockedConfig(Widget widget);
// "autoadmin.global_config_url" (a new copy, free it) when the calendar
// helper was found at start-up, else null.
char* fe_GlobalConfigURL();
// The configuration value "user_agent" (a new copy, free it), or null.
char* fe_UserAgentTag();

// The logo's colours: the 36 built-in ones, then those animation files add.
extern uint16_t fe_logoColors[256][3];
extern int fe_logoColorCount;
// The message id of the last animation-file error; 0 when none.
extern int fe_animationError;
// Loads "x_animation_file" (relative to $VELLUMO_HOME) when it is set;
// failures show their alert.
void fe_LoadCustomAnimation();
// One animation file; false with fe_animationError set. The stream form
// reads nothing beyond the stream's end.
bool fe_ReadAnimationFile(const char* path);
bool fe_ReadAnimation(FILE* file);
void fe_ShowAnimationError();
bool fe_CustomAnimationLoaded();
// Back to the built-in colours and no custom animation; frames handed out
// before die (tests only).
void fe_ResetCustomAnimation();

// ---- The shell's own front-end calls ----
// What the shell installs in the front-end tables for the layers below,
// called directly inside the shell.
// The program's name for messages (entry.cpp).
const char* fe_ShellProgramName();
// A resource text of the shell's global data by its resource name; null for
// a name it does not know (cmdline.cpp).
const char* fe_ShellGlobalText(const char* name);
// One turn of the main loop; back at the outermost turn, a pending exit runs
// (mainloop.cpp).
void fe_RunMainLoopOnce();
// Handles one pending X event (timers first) and polls the connections once
// (mainloop.cpp).
void fe_RunEventsOnce();
// An exit signal arrived or its exit is running (shutdown.cpp).
bool fe_ExitSignalPending();
// Start-up found the calendar program (startup.cpp).
bool fe_CalendarFound();
// Gives every text widget under w the form-field translations (actions.cpp).
void fe_SetupTextWidgets(Widget w);
// Loads url into context and gives the request back; false when the load
// did not start (actions.cpp).
bool fe_LoadIntoContext(ViewContext* context, URLRecord* url, bool noRedirect);
// A new browser window shaped by chrome, loading url; null without a
// parent window (contexts.cpp).
ViewContext* fe_MakeWindowContext(ViewContext* parent, URLRecord* url, const char* name, WindowChrome* chrome);
// Starts the load of url in context (scrolls instead for an anchor of the
// shown document); negative when it cannot (contexts.cpp).
int fe_OpenURLIn(ViewContext* context, URLRecord* url);
// The hidden context of work without a window, made on first use
// (contexts.cpp).
ViewContext* fe_ShellBackgroundContext();
// Raises the top-level window of a live context (contexts.cpp).
void fe_RaiseContextWindow(ViewContext* context);
// Disposes of the frame cells of a context (gridcells.cpp).
void fe_FreeGridCells(ViewContext* context);
// The live contexts (contexts.cpp): a new context joins the list; whether a
// context is still on it; a context moves to the front; the context at
// index (null past the end); the context of a widget or its parents.
void fe_ShellAddLiveContext(ViewContext* context);
bool fe_ShellContextIsLive(ViewContext* context);
void fe_ShellPromoteContext(ViewContext* context);
ViewContext* fe_ShellLiveContextAt(int index);
ViewContext* fe_ShellContextForWidget(Widget widget);
// Sends the context's page by mail (mailpage.cpp).
void fe_ShellMailPage(ViewContext* context);
// The profile directory start-up chose, or null before (profile.cpp).
const char* fe_ShellProfileDir();
// Gives one text widget the form-field translations (actions.cpp).
void fe_ShellSetupTextWidget(Widget w);
