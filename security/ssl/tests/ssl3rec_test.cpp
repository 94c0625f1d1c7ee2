// The SSL 3.0 record layer over a socket pair, byte for byte: fragmenting,
// the header limit, block padding with the MAC checked against libcrypto's
// MD5, one failure for bad padding and bad MAC, the change-cipher-spec
// state check; and the key derivation, finished value and record MAC of
// the token against an independent computation.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "security/ssl/sslint.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Hashes the parts as one run of bytes, so callers can write a formula as the list of its fields.
Bytes Digest(const EVP_MD* md, std::initializer_list<Bytes> parts) {
  EVP_MD_CTX* cx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(cx, md, nullptr);
  for (const Bytes& p : parts) EVP_DigestUpdate(cx, p.data(), p.size());
  Bytes out(EVP_MD_size(md));
  unsigned n = 0;
  EVP_DigestFinal_ex(cx, out.data(), &n);
  EVP_MD_CTX_free(cx);
  return out;
}

Bytes Fill(uint8_t v, size_t n) { return Bytes(n, v); }

// An application-data record under the null cipher.
Bytes Record23(const std::string& text) {
  Bytes r = {23, 3, 0, uint8_t(text.size() >> 8), uint8_t(text.size())};
  r.insert(r.end(), text.begin(), text.end());
  return r;
}

// The SSL 3.0 MAC: hash(secret, pad2, hash(secret, pad1, seq, type, length, data)).
Bytes Ssl3Mac(const EVP_MD* md, const Bytes& secret, uint64_t seq, uint8_t type, const Bytes& data) {
  // SSL 3.0 pads with 48 bytes for MD5 and 40 for SHA-1; any digest other than MD5 is treated as
  // SHA-1 here.
  size_t pad = md == EVP_md5() ? 48 : 40;
  Bytes head(11);
  // The sequence number is written big-endian from byte 7 down, so 5 becomes seven zeros and a 5.
  // The type and the 16-bit length complete the eleven bytes; unlike TLS, SSL 3.0 leaves the
  // version out of the MAC.
  for (int i = 7; i >= 0; i--, seq >>= 8) head[size_t(i)] = uint8_t(seq);
  head[8] = type;
  head[9] = uint8_t(data.size() >> 8);
  head[10] = uint8_t(data.size());
  Bytes inner = Digest(md, {secret, Fill(0x36, pad), head, data});
  return Digest(md, {secret, Fill(0x5c, pad), inner});
}

// SSL 3.0 expansion: MD5(secret, SHA1("A", secret, r1, r2)), then "BB", ...
Bytes Expand(const Bytes& secret, const Bytes& r1, const Bytes& r2, size_t n) {
  Bytes out;
  // Round i repeats the i-th letter i times and adds 16 bytes. A 48-byte master secret takes three
  // rounds; a 104-byte key block takes seven, and the last 8 of the 112 bytes are cut off.
  for (int i = 1; out.size() < n; i++) {
    Bytes label(size_t(i), uint8_t('A' + i - 1));
    Bytes sha = Digest(EVP_sha1(), {label, secret, r1, r2});
    Bytes md5 = Digest(EVP_md5(), {secret, sha});
    out.insert(out.end(), md5.begin(), md5.end());
  }
  out.resize(n);
  return out;
}

