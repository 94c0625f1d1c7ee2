// S/MIME sending checked by peers: what we sign openssl verifies, what we
// encrypt openssl decrypts, python3's email package reads the shape; a
// recipient without a certificate asks before anything goes out in clear;
// without the user's own certificate nothing is written at all. The
// message we send to ourselves displays with its combined stamp.
#include <gtest/gtest.h>
#include "mail/compose/tests/send_fixture.h"
#include "tests/support/smimetest.h"

#include <cstring>
#include <filesystem>
#include <vector>

#include "mail/compose/msgcompfields.h"
#include "mail/compose/msgsend.h"
#include "mail/protocols/smtp.h"
#include "mime/mimedisp.h"
#include "mime/mimeobj.h"
#include "net/netfiletypes.h"
#include "net/netload.h"
#include "runtime/xp_file.h"
#include "security/ssl/cert.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"

namespace composetest {
namespace {

// The second line starts with "From ", which a mailbox file would take for the start of a new
// message, so the writer turns it into ">From ". The tests search for the escaped line.
const char kBody[] = "Dear Bob,\nFrom now on we sign.\nAnn\n";

// The shape python sees: the parts of the top, each "type filename".
const char kShape[] = R"PY(
import email, sys
m = email.message_from_binary_file(open(sys.argv[1], 'rb'))
out = [m.get_content_type()]
if m.is_multipart():
    out += ["%s %s" % (p.get_content_type(), p.get_filename()) for p in m.get_payload()]
else:
    out.append("%s %s %s" % (m.get_filename(), m['Content-Transfer-Encoding'], m['Content-Description']))
print("|".join(out))
)PY";

// Adds test certificates to the send fixture. Alice is the user and can sign and decrypt, Bob has
// a certificate, and Carol has none, which the tests below rely on.
struct SmimeSend : SendTest {
  smimetest::People people;
  void SetUp() override {
    SendTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(people.Start());
  }
  void TearDown() override {
    people.Stop();
    SendTest::TearDown();
  }

