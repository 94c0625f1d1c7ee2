// Rich text and enriched text as HTML: the line converter over both
// dialects, crafted lines (markup of a message's own, unbalanced and
// unknown commands, long and deeply nested input), the display classes in
// a message tree and the stand-alone document converters.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mime/mimedisp.h"
#include "mime/mimeobj.h"
#include "mime/mimerich.h"
#include "mimetest.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/viewcontext.h"

namespace {

// Output callback for calls that pass a plain string as closure; returning 0 lets the conversion
// go on.
int Append(const char* bytes, int32_t length, void* closure) {
  static_cast<std::string*>(closure)->append(bytes, size_t(length));
  return 0;
}

struct Converted {
  std::string html;
  int status;
  int calls;
};

// Converts one line with a fresh buffer and counts the output calls. The converter allocates the
// buffer through the two pointers and leaves it to the caller, hence the free. The callback
// captures nothing because it is passed as a plain function, so its results travel through the
// closure.
Converted Convert(const std::string& line, bool enriched) {
  struct Out {
    std::string html;
    int calls = 0;
  } out;
  char* buffer = nullptr;
  int32_t capacity = 0;
  int status = MIME_RichtextToHtml(
      line.data(), int32_t(line.size()),
      [](const char* bytes, int32_t length, void* closure) {
        auto* o = static_cast<Out*>(closure);
        o->html.append(bytes, size_t(length));
        ++o->calls;
        return 0;
      },
      &out, &buffer, &capacity, enriched);
  free(buffer);
  return {out.html, status, out.calls};
}

struct LineCase {
  const char* input;
  const char* richtext;
  const char* enriched;
};

// One input with its expected HTML in each dialect. In "<bold>Hi</bold> <<x" enriched text reads
// "<<" as a literal less-than sign and gives "&lt;x"; richtext takes the first "<" as the start of
// a command whose empty name ends at the second, drops both and leaves "x". Likewise "<nl>" is a
// line break in richtext but an unknown command in enriched text, where an empty line makes the
// break instead.
const LineCase kLines[] = {
    {"<bold>x</bold>", "<B>x</B>", "<B>x</B>"},
    {"<BoLd>x</BOLD>", "<B>x</B>", "<B>x</B>"},
    {"<bold>Hi</bold> <<x", "<B>Hi</B> x", "<B>Hi</B> &lt;x"},
    // A space before '>': the command goes with the space, the '>' is text.
    {"<bold >x", "&gt;x", "&gt;x"},
    {"<lt>", "&lt;", ""},
    {"a<nl>b", "a<BR>b", "ab"},
    {"<paragraph>p", "<P>p", "p"},
    {"", "", "<BR>"},
    {" \t\n", " \t\n", "<BR>"},
    {"\n", "\n", "<BR>"},
    {"<blinking>on", "<BLINK>on", "<BLINK>on"},
    {"</blink>", "</BLINK>", "</BLINK>"},
    {"a&b>c", "a&amp;b&gt;c", "a&amp;b&gt;c"},
    {"<comment>c</comment>", "<!-- c -->", "c"},
    {"<param>p</param>", "p", "<!-- p -->"},
    {"<verbatim>v</verbatim>", "v", "<PRE>v</PRE>"},
    {"<nofill>n</nofill>", "n", "<NOBR>n</NOBR>"},
    {"<flushboth>f", "f", "<P ALIGN=LEFT>f"},
    {"<signature>s</signature>", "<I><FONT SIZE=\"-1\">s</FONT></I>", "s"},
    {"<bigger><smaller>", "<FONT SIZE=\"+1\"><FONT SIZE=\"-1\">", "<FONT SIZE=\"+1\"><FONT SIZE=\"-1\">"},
    {"<indentright>i</outdent><samepage>", "i", "i"},
    // Unknown, unbalanced and cut-off commands write nothing of their own.
    {"<unknown>u</unknown>", "u", "u"},
    {"</bold>x<bold>", "</B>x<B>", "</B>x<B>"},
    {"<bold", "", ""},
    {"<bold\n", "", ""},
    {"<blink", "<BLINK>", "<BLINK>"},
    {"<>x</>", "x", "x"},
    {"<bolder>x", "x", "x"},
    // A name ends at '&' or '<', which go with it.
    {"<bold&amp;", "amp;", "amp;"},
    {"<bold<bold>x", "bold&gt;x", "bold&gt;x"},
    // A message's own markup never reaches the page.
    {"<script>alert(1)</script>", "alert(1)", "alert(1)"},
    {"<a href=\"javascript:x\">l</a>", "href=\"javascript:x\"&gt;l", "href=\"javascript:x\"&gt;l"},
    {"<bold onclick=x>b", "onclick=x&gt;b", "onclick=x&gt;b"},
    {"<param>--><img src=x></param>", "--&gt;src=x&gt;", "<!-- --&gt;src=x&gt; -->"},
};

TEST(Richtext, LinesInBothDialects) {
  for (const LineCase& c : kLines) {
    for (bool enriched : {false, true}) {
      Converted r = Convert(c.input, enriched);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.html, enriched ? c.enriched : c.richtext) << (enriched ? "enriched: " : "richtext: ") << c.input;
      // One output call is expected even where the HTML is empty, as for "" in richtext.
      EXPECT_EQ(r.calls, 1) << c.input;
    }
  }
}

