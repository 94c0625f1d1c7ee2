// The installer's natives are bound the first time document scripts reach
// Java, so a page's script can call Trigger before any install has run.
// The table wraps the Java integration's own and changes nothing else.
#include <atomic>

#include "docscript/lkscript.h"
#include "java/bjava.h"
#include "java/install/swinstall.h"

namespace {

LkJavaGlue g_base{};
LkJavaGlue g_wrapped{};
std::atomic<int> g_boundFor{-1};  // the Java generation bound for

void BindOnce() {
  int generation = BJ_JavaGeneration();
  if (g_boundFor.load() == generation) return;
  if (SWI_EnsureNatives()) g_boundFor.store(generation);
}

JRIEnv* EnvForThread(RtThread* thread) {
  JRIEnv* env = g_base.envForThread ? g_base.envForThread(thread) : nullptr;
  if (env) BindOnce();
  return env;
}

JRIEnv* EnvForScriptContext(ScriptContext* cx) {
  JRIEnv* env = g_base.envForScriptContext ? g_base.envForScriptContext(cx) : nullptr;
  if (env) BindOnce();
  return env;
}

}  // namespace

const LkJavaGlue* SWI_ScriptGlue(const LkJavaGlue* base) {
  if (!base) return nullptr;
  g_base = *base;
  g_wrapped = *base;
  g_wrapped.envForThread = EnvForThread;
  g_wrapped.envForScriptContext = EnvForScriptContext;
  return &g_wrapped;
}
