// Emitter: the choices the bytecode shows (switch tables, constants,
// compound assignment), jump span limits, line notes and line mapping.
#include "script/tests/compiler_fixture.h"

namespace {

using scripttest::ScriptEngine;

// GoogleTest builds a new fixture for each test, so globals that one test sets, such as y and z,
// are not there in the next. A script returned by compile is the test's to free, through e.cx,
// before TearDown closes the engine.
class EmitterTest : public ::testing::Test {
 protected:
  ScriptEngine e;
  // A fatal failure here makes GoogleTest skip the test body, so no test compiles on an engine
  // that did not open.
  void SetUp() override { ASSERT_TRUE(e.open()); }
  void TearDown() override { e.close(); }

  // Opcode names of a script, one instruction after the other.
  std::string ops(ScriptCode* script) {
    std::string out;
    // Operands follow the opcode byte and differ in size, so the step has to be the length of the
    // instruction at pc; any other step would read operand bytes as opcodes.
    for (uint8_t* pc = script->code; pc < script->code + script->length; pc += js_InstructionLength(pc)) {
      if (!out.empty()) out += " ";
      out += js_OpcodeTable[*pc].name;
    }
    return out;
  }
  // Returns the first instruction with that opcode, or nullptr when there is none. It moves by
  // whole instructions, so an operand byte equal to op is not mistaken for a match.
  uint8_t* find(ScriptCode* script, unsigned op) {
    for (uint8_t* pc = script->code; pc < script->code + script->length; pc += js_InstructionLength(pc))
      if (*pc == op) return pc;
    return nullptr;
  }
};

TEST_F(EmitterTest, TableSwitchOnlyForDenseSmallIntegers) {
  struct Case {
    const char* src;
    unsigned op;
    // Compared only for JSOP_TABLESWITCH; the zeros in the lookup cases are filler.
    int low, high;
  } cases[] = {
      {"switch (x) { case 1: case 3: }", JSOP_TABLESWITCH, 1, 3},
      {"switch (x) { case -2: case 2: case 0: }", JSOP_TABLESWITCH, -2, 2},
      {"switch (x) { case 1: y(); case 1000: z(); }", JSOP_LOOKUPSWITCH, 0, 0},
      {"switch (x) { case \"a\": }", JSOP_LOOKUPSWITCH, 0, 0},
      {"switch (x) { case 1.5: }", JSOP_LOOKUPSWITCH, 0, 0},
      {"switch (x) { case 40000: }", JSOP_LOOKUPSWITCH, 0, 0},
      {"switch (x) { default: }", JSOP_LOOKUPSWITCH, 0, 0},
      {"switch (x) { }", JSOP_LOOKUPSWITCH, 0, 0},
  };
  for (const auto& c : cases) {
    ScriptCode* script = e.compile(c.src);
    ASSERT_NE(script, nullptr) << c.src << scripttest::collected();
    uint8_t* pc = find(script, c.op);
    ASSERT_NE(pc, nullptr) << c.src << ": " << ops(script);
    if (c.op == JSOP_TABLESWITCH) {
      // js_Get16 gives an unsigned value, so the cast is needed for negative bounds: -2 is stored
      // as 65534 and becomes -2 again.
      EXPECT_EQ(int16_t(js_Get16(pc + 3)), c.low) << c.src;
      EXPECT_EQ(int16_t(js_Get16(pc + 5)), c.high) << c.src;
    }
    js_FreeScriptCode(e.cx, script);
  }
  // The middle entry of case 1, case 3 is empty.
  ScriptCode* script = e.compile("switch (x) { case 1: case 3: }");
  uint8_t* pc = find(script, JSOP_TABLESWITCH);
  // Table entries are two bytes each from pc + 7, in order from the low bound. With low 1, value v
  // is at pc + 7 + 2 * (v - 1): 1 at 7, the missing 2 at 9, and 3 at 11.
  EXPECT_NE(js_Get16(pc + 7), 0u);
  EXPECT_EQ(js_Get16(pc + 9), 0u);
  EXPECT_NE(js_Get16(pc + 11), 0u);
  js_FreeScriptCode(e.cx, script);
}

TEST_F(EmitterTest, CaseLabelsAreEvaluatedWhileCompiling) {
  e.run("var y = 7, z = {}, u;");
  ScriptCode* script = e.compile("switch (x) { case y: }");
  ASSERT_NE(script, nullptr);
  uint8_t* pc = find(script, JSOP_TABLESWITCH);
  ASSERT_NE(pc, nullptr) << ops(script);
  // The label is the variable y, so a low bound of 7 shows that its value was read during
  // compilation; the script itself is never run.
  EXPECT_EQ(int16_t(js_Get16(pc + 3)), 7);
  js_FreeScriptCode(e.cx, script);
  for (const char* src : {"switch (x) { case z: }", "switch (x) { case null: }", "switch (x) { case u: }"}) {
    // Messages pile up across compiles, and the comparison below is for the whole text, so each
    // round must start empty.
    scripttest::collected().clear();
    EXPECT_EQ(e.compile(src), nullptr) << src;
    EXPECT_EQ(scripttest::collected(), "E:test.js, line 1: invalid case expression\n") << src;
  }
}

TEST_F(EmitterTest, InstructionChoices) {
  struct Case {
    const char* src;
    // Expected names in code order, separated by spaces; null marks a source that the loop skips
    // and that is checked after it.
    const char* ops;
  } cases[] = {
      {"x += 1", "bindname dup getprop one add setname2 popv"},
      {"x = 0; x = 1; x = 2; x = 65535; x = 65536; x = -1", nullptr},
      {"o[\"p\"] = o.q", "name name getprop setprop popv"},
      {"a || b", "name or name popv"},
      {"f(1, 2)", "name pushobj one uint16 call popv"},
      {"new F", "name pushobj new popv"},
      {"delete o.p", "name delprop popv"},
      {"typeof (x)", "name nop typeof popv"},
      {"x = [1, , 2]",
       "bindname name pushobj newinit zero one initelem one push initelem uint16 uint16 initelem "
       "endinit setname2 popv"},
  };
  for (const auto& c : cases) {
    if (!c.ops) continue;
    ScriptCode* script = e.compile(c.src);
    ASSERT_NE(script, nullptr) << c.src;
    // The array literal shows index and value pushed before each initelem: zero one for [0] = 1,
    // one push for the hole at 1, uint16 uint16 for [2] = 2.
    EXPECT_EQ(ops(script), c.ops) << c.src;
    js_FreeScriptCode(e.cx, script);
  }
  ScriptCode* script = e.compile("x = 0; x = 1; x = 2; x = 65535; x = 65536; x = -1");
  std::string text = ops(script);
  EXPECT_NE(text.find("zero"), std::string::npos);
  EXPECT_NE(text.find("one"), std::string::npos);
  size_t uses = 0;
  // Counts occurrences by searching again from one past the last match.
  for (size_t at = text.find("uint16"); at != std::string::npos; at = text.find("uint16", at + 1)) uses++;
  EXPECT_EQ(uses, 2u);  // 2 and 65535; 65536 and -1 are number literals
  EXPECT_NE(text.find("number"), std::string::npos);
  js_FreeScriptCode(e.cx, script);
}

// A function's own arguments and locals have no values while it is
// compiled: a case label that reads one is refused, not run.
TEST_F(EmitterTest, CaseLabelsOfAFunctionsLocalsAreRefused) {
  for (const char* src : {"function f(x, a) { switch (x) { case a: return 1; } }",
                          "function f(x) { var w = 3; switch (x) { case w * 2: return 1; } }",
                          "function f(x) { var w; switch (x) { case (w = 2): return 1; } }"}) {
    scripttest::collected().clear();
    EXPECT_EQ(e.compile(src), nullptr) << src;
    EXPECT_EQ(scripttest::collected(), "E:test.js, line 1: invalid case expression\n") << src;
  }
  // A constant expression is still accepted as a label inside a function, so the refusals above
  // come from touching the locals.
  ScriptCode* script = e.compile("function f(x) { switch (x) { case 2 * 3: return 1; } }");
  ASSERT_NE(script, nullptr) << scripttest::collected();
  js_FreeScriptCode(e.cx, script);
}

TEST_F(EmitterTest, LongJumpsReportTheStatement) {
  std::string body;
  // 4200 statements push the enclosing jump past its span, while the 3000 used further down stay
  // within it.
  for (int i = 0; i < 4200; ++i) body += "x = 1;\n";
  struct Case {
    std::string src;
    const char* message;
  } cases[] = {
      {"while (c) {\n" + body + "}", "E:while loop too large\n"},
      {"if (c) {\n" + body + "}", "E:if statement too large\n"},
  };
  for (const auto& c : cases) {
    scripttest::collected().clear();
    EXPECT_EQ(e.compile(c.src), nullptr);
    EXPECT_EQ(scripttest::collected(), c.message);
  }
  // A shorter body still compiles and runs.
  std::string small;
  for (int i = 0; i < 3000; ++i) small += "x = 1;\n";
  // The body ends with c = 0, so the loop runs once and the long backward jump is really executed
  // before the test fails.
  EXPECT_EQ(e.run("var c = 1; while (c) {\n" + small + "c = 0; }\nprint(x)"), "1\n");
}

TEST_F(EmitterTest, LineNotesAndMapping) {
  std::string src = "a = 1;\nb = 2;\n\n\n\nc = 3;\n";
  ScriptCode* script = e.compile(src, 10);
  ASSERT_NE(script, nullptr);
  std::vector<uint8_t*> starts;
  // Every assignment here begins with JSOP_BINDNAME, which makes these addresses the statement
  // starts.
  for (uint8_t* pc = script->code; pc < script->code + script->length; pc += js_InstructionLength(pc))
    if (*pc == JSOP_BINDNAME) starts.push_back(pc);
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(js_LineOfCode(script, starts[0]), 10u);
  EXPECT_EQ(js_LineOfCode(script, starts[1]), 11u);
  EXPECT_EQ(js_LineOfCode(script, starts[2]), 15u);
  EXPECT_EQ(js_CodeOfLine(script, 12), starts[2]);
  EXPECT_EQ(js_ScriptLineCount(script), 6u);
  js_FreeScriptCode(e.cx, script);

  // One newline note for a step of one line, a setline for a jump.
  auto countNotes = [&](const std::string& s, unsigned type) {
    ScriptCode* sc = e.compile(s);
    unsigned n = 0;
    // The comparison adds 1 for a note of the wanted type and 0 otherwise; the walk relies on the
    // terminator note to stop.
    for (ScriptSourceNote* sn = sc->notes; !js_NoteIsTerminator(sn); sn = js_NextNote(sn)) n += js_NoteType(sn) == type;
    js_FreeScriptCode(e.cx, sc);
    return n;
  };
  EXPECT_EQ(countNotes("a = 1;\nb = 2;", SRC_NEWLINE), 1u);
  EXPECT_EQ(countNotes("a = 1;\nb = 2;", SRC_SETLINE), 0u);
  EXPECT_EQ(countNotes("a = 1;" + std::string(50, '\n') + "b = 2;", SRC_SETLINE), 1u);
  EXPECT_EQ(countNotes(std::string(198, '\n') + "a = 1;\nb = 2;", SRC_NEWLINE), 1u);
  // The 149 leading newlines need a setline to reach a, and the 50 between the statements need
  // another to reach b.
  EXPECT_EQ(countNotes(std::string(149, '\n') + "a = 1;" + std::string(50, '\n') + "b = 2;", SRC_SETLINE), 2u);
}

TEST_F(EmitterTest, ManyCallArgumentsFitSixteenBits) {
  std::string args;
  // The first argument gets no comma, so the list has exactly 65535 zeros.
  for (int i = 0; i < 65535; ++i) args += i ? ",0" : "0";
  ScriptCode* script = e.compile("f(" + args + ")");
  ASSERT_NE(script, nullptr) << scripttest::collected();
  uint8_t* pc = find(script, JSOP_CALL);
  ASSERT_NE(pc, nullptr);
  // The count sits in the two bytes after the opcode, where 65535 is the largest that fits; one
  // more argument must be refused at compile time.
  EXPECT_EQ(js_Get16(pc + 1), 65535u);
  js_FreeScriptCode(e.cx, script);
  scripttest::collected().clear();
  EXPECT_EQ(e.compile("f(" + args + ",0)"), nullptr);
  EXPECT_EQ(scripttest::collected(), "E:too many function arguments\n");
}

}  // namespace