// The socket a carries the state under test, while b is a bare descriptor on which the tests read
// and write raw records.
struct RecordPair : ::testing::Test {
  int a = -1, b = -1;
  SecureSocket* ss = nullptr;
  SecSsl3State* s = nullptr;
  void Open(bool server) {
    P11W_ShutdownModuleListForTest();
    P11W_InitModuleList(nullptr);
    SSOCK_InitSecurity();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    a = sv[0];
    b = sv[1];
    // Both ends are non-blocking: a gather that lacks bytes returns at once, and Peer gives an
    // empty result instead of hanging when nothing was sent.
    fcntl(a, F_SETFL, O_NONBLOCK);
    fcntl(b, F_SETFL, O_NONBLOCK);
    ss = SSOCK_AttachState(a);
    ASSERT_NE(ss, nullptr);
    ASSERT_EQ(SSOCK_SetOption(a, SSOCK_OPT_SECURITY, 1), 0);
    ASSERT_EQ(SSOCK_RestartHandshake(a, server ? 1 : 0), 0);
    // No hello is exchanged, so the handshake step is cleared and the version set by hand. The
    // record functions can then be called directly.
    ss->currentStep = nullptr;
    ss->version = 0x0300;
    s = SV3_EnsureState(ss);
    ASSERT_NE(s, nullptr);
  }
  void TearDown() override {
    if (a >= 0 && SSOCK_FindState(a)) SSOCK_Close(a);
    if (b >= 0) close(b);
    P11W_ShutdownModuleListForTest();
  }
  Bytes Peer() {
    // This is a single read, so a long output may need several calls. Nothing waiting, the end of
    // the stream and an error all come back as empty.
    Bytes out(70000);
    ssize_t n = read(b, out.data(), out.size());
    out.resize(n > 0 ? size_t(n) : 0);
    return out;
  }
  void Send(const Bytes& bytes) { ASSERT_EQ(write(b, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // A block-cipher spec that copies bytes (so the plaintext shows) with the
  // MD5 MAC under the given secrets.
  void BlockSpecWithMac(SecSsl3CipherSpec* spec, const Bytes& clientSecret, const Bytes& serverSecret) {
    spec->bulk = SSOCK_BulkCipher(6);
    spec->mac = 1;
    spec->macSize = 16;
    // The mechanism parameter is the MAC length, matching macSize.
    CK_ULONG len = 16;
    SecDatum param = {0, reinterpret_cast<uint8_t*>(&len), sizeof len};
    SecDatum cs = {0, const_cast<uint8_t*>(clientSecret.data()), uint32_t(clientSecret.size())};
    SecDatum ssec = {0, const_cast<uint8_t*>(serverSecret.data()), uint32_t(serverSecret.size())};
    // A spec holds the MACs of both directions. The client side writes with the client's secret
    // and checks what it reads with the server's, so a test must compute its expected MAC with the
    // right one.
    spec->clientMac = P11W_NewContextForRawKey(nullptr, CKM_SSL3_MD5_MAC, 1, CKA_SIGN, &cs, &param, nullptr);
    spec->serverMac = P11W_NewContextForRawKey(nullptr, CKM_SSL3_MD5_MAC, 1, CKA_SIGN, &ssec, &param, nullptr);
    ASSERT_NE(spec->clientMac, nullptr);
    ASSERT_NE(spec->serverMac, nullptr);
  }
};

TEST_F(RecordPair, A16385ByteWriteMakesRecordsOf16384And1) {
  Open(false);
  Bytes data(16385, 'x');
  ASSERT_EQ(SV3_WriteRecords(ss, 23, data.data(), uint32_t(data.size()), 0), 0);
  Bytes wire;
  // The loop ends at the first empty read, when everything written has been collected.
  for (Bytes part; (part = Peer()).size();) wire.insert(wire.end(), part.begin(), part.end());
  ASSERT_EQ(wire.size(), 5u + 16384 + 5 + 1);
  // 0x4000 is 16384, the largest plaintext fragment SSL 3.0 allows; the remaining byte gets a
  // record of its own.
  EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 5), (Bytes{23, 3, 0, 0x40, 0x00}));
  EXPECT_EQ(Bytes(wire.begin() + 5 + 16384, wire.begin() + 10 + 16384), (Bytes{23, 3, 0, 0, 1}));
  // The sequence number counts records, not calls.
  EXPECT_EQ(s->currentWrite->writeSeq, 2u);
}

TEST_F(RecordPair, HeaderLengthLimitIs18437) {
  Open(false);
  // 18437 is accepted: the body is awaited (would block).
  Send({23, 3, 0, 0x48, 0x05});
  EXPECT_EQ(SV3_GatherData(ss, 0), -2);
  // The first connection is still waiting for a body, so the second header needs a fresh pair.
  TearDown();
  Open(false);
  // 0x4806 is 18438, one above the limit. The header alone must cause the failure, since no body
  // is ever sent.
  Send({23, 3, 0, 0x48, 0x06});
  EXPECT_EQ(SV3_GatherData(ss, 0), -1);
  EXPECT_EQ(SERR_Get(), SECERR_IO);
  // A fatal (2) unexpected_message (10) alert, sent in the clear.
  EXPECT_EQ(Peer(), (Bytes{21, 3, 0, 0, 2, 2, 10}));
}

TEST_F(RecordPair, ThirteenBytesWithMd5MacPadTo32AndTheMacIsSsl3s) {
  Open(false);
  Bytes cs(16, 0x11), sv(16, 0x22);
  BlockSpecWithMac(s->currentWrite, cs, sv);
  Bytes data(13, 'd');
  ASSERT_EQ(SV3_WriteRecords(ss, 23, data.data(), 13, 0), 0);
  Bytes wire = Peer();
  // 13 data and 16 MAC bytes make 29. The padding length byte makes 30, and two padding bytes fill
  // the blocks up to 32.
  ASSERT_EQ(wire.size(), 5u + 32);
  EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 5), (Bytes{23, 3, 0, 0, 32}));
  EXPECT_EQ(Bytes(wire.begin() + 5, wire.begin() + 18), data);
  EXPECT_EQ(Bytes(wire.begin() + 18, wire.begin() + 34), Ssl3Mac(EVP_md5(), cs, 0, 23, data));
  // The last byte is the padding length, 2, which does not count itself; the padding bytes hold
  // the same value.
  EXPECT_EQ(Bytes(wire.begin() + 34, wire.end()), (Bytes{2, 2, 2}));
}

