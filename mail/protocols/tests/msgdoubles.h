// Test doubles of the mail library's calls made by the SMTP and NNTP
// modules: answers the tests set, and a log of what the modules reported.
#pragma once

#include <climits>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct MsgDoubles {
  bool wantsDsn = false;
  bool sendsReceipt = false;
  std::string storedPassword;  // obscured; empty: none
  std::map<std::string, std::string> compose;
  int composeOpened = 0;
  std::vector<std::string> calls;
  std::set<std::string> extensions;
  bool earlyAuth = false;
  int64_t lastListDate = 0;
  std::vector<std::string> xactiveQueue;
  std::string newsUser, newsPassword;  // obscured
  std::vector<std::string> subscribed;
  std::vector<std::pair<int32_t, int32_t>> chunks;
  std::vector<std::string> overview, headers, searchLines;
  std::string composeMessageId;
  int paneType = 6;
  bool knowArticle = false;
  std::string articleGroup;
  int32_t articleNumber = 0;
  int buildStatus = -1;
  std::string buildFile;
  std::string ownAddress = "Ann <ann@example.com>";
  int64_t freeBytes = INT64_MAX;
  void Reset() { *this = MsgDoubles(); }
  bool Called(const std::string& prefix) const {
    for (auto& c : calls)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  }
};
extern MsgDoubles g_msg;
