// The push-channel tuner's natives as the tuner calls them on a Java
// thread: the settings it is given and MD5's whole-block compression.
#include <gtest/gtest.h>
#include "java/tests/javatest.h"

#include <jni.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "java/bjava.h"
#include "prefs/prefapi.h"

namespace {

struct Tuner : ::testing::Test {
  void SetUp() override {
    PREF_Init(nullptr);
    BJ_SetProgramPath(CV_BINARY_DIR "/corvanis");
    ASSERT_EQ(javatest::StartJava(), BJ_JAVA_RUNNING) << "Java did not start (install the Debian package default-jdk)";
  }
  template <typename Steps>
  void OnJava(Steps steps) {
    ASSERT_TRUE(BJ_RunOnJava(
        [](JRIEnv* env, void* arg) { (*static_cast<Steps*>(arg))(static_cast<JNIEnv*>(jri_JNIEnv(env))); }, &steps));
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

}  // namespace