TEST_F(RecordPair, BadPaddingAndBadMacAreOneFailure) {
  Bytes cs(16, 0x11), sv(16, 0x22);
  Bytes data(13, 'd');
  // The side under test is the client, so the incoming record carries a MAC under the server's
  // secret, with sequence 0 for the first record.
  Bytes mac = Ssl3Mac(EVP_md5(), sv, 0, 23, data);
  Bytes good = {23, 3, 0, 0, 32};
  good.insert(good.end(), data.begin(), data.end());
  good.insert(good.end(), mac.begin(), mac.end());
  good.insert(good.end(), {2, 2, 2});
  struct Case {
    const char* name;
    size_t flip;  // offset in the record, 0: none
    bool ok;
  } cases[] = {{"intact", 0, true}, {"padding length", 36, false}, {"mac byte", 20, false}, {"data byte", 6, false}};
  for (const Case& c : cases) {
    Open(false);
    // The read side alone: alerts go out in the clear.
    std::swap(s->currentRead, s->pendingRead);
    BlockSpecWithMac(s->currentRead, cs, sv);
    s->state = SSL3_IDLE;
    Bytes rec = good;
    // On the padding length this turns 2 into 66, more than the 32-byte body can hold.
    if (c.flip) rec[c.flip] ^= 0x40;
    Send(rec);
    int rc = SV3_GatherData(ss, 0);
    if (c.ok) {
      EXPECT_EQ(rc, 1) << c.name;
      // The MAC and padding have been taken off, leaving the 13 data bytes.
      EXPECT_EQ(ss->gather->readLength, 13u) << c.name;
    } else {
      EXPECT_EQ(rc, -1) << c.name;
      EXPECT_EQ(SERR_Get(), SSLERR_BAD_MAC_READ) << c.name;
      // All three damaged records must give the same error and the same bad_record_mac (20) alert,
      // so that the peer cannot tell which check failed.
      EXPECT_EQ(Peer(), (Bytes{21, 3, 0, 0, 2, 2, 20})) << c.name;
    }
    TearDown();
  }
}

TEST_F(RecordPair, ChangeCipherSpecBeforeCertificateVerifyIsUnexpected) {
  Open(true);
  s->state = SSL3_WAIT_CERT_VERIFY;
  // A complete and well-formed change_cipher_spec, so only the state can be the reason for
  // refusing it.
  Send({20, 3, 0, 0, 1, 1});
  EXPECT_EQ(SV3_GatherHandshake(ss, 0), -1);
  EXPECT_EQ(Peer(), (Bytes{21, 3, 0, 0, 2, 2, 10}));
}

