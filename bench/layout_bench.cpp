// Parse and layout of a 5 MB page of paragraphs, lists and links in a
// 100-column view measuring 10 px a byte, against w3m -dump -cols 100 of the
// same page (w3m also parses and lays out, then writes the text), both
// sides' processor time; w3m's start-up, its time on a one-word page run
// beside it, is taken off its time; medians of --rounds=N rounds in turns
// (three of our layouts a round), after one untimed round (the first w3m
// reads its files); each of our layouts in a new child process, after an
// untimed one there (the first layout sets up arenas and caches).
// Then a page of 2,000 rows
// with nested tables against one of 4,000, one of each a round in turns, 41
// rounds: twice the rows should
// take at most 2.2 times as long; and tables nested 1,000 deep, under 1 s
// and 100 MB. Then every page of the installed Python documentation, each
// laid out at 100 columns and written out by a small text dumper (a line's
// text at column x / 10), each page's words compared first with w3m -dump
// -cols 100 of the same file as sorted lists; then timed in batches of ten
// pages, ours in a new child process, against w3m on the ten in one process
// less its start-up (the median of those taken beside the batches): summed
// processor times, each batch's the median of three rounds a side in turns.
// All on one CPU: this process, its children and every w3m.
#include <benchmark/benchmark.h>
#include "tests/support/testsupport.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "bench/ratio_reporter.h"
#include "docscript/lkscript.h"
#include "image/imglib.h"
#include "layout/layout.h"
#include "layout/lointernal.h"
#include "layout/pa_parse.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/feevents.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_observer.h"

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

// The image library's double: every picture is 20 x 20 pixels, told once
// the block that asked for it has been parsed (as a decoder's answer comes
// after the request).
std::vector<IMG_ImageRequest*> g_pendingImages;
std::set<IMG_ImageRequest*> g_liveImages;
int g_imageGroup;  // the context's display group is this address

void AnswerImages() {
  std::vector<IMG_ImageRequest*> pending;
  pending.swap(g_pendingImages);
  for (IMG_ImageRequest* r : pending) {
    if (!g_liveImages.count(r)) continue;
    IMG_MessageData d{};
    d.request = r;
    d.width = d.height = 20;
    XP_ObserverListNotify(r->observers, IMG_MsgDimensions, &d);
    if (g_liveImages.count(r)) XP_ObserverListNotify(r->observers, IMG_MsgImageComplete, &d);
  }
  // The sizes go to layout as the main loop's timer would give them.
  LO_RunImageSizes();
}

// Every text element of a list and of the cells in it: x, y, the text and
// which list (the page or a cell) it came from.
struct Piece {
  int32_t x, y;
  std::string text;
  int list;
};
void CollectTexts(LO_Item* e, std::vector<Piece>& out, int& lists, int depth = 0) {
  const int list = lists++;
  for (; e; e = e->any.next) {
    if (e->type == LO_TEXT && e->text.text && e->text.textLength > 0)
      out.push_back({e->any.x, e->any.y, std::string(e->text.text, size_t(e->text.textLength)), list});
    else if (e->type == LO_CELL && depth < 64) CollectTexts(e->cell.cellList, out, lists, depth + 1);
  }
}

// The dumper: pieces in rows by their y, each at column x / 10.
std::string DumpText(LO_DocState* main) {
  std::vector<Piece> pieces;
  int lists = 0;
  if (main->lineCount > 1) CollectTexts(main->lineIndex[0], pieces, lists);
  CollectTexts(main->lineHead, pieces, lists);
  for (LO_Item* f = main->floats; f; f = f->any.next)
    if (f->type == LO_CELL) CollectTexts(f->cell.cellList, pieces, lists);
  struct Row {
    std::string text;
    int list = -1;
  };
  std::map<int32_t, Row> rows;
  for (const Piece& p : pieces) {
    Row& row = rows[p.y];
    size_t column = p.x > 0 ? size_t(p.x / 10) : 0;
    // Pieces that touch join ("python<em>X</em>") unless they come from
    // different cells; one placed over the row's end stays apart.
    if (row.text.size() < column) row.text.append(column - row.text.size(), ' ');
    else if (!row.text.empty() && (row.text.size() > column || row.list != p.list)) row.text += ' ';
    row.text += p.text;
    row.list = p.list;
  }
  std::string out;
  for (auto& [y, row] : rows) out += row.text + "\n";
  return out;
}

