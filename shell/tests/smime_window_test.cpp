// S/MIME mail read in the running program: `corvanis -mail` under Xvfb on an
// IMAP profile (Debian's dovecot) whose certificate and key databases hold
// the user's certificate and key. The first message, signed and encrypted,
// asks for the key database's password once and shows the combined stamp's
// picture; a click on each other message shows its own stamp. The messages
// are made by openssl under a root the databases trust.
#include <gtest/gtest.h>
#include "tests/support/dovecot_fixture.h"
#include "tests/support/mailpanes.h"
#include "tests/support/pkitest.h"
#include "tests/support/testsupport.h"
#include "tests/support/wmclose.h"
#include "tests/support/xprogram.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "prefs/prefobscure.h"
#include "security/ssl/cert.h"
#include "security/ssl/keydb.h"
#include "security/ssl/pkcs12.h"
#include "security/token/p11wrap.h"
#include "security/token/secrand.h"
#include "security/ui/suipkcs12.h"
#include "xview/xvicon.h"

namespace {

// Drives the mail program from outside and judges it by the pixels on its screen. The test first
// prepares all that the program will read: MakeSecurityDatabases fills and closes the key and
// certificate databases, openssl makes the messages, and the IMAP server and preferences are set
// up. Only then does the program start, since it must find these in place. From there on the test
// types and clicks through its own X connection and polls with ShowsPicture until the expected
// stamp appears.
const char* kUserExt = "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=emailProtection";
// The built-in pictures of the stamps.
enum Stamp {
  // These values go unchanged to fe_BuiltinIconBits as picture numbers, so they must match its
  // numbering.
  kAttached = 118,         // "internal-smime-attached"
  kSigned = 119,           // "internal-smime-signed"
  kEncrypted = 120,        // "internal-smime-encrypted"
  kEncryptedSigned = 121,  // "internal-smime-encrypted-signed"
  kSignedBad = 122,        // "internal-smime-signed-bad"
  kEncryptedBad = 123,     // "internal-smime-encrypted-bad"
};

// The profile's cert7.db and key3.db as the program finds them: the root
// trusted for mail, Alice's certificate and her key under a password.
void MakeSecurityDatabases(certtest::Pki& pki, const std::string& profile, const std::string& password) {
  SRAND_EnsureGlobal();
  auto db = std::make_unique<certtest::Db>(profile);
  SecKeyDB* keys = SKEYDB_OpenFixed(0, (profile + "/key3.db").c_str());
  ASSERT_NE(keys, nullptr);
  SKEYDB_SetDefault(keys);
  // The module list is shut down and built again after the token database is switched, so that the
  // internal slot works on the new key3.db. The previous database is kept in order to be put back
  // at the end.
  const SecTokenDatabase* before = P11W_SetTokenDatabase(SKEYDB_TokenDatabase());
  P11W_ShutdownModuleListForTest();
  P11W_InitModuleList(nullptr);
  SecSlot* slot = P11W_InternalKeySlot();
  ASSERT_NE(slot, nullptr);
  // A new key database has no password yet: set it from the empty one, then log in so that the
  // import can store the private key.
  ASSERT_EQ(P11W_InitUserPassword(slot, "", password.c_str()), 0);
  ASSERT_EQ(P11W_Login(slot, password.c_str()), 0);
  SPKCS12_ResetPolicyForTest();
  SPKCS12_ApplyPolicy();
  SPKCS12_EnableCipher(0x20001, 1);
  // The PKCS #12 file has a password of its own, "file pw", unrelated to the "tokenpw" that guards
  // the key database. The -legacy option makes openssl use its older encryption algorithms for the
  // file.
  ASSERT_TRUE(pki.Run({"pkcs12", "-export", "-legacy", "-in", pki.Path("alice.pem"), "-inkey", pki.Path("alice.key"),
                       "-name", "Alice", "-passout", "pass:file pw", "-out", pki.Path("alice.p12")}));
  std::string file = cvtest::ReadFile(pki.Path("alice.p12"));
  SuiPkcs12Import request{};
  // The request holds its own reference to the slot, released apart from the one taken by
  // P11W_InternalKeySlot.
  request.slot = P11W_AddRefSlot(slot);
  request.keep = true;
  request.password = "file pw";
  // This points into the string's buffer, so the string must stay alive and unchanged until the
  // import returns.
  request.data = reinterpret_cast<const uint8_t*>(file.data());
  request.dataLength = uint32_t(file.size());
  int cancelled = 0;
  EXPECT_EQ(SUI_ImportPkcs12(&request, &cancelled), 0) << request.error;
  P11W_ReleaseSlot(request.slot);  // a kept request is the caller's
  std::vector<uint8_t> der = pki.Der("ca");
  SecDatum d = certtest::Item(der);
  // The root enters as a temporary certificate first; SCERTDB_MakePermanent then writes it to the
  // database with its trust.
  SecCertificate* root = SCERTDB_ImportTempCert(&db->db, &d, nullptr, 0, 1);
  ASSERT_NE(root, nullptr);
  SecTrustWords trust = {0x18, 0x18, 0x18};
  EXPECT_EQ(SCERTDB_MakePermanent(root, "root", &trust), 0);
  SCERT_Release(root);
  // Take down in reverse: the slot and module list go before the key database under them, and the
  // default pointer is cleared before SKEYDB_Close.
  P11W_Logout(slot);
  P11W_ReleaseSlot(slot);
  P11W_ShutdownModuleListForTest();
  P11W_SetTokenDatabase(before);
  SKEYDB_SetDefault(nullptr);
  SKEYDB_Close(keys);
  db.reset();
  SPKCS12_ResetPolicyForTest();
}

// Whether the built-in picture shows anywhere in the window, pixel for
// pixel where the picture is opaque (a TrueColor screen shows the palette's
// colours exactly).
bool ShowsPicture(Display* display, Window window, int icon) {
  const fe_IconBits* bits = fe_BuiltinIconBits(icon);
  if (!bits || !bits->indices) return false;
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, window, &a)) return false;
  // The image of a window includes its visible child windows of the same depth, so the stamp is
  // found even when a child widget draws it.
  XImage* image = XGetImage(display, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return false;
  // Mask rows are padded to whole bytes: a width of 20 takes 3 bytes a row. The lowest bit is the
  // leftmost dot, so x = 10 is bit 2 of byte 1.
  const int w = bits->width, h = bits->height, rowBytes = (w + 7) / 8;
  struct Dot {
    int x, y;
    unsigned long pixel;
  };
  // The opaque dots are gathered once with their expected pixels, so the search below neither
  // reads the mask nor looks up colours again.
  std::vector<Dot> dots;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (bits->mask && !(bits->mask[y * rowBytes + x / 8] & (1 << (x % 8)))) continue;
      const uint16_t* c = fe_iconPalette[bits->indices[y * w + x]];
      // The palette has 16 bits a channel and the screen 8, so the high bytes are packed as red,
      // green, blue: 0xCCCC, 0x9999, 0 becomes 0xCC9900.
      dots.push_back({x, y, (unsigned long)((c[0] >> 8) << 16 | (c[1] >> 8) << 8 | (c[2] >> 8))});
    }
  bool found = false;
  // Try the offsets at which the picture fits whole; one larger than the window is never found.
  // The comparison stops at the first dot that differs, and a match means that it reached the end
  // of the list.
  for (int oy = 0; oy + h <= a.height && !found; ++oy)
    for (int ox = 0; ox + w <= a.width && !found; ++ox) {
      size_t i = 0;
      while (i < dots.size() && (XGetPixel(image, ox + dots[i].x, oy + dots[i].y) & 0xffffff) == dots[i].pixel) ++i;
      found = i == dots.size();
    }
  XDestroyImage(image);
  return found;
}

