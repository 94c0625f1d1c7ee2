// The script objects of applets: an applet's Java object as the bridge
// reflects it, entered in its document's applets array and, when
// named, on the document. Script thread, with "layout-lock" held.
#include "compat/jri/jri.h"
#include "docscript/lkint.h"
#include "layout/layout.h"
#include "script/jsjava.h"

void* lk_ReflectApplet(ViewContext* context, LO_Item* applet, const PARSE_Tag* tag, int32_t layerId, int32_t index) {
  if (!applet || applet->type != LO_JAVA || index < 0) return nullptr;
  if (applet->java.scriptObject) return applet->java.scriptObject;
  LkDecoder* d = lk::GetDecoder(context);
  if (!d) return nullptr;
  ScriptObject* o = nullptr;
  const LkJavaGlue* glue = lk::JavaGlue();
  if (!js_HostJavaEnabled()) {
    // Scripts may not reach Java: the applet reads as a placeholder.
    o = lk::S().sharedGlobal;
  } else if (lk::S().javaStatus != 1) {
    // Only a virtual machine already started on the browser thread is asked:
    // starting one here would keep the layout lock for the whole start.
    o = nullptr;
  } else if (JRIEnv* env = glue && glue->appletObject ? js_JavaEnvFor(d->cx) : nullptr) {
    jri_BeginNativeScope(env);
    if (auto ref = static_cast<JRIRef>(glue->appletObject(applet))) o = js_ReflectJavaObject(d->cx, ref);
    jri_EndNativeScope(env);
  }
  ScriptObject* array = o ? lk_DocumentArray(d, layerId, LK_ARRAY_APPLETS) : nullptr;
  if (!array || !lk_DefineArrayElement(d->cx, array, applet->java.name, index, o)) {
    lk::PutDecoder(d);
    return nullptr;
  }
  applet->java.scriptObject = o;
  if (applet->java.name && *applet->java.name)
    if (ScriptObject* document = lk_DocumentOfLayer(d, layerId))
      js_PutNamedProperty(d->cx, document, applet->java.name, js_ObjectValue(o), nullptr, nullptr,
                          SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY);
  (void)tag;
  lk::PutDecoder(d);
  return o;
}
