// BER codec: golden encodings for each element type, decoding them back,
// socket reads that arrive in pieces, and refusal of lengths a peer cannot
// back up with bytes.
#include <gtest/gtest.h>
#include "ldap/tests/ldap_test_util.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "ldap/ber.h"

namespace {

using ldtest::Hex;
using ldtest::Unhex;

std::string Written(BerBuf* ber) { return std::string(ber->start, ber->pos); }

struct EncodeCase {
  const char* name;
  int options;
  std::function<int(BerBuf*)> encode;
  const char* hex;
};

class BerEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(BerEncodeTest, GoldenBytes) {
  const EncodeCase& c = GetParam();
  BerBuf* ber = BER_NewElementOpts(c.options);
  ASSERT_NE(ber, nullptr);
  ASSERT_NE(c.encode(ber), -1);
  EXPECT_EQ(Hex(Written(ber)), c.hex);
  BER_FreeElement(ber, 1);
}

const char kTwoHundred[201] =
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
    "xx";

INSTANTIATE_TEST_SUITE_P(
    Elements, BerEncodeTest,
    ::testing::Values(
        EncodeCase{"sequence_of_ints", 4, [](BerBuf* b) { return BER_Encode(b, "{iti}", 5, 0x50, 7); },
                   "3006020105500107"},
        EncodeCase{"int_128", 4, [](BerBuf* b) { return BER_Encode(b, "i", 128); }, "02020080"},
        EncodeCase{"int_minus_129", 4, [](BerBuf* b) { return BER_Encode(b, "i", -129); }, "0202ff7f"},
        EncodeCase{"int_minus_128", 4, [](BerBuf* b) { return BER_Encode(b, "i", -128); }, "020180"},
        EncodeCase{"int_zero", 4, [](BerBuf* b) { return BER_Encode(b, "i", 0); }, "020100"},
        EncodeCase{"int_max", 4, [](BerBuf* b) { return BER_Encode(b, "i", 0x7fffffff); }, "02047fffffff"},
        EncodeCase{"enum", 4, [](BerBuf* b) { return BER_Encode(b, "e", 2); }, "0a0102"},
        EncodeCase{"boolean_two_is_true", 4, [](BerBuf* b) { return BER_Encode(b, "b", 2); }, "0101ff"},
        EncodeCase{"boolean_false", 4, [](BerBuf* b) { return BER_Encode(b, "b", 0); }, "010100"},
        EncodeCase{"null", 4, [](BerBuf* b) { return BER_Encode(b, "n"); }, "0500"},
        EncodeCase{"octets", 4, [](BerBuf* b) { return BER_Encode(b, "o", "a\0b", static_cast<size_t>(3)); },
                   "0403610062"},
        EncodeCase{"string", 4, [](BerBuf* b) { return BER_Encode(b, "s", "cn"); }, "0402636e"},
        EncodeCase{"bit_string", 4, [](BerBuf* b) { return BER_Encode(b, "B", "\xa0", 3); }, "030205a0"},
        EncodeCase{"tagged_string", 4, [](BerBuf* b) { return BER_Encode(b, "ts", 0x80, "pw"); }, "80027077"},
        EncodeCase{"string_list", 4,
                   [](BerBuf* b) {
                     const char* v[] = {"a", "bc", nullptr};
                     return BER_Encode(b, "{v}", v);
                   },
                   "30070401610402626"
                   "3"},
        EncodeCase{"bervalue_set", 4,
                   [](BerBuf* b) {
                     BerValue x{1, const_cast<char*>("x")};
                     BerValue* v[] = {&x, nullptr};
                     return BER_Encode(b, "[V]", v);
                   },
                   "3103040178"},
        EncodeCase{"empty_list_writes_nothing", 4,
                   [](BerBuf* b) { return BER_Encode(b, "{v}", static_cast<char**>(nullptr)); }, "3000"},
        EncodeCase{"two_byte_tag", 4, [](BerBuf* b) { return BER_Encode(b, "ti", 0x1f81, 1); }, "1f810101"},
        EncodeCase{"not_minimal_uses_five_octets", 0, [](BerBuf* b) { return BER_Encode(b, "{i}", 1); },
                   "3084000000030201"
                   "01"}),
    [](const ::testing::TestParamInfo<EncodeCase>& i) { return std::string(i.param.name); });

// The 200-byte case is checked by its length octets rather than 400 hex digits.
TEST(BerEncode, TwoHundredByteSequenceLengthForms) {
  for (int opts : {4, 0}) {
    BerBuf* ber = BER_NewElementOpts(opts);
    ASSERT_NE(BER_Encode(ber, "{o}", kTwoHundred, static_cast<size_t>(197)), -1);
    std::string w = Written(ber);
    if (opts == 4) {
      EXPECT_EQ(Hex(w.substr(0, 3)), "3081c8");
      EXPECT_EQ(w.size(), 3u + 200u);
    } else {
      EXPECT_EQ(Hex(w.substr(0, 6)), "3084000000c8");
      EXPECT_EQ(w.size(), 6u + 200u);
    }
    BER_FreeElement(ber, 1);
  }
}

TEST(BerEncode, NineNestedSequencesAndGrowth) {
  BerBuf* ber = BER_NewElementDER();
  ASSERT_NE(BER_Encode(ber, "{{{{{{{{{"), -1);
  EXPECT_EQ(ber->nseq, 9);
  EXPECT_TRUE(ber->seq->allocated);  // the ninth level has its own record
  // Enough content to leave the inline buffer while nine levels are open.
  std::string big(3000, 'z');
  ASSERT_NE(BER_Encode(ber, "o", big.data(), big.size()), -1);
  ASSERT_NE(BER_Encode(ber, "}}}}}}}}}"), -1);
  EXPECT_EQ(ber->nseq, 0);
  EXPECT_FALSE(ber->flags & BER_FLAG_INLINE);
  BER_Reset(ber, 1);
  // Decode back through all nine levels.
  ASSERT_NE(BER_Decode(ber, "{{{{{{{{{"), LBER_ERROR);
  char* s = nullptr;
  ASSERT_NE(BER_Decode(ber, "a", &s), LBER_ERROR);
  EXPECT_EQ(std::string(s), big);
  BER_Free(s);
  BER_FreeElement(ber, 1);
}

TEST(BerEncode, UnknownLetterFailsWithMessage) {
  BerBuf* ber = BER_NewElement();
  testing::internal::CaptureStderr();
  EXPECT_EQ(BER_Encode(ber, "x"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "unknown fmt x\n");
  BER_FreeElement(ber, 1);
}

TEST(BerEncode, FlattenAndInitFromValue) {
  BerBuf* ber = BER_NewElementDER();
  BER_Encode(ber, "{is}", 42, "hi");
  BerValue* bv = nullptr;
  ASSERT_EQ(BER_Flatten(ber, &bv), 0);
  EXPECT_EQ(Hex(std::string(bv->bv_val, bv->bv_len)), "300702012a04026869");
  BerBuf* back = BER_InitFromBerValue(bv);
  int n = 0;
  char* s = nullptr;
  ASSERT_NE(BER_Decode(back, "{ia}", &n, &s), LBER_ERROR);
  EXPECT_EQ(n, 42);
  EXPECT_STREQ(s, "hi");
  BER_Free(s);
  BER_FreeElement(back, 1);
  BER_FreeBerValue(bv);
  BER_FreeElement(ber, 1);
}

BerBuf* FromHex(const std::string& hex) {
  std::string bytes = Unhex(hex);
  BerValue bv{bytes.size(), bytes.data()};
  return BER_InitFromBerValue(&bv);
}

TEST(BerDecode, LettersReadBackWhatWasWritten) {
  BerBuf* ber = BER_NewElementDER();
  const char* list[] = {"one", "two", nullptr};
  BerValue bv{3, const_cast<char*>("b\0n")};
  BerValue* bvl[] = {&bv, nullptr};
  ASSERT_NE(
      BER_Encode(ber, "{biensto{v}[V]B}", 1, -5, 300, "str", 0x81, "raw", static_cast<size_t>(3), list, bvl, "\xf0", 4),
      -1);
  BER_Reset(ber, 1);
  int b = 0, i = 0, e = 0, t = 0;
  char* s = nullptr;
  BerValue* o = nullptr;
  char** v = nullptr;
  BerValue** V = nullptr;
  char* bits = nullptr;
  size_t bitlen = 0;
  ASSERT_NE(BER_Decode(ber, "{biet", &b, &i, &e, &t), LBER_ERROR);
  EXPECT_EQ(b, -1);  // 0xFF read as an integer: any nonzero is true
  EXPECT_EQ(i, -5);
  EXPECT_EQ(e, 300);
  EXPECT_EQ(t, 0x05);  // NULL peeked, not consumed
  ASSERT_NE(BER_Decode(ber, "naOt", &s, &o, &t), LBER_ERROR);
  EXPECT_STREQ(s, "str");
  EXPECT_EQ(o->bv_len, 3u);
  EXPECT_EQ(t, 0x30);
  ASSERT_NE(BER_Decode(ber, "{v}[V]", &v, &V), LBER_ERROR);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v[0], "one");
  EXPECT_STREQ(v[1], "two");
  EXPECT_EQ(v[2], nullptr);
  EXPECT_EQ(std::string(V[0]->bv_val, V[0]->bv_len), std::string("b\0n", 3));
  EXPECT_EQ(V[0]->bv_val[3], 0);  // a NUL is always added
  ASSERT_NE(BER_GetBitString(ber, &bits, &bitlen), LBER_ERROR);
  EXPECT_EQ(bitlen, 4u);
  EXPECT_EQ(static_cast<unsigned char>(bits[0]), 0xf0);
  BER_Free(s);
  BER_FreeBerValue(o);
  for (int k = 0; v[k]; ++k) BER_Free(v[k]);
  BER_Free(v);
  BER_FreeBerValues(V);
  BER_Free(bits);
  BER_FreeElement(ber, 1);
}

struct DecodeCase {
  const char* hex;
  const char* what;
  bool ok;
};

class BerHeaderTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(BerHeaderTest, TagsAndLengths) {
  const DecodeCase& c = GetParam();
  BerBuf* ber = FromHex(c.hex);
  size_t len = 0;
  int32_t tag = BER_SkipTag(ber, &len);
  EXPECT_EQ(tag != LBER_ERROR, c.ok) << c.what;
  BER_FreeElement(ber, 1);
}

INSTANTIATE_TEST_SUITE_P(Headers, BerHeaderTest,
                         ::testing::Values(DecodeCase{"3085000000000500", "five length octets", false},
                                           DecodeCase{"308400000005"
                                                      "0201016100",
                                                      "four length octets", true},
                                           DecodeCase{"1f810000", "three-octet tag", true},
                                           DecodeCase{"1f81818100", "tag still continuing at four", false},
                                           DecodeCase{"3080", "0x80 means length 0", true},
                                           DecodeCase{"3005020101", "length beyond the element", false},
                                           DecodeCase{"30", "no length", false}),
                         [](const ::testing::TestParamInfo<DecodeCase>& i) {
                           return "case" + std::to_string(i.index);
                         });

TEST(BerDecode, MultiOctetTagValue) {
  BerBuf* ber = FromHex("1f810000");
  EXPECT_EQ(BER_GetTag(ber), 0x1F8100);
  BER_FreeElement(ber, 1);
}

TEST(BerDecode, StringIntoBufferNeedsRoomForNul) {
  char buf[4];
  size_t len = sizeof buf;
  BerBuf* ok = FromHex("0403616263");
  EXPECT_NE(BER_Decode(ok, "s", buf, &len), LBER_ERROR);
  EXPECT_EQ(len, 3u);
  EXPECT_STREQ(buf, "abc");
  BER_FreeElement(ok, 1);
  len = sizeof buf;
  BerBuf* too_long = FromHex("040461626364");
  EXPECT_EQ(BER_Decode(too_long, "s", buf, &len), LBER_ERROR);
  BER_FreeElement(too_long, 1);
}

TEST(BerDecode, EmptySetGivesNullListAndIntegersOverFourOctetsFail) {
  BerBuf* ber = FromHex("3100");
  char** v = reinterpret_cast<char**>(1);
  EXPECT_NE(BER_Decode(ber, "v", &v), LBER_ERROR);
  EXPECT_EQ(v, nullptr);
  BER_FreeElement(ber, 1);
  BerBuf* big = FromHex("02050102030405");
  int n;
  EXPECT_EQ(BER_Decode(big, "i", &n), LBER_ERROR);
  BER_FreeElement(big, 1);
  BerBuf* seq = FromHex("30050403616263");
  char* s = nullptr;
  ASSERT_NE(BER_Decode(seq, "{a", &s), LBER_ERROR);
  EXPECT_STREQ(s, "abc");
  BER_Free(s);
  BER_FreeElement(seq, 1);
}

TEST(BerDecode, NullWithContentFails) {
  BerBuf* ber = FromHex("050100");
  EXPECT_EQ(BER_Decode(ber, "n"), LBER_ERROR);
  BER_FreeElement(ber, 1);
}

// A socket pair whose writing end the test feeds piece by piece.
class SockPair : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds_), 0);
    sb_ = BER_NewSockBuf();
    BER_SockBufSetOption(sb_, SB_OPT_DESC, &fds_[0]);
    ber_ = BER_NewElement();
  }
  void TearDown() override {
    BER_FreeElement(ber_, 1);
    BER_FreeSockBuf(sb_);
    close(fds_[0]);
    close(fds_[1]);
  }
  void Send(const std::string& hex) {
    std::string b = Unhex(hex);
    ASSERT_EQ(write(fds_[1], b.data(), b.size()), static_cast<ssize_t>(b.size()));
  }
  int fds_[2];
  BerSockBuf* sb_;
  BerBuf* ber_;
};

