// Evaluations in a window's own global: the request's scope and the member
// named whole pick the object the code runs in.
#include "docscript/tests/lktest.h"

namespace {

using lktest::ScriptTest;

std::string Evaluate(ViewContext* window, const std::string& text, const char* scope = nullptr,
                     const char* member = nullptr) {
  lktest::Evaluated e;
  LkEvalRequest request{-1, lk_NewScriptPrincipals(nullptr, nullptr, "test")};
  request.scope = scope;
  request.scopeMember = member;
  EXPECT_TRUE(lk_PostScriptEvaluation(window, text.c_str(), &request, &e, lktest::EvalDone));
  EXPECT_TRUE(scripttest::ServeUntil([&] { return e.done; }));
  return !e.success ? "failed" : e.hasText ? e.text : "-";
}

TEST_F(ScriptTest, AnIdIsOneMemberNeverAPath) {
  ASSERT_EQ(Evaluate(&window, "var document = {ids: {k: {}, x: {}, 'x.constructor': {}}}; 'ok'"), "ok");
  struct Case {
    const char* scope;
    const char* member;
    const char* object;  // where the code's this is, seen from the global
  } cases[] = {
      {"document.ids", "k", "document.ids.k"},
      {"document.ids", "x.constructor", "document.ids['x.constructor']"},
      {"document.ids", "constructor.prototype", "this"},  // no such member: the global
      {"document.ids", "", "this"},
      {"document", nullptr, "document"},
      {nullptr, nullptr, "this"},
  };
  int mark = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    ++mark;
    ASSERT_EQ(Evaluate(&window, "this.mark = " + std::to_string(mark) + "; 'set'", c.scope, c.member), "set");
    EXPECT_EQ(Evaluate(&window, std::string(c.object) + ".mark"), std::to_string(mark));
  }
  EXPECT_EQ(Evaluate(&window, "typeof Object.mark + ' ' + typeof Object.prototype.mark"), "undefined undefined");
}

}  // namespace
