// The address book's mail side: mailing the selection, adding an entry from
// a "mailto:?to=" address, and expanding nicknames in an address list. The
// mail library splits and joins the addresses.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "history/bmint.h"
#include "mail/store/msgaddr.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"

namespace {

// Copies the library's C string and frees it. A NULL result becomes an empty string, which Add
// then leaves out.
std::string Joined(const std::string& name, const std::string& mailbox) {
  char* j = MSG_JoinNameAndMailbox(name.c_str(), mailbox.c_str());
  std::string out = j ? j : "";
  std::free(j);
  return out;
}

// Empty parts are dropped so that Join does not produce two separators in a row.
void Add(std::vector<std::string>& parts, const std::string& part) {
  if (!part.empty()) parts.push_back(part);
}

// Every mail address inside a folder, at any depth, each entry once.
void MailAddressesIn(BMK_Node* folder, std::vector<std::string>& parts) {
  for (BMK_Node* c = folder->firstChild; c; c = c->next) {
    // The entry shown for c can be another node. The walked flag is set on that node, so an
    // address reached by two ways is added once. Callers must clear the flags over the whole tree
    // before the first call.
    BMK_Node* s = const_cast<BMK_Node*>(BMK_Shown(c));
    if (s->flags & BMK_FlagMailWalked) continue;
    if (s->kind == BMK_MailAddress) {
      s->flags |= BMK_FlagMailWalked;
      Add(parts, Joined(s->name, s->address));
    } else if (s->kind == BMK_Folder && c->kind == BMK_Folder) {
      // Marked before going down, so a folder met again is not walked twice. The test above also
      // wants c itself to be a folder, so one merely shown through another entry is not entered.
      s->flags |= BMK_FlagMailWalked;
      MailAddressesIn(s, parts);
    }
  }
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  // The separator goes before each part but the first: "a" and "b" give "a, b".
  for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

}  // namespace

void BMK_MailToSelection(ViewContext* context) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w || !w->root) return;
  // Flags left by an earlier walk would hide addresses, so all are cleared first.
  for (BMK_Node* e = w->root; e; e = BMK_Following(e, false)) e->flags &= ~BMK_FlagMailWalked;
  std::vector<std::string> parts;
  for (BMK_Node* e = w->root; e; e = BMK_Following(e, false)) {
    if (!(e->flags & BMK_FlagSelected)) continue;
    BMK_Node* s = const_cast<BMK_Node*>(BMK_Shown(e));
    // When a folder and an entry inside it are both selected, the entry may already have been
    // added through the folder.
    if (s->flags & BMK_FlagMailWalked) continue;
    if (s->kind == BMK_MailAddress) {
      s->flags |= BMK_FlagMailWalked;
      Add(parts, Joined(s->name, s->address));
    } else if (s->kind == BMK_Folder) {
      s->flags |= BMK_FlagMailWalked;
      // A folder with a nickname is mailed by that nickname alone; without one, the addresses
      // inside it are listed.
      if (!s->nickname.empty()) Add(parts, Joined(s->name, s->nickname));
      else MailAddressesIn(s, parts);
    }
  }
  if (parts.empty()) return;
  // The joined list contains commas and blanks and becomes part of a URL, so it is encoded first.
  char* encoded = NET_PercentEncode(Join(parts).c_str(), 4);
  if (!encoded) return;
  std::string address = std::string("mailto:?to=") + encoded;
  std::free(encoded);
  URLRecord* r = NET_AllocURLRecord(address.c_str(), 2);
  if (!r) return;
  r->internalLoad = 1;
  FE_OpenURLInContext(context, r);
}

