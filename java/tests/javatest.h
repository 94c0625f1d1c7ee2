// Java started from the build tree for a test, whatever state the tests
// before it in the same process left: switched off, or failed for want of
// the class archive, it is switched off and on again, as a user would.
#pragma once

#include "java/bjava.h"
#include "prefs/prefapi.h"

namespace javatest {

inline int StartJava() {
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

}  // namespace javatest