// Every element of a list and of the cells in it, one line each: kind,
// place, size, and a text's bytes.
void AppendPositions(LO_Item* e, std::string* out, int depth = 0) {
  char line[96];
  for (; e; e = e->any.next) {
    std::snprintf(line, sizeof line, "%d %d %d %d %d %d %d %d ", e->type, e->any.x, e->any.y, e->any.xOffset,
                  e->any.yOffset, e->any.width, e->any.height, e->any.lineHeight);
    *out += line;
    if (e->type == LO_TEXT && e->text.text) out->append(e->text.text, size_t(e->text.textLength));
    *out += "\n";
    if (e->type == LO_CELL && depth < 64) AppendPositions(e->cell.cellList, out, depth + 1);
  }
}

std::string Positions(LO_DocState* main) {
  std::string out;
  if (main->lineCount > 1) AppendPositions(main->lineIndex[0], &out);
  AppendPositions(main->lineHead, &out);
  for (LO_Item* f = main->floats; f; f = f->any.next) AppendPositions(f, &out);
  return out;
}

// Lays the page out in 4 KB writes; the height laid out (so a caller sees the
// page reached its end), or -1; with `text` the dumper's output, with
// `positions` every element's place.
int64_t LayoutOnce(const std::string& page, std::string* text = nullptr, std::string* positions = nullptr) {
  ViewContextOps ops{};
  ops.measureText = Measure;
  ops.startDocumentView = Start;
  ViewContext context{};
  context.ops = &ops;
  context.convertPixX = context.convertPixY = 1;
  context.imageGroup = &g_imageGroup;
  URLRecord* url = NET_AllocURLRecord("http://bench/page.html", 0);
  PARSE_Stream* s = PARSE_NewParserStream(1, &context, LO_TakeParserTag, url);
  if (url) NET_ReleaseURLRecord(url);
  if (!s) return -1;
  for (size_t at = 0; at < page.size(); at += 4096) {
    size_t n = page.size() - at < 4096 ? page.size() - at : 4096;
    if (PARSE_Tokenize(s, page.data() + at, static_cast<int32_t>(n)) < 0) break;
    AnswerImages();
  }
  PARSE_ReleaseBusy(s);
  AnswerImages();
  LO_DocState* main = LO_MainDocState(&context);
  int64_t height = main && main->page->finished ? main->y : -1;
  if (text && main) *text = DumpText(main);
  if (positions && main) *positions = Positions(main);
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

// Each size laid out in turns with the other, one layout of each a round
// (about 15 and 30 ms), the order turned every other round, medians of the
// rounds, so that a change of load falls on both sizes.
void TableScaling() {
  const std::string small = NestedTablePage(2000), large = NestedTablePage(4000);
  bool complete = true;
  // Each row is at least a line of 12 px high.
  auto layout = [&](const std::string& page, int rows, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
      if (LayoutOnce(page) < int64_t{rows} * 12) complete = false;
  };
  constexpr int kRounds = 41;
  const std::vector<double> ms = cvbench::InterleavedBatchMs(
      {[&](int64_t n) { layout(small, 2000, n); }, [&](int64_t n) { layout(large, 4000, n); }}, kRounds, 1);
  const double t2000 = ms[0], t4000 = ms[1];
  if (!complete) std::printf("nested tables: a page was not laid out to its end\n");
  std::printf(
      "nested tables: 2000 rows %.4f s, 4000 rows %.4f s, ratio %.2f (goal at most 2.2; medians of %d rounds in "
      "turns)\n",
      t2000 / 1e3, t4000 / 1e3, t2000 > 0 ? t4000 / t2000 : 0.0, kRounds);
}

// Tables nested 1,000 deep with no end tags (15 KB): the goal is under 1 s
// and under 100 MB of growth in the process's peak.
void DeepNesting() {
  std::string page;
  for (int i = 0; i < 1000; ++i) page += "<table><tr><td>";
  page += "x";
  struct rusage before {};
  getrusage(RUSAGE_SELF, &before);
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    auto start = std::chrono::steady_clock::now();
    int64_t height = LayoutOnce(page);
    double s = Seconds(start);
    if (height <= 0) std::printf("deep nesting: not laid out\n");
    if (best == 0 || s < best) best = s;
  }
  struct rusage after {};
  getrusage(RUSAGE_SELF, &after);
  std::printf("nested tables: depth 1000 %.3f s, peak grew %.1f MB (goal under 1 s and 100 MB)\n", best,
              static_cast<double>(after.ru_maxrss - before.ru_maxrss) / 1024.0);
}

