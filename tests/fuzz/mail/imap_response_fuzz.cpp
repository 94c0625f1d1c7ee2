// Server bytes into the IMAP server state, split among the answers of a
// run of commands (the first bytes choose them): every answer must end,
// whatever the server sends, without reading past what it sent.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/protocols/imap/imapconn.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapnamespace.h"
#include "runtime/rtinit.h"

namespace {

class FuzzEngine : public TIMAP4BlockingConnection {
 public:
  FuzzEngine(const uint8_t* data, size_t size) : data_(reinterpret_cast<const char*>(data)), left_(size) {
    StoreConnectionStatus(1);
    ServerState().SetFlagState(&table_);
  }
  char* ReadLine() override {
    // Lines as the connection's reader makes them: cut at LF, one CR before
    // it dropped, CR LF appended. A line cut short by the end has no LF.
    if (left_ == 0 || ++lines_ > 4000) {
      StoreConnectionStatus(-252);
      return nullptr;
    }
    const char* nl = static_cast<const char*>(memchr(data_, '\n', left_));
    size_t n = nl ? static_cast<size_t>(nl - data_) : left_;
    std::string line(data_, n);
    data_ += nl ? n + 1 : n;
    left_ -= nl ? n + 1 : n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The reader hands C strings: a NUL ends the line.
    line = line.c_str();
    line += "\r\n";
    StoreConnectionStatus(1);
    return strdup(line.c_str());
  }
  int WriteCommand(const char*) override { return 0; }
  const char* HostName() override { return "fuzz.host"; }
  bool Exhausted() const { return left_ == 0 || lines_ > 4000; }
  void Send(const std::string& text) {
    IncrementTag();
    commandBuffer_ = std::string(Tag()) + " " + text + "\r\n";
    ParseResponse(nullptr);
  }

 private:
  const char* data_;
  size_t left_;
  int lines_ = 0;
  TImapFlagAndUidState table_{100};
};

const char* const kCommands[] = {
    "capability",
    "select \"INBOX\"",
    "UID fetch 1:* (FLAGS)",
    "UID fetch 7 (XSENDER UID RFC822.SIZE BODY[]<0.6144>)",
    "fetch 1 (BODYSTRUCTURE)",
    "list \"\" \"*\"",
    "lsub \"\" \"*\"",
    "namespace",
    "uid SEARCH UNSEEN",
    "STATUS \"INBOX\" (UIDNEXT MESSAGES UNSEEN)",
    "XSERVERINFO MANAGEACCOUNTURL MANAGELISTSURL MANAGEFILTERSURL",
    "myrights \"INBOX\"",
    "getacl \"INBOX\"",
    "expunge",
    "authenticate plain",
    "UID fetch 3 (UID RFC822.SIZE BODY[HEADER.FIELDS (From To)])",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  PR_Init("main", 24, 0, 0);
  static bool host = IMAP_HostInfoAdd("fuzz.host");
  (void)host;
  TIMAPGenericParser::SetMaxLiteralSize(1u << 16);
  uint32_t seed = data[0] | (uint32_t(data[1]) << 8);
  FuzzEngine engine(data + 2, size - 2);
  engine.ServerState().SetTotalSize(seed * 7);
  for (int round = 0; round < 64 && !engine.Exhausted(); ++round) {
    seed = seed * 1103515245u + 12345u;
    engine.Send(kCommands[(seed >> 16) % (sizeof kCommands / sizeof *kCommands)]);
  }
  IMAP_HostInfoClearServerNamespaces("fuzz.host");
  IMAP_HostInfoDropServerNamespacesInUse("fuzz.host");
  return 0;
}
