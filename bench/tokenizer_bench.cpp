// The HTML tokenizer (PARSE_Tokenize with no sink, in the loader's 4 KB
// writes) against libxml2's HTML push parser fed the same 4 KB writes with
// no SAX callbacks (tokenizing, no tree) on the same generated page: a big
// table of nested tables, fonts, forms, lists and character references.
// Both must reach the page's last line. A page of twice the rows is timed
// too, to show the cost grows linearly. All four sides are timed in the
// same rounds, in turns (--rounds=N, default 41), each side's median
// counting.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <libxml/HTMLparser.h>

#include "bench/ratio_reporter.h"
#include "layout/pa_parse.h"
#include "runtime/viewcontext.h"

namespace {

std::string g_page[2];

std::string MakePage(int rows) {
  std::string p =
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n<html><head><title>Bench &amp; "
      "page</title></head>\n<body bgcolor=\"#ffffff\" text=black>\n<table border=1 cellpadding=2 width=\"100%\">\n";
  for (int r = 0; r < rows; ++r) {
    p += "<tr valign=top>\n <td width=\"30%\"><font face=\"Helvetica, Arial\" size=-1 color=\"#336699\">Row ";
    p += std::to_string(r);
    p += " &nbsp;&copy;&#169; caf&eacute; &lt;tag&gt; &#8211; &quot;quoted&quot;</font></td>\n";
    p += " <td><table cellspacing=0><tr><td><b>bold</b> <i>italic</i> <a href=\"http://example.org/item?id=";
    p += std::to_string(r);
    p += "&amp;x=1\" target=_blank>link text here</a></td><td align=right><font size=+1>";
    p += std::to_string(r * 7);
    p += "</font></td></tr></table></td>\n";
    p += " <td><form action=\"/cgi-bin/q\" method=post><input type=text name=q size=10 value=\"a &amp; b\">"
         "<select name=s><option value=1>one<option value=2 selected>two</select>"
         "<input type=submit value=Go></form></td>\n";
    p += " <td><ul><li>first item<li>second <em>item</em><li>third &mdash; item</ul>"
         "<ol type=i start=3><li>x<li>y</ol></td>\n</tr>\n";
    if (r % 50 == 0) p += "<!-- a comment between rows, with <b>markup</b> inside -->\n";
  }
  p += "</table>\n<p align=center><small>The end.</small></p>\n</body></html>\n";
  return p;
}

int64_t TokenizeOnce(const std::string& page) {
  ViewContext context{};
  PARSE_Stream* s = PARSE_NewParserStream(1, &context, nullptr, nullptr);
  if (!s) return -1;
  for (size_t at = 0; at < page.size(); at += 4096) {
    size_t n = page.size() - at < 4096 ? page.size() - at : 4096;
    PARSE_Tokenize(s, page.data() + at, static_cast<int32_t>(n));
  }
  int64_t lines = s->lineCount;
  PARSE_ReleaseBusy(s);
  return lines;
}

// The line the parser reached at the end of the page.
int64_t PeerOnce(const std::string& page) {
  htmlSAXHandler sax{};  // no callbacks: no tree is built
  htmlParserCtxtPtr ctxt = htmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_8859_1);
  if (!ctxt) return -1;
  htmlCtxtUseOptions(ctxt, HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  for (size_t at = 0; at < page.size(); at += 4096) {
    size_t n = page.size() - at < 4096 ? page.size() - at : 4096;
    htmlParseChunk(ctxt, page.data() + at, static_cast<int>(n), 0);
  }
  htmlParseChunk(ctxt, nullptr, 0, 1);
  int64_t line = ctxt->input ? ctxt->input->line : -1;
  htmlFreeParserCtxt(ctxt);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  g_page[0] = MakePage(6000);
  g_page[1] = MakePage(12000);  // one document: a parser may skip what follows </html>
  // --rounds=N: rounds of all four sides in turns (default 41).
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 41, 3);
  // Both pages' sides in the same rounds: a burst of load falls on all four.
  std::vector<cvbench::BatchPair> pairs;
  for (int which = 0; which < 2; ++which)
    pairs.push_back({which ? "page-doubled" : "page",
                     [which](int64_t n) {
                       for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(TokenizeOnce(g_page[which]));
                     },
                     [which](int64_t n) {
                       for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(PeerOnce(g_page[which]));
                     }});
  cvbench::RegisterInterleavedPairs("libxml2", pairs, rounds, benchmark::kMillisecond);
  std::printf("page: %zu bytes; doubled: %zu bytes\n", g_page[0].size(), g_page[1].size());
  // Ours counts the line ends, libxml2 numbers lines from 1.
  for (const std::string& page : g_page) {
    int64_t ours = TokenizeOnce(page), peer = PeerOnce(page);
    if (peer != ours + 1) {
      std::fprintf(stderr, "lines reached: ours %lld, libxml2 %lld\n", static_cast<long long>(ours),
                   static_cast<long long>(peer));
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  cvbench::RatioReporter reporter("libxml2", "page");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("(medians of %d rounds, both pages' sides in turns)\n", rounds);
  return 0;
}
