/*
 * Checks that HTML loaded by the editor comes out as the expected markup, and that this markup,
 * loaded again, is written the same way. Page text goes through Load, where the parser hands tags
 * to EditorSink and so into the document in gDoc; Write then fetches the finished text, and
 * LoadAndWrite joins the two steps. The table-driven test compares whole outputs with stored
 * files, while the later tests look for single fragments. Since gDoc is shared between the loader
 * and the sink, one load must end before another starts.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "editor/edtdoc.h"
#include "editor/edtload.h"
#include "editor/edttext.h"
#include "editor/edtwriter.h"
#include "net/protocols/httpreq.h"
#include "runtime/viewcontext.h"

namespace {

// The sink has no closure of its own here, so the document being loaded reaches it through this
// pointer. It is set only while a parser stream is alive and does not own the document.
CEditDocument* gDoc = nullptr;

// Called by the parser with one tag at a time. A null tag adds nothing and answers 0. Otherwise
// the sink owns the tag, so it frees the record once the document has parsed it.
int EditorSink(PARSE_Stream*, PARSE_Tag* tag, int) {
  if (!tag) return 0;
  EditParseTag(gDoc, tag);
  PARSE_FreeTagRecord(tag);
  return 1;
}

// Loads through the real parser and finishes the load as the timer does.
CEditDocument* Load(ViewContext* context, const std::string& html) {
  context->isEditor = 1;
  context->charset.docCharset = 2;
  CEditDocument* doc = CEditDocument::Create(context, false);
  // Must be set before the stream gets text, because tokenizing calls EditorSink, which passes
  // gDoc on unchecked.
  gDoc = doc;
  PARSE_Stream* s = PARSE_NewParserStream(1, context, EditorSink, nullptr);
  EXPECT_EQ(PARSE_Tokenize(s, html.data(), static_cast<int32_t>(html.size())), 1);
  PARSE_ReleaseBusy(s);  // finishes the stream
  // Cleared only after the stream is finished, as finishing it may still deliver tags. The
  // document itself lives on and is returned to the caller, who deletes it.
  gDoc = nullptr;
  EditFinishLoad(doc);
  EditSetContentTypeMeta(doc, 2);
  return doc;
}

// The writer hands over a malloc'd buffer and its length. The string is built from the length, not
// from a terminator, and the buffer is freed here once copied.
std::string Write(CEditDocument* doc) {
  char* text = nullptr;
  int32_t n = EditWriteToBuffer(doc, &text);
  std::string s(text ? text : "", static_cast<size_t>(n));
  free(text);
  return s;
}

// One full trip from HTML to HTML. The context lives on this stack frame and the document was
// created with a pointer to it, so the document is deleted before the function returns.
std::string LoadAndWrite(const std::string& html, uint32_t contextType = VC_Editor) {
  ViewContext context{};
  context.type = contextType;
  CEditDocument* doc = Load(&context, html);
  std::string out = Write(doc);
  delete doc;
  return out;
}

// Reads in binary so that line ends are compared byte for byte. A file that cannot be opened gives
// an empty string, which shows up as a mismatch in the golden test.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One row of the table. The name serves both as the golden file's base name and as the test's
// suffix, so it must be unique and hold only letters, digits and underscores.
struct GoldenCase {
  const char* name;
  const char* html;
  uint32_t context;
};

// clang-format off
const GoldenCase kGolden[] = {
    {"empty", "", VC_Editor},
    {"empty_mail", "", VC_Compose},
    {"red_text", "<body text=red>red</body>", VC_Editor},
    {"bare_rule", "a<hr>b", VC_Editor},
    {"implicit_breaks", "<p>a<br>b<br>c</p>", VC_Editor},
    {"centered", "<center>one<br>two</center>", VC_Editor},
    {"right_then_centre", "<div align=right>r</div><center>c</center>", VC_Editor},
    {"paragraphs", "<p>first</p><p>second</p><h2>Head</h2><p>after</p>", VC_Editor},
    {"formats", "<b>bold <i>both</i></b> plain <a href=\"x.html\">link</a> <font color=blue size=5>big</font>",
     VC_Editor},
    {"lists", "<ul><li>one<li>two</ul><ol start=3 type=I><li>three</ol><blockquote type=cite>q</blockquote>",
     VC_Editor},
    {"pre", "<pre>a\tb\n  indented &amp; <b>bold</b></pre>", VC_Editor},
    {"head", "<html><head><title>A &amp; B</title><meta name=description content='say \"hi\"'>"
             "<base target='t\"x'><style>p {}</style></head><body bgcolor=#c0c0c0 onload=go()>x</body></html>",
     VC_Editor},
    {"body_script", "<p>a<script>if (a < b) go();</script>b<!-- note --></p>", VC_Editor},
    {"unknown_tags", "<form action=x><input name=q></form><table border=1><tr><td>cell</td></tr></table>",
     VC_Editor},
    {"entities", "caf\xe9 &nbsp; &lt;tag&gt; \xa9 fin", VC_Editor},
    {"long_text", "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt "
                  "ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation.",
     VC_Editor},
    {"heading_break", "<h1>a<br>b</h1>", VC_Editor},
    {"mail_body", "<p>Hello</p><p>World</p>", VC_Compose},
    {"nested_formats", "<u>under <tt>fixed <strike>gone</strike></tt></u><sup>up</sup><sub>down</sub>", VC_Editor},
    {"linked_image", "<a href=\"x.html\" class=logo>\n <img src=\"a.gif\" alt=\"Logo\"/>\n</a> text", VC_Editor},
    {"address", "<address>me@here</address><dl><dt>term<dd>meaning</dl>", VC_Editor},
    {"images", "<p><img src=a.gif width=50% height=20 align=left border=0 onclick=\"go('x')\">"
               "<img src=\" b.gif \" width=30><img src=c.gif align=middle hspace=3 ismap lowsrc=l.gif>"
               "<a href=y name=n>t <img src=d.gif alt='say \"so\"'> u</a><img src=e.gif height=150%></p>",
     VC_Editor},
    // A P inside a DD, and P tags with attributes of their own: written
    // so that they read back the same.
    {"paragraph_kinds", "<dl><dt>a</dt><dd><p>b</p>\n</dd><dt>c</dt></dl><p class=x>one</p><p class=x>two</p>"
                        "<p>three<p class=y>four</p>five<div class=d>in</div><br><p>after</p>"
                        "<p><code>x</code> <em>spaced</em></p>", VC_Editor},
    // Format tags close around a tag kept as an icon, so that its end tag
    // does not land inside them.
    {"icons_in_formats", "\"<code class=literal><span class=e><em>foo</em></span>.gz</code>\" <b>a<!-- c -->b</b>",
     VC_Editor},
    {"table_placed", "<p>before</p><div align=right><table border=0 width=50% cellpadding=4 summary=x>"
                     "<tr><td>a<td>b</tr></table></div><center><table><caption align=bottom>cap</caption>"
                     "<tr><th bgcolor=red colspan=2>h</table></center><table align=center><tr><td>mid</table>",
     VC_Editor},
    // Links with nothing inside have no run to carry them: kept as markup.
    {"empty_links", "<ul><li><a href=\"\"></a></li><li><a href=\"x.html\">X</a></li></ul>"
                    "<p>a <a href=y class=c></a> b <a href=z><b></b></a></p>", VC_Editor},
    {"table_open_caption", "<table border><caption>cap<tr><td>x<td>y</table>", VC_Editor},
    {"table_repaired", "<table cols=3><td>x</td>loose <b>text</b><caption>one</caption><caption>two</caption>"
                       "<tr>\n <td>a<td><table><tr><td>inner</table>after</table>tail", VC_Editor},
};
// clang-format on

class WriterGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(WriterGolden, MatchesTheGoldenFileAndLoadsBackTheSame) {
  // The version ends up in the GENERATOR meta tag, so it is fixed here to keep the output equal to
  // the stored files.
  NET_SetUserAgentVersion("4.0");
  const GoldenCase& c = GetParam();
  std::string out = LoadAndWrite(c.html, c.context);
  std::string path = std::string(CV_SOURCE_DIR) + "/editor/tests/golden/" + c.name + ".html";
  // With this variable set, the current output replaces the stored file before the comparison. The
  // temporary stream is closed at the end of the statement, so ReadFile below sees the complete
  // text. The reload check still tests something in this mode.
  if (getenv("CV_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << out;
  }
  EXPECT_EQ(out, ReadFile(path)) << c.name;
  // What the editor writes, it reads back into the same document.
  EXPECT_EQ(LoadAndWrite(out, c.context), out) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Documents, WriterGolden, ::testing::ValuesIn(kGolden),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

TEST(Writer, DocumentFrame) {
  NET_SetUserAgentVersion("4.0");
  std::string empty = LoadAndWrite("");
  // Searching backwards from position 0 can match only at the very start, so this is a "begins
  // with" test.
  EXPECT_EQ(empty.rfind("<!doctype html public \"-//w3c//dtd html 4.0 transitional//en\">\n<html>\n<head>\n", 0), 0u);
  size_t firstMeta = empty.find("<meta ");
  // Both searches must land on the same offset, which proves that the content type comes before
  // every other meta tag.
  EXPECT_EQ(empty.find("<meta http-equiv=\"Content-Type\""), firstMeta);
  EXPECT_NE(empty.find("<meta name=\"GENERATOR\" content=\"Vellumo/4.0 [Vellumo]\">"), std::string::npos);
  // The expected ending is 17 characters long: two tags of 7 and three newlines.
  EXPECT_EQ(empty.substr(empty.size() - 17), "\n</body>\n</html>\n");
  std::string mail = LoadAndWrite("", VC_Compose);
  EXPECT_EQ(mail.find("<head>"), std::string::npos);
  EXPECT_EQ(mail.find("<body"), std::string::npos);
  EXPECT_NE(LoadAndWrite("<body text=#ff0000>x").find("<body text=\"#FF0000\">\n"), std::string::npos);
}

// The value arrives in single quotes and holds double quotes, while the writer encloses values in
// double quotes. Each inner one must become &quot;, or the value would end after "a" and the rest
// would read back as an onload attribute.
TEST(Writer, MetaContentCannotCloseItsAttribute) {
  std::string out = LoadAndWrite("<meta name=x content='a\" onload=\"evil()'>");
  EXPECT_NE(out.find("content=\"a&quot; onload=&quot;evil()\">"), std::string::npos) << out;
}

// Values are read with their entities decoded, so an ampersand before a
// name must be written as "&amp;": "&sect=3" read back is a section sign.
TEST(Writer, AmpersandsInValuesReadBackAsThemselves) {
  // A page to load and a fragment that its output must contain. The row with "&amp;#38;" shows why
  // escaping matters: the value in memory is "&#38;", and written bare it would read back as a
  // plain "&".
  struct Case {
    const char* page;
    const char* written;
  } cases[] = {
      {"<a href=\"v?id=7&amp;sect=3&amp;lang=en\">s</a>", "href=\"v?id=7&amp;sect=3&amp;lang=en\""},
      {"<img src=\"i?a=1&amp;copy=2\" alt=\"R&amp;D\">", "SRC=\"i?a=1&amp;copy=2\" ALT=\"R&amp;D\""},
      {"<a href=x title=\"&amp;#38;\">t</a>", "title=\"&amp;#38;\""},
      {"<meta name=x content=\"a&amp;not b\">", "content=\"a&amp;not b\""},
      {"<table background=\"t?a=1&amp;reg=2\"><tr><td>x</table>", "BACKGROUND=\"t?a=1&amp;reg=2\""},
      {"<a href=\"a & b&\">x</a>", "href=\"a & b&\""},  // no name follows: written as it is
  };
  for (const Case& c : cases) {
    std::string out = LoadAndWrite(c.page);
    EXPECT_NE(out.find(c.written), std::string::npos) << c.page << "\n" << out;
    EXPECT_EQ(LoadAndWrite(out), out) << c.page;
  }
}

TEST(Writer, EmptyEntryPointAnswersNothingWithoutADocument) {
  ViewContext context{};
  // Starts as a non-null marker so that the test can tell a pointer set to null from one left
  // untouched.
  char* text = reinterpret_cast<char*>(1);
  EXPECT_EQ(EDIT_WriteDocumentToBuffer(&context, &text), 0);
  EXPECT_EQ(text, nullptr);
}

}  // namespace