TEST_F(RecordPair, AlertsReportByDescription) {
  // The same alert can map to different errors: handshake_failure (40) means no common cipher only
  // while server_hello is awaited, and is a general I/O error later. The close_notify warning (1,
  // 0) is no error.
  struct Case {
    uint8_t level, description;
    int state;
    int rc;
    int32_t error;
  } cases[] = {
      {2, 40, SSL3_WAIT_SERVER_HELLO, -1, SSLERR_NO_CYPHER_OVERLAP},
      {2, 40, SSL3_WAIT_SERVER_CERT, -1, SECERR_IO},
      {2, 20, SSL3_WAIT_SERVER_CERT, -1, SSLERR_BAD_MAC_ALERT},
      {2, 45, SSL3_WAIT_SERVER_CERT, -1, SSLERR_EXPIRED_CERT_ALERT},
      {1, 0, SSL3_IDLE, 0, 0},
  };
  for (const Case& c : cases) {
    Open(false);
    s->state = c.state;
    Send({21, 3, 0, 0, 2, c.level, c.description});
    // The last case expects 0, which says something only if the error was cleared before.
    SERR_Set(0);
    EXPECT_EQ(SV3_GatherData(ss, 0), c.rc) << int(c.description);
    EXPECT_EQ(SERR_Get(), c.error) << int(c.description);
    TearDown();
  }
}

