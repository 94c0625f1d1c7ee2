// Filter lists, the rules file and the application of the Inbox list to new
// mail. A list owns its filters, a filter its rule, a rule its terms.
#include "mail/store/msgfilter.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
#include "mail/store/msgscriptfilter.h"
#include "mail/store/msgsearchframe.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/xp_file.h"

namespace {

// One set of hooks serves all lists in the process. A hook may be unset, so each is tested before
// its call; without the IMAP hooks, for instance, folder names and local paths are not translated
// into each other.
MSG_FilterHooks gHooks;
// Together with the process id, this gives each save in the process its own temporary name.
unsigned gTempCounter = 0;

// One table drives the menu, the rules file and the log. The keyword is what Write puts in the
// file and is matched back exactly, so changing one makes existing rules read as acNone, while the
// label is for display and the log. The types field is a mask of the filter types whose menu
// offers the action, and the menu follows the order of the rows.
struct ActionEntry {
  int32_t code;
  const char* keyword;
  int32_t types;
  const char* label;
};
const ActionEntry kActions[] = {
    {acMoveToFolder, "Move to folder", filterInboxRule | filterInboxJavaScript, "Move to folder"},
    {acChangePriority, "Change priority", filterInboxRule | filterInboxJavaScript, "Change priority"},
    {acDelete, "Delete", 0xf, "Delete"},
    {acMarkRead, "Mark read", 0xf, "Mark read"},
    {acKillThread, "Ignore thread", 0xf, "Ignore thread"},
    {acWatchThread, "Watch thread", 0xf, "Watch thread"},
};

// The values index kKeys, so both lists must keep the same order and length. kUnknown stays last,
// because it doubles as the count for the lookup loop in Read.
enum Key {
  kVersion,
  kLogging,
  kName,
  kEnabled,
  kDescription,
  kType,
  kScriptName,
  kAction,
  kActionValue,
  kCondition,
  kUnknown
};
const char* const kKeys[] = {"version", "logging",    "name",   "enabled",     "description",
                             "type",    "scriptName", "action", "actionValue", "condition"};

std::string MailDirectory() { return MSG_LocalMailDirectory(); }

// An empty prefix matches nothing; otherwise an unset mail directory or IMAP root would seem to
// hold every path.
bool StartsNoCase(const std::string& s, const std::string& prefix) {
  return !prefix.empty() && s.size() >= prefix.size() && strncasecmp(s.c_str(), prefix.c_str(), prefix.size()) == 0;
}

void WriteLine(std::string* out, const char* key, const std::string& value) {
  *out += key;
  *out += "=\"";
  for (char c : value) {
    if (c == '"') *out += '\\';
    *out += c;
  }
  *out += "\"\n";
}

bool IsSpace(int c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

}  // namespace

// Trailing slashes are dropped, except for the root itself: "/home/u/Mail/" becomes
// "/home/u/Mail". Read adds the "/" and the folder name to this, and Write looks for that slash
// right after the prefix.
std::string MSG_LocalMailDirectory() {
  char* dir = nullptr;
  std::string out;
  if (PREF_ReadStringCopy("mail.directory", &dir) == 0 && dir) out = dir;
  free(dir);
  // Unexpanded, no folder path starts with it, and every move target was
  // written as a server folder without a name.
  out = MSG_ExpandHomePath(out);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string MSG_ExpandHomePath(const std::string& value) {
  std::string out = XP_ExpandHomePath(value);
  // The home directory alone names a folder without its trailing "/".
  if (value == "~")
    while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

void MSG_SetFilterHooks(const MSG_FilterHooks& hooks) { gHooks = hooks; }
const MSG_FilterHooks& MSG_GetFilterHooks() { return gHooks; }

// --- objects ---------------------------------------------------------------

MSG_Rule::~MSG_Rule() { terms.DeleteTerms(); }

// Both names are replaced together, so an old server name cannot survive beside a new path. When
// no server name is given and the path lies outside the mail directory, Write asks the hook for
// one.
void MSG_Rule::SetMoveTarget(const char* path, const char* online) {
  action = acMoveToFolder;
  targetPath = path ? path : "";
  onlineName = online ? online : "";
}

// Two terms come out as " AND (first) OR (second)": the joining word stands before its own term,
// even before the first. The text starts as one blank, so a length above 1 shows that a term has
// been written. If a term cannot be turned into text, *out is left unchanged.
int32_t MSG_Rule::WriteCondition(std::string* out) const {
  std::string text = " ";
  for (int i = 0; i < terms.Count(); ++i) {
    const MSG_SearchTerm* t = terms.TermAt(i);
    char* termText = nullptr;
    if (t->WriteText(&termText, nullptr) != SearchError_Success || !termText) {
      free(termText);
      return FilterError_SearchError;
    }
    if (text.size() > 1) text += ' ';
    text += t->isAnd ? "AND (" : "OR (";
    text += termText;
    text += ")";
    free(termText);
  }
  *out = text;
  return FilterError_Success;
}

// Takes apart the form that WriteCondition builds and appends to the terms already in the rule. A
// term that cannot be read is dropped, and reading goes on with the next one.
void MSG_Rule::ReadCondition(const char* text) {
  const char* at = text;
  for (;;) {
    const char* open = strchr(at, '(');
    if (!open) return;
    // The joining word is told by a capital O alone: "OR" has one, while "AND" or an empty gap
    // does not.
    bool isAnd = true;
    for (const char* p = at; p < open; ++p)
      if (*p == 'O') isAnd = false;
    const char* p = open + 1;
    bool quoted = false;
    // A closing bracket ends the term only outside quotes, so ("a) b") stays one term. A quote
    // right after a backslash does not switch the state, and the bound on p keeps that look back
    // inside the term.
    for (; *p; ++p) {
      if (*p == '"' && !(p > open + 1 && p[-1] == '\\')) quoted = !quoted;
      else if (*p == ')' && !quoted) break;
    }
    std::string termText(open + 1, p);
    auto* term = new (std::nothrow) MSG_SearchTerm;
    if (term && term->ReadText(termText.data()) == SearchError_Success) {
      term->isAnd = isAnd ? 1 : 0;
      terms.Append(term);
    } else {
      delete term;
    }
    // A term without its closing bracket runs to the end of the text. Stepping past p there would
    // leave the string, so the loop ends first.
    if (!*p) return;
    at = p + 1;
  }
}

MSG_Filter::MSG_Filter(int32_t t, const char* n) : msg_OpaqueObject(kMagic), type(t), name(n ? n : "") {}

MSG_Filter::~MSG_Filter() { delete rule; }

// Deletes each filter still in the list, and with it the filter's rule. A filter must therefore
// sit in one list at most, and has to be taken out with MSG_FilterListRemove before MSG_FilterFree
// is called on it.
MSG_FilterList::~MSG_FilterList() {
  for (int i = 0; i < filters.Count(); ++i) delete At(i);
}

// --- reading ---------------------------------------------------------------

int32_t MSG_FilterList::Read(FILE* file) {
  const std::string mailDir = MailDirectory();
  int32_t result = FilterError_Success;
  // This is the filter begun by the latest "name" line, to which the lines after it apply; filter
  // lines that come before any name are ignored. The pointer is borrowed from the list.
  current = nullptr;
  int c = 0;
  for (;;) {
    while ((c = fgetc(file)) != EOF && IsSpace(c)) {
    }
    std::string key;
    // Keys stop at 99 characters. The rest of a longer one is met where the opening quote is due,
    // so the read ends with FilterError_FileError.
    while (c != EOF && !IsSpace(c) && c != '=' && key.size() < 99) {
      key += static_cast<char>(c);
      c = fgetc(file);
    }
    if (key.empty()) break;
    // The value: after the '=' and any white space, a double quote.
    while (c != EOF && (IsSpace(c) || c == '=')) c = fgetc(file);
    if (c != '"') return FilterError_FileError;
    std::string value;
    // A line break ends the value as the closing quote does, so a forgotten quote does not swallow
    // the lines that follow.
    while ((c = fgetc(file)) != EOF && c != '"' && c != '\n' && c != '\r') {
      if (c == '\\') {
        const int next = fgetc(file);
        if (next == '"') {
          value += '"';
        } else if (next == '\\') {
          // After two backslashes the next character is stored alone: a\\"b in the file becomes
          // a"b, and that quote does not end the value.
          const int literal = fgetc(file);
          if (literal == EOF) break;
          value += static_cast<char>(literal);
        } else {
          // A backslash before another character is ordinary text and is kept, so C:\Mail comes
          // out as it stands.
          value += '\\';
          if (next == EOF) break;
          value += static_cast<char>(next);
        }
        continue;
      }
      value += static_cast<char>(c);
    }
    int k = kUnknown;
    // Keys are matched ignoring case. One that is not in the table keeps kUnknown, and its line is
    // read and skipped, so it does not stop the load.
    for (int i = 0; i < kUnknown; ++i)
      if (strcasecmp(key.c_str(), kKeys[i]) == 0) k = i;
    MSG_Rule* rule = current ? current->rule : nullptr;
    switch (k) {
      case kVersion: version = static_cast<int16_t>(atoi(value.c_str())); break;
      case kLogging: logging = strcasecmp(value.c_str(), "yes") == 0; break;
      case kName: {
        auto* f = new (std::nothrow) MSG_Filter(0, value.c_str());
        if (!f) return FilterError_OutOfMemory;
        f->list = this;
        // The list owns the filter from here, so after a later error the filters read so far are
        // still freed with the list.
        filters.Append(f);
        current = f;
        break;
      }
      case kEnabled:
        if (current) current->enabled = strcasecmp(value.c_str(), "yes") == 0;
        break;
      case kDescription:
        if (current) {
          current->description = value;
          current->hasDescription = true;
        }
        break;
      case kScriptName:
        if (current) current->scriptName = value;
        break;
      case kType:
        if (current) {
          current->type = atoi(value.c_str());
          // This is where Read creates a rule, so "type" has to come before "action",
          // "actionValue" and "condition", which are skipped while there is none. A second "type"
          // line for a rule filter replaces the rule and loses what had been read into it.
          if (!(current->type & kFilterScriptTypes)) {
            delete current->rule;
            current->rule = new (std::nothrow) MSG_Rule(current);
            if (!current->rule) return FilterError_OutOfMemory;
          }
        }
        break;
      case kAction:
        if (rule) rule->action = MSG_FilterActionFromKeyword(value.c_str());
        break;
      case kActionValue:
        if (!rule) break;
        // How the value is taken depends on the action and the version read so far, so "version"
        // and "action" must both come before "actionValue", as they do in what Write produces.
        if (rule->action == acMoveToFolder) {
          if (version >= 6) {
            // The prefix has seven characters, so "//imap:INBOX/Work" leaves the server name
            // "INBOX/Work", and the hook supplies the local path. A value without the prefix is
            // relative: "Lists/Dev" under "/home/u/Mail" becomes "/home/u/Mail/Lists/Dev".
            if (value.rfind("//imap:", 0) == 0) {
              rule->onlineName = value.substr(7);
              rule->targetPath =
                  gHooks.imapPathOfName ? gHooks.imapPathOfName(master, folder, rule->onlineName.c_str()) : "";
            } else {
              rule->targetPath = mailDir + "/" + value;
            }
          } else {
            char* imapDir = XP_FileTypePath("", XPFile_ImapRoot);
            const std::string imapRoot = imapDir ? imapDir : "";
            free(imapDir);
            // Before version 6 the value may be a full path. One that starts with the mail
            // directory or the IMAP root is kept whole, and the hook is asked for its server name.
            // Another value is put under the mail directory, so "Lists" becomes
            // "/home/u/Mail/Lists".
            if (!StartsNoCase(value, mailDir) && !StartsNoCase(value, imapRoot)) {
              rule->targetPath = mailDir + "/" + value;
            } else {
              rule->targetPath = value;
              if (gHooks.imapNameOfPath) rule->onlineName = gHooks.imapNameOfPath(master, folder, value.c_str());
            }
          }
        } else if (rule->action == acChangePriority) {
          rule->priority = MSG_PriorityFromText(value.c_str());
        }
        break;
      case kCondition:
        if (rule) rule->ReadCondition(value.c_str());
        break;
      default: break;
    }
    if (c == EOF) break;
  }
  current = nullptr;
  return result;
}

// --- writing ---------------------------------------------------------------

int32_t MSG_FilterList::Write(std::string* text) const {
  const std::string mailDir = MailDirectory();
  std::string out;
  // This is 6 whatever version was read, since the lines below are written in that form.
  WriteLine(&out, "version", "6");
  WriteLine(&out, "logging", logging ? "yes" : "no");
  for (int i = 0; i < Count(); ++i) {
    const MSG_Filter* f = At(i);
    WriteLine(&out, "name", f->name);
    WriteLine(&out, "enabled", f->enabled ? "yes" : "no");
    if (f->hasDescription) WriteLine(&out, "description", f->description);
    WriteLine(&out, "type", std::to_string(f->type));
    // A script filter gets neither action nor condition lines, even if it has a rule.
    if (f->IsScript()) {
      WriteLine(&out, "scriptName", f->scriptName);
      continue;
    }
    const MSG_Rule* rule = f->rule;
    if (!rule) continue;
    WriteLine(&out, "action", MSG_FilterActionKeyword(rule->action));
    if (rule->action == acMoveToFolder && !rule->targetPath.empty()) {
      std::string value;
      // The slash test keeps a neighbour such as "/home/u/Mail2/x" from passing as part of
      // "/home/u/Mail", and the size test keeps out the directory itself and guards the index. For
      // "/home/u/Mail/Lists" the value written is "Lists".
      if (StartsNoCase(rule->targetPath, mailDir) && rule->targetPath.size() > mailDir.size() &&
          rule->targetPath[mailDir.size()] == '/') {
        value = rule->targetPath.substr(mailDir.size() + 1);
      } else {
        // A target outside the mail directory is written as a server folder. The stored name comes
        // first, and the hook is asked only when that is empty.
        std::string name = rule->onlineName;
        if (name.empty() && gHooks.imapNameOfPath)
          name = gHooks.imapNameOfPath(master, folder, rule->targetPath.c_str());
        value = "//imap:" + name;
      }
      WriteLine(&out, "actionValue", value);
    } else if (rule->action == acChangePriority) {
      char name[40];
      MSG_PriorityName(rule->priority, name, sizeof name);
      WriteLine(&out, "actionValue", name);
    }
    std::string condition;
    // One condition that cannot be written fails the whole list and leaves *text unchanged, so
    // Save returns before it opens a file.
    if (rule->WriteCondition(&condition) != FilterError_Success) return FilterError_SearchError;
    WriteLine(&out, "condition", condition);
  }
  *text = out;
  return FilterError_Success;
}

// The new text goes to a temporary file beside the target and is renamed over it only after all of
// it was written and synced, so a full disk or a crash midway leaves the old rules in place.
// Keeping both in one directory matters, because rename does not work across file systems.
int32_t MSG_FilterList::Save() {
  char* path = XP_FileTypePath(filePath.c_str(), fileKind);
  if (!path) return FilterError_OutOfMemory;
  const std::string target = path;
  free(path);
  std::string text;
  if (int32_t r = Write(&text)) return r;
  char temp[1200];
  snprintf(temp, sizeof temp, "%s.%d.%u", target.c_str(), static_cast<int>(getpid()), ++gTempCounter);
  FILE* f = fopen(temp, "wb+");
  if (!f) return FilterError_FileError;
  const bool wrote = fwrite(text.data(), 1, text.size(), f) == text.size();
  const bool flushed = fflush(f) == 0 && fsync(fileno(f)) == 0;
  // The file is closed even after a failed write, and the close is tested too, since it can be the
  // first to report a write error.
  const bool closed = fclose(f) == 0;
  if (!wrote || !flushed || !closed || rename(temp, target.c_str()) != 0) {
    unlink(temp);
    return FilterError_FileError;
  }
  // The hook runs only after the rename, so a listener that loads the rules again finds the new
  // file.
  if (gHooks.filtersChanged) gHooks.filtersChanged(master, folder);
  return FilterError_Success;
}

// --- the interface ---------------------------------------------------------

int32_t MSG_FilterListLoad(MSG_Master* master, int32_t type, void* pane, void* folder, MSG_FilterList** out) {
  if (type != filterListMail && type != filterListNews) return FilterError_InvalidFilterType;
  if (!out) return FilterError_NullPointer;
  *out = nullptr;
  auto* list = new (std::nothrow) MSG_FilterList;
  if (!list) return FilterError_OutOfMemory;
  list->master = master;
  list->pane = pane;
  list->folder = folder;
  list->fileKind = type == filterListNews ? XPFile_NewsRules : XPFile_MailRules;
  std::string migrateTo;
  std::string name;
  int kind = list->fileKind;
  // The hook may choose another name and kind for this folder, and may name a path to which the
  // rules should move. If it is unset or returns false, the name stays empty and the kind follows
  // the list type.
  if (gHooks.rulesFileOf && gHooks.rulesFileOf(master, folder, type, &name, &kind, &migrateTo)) {
    list->filePath = name;
    list->fileKind = kind;
  }
  *out = list;
  // The caller already has the list and owns it from here, even when an error is returned below.
  // It then holds whatever was read before the error, and MSG_FilterListDiscard frees it.
  char* path = XP_FileTypePath(list->filePath.c_str(), list->fileKind);
  if (!path) return FilterError_Success;
  FILE* f = fopen(path, "rb");
  struct stat st {};
  const bool exists = stat(path, &st) == 0;
  free(path);
  // A missing rules file means an empty list and is no error. A file that exists but cannot be
  // opened is reported.
  if (!exists) return FilterError_Success;
  if (!f) return FilterError_FileError;
  const int32_t r = list->Read(f);
  fclose(f);
  // A file of another version that read cleanly is rewritten as version 6;
  // one that failed part way is left as it is, so nothing after the error
  // is lost from the file.
  if (r == FilterError_Success && (list->version != 6 || !migrateTo.empty())) {
    // The path changes before the save, so the rules are written to the new place and the old file
    // is left alone. The caller gets the result of the read, not that of this save.
    if (!migrateTo.empty()) list->filePath = migrateTo;
    list->Save();
  }
  return r;
}

int32_t MSG_FilterListOpen(MSG_Master* master, int32_t type, MSG_FilterList** list) {
  return MSG_FilterListLoad(master, type, nullptr, nullptr, list);
}
int32_t MSG_FilterListOpenForPane(void* pane, MSG_Master* master, void* folder, int32_t type, MSG_FilterList** list) {
  return MSG_FilterListLoad(master, type, pane, folder, list);
}
int32_t MSG_FilterListOpenForFolder(MSG_Master* master, void* folder, int32_t type, MSG_FilterList** list) {
  return MSG_FilterListLoad(master, type, nullptr, folder, list);
}

// The list is freed only when the save succeeds, and the pointer is dead after that. On failure
// the caller still owns it and can try again or discard it.
int32_t MSG_FilterListSaveAndFree(MSG_FilterList* list) {
  if (!list) return FilterError_NullPointer;
  const int32_t r = list->Save();
  if (r == FilterError_Success) delete list;
  return r;
}

int32_t MSG_FilterListDiscard(MSG_FilterList* list) {
  if (!list) return FilterError_NullPointer;
  delete list;
  return FilterError_Success;
}

int32_t MSG_FilterListStore(MSG_FilterList* list) { return list ? list->Save() : FilterError_NullPointer; }

int32_t MSG_FilterListCount(MSG_FilterList* list, int32_t* count) {
  if (!list || !count) return FilterError_NullPointer;
  *count = list->Count();
  return FilterError_Success;
}

int32_t MSG_FilterListItem(MSG_FilterList* list, int32_t index, MSG_Filter** filter) {
  if (!list || !filter) return FilterError_NullPointer;
  if (!list->filters.IsValidIndex(index)) return FilterError_InvalidIndex;
  *filter = list->At(index);
  return FilterError_Success;
}

// The list takes over the new filter but does not free the one it replaces. A caller that wants to
// free or keep the old one must fetch it with MSG_FilterListItem first.
int32_t MSG_FilterListReplace(MSG_FilterList* list, int32_t index, MSG_Filter* filter) {
  if (!list || !filter) return FilterError_NullPointer;
  if (!list->filters.IsValidIndex(index)) return FilterError_InvalidIndex;
  list->filters.SetItem(index, filter);
  filter->list = list;
  return FilterError_Success;
}

// The filter is taken out and not freed, so whoever holds its pointer becomes responsible for it.
int32_t MSG_FilterListRemove(MSG_FilterList* list, int32_t index) {
  if (!list) return FilterError_NullPointer;
  if (!list->filters.IsValidIndex(index)) return FilterError_InvalidIndex;
  list->filters.RemoveItems(index, 1);
  return FilterError_Success;
}

int32_t MSG_FilterListInsert(MSG_FilterList* list, int32_t index, MSG_Filter* filter) {
  if (!list || !filter) return FilterError_NullPointer;
  // An index equal to the count is allowed and appends: in a list of three filters, 3 is valid
  // here but not in MSG_FilterListItem.
  if (index < 0 || index > list->Count()) return FilterError_InvalidIndex;
  list->filters.InsertItems(index, filter, 1);
  filter->list = list;
  return FilterError_Success;
}

// Direction 0 swaps the filter with the one before it, 1 with the one after. The order matters
// because the first rule that matches a message ends the run.
int32_t MSG_FilterListShift(MSG_FilterList* list, int32_t index, int32_t direction) {
  if (!list) return FilterError_NullPointer;
  if (!list->filters.IsValidIndex(index)) return FilterError_InvalidIndex;
  if (direction != 0 && direction != 1) return FilterError_InvalidMotion;
  const int other = direction == 0 ? index - 1 : index + 1;
  // Moving the first filter up or the last one down counts as success and changes nothing.
  if (!list->filters.IsValidIndex(other)) return FilterError_Success;
  void* a = list->filters.Item(index);
  list->filters.SetItem(index, list->filters.Item(other));
  list->filters.SetItem(other, a);
  return FilterError_Success;
}

int32_t MSG_FilterListSetLogging(MSG_FilterList* list, bool on) {
  if (!list) return FilterError_NullPointer;
  list->logging = on;
  return FilterError_Success;
}

bool MSG_FilterListLogging(MSG_FilterList* list) { return list && list->logging; }

int32_t MSG_FilterNew(int32_t type, const char* name, MSG_Filter** filter) {
  if (!name || !filter) return FilterError_NullPointer;
  auto* f = new (std::nothrow) MSG_Filter(type, name);
  if (!f) return FilterError_OutOfMemory;
  // Only the rule types get a rule; for a filter without one, MSG_FilterRuleOf answers
  // FilterError_NotRule.
  if (type & kFilterRuleTypes) {
    f->rule = new (std::nothrow) MSG_Rule(f);
    if (!f->rule) {
      delete f;
      return FilterError_OutOfMemory;
    }
  }
  *filter = f;
  return FilterError_Success;
}

int32_t MSG_FilterFree(MSG_Filter* filter) {
  if (!filter) return FilterError_NullPointer;
  delete filter;
  return FilterError_Success;
}

int32_t MSG_FilterKind(MSG_Filter* filter, int32_t* type) {
  if (!filter || !type) return FilterError_NullPointer;
  *type = filter->type;
  return FilterError_Success;
}

int32_t MSG_FilterSetEnabled(MSG_Filter* filter, bool on) {
  if (!filter) return FilterError_NullPointer;
  filter->enabled = on;
  return FilterError_Success;
}

int32_t MSG_FilterEnabled(MSG_Filter* filter, bool* on) {
  if (!filter || !on) return FilterError_NullPointer;
  *on = filter->enabled;
  return FilterError_Success;
}

int32_t MSG_FilterRuleOf(MSG_Filter* filter, MSG_Rule** rule) {
  if (!filter || !rule) return FilterError_NullPointer;
  if (filter->IsScript() || !filter->rule) return FilterError_NotRule;
  *rule = filter->rule;
  return FilterError_Success;
}

// The pointer goes into the filter's own string, so it is good until the script name is set again
// or the filter is freed. The same holds for the name and the description.
int32_t MSG_FilterScriptOf(MSG_Filter* filter, const char** name) {
  if (!filter || !name) return FilterError_NullPointer;
  if (!filter->IsScript()) return FilterError_NotScript;
  *name = filter->scriptName.c_str();
  return FilterError_Success;
}

int32_t MSG_FilterSetScript(MSG_Filter* filter, const char* name) {
  if (!filter || !name) return FilterError_NullPointer;
  filter->scriptName = name;
  return FilterError_Success;
}

int32_t MSG_FilterNameOf(MSG_Filter* filter, const char** name) {
  if (!filter || !name) return FilterError_NullPointer;
  *name = filter->name.c_str();
  return FilterError_Success;
}

int32_t MSG_FilterSetName(MSG_Filter* filter, const char* name) {
  if (!filter || !name) return FilterError_NullPointer;
  filter->name = name;
  return FilterError_Success;
}

int32_t MSG_FilterDescriptionOf(MSG_Filter* filter, const char** description) {
  if (!filter || !description) return FilterError_NullPointer;
  *description = filter->hasDescription ? filter->description.c_str() : nullptr;
  return FilterError_Success;
}

int32_t MSG_FilterSetDescription(MSG_Filter* filter, const char* description) {
  if (!filter) return FilterError_NullPointer;
  // Null removes the description, and Write then leaves its line out. An empty string still counts
  // as a description and is written as an empty value.
  filter->hasDescription = description != nullptr;
  filter->description = description ? description : "";
  return FilterError_Success;
}

int32_t MSG_RuleAppendTerm(MSG_Rule* rule, int32_t attribute, int32_t op, const MSG_SearchTermValue* value, bool isAnd,
                           const char* headerName) {
  if (!rule) return FilterError_NullPointer;
  return MSG_AddTermToArray(&rule->terms, attribute, op, value, isAnd, headerName) == SearchError_Success
             ? FilterError_Success
             : FilterError_OutOfMemory;
}

int32_t MSG_RuleTermCount(MSG_Rule* rule, int32_t* count) {
  if (!rule || !count) return FilterError_NullPointer;
  *count = rule->terms.Count();
  return FilterError_Success;
}

int32_t MSG_RuleTermAt(MSG_Rule* rule, int32_t index, int32_t* attribute, int32_t* op, MSG_SearchTermValue* value,
                       bool* isAnd, const char** headerName) {
  if (!rule) return FilterError_NullPointer;
  if (!rule->terms.IsValidIndex(index)) return FilterError_InvalidIndex;
  const MSG_SearchTerm* t = rule->terms.TermAt(index);
  if (attribute) *attribute = t->attribute;
  if (op) *op = t->op;
  // This copies the structure but not what it points to: a string in it still belongs to the term,
  // so the caller must neither free it nor use it after the rule is gone.
  if (value) *value = t->value;
  if (isAnd) *isAnd = t->isAnd != 0;
  if (headerName) *headerName = t->headerName;
  return FilterError_Success;
}

// Rules store no scope; the functions that apply a list build one for the folder at hand. This
// call and the next check their pointers and change nothing.
int32_t MSG_RuleScopeSet(MSG_Rule* rule, void* scope) {
  return rule && scope ? FilterError_NotSupported : FilterError_NullPointer;
}
int32_t MSG_RuleScopeGet(MSG_Rule* rule, void** scope) {
  return rule && scope ? FilterError_NotSupported : FilterError_NullPointer;
}

int32_t MSG_RuleSetAction(MSG_Rule* rule, int32_t action, const void* value) {
  if (!rule) return FilterError_NullPointer;
  // A priority travels in the pointer itself: priority 5 is passed as the pointer value 5. A
  // priority of 0 looks the same as null and is refused.
  if ((action == acMoveToFolder || action == acChangePriority) && !value) return FilterError_NullPointer;
  rule->action = action;
  if (action == acMoveToFolder) rule->SetMoveTarget(static_cast<const char*>(value), nullptr);
  else if (action == acChangePriority) rule->priority = static_cast<int32_t>(reinterpret_cast<intptr_t>(value));
  return FilterError_Success;
}

int32_t MSG_RuleActionOf(MSG_Rule* rule, int32_t* action, const void** value) {
  if (!rule || !action) return FilterError_NullPointer;
  *action = rule->action;
  // For an action without a value, *value stays as the caller left it, so the action has to be
  // looked at first. A move gives a pointer into the rule, good until its target changes.
  if (value) {
    if (rule->action == acMoveToFolder) *value = rule->targetPath.c_str();
    else if (rule->action == acChangePriority) *value = reinterpret_cast<const void*>(intptr_t{rule->priority});
  }
  return FilterError_Success;
}

// On entry *count is the room in items, and on return the number filled in. Actions that do not
// fit are left out without an error.
int32_t MSG_FilterActionMenu(int32_t type, MSG_RuleMenuItem* items, int32_t* count) {
  if (!items || !count) return FilterError_NullPointer;
  int32_t n = 0;
  for (const ActionEntry& a : kActions) {
    if (n >= *count) break;
    if (!(a.types & type)) continue;
    items[n].attrib = static_cast<int16_t>(a.code);
    snprintf(items[n].name, sizeof items[n].name, "%s", a.label);
    ++n;
  }
  *count = n;
  return FilterError_Success;
}

const char* MSG_FilterActionLabel(int32_t action) {
  for (const ActionEntry& a : kActions)
    if (a.code == action) return a.label;
  return "";
}

const char* MSG_FilterActionKeyword(int32_t action) {
  for (const ActionEntry& a : kActions)
    if (a.code == action) return a.keyword;
  return "";
}

// The match is exact, case included, unlike that of the keys in the rules file. A null or unknown
// keyword gives acNone.
int32_t MSG_FilterActionFromKeyword(const char* keyword) {
  for (const ActionEntry& a : kActions)
    if (keyword && strcmp(a.keyword, keyword) == 0) return a.code;
  return acNone;
}

int32_t MSG_FilterActionValueKind(int32_t action) {
  return action == acMoveToFolder || action == acChangePriority ? 2 : 4;
}

int32_t MSG_FilterPriorityMenu(int32_t action, MSG_FilterPriorityItem* items, int32_t* count) {
  if (!items || !count) return FilterError_NullPointer;
  if (action != acChangePriority) {
    *count = 0;
    return FilterError_NoPriorityMenu;
  }
  int32_t n = 0;
  // The priorities run from 1 to 6. With room for four, the caller gets 1 to 4, a *count of 4 and
  // the return value 6; with room for six or more, the return value is 1.
  for (int32_t p = 1; p <= 6 && n < *count; ++p, ++n) {
    items[n].attrib = static_cast<int16_t>(p);
    MSG_PriorityName(p, items[n].name, sizeof items[n].name);
    items[n].isEnabled = 1;
  }
  const bool all = n == 6;
  *count = n;
  return all ? 1 : 6;
}

// --- applying the Inbox list -------------------------------------------------

namespace {

// The filter must have a rule, because the action is read from it. The target is null for an
// action that names no folder, and the "mailbox:" line is then left out. A log that cannot be
// opened is passed over, so logging never stops the filtering.
void Log(MSG_FilterList* list, MSG_Filter* filter, MailMessageHdr* record, MailDB* summary, const char* target) {
  if (!list->logging) return;
  FILE* f = XP_FileOpenByType("", XPFile_MailFilterLog, "a");
  if (!f) return;
  char author[512], subject[512], id[256];
  record->AuthorText(author, sizeof author, summary->Database());
  record->SubjectText(subject, sizeof subject, true, summary->Database());
  record->MessageIdText(id, sizeof id, summary->Database());
  const time_t date = MSG_TimeOfValue(record->Date());
  struct tm parts {};
  char when[64] = "";
  if (localtime_r(&date, &parts)) strftime(when, sizeof when, "%c", &parts);
  fprintf(f, "Applied filter \"%s\" to message from %s - %s at %s\n", filter->name.c_str(), author, subject, when);
  fprintf(f, "Action = %s %s\n\n", MSG_FilterActionLabel(filter->rule->action), target ? target : "");
  if (target) fprintf(f, "mailbox:%s?id=%s\n", target, id);
  fclose(f);
}

// The built-in filter that files return receipts into the Sent folder,
// tried before the user's; null when receipts stay where they arrive.
std::unique_ptr<MSG_Filter> ReceiptFilter(MSG_FilterList* list) {
  int32_t wanted = 0;
  if (PREF_ReadInt("mail.incorporate.return_receipt", &wanted) != PREF_NOERROR || wanted != 1) return nullptr;
  const std::string sent = gHooks.sentPath ? gHooks.sentPath(list->master) : "";
  if (sent.empty()) return nullptr;
  auto filter = std::make_unique<MSG_Filter>(filterInboxRule, "receipt");
  filter->enabled = true;
  filter->description = "incorporate mdn report";
  filter->hasDescription = true;
  filter->list = list;
  // The filter owns the rule from here, so the early return below frees both.
  filter->rule = new MSG_Rule(filter.get());
  // Both terms are joined by AND on the same header, so Content-Type must contain the two texts
  // together. A delivery failure is a multipart/report as well, but names another report type and
  // is not filed.
  for (const char* text : {"multipart/report", "disposition-notification"}) {
    MSG_SearchTermValue value{};
    value.attribute = attribOtherHeader;
    value.u.string = const_cast<char*>(text);
    if (MSG_RuleAppendTerm(filter->rule, attribOtherHeader, opContains, &value, true, "Content-Type") !=
        FilterError_Success)
      return nullptr;
  }
  filter->rule->action = acMoveToFolder;
  filter->rule->targetPath = sent;
  return filter;
}

}  // namespace

int32_t MSG_ApplyFiltersToNewMail(ParseNewMailState* parser, MSG_FilterList* list, MailMessageHdr* record,
                                  MailDB* summary, bool* moved, bool* markRead) {
  // The outputs are set before the pointers are checked, so the caller can read them even after an
  // error.
  if (moved) *moved = false;
  if (markRead) *markRead = false;
  if (!parser || !list || !record || !summary) return FilterError_NullPointer;
  const std::string& headers = parser->Message().HeaderBlock();
  // The folder being filled is the parser's Inbox.
  MSG_ScopeFolder inbox;
  inbox.path = summary->FolderPath() ? summary->FolderPath() : "";
  MSG_ScopeTerm scope(nullptr, scopeMailFolder, inbox);
  std::unique_ptr<MSG_Filter> receipt = ReceiptFilter(list);
  // Index -1 stands for the receipt filter. It is not in the list, so it is not counted or saved
  // with the user's filters.
  const int first = receipt ? -1 : 0;
  for (int i = first; i < list->Count(); ++i) {
    MSG_Filter* filter = i < 0 ? receipt.get() : list->At(i);
    if (!filter->enabled) continue;
    if (filter->type == filterInboxJavaScript) {
      bool scriptMoved = false;
      // A script that succeeds ends the run, and *moved takes its answer. After one that fails,
      // the next filter is tried.
      if (MSG_RunMailScriptFilter(parser, filter, record, summary, &scriptMoved) == SearchError_Success) {
        if (moved) *moved = scriptMoved;
        return FilterError_Success;
      }
      continue;
    }
    if (filter->type != filterInboxRule || !filter->rule) continue;
    MSG_Rule* rule = filter->rule;
    if (MSG_MatchTermsForFilter(record, &rule->terms, &scope, summary, headers.data(),
                                static_cast<int32_t>(headers.size())) != SearchError_Success)
      continue;
    switch (rule->action) {
      case acChangePriority:
        record->SetPriority(rule->priority);
        Log(list, filter, record, summary, nullptr);
        break;
      case acDelete:
      case acMoveToFolder: {
        std::string target = rule->targetPath;
        // Asked for and not yet read: the sender learns it went unread.
        const bool receipt = rule->action == acDelete && (record->FlagBits() & msgflag::kReceiptWanted) &&
                             !(record->FlagBits() & msgflag::kRead);
        if (rule->action == acDelete) {
          bool gone = false;
          // When the parser deals with the deletion itself, the Trash is not used and the receipt
          // hook is not called; *moved then says whether the message is gone.
          if (parser->DeleteOnServer(record, &gone)) {
            if (moved) *moved = gone;
            Log(list, filter, record, summary, nullptr);
            break;
          }
          // The Trash is looked for in three places in turn: the parser, the hook, and last a
          // "Trash" folder in the mail directory.
          target = parser->FilterTrashPath();
          if (target.empty() && MSG_GetFilterHooks().trashPath) target = MSG_GetFilterHooks().trashPath(list->master);
          if (target.empty()) target = MailDirectory() + "/Trash";
          // The need for a receipt was worked out above from the flags as they were. Setting this
          // flag any earlier would make each deleted message look read and suppress the receipt.
          record->OrFlags(msgflag::kRead);
        }
        // With no target, or when the target is the folder being filled, nothing is moved or
        // logged. The filter still counts as the match and ends the run.
        if (target.empty() || target == inbox.path) break;
        if (receipt && MSG_GetFilterHooks().deletedReceipt) MSG_GetFilterHooks().deletedReceipt(parser, record);
        const int result = parser->MoveIncorporatedMessage(record, summary, target.c_str());
        if (result == kFilterTargetGone && rule->action == acMoveToFolder) {
          // The folder went without the filter learning of it: the filter
          // stops, and the message stays where the user will see it.
          filter->enabled = false;
          list->Save();
          if (MSG_GetFilterHooks().targetGone)
            MSG_GetFilterHooks().targetGone(parser, filter->name.c_str(), target.c_str());
          break;
        }
        if (result == 0 && moved) *moved = true;
        // A queued move is logged like a finished one, but *moved stays false for it.
        if (result == 0 || result == kFilterMoveQueued) Log(list, filter, record, summary, target.c_str());
        break;
      }
      case acMarkRead:
        // The record is not changed here; marking it read is left to the caller, who learns of it
        // through this flag.
        if (markRead) *markRead = true;
        Log(list, filter, record, summary, nullptr);
        break;
      case acKillThread:
        record->OrFlags(msgflag::kIgnored);
        Log(list, filter, record, summary, nullptr);
        break;
      case acWatchThread:
        record->OrFlags(msgflag::kWatched);
        Log(list, filter, record, summary, nullptr);
        break;
      default: break;
    }
    // The first rule whose terms match ends the run, even if its action changed nothing, so the
    // order of the list decides between overlapping filters.
    return FilterError_Success;
  }
  return FilterError_Success;
}

int32_t MSG_ApplyFiltersToNewNews(MSG_FilterList* list, NeoMessageHdr* header, MessageDB* summary, const char* group,
                                  bool* drop) {
  if (drop) *drop = false;
  if (!list || !header || !summary) return FilterError_NullPointer;
  MSG_ScopeFolder folder;
  folder.folder = summary->GetFolder();
  folder.isNews = true;
  folder.name = group ? group : "";
  MSG_ScopeTerm scope(nullptr, scopeNewsgroup, folder);
  for (int i = 0; i < list->Count(); ++i) {
    MSG_Filter* filter = list->At(i);
    if (!filter->enabled) continue;
    if (filter->type == filterNewsJavaScript) {
      MSG_RunNewsScriptFilter(filter, header, summary, group);
      continue;  // whatever the script did, the next filter is tried
    }
    if (filter->type != filterNewsRule || !filter->rule) continue;
    MSG_Rule* rule = filter->rule;
    if (MSG_MatchTermsForSearch(header, &rule->terms, &scope, summary) != SearchError_Success) continue;
    switch (rule->action) {
      case acChangePriority: header->SetPriority(rule->priority); break;
      case acDelete:
        // The header is not removed here: the caller has to act on this flag.
        if (drop) *drop = true;
        break;
      // Both flags change in one call, so the article does not stay marked new once it is read.
      case acMarkRead: header->SetFlags((header->FlagBits() | msgflag::kRead) & ~msgflag::kNew); break;
      case acKillThread: header->SetFlags(header->FlagBits() | msgflag::kIgnored); break;
      case acWatchThread: header->SetFlags(header->FlagBits() | msgflag::kWatched); break;
      // A move ends up here and does nothing, in keeping with kActions, which offers it for the
      // Inbox types only. The match still ends the run.
      default: break;
    }
    return FilterError_Success;
  }
  return FilterError_Success;
}
