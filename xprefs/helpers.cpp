// Helper-application data. Entry texts are kept as the user's files hold
// them (comment lines, continuation lines and all); every operation here
// rewrites only the field or parameter it is about and leaves the rest of
// the text byte for byte.
#include "xprefs/helpers.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "net/netfiletypes.h"
#include "net/netmailcap.h"
#include "runtime/fe_msg.h"
#include "runtime/xp_list.h"
#include "xprefs/prefsrecord.h"

// Supplies the rows of the helper-application list and turns an edit into new entry text. The
// listing functions walk the network library's type and viewer records and pair a type with its
// viewer by content type. The text functions locate a field or parameter by its offsets and splice
// the new value in between the parts on either side. One that finds nothing to change returns no
// value, on which callers append instead or keep the old text. The viewer functions near the end
// store such texts in the records and mark them modified.
time_t fe_privateMimeTypesTime = 0;
time_t fe_privateMailcapTime = 0;
void (*fe_RegisterConverters)() = [] {};

namespace {

struct StaticRow {
  int label;  // message id
  const char* pref;
};
// The index is the row number callers pass. The bound 4 is written out in fe_HelperStaticRowCount
// and in the three row functions after it, so a row added here stays out of reach until those
// change too.
const StaticRow kStaticRows[] = {{1488, "applications.telnet"},
                                 {1489, "applications.tn3270"},
                                 {1490, "applications.rlogin"},
                                 {1491, "applications.rlogin_with_user"}};

// The handler cell texts.
const char kBrowserHandles[] = "Corvanis";
const char kPromptUser[] = "Unknown:Prompt User";
const char kSaveToDisk[] = "Save To Disk";
const char kPlugIn[] = "Plug In : %s";

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string Dup(const char* s) { return s ? s : ""; }

// Where the entry proper begins: after leading white space and comment
// lines; npos when the text holds nothing else.
size_t EntryStart(const std::string& text) {
  size_t p = 0;
  // Each round skips blanks and then at most one comment line. For a "#c" line followed by
  // text/html;x, the first round passes the comment and the second returns 3.
  for (;;) {
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\n' || text[p] == '\r')) ++p;
    if (p >= text.size()) return std::string::npos;
    if (text[p] != '#') return p;
    size_t nl = text.find('\n', p);
    if (nl == std::string::npos) return std::string::npos;
    p = nl + 1;
  }
}

// The next unescaped ";" from p, or npos.
size_t NextSemicolon(const std::string& text, size_t p) {
  for (; p < text.size(); ++p) {
    // A backslash takes the next character with it, so a\;b;c gives 4, not 2.
    if (text[p] == '\\' && p + 1 < text.size()) {
      ++p;
      continue;
    }
    if (text[p] == ';') return p;
  }
  return std::string::npos;
}

// The end of the type field and of the command field (npos: absent).
bool MailcapFields(const std::string& text, size_t* typeEnd, size_t* commandEnd) {
  // Starting behind the comments keeps a ";" in a comment line from passing for the end of the
  // type. The entry text/x;cmd;test=t gives typeEnd 6 and commandEnd 10.
  size_t start = EntryStart(text);
  if (start == std::string::npos) return false;
  *typeEnd = NextSemicolon(text, start);
  *commandEnd = *typeEnd == std::string::npos ? std::string::npos : NextSemicolon(text, *typeEnd + 1);
  return true;
}

// Backslash and newline are separators so that a continued line reads on as one run of tokens. The
// quote is not one, because FindParam lets it open a token.
bool IsSeparator(char c) { return c == ' ' || c == '=' || c == ';' || c == '\\' || c == '\t' || c == '\n'; }

// Offsets into the searched text, good only until that text changes. Replacement cuts at
// valueStart and valueEnd and so leaves quotes in place; removal cuts at prevTokenEnd and
// afterValue, which takes the name, the "=" and the quotes along.
struct ParamSpot {
  size_t prevTokenEnd;  // just after the token before the name (0 when none)
  size_t valueStart, valueEnd;
  size_t afterValue;  // after the value and its closing quote
  bool quoted;
};

// Goes token by token and accepts the first one equal to name, case included, that has "=" after
// it. With toSemicolon the value runs to the next unescaped ";", otherwise to the closing quote
// or, when bare, to the first blank, tab, backslash or newline. Searching type=text/html
// desc="Page" for desc gives prevTokenEnd 14, valueStart 21, valueEnd 25 and afterValue 26.
std::optional<ParamSpot> FindParam(const std::string& text, const std::string& name, bool toSemicolon) {
  size_t p = 0, prevEnd = 0;
  while (p < text.size()) {
    if (IsSeparator(text[p])) {
      ++p;
      continue;
    }
    size_t tokStart = p, tokEnd;
    // A quoted string is one token, quotes included, so type= inside a description cannot pass for
    // a parameter. Without a closing quote the token stops at the line end.
    if (text[p] == '"') {
      size_t close = text.find_first_of("\"\n", p + 1);
      tokEnd = close == std::string::npos ? text.size() : (text[close] == '"' ? close + 1 : close);
    } else {
      tokEnd = p;
      while (tokEnd < text.size() && !IsSeparator(text[tokEnd])) ++tokEnd;
    }
    if (text.compare(tokStart, tokEnd - tokStart, name) == 0) {
      size_t q = tokEnd;
      while (q < text.size() && text[q] == ' ') ++q;
      if (q < text.size() && text[q] == '=') {
        ++q;
        bool quoted = false;
        while (q < text.size() && (text[q] == ' ' || text[q] == '"')) {
          if (text[q] == '"') quoted = true;
          ++q;
        }
        ParamSpot spot{prevEnd, q, q, q, quoted};
        if (toSemicolon) {
          size_t semi = NextSemicolon(text, q);
          spot.valueEnd = spot.afterValue = semi == std::string::npos ? text.size() : semi;
        } else if (quoted) {
          size_t close = text.find('"', q);
          spot.valueEnd = close == std::string::npos ? text.size() : close;
          spot.afterValue = close == std::string::npos ? text.size() : close + 1;
        } else {
          size_t end = text.find_first_of(" \t\\\n", q);
          spot.valueEnd = spot.afterValue = end == std::string::npos ? text.size() : end;
        }
        return spot;
      }
    }
    prevEnd = tokEnd;
    p = tokEnd;
  }
  return std::nullopt;
}

std::string TrimRight(std::string s, const char* set) {
  size_t e = s.find_last_not_of(set);
  s.erase(e == std::string::npos ? 0 : e + 1);
  return s;
}

bool HasEntryContent(const std::string& text) { return EntryStart(text) != std::string::npos; }

// These two values may hold blanks, and a bare value would end at its first blank when FindParam
// reads it again.
std::string Quoted(const std::string& name, const std::string& value) {
  return name == "desc" || name == "exts" ? "\"" + value + "\"" : value;
}

std::string Join(const std::vector<std::string>& items, const char* sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? sep : "") + items[i];
  return out;
}

