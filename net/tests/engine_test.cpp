// The load engine with fake protocol modules: limits and the wait queue,
// rewrites of the address before dispatch, the module's results.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "net/netengine.h"
#include "net/neterror.h"
#include "net/netprefs.h"
#include "net/neturlutil.h"
#include "nettest.h"

using namespace nettest;

namespace {

// Drives NET_BeginURLLoad from the caller's side and judges the engine by what it leaves behind:
// return values, recorded exits, alerts, the module log, the wait queue and the processing count.
// A test uses SetBehaviour to give an address a pair of functions, the first run when the module
// loads and the second at a poll, and this must happen before the load begins because the first
// may run inside NET_BeginURLLoad. A module function returns 0 to stay active or a negative value
// to end, with the reason in the entry's status. FillProcessing occupies slots with "busy"
// addresses, and Loaded hides those so that a test sees its own loads.
class LoadEngine : public EngineTest {
 protected:
  // Starts n loads that stay active; each finishes at the next mode-0 poll.
  void FillProcessing(int n, ViewContext* cx) {
    for (int i = 0; i < n; ++i) {
      // Numbering starts at 0 on each call, so a second call in the same test would reuse the
      // addresses of the first.
      std::string address = "http://busy/" + std::to_string(i);
      SetBehaviour(address, {[](ConnectionEntry* e) {
                               e->serviceAlways = 1;
                               return 0;
                             },
                             [](ConnectionEntry* e) {
                               // Status 0 with a negative return is an end without an error; the
                               // status, not the -1, says how the load went.
                               e->status = 0;
                               return -1;
                             }});
      // A failed ASSERT here leaves this helper only, not the calling test, so a test that relies
      // on n slots being taken should check NET_ProcessingCount() itself.
      ASSERT_EQ(NET_BeginURLLoad(Make(address.c_str()), 1, cx, RecordExit), 0);
    }
  }
  std::vector<std::string> Loaded() {
    std::vector<std::string> out;
    for (const std::string& line : ModuleLog())
      if (line.rfind("load ", 0) == 0 && line.find("busy") == std::string::npos) out.push_back(line.substr(5));
    return out;
  }
};

TEST_F(LoadEngine, SixteenthLoadWaitsUnlessItIsCacheOnly) {
  Window& w = NewWindow();
  FillProcessing(15, &w.cx);
  EXPECT_EQ(NET_ProcessingCount(), 15);
  // A queued load also returns 0, so the result alone cannot tell waiting from started; the queue
  // size and the empty module log do.
  EXPECT_EQ(NET_BeginURLLoad(Make("http://h/16"), 1, &w.cx, RecordExit), 0);
  EXPECT_EQ(NET_WaitQueue()->loads.size(), 1u);
  EXPECT_TRUE(Loaded().empty());
  // 0x80 skips the limit: it runs at once, and ends since no cached copy exists.
  EXPECT_EQ(NET_BeginURLLoad(Make("http://h/cached"), 1 | FO_CACHE_ONLY, &w.cx, RecordExit), NET_NOT_IN_CACHE);
  // The exit is recorded before NET_BeginURLLoad returns, so no poll is needed to see it.
  ASSERT_EQ(Exits().size(), 1u);
  EXPECT_EQ(Exits()[0].status, NET_NOT_IN_CACHE);
  // The load that ended gave nothing to the queue: 15 are still active and the sixteenth still
  // waits.
  EXPECT_EQ(NET_ProcessingCount(), 15);
  EXPECT_EQ(NET_WaitQueue()->loads.size(), 1u);
}

TEST_F(LoadEngine, QueuedPagesLeaveNewestFirstAndBeforeImages) {
  Window& w = NewWindow();
  FillProcessing(15, &w.cx);
  NET_BeginURLLoad(Make("http://h/imageA"), FO_INTERNAL_IMAGE, &w.cx, RecordExit);
  NET_BeginURLLoad(Make("http://h/pageB"), FO_PRESENT, &w.cx, RecordExit);
  // The extra FO_CACHE_AND bit must not hide that this is an image. If the whole format were
  // compared, the load would be queued like a page, ahead of imageA.
  NET_BeginURLLoad(Make("http://h/imageC"), FO_INTERNAL_IMAGE | FO_CACHE_AND, &w.cx, RecordExit);
  NET_BeginURLLoad(Make("http://h/pageD"), FO_PRESENT, &w.cx, RecordExit);
  std::vector<std::string> queued;
  for (WaitingLoad* l : NET_WaitQueue()->loads) queued.push_back(l->record->address);
  // Pages go to the head and images to the tail, so the queue grows as A, then B A, then B A C,
  // then D B A C.
  EXPECT_EQ(queued,
            (std::vector<std::string>{"http://h/pageD", "http://h/pageB", "http://h/imageA", "http://h/imageC"}));
  // Each finished load starts one waiting load, the pages first. (An image
  // tried while all slots are taken goes back to the tail.)
  for (int i = 0; i < 4; ++i) NET_PollConnections(12345, 0);
  std::vector<std::string> loaded = Loaded();
  ASSERT_EQ(loaded.size(), 4u);
  // Only the two pages have a fixed place in the log; the images may change order when one is put
  // back at the tail.
  EXPECT_EQ(loaded[0], "http://h/pageD");
  EXPECT_EQ(loaded[1], "http://h/pageB");
  EXPECT_TRUE(NET_WaitQueue()->loads.empty());
  // Nineteen loads were begun and four have ended, which leaves 15 active and none waiting.
  EXPECT_EQ(NET_ProcessingCount(), 15);
}

TEST_F(LoadEngine, HeadRequestsOnlyForFileAndHTTP) {
  Window& w = NewWindow();
  // The method causes the refusal, not the scheme. It is reported twice, as the return value and
  // through the exit routine, and takes no slot.
  EXPECT_EQ(NET_BeginURLLoad(Make("ftp://h/f", URL_HEAD), 1, &w.cx, RecordExit), NET_UNRECOGNIZED_URL);
  ASSERT_EQ(Exits().size(), 1u);
  EXPECT_EQ(Exits()[0].status, NET_UNRECOGNIZED_URL);
  EXPECT_EQ(NET_ProcessingCount(), 0);
  EXPECT_EQ(NET_BeginURLLoad(Make("http://h/", URL_HEAD), 1, &w.cx, RecordExit), 0);
  EXPECT_EQ(NET_ProcessingCount(), 1);
}

TEST_F(LoadEngine, ViewSourceLoadsTheInnerAddressForTheSourceView) {
  Window& w = NewWindow();
  // Starts at a value the load does not use, so the check below fails if the module never runs.
  // The behaviour keeps a reference to this local and must not outlive it.
  OutputFormat seen = -1;
  SetBehaviour("http://h/", {[&seen](ConnectionEntry* e) {
                               seen = e->format;
                               return 0;
                             },
                             nullptr});
  URLRecord* r = Make("view-source:http://h/");
  EXPECT_EQ(NET_BeginURLLoad(r, FO_PRESENT, &w.cx, RecordExit), 0);
  EXPECT_EQ(Loaded(), std::vector<std::string>{"http://h/"});
  // FO_PRESENT was asked for, but the module sees FO_VIEW_SOURCE: the prefix leaves the address
  // and turns into the output format.
  EXPECT_EQ(seen, FO_VIEW_SOURCE);
  EXPECT_TRUE(r->noMemCacheReuse);
  // The address behind the prefix is judged as well, so a javascript: address cannot be loaded by
  // wrapping it.
  EXPECT_EQ(NET_BeginURLLoad(Make("view-source:javascript:1"), FO_PRESENT, &w.cx, RecordExit), NET_UNRECOGNIZED_URL);
  // A wrapped wysiwyg: address gives up its source address.
  URLRecord* wrapped = Make("view-source:wysiwyg://3/http://h/src");
  EXPECT_EQ(NET_BeginURLLoad(wrapped, FO_PRESENT, &w.cx, RecordExit), 0);
  EXPECT_STREQ(wrapped->address, "http://h/src");
}

TEST_F(LoadEngine, ProxiesTakeTheirProtocolsThroughHTTP) {
  Window& w = NewWindow();
  // The first argument selects the protocol: the cases below show 0 serving ftp, 2 serving http
  // and urn, and 3 serving https and the news tunnel.
  NET_SetProxy(0, "ftpproxy:3128");
  NET_SetProxy(2, "webproxy:8080");
  NET_SetProxy(3, "sslproxy:443");
  struct Case {
    const char* address;
    int kind;
    const char* proxy;
  } cases[] = {
      {"http://h/", URL_HTTP, "webproxy:8080"},  {"ftp://h/f", URL_HTTP, "ftpproxy:3128"},
      {"https://h/", URL_HTTP, "sslproxy:443"},  {"gopher://h/", URL_GOPHER, nullptr},
      {"news:group", URL_NEWS, "sslproxy:443"},  // the news module's tunnel
      {"urn:isbn:1", URL_HTTP, "webproxy:8080"},
  };
  for (const Case& c : cases) {
    URLRecord* r = Make(c.address);
    ASSERT_EQ(NET_BeginURLLoad(r, 1, &w.cx, RecordExit), 0) << c.address;
    ConnectionEntry* e = NET_FindConnectionEntry(r);
    ASSERT_NE(e, nullptr) << c.address;
    EXPECT_EQ(e->kind, c.kind) << c.address;
    // EXPECT_STREQ accepts null only against null, so the gopher case also proves that no proxy
    // was put on the entry.
    EXPECT_STREQ(e->proxyHost, c.proxy) << c.address;
  }
  // An nfs address has no module of its own and depends on the HTTP proxy, so taking that proxy
  // away makes the load fail with an alert that names the address.
  NET_SetProxy(2, nullptr);
  EXPECT_EQ(NET_BeginURLLoad(Make("nfs://h/x"), 1, &w.cx, RecordExit), NET_UNRECOGNIZED_URL);
  ASSERT_FALSE(Alerts().empty());
  EXPECT_EQ(Alerts().back(), "NFS URLs not internally supported, use an HTTP proxy server: nfs://h/x");
}

TEST_F(LoadEngine, BareTextsGetAScheme) {
  struct Case {
    const char* typed;
    const char* loaded;
  } cases[] = {
      {"a.b", "http://a.b/"},       {"  a.b  ", "http://a.b/"},         {"ftp.b", "ftp://ftp.b"},  {"ftp", "ftp://ftp"},
      {"ftpx.b", "http://ftpx.b/"}, {"gopher.b", "gopher://gopher.b/"}, {"/tmp/x", "file:/tmp/x"},
  };
  Window& w = NewWindow();
  for (const Case& c : cases) {
    URLRecord* r = Make(c.typed);
    // Only the rewritten address matters here, so any result that is not negative will do.
    EXPECT_GE(NET_BeginURLLoad(r, FO_PRESENT, &w.cx, RecordExit), 0) << c.typed;
    // Blanks are trimmed, then the whole first label picks the scheme: "ftp.b" becomes ftp, but
    // "ftpx.b" falls through to http. A leading slash gives a file address. The http and gopher
    // results gain a closing slash, the ftp and file ones do not.
    EXPECT_STREQ(r->address, c.loaded) << c.typed;
  }
  // Words are a keyword search; without a search address they are no address.
  URLRecord* words = Make("two words");
  EXPECT_EQ(NET_BeginURLLoad(words, FO_PRESENT, &w.cx, RecordExit), NET_UNRECOGNIZED_URL);
  // Must stop the test when null, since strstr may not be given a null pointer.
  ASSERT_NE(words->errorText, nullptr);
  EXPECT_NE(strstr(words->errorText, "two words"), nullptr);
  // A window whose stop is pending refuses typed text.
  w.cx.interruptPending = 1;
  // Loads from the cases above may still be active, so the count is compared with its value before
  // the call and not with zero.
  int processing = NET_ProcessingCount();
  EXPECT_EQ(NET_BeginURLLoad(Make("c.d"), FO_PRESENT, &w.cx, RecordExit), NET_INTERRUPTED);
  EXPECT_EQ(NET_ProcessingCount(), processing);
}

TEST_F(LoadEngine, CachedCopiesServeUnlessTheyMustBeChecked) {
  Window& w = NewWindow();
  // Makes every address look as if the disk cache held it, so the record's fields, the check mode
  // and the format alone decide between the copy and the server.
  netengine::S().cacheLookup = [](URLRecord*, ViewContext*) { return int{URL_DISK_CACHE}; };
  const time_t now = time(nullptr);
  struct Case {
    const char* name;
    std::function<void(URLRecord*)> setup;
    // Mode 1 checks with the server every time and 2 never does, unless the record says otherwise.
    // In the rows with 0, the dates on the record decide.
    int checkMode;
    OutputFormat format;
    int kind;
  } cases[] = {
      {"last-modified known", [](URLRecord* r) { r->lastModified = 1000; }, 0, 1, URL_DISK_CACHE},
      {"last-modified missing", [](URLRecord*) {}, 0, 1, URL_HTTP},
      {"last-modified missing, not shown", [](URLRecord*) {}, 0, 5, URL_DISK_CACHE},
      {"copy wanted", [](URLRecord* r) { r->useCachedCopy = 1; }, 1, 1, URL_DISK_CACHE},
      {"cache only", [](URLRecord*) {}, 1, 1 | FO_CACHE_ONLY, URL_DISK_CACHE},
      {"partial copy", [](URLRecord* r) { r->useCachedCopy = 0, r->fullLength = 10, r->contentLength = 5; }, 2, 1,
       URL_HTTP},
      {"forced reload", [](URLRecord* r) { r->reloadMethod = 2, r->lastModified = 1000; }, 2, 1, URL_HTTP},
      {"expired", [now](URLRecord* r) { r->expires = now - 10, r->lastModified = 1000; }, 0, 1, URL_HTTP},
      {"not expired", [now](URLRecord* r) { r->expires = now + 100; }, 1, 1, URL_DISK_CACHE},
      {"never check", [](URLRecord*) {}, 2, 1, URL_DISK_CACHE},
      {"from history", [](URLRecord* r) { r->fromHistory = 1; }, 1, 1, URL_DISK_CACHE},
      {"check every time", [](URLRecord* r) { r->lastModified = 1000; }, 1, 1, URL_HTTP},
  };
  int n = 0;
  // Some rows set the record against the mode to show which wins. A copy with 5 of 10 bytes and a
  // forced reload go to the server even in mode 2; a wanted copy, one from history or one not yet
  // expired is used even in mode 1.
  for (const Case& c : cases) {
    URLRecord* r = Make(("http://h/" + std::to_string(n++)).c_str());
    // Each row starts with a file name on the record, so finding it null later means that the
    // engine removed it.
    r->cacheFileName = strdup("cache.file");
    c.setup(r);
    NET_SetCacheCheckMode(c.checkMode);
    ASSERT_EQ(NET_BeginURLLoad(r, c.format, &w.cx, RecordExit), 0) << c.name;
    ConnectionEntry* e = NET_FindConnectionEntry(r);
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->kind, c.kind) << c.name;
    // A reload that goes past the cache must also take the old copy's file name off the record.
    if (c.kind == URL_HTTP && c.checkMode != 0 && r->reloadMethod) {
      EXPECT_EQ(r->cacheFileName, nullptr) << c.name;
    }
    if (c.format & FO_CACHE_ONLY) {
      // The cache-only bit is used up on the way: 1 | FO_CACHE_ONLY goes in and 1 | FO_CACHE_AND
      // reaches the entry.
      EXPECT_EQ(e->format, 1 | FO_CACHE_AND) << c.name;
    }
  }
  // With tracing on, each decision is shown with the address.
  NET_SetCacheTracing(true);
  // The last row left mode 1 behind. The text expected below belongs to mode 0, with a record that
  // has no last-modified date.
  NET_SetCacheCheckMode(0);
  Alerts().clear();
  NET_BeginURLLoad(Make("http://h/traced"), 1, &w.cx, RecordExit);
  EXPECT_EQ(Alerts(), std::vector<std::string>{
                          "Checking server to verify cache entry\nbecause last_modified missing:\nhttp://h/traced"});
}

