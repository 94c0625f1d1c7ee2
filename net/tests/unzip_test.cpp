// The gzip decoder: whole and byte-by-byte writes, optional header fields
// split across writes, a trailer that arrives alone, damage, and a member
// made by the gzip program.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <zlib.h>

#include "httptest.h"
#include "net/netunzip.h"
#include "net/neturl.h"
#include "nettest.h"

namespace nettest {
namespace {

std::string Deflate(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i) & 0xff);
}

// A member with every optional header field.
std::string Gzip(const std::string& text) {
  std::string g = {'\x1f', '\x8b', 8, 4 | 8 | 16 | 2, 0, 0, 0, 0, 0, 3};
  g += std::string("\x03\x00xyz", 5);
  g += std::string("name.txt\0", 9);
  g += std::string("a comment\0", 10);
  g += "hc";
  g += Deflate(text);
  Put32(g, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text.data()), text.size())));
  Put32(g, static_cast<uint32_t>(text.size()));
  return g;
}

class Unzip : public HTTPTest {
 protected:
  // Feeds the member in slices of the given size; the last write's status.
  int Feed(const std::string& bytes, size_t slice, std::string* out) {
    URLRecord* r = Make("http://h/doc.txt");
    r->contentType = strdup("text/plain");
    r->contentEncoding = strdup("gzip");
    Captures().clear();
    NetStream* s = NET_UnzipStream(FO_PRESENT, nullptr, r, &window.cx);
    EXPECT_NE(s, nullptr);
    if (!s) return 9999;
    EXPECT_STREQ(s->name, "UnZiper");
    EXPECT_EQ(r->contentEncoding, nullptr);
    int status = 1;
    for (size_t at = 0; at < bytes.size() && status >= 0; at += slice)
      status = s->putBlock(s->data, bytes.data() + at, static_cast<int32_t>(std::min(slice, bytes.size() - at)));
    if (status < 0) s->abort(s->data, status);
    else s->complete(s->data);
    free(s);
    *out = Captures().empty() ? "" : Captures()[0].bytes;
    if (status < 0) {
      EXPECT_NE(r->errorText, nullptr);
    }
    return status;
  }
};

std::string Text(size_t n) {
  std::string s;
  for (size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i * 7919 % 1000) + "\n";
  s.resize(n);
  return s;
}

TEST_F(Unzip, SliceSizesDecodeAlike) {
  for (size_t size : {0u, 1u, 100u, 70000u}) {
    const std::string text = Text(size), member = Gzip(text);
    for (size_t slice : {member.size(), size_t{1}, size_t{7}, member.size() - 8}) {
      std::string out;
      EXPECT_EQ(Feed(member, slice, &out), 1) << size << " " << slice;
      EXPECT_EQ(out, text) << size << " " << slice;
    }
  }
}

TEST_F(Unzip, DamageEndsWithCorruption) {
  const std::string text = Text(5000), member = Gzip(text);
  struct Case {
    const char* what;
    size_t at;  // from the end when negative
    bool fromEnd;
  } cases[] = {{"crc", 8, true}, {"length", 4, true}, {"magic", 0, false}, {"method", 2, false}};
  for (const Case& c : cases) {
    std::string bad = member;
    bad[c.fromEnd ? bad.size() - c.at : c.at] ^= 1;
    std::string out;
    EXPECT_EQ(Feed(bad, bad.size(), &out), -336) << c.what;
  }
  // Damaged deflate data: a stored block whose length check fails.
  std::string broken = member.substr(0, 29) + std::string("\x00\x05\x00\x05\x00", 5) + "hello";
  std::string out;
  EXPECT_EQ(Feed(broken, broken.size(), &out), -336);
  // Data after the first member is ignored.
  EXPECT_EQ(Feed(member + "trailing junk", 3, &out), 1);
  EXPECT_EQ(out, text);
}

TEST_F(Unzip, HeaderParsing) {
  const std::string g = Gzip("x");
  int32_t length = 0;
  for (int32_t n = 0; n < 36; ++n)
    EXPECT_EQ(NET_ParseGzipHeader(reinterpret_cast<const uint8_t*>(g.data()), n, &length), 2) << n;
  EXPECT_EQ(NET_ParseGzipHeader(reinterpret_cast<const uint8_t*>(g.data()), 36, &length), 0);
  EXPECT_EQ(length, 36);
  const uint8_t reserved[10] = {31, 139, 8, 32, 0, 0, 0, 0, 0, 3};
  EXPECT_EQ(NET_ParseGzipHeader(reserved, 10, &length), 1);
}

TEST_F(Unzip, AMemberMadeByTheGzipProgram) {
  std::string gzip = cvtest::FindProgram("gzip");
  if (gzip.empty()) GTEST_SKIP() << "no gzip";
  cvtest::TempDir dir{"unzip"};
  const std::string text = Text(300000);
  cvtest::WriteFile(dir / "doc.txt", text);
  ASSERT_EQ(system((gzip + " -N -9 " + (dir / "doc.txt")).c_str()), 0);
  std::string member = cvtest::ReadFile(dir / "doc.txt.gz"), out;
  EXPECT_EQ(Feed(member, 4096, &out), 1);
  EXPECT_EQ(out, text);
}

}  // namespace
}  // namespace nettest
