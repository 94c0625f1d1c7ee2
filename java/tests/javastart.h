// Java started from the build tree for a test or a benchmark, whatever state
// the runs before it in the same process left: switched off, or failed for
// want of the class archive, it is switched off and on again, as a user
// would; and the tests' page classes loaded as a page's class loader would.
#pragma once

#include <jni.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "java/bjava.h"
#include "prefs/prefapi.h"
#include "runtime/xp_file.h"

namespace javatest {

// Java keeps the privilege answers in the profile directory: the process
// gets its own, gone at exit, so no run writes in the user's home.
inline void UseOwnProfile() {
  static std::string dir;
  if (!dir.empty()) return;
  char templ[] = "/tmp/cv-java-profile-XXXXXX";
  if (!mkdtemp(templ)) return;
  dir = templ;
  XP_SetProfileDirectory(dir.c_str());
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  });
}

inline int StartJava() {
  UseOwnProfile();
  PREF_Init(nullptr);
  PREF_SetNotify(true);
  BJ_SetProgramPath(CV_BINARY_DIR "/corvanis");
  int state = BJ_GetJavaState();
  if (state == BJ_JAVA_OFF || state == BJ_JAVA_FAILED) {
    PREF_WriteBool("security.enable_java", false);
    PREF_WriteBool("security.enable_java", true);
  }
  return BJ_StartJava();
}

#ifdef CV_TEST_APPLETS
// A class of the tests' page code, loaded as the page's own class loader
// would (from the test applets' directory), as a new global reference; null
// when it did not load. On the Java thread.
inline jclass LoadTestClass(JNIEnv* j, const char* name) {
  jclass urlClass = j->FindClass("java/net/URL"), loaderClass = j->FindClass("java/net/URLClassLoader");
  jobject url = j->NewObject(urlClass, j->GetMethodID(urlClass, "<init>", "(Ljava/lang/String;)V"),
                             j->NewStringUTF("file:" CV_TEST_APPLETS "/"));
  jobject loader = j->NewObject(loaderClass, j->GetMethodID(loaderClass, "<init>", "([Ljava/net/URL;)V"),
                                j->NewObjectArray(1, urlClass, url));
  auto c = static_cast<jclass>(
      j->CallObjectMethod(loader, j->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;"),
                          j->NewStringUTF(name)));
  if (!c) {
    j->ExceptionClear();
    return nullptr;
  }
  return static_cast<jclass>(j->NewGlobalRef(c));
}
#endif

}  // namespace javatest
