// mailcap entries and the external viewer stream. Entries are pushed at the
// head of one list (the latest of a type wins); the saver walks from the
// tail so the user's file is written in reading order.
#include "net/netmailcap.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/charcodeconv.h"
#include "net/netbuiltin.h"
#include "net/neterror.h"
#include "net/netfiletypes.h"
#include "net/netimage.h"
#include "net/netmime.h"
#include "net/netpac.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feplugins.h"
#include "runtime/rtprintf.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "runtime/xp_list.h"
#include "runtime/xp_str.h"

namespace {

// Reads mailcap files into a list of viewer entries, registers a converter or an external viewer
// for each entry whose test passes, and writes the user's entries back at the end. NET_InitMailcap
// starts the list, the global file is read before the user's, and NET_SaveMailcap writes and
// empties it. NET_ExternalViewerStream is the other half: it feeds a document to a viewer command,
// either through a pipe while it loads or from a spool file run once the load is complete.
const char kProgram[] = "corvanis";
// Owns its entries. Null until the first entry or NET_InitMailcap makes it, and null again after a
// save.
XPObjectList* gViewers = nullptr;

char* Copy(const std::string& s) { return strdup(s.c_str()); }

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The pointer is cleared so that a later adoption starts a new list.
void FreeList() {
  if (!gViewers) return;
  while (void* o = XP_ListPopFront(gViewers)) NET_FreeViewerEntry(static_cast<ViewerEntry*>(o));
  XP_ListFree(gViewers);
  gViewers = nullptr;
}

bool IsDirectory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Fields split at ";" with the escapes of the format applied.
std::vector<std::string> Fields(const std::string& text) {
  // Starting with one empty field means that fields[0] exists even for an empty text. "a\;b;c"
  // gives "a;b" and "c".
  std::vector<std::string> out(1);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      char next = text[++i];
      // An escaped percent sign is doubled, because the command is expanded later and "%%" comes
      // out there as one "%".
      out.back() += next == '%' ? std::string("%%") : std::string(1, next);
    } else if (c == ';') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  // A trailing "&" would put the viewer in the background inside the spool command, and the "rm"
  // after it would remove the file before the viewer had read it.
  for (std::string& f : out)
    if (!f.empty() && f.back() == '&') f.pop_back();
  return out;
}

// Ends the text with a newline if it has none, so the next entry starts on its own line. Null or
// empty text counts as written.
bool WriteText(FILE* f, const char* text) {
  if (!text || !*text) return true;
  size_t n = strlen(text);
  if (fwrite(text, 1, n, f) != n) return false;
  return text[n - 1] == '\n' || fputc('\n', f) != EOF;
}

}  // namespace

ViewerEntry* NET_NewViewerEntry() { return static_cast<ViewerEntry*>(calloc(1, sizeof(ViewerEntry))); }

// The list takes ownership of the entry.
void NET_AdoptViewerEntry(ViewerEntry* e) {
  if (!e) return;
  if (!gViewers) gViewers = XP_ListMake();
  if (gViewers) XP_ListPushFront(gViewers, e);
}

void NET_DeleteViewerEntry(ViewerEntry* e) {
  if (!e) return;
  // Unlinked before it is freed, so the list does not keep a dangling pointer. NET_FreeViewerEntry
  // alone suits an entry that was never adopted or is already popped.
  if (gViewers) XP_ListErase(gViewers, e);
  NET_FreeViewerEntry(e);
}

void NET_FreeViewerEntry(ViewerEntry* e) {
  if (!e) return;
  for (char* s : {e->type, e->command, e->test, e->description, e->label, e->flags, e->sourceText}) free(s);
  free(e);
}

XPObjectList* NET_ViewerEntryList() { return gViewers; }

