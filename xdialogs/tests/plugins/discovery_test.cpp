// Plug-in discovery over temporary plug-in folders and a temporary home: the
// MIME description text and the list file, the path from NPX_PLUGIN_PATH,
// which names are probed, an unchanged library left unopened at the next
// start, a plug-in that vanished, and loading through the host's slots.
#include <gtest/gtest.h>
#include "plugins/tests/testplugin.h"
#include "tests/support/testsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/netfiletypes.h"
#include "net/netlater.h"
#include "net/netmailcap.h"
#include "plugins/nphost.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/rtlibrary.h"
#include "xdialogs/xdplugins.h"

namespace {

// Runs the plug-in scan against throwaway folders and checks what it reports, registers and saves.
// The fixture points HOME and NPX_PLUGIN_PATH at its own directories and links the test library
// in. Start() then clears the list and the host's registry, scans as a newly started program would
// and hands back what went to stderr. The library's own counters, reached through State(), tell
// whether a scan really asked it for its description, because they carry on from one start to the
// next within a test. The tests outside the fixture call the list reader, writer, parser and path
// functions directly, with no scan.
std::vector<std::string> gArchives;

// The open and the symbol lookup happen once, on the first call. A failure of either leaves null
// for the rest of the run, which SetUp turns into a failed assertion before anything dereferences
// it.
CvTestState* State() {
  static CvTestState* state = [] {
    // Held open for the whole run, so a link to the same file is the same
    // library and its counts survive the scans' opening and closing.
    RtLibrary* lib = PR_LibraryOpen(CV_TEST_PLUGIN);
    auto f = lib ? reinterpret_cast<CvTestStateFunc>(PR_LibrarySymbol("cvtest_State", lib)) : nullptr;
    return f ? f() : nullptr;
  }();
  return state;
}

// A file that can't be opened reads as an empty string, so a missing list shows up as a failed
// comparison and not as an error here.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces whatever the file held. The temporary stream is destroyed at the end of the statement,
// so the text is flushed and closed before the caller goes on to read or scan it.
void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(State());
    fe_ResetPluginList();
    NPH_ResetForTests();
    fe_InstallPluginSlots();
    // The handler captures nothing, so the paths it is given go to a namespace-level vector, which
    // is emptied for each test.
    fe_SetPluginArchiveHandler([](const char* path) { gArchives.push_back(path); });
    gArchives.clear();
    NPH_InstallServices();
    NPH_FillBrowserFuncTable();
    *State() = CvTestState{};
    mkdir((home / ".corvanis").c_str(), 0700);
    mkdir(plugins.path().c_str(), 0700);
    setenv("HOME", home.path().c_str(), 1);
    // The empty elements are deliberate input: "::dir:" has two before the folder and one after
    // it, and the tests still expect just the plug-ins of the one real folder.
    setenv("NPX_PLUGIN_PATH", ("::" + plugins.path() + ":").c_str(), 1);
    ASSERT_EQ(symlink(CV_TEST_PLUGIN, (plugins / "libtest.so").c_str()), 0);
  }
  void TearDown() override {
    fe_ResetPluginList();
    NPH_ResetForTests();
    unsetenv("NPX_PLUGIN_PATH");
  }
  // A scan as at a new start (the list is read from the file again).
  std::string Start() {
    // The counters in State() are not cleared here, so a test can compare describeCount before and
    // after a second start.
    fe_ResetPluginList();
    NPH_ResetForTests();
    testing::internal::CaptureStderr();
    fe_ScanPlugins();
    return testing::internal::GetCapturedStderr();
  }
  // Walks the host's registry from a null cursor until the host reports no more. A null name is
  // stored as "", since building a std::string from a null pointer is undefined.
  std::vector<std::string> Registered() {
    std::vector<std::string> names;
    NPH_PluginFile* cursor = nullptr;
    const char* name = nullptr;
    while (NPH_NextPlugin(&cursor, &name, nullptr, nullptr)) names.push_back(name ? name : "");
    return names;
  }
  cvtest::TempDir home{"plughome"};
  cvtest::TempDir plugins{"plugdir"};
};

