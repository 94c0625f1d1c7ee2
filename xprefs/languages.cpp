// Accepted-language entries and their stored form.
#include "xprefs/languages.h"

// Converts accepted languages between a newline-separated resource, display entries and a stored
// comma list of tags. The known entries read from the resource are what parsing matches stored
// tags against, by the tag in brackets. Joining goes the other way and writes only the tags.
std::vector<std::string> fe_KnownLanguages(const std::string& resource) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= resource.size()) {
    size_t nl = resource.find('\n', start);
    std::string line = resource.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    size_t b = line.find_first_not_of(" \t\r\n");
    if (b != std::string::npos) out.push_back(line.substr(b, line.find_last_not_of(" \t\r\n") - b + 1));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

// The last "[" counts: English [en] gives en. Without brackets the whole entry is the tag.
std::string fe_LanguageTag(const std::string& entry) {
  size_t open = entry.rfind('[');
  if (open == std::string::npos) return entry;
  size_t close = entry.find(']', open);
  return entry.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

std::vector<std::string> fe_ParseAcceptLanguages(const std::string& stored, const std::vector<std::string>& known) {
  std::vector<std::string> out;
  size_t p = 0;
  while (p < stored.size()) {
    size_t b = stored.find_first_not_of(", \t", p);
    if (b == std::string::npos) break;
    size_t e = stored.find_first_of(", \t", b);
    std::string tag = stored.substr(b, e == std::string::npos ? std::string::npos : e - b);
    std::string entry = tag;
    // The comparison is case-sensitive. A tag no known entry has stays in the list as itself.
    for (const std::string& k : known)
      if (fe_LanguageTag(k) == tag) {
        entry = k;
        break;
      }
    out.push_back(entry);
    p = e == std::string::npos ? stored.size() : e;
  }
  return out;
}

std::string fe_JoinAcceptLanguages(const std::vector<std::string>& entries) {
  std::string out;
  bool first = true;
  for (const std::string& entry : entries) {
    std::string tag;
    size_t open = entry.rfind('[');
    if (open == std::string::npos) {
      tag = entry;
    } else {
      size_t close = entry.find(']', open);
      // An entry with an unclosed, empty or blank-holding tag is dropped, as parsing splits at
      // blanks. Setting first only after a write avoids a stray comma.
      if (close == std::string::npos) continue;
      tag = entry.substr(open + 1, close - open - 1);
      if (tag.empty() || tag.find_first_of(" \t\n") != std::string::npos) continue;
    }
    if (!first) out += ", ";
    out += tag;
    first = false;
  }
  return out;
}
