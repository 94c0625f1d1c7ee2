// The bookmarks file: an HTML-like text of nested definition lists, one
// entry per line, read and written whole. The writer replaces the file by
// a complete new copy; the reader understands what the writer produces and
// the older hand-edited forms of the same family. Aliases are numbered per
// file: ALIASID marks the entry, ALIASOF each of its aliases, in any order.
#include <inttypes.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "history/bmint.h"
#include "history/undo.h"
#include "net/neturlutil.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/rtprintf.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_str.h"

namespace {

constexpr size_t kPieceLimit = 1848;
// Folders a file can nest: every walk over the tree stays short.
constexpr size_t kMaxFolderDepth = 256;

std::string Cut(const std::string& s) { return s.size() > kPieceLimit ? s.substr(0, kPieceLimit) : s; }

std::string Quoted(const std::string& address) {
  std::string out;
  for (char c : Cut(address)) out += c == '"' ? std::string("%22") : std::string(1, c);
  return out;
}

std::string EscapedName(const std::string& name) {
  std::string out;
  for (char c : Cut(name)) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else out.push_back(c);
  }
  return out;
}

std::string Description(const std::string& d) {
  std::string out = "<DD>";
  for (char c : d) {
    if (c == '<') out += "&lt;";
    else if (c == '\n') out += "<BR>\n";
    else out.push_back(c);
  }
  return out + "\n";
}

std::string Number(int32_t n) {
  char b[16];
  std::snprintf(b, sizeof b, "%" PRId32, n);
  return b;
}

std::string Attr(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + Cut(value) + "\"";
}

struct Writer {
  BMK_WindowData* w;
  std::string out;
  std::map<const BMK_Node*, int32_t> aliasNumbers;

  // ALIASID for an entry with aliases, ALIASOF for an alias; numbered in
  // the order the entries are first met.
  std::string AliasAttr(const BMK_Node* line, const BMK_Node* shown) {
    bool isAlias = line->kind == BMK_Alias;
    if (!isAlias && !(shown->flags & BMK_FlagHasAliases)) return "";
    auto it = aliasNumbers.find(shown);
    int32_t n = it != aliasNumbers.end() ? it->second : (aliasNumbers[shown] = int32_t(aliasNumbers.size()));
    return Attr(isAlias ? "ALIASOF" : "ALIASID", Number(n));
  }

  // One entry's line (and description); true when it opened a folder's
  // list, which its children then fill.
  bool Line(const BMK_Node* e, size_t level) {
    std::string indent(level * 4, ' ');
    const BMK_Node* s = e->kind == BMK_Alias && e->aliasOf ? e->aliasOf : e;
    bool alias = e->kind == BMK_Alias;
    switch (s->kind) {
      case BMK_Folder: {
        std::string a;
        if (s->flags & BMK_FlagFolded) a += " FOLDED";
        if (!alias && s == w->menuFolder && !w->addressBook) a += " MENUHEADER";
        if (!alias && s == w->newFolder && !w->addressBook) a += " NEWITEMHEADER";
        a += AliasAttr(e, s);
        if (w->addressBook && !alias && !s->nickname.empty()) a += Attr("NICKNAME", s->nickname);
        if (!s->target.empty()) a += Attr("TARGET", s->target);
        if (!w->addressBook) a += Attr("ADD_DATE", Number(s->addDate));
        out += indent + "<DT><H3" + a + ">" + Cut(s->name) + "</H3>\n";
        if (!s->description.empty()) out += Description(s->description);
        if (alias) return false;  // an alias shows the folder's line only
        out += indent + "<DL><p>\n";
        return true;
      }
      case BMK_Link: {
        std::string a;
        if (!s->target.empty()) a += Attr("TARGET", s->target);
        a += AliasAttr(e, s);
        a += Attr("ADD_DATE", Number(s->addDate)) + Attr("LAST_VISIT", Number(s->lastVisit)) +
             Attr("LAST_MODIFIED", Number(s->lastModified));
        std::string name = s->name.empty() ? Cut(s->address) : EscapedName(s->name);
        out += indent + "<DT><A HREF=\"" + Quoted(s->address) + "\"" + a + ">" + name + "</A>\n";
        break;
      }
      case BMK_MailAddress: {
        std::string a = AliasAttr(e, s);
        if (!alias && !s->nickname.empty()) a += Attr("NICKNAME", s->nickname);
        out += indent + "<DT><A HREF=\"mailto:" + Quoted(s->address) + "\"" + a + ">" + EscapedName(s->name) + "</A>\n";
        break;
      }
      case BMK_Separator: out += indent + "<HR>\n"; return false;
      default: return false;
    }
    if (!s->description.empty()) out += Description(s->description);
    return false;
  }

