// SMTP STARTTLS through the real socket layer: the sender switches SSL on
// against a server of this program's own (the SSL server half, in a child
// process), with the test CA trusted; the server's certificate must name the
// host the sender was told to use.
#include <gtest/gtest.h>
#include "security/ssl/tests/ssltest.h"
#include "tests/support/testsupport.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "mail/protocols/nntp.h"
#include "mail/protocols/smtp.h"
#include "net/neterror.h"
#include "net/netload.h"
#include "net/netsecsock.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"

using namespace ssltest;

namespace {

// One line from a plain socket, without its CR LF.
bool RawLine(int fd, std::string* line) {
  line->clear();
  char c;
  while (read(fd, &c, 1) == 1) {
    if (c == '\n') return true;
    if (c != '\r') *line += c;
  }
  return false;
}

bool RawPut(int fd, const std::string& s) { return write(fd, s.data(), s.size()) == ssize_t(s.size()); }

// One line over SSL, without its CR LF.
bool SecureLine(int fd, std::string* line) {
  line->clear();
  char c;
  while (SSOCK_Read(fd, &c, 1) == 1) {
    if (c == '\n') return true;
    if (c != '\r') *line += c;
  }
  return false;
}

// Serves count sessions: plain EHLO offering STARTTLS, then the rest of the
// session over SSL; the DATA lines of each message are appended to mailbox.
struct StartTlsServer {
  Listener listener;
  pid_t child = -1;
  void Start(int count, const std::string& mailbox) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child) return;
    for (int i = 0; i < count; i++) {
      int fd = accept(listener.fd, nullptr, nullptr);
      std::string line;
      bool tls = false;
      RawPut(fd, "220 mail.test ESMTP\r\n");
      while (!tls && RawLine(fd, &line)) {
        if (line.rfind("EHLO", 0) == 0) {
          RawPut(fd, "250-mail.test\r\n250 STARTTLS\r\n");
        } else if (line == "STARTTLS") {
          RawPut(fd, "220 go ahead\r\n");
          tls = true;
        } else {
          RawPut(fd, "503 STARTTLS first\r\n");
        }
      }
      if (tls && Secure(fd, true) == 0 && SSOCK_ForceHandshake(fd) == 0) {
        bool data = false;
        std::string body;
        while (SecureLine(fd, &line)) {
          if (data) {
            if (line == ".") {
              data = false;
              cvtest::WriteFile(mailbox, body);
              WriteAll(fd, "250 queued\r\n");
            } else {
              body += line + "\n";
            }
          } else if (line == "DATA") {
            data = true;
            WriteAll(fd, "354 go\r\n");
          } else if (line == "QUIT") {
            WriteAll(fd, "221 bye\r\n");
            break;
          } else {
            WriteAll(fd, "250 ok\r\n");
          }
        }
      }
      SSOCK_Close(fd);
    }
    _exit(0);
  }
  ~StartTlsServer() {
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
};

// Steps a load until it ends; plaintext the layer already holds is not seen
// by poll, so it is not waited for.
void Drive(ConnectionEntry* entry, int rc, int (*process)(ConnectionEntry*)) {
  for (int i = 0; rc >= 0 && i < 20000; ++i) {
    int fd = entry->connectSocket >= 0 ? entry->connectSocket : entry->socket;
    if (fd >= 0 && SSOCK_PendingBytes(fd) <= 0) {
      pollfd p{fd, static_cast<short>(entry->connectSocket >= 0 ? POLLOUT : POLLIN), 0};
      poll(&p, 1, 2000);
    }
    rc = process(entry);
  }
}

// A proxy that grants every tunnel and then is the news server itself: it
// notes in log whether the SSL handshake completed, greets, and notes the
// first command.
struct TunnelServer {
  Listener listener;
  pid_t child = -1;
  void Start(int count, const std::string& log) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child) return;
    std::string notes;
    for (int i = 0; i < count; i++) {
      int fd = accept(listener.fd, nullptr, nullptr);
      std::string line;
      while (RawLine(fd, &line) && !line.empty()) {
      }
      RawPut(fd, "HTTP/1.0 200 Connection established\r\n\r\n");
      if (Secure(fd, true) == 0 && SSOCK_ForceHandshake(fd) == 0) {
        WriteAll(fd, "200 news.test ready\r\n");
        notes += SecureLine(fd, &line) ? "secure " + line + "\n" : "secure\n";
      } else {
        notes += "refused\n";
      }
      cvtest::WriteFile(log, notes);
      SSOCK_Close(fd);
    }
    _exit(0);
  }
  // Until it has served all its connections and noted them.
  void Wait() {
    waitpid(child, nullptr, 0);
    child = -1;
  }
  ~TunnelServer() {
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
};