// Ends without the blank line that closes a header block, so the MIME headers openssl writes, or
// those the caller adds, continue the same block. The subject also makes the Message-ID, so it
// must be unique among the messages.
std::string Headers(const std::string& from, const std::string& subject, int day) {
  return "From: " + from + "\r\nTo: alice@example.com\r\nSubject: " + subject + "\r\nDate: Mon, " +
         std::to_string(day) + " Jan 2006 10:00:00 +0000\r\nMessage-ID: <" + subject + "@example.com>\r\n";
}

TEST(SmimeWindow, EachMessageShowsItsStamp) {
  cvtest::Xvfb xvfb;
  // A depth of 24 gives the 8-bit channels that ShowsPicture compares.
  ASSERT_TRUE(xvfb.Start("1024x768x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
  certtest::Pki pki;
  REQUIRE_OPENSSL(pki);
  ASSERT_TRUE(pki.Root("ca", "/O=Test/CN=Root", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign"));
  // The certificates carry the addresses used in the From lines. Bob's key is never imported,
  // which the "lost" message relies on.
  for (auto [name, serial] : {std::pair<const char*, int>{"alice", 2}, {"bob", 3}})
    ASSERT_TRUE(pki.Issue(name, std::string("/O=Example/CN=") + name + "/emailAddress=" + name + "@example.com", "ca",
                          serial, kUserExt, {"-days", "365", "-sha1"}));
  cvtest::TempDir home{"smimewindow"};
  const std::string profile = home / ".corvanis";
  mkdir(profile.c_str(), 0700);
  // A failed ASSERT inside the helper returns from the helper alone; this wrapper stops the test
  // as well.
  ASSERT_NO_FATAL_FAILURE(MakeSecurityDatabases(pki, profile, "tokenpw"));

  // The body starts with its own Content-Type because openssl signs and encrypts the text as a
  // complete MIME part.
  cvtest::WriteFile(pki.Path("body.txt"), "Content-Type: text/plain\r\n\r\nThe plans are attached to nothing.\r\n");
  auto sign = [&](const std::string& in, const std::string& out) {
    return pki.Run({"smime", "-sign", "-md", "sha1", "-signer", pki.Path("alice.pem"), "-inkey", pki.Path("alice.key"),
                    "-in", pki.Path(in), "-out", pki.Path(out)});
  };
  auto encrypt = [&](const std::string& in, const std::string& out, const std::string& to) {
    return pki.Run({"smime", "-encrypt", "-des3", "-in", pki.Path(in), "-out", pki.Path(out), pki.Path(to + ".pem")});
  };
  ASSERT_TRUE(sign("body.txt", "signed.txt"));
  // Sealing takes the signed output as its input, so decryption uncovers a signed part and both
  // properties show in one stamp.
  ASSERT_TRUE(encrypt("signed.txt", "sealed.txt", "alice"));
  ASSERT_TRUE(encrypt("body.txt", "locked.txt", "alice"));
  ASSERT_TRUE(encrypt("body.txt", "lost.txt", "bob"));
  ASSERT_TRUE(pki.Run({"crl2pkcs7", "-nocrl", "-certfile", pki.Path("alice.pem"), "-out", pki.Path("certs.p7")}));
  std::string pem = cvtest::ReadFile(pki.Path("certs.p7"));
  // Keep just the base64 between the PEM lines: from the character after the first newline up to
  // the END marker.
  const size_t from = pem.find('\n') + 1, to = pem.find("-----END");
  const std::string alice = "Alice <alice@example.com>";
  // "forged" reuses the signed text of "signed" under Bob's From line, so it differs in sender and
  // not in signature. "lost" is encrypted to Bob alone, so Alice's key cannot open it.
  struct Case {
    std::string subject;
    Stamp stamp;
    std::string message;
  };
  // In date order, as the list shows them.
  const std::vector<Case> cases = {
      {"sealed", kEncryptedSigned, Headers(alice, "sealed", 2) + cvtest::ReadFile(pki.Path("sealed.txt"))},
      {"signed", kSigned, Headers(alice, "signed", 3) + cvtest::ReadFile(pki.Path("signed.txt"))},
      {"forged", kSignedBad, Headers("Bob <bob@example.com>", "forged", 4) + cvtest::ReadFile(pki.Path("signed.txt"))},
      {"locked", kEncrypted, Headers(alice, "locked", 5) + cvtest::ReadFile(pki.Path("locked.txt"))},
      {"lost", kEncryptedBad, Headers(alice, "lost", 6) + cvtest::ReadFile(pki.Path("lost.txt"))},
      {"certs", kAttached,
       Headers(alice, "certs", 7) +
           "MIME-Version: 1.0\r\nContent-Type: application/pkcs7-mime; smime-type=certs-only; name=smime.p7c\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" +
           pem.substr(from, to - from)},
  };
  cvtest::DovecotImap server;
  ASSERT_TRUE(server.Start()) << server.error() << " (install dovecot-imapd: scripts/setup)";
  for (const Case& c : cases) ASSERT_TRUE(server.Save("INBOX", c.message)) << server.error();

  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  char* obscured = SUI_ObscureString(cvtest::DovecotImap::kPassword);
  ASSERT_TRUE(cvtest::WriteFile(profile + "/preferences.js", cvtest::ImapProfilePrefs(home.path(), host, obscured)));
  free(obscured);

  cvtest::ProgramRun run;
  Display* display = nullptr;
  Window window = cvtest::StartMailProgram(&run, CV_CORVANIS, xvfb.display(), home.path(), &display);
  ASSERT_NE(window, static_cast<Window>(None)) << run.Output();
  // The first message shows; its key asks for the database's password.
  Window prompt = None;
  ASSERT_TRUE(
      cvtest::WaitUntil([&] { return (prompt = cvtest::ViewableTopLevel(display, "password_popup")) != None; }, 60000))
      << run.Output();
  std::vector<cvtest::WindowArea> parts;
  cvtest::ViewableAreas(display, prompt, &parts);
  const cvtest::WindowArea* field = nullptr;
  // Take the widest part 20 to 50 pixels high, leaving out the prompt itself: a 300 by 30 entry
  // wins over an 80 by 30 button.
  for (const cvtest::WindowArea& p : parts)
    if (p.window != prompt && p.height >= 20 && p.height <= 50 && (!field || p.width > field->width)) field = &p;
  ASSERT_NE(field, nullptr) << "no password field";
  cvtest::ClickAt(display, field->rootX + 10, field->rootY + field->height / 2);
  // TypeKeys types no space.
  cvtest::TypeKeys(display, "tokenpw", {"Return"});
  EXPECT_TRUE(cvtest::WaitUntil([&] { return ShowsPicture(display, window, kEncryptedSigned); }, 60000))
      << run.Output();
  // The picture for encryption alone must be absent, which shows that the inner signature was
  // noticed too.
  EXPECT_FALSE(ShowsPicture(display, window, kEncrypted));

  // The list's lines: its heading and one a message.
  cvtest::MailPanes panes;
  std::vector<std::pair<int, int>> listed;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        // Panes and lines are measured afresh on each try, because the list may still be filling.
        // Bands under 3 pixels high are not counted, and six messages with the heading make 7
        // lines.
        if (!cvtest::FindMailPanes(display, window, &panes)) return false;
        listed.clear();
        for (const auto& band : cvtest::TextBands(display, panes.messages, 30, panes.messages.width / 4, 1))
          if (band.second - band.first >= 3) listed.push_back(band);
        return listed.size() == cases.size() + 1;
      },
      60000))
      << listed.size() << " lines";
  for (size_t i = 1; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].subject);
    cvtest::ClickAt(display, panes.messages.rootX + 60,
                    panes.messages.rootY + (listed[i + 1].first + listed[i + 1].second) / 2);
    // Each stamp differs from the one before: the earlier message is gone.
    EXPECT_TRUE(cvtest::WaitUntil(
        [&] {
          return ShowsPicture(display, window, cases[i].stamp) && !ShowsPicture(display, window, cases[i - 1].stamp);
        },
        60000))
        << run.Output();
  }
  XCloseDisplay(display);
  // Ask the program to end and give it up to 20 seconds, while the X server and the mail server
  // are still running.
  run.Signal(SIGTERM);
  run.Wait(20000);
}

}  // namespace
