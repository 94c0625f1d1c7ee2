// Digests, hash objects and HMAC: standard vectors, piecewise hashing, context
// behaviours, and random inputs against python3's hashlib and hmac.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <cstring>
#include <random>

#include "security/token/seccpu.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "testhex.h"

using sectest::Bytes;
using sectest::Hex;
using sectest::ToHex;

namespace {

// The message hashed is input written out repeat times, which keeps long messages short here:
// "1234567890" with 8 gives 80 bytes, and "a" with 1000000 gives a million.
struct DigestCase {
  unsigned type;  // hash type
  std::string input;
  int repeat;
  const char* hex;
};

// A count of zero gives an empty string. It also builds hex text: Repeat("cd", 50) is 100 digits,
// so 50 bytes once decoded.
std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// The lengths matter as much as the text. Zero bytes hashes padding alone. MD5 and SHA-1 append at
// least 9 bytes to the last 64-byte block, so the 62-byte MD5 message (62 + 9 = 71) and the
// 56-byte SHA-1 message (56 + 9 = 65) both spill their padding into a second block.
const DigestCase kDigests[] = {
    {SHASH_MD2, "", 1, "8350e5a3e24c153df2275c9f80692773"},
    {SHASH_MD2, "a", 1, "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
    {SHASH_MD2, "abc", 1, "da853b0d3f88d99b30283a69e6ded6bb"},
    {SHASH_MD2, "message digest", 1, "ab4f496bfb2a530b219ff33031fe06b0"},
    {SHASH_MD2, "abcdefghijklmnopqrstuvwxyz", 1, "4e8ddff3650292ab5a4108c3aa47940b"},
    {SHASH_MD2, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 1,
     "da33def2a42df13975352846c30338cd"},
    {SHASH_MD2, "1234567890", 8, "d5976f79d83d3a0dc9806c3c66f3efd8"},
    {SHASH_MD5, "", 1, "d41d8cd98f00b204e9800998ecf8427e"},
    {SHASH_MD5, "a", 1, "0cc175b9c0f1b6a831c399e269772661"},
    {SHASH_MD5, "abc", 1, "900150983cd24fb0d6963f7d28e17f72"},
    {SHASH_MD5, "message digest", 1, "f96b697d7cb7938d525a2f31aaf161d0"},
    {SHASH_MD5, "abcdefghijklmnopqrstuvwxyz", 1, "c3fcd3d76192e4007dfb496cca67e13b"},
    {SHASH_MD5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 1,
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {SHASH_MD5, "1234567890", 8, "57edf4a22be3c955ac49da2e2107b67a"},
    {SHASH_SHA1, "", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {SHASH_SHA1, "abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {SHASH_SHA1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {SHASH_SHA1, "a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
};

class DigestVectors : public ::testing::TestWithParam<DigestCase> {};

// Every digest through the raw table, the token-backed table, and in pieces of
// awkward sizes that straddle block borders.
void CheckVector(const DigestCase& c) {
  std::string in = Repeat(c.input, c.repeat);
  const auto* data = reinterpret_cast<const uint8_t*>(in.data());
  // Sized for SHA-1, the longest digest here. The 16-byte digests are finished with the same 20
  // bytes of room, so end has to report through n how much it wrote.
  uint8_t out[20];
  uint32_t n = 0;

  // The hash type is itself the index, so a case must carry a type that has an entry in the table.
  const SecHashObject& raw = SecRawHashObjectTable[c.type];
  void* cx = raw.create();
  ASSERT_NE(cx, nullptr);
  // One context serves this pass and every piece size below, so begin has to wipe whatever the
  // previous message left behind.
  raw.begin(cx);
  raw.update(cx, data, uint32_t(in.size()));
  raw.end(cx, out, &n, sizeof out);
  EXPECT_EQ(ToHex(out, n), c.hex);

  // The sizes sit around MD2's 16-byte block and the 64-byte block of MD5 and SHA-1. With 63, the
  // first update stops one byte short of a block; the second completes it and leaves 62 bytes
  // waiting.
  for (uint32_t piece : {1u, 3u, 15u, 17u, 63u, 65u}) {
    // The million-byte message would need a million updates at piece size 1. Sizes 63 and 65 still
    // run on it, with 15874 calls for 63.
    if (in.size() > 100000 && piece < 63) continue;
    raw.begin(cx);
    // An empty message makes no update call here, so begin followed directly by end must give the
    // digest of nothing. The last piece is cut to what remains: 80 bytes in pieces of 63 go in as
    // 63 and 17.
    for (size_t off = 0; off < in.size(); off += piece)
      raw.update(cx, data + off, uint32_t(std::min<size_t>(piece, in.size() - off)));
    raw.end(cx, out, &n, sizeof out);
    EXPECT_EQ(ToHex(out, n), c.hex) << "pieces of " << piece;
  }
  raw.destroy(cx, 1);

  ASSERT_EQ(SDIGEST_OneShot(c.type, out, data, uint32_t(in.size())), 0);
  // The one-shot call reports no length, so the number of bytes to compare comes from the type.
  EXPECT_EQ(ToHex(out, SDIGEST_LengthOfType(c.type)), c.hex);
}

// Both the processor's fast paths (where it has them) and the portable code.
TEST_P(DigestVectors, MatchesStandard) {
  // The switch is global and outlives the test. Ending on true leaves the fast paths on for the
  // tests that follow. A failed ASSERT inside CheckVector leaves just that helper, so the second
  // setting still runs.
  for (bool fast : {false, true}) {
    SCPU_SetFastPaths(fast);
    CheckVector(GetParam());
  }
}

// Each table row becomes a test of its own, numbered by its position, so a row inserted in the
// middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Standards, DigestVectors, ::testing::ValuesIn(kDigests));

TEST(Digest, OneShotAndStringForms) {
  uint8_t out[20];
  ASSERT_EQ(SCRY_Md5Buffer(out, reinterpret_cast<const uint8_t*>("abc"), 3), 0);
  // Comparing 16 bytes of the shared 20-byte buffer keeps leftovers of a longer digest out of the
  // MD2 and MD5 checks.
  EXPECT_EQ(ToHex(out, 16), "900150983cd24fb0d6963f7d28e17f72");
  ASSERT_EQ(SCRY_Sha1String(out, "abc"), 0);
  EXPECT_EQ(ToHex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  ASSERT_EQ(SCRY_Md2String(out, "abc"), 0);
  EXPECT_EQ(ToHex(out, 16), "da853b0d3f88d99b30283a69e6ded6bb");
  // The string forms take no length. An empty string has to count as zero bytes, without its
  // terminator.
  ASSERT_EQ(SCRY_Md5String(out, ""), 0);
  EXPECT_EQ(ToHex(out, 16), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Digest, Sha1EndRestartsContext) {
  SSha1Context* cx = SCRY_Sha1NewContext();
  SCRY_Sha1Begin(cx);
  uint8_t out[20];
  uint32_t n;
  SCRY_Sha1Update(cx, reinterpret_cast<const uint8_t*>("abc"), 3);
  // This digest is not compared; the call is here for its side effect of restarting the context.
  SCRY_Sha1End(cx, out, &n, 20);
  // No Begin: the context is ready for the next message.
  SCRY_Sha1End(cx, out, &n, 20);
  // The expected value is the digest of the empty message, which shows that nothing of "abc"
  // survived the first End.
  EXPECT_EQ(ToHex(out, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  SCRY_Sha1Update(cx, reinterpret_cast<const uint8_t*>("abc"), 3);
  SCRY_Sha1End(cx, out, &n, 20);
  EXPECT_EQ(ToHex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  SCRY_Sha1DestroyContext(cx, 1);
}

// The calls of one digest family, for tests that run the same steps on each.
template <typename Ctx>
struct DigestFamily {
  // All members share Ctx, so pairing one family's function with another family's context fails to
  // compile.
  Ctx* (*make)();
  void (*destroy)(Ctx*, int);
  void (*begin)(Ctx*);
  void (*update)(Ctx*, const uint8_t*, uint32_t);
  void (*end)(Ctx*, uint8_t*, uint32_t*, uint32_t);
  uint32_t (*flattenSize)(const Ctx*);
  // Takes no buffer length, so the caller must provide at least flattenSize bytes.
  int (*flatten)(const Ctx*, uint8_t*);
  // The caller owns the context this returns and destroys it like one from make.
  Ctx* (*resurrect)(const uint8_t*);
};

// Flattens after `split` bytes, resurrects, finishes both: same digest.
template <typename Ctx>
void FlattenResurrectContinues(const DigestFamily<Ctx>& f, const std::string& msg, uint32_t split, uint32_t flatSize,
                               uint32_t length) {
  // split must not exceed the message length, or the unsigned size of the remainder below wraps
  // around.
  const auto* d = reinterpret_cast<const uint8_t*>(msg.data());
  uint8_t a[20], b[20];
  uint32_t n;
  Ctx* cx = f.make();
  f.begin(cx);
  f.update(cx, d, split);
  // The size is settled before the buffer is made, because flatten cannot tell how much room it
  // was given.
  ASSERT_EQ(f.flattenSize(cx), flatSize);
  std::vector<uint8_t> flat(flatSize);
  f.flatten(cx, flat.data());
  Ctx* r = f.resurrect(flat.data());
  // The original goes on after being flattened, so flattening must not disturb it, and the two
  // contexts must not share state.
  f.update(cx, d + split, uint32_t(msg.size() - split));
  f.update(r, d + split, uint32_t(msg.size() - split));
  f.end(cx, a, &n, length);
  f.end(r, b, &n, length);
  // The two digests are compared with each other, not with a known value; that they are correct at
  // all is the business of the vector tests.
  EXPECT_EQ(ToHex(a, length), ToHex(b, length));
  f.destroy(cx, 1);
  f.destroy(r, 1);
}

// Each split leaves whole blocks processed and a partial one pending, so both kinds of state must
// survive: 37 is two 16-byte blocks and 5 bytes for MD2, 70 is 64 + 6 for MD5, and 99 is 64 + 35
// for SHA-1.
TEST(Digest, FlattenResurrectContinues) {
  std::string msg = Repeat("The quick brown fox ", 9);  // 180 bytes
  {
    // Failures are reported at lines of the shared helper, so the trace names the family. The
    // braces end it before the next one starts.
    SCOPED_TRACE("md2");
    FlattenResurrectContinues(
        DigestFamily<SMd2Context>{SCRY_Md2NewContext, SCRY_Md2DestroyContext, SCRY_Md2Begin, SCRY_Md2Update,
                                  SCRY_Md2End, SCRY_Md2FlattenSize, SCRY_Md2Flatten, SCRY_Md2Resurrect},
        msg, 37, 52, 16);
  }
  {
    SCOPED_TRACE("md5");
    FlattenResurrectContinues(
        DigestFamily<SMd5Context>{SCRY_Md5NewContext, SCRY_Md5DestroyContext, SCRY_Md5Begin, SCRY_Md5Update,
                                  SCRY_Md5End, SCRY_Md5FlattenSize, SCRY_Md5Flatten, SCRY_Md5Resurrect},
        msg, 70, 88, 16);
  }
  {
    SCOPED_TRACE("sha1");
    FlattenResurrectContinues(
        DigestFamily<SSha1Context>{SCRY_Sha1NewContext, SCRY_Sha1DestroyContext, SCRY_Sha1Begin, SCRY_Sha1Update,
                                   SCRY_Sha1End, SCRY_Sha1FlattenSize, SCRY_Sha1Flatten, SCRY_Sha1Resurrect},
        msg, 99, 352, 20);
  }
}

TEST(Digest, GenericContextTypes) {
  EXPECT_EQ(SDIGEST_New(0), nullptr);
  // This 4 is a hash type and is refused. The 4 in the HMAC tests is an algorithm tag from a
  // separate numbering, where it selects SHA-1.
  EXPECT_EQ(SDIGEST_New(4), nullptr);
  uint8_t out[20];
  EXPECT_EQ(SDIGEST_OneShot(4, out, nullptr, 0), -1);
  EXPECT_EQ(SDIGEST_LengthOfType(4), 0u);
  EXPECT_EQ(SDIGEST_LengthOfType(0), 0u);
  EXPECT_EQ(SDIGEST_LengthOfType(SHASH_SHA1), 20u);

  // A clone taken mid-message finishes to the same digest as the original.
  SecDigestContext* cx = SDIGEST_New(SHASH_MD5);
  ASSERT_NE(cx, nullptr);
  EXPECT_EQ(SDIGEST_Length(cx), 16u);
  SDIGEST_Start(cx);
  SDIGEST_Feed(cx, reinterpret_cast<const uint8_t*>("ab"), 2);
  // The context holds two bytes of an unfinished block at this point, so the clone has to copy
  // pending input as well as the running state.
  SecDigestContext* cl = SDIGEST_Clone(cx);
  ASSERT_NE(cl, nullptr);
  SDIGEST_Feed(cx, reinterpret_cast<const uint8_t*>("c"), 1);
  SDIGEST_Feed(cl, reinterpret_cast<const uint8_t*>("c"), 1);
  uint32_t n;
  uint8_t o2[20];
  // The room given is exactly the digest's 16 bytes, which must be enough.
  ASSERT_EQ(SDIGEST_Finish(cx, out, &n, 16), 0);
  ASSERT_EQ(SDIGEST_Finish(cl, o2, &n, 16), 0);
  EXPECT_EQ(ToHex(out, 16), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(ToHex(o2, 16), ToHex(out, 16));
  SDIGEST_Free(cx);
  SDIGEST_Free(cl);
}

struct HmacCase {
  // 3 selects HMAC-MD5 and 4 HMAC-SHA1, so the expected MACs are 32 and 40 hex digits long.
  int tag;
  std::string keyHex;
  std::string data;  // hex when prefixed with "0x"
  const char* mac;
};

// Keys are hex text: std::string(32, 'a') is 16 bytes of 0xaa, and 100 letters d after "0x" are 50
// bytes of 0xdd. The longest key is 25 bytes, so the limit on key length is left to
// KeyLengthAndAlgorithmLimits.
const HmacCase kHmac[] = {
    {3, "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
    {3, "4a656665", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
    {3, std::string(32, 'a'), "0x" + std::string(100, 'd'), "56be34521d144c88dbb8c733f0e8b3f6"},
    {3, "0102030405060708090a0b0c0d0e0f10111213141516171819", "0x" + Repeat("cd", 50),
     "697eaf0aca3a3aea3a75164746ffaa79"},
    {4, "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
    {4, "4a656665", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
    {4, std::string(40, 'a'), "0x" + std::string(100, 'd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
    {4, "0102030405060708090a0b0c0d0e0f10111213141516171819", "0x" + Repeat("cd", 50),
     "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
    {4, "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c", "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
};

class HmacVectors : public ::testing::TestWithParam<HmacCase> {};

TEST_P(HmacVectors, MatchesRfc) {
  const HmacCase& c = GetParam();
  std::vector<uint8_t> key = Hex(c.keyHex);
  // rfind with position 0 can match at the very start and nowhere else, which makes it a prefix
  // test. Data without the prefix is taken byte for byte as text.
  std::vector<uint8_t> data = c.data.rfind("0x", 0) == 0 ? Hex(c.data.substr(2)) : Bytes(c.data);
  SecHmacContext* cx = SHMAC_Create(c.tag, key.data(), uint32_t(key.size()));
  ASSERT_NE(cx, nullptr);
  uint8_t out[20];
  uint32_t n = 0;
  // Twice over the same context: Finish leaves it ready for another message.
  for (int round = 0; round < 2; ++round) {
    SHMAC_Begin(cx);
    SHMAC_Update(cx, data.data(), uint32_t(data.size()));
    ASSERT_EQ(SHMAC_Finish(cx, out, &n, sizeof out), 0);
    EXPECT_EQ(ToHex(out, n), c.mac);
  }
  // A clone made after the first half finishes to the same MAC.
  SHMAC_Begin(cx);
  SHMAC_Update(cx, data.data(), uint32_t(data.size() / 2));
  SecHmacContext* cl = SHMAC_Clone(cx);
  ASSERT_NE(cl, nullptr);
  // The second length is the size minus the first half rather than another half, so an odd length
  // would lose no byte. Only the clone goes on; the original is destroyed in the middle of its
  // message.
  SHMAC_Update(cl, data.data() + data.size() / 2, uint32_t(data.size() - data.size() / 2));
  ASSERT_EQ(SHMAC_Finish(cl, out, &n, sizeof out), 0);
  EXPECT_EQ(ToHex(out, n), c.mac);
  SHMAC_Destroy(cl);
  SHMAC_Destroy(cx);
}

INSTANTIATE_TEST_SUITE_P(Rfc2104And2202, HmacVectors, ::testing::ValuesIn(kHmac));

TEST(Hmac, KeyLengthAndAlgorithmLimits) {
  std::vector<uint8_t> key(65, 0x11);
  SecHmacContext* cx = SHMAC_Create(4, key.data(), 64);
  EXPECT_NE(cx, nullptr);
  SHMAC_Destroy(cx);
  // 64 bytes is the block size of MD5 and SHA-1 and the longest key Create takes. HMAC's
  // definition hashes a longer key down first; here the caller gets null instead.
  EXPECT_EQ(SHMAC_Create(4, key.data(), 65), nullptr);
  EXPECT_EQ(SHMAC_Create(2, key.data(), 16), nullptr);  // MD4 has no implementation
  EXPECT_EQ(SHMAC_Create(16, key.data(), 16), nullptr);
  SHMAC_Destroy(nullptr);
}

TEST(Hmac, FinishRefusesShortOutput) {
  uint8_t key[4] = {1, 2, 3, 4};
  SecHmacContext* cx = SHMAC_Create(4, key, 4);
  ASSERT_NE(cx, nullptr);
  SHMAC_Begin(cx);
  SHMAC_Update(cx, key, 4);
  uint8_t out[20];
  // The fill value makes any write to the buffer visible afterwards.
  std::memset(out, 0xee, sizeof out);
  uint32_t n = 0;
  // 19 is one byte short of a SHA-1 MAC. Finish must refuse before it writes anything, rather than
  // hand back a truncated MAC.
  EXPECT_EQ(SHMAC_Finish(cx, out, &n, 19), -1);
  for (uint8_t b : out) EXPECT_EQ(b, 0xee);
  SHMAC_Destroy(cx);
}

// Random messages and keys against python3's hashlib and hmac, one python
// run for the whole batch.
TEST(Digest, RandomInputsAgreeWithPython) {
  std::string python = cvtest::FindProgram("python3");
  // A machine without Python skips the comparison instead of failing it.
  if (python.empty()) GTEST_SKIP() << cvtest::MissingProgram("python3", "python3");
  cvtest::TempDir dir("sechash");
  // The fixed seed gives the same messages and keys on each run, so a failing message number can
  // be reproduced.
  std::mt19937 rng(12345);
  // The script's count of 40 and its order of MD5, SHA-1, HMAC-MD5 and HMAC-SHA1 must stay in step
  // with the loop below and the line it builds.
  std::string script =
      "import hashlib, hmac, sys\n"
      "d = sys.argv[1]\n"
      "for i in range(40):\n"
      "    m = open(f'{d}/m{i}', 'rb').read()\n"
      "    k = open(f'{d}/k{i}', 'rb').read()\n"
      "    print(hashlib.md5(m).hexdigest(), hashlib.sha1(m).hexdigest(),\n"
      "          hmac.new(k, m, 'md5').hexdigest(), hmac.new(k, m, 'sha1').hexdigest())\n";
  std::vector<std::string> expect;
  for (int i = 0; i < 40; ++i) {
    // The first twenty lengths run 0, 7, 14 up to 133 and so pass the block borders at 64 and 128
    // from both sides; the rest reach up to 69999 bytes.
    size_t len = (i < 20) ? size_t(i * 7) : size_t(rng() % 70000);
    // Key lengths run from 0 to 64, the longest Create accepts.
    std::string m(len, '\0'), k(rng() % 65, '\0');
    for (auto& ch : m) ch = char(rng());
    for (auto& ch : k) ch = char(rng());
    ASSERT_TRUE(cvtest::WriteFile(dir / ("m" + std::to_string(i)), m));
    ASSERT_TRUE(cvtest::WriteFile(dir / ("k" + std::to_string(i)), k));
    const auto* md = reinterpret_cast<const uint8_t*>(m.data());
    const auto* kd = reinterpret_cast<const uint8_t*>(k.data());
    uint8_t a[16], b[20], c[16], e[20];
    uint32_t n;
    SCRY_Md5Buffer(a, md, uint32_t(len));
    SCRY_Sha1Buffer(b, md, uint32_t(len));
    SecHmacContext* h5 = SHMAC_Create(3, kd, uint32_t(k.size()));
    SecHmacContext* h1 = SHMAC_Create(4, kd, uint32_t(k.size()));
    SHMAC_Begin(h5);
    SHMAC_Update(h5, md, uint32_t(len));
    SHMAC_Finish(h5, c, &n, 16);
    SHMAC_Begin(h1);
    SHMAC_Update(h1, md, uint32_t(len));
    SHMAC_Finish(h1, e, &n, 20);
    SHMAC_Destroy(h5);
    SHMAC_Destroy(h1);
    // Single spaces match what Python's print puts between its arguments, so whole lines can be
    // compared.
    expect.push_back(ToHex(a, 16) + " " + ToHex(b, 20) + " " + ToHex(c, 16) + " " + ToHex(e, 20));
  }
  ASSERT_TRUE(cvtest::WriteFile(dir / "check.py", script));
  std::string out;
  ASSERT_EQ(cvtest::RunCommand({python, dir / "check.py", dir.path()}, &out), 0);
  std::vector<std::string> lines;
  size_t start = 0;
  // Text after the last newline would be dropped, but print ends each line with one.
  for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(out.substr(start, nl - start));
  // The count must be asserted first, since the loop below indexes lines by the positions in
  // expect.
  ASSERT_EQ(lines.size(), expect.size());
  for (size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(lines[i], expect[i]) << "message " << i;
}

}  // namespace
