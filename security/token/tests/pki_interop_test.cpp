// RSA, DSA, signatures and password-based encryption against the openssl
// command line and python3-cryptography on temporary files: keys made by
// each side are used by the other, signatures cross both ways, and derived
// keys and encrypted key files match byte for byte.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "pkitest.h"
#include "security/token/seccpu.h"
#include "security/token/secder.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "security/token/secpbe.h"
#include "security/token/secsign.h"
#include "testhex.h"

using sectest::Hex;
using sectest::KeyPair;
using sectest::ToHex;

namespace {

const char* kHelper = R"PY(
import sys
from cryptography.hazmat.primitives import serialization, hashes
from cryptography.hazmat.primitives.asymmetric import rsa, dsa, padding

def h(x):
    s = '%x' % x
    return '0' * (len(s) % 2) + s

def save(key, path):
    open(path, 'wb').write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                             serialization.NoEncryption()))
    open(path + '.pub', 'wb').write(key.public_key().public_bytes(serialization.Encoding.PEM,
                                    serialization.PublicFormat.SubjectPublicKeyInfo))

cmd = sys.argv[1]
if cmd == 'parts':
    k = serialization.load_pem_private_key(open(sys.argv[2], 'rb').read(), None)
    n = k.private_numbers()
    if isinstance(k, rsa.RSAPrivateKey):
        pub = n.public_numbers
        print(' '.join(h(v) for v in (pub.n, pub.e, n.d, n.p, n.q, n.dmp1, n.dmq1, n.iqmp)))
    else:
        pn = n.public_numbers.parameter_numbers
        print(' '.join(h(v) for v in (pn.p, pn.q, pn.g, n.public_numbers.y, n.x)))
elif cmd == 'rsa-pem':
    v = [int(x, 16) for x in sys.argv[2:10]]
    pub = rsa.RSAPublicNumbers(v[1], v[0])
    save(rsa.RSAPrivateNumbers(v[3], v[4], v[2], v[5], v[6], v[7], pub).private_key(), sys.argv[10])
elif cmd == 'dsa-key':
    p, q, g = (int(x, 16) for x in sys.argv[2:5])
    save(dsa.DSAParameterNumbers(p, q, g).parameters().generate_private_key(), sys.argv[5])
elif cmd == 'forge':
    # A signature for an e = 3 key made without the private key: the cube
    # root of 00 01 FF*8 00 DigestInfo followed by free bytes, which only a
    # verifier that ignores bytes after the DigestInfo accepts.
    import hashlib
    k = rsa.generate_private_key(3, 2048)
    pub = k.public_key().public_numbers()
    info = bytes.fromhex('3021300906052b0e03021a05000414') + hashlib.sha1(open(sys.argv[2], 'rb').read()).digest()
    prefix = b'\x00\x01' + b'\xff' * 8 + b'\x00' + info
    free = 256 - len(prefix)
    lo = int.from_bytes(prefix + b'\x00' * free, 'big')
    hi = int.from_bytes(prefix + b'\xff' * free, 'big')
    a, b = 0, 1 << 700
    while a < b:
        m = (a + b) // 2
        if m ** 3 < lo: a = m + 1
        else: b = m
    assert a ** 3 <= hi
    print(h(pub.n), h(pub.e), a.to_bytes(256, 'big').hex())
    try:
        k.public_key().verify(a.to_bytes(256, 'big'), open(sys.argv[2], 'rb').read(), padding.PKCS1v15(), hashes.SHA1())
        print('accepted')
    except Exception:
        print('refused')
elif cmd in ('sign', 'verify'):
    alg = {'md5': hashes.MD5(), 'sha1': hashes.SHA1()}[sys.argv[3]]
    data = open(sys.argv[4], 'rb').read()
    if cmd == 'sign':
        k = serialization.load_pem_private_key(open(sys.argv[2], 'rb').read(), None)
        open(sys.argv[5], 'wb').write(k.sign(data, padding.PKCS1v15(), alg))
    else:
        k = serialization.load_pem_public_key(open(sys.argv[2] + '.pub', 'rb').read())
        k.verify(open(sys.argv[5], 'rb').read(), data, padding.PKCS1v15(), alg)
        print('ok')
)PY";

