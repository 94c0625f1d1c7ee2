// Server bytes into the NNTP client: greetings, extension lists, group
// listings, overview lines and articles from any server must end the load
// and leave the connection cache consistent.
#include "mail/protocols/tests/msgdoubles.h"

#include <cstring>
#include <string>

#include "mail/protocols/nntp.h"
#include "net/neturl.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/feservice.h"
#include "tests/fuzz/mail/protofuzz.h"

static const char* TestIdentityEmail() { return "fuzz@example.com"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  int port = 0;
  protofuzz::Listener(&port);
  g_msg.Reset();
  g_msg.chunks = {{1, 5}, {6, 9}};
  g_msg.paneType = 7;
  g_msg.composeMessageId = "<m@x>";
  // The first byte picks the request.
  static const char* const kPaths[] = {
      "a@x.test",           "local.test", "*", "", "a@x.test?cancel", "?newgroups", "local.test?search/a/b",
      "local.test?list-ids"};
  uint8_t pick = size ? data[0] : 0;
  std::string path = kPaths[pick % 8];
  bool post = (pick % 8) == 3;
  std::string address = "news://127.0.0.1:" + std::to_string(port) + "/" + path;
  URLRecord record{};
  record.address = strdup(address.c_str());
  record.mailFlag = 1;
  if (post) {
    record.method = URL_POST;
    record.postData = strdup("Newsgroups: g\r\n\r\nbody\r\n");
    record.postDataLength = static_cast<int32_t>(strlen(record.postData));
  }
  ViewContextOps ops{};
  ViewContext context{};
  context.ops = &ops;
  context.type = 1;
  ConnectionEntry entry{};
  entry.record = &record;
  entry.socket = -1;
  entry.connectSocket = -1;
  entry.context = &context;
  entry.format = 1;
  NET_SetNewsMaxArticles(pick & 8 ? 3 : -1);
  protofuzz::Serve(entry, NET_NewsLoad(&entry, nullptr), data + (size ? 1 : 0), size ? size - 1 : 0, NET_ProcessNews);
  NET_CleanupNews();
  if (NET_CachedNewsConnectionCount() != 0) abort();
  free(record.address);
  free(record.postData);
  free(record.errorText);
  free(record.contentType);
  return 0;
}

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_IdentityOps ops = {};
    ops.identityEmail = TestIdentityEmail;
    FE_InstallIdentityOps(ops);
  }
});
