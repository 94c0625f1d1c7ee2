// Server bytes into the SMTP client: any reply sequence must end the load,
// with a status of 2 only when the server took the message.
#include <cstring>
#include <string>

#include "mail/protocols/smtp.h"
#include "net/neturl.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/feservice.h"
#include "tests/fuzz/mail/protofuzz.h"

static const char* TestIdentityEmail() { return "fuzz@example.com"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  int port = 0;
  protofuzz::Listener(&port);
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(port)).c_str());
  // The first byte picks the TLS and authentication settings.
  uint8_t mode = size ? data[0] : 0;
  PREF_WriteInt("mail.smtp.ssl", mode % 3);
  PREF_WriteString("mail.smtp_name", mode & 4 ? "user" : "");
  URLRecord record{};
  record.address = strdup("mailto:a@x.test, b@x.test");
  record.method = URL_POST;
  record.postHeaders = strdup("Subject: s\n");
  record.postData = strdup("body\n.\n");
  record.postDataLength = static_cast<int32_t>(strlen(record.postData));
  ViewContextOps ops{};
  ViewContext context{};
  context.ops = &ops;
  ConnectionEntry entry{};
  entry.record = &record;
  entry.socket = -1;
  entry.connectSocket = -1;
  entry.context = &context;
  protofuzz::Serve(entry, NET_SmtpLoad(&entry), data + (size ? 1 : 0), size ? size - 1 : 0, NET_ProcessSmtp);
  if (entry.status == 2 && (size < 4 || !memmem(data, size, "250", 3))) abort();
  free(record.address);
  free(record.postHeaders);
  free(record.postData);
  free(record.errorText);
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
