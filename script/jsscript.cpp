// Compiled scripts: their records, line mapping over source notes, the
// compile entry over a scanner and code generator, and the Script class.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "script/jscntxt.h"
#include "script/jscode.h"
#include "script/jsdbgapi.h"
#include "script/jsemit.h"
#include "script/jsfunclass.h"
#include "script/jsfuse.h"
#include "script/jsinterp.h"
#include "script/jsnum.h"
#include "script/jsobj.h"
#include "script/jsopcode.h"
#include "script/jsparse.h"
#include "script/jsscan.h"
#include "script/jsstr.h"

namespace {
using NewScriptHook = void (*)(ScriptContext* cx, const char* filename, unsigned lineno, ScriptCode* script,
                               ScriptFunction* fun, void* data);
using DestroyScriptHook = void (*)(ScriptContext* cx, ScriptCode* script, void* data);
}  // namespace

// Makes one block that holds the record, the code and the fusion bytes. A length of 10 asks for 22
// bytes after the record: code[0] to code[9], the end mark in code[10], then 11 more. Only the
// record is zeroed, so the caller must fill the code bytes before anything reads them.
ScriptCode* js_AllocScriptCode(ScriptContext* cx, uint32_t length) {
  // One byte past the code marks its end for the interpreter; as many
  // again follow for the fused runs' program indexes (jsfuse.h).
  auto* script = static_cast<ScriptCode*>(js_ContextAlloc(cx, sizeof(ScriptCode) + 2 * (size_t(length) + 1)));
  // Nothing has been stored yet, so a failed allocation leaves nothing to undo here.
  if (!script) return nullptr;
  std::memset(script, 0, sizeof *script);
  script->code = reinterpret_cast<uint8_t*>(script + 1);
  script->length = length;
  script->code[length] = SCRIPT_CODE_END;
  script->dispatch = SCRIPT_DISPATCH_UNBUILT;
  return script;
}

// Copies code and filename but keeps the notes and trynotes pointers themselves, which
// js_FreeScriptCode frees later. The code buffer stays the caller's.
ScriptCode* js_MakeScriptCode(ScriptContext* cx, const uint8_t* code, uint32_t length, const char* filename,
                              unsigned lineno, unsigned depth, uint8_t* notes, void* trynotes,
                              ScriptPrincipals* principals) {
  ScriptCode* script = js_AllocScriptCode(cx, length);
  if (!script) {
    // The notes are given up on failure too, here or through js_FreeScriptCode below, so the
    // caller must not free them after a null return.
    js_ContextFree(cx, notes);
    return nullptr;
  }
  // With a length of 0 the code pointer is never touched and may be null.
  if (length) std::memcpy(script->code, code, length);
  // Stored before the filename copy, which can fail: js_FreeScriptCode then finds them in the
  // record and frees them.
  script->notes = notes;
  script->trynotes = trynotes;
  if (filename) {
    script->filename = js_ContextStrdup(cx, filename);
    if (!script->filename) {
      js_FreeScriptCode(cx, script);
      return nullptr;
    }
  }
  script->lineno = lineno;
  script->depth = depth;
  script->principals = principals;
  // Each script holds the principals for itself; js_FreeScriptCode drops that hold.
  js_HoldPrincipals(principals);
  return script;
}

// Turns a finished code generator into a script that no longer depends on it: the notes are taken
// out, the code is copied, and the atoms gathered in atomList become the script's own map. The
// generator itself still has to be ended by the caller.
ScriptCode* js_CodeGenToScript(ScriptContext* cx, ScriptCodeGen* cg, ScriptFunction* fun) {
  void* trynotes = js_TakeTryNotes(cx, cg);
  uint8_t* notes = js_TakeNotes(cx, cg);
  if (!notes) return nullptr;
  ScriptCode* script = js_MakeScriptCode(cx, cg->code.base, uint32_t(js_CodeOffset(cg)), cg->filename, cg->firstLine,
                                         cg->maxStackDepth, notes, trynotes, cg->principals);
  if (!script) return nullptr;
  if (!js_AtomListToMap(cx, &script->atomMap, &cg->atomList)) {
    js_FreeScriptCode(cx, script);
    return nullptr;
  }
  ScriptRuntime* rt = cx->runtime;
  // The hook runs last, so it sees a script with its code, notes and atoms in place. fun is null
  // when the code comes from js_CompileScriptChars.
  if (rt->newScriptHook)
    reinterpret_cast<NewScriptHook>(rt->newScriptHook)(cx, cg->filename, cg->firstLine, script, fun,
                                                       rt->newScriptHookData);
  return script;
}

