// SSL 3.0 between this client and this server on loopback: every suite of
// the preference table the token can do, resumption, and the bytes of the
// application crossing intact in both directions.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "security/ssl/keydb.h"
#include "security/ssl/sslint.h"
#include "security/token/tokendb.h"
#include "ssltest.h"

using namespace ssltest;

namespace {

struct Ssl3Loopback : ::testing::Test {
  Pki pki;
  Identity server;
  std::unique_ptr<Db> db;
  void SetUp() override {
    REQUIRE_OPENSSL(pki);
    db = std::make_unique<Db>(pki.dir());
    P11W_ShutdownModuleListForTest();
    P11W_InitModuleList(nullptr);
    SSOCK_InitSecurity();
    SSOCK_ApplyBuiltinPolicy();
    ASSERT_TRUE(pki.Root("ca", "/CN=Test CA", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign"));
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
};

// Runs one connection: the server, a child process as a real peer would
// be, echoes what it reads (upper-cased) and reports its handshake result.
struct Connection {
  Listener own;
  Listener& listener;
  pid_t child = -1;
  int report = -1;
  int serverRc = 0;
  int32_t serverError = 0;
  std::function<void(int)> serverSetup;
  bool upper = true;
  bool redo = false;  // the server renegotiates before it answers
  explicit Connection(Listener* shared = nullptr) : listener(shared ? *shared : own) {}
  // The child serves count connections one after the other.
  void Start(size_t expect, int count = 1) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(p[0]);
      int32_t out[2] = {0, 0};
      for (int i = 0; i < count; i++) {
        int fd = accept(listener.fd, nullptr, nullptr);
        int32_t one[2] = {-1, 0};
        if (Secure(fd, true) == 0) {
          if (serverSetup) serverSetup(fd);
          one[0] = SSOCK_ForceHandshake(fd);
          one[1] = SERR_Get();
        }
        if (one[0] != 0 && out[0] == 0) memcpy(out, one, sizeof out);
        if (one[0] == 0) {
          std::string got = ReadAll(fd, expect);
          if (redo && (SSOCK_RedoHandshake(fd) < 0 || SSOCK_ForceHandshake(fd) < 0)) {
            out[0] = -1;
            out[1] = SERR_Get();
          }
          if (upper)
            for (char& ch : got) ch = char(toupper(ch));
          WriteAll(fd, got);
        }
        SSOCK_Close(fd);
      }
      if (write(p[1], out, sizeof out) < 0) _exit(2);
      _exit(0);
    }
    close(p[1]);
    report = p[0];
  }
  void Join() {
    if (report >= 0) {
      int32_t in[2] = {-1, 0};
      if (read(report, in, sizeof in) == ssize_t(sizeof in)) {
        serverRc = in[0];
        serverError = in[1];
      } else {
        serverRc = -1;
      }
      close(report);
      report = -1;
    }
    if (child > 0) waitpid(child, nullptr, 0);
    child = -1;
  }
  ~Connection() { Join(); }
};

void OnlyKind(int kind) {
  for (int k = 1; k <= 7; k++) SSOCK_EnableCipher(SSL2_CIPHER_BASE + k, k == kind);
}

class Suites : public Ssl3Loopback, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(Suites, HandshakeAndEchoComplete) {
  uint16_t suite = GetParam();
  for (int i = 0; i < SSOCK_PreferenceCount(); i++) {
    uint16_t s = SSOCK_PreferenceSuite(i);
    SSOCK_EnableCipher(s, s == suite);
  }
  if (!SSOCK_SuiteUsable(suite, 1)) GTEST_SKIP() << "the token lacks a mechanism of this suite";
  Connection c;
  std::string text(20000, 'a');
  c.Start(text.size());
  int fd = ConnectTo(c.listener.port);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(Secure(fd, false), 0);
  int rc = SSOCK_ForceHandshake(fd);
  if (rc != 0) {
    int32_t e = SERR_Get();
    SSOCK_Close(fd);
    FAIL() << "handshake " << e;
  }
  ASSERT_TRUE(WriteAll(fd, text));
  EXPECT_EQ(ReadAll(fd, text.size()), std::string(text.size(), 'A'));
  int level = 0, keyBits = 0, secretBits = 0;
  char* name = nullptr;
  EXPECT_EQ(SSOCK_GetSecurityStatus(fd, &level, &name, &keyBits, &secretBits, nullptr, nullptr), 0);
  EXPECT_EQ(SSOCK_FindSuite(suite)->bulk, SSOCK_BulkCipher(SSOCK_FindSuite(suite)->bulk)->index);
  free(name);
  SSOCK_Close(fd);
  c.Join();
  EXPECT_EQ(c.serverRc, 0) << c.serverError;
  for (int i = 0; i < SSOCK_PreferenceCount(); i++) SSOCK_EnableCipher(SSOCK_PreferenceSuite(i), 1);
}

INSTANTIATE_TEST_SUITE_P(PreferenceTable, Suites,
                         ::testing::Values(0x0004, 0x000A, 0x0009, 0x0064, 0x0062, 0x0003, 0x0006, 0x0001, 0xFEFF,
                                           0xFEFE),
                         [](const ::testing::TestParamInfo<uint16_t>& i) {
                           char b[8];
                           snprintf(b, sizeof b, "x%04X", i.param);
                           return std::string(b);
                         });

}  // namespace

namespace {

// The network library drives sockets without blocking: the handshake steps
// return would-block and go on when the descriptor is ready.
TEST_F(Ssl3Loopback, ANonBlockingClientCompletesThroughPoll) {
  Connection c;
  c.upper = false;
  std::string text = "GET / HTTP/1.0\r\n\r\n";
  c.Start(text.size());
  int fd = ConnectTo(c.listener.port);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(Secure(fd, false), 0);
  int on = 1;
  ASSERT_EQ(SSOCK_Ioctl(fd, FIONBIO, &on), 0);
  int rc;
  int rounds = 0;
  while ((rc = SSOCK_ForceHandshake(fd)) == -2 || (rc < 0 && SERR_Get() == EAGAIN)) {
    pollfd p = {fd, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 10000), 0);
    rounds++;
  }
  ASSERT_EQ(rc, 0) << SERR_Get();
  EXPECT_GT(rounds, 0);
  ASSERT_EQ(SSOCK_Write(fd, text.data(), int(text.size())), int(text.size()));
  std::string got;
  char buf[256];
  while (got.size() < text.size()) {
    int n = SSOCK_Read(fd, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, size_t(n));
      continue;
    }
    ASSERT_TRUE(n < 0 && SERR_Get() == EAGAIN) << n << " " << SERR_Get();
    pollfd p = {fd, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 10000), 0);
  }
  EXPECT_EQ(got, "GET / HTTP/1.0\r\n\r\n");
  SSOCK_Close(fd);
}

}  // namespace