// Collects the pointers first, so a caller's loop does not depend on the list cursor. The records
// are not copied, and a null list gives an empty vector.
template <typename T>
std::vector<T*> ListOf(XPObjectList* list) {
  std::vector<T*> out;
  XPObjectList* cursor = list;
  while (void* o = cursor ? XP_ListStepObject(&cursor) : nullptr) out.push_back(static_cast<T*>(o));
  return out;
}

}  // namespace

// ---- Fixed rows ------------------------------------------------------------------

int fe_HelperStaticRowCount() { return 4; }

std::string fe_HelperStaticLabel(int row) {
  return row >= 0 && row < 4 ? FE_MessageText(static_cast<XPMessageId>(kStaticRows[row].label)) : "";
}

std::string fe_HelperStaticCommand(int row) {
  return row >= 0 && row < 4 ? fe_globalPrefs.text(kStaticRows[row].pref) : "";
}

void fe_HelperSetStaticCommand(int row, const std::string& command) {
  if (row >= 0 && row < 4) fe_globalPrefs.setText(kStaticRows[row].pref, command);
}

// ---- Listing ---------------------------------------------------------------------

bool fe_HelperIsBrowserType(const char* type) {
  static const char* const kTypes[] = {
      "text/html",   "text/mdl",        "text/plain",  "image/gif", "image/jpeg",
      "image/pjpeg", "image/x-xbitmap", "image/x-xbm", "image/xbm", "application/x-zq-proxy-autoconfig"};
  if (!type) return false;
  for (const char* t : kTypes)
    if (strcmp(t, type) == 0) return true;
  return false;
}

bool fe_HelperIsOctetStream(const char* type) { return type && strcmp(type, "application/octet-stream") == 0; }

