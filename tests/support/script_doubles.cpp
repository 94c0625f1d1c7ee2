/*
 * Replaces the browser thread, layout, the network library and the front end for scripting tests,
 * so scripts run without a window or a connection. Static FE_AtStart objects put the Test*
 * functions into the operation tables, while the NET_* functions are linked under the names the
 * callers use. The doubles answer from variables in scripttest and append what they were asked to
 * lists there: a test sets the variables, runs a script and reads the lists. StartBrowserThread()
 * has to run before the queue or the layout lock is used, since both are null until then. The
 * lists last for the whole process, so tests sharing it clear what they compare.
 */
#include "tests/support/script_doubles.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "docscript/lklayout.h"
#include "history/ghist.h"
#include "history/shentry.h"
#include "layout/layout.h"
#include "layout/lointernal.h"
#include "net/netcookie.h"
#include "net/netfiletypes.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "net/protocols/httpreq.h"
#include "net/protocols/scripturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feservice.h"
#include "runtime/rtinit.h"
#include "runtime/viewcontext.h"

namespace scripttest {

namespace {
RtThread* gBrowser = nullptr;
RtEventQueue* gQueue = nullptr;
// The monitor guards the two fields below and is not itself the layout lock: it is left again as
// soon as they are updated. gLayoutOwner is null exactly when gLayoutCount is 0.
RtMonitor* gLayoutLock = nullptr;
RtThread* gLayoutOwner = nullptr;
int gLayoutCount = 0;
}  // namespace

std::vector<ScriptDoneCall> scriptDoneCalls;
int layoutLockTaken = 0;
std::function<int(LkDecoder*, lk_Event*)> elementHandler;
std::vector<AlertShown> alerts;
std::function<bool()> closeAlert;
std::vector<std::string> console;
int consoleShown = 0;
std::vector<std::string> formWidgetCalls;
std::vector<ViewContext*> destroyedLayouts;

namespace {
struct Timer {
  uint32_t id;
  FE_TimerCallback callback;
  void* closure;
};
std::vector<Timer> gTimers;
// Incremented before use, so the first timer gets id 1.
uint32_t gNextTimer = 0;
}  // namespace

size_t PendingTimers() { return gTimers.size(); }

// The list is swapped out before the first callback runs. A callback that arms a timer again thus
// adds to the emptied gTimers, which neither disturbs this loop nor makes it endless; the new
// timer waits for the next FireTimers(). Timers run in the order they were armed.
void FireTimers() {
  std::vector<Timer> due;
  due.swap(gTimers);
  for (const Timer& t : due) t.callback(t.closure);
}

void StartBrowserThread() {
  if (gBrowser) return;
  PR_Init("main", 24, 0, 0);
  PREF_Init(nullptr);
  PREF_SetNotify(true);  // as once the user's preferences are read
  // Set before the queue is made, because the queue is bound to this thread. A non-null value also
  // turns later calls of StartBrowserThread() into no-ops.
  gBrowser = PR_ThreadSelf();
  gQueue = PR_EventQueueCreate("vellumo-event-queue", gBrowser);
  gLayoutLock = PR_MonitorNewNamed("layout-lock");
}

RtEventQueue* BrowserQueue() { return gQueue; }

// Each round serves the queue, asks done(), and sleeps only if nothing is pending. waits limits
// the rounds, not the time: with waits = 1 the order is drain, ask, perhaps sleep, drain, ask.
bool ServeUntil(const std::function<bool()>& done, int waits) {
  RtMonitor* m = PR_EventQueueMonitorOf(gQueue);
  for (int i = 0; i < waits; ++i) {
    PR_EventQueueDrain(gQueue);
    if (done()) return true;
    // Entered before the check for pending events, so that a post from another thread cannot fall
    // between the check and the wait and leave this thread asleep with work queued.
    PR_MonitorEnter(m);
    // Woken by the next post; the bound ends the wait only once every
    // other thread waits too (the clock is off).
    if (!PR_EventPending(gQueue)) PR_MonitorWait(m, 1000);
    PR_MonitorExit(m);
  }
  // Serves what arrived during the last sleep, so that done() gets a final answer with those
  // events handled.
  PR_EventQueueDrain(gQueue);
  return done();
}

bool LayoutLockHeld() { return gLayoutCount > 0; }

// The body is compiled as a function with one parameter named event, so its text can use that name
// directly. A body that fails to compile or to run gives LK_DISPATCH_NONE, the same as one that
// returns nothing.
int RunWindowHandler(LkDecoder* d, lk_Event* event, const std::string& body) {
  const char* args[1] = {"event"};
  ScriptFunction* f = js_CompileFunctionBytes(d->cx, nullptr, "handler", 1, args, body.c_str(), body.size(), "test", 1);
  if (!f) return LK_DISPATCH_NONE;
  ScriptObject* eventObject = lk_NewEventObject(d->cx, d, event);
  ScriptValue argument = js_ObjectValue(eventObject);
  ScriptValue result = SCRIPT_VOID;
  if (!js_InvokeFunction(d->cx, d->window, f, 1, &argument, &result)) return LK_DISPATCH_NONE;
  // Only the two boolean values count: a handler that returns 1 gives LK_DISPATCH_NONE, not
  // LK_DISPATCH_TRUE.
  if (result == SCRIPT_TRUE) return LK_DISPATCH_TRUE;
  if (result == SCRIPT_FALSE) return LK_DISPATCH_FALSE;
  return LK_DISPATCH_NONE;
}

}  // namespace scripttest

