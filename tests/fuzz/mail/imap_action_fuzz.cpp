// Server answers into whole IMAP actions on a connection thread, with the
// main thread running the events they post: discovery, deletion and rename
// of a hierarchy, synchronisation of the selected mailbox, a flag change
// and a message shown through the body shell. The first byte chooses the action; every action must end,
// whatever the server answers, and leave nothing posted behind.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/protocols/imap/imapconn.h"
#include "mail/protocols/imap/imapevents.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/imap/imapnamespace.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "runtime/rtinit.h"
#include "runtime/rtthread.h"

namespace {

class ActionConnection : public TSkeinwalkImapConnection {
 public:
  // The input is borrowed, not copied, so it must outlive the connection.
  ActionConnection(const uint8_t* data, size_t size, int action)
      : TSkeinwalkImapConnection("fuzz.host"),
        data_(reinterpret_cast<const char*>(data)),
        left_(size),
        action_(action) {
    ServerState().SetFlagState(FlagState());
  }
  // destroyed has to point somewhere before the object is deleted, so the entry point sets it
  // right after construction.
  ~ActionConnection() override { *destroyed = true; }
  bool* destroyed = nullptr;
  bool served = false;

  char* ReadLine() override {
    // The call after the 4000th line fails just as one at the end of the input does, so a long run
    // of very short lines is cut off too.
    if (left_ == 0 || ++lines_ > 4000) {
      StoreConnectionStatus(-252);
      return nullptr;
    }
    const char* nl = static_cast<const char*>(memchr(data_, '\n', left_));
    // Without an LF the rest of the input is the last line; with one, n + 1 below also steps over
    // the LF itself.
    size_t n = nl ? static_cast<size_t>(nl - data_) : left_;
    std::string line(data_, n);
    data_ += nl ? n + 1 : n;
    left_ -= nl ? n + 1 : n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Assigning from the C string cuts the line at its first NUL: "ab\0cd" goes out as "ab" and CR
    // LF.
    line = line.c_str();
    line += "\r\n";
    StoreConnectionStatus(1);
    return strdup(line.c_str());
  }
  int WriteCommand(const char*) override { return 0; }
  void ServeCurrentLoad() override {
    StoreConnectionStatus(1);
    ServerState().SetAuthenticated();
    switch (action_ % 6) {
      case 0: DiscoverAllMailboxes(); break;
      case 1:
        if (DeleteChildren("a")) DeleteWithUnsubscribe("a");
        break;
      case 2: RenameWithChildren("a", "z"); break;
      case 3:
        SelectMailbox("INBOX");
        SyncSelectedMailbox(true);
        break;
      case 4:
        SelectMailbox("INBOX");
        ChangeFlags("1:*", true, 0xff, true);
        break;
      default:
        Capability();
        SelectMailbox("INBOX");
        FetchBodyStructure("3", true);
        break;
    }
    StoreConnectionStatus(-1);
    // Set last, because the main thread starts the shutdown once it sees this.
    served = true;
  }

 private:
  const char* data_;
  size_t left_;
  int lines_ = 0;
  int action_;
};

// Returns when the flag is set or after 60 seconds, without telling which.
void Pump(ActionConnection* c, bool* until) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!*until && std::chrono::steady_clock::now() < deadline) {
    if (c->IsIoBlocked()) c->SignalIoReady();
    // Each pass empties the queue; an event taken from it belongs to this loop, which deletes it
    // after running it.
    while (TImapFEEvent* e = c->EventQueue()->TakeFirstEvent()) {
      e->Run();
      delete e;
    }
    PR_ThreadYield();
    PR_ThreadSleep(100);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  PR_Init("main", 24, 0, 0);
  IMAP_ModuleStart();
  static bool host = [] {
    IMAP_HostInfoAdd("fuzz.host");
    IMAP_HostInfoAddNamespace("fuzz.host", new ImapNamespaceEntry(0, "", '/', true));
    IMAP_HostInfoSetDeleteIsMoveToTrash("fuzz.host", true);
    return true;
  }();
  (void)host;
  TIMAPGenericParser::SetMaxLiteralSize(1u << 16);
  // The host entry is made once per process, so this is reset for each input to keep one run's
  // result out of the next.
  IMAP_HostInfoSetTrashFound("fuzz.host", false);
  bool destroyed = false;
  auto* c = new ActionConnection(data + 1, size - 1, data[0]);
  c->destroyed = &destroyed;
  ConnectionEntry entry{};
  entry.record = NET_AllocURLRecord("IMAP://fuzz.host?select>/INBOX", 0);
  entry.record->internalLoad = 1;
  entry.socket = -1;
  // With no thread started the connection is deleted here. Otherwise this function does not delete
  // it but waits for the destructor to set destroyed.
  if (!IMAP_StartConnectionThread(c)) {
    delete c;
    NET_ReleaseURLRecord(entry.record);
    return 0;
  }
  c->AssignActiveEntry(&entry, false);
  Pump(c, &c->served);
  // Shutdown is asked for only after the first pump. The second keeps running events while the
  // thread winds down, and the record is released after that.
  c->SignalEventQueueEmpty();
  c->TellThreadToDie(true);
  Pump(c, &destroyed);
  NET_ReleaseURLRecord(entry.record);
  return 0;
}
