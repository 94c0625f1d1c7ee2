// IMAP connections kept open between loads, keyed by the folder they have
// selected (or by their server alone), so that the next load for that
// folder or server skips connect, login and select. Inbox connections are
// never dropped to make room and do not count toward the limit
// ("mail.imap.max_cached_connections", default 10); a connection kept
// longer than "mail.imap.connection_timeout" (default 1740 seconds) is
// closed instead of reused. Main thread only. The list owns the
// connections it keeps and ends them (IMAP_EndConnection) when it drops
// them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TSkeinwalkImapConnection;

class MSG_CachedConnectionList {
 public:
  // shownByPane tells whether a pane of the mail root shows a folder; a
  // folder no pane shows is the first to go when the list is full.
  explicit MSG_CachedConnectionList(std::function<bool(const std::string& folder)> shownByPane = {});
  ~MSG_CachedConnectionList();
  MSG_CachedConnectionList(const MSG_CachedConnectionList&) = delete;
  MSG_CachedConnectionList& operator=(const MSG_CachedConnectionList&) = delete;

  // folder "" is a server-level connection. False: not kept, the caller
  // closes the connection.
  bool AddConnection(TSkeinwalkImapConnection* connection, const std::string& folder, const std::string& host);
  // The kept connection for the folder (else one of the server), handed
  // to the caller; null when none or only an expired one was kept.
  TSkeinwalkImapConnection* TakeConnection(const std::string& folder, const std::string& host);
  bool HasConnection(const std::string& folder, const std::string& host, int32_t* index);
  // Every connection of the host ("" every host) is ended.
  void CloseHostConnections(const std::string& host);
  void FolderReleased(const std::string& folder);
  void FolderDeleted(const std::string& folder);
  int32_t CountedConnections() const;
  int32_t Size() const { return static_cast<int32_t>(entries_.size()); }

 private:
  struct Entry {
    TSkeinwalkImapConnection* connection;
    std::string folder;
    std::string host;
    int64_t keptSince;
  };
  static bool IsInbox(const std::string& folder);
  void Drop(size_t index);

  std::vector<Entry> entries_;
  int32_t serverLevelCount_ = 0;
  std::function<bool(const std::string&)> shownByPane_;
};