// Compares types without regard to case and skips the probe itself, so an entry that is already
// listed can look for another of its type. The walk moves a local cursor and leaves the list head
// alone.
ViewerEntry* NET_FindViewerEntry(const ViewerEntry* probe) {
  if (!probe || !probe->type || !gViewers) return nullptr;
  XPObjectList* cursor = gViewers;
  while (void* o = XP_ListStepObject(&cursor)) {
    auto* e = static_cast<ViewerEntry*>(o);
    if (e != probe && e->type && XP_CompareNoCase(e->type, probe->type) == 0) return e;
  }
  return nullptr;
}

// Writes the clause with "%s" replaced by the file name: "test -f %s" with "/tmp/x" gives "test -f
// /tmp/x". False means that the result and its terminator do not fit in room, and out is then
// untouched.
bool NET_ExpandMailcapTest(char* out, size_t room, const char* clause, const char* fileName) {
  std::string s;
  const char* name = fileName ? fileName : "";
  for (const char* p = clause; *p; ++p) {
    if (*p != '%') {
      s += *p;
      continue;
    }
    char code = *++p;
    if (code == '%') {
      s += '%';
    } else if (code == 's') {
      s += name;
    } else if (code == 'F' || code == 'n') {
      fprintf(stderr, "metamail: Bad mailcap \"test\" clause: %s\n", clause);
      s += name;
    } else {
      fprintf(stderr, "%s: Ignoring unsupported format code in mailcap file: %%%c\n", kProgram, code);
      // A clause that ends in "%" has p on the terminator already; the loop's increment would step
      // past it.
      if (!code) break;
    }
  }
  if (s.size() + 1 > room) return false;
  memcpy(out, s.c_str(), s.size() + 1);
  return true;
}

// An entry without a test passes. Otherwise the shell command must exit with 0; a command that did
// not fit or could not be run fails.
bool NET_RunMailcapTest(const ViewerEntry* e) {
  if (!e->test) return true;
  char* temp = XP_MakeTempPath(XPFile_Temporary, "mc");
  char command[1024];
  // A test cut short could pass where the whole one fails: refuse it.
  bool fits = NET_ExpandMailcapTest(command, sizeof command, e->test, temp);
  int status = -1;
  if (fits) {
    // A wait interrupted by a signal is started again.
    do status = system(command);
    while (status == -1 && errno == EINTR);
  }
  if (temp) {
    // The name maker leaves a file behind, so it is removed whatever the test's result.
    unlink(temp);
    free(temp);
  }
  return fits && status == 0;
}

// The flags are looked at before the command, and the first match decides: built-in converter,
// plugin, save to disk, or nothing for "deleted". The image converter is copied out of its slot at
// this moment, so the image library must have installed its functions earlier.
void NET_RegisterMailcapViewer(const char* rawType, const char* command, const char* flags, int32_t bufferSize) {
  std::string type = Trim(rawType ? rawType : "");
  const char* t = type.c_str();
  auto is = [t](const char* name) { return XP_CompareNoCase(t, name) == 0; };
  if (flags && XP_CompareNoCase(flags, "internal") == 0) {
    if (is("text/html") || is("text/mdl")) NET_AddContentConverter(t, FO_PRESENT, nullptr, I18N_CharCodeConverter);
    else if (is("text/plain")) NET_AddContentConverter(t, FO_PRESENT, nullptr, NET_PlainTextConverter);
    else if (is("image/gif") || is("image/png"))
      NET_AddContentConverter(t, FO_PRESENT, nullptr, NET_Image().imageConverter);
    else if (is("image/x-xbitmap") || is("image/x-xbm") || is("image/xbm"))
      NET_AddContentConverter("image/x-xbitmap", FO_PRESENT, nullptr, NET_Image().imageConverter);
    else if (is("image/jpeg") || is("image/pjpeg"))
      NET_AddContentConverter("image/jpeg", FO_PRESENT, nullptr, NET_Image().imageConverter);
    else if (is("application/x-zq-proxy-autoconfig") || is("application/x-javascript-config"))
      NET_AddContentConverter(t, FO_PRESENT, nullptr, NET_ProxyAutoConfigConverter);
    else fprintf(stderr, "%s: Ignoring unsupported corvanis contenttype in user mailcap file.\n", kProgram);
    return;
  }
  // The prefix has 7 characters; what follows is the plugin's name, so "plugin:Foo" passes "Foo".
  if (flags && XP_CompareNoCaseN(flags, "plugin:", 7) == 0) {
    NPH_EnablePluginForType(t, flags + 7, true);
    return;
  }
  if (flags && (XP_CompareNoCase(flags, "save") == 0 || XP_CompareNoCase(flags, "plugin-error") == 0 ||
                XP_CompareNoCase(flags, "prompt") == 0)) {
    NET_AddContentConverter(t, FO_PRESENT, nullptr, fe_MakeSaveToDiskStream);
    return;
  }
  if (flags && XP_CompareNoCase(flags, "deleted") == 0) return;
  // HTML, mail and news messages do not get an external viewer from a mailcap command.
  if (!command || !*command || is("text/html") || is("message/rfc822") || is("message/news")) return;
  NET_RegisterExternalViewer(t, command, bufferSize);
}