std::vector<std::string> Split(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A pool-backed key record from hex components.
void PutHex(ArenaPool* pool, SecDatum* item, const std::string& hex) {
  auto b = Hex(hex);
  SDATUM_Alloc(pool, item, uint32_t(b.size()));
  std::memcpy(item->data, b.data(), b.size());
  item->len = uint32_t(b.size());
}

SecLowPrivateKey* RsaFromParts(const std::vector<std::string>& v) {
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  auto* k = static_cast<SecLowPrivateKey*>(SPOOL_ZAlloc(pool, sizeof(SecLowPrivateKey)));
  k->pool = pool;
  k->keyType = SLOWKEY_RSA;
  SecLowRsaPrivate& r = k->u.rsa;
  SecDatum* items[] = {&r.modulus, &r.publicExponent, &r.privateExponent, &r.prime1,
                       &r.prime2,  &r.exponent1,      &r.exponent2,       &r.coefficient};
  for (size_t i = 0; i < 8; i++) PutHex(pool, items[i], v[i]);
  PutHex(pool, &r.version, "00");
  return k;
}

void DsaFromParts(const std::vector<std::string>& v, SecLowPublicKey** pub, SecLowPrivateKey** priv) {
  ArenaPool* a = SPOOL_New(SPOOL_CHUNK);
  auto* pk = static_cast<SecLowPublicKey*>(SPOOL_ZAlloc(a, sizeof(SecLowPublicKey)));
  pk->pool = a;
  pk->keyType = SLOWKEY_DSA;
  PutHex(a, &pk->u.dsa.prime, v[0]);
  PutHex(a, &pk->u.dsa.subPrime, v[1]);
  PutHex(a, &pk->u.dsa.base, v[2]);
  PutHex(a, &pk->u.dsa.publicValue, v[3]);
  ArenaPool* b = SPOOL_New(SPOOL_CHUNK);
  auto* sk = static_cast<SecLowPrivateKey*>(SPOOL_ZAlloc(b, sizeof(SecLowPrivateKey)));
  sk->pool = b;
  sk->keyType = SLOWKEY_DSA;
  SecDatum* items[] = {&sk->u.dsa.prime, &sk->u.dsa.subPrime, &sk->u.dsa.base, &sk->u.dsa.publicValue,
                       &sk->u.dsa.privateValue};
  for (size_t i = 0; i < 5; i++) PutHex(b, items[i], v[i]);
  *pub = pk;
  *priv = sk;
}

std::string HexOfInteger(const SecDatum& d) {
  size_t i = 0;
  while (i + 1 < d.len && d.data[i] == 0) i++;
  return ToHex(d.data + i, d.len - i);
}

class Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    openssl_ = cvtest::FindProgram("openssl");
    python_ = cvtest::FindProgram("python3");
    if (openssl_.empty()) FAIL() << cvtest::MissingProgram("openssl", "openssl");
    if (python_.empty() || Run({python_, "-c", "import cryptography"}) != 0)
      FAIL() << cvtest::MissingProgram("python3 cryptography", "python3-cryptography");
    ASSERT_TRUE(cvtest::WriteFile(dir_ / "helper.py", kHelper));
    SSIG_SetTokenOpsForTest(&sectest::kTokenDouble);
  }
  void TearDown() override { SSIG_SetTokenOpsForTest(nullptr); }

  int Run(const std::vector<std::string>& argv, std::string* out = nullptr) { return cvtest::RunCommand(argv, out); }
  std::string Py(std::vector<std::string> args) {
    args.insert(args.begin(), {python_, dir_ / "helper.py"});
    std::string out;
    EXPECT_EQ(Run(args, &out), 0) << args[2];
    return out;
  }
  std::string Path(const std::string& name) { return dir_ / name; }
  void Write(const std::string& name, const std::vector<uint8_t>& b) {
    ASSERT_TRUE(cvtest::WriteFile(Path(name), std::string(b.begin(), b.end())));
  }
  std::vector<uint8_t> Read(const std::string& name) {
    std::string s = cvtest::ReadFile(Path(name));
    return std::vector<uint8_t>(s.begin(), s.end());
  }
  SecDatum Item(std::vector<uint8_t>& b) { return SecDatum{0, b.data(), uint32_t(b.size())}; }

  std::string openssl_, python_;
  cvtest::TempDir dir_{"secpki"};
};

