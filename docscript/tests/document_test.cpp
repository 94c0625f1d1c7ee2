// The Document object through scripts of a window: what open and write put
// into the document's stream, document.domain narrowing, metadata from the
// current history entry, cookies, colours and size kept by layout (the
// test's page record), and the errors scripts see.
#include <gtest/gtest.h>
#include "docscript/tests/lktest.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "docscript/lkorigin.h"
#include "history/shentry.h"
#include "runtime/xp_list.h"

namespace {

// Grants UniversalBrowserRead and refuses any other target, whichever context asks. Privileges are
// told apart by name alone, so a check for another one still fails while this manager is
// installed.
class Reading : public LkPrivilegeManager {
 public:
  bool Grants(ScriptContext*, const char* target) override { return strcmp(target, "UniversalBrowserRead") == 0; }
};

class DocumentTest : public lktest::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    // The page record, written streams and cookies are globals that outlive a test. Without this
    // reset, checks by position such as written[0] would look at an earlier test's streams.
    scripttest::page = scripttest::DocumentLayout{};
    scripttest::written.clear();
    scripttest::cookies.clear();
    scripttest::refuseStreams = false;
    entry = HistoryEntry{};
    // The entry's fields are plain char pointers but these point at literals, so nothing may write
    // through them or free them while the entry is current.
    entry.title = const_cast<char*>("A page");
    entry.address = const_cast<char*>("http://a.example/dir/page.html");
    entry.referrer = const_cast<char*>("http://b.example/from.html");
    window.history.current = &entry;
    SetOrigin(&window, "http://a.example/dir/page.html");
  }
  void TearDown() override {
    // A test installs a manager that is a local of its own body, so the pointer must not carry
    // over into the next test.
    lk_SetPrivilegeManager(nullptr);
    window.history.current = nullptr;
    // Frames are unhooked from the window before the list goes, so that the base class tears down
    // contexts that no longer refer to each other. The list only points at contexts held in extra.
    for (ViewContext& c : extra) c.gridParent = nullptr;
    if (window.gridChildren) XP_ListFree(window.gridChildren);
    window.gridChildren = nullptr;
    ScriptTest::TearDown();
  }
  void SetOrigin(ViewContext* c, const char* origin) { lktest::SetWindowOrigin(c, origin); }
  // Evaluates text in the given context, or in the window, and turns a failed evaluation into
  // "<failed>". Error messages are read from stderr, which is captured even when the caller passes
  // no string for it. gtest allows one stderr capture at a time, so a test must not hold its own
  // around this call.
  std::string Run(const std::string& text, std::string* errors = nullptr, ViewContext* in = nullptr) {
    testing::internal::CaptureStderr();
    lktest::Evaluated e = lktest::Eval(in ? in : &window, text);
    std::string err = testing::internal::GetCapturedStderr();
    if (errors) *errors = err;
    return e.success ? e.text : "<failed>";
  }

  HistoryEntry entry{};
};

// A new document in the window does not keep the origin the old one's
// principals gave it.
TEST_F(DocumentTest, ANewDocumentDropsTheOriginOfTheOldOnesPrincipals) {
  std::string before, after;
  // The lambda fills before and after by reference and the test reads them straight afterwards, so
  // this relies on the call returning only once the lambda has run.
  lktest::OnScriptThread(&window, [&](ViewContext* w) {
    LkDecoder* d = lk::GetDecoder(w);
    // Both stored origin strings are cleared so that the origin can only come from the principals
    // put in below.
    free(d->originText);
    d->originText = nullptr;
    free(d->cachedOrigin);
    d->cachedOrigin = nullptr;
    lk_DropScriptPrincipals(d->principals);
    d->principals = lk_NewScriptPrincipals(nullptr, nullptr, "http://a.example/");
    const char* o = lk_DecoderOrigin(d);
    before = o ? o : "";
    // The decoder goes back before the reset and is fetched again after it, which pairs each get
    // with a put and keeps no pointer across the reset.
    lk::PutDecoder(d);
    lk_ResetWindowForDocument(w, 0, nullptr, nullptr);
    d = lk::GetDecoder(w);
    o = lk_DecoderOrigin(d);
    after = o ? o : "(none)";
    lk::PutDecoder(d);
  });
  EXPECT_NE(before, "");
  EXPECT_EQ(after, "(none)");
  SetOrigin(&window, "http://a.example/dir/page.html");
}

