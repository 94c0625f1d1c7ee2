// The thirteen natives of the PrefConfig object: what preference scripts
// call to put values into the table. Arguments of the wrong kind are ignored
// (the call does nothing and the script goes on), except for getenv and
// putenv, whose wrong calls stop the script.
#include <cstdlib>
#include <cstring>

#include "prefs/prefengine.h"
#include "prefs/prefint.h"
#include "script/jsapi.h"

namespace {

// A usable value: a string, an integer or a boolean. Non-integer numbers,
// objects, null and void are not.
bool ArgValue(ScriptContext* cx, ScriptValue v, PrefValue* out, int* type) {
  if (js_IsString(v)) {
    const char* bytes = prefeng_StringBytes(cx, v);
    if (!bytes) return false;
    *out = PREF_StringValue(bytes);
    *type = PREF_STRING;
    return true;
  }
  if (js_IsInt(v)) {
    *out = PREF_IntValue(js_ValueToInt(v));
    *type = PREF_INT;
    return true;
  }
  // The engine keeps integers beyond 31 bits as doubles; an integral one in
  // 32-bit range is the integer the file writer wrote.
  if (js_IsDouble(v)) {
    double d = js_ValueToDouble(v);
    if (d != d || d < -2147483648.0 || d > 2147483647.0 || d != (double)(int32_t)d) return false;
    *out = PREF_IntValue((int32_t)d);
    *type = PREF_INT;
    return true;
  }
  if (js_IsBoolean(v)) {
    *out = PREF_BoolValue(js_ValueToBool(v));
    *type = PREF_BOOL;
    return true;
  }
  return false;
}

const char* ArgName(ScriptContext* cx, unsigned argc, ScriptValue* argv) {
  if (argc < 1) return nullptr;
  return prefeng_StringBytes(cx, argv[0]);
}

void SetFromArgs(ScriptContext* cx, unsigned argc, ScriptValue* argv, int mode, int secondMode = -1) {
  if (argc < 2) return;
  const char* name = ArgName(cx, argc, argv);
  PrefValue value;
  int type;
  if (!name || !ArgValue(cx, argv[1], &value, &type)) return;
  PREF_SetValue(name, value, type, mode);
  if (secondMode >= 0) PREF_SetValue(name, value, type, secondMode);
}

bool NativePref(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue*) {
  SetFromArgs(cx, argc, argv, PREF_SETDEFAULT);
  return true;
}

bool NativeUserPref(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue*) {
  SetFromArgs(cx, argc, argv, PREF_SETUSER);
  return true;
}

bool NativeLockPref(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue*) {
  SetFromArgs(cx, argc, argv, PREF_LOCK);
  return true;
}

bool NativeConfig(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue*) {
  SetFromArgs(cx, argc, argv, PREF_SETCONFIG);
  return true;
}

bool NativeLocalUserPref(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue*) {
  SetFromArgs(cx, argc, argv, PREF_SETUSER, PREF_SETLOCAL);
  return true;
}

bool NativeLocalDefPref(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue*) {
  SetFromArgs(cx, argc, argv, PREF_SETDEFAULT, PREF_SETLOCAL);
  return true;
}

bool NativeUnlockPref(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue*) {
  const char* name = ArgName(cx, argc, argv);
  PrefEntry* e = name ? pref_Find(name) : nullptr;
  if (e && pref_IsLocked(e)) {
    e->flags &= ~PREF_LOCKED;
    if (gPref.notify) PREF_NotifyWatchers(name);
  }
  return true;
}

bool NativeLocalPref(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue*) {
  const char* name = ArgName(cx, argc, argv);
  PrefEntry* e = name ? pref_Find(name) : nullptr;
  if (e && !(e->flags & PREF_LOCAL)) {
    e->flags |= PREF_LOCAL;
    if (gPref.notify) PREF_NotifyWatchers(name);
  }
  return true;
}

bool NativeGetPref(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  const char* name = ArgName(cx, argc, argv);
  PrefEntry* e = name ? pref_Find(name) : nullptr;
  if (!e) return true;
  const PrefValue* v = pref_Visible(e);
  switch (pref_Type(e)) {
    case PREF_STRING:
      if (!v->stringVal) *rval = SCRIPT_NULL;
      else if (!prefeng_NewString(cx, v->stringVal, rval)) return false;
      break;
    case PREF_INT: return js_TaggedNumber(cx, v->intVal, rval);
    default: *rval = js_BoolValue(v->boolVal != 0); break;
  }
  return true;
}

bool NativeGetLDAPAttributes(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  *rval = SCRIPT_NULL;
  if (argc < 4) return true;
  const char* args[4];
  for (int i = 0; i < 4; ++i) {
    args[i] = prefeng_StringBytes(cx, argv[i]);
    if (!args[i]) return true;
  }
  const char* error = nullptr;
  char* text = PREF_FetchLDAPAttributes(args[0], args[1], args[2], args[3], &error);
  if (text) {
    bool ok = prefeng_NewString(cx, text, rval);
    free(text);
    return ok;
  }
  if (error) PREF_Alert(error);
  return true;
}

bool NativeGetenv(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  const char* name = argc == 1 ? prefeng_StringBytes(cx, argv[0]) : nullptr;
  if (!name) {
    prefeng_Fail(cx, "getenv takes one string argument");
    return false;
  }
  const char* value = getenv(name);
  if (!value) {
    *rval = SCRIPT_NULL;
    return true;
  }
  return prefeng_NewString(cx, value, rval);
}

bool NativePutenv(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  const char* text = argc == 1 ? prefeng_StringBytes(cx, argv[0]) : nullptr;
  // Without "=" the C library would remove the variable instead.
  if (!text || !strchr(text, '=') || text[0] == '=') {
    prefeng_Fail(cx, "putenv takes one string argument of the form NAME=value");
    return false;
  }
  // The environment keeps the text for the rest of the process.
  char* copy = strdup(text);
  if (!copy) {
    prefeng_Fail(cx, "out of memory");
    return false;
  }
  *rval = js_IntValue(putenv(copy));
  return true;
}

}  // namespace

const PrefNativeSpec kPrefConfigNatives[] = {
    {"pref", NativePref, 2},
    {"defaultPref", NativePref, 2},
    {"user_pref", NativeUserPref, 2},
    {"lockPref", NativeLockPref, 2},
    {"unlockPref", NativeUnlockPref, 1},
    {"config", NativeConfig, 2},
    {"getPref", NativeGetPref, 1},
    {"getLDAPAttributes", NativeGetLDAPAttributes, 4},
    {"getenv", NativeGetenv, 1},
    {"putenv", NativePutenv, 1},
    {"localPref", NativeLocalPref, 1},
    {"localUserPref", NativeLocalUserPref, 2},
    {"localDefPref", NativeLocalDefPref, 2},
    {nullptr, nullptr, 0},
};
