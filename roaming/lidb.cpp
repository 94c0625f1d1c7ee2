// The roaming state file: "Version: 1.1", an optional "SessionID: " line,
// "Clients: ", then one tab-separated line per client record (name, label,
// local path, server stamp, local stamp), then per folder a "Folder: " line
// (name, label, local path) followed by its file records. Lines of any
// length are read whole. A state file from another server or user loads
// nothing, so a change of store starts from empty state. The file is
// replaced through a synced temporary file, 0600: it names every roamed file.
#include "roaming/lidb.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/xp_file.h"

// Keeps the roaming state as two owning lists, clients and folders with their files, and turns it
// into text and back. read() opens the file and hands its text to parse(), which empties both
// lists before filling them; write() takes the same layout from format() and swaps it in by
// rename. The session ID counts only if it is set before reading, since parse() compares it with
// the one in the text. The add and find methods hand out plain pointers that last until the record
// is removed or the lists are cleared.
void LIdbFolder::setPending(int value) {
  pending = value;
  for (auto& f : files) f->pending = value;
}

void LIdb::setSessionID(const char* text) {
  if (!text) {
    sessionID_.reset();
    return;
  }
  // Equal text keeps the existing string, so a pointer taken from sessionID() stays valid.
  if (sessionID_ && *sessionID_ == text) return;
  sessionID_ = std::make_unique<std::string>(text);
}

namespace {

std::string PathOf(const char* path) {
  if (path) return path;
  // The path comes as a heap string and is freed here; null becomes "", which read() and write()
  // answer with -1.
  char* p = XP_FileTypePath("", XPFile_RoamingState);
  std::string out = p ? p : "";
  free(p);
  return out;
}

void CutLineEnd(std::string& s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
}

// The value after a header key's colon, leading blanks skipped.
std::string ValueAfterColon(const std::string& line) {
  size_t colon = line.find(':');
  size_t at = colon == std::string::npos ? line.size() : colon + 1;
  while (at < line.size() && line[at] == ' ') ++at;
  // Blanks were skipped but not tabs, so a folder line with an empty name keeps its leading tab
  // and its fields do not shift.
  std::string v = line.substr(at);
  CutLineEnd(v);
  return v;
}

bool StartsWith(const std::string& s, const char* key) { return s.compare(0, strlen(key), key) == 0; }

// Splits at the first n tabs; the last field takes the rest. Fields after a
// missing tab are absent.
std::vector<std::unique_ptr<std::string>> SplitTabs(const std::string& s, size_t n) {
  std::vector<std::unique_ptr<std::string>> out;
  size_t at = 0;
  for (size_t i = 0; i <= n; ++i) {
    if (i == n) {
      out.push_back(std::make_unique<std::string>(s.substr(at)));
      break;
    }
    size_t tab = s.find('\t', at);
    if (tab == std::string::npos) {
      out.push_back(std::make_unique<std::string>(s.substr(at)));
      break;
    }
    out.push_back(std::make_unique<std::string>(s.substr(at, tab - at)));
    at = tab + 1;
  }
  // Pads with null to n + 1 entries, so callers index fields without a size check: "a", tab, "b"
  // with n = 4 gives two strings and three nulls.
  out.resize(n + 1);
  return out;
}

std::string Str(const std::unique_ptr<std::string>& p) { return p ? *p : std::string(); }

std::unique_ptr<LIdbFolder> FolderFromLine(const std::string& line) {
  auto f = std::make_unique<LIdbFolder>();
  auto fields = SplitTabs(ValueAfterColon(line), 2);
  f->name = Str(fields[0]);
  f->label = Str(fields[1]);
  f->localPath = Str(fields[2]);
  return f;
}

std::unique_ptr<LIdbFile> FileFromLine(const std::string& line) {
  auto f = std::make_unique<LIdbFile>();
  auto fields = SplitTabs(line, 4);
  f->name = Str(fields[0]);
  f->label = Str(fields[1]);
  f->localPath = Str(fields[2]);
  f->serverStamp = std::move(fields[3]);
  f->localStamp = std::move(fields[4]);
  return f;
}

void FormatFile(std::string& out, const LIdbFile& f) {
  out += f.name + "\t" + f.label + "\t" + f.localPath + "\t" + Str(f.serverStamp) + "\t" + Str(f.localStamp) + "\n";
}

}  // namespace

