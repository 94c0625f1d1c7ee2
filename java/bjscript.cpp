// The integration's calls document scripting makes, gathered in the table
// scripting takes at start-up (scripting sits below the integration and
// cannot call it by name): the script thread's Java environment, the
// script context Java code runs for, the class loader of a script origin
// and the Java object of an applet element. Handles they answer live in
// the caller's native scope.
#include <cstdlib>
#include <cstring>

#include "docscript/lkscript.h"
#include "java/bjapplet.h"
#include "java/bjava.h"
#include "java/bjglue.h"
#include "java/bjint.h"
#include "layout/layout.h"
#include "script/jsjava.h"

namespace {

template <class R, class... A>
R N(JRIEnv* env, int slot, A... a) {
  using F = R (*)(JRIEnv*, int32_t, A...);
  return reinterpret_cast<F>(const_cast<void*>(env->interfaces[0][slot]))(env, slot, a...);
}

JRIRef CallStaticObject(JRIEnv* env, const char* className, const char* method, const char* sig, const JRIValue* args) {
  JRIClass c = JRI_FindClassOf(env, className);
  if (!c) return nullptr;
  JRIMethodID id = JRI_StaticMethodID(env, c, method, sig);
  return N<JRIRef>(env, JRI_CallStaticMethod + 3 * JRI_T_OBJECT + JRI_F_ARRAY, c, id, args);
}

void* AppletObject(LO_Item* applet) { return BJ_AppletObject(applet); }

}  // namespace

JRIEnv* BJ_EnvForScriptContext(ScriptContext*) { return BJ_JavaAllowed() ? BJ_EnsureJavaEnv(nullptr) : nullptr; }

ScriptContext* BJ_ScriptContextForEnv(JRIEnv* env, char** error) {
  if (error) *error = nullptr;
  ScriptContext* cx = nullptr;
  JRIRef loader = nullptr;
  js_ContextOnJavaStack(env, &cx, &loader);
  if (cx) return cx;
  const char* why = "JavaScript unavailable in this window";
  if (env && loader) {
    JRIClass appletLoader = JRI_FindClassOf(env, "corvanis/applet/AppletClassLoader");
    if (!appletLoader || !N<uint8_t>(env, JRI_IsInstanceOf, loader, appletLoader)) {
      why = "JavaScript unavailable: illegal ClassLoader";
    } else {
      JRIMethodID may = JRI_MethodID(env, appletLoader, "mayScript", "()Z");
      JRIValue none{};
      bool mayScript = N<uint8_t>(env, JRI_CallMethod + 3 * JRI_T_BOOLEAN + JRI_F_ARRAY, loader, may, &none) != 0;
      // The applet's own window is found through the JSObject natives'
      // window lookup; code on its own threads has no script context here.
      why = mayScript ? "JavaScript unavailable: no window found" : "MAYSCRIPT is not enabled for this applet";
    }
    JRI_ClearException(env);
  }
  if (error) *error = strdup(why);
  return nullptr;
}

void* BJ_ClassLoaderForOrigin(ScriptContext*, const char* origin) {
  JRIEnv* env = origin ? BJ_EnsureJavaEnv(nullptr) : nullptr;
  if (!env) return nullptr;
  JRIValue arg{};
  arg.l = JRI_NewStringUTF8(env, origin, static_cast<int32_t>(std::strlen(origin)));
  return CallStaticObject(env, "corvanis/applet/AppletClassLoader", "forScriptOrigin",
                          "(Ljava/lang/String;)Lcorvanis/applet/AppletClassLoader;", &arg);
}

const LkJavaGlue* BJ_ScriptGlue() {
  static const LkJavaGlue glue = {BJ_EnsureJavaEnv,       BJ_JavaAllowed,          BJ_EnvForScriptContext,
                                  BJ_ScriptContextForEnv, BJ_ClassLoaderForOrigin, AppletObject};
  return &glue;
}
