// The parser. Each top-level statement is parsed, folded and emitted before
// the next one is read; function bodies are parsed with the function object
// as the scope chain of a compile-time frame, so that their parameters and
// variables bind to slots while compiling.
#include "script/jsparse.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "script/jscntxt.h"
#include "script/jsemit.h"
#include "script/jsfunclass.h"
#include "script/jsgc.h"
#include "script/jsinterp.h"
#include "script/jsnum.h"
#include "script/jsobj.h"
#include "script/jsopcode.h"
#include "script/jsscope.h"
#include "script/jsstr.h"

const char* const js_StatementNames[] = {
    "block",          "label statement", "if statement", "else statement",    "switch statement",
    "with statement", "try statement",   "catch block",  "finally statement", "do loop",
    "for loop",       "for/in loop",     "while loop",
};

namespace {

using PN = ScriptParseNode;
using TS = ScriptScanner;
using TC = ScriptTreeState;

// Forward declarations are needed because the grammar is recursive: a statement holds expressions,
// a primary expression can be a function, and a function body holds statements again.
PN* statement(ScriptContext* cx, TS* ts, TC* tc);
PN* statements(ScriptContext* cx, TS* ts, TC* tc);
PN* expr(ScriptContext* cx, TS* ts, TC* tc);
PN* assignExpr(ScriptContext* cx, TS* ts, TC* tc);
PN* unaryExpr(ScriptContext* cx, TS* ts, TC* tc);
PN* memberExpr(ScriptContext* cx, TS* ts, TC* tc, bool allowCalls);
PN* functionDef(ScriptContext* cx, TS* ts, TC* tc, bool lambda);
PN* varList(ScriptContext* cx, TS* ts, TC* tc);

// REPORT and MUST pick up cx and ts by name, so a function that uses them must have both in scope
// under these names.
#define REPORT(...) js_ReportSyntaxError(cx, ts, __VA_ARGS__)
// Consumes the next token and leaves the enclosing function with nullptr when the kind differs, so
// it fits just functions that return a pointer. A TokError token gets no second message here.
#define MUST(tt, msg)                              \
  do {                                             \
    if (js_ScanToken(cx, ts) != (tt)) {            \
      if (ts->token.kind != TokError) REPORT(msg); \
      return nullptr;                              \
    }                                              \
  } while (0)

// Kind and position are copied from the current token, so a node has to be made right after the
// token it stands for is scanned; callers that come later overwrite kind or begin themselves. The
// zeroed memory means that an optional kid nobody sets reads as null. Nodes come from cx->tempPool
// and are not freed one by one here.
PN* newNode(ScriptContext* cx, TS* ts, int32_t arity) {
  auto* pn = js_ArenaNew<PN>(&cx->tempPool);
  if (!pn) {
    js_ReportNoMemory(cx);
    return nullptr;
  }
  std::memset(pn, 0, sizeof *pn);
  const ScriptToken& tp = ts->token;
  pn->kind = tp.kind;
  pn->begin = tp.begin;
  pn->end = tp.end;
  pn->op = JSOP_NOP;
  pn->arity = arity;
  if (arity == PN_LIST) {
    pn->u.list.head = nullptr;
    // The tail of an empty list points at its own head field, so listAppend needs no special case
    // for the first kid.
    pn->u.list.tail = &pn->u.list.head;
  } else if (arity == PN_NAME) {
    // Slot -1 means that the name is bound to no argument or variable slot.
    pn->u.name.slot = -1;
  }
  return pn;
}

// The tail is the address of the last next field, which makes appending constant time. The link is
// stored in the kid itself, so a node can be in one list at a time. The list's end grows to the
// end of the newest kid.
void listAppend(PN* list, PN* kid) {
  *list->u.list.tail = kid;
  list->u.list.tail = &kid->next;
  list->u.list.count++;
  list->end = kid->end;
}

// Turns a node made from a later token into a list that starts with an operand already parsed. For
// a(b) the node is made at the parenthesis, and begin is moved back here to the start of a.
void initList(PN* pn, PN* first) {
  pn->arity = PN_LIST;
  pn->u.list.head = nullptr;
  pn->u.list.tail = &pn->u.list.head;
  pn->u.list.count = 0;
  pn->begin = first->begin;
  listAppend(pn, first);
}

// A null operand gives a null result without a message, so callers can pass a parse call straight
// in as an argument and test once. The position runs from the left operand to the right one
// because the scanner has moved past the operator by now.
PN* binaryNode(ScriptContext* cx, int32_t kind, int32_t op, PN* left, PN* right) {
  if (!left || !right) return nullptr;
  auto* pn = js_ArenaNew<PN>(&cx->tempPool);
  if (!pn) {
    js_ReportNoMemory(cx);
    return nullptr;
  }
  std::memset(pn, 0, sizeof *pn);
  pn->kind = kind;
  pn->op = op;
  pn->arity = PN_BINARY;
  pn->begin = left->begin;
  pn->end = right->end;
  pn->u.binary.left = left;
  pn->u.binary.right = right;
  return pn;
}

// The record lives in the caller's native stack frame and is linked into tc, so a successful parse
// has to pop it before that frame returns. The paths that return null leave it linked; functionDef
// puts back its own saved top, and js_CompileSourceUnit stops at the first failure.
void pushStatement(TC* tc, ScriptStatementInfo* stmt, int32_t kind) {
  std::memset(stmt, 0, sizeof *stmt);
  stmt->kind = kind;
  stmt->down = tc->topStmt;
  tc->topStmt = stmt;
}

void popStatement(TC* tc) { tc->topStmt = tc->topStmt->down; }

// Sees the statements of the current function alone, because functionDef empties tc->topStmt while
// it parses a body.
bool insideWith(TC* tc) {
  for (ScriptStatementInfo* s = tc->topStmt; s; s = s->down)
    if (s->kind == StmtWith) return true;
  return false;
}

// The variable object and the function whose variables it holds.
ScriptObject* variablesObject(ScriptContext* cx, ScriptFunction** funp) {
  // *funp is read after the call, so callers pass it in as null. If it is still null and the
  // object is a function object, as it is while a body is being compiled, the function is taken
  // from the object's private data.
  ScriptObject* obj = js_VariablesObject(cx, funp);
  if (obj && !*funp && js_GetClass(obj) == &js_FunctionClass) *funp = static_cast<ScriptFunction*>(js_GetPrivate(obj));
  return obj;
}

// Function objects hold the variables while a body is compiled, and call objects hold them for a
// running function; both count as function scope.
bool isFunctionScope(ScriptObject* obj) {
  const ScriptClass* cls = js_GetClass(obj);
  return cls == &js_FunctionClass || cls == &js_CallClass;
}

// Binds a name node to an argument or variable slot when possible.
bool resolveLocalName(ScriptContext* cx, TC* tc, PN* pn) {
  // JSOP_NAME with slot -1 is the general form, a lookup by name at run time, and it stands unless
  // a slot is proved below. A false return means that the lookup itself failed, not that the name
  // is unbound.
  pn->op = JSOP_NAME;
  pn->u.name.slot = -1;
  ScriptFunction* fun = nullptr;
  ScriptObject* varobj = variablesObject(cx, &fun);
  // Inside a with statement the object may have a property of the same name, so the name must stay
  // a run-time lookup even if a variable matches.
  if (!varobj || !isFunctionScope(varobj) || insideWith(tc)) return true;
  ScriptObject* holder;
  ScriptScopeProperty* prop;
  if (!js_NativeLookup(cx, varobj, js_AtomToId(pn->u.name.atom), &holder, &prop)) return false;
  // The property is found by its name, but its id field has been overwritten with the slot number
  // by js_DefineFormalParameter or varList. In a function that starts with no arguments, the
  // second parameter has id 1 and becomes JSOP_GETARG with slot 1. A property found on another
  // holder is not a variable of this function. Variables with the js_CallVarGetter getter match
  // neither branch and keep JSOP_NAME.
  if (prop && holder == varobj && js_IsInt(prop->id)) {
    if (prop->getter == js_FrameArgGetter) {
      pn->op = JSOP_GETARG;
      pn->u.name.slot = js_ValueToInt(prop->id);
    } else if (prop->getter == js_FrameVarGetter) {
      pn->op = JSOP_GETVAR;
      pn->u.name.slot = js_ValueToInt(prop->id);
    }
  }
  return true;
}

bool checkStatementEndScan(ScriptContext* cx, TS* ts, PN* pn, bool beganWithFunction) {
  // If the scanner has already gone on to a later line, the line break has ended the statement and
  // nothing needs checking. Otherwise "a = 1 b = 2" is refused at b, while "a = 1 }" passes
  // because the brace ends the statement.
  if (pn->end.line == uint32_t(ts->lineno)) {
    int32_t tt = js_LookAheadSameLine(cx, ts);
    if (tt == TokError) return false;
    if (tt != TokEnd && tt != TokNewline && tt != TokSemi && tt != TokRightBrace) {
      // Below version 120, zero included, a function may follow or precede another statement on
      // the same line with no semicolon between them.
      bool relaxed = (tt == TokFunction || beganWithFunction) && cx->version < 120;
      if (!relaxed) {
        // Makes the offending token the current one before the message is reported.
        js_ScanToken(cx, ts);
        REPORT("missing ; before statement");
        return false;
      }
    }
  }
  // Swallows a semicolon that comes next, which would otherwise be parsed as an empty statement of
  // its own.
  js_AcceptToken(cx, ts, TokSemi);
  return true;
}

// Statement termination: a statement ends at the end of its line, a
// semicolon or a closing brace. What is scanned here may begin the next
// statement (after a return that ended at its line), where a slash begins a
// regular expression.
bool checkStatementEnd(ScriptContext* cx, TS* ts, PN* pn, bool beganWithFunction) {
  // The scan sits in a helper with several returns so that the flag is cleared again in one place
  // whatever the outcome.
  ts->flags |= TSF_REGEXP;
  bool ok = checkStatementEndScan(cx, ts, pn, beganWithFunction);
  ts->flags &= ~TSF_REGEXP;
  return ok;
}

// Compile-time frame whose scope chain is obj, made current while it lives.
struct CompileFrame {
  // The context is given the address of the frame member, so the object must stay where it was
  // built, and nested instances must end in reverse order of creation.
  ScriptContext* cx;
  ScriptStackFrame* saved;
  ScriptStackFrame frame;
  // True when the constructor linked its frame into the context; the destructor restores the saved
  // frame in that case alone.
  bool active = false;
  CompileFrame(ScriptContext* c, ScriptObject* obj, bool force) : cx(c), saved(c->fp) {
    // A frame that already runs with obj as its scope chain is reused unless the caller forces a
    // new one, as parseBody does for function bodies.
    if (force || !c->fp || c->fp->scopeChain != obj) {
      std::memset(&frame, 0, sizeof frame);
      frame.scopeChain = obj;
      frame.down = c->fp;
      frame.rval = SCRIPT_VOID;
      if (c->fp) {
        // The compile-time frame has no operand stack of its own, so it continues from the stack
        // pointer of the frame below. With no frame below, sp stays null from the memset.
        frame.sp = c->fp->sp;
      }
      c->fp = &frame;
      active = true;
    }
  }
  ~CompileFrame() {
    if (active) cx->fp = saved;
  }
};

}  // namespace

