// The editor plug-in natives as plug-ins call them: work posted from a
// plug-in thread runs in order through the browser thread, results reach
// only callbacks the editor registered, and code 4 opens a document.
#include <gtest/gtest.h>
#include "java/tests/javatest.h"

#include <jni.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "java/bjava.h"

namespace {

using javatest::OnJava;

// Record and OpenInEditor append here and SetUp empties it, so a test compares only its own
// entries. The vector is allocated once and never deleted, so no destructor takes it away at exit.
std::vector<std::string>& g_calls = *new std::vector<std::string>;
std::thread::id g_mainThread;

// Flattens one callback into "id code text value", with "-" standing for null text: id 7, code 1,
// no text and value 5 give "7 1 - 5".
void Record(int32_t id, int32_t code, const char* text, int32_t value) {
  g_calls.push_back(std::to_string(id) + " " + std::to_string(code) + " " + (text ? text : "-") + " " +
                    std::to_string(value));
}
// The suffix " (browser)" is added only on the thread that ran SetUp, so comparing the entry also
// checks which thread the hook ran on.
void OpenInEditor(const char* address) {
  g_calls.push_back(std::string("edit ") + address + (std::this_thread::get_id() == g_mainThread ? " (browser)" : ""));
}

struct EditorPlugins : ::testing::Test {
  void SetUp() override {
    // A fatal failure in SetUp makes the test framework skip the test body, so no test calls into
    // a Java that is not running.
    ASSERT_EQ(javatest::StartJava(), BJ_JAVA_RUNNING) << "Java did not start (install the Debian package default-jdk)";
    g_calls.clear();
    g_mainThread = std::this_thread::get_id();
  }
  // The hook outlives the fixture unless it is taken back here, and a later test would then still
  // reach OpenInEditor.
  void TearDown() override { BJ_SetEditDocumentHook(nullptr); }
};

// The object must be a Java string, because the cast is not checked. Null gives "(null)", which
// keeps it apart from an empty string. The characters are copied into out before they are
// released, since the pointer is not valid afterwards.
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
    probe = javatest::LoadTestClass(j, "PluginProbe");
    // A failed ASSERT leaves only this lambda, not the test. The text in plugin then stays empty,
    // and the ASSERT_EQ after the call ends the test before probe is used again.
    ASSERT_NE(probe, nullptr);
    plugin =
        Text(j, j->CallStaticObjectMethod(probe, j->GetStaticMethodID(probe, "enqueueTwo", "()Ljava/lang/String;")));
    EXPECT_FALSE(j->ExceptionCheck());
  });
  ASSERT_EQ(plugin, "plug-in thread");
  // The browser serves posted work whenever it waits for Java.
  std::string performed;
  // Each round enters Java once more, which gives the posted callbacks another chance to run, and
  // reads the whole text afresh. The loop stops at the second callback's "2 " or gives up after
  // 1000 rounds, leaving the checks below to fail with the last text.
  for (int round = 0; round < 1000; ++round) {
    OnJava([&](JNIEnv* j) {
      performed = Text(
          j, j->CallStaticObjectMethod(probe, j->GetStaticMethodID(probe, "performedText", "()Ljava/lang/String;")));
    });
    if (performed.find("2 ") != std::string::npos) break;
  }
  ASSERT_NE(performed.find("1 "), std::string::npos) << performed;
  // Position 0 proves that the first callback ran first, and the single comma below proves that
  // there are exactly two entries. The words enqueueTwo returned for its own thread must not
  // appear in either.
  EXPECT_EQ(performed.find("1 "), 0u) << performed;
  EXPECT_EQ(performed.find("plug-in thread"), std::string::npos) << performed;
  EXPECT_EQ(std::count(performed.begin(), performed.end(), ','), 1) << performed;
  // The class is used across several OnJava calls, so it is held as a global reference and has to
  // be given back by hand.
  OnJava([&](JNIEnv* j) { j->DeleteGlobalRef(probe); });
}

