// Quoting the answered message, one run each: a 10 MB quoted-printable
// plain-text message and a 10 MB HTML-only one, rendered by the
// composition pane into "> " lines (the quotation a reply starts with),
// its chunks written into a file as the peer's sed writes its lines,
// against mblaze's "mshow -R" (the text parts rendered for a reply) piped
// through sed 's/^/> /'. mshow -R leaves HTML out, so the HTML-only message
// goes through "mshow -n -N" with w3m -dump as its text/html filter. The
// message is a file typed message/rfc822, read by the file module, so that
// both sides start from the same bytes. The two quotations are checked
// equal line for line (trailing blanks aside, mshow's header lines before
// the body left out). The peer's start-up, its time on a one-line message
// beside each run (the median of them), is taken off its time. Our
// quotation runs in a new run of this program, placed by the system as
// the peer's are, after an untimed one in the same run. Rounds (--rounds=N, default
// 4; with more than one, a first round of one run each is not counted) of
// five runs of each side of the quoted-printable case and one of the HTML
// case, the side going first turned every run; medians; --case=TAG runs one
// case only (for a profile). Goal: at most 2.
//
// QUOTE_BENCH_QUOTATIONS=FILE QUOTE_BENCH_MESSAGES=DIR: our quotation of every
// file under DIR into FILE, for comparing two builds' output; nothing is
// timed and mshow is not run.
#include <benchmark/benchmark.h>
#include "tests/support/netwait.h"
#include "tests/support/testsupport.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench/ratio_reporter.h"
#include "mail/compose/msgcompfields.h"
#include "mail/compose/msgcpane.h"
#include "mail/compose/msgsend.h"
#include "mail/panes/msgprefs.h"
#include "mime/mimedisp.h"
#include "net/netbuiltin.h"
#include "net/netfiletypes.h"
#include "net/netload.h"
#include "net/protocols/file.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

constexpr size_t kBytes = 10 * 1000 * 1000;
constexpr int kParagraphLines = 8;

struct Timer {
  FE_TimerCallback callback;
  void* closure;
};
std::vector<Timer> g_timers;

void FireTimers() {
  std::vector<Timer> due;
  due.swap(g_timers);
  for (const Timer& t : due) t.callback(t.closure);
}

// A line of 60 letters and digits, a different one per number.
std::string Line(int n) {
  std::string out;
  for (int i = 0; i < 60; ++i) out += static_cast<char>(i % 10 == 9 ? ' ' : 'a' + (n * 5 + i) % 26);
  return out;
}

// Lines with "=" written as "=3D" and every line's last blank as "=20".
std::string QuotedPrintableMessage() {
  std::string out =
      "From: Ann <ann@example.com>\nTo: bob@example.com\nSubject: report\nMIME-Version: 1.0\n"
      "Content-Type: text/plain; charset=us-ascii\nContent-Transfer-Encoding: quoted-printable\n\n";
  for (int n = 0; out.size() < kBytes; ++n) {
    std::string line = Line(n);
    line[20] = '=';
    std::string encoded;
    for (char c : line) encoded += c == '=' ? std::string("=3D") : std::string(1, c);
    out += encoded + "\n";
  }
  return out;
}

std::string HtmlMessage() {
  std::string out =
      "From: Ann <ann@example.com>\nTo: bob@example.com\nSubject: report\nMIME-Version: 1.0\n"
      "Content-Type: text/html; charset=us-ascii\n\n<html><body>\n";
  for (int n = 0; out.size() < kBytes; ++n) {
    out += "<p>";
    for (int i = 0; i < kParagraphLines; ++i) out += (i ? "<br>" : "") + Line(n * kParagraphLines + i) + "\n";
    out += "</p>\n";
  }
  return out + "</body></html>\n";
}

// The chunks go into a file, as the peer's sed writes its lines into one.
struct Chunks {
  FILE* out = nullptr;
  bool failed = false;
  bool ended = false;
};
int Collect(void* data, const char* text) {
  auto* c = static_cast<Chunks*>(data);
  if (!text) c->ended = true;
  else if (fputs(text, c->out) == EOF) c->failed = true;
  return 0;
}

ViewContextOps g_ops{};
ViewContext g_context{};
std::string g_oursOut;  // the file our chunks go into
long g_faults = 0;      // page faults of our last quotation