TEST(MimeDescription, FieldsAreTrimmedAndWrittenBackInTheListForm) {
  PluginList* list = fe_NewPluginList();
  ASSERT_TRUE(list);
  PluginListEntry* e = nullptr;
  {
    cvtest::TempDir dir("pluglist");
    std::string file = dir / "plugin-list";
    // Each line tries one rule. The first pluginName has no library line above it to belong to and
    // is dropped. The second /p/twice.so line replaces the first, leaving time 2 and only c/d. A
    // description without a colon still makes an entry, but one with no types.
    Write(file,
          "PluginList Version 1\n"
          "pluginName=Ignored\n"
          "/p/lib.so 100 video/mpeg: mpeg, mpg : MPEG video ; audio/x-wav:wav\n"
          "/p/twice.so 1 a/b: x;\n"
          "/p/twice.so 2 c/d: y:Why;\n"
          "pluginName=Twice\n"
          "/p/bad.so 3 nocolon\n");
    fe_ReadPluginList(list, file.c_str());
    e = fe_FindPluginEntry(list, "/p/lib.so");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, nullptr);
    ASSERT_EQ(e->mimeCount, 2);
    EXPECT_STREQ(e->mimes[0].type, "video/mpeg");
    EXPECT_STREQ(e->mimes[0].extensions, "mpeg,mpg");
    EXPECT_STREQ(e->mimes[0].description, "MPEG video");
    EXPECT_STREQ(e->mimes[1].type, "audio/x-wav");
    EXPECT_STREQ(e->mimes[1].extensions, "wav");
    EXPECT_EQ(e->mimes[1].description, nullptr);
    EXPECT_EQ(e->modified, 100);
    PluginListEntry* twice = fe_FindPluginEntry(list, "/p/twice.so");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->modified, 2);
    ASSERT_EQ(twice->mimeCount, 1);
    EXPECT_STREQ(twice->mimes[0].type, "c/d");
    EXPECT_STREQ(twice->name, "Twice");
    PluginListEntry* bad = fe_FindPluginEntry(list, "/p/bad.so");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->mimeCount, 0);

    // No scan runs in this test, so the entries are marked as seen by hand before the list is
    // written.
    for (int32_t i = 0; i < list->count; ++i) list->entries[i]->seen = 1;
    ASSERT_EQ(fe_WritePluginList(list, file.c_str()), 0);
    // Spacing comes back in one form, so "mpeg, mpg : MPEG video" turns into "mpeg,mpg:MPEG
    // video", and a type without a description ends right after its extensions. /p/bad.so, having
    // no types, gets no line.
    EXPECT_EQ(Read(file),
              "PluginList Version 1\n"
              "/p/lib.so 100 video/mpeg: mpeg,mpg:MPEG video; audio/x-wav: wav;\n"
              "/p/twice.so 2 c/d: y:Why;\n"
              "pluginName=Twice\n");
    // Another version number in the first line rejects the whole file, even though the library
    // line below it is well formed.
    Write(file, "PluginList Version 2\n/p/other.so 1 a/b: c;\n");
    PluginList* other = fe_NewPluginList();
    fe_ReadPluginList(other, file.c_str());
    EXPECT_EQ(other->count, 0);
    fe_FreePluginList(other);
  }
  fe_FreePluginList(list);
}

TEST(MimeDescription, OverlongFieldsAreSkippedWithoutOverrun) {
  PluginListEntry entry{};
  std::string longType(5000, 'x');
  // The result is true when the text yielded no type at all. An overlong type alone gives true;
  // followed by "b/c: d" it gives false, because the parser skips the long one and carries on to
  // the next.
  EXPECT_TRUE(fe_ParseMimeDescription(&entry, (longType + ": a;").c_str()));
  EXPECT_FALSE(fe_ParseMimeDescription(&entry, (longType + ": a; b/c: d").c_str()));
  ASSERT_EQ(entry.mimeCount, 1);
  EXPECT_STREQ(entry.mimes[0].type, "b/c");
  EXPECT_TRUE(fe_ParseMimeDescription(&entry, ""));
  EXPECT_TRUE(fe_ParseMimeDescription(&entry, ":;;"));
  free(entry.mimes);
}

