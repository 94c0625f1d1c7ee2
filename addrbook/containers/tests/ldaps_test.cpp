// ldaps: searches through a directory record's connection hooks, against
// slapd behind a relay made of this program's SSL server half (in a child
// process), with the test CA trusted in a temporary cert7.db.
#include <gtest/gtest.h>
#include "security/ssl/tests/ssltest.h"
#include "tests/support/slapd_fixture.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "addrbook/containers/ldirattr.h"
#include "addrbook/containers/ldirserver.h"
#include "ldap/ldap.h"
#include "net/netsecsock.h"
#include "prefs/prefapi.h"

using namespace ssltest;

namespace {

// Accepts count connections; each one is secured as the server, then
// relayed to slapd in plain LDAP. Notes "secure" or "refused" per
// connection in log.
struct Relay {
  Listener listener;
  pid_t child = -1;
  // The parent returns at once with the child's pid. The child inherits the listening socket and
  // the server identity as they are at the fork, so SSOCK_ConfigureServer has to come first, as it
  // does in SetUp. It serves one connection at a time and leaves through _exit, so it never
  // returns into the test runner.
  void Start(int count, int slapdPort, const std::string& log) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child) return;
    std::string notes;
    for (int i = 0; i < count; i++) {
      int fd = accept(listener.fd, nullptr, nullptr);
      if (Secure(fd, true) != 0 || SSOCK_ForceHandshake(fd) != 0) {
        notes += "refused\n";
        cvtest::WriteFile(log, notes);
        SSOCK_Close(fd);
        continue;
      }
      notes += "secure\n";
      // Written before the relaying starts, with the notes so far, so the log already covers this
      // connection while Pump is still running.
      cvtest::WriteFile(log, notes);
      int up = ConnectTo(uint16_t(slapdPort));
      Pump(fd, up);
      close(up);
      SSOCK_Close(fd);
    }
    _exit(0);
  }
  // Until either side ends; plaintext the layer already holds is relayed
  // before waiting again.
  static void Pump(int secure, int plain) {
    char buf[16384];
    for (;;) {
      // Bytes the SSL layer has already decrypted no longer make the socket readable, so polling
      // first could wait forever on data that is already here.
      if (SSOCK_PendingBytes(secure) <= 0) {
        pollfd p[2] = {{secure, POLLIN, 0}, {plain, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) return;
        // Any event counts, not just POLLIN: on a hangup the read returns 0 or less and ends the
        // relay.
        if (p[1].revents) {
          ssize_t n = read(plain, buf, sizeof buf);
          if (n <= 0 || !WriteAll(secure, std::string(buf, size_t(n)))) return;
        }
        if (!p[0].revents) continue;
      }
      int n = SSOCK_Read(secure, buf, int(sizeof buf));
      if (n <= 0) return;
      // A write may take only part of the buffer, so it repeats from where the last one stopped.
      for (int done = 0; done < n;) {
        ssize_t w = write(plain, buf + done, size_t(n - done));
        if (w <= 0) return;
        done += int(w);
      }
    }
  }
  // Blocks until the child has served every connection it was started for, so a test must make as
  // many as it passed to Start. Clearing the pid keeps the destructor from signalling a process
  // that is already reaped.
  void Wait() {
    waitpid(child, nullptr, 0);
    child = -1;
  }
  // Reached with a live child when an ASSERT leaves the test early; the child may be waiting in
  // accept and would not end by itself.
  ~Relay() {
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
};

class Ldaps : public ::testing::Test {
 protected:
  Pki pki;
  std::unique_ptr<Db> db;
  Identity server;
  ldtest::Slapd slapd;
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    REQUIRE_OPENSSL(pki);
    ldtest::Slapd::Config cfg;
    cfg.ldif = ldtest::PeopleLdif(0);
    ASSERT_TRUE(slapd.Start(cfg)) << slapd.error();
    db = std::make_unique<Db>(pki.dir());
    P11W_ShutdownModuleListForTest();
    P11W_InitModuleList(nullptr);
    SSOCK_InitSecurity();
    SSOCK_ApplyBuiltinPolicy();
    ASSERT_TRUE(pki.Root("ca", "/CN=Test CA", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign"));
    std::vector<uint8_t> caDer = pki.Der("ca");
    SecDatum d = {0, caDer.data(), uint32_t(caDer.size())};
    SecCertificate* ca = SCERTDB_ImportTempCert(&db->db, &d, nullptr, 0, 1);
    ASSERT_NE(ca, nullptr);
    SecTrustWords t = {STRUST_VALID_CA | STRUST_TRUSTED_CA, 0, 0};
    ASSERT_EQ(SCERTDB_MakePermanent(ca, "Test CA", &t), 0);
    SCERT_Release(ca);
    // The certificate's only given name is localhost, which is what lets one test accept it under
    // that host and refuse it under 127.0.0.1.
    ASSERT_TRUE(server.Make(pki, "srv", "/CN=localhost", 1024));
    SecDatum der = {0, server.der.data(), uint32_t(server.der.size())};
    ASSERT_EQ(SSOCK_ConfigureServer(&der, server.key, nullptr, 0, nullptr, 0), 0);
  }
  // Server identity, session cache and module list belong to the process rather than to the
  // fixture, so they are cleared here. The database goes last, after the module list is shut down.
  void TearDown() override {
    SSOCK_ClearServerConfig();
    SSOCK_FlushSessionCache();
    P11W_ShutdownModuleListForTest();
    db.reset();
  }

  // A secure directory record's connection to host:port.
  LdcConnection* Open(const std::string& host, int port, LDIR_ServerRec* s) {
    LdcConnection* ld = LDC_NewConnection(host.c_str(), port);
    if (!ld) return nullptr;
    int three = 3;
    LDC_SetOption(ld, LDC_OPT_PROTOCOL_VERSION, &three);
    // The last argument selects the secure connection. The hooks go in before the caller binds, so
    // the bind itself already travels over SSL.
    LDIR_InstallConnectionHooks(s, ld, nullptr, 1);
    return ld;
  }
};

TEST_F(Ldaps, SearchesGoThroughTheRelayAndAnotherHostsCertificateIsRefused) {
  std::string log = pki.Path("relay.log");
  Relay relay;
  // Two connections: the one under localhost, then the one under 127.0.0.1.
  relay.Start(2, slapd.port(), log);
  LDIR_ServerRec* s = LDIR_NewServer(LDIR_DIRECTORY);

  LdcConnection* ld = Open("localhost", relay.listener.port, s);
  ASSERT_NE(ld, nullptr);
  ASSERT_EQ(LDC_SimpleBindSync(ld, ldtest::Slapd::kRootDn, ldtest::Slapd::kRootPw), 0);
  // Two searches on the one secure connection.
  for (const char* filter : {"(cn=Babs Jensen)", "(objectClass=inetOrgPerson)"}) {
    LdcMessage* res = nullptr;
    ASSERT_EQ(LDC_SearchSync(ld, "dc=example,dc=com", LDC_SCOPE_SUBTREE, filter, nullptr, 0, &res), 0) << filter;
    int n = LDC_CountEntries(ld, res);
    // Tells the filters apart by the letter after the bracket: "(cn=..." has exactly one match,
    // "(objectClass=..." has several.
    if (filter[1] == 'c') {
      EXPECT_EQ(n, 1);
      char* dn = LDC_EntryDN(ld, LDC_FirstEntry(ld, res));
      EXPECT_STREQ(dn, "cn=Babs Jensen,ou=People,dc=example,dc=com");
      LDC_FreeMem(dn);
    } else {
      EXPECT_GT(n, 1);
    }
    LDC_FreeMessage(res);
  }
  // Closing this connection ends Pump in the child, which can only then accept the next one.
  LDC_UnbindSync(ld);

  // The certificate names localhost, not the address the record gives.
  ld = Open("127.0.0.1", relay.listener.port, s);
  ASSERT_NE(ld, nullptr);
  EXPECT_NE(LDC_SimpleBindSync(ld, ldtest::Slapd::kRootDn, ldtest::Slapd::kRootPw), 0);
  // Read directly after the failed bind, before another call can change the error. The client
  // gives up on the name, so the relay's handshake fails too and it notes "refused".
  EXPECT_EQ(SERR_Get(), SSLERR_BAD_CERT_DOMAIN);
  LDC_UnbindSync(ld);
  LDIR_ReleaseServer(s);

  // The child must have exited before the log is compared, or the second note might not be written
  // yet.
  relay.Wait();
  EXPECT_EQ(cvtest::ReadFile(log), "secure\nrefused\n");
}

}  // namespace
