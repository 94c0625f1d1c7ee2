// Credentials against nginx's auth_basic (one realm on /d/, /d/sub/ and
// /e/), and the proxy side: challenge ranking, Basic answers and the
// signed scheme without a token.
#include <gtest/gtest.h>
#include "tests/support/nginx_fixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "httptest.h"
#include "net/netauth.h"
#include "net/netheader.h"
#include "nettest.h"

namespace nettest {
namespace {

std::vector<std::string> gPrompts;
std::string gUser = "user", gPassword = "secret";

int AnswerPrompt(ViewContext*, const char* prompt, char** user, char** password) {
  gPrompts.push_back(prompt);
  free(*user);
  free(*password);
  *user = strdup(gUser.c_str());
  *password = strdup(gPassword.c_str());
  return 1;
}

class Auth : public HTTPTest {
 protected:
  void SetUp() override {
    HTTPTest::SetUp();
    NET_ClearCredentials();
    NET_ClearProxyCredentials();
    gPrompts.clear();
    gUser = "user", gPassword = "secret";
    window.ops.askUserAndPassword = AnswerPrompt;
  }
  void TearDown() override {
    NET_ClearCredentials();
    NET_ClearProxyCredentials();
    HTTPTest::TearDown();
  }
  bool StartServer() {
    std::string htpasswd;
    if (cvtest::RunCommand({"openssl", "passwd", "-apr1", "secret"}, &htpasswd) != 0) return false;
    std::string file = nginx.dir() + "/htpasswd";
    std::string auth = " { auth_basic \"vault\"; auth_basic_user_file " + file + "; }\n    ";
    if (!nginx.Start({"location /d/" + auth + "location /e/" + auth})) return false;
    cvtest::WriteFile(file, "user:" + htpasswd);
    for (const char* d : {"/d", "/d/sub", "/e"}) mkdir((nginx.root() + d).c_str(), 0755);
    for (const char* f : {"/d/x.html", "/d/sub/y.html", "/e/z.html"}) cvtest::WriteFile(nginx.root() + f, f);
    return true;
  }
  cvtest::Nginx nginx;
};

TEST_F(Auth, OneRealmOnOneServerIsAskedForOnce) {
  ASSERT_TRUE(StartServer()) << nginx.error();
  URLRecord* first = Make(nginx.url() + "/d/x.html");
  EXPECT_EQ(Run(first), 1);
  EXPECT_EQ(first->statusCode, 200);
  EXPECT_EQ(Captures().back().bytes, "/d/x.html");
  ASSERT_EQ(gPrompts.size(), 1u);
  EXPECT_EQ(gPrompts[0], "Enter username for vault at 127.0.0.1:" + std::to_string(nginx.port()) + ":");

  // A subdirectory: the line goes with the first request.
  URLRecord* sub = Make(nginx.url() + "/d/sub/y.html");
  char* line = NET_AuthorizationFor(nullptr, sub);
  ASSERT_NE(line, nullptr);
  EXPECT_STREQ(line, "Authorization: Basic dXNlcjpzZWNyZXQ=\r\n");
  free(line);
  EXPECT_EQ(Run(sub), 1);
  EXPECT_EQ(sub->statusCode, 200);
  // A sibling: its own 401 first, then the same credential, widened.
  URLRecord* sibling = Make(nginx.url() + "/e/z.html");
  EXPECT_EQ(NET_AuthorizationFor(nullptr, sibling), nullptr);
  EXPECT_EQ(Run(sibling), 1);
  EXPECT_EQ(sibling->statusCode, 200);
  EXPECT_EQ(gPrompts.size(), 1u);
  ServerCredential* c = NET_FindCredential((nginx.url() + "/e/z.html").c_str(), false);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->prefix, nginx.url() + "/");
  EXPECT_EQ(c->realm, "vault");
}

TEST_F(Auth, CredentialsInTheAddressNeedNoPrompt) {
  ASSERT_TRUE(StartServer()) << nginx.error();
  std::string url = "http://user:secret@127.0.0.1:" + std::to_string(nginx.port()) + "/d/x.html";
  URLRecord* r = Make(url);
  EXPECT_EQ(Run(r), 1);
  EXPECT_EQ(r->statusCode, 200);
  EXPECT_TRUE(gPrompts.empty());
  // Stored without the user information.
  ServerCredential* c = NET_FindCredential((nginx.url() + "/d/").c_str(), true);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->user, "user");
}

TEST_F(Auth, ASecondRefusalAsksWhetherToRetry) {
  ASSERT_TRUE(StartServer()) << nginx.error();
  gPassword = "wrong";
  window.confirmAnswer = false;
  URLRecord* r = Make(nginx.url() + "/d/x.html");
  EXPECT_GE(Run(r), 0);
  EXPECT_EQ(r->statusCode, 401);
  EXPECT_EQ(gPrompts.size(), 1u);
  EXPECT_EQ(window.Count("askConfirm Authorization failed.  Retry?"), 1);
  EXPECT_EQ(NET_FindCredential(r->address, false), nullptr);  // refused: forgotten
  // Saying yes prompts again, now with the right password.
  window.confirmAnswer = true;
  gPassword = "wrong";
  URLRecord* again = Make(nginx.url() + "/d/x.html");
  window.ops.askUserAndPassword = [](ViewContext* cx, const char* prompt, char** u, char** p) {
    gPassword = gPrompts.size() >= 2 ? "secret" : "wrong";
    return AnswerPrompt(cx, prompt, u, p);
  };
  EXPECT_EQ(Run(again), 1);
  EXPECT_EQ(again->statusCode, 200);
  EXPECT_EQ(gPrompts.size(), 3u);
}

