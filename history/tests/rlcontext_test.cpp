// Related links: which page addresses may leave the machine, the request
// addresses, the answer stream's tags, and whole lookups against nginx
// serving the answers (its access logs show what was asked).
#include <gtest/gtest.h>
#include "history/tests/fe_doubles.h"
#include "tests/support/nginx_fixture.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "history/ghist.h"
#include "history/rlcontext.h"
#include "history/rlint.h"
#include "history/rlstream.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/protocols/http.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fehistory.h"
#include "runtime/viewcontext.h"

namespace {

ViewContext gBookmarks{};
ViewContextOps gBookmarkOps{};
ViewContext* Bookmarks() { return &gBookmarks; }

int gCallbacks = 0;
void Counted(void*, RL_Context*) { ++gCallbacks; }

// The tree as one text: topics in brackets, "|" separators, "*" details.
std::string Shape(RLNode* items) {
  std::string out;
  for (RLNode* n = items; n; n = RL_ItemNext(n)) {
    if (!out.empty()) out += " ";
    switch (RL_ItemKind(n)) {
      case RL_TOPIC: out += std::string(RL_ItemRawLabel(n)) + "[" + Shape(RL_ItemChildren(n)) + "]"; break;
      case RL_SEPARATOR: out += "|"; break;
      case RL_LINK: out += std::string(RL_ItemRawLabel(n)) + "=" + RL_ItemAddress(n); break;
      case RL_DETAILS: out += std::string("*") + RL_ItemRawLabel(n) + "=" + RL_ItemAddress(n); break;
      default: out += "?";
    }
  }
  return out;
}

class RelatedLinksContext : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    PREF_WriteBool("browser.related.stripQuery", true);
    PREF_WriteString("browser.related.provider", "http://rl.example.com/rl?");
    PREF_WriteString("browser.related.detailsProvider", "http://rl.example.com/details?URL=");
    PREF_WriteString("browser.related.disabledForDomains", "*.secret.org, www.private.com");
    ASSERT_EQ(RL_InitModule(), 1);
    RL_ReadPreferences();
    FE_HistoryOps ops{};
    ops.bookmarkContext = Bookmarks;
    FE_InstallHistoryOps(ops);
    gBookmarks.ops = &gBookmarkOps;
    gCallbacks = 0;
  }
  void TearDown() override {
    for (RL_Context* c : contexts) RL_FreeContext(c);
    RL_ResetSettings();
    RL_ResetModule();
    NET_FreeConverterRegistry();
    FE_ResetHistoryOps();
    GH_Close();  // the pages fetched were recorded as visits
  }
  RL_Context* New() {
    contexts.push_back(RL_NewContext());
    RL_SetCallback(contexts.back(), Counted, nullptr);
    return contexts.back();
  }
  // A context in the middle of a lookup, with the answer stream for it (the
  // load itself never runs).
  NetStream* Answering(RL_Context* c, const char* page) {
    c->pageAddress = page;
    c->request = "http://rl.example.com/rl?" + std::string(page + 7);
    c->requestPart = page + 7;
    c->state = RL_REQUESTING;
    record = NET_AllocURLRecord(c->request.c_str(), 0);
    record->ownerData = c;
    c->pending = record;
    return RL_StreamConverter(31, nullptr, record, nullptr);
  }
  void Feed(NetStream* s, const std::vector<std::string>& blocks) {
    for (const std::string& b : blocks) s->putBlock(s->data, b.data(), static_cast<int32_t>(b.size()));
    s->complete(s->data);
    free(s);
  }
  void EndAnswer(RL_Context* c) {
    c->pending = nullptr;
    NET_ReleaseURLRecord(record);
    record = nullptr;
  }
  std::vector<RL_Context*> contexts;
  URLRecord* record = nullptr;
};

TEST_F(RelatedLinksContext, OnlyDottedWebHostsOutsideTheDisabledDomainsAreSent) {
  struct Case {
    const char* address;
    bool allowed;
  } cases[] = {
      {"http://www.example.com/a", true},
      {"http://intranet/a", false},  // no dot: an intranet host
      {"https://www.example.com/a", false},
      {"ftp://ftp.example.com/", false},
      {"http://user:pw@www.example.com/a", false},
      {"http://www.secret.org/x", false},  // "*.secret.org": any first name part
      {"http://mail.secret.org/x", false},
      {"http://secret.org/x", true},
      {"http://www.private.com/x", false},        // a pattern equal to the host
      {"http://www.private.community/x", false},  // patterns match from the start until one runs out
      {"http://ww.private.com/x", true},
      {"http://www.example.com/www.private.com", true},  // a "/" in the address is a mismatch
  };
  for (const Case& c : cases) EXPECT_EQ(RL_AddressAllowed(c.address), c.allowed) << c.address;
  EXPECT_FALSE(RL_AddressAllowed(("http://www.example.com/" + std::string(78, 'a')).c_str()));  // 101 characters
  EXPECT_TRUE(RL_AddressAllowed(("http://www.example.com/" + std::string(77, 'a')).c_str()));
  // An empty pattern between separators disables nothing.
  PREF_WriteString("browser.related.disabledForDomains", ",,;  ;");
  RL_ReadPreferences();
  EXPECT_TRUE(RL_AddressAllowed("http://www.example.com/a"));
}