// Accepts null. A script that some frame still runs must not come here, since the frame would go
// on reading freed code; scriptCompile checks this with codeIsRunning.
void js_FreeScriptCode(ScriptContext* cx, ScriptCode* script) {
  if (!script) return;
  ScriptRuntime* rt = cx->runtime;
  // Runs before anything is released, so the hook can still read the filename, notes and atoms.
  if (rt->destroyScriptHook)
    reinterpret_cast<DestroyScriptHook>(rt->destroyScriptHook)(cx, script, rt->destroyScriptHookData);
  js_DropScriptTraps(cx, script);
  js_AtomMapFree(cx, &script->atomMap);
  if (ScriptInterpreterHooks* hooks = js_GetInterpreterHooks(); hooks && hooks->destroyScript)
    hooks->destroyScript(cx, script);
  js_ContextFree(cx, script->filename);
  js_ContextFree(cx, script->notes);
  js_ContextFree(cx, script->trynotes);
  js_FreeScriptFusion(cx, script);
  js_DropPrincipals(cx, script->principals);
  // The bytecode lies in the same block as the record and goes with it, so this has to be the last
  // step.
  js_ContextFree(cx, script);
}

// Finds the first note at exactly this pc that is not about lines or distance. Each note stores
// its distance from the one before, so the walk must add up all of them from the start, including
// those it will not return. Null when pc is outside the code or has no such note.
uint8_t* js_FindNoteAt(ScriptCode* script, const uint8_t* pc) {
  if (!script->notes || pc < script->code || pc >= script->code + script->length) return nullptr;
  ptrdiff_t target = pc - script->code, offset = 0;
  for (ScriptSourceNote* sn = script->notes; !js_NoteIsTerminator(sn); sn = js_NextNote(sn)) {
    offset += js_NoteDelta(sn);
    // Offsets never go down along the list, so once past the target no later note can match.
    if (offset > target) break;
    unsigned type = js_NoteType(sn);
    // Several notes may share one offset, so a line note here does not end the search; the next
    // may have a distance of 0.
    if (offset == target && type != SRC_NEWLINE && type != SRC_SETLINE && type != SRC_XDELTA) return sn;
  }
  return nullptr;
}

// Replays the line notes up to pc. With lineno 10, a SRC_NEWLINE at offset 4 and a SRC_SETLINE to
// 20 at offset 9, offset 3 gives 10, offsets 4 to 8 give 11 and offset 9 gives 20. Returns 0 when
// there is no script or no notes.
unsigned js_LineOfCode(ScriptCode* script, const uint8_t* pc) {
  if (!script || !script->notes) return 0;
  ptrdiff_t target = pc - script->code, offset = 0;
  unsigned line = script->lineno;
  for (ScriptSourceNote* sn = script->notes; !js_NoteIsTerminator(sn); sn = js_NextNote(sn)) {
    offset += js_NoteDelta(sn);
    // A note exactly at the target still counts: it describes the instruction that starts there.
    if (offset > target) break;
    unsigned type = js_NoteType(sn);
    if (type == SRC_SETLINE) line = unsigned(js_NoteOperand(sn, 0));
    else if (type == SRC_NEWLINE) line++;
  }
  return line;
}