// Reads one logical entry and returns false when the file has no more lines. The slot gathers the
// raw lines, comments included, until an entry takes them as its source text, so it must be kept
// from call to call.
bool NET_ReadMailcapEntry(FILE* f, std::string* slot, bool fromUserFile) {
  std::string text;
  char line[2048];
  bool any = false;
  while (fgets(line, sizeof line, f)) {
    any = true;
    *slot += line;
    if (line[0] == '#' || !line[0]) continue;
    size_t n = strlen(line);
    while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    // A backslash at the end joins the next line: "text/x; \" and "cat %s" are parsed as one
    // entry, while the slot keeps both lines as read.
    if (n && line[n - 1] == '\\') {
      line[n - 1] = 0;
      text += line;
      continue;
    }
    text += line;
    break;
  }
  if (!any) return false;
  std::string entry = Trim(text);
  // A blank line is no entry but not the end either. The slot is kept, so the blank line goes in
  // front of the next entry's source text.
  if (entry.empty()) return true;
  if (entry.find(';') == std::string::npos) {
    fprintf(stderr, "%s: Ignoring invalid mailcap entry: %s\n", kProgram, entry.c_str());
    slot->clear();
    return true;
  }
  std::vector<std::string> fields = Fields(entry);
  std::string type = Trim(fields[0]), command = fields.size() > 1 ? fields[1] : "";
  std::string test, description, flags;
  bool haveTest = false, haveDescription = false, haveFlags = false;
  int32_t bufferSize = 0;
  // Fields 0 and 1 are type and command; options follow in free order. One without "=" is passed
  // over, and of repeated options the last counts.
  for (size_t i = 2; i < fields.size(); ++i) {
    size_t eq = fields[i].find('=');
    if (eq == std::string::npos) continue;
    std::string name = Trim(fields[i].substr(0, eq)), value = fields[i].substr(eq + 1);
    const char* nm = name.c_str();
    if (XP_CompareNoCase(nm, "test") == 0) test = Trim(value), haveTest = true;
    else if (XP_CompareNoCase(nm, "description") == 0 || XP_CompareNoCase(nm, "label") == 0)
      description = Trim(value), haveDescription = true;
    else if (XP_CompareNoCase(nm, "stream-buffer-size") == 0)
      bufferSize = static_cast<int32_t>(strtol(Trim(value).c_str(), nullptr, 10));
    else if (XP_CompareNoCase(nm, "x-vellumo-flags") == 0) flags = value, haveFlags = true;
  }
  ViewerEntry* e = NET_NewViewerEntry();
  if (!e) return true;
  e->type = Copy(type);
  e->command = Copy(command);
  if (haveTest) e->test = Copy(test);
  if (haveDescription) e->description = Copy(description);
  if (haveFlags) e->flags = Copy(flags);
  e->streamBufferSize = bufferSize;
  e->fromUserFile = fromUserFile;
  if (fromUserFile && !slot->empty()) e->sourceText = Copy(*slot);
  slot->clear();
  // An entry whose test fails is not registered but still joins the list, so that saving does not
  // lose it.
  if (NET_RunMailcapTest(e)) {
    NET_RegisterMailcapViewer(e->type, e->command, e->flags, e->streamBufferSize);
    e->testPassed = 1;
  }
  // One entry per type is kept. The old one is deleted before the new one is adopted, which lets
  // the user's file replace an entry of the global one.
  if (ViewerEntry* old = NET_FindViewerEntry(e)) NET_DeleteViewerEntry(old);
  NET_AdoptViewerEntry(e);
  // Makes the type known to the file-type registry too; the new record is freed when one for the
  // same type is already there.
  if (TypeRecord* r = NET_NewTypeRecord()) {
    r->info.contentType = strdup(e->type);
    r->fromKeyValue = 1;
    if (NET_FindSameTypeRecord(r)) NET_FreeTypeRecord(r);
    else NET_AdoptTypeRecord(r);
  }
  return true;
}

