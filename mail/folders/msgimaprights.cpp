// Rights letters: l lookup, r read, s keep seen state, w write flags,
// i insert, p post, c create subfolders, d delete messages, a administer.
// "anyone" stands for every user. l is never cached.
#include "mail/folders/msgimaprights.h"

#include <cstring>

#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "runtime/fe_msg.h"

namespace {

// Keeps one string of rights letters per user and mirrors the user's own rights into bits of the
// folder's summary flags through a single letter-to-bit table. The constructor turns set bits back
// into letters; SetRights stores the string first and then rewrites the bits from what MayOwn
// answers. A question looks at the user's entry, then at "anyone", then takes a fallback, so the
// user himself holds each right while nothing is known.
struct CachedRight {
  char letter;
  uint32_t bit;
};
constexpr CachedRight kCached[] = {{'r', 0x800},  {'s', 0x1000},  {'w', 0x2000},  {'i', 0x4000},
                                   {'p', 0x8000}, {'c', 0x10000}, {'d', 0x20000}, {'a', 0x40000}};

}  // namespace

ImapFolderRights::ImapFolderRights(MSG_IMAPFolderInfoMail* folder) : fFolder(folder) {
  // Flags of 0x1800 load as "rs". With none of the bits set no entry is made, so the rights stay
  // unknown and not empty.
  uint32_t flags = folder ? folder->SummaryFolderFlags() : 0;
  std::string own;
  for (const CachedRight& c : kCached)
    if (flags & c.bit) own += c.letter;
  if (!own.empty()) fRights[UserOf(nullptr)] = own;
}

std::string ImapFolderRights::UserOf(const char* user) const {
  if (user) return user;
  MSG_IMAPHost* host = fFolder ? fFolder->Host() : nullptr;
  return host && host->UserName() ? host->UserName() : "";
}

// Null rights are stored as an empty string, which is a known entry granting nothing. A change to
// "anyone" also rewrites the bits, because the own rights fall back on it.
bool ImapFolderRights::SetRights(const char* user, const char* rights) {
  std::string who = UserOf(user);
  fRights[who] = rights ? rights : "";
  if (who == UserOf(nullptr) || who == "anyone") WriteOwnRightsCache();
  return true;
}

const char* ImapFolderRights::RightsOf(const char* user) const {
  auto it = fRights.find(UserOf(user));
  return it == fRights.end() ? nullptr : it->second.c_str();
}

// The user's entry replaces that of "anyone" and is not merged with it: own "lr" beside "lrs" for
// "anyone" denies 's'.
bool ImapFolderRights::HasRight(const char* user, char letter, bool fallback) const {
  const char* rights = RightsOf(user);
  if (!rights) rights = RightsOf("anyone");
  if (!rights) return fallback;
  return strchr(rights, letter) != nullptr;
}

bool ImapFolderRights::IsShared() const { return fRights.size() > 1 || fRights.count("anyone"); }

bool ImapFolderRights::HasFullRights() const {
  for (char letter : std::string("rwiacdlsp"))
    if (!MayOwn(letter)) return false;
  return true;
}

std::string ImapFolderRights::RightsText() const {
  if (HasFullRights()) return FE_MessageText(kMsgFullControl);
  struct Name {
    char letter;
    int id;
  } names[] = {{'r', 15419}, {'w', 15421}, {'i', 15422}, {'l', 15418}, {'s', 15420},
               {'d', 15425}, {'c', 15424}, {'p', 15423}, {'a', 15426}};
  std::string out;
  for (const Name& n : names) {
    if (!MayOwn(n.letter)) continue;
    if (!out.empty()) out += ", ";
    out += FE_MessageText(n.id);
  }
  return out;
}

// Runs only after an own or "anyone" entry was stored, so the answer for unknown rights never
// reaches the bits. Flags outside the table are kept, except the top bit, which is cleared.
void ImapFolderRights::WriteOwnRightsCache() {
  if (!fFolder) return;
  uint32_t flags = fFolder->SummaryFolderFlags() & ~0x80000000u;
  for (const CachedRight& c : kCached) {
    if (MayOwn(c.letter)) flags |= c.bit;
    else flags &= ~c.bit;
  }
  fFolder->SetSummaryFolderFlags(flags);
}