// w3m's processor time on a file (its shell's with it), or -1.
double RunW3m(const std::string& w3m, const std::string& file) {
  const double start = cvbench::ProcessCpuMs();
  int rc = cvtest::RunCommand({"/bin/sh", "-c", w3m + " -dump -cols 100 -T text/html " + file + " >/dev/null"});
  return rc < 0 ? -1 : (cvbench::ProcessCpuMs() - start) / 1e3;
}

struct PageTimes {
  double ours = -1, peer = -1, startup = -1;
};

// One layout of the page timed in a new child of this process
// (`cvbench::RunInChild`), after an untimed one there (which warms its
// arenas as a running program's are): its seconds of processor time and
// page faults, or -1 seconds when the child failed.
std::pair<double, long> LayoutInChild() {
  struct Result {
    double seconds;
    long faults;
  } result{-1, 0};
  const bool ran = cvbench::RunInChild<Result>(
      [] {
        benchmark::DoNotOptimize(LayoutOnce(g_page));
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        const double start = cvbench::NowMs(cvbench::Clock::kCpu);
        benchmark::DoNotOptimize(LayoutOnce(g_page));
        Result timed{(cvbench::NowMs(cvbench::Clock::kCpu) - start) / 1e3, 0};
        getrusage(RUSAGE_SELF, &after);
        timed.faults = after.ru_minflt - before.ru_minflt;
        return timed;
      },
      &result);
  if (!ran) result.seconds = -1;
  return {result.seconds, result.faults};
}

// Rounds of three of our layouts, w3m on the page and w3m on a one-word
// page: ours, the page, ours, the one word, ours, the order reversed every
// other round. Both sides are CPU-bound, and are timed on processor time:
// on the wall clock, ours split in two speeds, one about twice the other,
// and w3m's moved from 1.0 to 2.1 s, as the CPU was shared or not for the
// length of a round; three of ours a round keep the median off a change of
// speed within one. The medians of ours, of
// w3m's time less the start-up measured beside it, and of that start-up.
// The first round is not counted.
PageTimes PageRounds(const std::string& w3m, int rounds) {
  std::vector<double> ours, peer, startups;
  for (int round = -1; round < rounds; ++round) {
    double a[3] = {-1, -1, -1}, page = -1, tiny = -1;
    long faults[3] = {0, 0, 0};
    const std::function<void()> steps[5] = {
        [&] { std::tie(a[0], faults[0]) = LayoutInChild(); }, [&] { page = RunW3m(w3m, g_file); },
        [&] { std::tie(a[1], faults[1]) = LayoutInChild(); }, [&] { tiny = RunW3m(w3m, g_tinyFile); },
        [&] { std::tie(a[2], faults[2]) = LayoutInChild(); }};
    for (int k = 0; k < 5; ++k) steps[round % 2 == 0 ? k : 4 - k]();
    if (a[0] < 0 || a[1] < 0 || a[2] < 0 || page < 0 || tiny < 0) return {};
    std::fprintf(stderr,
                 "page round %d: ours %.1f, %.1f, %.1f ms (%ld, %ld, %ld page faults), w3m %.1f ms, its start-up %.1f "
                 "ms\n",
                 round, a[0] * 1e3, a[1] * 1e3, a[2] * 1e3, faults[0], faults[1], faults[2], page * 1e3, tiny * 1e3);
    if (round < 0) continue;
    ours.insert(ours.end(), a, a + 3);
    peer.push_back(std::max(page - tiny, 1e-6));
    startups.push_back(tiny);
  }
  return {cvbench::Median(ours), cvbench::Median(peer), cvbench::Median(startups)};
}

