// The display converter run as the network library runs it: a URL record
// and a window, the stream it answers fed the message, the output caught by
// a converter registered for what it opens. Then the questions asked of the
// window's displayed message.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "charset/csdoc.h"
#include "mime/mimecodec.h"
#include "mime/mimedisp.h"
#include "mime/mimeobj.h"
#include "mime/mimerich.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"

namespace {

// Catches what one showing writes, the same bytes kept twice: joined in out, and as one entry for
// each put call in writes. The first serves checks of the page text, the second checks of how that
// text was cut into writes.
struct Sink {
  std::string out;
  std::vector<std::string> writes;
  std::string type;
  bool completed = false;
};
// Converters are registered with a null closure, so SinkConverter has no argument that leads to
// the test's Sink and reads this pointer instead. It must point at a live Sink before a display
// stream is opened, because SinkConverter writes through it without a check.
Sink* sink = nullptr;

// Uses the given length rather than a terminator, so NUL bytes in decoded data are kept and
// counted.
int SinkPut(void* data, const char* bytes, int32_t length) {
  auto* s = static_cast<Sink*>(data);
  s->out.append(bytes, length);
  s->writes.emplace_back(bytes, length);
  return 0;
}
void SinkComplete(void* data) { static_cast<Sink*>(data)->completed = true; }
void SinkAbort(void*, int) {}
// Reports the largest unsigned value, so the sink sets no limit on the size of a write.
unsigned SinkReady(void*) { return UINT_MAX; }

// Notes the content type the record bears at the moment the output stream is opened; a null type
// becomes an empty string, since std::string cannot be built from null. From here on the Sink
// travels as the stream's data pointer, so the put and complete callbacks do not depend on the
// global.
NetStream* SinkConverter(OutputFormat, void*, URLRecord* record, ViewContext* context) {
  sink->type = record->contentType ? record->contentType : "";
  return NET_MakeStream("sink", SinkPut, SinkComplete, SinkAbort, SinkReady, sink, context);
}

class Display : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    PREF_SetNotify(true);
    // SetUp runs before each test, but the converters are to be added once per process; the static
    // flag carries that from one test to the next.
    static bool registered = false;
    if (!registered) {
      // Five formats with two types each, ten registrations. "internal/parser" catches pages, and
      // "*" catches the parts that are given out under their own type, such as image/gif.
      for (OutputFormat f : {1, 5, 7, 8, 30})
        for (const char* type : {"internal/parser", "*"}) NET_AddContentConverter(type, f, nullptr, SinkConverter);
      registered = true;
    }
    window.type = 1;
    other.type = 1;
  }
  // The displayed messages are found by the address of the window, and both windows die with the
  // fixture, so each is forgotten first. This also runs for a window that showed nothing, as other
  // in most tests, or whose message the test already forgot.
  void TearDown() override {
    MIME_ForgetDisplayedMessage(&window);
    MIME_ForgetDisplayedMessage(&other);
  }

  // Streams the message in small pieces; the record's content type after.
  Sink Show(const std::string& message, const std::string& address, OutputFormat format = 1, ViewContext* in = nullptr,
            std::string* typeAfter = nullptr, size_t pieceSize = 5) {
    Sink s;
    sink = &s;
    URLRecord* record = NET_AllocURLRecord(address.c_str(), 0);
    // A heap copy that goes with the record: the test does not free it, and the display may have
    // set another type by the time the stream is complete.
    record->contentType = strdup("message/rfc822");
    NetStream* stream = MIME_OpenMessageDisplayStream(format, nullptr, record, in ? in : &window);
    EXPECT_NE(stream, nullptr);
    if (!stream) {
      NET_ReleaseURLRecord(record);
      return s;
    }
    EXPECT_STREQ(stream->name, "MIME Conversion Stream");
    // Pieces of five bytes cut header lines, boundaries, base64 groups and multi-byte characters
    // at arbitrary places, so the parser has to join them again. The last piece may be shorter:
    // twelve bytes go out as 5, 5 and 2. An empty message makes no put at all, only the
    // completion.
    for (size_t at = 0; at < message.size(); at += pieceSize) {
      std::string piece = message.substr(at, pieceSize);
      EXPECT_GE(stream->putBlock(stream->data, piece.data(), static_cast<int32_t>(piece.size())), 0);
    }
    stream->complete(stream->data);
    // Completing a stream ends its work but leaves the stream object itself to the caller, who
    // frees it here.
    free(stream);
    // The type has to be copied before the release below, which ends the record's life.
    if (typeAfter) *typeAfter = record->contentType ? record->contentType : "";
    NET_ReleaseURLRecord(record);
    sink = nullptr;
    return s;
  }

  ViewContext window{};
  ViewContext other{};
};

const char kMixed[] =
    "From: a@x.org\nTo: t@x.org\nSubject: mixed\nMIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=b\n\n"
    "--b\nContent-Type: text/html\n\n<p>one</p>\n"
    "--b\nContent-Type: image/gif\nContent-Transfer-Encoding: base64\n"
    "Content-Disposition: attachment; filename=\"p<1>.gif\"\n\nR0lGODlh\n"
    "--b\nContent-Type: text/html\n\n<p>two</p><script>x()\n"
    "--b--\n";

// Counts how image streams end. It is shared by the whole process, so a test that reads it clears
// it first.
struct ImageSink {
  int completed = 0, aborted = 0;
} gImages;

// The callbacks are lambdas without captures, as plain function pointers are needed, so they reach
// the counters through the global and not through their data argument.
NetStream* ImageConverter(OutputFormat, void*, URLRecord*, ViewContext* context) {
  return NET_MakeStream(
      "image", [](void*, const char*, int32_t) { return 0; }, [](void*) { gImages.completed++; },
      [](void*, int) { gImages.aborted++; }, SinkReady, &gImages, context);
}

