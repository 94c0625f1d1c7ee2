// Script filters on the preference engine's script context. One global
// "MessageFilters" object per filtering run holds the compiled
// "filters.js"; each call makes a fresh "mailMessage" or "newsMessage"
// object whose private data points at the message being filed.
#include "mail/store/msgscriptfilter.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgfilter.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/xp_file.h"
#include "script/jsapi.h"

namespace {

// Runs JavaScript filters on mail and news messages: a filter names a script function, which is
// called with one object standing for the message. Each run gets its context from Environment, has
// Compile load the script, builds a MailData or NewsData on the stack, attaches it to a new script
// object and calls the function. The object's hooks and methods reach that record through MailOf
// or NewsOf and note changes in it, which decide the return code. The global object, compile state
// and error reporter are shared between runs until MSG_EndScriptFiltering resets them.
struct MailData {
  MSG_Filter* filter = nullptr;
  MailMessageHdr* header = nullptr;
  MailDB* summary = nullptr;
  ParseNewMailState* parser = nullptr;
  std::vector<std::string> lines;
  // Set only when the parser reports a move as done, while changed is also set for a move that was
  // merely asked for.
  bool moved = false;
  bool changed = false;
};

// The news counterpart of MailData. It carries no parser and no header lines, because the news
// object offers neither a folder to assign nor header lookup by name.
struct NewsData {
  MSG_Filter* filter = nullptr;
  NeoMessageHdr* header = nullptr;
  MessageDB* summary = nullptr;
  std::string group;
  bool changed = false;
};

// The collector is given the address of this variable as a root, so it must be unpinned before the
// pointer is set to null.
ScriptObject* gGlobal = nullptr;
bool gCompiled = false;
// True means the next Compile reads the script file again. It goes false once the script has been
// evaluated, even with an error, so a broken script is not evaluated anew for each message.
bool gForce = true;
bool gReporterInstalled = false;
ScriptErrorReporter gPreviousReporter = nullptr;
bool gPageShown = false;
ViewContext* gContext = nullptr;
// Non-null only while a mail script function runs. Trace tests it, so trace calls made by
// top-level script code during Compile, or by a news filter, write nothing.
MailData* gCurrentMail = nullptr;

std::string HtmlEscape(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    switch (*p) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += *p;
    }
  }
  return out;
}

std::string MailDirectory() { return MSG_LocalMailDirectory(); }

// A value that cannot be converted gives the same empty string as an empty value, so callers
// cannot tell the two apart.
std::string ValueText(ScriptContext* cx, ScriptValue v) {
  ScriptString* s = js_ValueAsString(cx, v);
  return s ? js_StringBytesOrEmpty(s) : "";
}

// The text goes into a new script string, so callers may pass local buffers. False means the
// string could not be made, and the property hooks hand that on to the engine.
bool SetString(ScriptContext* cx, ScriptValue* vp, const std::string& text) {
  ScriptString* s = js_NewCopiedString(cx, text.c_str());
  if (!s) return false;
  *vp = js_StringValue(s);
  return true;
}

// Negative ids stay clear of the non-negative integers a script produces by indexing, such as
// message[0]. The property tables and the switches in the hooks must agree on them.
enum { kSubject = -1, kPriority = -2, kSender = -3, kRecipient = -4, kCc = -5, kRead = -6, kFolder = -7, kGroup = -8 };

MailData* MailOf(ScriptContext* cx, ScriptObject* obj);
NewsData* NewsOf(ScriptContext* cx, ScriptObject* obj);

// Does nothing because the private data is a record on the runner's stack, not memory the script
// object owns.
void FinalizeMail(ScriptContext*, ScriptObject*) {}

// Returns true in each case, so a move that fails does not stop the script; the outcome is read
// from d->moved. Naming the folder the message is already in succeeds without a move or a log
// line.
bool MoveTo(MailData* d, const std::string& path) {
  const char* current = d->summary->FolderPath();
  if (current && path == current) return true;
  if (d->parser->MoveIncorporatedMessage(d->header, d->summary, path.c_str()) == 0) {
    d->moved = true;
    FILE* log = XP_FileOpenByType("", XPFile_MailFilterLog, "a");
    if (log) {
      fprintf(log, "+Moving message from %s to %s\n", current ? current : "", path.c_str());
      fclose(log);
    }
  }
  return true;
}

