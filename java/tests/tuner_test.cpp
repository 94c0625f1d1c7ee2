// The push-channel tuner's natives as the tuner calls them on a Java
// thread: the settings it is given and MD5's whole-block compression.
#include <gtest/gtest.h>
#include "java/tests/javatest.h"

#include <jni.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "java/bjava.h"
#include "net/netfiletypes.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"

namespace {

using javatest::OnJava;

struct Tuner : ::testing::Test {
  void SetUp() override {
    PREF_Init(nullptr);
    BJ_SetProgramPath(CV_BINARY_DIR "/corvanis");
    ASSERT_EQ(javatest::StartJava(), BJ_JAVA_RUNNING) << "Java did not start (install the Debian package default-jdk)";
  }
  // A string native of the environment class: its text or "null".
  std::string Ask(const char* name) {
    std::string out;
    OnJava([&](JNIEnv* j) {
      jclass c = j->FindClass("corvanis/broadwick/ZQCastanetEnvironment");
      auto s =
          static_cast<jstring>(j->CallStaticObjectMethod(c, j->GetStaticMethodID(c, name, "()Ljava/lang/String;")));
      if (!s) {
        out = "null";
        return;
      }
      const char* t = j->GetStringUTFChars(s, nullptr);
      out = t;
      j->ReleaseStringUTFChars(s, t);
    });
    return out;
  }
  bool Flag(const char* name) {
    bool out = false;
    OnJava([&](JNIEnv* j) {
      jclass c = j->FindClass("corvanis/broadwick/ZQCastanetEnvironment");
      out = j->CallStaticBooleanMethod(c, j->GetStaticMethodID(c, name, "()Z"));
    });
    return out;
  }
};

TEST_F(Tuner, TheProxyHostOnlyForManualProxies) {
  PREF_WriteString("network.proxy.http", "proxy.example.com");
  PREF_WriteInt("network.proxy.http_port", 3128);
  EXPECT_EQ(Ask("getHTTPProxyHost"), "null");  // the default type is no proxy
  struct Case {
    int type;
    const char* host;
    const char* answer;
  } cases[] = {{0, "proxy.example.com", "null"},
               {2, "proxy.example.com", "null"},
               {1, "proxy.example.com", "proxy.example.com"},
               {1, "", "null"}};
  for (const Case& c : cases) {
    PREF_WriteInt("network.proxy.type", c.type);
    PREF_WriteString("network.proxy.http", c.host);
    EXPECT_EQ(Ask("getHTTPProxyHost"), c.answer) << c.type << " " << c.host;
  }
  jint port = 0;
  OnJava([&](JNIEnv* j) {
    jclass c = j->FindClass("corvanis/broadwick/ZQCastanetEnvironment");
    port = j->CallStaticIntMethod(c, j->GetStaticMethodID(c, "getHTTPProxyPort", "()I"));
  });
  EXPECT_EQ(port, 3128);
}

TEST_F(Tuner, UnsetFlagsAndTheWorkspace) {
  for (const char* name : {"broadwicker.castanet.profileEnabled", "broadwicker.castanet.acceptCookies",
                           "broadwicker.castanet.loggingEnabled"})
    PREF_RemoveBranch(name);
  EXPECT_TRUE(Flag("_profileEnabled"));
  EXPECT_FALSE(Flag("_cookiesEnabled"));
  EXPECT_FALSE(Flag("_loggingEnabled"));
  PREF_WriteBool("broadwicker.castanet.profileEnabled", false);
  PREF_WriteBool("broadwicker.castanet.acceptCookies", true);
  EXPECT_FALSE(Flag("_profileEnabled"));
  EXPECT_TRUE(Flag("_cookiesEnabled"));
  EXPECT_EQ(Ask("getWorkspaceDir"), "null");
  for (const char* dir : {"/home/user/.corvanis", "/home/user/.corvanis/"}) {
    PREF_WriteString("profile.directory", dir);
    EXPECT_EQ(Ask("getWorkspaceDir"), "/home/user/.corvanis/Broadwick/Castanet/") << dir;
  }
}

// 100 bytes compress one block and 63 none; with the padding block the
// state is the digest of the 64 bytes.
TEST_F(Tuner, MD5AddCompressesWholeBlocksOnly) {
  std::string digest, afterShort, raised;
  OnJava([&](JNIEnv* j) {
    jclass c = j->FindClass("corvanis/broadwick/ZQMD5");
    jmethodID add = j->GetStaticMethodID(c, "MD5Add", "([BII[I)V");
    const jint iv[4] = {0x67452301, jint(0xefcdab89), jint(0x98badcfe), 0x10325476};
    jintArray state = j->NewIntArray(4);
    j->SetIntArrayRegion(state, 0, 4, iv);
    std::string data(64, 'a');
    data += std::string(36, 'b');
    jbyteArray bytes = j->NewByteArray(100);
    j->SetByteArrayRegion(bytes, 0, 100, reinterpret_cast<const jbyte*>(data.data()));
    j->CallStaticVoidMethod(c, add, bytes, 0, 100, state);
    jint words[4];
    j->GetIntArrayRegion(state, 0, 4, words);
    j->CallStaticVoidMethod(c, add, bytes, 1, 63, state);
    jint same[4];
    j->GetIntArrayRegion(state, 0, 4, same);
    afterShort = memcmp(words, same, sizeof words) == 0 ? "unchanged" : "changed";
    uint8_t pad[64] = {0x80};
    pad[56] = 0x00;
    pad[57] = 0x02;  // 512 bits, little-endian
    jbyteArray padding = j->NewByteArray(64);
    j->SetByteArrayRegion(padding, 0, 64, reinterpret_cast<const jbyte*>(pad));
    j->CallStaticVoidMethod(c, add, padding, 0, 64, state);
    j->GetIntArrayRegion(state, 0, 4, words);
    char hex[3];
    for (jint w : words)
      for (int k = 0; k < 4; ++k) {
        snprintf(hex, sizeof hex, "%02x", (uint32_t(w) >> (8 * k)) & 0xff);
        digest += hex;
      }
    for (auto range : {std::pair<jint, jint>{-1, 10}, {0, -1}, {50, 51}}) {
      j->CallStaticVoidMethod(c, add, bytes, range.first, range.second, state);
      jthrowable e = j->ExceptionOccurred();
      j->ExceptionClear();
      raised += e && j->IsInstanceOf(e, j->FindClass("java/lang/ArrayIndexOutOfBoundsException")) ? "A" : "-";
    }
  });
  EXPECT_EQ(digest, "014842d480b571495a4a0363793f7367");
  EXPECT_EQ(afterShort, "unchanged");
  EXPECT_EQ(raised, "AAA");
}

// ---- Loads the tuner feeds ----------------------------------------------------
// A protocol module of the test stands for the network library's push
// channels: its load gives the tuner the entry's number and waits.

struct Fed {
  std::vector<std::string> events;  // what the load and its output saw
  ConnectionEntry* entry = nullptr;
  int32_t ce = 0;
  bool ended = false;
} g_fed;

constexpr OutputFormat kFormat = 30;  // the test's output

int FedLoad(ConnectionEntry* e) {
  g_fed.entry = e;
  g_fed.ce = BJ_TunerConnectionNumber(e);
  e->parked = 1;
  return 0;
}
int FedProcess(ConnectionEntry*) { return 0; }
// Stopped by the browser while the tuner fed it: interrupted.
void FedInterrupt(ConnectionEntry* e, bool) {
  if (BJ_ForgetTunerConnection(e) && e->status >= 0) e->status = -201;
}
const NetProtocolModule kFedModule = {FedLoad, FedProcess, FedInterrupt, nullptr};

struct FedStream {
  std::string bytes;
};
NetStream* FedConverter(OutputFormat, void*, URLRecord* r, ViewContext* cx) {
  // The load's owner frees the record with free(), as it frees the library's.
  auto* s = static_cast<NetStream*>(calloc(1, sizeof(NetStream)));
  s->name = "fed";
  s->context = cx;
  s->data = new FedStream;
  g_fed.events.push_back(std::string("stream ") + (r->contentType ? r->contentType : "-") + " " +
                         (r->contentEncoding ? r->contentEncoding : "-") + " " + r->address);
  s->isWriteReady = [](void*) { return 1u << 20; };
  s->putBlock = [](void* d, const char* bytes, int32_t n) {
    static_cast<FedStream*>(d)->bytes.append(bytes, size_t(n));
    g_fed.events.push_back("block " + std::to_string(n));
    return 0;
  };
  s->complete = [](void* d) {
    g_fed.events.push_back("complete " + static_cast<FedStream*>(d)->bytes);
    delete static_cast<FedStream*>(d);
  };
  s->abort = [](void* d, int status) {
    g_fed.events.push_back("abort " + std::to_string(status));
    delete static_cast<FedStream*>(d);
  };
  return s;
}

void FedExit(URLRecord* r, int32_t status, ViewContext*) {
  g_fed.events.push_back("exit " + std::to_string(status) + (r->errorText ? std::string(" ") + r->errorText : ""));
  g_fed.ended = true;
  NET_ReleaseURLRecord(r);  // the exit owns the load's record
}

struct TunerLoads : Tuner {
  void SetUp() override {
    Tuner::SetUp();
    if (HasFatalFailure()) return;
    g_fed = Fed{};
    NET_InitFileTypes(nullptr, nullptr);
    kind = NET_SchemeKind("gopher://x/");
    previous = NET_ProtocolModule(kind);
    NET_SetProtocolModule(kind, &kFedModule);
    NET_AddContentConverter("*", kFormat, nullptr, FedConverter);
    context.type = VC_Browser;
    context.ops = &ops;
    ops.showProgressText = [](ViewContext*, const char* text) { g_fed.events.push_back(std::string("shown ") + text); };
    OnJava([&](JNIEnv* j) {
      jclass c = javatest::LoadTestClass(j, "TunerFeed");
      ASSERT_NE(c, nullptr);
      feed = c;
    });
  }
  void TearDown() override {
    NET_SetProtocolModule(kind, previous);
    if (feed) OnJava([&](JNIEnv* j) { j->DeleteGlobalRef(feed); });
  }
  // A load of the address through the test's module; its tuner number.
  int32_t Begin(const char* address) {
    URLRecord* r = NET_AllocURLRecord(address, 0);
    EXPECT_GE(NET_BeginURLLoad(r, kFormat | FO_CACHE_AND, &context, FedExit), 0);
    EXPECT_NE(g_fed.ce, 0);
    return g_fed.ce;
  }
  void Feed(int32_t ce, const char* address, std::vector<const char*> headers, const char* redirect,
            const std::string& data, int block, const char* failure) {
    OnJava([&](JNIEnv* j) {
      jobjectArray h = j->NewObjectArray(jsize(headers.size()), j->FindClass("java/lang/String"), nullptr);
      for (size_t k = 0; k < headers.size(); ++k) j->SetObjectArrayElement(h, jsize(k), j->NewStringUTF(headers[k]));
      jbyteArray bytes = j->NewByteArray(jsize(data.size()));
      j->SetByteArrayRegion(bytes, 0, jsize(data.size()), reinterpret_cast<const jbyte*>(data.data()));
      j->CallStaticVoidMethod(
          feed,
          j->GetStaticMethodID(feed, "feed",
                               "(ILjava/lang/String;[Ljava/lang/String;Ljava/lang/String;[BILjava/lang/String;)V"),
          ce, j->NewStringUTF(address), h, redirect ? j->NewStringUTF(redirect) : nullptr, bytes, block,
          failure ? j->NewStringUTF(failure) : nullptr);
      EXPECT_FALSE(j->ExceptionCheck());
    });
  }
  // Serves the browser's posted steps (it serves them whenever it waits
  // for Java) until the load ended.
  template <typename Done>
  bool ServeUntil(Done done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline) OnJava([](JNIEnv*) {});
    return done();
  }
  bool ServeUntilEnded() {
    return ServeUntil([] { return g_fed.ended; });
  }