// The body's NUL byte makes the message fail before its image part hears
// of its end; the image stream ends all the same, once.
TEST_F(Display, AnImageWhoseInputIsCutShortStillEnds) {
  static bool registered = false;
  if (!registered) NET_AddContentConverter("*", 11 | FO_CACHE_AND, nullptr, ImageConverter);
  registered = true;
  gImages = {};
  // Only the address of this local serves as the window's image group. It is taken off the window
  // again after the showing, so that no pointer to the local is left for TearDown to meet.
  int group = 0;
  window.imageGroup = &group;
  // The length is given because the literal holds a NUL: 22 bytes of header, two newlines and the
  // NUL make 25. Without it the string would stop at 24 and the message would end normally. In
  // pieces of five, the NUL is the last byte of the fifth put.
  const std::string message("Content-Type:image/gif\n\n\0", 25);
  Show(message, "mailbox:/f?id=1");
  window.imageGroup = nullptr;
  // The sum catches a stream that is ended twice or not at all; the next check then says which of
  // the two endings it was.
  EXPECT_EQ(gImages.completed + gImages.aborted, 1);
  EXPECT_EQ(gImages.aborted, 1);
}

// The chain of objects from the root to the last child of each level.
std::vector<const MimeObject*> Chain(const MimeObject* obj) {
  // Follows the last child only, which is enough for messages that nest one level inside another.
  // A null root gives an empty chain, and a container without children ends the chain just as a
  // leaf does.
  std::vector<const MimeObject*> chain;
  while (obj) {
    chain.push_back(obj);
    // The class is checked before the cast because only containers have child_count and children.
    const auto* c = MIME_IsA(obj, &mimeContainerClass) ? static_cast<const MimeContainer*>(obj) : nullptr;
    obj = c && c->child_count ? c->children[c->child_count - 1] : nullptr;
  }
  return chain;
}

// Nesting without end: every line goes through each level above it, so the
// levels stop at the limit and the rest of the body is shown as text.
TEST_F(Display, NestingStopsAtTheLimitAndShowsTheRestAsText) {
  std::string messages;
  // Both messages nest far deeper than the limit. This one needs no closing lines, since each
  // header block simply opens the next message.
  for (int i = 0; i < 20000; ++i) messages += "Content-Type: message/rfc822\n\n";
  messages += "Subject: innermost\n\nbody\n";
  std::string multiparts;
  const int depth = 3000;
  // Each level has a boundary of its own, so a closing line belongs to exactly one level. The
  // closing lines below run from the innermost level outwards, as nesting requires.
  for (int i = 0; i < depth; ++i)
    multiparts +=
        "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n--b" + std::to_string(i) + "\n";
  multiparts += "Content-Type: text/plain\n\ninnermost\n";
  for (int i = depth - 1; i >= 0; --i) multiparts += "--b" + std::to_string(i) + "--\n";
  for (const std::string* message : {&messages, &multiparts}) {
    // The first message is 20000 times 30 bytes and a little more, about 600 KB. Pieces of 4096
    // bytes feed it in 147 puts, where the default of five would take over 120000.
    Sink s = Show(*message, "mailbox:/f?id=1", 1, nullptr, nullptr, 4096);
    MimeDisplayedMessage* shown = MIME_DisplayedMessageOf(&window, false);
    ASSERT_NE(shown, nullptr);
    std::vector<const MimeObject*> chain = Chain(shown->root);
    // The text leaf counts as a level: the chain has exactly kMimeMaxNesting objects, of which the
    // last is plain text and those before it are containers.
    ASSERT_EQ(chain.size(), size_t(kMimeMaxNesting));
    EXPECT_EQ(chain.back()->clazz, &mimeInlineTextPlainClass);
    for (size_t i = 0; i + 1 < chain.size(); ++i) EXPECT_TRUE(MIME_IsA(chain[i], &mimeContainerClass)) << i;
    // The levels below the limit reach the page as the text they are.
    EXPECT_NE(s.out.find("innermost"), std::string::npos);
    // Boundary b2999 belongs to the innermost multipart, which lies below the limit. Its closing
    // line was therefore not read as a boundary and has to turn up among the text.
    EXPECT_NE(s.out.find(message == &messages ? "Content-Type: message/rfc822" : "--b2999--"), std::string::npos);
    // Drops the first tree, so that the checks of the second message cannot be answered from it.
    MIME_ForgetDisplayedMessage(&window);
  }
}

TEST_F(Display, HeaderModeFollowsPreferenceAndAddress) {
  const std::string message = "From: a@x.org\nTo: t@x.org\nNewsgroups: g.h\nSubject: s\n\nbody\n";
  PREF_WriteInt("mail.show_headers", 0);
  std::string mail = Show(message, "mailbox:/tmp/f?id=1").out;
  EXPECT_NE(mail.find("BGCOLOR=\"#CCCCCC\""), std::string::npos) << mail;
  EXPECT_NE(mail.find("t@x.org"), std::string::npos);
  // The same message and preference, but a news address: the header table is still there, while
  // the To line that the mail address showed is left out.
  std::string news = Show(message, "news:abc@x.org").out;
  EXPECT_NE(news.find("BGCOLOR=\"#CCCCCC\""), std::string::npos);
  EXPECT_EQ(news.find("t@x.org"), std::string::npos) << news;
  PREF_WriteInt("mail.show_headers", 2);
  EXPECT_NE(Show(message, "mailbox:/tmp/f?id=1").out.find("Newsgroups"), std::string::npos);
  // A quotation always takes the citation line, without a header table.
  std::string quote = Show(message, "mailbox:/tmp/f?id=1", 8).out;
  EXPECT_NE(quote.find("a@x.org wrote:<P>"), std::string::npos) << quote;
  EXPECT_EQ(quote.find("<TABLE><TR><TD><TABLE"), std::string::npos);
  // Set back for the tests that follow in this process, as SetUp does not set this preference.
  PREF_WriteInt("mail.show_headers", 1);
}