  // The entries from `first` on and everything inside them. The folders
  // open around the entry being written are a list of our own, so that no
  // nesting of folders can exhaust the stack.
  void Entries(const BMK_Node* first) {
    std::vector<const BMK_Node*> open;
    for (const BMK_Node* e = first;;) {
      while (!e && !open.empty()) {
        const BMK_Node* folder = open.back();
        open.pop_back();
        out += std::string((open.size() + 1) * 4, ' ') + "</DL><p>\n";
        e = folder->next;
      }
      if (!e) return;
      if (Line(e, open.size() + 1)) {
        open.push_back(e);
        e = e->firstChild;
      } else {
        e = e->next;
      }
    }
  }
};

// ---- reading ----------------------------------------------------------------------

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) b++;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) e--;
  return s.substr(b, e - b);
}

size_t FindNoCase(const std::string& s, const char* what, size_t from = 0) {
  size_t n = std::strlen(what);
  for (size_t i = from; i + n <= s.size(); i++)
    if (strncasecmp(s.c_str() + i, what, n) == 0) return i;
  return std::string::npos;
}

// The attributes of a tag, read in order: NAME="value", NAME=value or a
// bare NAME. A name inside another attribute's value (a window named
// "ALIASOF=") is part of that value: found there, it made an entry an
// alias of one that never came, one more at every save.
bool FindAttr(const std::string& area, const char* name, std::string* value, bool* bare) {
  const size_t n = std::strlen(name), size = area.size();
  auto space = [&](size_t i) { return std::isspace(static_cast<unsigned char>(area[i])) != 0; };
  for (size_t i = 0; i < size;) {
    while (i < size && space(i)) i++;
    size_t start = i;
    while (i < size && !space(i) && area[i] != '=') i++;
    size_t nameEnd = i;
    bool quoted = false, hasValue = i < size && area[i] == '=';
    size_t from = i, to = i;
    if (hasValue) {
      i++;
      if (i < size && area[i] == '"') {
        quoted = true;
        from = i + 1;
        size_t close = area.find('"', from);
        to = close == std::string::npos ? size : close;
        i = close == std::string::npos ? size : close + 1;
      } else {
        from = i;
        while (i < size && !space(i)) i++;
        to = i;
      }
    }
    if (nameEnd - start == n && strncasecmp(area.c_str() + start, name, n) == 0) {
      if (value && quoted) *value = area.substr(from, to - from);
      if (bare) *bare = !hasValue;
      return quoted || (bare && !hasValue);
    }
    if (i == start) i++;
  }
  return false;
}

// A quoted value: the writer quotes every value it writes.
bool AttrValue(const std::string& area, const char* name, std::string& value) {
  return FindAttr(area, name, &value, nullptr);
}

// A word of its own, without a value: FOLDED, MENUHEADER, NEWITEMHEADER.
bool HasWord(const std::string& area, const char* name) {
  bool bare = false;
  return FindAttr(area, name, nullptr, &bare) && bare;
}

