// Parser: syntax errors with their exact messages, version rules for
// statement ends and conditions, and constant folding.
#include "script/tests/compiler_fixture.h"

namespace {

using scripttest::ScriptEngine;

// A source text compiled under the given version, with the one report it should cause.
struct ErrorCase {
  int version;
  const char* src;
  const char* message;  // empty: compiles without a report
};

class ParserErrors : public ::testing::TestWithParam<ErrorCase> {};

// Compares the whole collected text and not just a part of it, so a second report after the
// expected one also fails the test.
TEST_P(ParserErrors, ReportsExactly) {
  const ErrorCase& c = GetParam();
  ScriptEngine e;
  ASSERT_TRUE(e.open(c.version));
  ScriptCode* script = e.compile(c.src);
  // Read once and kept, since both branches compare it and the second also shows it when a compile
  // fails unexpectedly.
  std::string reports = scripttest::collected();
  if (*c.message) {
    EXPECT_EQ(script, nullptr);
    EXPECT_EQ(reports, std::string("E:") + c.message + "\n") << c.src;
  } else {
    EXPECT_NE(script, nullptr) << reports;
    EXPECT_EQ(reports, "") << c.src;
  }
  // A failed compile gives null, and then there is nothing to free. The script is freed with the
  // engine's context, so this has to come before e.close().
  if (script) js_FreeScriptCode(e.cx, script);
  e.close();
}

// Line ends matter here: "a = 1" and "b = 2" may stand on two lines without a semicolon but not on
// one. After a function body, versions 0 and 110 accept a following statement on the same line and
// 120 does not. A break may leave a switch or a labelled block, whereas continue needs a loop, so
// "L: { continue L; }" is refused.
const ErrorCase kErrorCases[] = {
    {0, "a = 1\nb = 2", ""},
    {0, "a = 1 b = 2", "missing ; before statement"},
    {0, "function f(){} x = 1", ""},
    {110, "function f(){} x = 1", ""},
    {120, "function f(){} x = 1", "missing ; before statement"},
    {0, "try { }", "try is a reserved identifier"},
    {0, "x = catch", "catch is a reserved identifier"},
    {0, "throw x", "throw is a reserved identifier"},
    {0, "a instanceof b", "missing ; before statement"},
    {0, "return 1", "invalid return"},
    {0, "switch (x) { case 1: continue; }", "invalid continue"},
    {0, "switch (x) { case 1: break; }", ""},
    {0, "L: { break L; }", ""},
    {0, "L: { continue L; }", "invalid continue"},
    {0, "L: while (1) { continue L; }", ""},
    {0, "break", "invalid break"},
    {0, "break M", "label not found"},
    {0, "while (1) break M", "label not found"},
    {0, "L: L: x", "duplicate label"},
    {0, "a.b: x", "invalid label"},
    {0, "function (a,) {}", "missing formal parameter"},
    {0, "function f a", "missing ( before formal parameters"},
    {0, "function f(a b) {}", "missing ) after formal parameters"},
    {0, "function f() x", "missing { before function body"},
    {0, "if x", "missing ( before condition"},
    {0, "if (x y", "missing ) after condition"},
    {0, "{ x", "missing } in compound statement"},
    {0, "switch x", "missing ( before switch expression"},
    {0, "switch (x) x", "missing { before switch body"},
    {0, "switch (x) { x }", "invalid switch statement"},
    {0, "switch (x) { default: default: }", "more than one switch default"},
    {0, "switch (x) { case 1 }", "missing : after case label"},
    {0, "do x; until (y)", "missing while after do-loop body"},
    {0, "for x", "missing ( after for"},
    {0, "for (var a, b in c) ;", "invalid for/in variables"},
    {0, "for (a + b in c) ;", "invalid for/in left-hand side"},
    {0, "for (i = 0 i < 3;) ;", "missing ; after for-loop initializer"},
    {0, "for (;i < 3 i++) ;", "missing ; after for-loop condition"},
    {0, "for (;;x y) ;", "missing ) after for-loop control"},
    {0, "with x", "missing ( before with-statement object"},
    {0, "var 3", "missing variable name"},
    {0, "var a += 1", "invalid variable initialization"},
    {0, "1 = 2", "invalid assignment left-hand side"},
    {0, "x = a ? b", "missing : in conditional expression"},
    {0, "++f()", "invalid increment operand"},
    {0, "x = 1--", "invalid decrement operand"},
    {0, "delete 1", "invalid delete operand"},
    {0, "f(1, 2", "missing ) after argument list"},
    {0, "x = {1 2}", "missing : after property id"},
    {0, "x = {[]: 1}", "invalid property id"},
    {0, "x = {a: 1 b: 2}", "missing } after property list"},
    {0, "x = (1", "missing ) in parenthetical"},
    {0, "x = [1 2]", "missing ] after element list"},
    {0, "x = o.+", "missing name after . operator"},
    {0, "x = o[1", "missing ] in index expression"},
    {0, "x = )", "syntax error"},
    {0, "export 1", "missing name in export statement"},
    {0, "import a", "invalid import expression"},
    {0, "import 1", "missing name in import statement"},
    {0, "x = #1=3", "invalid sharp variable definition"},
    {0, "a\n++b", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, ParserErrors, ::testing::ValuesIn(kErrorCases));

// Versions 0 and 130 carry out the assignment, so a becomes 1 and 1 is printed. Versions 110 and
// 120 report it and compare instead: 0 == 1 is false, a stays 0, and the report comes before the
// printed 0 in the output.
TEST(ParserConditions, AssignmentInConditionByVersion) {
  struct Case {
    int version;
    const char* out;
  } cases[] = {
      {0, "1\n"},
      {130, "1\n"},
      {120, "E:test for equality (==) mistyped as assignment (=)?\nAssuming equality test\n0\n"},
      {110, "E:test for equality (==) mistyped as assignment (=)?\nAssuming equality test\n0\n"},
  };
  // Each version gets an engine of its own, so no variable or report carries over to the next
  // case.
  for (const Case& c : cases) {
    ScriptEngine e;
    ASSERT_TRUE(e.open(c.version));
    EXPECT_EQ(e.run("var a = 0, b = 1; if (a = b) ; print(a)"), c.out) << c.version;
    e.close();
  }
}

// The single constant a folded expression leaves behind.
TEST(ParserFolding, ConstantsFoldToOneLiteral) {
  // In the last row, ~5 is -6, 1 << 3 is 8, and -8 >>> 28 keeps the top four bits of the unsigned
  // pattern, which is 15; -6 + 8 + 15 = 17. Division by zero folds as well: 0/0 is NaN, which
  // counts as false, so its negation is true.
  struct Case {
    const char* src;
    const char* regenerated;
  } cases[] = {
      {"x = 1 + 2 * 3", "x = 7;\n"},
      {"x = \"a\" + \"b\"", "x = \"ab\";\n"},
      {"x = !(0/0)", "x = true;\n"},
      {"x = 1/0", "x = Infinity;\n"},
      {"x = -1/0", "x = -Infinity;\n"},
      {"x = 5 % 0", "x = NaN;\n"},
      {"x = ~5 + (1 << 3) + (-8 >>> 28)", "x = 17;\n"},
  };
  for (const Case& c : cases) {
    ScriptEngine e;
    ASSERT_TRUE(e.open());
    // The text is rebuilt from the compiled script, so a single literal in it shows that the
    // arithmetic was done at compile time.
    std::string text = e.regenerate(c.src);
    EXPECT_EQ(text, c.regenerated) << c.src;
    e.close();
  }
}

// Indexing with a constant string that is a valid name must compile to the very same bytes as the
// dot form.
TEST(ParserFolding, StringIndexIsPropertyAccess) {
  ScriptEngine e;
  ASSERT_TRUE(e.open());
  ScriptCode* a = e.compile("o[\"p\"]");
  ScriptCode* b = e.compile("o.p");
  ASSERT_TRUE(a && b);
  // The lengths must agree first, because the comparison below reads a->length bytes from both
  // scripts.
  ASSERT_EQ(a->length, b->length);
  EXPECT_EQ(std::memcmp(a->code, b->code, a->length), 0);
  // Both scripts go back while the context they are freed with is still open.
  js_FreeScriptCode(e.cx, a);
  js_FreeScriptCode(e.cx, b);
  e.close();
}

}  // namespace
