/*
 * Keeps one line of text per folder between runs of the program. Load reads the file into a list
 * sorted by name, which LineFor searches by halves and FindFolder asks with the folder's own cache
 * key; Save walks the folder tree and writes the file anew. Load deletes the file once read, so a
 * run that ends without a Save leaves no outdated cache behind.
 */
#include "mail/panes/msgfcache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mail/folders/msgfinfo.h"
#include "runtime/xp_file.h"

namespace {

bool Exists(int kind, struct stat* st) { return XP_FileStatByType("", st, kind) == 0; }

// One line whole, whatever its length; false at the end of the file.
bool ReadLine(FILE* file, std::string* line) {
  line->clear();
  int c;
  while ((c = std::getc(file)) != EOF && c != '\n') line->push_back(static_cast<char>(c));
  // A last line without a newline still counts. An empty line in the middle gives true with empty
  // text, which Load skips for want of a tab.
  if (c == EOF && line->empty()) return false;
  while (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

}  // namespace

int MSG_FolderCache::Load() {
  struct stat oldStat, newStat;
  if (Exists(XPFile_FolderCache, &oldStat)) {
    // An older program wrote after us: neither cache can be trusted.
    if (Exists(XPFile_FolderCache2, &newStat) && newStat.st_mtime < oldStat.st_mtime)
      XP_FileUnlink("", XPFile_FolderCache2);
    XP_FileUnlink("", XPFile_FolderCache);
  }
  FILE* file = XP_FileOpenByType("", XPFile_FolderCache2, "rb");
  if (!file) return -223;
  for (std::string line; ReadLine(file, &line);) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;  // no key: nothing to match it against
    std::string name = line.substr(0, tab);
    std::string text = line.substr(tab + 1);
    // Finds the name or the place where it belongs, which keeps the list sorted for LineFor. A
    // name met twice keeps its later text.
    auto at = std::lower_bound(elements_.begin(), elements_.end(), name,
                               [](const auto& e, const std::string& n) { return e.first < n; });
    if (at != elements_.end() && at->first == name) at->second = std::move(text);
    else elements_.insert(at, {std::move(name), std::move(text)});
  }
  std::fclose(file);
  XP_FileUnlink("", XPFile_FolderCache2);
  return 0;
}

const char* MSG_FolderCache::LineFor(const char* name) const {
  if (!name) return nullptr;
  std::string key(name);
  auto at = std::lower_bound(elements_.begin(), elements_.end(), key,
                             [](const auto& e, const std::string& n) { return e.first < n; });
  // The pointer leads into the stored string and holds only until the list changes.
  return at != elements_.end() && at->first == key ? at->second.c_str() : nullptr;
}

bool MSG_FolderCache::FindFolder(MSG_FolderInfo* folder) {
  std::string name = folder ? folder->CacheKey() : std::string();
  return !name.empty() && LineFor(name.c_str());
}

int MSG_FolderCache::Save(MSG_FolderInfo* root) {
  if (!root) return 0;
  FILE* file = XP_FileOpenByType("", XPFile_FolderCache2, "wb+");
  if (!file) return 0;
  MSG_FolderWalker walker(root);
  for (MSG_FolderInfo* f = walker.Start(); f; f = walker.Step()) {
    std::string line = f->CacheLine();
    if (line.empty()) continue;
    if (XP_FileWriteBytes(line.data(), static_cast<int>(line.size()), file) != static_cast<int>(line.size())) break;
  }
  XP_FileCloseSync(file);
  return 0;
}