TEST_F(LoadEngine, PerWindowConnectionLimit) {
  Window& w = NewWindow();
  Window& other = NewWindow();
  // Raises the count of open connections by hand; with it, the four loads started next use up this
  // window's share.
  NET_AddOpenConnections(4);
  for (int i = 0; i < 4; ++i) NET_BeginURLLoad(Make(("http://h/" + std::to_string(i)).c_str()), 1, &w.cx, RecordExit);
  EXPECT_EQ(NET_BeginURLLoad(Make("http://h/fifth"), 1, &w.cx, RecordExit), 0);
  EXPECT_EQ(NET_WaitQueue()->loads.size(), 1u);
  NET_BeginURLLoad(Make("file:/tmp/x"), 1, &w.cx, RecordExit);
  NET_BeginURLLoad(Make("http://h/elsewhere"), 1, &other.cx, RecordExit);
  // Still only the fifth load waits: the limit holds back neither a file load nor another window's
  // HTTP load.
  EXPECT_EQ(NET_WaitQueue()->loads.size(), 1u);
  std::vector<std::string> loaded = Loaded();
  // Four loads, the file and the other window's page make six; the fifth page is not among them.
  EXPECT_EQ(loaded.size(), 6u);
  EXPECT_EQ(loaded[4], "file:/tmp/x");
}