void LIdb::parse(const std::string& text) {
  clients.clear();
  folders.clear();
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    // Keeps a last line that has no line feed: for "ab", nl becomes 1, substr takes both bytes and
    // at ends at 2.
    if (nl == std::string::npos) nl = text.size() - 1;
    lines.push_back(text.substr(at, nl - at + 1));
    at = nl + 1;
  }
  size_t i = 0;
  LIdbFolder* current = nullptr;
  bool records = false;
  // The header ends at the first "Clients:" or "Folder:" line. The ++i still runs after records is
  // set, so the second loop starts on the line after it.
  for (; i < lines.size() && !records; ++i) {
    const std::string& line = lines[i];
    if (StartsWith(line, "SessionID:")) {
      std::string v = ValueAfterColon(line);
      // No record has been added yet, so both lists stay empty. The check is passed over when
      // either side has no ID.
      if (sessionID_ && !v.empty() && v != *sessionID_) return;
    } else if (StartsWith(line, "Clients:")) {
      records = true;
    } else if (StartsWith(line, "Folder:")) {
      current = addFolder(FolderFromLine(line));
      records = true;
    }
  }
  if (!records) return;
  for (; i < lines.size(); ++i) {
    std::string line = lines[i];
    CutLineEnd(line);
    if (StartsWith(line, "Folder:")) {
      current = addFolder(FolderFromLine(line));
    } else if (current) {
      current->addFile(FileFromLine(line));
    } else {
      addClient(FileFromLine(line));
    }
  }
}

int LIdb::read(const char* path) {
  clients.clear();
  folders.clear();
  std::string p = PathOf(path);
  if (p.empty()) return -1;
  FILE* f = fopen(p.c_str(), "rb");
  if (!f) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  parse(text);
  // 0 tells that the file was opened; text that parse() turned away gives 0 too, with empty lists.
  return 0;
}

std::string LIdb::format() const {
  std::string out = "Version: 1.1\n";
  if (sessionID_) out += "SessionID: " + *sessionID_ + "\n";
  out += "Clients: \n";
  for (auto& c : clients) FormatFile(out, *c);
  for (auto& f : folders) {
    out += "Folder: " + f->name + "\t" + f->label + "\t" + f->localPath + "\n";
    for (auto& c : f->files) FormatFile(out, *c);
  }
  return out;
}

int LIdb::write(const char* path) {
  std::string p = PathOf(path);
  if (p.empty()) return -1;
  std::string text = format();
  std::string tmp = p + ".tmp";
  // O_EXCL refuses an existing name, so a leftover temporary file has to go first.
  unlink(tmp.c_str());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  // Synced before the rename, so that the final name is not given to text still held only in
  // memory.
  bool ok = XP_WriteAll(fd, text.data(), text.size()) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), p.c_str()) != 0) {
    unlink(tmp.c_str());
    return -1;
  }
  return 0;
}

LIdbFile* LIdb::findFile(const std::string& name) {
  for (auto& c : clients)
    if (c->name == name) return c.get();
  for (auto& f : folders) {
    // Skips folders whose name is not a prefix of the wanted one: "mail/inbox" is looked for in
    // "mail" but not in "news".
    if (name.compare(0, f->name.size(), f->name) != 0) continue;
    for (auto& c : f->files)
      if (c->name == name) return c.get();
  }
  return nullptr;
}

LIdbFolder* LIdb::findFolder(const std::string& name) {
  for (auto& f : folders)
    if (f->name == name) return f.get();
  return nullptr;
}

LIdbItem* LIdb::findItem(const std::string& name) {
  if (LIdbFile* f = findFile(name)) return f;
  return findFolder(name);
}

LIdbFile* LIdb::addClient(std::unique_ptr<LIdbFile> file) {
  // The vector holds pointers, so its growth does not move the records and the returned address
  // stays good.
  clients.push_back(std::move(file));
  return clients.back().get();
}

LIdbFolder* LIdb::addFolder(std::unique_ptr<LIdbFolder> folder) {
  folders.push_back(std::move(folder));
  return folders.back().get();
}

bool LIdb::removeFile(LIdbFile* file) {
  // Matches by address, not by name. Erasing destroys the record, so the caller's pointer is dead
  // after a true result.
  auto drop = [file](std::vector<std::unique_ptr<LIdbFile>>& list) {
    for (auto it = list.begin(); it != list.end(); ++it)
      if (it->get() == file) {
        list.erase(it);
        return true;
      }
    return false;
  };
  if (drop(clients)) return true;
  for (auto& f : folders)
    if (drop(f->files)) return true;
  return false;
}