// A realm is shared on its own server only: a host whose name or port
// merely begins like another's gets a prompt, never that server's password,
// and the other's credential keeps its place.
TEST_F(Auth, ARealmIsNotSharedWithAHostThatOnlyBeginsTheSame) {
  const struct {
    const char* owner;
    const char* asker;
  } cases[] = {{"http://intranet.corp.com/d/x.html", "http://intranet.corp.co/y.html"},
               {"http://h:8080/d/x.html", "http://h:80/y.html"},
               {"https://h/d/x.html", "http://h/y.html"}};
  for (const auto& c : cases) {
    NET_ClearCredentials();
    gPrompts.clear();
    EXPECT_EQ(NET_AskForAuthorization(&window.cx, Make(c.owner), "Basic realm=\"vault\"", nullptr, false), 4);
    ASSERT_EQ(gPrompts.size(), 1u);
    gUser = "other";
    URLRecord* asker = Make(c.asker);
    EXPECT_EQ(NET_AskForAuthorization(&window.cx, asker, "Basic realm=\"vault\"", nullptr, false), 4) << c.asker;
    EXPECT_EQ(gPrompts.size(), 2u) << c.asker;
    ServerCredential* mine = NET_FindCredential(c.owner, false);
    ASSERT_NE(mine, nullptr) << c.owner;
    EXPECT_EQ(mine->user, "user") << c.owner;
    ServerCredential* theirs = NET_FindCredential(c.asker, false);
    ASSERT_NE(theirs, nullptr) << c.asker;
    EXPECT_EQ(theirs->user, "other") << c.asker;
    gUser = "user";
  }
}

TEST_F(Auth, RemotePassphraseChallengesAreNotAnswered) {
  URLRecord* r = Make("http://h/a/b");
  EXPECT_EQ(NET_AskForAuthorization(&window.cx, r, "Remote-Passphrase realm=\"x\"", nullptr, false), 2);
  EXPECT_TRUE(gPrompts.empty());
}

TEST(ProxyChallenge, TheSignedSchemeOutranksBasic) {
  struct {
    const char* incoming;
    const char* stored;
    bool wins;
  } cases[] = {
      {"basic realm=\"p\"", nullptr, true},
      {"fortezzaproxy challenge=abc", "basic realm=\"p\"", true},
      {"basic realm=\"p\"", "fortezzaproxy challenge=abc", false},
      {"Basic realm=\"q\"", "BASIC realm=\"p\"", true},
      {"digest x", "basic realm=\"p\"", false},
  };
  for (auto& c : cases) EXPECT_EQ(NET_ProxyChallengeWins(c.incoming, c.stored), c.wins) << c.incoming;

  // Through the header parser, in either order.
  for (bool basicFirst : {true, false}) {
    URLRecord* r = NET_AllocURLRecord("http://h/", 0);
    char basic[] = "Proxy-Authenticate: basic realm=\"p\"";
    char fortezza[] = "Proxy-Authenticate: fortezzaproxy challenge=\"abc\" realm=\"f\"";
    for (char* line : basicFirst ? std::vector<char*>{basic, fortezza} : std::vector<char*>{fortezza, basic})
      NET_ApplyHeaderLine(1, nullptr, r, line, strchr(line, ':') + 1);
    ASSERT_NE(r->proxyAuthChallenge, nullptr);
    EXPECT_EQ(strncmp(r->proxyAuthChallenge, "fortezzaproxy", 13), 0) << basicFirst;
    NET_ReleaseURLRecord(r);
  }
}

TEST_F(Auth, ProxyAnswersBasicAndRefusesTheSignedSchemeWithoutAToken) {
  EXPECT_TRUE(NET_AskForProxyAuthorization(&window.cx, "proxy:3128", "Basic realm=\"office\"", false));
  ASSERT_EQ(gPrompts.size(), 1u);
  EXPECT_EQ(gPrompts[0], "Proxy authentication required for office at proxy:3128:");
  char* answer = NET_ProxyAuthorizationFor(&window.cx, nullptr, "PROXY:3128");
  EXPECT_STREQ(answer, "Basic dXNlcjpzZWNyZXQ=");
  free(answer);
  // Not sent yet: go again without asking.
  EXPECT_TRUE(NET_AskForProxyAuthorization(&window.cx, "proxy:3128", "Basic realm=\"office\"", false));
  EXPECT_EQ(gPrompts.size(), 1u);
  // Sent and refused: ask first.
  window.confirmAnswer = false;
  EXPECT_FALSE(NET_AskForProxyAuthorization(&window.cx, "proxy:3128", "Basic realm=\"office\"", true));
  EXPECT_EQ(window.Count("askConfirm Proxy authorization failed.  Retry?"), 1);

  // No token signs the challenge here: refused, nothing kept.
  EXPECT_FALSE(NET_AskForProxyAuthorization(&window.cx, "other:8080", "fortezzaproxy challenge=\"c1\"", false));
  EXPECT_EQ(NET_FindProxyCredential("other:8080"), nullptr);
  // An unknown scheme is not supported.
  Alerts().clear();
  EXPECT_FALSE(NET_AskForProxyAuthorization(&window.cx, "third:1", "Negotiate", false));
  EXPECT_EQ(Alerts(), std::vector<std::string>{"Proxy is requiring an authentication scheme that is not supported."});
  char* hex = NET_HexEncode(reinterpret_cast<const uint8_t*>("\x01\xab\xff"), 3);
  EXPECT_STREQ(hex, "01abff");
  free(hex);
}

}  // namespace
}  // namespace nettest
