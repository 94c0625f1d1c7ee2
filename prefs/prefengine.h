// Internal header of the preference module: the one place where preference
// scripts meet the script engine. Everything else in prefs/ runs scripts only
// through these calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/jsapi.h"

struct PrefNativeSpec {
  const char* name;
  ScriptNative native;
  uint16_t nargs;
};
// The thirteen natives of PrefConfig, then a null row.
extern const PrefNativeSpec kPrefConfigNatives[];

// Runtime (no memory limit), context (8192-byte stack chunks, version 1.2),
// the "global" object and the PrefConfig child with the natives. False when
// any of them cannot be made; a second call keeps what exists.
bool prefeng_Start();
void prefeng_Stop();
ScriptContext* prefeng_Context();
ScriptObject* prefeng_Global();
ScriptObject* prefeng_Config();

// Runs source in the scope: 1 when it compiled and ran without an uncaught
// error, 0 otherwise (the context's reporter has been told why).
int prefeng_Eval(ScriptObject* scope, const char* bytes, size_t length, const char* filename, unsigned lineno);
ScriptErrorReporter prefeng_SetReporter(ScriptErrorReporter reporter);
void prefeng_SetBranchCallback(ScriptBranchCallback callback);
// Collects when the heap grew past its threshold (or always with `force`).
void prefeng_Collect(bool force);

// Values for natives: bytes of a script string (each unit's low byte), new
// script strings from bytes, and a failure report that stops the script.
const char* prefeng_StringBytes(ScriptContext* cx, ScriptValue v);
bool prefeng_NewString(ScriptContext* cx, const char* bytes, ScriptValue* out);
void prefeng_Fail(ScriptContext* cx, const char* message);