TEST_F(DocumentTest, OpenWritesTheMarkerAndBaseOnlyForHtml) {
  EXPECT_EQ(Run("document.open('text/plain') == document"), "true");
  EXPECT_EQ(Run("document.write('<b>x</b>')"), "true");
  EXPECT_EQ(Run("document.close()"), "true");
  EXPECT_EQ(Run("document.close()"), "false");  // nothing open any more
  // The two arguments are joined with nothing between them and writeln adds one newline, so the
  // stream receives "<p>hi\n".
  EXPECT_EQ(Run("document.open(); document.writeln('<p>', 'hi')"), "true");
  EXPECT_EQ(Run("document.close()"), "true");
  ASSERT_EQ(scripttest::written.size(), 2u);
  // A stream is recorded as its type, a colon, the bytes, and <complete> once closed. Plain text
  // gets neither marker nor base; for HTML the base is the page's address cut after its last
  // slash.
  EXPECT_EQ(scripttest::written[0], "text/plain:<b>x</b><complete>");
  EXPECT_EQ(scripttest::written[1], "text/html:<zqrx_open><BASE HREF=\"http://a.example/dir/\">\n<p>hi\n<complete>");
  // Each open destroys the old document's layout first.
  EXPECT_EQ(scripttest::destroyedLayouts.size(), 2u);
}

TEST_F(DocumentTest, WriteOpensImplicitlyAndASecondOpenClosesTheFirst) {
  // Even without arguments write opens an HTML stream, so the first record holds just the marker
  // and the base.
  EXPECT_EQ(Run("document.write()"), "true");
  EXPECT_EQ(Run("document.open('text/html'); document.write('b')"), "true");
  ASSERT_EQ(scripttest::written.size(), 2u);
  EXPECT_EQ(scripttest::written[0], "text/html:<zqrx_open><BASE HREF=\"http://a.example/dir/\">\n<complete>");
  // No <complete> here: the second stream is still open when the records are checked.
  EXPECT_EQ(scripttest::written[1], "text/html:<zqrx_open><BASE HREF=\"http://a.example/dir/\">\nb");
  std::string errors;
  scripttest::refuseStreams = true;
  EXPECT_EQ(Run("document.close(); document.open('image/x-odd')", &errors), "<failed>");
  EXPECT_NE(errors.find("cannot open document for image/x-odd"), std::string::npos) << errors;
}

TEST_F(DocumentTest, DomainNarrowsToASuffixAfterADot) {
  struct Case {
    const char* origin;
    const char* value;
    const char* result;  // document.domain afterwards, or null: refused
  };
  // With the host a.b.example, "b.example" follows a dot and is taken, while "xample" is also a
  // suffix but follows an "e" and is refused. Case is ignored in the comparison, yet the script's
  // spelling is what reads back. A port counts as part of the host.
  const Case cases[] = {
      {"http://a.b.example/x.html", "b.example", "b.example"},
      {"http://a.b.example/x.html", "A.B.EXAMPLE", "A.B.EXAMPLE"},
      {"http://a.b.example/x.html", "xample", nullptr},
      {"http://a.b.example/x.html", "c.b.example", nullptr},  // as long as the host, but another
      {"http://a.b.example:8080/x.html", "b.example:8080", "b.example:8080"},
  };
  for (const Case& c : cases) {
    // Set again for each case because a successful narrowing lasts: after the first, the domain is
    // b.example, of which the second value is no suffix.
    SetOrigin(&window, c.origin);
    std::string errors;
    std::string got = Run(std::string("document.domain = '") + c.value + "'; document.domain", &errors);
    if (c.result) {
      EXPECT_EQ(got, c.result) << c.origin << " " << c.value;
    } else {
      EXPECT_EQ(got, "<failed>") << c.origin << " " << c.value;
      EXPECT_NE(errors.find(std::string("illegal document.domain value ") + c.value), std::string::npos) << errors;
    }
  }
}