ViewerEntry* fe_HelperViewerForType(const char* type) {
  if (!type) return nullptr;
  for (ViewerEntry* v : ListOf<ViewerEntry>(NET_ViewerEntryList()))
    if (v->type && strcasecmp(v->type, type) == 0) return v;
  return nullptr;
}

// A type without a viewer entry is not deleted. One with an entry is, either by its flag or
// because the entry has neither flags nor command, so emptying both hides the row.
bool fe_HelperTypeIsDeleted(const TypeRecord* record) {
  ViewerEntry* v = fe_HelperViewerForType(record->info.contentType);
  if (!v) return false;
  if (v->flags && strcasecmp(v->flags, "deleted") == 0) return true;
  return (!v->flags || !*v->flags) && (!v->command || !*v->command);
}

namespace {
// fe_HelperNthListedType, fe_HelperListedIndex and fe_HelperTypeRows must share this test, or a
// row number from one would mean a different record in another.
bool Listed(const TypeRecord* r) { return r->info.contentType && *r->info.contentType && !fe_HelperTypeIsDeleted(r); }
}  // namespace

// n counts from 0 and drops only on listed records, as the left test short-circuits. A number past
// the last row gives null.
TypeRecord* fe_HelperNthListedType(int n) {
  for (TypeRecord* r : ListOf<TypeRecord>(NET_TypeRecordList()))
    if (Listed(r) && n-- == 0) return r;
  return nullptr;
}

// Compares addresses, so a copy of a record is not found; *index is then left untouched.
bool fe_HelperListedIndex(const TypeRecord* record, int* index) {
  int i = 0;
  for (TypeRecord* r : ListOf<TypeRecord>(NET_TypeRecordList())) {
    if (!Listed(r)) continue;
    if (r == record) {
      *index = i;
      return true;
    }
    ++i;
  }
  return false;
}

// Matches by content type without regard to case, so record itself need not be in the list. The
// count covers every typed record before the match, deleted ones included, and can therefore
// exceed the index from fe_HelperListedIndex.
TypeRecord* fe_HelperFindType(const TypeRecord* record, int* count) {
  int typed = 0;
  for (TypeRecord* r : ListOf<TypeRecord>(NET_TypeRecordList())) {
    if (!r->info.contentType) continue;
    if (record->info.contentType && strcasecmp(r->info.contentType, record->info.contentType) == 0) {
      if (count) *count = typed;
      return r;
    }
    ++typed;
  }
  return nullptr;
}

// Flags win over the command: a viewer with flags "save" and a command still reads as Save To
// Disk. Flags that no branch tests for, "deleted" among them, give no value. This is more than a
// query, as the trimmed description and command are written back into the records.
std::optional<std::string> fe_HelperRowText(TypeRecord* record, ViewerEntry* viewer) {
  std::string left;
  if (record->info.description && *record->info.description) {
    left = Trim(record->info.description);
    // The trimmed copy is already in left when the old string goes. Such fields must hold malloc
    // memory, since they are swapped with free and strdup.
    free(record->info.description);
    record->info.description = strdup(left.c_str());
  }
  if (left.empty()) left = Trim(Dup(record->info.contentType));
  const char* type = record->info.contentType;
  std::string right;
  bool noFlags = !viewer || !viewer->flags || !*viewer->flags;
  bool noCommand = !viewer || !viewer->command || !*viewer->command;
  // For rows from fe_HelperTypeRows this means there is no viewer entry at all, because an entry
  // with neither flags nor command was already left out as deleted.
  if (noFlags && noCommand) {
    right = fe_HelperIsBrowserType(type) ? kBrowserHandles : fe_HelperIsOctetStream(type) ? kSaveToDisk : kPromptUser;
  } else if (noFlags) {
    right = Trim(viewer->command);
    free(viewer->command);
    viewer->command = strdup(right.c_str());
  } else if (strcasecmp(viewer->flags, "internal") == 0) {
    right = kBrowserHandles;
  } else if (strcmp(viewer->flags, "save") == 0 || strcmp(viewer->flags, "plugin-error") == 0) {
    right = kSaveToDisk;
  } else if (strcasecmp(viewer->flags, "prompt") == 0) {
    right = kPromptUser;
  } else if (strncmp(viewer->flags, "plugin:", 7) == 0) {
    char buf[512];
    snprintf(buf, sizeof buf, kPlugIn, viewer->flags + 7);
    right = buf;
  } else {
    return std::nullopt;
  }
  return left + "|" + right;
}

