// Internal to the script engine; the rest of the program includes jsapi.h.
// The scanner: script source (UCS-2) to tokens, the keyword table, and the
// reports of compile errors with the offending line. Internal header of the
// script engine.
#pragma once

#include <cstdarg>

#include "script/jsvalue.h"

struct ScriptPrincipals {
  int32_t refcount;
  void (*destroy)(ScriptContext* cx, ScriptPrincipals* p);
  // Supplied by the embedder that makes the principals (the debugger
  // interface's frame annotation and principal array ask them).
  void* (*getPrincipalArray)(ScriptContext* cx, ScriptPrincipals* p);
  bool (*globalPrivilegesEnabled)(ScriptContext* cx, ScriptPrincipals* p);
};

enum ScriptTokenKind : int32_t {
  TokError = -1,
  TokEnd = 0,
  TokNewline = 1,
  TokSemi = 2,
  TokLeftBracket = 3,
  TokRightBracket = 4,
  TokLeftBrace = 5,
  TokRightBrace = 6,
  TokLeftParen = 7,
  TokRightParen = 8,
  TokComma = 9,
  TokAssign = 10,
  TokHook = 11,
  TokColon = 12,
  TokOr = 13,
  TokAnd = 14,
  TokBitOr = 15,
  TokBitXor = 16,
  TokBitAnd = 17,
  TokEquality = 18,
  TokRelation = 19,
  TokShift = 20,
  TokPlus = 21,
  TokMinus = 22,
  TokStar = 23,
  TokDivide = 24,
  TokUnary = 25,
  TokIncrement = 26,
  TokDecrement = 27,
  TokDot = 28,
  TokName = 29,
  TokNumber = 30,
  TokString = 31,
  TokObject = 32,
  TokPrimary = 33,
  TokFunction = 34,
  TokExport = 35,
  TokImport = 36,
  TokIf = 37,
  TokElse = 38,
  TokSwitch = 39,
  TokCase = 40,
  TokDefault = 41,
  TokWhile = 42,
  TokDo = 43,
  TokFor = 44,
  TokBreak = 45,
  TokContinue = 46,
  TokIn = 47,
  TokVar = 48,
  TokWith = 49,
  TokReturn = 50,
  TokNew = 51,
  TokDelete = 52,
  TokSharpDefine = 53,
  TokSharpUse = 54,
  TokReserved = 60,
};

// Positions keep 32-bit lines and columns so that long sources never wrap.
struct ScriptTokenPos {
  uint32_t col;
  uint32_t line;
};

struct ScriptToken {
  int32_t kind;
  ScriptTokenPos begin;
  ScriptTokenPos end;
  const ScriptChar* ptr;  // first unit, inside the line buffer
  uint8_t op;
  double dval;
  ScriptAtom* atom;
};

enum : uint32_t {
  TSF_ERROR = 0x01,
  TSF_EOF = 0x02,
  TSF_NEWLINES = 0x04,
  TSF_REGEXP = 0x08,
  TSF_NLFLAG = 0x20,
};

constexpr unsigned SCRIPT_LINE_LIMIT = 256;  // line buffer units (pieces of 255)
constexpr unsigned SCRIPT_PUSHBACK_LIMIT = 4;

struct ScriptScanner {
  ScriptToken token;
  ScriptToken pushback;
  int32_t lineno;
  unsigned ungetpos;
  ScriptChar ungetbuf[SCRIPT_PUSHBACK_LIMIT];
  uint32_t flags;
  uint32_t linelen;
  uint32_t linepos;  // column of the line buffer's first unit
  struct {
    ScriptChar* base;
    ScriptChar* limit;
    ScriptChar* ptr;
  } linebuf;
  struct {
    const ScriptChar* base;
    const ScriptChar* limit;
    const ScriptChar* ptr;
  } userbuf;
  struct {
    ScriptChar* base;
    ScriptChar* limit;
    ScriptChar* ptr;
  } tokenbuf;
  const char* filename;
  ScriptPrincipals* principals;
  ScriptChar lineChars[SCRIPT_LINE_LIMIT];
};

struct ScriptKeyword {
  const char* name;
  int16_t tokentype;
  uint8_t op;
  uint8_t version;
};
extern const ScriptKeyword js_KeywordTable[];  // 59 rows and a null row
constexpr unsigned js_KeywordCount = 59;

bool js_MarkKeywordAtoms(ScriptContext* cx, int32_t version);
void js_ForEachKeyword(void (*callback)(const char* name));

ScriptScanner* js_AllocScanner(ScriptContext* cx, const ScriptChar* chars, size_t length);
ScriptScanner* js_StartScanner(ScriptContext* cx, const ScriptChar* chars, size_t length, const char* filename,
                               unsigned lineno, ScriptPrincipals* principals);
bool js_EndScanner(ScriptContext* cx, ScriptScanner* ts);
int32_t js_ScanToken(ScriptContext* cx, ScriptScanner* ts);
void js_PushBackToken(ScriptScanner* ts);
int32_t js_LookAheadToken(ScriptContext* cx, ScriptScanner* ts);
int32_t js_LookAheadSameLine(ScriptContext* cx, ScriptScanner* ts);
bool js_AcceptToken(ScriptContext* cx, ScriptScanner* ts, int32_t kind);
void js_ReportSyntaxError(ScriptContext* cx, ScriptScanner* ts, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void js_ReportSyntaxErrorVA(ScriptContext* cx, ScriptScanner* ts, const char* format, va_list ap);

inline void js_HoldPrincipals(ScriptPrincipals* p) {
  if (p) p->refcount++;
}
void js_DropPrincipals(ScriptContext* cx, ScriptPrincipals* p);

// Regular-expression objects for literals (the RegExp class supplies them).
ScriptObject* js_MakeRegExpObject(ScriptContext* cx, ScriptScanner* ts, const ScriptChar* chars, size_t length,
                                  unsigned flags);
