// Document scripting: the script thread, its events and queue levels, the
// script lock and start-up, and the requests scripts make of the browser
// thread. Every record posted either way starts with the runtime's RtEvent
// header followed by the context and the document id read when posting.
#pragma once

#include <cstdint>

#include "docscript/lkscript.h"
#include "runtime/rtevent.h"

struct ViewContext;
struct LkDecoder;
struct NetStream;
struct ScriptObject;
union LO_Item;

// ---- Event types -------------------------------------------------------------------------
// One bit per event; the handler attribute is "on" + the lower-case name,
// else "on" + the capitalised one.
enum lk_EventType : uint32_t {
  LK_MOUSEDOWN = 0x1,
  LK_MOUSEUP = 0x2,
  LK_MOUSEOVER = 0x4,
  LK_MOUSEOUT = 0x8,
  LK_MOUSEMOVE = 0x10,
  LK_MOUSEDRAG = 0x20,
  LK_CLICK = 0x40,
  LK_DBLCLICK = 0x80,
  LK_KEYDOWN = 0x100,
  LK_KEYUP = 0x200,
  LK_KEYPRESS = 0x400,
  LK_DRAGDROP = 0x800,
  LK_FOCUS = 0x1000,
  LK_BLUR = 0x2000,
  LK_SELECT = 0x4000,
  LK_CHANGE = 0x8000,
  LK_RESET = 0x10000,
  LK_SUBMIT = 0x20000,
  LK_SCROLL = 0x40000,
  LK_LOAD = 0x80000,
  LK_UNLOAD = 0x100000,
  LK_XFER_DONE = 0x200000,
  LK_ABORT = 0x400000,
  LK_ERROR = 0x800000,
  LK_LOCATE = 0x1000000,
  LK_MOVE = 0x2000000,
  LK_RESIZE = 0x4000000,
  LK_FORWARD = 0x8000000,
  LK_HELP = 0x10000000,
  LK_BACK = 0x20000000,
};

enum : uint32_t { LK_ALT_MASK = 1, LK_CONTROL_MASK = 2, LK_SHIFT_MASK = 4, LK_META_MASK = 8 };

// The lower-case and capitalised names of a type's lowest set bit;
// "unknown event" (and null) above bit 29 or for 0.
const char* lk_EventName(uint32_t type);
const char* lk_EventCapitalName(uint32_t type);

// What an element event's completion is told: go on with the default
// action (0), cancel it (1; for mouseover: show the link's address), or the
// document changed meanwhile (2).
enum lk_EventStatus : int { LK_EVENT_OK = 0, LK_EVENT_CANCEL = 1, LK_EVENT_DOC_CHANGED = 2 };

using lk_EventCompletion = void (*)(ViewContext* context, LO_Item* element, uint32_t type, void* closure, int status);

// ---- Records posted to the script thread -------------------------------------------------
struct LkPostHead {
  RtEvent event;  // owner: the context
  ViewContext* context;
  int32_t documentId;  // filled when posting
  uint8_t nested;      // goes to the innermost queue level
};

// An element event. The front end allocates it zeroed (calloc), fills type,
// coordinates, which, modifiers and data, and hands it to
// lk_PostElementEvent, which owns it from then on.
struct lk_Event {
  LkPostHead head;
  LkDecoder* ownerDecoder;
  ScriptObject* target;
  uint32_t type;
  int32_t layerId;
  int32_t elementId;
  LO_Item* element;
  lk_EventCompletion completion;
  void* closure;
  int32_t x, y;
  int32_t pageX, pageY;
  int32_t screenX, screenY;
  uint32_t which;
  uint32_t modifiers;
  char** data;
  uint32_t dataCount;
  uint8_t taken;    // a script Event object frees it
  uint8_t handled;  // an outer capturer handled it
};

// The event kinds the window's script captures (window.captureEvents),
// 0 for a window without script state.
uint32_t lk_ContextCaptureMask(ViewContext* context);

// Appends the record to its queue (the innermost level's when nested is
// set) once scripting may run in its context; otherwise, or without a
// script thread, destroys it unrun.
void lk_PostToScriptThread(LkPostHead* record);

// Always returns 1; with scripting off (or an editing context), or with no
// script thread running, the completion runs at once with 1 for mouseover and 0 otherwise.
int lk_PostElementEvent(ViewContext* context, LO_Item* element, lk_Event* event, lk_EventCompletion completion,
                        void* closure);
// The record's destructor: frees it unless a script Event object took it.
void lk_FreeEventRecord(RtEvent* event);