// The reverse of js_LineOfCode: the first place where the line reaches target or goes beyond it.
// With lineno 10 and SRC_NEWLINE notes at offsets 4 and 9, target 12 gives offset 9. Target 15 is
// never reached and gives 9 as well, the last line change seen. A target at or before the first
// line gives the start of the code.
uint8_t* js_CodeOfLine(ScriptCode* script, unsigned target) {
  unsigned line = script->lineno;
  ptrdiff_t offset = 0, best = 0;
  if (target <= line || !script->notes) return script->code;
  for (ScriptSourceNote* sn = script->notes; !js_NoteIsTerminator(sn); sn = js_NextNote(sn)) {
    offset += js_NoteDelta(sn);
    unsigned type = js_NoteType(sn);
    if (type == SRC_SETLINE || type == SRC_NEWLINE) {
      line = type == SRC_SETLINE ? unsigned(js_NoteOperand(sn, 0)) : line + 1;
      best = offset;
      if (line >= target) return script->code + offset;
    }
  }
  return script->code + best;
}

// Counts from the first line to the highest one reached, not the last one, because SRC_SETLINE can
// move backwards. Starting at 5, two SRC_NEWLINE notes reach 7 and a SRC_SETLINE to 6 follows: the
// result is 7 - 5 + 1 = 3. Without notes the count is 0.
unsigned js_ScriptLineCount(ScriptCode* script) {
  if (!script->notes) return 0;
  unsigned line = script->lineno, last = line;
  for (ScriptSourceNote* sn = script->notes; !js_NoteIsTerminator(sn); sn = js_NextNote(sn)) {
    unsigned type = js_NoteType(sn);
    if (type == SRC_SETLINE) line = unsigned(js_NoteOperand(sn, 0));
    else if (type == SRC_NEWLINE) line++;
    if (line > last) last = line;
  }
  return last - script->lineno + 1;
}

unsigned js_PCToLineNumber(ScriptCode* script, uint8_t* pc) { return js_LineOfCode(script, pc); }

// Runs a scanner and a code generator over the text and returns a script the caller owns, or null.
// Both work in the context's temporary pool, so the mark is taken before either starts.
ScriptCode* js_CompileScriptChars(ScriptContext* cx, ScriptObject* scope, const ScriptChar* chars, size_t length,
                                  const char* filename, unsigned lineno, ScriptPrincipals* principals) {
  ArenaMark mark = js_ArenaMark(&cx->tempPool);
  ScriptScanner* ts = js_StartScanner(cx, chars, length, filename, lineno, principals);
  if (!ts) return nullptr;
  ScriptCodeGen cg;
  ScriptCode* script = nullptr;
  // The generator counts lines from 1, so an unknown line of 0 becomes 1; the scanner is given the
  // number unchanged.
  if (js_StartCodeGen(cx, &cg, filename, lineno ? lineno : 1, principals)) {
    if (js_CompileSourceUnit(cx, scope, ts, &cg)) script = js_CodeGenToScript(cx, &cg, nullptr);
    // This mark is older than the scanner, so the generator's end is given the point before both
    // of them. The other branch has no generator to end and releases to the same mark itself.
    cg.tempMark = mark;
    js_EndScanner(cx, ts);
    js_EndCodeGen(cx, &cg);
  } else {
    js_EndScanner(cx, ts);
    js_ArenaRelease(&cx->tempPool, mark);
  }
  return script;
}

// The Script class.

