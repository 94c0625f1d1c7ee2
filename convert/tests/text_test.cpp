// The plain-text converter's lines: columns from layout units, blank lines
// for gaps, prefixes (none on a message's first line), no-break spaces,
// trailing blanks, bullets and images as their alternative text; the job
// completes once. The load and layout are played by the test.
#include <gtest/gtest.h>
#include "convert/tests/played.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "charset/csid.h"
#include "convert/xlate.h"
#include "layout/layout.h"
#include "layout/loscript.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feconvert.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"

// The text converter's image writer and sizer, as start-up installs them.
static const FE_AtStart kConverterServices([] { XLATE_InstallServices(); });

// What the converter calls of its neighbours: the load starts and is
// played by the test; no toolkit runs, so the context goes at once.
int g_loads = 0;
NetExitRoutine g_exit = nullptr;
ViewContext* g_loadContext = nullptr;
extern "C" int __wrap__Z16NET_BeginURLLoadP9URLRecordiP11ViewContextPFvS0_iS2_E(URLRecord*, OutputFormat,
                                                                                ViewContext* context,
                                                                                NetExitRoutine exit) {
  ++g_loads;
  g_loadContext = context;
  g_exit = exit;
  return 0;
}
extern "C" URLRecord* __wrap__Z19NET_RetainURLRecordP9URLRecord(URLRecord* record) {
  ++record->refCount;
  return record;
}
extern "C" int __wrap__Z20NET_ReleaseURLRecordP9URLRecord(URLRecord* record) { return --record->refCount; }
extern "C" void __wrap__Z24LO_DestroyDocumentLayoutP11ViewContext(ViewContext*) {}
// No main loop: nothing can be scheduled, so the converter ends at once.
static uint32_t TestTimerAdd(FE_TimerCallback, void*, uint32_t) { return 0; }

// The event table gets this binary's doubles.
static const FE_AtStart kEventDoubles([] {
  FE_EventOps ops = {};
  ops.timerAdd = TestTimerAdd;
  FE_InstallEventOps(ops);
});

namespace {

struct Job {
  XLATE_PrintSetup setup;
  URLRecord url{};
  char* buffer = nullptr;
  size_t size = 0;
  ViewContext* context = nullptr;
  int completions = 0;
  std::string address = "http://h/page.html#part";