// Calls function(context, argument) on the script thread.
using LkCallFunction = void (*)(ViewContext* context, void* argument);
void lk_PostCall(ViewContext* context, LkCallFunction function, void* argument);
void lk_PostCurrentForm(ViewContext* context, int32_t formId);
void lk_PostCurrentLayer(ViewContext* context, int32_t layerId);
// With an address: a SCRIPT SRC begins (its address is the window's origin
// until its text has run); without: the top entry goes.
void lk_PostSourceStack(ViewContext* context, const char* address);
void lk_PostReleaseDecoder(ViewContext* context, LkDecoder* decoder);
// Compiles the handler attributes of a BODY or FRAMESET ("onload",
// "onunload", "onfocus", "onblur", "onhelp", "onmouseover", "onmouseout",
// "ondragdrop", "onmove", "onresize"; none where absent) into the window
// object; with freeTexts the texts are the script thread's to free.
void lk_PostBodyHandlers(ViewContext* context, char* const texts[10], char* id, char* tagText, uint32_t line,
                         bool freeTexts);
void lk_PostScriptVersion(ViewContext* context, int32_t version);
// The window's principals become those of the codebase.
void lk_PostCodebasePrincipals(ViewContext* context, const char* codebase);
// The parser's stream ended: the window's script-opened stream closes
// quietly, then function(argument) runs on the browser thread (at once
// where no scripts run).
void lk_PostParseDone(ViewContext* context, LkDoneFunction function, void* argument);
// Posted by the exit path: the shared decoder and the script runtime go.
void lk_PostScriptingShutdown();
// The exit path, on the browser thread: the script thread works through
// what was posted to it so far while this thread answers the calls it makes
// here (a window's end waits on one), for at most the milliseconds given.
void lk_FinishScriptThread(int32_t milliseconds);
// True from then on: the process is going, and what the network library
// kept (its caches, the console) may be gone already.
bool lk_ProgramEnding();

// ---- The script thread and its queue levels ----------------------------------------------
struct LkQueueLevel {
  RtEventQueue* queue;
  ViewContext* context;  // whose request opened it; none for the base level
  int32_t documentId;    // -1 when pushed, 0 on the base level
  LkQueueLevel* up;
  LkQueueLevel* down;
  uint8_t stop;
  uint8_t includeChildFrames;
  // A write's level: a post for its context's newer document (one the
  // write started) is taken, so the new document's reset runs before the
  // objects of the written page are made.
  uint8_t followsDocument;
  int32_t result;
  // Windows the program opened while the level waits (the dialogs its
  // request asked for): every post of theirs runs on it. None on the base.
  uint8_t servedCount;
  ViewContext* served[4];
};

void lk_ScriptThreadMain();
void lk_RunScriptEvents(LkQueueLevel* level);
// None at depth 5; the levels' queues are "kaffa-stack-queue-1" to "-5".
LkQueueLevel* lk_PushQueueLevel(ViewContext* context);
int32_t lk_PopQueueLevel();
void lk_PostStopLevel(ViewContext* context, int32_t result);
// The browser thread's call for a window it has just made, before its page
// loads: while the script thread waits on a nested level, the window's
// scripts run there instead of queueing behind the waiting script. When the
// level ends, what the window still has queued moves down with it.
void lk_ServeOnWaitingLevel(ViewContext* window);
// False once the running script's context is being destroyed.
bool lk_ScriptMayContinue();
void lk_RevokeContextEvents(ViewContext* context);
// The context registry's call when a context is destroyed.
int lk_ForgetContext(ViewContext* context);
// Whether a script of the context runs now.
bool lk_HasScriptState(ViewContext* context);

// ---- Start-up and the script lock --------------------------------------------------------
// lk_InitScripting, lk_ScriptThread, lk_PostDestroyWindowObject: lkscript.h.
int lk_ScriptPrefChanged(const char* name, void* closure);
void lk_StartScripting();
// Starts scripting whatever the preferences say and lets the context run
// scripts (the shell's, the Java glue's and the security dialogs' own).
void lk_EnableScriptingForContext(ViewContext* context);
bool lk_ScriptingEnabledPref();
bool lk_CrossOriginAllowed();
void lk_LockScripting();
// lk_TryLockScripting, lk_UnlockScripting: lkscript.h.
bool lk_CancelDeferred(LkLockCallback callback, void* closure);
void lk_SetCurrentContext(ViewContext* context);
ViewContext* lk_CurrentContext();
bool lk_TransferLock(RtThread* from, RtThread* to);
// 1 the script thread has a Java environment, 2 it cannot have one.
int lk_ScriptThreadJava();
// Whether Java is there for the signed-script and privilege checks (a glue
// is installed and Java is not switched off or broken).
bool lk_JavaSupported();

// Bits of ViewContext::scriptFlags that scripting keeps.
// A page's script has a mouse-move handler: the front end reports pointer
// motion. The document is a mail or news message (or folder): its scripts
// follow the mail-and-news preference in every kind of window.
enum : int32_t {
  LK_CONTEXT_SCRIPTING_FORCED = 0x1,
  LK_CONTEXT_IN_SCRIPT_DIALOG = 0x2,
  LK_CONTEXT_WANTS_MOUSE_MOVE = 0x4,
  LK_CONTEXT_SHOWS_MESSAGE = 0x8
};
// Whether a dialog a script asked for shows for the context now.
bool lk_InScriptDialog(ViewContext* context);

