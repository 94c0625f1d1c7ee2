// The tokenizer's start and end tags on real pages, against Python's
// html.parser as the peer: the same names in the same order. The pages are
// a few documentation files from Debian packages; CV_TAGSEQ_DIR names a
// folder to compare every .html file under it instead (scripts/tagseq).
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "layout/pa_parse.h"
#include "runtime/viewcontext.h"

namespace {

std::vector<std::string>* gTags = nullptr;

int Collect(PARSE_Stream*, PARSE_Tag* tag, int) {
  if (!tag) return 0;
  if (tag->type != P_TEXT) {
    std::string name;
    if (tag->type == P_UNKNOWN) {
      for (int32_t i = 0; i < tag->textLength; ++i) {
        const char c = tag->text[i];
        if (c == '>' || c == '/' || c == ' ' || (c >= '\t' && c <= '\r')) break;
        name += c;
      }
      // A known name the tokenizer did not know ("br" of "<br/>") is a miss.
      if (PARSE_TagTypeOfName(name.c_str()) != P_UNKNOWN) name = "unknown " + name;
    } else {
      name = PARSE_TagName(tag->type);
    }
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
    // Declarations and comments are no tags.
    if (!name.empty() && name[0] != '!') gTags->push_back((tag->isEnd ? "end " : "start ") + name);
  }
  PARSE_FreeTagRecord(tag);
  return 1;
}

std::vector<std::string> OurTags(const std::string& path) {
  std::vector<std::string> tags;
  const std::string text = cvtest::ReadFile(path);
  gTags = &tags;
  ViewContext context{};
  PARSE_Stream* s = PARSE_NewParserStream(1, &context, Collect, nullptr);
  EXPECT_NE(s, nullptr);
  if (s) {
    PARSE_Tokenize(s, text.data(), static_cast<int32_t>(text.size()));
    PARSE_ReleaseBusy(s);
  }
  gTags = nullptr;
  return tags;
}

// The peer's tags of each file.
std::map<std::string, std::vector<std::string>> PeerTags(const std::vector<std::string>& paths) {
  std::map<std::string, std::vector<std::string>> out;
  std::string command = "python3 " + cvtest::ShellWord(CV_SOURCE_DIR "/layout/tests/data/tagseq.py");
  for (const std::string& p : paths) command += " " + cvtest::ShellWord(p);
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::string current;
  char line[4096];
  while (fgets(line, sizeof line, pipe)) {
    std::string l(line);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    if (l.rfind("file ", 0) == 0) current = l.substr(5);
    else out[current].push_back(l);
  }
  pclose(pipe);
  return out;
}

TEST(TagSequence, SameTagsAsPythonsParser) {
  ASSERT_FALSE(cvtest::FindProgram("python3").empty()) << cvtest::MissingProgram("python3", "python3");
  const char* dir = std::getenv("CV_TAGSEQ_DIR");
  const std::string root = dir && *dir ? dir : CV_SOURCE_DIR "/layout/tests/data/pages";
  std::vector<std::string> paths;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file() && e.path().extension() == ".html") paths.push_back(e.path().string());
  ASSERT_FALSE(paths.empty()) << root;
  const auto peer = PeerTags(paths);
  int differing = 0;
  size_t tags = 0;
  for (const std::string& p : paths) {
    const std::vector<std::string> ours = OurTags(p);
    const auto it = peer.find(p);
    ASSERT_NE(it, peer.end()) << "the peer read no " << p;
    tags += ours.size();
    if (ours == it->second) continue;
    ++differing;
    size_t k = 0;
    while (k < ours.size() && k < it->second.size() && ours[k] == it->second[k]) ++k;
    ADD_FAILURE() << p << ": tag " << k << " is \"" << (k < ours.size() ? ours[k] : "(none)") << "\", the peer's \""
                  << (k < it->second.size() ? it->second[k] : "(none)") << "\"";
  }
  std::printf("%zu files, %zu tags, %d differing\n", paths.size(), tags, differing);
}

}  // namespace