TEST_F(DocumentTest, NarrowedDomainsReachEachOther) {
  // A frame needs both links, its place in the parent's list and its gridParent. TearDown undoes
  // them.
  window.gridChildren = XP_ListMake();
  Prepare(&extra[0]);
  extra[0].isGridCell = 1;
  extra[0].gridParent = &window;
  XP_ListPushBack(window.gridChildren, &extra[0]);
  SetOrigin(&window, "http://www.b.example/top.html");
  SetOrigin(&extra[0], "http://img.b.example/frame.html");
  std::string errors;
  EXPECT_EQ(Run("frames[0].document.title", &errors), "<failed>");
  EXPECT_NE(errors.find("access disallowed from scripts at http://www.b.example/top.html"), std::string::npos)
      << errors;
  // Each document narrows its own domain, so the second assignment has to run inside the frame.
  EXPECT_EQ(Run("document.domain = 'b.example'"), "b.example");
  EXPECT_EQ(Run("document.domain = 'b.example'", nullptr, &extra[0]), "b.example");
  extra[0].history.current = &entry;
  EXPECT_EQ(Run("frames[0].document.title"), "A page");
  // TearDown clears the window's pointer to the fixture's entry but not this one.
  extra[0].history.current = nullptr;
}

TEST_F(DocumentTest, MetadataComesFromTheCurrentHistoryEntry) {
  EXPECT_EQ(Run("document.title + '|' + document.URL + '|' + document.referrer"),
            "A page|http://a.example/dir/page.html|http://b.example/from.html");
  // No time from the server: the start of 1970, shown in local time.
  time_t zero = 0;
  struct tm local {};
  localtime_r(&zero, &local);
  char expected[100];
  // Formatted in the same process as the script's answer, so both use the same time zone and
  // locale and no fixed string is needed.
  strftime(expected, sizeof expected, "%c", &local);
  EXPECT_EQ(Run("document.lastModified"), expected);
  // One day in seconds, 24 * 60 * 60, enough to change the text in any time zone.
  entry.lastModified = 86400;
  EXPECT_NE(Run("document.lastModified"), expected);
  // Without an entry the four properties are empty strings; a null among them would show up as
  // "null" in the sum.
  window.history.current = nullptr;
  EXPECT_EQ(Run("document.title + document.URL + document.lastModified + document.loadedDate"), "");
}

TEST_F(DocumentTest, MailWindowsNeedTheReadPrivilegeForTheAddress) {
  PREF_WriteBool("javascript.allow.mailnews", true);
  ViewContext* mail = &extra[0];
  Prepare(mail, VC_Mail);
  mail->history.current = &entry;
  SetOrigin(mail, "mailbox://inbox/1");
  std::string errors;
  EXPECT_EQ(Run("document.URL", &errors, mail), "<failed>");
  EXPECT_NE(errors.find("Cannot access property from non-browser context"), std::string::npos) << errors;
  // The refusal belongs to the address, not to the whole document: the title of the same entry
  // stays readable without a privilege.
  EXPECT_EQ(Run("document.title", nullptr, mail), "A page");
  Reading reading;
  lk_SetPrivilegeManager(&reading);
  EXPECT_EQ(Run("document.URL", nullptr, mail), "http://a.example/dir/page.html");
  mail->history.current = nullptr;
}

TEST_F(DocumentTest, CookiesAreTheCurrentEntrysAddress) {
  EXPECT_EQ(Run("document.cookie"), "");
  // Each assignment adds a cookie instead of replacing the earlier one, and the path attribute is
  // not part of what reads back.
  EXPECT_EQ(Run("document.cookie = 'a=1; path=/'; document.cookie = 'b=2'; document.cookie"), "a=1; b=2");
  EXPECT_EQ(scripttest::cookies["http://a.example/dir/page.html"], "a=1; b=2");
}