// The lines of a plain part that arrive in one piece reach the page as one
// write; whatever else is written (the next part's HTML, the end of the
// first) comes after them, so the page reads what it read a line at a time.
TEST_F(Display, PlainLinesOfOnePieceReachThePageAsOneWrite) {
  const std::string message =
      "From: a@x.org\nTo: t@x.org\nSubject: s\nMIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary=b\n\n"
      "--b\nContent-Type: text/plain\n\none <b> & c\nsee http://x.org/a?b=1&c=2 now\nthree\n"
      "--b\nContent-Type: text/html\n\n<p>four</p>\n--b--\n";
  // The layer tokens and names differ from one showing to the next.
  const auto steady = [](std::string out) {
    out = std::regex_replace(out, std::regex("MATCH=[0-9a-f]{12}"), "MATCH=t");
    return std::regex_replace(out, std::regex("attach-[0-9]+"), "attach-n");
  };
  // Fed five bytes at a time, no put holds a whole line of the text part. The second showing gets
  // the entire message in a single put.
  const Sink byLine = Show(message, "mailbox:/tmp/f?id=3");
  const Sink whole = Show(message, "mailbox:/tmp/f?id=3", 1, nullptr, nullptr, message.size());
  EXPECT_EQ(steady(whole.out), steady(byLine.out));
  // The expected write ends at "three" without a newline, because the newline before a boundary
  // line belongs to the boundary and not to the part.
  const std::string lines =
      "one &lt;b&gt; &amp; c\nsee <A HREF=\"http://x.org/a?b=1&amp;c=2\">http://x.org/a?b=1&amp;c=2</A> now\nthree";
  EXPECT_NE(std::find(whole.writes.begin(), whole.writes.end(), lines), whole.writes.end()) << whole.out;
  // The joined write must be missing here. That ties the joining to lines which arrive together,
  // and rules out that the part is simply held back until its end.
  EXPECT_EQ(std::find(byLine.writes.begin(), byLine.writes.end(), lines), byLine.writes.end());
  EXPECT_LT(whole.out.find(lines), whole.out.find("</PRE>"));
  EXPECT_LT(whole.out.find("</PRE>"), whole.out.find("<p>four</p>"));
}

TEST_F(Display, EachHtmlPartHasItsOwnLayer) {
  Sink s = Show(kMixed, "mailbox:/tmp/f?id=2");
  EXPECT_EQ(s.type, "internal/parser");
  EXPECT_TRUE(s.completed);
  // The token in MATCH is captured from the opening and closing tags, so that the two can be
  // paired below.
  std::regex open("<ILAYER LOCKED CLIP=0,0,AUTO,AUTO MATCH=([0-9a-f]{12})>");
  std::regex close("</SCRIPT><ZQRX_CLOSE></ILAYER MATCH=([0-9a-f]{12})><BR>");
  std::vector<std::string> opens, closes;
  for (auto it = std::sregex_iterator(s.out.begin(), s.out.end(), open); it != std::sregex_iterator(); ++it)
    opens.push_back((*it)[1]);
  for (auto it = std::sregex_iterator(s.out.begin(), s.out.end(), close); it != std::sregex_iterator(); ++it)
    closes.push_back((*it)[1]);
  ASSERT_EQ(opens.size(), 2u) << s.out;
  EXPECT_NE(opens[0], opens[1]);
  // Equal lists mean equal order too, so the layers follow one another. Had the second been nested
  // in the first, opens of t1, t2 would meet closes of t2, t1.
  EXPECT_EQ(opens, closes);
  // The script a part leaves open ends before the layer does.
  EXPECT_LT(s.out.find("<script>x()"), s.out.find("</SCRIPT><ZQRX_CLOSE></ILAYER MATCH=" + opens[1]));
  // The attachment's name reaches the page escaped.
  EXPECT_EQ(s.out.find("p<1>.gif"), std::string::npos);
  EXPECT_NE(s.out.find("p&lt;1&gt;.gif"), std::string::npos);
}

TEST_F(Display, APartQueryGivesThatPartsBytesAndType) {
  std::string type;
  Sink s = Show(kMixed, "mailbox:/tmp/f?id=3&part=1.2", 1, nullptr, &type);
  // The eight base64 characters decode to six bytes, and these are the entire output: no header
  // table, page markup or neighbouring part comes with them.
  EXPECT_EQ(s.out, std::string("GIF89a", 6));
  // The type is checked at two moments: as the output converter saw it when it was opened, and as
  // the record holds it after the stream is complete.
  EXPECT_EQ(s.type, "image/gif");
  EXPECT_EQ(type, "image/gif");
  // Saving an attached message gives it as bytes of an unknown type.
  const std::string forward =
      "Subject: f\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=q\n\n"
      "--q\nContent-Type: text/plain\n\nsee\n--q\nContent-Type: message/rfc822\n\nSubject: in\n\nhi\n--q--\n";
  Sink saved = Show(forward, "mailbox:/tmp/f?id=4&part=1.2", 5, nullptr, &type);
  EXPECT_EQ(saved.type, "application/octet-stream");
  EXPECT_NE(saved.out.find("Subject: in"), std::string::npos) << saved.out;
}

TEST_F(Display, RegisteredForBothMessageTypes) {
  // Three tests of this file make this call in one process, so registering again has to leave the
  // lookups with the same answers.
  MIME_RegisterMessageConverters();
  for (const char* type : {"message/rfc822", "message/news"})
    for (OutputFormat f : {1, 5, 7, 8, 9, 73}) {
      ContentConverter function = nullptr;
      void* closure = nullptr;
      ASSERT_TRUE(NET_FindContentConverter(f, type, &function, &closure)) << type << " " << f;
      EXPECT_EQ(function, MIME_OpenMessageDisplayStream) << type << " " << f;
    }
  ContentConverter function = nullptr;
  void* closure = nullptr;
  EXPECT_TRUE(NET_FindContentConverter(25, "message/rfc822", &function, &closure));
  EXPECT_EQ(function, MIME_OpenMessageDisplayStream);
}