namespace {

int Handshake(Ssl3Loopback&, uint16_t port, bool* resumed, bool noCache = false) {
  int fd = ConnectTo(port);
  if (fd < 0 || Secure(fd, false) < 0) return -1;
  if (noCache) SSOCK_SetOption(fd, SSOCK_OPT_NO_SESSION_CACHE, 1);
  int rc = SSOCK_ForceHandshake(fd);
  if (rc == 0 && !WriteAll(fd, "ping")) rc = -1;
  if (rc == 0 && ReadAll(fd, 4) != "PING") rc = -1;
  SecureSocket* ss = SSOCK_FindState(fd);
  *resumed = ss && ss->ssl3 && ss->ssl3->resuming;
  SSOCK_Close(fd);
  return rc;
}

// A server's own key is kept in the key database, on the built-in key
// slot, which does no ciphers: its master secrets are made there and must
// still be wrapped for the session cache, so that clients resume.
TEST_F(Ssl3Loopback, AServerWhoseKeyIsOnTheKeySlotResumesSessions) {
  SSOCK_ClearServerConfig();
  P11W_ShutdownModuleListForTest();
  SecKeyDB* keys = SKEYDB_OpenFixed(0, pki.Path("key3.db").c_str());
  ASSERT_NE(keys, nullptr);
  SKEYDB_SetDefault(keys);
  const SecTokenDatabase* before = P11W_SetTokenDatabase(SKEYDB_TokenDatabase());
  P11W_InitModuleList(nullptr);
  SecSlot* slot = P11W_InternalKeySlot();
  ASSERT_NE(slot, nullptr);
  Identity own;
  bool made = P11W_InitUserPassword(slot, "", "token pw") == 0 &&
              own.Make(pki, "own", "/CN=localhost", 1024, "", true) && P11W_SlotID(own.key->slot) == 2;
  SecDatum der = {0, own.der.data(), uint32_t(own.der.size())};
  if (made) made = SSOCK_ConfigureServer(&der, own.key, nullptr, 0, nullptr, 0) == 0;
  if (made) {
    Connection c;
    c.Start(4, 3);
    for (bool expect : {false, true, true}) {
      bool resumed = !expect;
      EXPECT_EQ(Handshake(*this, c.listener.port, &resumed), 0);
      EXPECT_EQ(resumed, expect);
    }
    c.Join();
    EXPECT_EQ(c.serverRc, 0) << c.serverError;
  }
  SSOCK_ClearServerConfig();
  SSOCK_FlushSessionCache();
  P11W_Logout(slot);
  P11W_ReleaseSlot(slot);
  if (own.key) P11W_FreePrivateKey(own.key);
  own.key = nullptr;
  P11W_ShutdownModuleListForTest();
  P11W_SetTokenDatabase(before);
  SKEYDB_SetDefault(nullptr);
  SKEYDB_Close(keys);
  EXPECT_TRUE(made) << SERR_Get();
}

TEST_F(Ssl3Loopback, ASecondConnectionResumesTheSessionUnlessTheCacheIsOff) {
  struct Step {
    bool noCache;
    bool resumed;
  } steps[] = {{false, false}, {false, true}, {true, false}, {false, true}};
  Connection c;
  c.Start(4, int(std::size(steps)));
  for (const Step& st : steps) {
    bool resumed = false;
    EXPECT_EQ(Handshake(*this, c.listener.port, &resumed, st.noCache), 0);
    EXPECT_EQ(resumed, st.resumed);
  }
  c.Join();
  EXPECT_EQ(c.serverRc, 0) << c.serverError;
}

}  // namespace