int32_t NumberAttr(const std::string& area, const char* name) {
  std::string v;
  if (!AttrValue(area, name, v)) return 0;
  long long n = std::strtoll(v.c_str(), nullptr, 10);
  if (n < INT32_MIN || n > INT32_MAX) return 0;
  return static_cast<int32_t>(n);
}

std::string Decoded(std::string s) {
  struct {
    const char* from;
    char to;
  } entities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    bool done = false;
    for (auto& en : entities)
      if (s.compare(i, std::strlen(en.from), en.from) == 0) {
        out.push_back(en.to);
        i += std::strlen(en.from);
        done = true;
        break;
      }
    if (!done) out.push_back(s[i++]);
  }
  return out;
}

int32_t ValidDate(int32_t date) {
  time_t t = date;
  struct tm local;
  return localtime_r(&t, &local) ? date : 0;
}

struct Reader {
  ViewContext* context;
  BMK_WindowData* w;
  FILE* f;
  const char* base;
  std::map<std::string, BMK_Node*> aliasEntries;  // number -> aliased entry
  std::set<BMK_Node*> placed;
  std::set<std::pair<const BMK_Node*, const BMK_Node*>> shownIn;  // address book: folder, entry shown

  // One physical line, however long; false at the end. The writer puts a
  // description, and an entry with long values, on lines longer than any
  // fixed buffer: reading such a line in pieces made each piece a line of its
  // own (a description gained line breaks and lost an "&lt;" cut in two, a
  // link lost its name), so a file did not read back as it was written.
  // Text stops at a NUL byte, as it does for every C string it reaches.
  bool ReadLine(std::string& line) {
    char* buffer = nullptr;
    size_t capacity = 0;
    ssize_t n = getline(&buffer, &capacity, f);
    if (n >= 0) line.assign(buffer, std::strlen(buffer));
    std::free(buffer);
    return n >= 0;
  }

  BMK_Node* EnsureRoot() {
    if (!w->root) BMK_Root(context);
    return w->root;
  }

  // False when an address book found the entry there already (a repeated
  // alias): it is then freed.
  bool Place(BMK_Node* folder, BMK_Node* e) {
    if (w->addressBook) {
      // As BMK_InsertSortedNoted places it, without its walk along the
      // folder for every entry that sorts last (a book of equal names
      // took the square of its length): what each folder shows is kept
      // here.
      BMK_Node* into = e->kind != BMK_Alias || !folder || folder->kind != BMK_Folder ? EnsureRoot() : folder;
      bool shownThere = !shownIn.emplace(into, BMK_Shown(e)).second;
      if (shownThere && e->kind == BMK_Alias) {
        BMK_FreeEntry(e);
        return false;
      }
      if (!shownThere && (!into->lastChild || BMK_CompareForAddressBook(into->lastChild, e) <= 0))
        BMK_AppendChild(context, into, e);
      else if (!BMK_InsertSortedNoted(context, into, e)) return false;
    } else {
      BMK_AppendChild(context, folder, e);
    }
    placed.insert(e);
    return true;
  }

  // Applies the alias attributes: returns what goes into the tree, or null.
  BMK_Node* Aliased(BMK_Node* e, const std::string& area) {
    std::string n;
    if (AttrValue(area, "ALIASID", n)) {
      auto it = aliasEntries.find(n);
      if (it != aliasEntries.end() && !placed.count(it->second)) {
        // An earlier ALIASOF made a placeholder: it takes this entry's
        // contents, so the aliases already made show it.
        BMK_Node* p = it->second;
        BMK_FreeEntry(p->firstChild);
        *p = *e;
        p->next = p->parent = nullptr;
        e->firstChild = nullptr;
        delete e;
        e = p;
      } else {
        aliasEntries[n] = e;
      }
      e->flags |= BMK_FlagHasAliases;
      return e;
    }
    if (AttrValue(area, "ALIASOF", n)) {
      auto it = aliasEntries.find(n);
      BMK_Node* target;
      if (it != aliasEntries.end()) {
        BMK_FreeEntry(e);
        target = it->second;
      } else {
        aliasEntries[n] = target = e;
      }
      target->flags |= BMK_FlagHasAliases;
      BMK_Node* alias = BMK_NewEntry(BMK_Alias);
      alias->aliasOf = target;
      return alias;
    }
    return e;
  }

