// Whole IMAP loads driven as the network library drives them: a load
// record with a collecting stream and a window, one service call per poll,
// and a scripted IMAP server that signs in "pw" and answers what the test
// sets up.
#pragma once

#include <gtest/gtest.h>
#include "mail/protocols/imap/tests/imaploads.h"
#include "mail/protocols/tests/imapmaildouble.h"
#include "mail/protocols/tests/lineserver.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapload.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/rtinit.h"
#include "runtime/viewcontext.h"

namespace imaptest {

// What the loads' windows were shown (alerts are recorded by the test
// binary's FE_ShowAlert).
inline std::vector<std::string>& Alerts() {
  static std::vector<std::string> v;
  return v;
}
inline std::vector<std::string>& Progress() {
  static std::vector<std::string> v;
  return v;
}

struct Load {
  ImapTestEntry t;
  ViewContextOps ops{};
  ViewContext context{};
  int result = 0;
  explicit Load(const std::string& address) : t(address.c_str(), -1) {
    ops.showProgressText = [](ViewContext*, const char* text) { Progress().push_back(text ? text : ""); };
    context.ops = &ops;
    context.type = VC_Mail;
    t.entry.context = &context;
    t.entry.kind = URL_IMAP;
  }
  ConnectionEntry* e() { return &t.entry; }
  TSkeinwalkImapConnection* Connection() {
    auto* d = static_cast<ImapConnectionData*>(t.entry.protocolData);
    return d ? d->connection : nullptr;
  }
};

// One service call as a poll of the network library gives it: only when the
// socket is readable, events are queued or the thread is working.
inline int Serve(Load& l) {
  TSkeinwalkImapConnection* c = l.Connection();
  if (c && c->IsIoBlocked() && c->EventQueue()->EventCount() == 0) {
    int fd = c->Socket();
    pollfd p{fd, POLLIN, 0};
    if (fd > 0 && poll(&p, 1, 10) == 0) {
      PR_ThreadYield();
      return 0;
    }
  }
  int r = NET_ProcessIMAP4(l.e());
  PR_ThreadYield();
  if (c && !c->IsIoBlocked()) PR_ThreadSleep(1000);
  return r;
}

// Runs loads to their ends; false when the guard bound passed first.
inline bool RunAll(std::vector<Load*> loads, int seconds = 60) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (Load* l : loads) l->result = NET_IMAP4Load(l->e());
  for (;;) {
    bool open = false;
    for (Load* l : loads) {
      if (l->result < 0) continue;
      l->result = Serve(*l);
      open = open || l->result >= 0;
    }
    if (!open) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
  }
}

// Lets every remaining connection thread end.
inline void EndAllConnections() {
  auto first = []() -> TSkeinwalkImapConnection* {
    const auto& live = IMAP_LiveConnections();
    return live.empty() ? nullptr : live.front();
  };
  cvtest::PumpImap(
      first, [] { return IMAP_LiveConnections().empty(); }, 30);
}

inline void SetIntPref(const char* name, int32_t value) {
  PREF_SetValue(name, PREF_IntValue(value), PREF_INT, PREF_SETUSER);
}

class ImapLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PR_Init("main", 24, 0, 0);
    static bool prefs = PREF_Init(nullptr) == 1;
    (void)prefs;
    IMAP_ModuleStart();
    IMAP_ForgetPrefs();
    IMAP_HostInfoDestroyAll();
    Sink() = Collected{};
    Alerts().clear();
    Progress().clear();
    mail.Install();
  }
  void TearDown() override {
    mail.CloseCache();
    EndAllConnections();
    IMAP_HostInfoDestroyAll();
  }
  ImapMailDouble mail;
};

// A scripted server that signs in anyone with password "pw" and answers
// the commands these loads send.
struct Scripted {
  // Untagged answers by the command as sent (tag cut, lower case).
  std::map<std::string, std::string> answers;
  // Commands (by prefix, lower case) answered NO.
  std::set<std::string> refused;
  LineServer server;
  std::string capability = "* CAPABILITY IMAP4rev1\r\n";
  bool copyFails = false;
  // The APPEND in progress and what its literal carried.
  long literalLeft = 0;
  std::string appendTag, literal;
  uint32_t appendUid = 42;
  bool appendUidCode = true;  // whether the APPEND's OK carries APPENDUID
  explicit Scripted(const std::string& greeting = "* OK ready\r\n") {
    server.greeting = greeting;
    server.connections = 4;
    server.rule = [this](int, const std::string& line) -> std::string {
      // The literal of an APPEND: its lines are counted, not answered.
      if (literalLeft > 0) {
        literal += line + "\n";
        literalLeft -= static_cast<long>(line.size()) + 2;
        if (literalLeft > 0) return "";
        literalLeft = 0;
        if (!appendUidCode) return appendTag + " OK appended\r\n";
        return appendTag + " OK [APPENDUID 7 " + std::to_string(appendUid) + "] appended\r\n";
      }
      std::string tag = line.substr(0, line.find(' '));
      std::string rest = line.size() > tag.size() ? line.substr(tag.size() + 1) : "";
      std::string lower = rest;
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      if (tag == "xxxx") return "<close>";
      for (const auto& r : refused)
        if (lower.rfind(r, 0) == 0) return tag + " NO refused\r\n";
      if (auto it = answers.find(lower); it != answers.end()) return it->second + tag + " OK done\r\n";
      if (lower.rfind("capability", 0) == 0) return capability + tag + " OK done\r\n";
      if (lower.rfind("login", 0) == 0)
        return lower.find("\"pw\"") != std::string::npos ? tag + " OK in\r\n" : tag + " NO wrong\r\n";
      if (lower.rfind("select", 0) == 0)
        return "* 3 EXISTS\r\n* 0 RECENT\r\n* OK [UIDVALIDITY 7] ok\r\n" + tag + " OK [READ-WRITE] selected\r\n";
      if (lower.rfind("uid copy", 0) == 0) return tag + (copyFails ? " NO no room\r\n" : " OK copied\r\n");
      if (lower.rfind("append", 0) == 0) {
        size_t open = lower.rfind('{');
        literalLeft = std::stol(lower.substr(open + 1)) + 2;  // with the closing CR LF
        appendTag = tag;
        literal.clear();
        return lower.find("+}") != std::string::npos ? "" : "+ go ahead\r\n";
      }
      if (lower.rfind("logout", 0) == 0) return "* BYE bye\r\n" + tag + " OK bye\r\n";
      return tag + " OK done\r\n";
    };
  }
  std::string Host() { return "127.0.0.1:" + std::to_string(server.Start()); }
  // The commands the client sent, without their tags.
  std::vector<std::string> Commands() {
    std::vector<std::string> out;
    for (auto& l : server.Lines()) {
      std::string rest = l.substr(l.find(' ') + 1);
      std::transform(rest.begin(), rest.end(), rest.begin(), ::tolower);
      out.push_back(rest);
    }
    return out;
  }
  int Count(const std::string& prefix) {
    int n = 0;
    for (auto& c : Commands()) n += c.rfind(prefix, 0) == 0;
    return n;
  }
};

}  // namespace imaptest
