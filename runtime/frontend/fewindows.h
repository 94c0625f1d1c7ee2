// Filled in the program by shell/contexts.cpp, xframe/browser.cpp,
// xframe/xfscreen.cpp, shell/entry.cpp, shell/browsecmd.cpp, xframe/save.cpp,
// xdialogs/find.cpp and xdialogs/printing.cpp.
// Windows and their contexts as the libraries below the front end ask for
// them: loads into a window, new windows and their chrome, the history
// buttons, the browse commands, the find and print dialogs, focus, file
// selection. The shell and the frames install it (shell/, xframe/,
// xdialogs/); see runtime/frontend/feservice.h for the pattern.
#pragma once

#include <cstddef>
#include <cstdint>

struct ViewContext;
struct URLRecord;
struct WindowChrome;

using FE_FileCallback = void (*)(ViewContext* context, char* path, void* closure);

struct FE_WindowOps {
  int (*openURLInContext)(ViewContext* context, URLRecord* url);
  ViewContext* (*newWindowContext)(ViewContext* parent, URLRecord* url, const char* name, WindowChrome* chrome);
  void (*readWindowChrome)(ViewContext* context, WindowChrome* chrome);
  void (*closeContextWindow)(ViewContext* context);
  void (*applyChrome)(ViewContext* context, WindowChrome* chrome);
  void (*screenDimensions)(ViewContext* context, int32_t* width, int32_t* height);
  int (*enableBack)(ViewContext* context);
  int (*disableBack)(ViewContext* context);
  int (*enableForward)(ViewContext* context);
  int (*disableForward)(ViewContext* context);
  void (*scheduleRefresh)(ViewContext* context, URLRecord* url);
  ViewContext* (*topContext)(ViewContext* context);
  ViewContext* (*backgroundContext)();
  bool (*databasesLockedOut)();
  void (*startRemoteTerminal)(ViewContext* context, int kind, const char* host, const char* port, const char* user);
  int (*browseForFile)(ViewContext* context, const char* prompt, const char* defaultName, bool mustExist,
                       bool directory, FE_FileCallback callback, void* closure);
  void (*back)(ViewContext* context);
  void (*forward)(ViewContext* context);
  void (*home)(ViewContext* context);
  int (*openFindDialog)(ViewContext* context, bool findAgain);
  void (*printSetupDialog)(ViewContext* context);
  void (*copyProgramDir)(char* buffer, size_t size);
  void (*raiseContextShell)(ViewContext* context);
  void (*focusContext)(ViewContext* context, void* unused);
  int (*loadURLReturnExit)(ViewContext* context, URLRecord* url,
                           void (**exit)(URLRecord* url, int32_t status, ViewContext* context));
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallWindowOps(const FE_WindowOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetWindowOps();

// ---- Windows and loads --------------------------------------------------------

// How a new window should look (window.open features and the like): what
// scripts and the back end ask of a window, and what a frame reads back.
struct WindowChrome {
  int32_t kind;  // not read by frames; 20 skips the browser's splash
  uint8_t showToolbar, showLocationBar, showPersonalToolbar, showDashboard, showMenubar;
  uint8_t contextSwitch;  // read back only
  uint8_t hideDecorations;
  int32_t innerWidth, innerHeight;
  int32_t outerWidth, outerHeight;
  int32_t x, y;
  uint8_t alwaysRaised, alwaysLowered, zOrderLock;
  uint8_t dependent;  // on the parent window
  uint8_t scrollBars, positionGiven, resizable, closable;
  uint8_t spareA, spareB;  // not read by frames
  uint8_t hotKeysDisabled;
  uint8_t contextFlag;                   // copied into the new window's context
  void (*closeCallback)(void* closure);  // run when the window closes
  void* closeClosure;
  uint8_t dialog;  // made as a dialog of its parent
};

// Loads the record in the context; -1 without a context.
int FE_OpenURLInContext(ViewContext* context, URLRecord* url);
// The window counts the record as one of its loads (it shows activity)
// but starts nothing: the caller runs the load itself and calls *exit
// (record, status, context) once it ends, which gives the window's
// reference to the record back. 0, or -1 with *exit null.
int FE_LoadURLReturnExit(ViewContext* context, URLRecord* url,
                         void (**exit)(URLRecord* url, int32_t status, ViewContext* context));
// A new top-level browser window as the chrome describes, or null.
ViewContext* FE_NewWindowContext(ViewContext* parent, URLRecord* url, const char* name, WindowChrome* chrome);
// Fills the chrome record from the window.
void FE_ReadWindowChrome(ViewContext* context, WindowChrome* chrome);
// Closes the context's window (a script's window.close()).
void FE_CloseContextWindow(ViewContext* context);
// The window takes the chrome's position and sizes.
void FE_ApplyChrome(ViewContext* context, WindowChrome* chrome);
// The screen's width and height in pixels.
void FE_ScreenDimensions(ViewContext* context, int32_t* width, int32_t* height);
// Tell the window's frame whether back and forward are possible; 0 when the
// frame was told.
int FE_EnableBack(ViewContext* context);
int FE_DisableBack(ViewContext* context);
int FE_EnableForward(ViewContext* context);
int FE_DisableForward(ViewContext* context);
// Browser contexts only: replaces the pending refresh with the record's.
void FE_ScheduleRefresh(ViewContext* context, URLRecord* url);
// The context loads are grouped by: the argument itself.
ViewContext* FE_TopContext(ViewContext* context);
// The one window-less context, made on first use; null when out of memory.
ViewContext* FE_BackgroundContext();
// True when the profile lock was declined: named databases stay closed.
bool fe_DatabasesLockedOut();
// Starts telnet (1), tn3270 (2) or rlogin (3) from the resource templates.
void FE_StartRemoteTerminal(ViewContext* context, int kind, const char* host, const char* port, const char* user);

// ---- File selection -----------------------------------------------------------

// FE_FileCallback (above): the chosen path, which the callback owns.
// A modal file-selection dialog: when a path is chosen, callback(context, path,
// closure) runs before this returns and owns the path (free); nothing is called
// when the dialog is cancelled, and the answer is then negative.
int FE_BrowseForFile(ViewContext* context, const char* prompt, const char* defaultName, bool mustExist, bool directory,
                     FE_FileCallback callback, void* closure);

// ---- The browse commands ------------------------------------------------------
// The routines behind the browse commands of windows, actions and scripts. Each
// moves its context to the front of the recently used list first; a
// missing document or address ends in an alert, never an error result.
void fe_Back(ViewContext* context);
void fe_Forward(ViewContext* context);
void fe_Home(ViewContext* context);

// ---- Dialogs, focus and the program ------------------------------------------
// With findAgain and a find record: the next match's answer (FIND_Found 0
// ..., xdialogs/taskdialogs.h). Otherwise shows the window's find dialog
// (made on first use) and answers 0.
int fe_OpenFindDialog(ViewContext* context, bool findAgain);
// The print set-up dialog of the window (the print command).
void fe_PrintSetupDialog(ViewContext* context);
// Copies the program's directory, ending in "/", into the buffer; leaves it
// empty when the directory cannot be found.
void FE_CopyProgramDir(char* buffer, size_t size);
// Realizes, maps and raises the context's top-level shell.
void fe_RaiseContextShell(ViewContext* context);
// Gives the context's window the keyboard focus.
void fe_FocusContext(ViewContext* context, void* unused);