long MinorFaults() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_minflt;
}

// Our quotation of the message at path into g_oursOut, and the seconds it
// took.
bool Quote(const std::string& path, double* seconds) {
  MSG_Prefs prefs;
  auto* fields = new MSG_CompositionFields;
  fields->SetFromText("Bob <bob@example.com>");
  auto* pane = new MSG_CompositionPane(&g_context, &g_context, &prefs, fields, nullptr);
  delete fields;
  pane->SetMessageToQuote(("file://" + path).c_str(), nullptr);
  Chunks chunks;
  const std::string& out = g_oursOut;
  const long faults = MinorFaults();
  auto start = std::chrono::steady_clock::now();
  chunks.out = fopen(out.c_str(), "wb");
  const int r = chunks.out ? pane->StartQuotation(Collect, &chunks) : -1;
  for (int idle = 0; r == 0 && !chunks.ended && idle < 600000; ++idle) {
    // A file load is stepped every turn; the timers are ours to fire.
    cvtest::NetWait::Turn(0);
    FireTimers();
  }
  if (chunks.out && fclose(chunks.out) != 0) chunks.failed = true;
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  g_faults = MinorFaults() - faults;
  delete pane;
  return r == 0 && chunks.ended && !chunks.failed;
}

// The same, in this process (no timing counted), the quotation read back.
bool OursHere(const std::string& path, std::string* quoted, double* seconds) {
  const bool ok = Quote(path, seconds);
  *quoted = cvtest::ReadFile(g_oursOut);
  unlink(g_oursOut.c_str());
  return ok;
}

// Our quotation as a timed round: in a new run of this program
// (--quote-child), which first builds the two messages (leaving its heap as
// this program's is after writing them), then quotes the message once
// untimed (warming its heap as a running program's is warm) and once timed,
// and prints whether it ended, the seconds and the page faults. A new
// program, not a fork of this one: a fork inherits this process's layout of
// its memory, which holds for the whole run (our page faults per quotation
// took one of two counts for a whole run, and our time moved by a tenth
// from one run to the next while mshow's held); each round now draws its
// own layout, as each of mshow's runs does.
std::string g_self;
bool Ours(const std::string& path, std::string* quoted, double* seconds) {
  std::string out;
  const int rc = cvtest::RunCommand({g_self, "--quote-child=" + path, "--quote-out=" + g_oursOut}, &out);
  int ok = 0;
  *seconds = 0;
  g_faults = 0;
  const bool read = rc == 0 && std::sscanf(out.c_str(), "%d %lf %ld", &ok, seconds, &g_faults) == 3;
  *quoted = cvtest::ReadFile(g_oursOut);
  unlink(g_oursOut.c_str());
  return read && ok == 1;
}

bool Peer(const std::string& mshow, const char* flags, const std::string& path, const std::string& out,
          double* seconds) {
  auto start = std::chrono::steady_clock::now();
  const int rc = cvtest::RunCommand(
      {"/bin/sh", "-c", "\"$0\" " + std::string(flags) + " \"$1\" | sed 's/^/> /' > \"$2\"", mshow, path, out});
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return rc == 0;
}

// The "> " lines with their trailing blanks gone, empty quoted lines left out.
// (Views into text, which must outlive them.)
std::vector<std::string_view> QuotedLines(const std::string& text) {
  std::vector<std::string_view> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    if (line.size() > 1 && line.front() == '>') lines.push_back(line);
  }
  return lines;
}

struct Case {
  const char* tag;
  const char* flags;
  int turns;  // pairs a round: a side of a few tens of milliseconds needs more
  std::string path;
  std::vector<double> ours, peer, start;
} g_cases[] = {{"quote_qp_10mb", "-R", 5, "", {}, {}, {}}, {"quote_html_10mb", "-n -N", 1, "", {}, {}, {}}};

// A message of one short line: the peer's time on it is its start-up (three
// processes and a file), taken off its time on the large one.
const char kTinyMessage[] =
    "From: Alice <alice@example.com>\nTo: Bob <bob@example.com>\nSubject: tiny\nMIME-Version: 1.0\n"
    "Content-Type: text/plain; charset=us-ascii\n\nHello.\n";

