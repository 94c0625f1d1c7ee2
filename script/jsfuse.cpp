// Fused numeric runs: finding them in a script's code and writing their
// programs and the script's dispatch table (see jsfuse.h).
#include "script/jsfuse.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "script/jsopcode.h"
#include "script/jsscript.h"
#include "script/jsvalue.h"

namespace {

// The table lives right behind the code and its end byte.
uint8_t* tableOf(ScriptCode* script) { return script->code + script->length + 1; }

constexpr uint32_t kMaxOperand = (uint32_t(1) << 23) - 1;

struct Builder {
  ScriptCode* script;
  std::vector<double> numbers;
  std::vector<uint32_t> steps;
};

uint32_t step(ScriptFusedStep s, uint32_t operand = 0) { return uint32_t(s) | operand << 8; }

bool isArith(unsigned op) {
  return op == JSOP_ADD || op == JSOP_SUB || op == JSOP_MUL || op == JSOP_DIV;
}

unsigned arithIndex(unsigned op) {
  switch (op) {
    case JSOP_ADD: return 0;
    case JSOP_SUB: return 1;
    case JSOP_MUL: return 2;
    case JSOP_DIV: return 3;
    default: return 4;
  }
}

ScriptFusedStep compareStep(unsigned op) {
  switch (op) {
    case JSOP_LT: return SCRIPT_STEP_IF_LT;
    case JSOP_LE: return SCRIPT_STEP_IF_LE;
    case JSOP_GT: return SCRIPT_STEP_IF_GT;
    case JSOP_GE: return SCRIPT_STEP_IF_GE;
    case JSOP_EQ:
    case JSOP_NEW_EQ: return SCRIPT_STEP_IF_EQ;
    case JSOP_NE:
    case JSOP_NEW_NE: return SCRIPT_STEP_IF_NE;
    default: return SCRIPT_STEP_LIMIT;
  }
}

// The program of a read at pc, pushed; false when pc holds no read of a
// number a program can make.
bool readStep(Builder& b, const uint8_t* pc, uint32_t* out) {
  switch (pc[0]) {
    case JSOP_GETVAR: *out = step(SCRIPT_STEP_VAR, js_Get16(pc + 1)); return true;
    case JSOP_GETARG: *out = step(SCRIPT_STEP_ARG, js_Get16(pc + 1)); return true;
    case JSOP_ZERO:
    case JSOP_ONE:
    case JSOP_UINT16:
    case JSOP_NUMBER: {
      double d;
      if (pc[0] == JSOP_ZERO) {
        d = 0;
      } else if (pc[0] == JSOP_ONE) {
        d = 1;
      } else if (pc[0] == JSOP_UINT16) {
        d = js_Get16(pc + 1);
      } else {
        unsigned index = js_Get16(pc + 1);
        if (index >= b.script->atomMap.length || !b.script->atomMap.vector[index]) return false;
        ScriptValue v = js_AtomKey(b.script->atomMap.vector[index]);
        if (js_IsInt(v)) d = js_ValueToInt(v);
        else if (js_IsDouble(v)) d = js_ValueToDouble(v);
        else return false;
      }
      if (b.numbers.size() > kMaxOperand) return false;
      *out = step(SCRIPT_STEP_NUM, uint32_t(b.numbers.size()));
      b.numbers.push_back(d);
      return true;
    }
    default: return false;
  }
}

// The run that starts at start, as program steps; its length in bytes, or
// 0 when none worth fusing starts there.
ptrdiff_t findRun(Builder& b, const uint8_t* start, const uint8_t* end, std::vector<uint32_t>* prog) {
  std::vector<uint32_t> steps;
  size_t numbersBefore = b.numbers.size();
  unsigned depth = 0;
  bool arith = false, nop = false;
  // The longest run found so far that leaves its value on the stack.
  ptrdiff_t pushLength = 0;
  std::vector<uint32_t> pushSteps;
  size_t pushNumbers = numbersBefore;
  bool pushNop = false;
  ptrdiff_t length = 0;
  const uint8_t* pc = start;
  const uint8_t* last = nullptr;  // the instruction that made the top number
  for (;;) {
    if (pc >= end) break;
    unsigned op = pc[0];
    uint32_t read;
    if (op == JSOP_NOP) {
      if (pc == start) break;
      nop = true;
    } else if (readStep(b, pc, &read)) {
      if (depth == SCRIPT_FUSED_DEPTH) break;
      steps.push_back(read);
      depth++;
      last = pc;
    } else if (isArith(op)) {
      if (depth < 2) break;
      uint32_t prev = steps.back();
      unsigned kind = prev & 255;
      // A read right before is the right operand: the arithmetic reads it.
      if (kind == SCRIPT_STEP_VAR || kind == SCRIPT_STEP_ARG || kind == SCRIPT_STEP_NUM) {
        unsigned base = kind == SCRIPT_STEP_VAR   ? SCRIPT_STEP_ADD_VAR
                        : kind == SCRIPT_STEP_ARG ? SCRIPT_STEP_ADD_ARG
                                                  : SCRIPT_STEP_ADD_NUM;
        steps.back() = uint32_t(base + arithIndex(op)) | (prev & ~uint32_t(255));
      } else {
        steps.push_back(step(ScriptFusedStep(SCRIPT_STEP_ADD + arithIndex(op))));
      }
      depth--;
      arith = true;
      last = pc;
    } else if (op == JSOP_NEG || op == JSOP_POS) {
      if (depth < 1) break;
      if (op == JSOP_NEG) steps.push_back(step(SCRIPT_STEP_NEG));
      arith = true;
      last = pc;
    } else {
      break;
    }
    pc += js_InstructionLength(pc);
    if (pc > end) break;
    op = pc < end ? pc[0] : SCRIPT_CODE_END;
    if (depth == 1 && arith) {
      // An assignment statement to a local ends the run.
      if (op == JSOP_SETVAR && end - pc > 3 && (pc[3] == JSOP_POP || pc[3] == JSOP_POPV)) {
        steps.push_back(step(pc[3] == JSOP_POP ? SCRIPT_STEP_SETVAR_POP : SCRIPT_STEP_SETVAR_POPV, js_Get16(pc + 1)));
        length = pc + 4 - start;
        break;
      }
      pushLength = pc - start;
      pushSteps = steps;
      pushSteps.push_back(step(SCRIPT_STEP_PUSH, uint32_t(last - start)));
      pushNumbers = b.numbers.size();
      pushNop = nop;
    }
    if (depth == 2 && compareStep(op) != SCRIPT_STEP_LIMIT && end - pc > 1 &&
        (pc[1] == JSOP_IFEQ || pc[1] == JSOP_IFNE)) {
      steps.push_back(step(compareStep(op), uint32_t(pc + 1 - start) | (pc[1] == JSOP_IFNE ? SCRIPT_FUSED_IFNE : 0)));
      length = pc + 1 + 3 - start;
      break;
    }
  }
  if (!length) {
    length = pushLength;
    steps = std::move(pushSteps);
    nop = pushNop;
    b.numbers.resize(pushNumbers);
  }
  if (!length || length > ptrdiff_t(kMaxOperand)) {
    b.numbers.resize(numbersBefore);
    return 0;
  }
  prog->clear();
  prog->push_back(uint32_t(length) | (nop ? SCRIPT_FUSED_NOP : 0));
  prog->insert(prog->end(), steps.begin(), steps.end());
  return length;
}

}  // namespace

