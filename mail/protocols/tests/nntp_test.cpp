#include <gtest/gtest.h>
#include "mail/protocols/tests/lineserver.h"
#include "mail/protocols/tests/msgdoubles.h"
#include "tests/support/inn_fixture.h"
#include "tests/support/testsupport.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "mail/protocols/nntp.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/rtlog.h"
#include "runtime/viewcontext.h"

namespace {

// The trace goes to a file per test process, written as it happens.
const std::string& LogPath() {
  static std::string path = "/tmp/nntptrace" + std::to_string(getpid()) + ".log";
  return path;
}
[[maybe_unused]] const bool g_logSet = [] {
  setenv("PRLOG", ("NNTP:4,sync:1,file:" + LogPath()).c_str(), 1);
  atexit([] { unlink(LogPath().c_str()); });
  return true;
}();

std::string g_document;
int PutBlock(void*, const char* bytes, int32_t length) {
  g_document.append(bytes, length);
  return 1;
}
void Complete(void*) {}
void Abort(void*, int) {}
unsigned Ready(void*) { return 65536; }
NetStream* Collector(OutputFormat, void*, URLRecord*, ViewContext* context) {
  return NET_MakeStream("test collector", PutBlock, Complete, Abort, Ready, nullptr, context);
}

std::vector<std::string> g_asked;
char* AskText(ViewContext*, const char* prompt, const char*) {
  g_asked.push_back(prompt);
  return strdup("reader");
}
char* AskPassword(ViewContext*, const char* prompt) {
  g_asked.push_back(prompt);
  return strdup("hunter2");
}

// An NNTP peer with a small group "local.test" of articles 1..3; rules per
// command word can be replaced by the test.
struct NntpPeer {
  LineServer server;
  std::map<std::string, std::string> reply;
  std::map<int, std::map<std::string, std::string>> replyOn;  // per connection
  std::string greeting = "200 news.test ready\r\n";
  bool inPost = false;
  std::vector<std::string> posted;

  static std::string Article(const std::string& id) {
    return "220 1 " + id + "\r\nFrom: a@b\r\nSubject: s\r\n\r\n..dotted\r\nbody\r\n.\r\n";
  }
  int Start(int connections = 1) {
    server.greeting = greeting;
    server.connections = connections;
    server.rule = [this](int c, const std::string& line) -> std::string {
      if (inPost) {
        if (line == ".") {
          inPost = false;
          return reply.count("<posted>") ? reply["<posted>"] : "240 ok\r\n";
        }
        posted.push_back(line);
        return "";
      }
      std::string word = line.substr(0, line.find(' '));
      std::string full = line;
      if (replyOn.count(c) && replyOn[c].count(full)) return replyOn[c][full];
      if (replyOn.count(c) && replyOn[c].count(word)) return replyOn[c][word];
      if (reply.count(full)) return reply[full];
      if (reply.count(word)) {
        std::string r = reply[word];
        if (word == "POST" && r.rfind("340", 0) == 0) inPost = true;
        return r;
      }
      if (word == "MODE") return "200 reader\r\n";
      if (line == "LIST EXTENSIONS") return "503 no\r\n";
      if (word == "ARTICLE") return Article(line.substr(8));
      if (word == "GROUP") return "211 3 1 3 " + line.substr(6) + "\r\n";
      if (word == "XOVER")
        return "224 overview\r\n1\ts1\ta@b\td\t<1@x>\t\t10\t1\r\n2\ts2\ta@b\td\t<2@x>\t\t10\t1\r\n"
               "3\ts3\ta@b\td\t<3@x>\t\t10\t1\r\n.\r\n";
      if (line == "LIST") return "215 list\r\nlocal.test 3 1 y\r\nlocal.other 0 1 n\r\n.\r\n";
      if (word == "POST") {
        inPost = true;
        return "340 send\r\n";
      }
      if (word == "QUIT") return "205 bye\r\n";
      return "500 what\r\n";
    };
    return server.Start();
  }
  std::vector<std::string> Commands(int connection = -1) {
    std::vector<std::string> out;
    for (auto& l : server.Lines(connection)) out.push_back(l.rfind("AUTHINFO pass", 0) == 0 ? "AUTHINFO pass" : l);
    return out;
  }
};

class NewsLoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool ready = PREF_Init(nullptr) == 1;
    ASSERT_TRUE(ready);
    NET_AddContentConverter("*", FO_PRESENT, nullptr, Collector);
  }
  static void TearDownTestSuite() { NET_FreeConverterRegistry(); }
  void SetUp() override {
    g_msg.Reset();
    g_document.clear();
    g_asked.clear();
    NET_CleanupNews();
    NET_SetNewsMaxArticles(-1);
    PREF_WriteInt("news.timeout", 170);
    ops_ = {};
    ops_.askText = AskText;
    ops_.askPassword = AskPassword;
    context_ = {};
    context_.ops = &ops_;
    context_.type = 1;
  }
  void TearDown() override { NET_CleanupNews(); }

  struct Loaded {
    int32_t status;
    std::string error;
  };

  ConnectionEntry* Begin(const std::string& address, bool mail = false, bool post = false,
                         const char* proxy = nullptr) {
    auto* record = NET_AllocURLRecord(nullptr, 0);
    record->address = strdup(address.c_str());
    record->mailFlag = mail;
    if (post) {
      record->method = URL_POST;
      record->postData = strdup("Newsgroups: local.test\r\nSubject: hi\r\n\r\n.line\r\n");
      record->postDataLength = static_cast<int32_t>(strlen(record->postData));
    }
    auto* entry = new ConnectionEntry{};
    entry->record = record;
    entry->socket = -1;
    entry->connectSocket = -1;
    entry->context = &context_;
    entry->format = FO_PRESENT;
    NET_NewsLoad(entry, proxy);
    return entry;
  }
  Loaded Finish(ConnectionEntry* entry) {
    if (entry->protocolData) RunLoad(*entry, 0, NET_ProcessNews);
    Loaded out{entry->status, entry->record->errorText ? entry->record->errorText : ""};
    // The load may have added response headers and challenges too.
    NET_ReleaseURLRecord(entry->record);
    delete entry;
    return out;
  }
  Loaded Load(const std::string& address, bool mail = false, bool post = false) {
    return Finish(Begin(address, mail, post));
  }
  std::string Url(const NntpPeer& peer, const std::string& rest) {
    return "news://127.0.0.1:" + std::to_string(peer.server.port()) + "/" + rest;
  }

  ViewContextOps ops_;
  ViewContext context_;
};

