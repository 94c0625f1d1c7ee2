// Internal to the script engine; the rest of the program includes jsapi.h.
// Runtimes and contexts. A runtime is one world of scripts (its collector,
// atoms and locked values); a context is one thread's use of a runtime, with
// its arenas, frames and error reporter. The engine takes no locks: one
// thread uses a runtime and its contexts at a time.
#pragma once

#include <cstdarg>
#include <unordered_map>

#include "script/jsarena.h"
#include "script/jsatom.h"
#include "script/jsobj.h"
#include "script/jsstr.h"
#include "script/jsvalue.h"

struct ScriptCList {
  ScriptCList* next;
  ScriptCList* prev;
};
inline void js_InitCList(ScriptCList* l) { l->next = l->prev = l; }
inline bool js_CListEmpty(const ScriptCList* l) { return l->next == l; }

struct ScriptMarkStack;
struct ScriptGrowingLimit;

struct ScriptRuntime {
  // Collector state.
  ArenaPool gcArenaPool;
  ArenaPool gcFlagsPool;
  std::unordered_map<void*, const char*>* gcRootsHash;
  void* gcFreeList;
  uint32_t gcBytes;
  uint32_t gcLastBytes;
  uint32_t gcMaxBytes;
  // The most gcMaxBytes may become: an embedder's policy moves the limit
  // below it, and while nothing may be collected (a compile holds atoms and
  // literals no root reaches) an allocation raises the limit up to it.
  uint32_t gcCeilingBytes;
  uint32_t gcLevel;
  uint32_t gcNumber;
  bool gcPoke;
  ScriptCollectorCallback gcCallback;
  uint32_t gcMallocBytes;
  size_t gcStringBytes;  // units (and buffer heads) of live strings, counted against gcMaxBytes
  // The live string of each unit below SCRIPT_UNIT_STRINGS made by
  // js_UnitString; a collection that frees one clears its entry.
  ScriptString* unitStrings[128];
  // What the uses of those strings since the last collection would have
  // allocated as copies: counted with the strings' bytes, so that the
  // garbage made around them is collected as often.
  size_t gcUnitBytes;
  // Freed blocks for the units of short strings, by size (32, 48 ... 128
  // bytes), linked through their first word: the collector frees strings
  // by the thousand and the next ones take the same sizes again.
  void* stringPools[7];
  size_t stringPoolBytes;
  // Slot vector size the last object literal of class Object reached: the
  // next one starts that large (see ScriptFunction::ctorSlots).
  uint8_t literalSlots;
  // The object js_MakeObjectSized made last, its vector and that vector's
  // size: a constructor's first property usually follows at once, and the
  // shape transition then knows the vector's room without asking the
  // allocator.
  ScriptObject* madeObject;
  ScriptValue* madeSlots;
  uint32_t madeNslots;
  ScriptMarkStack* gcMarkStack;  // chunk index and mark stack, owned by the collector
  ScriptGrowingLimit* gcGrowth;  // the growing-limit policy's state, or null

  ScriptAtomState atomState;

  // Math.random state.
  bool rngInitialized;
  int64_t rngMultiplier;
  int64_t rngAddend;
  int64_t rngMask;
  int64_t rngSeed;
  double rngDscale;

  // Locked values of the Number and String classes.
  double* jsNaN;
  double* jsNegativeInfinity;
  double* jsPositiveInfinity;
  ScriptString* emptyString;

  ScriptCList contextList;

  // Debugger hooks and lists.
  void* interruptHandler;
  void* interruptHandlerData;
  void* newScriptHook;
  void* newScriptHookData;
  void* destroyScriptHook;
  void* destroyScriptHookData;
  ScriptCList trapList;
  ScriptCList watchPointList;

  ScriptPropertyCache propertyCache;
  // Shapes of one property, by a hash of its name (jsscope.cpp).
  struct ScriptShape* shapeRoots[SCRIPT_SHAPE_ROOTS];
  uint32_t shapeCount;  // shapes alive
};

