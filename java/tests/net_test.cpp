// Java code reaching nginx through the program's URL connections: each
// connection a load of the network library, which the test's browser
// thread drives while a Java thread reads.
#include <gtest/gtest.h>
#include "java/tests/javatest.h"
#include "tests/support/nginx_fixture.h"

#include <jni.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "history/ghist.h"
#include "java/bjava.h"
#include "java/bjint.h"
#include "net/archivecache.h"
#include "net/diskcache.h"
#include "net/netload.h"
#include "net/netprefs.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/protocols/http.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_file.h"

namespace {

using javatest::OnJava;

std::mutex g_lock;
std::string g_result;
std::atomic<bool> g_finished{false};

void JNICALL Finished(JNIEnv* j, jclass, jstring result) {
  const char* text = result ? j->GetStringUTFChars(result, nullptr) : nullptr;
  std::lock_guard<std::mutex> hold(g_lock);
  g_result = text ? text : "null";
  if (text) j->ReleaseStringUTFChars(result, text);
  g_finished = true;
}

// The applet's window: it answers the load's questions and counts what
// the load context forwards.
struct AppletWindow {
  ViewContext cx{};
  ViewContextOps ops{};
  std::vector<std::string> calls;
};
AppletWindow* g_window = nullptr;

struct JavaNet : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(javatest::StartJava(), BJ_JAVA_RUNNING) << "Java did not start (install the Debian package default-jdk)";
    ASSERT_TRUE(nginx.Start({"location /posted { return 200 \"posted\"; }\n"
                             "location /private { auth_basic \"Probe\"; auth_basic_user_file " +
                             nginx.dir() +
                             "/users; }\n"
                             "location /slow/ { limit_rate 20k; }\n"
                             "location /here { return 302 http://127.0.0.1:$server_port/secret.txt; }\n"
                             "location /away { return 302 http://localhost:$server_port/secret.txt; }\n"
                             "add_header X-Probe probed;\n"
                             "access_log " +
                             nginx.dir() + "/access.log lengths;"},
                            "log_format lengths '$request_method $uri $status $http_content_length';"))
        << nginx.error();
    NET_InitNetLib(0, 50);
    NET_RegisterHTTPModule();
    BJ_RegisterURLConverters();
    OnJava([&](JNIEnv* j) {
      jclass c = javatest::LoadTestClass(j, "NetProbe");
      ASSERT_NE(c, nullptr);
      JNINativeMethod finished{const_cast<char*>("finished"), const_cast<char*>("(Ljava/lang/String;)V"),
                               reinterpret_cast<void*>(Finished)};
      ASSERT_EQ(j->RegisterNatives(c, &finished, 1), 0);
      probe = c;
    });
  }
  void TearDown() override {
    // A load Java closed early ends at its next block: served here, so the
    // test never leaves one running.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (LoadsRun() && std::chrono::steady_clock::now() < deadline) {
      if (NET_PollConnections(-1, 2) == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      BJ_ServeBrowserRequests();
    }
    EXPECT_FALSE(LoadsRun());
    if (probe) OnJava([&](JNIEnv* j) { j->DeleteGlobalRef(probe); });
    g_window = nullptr;
    GH_Close();  // the visits opened the history store, which the program closes at exit
  }
  static bool LoadsRun() {
    char* text = NET_ConnectionStatusText();
    free(text);
    return text != nullptr;
  }
  // Runs the probe's step on a Java thread of its own while this thread
  // serves the browser's side: the network library and Java's requests.
  std::string Run(const char* op, const std::string& address, int number = 0, ViewContext* window = nullptr) {
    g_finished = false;
    OnJava([&](JNIEnv* j) {
      j->CallStaticVoidMethod(probe, j->GetStaticMethodID(probe, "start", "(Ljava/lang/String;Ljava/lang/String;II)V"),
                              j->NewStringUTF(op), j->NewStringUTF(address.c_str()), number, bj_IdFor(window));
    });
    return Finish();
  }
  // Serves the browser's side until Java reports (or a generous guard ends).
  std::string Finish() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!g_finished && std::chrono::steady_clock::now() < deadline) {
      int polled = NET_PollConnections(-1, 2);
      BJ_ServeBrowserRequests();
      if (polled == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::lock_guard<std::mutex> hold(g_lock);
    return g_finished ? g_result : "timed out";
  }
  std::string Now(const char* op, const std::string& address) {
    std::string out;
    OnJava([&](JNIEnv* j) {
      auto s = static_cast<jstring>(j->CallStaticObjectMethod(
          probe, j->GetStaticMethodID(probe, "now", "(Ljava/lang/String;Ljava/lang/String;I)Ljava/lang/String;"),
          j->NewStringUTF(op), j->NewStringUTF(address.c_str()), 0));
      const char* t = s ? j->GetStringUTFChars(s, nullptr) : nullptr;
      out = t ? t : "null";
      if (t) j->ReleaseStringUTFChars(s, t);
    });
    return out;
  }
  // The bytes of the probe's sum over the text.
  static int Sum(const std::string& text) {
    int sum = 0;
    for (unsigned char b : text) sum = int(unsigned(sum) * 31u + b);
    return sum;
  }

  cvtest::Nginx nginx;
  jclass probe = nullptr;
};

