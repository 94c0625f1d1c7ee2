// S/MIME display against messages made by the openssl command: clear and
// opaque signatures by the sender and by someone else, encryption to the
// user (alone and around a signature), to someone else, certificates only;
// the digest of a first part with and without headers; the layers the
// part-security walk reports; the encrypted-message notice for forwarding.
#include <gtest/gtest.h>
#include "tests/support/smimetest.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include "mime/mimedisp.h"
#include "mime/mimeobj.h"
#include "mimetest.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "security/ssl/pkcs7.h"
#include "security/token/secerr.h"

namespace {

using mimetest::Render;

// A complete MIME entity with its own header and empty line, handed to Sign and Encrypt as the
// content to protect.
const char kBody[] = "Content-Type: text/plain\n\nThe meeting is at noon.\nFrom the office.\n";
const char kFromAlice[] = "From: Alice <alice@example.com>\nTo: bob@example.com\nSubject: noon\n";
// Differs from kFromAlice in the sender alone, so a signature by alice is sound but does not match
// the From address.
const char kFromMallory[] = "From: Mallory <mallory@example.com>\nTo: bob@example.com\nSubject: noon\n";

// What a tree reports about its security, copied out so that it can be checked once the tree is
// gone. The two info pointers are not owned here and are compared with null only, since Render has
// freed the tree by then.
struct Layers {
  SecPkcs7Info* encrypted = nullptr;
  SecPkcs7Info* signedInfo = nullptr;
  std::string sender;
  int32_t decoded = 0, verified = 0;
  bool isSigned = false, isEncrypted = false, signatureValid = false, decryptionValid = false;
};

// Must run inside an inspect callback. The address "0" asks for the message as a whole; the sender
// string is the caller's to free and is copied first. The four flags come from a second, separate
// query, so the tests can check that both agree.
Layers LayersOf(MimeObject* root) {
  Layers l;
  char* sender = nullptr;
  MIME_PartSecurity("0", root, &l.encrypted, &l.signedInfo, &sender, &l.decoded, &l.verified);
  l.sender = sender ? sender : "";
  free(sender);
  MIME_MessageSecurityFlags(root, &l.isSigned, &l.isEncrypted, &l.signatureValid, &l.decryptionValid);
  return l;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Moves on by one character, not by the length of the match, so overlapping matches count too:
  // "aa" is found twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

class Smime : public ::testing::Test {
 protected:
  void SetUp() override {
    // Preferences come before the people, whose Start may fail fatally; the wrapper then makes
    // SetUp fail as well, and the test body is skipped while TearDown still runs.
    ASSERT_EQ(PREF_Init(nullptr), 1);
    ASSERT_NO_FATAL_FAILURE(people.Start());
  }
  void TearDown() override { people.Stop(); }
  smimetest::People people;
};

// Shows each kind of protected message in three chunk sizes and checks the page first, then the
// layers the tree reports for it.
TEST_F(Smime, OpensslMessagesShowTheirStamps) {
  struct Case {
    const char* name;
    std::string message;
    const char* icon;
    const char* text;
    // Whether the exact sentence of kBody appears on the page.
    bool bodyShown;
    int32_t verifyStatus;  // 1: any negative
    bool isSigned, isEncrypted, valid;
  };
  std::string signedClear = people.Sign("alice", kBody, true, kFromAlice);
  std::string signedOpaque = people.Sign("alice", kBody, false, kFromAlice);
  std::string altered = signedClear;
  // Same length as the original word, so the structure stays intact and just the digest fails. The
  // table expects no body for this case because the sentence now reads "nine."; the altered text
  // itself is not looked for.
  altered.replace(altered.find("noon."), 5, "nine.");
  // The icons stand without a closing quote here, but the check adds one, so
  // "internal-smime-signed" does not match "internal-smime-signed-bad". The messages signed inside
  // an envelope get empty mail headers, which leaves the outer From as the only one passed in. The
  // envelope for bob and alice shows that alice need not be the sole recipient.
  const Case cases[] = {
      {"clear-signed", signedClear, "internal-smime-signed", ">Signed<", true, 0, true, false, true},
      {"opaque-signed", signedOpaque, "internal-smime-signed", ">Signed<", true, 0, true, false, true},
      {"clear-signed, other From", people.Sign("alice", kBody, true, kFromMallory), "internal-smime-signed-bad",
       "Invalid Signature", true, SECERR_CERT_ADDR_MISMATCH, true, false, false},
      {"opaque-signed, other From", people.Sign("alice", kBody, false, kFromMallory), "internal-smime-signed-bad",
       "Invalid Signature", true, SECERR_CERT_ADDR_MISMATCH, true, false, false},
      {"signer without address", people.Sign("anon", kBody, true, kFromAlice), "internal-smime-signed-bad",
       "Invalid Signature", true, SECERR_CERT_ADDR_MISMATCH, true, false, false},
      {"altered body", altered, "internal-smime-signed-bad", "Invalid Signature", false, 1, true, false, false},
      {"encrypted", people.Encrypt({"alice"}, kBody, kFromAlice), "internal-smime-encrypted", ">Encrypted<", true, 0,
       false, true, true},
      {"signed inside encrypted", people.Encrypt({"bob", "alice"}, people.Sign("alice", kBody, true, ""), kFromAlice),
       "internal-smime-encrypted-signed", "Encrypted<BR><NOBR>and Signed</NOBR>", true, 0, true, true, true},
      {"opaque-signed inside encrypted", people.Encrypt({"alice"}, people.Sign("alice", kBody, false, ""), kFromAlice),
       "internal-smime-encrypted-signed", "Encrypted<BR><NOBR>and Signed</NOBR>", true, 0, true, true, true},
      {"encrypted for someone else", people.Encrypt({"bob"}, kBody, kFromAlice), "internal-smime-encrypted-bad",
       "Invalid Encryption", false, 1, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.message.empty());
    Layers layers;
    // Pieces of 3 and 61 bytes cut headers, boundaries and base64 lines at different places, and
    // the last round feeds the message whole; the page checks must hold for all three. Each round
    // overwrites layers, so the checks after the loop see the last one.
    for (size_t piece : {size_t(3), size_t(61), c.message.size()}) {
      mimetest::Run run = Render(
          c.message, {}, [&](MimeObject* root) { layers = LayersOf(root); }, piece);
      EXPECT_EQ(run.status, 0);
      // One stamp a message, also when a signature lies inside an envelope: the two layers share a
      // combined icon.
      EXPECT_EQ(Count(run.out, "<IMG SRC=\"internal-smime-"), 1u) << run.out;
      EXPECT_NE(run.out.find(std::string("<IMG SRC=\"") + c.icon + "\""), std::string::npos) << run.out;
      EXPECT_NE(run.out.find(c.text), std::string::npos);
      EXPECT_EQ(run.out.find("The meeting is at noon.") != std::string::npos, c.bodyShown) << run.out;
      // The stamp closes the header table its message opened for it.
      EXPECT_NE(run.out.find("</TD></TR></TABLE><P>"), std::string::npos);
      EXPECT_NE(run.out.find("about:security?advisor="), std::string::npos);
      // The window takes its title only from outside every table.
      std::string lower = run.out;
      // Lower-cased so that tags are counted whatever case they are written in.
      for (char& ch : lower) ch = char(tolower(static_cast<unsigned char>(ch)));
      const size_t title = lower.find("<title>noon</title>");
      ASSERT_NE(title, std::string::npos) << run.out;
      EXPECT_EQ(Count(lower, "<title>"), 1u);
      // As many tables closed as opened before the title means that it stands outside them.
      // "<table" does not match "</table>" because of the slash, so the two counts stay apart.
      EXPECT_EQ(Count(lower.substr(0, title), "<table"), Count(lower.substr(0, title), "</table>"));
    }
    // The marker 1 accepts a failure in either step. An altered body fails in verification and a
    // foreign envelope in decryption; with the other value at 0, the sum is negative in both
    // cases.
    if (c.verifyStatus == 1) {
      EXPECT_LT(layers.verified + layers.decoded, 0);
    } else {
      EXPECT_EQ(layers.verified, c.verifyStatus);
    }
    EXPECT_EQ(layers.isSigned, c.isSigned);
    EXPECT_EQ(layers.isEncrypted, c.isEncrypted);
    // Validity is checked just for layers the message has. A bad signature still hands out its
    // signature info, so a caller must look at the flag and not at the pointer.
    if (c.isSigned) {
      EXPECT_EQ(layers.signatureValid, c.valid);
      EXPECT_NE(layers.signedInfo, nullptr);
    }
    if (c.isEncrypted) {
      EXPECT_EQ(layers.decryptionValid, c.valid);
    }
    if (c.isSigned && c.valid) {
      EXPECT_EQ(layers.sender, "alice@example.com");
    }
    // Encryption info is handed out only when the decryption worked: the envelope for someone else
    // is reported as encrypted, yet its pointer stays null.
    EXPECT_EQ(layers.encrypted != nullptr, c.isEncrypted && c.valid);
  }
}

// Wraps a signed entity in an unsigned multipart next to foreign text. Even a good inner signature
// must not make the whole message count as signed validly, for it says nothing about the part
// beside it.
TEST_F(Smime, ASignedPartBelowTheTopLayerIsNeverTheMessagesSignature) {
  std::string good = people.Sign("alice", kBody, true, "");
  ASSERT_FALSE(good.empty());
  std::string bad = good;
  bad.replace(bad.find("noon."), 5, "nine.");
  // Loops over pointers so that the trace can tell the two cases apart by address.
  for (const std::string* inner : {&good, &bad}) {
    SCOPED_TRACE(inner == &good ? "good inner signature" : "bad inner signature");
    // The signed text brings its own content headers, so it can follow the boundary line directly.
    std::string message = std::string(kFromAlice) +
                          "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"outer\"\n\n--outer\n"
                          "Content-Type: text/plain\n\nAdded by someone else.\n--outer\n" +
                          *inner + "\n--outer--\n";
    Layers layers;
    mimetest::Run run = Render(message, {}, [&](MimeObject* root) { layers = LayersOf(root); });
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(layers.signatureValid);
  }
}

TEST_F(Smime, CertificatesOnlyCloseTheHeaderTableFirst) {
  std::string der = people.pki.Path("certs.p7");
  // Packs alice's certificate into a PKCS #7 structure with neither signature nor revocation list.
  // No output form is given, so openssl writes PEM text, which is cut at its armour lines below.
  ASSERT_TRUE(people.Openssl({"crl2pkcs7", "-nocrl", "-certfile", people.pki.Path("alice.pem"), "-out", der}));
  std::string pem = cvtest::ReadFile(der);
  // PEM armour off: the base64 lines are the part's body.
  size_t from = pem.find('\n') + 1, to = pem.find("-----END");
  std::string message = std::string(kFromAlice) +
                        "MIME-Version: 1.0\nContent-Type: application/pkcs7-mime; smime-type=certs-only; "
                        "name=smime.p7c\nContent-Transfer-Encoding: base64\n\n" +
                        pem.substr(from, to - from);
  mimetest::Run run = Render(message);
  EXPECT_EQ(run.status, 0);
  // The closing of the header table has to stand immediately before the certificate block, so the
  // two are looked for as one string.
  size_t close = run.out.find("</TD></TR></TABLE><P><P><CENTER>");
  EXPECT_NE(close, std::string::npos) << run.out;
  EXPECT_NE(run.out.find("<IMG SRC=\"internal-smime-attached\""), std::string::npos);
  EXPECT_NE(run.out.find("Certificates"), std::string::npos);
}

// With parts_on_demand set, both signature forms must show as unverified, not as good or bad. The
// link is the message_url set by Render, "mailbox:/tmp/f?id=1", with "&allparts" appended.
TEST_F(Smime, PartsOnDemandShowAnUnverifiedLinkToTheWholeMessage) {
  for (bool clear : {true, false}) {
    std::string message = people.Sign("alice", kBody, clear, kFromAlice);
    mimetest::Run run = Render(message, [](MimeViewOptions& o) { o.parts_on_demand = 1; });
    EXPECT_NE(run.out.find("<IMG SRC=\"internal-smime-signed-unverified\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("<A HREF=\"mailbox:/tmp/f?id=1&allparts\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Verify Signature"), std::string::npos);
    EXPECT_NE(run.out.find("Unverified Signature"), std::string::npos);
  }
}

// The digested text of the first part: its header lines and body lines
// joined by CR LF, the empty line included, nothing after the last line.
// openssl signs exactly those bytes (-binary); the message is put together
// here with bare line feeds.
TEST_F(Smime, TheFirstPartIsDigestedInCanonicalForm) {
  struct Case {
    const char* name;
    std::string canonical;  // what openssl signs
    std::string firstPart;  // as the message carries it
    const char* micalg;
    const char* signatureType;
    std::string after;  // bytes after the signature part
    int status;
    const char* icon;
  };
  // Ends without a line end although the message text in lf has one: the line feed before "--S"
  // belongs to the boundary and is not digested.
  const std::string withHeaders = "Content-Type: text/plain\r\nX-Note: kept\r\n\r\nline one\r\nline two";
  const std::string lf = "Content-Type: text/plain\nX-Note: kept\n\nline one\nline two\n";
  // A good stamp proves which bytes were digested, since openssl signed canonical as it stands.
  // Without headers the digest starts with the empty line itself, "\r\n". The case that signs one
  // more CR LF at the end must fail, which fixes the end of the digested text. A second part of
  // another type makes the rendering itself return -1, so no icon is expected there.
  const Case cases[] = {
      {"headers", withHeaders, lf, "sha1", "application/x-pkcs7-signature", "", 0, "internal-smime-signed\""},
      {"no headers", "\r\nline one\r\nline two", "\nline one\nline two\n", "sha1", "application/pkcs7-signature", "", 0,
       "internal-smime-signed\""},
      {"micalg in capitals", withHeaders, lf, "SHA1", "application/x-pkcs7-signature", "", 0,
       "internal-smime-signed\""},
      {"a third part is ignored", withHeaders, lf, "sha1", "application/x-pkcs7-signature",
       "Content-Type: text/plain\n\nnot signed, not shown\n", 0, "internal-smime-signed\""},
      {"line end after the body is not signed", withHeaders + "\r\n", lf, "sha1", "application/x-pkcs7-signature", "",
       0, "internal-smime-signed-bad\""},
      {"another signature type", withHeaders, lf, "sha1", "application/octet-stream", "", -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cvtest::WriteFile(people.pki.Path("canon.txt"), c.canonical);
    // The -binary option keeps openssl from changing line ends, so the signature covers the file
    // byte for byte.
    ASSERT_TRUE(people.Openssl({"smime", "-sign", "-binary", "-md", "sha1", "-signer", people.pki.Path("alice.pem"),
                                "-inkey", people.pki.Path("alice.key"), "-in", people.pki.Path("canon.txt"), "-outform",
                                "PEM", "-out", people.pki.Path("canon.pem")}));
    std::string pem = cvtest::ReadFile(people.pki.Path("canon.pem"));
    size_t from = pem.find('\n') + 1, to = pem.find("-----END");
    // The preamble before the first boundary has to stay out of the digest. The text in after
    // comes behind a further boundary line, as a third part; when it is empty, no such boundary is
    // written.
    std::string message = std::string(kFromAlice) +
                          "MIME-Version: 1.0\nContent-Type: multipart/signed; "
                          "protocol=\"application/x-pkcs7-signature\"; micalg=" +
                          c.micalg + "; boundary=S\n\npreamble\n--S\n" + c.firstPart +
                          "--S\nContent-Type: " + c.signatureType + "\nContent-Transfer-Encoding: base64\n\n" +
                          pem.substr(from, to - from) + (c.after.empty() ? std::string() : "--S\n" + c.after) +
                          "--S--\n";
    mimetest::Run run = Render(message);
    EXPECT_EQ(run.status, c.status) << run.out;
    // The icon strings of this table carry their closing quote themselves, which keeps the good
    // stamp from matching the bad one.
    if (c.icon) {
      EXPECT_NE(run.out.find(std::string("<IMG SRC=\"") + c.icon), std::string::npos) << run.out;
    }
    if (c.status == 0) {
      EXPECT_NE(run.out.find("line two"), std::string::npos);
      EXPECT_EQ(run.out.find("not signed"), std::string::npos);
      // X-Note is a header of the signed part: it is digested, but not shown.
      EXPECT_EQ(run.out.find("X-Note"), std::string::npos);
    }
  }
}

// Forwarding: a raw conversion that carries encryption decrypts the message
// into its output and notes that it was encrypted; a signed one is not.
TEST_F(Smime, CarryingEncryptionNotesEncryptedMessagesOnly) {
  struct Case {
    std::string message;
    bool seen;
  } cases[] = {{people.Encrypt({"alice"}, kBody, kFromAlice), true},
               {people.Sign("alice", kBody, true, kFromAlice), false},
               {people.Sign("alice", kBody, false, kFromAlice), false}};
  for (const Case& c : cases) {
    // The flag is reached through options that live only while Render runs, so it is copied out in
    // the inspect callback.
    bool seen = false;
    mimetest::Run run = Render(
        c.message,
        [](MimeViewOptions& o) {
          o.html_output = 0;
          o.carry_encryption = 1;
        },
        [&](MimeObject* root) { seen = root->options->render_state->encrypted_seen; });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(seen, c.seen);
    if (c.seen) {
      // The decrypted message goes out whole, without the encrypted headers.
      EXPECT_NE(run.out.find("The meeting is at noon."), std::string::npos) << run.out;
      // The subject comes from the outer message, so its mail headers are kept while those
      // describing the envelope are dropped.
      EXPECT_NE(run.out.find("Subject: noon"), std::string::npos);
      EXPECT_EQ(run.out.find("smime.p7m"), std::string::npos) << run.out;
    }
  }
}

}  // namespace

namespace {

// A decrypted body larger than the spill buffer's memory goes to a private
// file (0600) in the temporary folder while it is kept, and the file goes
// with the part.
TEST_F(Smime, ALargeDecryptedBodySpillsPrivatelyAndLeavesNoFile) {
  cvtest::TempDir temp{"smimespill"};
  // This setting is not tied to the test, so it is taken back below, before the folder it points
  // to goes away with temp.
  XP_SetTempDirectorySetting(temp.path().c_str());
  std::string text = "Content-Type: text/plain\n\n";
  // These lines add up to 4000 * 25 + 14890 digits = 114890 bytes. The last of them and the
  // closing line are looked for in the output, to show that the spilled text is read back to its
  // end.
  for (int i = 0; i < 4000; i++) text += "line " + std::to_string(i) + " of the long report\n";
  text += "The end.\n";
  std::string message = people.Encrypt({"alice"}, text, kFromAlice);
  // Goes up once for every matching file at every notice, so one file may be counted several
  // times; the test just needs it above zero.
  int spilled = 0;
  bool privateFile = true;
  mimetest::Run run = Render(message, [&](MimeViewOptions& o) {
    // Looked at whenever output is written: the decrypted body is kept until
    // the stamp and the child are out.
    static int* spilledOut;
    static bool* privateOut;
    static const char* dir;
    // The notice callback captures nothing, so it reaches the test's locals through these statics,
    // which setup points at the current ones before any output is written.
    spilledOut = &spilled;
    privateOut = &privateFile;
    dir = temp.path().c_str();
    o.part_notice = [](MimeObject*, void*) {
      if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d)) {
          // Other entries of the folder, "." and ".." among them, are passed over.
          if (strncmp(e->d_name, "zqma", 4) != 0) continue;
          ++*spilledOut;
          struct stat st {};
          // 0600 means read and write for the owner and nothing for group or others; the mask
          // takes the file type bits off before the comparison. A file that cannot be examined
          // counts as a failure too.
          if (stat((std::string(dir) + "/" + e->d_name).c_str(), &st) != 0 || (st.st_mode & 0777) != 0600)
            *privateOut = false;
        }
        closedir(d);
      }
    };
  });
  XP_SetTempDirectorySetting(nullptr);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("internal-smime-encrypted\""), std::string::npos);
  EXPECT_NE(run.out.find("line 3999 of the long report"), std::string::npos);
  EXPECT_NE(run.out.find("The end."), std::string::npos);
  EXPECT_GT(spilled, 0);
  EXPECT_TRUE(privateFile);
  // Looked at after Render has freed the tree, so a file still there has outlived its part. Names
  // with a leading dot are not counted, which leaves out "." and "..".
  int left = 0;
  if (DIR* d = opendir(temp.path().c_str())) {
    while (dirent* e = readdir(d)) left += e->d_name[0] != '.';
    closedir(d);
  }
  EXPECT_EQ(left, 0);
}

}  // namespace

