// Parse and layout of a 5 MB page of paragraphs, lists and links in a
// 100-column view measuring 10 px a byte, against w3m -dump -cols 100 of the
// same page (w3m also parses and lays out, then writes the text); w3m's
// start-up, its best time on a one-word page, is taken off its time.
// Then a page of 2,000 rows with nested tables against one of 4,000: twice
// the rows should take at most 2.2 times as long.
#include <benchmark/benchmark.h>
#include "tests/support/testsupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/ratio_reporter.h"
#include "layout/layout.h"
#include "layout/lointernal.h"
#include "layout/pa_parse.h"
#include "net/neturl.h"
#include "runtime/viewcontext.h"

namespace {

std::string g_page;
std::string g_file, g_tinyFile;

std::string MakePage(size_t bytes) {
  std::string p = "<html><head><title>Layout bench</title></head><body>\n";
  for (int r = 0; p.size() < bytes; ++r) {
    p += "<h2>Section " + std::to_string(r) + "</h2>\n<p>Some running text with <b>bold</b>, <i>italic</i> and a ";
    p += "<a href=\"/item/" + std::to_string(r) + "\">link to item " + std::to_string(r) + "</a> in a paragraph ";
    p += "long enough to wrap across more than one line of the view, with &amp; entities &lt;here&gt;.</p>\n";
    p += "<ul><li>first point<li>second point with <a href=\"#s\">a link</a><ul><li>nested</ul></ul>\n";
    p += "<ol type=i start=" + std::to_string(r % 40 + 1) + "><li>one<li>two<li>three</ol>\n";
  }
  return p + "</body></html>\n";
}

int Measure(ViewContext*, LO_Item* text, void* out) {
  auto* m = static_cast<LO_TextMetrics*>(out);
  m->width = 10 * text->text.textLength;
  m->ascent = 10;
  m->descent = 2;
  m->leftBearing = m->rightBearing = 0;
  return 0;
}

void Start(ViewContext*, URLRecord*, int32_t* w, int32_t* h, int32_t* mw, int32_t* mh) {
  *w = 1000;  // 100 columns of 10 px
  *h = 800;
  *mw = 0;
  *mh = 0;
}

int64_t LayoutOnce(const std::string& page) {
  ViewContextOps ops{};
  ops.measureText = Measure;
  ops.startDocumentView = Start;
  ViewContext context{};
  context.ops = &ops;
  context.convertPixX = context.convertPixY = 1;
  URLRecord* url = NET_AllocURLRecord("http://bench/page.html", 0);
  PARSE_Stream* s = PARSE_NewParserStream(1, &context, LO_TakeParserTag, url);
  if (url) NET_ReleaseURLRecord(url);
  if (!s) return -1;
  for (size_t at = 0; at < page.size(); at += 4096) {
    size_t n = page.size() - at < 4096 ? page.size() - at : 4096;
    if (PARSE_Tokenize(s, page.data() + at, static_cast<int32_t>(n)) < 0) break;
  }
  PARSE_ReleaseBusy(s);
  // The height laid out, so a caller sees the page reached its end.
  LO_DocState* main = LO_MainDocState(&context);
  int64_t height = main && main->page->finished ? main->y : -1;
  LO_DestroyDocumentLayout(&context);
  return height;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string NestedTablePage(int rows) {
  std::string p = "<html><body><table border=1>\n";
  for (int r = 0; r < rows; ++r)
    p += "<tr><td>row " + std::to_string(r) + "</td><td><table><tr><td>inner</td><td>" + std::to_string(r) +
         "</td></tr></table></td></tr>\n";
  return p + "</table></body></html>\n";
}

void TableScaling() {
  double t[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    std::string page = NestedTablePage(k == 0 ? 2000 : 4000);
    double best = 0;
    for (int run = 0; run < 3; ++run) {
      auto start = std::chrono::steady_clock::now();
      int64_t height = LayoutOnce(page);
      // Each row is at least a line of 12 px high.
      if (height < (k == 0 ? 2000 : 4000) * 12)
        std::printf("nested tables: laid out only %lld px\n", static_cast<long long>(height));
      double s = Seconds(start);
      if (best == 0 || s < best) best = s;
    }
    t[k] = best;
  }
  std::printf("nested tables: 2000 rows %.3f s, 4000 rows %.3f s, ratio %.2f (goal at most 2.2)\n", t[0], t[1],
              t[0] > 0 ? t[1] / t[0] : 0.0);
}

void Ours(benchmark::State& state) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(LayoutOnce(g_page));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_page.size()));
}

void Peer(benchmark::State& state) {
  std::string w3m = cvtest::FindProgram("w3m");
  if (w3m.empty()) {
    state.SkipWithError(cvtest::MissingProgram("w3m", "w3m").c_str());
    return;
  }
  auto run = [&](const std::string& file) {
    auto start = std::chrono::steady_clock::now();
    int rc = cvtest::RunCommand({"/bin/sh", "-c", w3m + " -dump -cols 100 -T text/html " + file + " >/dev/null"});
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return rc < 0 ? -1 : t;
  };
  double startup = 0;
  for (int i = 0; i < 5; ++i) {
    double t = run(g_tinyFile);
    if (t >= 0 && (startup == 0 || t < startup)) startup = t;
  }
  for (auto _ : state) {
    double t = run(g_file);
    if (t < 0) {
      state.SkipWithError("w3m did not run");
      break;
    }
    state.SetIterationTime(std::max(t - startup, 1e-6));
  }
  state.counters["startup_ms"] = startup * 1e3;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_page.size()));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  cvtest::TempDir dir("layoutbench");
  g_page = MakePage(5 * 1024 * 1024);
  g_file = dir.path() + "/page.html";
  cvtest::WriteFile(g_file, g_page);
  g_tinyFile = dir.path() + "/tiny.html";
  cvtest::WriteFile(g_tinyFile, "<p>word\n");
  benchmark::RegisterBenchmark("ours/layout", Ours)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("w3m/layout", Peer)->UseManualTime()->Unit(benchmark::kMillisecond);
  std::printf("page: %zu bytes\n", g_page.size());
  cvbench::RatioReporter reporter("w3m", "page");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  TableScaling();
  return 0;
}