// Answers reads of the kMailProps names. Without a record, or for a string id, it returns true
// with *vp untouched, so the header values that ResolveMail defines come back as they were stored.
bool GetMail(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  MailData* d = MailOf(cx, obj);
  if (!d || !js_IsInt(id)) return true;
  CNeoDatabase* db = d->summary->Database();
  switch (js_ValueToInt(id)) {
    case kSubject: {
      char b[1024];
      d->header->SubjectText(b, sizeof b, true, db);
      return SetString(cx, vp, b);
    }
    case kPriority: {
      char b[40];
      MSG_PriorityName(d->header->GetPriority(), b, sizeof b);
      return SetString(cx, vp, b);
    }
    case kSender: {
      char b[513];
      d->header->AuthorText(b, sizeof b, db);
      return SetString(cx, vp, b);
    }
    case kRecipient:
    case kCc: {
      // Both calls return heap strings that must be freed here, after SetString has made its copy;
      // a null result reads as an empty string.
      char* t = js_ValueToInt(id) == kRecipient ? d->header->RecipientsText(db) : d->header->CcText(db);
      const bool ok = SetString(cx, vp, t ? t : "");
      free(t);
      return ok;
    }
    case kRead: *vp = js_BoolValue((d->header->FlagBits() & msgflag::kRead) != 0); return true;
    case kFolder: {
      const std::string path = d->summary->FolderPath() ? d->summary->FolderPath() : "";
      const std::string dir = MailDirectory();
      // Shortens a path below the mail directory: with /u/mail as the directory, /u/mail/Lists/a
      // reads as "mailbox:Lists/a". SetMail accepts that form back. Other paths are returned
      // whole.
      if (!dir.empty() && path.rfind(dir, 0) == 0) {
        std::string rest = path.substr(dir.size());
        if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
        return SetString(cx, vp, "mailbox:" + rest);
      }
      return SetString(cx, vp, path);
    }
    default: return true;
  }
}

bool SetMail(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  MailData* d = MailOf(cx, obj);
  if (!d || !js_IsInt(id)) return true;
  switch (js_ValueToInt(id)) {
    case kRead: {
      bool on = false;
      js_ValueTruth(cx, *vp, &on);
      if (on) d->header->OrFlags(msgflag::kRead);
      else d->header->AndFlags(~msgflag::kRead);
      d->changed = true;
      return true;
    }
    case kPriority:
      d->header->SetPriority(MSG_PriorityFromText(ValueText(cx, *vp).c_str()));
      d->changed = true;
      return true;
    case kFolder: {
      std::string value = ValueText(cx, *vp);
      // Set before the move is tried, so assigning a folder counts as a change even when the move
      // fails or the message is already there.
      d->changed = true;
      if (value.rfind("mailbox:", 0) == 0) {
        value.erase(0, 8);
        // Only a relative name gets the mail directory in front: "mailbox:Lists/a" becomes
        // /u/mail/Lists/a, while "mailbox:/x/a" becomes /x/a. A value without the prefix is used
        // as given.
        if (value.empty() || value[0] != '/') {
          std::string dir = MailDirectory();
          if (!dir.empty() && dir.back() != '/') dir += '/';
          value = dir + value;
        }
      }
      return MoveTo(d, value);
    }
    default: return true;
  }
}

