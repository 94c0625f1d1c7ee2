// Internal to the script engine: runs of numeric instructions fused into
// one step of the instruction loop.
//
// Where a fused run or a loop's test starts, the first instruction's opcode
// byte is replaced by a fused one that names the original
// (js_FusedBaseOp); every other byte of the code stays, so whatever reads
// the code maps that one byte back and sees the code the emitter made. A
// run is a straight sequence of local, argument and constant reads,
// arithmetic and parentheses (nops), ended by a local's assignment
// statement, a comparison and the conditional jump after it, or its value
// left on the stack. Its handler evaluates the whole run over plain doubles
// from a small program built here, whose index sits behind the code (in
// the same allocation, at the run's offset plus one), and falls back to the
// run's own instructions, from its start, when an operand is not a number:
// the reads have no effects, so nothing has happened by then. From a run's
// end it goes on to the next run (through jumps, loop tests and a local's
// increment) without going back to the loop. A jump into the middle of a
// run runs the instructions from there as they are.
//
// A debugger's trap, or its interrupt hook, puts the original opcodes back
// for the script's life.
#pragma once

#include <cstdint>

#include "script/jsopcode.h"
#include "script/jsscript.h"

struct ScriptContext;

// The fusion state of a script (ScriptCode::dispatch).
enum : uint8_t {
  SCRIPT_DISPATCH_CODE = 0,  // no room behind the code: never fused
  SCRIPT_DISPATCH_UNBUILT,   // fused at the first run
  SCRIPT_DISPATCH_BUILDING,  // one run is fusing it
  SCRIPT_DISPATCH_FUSED,     // fused
  SCRIPT_DISPATCH_PLAIN,     // the code as the emitter made it, for good
};

// Fused opcodes, past the real ones: a run starting with a local's read, an
// argument's, a constant's (number, 16-bit, one, zero); a loop's test (a
// local or argument, a local, argument or 16-bit constant, a comparison
// and the conditional jump after it, taken at once when both are
// integers) starting with a local's or an argument's read; a run that
// adds a local, argument or 16-bit constant (or one) to a local and puts
// the sum back, done at once when both are integers and the sum stays one;
// two reads of locals or arguments in a row, neither of them a run's
// start (by the first's kind and the second's: local-local, local-argument,
// argument-local, argument-argument).
enum : uint8_t {
  SCRIPT_FUSED_FIRST = 0xF0,
  SCRIPT_FUSED_RUN_GETVAR = SCRIPT_FUSED_FIRST,
  SCRIPT_FUSED_RUN_GETARG,
  SCRIPT_FUSED_RUN_NUMBER,
  SCRIPT_FUSED_RUN_UINT16,
  SCRIPT_FUSED_RUN_ONE,
  SCRIPT_FUSED_RUN_ZERO,
  SCRIPT_FUSED_COMPARE_GETVAR,
  SCRIPT_FUSED_COMPARE_GETARG,
  SCRIPT_FUSED_ADD_TO_VAR,
  SCRIPT_FUSED_READS_VAR_VAR,
  SCRIPT_FUSED_READS_VAR_ARG,
  SCRIPT_FUSED_READS_ARG_VAR,
  SCRIPT_FUSED_READS_ARG_ARG,
  SCRIPT_FUSED_END
};

// The opcode a code byte stands for.
inline unsigned js_FusedBaseOp(unsigned op) {
  constexpr uint8_t kBase[] = {JSOP_GETVAR, JSOP_GETARG, JSOP_NUMBER, JSOP_UINT16, JSOP_ONE,    JSOP_ZERO,  JSOP_GETVAR,
                               JSOP_GETARG, JSOP_GETVAR, JSOP_GETVAR, JSOP_GETVAR, JSOP_GETARG, JSOP_GETARG};
  static_assert(sizeof kBase == SCRIPT_FUSED_END - SCRIPT_FUSED_FIRST);
  return op >= SCRIPT_FUSED_FIRST && op < SCRIPT_FUSED_END ? kBase[op - SCRIPT_FUSED_FIRST] : op;
}

// A fused program evaluates the run's expression tree with the number
// being worked on in hand and the ones waiting below it on a small stack.
// Reads may be reordered, as they have no effects; each operation keeps
// its operands' order. One 32-bit word per step: the step in the low
// byte, its operand above. The first word of a program is the run's
// length in bytes.
constexpr unsigned SCRIPT_READ_VAR = 0, SCRIPT_READ_ARG = 1, SCRIPT_READ_NUM = 2, SCRIPT_READ_KINDS = 3;
// The arithmetic of the steps; the swapped forms take the number in hand
// as their right operand.
constexpr unsigned SCRIPT_ARITH_ADD = 0, SCRIPT_ARITH_SUB = 1, SCRIPT_ARITH_MUL = 2, SCRIPT_ARITH_DIV = 3,
                   SCRIPT_ARITH_SWAPPED_SUB = 4, SCRIPT_ARITH_SWAPPED_DIV = 5, SCRIPT_ARITH_KINDS = 6;
