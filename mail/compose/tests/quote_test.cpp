// Quoting the answered message: the plain rendering of a message into "> "
// lines (widths, extra blank lines, the kept quotation, the "#" part, the
// private temporary file), the HTML writer's cited block at the editor's
// caret and the cited text pasted into it, with a recording editor.
#include <gtest/gtest.h>
#include "mail/compose/tests/send_fixture.h"

#include <fstream>

#include "charset/csid.h"
#include "mail/compose/msgcompfields.h"
#include "mail/compose/msgcpane.h"
#include "mail/compose/msgeditor.h"
#include "mail/compose/msgquote.h"
#include "mail/compose/msgsend.h"
#include "mail/panes/msgprefs.h"
#include "mime/mimedisp.h"
#include "net/netbuiltin.h"
#include "net/netfiletypes.h"
#include "net/netload.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fewindows.h"

namespace composetest {
namespace {

// The editor's insertion, recorded.
struct Insertion {
  bool open = false, refuse = false;
  int opens = 0, closes = 0;
  std::string html;
} gInsert;

const MSG_EditorCalls kRecordingEditor = {[](ViewContext*, bool) {
                                            if (gInsert.refuse) return -1;
                                            gInsert.open = true;
                                            gInsert.opens++;
                                            return 0;
                                          },
                                          [](ViewContext*, const char* text) {
                                            if (!gInsert.open) return -1;
                                            gInsert.html += text;
                                            return 0;
                                          },
                                          nullptr,
                                          [](ViewContext*) {
                                            gInsert.open = false;
                                            gInsert.closes++;
                                            return 0;
                                          },
                                          nullptr,
                                          nullptr,
                                          nullptr};

// The main loop's timers: run by the test's loop, at once.
struct Timer {
  FE_TimerCallback callback;
  void* closure;
};
std::vector<Timer> gTimers;
void FireTimers() {
  std::vector<Timer> due;
  due.swap(gTimers);
  for (const Timer& t : due) t.callback(t.closure);
}

struct Chunks {
  std::string text;
  int calls = 0;
  bool ended = false;
};
int Collect(void* data, const char* text) {
  auto* c = static_cast<Chunks*>(data);
  c->calls++;
  if (text) c->text += text;
  else c->ended = true;
  return 0;
}

struct QuoteTest : SendTest {
  MSG_Prefs* prefs = nullptr;
  MSG_CompositionPane* cpane = nullptr;
  std::string message;
  void SetUp() override {
    SendTest::SetUp();
    gInsert = Insertion{};
    MSG_SetEditorCalls(&kRecordingEditor);
    FE_EventOps events = {};
    events.timerAdd = [](FE_TimerCallback callback, void* closure, uint32_t) {
      gTimers.push_back(Timer{callback, closure});
      return uint32_t(gTimers.size());
    };
    events.watchFileRead = [](ViewContext*, int) {};
    events.unwatchFile = [](ViewContext*, int) {};
    FE_InstallEventOps(events);
    for (const char* p : {"mailnews.reply_on_top", "mailnews.reply_with_extra_lines", "mailnews.wraplength"})
      PREF_ClearUserPref(p);
    // The answered text, as the text converter renders any document.
    static const bool kConverters = [] {
      NET_RegisterBuiltinConverters();
      return true;
    }();
    (void)kConverters;
    std::ofstream(dir / "answered.txt") << "first line\nsecond line\n";
    message = "file://" + (dir / "answered.txt");
    prefs = new MSG_Prefs;
    MSG_CompositionFields* fields = Fields();
    cpane = new MSG_CompositionPane(&context, &context, prefs, fields, nullptr);
    delete fields;  // the pane keeps its own copy
  }
  void TearDown() override {
    delete cpane;
    delete prefs;
    for (int i = 0; i < 10 && !gTimers.empty(); i++) FireTimers();
    FE_ResetEventOps();
    MSG_SetEditorCalls(nullptr);
    SendTest::TearDown();
  }
  // The network library and the timers until done says so.
  void Run(bool (*done)(void*), void* closure) {
    for (int i = 0; i < 20000 && !done(closure); ++i) {
      NET_PollConnections(-1, 2);
      FireTimers();
      usleep(1000);
    }
  }
  std::string Quote(const std::string& url) {
    cpane->SetMessageToQuote(url.c_str(), nullptr);
    Chunks chunks;
    EXPECT_EQ(cpane->StartQuotation(Collect, &chunks), 0);
    Run([](void* c) { return static_cast<Chunks*>(c)->ended; }, &chunks);
    EXPECT_TRUE(chunks.ended);
    EXPECT_EQ(chunks.text, cpane->QuotedText());
    return chunks.text;
  }
};

TEST(QuoteWidth, WrapLengthIsClampedAndLosesTwo) {
  ASSERT_EQ(PREF_Init(nullptr), 1);
  struct Case {
    int32_t wrap;
    int32_t width;
  } cases[] = {{5, 8}, {0, 70}, {40000, 29998}, {72, 70}, {10, 8}};
  for (const Case& c : cases) {
    PREF_WriteInt("mailnews.wraplength", c.wrap);
    EXPECT_EQ(MSG_QuoteLineWidth(false, true), c.width) << c.wrap;
  }
  EXPECT_EQ(MSG_QuoteLineWidth(false, false), 997);
  EXPECT_EQ(MSG_QuoteLineWidth(true, true), 998);
  PREF_ClearUserPref("mailnews.wraplength");
}

// The message comes back as "> " lines; a second request hands out the
// kept text at once; the "#" part is not loaded; no "zq" file stays.
TEST_F(QuoteTest, PlainQuotationIsPrefixedKeptAndLeavesNoFile) {
  int before = TempFileCount();
  std::string text = Quote(message + "#part2");
  EXPECT_NE(text.find("> first line"), std::string::npos) << text;
  EXPECT_NE(text.find("> second line"), std::string::npos) << text;
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    if (at == text.size() || text[at] == '\n') continue;
    EXPECT_EQ(text.compare(at, 1, ">"), 0) << text;
  }
  EXPECT_TRUE(cpane->QuoteFinished());
  EXPECT_EQ(TempFileCount(), before);