  void AddDescription(BMK_Node* folder, BMK_Node* last, std::string text) {
    if (!text.empty() && text[0] == '<') text = text.size() > 4 ? text.substr(4) : "";
    // Only a tag ends the line: the writer escapes every "<" of the text,
    // so a description that itself ends in ">" keeps its last characters.
    if (text.size() >= 4 && text[text.size() - 4] == '<') text.resize(text.size() - 4);
    if (text.empty()) return;
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
      if (text.compare(i, 4, "&lt;") == 0) {
        out.push_back('<');
        i += 3;
      } else {
        out.push_back(text[i]);
      }
    }
    BMK_Node* e = last ? last : folder;
    // An alias line is followed by a copy of its entry's description:
    // adding it again would grow the description at every save.
    if (e->kind == BMK_Alias) return;
    e->description += out + "\n";
  }

  // The folders open around the current line are kept in a list of our own,
  // so that no nesting in a file can exhaust the stack; a folder's end line
  // goes back to the folder it was read in.
  void Parse(BMK_Node* folder) {
    BMK_Node* last = nullptr;
    std::vector<BMK_Node*> open;
    // Folders deeper than the limit are read, but what they hold goes
    // beside them; their end lines are counted off here.
    size_t unopened = 0;
    std::string raw;
    while (ReadLine(raw)) {
      std::string line = Trim(raw);
      size_t href = FindNoCase(line, "HREF=\"");
      if (href != std::string::npos) {
        if (!folder) folder = EnsureRoot();
        size_t start = href + 6, end = line.find('"', start);
        if (end == std::string::npos) continue;
        std::string address = line.substr(start, end - start);
        for (size_t p; (p = address.find("%22")) != std::string::npos;) address.replace(p, 3, "\"");
        if (base && *base && !w->addressBook) {
          char* absolute = NET_ResolveAgainstBase(base, address.c_str());
          if (absolute) address = absolute;
          std::free(absolute);
        }
        size_t gt = line.find('>', end);
        std::string area = line.substr(end + 1, gt == std::string::npos ? std::string::npos : gt - end - 1);
        size_t close = gt == std::string::npos ? std::string::npos : FindNoCase(line, "</A>", gt);
        BMK_Node* e = BMK_NewEntry(w->addressBook ? BMK_MailAddress : BMK_Link);
        if (w->addressBook && strncasecmp(address.c_str(), "mailto:", 7) == 0) address.erase(0, 7);
        e->address = address;
        if (close != std::string::npos) e->name = Decoded(Trim(line.substr(gt + 1, close - gt - 1)));
        if (!w->addressBook) {
          AttrValue(area, "TARGET", e->target);
          e->addDate = ValidDate(NumberAttr(area, "ADD_DATE"));
          e->lastVisit = NumberAttr(area, "LAST_VISIT");
          e->lastModified = NumberAttr(area, "LAST_MODIFIED");
          if (e->lastModified == 0) e->lastModified = e->lastVisit;
        }
        e = Aliased(e, area);
        if (w->addressBook && e->kind != BMK_Alias) {
          std::string nick;
          if (AttrValue(area, "NICKNAME", nick)) BMK_SetNickname(context, e, nick.c_str());
        }
        if (Place(folder, e)) last = e;
        continue;
      }
      size_t h = FindNoCase(line, "<H");
      while (h != std::string::npos && !(h + 2 < line.size() && std::isdigit(static_cast<unsigned char>(line[h + 2]))))
        h = FindNoCase(line, "<H", h + 1);
      if (h != std::string::npos) {
        size_t gt = line.find('>', h);
        size_t close = gt == std::string::npos ? std::string::npos : FindNoCase(line, "</H", gt);
        if (close == std::string::npos) continue;
        std::string area = line.substr(h, gt - h);
        std::string name = line.substr(gt + 1, close - gt - 1);
        if (!w->root) {
          BMK_Root(context)->name = name;
          folder = w->root;
          continue;
        }
        if (!folder) folder = w->root;
        BMK_Node* e = BMK_NewEntry(BMK_Folder);
        e->name = name;
        AttrValue(area, "TARGET", e->target);
        e->addDate = ValidDate(NumberAttr(area, "ADD_DATE"));
        if (HasWord(area, "FOLDED")) e->flags |= BMK_FlagFolded;
        BMK_Node* placedEntry = Aliased(e, area);
        if (placedEntry->kind == BMK_Folder) {
          if (w->addressBook) {
            std::string nick;
            if (AttrValue(area, "NICKNAME", nick)) BMK_SetNickname(context, placedEntry, nick.c_str());
          } else {
            if (HasWord(area, "MENUHEADER")) w->menuFolder = placedEntry;
            if (HasWord(area, "NEWITEMHEADER")) w->newFolder = placedEntry;
          }
        }
        if (!Place(folder, placedEntry)) continue;
        last = placedEntry;
        if (placedEntry->kind == BMK_Folder) {
          if (open.size() >= kMaxFolderDepth) {
            ++unopened;
            continue;
          }
          open.push_back(folder);
          folder = placedEntry;
          last = nullptr;
        }
        continue;
      }
      if (FindNoCase(line, "<HR>") != std::string::npos) {
        if (w->addressBook) continue;
        if (!folder) folder = EnsureRoot();
        BMK_Node* e = BMK_NewEntry(BMK_Separator);
        Place(folder, e);
        last = e;
        continue;
      }
      if (FindNoCase(line, "</UL>") != std::string::npos || FindNoCase(line, "</MENU>") != std::string::npos ||
          FindNoCase(line, "</DL>") != std::string::npos) {
        if (unopened > 0) {
          --unopened;
          continue;
        }
        if (!folder || folder == w->root || open.empty()) continue;
        last = folder;
        folder = open.back();
        open.pop_back();
        continue;
      }
      if (FindNoCase(line, "<UL>") != std::string::npos || FindNoCase(line, "<MENU>") != std::string::npos ||
          FindNoCase(line, "<DL>") != std::string::npos)
        continue;
      if (folder) AddDescription(folder, last, line);
    }
  }
};