TEST_F(NewsLoad, TwoArticleLoadsShareOneConnection) {
  NntpPeer peer;
  peer.Start();
  Loaded first = Load(Url(peer, "one@x.test"));
  EXPECT_GE(first.status, 0) << first.error;
  EXPECT_NE(g_document.find("\n.dotted\nbody\n"), std::string::npos) << g_document;
  Loaded second = Load(Url(peer, "%3Ctwo@x.test%3E"));
  EXPECT_GE(second.status, 0) << second.error;
  peer.server.Stop();
  EXPECT_EQ(peer.server.accepted(), 1);
  EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"MODE READER", "LIST EXTENSIONS", "ARTICLE <one@x.test>",
                                                       "ARTICLE <two@x.test>"}));
  EXPECT_EQ(NET_CachedNewsConnectionCount(), 1);
}

// The server's refusal shows on the error page as text, not as markup.
TEST_F(NewsLoad, TheErrorPageShowsTheServersReplyAsText) {
  NntpPeer peer;
  peer.reply["ARTICLE"] = "430 <script>alert(1)</script> & gone\r\n";
  peer.Start();
  Loaded gone = Load(Url(peer, "gone@x.test"));
  EXPECT_LT(gone.status, 0);
  EXPECT_EQ(g_document.find("<script"), std::string::npos) << g_document;
  EXPECT_NE(g_document.find("newsgroup server responded: <b>&lt;script&gt;alert(1)&lt;/script&gt; &amp; gone</b>"),
            std::string::npos)
      << g_document;
}

TEST_F(NewsLoad, ArticleHooksNoDisplayTookGoWhenTheLoadEnds) {
  // The hooks point at the load's entry: a record that outlives the load
  // (shown again, or a fetch that ended early) keeps none of them.
  NntpPeer peer;
  peer.Start();
  ConnectionEntry* entry = Begin(Url(peer, "one@x.test"));
  RunLoad(*entry, 0, NET_ProcessNews);
  EXPECT_EQ(entry->record->displayOptions, nullptr);
  Loaded done = Finish(entry);
  EXPECT_GE(done.status, 0) << done.error;
}

TEST_F(NewsLoad, ConnectionOlderThanTheTimeoutIsReplaced) {
  NntpPeer peer;
  peer.Start(2);
  EXPECT_GE(Load(Url(peer, "one@x.test")).status, 0);
  PREF_WriteInt("news.timeout", -1);
  EXPECT_GE(Load(Url(peer, "two@x.test")).status, 0);
  peer.server.Stop();
  EXPECT_EQ(peer.server.accepted(), 2);
  EXPECT_EQ(NET_CachedNewsConnectionCount(), 1);
}