  // Writes the message file without delivering it: its text, "" on failure.
  std::string Build(MSG_CompositionFields* fields, SendResult* result, MSG_SendMode mode = MSG_DeliverNow) {
    // With MSG_DeliverNow the fifth argument is true and the message is only built: result->text
    // then holds the path of the finished file. On failure the same field holds the error text.
    // For the other modes "" comes back even on success, so the caller looks at the status and the
    // folder.
    MSG_SendComposition(pane, result, fields, false, mode == MSG_DeliverNow, mode, "text/plain", kBody,
                        int32_t(std::strlen(kBody)), nullptr, nullptr, RecordExit);
    RunUntil(*result);
    if (result->status != 0 || mode != MSG_DeliverNow) return "";
    std::string text = cvtest::ReadFile(result->text);
    XP_FileUnlink(result->text.c_str(), XPFile_MailTemp);
    return text;
  }
  // Has openssl check the signature and the signer's chain up to the test CA. content gets what
  // was signed, as openssl wrote it out, without the multipart wrapper.
  bool Verify(const std::string& message, std::string* content) {
    cvtest::WriteFile(people.pki.Path("out.eml"), message);
    std::string why;
    bool ok = people.Openssl({"smime", "-verify", "-in", people.pki.Path("out.eml"), "-CAfile",
                              people.pki.Path("ca.pem"), "-out", people.pki.Path("verified.txt")},
                             &why);
    *content = cvtest::ReadFile(people.pki.Path("verified.txt"));
    return ok;
  }
  // who picks both the certificate, which finds the matching recipient entry, and the key that
  // opens it. "" means openssl could not decrypt.
  std::string Decrypt(const std::string& message, const std::string& who) {
    cvtest::WriteFile(people.pki.Path("out.eml"), message);
    if (!people.Openssl({"cms", "-decrypt", "-in", people.pki.Path("out.eml"), "-recip", people.pki.Path(who + ".pem"),
                         "-inkey", people.pki.Path(who + ".key"), "-out", people.pki.Path("decrypted.txt")}))
      return "";
    return cvtest::ReadFile(people.pki.Path("decrypted.txt"));
  }
  // Gives one line such as "multipart/signed|text/plain None|application/x-pkcs7-signature
  // smime.p7s"; a message with a single body gives its type, then its filename, encoding and
  // description.
  std::string Shape(const std::string& message) {
    cvtest::WriteFile(people.pki.Path("shape.eml"), message);
    return RunPython(kShape, {people.pki.Path("shape.eml")});
  }
};

TEST_F(SmimeSend, SignedMessageVerifiesInOpenssl) {
  MSG_CompositionFields* fields = Fields("bob@example.com");
  fields->SetFlag(MSG_OptSign, true);
  SendResult result;
  std::string message = Build(fields, &result);
  ASSERT_EQ(result.status, 0) << result.text;
  // The wrapper's output follows the top-level headers (those of the
  // message, not of its content).
  const char kStart[] =
      "\r\nContent-Type: multipart/signed; protocol=\"application/x-pkcs7-signature\"; micalg=sha1; boundary=\"";
  size_t start = message.find(kStart);
  ASSERT_NE(start, std::string::npos) << message;
  EXPECT_LT(message.find("\r\nSubject: "), start);
  // The search from start + 1 passes over the quotes not followed by a line end and stops at the
  // one closing the boundary; one byte on is the CR LF ending that header. That the first blank
  // line begins at the same place shows Content-Type to be the last header.
  EXPECT_EQ(message.find("\r\n\r\n"), message.find("\"\r\n", start + 1) + 1);
  EXPECT_NE(message.find("\"\r\n\r\nThis is a cryptographically signed message in MIME format.\r\n\r\n--", start),
            std::string::npos)
      << message;
  std::string content;
  EXPECT_TRUE(Verify(message, &content)) << message;
  // The signed content is the ordinary body, its "From " line escaped.
  EXPECT_NE(content.find("Content-Type: text/plain"), std::string::npos) << content;
  EXPECT_NE(content.find("\n>From now on we sign."), std::string::npos) << content;
  EXPECT_EQ(Shape(message), "multipart/signed|text/plain None|application/x-pkcs7-signature smime.p7s");
  EXPECT_EQ(TempFileCount(), 0);
  delete fields;
}

TEST_F(SmimeSend, EncryptedMessageOpensInOpensslAndHoldsAVerifyingSignature) {
  for (bool sign : {false, true}) {
    SCOPED_TRACE(sign ? "signed and encrypted" : "encrypted");
    MSG_CompositionFields* fields = Fields("Bob <bob@example.com>");
    // Bob is in To with a name and in Cc without one, so the same recipient comes up twice and the
    // send must cope.
    fields->SetCcText("bob@example.com");
    fields->SetFlag(MSG_OptEncrypt, true);
    fields->SetFlag(MSG_OptSign, sign);
    SendResult result;
    std::string message = Build(fields, &result);
    ASSERT_EQ(result.status, 0) << result.text;
    EXPECT_EQ(Shape(message), "application/x-pkcs7-mime|smime.p7m base64 S/MIME Encrypted Message");
    std::string inner = Decrypt(message, "bob");
    ASSERT_FALSE(inner.empty());
    // The user can read her own copy too.
    EXPECT_EQ(Decrypt(message, "alice"), inner);
    if (sign) {
      // rfind with position 0 matches only at the very start. The signature thus lies inside the
      // encryption, and the decrypted part begins with its content headers rather than with those
      // of the message.
      EXPECT_EQ(inner.rfind("Content-Type: multipart/signed;", 0), 0u) << inner;
      std::string content;
      EXPECT_TRUE(Verify(inner, &content)) << inner;
      EXPECT_NE(content.find(">From now on we sign."), std::string::npos) << content;
    } else {
      EXPECT_EQ(inner.rfind("Content-Type: text/plain", 0), 0u) << inner;
      EXPECT_NE(inner.find(">From now on we sign."), std::string::npos) << inner;
    }
    delete fields;
  }
  EXPECT_EQ(TempFileCount(), 0);
}

TEST_F(SmimeSend, WhatWeSendToOurselvesDisplaysWithOneCombinedStamp) {
  MSG_CompositionFields* fields = Fields("alice@example.com");
  fields->SetFromText("Alice <alice@example.com>");
  fields->SetFlag(MSG_OptEncrypt, true);
  fields->SetFlag(MSG_OptSign, true);
  SendResult result;
  std::string message = Build(fields, &result);
  ASSERT_EQ(result.status, 0) << result.text;
  std::string html;
  MimeViewOptions o{};
  o.html_output = 1;
  o.stream_closure = &html;
  o.output_write = [](const char* bytes, int32_t length, void* closure) {
    static_cast<std::string*>(closure)->append(bytes, length);
    return 0;
  };
  o.message_url = strdup("mailbox:/tmp/f?id=1");
  MimeObject* root = MIME_NewObject(&mimeMessageClass, nullptr, "message/rfc822");
  ASSERT_NE(root, nullptr);
  root->options = &o;
  ASSERT_EQ(root->clazz->begin(root), 0);
  ASSERT_EQ(root->clazz->take_buffer(message.data(), int32_t(message.size()), root), 0);
  EXPECT_EQ(root->clazz->input_done(root, false), 0);
  root->clazz->finish(root, false);
  bool isSigned = false, isEncrypted = false, signatureValid = false, decryptionValid = false;
  // The flags are read from the object tree, so this comes before MIME_FreeObject.
  MIME_MessageSecurityFlags(root, &isSigned, &isEncrypted, &signatureValid, &decryptionValid);
  MIME_FreeObject(root);
  free(o.message_url);
  free(o.default_charset);
  EXPECT_NE(html.find("<IMG SRC=\"internal-smime-encrypted-signed\""), std::string::npos) << html;
  // The closing quote matters: without it the search would also match the combined stamp
  // internal-smime-encrypted-signed, which is expected.
  EXPECT_EQ(html.find("internal-smime-encrypted\""), std::string::npos);
  EXPECT_NE(html.find("From now on we sign."), std::string::npos);
  EXPECT_TRUE(isSigned && isEncrypted && signatureValid && decryptionValid);
  delete fields;
}

// A draft is the user's: encrypted to her whatever its recipients'
// certificates, without asking to send it in clear.
TEST_F(SmimeSend, EncryptedDraftWithoutRecipientsIsSavedForTheUser) {
  for (const char* to : {"", "carol@example.com"}) {
    SCOPED_TRACE(to);
    // Both rounds save into the same file; removing it keeps the second from finding the first
    // one's message.
    std::filesystem::remove(dir / "Drafts");
    questions.clear();
    // Any question would be answered with yes, so a draft that asked would not be stopped by the
    // answer; the check that questions is empty catches it.
    answer = 1;
    MSG_CompositionFields* fields = Fields(to);
    fields->SetFlag(MSG_OptEncrypt, true);
    SendResult result;
    Build(fields, &result, MSG_SaveAsDraft);
    EXPECT_EQ(result.status, 0) << result.text;
    EXPECT_TRUE(questions.empty()) << (questions.empty() ? "" : questions[0]);
    std::string drafts = cvtest::ReadFile(dir / "Drafts");
    size_t at = drafts.find("Content-Type: application/x-pkcs7-mime");
    ASSERT_NE(at, std::string::npos) << drafts;
    // Mailbox lines end in LF; openssl reads the entity from its headers on.
    size_t headers = drafts.rfind("\nSubject:", at);
    std::string entity = drafts.substr(headers == std::string::npos ? 0 : headers + 1);
    EXPECT_NE(Decrypt(entity, "alice").find("From now on we sign."), std::string::npos);
    delete fields;
  }
}

TEST_F(SmimeSend, ARecipientWithoutCertificateAsksAndNothingGoesOutInClearUnlessAgreed) {
  SmtpSink sink;
  std::string why;
  ASSERT_TRUE(sink.Start(&why)) << why;
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(sink.port())).c_str());
  // Refusal has to come first: it is checked by Sent not existing, which would no longer hold once
  // the agreed send had filed its copy.
  for (int agree : {0, 1}) {
    SCOPED_TRACE(agree ? "agreed" : "refused");
    questions.clear();
    answer = agree;
    MSG_CompositionFields* fields = Fields("bob@example.com, carol@example.com");
    fields->SetFccText((dir / "Sent").c_str());
    fields->SetFlag(MSG_OptEncrypt, true);
    fields->SetFlag(MSG_OptSign, true);
    SendResult result;
    // The fifth argument is false here, unlike in Build for MSG_DeliverNow, so the message really
    // goes out to the sink.
    MSG_SendComposition(pane, &result, fields, false, false, MSG_DeliverNow, "text/plain", kBody,
                        int32_t(std::strlen(kBody)), nullptr, nullptr, RecordExit);
    RunUntil(result);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("Turn off encryption and send the message anyway?"), std::string::npos);
    if (!agree) {
      EXPECT_EQ(result.status, -201);
      EXPECT_NE(access((dir / "Sent").c_str(), F_OK), 0);
    } else {
      EXPECT_EQ(result.status, 0) << result.text;
    }
    EXPECT_EQ(TempFileCount(), 0);
    delete fields;
  }
  // The send can finish before the sink lists the message, so this waits up to 50 times 100 ms,
  // five seconds in all.
  for (int i = 0; i < 50 && sink.Messages().empty(); i++) usleep(100000);
  std::vector<std::string> messages = sink.Messages();
  // Only the agreed one arrived, clear-signed, not encrypted.
  ASSERT_EQ(messages.size(), 1u);
  // A clear-signed message names pkcs7-signature, which this text does not match.
  EXPECT_EQ(messages[0].find("pkcs7-mime"), std::string::npos);
  std::string content;
  EXPECT_TRUE(Verify(messages[0], &content)) << messages[0];
}