TEST_F(SockPair, ContentInTwoPiecesResumes) {
  size_t len = 0;
  Send("30050201");
  errno = 0;
  EXPECT_EQ(BER_ReadElement(sb_, &len, ber_), LBER_ERROR);
  EXPECT_EQ(errno, EAGAIN);
  Send(
      "01610"
      "0");
  EXPECT_EQ(BER_ReadElement(sb_, &len, ber_), 0x30);
  EXPECT_EQ(len, 5u);
  EXPECT_EQ(Hex(std::string(ber_->start, ber_->end)), "0201016100");
}

TEST_F(SockPair, PartialHeaderIsKeptBetweenReads) {
  size_t len = 0;
  // Tag, then the first of four length octets, then the rest one at a time.
  for (const char* piece : {"30", "84", "00", "00", "00"}) {
    Send(piece);
    errno = 0;
    EXPECT_EQ(BER_ReadElement(sb_, &len, ber_), LBER_ERROR);
    EXPECT_EQ(errno, EAGAIN);
  }
  Send("03020107");
  EXPECT_EQ(BER_ReadElement(sb_, &len, ber_), 0x30);
  EXPECT_EQ(len, 3u);
  int v = 0;
  EXPECT_NE(BER_Decode(ber_, "i", &v), LBER_ERROR);
  EXPECT_EQ(v, 7);
}

