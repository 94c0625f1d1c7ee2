// Client certificates against this program's SSL 3.0 server asking for one
// (the system's openssl speaks no SSL 3.0): openssl makes the authority,
// the user certificates (one expired, by `openssl ca`) and their PKCS #12
// files, which go into the built-in token. The dialogs run through the real
// HTML dialog engine with windows, timers and display stream as doubles;
// the answers are the posts their pages make.
#include <gtest/gtest.h>
#include "security/ssl/tests/ssltest.h"
#include "security/ui/tests/dialogfixture.h"

#include <sys/wait.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "security/ssl/secname.h"
#include "security/ui/suicertdlg.h"
#include "security/ui/suiclientauth.h"
#include "security/ui/suihtmldlg.h"
#include "security/ui/suiint.h"
#include "security/ui/suipkcs12.h"

namespace {

// The server's side of one connection, as its child process reports it.
struct Served {
  int32_t rc = -1;
  int32_t error = 0;
  std::string peer;  // the client certificate's common name
};

struct ClientAuth : suitest::DialogFixture {
  ssltest::Identity server;
  std::vector<uint8_t> caSubject, otherSubject;

  void SetUp() override {
    suitest::DialogFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    SSOCK_InitSecurity();
    SSOCK_ApplyBuiltinPolicy();
    SUI_SetDefaultPersonalCert(nullptr);
    ASSERT_TRUE(server.Make(pki, "srv", "/CN=localhost/O=Test Site", 1024));
    ASSERT_TRUE(pki.Root("other", "/CN=Other CA"));
    caSubject = Subject("ca");
    otherSubject = Subject("other");
    ImportUser("alice", "Alice");
    // An expired certificate of the same authority, with a renewal address.
    cvtest::WriteFile(pki.Path("ca.cnf"),
                      "[ca]\ndefault_ca=d\n[d]\ndatabase=" + pki.Path("index.txt") + "\nnew_certs_dir=" + pki.dir() +
                          "\nserial=" + pki.Path("serial") +
                          "\ndefault_md=sha1\npolicy=p\nunique_subject=no\n[p]\ncommonName=supplied\n[ext]\n" +
                          suitest::kUserExt + "\n2.16.840.1.113730.1.7=ASN1:IA5STRING:https://ca.example/renew?\n");
    cvtest::WriteFile(pki.Path("index.txt"), "");
    cvtest::WriteFile(pki.Path("serial"), "0A03\n");
    ASSERT_TRUE(pki.Key("old"));
    ASSERT_TRUE(pki.Run(
        {"req", "-new", "-key", pki.Path("old.key"), "-subj", "/O=Example/CN=Old", "-out", pki.Path("old.csr")}));
    ASSERT_TRUE(pki.Run({"ca", "-batch", "-config", pki.Path("ca.cnf"), "-cert", pki.Path("ca.pem"), "-keyfile",
                         pki.Path("ca.key"), "-in", pki.Path("old.csr"), "-out", pki.Path("old.pem"), "-startdate",
                         "20200101000000Z", "-enddate", "20200201000000Z", "-extensions", "ext", "-notext"}));
    ImportUser("old", "Old");
  }
  void TearDown() override {
    SUI_SetDefaultPersonalCert(nullptr);
    SSOCK_ClearServerConfig();
    SSOCK_FlushSessionCache();
    suitest::DialogFixture::TearDown();
  }
  std::vector<uint8_t> Subject(const std::string& name) {
    std::vector<uint8_t> der = pki.Der(name);
    SecDatum item = {0, der.data(), uint32_t(der.size())}, subject = {};
    EXPECT_EQ(SCERT_ExtractSubject(&item, &subject), 0);
    std::vector<uint8_t> out(subject.data, subject.data + subject.len);
    SMEM_Free(subject.data);
    return out;
  }
  void ImportUser(const std::string& file, const std::string& nickname) {
    std::string p12 = pki.Path(file + ".p12");
    ASSERT_TRUE(pki.Run({"pkcs12", "-export", "-legacy", "-in", pki.Path(file + ".pem"), "-inkey",
                         pki.Path(file + ".key"), "-name", nickname, "-passout", "pass:pw", "-out", p12}));
    std::vector<uint8_t> bytes = pki.File(file + ".p12");
    SuiPkcs12Import request{};
    request.slot = P11W_AddRefSlot(slot);
    request.keep = true;
    request.password = "pw";
    request.data = bytes.data();
    request.dataLength = uint32_t(bytes.size());
    int cancelled = 0;
    int rc = SUI_ImportPkcs12(&request, &cancelled);
    P11W_ReleaseSlot(request.slot);  // a kept request is the caller's
    ASSERT_EQ(rc, 0) << request.error;
    ASSERT_TRUE(Has(nickname.c_str()));
  }
  // A server process for `count` connections at once, naming the given
  // authorities in its certificate request; each reports through a pipe.
  struct Server {
    ssltest::Listener listener;
    pid_t child = -1;
    int report = -1;
    std::vector<Served> Join(int count) {
      std::vector<Served> out;
      for (int i = 0; i < count; i++) {
        Served s;
        int32_t head[3];
        if (read(report, head, sizeof head) != sizeof head) break;
        s.rc = head[0];
        s.error = head[1];
        s.peer.resize(size_t(head[2]));
        if (head[2] && read(report, s.peer.data(), size_t(head[2])) != head[2]) break;
        out.push_back(s);
      }
      return out;
    }
    ~Server() {
      if (report >= 0) close(report);
      if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
      }
    }
  };
  void Start(Server& s, int count, const std::vector<const std::vector<uint8_t>*>& names) {
    std::vector<SecDatum> items;
    for (const auto* n : names) items.push_back({0, const_cast<uint8_t*>(n->data()), uint32_t(n->size())});
    SecDatum der = {0, server.der.data(), uint32_t(server.der.size())};
    ASSERT_EQ(SSOCK_ConfigureServer(&der, server.key, nullptr, 0, items.data(), int(items.size())), 0);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    s.child = fork();
    ASSERT_GE(s.child, 0);
    if (s.child == 0) {
      close(p[0]);
      for (int i = 0; i < count; i++) {
        int fd = accept(s.listener.fd, nullptr, nullptr);
        if (fork() != 0) {
          close(fd);
          continue;
        }
        int32_t head[3] = {-1, 0, 0};
        std::string peer;
        if (ssltest::Secure(fd, true) == 0 && SSOCK_SetOption(fd, SSOCK_OPT_REQUEST_CLIENT_CERT, 1) == 0) {
          head[0] = SSOCK_ForceHandshake(fd);
          head[1] = SERR_Get();
          if (SecCertificate* c = head[0] == 0 ? SSOCK_GetPeerCertificate(fd) : nullptr) {
            char* cn = SNAME_GetCommonName(&c->subject);
            peer = cn ? cn : "";
            SMEM_Free(cn);
            SCERT_Release(c);
          }
          if (head[0] == 0) ssltest::WriteAll(fd, ssltest::ReadAll(fd, 4) + "!");
        }
        head[2] = int32_t(peer.size());
        std::string msg(reinterpret_cast<const char*>(head), sizeof head);
        msg += peer;
        if (write(p[1], msg.data(), msg.size()) < 0) _exit(1);
        SSOCK_Close(fd);
        _exit(0);
      }
      while (wait(nullptr) > 0) {
      }
      _exit(0);
    }
    close(p[1]);
    s.report = p[0];
  }
  // A client socket with the security front end's hooks for the window;
  // the server's certificate is taken as it is.
  int Connect(Server& s) {
    int fd = ssltest::ConnectTo(s.listener.port);
    EXPECT_EQ(ssltest::Secure(fd, false), 0);
    EXPECT_EQ(SUI_AttachSocketToContext_(fd, "localhost", &window), 0);
    SSOCK_SetAuthCertificateHook(fd, ssltest::AcceptAll, nullptr);
    return fd;
  }
  // After a resumed handshake: the echo works.
  static bool Talks(int fd) { return ssltest::WriteAll(fd, "ping") && ssltest::ReadAll(fd, 5) == "ping!"; }
};

