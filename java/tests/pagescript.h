// Scripts of a page whose origin is the test applets' directory, so that
// Packages.X loads the test classes the way a page's code loads, with Java
// on the real Java thread.
#pragma once

#include <gtest/gtest.h>
#include "java/tests/javatest.h"
#include "script/tests/libharness.h"

#include <cstring>
#include <string>

#include "java/bjava.h"
#include "java/bjglue.h"
#include "prefs/prefapi.h"
#include "script/jsjava.h"

inline bool g_pageCommunication = true;
inline bool PageCommunication() { return g_pageCommunication; }

struct PageScript : ::testing::Test {
  LibHarness h;
  std::string origin = std::string("file://") + CV_TEST_APPLETS + "/page.html";
  void SetUp() override {
    PREF_Init(nullptr);
    PREF_SetNotify(true);
    BJ_SetProgramPath(CV_BINARY_DIR "/corvanis");
    ASSERT_EQ(javatest::StartJava(), BJ_JAVA_RUNNING) << "Java did not start (install the Debian package default-jdk)";
    static const ScriptJavaHost host = {PageCommunication,
                                        BJ_EnvForScriptContext,
                                        BJ_ScriptContextForEnv,
                                        nullptr,
                                        nullptr,
                                        BJ_ClassLoaderForOrigin,
                                        nullptr};
    js_InstallJavaHost(&host);
    ASSERT_TRUE(h.start());
    js_SetContextGlobal(h.cx, h.global);
    ASSERT_TRUE(js_DefineJavaGlobals(h.cx, h.global));
  }
  void TearDown() override {
    g_pageCommunication = true;
    js_StopBridge();
    h.stop();
  }
  // The lines the script printed, or "error: " and its first error.
  std::string Run(const char* source) {
    h.lines.clear();
    h.errors.clear();
    ScriptValue rval;
    if (!js_EvalSourceBytes(h.cx, h.global, source, std::strlen(source), origin.c_str(), 1, &rval))
      return "error: " + (h.errors.empty() ? std::string("(no report)") : h.errors.front());
    std::string out;
    for (size_t i = 0; i < h.lines.size(); ++i) out += (i ? "\n" : "") + h.lines[i];
    return out;
  }
};