TEST(Richtext, LongAndNestedLinesConvertWholeInOneCall) {
  // Starts from a null buffer of capacity 0 and a line that grows fivefold: 1000 ampersands become
  // 5000 bytes, which must still come out in a single call.
  std::string amps(1000, '&'), expected;
  for (int k = 0; k < 1000; ++k) expected += "&amp;";
  Converted r = Convert(amps, true);
  EXPECT_EQ(r.html, expected);
  EXPECT_EQ(r.calls, 1);

  // Deep nesting costs no depth: each command is written where it stands.
  std::string nested, nestedHtml;
  for (int k = 0; k < 20000; ++k) nested += "<excerpt>";
  nested += "x";
  // The closing command differs from the opening one on purpose of the check: commands are
  // translated one by one, not paired, so 20000 closings appear although no signature was opened.
  for (int k = 0; k < 20000; ++k) nested += "</signature>";
  for (int k = 0; k < 20000; ++k) nestedHtml += "<BLOCKQUOTE>";
  nestedHtml += "x";
  for (int k = 0; k < 20000; ++k) nestedHtml += "</FONT></I>";
  r = Convert(nested, false);
  // The expected text is 20000 * 12 + 1 + 20000 * 11 = 460001 bytes long. Comparing the size first
  // and then a plain truth value keeps a failure from printing both strings.
  EXPECT_EQ(r.html.size(), nestedHtml.size());
  EXPECT_TRUE(r.html == nestedHtml);

  // One buffer serves lines of any length after each other; the HTML is
  // zero-terminated.
  char* buffer = nullptr;
  int32_t capacity = 0;
  std::string out;
  // Short, long, short: the last line is written into a buffer that still holds 20000 bytes of the
  // line before, so strlen matches only if the terminator is set anew for each line.
  for (const std::string& line : {std::string("<b>"), std::string(5000, '>'), std::string("tail")}) {
    out.clear();
    ASSERT_EQ(MIME_RichtextToHtml(line.data(), int32_t(line.size()), Append, &out, &buffer, &capacity, false), 0);
    EXPECT_EQ(strlen(buffer), out.size());
  }
  EXPECT_EQ(out, "tail");
  // 5000 ">" became 5000 * 4 = 20000 bytes of "&gt;", and the capacity does not shrink for the
  // short line that follows.
  EXPECT_GE(capacity, 5 * 4000);
  free(buffer);
}

// A negative result of the output callback must come back unchanged to the caller, who still owns
// the buffer.
TEST(Richtext, OutputStatusIsReturned) {
  char* buffer = nullptr;
  int32_t capacity = 0;
  int status = MIME_RichtextToHtml(
      "x\n", 2, [](const char*, int32_t, void*) { return -3; }, nullptr, &buffer, &capacity, false);
  EXPECT_EQ(status, -3);
  free(buffer);
}

// --- the display classes ------------------------------------------------------

std::string Message(const char* type, const std::string& body, const char* extraHeaders = "") {
  // The extra headers must end in their own line feed; the "\n" put before the body then makes the
  // empty line that ends the header block.
  return std::string("From: a@b\nMIME-Version: 1.0\nContent-Type: ") + type + "\n" + extraHeaders + "\n" + body;
}

