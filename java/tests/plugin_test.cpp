// The editor plug-in natives as plug-ins call them: work posted from a
// plug-in thread runs in order through the browser thread, results reach
// only callbacks the editor registered, and code 4 opens a document.
#include <gtest/gtest.h>
#include "java/tests/javatest.h"

#include <jni.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "java/bjava.h"

namespace {

std::vector<std::string>& g_calls = *new std::vector<std::string>;
std::thread::id g_mainThread;

void Record(int32_t id, int32_t code, const char* text, int32_t value) {
  g_calls.push_back(std::to_string(id) + " " + std::to_string(code) + " " + (text ? text : "-") + " " +
                    std::to_string(value));
}
void OpenInEditor(const char* address) {
  g_calls.push_back(std::string("edit ") + address + (std::this_thread::get_id() == g_mainThread ? " (browser)" : ""));
}

struct EditorPlugins : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(javatest::StartJava(), BJ_JAVA_RUNNING) << "Java did not start (install the Debian package default-jdk)";
    g_calls.clear();
    g_mainThread = std::this_thread::get_id();
  }
  void TearDown() override { BJ_SetEditDocumentHook(nullptr); }
  template <typename Steps>
  void OnJava(Steps steps) {
    ASSERT_TRUE(BJ_RunOnJava(
        [](JRIEnv* env, void* arg) { (*static_cast<Steps*>(arg))(static_cast<JNIEnv*>(jri_JNIEnv(env))); }, &steps));
  }
};

std::string Text(JNIEnv* j, jobject s) {
  if (!s) return "(null)";
  const char* c = j->GetStringUTFChars(static_cast<jstring>(s), nullptr);
  std::string out = c;
  j->ReleaseStringUTFChars(static_cast<jstring>(s), c);
  return out;
}

TEST_F(EditorPlugins, TwoEnqueuedCallbacksPerformInOrderThroughTheBrowser) {
  std::string plugin;
  jclass probe = nullptr;
  OnJava([&](JNIEnv* j) {
    jclass urlClass = j->FindClass("java/net/URL"), loaderClass = j->FindClass("java/net/URLClassLoader");
    jobject url = j->NewObject(urlClass, j->GetMethodID(urlClass, "<init>", "(Ljava/lang/String;)V"),
                               j->NewStringUTF("file:" CV_TEST_APPLETS "/"));
    jobject loader = j->NewObject(loaderClass, j->GetMethodID(loaderClass, "<init>", "([Ljava/net/URL;)V"),
                                  j->NewObjectArray(1, urlClass, url));
    auto c = static_cast<jclass>(
        j->CallObjectMethod(loader, j->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;"),
                            j->NewStringUTF("PluginProbe")));
    ASSERT_NE(c, nullptr);
    probe = static_cast<jclass>(j->NewGlobalRef(c));
    plugin =
        Text(j, j->CallStaticObjectMethod(probe, j->GetStaticMethodID(probe, "enqueueTwo", "()Ljava/lang/String;")));
    EXPECT_FALSE(j->ExceptionCheck());
  });
  ASSERT_EQ(plugin, "plug-in thread");
  // The browser serves posted work whenever it waits for Java.
  std::string performed;
  for (int round = 0; round < 1000; ++round) {
    OnJava([&](JNIEnv* j) {
      performed = Text(
          j, j->CallStaticObjectMethod(probe, j->GetStaticMethodID(probe, "performedText", "()Ljava/lang/String;")));
    });
    if (performed.find("2 ") != std::string::npos) break;
  }
  ASSERT_NE(performed.find("1 "), std::string::npos) << performed;
  EXPECT_EQ(performed.find("1 "), 0u) << performed;
  EXPECT_EQ(performed.find("plug-in thread"), std::string::npos) << performed;
  EXPECT_EQ(std::count(performed.begin(), performed.end(), ','), 1) << performed;
  OnJava([&](JNIEnv* j) { j->DeleteGlobalRef(probe); });
}

TEST_F(EditorPlugins, ResultsReachRegisteredCallbacksAndCodeFourOpensADocument) {
  int32_t id = BJ_RegisterPluginCallback(Record);
  ASSERT_NE(id, 0);
  EXPECT_EQ(BJ_RegisterPluginCallback(Record), id);
  BJ_SetEditDocumentHook(OpenInEditor);
  OnJava([&](JNIEnv* j) {
    jclass c = j->FindClass("corvanis/plugin/pagesmith/Pagesmith");
    jmethodID make = j->GetMethodID(c, "<init>", "(III)V");
    jmethodID callback = j->GetMethodID(c, "callback", "(ILjava/lang/Object;)V");
    jclass integer = j->FindClass("java/lang/Integer");
    jobject five =
        j->CallStaticObjectMethod(integer, j->GetStaticMethodID(integer, "valueOf", "(I)Ljava/lang/Integer;"), 5);
    jobject peer = j->NewObject(c, make, 7, 0, id), stranger = j->NewObject(c, make, 8, 0, id + 1000);
    j->CallVoidMethod(peer, callback, 3, j->NewStringUTF("<p>new text</p>"));
    j->CallVoidMethod(peer, callback, 1, five);
    j->CallVoidMethod(stranger, callback, 2, nullptr);  // no such callback: nothing
    jobject none = j->NewObject(c, make, 9, 0, 0);
    j->CallVoidMethod(none, callback, 3, j->NewStringUTF("ignored"));
    j->CallStaticVoidMethod(c, j->GetStaticMethodID(c, "editDocument", "(Ljava/lang/String;)V"),
                            j->NewStringUTF("http://example.com/page.html"));
    EXPECT_FALSE(j->ExceptionCheck());
  });
  EXPECT_EQ(g_calls, (std::vector<std::string>{"7 3 <p>new text</p> 0", "7 1 - 5",
                                               "edit http://example.com/page.html (browser)"}));
}

}  // namespace