  explicit Job(const char* prefix = "", const char* type = "text/html", int16_t charset = CS_LATIN1) {
    XLATE_DefaultTextSetup(&setup);
    setup.out = open_memstream(&buffer, &size);
    setup.prefix = prefix;
    setup.closure = this;
    setup.completion = [](XLATE_PrintSetup* s) {
      auto* job = static_cast<Job*>(s->closure);
      ++job->completions;
      fclose(s->out);
    };
    url.address = address.data();
    url.contentType = const_cast<char*>(type);
    url.refCount = 1;
    ViewContext caller{};
    caller.charset.displayCharset = charset;
    context = XLATE_ToPlainText(&caller, &url, &setup);
  }
  ~Job() { free(buffer); }
  void Text(int32_t x, int32_t y, const char* text) {
    LO_Item e;
    memset(&e, 0, sizeof e);
    e.type = LO_TEXT;
    e.any.x = x;
    e.any.y = y;
    e.text.text = const_cast<char*>(text);
    e.text.textLength = static_cast<int16_t>(strlen(text));
    context->ops->drawText(context, 0, &e);
  }
  std::string Finish() {
    g_exit(&url, 0, context);
    context->ops->allTransfersComplete(context);
    return std::string(buffer, size);
  }
};

TEST(PlainText, LinesColumnsAndGaps) {
  Job job;
  ASSERT_NE(job.context, nullptr);
  EXPECT_STREQ(job.address.c_str(), "http://h/page.html");  // the fragment is cut
  // Every run measures a cell a character.
  LO_Item probe;
  memset(&probe, 0, sizeof probe);
  probe.text.textLength = 5;
  LO_TextMetrics m{};
  job.context->ops->measureText(job.context, &probe, &m);
  EXPECT_EQ(m.width, 40);
  EXPECT_EQ(m.ascent + m.descent, 16);
  int32_t width = 0, height = 1, mw = 1, mh = 1;
  job.context->ops->startDocumentView(job.context, nullptr, &width, &height, &mw, &mh);
  EXPECT_EQ(width, 76 * 8);
  EXPECT_EQ(height + mw + mh, 0);

  job.Text(0, 40, "first");  // more than half a line down: a blank line first
  job.Text(4, 56, "one in");
  job.Text(8 * 7, 56, " more   ");
  job.Text(0, 90, "after a gap");
  EXPECT_EQ(job.Finish(), "\nfirst\n one in more\n\nafter a gap\n");
  EXPECT_EQ(job.completions, 1);
  EXPECT_EQ(job.setup.status, -1);  // the caller's record is not the job's
}

// A write far past the 160 fresh columns leaves blanks before it; writes
// back into the line, between lines made later, keep what stands there.
TEST(PlainText, LongLinesKeepBlanksBeforeAFarWriteAndTakeEarlierColumns) {
  Job job;
  job.Text(8 * 170, 0, "far");
  job.Text(0, 16, "next");
  job.Text(8 * 2, 0, "near");
  job.Text(8 * 300, 16, "end");
  job.Text(8 * 171, 0, "A");
  EXPECT_EQ(job.Finish(), "  near" + std::string(164, ' ') + "fAr\nnext" + std::string(296, ' ') + "end\n");
}

// Draws land on the line that holds their place wherever they come: down
// the page, several on the last line, back on an earlier line, between two
// lines, and on a line that overlaps the one before it (the earlier line
// takes what both hold). A long page keeps every line in order.
TEST(PlainText, DrawsFindTheirLineInAnyOrder) {
  Job job;
  job.Text(0, 0, "a");
  job.Text(0, 32, "c");
  job.Text(8, 32, "c2");
  job.Text(8, 0, "a2");   // back up the page
  job.Text(0, 16, "b");   // between two lines
  job.Text(0, 40, "x");   // a line of its own, overlapping the one at 32
  job.Text(24, 36, "z");  // held by both: the earlier one takes it
  job.Text(0, 52, "d");
  job.Text(16, 44, "y");  // held by the line at 40 alone
  EXPECT_EQ(job.Finish(), "aa2\nb\ncc2z\nx y\nd\n");

  Job page;
  std::string want;
  for (int i = 0; i < 20000; ++i) {
    const std::string n = std::to_string(i);
    page.Text(0, i * 16, n.c_str());
    page.Text(8 * 6, i * 16, "|");
    want += n + std::string(6 - n.size(), ' ') + "|\n";
  }
  page.Text(8 * 8, 100 * 16, "late");
  want.replace(want.find("100   |\n"), 8, "100   | late\n");
  EXPECT_EQ(page.Finish(), want);
}

TEST(PlainText, PrefixesButNotOnAMessagesFirstLine) {
  Job quote("> ");
  quote.Text(0, 0, "a");
  quote.Text(0, 16, "b");
  EXPECT_EQ(quote.Finish(), "> a\n> b\n");
  Job message("> ", "message/rfc822");
  message.Text(0, 0, "From: x");
  message.Text(0, 16, "body");
  EXPECT_EQ(message.Finish(), "From: x\n> body\n");
}

TEST(PlainText, NoBreakSpacesAreBlanksUnlessUserDefined) {
  Job latin;
  latin.Text(0, 0,
             "a\xa0"
             "b");
  EXPECT_EQ(latin.Finish(), "a b\n");
  Job utf8("", "text/html", CS_UTF8);
  utf8.Text(0, 0,
            "a\xc2\xa0"
            "b");
  EXPECT_EQ(utf8.Finish(), "a b\n");
  Job raw("", "text/html", CS_USER_DEFINED);
  raw.Text(0, 0,
           "a\xa0"
           "b");
  EXPECT_EQ(raw.Finish(),
            "a\xa0"
            "b\n");
}

// Every no-break space of a line, wherever it stands, and nothing else: in
// UTF-8 only the two-byte form, which becomes one blank; trailing blanks go
// before the replacement, so a no-break space at the end stays as a blank.
TEST(PlainText, NoBreakSpacesWhereverTheyStand) {
  struct Case {
    int16_t charset;
    const char* text;
    const char* want;
  } cases[] = {
      {CS_LATIN1, "\xa0x", " x\n"},
      {CS_LATIN1,
       "a\xa0\xa0"
       "b\xa0",
       "a  b \n"},
      {CS_LATIN1, "\xc2\xa0", "\xc2 \n"},
      {CS_UTF8, "\xc2\xa0x", " x\n"},
      {CS_UTF8,
       "a\xc2\xc2\xa0"
       "b",
       "a\xc2 b\n"},
      {CS_UTF8,
       "\xc2\xa0\xc2\xa0\xa0"
       "b",
       "  \xa0"
       "b\n"},
      {CS_UTF8,
       "a\xa0"
       "b\xc2",
       "a\xa0"
       "b\xc2\n"},
      {CS_UTF8, "ab\xc2\xa0", "ab \n"},
      {CS_USER_DEFINED, "\xc2\xa0\xa0", "\xc2\xa0\xa0\n"},
  };
  for (const Case& c : cases) {
    Job job("", "text/html", c.charset);
    job.Text(0, 0, c.text);
    EXPECT_EQ(job.Finish(), c.want) << c.charset << " " << c.text;
  }
}

// A document of megabytes, with a line far longer than any block the lines
// are gathered in and no-break spaces on either side of it, comes out whole
// and in order.
TEST(PlainText, LongDocumentsComeOutWhole) {
  Job job("> ");
  std::string want, piece(30000, 'x');
  int32_t y = 0;
  for (int i = 0; i < 40000; ++i, y += 16) {
    const std::string n = "line " + std::to_string(i) + (i % 7 ? "" : "\xa0");
    job.Text(0, y, n.c_str());
    want += "> " + n.substr(0, n.size() - (i % 7 ? 0 : 1)) + (i % 7 ? "" : " ") + "\n";
    if (i == 20000) {
      y += 16;
      for (int k = 0; k < 10; ++k) job.Text(8 * 30000 * k, y, piece.c_str());
      want += "> " + std::string(300000, 'x') + "\n";
    }
  }
  EXPECT_EQ(job.Finish(), want);
}

// The written lines leave in blocks of a megabyte with the bytes past each
// kept for the next: lines of every length across several such blocks, one
// ending on a block's last byte, and lines longer than the room kept past a
// block, come out whole and in order.
TEST(PlainText, LinesAcrossTheWrittenBlocksComeOutWhole) {
  constexpr size_t kBlock = 1024 * 1024;
  Job job("> ");
  std::string want;
  int32_t y = 0;
  auto line = [&](const std::string& text) {
    for (size_t at = 0; at < text.size(); at += 30000)
      job.Text(static_cast<int32_t>(8 * at), y, text.substr(at, 30000).c_str());
    y += 16;
    want += "> " + text + "\n";
  };
  for (int i = 0; want.size() < 4 * kBlock; ++i) {
    // One line ends the first block exactly; long lines fall near the
    // ends of the later ones.
    const size_t toEnd = kBlock - want.size() % kBlock;
    if (want.size() < kBlock && toEnd < 300 && toEnd > 3) line(std::string(toEnd - 3, 'e'));
    else if (want.size() > kBlock && toEnd < 500 && i % 3 == 0) line(std::string(70000 + i % 50, 'L'));
    else line(std::string(1 + (i * 37) % 211, static_cast<char>('a' + i % 26)));
  }
  const std::string got = job.Finish();
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "first difference at "
                           << std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
}

TEST(PlainText, ImagesAndBulletsAreCharacters) {
  Job job;
  LO_Item image;
  memset(&image, 0, sizeof image);
  image.type = LO_IMAGE;
  TXT_LayoutImage(&image);  // no alternative text: "Image"
  EXPECT_EQ(image.any.width, 5 * 8 + 16);
  EXPECT_EQ(image.any.height, 16);
  XLATE_TextImageWriter(job.context, 0, &image);
  LO_Item bracketed;
  memset(&bracketed, 0, sizeof bracketed);
  bracketed.type = LO_IMAGE;
  bracketed.any.x = 80;
  char alt[] = "[pic]";
  bracketed.image.altText = alt;
  bracketed.image.altLength = 5;
  XLATE_TextImageWriter(job.context, 0, &bracketed);
  LO_Item bullet;
  memset(&bullet, 0, sizeof bullet);
  bullet.type = LO_BULLET;
  bullet.any.y = 16;
  bullet.any.x = 8;
  bullet.any.width = 8;
  bullet.bullet.bulletKind = 1;
  job.context->ops->drawBullet(job.context, 0, &bullet);
  bullet.any.y = 32;
  bullet.bullet.bulletKind = 3;  // no character
  job.context->ops->drawBullet(job.context, 0, &bullet);
  // The bullet at its x plus twice its width less two cells.
  EXPECT_EQ(job.Finish(), "[Image]    [pic]\n *\n");
  free(image.image.altText);
}

}  // namespace