TEST_F(LoadEngine, KindsWithoutAModuleAreUnrecognised) {
  Window& w = NewWindow();
  URLRecord* r = Make("wais://h/x");
  EXPECT_EQ(NET_BeginURLLoad(r, 1, &w.cx, RecordExit), NET_NO_WAIS_PROXY);
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_EQ(Exits().back().status, 0);  // an alert-only end: the entry's status
  URLRecord* ldap = Make("ldap://h/o=x");
  EXPECT_EQ(NET_BeginURLLoad(ldap, 1, &w.cx, RecordExit), NET_UNRECOGNIZED_URL);
  EXPECT_EQ(Exits().back().status, NET_UNRECOGNIZED_URL);
  ASSERT_NE(ldap->errorText, nullptr);
  EXPECT_NE(strstr(ldap->errorText, "ldap://h/o=x"), nullptr);
  URLRecord* icon = Make("internal-icon-show-x");
  EXPECT_EQ(NET_BeginURLLoad(icon, 1, &w.cx, RecordExit), NET_UNRECOGNIZED_URL);
  // This kind is refused without a text, unlike the ldap address above, whose text names the
  // address.
  EXPECT_EQ(icon->errorText, nullptr);
  // POP3 needs a load started by the mail library.
  URLRecord* pop = Make("pop3://h");
  EXPECT_EQ(NET_BeginURLLoad(pop, 1, &w.cx, RecordExit), NET_UNRECOGNIZED_URL);
  URLRecord* internal = Make("pop3://h/");
  internal->internalLoad = 1;
  EXPECT_EQ(NET_BeginURLLoad(internal, 1, &w.cx, RecordExit), 0);
  // Of all the loads begun here only the last holds a slot, so the refused ones left nothing
  // behind.
  EXPECT_EQ(NET_ProcessingCount(), 1);
}

