// What scripting asks of the plug-in host, which is above it and installs
// its calls at its start: the Java peers of new instances and of embeds,
// and the list of plug-ins.
#include <atomic>
#include <cstdlib>

#include "docscript/lkevent.h"
#include "docscript/lkint.h"
#include "layout/layout.h"

namespace {

// Installed once at the host's start, read from the script thread.
std::atomic<void (*)(void*)> g_makePeer{nullptr};
std::atomic<void* (*)(LO_Item*)> g_embedPeer{nullptr};
std::atomic<bool (*)(LO_Item*)> g_embedReflectable{nullptr};
// Browser thread only.
LkPluginHostOps g_list{};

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

void lk_SetPluginHostOps(const LkPluginHostOps& ops) {
  g_makePeer.store(ops.makePeer);
  g_embedPeer.store(ops.embedPeer);
  g_embedReflectable.store(ops.embedReflectable);
  g_list = ops;
}

std::vector<LkPluginCopy> lk_CopyPluginList() {
  std::vector<LkPluginCopy> out;
  if (!g_list.listPlugins) return out;
  g_list.listPlugins(
      [](void* closure, const char* name, const char* file, const char* description) {
        static_cast<std::vector<LkPluginCopy>*>(closure)->push_back(
            {name ? name : "", file ? file : "", description ? description : "", {}});
      },
      [](void* closure, const char* type, const char* suffixes, const char* description) {
        auto* list = static_cast<std::vector<LkPluginCopy>*>(closure);
        if (!list->empty())
          list->back().types.push_back({type ? type : "", suffixes ? suffixes : "", description ? description : ""});
      },
      &out);
  return out;
}

std::string lk_EnabledPluginForType(const char* type) {
  char* name = g_list.enabledPluginForType && type ? g_list.enabledPluginForType(type) : nullptr;
  std::string out = name ? name : "";
  free(name);
  return out;
}

void lk_RefreshPluginList(bool reload) {
  if (g_list.refreshPlugins) g_list.refreshPlugins(reload);
}

void lk_PluginInstanceNotice(ViewContext* context, void* instance) {
  if (lk_testDoubles.pluginInstanceNotice) return lk_testDoubles.pluginInstanceNotice(context, instance);
  // The maker finds out itself whether the instance still lives.
  if (context && instance && g_makePeer.load()) lk_PostCall(context, MakePeer, instance);
}