// What an applet reads comes whole, through the program's connection, with
// the response's headers; the end stays the end; bad ranges raise.
TEST_F(JavaNet, AnAppletsURLReadsTheWholeDocumentWithItsHeaders) {
  std::string body;
  for (int k = 0; body.size() < 300000; ++k) body += "line " + std::to_string(k) + " of the probe's document\n";
  cvtest::WriteFile(nginx.root() + "/doc.txt", body);
  std::string result = Run("get", nginx.url() + "/doc.txt");
  EXPECT_EQ(result, "corvanis.net.URLConnection | length before -1 | bytes " + std::to_string(body.size()) + " sum " +
                        std::to_string(Sum(body)) + " | type text/plain | length " + std::to_string(body.size()) +
                        " | Content-length " + std::to_string(body.size()) +
                        " | status 200 | header probed | after -1 available 0 | key0 true key-1 null | ranges "
                        "NullPointerException ArrayIndexOutOfBoundsException ArrayIndexOutOfBoundsException "
                        "ArrayIndexOutOfBoundsException");
}

// A 404 makes no stream: the open fails with the load's text or the
// server's status; a refused connection fails with the library's text.
TEST_F(JavaNet, AFailedLoadIsAnIOExceptionWithItsReason) {
  std::string missing = Run("fail", nginx.url() + "/missing.txt");
  EXPECT_EQ(missing.rfind("java.io.IOException: ", 0), 0u) << missing;
  EXPECT_NE(missing, "java.io.IOException: <null>");
  int closed = cvtest::FreePort();
  std::string refused = Run("fail", "http://127.0.0.1:" + std::to_string(closed) + "/x");
  EXPECT_EQ(refused.rfind("java.io.IOException: ", 0), 0u) << refused;
  EXPECT_NE(refused, "java.io.IOException: <null>");
}

// 1000 bytes written, then the close, make 1002 bytes of post data ending
// in CR LF, announced as 1000; writing after the close raises.
TEST_F(JavaNet, WrittenBytesArePostedWithTheirLength) {
  std::string result = Run("post", nginx.url() + "/posted", 1000);
  EXPECT_EQ(result,
            "ranges ArrayIndexOutOfBoundsException | after close java.io.IOException: stream closed | answer posted");
  nginx.Stop();  // the log is whole once the server ended
  EXPECT_NE(cvtest::ReadFile(nginx.dir() + "/access.log").find("POST /posted 200 1000"), std::string::npos)
      << cvtest::ReadFile(nginx.dir() + "/access.log");
}

// Closed while its load still runs, the connection reads no more.
TEST_F(JavaNet, AConnectionClosedWhileLoadingReadsNoMore) {
  cvtest::WriteFile(nginx.root() + "/slow/big.bin", std::string(400000, 'z'));
  EXPECT_EQ(Run("closeEarly", nginx.url() + "/slow/big.bin"), "first true | then java.io.IOException: stream closed");
}

// The schemes the network library loads get the program's connections;
// file: stays with the platform; unknown and overlong names get none.
TEST_F(JavaNet, TheFactoryServesTheLibrarysSchemes) { EXPECT_EQ(Run("protocols", "http://127.0.0.1/"), "11000"); }

// The browser's hand-off thread may not wait for the browser's loads: a
// connection opened there is refused, and URLs opened there (the program's
// class loaders read classes there) get the platform's connections.
TEST_F(JavaNet, OpeningOnTheBrowsersThreadIsRefused) {
  EXPECT_EQ(Now("direct", nginx.url() + "/missing.txt"),
            "java.lang.InternalError: Can't call network functions from JavaScript yet.");
  EXPECT_NE(Now("handler", nginx.url() + "/missing.txt"), "corvanis.net.URLConnection");
  EXPECT_EQ(Run("handler", nginx.url() + "/missing.txt"), "corvanis.net.URLConnection");
}

