// Source regenerator: scripts and functions printed back from bytecode,
// with the parentheses precedence needs and the statement shapes kept.
#include "script/tests/compiler_fixture.h"

namespace {

using scripttest::ScriptEngine;

// A source text and the exact text expected back, with its indentation and final newline.
struct RegenCase {
  int version;
  const char* src;
  const char* text;
};

class Regenerate : public ::testing::TestWithParam<RegenCase> {};

// Compiles and prints each row in a fresh engine; any difference in spacing fails.
TEST_P(Regenerate, PrintsSource) {
  const RegenCase& c = GetParam();
  ScriptEngine e;
  ASSERT_TRUE(e.open(c.version));
  EXPECT_EQ(e.regenerate(c.src), c.text) << c.src;
  e.close();
}

const RegenCase kRegenCases[] = {
    {0, "x = (a + b) * c", "x = (a + b) * c;\n"},
    {0, "x = a + (b * c)", "x = a + (b * c);\n"},
    {0, "x = a + b * c", "x = a + b * c;\n"},
    {0, "x = a - b - c", "x = a - b - c;\n"},
    {0, "x = -(-a)", "x = -(-a);\n"},
    {0, "x = !a && b || c", "x = !a && b || c;\n"},
    {0, "x = a ? b : c ? d : e", "x = a ? b : c ? d : e;\n"},
    {0, "x = typeof a.b[c]", "x = typeof a.b[c];\n"},
    {0, "x = new F(1, g(2))", "x = new F(1, g(2));\n"},
    {0, "x = \"a\\nb\\\"\\u00e9\\u4e2d\\\\\"", "x = \"a\\nb\\\"\\xE9\\u4E2D\\\\\";\n"},
    {0, "x = [1, , 3,]", "x = [1, , 3, ];\n"},
    {0, "x = {a: 1, \"b c\": 2, 3: 4}", "x = {a:1, \"b c\":2, 3:4};\n"},
    {0, "a += 1; b.c -= 2; d[e] *= 3", "a += 1;\nb.c -= 2;\nd[e] *= 3;\n"},
    {0, "i++; --j; o.p++; o[k]--", "i++;\n--j;\no.p++;\no[k]--;\n"},
    {0, "var a = 1, b, c = 2", "var a = 1, b, c = 2;\n"},
    {0, "delete o.p; delete o[1]; x = void 0", "delete o.p;\ndelete o[1];\nx = void 0;\n"},
    {0, "for (;;) {}", "for (;;) {\n}\n"},
    {0, "for (i = 0; i < n; i++) x();", "for (i = 0; i < n; i++) {\n    x();\n}\n"},
    {0, "for (var k in o) print(k)", "for (var k in o) {\n    print(k);\n}\n"},
    {0, "for (o.p in q) ;", "for (o.p in q) {\n}\n"},
    {0, "while (a) { if (b) break; else continue; }",
     "while (a) {\n    if (b) {\n        break;\n    } else {\n        continue;\n    }\n}\n"},
    {0, "do x(); while (y)", "do {\n    x();\n} while (y);\n"},
    {0, "with (o) p = 1", "with (o) {\n    p = 1;\n}\n"},
    {0, "L: for (;;) { continue L; }", "L:\nfor (;;) {\n    continue L;\n}\n"},
    {0, "M: { break M; }", "M: {\n    break M;\n}\n"},
    {0, "switch (x) { case 1: a(); break; case \"s\": b(); }",
     "switch (x) {\n  case 1:\n    a();\n    break;\n  case \"s\":\n    b();\n  default:\n}\n"},
    {0, "switch (x) { case 1: case 2: a(); default: b(); }",
     "switch (x) {\n  case 1:\n  case 2:\n    a();\n  default:\n    b();\n}\n"},
    {0, "x = #1=[#1#]", "x = #1=[#1#];\n"},
    {120, "x = a == b", "x = a == b;\n"},
    {130, "x = a === b; y = a !== b", "x = a === b;\ny = a !== b;\n"},
    {0, "function f(a, b) { var c = a; return c + b; }",
     "\nfunction f(a, b) {\n    var c = a;\n    return c + b;\n}\n\n"},
    {0, "x = function (a) { return a * 2; }", "x = function (a) {\n    return a * 2;\n};\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, Regenerate, ::testing::ValuesIn(kRegenCases));

// Reaches the same printing from inside scripts, through toString and toSource.
TEST(RegenerateFunctions, ToStringAndScriptSource) {
  ScriptEngine e;
  ASSERT_TRUE(e.open());
  // The function text itself begins and ends with a newline and print adds one more, hence the two
  // at the end.
  EXPECT_EQ(e.run("function g(x) { if (x) return 1; return 2; } print(g.toString())"),
            "\nfunction g(x) {\n    if (x) {\n        return 1;\n    }\n    return 2;\n}\n\n");
  // A native function has no script body to print, so a fixed placeholder stands in its place.
  EXPECT_EQ(e.run("print(print.toString())"), "\nfunction print() {\n    [native code]\n}\n\n");
  // The source given to Script is printed back in regenerated form, so "x = 1" returns with a
  // semicolon and an escaped newline inside the quotes. A Script made without source has no
  // argument to show.
  EXPECT_EQ(e.run("print(new Script(\"x = 1\").toSource()); print(new Script().toSource())"),
            "(new Script('x = 1;\\n'))\n(new Script())\n");
  e.close();
}

}  // namespace
