// Pre-encrypted documents. A document for Alice's certificate (kind 31) is
// made with openssl (her RSA key wraps a triple-DES key, openssl encrypts
// the body) and read through the stream in every chunking; the FORTEZZA
// kinds, which no token here has, go over a double of the key code that
// also serves the writer.
#include <gtest/gtest.h>
#include "runtime/frontend/tests/fetest.h"
#include "security/ui/tests/tokenfixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/viewcontext.h"
#include "security/ui/suipkcs12.h"
#include "security/ui/suipreenc.h"

namespace {

using Bytes = std::string;

// Builds encrypted documents field by field, feeds them through the reading stream in chosen
// pieces and compares what reaches g_sink. RegisterCaptures has to run before a stream is opened,
// because it puts Capture behind the types used here. ReadInPieces and Write empty g_sink first,
// so a result belongs to the last document only. Kind31 works with a real key in the token, while
// Fortezza swaps the key code for kDouble and takes it out again afterwards. Numbers in the
// headers are stored high byte first.
void Put16(Bytes* b, uint32_t v) {
  b->push_back(char(v >> 8));
  b->push_back(char(v));
}
void Put32(Bytes* b, uint32_t v) {
  // The high half goes first, so 0x133 is stored as 00 00 01 33.
  Put16(b, v >> 16);
  Put16(b, v & 0xffff);
}

// What the converter of the inner type (or of the written document) gets.
struct Sink {
  std::string bytes;
  // Counted rather than flagged, so that a stream finished twice would show.
  int completes = 0, aborts = 0;
};
// Global because the stream's calls below are plain functions without captures.
Sink g_sink;
constexpr OutputFormat kFormat = 3;  // a format nothing else converts for

NetStream* Capture(OutputFormat, void*, URLRecord*, ViewContext* window) {
  return NET_MakeStream(
      "capture",
      [](void*, const char* b, int32_t n) {
        g_sink.bytes.append(b, size_t(n));
        return 0;
      },
      [](void*) { g_sink.completes++; }, [](void*, int) { g_sink.aborts++; }, [](void*) { return 1u << 20; }, nullptr,
      window);
}

void RegisterCaptures() {
  // The initialiser of a static local runs once in the process, so the converters are added once
  // however many tests call this.
  static bool done = [] {
    for (const char* type : {"text/plain", "text/html", "application/pre-encrypted", "internal/pre-encrypted"})
      for (OutputFormat f : {kFormat, kFormat | 0x40}) NET_AddContentConverter(type, f, nullptr, Capture);
    return true;
  }();
  (void)done;
}

// Reads a document through a new reading stream in pieces of the given
// sizes (cycled); the last put's result.
int ReadInPieces(const Bytes& doc, std::vector<size_t> pieces, ViewContext* window, OutputFormat format = kFormat) {
  g_sink = {};
  URLRecord* url = NET_AllocURLRecord("http://example.com/doc.enc", 0);
  NetStream* s = PREENC_NewReadStream(format, nullptr, url, window);
  EXPECT_NE(s, nullptr);
  // A value the tests do not expect from a put, so a missing stream is not taken for a refused
  // document.
  if (!s) return -99;
  int rc = 0;
  size_t at = 0, i = 0;
  // Stops at the first negative result, so nothing more is written to a stream that has failed.
  while (rc >= 0 && at < doc.size()) {
    // The sizes repeat and the last piece is cut to what is left: 20 bytes with 3, 5 and 11 go as
    // 3, 5, 11 and 1.
    size_t n = std::min(pieces[i++ % pieces.size()], doc.size() - at);
    rc = s->putBlock(s->data, doc.data() + at, int32_t(n));
    at += n;
  }
  // A stream is ended in one of two ways, never both, and its structure is freed only after that.
  if (rc >= 0) s->complete(s->data);
  else s->abort(s->data, rc);
  free(s);
  NET_ReleaseURLRecord(url);
  return rc;
}

TEST(PreEncrypted, MagicAndCopying) {
  const uint8_t yes[] = {0xC0, 0xDE, 0, 8}, no[] = {0xC0, 0xDF, 0, 8};
  EXPECT_EQ(SUI_IsPreEncrypted(yes, 4), 1);
  EXPECT_EQ(SUI_IsPreEncrypted(no, 4), 0);
  // One byte is too short to hold the two-byte mark, even though it matches so far.
  EXPECT_EQ(SUI_IsPreEncrypted(yes, 1), 0);
  uint8_t out[3];
  const uint8_t* p = yes;
  int left = 4;
  EXPECT_EQ(SUI_CopyAndAdvance(out, 3, &p, &left), 3);
  EXPECT_EQ(left, 1);
  // Three bytes are asked for but one is left, so one is copied; the pointer then stands just past
  // the input.
  EXPECT_EQ(SUI_CopyAndAdvance(out, 3, &p, &left), 1);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(p, yes + 4);
  // Not pre-encrypted: the first four bytes fail the write.
  RegisterCaptures();
  // The length is given because the text contains a zero byte, where a plain literal would end.
  EXPECT_EQ(ReadInPieces(std::string("\xC0\xDF\x00\x08xxxx", 8), {8}, nullptr), -1);
}

// ---- kind 31, against openssl ----

struct Kind31 : suitest::TokenFixture {
  ViewContext window{};
  ViewContextOps ops{};
  // The raw DER bytes that name Alice's certificate; Document puts them in the header, where the
  // reader looks for the matching certificate.
  std::string issuer, serial;

