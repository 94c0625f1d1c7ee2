// The broker's interfaces, its preference, MIME strings, match infos,
// displayer choice and the font-path scan.
#include "fonts/tests/fbtest.h"
#include "tests/support/testsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "fonts/fbroker.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/feevents.h"
#include "runtime/viewcontext.h"

using namespace fbtest;

namespace {

struct BrokerFixture : ::testing::Test {
  FB_Object* consumer = nullptr;
  void SetUp() override { consumer = FbCreateBroker(nullptr); }
  void TearDown() override { FbRelease(consumer); }
  FbBroker* broker() { return FbBrokerOf(consumer); }
};

TEST(BrokerInterfaces, EachRecordAnswersTheThreeBrokerIdentifiers) {
  FB_Object* c = FbCreateBroker(nullptr);
  FbBroker* b = FbBrokerOf(c);
  FB_Object* records[] = {&b->utility, &b->registry, &b->consumer};
  for (FB_Object* r : records) {
    EXPECT_EQ(FBC(r, FB_CommonOps, queryInterface, &kFbIdConsumer), &b->consumer);
    EXPECT_EQ(FBC(r, FB_CommonOps, queryInterface, &kFbIdRegistry), &b->registry);
    EXPECT_EQ(FBC(r, FB_CommonOps, queryInterface, &kFbIdUtility), &b->utility);
    EXPECT_EQ(FBC(r, FB_CommonOps, queryInterface, &kFbIdFont), nullptr);
    EXPECT_EQ(FBC(r, FB_CommonOps, identityHash), reinterpret_cast<uintptr_t>(&b->consumer));
    EXPECT_TRUE(FBC(r, FB_CommonOps, equals, &b->consumer));
  }
  // One count for all three records.
  EXPECT_EQ(FbAddRef(&b->registry), 2);
  EXPECT_EQ(FbAddRef(&b->utility), 3);
  EXPECT_EQ(FbRelease(&b->consumer), 2);
  EXPECT_EQ(FbRelease(&b->utility), 1);
  EXPECT_EQ(FbRelease(&b->registry), 0);  // finalized once
  EXPECT_EQ(FB_ConsumerInterface(), nullptr);
}

TEST(BrokerInterfaces, RecordsAre24BytesAndContextDataIsFixed) {
  EXPECT_EQ(sizeof(FB_Object), 24u);
  EXPECT_EQ(offsetof(FB_RenderingContextData, words), 16u);
  EXPECT_EQ(sizeof(FB_RenderingContextData), 48u);
}

TEST(BrokerPreference, DocumentFontsFollowUseDocumentFonts) {
  ASSERT_EQ(PREF_Init(nullptr), 1);
  PREF_SetNotify(true);  // on once start-up has read the locked configuration
  FB_Object* c = FB_StartFontBroker();
  ASSERT_NE(c, nullptr);
  FB_Object* u = Utility(c);
  EXPECT_EQ(FBC(u, FB_UtilityOps, documentFontsEnabled), 1) << "unset enables";
  const struct {
    int32_t value;
    int32_t enabled;
  } cases[] = {{0, 0}, {2, 1}, {1, 0}, {3, 1}, {0, 0}, {-1, 1}};
  for (const auto& k : cases) {
    PREF_WriteInt("browser.use_document_fonts", k.value);  // the watcher runs
    EXPECT_EQ(FBC(u, FB_UtilityOps, documentFontsEnabled), k.enabled) << k.value;
  }
  PREF_WriteInt("browser.use_document_fonts", 0);
  PREF_ClearUserPref("browser.use_document_fonts");
  EXPECT_EQ(FBC(u, FB_UtilityOps, documentFontsEnabled), 1);
  PREF_UnwatchBranch("browser.use_document_fonts", FB_PrefChanged, c);
  FbRelease(c);
  PREF_Cleanup();
}

TEST_F(BrokerFixture, TextToUnicodeConvertsThroughTheCharsetTables) {
  uint16_t out[8] = {0xAAAA};
  FB_Object* u = Utility(consumer);
  EXPECT_EQ(FBC(u, FB_UtilityOps, textToUnicode, "iso-8859-1", "A\xE9", 0, out, 8), 0);
  EXPECT_EQ(out[0], 0xAAAA);
  EXPECT_EQ(FBC(u, FB_UtilityOps, textToUnicode, "iso-8859-1", "A\xE9", 2, out, 8), 2);
  EXPECT_EQ(out[0], 'A');
  EXPECT_EQ(out[1], 0xE9);
  EXPECT_EQ(FBC(u, FB_UtilityOps, unicodeLength, "iso-8859-1", "abc", 3), 4);
  EXPECT_EQ(FBC(u, FB_UtilityOps, unicodeLength, "iso-8859-1", "abc", 0), 0);
}

// ---- MIME strings --------------------------------------------------------------
struct MimeCase {
  const char* text;
  size_t entries;
  const char* type;
  const char* extensions;
  const char* description;
  int enabled;
  const char* written;
};

const MimeCase kMimeCases[] = {
    {"application/x-pfr: pfr , PFR :Portable Font Resource:enable;", 1, "application/x-pfr", "pfr,PFR",
     "Portable Font Resource", 1, "application/x-pfr:pfr,PFR:Portable Font Resource:enable;"},
    {"x/y:ext", 1, "x/y", "ext", "", 1, "x/y:ext: :enable;"},
    {"x/y:ext:d:Disable;", 1, "x/y", "ext", "d", 1, "x/y:ext:d:enable;"},
    {"x/y:ext:d:disabled;", 1, "x/y", "ext", "d", 0, "x/y:ext:d:disable;"},
    {"  a   b /c :e:  two   words :;", 1, "a b /c", "e", "two words", 1, "a b /c:e:two words:enable;"},
    {"x/y:a;z/w:b:B:disable", 2, "x/y", "a", "", 1, "x/y:a: :enable;z/w:b:B:disable;"},
    {"", 0, nullptr, nullptr, nullptr, 0, ""},
    {"notype", 0, nullptr, nullptr, nullptr, 0, ""},
    {":ext;", 0, nullptr, nullptr, nullptr, 0, ""},
};

TEST(MimeStrings, ReadAndWriteBack) {
  for (const MimeCase& k : kMimeCases) {
    SCOPED_TRACE(k.text);
    std::vector<FbMimeEntry> entries;
    FbReadMimeString(k.text, entries);
    ASSERT_EQ(entries.size(), k.entries);
    if (k.entries) {
      EXPECT_EQ(entries[0].type, k.type);
      EXPECT_EQ(entries[0].extensions, k.extensions);
      EXPECT_EQ(entries[0].description, k.description);
      EXPECT_EQ(entries[0].enabled, k.enabled);
    }
    std::string written = FbWriteMimeString(entries);
    EXPECT_EQ(written, k.written);
    // What is written reads back to the same entries (a lone space is none).
    std::vector<FbMimeEntry> again;
    FbReadMimeString(written, again);
    ASSERT_EQ(again.size(), entries.size());
    for (size_t i = 0; i < again.size(); i++) {
      EXPECT_EQ(again[i].type, entries[i].type);
      EXPECT_EQ(again[i].description, entries[i].description);
      EXPECT_EQ(again[i].enabled, entries[i].enabled);
    }
  }
}

TEST(MimeStrings, ExtensionsAndTypeSupport) {
  FbDisplayer d;
  FbReadMimeString("application/x-pfr:pfr:P:enable;x/dup:a:first:disable;X/DUP:b:second:enable;", d.mimes);
  d.mimes.push_back({"x/hand", " pfr", "", 1});  // a hand-written list keeps its space
  const struct {
    const char* extension;
    const char* type;
  } cases[] = {
      {"PFR", "application/x-pfr"}, {"pfr", "application/x-pfr"}, {"pf", nullptr}, {"b", "X/DUP"}, {"", nullptr}};
  for (const auto& k : cases) {
    const char* t = FbTypeForExtension(&d, k.extension);
    EXPECT_STREQ(t, k.type) << k.extension;
  }
  EXPECT_EQ(FbSupports(&d, "x/dup"), 1) << "the later entry of a type answers";
  EXPECT_EQ(FbSupports(&d, "application/X-PFR"), 1);
  EXPECT_EQ(FbSupports(&d, "text/none"), -1);
  d.disabled = 1;
  EXPECT_EQ(FbSupports(&d, "application/x-pfr"), 0);
  EXPECT_EQ(FbTypeForExtension(&d, "pfr"), nullptr);
}

// ---- match infos ---------------------------------------------------------------------
TEST_F(BrokerFixture, MatchInfoStringFormRoundTrips) {
  FB_Object* times = MatchInfo(consumer, "Times");
  EXPECT_STREQ(FbMatchForm(times), "-Times--iso\\-8859\\-1-400-1-1-2-2--");
  FB_Object* back = FbNewEmptyMatchInfo();
  FbReadMatchForm(back, FbMatchForm(times));
  EXPECT_STREQ(FbMatchForm(back), FbMatchForm(times));
  for (const char* name : kFbAttributeNames) {
    FB_AttributeValue a = FBC(times, FB_MatchInfoOps, attributeValue, name);
    FB_AttributeValue b = FBC(back, FB_MatchInfoOps, attributeValue, name);
    if (a.text && b.text && std::string_view(name).find("Name") != std::string_view::npos) {
      EXPECT_STREQ(a.text, b.text);
    }
  }
  EXPECT_STREQ(FBC(back, FB_MatchInfoOps, attributeValue, FB_ATTR_ENCODING).text, "iso-8859-1");
  EXPECT_EQ(FBC(back, FB_MatchInfoOps, attributeValue, FB_ATTR_WEIGHT).number, 400);
  EXPECT_EQ(FBC(back, FB_MatchInfoOps, attributeValue, "qfFmiNothing").number, 0);
  EXPECT_EQ(FBC(back, FB_MatchInfoOps, attributeValue, nullptr).number, 0);
  EXPECT_EQ(FBC(back, FB_MatchInfoOps, attributeNames), kFbAttributeNames);
  FbRelease(times);
  FbRelease(back);
}

TEST_F(BrokerFixture, AttributeMatch) {
  const struct {
    const char* request;  // text forms
    const char* font;
    bool matches;
  } cases[] = {
      {"-A\\*B", "-A\\*B", true},
      {"-\\*B", "-Anything-x", true},
      {"-Times-", "-Times-iso8859-1", true},  // no charset: any
      {"-Times---0", "-Times---700", true},   // weight 0: any
      {"-Times---400", "-Times---700", false},
      {"-times", "-Times", false},  // exact names
      {"-Courier", "-Courier--x-700-2-2-1-1-75-75", true},
      {"--", "-Anything", true},
  };
  for (const auto& k : cases) {
    FB_Object* req = FbNewEmptyMatchInfo();
    FB_Object* font = FbNewEmptyMatchInfo();
    FbReadMatchForm(req, k.request);
    FbReadMatchForm(font, k.font);
    EXPECT_EQ(FBC(req, FB_CommonOps, equals, font), k.matches ? 1 : 0) << k.request << " vs " << k.font;
    FbRelease(req);
    FbRelease(font);
  }
  FB_Object* star = MatchInfo(consumer, "A*B");
  EXPECT_EQ(std::string(FbMatchForm(star)).substr(0, 5), "-A\\*B");
  FbRelease(star);
}

// ---- displayer choice ---------------------------------------------------------------------
TEST_F(BrokerFixture, DefaultDisplayerStaysLastAndChoiceByType) {
  FakeDisplayer def(kFbDefaultDisplayerName), one("One"), two("Two");
  def.mime = "application/x-pfr:pfr:P:disable;";
  one.mime = "application/x-pfr:pfr:P:enable;";
  two.mime = "application/x-pfr:pfr:P:enable;text/x-other:oth:O:enable;";
  FB_Object* r = Registry(consumer);
  FB_Object* u = Utility(consumer);
  ASSERT_EQ(FBC(r, FB_DisplayerRegistryOps, registerDisplayer, def.object()), 0);
  ASSERT_EQ(FBC(r, FB_DisplayerRegistryOps, registerDisplayer, one.object()), 0);
  ASSERT_EQ(FBC(r, FB_DisplayerRegistryOps, registerDisplayer, two.object()), 0);
  const char** names = FBC(u, FB_UtilityOps, displayerNames);
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(names[0], "One");
  EXPECT_STREQ(names[1], "Two");
  EXPECT_STREQ(names[2], kFbDefaultDisplayerName);
  EXPECT_EQ(names[3], nullptr);
  std::free(names);

  const char** forPfr = FBC(u, FB_UtilityOps, displayersForType, "application/x-pfr");
  ASSERT_NE(forPfr, nullptr);
  EXPECT_STREQ(forPfr[0], "One");
  EXPECT_STREQ(forPfr[1], "Two");
  EXPECT_EQ(forPfr[2], nullptr);
  std::free(forPfr);
  EXPECT_EQ(FBC(u, FB_UtilityOps, displayersForType, "none/none"), nullptr);

  // Exclusive choice: only Two keeps the type.
  EXPECT_EQ(FBC(u, FB_UtilityOps, enableTypeExclusively, "Two", "application/x-pfr"), 0);
  EXPECT_STREQ(FBC(u, FB_UtilityOps, displayerForType, "application/x-pfr"), "Two");
  EXPECT_EQ(FBC(u, FB_UtilityOps, disableType, "Two", "application/x-pfr"), 0);
  // Nobody supports it now: the first displayer listing it disabled takes it.
  EXPECT_STREQ(FBC(u, FB_UtilityOps, displayerForType, "application/x-pfr"), "One");
  EXPECT_EQ(FBC(u, FB_UtilityOps, disableType, "Two", "text/none"), -1);
  EXPECT_EQ(FBC(u, FB_UtilityOps, enableTypeExclusively, "Nobody", "x"), -2);

  // A disabled displayer reports no name, so it can no longer be found.
  EXPECT_EQ(FBC(u, FB_UtilityOps, isDisplayerUsable, "One"), 1);
  EXPECT_EQ(FBC(u, FB_UtilityOps, disableDisplayer, "One"), 0);
  EXPECT_EQ(FBC(u, FB_UtilityOps, isDisplayerUsable, "One"), -2);
  EXPECT_EQ(FBC(u, FB_UtilityOps, enableDisplayer, "One"), -2);
}

// ---- module registration and the font path --------------------------------------------------
TEST_F(BrokerFixture, ScanFindsModulesUnderHomeAndEndsOnLinkCycles) {
  cvtest::TempDir home("fbhome");
  cvtest::TempDir d2("fbd2");
  ASSERT_EQ(::mkdir((home / "fonts").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((home / "fonts/sub").c_str(), 0755), 0);
  ASSERT_TRUE(CopyFile(StubModulePath(), home / "fonts/sub/a.so"));
  ASSERT_TRUE(CopyFile(StubModulePath(), d2 / "b.dlm"));
  ASSERT_TRUE(CopyFile(StubModulePath(), d2 / "c.DLM"));  // case counts
  ASSERT_TRUE(cvtest::WriteFile(d2 / "notes.txt", "x"));
  ASSERT_TRUE(cvtest::WriteFile(d2 / "broken.so", "not a library"));
  // A cycle: sub/back points at the folder above it.
  ASSERT_EQ(::symlink((home / "fonts").c_str(), (home / "fonts/sub/back").c_str()), 0);
  const char* oldHome = std::getenv("HOME");
  std::string saved = oldHome ? oldHome : "";
  ::setenv("HOME", home.path().c_str(), 1);
  std::string list = "~/fonts; " + (home / "missing") + " ;" + d2.path();
  int n = FBC(Registry(consumer), FB_DisplayerRegistryOps, scanFontPath, list.c_str());
  if (oldHome) ::setenv("HOME", saved.c_str(), 1);
  EXPECT_EQ(n, 2);
  ASSERT_EQ(broker()->displayers.size(), 2u);
  EXPECT_EQ(broker()->displayers[0]->name, "Stub Displayer a.so");
  EXPECT_EQ(broker()->displayers[1]->name, "Stub Displayer b.dlm");
  EXPECT_EQ(broker()->displayers[0]->mimes.size(), 2u);
  EXPECT_EQ(broker()->displayers[0]->module.size, static_cast<int64_t>(cvtest::ReadFile(StubModulePath()).size()));
  EXPECT_EQ(FBC(Registry(consumer), FB_DisplayerRegistryOps, registerModule, (d2 / "broken.so").c_str()), -1);
  EXPECT_EQ(FBC(Registry(consumer), FB_DisplayerRegistryOps, registerModule, (d2 / "absent.so").c_str()), -1);
  EXPECT_EQ(broker()->displayers.size(), 2u);
}

TEST_F(BrokerFixture, IdleModuleIsUnloadedOnlyWithoutLiveHandles) {
  cvtest::TempDir dir("fbidle");
  std::string path = dir / "idle.so";
  ASSERT_TRUE(CopyFile(StubModulePath(), path));
  ASSERT_EQ(FBC(Registry(consumer), FB_DisplayerRegistryOps, registerModule, path.c_str()), 0);
  ASSERT_TRUE(LibraryLoaded(path));
  FB_Object* rc = XContext(consumer);
  FB_Object* req = MatchInfo(consumer, "StubFace");
  FB_Object* font = FBC(consumer, FB_ConsumerOps, findFont, rc, req, nullptr);
  ASSERT_NE(font, nullptr);
  FbDisplayer* d = broker()->displayers[0];
  EXPECT_EQ(d->liveHandles.size(), 1u);
  // A timer started before the handle was handed out finds a live handle.
  PendingTimers().clear();
  FbRearmIdleCheck(d);
  EXPECT_TRUE(PendingTimers().empty()) << "no timer while a handle lives";
  d->unloadTimer = FE_TimerAdd([](void*) {}, nullptr, 1);  // stale id, cancelled on re-arm
  FbRelease(font);                                         // gives the handle back and re-arms
  ASSERT_EQ(PendingTimers().size(), 1u);
  auto timer = PendingTimers().begin();
  EXPECT_EQ(timer->second.ms, 60000u);
  FireTimer(timer->first);
  EXPECT_FALSE(LibraryLoaded(path));
  EXPECT_EQ(d->object, nullptr);
  EXPECT_EQ(d->name, "Stub Displayer idle.so") << "the record keeps what it knew";
  // The next call loads it again.
  font = FBC(consumer, FB_ConsumerOps, findFont, rc, req, nullptr);
  EXPECT_NE(font, nullptr);
  EXPECT_TRUE(LibraryLoaded(path));
  FbRelease(font);
  FbRelease(req);
  FbRelease(rc);
  PendingTimers().clear();
}

}  // namespace