TEST_F(NewsLoad, CachedConnectionTheServerDroppedIsReconnectedSilently) {
  NntpPeer peer;
  peer.replyOn[0]["ARTICLE <two@x.test>"] = "<close>";
  peer.Start(2);
  EXPECT_GE(Load(Url(peer, "one@x.test")).status, 0);
  Loaded second = Load(Url(peer, "two@x.test"));
  peer.server.Stop();
  EXPECT_GE(second.status, 0);
  EXPECT_EQ(second.error, "");
  EXPECT_EQ(peer.server.accepted(), 2);
  EXPECT_EQ(peer.Commands(1), (std::vector<std::string>{"MODE READER", "LIST EXTENSIONS", "ARTICLE <two@x.test>"}));
}

TEST_F(NewsLoad, FourthConcurrentLoadToOneServerFails) {
  NntpPeer peer;
  peer.greeting = "";  // the first three wait for their greeting
  peer.Start(4);
  std::vector<ConnectionEntry*> busy;
  for (int i = 0; i < 3; ++i) busy.push_back(Begin(Url(peer, "a" + std::to_string(i) + "@x.test")));
  for (auto* e : busy) EXPECT_GE(e->status, 0);
  ConnectionEntry* fourth = Begin(Url(peer, "d@x.test"));
  EXPECT_EQ(fourth->status, -1);
  EXPECT_EQ(fourth->protocolData, nullptr);
  Finish(fourth);
  for (auto* e : busy) {
    NET_InterruptNews(e);
    EXPECT_EQ(Finish(e).status, -201);
  }
  peer.server.Stop();
  EXPECT_EQ(NET_CachedNewsConnectionCount(), 0);
}

TEST_F(NewsLoad, AuthenticationAskedMidRequestThenCommandAgainWithoutPasswordInLog) {
  NntpPeer peer;
  int articles = 0;
  peer.Start();
  auto inner = peer.server.rule;
  peer.server.rule = [&](int c, const std::string& line) -> std::string {
    if (line.rfind("ARTICLE", 0) == 0 && articles++ == 0) return "480 authentication required\r\n";
    if (line == "AUTHINFO user reader") return "381 more\r\n";
    if (line == "AUTHINFO pass hunter2") return "281 ok\r\n";
    return inner(c, line);
  };
  Loaded done = Load(Url(peer, "one@x.test"));
  peer.server.Stop();
  EXPECT_GE(done.status, 0) << done.error;
  EXPECT_EQ(peer.Commands(),
            (std::vector<std::string>{"MODE READER", "LIST EXTENSIONS", "ARTICLE <one@x.test>", "AUTHINFO user reader",
                                      "AUTHINFO pass", "ARTICLE <one@x.test>"}));
  EXPECT_TRUE(g_msg.Called("Authenticated"));
  std::string log = cvtest::ReadFile(LogPath());
  EXPECT_NE(log.find("Sending: AUTHINFO pass"), std::string::npos) << log;
  EXPECT_EQ(log.find("hunter2"), std::string::npos);
}

TEST_F(NewsLoad, RefusedPasswordEndsWithTheAuthorizationError) {
  NntpPeer peer;
  peer.reply["ARTICLE"] = "480 who\r\n";
  peer.reply["AUTHINFO"] = "381 more\r\n";
  peer.reply["AUTHINFO pass hunter2"] = "481 no\r\n";
  peer.Start();
  Loaded done = Load(Url(peer, "one@x.test"));
  peer.server.Stop();
  EXPECT_EQ(done.status, -260);
  EXPECT_NE(done.error.find("authorization error"), std::string::npos) << done.error;
}

TEST_F(NewsLoad, OverviewFallsBackToHeadWhenXoverIsRefusedAndRemembers) {
  g_msg.chunks = {{1, 2}};
  NntpPeer peer;
  peer.reply["XOVER"] = "500 unknown\r\n";
  peer.reply["HEAD 1"] = "221 1 <1@x> head\r\nSubject: one\r\n.\r\n";
  peer.reply["HEAD 2"] = "423 no such article\r\n";
  peer.reply["HEAD 3"] = "221 3 <3@x> head\r\nSubject: three\r\n.\r\n";
  peer.Start();
  EXPECT_GE(Load(Url(peer, "local.test")).status, 0);
  g_msg.chunks = {{3, 3}};
  EXPECT_GE(Load(Url(peer, "local.test")).status, 0);
  peer.server.Stop();
  EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"MODE READER", "LIST EXTENSIONS", "GROUP local.test",
                                                       "XOVER 1-2", "HEAD 1", "HEAD 2", "GROUP local.test", "HEAD 3"}));
  EXPECT_EQ(g_msg.headers,
            (std::vector<std::string>{"1 <1@x> head", "Subject: one", "3 <3@x> head", "Subject: three"}));
  EXPECT_TRUE(g_msg.Called("Counts local.test 1 3 3 1"));
}