// Without the user's own certificate, or with it expired, a message asking
// to be signed or encrypted fails before any byte is delivered or filed, in
// every mode, telling which.
TEST_F(SmimeSend, WithoutTheUsersCertificateNothingIsWritten) {
  // A validity of -1 days ends yesterday, so the certificate is expired from the start. It carries
  // the user's address, so the expiry is what should be reported.
  ASSERT_TRUE(people.pki.Issue("old", "/O=Example/CN=Old Alice/emailAddress=alice@example.com", "ca", 9,
                               smimetest::kUserExt, {"-days", "-1", "-sha1"}));
  std::vector<uint8_t> der = people.pki.Der("old");
  SecDatum d = certtest::Item(der);
  // Imported as temporary first and then made permanent under "Old Alice", the nickname by which
  // the preference picks it below. The reference held here is dropped after that.
  SecCertificate* old = SCERTDB_ImportTempCert(SCERTDB_GetDefault(), &d, nullptr, 0, 1);
  ASSERT_NE(old, nullptr);
  SecTrustWords none = {0, 0, 0};
  ASSERT_EQ(SCERTDB_MakePermanent(old, "Old Alice", &none), 0);
  SCERT_Release(old);
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(cvtest::FreePort())).c_str());
  const struct {
    const char* nickname;
    int status;
    const char* told;
  } owners[] = {{nullptr, SECERR_NO_EMAIL_CERT, "email certificate"},
                {"Old Alice", SECERR_EXPIRED_CERTIFICATE, "certificate has expired"}};
  for (const auto& owner : owners) {
    SCOPED_TRACE(owner.nickname ? owner.nickname : "none");
    if (owner.nickname) PREF_WriteString("security.default_mail_cert", owner.nickname);
    else PREF_ClearUserPref("security.default_mail_cert");
    // Encryption alone needs the user's certificate too, since the message is also encrypted to
    // her.
    for (int option : {MSG_OptEncrypt, MSG_OptSign}) {
      for (MSG_SendMode mode : {MSG_DeliverNow, MSG_QueueForLater, MSG_SaveAsDraft}) {
        MSG_CompositionFields* fields = Fields("bob@example.com");
        fields->SetFlag(option, true);
        SendResult result;
        MSG_SendComposition(pane, &result, fields, false, false, mode, "text/plain", "secret", 6, nullptr, nullptr,
                            RecordExit);
        RunUntil(result);
        EXPECT_EQ(result.calls, 1);
        EXPECT_EQ(result.status, owner.status);
        EXPECT_NE(result.text.find(owner.told), std::string::npos) << result.text;
        EXPECT_EQ(TempFileCount(), 0);
        delete fields;
      }
    }
  }
  // A folder file may have been created; what must not be there is a message, so a missing file
  // and an empty one both pass.
  EXPECT_FALSE(access((dir / "Drafts").c_str(), F_OK) == 0 && !cvtest::ReadFile(dir / "Drafts").empty());
  EXPECT_FALSE(access((dir / "Unsent Messages").c_str(), F_OK) == 0 &&
               !cvtest::ReadFile(dir / "Unsent Messages").empty());
}

