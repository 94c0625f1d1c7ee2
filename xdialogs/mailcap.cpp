// Mailcap entry rewriting. Entry texts are C strings the network library's
// ViewerEntry owns (malloc'd); every result here is a new one. A
// continuation break is the four characters ";\", newline, tab.
#include "xdialogs/mailcap.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "net/netmailcap.h"
#include "runtime/xp_list.h"
#include "runtime/xp_str.h"

namespace {

// Edits and builds mailcap entry texts so that a type's handling mode is kept in one named
// parameter. fe_SetViewerHandling drives the rest: given an existing text it tries
// fe_ReplaceMailcapParam, which looks for the parameter word by word with fe_NextMailcapWord, then
// falls back on fe_AppendMailcapParam; without a text it calls fe_MakeMailcapEntryText. The result
// goes into the entry given, or through fe_NewViewerEntry into a new one. Each step hands on a
// malloc'd string that its receiver must store or free.
const char kMarker[] = "#mailcap entry added by Corvanis Helper";
const char kBreak[] = ";\\\n\t";
const char kFlags[] = "x-vellumo-flags";
// The longest the first part (marker, type and command) and each added
// parameter line of a text made from scratch may grow.
constexpr size_t kLineRoom = 1024;

bool Present(const char* s) { return s && *s; }

char* Copy(const std::string& s) { return strdup(s.c_str()); }

bool IsSeparator(char c) { return c == ' ' || c == '=' || c == ';' || c == '\\' || c == '\t' || c == '\n'; }

// Cuts the tail. Parts are bounded one by one, so an overlong description loses its own end and
// not the test parameter after it.
std::string Bounded(std::string s) {
  if (s.size() > kLineRoom) s.resize(kLineRoom);
  return s;
}

}  // namespace

// Outside quotes a separator ends the word; inside them only the closing quote or a newline does,
// so blanks and ';' can be part of it. A result of 0 alone does not mean the end: an empty pair of
// quotes also gives 0, with the position moved past it.
int fe_NextMailcapWord(const char* text, char* word, size_t size, int* position) {
  if (word && size) *word = 0;
  if (!text || !position || *position < 0) return 0;
  size_t at = static_cast<size_t>(*position);
  size_t length = strlen(text);
  if (at > length) at = length;
  while (at < length && IsSeparator(text[at])) ++at;
  size_t start = at, end = at;
  if (at < length && text[at] == '"') {
    start = ++at;
    while (at < length && text[at] != '"' && text[at] != '\n') ++at;
    end = at;
    if (at < length && text[at] == '"') ++at;
  } else {
    while (at < length && !IsSeparator(text[at])) ++at;
    end = at;
  }
  size_t stored = 0;
  if (word && size) {
    stored = end - start < size - 1 ? end - start : size - 1;
    memcpy(word, text + start, stored);
    word[stored] = 0;
  }
  *position = static_cast<int>(at);
  return static_cast<int>(stored);
}

char* fe_ReplaceMailcapParam(const char* text, const char* name, const char* value) {
  if (!text || !Present(name)) return nullptr;
  size_t length = strlen(text);
  size_t nameLength = strlen(name);
  // The word compared must be read whole: a longer word is never equal.
  std::string word(nameLength + 2, '\0');
  int position = 0;
  while (static_cast<size_t>(position) < length) {
    // The buffer holds one character more than the name, so a longer word shows by its length: for
    // "test", the word "testing" is stored as "testi", 5 against 4.
    int stored = fe_NextMailcapWord(text, word.data(), word.size(), &position);
    if (stored == 0 && static_cast<size_t>(position) >= length) break;
    if (static_cast<size_t>(stored) != nameLength || memcmp(word.data(), name, nameLength) != 0) continue;
    size_t at = static_cast<size_t>(position);
    while (at < length && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) ++at;
    // Without '=' after it, the word is not a parameter name but, say, another parameter's value,
    // and the search goes on.
    if (at >= length || text[at] != '=') continue;
    bool quoted = false;
    while (at < length && strchr(" =\"\t\n", text[at])) {
      if (text[at] == '"') quoted = true;
      ++at;
    }
    size_t start = at;
    size_t end = start;
    while (end < length && text[end] != ';') ++end;
    // Blanks, a closing quote and the line's continuation stay as written.
    size_t valueEnd = end;
    while (valueEnd > start && strchr(" \t\n\\", text[valueEnd - 1])) --valueEnd;
    if (quoted && valueEnd > start && text[valueEnd - 1] == '"') --valueEnd;
    // With name x and value new, t;x="old" ;y=1 becomes t;x="new" ;y=1: start is at the o,
    // valueEnd backs over the blank and the closing quote, and both are copied again with the
    // rest.
    std::string out(text, start);
    out += value ? value : "";
    out.append(text + valueEnd);
    return Copy(out);
  }
  return nullptr;
}