// What the message window's parser receives of rich and enriched parts:
// their formatting as HTML, none of their commands; and the converters of
// such documents loaded on their own are registered with the others.
TEST_F(Display, RichAndEnrichedPartsReachThePageFormatted) {
  const std::string m =
      "Subject: r\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=q\n\n"
      "--q\nContent-Type: text/enriched\n\n<bold>Hi</bold> <<x\n--q\nContent-Type: text/richtext\n\n"
      "a<nl>b<paragraph>c<unknown>d\n--q--\n";
  Sink s = Show(m, "mailbox:/tmp/f?id=9");
  EXPECT_TRUE(s.completed);
  EXPECT_EQ(s.type, "internal/parser");
  // In enriched text a doubled "<" stands for one literal "<", which then has to be escaped for
  // the page: "<<x" becomes "&lt;x".
  EXPECT_NE(s.out.find("<B>Hi</B> &lt;x"), std::string::npos) << s.out;
  // An unknown command is dropped but the text around it stays, so "c<unknown>d" gives "cd".
  EXPECT_NE(s.out.find("a<BR>b<P>cd"), std::string::npos) << s.out;
  for (const char* command : {"<bold>", "<nl>", "<unknown>", "<<"})
    EXPECT_EQ(s.out.find(command), std::string::npos) << command;
  MIME_RegisterMessageConverters();
  for (OutputFormat f : {1, 13}) {
    ContentConverter function = nullptr;
    void* closure = nullptr;
    ASSERT_TRUE(NET_FindContentConverter(f, "text/enriched", &function, &closure));
    EXPECT_EQ(function, MIME_OpenEnrichedStream);
    ASSERT_TRUE(NET_FindContentConverter(f, "text/richtext", &function, &closure));
    EXPECT_EQ(function, MIME_OpenRichtextStream);
  }
}

TEST_F(Display, RefusedFormats) {
  URLRecord* record = NET_AllocURLRecord("mailbox:/tmp/f?id=1", 0);
  // Format 28 is refused here because no editor calls are set; QuotationIntoTheEditor opens the
  // same format while they are. Format 30 is refused although SetUp registers an output converter
  // for it. On refusal the record stays with the caller, who releases it.
  for (OutputFormat f : {30, 94, 28, 92})
    EXPECT_EQ(MIME_OpenMessageDisplayStream(f, nullptr, record, &window), nullptr);
  NET_ReleaseURLRecord(record);
}

TEST_F(Display, TheWindowKeepsItsLastMessage) {
  Show("Subject: first\n\nbody\n", "mailbox:/tmp/f?id=5");
  // With false the lookup only looks: for a window without a displayed message it returns null, as
  // the end of this test shows.
  MimeDisplayedMessage* shown = MIME_DisplayedMessageOf(&window, false);
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(shown->root, nullptr);
  EXPECT_STREQ(shown->address, "mailbox:/tmp/f?id=5");
  EXPECT_STREQ(shown->pinned_address, "mailbox:/tmp/f?id=5");
  Show(kMixed, "mailbox:/tmp/f?id=6");
  // The pointer from the first showing is used again on purpose. A window keeps one
  // displayed-message object, which the next showing fills anew, so holders of the pointer see the
  // new address.
  EXPECT_STREQ(shown->address, "mailbox:/tmp/f?id=6");
  EXPECT_TRUE(MIME_DisplayedHasHtml(&window));
  char* html = MIME_DisplayedHtmlPart(&window);
  // Part 1.3 is HTML as well; the first one in the message is the answer. The string belongs to
  // the caller.
  EXPECT_STREQ(html, "1.1");
  free(html);
  EXPECT_TRUE(MIME_DisplayedHoldsAttachments(&window));

  // Asked in the other window, the part is found in this one.
  char* name = MIME_FileNameOfContextPartUrl(&other, "mailbox:/tmp/f?id=6&part=1.2");
  // The name comes back as the message gave it, not escaped as on the page.
  EXPECT_STREQ(name, "p<1>.gif");
  free(name);
  char* type = MIME_ContentTypeOfPartUrl(&other, "mailbox:/tmp/f?id=6&part=1.2");
  EXPECT_STREQ(type, "image/gif");
  free(type);
  // Two ways to find nothing: no window shows a message with id=7, and an address without a part
  // query names no part.
  EXPECT_EQ(MIME_FileNameOfContextPartUrl(&other, "mailbox:/tmp/f?id=7&part=1.2"), nullptr);
  EXPECT_EQ(MIME_FileNameOfContextPartUrl(&other, "mailbox:/tmp/f?id=6"), nullptr);

  MIME_ForgetDisplayedMessage(&window);
  EXPECT_EQ(MIME_DisplayedMessageOf(&window, false), nullptr);
  EXPECT_FALSE(MIME_DisplayedHasHtml(&window));
  EXPECT_EQ(MIME_AttachmentCount(&window), 0);
}

TEST_F(Display, PartOfAPartIsAskedRelatively) {
  const std::string inner =
      "Subject: in\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=z\n\n"
      "--z\nContent-Type: text/plain\n\nhi\n--z\nContent-Type: application/pdf; name=doc.pdf\n\n%PDF\n--z--\n";
  // The window shows part 1.2 of another message (an attached message).
  Show(inner, "mailbox:/tmp/f?id=8&part=1.2", 7);
  MimeDisplayedMessage* shown = MIME_DisplayedMessageOf(&window, false);
  ASSERT_NE(shown, nullptr);
  char* name = MIME_FileNameOfContextPartUrl(&window, "mailbox:/tmp/f?id=8&part=1.2.1.2");
  EXPECT_STREQ(name, "doc.pdf");
  free(name);
}

// An empty string in names stands for an attachment that has no file name.
struct AttachmentCase {
  const char* name;
  const char* message;
  int32_t count;
  std::vector<std::string> names;
};

