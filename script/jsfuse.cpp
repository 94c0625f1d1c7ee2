// Fused numeric runs: finding them in a script's code, writing their
// programs, and marking where they start (see jsfuse.h).
#include "script/jsfuse.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "script/jsopcode.h"
#include "script/jsscript.h"
#include "script/jsvalue.h"

namespace {

// The table lives right behind the code and its end byte.
uint8_t* tableOf(ScriptCode* script) { return script->code + script->length + 1; }

constexpr uint32_t kMaxOperand = (uint32_t(1) << 23) - 1;

// A node of a run's expression tree: a read, a negation or an operator.
struct Node {
  enum Kind : uint8_t { READ, NEG, BINARY } kind;
  uint8_t what;      // the read's kind, or the operator (SCRIPT_ARITH_*)
  uint32_t operand;  // a read's slot
  double number;     // a constant's value
  int left, right;
};

struct Builder {
  ScriptCode* script;
  std::vector<double> numbers;
  std::vector<uint32_t> steps;
  std::vector<Node> nodes;
};

uint32_t step(unsigned s, uint32_t operand = 0) { return uint32_t(s) | operand << 8; }

int arithOf(unsigned op) {
  switch (op) {
    case JSOP_ADD: return SCRIPT_ARITH_ADD;
    case JSOP_SUB: return SCRIPT_ARITH_SUB;
    case JSOP_MUL: return SCRIPT_ARITH_MUL;
    case JSOP_DIV: return SCRIPT_ARITH_DIV;
    default: return -1;
  }
}

int compareOf(unsigned op) {
  switch (op) {
    case JSOP_LT: return SCRIPT_CMP_LT;
    case JSOP_LE: return SCRIPT_CMP_LE;
    case JSOP_GT: return SCRIPT_CMP_GT;
    case JSOP_GE: return SCRIPT_CMP_GE;
    case JSOP_EQ:
    case JSOP_NEW_EQ: return SCRIPT_CMP_EQ;
    case JSOP_NE:
    case JSOP_NEW_NE: return SCRIPT_CMP_NE;
    default: return -1;
  }
}

// The comparison with its sides swapped.
unsigned swappedCompare(unsigned cmp) {
  switch (cmp) {
    case SCRIPT_CMP_LT: return SCRIPT_CMP_GT;
    case SCRIPT_CMP_LE: return SCRIPT_CMP_GE;
    case SCRIPT_CMP_GT: return SCRIPT_CMP_LT;
    case SCRIPT_CMP_GE: return SCRIPT_CMP_LE;
    default: return cmp;
  }
}

// The node of a read of a number at pc, or -1.
int readNode(Builder& b, const uint8_t* pc) {
  Node n{Node::READ, SCRIPT_READ_NUM, 0, 0, -1, -1};
  switch (pc[0]) {
    case JSOP_GETVAR:
      n.what = SCRIPT_READ_VAR;
      n.operand = js_Get16(pc + 1);
      break;
    case JSOP_GETARG:
      n.what = SCRIPT_READ_ARG;
      n.operand = js_Get16(pc + 1);
      break;
    case JSOP_ZERO: n.number = 0; break;
    case JSOP_ONE: n.number = 1; break;
    case JSOP_UINT16: n.number = js_Get16(pc + 1); break;
    case JSOP_NUMBER: {
      unsigned index = js_Get16(pc + 1);
      if (index >= b.script->atomMap.length || !b.script->atomMap.vector[index]) return -1;
      ScriptValue v = js_AtomKey(b.script->atomMap.vector[index]);
      if (js_IsInt(v)) n.number = js_ValueToInt(v);
      else if (js_IsDouble(v)) n.number = js_ValueToDouble(v);
      else return -1;
      break;
    }
    default: return -1;
  }
  b.nodes.push_back(n);
  return int(b.nodes.size()) - 1;
}

// Writes the steps that leave node n's number in hand (pushing what was
// there when busy), counting the numbers waiting below.
struct Emitter {
  Builder& b;
  std::vector<uint32_t>& out;
  unsigned depth = 0, maxDepth = 0;
  bool failed = false;

