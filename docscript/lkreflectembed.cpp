// The script objects of embeds: the Java peer of an embed's plug-in
// instance as the bridge reflects it, entered in its document's embeds
// array and, when the embed has a "name" attribute, under that name there
// and on the document. In a file of its own: tests of layout replace it by
// a recorder. Script thread, with "layout-lock" held.
#include <strings.h>

#include "compat/jri/jri.h"
#include "docscript/lkint.h"
#include "layout/layout.h"
#include "script/jsjava.h"

namespace {

const char* EmbedName(const LO_EmbedElement& e) {
  if (!e.attributeNames || !e.attributeValues) return nullptr;
  for (int32_t i = 0; i < e.attributeCount; ++i)
    if (e.attributeNames[i] && strcasecmp(e.attributeNames[i], "name") == 0) return e.attributeValues[i];
  return nullptr;
}

}  // namespace

void* lk_ReflectEmbed(ViewContext* context, LO_Item* embed, const PARSE_Tag* tag, int32_t layerId, int32_t index) {
  (void)tag;
  if (!embed || embed->type != LO_EMBED || index < 0) return nullptr;
  if (embed->embed.scriptObject) return embed->embed.scriptObject;
  // No instance running, or one without a peer: nothing to reflect yet.
  // A virtual machine not yet started on the browser thread is not started
  // here, with the layout lock held.
  if (!js_HostJavaEnabled() || lk::S().javaStatus != 1) return nullptr;
  LkDecoder* d = lk::GetDecoder(context);
  if (!d) return nullptr;
  ScriptObject* o = nullptr;
  if (void* peer = lk_EmbedJavaPeer(embed)) {
    if (JRIEnv* env = js_JavaEnvFor(d->cx)) {
      jri_BeginNativeScope(env);
      auto global = static_cast<JRIGlobalRef>(reinterpret_cast<intptr_t>(peer));
      if (auto ref =
              JRI_SLOT(env, JRI_GetGlobalRef, JRIRef(*)(JRIEnv*, int32_t, JRIGlobalRef))(env, JRI_GetGlobalRef, global))
        o = js_ReflectJavaObject(d->cx, ref);
      jri_EndNativeScope(env);
    }
  }
  const char* name = EmbedName(embed->embed);
  ScriptObject* array = o ? lk_DocumentArray(d, layerId, LK_ARRAY_EMBEDS) : nullptr;
  if (!array || !lk_DefineArrayElement(d->cx, array, name, index, o)) {
    lk::PutDecoder(d);
    return nullptr;
  }
  embed->embed.scriptObject = o;
  // Like an applet, a named embed is the document's property too.
  if (name && *name)
    if (ScriptObject* document = lk_DocumentOfLayer(d, layerId))
      js_PutNamedProperty(d->cx, document, name, js_ObjectValue(o), nullptr, nullptr,
                          SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY);
  lk::PutDecoder(d);
  return o;
}