  void SetUp() override {
    suitest::TokenFixture::SetUp();
    if (HasFatalFailure()) return;
    RegisterCaptures();
    window.ops = &ops;
    // The request below only points into this string, so it must live until the import is done.
    std::string file = cvtest::ReadFile(OpensslFile("Alice Key", "pw"));
    SuiPkcs12Import r{};
    // The request gets a reference of its own, given back after the import, so the fixture's slot
    // stays valid.
    r.slot = P11W_AddRefSlot(slot);
    r.password = "pw";
    r.data = reinterpret_cast<const uint8_t*>(file.data());
    r.dataLength = uint32_t(file.size());
    int cancelled = 0;
    ASSERT_EQ(SUI_ImportPkcs12(&r, &cancelled), 0) << SERR_Get();
    P11W_ReleaseSlot(r.slot);
    SecCertificate* alice = SCERTDB_LookupByNickname(&db->db, "Alice Key");
    ASSERT_NE(alice, nullptr);
    // Copied by length, as DER may contain zero bytes, and before the certificate is released.
    issuer.assign(reinterpret_cast<char*>(alice->derIssuer.data), alice->derIssuer.len);
    serial.assign(reinterpret_cast<char*>(alice->serialNumber.data), alice->serialNumber.len);
    SCERT_Release(alice);
  }