  uint32_t readOperand(const Node& n) {
    if (n.what != SCRIPT_READ_NUM) return n.operand;
    if (b.numbers.size() > kMaxOperand) {
      failed = true;
      return 0;
    }
    b.numbers.push_back(n.number);
    return uint32_t(b.numbers.size() - 1);
  }
  void emit(int index, bool busy) {
    const Node& n = b.nodes[size_t(index)];
    if (n.kind == Node::READ) {
      if (busy && ++depth > maxDepth) maxDepth = depth;
      out.push_back(step((busy ? SCRIPT_STEP_PUSH_LOAD : SCRIPT_STEP_LOAD) + n.what, readOperand(n)));
      return;
    }
    if (n.kind == Node::NEG) {
      emit(n.left, busy);
      out.push_back(step(SCRIPT_STEP_NEG));
      return;
    }
    const Node& l = b.nodes[size_t(n.left)];
    const Node& r = b.nodes[size_t(n.right)];
    if (r.kind == Node::READ) {
      emit(n.left, busy);
      out.push_back(step(SCRIPT_STEP_ARITH_READ + n.what * SCRIPT_READ_KINDS + r.what, readOperand(r)));
    } else if (l.kind == Node::READ) {
      // The right side first, then the read on the left of it.
      unsigned swapped = n.what == SCRIPT_ARITH_SUB   ? SCRIPT_ARITH_SWAPPED_SUB
                         : n.what == SCRIPT_ARITH_DIV ? SCRIPT_ARITH_SWAPPED_DIV
                                                      : unsigned(n.what);
      emit(n.right, busy);
      out.push_back(step(SCRIPT_STEP_ARITH_READ + swapped * SCRIPT_READ_KINDS + l.what, readOperand(l)));
    } else {
      emit(n.left, busy);
      emit(n.right, true);
      depth--;
      out.push_back(step(SCRIPT_STEP_ARITH_POP + n.what));
    }
  }
  // A comparison of two trees and the jump after it (at offset jump).
  void emitCompare(unsigned cmp, int left, int right, uint32_t jump) {
    const Node& l = b.nodes[size_t(left)];
    const Node& r = b.nodes[size_t(right)];
    if (r.kind == Node::READ && l.kind == Node::READ && l.what != SCRIPT_READ_NUM) {
      out.push_back(step(SCRIPT_STEP_IF_READS + (cmp * 2 + l.what) * SCRIPT_READ_KINDS + r.what, jump));
      out.push_back(readOperand(l));
      out.push_back(readOperand(r));
    } else if (r.kind == Node::READ || l.kind == Node::READ) {
      bool swap = r.kind != Node::READ;
      emit(swap ? right : left, false);
      const Node& read = swap ? l : r;
      out.push_back(
          step(SCRIPT_STEP_IF_READ + (swap ? swappedCompare(cmp) : cmp) * SCRIPT_READ_KINDS + read.what, jump));
      out.push_back(readOperand(read));
    } else {
      emit(left, false);
      emit(right, true);
      out.push_back(step(SCRIPT_STEP_IF_POP + cmp, jump));
    }
  }
};

// The run that starts at start as a program in *prog; its length in
// bytes, or 0 when none worth fusing starts there.
ptrdiff_t findRun(Builder& b, const uint8_t* start, const uint8_t* end, std::vector<uint32_t>* prog, bool* nopp) {
  size_t nodesBefore = b.nodes.size();
  std::vector<int> stack;
  bool arith = false, nop = false;
  // Operations in the run; one that pushes or tests one operation's number
  // costs more in the fused form than in the loop's own handlers.
  unsigned operations = 0, pushOperations = 0;
  // How the run ends: 0 none yet, else the step that ends it.
  unsigned ending = 0;
  ptrdiff_t length = 0;
  uint32_t endOperand = 0;
  int root = -1, compareRight = -1;
  unsigned compare = 0;
  // The longest run so far that leaves its number on the stack.
  ptrdiff_t pushLength = 0;
  int pushRoot = -1;
  uint32_t pushMade = 0;
  bool pushNop = false;
  const uint8_t* pc = start;
  const uint8_t* last = nullptr;  // the instruction that made the top number
  while (pc < end) {
    unsigned op = pc[0];
    int node, arithmetic = arithOf(op);
    if (op == JSOP_NOP) {
      if (pc == start) break;
      nop = true;
    } else if ((node = readNode(b, pc)) >= 0) {
      if (stack.size() == SCRIPT_FUSED_DEPTH) break;
      stack.push_back(node);
      last = pc;
    } else if (arithmetic >= 0) {
      if (stack.size() < 2) break;
      int r = stack.back();
      stack.pop_back();
      b.nodes.push_back(Node{Node::BINARY, uint8_t(arithmetic), 0, 0, stack.back(), r});
      stack.back() = int(b.nodes.size()) - 1;
      arith = true;
      operations++;
      last = pc;
    } else if (op == JSOP_NEG || op == JSOP_POS) {
      if (stack.empty()) break;
      // Unary plus of a number is the number.
      if (op == JSOP_NEG) {
        b.nodes.push_back(Node{Node::NEG, 0, 0, 0, stack.back(), -1});
        stack.back() = int(b.nodes.size()) - 1;
        operations++;
      }
      arith = true;
      last = pc;
    } else {
      break;
    }
    pc += js_InstructionLength(pc);
    if (pc >= end) break;
    op = pc[0];
    if (stack.size() == 1 && arith) {
      // An assignment statement to a local ends the run.
      if (op == JSOP_SETVAR && end - pc > 3 && (pc[3] == JSOP_POP || pc[3] == JSOP_POPV)) {
        ending = pc[3] == JSOP_POP ? SCRIPT_STEP_SETVAR_POP : SCRIPT_STEP_SETVAR_POPV;
        endOperand = js_Get16(pc + 1);
        root = stack[0];
        length = pc + 4 - start;
        break;
      }
      pushLength = pc - start;
      pushRoot = stack[0];
      pushMade = uint32_t(last - start);
      pushNop = nop;
      pushOperations = operations;
    }
    if (stack.size() == 2 && compareOf(op) >= 0 && end - pc > 3 && (pc[1] == JSOP_IFEQ || pc[1] == JSOP_IFNE) &&
        operations >= 1) {
      ending = SCRIPT_STEP_IF_POP;
      compare = unsigned(compareOf(op));
      root = stack[0];
      compareRight = stack[1];
      endOperand = uint32_t(pc + 1 - start) | (pc[1] == JSOP_IFNE ? SCRIPT_FUSED_IFNE : 0);
      length = pc + 1 + 3 - start;
      break;
    }
  }
  if (!ending && pushLength && pushOperations >= 2) {
    ending = SCRIPT_STEP_PUSH;
    length = pushLength;
    root = pushRoot;
    endOperand = pushMade;
    nop = pushNop;
  }
  size_t numbersBefore = b.numbers.size();
  prog->clear();
  bool ok = ending && length <= ptrdiff_t(SCRIPT_FUSED_LENGTH);
  if (ok) {
    prog->push_back(uint32_t(length));
    Emitter e{b, *prog};
    if (ending == SCRIPT_STEP_IF_POP) {
      e.emitCompare(compare, root, compareRight, endOperand);
    } else {
      e.emit(root, false);
      prog->push_back(step(ending, endOperand));
    }
    ok = !e.failed && e.maxDepth <= SCRIPT_FUSED_DEPTH;
  }
  b.nodes.resize(nodesBefore);
  if (!ok) {
    b.numbers.resize(numbersBefore);
    return 0;
  }
  *nopp = nop;
  return length;
}

// Whether the run of length run at pc adds a local, argument or constant to
// the local it starts with and puts the sum back in it, the pop or popv
// after.
bool addsToVar(const uint8_t* pc, ptrdiff_t run) {
  if (pc[0] != JSOP_GETVAR) return false;
  unsigned second = pc[3];
  if (second != JSOP_GETVAR && second != JSOP_GETARG && second != JSOP_UINT16 && second != JSOP_ONE) return false;
  unsigned length = js_AddToVarLength(pc);
  if (run != ptrdiff_t(length)) return false;
  const uint8_t* add = pc + length - 5;
  return add[0] == JSOP_ADD && add[1] == JSOP_SETVAR && js_Get16(add + 2) == js_Get16(pc + 1) &&
         (add[4] == JSOP_POP || add[4] == JSOP_POPV);
}

}  // namespace

