// Harness of the library-class tests: an embedder's runtime, context and
// global object with the standard classes, a print() native that collects
// lines, and the texts of every error report. Only the public interface is
// used, as an embedder would.
#pragma once

#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/jsapi.h"

struct LibScriptCase {
  int32_t version;
  const char* source;
  const char* expected;  // printed lines joined by "\n", or "error: <message>"
};

inline std::ostream& operator<<(std::ostream& os, const LibScriptCase& c) {
  return os << "v" << c.version << ": " << c.source;
}

class LibHarness {
 public:
  ScriptRuntime* rt = nullptr;
  ScriptContext* cx = nullptr;
  ScriptObject* global = nullptr;
  std::vector<std::string> lines;
  std::vector<std::string> errors;

  static LibHarness*& current() {
    static LibHarness* h = nullptr;
    return h;
  }

  static std::string utf8(ScriptString* s) {
    std::string out;
    const ScriptChar* c = js_StringChars(s);
    for (size_t i = 0; i < js_StringCharCount(s); ++i) {
      unsigned u = c[i];
      if (u < 0x80) {
        out += char(u);
      } else if (u < 0x800) {
        out += char(0xC0 | (u >> 6));
        out += char(0x80 | (u & 63));
      } else {
        out += char(0xE0 | (u >> 12));
        out += char(0x80 | ((u >> 6) & 63));
        out += char(0x80 | (u & 63));
      }
    }
    return out;
  }

  static void reporter(ScriptContext*, const char* message, ScriptErrorReport*) {
    current()->errors.push_back(message);
  }

  static bool print(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue*) {
    std::string line;
    for (unsigned i = 0; i < argc; ++i) {
      ScriptString* s = js_ValueAsString(cx, argv[i]);
      if (!s) return false;
      argv[i] = js_StringValue(s);
      if (i) line += ' ';
      line += utf8(s);
    }
    current()->lines.push_back(line);
    return true;
  }

  static constexpr ScriptClass kGlobal = {
      "global",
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

  bool start(int32_t version = 0, uint32_t maxBytes = 0xffffffffu) {
    current() = this;
    rt = js_StartRuntime(maxBytes);
    if (!rt) return false;
    cx = js_OpenContext(rt, 8192);
    if (!cx) return false;
    js_InstallErrorReporter(cx, reporter);
    js_ChangeVersion(cx, version);
    global = js_CreateObject(cx, &kGlobal, nullptr, nullptr);
    if (!global || !js_InstallStandardClasses(cx, global)) return false;
    static const ScriptFunctionSpec fns[] = {{"print", print, 0, 0, 0}, {nullptr, nullptr, 0, 0, 0}};
    return js_AddFunctionTable(cx, global, fns);
  }

  void stop() {
    if (cx) js_CloseContext(cx);
    if (rt) js_EndRuntime(rt);
    cx = nullptr;
    rt = nullptr;
    current() = nullptr;
  }

  // Runs source; the printed lines joined by "\n", or "error: " and the
  // first report when the run fails.
  std::string run(const char* source) {
    lines.clear();
    errors.clear();
    ScriptValue rval;
    bool ok = js_EvalSourceBytes(cx, global, source, std::strlen(source), "test.js", 1, &rval);
    if (!ok) return "error: " + (errors.empty() ? std::string("(no report)") : errors.front());
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
  }
};

class LibScriptTest : public ::testing::TestWithParam<LibScriptCase> {
 protected:
  LibHarness h;
  void TearDown() override { h.stop(); }
  void check() {
    const LibScriptCase& c = GetParam();
    ASSERT_TRUE(h.start(c.version)) << (h.errors.empty() ? "" : h.errors.front());
    EXPECT_EQ(h.run(c.source), c.expected);
  }
  // The same case through the command-line runner: its printed lines, or
  // for an error case a failing exit and the report's text.
  void checkRunner() {
    const LibScriptCase& c = GetParam();
    std::string jsrun = std::string(CV_BINARY_DIR) + "/script/jsrun";
    ASSERT_EQ(::access(jsrun.c_str(), X_OK), 0) << "the runner is missing: build the jsrun target (" << jsrun << ")";
    std::string out;
    int rc = cvtest::RunCommand({jsrun, "-v", std::to_string(c.version), "-e", c.source}, &out);
    std::string expected = c.expected;
    if (expected.rfind("error: ", 0) == 0) {
      EXPECT_NE(rc, 0);
      EXPECT_NE(out.find(expected.substr(7)), std::string::npos) << out;
    } else {
      EXPECT_EQ(rc, 0) << out;
      EXPECT_EQ(out, expected + "\n");
    }
  }
};
