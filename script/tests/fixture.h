// Shared fixture of the engine's unit tests: a runtime, a context, a
// global object of a plain native class and a recording error reporter.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/jsatom.h"
#include "script/jscntxt.h"
#include "script/jsframe.h"
#include "script/jsgc.h"
#include "script/jsnum.h"
#include "script/jsobj.h"
#include "script/jsscope.h"
#include "script/jsstr.h"

// Runs each engine test against a fresh runtime, context and global object, and records what the
// engine reports. SetUp clears the message lists, then builds runtime, context, reporter, number
// values and global in that order; TearDown takes them down in reverse. The helpers go through cx,
// so they work only between the two. The lists are function-local statics shared by the whole test
// program, which is why they must be cleared for each test.
inline std::vector<std::string>& reportedMessages() {
  static std::vector<std::string> messages;
  return messages;
}
inline std::vector<bool>& reportedHadReport() {
  static std::vector<bool> had;
  return had;
}
// Both lists grow together, so entry i of each describes the same report.
inline void recordingReporter(ScriptContext*, const char* message, ScriptErrorReport* report) {
  reportedMessages().push_back(message);
  reportedHadReport().push_back(report != nullptr);
}

inline const ScriptClass kPlainClass = {
    "Plain",
    0,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubEnumerateHook,
    js_StubResolveHook,
    js_StubConvertHook,
    js_StubFinalizeHook,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

class EngineTest : public ::testing::Test {
 public:
  ScriptRuntime* rt = nullptr;
  ScriptContext* cx = nullptr;
  ScriptObject* global = nullptr;

  // Virtual so that a derived fixture can run under another limit; SetUp reads it once. The
  // default is 8 * 1048576 = 8388608.
  virtual uint32_t limit() const { return 8u << 20; }

  void SetUp() override {
    reportedMessages().clear();
    reportedHadReport().clear();
    rt = js_StartRuntime(limit());
    ASSERT_NE(rt, nullptr);
    cx = js_OpenContext(rt, 8192);
    ASSERT_NE(cx, nullptr);
    js_InstallErrorReporter(cx, recordingReporter);
    ASSERT_TRUE(js_SetUpNumberValues(cx));
    global = js_MakeObject(cx, &kPlainClass, nullptr, nullptr);
    ASSERT_NE(global, nullptr);
    js_SetContextGlobal(cx, global);
  }

  void TearDown() override {
    // A fatal assertion in SetUp still leads here, possibly before cx was set.
    if (cx) js_CloseContext(cx);
    js_EndRuntime(rt);
    js_EngineShutdown();
  }

  ScriptAtom* atom(const char* s) { return js_AtomForBytes(cx, s, std::strlen(s), 0); }
  ScriptPropertyId id(const char* s) { return js_AtomToId(atom(s)); }
  ScriptObject* js_object() { return object(); }
  ScriptObject* object(ScriptObject* proto = nullptr, const ScriptClass* cls = &kPlainClass) {
    return js_MakeObject(cx, cls, proto, nullptr);
  }
  std::string text(ScriptValue v) {
    // A null result means the conversion failed; the marker text then makes a comparison fail
    // visibly.
    ScriptString* s = js_ConvertToString(cx, v);
    return s ? js_GetByteForm(s) : std::string("<fail>");
  }
  std::string lastMessage() const { return reportedMessages().empty() ? "" : reportedMessages().back(); }
  ScriptValue str(const char* s) { return js_StringValue(js_MakeStringFromBytes(cx, s, std::strlen(s), 0)); }
};