TEST_F(NewsLoad, OverviewStopsAtTheArticleBudget) {
  NET_SetNewsMaxArticles(2);
  g_msg.chunks = {{1, 3}, {4, 6}};
  NntpPeer peer;
  peer.Start();
  EXPECT_GE(Load(Url(peer, "local.test/1-3")).status, 0);
  peer.server.Stop();
  EXPECT_EQ(g_msg.overview.size(), 3u);
  EXPECT_TRUE(g_msg.Called("NextChunk local.test 1 3 2"));
  EXPECT_FALSE(g_msg.Called("BeginChunk 4-6"));
  EXPECT_TRUE(g_msg.Called("FinishOverview 0"));
  auto c = peer.Commands();
  EXPECT_EQ(std::count(c.begin(), c.end(), "XOVER 4-6"), 0);
  EXPECT_EQ(c[2], "GROUP local.test");
}

// The overview of a chunk takes one line for each article asked for: lines
// of other articles and repeats past the range's size are passed over.
TEST_F(NewsLoad, OverviewLinesOutsideTheChunkArePassedOver) {
  g_msg.chunks = {{1, 3}};
  NntpPeer peer;
  std::string lines = "224 overview\r\n1\ts1\r\n5000\tfar\r\n0\tnone\r\n";
  for (int i = 0; i < 5; ++i) lines += "2\ts2\r\n";
  peer.reply["XOVER"] = lines + ".\r\n";
  peer.Start();
  EXPECT_GE(Load(Url(peer, "local.test")).status, 0);
  peer.server.Stop();
  EXPECT_EQ(g_msg.overview, (std::vector<std::string>{"1\ts1", "2\ts2", "2\ts2"}));
}

TEST_F(NewsLoad, GroupListingHandsEveryGroupToTheMailLibrary) {
  NntpPeer peer;
  peer.Start();
  EXPECT_GE(Load(Url(peer, "*")).status, 0);
  peer.server.Stop();
  EXPECT_TRUE(g_msg.Called("Listed local.test 0 0  0"));
  EXPECT_TRUE(g_msg.Called("Listed local.other 0 0  0"));
}

TEST_F(NewsLoad, MissingGroupIsReportedAndTheConnectionKept) {
  NntpPeer peer;
  peer.reply["GROUP"] = "411 no such group\r\n";
  peer.Start();
  Loaded done = Load(Url(peer, "local.none"));
  peer.server.Stop();
  EXPECT_EQ(done.status, -217);
  EXPECT_TRUE(g_msg.Called("NotFound local.none 1"));
  EXPECT_EQ(NET_CachedNewsConnectionCount(), 1);
}

TEST_F(NewsLoad, PostRefusedWith441ButFoundByStatCountsAsPosted) {
  g_msg.paneType = 7;
  g_msg.composeMessageId = "<p1@x.test>";
  NntpPeer peer;
  peer.reply["<posted>"] = "441 posting failed\r\n";
  peer.reply["STAT"] = "223 0 <p1@x.test>\r\n";
  peer.Start();
  Loaded done = Load(Url(peer, ""), true, true);
  peer.server.Stop();
  EXPECT_GE(done.status, 0) << done.error;
  EXPECT_FALSE(g_msg.Called("PostFailed"));
  EXPECT_EQ(peer.posted, (std::vector<std::string>{"Newsgroups: local.test", "Subject: hi", "", "..line"}));
  auto c = peer.Commands();
  EXPECT_EQ(c.back(), "STAT <p1@x.test>");
}

TEST_F(NewsLoad, PostRefusedAndNotOnTheServerFails) {
  g_msg.paneType = 7;
  g_msg.composeMessageId = "<p1@x.test>";
  NntpPeer peer;
  peer.reply["<posted>"] = "441 posting failed\r\n";
  peer.reply["STAT"] = "430 no such article\r\n";
  peer.Start();
  Loaded done = Load(Url(peer, ""), true, true);
  peer.server.Stop();
  EXPECT_EQ(done.status, -304);
  EXPECT_TRUE(g_msg.Called("PostFailed"));
  EXPECT_NE(done.error.find("posting failed"), std::string::npos) << done.error;
}