constexpr unsigned SCRIPT_CMP_LT = 0, SCRIPT_CMP_LE = 1, SCRIPT_CMP_GT = 2, SCRIPT_CMP_GE = 3, SCRIPT_CMP_EQ = 4,
                   SCRIPT_CMP_NE = 5, SCRIPT_CMP_KINDS = 6;
// The steps, by family: a read (operand: a local's or argument's slot, or
// the index of a constant) into hand; the same with the number in hand
// pushed first; arithmetic of the number in hand and a read; arithmetic
// of the popped number and the one in hand (the four operators); negation.
// Then the ends: the number onto the stack (operand: the offset of the
// instruction that made it); into a local (slot) with the pop after it,
// or with the expression statement's popv; a comparison of the popped
// number and the one in hand, or of the one in hand and a read, and the
// conditional jump after it (operand: the jump's offset, with
// SCRIPT_FUSED_IFNE when it jumps on true; a read's operand is in the
// next word).
enum : unsigned {
  SCRIPT_STEP_LOAD = 0,
  SCRIPT_STEP_PUSH_LOAD = SCRIPT_STEP_LOAD + SCRIPT_READ_KINDS,
  SCRIPT_STEP_ARITH_READ = SCRIPT_STEP_PUSH_LOAD + SCRIPT_READ_KINDS,
  SCRIPT_STEP_ARITH_POP = SCRIPT_STEP_ARITH_READ + SCRIPT_ARITH_KINDS * SCRIPT_READ_KINDS,
  SCRIPT_STEP_NEG = SCRIPT_STEP_ARITH_POP + 4,
  SCRIPT_STEP_PUSH,
  SCRIPT_STEP_SETVAR_POP,
  SCRIPT_STEP_SETVAR_POPV,
  SCRIPT_STEP_IF_POP,
  SCRIPT_STEP_IF_READ = SCRIPT_STEP_IF_POP + SCRIPT_CMP_KINDS,
  // A comparison of two reads, a local or argument on the left (operand:
  // as the comparisons'; the reads' operands in the next two words), for
  // cmp * 6 + left * 3 + right.
  SCRIPT_STEP_IF_READS = SCRIPT_STEP_IF_READ + SCRIPT_CMP_KINDS * SCRIPT_READ_KINDS,
  SCRIPT_STEP_LIMIT = SCRIPT_STEP_IF_READS + SCRIPT_CMP_KINDS * 2 * SCRIPT_READ_KINDS
};
// A run's first word: its length, SCRIPT_FUSED_NOP when it holds a nop
// (which forgets the loop's object register), and in the top byte how many
// times in a row it made an integer; a run that keeps doing so goes back
// to its own instructions, whose integer paths are quicker.
constexpr uint32_t SCRIPT_FUSED_LENGTH = (uint32_t(1) << 22) - 1;
constexpr uint32_t SCRIPT_FUSED_NOP = uint32_t(1) << 23;
constexpr unsigned SCRIPT_FUSED_INTEGERS_SHIFT = 24;
constexpr uint32_t SCRIPT_FUSED_INTEGER_LIMIT = 16;
constexpr uint32_t SCRIPT_FUSED_IFNE = uint32_t(1) << 23;
// Numbers a program keeps waiting at most.
constexpr unsigned SCRIPT_FUSED_DEPTH = 8;

// A script's fused programs and their constants.
struct ScriptFusion {
  const double* numbers;
  uint32_t* steps;
};

// Fuses a script in state SCRIPT_DISPATCH_UNBUILT; it is left plain when
// memory runs out.
void js_FuseScript(ScriptContext* cx, ScriptCode* script);

// Before a change to the code (a trap) or a debugger's look at it: the
// original opcodes back, for good.
void js_UnfuseScript(ScriptCode* script);

// The length of the local's add-and-store at pc (SCRIPT_FUSED_ADD_TO_VAR),
// by the addend's instruction.
inline unsigned js_AddToVarLength(const uint8_t* pc) { return pc[3] == JSOP_ONE ? 9 : 11; }

// The program index of the fused run at pc.
inline unsigned js_FusedRunIndex(const ScriptCode* script, const uint8_t* pc) {
  return js_Get16(pc + script->length + 2);
}

void js_FreeScriptFusion(ScriptContext* cx, ScriptCode* script);