// Defines the name as a property of the function object and then gives it the next argument
// number. The body must be parsed after this has run for all parameters, since resolveLocalName
// looks the names up there. A repeated name is not refused and still uses up a number.
bool js_DefineFormalParameter(ScriptContext* cx, ScriptFunction* fun, ScriptAtom* atom) {
  // The count is 16 bits: a 65536th name wrapped it, and the frame was made
  // for fewer arguments than the code reads and writes.
  if (fun->nargs == UINT16_MAX) {
    js_ReportFailure(cx, "too many function arguments");
    return false;
  }
  ScriptScopeProperty* prop = nullptr;
  if (!js_DefineProperty(cx, fun->object, js_AtomToId(atom), SCRIPT_VOID, js_FrameArgGetter, js_FrameArgSetter,
                         SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_PERMANENT, &prop))
    return false;
  // The id is about to be written, so the record must not be one that other objects share through
  // a shape.
  assert(!prop->shaped);
  // From here on the property is still found by its name, but its id holds the argument number: 0
  // for the first, 1 for the second.
  prop->id = js_IntValue(fun->nargs++);
  return true;
}

namespace {

// Parses statements up to a closing brace or the end of input and consumes neither; the caller
// checks which of them it expects. The forced frame makes the function object the scope chain,
// which is how names in the body reach its parameters and variables.
bool parseBody(ScriptContext* cx, TS* ts, ScriptFunction* fun, TC* tc, PN** bodyp) {
  CompileFrame cf(cx, fun->object, true);
  uint32_t oldflags = tc->flags;
  // This flag is what lets statement accept a return; the old flags come back afterwards so that
  // code after the function is judged by its own surroundings.
  tc->flags |= TCF_IN_FUNCTION;
  PN* body = statements(cx, ts, tc);
  tc->flags = oldflags;
  *bodyp = body;
  return body != nullptr;
}

// Entered with the function keyword as the current token, which gives the node its position. The
// function object is made first, parameters are then defined on it in source order, and the body
// is parsed last against it. With lambda set, the name is not bound in the variables object here.
PN* functionDef(ScriptContext* cx, TS* ts, TC* tc, bool lambda) {
  PN* pn = newNode(cx, ts, PN_FUNC);
  if (!pn) return nullptr;
  ScriptAtom* funAtom = nullptr;
  // js_AcceptToken returns false both for a different token and for a failed scan; TSF_ERROR tells
  // the two apart. The same test follows such calls throughout the parser.
  if (js_AcceptToken(cx, ts, TokName)) funAtom = ts->token.atom;
  else if (ts->flags & TSF_ERROR) return nullptr;

  ScriptFunction* encl = nullptr;
  ScriptObject* varobj = variablesObject(cx, &encl);
  ScriptObject* scopeChain = cx->fp ? cx->fp->scopeChain : cx->globalObject;
  bool withInside = insideWith(tc);
  ScriptFunction* fun;
  bool bound = false;
  // The name is bound during compilation when the function is a named declaration placed directly
  // in the variables object's scope and outside a with statement. In the other cases the function
  // object is just created, with the current scope chain passed to it.
  if (funAtom && !lambda && varobj == scopeChain && !withInside) {
    fun = js_BindFunction(cx, varobj, funAtom, nullptr, 0, SCRIPT_PROP_ENUMERATE);
    bound = true;
  } else {
    fun = js_MakeFunction(cx, nullptr, nullptr, 0, 0, scopeChain, funAtom);
  }
  if (!fun) return nullptr;

  // Each failure after the function exists goes through here, so that a declaration whose text
  // does not parse does not leave its name bound.
  auto fail = [&]() -> PN* {
    if (bound) {
      ScriptValue rv;
      js_NativeDelete(cx, varobj, js_AtomToId(funAtom), &rv);
    }
    return nullptr;
  };

  if (js_ScanToken(cx, ts) != TokLeftParen) {
    if (ts->token.kind != TokError) REPORT("missing ( before formal parameters");
    return fail();
  }
  if (!js_AcceptToken(cx, ts, TokRightParen)) {
    if (ts->flags & TSF_ERROR) return fail();
    do {
      if (js_ScanToken(cx, ts) != TokName) {
        if (ts->token.kind != TokError) REPORT("missing formal parameter");
        return fail();
      }
      // Parameters are numbered in the order they are read, so f(a, b) gives a the number 0 and b
      // the number 1.
      if (!js_DefineFormalParameter(cx, fun, ts->token.atom)) return fail();
    } while (js_AcceptToken(cx, ts, TokComma));
    if (js_ScanToken(cx, ts) != TokRightParen) {
      if (ts->token.kind != TokError) REPORT("missing ) after formal parameters");
      return fail();
    }
  }
  if (js_ScanToken(cx, ts) != TokLeftBrace) {
    if (ts->token.kind != TokError) REPORT("missing { before function body");
    return fail();
  }
  pn->begin.line = pn->begin.line;  // node line stays at the keyword
  PN* body;
  {
    // The body starts with an empty statement stack. Without this, a break or continue in it could
    // match a loop outside the function, and an outer with would turn off slot binding for the
    // body's own variables.
    ScriptStatementInfo* savedTop = tc->topStmt;
    tc->topStmt = nullptr;
    bool ok = parseBody(cx, ts, fun, tc, &body);
    tc->topStmt = savedTop;
    if (!ok) return fail();
  }
  if (js_ScanToken(cx, ts) != TokRightBrace) {
    if (ts->token.kind != TokError) REPORT("missing } after function body");
    return fail();
  }
  pn->end = ts->token.end;
  pn->u.func.fun = fun;
  pn->u.func.body = body;
  pn->u.func.tryCount = 0;
  // JSOP_CLOSURE is for a function that depends on a scope known at run time: one nested in
  // another function, under a different scope chain, or inside with. At the top level "x =
  // function(){}" gets JSOP_OBJECT, and "function f(){}" gets JSOP_NOP because its name was bound
  // above. js_CompileSourceUnit tests for JSOP_NOP to decide whether the value needs a statement
  // around it.
  if (encl || scopeChain != varobj || withInside) pn->op = JSOP_CLOSURE;
  else if (lambda) pn->op = JSOP_OBJECT;
  else pn->op = JSOP_NOP;
  return pn;
}

// Peeks at the token that may begin a statement, with a slash read as the start of a regular
// expression. The token stays pushed back, so the statement parse that follows gets it as scanned
// here.
int32_t lookAheadStatement(ScriptContext* cx, TS* ts) {
  ts->flags |= TSF_REGEXP;
  int32_t tt = js_LookAheadToken(cx, ts);
  ts->flags &= ~TSF_REGEXP;
  return tt;
}

// Stops in front of a closing brace or at the end of input without consuming it. A block then
// requires the brace, and js_CompileFunctionText requires the end.
PN* statements(ScriptContext* cx, TS* ts, TC* tc) {
  PN* pn = newNode(cx, ts, PN_LIST);
  if (!pn) return nullptr;
  pn->kind = TokLeftBrace;
  // Newlines are not tokens between statements; the caller's setting is saved here and put back on
  // both the failing and the normal way out.
  uint32_t saved = ts->flags & TSF_NEWLINES;
  ts->flags &= ~TSF_NEWLINES;
  // A newline token pushed back while newlines were still reported would be read as an empty
  // statement, so it is dropped.
  if (ts->pushback.kind == TokNewline) ts->pushback.kind = 0;
  int32_t tt;
  // A statement may start with a regular-expression literal.
  while ((tt = lookAheadStatement(cx, ts)) > TokEnd && tt != TokRightBrace) {
    PN* kid = statement(cx, ts, tc);
    if (!kid) {
      ts->flags |= saved;
      return nullptr;
    }
    listAppend(pn, kid);
  }
  ts->flags |= saved;
  if (tt == TokError) return nullptr;
  pn->end = ts->token.end;
  return pn;
}

// Parses the parenthesised test of if, while and do. These parentheses belong to the statement and
// get no node of their own, unlike those that primaryExpr reads.
PN* condition(ScriptContext* cx, TS* ts, TC* tc) {
  MUST(TokLeftParen, "missing ( before condition");
  PN* pn = expr(cx, ts, tc);
  if (!pn) return nullptr;
  MUST(TokRightParen, "missing ) after condition");
  // In versions 1 to 129 a bare "if (a = b)" is reported and then compiled as an equality test. A
  // compound assignment has an op other than JSOP_NOP and is left alone, and "if ((a = b))" is
  // left alone because its node is a parenthesis, not an assignment.
  if (pn->kind == TokAssign && pn->op == JSOP_NOP && cx->version != 0 && cx->version < 130) {
    REPORT("test for equality (==) mistyped as assignment (=)?\nAssuming equality test");
    pn->kind = TokEquality;
    pn->op = cx->jsop_eq;
    PN* target = pn->u.binary.left;
    // assignExpr has already turned the left side into a store, so it is turned back into a load.
    // For "if (x = 3)" with x in a variable slot, JSOP_SETVAR becomes JSOP_GETVAR and the slot
    // number stays valid.
    switch (target->op) {
      case JSOP_SETPROP: target->op = JSOP_GETPROP; break;
      case JSOP_SETELEM: target->op = JSOP_GETELEM; break;
      case JSOP_SETARG: target->op = JSOP_GETARG; break;
      case JSOP_SETVAR: target->op = JSOP_GETVAR; break;
      case JSOP_SETNAME2: target->op = JSOP_NAME; break;
      default: break;
    }
  }
  return pn;
}

// Looks for an optional label after break or continue. It has to be on the same line: a name on
// the next line is left to begin the next statement. Success with a null label means that there
// was none, and false means a scan error.
bool matchLabel(ScriptContext* cx, TS* ts, ScriptAtom** labelp) {
  *labelp = nullptr;
  int32_t tt = js_LookAheadSameLine(cx, ts);
  if (tt == TokError) return false;
  if (tt == TokName && ts->pushback.begin.line == ts->token.end.line) {
    js_ScanToken(cx, ts);
    *labelp = ts->token.atom;
  }
  return true;
}

// Builds the path from the left, each step wrapping the node so far, and then changes the
// outermost node into the import operation. For a.b.c the inner a.b stays JSOP_GETPROP and c
// becomes JSOP_IMPORTPROP.
PN* importPath(ScriptContext* cx, TS* ts, TC* tc) {
  MUST(TokName, "missing name in import statement");
  PN* pn = newNode(cx, ts, PN_NAME);
  if (!pn) return nullptr;
  pn->op = JSOP_NAME;
  pn->u.name.atom = ts->token.atom;
  int32_t tt;
  // Set once ".*" has been read. Another dot or bracket after it is an error, so the star can just
  // be the last step.
  bool star = false;
  while ((tt = js_ScanToken(cx, ts)) == TokDot || tt == TokLeftBracket) {
    if (star) {
      REPORT("invalid import expression");
      return nullptr;
    }
    if (tt == TokDot) {
      tt = js_ScanToken(cx, ts);
      if (tt == TokStar) {
        PN* p2 = newNode(cx, ts, PN_UNARY);
        if (!p2) return nullptr;
        p2->kind = TokDot;
        p2->op = JSOP_IMPORTALL;
        p2->u.unary.kid = pn;
        p2->begin = pn->begin;
        pn = p2;
        star = true;
        continue;
      }
      if (tt != TokName) {
        if (tt != TokError) REPORT("missing name after . operator");
        return nullptr;
      }
      PN* p2 = newNode(cx, ts, PN_NAME);
      if (!p2) return nullptr;
      p2->kind = TokDot;
      p2->op = JSOP_GETPROP;
      p2->u.name.atom = ts->token.atom;
      p2->u.name.expr = pn;
      p2->begin = pn->begin;
      pn = p2;
    } else {
      PN* index = expr(cx, ts, tc);
      if (!index) return nullptr;
      MUST(TokRightBracket, "missing ] in index expression");
      // A literal string index such as a["b"] becomes the same node as a.b, so both forms end up
      // as a property import.
      if (index->kind == TokString) {
        PN* p2 = newNode(cx, ts, PN_NAME);
        if (!p2) return nullptr;
        p2->kind = TokDot;
        p2->op = JSOP_GETPROP;
        p2->u.name.atom = index->u.nullary.atom;
        p2->u.name.expr = pn;
        p2->begin = pn->begin;
        pn = p2;
      } else {
        pn = binaryNode(cx, TokLeftBracket, JSOP_GETELEM, pn, index);
        if (!pn) return nullptr;
      }
    }
  }
  // The loop had to read one token too many to know that the path was over; it goes back for the
  // caller, which looks for a comma or the statement's end.
  js_PushBackToken(ts);
  if (tt == TokError) return nullptr;
  if (star) return pn;
  // A path needs at least one property or element step. A plain "import a" is still a TokName node
  // here and falls through to the error below.
  if (pn->kind == TokDot && pn->arity == PN_NAME) {
    pn->op = JSOP_IMPORTPROP;
    return pn;
  }
  if (pn->kind == TokLeftBracket) {
    pn->op = JSOP_IMPORTELEM;
    return pn;
  }
  REPORT("invalid import expression");
  return nullptr;
}

// Statements that need a terminator break out of the switch and go through checkStatementEnd at
// the bottom. Compound statements, the empty statement and labels return directly, as their last
// part has settled where they end.
PN* statement(ScriptContext* cx, TS* ts, TC* tc) {
  // Nested statements recurse on the native stack, so deeply nested source is turned into a
  // reported error before that stack runs out.
  if (js_NativeStackLow()) {
    REPORT("too much recursion");
    return nullptr;
  }
  ts->flags |= TSF_REGEXP;
  int32_t tt = js_ScanToken(cx, ts);
  ts->flags &= ~TSF_REGEXP;
  PN* pn = nullptr;
  switch (tt) {
    case TokError: return nullptr;
    case TokFunction:
      // Passing true for lambda keeps a function met here from being bound at compile time;
      // js_CompileSourceUnit handles top-level declarations itself and passes false.
      pn = functionDef(cx, ts, tc, true);
      if (!pn) return nullptr;
      {
        // A function in a block or body is an expression statement.
        PN* stmt = newNode(cx, ts, PN_UNARY);
        if (!stmt) return nullptr;
        stmt->kind = TokSemi;
        stmt->begin = pn->begin;
        stmt->end = pn->end;
        stmt->u.unary.kid = pn;
        if (!checkStatementEnd(cx, ts, stmt, true)) return nullptr;
        return stmt;
      }
    // The list holds either a single star node or the exported names, as JSOP_NAME nodes with no
    // slot binding.
    case TokExport: {
      pn = newNode(cx, ts, PN_LIST);
      if (!pn) return nullptr;
      tt = js_ScanToken(cx, ts);
      if (tt == TokStar) {
        PN* star = newNode(cx, ts, PN_NULLARY);
        if (!star) return nullptr;
        listAppend(pn, star);
      } else {
        for (;;) {
          if (tt != TokName) {
            if (tt != TokError) REPORT("missing name in export statement");
            return nullptr;
          }
          PN* name = newNode(cx, ts, PN_NAME);
          if (!name) return nullptr;
          name->u.name.atom = ts->token.atom;
          name->op = JSOP_NAME;
          listAppend(pn, name);
          if (!js_AcceptToken(cx, ts, TokComma)) break;
          tt = js_ScanToken(cx, ts);
        }
      }
      if (ts->flags & TSF_ERROR) return nullptr;
      break;
    }
    case TokImport: {
      pn = newNode(cx, ts, PN_LIST);
      if (!pn) return nullptr;
      do {
        PN* path = importPath(cx, ts, tc);
        if (!path) return nullptr;
        listAppend(pn, path);
      } while (js_AcceptToken(cx, ts, TokComma));
      if (ts->flags & TSF_ERROR) return nullptr;
      break;
    }
    // The node is made before the condition is parsed, while the keyword is still the current
    // token, so its begin stays at the if.
    case TokIf: {
      pn = newNode(cx, ts, PN_TERNARY);
      if (!pn) return nullptr;
      PN* cond = condition(cx, ts, tc);
      if (!cond) return nullptr;
      ScriptStatementInfo stmt;
      pushStatement(tc, &stmt, StmtIf);
      PN* then = statement(cx, ts, tc);
      if (!then) return nullptr;
      PN* els = nullptr;
      // The else is looked for right after the inner statement, so it goes to the nearest if: in
      // "if (a) if (b) x; else y;" the else belongs to the test of b.
      if (js_AcceptToken(cx, ts, TokElse)) {
        // The same record is relabelled for the else branch, so a single popStatement matches the
        // push above.
        stmt.kind = StmtElse;
        els = statement(cx, ts, tc);
        if (!els) return nullptr;
        pn->end = els->end;
      } else {
        if (ts->flags & TSF_ERROR) return nullptr;
        pn->end = then->end;
      }
      popStatement(tc);
      pn->u.ternary.kid1 = cond;
      pn->u.ternary.kid2 = then;
      pn->u.ternary.kid3 = els;
      return pn;
    }
    // The result has the tested expression on the left and a list of clauses on the right. Each
    // clause is a binary node with its label on the left and a list of statements on the right.
    case TokSwitch: {
      pn = newNode(cx, ts, PN_BINARY);
      if (!pn) return nullptr;
      MUST(TokLeftParen, "missing ( before switch expression");
      PN* disc = expr(cx, ts, tc);
      if (!disc) return nullptr;
      MUST(TokRightParen, "missing ) after switch expression");
      MUST(TokLeftBrace, "missing { before switch body");
      ScriptStatementInfo stmt;
      pushStatement(tc, &stmt, StmtSwitch);
      PN* cases = newNode(cx, ts, PN_LIST);
      if (!cases) return nullptr;
      bool sawDefault = false;
      uint32_t saved = ts->flags & TSF_NEWLINES;
      ts->flags &= ~TSF_NEWLINES;
      while ((tt = js_ScanToken(cx, ts)) != TokRightBrace) {
        // A label that stays null marks the default clause, which may stand anywhere among the
        // cases but may appear once.
        PN* label = nullptr;
        PN* clause;
        switch (tt) {
          case TokDefault:
            if (sawDefault) {
              REPORT("more than one switch default");
              return nullptr;
            }
            sawDefault = true;
            clause = newNode(cx, ts, PN_BINARY);
            if (!clause) return nullptr;
            break;
          case TokCase:
            clause = newNode(cx, ts, PN_BINARY);
            if (!clause) return nullptr;
            label = expr(cx, ts, tc);
            if (!label) return nullptr;
            break;
          case TokError: return nullptr;
          default: REPORT("invalid switch statement"); return nullptr;
        }
        // Checked before the clause is appended, so 65535 clauses fit, default included, and the
        // next one is refused.
        if (cases->u.list.count == 65535) {
          REPORT("too many switch cases");
          return nullptr;
        }
        MUST(TokColon, "missing : after case label");
        PN* body = newNode(cx, ts, PN_LIST);
        if (!body) return nullptr;
        body->kind = TokLeftBrace;
        // A clause body has no braces of its own; it runs until the next case or default, the
        // closing brace of the switch or the end of input. An empty body is valid and leaves an
        // empty list.
        while ((tt = lookAheadStatement(cx, ts)) != TokRightBrace && tt != TokCase && tt != TokDefault &&
               tt != TokEnd) {
          if (tt == TokError) return nullptr;
          PN* s = statement(cx, ts, tc);
          if (!s) return nullptr;
          listAppend(body, s);
        }
        clause->u.binary.left = label;
        clause->u.binary.right = body;
        if (body->u.list.count) clause->end = body->end;
        listAppend(cases, clause);
        // The input ended inside the switch. The end token is consumed first to make it the
        // current token for the message.
        if (tt == TokEnd) {
          js_ScanToken(cx, ts);
          REPORT("invalid switch statement");
          return nullptr;
        }
      }
      ts->flags |= saved;
      popStatement(tc);
      pn->end = ts->token.end;
      pn->u.binary.left = disc;
      pn->u.binary.right = cases;
      return pn;
    }
    case TokWhile: {
      pn = newNode(cx, ts, PN_BINARY);
      if (!pn) return nullptr;
      ScriptStatementInfo stmt;
      pushStatement(tc, &stmt, StmtWhile);
      PN* cond = condition(cx, ts, tc);
      if (!cond) return nullptr;
      PN* body = statement(cx, ts, tc);
      if (!body) return nullptr;
      popStatement(tc);
      pn->end = body->end;
      pn->u.binary.left = cond;
      pn->u.binary.right = body;
      return pn;
    }
    case TokDo: {
      pn = newNode(cx, ts, PN_BINARY);
      if (!pn) return nullptr;
      ScriptStatementInfo stmt;
      pushStatement(tc, &stmt, StmtDo);
      PN* body = statement(cx, ts, tc);
      if (!body) return nullptr;
      MUST(TokWhile, "missing while after do-loop body");
      PN* cond = condition(cx, ts, tc);
      if (!cond) return nullptr;
      popStatement(tc);
      pn->end = cond->end;
      pn->u.binary.left = body;
      pn->u.binary.right = cond;
      // The semicolon after the condition is optional, and the direct return skips
      // checkStatementEnd, so another statement may follow on the same line.
      js_AcceptToken(cx, ts, TokSemi);
      return pn;
    }
    // The left side of the node is either a TokIn pair for a for/in loop or a ternary node with
    // the initializer, condition and update. Which one it is becomes known only after the
    // initializer has been parsed.
    case TokFor: {
      pn = newNode(cx, ts, PN_BINARY);
      if (!pn) return nullptr;
      ScriptStatementInfo stmt;
      pushStatement(tc, &stmt, StmtFor);
      MUST(TokLeftParen, "missing ( after for");
      tt = js_LookAheadToken(cx, ts);
      PN* init = nullptr;
      if (tt == TokSemi) {
        // no initializer
      } else if (tt == TokVar) {
        js_ScanToken(cx, ts);
        init = varList(cx, ts, tc);
        if (!init) return nullptr;
        init->op = JSOP_POP;
      } else if (tt == TokError) {
        return nullptr;
      } else {
        init = expr(cx, ts, tc);
        if (!init) return nullptr;
      }
      PN* left;
      // The binary operator levels below do not accept TokIn, so an initializer expression stops
      // in front of it and the token can decide the kind of loop here.
      if (init && js_AcceptToken(cx, ts, TokIn)) {
        stmt.kind = StmtForIn;
        if (init->kind == TokVar) {
          // A for/in loop assigns to one variable, so "for (var a, b in o)" is refused.
          if (init->u.list.count > 1) {
            REPORT("invalid for/in variables");
            return nullptr;
          }
          init->op = JSOP_POP;
        } else {
          // Parentheses around the target are dropped, so "for ((a.b) in o)" uses the a.b node.
          // What remains must be a name, a property or an element.
          PN* t = init;
          while (t->kind == TokRightParen) t = t->u.unary.kid;
          if (t->kind != TokName && t->kind != TokDot && t->kind != TokLeftBracket) {
            REPORT("invalid for/in left-hand side");
            return nullptr;
          }
          init = t;
        }
        PN* obj = expr(cx, ts, tc);
        if (!obj) return nullptr;
        left = binaryNode(cx, TokIn, JSOP_NOP, init, obj);
        if (!left) return nullptr;
      } else {
        if (ts->flags & TSF_ERROR) return nullptr;
        MUST(TokSemi, "missing ; after for-loop initializer");
        // Each missing part stays null in the ternary node; "for (;;)" gives three null kids.
        PN* cond = nullptr;
        if (js_LookAheadToken(cx, ts) != TokSemi) {
          cond = expr(cx, ts, tc);
          if (!cond) return nullptr;
        }
        MUST(TokSemi, "missing ; after for-loop condition");
        PN* update = nullptr;
        if (js_LookAheadToken(cx, ts) != TokRightParen) {
          update = expr(cx, ts, tc);
          if (!update) return nullptr;
        }
        left = newNode(cx, ts, PN_TERNARY);
        if (!left) return nullptr;
        // The kind is set by hand because newNode copied it from whatever token came last; this
        // value distinguishes the three-part head from the TokIn form.
        left->kind = TokReserved;
        left->u.ternary.kid1 = init;
        left->u.ternary.kid2 = cond;
        left->u.ternary.kid3 = update;
      }
      MUST(TokRightParen, "missing ) after for-loop control");
      PN* body = statement(cx, ts, tc);
      if (!body) return nullptr;
      popStatement(tc);
      pn->end = body->end;
      pn->u.binary.left = left;
      pn->u.binary.right = body;
      return pn;
    }
    case TokBreak:
    case TokContinue: {
      pn = newNode(cx, ts, PN_NULLARY);
      if (!pn) return nullptr;
      ScriptAtom* label;
      // matchLabel may make the label the current token, but tt still holds the keyword, so the
      // test below tells break from continue.
      if (!matchLabel(cx, ts, &label)) return nullptr;
      pn->u.nullary.atom = label;
      ScriptStatementInfo* s = tc->topStmt;
      if (tt == TokBreak) {
        // A labelled break may leave any enclosing labelled statement. Without a label it needs an
        // enclosing loop or switch.
        if (label) {
          for (; s && !(s->kind == StmtLabel && s->label == label); s = s->down)
            ;
          if (!s) {
            REPORT("label not found");
            return nullptr;
          }
        } else {
          for (; s && !js_StatementIsLoop(s->kind) && s->kind != StmtSwitch; s = s->down)
            ;
          if (!s) {
            REPORT("invalid break");
            return nullptr;
          }
        }
      } else {
        if (label) {
          // Holds the outermost statement found so far inside the wanted label, with label records
          // passed over. For "a: b: while (x) continue a;" it is the while when a is reached, so
          // the jump is valid. For "a: { while (x) continue a; }" the block has replaced the while
          // by then, and the continue is refused.
          ScriptStatementInfo* inner = nullptr;
          for (;; s = s->down) {
            if (!s) {
              REPORT("label not found");
              return nullptr;
            }
            if (s->kind == StmtLabel) {
              if (s->label == label) {
                if (!inner || !js_StatementIsLoop(inner->kind)) {
                  REPORT("invalid continue");
                  return nullptr;
                }
                break;
              }
            } else {
              inner = s;
            }
          }
        } else {
          for (; s && !js_StatementIsLoop(s->kind); s = s->down)
            ;
          if (!s) {
            REPORT("invalid continue");
            return nullptr;
          }
        }
      }
      if (label) pn->end = ts->token.end;
      break;
    }
    case TokWith: {
      pn = newNode(cx, ts, PN_BINARY);
      if (!pn) return nullptr;
      MUST(TokLeftParen, "missing ( before with-statement object");
      PN* obj = expr(cx, ts, tc);
      if (!obj) return nullptr;
      MUST(TokRightParen, "missing ) after with-statement object");
      ScriptStatementInfo stmt;
      // The record is pushed after the object expression is parsed, so names in that expression
      // can still bind to slots, while names in the body are looked up at run time.
      pushStatement(tc, &stmt, StmtWith);
      PN* body = statement(cx, ts, tc);
      if (!body) return nullptr;
      popStatement(tc);
      pn->end = body->end;
      pn->u.binary.left = obj;
      pn->u.binary.right = body;
      return pn;
    }
    case TokVar:
      pn = varList(cx, ts, tc);
      if (!pn) return nullptr;
      pn->op = JSOP_POP;
      break;
    case TokReturn: {
      if (!(tc->flags & TCF_IN_FUNCTION)) {
        REPORT("invalid return");
        return nullptr;
      }
      pn = newNode(cx, ts, PN_UNARY);
      if (!pn) return nullptr;
      // What is returned may be a regular expression.
      ts->flags |= TSF_REGEXP;
      // The value must begin on the line of the return. A return followed by a line break gives a
      // null kid, and the next line is parsed as a statement of its own.
      int32_t next = js_LookAheadSameLine(cx, ts);
      ts->flags &= ~TSF_REGEXP;
      if (next == TokError) return nullptr;
      // The pushed-back token is checked by its own line as well, because a token can be waiting
      // there that begins further down.
      bool sameLine = !ts->pushback.kind || ts->pushback.begin.line == pn->end.line;
      if (next != TokEnd && next != TokNewline && next != TokSemi && next != TokRightBrace && sameLine) {
        PN* e = expr(cx, ts, tc);
        if (!e) return nullptr;
        pn->u.unary.kid = e;
        pn->end = e->end;
      }
      break;
    }
    case TokLeftBrace: {
      ScriptStatementInfo stmt;
      pushStatement(tc, &stmt, StmtBlock);
      pn = statements(cx, ts, tc);
      if (!pn) return nullptr;
      MUST(TokRightBrace, "missing } in compound statement");
      popStatement(tc);
      pn->end = ts->token.end;
      return pn;
    }
    case TokSemi:
    case TokNewline:
      pn = newNode(cx, ts, PN_UNARY);
      if (!pn) return nullptr;
      pn->kind = TokSemi;
      pn->u.unary.kid = nullptr;
      return pn;
    default: {
      js_PushBackToken(ts);
      PN* e = expr(cx, ts, tc);
      if (!e) return nullptr;
      // Whether this is a label or an expression is known only after the expression has been read,
      // so a colon here is accepted after a bare name and nothing else.
      if (js_LookAheadToken(cx, ts) == TokColon) {
        if (e->kind != TokName || e->arity != PN_NAME) {
          js_ScanToken(cx, ts);
          REPORT("invalid label");
          return nullptr;
        }
        ScriptAtom* label = e->u.name.atom;
        // Just the enclosing labels are searched, so the same label may be used again by a later
        // statement that is not nested in the first.
        for (ScriptStatementInfo* s = tc->topStmt; s; s = s->down) {
          if (s->kind == StmtLabel && s->label == label) {
            js_ScanToken(cx, ts);
            REPORT("duplicate label");
            return nullptr;
          }
        }
        js_ScanToken(cx, ts);
        ScriptStatementInfo stmt;
        pushStatement(tc, &stmt, StmtLabel);
        stmt.label = label;
        PN* body = statement(cx, ts, tc);
        if (!body) return nullptr;
        popStatement(tc);
        // The name node is reused as the labelled statement: its atom is the label and its expr
        // field now holds the body.
        e->kind = TokColon;
        e->end = body->end;
        e->u.name.expr = body;
        return e;
      }
      if (ts->flags & TSF_ERROR) return nullptr;
      pn = newNode(cx, ts, PN_UNARY);
      if (!pn) return nullptr;
      pn->kind = TokSemi;
      pn->begin = e->begin;
      pn->end = e->end;
      pn->u.unary.kid = e;
      break;
    }
  }
  if (!checkStatementEnd(cx, ts, pn, false)) return nullptr;
  return pn;
}

// Declares the variables while parsing them. Each name is defined before its initializer is read,
// so the initializer and the rest of the source already find it. The caller sets the final op of
// the list node.
PN* varList(ScriptContext* cx, TS* ts, TC* tc) {
  ScriptFunction* fun = nullptr;
  ScriptObject* varobj = variablesObject(cx, &fun);
  if (!varobj) {
    js_ReportFailure(cx, "internal error: no variables object");
    return nullptr;
  }
  // The class of the variables object decides which accessors a new variable gets: frame slots for
  // a function being compiled, the call object's accessors for a running function, and the class's
  // own accessors elsewhere, such as for a global object.
  const ScriptClass* cls = js_GetClass(varobj);
  ScriptPropertyOp getter, setter;
  bool onFunction = cls == &js_FunctionClass;
  if (onFunction) {
    getter = js_FrameVarGetter;
    setter = js_FrameVarSetter;
  } else if (cls == &js_CallClass) {
    getter = js_CallVarGetter;
    setter = js_CallVarSetter;
  } else {
    getter = cls->getProperty;
    setter = cls->setProperty;
  }
  // Controls whether the nodes may use slots. Inside with, a variable is still declared on the
  // function, but this statement reaches it by name.
  bool local = isFunctionScope(varobj) && !insideWith(tc);

  PN* pn = newNode(cx, ts, PN_LIST);
  if (!pn) return nullptr;
  pn->kind = TokVar;
  pn->op = JSOP_NOP;
  do {
    int32_t tt = js_ScanToken(cx, ts);
    if (tt != TokName) {
      if (tt != TokError) REPORT("missing variable name");
      return nullptr;
    }
    ScriptAtom* atom = ts->token.atom;
    PN* name = newNode(cx, ts, PN_NAME);
    if (!name) return nullptr;
    name->op = JSOP_NAME;
    name->u.name.atom = atom;
    name->u.name.slot = -1;
    listAppend(pn, name);

    ScriptObject* holder;
    ScriptScopeProperty* prop;
    ScriptPropertyId id = js_AtomToId(atom);
    if (!js_NativeLookup(cx, varobj, id, &holder, &prop)) return nullptr;
    if (prop && holder == varobj) {
      if (prop->getter != js_FrameArgGetter && js_IsShape(js_ObjectScope(varobj))) {
        // The record found is shared by every object of the shape: the
        // variable object takes its own copy before it changes.
        ScriptScope* scope = js_OwnScope(cx, varobj);
        if (!scope) return nullptr;
        // The earlier record belonged to the shared shape, so the property is looked up again in
        // the object's own scope before anything is written to it.
        ScriptSymbol* sym = js_SymbolOps(scope)->lookup(cx, scope, id, js_PropertyIdHash(id));
        prop = sym ? js_SymbolProperty(sym) : nullptr;
      }
      // A var that repeats a parameter leaves the parameter as it is, so in "function f(a) { var
      // a; }" both names mean argument 0.
      if (prop && prop->getter != js_FrameArgGetter) {
        assert(!prop->shaped);
        // Redeclaring changes the accessors and attributes but not the id, so a variable keeps its
        // first slot. "var a, b, a" in a function without earlier variables gives the slots 0 and
        // 1 and a count of 2.
        prop->getter = getter;
        prop->setter = setter;
        prop->attrs = uint8_t((prop->attrs | SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_PERMANENT) & ~SCRIPT_PROP_READONLY);
      }
    } else {
      prop = nullptr;
      // The count is 16 bits: past it the frame's variables were overrun.
      if (onFunction && static_cast<ScriptFunction*>(js_GetPrivate(varobj))->nvars == UINT16_MAX) {
        js_ReportFailure(cx, "too many local variables");
        return nullptr;
      }
      if (!js_DefineProperty(cx, varobj, id, SCRIPT_VOID, getter, setter, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_PERMANENT,
                             &prop))
        return nullptr;
      if (onFunction && prop) {
        assert(!prop->shaped);
        auto* f = static_cast<ScriptFunction*>(js_GetPrivate(varobj));
        // As with parameters, the slot number replaces the id while the property remains reachable
        // by name.
        prop->id = js_IntValue(f->nvars++);
      }
    }
    bool init = false;
    if (js_AcceptToken(cx, ts, TokAssign)) {
      // TokAssign also covers the compound forms, which carry an op; "var x += 1" is refused here.
      if (ts->token.op != JSOP_NOP) {
        REPORT("invalid variable initialization");
        return nullptr;
      }
      PN* e = assignExpr(cx, ts, tc);
      if (!e) return nullptr;
      name->u.name.expr = e;
      // This is the store by name. It is replaced below when the variable turns out to have an
      // argument or variable slot.
      name->op = JSOP_SETNAME2;
      name->end = e->end;
      pn->end = e->end;
      init = true;
    } else if (ts->flags & TSF_ERROR) {
      return nullptr;
    }
    if (local && prop && js_IsInt(prop->id)) {
      if (prop->getter == js_FrameArgGetter) {
        name->op = init ? JSOP_SETARG : JSOP_GETARG;
        name->u.name.slot = js_ValueToInt(prop->id);
      } else if (prop->getter == js_FrameVarGetter) {
        name->op = init ? JSOP_SETVAR : JSOP_GETVAR;
        name->u.name.slot = js_ValueToInt(prop->id);
      }
    }
  } while (js_AcceptToken(cx, ts, TokComma));
  if (ts->flags & TSF_ERROR) return nullptr;
  return pn;
}

// A single expression is returned as it is; a list node is made just when a comma follows. The
// list then holds all the operands in source order at one level.
PN* expr(ScriptContext* cx, TS* ts, TC* tc) {
  PN* pn = assignExpr(cx, ts, tc);
  if (pn && js_AcceptToken(cx, ts, TokComma)) {
    PN* list = newNode(cx, ts, PN_LIST);
    if (!list) return nullptr;
    list->kind = TokComma;
    initList(list, pn);
    do {
      PN* kid = assignExpr(cx, ts, tc);
      if (!kid) return nullptr;
      listAppend(list, kid);
    } while (js_AcceptToken(cx, ts, TokComma));
    pn = list;
  }
  if (ts->flags & TSF_ERROR) return nullptr;
  return pn;
}

PN* condExpr(ScriptContext* cx, TS* ts, TC* tc);

// The left side is parsed as an ordinary load and changed into a store once an assignment operator
// follows. The right side recurses into this function, so a = b = c groups as a = (b = c).
PN* assignExpr(ScriptContext* cx, TS* ts, TC* tc) {
  if (js_NativeStackLow()) {
    REPORT("too much recursion");
    return nullptr;
  }
  PN* pn = condExpr(cx, ts, tc);
  if (!pn) return nullptr;
  if (!js_AcceptToken(cx, ts, TokAssign)) return (ts->flags & TSF_ERROR) ? nullptr : pn;
  // The operator is saved now because parsing the right side replaces the current token.
  int32_t op = ts->token.op;
  PN* target = pn;
  while (target->kind == TokRightParen) target = target->u.unary.kid;
  switch (target->kind) {
    case TokName:
      // The slot that resolveLocalName found is kept; only the operation changes from load to
      // store.
      if (target->op == JSOP_GETARG) target->op = JSOP_SETARG;
      else if (target->op == JSOP_GETVAR) target->op = JSOP_SETVAR;
      else target->op = JSOP_SETNAME2;
      break;
    case TokDot: target->op = JSOP_SETPROP; break;
    case TokLeftBracket: target->op = JSOP_SETELEM; break;
    default: REPORT("invalid assignment left-hand side"); return nullptr;
  }
  if (target->kind == TokName && target->arity != PN_NAME) {
    REPORT("invalid assignment left-hand side");
    return nullptr;
  }
  PN* rhs = assignExpr(cx, ts, tc);
  return binaryNode(cx, TokAssign, op, target, rhs);
}

PN* orExpr(ScriptContext* cx, TS* ts, TC* tc);

PN* condExpr(ScriptContext* cx, TS* ts, TC* tc) {
  PN* pn = orExpr(cx, ts, tc);
  if (pn && js_AcceptToken(cx, ts, TokHook)) {
    PN* cond = pn;
    pn = newNode(cx, ts, PN_TERNARY);
    if (!pn) return nullptr;
    // Both arms are full assignment expressions, so a ? b : c ? d : e groups as a ? b : (c ? d :
    // e).
    PN* then = assignExpr(cx, ts, tc);
    if (!then) return nullptr;
    MUST(TokColon, "missing : in conditional expression");
    PN* els = assignExpr(cx, ts, tc);
    if (!els) return nullptr;
    pn->kind = TokHook;
    pn->begin = cond->begin;
    pn->end = els->end;
    pn->u.ternary.kid1 = cond;
    pn->u.ternary.kid2 = then;
    pn->u.ternary.kid3 = els;
  }
  return (ts->flags & TSF_ERROR) ? nullptr : pn;
}

PN* bitOrExpr(ScriptContext* cx, TS* ts, TC* tc);
// The right operand recurses into the same level, so a && b && c becomes a && (b && c). The value
// and the order of evaluation are the same as for grouping from the left. orExpr works the same
// way.
PN* andExpr(ScriptContext* cx, TS* ts, TC* tc) {
  PN* pn = bitOrExpr(cx, ts, tc);
  if (pn && js_AcceptToken(cx, ts, TokAnd)) pn = binaryNode(cx, TokAnd, JSOP_AND, pn, andExpr(cx, ts, tc));
  return (ts->flags & TSF_ERROR) ? nullptr : pn;
}
PN* orExpr(ScriptContext* cx, TS* ts, TC* tc) {
  PN* pn = andExpr(cx, ts, tc);
  if (pn && js_AcceptToken(cx, ts, TokOr)) pn = binaryNode(cx, TokOr, JSOP_OR, pn, orExpr(cx, ts, tc));
  return (ts->flags & TSF_ERROR) ? nullptr : pn;
}

using Level = PN* (*)(ScriptContext*, TS*, TC*);

// Parses one level of left-associative operators by wrapping the result so far, so a >> b >> c
// groups as (a >> b) >> c. A negative fixedOp means that the token kind covers several operators
// and the op comes from the token; it is read before the next operand is scanned and replaces that
// token.
PN* leftAssoc(ScriptContext* cx, TS* ts, TC* tc, Level next, int32_t kind, int32_t fixedOp) {
  PN* pn = next(cx, ts, tc);
  while (pn && js_AcceptToken(cx, ts, kind)) {
    int32_t op = fixedOp >= 0 ? fixedOp : ts->token.op;
    pn = binaryNode(cx, kind, op, pn, next(cx, ts, tc));
  }
  return (ts->flags & TSF_ERROR) ? nullptr : pn;
}

// This level has two token kinds, which leftAssoc cannot match, so it peeks and loops itself. A
// null operand from the last round is caught at the top of the loop.
PN* mulExpr(ScriptContext* cx, TS* ts, TC* tc) {
  PN* pn = unaryExpr(cx, ts, tc);
  for (;;) {
    if (!pn) return nullptr;
    int32_t tt = js_LookAheadToken(cx, ts);
    if (tt != TokStar && tt != TokDivide) break;
    js_ScanToken(cx, ts);
    int32_t op = ts->token.op;
    pn = binaryNode(cx, tt, op, pn, unaryExpr(cx, ts, tc));
  }
  return (ts->flags & TSF_ERROR) ? nullptr : pn;
}
PN* addExpr(ScriptContext* cx, TS* ts, TC* tc) {
  PN* pn = mulExpr(cx, ts, tc);
  for (;;) {
    if (!pn) return nullptr;
    int32_t tt = js_LookAheadToken(cx, ts);
    if (tt != TokPlus && tt != TokMinus) break;
    js_ScanToken(cx, ts);
    // The op is chosen by token kind here because the op stored in a plus or minus token is the
    // one that unaryExpr uses for the sign operators.
    pn = binaryNode(cx, tt, tt == TokPlus ? JSOP_ADD : JSOP_SUB, pn, mulExpr(cx, ts, tc));
  }
  return (ts->flags & TSF_ERROR) ? nullptr : pn;
}
// Each level names the next tighter one as its operand parser, and this chain alone sets
// precedence: bitOrExpr reaches bitAndExpr through bitXorExpr, so a | b & c groups as a | (b & c).
// Swapping two levels would change how existing scripts are read.
PN* shiftExpr(ScriptContext* cx, TS* ts, TC* tc) { return leftAssoc(cx, ts, tc, addExpr, TokShift, -1); }
PN* relExpr(ScriptContext* cx, TS* ts, TC* tc) { return leftAssoc(cx, ts, tc, shiftExpr, TokRelation, -1); }
PN* eqExpr(ScriptContext* cx, TS* ts, TC* tc) { return leftAssoc(cx, ts, tc, relExpr, TokEquality, -1); }
PN* bitAndExpr(ScriptContext* cx, TS* ts, TC* tc) { return leftAssoc(cx, ts, tc, eqExpr, TokBitAnd, JSOP_BITAND); }
PN* bitXorExpr(ScriptContext* cx, TS* ts, TC* tc) { return leftAssoc(cx, ts, tc, bitAndExpr, TokBitXor, JSOP_BITXOR); }
PN* bitOrExpr(ScriptContext* cx, TS* ts, TC* tc) { return leftAssoc(cx, ts, tc, bitXorExpr, TokBitOr, JSOP_BITOR); }

// Accepts a name, property or element, with or without parentheses, as the operand of an update or
// delete. On success *kidp is replaced by the node inside the parentheses; on failure it is
// unchanged and an error has been reported.
bool checkUpdateTarget(ScriptContext* cx, TS* ts, PN** kidp, const char* what) {
  PN* kid = *kidp;
  while (kid->kind == TokRightParen) kid = kid->u.unary.kid;
  if ((kid->kind == TokName && kid->arity == PN_NAME) || kid->kind == TokDot || kid->kind == TokLeftBracket) {
    *kidp = kid;
    return true;
  }
  REPORT("invalid %s operand", what);
  return false;
}

void setUpdateOp(PN* pn, PN* kid, bool inc, bool post) {
  // Rows follow the kind of target, in the order set by row below. Columns are prefix increment,
  // prefix decrement, postfix increment and postfix decrement.
  static const uint8_t ops[5][4] = {
      {JSOP_INCELEM, JSOP_DECELEM, JSOP_ELEMINC, JSOP_ELEMDEC},
      {JSOP_INCPROP, JSOP_DECPROP, JSOP_PROPINC, JSOP_PROPDEC},
      {JSOP_INCNAME, JSOP_DECNAME, JSOP_NAMEINC, JSOP_NAMEDEC},
      {JSOP_INCARG, JSOP_DECARG, JSOP_ARGINC, JSOP_ARGDEC},
      {JSOP_INCVAR, JSOP_DECVAR, JSOP_VARINC, JSOP_VARDEC},
  };
  int row;
  int32_t slot = -1;
  if (kid->kind == TokLeftBracket) {
    row = 0;
  } else if (kid->kind == TokDot) {
    row = 1;
  } else if (kid->op == JSOP_GETARG) {
    row = 3;
    slot = kid->u.name.slot;
  } else if (kid->op == JSOP_GETVAR) {
    row = 4;
    slot = kid->u.name.slot;
  } else {
    row = 2;
  }
  // For i-- on a variable slot the row is 4 and the column is 2 + 1 = 3, which gives JSOP_VARDEC.
  // The slot goes into num, where -1 stands for a target without one.
  pn->op = ops[row][(post ? 2 : 0) + (inc ? 0 : 1)];
  pn->u.unary.kid = kid;
  pn->u.unary.num = slot;
}

PN* unaryExpr(ScriptContext* cx, TS* ts, TC* tc) {
  if (js_NativeStackLow()) {
    REPORT("too much recursion");
    return nullptr;
  }
  ts->flags |= TSF_REGEXP;
  int32_t tt = js_ScanToken(cx, ts);
  ts->flags &= ~TSF_REGEXP;
  PN* pn;
  switch (tt) {
    case TokUnary:
    case TokPlus:
    case TokMinus: {
      pn = newNode(cx, ts, PN_UNARY);
      if (!pn) return nullptr;
      // Plus and minus tokens are given the common kind for unary operators, which is what
      // foldNode tests for; the op says which operator it is.
      pn->kind = TokUnary;
      pn->op = ts->token.op;
      PN* kid = unaryExpr(cx, ts, tc);
      if (!kid) return nullptr;
      pn->u.unary.kid = kid;
      pn->end = kid->end;
      return pn;
    }
    case TokIncrement:
    case TokDecrement: {
      pn = newNode(cx, ts, PN_UNARY);
      if (!pn) return nullptr;
      PN* kid = memberExpr(cx, ts, tc, true);
      if (!kid) return nullptr;
      if (!checkUpdateTarget(cx, ts, &kid, tt == TokIncrement ? "increment" : "decrement")) return nullptr;
      setUpdateOp(pn, kid, tt == TokIncrement, false);
      pn->end = kid->end;
      return pn;
    }
    case TokDelete: {
      pn = newNode(cx, ts, PN_UNARY);
      if (!pn) return nullptr;
      PN* kid = unaryExpr(cx, ts, tc);
      if (!kid) return nullptr;
      if (!checkUpdateTarget(cx, ts, &kid, "delete")) return nullptr;
      pn->u.unary.kid = kid;
      pn->end = kid->end;
      return pn;
    }
    case TokError: return nullptr;
    default: {
      js_PushBackToken(ts);
      pn = memberExpr(cx, ts, tc, true);
      if (!pn) return nullptr;
      tt = js_LookAheadSameLine(cx, ts);
      // A postfix operator must start on the line where its operand ends. With a on one line and
      // ++b on the next, the ++ is left to begin the next statement.
      if ((tt == TokIncrement || tt == TokDecrement) && ts->pushback.begin.line == pn->end.line) {
        js_ScanToken(cx, ts);
        PN* kid = pn;
        if (!checkUpdateTarget(cx, ts, &kid, tt == TokIncrement ? "increment" : "decrement")) return nullptr;
        pn = newNode(cx, ts, PN_UNARY);
        if (!pn) return nullptr;
        setUpdateOp(pn, kid, tt == TokIncrement, true);
        pn->begin = kid->begin;
      } else if (tt == TokError) {
        return nullptr;
      }
      return pn;
    }
  }
}

// Entered after the opening parenthesis has been consumed; appends the arguments to a list whose
// first kid is already the function or constructor.
bool argumentList(ScriptContext* cx, TS* ts, TC* tc, PN* list, bool isNew) {
  // The first argument may be a regular-expression literal.
  ts->flags |= TSF_REGEXP;
  bool empty = js_AcceptToken(cx, ts, TokRightParen);
  ts->flags &= ~TSF_REGEXP;
  if (!empty) {
    if (ts->flags & TSF_ERROR) return false;
    do {
      PN* arg = assignExpr(cx, ts, tc);
      if (!arg) return false;
      listAppend(list, arg);
      // The list also counts the callee, hence the minus one: 65535 arguments pass and the next
      // one is refused.
      if (list->u.list.count - 1 > 65535) {
        js_ReportFailure(cx, isNew ? "too many constructor arguments" : "too many function arguments");
        return false;
      }
    } while (js_AcceptToken(cx, ts, TokComma));
    if (js_ScanToken(cx, ts) != TokRightParen) {
      if (ts->token.kind != TokError) REPORT("missing ) after argument list");
      return false;
    }
  }
  list->end = ts->token.end;
  return true;
}

PN* primaryExpr(ScriptContext* cx, TS* ts, TC* tc);

// Each suffix wraps the node so far, so a.b(c)[d] is an element of a call of a property. With
// allowCalls false an opening parenthesis ends the expression, which is how new keeps its argument
// list: in new a.b(c) the constructor is a.b and (c) belongs to new.
PN* memberExpr(ScriptContext* cx, TS* ts, TC* tc, bool allowCalls) {
  PN* pn;
  if (js_AcceptToken(cx, ts, TokNew)) {
    pn = newNode(cx, ts, PN_LIST);
    if (!pn) return nullptr;
    pn->op = JSOP_NEW;
    PN* ctor = memberExpr(cx, ts, tc, false);
    if (!ctor) return nullptr;
    // The list is reset by hand and not through initList, which would move begin from the new
    // keyword to the constructor.
    pn->u.list.head = nullptr;
    pn->u.list.tail = &pn->u.list.head;
    pn->u.list.count = 0;
    listAppend(pn, ctor);
    // The argument list is optional. After it the loop below goes on, so in new A().b the property
    // is read from the new object.
    if (js_AcceptToken(cx, ts, TokLeftParen)) {
      if (!argumentList(cx, ts, tc, pn, true)) return nullptr;
    } else if (ts->flags & TSF_ERROR) {
      return nullptr;
    }
  } else {
    if (ts->flags & TSF_ERROR) return nullptr;
    pn = primaryExpr(cx, ts, tc);
    if (!pn) return nullptr;
  }
  for (;;) {
    int32_t tt = js_ScanToken(cx, ts);
    if (tt == TokDot) {
      if (js_ScanToken(cx, ts) != TokName) {
        if (ts->token.kind != TokError) REPORT("missing name after . operator");
        return nullptr;
      }
      PN* p2 = newNode(cx, ts, PN_NAME);
      if (!p2) return nullptr;
      p2->kind = TokDot;
      p2->op = JSOP_GETPROP;
      p2->u.name.atom = ts->token.atom;
      p2->u.name.expr = pn;
      p2->begin = pn->begin;
      pn = p2;
    } else if (tt == TokLeftBracket) {
      PN* index = expr(cx, ts, tc);
      if (!index) return nullptr;
      if (js_ScanToken(cx, ts) != TokRightBracket) {
        if (ts->token.kind != TokError) REPORT("missing ] in index expression");
        return nullptr;
      }
      // An index that is a literal string uses the property form, so a["b"] and a.b give the same
      // kind of node.
      if (index->kind == TokString) {
        PN* p2 = newNode(cx, ts, PN_NAME);
        if (!p2) return nullptr;
        p2->kind = TokDot;
        p2->op = JSOP_GETPROP;
        p2->u.name.atom = index->u.nullary.atom;
        p2->u.name.expr = pn;
        p2->begin = pn->begin;
        pn = p2;
      } else {
        PN* p2 = binaryNode(cx, TokLeftBracket, JSOP_GETELEM, pn, index);
        if (!p2) return nullptr;
        // binaryNode ended the node at the index; the closing bracket is part of it too.
        p2->end = ts->token.end;
        pn = p2;
      }
    } else if (allowCalls && tt == TokLeftParen) {
      PN* call = newNode(cx, ts, PN_LIST);
      if (!call) return nullptr;
      call->kind = TokLeftParen;
      call->op = JSOP_CALL;
      initList(call, pn);
      if (!argumentList(cx, ts, tc, call, false)) return nullptr;
      pn = call;
    } else {
      js_PushBackToken(ts);
      if (tt == TokError) return nullptr;
      return pn;
    }
  }
}

PN* primaryExpr(ScriptContext* cx, TS* ts, TC* tc) {
  ts->flags |= TSF_REGEXP;
  int32_t tt = js_ScanToken(cx, ts);
  ts->flags &= ~TSF_REGEXP;
  PN* pn;
  PN* sharpDef = nullptr;
  int32_t sharpNum = -1;
  // A sharp definition must stand directly before an array or object literal. Its node becomes the
  // first kid of that literal's list, where foldKids knows to skip it.
  if (tt == TokSharpDefine) {
    sharpNum = int32_t(ts->token.dval);
    sharpDef = newNode(cx, ts, PN_UNARY);
    if (!sharpDef) return nullptr;
    sharpDef->u.unary.num = sharpNum;
    ts->flags |= TSF_REGEXP;
    tt = js_ScanToken(cx, ts);
    ts->flags &= ~TSF_REGEXP;
    if (tt != TokLeftBracket && tt != TokLeftBrace) {
      if (tt != TokError) REPORT("invalid sharp variable definition");
      return nullptr;
    }
  }
  switch (tt) {
    case TokLeftBracket: {
      pn = newNode(cx, ts, PN_LIST);
      if (!pn) return nullptr;
      pn->kind = TokRightBracket;
      if (sharpDef) listAppend(pn, sharpDef);
      uint32_t index = 0;
      for (;; ++index) {
        // After 65536 elements nothing but the closing bracket is accepted.
        if (index == 65536) {
          if (js_ScanToken(cx, ts) != TokRightBracket) {
            if (ts->token.kind != TokError) REPORT("missing ] after element list");
            return nullptr;
          }
          break;
        }
        ts->flags |= TSF_REGEXP;
        tt = js_LookAheadToken(cx, ts);
        ts->flags &= ~TSF_REGEXP;
        if (tt == TokRightBracket) {
          // A closing bracket met here after the first round follows a comma, and extra records
          // that. "[a,]" gets there with index 1 and sets it; "[a]" leaves through the break
          // further down, and "[]" arrives with index 0, so neither does.
          if (index > 0) pn->extra = 1;
          js_ScanToken(cx, ts);
          break;
        }
        PN* elem;
        // A comma where an element should be is a hole; it is kept as a node so that the elements
        // after it hold their positions.
        if (tt == TokComma) {
          js_ScanToken(cx, ts);
          elem = newNode(cx, ts, PN_NULLARY);
          if (!elem) return nullptr;
          elem->kind = TokComma;
          listAppend(pn, elem);
          continue;
        }
        elem = assignExpr(cx, ts, tc);
        if (!elem) return nullptr;
        listAppend(pn, elem);
        if (js_AcceptToken(cx, ts, TokComma)) continue;
        if (js_ScanToken(cx, ts) != TokRightBracket) {
          if (ts->token.kind != TokError) REPORT("missing ] after element list");
          return nullptr;
        }
        break;
      }
      pn->end = ts->token.end;
      if (sharpDef) {
        sharpDef->kind = TokSharpDefine;
        sharpDef->end = pn->end;
      }
      return pn;
    }
    case TokLeftBrace: {
      pn = newNode(cx, ts, PN_LIST);
      if (!pn) return nullptr;
      pn->kind = TokRightBrace;
      if (sharpDef) listAppend(pn, sharpDef);
      if (!js_AcceptToken(cx, ts, TokRightBrace)) {
        if (ts->flags & TSF_ERROR) return nullptr;
        for (;;) {
          tt = js_ScanToken(cx, ts);
          PN* key;
          if (tt == TokName || tt == TokString) {
            key = newNode(cx, ts, PN_NULLARY);
            if (!key) return nullptr;
            key->u.nullary.atom = ts->token.atom;
            // The op records how the key was written. A name used as a key is not resolved as a
            // variable.
            key->op = tt == TokString ? JSOP_STRING : JSOP_NAME;
          } else if (tt == TokNumber) {
            key = newNode(cx, ts, PN_NULLARY);
            if (!key) return nullptr;
            key->u.nullary.dval = ts->token.dval;
            key->op = JSOP_NUMBER;
          } else if (tt == TokRightBrace) {
            break;  // trailing comma
          } else {
            if (tt != TokError) REPORT("invalid property id");
            return nullptr;
          }
          MUST(TokColon, "missing : after property id");
          PN* value = assignExpr(cx, ts, tc);
          // A failed value parse arrives here as null and comes out of binaryNode as null, so one
          // test covers both.
          PN* prop = binaryNode(cx, TokColon, JSOP_INITPROP, key, value);
          if (!prop) return nullptr;
          listAppend(pn, prop);
          if (js_AcceptToken(cx, ts, TokComma)) continue;
          if (js_ScanToken(cx, ts) != TokRightBrace) {
            if (ts->token.kind != TokError) REPORT("missing } after property list");
            return nullptr;
          }
          break;
        }
      }
      pn->end = ts->token.end;
      if (sharpDef) {
        sharpDef->kind = TokSharpDefine;
        sharpDef->end = pn->end;
      }
      return pn;
    }
    case TokSharpUse:
      pn = newNode(cx, ts, PN_NULLARY);
      if (!pn) return nullptr;
      pn->u.nullary.dval = ts->token.dval;
      return pn;
    case TokLeftParen: {
      pn = newNode(cx, ts, PN_UNARY);
      if (!pn) return nullptr;
      // Parentheses keep a node of their own. That lets condition tell (a = b) from a = b; code
      // that needs the inner expression steps through these nodes.
      pn->kind = TokRightParen;
      PN* kid = expr(cx, ts, tc);
      if (!kid) return nullptr;
      if (js_ScanToken(cx, ts) != TokRightParen) {
        if (ts->token.kind != TokError) REPORT("missing ) in parenthetical");
        return nullptr;
      }
      pn->u.unary.kid = kid;
      pn->end = ts->token.end;
      return pn;
    }
    case TokName:
      pn = newNode(cx, ts, PN_NAME);
      if (!pn) return nullptr;
      pn->u.name.atom = ts->token.atom;
      // Binding happens as the name is read, so it sees the parameters and the variables declared
      // so far; a name used before its var statement keeps the lookup by name.
      if (!resolveLocalName(cx, tc, pn)) return nullptr;
      return pn;
    case TokString:
    case TokObject:
      pn = newNode(cx, ts, PN_NULLARY);
      if (!pn) return nullptr;
      pn->op = ts->token.op;
      pn->u.nullary.atom = ts->token.atom;
      return pn;
    case TokNumber:
      pn = newNode(cx, ts, PN_NULLARY);
      if (!pn) return nullptr;
      pn->op = JSOP_NUMBER;
      pn->u.nullary.dval = ts->token.dval;
      return pn;
    case TokPrimary:
      pn = newNode(cx, ts, PN_NULLARY);
      if (!pn) return nullptr;
      pn->op = ts->token.op;
      return pn;
    case TokFunction: return functionDef(cx, ts, tc, true);
    case TokReserved: {
      char buf[64];
      size_t n = 0;
      ScriptAtom* atom = ts->token.atom;
      if (atom) {
        ScriptString* s = js_AtomString(atom);
        // Copies at most 63 characters, each narrowed to char, so a longer word is cut in the
        // message and there is room for the terminator. A null atom gives an empty word.
        for (; n < s->length && n < sizeof buf - 1; ++n) buf[n] = char(s->chars[n]);
      }
      buf[n] = 0;
      REPORT("%s is a reserved identifier", buf);
      return nullptr;
    }
    case TokError: return nullptr;
    default: REPORT("syntax error"); return nullptr;
  }
}

// Folding.

// Literal operands are looked at through their parentheses.
const PN* stripParens(const PN* pn) {
  while (pn->kind == TokRightParen && pn->u.unary.kid) pn = pn->u.unary.kid;
  return pn;
}
bool isNumberLit(const PN* pn) { return stripParens(pn)->kind == TokNumber; }
// Reads the nullary part of the node, so it may be called just after isNumberLit has returned true
// for it.
double numberOf(const PN* pn) { return stripParens(pn)->u.nullary.dval; }

// Rewrites the node in place, so the parent's pointer, the list link and the source position stay
// valid. The operands share storage with the new fields and must have been read before this.
void makeNumber(PN* pn, double d) {
  pn->kind = TokNumber;
  pn->op = JSOP_NUMBER;
  pn->arity = PN_NULLARY;
  pn->u.nullary.atom = nullptr;
  pn->u.nullary.dval = d;
}

bool foldNode(ScriptContext* cx, PN* pn);

bool foldKids(ScriptContext* cx, PN* pn) {
  switch (pn->arity) {
    case PN_FUNC: return true;  // bodies are folded when emitted
    case PN_LIST: {
      PN* kid = pn->u.list.head;
      // The sharp definition at the head of an array or object literal is a marker, not an
      // element, so folding starts after it.
      if (kid && kid->kind == TokSharpDefine && (pn->kind == TokRightBracket || pn->kind == TokRightBrace))
        kid = kid->next;
      for (; kid; kid = kid->next)
        if (!foldNode(cx, kid)) return false;
      return true;
    }
    case PN_TERNARY:
      for (PN* k : {pn->u.ternary.kid1, pn->u.ternary.kid2, pn->u.ternary.kid3})
        if (k && !foldNode(cx, k)) return false;
      return true;
    case PN_BINARY:
      // Either side can be absent: the label of a default clause is null.
      if (pn->u.binary.left && !foldNode(cx, pn->u.binary.left)) return false;
      return !pn->u.binary.right || foldNode(cx, pn->u.binary.right);
    case PN_UNARY: return !pn->u.unary.kid || foldNode(cx, pn->u.unary.kid);
    case PN_NAME: return !pn->u.name.expr || foldNode(cx, pn->u.name.expr);
    default: return true;
  }
}

// Kids are folded first, so constants grow from the leaves up: in 1 + 2 * 3 the product becomes 6
// and the sum then sees two literals and becomes 7. Nodes that cannot be folded are left as they
// are, which still counts as success.
bool foldNode(ScriptContext* cx, PN* pn) {
  if (js_NativeStackLow()) {
    js_ReportFailure(cx, "too much recursion");
    return false;
  }
  if (!foldKids(cx, pn)) return false;
  // This range test relies on the order of the token kinds, with the foldable operators between
  // TokShift and TokUnary.
  if (pn->kind < TokShift || pn->kind > TokUnary) return true;
  if (pn->arity == PN_BINARY) {
    PN* l = pn->u.binary.left;
    PN* r = pn->u.binary.right;
    // Two literal strings are joined, so "a" + "b" becomes "ab". Since + groups from the left, x +
    // "a" + "b" is not joined: its left operand is the sum x + "a", not a literal.
    if (pn->kind == TokPlus && stripParens(l)->kind == TokString && stripParens(r)->kind == TokString) {
      ScriptString* a = js_AtomString(stripParens(l)->u.nullary.atom);
      ScriptString* b = js_AtomString(stripParens(r)->u.nullary.atom);
      size_t n = size_t(a->length) + b->length;
      auto* chars = static_cast<ScriptChar*>(js_ArenaAlloc(&cx->tempPool, (n + 1) * sizeof(ScriptChar)));
      if (!chars) {
        js_ReportNoMemory(cx);
        return false;
      }
      std::memcpy(chars, a->chars, a->length * sizeof(ScriptChar));
      std::memcpy(chars + a->length, b->chars, b->length * sizeof(ScriptChar));
      ScriptAtom* atom = js_AtomForChars(cx, chars, n, 0);
      if (!atom) return false;
      pn->kind = TokString;
      pn->op = JSOP_STRING;
      pn->arity = PN_NULLARY;
      pn->u.nullary.atom = atom;
      return true;
    }
    if (!isNumberLit(l) || !isNumberLit(r)) return true;
    double d = numberOf(l), d2 = numberOf(r);
    switch (pn->op) {
      // Shift counts are taken modulo 32, so 1 << 33 shifts by 1 and gives 2. The unsigned form
      // reads the left side as a 32-bit unsigned number, so -1 >>> 0 gives 4294967295. The left
      // shift is done unsigned and cast back, so 1 << 31 gives -2147483648 without signed
      // overflow.
      case JSOP_URSH: d = double(js_DoubleToUint32(d) >> (js_DoubleToInt32(d2) & 31)); break;
      case JSOP_LSH: d = double(int32_t(uint32_t(js_DoubleToInt32(d)) << (js_DoubleToInt32(d2) & 31))); break;
      case JSOP_RSH: d = double(js_DoubleToInt32(d) >> (js_DoubleToInt32(d2) & 31)); break;
      case JSOP_ADD: d = d + d2; break;
      case JSOP_SUB: d = d - d2; break;
      case JSOP_MUL: d = d * d2; break;
      case JSOP_DIV:
        // Division by zero is spelled out: 0/0 gives NaN, 1/0 gives Infinity, and 1/-0 gives
        // -Infinity because the sign of the zero counts.
        if (d2 == 0) {
          if (d == 0 || std::isnan(d)) d = NAN;
          else d = (std::signbit(d) == std::signbit(d2)) ? INFINITY : -INFINITY;
        } else {
          d = d / d2;
        }
        break;
      // fmod keeps the sign of the dividend, so -5 % 3 gives -2. A zero divisor gives NaN.
      case JSOP_MOD: d = d2 == 0 ? NAN : std::fmod(d, d2); break;
      default: return true;
    }
    makeNumber(pn, d);
    return true;
  }
  if (pn->arity == PN_UNARY && pn->kind == TokUnary && pn->u.unary.kid && isNumberLit(pn->u.unary.kid)) {
    double d = numberOf(pn->u.unary.kid);
    switch (pn->op) {
      case JSOP_NOT:
        pn->kind = TokPrimary;
        pn->arity = PN_NULLARY;
        // Zero and NaN are false, so !0 becomes true and !5 becomes false.
        pn->op = (d == 0 || std::isnan(d)) ? JSOP_TRUE : JSOP_FALSE;
        return true;
      case JSOP_BITNOT: makeNumber(pn, double(~js_DoubleToInt32(d))); return true;
      // Negating the literal 0 gives negative zero, which the division case above tells apart by
      // its sign bit.
      case JSOP_NEG: makeNumber(pn, -d); return true;
      case JSOP_POS: makeNumber(pn, d); return true;
      default: return true;
    }
  }
  return true;
}

// Holds off garbage collection while parse nodes, which point at atoms and function objects, are
// in use. It is a count and not a flag, so when a nested compile ends, collection stays off for
// the outer one.
struct GCDisabler {
  ScriptContext* cx;
  explicit GCDisabler(ScriptContext* c) : cx(c) { cx->gcDisabled++; }
  ~GCDisabler() { cx->gcDisabled--; }
};

}  // namespace

