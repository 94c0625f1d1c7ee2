// AutoInstall for configuration scripts. Wrong argument counts or types give
// false or 0 without a script error, so a script written for another
// version of the program keeps running.
#include "docscript/lktrigger.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "docscript/lkint.h"
#include "prefs/registry/verreg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fescripting.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"

namespace {

// Gives configuration scripts dialogs, a platform string, version lookups in the component
// registry and a way to start installs. lk_InitInstallTrigger hangs the functions on the global
// and on the AutoInstall object, and the script engine calls them from there. A version passes
// between registry record, LkVersion and script object, with kFields and Field supplying the name
// and the member for the same index. The AutoInstall methods set their fallback result first and
// return true on unusable arguments, so a script sees false or 0 instead of an error.
const ScriptClass kAutoInstallClass =
    lk_HostClass("AutoInstall", js_StubPropertyHook, js_StubPropertyHook, js_StubFinalizeHook, js_StubResolveHook, 0);
const ScriptClass kVersionInfoClass =
    lk_HostClass("VersionInfo", js_StubPropertyHook, js_StubPropertyHook, js_StubFinalizeHook, js_StubResolveHook, 0);

// Index for index the same order as the array in Field, from most to least significant; change
// both together or values land under the wrong name.
const char* const kFields[] = {"major", "minor", "release", "build"};

// The pointer leads into *v, so a write through it changes the record. i must be 0 to 3.
int32_t* Field(LkVersion* v, int i) {
  int32_t* fields[] = {&v->major, &v->minor, &v->release, &v->build};
  return fields[i];
}

// "\r\n" and "\r" become "\n".
std::string NormalisedLines(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '\r') {
      out += '\n';
      // At the last character p[1] is the terminating 0, so the lookahead stays inside the text.
      // "a\r\nb" gives "a\nb", while "\r\r" gives two line breaks.
      if (p[1] == '\n') ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// On false, *out keeps what it held.
bool Text(ScriptContext* cx, ScriptValue v, std::string* out) {
  ScriptString* s = js_ValueAsString(cx, v);
  const char* bytes = s ? js_StringBytes(s) : nullptr;
  if (!bytes) return false;
  *out = bytes;
  return true;
}

bool Alert(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue*) {
  std::string message;
  if (argc < 1 || !Text(cx, argv[0], &message)) return false;
  FE_ShowAlert(FE_BackgroundContext(), NormalisedLines(message.c_str()).c_str());
  return true;
}

bool Prompt(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  std::string message, initial;
  if (argc < 1 || !Text(cx, argv[0], &message)) return false;
  if (argc >= 2 && !Text(cx, argv[1], &initial)) return false;
  *rval = SCRIPT_NULL;
  ViewContext* background = FE_BackgroundContext();
  // A front end that cannot ask looks to the script like a cancelled prompt: the result stays null
  // and the call succeeds.
  if (!background || !background->ops || !background->ops->askText) return true;
  char* answer = background->ops->askText(background, NormalisedLines(message.c_str()).c_str(), initial.c_str());
  if (!answer) return true;
  ScriptString* s = js_NewCopiedString(cx, answer);
  // The answer belongs to this function and is released once the script string has been made from
  // it.
  free(answer);
  if (s) *rval = js_StringValue(s);
  return true;
}

bool GetPlatform(ScriptContext* cx, ScriptObject*, unsigned, ScriptValue*, ScriptValue* rval) {
  ScriptString* s = js_NewCopiedString(cx, "LinuxELF2.2");
  if (!s) return false;
  *rval = js_StringValue(s);
  return true;
}

// Missing arguments and those that are not integers leave their field 0, and arguments after the
// fourth are ignored: (4, "5", 2) gives 4, 0, 2, 0.
bool VersionConstructor(ScriptContext* cx, ScriptObject* object, unsigned argc, ScriptValue* argv, ScriptValue*) {
  LkVersion v{};
  for (unsigned i = 0; i < argc && i < 4; ++i)
    if (js_IsInt(argv[i])) *Field(&v, static_cast<int>(i)) = js_ValueToInt(argv[i]);
  return lk_SetVersionProperties(cx, &v, object);
}

// The object argument, which may be null (then there is nothing to read or
// write); false when the value is no object at all.
bool ObjectArgument(ScriptValue v, ScriptObject** out) {
  if (!js_IsObject(v)) return false;
  *out = js_ValueToObject(v);
  return true;
}

// The result is the registry's status, not the version; the version goes into the object passed
// second, and that object is left alone unless the status is REGERR_OK.
bool GetVersion(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  *rval = js_IntValue(0);
  ScriptObject* target = nullptr;
  if (argc < 2 || !js_IsString(argv[0]) || !ObjectArgument(argv[1], &target)) return true;
  QRVersion installed{};
  RegStatus status = QR_GetVersion(js_StringBytesOrEmpty(js_ValueToString(argv[0])), &installed);
  if (status == REGERR_OK && target) {
    LkVersion v{installed.major, installed.minor, installed.release, installed.build};
    lk_SetVersionProperties(cx, &v, target);
  }
  *rval = js_IntValue(status);
  return true;
}

bool StartUpdate(ScriptContext*, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  *rval = SCRIPT_FALSE;
  if (argc < 2 || !js_IsString(argv[0]) || !js_IsInt(argv[1])) return true;
  const char* address = js_StringBytes(js_ValueToString(argv[0]));
  if (!address) return true;
  *rval = js_BoolValue(FE_StartSoftwareInstall(FE_BackgroundContext(), address, js_ValueToInt(argv[1])));
  return true;
}

bool ConditionalUpdate(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  *rval = SCRIPT_FALSE;
  ScriptObject* wanted = nullptr;
  if (argc < 4 || !js_IsString(argv[0]) || !js_IsString(argv[1]) || !ObjectArgument(argv[2], &wanted) ||
      !js_IsInt(argv[3]))
    return true;
  const char* address = js_StringBytes(js_ValueToString(argv[0]));
  const char* component = js_StringBytes(js_ValueToString(argv[1]));
  if (!address || !component) return true;
  // Installing is the default: a component whose check gives another status, or whose version
  // cannot be read, is installed without a comparison.
  bool start = true;
  RegStatus check = QR_VerifyComponentFile(component);
  QRVersion installed{};
  if ((check == REGERR_OK || check == REGERR_NOPATH) && QR_GetVersion(component, &installed) == REGERR_OK) {
    LkVersion have{installed.major, installed.minor, installed.release, installed.build};
    LkVersion want{};
    if (wanted) lk_GetVersionProperties(cx, wanted, &want);
    start = lk_CompareVersions(&want, &have) > 0;
  }
  if (start) *rval = js_BoolValue(FE_StartSoftwareInstall(FE_BackgroundContext(), address, js_ValueToInt(argv[3])));
  return true;
}

const ScriptFunctionSpec kGlobalFunctions[] = {
    {"alert", Alert, 1, 0, 0},
    {"prompt", Prompt, 2, 0, 0},
    {"getPlatform", GetPlatform, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};

// conditionalUpdate and startUpdateComponent are two names for one function. The null row ends the
// table.
const ScriptFunctionSpec kAutoInstallMethods[] = {
    {"getVersion", GetVersion, 2, 0, 0},
    {"startUpdate", StartUpdate, 2, 0, 0},
    {"conditionalUpdate", ConditionalUpdate, 4, 0, 0},
    {"startUpdateComponent", ConditionalUpdate, 4, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};

}  // namespace

int lk_CompareVersions(const LkVersion* a, const LkVersion* b) {
  // Two null records also give -4.
  if (!a || !b) return a ? 4 : -4;
  const int32_t av[] = {a->major, a->minor, a->release, a->build};
  const int32_t bv[] = {b->major, b->minor, b->release, b->build};
  for (int i = 0; i < 4; ++i)
    if (av[i] != bv[i]) return av[i] > bv[i] ? 4 - i : i - 4;
  return 0;
}

bool lk_SetVersionProperties(ScriptContext* cx, const LkVersion* version, ScriptObject* object) {
  if (!cx || !version || !object) return false;
  // Field needs a record it may write to, so it works on a copy of the const one.
  LkVersion v = *version;
  for (int i = 0; i < 4; ++i) {
    ScriptValue value = js_IntValue(*Field(&v, i));
    if (!js_SetNamed(cx, object, kFields[i], &value)) return false;
  }
  return true;
}

// Each field is written, with 0 where nothing numeric was read, so no old value of the caller's
// record survives. False means a null argument, not a missing property.
bool lk_GetVersionProperties(ScriptContext* cx, ScriptObject* object, LkVersion* version) {
  if (!cx || !object || !version) return false;
  for (int i = 0; i < 4; ++i) {
    ScriptValue value = SCRIPT_VOID;
    int32_t n = 0;
    if (js_GetNamed(cx, object, kFields[i], &value) && js_IsNumber(value)) js_ValueAsInt32(cx, value, &n);
    *Field(version, i) = n;
  }
  return true;
}

bool lk_InitInstallTrigger(ScriptContext* cx, ScriptObject* global) {
  if (!cx || !global) return false;
  ScriptObject* trigger = js_AddChildObject(cx, global, "AutoInstall", &kAutoInstallClass, nullptr,
                                            SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY);
  if (!trigger) return false;
  // The class is set up on the trigger object, which must therefore exist first. A failure here or
  // later leaves what was already defined in place.
  if (!js_SetUpClass(cx, trigger, nullptr, &kVersionInfoClass, VersionConstructor, 4, nullptr, nullptr, nullptr,
                     nullptr))
    return false;
  return js_AddFunctionTable(cx, global, kGlobalFunctions) && js_AddFunctionTable(cx, trigger, kAutoInstallMethods);
}