// Runs whole messages through the tree, so the type lookup, the transfer decoding and the line
// converter are checked together. The base64 case works only if the body is decoded before it is
// converted, and its capitals and charset parameter must not disturb the choice of class.
TEST(RichtextDisplay, PartsShowFormatted) {
  struct Case {
    const char* type;
    std::string body;
    const char* extra;
    const char* shown;
    const char* className;
  } cases[] = {
      {"text/enriched", "<bold>Hi</bold> <<x\n\n<italic>there</italic>\n", "", "<B>Hi</B> &lt;x\n<BR><I>there</I>\n",
       "MimeInlineTextEnriched"},
      {"text/richtext", "one<nl>two<paragraph>three\n<unknown>four\n", "", "one<BR>two<P>three\nfour\n",
       "MimeInlineTextRichtext"},
      {"TEXT/ENRICHED; charset=us-ascii", "PGJvbGQ+YjwvYm9sZD4K\n", "Content-Transfer-Encoding: base64\n", "<B>b</B>\n",
       "MimeInlineTextEnriched"},
      // The last line need not end.
      {"text/enriched", "<fixed>t</fixed>", "", "<TT>t</TT>", "MimeInlineTextEnriched"},
  };
  for (const Case& c : cases) {
    // Static because the html_state callback captures nothing and could not reach an ordinary
    // local; it is therefore set back to zero for each case.
    static int htmlStates;
    htmlStates = 0;
    mimetest::Run run = mimetest::Render(
        Message(c.type, c.body, c.extra),
        [](MimeViewOptions& o) {
          o.html_state = [](void*, bool layer, bool start, bool) {
            EXPECT_FALSE(layer);
            EXPECT_FALSE(start);
            ++htmlStates;
            return 0;
          };
        },
        [&](MimeObject* root) {
          // The body of a message that is not multipart has the address "1". The assertion below
          // leaves just this callback, so the checks after Render run even if the part is missing.
          MimeObject* part = MIME_FindPart("1", root);
          ASSERT_NE(part, nullptr);
          EXPECT_STREQ(part->clazz->class_name, c.className);
        });
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(c.shown), std::string::npos) << c.type << "\n" << run.out;
    EXPECT_EQ(run.out.find("<bold>"), std::string::npos) << run.out;
    // One html_state call a part, with layer and start both false as the callback checks.
    EXPECT_EQ(htmlStates, 1) << c.type;
  }
}

TEST(RichtextDisplay, PartsNotShownWriteNothing) {
  // The two children get the addresses 1.1 and 1.2. The line feed before a boundary belongs to the
  // boundary, which is why the extracted texts below end without one.
  const std::string m =
      "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\nplain "
      "one\n--b\nContent-Type: text/enriched\n\n<bold>secret</bold>\n--b--\n";
  // Another part extracted: the enriched one writes nothing.
  EXPECT_EQ(mimetest::PartBytes(m, "1.1"), "plain one");
  // Extracted itself: its own bytes, not HTML.
  EXPECT_EQ(mimetest::PartBytes(m, "1.2"), "<bold>secret</bold>");
  // Quoted: neither its text nor a closing tag.
  static int htmlStates;
  htmlStates = 0;
  mimetest::Run quoted = mimetest::Render(m, [](MimeViewOptions& o) {
    o.quoting = 1;
    o.html_state = [](void*, bool, bool, bool) {
      ++htmlStates;
      return 0;
    };
  });
  EXPECT_EQ(quoted.out.find("secret"), std::string::npos) << quoted.out;
  EXPECT_EQ(htmlStates, 0);
}