const std::vector<uint8_t> kData = sectest::Bytes("The quick brown fox signs over the lazy dog.");

TEST_F(Interop, RsaSignaturesWithOpenssl) {
  ASSERT_EQ(
      Run({openssl_, "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out", Path("rsa.pem")}), 0);
  ASSERT_EQ(Run({openssl_, "pkey", "-in", Path("rsa.pem"), "-pubout", "-out", Path("rsa.pem.pub")}), 0);
  auto parts = Split(Py({"parts", Path("rsa.pem")}));
  ASSERT_EQ(parts.size(), 8u);
  KeyPair k;
  k.AdoptRsa(RsaFromParts(parts));
  Write("data", kData);
  const struct {
    int tag;
    const char* md;
  } cases[] = {{SOID_PKCS1_SHA1_WITH_RSA, "-sha1"}, {SOID_PKCS1_MD5_WITH_RSA, "-md5"}};
  // The processor's arithmetic and the portable one, in turn.
  for (bool fast : {true, false}) {
    SCPU_SetFastPaths(fast);
    for (auto& c : cases) {
      SecDatum sig = {};
      ASSERT_EQ(SSIG_SignData(&sig, kData.data(), uint32_t(kData.size()), &k.priv, c.tag), 0);
      Write("ours.sig", std::vector<uint8_t>(sig.data, sig.data + sig.len));
      SDATUM_Release(&sig, 0);
      EXPECT_EQ(
          Run({openssl_, "dgst", c.md, "-verify", Path("rsa.pem.pub"), "-signature", Path("ours.sig"), Path("data")}),
          0)
          << c.md;
      ASSERT_EQ(Run({openssl_, "dgst", c.md, "-sign", Path("rsa.pem"), "-out", Path("theirs.sig"), Path("data")}), 0);
      auto theirs = Read("theirs.sig");
      SecDatum s = Item(theirs);
      EXPECT_EQ(SVFY_VerifyData(kData.data(), uint32_t(kData.size()), &k.pub, &s, c.tag, nullptr), 0) << c.md;
      auto other = kData;
      other.back() ^= 1;
      EXPECT_EQ(SVFY_VerifyData(other.data(), uint32_t(other.size()), &k.pub, &s, c.tag, nullptr), -1) << c.md;
    }
  }
  SCPU_SetFastPaths(true);
}