// The table shows the medians of the rounds.
void Replay(benchmark::State& state, double seconds) {
  for (auto _ : state) state.SetIterationTime(seconds);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_page.size()));
}

// Words as both sides write them: runs of ASCII letters and digits. Other
// bytes separate, since layout writes entities in its own character set and
// w3m in UTF-8.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80 && std::isalnum(c)) {
      word += ch;
      continue;
    }
    if (!word.empty()) words.push_back(word);
    word.clear();
  }
  if (!word.empty()) words.push_back(word);
  std::sort(words.begin(), words.end());
  return words;
}

// w3m writes form controls in brackets ("[Go]", a text field as a bracketed
// run of blanks) and pictures by their alternative text; the dumper writes
// neither, so both are set aside: bracketed runs of blanks or of an INPUT's
// value, and the words of every IMG's ALT once each.
std::vector<std::string> Attributes(const std::string& html, const char* tag, const char* name) {
  std::vector<std::string> values;
  const std::string open = std::string("<") + tag, key = std::string(name) + "=\"";
  for (size_t at = 0; (at = html.find(open, at)) != std::string::npos; ++at) {
    size_t end = html.find('>', at);
    size_t value = html.find(key, at);
    if (end == std::string::npos || value == std::string::npos || value > end) continue;
    size_t close = html.find('"', value + key.size());
    if (close != std::string::npos && close < end)
      values.push_back(html.substr(value + key.size(), close - value - key.size()));
  }
  return values;
}

std::string WithoutControls(const std::string& text, const std::vector<std::string>& values) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '[') {
      size_t close = text.find_first_of("]\n", i + 1);
      if (close != std::string::npos && text[close] == ']') {
        std::string inside = text.substr(i + 1, close - i - 1);
        bool blank = inside.find_first_not_of(" _") == std::string::npos;
        if (blank || std::find(values.begin(), values.end(), inside) != values.end()) {
          i = close;
          continue;
        }
      }
    }
    out += text[i];
  }
  return out;
}

std::vector<std::string> PeerWords(const std::string& dump, const std::string& html) {
  std::vector<std::string> words = Words(WithoutControls(dump, Attributes(html, "input", "value")));
  std::string alts;
  for (const std::string& alt : Attributes(html, "img", "alt")) alts += alt + " ";
  for (const std::string& w : Words(alts))
    if (auto it = std::lower_bound(words.begin(), words.end(), w); it != words.end() && *it == w) words.erase(it);
  return words;
}

// A shell word for a file name.
std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Pages a w3m process and one of our timed children take in a round: w3m's
// start-up (half its time on a single page, moving with the machine's
// state by more than its work does) then falls to a tenth of its time.
constexpr size_t kDocBatch = 10;
constexpr int kDocRounds = 3;