TEST_F(NewsLoad, RequestsOnlyTheMailLibraryMayIssueAreRefusedFromOutside) {
  NntpPeer peer;
  peer.Start();
  EXPECT_EQ(Load(Url(peer, "a@x.test?cancel")).status, -1);
  EXPECT_EQ(Load(Url(peer, "local.test?list-ids")).status, -1);
  EXPECT_EQ(Load(Url(peer, "?profile/x")).status, -1);
  EXPECT_EQ(Load(Url(peer, ""), false, true).status, -1);
  context_.type = 0;
  EXPECT_EQ(Load(Url(peer, "local.test")).status, -1);
  peer.server.Stop();
  EXPECT_EQ(peer.server.accepted(), 0);
}

TEST_F(NewsLoad, CommandTextWithLineBreaksSendsNothing) {
  NntpPeer peer;
  peer.Start();
  for (const char* bad : {"local.test%0D%0AQUIT", "a%0A@x.test", "g%00x", "x@y?search/a%0D%0AQUIT"}) {
    Loaded done = Load(Url(peer, bad), true);
    EXPECT_EQ(done.status, -209) << bad;
  }
  std::string tooLong(600, 'g');
  EXPECT_EQ(Load(Url(peer, tooLong)).status, -209);
  peer.server.Stop();
  EXPECT_EQ(peer.server.accepted(), 0);
}

TEST_F(NewsLoad, CancelOfAnotherPersonsArticleIsRefusedLocally) {
  NntpPeer peer;
  peer.reply["HEAD"] = "221 1 <c@x> head\r\nFrom: Bob <bob@x.test>\r\nNewsgroups: local.test\r\n.\r\n";
  peer.Start();
  Loaded done = Load(Url(peer, "c@x.test?cancel"), true);
  peer.server.Stop();
  EXPECT_EQ(done.status, -427);
  for (auto& c : peer.Commands()) EXPECT_NE(c, "POST");
}

// Cancelling one's own article: the cancel goes out after the server's 340,
// and the connection stays in step for the next load; a POST the server
// refuses sends nothing more and fails with the server's words.
TEST_F(NewsLoad, CancelOfOnesOwnArticle) {
  struct Case {
    const char* postReply;
    bool posted;
  } cases[] = {{"340 send", true}, {"440 posting not allowed\r\n", false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.postReply);
    g_msg.Reset();
    NET_CleanupNews();
    ops_.askConfirm = [](ViewContext*, const char*) { return 1; };
    cvtest::TempDir tmp{"nntpcancel"};
    g_msg.buildStatus = 0;
    g_msg.buildFile = tmp / "cancel.txt";
    cvtest::WriteFile(g_msg.buildFile, "Newsgroups: local.test\r\nControl: cancel <c@x.test>\r\n\r\ncancelled\r\n");
    NntpPeer peer;
    peer.reply["HEAD"] = "221 1 <c@x.test> head\r\nFrom: Ann <ann@example.com>\r\nNewsgroups: local.test\r\n.\r\n";
    if (!k.posted) peer.reply["POST"] = k.postReply;
    // A stray line after the load drops the connection, which the next
    // load would then have to open again.
    peer.reply[""] = "<close>";
    peer.Start(2);
    Loaded cancel = Load(Url(peer, "c@x.test?cancel"), true);
    if (k.posted) {
      EXPECT_GE(cancel.status, 0) << cancel.error;
      EXPECT_EQ(peer.posted, (std::vector<std::string>{"Newsgroups: local.test", "Control: cancel <c@x.test>", "",
                                                       "cancelled", ""}));
    } else {
      EXPECT_EQ(cancel.status, -304);
      EXPECT_NE(cancel.error.find("posting not allowed"), std::string::npos) << cancel.error;
    }
    Loaded next = Load(Url(peer, "one@x.test"));
    peer.server.Stop();
    EXPECT_GE(next.status, 0) << next.error;
    EXPECT_EQ(peer.server.accepted(), 1);
    auto c = peer.Commands();
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c.back(), "ARTICLE <one@x.test>");
    if (!k.posted) {
      EXPECT_EQ(c[c.size() - 2], "POST");
    }
  }
}