TEST_F(Interop, RsaBlocksWithPkeyutl) {
  ASSERT_EQ(
      Run({openssl_, "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out", Path("rsa.pem")}), 0);
  ASSERT_EQ(Run({openssl_, "pkey", "-in", Path("rsa.pem"), "-pubout", "-out", Path("rsa.pem.pub")}), 0);
  KeyPair k;
  k.AdoptRsa(RsaFromParts(Split(Py({"parts", Path("rsa.pem")}))));
  std::vector<uint8_t> out(128), back(128);
  uint32_t n = 0;
  Write("msg", std::vector<uint8_t>(kData.begin(), kData.begin() + 36));
  const std::string key = Path("rsa.pem"), pub = Path("rsa.pem.pub");

  // Type 1 blocks are deterministic: both sides give the same bytes.
  ASSERT_EQ(SRSA_Sign(k.low, out.data(), &n, 128, kData.data(), 36), 0);
  ASSERT_EQ(Run({openssl_, "pkeyutl", "-sign", "-inkey", key, "-in", Path("msg"), "-out", Path("t.sig")}), 0);
  EXPECT_EQ(ToHex(Read("t.sig")), ToHex(out));
  Write("o.sig", out);
  ASSERT_EQ(
      Run({openssl_, "pkeyutl", "-verifyrecover", "-pubin", "-inkey", pub, "-in", Path("o.sig"), "-out", Path("rec")}),
      0);
  EXPECT_EQ(ToHex(Read("rec")), ToHex(kData.data(), 36));

  // Type 2 both ways.
  SecLowPublicKey lowPub = {nullptr, SLOWKEY_RSA, {}};
  lowPub.u.rsa = {k.pub.u.rsa.modulus, k.pub.u.rsa.publicExponent};
  ASSERT_EQ(SRSA_Encrypt(&lowPub, out.data(), &n, 128, kData.data(), 36), 0);
  Write("o.enc", out);
  ASSERT_EQ(Run({openssl_, "pkeyutl", "-decrypt", "-inkey", key, "-in", Path("o.enc"), "-out", Path("o.dec")}), 0);
  EXPECT_EQ(ToHex(Read("o.dec")), ToHex(kData.data(), 36));
  ASSERT_EQ(Run({openssl_, "pkeyutl", "-encrypt", "-pubin", "-inkey", pub, "-in", Path("msg"), "-out", Path("t.enc")}),
            0);
  auto tenc = Read("t.enc");
  ASSERT_EQ(SRSA_Decrypt(k.low, back.data(), &n, 128, tenc.data(), uint32_t(tenc.size())), 0);
  EXPECT_EQ(ToHex(back.data(), n), ToHex(kData.data(), 36));

  // Raw blocks.
  std::vector<uint8_t> raw(128, 0x3c);
  raw[0] = 0x01;
  Write("raw", raw);
  ASSERT_EQ(SRSA_SignRaw(k.low, out.data(), &n, 128, raw.data(), 128), 0);
  ASSERT_EQ(Run({openssl_, "pkeyutl", "-decrypt", "-inkey", key, "-pkeyopt", "rsa_padding_mode:none", "-in",
                 Path("raw"), "-out", Path("t.raw")}),
            0);
  EXPECT_EQ(ToHex(Read("t.raw")), ToHex(out));
  Write("o.raw", out);
  ASSERT_EQ(Run({openssl_, "pkeyutl", "-verifyrecover", "-pubin", "-inkey", pub, "-pkeyopt", "rsa_padding_mode:none",
                 "-in", Path("o.raw"), "-out", Path("rec.raw")}),
            0);
  EXPECT_EQ(ToHex(Read("rec.raw")), ToHex(raw));
}

// MD2 is not in this openssl: the block it recovers must be the DigestInfo
// of the RFC 1319 digest of "abc".
TEST_F(Interop, Md2SignatureRecovered) {
  ASSERT_EQ(
      Run({openssl_, "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out", Path("rsa.pem")}), 0);
  ASSERT_EQ(Run({openssl_, "pkey", "-in", Path("rsa.pem"), "-pubout", "-out", Path("rsa.pem.pub")}), 0);
  KeyPair k;
  k.AdoptRsa(RsaFromParts(Split(Py({"parts", Path("rsa.pem")}))));
  auto abc = sectest::Bytes("abc");
  SecDatum sig = {};
  ASSERT_EQ(SSIG_SignData(&sig, abc.data(), 3, &k.priv, SOID_PKCS1_MD2_WITH_RSA), 0);
  Write("md2.sig", std::vector<uint8_t>(sig.data, sig.data + sig.len));
  SDATUM_Release(&sig, 0);
  ASSERT_EQ(Run({openssl_, "pkeyutl", "-verifyrecover", "-pubin", "-inkey", Path("rsa.pem.pub"), "-in", Path("md2.sig"),
                 "-out", Path("rec")}),
            0);
  EXPECT_EQ(ToHex(Read("rec")), "3020300c06082a864886f70d020205000410da853b0d3f88d99b30283a69e6ded6bb");
}

