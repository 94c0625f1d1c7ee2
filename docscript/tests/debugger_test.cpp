// The outside script debugger, found as a fixture library on the search
// path (built beside the tests); the converter's streams are the shared
// doubles that record what reaches them.
#include <gtest/gtest.h>
#include "docscript/tests/lktest.h"
#include "tests/support/script_doubles.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "docscript/lkscript.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/rtlibrary.h"

// Streams are made the network library's way, without its registry (the
// shared doubles record what reaches the converter's streams).
NetStream* NET_MakeStream(const char* name, NetStreamPutBlock putBlock, NetStreamComplete complete,
                          NetStreamAbort abort, NetStreamWriteReady isWriteReady, void* data, ViewContext* context) {
  auto* s = static_cast<NetStream*>(calloc(1, sizeof(NetStream)));
  *s = NetStream{name, context, data, isWriteReady, putBlock, complete, abort, 0};
  return s;
}

namespace {

URLRecord* Record(const char* address) { return NET_AllocURLRecord(address, 0); }

TEST(ScriptDebugger, WithoutTheLibraryLoadsGoStraightToTheirConverter) {
  PR_LibrarySetSearchPath("/nonexistent/a:" CV_JSD_PARTIAL_DIR "/../no-such-dir");
  EXPECT_FALSE(lk_LoadDebugger());
  int runtime;
  lk_StartDebugger(reinterpret_cast<ScriptRuntime*>(&runtime));
  EXPECT_FALSE(lk_DebuggerAttached());
  URLRecord* r = Record("http://h/page.html");
  NetStream* s = lk_DebuggerStreamFor(FO_PRESENT, r, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->name, "recorder");
  s->complete(s->data);  // the stream's record goes with its end
  free(s);
  NET_ReleaseURLRecord(r);
}

TEST(ScriptDebugger, ALibraryMissingAnEntryPointIsNotUsed) {
  PR_LibrarySetSearchPath(CV_JSD_PARTIAL_DIR ":" CV_JSD_DIR);
  // The first directory that has the file decides; its library lacks a call.
  EXPECT_FALSE(lk_LoadDebugger());
  int runtime;
  lk_StartDebugger(reinterpret_cast<ScriptRuntime*>(&runtime));
  EXPECT_FALSE(lk_DebuggerAttached());
}

TEST(ScriptDebugger, AttachedItSeesSourcesAndEveryStreamedBlockAndHowTheLoadEnded) {
  // A directory given with a trailing "/" is joined without a second one.
  PR_LibrarySetSearchPath("/nonexistent/a:" CV_JSD_DIR "/");
  ASSERT_TRUE(lk_LoadDebugger());
  RtLibrary* fixture = PR_LibraryOpen(CV_JSD_DIR "/libjsd.so");
  ASSERT_NE(fixture, nullptr);
  auto log = reinterpret_cast<const char* (*)()>(PR_LibrarySymbol("jsd_fixture_log", fixture));
  ASSERT_NE(log, nullptr);
  int runtime;
  lk_StartDebugger(reinterpret_cast<ScriptRuntime*>(&runtime));
  ASSERT_TRUE(lk_DebuggerAttached());
  EXPECT_STREQ(log(), "callbacks attached\n");

  lk_DebuggerNoteSource("http://h/a.js", "x = 1;", 6);
  EXPECT_STREQ(log(), "callbacks attached\nnew http://h/a.js\nappend 1 x = 1;\nappend 2 -\n");

  struct Case {
    const char* address;
    bool abort;
    const char* log;
  } cases[] = {
      {"http://h/page.html", false, "new http://h/page.html\nappend 1 <p>\nappend 1 hi\nappend 2 -\n"},
      {"http://h/stopped.html", true, "new http://h/stopped.html\nappend 1 <p>\nappend 1 hi\nappend 3 -\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    std::string before = log();
    URLRecord* r = Record(c.address);
    free(r->contentType);
    r->contentType = strdup("text/html");
    NetStream* s = lk_DebuggerStreamFor(FO_PRESENT, r, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name, "JSDebuggerConverter");
    size_t sink = scripttest::written.size() - 1;
    EXPECT_EQ(s->putBlock(s->data, "<p>", 3), 3);
    EXPECT_EQ(s->putBlock(s->data, "hi", 2), 2);
    if (c.abort) s->abort(s->data, -201);
    else s->complete(s->data);
    free(s);
    NET_ReleaseURLRecord(r);
    EXPECT_EQ(std::string(log()).substr(before.size()), c.log);
    EXPECT_EQ(scripttest::written[sink], c.abort ? "text/html:<p>hi<abort>" : "text/html:<p>hi<complete>");
  }

  // A source the debugger refuses loads through the plain stream; a stream
  // that cannot be made is reported to it as failed.
  URLRecord* refused = Record("refuse:this");
  NetStream* plain = lk_DebuggerStreamFor(FO_PRESENT, refused, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_STREQ(plain->name, "recorder");
  plain->complete(plain->data);
  free(plain);
  NET_ReleaseURLRecord(refused);
  scripttest::refuseStreams = true;
  URLRecord* r = Record("http://h/none");
  EXPECT_EQ(lk_DebuggerStreamFor(FO_PRESENT, r, nullptr), nullptr);
  NET_ReleaseURLRecord(r);
  scripttest::refuseStreams = false;
  std::string last = log();
  EXPECT_EQ(last.substr(last.size() - strlen("new http://h/none\nappend 4 -\n")), "new http://h/none\nappend 4 -\n");
  PR_LibraryClose(fixture);
}

using DebuggedScripts = lktest::ScriptTest;

TEST_F(DebuggedScripts, AScriptLoadedOnItsOwnIsShownToTheDebuggerBeforeItRuns) {
  PR_LibrarySetSearchPath(CV_JSD_DIR);
  ASSERT_TRUE(lk_LoadDebugger());
  lk_StartDebugger(lk::S().runtime);
  ASSERT_TRUE(lk_DebuggerAttached());
  RtLibrary* fixture = PR_LibraryOpen(CV_JSD_DIR "/libjsd.so");
  auto log = reinterpret_cast<const char* (*)()>(PR_LibrarySymbol("jsd_fixture_log", fixture));
  ASSERT_NE(log, nullptr);
  std::string before = log();
  lktest::Evaluated e;
  LkEvalRequest request{-1, lk_NewScriptPrincipals(nullptr, nullptr, "http://h/")};
  request.address = "http://h/lib.js";
  ASSERT_TRUE(lk_PostScriptEvaluation(&window, "6 * 7", &request, &e, lktest::EvalDone));
  ASSERT_TRUE(scripttest::ServeUntil([&] { return e.done; }));
  EXPECT_EQ(e.text, "42");
  EXPECT_EQ(std::string(log()).substr(before.size()), "new http://h/lib.js\nappend 1 6 * 7\nappend 2 -\n");
  // Code of the page itself streamed through the document already.
  before = log();
  EXPECT_EQ(lktest::Eval(&window, "1 + 1").text, "2");
  EXPECT_EQ(log(), before);
  PR_LibraryClose(fixture);
}

}  // namespace