std::vector<std::string> fe_HelperTypeRows() {
  std::vector<std::string> rows;
  for (TypeRecord* r : ListOf<TypeRecord>(NET_TypeRecordList())) {
    if (!Listed(r)) continue;
    auto text = fe_HelperRowText(r, fe_HelperViewerForType(r->info.contentType));
    // A type without row text keeps its row with an empty right cell; dropping it would shift the
    // later rows away from their listed index.
    rows.push_back(text ? *text : Trim(Dup(r->info.contentType)) + "|");
  }
  return rows;
}

// ---- mailcap texts ---------------------------------------------------------------

std::string fe_HelperEscapeCommand(const std::string& command) {
  // The command a;b becomes a\;b, while a\;b comes out unchanged because the pair is copied whole.
  std::string out;
  for (size_t i = 0; i < command.size(); ++i) {
    char c = command[i];
    // An escape the user typed stays; a bare ";" would end the field.
    if (c == '\\' && i + 1 < command.size()) {
      out += c;
      out += command[++i];
    } else if (c == ';') {
      out += "\\;";
    } else {
      out += c;
    }
  }
  return out;
}

// The viewer's own type wins over the argument. With neither handling nor command the flag written
// is "prompt". For text/x that gives text/x;; and then the flag on the next line, the empty
// command field keeping the flag out of the command's place.
std::string fe_HelperNewMailcapText(const ViewerEntry* viewer, const std::string& type, const std::string& command,
                                    const char* handling) {
  std::string t = viewer && viewer->type ? viewer->type : type;
  std::string out = "#mailcap entry added by Corvanis Helper\n" + t + ";" + fe_HelperEscapeCommand(command);
  // Each further parameter brings the ";" that ends the field before it, then a backslash, line
  // break and tab that carry the entry on to the next line.
  static const char kSep[] = ";\\\n\t";
  if ((handling && *handling) || command.empty())
    out += std::string(kSep) + "x-vellumo-flags=" + (handling && *handling ? handling : "prompt");
  if (viewer && viewer->description && *viewer->description)
    out += std::string(kSep) + "description=" + viewer->description;
  if (viewer && viewer->test && *viewer->test) out += std::string(kSep) + "test=" + viewer->test;
  return out;
}

// text/x;old;test=t with the command new gives text/x;new;test=t. If the text has only a type,
// typeEnd is npos, substr takes it whole and the command is added behind it. An empty command is
// refused; fe_HelperClearMailcapCommand is the way to empty the field.
std::optional<std::string> fe_HelperReplaceMailcapCommand(const std::string& text, const std::string& command) {
  size_t typeEnd, commandEnd;
  if (text.empty() || command.empty() || !MailcapFields(text, &typeEnd, &commandEnd)) return std::nullopt;
  std::string out = text.substr(0, typeEnd) + ";" + fe_HelperEscapeCommand(command);
  if (commandEnd != std::string::npos) out += ";" + text.substr(commandEnd + 1);
  return out;
}

std::optional<std::string> fe_HelperClearMailcapCommand(const std::string& text) {
  size_t typeEnd, commandEnd;
  if (text.empty() || !MailcapFields(text, &typeEnd, &commandEnd)) return std::nullopt;
  std::string out = text.substr(0, typeEnd);
  // Both semicolons are needed: text/x;old;test=t becomes text/x;;test=t, so test does not move
  // into the command's place. With nothing after the command only the type remains.
  if (commandEnd != std::string::npos) out += ";;" + text.substr(commandEnd + 1);
  return out;
}

// No result can also mean that name was not found, on which RewriteKey and fe_HelperSetHandling
// append the parameter. Existing quotes stay, since only the text between them is exchanged.
std::optional<std::string> fe_HelperReplaceParam(const std::string& text, const std::string& name,
                                                 const std::string& value, bool toSemicolon) {
  if (text.empty() || name.empty() || value.empty()) return std::nullopt;
  auto spot = FindParam(text, name, toSemicolon);
  if (!spot) return std::nullopt;
  // A bare value ends at the first blank; one that has blanks now needs quotes.
  if (!toSemicolon && !spot->quoted && value.find_first_of(" \t") != std::string::npos)
    return text.substr(0, spot->valueStart) + "\"" + value + "\"" + text.substr(spot->valueEnd);
  return text.substr(0, spot->valueStart) + value + text.substr(spot->valueEnd);
}

