// A recording mail library for IMAP loads: a mail root, one IMAP account,
// a connection cache of its own, and a log of what the module told it.
// Header-only, installed with Install() and removed with the destructor.
#pragma once

#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "mail/protocols/imap/imapconn.h"
#include "mail/protocols/imap/imapflags.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/imap/imapstate.h"
#include "net/netstream.h"

// Answers the IMAP module's mail library callbacks from plain fields that a test sets beforehand,
// and records what they were told in other fields the test reads afterwards. Install() hands over
// a table of lambdas that capture nothing; they find the live object through Current() at call
// time, so a field changed after Install() counts from the next callback on. Connections pass
// through the cache list: one callback adds them, another removes and returns them, and
// CloseCache() ends those left. Keep one double at a time and at a fixed address, since destroying
// any instance clears the shared pointer and the library.
struct ImapMailDouble {
  // Empty makes the callback return null, which stands for an account without a user name;
  // savedPassword works the same way.
  std::string user = "test";
  std::string savedPassword = "secret";
  bool hasRoot = true;
  // When false, a connection offered to the cache is refused before anything is stored or logged.
  bool cacheTakes = true;
  uint32_t summarySize = 0;
  struct Cached {
    std::string host, mailbox;
    // A raw pointer, held from the moment the connection is cached until it is taken out again or
    // CloseCache() ends it.
    TSkeinwalkImapConnection* connection;
  };
  // Kept in the order of arrival; a lookup takes the first entry that fits.
  std::vector<Cached> cache;
  // Lines in call order, a few words followed by the arguments. Tests compare these texts exactly,
  // so a changed wording here breaks them.
  std::vector<std::string> log;
  std::vector<int32_t> newMailStates;
  std::vector<int32_t> copyResults;
  // Runs parallel to discoveredFlags: one callback appends to both, so equal indexes describe the
  // same mailbox. A null path is recorded as an empty text.
  std::vector<std::string> discovered;
  std::vector<uint32_t> discoveredFlags;
  // UIDs whose headers the folder asks for after a selection.
  std::vector<uint32_t> wantHeaders;
  // Pairs of UID and flags from two sources: the whole flag table at a selection, and single flag
  // reports. Both append, so a UID can occur more than once and the later pair is the newer one.
  std::vector<std::pair<uint32_t, uint16_t>> flags;
  // A draft being saved: its Message-ID, and the UIDs the uploads got.
  std::string draftMessageId;
  std::vector<uint32_t> uploadedUids;
  // What the folder summary recorded (-1: nothing).
  int64_t uidValidity = -1;
  // Any cached connection of the host serves any mailbox.
  bool takeAny = false;
  // What the module asked to have saved, null recorded as empty. It is not fed back into
  // savedPassword, so later password requests still get the old answer.
  std::string storedPassword;
  // Messages stored offline, by UID, and whether the program works offline.
  std::map<uint32_t, std::string> offline;
  // Independent of the offline map: stored messages can be opened whether or not this is set.
  bool workingOffline = false;
  // Header downloads: whole blocks wanted, and the names added to the list.
  bool fullHeaders = true;
  std::string extraHeaders;
  // A folder sink takes downloads when set: what it got, with the UIDs.
  bool folderSink = false;
  // The pieces joined without separators. sunkUids gains one entry per piece, so a message
  // delivered in three pieces lists its UID three times.
  std::string sunk;
  std::vector<uint32_t> sunkUids;
  // What the copy machinery writes into an APPEND literal.
  std::string uploadBytes;
  // Part hooks: the keys the pane knows by message reference, and the
  // parts the message pane was told of.
  std::map<std::string, uint32_t> referenceKeys;
  // The message pane; the window's pane (either may be it).
  void* messagePane = reinterpret_cast<void*>(0x60);
  // Stands in when a record brings no pane of its own. The two pane values are made-up addresses
  // that are compared and must not be dereferenced.
  void* windowPane = reinterpret_cast<void*>(0x60);
  // Holds just the parts whose pane equals messagePane; with windowPane set to another value, a
  // part without a record pane is dropped.
  std::vector<std::pair<void*, MimeObject*>> paneParts;
  // An open offline message: created by the open callback, advanced by the read callback and
  // deleted by the close callback. It has its own copy of the text, so changing the offline map
  // does not disturb a read in progress.
  struct OfflineCopy {
    std::string text;
    // Read position, from 0 up to text.size().
    size_t at;
  };

