// The bytecode emitter. Forward jumps of break and continue statements are
// kept in chains through their own offset fields and patched when the
// statement ends; the operand stack depth is modelled instruction by
// instruction so that a run reserves exactly what the script needs.
#include "script/jsemit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "script/jscntxt.h"
#include "script/jscode.h"
#include "script/jsfunclass.h"
#include "script/jsinterp.h"
#include "script/jsnum.h"
#include "script/jsobj.h"
#include "script/jsopcode.h"
#include "script/jsstr.h"

// Indexed by note type, so the entries must stay in the order of the SRC_ constants. The number is
// how many operands follow the note byte, and js_NoteLength, js_NoteOperand and js_AddNote all
// size a note by it. Each operand takes one or three bytes, so a "for" note with its three spans 4
// to 10 bytes.
const ScriptSourceNoteSpec js_SourceNoteSpec[25] = {
    {"null", 0},     {"if", 0},          {"if-else", 0},    {"while", 0},    {"for", 3},
    {"continue", 0}, {"var", 0},         {"comma", 1},      {"assignop", 0}, {"cond", 0},
    {"paren", 0},    {"hidden", 0},      {"pcbase", 1},     {"label", 1},    {"labelbrace", 1},
    {"endbrace", 0}, {"break2label", 1}, {"cont2label", 1}, {"switch", 1},   {"funcdef", 1},
    {"try", 0},      {"catch", 0},       {"newline", 0},    {"setline", 1},  {"xdelta", 0},
};

// The high bit of an operand's first byte tells its width: set means three bytes, clear means one.
// The length therefore has to be found by walking the operands, since js_SetNoteOperand may have
// widened some of them and not others.
unsigned js_NoteLength(const ScriptSourceNote* sn) {
  unsigned type = js_NoteType(sn);
  unsigned len = 1;
  for (int i = 0; i < js_SourceNoteSpec[type].arity; ++i) len += (sn[len] & 0x80) ? 3 : 1;
  return len;
}

// Skips earlier operands by their own widths, then decodes the wanted one big-endian without the
// marker bit: bytes 0x80 0x01 0x2C give 300. The caller must keep `which` below the arity, as
// nothing here checks it.
ptrdiff_t js_NoteOperand(const ScriptSourceNote* sn, unsigned which) {
  const ScriptSourceNote* p = sn + 1;
  for (unsigned i = 0; i < which; ++i) p += (*p & 0x80) ? 3 : 1;
  if (*p & 0x80) return ptrdiff_t(((p[0] & 0x7F) << 16) | (p[1] << 8) | p[2]);
  return *p;
}

namespace {

// The smallest steps by which the two buffers grow. Code starts with one full chunk in
// js_StartCodeGen, whereas the note buffer is first allocated when growNotes is called for the
// first note.
constexpr size_t kCodeChunk = 256;
constexpr unsigned kNoteChunk = 64;

// Names the innermost open statement for the "too large" messages, or "script" when no statement
// is open.
const char* statementName(ScriptCodeGen* cg) {
  ScriptStatementInfo* s = cg->treeContext.topStmt;
  return s ? js_StatementNames[s->kind] : "script";
}

}  // namespace

// The pool marks are taken before the first allocation so that js_EndCodeGen can give back all
// that this generator took. On failure nothing has been allocated, and callers return without
// calling js_EndCodeGen. The zeroed notes pointer makes growNotes allocate on first use, and a
// lastCodeOffset of -1 means no instruction has been emitted yet.
bool js_StartCodeGen(ScriptContext* cx, ScriptCodeGen* cg, const char* filename, unsigned lineno,
                     ScriptPrincipals* principals) {
  std::memset(cg, 0, sizeof *cg);
  cg->codeMark = js_ArenaMark(&cx->codePool);
  cg->tempMark = js_ArenaMark(&cx->tempPool);
  auto* base = static_cast<uint8_t*>(js_ArenaAlloc(&cx->codePool, kCodeChunk));
  if (!base) {
    js_ReportNoMemory(cx);
    return false;
  }
  cg->code.base = cg->code.next = base;
  cg->code.limit = base + kCodeChunk;
  cg->filename = filename;
  cg->firstLine = cg->currentLine = lineno;
  cg->principals = principals;
  cg->lastCodeOffset = -1;
  return true;
}

// Releasing to a mark drops whatever was allocated after it, so generators must end in the reverse
// of the order they started: a nested one for a function or case label is finished before the
// outer one emits again. A script made by js_CodeGenToScript outlives this call.
void js_EndCodeGen(ScriptContext* cx, ScriptCodeGen* cg) {
  js_ArenaRelease(&cx->codePool, cg->codeMark);
  js_ArenaRelease(&cx->tempPool, cg->tempMark);
  std::memset(cg, 0, sizeof *cg);
}

namespace {

// Makes room for len more bytes. The block may move when it is enlarged, so base, next and limit
// are all set again, and a caller must keep offsets rather than pointers into the code across any
// emission.
bool reserveCode(ScriptContext* cx, ScriptCodeGen* cg, size_t len) {
  if (size_t(cg->code.limit - cg->code.next) > len) return true;
  size_t size = size_t(cg->code.limit - cg->code.base);
  size_t used = size_t(cg->code.next - cg->code.base);
  // Doubling: each enlargement copies the code, so a long script copies it a
  // few times in all rather than once per chunk.
  size_t incr = std::max({kCodeChunk, len, size});
  auto* nb = static_cast<uint8_t*>(js_ArenaEnlarge(&cx->codePool, cg->code.base, size, incr));
  if (!nb) {
    js_ReportNoMemory(cx);
    return false;
  }
  cg->code.base = nb;
  cg->code.next = nb + used;
  cg->code.limit = nb + size + incr;
  return true;
}

// Applies one instruction's effect on the modelled operand stack and records the highest depth
// reached. The instruction's operand must already be written when its use count is variable,
// because the count is read from the code.
void trackStackDepth(ScriptContext* cx, ScriptCodeGen* cg, const uint8_t* pc) {
  unsigned op = pc[0];
  const ScriptOpcodeInfo& cs = js_OpcodeTable[op];
  int uses = cs.uses;
  // A negative count marks a call-like instruction, which takes its arguments plus the callee and
  // the object pushed after it. With argc 2 that makes 4 values popped.
  if (uses < 0) uses = int(js_Get16(pc + 1)) + 2;
  cg->stackDepth -= uses;
  if (cg->stackDepth < 0) {
    js_ReportFailure(cx, "internal error compiling %s: stack underflow at pc %d", cg->filename ? cg->filename : "stdin",
                     int(pc - cg->code.base));
  }
  // Results are added only after the uses are taken off, so an instruction that replaces its
  // operand does not raise the maximum.
  cg->stackDepth += cs.defs;
  if (cg->stackDepth > 0 && uint32_t(cg->stackDepth) > cg->maxStackDepth) cg->maxStackDepth = uint32_t(cg->stackDepth);
}

}  // namespace

// Returns the offset of the new opcode, or -1 on failure, as the other emit functions do. The
// extra bytes start as zero and the caller fills them in afterwards through code.base plus the
// offset.
ptrdiff_t js_EmitOpSpace(ScriptContext* cx, ScriptCodeGen* cg, unsigned op, size_t extra) {
  if (!reserveCode(cx, cg, 1 + extra)) return -1;
  ptrdiff_t off = js_CodeOffset(cg);
  cg->code.next[0] = uint8_t(op);
  std::memset(cg->code.next + 1, 0, extra);
  cg->code.next += 1 + extra;
  cg->lastCodeOffset = off;
  // The argument count of these two is not in place yet, and reading it now would give 0. The call
  // case in emitTree writes it and then runs trackStackDepth itself.
  if (op != JSOP_NEW && op != JSOP_CALL) trackStackDepth(cx, cg, cg->code.base + off);
  return off;
}

ptrdiff_t js_EmitOp(ScriptContext* cx, ScriptCodeGen* cg, unsigned op) { return js_EmitOpSpace(cx, cg, op, 0); }

