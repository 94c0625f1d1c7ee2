// The program-describing objects of a window: navigator and its arrays,
// history over the session history, components, and the crypto and pkcs11
// objects' argument rules and answers without the security dialogs.
#include <gtest/gtest.h>
#include "docscript/tests/lktest.h"

#include <set>
#include <string>

#include "docscript/lkorigin.h"
#include "history/shentry.h"
#include "runtime/xp_list.h"

namespace {

// Grants exactly the targets named at construction, whichever script context asks. With no manager
// installed, the tests see what scripts get without privileges.
class Privileges : public LkPrivilegeManager {
 public:
  explicit Privileges(std::set<std::string> granted) : granted_(std::move(granted)) {}
  bool Grants(ScriptContext*, const char* target) override { return granted_.count(target) > 0; }

 private:
  std::set<std::string> granted_;
};

class NavigatorTest : public lktest::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    scripttest::historyLoads.clear();
    const char* addresses[] = {"http://a.example/one.html", "http://a.example/two.html", "http://b.example/three"};
    const char* titles[] = {"First", "Second", "Third"};
    // The list holds pointers to entries_, whose texts are literals. Freeing the list in TearDown
    // is therefore enough, and the entries must outlive it.
    window.history.list = XP_ListMake();
    for (int i = 0; i < 3; ++i) {
      entries_[i].address = const_cast<char*>(addresses[i]);
      entries_[i].title = const_cast<char*>(titles[i]);
      XP_ListPushBack(window.history.list, &entries_[i]);
    }
    window.history.entryCount = 3;
    // Counts from 1: index 2 and entries_[1] are the same entry, with one neighbour on each side.
    // The two fields have to agree.
    window.history.currentIndex = 2;
    window.history.current = &entries_[1];
    lktest::OnScriptThread(&window, [](ViewContext* w) {
      LkDecoder* d = lk::GetDecoder(w);
      // A heap copy, since the decoder's origin text is released with free(). It is set on the
      // script thread, inside the GetDecoder and PutDecoder pair.
      d->originText = strdup("http://a.example/two.html");
      lk::PutDecoder(d);
    });
  }
  void TearDown() override {
    // The manager is a local of the test body, so the pointer to it is dropped before the base
    // class runs more work on the script thread.
    lk_SetPrivilegeManager(nullptr);
    // Window objects go before the list is freed, because the history object reads that list.
    ScriptTest::TearDown();
    XP_ListFree(window.history.list);
    window.history = ViewHistory{};
  }
  // Evaluates the text in the given window, or in the fixture's, and returns the result as text,
  // or '<failed>' if the script did not succeed. Error messages arrive on stderr, so that is
  // captured around the evaluation. Only one capture can be open at a time, so nothing may return
  // between its start and end.
  std::string Run(const std::string& text, std::string* errors = nullptr, ViewContext* where = nullptr) {
    testing::internal::CaptureStderr();
    lktest::Evaluated e = lktest::Eval(where ? where : &window, text);
    std::string err = testing::internal::GetCapturedStderr();
    if (errors) *errors = err;
    return e.success ? e.text : "<failed>";
  }
  HistoryEntry entries_[3]{};
  // Windows made during a test, forgotten after it.
  ViewContext later_{}, none_{};
};

TEST_F(NavigatorTest, TheProgramsIdentity) {
  EXPECT_EQ(Run("navigator.userAgent == navigator.appCodeName + '/' + navigator.appVersion"), "true");
  EXPECT_EQ(Run("navigator.appCodeName + '/' + navigator.appVersion"), "Vellumo/" + scripttest::userAgentVersion);
  EXPECT_EQ(Run("[navigator.appName, navigator.platform, navigator.taintEnabled(), navigator.javaEnabled(),"
                " navigator.plugins.length, components.length, '' + navigator].join()"),
            "Corvanis,LinuxELF2.2,false,false,0,0,[object Navigator]");
  // The assignment is ignored without an error: the old text still starts with 'Vellumo/' at 0,
  // where 'x' would have given -1.
  EXPECT_EQ(Run("navigator.userAgent = 'x'; navigator.userAgent.indexOf('Vellumo/')"), "0");
  // One navigator serves every window.
  Prepare(&extra[0]);
  EXPECT_EQ(Run("navigator.appName"), "Corvanis");
  // Compares the raw values held by the two windows on the script thread, since a script sees only
  // its own window's navigator.
  lktest::OnScriptThread(&window, [&](ViewContext* w) {
    auto* a = static_cast<LkDecoder*>(w->scriptWindow);
    auto* b = static_cast<LkDecoder*>(extra[0].scriptWindow);
    ScriptValue one = SCRIPT_VOID, two = SCRIPT_VOID;
    js_GetNamed(a->cx, a->window, "navigator", &one);
    js_GetNamed(b->cx, b->window, "navigator", &two);
    EXPECT_EQ(one, two);
  });
  std::string errors;
  EXPECT_EQ(Run("navigator.preference('browser.startup.homepage')", &errors), "<failed>");
}

