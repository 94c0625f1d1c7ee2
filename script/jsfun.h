// Internal to the script engine; the rest of the program includes jsapi.h.
// The function record shared by a function object and its clones. The
// Function class's operations belong with the compiler and interpreter; the
// collector needs only this layout.
#pragma once

#include "script/jsvalue.h"

struct ScriptFunction {
  int32_t nrefs;
  ScriptObject* object;
  ScriptNative call;
  uint16_t nargs;
  uint16_t extra;
  uint16_t nvars;
  uint8_t flags;
  uint8_t spare;
  ScriptAtom* atom;
  ScriptCode* script;
};