  int kind = 0;
  const NetProtocolModule* previous = nullptr;
  ViewContextOps ops{};
  ViewContext context{};
  jclass feed = nullptr;
};

// Without a type from the tuner the address's suffix gives it; the blocks
// arrive in order, one at a time, and the end completes the output and
// the load.
TEST_F(TunerLoads, TheTunersDataReachesTheLoadTypedByItsSuffixInOrder) {
  int32_t ce = Begin("gopher://tuner.example/channel/logo.gif");
  Feed(ce, "gopher://tuner.example/channel/logo.gif", {}, nullptr, "GIF89a-0123456789", 5, nullptr);
  ASSERT_TRUE(ServeUntilEnded());
  EXPECT_EQ(g_fed.events,
            (std::vector<std::string>{"stream image/gif - gopher://tuner.example/channel/logo.gif", "block 5",
                                      "block 5", "block 5", "block 2", "complete GIF89a-0123456789", "exit 0"}));
}

// The tuner's headers and redirection hold; an error ends the output and
// the load with the tuner's message.
TEST_F(TunerLoads, HeadersAndARedirectionHoldAndAnErrorEndsTheLoad) {
  int32_t ce = Begin("gopher://tuner.example/channel/page");
  Feed(ce, "gopher://tuner.example/channel/page", {"Content-Type", "text/plain"},
       "gopher://tuner.example/channel/moved.html", "abc", 8, "channel gone");
  ASSERT_TRUE(ServeUntilEnded());
  EXPECT_EQ(g_fed.events, (std::vector<std::string>{"stream text/plain - gopher://tuner.example/channel/moved.html",
                                                    "block 3", "abort -252", "exit -215 channel gone"}));
}