char* fe_AppendMailcapParam(const char* text, const char* name, const char* value) {
  if (!Present(text) || !Present(name) || !Present(value)) return nullptr;
  std::string out = text;
  while (!out.empty() && strchr(" \t\n\\", out.back())) out.pop_back();
  // The separator added next brings its own ';', so one already closing the text is dropped to
  // avoid an empty field between them.
  if (!out.empty() && out.back() == ';') out.pop_back();
  out += "; \\\n";
  out += name;
  out += "=";
  out += value;
  return Copy(out);
}

char* fe_MakeMailcapEntryText(const ViewerEntry* entry, const char* type, const char* command, const char* mode) {
  if (entry && entry->type) type = entry->type;
  if (!type) return nullptr;
  std::string head = std::string(kMarker) + "\n" + type + ";";
  std::string params;
  if (Present(command)) {
    head += command;
    if (Present(mode)) params += Bounded(std::string(kBreak) + kFlags + "=" + mode);
  } else {
    // Without a command its field stays empty and the mode falls back to "prompt"; with a command
    // but no mode, no flags parameter is written at all.
    params += Bounded(std::string(kBreak) + kFlags + "=" + (Present(mode) ? mode : "prompt"));
  }
  if (entry && Present(entry->description))
    params += Bounded(std::string(kBreak) + "description=" + entry->description);
  if (entry && Present(entry->test)) params += Bounded(std::string(kBreak) + "test=" + entry->test);
  return Copy(Bounded(head) + params);
}

ViewerEntry* fe_FindViewerEntry(const char* type) {
  if (!type) return nullptr;
  XPObjectList* cursor = NET_ViewerEntryList();
  while (void* object = XP_ListStepObject(&cursor)) {
    auto* v = static_cast<ViewerEntry*>(object);
    if (v->type && XP_CompareNoCase(v->type, type) == 0) return v;
  }
  return nullptr;
}

ViewerEntry* fe_NewViewerEntry(const char* type, const char* text, const char* command, const char* mode,
                               bool fromUserFile) {
  ViewerEntry* v = NET_NewViewerEntry();
  if (!v) return nullptr;
  if (Present(type)) v->type = strdup(type);
  if (Present(command)) v->command = strdup(command);
  if (Present(mode)) v->flags = strdup(mode);
  if (Present(text)) v->sourceText = strdup(text);
  v->modified = 1;
  v->fromUserFile = fromUserFile ? 1 : 0;
  NET_AdoptViewerEntry(v);
  return v;
}

void fe_SetViewerHandling(const char* type, ViewerEntry* entry, const char* mode) {
  char* old = entry ? entry->sourceText : nullptr;
  if (entry) entry->sourceText = nullptr;
  char* text = nullptr;
  if (Present(old)) {
    text = fe_ReplaceMailcapParam(old, kFlags, mode);
    if (!text) text = fe_AppendMailcapParam(old, kFlags, mode);
  } else {
    text = fe_MakeMailcapEntryText(entry, type, entry ? entry->command : nullptr, mode);
  }
  // Freed only now, because both rewriting calls read the old text.
  free(old);
  if (!entry) {
    // The new entry takes copies, so the text made here is still ours to free.
    fe_NewViewerEntry(type, text, nullptr, mode, true);
    free(text);
    return;
  }
  if (text && !*text) {
    free(text);
    text = nullptr;
  }
  entry->sourceText = text;
  // The mode must not point at entry->flags itself, which is freed before the mode is copied.
  free(entry->flags);
  entry->flags = mode ? strdup(mode) : nullptr;
  entry->modified = 1;
}
