// The shell's services that the X front end's folders call up to: the live
// window contexts, loads and the browse commands, text widgets, start-up
// facts and the shell's side of document views. Only the layer directly
// below the shell (the X front end) may include this header; back-end code
// reaches the front end through the tables of runtime/frontend/ alone.
#pragma once

#include <cstdint>

#include "shell/fe_entry.h"

struct _WidgetRec;
struct _XDisplay;
union _XEvent;
struct LYR_Compositor;

// ---- Charsets ---------------------------------------------------------------

// ---- Calls of the frame layer into the shell ----------------------------------

// Every window context the frames make joins the live list (and the
// registry); the shell takes it out and frees it when its window goes.
void fe_AddLiveContext(ViewContext* context);
bool fe_ContextIsLive(ViewContext* context);
// Top-level windows alive; the frames keep it.
extern int fe_windowCount;
// A browser shell answers remote-control commands from then on.
void fe_RemoteServeShell(ViewContext* context);
// Moves the context to the front of the live list (a frame cell also becomes
// the focused cell).
void fe_PromoteContext(ViewContext* context);
// The live window contexts, most recently used first; null past the end.
ViewContext* fe_LiveContextAt(int index);
// The profile directory the program chose, or null.
const char* fe_ProfileDir();
// The arguments the program was started with (argv[0] first), for the
// session manager; the count is 0 when it had none besides its name.
int fe_RestartArgCount();
char** fe_RestartArgs();
// The editing bindings of a text field or area, and those of every text
// widget of a tree.
void fe_SetupTextWidget(_WidgetRec* widget);
// The live context whose shell holds the widget (promoted), or null.
ViewContext* fe_ContextForWidget(_WidgetRec* widget);
// Takes a closing window's context out of the live list and the registry;
// its owner frees it.
void fe_RemoveLiveContext(ViewContext* context);
// A browser context to load into (the context itself when it can be), shown.
ViewContext* fe_FindReusableBrowser(ViewContext* context);
// A protected context (a modal prompt or a dependent window holds it)
// ignores the window manager's close.
bool fe_ContextProtected(ViewContext* context);
// Helpers found at start-up and switches of the preferences.
bool fe_EditorLockedOut();
const char* fe_CalendarProgramPath();    // null when not found (fe_CalendarAvailable: runtime/frontend/feshell.h)
const char* fe_ConferenceProgramPath();  // null when not found
bool fe_HostOnDemandAvailable();
const char* fe_HostOnDemandPath();  // null when not found
// Shows the Java console (nothing while the Java integration is not built).
void fe_ShowJavaConsole();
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
FE_FrameSettings* fe_FrameSettings();

// ---- Document views: the shell's side ---------------------------------------

// The compositor of a new browser view (window and shared backing drawables,
// 15 frames a second), or null. The window drawable's record becomes the
// view's current fe_Drawable.
LYR_Compositor* fe_MakeViewCompositor(ViewContext* context);
// Stores the drawing area's size as the visible size and measures the room
// each scroll bar takes the first time it is shown (15 until then).
void fe_NoteViewSize(ViewContext* context);
// Repaints a document rectangle through the context's compositor (or editor).
void fe_RepaintRect(ViewContext* context, int32_t x, int32_t y, int32_t width, int32_t height);
// 0 copy, 1 static window gravity, 2 gravity shuffle; -1 until set up from
// the windowGravityWorks resource (and a probe of the server for "guess").
extern int fe_WindowGravityMode;
// Sets fe_WindowGravityMode from the resource text, probing the display
// when the text asks for it; returns the mode. The probe's windows go inside
// parent (a window id; 0 for the root).
int fe_SetWindowGravityMode(_XDisplay* display, const char* value, unsigned long parent = 0);
// True when the context has its image display group, making it (with an X
// display interface and fe_ImageGroupNotice observing it) when it has none;
// false when the display interface cannot be made.
bool fe_InitImageGroup(ViewContext* context);
// Takes the context's observer off its image display group, destroys the
// group and drops the context's image colour space; nothing without a group.
void fe_FreeImageGroup(ViewContext* context);

// --- The logo -----------------------------------------------------------------
// A logo animation loaded at start-up: its frame pictures (frame 0 the still
// one), large and small, or null when none was loaded.
struct fe_IconBits;
struct fe_LogoImages {
  int count;
  const fe_IconBits* const* large;
  const fe_IconBits* const* small;
};

// ---- Windows and loads --------------------------------------------------------

// The services the shell runs when the program quits, before the process
// ends, in the frames' shutdown order.
void fe_FrameShutdownServices();

// ---- Loading and the browser command routines ---------------------------------
// Starts a load of the request with the output format into the context (a
// save, a conversion) without stopping its other loads; the load holds its
// own reference. Negative when it could not start.
int fe_StartLoadWithFormat(ViewContext* context, URLRecord* url, int32_t format);
// The routines behind the browse commands of windows and actions. Each
// moves its context to the front of the recently used list first; a
// missing document or address ends in an alert, never an error result.
void fe_StopLoading(ViewContext* context);
void fe_Refresh(ViewContext* context);
void fe_ViewSource(ViewContext* context);
void fe_ViewPageInfo(ViewContext* context);
// The security advisor for what the context shows: its current history
// entry, or the message being composed in it. The bell rings when it cannot
// open.
void fe_ShowSecurityInfo(ViewContext* context);
// A composition holding the page (an editor mails its own document), or
// one holding only the page's address.
void fe_MailPage(ViewContext* context);
void fe_MailLink(ViewContext* context);
// Owns CLIPBOARD and PRIMARY with the address; without one, "Not over a link.".
void fe_CopyURLToSelections(ViewContext* context, const char* address, union _XEvent* event);

// Whether the address is the start-up splash page's.
bool fe_IsSplashAddress(const char* address);
