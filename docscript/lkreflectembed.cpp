// The script objects of embeds, and the Java peers of their plug-in
// instances. Script thread, with "layout-lock" held.
#include <atomic>

#include "docscript/lkevent.h"
#include "docscript/lkint.h"
#include "layout/layout.h"

namespace {

std::atomic<LkPluginPeerMaker> g_peerMaker{nullptr};

void MakePeer(ViewContext*, void* instance) {
  if (LkPluginPeerMaker maker = g_peerMaker.load()) maker(instance);
}

}  // namespace

// An embed's object is its plug-in instance's Java peer, which the bridge
// does not wrap for embeds yet: embeds have no objects.
void* lk_ReflectEmbed(ViewContext*, LO_Item*, const PARSE_Tag*, int32_t, int32_t) { return nullptr; }

void lk_SetPluginPeerMaker(LkPluginPeerMaker maker) { g_peerMaker.store(maker); }

void lk_PluginInstanceNotice(ViewContext* context, void* instance) {
  if (lk_testDoubles.pluginInstanceNotice) return lk_testDoubles.pluginInstanceNotice(context, instance);
  // The maker finds out itself whether the instance still lives.
  if (context && instance && g_peerMaker.load()) lk_PostCall(context, MakePeer, instance);
}