// Keys generated here are accepted by both peers; signatures cross both ways.
TEST_F(Interop, GeneratedRsaKeysWithPython) {
  for (int bits : {1024, 1536}) {
    KeyPair k;
    k.AdoptRsa(SRSA_GenerateKeyPair(nullptr, bits, nullptr));
    ASSERT_NE(k.low, nullptr);
    const SecLowRsaPrivate& r = k.low->u.rsa;
    std::vector<std::string> args = {"rsa-pem"};
    for (const SecDatum* d : {&r.modulus, &r.publicExponent, &r.privateExponent, &r.prime1, &r.prime2, &r.exponent1,
                              &r.exponent2, &r.coefficient})
      args.push_back(HexOfInteger(*d));
    args.push_back(Path("gen.pem"));
    Py(args);
    EXPECT_EQ(Run({openssl_, "pkey", "-in", Path("gen.pem"), "-check", "-noout"}), 0) << bits;
    Write("data", kData);
    for (const char* md : {"sha1", "md5"}) {
      int tag = std::string(md) == "sha1" ? SOID_PKCS1_SHA1_WITH_RSA : SOID_PKCS1_MD5_WITH_RSA;
      SecDatum sig = {};
      ASSERT_EQ(SSIG_SignData(&sig, kData.data(), uint32_t(kData.size()), &k.priv, tag), 0);
      Write("ours.sig", std::vector<uint8_t>(sig.data, sig.data + sig.len));
      SDATUM_Release(&sig, 0);
      EXPECT_EQ(Py({"verify", Path("gen.pem"), md, Path("data"), Path("ours.sig")}), "ok\n") << bits << md;
      Py({"sign", Path("gen.pem"), md, Path("data"), Path("py.sig")});
      auto theirs = Read("py.sig");
      SecDatum s = Item(theirs);
      EXPECT_EQ(SVFY_VerifyData(kData.data(), uint32_t(kData.size()), &k.pub, &s, tag, nullptr), 0) << bits << md;
    }
  }
}

// A cube-root forgery against an e = 3 key: the recovered block carries the
// right DigestInfo with bytes after it. Both peers refuse it.
TEST_F(Interop, CubeRootForgeryRefused) {
  Write("data", kData);
  auto out = Split(Py({"forge", Path("data")}));
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[3], "refused");
  auto n = Hex(out[0]), e = Hex(out[1]), sig = Hex(out[2]);
  SecPublicKey pub = {};
  pub.keyType = SKEY_RSA_KEY;
  pub.u.rsa.modulus = Item(n);
  pub.u.rsa.publicExponent = Item(e);
  SecDatum s = Item(sig);
  // The block itself opens: 00 01, eight FF, 00, then the DigestInfo and more.
  std::vector<uint8_t> block(256);
  SecLowPublicKey low = {nullptr, SLOWKEY_RSA, {}};
  low.u.rsa = {pub.u.rsa.modulus, pub.u.rsa.publicExponent};
  uint32_t len = 0;
  ASSERT_EQ(SRSA_VerifyRecover(&low, block.data(), &len, 256, sig.data(), 256), 0);
  EXPECT_EQ(ToHex(block.data(), 15), "3021300906052b0e03021a05000414");
  EXPECT_GT(len, 35u);
  SERR_Set(0);
  EXPECT_EQ(SVFY_VerifyData(kData.data(), uint32_t(kData.size()), &pub, &s, SOID_PKCS1_SHA1_WITH_RSA, nullptr), -1);
  EXPECT_EQ(SERR_Get(), SECERR_BAD_SIGNATURE);
}