TEST_F(Display, AttachmentsOfTheDisplayedMessage) {
  // The cases fix what counts. A signature and the body text do not, nor do the choices of an
  // alternative. A forwarded message does, under the name forward.msg when it has none of its own.
  // A first text part that would be the body is counted once it carries an explicit inline
  // disposition.
  const AttachmentCase cases[] = {
      {"signed mixed",
       "MIME-Version: 1.0\nContent-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; micalg=sha1; "
       "boundary=s\n\n"
       "--s\nContent-Type: multipart/mixed; boundary=m\n\n"
       "--m\nContent-Type: text/plain\n\nbody\n"
       "--m\nContent-Type: application/octet-stream; name=a.bin\n\nA\n"
       "--m\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=b.bin\n\nB\n"
       "--m--\n"
       "--s\nContent-Type: application/pkcs7-signature; name=smime.p7s\n\nSIG\n--s--\n",
       2,
       {"a.bin", "b.bin"}},
      {"alternative",
       "MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=a\n\n"
       "--a\nContent-Type: text/plain\n\nx\n--a\nContent-Type: text/html\n\n<b>x</b>\n--a--\n",
       0,
       {}},
      {"forwarded",
       "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=f\n\n"
       "--f\nContent-Type: text/plain\n\nsee\n--f\nContent-Type: message/rfc822\n\nSubject: in\n\nhi\n--f--\n",
       1,
       {"forward.msg"}},
      {"inline text first",
       "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=i\n\n"
       "--i\nContent-Type: text/plain\nContent-Disposition: inline\n\nx\n"
       "--i\nContent-Type: text/plain; name=n.txt\n\ny\n--i--\n",
       2,
       {"", "n.txt"}},
      {"plain", "Subject: s\n\nbody\n", 0, {}},
  };
  for (const AttachmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one address, so the counts also depend on each showing replacing the message
    // before it, even when the address is the same.
    Show(c.message, "mailbox:/tmp/f?id=9");
    EXPECT_EQ(MIME_AttachmentCount(&window), c.count);
    MimeAttachmentData* list = nullptr;
    EXPECT_EQ(MIME_AttachmentList(&window, &list), 0);
    std::vector<std::string> names;
    // The list has no separate length: an entry with a null url ends it, and for no attachments
    // the list itself is null.
    for (MimeAttachmentData* a = list; a && a->url; ++a) {
      names.push_back(a->file_name ? a->file_name : "");
      // The first 26 characters are the shown address and "&part=1", so each attachment's URL
      // leads back to a part of this message.
      EXPECT_EQ(std::string(a->url).compare(0, 26, "mailbox:/tmp/f?id=9&part=1"), 0) << a->url;
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(list == nullptr, c.count == 0);
    MIME_FreeAttachmentList(list);
  }
}

// A file that cannot be opened gives an empty string and no error, which the loop over python's
// messages uses as its end mark.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The tests' own escaping, kept apart from the code under test. It has to agree with the page on
// all five characters, quotes included, or the comparisons with python's headers fail.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Messages python's email package made: the decoded Subject and From shown
// are python's, and the attachments are python's non-body parts.
TEST_F(Display, PythonReadsWhatIsShown) {
  // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X's.
  char dir[] = "/tmp/mimedisplayXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string command =
      "python3 " + cvtest::ShellWord(CV_SOURCE_DIR "/mime/tests/display_oracle.py") + " " + cvtest::ShellWord(dir);
  ASSERT_EQ(system(command.c_str()), 0) << "python3 is needed: scripts/setup";
  window.charset.docCharset = 290;  // UTF-8, as python writes its texts
  int checked = 0;
  for (int i = 0;; ++i) {
    std::string base = std::string(dir) + "/d" + std::to_string(i);
    std::string message = ReadFile(base + ".eml");
    if (message.empty()) break;
    // The expectation file holds the subject on its first line, the sender on its second, then one
    // line for each attachment: type, a tab and the file name, or "-" where there is none.
    std::istringstream expect(ReadFile(base + ".expect"));
    std::string subject, from, line;
    std::getline(expect, subject);
    std::getline(expect, from);
    std::string address = "mailbox:/tmp/f?id=" + std::to_string(i);
    std::string out = Show(message, address).out;
    SCOPED_TRACE(base);
    EXPECT_NE(out.find("<TITLE>" + Escaped(subject) + "</TITLE>"), std::string::npos) << out;
    EXPECT_NE(out.find("<NOBR>" + Escaped(from) + "</A>"), std::string::npos) << out;
    std::vector<std::string> want, got;
    while (std::getline(expect, line)) want.push_back(line);
    EXPECT_EQ(MIME_AttachmentCount(&window), static_cast<int32_t>(want.size()));
    MimeAttachmentData* list = nullptr;
    ASSERT_EQ(MIME_AttachmentList(&window, &list), 0);
    for (MimeAttachmentData* a = list; a && a->url; ++a)
      got.push_back(std::string(a->content_type ? a->content_type : "") + "\t" + (a->file_name ? a->file_name : "-"));
    MIME_FreeAttachmentList(list);
    EXPECT_EQ(got, want);
    ++checked;
  }
  // The loop ends quietly at the first missing file, so without this count a script that wrote
  // nothing would pass.
  EXPECT_EQ(checked, 4);
  std::string clean = std::string("rm -rf ") + dir;
  EXPECT_EQ(system(clean.c_str()), 0);
}

}  // namespace