// Other names read from a message are its header lines.
bool ResolveMail(ScriptContext* cx, ScriptObject* obj, ScriptValue id) {
  MailData* d = MailOf(cx, obj);
  if (!d || !js_IsString(id)) return true;
  const std::string name = js_StringBytesOrEmpty(js_ValueToString(id));
  // These names belong to the object itself, so a header line such as "Priority:" must not be
  // defined over them. The comparison is case-sensitive: message.Subject is not in the list and is
  // looked up as a header line.
  static const char* const kOwn[] = {"subject", "priority", "sender", "recipient",  "cc",
                                     "read",    "folder",   "trash",  "killThread", "watchThread"};
  for (const char* own : kOwn)
    if (name == own) return true;
  std::string value;
  for (const std::string& line : d->lines) {
    // The size test makes name.size() a valid index, and the colon test keeps the name "To" from
    // matching a line that begins "Topic:". The first matching line wins, and only that one line
    // is used.
    if (line.size() > name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 &&
        line[name.size()] == ':') {
      value = line.substr(name.size() + 1);
      const size_t b = value.find_first_not_of(" \t");
      value = b == std::string::npos ? "" : value.substr(b);
      while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
      break;
    }
  }
  // A header the message does not have is defined as an empty string, so the script reads ""
  // instead of undefined. The definition is read-only and stays on this message's object.
  ScriptString* s = js_NewCopiedString(cx, value.c_str());
  if (!s) return false;
  return js_DefineByName(cx, obj, name.c_str(), js_StringValue(s), nullptr, nullptr,
                         SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr);
}

bool GetNews(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  NewsData* d = NewsOf(cx, obj);
  if (!d || !js_IsInt(id)) return true;
  CNeoDatabase* db = d->summary->Database();
  switch (js_ValueToInt(id)) {
    case kSubject: {
      char b[1024];
      d->header->SubjectText(b, sizeof b, true, db);
      return SetString(cx, vp, b);
    }
    case kSender: {
      char b[513];
      d->header->AuthorText(b, sizeof b, db);
      return SetString(cx, vp, b);
    }
    case kRead: *vp = js_BoolValue((d->header->FlagBits() & msgflag::kRead) != 0); return true;
    case kGroup: return SetString(cx, vp, d->group);
    default: return true;
  }
}

// Only "read" can be written on a news message; other ids are accepted and ignored, so the script
// carries on.
bool SetNews(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  NewsData* d = NewsOf(cx, obj);
  if (!d || !js_IsInt(id) || js_ValueToInt(id) != kRead) return true;
  bool on = false;
  js_ValueTruth(cx, *vp, &on);
  if (on) d->header->OrFlags(msgflag::kRead);
  else d->header->AndFlags(~msgflag::kRead);
  d->changed = true;
  return true;
}

