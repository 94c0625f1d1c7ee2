// The back/forward history of a pane. Entries are kept, oldest first, with
// the index of the current one (-1 when there is none, or the walk ran off
// the front; the entry count when it ran off the end).
#include "mail/panes/msghist.h"

#include <new>

#include "mail/folders/msgfinfo.h"
#include "mail/store/maildb.h"

// Keeps a browser-like trail of folder and message key pairs and walks it in both directions.
// AddEntry records visits, while GoBack and GoForward share Step, which passes over entries whose
// message can no longer be found. Both paths keep current_ in line with currentFolder_ and
// currentKey_, the pair last visited. Step also sets navigation_, and AddEntry records nothing
// while that is nonzero.
BacktrackManager::~BacktrackManager() = default;

int BacktrackManager::AddEntry(MSG_FolderInfo* folder, MessageKey key) {
  if (navigation_ != 0) return 0;
  const int32_t n = EntryCount();
  // A visit equal to the current entry or a direct neighbour adds no second entry.
  for (int32_t at : {current_, current_ - 1, current_ + 1}) {
    if (at < 0 || at >= n) continue;
    if (entries_[at].folder == folder && entries_[at].key == key) {
      currentFolder_ = folder;
      currentKey_ = key;
      return 0;
    }
  }
  // Later entries are kept, not cut off: with A B C and current_ 1, adding D gives A B D C and
  // current_ 2. From -1 the entry goes to the front.
  int32_t insertAt = current_ < 0 ? 0 : current_ + 1;
  if (insertAt > n) insertAt = n;
  try {
    entries_.insert(entries_.begin() + insertAt, Entry{folder, key});
  } catch (const std::bad_alloc&) {
    return -207;
  }
  current_ = insertAt;
  currentFolder_ = folder;
  currentKey_ = key;
  return 0;
}

// Tests keys only and opens no summary, so true does not promise that Step will find the message.
bool BacktrackManager::CanGoBack() const {
  for (int32_t k = (current_ > EntryCount() ? EntryCount() : current_) - 1; k >= 0; --k)
    if (entries_[k].key != kMsgKeyNone) return true;
  return false;
}

bool BacktrackManager::CanGoForward() const {
  for (int32_t k = current_ + 1; k < EntryCount(); ++k)
    if (entries_[k].key != kMsgKeyNone) return true;
  return false;
}

bool BacktrackManager::MessageExists(MSG_FolderInfo* folder, MessageKey key) {
  if (!folder) return false;
  // Newsgroup messages are assumed present, without a lookup.
  if (folder->FlagWord() & folderflag::kNewsgroup) return true;
  if (folder->FolderKind() != 0) return false;
  MailDB* db = nullptr;
  if (MailDB::OpenSummary(static_cast<MSG_FolderInfoMail*>(folder)->Path(), false, &db, false) != 0 || !db)
    return false;
  bool found = db->ContainsKey(key);
  db->Close(false);
  return found;
}

MessageKey BacktrackManager::Step(int direction, MSG_FolderInfo** folder) {
  navigation_ = direction < 0 ? 1 : 2;
  const int32_t n = EntryCount();
  int32_t k = current_ + direction;
  if (direction < 0 && k >= n) k = n - 1;
  int32_t examined = -1;
  int32_t taken = -1;
  for (; k >= 0 && k < n; k += direction) {
    examined = k;
    const Entry& e = entries_[k];
    if (e.folder == currentFolder_) {
      if (e.key != currentKey_ && MessageExists(e.folder, e.key)) {
        taken = k;
        break;
      }
    } else if (MessageExists(e.folder, e.key)) {
      taken = k;
      break;
    }
  }
  if (examined < 0) return kMsgKeyNone;
  // Entries were examined but none qualified: the last one examined is returned anyway, and
  // current_ moves past that end. Stepping back from 1 with entry 0's message gone returns entry
  // 0's key and leaves current_ at -1.
  if (taken < 0) {
    taken = examined;
    current_ = direction < 0 ? -1 : n;
  } else {
    current_ = taken;
  }
  const Entry& chosen = entries_[taken];
  // The caller's folder is written only when it changes, so it must hold a usable value
  // beforehand.
  if (chosen.folder != currentFolder_ && folder) *folder = chosen.folder;
  currentFolder_ = chosen.folder;
  currentKey_ = chosen.key;
  return chosen.key;
}

MessageKey BacktrackManager::GoBack(MSG_FolderInfo** folder) { return Step(-1, folder); }
MessageKey BacktrackManager::GoForward(MSG_FolderInfo** folder) { return Step(1, folder); }

void BacktrackManager::Clear() {
  entries_.clear();
  current_ = -1;
  currentKey_ = kMsgKeyNone;
  currentFolder_ = nullptr;
}

void BacktrackManager::RemoveFolder(MSG_FolderInfo* folder) {
  // Runs from the end so that erasing shifts no index still to be visited. Removing X from X A X B
  // with current_ 3 leaves A B and current_ 1, still B.
  for (int32_t k = EntryCount() - 1; k >= 0; --k) {
    if (entries_[k].folder != folder) continue;
    if (k == current_) {
      current_ = -1;
      currentKey_ = kMsgKeyNone;
      currentFolder_ = nullptr;
    } else if (k < current_) {
      --current_;
    }
    entries_.erase(entries_.begin() + k);
  }
}
