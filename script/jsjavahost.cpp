// The host table of the script-to-Java bridge: seven callbacks document
// scripting installs once at its start. Every wrapper answers as "no Java"
// while no table is installed, so the engine works the same without a host.
#include "script/jsjavahost.h"

namespace {
ScriptJavaHost gHost;
bool gInstalled = false;
}  // namespace

const ScriptJavaHost* js_JavaHostTable() { return gInstalled ? &gHost : nullptr; }

bool js_InstallJavaHost(const ScriptJavaHost* host) {
  js_InstallBridgeHooks();
  if (host) {
    gHost = *host;
    gInstalled = true;
  }
  return true;
}

bool js_HostJavaEnabled() {
  const ScriptJavaHost* h = js_JavaHostTable();
  return h && h->javaEnabled && h->javaEnabled();
}

ScriptContext* js_HostContextForEnv(JRIEnv* env, char** error) {
  if (error) *error = nullptr;
  const ScriptJavaHost* h = js_JavaHostTable();
  return h && h->contextForEnv ? h->contextForEnv(env, error) : nullptr;
}

void js_HostEnterScriptLock() {
  if (const ScriptJavaHost* h = js_JavaHostTable(); h && h->enterScriptLock) h->enterScriptLock();
}

void js_HostLeaveScriptLock() {
  if (const ScriptJavaHost* h = js_JavaHostTable(); h && h->leaveScriptLock) h->leaveScriptLock();
}

ScriptPrincipals* js_HostPrincipalsFromJava(ScriptContext* cx, void* javaPrincipals) {
  const ScriptJavaHost* h = js_JavaHostTable();
  return h && h->principalsFromJava ? h->principalsFromJava(cx, javaPrincipals) : nullptr;
}
