// Internal to the script engine; the rest of the program includes jsapi.h.
// Operations on compiled scripts: making them from a finished code
// generator, freeing them, mapping bytecode positions to lines, and the
// Script class. Internal header of the script engine.
#pragma once

#include "script/jsscript.h"

struct ScriptCodeGen;
struct ScriptPrincipals;

ScriptCode* js_AllocScriptCode(ScriptContext* cx, uint32_t length);
ScriptCode* js_MakeScriptCode(ScriptContext* cx, const uint8_t* code, uint32_t length, const char* filename,
                              unsigned lineno, unsigned depth, uint8_t* notes, void* trynotes,
                              ScriptPrincipals* principals);
ScriptCode* js_CodeGenToScript(ScriptContext* cx, ScriptCodeGen* cg, ScriptFunction* fun);
void js_FreeScriptCode(ScriptContext* cx, ScriptCode* script);
uint8_t* js_FindNoteAt(ScriptCode* script, const uint8_t* pc);
unsigned js_LineOfCode(ScriptCode* script, const uint8_t* pc);
uint8_t* js_CodeOfLine(ScriptCode* script, unsigned lineno);
unsigned js_ScriptLineCount(ScriptCode* script);
// The line of a position (as js_LineOfCode), for error reports.
unsigned js_PCToLineNumber(ScriptCode* script, uint8_t* pc);

// Compiles a whole source with scope as the scope chain (the compile-time
// declarations land on its variables object); null after a report.
ScriptCode* js_CompileScriptChars(ScriptContext* cx, ScriptObject* scope, const ScriptChar* chars, size_t length,
                                  const char* filename, unsigned lineno, ScriptPrincipals* principals);

// Function bodies from text (the parser provides these).
struct ScriptScanner;
bool js_CompileFunctionText(ScriptContext* cx, ScriptScanner* ts, ScriptFunction* fun);
bool js_DefineFormalParameter(ScriptContext* cx, ScriptFunction* fun, ScriptAtom* atom);

extern const ScriptClass js_ScriptClass;
ScriptObject* js_SetUpScriptClass(ScriptContext* cx, ScriptObject* global);