TEST_F(Discovery, TheScanRegistersProbedLibrariesAndWritesTheList) {
  Write(plugins / "libc.so.1", "not a library");
  Write(plugins / "cpEditor.jar", "archive");
  Write(plugins / "Tool.class", "class");
  Write(plugins / "classes.zip", "zip");
  Write(plugins / "other.jar", "not a library either");
  mkdir((plugins / "deeper").c_str(), 0700);
  // The link leads back to the folder being scanned. One archive call and a describeCount of 1
  // below show that it brings no second visit.
  ASSERT_EQ(symlink(plugins.path().c_str(), (plugins / "deeper/loop").c_str()), 0);
  std::string errors = Start();
  // Only the one name that is a candidate and no library complains.
  EXPECT_NE(errors.find("Cant load plugin " + (plugins / "other.jar") + ". Ignored."), std::string::npos) << errors;
  EXPECT_EQ(errors.find("libc.so.1"), std::string::npos);
  EXPECT_EQ(errors.find("cpEditor.jar"), std::string::npos);
  EXPECT_EQ(errors.find(".class"), std::string::npos);
  EXPECT_EQ(Registered(), std::vector<std::string>{"Corvanis Test"});
  EXPECT_EQ(gArchives, std::vector<std::string>{plugins / "cpEditor.jar"});
  EXPECT_EQ(State()->describeCount, 1);
  char* enabled = NPH_EnabledPluginForType(CVTEST_TYPE);
  EXPECT_STREQ(enabled, "Corvanis Test");
  free(enabled);
  std::string list = Read(home / ".corvanis/plugin-list");
  // rfind with position 0 is a prefix test. The library's modification time comes next and can't
  // be known here, so the check stops at the space before it and the following one resumes at the
  // space after it.
  EXPECT_EQ(list.rfind("PluginList Version 1\n" + (plugins / "libtest.so") + " ", 0), 0u) << list;
  EXPECT_NE(list.find(" " CVTEST_TYPE ": cvt,cvtest:Corvanis test data;\npluginName=Corvanis Test\n"
                      "pluginDescription=Draws a colour and checks its data\n"),
            std::string::npos)
      << list;
  const char* extensions = nullptr;
  EXPECT_EQ(FE_GetPluginTypeInfo("Corvanis Test", CVTEST_TYPE, &extensions, nullptr), 0);
  EXPECT_STREQ(extensions, "cvt,cvtest");
  EXPECT_EQ(FE_GetPluginTypeInfo("Corvanis Test", "x/y", nullptr, nullptr), -1);

  // The next start opens nothing for the unchanged library.
  Start();
  // Still the 1 left by the first start: the name and types registered below came from the saved
  // list.
  EXPECT_EQ(State()->describeCount, 1);
  EXPECT_EQ(Registered(), std::vector<std::string>{"Corvanis Test"});
  EXPECT_EQ(Read(home / ".corvanis/plugin-list.BAK"), list);
  // A library newer than its line is probed again.
  std::ofstream(home / ".corvanis/plugin-list", std::ios::trunc)
      << "PluginList Version 1\n"
      << (plugins / "libtest.so") << " 1 " CVTEST_TYPE ": cvt;\n";
  // A recorded time of 1 is older than the real library's, so the line counts as out of date and
  // the count goes from 1 to 2.
  Start();
  EXPECT_EQ(State()->describeCount, 2);
}

TEST_F(Discovery, ATypeWhosePluginVanishedRevertsToSaveToDisk) {
  TypeRecord* record = NET_NewTypeRecord();
  record->info.contentType = strdup("application/x-gone");
  NET_AdoptTypeRecord(record);
  ViewerEntry* viewer = NET_NewViewerEntry();
  viewer->type = strdup("application/x-gone");
  viewer->flags = strdup("plugin:Gone Away");
  // The viewer has to be registered before the scan, which is what compares its "plugin:" name
  // with the plug-ins found. Both records are deleted at the end so that later tests don't meet
  // them.
  NET_AdoptViewerEntry(viewer);
  std::string errors = Start();
  EXPECT_NE(errors.find("No plugin Gone Away. Reverting to save-to-disk for type application/x-gone.\n"),
            std::string::npos)
      << errors;
  EXPECT_STREQ(viewer->flags, "plugin-error");
  ASSERT_TRUE(viewer->sourceText);
  EXPECT_NE(std::string(viewer->sourceText).find("x-vellumo-flags=plugin-error"), std::string::npos);
  NET_DeleteViewerEntry(viewer);
  NET_DeleteTypeRecord(record);
}

