// URL files and web-jump files. A file a drag writes is created with
// O_EXCL|O_NOFOLLOW in a directory mkdtemp made for the drag, so nothing
// another user placed there is followed or overwritten; a name taken from a
// URL is a single component, so no URL writes outside that directory; and
// removal unlinks only names whose parent is exactly that directory.
#include "xframe/desktop.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/netdir.h"
#include "net/neturlutil.h"

namespace {

// Writes URLs out as small files for a drag and reads such files back into URLs. On the way out a
// list is filled, writeFiles makes a directory and one file per entry under a name from
// fileNameForURL, and removeFiles must run before the list is destroyed, since the destructors
// free memory only. On the way in fe_URLFromDesktopFile checks the first line and hands the same
// open stream to a list or web-jump object, which takes the first usable URL. Strings are malloc
// memory, freed by their object or by the caller who receives them.
constexpr int kLineSize = 4000;  // lines of up to 3999 characters

char* Dup(const char* s) { return s ? strdup(s) : nullptr; }

void ChopLineEnd(char* line) {
  size_t n = strlen(line);
  while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
}

// The first later line whose scheme the network library knows.
char* FirstURLLine(FILE* file) {
  // A longer line comes in pieces, each tested as a line of its own: one of 4500 characters is
  // seen as 3999 and then the remaining 501.
  char line[kLineSize];
  while (fgets(line, sizeof line, file)) {
    ChopLineEnd(line);
    if (line[0] && NET_SchemeKind(line) != 0) return strdup(line);
  }
  return nullptr;
}

bool BeginsNoCase(const char* s, const char* prefix) { return strncasecmp(s, prefix, strlen(prefix)) == 0; }

// Gives -1 for anything but a hex digit. The cast to unsigned char is needed because tolower is
// undefined for negative values.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Makes a single pass, so "%2F" becomes 2 * 16 + 15 = 47, a "/", while "%252F" becomes "%2F" and
// is not decoded again. An incomplete or malformed escape such as "%4" at the end is kept as it
// is.
std::string DecodePercent(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    int hi, lo;
    if (in[i] == '%' && i + 2 < in.size() && (hi = Hex(in[i + 1])) >= 0 && (lo = Hex(in[i + 2])) >= 0) {
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

// A backslash counts only when there is no "/" at all, so "a/b\c" gives "b\c". A string ending in
// the separator gives an empty name, which callers must handle.
std::string AfterLastSeparator(const std::string& s, bool* found) {
  size_t slash = s.rfind('/');
  if (slash == std::string::npos) slash = s.rfind('\\');
  if (found) *found = slash != std::string::npos;
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

}  // namespace

VOR_DesktopType::~VOR_DesktopType() { free(directory_); }

// ---- URL lists ---------------------------------------------------------------------

VOR_URLDesktopType::VOR_URLDesktopType(const char* url) {
  if (!url) return;
  setCount(1);
  setURL(0, url);
}

VOR_URLDesktopType::VOR_URLDesktopType(FILE* file) {
  char* url = file ? FirstURLLine(file) : nullptr;
  if (!url) return;
  setCount(1);
  urls_[0] = url;
}

VOR_URLDesktopType::~VOR_URLDesktopType() { freeEntries(); }

// Leaves the list empty and its pointers null, so it can run again, as it does from both setCount
// and the destructor.
void VOR_URLDesktopType::freeEntries() {
  for (int i = 0; i < count_; ++i) {
    free(urls_[i]);
    free(titles_[i]);
    free(fileNames_[i]);
  }
  free(urls_);
  free(titles_);
  free(fileNames_);
  urls_ = titles_ = fileNames_ = nullptr;
  count_ = 0;
}

// Starts the list afresh: old entries, with the names of files already written, are dropped
// without touching the disk. calloc leaves each new entry null, which free accepts.
void VOR_URLDesktopType::setCount(int n) {
  freeEntries();
  if (n <= 0) return;
  urls_ = static_cast<char**>(calloc(n, sizeof(char*)));
  titles_ = static_cast<char**>(calloc(n, sizeof(char*)));
  fileNames_ = static_cast<char**>(calloc(n, sizeof(char*)));
  // All three arrays exist or none does; count_ is still 0 from freeEntries, so the loops over
  // entries do nothing.
  if (!urls_ || !titles_ || !fileNames_) {
    free(urls_);
    free(titles_);
    free(fileNames_);
    urls_ = titles_ = fileNames_ = nullptr;
    return;
  }
  count_ = n;
}

// Keeps its own copy, and null clears the entry. The old string is freed before the copy is made,
// so text must not point into it.
void VOR_URLDesktopType::setURL(int i, const char* text) {
  if (!In(i)) return;
  free(urls_[i]);
  urls_[i] = Dup(text);
}

void VOR_URLDesktopType::setTitle(int i, const char* text) {
  if (!In(i)) return;
  free(titles_[i]);
  titles_[i] = Dup(text);
}

void VOR_URLDesktopType::writeFiles(bool useLocalPaths) {
  // A set directory_ means the files are already written, so a second call does nothing until
  // removeFiles has run.
  if (count_ == 0 || directory_) return;
  if (!useLocalPaths && !(directory_ = makeDragDirectory())) return;
  for (int i = 0; i < count_; ++i) {
    const char* u = urls_[i];
    if (!u || !*u) continue;
    if (useLocalPaths) {
      // With local paths nothing is written; the entry just names the existing file.
      // "file:/tmp/a/" becomes "/tmp/a", while a lone "/" is kept.
      std::string path = strncmp(u, "file:", 5) == 0 && u[5] ? u + 5 : u;
      if (path.size() > 1 && path.back() == '/') path.pop_back();
      free(fileNames_[i]);
      fileNames_[i] = strdup(path.c_str());
      continue;
    }
    char* name = fileNameForURL(this, i);
    if (!name) continue;
    std::string path = std::string(directory_) + "/" + name;
    free(name);
    // O_EXCL also settles duplicates: if two entries yield the same name, the second open fails
    // and that entry gets no file.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    // Each entry's file holds its own URL.
    std::string body = std::string(kDesktopURLHeader) + "\n\n" + u + "\n";
    bool ok = write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
    // close comes first in the expression so that it runs even after a failed write; it can also
    // report a write error of its own.
    ok = close(fd) == 0 && ok;
    if (!ok) {
      unlink(path.c_str());
      continue;
    }
    free(fileNames_[i]);
    fileNames_[i] = strdup(path.c_str());
  }
}

void VOR_URLDesktopType::removeFiles() {
  for (int i = 0; i < count_; ++i) {
    char* f = fileNames_[i];
    // For local paths directory_ is null, the test fails, and the user's own files are forgotten
    // but not deleted.
    if (f && fe_PathDirectlyIn(f, directory_)) unlink(f);
    free(f);
    fileNames_[i] = nullptr;
  }
  if (directory_) {
    // rmdir removes only an empty directory, so it has to follow the unlinks.
    rmdir(directory_);
    free(directory_);
    directory_ = nullptr;
  }
}

// ---- Web-jump files ----------------------------------------------------------------

VOR_WebJumperDesktopType::VOR_WebJumperDesktopType(FILE* file) { url_ = file ? FirstURLLine(file) : nullptr; }

VOR_WebJumperDesktopType::~VOR_WebJumperDesktopType() { free(url_); }

// ---- Free functions ----------------------------------------------------------------

char* makeDragDirectory() {
  const char* tmp = getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/zqdndXXXXXX";
  // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
  if (!mkdtemp(path.data())) return nullptr;  // mode 0700
  return strdup(path.c_str());
}

char* fileNameForURL(const VOR_URLDesktopType* list, int i) {
  const char* u = list ? list->url(i) : nullptr;
  if (!u) return strdup("unknown");
  if (!*u) return strdup("(null)");
  for (const char* prefix : {"news:", "snews:", "mailbox:"})
    if (BeginsNoCase(u, prefix)) return strdup(prefix);
  std::string s = u;
  if (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  size_t colon = s.find(':');
  std::string rest = colon == std::string::npos ? s : s.substr(colon + 1);
  bool separated = false;
  std::string name = AfterLastSeparator(rest, &separated);
  // In a local file's name "?" and "#" are ordinary characters, so only other URLs are cut there.
  if (!BeginsNoCase(u, "file:") && u[0] != '/') {
    size_t q = name.find('?');
    if (q != std::string::npos) name.resize(q);
    size_t h = name.find('#');
    if (h != std::string::npos) name.resize(h);
    static const char* const kIndexNames[] = {"index.html", "index.htm", "index.cgi", "index.shtml",
                                              "home.html",  "home.htm",  "home.cgi",  "home.shtml"};
    bool index = false;
    for (const char* n : kIndexNames) index = index || strcasecmp(name.c_str(), n) == 0;
    if (separated && index) {
      size_t slash = rest.rfind('/');
      if (slash == std::string::npos) slash = rest.rfind('\\');
      name = AfterLastSeparator(rest.substr(0, slash), nullptr);
    }
  }
  // Escapes are decoded before the last component is taken, so an encoded
  // "/" cannot reach outside the drag directory; what is left of NULs and
  // dot names cannot either.
  name = AfterLastSeparator(DecodePercent(name), nullptr);
  // A decoded "%00" would end the C string early; "a%00b" becomes "a_b".
  for (char& c : name)
    if (c == 0 || c == '/') c = '_';
  if (name.empty() || name == "." || name == "..") return strdup("unknown");
  return strdup(name.c_str());
}

// Takes a "file:" URL or an absolute path and refuses the rest. On success *url is a copy the
// caller frees; on failure it is null.
bool fe_URLFromDesktopFile(const char* text, char** url, bool acceptWebJump) {
  if (!url) return false;
  *url = nullptr;
  if (!text || !*text) return false;
  std::string path;
  if (strncmp(text, "file:", 5) == 0 && text[5]) {
    // A dropped address escapes the name's blanks, "#" and "%".
    char* local = NET_LocalPathOf(text);
    if (!local) return false;
    path = local;
    free(local);
  } else if (text[0] == '/') {
    path = text;
  } else {
    return false;
  }
  while (!path.empty() && isspace(static_cast<unsigned char>(path.back()))) path.pop_back();
  FILE* file = fopen(path.c_str(), "r");
  if (!file) return false;
  bool found = false;
  char line[kLineSize];
  if (fgets(line, sizeof line, file)) {
    if (strncmp(line, kDesktopURLHeader, 12) == 0) {
      // The header line has been read already, so the list's search starts at the second line of
      // the same stream.
      VOR_URLDesktopType list(file);
      if (list.count() > 0 && list.firstURL()) {
        *url = strdup(list.firstURL());
        found = true;
      }
    } else if (acceptWebJump && strncmp(line, kWebJumpHeader, 15) == 0) {
      VOR_WebJumperDesktopType jump(file);
      if (jump.url()) {
        *url = strdup(jump.url());
        found = true;
      }
    }
  }
  fclose(file);
  return found;
}

// The length is explicit, so the name may lack a terminator or hold NULs, which become "_".
// Escapes are not decoded. "C:\docs\a.txt" gives "a.txt", and "docs/" leaves nothing and gives
// "noname".
std::string fe_CleanAttachmentName(const char* name, size_t length) {
  std::string s = name ? std::string(name, length) : std::string();
  // A sender's path (either kind of separator) is not ours to follow.
  s = AfterLastSeparator(s, nullptr);
  for (char& c : s)
    if (c == 0 || c == '/') c = '_';
  if (s.empty() || s == "." || s == "..") return "noname";
  return s;
}

// Compares text only and resolves nothing on disk. With "/tmp/d" as directory, "/tmp/d/a" passes,
// while "/tmp/dx/a", "/tmp/d/a/b" and "/tmp/d/" fail. The directory must be given without a
// closing "/".
bool fe_PathDirectlyIn(const char* path, const char* directory) {
  if (!path || !directory || !*directory) return false;
  size_t n = strlen(directory);
  return strncmp(path, directory, n) == 0 && path[n] == '/' && path[n + 1] && !strchr(path + n + 1, '/') &&
         strcmp(path + n + 1, ".") != 0 && strcmp(path + n + 1, "..") != 0;
}
