// Streams between nginx and the test plug-in through the network library:
// an embed's source arrives whole and checksummed, a seek stream gets the
// ranges it asks for (nginx logs the Range header sent), and the plug-in's
// own requests and posts reach the server.
#include <gtest/gtest.h>
#include "plugins/tests/testhost.h"
#include "tests/support/netwait.h"
#include "tests/support/nginx_fixture.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "layout/layout.h"
#include "net/netload.h"
#include "net/protocols/http.h"
#include "plugins/npint.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"

namespace {

using plugintest::State;

// Pages the front end was asked to open, by address.
std::vector<std::string> gOpened;
const FE_AtStart kWindows([] {
  FE_WindowOps ops{};
  ops.openURLInContext = [](ViewContext*, URLRecord* url) {
    gOpened.push_back(url && url->address ? url->address : "");
    return 0;
  };
  FE_InstallWindowOps(ops);
});

uint32_t Fnv(const std::string& bytes) {
  uint32_t h = 2166136261u;
  for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  return h;
}

class Streams : public ::testing::Test {
 protected:
  void SetUp() override {
    // Braces set only the union's first member: the layer link and the rest
    // would start out as whatever the memory held.
    memset(&element, 0, sizeof element);
    ASSERT_TRUE(State());
    std::string block = "types { application/x-corvanis-test cvt; } access_log " + (nginx.dir() + "/probe.log") +
                        " probe; location /post { return 200 'posted'; } location /refused { return 403; }";
    ASSERT_TRUE(nginx.Start({block}, "log_format probe '$request_method $uri \"$http_range\" $content_length';"))
        << nginx.error();
    data.resize(200000);
    uint32_t x = 12345;
    for (char& c : data) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
    ASSERT_TRUE(cvtest::WriteFile(nginx.root() + "/data.cvt", data));
    NPH_ResetForTests();
    NPH_InstallServices();
    NPH_FillBrowserFuncTable();
    NPH_RegisterConverters();
    NET_RegisterHTTPModule();
    *State() = CvTestState{};
    ASSERT_EQ(NPH_RegisterPlugin("Corvanis Test", CV_TEST_PLUGIN, "test", &plugintest::gLibrary), 0);
    ASSERT_EQ(NPH_RegisterMimeType(CVTEST_TYPE, "cvt", "Test data", 0, &plugintest::gLibrary), 0);
    ASSERT_EQ(NPH_EnablePluginType(CVTEST_TYPE, "Corvanis Test", true), 0);
    context.ops = &ops;
  }
  void TearDown() override {
    NPH_ResetForTests();
    NET_ShutdownNetLib();
    for (int i = 0; i < element.embed.attributeCount; ++i) {
      free(element.embed.attributeNames[i]);
      free(element.embed.attributeValues[i]);
    }
    free(element.embed.attributeNames);
    free(element.embed.attributeValues);
    free(element.embed.source);
  }
  // Polls the network library until the condition holds (false after a
  // generous guard against a hang).
  bool Until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (NET_PollConnections(-1, 2) == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
  // Starts an EMBED of the test type whose source is the file.
  NPH_EmbedApp* Embed() {
    element.type = LO_EMBED;
    element.embed.attributeCount = 2;
    element.embed.attributeNames = static_cast<char**>(calloc(2, sizeof(char*)));
    element.embed.attributeValues = static_cast<char**>(calloc(2, sizeof(char*)));
    element.embed.attributeNames[0] = strdup("type");
    element.embed.attributeValues[0] = strdup(CVTEST_TYPE);
    element.embed.attributeNames[1] = strdup("src");
    element.embed.attributeValues[1] = strdup("data.cvt");
    element.embed.source = strdup((nginx.url() + "/data.cvt").c_str());
    NPH_EmbedApp* app = NPH_EmbedCreate(&context, &element);
    element.embed.feData = app;
    EXPECT_EQ(NPH_EmbedStart(&context, &element, app), 0);
    return app;
  }
  std::string Log() { return cvtest::ReadFile(nginx.dir() + "/probe.log"); }
  cvtest::Nginx nginx;
  std::string data;
  ViewContext context{};
  ViewContextOps ops{};
  LO_Item element{};
};

TEST_F(Streams, AnEmbedsSourceArrivesWholeInOrder) {
  Embed();
  ASSERT_TRUE(Until([] { return State()->destroyStreamCount == 1; }));
  EXPECT_EQ(State()->newCount, 1);
  EXPECT_EQ(State()->lastReason, NPRES_DONE);
  EXPECT_EQ(State()->bytes, static_cast<long>(data.size()));
  EXPECT_EQ(State()->checksum, Fnv(data));
  EXPECT_EQ(State()->firstOffset, 0);
}

NPByteRange gRange{100, 50, nullptr};

// The range load asked for inside the new-stream call goes on from the main
// loop: nothing of it reaches the plug-in inside that call, which is still
// making the stream (a connect that ended at once and went on in place once
// ended that stream under it).
TEST_F(Streams, ASeekStreamGetsTheRangesItAsksFor) {
  State()->streamType = NP_SEEK;
  State()->onNewStream = [](NPP, NPStream* stream) {
    CvTestState before = *State();
    EXPECT_EQ(State()->browser.requestread(stream, &gRange), NPERR_NO_ERROR);
    EXPECT_EQ(State()->newStreamCount, before.newStreamCount);
    EXPECT_EQ(State()->writeCount, before.writeCount);
    EXPECT_EQ(State()->destroyStreamCount, before.destroyStreamCount);
    EXPECT_EQ(State()->bytes, before.bytes);
  };
  Embed();
  ASSERT_TRUE(Until([] { return State()->bytes == 50; })) << Log();
  EXPECT_TRUE(State()->lastSeekable);
  EXPECT_EQ(State()->firstOffset, 100);
  EXPECT_EQ(State()->checksum, Fnv(data.substr(100, 50)));
  ASSERT_TRUE(State()->stream);
  NPByteRange tail{-1, 500, nullptr};
  EXPECT_EQ(State()->browser.requestread(State()->stream, &tail), NPERR_NO_ERROR);
  ASSERT_TRUE(Until([] { return State()->bytes == 550; })) << Log();
  EXPECT_EQ(State()->lastOffset, static_cast<int32_t>(data.size() - 500));
  ASSERT_TRUE(Until([&] { return Log().find("\"bytes=-500\"") != std::string::npos; })) << Log();
  std::string log = Log();
  EXPECT_NE(log.find("GET /data.cvt \"bytes=100-149\""), std::string::npos) << log;
  // The stream stays open for ranges until the instance goes.
  EXPECT_EQ(State()->destroyStreamCount, 0);
}

TEST_F(Streams, APluginsRequestsAndPostsReachTheServer) {
  State()->onNewStream = nullptr;
  NPH_EmbedApp* app = Embed();
  ASSERT_TRUE(Until([] { return State()->destroyStreamCount == 1; }));
  NPP npp = NPH_EmbedInstance(app);
  ASSERT_TRUE(npp);
  const NPBrowserFuncs& t = State()->browser;
  int note = 7;
  EXPECT_EQ(t.geturlnotify(npp, (nginx.url() + "/data.cvt").c_str(), nullptr, &note), NPERR_NO_ERROR);
  ASSERT_TRUE(Until([] { return State()->urlNotifyCount == 1 && State()->destroyStreamCount == 2; }));
  EXPECT_EQ(State()->lastNotifyReason, NPRES_DONE);
  EXPECT_EQ(State()->checksum, Fnv(data));
  EXPECT_EQ(t.posturl(npp, (nginx.url() + "/post").c_str(), nullptr, 5, "hello", false), NPERR_NO_ERROR);
  ASSERT_TRUE(Until([&] { return Log().find("POST /post") != std::string::npos; })) << Log();
  EXPECT_NE(Log().find("POST /post \"-\" 5"), std::string::npos) << Log();
  ASSERT_TRUE(Until([] { return State()->destroyStreamCount == 3; }));
  // A notifying post's buffer carries its header lines before an empty line.
  const char buffer[] = "Content-Type: text/plain\n\nabcd";
  EXPECT_EQ(t.posturlnotify(npp, (nginx.url() + "/post?n").c_str(), nullptr, sizeof buffer - 1, buffer, false, &note),
            NPERR_NO_ERROR);
  ASSERT_TRUE(Until([] { return State()->urlNotifyCount == 2; }));
  EXPECT_NE(Log().find("POST /post \"-\" 4"), std::string::npos) << Log();
}

}  // namespace

namespace {

std::string gReplacement;

TEST_F(Streams, APluginReplacingItsOwnPageFromInsideAWriteEndsTheStreamFirst) {
  gOpened.clear();
  gReplacement = nginx.url() + "/post?replaced";
  State()->onWrite = [](NPP npp, NPStream*, int32_t, int32_t) {
    if (State()->writeCount == 1) {
      EXPECT_EQ(State()->browser.geturl(npp, gReplacement.c_str(), "_current"), 0);
    }
  };
  Embed();
  ASSERT_TRUE(Until([] { return State()->destroyStreamCount == 1; }));
  // The write that asked was the last one delivered.
  EXPECT_EQ(State()->writeCount, 1);
  EXPECT_NE(State()->lastReason, NPRES_DONE);
  ASSERT_TRUE(Until([] { return !gOpened.empty(); }));
  EXPECT_EQ(gOpened, std::vector<std::string>{gReplacement});
  State()->onWrite = nullptr;
}

}  // namespace

namespace {

// The loop's turns when the plug-in first refused, and when it first took
// data again; its refusals.
struct Refusal {
  std::chrono::steady_clock::time_point since{};
  int64_t turnsAtStart = -1, turnsAtEnd = -1;
  int refusals = 0;
} gRefusal;

// Past its first block the plug-in takes nothing for 200 ms. The load waits
// without asking it over and over, though its socket stays readable, and the
// rest of the source arrives unchanged.
TEST_F(Streams, APluginThatTakesNothingForAWhileIsNotAskedOverAndOver) {
  gRefusal = {};
  cvtest::NetWait::Install();
  State()->onWriteReady = [](NPP, NPStream*) -> int32_t {
    if (State()->writeCount == 0 || gRefusal.turnsAtEnd >= 0) return 65536;
    auto now = std::chrono::steady_clock::now();
    if (gRefusal.turnsAtStart < 0) {
      gRefusal.since = now;
      gRefusal.turnsAtStart = cvtest::NetWait::Counters().turns;
    }
    if (now - gRefusal.since < std::chrono::milliseconds(200)) {
      ++gRefusal.refusals;
      return 0;
    }
    gRefusal.turnsAtEnd = cvtest::NetWait::Counters().turns;
    return 65536;
  };
  Embed();
  cvtest::NetWait::Until([] { return State()->destroyStreamCount == 1; });
  State()->onWriteReady = nullptr;
  cvtest::NetWait::Uninstall();
  EXPECT_EQ(State()->lastReason, NPRES_DONE);
  EXPECT_EQ(State()->bytes, static_cast<long>(data.size()));
  EXPECT_EQ(State()->checksum, Fnv(data));
  ASSERT_GE(gRefusal.turnsAtEnd, 0) << "the plug-in never refused";
  // Asked again a few times while it refused (a busy loop turns thousands
  // of times in 200 ms).
  const int64_t turns = gRefusal.turnsAtEnd - gRefusal.turnsAtStart;
  EXPECT_LE(turns, 80) << turns << " turns, " << gRefusal.refusals << " refusals";
  EXPECT_LE(gRefusal.refusals, 40) << turns << " turns";
}

}  // namespace

namespace {

bool LoadsRun() {
  char* text = NET_ConnectionStatusText();
  free(text);
  return text != nullptr;
}

// The page is left before the embed's source and the plug-in's own request
// arrive: their loads still name the embed's record, which is freed, and
// they end without reading it (the sanitizer build caught each read), a
// new instance, a stream or a notice.
TEST_F(Streams, AnEmbedLeftWhileItsLoadsRunGetsNothingFromThem) {
  NPH_EmbedApp* app = Embed();
  NPP npp = NPH_EmbedInstance(app);
  ASSERT_TRUE(npp);
  int note = 7;
  EXPECT_EQ(State()->browser.geturlnotify(npp, (nginx.url() + "/data.cvt?own").c_str(), nullptr, &note),
            NPERR_NO_ERROR);
  EXPECT_EQ(NPH_EmbedDelete(&context, &element), 1);
  EXPECT_EQ(State()->destroyCount, 1);
  ASSERT_TRUE(Until([&] {
    std::string log = Log();
    size_t first = log.find("GET /data.cvt ");
    return first != std::string::npos && log.find("GET /data.cvt ", first + 1) != std::string::npos && !LoadsRun();
  })) << Log();
  EXPECT_EQ(State()->newCount, 1);
  EXPECT_EQ(State()->newStreamCount, 0);
  EXPECT_EQ(State()->urlNotifyCount, 0);
  EXPECT_EQ(NPH_LiveInstanceCount(), 0);
}

// What a plug-in asks for and the server refuses is no stream of the
// server's error page: the notice says the load failed.
TEST_F(Streams, AServersErrorPageIsNoStreamAndTheNoticeSaysTheLoadFailed) {
  NPH_EmbedApp* app = Embed();
  ASSERT_TRUE(Until([] { return State()->destroyStreamCount == 1; }));
  NPP npp = NPH_EmbedInstance(app);
  ASSERT_TRUE(npp);
  int note = 7;
  int notices = 0;
  for (const char* path : {"/missing.cvt", "/refused"}) {
    EXPECT_EQ(State()->browser.geturlnotify(npp, (nginx.url() + path).c_str(), nullptr, &note), NPERR_NO_ERROR);
    ++notices;
    ASSERT_TRUE(Until([&] { return State()->urlNotifyCount == notices; })) << path;
    EXPECT_EQ(State()->lastNotifyReason, NPRES_NETWORK_ERR) << path;
    EXPECT_EQ(State()->newStreamCount, 1) << path;
    EXPECT_EQ(State()->checksum, Fnv(data)) << path;
  }
}

}  // namespace
