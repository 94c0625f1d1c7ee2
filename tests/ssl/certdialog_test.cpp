// A server whose certificate comes from an authority the database does not
// know: the loads wait on one New Site Certificate dialog; answering it
// "for this session" lets every held load go on and the site is not asked
// about again; a HEAD request fails without a dialog. The security front
// end's own hooks and dialog engine run; the dialog windows, timers and the
// pages' display stream are doubles, and the answers are the form posts the
// pages would make.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "httptest.h"
#include "net/neterror.h"
#include "net/netload.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/rtinit.h"
#include "security/ui/suiadvisor.h"
#include "security/ui/suicertdlg.h"
#include "security/ui/suihtmldlg.h"
#include "security/ui/suiint.h"
#include "security/ui/suistartup.h"
#include "ssltest.h"

using namespace ssltest;

namespace {
std::vector<ViewContext*> g_dialogs;
std::vector<ViewContext*> g_closed;
}  // namespace

// Dialog windows: records, no X.
static ViewContext* TestNewWindowContext(ViewContext*, URLRecord*, const char*, WindowChrome*) {
  auto* c = static_cast<ViewContext*>(calloc(1, sizeof(ViewContext)));
  g_dialogs.push_back(c);
  return c;
}
static void TestCloseContextWindow(ViewContext* context) { g_closed.push_back(context); }
static const FE_AtStart kWindowDoubles([] {
  FE_WindowOps ops = {};
  ops.newWindowContext = TestNewWindowContext;
  ops.closeContextWindow = TestCloseContextWindow;
  FE_InstallWindowOps(ops);
});

namespace {

struct Timer {
  FE_TimerCallback fn;
  void* closure;
};
std::vector<Timer> g_timers;
void RunTimers() {
  std::vector<Timer> now;
  now.swap(g_timers);
  for (Timer& t : now) t.fn(t.closure);
}

// The latest page written into each dialog window.
std::map<ViewContext*, std::string> g_pages;
NetStream* PageStream(ViewContext* window, URLRecord*) {
  g_pages[window].clear();
  return NET_MakeStream(
      "page",
      [](void* w, const char* b, int32_t n) {
        g_pages[static_cast<ViewContext*>(w)].append(b, size_t(n));
        return 0;
      },
      [](void*) {}, [](void*, int) {}, [](void*) { return 1u << 20; }, window, window);
}

std::string HandleOf(const std::string& page) {
  size_t at = page.find("name=\"handle\" value=\"");
  if (at != std::string::npos) return page.substr(at + 21, 32);
  at = page.find("var sa_handle = '");
  return at == std::string::npos ? "" : page.substr(at + 17, 32);
}

struct Server {
  Listener listener;
  pid_t child = -1;
  void Start(int count) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child) return;
    // A process per connection: a held handshake does not hold the others.
    for (int i = 0; i < count; i++) {
      int fd = accept(listener.fd, nullptr, nullptr);
      if (fd < 0) continue;
      if (fork() != 0) {
        close(fd);
        continue;
      }
      if (Secure(fd, true) == 0 && SSOCK_ForceHandshake(fd) == 0) {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
          int n = SSOCK_Read(fd, buf, sizeof buf);
          if (n <= 0) break;
          request.append(buf, size_t(n));
        }
        size_t path = request.find(' ') + 1;
        std::string body = "page " + request.substr(path, request.find(" HTTP") - path);
        WriteAll(fd, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\n\r\n" + body);
      }
      SSOCK_Close(fd);
      _exit(0);
    }
    while (wait(nullptr) > 0) {
    }
    _exit(0);
  }
  ~Server() {
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
};