TEST_F(LoadEngine, ModuleResultsDecideTheEnd) {
  Window& w = NewWindow();
  // A redirect restarts the load with the record's new address.
  SetBehaviour("http://h/old", {[](ConnectionEntry* e) {
                                  // The record owns its address as malloc memory, so the old
                                  // string is freed and the new one comes from strdup.
                                  free(e->record->address);
                                  e->record->address = strdup("http://h/new");
                                  // The status turns the -1 into a restart; with an error code
                                  // there instead, the same return value would end the load.
                                  e->status = NET_REDIRECTED;
                                  return -1;
                                },
                                nullptr});
  EXPECT_EQ(NET_BeginURLLoad(Make("http://h/old"), 1, &w.cx, RecordExit), 0);
  EXPECT_EQ(Loaded(), (std::vector<std::string>{"http://h/old", "http://h/new"}));
  // A redirect is not an end, so the caller has heard nothing yet and one load is still active.
  EXPECT_TRUE(Exits().empty());
  EXPECT_EQ(NET_ProcessingCount(), 1);

  // Not modified: the cached copy is asked for next.
  URLRecord* cached = Make("http://h/304");
  SetBehaviour("http://h/304", {[](ConnectionEntry* e) {
                                  // Answers both passes. The first finds useCachedCopy unset and
                                  // reports not modified; the engine sets the flag and loads
                                  // again, and this time the 0 keeps the load active.
                                  e->status = e->record->useCachedCopy ? 0 : NET_NOT_MODIFIED;
                                  return e->record->useCachedCopy ? 0 : -1;
                                },
                                nullptr});
  EXPECT_EQ(NET_BeginURLLoad(cached, 1, &w.cx, RecordExit), 0);
  EXPECT_TRUE(cached->useCachedCopy);

  // A file address naming a host is served by FTP.
  SetBehaviour("file://host/x",
               {[](ConnectionEntry* e) { return e->kind == URL_FILE ? NET_FILE_IS_ON_HOST : 0; }, nullptr});
  EXPECT_EQ(NET_BeginURLLoad(Make("file://host/x"), 1, &w.cx, RecordExit), 0);
  EXPECT_EQ(ModuleLog().back(), "load file://host/x");
  // The address is the same on both passes; only the entry's kind moved from URL_FILE to URL_FTP,
  // which is why the behaviour returns 0 the second time.
  EXPECT_EQ(NET_FindConnectionEntry(records.back())->kind, URL_FTP);

  // A failure ends the load once with the module's status.
  SetBehaviour("http://h/fail", {[](ConnectionEntry* e) {
                                   e->status = NET_CONNECT_REFUSED;
                                   return -1;
                                 },
                                 nullptr});
  int before = NET_ProcessingCount();
  EXPECT_EQ(NET_BeginURLLoad(Make("http://h/fail"), 1, &w.cx, RecordExit), -1);
  // The loads begun earlier in this test are still active, so this failure is the first exit
  // recorded.
  ASSERT_EQ(Exits().size(), 1u);
  EXPECT_EQ(Exits()[0].status, NET_CONNECT_REFUSED);
  EXPECT_EQ(NET_ProcessingCount(), before);

  // Offline: an alert for a browser window, the load ends with -438.
  SetBehaviour("http://h/offline", {[](ConnectionEntry* e) {
                                      e->status = NET_OFFLINE;
                                      return -1;
                                    },
                                    nullptr});
  // Here the offline status itself is returned, whereas the refused connection above returned the
  // module's -1.
  EXPECT_EQ(NET_BeginURLLoad(Make("http://h/offline"), 1, &w.cx, RecordExit), NET_OFFLINE);
  EXPECT_EQ(Exits().back().status, NET_OFFLINE);
  ASSERT_FALSE(Alerts().empty());
  EXPECT_EQ(Alerts().back().rfind("Corvanis was unable to connect to the network because", 0), 0u);
}