namespace {

// The private pointer is null for the prototype and for a Script object that never compiled
// anything.
void scriptFinalize(ScriptContext* cx, ScriptObject* obj) {
  if (auto* script = static_cast<ScriptCode*>(js_GetPrivate(obj))) js_FreeScriptCode(cx, script);
}

// Follows the callers from fp outwards. A null fp gives false, so a context with nothing running
// needs no test of its own.
bool chainRuns(const ScriptStackFrame* fp, const ScriptCode* script) {
  for (; fp; fp = fp->down)
    if (fp->script == script) return true;
  return false;
}

// Whether a frame of any context, active or dormant, runs the code.
bool codeIsRunning(ScriptContext* cx, const ScriptCode* script) {
  ScriptContext* iter = nullptr;
  while (ScriptContext* acx = js_NextContext(cx->runtime, &iter)) {
    if (chainRuns(acx->fp, script)) return true;
    // Each dormant frame heads a call chain of its own, so its callers have to be searched too.
    for (const ScriptStackFrame* d = acx->dormantFrameChain; d; d = d->dormantNext)
      if (chainRuns(d, script)) return true;
  }
  return false;
}

// Compiles argv[0] into obj, replacing what it held. The optional argv[1] is the scope to compile
// against; file, line and principals come from the calling script.
bool scriptCompile(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (!js_CheckClassOf(cx, obj, &js_ScriptClass, argv)) return false;
  // Without arguments neither the held script nor *rval changes. scriptConstruct relies on this
  // and sets *rval beforehand.
  if (argc == 0) return true;
  ScriptString* str = js_ConvertToString(cx, argv[0]);
  if (!str) return false;
  // Written back to argv so that the converted string stays reachable while the compile allocates.
  argv[0] = js_StringValue(str);
  ScriptObject* scope = nullptr;
  if (argc >= 2) {
    if (!js_ToObject(cx, argv[1], &scope)) return false;
    argv[1] = js_ObjectValue(scope);
  }
  // cx->fp is the frame of this native call, so the script code that called it is one frame down.
  ScriptStackFrame* caller = cx->fp ? cx->fp->down : nullptr;
  if (!scope) scope = caller ? caller->scopeChain : cx->globalObject;
  const char* file = nullptr;
  unsigned line = 0;
  ScriptPrincipals* principals = nullptr;
  if (caller && caller->script) {
    file = caller->script->filename;
    line = caller->pc ? js_LineOfCode(caller->script, caller->pc) : caller->script->lineno;
    principals = caller->script->principals;
  }
  // Compiled before the old script is touched, so a syntax error leaves the object with its
  // earlier code.
  ScriptCode* script = js_CompileScriptChars(cx, scope, str->chars, str->length, file, line, principals);
  if (!script) return false;
  // Read only after the conversions above, which may run script code that compiles into this same
  // object and so replaces its script.
  auto* old = static_cast<ScriptCode*>(js_GetPrivate(obj));
  // A script that compiles itself while it runs (or from a function it
  // called) freed the code its frame goes on running.
  if (old && codeIsRunning(cx, old)) {
    js_FreeScriptCode(cx, script);
    js_ReportFailure(cx, "can't compile a script while it runs");
    return false;
  }
  if (old) js_FreeScriptCode(cx, old);
  js_SetPrivate(obj, script);
  // A back pointer from the code to its Script object; the object owns the code through its
  // private slot.
  script->object = obj;
  *rval = js_ObjectValue(obj);
  return true;
}

// Runs the held script in the scope given by argv[0], or else in the caller's scope chain, or the
// global object when there is no caller.
bool scriptExec(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (!js_CheckClassOf(cx, obj, &js_ScriptClass, argv)) return false;
  auto* script = static_cast<ScriptCode*>(js_GetPrivate(obj));
  // Nothing was compiled yet: succeeds without running anything and leaves *rval as it was.
  if (!script) return true;
  ScriptObject* scope = nullptr;
  if (argc >= 1) {
    if (!js_ToObject(cx, argv[0], &scope)) return false;
    argv[0] = js_ObjectValue(scope);
  }
  ScriptStackFrame* fp = cx->fp;
  ScriptStackFrame* caller = fp ? fp->down : nullptr;
  if (!scope) scope = caller ? caller->scopeChain : cx->globalObject;
  // The native frame takes over the caller's this and sharp array before being passed on, so that
  // the script runs with the caller's this and not with the Script object.
  if (fp && caller) {
    fp->thisp = caller->thisp;
    fp->sharpArray = caller->sharpArray;
  }
  return js_RunScriptFrame(cx, scope, script, nullptr, fp, 0, rval);
}

// Calling a Script object as a function is the same as its exec. The object called sits two places
// before the arguments; the object parameter is ignored because it is not the callee.
bool scriptCall(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  ScriptObject* callee = js_ValueToObject(argv[-2]);
  return scriptExec(cx, callee, argc, argv, rval);
}

// Regenerates source text from the bytecode. The text is taken before the printer is freed, and
// the printer is freed whether or not regeneration worked. Null on failure.
ScriptString* scriptText(ScriptContext* cx, ScriptCode* script, const char* name, unsigned indent) {
  ScriptPrinter* jp = js_NewSourcePrinter(cx, name, indent);
  if (!jp) return nullptr;
  ScriptString* str = js_RegenerateScript(jp, script) ? js_TakePrinterText(jp) : nullptr;
  js_FreeSourcePrinter(jp);
  return str;
}

bool scriptToString(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (!js_CheckClassOf(cx, obj, &js_ScriptClass, argv)) return false;
  uint32_t indent = 0;
  if (argc && !js_ConvertToUint32(cx, argv[0], &indent)) return false;
  auto* script = static_cast<ScriptCode*>(js_GetPrivate(obj));
  // An object that holds no code yet gives the empty string, not an error.
  if (!script) {
    *rval = js_RuntimeEmptyString(cx);
    return true;
  }
  ScriptString* str = scriptText(cx, script, "Script.prototype.toString", indent);
  if (!str) return false;
  *rval = js_StringValue(str);
  return true;
}

// Builds an expression that would make the object again: the regenerated source as a single-quoted
// string inside (new Script(...)), or (new Script()) when nothing was compiled.
bool scriptToSource(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  if (!js_CheckClassOf(cx, obj, &js_ScriptClass, argv)) return false;
  uint32_t indent = 0;
  if (argc && !js_ConvertToUint32(cx, argv[0], &indent)) return false;
  std::u16string out = u"(new Script(";
  if (auto* script = static_cast<ScriptCode*>(js_GetPrivate(obj))) {
    ScriptString* src = scriptText(cx, script, "Script.prototype.toSource", indent);
    // A failed scriptText skips the quoting, so one test of quoted covers both failures.
    ScriptString* quoted = src ? js_QuoteAsString(cx, src, '\'') : nullptr;
    if (!quoted) return false;
    out.append(reinterpret_cast<const char16_t*>(quoted->chars), quoted->length);
  }
  out += u"))";
  ScriptString* str = js_MakeStringCopy(cx, reinterpret_cast<const ScriptChar*>(out.data()), out.size(), 0);
  if (!str) return false;
  *rval = js_StringValue(str);
  return true;
}

bool scriptConstruct(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  // The given object is used only when it is a Script and this is a real construction. A plain
  // call gets a new object, so Script(text) never recompiles an existing one passed as this.
  if (!obj || js_GetClass(obj) != &js_ScriptClass || !cx->fp || !cx->fp->constructing) {
    obj = js_MakeObject(cx, &js_ScriptClass, nullptr, nullptr);
    if (!obj) return false;
  }
  *rval = js_ObjectValue(obj);
  return scriptCompile(cx, obj, argc, argv, rval);
}

}  // namespace