// A status ends the load and shows in the status line; a number given to
// no load, or to one already ended, changes nothing.
TEST_F(TunerLoads, AStatusEndsTheLoadAndStrayNumbersDoNothing) {
  int32_t ce = Begin("gopher://tuner.example/channel/status");
  OnJava([&](JNIEnv* j) {
    jmethodID stray = j->GetStaticMethodID(feed, "stray", "(ILjava/lang/String;Ljava/lang/String;)V");
    for (jint number : {0, ce + 1000})
      j->CallStaticVoidMethod(feed, stray, number, j->NewStringUTF("x"), j->NewStringUTF("stray"));
    j->CallStaticVoidMethod(feed, stray, ce, j->NewStringUTF("x"), j->NewStringUTF("Channel up to date"));
    EXPECT_FALSE(j->ExceptionCheck());
  });
  ASSERT_TRUE(ServeUntilEnded());
  EXPECT_EQ(g_fed.events, (std::vector<std::string>{"shown Channel up to date", "exit 0"}));
  const size_t seen = g_fed.events.size();
  OnJava([&](JNIEnv* j) {
    j->CallStaticVoidMethod(feed, j->GetStaticMethodID(feed, "stray", "(ILjava/lang/String;Ljava/lang/String;)V"), ce,
                            j->NewStringUTF("x"), j->NewStringUTF("after the end"));
  });
  for (int round = 0; round < 50; ++round) OnJava([](JNIEnv*) {});
  EXPECT_EQ(g_fed.events.size(), seen);
}