void PythonDocs(const std::string& w3m, const std::string& tinyFile, const std::string& tmp, int cpu) {
  const std::filesystem::path root = "/usr/share/doc/python3-doc/html";
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::follow_directory_symlink, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->path().extension() == ".html") files.push_back(it->path().string());
  if (files.empty()) {
    std::printf("python3-doc: no pages under %s (install python3-doc)\n", root.c_str());
    return;
  }
  std::sort(files.begin(), files.end());
  // w3m's processor time on the files (one process for them all, its
  // shell's with it) written to out, or -1. Both sides are timed on
  // processor time, as on the 5 MB page: on the wall clock of this one CPU,
  // which the machine's other processes share, our sum moved by a tenth
  // between runs, on processor time by a twentieth.
  auto runW3m = [&](const std::vector<std::string>& batch, const std::string& out) {
    std::string command = w3m + " -dump -cols 100 -I UTF-8 -O UTF-8 -T text/html";
    for (const std::string& file : batch) command += " " + Quoted(file);
    const double start = cvbench::ProcessCpuMs();
    int rc = cvtest::RunCommand({"/bin/sh", "-c", command + " >" + out});
    return rc < 0 ? -1.0 : (cvbench::ProcessCpuMs() - start) / 1e3;
  };
  // The outputs first, untimed: each page's words against w3m's dump of that
  // page alone, which a batch's dump must repeat page after page.
  std::vector<std::string> pages, dumps;
  int unfinished = 0, same = 0;
  std::vector<std::string> differing;
  const std::string peerOut = tmp + "/w3m.txt";
  for (const std::string& file : files) {
    pages.push_back(cvtest::ReadFile(file));
    std::string text;
    if (LayoutOnce(pages.back(), &text) < 0) ++unfinished;
    if (runW3m({file}, peerOut) < 0) {
      std::printf("python3-doc: w3m did not run on %s\n", file.c_str());
      return;
    }
    dumps.push_back(cvtest::ReadFile(peerOut));
    if (Words(text) == PeerWords(dumps.back(), pages.back())) ++same;
    else differing.push_back(file.substr(root.string().size() + 1));
  }
  // Rounds of each batch: our layouts of its pages in a new child of this
  // process (`cvbench::RunInChild`, after an untimed pass there, as for the
  // 5 MB page), w3m on the batch and w3m on a one-word page, the order
  // reversed every other batch and round; each side's median of the rounds
  // is summed over the batches, and the median start-up, once a batch,
  // taken off w3m's sum.
  const std::vector<std::string> tiny = {tinyFile};
  double ours = 0, peer = 0;
  std::vector<double> startups;
  size_t batches = 0;
  for (size_t from = 0; from < files.size(); from += kDocBatch, ++batches) {
    const size_t to = std::min(files.size(), from + kDocBatch);
    const std::vector<std::string> batch(files.begin() + long(from), files.begin() + long(to));
    std::string expected;
    for (size_t i = from; i < to; ++i) expected += dumps[i];
    if (runW3m(batch, peerOut) < 0 || cvtest::ReadFile(peerOut) != expected) {
      std::printf("python3-doc: w3m's dump of pages %zu to %zu in one process is not their dumps one by one\n",
                  from + 1, to);
      return;
    }
    // Untimed first in the child, as a running program's arenas are warm.
    auto oursBatch = [&] {
      double seconds = -1;
      const bool ran = cvbench::RunInChild<double>(
          [&] {
            std::string text;
            for (size_t i = from; i < to; ++i) benchmark::DoNotOptimize(LayoutOnce(pages[i], &text));
            const double start = cvbench::NowMs(cvbench::Clock::kCpu);
            for (size_t i = from; i < to; ++i) benchmark::DoNotOptimize(LayoutOnce(pages[i], &text));
            return (cvbench::NowMs(cvbench::Clock::kCpu) - start) / 1e3;
          },
          &seconds);
      return ran ? seconds : -1.0;
    };
    std::vector<double> times, peerTimes;
    for (int round = 0; round < kDocRounds; ++round) {
      double a = -1, p = -1, s = -1;
      const std::function<void()> steps[3] = {[&] { a = oursBatch(); }, [&] { p = runW3m(batch, peerOut); },
                                              [&] { s = runW3m(tiny, "/dev/null"); }};
      const bool reversed = (batches + size_t(round)) % 2 == 1;
      for (int k = 0; k < 3; ++k) steps[reversed ? 2 - k : k]();
      if (a < 0 || p < 0 || s < 0) {
        std::printf("python3-doc: w3m did not run on pages %zu to %zu, or our child failed\n", from + 1, to);
        return;
      }
      times.push_back(a);
      peerTimes.push_back(p);
      startups.push_back(s);
    }
    ours += cvbench::Median(times);
    peer += cvbench::Median(peerTimes);
  }
  const double startup = cvbench::Median(startups);
  peer = std::max(peer - startup * double(batches), 1e-6);
  std::printf(
      "python3-doc: %zu pages, ours %.3f s, w3m %.3f s less %.1f ms start-up a process (%zu pages a process; medians "
      "of %d rounds a batch in turns, processor time, %s), ratio %.2f (goal at most 1.0); %d unfinished; words equal "
      "on %d, differing on %zu\n",
      files.size(), ours, peer, startup * 1e3, kDocBatch, kDocRounds,
      cpu >= 0 ? ("on CPU " + std::to_string(cpu)).c_str() : "on any CPU", peer > 0 ? ours / peer : 0.0, unfinished,
      same, differing.size());
  if (const char* list = getenv("LAYOUT_BENCH_LIST_DIFFERING"); list && *list)
    for (const std::string& f : differing) std::printf("  differs: %s\n", f.c_str());
}

}  // namespace

