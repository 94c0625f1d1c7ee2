// Internal to the script engine; the rest of the program includes jsapi.h.
// The parser: recursive descent over the scanner's tokens into parse trees
// in the context's temporary pool, with compile-time binding of arguments
// and local variables, declarations on the variable object and constant
// folding. Internal header of the script engine.
#pragma once

#include <cstddef>

#include "script/jsscan.h"

struct ScriptCodeGen;

enum ScriptNodeArity : int32_t {
  PN_FUNC = -3,
  PN_LIST = -2,
  PN_NAME = -1,
  PN_NULLARY = 0,
  PN_UNARY = 1,
  PN_BINARY = 2,
  PN_TERNARY = 3,
};

struct ScriptParseNode {
  int32_t kind;
  ScriptTokenPos begin;
  ScriptTokenPos end;
  int32_t op;
  ptrdiff_t offset;
  int32_t arity;
  union {
    struct {
      ScriptFunction* fun;
      ScriptParseNode* body;
      unsigned tryCount;
    } func;
    struct {
      ScriptParseNode* head;
      ScriptParseNode** tail;
      uint32_t count;
    } list;
    struct {
      ScriptAtom* atom;
      ScriptParseNode* expr;
      int32_t slot;
    } name;
    struct {
      ScriptParseNode* kid1;
      ScriptParseNode* kid2;
      ScriptParseNode* kid3;
    } ternary;
    struct {
      ScriptParseNode* left;
      ScriptParseNode* right;
    } binary;
    struct {
      ScriptParseNode* kid;
      int32_t num;
    } unary;
    struct {
      ScriptAtom* atom;
      double dval;
    } nullary;
  } u;
  int32_t extra;  // array literals: 1 when the element list ends with a comma
  ScriptParseNode* next;
};

enum ScriptStatementKind : int32_t {
  StmtBlock = 0,
  StmtLabel = 1,
  StmtIf = 2,
  StmtElse = 3,
  StmtSwitch = 4,
  StmtWith = 5,
  StmtTry = 6,
  StmtCatch = 7,
  StmtFinally = 8,
  StmtDo = 9,
  StmtFor = 10,
  StmtForIn = 11,
  StmtWhile = 12,
};
inline bool js_StatementIsLoop(int32_t kind) { return kind > StmtFinally; }
extern const char* const js_StatementNames[];

struct ScriptStatementInfo {
  int32_t kind;
  ptrdiff_t top;
  ptrdiff_t update;
  ptrdiff_t breaks;
  ptrdiff_t continues;
  ScriptAtom* label;
  ScriptStatementInfo* down;
};

enum : uint32_t { TCF_IN_FUNCTION = 0x01 };

struct ScriptTreeState {
  uint32_t flags;
  unsigned tryCount;
  ScriptStatementInfo* topStmt;
};

bool js_CompileSourceUnit(ScriptContext* cx, ScriptObject* scope, ScriptScanner* ts, ScriptCodeGen* cg);
bool js_CompileFunctionText(ScriptContext* cx, ScriptScanner* ts, ScriptFunction* fun);
bool js_FoldLiterals(ScriptContext* cx, ScriptParseNode* pn);

// Declares a formal parameter of fun under atom (used by the Function
// constructor as well as the parser); false after a report.
bool js_DefineFormalParameter(ScriptContext* cx, ScriptFunction* fun, ScriptAtom* atom);