ptrdiff_t js_EmitOpByte(ScriptContext* cx, ScriptCodeGen* cg, unsigned op, uint8_t b) {
  ptrdiff_t off = js_EmitOpSpace(cx, cg, op, 1);
  if (off >= 0) cg->code.base[off + 1] = b;
  return off;
}

// Unlike js_EmitOpSpace, this writes the operand before the stack model looks at the instruction.
// Only the low 16 bits can be stored, so w has to be at most 65535.
ptrdiff_t js_EmitOpWord(ScriptContext* cx, ScriptCodeGen* cg, unsigned op, unsigned w) {
  if (!reserveCode(cx, cg, 3)) return -1;
  ptrdiff_t off = js_CodeOffset(cg);
  uint8_t* pc = cg->code.next;
  pc[0] = uint8_t(op);
  js_Put16(pc + 1, w);
  cg->code.next += 3;
  cg->lastCodeOffset = off;
  trackStackDepth(cx, cg, pc);
  return off;
}

// Source notes.

namespace {

// Ensures room for `need` more note bytes. The limit goes 0, 64, 128 and so on, and `need + 1`
// makes the strict test above pass after the growth. The buffer may move, so notes are referred to
// by index and not by pointer.
bool growNotes(ScriptContext* cx, ScriptCodeGen* cg, unsigned need) {
  if (cg->noteCount + need < cg->noteLimit) return true;
  unsigned nlimit = cg->noteLimit + std::max({kNoteChunk, need + 1, cg->noteLimit});  // doubling, as the code
  ScriptSourceNote* nb;
  if (cg->notes)
    nb = static_cast<ScriptSourceNote*>(
        js_ArenaEnlarge(&cx->tempPool, cg->notes, cg->noteLimit, nlimit - cg->noteLimit));
  else nb = static_cast<ScriptSourceNote*>(js_ArenaAlloc(&cx->tempPool, nlimit));
  if (!nb) {
    js_ReportNoMemory(cx);
    return false;
  }
  cg->notes = nb;
  cg->noteLimit = nlimit;
  return true;
}

}  // namespace

// Appends a note for the instruction that will be emitted next and returns its index, or -1. A
// note does not store its offset but the distance from the previous note, so notes have to be
// added in code order. Operands start as single zero bytes for js_SetNoteOperand to fill.
int js_AddNote(ScriptContext* cx, ScriptCodeGen* cg, unsigned type) {
  ptrdiff_t offset = js_CodeOffset(cg);
  ptrdiff_t delta = offset - cg->lastNoteOffset;
  cg->lastNoteOffset = offset;
  // Only three bits of a note byte hold the distance, so larger gaps are first covered by
  // extended-delta bytes of up to 63 each. A gap of 70 gives one such byte for 63 and leaves 7 for
  // the note itself.
  while (delta > 7) {
    ptrdiff_t d = std::min<ptrdiff_t>(delta, 63);
    if (!growNotes(cx, cg, 1)) return -1;
    cg->notes[cg->noteCount++] = ScriptSourceNote(0xC0 | d);
    delta -= d;
  }
  int arity = js_SourceNoteSpec[type].arity;
  if (!growNotes(cx, cg, unsigned(1 + arity))) return -1;
  int index = int(cg->noteCount);
  cg->notes[cg->noteCount++] = ScriptSourceNote((type << 3) | unsigned(delta));
  for (int i = 0; i < arity; ++i) cg->notes[cg->noteCount++] = 0;
  return index;
}

// Stores an operand after the fact, widening it in place if needed. Widening shifts every note
// behind it by two bytes, so saved indexes of later notes go stale. The emitter avoids trouble by
// finishing inner constructs before it patches the note of the outer one, whose index is lower.
bool js_SetNoteOperand(ScriptContext* cx, ScriptCodeGen* cg, unsigned index, unsigned which, ptrdiff_t offset) {
  if (offset < 0 || offset > 0x7FFFFF) {
    js_ReportFailure(cx, "%s too large", statementName(cg));
    return false;
  }
  ScriptSourceNote* sn = cg->notes + index;
  ScriptSourceNote* p = sn + 1;
  for (unsigned i = 0; i < which; ++i) p += (*p & 0x80) ? 3 : 1;
  if (offset > 127 && !(*p & 0x80)) {
    // The position is kept as an index because growNotes may move the buffer, which would leave p
    // pointing into the old block.
    size_t pos = size_t(p - cg->notes);
    if (!growNotes(cx, cg, 2)) return false;
    p = cg->notes + pos;
    std::memmove(p + 3, p + 1, cg->noteCount - pos - 1);
    cg->noteCount += 2;
  }
  // An operand that is already wide stays wide even for a small value, since shrinking it would
  // mean moving the following notes again. A value of 300 is stored as 0x80, 0x01, 0x2C.
  if (*p & 0x80 || offset > 127) {
    p[0] = ScriptSourceNote(0x80 | (offset >> 16));
    p[1] = ScriptSourceNote(offset >> 8);
    p[2] = ScriptSourceNote(offset);
  } else {
    p[0] = ScriptSourceNote(offset);
  }
  return true;
}

// Returns the note's index so that the caller can patch the operand later; passing 0 here just
// reserves it. If the operand does not fit, the note byte has already been appended, and callers
// give up on the whole emission.
int js_AddNote1(ScriptContext* cx, ScriptCodeGen* cg, unsigned type, ptrdiff_t offset) {
  int index = js_AddNote(cx, cg, type);
  if (index >= 0 && !js_SetNoteOperand(cx, cg, unsigned(index), 0, offset)) return -1;
  return index;
}

int js_AddNote2(ScriptContext* cx, ScriptCodeGen* cg, unsigned type, ptrdiff_t offset1, ptrdiff_t offset2) {
  int index = js_AddNote(cx, cg, type);
  if (index >= 0 && (!js_SetNoteOperand(cx, cg, unsigned(index), 0, offset1) ||
                     !js_SetNoteOperand(cx, cg, unsigned(index), 1, offset2)))
    return -1;
  return index;
}

// Hands the caller a separate heap copy that it owns, closed by a zero byte, which reads as the
// "null" note. The arena buffer and its limit stay in place for reuse, while the count and last
// offset start again from zero. On failure the notes are left as they were.
ScriptSourceNote* js_TakeNotes(ScriptContext* cx, ScriptCodeGen* cg) {
  auto* notes = static_cast<ScriptSourceNote*>(js_ContextAlloc(cx, cg->noteCount + 1));
  if (!notes) return nullptr;
  if (cg->noteCount) std::memcpy(notes, cg->notes, cg->noteCount);
  notes[cg->noteCount] = 0;
  cg->noteCount = 0;
  cg->lastNoteOffset = 0;
  return notes;
}

bool js_PrepareTryNotes(ScriptContext*, ScriptCodeGen*) { return true; }
void* js_TakeTryNotes(ScriptContext*, ScriptCodeGen*) { return nullptr; }