namespace {

struct ClientIdentity {
  Identity id;
  SecCertificate* cert = nullptr;
  SecPrivateKey* otherKey = nullptr;  // a key the certificate is not for
  std::vector<std::string> caNames;   // what the last request named
  ~ClientIdentity() {
    if (cert) SCERT_Release(cert);
  }
};

SecPrivateKey* KeyHandle(SecPrivateKey* key) {
  return P11W_NewPrivateKey(key->slot, key->keyType, 0, key->objectID, nullptr);
}

int GiveClientIdentity(void* arg, int, const SecCaNameList* names, SecCertificate** cert, SecPrivateKey** key) {
  auto* ci = static_cast<ClientIdentity*>(arg);
  ci->caNames.clear();
  for (int i = 0; names && i < names->count; i++)
    ci->caNames.emplace_back(reinterpret_cast<const char*>(names->names[i].data), names->names[i].len);
  *cert = SCERT_AddRef(ci->cert);
  *key = KeyHandle(ci->id.key);
  return 0;
}

int RefuseClientIdentity(void*, int, const SecCaNameList*, SecCertificate**, SecPrivateKey**) { return -1; }

int GiveTheWrongKey(void* arg, int, const SecCaNameList*, SecCertificate** cert, SecPrivateKey** key) {
  auto* ci = static_cast<ClientIdentity*>(arg);
  *cert = SCERT_AddRef(ci->cert);
  *key = KeyHandle(ci->otherKey);
  return 0;
}

int ParkClientIdentity(void*, int, const SecCaNameList*, SecCertificate**, SecPrivateKey**) { return -2; }

TEST_F(Ssl3Loopback, ClientAuthenticationSignsAndAMissingCertificateFails) {
  ClientIdentity ci;
  ASSERT_TRUE(ci.id.Make(pki, "client", "/CN=Test Client", 1024));
  ci.otherKey = server.key;
  SecDatum der = {0, ci.id.der.data(), uint32_t(ci.id.der.size())};
  ci.cert = SCERTDB_ImportTempCert(&db->db, &der, nullptr, 0, 1);
  ASSERT_NE(ci.cert, nullptr);
  {
    SecDatum sd = {0, server.der.data(), uint32_t(server.der.size())};
    SecCertificate* sc = SCERTDB_ImportTempCert(&db->db, &sd, nullptr, 0, 1);
    ASSERT_NE(sc, nullptr);
    EXPECT_NE(sc, ci.cert);
    SCERT_Release(sc);
  }
  // The request names the authorities the server accepts; SSL 2.0 has
  // no such list.
  std::vector<uint8_t> caDer = pki.Der("ca");
  SecDatum caItem = {0, caDer.data(), uint32_t(caDer.size())}, subject = {};
  ASSERT_EQ(SCERT_ExtractSubject(&caItem, &subject), 0);
  std::string caName(reinterpret_cast<const char*>(subject.data), subject.len);
  SMEM_Free(subject.data);
  SecDatum serverDer = {0, server.der.data(), uint32_t(server.der.size())};
  SecDatum names[2] = {{0, reinterpret_cast<uint8_t*>(caName.data()), uint32_t(caName.size())},
                       {0, reinterpret_cast<uint8_t*>(caName.data()), 2}};
  ASSERT_EQ(SSOCK_ConfigureServer(&serverDer, server.key, nullptr, 0, names, 2), 0);
  struct Case {
    SecClientAuthDataFn hook;
    int clientRc;
    int32_t serverError;  // 0: any
    bool parked;          // the front end answers later with the identity
  } cases[] = {{GiveClientIdentity, 0, 0, false},
               {RefuseClientIdentity, -1, SSLERR_NO_CERTIFICATE, false},
               {GiveTheWrongKey, -1, 0, false},
               {ParkClientIdentity, 0, 0, true}};
  // SSL 3.0, then SSL 2.0 alone (kind 1).
  for (bool ssl2 : {false, true}) {
    if (ssl2) OnlyKind(1);
    for (const Case& k : cases) {
      Connection c;
      c.serverSetup = [](int fd) { SSOCK_SetOption(fd, SSOCK_OPT_REQUEST_CLIENT_CERT, 1); };
      c.Start(4);
      int fd = ConnectTo(c.listener.port);
      ASSERT_EQ(Secure(fd, false), 0);
      if (ssl2) {
        ASSERT_EQ(SSOCK_SetOption(fd, SSOCK_OPT_ENABLE_SSL3, 0), 0);
      }
      ASSERT_EQ(SSOCK_SetClientAuthDataHook(fd, k.hook, &ci), 0);
      int rc = SSOCK_ForceHandshake(fd);
      const int32_t clientError = rc < 0 ? SERR_Get() : 0;
      if (k.parked) {
        EXPECT_EQ(rc, -2) << ssl2;
        SecPrivateKey* key = KeyHandle(ci.id.key);
        EXPECT_EQ(SSOCK_ResumeClientAuth(fd, ci.cert, key, nullptr), 0) << ssl2;
        P11W_FreePrivateKey(key);
        rc = SSOCK_ForceHandshake(fd);
      }
      if (rc == 0 && (!WriteAll(fd, "ping") || ReadAll(fd, 4) != "PING")) rc = -1;
      if (rc == 0) {
        EXPECT_EQ(SSOCK_FindState(fd)->version, ssl2 ? 2 : 0x0300);
      }
      SSOCK_Close(fd);
      c.Join();
      EXPECT_EQ(rc, k.clientRc) << ssl2;
      EXPECT_EQ(c.serverRc, k.clientRc) << ssl2 << " " << c.serverError;
      if (k.serverError) {
        EXPECT_EQ(c.serverError, k.serverError) << ssl2;
      }
      // A server that needs a certificate refuses with an alert the client
      // reports, not a broken connection.
      if (k.hook == RefuseClientIdentity && !ssl2) {
        EXPECT_EQ(clientError, SSLERR_BAD_CERT_ALERT);
      }
      if (k.hook == GiveClientIdentity) {
        EXPECT_EQ(ci.caNames,
                  ssl2 ? std::vector<std::string>{} : std::vector<std::string>({caName, caName.substr(0, 2)}));
      }
    }
    if (ssl2) OnlyKind(0);
  }
}

}  // namespace