TEST_F(Discovery, TheHostLoadsTheLibraryOnceAndUnloadsItAtTheLastInstance) {
  Start();
  PluginList* list = fe_CurrentPluginList();
  ASSERT_TRUE(list);
  PluginListEntry* e = fe_FindPluginEntry(list, (plugins / "libtest.so").c_str());
  ASSERT_TRUE(e);
  NPPluginFuncs* table = fe_LoadPlugin(e, &NPH_BrowserFuncTable);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->size, sizeof(NPPluginFuncs));
  // A second load hands back the same table and only adds to a use count, which is why initCount
  // stays at 1.
  EXPECT_EQ(fe_LoadPlugin(e, &NPH_BrowserFuncTable), table);
  EXPECT_EQ(State()->initCount, 1);
  // The result is the number of loads still outstanding: 1, then 0 with the library handle
  // cleared. One unload too many also answers 0 and doesn't go below it.
  EXPECT_EQ(fe_UnloadPlugin(e), 1);
  EXPECT_EQ(fe_UnloadPlugin(e), 0);
  EXPECT_EQ(e->library, nullptr);
  EXPECT_EQ(fe_UnloadPlugin(e), 0);
}

TEST_F(Discovery, APluginInTheProgramsOwnFolderIsFound) {
  // Static because the callback below can't capture a local and still has to read the folder's
  // name when the scan asks for it.
  static std::string programDir;
  cvtest::TempDir program{"plugprog"};
  programDir = program.path() + "/";
  mkdir((program / "plugins").c_str(), 0700);
  ASSERT_EQ(symlink(CV_TEST_PLUGIN, (program / "plugins/libtest.so").c_str()), 0);
  FE_WindowOps ops{};
  ops.copyProgramDir = [](char* buffer, size_t size) { snprintf(buffer, size, "%s", programDir.c_str()); };
  FE_InstallWindowOps(ops);
  unsetenv("NPX_PLUGIN_PATH");
  std::string errors = Start();
  // Puts in an operation that answers an empty folder name, so later tests don't look in this
  // temporary directory; PluginPath expects a path with no program folder in it.
  ops.copyProgramDir = [](char* buffer, size_t size) {
    if (size) *buffer = 0;
  };
  FE_InstallWindowOps(ops);
  EXPECT_EQ(errors.find(program.path()), std::string::npos) << errors;
  ASSERT_TRUE(fe_FindPluginEntry(fe_CurrentPluginList(), (program / "plugins/libtest.so").c_str()));
  // With the variable unset the scan also covers the default folders, where the machine may have
  // plug-ins of its own. The test therefore looks for its own name among the results instead of
  // comparing the whole list.
  std::vector<std::string> names = Registered();
  EXPECT_NE(std::find(names.begin(), names.end(), "Corvanis Test"), names.end());
}

// The build's own program looks in its folder's "plugins" at every start:
// nothing there may be a build file the scan would complain about.
TEST_F(Discovery, TheBuiltProgramsPluginFolderHoldsNothingButPlugins) {
  setenv("NPX_PLUGIN_PATH", CV_BINARY_DIR "/plugins", 1);
  std::string errors = Start();
  EXPECT_EQ(errors.find("Cant load plugin"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("ERROR:"), std::string::npos) << errors;
}

TEST(PluginPath, HomeAndTheEnvironmentMakeThePath) {
  // A HOME of "/" must not give a doubled slash, and an unset HOME is treated the same way. The
  // argument is simply appended to the file name, as in ".new".
  setenv("HOME", "/", 1);
  EXPECT_EQ(fe_PluginListFileName(""), "/.corvanis/plugin-list");
  unsetenv("HOME");
  EXPECT_EQ(fe_PluginListFileName(".new"), "/.corvanis/plugin-list.new");
  // When set, the variable replaces the whole default path instead of adding to it.
  setenv("NPX_PLUGIN_PATH", "/only/here", 1);
  EXPECT_EQ(fe_PluginPath(), "/only/here");
  unsetenv("NPX_PLUGIN_PATH");
  setenv("VELLUMO_HOME", "/opt/cv", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(fe_PluginPath(), "/usr/local/lib/corvanis/plugins:/opt/cv/plugins:/home/u/.corvanis/plugins");
  unsetenv("VELLUMO_HOME");
  // Never the current directory: the program's folder or nothing.
  std::string path = fe_PluginPath();
  EXPECT_EQ(path.find(":plugins:"), std::string::npos) << path;
}

}  // namespace