struct ScriptRegExpStatics {
  ScriptString* input;
  bool multiline;
  uint32_t parenCount;
  uint32_t moreLength;
  ScriptSubString parens[9];
  ScriptSubString* moreParens;
  ScriptSubString lastMatch;
  ScriptSubString lastParen;
  ScriptSubString leftContext;
  ScriptSubString rightContext;
  ScriptString* matchInput;  // the string the sub-strings point into; rooted
};

struct ScriptSharpObjectMap {
  uint32_t depth;
  uint32_t sharpgen;
  void* table;
};

struct ScriptContext {
  ScriptCList links;
  unsigned interpLevel;
  int32_t version;
  uint8_t jsop_eq;
  uint8_t jsop_ne;
  ScriptRuntime* runtime;
  ArenaPool stackPool;
  ScriptStackFrame* fp;
  ArenaPool codePool;
  ArenaPool tempPool;
  ScriptObject* globalObject;
  void* newborn[3];  // object, string, double, by thing type
  ScriptRegExpStatics regExpStatics;
  ScriptSharpObjectMap sharpObjectMap;
  char* lastMessage;
  ScriptBranchCallback branchCallback;
  ScriptErrorReporter errorReporter;
  void* data;
  void* savedErrors;  // reports kept by the script-to-Java bridge
  ScriptStackFrame* dormantFrameChain;
  unsigned gcDisabled;
  // Atoms of the class names looked up on every object made without a
  // prototype; an entry holds until the next collection may sweep it.
  struct NameAtom {
    const char* name;
    ScriptAtom* atom;
    uint32_t gcNumber;
  } nameAtoms[8];
  ScriptPropertyId resolvingId;  // the id a native lookup is resolving
  // A class prototype asked for again and again (the Call prototype that
  // closure frames without a call object ask for on every name, String's
  // for every method of a primitive string), with the two properties it
  // was read through; it holds while the property cache keeps both and
  // until the next collection.
  struct ClassProtoMemo {
    ScriptObject* root;
    ScriptScopeProperty* nameProp;
    ScriptObject* ctor;
    ScriptScopeProperty* protoProp;
    ScriptObject* proto;
    ScriptPropertyId nameId;
    uint32_t gcNumber;
  } callProto, stringProto;
  // Names found to be no argument or variable of a function, which its
  // frames without a call object ask on every name they look up. Only the
  // function's compilation defines those, so an entry holds until the next
  // collection may free the function and reuse its address.
  struct FrameNameMiss {
    ScriptObject* funobj;
    ScriptPropertyId id;
    uint32_t gcNumber;
  } frameNameMisses[64];
};

inline ScriptContext* js_ContextFromLinks(ScriptCList* l) {
  return reinterpret_cast<ScriptContext*>(reinterpret_cast<char*>(l) - offsetof(ScriptContext, links));
}

// Walks of natives over a length or a count the script chose (billions of
// turns out of the interpreter's reach) let the embedder's branch callback
// stop them (the user's Stop) as a loop of the script would: every 4096th
// turn asks it.
inline bool js_NativeWalkMayGoOn(ScriptContext* cx, uint32_t turn) {
  return (turn & 0xFFF) != 0xFFF || !cx->branchCallback || cx->branchCallback(cx, nullptr);
}

// Versions 100 to 120: read-only and permanent violations are errors.
inline bool js_VersionIsStrictBefore13(int32_t v) { return v >= 100 && v <= 120; }

// Opcodes the compiler emits for == and != (strict ones under 1.2).
enum : uint8_t { SCRIPT_OP_EQ = 18, SCRIPT_OP_NE = 19, SCRIPT_OP_NEW_EQ = 72, SCRIPT_OP_NEW_NE = 73 };

struct ScriptInterpreterHooks;
void js_SetInterpreterHooks(ScriptInterpreterHooks* hooks);
ScriptInterpreterHooks* js_GetInterpreterHooks();

// Regular-expression statics of a context (zeroed; input rooted as
// "res->input").
bool js_InitRegExpStatics(ScriptContext* cx, ScriptRegExpStatics* res);
void js_FreeRegExpStatics(ScriptContext* cx, ScriptRegExpStatics* res);

// Printable form of a value for messages ("x is read-only"); never fails
// (falls back to the type name).
const char* js_ValueToPrintable(ScriptContext* cx, ScriptValue v);