// The real server: INN with one group and two articles posted to it.
TEST_F(NewsLoad, RealServerOverviewArticlesAndPosting) {
  cvtest::InnServer inn;
  ASSERT_TRUE(inn.Start({"local.test"})) << inn.error();
  for (int i = 1; i <= 2; ++i) {
    std::string reply = inn.Post("From: Ann <ann@example.com>\nNewsgroups: local.test\nSubject: article " +
                                 std::to_string(i) + "\nMessage-ID: <a" + std::to_string(i) +
                                 "@example.com>\n\n.starts with a dot\nbody " + std::to_string(i) + "\n");
    ASSERT_EQ(reply.substr(0, 3), "240") << reply;
  }
  std::string base = "news://127.0.0.1:" + std::to_string(inn.port()) + "/";
  g_msg.chunks = {{1, 2}};
  Loaded group = Load(base + "local.test");
  EXPECT_GE(group.status, 0) << group.error;
  ASSERT_EQ(g_msg.overview.size(), 2u);
  EXPECT_NE(g_msg.overview[0].find("article 1"), std::string::npos) << g_msg.overview[0];
  EXPECT_TRUE(g_msg.Called("Counts local.test 1 2 2 1"));

  Loaded first = Load(base + "a1@example.com");
  EXPECT_GE(first.status, 0) << first.error;
  EXPECT_NE(g_document.find("\n.starts with a dot\nbody 1\n"), std::string::npos) << g_document;
  Loaded second = Load(base + "a2@example.com");
  EXPECT_GE(second.status, 0) << second.error;
  EXPECT_EQ(NET_CachedNewsConnectionCount(), 1);
  std::string log = cvtest::ReadFile(LogPath());
  EXPECT_NE(log.find("Reusing control_con"), std::string::npos) << log;

  g_document.clear();
  ConnectionEntry* post = Begin(base, true, true);
  free(post->record->postData);
  post->record->postData = strdup(
      "From: Ann <ann@example.com>\r\nNewsgroups: local.test\r\nSubject: posted\r\n"
      "Message-ID: <p1@example.com>\r\n\r\n.\r\nafter a lone dot\r\n");
  post->record->postDataLength = static_cast<int32_t>(strlen(post->record->postData));
  Loaded posted = Finish(post);
  EXPECT_GE(posted.status, 0) << posted.error;
  Loaded back = Load(base + "p1@example.com");
  EXPECT_GE(back.status, 0) << back.error;
  EXPECT_NE(g_document.find("\n.\nafter a lone dot\n"), std::string::npos) << g_document;
}

TEST_F(NewsLoad, OfflineArticleMissingFromTheStoreFailsWithoutConnecting) {
  NntpPeer peer;
  peer.Start();
  PREF_WriteBool("network.online", false);
  Loaded done = Load(Url(peer, "one@x.test"));
  PREF_WriteBool("network.online", true);
  peer.server.Stop();
  EXPECT_EQ(done.status, -438);
  EXPECT_EQ(peer.server.accepted(), 0);
  EXPECT_TRUE(g_document.empty());
}

TEST_F(NewsLoad, NewGroupsAskedFromTwelveHoursBeforeTheLastListing) {
  setenv("TZ", "UTC", 1);
  tzset();
  g_msg.lastListDate = 1700000000;  // 2023-11-14 22:13:20 UTC
  NntpPeer peer;
  peer.reply["NEWGROUPS"] = "231 new groups\r\nnew.group 5 1 y\r\n.\r\n";
  peer.Start();
  EXPECT_GE(Load(Url(peer, "?newgroups")).status, 0);
  // A full listing is not asked for again once the host has one.
  EXPECT_GE(Load(Url(peer, "*")).status, 0);
  peer.server.Stop();
  EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"MODE READER", "LIST EXTENSIONS", "NEWGROUPS 231114 101320"}));
  EXPECT_TRUE(g_msg.Called("Listed new.group 1 5 y 0"));
}

TEST_F(NewsLoad, SearchTermsAndIdListsOfTheMailLibrary) {
  NntpPeer peer;
  peer.reply["XPAT Subject 1-3 *a*"] = "221 matches\r\n1 a subject\r\n3 another\r\n.\r\n";
  peer.reply["listgroup"] = "211 list\r\n1\r\n3\r\n.\r\n";
  peer.Start();
  EXPECT_GE(Load(Url(peer, "local.test?search/XPAT Subject 1-3 *a*"), true).status, 0);
  EXPECT_GE(Load(Url(peer, "local.test?list-ids"), true).status, 0);
  peer.server.Stop();
  EXPECT_EQ(peer.Commands(), (std::vector<std::string>{"MODE READER", "LIST EXTENSIONS", "GROUP local.test",
                                                       "XPAT Subject 1-3 *a*", "listgroup local.test"}));
  EXPECT_TRUE(g_msg.Called("Hit 1"));
  EXPECT_TRUE(g_msg.Called("Hit 3"));
  EXPECT_TRUE(g_msg.Called("IdList local.test"));
  EXPECT_TRUE(g_msg.Called("Id 3"));
}

