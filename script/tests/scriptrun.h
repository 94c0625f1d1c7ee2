// Fixture for tests that run script text: the engine fixture with the basic
// classes, String, RegExp, Date and Math on the global object, and a runner that
// gives the completion value as text (or "error: " and the report).
#pragma once

#include <string>

#include "fixture.h"
#include "script/jsapi.h"
#include "script/jscode.h"
#include "script/jsdate.h"
#include "script/jsfunclass.h"
#include "script/jsinterp.h"
#include "script/jslib.h"
#include "script/jsmath.h"
#include "script/jsregexp.h"

class ScriptRunTest : public EngineTest {
 public:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(js_InstallStandardClasses(cx, global)) << lastMessage();
    ASSERT_NE(js_SetUpStringClass(cx, global), nullptr) << lastMessage();
    ASSERT_NE(js_SetUpRegExpClass(cx, global), nullptr) << lastMessage();
    ASSERT_NE(js_SetUpDateClass(cx, global), nullptr) << lastMessage();
    ASSERT_NE(js_SetUpMathObject(cx, global), nullptr) << lastMessage();
  }

  std::string run(const std::string& source) {
    std::u16string chars(source.begin(), source.end());
    reportedMessages().clear();
    ScriptCode* script = js_CompileScriptChars(cx, global, reinterpret_cast<const ScriptChar*>(chars.data()),
                                               chars.size(), "test.js", 1, nullptr);
    if (!script) return "error: " + lastMessage();
    ScriptValue result = SCRIPT_VOID;
    bool ok = js_RunScriptFrame(cx, global, script, nullptr, nullptr, 0, &result);
    std::string out = ok ? text(result) : "error: " + lastMessage();
    js_FreeScriptCode(cx, script);
    return out;
  }
};
