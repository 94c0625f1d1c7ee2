// A protocol engine whose server is a script: every command written gets
// the reply lines the test's responder gives for it, and every report the
// server state makes is recorded.
#pragma once

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "mail/protocols/imap/imapconn.h"

class ScriptedEngine : public TIMAP4BlockingConnection {
 public:
  using Responder = std::function<std::vector<std::string>(const std::string& command)>;
  Responder responder;
  std::deque<std::string> pending;
  std::vector<std::string> sent;
  std::vector<std::pair<std::string, bool>> lines;  // TakeMessageLine
  std::vector<std::string> notes;                   // stream framing, alerts, reports
  std::vector<ImapMailboxSpec> mailboxes;
  std::vector<std::string> mailboxPaths;
  std::vector<std::pair<uint16_t, uint32_t>> flagReports;
  TImapFlagAndUidState table{100};
  uint32_t streamedBytes = 0;

  ScriptedEngine() {
    StoreConnectionStatus(1);
    ServerState().SetFlagState(&table);
  }
  // Lines the server sends without being asked (a greeting, say).
  void Queue(std::vector<std::string> l) {
    for (auto& s : l) pending.push_back(s);
  }
  char* ReadLine() override {
    if (pending.empty()) {
      StoreConnectionStatus(-252);
      return nullptr;
    }
    StoreConnectionStatus(1);
    char* l = strdup(pending.front().c_str());
    pending.pop_front();
    return l;
  }
  int WriteCommand(const char* text) override {
    sent.push_back(text);
    if (responder) Queue(responder(text));
    return 0;
  }
  const char* HostName() override { return "scripted.host"; }
  void AlertUser(const char* text) override { notes.push_back(std::string("alert:") + text); }
  void AlertUserById(int32_t id) override { notes.push_back("alert-id:" + std::to_string(id)); }
  void AlertUserServerResponse(const char* line) override { notes.push_back(std::string("failed:") + line); }
  void OpenMessageStream(uint32_t size, const char*) override { notes.push_back("open:" + std::to_string(size)); }
  void TakeMessageLine(const char* text, bool chunkEnd) override {
    lines.push_back({text, chunkEnd});
    streamedBytes += static_cast<uint32_t>(strlen(text));
  }
  void CloseMessageStream() override { notes.push_back("close"); }
  void AbandonMessageStream() override { notes.push_back("abandon"); }
  void ReportDiscoveredMailbox(ImapMailboxSpec* spec) override {
    mailboxes.push_back(*spec);
    mailboxPaths.push_back(spec->path ? spec->path : "");
    mailboxes.back().path = nullptr;
    IMAP_FreeMailboxSpec(spec);
  }
  void ReportMessageFlags(uint16_t flags, uint32_t uid) override { flagReports.push_back({flags, uid}); }
  void ReportSearchHits(const char* line) override { notes.push_back(std::string("hits:") + line); }
  // Sends one raw command with the next tag and reads its answer.
  void Command(const std::string& rest) {
    IncrementTag();
    commandBuffer_ = std::string(Tag()) + " " + rest + "\r\n";
    WriteCommand(commandBuffer_.c_str());
    ParseResponse(nullptr);
  }
};