TEST_F(RelatedLinksContext, DomainListsAreCheckedEntryByEntry) {
  struct Case {
    const char* list;
    int position;
  } cases[] = {
      {"", -1},
      {"www.example.com", -1},
      {"ab.b-c.d9, host;other", -1},
      {"a1.b", 0},  // a "." right after a digit
      {"good, *.bad.com", 6},
      {"good,,next", 5},
      {"1abc", 0},
      {"ab12", 0},  // a digit right after a digit
      {"a.-b", 0},
      {"ok x_y", 3},
      {"ok,", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(RL_DomainListValid(c.list), c.position) << c.list;
}

TEST_F(RelatedLinksContext, RequestAddressesAreCutAfterTheQueryAndRefusedWhenTooLong) {
  RL_Context* c = New();
  // Until the menu is opened once, nothing is looked up by itself.
  RL_SetAddress(c, "http://www.example.com/search?q=1#top");
  EXPECT_EQ(RL_ContextState(c), RL_WAITING);
  EXPECT_STREQ(RL_RequestAddress(c), "http://rl.example.com/rl?www.example.com/search?");
  RL_SetAddress(c, "http://www.example.com/a#b?c");
  EXPECT_STREQ(RL_RequestAddress(c), "http://rl.example.com/rl?www.example.com/a#");
  PREF_WriteBool("browser.related.stripQuery", false);
  RL_ReadPreferences();
  RL_SetAddress(c, "http://www.example.com/search?q=1");
  EXPECT_STREQ(RL_RequestAddress(c), "http://rl.example.com/rl?www.example.com/search?q=1");
  RL_SetAddress(c, "http://intranet/x");
  EXPECT_EQ(RL_ContextState(c), RL_NOT_ALLOWED);
  EXPECT_STREQ(RL_RequestAddress(c), "");
  EXPECT_STREQ(RL_ItemRawLabel(RL_GetItems(c)), "Nothing available");
  // A provider and page that together pass the request buffer are not sent.
  PREF_WriteString("browser.related.provider", ("http://rl.example.com/" + std::string(250, 'p') + "?").c_str());
  RL_ReadPreferences();
  RL_SetAddress(c, "http://www.example.com/abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(RL_ContextState(c), RL_NOT_ALLOWED);
  EXPECT_STREQ(RL_RequestAddress(c), "");
  // Switched off: the menu says so.
  RL_Disable();
  EXPECT_STREQ(RL_ItemRawLabel(RL_GetItems(c)), "Disabled for this site");
  RL_Enable();
}

TEST_F(RelatedLinksContext, TheAnswerStreamBuildsTheTreeFromWholeTags) {
  RL_Context* c = New();
  NetStream* s = Answering(c, "http://www.example.com/p?q=secret");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->isWriteReady(s->data), 1024u);
  // Tags cut at every block boundary, text between tags, a script address,
  // character references, four topics deep.
  Feed(s, {"<?xml version=\"1.0\"?>\n<Related", "Links>text<Topic name=\"One &amp; ", "Two\"><chi",
           "ld href=\"http://a.example.org/\" name=\"Caf&#233;\"/>",
           "<child instanceOf=\"Separator\"/><child href=\"javascript:alert(1)\" name=\"Script\"/>",
           "<Topic name=\"T2\"><Topic name=\"T3\"><Topic name=\"T4\"><child href=\"http://d/\" name=\"Deep\"/>",
           "</Topic><child href=\"http://e/\" name=\"InT3\"/></Topic></Topic></Topic>",
           "<child href=\"http://b.example.org/\" name=\"B\" extra=\"1\"/></RelatedLinks>"});
  EXPECT_EQ(RL_ContextState(c), RL_COMPLETE);
  EXPECT_EQ(gCallbacks, 1);
  EXPECT_EQ(Shape(c->items),
            "One & Two[Caf\xC3\xA9=http://a.example.org/ | T2[T3[Deep=http://d/ InT3=http://e/]]] "
            "B=http://b.example.org/ | *Detailed List...=http://rl.example.com/details?URL=www.example.com/p");
  EndAnswer(c);

  // A tag longer than 300 characters keeps its first 300 (its attribute is
  // lost); a load that is no longer the pending one adds nothing.
  RL_Context* d = New();
  s = Answering(d, "http://www.example.com/q");
  const std::string longTag = "<child name=\"" + std::string(300, 'x') + "\" href=\"http://x/\"/>";
  Feed(s, {longTag, "<child name=\"ok\" href=\"http://ok/\"/>"});
  EXPECT_EQ(Shape(d->items), "ok=http://ok/");
  EndAnswer(d);
  s = Answering(d, "http://www.example.com/r");
  RL_FreeItems(d->items);
  d->items = nullptr;
  URLRecord* stale = record;
  d->pending = nullptr;
  Feed(s, {"<child name=\"late\" href=\"http://late/\"/>"});
  EXPECT_EQ(d->items, nullptr);
  // Not requesting: no stream.
  d->pending = stale;
  d->state = RL_COMPLETE;
  EXPECT_EQ(RL_StreamConverter(31, nullptr, stale, nullptr), nullptr);
  EndAnswer(d);
}

TEST_F(RelatedLinksContext, LabelsAreShownInTheWindowCharset) {
  RLNode* n = RL_NewNode(strdup("Caf\xC3\xA9"), strdup("http://c/"));
  EXPECT_STREQ(RL_ItemLabel(n, 2), "Caf\xE9");  // ISO-8859-1
  EXPECT_STREQ(RL_ItemLabel(n, 290), "Caf\xC3\xA9");
  RLNode* bare = RL_NewNode(nullptr, nullptr);
  EXPECT_STREQ(RL_ItemLabel(bare, 290), "--");
  bare->kind = 9;
  EXPECT_EQ(RL_ItemLabel(bare, 290), nullptr);
  RL_FreeItems(n);
  RL_FreeItems(bare);
}

// ---- Lookups against nginx -----------------------------------------------------------

class RelatedLinksServer : public RelatedLinksContext {
 protected:
  void SetUp() override {
    RelatedLinksContext::SetUp();
    NET_RegisterHTTPModule();
    const std::string logs = nginx.dir();
    ASSERT_TRUE(nginx.Start({"access_log " + logs +
                                 "/a.log; location = /rl { default_type text/xml; "
                                 "try_files /a/$args /a/default =404; }",
                             "access_log " + logs +
                                 "/b.log; location = /rl { default_type text/xml; "
                                 "try_files /b/default =404; }"}))
        << nginx.error();
    provider = nginx.url(0) + "/rl?";
    PREF_WriteString("browser.related.provider", provider.c_str());
    PREF_WriteString("browser.related.detailsProvider", (nginx.url(0) + "/details?URL=").c_str());
    RL_ReadPreferences();
    Answer("a/default", "<RelatedLinks><child href=\"http://x.example.org/\" name=\"X\"/></RelatedLinks>");
    Answer("b/default", "<RelatedLinks><child href=\"http://y.example.org/\" name=\"Y\"/></RelatedLinks>");
  }
  void Answer(const std::string& file, const std::string& text) {
    const std::string path = nginx.root() + "/" + file;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(cvtest::WriteFile(path, text));
  }
  // Polls until `count` callbacks were made in all.
  void WaitForCallbacks(int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (gCallbacks < count && std::chrono::steady_clock::now() < deadline)
      if (NET_PollConnections(-1, 2) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    char* diagnostics = NET_ConnectionDiagnostics();
    const std::string active = diagnostics ? diagnostics : "";
    free(diagnostics);
    ASSERT_GE(gCallbacks, count) << active;
  }
  // The request lines a server logged, once it logged `count` of them: the
  // server writes its line after the answer went out, so the client may
  // have its answer first.
  std::vector<std::string> Requests(const char* log, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      std::vector<std::string> lines;
      const std::string text = cvtest::ReadFile(nginx.dir() + "/" + log);
      size_t at = 0;
      while ((at = text.find("\"GET ", at)) != std::string::npos) {
        size_t end = text.find(" HTTP/", at);
        lines.push_back(text.substr(at + 5, end - at - 5));
        at = end;
      }
      if (lines.size() >= count || std::chrono::steady_clock::now() > deadline) return lines;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  cvtest::Nginx nginx;
  std::string provider;
};

TEST_F(RelatedLinksServer, ThreePagesLookUpByThemselvesOnceTheMenuWasOpenedTheFourthWaits) {
  RL_Context* first = New();
  RL_SetAddress(first, "http://intranet/a");
  RL_SetAddress(first, "http://www.example.com/one");
  EXPECT_EQ(RL_ContextState(first), RL_WAITING);
  // Opening the menu starts the lookup; its answer is the menu. (A loopback
  // answer may already be in when the call returns.)
  RLNode* shown = RL_GetItems(first);
  ASSERT_NE(shown, nullptr);
  if (RL_ItemKind(shown) != RL_LINK) {
    EXPECT_STREQ(RL_ItemRawLabel(shown), "Retrieving data");
  }
  EXPECT_EQ(RL_StartingLookups(), 0);
  WaitForCallbacks(2);  // the stream's close and the load's end
  EXPECT_EQ(Shape(RL_GetItems(first)),
            "X=http://x.example.org/ | *Detailed List...=" + nginx.url(0) + "/details?URL=www.example.com/one");

  RL_Context* second = New();
  const char* pages[] = {"http://www.example.com/1", "http://www.example.com/2?q", "http://www.example.com/3"};
  for (const char* page : pages) {
    const int before = gCallbacks;
    RL_SetAddress(second, page);
    const RL_State state = RL_ContextState(second);
    EXPECT_TRUE(state == RL_REQUESTING || state == RL_COMPLETE) << page << " " << int(state);
    WaitForCallbacks(before + 2);
    EXPECT_EQ(Shape(second->items).substr(0, 25), "X=http://x.example.org/ |");
  }
  RL_SetAddress(second, "http://www.example.com/4");
  EXPECT_EQ(RL_ContextState(second), RL_WAITING);
  // The items of the page before stay until the next page comes.
  EXPECT_NE(second->previousItems, nullptr);
  EXPECT_EQ(Requests("a.log", 4), (std::vector<std::string>{"/rl?www.example.com/one", "/rl?www.example.com/1",
                                                            "/rl?www.example.com/2?", "/rl?www.example.com/3"}));
}

TEST_F(RelatedLinksServer, AnAnswerMovesLaterRequestsAndNamesAboutPages) {
  Answer("a/www.example.com/start",
         "<?rls relatedLinksServer=\"" + nginx.url(1) +
             "/rl?\"?><RelatedLinks><aboutPage href=\"http://www.about.org/info/*\"/>"
             "<Topic name=\"T\"><child href=\"http://t.example.org/\" name=\"T1\"/></Topic></RelatedLinks>");
  RL_Config().startingLookups = 0;  // as after the menu was opened once
  RL_Context* c = New();
  RL_SetAddress(c, "http://www.example.com/start");
  WaitForCallbacks(2);
  EXPECT_EQ(Shape(RL_GetItems(c)).substr(0, 29), "T[T1=http://t.example.org/] |");
  // The about page's own address is not sent: its entry's page part is.
  RL_SetAddress(c, "http://www.about.org/info/deep/page.html");
  EXPECT_EQ(std::string(RL_RequestAddress(c)), nginx.url(1) + "/rl?www.example.com/start");
  WaitForCallbacks(4);
  RL_SetAddress(c, "http://www.about.org/other");
  EXPECT_EQ(std::string(RL_RequestAddress(c)), nginx.url(1) + "/rl?www.about.org/other");
  WaitForCallbacks(6);
  EXPECT_EQ(Requests("a.log", 1), (std::vector<std::string>{"/rl?www.example.com/start"}));
  EXPECT_EQ(Requests("b.log", 2), (std::vector<std::string>{"/rl?www.example.com/start", "/rl?www.about.org/other"}));
  EXPECT_EQ(Shape(c->items).substr(0, 23), "Y=http://y.example.org/");
  // A server outside the web is not taken.
  RL_Context* d = New();
  NetStream* s = Answering(d, "http://www.example.com/p");
  Feed(s, {"<?rls relatedLinksServer=\"file:///etc/?\"?>"});
  EndAnswer(d);
  RL_SetAddress(c, "http://www.example.com/again");
  EXPECT_EQ(std::string(RL_RequestAddress(c)), nginx.url(1) + "/rl?www.example.com/again");
}

TEST_F(RelatedLinksServer, AFailedLoadEndsWithTheCallbackAndNothingAvailable) {
  nginx.Stop();
  RL_Config().startingLookups = 0;
  RL_Context* c = New();
  RL_SetAddress(c, "http://www.example.com/gone");
  WaitForCallbacks(1);
  EXPECT_EQ(RL_ContextState(c), RL_COMPLETE);
  EXPECT_STREQ(RL_ItemRawLabel(RL_GetItems(c)), "Nothing available");
  // A context freed while its lookup runs hears nothing of it.
  RL_Context* gone = RL_NewContext();
  RL_SetAddress(gone, "http://www.example.com/freed");
  RL_FreeContext(gone);
  for (int i = 0; i < 200; ++i) NET_PollConnections(-1, 2);
  EXPECT_EQ(gCallbacks, 1);
}

}  // namespace