TEST_F(Interop, DsaSignaturesWithOpenssl) {
  // A 1024/160 domain of openssl's own, then a key in the fixed domain made by python.
  ASSERT_EQ(Run({openssl_, "genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt", "dsa_paramgen_bits:1024",
                 "-pkeyopt", "dsa_paramgen_q_bits:160", "-out", Path("dsap.pem")}),
            0);
  ASSERT_EQ(Run({openssl_, "genpkey", "-paramfile", Path("dsap.pem"), "-out", Path("dsa1.pem")}), 0);
  Py({"dsa-key", sectest::kDsaP, sectest::kDsaQ, sectest::kDsaG, Path("dsa2.pem")});
  for (const char* name : {"dsa1.pem", "dsa2.pem"}) {
    ASSERT_EQ(Run({openssl_, "pkey", "-in", Path(name), "-pubout", "-out", Path("dsa.pub")}), 0);
    auto parts = Split(Py({"parts", Path(name)}));
    ASSERT_EQ(parts.size(), 5u);
    SecLowPublicKey* pk = nullptr;
    SecLowPrivateKey* sk = nullptr;
    DsaFromParts(parts, &pk, &sk);
    KeyPair k;
    k.AdoptDsa(pk, sk);
    Write("data", kData);
    for (int round = 0; round < 4; round++) {
      SCPU_SetFastPaths(round % 2 == 0);  // both kinds of arithmetic, in turn
      SecDatum sig = {};
      ASSERT_EQ(SSIG_SignData(&sig, kData.data(), uint32_t(kData.size()), &k.priv, SOID_ANSIX9_DSA_SIGNATURE_WITH_SHA1),
                0);
      Write("ours.sig", std::vector<uint8_t>(sig.data, sig.data + sig.len));
      SDATUM_Release(&sig, 0);
      EXPECT_EQ(
          Run({openssl_, "dgst", "-sha1", "-verify", Path("dsa.pub"), "-signature", Path("ours.sig"), Path("data")}),
          0);
      ASSERT_EQ(Run({openssl_, "dgst", "-sha1", "-sign", Path(name), "-out", Path("theirs.sig"), Path("data")}), 0);
      auto theirs = Read("theirs.sig");
      SecDatum s = Item(theirs);
      EXPECT_EQ(SVFY_VerifyData(kData.data(), uint32_t(kData.size()), &k.pub, &s, SOID_ANSIX9_DSA_SIGNATURE_WITH_SHA1,
                                nullptr),
                0);
    }
  }
  SCPU_SetFastPaths(true);
}

// Tags 127 to 132 derive what openssl's PKCS #12 KDF gives for the same bytes.
TEST_F(Interop, Pkcs12DerivationMatchesOpenssl) {
  auto salt = Hex("0a0b0c0d0e0f1011");
  SecDatum s = {0, salt.data(), 8};
  auto pw = Hex("0073006500630072006500740000");  // BMPString "secret" with its terminator
  SecDatum p = {0, pw.data(), uint32_t(pw.size())};
  auto kdf = [&](int id, int len) {
    std::string out;
    EXPECT_EQ(Run({openssl_, "kdf", "-keylen", std::to_string(len), "-kdfopt", "digest:SHA1", "-kdfopt",
                   "hexpass:" + ToHex(pw), "-kdfopt", "hexsalt:" + ToHex(salt), "-kdfopt", "iter:2048", "-kdfopt",
                   "id:" + std::to_string(id), "PKCS12KDF"},
                  &out),
              0);
    std::string hex;
    for (char c : out)
      if (std::isxdigit(static_cast<unsigned char>(c))) hex += char(std::tolower(c));
    return hex;
  };
  const struct {
    int tag, keyLen, ivLen;
  } cases[] = {{127, 16, 0}, {128, 5, 0}, {129, 24, 8}, {130, 16, 8}, {131, 16, 8}, {132, 5, 8}};
  for (auto& c : cases) {
    SecAlgorithmIdentifier* id = SPBE_NewAlgorithmId(c.tag, &s, 2048);
    ASSERT_NE(id, nullptr);
    SecDatum* key = SPBE_DeriveKey(id, &p, 0);
    ASSERT_NE(key, nullptr);
    std::string expect = kdf(1, c.keyLen);
    if (c.tag == 130) expect += expect.substr(0, 16);
    EXPECT_EQ(ToHex(key->data, key->len), expect) << c.tag;
    SPBE_FreeItem(key);
    if (c.ivLen) {
      SecDatum* iv = SPBE_DeriveIv(id, &p, 0);
      ASSERT_NE(iv, nullptr);
      EXPECT_EQ(ToHex(iv->data, iv->len), kdf(2, c.ivLen)) << c.tag;
      SPBE_FreeItem(iv);
    }
    SOID_FreeAlgorithmID(id, 1);
  }
}