using namespace scripttest;

static RtThread* TestBrowserThread() { return gBrowser; }
static RtEventQueue* TestBrowserEventQueue() { return gQueue; }

// "layout-lock": re-entrant; a script never runs while it is held.
static void TestAcquireLayoutLock() {
  // A thread that already owns the lock passes the loop below and only raises the count. Others
  // sleep until the owner is cleared, and test again after waking because another waiter may have
  // been quicker.
  PR_MonitorEnter(gLayoutLock);
  while (gLayoutOwner && gLayoutOwner != PR_ThreadSelf()) PR_MonitorWait(gLayoutLock, RT_INTERVAL_NO_TIMEOUT);
  gLayoutOwner = PR_ThreadSelf();
  ++gLayoutCount;
  // Counts nested acquisitions too: taking the lock twice in a row adds 2.
  ++layoutLockTaken;
  PR_MonitorExit(gLayoutLock);
}

static void TestReleaseLayoutLock() {
  PR_MonitorEnter(gLayoutLock);
  // A release with the count at 0 does nothing. With nested holds only the last release clears the
  // owner and wakes the waiters: from 2 the first call leaves 1 and the lock stays held.
  if (gLayoutCount > 0 && --gLayoutCount == 0) {
    gLayoutOwner = nullptr;
    PR_MonitorNotifyAll(gLayoutLock);
  }
  PR_MonitorExit(gLayoutLock);
}

static void TestScriptDone(ViewContext* context, int ran) { scriptDoneCalls.push_back({context, ran}); }

// No page of these windows is being parsed: a write opens a document.
static bool TestPageBeingParsed(ViewContext*) { return false; }

// The alert is recorded before the wait, so closeAlert can already look at it in alerts. Without
// closeAlert the call returns at once; with it, the call also returns when ServeUntil() runs out
// of waits.
static void SlotShowAlert(ViewContext* context, const char* text) {
  alerts.push_back({text ? text : "", lk_InScriptDialog(context)});
  // Modal: the browser thread runs its queue until the dialog closes.
  if (closeAlert) ServeUntil(closeAlert);
}

// The alert table gets this binary's doubles.
static const FE_AtStart kAlertDoubles([] {
  FE_AlertOps ops = {};
  ops.showAlert = SlotShowAlert;
  FE_InstallAlertOps(ops);
});

// These doubles note just the action, so a test sees the order of the calls but not which widget
// they were for.
static void TestClickFormWidget(ViewContext*, LO_Item*) { formWidgetCalls.push_back("click"); }
static void TestFocusFormWidget(ViewContext*, LO_Item*) { formWidgetCalls.push_back("focus"); }
static void TestBlurFormWidget(ViewContext*, LO_Item*) { formWidgetCalls.push_back("blur"); }
static void TestSelectFormText(ViewContext*, LO_Item*) { formWidgetCalls.push_back("select"); }
// A refresh is recorded as "change", the word tests have to look for.
static void TestRefreshFormWidget(ViewContext*, LO_Item*) { formWidgetCalls.push_back("change"); }
static void TestSubmitFormOf(ViewContext*, LO_Item*) { formWidgetCalls.push_back("submit"); }

// The delay is dropped: a timer runs when the test calls FireTimers(), in the order of arming and
// whatever interval the script asked for.
static uint32_t TestTimerAdd(FE_TimerCallback callback, void* closure, uint32_t) {
  gTimers.push_back({++gNextTimer, callback, closure});
  return gNextTimer;
}

// False for an id that was never given out, has been removed or has already been taken by
// FireTimers().
static bool TestTimerRemove(uint32_t id) {
  for (auto it = gTimers.begin(); it != gTimers.end(); ++it)
    if (it->id == id) {
      // Erasing invalidates the iterator, so the loop must be left right here.
      gTimers.erase(it);
      return true;
    }
  return false;
}