std::optional<std::string> fe_HelperAppendMailcapParam(const std::string& text, const std::string& name,
                                                       const std::string& value) {
  if (text.empty() || name.empty() || value.empty()) return std::nullopt;
  // The old ending goes first so that the new separator and continuation do not double it:
  // text/x;cmd; keeps a single ";" before the added parameter.
  std::string out = TrimRight(text, "\t\n \\");
  if (!out.empty() && out.back() == ';') out.pop_back();
  return out + "; \\\n" + name + "=" + value;
}

std::optional<std::string> fe_HelperRemoveParam(const std::string& text, const std::string& name, bool toSemicolon) {
  if (text.empty() || name.empty()) return std::nullopt;
  auto spot = FindParam(text, name, toSemicolon);
  if (!spot) return std::nullopt;
  static const char kTrim[] = " \\;\n\t";
  // Trimming before the name removes the separator that led up to it, while the one after the
  // value stays. In mailcap text, text/x;cmd;test=t;desc=d without test is text/x;cmd;desc=d. The
  // last trim clears separators left at the end when nothing follows.
  std::string out = TrimRight(text.substr(0, spot->prevTokenEnd), kTrim);
  out += text.substr(spot->afterValue);
  return TrimRight(out, kTrim);
}

// ---- mime.types texts ------------------------------------------------------------

std::string fe_HelperAppendParam(const std::string* text, const std::string& name, const std::string& value,
                                 const std::string& trailer) {
  // An empty value leaves the text as it was, so RewriteKey can call this for a key that is absent
  // before and after.
  if (value.empty()) return text ? *text : "";
  std::string pair = name + "=" + Quoted(name, value) + trailer;
  if (!text) return pair;
  std::string out = *text;
  // The line break has to go because the continuation backslash must stand on the entry's own last
  // line. Otherwise the new pair would not be joined to the entry.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out + (HasEntryContent(out) ? " \\\n" : "\t\t") + pair;
}

namespace {

// The one-line form holds the type and its suffixes only, as in text/x x1 x2; the description and
// other values are not written.
std::string OldStyleLine(const fe_HelperTypeValues& v) {
  std::string out = v.type;
  for (const std::string& s : v.suffixes) out += " " + s;
  return out;
}

}  // namespace

std::string fe_HelperNewTypeText(const fe_HelperTypeValues& v, bool oldStyle) {
  std::string out = "#mime types added by Corvanis Helper\n";
  if (oldStyle) return out + OldStyleLine(v);
  out += "type=" + v.type + " ";
  const std::pair<const char*, std::string> pairs[] = {{"enc", v.encoding},     {"lang", v.language},
                                                       {"desc", v.description}, {"alt", v.altText},
                                                       {"icon", v.icon},        {"exts", Join(v.suffixes, ",")}};
  for (const auto& [name, value] : pairs)
    if (!value.empty()) out += std::string(" \\\n") + name + "=" + Quoted(name, value) + " ";
  return out;
}

namespace {

// One key of a rewrite: replace, append, or remove.
std::string RewriteKey(const std::string& text, const char* key, bool hadOld, const std::string& value) {
  // hadOld must say whether the text already has the key, as it alone decides between appending
  // and editing. A wrong false would write the key twice.
  if (!hadOld) return fe_HelperAppendParam(&text, key, value, " ");
  if (value.empty()) {
    auto removed = fe_HelperRemoveParam(text, key, false);
    return removed ? *removed : text;
  }
  auto replaced = fe_HelperReplaceParam(text, key, value, false);
  // The text may lack the key although the old values had it; appending still gets the new value
  // in.
  return replaced ? *replaced : fe_HelperAppendParam(&text, key, value, " ");
}

}  // namespace

std::string fe_HelperRewriteTypeText(const std::string& oldText, const fe_HelperTypeValues& oldValues,
                                     const fe_HelperTypeValues& newValues) {
  std::string text = oldText;
  // Each step works on the result of the one before, because every edit shifts the offsets. Only
  // type, desc and exts are rewritten; whatever the text says for enc, lang, alt and icon stays.
  text = RewriteKey(text, "type", !oldValues.type.empty(), newValues.type);
  text = RewriteKey(text, "desc", !oldValues.description.empty(), newValues.description);
  if (!oldValues.suffixes.empty() || !newValues.suffixes.empty())
    text = RewriteKey(text, "exts", !oldValues.suffixes.empty(), Join(newValues.suffixes, ","));
  return text;
}