namespace {

// The address of the counter doubles as the closure given to the hooks, which lets CountPart check
// that the closure arrives unchanged.
int notices = 0;
void CountPart(MimeObject*, void* closure) {
  EXPECT_EQ(closure, &notices);
  ++notices;
}
// Answers with a heap string, ending in 7 for the reference the test sends and in 0 for others.
// The 7 in the page thus shows that the reference arrived without its angle brackets.
char* ImapLink(const char* reference, void*, MimeHeaderSet*) {
  return strdup((std::string("IMAP://h?fetch>UID>/INBOX>") + (strcmp(reference, "ref@x.org") ? "0" : "7")).c_str());
}

// Options a requester hung on the record (the IMAP part hooks) are taken
// over: its link routine names referenced messages, its notice hears of
// every part, and the record lets go of them.
TEST_F(Display, TakesOverTheRequestersOptions) {
  PREF_WriteInt("mail.show_headers", 2);
  Sink s;
  sink = &s;
  URLRecord* record = NET_AllocURLRecord("IMAP://h?fetch>UID>/INBOX>3", 0);
  record->contentType = strdup("message/rfc822");
  // Zeroed, so that the hooks not set below are null, and on the heap, because the display stream
  // takes the options over and the test does not free them.
  auto* prepared = static_cast<MimeViewOptions*>(calloc(1, sizeof(MimeViewOptions)));
  prepared->message_id_link = ImapLink;
  prepared->part_notice = CountPart;
  prepared->link_closure = &notices;
  record->displayOptions = prepared;
  record->imapPartsOnDemand = 1;
  notices = 0;
  NetStream* stream = MIME_OpenMessageDisplayStream(1, nullptr, record, &window);
  ASSERT_NE(stream, nullptr);
  // The record has to let go at once. If it kept the pointer, releasing it would free options that
  // the displayed message still uses.
  EXPECT_EQ(record->displayOptions, nullptr);
  std::string message = std::string("References: <ref@x.org>\n") + kMixed;
  EXPECT_GE(stream->putBlock(stream->data, message.data(), static_cast<int32_t>(message.size())), 0);
  stream->complete(stream->data);
  free(stream);
  NET_ReleaseURLRecord(record);
  sink = nullptr;
  EXPECT_EQ(notices, 4);  // the multipart and its three parts
  // The link is escaped on its way to the page, so each ">" of the URL is looked for as "&gt;".
  EXPECT_NE(s.out.find("IMAP://h?fetch&gt;UID&gt;/INBOX&gt;7"), std::string::npos) << s.out;
  // No part carries security layers yet: the outs come back clear.
  void* encrypted = &notices;
  void* signedInfo = &notices;
  char* sender = reinterpret_cast<char*>(&notices);
  int32_t decoded = 7, verified = 7;
  MIME_SecurityOfPartUrl(&window, "IMAP://h?fetch>UID>/INBOX>3&part=1.2", &encrypted, &signedInfo, &sender, &decoded,
                         &verified);
  EXPECT_EQ(encrypted, nullptr);
  EXPECT_EQ(signedInfo, nullptr);
  EXPECT_EQ(sender, nullptr);
  EXPECT_EQ(decoded + verified, 0);
  // A record whose options nobody took frees them with itself.
  URLRecord* spare = NET_AllocURLRecord("IMAP://h?fetch>UID>/INBOX>3", 0);
  spare->displayOptions = calloc(1, sizeof(MimeViewOptions));
  NET_ReleaseURLRecord(spare);
}

}  // namespace

namespace {

// A quotation into the editor: what the editor's insertion calls receive.
struct EditorCalls {
  std::string text;
  std::set<int> charsets;
  int closes = 0;
} editorCalls;

// Gathers the text of both write calls in one string, in the order of arrival; EditorWriteCharset
// notes its charset and then passes through here.
int EditorWrite(ViewContext*, const char* text) {
  editorCalls.text += text;
  return 0;
}
int EditorWriteCharset(ViewContext*, const char* text, int charset) {
  editorCalls.charsets.insert(charset);
  return EditorWrite(nullptr, text);
}
int EditorClose(ViewContext*) {
  editorCalls.closes++;
  return 0;
}

TEST_F(Display, QuotationIntoTheEditor) {
  // Static, because the library is handed the table's address and a failed ASSERT can leave the
  // test before that address is withdrawn at the end.
  static const MimeEditorInsertion calls = {EditorWrite, EditorWriteCharset, EditorClose};
  MIME_SetEditorInsertion(&calls);
  MIME_RegisterMessageConverters();
  ContentConverter function = nullptr;
  void* closure = nullptr;
  EXPECT_TRUE(NET_FindContentConverter(28, "message/news", &function, &closure));
  const std::string message =
      "From: Ann <a@x.org>\nSubject: q\nMIME-Version: 1.0\n"
      "Content-Type: multipart/alternative; boundary=b\n\n"
      "--b\nContent-Type: text/plain; charset=iso-8859-1\n\ncaf\xe9 line\n"
      "--b\nContent-Type: text/html; charset=iso-8859-1\n\n<p>caf\xe9 html</p>\n--b--\n";
  // The extra lines follow the quotation only when the reply is written below it: (1, 2) and (0,
  // 0) end with the blockquote, while (0, 2) adds two breaks.
  struct Case {
    int onTop, extra;
    const char* ending;
  } cases[] = {{1, 2, "</BLOCKQUOTE>"}, {0, 0, "</BLOCKQUOTE>"}, {0, 2, "</BLOCKQUOTE><BR><BR>"}};
  for (const Case& c : cases) {
    PREF_WriteInt("mailnews.reply_on_top", c.onTop);
    PREF_WriteInt("mailnews.reply_with_extra_lines", c.extra);
    editorCalls = {};
    Sink s = Show(message, "mailbox:/tmp/f?id=9", 28);
    // Nothing reaches the ordinary output; the editor gets it all, once closed.
    EXPECT_TRUE(s.out.empty()) << s.out;
    EXPECT_EQ(editorCalls.closes, 1);
    const std::string& got = editorCalls.text;
    // The citation line, then the quoted HTML part inside the blockquote.
    size_t cite = got.find("Ann wrote:"), open = got.find("<BLOCKQUOTE"), body = got.find("html</p>");
    // A failed find gives the largest size_t, so a missing citation or blockquote fails one of the
    // comparisons below. A missing body would satisfy them, which is why it is asserted first.
    ASSERT_NE(body, std::string::npos) << got;
    EXPECT_LT(cite, open);
    EXPECT_LT(open, body);
    // A quotation carries no layer markup, whatever its parts.
    EXPECT_EQ(got.find("ILAYER"), std::string::npos) << got;
    std::string ending = c.ending;
    // Without this check a text shorter than the ending would wrap the subtraction below, and
    // substr would throw.
    ASSERT_GE(got.size(), ending.size());
    EXPECT_EQ(got.substr(got.size() - ending.size()), ending) << c.onTop << " " << c.extra;
    // The part's text came with the charset it was converted to.
    EXPECT_FALSE(editorCalls.charsets.empty());
  }
  // Withdrawing the calls makes format 28 be refused again, which is checked next and which
  // RefusedFormats relies on if it runs later.
  MIME_SetEditorInsertion(nullptr);
  URLRecord* record = NET_AllocURLRecord("mailbox:/tmp/f?id=9", 0);
  EXPECT_EQ(MIME_OpenMessageDisplayStream(28, nullptr, record, &window), nullptr);
  NET_ReleaseURLRecord(record);
}

}  // namespace

