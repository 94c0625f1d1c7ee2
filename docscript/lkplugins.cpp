// What scripting asks of the plug-in host, which is above it and installs
// its calls at its start: the Java peers of new instances and of embeds.
#include <atomic>

#include "docscript/lkevent.h"
#include "docscript/lkint.h"
#include "layout/layout.h"

namespace {

// Installed once at the host's start, read from the script thread.
std::atomic<void (*)(void*)> g_makePeer{nullptr};
std::atomic<void* (*)(LO_Item*)> g_embedPeer{nullptr};
std::atomic<bool (*)(LO_Item*)> g_embedReflectable{nullptr};

void MakePeer(ViewContext*, void* instance) {
  if (auto maker = g_makePeer.load()) maker(instance);
}

}  // namespace

void* lk_EmbedJavaPeer(LO_Item* embed) {
  auto peerOf = g_embedPeer.load();
  return embed && embed->type == LO_EMBED && peerOf ? peerOf(embed) : nullptr;
}

bool lk_EmbedIsReflectable(LO_Item* embed) {
  auto reflectable = g_embedReflectable.load();
  return embed && embed->type == LO_EMBED && reflectable && reflectable(embed);
}

void lk_SetPluginPeerOps(const LkPluginPeerOps& ops) {
  g_makePeer.store(ops.makePeer);
  g_embedPeer.store(ops.embedPeer);
  g_embedReflectable.store(ops.embedReflectable);
}

void lk_PluginInstanceNotice(ViewContext* context, void* instance) {
  if (lk_testDoubles.pluginInstanceNotice) return lk_testDoubles.pluginInstanceNotice(context, instance);
  // The maker finds out itself whether the instance still lives.
  if (context && instance && g_makePeer.load()) lk_PostCall(context, MakePeer, instance);
}