TEST_F(DocumentTest, ColoursAndSizeGoThroughLayout) {
  // Row 1 holds the text colour as red, green and blue bytes: 0x12, 0xab and an untouched 0 give
  // #12ab00.
  scripttest::page.colors[1][0] = 0x12;
  scripttest::page.colors[1][1] = 0xab;
  EXPECT_EQ(Run("document.fgColor"), "#12ab00");
  EXPECT_EQ(Run("document.fgColor = '#00ff80'; document.fgColor"), "#00ff80");
  EXPECT_EQ(Run("document.bgColor = 'white'; document.bgColor"), "#ffffff");
  EXPECT_EQ(Run("document.vlinkColor = 'red'; document.vlinkColor"), "#ff0000");
  EXPECT_EQ(Run("document.fgColor = 'no such colour'"), "<failed>");
  // The refused name left the colour of the last good assignment in place.
  EXPECT_EQ(Run("document.fgColor"), "#00ff80");
  scripttest::page.width = 300;
  scripttest::page.height = 200;
  // A negative width is raised to 1 and leaves the height alone. The height below loses its
  // fraction, 40.7 becoming 40 and not 41.
  EXPECT_EQ(Run("document.width = -5; document.width + ',' + document.height"), "1,200");
  EXPECT_EQ(Run("document.height = 40.7; document.height"), "40");
  scripttest::page.present = false;
  // The && yields its right side only if the colour is strictly null, so "-1" proves both answers
  // for a missing page.
  EXPECT_EQ(Run("document.bgColor === null && document.width"), "-1");
}

TEST_F(DocumentTest, ADocumentTheWindowLeftAnswersNothing) {
  EXPECT_EQ(Run("document.captureEvents(4); document.title"), "A page");
  ScriptObject* old = nullptr;
  lktest::OnScriptThread(&window, [&old](ViewContext* w) {
    LkDecoder* d = lk::GetDecoder(w);
    old = d->document;
    // Pinned by the address of the variable, which keeps the old document from being collected
    // once the window drops it. The same address must be unpinned before old goes out of scope.
    js_PinRoot(d->cx, &old);
    lk::PutDecoder(d);
  });
  ASSERT_NE(old, nullptr);
  lk_PostWindowReset(&window, 1, nullptr);  // not a new document: nothing changes
  EXPECT_EQ(Run("document.title"), "A page");
  EXPECT_EQ(lk_ContextCaptureMask(&window), 4u);
  lk_PostWindowReset(&window, 0, nullptr);
  // The reset took what had been defined on the window, hence "undefined", but not the history
  // entry, so the title still reads "A page".
  EXPECT_EQ(Run("typeof note + document.title"), "undefinedA page");  // a fresh window and document
  EXPECT_EQ(lk_ContextCaptureMask(&window), 0u);
  lktest::OnScriptThread(&window, [&old](ViewContext* w) {
    LkDecoder* d = lk::GetDecoder(w);
    EXPECT_NE(d->document, old);
    ScriptValue v = SCRIPT_VOID;
    EXPECT_TRUE(js_GetNamed(d->cx, old, "URL", &v));  // never read before: nothing stored
    EXPECT_TRUE(js_IsVoid(v));
    js_UnpinRoot(d->cx, &old);
    lk::PutDecoder(d);
  });
}

TEST_F(DocumentTest, MethodsAndTheirArguments) {
  std::string errors;
  EXPECT_EQ(Run("document.getObjectAt(1)", &errors), "<failed>");
  EXPECT_NE(errors.find("incorrect number of arguments"), std::string::npos) << errors;
  EXPECT_EQ(Run("document.getObjectAt(1, 2) == document"), "true");  // nothing there
  EXPECT_EQ(Run("'' + document + document.toString()"), "");
  scripttest::page.selection = "picked";
  EXPECT_EQ(Run("document.getSelection()"), "picked");
  // The lengths are added as numbers, so a sum of 0 means that each array is empty.
  EXPECT_EQ(Run("document.forms.length + document.links.length + document.images.length + document.anchors.length"),
            "0");
  EXPECT_EQ(Run("document.applets"), "<failed>");  // no Java for scripts
}