// Master secret, key block, finished and a record MAC of the token against
// the same computation done here with libcrypto's MD5 and SHA-1.
TEST_F(RecordPair, KeyDerivationFinishedAndMacMatchAnIndependentComputation) {
  Open(false);
  Bytes pre(48);
  for (size_t i = 0; i < pre.size(); i++) pre[i] = uint8_t(i * 7 + 3);
  // An RSA premaster secret begins with the client's version, here 3.0.
  pre[0] = 3;
  pre[1] = 0;
  Bytes cr(32), sr(32);
  // The two randoms differ in each byte, so using them in the wrong order would change the results
  // below.
  for (size_t i = 0; i < 32; i++) cr[i] = uint8_t(i), sr[i] = uint8_t(0xA0 + i);
  memcpy(s->clientRandom, cr.data(), 32);
  memcpy(s->serverRandom, sr.data(), 32);
  ASSERT_EQ(SV3_SetupSuite(ss, 0x000A), 0);
  SecSlot* slot = P11W_InternalCryptoSlot();
  SecDatum pv = {0, pre.data(), 48};
  SecSymKey* pms = P11W_ImportSymKey(slot, CKM_SSL3_MASTER_KEY_DERIVE, 1, CKA_DERIVE, &pv, nullptr);
  P11W_ReleaseSlot(slot);
  ASSERT_NE(pms, nullptr);
  ASSERT_EQ(SV3_InitPendingCipher(ss, pms), 0) << SERR_Get();
  P11W_FreeSymKey(pms);
  SecSsl3CipherSpec* spec = s->pendingWrite;

  // The master secret takes the client's random first, while the key block further down takes the
  // server's first.
  Bytes master = Expand(pre, cr, sr, 48);
  ASSERT_EQ(P11W_ExtractSymKeyValue(spec->masterSecret), 0);
  EXPECT_EQ(Bytes(spec->masterSecret->value.data, spec->masterSecret->value.data + 48), master);

  // 3DES-SHA: two 20-byte MAC secrets, two 24-byte keys, two 8-byte IVs.
  Bytes block = Expand(master, sr, cr, 2 * 20 + 2 * 24 + 2 * 8);
  auto value = [](SecSymKey* k) {
    EXPECT_EQ(P11W_ExtractSymKeyValue(k), 0);
    return Bytes(k->value.data, k->value.data + k->value.len);
  };
  // DES keys compare without their parity bits.
  auto parityless = [](Bytes v) {
    // DES keeps parity in the lowest bit of each byte, and the token may have set it differently
    // from the raw key block.
    for (uint8_t& c : v) c &= 0xFE;
    return v;
  };
  EXPECT_EQ(value(spec->clientMacKey), Bytes(block.begin(), block.begin() + 20));
  EXPECT_EQ(value(spec->serverMacKey), Bytes(block.begin() + 20, block.begin() + 40));
  EXPECT_EQ(parityless(value(spec->clientKey)), parityless(Bytes(block.begin() + 40, block.begin() + 64)));
  EXPECT_EQ(parityless(value(spec->serverKey)), parityless(Bytes(block.begin() + 64, block.begin() + 88)));
  EXPECT_EQ(Bytes(spec->clientIV, spec->clientIV + 8), Bytes(block.begin() + 88, block.begin() + 96));
  EXPECT_EQ(Bytes(spec->serverIV, spec->serverIV + 8), Bytes(block.begin() + 96, block.begin() + 104));

  // Finished over some handshake bytes.
  Bytes messages = {1, 0, 0, 3, 'a', 'b', 'c'};
  // The hashes start afresh so that they cover exactly the seven bytes appended next.
  SV3_RestartHashes(s);
  ASSERT_EQ(SV3_AppendHandshake(ss, messages.data(), uint32_t(messages.size())), 0);
  uint8_t finished[36];
  ASSERT_EQ(SV3_ComputeHandshakeHash(ss, SSL3_SENDER_CLIENT, finished), 0);
  Bytes sender = {0x43, 0x4C, 0x4E, 0x54};
  Bytes md5 =
      Digest(EVP_md5(), {master, Fill(0x5c, 48), Digest(EVP_md5(), {messages, sender, master, Fill(0x36, 48)})});
  Bytes sha =
      Digest(EVP_sha1(), {master, Fill(0x5c, 40), Digest(EVP_sha1(), {messages, sender, master, Fill(0x36, 40)})});
  // The finished value is the 16-byte MD5 result followed by the 20-byte SHA-1 result.
  EXPECT_EQ(Bytes(finished, finished + 16), md5);
  EXPECT_EQ(Bytes(finished + 16, finished + 36), sha);

  // One record under the new spec: decrypt with libcrypto's 3DES-CBC and
  // check the SHA MAC.
  ss->ssl3->pendingRead = s->pendingWrite;
  SSL_Handshake(ss)->message.length = 0;
  ASSERT_EQ(SV3_SendChangeCipherSpec(ss), 0);
  // This takes the change_cipher_spec record off the socket, so the next read holds only the data
  // record.
  Peer();
  Bytes data = {'h', 'e', 'l', 'l', 'o'};
  ASSERT_EQ(SV3_WriteRecords(ss, 23, data.data(), 5, 0), 0);
  Bytes wire = Peer();
  ASSERT_EQ(wire.size(), 5u + 32);
  EVP_CIPHER_CTX* cx = EVP_CIPHER_CTX_new();
  // The client's key and IV, because this side writes as the client.
  Bytes key(block.begin() + 40, block.begin() + 64), iv(block.begin() + 88, block.begin() + 96);
  EVP_DecryptInit_ex(cx, EVP_des_ede3_cbc(), nullptr, key.data(), iv.data());
  // SSL 3.0 padding is not the PKCS form that libcrypto checks. With padding left on, the update
  // would also hold back the last block and give 24 bytes instead of 32.
  EVP_CIPHER_CTX_set_padding(cx, 0);
  Bytes plain(32);
  int n = 0;
  EVP_DecryptUpdate(cx, plain.data(), &n, wire.data() + 5, 32);
  EVP_CIPHER_CTX_free(cx);
  ASSERT_EQ(n, 32);
  EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 5), data);
  EXPECT_EQ(Bytes(plain.begin() + 5, plain.begin() + 25),
            Ssl3Mac(EVP_sha1(), Bytes(block.begin(), block.begin() + 20), 0, 23, data));
  // 5 data and 20 MAC bytes leave 7 to reach 32: six of padding and the length byte, all holding
  // 6. The parentheses make this seven sixes, not a list of two values.
  EXPECT_EQ(Bytes(plain.begin() + 25, plain.end()), Bytes(7, 6));
}

}  // namespace