int NET_ReadMailcapFile(const char* path, bool fromUserFile) {
  if (!path || IsDirectory(path)) return -1;
  FILE* f = fopen(path, "r");
  if (!f) return -1;
  // Shared by the calls below, so comment lines read before an entry are still there when it is
  // made.
  std::string slot;
  while (NET_ReadMailcapEntry(f, &slot, fromUserFile)) {
  }
  fclose(f);
  return -1;
}

void NET_InitMailcap(const char* userFile, const char* globalFile) {
  // Without a path this writes nothing and just frees the entries of an earlier start.
  NET_SaveMailcap(nullptr);
  gViewers = XP_ListMake();
  NET_RegisterBuiltinConverters();
  NET_RegisterExternalViewer("image/*", "xv %s", 0);
  NET_RegisterExternalViewer("audio/ulaw", "playulaw", 2000);
  NET_RegisterExternalViewer("video/mpeg", "mpeg_play %s >/dev/null 2>&1", 0);
  NET_RegisterExternalViewer("image/x-xwd", "xwud", 2000);
  if (globalFile) NET_ReadMailcapFile(globalFile, false);
  // Read last, so its entries displace the global file's entries of the same type.
  if (userFile) NET_ReadMailcapFile(userFile, true);
}

// Written to a new file beside the old, synced and renamed over it.
void NET_SaveMailcap(const char* path) {
  if (!gViewers) return;
  if (!path || !*path) {
    FreeList();
    return;
  }
  if (IsDirectory(path)) return;
  std::string temp = std::string(path) + ".new";
  FILE* f = fopen(temp.c_str(), "w");
  if (!f) return;
  bool ok = true;
  std::vector<ViewerEntry*> aside;
  // New entries are pushed at the front, so popping from the back gives the oldest first. User
  // entries are written at once, changed entries of other origin follow after them, and the rest
  // are freed unwritten.
  while (void* o = XP_ListPopBack(gViewers)) {
    auto* e = static_cast<ViewerEntry*>(o);
    if (e->fromUserFile) {
      // After a failed write no more text is written, but the loop goes on so that the entries are
      // still freed.
      ok = ok && WriteText(f, e->sourceText);
    } else if (e->modified) {
      aside.push_back(e);
      continue;
    }
    NET_FreeViewerEntry(e);
  }
  for (ViewerEntry* e : aside) {
    ok = ok && WriteText(f, e->sourceText);
    NET_FreeViewerEntry(e);
  }
  // The call stands before "&& ok" in these three lines, so each one runs even after an earlier
  // failure; the file must be closed in either case.
  ok = fflush(f) == 0 && ok;
  ok = fsync(fileno(f)) == 0 && ok;
  ok = fclose(f) == 0 && ok;
  // The old file is replaced once the new one is completely on disk; on failure it stays and the
  // partial copy is removed.
  if (ok) rename(temp.c_str(), path);
  else unlink(temp.c_str());
  XP_ListFree(gViewers);
  gViewers = nullptr;
}

