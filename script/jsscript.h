// Internal to the script engine; the rest of the program includes jsapi.h.
// The compiled-script record; bytecode follows it in the same allocation.
// The Script class and the operations on scripts belong with the compiler;
// the collector and atom maps need only this layout.
#pragma once

#include "script/jsatom.h"

struct ScriptPrincipals;
struct ScriptFusion;

// The byte after a script's last instruction (no instruction has it).
constexpr uint8_t SCRIPT_CODE_END = 0xFF;

struct ScriptCode {
  uint8_t* code;
  uint32_t length;
  ScriptAtomMap atomMap;
  char* filename;
  unsigned lineno;
  unsigned depth;
  uint8_t* notes;
  void* trynotes;
  ScriptPrincipals* principals;
  void* javaData;
  ScriptObject* object;
  uint8_t scopeUse;  // 0 not yet known, 1 reads no names or scopes, 2 may
  // Fused numeric runs (jsfuse.h): the state, and the runs' programs.
  uint8_t dispatch;
  ScriptFusion* fusion;
};