TEST_F(ClientAuth, TwoSocketsWaitOnOneChoiceAndBothSendTheChosenCertificate) {
  Server s;
  Start(s, 2, {&caSubject});
  int a = Connect(s), b = Connect(s);
  EXPECT_EQ(SSOCK_ForceHandshake(a), -2);
  EXPECT_EQ(SSOCK_ForceHandshake(b), -2);
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(rec.shown[0].title, 16541);
  SecCertificate* serverCert = SSOCK_GetPeerCertificate(a);
  ASSERT_NE(serverCert, nullptr);
  EXPECT_EQ(SUI_ClientAuthWaiterCount(serverCert), 2);
  const std::string& page = LastPage();
  EXPECT_NE(page.find("<option>Alice\\n"), std::string::npos) << page;
  EXPECT_NE(page.find("<option>Old (expired)\\n"), std::string::npos);
  EXPECT_NE(page.find("Test Site"), std::string::npos);         // the server certificate's organization
  EXPECT_EQ(page.find("0-bit secret key"), std::string::npos);  // the cipher chosen so far
  // More Info shows the server's certificate and keeps the choice.
  Answer(rec.shown[0].state, "button=More+Info...");
  EXPECT_EQ(LastTitle(), 16517);
  Answer(rec.shown[0].state, "cert=Alice&button=Continue");
  EXPECT_EQ(SUI_ClientAuthWaiterCount(serverCert), 0);
  SCERT_Release(serverCert);
  EXPECT_TRUE(Talks(a));
  EXPECT_TRUE(Talks(b));
  SSOCK_Close(a);
  SSOCK_Close(b);
  std::vector<Served> served = s.Join(2);
  ASSERT_EQ(served.size(), 2u);
  for (const Served& one : served) {
    EXPECT_EQ(one.rc, 0) << one.error;
    EXPECT_EQ(one.peer, "Alice");
  }
}

