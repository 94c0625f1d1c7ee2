/*
 * Stands in for the rest of the program while calendar forms are tested. Install fills a host
 * table with the functions below and hands it to the calendar library, whose calls then land here.
 * What they receive is written to the one shared g_host, which tests read and adjust through
 * TheHost. Install must run before a test sets preferences, since it replaces g_host as a whole.
 */
#include "calendar/services/tests/form_test_util.h"

#include <cstdlib>
#include <cstring>

#include "net/netstream.h"
#include "net/neturl.h"

namespace formtest {

namespace {

Host g_host;
ViewContextOps g_ops{};
ViewContext g_context{};

char* Register(CalvixCallbackFunction, void*) {
  ++g_host.registrations;
  return strdup("internal-callback-handler:7/form");
}

int PostMail(void*, const char* to, const char* subject, const char* headers, const char* body) {
  g_host.mails.push_back({to, subject, headers, body});
  // Runs after the mail is stored, so a submit made from the hook already finds this one in mails.
  if (g_host.duringPost) g_host.duringPost();
  return 0;
}

int GetCharPref(const char* name, char** value) {
  auto it = g_host.charPrefs.find(name);
  // An unset preference returns -1 and leaves *value untouched.
  if (it == g_host.charPrefs.end()) return -1;
  *value = strdup(it->second.c_str());
  return 0;
}

int GetBoolPref(const char* name, bool* value) {
  auto it = g_host.boolPrefs.find(name);
  if (it == g_host.boolPrefs.end()) return -1;
  *value = it->second;
  return 0;
}

void PlusToSpace(char* text) {
  for (; *text; ++text)
    if (*text == '+') *text = ' ';
}

// Decodes in place, which works because the output never outgrows the input: "%41b" becomes "Ab".
// A '%' with fewer than two characters after it is copied as it stands.
char* Unescape(char* text) {
  char* out = text;
  for (char* in = text; *in; ++in) {
    if (in[0] == '%' && in[1] && in[2]) {
      char hex[3] = {in[1], in[2], 0};
      *out++ = static_cast<char>(std::strtol(hex, nullptr, 16));
      in += 2;
    } else {
      *out++ = *in;
    }
  }
  *out = '\0';
  return text;
}

void* MainContext() { return &g_context; }

ViewContext g_window{};

void* NewURLRecord(const char*, int) {
  void* r = std::calloc(1, sizeof(URLRecord));
  g_host.records.push_back(r);
  return r;
}

char* ReplaceString(char** text, const char* value) {
  // The old text goes first, so value must not point into it.
  std::free(*text);
  *text = strdup(value);
  return *text;
}

void* FindNamed(void*, const char* name, int) {
  return g_host.windowOpen && g_host.windowName == name ? &g_window : nullptr;
}

void* NewWindow(void*, void*, const char* name, void*) {
  g_host.windowOpen = true;
  g_host.windowName = name;
  ++g_host.opened;
  return &g_window;
}

void RaiseWindow(void*) { ++g_host.raised; }
void CloseWindow(void*) { g_host.windowOpen = false; }

int PutBlock(void*, const char* bytes, int32_t length) {
  g_host.streamed.append(bytes, static_cast<size_t>(length));
  return length;
}

void Complete(void*) { ++g_host.completed; }

void* ParserStream(int, void*, void*, void*) {
  auto* s = static_cast<NetStream*>(std::calloc(1, sizeof(NetStream)));
  s->putBlock = PutBlock;
  s->complete = Complete;
  return s;
}

void ShowAlert(ViewContext*, const char* text) { g_host.alerts.push_back(text); }

}  // namespace

Host& TheHost() { return g_host; }

void Clear() {
  for (void* r : g_host.records) {
    // contentType is released with free, so it must come from malloc or strdup, as ReplaceString's
    // result does.
    std::free(static_cast<URLRecord*>(r)->contentType);
    std::free(r);
  }
  g_host.records.clear();
}

void Install() {
  // Must precede the reset of g_host, which would drop the only list of records still to be freed.
  Clear();
  g_host = Host();
  g_ops = ViewContextOps{};
  g_ops.showAlert = ShowAlert;
  g_context = ViewContext{};
  g_context.ops = &g_ops;
  // A local table is enough because CalvixInitialize copies it. Slots not set here stay null.
  CalvixHostCallbacks table{};
  table.registerCallbackURL = Register;
  table.postMail = PostMail;
  table.getCharPref = GetCharPref;
  table.getBoolPref = GetBoolPref;
  table.plusToSpace = PlusToSpace;
  table.unescapeURL = Unescape;
  table.mainContext = MainContext;
  table.newURLRecord = NewURLRecord;
  table.replaceString = ReplaceString;
  table.findNamedContext = FindNamed;
  table.newWindow = NewWindow;
  table.raiseWindow = RaiseWindow;
  table.closeWindow = CloseWindow;
  table.htmlParserStream = ParserStream;
  CalvixInitialize(&table);
}

}  // namespace formtest
