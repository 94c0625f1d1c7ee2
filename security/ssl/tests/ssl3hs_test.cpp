// The SSL 3.0 handshake against scripted peers on loopback: a server that
// answers the client's hello with chosen bytes, and a client that sends
// chosen hellos to this server and reads its flight.
#include <gtest/gtest.h>

#include <poll.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "security/ssl/sslint.h"
#include "ssltest.h"

using namespace ssltest;

namespace {

using Bytes = std::vector<uint8_t>;

// The five-byte SSL 3.0 record header is the type, the version 3.0 and a big-endian 16-bit length.
// The casts keep just 16 bits of the size, so a body must stay below 65536 bytes. Record(21, {2,
// 40}) gives 21, 3, 0, 0, 2, 2, 40.
Bytes Record(uint8_t type, const Bytes& body) {
  Bytes r = {type, 3, 0, uint8_t(body.size() >> 8), uint8_t(body.size())};
  r.insert(r.end(), body.begin(), body.end());
  return r;
}
// A handshake message has a 24-bit length, and it still needs Record around it to go on the wire.
// Message(14, {}) is 14, 0, 0, 0.
Bytes Message(uint8_t type, const Bytes& body) {
  Bytes m = {type, uint8_t(body.size() >> 16), uint8_t(body.size() >> 8), uint8_t(body.size())};
  m.insert(m.end(), body.begin(), body.end());
  return m;
}
// The body is the version, 32 random bytes, the session ID behind its length byte, the suite and
// compression 0. idLength is free so that a test can pass the protocol's limit of 32; the default
// gives a body of 2 + 32 + 1 + 32 + 3 = 70 bytes.
Bytes ServerHello(uint16_t suite, size_t idLength = 32) {
  Bytes b = {3, 0};
  b.insert(b.end(), 32, 0x5A);
  b.push_back(uint8_t(idLength));
  b.insert(b.end(), idLength, 0x11);
  b.insert(b.end(), {uint8_t(suite >> 8), uint8_t(suite), 0});
  return Message(2, b);
}
// Two 24-bit lengths nest here: the inner one counts the certificate, the outer one the whole
// list, which is three bytes more.
Bytes CertificateMessage(const Bytes& der) {
  Bytes list = {uint8_t(der.size() >> 16), uint8_t(der.size() >> 8), uint8_t(der.size())};
  list.insert(list.end(), der.begin(), der.end());
  Bytes body = {uint8_t(list.size() >> 16), uint8_t(list.size() >> 8), uint8_t(list.size())};
  body.insert(body.end(), list.begin(), list.end());
  return Message(11, body);
}

// Reads what arrives within a bounded wait (the peer stops sending).
Bytes ReadSome(int fd, size_t atLeast) {
  Bytes out;
  while (out.size() < atLeast) {
    pollfd p = {fd, POLLIN, 0};
    // The ten seconds apply to each wait, not to the whole read. A timeout, the end of the stream
    // or an error returns what has arrived so far, so callers must check the size; a single read
    // may also bring more than atLeast.
    if (poll(&p, 1, 10000) <= 0) break;
    uint8_t buf[8192];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

// Handshake messages of the type-22 records in the bytes.
std::vector<Bytes> Messages(const Bytes& wire) {
  // The record bodies are joined first, because one record may carry several messages and one
  // message may span records.
  Bytes stream;
  for (size_t i = 0; i + 5 <= wire.size();) {
    size_t n = size_t(wire[i + 3]) << 8 | wire[i + 4];
    if (wire[i] == 22) stream.insert(stream.end(), wire.begin() + long(i) + 5, wire.begin() + long(i + 5 + n));
    i += 5 + n;
  }
  std::vector<Bytes> out;
  for (size_t i = 0; i + 4 <= stream.size();) {
    size_t n = size_t(stream[i + 1]) << 16 | size_t(stream[i + 2]) << 8 | stream[i + 3];
    // A message cut off by the end of the stream is kept with the bytes it has. Entries therefore
    // hold at least the four header bytes, but their bodies may be shorter than their lengths say.
    out.emplace_back(stream.begin() + long(i), stream.begin() + long(std::min(stream.size(), i + 4 + n)));
    i += 4 + n;
  }
  return out;
}

bool HasMessage(const Bytes& wire, uint8_t type);

// The server's answer: up to server_hello_done, an alert or the end.
Bytes ReadFlight(int fd) {
  Bytes out;
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    uint8_t buf[8192];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
    // Type 14 is server_hello_done. The alert check looks at the first record only, so an alert
    // behind handshake records is not noticed here and reading goes on until the server closes or
    // the wait runs out.
    if (HasMessage(out, 14) || out[0] == 21) break;
  }
  return out;
}

struct Handshakes : ::testing::Test {
  Pki pki;
  std::unique_ptr<Db> db;
  void SetUp() override {
    REQUIRE_OPENSSL(pki);
    db = std::make_unique<Db>(pki.dir());
    P11W_ShutdownModuleListForTest();
    P11W_InitModuleList(nullptr);
    SSOCK_InitSecurity();
    SSOCK_ApplyBuiltinPolicy();
    // Each suite in the preference list is switched on after the policy is applied, so tests start
    // from the same known set and disable what they need to.
    for (int i = 0; i < SSOCK_PreferenceCount(); i++) SSOCK_EnableCipher(SSOCK_PreferenceSuite(i), 1);
    ASSERT_TRUE(pki.Root("ca", "/CN=Test CA", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign"));
  }
  void TearDown() override {
    // The suite switches, server configuration and session cache belong to no socket, so whatever
    // a test changed would carry over into the next one.
    for (int i = 0; i < SSOCK_PreferenceCount(); i++) SSOCK_EnableCipher(SSOCK_PreferenceSuite(i), 1);
    SSOCK_ClearServerConfig();
    SSOCK_FlushSessionCache();
    P11W_ShutdownModuleListForTest();
    db.reset();
  }

  // The client against a server that reads the hello and sends script.
  Bytes hello, answer;  // what the client sent before and after the script
  // By default this is more than a client sends, so the peer reads until the client closes. A test
  // whose client would keep waiting for the server lowers it, which makes the peer close early.
  size_t answerBytes = 1 << 20;
  // The peer thread fills hello and answer, so they may be read only after this returns. With ssl3
  // false the client has SSL 3.0 switched off and speaks SSL 2.0.
  int32_t ClientAgainst(const Bytes& script, int* rc, bool ssl3 = true) {
    Listener l;
    std::thread peer([&] {
      int fd = accept(l.fd, nullptr, nullptr);
      hello = ReadSome(fd, 2);
      if (write(fd, script.data(), script.size()) < 0) ADD_FAILURE() << "write";
      answer = ReadSome(fd, answerBytes);  // or until the client closes
      close(fd);
    });
    int fd = ConnectTo(l.port);
    EXPECT_EQ(Secure(fd, false), 0);
    if (!ssl3) SSOCK_SetOption(fd, SSOCK_OPT_ENABLE_SSL3, 0);
    SERR_Set(0);
    *rc = SSOCK_ForceHandshake(fd);
    // The error is taken before the close, which could replace it.
    int32_t error = SERR_Get();
    SSOCK_Close(fd);
    // The join has to follow the close: the peer is reading until the connection ends, and would
    // otherwise sit out its full wait.
    peer.join();
    return error;
  }

  // This server against a client that sends hello; the server's bytes back.
  Bytes ServerAnswers(const Bytes& hello, int* rc, int32_t* error) {
    Listener l;
    std::thread srv([&] {
      int fd = accept(l.fd, nullptr, nullptr);
      Secure(fd, true);
      SERR_Set(0);
      *rc = SSOCK_ForceHandshake(fd);
      *error = SERR_Get();
      SSOCK_Close(fd);
    });
    int fd = ConnectTo(l.port);
    if (write(fd, hello.data(), hello.size()) < 0) ADD_FAILURE() << "write";
    Bytes got = ReadFlight(fd);
    // After a full flight the server waits for the client's next message, which never comes.
    // Closing ends that wait, so even an accepted hello does not lead to a finished handshake; rc
    // and error are set once the thread is joined.
    close(fd);
    srv.join();
    return got;
  }

  // The ASSERT macros return from this helper only, so the calling test runs on after a failure
  // here. The size in the name keeps identities of different sizes apart within one test.
  void Configure(Identity& id, int bits) {
    ASSERT_TRUE(id.Make(pki, "srv" + std::to_string(bits), "/CN=localhost", bits));
    SecDatum der = {0, id.der.data(), uint32_t(id.der.size())};
    ASSERT_EQ(SSOCK_ConfigureServer(&der, id.key, nullptr, 0, nullptr, 0), 0);
  }
};

TEST_F(Handshakes, ClientAnswersToScriptedServers) {
  Identity big;
  ASSERT_TRUE(big.Make(pki, "big", "/CN=localhost", 1024));
  Bytes helloRequest = Record(22, Message(0, {}));
  Bytes failure = Record(21, {2, 40});
  // server_hello, certificate and server_hello_done go into one record. An export suite allows at
  // most 512 bits for RSA key exchange, so a 1024-bit certificate without a server_key_exchange
  // has to be refused.
  Bytes exportFlight = ServerHello(0x0003);
  Bytes cert = CertificateMessage(big.der);
  exportFlight.insert(exportFlight.end(), cert.begin(), cert.end());
  Bytes done = Message(14, {});
  exportFlight.insert(exportFlight.end(), done.begin(), done.end());
  // Only the alert behind the hello_request can produce the expected error, which shows that the
  // client went past the first message.
  Bytes both = helloRequest;
  both.insert(both.end(), failure.begin(), failure.end());
  struct Case {
    const char* name;
    Bytes script;
    uint16_t disabled;
    int32_t error;
  } cases[] = {
      {"handshake_failure answering the hello", failure, 0, SSLERR_NO_CYPHER_OVERLAP},
      {"hello_request while waiting for server_hello is ignored", both, 0, SSLERR_NO_CYPHER_OVERLAP},
      {"33-byte session ID", Record(22, ServerHello(0x0004, 33)), 0, SSLERR_BAD_SERVER},
      {"a suite disabled here", Record(22, ServerHello(0x0004)), 0x0004, SSLERR_BAD_SERVER},
      {"export suite, 1024-bit key, no server_key_exchange", Record(22, exportFlight), 0, SSLERR_BAD_SERVER},
  };
  for (const Case& c : cases) {
    if (c.disabled) SSOCK_EnableCipher(c.disabled, 0);
    int rc = 0;
    int32_t error = ClientAgainst(c.script, &rc);
    EXPECT_EQ(rc, -1) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    // The suite is switched on again so that later cases are not affected.
    if (c.disabled) SSOCK_EnableCipher(c.disabled, 1);
  }
}

// The suite list length is in bytes and its high byte is fixed at 0, so at most 127 suites fit.
// {0x0003, 0x0004} is written as 0, 4, 0, 3, 0, 4.
Bytes Ssl3Hello(std::initializer_list<uint16_t> suites) {
  Bytes b = {3, 0};
  b.insert(b.end(), 32, 0x33);
  b.push_back(0);
  b.insert(b.end(), {0, uint8_t(2 * suites.size())});
  for (uint16_t s : suites) b.insert(b.end(), {uint8_t(s >> 8), uint8_t(s)});
  b.insert(b.end(), {1, 0});
  return Record(22, Message(1, b));
}

// An SSL 2.0 hello that asks for version 3.0. Each suite takes three bytes with a leading 0, and
// the one-byte specs length leaves room for 85 of them. One suite and a 16-byte challenge make a
// body of 9 + 3 + 16 = 28 bytes, behind the header 0x80, 28.
Bytes V2Hello(std::initializer_list<uint16_t> suites, size_t challenge = 16) {
  Bytes specs;
  for (uint16_t s : suites) specs.insert(specs.end(), {0, uint8_t(s >> 8), uint8_t(s)});
  Bytes body = {1, 3, 0, 0, uint8_t(specs.size()), 0, 0, 0, uint8_t(challenge)};
  body.insert(body.end(), specs.begin(), specs.end());
  body.insert(body.end(), challenge, 0x44);
  Bytes r = {uint8_t(0x80 | (body.size() >> 8)), uint8_t(body.size())};
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

uint16_t ChosenSuite(const Bytes& wire) {
  for (const Bytes& m : Messages(wire))
    if (m[0] == 2 && m.size() >= 4 + 2 + 32 + 1) {
      // The session ID length is at offset 38 and the suite follows the ID: at 39 when it is
      // empty, at 71 when it has 32 bytes. A return of 0 means that no complete choice was found.
      size_t at = 4 + 2 + 32 + 1 + m[4 + 2 + 32];
      if (at + 2 <= m.size()) return uint16_t(m[at] << 8 | m[at + 1]);
    }
  return 0;
}

bool HasMessage(const Bytes& wire, uint8_t type) {
  for (const Bytes& m : Messages(wire))
    if (m[0] == type) return true;
  return false;
}

TEST_F(Handshakes, ServerChoosesByTheClientsOrderOrByPreferenceInTheOldForm) {
  Identity id;
  Configure(id, 1024);
  int rc = 0;
  int32_t error = 0;
  EXPECT_EQ(ChosenSuite(ServerAnswers(Ssl3Hello({0x0003, 0x0004}), &rc, &error)), 0x0003);
  // The list is the same as above, so only the form of the hello explains the different choice.
  EXPECT_EQ(ChosenSuite(ServerAnswers(V2Hello({0x0003, 0x0004}), &rc, &error)), 0x0004);
}

TEST_F(Handshakes, StepDownKeyOnlyForKeysLongerThan512Bits) {
  struct Case {
    int bits;
    bool keyExchange;
  } cases[] = {{512, false}, {1024, true}};
  for (const Case& c : cases) {
    Identity id;
    Configure(id, c.bits);
    int rc = 0;
    int32_t error = 0;
    Bytes wire = ServerAnswers(Ssl3Hello({0x0003}), &rc, &error);
    EXPECT_EQ(ChosenSuite(wire), 0x0003) << c.bits;
    // Seeing server_hello_done proves that the flight was read to its end, so a missing
    // server_key_exchange (12) was really not sent.
    EXPECT_TRUE(HasMessage(wire, 14)) << c.bits;
    EXPECT_EQ(HasMessage(wire, 12), c.keyExchange) << c.bits;
    // A domestic suite never gets one.
    wire = ServerAnswers(Ssl3Hello({0x0004}), &rc, &error);
    EXPECT_FALSE(HasMessage(wire, 12)) << c.bits;
  }
}

TEST_F(Handshakes, OldFormHelloWithA33ByteChallengeIsRefused) {
  Identity id;
  Configure(id, 1024);
  int rc = 0;
  int32_t error = 0;
  Bytes wire = ServerAnswers(V2Hello({0x0004}, 33), &rc, &error);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(error, SSLERR_BAD_CLIENT);
  EXPECT_FALSE(HasMessage(wire, 2));
  // 32 is the largest challenge allowed, and it must still pass.
  wire = ServerAnswers(V2Hello({0x0004}, 32), &rc, &error);
  EXPECT_EQ(ChosenSuite(wire), 0x0004);
}

// An SSL 2.0 SERVER-HELLO record with the certificate and specs.
Bytes V2ServerHello(const Bytes& cert, const Bytes& specs) {
  // The fields are the type, no session hit, an X.509 certificate, version 2, the lengths of
  // certificate and specs, and a 16-byte connection ID.
  Bytes b = {
      4, 0, 1, 0, 2, uint8_t(cert.size() >> 8), uint8_t(cert.size()), uint8_t(specs.size() >> 8), uint8_t(specs.size()),
      0, 16};
  b.insert(b.end(), cert.begin(), cert.end());
  b.insert(b.end(), specs.begin(), specs.end());
  b.insert(b.end(), 16, 0x77);
  Bytes r = {uint8_t(0x80 | (b.size() >> 8)), uint8_t(b.size())};
  r.insert(r.end(), b.begin(), b.end());
  return r;
}

// An empty list switches all seven kinds off.
void OnlyKinds(std::initializer_list<int> kinds) {
  for (int k = 1; k <= 7; k++) SSOCK_EnableCipher(SSL2_CIPHER_BASE + k, 0);
  for (int k : kinds) SSOCK_EnableCipher(SSL2_CIPHER_BASE + k, 1);
}

TEST_F(Handshakes, TheOldFormHelloOffersSsl3SuitesAfterTheKinds) {
  OnlyKinds({1, 3});
  int rc = 0;
  ClientAgainst(Record(21, {2, 40}), &rc);
  ASSERT_GT(hello.size(), 11u);
  EXPECT_EQ(Bytes(hello.begin() + 2, hello.begin() + 5), (Bytes{1, 3, 0}));
  // The two-byte record header shifts everything: the specs length is at 5 and the specs begin at
  // 11, after the session ID and challenge lengths.
  size_t specs = size_t(hello[5]) << 8 | hello[6];
  Bytes list(hello.begin() + 11, hello.begin() + 11 + long(specs));
  ASSERT_GE(list.size(), 9u);
  EXPECT_EQ(Bytes(list.begin(), list.begin() + 6), (Bytes{1, 0, 0x80, 3, 0, 0x80}));
  // Then the suites in preference order, 0x0004 first of the usable ones.
  EXPECT_EQ(Bytes(list.begin() + 6, list.begin() + 9), (Bytes{0, 0, 4}));
  OnlyKinds({});
}

TEST_F(Handshakes, Ssl2CipherChoice) {
  Identity id;
  ASSERT_TRUE(id.Make(pki, "v2srv", "/CN=localhost", 1024));
  struct Case {
    const char* name;
    std::initializer_list<int> kinds;
    Bytes specs;
    int chosen;  // kind in CLIENT-MASTER-KEY, or 0 for a failure
    int32_t error;
  } cases[] = {
      {"preferred kind 1 absent: DES beats RC4 export", {1, 2, 6}, {2, 0, 0x80, 6, 0, 0x40}, 6, 0},
      {"the preferred kind at once", {1, 2, 6}, {6, 0, 0x40, 1, 0, 0x80}, 1, 0},
      {"domestic-only server, export-only client", {2, 4}, {1, 0, 0x80}, 0, SSLERR_US_ONLY_SERVER},
      {"export-only server, domestic client", {1, 3}, {2, 0, 0x80}, 0, SSLERR_EXPORT_ONLY_SERVER},
  };
  // Four bytes reach the kind in CLIENT-MASTER-KEY: two of header, the type 2, then the kind. The
  // peer then closes, which ends the client's wait for a reply.
  answerBytes = 4;
  for (const Case& c : cases) {
    OnlyKinds(c.kinds);
    int rc = 0;
    int32_t error = ClientAgainst(V2ServerHello(id.der, c.specs), &rc, false);
    EXPECT_EQ(rc, -1) << c.name;  // the script ends after the hello
    if (c.chosen) {
      ASSERT_GT(answer.size(), 3u) << c.name;
      EXPECT_EQ(answer[2], 2) << c.name;
      EXPECT_EQ(answer[3], c.chosen) << c.name;
    } else {
      EXPECT_EQ(error, c.error) << c.name;
    }
  }
  OnlyKinds({});
}

}  // namespace
