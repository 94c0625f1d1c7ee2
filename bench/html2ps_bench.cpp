// A 2 MB HTML file to PostScript: ours is the running program on Xvfb
// showing the page, asked by "-remote saveAs(<file>, ps)" (the remote
// command's process start included), timed until the file ends with its
// "%%EOF" line; the peer is html2ps writing the same file to PostScript
// (its perl start included). Before timing, ghostscript extracts the text
// of both outputs, which must each hold every word marker of the page:
// both printed the whole document. Medians of --rounds=N (default 15, at
// least 3) rounds of one conversion each, in turns, after one not counted,
// the order reversed every other round. All on one CPU: the program, its
// X server, each remote command and each html2ps, so that the hand-overs
// between the first three cost no wake-up on another CPU and whatever else
// runs on it falls on both sides' rounds in turn. Goal: at most 1.
//
//   build/default/bench/html2ps_bench [--rounds=N]
#include "tests/support/testsupport.h"
#include "tests/support/xprogram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"

namespace {

const std::string kProgram = CV_CORVANIS;
constexpr int kMarkers = 12000;

// Reads only the file's end: a read of the whole file every 2 ms while
// the program writes it took CPU time from the program, more or less as
// the two shared a CPU.
bool Ended(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  char tail[6] = {};
  const bool ended = fstat(fd, &st) == 0 && st.st_size > 6 && pread(fd, tail, 6, st.st_size - 6) == 6 &&
                     std::memcmp(tail, "%%EOF\n", 6) == 0;
  close(fd);
  return ended;
}

// The markers "m<5 digits>" in ghostscript's text of the document.
std::set<std::string> Markers(const std::string& ps, const std::string& text) {
  std::set<std::string> out;
  if (cvtest::RunCommand(
          {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=txtwrite", "-sOutputFile=" + text, ps}) != 0)
    return out;
  const std::string t = cvtest::ReadFile(text);
  for (size_t at = t.find('m'); at != std::string::npos; at = t.find('m', at + 1)) {
    if (at + 6 > t.size()) break;
    bool digits = true;
    for (size_t i = 1; i <= 5; ++i) digits = digits && t[at + i] >= '0' && t[at + i] <= '9';
    if (digits && (at == 0 || !std::isalnum(static_cast<unsigned char>(t[at - 1])))) out.insert(t.substr(at, 6));
  }
  return out;
}

std::string Page() {
  static const char* kWords[] = {"harbor", "lantern", "meadow", "quarry", "ribbon", "saddle", "timber", "velvet"};
  std::string s = "<html><head><title>Print sample</title></head><body>\n<h1>Print sample</h1>\n";
  for (int n = 0; n < kMarkers; ++n) {
    char marker[8];
    snprintf(marker, sizeof marker, "m%05d", n);
    if (n % 40 == 0) s += std::string("<h2>Section ") + marker + "</h2>\n";
    if (n % 10 == 3) {
      s += std::string("<ul><li>") + marker + " one item</li><li>and <b>another</b></li></ul>\n";
      continue;
    }
    s += std::string("<p>") + marker;
    for (int i = 0; i < 22; ++i) {
      s += ' ';
      s += i % 7 == 3 ? "<i>" + std::string(kWords[(n + i) % 8]) + "</i>" : kWords[(n * 3 + i) % 8];
    }
    s += ".</p>\n";
  }
  return s + "</body></html>\n";
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 15, 3);
  const std::string html2ps = cvtest::FindProgram("html2ps");
  if (html2ps.empty() || cvtest::FindProgram("gs").empty()) {
    fprintf(stderr, "%s\n",
            cvtest::MissingProgram(html2ps.empty() ? "html2ps" : "gs", html2ps.empty() ? "html2ps" : "ghostscript")
                .c_str());
    return 1;
  }
  // Before the X server starts, which inherits the CPU with the program,
  // each remote command and each html2ps.
  const int cpu = cvbench::PinToOneCpu();
  cvtest::Xvfb xvfb;
  if (!xvfb.Start()) {
    fprintf(stderr, "%s\n", cvtest::MissingProgram("Xvfb", "xvfb").c_str());
    return 1;
  }
  cvtest::TempDir home("html2psbench");
  mkdir((home / ".corvanis").c_str(), 0700);
  std::ofstream(home / ".corvanis/preferences.js") << "// Corvanis User Preferences\n"
                                                   << "user_pref(\"taskbar.floating\", false);\n";
  const std::string page = home / "page.html";
  cvtest::WriteFile(page, Page());
  cvtest::ProgramRun::Options options;
  options.display = xvfb.display();
  options.home = home.path();
  cvtest::ProgramRun run;
  if (!run.Start({kProgram, "-no-about-splash", "file://" + page}, options, home / "log")) return 1;

  int saved = 0;
  // One save as PostScript by the running program; false when the file did
  // not end within a minute.
  auto ours = [&](std::string* path) {
    *path = home / ("ours" + std::to_string(saved++) + ".ps");
    std::string out;
    cvtest::RunProgram({kProgram, "-remote", "saveAs(" + *path + ", ps)"}, options, &out);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!Ended(*path)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  };
  const std::string theirs = home / "theirs.ps";
  // Its file ends with the last page's operators (no "%%EOF").
  auto peer = [&] {
    unlink(theirs.c_str());
    return cvtest::RunCommand({html2ps, "-o", theirs, page}) == 0 && cvtest::ReadFile(theirs).size() > 1000;
  };

  // The window shows the page once a save succeeds.
  std::string first;
  bool up = false;
  for (int i = 0; i < 60 && !up && run.Running(); ++i) {
    std::string out;
    first = home / ("ours" + std::to_string(saved++) + ".ps");
    cvtest::RunProgram({kProgram, "-remote", "saveAs(" + first + ", ps)"}, options, &out);
    up = cvtest::WaitUntil([&] { return Ended(first); }, 2000);
  }
  if (!up) {
    fprintf(stderr, "the program did not save the page: %s\n", run.Output().c_str());
    return 1;
  }
  std::set<std::string> all;
  for (int n = 0; n < kMarkers; ++n) {
    char marker[8];
    snprintf(marker, sizeof marker, "m%05d", n);
    all.insert(marker);
  }
  const bool oursAll = Markers(first, home / "ours.txt") == all;
  const bool peerAll = peer() && Markers(theirs, home / "theirs.txt") == all;
  printf("check: %zu bytes of HTML, %d markers; ours %s, html2ps %s\n", cvtest::ReadFile(page).size(), kMarkers,
         oursAll ? "printed them all" : "MISSED SOME", peerAll ? "printed them all" : "MISSED SOME");
  if (!oursAll || !peerAll) return 1;

  // Every round's times are printed, the warming one first: a state of the
  // machine that moves one side's times shows in them.
  std::string path, oursRounds, peerRounds;
  auto note = [](std::string* to, double ms) {
    char figure[24];
    snprintf(figure, sizeof figure, " %.1f", ms);
    *to += figure;
  };
  auto oursTimed = [&] {
    auto start = std::chrono::steady_clock::now();
    const bool ok = ours(&path);
    const double t = cvbench::MsSince(start);
    unlink(path.c_str());
    note(&oursRounds, t);
    return ok ? t : -1.0;
  };
  auto peerTimed = [&] {
    auto start = std::chrono::steady_clock::now();
    const bool ok = peer();
    const double t = cvbench::MsSince(start);
    note(&peerRounds, t);
    return ok ? t : -1.0;
  };
  const std::vector<double> ms = cvbench::InterleavedTimedMs({oursTimed, peerTimed}, rounds);
  if (ms.size() != 2) {
    fprintf(stderr, "a timed conversion failed\n");
    return 1;
  }
  printf("rounds (ms): ours%s; html2ps%s\n", oursRounds.c_str(), peerRounds.c_str());
  printf("\n%-30s %14s %14s %4s %8s\n", "HTML to PostScript", "ours", "html2ps", "", "ratio");
  printf("%-30s %14.1f %14.1f %4s %8.3f\n", "page_2MB", ms[0], ms[1], "ms", ms[0] / ms[1]);
  if (cpu >= 0) printf("(medians of %d rounds in turns, on CPU %d with its X server)\n", rounds, cpu);
  else printf("(medians of %d rounds in turns; the program could not be held on one CPU)\n", rounds);
  run.Signal(SIGTERM);
  run.Wait(15000);
  return 0;
}
