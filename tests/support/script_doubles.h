// Doubles for tests of document scripting: the browser thread with its
// queue "vellumo-event-queue" (the test's main thread), layout's
// "layout-lock" with a record of LO_ScriptDone, the element dispatch that
// runs a handler the test gives, and the front end's dialogs and form
// widgets that scripts ask for.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "docscript/lkint.h"
#include "layout/layout.h"

struct XPObjectList;

namespace scripttest {

// Starts the runtime and makes the calling thread the browser thread with
// its queue (once per process).
void StartBrowserThread();
RtEventQueue* BrowserQueue();

// Runs the browser queue's events until done() holds, sleeping on the
// queue's monitor in between (other threads run then); false when the
// limit of waits passed first.
bool ServeUntil(const std::function<bool()>& done, int waits = 20000);

struct ScriptDoneCall {
  ViewContext* context;
  int ran;
};
// LO_ScriptDone calls in order; how often "layout-lock" was taken and
// whether a script ran while it was held.
extern std::vector<ScriptDoneCall> scriptDoneCalls;
extern int layoutLockTaken;
bool LayoutLockHeld();

// The element dispatch: when set, runs for every dispatched element event
// (after the layout lock is released) and gives its result
// (LK_DISPATCH_NONE, _FALSE or _TRUE).
extern std::function<int(LkDecoder*, lk_Event*)> elementHandler;
// Runs the text as a handler function of the window with the event object
// as its argument: LK_DISPATCH_TRUE or _FALSE by its value, _NONE for
// other values.
int RunWindowHandler(LkDecoder* decoder, lk_Event* event, const std::string& body);

// Dialogs: each alert's text with whether the context was in a script
// dialog while it showed; alerts wait until closeAlert() says so (served
// from the browser queue meanwhile).
struct AlertShown {
  std::string text;
  bool inScriptDialog;
};
extern std::vector<AlertShown> alerts;
extern std::function<bool()> closeAlert;

// The script console's texts, in order, and how often it was opened.
extern std::vector<std::string> console;
extern int consoleShown;

// Form widgets touched: "focus", "click" ... per call.
extern std::vector<std::string> formWidgetCalls;

// Front-end timers armed and not yet fired or removed; FireTimers runs them
// all on the calling (browser) thread.
size_t PendingTimers();
void FireTimers();

// The window's document as layout shows it to scripts: colours by kind
// (background first), size, the element a hit test finds and its link,
// the selected text; absent documents answer nothing.
struct DocumentLayout {
  bool present = true;
  uint8_t colors[5][3] = {};
  int32_t width = 0, height = 0;
  LO_Item* hit = nullptr;
  LO_LinkRecord* hitLink = nullptr;
  std::string selection;
  int styleBindings = 0;
  // Find in page: the text searched, each search as "pattern case forward"
  // (flags 0 or 1), and the matches selected.
  std::string text;
  std::vector<std::string> searches;
  int selections = 0;
};
extern DocumentLayout page;

// The network library's cookie store by address ("a=1; b=2"), and the
// documents scripts opened: each stream's content type, ":", and what was
// written into it, then "<complete>" or "<abort>".
extern std::map<std::string, std::string> cookies;
extern std::vector<std::string> written;
extern int streamsMade;
extern bool refuseStreams;
// What the recorders answer as write-ready, and the size of every block
// written to them.
extern unsigned writeReady;
extern std::vector<int32_t> blockSizes;
// When set, sees each block written into a recorder, with the stream's
// context, on the browser thread (a test's layout of written pages).
extern std::function<void(ViewContext*, const std::string&)> blockWritten;

// Contexts whose document layout was destroyed (each posts its unload
// event as layout does).
extern std::vector<ViewContext*> destroyedLayouts;

// The compositor's scroll origin, frame rate and off-screen mode; the
// addresses of session-history entries loaded (FE_LoadHistoryEntry); the
// type registry's list (none: empty) and the User-Agent version text.
extern int32_t viewOriginX, viewOriginY;
extern uint32_t framesPerSecond;
extern int bufferMode;
extern std::vector<std::string> historyLoads;
extern XPObjectList* typeRecords;
extern std::string userAgentVersion;

}  // namespace scripttest
