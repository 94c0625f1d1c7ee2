/*
 * Replaces the main loop, the conflict dialog and the remote store with doubles that a test drives
 * by hand, and adds helpers for tests that use the real network library. Timers armed by the code
 * under test and the results of FakeStorage share one queue, so a callback runs when the queue is
 * drained and not inside the call that caused it. Dialogs are kept in a list until Answer takes
 * the oldest. Queue, clock and dialogs are globals, so the fixture resets them before each test
 * and puts the front-end hooks back afterwards.
 */
#include "roaming/tests/roamtest.h"

#include <sys/stat.h>
#include <utime.h>

#include <cstring>

#include "prefs/prefapi.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feroaming.h"
#include "runtime/xp_file.h"

namespace roamtest {

namespace {

struct Timer {
  uint32_t id;
  uint64_t due;
  FE_TimerCallback fn;
  void* closure;
};
std::vector<Timer> g_timers;
// InstallTimers does not reset this, so an id kept from an earlier test cannot match a newer
// timer.
uint32_t g_nextId = 1;
// Virtual milliseconds, moved on only by Drain. A timer set for 45000 ms therefore fires without a
// real wait.
uint64_t g_now = 0;

uint32_t AddTimer(FE_TimerCallback fn, void* closure, uint32_t ms) {
  g_timers.push_back({g_nextId, g_now + ms, fn, closure});
  return g_nextId++;
}
// Gives false for a timer that has already run, because Drain takes it off the queue before
// calling it.
bool RemoveTimer(uint32_t id) {
  for (auto it = g_timers.begin(); it != g_timers.end(); ++it)
    if (it->id == id) {
      g_timers.erase(it);
      return true;
    }
  return false;
}

std::vector<Dialog> g_dialogs;
int g_most = 0;
int g_shown = 0;

void ShowDialog(FE_LIAnswerFunction answer, void* closure, const char* title, const char* message, const char* first,
                const char* second) {
  g_dialogs.push_back({title, message, first, second, answer, closure});
  ++g_shown;
  if (static_cast<int>(g_dialogs.size()) > g_most) g_most = static_cast<int>(g_dialogs.size());
}

// Reports from the queue, as every real store does.
template <typename F>
void Later(F f) {
  // A timer takes a plain function and one pointer, so the callable, with all it captured, is
  // moved to the heap; the timer frees it after its single run.
  auto* p = new std::function<void()>(f);
  AddTimer(
      [](void* c) {
        auto* fn = static_cast<std::function<void()>*>(c);
        (*fn)();
        delete fn;
      },
      p, 1);
}

}  // namespace

void InstallTimers() {
  g_timers.clear();
  g_now = 0;
  FE_EventOps ops = {};
  ops.timerAdd = AddTimer;
  ops.timerRemove = RemoveTimer;
  // Sockets are polled by RunUntil, not watched.
  ops.watchSocketRead = ops.watchSocketConnect = ops.watchFileRead = [](ViewContext*, int) {};
  ops.unwatchSocket = ops.unwatchConnect = ops.unwatchFile = [](ViewContext*, int) {};
  // Code under test that pumps events while it waits makes progress one timer at a time.
  ops.pumpEventsOnce = [] { Drain(1); };
  ops.raiseNetBusy = ops.lowerNetBusy = [] {};
  FE_InstallEventOps(ops);
}

size_t PendingTimers() { return g_timers.size(); }

// The limit stops a timer that keeps arming itself from holding the test forever.
int Drain(int max) {
  int ran = 0;
  while (!g_timers.empty() && ran < max) {
    size_t first = 0;
    // The queue is searched afresh each round because a callback may add or remove timers. The
    // strict comparison keeps the order of arming for equal times: with timers due at 5, 1 and 5,
    // the second runs, then the first, then the third.
    for (size_t i = 1; i < g_timers.size(); ++i)
      if (g_timers[i].due < g_timers[first].due) first = i;
    Timer t = g_timers[first];
    // Taken off before the call, since the callback may change the queue.
    g_timers.erase(g_timers.begin() + static_cast<long>(first));
    // The clock jumps to the timer's due time and does not go back.
    if (t.due > g_now) g_now = t.due;
    t.fn(t.closure);
    ++ran;
  }
  return ran;
}

std::vector<Dialog>& OpenDialogs() { return g_dialogs; }
int& MostDialogsAtOnce() { return g_most; }
int& DialogsShown() { return g_shown; }

void InstallDialog() {
  g_dialogs.clear();
  g_most = g_shown = 0;
  FE_RoamingOps ops = {};
  ops.showLIConflictDialog = ShowDialog;
  FE_InstallRoamingOps(ops);
}

void Answer(int32_t answer) {
  ASSERT_FALSE(g_dialogs.empty());
  Dialog d = g_dialogs.front();
  // Removed before the answer is delivered: if the answer opens the next dialog, one is open and
  // not two, and MostDialogsAtOnce stays right.
  g_dialogs.erase(g_dialogs.begin());
  d.answer(d.closure, answer);
}

// ---- the store ---------------------------------------------------------------
namespace {
// A planned failure is used up by the first operation that asks for it, so a retry of the same
// path succeeds.
int TakeFailure(FakeStorage* s, const std::string& path) {
  auto it = s->failures.find(path);
  if (it == s->failures.end()) return 0;
  int r = it->second;
  s->failures.erase(it);
  return r;
}
}  // namespace

void FakeStorage::lastModified(const char* path, LIStampCallback cb, void* closure) {
  // The name is copied because the caller's buffer may be gone when the timer runs. The planned
  // failure is taken now, but the file is looked up only at the reply, so changes made in between
  // are seen.
  std::string p = path;
  calls.push_back("head " + p);
  int fail = TakeFailure(this, p);
  Later([this, p, cb, closure, fail] {
    auto it = files.find(p);
    if (fail) cb(closure, fail, nullptr);
    else if (it == files.end()) cb(closure, LI_NOT_FOUND, nullptr);
    else cb(closure, 0, it->second.stamp.c_str());
  });
}

void FakeStorage::download(const char* path, const char* local, LIStampCallback cb, void* closure) {
  std::string p = path, l = local;
  calls.push_back("get " + p);
  int fail = TakeFailure(this, p);
  Later([this, p, l, cb, closure, fail] {
    auto it = files.find(p);
    // On a failure the local file is left untouched.
    if (fail || it == files.end()) {
      cb(closure, fail ? fail : LI_NOT_FOUND, nullptr);
      return;
    }
    cvtest::WriteFile(l, it->second.bytes);
    cb(closure, 0, it->second.stamp.c_str());
  });
}

void FakeStorage::upload(const char* path, const char* local, LIStampCallback cb, void* closure) {
  std::string p = path, l = local;
  calls.push_back("put " + p);
  int fail = TakeFailure(this, p);
  Later([this, p, l, cb, closure, fail] {
    if (fail) {
      cb(closure, fail, nullptr);
      return;
    }
    // The local file is read when the reply is due and not when the upload is asked for. Stamps
    // count up from next: the first upload gets "100", the second "101".
    files[p] = {cvtest::ReadFile(l), std::to_string(next++)};
    cb(closure, 0, files[p].stamp.c_str());
  });
}

// A malloc copy, since callers release the result with free.
char* FakeStorage::describe() { return strdup("fake://store/ann"); }

void FakeStorage::enumerateFolder(const char* path, LIListCallback cb, void* closure) {
  std::string p = std::string(path) + "/";
  calls.push_back("list " + std::string(path));
  Later([this, p, cb, closure] {
    auto* list = new LIFolderList;
    // Lists direct children only, without the folder's name: for "news", the file "news/a" is
    // listed as "a", and "news/b/c" is skipped for its further slash.
    for (auto& [name, copy] : files)
      if (name.compare(0, p.size(), p) == 0 && name.find('/', p.size()) == std::string::npos)
        list->add(name.c_str() + p.size(), 0, copy.stamp.c_str());
    cb(closure, 0, list);
  });
}

void FakeStorage::verifyLogin(LIResultCallback cb, void* closure) {
  calls.push_back("verify");
  int r = verifyResult;
  Later([cb, closure, r] { cb(closure, r); });
}

void FakeStorage::deleteFile(const char* path, LIResultCallback cb, void* closure) {
  std::string p = path;
  calls.push_back("delete " + p);
  // The erase gives the number of entries removed, so 0 means there was no such file. Planned
  // failures are not consulted here.
  Later([this, p, cb, closure] { cb(closure, files.erase(p) ? 0 : LI_NOT_FOUND); });
}

int FakeStorage::Count(const std::string& prefix) const {
  int n = 0;
  // Matches by prefix: "put " counts all uploads, and "put a" would also count one of "ab".
  for (auto& c : calls) n += c.compare(0, prefix.size(), prefix) == 0;
  return n;
}

// ---- the fixture --------------------------------------------------------------
void RoamingTest::SetUp() {
  LI_ResetForTests();
  PREF_Cleanup();
  ASSERT_EQ(PREF_Init(nullptr), 1);
  XP_SetProfileDirectory(dir_.path().c_str());
  PREF_WriteString("profile.directory", dir_.path().c_str());
  InstallTimers();
  InstallDialog();
}

void RoamingTest::TearDown() {
  // Pending callbacks run while the state they refer to still exists. The second drain runs what
  // the reset itself queued, before the timer hooks are taken away.
  Drain();
  LI_ResetForTests();
  Drain();
  FE_ResetEventOps();
  FE_ResetRoamingOps();
  PREF_Cleanup();
}

void RoamingTest::WriteLocal(const std::string& name, const std::string& bytes, time_t mtime) {
  ASSERT_TRUE(cvtest::WriteFile(Local(name), bytes));
  // Zero leaves the file with the time at which it was written.
  if (mtime) {
    struct utimbuf t = {mtime, mtime};
    utime(Local(name).c_str(), &t);
  }
}

}  // namespace roamtest

