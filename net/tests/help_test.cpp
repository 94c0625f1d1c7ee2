// Online help: guidewell: addresses rewritten into map addresses, the map
// reader, and whole loads of local and remote maps (nginx serves the remote
// one) that open or reuse the help window.
#include <gtest/gtest.h>
#include "tests/support/nginx_fixture.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "httptest.h"
#include "net/nethelp.h"
#include "net/neturl.h"
#include "net/protocols/file.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/xp_context.h"

namespace nettest {
namespace {

// The guidewell: case with source 1 and no address of its own expects its map below this
// directory: "corvanis/home" becomes file:/opt/help/corvanis/home/help.hpf.
char* LocalHelp() { return strdup("file:/opt/help"); }

// What one call asked of the front end. A null name is kept as "" and absent chrome as -1, so a
// test can tell a size the map set from one that was not passed.
struct NewWindow {
  std::string address, name;
  int32_t width, height, kind;
};
std::vector<NewWindow> gWindows;
// The address is copied into a string, so a test can read it after the load's record is gone. The
// null result means that no window exists, and the recorded request is all there is to check.
ViewContext* RecordNewWindow(ViewContext*, URLRecord* url, const char* name, WindowChrome* chrome) {
  gWindows.push_back({url->address, name ? name : "", chrome ? chrome->outerWidth : -1,
                      chrome ? chrome->outerHeight : -1, chrome ? chrome->kind : -1});
  return nullptr;
}
int gRaised = 0;
void RecordRaise(ViewContext*) { ++gRaised; }

class Help : public HTTPTest {
 protected:
  void SetUp() override {
    HTTPTest::SetUp();
    NET_RegisterFileModule();
    // Binds the map reader to the help-map format for content of any type, so a load run with
    // FO_HELP_MAP feeds its bytes to the reader instead of the capturing stream.
    NET_AddContentConverter("*", FO_HELP_MAP, nullptr, NET_HelpMapStream);
    FE_NetOps net = {};
    net.localHelpDirectory = LocalHelp;
    FE_InstallNetOps(net);
    FE_WindowOps windows = {};
    windows.newWindowContext = RecordNewWindow;
    windows.raiseContextShell = RecordRaise;
    FE_InstallWindowOps(windows);
    // These lists and the counter are globals that outlive a test; without the reset, the size
    // checks below would count what an earlier test left.
    gWindows.clear();
    Alerts().clear();
    Opened().clear();
    gRaised = 0;
  }
  void TearDown() override {
    // The preference is shared by the whole process, so source 0 is put back for the tests that
    // follow.
    PREF_WriteInt("general.help_source.site", 0);
    HTTPTest::TearDown();
  }
  // Loads the map for the topic; the exit status.
  int32_t LoadMap(const std::string& address, const char* topic) {
    URLRecord* r = Make(address);
    // The topic travels with the record in ownerData as a heap copy, the same field that
    // NET_PrepareHelpLoad fills for guidewell: addresses.
    r->ownerData = strdup(topic);
    return Run(r, FO_HELP_MAP);
  }
};

TEST_F(Help, GuidewellAddressesNameTheirMapFile) {
  struct Case {
    int site;
    const char* address;
    const char* map;
    // With no topic given, "*" is asked for. A project name is put in lower case and gets
    // "/help.hpf", a topic is unescaped ("Top%20ic" gives "Top ic"), and an address after "@" that
    // already names an .hpf file is taken as it stands.
    const char* topic;
  } cases[] = {
      {1, "guidewell:corvanis/home", "file:/opt/help/corvanis/home/help.hpf", "*"},
      {1, "guidewell:Proj:Top%20ic@http://x/base/", "http://x/base/proj/help.hpf", "Top ic"},
      {1, "guidewell:Proj:Topic@http://x/map.hpf", "http://x/map.hpf", "Topic"},
      {0, "guidewell:p:t", "http://help.corvanis.invalid/p/help.hpf", "t"},
  };
  for (const Case& c : cases) {
    PREF_WriteInt("general.help_source.site", c.site);
    URLRecord* r = Make(c.address);
    EXPECT_EQ(NET_PrepareHelpLoad(r), 1);
    EXPECT_STREQ(r->address, c.map) << c.address;
    ASSERT_NE(r->ownerData, nullptr);
    EXPECT_STREQ(static_cast<char*>(r->ownerData), c.topic) << c.address;
    // No load runs here that would take over the topic, so the test frees it and clears the field
    // before the record goes on.
    free(r->ownerData);
    r->ownerData = nullptr;
  }
  PREF_WriteInt("general.help_source.site", 2);
  PREF_WriteString("general.help_source.url", "http://mine/help");
  // Source 2 takes the base from the preference and adds the closing slash that map paths are
  // appended to; an empty preference falls back to the built-in address.
  EXPECT_EQ(NET_HelpSourceAddress(), "http://mine/help/");
  PREF_WriteString("general.help_source.url", "");
  EXPECT_EQ(NET_HelpSourceAddress(), "http://help.corvanis.invalid/");
}

// Each line probes one rule: blanks around an entry, a TOPIC line before the ID map, the "*"
// default, a target pane, a quote that is not closed, and an entry after the map's end.
const char kMap[] =
    "GUIDEWELL-VERSION = \"1\"\n"
    "  WINDOW-SIZE=\"300,200\"  \n"
    "WINDOW-NAME=\"Helper\"\n"
    "TOPIC=\"outside.htm\"\n"
    "<ID_MAP>\n"
    "*=\"index.htm\"\n"
    "Intro=\"intro.htm\" TARGET=\"pane\"\n"
    "Quote=\"a\\\"b.htm\n"
    "</ID_MAP>\n"
    "Later=\"after.htm\"\n";

TEST_F(Help, TheMapReaderStopsAtTheTopic) {
  HelpMap map;
  map.topicId = "Intro";
  std::string text = kMap;
  // The first piece ends after "In", in the middle of the entry's line, so the reader has to carry
  // a partial line over to the next write. It answers 0 while it wants more and 999 once the topic
  // is found.
  size_t half = text.find("Intro") + 2;
  EXPECT_EQ(NET_HelpMapWrite(&map, text.data(), static_cast<int32_t>(half)), 0);
  EXPECT_EQ(NET_HelpMapWrite(&map, text.data() + half, static_cast<int32_t>(text.size() - half)), 999);
  EXPECT_EQ(map.version, 1);
  EXPECT_EQ(map.width, 300);
  EXPECT_EQ(map.height, 200);
  EXPECT_EQ(map.windowName, "Helper");
  EXPECT_EQ(map.defaultAddress, "index.htm");
  EXPECT_EQ(map.topicAddress, "intro.htm");
  EXPECT_EQ(map.targetWindow, "pane");
  HelpMap quoted;
  quoted.topicId = "Quote";
  EXPECT_EQ(NET_HelpMapWrite(&quoted, kMap, static_cast<int32_t>(strlen(kMap))), 999);
  EXPECT_EQ(quoted.topicAddress, "a\\\"b.htm");  // the backslash stays; an open quote runs to the line's end
  HelpMap outside;
  outside.topicId = "Later";  // entries count only inside the ID map
  EXPECT_EQ(NET_HelpMapWrite(&outside, kMap, static_cast<int32_t>(strlen(kMap))), 0);
  // Carriage returns end lines when there is no line feed at all.
  HelpMap mac;
  mac.topicId = "X";
  std::string cr = "<ID_MAP>\rX=\"x.htm\"\r";
  EXPECT_EQ(NET_HelpMapWrite(&mac, cr.data(), static_cast<int32_t>(cr.size())), 999);
}

TEST_F(Help, ALocalMapOpensTheHelpWindowOnTheTopic) {
  cvtest::TempDir dir{"help"};
  cvtest::WriteFile(dir / "help.hpf", kMap);
  // The / binds tighter than the +, so the folder and file name are joined first and "file:" goes
  // in front of the whole path.
  std::string map = "file:" + dir / "help.hpf";
  int32_t status = LoadMap(map, "Intro");
  EXPECT_EQ(status, -208) << "a local map is not read past the topic";
  ASSERT_EQ(gWindows.size(), 1u);
  // The map says just "intro.htm"; the entry is resolved against the address of the map it came
  // from.
  EXPECT_EQ(gWindows[0].address, "file:" + dir / "intro.htm");
  EXPECT_EQ(gWindows[0].name, "Helper");
  EXPECT_EQ(gWindows[0].width, 300);
  EXPECT_EQ(gWindows[0].kind, 20);
  // An unknown topic shows the default page.
  LoadMap(map, "Nothing");
  ASSERT_EQ(gWindows.size(), 2u);
  EXPECT_EQ(gWindows[1].address, "file:" + dir / "index.htm");
  // No topic and no default page: the alert.
  cvtest::WriteFile(dir / "bare.hpf", "<ID_MAP>\nA=\"a.htm\"\n</ID_MAP>\n");
  LoadMap("file:" + dir / "bare.hpf", "Nothing");
  EXPECT_EQ(gWindows.size(), 2u);
  EXPECT_EQ(Alerts(), std::vector<std::string>{"Unable to load the requested help topic"});
}

TEST_F(Help, AnExistingHelpWindowIsRaisedAndReused) {
  cvtest::TempDir dir{"help"};
  cvtest::WriteFile(dir / "help.hpf", kMap);
  Window helper;
  // The name equals the map's WINDOW-NAME, which is how the load finds this listed context and
  // reuses it instead of asking for a new window.
  helper.cx.name = strdup("Helper");
  XP_ContextListAdd(&helper.cx);
  LoadMap("file:" + dir / "help.hpf", "Intro");
  // The list was given the address of a local object, so it is taken off before the first ASSERT
  // that could leave the test early.
  XP_ContextListRemove(&helper.cx);
  EXPECT_TRUE(gWindows.empty());
  EXPECT_EQ(gRaised, 1);
  ASSERT_EQ(Opened().size(), 1u);
  EXPECT_STREQ(Opened()[0]->address, ("file:" + dir / "intro.htm").c_str());
  ASSERT_NE(helper.cx.helpAddress, nullptr);
  EXPECT_STREQ(helper.cx.helpAddress, ("file:" + dir / "intro.htm").c_str());
  // The records collected in Opened() are released by the test, and the list is emptied so that no
  // released pointer stays in it.
  for (URLRecord* r : Opened()) NET_ReleaseURLRecord(r);
  Opened().clear();
  free(helper.cx.name);
  helper.cx.name = nullptr;
  free(helper.cx.helpAddress);
  helper.cx.helpAddress = nullptr;
}

TEST_F(Help, AHelpLoadThatFindsNoMapDropsItsTopic) {
  cvtest::TempDir dir{"help"};
  URLRecord* r = Make("guidewell:proj:Intro@file:" + dir / "missing/");
  EXPECT_LT(Run(r), 0);
  EXPECT_EQ(r->ownerData, nullptr) << "the topic copy outlived its load";
  EXPECT_TRUE(gWindows.empty());
  // A map load started for the help action: its exit routine owns the
  // record and the topic.
  URLRecord* map = NET_AllocURLRecord(("file:" + dir / "missing.hpf").c_str(), 0);
  map->ownerData = strdup("Intro");
  NET_HelpLoadExit(map, -1, &window.cx);
}

TEST_F(Help, ARemoteMapIsReadToItsEnd) {
  cvtest::Nginx nginx;
  ASSERT_TRUE(nginx.Start()) << nginx.error();
  cvtest::WriteFile(nginx.root() + "/help.hpf", kMap);
  int32_t status = LoadMap(nginx.url() + "/help.hpf", "Intro");
  // The local load ended with -208 at the topic; here the status is not negative, although the
  // reader has its answer several lines before the map's end.
  EXPECT_GE(status, 0);
  ASSERT_EQ(gWindows.size(), 1u);
  EXPECT_EQ(gWindows[0].address, nginx.url() + "/intro.htm");
}

}  // namespace
}  // namespace nettest