TEST_F(LoadEngine, MailFormsAskFirstWhenWarned) {
  Window& w = NewWindow();
  w.confirmAnswer = false;
  URLRecord* r = Make("mailto:a@b", URL_POST);
  r->mailtoFormConfirm = 1;
  NET_SetMailtoFormWarning(true);
  // The answer no ends the load before any module runs: one exit, no slot taken and nothing in the
  // module log.
  EXPECT_EQ(NET_BeginURLLoad(r, 1, &w.cx, RecordExit), NET_INTERRUPTED);
  ASSERT_EQ(Exits().size(), 1u);
  EXPECT_EQ(Exits()[0].status, NET_INTERRUPTED);
  ASSERT_FALSE(w.calls.empty());
  EXPECT_EQ(w.calls[0].rfind("askConfirm This form is being submitted via e-mail.", 0), 0u);
  EXPECT_EQ(NET_ProcessingCount(), 0);
  EXPECT_TRUE(Loaded().empty());
}

TEST_F(LoadEngine, InsecureSubmissionAsksThroughTheTransitionAlert) {
  Window& w = NewWindow();
  w.confirmAnswer = false;
  EXPECT_EQ(NET_BeginURLLoad(Make("http://h/form", URL_POST), 65, &w.cx, RecordExit), NET_INTERRUPTED);
  EXPECT_EQ(w.calls[0], "askConfirm transition 2");
  EXPECT_EQ(NET_ProcessingCount(), 0);
  w.calls.clear();
  // The window would still answer no, so the result 0 is a second sign that nothing was asked for
  // the https address.
  EXPECT_EQ(NET_BeginURLLoad(Make("https://h/form", URL_POST), 65, &w.cx, RecordExit), 0);
  EXPECT_EQ(w.Count("askConfirm transition 2"), 0);
}