namespace {

// SSL 2.0 alone (the client's SSL 3.0 off): one kind enabled at a time.
class Ssl2Kinds : public Ssl3Loopback, public ::testing::WithParamInterface<int> {};

TEST_P(Ssl2Kinds, HandshakeAndEchoComplete) {
  OnlyKind(GetParam());
  Connection c;
  std::string text(40000, 'b');
  c.Start(text.size());
  int fd = ConnectTo(c.listener.port);
  ASSERT_EQ(Secure(fd, false), 0);
  ASSERT_EQ(SSOCK_SetOption(fd, SSOCK_OPT_ENABLE_SSL3, 0), 0);
  int rc = SSOCK_ForceHandshake(fd);
  int32_t e = SERR_Get();
  if (rc == 0) {
    EXPECT_TRUE(WriteAll(fd, text));
    EXPECT_EQ(ReadAll(fd, text.size()), std::string(text.size(), 'B'));
    EXPECT_EQ(SSOCK_FindState(fd)->version, 2);
  }
  SSOCK_Close(fd);
  c.Join();
  EXPECT_EQ(rc, 0) << e;
  EXPECT_EQ(c.serverRc, 0) << c.serverError;
  OnlyKind(0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Ssl2Kinds, ::testing::Values(1, 2, 3, 4, 6, 7));

// A client that speaks SSL 3.0 marks its SSL 2.0 master key; a server that
// speaks it too takes the mark for a rollback and the handshake never ends.
TEST_F(Ssl3Loopback, RollbackMarkStopsAnSsl3Server) {
  OnlyKind(1);
  for (bool serverSsl3 : {true, false}) {
    Connection c;
    // The server answers only once the client has turned SSL 3.0 back on,
    // so the master key is always made with it on, however the two run.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    c.serverSetup = [serverSsl3, go](int fd) {
      SSOCK_SetOption(fd, SSOCK_OPT_ENABLE_SSL3, serverSsl3);
      char b;
      if (read(go[0], &b, 1) != 1) _exit(3);
    };
    c.Start(4);
    int fd = ConnectTo(c.listener.port);
    ASSERT_EQ(Secure(fd, false), 0);
    // The hello goes out in the SSL 2.0 form; SSL 3.0 is back on for the
    // master key, as if an attacker had rewritten the hello's version.
    ASSERT_EQ(SSOCK_SetOption(fd, SSOCK_OPT_ENABLE_SSL3, 0), 0);
    int on = 1;
    SSOCK_Ioctl(fd, FIONBIO, &on);
    int rc = SSOCK_ForceHandshake(fd);
    SSOCK_FindState(fd)->enableSSL3 = 1;
    ASSERT_EQ(write(go[1], "g", 1), 1);
    close(go[0]);
    close(go[1]);
    while (rc == -2 || (rc < 0 && SERR_Get() == EAGAIN)) {
      pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) break;
      rc = SSOCK_ForceHandshake(fd);
    }
    if (rc == 0) {
      int off = 0;
      SSOCK_Ioctl(fd, FIONBIO, &off);
      if (!WriteAll(fd, "ping") || ReadAll(fd, 4) != "PING") rc = -1;
    }
    SSOCK_Close(fd);
    c.Join();
    EXPECT_EQ(rc == 0, !serverSsl3) << serverSsl3;
  }
  OnlyKind(0);
}

}  // namespace