TEST_F(DocumentTest, CapturesOfTheDocumentAndTheWindowAddUp) {
  EXPECT_EQ(Run("document.captureEvents(0x1 | 0x4); captureEvents('2')"), "");
  // The document asked for 0x1 and 0x4 and the window for the string '2', which is converted to a
  // number; together they make 0x7.
  EXPECT_EQ(lk_ContextCaptureMask(&window), 0x7u);
  EXPECT_EQ(Run("releaseEvents(0x3)"), "");
  EXPECT_EQ(lk_ContextCaptureMask(&window), 0x5u);  // the document still captures 1
  // Releasing 0x5 empties the document's share. The call with two arguments then adds nothing, so
  // the mask ends at 0.
  EXPECT_EQ(Run("document.releaseEvents(0x5); document.captureEvents(1, 2)"), "");
  EXPECT_EQ(lk_ContextCaptureMask(&window), 0x0u);
}

TEST_F(DocumentTest, StyleObjectsAreMadeOnFirstUse) {
  EXPECT_EQ(scripttest::page.styleBindings, 0);
  EXPECT_EQ(Run("document.tags.P.color = 'red'; typeof document.ids + typeof document.contextual"), "objectfunction");
  // The script touched three style properties, yet the binding was made once.
  EXPECT_EQ(scripttest::page.styleBindings, 1);
}

// Style sheets in script form run with the document as their scope.
TEST_F(DocumentTest, CodeScopedToTheDocumentReachesItsStyleObjects) {
  lktest::Evaluated e;
  LkEvalRequest request{-1, lk_NewScriptPrincipals(nullptr, nullptr, "http://a.example/dir/page.html")};
  // With the document as scope, the bare names tags, classes and URL resolve to its properties.
  request.scope = "document";
  ASSERT_TRUE(lk_PostScriptEvaluation(&window, "tags.H1.color = 'red'; typeof classes + ',' + URL", &request, &e,
                                      lktest::EvalDone));
  // The answer is written into the local e, so the test must wait for it before going on.
  ASSERT_TRUE(scripttest::ServeUntil([&] { return e.done; }));
  EXPECT_EQ(e.text, "object,http://a.example/dir/page.html");
  EXPECT_EQ(scripttest::page.styleBindings, 1);
  EXPECT_EQ(Run("document.tags.H1.color"), "red");
}

TEST(DocumentText, FramePathsAndBaseElements) {
  ViewContext top{}, frame{}, unnamed{};
  top.documentId = 42;
  top.gridChildren = XP_ListMake();
  frame.gridParent = unnamed.gridParent = &top;
  frame.name = const_cast<char*>("left");
  XP_ListPushBack(top.gridChildren, &frame);
  XP_ListPushBack(top.gridChildren, &unnamed);
  struct Case {
    ViewContext* context;
    int32_t layer;
    // A layer other than 0 is appended to the document number, and a frame puts its name in front
    // of the top document's number. A frame without a name gets a number there, 0 in this case.
    const char* path;
  } cases[] = {{&top, 0, "42"}, {&top, 3, "42.3"}, {&frame, 0, "left.42"}, {&unnamed, 0, "0.42"}};
  for (const Case& c : cases) {
    char* path = lk_FramePath(c.context, c.layer);
    EXPECT_STREQ(path, c.path);
    free(path);
  }
  XP_ListFree(top.gridChildren);
  // A quote in the address becomes %22, since a bare one would end the HREF attribute early. A
  // null origin still gives a complete element.
  struct Base {
    const char* origin;
    const char* text;
  } bases[] = {
      {"http://h/a/b.html", "<BASE HREF=\"http://h/a/\">\n"},
      {"http://h/say\"hi\"/x", "<BASE HREF=\"http://h/say%22hi%22/\">\n"},
      {nullptr, "<BASE HREF=\"[unknown origin]\">\n"},
  };
  for (const Base& b : bases) {
    char* text = lk_BaseHrefText(b.origin);
    EXPECT_STREQ(text, b.text);
    free(text);
  }
}

}  // namespace