// The event table gets this binary's doubles.
static const FE_AtStart kEventDoubles([] {
  FE_EventOps ops = {};
  ops.timerAdd = TestTimerAdd;
  ops.timerRemove = TestTimerRemove;
  ops.browserThread = TestBrowserThread;
  ops.browserEventQueue = TestBrowserEventQueue;
  FE_InstallEventOps(ops);
});

static void TestDestroyDocumentLayout(ViewContext* context) {
  destroyedLayouts.push_back(context);
  lk_PostDocumentEvent(context, LK_UNLOAD, nullptr, nullptr, 0, 0);
}

// ---- The document's layout as scripts see it -------------------------------------------

namespace scripttest {
// Shared by the layout doubles below. Assigning DocumentLayout{} brings back a present, empty
// document between tests.
DocumentLayout page;
}

using scripttest::page;

static bool TestGetDocumentColor(ViewContext*, int kind, uint8_t rgb[3]) {
  // Kinds 0 to 4 index the five entries of page.colors. Other kinds, or an absent document, leave
  // rgb untouched.
  if (!page.present || kind < 0 || kind > 4) return false;
  memcpy(rgb, page.colors[kind], 3);
  return true;
}

static void TestSetDocumentColor(ViewContext*, int kind, const uint8_t* rgb) {
  if (page.present && kind >= 0 && kind <= 4 && rgb) memcpy(page.colors[kind], rgb, 3);
}

// The address of page serves only as a non-null token for "there is a document". It does not point
// to a real LO_PageState and must not be read through; the size functions below test it for null
// and then read page itself.
static LO_PageState* TestLookupPageState(int32_t) {
  return page.present ? reinterpret_cast<LO_PageState*>(&page) : nullptr;
}
static int32_t TestDocumentWidth(LO_PageState* state) { return state ? page.width : -1; }
static int32_t TestDocumentHeight(LO_PageState* state) { return state ? page.height : -1; }
static void TestSetDocumentSize(ViewContext*, int32_t width, int32_t height) {
  page.width = width;
  page.height = height;
}

// "#rrggbb" and the few names the tests use.
static bool TestParseColorString(const char* text, uint8_t* red, uint8_t* green, uint8_t* blue) {
  // "black" matches none of the assignments and keeps the zeros. Other texts must have seven
  // characters and three hex pairs: "#ff8000" gives 255, 128, 0. On failure the function returns
  // before the outputs are written.
  unsigned r = 0, g = 0, b = 0;
  if (strcmp(text, "red") == 0) r = 255;
  else if (strcmp(text, "white") == 0) r = g = b = 255;
  else if (strcmp(text, "black") != 0 && (strlen(text) != 7 || sscanf(text, "#%2x%2x%2x", &r, &g, &b) != 3))
    return false;
  *red = static_cast<uint8_t>(r);
  *green = static_cast<uint8_t>(g);
  *blue = static_cast<uint8_t>(b);
  return true;
}

static LO_Item* TestHitTestElement(ViewContext*, int32_t, int32_t, void*) { return page.hit; }
static LO_LinkRecord* TestElementAnchor(const LO_Item*) { return page.hitLink; }
static void TestQuerySelectionEnds(ViewContext*, LO_Item** start, LO_Item** end, int32_t* startOffset,
                                   int32_t* endOffset, void** layer) {
  *start = *end = nullptr;
  *startOffset = *endOffset = 0;
  // layer is optional for the caller, unlike the other outputs, which are written unconditionally.
  if (layer) *layer = nullptr;
}
static bool TestFindText(ViewContext*, const char* pattern, LO_Item** startElement, int32_t* startOffset,
                         LO_Item** endElement, int32_t* endOffset, bool caseSensitive, bool forward) {
  // Noted before the search, so failed searches are listed too. The direction is only recorded.
  page.searches.push_back(std::string(pattern) + " " + (caseSensitive ? "1" : "0") + " " + (forward ? "1" : "0"));
  // Works on copies, so lowering the case leaves page.text as the test set it.
  std::string text = page.text, wanted = pattern;
  if (!caseSensitive)
    for (std::string* t : {&text, &wanted})
      for (char& ch : *t) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  // Finds the first match from the start, with an inclusive end offset: "WOR" in "Hello world",
  // ignoring case, gives start 6 and end 8.
  size_t at = text.find(wanted);
  if (at == std::string::npos) return false;
  *startElement = *endElement = page.hit;
  *startOffset = static_cast<int32_t>(at);
  *endOffset = static_cast<int32_t>(at + wanted.size() - 1);
  return true;
}
static void TestSelectText(ViewContext*, LO_Item*, int32_t, LO_Item*, int32_t, int32_t* x, int32_t* y) {
  ++page.selections;
  *x = *y = 0;
}
static char* TestCopySelectedText(ViewContext*) {
  // An empty selection gives null rather than an empty string; otherwise the caller gets a heap
  // copy of its own.
  return page.selection.empty() ? nullptr : strdup(page.selection.c_str());
}
static void TestBindStyleRules(ViewContext*, JSS_Table*, JSS_Table*, JSS_Table*) { ++page.styleBindings; }