struct EncryptedInfo {
  SecAlgorithmIdentifier algorithm;
  SecDatum data;
};
const SecDirectTemplate kEncryptedInfo[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(EncryptedInfo)},
    {SDER_INLINE, offsetof(EncryptedInfo, algorithm), SecAlgorithmIdentifierTemplate, 0},
    {SDER_OCTET_STRING, offsetof(EncryptedInfo, data), nullptr, 0},
    {0, 0, nullptr, 0},
};

TEST_F(Interop, Pkcs8WithMd5AndDes) {
  ASSERT_EQ(Run({openssl_, "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:512", "-out", Path("k.pem")}),
            0);
  ASSERT_EQ(Run({openssl_, "pkcs8", "-topk8", "-nocrypt", "-in", Path("k.pem"), "-outform", "DER", "-out",
                 Path("plain.der")}),
            0);
  ASSERT_EQ(Run({openssl_, "pkcs8", "-topk8", "-v1", "PBE-MD5-DES", "-in", Path("k.pem"), "-passout", "pass:hunter2",
                 "-outform", "DER", "-out", Path("enc.der"), "-provider", "legacy", "-provider", "default"}),
            0);
  auto plain = Read("plain.der"), enc = Read("enc.der");
  auto pw = sectest::Bytes("hunter2"), wrong = sectest::Bytes("hunter3");
  SecDatum p = Item(pw), w = Item(wrong);
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  EncryptedInfo info = {};
  SecDatum der = Item(enc);
  ASSERT_EQ(SDER_DecodeItem(pool, &info, kEncryptedInfo, &der), 0);
  EXPECT_EQ(SOID_AlgorithmTag(&info.algorithm), 22);
  SecDatum* dec = SPBE_Crypt(&info.algorithm, &p, &info.data, 0, nullptr);
  ASSERT_NE(dec, nullptr);
  EXPECT_EQ(ToHex(dec->data, dec->len), ToHex(plain));
  SPBE_FreeItem(dec);
  SERR_Set(0);
  SecDatum* bad = SPBE_Crypt(&info.algorithm, &w, &info.data, 0, nullptr);
  // A wrong password usually breaks the padding; about once in 256 salts the
  // garbage ends in valid padding, and then it must not be the key.
  if (!bad) {
    EXPECT_EQ(SERR_Get(), SECERR_BAD_PASSWORD);
  } else {
    EXPECT_NE(ToHex(bad->data, bad->len), ToHex(plain));
  }
  SPBE_FreeItem(bad);

  // And the other way: ours decrypted by openssl.
  SecAlgorithmIdentifier* id = SPBE_NewAlgorithmId(22, nullptr, 2048);
  SecDatum in = Item(plain);
  SecDatum* ours = SPBE_Crypt(id, &p, &in, 1, nullptr);
  ASSERT_NE(ours, nullptr);
  EncryptedInfo mine = {*id, *ours};
  SecDatum out = {};
  ASSERT_EQ(SDER_EncodeDirect(pool, &out, kEncryptedInfo, &mine), 0);
  Write("ours.der", std::vector<uint8_t>(out.data, out.data + out.len));
  EXPECT_EQ(Run({openssl_, "pkcs8", "-inform", "DER", "-in", Path("ours.der"), "-passin", "pass:hunter2", "-outform",
                 "DER", "-out", Path("back.der"), "-provider", "legacy", "-provider", "default"}),
            0);
  // openssl writes the inner key: the private-key field of the info.
  std::string back = ToHex(Read("back.der"));
  EXPECT_GT(back.size(), 200u);
  EXPECT_EQ(ToHex(plain).substr(ToHex(plain).size() - back.size()), back);
  SPBE_FreeItem(ours);
  SOID_FreeAlgorithmID(id, 1);
  SPOOL_Free(pool);
}

}  // namespace