const ScriptClass kFiltersClass = {"MessageFilters",
                                   0,
                                   js_StubPropertyHook,
                                   js_StubPropertyHook,
                                   js_StubPropertyHook,
                                   js_StubPropertyHook,
                                   js_StubEnumerateHook,
                                   js_StubResolveHook,
                                   js_StubConvertHook,
                                   js_StubFinalizeHook,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
// The hooks go by position: the third and fourth answer reads and writes, the sixth resolves names
// not yet defined, the eighth finalizes. MailOf compares objects with the address of this record,
// so the same record must be used wherever mail objects are made.
const ScriptClass kMailClass = {"MailMessage",
                                SCRIPT_CLASS_HAS_PRIVATE,
                                js_StubPropertyHook,
                                js_StubPropertyHook,
                                GetMail,
                                SetMail,
                                js_StubEnumerateHook,
                                ResolveMail,
                                js_StubConvertHook,
                                FinalizeMail,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr};
// Uses the stub resolve hook, so header lines cannot be read by name from a news message.
const ScriptClass kNewsClass = {"NewsMessage",
                                SCRIPT_CLASS_HAS_PRIVATE,
                                js_StubPropertyHook,
                                js_StubPropertyHook,
                                GetNews,
                                SetNews,
                                js_StubEnumerateHook,
                                js_StubResolveHook,
                                js_StubConvertHook,
                                js_StubFinalizeHook,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr};

// The class is checked before the cast because a script can call a method on an object of another
// kind, whose private data would be something else. The result is also null once the runner has
// detached its record.
MailData* MailOf(ScriptContext* cx, ScriptObject* obj) {
  return js_ObjClassRecord(obj) == &kMailClass ? static_cast<MailData*>(js_PrivateOf(cx, obj)) : nullptr;
}
NewsData* NewsOf(ScriptContext* cx, ScriptObject* obj) {
  return js_ObjClassRecord(obj) == &kNewsClass ? static_cast<NewsData*>(js_PrivateOf(cx, obj)) : nullptr;
}

// Marks the message read before moving it, so the flag is already on the header when the parser
// moves it. On an object that is not a live mail message it returns false, which tells the engine
// that the call failed.
bool Trash(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue*, ScriptValue*) {
  MailData* d = MailOf(cx, obj);
  if (!d) return false;
  std::string trash = MSG_GetFilterHooks().trashPath ? MSG_GetFilterHooks().trashPath(nullptr) : "";
  if (trash.empty()) trash = MailDirectory() + "/Trash";
  d->header->OrFlags(msgflag::kRead);
  d->changed = true;
  return MoveTo(d, trash);
}

// Serves both message classes, since MailOf and NewsOf each return null for the other's objects.
// It only adds the bit: killing a watched thread leaves the watched flag set.
bool ThreadFlag(ScriptContext* cx, ScriptObject* obj, uint32_t bit) {
  if (MailData* d = MailOf(cx, obj)) {
    d->header->OrFlags(bit);
    d->changed = true;
    return true;
  }
  if (NewsData* d = NewsOf(cx, obj)) {
    d->header->OrFlags(bit);
    d->changed = true;
    return true;
  }
  return false;
}
bool KillThread(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue*, ScriptValue*) {
  return ThreadFlag(cx, obj, msgflag::kIgnored);
}
bool WatchThread(ScriptContext* cx, ScriptObject* obj, unsigned, ScriptValue*, ScriptValue*) {
  return ThreadFlag(cx, obj, msgflag::kWatched);
}

bool Trace(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue*) {
  if (argc < 1) return false;
  const std::string text = ValueText(cx, argv[0]);
  if (text.empty() || !gCurrentMail) return true;
  if (FILE* log = XP_FileOpenByType("", XPFile_MailFilterLog, "a")) {
    fprintf(log, "jsfilter trace: %s\n", text.c_str());
    fclose(log);
  }
  return true;
}

// Each id leads to a case in GetMail. The read-only flag covers the names for which SetMail has no
// case, so a property made writable here needs one there too. The null row ends the table.
const ScriptPropertySpec kMailProps[] = {
    {"subject", kSubject, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"priority", kPriority, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"sender", kSender, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"recipient", kRecipient, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"cc", kCc, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"read", kRead, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"folder", kFolder, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr}};
const ScriptPropertySpec kNewsProps[] = {
    {"subject", kSubject, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"sender", kSender, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {"read", kRead, SCRIPT_PROP_ENUMERATE, nullptr, nullptr},
    {"group", kGroup, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr, nullptr},
    {nullptr, 0, 0, nullptr, nullptr}};
const ScriptFunctionSpec kMailFunctions[] = {{"trash", Trash, 0, 0, 0},
                                             {"killThread", KillThread, 0, 0, 0},
                                             {"watchThread", WatchThread, 0, 0, 0},
                                             {nullptr, nullptr, 0, 0, 0}};
const ScriptFunctionSpec kNewsFunctions[] = {
    {"killThread", KillThread, 0, 0, 0}, {"watchThread", WatchThread, 0, 0, 0}, {nullptr, nullptr, 0, 0, 0}};

void (*gPageSink)(ViewContext*, const char*) = nullptr;

void Reporter(ScriptContext*, const char* message, ScriptErrorReport* report) {
  if (gPageShown) return;
  // Set before the window is tested, so an error that occurs without a window also uses up the one
  // page of the run.
  gPageShown = true;
  if (!gContext) return;
  // The column is the distance of the error token from the start of the source line; -1 stands for
  // unknown and puts the marker at the end of the line.
  const std::string page = MSG_ScriptFilterErrorPage(
      message, report ? report->filename : nullptr, report ? report->lineno : 0, report ? report->linebuf : nullptr,
      report && report->linebuf && report->tokenptr ? static_cast<int32_t>(report->tokenptr - report->linebuf) : -1);
  if (gPageSink) gPageSink(gContext, page.c_str());
}

ScriptContext* Environment() {
  ScriptContext* cx = nullptr;
  if (!PREF_ConfigContext(&cx) || !cx) return nullptr;
  if (!gGlobal) {
    // The global is made once and pinned, because this C++ pointer alone would not keep it from
    // the collector. If a later setup step fails it is unpinned and nulled, so the next call
    // starts from the beginning.
    gGlobal = js_CreateObject(cx, &kFiltersClass, nullptr, nullptr);
    if (!gGlobal || !js_PinNamedRoot(cx, &gGlobal, "mail filters") || !js_InstallStandardClasses(cx, gGlobal) ||
        !js_PutFunction(cx, gGlobal, "trace", Trace, 1, 0)) {
      if (gGlobal) js_UnpinRoot(cx, &gGlobal);
      gGlobal = nullptr;
      return nullptr;
    }
  }
  if (!gReporterInstalled) {
    // The earlier reporter is kept so that MSG_EndScriptFiltering can put it back; the flag stops
    // a second call from saving Reporter as its own predecessor.
    gPreviousReporter = js_InstallErrorReporter(cx, Reporter);
    gReporterInstalled = true;
  }
  return cx;
}

bool Compile(ScriptContext* cx) {
  if (!gForce) return gCompiled;
  char* path = XP_FileTypePath("", XPFile_FilterScript);
  FILE* f = path ? fopen(path, "rb") : nullptr;
  std::string source;
  if (f) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) source.append(buffer, n);
    fclose(f);
  }
  // A script that cannot be opened or holds at most one byte counts as absent. This return comes
  // before gForce is cleared, so the next message looks for the file again.
  if (!f || source.size() <= 1) {
    free(path);
    return false;
  }
  ScriptValue rval = 0;
  gCompiled = js_EvalSourceBytes(cx, gGlobal, source.data(), source.size(), path, 1, &rval);
  gForce = false;
  free(path);
  return gCompiled;
}

}  // namespace