TEST_F(NavigatorTest, HistoryAddressesNeedTheReadPrivilegeAndGoFindsEntries) {
  // Without the privilege the length is still given, but addresses read as empty strings and don't
  // make the script fail.
  EXPECT_EQ(Run("history.length + ',[' + history.current + '],[' + history[0] + ']'"), "3,[],[]");
  EXPECT_EQ(Run("history.toString()"), "");
  Privileges reading({"UniversalBrowserRead"});
  lk_SetPrivilegeManager(&reading);
  // The current entry is the second of three, so previous is the first and next the third. The
  // array index counts from 0, so history[2] is the third as well.
  EXPECT_EQ(Run("[history.previous, history.current, history.next, history[2]].join()"),
            "http://a.example/one.html,http://a.example/two.html,http://b.example/three,http://b.example/three");
  EXPECT_NE(Run("history.toString()").find("<TR><TD VALIGN=top><STRONG>First</STRONG></TD><TD>&nbsp;</TD>"),
            std::string::npos);
  struct Case {
    const char* call;
    const char* loaded;  // none: nothing loads
  } cases[] = {
      {"history.back()", "http://a.example/one.html"},
      {"history.forward()", "http://b.example/three"},
      {"history.go(-1)", "http://a.example/one.html"},
      {"history.go('Third')", "http://b.example/three"},
      {"history.go('two')", "http://a.example/two.html"},
      {"history.go('nowhere')", nullptr},
      {"history.go(5)", nullptr},
  };
  // A load is only recorded and doesn't move the current entry, so each case starts from the
  // second one: forward() gives the third even after back(). The text 'Third' matches a title and
  // 'two' part of an address, while go(5) points past the end.
  for (const Case& c : cases) {
    scripttest::historyLoads.clear();
    // The trailing 1 gives the script a plain value. A go() that finds nothing is not a script
    // error, so those cases must succeed too.
    EXPECT_NE(Run(std::string(c.call) + "; 1"), "<failed>") << c.call;
    if (c.loaded) {
      ASSERT_EQ(scripttest::historyLoads.size(), 1u) << c.call;
      EXPECT_EQ(scripttest::historyLoads[0], c.loaded) << c.call;
    } else {
      EXPECT_TRUE(scripttest::historyLoads.empty()) << c.call;
    }
  }
}

TEST_F(NavigatorTest, CryptoArgumentsAndAnswersWithoutDialogs) {
  struct Case {
    const char* script;
    const char* result;  // "<failed>" with the error text
    const char* error;
  } cases[] = {
      {"crypto.random(16).length", "16", nullptr},
      {"crypto.random(0)", "<failed>", "length must be greater than zero"},
      {"crypto.random()", "<failed>", "incorrect number of arguments"},
      {"crypto.signText('hello', 'maybe')", "<failed>", "caOption argument must be ask or auto"},
      {"crypto.signText('hello')", "<failed>", "incorrect number of arguments"},
      {"crypto.signText('hello', 3)", "<failed>", "value not a string"},
      // No certificate that can sign: answered without a dialog.
      {"crypto.signText('hello', 'AUTO')", "error:noMatchingCert", nullptr},
      {"crypto.logout(1)", "<failed>", "incorrect number of arguments"},
      {"pkcs11.addmodule('a', 'b', 0)", "-5", nullptr},
      {"pkcs11.deletemodule()", "-5", nullptr},
  };
  // Wrong arguments to crypto fail the script with a message, while the pkcs11 calls answer a
  // wrong count with -5. 'AUTO' passes where 'maybe' is refused, so the option's case doesn't
  // matter.
  for (const Case& c : cases) {
    std::string errors;
    EXPECT_EQ(Run(c.script, &errors), c.result) << c.script << errors;
    if (c.error) {
      EXPECT_NE(errors.find(c.error), std::string::npos) << c.script << errors;
    }
  }
  scripttest::alerts.clear();
  // Four arguments pass the count check, so it is the empty name that is refused here, with an
  // alert and -6.
  EXPECT_EQ(Run("pkcs11.addmodule('', 'lib.so', 0, 0)"), "-6");
  ASSERT_EQ(scripttest::alerts.size(), 1u);
  EXPECT_EQ(scripttest::alerts[0].text, "Invalid module name.");
  // The user declines (the window's confirm answers no).
  EXPECT_EQ(Run("pkcs11.deletemodule('Some Module')"), "-2");
  EXPECT_EQ(Run("pkcs11.addmodule('Some Module', 'lib.so', 0, 0)"), "-2");
}