// ---- Requests to the browser thread ------------------------------------------------------
struct LkRequest {
  RtEvent event;  // owner: the context
  ViewContext* context;
  int32_t documentId;  // for requests that check it
};

// Synchronous: the handler's result (run in place on the browser thread);
// asynchronous: posts and answers 0. 0 without a browser queue.
intptr_t lk_PostToBrowserThread(LkRequest* request, bool synchronous);
using LkBrowserFunction = intptr_t (*)(void* argument);
using LkBrowserFunction2 = intptr_t (*)(void* a, void* b);
intptr_t lk_RunOnBrowserThread(LkBrowserFunction function, void* argument);
void lk_RunOnBrowserThreadAsync(LkBrowserFunction function, void* argument);
intptr_t lk_CallOnBrowserThread2(LkBrowserFunction2 function, void* a, void* b);
void lk_CallOnBrowserThreadAsync2(void* a, void* b, LkBrowserFunction2 function);

// Confirm: the answer; alert: 5 once the dialog is closed.
int lk_AskAlertOrConfirm(ViewContext* context, const char* text, bool confirm);
void lk_ShowStatus(ViewContext* context, const char* text);
// The entered text (malloc'ed) or none.
char* lk_AskText(ViewContext* context, const char* message, const char* defaultText);
// An action (LK_CLICK, LK_FOCUS, LK_BLUR, LK_SELECT, LK_CHANGE) on a form
// element's widget; one pending action per element and action.
void lk_FormElementAction(ViewContext* context, LO_Item* element, uint32_t action);
// Writes the text into the document's stream (opened by a script); other
// scripts of the document run meanwhile. The expected document id is -2
// when any document will do. The stream's result, or -1.
int32_t lk_WriteToDocument(ViewContext* context, int32_t expectedDocumentId, NetStream* stream, const char* text,
                           int32_t length, bool ownContext);
// 1 started, 2 not available, 3 out of memory.
int lk_StartJava(ViewContext* context);
// Nested: the document's layout goes (its unload runs meanwhile on the
// script thread); a dialog call runs function(argument) on the browser
// thread while the document's and its frame cells' events run.
void lk_DestroyDocumentLayout(ViewContext* context);
void lk_RunNestedOnBrowserThread(LkBrowserFunction function, void* argument, ViewContext* context);
// A front-end timer whose firing runs function(argument) on the script
// thread; its id, 0 when none could be armed.
using LkTimeoutFunction = void (*)(void* argument);
uint32_t lk_SetTimeout(LkTimeoutFunction function, ViewContext* context, uint32_t milliseconds, void* argument);
void lk_ClearTimeout(uint32_t timerId);
void lk_ClearView(ViewContext* context);
struct URLRecord;
struct WindowChrome;
// Loads the record in the context (the request holds a reference until it
// has run); a browser context's other loads stop first, except for the
// addresses that open elsewhere (mail, news, terminals, channels).
void lk_OpenURL(ViewContext* context, URLRecord* record);
// A new window showing the record (which the window takes over), or none.
ViewContext* lk_OpenWindow(ViewContext* context, URLRecord* record, const char* name, WindowChrome* chrome);
void lk_ReadChrome(ViewContext* context, WindowChrome* chrome);
// The window takes the chrome's position and sizes (synchronous).
void lk_ApplyChrome(ViewContext* context, WindowChrome* chrome);
// The screen's width and height; 0 and 0 without a context.
void lk_ScreenSize(ViewContext* context, int32_t* width, int32_t* height);
// The part of the screen windows may cover: width, height, left and top
// (the whole screen when the front end knows no panels); all 0 without a
// context.
void lk_ScreenAvailArea(ViewContext* context, int32_t* width, int32_t* height, int32_t* left, int32_t* top);
// The screen's pixel and colour depths (zeros when unknown).
void lk_ScreenDepth(ViewContext* context, int32_t* pixelDepth, int32_t* colorDepth);
void lk_SubmitForm(ViewContext* context, LO_Item* element);
// Layout resets the element's form (synchronous).
void lk_ResetForm(ViewContext* context, LO_Item* element);
// The view's scroll origin, to x, y or moved by dx, dy (asynchronous).
void lk_ScrollTo(ViewContext* context, int32_t x, int32_t y);
void lk_ScrollBy(ViewContext* context, int32_t dx, int32_t dy);
// The back, forward and home commands of the context's frame (asynchronous).
void lk_GoBack(ViewContext* context);
void lk_GoForward(ViewContext* context);
void lk_GoHome(ViewContext* context);
// Without a text: the window's find dialog, false. With one: the next match
// after the selection (before it backwards) is selected and shown; whether
// one was found. No wrapping and no questions: scripts ask the user nothing.
bool lk_Find(ViewContext* context, const char* text, bool caseSensitive, bool backwards);
// The print command of the context's window (asynchronous).
void lk_Print(ViewContext* context);
// Opening a file for a script does nothing; the request only keeps its order.
void lk_OpenFileNoOp(ViewContext* context);