// A server that lists its extensions: the setup reads its searches, search
// fields and properties, a listing goes on to the pretty names, new groups
// to the active counts, and a search is sent whole with its result lines.
TEST_F(NewsLoad, ExtensionListsFeedTheHostAndTheFollowingSteps) {
  NntpPeer peer;
  peer.reply["LIST EXTENSIONS"] = "202 ext\r\nSEARCH\r\nSETGET\r\nLISTPNAMES\r\nXACTIVE\r\n.\r\n";
  peer.reply["LIST SEARCHES"] = "224 s\r\nSubject\r\nFrom\r\n.\r\n";
  peer.reply["LIST SRCHFIELDS"] = "224 f\r\nLines\r\n.\r\n";
  peer.reply["GET"] = "225 p\r\nMAXART 3\r\nNOVALUE\r\n.\r\n";
  peer.reply["LIST PRETTYNAMES "] = "215 p\r\nlocal.test \t Local tests\r\n..dotted\tDots\r\n.\r\n";
  peer.reply["LIST XACTIVE"] = "215 x\r\nlocal.test 3 1 y\r\n.\r\n";
  peer.reply["NEWGROUPS"] = "231 new groups\r\nnew.group 5 1 y\r\n.\r\n";
  peer.reply["LIST XACTIVE new.group"] = "215 x\r\nnew.group 7 2 m\r\nbad line\r\n.\r\n";
  peer.reply["XPAT"] = "224 hits\r\nline one\r\n..two\r\n.\r\n";
  peer.Start();
  EXPECT_GE(Load(Url(peer, "*")).status, 0);
  g_msg.lastListDate = 1700000000;
  EXPECT_GE(Load(Url(peer, "?newgroups")).status, 0);
  EXPECT_GE(Load(Url(peer, "local.test?search/XPAT Subject 1-3 *a*"), true).status, 0);
  peer.server.Stop();
  EXPECT_EQ(peer.Commands(),
            (std::vector<std::string>{"MODE READER", "LIST EXTENSIONS", "LIST SEARCHES", "LIST SRCHFIELDS", "GET",
                                      "LIST XACTIVE", "LIST PRETTYNAMES ", "NEWGROUPS 231114 101320",
                                      "LIST XACTIVE new.group", "LIST PRETTYNAMES ", "XPAT Subject 1-3 *a*"}));
  EXPECT_TRUE(g_msg.Called("ExtensionsKnown 1"));
  for (const char* call : {"SearchHeader Subject", "SearchHeader From", "SearchField Lines", "Property MAXART=3",
                           "Property NOVALUE=", "Listed local.test 3 1 y 1", "Pretty local.test=Local tests",
                           "Pretty .dotted=Dots", "Listed new.group 1 5 y 0", "Listed new.group 7 2 m 1"})
    EXPECT_TRUE(g_msg.Called(call)) << call;
  EXPECT_EQ(g_msg.searchLines, (std::vector<std::string>{"line one", ".two"}));
}

// A secure server through a proxy: the tunnel is asked for, and with no
// secure sockets yet nothing goes through it in clear.
TEST_F(NewsLoad, SecureServerThroughProxyOpensTheTunnelButSendsNothingInClear) {
  struct {
    const char* reply;
    bool proxyError;  // else the secure socket cannot be had
  } cases[] = {{"HTTP/1.0 200 Connection established\r\n\r\n", false},
               {"HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=x\r\n\r\n", true},
               {"HTTP/1.0 502 Bad Gateway\r\n\r\n", true}};
  for (const auto& c : cases) {
    LineServer proxy;
    std::string reply = c.reply;
    proxy.rule = [reply](int, const std::string& line) { return line.empty() ? reply : std::string(); };
    int port = proxy.Start();
    std::string proxyHost = "127.0.0.1:" + std::to_string(port);
    Loaded done = Finish(Begin("snews://news.example/a@x.test", false, false, proxyHost.c_str()));
    proxy.Stop();
    auto lines = proxy.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "CONNECT news.example:563 HTTP/1.0");
    for (auto& l : lines) EXPECT_EQ(l.find("ARTICLE"), std::string::npos) << l;
    if (c.proxyError) {
      EXPECT_EQ(done.status, -309) << c.reply;
    } else {
      EXPECT_LT(done.status, 0) << c.reply;
    }
  }
}