#include <chrono>
#include <thread>

#include "net/netconnect.h"
#include "net/netload.h"
#include "net/protocols/http.h"

namespace roamtest {

bool RunUntil(const std::function<bool()>& done) {
  // Real time, unlike the virtual clock of the timer queue.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    bool busy = NET_PollConnections(-1, 2) != 0;
    // Drain stands first so that it runs every round; with busy in front, the short circuit would
    // hold back the timers as long as the network had work.
    busy = Drain(1) > 0 || busy;
    if (!busy) std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  return true;
}

void StartNet() {
  NET_HTTPCloseIdleSockets();
  NET_ClearDNSCache();
  NET_RegisterHTTPModule();
}

void StopNet() {
  NET_HTTPCloseIdleSockets();
  NET_ClearDNSCache();
}

bool RawServer::Start(const std::vector<std::vector<std::string>>& replies) {
  std::string script =
      "import socket, sys, time, json\n"
      "replies = json.load(open(sys.argv[2]))\n"
      "s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
      "s.bind(('127.0.0.1', int(sys.argv[1]))); s.listen(8)\n"
      "for pieces in replies:\n"
      "    c, _ = s.accept(); data = b''\n"
      "    while b'\\r\\n\\r\\n' not in data:\n"
      "        more = c.recv(4096)\n"
      "        if not more: break\n"
      "        data += more\n"
      "    try:\n"
      "        for i, p in enumerate(pieces):\n"
      "            if i: time.sleep(0.2)\n"
      "            c.sendall(p.encode('latin-1'))\n"
      "    except OSError: pass\n"
      "    c.close()\n";
  // The first connection is WaitForPort's probe.
  std::string json = "[[\"\"]";
  // Builds the JSON by hand after the probe's empty reply: one reply of the pieces "a" and "b"
  // gives [[""],["a","b"]].
  for (size_t i = 0; i < replies.size(); ++i) {
    json += ",[";
    for (size_t j = 0; j < replies[i].size(); ++j) {
      json += j ? ",\"" : "\"";
      for (char ch : replies[i][j]) {
        if (ch == '"' || ch == '\\') json += '\\', json += ch;
        else if (ch == '\r') json += "\\r";
        else if (ch == '\n') json += "\\n";
        else json += ch;
      }
      json += "\"";
    }
    json += "]";
  }
  json += "]";
  port_ = cvtest::FreePort();
  // Both files must be complete before the process starts, as the script loads the replies before
  // it listens.
  if (!cvtest::WriteFile(dir_ / "server.py", script) || !cvtest::WriteFile(dir_ / "replies.json", json)) return false;
  if (!proc_.Start({"python3", dir_ / "server.py", std::to_string(port_), dir_ / "replies.json"}, dir_ / "log", {},
                   true))
    return false;
  return cvtest::WaitForPort(port_);
}

}  // namespace roamtest