void MSG_SetScriptFilterContext(ViewContext* context) { gContext = context; }
void MSG_SetScriptFilterPageSink(void (*sink)(ViewContext*, const char* html)) { gPageSink = sink; }

std::string MSG_ScriptFilterErrorPage(const char* message, const char* file, unsigned line, const char* source,
                                      int32_t column) {
  std::string page =
      "<FONT SIZE=4>\n<B>JavaScript Mail Filter Error:</B><BR>"
      "Messages that would have ordinarily been modified by your JavaScript<BR>Filters have been placed, "
      "unmodified, in your Inbox.<BR><BR>";
  if (!file && !line && !source) return page + "<B>" + HtmlEscape(message) + ":</B>\n";
  if (file) page += "<A HREF=\"" + HtmlEscape(file) + "\">" + HtmlEscape(file) + "</A>, ";
  if (line) page += "<B>line " + std::to_string(line) + ":</B>";
  page += "<BR><BR>" + HtmlEscape(message) + ".</FONT><PRE><FONT SIZE=4>";
  if (source) {
    const std::string text = source;
    // An unknown or too large column falls back to the end of the line, which keeps both substr
    // calls in range.
    const size_t at =
        column >= 0 && static_cast<size_t>(column) <= text.size() ? static_cast<size_t>(column) : text.size();
    page += HtmlEscape(text.substr(0, at).c_str());
    page += "</FONT><FONT SIZE=4 COLOR=#ff2020>" + HtmlEscape(text.substr(at).c_str());
    page += "</FONT><FONT SIZE=4>\n";
    size_t col = 0;
    for (size_t i = 0; i < at; ++i) {
      // Pads with dots up to the caret, widening tabs to the next multiple of 8: a tab at column 3
      // gives (3 / 8 + 1) * 8 = 8, so five dots are added.
      const size_t next = text[i] == '\t' ? (col / 8 + 1) * 8 : col + 1;
      page.append(next - col, '.');
      col = next;
    }
    page += "<B>^</B>";
  }
  return page + "\n</FONT></PRE>";
}

