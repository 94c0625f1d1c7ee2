// Loading a generated 1 MB page into an editor document and writing it back
// as HTML, against tidy reading and writing the same page (tidy -q -o
// /dev/null, less its start-up: the median of those taken beside the
// rounds), the two in turns, in rounds (51 by default), medians
// compared, this process and tidy on one CPU, each timed as CPU time (the
// process's, tidy's as its child's). The write alone is timed too:
// its share of the load is the second figure to read.
//
//   build/default/bench/editor_bench [--rounds=N]
#include <benchmark/benchmark.h>
#include "tests/support/testsupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "editor/edtdoc.h"
#include "editor/edtload.h"
#include "editor/edtwriter.h"
#include "layout/pa_parse.h"
#include "runtime/viewcontext.h"

namespace {

std::string g_page, g_file, g_tinyFile;
CEditDocument* g_doc = nullptr;

std::string MakePage(size_t bytes) {
  std::string p = "<html><head><title>Editor bench</title></head><body>\n";
  for (int r = 0; p.size() < bytes; ++r) {
    p += "<h2>Section " + std::to_string(r) + "</h2>\n<p>Some running text with <b>bold</b>, <i>italic</i> and a ";
    p += "<a href=\"/item/" + std::to_string(r) + "\">link to item " + std::to_string(r) + "</a> in a paragraph ";
    p += "long enough to be broken into lines when written, with &amp; entities &lt;here&gt;.<br>second line</p>\n";
    p += "<ul><li>first point<li>second point with <font color=red>colour</font></ul>\n";
  }
  return p + "</body></html>\n";
}

int Sink(PARSE_Stream*, PARSE_Tag* tag, int) {
  if (!tag) return 0;
  EditParseTag(g_doc, tag);
  PARSE_FreeTagRecord(tag);
  return 1;
}

CEditDocument* Load(ViewContext* context) {
  context->isEditor = 1;
  context->charset.docCharset = 2;
  g_doc = CEditDocument::Create(context, false);
  PARSE_Stream* s = PARSE_NewParserStream(1, context, Sink, nullptr);
  for (size_t at = 0; at < g_page.size(); at += 4096) {
    size_t n = std::min<size_t>(4096, g_page.size() - at);
    if (PARSE_Tokenize(s, g_page.data() + at, static_cast<int32_t>(n)) < 0) break;
  }
  PARSE_ReleaseBusy(s);
  EditFinishLoad(g_doc);
  CEditDocument* doc = g_doc;
  g_doc = nullptr;
  return doc;
}

// Both sides are timed as CPU time (this process's, tidy's as a waited
// child's): on one CPU, a round that another process shares it with counts
// the work, not the wait.
double Ours() {
  ViewContext context{};
  const double start = cvbench::ProcessCpuMs();
  CEditDocument* doc = Load(&context);
  char* text = nullptr;
  benchmark::DoNotOptimize(EditWriteToBuffer(doc, &text));
  double ms = cvbench::ProcessCpuMs() - start;
  free(text);
  delete doc;
  return ms;
}

void WriteOnly(benchmark::State& state) {
  ViewContext context{};
  CEditDocument* doc = Load(&context);
  for (auto _ : state) {
    char* text = nullptr;
    benchmark::DoNotOptimize(EditWriteToBuffer(doc, &text));
    free(text);
  }
  delete doc;
}

std::string g_tidy;

// tidy's start-ups on a tiny page, one run beside each round.
std::vector<double> g_startups;

// tidy on the page less its start-up: the median of those taken beside the
// rounds so far (this round's among them), as one short run alone is too
// much at the mercy of a moment's load.
double Peer() {
  auto run = [&](const std::string& file) {
    const double start = cvbench::ProcessCpuMs();
    int rc = cvtest::RunCommand({"/bin/sh", "-c", g_tidy + " -q -o /dev/null " + file + " 2>/dev/null"});
    return rc < 0 ? -1 : cvbench::ProcessCpuMs() - start;
  };
  double page = run(g_file), startup = run(g_tinyFile);
  if (page < 0 || startup < 0) {
    std::fprintf(stderr, "tidy did not run\n");
    return -1;
  }
  g_startups.push_back(startup);
  return std::max(page - cvbench::Median(g_startups), 1e-3);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = cvbench::TakeRoundsFlag(&argc, argv, 51, 3);
  // Ours and tidy take their turns on the same CPU, under the same load
  // (the speed of the CPU each got, which moves with what runs beside it,
  // swung a round of ours by half).
  cvbench::PinToOneCpu();
  benchmark::Initialize(&argc, argv);
  g_tidy = cvtest::FindProgram("tidy");
  if (g_tidy.empty()) {
    std::printf("%s\n", cvtest::MissingProgram("tidy", "tidy").c_str());
    return 0;
  }
  cvtest::TempDir dir("editorbench");
  g_page = MakePage(1024 * 1024);
  g_file = dir.path() + "/page.html";
  cvtest::WriteFile(g_file, g_page);
  g_tinyFile = dir.path() + "/tiny.html";
  cvtest::WriteFile(g_tinyFile, "<p>word\n");
  // Ours and tidy in turns, in rounds after a warm-up one, medians compared.
  g_startups.reserve(size_t(rounds) + 1);
  cvbench::RegisterTimedPair("tidy", "load_and_write", Ours, Peer, rounds, benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ours/write_only", WriteOnly)->Iterations(1)->Unit(benchmark::kMillisecond);
  std::printf("page: %zu bytes\n", g_page.size());
  cvbench::RatioReporter reporter("tidy", "page");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