// Takes pairs of a code letter and its text, ended by 0: "xv %s" with 's' and "/tmp/a" gives "xv
// /tmp/a". "%%" gives one "%", a null text gives nothing, and a code without a pair vanishes.
std::string NET_ExpandPercentCodes(const char* format, ...) {
  std::vector<std::pair<char, const char*>> codes;
  va_list ap;
  va_start(ap, format);
  while (int letter = va_arg(ap, int)) codes.emplace_back(static_cast<char>(letter), va_arg(ap, const char*));
  va_end(ap);
  std::string out;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    char code = *++p;
    if (!code) break;
    if (code == '%') {
      out += '%';
      continue;
    }
    for (const auto& c : codes)
      if (c.first == code) out += c.second ? c.second : "";
  }
  return out;
}

// Rates how likely the command runs its input as a script: 2 for a known shell, 1 for a possible
// interpreter, 0 otherwise. The first word loses its directory and whatever follows its leading
// letters, so "/usr/bin/perl5 -w" is looked up as "perl" and gives 1.
int NET_ViewerCommandLevel(const char* command, std::string* programOut) {
  std::string c = Trim(command ? command : "");
  c = c.substr(0, c.find_first_of(" \t"));
  size_t slash = c.rfind('/');
  if (slash != std::string::npos) c.erase(0, slash + 1);
  size_t letters = 0;
  while (letters < c.size() && isalpha(static_cast<unsigned char>(c[letters]))) ++letters;
  std::string program = c.substr(0, letters);
  if (programOut) *programOut = program;
  static const char* const kShells[] = {"ash", "bash",  "csh",  "jsh",  "ksh",  "pdksh",
                                        "sh",  "tclsh", "tcsh", "wish", "wksh", "zsh"};
  static const char* const kInterpreters[] = {"awk",   "e",      "ed",      "ex",     "gawk",   "m4",
                                              "sed",   "vi",     "emacs",   "lemacs", "xemacs", "temacs",
                                              "basic", "expect", "expectk", "perl",   "python", "rexx"};
  for (const char* s : kShells)
    if (program == s) return 2;
  for (const char* s : kInterpreters)
    if (program == s) return 1;
  // An unlisted name that ends in "sh" counts as a possible shell: "fish" gives 1. The three names
  // excluded here give 0.
  if (program.size() >= 3 && program.compare(program.size() - 2, 2, "sh") == 0 && program != "remsh" &&
      program != "rksh" && program != "rsh")
    return 1;
  return 0;
}

// ---- The external viewer stream ---------------------------------------------

namespace {

// State of one viewer stream, deleted by ViewerComplete or ViewerAbort. The piping flag decides
// how file is closed, pclose for a pipe and fclose for a spool file; tempPath and command are used
// for spooling.
struct ExternalViewerData {
  FILE* file = nullptr;
  bool piping = false;
  std::string tempPath;
  std::string command;
  std::string address;
  int32_t writeReady = 0;
  // As long as the load's own: a length beyond 32 bits is a server's too.
  int64_t written = 0;
  int64_t contentLength = 0;
  ViewContext* context = nullptr;
};

void Progress(ExternalViewerData* d, int32_t percent) {
  ViewContext* cx = d->context;
  if (cx && cx->ops && cx->ops->setProgressPercent) cx->ops->setProgressPercent(cx, percent);
}

int ViewerPut(void* data, const char* bytes, int32_t length) {
  auto* d = static_cast<ExternalViewerData*>(data);
  if (d->contentLength > 0) {
    d->written += length;
    // Capped because more bytes than announced may arrive: 300 of 1200 show 25, and 1500 of 1200
    // would show 125.
    Progress(d, static_cast<int32_t>(std::min<int64_t>(d->written * 100 / d->contentLength, 100)));
  }
  size_t n = fwrite(bytes, 1, length, d->file);
  return static_cast<int>(n);
}

unsigned ViewerReady(void* data) {
  auto* d = static_cast<ExternalViewerData*>(data);
  // A spool file takes bytes at once; a pipe can be full while the viewer is slow.
  if (!d->piping) return INT_MAX;
  pollfd p{fileno(d->file), POLLOUT, 0};
  int r;
  // The zero timeout asks without waiting, so a slow viewer does not hold up the main loop.
  // Answering 0 makes the sender try again later.
  do r = poll(&p, 1, 0);
  while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & POLLOUT) ? static_cast<unsigned>(d->writeReady) : 0;
}

