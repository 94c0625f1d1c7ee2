// The hand-off between the program's threads and Java's: the Java thread
// that makes the machine and runs queued work, the waits of the callers,
// and the channel through which Java's threads reach the browser thread.
// Invariants: only the Java thread runs queued work; a caller's task lives
// on its stack until its done flag is set; the browser thread serves the
// channel whenever it waits for Java, so neither side waits for the other
// in a circle. Nothing here enters a runtime monitor from a foreign thread.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "java/bjint.h"
#include "runtime/frontend/feevents.h"
#include "runtime/rtclock.h"
#include "runtime/rtevent.h"
#include "runtime/rtthread.h"

namespace {

struct Request {
  void* (*work)(void* arg);
  void* arg;
  void* result = nullptr;
  bool done = false;
  bool posted = false;  // nobody waits: the server frees it
};

struct Task {
  void (*work)(void* arg);
  void* arg;
  bool scoped;
  std::atomic<bool> done{false};
  int fd;
  // Requests the task's own Java code posts while a runtime thread other
  // than the browser waits for it: that thread serves them, since it may
  // hold what they need (the script lock of a script calling Java).
  bool waiterServes = false;
  std::deque<Request*> requests;
};

// The Java thread outlives every destructor of the process: what it waits
// on is never destroyed.
struct Shared {
  std::mutex lock;
  std::condition_variable wake;  // the Java thread's: tasks queued; a request done
  std::deque<Task*> tasks;
  std::deque<Request*> requests;
  std::vector<int> freeFds;
};
Shared& g_shared = *new Shared;
std::mutex& g_lock = g_shared.lock;
std::condition_variable& g_wake = g_shared.wake;
std::deque<Task*>& g_tasks = g_shared.tasks;
std::deque<Request*>& g_requests = g_shared.requests;
std::vector<int>& g_freeFds = g_shared.freeFds;
std::thread g_javaThread;
std::thread::id g_javaThreadId;
std::thread::id g_browserOsThread;
RtThread* g_browserThread = nullptr;
JRIEnv* g_javaEnv = nullptr;
JRIRuntime* g_runtime = nullptr;
int g_browserWaitFd = -1;  // the waiting browser's wake-up, or -1
int g_channelFd = -1;      // wakes the channel thread
bool g_channelRunning = false;
std::map<RtThread*, JRIEnv*>& g_proxies = *new std::map<RtThread*, JRIEnv*>;
// The tasks the Java thread runs now, innermost last (only it touches this).
std::vector<Task*>& g_running = *new std::vector<Task*>;

// The lock of the queues. On the runtime's operating-system thread it is
// held with the clock's interrupts off: a runtime thread preempted while it
// holds it would block every other runtime thread that asks for it.
struct Locked {
  bool runtimeThread;
  int interrupts = 0;
  Locked() : runtimeThread(std::this_thread::get_id() == g_browserOsThread && PR_ThreadSelf()) {
    if (runtimeThread) interrupts = PR_InterruptsOff();
    g_lock.lock();
  }
  ~Locked() {
    g_lock.unlock();
    if (runtimeThread) PR_InterruptsRestore(interrupts, 0);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

int TakeFd() {
  Locked hold;
  if (!g_freeFds.empty()) {
    int fd = g_freeFds.back();
    g_freeFds.pop_back();
    return fd;
  }
  return eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}
void GiveFd(int fd) {
  Locked hold;
  g_freeFds.push_back(fd);
}
void Signal(int fd) {
  if (fd < 0) return;
  uint64_t one = 1;
  ssize_t n = write(fd, &one, sizeof one);
  (void)n;
}
void Drain(int fd) {
  uint64_t count;
  ssize_t n = read(fd, &count, sizeof count);
  (void)n;
}
// Parks only the calling runtime thread (a plain wait elsewhere).
void WaitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  PR_PollCall(&p, 1, -1);
}

// By id: the thread is detached once started, so it is never joinable.
bool OnJavaThread() { return g_javaThreadId != std::thread::id() && std::this_thread::get_id() == g_javaThreadId; }
bool OnBrowserThread() {
  return std::this_thread::get_id() == g_browserOsThread && (!g_browserThread || PR_ThreadSelf() == g_browserThread);
}

void ServeRequests(std::deque<Request*>& queue = g_requests) {
  for (;;) {
    Request* r;
    {
      Locked hold;
      if (queue.empty()) return;
      r = queue.front();
      queue.pop_front();
    }
    void* result = r->work(r->arg);
    if (r->posted) {
      delete r;
      continue;
    }
    Locked hold;
    r->result = result;
    r->done = true;
    g_wake.notify_all();
  }
}

void RunTask(Task* t) {
  g_running.push_back(t);
  if (t->scoped) jri_BeginNativeScope(g_javaEnv);
  t->work(t->arg);
  if (t->scoped) jri_EndNativeScope(g_javaEnv);
  g_running.pop_back();
}

// The Java thread: queued work in order; a task's caller may be the
// browser, which serves Java's requests meanwhile.
void JavaThreadMain(std::vector<std::string> options, int readyFd) {
  std::vector<const char*> list;
  for (const std::string& o : options) list.push_back(o.c_str());
  list.push_back(nullptr);
  JRIRuntimeInitargs args{1, 10240, 0, 0, 0, 1};
  JRIRuntime* rt = jri_CreateRuntimeWithOptions(&args, list.data());
  {
    Locked hold;
    g_runtime = rt;
    g_javaEnv = rt ? jri_CurrentThreadEnv() : nullptr;
  }
  Signal(readyFd);
  if (!rt) return;
  std::unique_lock<std::mutex> hold(g_lock);
  for (;;) {
    g_wake.wait(hold, [] { return !g_tasks.empty(); });
    Task* t = g_tasks.front();
    g_tasks.pop_front();
    hold.unlock();
    RunTask(t);
    int fd = t->fd;
    t->done.store(true, std::memory_order_release);
    Signal(fd);
    hold.lock();
  }
}

void Queue(Task* t) {
  Locked hold;
  g_tasks.push_back(t);
  g_wake.notify_all();
}

// Waits for the task; the browser serves Java's requests while it waits.
void WaitFor(Task& t) {
  bool browser = OnBrowserThread();
  int previous = -1;
  if (browser) {
    Locked hold;
    previous = g_browserWaitFd;
    g_browserWaitFd = t.fd;
  }
  while (!t.done.load(std::memory_order_acquire)) {
    if (browser) ServeRequests();
    ServeRequests(t.requests);
    if (t.done.load(std::memory_order_acquire)) break;
    WaitReadable(t.fd);
    Drain(t.fd);
  }
  if (browser) {
    ServeRequests();
    Locked hold;
    g_browserWaitFd = previous;
    if (!g_requests.empty()) Signal(previous >= 0 ? previous : g_channelFd);
  }
}

bool Run(void (*work)(void*), void* arg, bool scoped) {
  if (!g_javaEnv) return false;
  if (OnJavaThread()) {
    Task t{work, arg, scoped, {false}, -1, false, {}};
    RunTask(&t);
    return true;
  }
  Task t{work, arg, scoped, {false}, TakeFd(), false, {}};
  if (t.fd < 0) return false;
  t.waiterServes = !OnBrowserThread() && std::this_thread::get_id() == g_browserOsThread;
  Queue(&t);
  WaitFor(t);
  GiveFd(t.fd);
  return true;
}

void ProxyRunner(void (*work)(void*), void* arg) { Run(work, arg, false); }

// The browser's side of the channel: a runtime thread that wakes when Java
// posts and has the browser queue run the requests on the browser thread.
void* DrainEvent(RtEvent*) {
  ServeRequests();
  return nullptr;
}
void DestroyEvent(RtEvent* event) { delete event; }

void ChannelThread(void*, void*) {
  for (;;) {
    WaitReadable(g_channelFd);
    Drain(g_channelFd);
    RtEventQueue* queue = FE_BrowserEventQueue();
    if (!queue) continue;
    auto* event = new RtEvent;
    PR_EventInit(event, nullptr, DrainEvent, DestroyEvent);
    PR_EventPost(queue, event);
  }
}

struct Hop {
  void (*work)(JRIEnv*, void*);
  void* arg;
};
void RunHop(void* p) {
  auto* h = static_cast<Hop*>(p);
  h->work(g_javaEnv, h->arg);
}

}  // namespace

bool bj_StartJavaThread(const std::vector<std::string>& options, std::string* error) {
  if (g_javaEnv) return true;
  if (g_javaThread.joinable()) {
    *error = "the Java virtual machine did not start";
    return false;
  }
  g_browserOsThread = std::this_thread::get_id();
  g_browserThread = PR_ThreadSelf();
  int ready = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (ready < 0) {
    *error = "no event descriptor for the Java thread";
    return false;
  }
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  g_javaThread = std::thread(JavaThreadMain, options, ready);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  g_javaThreadId = g_javaThread.get_id();
  g_javaThread.detach();
  // The thread signals once it made the machine or gave up.
  WaitReadable(ready);
  Drain(ready);
  close(ready);
  {
    Locked hold;
    if (!g_javaEnv) {
      *error = jri_LastError();
      return false;
    }
  }
  jri_SetProxyAttach([](RtThread* thread) { return BJ_EnsureJavaEnv(thread); });
  if (g_channelFd < 0) g_channelFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (g_browserThread && !g_channelRunning && g_channelFd >= 0) {
    if (RtThread* t = PR_ThreadCreate("java-channel", PR_ThreadPriority(g_browserThread), 64 * 1024)) {
      PR_ThreadStart(t, ChannelThread, nullptr, nullptr);
      g_channelRunning = true;
    }
  }
  return true;
}

JRIRuntime* bj_Runtime() { return g_runtime; }

JRIEnv* bj_EnvOfThread(RtThread* thread) {
  if (!g_javaEnv) return nullptr;
  if (OnJavaThread()) return g_javaEnv;
  if (std::this_thread::get_id() != g_browserOsThread) {
    // One of Java's own threads, or another native one: its own
    // environment, attaching it when it has none.
    if (JRIEnv* env = jri_CurrentThreadEnv()) return env;
    using Attach = JRIEnv* (*)(JRIRuntime*, RtThread*);
    return reinterpret_cast<Attach>(const_cast<void*>(g_javaEnv->interfaces[1][8]))(g_runtime, thread);
  }
  if (!thread) thread = PR_ThreadSelf();
  {
    Locked hold;
    auto found = g_proxies.find(thread);
    if (found != g_proxies.end()) return found->second;
  }
  JRIEnv* proxy = jri_NewProxyEnv(g_javaEnv, ProxyRunner, thread);
  JRIEnv* kept;
  {
    Locked hold;
    kept = g_proxies.emplace(thread, proxy).first->second;
  }
  if (kept != proxy) jri_FreeProxyEnv(proxy);
  return kept;
}

bool BJ_RunOnJava(void (*work)(JRIEnv* env, void* arg), void* arg) {
  Hop hop{work, arg};
  return Run(RunHop, &hop, true);
}

void* BJ_CallOnBrowser(void* (*work)(void* arg), void* arg) {
  if (OnBrowserThread()) return work(arg);
  Request r{work, arg};
  bool javaThread = OnJavaThread();
  Task* owner = javaThread && !g_running.empty() && g_running.back()->waiterServes ? g_running.back() : nullptr;
  std::unique_lock<std::mutex> hold(g_lock);
  if (!g_javaEnv) return nullptr;
  if (owner) {
    owner->requests.push_back(&r);
    Signal(owner->fd);
  } else {
    g_requests.push_back(&r);
    Signal(g_browserWaitFd >= 0 ? g_browserWaitFd : g_channelFd);
  }
  while (!r.done) {
    // The Java thread keeps running the browser's work while it waits, so
    // that a browser waiting for Java in turn is not stuck behind it.
    g_wake.wait(hold, [&] { return r.done || (javaThread && !g_tasks.empty()); });
    while (javaThread && !r.done && !g_tasks.empty()) {
      Task* t = g_tasks.front();
      g_tasks.pop_front();
      hold.unlock();
      RunTask(t);
      int fd = t->fd;
      t->done.store(true, std::memory_order_release);
      Signal(fd);
      hold.lock();
    }
  }
  return r.result;
}

bool BJ_PostToBrowser(void* (*work)(void* arg), void* arg) {
  auto* r = new Request{work, arg};
  r->posted = true;
  std::unique_lock<std::mutex> hold(g_lock);
  if (!g_javaEnv) {
    delete r;
    return false;
  }
  g_requests.push_back(r);
  Signal(g_browserWaitFd >= 0 ? g_browserWaitFd : g_channelFd);
  return true;
}

int BJ_PendingBrowserRequests() {
  Locked hold;
  return static_cast<int>(g_requests.size());
}

bool BJ_OnBrowserSide(JRIEnv*) { return OnBrowserThread(); }

bool bj_OnJavaThread() { return OnJavaThread(); }

void BJ_ServeBrowserRequests() {
  if (OnBrowserThread()) ServeRequests();
}
