// The natives of corvanis/net's URL connections: each Java connection is
// one network-library load, run on the browser thread, whose data flows
// through the "Java Stream" converter into a queue that Java threads read
// with blocking calls; and the Java load context those loads run in, which
// forwards progress and questions to the applet's window.
//
// Invariants: the browser thread owns URL records, load contexts and the
// network library; Java threads touch a connection record only under its
// mutex and hand record releases to the browser. A record lives while
// the Java object or the load holds it (two references). Java ints name
// records by number, looked up in a checked table on every use; the
// converter, the stream and the exit routine find theirs through the URL
// record's owner word, checked against the live set.
#include <jni.h>
#include <strings.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "java/bjapplet.h"
#include "java/bjint.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/viewcontext.h"

namespace {

// The order matters: CloseHeld uses "up to kStreaming" for connections not yet closed or finished.
// Output moves kIdle to kOutput and back, and a load moves kIdle to kStreaming and then kFinished.
// A close during a load gives kClosedLoading until LoadExit makes it kDestroyed.
enum State { kIdle = 0, kOutput = 1, kStreaming = 2, kClosedLoading = 3, kFinished = 4, kDestroyed = 5 };

constexpr OutputFormat kJavaStream = 16;
// The same format with the cache bit added. StartOnBrowser picks between the two by the
// connection's useCaches field.
constexpr OutputFormat kJavaStreamCached = kJavaStream | FO_CACHE_AND;

// One malloc'ed block of the queue. The bytes from read up to end are waiting to be taken, and
// those from end up to capacity are free for Append.
struct Chunk {
  Chunk* next;
  char* buffer;
  size_t capacity, read, end;
};

struct LoadContext;

struct JavaNetConnection {
  std::mutex lock;
  std::condition_variable changed;
  int state = kIdle;
  // Null once destroyed, which is why the header and read functions test it before use.
  URLRecord* record = nullptr;
  LoadContext* loadContext = nullptr;  // browser thread only
  ViewContext* applet = nullptr;
  NetStream* stream = nullptr;
  Chunk* head = nullptr;
  Chunk* tail = nullptr;
  // The sum of end minus read over the chunks. Append, Take and EmptyQueue keep it so, and
  // Available reports it.
  int64_t queued = 0;
  // One reference for the Java object, dropped by Finalize, and one for the load, dropped by
  // LoadExit or, if no load ever starts, by CloseHeld.
  int refs = 2;
  // Goes up with each step of the load, so InputOpen can tell that something happened even before
  // it began to wait.
  uint64_t events = 0;
  // Negative after a failure. InputOpen turns that into an IOException.
  int32_t status = 0;
  // The first error text, malloc'ed and freed by Drop.
  char* errorText = nullptr;
  int32_t id = 0;
  int32_t javaWord = 0;      // pCreate's integer
  bool loadStarted = false;  // the load's reference is taken care of
  // Differs from loadStarted when a connection is closed before loading: CloseHeld sets only
  // loadStarted, and Drop then sees that the load context is still ours to free.
  bool begun = false;        // the network library has the load
  std::string post;          // collected post data
  std::string range;         // the record borrows it while loading
};

// A window context of its own kind for the connection's load.
struct LoadContext {
  ViewContext cx;  // first: the network library sees only this
  // May outlive the connection it points to, so it goes through Live before it is used.
  JavaNetConnection* connection;
  ViewContext* applet;  // the applet's window, or null
};

// Guards the number table, the live set and the last number given. Code that holds it takes no
// connection lock.
std::mutex g_tableLock;
// This and the other tables are allocated and never destroyed, so threads still running at exit do
// not meet a dead container.
std::map<int32_t, JavaNetConnection*>& g_byNumber = *new std::map<int32_t, JavaNetConnection*>;
std::unordered_set<JavaNetConnection*>& g_live = *new std::unordered_set<JavaNetConnection*>;
// The last number given out. 0 is skipped, because a Java field of 0 means no connection.
int32_t g_next = 0;

// Browser thread only: the load contexts alive, those of each applet
// window, and each window's transfer graph.
std::unordered_set<LoadContext*>& g_contexts = *new std::unordered_set<LoadContext*>;
std::unordered_map<ViewContext*, std::vector<LoadContext*>>& g_ofApplet =
    *new std::unordered_map<ViewContext*, std::vector<LoadContext*>>;
// Shared by the loads of one applet window that overlap in time. It lasts from the first begin to
// the last end.
struct Graph {
  int32_t transfers = 0;
  int64_t start = 0;  // microseconds
  bool shown = false;
};
std::unordered_map<ViewContext*, Graph>& g_graphs = *new std::unordered_map<ViewContext*, Graph>;

// Only compares the address with the live set and does not follow it, so a pointer to a deleted
// connection can be passed in and gives null.
JavaNetConnection* Live(void* p) {
  std::lock_guard<std::mutex> hold(g_tableLock);
  auto* c = static_cast<JavaNetConnection*>(p);
  return c && g_live.count(c) ? c : nullptr;
}

// Null for 0 and for a number whose connection is gone.
JavaNetConnection* ByNumber(int32_t id) {
  std::lock_guard<std::mutex> hold(g_tableLock);
  auto found = id ? g_byNumber.find(id) : g_byNumber.end();
  return found == g_byNumber.end() ? nullptr : found->second;
}

// ---- the queue ------------------------------------------------------------------------
// The tail's free room first, then one chunk for the rest (256 bytes at
// least), so small blocks do not each cost an allocation.
bool Append(JavaNetConnection* c, const char* bytes, size_t n) {
  // Example: with 200 of 256 bytes used in the tail and 100 to add, 56 go here and 44 into a new
  // chunk of 256 bytes. The queued count rises by 100 in all.
  if (c->tail && c->tail->end < c->tail->capacity) {
    size_t room = c->tail->capacity - c->tail->end;
    size_t take = n < room ? n : room;
    memcpy(c->tail->buffer + c->tail->end, bytes, take);
    c->tail->end += take;
    c->queued += int64_t(take);
    bytes += take;
    n -= take;
  }
  if (n == 0) return true;
  // A large block gets a chunk of exactly its size, which leaves no free room for the next one.
  size_t capacity = n > 256 ? n : 256;
  auto* k = static_cast<Chunk*>(malloc(sizeof(Chunk)));
  char* buffer = k ? static_cast<char*>(malloc(capacity)) : nullptr;
  if (!buffer) {
    free(k);
    return false;
  }
  memcpy(buffer, bytes, n);
  *k = Chunk{nullptr, buffer, capacity, 0, n};
  (c->tail ? c->tail->next : c->head) = k;
  c->tail = k;
  c->queued += int64_t(n);
  return true;
}

// Takes up to n bytes off the queue into out (nowhere when null).
size_t Take(JavaNetConnection* c, char* out, size_t n) {
  // With 10 and 20 bytes waiting in two chunks and n at 15, the first chunk is freed, the second
  // is left with read 5 further on, and 15 is returned.
  size_t taken = 0;
  while (taken < n && c->head) {
    Chunk* k = c->head;
    size_t have = k->end - k->read;
    size_t take = n - taken < have ? n - taken : have;
    if (out) memcpy(out + taken, k->buffer + k->read, take);
    k->read += take;
    taken += take;
    if (k->read == k->end) {
      c->head = k->next;
      // The tail would otherwise point at the chunk freed next, and Append would write into it.
      if (!c->head) c->tail = nullptr;
      free(k->buffer);
      free(k);
    }
  }
  c->queued -= int64_t(taken);
  return taken;
}

void EmptyQueue(JavaNetConnection* c) {
  while (Chunk* k = c->head) {
    c->head = k->next;
    free(k->buffer);
    free(k);
  }
  c->tail = nullptr;
  c->queued = 0;
}

// ---- releases on the browser thread ---------------------------------------------------
void* ReleaseOnBrowser(void* record) {
  auto* r = static_cast<URLRecord*>(record);
  // The text is borrowed from the connection's range string, so it is detached before the record
  // is released. The connection may already be deleted by now.
  if (r->rangeRequest) r->rangeRequest = nullptr;
  // After this a callback that still sees the record finds no connection through it.
  r->ownerData = nullptr;
  NET_ReleaseURLRecord(r);
  return nullptr;
}

void ReleaseRecord(URLRecord* r) {
  if (!r) return;
  // Releases at once on the browser's side and posts the release from other threads. If posting
  // fails, the record is released here so that it is not lost.
  if (BJ_OnBrowserSide(nullptr) || !BJ_PostToBrowser(ReleaseOnBrowser, r)) ReleaseOnBrowser(r);
}

// Held: the record released, the queue emptied.
void Destroy(JavaNetConnection* c) {
  URLRecord* r = c->record;
  // Taken out of the connection before the release, so Java threads that get the lock next find no
  // record.
  c->record = nullptr;
  c->stream = nullptr;
  // Final state: reads and writes fail from here on, and a later close changes nothing but an
  // already empty queue.
  c->state = kDestroyed;
  EmptyQueue(c);
  ReleaseRecord(r);
}

// Held: as Java's close.
void CloseHeld(JavaNetConnection* c) {
  // Forgets the window first, as the close may come from the window going away.
  c->applet = nullptr;
  // Nothing is loading in these cases, so the record can go now. For a load that never started,
  // its reference is dropped here too, and loadStarted is set so that a second close cannot drop
  // it again.
  if (c->state == kFinished || (c->state <= kStreaming && !c->loadStarted)) {
    // Nothing else will end a record whose load never started.
    if (c->state != kFinished && !c->loadStarted) c->loadStarted = true, --c->refs;
    Destroy(c);
  } else if (c->state <= kStreaming) {
    // The network library still uses the record, so only the state changes. PutBlock refuses
    // further data, and LoadExit destroys the record when the load ends.
    c->state = kClosedLoading;
  }
  EmptyQueue(c);
}

void FreeContext(LoadContext* lc);
void* FreeUnusedContext(void* lc) {
  // The context may have been freed between the posting of this call and its run, so it is looked
  // up before use.
  if (g_contexts.count(static_cast<LoadContext*>(lc))) FreeContext(static_cast<LoadContext*>(lc));
  return nullptr;
}

// Drops one reference; the caller held the lock and gives it up here.
void Drop(JavaNetConnection* c, std::unique_lock<std::mutex>& hold) {
  // A connection finalized without a load reaches 0 here: CloseHeld took the count from 2 to 1,
  // and this takes the last one.
  bool last = --c->refs <= 0;
  c->changed.notify_all();
  // The network library ends the context of a load it had; one that never
  // loaded goes with its record.
  LoadContext* unused = last && !c->begun ? c->loadContext : nullptr;
  // The mutex is a member of the connection, so it has to be unlocked before the delete below. It
  // also keeps the caller's lock object from unlocking a mutex that is gone.
  hold.unlock();
  if (!last) return;
  {
    // Taken out of both tables before it is deleted, so that Live and ByNumber stop handing it
    // out.
    std::lock_guard<std::mutex> table(g_tableLock);
    g_live.erase(c);
    g_byNumber.erase(c->id);
  }
  free(c->errorText);
  delete c;
  // Works from the pointer saved under the lock, since the connection is already deleted. The set
  // of contexts belongs to the browser thread, hence the post from other threads.
  if (unused && (BJ_OnBrowserSide(nullptr) || !BJ_PostToBrowser(FreeUnusedContext, unused))) FreeUnusedContext(unused);
}

// The first text stays, so a general message from a later step does not replace the more exact
// one.
void SetError(JavaNetConnection* c, const char* text) {
  if (c->errorText || !text) return;
  c->errorText = strdup(text);
}

// ---- the Java load context ---------------------------------------------------------------
LoadContext* ContextOf(ViewContext* cx) {
  // The cast works because cx is the first member of LoadContext. The address is checked against
  // the set before it is followed.
  auto* lc = reinterpret_cast<LoadContext*>(cx);
  return lc && g_contexts.count(lc) ? lc : nullptr;
}
// Null once the applet's window has closed or when there was none. The callbacks below then do
// nothing or give their refusing answer.
ViewContext* AppletOf(ViewContext* cx) {
  LoadContext* lc = ContextOf(cx);
  return lc ? lc->applet : nullptr;
}
const ViewContextOps* OpsOf(ViewContext* cx) { return cx ? cx->ops : nullptr; }

void Unlink(LoadContext* lc) {
  if (!lc->applet) return;
  auto found = g_ofApplet.find(lc->applet);
  if (found != g_ofApplet.end()) {
    auto& list = found->second;
    for (auto it = list.begin(); it != list.end(); ++it)
      if (*it == lc) {
        list.erase(it);
        break;
      }
    // An empty list is removed, so the map does not keep an entry for a window with no loads left.
    if (list.empty()) g_ofApplet.erase(found);
  }
  lc->applet = nullptr;
}

void FreeContext(LoadContext* lc) {
  Unlink(lc);
  // The connection can be gone before its context, when Java finalized it and LoadExit dropped the
  // last reference.
  if (JavaNetConnection* c = Live(lc->connection)) {
    std::lock_guard<std::mutex> hold(c->lock);
    // Cleared so that Drop does not free the same context a second time.
    if (c->loadContext == lc) c->loadContext = nullptr;
  }
  g_contexts.erase(lc);
  delete lc;
}

int64_t Now() {
  using namespace std::chrono;
  // The steady clock is used because only differences matter, and a change of the system time
  // would spoil them.
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// The network library runs these on the browser thread already, which is
// where the applet's window is served: they reach it at once.
void SetProgressPercent(ViewContext* cx, int32_t percent) {
  ViewContext* a = AppletOf(cx);
  if (const ViewContextOps* o = OpsOf(a); o && o->setProgressPercent) o->setProgressPercent(a, percent);
}
void ShowProgressText(ViewContext* cx, const char* text) {
  ViewContext* a = AppletOf(cx);
  if (const ViewContextOps* o = OpsOf(a); o && o->showProgressText && text) {
    // The window gets a copy, so its text does not depend on the library's buffer during the call.
    std::string copy = text;
    o->showProgressText(a, copy.c_str());
  }
}
void RaiseNetBusy(ViewContext* cx) {
  ViewContext* a = AppletOf(cx);
  if (const ViewContextOps* o = OpsOf(a); o && o->raiseNetBusy) o->raiseNetBusy(a);
}
void LowerNetBusy(ViewContext* cx) {
  ViewContext* a = AppletOf(cx);
  if (const ViewContextOps* o = OpsOf(a); o && o->lowerNetBusy) o->lowerNetBusy(a);
}
void BeginTransferGraph(ViewContext* cx, URLRecord*, int32_t) {
  ViewContext* a = AppletOf(cx);
  if (!a) return;
  Graph& g = g_graphs[a];
  // The clock starts with the first of several overlapping transfers. Nothing is shown yet, as
  // UpdateTransferGraph decides that later.
  if (g.transfers++ == 0) g.start = Now();
}
void EndTransferGraph(ViewContext* cx, URLRecord* r, int32_t status, int32_t bytes) {
  ViewContext* a = AppletOf(cx);
  auto found = a ? g_graphs.find(a) : g_graphs.end();
  if (found == g_graphs.end()) return;
  Graph& g = found->second;
  // Other transfers of the same window are still running, so its graph stays.
  if (--g.transfers > 0) return;
  // Read before the erase, which destroys the entry g refers to.
  bool shown = g.shown;
  g_graphs.erase(found);
  // A graph that was never begun in the window must not be ended there.
  if (!shown) return;
  const ViewContextOps* o = OpsOf(a);
  if (o && o->endTransferGraph) o->endTransferGraph(a, r, status, bytes);
  if (o && o->updateStopButton) o->updateStopButton(a);
}
// Only transfers expected to last more than a second show a graph.
void UpdateTransferGraph(ViewContext* cx, URLRecord* r, int32_t received, int32_t block, int32_t total) {
  ViewContext* a = AppletOf(cx);
  auto found = a ? g_graphs.find(a) : g_graphs.end();
  if (found == g_graphs.end()) return;
  Graph& g = found->second;
  const ViewContextOps* o = OpsOf(a);
  // Worked out in 64 bits, as 30,000,000 bytes times 100 no longer fits in 32. For example, 30,000
  // of 120,000 bytes give 25. An unknown total gives -1, which also fails the test for showing a
  // graph.
  int32_t percent = total > 0 ? int32_t(int64_t(received) * 100 / total) : -1;
  if (g.shown) {
    if (o && o->setProgressPercent) o->setProgressPercent(a, percent);
    if (o && o->updateTransferGraph) o->updateTransferGraph(a, r, received, block, total);
    return;
  }
  if (percent > 10 && percent < 70) {
    // The whole time is projected from the share done: 300,000 microseconds at 20 percent give
    // 1,500,000, which is over the limit of one second, so the graph is shown.
    int64_t expected = (Now() - g.start) * 100 / percent;
    if (expected > 1000000) {
      if (o && o->beginTransferGraph) o->beginTransferGraph(a, r, total);
      g.shown = true;
    }
  }
}
int AskConfirm(ViewContext* cx, const char* text) {
  ViewContext* a = AppletOf(cx);
  const ViewContextOps* o = OpsOf(a);
  // Without a window to ask, the answer is 0, and the similar functions below return null or 0.
  return o && o->askConfirm ? o->askConfirm(a, text) : 0;
}
char* AskText(ViewContext* cx, const char* prompt, const char* text) {
  ViewContext* a = AppletOf(cx);
  const ViewContextOps* o = OpsOf(a);
  return o && o->askText ? o->askText(a, prompt, text) : nullptr;
}
char* AskTextTitled(ViewContext* cx, const char* name, const char* prompt, const char* text) {
  ViewContext* a = AppletOf(cx);
  const ViewContextOps* o = OpsOf(a);
  return o && o->askTextTitled ? o->askTextTitled(a, name, prompt, text) : nullptr;
}
int AskUserAndPassword(ViewContext* cx, const char* prompt, char** user, char** password) {
  ViewContext* a = AppletOf(cx);
  const ViewContextOps* o = OpsOf(a);
  return o && o->askUserAndPassword ? o->askUserAndPassword(a, prompt, user, password) : 0;
}
char* AskPassword(ViewContext* cx, const char* prompt) {
  ViewContext* a = AppletOf(cx);
  const ViewContextOps* o = OpsOf(a);
  return o && o->askPassword ? o->askPassword(a, prompt) : nullptr;
}
void AllTransfersComplete(ViewContext* cx) {
  // The end of a context whose load the library had. The context is deleted here and must not be
  // used after this call.
  if (LoadContext* lc = ContextOf(cx)) FreeContext(lc);
}

// The other slots stay null: the network library asks every slot before
// it calls one, and a null slot does nothing.
const ViewContextOps& LoadOps() {
  // Built on first use and shared by the load contexts, which hold only its address.
  static const ViewContextOps ops = [] {
    ViewContextOps o{};
    o.setProgressPercent = SetProgressPercent;
    o.showProgressText = ShowProgressText;
    o.raiseNetBusy = RaiseNetBusy;
    o.lowerNetBusy = LowerNetBusy;
    o.beginTransferGraph = BeginTransferGraph;
    o.endTransferGraph = EndTransferGraph;
    o.updateTransferGraph = UpdateTransferGraph;
    o.askConfirm = AskConfirm;
    o.askText = AskText;
    o.askTextTitled = AskTextTitled;
    o.askUserAndPassword = AskUserAndPassword;
    o.askPassword = AskPassword;
    o.allTransfersComplete = AllTransfersComplete;
    return o;
  }();
  return ops;
}

// ---- the converter and its stream ------------------------------------------------------
int PutBlock(void* data, const char* bytes, int32_t length) {
  JavaNetConnection* c = Live(data);
  // The connection is gone, so the block is refused with a negative result.
  if (!c) return -208;
  std::lock_guard<std::mutex> hold(c->lock);
  // Data is taken only while streaming. A closed connection, a negative length or a failed
  // allocation refuses the block.
  int result = c->state == kStreaming && length >= 0 && Append(c, bytes, size_t(length)) ? 0 : -208;
  ++c->events;
  // Wakes readers blocked in Read as well as an opening thread.
  c->changed.notify_all();
  return result;
}

// Both ends of a stream come through here: the library calls it for an abort, and CompleteStream
// calls it with 1 for success or -1 for failure.
void AbortStream(void* data, int status) {
  JavaNetConnection* c = Live(data);
  if (!c) return;
  std::lock_guard<std::mutex> hold(c->lock);
  c->status = status;
  // A stream that Java closed refuses the rest itself: no load failure.
  if (status < 0 && c->record && c->state != kClosedLoading) {
    // The library's own text is preferred. Without one the status code is used, so a 404 reads
    // "server status 404".
    if (c->record->errorText) {
      SetError(c, c->record->errorText);
    } else {
      char text[64];
      snprintf(text, sizeof text, "server status %ld", long(c->record->statusCode));
      SetError(c, text);
    }
  }
  // Only the stream is forgotten. The state stays kStreaming until LoadExit, so readers keep
  // waiting for the final outcome.
  c->stream = nullptr;
  ++c->events;
  c->changed.notify_all();
}

// A partial answer to a byte range is as good as a whole one.
void CompleteStream(void* data) {
  JavaNetConnection* c = Live(data);
  int32_t code = 0;
  if (c) {
    // The lock is held for this block alone, because AbortStream below takes the same mutex, which
    // cannot be locked twice by one thread.
    std::lock_guard<std::mutex> hold(c->lock);
    code = c->record ? c->record->statusCode : 0;
  }
  // 0 means that no status was set. 206 counts as success only if a range was asked for, since
  // otherwise part of the document is missing.
  bool ok = code == 0 || code == 200 || code == 304 || (code == 206 && c && !c->range.empty());
  AbortStream(data, ok ? 1 : -1);
}

// The queue grows as needed, so the library is told there is room for as much as it can count.
unsigned WriteReady(void*) { return INT_MAX; }

NetStream* JavaStreamConverter(OutputFormat, void*, URLRecord* r, ViewContext* cx) {
  JavaNetConnection* c = r ? Live(r->ownerData) : nullptr;
  if (!c) return nullptr;
  std::lock_guard<std::mutex> hold(c->lock);
  // Refused if Java closed the connection before the answer came, and for an error status. In the
  // second case LoadExit records the error, so the server's error page is not read as data.
  if (c->state != kIdle || r->statusCode >= 400) return nullptr;
  NetStream* s = NET_MakeStream("Java Stream", PutBlock, CompleteStream, AbortStream, WriteReady, c, cx);
  if (!s) return nullptr;
  c->stream = s;
  // From here on InputOpen returns and the header functions answer.
  c->state = kStreaming;
  ++c->events;
  c->changed.notify_all();
  return s;
}

void LoadExit(URLRecord* r, int32_t status, ViewContext*) {
  JavaNetConnection* c = r ? Live(r->ownerData) : nullptr;
  if (!c) return;
  // A lock that can be released early, as Drop unlocks it before it may delete the connection.
  std::unique_lock<std::mutex> hold(c->lock);
  // Used when the stream has not reported a failure itself, for example when the load ended before
  // a stream was made. A connection closed by Java is not given an error.
  if (c->status >= 0 && status < 0 && c->state != kClosedLoading) {
    if (r->errorText) {
      SetError(c, r->errorText);
    } else if (r->statusCode >= 400) {
      char text[64];
      snprintf(text, sizeof text, "server status %ld", long(r->statusCode));
      SetError(c, text);
    }
    c->status = status;
  }
  switch (c->state) {
    case kIdle:
      // No stream was ever made. As the load has started, CloseHeld only marks the connection
      // closed, and the next line releases the record.
      CloseHeld(c);
      if (c->state != kDestroyed) Destroy(c);
      break;
    case kClosedLoading: Destroy(c); break;
    case kStreaming:
      // After a success the record and the queue stay, so Java can still read the headers and the
      // remaining data.
      c->state = kFinished;
      // A failed load is destroyed at once, together with its unread data. Readers then get the
      // stored error text.
      if (c->status < 0) CloseHeld(c);
      break;
    default: break;
  }
  c->stream = nullptr;
  ++c->events;
  // Gives up the load's reference, so c may be deleted by the time this returns.
  Drop(c, hold);
}

// ---- Java fields ------------------------------------------------------------------------
struct Ids {
  jfieldID conn, requestHeaders, byteRange, useCaches, inConnection, outConnection;
  jfieldID cacheFile, cacheDirectory, cacheName, imposedType, sameHostOnly;
};
Ids g_ids{};
std::once_flag g_once;

bool Ready(JNIEnv* j) {
  // Runs once for the whole program, and a failed lookup is not tried again.
  std::call_once(g_once, [j] {
    jclass u = j->FindClass("corvanis/net/URLConnection");
    jclass base = j->FindClass("java/net/URLConnection");
    jclass in = j->FindClass("corvanis/net/URLInputStream");
    jclass out = j->FindClass("corvanis/net/URLOutputStream");
    if (!u || !base || !in || !out) return;
    g_ids.conn = j->GetFieldID(u, "pConn", "I");
    g_ids.requestHeaders = j->GetFieldID(u, "requestHeaders", "Ljava/lang/String;");
    g_ids.byteRange = j->GetFieldID(u, "byteRange", "Ljava/lang/String;");
    g_ids.useCaches = j->GetFieldID(base, "useCaches", "Z");
    g_ids.inConnection = j->GetFieldID(in, "connection", "Lcorvanis/net/URLConnection;");
    g_ids.outConnection = j->GetFieldID(out, "connection", "Lcorvanis/net/URLConnection;");
    g_ids.cacheFile = j->GetFieldID(u, "cacheFile", "Ljava/lang/String;");
    g_ids.cacheDirectory = j->GetFieldID(u, "cacheDirectory", "Ljava/lang/String;");
    g_ids.cacheName = j->GetFieldID(u, "cacheName", "Ljava/lang/String;");
    g_ids.imposedType = j->GetFieldID(u, "imposedType", "Ljava/lang/String;");
    g_ids.sameHostOnly = j->GetFieldID(u, "sameHostOnly", "Z");
  });
  if (j->ExceptionCheck()) return false;
  // On calls after a failed first one no exception is pending, so the IDs themselves show whether
  // the lookup worked.
  return g_ids.conn && g_ids.outConnection && g_ids.imposedType && g_ids.sameHostOnly;
}

void Raise(JNIEnv* j, const char* cls, const char* message) {
  // An exception that is already pending describes the earlier cause and is kept.
  if (j->ExceptionCheck()) return;
  if (jclass c = j->FindClass(cls)) j->ThrowNew(c, message);
}
void IOError(JNIEnv* j, const char* message) { Raise(j, "java/io/IOException", message); }

// Null and the empty string both give "", so a caller that must tell them apart checks the
// reference itself, as PCreate does for the connect address.
std::string TextOf(JNIEnv* j, jstring s) {
  if (!s) return "";
  const char* c = j->GetStringUTFChars(s, nullptr);
  std::string out = c ? c : "";
  if (c) j->ReleaseStringUTFChars(s, c);
  return out;
}

// The record of a URLConnection, or null.
JavaNetConnection* OfConnection(JNIEnv* j, jobject connection) {
  if (!connection || !Ready(j)) return nullptr;
  // The Java field holds a number and not a pointer, so a stale or changed value finds nothing
  // instead of being followed.
  return ByNumber(j->GetIntField(connection, g_ids.conn));
}
jobject ConnectionOfStream(JNIEnv* j, jobject stream, bool input) {
  if (!stream || !Ready(j)) return nullptr;
  return j->GetObjectField(stream, input ? g_ids.inConnection : g_ids.outConnection);
}

// ---- the applet of the calling thread ---------------------------------------------------
struct Caller {
  ViewContext* window = nullptr;
  int32_t reloadMethod = 2;
  // Plain values from Java fields, not yet checked. CreateOnBrowser looks them up before use.
  int32_t windowId = 0, recordId = 0;
};

// Finds the applet through the thread groups of the calling thread. It runs on the Java thread and
// brings back numbers only. Code outside an applet gets the defaults, that is, no window.
Caller FindCaller(JNIEnv* j) {
  Caller out;
  jclass threadClass = j->FindClass("java/lang/Thread");
  jclass groupClass = j->FindClass("java/lang/ThreadGroup");
  jclass appletGroup = j->FindClass("corvanis/applet/AppletThreadGroup");
  if (!threadClass || !groupClass || !appletGroup) {
    j->ExceptionClear();
    return out;
  }
  jobject thread = j->CallStaticObjectMethod(
      threadClass, j->GetStaticMethodID(threadClass, "currentThread", "()Ljava/lang/Thread;"));
  jobject group =
      thread ? j->CallObjectMethod(thread, j->GetMethodID(threadClass, "getThreadGroup", "()Ljava/lang/ThreadGroup;"))
             : nullptr;
  jmethodID parent = j->GetMethodID(groupClass, "getParent", "()Ljava/lang/ThreadGroup;");
  // Threads may run in groups nested inside the applet's group, so the search climbs until it
  // meets that group or runs out of parents.
  while (group && !j->ExceptionCheck() && !j->IsInstanceOf(group, appletGroup))
    group = j->CallObjectMethod(group, parent);
  if (!group || j->ExceptionCheck()) {
    j->ExceptionClear();
    return out;
  }
  jfieldID frameField = j->GetFieldID(appletGroup, "frame", "Lcorvanis/applet/EmbeddedAppletFrame;");
  jobject frame = frameField ? j->GetObjectField(group, frameField) : nullptr;
  jclass frameClass = frame ? j->GetObjectClass(frame) : nullptr;
  jfieldID contextField =
      frameClass ? j->GetFieldID(frameClass, "context", "Lcorvanis/applet/VellumoAppletContext;") : nullptr;
  jfieldID dataField = frameClass && contextField ? j->GetFieldID(frameClass, "pData", "I") : nullptr;
  jobject context = contextField ? j->GetObjectField(frame, contextField) : nullptr;
  jclass contextClass = context ? j->GetObjectClass(context) : nullptr;
  jfieldID windowField = contextClass ? j->GetFieldID(contextClass, "frameMWContext", "I") : nullptr;
  // A missing field or object gives the defaults as well, with the exception cleared, so a
  // connection can still be made without a window.
  if (j->ExceptionCheck() || !windowField || !dataField) {
    j->ExceptionClear();
    return out;
  }
  out.windowId = j->GetIntField(context, windowField);
  out.recordId = j->GetIntField(frame, dataField);
  return out;
}

// ---- creation ----------------------------------------------------------------------------
struct Create {
  std::string address, connectAddress;
  bool hasConnect;
  int32_t word;
  Caller caller;
  // Stays null if the creation failed, and PCreate raises in that case.
  JavaNetConnection* made = nullptr;
};

void* CreateOnBrowser(void* arg) {
  auto* k = static_cast<Create*>(arg);
  // The ids are checked here, where windows and applet records live.
  k->caller.window = bj_WindowFor(k->caller.windowId);
  if (BJ_AppletData* applet = bj_AppletFor(k->caller.recordId)) k->caller.reloadMethod = applet->reloadMethod;
  URLRecord* r = NET_AllocURLRecord(k->address.c_str(), k->caller.reloadMethod);
  if (!r) return nullptr;
  // A nonzero result means the connect address was not accepted, and the record is given back
  // unused.
  if (k->hasConnect && NET_SetConnectHost(r, k->connectAddress.c_str())) {
    NET_ReleaseURLRecord(r);
    return nullptr;
  }
  auto* c = new (std::nothrow) JavaNetConnection;
  auto* lc = c ? new (std::nothrow) LoadContext{} : nullptr;
  // Null if either allocation failed. Deleting c is right in both cases, as deleting null does
  // nothing.
  if (!lc) {
    delete c;
    NET_ReleaseURLRecord(r);
    return nullptr;
  }
  c->record = r;
  c->javaWord = k->word;
  c->applet = k->caller.window;
  // The type by which BJ_RealContext recognises such a context.
  lc->cx.type = VC_JavaNet;
  lc->cx.ops = &LoadOps();
  lc->connection = c;
  lc->applet = k->caller.window;
  c->loadContext = lc;
  g_contexts.insert(lc);
  if (lc->applet) g_ofApplet[lc->applet].push_back(lc);
  // The link by which the converter and LoadExit find the connection again from the record.
  r->ownerData = c;
  {
    std::lock_guard<std::mutex> hold(g_tableLock);
    // Counts up, wraps from INT32_MAX to 1 and passes over numbers in use. At INT32_MAX with 1
    // still taken, the next number is 2.
    do g_next = g_next == INT32_MAX ? 1 : g_next + 1;
    while (g_byNumber.count(g_next));
    c->id = g_next;
    g_byNumber[c->id] = c;
    g_live.insert(c);
  }
  k->made = c;
  return c;
}

void JNICALL PCreate(JNIEnv* j, jobject self, jstring address, jstring connectAddress, jint word) {
  if (!Ready(j)) return;
  // Cleared first, so the Java object names no connection if something below fails.
  j->SetIntField(self, g_ids.conn, 0);
  if (!address) return Raise(j, "java/lang/NullPointerException", "no address");
  Create k{TextOf(j, address), TextOf(j, connectAddress), connectAddress != nullptr, word, FindCaller(j)};
  BJ_CallOnBrowser(CreateOnBrowser, &k);
  if (!k.made) return Raise(j, "java/lang/OutOfMemoryError", "no room for a URL connection");
  j->SetIntField(self, g_ids.conn, k.made->id);
}

void JNICALL Finalize(JNIEnv* j, jobject self) {
  if (!Ready(j)) return;
  JavaNetConnection* c = OfConnection(j, self);
  // The number is cleared before the release, so the dying Java object no longer names the
  // connection.
  j->SetIntField(self, g_ids.conn, 0);
  if (!c) return;
  std::unique_lock<std::mutex> hold(c->lock);
  // Closes first, which also gives up the load's reference if no load was started. A load in
  // progress keeps the connection alive until LoadExit.
  CloseHeld(c);
  Drop(c, hold);
}

void JNICALL Close(JNIEnv* j, jobject self) {
  JavaNetConnection* c = OfConnection(j, self);
  if (!c) return IOError(j, "connnection not established");
  std::lock_guard<std::mutex> hold(c->lock);
  CloseHeld(c);
  // A thread blocked in Read or InputOpen wakes and sees the new state. The Java object's
  // reference remains until Finalize.
  c->changed.notify_all();
}

// ---- headers --------------------------------------------------------------------------------
bool Streaming(const JavaNetConnection* c) { return (c->state == kStreaming || c->state == kFinished) && c->record; }

jlong JNICALL ContentLength(JNIEnv* j, jobject self) {
  JavaNetConnection* c = OfConnection(j, self);
  if (!c) return -1;
  std::lock_guard<std::mutex> hold(c->lock);
  // A length of 0 in the record is treated as unknown and reported as -1.
  return Streaming(c) && c->record->contentLength != 0 ? c->record->contentLength : -1;
}

jstring JNICALL ContentType(JNIEnv* j, jobject self) {
  JavaNetConnection* c = OfConnection(j, self);
  if (!c) return nullptr;
  std::string type;
  {
    std::lock_guard<std::mutex> hold(c->lock);
    if (!Streaming(c) || !c->record->contentType) return nullptr;
    // Copied under the lock, as the record may be released as soon as the lock is given up. The
    // Java string is made afterwards from the copy.
    type = c->record->contentType;
  }
  return j->NewStringUTF(type.c_str());
}

bool Time(time_t t, std::string* out) {
  // 0 means that the header was absent, and the caller gets null.
  if (t == 0) return false;
  struct tm gmt;
  if (!gmtime_r(&t, &gmt)) return false;
  char text[64];
  // For example, 86400 gives "Fri Jan 02 00:00:00 GMT 1970".
  if (strftime(text, sizeof text, "%a %b %d %H:%M:%S GMT %Y", &gmt) == 0) return false;
  *out = text;
  return true;
}

bool Text(const char* field, std::string* out) {
  if (!field) return false;
  *out = field;
  return true;
}

// The value of a named header of the record (held).
bool HeaderValue(const URLRecord* r, const char* name, std::string* out) {
  auto is = [name](const char* n) { return strcasecmp(name, n) == 0; };
  char number[32];
  // Names the record keeps in fields of their own are answered from there, in any letter case, and
  // do not fall back to the header list if the field is empty.
  if (is("Content-type")) return Text(r->contentType, out);
  if (is("Content-encoding")) return Text(r->contentEncoding, out);
  if (is("charset")) return Text(r->contentCharset, out);
  if (is("boundary")) return Text(r->boundary, out);
  if (is("Content-name")) return Text(r->dispositionFileName, out);
  if (is("Expires")) return Time(r->expires, out);
  if (is("Last-modified")) return Time(r->lastModified, out);
  if (is("Date")) return Time(r->serverDate, out);
  if (is("Content-length")) {
    // This name has an answer even when the length is unknown, namely the text "-1".
    snprintf(number, sizeof number, "%ld", r->contentLength != 0 ? long(r->contentLength) : -1L);
    *out = number;
    return true;
  }
  if (is("Server-status")) {
    snprintf(number, sizeof number, "%ld", long(r->statusCode));
    *out = number;
    return true;
  }
  // The other names are searched in the order of the list, so the first of several equal headers
  // is returned.
  for (int32_t k = 0; k < r->headerCount; ++k)
    if (r->headerNames[k] && strcasecmp(r->headerNames[k], name) == 0) return Text(r->headerValues[k], out);
  return false;
}

jstring JNICALL HeaderField(JNIEnv* j, jobject self, jstring name) {
  JavaNetConnection* c = OfConnection(j, self);
  if (!c || !name) return nullptr;
  std::string key = TextOf(j, name), value;
  {
    std::lock_guard<std::mutex> hold(c->lock);
    if (!Streaming(c) || !HeaderValue(c->record, key.c_str(), &value)) return nullptr;
  }
  return j->NewStringUTF(value.c_str());
}

jstring JNICALL HeaderFieldKey(JNIEnv* j, jobject self, jint index) {
  JavaNetConnection* c = OfConnection(j, self);
  if (!c) return nullptr;
  std::string key;
  {
    std::lock_guard<std::mutex> hold(c->lock);
    // The index counts from 0 in the record's header list. Outside it the answer is null, which
    // lets Java find the end.
    if (!Streaming(c) || index < 0 || index >= c->record->headerCount || !c->record->headerNames[index]) return nullptr;
    key = c->record->headerNames[index];
  }
  return j->NewStringUTF(key.c_str());
}

// ---- input ------------------------------------------------------------------------------------
struct Start {
  JavaNetConnection* c = nullptr;
  std::string headers;
  std::string range;
  bool caches = true;
  bool sameHostOnly = false;
  // The managed cache the document is stored into as it arrives.
  bool managed = false;
  std::string cacheFile, cacheDirectory, cacheName, imposedType;
  int result = 0;  // -1 not idle, -2 no memory, -3 no such managed cache
};

void* StartOnBrowser(void* arg) {
  auto* s = static_cast<Start*>(arg);
  JavaNetConnection* c = s->c;
  URLRecord* r;
  LoadContext* lc;
  ArchiveCache* managed = nullptr;
  // The cache is named by three strings from Java, and only one registered under them is accepted.
  if (s->managed && !(managed = bj_RegisteredManagedCache(s->cacheFile, s->cacheDirectory, s->cacheName))) {
    s->result = -3;  // an unregistered cache: nothing is loaded
    return s;
  }
  {
    std::lock_guard<std::mutex> hold(c->lock);
    r = c->record;
    lc = c->loadContext;
    // A second open of the same connection ends here, so the record is loaded once at most.
    // InputOpen then decides from the state whether that is an error.
    if (!r || c->state != kIdle || c->loadStarted) {
      s->result = -1;
      return s;
    }
    if (!c->post.empty()) {
      char length[48];
      // PClose ended the body with two extra bytes, which are not part of the announced length: 10
      // bytes written make a post of 12 and the header "Content-length: 10".
      snprintf(length, sizeof length, "Content-length: %ld\r\n", long(c->post.size()) - 2);
      std::string headers = s->headers + length;
      free(r->postHeaders);
      r->postHeaders = strdup(headers.c_str());
      free(r->postData);
      r->postData = static_cast<char*>(malloc(c->post.size()));
      if (!r->postHeaders || !r->postData) {
        s->result = -2;
        return s;
      }
      memcpy(r->postData, c->post.data(), c->post.size());
      // The full size, including the two closing bytes that the header leaves out.
      r->postDataLength = int32_t(c->post.size());
      r->method = URL_POST;
      c->post.clear();
    }
    if (!s->range.empty()) {
      // The record borrows the characters, so they are kept in the connection and not in s, which
      // goes away when InputOpen returns.
      c->range = s->range;
      r->rangeRequest = c->range.c_str();
    }
    if (managed) {
      // Checked with the server and kept, whatever its type or size.
      r->archiveCache = managed;
      r->reloadMethod = 2;
      r->mustCache = 1;
      if (!s->imposedType.empty()) {
        char* type = strdup(s->imposedType.c_str());
        if (!type) {
          s->result = -2;
          return s;
        }
        free(r->contentType);
        r->contentType = type;
        r->contentTypeFixed = 1;
      }
    }
    // Page code that may reach only its own host is not taken to another
    // one by a redirection the library follows.
    if (s->sameHostOnly) r->sameHostRedirectOnly = 1;
    // Set under the lock before the load begins: a close from now on leaves the record and the
    // load's reference to LoadExit.
    c->loadStarted = true;
    c->begun = true;
  }
  // Called without the lock, since the library may run the converter or LoadExit before it
  // returns, and both lock the connection.
  NET_BeginURLLoad(r, s->caches ? kJavaStreamCached : kJavaStream, lc ? &lc->cx : nullptr, LoadExit);
  return s;
}

void JNICALL InputOpen(JNIEnv* j, jobject self) {
  jobject connection = ConnectionOfStream(j, self, true);
  JavaNetConnection* c = OfConnection(j, connection);
  // A stream whose connection has no live number cannot be opened.
  if (!c) return Raise(j, "java/lang/NullPointerException", "no URLConnection object");
  // The browser would wait for itself: the load runs on its thread.
  if (BJ_OnBrowserSide(nullptr) || bj_OnJavaThread())
    return Raise(j, "java/lang/InternalError", "Can't call network functions from JavaScript yet.");
  {
    std::lock_guard<std::mutex> hold(c->lock);
    // Opening again is allowed and does nothing, even if the data has already arrived in full.
    if (c->state == kStreaming || c->state == kFinished) return;
    // Output that is still open also ends here. PClose has to bring the connection back to kIdle
    // first.
    if (c->state != kIdle) return IOError(j, "stream closed");
  }
  Start s;
  s.c = c;
  s.headers = TextOf(j, static_cast<jstring>(j->GetObjectField(connection, g_ids.requestHeaders)));
  s.range = TextOf(j, static_cast<jstring>(j->GetObjectField(connection, g_ids.byteRange)));
  s.caches = j->GetBooleanField(connection, g_ids.useCaches) != JNI_FALSE;
  s.sameHostOnly = j->GetBooleanField(connection, g_ids.sameHostOnly) != JNI_FALSE;
  // setManagedCache names the cache: this load is stored into it.
  auto file = static_cast<jstring>(j->GetObjectField(connection, g_ids.cacheFile));
  if (file) {
    s.managed = true;
    s.cacheFile = TextOf(j, file);
    s.cacheDirectory = TextOf(j, static_cast<jstring>(j->GetObjectField(connection, g_ids.cacheDirectory)));
    s.cacheName = TextOf(j, static_cast<jstring>(j->GetObjectField(connection, g_ids.cacheName)));
    s.imposedType = TextOf(j, static_cast<jstring>(j->GetObjectField(connection, g_ids.imposedType)));
  }
  uint64_t before;
  {
    std::lock_guard<std::mutex> hold(c->lock);
    // Taken before the load starts. If the count is 3 here and the converter raises it to 4 during
    // the start, the wait below returns at once and does not miss the event.
    before = c->events;
  }
  BJ_CallOnBrowser(StartOnBrowser, &s);
  if (s.result == -3) return;
  if (s.result == -2) return Raise(j, "java/lang/OutOfMemoryError", "no room for the request");
  std::unique_lock<std::mutex> hold(c->lock);
  if (s.result == -1) {
    // Another thread opened the stream in the meantime, which serves this caller as well.
    if (c->state == kStreaming || c->state == kFinished) return;
    return IOError(j, c->errorText ? c->errorText : "stream closed");
  }
  // Waits until a stream was made or the load ended without one. The lock is released while
  // waiting, so the browser thread can make progress.
  c->changed.wait(hold, [&] { return c->state != kIdle || c->events != before; });
  if (j->ExceptionCheck()) return;
  if (c->status >= 0) return;
  IOError(j, c->errorText ? c->errorText : "<null>");
}

// The range of an array the natives take: a negative offset or length, or
// one running past the end, raises.
bool CheckRange(JNIEnv* j, jbyteArray b, jint off, jint len) {
  if (!b) {
    Raise(j, "java/lang/NullPointerException", "null byte array");
    return false;
  }
  jsize size = j->GetArrayLength(b);
  // Added in 64 bits, because an offset of 2147483647 with a length of 1 would overflow a 32-bit
  // sum and pass the check.
  if (off < 0 || len < 0 || int64_t(off) + len > size) {
    Raise(j, "java/lang/ArrayIndexOutOfBoundsException", "negative off, or len + off > array size");
    return false;
  }
  return true;
}

// Up to len bytes into the array at off (nowhere without one): the count,
// or -1 at the end of the data or with an exception raised.
int64_t Read(JNIEnv* j, JavaNetConnection* c, jbyteArray b, jint off, int64_t len) {
  std::unique_lock<std::mutex> hold(c->lock);
  if (!Streaming(c)) {
    IOError(j, c->errorText ? c->errorText : "stream closed");
    return -1;
  }
  for (;;) {
    // Returns what is there without waiting for the full length: a request for 4096 bytes with 300
    // queued gives 300.
    if (c->queued > 0) {
      // Skipping uses the same path, but the bytes are dropped and not copied.
      if (!b) return int64_t(Take(c, nullptr, size_t(len)));
      size_t taken = 0;
      // Chunk by chunk straight into the array.
      while (taken < size_t(len) && c->head) {
        Chunk* k = c->head;
        size_t have = k->end - k->read;
        size_t take = size_t(len) - taken < have ? size_t(len) - taken : have;
        j->SetByteArrayRegion(b, off + jint(taken), jint(take), reinterpret_cast<const jbyte*>(k->buffer + k->read));
        // Comes after the copy, because Take frees the chunk once it is used up and k must not be
        // touched afterwards.
        Take(c, nullptr, take);
        taken += take;
      }
      return int64_t(taken);
    }
    // The end is reported only when the queue is empty, so data that arrived before the load
    // finished is still delivered.
    if (c->state == kFinished) return -1;
    // The loop checks everything again after waking, as the wake may come from a close, a failure
    // or another reader that took the data.
    c->changed.wait(hold);
    if (j->ExceptionCheck()) return -1;
    // The connection was closed or its load failed during the wait. The error text is used if
    // there is one.
    if (!Streaming(c)) {
      if (c->errorText) IOError(j, c->errorText);
      else Raise(j, "java/io/IOException", nullptr);
      return -1;
    }
  }
}

jint JNICALL Read0(JNIEnv* j, jobject self, jbyteArray b, jint off, jint len) {
  if (!CheckRange(j, b, off, len)) return -1;
  JavaNetConnection* c = OfConnection(j, ConnectionOfStream(j, self, true));
  if (!c) {
    IOError(j, "connnection not established");
    return -1;
  }
  // Answered after the checks but before the queue is looked at, so an empty read does not block.
  if (len == 0) return 0;
  return jint(Read(j, c, b, off, len));
}

jlong JNICALL Skip(JNIEnv* j, jobject self, jlong n) {
  JavaNetConnection* c = OfConnection(j, ConnectionOfStream(j, self, true));
  if (!c) {
    IOError(j, "connnection not established");
    return 0;
  }
  if (n <= 0) return 0;
  int64_t skipped = Read(j, c, nullptr, 0, n);
  // Read's -1 for the end or an error becomes 0. Fewer than n bytes may be skipped, as with a
  // short read.
  return skipped < 0 ? 0 : skipped;
}

jint JNICALL Available(JNIEnv* j, jobject self) {
  JavaNetConnection* c = OfConnection(j, ConnectionOfStream(j, self, true));
  if (!c) {
    IOError(j, "connnection not established");
    return 0;
  }
  std::lock_guard<std::mutex> hold(c->lock);
  if (!Streaming(c)) {
    IOError(j, c->errorText ? c->errorText : "stream closed");
    return 0;
  }
  // The count is kept in 64 bits and cut to INT_MAX for Java's int.
  return c->queued > INT_MAX ? INT_MAX : jint(c->queued);
}

// ---- output -------------------------------------------------------------------------------------
JavaNetConnection* Output(JNIEnv* j, jobject self) {
  JavaNetConnection* c = OfConnection(j, ConnectionOfStream(j, self, false));
  // Raises here, so the natives that call this only have to return on null.
  if (!c) IOError(j, "connnection not established");
  return c;
}

void JNICALL OutputOpen(JNIEnv* j, jobject self) {
  JavaNetConnection* c = Output(j, self);
  if (!c) return;
  std::lock_guard<std::mutex> hold(c->lock);
  // Output can be opened only before the load, when the body can still become part of the request.
  // Opening it a second time changes nothing.
  if (c->state == kIdle && !c->loadStarted) c->state = kOutput;
  else if (c->state != kOutput) IOError(j, "stream closed");
}

void Write(JNIEnv* j, JavaNetConnection* c, const char* bytes, size_t n) {
  std::lock_guard<std::mutex> hold(c->lock);
  // Output uses the same queue as input. The state keeps the two apart, since data from the
  // network is accepted only in kStreaming.
  if (c->state != kOutput) return IOError(j, "stream closed");
  if (!Append(c, bytes, n)) Raise(j, "java/lang/OutOfMemoryError", "no room for the output");
}

void JNICALL WriteByte(JNIEnv* j, jobject self, jint b) {
  if (JavaNetConnection* c = Output(j, self)) {
    // Only the low eight bits count, so 321 is written as 65.
    char byte = char(b);
    Write(j, c, &byte, 1);
  }
}

void JNICALL WriteBytes(JNIEnv* j, jobject self, jbyteArray b, jint off, jint len) {
  if (!CheckRange(j, b, off, len)) return;
  JavaNetConnection* c = Output(j, self);
  if (!c || len == 0) return;
  // Copied out of the Java array before the connection's lock is taken.
  std::vector<char> bytes(static_cast<size_t>(len));
  j->GetByteArrayRegion(b, off, len, reinterpret_cast<jbyte*>(bytes.data()));
  Write(j, c, bytes.data(), bytes.size());
}

void JNICALL PClose(JNIEnv* j, jobject self) {
  JavaNetConnection* c = Output(j, self);
  if (!c) return;
  std::lock_guard<std::mutex> hold(c->lock);
  // A repeated close does nothing.
  if (c->state != kOutput) return;
  if (!Append(c, "\r\n", 2)) return Raise(j, "java/lang/OutOfMemoryError", "no room for the request");
  try {
    // Built in a copy and swapped in at the end, so running out of memory leaves the earlier post
    // data as it was. The exception is caught because it must not pass into Java.
    std::string all = c->post;
    all.reserve(all.size() + size_t(c->queued));
    for (Chunk* k = c->head; k; k = k->next) all.append(k->buffer + k->read, k->end - k->read);
    c->post.swap(all);
  } catch (const std::bad_alloc&) {
    return Raise(j, "java/lang/OutOfMemoryError", "no room for the request");
  }
  EmptyQueue(c);
  // Back to kIdle, which is the state InputOpen needs to start the load with the collected body.
  c->state = kIdle;
}

// ---- the factory ------------------------------------------------------------------------------
void JNICALL FactoryInit(JNIEnv*, jobject) {}

jboolean JNICALL SupportsProtocol(JNIEnv* j, jobject, jstring protocol) {
  // Null and overlong names are turned down before an address is built from them.
  if (!protocol || j->GetStringUTFLength(protocol) >= 125) return JNI_FALSE;
  // Makes just enough of an address for the scheme lookup: "http" becomes "http:/".
  std::string address = TextOf(j, protocol) + ":/";
  return NET_SchemeKind(address.c_str()) != URL_UNKNOWN ? JNI_TRUE : JNI_FALSE;
}

void* Fn(auto f) { return reinterpret_cast<void*>(f); }

}  // namespace

void BJ_RegisterURLConverters() {
  // Registered for every content type, because Java is to receive the bytes whatever the document
  // is.
  NET_AddContentConverter("*", kJavaStream, nullptr, JavaStreamConverter);
  NET_AddContentConverter("*", kJavaStreamCached, nullptr, NET_CacheConverter);
}

ViewContext* BJ_RealContext(ViewContext* context) {
  if (!context || context->type != VC_JavaNet) return context;
  LoadContext* lc = ContextOf(context);
  // A load without a window keeps its own context, so for a context that is not null the answer is
  // not null either.
  return lc && lc->applet ? lc->applet : context;
}

void BJ_CloseContextConnections(ViewContext* applet) {
  auto found = applet ? g_ofApplet.find(applet) : g_ofApplet.end();
  if (found == g_ofApplet.end()) return;
  std::vector<LoadContext*> list;
  // The list is moved out and its map entry removed first, so the tables no longer mention the
  // window while its connections are closed.
  list.swap(found->second);
  g_ofApplet.erase(found);
  g_graphs.erase(applet);
  for (LoadContext* lc : list) {
    // A load may still be running. With no window its callbacks find nothing to call, so the
    // closing window is not reached through them.
    lc->applet = nullptr;
    if (JavaNetConnection* c = Live(lc->connection)) {
      std::unique_lock<std::mutex> hold(c->lock);
      // Closed as if by Java, but no reference is dropped for the Java object, which may still
      // call in and gets errors until it is finalized.
      CloseHeld(c);
      c->changed.notify_all();
    }
  }
}

bool bj_BindNetNatives(JRIEnv* env) {
  const JRINativeMethod factory[] = {
      {"pInit", "()V", Fn(FactoryInit)},
      {"pSupportsProtocol", "(Ljava/lang/String;)Z", Fn(SupportsProtocol)},
  };
  const JRINativeMethod connection[] = {
      {"pCreate", "(Ljava/lang/String;Ljava/lang/String;I)V", Fn(PCreate)},
      {"finalize", "()V", Fn(Finalize)},
      {"getContentLength0", "()J", Fn(ContentLength)},
      {"getContentType0", "()Ljava/lang/String;", Fn(ContentType)},
      {"getHeaderField0", "(Ljava/lang/String;)Ljava/lang/String;", Fn(HeaderField)},
      {"getHeaderFieldKey0", "(I)Ljava/lang/String;", Fn(HeaderFieldKey)},
      {"close", "()V", Fn(Close)},
  };
  const JRINativeMethod input[] = {
      {"open", "()V", Fn(InputOpen)},
      {"read0", "([BII)I", Fn(Read0)},
      {"skip", "(J)J", Fn(Skip)},
      {"available", "()I", Fn(Available)},
  };
  const JRINativeMethod output[] = {
      {"open", "()V", Fn(OutputOpen)},
      {"write", "(I)V", Fn(WriteByte)},
      {"writeBytes", "([BII)V", Fn(WriteBytes)},
      {"pClose", "()V", Fn(PClose)},
  };
  JRIClass f = JRI_FindClassOf(env, "corvanis/net/URLStreamHandlerFactory");
  JRIClass c = JRI_FindClassOf(env, "corvanis/net/URLConnection");
  JRIClass i = JRI_FindClassOf(env, "corvanis/net/URLInputStream");
  JRIClass o = JRI_FindClassOf(env, "corvanis/net/URLOutputStream");
  // The numbers are the lengths of the four tables above and must change with them. Binding stops
  // at the first failure, and the caller gets false.
  return f && c && i && o && jri_BindNatives(env, f, factory, 2) && jri_BindNatives(env, c, connection, 7) &&
         jri_BindNatives(env, i, input, 4) && jri_BindNatives(env, o, output, 4);
}
