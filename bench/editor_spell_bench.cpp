// Spelling a generated 1 MB page: the editor's spell text of the loaded page
// run through the spell checker over the en_US dictionary, against
// hunspell -l -H -d en_US reading the same page. Both sides load the
// dictionary; the misspelled words each reports are checked equal in every
// round. Medians of interleaved rounds (the order reversed every other
// round, after one that is not counted), this process and hunspell on one
// CPU, each side's processor time (this process's and hunspell's): on the
// wall clock a round counted the time another process held the CPU (the
// ratio went from 0.198 to 0.213 over five runs; on processor time 0.197
// to 0.206); ours/peer printed.
//
//   build/default/bench/editor_spell_bench [--rounds=N]
#include "tests/support/testsupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "editor/edtdoc.h"
#include "editor/edtload.h"
#include "editor/edtspell.h"
#include "editor/edtspellchk.h"
#include "editor/edtwriter.h"
#include "layout/pa_parse.h"
#include "runtime/viewcontext.h"

namespace {

constexpr char kDictionaries[] = "/usr/share/hunspell";
CEditDocument* g_doc = nullptr;

std::string MakePage(size_t bytes) {
  static const char* const words[] = {"the", "quick", "brown",  "fox",  "jumps", "over",  "lazy",     "dog",
                                      "teh", "house", "garden", "wrld", "river", "water", "mountain", "recieve"};
  std::string p = "<html><head><title>Spelling</title></head><body>\n";
  unsigned seed = 7;
  while (p.size() < bytes) {
    p += "<p>";
    for (int w = 0; w < 40; ++w) {
      seed = seed * 1103515245u + 12345u;
      p += words[(seed >> 16) % 16];
      p += w % 9 == 8 ? " <b>bold</b> " : " ";
    }
    p += "</p>\n";
  }
  return p + "</body></html>\n";
}

int Sink(PARSE_Stream*, PARSE_Tag* tag, int) {
  if (!tag) return 0;
  EditParseTag(g_doc, tag);
  PARSE_FreeTagRecord(tag);
  return 1;
}

// The page's words as the spell-check dialog gets them.
std::string SpellText(const std::string& page) {
  ViewContext context{};
  context.isEditor = 1;
  context.charset.docCharset = 2;
  g_doc = CEditDocument::Create(&context, false);
  PARSE_Stream* s = PARSE_NewParserStream(1, &context, Sink, nullptr);
  PARSE_Tokenize(s, page.data(), static_cast<int32_t>(page.size()));
  PARSE_ReleaseBusy(s);
  EditFinishLoad(g_doc);
  char* text = EDIT_GetSpellText(&context);
  std::string out = text ? text : "";
  free(text);
  delete g_doc;
  g_doc = nullptr;
  return out;
}

std::vector<std::string> Ours(const std::string& page, const std::string& personal) {
  std::vector<std::string> out;
  std::string text = SpellText(page);
  ISpellChecker* c = SC_CreateSpellChecker();
  if (c && c->Initialize(16, 0x80, kDictionaries, personal.c_str()) == 0 && c->SetCheckText(text.c_str()) == 0) {
    int32_t offset = 0, length = 0;
    while (c->GetNextMisspelledWord(&offset, &length) == 0) out.push_back(text.substr(offset, length));
  }
  SC_DestroySpellChecker(c);
  return out;
}

std::vector<std::string> Peer(const std::string& hunspell, const std::string& file) {
  std::string listed;
  if (cvtest::RunCommand({hunspell, "-l", "-H", "-d", std::string(kDictionaries) + "/en_US", file}, &listed) != 0)
    return {};
  std::vector<std::string> out;
  std::istringstream in(listed);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // --rounds=N: counted rounds of each side (default 8).
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 8);
  // Both sides on the same CPU, under the same load (see PinToOneCpu).
  cvbench::PinToOneCpu();
  std::string hunspell = cvtest::FindProgram("hunspell");
  if (hunspell.empty()) {
    std::printf("%s\n", cvtest::MissingProgram("hunspell", "hunspell").c_str());
    return 0;
  }
  cvtest::TempDir dir("spellbench");
  std::string page = MakePage(1024 * 1024);
  std::string file = dir.path() + "/page.html";
  cvtest::WriteFile(file, page);
  std::string personal = dir.path() + "/personal.dic";
  std::vector<std::string> oursWords, peerWords;
  // Every round's words are checked against the other side's latest: a
  // difference voids the comparison.
  bool same = true;
  auto timed = [&](auto spell, std::vector<std::string>* words) {
    return [&, spell, words] {
      const double start = cvbench::ProcessCpuMs();
      *words = spell();
      double t = cvbench::ProcessCpuMs() - start;
      if (!oursWords.empty() && !peerWords.empty() && oursWords != peerWords) same = false;
      return same ? t : -1;
    };
  };
  const std::vector<double> ms = cvbench::InterleavedTimedMs({timed([&] { return Ours(page, personal); }, &oursWords),
                                                              timed([&] { return Peer(hunspell, file); }, &peerWords)},
                                                             rounds);
  std::printf("page: %zu bytes, misspelled: ours %zu, hunspell %zu\n", page.size(), oursWords.size(), peerWords.size());
  if (ms.size() != 2 || oursWords != peerWords || oursWords.empty()) {
    std::printf("the misspelled words differ: the comparison is void\n");
    return 1;
  }
  const double o = ms[0], p = ms[1];
  std::printf("ours %.1f ms, hunspell %.1f ms, ours/hunspell %.2f (goal <= 2; medians of %d rounds, processor time)\n",
              o, p, o / p, rounds);
  return 0;
}