bool AddressBookBefore(const BMK_Node* a, const BMK_Node* b) {
  const BMK_Node* sa = a->kind == BMK_Alias && a->aliasOf ? a->aliasOf : a;
  const BMK_Node* sb = b->kind == BMK_Alias && b->aliasOf ? b->aliasOf : b;
  bool fa = a->kind == BMK_Folder, fb = b->kind == BMK_Folder;
  if (fa != fb) return fb;
  return XP_StrColl(sa->name.c_str(), sb->name.c_str()) < 0;
}

void SortByName(BMK_Node* folder) {
  std::vector<BMK_Node*> children;
  for (BMK_Node* c = folder->firstChild; c; c = c->next) children.push_back(c);
  std::stable_sort(children.begin(), children.end(), AddressBookBefore);
  folder->firstChild = folder->lastChild = nullptr;
  for (BMK_Node* c : children) {
    c->next = nullptr;
    if (folder->lastChild) folder->lastChild->next = c;
    else folder->firstChild = c;
    folder->lastChild = c;
    if (c->kind == BMK_Folder) SortByName(c);
  }
}

}  // namespace

namespace {

void RecordFileStatus(BMK_WindowData* w) {
  struct stat st;
  bool known = !w->filePath.empty() && stat(w->filePath.c_str(), &st) == 0;
  w->fileSize = known ? st.st_size : 0;
  w->fileTime = known ? st.st_mtime : 0;
  w->fileOwner = known ? st.st_uid : 0;
  w->fileGroup = known ? st.st_gid : 0;
}

void SaveFailed(ViewContext* context, BMK_WindowData* w) {
  if (w->addressBook) {
    FE_ShowAlert(context, FE_MessageText(kMsgErrorSavingAddressBook));
  } else if (!w->saveErrorShown) {
    w->saveErrorShown = true;
    FE_ShowAlert(context, FE_MessageText(kMsgErrorSavingBookmarks));
  }
}

std::string Title(BMK_WindowData* w, const char* open, const char* close) {
  const char* user = FE_IdentityFullName();
  if (!user || !*user) user = FE_IdentityEmail();
  bool named = user && *user;
  int id = w->addressBook ? (named ? 14593 : 14594) : (named ? 14591 : 14592);
  char* t = named ? PR_PrintfNew(FE_MessageText(id), open, user, close) : PR_PrintfNew(FE_MessageText(id), open, close);
  std::string out = t ? t : "";
  std::free(t);
  return out;
}

// Unused temporary names beside the path: the path, the process id and a
// counter.
std::string TemporaryName(const std::string& path) {
  static unsigned counter = 0;
  for (;;) {
    std::string name = path + "." + std::to_string(getpid()) + "." + std::to_string(++counter);
    struct stat st;
    if (lstat(name.c_str(), &st) != 0) return name;
  }
}

void SaveTimerFired(void* closure) {
  auto* context = static_cast<ViewContext*>(closure);
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w) return;
  w->saveTimer = 0;
  BMK_WriteFile(context, nullptr);
}

}  // namespace

