// The plug-in registry from archive manifests: records, event masks and
// the Tools menu, which complete manifests build without Java; and the
// end of a run that reports its outcome.
#include <gtest/gtest.h>
#include "editor/tests/edit_harness.h"
#include "editor/tests/fe_doubles.h"

#include <cstdlib>
#include <cstring>

#include "editor/edthist.h"
#include "editor/edtplugin.h"
#include "editor/edtundo.h"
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

// Text a plug-in sends replaces the document, converted from Java's own
// text form into the document's charset; a run's texts undo as one step,
// and an unsuccessful end with its outcome reported takes them back.
TEST(PluginRuns, TextsReplaceTheDocumentInOneUndoStepAndAFailureTakesThemBack) {
  edtest::ResetFrontEnd();
  ResetPluginRegistry();
  Add("/p/t.jar", "pluginName=\"T\" pluginCategory=\"Tools\"");
  {
    edtest::Doc d{"<p>before</p>", edtest::Doc::Hooked{}};
    EditPluginPeer* peer = DocumentPluginPeer(d.Current());
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(DocumentPluginPeer(d.Current()), peer);
    const int32_t id = PluginPeerId(peer);

    PluginPeerBeginRun(peer, true, true, Done, nullptr);
    EXPECT_TRUE(EditPluginRunning(d.Current()));
    EXPECT_EQ(d.context.editorBusy, 1);
    PluginCallback(id, 3, 0, "<p>first</p>");
    // "café" and a zero as Java writes them.
    PluginCallback(id, 3, 0, "<p>caf\xC3\xA9 a\xC0\x80</p>");
    g_status = -1;
    PluginCallback(id, 2, 0, nullptr);
    EXPECT_EQ(g_status, 0);
    EXPECT_FALSE(EditPluginRunning(d.Current()));
    EXPECT_EQ(d.context.editorBusy, 0);
    EXPECT_NE(d.Text("caf\xE9 a"), nullptr) << d.Body();
    ASSERT_EQ(UndoCount(d.Current()->History()), 1);
    EXPECT_EQ(UndoKindAt(d.Current()->History(), 0), static_cast<uint32_t>(kCmdPluginBatch));
    UndoLastStep(d.Current()->History());
    EXPECT_NE(d.Body().find("before"), std::string::npos) << d.Body();

    PluginPeerBeginRun(peer, true, true, Done, nullptr);
    PluginCallback(id, 3, 0, "<p>changed</p>");
    g_status = -1;
    PluginCallback(id, 1, 0, nullptr);
    EXPECT_EQ(g_status, 1);
    EXPECT_NE(d.Body().find("before"), std::string::npos) << d.Body();
    EXPECT_EQ(d.Body().find("changed"), std::string::npos) << d.Body();

    // Text nobody asked for is dropped; without an outcome report a
    // failure ends the run as a success does.
    PluginPeerBeginRun(peer, false, false, Done, nullptr);
    PluginCallback(id, 3, 0, "<p>unwanted</p>");
    g_status = -1;
    PluginCallback(id, 0, 0, nullptr);
    EXPECT_EQ(g_status, 0);
    EXPECT_EQ(d.Body().find("unwanted"), std::string::npos) << d.Body();
  }
  ResetPluginRegistry();
}

}  // namespace