TEST_F(ClientAuth, AnExpiredChoiceAsksAgainAndContinueSendsIt) {
  // Continue sends the expired certificate; Cancel, and Renew (which opens
  // the renewal page with the serial number), stop the connection.
  struct Case {
    const char* answer;
    bool sent;
  } cases[] = {{"button=Continue", true}, {"button=Cancel", false}, {"button=Renew", false}};
  for (const Case& k : cases) {
    rec.shown.clear();
    rec.opened.clear();
    Server s;
    Start(s, 1, {&caSubject});
    int fd = Connect(s);
    ASSERT_EQ(SSOCK_ForceHandshake(fd), -2);
    ASSERT_EQ(rec.shown.size(), 1u);
    Answer(rec.shown[0].state, "cert=Old+%28expired%29&button=Continue");
    ASSERT_EQ(rec.shown.size(), 2u);
    EXPECT_EQ(rec.shown[1].title, 16579);
    EXPECT_NE(LastPage().find("value=\"Renew\""), std::string::npos);
    EXPECT_NE(LastPage().find("Feb 01, 2020"), std::string::npos) << LastPage();
    Answer(rec.shown[1].state, k.answer);
    EXPECT_EQ(Talks(fd), k.sent) << k.answer;
    SSOCK_Close(fd);
    std::vector<Served> served = s.Join(1);
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].peer, k.sent ? "Old" : "") << k.answer;
    if (std::string(k.answer) == "button=Renew") {
      ASSERT_EQ(rec.opened.size(), 1u);
      EXPECT_EQ(rec.opened[0], "_CA_RENEW https://ca.example/renew?0a03");
    } else {
      EXPECT_TRUE(rec.opened.empty());
    }
  }
}