void BMK_ScheduleSave(ViewContext* context, bool modified) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w) return;
  w->modified = modified;
  if (w->saveTimer) {
    FE_TimerRemove(w->saveTimer);
    w->saveTimer = 0;
  }
  // A window without a file of its own has nowhere to save to yet.
  if (!modified || w->filePath.empty()) return;
  w->saveTimer = FE_TimerAdd(SaveTimerFired, context, 60000);
  if (!w->saveTimer && w->batchDepth == 0) BMK_WriteFile(context, nullptr);
}

int BMK_WriteFile(ViewContext* context, const char* path) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w) return 0;
  bool own = !path || w->filePath == path;
  // Another copy of the program holds the profile: its file is not ours.
  if (!path && fe_DatabasesLockedOut()) return 1;
  std::string target = path ? path : w->filePath;
  // No file of its own: nothing to do unless there are changes to lose.
  if (target.empty()) return !path && !w->modified ? 0 : -1;
  if (!path) {
    // Another program may have changed the file since it was read.
    struct stat st;
    bool changed = stat(target.c_str(), &st) == 0 && (st.st_size != w->fileSize || st.st_mtime != w->fileTime);
    if (changed && !w->modified) {
      FE_ShowAlert(context, FE_MessageText(w->addressBook ? kMsgAddressBookReloaded : kMsgBookmarksReloaded));
      BMK_ReadFile(context, target.c_str(), nullptr);
      return 0;
    }
    if (changed && FE_Confirm(context, FE_MessageText(w->addressBook ? kMsgAddressBookChangedOnDisk
                                                                     : kMsgBookmarksChangedOnDisk))) {
      BMK_ScheduleSave(context, false);
      BMK_ReadFile(context, target.c_str(), nullptr);
      return 0;
    }
    if (!changed && !w->modified) return 0;
  }
  // The file keeps the natural order; the view's sort comes back after.
  int32_t sortKind = w->sortKind;
  if (!path && sortKind != 8) BMK_SortWholeTree(w, 8);
  Writer writer{w, "", {}};
  std::string& out = writer.out;
  out += w->addressBook ? "<!DOCTYPE CORVANIS-Addressbook-file-1>\n" : "<!DOCTYPE CORVANIS-Bookmark-file-1>\n";
  for (int id : {14291, 14292, 14293}) out += std::string(FE_MessageText(id)) + "\n";
  out += Title(w, "<TITLE>", "</TITLE>\n");
  out += Title(w, "<H1>", "</H1>\n\n");
  BMK_Node* root = BMK_Root(context);
  if (!root->description.empty()) out += Description(root->description);
  out += "<DL><p>\n";
  writer.Entries(root->firstChild);
  out += "</DL><p>\n";
  if (!path && sortKind != 8) BMK_SortWholeTree(w, sortKind);

  std::string temp = TemporaryName(target);
  FILE* f = std::fopen(temp.c_str(), "w");
  bool ok = f && std::fwrite(out.data(), 1, out.size(), f) == out.size();
  if (f) ok = std::fflush(f) == 0 && fsync(fileno(f)) == 0 && ok;
  if (f && std::fclose(f) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(temp.c_str());
    SaveFailed(context, w);
    return -1;
  }
  // A file that belonged to someone else (the profile of another user run
  // by root) goes back to its owner.
  if (own && (w->fileOwner || w->fileGroup) && (w->fileOwner != getuid() || w->fileGroup != getgid())) {
    if (chown(target.c_str(), w->fileOwner, w->fileGroup) != 0) {
      // Kept as the writer's own: the data is safe either way.
    }
  }
  if (own) {
    BMK_ScheduleSave(context, false);
    RecordFileStatus(w);
  }
  w->saveErrorShown = false;
  return 1;
}

