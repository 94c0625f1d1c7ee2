// Loading a generated 1 MB page into an editor document and writing it back
// as HTML, against tidy reading and writing the same page (tidy -q -o
// /dev/null, start-up taken off). The write alone is timed too: its share
// of the load is the second figure to read.
#include <benchmark/benchmark.h>
#include "tests/support/testsupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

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

void Ours(benchmark::State& state) {
  for (auto _ : state) {
    ViewContext context{};
    auto start = std::chrono::steady_clock::now();
    CEditDocument* doc = Load(&context);
    char* text = nullptr;
    benchmark::DoNotOptimize(EditWriteToBuffer(doc, &text));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    free(text);
    delete doc;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_page.size()));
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

void Peer(benchmark::State& state) {
  std::string tidy = cvtest::FindProgram("tidy");
  if (tidy.empty()) {
    state.SkipWithError(cvtest::MissingProgram("tidy", "tidy").c_str());
    return;
  }
  auto run = [&](const std::string& file) {
    auto start = std::chrono::steady_clock::now();
    int rc = cvtest::RunCommand({"/bin/sh", "-c", tidy + " -q -o /dev/null " + file + " 2>/dev/null"});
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
      state.SkipWithError("tidy did not run");
      break;
    }
    state.SetIterationTime(std::max(t - startup, 1e-6));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_page.size()));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  cvtest::TempDir dir("editorbench");
  g_page = MakePage(1024 * 1024);
  g_file = dir.path() + "/page.html";
  cvtest::WriteFile(g_file, g_page);
  g_tinyFile = dir.path() + "/tiny.html";
  cvtest::WriteFile(g_tinyFile, "<p>word\n");
  benchmark::RegisterBenchmark("ours/load_and_write", Ours)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("tidy/load_and_write", Peer)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ours/write_only", WriteOnly)->Iterations(1)->Unit(benchmark::kMillisecond);
  std::printf("page: %zu bytes\n", g_page.size());
  cvbench::RatioReporter reporter("tidy", "page");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