std::string ShellWord(const std::string& s) {
  std::string out = "'";
  // A quote cannot be escaped inside single quotes, so it closes the word, adds an escaped quote
  // and opens it again: it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void ViewerComplete(void* data) {
  auto* d = static_cast<ExternalViewerData*>(data);
  Progress(d, 100);
  if (d->piping) {
    pclose(d->file);
  } else {
    size_t keep = 0;
    // The address is cut at the first character that is neither alphanumeric nor listed here, then
    // quoted as one shell word for "%u".
    while (keep < d->address.size() &&
           (isalnum(static_cast<unsigned char>(d->address[keep])) || strchr("#%&+-./:=?_~", d->address[keep])))
      ++keep;
    std::string address = ShellWord(d->address.substr(0, keep));
    std::string command = NET_ExpandPercentCodes(d->command.c_str(), 's', d->tempPath.c_str(), 'u', address.c_str(), 0);
    // Closing writes out the buffered bytes; the viewer started next must find the whole document
    // in the file.
    fclose(d->file);
    int s;
    do s = system(command.c_str());
    while (s == -1 && errno == EINTR);
  }
  delete d;
}

void ViewerAbort(void* data, int) {
  auto* d = static_cast<ExternalViewerData*>(data);
  Progress(d, 100);
  if (d->piping) {
    pclose(d->file);
  } else {
    fclose(d->file);
    // The command that ends with removing the spool file is not run on this path, so it is removed
    // here.
    unlink(d->tempPath.c_str());
  }
  delete d;
}

// The extension a spooled copy keeps: the last suffix, or the one before an
// encoding filter's suffix.
std::string SpoolExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  if (const char* const* suffixes = fe_EncodingFilterSuffixes()) {
    for (const char* const* s = suffixes; *s; ++s) {
      if (name.compare(dot, std::string::npos, *s) == 0) {
        // With ".gz" among the filter suffixes, "a.ps.gz" keeps ".ps" and "a.gz" keeps nothing. A
        // name whose dot stands first is handled apart, as dot - 1 would wrap around.
        size_t before = dot == 0 ? std::string::npos : name.rfind('.', dot - 1);
        if (before == std::string::npos) return {};
        std::string ext = name.substr(before, dot - before);
        return ext;
      }
    }
  }
  return name.substr(dot);
}

}  // namespace