// An applet's load asks its window for the password the server wants, and
// dialogs about the load go to that window.
TEST_F(JavaNet, AnAppletsLoadAsksItsWindowForAPassword) {
  cvtest::WriteFile(nginx.dir() + "/users", "probe:{PLAIN}secret\n");
  cvtest::WriteFile(nginx.root() + "/private/page.txt", "the private page\n");
  AppletWindow window;
  g_window = &window;
  window.cx.type = VC_Browser;
  window.cx.ops = &window.ops;
  XP_ContextListAdd(&window.cx);  // a window of the program's, as its windows are
  window.ops.askUserAndPassword = [](ViewContext* cx, const char* prompt, char** user, char** password) {
    g_window->calls.push_back(std::string("ask ") + (cx == &g_window->cx ? "window " : "other ") + prompt);
    free(*user);  // the defaults are replaced, as the password dialog does
    free(*password);
    *user = strdup("probe");
    *password = strdup("secret");
    return 1;
  };
  std::string result = Run("get", nginx.url() + "/private/page.txt", 0, &window.cx);
  EXPECT_NE(result.find("| bytes 17 sum " + std::to_string(Sum("the private page\n")) + " |"), std::string::npos)
      << result;
  ASSERT_EQ(window.calls.size(), 1u);
  EXPECT_EQ(window.calls[0].rfind("ask window ", 0), 0u) << window.calls[0];
  EXPECT_EQ(BJ_RealContext(&window.cx), &window.cx);
  BJ_CloseContextConnections(&window.cx);
  XP_ContextListRemove(&window.cx);
  bj_ForgetId(&window.cx);
}

// Page code connects only to its codebase's host, and a redirection does not
// take it elsewhere: the load ends before anything of the other host is
// read (the network library followed it, where the platform's connections
// ask the security manager again), nor does the platform's HTTP client,
// which connects out of the security manager's sight.
TEST_F(JavaNet, PageCodeReachesOnlyItsOwnHost) {
  cvtest::WriteFile(nginx.root() + "/secret.txt", "secret");
  std::filesystem::copy_file(CV_TEST_APPLETS "/Wanderer.class", nginx.root() + "/Wanderer.class");
  std::filesystem::copy_file(CV_SIGNED_APPLETS "/unsigned.jar", nginx.root() + "/probe.jar");
  jclass page = nullptr;
  OnJava([&](JNIEnv* j) {
    jclass loaderClass = j->FindClass("corvanis/applet/AppletClassLoader");
    jmethodID get = j->GetStaticMethodID(loaderClass, "getClassLoader",
                                         "(Lcorvanis/applet/VellumoAppletContext;Ljava/net/URL;[Ljava/net/URL;"
                                         "Ljava/lang/String;Z)Lcorvanis/applet/AppletClassLoader;");
    jclass urlClass = j->FindClass("java/net/URL");
    jstring home = j->NewStringUTF((nginx.url() + "/").c_str());
    jobject codebase = j->NewObject(urlClass, j->GetMethodID(urlClass, "<init>", "(Ljava/lang/String;)V"), home);
    jobject loader = j->CallStaticObjectMethod(loaderClass, get, nullptr, codebase, nullptr, home, JNI_FALSE);
    jmethodID load = j->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
    auto c = loader ? static_cast<jclass>(j->CallObjectMethod(loader, load, j->NewStringUTF("Wanderer"))) : nullptr;
    if (j->ExceptionCheck()) j->ExceptionDescribe();
    ASSERT_NE(c, nullptr);
    JNINativeMethod finished{const_cast<char*>("finished"), const_cast<char*>("(Ljava/lang/String;)V"),
                             reinterpret_cast<void*>(Finished)};
    ASSERT_EQ(j->RegisterNatives(c, &finished, 1), 0);
    page = static_cast<jclass>(j->NewGlobalRef(c));
  });
  ASSERT_NE(page, nullptr);
  const std::string elsewhere = "http://localhost:" + std::to_string(nginx.port()) + "/secret.txt";
  struct Case {
    std::string address, answer;
  } cases[] = {
      {nginx.url() + "/secret.txt", "read secret"},
      {nginx.url() + "/here", "read secret"},
      {nginx.url() + "/away", "IOException"},
      {elsewhere, "SecurityException"},
      {"client " + nginx.url() + "/secret.txt", "read secret"},
      {"client " + elsewhere, "SecurityException"},
      {"jar:http://localhost:" + std::to_string(nginx.port()) + "/probe.jar!/META-INF/MANIFEST.MF",
       "SecurityException"},
  };
  for (const Case& c : cases) {
    g_finished = false;
    OnJava([&](JNIEnv* j) {
      j->CallStaticVoidMethod(page, j->GetStaticMethodID(page, "start", "(Ljava/lang/String;)V"),
                              j->NewStringUTF(c.address.c_str()));
    });
    EXPECT_EQ(Finish(), c.answer) << c.address;
  }
  OnJava([&](JNIEnv* j) { j->DeleteGlobalRef(page); });
}

}  // namespace

