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
  // Slot vector size the last object this function constructed reached (0
  // unknown): the next one is made that large, so it is not grown as the
  // constructor adds its properties.
  uint8_t ctorSlots;
  ScriptAtom* atom;
  ScriptCode* script;
};
