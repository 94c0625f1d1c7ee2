// The older bookmark list: one process-wide tree of links, folders and
// separators in the older file form of the same family (no aliases, no
// targets, names not escaped), written only when it changed.
#include <strings.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "history/bmtree.h"
#include "net/neturlutil.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/viewcontext.h"

namespace {

// Holds a bookmark tree in static storage, fills it from a file and writes it back. Reading parses
// line by line into a separate tree, which replaces the held one only when the file has been read
// to its end. Writing builds the whole text in memory and does nothing unless the dirty flag is
// set; a successful write, a read or a free clears that flag. Entry kinds are 0 for a link, 1 for
// a folder and 2 for a separator.
struct OldList {
  BMK_OldEntry* root = nullptr;
  bool dirty = false;
};

OldList& List() {
  static OldList l;
  return l;
}

// Siblings are freed by the loop and only children by recursion, so stack use grows with nesting
// and not with the length of a folder.
void FreeEntries(BMK_OldEntry* e) {
  while (e) {
    BMK_OldEntry* next = e->next;
    FreeEntries(e->children);
    delete e;
    e = next;
  }
}

// Takes a new entry whose next is still null. The walk keeps a pointer to the link to be filled,
// so an empty folder needs no special case; the third child gets position 2.
void Append(BMK_OldEntry* folder, BMK_OldEntry* e) {
  e->parent = folder;
  int32_t position = 0;
  BMK_OldEntry** at = &folder->children;
  for (; *at; at = &(*at)->next) position++;
  e->position = position;
  *at = e;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) b++;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) e--;
  return s.substr(b, e - b);
}

size_t FindNoCase(const std::string& s, const char* what, size_t from = 0) {
  size_t n = std::strlen(what);
  // Adding on the left keeps the unsigned arithmetic from wrapping when the text is shorter than
  // what is sought.
  for (size_t i = from; i + n <= s.size(); i++)
    if (strncasecmp(s.c_str() + i, what, n) == 0) return i;
  return std::string::npos;
}

// A missing attribute and text that is no number both give 0, which the callers store as the date.
int32_t NumberAttr(const std::string& line, const char* name) {
  std::string key = std::string(name) + "=\"";
  size_t at = FindNoCase(line, key.c_str());
  if (at == std::string::npos) return 0;
  long long n = std::strtoll(line.c_str() + at + key.size(), nullptr, 10);
  // strtoll stops at the limits of its type on overflow, so huge values are caught here too:
  // 4294967296 gives 0 and not a wrapped number.
  return n < INT32_MIN || n > INT32_MAX ? 0 : static_cast<int32_t>(n);
}

// Works as a pair with the end of Parse, which turns "&lt;" back and cuts the closing tag of each
// line. "a", newline, "b" is written as "a<BR>" and "b" on lines of their own.
std::string Escaped(const std::string& d) {
  std::string out;
  for (char c : d) {
    if (c == '<') out += "&lt;";
    else if (c == '\n') out += "<BR>\n";
    else out.push_back(c);
  }
  return out;
}

// The caller writes the folder's heading, so this starts with the list itself; for the root the
// heading is the title of the file. Links without an address are left out.
void WriteFolder(std::string& out, const BMK_OldEntry* folder, int level) {
  std::string indent(size_t(level) * 4, ' ');
  out += indent + "<DL><p>\n";
  for (const BMK_OldEntry* e = folder->children; e; e = e->next) {
    std::string inner(size_t(level + 1) * 4, ' ');
    char dates[64];
    if (e->kind == 1) {
      std::snprintf(dates, sizeof dates, "%" PRId32, e->addDate);
      out += inner + "<DT><H3 " + (e->folded ? "FOLDED " : "") + "ADD_DATE=\"" + dates + "\">" + e->name + "</H3>\n";
      WriteFolder(out, e, level + 1);
    } else if (e->kind == 2) {
      out += inner + "<HR>\n";
    } else if (!e->address.empty()) {
      // The text begins with the quote that closes HREF and ends with the bracket that closes the
      // tag. Two dates of 11 characters each make 50 characters, which fits the buffer.
      std::snprintf(dates, sizeof dates, "\" ADD_DATE=\"%" PRId32 "\" LAST_VISIT=\"%" PRId32 "\">", e->addDate,
                    e->lastVisit);
      out += inner + "<DT><A HREF=\"" + e->address + dates + (e->name.empty() ? e->address : e->name) + "</A>\n";
      if (!e->description.empty()) out += "<DD>" + Escaped(e->description) + "\n";
    }
  }
  out += indent + "</DL><p>\n";
}

// Filled by position as {file, base}, so those two members must stay first and in this order. The
// caller closes the file and takes over root.
struct OldReader {
  FILE* f;
  const char* base;
  BMK_OldEntry* root = nullptr;
  // The entry that following plain lines describe; null after a folder heading, so that text there
  // is not added to an earlier link.
  BMK_OldEntry* last = nullptr;

  // One physical line, however long, as the writer puts a description on
  // one: read in pieces, each piece became a line of its own. Text stops at
  // a NUL byte.
  bool Line(std::string& line) {
    char* buffer = nullptr;
    size_t capacity = 0;
    ssize_t n = getline(&buffer, &capacity, f);
    if (n >= 0) line = Trim(buffer);
    // getline allocates the buffer and may do so even when it fails, so it is freed on both paths.
    std::free(buffer);
    return n >= 0;
  }

  // Made on first need: entries ahead of any heading get a root with the default name, and a file
  // without entries or headings leaves root null.
  BMK_OldEntry* Root() {
    if (!root) {
      root = new BMK_OldEntry;
      root->kind = 1;
      root->name = FE_MessageText(kMsgPersonalBookmarks);
    }
    return root;
  }