bool js_FoldLiterals(ScriptContext* cx, ScriptParseNode* pn) { return foldNode(cx, pn); }

// Reads one top-level statement at a time and emits it into cg before going on. When a later
// statement fails, the code of the earlier ones has therefore already been emitted, so the caller
// must heed the false result. End of input is the normal way out.
bool js_CompileSourceUnit(ScriptContext* cx, ScriptObject* scope, ScriptScanner* ts, ScriptCodeGen* cg) {
  CompileFrame cf(cx, scope, false);
  GCDisabler nogc(cx);
  TC* tc = &cg->treeContext;
  bool ok = true;
  for (;;) {
    ts->flags |= TSF_REGEXP;
    int32_t tt = js_ScanToken(cx, ts);
    ts->flags &= ~TSF_REGEXP;
    if (tt <= TokEnd) {
      if (tt == TokError) ok = false;
      break;
    }
    PN* pn;
    if (tt == TokFunction) {
      // Top-level functions skip statement so that lambda can be false and the name can be bound
      // at once.
      pn = functionDef(cx, ts, tc, false);
      if (pn && pn->end.line == uint32_t(ts->lineno) && !checkStatementEnd(cx, ts, pn, true)) pn = nullptr;
      // JSOP_NOP means that the function is already bound. With another op the node yields a
      // value, which is wrapped in an expression statement.
      if (pn && pn->op != JSOP_NOP) {
        // A function bound elsewhere still needs its value kept.
        PN* stmt = newNode(cx, ts, PN_UNARY);
        if (!stmt) {
          ok = false;
          break;
        }
        stmt->kind = TokSemi;
        stmt->begin = pn->begin;
        stmt->end = pn->end;
        stmt->u.unary.kid = pn;
        pn = stmt;
      }
    } else {
      js_PushBackToken(ts);
      pn = statement(cx, ts, tc);
    }
    // The order matters: folding rewrites the tree that is emitted, and the try notes are prepared
    // before any code of the statement is written.
    if (!pn || !js_FoldLiterals(cx, pn) || !js_PrepareTryNotes(cx, cg) || !js_EmitNode(cx, cg, pn)) {
      ok = false;
      break;
    }
  }
  // Drops a token left over from the failed statement so that a later read from this scanner does
  // not start with it.
  if (!ok) ts->pushback.kind = 0;
  return ok;
}

// Compiles text that is a function body without braces into fun. Parameters have to be defined on
// fun beforehand, because names in the body are bound as they are parsed.
bool js_CompileFunctionText(ScriptContext* cx, ScriptScanner* ts, ScriptFunction* fun) {
  ScriptCodeGen cg;
  if (!js_StartCodeGen(cx, &cg, ts->filename, unsigned(ts->lineno), ts->principals)) return false;
  bool ok;
  {
    GCDisabler nogc(cx);
    ts->token.kind = TokLeftBrace;
    PN* body;
    ok = parseBody(cx, ts, fun, &cg.treeContext, &body);
    // The body parse also stops at a closing brace, so the end of input must be checked: the text
    // "return 1 }" is a syntax error.
    if (ok && js_ScanToken(cx, ts) != TokEnd) {
      if (ts->token.kind != TokError) js_ReportSyntaxError(cx, ts, "syntax error");
      ok = false;
    }
    ok = ok && js_FoldLiterals(cx, body) && js_EmitFunctionCode(cx, &cg, body, fun);
  }
  // Runs after both success and failure once js_StartCodeGen has succeeded, and after the block
  // above has let collection resume.
  js_EndCodeGen(cx, &cg);
  return ok;
}
