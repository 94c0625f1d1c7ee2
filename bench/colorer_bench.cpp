// The page-source colorer on 10 MB of HTML (tags with quoted and unquoted
// attributes, entities, comments and text), written in blocks of the
// network's read size, against source-highlight colouring the same file as
// HTML to /dev/null (its process start included, a few ms of a run of
// seconds). Before timing, both outputs are read back to text (markup taken
// out, escapes undone) and must each give the source again: both sides
// marked up the same characters. Medians of --rounds=N rounds in turns (at
// least 3). Goal: at most 1.0.
#include "tests/support/testsupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/ratio_reporter.h"
#include "net/netsock.h"
#include "net/netstream.h"
#include "net/netviewsrc.h"

namespace {

std::string g_source;
std::string g_out;
bool g_keep = false;
int64_t g_written = 0;

int Put(void*, const char* bytes, int32_t length) {
  if (g_keep) g_out.append(bytes, static_cast<size_t>(length));
  g_written += length;
  return 0;
}
unsigned Ready(void*) { return 1u << 30; }
void End(void*) {}
void Abort(void*, int) {}

// One colouring of the whole source by ours; false when a write failed.
bool Ours() {
  g_written = 0;
  NetStream* out = NET_MakeStream("collect", Put, End, Abort, Ready, nullptr, nullptr);
  ColorerData* colorer = out ? NET_NewColorer(out) : nullptr;
  if (!colorer) return false;
  bool ok = true;
  for (size_t at = 0; at < g_source.size() && ok; at += kDefaultReadBufferSize) {
    const size_t n = std::min(g_source.size() - at, static_cast<size_t>(kDefaultReadBufferSize));
    ok = NET_ColorHTMLWrite(colorer, g_source.data() + at, static_cast<int32_t>(n)) >= 0;
  }
  NET_FreeColorer(colorer);
  return ok && g_written > static_cast<int64_t>(g_source.size());
}

// Text of coloured HTML: markup out, the four escapes undone, trailing
// line ends dropped.
std::string ReadBack(const std::string& html) {
  std::string text;
  text.reserve(html.size());
  for (size_t i = 0; i < html.size(); ++i) {
    const char c = html[i];
    if (c == '<') {
      const size_t close = html.find('>', i);
      if (close == std::string::npos) break;
      i = close;
    } else if (c == '&') {
      static const struct {
        const char* name;
        char c;
      } kEscapes[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}};
      bool matched = false;
      for (const auto& e : kEscapes) {
        const size_t n = strlen(e.name);
        if (html.compare(i, n, e.name) == 0) {
          text += e.c;
          i += n - 1;
          matched = true;
          break;
        }
      }
      if (!matched) text += c;
    } else {
      text += c;
    }
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string MakeSource(size_t size) {
  static const char* kWords[] = {"alpha", "brisk", "corvid", "delta", "ember", "fjord", "gable", "harbor"};
  std::string s = "<!DOCTYPE html>\n<html><head><title>Sample</title></head>\n<body bgcolor=white>\n";
  for (unsigned n = 0; s.size() < size; ++n) {
    const char* w = kWords[n % 8];
    char block[600];
    snprintf(block, sizeof block,
             "<!-- section %u -->\n<div class=\"box\" id=s%u><h2 align=center>%s %u</h2>\n"
             "<p style=\"color: #%06x\">The %s &amp; the %s &lt;%u&gt; go <a href=\"/p/%s/%u.html\" "
             "title='%s'>here</a> and <b>there</b>&nbsp;now.</p>\n"
             "<img src=\"i/%u.png\" width=%u height=20 alt=\"%s\"><br>\n</div>\n",
             n, n, w, n, n * 2654435761u % 0xffffff, w, kWords[(n + 3) % 8], n, w, n, w, n, n % 400 + 1,
             kWords[(n + 5) % 8]);
    s += block;
  }
  return s + "</body></html>\n";
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 5, 3);
  const std::string peer = cvtest::FindProgram("source-highlight");
  if (peer.empty()) {
    fprintf(stderr, "%s\n", cvtest::MissingProgram("source-highlight", "source-highlight").c_str());
    return 1;
  }
  g_source = MakeSource(10'000'000);
  cvtest::TempDir dir("colorerbench");
  const std::string input = dir / "page.html";
  cvtest::WriteFile(input, g_source);
  auto run = [&](const std::string& to) {
    return cvtest::RunCommand({peer, "-s", "html", "-f", "html", "-i", input, "-o", to}) == 0;
  };

  // The outputs first: each read back must give the source.
  std::string want = g_source;
  while (!want.empty() && want.back() == '\n') want.pop_back();
  g_keep = true;
  const bool oursRan = Ours();
  const std::string ourText = ReadBack(g_out);
  const bool oursSame = oursRan && ourText == want;
  if (!oursSame) {
    size_t at = 0;
    while (at < want.size() && at < ourText.size() && want[at] == ourText[at]) ++at;
    fprintf(stderr, "ours differs at byte %zu: source \"%s\", read back \"%s\"\n", at,
            want.substr(at > 40 ? at - 40 : 0, 80).c_str(), ourText.substr(at > 40 ? at - 40 : 0, 80).c_str());
  }
  g_keep = false;
  const std::string copy = dir / "peer.html";
  bool peerSame = run(copy);
  if (peerSame) {
    std::string html = cvtest::ReadFile(copy);
    // Its generator comment comes before the page.
    const size_t head = html.rfind("<!-- Generator", 0) == 0 ? html.find("-->") : std::string::npos;
    if (head != std::string::npos) html.erase(0, head + 3);
    while (!html.empty() && html[0] == '\n') html.erase(0, 1);
    peerSame = ReadBack(html) == want;
  }
  printf("check: %zu bytes of HTML; ours %s, source-highlight %s\n", g_source.size(),
         oursSame ? "reads back to the source" : "DIFFERENT", peerSame ? "reads back to the source" : "DIFFERENT");
  if (!oursSame || !peerSame) return 1;

  bool ok = true;
  auto [ours, theirs] =
      cvbench::InterleavedMsPerCall([&] { ok = Ours() && ok; }, [&] { ok = run("/dev/null") && ok; }, rounds);
  if (!ok) {
    fprintf(stderr, "a timed colouring failed\n");
    return 1;
  }
  printf("\n%-30s %14s %16s %4s %8s\n", "source colouring", "ours", "source-highlight", "", "ratio");
  printf("%-30s %14.1f %16.1f %4s %8.2f\n", "html_10MB", ours, theirs, "ms", ours / theirs);
  printf("(medians of %d rounds in turns)\n", rounds);
  return 0;
}
