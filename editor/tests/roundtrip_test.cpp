// Real pages loaded into the editor and written out: the output loads back
// to the same bytes, and an independent HTML parser finds the same title,
// body text, link targets and image sources in page and output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "charset/csid.h"
#include "editor/edtdoc.h"
#include "editor/edtload.h"
#include "editor/edtwriter.h"
#include "runtime/viewcontext.h"

namespace {

// Drives HTML through the parser into an editor document and back out as text, then compares page
// and output by the answers xmllint gives for both. The parser hands tags to Sink, which knows the
// document only through gDoc; LoadAndWrite sets that before parsing and clears it after writing,
// so one load can run at a time. The test calls LoadAndWrite on the page and again on its own
// output. Folded and Distinct remove differences in spacing and in split links that do not count
// as a loss.
CEditDocument* gDoc = nullptr;

// A call without a tag is answered with 0 and leaves the document alone. Otherwise the tag record
// belongs to this callback, which frees it once the editor has taken it in.
int Sink(PARSE_Stream*, PARSE_Tag* tag, int) {
  if (!tag) return 0;
  EditParseTag(gDoc, tag);
  PARSE_FreeTagRecord(tag);
  return 1;
}

// The order matters: the stream is finished before EditFinishLoad, and the charset tag is set
// before writing, so first and second output both carry it. Page and output are both read as
// UTF-8.
std::string LoadAndWrite(const std::string& html) {
  ViewContext context{};
  context.isEditor = 1;
  context.charset.docCharset = CS_UTF8;
  gDoc = CEditDocument::Create(&context, false);
  PARSE_Stream* s = PARSE_NewParserStream(1, &context, Sink, nullptr);
  PARSE_Tokenize(s, html.data(), static_cast<int32_t>(html.size()));
  PARSE_ReleaseBusy(s);  // finishes the stream
  EditFinishLoad(gDoc);
  EditSetContentTypeMeta(gDoc, CS_UTF8);
  char* text = nullptr;
  // The length comes from the return value, not from a terminator; the buffer is the caller's to
  // free.
  int32_t n = EditWriteToBuffer(gDoc, &text);
  std::string out(text ? text : "", static_cast<size_t>(n));
  free(text);
  delete gDoc;
  gDoc = nullptr;
  return out;
}

// A file that can't be opened gives an empty string, which the test takes as a missing page.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What xmllint's HTML parser answers for the XPath over the file.
std::string XPath(const std::string& file, const std::string& expression) {
  // The shell sees the expression in single quotes, so it can't contain one itself. Parser
  // complaints go to /dev/null and stay out of the answer.
  std::string command = "xmllint --html --nowarning --xpath '" + expression + "' " + file + " 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  size_t n;
  while (p && (n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  if (p) pclose(p);
  return out;
}

// Blanks, line ends and non-breaking spaces folded into single blanks.
std::string Folded(const std::string& text) {
  std::string out;
  // Starting as if a blank had just been written drops leading white space. " a\n\tb " becomes "a
  // b": the line end gives one blank, the tab none, and the last blank is cut off after the loop.
  bool blank = true;
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool white = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    // The two bytes C2 A0 are a non-breaking space in UTF-8; the extra step skips the second one.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
      white = true;
      i++;
    }
    if (white) {
      if (!blank) out += ' ';
      blank = true;
    } else {
      out += static_cast<char>(c);
      blank = false;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// One line per target; a link the editor writes in pieces (around an
// icon inside it) names its target once per piece, so neighbours that
// repeat count once.
std::string Distinct(const std::string& lines) {
  std::string out, last, line;
  std::istringstream in(lines);
  while (std::getline(in, line)) {
    // Only neighbours are compared, so x, x, y, x gives x, y, x: order and later repeats still
    // count.
    if (line == last) continue;
    out += line + "\n";
    last = line;
  }
  return out;
}

// Returns the path of a new file which the caller must unlink, or an empty string when none could
// be made.
std::string TempFile(const std::string& text) {
  char path[] = "/tmp/edtroundXXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "";
  FILE* f = fdopen(fd, "wb");
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  return path;
}

class RoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(RoundTrip, PageKeepsItsTextLinksAndImages) {
  // Without the tool each query would give an empty answer for page and output alike, and the
  // comparisons would pass without having compared anything.
  if (system("xmllint --version >/dev/null 2>&1") != 0) FAIL() << "xmllint is missing: install libxml2-utils";
  std::string page = GetParam();
  std::string html = ReadFile(page);
  ASSERT_FALSE(html.empty()) << page << " is missing: install python3-doc and debian-reference-en";
  std::string once = LoadAndWrite(html);
  std::string twice = LoadAndWrite(once);
  // What the editor wrote, it writes again the same.
  EXPECT_EQ(twice, once) << page;

  std::string written = TempFile(once);
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(XPath(page, "string(//title)"), XPath(written, "string(//title)"));
  // Script and style contents are text nodes too, but not text a reader sees.
  const char* text = "//body//text()[not(ancestor::script) and not(ancestor::style)]";
  EXPECT_EQ(Folded(XPath(page, text)), Folded(XPath(written, text))) << page;
  EXPECT_EQ(Distinct(XPath(page, "//a/@href")), Distinct(XPath(written, "//a/@href"))) << page;
  // Image sources are compared unfiltered, so their number and order must match as well.
  EXPECT_EQ(XPath(page, "//img/@src"), XPath(written, "//img/@src")) << page;
  unlink(written.c_str());
}

// Each path becomes a test of its own, so one failing page does not hide the others.
INSTANTIATE_TEST_SUITE_P(
    Pages, RoundTrip,
    ::testing::Values(
        "/usr/share/doc/python3-doc/html/about.html", "/usr/share/doc/python3-doc/html/bugs.html",
        "/usr/share/doc/python3-doc/html/copyright.html", "/usr/share/doc/python3-doc/html/download.html",
        "/usr/share/doc/python3-doc/html/glossary.html", "/usr/share/doc/python3-doc/html/index.html",
        "/usr/share/doc/python3-doc/html/license.html", "/usr/share/doc/python3-doc/html/py-modindex.html",
        "/usr/share/doc/python3-doc/html/search.html", "/usr/share/doc/python3-doc/html/library/functions.html",
        "/usr/share/doc/python3-doc/html/library/stdtypes.html",
        "/usr/share/doc/python3-doc/html/reference/expressions.html",
        "/usr/share/doc/python3-doc/html/tutorial/introduction.html",
        "/usr/share/doc/debian-reference-en/docs/apa.en.html", "/usr/share/doc/debian-reference-en/docs/ch01.en.html",
        "/usr/share/doc/debian-reference-en/docs/ch02.en.html", "/usr/share/doc/debian-reference-en/docs/ch03.en.html",
        "/usr/share/doc/debian-reference-en/docs/ch04.en.html", "/usr/share/doc/debian-reference-en/docs/ch05.en.html",
        "/usr/share/doc/debian-reference-en/docs/ch06.en.html", "/usr/share/doc/debian-reference-en/docs/ch07.en.html",
        "/usr/share/doc/debian-reference-en/docs/ch08.en.html", "/usr/share/doc/debian-reference-en/docs/ch09.en.html",
        "/usr/share/doc/debian-reference-en/docs/ch10.en.html", "/usr/share/doc/debian-reference-en/docs/ch11.en.html",
        "/usr/share/doc/debian-reference-en/docs/ch12.en.html", "/usr/share/doc/debian-reference-en/docs/index.en.html",
        "/usr/share/doc/debian-reference-en/docs/pr01.en.html"));

}  // namespace