// A loose lookup of the unknown "text/enrichedx" falls back to the plain text class, while an
// exact one gives null. The enriched class derives from the richtext class, and is_enriched is
// what tells the two dialects apart.
TEST(RichtextDisplay, ClassesByType) {
  MimeViewOptions o{};
  struct Case {
    const char* type;
    bool exact;
    MimeObjectClass* clazz;
  } cases[] = {
      {"text/enriched", true, &mimeInlineTextEnrichedClass},
      {"Text/RichText", true, &mimeInlineTextRichtextClass},
      {"text/enrichedx", false, &mimeInlineTextPlainClass},
      {"text/enrichedx", true, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(MIME_ClassForType(c.type, nullptr, &o, c.exact), c.clazz) << c.type;
  EXPECT_TRUE(MIME_IsSubclass(&mimeInlineTextEnrichedClass, &mimeInlineTextRichtextClass));
  EXPECT_EQ(mimeInlineTextEnrichedClass.is_enriched, 1);
  EXPECT_EQ(mimeInlineTextRichtextClass.is_enriched, 0);
}

// --- the document converters ----------------------------------------------------

struct Sink {
  std::string out;
  bool completed = false;
  int abortStatus = 0;
};
// Where the next sink stream writes; read when the stream is made. While it is null, SinkConverter
// refuses to make one.
Sink* gSink = nullptr;

NetStream* SinkConverter(OutputFormat, void*, URLRecord*, ViewContext* context) {
  if (!gSink) return nullptr;
  return NET_MakeStream(
      "sink",
      [](void* data, const char* bytes, int32_t length) {
        static_cast<Sink*>(data)->out.append(bytes, size_t(length));
        return 0;
      },
      [](void* data) { static_cast<Sink*>(data)->completed = true; },
      [](void* data, int status) { static_cast<Sink*>(data)->abortStatus = status; }, [](void*) { return UINT_MAX; },
      gSink, context);
}

class RichtextStream : public ::testing::Test {
 protected:
  void SetUp() override {
    // The converter registry outlives a test, so it is emptied both before and after. The sink
    // takes "internal/parser" for formats 1 and 13, the two the tests ask for, and so receives the
    // HTML the richtext converters pass on.
    NET_FreeConverterRegistry();
    for (OutputFormat f : {1, 13}) NET_AddContentConverter("internal/parser", f, nullptr, SinkConverter);
    MIME_RegisterRichtextConverters();
  }
  void TearDown() override {
    gSink = nullptr;
    NET_FreeConverterRegistry();
  }
  ViewContext window{};
};

TEST_F(RichtextStream, DocumentsConvertThroughTheRegisteredStream) {
  struct Case {
    const char* type;
    OutputFormat format;
    std::string document;
    const char* html;
  } cases[] = {
      {"text/enriched", 1, "<bold>Hi</bold> <<x\r\n\r\nlast <italic>line", "<B>Hi</B> &lt;x\r\n<BR>last <I>line"},
      {"text/richtext", 13, "a<nl>b\n<lt>c&\n", "a<BR>b\n&lt;c&amp;\n"},
  };
  for (const Case& c : cases) {
    Sink sink;
    gSink = &sink;
    URLRecord* record = NET_AllocURLRecord("file:///tmp/doc", 0);
    record->contentType = strdup(c.type);
    NetStream* stream = NET_ConverterStreamFor(c.format, record, &window);
    ASSERT_NE(stream, nullptr) << c.type;
    EXPECT_STREQ(stream->name, "Richtext Conversion Stream");
    // Opening must leave the record's own type in place, although the HTML goes to the converter
    // registered for another type.
    EXPECT_STREQ(record->contentType, c.type);
    // Pieces that cut commands, entities and line ends.
    for (size_t at = 0; at < c.document.size(); at += 3) {
      // "<bold>" arrives as "<bo" and "ld>", so the stream has to keep input until it has a whole
      // line.
      std::string piece = c.document.substr(at, 3);
      ASSERT_GE(stream->putBlock(stream->data, piece.data(), int32_t(piece.size())), 0);
    }
    // The sink's own answer comes back, which shows that readiness is asked of the output stream.
    EXPECT_EQ(stream->isWriteReady(stream->data), UINT_MAX);
    // The first document ends inside a line, so "last <I>line" comes out here and not during the
    // last putBlock.
    stream->complete(stream->data);
    free(stream);
    NET_ReleaseURLRecord(record);
    EXPECT_TRUE(sink.completed);
    EXPECT_EQ(sink.out, c.html) << c.type;
  }
}

// An abort passes its status on and drops the line collected so far: "<bold>x" had no line end,
// and the output stays empty.
TEST_F(RichtextStream, AbortReachesTheOutputAndNoOutputGivesNoStream) {
  Sink sink;
  gSink = &sink;
  URLRecord* record = NET_AllocURLRecord("file:///tmp/doc", 0);
  NetStream* stream = MIME_OpenEnrichedStream(1, nullptr, record, &window);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(stream->putBlock(stream->data, "<bold>x", 7), 0);
  stream->abort(stream->data, -9);
  free(stream);
  EXPECT_EQ(sink.abortStatus, -9);
  EXPECT_FALSE(sink.completed);
  EXPECT_EQ(sink.out, "");

  // Without an output stream, opening must give null instead of a stream with nowhere to write.
  gSink = nullptr;
  EXPECT_EQ(MIME_OpenRichtextStream(1, nullptr, record, &window), nullptr);
  NET_ReleaseURLRecord(record);
}

}  // namespace