namespace {

int SinkPut(void* data, const char* bytes, int32_t length) {
  static_cast<std::string*>(data)->append(bytes, length);
  return 0;
}
// The string a sink stream appends to; SinkConverter reads it when the stream is made, so it must
// be set before the display stream is opened.
std::string* gShown = nullptr;
NetStream* SinkConverter(OutputFormat, void*, URLRecord*, ViewContext* context) {
  return NET_MakeStream(
      "sink", SinkPut, [](void*) {}, [](void*, int) {}, [](void*) { return unsigned(INT32_MAX); }, gShown, context);
}

// The message shown in the window through the display converter, in
// pieces of 40 bytes; the page is returned.
std::string ShowInWindow(const std::string& message, ViewContext* window) {
  // Registered for the parser's type and for the "*" wildcard, so the page ends up in the sink by
  // either route.
  for (const char* type : {"internal/parser", "*"}) NET_AddContentConverter(type, 1, nullptr, SinkConverter);
  std::string shown;
  gShown = &shown;
  URLRecord* record = NET_AllocURLRecord("mailbox:/tmp/f?id=4", 0);
  record->contentType = strdup("message/rfc822");
  NetStream* stream = MIME_OpenMessageDisplayStream(1, nullptr, record, window);
  EXPECT_NE(stream, nullptr);
  // The expectation above does not end the function, so the loop and the complete call test for a
  // null stream themselves.
  for (size_t at = 0; stream && at < message.size(); at += 40) {
    std::string piece = message.substr(at, 40);
    EXPECT_GE(stream->putBlock(stream->data, piece.data(), int32_t(piece.size())), 0);
  }
  if (stream) stream->complete(stream->data);
  free(stream);
  NET_ReleaseURLRecord(record);
  // The string is a local about to be returned, so the pointer to it must not stay behind for a
  // later stream.
  gShown = nullptr;
  return shown;
}

// The window's questions about the message it shows: the layers of a part
// named by its URL (asked of another window too), the displayed message's
// flags, and the attachments of a signed mixed message.
TEST_F(Smime, TheWindowReportsTheLayersOfItsMessage) {
  // The first attachment is named in its Content-Type and the second in its Content-Disposition;
  // the list checked below must find both names.
  const char kMixed[] =
      "Content-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: text/plain\n\nsee both\n"
      "--m\nContent-Type: application/octet-stream; name=a.bin\n\nA\n"
      "--m\nContent-Type: application/pdf\nContent-Disposition: attachment; filename=b.pdf\n\nB\n--m--\n";
  // The mixed message is signed, and the signed result is encrypted under alice's mail headers, so
  // both layers lie above the attachments.
  std::string message = people.Encrypt({"alice"}, people.Sign("alice", kMixed, true, ""), kFromAlice);
  ViewContext window{}, other{};
  window.type = 1;
  other.type = 1;
  std::string shown = ShowInWindow(message, &window);
  EXPECT_NE(shown.find("internal-smime-encrypted-signed\""), std::string::npos) << shown;

  bool isSigned = false, isEncrypted = false, signatureValid = false, decryptionValid = false;
  MIME_DisplayedMessageSecurity(&window, &isSigned, &isEncrypted, &signatureValid, &decryptionValid);
  EXPECT_TRUE(isSigned && isEncrypted && signatureValid && decryptionValid);
  // Nothing was shown in this window. The call has to overwrite the four flags, which are still
  // true from the call before.
  MIME_DisplayedMessageSecurity(&other, &isSigned, &isEncrypted, &signatureValid, &decryptionValid);
  EXPECT_FALSE(isSigned || isEncrypted || signatureValid || decryptionValid);

  // Asked of the other window first, the displaying one answers.
  void* encrypted = nullptr;
  void* signedInfo = nullptr;
  char* sender = nullptr;
  // Both start at 7, which neither check accepts, so the zeros below prove that the call wrote
  // them.
  int32_t decoded = 7, verified = 7;
  MIME_SecurityOfPartUrl(&other, "mailbox:/tmp/f?id=4&part=1", &encrypted, &signedInfo, &sender, &decoded, &verified);
  EXPECT_NE(encrypted, nullptr);
  EXPECT_NE(signedInfo, nullptr);
  EXPECT_STREQ(sender, "alice@example.com");
  EXPECT_EQ(decoded, 0);
  EXPECT_EQ(verified, 0);
  free(sender);
  // Another message of the folder is not this one.
  MIME_SecurityOfPartUrl(&other, "mailbox:/tmp/f?id=5&part=1", &encrypted, &signedInfo, &sender, &decoded, &verified);
  EXPECT_EQ(encrypted, nullptr);
  EXPECT_EQ(signedInfo, nullptr);

  // The plain text part is shown in the message and does not count, which leaves the two named
  // files.
  EXPECT_EQ(MIME_AttachmentCount(&window), 2);
  MimeAttachmentData* list = nullptr;
  ASSERT_EQ(MIME_AttachmentList(&window, &list), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list[0].file_name, "a.bin");
  EXPECT_STREQ(list[1].file_name, "b.pdf");
  // The list ends with an entry whose url is null, after the two counted ones.
  EXPECT_EQ(list[2].url, nullptr);
  MIME_FreeAttachmentList(list);
  // Both windows are locals of this test, so what is remembered for them is dropped before they go
  // out of scope.
  MIME_ForgetDisplayedMessage(&window);
  MIME_ForgetDisplayedMessage(&other);
}

}  // namespace