// The browser stops a load the tuner still feeds: its output is aborted,
// the load ends interrupted, and the tuner's later blocks go nowhere.
TEST_F(TunerLoads, ALoadStoppedFromTheBrowserTakesNoMoreBlocks) {
  int32_t ce = Begin("gopher://tuner.example/channel/long.txt");
  URLRecord* record = g_fed.entry->record;
  // The tuner's source gives one block, then holds until released.
  Feed(ce, "gopher://tuner.example/channel/long.txt", {}, nullptr, std::string(40, 'x'), 10, "hold");
  ASSERT_TRUE(ServeUntil([] { return g_fed.events.size() >= 2; }));
  EXPECT_EQ(NET_StopRecordLoad(record), 0);
  ASSERT_TRUE(g_fed.ended);
  EXPECT_EQ(g_fed.events, (std::vector<std::string>{"stream text/plain - gopher://tuner.example/channel/long.txt",
                                                    "block 10", "abort -252", "exit -201"}));
  OnJava([&](JNIEnv* j) { j->CallStaticVoidMethod(feed, j->GetStaticMethodID(feed, "release", "()V")); });
  for (int round = 0; round < 50; ++round) OnJava([](JNIEnv*) {});
  EXPECT_EQ(g_fed.events.size(), 4u);
}

}  // namespace