// A refresh with reload adds 10 and one without adds 1, so the total tells which kinds have run:
// 10 after the first, 11 after both.
int g_rescans = 0;

// The plug-in host's list as navigator.plugins shows it; a refresh asks the
// host to rescan and later windows see the new list.
TEST_F(NavigatorTest, PluginsListTheHostsPlugInsWithTheirTypes) {
  LkPluginHostOps ops{};
  ops.listPlugins = [](void (*plugin)(void*, const char*, const char*, const char*),
                       void (*type)(void*, const char*, const char*, const char*), void* c) {
    // The types reported after a plug-in belong to it, so the order of these calls matters:
    // Tunewick gets two types and Second none. A null description reads as an empty string in
    // scripts.
    plugin(c, "Tunewick", "/p/libtune.so", "Plays tunes");
    type(c, "audio/x-tune", "tune, tun", "Tunes");
    type(c, "audio/x-other", "", nullptr);
    plugin(c, "Second", "/p/lib2.so", nullptr);
  };
  ops.enabledPluginForType = [](const char* t) -> char* {
    return strcmp(t, "audio/x-tune") == 0 ? strdup("Tunewick") : nullptr;
  };
  ops.refreshPlugins = [](bool reload) { g_rescans += reload ? 10 : 1; };
  lk_SetPluginHostOps(ops);
  g_rescans = 0;
  // Runs in the fixture's window, which was prepared before the host was installed, and still
  // reaches the host.
  EXPECT_EQ(Run("navigator.plugins.refresh(true); 1"), "1");
  EXPECT_EQ(g_rescans, 10);
  ViewContext& later = later_;
  // Prepared only now, after the host was set, so that its navigator.plugins shows the host's
  // list.
  Prepare(&later);
  struct Case {
    const char* script;
    const char* result;
  } cases[] = {
      {"navigator.plugins.length", "2"},
      {"[navigator.plugins[0].name, navigator.plugins.Second.filename, navigator.plugins[1].description].join('|')",
       "Tunewick|/p/lib2.so|"},
      {"var p = navigator.plugins.Tunewick; [p.length, p[0].type, p['audio/x-tune'].suffixes, "
       "p[1].description].join('|')",
       "2|audio/x-tune|tune, tun|"},
      {"var p = navigator.plugins.Tunewick; p[1].enabledPlugin == p", "true"},
      {"String(navigator.plugins)", "[object PluginArray]"},
  };
  // In the enabledPlugin case p[1] is audio/x-other, for which the host names no enabled plug-in.
  // It still leads back to the plug-in whose array it was taken from.
  for (const Case& c : cases) EXPECT_EQ(Run(c.script, nullptr, &later), c.result) << c.script;
  EXPECT_EQ(Run("navigator.plugins.refresh(); 1", nullptr, &later), "1");
  EXPECT_EQ(g_rescans, 11);
  // Takes all host functions away again. A refresh must then succeed with nothing to call, and a
  // window prepared afterwards has an empty list.
  lk_SetPluginHostOps(LkPluginHostOps{});
  EXPECT_EQ(Run("navigator.plugins.refresh(); 1", nullptr, &later), "1");
  ViewContext& none = none_;
  Prepare(&none);
  EXPECT_EQ(Run("navigator.plugins.length", nullptr, &none), "0");
}

}  // namespace
