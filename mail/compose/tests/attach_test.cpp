// Attachment typing and transfer encoding, as a table of contents and types.
#include "mail/compose/tests/compose_fixture.h"

#include <string>

#include "mail/compose/msgattach.h"
#include "mail/compose/msgsendhdr.h"
#include "mime/mimecodec.h"

namespace composetest {
namespace {

// Stands in for the encoder's output routine. The tests look at which encoding is chosen, so the
// encoded bytes are dropped and 0 reports success.
int Discard(const char*, int32_t, void*) { return 0; }

// Makes n bytes with a newline at every lineEvery-th place, so the default gives lines of 71
// characters plus newline; lineEvery 0 gives one unbroken line. The high bytes overwrite indexes
// 0, 3, 6 and so on, so 3 * (high - 1) must stay below n: 101 of them end at index 300. With
// 72-byte lines the newlines fall on indexes 71, 143, ..., none divisible by 3, so they survive.
std::string Bytes(size_t n, int high, char fill = 'a', size_t lineEvery = 72) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += (lineEvery && i % lineEvery == lineEvery - 1) ? '\n' : fill;
  for (int i = 0; i < high; i++) s[i * 3] = char(0xE9);
  return s;
}

struct Case {
  const char* what;
  const char* type;
  std::string content;
  bool strict;
  const char* wantType;
  const char* wantEncoding;
};

TEST_F(Compose, EncodingChosenByContentAndType) {
  // The first two rows pin the limit: 100 high bytes in 1000 still give quoted-printable, one more
  // gives base64.
  const Case cases[] = {
      {"101 of 1000 high bytes, strict", "text/plain", Bytes(1000, 101), true, "text/plain", "base64"},
      {"100 of 1000 high bytes, strict", "text/plain", Bytes(1000, 100), true, "text/plain", "quoted-printable"},
      {"high bytes, not strict", "text/plain", Bytes(1000, 101), false, "text/plain", "8bit"},
      {"a 901-character line", "text/plain", Bytes(901, 0, 'a', 0), false, "text/plain", "quoted-printable"},
      {"postscript in ASCII", "application/postscript", Bytes(300, 0), false, "application/postscript", "7bit"},
      {"pdf", "application/pdf", Bytes(300, 0), false, "application/pdf", "base64"},
      {"unknown 7-bit", "", Bytes(300, 0), false, "text/plain", "7bit"},
      {"unknown with a NUL", "application/x-unknown-content-type", std::string("ab\0cd", 5), false, "text/plain",
       "quoted-printable"},
      {"message, long lines", "message/rfc822", Bytes(2000, 0, 'a', 0), true, "message/rfc822", "7bit"},
  };
  // Must be off for the table, because turning it on changes the answer for plain text, as the end
  // of the test shows.
  PREF_WriteBool("mail.file_attach_binary", false);
  for (const Case& c : cases) {
    // The mode is global rather than part of the attachment, so it is set for each row and put
    // back after the loop.
    MSG_SetStrictMimeMode(c.strict);
    msg_Attachment a;
    a.type = c.type;
    // The choice works from these statistics, so counting comes first. The explicit length lets
    // the row with a NUL count all 5 bytes.
    msg_CountContent(&a, c.content.data(), int32_t(c.content.size()));
    ASSERT_EQ(msg_PickAttachmentEncoding(&a, 0, false, Discard, nullptr), 0) << c.what;
    EXPECT_EQ(a.type, c.wantType) << c.what;
    EXPECT_EQ(a.encoding, c.wantEncoding) << c.what;
    // An encoder exists exactly for the two encodings that change the bytes; 7bit and 8bit leave
    // it null.
    EXPECT_EQ(a.encoder != nullptr, a.encoding == "base64" || a.encoding == "quoted-printable") << c.what;
    if (a.encoder) MIME_FinishEncoder(a.encoder, true);
  }
  MSG_SetStrictMimeMode(false);
  // With every file sent as binary, text goes base64 too.
  PREF_WriteBool("mail.file_attach_binary", true);
  // No content is counted here, so the preference alone turns the text to base64.
  msg_Attachment text;
  text.type = "text/plain";
  ASSERT_EQ(msg_PickAttachmentEncoding(&text, 0, false, Discard, nullptr), 0);
  EXPECT_EQ(text.encoding, "base64");
  MIME_FinishEncoder(text.encoder, true);
}

TEST_F(Compose, UuencodeAndIso2022Choices) {
  PREF_WriteBool("mail.file_attach_binary", false);
  msg_Attachment a;
  a.type = "image/png";
  a.url = "file:///tmp/pic.png";
  // The third argument asks for uuencode; the encoder's file name is the last part of the URL's
  // path.
  ASSERT_EQ(msg_PickAttachmentEncoding(&a, 0, true, Discard, nullptr), 0);
  EXPECT_EQ(a.encoding, "x-uuencode");
  ASSERT_NE(a.encoder, nullptr);
  EXPECT_STREQ(a.encoder->file_name, "pic.png");
  MIME_FinishEncoder(a.encoder, true);

  msg_Attachment jis;
  jis.type = "text/html";
  // With the same charset id, HTML gets base64 while plain text below stays 7bit, even with 10
  // high bytes in 100.
  ASSERT_EQ(msg_PickAttachmentEncoding(&jis, 515, false, Discard, nullptr), 0);
  EXPECT_EQ(jis.encoding, "base64");
  MIME_FinishEncoder(jis.encoder, true);
  msg_Attachment plain;
  plain.type = "text/plain";
  std::string high = Bytes(100, 10);
  msg_CountContent(&plain, high.data(), int32_t(high.size()));
  ASSERT_EQ(msg_PickAttachmentEncoding(&plain, 515, false, Discard, nullptr), 0);
  EXPECT_EQ(plain.encoding, "7bit");
  EXPECT_STREQ(msg_MainBodyEncoding(515, true), "7bit");
  EXPECT_STREQ(msg_MainBodyEncoding(0, false), "7bit");
  EXPECT_STREQ(msg_MainBodyEncoding(0, true), "8bit");
}

TEST_F(Compose, TypeTakenFromTheLoad) {
  msg_Attachment gz;
  // A compressed load replaces the type by that of the compression. It is not marked as encoded,
  // so the later choice still wraps it in base64.
  msg_TypeFromLoad(&gz, "text/plain", "gzip");
  EXPECT_EQ(gz.type, "application/x-gzip");
  EXPECT_EQ(gz.encoding, "binary");
  EXPECT_FALSE(gz.alreadyEncoded);
  ASSERT_EQ(msg_PickAttachmentEncoding(&gz, 0, false, Discard, nullptr), 0);
  EXPECT_EQ(gz.encoding, "base64");
  MIME_FinishEncoder(gz.encoder, true);

  msg_Attachment qp;
  // A transfer encoding the load already carries is kept: no encoder is made, or the body would be
  // encoded twice.
  msg_TypeFromLoad(&qp, "tolvin-internal/thing", "quoted-printable");
  EXPECT_EQ(qp.type, "application/x-unknown-content-type");
  EXPECT_TRUE(qp.alreadyEncoded);
  EXPECT_EQ(msg_PickAttachmentEncoding(&qp, 0, false, Discard, nullptr), 0);
  EXPECT_EQ(qp.encoder, nullptr);

  // Overrides beat what the load reports, for type and encoding alike.
  msg_Attachment over;
  over.overrideType = "text/x-vcard";
  over.overrideEncoding = "7bit";
  msg_TypeFromLoad(&over, "application/octet-stream", nullptr);
  EXPECT_EQ(over.type, "text/x-vcard");
  EXPECT_EQ(over.encoding, "7bit");

  // A type set beforehand also beats the load's.
  msg_Attachment kept;
  kept.type = "image/gif";
  msg_TypeFromLoad(&kept, "text/html", nullptr);
  EXPECT_EQ(kept.type, "image/gif");
}

TEST_F(Compose, LineStatisticsAcrossBlocks) {
  msg_Attachment a;
  // The first block ends between CR and LF. Lines: CR LF makes 1, the final CR 2, and the LF
  // opening the next block 3. The 6 characters of "efghij" are then both the longest line and the
  // current one.
  msg_CountContent(&a, "ab\r\ncd\r", 7);
  msg_CountContent(&a, "\nefghij", 7);
  EXPECT_EQ(a.stats.size, 14u);
  EXPECT_EQ(a.stats.lines, 3u);  // the split CR LF counts twice
  EXPECT_EQ(a.stats.longestLine, 6u);
  EXPECT_EQ(a.stats.lineLength, 6u);
  // The NUL counts as control and as nul, so 3 bytes give control 2, nul 1, highBit 1 and
  // unprintable 3.
  msg_CountContent(&a, "\x01\x00\x80", 3);
  EXPECT_EQ(a.stats.control, 2u);
  EXPECT_EQ(a.stats.nul, 1u);
  EXPECT_EQ(a.stats.highBit, 1u);
  EXPECT_EQ(a.stats.unprintable, 3u);
  EXPECT_TRUE(msg_IsBinaryType("audio/x-wav"));
  EXPECT_FALSE(msg_IsBinaryType("image/x-xpm"));
  EXPECT_FALSE(msg_IsBinaryType("text/html"));
  EXPECT_FALSE(msg_IsBinaryType(nullptr));
  EXPECT_TRUE(msg_IsSevenBit(nullptr, 0));
  EXPECT_FALSE(msg_IsSevenBit("\xff", 1));
  EXPECT_TRUE(msg_IsTextType("TEXT/plain"));
}

}  // namespace
}  // namespace composetest
