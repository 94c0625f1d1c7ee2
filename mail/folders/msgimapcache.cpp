// Kept IMAP connections; see msgimapcache.h. Entries are oldest first.
#include "mail/folders/msgimapcache.h"

#include <strings.h>

#include "mail/protocols/imap/imapload.h"
#include "prefs/prefapi.h"
#include "runtime/rttime.h"

namespace {

// Keeps idle IMAP connections in one vector, oldest first, and hands them back to later loads.
// AddConnection appends a connection, after trying to make room when the limit is reached;
// TakeConnection finds one through HasConnection and removes it without ending it. Other removals
// go through Drop, which ends the connection. serverLevelCount_ is kept by hand beside the vector,
// so code that adds or removes an entry with an empty folder has to consider it too.
int32_t Limit() {
  int32_t n = 10;
  if (PREF_ReadInt("mail.imap.max_cached_connections", &n) != 0) n = 10;
  return n;
}

int64_t Timeout() {
  int32_t seconds = 1740;
  if (PREF_ReadInt("mail.imap.connection_timeout", &seconds) != 0) seconds = 1740;
  return seconds;
}

}  // namespace

MSG_CachedConnectionList::MSG_CachedConnectionList(std::function<bool(const std::string&)> shownByPane)
    : shownByPane_(std::move(shownByPane)) {}

MSG_CachedConnectionList::~MSG_CachedConnectionList() { CloseHostConnections(""); }

bool MSG_CachedConnectionList::IsInbox(const std::string& folder) { return strcasecmp(folder.c_str(), "INBOX") == 0; }

void MSG_CachedConnectionList::Drop(size_t index) {
  IMAP_EndConnection(entries_[index].connection);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
}

int32_t MSG_CachedConnectionList::CountedConnections() const {
  int32_t n = 0;
  for (const Entry& e : entries_) n += e.folder.empty() || !IsInbox(e.folder);
  return n;
}

bool MSG_CachedConnectionList::AddConnection(TSkeinwalkImapConnection* connection, const std::string& folder,
                                             const std::string& host) {
  int32_t limit = Limit();
  // At most one entry goes: the oldest that has a folder, is not an Inbox and is not shown by a
  // pane. With a limit of 10 and ten counted entries this leaves nine, and the new one becomes the
  // tenth. If no entry qualifies the count stays at ten and the connection is refused below.
  if (CountedConnections() >= limit) {
    for (size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      if (!e.folder.empty() && !IsInbox(e.folder) && !(shownByPane_ && shownByPane_(e.folder))) {
        Drop(i);
        break;
      }
    }
  }
  if (CountedConnections() >= limit || (folder.empty() && serverLevelCount_ > 1)) return false;
  entries_.push_back({connection, folder, host, PR_TimeNowSeconds()});
  if (folder.empty()) ++serverLevelCount_;
  return true;
}

bool MSG_CachedConnectionList::HasConnection(const std::string& folder, const std::string& host, int32_t* index) {
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (e.folder != folder || e.host != host) continue;
    if (e.folder.empty() && serverLevelCount_ > 0) --serverLevelCount_;
    if (PR_TimeNowSeconds() - e.keptSince >= Timeout()) {
      Drop(i);
      return false;
    }
    if (index) *index = static_cast<int32_t>(i);
    return e.connection != nullptr;
  }
  return false;
}

TSkeinwalkImapConnection* MSG_CachedConnectionList::TakeConnection(const std::string& folder, const std::string& host) {
  int32_t index = -1;
  if (HasConnection(folder, host, &index)) {
    TSkeinwalkImapConnection* c = entries_[static_cast<size_t>(index)].connection;
    // Erased without Drop: the caller owns the connection from here on, so it must stay open.
    entries_.erase(entries_.begin() + index);
    return c;
  }
  // The second try asks for the empty folder, so the recursion ends there.
  if (!folder.empty()) return TakeConnection("", host);
  return nullptr;
}

void MSG_CachedConnectionList::CloseHostConnections(const std::string& host) {
  // Runs backwards because Drop moves the later entries down by one.
  for (size_t i = entries_.size(); i-- > 0;) {
    if (!host.empty() && entries_[i].host != host) continue;
    if (entries_[i].folder.empty() && serverLevelCount_ > 0) --serverLevelCount_;
    Drop(i);
  }
}

void MSG_CachedConnectionList::FolderReleased(const std::string& folder) {
  if (IsInbox(folder)) return;
  for (size_t i = entries_.size(); i-- > 0;)
    if (entries_[i].folder == folder) Drop(i);
}

void MSG_CachedConnectionList::FolderDeleted(const std::string& folder) {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].folder == folder) {
      Drop(i);
      return;
    }
}