TEST_F(EditorPlugins, ResultsReachRegisteredCallbacksAndCodeFourOpensADocument) {
  int32_t id = BJ_RegisterPluginCallback(Record);
  ASSERT_NE(id, 0);
  // Registering the same function twice gives the same id instead of a second entry; 0 would mean
  // that it was not registered.
  EXPECT_EQ(BJ_RegisterPluginCallback(Record), id);
  BJ_SetEditDocumentHook(OpenInEditor);
  OnJava([&](JNIEnv* j) {
    jclass c = j->FindClass("corvanis/plugin/pagesmith/Pagesmith");
    jmethodID make = j->GetMethodID(c, "<init>", "(III)V");
    jmethodID callback = j->GetMethodID(c, "callback", "(ILjava/lang/Object;)V");
    jclass integer = j->FindClass("java/lang/Integer");
    jobject five =
        j->CallStaticObjectMethod(integer, j->GetStaticMethodID(integer, "valueOf", "(I)Ljava/lang/Integer;"), 5);
    // The first number comes back as the id in each callback, and the third selects the registered
    // function. Adding 1000 to the id makes a number that was never handed out.
    jobject peer = j->NewObject(c, make, 7, 0, id), stranger = j->NewObject(c, make, 8, 0, id + 1000);
    j->CallVoidMethod(peer, callback, 3, j->NewStringUTF("<p>new text</p>"));
    j->CallVoidMethod(peer, callback, 1, five);
    j->CallVoidMethod(stranger, callback, 2, nullptr);  // no such callback: nothing
    // A callback number of 0 stands for no callback, so the call below must leave no entry.
    jobject none = j->NewObject(c, make, 9, 0, 0);
    j->CallVoidMethod(none, callback, 3, j->NewStringUTF("ignored"));
    j->CallStaticVoidMethod(c, j->GetStaticMethodID(c, "editDocument", "(Ljava/lang/String;)V"),
                            j->NewStringUTF("http://example.com/page.html"));
    // Callbacks that go nowhere are dropped quietly; they must not raise a Java exception in the
    // plug-in.
    EXPECT_FALSE(j->ExceptionCheck());
  });
  // Only the first peer's two calls and the opened document are left. A string argument arrives as
  // text with value 0, and an Integer arrives as the value with null text.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"7 3 <p>new text</p> 0", "7 1 - 5",
                                               "edit http://example.com/page.html (browser)"}));
}

// The plug-in manager as the editor drives it: an archive's settings
// register plug-ins, handlers and an encoder; runs go one at a time per
// editor on threads of their own and end with one callback each.
std::mutex g_runLock;
// Signalled after every entry; g_runLock guards the list because runs call back from threads of
// their own.
std::condition_variable g_runDone;
std::vector<std::string>& g_runCalls = *new std::vector<std::string>;

// Leaves the number out and adds text only when there is some, so an end without text is just "7
// 2". RunEnds relies on this form to tell an end from a result.
void RecordRun(int32_t id, int32_t code, const char* text, int32_t) {
  std::lock_guard<std::mutex> hold(g_runLock);
  g_runCalls.push_back(std::to_string(id) + " " + std::to_string(code) + (text ? std::string(" ") + text : ""));
  g_runDone.notify_all();
}

// The callbacks once one of code 0, 1 or 2 came.
std::vector<std::string> RunEnds() {
  std::unique_lock<std::mutex> hold(g_runLock);
  auto ended = [] {
    // An end has a code up to 2 and no second space. "7 2" matches, while "7 3 <P>ABC</P> in /w"
    // fails on its code.
    for (const std::string& c : g_runCalls)
      if (c.size() > 2 && c[c.find(' ') + 1] <= '2' && c.find(' ', c.find(' ') + 1) == std::string::npos) return true;
    return false;
  };
  // The predicate runs with the lock held. After 30 seconds without an end the entries so far are
  // returned anyway, so the caller's comparison fails instead of the test hanging.
  g_runDone.wait_for(hold, std::chrono::seconds(30), ended);
  std::vector<std::string> out = g_runCalls;
  // Emptied under the same lock, so the next call sees only what came after this one.
  g_runCalls.clear();
  return out;
}

