// Server bytes into the POP3 client: any greeting, listing, UIDL table or
// message body must end the fetch; a message the server never finished
// must not be reported stored.
#include <cstring>
#include <string>

#include "mail/protocols/mpservices.h"
#include "mail/protocols/pop3.h"
#include "mail/protocols/pop3state.h"
#include "net/neturl.h"
#include "runtime/frontend/feservice.h"
#include "runtime/xp_file.h"
#include "tests/fuzz/fuzzdir.h"
#include "tests/fuzz/mail/protofuzz.h"

namespace {
int g_open = 0;
}

static int Pop3BeginMailDelivery(MSG_Pane*) { return 1; }
static void Pop3EndMailDelivery(MSG_Pane*) {}
static void Pop3FinishMailDelivery(MSG_Pane*) {}
static void* Pop3BeginIncomingMessage(MSG_Pane*, int32_t, const char*, URLRecord*, uint32_t) {
  ++g_open;
  return &g_open;
}
static int Pop3IncomingMessageData(MSG_Pane*, void*, const char*, int32_t length) { return length >= 0 ? 0 : -1; }
static int Pop3EndIncomingMessage(MSG_Pane*, void*) {
  --g_open;
  return 0;
}
static void Pop3AbortIncomingMessage(MSG_Pane*, void*, int32_t) { --g_open; }
// The Inbox's delivery calls go to these recording doubles.
static const FE_AtStart kPop3Doubles([] {
  MSG_ServiceOps ops = {};
  ops.beginMailDelivery = Pop3BeginMailDelivery;
  ops.endMailDelivery = Pop3EndMailDelivery;
  ops.finishMailDelivery = Pop3FinishMailDelivery;
  ops.beginIncomingMessage = Pop3BeginIncomingMessage;
  ops.incomingMessageData = Pop3IncomingMessageData;
  ops.endIncomingMessage = Pop3EndIncomingMessage;
  ops.abortIncomingMessage = Pop3AbortIncomingMessage;
  MSG_InstallServiceOps(ops);
});

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  int port = 0;
  protofuzz::Listener(&port);
  static bool ready = [] {
    const std::string dir = fuzzdir::Make("/tmp/cvpop3fuzzXXXXXX");
    XP_SetProfileDirectory(dir.empty() ? "/tmp" : dir.c_str());
    return true;
  }();
  (void)ready;
  // The first byte picks the options and the special addresses.
  uint8_t mode = size ? data[0] : 0;
  PREF_WriteBool("mail.leave_on_server", mode & 1);
  PREF_WriteBool("mail.limit_message_size", mode & 2);
  PREF_WriteInt("mail.max_size", 1);
  PREF_WriteBool("mail.auth_login", mode & 4);
  NET_SetPop3UserName("fuzz");
  NET_SetPop3Password("pw");
  static const char* const kSuffix[] = {"", "?check", "?gurl", "?uidl=u1"};
  std::string address = "pop3://127.0.0.1:" + std::to_string(port) + "/" + kSuffix[(mode >> 3) & 3];
  URLRecord record{};
  record.address = strdup(address.c_str());
  record.mailFlag = 1;
  ViewContextOps ops{};
  ViewContext context{};
  context.ops = &ops;
  ConnectionEntry entry{};
  entry.record = &record;
  entry.socket = -1;
  entry.connectSocket = -1;
  entry.context = &context;
  g_open = 0;
  protofuzz::Serve(entry, NET_Pop3Load(&entry), data + (size ? 1 : 0), size ? size - 1 : 0, NET_ProcessPop3);
  if (g_open != 0) abort();  // every message begun was ended or aborted
  free(record.address);
  free(record.errorText);
  return 0;
}