TEST_F(LoadEngine, DisabledLoadsRunNothing) {
  Window& w = NewWindow();
  NET_DisableLoads();
  EXPECT_EQ(NET_BeginURLLoad(Make("http://h/"), 1, &w.cx, RecordExit), -1);
  // The caller gets -1 and no exit call, so it must not wait for its exit routine to clean up.
  EXPECT_TRUE(Exits().empty());
  EXPECT_TRUE(Loaded().empty());
}

TEST_F(LoadEngine, ExitRoutineRunsPreExitFirstAndNamesNewEditorDocuments) {
  Window& w = NewWindow();
  w.cx.isEditor = 1;
  // Static because the routines are plain function pointers: a lambda that captures a local could
  // not be converted to one. It outlives the test, hence the clear before use.
  static std::vector<std::string> order;
  order.clear();
  URLRecord* r = Make("about:editfilenew");
  r->preExitRoutine = [](URLRecord*, int32_t, ViewContext*) { order.push_back("pre"); };
  NET_RunExitRoutine(
      [](URLRecord* rec, int32_t, ViewContext*) { order.push_back(std::string("exit ") + rec->address); }, r, 0, 1,
      &w.cx);
  EXPECT_EQ(order, (std::vector<std::string>{"pre", "exit file:///Untitled"}));
  // Cleared after its call, so a second pass over the same record cannot run it again.
  EXPECT_EQ(r->preExitRoutine, nullptr);
  EXPECT_TRUE(w.cx.editorNewDocument);
  EXPECT_EQ(w.Count("updateStopButton"), 1);
}

}  // namespace