namespace {

// The TLS-era peer: openssl s_server speaks neither SSL 2.0 nor 3.0, so the
// handshake fails with an SSL error and no application byte leaves.
TEST_F(Ssl3Loopback, AgainstOpensslTheClientFailsAndSendsNothing) {
  ASSERT_TRUE(pki.Issue("tls", "/CN=localhost", "ca", 9));
  int port = cvtest::FreePort();
  cvtest::Process server;
  std::string log = pki.Path("s_server.log");
  // A 1024-bit key needs security level 0 there.
  ASSERT_TRUE(server.Start({cvtest::FindProgram("openssl"), "s_server", "-accept", std::to_string(port), "-cert",
                            pki.Path("tls.pem"), "-key", pki.Path("tls.key"), "-cipher", "ALL:@SECLEVEL=0", "-quiet"},
                           log));
  ASSERT_TRUE(cvtest::WaitForPort(port)) << cvtest::ReadFile(log);
  int fd = ConnectTo(uint16_t(port));
  ASSERT_GE(fd, 0);
  ASSERT_EQ(Secure(fd, false), 0);
  SERR_Set(0);
  int rc = SSOCK_Write(fd, "secret", 6);
  int32_t error = SERR_Get();
  EXPECT_LT(rc, 0);
  EXPECT_TRUE(error <= SSLERR_LIMIT && error >= SSLERR_BASE) << error;
  SSOCK_Close(fd);
  server.Stop();
  EXPECT_EQ(cvtest::ReadFile(log).find("secret"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(Ssl3Loopback, TheServerRenegotiatesInTheMiddle) {
  Connection c;
  c.redo = true;
  c.Start(4);
  int fd = ConnectTo(c.listener.port);
  ASSERT_EQ(Secure(fd, false), 0);
  ASSERT_EQ(SSOCK_ForceHandshake(fd), 0);
  EXPECT_TRUE(WriteAll(fd, "ping"));
  EXPECT_EQ(ReadAll(fd, 4), "PING");
  SSOCK_Close(fd);
  c.Join();
  EXPECT_EQ(c.serverRc, 0) << c.serverError;
}

}  // namespace

namespace {

// 0x0004 needs step-up; a server certificate under a CA trusted for it lets
// the client restart at that level after the export handshake.
TEST_F(Ssl3Loopback, StepUpRestartsAtTheStrongerLevel) {
  std::vector<uint8_t> caDer = pki.Der("ca");
  SecDatum d = {0, caDer.data(), uint32_t(caDer.size())};
  SecCertificate* ca = SCERTDB_ImportTempCert(&db->db, &d, nullptr, 0, 1);
  ASSERT_NE(ca, nullptr);
  // The server's certificate carries the export-approval purpose.
  Identity approved;
  ASSERT_TRUE(
      approved.Make(pki, "approved", "/CN=localhost", 1024, "extendedKeyUsage=serverAuth,2.16.840.1.113730.4.1"));
  SecDatum der = {0, approved.der.data(), uint32_t(approved.der.size())};
  ASSERT_EQ(SSOCK_ConfigureServer(&der, approved.key, nullptr, 0, nullptr, 0), 0);
  for (uint32_t stepUp : {0u, uint32_t(STRUST_STEP_UP_CA)}) {
    SecTrustWords t = {STRUST_VALID_CA | STRUST_TRUSTED_CA | stepUp, 0, 0};
    if (stepUp) {
      ASSERT_EQ(SCERTDB_ChangeTrust(&db->db, ca, &t), 0);
    } else {
      ASSERT_EQ(SCERTDB_MakePermanent(ca, "Test CA", &t), 0);
    }
    for (int i = 0; i < SSOCK_PreferenceCount(); i++) {
      uint16_t s = SSOCK_PreferenceSuite(i);
      SSOCK_EnableCipher(s, s == 0x0004 || s == 0x0003);
    }
    ASSERT_EQ(SSOCK_SetCipherPolicy(0x0004, 2), 0);
    Connection c;
    c.Start(4);
    int fd = ConnectTo(c.listener.port);
    ASSERT_EQ(Secure(fd, false), 0);
    int rc = SSOCK_ForceHandshake(fd);
    EXPECT_EQ(rc, 0) << SERR_Get();
    if (rc == 0) {
      EXPECT_TRUE(WriteAll(fd, "ping"));
      EXPECT_EQ(ReadAll(fd, 4), "PING");
    }
    int keyBits = 0, secretBits = 0;
    EXPECT_EQ(SSOCK_GetSecurityStatus(fd, nullptr, nullptr, &keyBits, &secretBits, nullptr, nullptr), 0);
    EXPECT_EQ(secretBits, stepUp ? 128 : 40) << stepUp;
    SSOCK_Close(fd);
    c.Join();
    EXPECT_EQ(c.serverRc, 0) << c.serverError;
    SSOCK_SetCipherPolicy(0x0004, 1);
    for (int i = 0; i < SSOCK_PreferenceCount(); i++) SSOCK_EnableCipher(SSOCK_PreferenceSuite(i), 1);
  }
  SCERT_Release(ca);
}

}  // namespace

namespace {

int Reject(void*, int, int, int) { return -1; }
int Park(void*, int) { return -2; }

// A bad-certificate hook that waits for the user parks the handshake; the
// decision resumes it where it stopped, in either protocol.
TEST_F(Ssl3Loopback, AParkedCertificateDecisionResumes) {
  for (bool ssl2 : {false, true}) {
    if (ssl2) OnlyKind(1);
    Connection c;
    c.Start(4);
    int fd = ConnectTo(c.listener.port);
    ASSERT_EQ(Secure(fd, false), 0);
    if (ssl2) SSOCK_SetOption(fd, SSOCK_OPT_ENABLE_SSL3, 0);
    ASSERT_EQ(SSOCK_SetAuthCertificateHook(fd, Reject, nullptr), 0);
    ASSERT_EQ(SSOCK_SetBadCertificateHook(fd, Park, nullptr), 0);
    EXPECT_EQ(SSOCK_ForceHandshake(fd), -2) << ssl2;
    ASSERT_EQ(SSOCK_ResumeAfterCertificate(fd), 0) << ssl2;
    int rc = SSOCK_ForceHandshake(fd);
    EXPECT_EQ(rc, 0) << ssl2 << " " << SERR_Get();
    if (rc == 0) {
      EXPECT_TRUE(WriteAll(fd, "ping"));
      EXPECT_EQ(ReadAll(fd, 4), "PING");
    }
    SSOCK_Close(fd);
    c.Join();
    EXPECT_EQ(c.serverRc, 0) << c.serverError;
    if (ssl2) OnlyKind(0);
  }
}

}  // namespace

namespace {
// Security switched on and the handshake restarted before the connect, as
// the directory hooks do: the connect runs that one handshake, with or
// without a host name (without one no session is cached to resume).
TEST_F(Ssl3Loopback, AHandshakeRestartedBeforeTheConnectRunsOnce) {
  for (const char* host : {"localhost", static_cast<const char*>(nullptr)}) {
    Connection c;
    c.Start(4);
    int fd = SSOCK_OpenStream(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(SSOCK_SetOption(fd, SSOCK_OPT_SECURITY, 1), 0);
    ASSERT_EQ(SSOCK_SetOption(fd, SSOCK_OPT_HANDSHAKE_AS_CLIENT, 1), 0);
    ASSERT_EQ(SSOCK_RestartHandshake(fd, 0), 0);
    ASSERT_EQ(SSOCK_SetAuthCertificateHook(fd, AcceptAll, nullptr), 0);
    if (host) {
      ASSERT_EQ(SSOCK_SetPeerHostName(fd, host), 0);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(c.listener.port);
    int rc = SSOCK_Connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (rc == 0 && !WriteAll(fd, "ping")) rc = -1;
    if (rc == 0 && ReadAll(fd, 4) != "PING") rc = -1;
    SSOCK_Close(fd);
    c.Join();
    EXPECT_EQ(rc, 0) << (host ? host : "none");
  }
}
}  // namespace