void js_FuseScript(ScriptContext*, ScriptCode* script) {
  if (script->dispatch != SCRIPT_DISPATCH_UNBUILT) return;
  script->dispatch = SCRIPT_DISPATCH_BUILDING;
  uint8_t* code = script->code;
  uint8_t* table = tableOf(script);
  uint8_t* end = code + script->length;
  Builder b{script, {}, {}, {}};
  std::vector<uint32_t> prog;
  // The fused opcodes go in once the programs are made.
  std::vector<std::pair<uint8_t*, uint8_t>> starts;
  for (uint8_t* pc = code; pc < end;) {
    ptrdiff_t len = js_InstructionLength(pc);
    if (len <= 0 || pc + len > end) break;
    // A loop's test of two integers needs no program.
    if ((pc[0] == JSOP_GETVAR || pc[0] == JSOP_GETARG) && end - pc > 10 &&
        (pc[3] == JSOP_GETVAR || pc[3] == JSOP_GETARG || pc[3] == JSOP_UINT16) && compareOf(pc[6]) >= 0 &&
        pc[6] != JSOP_EQ && pc[6] != JSOP_NE && pc[6] != JSOP_NEW_EQ && pc[6] != JSOP_NEW_NE &&
        (pc[7] == JSOP_IFEQ || pc[7] == JSOP_IFNE)) {
      starts.emplace_back(pc, pc[0] == JSOP_GETVAR ? SCRIPT_FUSED_COMPARE_GETVAR : SCRIPT_FUSED_COMPARE_GETARG);
      pc += 10;
      continue;
    }
    uint8_t fused = SCRIPT_FUSED_END;
    switch (pc[0]) {
      case JSOP_GETVAR: fused = SCRIPT_FUSED_RUN_GETVAR; break;
      case JSOP_GETARG: fused = SCRIPT_FUSED_RUN_GETARG; break;
      case JSOP_NUMBER: fused = SCRIPT_FUSED_RUN_NUMBER; break;
      case JSOP_UINT16: fused = SCRIPT_FUSED_RUN_UINT16; break;
      case JSOP_ONE: fused = SCRIPT_FUSED_RUN_ONE; break;
      case JSOP_ZERO: fused = SCRIPT_FUSED_RUN_ZERO; break;
      default: break;
    }
    bool nop = false;
    ptrdiff_t run = fused != SCRIPT_FUSED_END && b.steps.size() <= 0xFFFF ? findRun(b, pc, end, &prog, &nop) : 0;
    if (run) {
      if (nop) prog[0] |= SCRIPT_FUSED_NOP;
      js_Put16(table + (pc - code) + 1, uint16_t(b.steps.size()));
      b.steps.insert(b.steps.end(), prog.begin(), prog.end());
      starts.emplace_back(
          pc, fused == SCRIPT_FUSED_RUN_GETVAR && addsToVar(pc, run) ? uint8_t(SCRIPT_FUSED_ADD_TO_VAR) : fused);
      pc += run;
    } else {
      pc += len;
    }
  }
  // Pairs of local or argument reads where no run starts, as in a[i].
  std::vector<bool> started(size_t(script->length));
  for (auto& [pc, op] : starts) started[size_t(pc - code)] = true;
  auto isRead = [](unsigned op) { return op == JSOP_GETVAR || op == JSOP_GETARG; };
  for (uint8_t* pc = code; pc < end;) {
    ptrdiff_t len = js_InstructionLength(pc);
    if (len <= 0 || pc + len > end) break;
    if (isRead(pc[0]) && end - pc > 6 && isRead(pc[3]) && !started[size_t(pc - code)] &&
        !started[size_t(pc + 3 - code)])
      starts.emplace_back(pc,
                          uint8_t(SCRIPT_FUSED_READS_VAR_VAR + (pc[0] == JSOP_GETARG) * 2 + (pc[3] == JSOP_GETARG)));
    pc += len;
  }
  ScriptFusion* fusion = nullptr;
  if (!b.steps.empty()) {
    size_t nbytes = b.numbers.size() * sizeof(double) + b.steps.size() * sizeof(uint32_t);
    fusion = static_cast<ScriptFusion*>(std::malloc(sizeof(ScriptFusion) + nbytes));
    if (!fusion) {
      script->dispatch = SCRIPT_DISPATCH_PLAIN;
      return;
    }
    auto* numbers = reinterpret_cast<double*>(fusion + 1);
    auto* steps = reinterpret_cast<uint32_t*>(numbers + b.numbers.size());
    if (!b.numbers.empty()) std::memcpy(numbers, b.numbers.data(), b.numbers.size() * sizeof(double));
    std::memcpy(steps, b.steps.data(), b.steps.size() * sizeof(uint32_t));
    fusion->numbers = numbers;
    fusion->steps = steps;
  }
  script->fusion = fusion;
  for (auto& [pc, op] : starts) *pc = op;
  script->dispatch = starts.empty() ? SCRIPT_DISPATCH_PLAIN : SCRIPT_DISPATCH_FUSED;
}

void js_UnfuseScript(ScriptCode* script) {
  if (script->dispatch == SCRIPT_DISPATCH_CODE) return;
  // A fused script has no trap yet, so its instructions are where they
  // seem. The programs stay: a run under way still reads them.
  if (script->dispatch == SCRIPT_DISPATCH_FUSED) {
    for (uint8_t* pc = script->code; pc < script->code + script->length;) {
      ptrdiff_t len = js_InstructionLength(pc);
      *pc = uint8_t(js_FusedBaseOp(*pc));
      if (len <= 0) break;
      pc += len;
    }
  }
  script->dispatch = SCRIPT_DISPATCH_PLAIN;
}

void js_FreeScriptFusion(ScriptContext*, ScriptCode* script) {
  std::free(script->fusion);
  script->fusion = nullptr;
}