namespace {

// An identity cipher that keeps the plaintext visible on the wire; memmove allows the input and
// output to overlap.
int Copy(void*, uint8_t* out, uint32_t* outLen, uint32_t, const uint8_t* in, uint32_t len) {
  memmove(out, in, len);
  *outLen = len;
  return 0;
}

// SSL 2.0 block records: MD5(secret, data, padding, sequence), then the
// data and padding bytes that hold their count, behind a three-byte header.
TEST_F(RecordPair, Ssl2BlockRecordOf20BytesTakes4PaddingBytes) {
  Open(false);
  SecSocketSecurity* sec = ss->security;
  sec->blockSize = 8;
  sec->encrypt = Copy;
  sec->decrypt = Copy;
  sec->sendSequence = 5;
  uint8_t secret[16];
  memset(secret, 0x5A, sizeof secret);
  sec->sendMacSecret.data = static_cast<uint8_t*>(malloc(16));
  memcpy(sec->sendMacSecret.data, secret, 16);
  sec->sendMacSecret.len = 16;
  Bytes data(20, 'q');
  // The return value counts the caller's bytes, not the 43 that go out.
  ASSERT_EQ(SV2_SendBlock(ss, data.data(), 20, 0), 20);
  Bytes wire = Peer();
  ASSERT_EQ(wire.size(), 3u + 40);
  // With the high bit clear the header has three bytes, the last being the padding count; 16 MAC,
  // 20 data and 4 padding bytes make 40.
  EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 3), (Bytes{0, 40, 4}));
  Bytes padded = data;
  padded.insert(padded.end(), 4, 4);
  Bytes seq = {0, 0, 0, 5};
  EXPECT_EQ(Bytes(wire.begin() + 3, wire.begin() + 19), Digest(EVP_md5(), {Bytes(secret, secret + 16), padded, seq}));
  EXPECT_EQ(Bytes(wire.begin() + 19, wire.end()), padded);
  EXPECT_EQ(sec->sendSequence, 6u);
  // 20 + 16 + 4 is a whole number of blocks: a two-byte header, no padding.
  Bytes even(24, 'e');
  ASSERT_EQ(SV2_SendBlock(ss, even.data(), 24, 0), 24);
  wire = Peer();
  ASSERT_EQ(wire.size(), 2u + 40);
  // 16 MAC and 24 data bytes already fill five blocks of 8, and the high bit marks the two-byte
  // header.
  EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 2), (Bytes{0x80, 40}));
}

}  // namespace

namespace {

TEST_F(RecordPair, CloseNotifyThenTheEndReadsAsTheEnd) {
  Open(false);
  s->state = SSL3_IDLE;
  // The handshake is marked as finished by hand, so that SSOCK_Read goes straight to the data.
  ss->handshakeDone = 1;
  Send(Record23("hi"));
  Send({21, 3, 0, 0, 2, 1, 0});
  // Only the sending half is closed, so the end of the stream follows the alert while b stays
  // open.
  shutdown(b, SHUT_WR);
  char buf[16];
  EXPECT_EQ(SSOCK_Read(a, buf, sizeof buf), 2);
  EXPECT_EQ(SSOCK_Read(a, buf, sizeof buf), 0);
  EXPECT_EQ(ss->peerClosed, 1);
}

}  // namespace

namespace {

TEST_F(RecordPair, ARecordBehindQueuedBytesIsQueuedWhole) {
  Open(false);
  ss->nonBlockingWrites = 1;
  // Fill the connection so nothing more goes out.
  std::vector<uint8_t> junk(65536, 'j');
  // The socket is non-blocking, so the write fails once the buffer is full and the loop ends.
  while (write(a, junk.data(), junk.size()) > 0) {
  }
  // With bytes already waiting, a new record must go behind them or the peer would get the stream
  // out of order.
  ASSERT_EQ(SSOCK_BufferAppend(&ss->unsent, "old", 3), 0);
  Bytes data = {'n', 'e', 'w'};
  ASSERT_EQ(SV3_WriteRecords(ss, 23, data.data(), 3, 0), 0);
  Bytes queued(ss->unsent.bytes, ss->unsent.bytes + ss->unsent.length);
  Bytes expect = {'o', 'l', 'd', 23, 3, 0, 0, 3, 'n', 'e', 'w'};
  EXPECT_EQ(queued, expect);
  // The record is framed and numbered when it is queued, although nothing has been sent yet.
  EXPECT_EQ(s->currentWrite->writeSeq, 1u);
}

}  // namespace
