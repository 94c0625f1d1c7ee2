// Internal to the script engine: runs of numeric instructions fused into
// one step of the instruction loop.
//
// A script's bytecode never changes for this. Behind the code (in the same
// allocation) sits a dispatch table of one byte per code byte, which the
// loop reads to choose each instruction's handler: it holds the code's own
// opcode everywhere except where a fused run starts. A run is a straight
// sequence of local, argument and constant reads, arithmetic and parentheses
// (nops), ended by a local's assignment statement, a comparison and the
// conditional jump after it, or its value left on the stack. Its handler
// evaluates the whole run over plain doubles from a small program built
// here, and falls back to the run's own instructions, from its start, when
// an operand is not a number: the reads have no effects, so nothing has
// happened by then. Each instruction keeps its own entry, so a jump into
// the middle of a run runs the instructions from there as they are.
//
// A debugger's trap changes the code: the table then becomes a copy of the
// code and stays one for the script's life.
#pragma once

#include <cstdint>

struct ScriptCode;
struct ScriptContext;

// The dispatch state of a script (ScriptCode::dispatch).
enum : uint8_t {
  SCRIPT_DISPATCH_CODE = 0,   // no table: the loop dispatches on the code
  SCRIPT_DISPATCH_UNBUILT,    // room for the table, built at the first run
  SCRIPT_DISPATCH_BUILDING,   // one run is building it; others use the code
  SCRIPT_DISPATCH_FUSED,      // the table, with fused runs
  SCRIPT_DISPATCH_PLAIN,      // the table, a copy of the code
};

// Dispatch-table entries that start a fused run: the program's offset sits
// in the table bytes under the operand of the run's first instruction
// (three bytes long) or of its second (after a one-byte first).
enum : uint8_t {
  SCRIPT_FUSED_RUN3 = 0xF0,
  SCRIPT_FUSED_RUN1 = 0xF1,
};

// The steps of a fused program, one 32-bit word each: the step in the low
// byte, its operand above. The first word of a program is the run's length
// in bytes, with SCRIPT_FUSED_NOP set when the run holds a nop.
enum ScriptFusedStep : uint8_t {
  SCRIPT_STEP_VAR,  // push a local (operand: slot)
  SCRIPT_STEP_ARG,  // push an argument (slot)
  SCRIPT_STEP_NUM,  // push a constant (index among the numbers)
  // The arithmetic on the two top numbers, then the same with the right
  // operand read in place of pushed (a local, an argument, a constant).
  SCRIPT_STEP_ADD,
  SCRIPT_STEP_SUB,
  SCRIPT_STEP_MUL,
  SCRIPT_STEP_DIV,
  SCRIPT_STEP_MOD,
  SCRIPT_STEP_ADD_VAR,
  SCRIPT_STEP_SUB_VAR,
  SCRIPT_STEP_MUL_VAR,
  SCRIPT_STEP_DIV_VAR,
  SCRIPT_STEP_MOD_VAR,
  SCRIPT_STEP_ADD_ARG,
  SCRIPT_STEP_SUB_ARG,
  SCRIPT_STEP_MUL_ARG,
  SCRIPT_STEP_DIV_ARG,
  SCRIPT_STEP_MOD_ARG,
  SCRIPT_STEP_ADD_NUM,
  SCRIPT_STEP_SUB_NUM,
  SCRIPT_STEP_MUL_NUM,
  SCRIPT_STEP_DIV_NUM,
  SCRIPT_STEP_MOD_NUM,
  SCRIPT_STEP_NEG,
  // Ends: the value onto the stack (operand: the offset of the instruction
  // that made it); into a local (slot) with the pop after it, or with the
  // expression statement's popv; a comparison (operand: the offset of the
  // conditional jump, SCRIPT_FUSED_IFNE when it jumps on true).
  SCRIPT_STEP_PUSH,
  SCRIPT_STEP_SETVAR_POP,
  SCRIPT_STEP_SETVAR_POPV,
  SCRIPT_STEP_IF_LT,
  SCRIPT_STEP_IF_LE,
  SCRIPT_STEP_IF_GT,
  SCRIPT_STEP_IF_GE,
  SCRIPT_STEP_IF_EQ,
  SCRIPT_STEP_IF_NE,
  SCRIPT_STEP_LIMIT
};
constexpr uint32_t SCRIPT_FUSED_NOP = uint32_t(1) << 31;
constexpr uint32_t SCRIPT_FUSED_IFNE = uint32_t(1) << 23;
// Numbers a program holds at most at once.
constexpr unsigned SCRIPT_FUSED_DEPTH = 8;

// A script's fused programs and their constants.
struct ScriptFusion {
  const double* numbers;
  const uint32_t* steps;
};

// Builds the table of a script in state SCRIPT_DISPATCH_UNBUILT; it is left
// a plain copy when memory runs out.
void js_FuseScript(ScriptContext* cx, ScriptCode* script);

// After a change to the code at pc (a trap set or cleared): the table
// becomes, and stays, a copy of the code.
void js_UnfuseScript(ScriptCode* script);

// The dispatch table of a script, or its code when it has none.
const uint8_t* js_DispatchTable(const ScriptCode* script);

void js_FreeScriptFusion(ScriptContext* cx, ScriptCode* script);
