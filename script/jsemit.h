// The bytecode emitter: parse trees to bytecode plus source notes, with
// jump chains, a model of the operand-stack depth and switch tables.
// Internal header of the script engine.
#pragma once

#include "script/jsarena.h"
#include "script/jsatom.h"
#include "script/jsparse.h"

// The numbers are part of the note encoding. A note byte holds the type in its high five bits and
// a delta in the low three, so types 0 to 23 fit below 0xC0. SRC_XDELTA is 24, and 24 << 3 is
// 0xC0: bytes from there up give two type bits to a longer delta. A further type would collide
// with that range.
enum ScriptSourceNoteType : uint8_t {
  SRC_NULL = 0,
  SRC_IF = 1,
  SRC_IF_ELSE = 2,
  SRC_WHILE = 3,
  SRC_FOR = 4,
  SRC_CONTINUE = 5,
  SRC_VAR = 6,
  SRC_COMMA = 7,
  SRC_ASSIGNOP = 8,
  SRC_COND = 9,
  SRC_PAREN = 10,
  SRC_HIDDEN = 11,
  SRC_PCBASE = 12,
  SRC_LABEL = 13,
  SRC_LABELBRACE = 14,
  SRC_ENDBRACE = 15,
  SRC_BREAK2LABEL = 16,
  SRC_CONT2LABEL = 17,
  SRC_SWITCH = 18,
  SRC_FUNCDEF = 19,
  SRC_TRY = 20,
  SRC_CATCH = 21,
  SRC_NEWLINE = 22,
  SRC_SETLINE = 23,
  SRC_XDELTA = 24,
};

using ScriptSourceNote = uint8_t;

struct ScriptSourceNoteSpec {
  const char* name;
  int arity;
};
// The 25 entries match the note types 0 to 24, so the table and the enum must change together.
extern const ScriptSourceNoteSpec js_SourceNoteSpec[25];

// A byte of 0x1B (27) gives 27 >> 3 = 3, SRC_WHILE. Bytes such as 0xC8 would shift to 25, so the
// range test has to come first.
inline unsigned js_NoteType(const ScriptSourceNote* sn) {
  return *sn >= 0xC0 ? unsigned(SRC_XDELTA) : unsigned(*sn >> 3);
}
// An ordinary note can advance by at most 7, an extended one by at most 63: 0x1B gives 3 and 0xC8
// gives 8.
inline unsigned js_NoteDelta(const ScriptSourceNote* sn) {
  return *sn >= 0xC0 ? unsigned(*sn & 63) : unsigned(*sn & 7);
}
// Tests the whole byte, because type SRC_NULL with a nonzero delta does not end the list.
inline bool js_NoteIsTerminator(const ScriptSourceNote* sn) { return *sn == 0; }
unsigned js_NoteLength(const ScriptSourceNote* sn);
ptrdiff_t js_NoteOperand(const ScriptSourceNote* sn, unsigned which);
// Steps by the note's full length, operands included. The caller must test for the terminator
// before stepping.
inline ScriptSourceNote* js_NextNote(ScriptSourceNote* sn) { return sn + js_NoteLength(sn); }

struct ScriptCodeGen {
  ScriptTreeState treeContext;  // first, so a code generator is a tree state
  ArenaMark codeMark;
  ArenaMark tempMark;
  struct {
    uint8_t* base;
    uint8_t* limit;
    uint8_t* next;
  } code;
  ScriptAtomList atomList;
  ptrdiff_t lastCodeOffset;
  int32_t stackDepth;
  uint32_t maxStackDepth;
  ScriptSourceNote* notes;
  unsigned noteCount;
  unsigned noteLimit;
  ptrdiff_t lastNoteOffset;
  const char* filename;
  unsigned firstLine;
  unsigned currentLine;
  ScriptPrincipals* principals;
  struct {
    void* base;
    void* next;
    void* limit;
  } tryNotes;
};

// The number of bytes emitted so far, which is also the offset the next instruction will get.
inline ptrdiff_t js_CodeOffset(const ScriptCodeGen* cg) { return cg->code.next - cg->code.base; }
// The inverse of js_CodeOffset. The offset is not checked against limit, so it must come from this
// generator's own buffer.
inline uint8_t* js_CodeAt(const ScriptCodeGen* cg, ptrdiff_t off) { return cg->code.base + off; }

bool js_StartCodeGen(ScriptContext* cx, ScriptCodeGen* cg, const char* filename, unsigned lineno,
                     ScriptPrincipals* principals);
void js_EndCodeGen(ScriptContext* cx, ScriptCodeGen* cg);
bool js_EmitNode(ScriptContext* cx, ScriptCodeGen* cg, ScriptParseNode* pn);
bool js_EmitFunctionCode(ScriptContext* cx, ScriptCodeGen* cg, ScriptParseNode* body, ScriptFunction* fun);

ptrdiff_t js_EmitOp(ScriptContext* cx, ScriptCodeGen* cg, unsigned op);
ptrdiff_t js_EmitOpByte(ScriptContext* cx, ScriptCodeGen* cg, unsigned op, uint8_t b);
ptrdiff_t js_EmitOpWord(ScriptContext* cx, ScriptCodeGen* cg, unsigned op, unsigned w);
ptrdiff_t js_EmitOpSpace(ScriptContext* cx, ScriptCodeGen* cg, unsigned op, size_t extra);

int js_AddNote(ScriptContext* cx, ScriptCodeGen* cg, unsigned type);
int js_AddNote1(ScriptContext* cx, ScriptCodeGen* cg, unsigned type, ptrdiff_t offset);
int js_AddNote2(ScriptContext* cx, ScriptCodeGen* cg, unsigned type, ptrdiff_t offset1, ptrdiff_t offset2);
bool js_SetNoteOperand(ScriptContext* cx, ScriptCodeGen* cg, unsigned index, unsigned which, ptrdiff_t offset);
ScriptSourceNote* js_TakeNotes(ScriptContext* cx, ScriptCodeGen* cg);

bool js_PrepareTryNotes(ScriptContext* cx, ScriptCodeGen* cg);
void* js_TakeTryNotes(ScriptContext* cx, ScriptCodeGen* cg);