// Each text part reaches the view in the charset the window displays,
// whatever charset and transfer encoding the part was sent in.
TEST_F(Display, TextPartsArriveInTheWindowCharset) {
  const char kUtf8[] = "Caf\xC3\xA9";
  const char kLatin1[] = "Caf\xE9";
  // Each case gives the bytes of a part and the bytes expected in the window. For example, C3 A9
  // sent as utf-8 shows as E9 in a window of charset 2, and A4 sent as iso-8859-15 shows as E2 82
  // AC in a window of charset 290. With no charset or an unknown one, the bytes pass unchanged.
  struct Case {
    const char* name;
    int window;  // document charset of the window; 0: not decided
    std::string part;
    const char* shown;
  } cases[] = {
      {"utf-8 8bit", 2, "Content-Type: text/plain; charset=utf-8\n\nCaf\xC3\xA9\n", kLatin1},
      {"utf-8 quoted-printable", 2,
       "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: quoted-printable\n\nCaf=C3=A9\n", kLatin1},
      {"utf-8 base64", 2,
       "Content-Type: text/plain; charset=\"utf-8\"\nContent-Transfer-Encoding: base64\n\nQ2Fmw6kK\n", kLatin1},
      {"utf-8, window undecided", 0, "Content-Type: text/plain; charset=utf-8\n\nCaf\xC3\xA9\n", kLatin1},
      {"utf-8 html", 2, "Content-Type: text/html; charset=utf-8\n\n<p>Caf\xC3\xA9</p>\n", kLatin1},
      {"utf-8 in a utf-8 window", 290, "Content-Type: text/plain; charset=utf-8\n\nCaf\xC3\xA9\n", kUtf8},
      {"iso-8859-1", 2, "Content-Type: text/plain; charset=iso-8859-1\n\nCaf\xE9\n", kLatin1},
      {"iso-8859-1 in a utf-8 window", 290, "Content-Type: text/plain; charset=ISO-8859-1\n\nCaf\xE9\n", kUtf8},
      {"iso-8859-15 euro in a utf-8 window", 290, "Content-Type: text/plain; charset=iso-8859-15\n\n5 \xA4\n",
       "5 \xE2\x82\xAC"},
      {"windows-1252", 2, "Content-Type: text/plain; charset=windows-1252\n\nCaf\xE9\n", kLatin1},
      {"koi8-r in a cyrillic window", 39, "Content-Type: text/plain; charset=koi8-r\n\n\xED\xC9\xD2\n", "\xBC\xD8\xE0"},
      {"koi8-r in a utf-8 window", 290, "Content-Type: text/plain; charset=koi8-r\n\n\xED\xC9\xD2\n",
       "\xD0\x9C\xD0\xB8\xD1\x80"},
      {"no charset", 2, "Content-Type: text/plain\n\nCaf\xE9\n", kLatin1},
      {"no charset in a utf-8 window", 290, "Content-Type: text/plain\n\nCaf\xC3\xA9\n", kUtf8},
      {"unknown charset", 2, "Content-Type: text/plain; charset=x-no-such\n\nCaf\xE9\n", kLatin1},
      {"second part in another charset", 2,
       "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain; charset=iso-8859-1\n\n"
       "Tea\n--b\nContent-Type: text/plain; charset=utf-8\nContent-Disposition: inline\n\nCaf\xC3\xA9\n--b--\n",
       kLatin1},
  };
  // Set here because TakesOverTheRequestersOptions leaves the preference at 2.
  PREF_WriteInt("mail.show_headers", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each case, as a showing can leave charset state behind in the one it used.
    ViewContext shown{};
    shown.type = 1;
    shown.charset.docCharset = static_cast<int16_t>(c.window);
    shown.charset.displayCharset = static_cast<int16_t>(c.window ? I18N_DocToWindowCharset(c.window) : 0);
    const std::string out =
        Show("From: a@x.org\nSubject: s\nMIME-Version: 1.0\n" + c.part, "mailbox:/tmp/f?id=1", 1, &shown).out;
    // TearDown knows only the fixture's two windows, so this one is forgotten before it goes out
    // of scope. The header charset text is a separate heap string on the window and is freed by
    // hand after that.
    MIME_ForgetDisplayedMessage(&shown);
    free(shown.charset.headerCharsetText);
    EXPECT_NE(out.find(c.shown), std::string::npos) << out;
    // Finding the converted text is not enough: the unconverted utf-8 form must not be on the page
    // as well.
    if (strcmp(c.shown, kLatin1) == 0) {
      EXPECT_EQ(out.find(kUtf8), std::string::npos) << out;
    }
  }
}