  // The function-local static gives a header-only type one shared pointer without a definition in
  // a source file.
  static ImapMailDouble*& Current() {
    static ImapMailDouble* d = nullptr;
    return d;
  }
  // The result comes from strdup, so whoever receives it must release it with free(), not delete.
  // The copy ends at the first NUL inside the text.
  static char* Dup(const std::string& s) { return strdup(s.c_str()); }

  void Install() {
    Current() = this;
    // Static because the library is given its address, which must outlive this call. The entries
    // are matched to the fields by position; several neighbours share a signature, such as the
    // deleted and create-failed reports, so two swapped entries would still compile and log the
    // wrong event.
    static ImapMailLibrary table = {
        [](ViewContext*) -> void* { return Current()->hasRoot ? Current() : nullptr; },
        [](void*, const char*) -> char* { return Current()->user.empty() ? nullptr : Dup(Current()->user); },
        [](void*, const char*) -> char* {
          return Current()->savedPassword.empty() ? nullptr : Dup(Current()->savedPassword);
        },
        [](void*, const char*, const char* password) { Current()->storedPassword = password ? password : ""; },
        [](void*, const char* host, const char* mailbox) -> TSkeinwalkImapConnection* {
          auto& c = Current()->cache;
          for (auto it = c.begin(); it != c.end(); ++it) {
            // The host must match; the mailbox fits if takeAny is set, if none was asked for, if
            // the names agree, or if the connection was cached without one. With INBOX and then an
            // unnamed entry cached, asking for Sent skips the first and takes the second.
            if (it->host == host && (Current()->takeAny || !mailbox || it->mailbox == mailbox || it->mailbox.empty())) {
              // Read before the erase, which invalidates the iterator; the loop is then left at
              // once for the same reason.
              TSkeinwalkImapConnection* found = it->connection;
              c.erase(it);
              Current()->log.push_back("take " + std::string(mailbox ? mailbox : ""));
              return found;
            }
          }
          return nullptr;
        },
        [](void*, const char* host, const char* mailbox, TSkeinwalkImapConnection* connection) {
          if (!Current()->cacheTakes) return false;
          // A null mailbox becomes the empty name, which the lookup above accepts for any mailbox
          // of that host.
          Current()->cache.push_back({host, mailbox ? mailbox : "", connection});
          Current()->log.push_back("cached " + std::string(mailbox ? mailbox : ""));
          return true;
        },
        [](ViewContext*, const char*, const char* mailbox, int32_t state) {
          Current()->log.push_back("state " + std::string(mailbox ? mailbox : "") + " " + std::to_string(state));
        },
        [](ViewContext*, const char* address, bool) {
          Current()->log.push_back("ended " + std::string(address ? address : ""));
        },
        [](ViewContext*, const char*, const char*, uint32_t) { return Current()->summarySize; },
        [](int32_t state) { Current()->newMailStates.push_back(state); },
        [](ViewContext*) { return false; },
        []() { return false; },
        [](ViewContext*, int32_t code) { Current()->copyResults.push_back(code); },
        [](ViewContext*, const ImapMailboxSpec* spec) -> int32_t {
          Current()->discovered.push_back(spec->path ? spec->path : "");
          Current()->discoveredFlags.push_back(spec->boxFlags);
          return 1;
        },
        [](ViewContext*) { Current()->log.push_back("discovery finished"); },
        [](ViewContext*, const char*, const char*) { return false; },
        [](ViewContext*, const char*, const char* name) { Current()->log.push_back("deleted " + std::string(name)); },
        [](ViewContext*, const char*, const char* name) {
          Current()->log.push_back("create failed " + std::string(name));
        },
        [](ViewContext*, const char*, const char* from, const char* to) {
          Current()->log.push_back("renamed " + std::string(from) + " " + to);
        },
        [](ViewContext*, const ImapMailboxSpec* spec, uint32_t** headers, int32_t* headerCount, uint32_t**, int32_t*) {
          Current()->log.push_back("mailbox " + std::string(spec->path ? spec->path : "") + " " +
                                   std::to_string(spec->messageCount));
          // The folder reads the flags from the connection's table.
          for (int32_t i = 0; spec->flagState && i < IMAP_FlagStateCount(spec->flagState); ++i)
            Current()->flags.push_back({IMAP_UidAt(i, spec->flagState), IMAP_FlagsAt(i, spec->flagState)});
          auto& want = Current()->wantHeaders;
          // With nothing wanted, the outputs stay untouched, so the caller must preset them.
          // Otherwise the array is malloc'ed and passes to the caller: UIDs 5 and 9 give eight
          // bytes and a count of 2. The list is not emptied, so the next selection asks for the
          // same headers again.
          if (!want.empty()) {
            *headers = static_cast<uint32_t*>(malloc(want.size() * sizeof(uint32_t)));
            std::copy(want.begin(), want.end(), *headers);
            *headerCount = static_cast<int32_t>(want.size());
          }
        },
        [](ViewContext*, const ImapMailboxSpec* spec) {
          Current()->log.push_back("status " + std::to_string(spec->messageCount));
        },
        [](ViewContext*, const char*, const char*, uint32_t uid, uint16_t flags) {
          Current()->flags.push_back({uid, flags});
        },
        [](ViewContext*) { Current()->log.push_back("needs update"); },
        [](ViewContext*, const char* line) { Current()->log.push_back(std::string("hits ") + line); },
        [](URLRecord*, char** messageId) {
          // On false the output is not written.
          if (Current()->draftMessageId.empty()) return false;
          *messageId = Dup(Current()->draftMessageId);
          return true;
        },
        [](URLRecord*, uint32_t uid) { Current()->uploadedUids.push_back(uid); },
        [](ViewContext*, const char*, const char*) { return Current()->uidValidity; },
        [](ViewContext*, const char*, const char*, uint32_t uid) -> uint32_t {
          return Current()->offline.count(uid) ? 128u : 0u;
        },
        []() { return Current()->workingOffline; },
        [](ViewContext*, const char*, const char*, uint32_t uid) -> void* {
          auto it = Current()->offline.find(uid);
          if (it == Current()->offline.end()) return nullptr;
          Current()->log.push_back("offline open " + std::to_string(uid));
          return new OfflineCopy{it->second, 0};
        },
        [](void* m) { return static_cast<uint32_t>(static_cast<OfflineCopy*>(m)->text.size()); },
        [](void* m, char* buffer, int32_t size) -> int32_t {
          auto* copy = static_cast<OfflineCopy*>(m);
          // Limits the read to what is left: a text of 10 bytes read with size 4 yields 4, 4, 2
          // and then 0, which marks the end. The size must not be negative, as the cast would make
          // it huge and lift the limit.
          size_t n = std::min(static_cast<size_t>(size), copy->text.size() - copy->at);
          memcpy(buffer, copy->text.data() + copy->at, n);
          copy->at += n;
          return static_cast<int32_t>(n);
        },
        [](void* m) {
          Current()->log.push_back("offline closed");
          delete static_cast<OfflineCopy*>(m);
        },
        [](ViewContext*, const ImapMailboxSpec* spec) {
          Current()->log.push_back("possible " + std::string(spec->path ? spec->path : ""));
        },
        [](void*, const char*, int32_t kind, const char* text) {
          Current()->log.push_back("namespace " + std::to_string(kind) + " " + (text ? text : "<cleared>"));
        },
        [](void*, const char*) { Current()->log.push_back("namespaces stored"); },
        [](ViewContext*, const char*, const char* mailbox, bool all, const char* ids) {
          // The ids are not looked at when all is set, so they may be null only then.
          Current()->log.push_back("messages deleted " + std::string(mailbox) + " " + (all ? "all" : ids));
        },
        [](ViewContext*, uint32_t value) { Current()->log.push_back("uidvalidity " + std::to_string(value)); },
        [](ViewContext*) { Current()->log.push_back("preauthenticated"); },
        [](const char*, const char* account, const char* lists, const char*) {
          Current()->log.push_back("urls " + std::string(account) + " " + (lists ? lists : "<none>"));
        },
        [](const char*, const char* mailbox, const char* address) {
          Current()->log.push_back("folder url " + std::string(mailbox) + " " + address);
        },
        [](ViewContext*, const char*) { return Current()->fullHeaders; },
        [](ViewContext*, const char*) -> char* {
          return Current()->extraHeaders.empty() ? nullptr : Dup(Current()->extraHeaders);
        },
        [](ViewContext* context, URLRecord*, uint32_t, const char*, bool, const ImapMailboxSpec*) -> NetStream* {
          // Without the sink the callback returns no stream, and neither sunk nor sunkUids
          // changes.
          if (!Current()->folderSink) return nullptr;
          return NET_MakeStream(
              "folder",
              [](void*, const char* text, int32_t uid) {
                // Appends up to the terminating NUL, so the text must be terminated.
                Current()->sunk += text;
                Current()->sunkUids.push_back(static_cast<uint32_t>(uid));
                return 0;
              },
              [](void*) { Current()->log.push_back("sink complete"); }, [](void*, int) {},
              [](void*) -> unsigned { return 1u << 20; }, nullptr, context);
        },
        [](ViewContext*, int socket, void (*done)(void*), void* connection) {
          const std::string& bytes = Current()->uploadBytes;
          ssize_t n = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
          (void)n;
          // Called before this callback returns, so the connection must already be ready to
          // continue when it requests the upload. MSG_NOSIGNAL above keeps a closed peer from
          // ending the test process with SIGPIPE.
          done(connection);
        },
        [](ViewContext*, const char* reference, uint32_t* key) {
          // An unknown reference returns false and leaves the key as it was.
          auto it = Current()->referenceKeys.find(reference);
          if (it == Current()->referenceKeys.end()) return false;
          *key = it->second;
          return true;
        },
        [](ViewContext*, void* recordPane, MimeObject* part) {
          void* pane = recordPane ? recordPane : Current()->windowPane;
          if (pane == Current()->messagePane) Current()->paneParts.push_back({pane, part});
        },
        nullptr,
        [](const char*, const char* mailbox, int32_t phase, const char* user, const char* rights) {
          // A null user is logged as <own>, so it stays distinguishable from a named one; null
          // rights add nothing after the last space.
          Current()->log.push_back("rights " + std::string(mailbox) + " " + std::to_string(phase) + " " +
                                   (user ? user : "<own>") + " " + (rights ? rights : ""));
        },
    };
    IMAP_SetMailLibrary(&table);
  }
  // Ends every cached connection, as the mail root does when it closes.
  void CloseCache() {
    for (auto& c : cache) IMAP_EndConnection(c.connection);
    cache.clear();
  }
  // Compares whole lines: "take" does not find "take INBOX".
  bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
  ~ImapMailDouble() {
    // The connections end while the table and Current() are still in place, so a callback made
    // during the ending still finds this object. Clearing either first would leave such a callback
    // with a null pointer.
    CloseCache();
    IMAP_SetMailLibrary(nullptr);
    Current() = nullptr;
  }
};
