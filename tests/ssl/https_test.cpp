// https: end to end: the network library loads from a server of this
// program's own (the SSL server half, in a child process) on loopback, with
// the test CA trusted in a temporary certificate database.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <memory>
#include <string>

#include "httptest.h"
#include "net/neterror.h"
#include "ssltest.h"

using namespace ssltest;

namespace {

// Serves count connections: reads the request and answers with body.
struct HttpsServer {
  Listener listener;
  pid_t child = -1;
  // The parent returns at once, and the child serves the connections one after another with what
  // it inherited at the fork: the listener and the server configuration made in SetUp.
  void Start(const std::string& body, int count) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child) return;
    for (int i = 0; i < count; i++) {
      int fd = accept(listener.fd, nullptr, nullptr);
      // A failed handshake skips the answer but still uses up one of the count connections.
      if (Secure(fd, true) == 0 && SSOCK_ForceHandshake(fd) == 0) {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
          int n = SSOCK_Read(fd, buf, sizeof buf);
          if (n <= 0) break;
          request.append(buf, size_t(n));
        }
        WriteAll(fd, "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body);
      }
      SSOCK_Close(fd);
    }
    // Leaving through _exit keeps the child from returning into the test and from running the exit
    // handlers it inherited from the parent.
    _exit(0);
  }
  ~HttpsServer() {
    // The guard matters because kill with -1 or 0 would signal a whole set of processes; waitpid
    // then reaps the child so that no zombie stays.
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
};

class Https : public nettest::HTTPTest {
 protected:
  Pki pki;
  std::unique_ptr<Db> db;
  Identity server;
  void SetUp() override {
    nettest::HTTPTest::SetUp();
    REQUIRE_OPENSSL(pki);
    db = std::make_unique<Db>(pki.dir());
    P11W_ShutdownModuleListForTest();
    P11W_InitModuleList(nullptr);
    SSOCK_InitSecurity();
    ssltest::InstallSocketAttach();
    SSOCK_ApplyBuiltinPolicy();
    ASSERT_TRUE(pki.Root("ca", "/CN=Test CA", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign"));
    std::vector<uint8_t> caDer = pki.Der("ca");
    // The datum only points into caDer, which therefore has to stay alive through the import.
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
    nettest::HTTPTest::TearDown();
    SSOCK_ClearServerConfig();
    SSOCK_FlushSessionCache();
    P11W_ShutdownModuleListForTest();
    // The database goes last, after the server configuration, the session cache and the module
    // list that were set up while it was open.
    db.reset();
  }
};

TEST_F(Https, AMebibyteArrivesIntactAndAnotherHostsCertificateFails) {
  std::string big;
  // The text runs 0,7919,15838, and so on, so a lost or swapped stretch changes the bytes; the
  // resize then trims it to exactly 1048576 bytes.
  for (int i = 0; big.size() < (1u << 20); ++i) big += std::to_string(i * 7919) + ",";
  big.resize(1 << 20);
  HttpsServer s;
  s.Start(big, 2);
  std::string port = std::to_string(s.listener.port);
  URLRecord* first = Make("https://localhost:" + port + "/big.bin");
  EXPECT_EQ(Run(first), 1) << (first->errorText ? first->errorText : "");
  ASSERT_EQ(nettest::Captures().size(), 1u);
  // Comparing inside EXPECT_TRUE keeps a failure from printing a mebibyte of text; only the size
  // is shown.
  EXPECT_TRUE(nettest::Captures()[0].bytes == big) << nettest::Captures()[0].bytes.size();
  // The certificate names localhost, not the address.
  URLRecord* other = Make("https://127.0.0.1:" + port + "/big.bin");
  EXPECT_LT(Run(other), 0);
  ASSERT_NE(other->errorText, nullptr);
  // The text the error table gives the host-name mismatch (-12276).
  char* expected = NET_ErrorMessageFor(NET_RECEIVE_ERROR, SSLERR_BAD_CERT_DOMAIN);
  EXPECT_STREQ(other->errorText, expected);
  free(expected);
}

}  // namespace