std::string fe_HelperRewriteOldTypeText(const std::string& oldText, const fe_HelperTypeValues& values) {
  size_t start = EntryStart(oldText);
  if (start == std::string::npos) return fe_HelperNewTypeText(values, true);
  // Only the line at start is exchanged. Comments before it and everything from its line break on
  // are kept, so a "#c" line above text/x x1 survives a change to text/x x1 x2.
  size_t end = oldText.find('\n', start);
  return oldText.substr(0, start) + OldStyleLine(values) + (end == std::string::npos ? "" : oldText.substr(end));
}

// Null strings become empty ones, which the text functions treat as absent.
fe_HelperTypeValues fe_HelperValuesOf(const TypeRecord* r) {
  fe_HelperTypeValues v;
  v.type = Dup(r->info.contentType);
  v.description = Dup(r->info.description);
  v.encoding = Dup(r->info.contentEncoding);
  v.language = Dup(r->info.language);
  v.altText = Dup(r->info.altText);
  v.icon = Dup(r->info.icon);
  for (int32_t i = 0; i < r->extensionCount; ++i) v.suffixes.push_back(r->extensions[i]);
  return v;
}

bool fe_HelperOldStyleTypes() { return NET_TypeListHasOldFormatEntries(NET_TypeRecordList()); }

// ---- Viewer entries --------------------------------------------------------------

ViewerEntry* fe_HelperAddViewer(const std::string& type, const std::string& text, const char* command,
                                const char* handling) {
  // The entry gets its own copies of the strings. A null command or handling stays null, and with
  // both missing fe_HelperTypeIsDeleted would count an entry like this as deleted.
  ViewerEntry* v = NET_NewViewerEntry();
  if (!v) return nullptr;
  v->type = strdup(type.c_str());
  v->sourceText = text.empty() ? nullptr : strdup(text.c_str());
  v->command = command ? strdup(command) : nullptr;
  v->flags = handling ? strdup(handling) : nullptr;
  v->fromUserFile = 1;
  v->modified = 1;
  NET_AdoptViewerEntry(v);
  return v;
}

// Without a viewer a new entry is made. With source text only the flag is changed or appended, and
// without it the whole entry is written from the viewer's fields. An existing viewer keeps its
// command in the record, though fe_HelperRowText goes by non-empty flags first.
void fe_HelperSetHandling(const std::string& type, ViewerEntry* viewer, const std::string& handling) {
  if (!viewer) {
    fe_HelperAddViewer(type, fe_HelperNewMailcapText(nullptr, type, "", handling.c_str()), nullptr, handling.c_str());
    return;
  }
  std::string text;
  if (viewer->sourceText && *viewer->sourceText) {
    // This is mailcap text, where a value ends at ";" and not at a blank, hence the true.
    auto replaced = fe_HelperReplaceParam(viewer->sourceText, "x-vellumo-flags", handling, true);
    if (replaced) text = *replaced;
    else if (auto appended = fe_HelperAppendMailcapParam(viewer->sourceText, "x-vellumo-flags", handling))
      text = *appended;
  } else {
    text = fe_HelperNewMailcapText(viewer, type, Dup(viewer->command), handling.c_str());
  }
  if (!text.empty()) {
    // The edits above read sourceText, so it is freed only once text holds the result.
    free(viewer->sourceText);
    viewer->sourceText = strdup(text.c_str());
  }
  free(viewer->flags);
  viewer->flags = strdup(handling.c_str());
  viewer->modified = 1;
}

std::string fe_HelperFieldProblem(const std::string& text, bool isCommand) {
  // A line break would split the entry, and a NUL would cut the text short when strdup copies it.
  if (text.find('\n') != std::string::npos || text.find('\r') != std::string::npos ||
      text.find('\0') != std::string::npos)
    return "A line break cannot be part of a helper application's field.";
  // Commands may hold ";" because fe_HelperEscapeCommand escapes it. A description goes into the
  // mailcap text as it is, where ";" would end it.
  if (!isCommand && text.find(';') != std::string::npos)
    return "A description, MIME type or suffix cannot contain \";\".";
  // The types file has no way to write a quote inside a quoted value.
  if (!isCommand && text.find('"') != std::string::npos)
    return "A description, MIME type or suffix cannot contain '\"'.";
  return "";
}
