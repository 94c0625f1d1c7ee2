// Certificates as HTML: the fingerprint against openssl's, names in their
// order, the texts a certificate carries escaped, logo addresses encoded,
// and the MISSI texts.
#include <gtest/gtest.h>
#include "tests/support/pkitest.h"

#include <string>

#include "security/ssl/cert.h"
#include "security/ssl/secname.h"

using namespace certtest;

namespace {

// Issues certificates with the openssl program, imports them into a temporary database and looks
// for expected fragments in the text the formatting functions return. The fixture makes a fresh CA
// for each of its tests, and Make signs the certificate under test with it. The last test needs
// neither openssl nor a database, since it formats plain byte arrays.
const char* kCa = "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign";

// db is declared after pki, so it is destroyed first, while the Pki whose directory it was opened
// with still exists.
struct CertHtml : ::testing::Test {
  Pki pki;
  std::unique_ptr<Db> db;
  void SetUp() override {
    REQUIRE_OPENSSL(pki);
    db = std::make_unique<Db>(pki.dir());
    ASSERT_TRUE(pki.Root("ca", "/O=Test/CN=Root", kCa));
  }
  // Returns null when openssl cannot issue the certificate. The serial number is fixed at 7, which
  // the page test expects back as "07". The caller releases the result.
  SecCertificate* Make(const std::string& name, const std::string& subject, const std::string& ext) {
    if (!pki.Issue(name, subject, "ca", 7, ext, {"-days", "365", "-sha1"})) return nullptr;
    std::vector<uint8_t> der = pki.Der(name);
    SecDatum d = Item(der);
    return SCERTDB_ImportTempCert(&db->db, &d, nullptr, 0, 1);
  }
};

// The search resumes one character after the start of a match, so overlapping matches count too:
// "aa" occurs twice in "aaa".
size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
  return n;
}

TEST_F(CertHtml, FingerprintNamesAndEscapedTexts) {
  SecCertificate* c = Make("web", "/C=US/ST=CA/L=Town/O=Org/OU=One/OU=Two/OU=Three/CN=Web <b>Site&",
                           "nsComment=\"</textarea><script>alert(1)</script>\"\n"
                           "2.16.840.11370.1.3=ASN1:IA5STRING:logo\n"
                           "2.16.840.1.113730.1.12=ASN1:IA5STRING:www.<example>.com");
  ASSERT_NE(c, nullptr);
  std::string out;
  ASSERT_TRUE(pki.Run({"x509", "-in", pki.Path("web.pem"), "-noout", "-fingerprint", "-md5"}, &out));
  // openssl prints a label, '=' and the fingerprint, so only what follows '=' is kept, and the
  // line end is cut off before the comparison.
  std::string fp = out.substr(out.find('=') + 1);
  fp.erase(fp.find_last_not_of("\r\n") + 1);

  std::string html = Text(SCERT_FormatHtml(c, 1, 1));
  EXPECT_NE(html.find("<font size=2>" + fp + "</td>"), std::string::npos) << fp << "\n" << html;
  // Three units in reverse order, the server name first, every text escaped.
  EXPECT_NE(html.find("www.&lt;example&gt;.com<br>Web &lt;b&gt;Site&amp;<br>Three<br>Two<br>One<br>Org<br>"
                      "Town, CA, US<br>"),
            std::string::npos)
      << html;
  // The one closing tag is the page's own. A second would mean that the certificate's comment had
  // ended the text area early.
  EXPECT_EQ(Count(html, "</textarea>"), 1u);
  EXPECT_NE(html.find("&lt;/textarea&gt;&lt;script&gt;"), std::string::npos);
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  // The issuer, asked for.
  EXPECT_NE(html.find("issued by:</b><br><table border=0 cellspacing=0 cellpadding=0><tr><td></td><td width=10> "
                      "</td><td><font size=2>Root<br>Test<br></td>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<b>Serial Number:</b> 07<br>"), std::string::npos);
  // No nickname: no logo, whatever was asked.
  EXPECT_EQ(html.find("<img"), std::string::npos);
  SecTrustWords t = {0, 0, 0};
  // The nickname becomes part of a quoted address, so its space, ampersand and quotes must turn
  // into %20, %26 and %22.
  ASSERT_EQ(SCERTDB_MakePermanent(c, "web & \"co\"", &t), 0);
  html = Text(SCERT_FormatHtml(c, 1, 0));
  EXPECT_NE(html.find("<img src=\"about:security?subject-logo=web%20%26%20%22co%22\">"), std::string::npos) << html;
  // The second argument asks for logos and the third for the issuer. With the third at 0, neither
  // the issuer's logo nor its name appears.
  EXPECT_EQ(html.find("issuer-logo"), std::string::npos);
  EXPECT_EQ(html.find("Root<br>"), std::string::npos);
  EXPECT_EQ(Text(SCERT_FormatHtml(c, 0, 1)).find("<img"), std::string::npos);
  SCERT_Release(c);
  EXPECT_EQ(SCERT_FormatHtml(nullptr, 1, 1), nullptr);
}

