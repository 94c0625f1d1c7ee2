// Internal to the script engine; the rest of the program includes jsapi.h.
// The opcode table shared by the emitter, the instruction loop and the
// source regenerator, and the regenerator's printers.
#pragma once

#include <cstdint>

#include "script/jsvalue.h"

// Operand formats (low four bits) and access/form bits.
enum : uint32_t {
  JOF_BYTE = 0,
  JOF_JUMP = 1,
  JOF_ATOM = 2,
  JOF_UINT16 = 3,
  JOF_TABLESWITCH = 4,
  JOF_LOOKUPSWITCH = 5,
  JOF_QARG = 6,
  JOF_QVAR = 7,
  JOF_TYPEMASK = 0x000f,
  JOF_NAME = 0x0010,
  JOF_PROP = 0x0020,
  JOF_ELEM = 0x0030,
  JOF_MODEMASK = 0x0030,
  JOF_SET = 0x0040,
  JOF_DEL = 0x0080,
  JOF_DEC = 0x0100,
  JOF_INC = 0x0200,
  JOF_POST = 0x0400,
  JOF_IMPORT = 0x0800,
  JOF_FOR2 = 0x1000,
};

enum ScriptOp : uint8_t {
#define OPDEF(num, sym, name, token, length, uses, defs, prec, format) JSOP_##sym = num,
#include "script/jsopcode.inc"
#undef OPDEF
  JSOP_LIMIT = 113,
  // Only in the value generator's private copy of code.
  JSOP_GETPROP2 = 254,
  JSOP_GETELEM2 = 255,
};

struct ScriptOpcodeInfo {
  const char* name;
  const char* token;
  int8_t length;
  int8_t uses;
  int8_t defs;
  uint8_t prec;
  uint32_t format;
};

extern const ScriptOpcodeInfo js_OpcodeTable[JSOP_LIMIT];
constexpr unsigned js_OpcodeCount = JSOP_LIMIT;

inline unsigned js_Get16(const uint8_t* p) { return (unsigned(p[0]) << 8) | p[1]; }
inline int js_GetJumpOffset(const uint8_t* pc) { return int16_t(js_Get16(pc + 1)); }
inline void js_Put16(uint8_t* p, unsigned v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

// Length of the instruction at pc, switches included.
ptrdiff_t js_InstructionLength(const uint8_t* pc);

// Resolve flags for a full-form resolve hook, from the instruction at pc.
unsigned js_ResolveFlagsAt(uint8_t* pc);

// Text of a string with the quote character around it and escapes inside.
ScriptString* js_QuoteAsString(ScriptContext* cx, ScriptString* str, ScriptChar quote);

// Printers of regenerated source.
struct ScriptPrinter;
ScriptPrinter* js_NewSourcePrinter(ScriptContext* cx, const char* name, unsigned indent);
void js_FreeSourcePrinter(ScriptPrinter* jp);
ScriptString* js_TakePrinterText(ScriptPrinter* jp);
int js_PrinterFormat(ScriptPrinter* jp, const char* format, ...) __attribute__((format(printf, 2, 3)));
int js_PrinterPuts(ScriptPrinter* jp, const char* s);
bool js_RegenerateScript(ScriptPrinter* jp, ScriptCode* script);
bool js_RegenerateRange(ScriptPrinter* jp, ScriptCode* script, uint8_t* pc, ptrdiff_t len);
bool js_RegenerateFunction(ScriptPrinter* jp, ScriptFunction* fun, bool pretty);
// Source text of the expression that produced v in the running frame, or
// the fallback (v's string form when no fallback is given).
ScriptString* js_DecompileValueGenerator(ScriptContext* cx, ScriptValue v, ScriptString* fallback);