TEST_F(SockPair, TwoElementsInOneReadComeOutOneByOne) {
  Send(
      "3003020101"
      "3003020102");
  size_t len;
  int v;
  ASSERT_EQ(BER_ReadElement(sb_, &len, ber_), 0x30);
  BER_Decode(ber_, "i", &v);
  EXPECT_EQ(v, 1);
  EXPECT_TRUE(BER_SockBufHasData(sb_));
  ASSERT_EQ(BER_ReadElement(sb_, &len, ber_), 0x30);
  BER_Decode(ber_, "i", &v);
  EXPECT_EQ(v, 2);
}

TEST_F(SockPair, HugeDeclaredLengthIsRefusedWithoutAllocating) {
  Send("3084ffffffff0201");
  size_t len;
  errno = 0;
  EXPECT_EQ(BER_ReadElement(sb_, &len, ber_), LBER_ERROR);
  EXPECT_EQ(errno, EMSGSIZE);
}

TEST_F(SockPair, SettableLimitAndIncrementalGrowth) {
  uint32_t limit = 16;
  BER_SockBufSetOption(sb_, SB_OPT_MAX_INCOMING, &limit);
  Send(
      "3011"
      "0000000000000000000000000000000000");
  size_t len;
  EXPECT_EQ(BER_ReadElement(sb_, &len, ber_), LBER_ERROR);
  EXPECT_EQ(errno, EMSGSIZE);
  // Below the default limit a large element is accepted, grown as it comes.
  BerSockBuf* sb2 = BER_NewSockBuf();
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
  BER_SockBufSetOption(sb2, SB_OPT_DESC, &fds[0]);
  BerBuf* ber = BER_NewElement();
  std::string head = Unhex("30830186a0");  // 100000 bytes
  ASSERT_EQ(write(fds[1], head.data(), head.size()), 5);
  EXPECT_EQ(BER_ReadElement(sb2, &len, ber), LBER_ERROR);
  EXPECT_LE(ber->cap, 65536u);  // not the whole declared length up front
  std::string body(100000, 'q');
  size_t off = 0;
  int32_t tag = LBER_ERROR;
  while (off < body.size()) {
    ssize_t w = write(fds[1], body.data() + off, std::min<size_t>(30000, body.size() - off));
    ASSERT_GT(w, 0);
    off += static_cast<size_t>(w);
    tag = BER_ReadElement(sb2, &len, ber);
  }
  EXPECT_EQ(tag, 0x30);
  EXPECT_EQ(len, 100000u);
  BER_FreeElement(ber, 1);
  BER_FreeSockBuf(sb2);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(SockPair, FlushWithTeeOnlyWritesToCopyDescriptor) {
  int copy[2];
  ASSERT_EQ(pipe(copy), 0);
  BER_SockBufSetOption(sb_, SB_OPT_COPY_DESC, &copy[1]);
  int on = 1;
  BER_SockBufSetOption(sb_, SB_OPT_TEE_ONLY, &on);
  BerBuf* out = BER_NewElementDER();
  BER_Encode(out, "{i}", 9);
  EXPECT_EQ(BER_Flush(sb_, out, 1), 0);
  char buf[16];
  EXPECT_EQ(read(copy[0], buf, sizeof buf), 5);
  EXPECT_EQ(Hex(std::string(buf, 5)), "3003020109");
  EXPECT_EQ(recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT), -1);  // nothing on the socket
  close(copy[0]);
  close(copy[1]);
}

TEST(BerMemory, ReadElementFromMemReportsConsumedAndRefusesShort) {
  std::string b = Unhex("3003020105ff");
  BerBuf* ber = BER_NewElement();
  size_t len = 0, used = 0;
  EXPECT_EQ(BER_ReadElementFromMem(b.data(), b.size(), &len, ber, &used), 0x30);
  EXPECT_EQ(used, 5u);
  EXPECT_EQ(len, 3u);
  EXPECT_EQ(BER_ReadElementFromMem(b.data(), 4, &len, ber, &used), LBER_ERROR);
  std::string huge = Unhex("3084ffffffff00");
  EXPECT_EQ(BER_ReadElementFromMem(huge.data(), huge.size(), &len, ber, &used), LBER_ERROR);
  BER_FreeElement(ber, 1);
}

}  // namespace
