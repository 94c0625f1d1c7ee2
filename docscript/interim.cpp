// Interim entries of document scripting that other subsystems call and
// later work replaces:
// - software installation (AutoInstall is never defined: false);
// - the script debugger (data goes straight to the registry's stream) and
//   script reads of a document's source (no stream to give);
// - style-sheet translation (CSS is not translated: text/css never runs);
// - script objects of layout's objects: the document object model will make
//   them from layout's lists on the script thread; until then no request is
//   posted, no script object is made (every reflect call answers null, so
//   scripts see no forms, images, links, anchors, applets or embeds), window
//   handlers from BODY and FRAMESET are not compiled.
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

WEAK void lk_ReflectObject(ViewContext*, void*, const PARSE_Tag*, int32_t, int32_t, int32_t) {}
WEAK void lk_PostFormDone(ViewContext*, LO_FormRecord*) {}
WEAK void lk_PostFormElementReflect(ViewContext*, LO_FormRecord*, LO_Item*, const PARSE_Tag*) {}
WEAK void lk_PostImageEvent(ViewContext*, LO_Item*, int32_t) {}
WEAK void lk_PostWindowHandlers(ViewContext*, char* handlers[10], char* id, char* tagText, bool, int32_t) {
  for (int i = 0; i < 10; ++i) free(handlers[i]);
  free(id);
  free(tagText);
}
WEAK void* lk_ReflectForm(ViewContext*, LO_FormRecord*, const PARSE_Tag*, int32_t, int32_t) { return nullptr; }
WEAK void* lk_ReflectFormElement(ViewContext*, LO_FormRecord*, LO_Item*, int32_t) { return nullptr; }
WEAK void* lk_ReflectImage(ViewContext*, LO_Item*, const PARSE_Tag*, int32_t, int32_t) { return nullptr; }
WEAK void* lk_ReflectLink(ViewContext*, LO_LinkRecord*, const PARSE_Tag*, int32_t, int32_t) { return nullptr; }
WEAK void* lk_ReflectNamedAnchor(ViewContext*, void*, const PARSE_Tag*, int32_t, int32_t) { return nullptr; }
WEAK void* lk_ReflectApplet(ViewContext*, LO_Item*, const PARSE_Tag*, int32_t, int32_t) { return nullptr; }
WEAK void* lk_ReflectEmbed(ViewContext*, LO_Item*, const PARSE_Tag*, int32_t, int32_t) { return nullptr; }