// The image library calls layout makes here, answered by the double above
// (the link wraps them).
extern "C" IMG_ImageRequest*
__wrap__Z16IMG_RequestImagePKcP16IMG_DisplayGroupP14XPObserverListPK9IMG_PixeljjPK14IMG_NetContext(
    const char*, IMG_DisplayGroup* group, XPObserverList* observers, const IMG_Pixel*, uint32_t, uint32_t,
    const IMG_NetContext*) {
  if (!group || !observers) return nullptr;
  auto* r = static_cast<IMG_ImageRequest*>(calloc(1, sizeof(IMG_ImageRequest)));
  if (!r) return nullptr;
  r->group = group;
  r->observers = observers;
  XP_ObserverListSetSubject(observers, r);
  g_liveImages.insert(r);
  g_pendingImages.push_back(r);
  return r;
}

extern "C" void __wrap__Z23IMG_ReleaseImageRequestP16IMG_ImageRequest(IMG_ImageRequest* r) {
  if (!r || !g_liveImages.count(r)) return;
  IMG_MessageData d{};
  d.request = r;
  XP_ObserverListNotify(r->observers, IMG_MsgDestroyed, &d);
  XP_ObserverListFree(r->observers);
  g_liveImages.erase(r);
  free(r);
}

extern "C" void __wrap__Z17IMG_GetTargetSizeP16IMG_ImageRequestPiS1_(IMG_ImageRequest*, int32_t* w, int32_t* h) {
  *w = *h = 20;
}
extern "C" void __wrap__Z16IMG_DisplayImageP16IMG_ImageRequestiiiiii(IMG_ImageRequest*, int32_t, int32_t, int32_t,
                                                                     int32_t, int32_t, int32_t) {}
extern "C" void __wrap__Z15IMG_DisplayIconP16IMG_DisplayGroupiii(IMG_DisplayGroup*, int32_t, int32_t, int32_t) {}
extern "C" void __wrap__Z21IMG_GetIconDimensionsP16IMG_DisplayGroupiPiS1_(IMG_DisplayGroup*, int32_t, int32_t* w,
                                                                          int32_t* h) {
  *w = *h = 20;
}

