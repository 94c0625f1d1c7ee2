#include "mail/panes/msgfcache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "runtime/xp_file.h"

namespace {

bool Exists(int kind, struct stat* st) { return XP_FileStatByType("", st, kind) == 0; }

// A folder's own line: format number, flag word, unread and total counts.
std::string FolderLine(MSG_FolderInfo* folder) {
  char line[96];
  std::snprintf(line, sizeof line, "\t1\t%x\t%d\t%d", folder->FlagWord(), folder->UnreadCount(),
                folder->MessageTotal());
  return line;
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
  char buffer[1024];
  while (XP_FileGetLine(buffer, sizeof buffer, file)) {
    char* tab = std::strchr(buffer, '\t');
    if (!tab) continue;  // no name: nothing to match it against
    std::string name(buffer, static_cast<size_t>(tab - buffer));
    std::string text(tab + 1);
    auto at = std::lower_bound(elements_.begin(), elements_.end(), name,
                               [](const auto& e, const std::string& n) { return e.first < n; });
    elements_.insert(at, {std::move(name), std::move(text)});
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
  return at != elements_.end() && at->first == key ? at->second.c_str() : nullptr;
}

bool MSG_FolderCache::FindFolder(MSG_FolderInfo* folder) {
  std::string name = CacheName(folder);
  return !name.empty() && LineFor(name.c_str());
}

std::string MSG_FolderCache::CacheName(MSG_FolderInfo* folder) {
  if (!folder) return {};
  if (MSG_FolderInfoMail* mail = folder->AsMailFolder()) return mail->Path() ? mail->Path() : "";
  if (folder->FolderKind() == 2) {
    auto* news = static_cast<MSG_FolderInfoNews*>(folder);
    if (!news->Host() || !folder->FolderName()) return {};
    return std::string(news->Host()->Label()) + "/" + folder->FolderName();
  }
  return {};
}

int MSG_FolderCache::Save(MSG_FolderInfo* root) {
  if (!root) return 0;
  FILE* file = XP_FileOpenByType("", XPFile_FolderCache2, "wb+");
  if (!file) return 0;
  MSG_FolderWalker walker(root);
  for (MSG_FolderInfo* f = walker.Start(); f; f = walker.Step()) {
    std::string name = CacheName(f);
    // A name with a tab or line end could not be read back as one line.
    if (name.empty() || name.find_first_of("\t\r\n") != std::string::npos) continue;
    // Groups of servers reached with a user name are not cached.
    if (f->FolderKind() == 2 && (name.find("%40") != std::string::npos || name.find('@') != std::string::npos))
      continue;
    std::string line = name + "\t" + FolderLine(f) + "\n";
    if (XP_FileWriteBytes(line.data(), static_cast<int>(line.size()), file) != static_cast<int>(line.size())) break;
  }
  XP_FileCloseSync(file);
  return 0;
}