void Replay(benchmark::State& state, const std::vector<double>* times) {
  for (auto _ : state) state.SetIterationTime(cvbench::Median(*times));
}

// Takes --NAME=VALUE (name given with its "--" and "=") out of the
// arguments; empty when it is not there.
std::string TakeFlag(int* argc, char** argv, const char* name) {
  std::string only;
  const size_t length = std::strlen(name);
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp(argv[i], name, length) != 0) continue;
    only = argv[i] + length;
    for (int k = i; k < *argc; ++k) argv[k] = argv[k + 1];
    --*argc;
    --i;
  }
  return only;
}

// The quotations of every message under QUOTE_BENCH_MESSAGES into file.
int WriteQuotations(const char* file) {
  const char* dir = getenv("QUOTE_BENCH_MESSAGES");
  std::vector<std::filesystem::path> messages;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir ? dir : "", ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) messages.push_back(it->path());
  std::sort(messages.begin(), messages.end());
  std::string all;
  double total = 0;
  const std::clock_t cpu = std::clock();
  for (const auto& message : messages) {
    std::string quoted;
    double seconds = 0;
    const bool ended = OursHere(message.string(), &quoted, &seconds);
    total += seconds;
    all += "== " + message.string() + (ended ? "" : " (not ended)") + "\n" + quoted;
  }
  std::printf("%zu messages, %zu bytes of quotations, %.1f ms quoting (%.1f ms of processor time)\n", messages.size(),
              all.size(), total * 1000, double(std::clock() - cpu) * 1000 / CLOCKS_PER_SEC);
  return cvtest::WriteFile(file, all) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 4);
  const std::string only = TakeFlag(&argc, argv, "--case=");
  const std::string child = TakeFlag(&argc, argv, "--quote-child="), childOut = TakeFlag(&argc, argv, "--quote-out=");
  benchmark::Initialize(&argc, argv);
  const std::string mshow = cvtest::FindProgram("mshow");
  if (mshow.empty()) {
    fprintf(stderr, "%s\n", cvtest::MissingProgram("mshow", "mblaze").c_str());
    return 1;
  }
  if (PREF_Init(nullptr) != 1) return 1;
  cvtest::TempDir dir("quotebench");
  // A private mblaze profile: no current-message links in the user's.
  setenv("MBLAZE", (dir / "mblaze").c_str(), 1);
  mkdir((dir / "mblaze").c_str(), 0700);
  cvtest::WriteFile(dir / "mblaze/filter", "text/html: w3m -dump -T text/html\n");
  cvtest::WriteFile(dir / "mime.types", "message/rfc822 eml\n");
  NET_InitFileTypes((dir / "mime.types").c_str(), nullptr);
  FE_EventOps events = {};
  events.timerAdd = [](FE_TimerCallback callback, void* closure, uint32_t) {
    g_timers.push_back(Timer{callback, closure});
    return uint32_t(g_timers.size());
  };
  cvtest::NetWait::Install();
  cvtest::NetWait::InstallNoDocumentEvents();
  // The user the reply is from, and no window for the quotation's
  // placeholder load to show in.
  FE_IdentityOps identity{};
  identity.identityEmail = [] { return "bob@example.com"; };
  identity.identityFullName = [] { return "Bob"; };
  FE_InstallIdentityOps(identity);
  FE_WindowOps windows{};
  windows.loadURLReturnExit = [](ViewContext*, URLRecord*, void (**)(URLRecord*, int32_t, ViewContext*)) { return -1; };
  FE_InstallWindowOps(windows);
  FE_InstallEventOps(events);
  NET_RegisterBuiltinConverters();
  MIME_RegisterMessageConverters();
  NET_RegisterFileModule();
  MSG_InstallStreamConverters();
  g_context.ops = &g_ops;
  g_context.type = VC_Compose;
  g_oursOut = dir / "ours.txt";
  if (!child.empty()) {
    g_oursOut = childOut;
    double seconds = 0;
    // The heap as the program that wrote the messages left it.
    {
      const std::string plain = QuotedPrintableMessage(), html = HtmlMessage();
      if (plain.size() + html.size() < 2 * kBytes) return 1;
    }
    const bool ok = Quote(child, &seconds) && Quote(child, &seconds);
    std::printf("%d %.9f %ld\n", ok ? 1 : 0, seconds, g_faults);
    return ok ? 0 : 1;
  }
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  g_self.assign(self, static_cast<size_t>(n));
  if (const char* file = getenv("QUOTE_BENCH_QUOTATIONS")) return WriteQuotations(file);
  g_cases[0].path = dir / "plain.eml";
  g_cases[1].path = dir / "html.eml";
  const std::string tiny = dir / "tiny.eml";
  if (!cvtest::WriteFile(tiny, kTinyMessage) || !cvtest::WriteFile(g_cases[0].path, QuotedPrintableMessage()) ||
      !cvtest::WriteFile(g_cases[1].path, HtmlMessage()))
    return 1;
  std::vector<Case*> cases;
  for (Case& c : g_cases)
    if (only.empty() || only == c.tag) cases.push_back(&c);
  if (cases.empty()) {
    fprintf(stderr, "no case named %s\n", only.c_str());
    return 1;
  }
  const int counted = rounds > 1 ? rounds + 1 : 1;
  int turn = 0;
  for (int round = 0; round < counted; ++round)
    for (Case* c : cases)
      // The first round, not counted, is one turn of each case: it warms
      // the peer's programs and the files up.
      for (int t = 0; t < (rounds > 1 && round == 0 ? 1 : c->turns); ++t, ++turn) {
        std::string ours;
        double a = 0, b = 0, z = 0;
        const std::string peerOut = c->path + ".peer";
        // Ours first in every other turn, so neither side always follows
        // the other's traffic.
        const bool oursFirst = turn % 2 == 0;
        bool ok = !oursFirst || Ours(c->path, &ours, &a);
        ok = ok && Peer(mshow, c->flags, c->path, peerOut, &b) && Peer(mshow, c->flags, tiny, tiny + ".peer", &z);
        ok = ok && (oursFirst || Ours(c->path, &ours, &a));
        if (!ok) {
          fprintf(stderr, "%s: a side failed (ours %zu bytes)\n", c->tag, ours.size());
          return 1;
        }
        const std::string theirs = cvtest::ReadFile(peerOut);
        const std::vector<std::string_view> qa = QuotedLines(ours), qb = QuotedLines(theirs);
        // mshow puts the headers it shows first; the body lines must agree.
        size_t at = 0;
        while (at < qb.size() && qb[at] != (qa.empty() ? "" : qa.front())) ++at;
        if (qa.size() < kBytes / 70 || qb.size() - at != qa.size() ||
            !std::equal(qa.begin(), qa.end(), qb.begin() + at)) {
          fprintf(stderr, "%s: the quotations differ (%zu lines against %zu)\n", c->tag, qa.size(), qb.size());
          return 1;
        }
        fprintf(stderr,
                "%s round %d: ours %.1f ms (%ld page faults), mshow %.1f ms (%.1f ms of it start-up), %zu quoted "
                "lines\n",
                c->tag, round, a * 1000, g_faults, b * 1000, z * 1000, qa.size());
        if (rounds > 1 && round == 0) continue;
        c->ours.push_back(a);
        c->peer.push_back(b);
        c->start.push_back(z);
      }
  // The start-up taken off is the median of those taken beside the rounds:
  // one short run each is too much at the mercy of a moment's load.
  for (Case* c : cases) {
    const double start = cvbench::Median(c->start);
    for (double& b : c->peer) b = std::max(b - start, 1e-6);
  }
  for (const Case* c : cases) {
    benchmark::RegisterBenchmark((std::string("ours/") + c->tag).c_str(), Replay, &c->ours)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("mshow/") + c->tag).c_str(), Replay, &c->peer)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  cvbench::RatioReporter reporter("mshow", "quoting");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const Case* c : cases) {
    const double a = cvbench::Median(c->ours), b = cvbench::Median(c->peer);
    std::printf(
        "%s: ours %.1f ms / mshow %.1f ms = %.2f (medians of %zu runs in turns, ours in a new run of this program, "
        "warmed; "
        "mshow's start-up, a median of %.1f ms, taken off)\n",
        c->tag, a * 1000, b * 1000, a / b, c->ours.size(), cvbench::Median(c->start) * 1000);
  }
  return 0;
}