namespace {

// A decrypted or signed HTML body is fenced like any: its own locked layer,
// and a script it leaves open is closed before the layer ends.
TEST_F(Smime, DecryptedAndSignedHtmlIsFencedLikeAnyHtml) {
  // The script is left open on purpose: without a closing tag added after the body, it would
  // swallow the end of the layer and the rest of the page.
  const char kHtml[] = "Content-Type: text/html\n\n<p>secret plan</p><script>steal()\n";
  const std::string cases[] = {
      people.Encrypt({"alice"}, kHtml, kFromAlice),
      people.Encrypt({"alice"}, people.Sign("alice", kHtml, true, ""), kFromAlice),
      people.Sign("alice", kHtml, false, kFromAlice),
  };
  for (const std::string& message : cases) {
    ViewContext window{};
    window.type = 1;
    std::string shown = ShowInWindow(message, &window);
    MIME_ForgetDisplayedMessage(&window);
    // Holds positions inside shown, so that string must stay unchanged while the match is in use.
    std::smatch open;
    // Captures the twelve hex digits of the opening tag; the closing tag searched for below has to
    // repeat exactly these.
    ASSERT_TRUE(std::regex_search(shown, open, std::regex("<ILAYER LOCKED CLIP=0,0,AUTO,AUTO MATCH=([0-9a-f]{12})>")))
        << shown;
    size_t script = shown.find("<script>steal()");
    size_t fenceEnd = shown.find("</SCRIPT><ZQRX_CLOSE></ILAYER MATCH=" + open[1].str() + "><BR>");
    ASSERT_NE(script, std::string::npos) << shown;
    ASSERT_NE(fenceEnd, std::string::npos) << shown;
    // Together the two comparisons place the script between the opening of its layer and the
    // closing tags.
    EXPECT_LT(size_t(open.position(0)), script);
    EXPECT_LT(script, fenceEnd);
    // The stamp is ours, outside the part's layer.
    EXPECT_LT(shown.find("<IMG SRC=\"internal-smime-"), size_t(open.position(0)));
  }
}

}  // namespace