// ---- The network library's cookie store and converter registry --------------------------

namespace scripttest {
std::map<std::string, std::string> cookies;
std::vector<std::string> written;
int streamsMade = 0;
bool refuseStreams = false;
unsigned writeReady = 4096;
std::vector<int32_t> blockSizes;
std::function<void(ViewContext*, const std::string&)> blockWritten;
}  // namespace scripttest

char* NET_CookieHeaderFor(ViewContext*, const char* address) {
  // The address has to equal the stored key exactly; there is no matching by domain or path.
  auto it = scripttest::cookies.find(address);
  return it == scripttest::cookies.end() ? nullptr : strdup(it->second.c_str());
}

void NET_SetCookieString(ViewContext*, const char* address, const char* text) {
  std::string& jar = scripttest::cookies[address];
  std::string pair = text;
  // Cuts the attributes off, as only the pair belongs in a cookie header: "a=1; path=/" is kept as
  // "a=1", and "b=2" set next makes the jar "a=1; b=2". Pairs are appended without comparing
  // names.
  if (size_t semi = pair.find(';'); semi != std::string::npos) pair.resize(semi);
  jar = jar.empty() ? pair : jar + "; " + pair;
}

namespace {

// Holds an index and not a pointer to the text, because opening another stream grows written and
// may move its strings. For the same reason written must not be cleared while a stream is open.
struct Recorder {
  size_t index;
  ViewContext* context;
};

unsigned RecordReady(void*) { return scripttest::writeReady; }

// The size and the text are stored before blockWritten runs, so the callback sees them in place.
// The block need not end in a NUL; length alone bounds it. Returning length reports the whole
// block as taken.
int RecordBlock(void* data, const char* bytes, int32_t length) {
  scripttest::blockSizes.push_back(length);
  auto* r = static_cast<Recorder*>(data);
  scripttest::written[r->index].append(bytes, static_cast<size_t>(length));
  if (scripttest::blockWritten) scripttest::blockWritten(r->context, std::string(bytes, size_t(length)));
  return length;
}
// Completing and aborting both free the Recorder, so exactly one of them may be called per stream,
// once, and no block may follow.
void RecordComplete(void* data) {
  scripttest::written[static_cast<Recorder*>(data)->index] += "<complete>";
  delete static_cast<Recorder*>(data);
}
void RecordAbort(void* data, int) {
  scripttest::written[static_cast<Recorder*>(data)->index] += "<abort>";
  delete static_cast<Recorder*>(data);
}

}  // namespace

NetStream* NET_ConverterStreamFor(OutputFormat, URLRecord* record, ViewContext* context) {
  // A refused stream is neither counted in streamsMade nor given an entry in written.
  if (scripttest::refuseStreams) return nullptr;
  ++scripttest::streamsMade;
  // calloc leaves the fields not set below zero.
  auto* stream = static_cast<NetStream*>(calloc(1, sizeof(NetStream)));
  // Starts the entry that the blocks extend; a stream may end up as
  // "text/html:<b>hi</b><complete>". A record without a content type starts with "?:".
  scripttest::written.push_back(std::string(record && record->contentType ? record->contentType : "?") + ":");
  stream->name = "recorder";
  stream->context = context;
  // Must come after the push above, since the new entry is the last one.
  stream->data = new Recorder{scripttest::written.size() - 1, context};
  stream->isWriteReady = RecordReady;
  stream->putBlock = RecordBlock;
  stream->complete = RecordComplete;
  stream->abort = RecordAbort;
  return stream;
}

// The address utilities ask the script-address module about extra schemes
// and URL records tell the global history of visits; neither is loaded here.
bool NET_IsExtraScheme(const char*) { return false; }
const FE_AtStart kNoHistory([] {
  NET_HistoryOps ops{};
  // Does nothing, so that a visit can be reported without a history.
  ops.recordVisit = [](URLRecord*) {};
  NET_InstallHistoryOps(ops);
});