// One manager and one editor serve all the steps, so their order matters: a run has to be
// collected with RunEnds, or stopped, before the same editor can start another.
TEST_F(EditorPlugins, TheManagerListsRunsStopsAndEncodesWhatAnArchiveRegisters) {
  int32_t callback = BJ_RegisterPluginCallback(RecordRun);
  const std::string image = std::string(testing::TempDir()) + "/encoded.ppm";
  std::vector<std::string> menu;
  jobject manager = nullptr, editor = nullptr;
  jclass managerClass = nullptr, peerClass = nullptr;
  OnJava([&](JNIEnv* j) {
    // FindClass and NewObject give local references that do not last beyond the native call. The
    // later OnJava blocks use these objects again, so they are made global.
    managerClass = static_cast<jclass>(j->NewGlobalRef(j->FindClass("corvanis/plugin/pagesmith/PluginManager")));
    peerClass = static_cast<jclass>(j->NewGlobalRef(j->FindClass("corvanis/plugin/pagesmith/Pagesmith")));
    ASSERT_NE(managerClass, nullptr);
    manager = j->NewGlobalRef(j->NewObject(managerClass, j->GetMethodID(managerClass, "<init>", "()V")));
    editor = j->NewGlobalRef(j->NewObject(peerClass, j->GetMethodID(peerClass, "<init>", "(III)V"), 7, 0, callback));
    // A class that is missing and one that is no plug-in are left out.
    j->CallVoidMethod(manager,
                      j->GetMethodID(managerClass, "registerPlugin", "(Ljava/lang/String;Ljava/lang/String;)V"),
                      j->NewStringUTF(CV_TEST_APPLETS),
                      j->NewStringUTF("corvanis.plugin.pagesmith.Plugins = PagesmithProbe$Upper, NoSuchPlugin \\\n"
                                      "  java.lang.Object PagesmithProbe$Waits,PagesmithProbe$Count\n"
                                      "corvanis.plugin.pagesmith.Event.save = PagesmithProbe$OnSave\n"
                                      "corvanis.plugin.pagesmith.Encoders = PagesmithProbe$Ppm\n"));
    // The names were separated by blanks, commas and a continued line, and two of the five are
    // unusable. Leaving those out must not leave an exception pending.
    ASSERT_FALSE(j->ExceptionCheck());
    jint categories = j->CallIntMethod(manager, j->GetMethodID(managerClass, "getNumberOfCategories", "()I"));
    for (jint c = 0; c < categories; ++c) {
      std::string line =
          Text(j, j->CallObjectMethod(manager, j->GetMethodID(managerClass, "getCategoryName", "(I)Ljava/lang/String;"),
                                      c)) +
          ":";
      jint n = j->CallIntMethod(manager, j->GetMethodID(managerClass, "getNumberOfPlugins", "(I)I"), c);
      for (jint k = 0; k < n; ++k)
        line +=
            " " + Text(j, j->CallObjectMethod(
                              manager, j->GetMethodID(managerClass, "getPluginName", "(II)Ljava/lang/String;"), c, k));
      menu.push_back(line);
    }
    menu.push_back(
        "hint " + Text(j, j->CallObjectMethod(
                              manager, j->GetMethodID(managerClass, "getPluginHint", "(II)Ljava/lang/String;"), 1, 1)));
    menu.push_back(
        "encoders " +
        std::to_string(j->CallIntMethod(manager, j->GetMethodID(managerClass, "getNumberOfEncoders", "()I"))) + " " +
        Text(j, j->CallObjectMethod(
                    manager, j->GetMethodID(managerClass, "getEncoderFileExtension", "(I)Ljava/lang/String;"), 0)));
  });
  // The menu does not follow the order of registration: "Count Letters" was named last but comes
  // before "Upper Case". The index pairs used below rest on this list: (1,1) is Upper Case, (1,0)
  // is Count Letters and (0,0) is Wait.
  EXPECT_EQ(menu, (std::vector<std::string>{"Others: Wait", "Text: Count Letters Upper Case",
                                            "hint Capitals everywhere", "encoders 1 ppm"}));

  const char* kPerform =
      "(Lcorvanis/plugin/pagesmith/Pagesmith;IILjava/lang/String;Ljava/lang/String;Ljava/lang/String;"
      "Ljava/lang/String;)Z";
  // Differs from kPerform only in taking a name in place of the category and index.
  const char* kByName =
      "(Lcorvanis/plugin/pagesmith/Pagesmith;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;"
      "Ljava/lang/String;Ljava/lang/String;)Z";
  auto perform = [&](jint category, jint index) {
    bool started = false;
    OnJava([&](JNIEnv* j) {
      // The answer says only whether a run started; its outcome comes later through RecordRun. The
      // third string, "/w", shows up again in the result as "in /w".
      started = j->CallBooleanMethod(manager, j->GetMethodID(managerClass, "performPlugin", kPerform), editor, category,
                                     index, j->NewStringUTF("<p>abc</p>"), j->NewStringUTF("file:///w/page.html"),
                                     j->NewStringUTF("/w"), j->NewStringUTF("file:///w"));
    });
    return started;
  };
  // New text, then the end; a tool that finds nothing to do ends unsuccessfully.
  ASSERT_TRUE(perform(1, 1));
  EXPECT_EQ(RunEnds(), (std::vector<std::string>{"7 3 <P>ABC</P> in /w", "7 2"}));
  ASSERT_TRUE(perform(1, 0));
  EXPECT_EQ(RunEnds(), (std::vector<std::string>{"7 1"}));
  // Category 1 holds two plug-ins and there are two categories, so index 2 and category 2 are each
  // one past the end.
  EXPECT_FALSE(perform(1, 2));
  EXPECT_FALSE(perform(2, 0));

  // One run per editor; a stopped run calls back no more, and the next starts.
  ASSERT_TRUE(perform(0, 0));
  EXPECT_FALSE(perform(1, 1));
  OnJava([&](JNIEnv* j) {
    j->CallVoidMethod(manager, j->GetMethodID(managerClass, "stopPlugin", "(Lcorvanis/plugin/pagesmith/Pagesmith;)V"),
                      editor);
  });
  ASSERT_TRUE(perform(1, 1));
  // The list was last emptied before the stopped run began, so this exact match also shows that
  // the stopped run added nothing.
  EXPECT_EQ(RunEnds(), (std::vector<std::string>{"7 3 <P>ABC</P> in /w", "7 2"}));

  // An event reaches its handler with its argument; an event nobody
  // handles starts nothing, nor does a name nobody has.
  bool saved = false, opened = true, unknown = true;
  OnJava([&](JNIEnv* j) {
    jmethodID byName = j->GetMethodID(managerClass, "performPluginByName", kByName);
    auto run = [&](const char* name) {
      return j->CallBooleanMethod(manager, byName, editor, j->NewStringUTF(name), j->NewStringUTF("<p>x</p>"),
                                  j->NewStringUTF("file:///w/x.html"), j->NewStringUTF("/w"),
                                  j->NewStringUTF("file:///w"));
    };
    saved = run("save:file:///w/x.html");
    opened = run("open:file:///w/x.html");
    unknown = run("corvanis.NoSuchPlugin");
  });
  EXPECT_TRUE(saved);
  EXPECT_FALSE(opened);
  EXPECT_FALSE(unknown);
  EXPECT_EQ(RunEnds(), (std::vector<std::string>{"7 3 save file:///w/x.html", "7 1"}));

  // The encoder writes the rows it is given; rows shorter than the width
  // are refused before any thread starts.
  bool encoded = false, refused = true;
  OnJava([&](JNIEnv* j) {
    jclass bytes = j->FindClass("[B");
    jobjectArray rows = j->NewObjectArray(2, bytes, nullptr);
    const jbyte pixels[6] = {1, 2, 3, 4, 5, 6};
    for (int y = 0; y < 2; ++y) {
      jbyteArray row = j->NewByteArray(6);
      j->SetByteArrayRegion(row, 0, 6, pixels);
      j->SetObjectArrayElement(rows, y, row);
    }
    jmethodID start = j->GetMethodID(managerClass, "startEncoder",
                                     "(Lcorvanis/plugin/pagesmith/Pagesmith;III[[BLjava/lang/String;)Z");
    // Width 3 needs 9 bytes a row at three per pixel, but each row has 6, so this is refused.
    // Width 2 needs exactly 6 and is accepted.
    refused = j->CallBooleanMethod(manager, start, editor, 0, 3, 2, rows, j->NewStringUTF(image.c_str()));
    encoded = j->CallBooleanMethod(manager, start, editor, 0, 2, 2, rows, j->NewStringUTF(image.c_str()));
  });
  EXPECT_FALSE(refused);
  ASSERT_TRUE(encoded);
  // The file is read only after this end has come, because the encoder writes it on another
  // thread. A single entry also shows that the refused call sent no callback.
  EXPECT_EQ(RunEnds(), (std::vector<std::string>{"7 2"}));
  std::ifstream in(image, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  // The length is 11 bytes of header plus two rows of 6 bytes, 23 in all.
  EXPECT_EQ(got.str(), std::string("P6\n2 2\n255\n\1\2\3\4\5\6\1\2\3\4\5\6", 23));

  OnJava([&](JNIEnv* j) {
    j->DeleteGlobalRef(manager);
    j->DeleteGlobalRef(editor);
    j->DeleteGlobalRef(managerClass);
    j->DeleteGlobalRef(peerClass);
  });
}

}  // namespace
