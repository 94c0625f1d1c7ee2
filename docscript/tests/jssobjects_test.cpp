// The document's style objects in the script engine: rules made by
// assignments and by translated style sheets, as the style stack sees them.
#include <gtest/gtest.h>
#include "script/tests/libharness.h"

#include <cstdlib>
#include <string>

#include "docscript/cssxlate.h"
#include "docscript/jssobjects.h"

namespace {

struct StyleObjects : ::testing::Test {
  LibHarness h;
  JSS_StyleRules rules{};
  STY_Stack stack;
  void SetUp() override {
    ASSERT_TRUE(h.start());
    ScriptObject* document = js_CreateObject(h.cx, &LibHarness::kGlobal, nullptr, h.global);
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(js_DefineByName(h.cx, h.global, "document", js_ObjectValue(document), nullptr, nullptr, 0, nullptr));
    ASSERT_TRUE(lk_DefineStyleObjects(h.cx, document, &rules));
    stack.AttachRules(rules.tags, rules.classes, rules.ids);
  }
  void TearDown() override { h.stop(); }
  std::string Top(const char* name) {
    char* v = stack.LevelAtDepth(0) ? stack.LevelAtDepth(0)->GetText(name) : nullptr;
    std::string s = v ? v : "<none>";
    free(v);
    return s;
  }
  std::string RunSheet(const char* css) {
    char* script = nullptr;
    int32_t length = 0;
    if (!CSS_TranslateStyleSheet(css, static_cast<int32_t>(strlen(css)), &script, &length)) return "<failed>";
    std::string out = script ? h.run(script) : "";
    free(script);
    return out;
  }
};

TEST_F(StyleObjects, AssignmentsMakeRulesAndSpellingsShareThem) {
  EXPECT_EQ(h.run("document.tags.P.color = 'red'; print(document.tags.p.color, document.tags.p === document.tags.P)"),
            "red true");
  EXPECT_EQ(h.run("document.tags.P.fontSize = 12; document.tags.P.x = {}; print(document.tags.P.fontSize)"), "12");
  stack.Push("P", nullptr, nullptr);
  EXPECT_EQ(Top("color"), "red");
  EXPECT_EQ(Top("fontSize"), "12.000000");
}

TEST_F(StyleObjects, MarginsTakeOneToFourSides) {
  EXPECT_EQ(h.run("var t = document.tags.H1; t.margins('1em', '2em');"
                  "print(t.marginTop, t.marginRight, t.marginBottom, t.marginLeft)"),
            "1em 2em 1em 2em");
  EXPECT_EQ(h.run("var t = document.tags.H2; t.paddings('1', '2', '3');"
                  "print(t.paddingTop, t.paddingRight, t.paddingBottom, t.paddingLeft)"),
            "1 2 3 2");
  EXPECT_EQ(h.run("document.tags.H3.margins()"), "error: Function margin() requires at least one argument.");
}

TEST_F(StyleObjects, ContextualArgumentsAndSharing) {
  EXPECT_EQ(h.run("print(contextualOk = document.contextual(document.tags.UL) === document.tags.UL)"), "true");
  EXPECT_EQ(h.run("document.contextual(document.tags.UL, 5)"),
            "error: Invalid argument number '1' in call to contextual().");
  EXPECT_EQ(h.run("document.contextual()"), "error: Function contextual() requires at least one argument.");
  h.run(
      "var a = document.contextual(document.tags.DIV, document.tags.P);"
      "var b = document.contextual(document.tags.DIV, document.tags.P); a.color = 'red'; print(b.color)");
  EXPECT_EQ(h.lines, (std::vector<std::string>{"red"}));
}

TEST_F(StyleObjects, TranslatedSheetReachesTheStack) {
  // The sheet's statements use the document's names as a page's scripts do.
  ASSERT_EQ(h.run("var tags = document.tags, classes = document.classes, ids = document.ids,"
                  "contextual = document.contextual;"),
            "");
  std::string css = "P { color: red } #x { color: green } .note { font-weight: bold } DIV P { margin-left: 2em }";
  char* script = nullptr;
  int32_t length = 0;
  ASSERT_TRUE(CSS_TranslateStyleSheet(css.data(), static_cast<int32_t>(css.size()), &script, &length));
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(h.run(("with (document) {" + std::string(script) + "}").c_str()), "");
  free(script);
  stack.Push("BODY", nullptr, nullptr);
  stack.Push("P", nullptr, "x");
  EXPECT_EQ(Top("color"), "green");  // the id rule beats the tag rule
  EXPECT_EQ(Top("marginLeft"), "<none>");
  stack.Pop();
  stack.Push("DIV", "note", nullptr);
  EXPECT_EQ(Top("fontWeight"), "bold");
  stack.Push("P", nullptr, nullptr);
  EXPECT_EQ(Top("color"), "red");
  EXPECT_EQ(Top("marginLeft"), "2em");  // P inside DIV
}

}  // namespace