void BMK_AddFromMailto(ViewContext* context, const char* mailto) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  const char* prefix = "mailto:?to=";
  // The prefix must match exactly, case included, and the window must be an address book;
  // otherwise nothing happens.
  if (!w || !w->addressBook || !mailto || std::strncmp(mailto, prefix, std::strlen(prefix)) != 0) return;
  std::string text = mailto + std::strlen(prefix);
  // Cut before decoding, so that an ampersand encoded as %26 inside the address survives.
  size_t amp = text.find('&');
  if (amp != std::string::npos) text.erase(amp);
  // The decoder works in place and needs a writable, terminated buffer.
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  NET_DecodePercent(buffer.data());
  char* names = nullptr;
  char* mailboxes = nullptr;
  int n = MSG_SplitAddressList(buffer.data(), &names, &mailboxes);
  // The library returns the names and the mailboxes as strings packed one after another. Reading
  // each block as a C string takes the first address; further ones are ignored.
  std::string name = n > 0 && names ? names : "";
  std::string mailbox = n > 0 && mailboxes ? mailboxes : "";
  std::free(names);
  std::free(mailboxes);
  if (mailbox.empty()) return;
  BMK_Node* root = BMK_Root(context);
  // Looks at the top level of the book. An address already there is selected instead of being
  // added a second time.
  for (BMK_Node* c = root->firstChild; c; c = c->next)
    if (c->kind == BMK_MailAddress && c->address == mailbox) {
      BMK_MarkSelected(context, c, true, false, true);
      BMK_TellEditProperties(w);
      return;
    }
  BMK_Node* e = BMK_NewMailEntry(name.c_str(), mailbox.c_str());
  e->flags |= BMK_FlagNew;
  // The insertion, the new selection and the redraw are enclosed in one batch.
  BMK_BeginBatch(context);
  BMK_InsertSorted(context, root, e);
  BMK_MarkSelected(context, e, true, false, true);
  BMK_RedrawLines(context, 0, 0);
  BMK_EndBatch(context);
  BMK_TellEditProperties(w);
}

// Returns a new string to be released with free, or nullptr when no nickname matched, in which
// case the caller's own list stands unchanged.
char* BMK_ExpandAddressList(ViewContext* context, const char* list, bool expandFolders) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w || !w->addressBook || !list) return nullptr;
  char* names = nullptr;
  char* mailboxes = nullptr;
  int n = MSG_SplitAddressList(list, &names, &mailboxes);
  if (n <= 0) {
    std::free(names);
    std::free(mailboxes);
    return nullptr;
  }
  // Cleared once for the whole list, so two expanded folders that share an entry contribute it
  // once.
  for (BMK_Node* e = w->root; e; e = BMK_Following(e, false)) e->flags &= ~BMK_FlagMailWalked;
  std::vector<std::string> parts;
  bool matched = false;
  const char* name = names;
  const char* mailbox = mailboxes;
  for (int i = 0; i < n; i++) {
    std::string nm = name ? name : "", mb = mailbox ? mailbox : "";
    // Steps over the string and its terminator to the next one in the packed block.
    if (name) name += std::strlen(name) + 1;
    if (mailbox) mailbox += std::strlen(mailbox) + 1;
    BMK_Node* found = nullptr;
    // An item with an @ is a full address and is not looked up. Others are lowered before the
    // lookup, so "Bob" and "bob" find the same entry.
    if (mb.find('@') == std::string::npos) {
      std::string key = mb;
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      auto it = w->nicknames.find(key);
      if (it != w->nicknames.end()) found = it->second;
    }
    if (!found) {
      // Items that are not nicknames stay in the list, in their place.
      parts.push_back(nm.empty() ? mb : Joined(nm, mb));
      continue;
    }
    matched = true;
    if (found->kind == BMK_MailAddress) {
      parts.push_back(Joined(found->name, found->address));
    } else if (found->kind == BMK_Folder) {
      // Either the folder's addresses replace the nickname, or the folder stays a single item made
      // of its name and nickname.
      if (expandFolders) MailAddressesIn(found, parts);
      else parts.push_back(Joined(found->name, found->nickname));
    }
  }
  std::free(names);
  std::free(mailboxes);
  if (!matched) return nullptr;
  return strdup(Join(parts).c_str());
}