TEST_F(CertHtml, LongCommentsWrapAtSpaces) {
  std::string words;
  while (words.size() < 140) words += "wordy ";
  words.resize(140);
  SecCertificate* c = Make("long", "/CN=Long", "nsComment=\"" + words + "\"");
  ASSERT_NE(c, nullptr);
  std::string comment = Text(SCERT_Comment(c));
  size_t start = 0, lines = 0;
  for (size_t nl; (nl = comment.find('\n', start)) != std::string::npos; start = nl + 1, lines++)
    EXPECT_LE(nl - start, 56u) << comment;
  // The loop measures only lines that end in a newline, so the last one is measured here.
  EXPECT_LE(comment.size() - start, 56u);
  // Two lines of 56 hold far fewer than 140 characters, so at least two breaks are needed.
  EXPECT_GE(lines, 2u);
  SCERT_Release(c);
}

TEST(CertHtmlTexts, HexAndMissi) {
  SecDatum empty = {};
  // An empty item still gives one byte's worth of digits.
  EXPECT_EQ(Text(SCERT_HexText(&empty, 1)), "00");
  uint8_t b[] = {0x0a, 0xff, 0x00};
  SecDatum d = {0, b, 3};
  EXPECT_EQ(Text(SCERT_HexText(&d, 1)), "0A:FF:00");
  EXPECT_EQ(Text(SCERT_HexText(&d, 0)), "0AFF00");
  // A clearance is a single level: 0x48 gives Secret through 0x08, and 0x0C, which adds 0x04,
  // gives Top Secret alone. Privileges are listed bit by bit from the highest down. 0x81 sets only
  // bits without a text, so it reads like 0x00.
  struct Case {
    uint8_t byte;
    const char *clearance, *kea, *dss;
  } cases[] = {
      {0x00, "None", "None", "Signing Only"},
      {0x0C, "Top Secret", "Rekey Agent", "Local Managment Authority,Configuration Vector Authority"},
      {0x48, "Secret", "Critical/Flash, Rekey Agent", "Organizational Releaser,Local Managment Authority"},
      {0x81, "None", "None", "Signing Only"},
      {0x32, "Confidential", "Immediate/Priority, Routine/Deferred",
       "Policy Creation Authority,Certificate Authority,No Signature Capability"},
  };
  for (const Case& c : cases) {
    SecDatum item = {0, const_cast<uint8_t*>(&c.byte), 1};
    EXPECT_EQ(Text(SCERT_ClearanceText(&item)), c.clearance) << int(c.byte);
    EXPECT_EQ(Text(SCERT_KeaPrivilegeText(&item)), c.kea) << int(c.byte);
    EXPECT_EQ(Text(SCERT_DssPrivilegeText(&item)), c.dss) << int(c.byte);
  }
  EXPECT_EQ(Text(SCERT_ClearanceText(&empty)), "None");
  // The null pointer ends the list, while an empty string adds nothing and does not end it.
  const char* parts[] = {"a", "", "bc", nullptr};
  EXPECT_EQ(Text(SCERT_JoinTexts(parts)), "abc");
}

}  // namespace