// A proxy that asks for credentials gets a second CONNECT carrying the
// ones the user typed, on a fresh connection.
TEST_F(NewsLoad, ProxyCredentialsTypedAfter407GoOutOnAFreshTunnelRequest) {
  ops_.askUserAndPassword = [](ViewContext*, const char*, char** user, char** password) {
    free(*user);
    free(*password);
    *user = strdup("reader");
    *password = strdup("hunter2");
    return 1;
  };
  LineServer proxy;
  proxy.connections = 2;
  proxy.rule = [](int c, const std::string& line) -> std::string {
    if (!line.empty()) return "";
    return c == 0 ? "HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"office\"\r\n\r\n"
                  : "HTTP/1.0 502 Bad Gateway\r\n\r\n";
  };
  int port = proxy.Start();
  std::string proxyHost = "127.0.0.1:" + std::to_string(port);
  Loaded done = Finish(Begin("snews://news.example/a@x.test", false, false, proxyHost.c_str()));
  proxy.Stop();
  auto lines = proxy.Lines();
  std::vector<std::string> connects, auths;
  for (auto& l : lines) {
    if (l.rfind("CONNECT ", 0) == 0) connects.push_back(l);
    if (l.rfind("Proxy-authorization:", 0) == 0) auths.push_back(l);
  }
  EXPECT_EQ(connects.size(), 2u);
  ASSERT_EQ(auths.size(), 1u);
  EXPECT_EQ(auths[0], "Proxy-authorization: Basic cmVhZGVyOmh1bnRlcjI=");
  EXPECT_EQ(done.status, -309);
}

struct ParseCase {
  const char* url;
  const char* host;
  bool secure;
  const char* group;
  const char* id;
  const char* query;
};

TEST(NewsURL, SplitsHostGroupIdAndQuery) {
  static bool ready = PREF_Init(nullptr) == 1;
  ASSERT_TRUE(ready);
  PREF_WriteString("network.hosts.nntp_server", "news.example");
  PREF_WriteInt("news.server_port", 119);
  ParseCase cases[] = {
      {"news:comp.lang.c", "news.example", false, "comp.lang.c", nullptr, nullptr},
      {"news://h.example:119/x%40y", "h.example", false, nullptr, "x@y", nullptr},
      {"snews://h.example:563/g?newgroups", "h.example", true, "g", nullptr, "?newgroups"},
      {"snews://h.example/", "h.example", true, nullptr, nullptr, nullptr},
      {"news://u:pw@h.example:1119/*", "h.example:1119", false, "*", nullptr, nullptr},
      {"news://h.example/g#frag", "h.example", false, "g", nullptr, "#frag"},
  };
  for (const auto& c : cases) {
    char *host, *group, *id, *query;
    bool secure;
    ASSERT_EQ(NET_ParseNewsURL(c.url, &host, &secure, &group, &id, &query), 0) << c.url;
    EXPECT_STREQ(host, c.host) << c.url;
    EXPECT_EQ(secure, c.secure) << c.url;
    EXPECT_STREQ(group, c.group) << c.url;
    EXPECT_STREQ(id, c.id) << c.url;
    EXPECT_STREQ(query, c.query) << c.url;
    for (char* s : {host, group, id, query}) free(s);
  }
  EXPECT_TRUE(NET_IsNewsArticleURL("news://h/a@b"));
  EXPECT_FALSE(NET_IsNewsArticleURL("news://h/a.b"));
  EXPECT_TRUE(NET_IsNewsQueryOnlyURL("news://h/?newgroups"));
  PREF_WriteString("news.server_port", "");
  PREF_WriteString("network.hosts.nntp_server", "");
  char *host, *group, *id, *query;
  bool secure;
  EXPECT_EQ(NET_ParseNewsURL("news:g", &host, &secure, &group, &id, &query), -224);
}

}  // namespace

#include "mime/mimeobj.h"
#include "net/netmessages.h"

namespace {

// A cached article gets the display hooks a live load gives it: the
// references in its headers name articles on the same server.
TEST(NewsHooks, CachedArticlesGetTheirDisplayHooks) {
  struct Case {
    const char* address;
    int status;
    const char* link;  // for "<ref@y.org>"
  };
  const Case cases[] = {
      {"news://h.example:1119/abc@x.org", 0, "news://h.example:1119/ref@y.org"},
      {"snews://h.example/abc@x.org", 0, "snews://h.example/ref@y.org"},
      {"news://h.example/comp.lang", -1, nullptr},
  };
  for (const Case& c : cases) {
    URLRecord* record = NET_AllocURLRecord(c.address, 0);
    ConnectionEntry entry{};
    entry.record = record;
    EXPECT_EQ(NNTP_PrepareCachedArticle(&entry), c.status) << c.address;
    auto* o = static_cast<MimeViewOptions*>(record->displayOptions);
    if (c.link) {
      ASSERT_NE(o, nullptr);
      char* link = o->message_id_link("<ref@y.org>", o->link_closure, nullptr);
      EXPECT_STREQ(link, c.link);
      free(link);
      EXPECT_NE(o->top_html, nullptr);
      // Options there already stay, and say so.
      EXPECT_EQ(NNTP_PrepareCachedArticle(&entry), -1);
      EXPECT_EQ(record->displayOptions, o);
    } else {
      EXPECT_EQ(o, nullptr);
    }
    NET_ReleaseURLRecord(record);
  }
}

}  // namespace
