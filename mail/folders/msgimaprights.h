// The access rights of an IMAP folder (the server's ACL letters per user)
// and what follows from them: whether the folder is shared, what the user
// may do, the texts the folder properties show. The user's own rights are
// cached in the folder's summary flags so that they are known at the next
// start. Main thread.
#pragma once

#include <map>
#include <string>

class MSG_IMAPFolderInfoMail;

class ImapFolderRights {
 public:
  // Loads the cached own rights of the folder.
  explicit ImapFolderRights(MSG_IMAPFolderInfoMail* folder);

  // User null: the host's user. Rewrites the cache for the user himself
  // and for "anyone".
  bool SetRights(const char* user, const char* rights);
  // The text, or null when none is known.
  const char* RightsOf(const char* user) const;
  // The user's rights, else those of "anyone", else fallback.
  bool HasRight(const char* user, char letter, bool fallback) const;
  // The user himself: unknown rights count as held.
  bool MayOwn(char letter) const { return HasRight(nullptr, letter, true); }
  bool IsShared() const;
  bool HasFullRights() const;
  // "Full Control", or the names of the user's own rights joined by ", ";
  // empty when he holds none.
  std::string RightsText() const;
  int32_t Count() const { return static_cast<int32_t>(fRights.size()); }

 private:
  std::string UserOf(const char* user) const;
  void WriteOwnRightsCache();

  MSG_IMAPFolderInfoMail* fFolder;
  std::map<std::string, std::string> fRights;
};