namespace {

using PN = ScriptParseNode;

bool emitTree(ScriptContext* cx, ScriptCodeGen* cg, PN* pn);

// Records a change of source line before the code of a node is emitted. It chooses the shorter
// encoding, and currentLine must follow every change because the next note is relative to it.
bool updateLine(ScriptContext* cx, ScriptCodeGen* cg, unsigned line) {
  if (line == cg->currentLine) return true;
  bool grew = line > cg->currentLine;
  // This wraps when the line goes backwards, which is why each use of delta also tests `grew`. A
  // backward step always becomes a SRC_SETLINE.
  unsigned delta = line - cg->currentLine;
  cg->currentLine = line;
  // Below 128 the line fits a one-byte operand, making SRC_SETLINE two bytes long, so SRC_NEWLINE
  // is shorter only for a step of one.
  if (line < 128) {
    if (grew && delta == 1) return js_AddNote(cx, cg, SRC_NEWLINE) >= 0;
    return js_AddNote1(cx, cg, SRC_SETLINE, ptrdiff_t(line)) >= 0;
  }
  if (grew && delta >= 1 && delta <= 3) {
    for (unsigned i = 0; i < delta; ++i)
      if (js_AddNote(cx, cg, SRC_NEWLINE) < 0) return false;
    return true;
  }
  return js_AddNote1(cx, cg, SRC_SETLINE, ptrdiff_t(line)) >= 0;
}

// Atoms are named in the code by a 16-bit index, which is what limits a script to 65536 literals.
// Returns -1 once the failure has been reported.
int atomIndex(ScriptContext* cx, ScriptCodeGen* cg, ScriptAtom* atom) {
  ScriptAtomListElement* ale = js_AtomListAdd(cx, &cg->atomList, atom);
  if (!ale) return -1;
  if (ale->index > 65535) {
    js_ReportFailure(cx, "too many literals");
    return -1;
  }
  return int(ale->index);
}

bool emitAtomOp(ScriptContext* cx, ScriptCodeGen* cg, unsigned op, ScriptAtom* atom) {
  int index = atomIndex(cx, cg, atom);
  return index >= 0 && js_EmitOpWord(cx, cg, op, unsigned(index)) >= 0;
}

// Emits a jump with a signed 16-bit offset, counted from the jump's own opcode and not from the
// instruction after it. Forward jumps pass 0 and are completed later with patchJump; backward
// jumps pass `top` minus the current offset, which is where the opcode is about to go.
ptrdiff_t emitJump(ScriptContext* cx, ScriptCodeGen* cg, unsigned op, ptrdiff_t off) {
  ptrdiff_t at = js_EmitOpSpace(cx, cg, op, 2);
  if (at < 0) return -1;
  if (off < -32768 || off > 32767) {
    js_ReportFailure(cx, "%s too large", statementName(cg));
    return -1;
  }
  js_Put16(cg->code.base + at + 1, unsigned(off) & 0xFFFF);
  return at;
}

bool setJumpOffset(ScriptContext* cx, ScriptCodeGen* cg, ptrdiff_t at, ptrdiff_t off) {
  if (off < -32768 || off > 32767) {
    js_ReportFailure(cx, "%s too large", statementName(cg));
    return false;
  }
  js_Put16(cg->code.base + at + 1, unsigned(off) & 0xFFFF);
  return true;
}

// js_PatchJump: the jump at `at` goes to the current offset.
bool patchJump(ScriptContext* cx, ScriptCodeGen* cg, ptrdiff_t at) {
  return setJumpOffset(cx, cg, at, js_CodeOffset(cg) - at);
}

// Links a statement into the list of open ones. The record lives in the native frame of the
// emitTree call that handles the statement, so it must be unlinked by popStatementPatched before
// that call returns successfully.
void enterStatement(ScriptCodeGen* cg, ScriptStatementInfo* stmt, int32_t kind, ptrdiff_t top) {
  std::memset(stmt, 0, sizeof *stmt);
  stmt->kind = kind;
  stmt->top = stmt->update = top;
  stmt->breaks = stmt->continues = -1;  // empty chains
  stmt->down = cg->treeContext.topStmt;
  cg->treeContext.topStmt = stmt;
}

// Walks a chain of jumps from the newest to the oldest and gives each its real offset. Until then
// an operand holds the distance back to the previous jump of the chain. With jumps at 10 and 30
// the operands are 11 and 20: from 30 the walk goes to 10, then to -1, where it ends.
bool backPatch(ScriptContext* cx, ScriptCodeGen* cg, ptrdiff_t last, ptrdiff_t target) {
  while (last != -1) {
    // Read before setJumpOffset overwrites it, since both use the same two bytes.
    ptrdiff_t delta = js_Get16(cg->code.base + last + 1);
    if (!setJumpOffset(cx, cg, last, target - last)) return false;
    last -= delta;
  }
  return true;
}

// Sends the breaks to the current offset and the continues to stmt->update. It must therefore be
// called exactly where a break should land and after the continue target is known.
bool popStatementPatched(ScriptContext* cx, ScriptCodeGen* cg) {
  ScriptStatementInfo* stmt = cg->treeContext.topStmt;
  if (!backPatch(cx, cg, stmt->breaks, js_CodeOffset(cg)) || !backPatch(cx, cg, stmt->continues, stmt->update))
    return false;
  cg->treeContext.topStmt = stmt->down;
  return true;
}

// Adds a jump to a break or continue chain and makes it the new head. For the first jump the chain
// is -1, so the stored distance is its offset plus one, which brings backPatch back to -1. The
// distance is unsigned and may reach 65535, twice the range of the final offset.
ptrdiff_t emitChainJump(ScriptContext* cx, ScriptCodeGen* cg, ptrdiff_t* chain) {
  ptrdiff_t at = js_EmitOpSpace(cx, cg, JSOP_GOTO, 2);
  if (at < 0) return -1;
  ptrdiff_t delta = at - *chain;
  if (delta > 65535) {
    js_ReportFailure(cx, "%s too large", statementName(cg));
    return -1;
  }
  js_Put16(cg->code.base + at + 1, unsigned(delta));
  *chain = at;
  return at;
}

// Leaves the statements between the jump and its target, then queues the jump on the target's
// chain. The target's own stack values are not popped here: a plain break out of a for-in lands on
// the JSOP_POP2 that follows the loop.
bool emitJumpOut(ScriptContext* cx, ScriptCodeGen* cg, ScriptStatementInfo* target, bool isContinue, ScriptAtom* label,
                 unsigned noteType) {
  for (ScriptStatementInfo* s = cg->treeContext.topStmt; s != target; s = s->down) {
    if (s->kind == StmtWith) {
      if (js_AddNote(cx, cg, SRC_HIDDEN) < 0) return false;
      // The cleanup runs only on the path that jumps away, while the code emitted next still sits
      // inside the statement. Raising the depth first cancels the pop that the model is about to
      // make, so the depth afterwards is the same as before. The for-in branch does this for its
      // two values.
      cg->stackDepth++;
      if (js_EmitOp(cx, cg, JSOP_LEAVEWITH) < 0) return false;
    } else if (s->kind == StmtForIn) {
      if (js_AddNote(cx, cg, SRC_HIDDEN) < 0) return false;
      cg->stackDepth += 2;
      if (js_EmitOp(cx, cg, JSOP_POP2) < 0) return false;
    }
  }
  // A labelled jump keeps the atom index of its label in the note. A plain break arrives with a
  // null label and SRC_BREAK2LABEL and so gets no note at all.
  if (label) {
    int index = atomIndex(cx, cg, label);
    if (index < 0 || js_AddNote1(cx, cg, noteType, index) < 0) return false;
  } else if (noteType == SRC_CONTINUE) {
    if (js_AddNote(cx, cg, SRC_CONTINUE) < 0) return false;
  }
  return emitChainJump(cx, cg, isContinue ? &target->continues : &target->breaks) >= 0;
}

// Picks the shortest form: one byte for 0 and 1, three bytes with the value inline for 2 to 65535.
// Negative integers, larger ones and fractions become atoms, so they count towards the literal
// limit.
bool emitNumber(ScriptContext* cx, ScriptCodeGen* cg, double d) {
  int32_t i;
  if (js_DoubleIsTaggedInt(d, &i)) {
    if (i == 0) return js_EmitOp(cx, cg, JSOP_ZERO) >= 0;
    if (i == 1) return js_EmitOp(cx, cg, JSOP_ONE) >= 0;
    if (i >= 2 && i <= 65535) return js_EmitOpWord(cx, cg, JSOP_UINT16, unsigned(i)) >= 0;
    ScriptAtom* atom = js_AtomForInt(cx, i, 0);
    return atom && emitAtomOp(cx, cg, JSOP_NUMBER, atom);
  }
  ScriptAtom* atom = js_AtomForDouble(cx, d, 0);
  return atom && emitAtomOp(cx, cg, JSOP_NUMBER, atom);
}

bool emitIndexConst(ScriptContext* cx, ScriptCodeGen* cg, uint32_t i) { return emitNumber(cx, cg, double(i)); }

// The value of a case label, computed now by running its code.
bool evalCaseLabel(ScriptContext* cx, ScriptCodeGen* cg, PN* label, ScriptValue* vp) {
  ScriptCodeGen cg2;
  if (!js_StartCodeGen(cx, &cg2, cg->filename, label->begin.line, cg->principals)) return false;
  bool ok = emitTree(cx, &cg2, label) && js_EmitOp(cx, &cg2, JSOP_POPV) >= 0;
  ScriptCode* script = ok ? js_CodeGenToScript(cx, &cg2, nullptr) : nullptr;
  // Ended on success and failure alike, and before anything else is emitted into cg, since both
  // generators draw on the same pools.
  js_EndCodeGen(cx, &cg2);
  if (!script) return false;
  // A function's argument or local has no value while the function is
  // compiled, and the frame the label would run in has none of them.
  bool local = false;
  for (const uint8_t* pc = script->code; !local && pc < script->code + script->length; pc += js_InstructionLength(pc)) {
    uint32_t type = *pc < JSOP_LIMIT ? js_OpcodeTable[*pc].format & JOF_TYPEMASK : 0;
    local = type == JOF_QARG || type == JOF_QVAR;
  }
  if (local) {
    js_FreeScriptCode(cx, script);
    js_ReportFailure(cx, "%s, line %u: invalid case expression", cg->filename ? cg->filename : "stdin",
                     unsigned(label->begin.line));
    return false;
  }
  // While a function body is being compiled, cx->fp is the frame set up by emitFunction, so names
  // in the label resolve through the function object.
  ScriptObject* scope = cx->fp ? cx->fp->scopeChain : cx->globalObject;
  ok = js_RunScriptFrame(cx, scope, script, nullptr, cx->fp, 0, vp);
  js_FreeScriptCode(cx, script);
  if (!ok) return false;
  // Only primitive values that can be turned into atoms and compared by the switch are accepted; a
  // label that yields, for example, an object is refused.
  if (!js_IsNumber(*vp) && !js_IsString(*vp) && !js_IsBoolean(*vp)) {
    js_ReportFailure(cx, "%s, line %u: invalid case expression", cg->filename ? cg->filename : "stdin",
                     unsigned(label->begin.line));
    return false;
  }
  return true;
}

// Emits the switched value, then one switch instruction with space for all its offsets, then the
// bodies, and fills in the offsets last. The labels are evaluated before the instruction is
// emitted because its size depends on them.
bool emitSwitch(ScriptContext* cx, ScriptCodeGen* cg, PN* pn, ScriptStatementInfo* stmt) {
  PN* cases = pn->u.binary.right;
  if (!emitTree(cx, cg, pn->u.binary.left)) return false;
  ptrdiff_t top = js_CodeOffset(cg);
  enterStatement(cg, stmt, StmtSwitch, top);

  struct Case {
    PN* clause;
    ScriptValue value;
    ptrdiff_t offset;
  };
  // Holds the clauses in source order without the default one. The loop over the bodies depends on
  // that order to match each clause with its entry.
  std::vector<Case> labels;
  bool table = true;
  int32_t low = 0, high = 0;
  PN* defaultClause = nullptr;
  for (PN* c = cases->u.list.head; c; c = c->next) {
    if (!c->u.binary.left) {
      defaultClause = c;
      continue;
    }
    ScriptValue v;
    // Case values are rooted by the atoms they become.
    if (!evalCaseLabel(cx, cg, c->u.binary.left, &v)) return false;
    ScriptAtom* atom = js_AtomForValue(cx, v, 0);
    if (!atom) return false;
    v = js_AtomKey(atom);
    // A table is possible only if every label is an integer that fits the signed 16-bit low and
    // high fields. One other label turns the whole switch into a lookup.
    if (js_IsInt(v)) {
      int32_t i = js_ValueToInt(v);
      if (i < -32768 || i > 32767) table = false;
      if (labels.empty()) {
        low = high = i;
      } else {
        low = std::min(low, i);
        high = std::max(high, i);
      }
    } else {
      table = false;
    }
    labels.push_back({c, v, 0});
  }
  // An empty switch, or one with just a default clause, becomes a lookup with no pairs.
  if (labels.empty()) table = false;
  uint32_t range = 0;
  if (table) {
    range = uint32_t(high - low + 1);
    // A table may be at most half empty. Labels 1, 2 and 5 span 5 slots, within 2 * 3, so they get
    // a table; labels 1, 2 and 10 span 10 and get a lookup.
    if (range > 65535 || range > 2 * labels.size()) table = false;
  }
  int noteIndex = js_AddNote1(cx, cg, SRC_SWITCH, 0);
  if (noteIndex < 0) return false;
  // A table needs two bytes each for default, low and high and two per slot. A lookup needs two
  // each for default and count and four per pair of atom index and offset.
  size_t extra = table ? 6 + 2 * size_t(range) : 4 + 4 * labels.size();
  ptrdiff_t swOff = js_EmitOpSpace(cx, cg, table ? JSOP_TABLESWITCH : JSOP_LOOKUPSWITCH, extra);
  if (swOff < 0) return false;
  stmt->top = swOff;
  // Case bodies in order.
  ptrdiff_t defaultOff = -1;
  size_t li = 0;
  for (PN* c = cases->u.list.head; c; c = c->next) {
    ptrdiff_t off = js_CodeOffset(cg);
    c->offset = off;
    if (c == defaultClause) defaultOff = off;
    else labels[li++].offset = off;
    if (!emitTree(cx, cg, c->u.binary.right)) return false;
  }
  ptrdiff_t end = js_CodeOffset(cg);
  // Without a default clause, a value that matches nothing continues after the switch.
  if (defaultOff < 0) defaultOff = end;
  // Taken only now, because emitting the bodies may have moved the code. The lambda below captures
  // pc by reference, so it also sees the later reassignment.
  uint8_t* pc = cg->code.base + swOff;
  auto put = [&](size_t at, ptrdiff_t v) { js_Put16(pc + at, unsigned(v) & 0xFFFF); };
  // All targets lie after the switch instruction, so only the upper bound of the signed offset
  // needs a test.
  auto span = [&](ptrdiff_t off) -> bool {
    if (off - swOff > 32767) {
      js_ReportFailure(cx, "%s too large", "switch statement");
      return false;
    }
    return true;
  };
  if (!span(defaultOff) || !span(end)) return false;
  put(1, defaultOff - swOff);
  if (table) {
    put(3, low);
    put(5, high);
    // Slots without a label hold 0. That can't be mistaken for a case, because each body starts
    // after the instruction and so has an offset above 0.
    for (uint32_t i = 0; i < range; ++i) put(7 + 2 * i, 0);
    for (const Case& c : labels) {
      if (!span(c.offset)) return false;
      // Slots are counted from low, so with a low of -2 the label 0 uses slot 2, at byte 11 of the
      // instruction.
      put(7 + 2 * size_t(js_ValueToInt(c.value) - low), c.offset - swOff);
    }
  } else {
    put(3, ptrdiff_t(labels.size()));
    size_t at = 5;
    for (const Case& c : labels) {
      ScriptAtom* atom = js_AtomForValue(cx, c.value, 0);
      int index = atom ? atomIndex(cx, cg, atom) : -1;
      if (index < 0 || !span(c.offset)) return false;
      pc = cg->code.base + swOff;
      put(at, index);
      put(at + 2, c.offset - swOff);
      at += 4;
    }
  }
  if (!js_SetNoteOperand(cx, cg, unsigned(noteIndex), 0, end - swOff)) return false;
  return popStatementPatched(cx, cg);
}

// Compiles the body with a generator of its own, which stores the script in the function object,
// and then refers to that object from the enclosing code through an atom.
bool emitFunction(ScriptContext* cx, ScriptCodeGen* cg, PN* pn) {
  ScriptFunction* fun = pn->u.func.fun;
  ScriptCodeGen cg2;
  if (!js_StartCodeGen(cx, &cg2, cg->filename, pn->begin.line, cg->principals)) return false;
  cg2.treeContext.flags = TCF_IN_FUNCTION;
  bool ok;
  {
    // The body binds names through the function object.
    ScriptStackFrame frame;
    std::memset(&frame, 0, sizeof frame);
    frame.scopeChain = fun->object;
    frame.down = cx->fp;
    frame.rval = SCRIPT_VOID;
    frame.sp = cx->fp ? cx->fp->sp : nullptr;
    ScriptStackFrame* saved = cx->fp;
    cx->fp = &frame;
    ok = js_FoldLiterals(cx, pn->u.func.body) && js_EmitFunctionCode(cx, &cg2, pn->u.func.body, fun);
    // Restored before the result is looked at, so that a failed compilation does not leave cx->fp
    // pointing at a frame that is gone.
    cx->fp = saved;
  }
  js_EndCodeGen(cx, &cg2);
  if (!ok) return false;
  ScriptAtom* atom = js_AtomForObject(cx, fun->object, 0);
  if (!atom) return false;
  // Here the code needs no operation for the function; a JSOP_NOP is emitted just to have an
  // instruction for the note, which carries the atom index.
  if (pn->op == JSOP_NOP) {
    int index = atomIndex(cx, cg, atom);
    return index >= 0 && js_AddNote1(cx, cg, SRC_FUNCDEF, index) >= 0 && js_EmitOp(cx, cg, JSOP_NOP) >= 0;
  }
  return emitAtomOp(cx, cg, unsigned(pn->op), atom);
}

// Emits each variable so that it leaves one value, with a pop between neighbours. The value of the
// last one stays on the stack unless pn->op disposes of it, and the for loop counts on that to
// attach its own note to the pop.
bool emitVarList(ScriptContext* cx, ScriptCodeGen* cg, PN* pn) {
  int commaNote = -1;
  ptrdiff_t commaAt = 0;
  bool first = true;
  for (PN* v = pn->u.list.head; v; v = v->next) {
    // The object that holds the name is found before the initializer runs, so it lies below the
    // value when the set instruction takes both.
    if (v->u.name.expr && v->op == JSOP_SETNAME2) {
      if (!emitAtomOp(cx, cg, JSOP_BINDNAME, v->u.name.atom)) return false;
    }
    if (v->u.name.expr && !emitTree(cx, cg, v->u.name.expr)) return false;
    if (first && js_AddNote(cx, cg, SRC_VAR) < 0) return false;
    first = false;
    bool ok;
    if (v->u.name.slot >= 0) ok = js_EmitOpWord(cx, cg, unsigned(v->op), unsigned(v->u.name.slot)) >= 0;
    else ok = emitAtomOp(cx, cg, unsigned(v->op), v->u.name.atom);
    if (!ok) return false;
    // The comma note sits on the pop between two variables, and its operand is the distance from
    // that pop to the end of the next variable, known only once that has been emitted.
    if (commaNote >= 0 && !js_SetNoteOperand(cx, cg, unsigned(commaNote), 0, js_CodeOffset(cg) - commaAt)) return false;
    commaNote = -1;
    if (v->next) {
      commaAt = js_CodeOffset(cg);
      commaNote = js_AddNote1(cx, cg, SRC_COMMA, 0);
      if (commaNote < 0 || js_EmitOp(cx, cg, JSOP_POP) < 0) return false;
    }
  }
  if (pn->op != JSOP_NOP && js_EmitOp(cx, cg, unsigned(pn->op)) < 0) return false;
  return true;
}

// The note gives the distance back from the property instruction to the start of the object
// expression. It relies on emitTree having stored obj->offset, so the object must be emitted
// first.
bool emitPropOp(ScriptContext* cx, ScriptCodeGen* cg, PN* pn, unsigned op) {
  PN* obj = pn->u.name.expr;
  if (!emitTree(cx, cg, obj)) return false;
  if (js_AddNote1(cx, cg, SRC_PCBASE, js_CodeOffset(cg) - obj->offset) < 0) return false;
  if (op == JSOP_IMPORTALL) return js_EmitOp(cx, cg, op) >= 0;
  return emitAtomOp(cx, cg, op, pn->u.name.atom);
}

bool emitElemOp(ScriptContext* cx, ScriptCodeGen* cg, PN* pn, unsigned op) {
  PN* obj = pn->u.binary.left;
  if (!emitTree(cx, cg, obj) || !emitTree(cx, cg, pn->u.binary.right)) return false;
  if (js_AddNote1(cx, cg, SRC_PCBASE, js_CodeOffset(cg) - obj->offset) < 0) return false;
  return js_EmitOp(cx, cg, op) >= 0;
}

// A resolved argument or variable is reached by its slot number. The three excluded instructions
// work by name, so they take an atom even if a slot is known.
bool emitNameOp(ScriptContext* cx, ScriptCodeGen* cg, PN* pn, unsigned op) {
  if (pn->u.name.slot >= 0 && op != JSOP_NAME && op != JSOP_SETNAME2 && op != JSOP_DELNAME)
    return js_EmitOpWord(cx, cg, op, unsigned(pn->u.name.slot)) >= 0;
  return emitAtomOp(cx, cg, op, pn->u.name.atom);
}

// The order is target object and key, old value for a compound assignment, right side, operator,
// store. `a.b += 1` becomes a, JSOP_DUP, JSOP_GETPROP b, 1, the operator, JSOP_SETPROP b. The
// duplicate lets the object expression run just once.
bool emitAssign(ScriptContext* cx, ScriptCodeGen* cg, PN* pn) {
  PN* target = pn->u.binary.left;
  unsigned op = unsigned(pn->op);
  ptrdiff_t base = js_CodeOffset(cg);
  switch (target->kind) {
    case TokName:
      if (target->op == JSOP_SETNAME2 && !emitAtomOp(cx, cg, JSOP_BINDNAME, target->u.name.atom)) return false;
      break;
    case TokDot:
      if (!emitTree(cx, cg, target->u.name.expr)) return false;
      // For property and element targets the note before the store measures from the start of the
      // object expression, not from the start of the right side.
      base = target->u.name.expr->offset;
      break;
    case TokLeftBracket:
      if (!emitTree(cx, cg, target->u.binary.left) || !emitTree(cx, cg, target->u.binary.right)) return false;
      base = target->u.binary.left->offset;
      break;
    default: return false;
  }
  if (op != JSOP_NOP) {
    switch (target->kind) {
      case TokName:
        if (target->op == JSOP_SETARG || target->op == JSOP_SETVAR) {
          unsigned get = target->op == JSOP_SETARG ? JSOP_GETARG : JSOP_GETVAR;
          if (js_EmitOpWord(cx, cg, get, unsigned(target->u.name.slot)) < 0) return false;
        } else if (js_EmitOp(cx, cg, JSOP_DUP) < 0 || !emitAtomOp(cx, cg, JSOP_GETPROP, target->u.name.atom)) {
          return false;
        }
        break;
      case TokDot:
        if (js_EmitOp(cx, cg, JSOP_DUP) < 0 || !emitAtomOp(cx, cg, JSOP_GETPROP, target->u.name.atom)) return false;
        break;
      default:
        if (js_EmitOp(cx, cg, JSOP_DUP2) < 0 || js_EmitOp(cx, cg, JSOP_GETELEM) < 0) return false;
        break;
    }
  }
  if (!emitTree(cx, cg, pn->u.binary.right)) return false;
  // SRC_ASSIGNOP marks the operator as part of a compound assignment; without it the code would
  // look the same as a plain assignment of a binary expression.
  if (op != JSOP_NOP && (js_AddNote(cx, cg, SRC_ASSIGNOP) < 0 || js_EmitOp(cx, cg, op) < 0)) return false;
  if (target->kind != TokName && js_AddNote1(cx, cg, SRC_PCBASE, js_CodeOffset(cg) - base) < 0) return false;
  switch (target->kind) {
    case TokName: return emitNameOp(cx, cg, target, unsigned(target->op));
    case TokDot: return emitAtomOp(cx, cg, JSOP_SETPROP, target->u.name.atom);
    default: return js_EmitOp(cx, cg, JSOP_SETELEM) >= 0;
  }
}

// Builds the object by looking up Array or Object by name, then storing the members one by one.
// The object stays on the stack throughout, and each store consumes just its key and value.
bool emitLiteral(ScriptContext* cx, ScriptCodeGen* cg, PN* pn) {
  bool array = pn->kind == TokRightBracket;
  ScriptAtomState* as = &cx->runtime->atomState;
  if (!emitAtomOp(cx, cg, JSOP_NAME, array ? as->ArrayAtom : as->ObjectAtom) || js_EmitOp(cx, cg, JSOP_PUSHOBJ) < 0 ||
      js_EmitOp(cx, cg, JSOP_NEWINIT) < 0)
    return false;
  PN* kid = pn->u.list.head;
  // The sharp number is bound before any member is emitted, so that a member can refer back to the
  // object under construction. The node is not an element and is skipped before counting starts,
  // so the first real element still gets index 0.
  if (kid && kid->kind == TokSharpDefine) {
    if (js_EmitOpWord(cx, cg, JSOP_DEFSHARP, unsigned(kid->u.unary.num)) < 0) return false;
    kid = kid->next;
  }
  uint32_t i = 0;
  for (; kid; kid = kid->next, ++i) {
    if (array) {
      if (!emitIndexConst(cx, cg, i)) return false;
      // A hole is stored as a pushed value and still uses up an index: in `[a,,b]` the b goes to
      // index 2.
      if (kid->kind == TokComma) {
        if (js_EmitOp(cx, cg, JSOP_PUSH) < 0) return false;
      } else if (!emitTree(cx, cg, kid)) {
        return false;
      }
      if (js_EmitOp(cx, cg, JSOP_INITELEM) < 0) return false;
    } else {
      PN* key = kid->u.binary.left;
      if (key->kind == TokNumber) {
        if (!emitNumber(cx, cg, key->u.nullary.dval) || !emitTree(cx, cg, kid->u.binary.right) ||
            js_AddNote1(cx, cg, SRC_LABEL, 0) < 0 || js_EmitOp(cx, cg, JSOP_INITELEM) < 0)
          return false;
      } else {
        if (!emitTree(cx, cg, kid->u.binary.right) || !emitAtomOp(cx, cg, JSOP_INITPROP, key->u.nullary.atom))
          return false;
      }
    }
  }
  if (array && pn->extra && js_AddNote1(cx, cg, SRC_COMMA, 0) < 0) return false;
  return js_EmitOp(cx, cg, JSOP_ENDINIT) >= 0;
}

// Loops and labels directly around a loop share its continue target.
void setContinueTarget(ScriptStatementInfo* loop, ptrdiff_t off) {
  loop->update = off;
  for (ScriptStatementInfo* s = loop->down; s && s->kind == StmtLabel; s = s->down) s->update = off;
}

// Emits a node and, by recursion, all below it. An expression leaves exactly one value on the
// modelled stack, and a statement leaves the depth as it found it. The stack test comes first
// because deeply nested source recurses here just as deeply.
bool emitTree(ScriptContext* cx, ScriptCodeGen* cg, PN* pn) {
  if (js_NativeStackLow()) {
    js_ReportFailure(cx, "too much recursion");
    return false;
  }
  // Parents read this after emitting the child to compute the distance for their SRC_PCBASE notes.
  pn->offset = js_CodeOffset(cg);
  if (!updateLine(cx, cg, pn->begin.line)) return false;
  ScriptStatementInfo stmt;
  switch (pn->kind) {
    case TokFunction: return emitFunction(cx, cg, pn);
    // An expression statement ends with JSOP_POPV, the same instruction evalCaseLabel uses to make
    // a value the result of its script. An empty statement emits nothing.
    case TokSemi: {
      PN* e = pn->u.unary.kid;
      if (!e) return true;
      return emitTree(cx, cg, e) && js_EmitOp(cx, cg, JSOP_POPV) >= 0;
    }
    case TokLeftBrace:
      enterStatement(cg, &stmt, StmtBlock, pn->offset);
      for (PN* kid = pn->u.list.head; kid; kid = kid->next)
        if (!emitTree(cx, cg, kid)) return false;
      return popStatementPatched(cx, cg);
    case TokVar: return emitVarList(cx, cg, pn);
    case TokName: return emitNameOp(cx, cg, pn, unsigned(pn->op));
    case TokString:
    case TokObject: return emitAtomOp(cx, cg, unsigned(pn->op), pn->u.nullary.atom);
    case TokNumber: return emitNumber(cx, cg, pn->u.nullary.dval);
    case TokPrimary:
      if (pn->op == JSOP_NOP) return js_EmitOp(cx, cg, JSOP_PUSH) >= 0;  // super: one value for the stack model
      return js_EmitOp(cx, cg, unsigned(pn->op)) >= 0;
    case TokDot: return emitPropOp(cx, cg, pn, unsigned(pn->op));
    case TokLeftBracket: return emitElemOp(cx, cg, pn, unsigned(pn->op));
    // Parentheses have no effect at run time; the JSOP_NOP is there to give the SRC_PAREN note an
    // instruction to sit on.
    case TokRightParen:
      return emitTree(cx, cg, pn->u.unary.kid) && js_AddNote(cx, cg, SRC_PAREN) >= 0 &&
             js_EmitOp(cx, cg, JSOP_NOP) >= 0;
    case TokUnary: return emitTree(cx, cg, pn->u.unary.kid) && js_EmitOp(cx, cg, unsigned(pn->op)) >= 0;
    case TokBitOr:
    case TokBitXor:
    case TokBitAnd:
    case TokEquality:
    case TokRelation:
    case TokShift:
    case TokPlus:
    case TokMinus:
    case TokStar:
    case TokDivide:
      return emitTree(cx, cg, pn->u.binary.left) && emitTree(cx, cg, pn->u.binary.right) &&
             js_EmitOp(cx, cg, unsigned(pn->op)) >= 0;
    case TokOr:
    case TokAnd: {
      if (!emitTree(cx, cg, pn->u.binary.left)) return false;
      ptrdiff_t jmp = emitJump(cx, cg, unsigned(pn->op), 0);
      if (jmp < 0) return false;
      // The jump keeps its value on the stack; the model pops it at the
      // jump, and the right operand pushes the one result.
      return emitTree(cx, cg, pn->u.binary.right) && patchJump(cx, cg, jmp);
    }
    case TokHook: {
      if (!emitTree(cx, cg, pn->u.ternary.kid1) || js_AddNote(cx, cg, SRC_COND) < 0) return false;
      ptrdiff_t beq = emitJump(cx, cg, JSOP_IFEQ, 0);
      if (beq < 0 || !emitTree(cx, cg, pn->u.ternary.kid2)) return false;
      ptrdiff_t jmp = emitJump(cx, cg, JSOP_GOTO, 0);
      if (jmp < 0 || !patchJump(cx, cg, beq)) return false;
      cg->stackDepth--;  // only one arm's value is on the stack
      return emitTree(cx, cg, pn->u.ternary.kid3) && patchJump(cx, cg, jmp);
    }
    case TokComma: {
      int note = -1;
      ptrdiff_t at = 0;
      for (PN* kid = pn->u.list.head; kid; kid = kid->next) {
        if (!emitTree(cx, cg, kid)) return false;
        if (note >= 0 && !js_SetNoteOperand(cx, cg, unsigned(note), 0, js_CodeOffset(cg) - at)) return false;
        note = -1;
        if (kid->next) {
          at = js_CodeOffset(cg);
          note = js_AddNote1(cx, cg, SRC_COMMA, 0);
          if (note < 0 || js_EmitOp(cx, cg, JSOP_POP) < 0) return false;
        }
      }
      return true;
    }
    case TokAssign: return emitAssign(cx, cg, pn);
    case TokIncrement:
    case TokDecrement: {
      PN* kid = pn->u.unary.kid;
      unsigned op = unsigned(pn->op);
      if (kid->kind == TokLeftBracket) return emitElemOp(cx, cg, kid, op);
      if (kid->kind == TokDot) return emitPropOp(cx, cg, kid, op);
      // A slot number of 0 or more means that the operand is an argument or variable; otherwise it
      // is changed by name.
      if (pn->u.unary.num >= 0) return js_EmitOpWord(cx, cg, op, unsigned(pn->u.unary.num)) >= 0;
      return emitAtomOp(cx, cg, op, kid->u.name.atom);
    }
    case TokDelete: {
      PN* kid = pn->u.unary.kid;
      if (kid->kind == TokLeftBracket) return emitElemOp(cx, cg, kid, JSOP_DELELEM);
      if (kid->kind == TokDot) return emitPropOp(cx, cg, kid, JSOP_DELPROP);
      return emitAtomOp(cx, cg, JSOP_DELNAME, kid->u.name.atom);
    }
    // The callee is followed by an object, then the arguments from left to right. For two
    // arguments this leaves four values, just what trackStackDepth takes off for an argc of 2.
    case TokLeftParen:
    case TokNew: {
      PN* callee = pn->u.list.head;
      if (!emitTree(cx, cg, callee) || js_EmitOp(cx, cg, JSOP_PUSHOBJ) < 0) return false;
      unsigned argc = 0;
      for (PN* arg = callee->next; arg; arg = arg->next, ++argc)
        if (!emitTree(cx, cg, arg)) return false;
      ptrdiff_t off = js_EmitOpSpace(cx, cg, unsigned(pn->op), 2);
      if (off < 0) return false;
      js_Put16(cg->code.base + off + 1, argc);
      // Run only after the argument count is written, as js_EmitOpSpace left these two
      // instructions out of the model.
      trackStackDepth(cx, cg, cg->code.base + off);
      return true;
    }
    case TokRightBracket:
    case TokRightBrace: return emitLiteral(cx, cg, pn);
    case TokSharpDefine:
      return emitTree(cx, cg, pn->u.unary.kid) && js_EmitOpWord(cx, cg, JSOP_DEFSHARP, unsigned(pn->u.unary.num)) >= 0;
    case TokSharpUse: return js_EmitOpWord(cx, cg, JSOP_USESHARP, unsigned(pn->u.nullary.dval)) >= 0;
    case TokIf: {
      if (!emitTree(cx, cg, pn->u.ternary.kid1)) return false;
      enterStatement(cg, &stmt, StmtIf, js_CodeOffset(cg));
      int note = js_AddNote(cx, cg, SRC_IF);
      if (note < 0) return false;
      ptrdiff_t beq = emitJump(cx, cg, JSOP_IFEQ, 0);
      if (beq < 0 || !emitTree(cx, cg, pn->u.ternary.kid2)) return false;
      if (pn->u.ternary.kid3) {
        // The note was added before it was known to be an if-else. Both types have no operands, so
        // the byte can be changed in place; the low three bits are kept because they hold the
        // distance from the previous note. The index is still right, since notes added meanwhile
        // lie behind it.
        cg->notes[note] = ScriptSourceNote((SRC_IF_ELSE << 3) | (cg->notes[note] & 7));
        stmt.kind = StmtElse;
        ptrdiff_t jmp = emitJump(cx, cg, JSOP_GOTO, 0);
        if (jmp < 0 || !patchJump(cx, cg, beq) || !emitTree(cx, cg, pn->u.ternary.kid3) || !patchJump(cx, cg, jmp))
          return false;
      } else if (!patchJump(cx, cg, beq)) {
        return false;
      }
      return popStatementPatched(cx, cg);
    }
    case TokSwitch: return emitSwitch(cx, cg, pn, &stmt);
    // No call of setContinueTarget is needed: the condition starts the loop, and a label directly
    // around it was entered at this same offset, so both already continue here.
    case TokWhile: {
      ptrdiff_t top = js_CodeOffset(cg);
      enterStatement(cg, &stmt, StmtWhile, top);
      if (!emitTree(cx, cg, pn->u.binary.left) || js_AddNote(cx, cg, SRC_WHILE) < 0) return false;
      ptrdiff_t beq = emitJump(cx, cg, JSOP_IFEQ, 0);
      if (beq < 0 || !emitTree(cx, cg, pn->u.binary.right)) return false;
      if (emitJump(cx, cg, JSOP_GOTO, top - js_CodeOffset(cg)) < 0 || !patchJump(cx, cg, beq)) return false;
      return popStatementPatched(cx, cg);
    }
    // The JSOP_NOP carries the opening SRC_WHILE note, and `top` is taken after it so that
    // iterations don't run it again. A second note marks the condition at the end.
    case TokDo: {
      if (js_AddNote(cx, cg, SRC_WHILE) < 0 || js_EmitOp(cx, cg, JSOP_NOP) < 0) return false;
      ptrdiff_t top = js_CodeOffset(cg);
      enterStatement(cg, &stmt, StmtDo, top);
      if (!emitTree(cx, cg, pn->u.binary.left)) return false;
      // A continue in a do loop has to test the condition, so the target moves from the top of the
      // body to this point.
      setContinueTarget(&stmt, js_CodeOffset(cg));
      if (!emitTree(cx, cg, pn->u.binary.right) || js_AddNote(cx, cg, SRC_WHILE) < 0) return false;
      if (emitJump(cx, cg, JSOP_IFNE, top - js_CodeOffset(cg)) < 0) return false;
      return popStatementPatched(cx, cg);
    }
    case TokFor: {
      PN* left = pn->u.binary.left;
      if (left->kind == TokIn) {
        enterStatement(cg, &stmt, StmtForIn, js_CodeOffset(cg));
        PN* target = left->u.binary.left;
        if (target->kind == TokVar) {
          PN* v = target->u.list.head;
          if (v->u.name.expr && !emitVarList(cx, cg, target)) return false;
        }
        // These two values stay on the stack for the whole loop. They are the two that JSOP_POP2
        // removes after it, or that emitJumpOut removes when a jump leaves through the loop.
        if (js_EmitOp(cx, cg, JSOP_PUSH) < 0 || !emitTree(cx, cg, left->u.binary.right) ||
            js_EmitOp(cx, cg, JSOP_TOOBJECT) < 0)
          return false;
        ptrdiff_t top = js_CodeOffset(cg);
        stmt.top = stmt.update = top;
        // Unlike a while loop, this one has setup code before its top, so labels around it must be
        // moved past that code or a continue would push the two values again.
        setContinueTarget(&stmt, top);
        bool ok;
        switch (target->kind) {
          case TokVar:
            ok =
                js_AddNote(cx, cg, SRC_VAR) >= 0 && emitAtomOp(cx, cg, JSOP_FORNAME2, target->u.list.head->u.name.atom);
            break;
          case TokName: ok = emitAtomOp(cx, cg, JSOP_FORNAME2, target->u.name.atom); break;
          case TokDot:
            ok = emitTree(cx, cg, target->u.name.expr) && emitAtomOp(cx, cg, JSOP_FORPROP2, target->u.name.atom);
            break;
          default:
            ok = emitTree(cx, cg, target->u.binary.left) && emitTree(cx, cg, target->u.binary.right) &&
                 js_EmitOp(cx, cg, JSOP_FORELEM2) >= 0;
            break;
        }
        if (!ok) return false;
        ptrdiff_t beq = emitJump(cx, cg, JSOP_IFEQ, 0);
        if (beq < 0 || !emitTree(cx, cg, pn->u.binary.right)) return false;
        // The statement is closed before JSOP_POP2 is emitted, so breaks and the normal exit both
        // land on that instruction and drop the loop's two values.
        if (emitJump(cx, cg, JSOP_GOTO, top - js_CodeOffset(cg)) < 0 || !patchJump(cx, cg, beq) ||
            !popStatementPatched(cx, cg))
          return false;
        return js_EmitOp(cx, cg, JSOP_POP2) >= 0;
      }
      enterStatement(cg, &stmt, StmtFor, js_CodeOffset(cg));
      PN* init = left->u.ternary.kid1;
      PN* cond = left->u.ternary.kid2;
      PN* update = left->u.ternary.kid3;
      unsigned initOp = JSOP_NOP;
      if (init) {
        if (!emitTree(cx, cg, init)) return false;
        initOp = JSOP_POP;
        if (init->kind == TokVar && init->op == JSOP_POP) {
          // The var list popped its own value; mark its pop instead.
          cg->code.next--;
          cg->stackDepth++;
          initOp = JSOP_POP;
        }
      }
      // The note needs an instruction even if there is no initializer, in which case it sits on a
      // JSOP_NOP.
      int note = js_AddNote(cx, cg, SRC_FOR);
      if (note < 0 || js_EmitOp(cx, cg, initOp) < 0) return false;
      ptrdiff_t top = js_CodeOffset(cg);
      stmt.top = stmt.update = top;
      ptrdiff_t beq = -1;
      if (cond) {
        if (!emitTree(cx, cg, cond)) return false;
        beq = emitJump(cx, cg, JSOP_IFEQ, 0);
        if (beq < 0) return false;
      }
      // The distance from the top to the JSOP_IFEQ, which is 3 bytes long and has just been
      // emitted. With top at 20 and a condition of 7 bytes, the offset is now 30, and 30 - 3 - 20
      // gives 7. Without a condition it is 0.
      ptrdiff_t condLen = cond ? js_CodeOffset(cg) - 3 - top : 0;
      if (!emitTree(cx, cg, pn->u.binary.right)) return false;
      ptrdiff_t updateOff = js_CodeOffset(cg);
      // A continue must still run the update part, so it goes here and not to the top.
      setContinueTarget(&stmt, updateOff);
      if (update) {
        if (!emitTree(cx, cg, update) || js_EmitOp(cx, cg, JSOP_POP) < 0) return false;
        if (cg->currentLine != pn->end.line && pn->u.binary.right->end.line != cg->currentLine) {
          // keep line numbers of the body for the next iteration
        }
      }
      ptrdiff_t gotoOff = js_CodeOffset(cg);
      if (emitJump(cx, cg, JSOP_GOTO, top - gotoOff) < 0) return false;
      if (beq >= 0 && !patchJump(cx, cg, beq)) return false;
      // All three operands count from the top of the loop: the conditional jump, the update part
      // and the closing jump. They are set only now, when the offsets are known, and
      // js_SetNoteOperand finds each one even if an earlier one was widened.
      if (!js_SetNoteOperand(cx, cg, unsigned(note), 0, condLen) ||
          !js_SetNoteOperand(cx, cg, unsigned(note), 1, updateOff - top) ||
          !js_SetNoteOperand(cx, cg, unsigned(note), 2, gotoOff - top))
        return false;
      return popStatementPatched(cx, cg);
    }
    // A labelled break is queued on the label's statement, not on the loop inside it. It therefore
    // lands after the loop's own JSOP_POP2, and emitJumpOut drops the values of a for-in on the
    // way out.
    case TokBreak: {
      ScriptAtom* label = pn->u.nullary.atom;
      ScriptStatementInfo* s = cg->treeContext.topStmt;
      if (label) {
        while (s && !(s->kind == StmtLabel && s->label == label)) s = s->down;
      } else {
        while (s && !js_StatementIsLoop(s->kind) && s->kind != StmtSwitch) s = s->down;
      }
      if (!s) return false;
      return emitJumpOut(cx, cg, s, false, label, SRC_BREAK2LABEL);
    }
    case TokContinue: {
      ScriptAtom* label = pn->u.nullary.atom;
      ScriptStatementInfo* s = cg->treeContext.topStmt;
      if (label) {
        while (s && !(s->kind == StmtLabel && s->label == label)) s = s->down;
      } else {
        while (s && !js_StatementIsLoop(s->kind)) s = s->down;
      }
      if (!s) return false;
      return emitJumpOut(cx, cg, s, true, label, label ? SRC_CONT2LABEL : SRC_CONTINUE);
    }
    // The object is emitted before the statement is entered, because a jump out needs
    // JSOP_LEAVEWITH only from within the body.
    case TokWith:
      if (!emitTree(cx, cg, pn->u.binary.left)) return false;
      enterStatement(cg, &stmt, StmtWith, js_CodeOffset(cg));
      if (js_EmitOp(cx, cg, JSOP_ENTERWITH) < 0 || !emitTree(cx, cg, pn->u.binary.right) ||
          js_EmitOp(cx, cg, JSOP_LEAVEWITH) < 0)
        return false;
      return popStatementPatched(cx, cg);
    case TokReturn:
      if (pn->u.unary.kid) {
        if (!emitTree(cx, cg, pn->u.unary.kid)) return false;
      } else if (js_EmitOp(cx, cg, JSOP_PUSH) < 0) {
        return false;
      }
      return js_EmitOp(cx, cg, JSOP_RETURN) >= 0;
    // The label's note gets a JSOP_NOP of its own. The statement is entered after it, so the
    // offset recorded for the label is that of the body's first instruction, which TokWhile
    // depends on.
    case TokColon: {
      PN* body = pn->u.name.expr;
      int index = atomIndex(cx, cg, pn->u.name.atom);
      bool brace = body->kind == TokLeftBrace;
      if (index < 0 || js_AddNote1(cx, cg, brace ? SRC_LABELBRACE : SRC_LABEL, index) < 0 ||
          js_EmitOp(cx, cg, JSOP_NOP) < 0)
        return false;
      enterStatement(cg, &stmt, StmtLabel, js_CodeOffset(cg));
      stmt.label = pn->u.name.atom;
      if (!emitTree(cx, cg, body) || !popStatementPatched(cx, cg)) return false;
      if (brace && (js_AddNote(cx, cg, SRC_ENDBRACE) < 0 || js_EmitOp(cx, cg, JSOP_NOP) < 0)) return false;
      return true;
    }
    case TokExport:
      for (PN* kid = pn->u.list.head; kid; kid = kid->next) {
        if (kid->arity == PN_NULLARY) {
          if (js_EmitOp(cx, cg, JSOP_EXPORTALL) < 0) return false;
        } else if (!emitAtomOp(cx, cg, JSOP_EXPORTNAME, kid->u.name.atom)) {
          return false;
        }
      }
      return true;
    case TokImport:
      for (PN* kid = pn->u.list.head; kid; kid = kid->next) {
        // Set by hand because the property and element forms below go straight to their helpers
        // without passing through emitTree.
        kid->offset = js_CodeOffset(cg);
        bool ok;
        if (kid->op == JSOP_IMPORTALL)
          ok = emitTree(cx, cg, kid->u.unary.kid) && js_EmitOp(cx, cg, JSOP_IMPORTALL) >= 0;
        else if (kid->op == JSOP_IMPORTPROP) ok = emitPropOp(cx, cg, kid, JSOP_IMPORTPROP);
        else ok = emitElemOp(cx, cg, kid, JSOP_IMPORTELEM);
        if (!ok) return false;
      }
      return true;
    default:
      js_ReportFailure(cx, "internal error compiling %s: unknown node kind %d", cg->filename ? cg->filename : "stdin",
                       int(pn->kind));
      return false;
  }
}

}  // namespace

bool js_EmitNode(ScriptContext* cx, ScriptCodeGen* cg, ScriptParseNode* pn) { return emitTree(cx, cg, pn); }

// Emits the body and installs the result as the function's script, which the function then owns.
// The old script is freed only once the new one exists, so a failure leaves the function as it
// was.
bool js_EmitFunctionCode(ScriptContext* cx, ScriptCodeGen* cg, ScriptParseNode* body, ScriptFunction* fun) {
  if (!js_PrepareTryNotes(cx, cg) || !js_EmitNode(cx, cg, body)) return false;
  ScriptCode* script = js_CodeGenToScript(cx, cg, fun);
  if (!script) return false;
  if (fun->script) js_FreeScriptCode(cx, fun->script);
  fun->script = script;
  return true;
}