// The script console: the texts printed to it and how often it was opened;
// each page also goes to the standard error output, where tests read the
// messages of the errors they provoke.
void NET_PrintToScriptConsole(ViewContext*, const char* text) {
  scripttest::console.push_back(text ? text : "");
  fprintf(stderr, "%s\n", text ? text : "");
}
void NET_ShowScriptConsole(ViewContext*) { ++scripttest::consoleShown; }

// Nor is the cache: a written document's source is not kept.
NetStream* NET_CacheConverter(OutputFormat, void*, URLRecord*, ViewContext*) { return nullptr; }

// No loads run in these windows, so there are none for a script's new
// location to stop; the URL records and address utilities are the real ones.
int NET_StopWindowLoadsQuiet(ViewContext*) { return 0; }

// ---- The compositor, session-history loads, the type registry and the
// User-Agent text, as the window objects of scripts read them ---------------------------

namespace scripttest {
int32_t viewOriginX = 0, viewOriginY = 0;
uint32_t framesPerSecond = 0;
int bufferMode = 0;
std::vector<std::string> historyLoads;
XPObjectList* typeRecords = nullptr;
std::string userAgentVersion = "4.73 [en] (X11; U; Linux 6.1 x86_64)";
}  // namespace scripttest

// The values set by a test show only through a context that has a compositor; without one each
// kind reads as 0.
static int32_t TestCompositorValue(ViewContext* context, int kind) {
  if (!context || !context->compositor) return 0;
  switch (kind) {
    case LO_SCROLL_X: return scripttest::viewOriginX;
    case LO_SCROLL_Y: return scripttest::viewOriginY;
    case LO_FRAME_RATE: return static_cast<int32_t>(scripttest::framesPerSecond);
    default: return scripttest::bufferMode;
  }
}
static void TestSetCompositorValue(ViewContext* context, int kind, int32_t value) {
  if (!context || !context->compositor) return;
  // Scroll kinds are ignored here, so the view origin changes only when the test assigns it.
  if (kind == LO_FRAME_RATE) scripttest::framesPerSecond = static_cast<uint32_t>(value);
  else if (kind == LO_OFFSCREEN) scripttest::bufferMode = value;
}
static void TestLoadHistoryEntry(ViewContext*, HistoryEntry* entry, int32_t) {
  // A missing entry or address is recorded as an empty string, so the number of loads stays right.
  scripttest::historyLoads.push_back(entry && entry->address ? entry->address : "");
}
XPObjectList* NET_TypeRecordList() { return scripttest::typeRecords; }
// The pointer goes into the string itself and is good only until a test changes userAgentVersion.
const char* NET_UserAgentVersion() { return scripttest::userAgentVersion.c_str(); }

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_DocViewOps ops = {};
    ops.clickFormWidget = TestClickFormWidget;
    ops.focusFormWidget = TestFocusFormWidget;
    ops.blurFormWidget = TestBlurFormWidget;
    ops.selectFormText = TestSelectFormText;
    ops.refreshFormWidget = TestRefreshFormWidget;
    ops.submitFormOf = TestSubmitFormOf;
    ops.loadHistoryEntry = TestLoadHistoryEntry;
    FE_InstallDocViewOps(ops);
  }
});

// The layout doubles above go into scripting's table.
static const FE_AtStart kLayoutDoubles([] {
  // Callers reach the lock functions through this table; the element dispatch double, for one,
  // calls releaseLayoutLock before it runs the test's handler.
  LkLayoutOps ops = {};
  ops.acquireLayoutLock = TestAcquireLayoutLock;
  ops.releaseLayoutLock = TestReleaseLayoutLock;
  ops.scriptDone = TestScriptDone;
  ops.pageBeingParsed = TestPageBeingParsed;
  ops.destroyDocumentLayout = TestDestroyDocumentLayout;
  ops.getDocumentColor = TestGetDocumentColor;
  ops.setDocumentColor = TestSetDocumentColor;
  ops.lookupPageState = TestLookupPageState;
  ops.documentWidth = TestDocumentWidth;
  ops.documentHeight = TestDocumentHeight;
  ops.setDocumentSize = TestSetDocumentSize;
  ops.parseColorString = TestParseColorString;
  ops.hitTestElement = TestHitTestElement;
  ops.elementAnchor = TestElementAnchor;
  ops.querySelectionEnds = TestQuerySelectionEnds;
  ops.findText = TestFindText;
  ops.selectText = TestSelectText;
  ops.copySelectedText = TestCopySelectedText;
  ops.bindStyleRules = TestBindStyleRules;
  ops.compositorValue = TestCompositorValue;
  ops.setCompositorValue = TestSetCompositorValue;
  lk_InstallLayoutOps(ops);
});