  // A folder's end line goes back to its parent; no recursion, so no
  // nesting in a file can exhaust the stack.
  void Parse() {
    BMK_OldEntry* folder = nullptr;
    std::string line;
    while (Line(line)) {
      size_t href = FindNoCase(line, "HREF=\"");
      if (href != std::string::npos) {
        size_t start = href + 6, end = line.find('"', start);
        if (end == std::string::npos) continue;
        auto* e = new BMK_OldEntry;
        e->address = line.substr(start, end - start);
        if (base && *base) {
          char* absolute = NET_ResolveAgainstBase(base, e->address.c_str());
          if (absolute) e->address = absolute;
          std::free(absolute);
        }
        size_t gt = line.find('>', end);
        std::string name = gt == std::string::npos ? "" : line.substr(gt + 1);
        size_t close = FindNoCase(name, "</A>");
        // A name may run on to the next line, and one more line is joined with a blank: "Long" and
        // "title</A>" give "Long title".
        if (close == std::string::npos && gt != std::string::npos) {
          std::string more;
          if (Line(more)) name += " " + more;
          close = FindNoCase(name, "</A>");
        }
        e->name = Trim(close == std::string::npos ? name : name.substr(0, close));
        e->addDate = NumberAttr(line, "ADD_DATE");
        e->lastVisit = NumberAttr(line, "LAST_VISIT");
        Append(folder ? folder : Root(), e);
        last = e;
        continue;
      }
      // A digit must follow, so "<H3" is a heading while "<HR>" is passed over and left to the
      // separator test below.
      size_t h = FindNoCase(line, "<H");
      while (h != std::string::npos && !(h + 2 < line.size() && std::isdigit(static_cast<unsigned char>(line[h + 2]))))
        h = FindNoCase(line, "<H", h + 1);
      if (h != std::string::npos) {
        size_t gt = line.find('>', h);
        size_t close = gt == std::string::npos ? std::string::npos : FindNoCase(line, "</H", gt);
        if (close == std::string::npos) continue;
        std::string name = line.substr(gt + 1, close - gt - 1);
        // The first heading names the root if nothing has created it yet; later headings open
        // folders.
        if (!root) {
          Root()->name = name;
          folder = root;
          continue;
        }
        auto* e = new BMK_OldEntry;
        e->kind = 1;
        e->name = name;
        e->folded = FindNoCase(line, "FOLDED") != std::string::npos;
        e->addDate = NumberAttr(line, "ADD_DATE");
        Append(folder ? folder : Root(), e);
        last = nullptr;
        folder = e;
        continue;
      }
      if (FindNoCase(line, "<HR>") != std::string::npos) {
        auto* e = new BMK_OldEntry;
        e->kind = 2;
        Append(folder ? folder : Root(), e);
        last = e;
        continue;
      }
      if (FindNoCase(line, "</UL>") != std::string::npos || FindNoCase(line, "</MENU>") != std::string::npos ||
          FindNoCase(line, "</DL>") != std::string::npos) {
        // Surplus end lines are ignored at the root, so folder does not climb to a null parent.
        if (!folder || folder == root) continue;
        last = folder;
        folder = folder->parent;
        continue;
      }
      if (!last || last->kind != 0) continue;
      std::string text = line;
      // Four characters are the length of "<DD>": "<DD>note<BR>" becomes "note<BR>" here and
      // "note" after the next step.
      if (!text.empty() && text[0] == '<') text = text.size() > 4 ? text.substr(4) : "";
      // Only a tag ends the line: "<" of the text is escaped.
      if (text.size() >= 4 && text[text.size() - 4] == '<') text.resize(text.size() - 4);
      if (text.empty()) continue;
      for (size_t p; (p = text.find("&lt;")) != std::string::npos;) text.replace(p, 4, "<");
      last->description += text + "\n";
    }
  }
};

}  // namespace

int BMK_OldListWrite(const char* path) {
  OldList& l = List();
  if (!l.dirty || !path) return 0;
  FILE* f = std::fopen(path, "w");
  if (!f) return -1;
  const char* user = FE_IdentityFullName();
  bool named = user && *user;
  std::string out = "<!DOCTYPE CORVANIS-Bookmark-file-1>\n";
  out += FE_MessageText(kMsgBookmarksFileHeader);
  char title[1024];
  std::snprintf(title, sizeof title, "<TITLE>%s%s Bookmarks</TITLE>\n<H1>%s%s Bookmarks</H1>\n",
                named ? user : "Personal", named ? "'s" : "", named ? user : "Personal", named ? "'s" : "");
  out += title;
  if (l.root) WriteFolder(out, l.root, 0);
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // Buffered data may reach the disk only on closing, so a full disk can show up here. The dirty
  // flag then stays set and a later write tries again.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) return -1;
  l.dirty = false;
  return 0;
}

int BMK_OldListRead(const char* path, const char* baseAddress) {
  FILE* f = path ? std::fopen(path, "r") : nullptr;
  if (!f) return -1;
  OldReader reader{f, baseAddress};
  reader.Parse();
  std::fclose(f);
  // The old entries go only now, so a file that cannot be opened leaves the list as it was.
  BMK_OldListFree();
  List().root = reader.root;
  List().dirty = false;
  return 0;
}

// The list keeps ownership; the pointers are good until the next read or free.
BMK_OldEntry* BMK_OldListEntries() { return List().root ? List().root->children : nullptr; }

void BMK_OldListFree() {
  FreeEntries(List().root);
  List().root = nullptr;
  List().dirty = false;
}

// Must follow a change to the entries, or BMK_OldListWrite returns 0 without touching the file.
void BMK_OldListSetDirty() { List().dirty = true; }