void js_FuseScript(ScriptContext*, ScriptCode* script) {
  if (script->dispatch != SCRIPT_DISPATCH_UNBUILT) return;
  if (getenv("NOFUSE")) { script->dispatch = SCRIPT_DISPATCH_CODE; return; }
  script->dispatch = SCRIPT_DISPATCH_BUILDING;
  uint8_t* code = script->code;
  uint8_t* table = tableOf(script);
  std::memcpy(table, code, size_t(script->length) + 1);
  const uint8_t* end = code + script->length;
  Builder b{script, {}, {}};
  std::vector<uint32_t> prog;
  for (const uint8_t* pc = code; pc < end;) {
    ptrdiff_t len = js_InstructionLength(pc);
    if (len <= 0 || pc + len > end) break;
    // The program's offset goes under the first three-byte operand.
    bool first3 = len == 3, first1 = len == 1 && pc + 1 < end && js_InstructionLength(pc + 1) == 3;
    ptrdiff_t run = (first3 || first1) && b.steps.size() <= 0xFFFF ? findRun(b, pc, end, &prog) : 0;
    if (run) {
      size_t at = b.steps.size();
      b.steps.insert(b.steps.end(), prog.begin(), prog.end());
      uint8_t* entry = table + (pc - code);
      entry[0] = first3 ? SCRIPT_FUSED_RUN3 : SCRIPT_FUSED_RUN1;
      js_Put16(entry + (first3 ? 1 : 2), uint16_t(at));
      pc += run;
    } else {
      pc += len;
    }
  }
  if (b.steps.empty()) {
    script->dispatch = SCRIPT_DISPATCH_PLAIN;
    return;
  }
  size_t nbytes = b.numbers.size() * sizeof(double) + b.steps.size() * sizeof(uint32_t);
  auto* fusion = static_cast<ScriptFusion*>(std::malloc(sizeof(ScriptFusion) + nbytes));
  if (!fusion) {
    std::memcpy(table, code, size_t(script->length) + 1);
    script->dispatch = SCRIPT_DISPATCH_PLAIN;
    return;
  }
  auto* numbers = reinterpret_cast<double*>(fusion + 1);
  auto* steps = reinterpret_cast<uint32_t*>(numbers + b.numbers.size());
  if (!b.numbers.empty()) std::memcpy(numbers, b.numbers.data(), b.numbers.size() * sizeof(double));
  std::memcpy(steps, b.steps.data(), b.steps.size() * sizeof(uint32_t));
  fusion->numbers = numbers;
  fusion->steps = steps;
  script->fusion = fusion;
  script->dispatch = SCRIPT_DISPATCH_FUSED;
}

void js_UnfuseScript(ScriptCode* script) {
  if (script->dispatch == SCRIPT_DISPATCH_CODE) return;
  // The programs stay: a run that is under way still reads them.
  std::memcpy(tableOf(script), script->code, size_t(script->length) + 1);
  script->dispatch = SCRIPT_DISPATCH_PLAIN;
}

const uint8_t* js_DispatchTable(const ScriptCode* script) {
  return script->dispatch >= SCRIPT_DISPATCH_FUSED ? script->code + script->length + 1 : script->code;
}

void js_FreeScriptFusion(ScriptContext*, ScriptCode* script) {
  std::free(script->fusion);
  script->fusion = nullptr;
}