// LAYOUT_BENCH_POSITIONS=FILE: every element's place on each page under the
// directories LAYOUT_BENCH_PAGES names (":" between them) into FILE, for
// comparing two builds' layouts; nothing is timed.
int WritePositions(const char* file) {
  std::vector<std::filesystem::path> pages;
  const std::string dirs = getenv("LAYOUT_BENCH_PAGES") ? getenv("LAYOUT_BENCH_PAGES") : "";
  for (size_t at = 0; at < dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dirs.substr(at, end - at), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->path().extension() == ".html" || it->path().extension() == ".htm") pages.push_back(it->path());
    at = end + 1;
  }
  std::sort(pages.begin(), pages.end());
  std::string all;
  for (const auto& page : pages) {
    std::string positions;
    const int64_t height = LayoutOnce(cvtest::ReadFile(page), nullptr, &positions);
    all += "== " + page.string() + " " + std::to_string(height) + "\n" + positions;
  }
  std::printf("%zu pages, %zu bytes of positions\n", pages.size(), all.size());
  return cvtest::WriteFile(file, all) ? 0 : 1;
}

int main(int argc, char** argv) {
  // --rounds=N: rounds of the 5 MB page (default 15: one w3m a round, whose
  // times spread by a fifth about their median).
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 15, 3);
  // This process, our children and every w3m on one CPU: placed wherever the
  // system put them, w3m's time on the python3-doc pages went from 2.8 to
  // 3.2 s from one run to the next while ours held, and ours on the page
  // fell in two speeds, one about twice the other, as the CPU a child
  // landed on was shared or not; on one CPU whatever shares it falls on
  // both sides' rounds in turn.
  const int cpu = cvbench::PinToOneCpu();
  benchmark::Initialize(&argc, argv);
  // No main loop: nothing can be scheduled (as without the slot, but
  // without a line for each try).
  FE_EventOps timers{};
  timers.timerAdd = [](FE_TimerCallback, void*, uint32_t) { return uint32_t{0}; };
  timers.timerRemove = [](uint32_t) { return false; };
  FE_InstallEventOps(timers);
  // Scripts run on neither side: NOSCRIPT shows, SCRIPT is skipped.
  PREF_Init(nullptr);
  PREF_WriteBool("javascript.enabled", false);
  lk_InitScripting();
  if (const char* file = getenv("LAYOUT_BENCH_POSITIONS")) return WritePositions(file);
  cvtest::TempDir dir("layoutbench");
  g_page = MakePage(5 * 1024 * 1024);
  g_file = dir.path() + "/page.html";
  cvtest::WriteFile(g_file, g_page);
  g_tinyFile = dir.path() + "/tiny.html";
  cvtest::WriteFile(g_tinyFile, "<p>word\n");
  const std::string w3m = cvtest::FindProgram("w3m");
  if (w3m.empty()) {
    std::fprintf(stderr, "%s\n", cvtest::MissingProgram("w3m", "w3m").c_str());
    return 1;
  }
  const PageTimes page = PageRounds(w3m, rounds);
  if (page.ours < 0) {
    std::fprintf(stderr, "w3m did not run, or our child process failed\n");
    return 1;
  }
  benchmark::RegisterBenchmark("ours/layout", Replay, page.ours)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("w3m/layout", Replay, page.peer)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  std::printf(
      "page: %zu bytes; processor time, medians of %d rounds in turns, w3m less its start-up beside it (median %.1f "
      "ms), %s\n",
      g_page.size(), rounds, page.startup * 1e3, cpu >= 0 ? ("on CPU " + std::to_string(cpu)).c_str() : "on any CPU");
  cvbench::RatioReporter reporter("w3m", "page");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  TableScaling();
  DeepNesting();
  if (const char* one = getenv("LAYOUT_BENCH_ONE")) {
    std::string text;
    std::printf("height %lld\n", static_cast<long long>(LayoutOnce(cvtest::ReadFile(one), &text)));
    std::printf("%s", text.c_str());
    return 0;
  }
  PythonDocs(w3m, g_tinyFile, dir.path(), cpu);
  return 0;
}
