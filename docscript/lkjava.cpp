// Scripting's side of Java: the glue the program installs (the Java
// integration sits above scripting), the script thread's Java status, and
// the host table the engine's Java bridge is given at start-up. Without a
// glue, or with one that has no virtual machine, every answer is "no Java".
#include <cstdlib>
#include <cstring>

#include "docscript/lkint.h"

namespace {

const LkJavaGlue* gGlue = nullptr;

bool HostJavaEnabled() { return gGlue && gGlue->javaAllowed && gGlue->javaAllowed(); }

JRIEnv* HostEnvForContext(ScriptContext* cx) {
  return gGlue && gGlue->envForScriptContext ? gGlue->envForScriptContext(cx) : nullptr;
}

ScriptContext* HostContextForEnv(JRIEnv* env, char** error) {
  if (gGlue && gGlue->scriptContextForEnv) return gGlue->scriptContextForEnv(env, error);
  if (error) *error = strdup("Java is not available");
  return nullptr;
}

void HostLock() { lk_LockScripting(); }
void HostUnlock() { lk_UnlockScripting(); }

void* HostClassLoader(ScriptContext* cx, const char* origin) {
  return gGlue && gGlue->classLoaderForOrigin ? gGlue->classLoaderForOrigin(cx, origin) : nullptr;
}

ScriptPrincipals* HostPrincipalsFromJava(ScriptContext* cx, void* javaPrincipals) {
  return lk_EnginePrincipals(lk_PrincipalsFromJava(cx, javaPrincipals));
}

const ScriptJavaHost kHost = {HostJavaEnabled, HostEnvForContext, HostContextForEnv,     HostLock,
                              HostUnlock,      HostClassLoader,   HostPrincipalsFromJava};

}  // namespace

void lk_SetJavaGlue(const LkJavaGlue* glue) { gGlue = glue; }

void lk::InstallJavaHost() { js_InstallJavaHost(&kHost); }

int lk_ScriptThreadJava() {
  lk::State& s = lk::S();
  if (s.javaStatus == 0) {
    JRIEnv* env = gGlue && gGlue->envForThread && s.thread ? gGlue->envForThread(s.thread) : nullptr;
    s.javaStatus = env ? 1 : 2;
  }
  return s.javaStatus;
}

const LkJavaGlue* lk::JavaGlue() { return gGlue; }

bool lk_JavaSupported() { return HostJavaEnabled(); }