// Java's managed caches are the network library's archive caches: a cache
// opened by its names takes files already in its folder up to its limit,
// answers where an address's copy is, and is removed from, emptied and
// deleted through the same names, closed ones opened again as needed.
TEST_F(JavaNet, AManagedCacheKeepsFilesForAddressesUpToItsLimit) {
  cvtest::TempDir archives{"managed"};
  XP_SetArchiveCacheDirectorySetting((archives.path() + "/").c_str());
  cvtest::WriteFile(archives.path() + "/a.html", "hello");
  cvtest::WriteFile(archives.path() + "/big.html", std::string(100, 'x'));
  EXPECT_EQ(Run("cache", "http://cache.test/", 100),
            "unregistered put false | open true | put true | over false | in cache true"
            " | first probe.db true 'Probe' 5 1 100 | next  false '' -1 0 0"
            " | closed probe.db false '' 0 0 0 null"
            " | removed true null false | again true true"
            " | cleared null false probe.db true 'Probe' 0 0 100"
            " | deleted  false '' -1 0 0");
  // What stays on disk: the list without the cache, and no database.
  EXPECT_EQ(cvtest::ReadFile(archives.path() + "/archive.fat").find("probe.db"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(archives.path() + "/probe.db"));
  // A file over the limit is not kept.
  EXPECT_FALSE(std::filesystem::exists(archives.path() + "/big.html"));
  XP_SetArchiveCacheDirectorySetting(nullptr);
}

// A connection that names a managed cache stores what it reads there as it
// arrives: read again, the kept copy is checked with the server and stays
// the only one; a document over the limit is read but not kept; the disk
// cache gets neither. Before the cache is registered nothing is loaded.
TEST_F(JavaNet, AManagedCacheKeepsWhatItsConnectionsRead) {
  cvtest::TempDir archives{"managedloads"};
  XP_SetArchiveCacheDirectorySetting((archives.path() + "/").c_str());
  std::string small;
  while (small.size() < 6000) small += "a line the managed cache keeps\n";
  cvtest::WriteFile(nginx.root() + "/small.txt", small);
  cvtest::WriteFile(nginx.root() + "/big.txt", std::string(30000, 'b'));
  EXPECT_EQ(Run("cacheLoad", nginx.url() + "/", 20000),
            "unregistered java.io.IOException: stream closed | open true"
            " | read " +
                std::to_string(small.size()) + " application/x-probe | read " + std::to_string(small.size()) +
                " application/x-probe | in cache true | big 30000 null | count 1");
  URLRecord* r = NET_AllocURLRecord((nginx.url() + "/small.txt").c_str(), 0);
  EXPECT_FALSE(NET_IsInDiskCache(r));
  NET_ReleaseURLRecord(r);
  // One file left beside the database and the list: the second copy.
  std::vector<std::string> kept;
  for (const auto& f : std::filesystem::recursive_directory_iterator(archives.path()))
    if (f.is_regular_file() && f.path().filename() != "loads.db" && f.path().filename() != "archive.fat")
      kept.push_back(cvtest::ReadFile(f.path().string()));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0], small);
  // The program closes the archives it opened when it quits; so does the test.
  EXPECT_EQ(NET_CloseArchiveCaches(0), 0);
  XP_SetArchiveCacheDirectorySetting(nullptr);
  nginx.Stop();  // the log is whole once the server ended
  // Nothing asked before the cache was registered; the second load checked
  // the kept copy with the server.
  std::string log = cvtest::ReadFile(nginx.dir() + "/access.log");
  EXPECT_EQ(log, "GET /small.txt 200 -\nGET /small.txt 304 -\nGET /big.txt 200 -\n");
}