  // The document: header with Alice's wrapped key, body by openssl.
  Bytes Document(const std::string& content, const std::string& type = "text/plain", const std::string& who = "") {
    std::string key =
        "\x01\x23\x45\x67\x89\xab\xcd\xef\xfe\xdc\xba\x98\x76\x54\x32\x10\x13\x57\x9b\xdf\x02\x46\x8a\xce";
    std::string iv = "\x10\x32\x54\x76\x98\xba\xdc\xfe";
    cvtest::WriteFile(pki.Path("bulk.key"), key);
    // Only the certificate is needed to wrap the key; unwrapping it takes Alice's private key in
    // the token.
    pki.Run({"pkeyutl", "-encrypt", "-certin", "-inkey", pki.Path("alice.pem"), "-pkeyopt", "rsa_padding_mode:pkcs1",
             "-in", pki.Path("bulk.key"), "-out", pki.Path("bulk.wrapped")});
    std::string wrapped = cvtest::ReadFile(pki.Path("bulk.wrapped"));
    Bytes inner;
    // Twelve fixed bytes, the type and its closing zero: for text/plain 12 + 10 + 1 = 23.
    Put16(&inner, uint32_t(12 + type.size() + 1));
    Put16(&inner, uint32_t(type.size() + 1));
    inner += std::string("\x10\x00\x00\x00", 4);
    // The true content length, which lets a reader tell the content from the zeros added below.
    Put32(&inner, uint32_t(content.size()));
    inner += type;
    inner.push_back(0);
    Bytes body = inner + content;
    // Fills the last 8-byte block. An inner header of 23 and 47 bytes of content make 70, so 2
    // zeros are added; the outer remainder gives 0 when the blocks are already full.
    body.append((8 - body.size() % 8) % 8, '\0');
    cvtest::WriteFile(pki.Path("body"), body);
    // The body is already whole blocks, and openssl must not add padding of its own.
    pki.Run({"enc", "-des-ede3-cbc", "-nopad", "-K", certtest::Hex(reinterpret_cast<const uint8_t*>(key.data()), 24),
             "-iv", certtest::Hex(reinterpret_cast<const uint8_t*>(iv.data()), 8), "-in", pki.Path("body"), "-out",
             pki.Path("body.enc")});
    const std::string& issuedBy = who.empty() ? serial : who;
    Bytes h = "\xC0\xDE";
    // The length covers the whole header from its first byte: 20 bytes of fixed fields, then the
    // four variable parts in the order of their lengths.
    uint32_t length = uint32_t(20 + issuer.size() + issuedBy.size() + iv.size() + wrapped.size());
    Put16(&h, length);
    Put16(&h, 31);
    h += std::string("\x10\x00", 2);
    Put32(&h, 0x133);  // triple-DES CBC
    Put16(&h, uint32_t(issuer.size()));
    Put16(&h, uint32_t(issuedBy.size()));
    Put16(&h, uint32_t(iv.size()));
    Put16(&h, uint32_t(wrapped.size()));
    h += issuer + issuedBy + iv + wrapped;
    return h + cvtest::ReadFile(pki.Path("body.enc"));
  }
};

TEST_F(Kind31, AnyChunkingGivesTheContentAndNeverThePadding) {
  std::string content = "Plain text that ends inside a block: 0123456789";
  Bytes doc = Document(content);
  // Single bytes put a break at every position, and the uneven sizes break inside the header, the
  // inner header and the cipher blocks.
  std::vector<std::vector<size_t>> chunkings = {{doc.size()}, {1}, {7}, {3, 5, 11}, {13}, {100, 1}};
  for (const auto& c : chunkings) {
    EXPECT_EQ(ReadInPieces(doc, c, &window), 0) << c[0];
    EXPECT_EQ(g_sink.bytes, content) << c[0];
    EXPECT_EQ(g_sink.completes, 1);
  }
  // A document longer than the decrypting buffer.
  std::string big(40000, 'x');
  // A running alphabet instead of one repeated letter, so a lost, doubled or misplaced stretch
  // changes the text.
  for (size_t i = 0; i < big.size(); i++) big[i] = char('a' + i % 26);
  Bytes large = Document(big);
  // 4093 is no multiple of 8, so puts keep ending in the middle of a cipher block.
  for (const auto& c : std::vector<std::vector<size_t>>{{large.size()}, {4093}, {1, 8191}}) {
    EXPECT_EQ(ReadInPieces(large, c, &window), 0);
    EXPECT_EQ(g_sink.bytes, big);
  }
}

TEST_F(Kind31, NoMatchingCertificateOrKeyGivesNoCipher) {
  // The issuer still matches; only the serial number belongs to no certificate.
  Bytes doc = Document("secret", "text/plain", "\x7f\x7f");
  // Bytes 2 and 3 hold the header length. The casts matter where char is signed, as a byte of 0x80
  // or more would otherwise turn negative.
  EXPECT_EQ(SUI_PreEncOpenCipher(reinterpret_cast<const uint8_t*>(doc.data()),
                                 int(uint8_t(doc[2]) << 8 | uint8_t(doc[3])), &window),
            nullptr);
  EXPECT_EQ(ReadInPieces(doc, {doc.size()}, &window), -1);
  EXPECT_TRUE(g_sink.bytes.empty());
  // Key lengths that run past the header.
  Bytes bad = Document("secret");
  // Byte 19 is the low byte of the wrapped key's length, the last of the four. One more makes the
  // parts add up to one byte beyond the header.
  bad[19] = char(uint8_t(bad[19]) + 1);
  EXPECT_EQ(ReadInPieces(bad, {bad.size()}, &window), -1);
}

TEST_F(Kind31, PassingThroughKeepsTheDocumentAsItCame) {
  Bytes doc = Document("kept encrypted");
  EXPECT_EQ(ReadInPieces(doc, {5}, &window, kFormat | 0x40), 0);
  // Header and body arrive unchanged, still encrypted.
  EXPECT_EQ(g_sink.bytes, doc);
}

// ---- the FORTEZZA kinds and the writer, over a double of the key code ----

int Xor(SecCryptoContext*, uint8_t* out, uint32_t* outLen, uint32_t room, const uint8_t* in, uint32_t len) {
  if (room < len) return -1;
  // Applying the same XOR twice gives the input back, so one function serves both writing and
  // reading, and the length stays the same.
  for (uint32_t i = 0; i < len; i++) out[i] = in[i] ^ 0x5a;
  *outLen = len;
  return 0;
}
PreEncCipher* XorCipher() {
  auto* c = new PreEncCipher;
  c->context = reinterpret_cast<SecCryptoContext*>(&g_sink);  // never used
  c->op = Xor;
  // The context is only the address of g_sink, so there is nothing to free.
  c->destroy = [](SecCryptoContext*, int) {};
  return c;
}
const PreEncKeyCode kDouble = {
    [](const uint8_t* h, int length, ViewContext*) -> PreEncCipher* {
      // Accepts a 72-byte header of kind 255 or 245 and answers null for the rest, as if no key
      // were found.
      return length == 72 && h[4] == 0 && (h[5] == 255 || h[5] == 245) ? XorCipher() : nullptr;
    },
    [](uint8_t* h, int* length, ViewContext*) -> PreEncCipher* {
      // Zeroed first, so the bytes not set below, among them the high bytes of length and kind,
      // are known.
      memset(h, 0, 72);
      h[0] = 0xC0, h[1] = 0xDE, h[3] = 72, h[5] = 255, h[6] = 0x10;
      *length = 72;
      return XorCipher();
    },
    [] { return true; },
};

struct Fortezza : ::testing::Test {
  void SetUp() override {
    RegisterCaptures();
    SUI_SetPreEncKeyCodeForTest(&kDouble);
  }
  void TearDown() override { SUI_SetPreEncKeyCodeForTest(nullptr); }
  Bytes Write(const std::vector<std::string>& pieces) {
    g_sink = {};
    URLRecord* url = NET_AllocURLRecord("file:///tmp/page.html", 0);
    NetStream* s = PREENC_NewWriteStream(kFormat, nullptr, url, nullptr);
    EXPECT_NE(s, nullptr);
    for (const std::string& p : pieces) EXPECT_EQ(s->putBlock(s->data, p.data(), int32_t(p.size())), 0);
    // Completing the stream is what brings out the last block, and with no pieces at all the
    // document itself.
    s->complete(s->data);
    free(s);
    // The type belongs to the URL record, so it is checked before the record is released.
    EXPECT_STREQ(url->contentType, "application/pre-encrypted");
    NET_ReleaseURLRecord(url);
    EXPECT_EQ(g_sink.completes, 1);
    return g_sink.bytes;
  }
};

TEST_F(Fortezza, AnEmptyDocumentIsTheHeaderAndOneBlockOfInnerHeader) {
  Bytes doc = Write({});
  // The inner header is 12 + 9 + 1 = 22 bytes for text/html, filled up to three blocks of 8, which
  // makes 24.
  ASSERT_EQ(doc.size(), 72u + 24u);
  EXPECT_EQ(doc.substr(0, 6), std::string("\xC0\xDE\x00\x48\x00\xFF", 6));
  std::string inner;
  for (size_t i = 72; i < doc.size(); i++) inner.push_back(char(doc[i] ^ 0x5a));
  // 0x16 is the 22 bytes of the inner header and 0x0a the type with its zero; of the three closing
  // zeros one ends the type and two are padding.
  EXPECT_EQ(inner, std::string("\x00\x16\x00\x0a\x10\x00\x00\x00\x00\x00\x00\x00text/html\0\0\0", 24));
}

TEST_F(Fortezza, WrittenDocumentsReadBackInAnySplit) {
  std::string page = "<html><body>A page saved encrypted, in pieces.</body></html>";
  // The empty piece in the middle must neither fail nor end the document.
  Bytes doc = Write({page.substr(0, 3), page.substr(3, 17), "", page.substr(20)});
  // The 22 bytes of inner header and the 60 of the page make 82, rounded up to 88; with the
  // 72-byte header the document has 160.
  EXPECT_EQ(doc.size(), 72 + (22 + page.size() + 7) / 8 * 8);
  // Sizes around the 72-byte header: 70 stops just short of its end, so the next put crosses it,
  // and 77 takes in the header and 5 bytes of the body.
  for (const auto& c : std::vector<std::vector<size_t>>{{doc.size()}, {1}, {2, 9}, {70, 5, 3}, {77}}) {
    EXPECT_EQ(ReadInPieces(doc, c, nullptr), 0);
    EXPECT_EQ(g_sink.bytes, page);
  }
  // An inner header that claims a type longer than the buffer fails.
  Bytes bad = doc;
  // Byte 72 is the first encrypted one. Changing it by 0x7f makes the inner header's length
  // decrypt as 0x7f16, 32534, instead of 22.
  bad[72] = char(0x00 ^ 0x5a ^ 0x7f);
  EXPECT_LT(ReadInPieces(bad, {bad.size()}, nullptr), 0);
}

// The editor's part is a table like the front end's: the listing names who
// filled each call, and the calls nobody filled as defaults.
NetStream* NoTape(void*) { return nullptr; }

TEST(PreEncrypted, TheEditorsCallsAreListedWithTheirInstallerOrAsDefaults) {
  // An empty table first, so that both calls count as defaults whatever was installed before.
  SUI_SetPreEncEditorCalls({});
  std::string defaults = fetest::DefaultSlotList();
  EXPECT_NE(defaults.find("security/ui/suipreenc.cpp PreEncEditorCalls.tapeFileStream\n"), std::string::npos);
  EXPECT_NE(defaults.find("security/ui/suipreenc.cpp PreEncEditorCalls.pageCameEncrypted\n"), std::string::npos);
  // The null entry leaves the second call unfilled, so it stays listed under the default's own
  // file.
  SUI_SetPreEncEditorCalls({NoTape, nullptr}, "editor/edttapefs.cpp");
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  FE_PrintSlotInstallers(out);
  // The text and size of a memory stream are only sure to be current after a flush or close, so
  // the stream is closed before they are read; the buffer is then ours to free.
  fclose(out);
  std::string listed(text, size);
  free(text);
  EXPECT_NE(listed.find("PreEncEditorCalls.tapeFileStream editor/edttapefs.cpp\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("PreEncEditorCalls.pageCameEncrypted security/ui/suipreenc.cpp\n"), std::string::npos);
  SUI_SetPreEncEditorCalls({});
}

}  // namespace
