// A mail-client connection whose load is the test's own script, run on its
// "imapIOthread", with a collecting download stream for the main thread.
#pragma once

#include "tests/support/imap_mainthread.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "mail/protocols/imap/imapconn.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/rttime.h"

class ScriptedLoad : public TSkeinwalkImapConnection {
 public:
  explicit ScriptedLoad(const char* host) : TSkeinwalkImapConnection(host) { ServerState().SetFlagState(FlagState()); }
  ~ScriptedLoad() override {
    if (destroyed) *destroyed = true;
  }
  std::function<void(ScriptedLoad&)> body;
  bool served = false;
  bool* destroyed = nullptr;
  std::vector<std::string> written;
  void ServeCurrentLoad() override {
    if (body) body(*this);
    served = true;
  }
  int WriteCommand(const char* text) override {
    written.push_back(text);
    return TSkeinwalkImapConnection::WriteCommand(text);
  }
  using TIMAP4BlockingConnection::CommandBuffer;
  // Retunes as if the last chunk had taken that many seconds.
  void TestRetune(int32_t seconds) {
    chunkStartTime_ = static_cast<int32_t>(PR_TimeNowSeconds()) - seconds;
    RetuneChunkSize();
  }
};

// Runs `body` as the load of a fresh connection on the socket fd for the
// entry: `prepare` sets the connection up before its thread starts, then
// the main thread's events are pumped until the load is served and every
// event it posted has run, and the connection thread is ended. The seconds
// from the thread's start to the last event run (the tear-down not
// counted); what the body did is for the caller to check.
inline double RunScriptedLoad(int fd, ConnectionEntry* entry, const std::function<void(ScriptedLoad&)>& prepare,
                              std::function<void(ScriptedLoad&)> body, int seconds = 3600) {
  bool destroyed = false;
  auto* conn = new ScriptedLoad("127.0.0.1");
  conn->destroyed = &destroyed;
  conn->SetSocket(fd);
  if (prepare) prepare(*conn);
  conn->body = std::move(body);
  auto start = std::chrono::steady_clock::now();
  IMAP_StartConnectionThread(conn);
  conn->AssignActiveEntry(entry, false);
  auto current = [&]() -> TSkeinwalkImapConnection* { return destroyed ? nullptr : conn; };
  cvtest::PumpImap(
      current, [&] { return conn->served && conn->EventQueue()->EventCount() == 0; }, seconds);
  double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  conn->SignalEventQueueEmpty();
  conn->TellThreadToDie(true);
  cvtest::PumpImap(current, [&] { return destroyed; });
  return t;
}

// What the download streams of one test received, in order.
struct Collected {
  std::string bytes;
  int opened = 0;
  int completed = 0;
  int aborted = 0;
  unsigned readyLimit = 0;  // 0: take everything
};

inline Collected& Sink() {
  static Collected c;
  return c;
}

inline NetStream* CollectingConverter(OutputFormat, void*, URLRecord*, ViewContext* context) {
  ++Sink().opened;
  return NET_MakeStream(
      "collect",
      [](void*, const char* bytes, int32_t length) {
        Sink().bytes.append(bytes, static_cast<size_t>(length));
        return 0;
      },
      [](void*) { ++Sink().completed; }, [](void*, int) { ++Sink().aborted; },
      [](void*) -> unsigned { return Sink().readyLimit ? Sink().readyLimit : 1u << 20; }, nullptr, context);
}

inline constexpr OutputFormat kCollectFormat = 101;

// An entry for an IMAP load, its stream a collector.
struct ImapTestEntry {
  ConnectionEntry entry{};
  explicit ImapTestEntry(const char* address, int fd) {
    static bool registered = false;
    if (!registered) {
      NET_AddContentConverter("message/rfc822", kCollectFormat, nullptr, CollectingConverter);
      registered = true;
    }
    entry.record = NET_AllocURLRecord(address, 0);
    entry.record->internalLoad = 1;
    entry.socket = fd;
    entry.connectSocket = -1;
    entry.format = kCollectFormat;
  }
  ~ImapTestEntry() { NET_ReleaseURLRecord(entry.record); }
};

inline void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }
