// Outgoing headers: the message's header block, part headers, parameters,
// value clean-up and the form posted by mail.
#include "mail/compose/tests/compose_fixture.h"

#include <cstdlib>
#include <regex>
#include <string>

#include "charset/csdoc.h"
#include "charset/csid.h"
#include "mail/compose/msgattach.h"
#include "mail/compose/msgcompfields.h"
#include "mail/compose/msgsendhdr.h"
#include "prefs/prefapi.h"

namespace composetest {
namespace {

// Takes ownership of a C string: copies it, then frees it. Null becomes "(null)", so a builder
// that gives nothing can be compared like any other answer.
std::string Take(char* s) {
  std::string out = s ? s : "(null)";
  free(s);
  return out;
}

// The Date line varies with the clock: checked by pattern, then dropped.
std::string WithoutDate(std::string block) {
  std::smatch m;
  std::regex date(
      "Date: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
      "\\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\r\n");
  // The check comes before the removal because regex_replace returns the block unchanged when
  // nothing matches, which would hide a missing or malformed Date line.
  EXPECT_TRUE(std::regex_search(block, m, date)) << block;
  return std::regex_replace(block, date, "");
}

// This lookup runs during static initialisation, before any test body, so it cannot depend on
// anything a test sets up.
const int kLatin1 = I18N_CharsetIDFromName("iso-8859-1");

TEST_F(Compose, MessageIdNeedsAUsableDomain) {
  std::string id = Take(msg_GenerateMessageId());
  EXPECT_TRUE(std::regex_match(id, std::regex("<[0-9A-F]+\\.[0-9A-F]+@example\\.com>"))) << id;
  // Without an @ there is no domain to put after the identifier, so no Message-ID is made. The
  // address with a space in its domain below fails in the same way.
  gEmail = "ann";
  EXPECT_EQ(Take(msg_GenerateMessageId()), "(null)");
  gEmail = "ann@exa mple.com";
  EXPECT_EQ(Take(msg_GenerateMessageId()), "(null)");
  // The prefix given by the caller stands between the dashes and 24 random-looking hex digits, so
  // only the shape can be checked.
  std::string b = Take(msg_MakeBoundary("ms"));
  EXPECT_TRUE(std::regex_match(b, std::regex("------------ms[0-9A-F]{24}"))) << b;
}

TEST_F(Compose, HeaderBlockInItsOrder) {
  MSG_CompositionFields f;
  f.SetMessageIdText("<1.2@example.com>");
  f.SetFromText("Ann <ann@example.com>");
  f.SetReplyToText("r@example.com");
  f.SetOrganizationText("Org");
  // The messy spacing is deliberate: the run of spaces between a.b and c.d turns into one comma,
  // the spaces after the comma go, and so does the trailing line break, giving "a.b,c.d,e.f".
  f.SetNewsgroupsText("  a.b   c.d,  e.f \r\n");
  f.SetToText("bob@example.com");
  f.SetCcText("cc@example.com");
  // The blind copy address is set so that the full comparison below proves it stays out of the
  // headers every recipient sees.
  f.SetBccText("hidden@example.com");
  f.SetSubjectText("Hello");
  f.SetPriorityText("Highest");
  f.SetReferencesText("<r1@x>");
  f.SetExtraHeadersText("X-Extra: yes\r\n");
  std::string block = WithoutDate(Take(msg_BuildHeaderBlock(&f, kLatin1, MSG_DeliverNow)));
  // Only the start of the X-Mailer line is fixed. The line is cut out whole, with its line break,
  // so that the rest can be compared exactly.
  std::string mailer = block.substr(block.find("X-Mailer: "));
  mailer = mailer.substr(0, mailer.find("\r\n") + 2);
  EXPECT_EQ(mailer.rfind("X-Mailer: Vellumo ", 0), 0u);
  block.erase(block.find(mailer), mailer.size());
  // The accepted languages come from the preferences this machine has.
  std::string langs = I18N_AcceptLanguages() ? I18N_AcceptLanguages() : "";
  // With no accepted languages nothing is removed here, so the comparison below then also demands
  // that no such line was written.
  if (!langs.empty()) {
    std::string line = "X-Accept-Language: " + langs + "\r\n";
    ASSERT_NE(block.find(line), std::string::npos) << block;
    block.erase(block.find(line), line.size());
  }
  // An exact comparison fixes the order as well as the text: a header that is added, moved or
  // dropped fails here. Date, X-Mailer and X-Accept-Language were removed above, so their places
  // are not checked.
  EXPECT_EQ(block,
            "Message-ID: <1.2@example.com>\r\n"
            "From: Ann <ann@example.com>\r\n"
            "Reply-To: r@example.com\r\n"
            "Organization: Org\r\n"
            "MIME-Version: 1.0\r\n"
            "Newsgroups: a.b,c.d,e.f\r\n"
            "To: bob@example.com\r\n"
            "CC: cc@example.com\r\n"
            "Subject: Hello\r\n"
            "X-Priority: 1 (Highest)\r\n"
            "References: <r1@x>\r\n"
            "X-Extra: yes\r\n");
}

// 8-bit header text goes out RFC 2047-encoded unless the user turned
// "mail.strictly_mime_headers" off, also before anything set the strict mode.
TEST_F(Compose, EightBitSubjectsAreEncodedAsThePreferenceSays) {
  struct Case {
    bool prefSet, pref;
    const char* line;
  } cases[] = {{false, false, "Subject: =?iso-8859-1?Q?K=F6ln?=\r\n"},
               {true, true, "Subject: =?iso-8859-1?Q?K=F6ln?=\r\n"},
               {true, false, "Subject: K\xf6ln\r\n"}};
  // The order of the cases matters: the first one must meet the preference unwritten, and the
  // later ones write it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    if (c.prefSet) PREF_WriteBool("mail.strictly_mime_headers", c.pref);
    MSG_CompositionFields f;
    f.SetFromText("Ann <ann@example.com>");
    f.SetToText("bob@example.com");
    // The byte F6 is "ö" in iso-8859-1 and appears as =F6 in the encoded word, or as the raw byte
    // when the strict mode is off.
    f.SetSubjectText("K\xf6ln");
    std::string block = Take(msg_BuildHeaderBlock(&f, kLatin1, MSG_DeliverNow));
    EXPECT_NE(block.find(c.line), std::string::npos) << block;
  }
  // The last case leaves the preference false; this keeps that value from carrying over.
  PREF_WriteBool("mail.strictly_mime_headers", true);
}

// An 8-bit name holding a comma goes out as one encoded word, so that the
// header reads back as the addresses written; other lists encode as before.
TEST_F(Compose, EightBitNamesWithCommasStayOneAddress) {
  // In the first row the comma becomes =2C and the space =20, because a bare comma would split the
  // name into two addresses. The quotes go once a name is encoded, even without a comma, as in the
  // second row. A 7-bit name keeps its quotes and its comma.
  struct Case {
    const char* to;
    const char* line;
  } cases[] = {
      {"\"M\xFCller, Hans\" <h@x.org>, bob@example.com",
       "To: =?iso-8859-1?Q?M=FCller=2C=20Hans?= <h@x.org>, bob@example.com\r\n"},
      {"\"J\xF6rg\" <j@example.com>", "To: =?iso-8859-1?Q?J=F6rg?= <j@example.com>\r\n"},
      {"\"Lee, Ann\" <a@example.com>", "To: \"Lee, Ann\" <a@example.com>\r\n"},
  };
  for (const Case& c : cases) {
    MSG_CompositionFields f;
    // The sender has the same kind of name, so each case also checks that From is encoded like To.
    f.SetFromText("\"M\xFCller, Ann\" <ann@example.com>");
    f.SetToText(c.to);
    std::string block = Take(msg_BuildHeaderBlock(&f, kLatin1, MSG_DeliverNow));
    EXPECT_NE(block.find(c.line), std::string::npos) << block;
    EXPECT_NE(block.find("From: =?iso-8859-1?Q?M=FCller=2C=20Ann?= <ann@example.com>\r\n"), std::string::npos) << block;
  }
}

TEST_F(Compose, ReceiptHeadersByKindAndMode) {
  // Kind 1 adds no header and kind 2 asks through Disposition-Notification-To. For kind 3 the
  // header type decides: 1 gives Return-Receipt-To alone, 2 gives both. A draft or template gets
  // neither, whatever its kind, since nothing is being delivered yet.
  struct Case {
    int kind;
    int mode;
    int headerType;
    const char* expect;
  } cases[] = {
      {1, MSG_DeliverNow, 0, ""},
      {2, MSG_DeliverNow, 0, "Disposition-Notification-To: ann@example.com\r\n"},
      {3, MSG_DeliverNow, 1, "Return-Receipt-To: ann@example.com\r\n"},
      {3, MSG_DeliverNow, 2, "Disposition-Notification-To: ann@example.com\r\nReturn-Receipt-To: ann@example.com\r\n"},
      {2, MSG_SaveAsDraft, 0, ""},
      {3, MSG_SaveAsTemplate, 2, ""},
  };
  for (const Case& c : cases) {
    PREF_WriteInt("mail.receipt.request_header_type", c.headerType);
    MSG_CompositionFields f;
    f.SetMessageIdText("<1@example.com>");
    f.SetFromText("ann@example.com");
    f.SetReturnReceipt(true);
    f.SetReceiptKind(c.kind);
    std::string block = Take(msg_BuildHeaderBlock(&f, kLatin1, c.mode));
    // The text before Date holds the Message-ID and the receipt lines and nothing else, so
    // comparing it whole also catches an unwanted request.
    std::string head = block.substr(0, block.find("Date: "));
    EXPECT_EQ(head, std::string("Message-ID: <1@example.com>\r\n") + c.expect) << c.kind << " " << c.mode;
    // The draft line appears exactly when the message is not delivered now, so the receipt choice
    // left out of a draft's headers is not lost.
    EXPECT_EQ(block.find("X-Vellumo-Draft-Info") != std::string::npos, c.mode != MSG_DeliverNow);
  }
  // No identifier, no receipt request.
  MSG_CompositionFields f;
  // No Message-ID is stored in these fields. The receipt is on with the kind that can yield both
  // headers, so their absence is due to the missing identifier.
  f.SetFromText("ann");
  f.SetReturnReceipt(true);
  f.SetReceiptKind(3);
  std::string block = Take(msg_BuildHeaderBlock(&f, kLatin1, MSG_DeliverNow));
  EXPECT_EQ(block.find("Message-ID"), std::string::npos);
  EXPECT_EQ(block.find("Receipt"), std::string::npos);
  EXPECT_EQ(block.find("Disposition"), std::string::npos);
}

TEST_F(Compose, DraftInfoLine) {
  MSG_CompositionFields f;
  f.SetReturnReceipt(true);
  f.SetReceiptKind(2);
  f.SetFlag(MSG_OptUuencode, true);
  // A queued message carries the draft line too. The receipt=2 and uuencode=1 come from the calls
  // above; the other values are what untouched fields give.
  std::string block = Take(msg_BuildHeaderBlock(&f, kLatin1, MSG_QueueForLater));
  EXPECT_NE(
      block.find("X-Vellumo-Draft-Info: internal/draft; vcard=0; receipt=2; uuencode=1; html=0; linewidth=72\r\n"),
      std::string::npos)
      << block;
}

TEST_F(Compose, PriorityWords) {
  // The words match in any case, but the text goes out as typed, so "highest" gives "1 (highest)".
  // Normal writes no line at all, and an unknown word such as "urgent" passes through without a
  // number.
  struct Case {
    const char* text;
    const char* line;
  } cases[] = {{"Normal", nullptr},
               {"High", "X-Priority: 2 (High)\r\n"},
               {"highest", "X-Priority: 1 (highest)\r\n"},
               {"Lowest", "X-Priority: 5 (Lowest)\r\n"},
               {"low", "X-Priority: 4 (low)\r\n"},
               {"urgent", "X-Priority: urgent\r\n"}};
  for (const Case& c : cases) {
    MSG_CompositionFields f;
    f.SetPriorityText(c.text);
    std::string block = Take(msg_BuildHeaderBlock(&f, kLatin1, MSG_DeliverNow));
    if (!c.line) EXPECT_EQ(block.find("X-Priority"), std::string::npos);
    else EXPECT_NE(block.find(c.line), std::string::npos) << c.text;
  }
}

TEST_F(Compose, LongReferencesKeepTheFirstAndTheLast) {
  std::string refs;
  // Ten ids of 17 characters, fifty of 18 and 59 spaces make 1129 characters, 144 over the limit
  // of 985, so at least eight ids have to go.
  for (int i = 0; i < 60; i++) refs += (i ? " " : "") + std::string("<id") + std::to_string(i) + "@example.com>";
  ASSERT_GT(refs.size(), 985u);
  MSG_CompositionFields f;
  f.SetReferencesText(refs.c_str());
  std::string block = Take(msg_BuildHeaderBlock(&f, kLatin1, MSG_DeliverNow));
  size_t at = block.find("References: ");
  ASSERT_NE(at, std::string::npos);
  // The 12 is the length of "References: ", so the limit applies to the value alone.
  std::string line = block.substr(at + 12, block.find("\r\n", at) - at - 12);
  EXPECT_LE(line.size(), 985u);
  // The first id and the newest survive, and the cut starts right after the first: id1 is gone.
  // Readers that thread by these ids keep both the root and the nearest parent.
  EXPECT_EQ(line.rfind("<id0@example.com> ", 0), 0u);
  EXPECT_NE(line.find("<id59@example.com>"), std::string::npos);
  EXPECT_EQ(line.find("<id1@example.com>"), std::string::npos);
}

TEST_F(Compose, TypedValuesCannotStartHeaderLines) {
  // Each line break, whether CR LF or a bare LF, becomes CR LF and a tab. A line that starts with
  // a tab continues the header above it, so "Bcc:" stays part of the value. Spaces at both ends
  // are trimmed.
  EXPECT_EQ(Take(msg_CleanPlainHeader("  Hi\r\nBcc: evil@example.com\nX: y  ")),
            "Hi\r\n\tBcc: evil@example.com\r\n\tX: y");
  EXPECT_EQ(Take(msg_CleanNewsHeader("a.b,   c.d")), "a.b,c.d");
  // A value of spaces alone counts as no value, the same as null.
  EXPECT_EQ(Take(msg_CleanPlainHeader("   ")), "(null)");
  EXPECT_EQ(Take(msg_CleanPlainHeader(nullptr)), "(null)");
  // A quote or backslash gets a backslash before it, so it cannot end the quoted string early.
  EXPECT_EQ(Take(msg_QuoteParameterValue("a\"b\\c", true)), "a\\\"b\\\\c");
  // With true, line breaks are removed, together with the space that follows the first one, and
  // the value fits on one line.
  EXPECT_EQ(Take(msg_QuoteParameterValue("a\r\n b\rc", true)), "abc");
  EXPECT_EQ(Take(msg_QuoteParameterValue("a\r\n b\rc", false)), "a\n b\\c");
}

// Values the cleaning does not reach (a stored Message-ID, type and creator
// codes, a caller's attachment name, a form's address) still cannot start a
// header line of their own.
TEST_F(Compose, UncleanedValuesCannotStartHeaderLines) {
  MSG_CompositionFields f;
  f.SetFromText("ann@example.com");
  f.SetToText("bob@example.com");
  f.SetMessageIdText("<id@x>\r\nBcc: evil@example.com");
  std::string block = Take(msg_BuildHeaderBlock(&f, kLatin1, MSG_DeliverNow));
  // CR and LF each become a space, hence the two spaces before "Bcc:"; the text stays on the
  // Message-ID line.
  EXPECT_NE(block.find("Message-ID: <id@x>  Bcc: evil@example.com\r\n"), std::string::npos) << block;
  std::string part = Take(msg_BuildPartHeaders("application/octet-stream", "base64", nullptr, "TE\r\nX: 1", "cr\"\neat",
                                               "a\r\nX-Name: 1.bin", nullptr, kLatin1));
  EXPECT_EQ(part.find("\r\nX"), std::string::npos) << part;
  // Inside the type and creator codes the breaks are dropped instead of replaced: "TE", CR, LF,
  // "X: 1" joins to "TEX: 1". The quote in the creator code goes as well.
  EXPECT_NE(part.find("x-mac-type=\"TEX: 1\"; x-mac-creator=\"creat\""), std::string::npos) << part;
  char *url = nullptr, *headers = nullptr;
  ASSERT_EQ(MSG_MakeFormPostMessage("mailto:a@example.com\r\nX-To: 1", nullptr, &url, &headers), 0);
  // The address handed back is cleaned like the headers, with two spaces in place of the break.
  EXPECT_STREQ(url, "mailto:a@example.com  X-To: 1");
  EXPECT_EQ(std::string(headers).find("\r\nX-To"), std::string::npos) << headers;
  free(url);
  free(headers);
}

TEST_F(Compose, PartHeaders) {
  // With folding at 0 each name goes out as a plain quoted parameter on a continuation line of its
  // own, which the exact strings below rely on.
  PREF_WriteInt("mail.strictly_mime.parm_folding", 0);
  // Text sent as 7bit is labelled us-ascii although the message's charset is passed in; the 8bit
  // part below gets iso-8859-1. Without a file name there is no Content-Disposition here.
  EXPECT_EQ(Take(msg_BuildPartHeaders("text/plain", "7bit", nullptr, nullptr, nullptr, nullptr, nullptr, kLatin1)),
            "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n");
  EXPECT_EQ(Take(msg_BuildPartHeaders("text/plain", "8bit", "a note", nullptr, nullptr, "notes.txt", nullptr, kLatin1)),
            "Content-Type: text/plain; charset=iso-8859-1;\r\n name=\"notes.txt\"\r\n"
            "Content-Transfer-Encoding: 8bit\r\nContent-Description: a note\r\n"
            "Content-Disposition: inline;\r\n filename=\"notes.txt\"\r\n");
  // The type and creator codes stay on the Content-Type line ahead of the name, and this type is
  // marked as an attachment where the text part was inline.
  EXPECT_EQ(
      Take(msg_BuildPartHeaders("application/octet-stream", "base64", nullptr, "TEXT", "ttxt", "a.bin", nullptr,
                                kLatin1)),
      "Content-Type: application/octet-stream; x-mac-type=\"TEXT\"; x-mac-creator=\"ttxt\";\r\n name=\"a.bin\"\r\n"
      "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n filename=\"a.bin\"\r\n");
  // A forwarded message gets an inline disposition even without a file name, and no charset, since
  // its own headers state that.
  EXPECT_EQ(Take(msg_BuildPartHeaders("message/rfc822", "7bit", nullptr, nullptr, nullptr, nullptr, nullptr, kLatin1)),
            "Content-Type: message/rfc822\r\nContent-Transfer-Encoding: 7bit\r\nContent-Disposition: inline\r\n");
  std::string html = Take(msg_BuildPartHeaders("text/html", "7bit", nullptr, nullptr, nullptr, nullptr,
                                               "http://example.com/a b/page.html#top", kLatin1));
  // The fragment "#top" is cut off and the space is written as %20 in both address headers.
  EXPECT_NE(html.find("Content-Base: \"http://example.com/a%20b/page.html\"\r\n"), std::string::npos) << html;
  EXPECT_NE(html.find("Content-Location: \"http://example.com/a%20b/page.html\"\r\n"), std::string::npos);
  // With this preference at 1 an image with a name goes out as an attachment.
  PREF_WriteInt("mail.content_disposition_type", 1);
  EXPECT_NE(Take(msg_BuildPartHeaders("image/png", "base64", nullptr, nullptr, nullptr, "p.png", nullptr, kLatin1))
                .find("Content-Disposition: attachment;"),
            std::string::npos);
}

// A file name with 8-bit characters is encoded, in the message's charset,
// whatever the part holds: never raw 8-bit bytes in a header.
TEST_F(Compose, EightBitFileNamesAreEncodedForEveryType) {
  // With folding at 2 the names take the RFC 2231 form, name*=charset'language'value, checked
  // below.
  PREF_WriteInt("mail.strictly_mime.parm_folding", 2);
  for (const char* type : {"image/png", "application/pdf", "text/plain"}) {
    std::string part =
        Take(msg_BuildPartHeaders(type, "7bit", nullptr, nullptr, nullptr, "caf\xe9.bin", nullptr, kLatin1));
    // The whole part is tested, not just the name, so a raw byte in the disposition's filename
    // would fail too.
    EXPECT_TRUE(msg_IsSevenBit(part.data(), int32_t(part.size()))) << type << ": " << part;
    // The language between the two quote marks is left open: this check ends at the first mark and
    // the next one starts at the second.
    EXPECT_NE(part.find("name*=iso-8859-1'"), std::string::npos) << type << ": " << part;
    EXPECT_NE(part.find("'caf%E9.bin"), std::string::npos) << type << ": " << part;
  }
  // A 7-bit name stays a plain quoted string.
  EXPECT_NE(Take(msg_BuildPartHeaders("image/png", "base64", nullptr, nullptr, nullptr, "plain.png", nullptr, kLatin1))
                .find("name=\"plain.png\""),
            std::string::npos);
}

TEST_F(Compose, Rfc2231Parameters) {
  // A short 7-bit value needs neither charset nor language, so both are left out and the ordinary
  // quoted form is used.
  EXPECT_EQ(Take(msg_Rfc2231Parameter("name", "us-ascii", "en", "plain.txt")), "name=\"plain.txt\"");
  // Quotes and backslashes in a file's name stay inside its quoted string.
  EXPECT_EQ(Take(msg_Rfc2231Parameter("name", "us-ascii", "en", "say \"hi\" a\\b.txt")),
            "name=\"say \\\"hi\\\" a\\\\b.txt\"");
  EXPECT_EQ(Take(msg_Rfc2231Parameter("name", "", "", "")), "(null)");
  // In the extended form there are no quotes around the value, so the space is escaped as %20
  // along with the 8-bit byte.
  EXPECT_EQ(Take(msg_Rfc2231Parameter("name", "iso-8859-1", "de", "\xe4 b.txt")), "name*=iso-8859-1'de'%E4%20b.txt");
  // Sixty bytes grow to 180 characters, three for each %E9, which cannot fit on one line and
  // forces the value into numbered pieces.
  std::string longName(60, '\xe9');
  std::string p = Take(msg_Rfc2231Parameter("filename", "iso-8859-1", "fr", longName.c_str()));
  // Only the first piece names the charset and language; later ones carry just their number and
  // the escaped text.
  EXPECT_EQ(p.rfind("filename*0*=iso-8859-1'fr'%E9", 0), 0u) << p;
  EXPECT_NE(p.find(";\r\n filename*1*=%E9"), std::string::npos) << p;
  size_t start = 0;
  std::string joined;
  // Walks the pieces by their separator, a semicolon, line break and space, four characters in
  // all. The last piece has no separator after it and ends the loop.
  for (int piece = 0;; piece++) {
    size_t end = p.find(";\r\n ", start);
    std::string line = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    EXPECT_LE(line.size(), 75u);
    std::string value = line.substr(line.find("*=") + 2);
    // The charset and language come off the first piece, so that only escapes are counted and
    // joined.
    if (piece == 0) value = value.substr(value.find("'fr'") + 4);
    // Each escape is three characters long, so a length that is not a multiple of three means one
    // was cut in half.
    EXPECT_EQ(value.size() % 3, 0u) << "a piece split an escape: " << line;
    joined += value;
    if (end == std::string::npos) break;
    start = end + 4;
  }
  // All 60 bytes came through: 60 times 3 is 180, with none lost or repeated between pieces.
  EXPECT_EQ(joined.size(), 180u);
}

TEST_F(Compose, SenderAndRecipients) {
  // The recipient is good here, so -266 can only stand for the blank sender. The next call turns
  // it round: a good sender, with recipients that are blank or empty, gives -267.
  EXPECT_EQ(msg_CheckSenderAndRecipients("  ", nullptr, "b@x", nullptr, nullptr, nullptr, nullptr, nullptr), -266);
  EXPECT_EQ(msg_CheckSenderAndRecipients("a@x", nullptr, " ", "", nullptr, nullptr, nullptr, nullptr), -267);
  // One recipient in any of these fields is enough, be it an address or, as below, a newsgroup.
  EXPECT_EQ(msg_CheckSenderAndRecipients("a@x", nullptr, nullptr, nullptr, "c@x", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(msg_CheckSenderAndRecipients("a@x", nullptr, nullptr, nullptr, nullptr, nullptr, "a.b", nullptr), 0);
}

TEST_F(Compose, FormPostedByMail) {
  char *url = nullptr, *headers = nullptr;
  ASSERT_EQ(MSG_MakeFormPostMessage(
                "mailto:sink@example.com?cc=c1@example.com&cc=c2@example.com&x-note=a\r\nBcc: evil@example.com"
                "&from=forged@example.com&Bad:Name=1&sign=yes&subject=Order",
                nullptr, &url, &headers),
            0);
  // The cc addresses join the recipient in the address the form is sent to, because delivery
  // follows that list and not the CC header.
  EXPECT_STREQ(url, "mailto:sink@example.com,c1@example.com, c2@example.com");
  std::string h = WithoutDate(headers);
  EXPECT_NE(h.find("From: Ann Example <ann@example.com>\r\n"), std::string::npos) << h;
  // A field of the form's own becomes a header with its first letter raised, and the break in its
  // value turns into two spaces.
  EXPECT_NE(h.find("X-note: a  Bcc: evil@example.com\r\n"), std::string::npos) << h;
  EXPECT_NE(h.find("Subject: Order\r\n"), std::string::npos);
  // A form cannot choose its sender: its "from" is dropped and the user's identity stands in From.
  // A name holding a colon is dropped too, as it would not make a valid header name.
  EXPECT_EQ(h.find("forged"), std::string::npos);
  EXPECT_EQ(h.find("Bad"), std::string::npos);
  EXPECT_EQ(h.find("\r\nBcc"), std::string::npos);
  EXPECT_NE(h.find("CC: c1@example.com, c2@example.com\r\n"), std::string::npos);
  free(url);
  free(headers);
  ASSERT_EQ(MSG_MakeFormPostMessage("mailto:sink@example.com", nullptr, &url, &headers), 0);
  // Without a subject in the address a standard one is filled in.
  EXPECT_NE(std::string(headers).find("Subject: Form posted from Vellumo\r\n"), std::string::npos);
  free(url);
  free(headers);
  // An address with no recipient fails with -267. At this point url still holds the freed pointer,
  // so the null check shows that the call resets it on failure too and a caller may free it
  // without harm.
  EXPECT_EQ(MSG_MakeFormPostMessage("mailto:?subject=x", nullptr, &url, &headers), -267);
  EXPECT_EQ(url, nullptr);
}

}  // namespace
}  // namespace composetest