namespace {

// A message cut short in transit: a signed body whose signature never came
// is still shown, under an invalid stamp; an envelope cut in half shows the
// encryption as invalid. Neither stops the message.
TEST_F(Smime, MessagesCutShortStillShowWhatArrived) {
  std::string signedClear = people.Sign("alice", kBody, true, kFromAlice);
  std::string encrypted = people.Encrypt({"alice"}, kBody, kFromAlice);
  ASSERT_FALSE(signedClear.empty());
  ASSERT_FALSE(encrypted.empty());
  // The first cut falls just before the header of the signature part, the second takes 200
  // characters off the end and so damages the signature, and the third keeps half of the envelope.
  // The signed text is complete in the first two and must be shown; half an envelope must show
  // nothing of it.
  struct Case {
    const char* name;
    std::string message;
    const char* icon;
    bool bodyShown;
  } cases[] = {
      {"signature part missing", signedClear.substr(0, signedClear.find("Content-Type: application/")),
       "internal-smime-signed-bad\"", true},
      {"signature cut", signedClear.substr(0, signedClear.size() - 200), "internal-smime-signed-bad\"", true},
      {"envelope cut", encrypted.substr(0, encrypted.size() / 2), "internal-smime-encrypted-bad\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layers layers;
    mimetest::Run run = Render(c.message, {}, [&](MimeObject* root) { layers = LayersOf(root); });
    // Missing data is reported by the stamp and the layers, not by the status, which stays 0.
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find(std::string("<IMG SRC=\"") + c.icon), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("The meeting is at noon.") != std::string::npos, c.bodyShown) << run.out;
    EXPECT_FALSE(layers.signatureValid);
    // As above, a negative sum means that decryption or verification failed, whichever step the
    // cut has hit.
    EXPECT_LT(layers.verified + layers.decoded, 0);
  }
}

}  // namespace