  // Kept: the callback gets the text and the end before the call returns.
  Chunks again;
  EXPECT_EQ(cpane->StartQuotation(Collect, &again), 0);
  EXPECT_TRUE(again.ended);
  EXPECT_EQ(again.calls, 2);
  EXPECT_EQ(again.text, text);
}

// The rendering is in the window's charset and reaches the window in its
// display charset; a seven-bit Japanese text whose escapes straddle two
// reads of the file still converts whole.
TEST_F(QuoteTest, TheQuotationIsConvertedToTheWindowsDisplayCharset) {
  std::string jis;
  for (int i = 0; i < 3000; ++i) jis += "\x1b$B0l\x1b(B a\n";
  std::ofstream(dir / "japanese.txt") << jis;
  context.charset.docCharset = int16_t(CS_JIS);
  const std::string text = Quote("file://" + (dir / "japanese.txt"));
  context.charset.docCharset = 0;
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << "no escape is left over";
  size_t lines = 0;
  for (size_t at = 0; (at = text.find("> \xb0\xec a\n", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 3000u) << text.substr(0, 200);
}

// A stored message's plain text, byte for byte as the reply shows it: tabs
// to the next eighth column, no-break spaces and form feeds, links and
// markup characters, trailing blanks cut, runs of empty lines, a soft line
// break, and a line longer than the line width and than a text element.
TEST_F(QuoteTest, AStoredMessagesAwkwardTextIsQuotedExactly) {
  std::ofstream(dir / "mime.types") << "message/rfc822 eml\n";
  NET_InitFileTypes((dir / "mime.types").c_str(), nullptr);
  MIME_RegisterMessageConverters();
  MSG_InstallStreamConverters();
  const std::string longLine(1200, 'w');
  std::ofstream(dir / "awkward.eml")
      << "From: Ann <ann@example.com>\nTo: bob@example.com\nSubject: awkward\nMIME-Version: 1.0\n"
         "Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\n"
         "tab\there\tand\tthere\n"
         "no=A0break=A0\n"
         "trailing blanks   \n"
         "\n\n"
         "see http://example.com/a?b=3D1&c, and mailto:x@y.z.\n"
         "<tag> & &amp; \"quoted\" 'single'\n"
      << longLine
      << "\n"
         "soft=\n break\n"
         "\x0c form feed\x0b tab\n"
         "From the start\n"
         "https://a.example/x) then snews:b.c news:d ftp://e.f/g file:/h\n"
         "end\n";
  const std::string text = Quote("file://" + (dir / "awkward.eml"));
  // The first line, the attribution, has no prefix; the long line stays
  // whole (long lines are not wrapped by default); two empty lines show as
  // one.
  const std::string want =
      "Ann wrote:\n"
      "> \n"
      "> tab     here    and     there\n"
      "> no break\n"
      "> trailing blanks\n"
      "> \n"
      "> see http://example.com/a?b=1&c, and mailto:x@y.z.\n"
      "> <tag> & &amp; \"quoted\" 'single'\n"
      "> " +
      longLine +
      "\n"
      "> soft break\n"
      ">  form feed tab\n"
      "> From the start\n"
      "> https://a.example/x) then snews:b.c news:d ftp://e.f/g file:/h\n"
      "> end\n";
  EXPECT_EQ(text, want);
}

// A quotation of many reads of the file reaches the caller in chunks of
// 10240 bytes, the last one shorter, each ending where the next begins.
TEST_F(QuoteTest, ALongQuotationComesInWholeChunks) {
  // Past a few megabytes the kept quotation is laid out differently in
  // memory; it still holds every chunk handed on, and only those.
  for (size_t length : {size_t{700000}, size_t{5} << 20}) {
    std::string body, want;
    for (int i = 0; body.size() < length; ++i) {
      const std::string line = "line " + std::to_string(i) + " of the long text";
      body += line + "\n";
      want += "> " + line + "\n";
    }
    std::ofstream(dir / "long.txt") << body;
    cpane->SetMessageToQuote(("file://" + (dir / "long.txt")).c_str(), nullptr);
    struct Sizes {
      std::vector<size_t> sizes;
      std::string text;
      bool ended = false;
    } got;
    ASSERT_EQ(cpane->StartQuotation(
                  [](void* data, const char* text) {
                    auto* g = static_cast<Sizes*>(data);
                    if (!text) g->ended = true;
                    else g->sizes.push_back(strlen(text)), g->text += text;
                    return 0;
                  },
                  &got),
              0);
    Run([](void* g) { return static_cast<Sizes*>(g)->ended; }, &got);
    ASSERT_TRUE(got.ended) << length;
    EXPECT_EQ(got.text, want) << length;
    EXPECT_EQ(got.text, cpane->QuotedText()) << length;
    ASSERT_EQ(got.sizes.size(), (want.size() + 10239) / 10240) << length;
    for (size_t i = 0; i + 1 < got.sizes.size(); ++i) EXPECT_EQ(got.sizes[i], 10240u) << length << " " << i;
    EXPECT_EQ(got.sizes.back(), want.size() - 10240 * (got.sizes.size() - 1)) << length;
  }
}

// Converted to the window's display charset, a quotation of many reads of
// the file still comes out whole: escapes that straddle chunks, and the
// reads under them, convert as one text.
TEST_F(QuoteTest, ALongQuotationConvertsAcrossReads) {
  std::string jis;
  for (int i = 0; i < 30000; ++i) jis += "\x1b$B0l\x1b(B " + std::to_string(i) + "\n";
  std::ofstream(dir / "long-japanese.txt") << jis;
  context.charset.docCharset = int16_t(CS_JIS);
  const std::string text = Quote("file://" + (dir / "long-japanese.txt"));
  context.charset.docCharset = 0;
  ASSERT_GT(text.size(), 256000u);  // the file, escapes and all, is longer still
  std::string want;
  for (int i = 0; i < 30000; ++i) want += "> \xb0\xec " + std::to_string(i) + "\n";
  EXPECT_EQ(text, want);
}

TEST_F(QuoteTest, ExtraLinesGoBeforeOrAfterTheQuotation) {
  std::string url = message;
  std::string plain = Quote(url);
  PREF_WriteInt("mailnews.reply_with_extra_lines", 2);
  PREF_WriteInt("mailnews.reply_on_top", 1);
  std::string top = Quote(url);
  EXPECT_EQ(top, "\n\n" + plain);
  PREF_WriteInt("mailnews.reply_on_top", 0);
  std::string below = Quote(url);
  EXPECT_EQ(below, plain + "\n");
}

// The window counts an "about:" load while a plain quotation renders: the
// front end gets an internal record and the exit routine ends it once,
// with status 0, before the caller hears the end; a kept quotation, a
// failed one and a pane closed mid-quotation leave no load counted.
struct Placeholder {
  int started = 0, ended = 0, refusals = 0;
  std::string address;
  bool internal = false, endedBeforeCaller = false;
  int32_t status = -99;
  Chunks* chunks = nullptr;
} gPlaceholder;

TEST_F(QuoteTest, TheWindowCountsAnAboutLoadUntilTheQuotationEnds) {
  gPlaceholder = Placeholder{};
  FE_WindowOps ops = {};
  ops.loadURLReturnExit = [](ViewContext*, URLRecord* url, void (**exit)(URLRecord*, int32_t, ViewContext*)) {
    gPlaceholder.started++;
    gPlaceholder.address = url->address ? url->address : "";
    gPlaceholder.internal = url->internalLoad != 0;
    *exit = [](URLRecord*, int32_t status, ViewContext*) {
      gPlaceholder.ended++;
      gPlaceholder.status = status;
      gPlaceholder.endedBeforeCaller = gPlaceholder.chunks && !gPlaceholder.chunks->ended;
    };
    return 0;
  };
  FE_InstallWindowOps(ops);
  cpane->SetMessageToQuote(message.c_str(), nullptr);
  Chunks chunks;
  gPlaceholder.chunks = &chunks;
  ASSERT_EQ(cpane->StartQuotation(Collect, &chunks), 0);
  EXPECT_EQ(gPlaceholder.started, 1);
  EXPECT_EQ(gPlaceholder.address, "about:");
  EXPECT_TRUE(gPlaceholder.internal);
  Run([](void* c) { return static_cast<Chunks*>(c)->ended; }, &chunks);
  ASSERT_TRUE(chunks.ended);
  EXPECT_EQ(gPlaceholder.ended, 1);
  EXPECT_EQ(gPlaceholder.status, 0);
  EXPECT_TRUE(gPlaceholder.endedBeforeCaller);

  gPlaceholder.chunks = nullptr;
  Chunks kept;
  EXPECT_EQ(cpane->StartQuotation(Collect, &kept), 0);
  EXPECT_EQ(gPlaceholder.started, 1) << "a kept quotation loads nothing";

  // A message that cannot render ends its placeholder at once.
  delete cpane;
  MSG_CompositionFields* fields = Fields();
  cpane = new MSG_CompositionPane(&context, &context, prefs, fields, nullptr);
  cpane->SetMessageToQuote(("file://" + (dir / "missing.txt")).c_str(), nullptr);
  Chunks missing;
  EXPECT_EQ(cpane->StartQuotation(Collect, &missing), -1);
  EXPECT_EQ(gPlaceholder.started, 2);
  EXPECT_EQ(gPlaceholder.ended, 2);

  // Closed while rendering: the window's count still comes down.
  delete cpane;
  cpane = new MSG_CompositionPane(&context, &context, prefs, fields, nullptr);
  delete fields;
  cpane->SetMessageToQuote(message.c_str(), nullptr);
  Chunks closed;
  ASSERT_EQ(cpane->StartQuotation(Collect, &closed), 0);
  if (!closed.ended) {
    EXPECT_EQ(gPlaceholder.started, 3);
    delete cpane;
    cpane = nullptr;
    EXPECT_EQ(gPlaceholder.ended, 3);
    // The rendering outlives the pane; it still ends, and cleans up after
    // itself, rather than staying open until exit.
    Run([](void*) { return NET_ProcessingCount() == 0; }, nullptr);
    EXPECT_EQ(NET_ProcessingCount(), 0);
  }
}

TEST_F(QuoteTest, NothingToQuoteOrAMissingMessageStillEnds) {
  Chunks none;
  EXPECT_EQ(cpane->StartQuotation(Collect, &none), 0);
  EXPECT_EQ(none.calls, 0);
  // A message that cannot be loaded ends the quotation at once.
  int before = TempFileCount();
  cpane->SetMessageToQuote(("file://" + (dir / "missing.txt")).c_str(), nullptr);
  Chunks missing;
  EXPECT_EQ(cpane->StartQuotation(Collect, &missing), -1);
  EXPECT_TRUE(missing.ended);
  EXPECT_TRUE(missing.text.empty());
  EXPECT_FALSE(cpane->IsBusy());
  EXPECT_EQ(TempFileCount(), before);
}

// The writer: plain lines stay outside, the first "> " line opens the one
// cited block, the end closes it and the insertion; blank lines from the
// reply preferences go before (on top) or after.
TEST_F(QuoteTest, HtmlWriterMakesOneCitedBlock) {
  struct Case {
    int32_t onTop, extra;
    const char* input;
    const char* html;
  } cases[] = {
      {0, 0, "no citation\nat all\n", "no citation\nat all\n"},
      {0, 0, "Bob wrote:\n> a <b>\n> c\n",
       "Bob wrote:\n<BLOCKQUOTE TYPE=CITE><PRE ZQCISAW>a &lt;b&gt;\nc\n</PRE></BLOCKQUOTE>"},
      {1, 2, "Bob wrote:\n> a\n", "<BR><BR>Bob wrote:\n<BLOCKQUOTE TYPE=CITE><PRE ZQCISAW>a\n</PRE></BLOCKQUOTE>"},
      {0, 2, "> a\nunfinished", "<BLOCKQUOTE TYPE=CITE><PRE ZQCISAW>a\nunfinished\n</PRE></BLOCKQUOTE><BR><BR>"},
  };
  for (const Case& c : cases) {
    gInsert = Insertion{};
    PREF_WriteInt("mailnews.reply_on_top", c.onTop);
    PREF_WriteInt("mailnews.reply_with_extra_lines", c.extra);
    auto* w = new MSG_HTMLQuoteWriter(&context);
    ASSERT_TRUE(w->HasEditor());
    // Chunks cut in the middle of a line.
    std::string in = c.input;
    MSG_HTMLQuoteWriter::Chunk(w, in.substr(0, 3).c_str());
    MSG_HTMLQuoteWriter::Chunk(w, in.substr(3).c_str());
    MSG_HTMLQuoteWriter::Chunk(w, nullptr);
    EXPECT_EQ(gInsert.html, c.html) << c.input;
    EXPECT_EQ(gInsert.opens, 1);
    EXPECT_EQ(gInsert.closes, 1);
  }
  // No insertion: everything is ignored, nothing is closed.
  gInsert = Insertion{};
  gInsert.refuse = true;
  auto* w = new MSG_HTMLQuoteWriter(&context);
  EXPECT_FALSE(w->HasEditor());
  MSG_HTMLQuoteWriter::Chunk(w, "> a\n");
  MSG_HTMLQuoteWriter::Chunk(w, nullptr);
  EXPECT_EQ(gInsert.closes, 0);
  EXPECT_TRUE(gInsert.html.empty());
}

TEST_F(QuoteTest, HtmlCompositionQuotesIntoTheEditor) {
  cpane->SetHTMLMode(true);
  cpane->SetMessageToQuote(message.c_str(), nullptr);
  ASSERT_EQ(cpane->StartQuotation(nullptr, nullptr), 0);
  Run([](void*) { return gInsert.closes > 0; }, nullptr);
  EXPECT_NE(gInsert.html.find("<BLOCKQUOTE TYPE=CITE><PRE ZQCISAW>first line\nsecond line"), std::string::npos)
      << gInsert.html;
  EXPECT_GE(cpane->LongestQuotedLine(), int32_t(std::strlen("> second line")));
}

TEST_F(QuoteTest, CitedTextIsOneInsertion) {
  EXPECT_EQ(cpane->InsertCitedText(""), 0);
  EXPECT_EQ(cpane->InsertCitedText(nullptr), 0);
  EXPECT_EQ(gInsert.opens, 0);
  EXPECT_EQ(cpane->InsertCitedText("pasted"), 0);
  EXPECT_EQ(gInsert.html, "<BLOCKQUOTE TYPE=CITE><PRE>pasted</PRE></BLOCKQUOTE>");
  EXPECT_EQ(gInsert.closes, 1);
  MSG_SetEditorCalls(nullptr);
  EXPECT_EQ(cpane->InsertCitedText("pasted"), -1);
}

}  // namespace
}  // namespace composetest
