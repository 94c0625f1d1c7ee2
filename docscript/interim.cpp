// Interim document scripting: the real subsystem runs scripts of windows
// (and tells layout whether they may run) and defines the software-
// installation object AutoInstall in the given context. Until software
// installation exists there is nothing to define, and the call says so by
// answering false. Document events have no script thread to go to yet and
// are dropped. Weak, so the real definitions replace these.
#include "docscript/lkscript.h"
#include "net/netstream.h"

#include <cstring>

__attribute__((weak)) bool lk_DefineAutoInstall(ScriptContext*, ScriptObject*) { return false; }

__attribute__((weak)) void lk_PostDocumentEvent(ViewContext*, unsigned, void*, void*, void*, int) {}

// The wysiwyg: rule itself, not a stand-in: "wysiwyg://" is ten characters,
// and the window number follows up to the next "/".
__attribute__((weak)) const char* lk_WysiwygSourceAddress(const char* address) {
  if (!address || strlen(address) <= 10) return nullptr;
  const char* slash = strchr(address + 10, '/');
  return slash ? slash + 1 : nullptr;
}

// No script debugger yet: data goes straight to the registry's stream (a
// weak reference, so that programs without the network library still link).
NetStream* NET_ConverterStreamFor(OutputFormat format, URLRecord* record, ViewContext* context) __attribute__((weak));
__attribute__((weak)) NetStream* lk_DebuggerStreamFor(int outputFormat, URLRecord* record, ViewContext* context) {
  return NET_ConverterStreamFor ? NET_ConverterStreamFor(outputFormat, record, context) : nullptr;
}

// No script engine is bound to windows yet, so scripts are never allowed and
// no condition can be evaluated (an unevaluated condition is not true).
__attribute__((weak)) bool lk_ScriptingAllowed(ViewContext*) { return false; }
__attribute__((weak)) bool lk_EvaluateCondition(ViewContext*, const char*, const char*, uint32_t) { return false; }
// Nor any script entity: layout keeps the text as written.
__attribute__((weak)) char* lk_EvaluateEntity(ViewContext*, const char*, int32_t, uint32_t) { return nullptr; }

// No script reads a document's source yet: there is no stream to give.
__attribute__((weak)) NetStream* lk_NewSourceStream(ViewContext*, URLRecord*, const char*, const char*) {
  return nullptr;
}