void BMK_ReadFile(ViewContext* context, const char* path, const char* baseAddress) {
  BMK_WindowData* w = BMK_WindowDataOf(context);
  if (!w || !path || (context->type != VC_Bookmarks && context->type != VC_AddressBook)) return;
  if (w->modified && !w->filePath.empty() && BMK_WriteFile(context, nullptr) == -1) return;
  std::string chosen = path;  // the path may be the window's own, replaced below
  // The old tree goes for good: nothing may undo into it.
  UNDO_Clear(w->undo);
  BMK_FreeOrphans(w);
  BMK_FreeEntry(w->root);
  w->root = w->menuFolder = w->newFolder = w->anchor = nullptr;
  w->findSpec.lastFound = nullptr;
  w->nicknames.clear();
  BMK_InvalidateCounts(w);
  w->filePath = chosen;
  RecordFileStatus(w);
  FILE* f = std::fopen(chosen.c_str(), "r");
  UNDO_Log* log = w->undo;
  w->undo = nullptr;
  w->reading = true;
  BMK_BeginBatch(context);
  if (f) {
    Reader reader{context, w, f, baseAddress, {}, {}, {}};
    std::string first;
    reader.ReadLine(first);
    reader.Parse(nullptr);
    std::fclose(f);
    // Aliased entries that never got a place of their own go to the root.
    for (auto& [n, e] : reader.aliasEntries)
      if (!reader.placed.count(e)) reader.Place(reader.EnsureRoot(), e);
  }
  BMK_Node* root = BMK_Root(context);
  if (!w->addressBook && !w->menuFolder) w->menuFolder = root;
  if (!w->addressBook && !w->newFolder) w->newFolder = root;
  if (w->addressBook) SortByName(root);
  BMK_DeselectAll(context, false);
  BMK_InvalidateCounts(w);
  w->reading = false;
  BMK_ScheduleSave(context, false);
  BMK_RedrawLines(context, 0, 0);
  BMK_EndBatch(context);
  w->undo = log;
  UNDO_Clear(w->undo);
}

int BM_SaveIfDirty() {
  for (BMK_WindowData* w = BMK_FirstWindow(); w; w = BMK_NextWindow(w))
    if (!w->addressBook && w->modified && BMK_WriteFile(w->context, nullptr) == -1) return 0;
  return 1;
}
