// Interim entries of document scripting that other subsystems call and
// later work replaces:
// - software installation (AutoInstall is never defined: false);
// - the script debugger (data goes straight to the registry's stream) and
//   script reads of a document's source (no stream to give);
// - style-sheet translation (CSS is not translated: text/css never runs).
// The window object and the rest of the document object model that the
// script thread calls have their stand-ins in interim_window.cpp, so that
// programs that only call these link without the script thread.
// All weak, so that the real definitions replace them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "docscript/lkint.h"
#include "net/netstream.h"

#define WEAK __attribute__((weak))

WEAK bool lk_DefineAutoInstall(ScriptContext*, ScriptObject*) { return false; }

// A weak reference, so that programs without the network library still link.
NetStream* NET_ConverterStreamFor(OutputFormat format, URLRecord* record, ViewContext* context) __attribute__((weak));
WEAK NetStream* lk_DebuggerStreamFor(int outputFormat, URLRecord* record, ViewContext* context) {
  return NET_ConverterStreamFor ? NET_ConverterStreamFor(outputFormat, record, context) : nullptr;
}

WEAK NetStream* lk_NewSourceStream(ViewContext*, URLRecord*, const char*, const char*) { return nullptr; }