class CertificateDialogs : public nettest::HTTPTest {
 protected:
  Pki pki;
  std::unique_ptr<Db> db;
  Identity server;
  void SetUp() override {
    nettest::HTTPTest::SetUp();
    g_dialogs.clear();
    g_closed.clear();
    g_pages.clear();
    g_timers.clear();
    REQUIRE_OPENSSL(pki);
    db = std::make_unique<Db>(pki.dir());
    P11W_ShutdownModuleListForTest();
    P11W_InitModuleList(nullptr);
    SSOCK_InitSecurity();
    // Dialog windows switch scripting on, which starts its thread.
    static const bool runtime = (PR_Init("main", 24, 0, 0), true);
    (void)runtime;
    SUI_InstallServices();
    HDLG_RegisterModules();
    FE_EventOps events{};
    events.timerAdd = [](FE_TimerCallback fn, void* closure, uint32_t) {
      g_timers.push_back({fn, closure});
      return uint32_t(g_timers.size());
    };
    FE_InstallEventOps(events);
    sui::SetStreamFactoryForTest(PageStream);
    SSOCK_ApplyBuiltinPolicy();
    // The authority signs the server's certificate but is not in the
    // database.
    ASSERT_TRUE(pki.Root("ca", "/CN=Unknown Test CA", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign"));
    ASSERT_TRUE(server.Make(pki, "srv", "/CN=localhost/O=Test Site", 1024));
    SecDatum der = {0, server.der.data(), uint32_t(server.der.size())};
    ASSERT_EQ(SSOCK_ConfigureServer(&der, server.key, nullptr, 0, nullptr, 0), 0);
  }
  void TearDown() override {
    RunTimers();
    sui::SetStreamFactoryForTest(nullptr);
    FE_ResetEventOps();
    FE_ResetSecurityOps();
    SUI_ForgetSessionCertificates();
    nettest::HTTPTest::TearDown();
    SSOCK_ClearServerConfig();
    SSOCK_FlushSessionCache();
    P11W_ShutdownModuleListForTest();
    // The window doubles outlive their closes: the tests compare them after.
    for (ViewContext* c : g_dialogs) free(c);
    g_dialogs.clear();
    db.reset();
  }
  // Polls the loads and runs the timers until done() or 20 s.
  template <typename F>
  bool Serve(F done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      RunTimers();
      if (NET_PollConnections(-1, 2) == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
  void Answer(ViewContext* dialog, const std::string& fields) {
    std::string data = "handle=" + HandleOf(g_pages[dialog]) + "&" + fields;
    URLRecord* r = NET_AllocURLRecord("internal-panel-handler", 0);
    r->postData = strdup(data.c_str());
    r->postDataLength = int32_t(data.size());
    HDLG_HandlePanelReply(r, dialog);
    NET_ReleaseURLRecord(r);
    RunTimers();
  }
};

TEST_F(CertificateDialogs, OneDialogForThreeLoadsAndSessionAcceptanceHolds) {
  Server s;
  s.Start(5);
  std::string base = "https://localhost:" + std::to_string(s.listener.port);
  size_t exits = nettest::Exits().size();
  for (const char* path : {"/a", "/b", "/c"}) NET_BeginURLLoad(Make(base + path), 1, &window.cx, nettest::RecordExit);
  ASSERT_TRUE(Serve([&] { return !g_dialogs.empty() && !HandleOf(g_pages[g_dialogs[0]]).empty(); }));
  ViewContext* dialog = g_dialogs[0];
  // Every load waits on the one dialog.
  SecDatum der = {0, server.der.data(), uint32_t(server.der.size())};
  SecCertificate* cert = SCERTDB_ImportTempCert(&db->db, &der, nullptr, 0, 1);
  ASSERT_NE(cert, nullptr);
  EXPECT_TRUE(Serve([&] { return SUI_HeldSocketCount(cert) == 3 || nettest::Exits().size() > exits; }));
  SCERT_Release(cert);
  EXPECT_EQ(nettest::Exits().size(), exits);
  EXPECT_EQ(g_dialogs.size(), 1u);
  EXPECT_NE(g_pages[dialog].find("New Site Certificate"), std::string::npos);
  EXPECT_NE(g_pages[dialog].find("localhost"), std::string::npos);
  Answer(dialog, "button=Next%3E");
  EXPECT_NE(g_pages[dialog].find("Test Site"), std::string::npos);  // the certificate's organization
  Answer(dialog, "button=Next%3E");
  EXPECT_NE(g_pages[dialog].find("value=session checked"), std::string::npos);
  Answer(dialog, "accept=session&button=Next%3E");
  Answer(dialog, "button=Next%3E");
  Answer(dialog, "button=Finish");
  ASSERT_EQ(g_closed.size(), 1u);
  EXPECT_EQ(g_closed[0], dialog);
  ASSERT_TRUE(Serve([&] { return nettest::Exits().size() >= exits + 3; }));
  for (size_t i = exits; i < exits + 3; i++) EXPECT_GE(nettest::Exits()[i].status, 0);
  ASSERT_EQ(nettest::Captures().size(), 3u);
  // Not asked again in this session.
  URLRecord* d = Make(base + "/d");
  EXPECT_GE(Run(d), 0);
  EXPECT_EQ(g_dialogs.size(), 1u);
  EXPECT_EQ(nettest::Captures().back().bytes, "page /d");
  // The page keeps its security status, and the advisor tells of its
  // certificate.
  ASSERT_NE(d->securityInfo, nullptr);
  EXPECT_NE(d->securityStatus, 0);
  ASSERT_EQ(SUI_ShowSecurityAdvisor(&window.cx, d), 0);
  ASSERT_EQ(g_dialogs.size(), 2u);
  const std::string& advisor = g_pages[g_dialogs[1]];
  EXPECT_NE(advisor.find("var sa_info_context=5;"), std::string::npos);
  EXPECT_NE(advisor.find("var sa_nav_info_encrypted=true;"), std::string::npos);
  EXPECT_NE(advisor.find("var sa_nav_info_site_name=\"localhost\";"), std::string::npos);
  EXPECT_NE(advisor.find("Test Site"), std::string::npos);
  EXPECT_NE(advisor.find("var sa_handle = '" + HandleOf(advisor)), std::string::npos);
}

TEST_F(CertificateDialogs, CancelFailsTheLoadAndHeadNeverAsks) {
  Server s;
  s.Start(3);
  std::string base = "https://localhost:" + std::to_string(s.listener.port);
  URLRecord* head = Make(base + "/h");
  head->method = URL_HEAD;
  EXPECT_LT(Run(head), 0);
  EXPECT_TRUE(g_dialogs.empty());
  size_t exits = nettest::Exits().size();
  NET_BeginURLLoad(Make(base + "/x"), 1, &window.cx, nettest::RecordExit);
  ASSERT_TRUE(Serve([&] { return !g_dialogs.empty() && !HandleOf(g_pages[g_dialogs[0]]).empty(); }));
  Answer(g_dialogs[0], "button=Cancel");
  ASSERT_TRUE(Serve([&] { return nettest::Exits().size() > exits; }));
  EXPECT_LT(nettest::Exits().back().status, 0);
  EXPECT_TRUE(nettest::Captures().empty());
}

// "Forever" keeps the certificate with SSL trust for a valid, trusted peer,
// and the warn bit when the user asked to be warned before sending; a POST
// to a warned site then asks first, a GET does not.
class ForeverAcceptance : public CertificateDialogs, public ::testing::WithParamInterface<bool> {};

TEST_P(ForeverAcceptance, StoresTheTrustAndAPostToAWarnedSiteAsks) {
  const bool warn = GetParam();
  Server s;
  s.Start(4);
  std::string base = "https://localhost:" + std::to_string(s.listener.port);
  size_t exits = nettest::Exits().size();
  NET_BeginURLLoad(Make(base + "/a"), 1, &window.cx, nettest::RecordExit);
  ASSERT_TRUE(Serve([&] { return !g_dialogs.empty() && !HandleOf(g_pages[g_dialogs[0]]).empty(); }));
  ViewContext* wizard = g_dialogs[0];
  Answer(wizard, "button=Next%3E");
  Answer(wizard, "button=Next%3E");
  Answer(wizard, "accept=forever&button=Next%3E");
  Answer(wizard, std::string(warn ? "postwarn=yes&" : "") + "button=Next%3E");
  Answer(wizard, "button=Finish");
  ASSERT_TRUE(Serve([&] { return nettest::Exits().size() > exits; }));
  EXPECT_GE(nettest::Exits().back().status, 0);
  SecDatum der = {0, server.der.data(), uint32_t(server.der.size())};
  SecCertificate* cert = SCERTDB_LookupByDer(&db->db, &der);
  ASSERT_NE(cert, nullptr);
  EXPECT_TRUE(cert->permanent);
  ASSERT_NE(cert->trust, nullptr);
  EXPECT_EQ(cert->trust->ssl, warn ? 0x07u : 0x03u);
  SCERT_Release(cert);

  // Each request below makes a full handshake, as a new run would.
  SSOCK_FlushSessionCache();
  EXPECT_GE(Run(Make(base + "/get")), 0);
  EXPECT_EQ(g_dialogs.size(), 1u) << "a GET asked";
  SSOCK_FlushSessionCache();
  URLRecord* post = Make(base + "/post");
  post->method = URL_POST;
  post->postData = strdup("q=1");
  post->postDataLength = 3;
  exits = nettest::Exits().size();
  NET_BeginURLLoad(post, 1, &window.cx, nettest::RecordExit);
  ASSERT_TRUE(Serve([&] {
    return nettest::Exits().size() > exits || (g_dialogs.size() > 1 && !HandleOf(g_pages[g_dialogs[1]]).empty());
  }));
  if (!warn) {
    EXPECT_EQ(g_dialogs.size(), 1u) << "a POST to a site without the warning asked";
    EXPECT_GE(nettest::Exits().back().status, 0);
    return;
  }
  ASSERT_EQ(g_dialogs.size(), 2u);
  ViewContext* question = g_dialogs[1];
  EXPECT_NE(g_pages[question].find("you asked to be warned before sending"), std::string::npos) << g_pages[question];
  EXPECT_EQ(nettest::Exits().size(), exits) << "the POST went on before the answer";
  std::string data = "handle=" + HandleOf(g_pages[question]) + "&action=sendandwarn&button=OK";
  URLRecord* r = NET_AllocURLRecord("internal-dialog-handler", 0);
  r->postData = strdup(data.c_str());
  r->postDataLength = int32_t(data.size());
  HDLG_HandleDialogReply(r, question);
  NET_ReleaseURLRecord(r);
  ASSERT_TRUE(Serve([&] { return nettest::Exits().size() > exits; }));
  EXPECT_GE(nettest::Exits().back().status, 0);
  EXPECT_EQ(nettest::Captures().back().bytes, "page /post");
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutTheWarning, ForeverAcceptance, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Warn" : "NoWarn"; });

// A certificate of an unknown authority that has also expired: each
// problem gets its dialog in turn, the load waiting through both, and the
// page arrives once both are accepted for the session. Accepting the date
// alone does not trust the authority.
TEST_F(CertificateDialogs, AnExpiredCertificateOpensTheNextDialog) {
  Identity expired;
  ASSERT_TRUE(expired.Make(pki, "old", "/CN=localhost/O=Old Site", 1024, "", false, -1));
  SecDatum der = {0, expired.der.data(), uint32_t(expired.der.size())};
  ASSERT_EQ(SSOCK_ConfigureServer(&der, expired.key, nullptr, 0, nullptr, 0), 0);
  Server s;
  s.Start(2);
  std::string base = "https://localhost:" + std::to_string(s.listener.port);
  size_t exits = nettest::Exits().size();
  NET_BeginURLLoad(Make(base + "/old"), 1, &window.cx, nettest::RecordExit);
  bool sawWizard = false, sawExpired = false;
  for (size_t k = 0; k < 2; k++) {
    ASSERT_TRUE(Serve([&] { return g_dialogs.size() > k && !HandleOf(g_pages[g_dialogs[k]]).empty(); }))
        << "dialog " << k + 1 << " of 2; wizard " << sawWizard << " expired " << sawExpired << "; dialogs "
        << g_dialogs.size() << "; loads ended " << nettest::Exits().size() - exits
        << (nettest::Exits().size() > exits ? " with " + std::to_string(nettest::Exits().back().status) : "");
    EXPECT_EQ(nettest::Exits().size(), exits) << "the load ended before dialog " << k + 1;
    ViewContext* dialog = g_dialogs[k];
    const std::string page = g_pages[dialog];
    if (page.find("New Site Certificate") != std::string::npos) {
      sawWizard = true;
      Answer(dialog, "button=Next%3E");
      Answer(dialog, "button=Next%3E");
      Answer(dialog, "accept=session&button=Next%3E");
      Answer(dialog, "button=Next%3E");
      Answer(dialog, "button=Finish");
    } else {
      EXPECT_NE(page.find("has expired"), std::string::npos) << page;
      sawExpired = true;
      std::string data = "handle=" + HandleOf(page) + "&button=Continue";
      URLRecord* r = NET_AllocURLRecord("internal-dialog-handler", 0);
      r->postData = strdup(data.c_str());
      r->postDataLength = int32_t(data.size());
      HDLG_HandleDialogReply(r, dialog);
      NET_ReleaseURLRecord(r);
    }
  }
  EXPECT_TRUE(sawWizard);
  EXPECT_TRUE(sawExpired);
  ASSERT_TRUE(Serve([&] { return nettest::Exits().size() > exits; }));
  EXPECT_GE(nettest::Exits().back().status, 0);
  EXPECT_EQ(g_dialogs.size(), 2u);
  ASSERT_FALSE(nettest::Captures().empty());
  EXPECT_EQ(nettest::Captures().back().bytes, "page /old");
}

}  // namespace