// Header words in any charset, and raw 8-bit header text labelled by the
// message, show in the window's charset, in the header table and the title.
TEST_F(Display, HeadersArriveInTheWindowCharset) {
  // The Subject stands before the Content-Type in these heads, so for the raw 8-bit cases the
  // charset is known only after the text it applies to has gone by.
  struct Case {
    const char* name;
    int window;
    const char* head;
    const char* shown;
  } cases[] = {
      {"q word", 2, "Subject: =?utf-8?q?Caf=C3=A9?=\nContent-Type: text/plain\n", "Caf\xE9"},
      {"b word", 2, "Subject: =?UTF-8?B?Q2Fmw6k=?=\nContent-Type: text/plain\n", "Caf\xE9"},
      {"latin-1 word in a utf-8 window", 290, "Subject: =?iso-8859-1?q?Caf=E9?=\nContent-Type: text/plain\n",
       "Caf\xC3\xA9"},
      {"raw utf-8 in a utf-8 message", 2, "Subject: Caf\xC3\xA9\nContent-Type: text/plain; charset=utf-8\n", "Caf\xE9"},
      {"raw latin-1 in a latin-1 message", 2, "Subject: Caf\xE9\nContent-Type: text/plain; charset=iso-8859-1\n",
       "Caf\xE9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewContext shown{};
    shown.type = 1;
    shown.charset.docCharset = static_cast<int16_t>(c.window);
    shown.charset.displayCharset = static_cast<int16_t>(I18N_DocToWindowCharset(c.window));
    // Each head ends in a newline, so the newline added after it makes the blank line that closes
    // the headers.
    const std::string out =
        Show(std::string("From: a@x.org\nMIME-Version: 1.0\n") + c.head + "\nbody\n", "mailbox:/tmp/f?id=1", 1, &shown)
            .out;
    MIME_ForgetDisplayedMessage(&shown);
    free(shown.charset.headerCharsetText);
    // The window's title is the subject too.
    EXPECT_NE(out.find(std::string("<TITLE>") + c.shown + "</TITLE>"), std::string::npos) << out;
    // The second place is the header table, where the subject is set in bold.
    EXPECT_NE(out.find(std::string("<B>") + c.shown), std::string::npos) << out;
  }
}

TEST(PlainTextToHtml, EscapesAndLinks) {
  // The link cases fix where an address begins and ends: the scheme is matched in either case but
  // not inside a word, a closing full stop or bracket stays outside the link, and "<" ends it. The
  // address is escaped both in HREF and in the visible text.
  struct Case {
    const char* text;
    bool quotes;
    const char* html;
  } cases[] = {
      {"a < b && c > d", false, "a &lt; b &amp;&amp; c &gt; d"},
      {"say \"hi\" 'x'", false, "say \"hi\" 'x'"},
      {"say \"hi\" 'x'", true, "say &quot;hi&quot; &#39;x&#39;"},
      {"see http://a.test/x?y=1&z=2.", false,
       "see <A HREF=\"http://a.test/x?y=1&amp;z=2\">http://a.test/x?y=1&amp;z=2</A>."},
      {"(MAILTO:bob@x.test)", false, "(<A HREF=\"MAILTO:bob@x.test\">MAILTO:bob@x.test</A>)"},
      {"xhttp://a.test", false, "xhttp://a.test"},  // inside a word: no link
      {"http://", false, "http://"},                // a scheme alone is no address
      {"news:a.b<c", false, "<A HREF=\"news:a.b\">news:a.b</A>&lt;c"},
      {"hfnsm HFNSM", false, "hfnsm HFNSM"},
      {"", false, ""},
      // Lines without a colon are read eight bytes a step: escapes on and
      // across those steps, in the tail after them, bytes above 0x7F.
      {"0123456<89abcdef&ghijklmn>", false, "0123456&lt;89abcdef&amp;ghijklmn&gt;"},
      {"abcdefgh'ijklmno\"p", true, "abcdefgh&#39;ijklmno&quot;p"},
      {"abcdefgh'ijklmno\"p", false, "abcdefgh'ijklmno\"p"},
      {"\xbc\xbe\xa6\xa2\xa7\xbc\xbe\xa6 <&>", false, "\xbc\xbe\xa6\xa2\xa7\xbc\xbe\xa6 &lt;&amp;&gt;"},
      {"<<<<<<<<<", false, "&lt;&lt;&lt;&lt;&lt;&lt;&lt;&lt;&lt;"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MIME_PlainTextToHtml(c.text, int32_t(strlen(c.text)), c.quotes), c.html) << c.text;

  // Each escaped byte at every place of a line longer than two steps of
  // the scan, alone and with a second one further on.
  const std::pair<char, const char*> escapes[] = {
      {'<', "&lt;"}, {'>', "&gt;"}, {'&', "&amp;"}, {'"', "&quot;"}, {'\'', "&#39;"}};
  // 47 bytes: five steps of eight and a tail of seven. There is no colon, so the line takes the
  // stepwise scan. BC and BE are "<" and ">" with the top bit set, so a scan that loses that bit
  // would escape them wrongly.
  const std::string plain = "abc\xa0\xbc\xbe defghijklmnopqrstuvwxyz0123456789ABCDEFG";
  for (bool quotes : {false, true})
    for (const auto& [byte, escaped] : escapes)
      for (size_t at = 0; at < plain.size(); ++at)
        for (size_t second : {plain.size(), at + 17}) {
          // A second position equal to the length means no second byte. The distance of 17 is two
          // steps and one more, so the second byte falls on the next place of its step: 3 goes
          // with 20, places 3 and 4. From position 30 on it lies past the end and is left out.
          std::string text = plain, want;
          text[at] = byte;
          if (second < text.size()) text[second] = byte;
          for (char c : text) {
            // The plain text holds none of the five escaped characters, so a match can only be a
            // byte placed above. The two quote characters are escaped only when quotes is set;
            // otherwise they are expected as they stand.
            const bool escapes = c == byte && (quotes || (byte != '"' && byte != '\''));
            want += escapes ? std::string(escaped) : std::string(1, c);
          }
          EXPECT_EQ(MIME_PlainTextToHtml(text.data(), int32_t(text.size()), quotes), want)
              << quotes << " " << byte << " at " << at << " and " << second;
        }
}