class StartTls : public ::testing::Test {
 protected:
  Pki pki;
  std::unique_ptr<Db> db;
  Identity server;
  ViewContextOps ops{};
  ViewContext cx{};
  void SetUp() override {
    static bool prefsReady = PREF_Init(nullptr) == 1;
    ASSERT_TRUE(prefsReady);
    REQUIRE_OPENSSL(pki);
    // Always: a server that cannot start SSL gets no mail.
    PREF_WriteInt("mail.smtp.ssl", 2);
    PREF_WriteBool("mail.auth_login", false);
    PREF_WriteBool("mail.suppress_sender_header", true);
    cx.ops = &ops;
    db = std::make_unique<Db>(pki.dir());
    P11W_ShutdownModuleListForTest();
    P11W_InitModuleList(nullptr);
    SSOCK_InitSecurity();
    ssltest::InstallSocketAttach();
    SSOCK_ApplyBuiltinPolicy();
    ASSERT_TRUE(pki.Root("ca", "/CN=Test CA", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign"));
    std::vector<uint8_t> caDer = pki.Der("ca");
    SecDatum d = {0, caDer.data(), uint32_t(caDer.size())};
    SecCertificate* ca = SCERTDB_ImportTempCert(&db->db, &d, nullptr, 0, 1);
    ASSERT_NE(ca, nullptr);
    SecTrustWords t = {STRUST_VALID_CA | STRUST_TRUSTED_CA, 0, 0};
    ASSERT_EQ(SCERTDB_MakePermanent(ca, "Test CA", &t), 0);
    SCERT_Release(ca);
    ASSERT_TRUE(server.Make(pki, "srv", "/CN=localhost", 1024));
    SecDatum der = {0, server.der.data(), uint32_t(server.der.size())};
    ASSERT_EQ(SSOCK_ConfigureServer(&der, server.key, nullptr, 0, nullptr, 0), 0);
  }
  void TearDown() override {
    SSOCK_ClearServerConfig();
    SSOCK_FlushSessionCache();
    P11W_ShutdownModuleListForTest();
    db.reset();
  }

  // Sends body to one recipient through host:port; the load's status.
  int32_t Send(const std::string& host, int port, const std::string& body, std::string* error) {
    NET_SetSmtpServer((host + ":" + std::to_string(port)).c_str());
    URLRecord record{};
    record.address = strdup("mailto:bob@example.com");
    record.method = URL_POST;
    record.mailFlag = 1;
    record.postHeaders = strdup("Subject: test\n");
    record.postData = strdup(body.c_str());
    record.postDataLength = static_cast<int32_t>(body.size());
    ConnectionEntry entry{};
    entry.record = &record;
    entry.socket = -1;
    entry.connectSocket = -1;
    entry.context = &cx;
    Drive(&entry, NET_SmtpLoad(&entry), NET_ProcessSmtp);
    *error = record.errorText ? record.errorText : "";
    free(record.address);
    free(record.postHeaders);
    free(record.postData);
    free(record.errorText);
    return entry.status;
  }
};

TEST_F(StartTls, MailGoesOverSslAndAnotherHostsCertificateIsRefused) {
  std::string mailbox = pki.Path("mailbox");
  StartTlsServer s;
  s.Start(2, mailbox);
  std::string error;
  EXPECT_GE(Send("localhost", s.listener.port, "over the wire\n", &error), 0) << error;
  EXPECT_NE(cvtest::ReadFile(mailbox).find("over the wire"), std::string::npos);

  // The certificate names localhost, not the address the sender was given.
  cvtest::WriteFile(mailbox, "");
  // Whether the refused handshake shows first in a read or in a write depends
  // on timing; either way the host-name mismatch (-12276) is what it says.
  int status = Send("127.0.0.1", s.listener.port, "not for strangers\n", &error);
  ASSERT_TRUE(status == NET_RECEIVE_ERROR || status == NET_SEND_ERROR) << status << " " << error;
  char* expected = NET_ErrorMessageFor(status, SSLERR_BAD_CERT_DOMAIN);
  EXPECT_EQ(error, expected);
  free(expected);
  EXPECT_EQ(cvtest::ReadFile(mailbox), "");
}

}  // namespace

namespace {

// snews: through a proxy tunnel: the certificate must name the news server
// (not the proxy, not whatever answered).
TEST_F(StartTls, SecureNewsThroughATunnelChecksTheNewsServersName) {
  std::string log = pki.Path("tunnel.log");
  TunnelServer s;
  s.Start(2, log);
  std::string proxy = "127.0.0.1:" + std::to_string(s.listener.port);
  for (const char* url : {"snews://localhost/a@x.test", "snews://news.example/a@x.test"}) {
    URLRecord* record = NET_AllocURLRecord(nullptr, 0);
    record->address = strdup(url);
    ConnectionEntry entry{};
    entry.record = record;
    entry.socket = -1;
    entry.connectSocket = -1;
    entry.context = &cx;
    entry.format = FO_PRESENT;
    int rc = NET_NewsLoad(&entry, proxy.c_str());
    if (entry.protocolData) Drive(&entry, rc, NET_ProcessNews);
    NET_ReleaseURLRecord(record);
  }
  NET_CleanupNews();
  s.Wait();
  std::string notes = cvtest::ReadFile(log);
  // The news server's name reached the check: localhost's certificate
  // passes for localhost, the first command going over SSL; not for
  // news.example.
  EXPECT_EQ(notes, "secure MODE READER\nrefused\n");
}

}  // namespace
