// The plug-in registry from archive manifests: records, event masks and
// the Tools menu, which complete manifests build without Java; and the
// end of a run that reports its outcome.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "editor/edtplugin.h"
#include "runtime/frontend/feplugins.h"
#include "runtime/frontend/feservice.h"

namespace {

int g_javaAsked = 0;
JRIEnv* NoJava() {
  ++g_javaAsked;
  return nullptr;
}
const FE_AtStart kJava([] {
  FE_PluginOps ops = {};
  ops.getJavaEnv = NoJava;
  FE_InstallPluginOps(ops);
});

std::string Take(char* s) {
  std::string out = s ? s : "(null)";
  free(s);
  return out;
}

void Add(const char* archive, const char* manifest) {
  AddPluginArchiveRecords(archive, manifest, manifest ? strlen(manifest) : 0, manifest != nullptr);
}

TEST(PluginManifest, RecordsMasksAndStrayWords) {
  const char* text =
      "junk before pluginName = \"One\" pluginCategory=\"Tools\" pluginMenuString=\"Do one\"\n"
      "pluginName=\"Two\" pluginCategory=\"Tools\" stray pluginHint=\"h\"\n"
      "pluginName=\"Three\" pluginType=\"EVENTHANDLER\" pluginEventsHandled=\" save, publish,nothing\"";
  auto records = ParsePluginManifest(text, strlen(text), "/a.jar");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, "One");
  EXPECT_EQ(records[0].menu, "Do one");
  EXPECT_EQ(records[1].name, "Three");
  EXPECT_EQ(records[1].type, kPluginEventHandler);
  EXPECT_EQ(records[1].events, 24u);
  EXPECT_EQ(records[1].archive, "/a.jar");
  EXPECT_EQ(PluginEventMask("open,publishComplete"), 257u);
}

TEST(PluginRegistry, CompleteManifestsBuildTheMenuWithoutJava) {
  ResetPluginRegistry();
  g_javaAsked = 0;
  Add("/p/a.jar", "pluginName=\"A\" pluginCategory=\"Tools\" pluginMenuString=\"Run A\" pluginHint=\"does a\"");
  Add("/p/b.jar",
      "pluginName=\"B\" pluginCategory=\"Format\" pluginMenuString=\"Run B\"\n"
      "pluginName=\"C\" pluginCategory=\"Tools\" pluginMenuString=\"Run C\"");
  ASSERT_TRUE(PluginsAvailable());
  EXPECT_EQ(PluginCategoryCount(), 2);
  EXPECT_EQ(Take(PluginCategoryName(0)), "Tools");
  EXPECT_EQ(PluginCount(0), 2);
  EXPECT_EQ(Take(PluginMenuText(0, 1)), "Run C");
  EXPECT_EQ(Take(PluginHint(0, 0)), "does a");
  EXPECT_EQ(PluginCount(5), 0);
  EXPECT_EQ(g_javaAsked, 0);

  // An archive without a manifest sends every menu question to the manager.
  Add("/p/bare.jar", nullptr);
  EXPECT_FALSE(ManifestsComplete());
  EXPECT_EQ(PluginCategoryCount(), 0);
  EXPECT_EQ(g_javaAsked, 1);
  ResetPluginRegistry();
}

int g_status = -1;
void Done(int32_t status, void*) { g_status = status; }

TEST(PluginRegistry, AnUnsuccessfulEndReportsStopOrGoOnByItsValue) {
  ResetPluginRegistry();
  Add("/p/h.jar", "pluginName=\"H\" pluginType=\"EVENTHANDLER\" pluginEventsHandled=\"save\"");
  struct Case {
    int32_t kind, value, status;
  } cases[] = {{0, 0, 1}, {1, 7, 2}, {2, 0, 0}};
  for (const Case& c : cases) {
    EditPluginPeer* peer = NewPluginPeer(nullptr);
    PluginPeerBeginRun(peer, true, true, Done, nullptr);
    g_status = -1;
    PluginCallback(PluginPeerId(peer), c.kind, c.value, nullptr);
    EXPECT_EQ(g_status, c.status) << c.kind << " " << c.value;
    // A second end, or one for a peer that is gone, does nothing.
    int32_t id = PluginPeerId(peer);
    DeletePluginPeer(peer);
    g_status = -1;
    PluginCallback(id, 2, 0, nullptr);
    EXPECT_EQ(g_status, -1);
  }
  ResetPluginRegistry();
}

}  // namespace
