// Style rules and the style stack: priorities, contextual matching, levels'
// text and number forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "docscript/stystack.h"

namespace {

// Owns the three tables and frees them itself; the stack is only handed their pointers. Each test
// builds its own Rules, so no rule carries over from one test to the next.
struct Rules {
  JSS_Table* tags = JSS_NewTable(JSS_TAGS, nullptr);
  JSS_Table* classes = JSS_NewTable(JSS_CLASSES, nullptr);
  JSS_Table* ids = JSS_NewTable(JSS_IDS, nullptr);
  STY_Stack stack;
  Rules() { stack.AttachRules(tags, classes, ids); }
  ~Rules() {
    JSS_FreeTable(tags);
    JSS_FreeTable(classes);
    JSS_FreeTable(ids);
  }
  // ASSERT_TRUE leaves only this function: a property that can't be set fails the test, but the
  // calling test still runs on.
  static void Set(JSS_Rule* rule, const char* name, const char* text) {
    ASSERT_TRUE(JSS_SetProperty(&rule->properties, name, JSS_TEXT, 0, 0, text, false));
  }
  std::string Top(const char* name) {
    char* v = stack.LevelAtDepth(0) ? stack.LevelAtDepth(0)->GetText(name) : nullptr;
    std::string s = v ? v : "<none>";
    free(v);
    return s;
  }
};

TEST(StyleStack, IdBeatsClassBeatsTagWhateverTheOrder) {
  // The id's rule is made before the tag's in the first round and after it in the second, so the
  // order of assignment can't account for green winning.
  for (int order = 0; order < 2; ++order) {
    Rules r;
    if (order == 0) {
      Rules::Set(JSS_RuleFor(r.ids, "x"), "color", "green");
      Rules::Set(JSS_RuleFor(r.tags, "P"), "color", "red");
    } else {
      Rules::Set(JSS_RuleFor(r.tags, "P"), "color", "red");
      Rules::Set(JSS_RuleFor(r.ids, "x"), "color", "green");
    }
    Rules::Set(JSS_RuleFor(JSS_ClassFor(r.classes, "note"), "all"), "color", "blue");
    ASSERT_TRUE(r.stack.Push("P", "note", "x"));
    EXPECT_EQ(r.Top("color"), "green") << order;
    r.stack.Pop();
    // The same element without its id: the class is now the strongest match, so blue shows
    // through.
    r.stack.Push("P", "note", nullptr);
    EXPECT_EQ(r.Top("color"), "blue");
    r.stack.Pop();
    r.stack.Push("p", nullptr, nullptr);  // tag names ignore case
    EXPECT_EQ(r.Top("color"), "red");
  }
}

TEST(StyleStack, TagNamesShareOneRuleAndTheLaterAssignmentWins) {
  Rules r;
  Rules::Set(JSS_RuleFor(r.tags, "P"), "color", "red");
  Rules::Set(JSS_RuleFor(r.tags, "p"), "COLOR", "blue");
  EXPECT_EQ(JSS_RuleFor(r.tags, "P"), JSS_RuleFor(r.tags, "p"));
  r.stack.Push("P", nullptr, nullptr);
  EXPECT_EQ(r.Top("color"), "blue");
}

TEST(StyleStack, ContextualRulesMatchAncestorsInOrder) {
  Rules r;
  JSS_Rule* div = JSS_RuleFor(r.tags, "DIV");
  JSS_Rule* p = JSS_RuleFor(r.tags, "P");
  // Outermost ancestor first, the styled element last: this reads as a P inside a DIV.
  JSS_Rule* divP[] = {div, p};
  JSS_ContextualRule* c = JSS_ContextualFor(divP, 2);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(JSS_ContextualFor(divP, 2), c);  // the same members share one rule
  EXPECT_EQ(c->priority, 2);
  ASSERT_TRUE(JSS_SetProperty(&c->properties, "color", JSS_TEXT, 0, 0, "red", false));
  // The same two rules the other way round make a separate rule. Were order ignored, its blue
  // could show on the P below.
  JSS_Rule* pDiv[] = {p, div};
  JSS_ContextualRule* reverse = JSS_ContextualFor(pDiv, 2);
  ASSERT_TRUE(JSS_SetProperty(&reverse->properties, "color", JSS_TEXT, 0, 0, "blue", false));
  r.stack.Push("BODY", nullptr, nullptr);
  r.stack.Push("DIV", nullptr, nullptr);
  EXPECT_EQ(r.Top("color"), "<none>");  // P is no ancestor of this DIV
  r.stack.Push("P", nullptr, nullptr);
  EXPECT_EQ(r.Top("color"), "red");
  r.stack.Clear();
  r.stack.Push("P", nullptr, nullptr);
  EXPECT_EQ(r.Top("color"), "<none>");
}

TEST(StyleLevels, NumbersTextsAndPriorities) {
  STY_Level level;
  level.SetNumber("width", STY_Number{12.5, "pt"}, 1);
  // The lambda frees the text once it is copied. The number is written with six decimals and its
  // unit directly after, and WIDTH finds what was set as width.
  EXPECT_EQ(
      [&] {
        char* t = level.GetText("WIDTH");
        std::string s = t;
        free(t);
        return s;
      }(),
      "12.500000pt");
  // The leading blank is skipped, but all that follows the number counts as units, so the trailing
  // blank stays in "pt ".
  STY_Number n = STY_Level::ParseNumber(" 12.5pt ");
  EXPECT_DOUBLE_EQ(n.value, 12.5);
  EXPECT_EQ(n.units, "pt ");
  level.SetText("color", "red", 5);
  level.SetText("color", "blue", 4);  // lower priority: kept
  char* c = level.GetText("color");
  EXPECT_STREQ(c, "red");
  free(c);
  level.SetText("margin", "3em", 0);
  STY_Number m{};
  // A value stored as text is parsed when read as a number: "3em" gives 3 and "em".
  ASSERT_TRUE(level.GetNumber("margin", &m));
  EXPECT_DOUBLE_EQ(m.value, 3);
  EXPECT_EQ(m.units, "em");
  STY_Stack stack;
  stack.RemoveAtDepth(3);  // outside the stack: nothing
  EXPECT_FALSE(stack.Push(nullptr, nullptr, nullptr));
  stack.SetEnabled(false);
  EXPECT_FALSE(stack.Push("P", nullptr, nullptr));
}

}  // namespace
