// The security half of the socket layer over socket pairs and loopback
// connections: held writes while a handshake would block, the runner and
// its done callback, parking, the default certificate hook's host check, a
// secure connection that cannot start; the cipher tables and the session
// cache.
#include <gtest/gtest.h>
#include "tests/support/pkitest.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "security/ssl/cert.h"
#include "security/ssl/sslciph.h"
#include "security/ssl/sslsock.h"
#include "security/token/secerr.h"

using namespace certtest;

namespace {

// Stub handshake step: tests store it in currentStep, where the runner calls it like a real one.
// Returning -2 with EAGAIN set means the handshake would block; currentStep is left alone, so the
// same step runs again on the next call.
int Blocks(SecureSocket*) {
  SERR_Set(EAGAIN);
  return -2;
}
// Clearing currentStep is how a step reports that no more steps follow. The stub doesn't set
// handshakeDone, so a test that finds it at 1 afterwards knows the runner set it.
int Finishes(SecureSocket* ss) {
  ss->currentStep = nullptr;
  return 0;
}
// Sets an error code of its own, so a test can tell that the step's error reaches the caller
// unchanged.
int Fails(SecureSocket*) {
  SERR_Set(SSLERR_BAD_SERVER);
  return -1;
}
// Records go out as they are, so the peer sees the application bytes.
int ClearRecords(SecureSocket* ss, const uint8_t* bytes, int length, int flags) {
  return SSOCK_FullSend(ss, bytes, length, flags);
}

// Only end a has a SecureSocket; b is a bare descriptor that shows exactly what went out. ss
// belongs to the socket layer and goes away with SSOCK_Close, so a test that closes a must not
// touch ss afterwards unless the record is parked.
struct SecurePair : ::testing::Test {
  int a = -1, b = -1;
  SecureSocket* ss = nullptr;
  void SetUp() override {
    SSOCK_InitSecurity();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    a = sv[0];
    b = sv[1];
    // Without this, Peer() would hang whenever nothing was sent instead of returning an empty
    // string.
    fcntl(b, F_SETFL, O_NONBLOCK);
    ss = SSOCK_AttachState(a);
    ASSERT_NE(ss, nullptr);
    ASSERT_EQ(SSOCK_SetOption(a, SSOCK_OPT_SECURITY, 1), 0);
    ASSERT_NE(ss->security, nullptr);
    // Must follow the option above, because the hook lives in ss->security. With it replaced,
    // writes after a stubbed handshake need no keys.
    ss->security->sendRecord = ClearRecords;
  }
  void TearDown() override {
    // A test may have closed a already; the lookup then finds no state and the second close is
    // skipped.
    if (SSOCK_FindState(a)) SSOCK_Close(a);
    close(b);
  }
  // One read of at most 256 bytes. No data yet, end of stream and an error all come back as an
  // empty string.
  std::string Peer() {
    char buf[256];
    ssize_t n = read(b, buf, sizeof buf);
    return n > 0 ? std::string(buf, size_t(n)) : "";
  }
};

TEST_F(SecurePair, SwitchingSslOnPicksTheSslTable) {
  EXPECT_NE(ss->methods, SSOCK_PlainMethods());
  EXPECT_EQ(ss->security->blockSize, 1);
  EXPECT_EQ(ss->security->authCertificate, SSOCK_DefaultAuthCertificate);
  EXPECT_EQ(ss->gather->buffer.capacity, 4096u);
  EXPECT_EQ(SSOCK_SetOption(a, SSOCK_OPT_SECURITY, 0), 0);
  EXPECT_EQ(ss->methods, SSOCK_PlainMethods());
}

TEST_F(SecurePair, AWriteWhileTheHandshakeWouldBlockIsHeld) {
  ss->currentStep = Blocks;
  // The write reports all 5 bytes as taken although none has left; they wait in heldWrite until
  // the handshake is through.
  EXPECT_EQ(SSOCK_Write(a, "hello", 5), 5);
  EXPECT_EQ(ss->heldWrite.length, 5u);
  // Held data already waits: the next write cannot be taken.
  EXPECT_EQ(SSOCK_Write(a, "more", 4), -3);
  EXPECT_EQ(SERR_Get(), EAGAIN);
  ss->currentStep = Finishes;
  // This call runs the step to its end, sends the held bytes first and then its own. The refused
  // "more" was never stored, so the peer reads 5 + 6 = 11 bytes in order.
  EXPECT_EQ(SSOCK_Write(a, " world", 6), 6);
  EXPECT_EQ(ss->handshakeDone, 1);
  EXPECT_EQ(Peer(), "hello world");
}

TEST_F(SecurePair, NonBlockingWritesAreRefusedDuringTheHandshake) {
  ASSERT_EQ(SSOCK_SetOption(a, SSOCK_OPT_NONBLOCKING_WRITES, 1), 0);
  ss->currentStep = Blocks;
  // With this option nothing is held: the same write that returned 5 in the test before now
  // returns -3, and the caller must offer the bytes again.
  EXPECT_EQ(SSOCK_Write(a, "hello", 5), -3);
  EXPECT_EQ(SERR_Get(), EAGAIN);
  EXPECT_EQ(ss->heldWrite.length, 0u);
}

// Shared by the whole process, so a test that counts sets it to 0 first.
int gDone = 0;
void CountDone(int, void*) { gDone++; }

TEST_F(SecurePair, AReadThatFinishesTheHandshakeAsksToReadAgain) {
  gDone = 0;
  ASSERT_EQ(SSOCK_SetHandshakeDoneCallback(a, CountDone, nullptr), 0);
  ss->currentStep = Blocks;
  ASSERT_EQ(SSOCK_Write(a, "held", 4), 4);
  ss->currentStep = Finishes;
  char c;
  // The read completes the handshake, calls the callback and flushes "held", but has no
  // application data to give. It therefore returns -1 with EAGAIN, which the caller must take as a
  // retry and not as a failure.
  EXPECT_EQ(SSOCK_Read(a, &c, 1), -1);
  EXPECT_EQ(SERR_Get(), EAGAIN);
  EXPECT_EQ(gDone, 1);
  EXPECT_EQ(Peer(), "held");
  // A step failure is returned and the steps stay as they were.
  ss->currentStep = Fails;
  EXPECT_EQ(SSOCK_ForceHandshake(a), -1);
  EXPECT_EQ(SERR_Get(), SSLERR_BAD_SERVER);
  EXPECT_EQ(ss->currentStep, Fails);
  // The failed step would otherwise run again. With no step left, ForceHandshake returns 0 at once
  // and the callback count stays at 1.
  ss->currentStep = nullptr;
  EXPECT_EQ(SSOCK_ForceHandshake(a), 0);
  EXPECT_EQ(gDone, 1);  // once per handshake
}

// Closing a parked record detaches it from the descriptor and only sets closePending, so ss and
// its security half stay readable. Whoever parked it then has to free it, as the last two lines
// do.
TEST_F(SecurePair, AParkedRecordOutlivesItsClose) {
  ss->parked = 1;
  EXPECT_EQ(SSOCK_Close(a), 0);
  EXPECT_EQ(SSOCK_FindState(a), nullptr);
  EXPECT_EQ(ss->closePending, 1);
  EXPECT_NE(ss->security, nullptr);
  ss->parked = 0;
  SSOCK_FreeState(ss);
}

TEST_F(SecurePair, StatusBeforeAndAfterTheHandshake) {
  // The 9s and the bogus pointer are junk: level and cipher must be overwritten even when there is
  // no handshake to report on.
  int level = 9, keyBits = 9;
  char* cipher = reinterpret_cast<char*>(1);
  EXPECT_EQ(SSOCK_GetSecurityStatus(a, &level, &cipher, &keyBits, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(level, 0);
  EXPECT_EQ(cipher, nullptr);
  ss->handshakeDone = 1;
  ss->version = 0x0300;
  // The results of a handshake are written in by hand. Index 7 selects the name "3DES-EDE-CBC",
  // and the key size reported is 147, not the 168 stored here.
  ss->security->cipherIndex = 7;
  ss->security->keyBits = 168;
  ss->security->secretKeyBits = 168;
  char *issuer = nullptr, *subject = nullptr;
  int secret = 0;
  EXPECT_EQ(SSOCK_GetSecurityStatus(a, &level, &cipher, &keyBits, &secret, &issuer, &subject), 0);
  EXPECT_STREQ(cipher, "3DES-EDE-CBC");
  EXPECT_EQ(keyBits, 147);
  EXPECT_EQ(level, 1);
  EXPECT_STREQ(issuer, "no certificate");
  EXPECT_STREQ(subject, "no certificate");
  // The caller owns all three strings, including the "no certificate" ones.
  free(cipher);
  free(issuer);
  free(subject);
}

TEST_F(SecurePair, TheDefaultHookChecksTheServersName) {
  Pki pki;
  REQUIRE_OPENSSL(pki);
  Db db(pki.dir());
  ASSERT_TRUE(pki.Root("root", "/O=Test/CN=root", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign"));
  ASSERT_TRUE(pki.Issue("leaf", "/CN=www.example.org", "root", 2, "", {"-days", "30", "-sha1"}));
  std::vector<uint8_t> rootDer = pki.Der("root"), leafDer = pki.Der("leaf");
  SecDatum r = Item(rootDer), l = Item(leafDer);
  SecCertificate* root = SCERTDB_ImportTempCert(&db.db, &r, nullptr, 0, 1);
  SecTrustWords t = {0x18, 0, 0};
  ASSERT_EQ(SCERTDB_MakePermanent(root, "root", &t), 0);
  ss->security->peerCert = SCERTDB_ImportTempCert(&db.db, &l, nullptr, 0, 1);
  ASSERT_NE(ss->security->peerCert, nullptr);
  ASSERT_EQ(SSOCK_SetPeerHostName(a, "https://www.example.org:443/index.html"), 0);
  EXPECT_EQ(SSOCK_DefaultAuthCertificate(&db.db, a, 1, 0), 0);
  // The certificate's name is only the beginning of this host, so a prefix comparison would
  // wrongly accept it.
  ASSERT_EQ(SSOCK_SetPeerHostName(a, "www.example.org.attacker.example"), 0);
  EXPECT_EQ(SSOCK_DefaultAuthCertificate(&db.db, a, 1, 0), -1);
  EXPECT_EQ(SERR_Get(), SSLERR_BAD_CERT_DOMAIN);
  ASSERT_EQ(SSOCK_SetPeerHostName(a, "www"), 0);
  EXPECT_EQ(SSOCK_DefaultAuthCertificate(&db.db, a, 1, 0), -1);
  // A server checking a client does not compare host names.
  EXPECT_NE(SSOCK_DefaultAuthCertificate(&db.db, a, 1, 1), 0);
  // The certificates go before their database closes.
  SCERT_Release(ss->security->peerCert);
  // ss outlives the test body: TearDown still closes it, and the pointer would then name a
  // certificate already released.
  ss->security->peerCert = nullptr;
  SCERT_Release(root);
}

TEST(SecureConnect, ASecureConnectionThatCannotStartSendsNothing) {
  SSOCK_InitSecurity();
  int listener = SSOCK_OpenStream(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(SSOCK_Bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(SSOCK_Listen(listener, 1), 0);
  // The bind used port 0, so the system chose the port; this reads it back for the client to
  // connect to.
  ASSERT_EQ(SSOCK_GetSockName(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  int client = SSOCK_OpenStream(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(SSOCK_SetOption(client, SSOCK_OPT_SECURITY, 1), 0);
  // Neither protocol is on, so no handshake can start.
  ASSERT_EQ(SSOCK_SetOption(client, SSOCK_OPT_ENABLE_SSL2, 0), 0);
  ASSERT_EQ(SSOCK_SetOption(client, SSOCK_OPT_ENABLE_SSL3, 0), 0);
  // The TCP connection itself is made, as the accept below shows; the -1 comes from the security
  // half.
  EXPECT_EQ(SSOCK_Connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), -1);
  EXPECT_EQ(SERR_Get(), SSLERR_SSL_DISABLED);
  // The request must fail here rather than leave in the clear on the open connection.
  EXPECT_EQ(SSOCK_Write(client, "GET / HTTP/1.0\r\n\r\n", 18), -1);
  int served = SSOCK_Accept(listener, nullptr, nullptr);
  ASSERT_GE(served, 0);
  EXPECT_EQ(SSOCK_Close(client), 0);
  char buf[64];
  // The client is closed first, so this read can't block; 0 means end of stream with no byte
  // before it.
  EXPECT_EQ(SSOCK_Read(served, buf, sizeof buf), 0);
  SSOCK_Close(served);
  SSOCK_Close(listener);
}

TEST(SecureConnect, AcceptedSocketsCloneTheListenersSecurity) {
  SSOCK_InitSecurity();
  int listener = SSOCK_OpenStream(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(SSOCK_Bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(SSOCK_Listen(listener, 2), 0);
  ASSERT_EQ(SSOCK_GetSockName(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ASSERT_EQ(SSOCK_SetOption(listener, SSOCK_OPT_SECURITY, 1), 0);
  // The client is plain and never speaks, and the test has one thread. Deferring lets the accept
  // return without waiting for a handshake.
  ASSERT_EQ(SSOCK_SetOption(listener, SSOCK_OPT_DEFER_HANDSHAKE, 1), 0);
  ASSERT_EQ(SSOCK_SetPeerID(listener, "tag"), 0);
  int c1 = SSOCK_OpenStream(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(SSOCK_Connect(c1, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  int served = SSOCK_Accept(listener, nullptr, nullptr);
  ASSERT_GE(served, 0);
  SecureSocket* ss = SSOCK_FindState(served);
  ASSERT_NE(ss, nullptr);
  EXPECT_EQ(ss->useSecurity, 1);
  EXPECT_NE(ss->security, nullptr);
  EXPECT_STREQ(ss->peerID, "tag");
  EXPECT_NE(ss->currentStep, nullptr);  // the server half, armed
  EXPECT_EQ(SSOCK_Close(served), 0);
  // Not deferred: the handshake cannot start, so the accept fails.
  ASSERT_EQ(SSOCK_SetOption(listener, SSOCK_OPT_DEFER_HANDSHAKE, 0), 0);
  ASSERT_EQ(SSOCK_SetOption(listener, SSOCK_OPT_ENABLE_SSL2, 0), 0);
  ASSERT_EQ(SSOCK_SetOption(listener, SSOCK_OPT_ENABLE_SSL3, 0), 0);
  int c2 = SSOCK_OpenStream(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(SSOCK_Connect(c2, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(SSOCK_Accept(listener, nullptr, nullptr), -1);
  EXPECT_EQ(SERR_Get(), SSLERR_SSL_DISABLED);
  for (int fd : {c1, c2, listener}) EXPECT_EQ(SSOCK_Close(fd), 0);
}

// ---- cipher tables and the session cache ----

int64_t gNow = 1000000;
// Session ages are measured against gNow, so a test moves time by assignment instead of sleeping.
int64_t TestClock() { return gNow; }

sockaddr_in Peer(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(0x7f000001);
  return a;
}

// The session cache and its clock outlive a test, so TearDown flushes the entries and removes the
// test clock.
struct Cache : ::testing::Test {
  void SetUp() override {
    SSOCK_InitSecurity();
    SSOCK_SetSessionClock(TestClock);
  }
  void TearDown() override {
    SSOCK_FlushSessionCache();
    SSOCK_SetSessionClock(nullptr);
  }
  // The returned pointer carries no reference: it is valid only while the cache holds the entry.
  // The session is created from a full URL, whereas Find passes a bare host, so a hit also shows
  // that the host part was extracted.
  SecSessionEntry* Add(uint16_t version, const char* peerID, uint16_t port = 443) {
    sockaddr_in p = Peer(port);
    SecSessionEntry* e =
        SSOCK_NewSession(reinterpret_cast<sockaddr*>(&p), sizeof p, peerID, "https://www.example.org/", version);
    e->sessionIDLength = 32;
    SSOCK_SessionCacheAdd(e);
    SSOCK_SessionRelease(e);  // the cache keeps its own reference
    return e;
  }
  // Drops the reference the lookup took; the result is meant for comparing addresses.
  SecSessionEntry* Find(const char* peerID, uint16_t port = 443, const char* host = "www.example.org") {
    sockaddr_in p = Peer(port);
    SecSessionEntry* e = SSOCK_SessionLookup(reinterpret_cast<sockaddr*>(&p), sizeof p, peerID, host);
    if (e) SSOCK_SessionRelease(e);
    return e;
  }
};

// Both limits are inclusive. The version 2 entry is found at age 100 and gone at 101; the 0x0300
// entry is found at 86400 and gone at 86401. Separate ports keep the two apart.
TEST_F(Cache, EntriesExpireByVersion) {
  gNow = 1000000;
  SecSessionEntry* v3 = Add(0x0300, nullptr, 443);
  SecSessionEntry* v2 = Add(2, nullptr, 444);
  gNow += 100;
  EXPECT_EQ(Find(nullptr, 444), v2);
  gNow += 1;
  EXPECT_EQ(Find(nullptr, 444), nullptr);
  gNow = 1000000 + 86400;
  EXPECT_EQ(Find(nullptr, 443), v3);
  gNow += 1;
  EXPECT_EQ(Find(nullptr, 443), nullptr);
}

TEST_F(Cache, PeerIdsHostsAndPortsSeparateSessions) {
  gNow = 5000;
  SecSessionEntry* plain = Add(0x0300, nullptr);
  // Same address and host as plain; only the peer ID differs, and it alone must keep the two
  // entries apart.
  SecSessionEntry* tagged = Add(0x0300, "proxy-a");
  EXPECT_EQ(Find(nullptr), plain);
  EXPECT_EQ(Find("proxy-a"), tagged);
  EXPECT_EQ(Find("proxy-b"), nullptr);
  EXPECT_EQ(Find(nullptr, 8443), nullptr);
  EXPECT_EQ(Find(nullptr, 443, "other.example.org"), nullptr);
  EXPECT_EQ(Find(nullptr, 443, nullptr), nullptr);
  // Adding again changes nothing; uncaching drops the cache's reference.
  int refs = plain->references;
  SSOCK_SessionCacheAdd(plain);
  EXPECT_EQ(plain->references, refs);
  // The cache held the last reference this test relied on, so tagged must not be read after this
  // line.
  SSOCK_SessionUncache(tagged);
  EXPECT_EQ(Find("proxy-a"), nullptr);
}

TEST_F(Cache, ChangingAnEnabledVersionEmptiesTheCache) {
  gNow = 7000;
  Add(0x0300, nullptr);
  // Setting the value it already has leaves the entry in place; the later step from 1 to 0 empties
  // the cache.
  ASSERT_EQ(SSOCK_SetDefaultOption(SSOCK_OPT_ENABLE_SSL2, 1), 0);
  EXPECT_NE(Find(nullptr), nullptr);
  ASSERT_EQ(SSOCK_SetDefaultOption(SSOCK_OPT_ENABLE_SSL2, 0), 0);
  EXPECT_EQ(Find(nullptr), nullptr);
  // Defaults apply to the whole process, so the value goes back for the tests that follow.
  SSOCK_SetDefaultOption(SSOCK_OPT_ENABLE_SSL2, 1);
}

// The first row loses its scheme, user part and path but keeps the port. An empty host gives null,
// not an empty string.
TEST(UrlHost, HostParts) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:pw@www.example.org:8443/a/b?q=1", "www.example.org:8443"},
      {"www.example.org", "www.example.org"},
      {"user@host:25?x>y", "host:25"},
      {"host>rest", "host"},
      {"https:///path", nullptr},
      {"", nullptr},
  };
  for (auto& [in, want] : cases) {
    char* got = SSOCK_UrlHost(in);
    EXPECT_STREQ(got, want) << in;
    // The caller owns the result; for the rows that expect null, free does nothing.
    free(got);
  }
  EXPECT_EQ(SSOCK_UrlHost(nullptr), nullptr);
}

TEST(CipherPolicy, TablesAndThePolicyRecord) {
  EXPECT_EQ(SSOCK_SetCipherPolicy(0x0005, 1), -1);  // not a preference row
  EXPECT_EQ(SSOCK_EnableCipher(0x1234, 1), -1);
  EXPECT_EQ(SSOCK_ApplyBuiltinPolicy(), 1);
  // 0xDE has bits 1 to 4, 6 and 7 set, one bit for each kind allowed.
  EXPECT_EQ(SSOCK_Ssl2Allowed(), 0xDEu);  // kind 5 is not in the record
  EXPECT_TRUE(SSOCK_Allows3DES());
  EXPECT_EQ(SSOCK_AllowedBulkMask(), 0xF031u);
  ASSERT_EQ(SSOCK_SetCipherPolicy(0xFF07, 0), 0);
  EXPECT_FALSE(SSOCK_Allows3DES());
  // 0xF031 less 0x7031 is 0x8000: withdrawing this one suite clears a single bit and leaves the
  // other ciphers alone.
  EXPECT_EQ(SSOCK_AllowedBulkMask(), 0x7031u);
  SSOCK_SetCipherPolicy(0xFF07, 1);
  // A restricted suite waits for step-up.
  ASSERT_EQ(SSOCK_SetCipherPolicy(0x0001, 2), 0);
  ASSERT_EQ(SSOCK_EnableCipher(0x0001, 1), 0);
  EXPECT_TRUE(SSOCK_StepUpAllowed());
  // Enabled, yet not usable at level 1, because its policy is now 2.
  EXPECT_EQ(SSOCK_SuiteUsable(0x0001, 1), 0);
  SSOCK_SetCipherPolicy(0x0001, 1);
  SSOCK_EnableCipher(0x0001, 0);
  EXPECT_EQ(SSOCK_SuiteUsable(0x0001, 2), 0);  // disabled
  EXPECT_EQ(SSOCK_PolicyMaxKeyBits(), 2048);
  // 0xFF07 and 0x0001 must be back at policy 1 by now, since the count and the last ID depend on
  // it.
  SslPolicyIterator* it = SSOCK_NewPolicyIterator(1);
  std::vector<int> ids;
  for (int id; (id = SSOCK_PolicyNext(it)) != -1;) ids.push_back(id);
  SSOCK_FreePolicyIterator(it);
  ASSERT_EQ(ids.size(), 19u);
  EXPECT_EQ(ids.front(), 0xFF01);
  EXPECT_EQ(ids.back(), 0x0001);
  EXPECT_EQ(SSOCK_PolicyOf(0x0005), 0);
  EXPECT_STREQ(SSOCK_BulkCipher(SSOCK_FindSuite(0x000A)->bulk)->name, "3DES-EDE-CBC");
  EXPECT_EQ(SSOCK_FindSuite(0x0007), nullptr);
}

}  // namespace