std::vector<const char*> gPasswords;
char* ScriptedPassword(SecSlot*, int, void*) {
  // An empty list stands for the user cancelling the prompt.
  if (gPasswords.empty()) return nullptr;
  const char* next = gPasswords.front();
  gPasswords.erase(gPasswords.begin());
  return strdup(next);
}

// Signing with the key on a token logged out asks for its password: the
// right one (after a wrong one too) signs, the token staying in use; a
// cancel or a wrong one ends the send telling the password, not that the
// key is missing, and nothing is written.
TEST_F(SmimeSend, TheKeyPasswordAskedForSignsOrFailsTellingThePassword) {
  P11W_SetPasswordHook(ScriptedPassword);
  // Its destructor takes the hook away on every way out of the test, including an ASSERT that
  // returns early.
  struct Unhook {
    ~Unhook() { P11W_SetPasswordHook(nullptr); }
  } unhook;
  struct Case {
    const char* name;
    std::vector<const char*> answers;
    int status;
  };
  // The answers are used up from the front, and what follows the last one is a cancel: {"0000"} is
  // one wrong password, then a cancel.
  const Case cases[] = {{"right", {"1234"}, 0},
                        {"cancelled", {}, SECERR_BAD_PASSWORD},
                        {"wrong then cancelled", {"0000"}, SECERR_BAD_PASSWORD},
                        {"wrong then right", {"0000", "1234"}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SecSlot* slot = P11W_FindSlotByTokenName("Card");
    ASSERT_NE(slot, nullptr);
    // A round that signed leaves the token logged in, and the next would then not ask for a
    // password.
    P11W_Logout(slot);
    P11W_ReleaseSlot(slot);
    gPasswords = c.answers;
    MSG_CompositionFields* fields = Fields("bob@example.com");
    fields->SetFlag(MSG_OptSign, true);
    SendResult result;
    std::string message = Build(fields, &result);
    // Anything left over means the password was asked for fewer times than scripted, for example
    // giving up after "0000" without trying "1234".
    EXPECT_TRUE(gPasswords.empty());
    EXPECT_EQ(result.status, c.status) << result.text;
    if (c.status == 0) {
      std::string content;
      EXPECT_TRUE(Verify(message, &content)) << message;
    } else {
      EXPECT_NE(result.text.find("password"), std::string::npos) << result.text;
    }
    EXPECT_EQ(TempFileCount(), 0);
    delete fields;
  }
}

// Forwarding an encrypted message as an attachment: the attachment is the
// decrypted message, and the outgoing message is encrypted in turn.
TEST_F(SmimeSend, ForwardingAnEncryptedMessageEncryptsTheForward) {
  // Ties the eml extension to message/rfc822, so that the file URL is attached as a message and
  // not as plain data. The line sits in an array because the parser takes a writable string.
  char line[] = "type=message/rfc822 exts=eml desc=\"Mail message\"";
  char* source = nullptr;
  NET_ParseMimeTypesLine(line, true, true, &source);
  MIME_RegisterMessageConverters();
  const std::string original = dir / "secret.eml";
  // Encrypted to Alice alone: she can open it when it is attached, while Bob could not read it if
  // it were passed on as it is.
  cvtest::WriteFile(original, people.Encrypt({"alice"}, "Content-Type: text/plain\n\nThe vault code is 1234.\n",
                                             "From: Bob <bob@example.com>\nTo: alice@example.com\nSubject: code\n"));
  std::string url = "file://" + original;
  // The second, zeroed entry ends the list.
  MSG_AttachmentSpec specs[2] = {};
  specs[0].url = url.c_str();
  // MSG_OptEncrypt is not set here; the encryption of the result comes from the attachment.
  MSG_CompositionFields* fields = Fields("bob@example.com");
  SendResult result;
  MSG_SendWithAttachmentSpecs(pane, &result, fields, false, true, "text/plain", kBody, int32_t(std::strlen(kBody)),
                              specs, nullptr, RecordExit);
  RunUntil(result);
  ASSERT_EQ(result.status, 0) << result.text;
  std::string message = cvtest::ReadFile(result.text);
  XP_FileUnlink(result.text.c_str(), XPFile_MailTemp);
  EXPECT_EQ(Shape(message), "application/x-pkcs7-mime|smime.p7m base64 S/MIME Encrypted Message");
  std::string inner = Decrypt(message, "bob");
  EXPECT_NE(inner.find("The vault code is 1234."), std::string::npos) << inner;
  // The wrapper's filename in here would mean that the attachment went out still encrypted to
  // Alice.
  EXPECT_EQ(inner.find("smime.p7m"), std::string::npos) << inner;
  delete fields;
}

}  // namespace
}  // namespace composetest