int32_t MSG_RunMailScriptFilter(ParseNewMailState* parser, MSG_Filter* filter, MailMessageHdr* header, MailDB* summary,
                                bool* moved) {
  if (moved) *moved = false;
  if (!parser || !filter || !header || !summary) return 3;
  ScriptContext* cx = Environment();
  if (!cx || !Compile(cx)) return 3;
  MailData data;
  data.filter = filter;
  data.header = header;
  data.summary = summary;
  data.parser = parser;
  const std::string& block = parser->Message().HeaderBlock();
  for (size_t at = 0; at < block.size();) {
    size_t end = block.find('\n', at);
    // Each line keeps its newline, which ResolveMail strips later; a last line without one ends at
    // the end of the block.
    end = end == std::string::npos ? block.size() : end + 1;
    data.lines.push_back(block.substr(at, end - at));
    at = end;
  }
  ScriptObject* message = js_CreateObject(cx, &kMailClass, nullptr, gGlobal);
  // Defining the object on the pinned global also keeps it reachable for the collector while the
  // script runs.
  if (!message || !js_AttachPrivate(cx, message, &data) || !js_AddPropertyTable(cx, message, kMailProps) ||
      !js_AddFunctionTable(cx, message, kMailFunctions) ||
      !js_DefineByName(cx, gGlobal, "mailMessage", js_ObjectValue(message), nullptr, nullptr, 0, nullptr))
    return 3;
  gCurrentMail = &data;
  ScriptValue arg = js_ObjectValue(message), rval = 0;
  // The call's result is not used. A script that fails halfway still reports the changes it made
  // before the error.
  if (!filter->scriptName.empty()) js_InvokeMethodByName(cx, gGlobal, filter->scriptName.c_str(), 1, &arg, &rval);
  gCurrentMail = nullptr;
  // The record lives in this stack frame, but the script object can outlive it through the global.
  // Detaching makes later uses find null instead of a dangling pointer.
  js_AttachPrivate(cx, message, nullptr);
  if (moved) *moved = data.moved;
  return data.changed ? 1 : 24;
}

// Follows the same steps as the mail runner, but does not set gCurrentMail, so trace calls in news
// filters are not logged.
int32_t MSG_RunNewsScriptFilter(MSG_Filter* filter, NeoMessageHdr* header, MessageDB* summary, const char* group) {
  if (!filter || !header || !summary) return 3;
  ScriptContext* cx = Environment();
  if (!cx || !Compile(cx)) return 3;
  NewsData data;
  data.filter = filter;
  data.header = header;
  data.summary = summary;
  data.group = group ? group : "";
  ScriptObject* message = js_CreateObject(cx, &kNewsClass, nullptr, gGlobal);
  if (!message || !js_AttachPrivate(cx, message, &data) || !js_AddPropertyTable(cx, message, kNewsProps) ||
      !js_AddFunctionTable(cx, message, kNewsFunctions) ||
      !js_DefineByName(cx, gGlobal, "newsMessage", js_ObjectValue(message), nullptr, nullptr, 0, nullptr))
    return 3;
  ScriptValue arg = js_ObjectValue(message), rval = 0;
  if (!filter->scriptName.empty()) js_InvokeMethodByName(cx, gGlobal, filter->scriptName.c_str(), 1, &arg, &rval);
  js_AttachPrivate(cx, message, nullptr);
  return data.changed ? 1 : 24;
}

void MSG_EndScriptFiltering() {
  gPageShown = false;
  gForce = true;
  gCompiled = false;
  ScriptContext* cx = nullptr;
  if (!PREF_ConfigContext(&cx) || !cx) {
    gGlobal = nullptr;
    return;
  }
  if (gReporterInstalled) js_InstallErrorReporter(cx, gPreviousReporter);
  gReporterInstalled = false;
  // Unpinning takes the variable's address and must come before the pointer is cleared. The
  // collector runs last, when the global and the message objects hanging from it are no longer
  // rooted here.
  if (gGlobal) js_UnpinRoot(cx, &gGlobal);
  gGlobal = nullptr;
  js_RunCollector(cx);
}
