// The installation request object. Its strings stay rooted while the object
// lives (the finalizer lets them go), so the getter hands out the same
// strings every time.
#include "docscript/lkinstall.h"

#include <cstring>
#include <new>

#include "docscript/lkint.h"

namespace {

struct LkInstallRequestData {
  ScriptValue source;  // string, pinned
  bool silent;
  bool force;
  ScriptValue charset;  // string, pinned
};

enum { kSource = -1, kSilent = -2, kForce = -3, kCharset = -4 };

bool InstallRequestGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp);
void FinalizeInstallRequest(ScriptContext* cx, ScriptObject* object);

const ScriptClass kSoftUpdateClass =
    lk_HostClass("SoftUpdate", InstallRequestGet, js_StubPropertyHook, FinalizeInstallRequest);

const ScriptPropertySpec kSoftUpdateProperties[] = {
    {"src", kSource, SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"silent", kSilent, SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"force", kForce, SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"jarCharset", kCharset, SCRIPT_PROP_READONLY, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};

bool InstallRequestGet(ScriptContext* cx, ScriptObject* object, ScriptValue id, ScriptValue* vp) {
  if (!js_IsInt(id) || js_ObjClassRecord(object) != &kSoftUpdateClass) return true;
  auto* data = static_cast<LkInstallRequestData*>(js_PrivateOf(cx, object));
  if (!data) return true;
  switch (js_ValueToInt(id)) {
    case kSource: *vp = data->source; break;
    case kSilent: *vp = js_BoolValue(data->silent); break;
    case kForce: *vp = js_BoolValue(data->force); break;
    case kCharset: *vp = data->charset; break;
    default: break;
  }
  return true;
}

void FinalizeInstallRequest(ScriptContext* cx, ScriptObject* object) {
  auto* data = static_cast<LkInstallRequestData*>(js_PrivateOf(cx, object));
  if (!data) return;
  js_UnpinRoot(cx, &data->source);
  js_UnpinRoot(cx, &data->charset);
  delete data;
}

bool Construct(ScriptContext*, ScriptObject*, unsigned, ScriptValue*, ScriptValue*) { return true; }

ScriptObject* Fill(ScriptContext* cx, ScriptObject* object, const char* text, const char* cr) {
  if (!js_AddPropertyTable(cx, object, kSoftUpdateProperties)) return nullptr;
  // The flags sit at fixed places after the carriage return; a text that
  // stops short has them false and an empty charset.
  size_t after = strlen(cr);
  bool silent = after > 1 && cr[1] == 'T';
  bool force = after > 3 && cr[3] == 'T';
  const char* charset = after > 5 ? cr + 5 : "";
  ScriptString* source = js_NewCopiedBytesString(cx, text, static_cast<size_t>(cr - text));
  if (!source) return nullptr;
  auto* data = new (std::nothrow) LkInstallRequestData{js_StringValue(source), silent, force, SCRIPT_VOID};
  if (!data) return nullptr;
  if (!js_PinRoot(cx, &data->source)) {
    delete data;
    return nullptr;
  }
  ScriptString* cs = js_NewCopiedString(cx, charset);
  data->charset = cs ? js_StringValue(cs) : SCRIPT_VOID;
  if (!cs || !js_PinRoot(cx, &data->charset) || !js_AttachPrivate(cx, object, data)) {
    js_UnpinRoot(cx, &data->source);
    if (cs) js_UnpinRoot(cx, &data->charset);
    delete data;
    return nullptr;
  }
  return object;
}

}  // namespace

ScriptObject* lk_NewInstallRequest(ScriptContext* cx, LkDecoder* decoder, const char* text) {
  if (!cx || !decoder || !decoder->window || !text) return nullptr;
  // Charset 0's search: a carriage return is a carriage return.
  const char* cr = strchr(text, '\r');
  if (!cr) return nullptr;
  if (!js_SetUpClass(cx, decoder->window, nullptr, &kSoftUpdateClass, Construct, 0, nullptr, nullptr, nullptr, nullptr))
    return nullptr;
  ScriptObject* object = js_CreateObject(cx, &kSoftUpdateClass, nullptr, decoder->window);
  if (!object) return nullptr;
  // Held while its strings are made (they may start a collection).
  ScriptValue held = js_ObjectValue(object);
  if (!js_PinRoot(cx, &held)) return nullptr;
  ScriptObject* made = Fill(cx, object, text, cr);
  js_UnpinRoot(cx, &held);
  return made;
}
