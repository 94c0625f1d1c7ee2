// One undo on a generated 1 MB page against loading that page (the peer is
// the load itself: undo writes the page, frees it and parses it again, its
// body laid out once from the tree where a load lays it out as it comes and
// again from the tree, so the ratio says what undo costs beyond a load; the
// goal is at most 1.2), and single keystrokes in a long paragraph, whose
// median and 95th percentile are printed (goals: under 2 ms and under
// 16 ms). Layout is the tests' text flow, so both sides lay the page out
// too. Undo and the load run in turns, in rounds (12 after a warm-up one
// unless --rounds says otherwise); the ratio compares their medians. The
// others are repeated (5 times unless --benchmark_repetitions says
// otherwise), the repetitions shuffled together, and medians taken.
#include <benchmark/benchmark.h>
#include "tests/support/editor_layout_fake.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "editor/edtapi.h"
#include "editor/edtdoc.h"
#include "editor/edtfinish.h"
#include "editor/edtsnap.h"
#include "editor/edtwriter.h"
#include "layout/layout.h"
#include "layout/pa_parse.h"
#include "runtime/frontend/feeditorview.h"
#include "runtime/frontend/feevents.h"
#include "runtime/viewcontext.h"

namespace {

std::string g_page;

std::string MakePage(size_t bytes) {
  std::string p = "<html><head><title>Editor bench</title></head><body>\n";
  for (int r = 0; p.size() < bytes; ++r) {
    p += "<h2>Section " + std::to_string(r) + "</h2>\n<p>Some running text with <b>bold</b>, <i>italic</i> and a ";
    p += "<a href=\"/item/" + std::to_string(r) + "\">link to item " + std::to_string(r) + "</a> in a paragraph ";
    p += "long enough to be broken into lines.<br>second line</p>\n<ul><li>first point<li>second point</ul>\n";
  }
  return p + "</body></html>\n";
}

int Measure(ViewContext*, LO_Item* text, void* out) {
  auto* m = static_cast<LO_TextMetrics*>(out);
  m->width = 7 * text->text.textLength;
  m->ascent = 10;
  m->descent = 2;
  return 0;
}
void StartView(ViewContext*, URLRecord*, int32_t* w, int32_t* h, int32_t* mw, int32_t* mh) {
  *w = 800;
  *h = 600;
  *mw = *mh = 0;
}

struct Context {
  ViewContextOps ops{};
  ViewContext context{};
  Context() {
    ops.measureText = Measure;
    ops.startDocumentView = StartView;
    context.ops = &ops;
    context.isEditor = 1;
    context.convertPixX = context.convertPixY = 1;
    context.charset.docCharset = 2;
  }
  ~Context() {
    EDIT_DestroyBuffer(&context);
    EditLayoutFakeForget(&context);
  }
  void Load(const std::string& html) {
    PARSE_Stream* s = PARSE_NewParserStream(1, &context, EditRebuildSink, nullptr);
    for (size_t at = 0; at < html.size(); at += 4096)
      PARSE_Tokenize(s, html.data() + at, static_cast<int32_t>(std::min<size_t>(4096, html.size() - at)));
    PARSE_ReleaseBusy(s);
    FinishLoad(CEditDocument::OfContext(&context));
  }
  std::string Text() {
    char* text = nullptr;
    EDIT_WriteDocumentToBuffer(&context, &text);
    std::string s = text ? text : "";
    free(text);
    return s;
  }
};

double LoadPage() {
  Context c;
  auto start = std::chrono::steady_clock::now();
  c.Load(g_page);
  return cvbench::MsSince(start);
}

double UndoPage() {
  Context c;
  c.Load(g_page);
  std::string before = c.Text();
  EDIT_MoveEndOfDocument(&c.context, false);
  EDIT_KeyDown(&c.context, 'x');
  auto start = std::chrono::steady_clock::now();
  EDIT_Undo(&c.context);
  double ms = cvbench::MsSince(start);
  if (c.Text() == before) return ms;
  std::fprintf(stderr, "undo did not give the page back\n");
  return -1;
}

// What the writing of the page costs inside an undo (undo writes it once,
// for the redo step).
void WritePage(benchmark::State& state) {
  Context c;
  c.Load(g_page);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(c.Text().size());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void Keystrokes(benchmark::State& state) {
  std::string paragraph = "<p>";
  while (paragraph.size() < 20000) paragraph += "words in one long paragraph ";
  paragraph += "</p>";
  std::vector<double> samples;
  for (auto _ : state) {
    Context c;
    c.Load(paragraph);
    for (int i = 0; i < 40; i++) EDIT_MoveNextWord(&c.context, false);
    for (int i = 0; i < 200; i++) {
      auto start = std::chrono::steady_clock::now();
      EDIT_KeyDown(&c.context, static_cast<uint16_t>('a' + i % 26));
      samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetIterationTime(1e-3 * samples.back());
  }
  std::sort(samples.begin(), samples.end());
  state.counters["median_ms"] = samples[samples.size() / 2];
  state.counters["p95_ms"] = samples[samples.size() * 95 / 100];
}

std::set<uint32_t>& PendingTimers() {
  static std::set<uint32_t> pending;
  return pending;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = cvbench::TakeRoundsFlag(&argc, argv, 12, 3);
  // Repetitions of the others shuffled together, medians taken.
  cvbench::InterleavedArgs args(argc, argv, 5);
  benchmark::Initialize(args.argc(), args.argv());
  // Timers are taken and cancelled as the front end's would be; no main loop
  // runs here, so none fires.
  FE_EventOps timers{};
  timers.timerAdd = [](FE_TimerCallback, void*, uint32_t) {
    static uint32_t last = 0;
    PendingTimers().insert(++last);
    return last;
  };
  timers.timerRemove = [](uint32_t id) { return PendingTimers().erase(id) > 0; };
  FE_InstallEventOps(timers);
  // No window: carets have nowhere to show, and the view is empty.
  FE_EditorViewOps view{};
  view.editorShowTextCaret = [](ViewContext*, int, LO_Item*, int32_t) {};
  view.editorShowImageCaret = [](ViewContext*, LO_Item*, int) {};
  view.editorShowElementCaret = [](ViewContext*, LO_Item*, int) {};
  view.editorDropCaret = [](ViewContext*) {};
  view.editorCaretPosition = [](ViewContext*, const EditorCaretPosition*, int32_t*, int32_t*, int32_t*) { return 0; };
  view.editorViewRect = [](ViewContext*, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    *x = *y = *width = *height = 0;
  };
  view.editorNewDocumentDefaults = [](ViewContext*) {};
  view.editorDocumentLoaded = [](ViewContext*) {};
  FE_InstallEditorViewOps(view);
  g_page = MakePage(1024 * 1024);
  // Undo and the load in turns, in rounds of their own.
  cvbench::RegisterTimedPair("load", "undo", UndoPage, LoadPage, rounds, benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ours/write_in_undo", WritePage)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ours/keystroke_in_paragraph", Keystrokes)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  std::printf("page: %zu bytes\n", g_page.size());
  cvbench::RatioReporter reporter("load", "task");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