// The private slot holds the ScriptCode, which scriptFinalize frees with the object; scriptCall
// makes the objects callable.
const ScriptClass js_ScriptClass = {
    "Script",
    SCRIPT_CLASS_HAS_PRIVATE,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubEnumerateHook,
    js_StubResolveHook,
    js_StubConvertHook,
    scriptFinalize,
    nullptr,
    nullptr,
    scriptCall,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

ScriptObject* js_SetUpScriptClass(ScriptContext* cx, ScriptObject* global) {
  js_ScriptClassPtr = &js_ScriptClass;
  // The prototype is itself a Script without code, so its methods pass the class check and take
  // their empty paths.
  ScriptObject* proto = js_MakeObject(cx, &js_ScriptClass, nullptr, global);
  if (!proto) return nullptr;
  ScriptFunction* ctor = js_BindFunction(cx, global, js_AtomForBytes(cx, "Script", 6, 0), scriptConstruct, 1, 0);
  if (!ctor || !js_LinkConstructor(cx, ctor->object, proto, SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT))
    return nullptr;
  struct {
    const char* name;
    ScriptNative native;
    unsigned nargs;
  } methods[] = {{"toSource", scriptToSource, 0},
                 {"toString", scriptToString, 0},
                 {"compile", scriptCompile, 2},
                 {"exec", scriptExec, 1}};
  for (auto& m : methods) {
    ScriptAtom* atom = js_AtomForBytes(cx, m.name, std::strlen(m.name), 0);
    if (!atom || !js_BindFunction(cx, proto, atom, m.native, m.nargs, 0)) return nullptr;
  }
  return proto;
}