TEST_F(ClientAuth, NoAcceptableCertificateOrCancelGoesOnWithoutOne) {
  // Only another authority is acceptable: the notice, and OK goes on
  // without a certificate (this server then refuses the handshake, having
  // been told there is none).
  {
    Server s;
    Start(s, 1, {&otherSubject});
    int fd = Connect(s);
    ASSERT_EQ(SSOCK_ForceHandshake(fd), -2);
    ASSERT_EQ(rec.shown.size(), 1u);
    EXPECT_EQ(rec.shown[0].title, 16540);
    EXPECT_NE(LastPage().find("localhost"), std::string::npos);
    Answer(rec.shown[0].state, "button=OK");
    EXPECT_FALSE(Talks(fd));
    SSOCK_Close(fd);
    std::vector<Served> served = s.Join(1);
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].error, SSLERR_NO_CERTIFICATE);
  }
  // Cancel in the choice: the same; a choice that matches nothing fails
  // the connection without telling the server anything.
  for (const char* answer : {"button=Cancel", "cert=Nobody&button=Continue"}) {
    rec.shown.clear();
    Server s;
    Start(s, 1, {&caSubject});
    int fd = Connect(s);
    ASSERT_EQ(SSOCK_ForceHandshake(fd), -2);
    ASSERT_EQ(rec.shown.size(), 1u);
    Answer(rec.shown[0].state, answer);
    EXPECT_FALSE(Talks(fd));
    SSOCK_Close(fd);
    std::vector<Served> served = s.Join(1);
    ASSERT_EQ(served.size(), 1u);
    EXPECT_NE(served[0].rc, 0);
    if (std::string(answer) == "button=Cancel") {
      EXPECT_EQ(served[0].error, SSLERR_NO_CERTIFICATE);
    } else {
      EXPECT_NE(served[0].error, SSLERR_NO_CERTIFICATE);
    }
  }
}

TEST_F(ClientAuth, TheDefaultSettingPicksUnaskedAndHeadNeverAsks) {
  // "Select Automatically": the valid certificate under an acceptable
  // authority; a nickname: that certificate (when it is valid now).
  struct Case {
    const char* setting;
    int mode;
    const char* sent;  // null: asks
  } cases[] = {
      {"Select Automatically", 1, "Alice"}, {"Alice", 2, "Alice"}, {"Old", 2, nullptr}, {"Ask Every Time", 0, nullptr}};
  for (const Case& k : cases) {
    rec.shown.clear();
    SUI_SetDefaultPersonalCert(k.setting);
    EXPECT_EQ(SUI_DefaultPersonalCertMode(), k.mode);
    Server s;
    Start(s, 1, {&caSubject});
    int fd = Connect(s);
    int rc = SSOCK_ForceHandshake(fd);
    if (k.sent) {
      EXPECT_EQ(rc, 0) << k.setting;
      EXPECT_TRUE(rec.shown.empty());
      EXPECT_TRUE(Talks(fd));
    } else {
      EXPECT_EQ(rc, -2) << k.setting;
      ASSERT_EQ(rec.shown.size(), 1u);
      Answer(rec.shown[0].state, "cert=Alice&button=Continue");
      EXPECT_TRUE(Talks(fd));
    }
    SSOCK_Close(fd);
    std::vector<Served> served = s.Join(1);
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].peer, "Alice") << k.setting;
  }
  // A HEAD request is never asked about.
  SUI_SetDefaultPersonalCert(nullptr);
  rec.shown.clear();
  Server s;
  Start(s, 1, {&caSubject});
  int fd = Connect(s);
  SUI_FlagSecureHead_(fd);
  EXPECT_LT(SSOCK_ForceHandshake(fd), 0);
  EXPECT_TRUE(rec.shown.empty());
  SSOCK_Close(fd);
  s.Join(1);
}

TEST(ClientAuthNames, NamesWithAndWithoutTheirOwnHeaderReadAlike) {
  std::vector<uint8_t> name = certtest::NameDer({{certtest::kO, 0x13, "Big CA, Inc."}, {certtest::kCN, 0x13, "Root"}});
  std::vector<uint8_t> bare(name.begin() + 2, name.end());
  SecDatum items[] = {{0, name.data(), uint32_t(name.size())}, {0, bare.data(), uint32_t(bare.size())}};
  SecCaNameList list = {2, items};
  std::vector<std::string> texts = SUI_CANamesToText(&list);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], texts[1]);
  EXPECT_NE(texts[0].find("Root"), std::string::npos);
  EXPECT_TRUE(SUI_CANamesToText(nullptr).empty());
}

}  // namespace