NetStream* NET_ExternalViewerStream(OutputFormat, void* closure, URLRecord* record, ViewContext* context) {
  auto* viewer = static_cast<ExternalViewerClosure*>(closure);
  if (!viewer || !record || !record->address) return nullptr;
  char* partName = NET_Mime().fileNameOfPartUrl(record->address);
  // A part of a mail message has its own file name; otherwise the address path supplies it. It is
  // used for the spool file's extension.
  char* name = partName ? partName : NET_CopyURLParts(record->address, URL_PART_PATH);
  if (!name) return nullptr;
  std::string docName = name;
  free(name);
  const char* command = viewer->command ? viewer->command : "";
  std::string program;
  int level = NET_ViewerCommandLevel(command, &program);
  if (level > 0) {
    char* text = PR_PrintfNew(
        FE_MessageText(level == 2 ? kMsgExecutableScriptWarning : kMsgMaybeExecutableScriptWarning), program.c_str());
    // Refusal is the default: without a text, a context or a way to ask, the viewer is not
    // started.
    bool yes = text && context && context->ops && context->ops->askConfirm && context->ops->askConfirm(context, text);
    free(text);
    if (!yes) return nullptr;
  }
  auto* d = new ExternalViewerData;
  d->context = context;
  d->contentLength = record->contentLength;
  d->address = record->address;
  bool pipe = false;
  // Flags of 0 mean that the viewer needs a file. Otherwise an about: page is piped without a
  // question, and for the rest the user chooses: 1 pipes, 0 spools, other answers cancel the load.
  if (viewer->flags != 0) {
    if (NET_SchemeKind(record->address) == URL_ABOUT) {
      pipe = true;
    } else {
      int answer = fe_AskStreamingQuery(context);
      if (answer < 0 || answer > 1) {
        delete d;
        return nullptr;
      }
      pipe = answer == 1;
    }
  }
  if (pipe) {
    d->file = popen(command, "w");
    if (!d->file) {
      FE_ShowAlert(context, FE_MessageText(kMsgCannotInvokeExternalViewer));
      delete d;
      return nullptr;
    }
    d->piping = true;
    // The flags value doubles as the number of bytes offered to a ready pipe at a time.
    d->writeReady = viewer->flags;
    // A viewer that quits early then makes writes fail; by default the signal would end the whole
    // program. This holds for the process, not just this stream.
    signal(SIGPIPE, SIG_IGN);
  } else {
    std::string ext = SpoolExtension(docName);
    char* temp = XP_MakeTempPath(XPFile_Temporary, "VL");
    if (!temp) {
      delete d;
      return nullptr;
    }
    // The name maker reserves its name by making the file; a spool name with
    // the extension is a second file, and the reserved one must not stay.
    const std::string reserved = temp;
    free(temp);
    d->tempPath = reserved;
    if (!ext.empty()) {
      // Counting starts after the dot. The path goes unquoted into a shell command, so the
      // extension is cut at the first other character: ".ps;x" becomes ".ps".
      size_t keep = 1;
      while (keep < ext.size() && (isalnum(static_cast<unsigned char>(ext[keep])) || strchr("_+-", ext[keep]))) ++keep;
      d->tempPath += ext.substr(0, keep);
    }
    // The spool file is private and never follows a planted link.
    int fd = open(d->tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    d->file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (d->tempPath != reserved) unlink(reserved.c_str());
    if (!d->file) {
      // When fdopen fails, the descriptor is still open and belongs to this function.
      if (fd >= 0) close(fd);
      char* text = NET_ErrorMessageFor(-253, d->tempPath.c_str());
      FE_ShowAlert(context, text ? text : "");
      free(text);
      delete d;
      return nullptr;
    }
    char* tail = PR_PrintfNew("); rm %.200s )&", d->tempPath.c_str());
    // For path P, "xv %s" becomes "((xv %s); rm P )&", and with flags set "playulaw" becomes
    // "((cat %s | playulaw); rm P )&". "%s" is filled in at completion. The final "&" lets system
    // return at once, while the file is removed after the viewer ends.
    d->command = std::string("((") + (viewer->flags ? "cat %s | " : "") + command + (tail ? tail : "");
    free(tail);
  }
  // Without a known length no percentage can be worked out, so -1 is passed once and ViewerPut
  // reports nothing.
  if (record->contentLength <= 0) Progress(d, -1);
  NetStream* s =
      NET_MakeStream("Execute external viewer", ViewerPut, ViewerComplete, ViewerAbort, ViewerReady, d, context);
  // Closes the file or pipe, removes a spool file and deletes d, as no stream is there to do it
  // later.
  if (!s) ViewerAbort(d, -207);
  return s;
}
