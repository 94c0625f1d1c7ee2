// The text/calendar display class, the hand-off to the calendar services
// and the stand-alone calendar converter.
//
// The class collects a part's decoded lines and, once the part has ended,
// writes the page the services make of the whole text; until then it writes
// nothing. The services call the program only through the host table filled
// here the first time a calendar is converted; the table and the answer of
// the services' start-up are kept for the life of the process (main thread
// only, no locks).
#include "mime/mimecal.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "calendar/services/calvixentry.h"
#include "layout/layout.h"
#include "layout/pa_parse.h"
#include "mail/protocols/mailtopost.h"
#include "mime/mimeobj.h"
#include "net/nethelpers.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "net/protocols/internalurl.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_str.h"

namespace {

constexpr int32_t kCalendarStep = 512;

// --- the host table -----------------------------------------------------------

// The services' callbacks take their data as void*, the network library's
// as a URL record: each registered (function, data) pair gets one bridge,
// reused when the pair registers again so that the library still replaces
// the earlier address. A bridge lives as long as its registration.
struct CallbackBridge {
  CalvixCallbackFunction function;
  void* data;
};

std::map<std::pair<CalvixCallbackFunction, void*>, CallbackBridge*>& Bridges() {
  static auto* bridges = new std::map<std::pair<CalvixCallbackFunction, void*>, CallbackBridge*>;
  return *bridges;
}

void CallBridge(void* closure, const char* address, URLRecord* record) {
  auto* bridge = static_cast<CallbackBridge*>(closure);
  bridge->function(bridge->data, address, record);
}

char* RegisterCallback(CalvixCallbackFunction function, void* data) {
  if (!function) return nullptr;
  CallbackBridge*& bridge = Bridges()[{function, data}];
  if (!bridge) bridge = new CallbackBridge{function, data};
  return NET_RegisterCallbackURL(CallBridge, bridge);
}

int UnregisterCallback(CalvixCallbackFunction function, void* data) {
  auto it = Bridges().find({function, data});
  if (it == Bridges().end()) return -1;
  int status = NET_UnregisterCallbackURL(CallBridge, it->second);
  delete it->second;
  Bridges().erase(it);
  return status;
}

void* NewWindow(void* parent, void* record, const char* name, void* chrome) {
  return FE_NewWindowContext(static_cast<ViewContext*>(parent), static_cast<URLRecord*>(record), name,
                             static_cast<WindowChrome*>(chrome));
}

void* NewURLRecord(const char* address, int reloadMethod) { return NET_AllocURLRecord(address, reloadMethod); }

// The stream holds the record as long as it needs it; the caller's own
// reference, from NewURLRecord, goes here.
void* HtmlParserStream(int format, void* converterData, void* record, void* context) {
  auto* r = static_cast<URLRecord*>(record);
  void* stream = PARSE_HTMLConverter(format, converterData, r, static_cast<ViewContext*>(context));
  if (r) NET_ReleaseURLRecord(r);
  return stream;
}

int PostMail(void* context, const char* addresses, const char* subject, const char* headers, const char* body) {
  return NET_PostMailtoMessage(static_cast<ViewContext*>(context), addresses, subject, headers, body);
}

void CloseWindow(void* context) { FE_CloseContextWindow(static_cast<ViewContext*>(context)); }
void RaiseWindow(void* context) { fe_RaiseContextShell(static_cast<ViewContext*>(context)); }
void* MainContext() { return XP_SomeMainContext(); }

void* FindNamedContext(void* context, const char* name, int flag) {
  return XP_LookupNamedContext(static_cast<ViewContext*>(context), name, flag != 0);
}

// The locale data live in "nls" beside the program. Without a program
// directory nothing is written: "/nls" would name a directory of someone
// else.
void CopyNlsDataDirectory(char** buffer, int size) {
  if (!buffer || !*buffer || size <= 0) return;
  char* out = *buffer;
  FE_CopyProgramDir(out, static_cast<size_t>(size));
  size_t length = strnlen(out, static_cast<size_t>(size));
  if (length == 0 || length >= static_cast<size_t>(size)) {
    *out = '\0';
    return;
  }
  const char* tail = out[length - 1] == '/' ? "nls" : "/nls";
  if (length + strlen(tail) >= static_cast<size_t>(size)) {
    *out = '\0';
    return;
  }
  strcpy(out + length, tail);
}

CalvixHostCallbacks HostTable() {
  CalvixHostCallbacks t{};
  t.registerCallbackURL = RegisterCallback;
  t.unregisterCallbackURL = UnregisterCallback;
  t.copyURLParts = NET_CopyURLParts;
  t.newWindow = NewWindow;
  t.newURLRecord = NewURLRecord;
  t.htmlParserStream = HtmlParserStream;
  t.replaceString = XP_StrReplaceCopy;
  t.postMail = PostMail;
  t.closeWindow = CloseWindow;
  t.raiseWindow = RaiseWindow;
  t.defaultContext = MainContext;
  t.messageText = FE_MessageText;
  t.mainContext = MainContext;
  t.findNamedContext = FindNamedContext;
  t.getCharPref = PREF_ReadStringCopy;
  t.unescapeURL = NET_DecodePercentInPlace;
  t.plusToSpace = NET_PlusToSpace;
  t.setCharPref = PREF_WriteString;
  t.reserved = nullptr;
  // Handed on as the HTML parser's converter data, never called as it is.
  t.parserTagSink = reinterpret_cast<void (*)()>(LO_TakeParserTag);
  t.getDataDirectory = CopyNlsDataDirectory;
  t.getBoolPref = PREF_ReadBool;
  t.getIntPref = PREF_ReadInt;
  return t;
}

// --- MimeInlineTextCalendar -----------------------------------------------------

bool WritesHtml(MimeObject* obj) { return obj->output && obj->options && obj->options->html_output; }

void DropText(MimeInlineTextCalendar* c) {
  free(c->calendar_text);
  c->calendar_text = nullptr;
  c->calendar_fill = c->calendar_size = 0;
}

int CalendarBegin(MimeObject* obj) {
  int status = mimeLeafClass.begin(obj);
  if (status < 0 || !WritesHtml(obj)) return status;
  auto* c = static_cast<MimeInlineTextCalendar*>(obj);
  DropText(c);
  if (!(c->calendar_text = static_cast<char*>(malloc(kCalendarStep)))) return -207;
  c->calendar_size = kCalendarStep;
  return 0;
}

int CalendarTakeLine(char* line, int32_t length, MimeObject* obj) {
  MimeViewOptions* o = obj->options;
  if (!obj->output || !o || !o->output_write) return 0;
  if (!o->html_output) return MIME_ObjectWrite(obj, line, length, true);
  if (length <= 0) return 0;
  auto* c = static_cast<MimeInlineTextCalendar*>(obj);
  if (!c->calendar_text) return -207;
  // Room for the line and the zero that ends the text.
  if (length >= INT32_MAX - kCalendarStep - c->calendar_fill) return -207;
  // Doubling: a large calendar must not be copied once per step.
  int32_t size = c->calendar_size;
  while (c->calendar_fill + length >= size) size = size > INT32_MAX / 2 ? INT32_MAX : size * 2;
  if (size != c->calendar_size) {
    auto* grown = static_cast<char*>(realloc(c->calendar_text, static_cast<size_t>(size)));
    if (!grown) return -207;
    c->calendar_text = grown;
    c->calendar_size = size;
  }
  memcpy(c->calendar_text + c->calendar_fill, line, static_cast<size_t>(length));
  c->calendar_fill += length;
  return 0;
}

int CalendarInputDone(MimeObject* obj, bool aborting) {
  if (obj->closed) return 0;
  auto* c = static_cast<MimeInlineTextCalendar*>(obj);
  int status = mimeInlineTextClass.input_done(obj, aborting);
  if (status < 0 || aborting || c->calendar_fill <= 0) {
    DropText(c);
    return status;
  }
  c->calendar_text[c->calendar_fill] = '\0';
  char* html = nullptr;
  status = MIME_CalendarToHtml(c->calendar_text, &html);
  DropText(c);
  if (status < 0) return status;
  status = MIME_ObjectWrite(obj, html, static_cast<int32_t>(strlen(html)), true);
  free(html);
  return status;
}

// The text goes first: the text class's destroy finishes an open part, and
// a part torn down unread must not reach the calendar services.
void CalendarDestroy(MimeObject* obj) {
  DropText(static_cast<MimeInlineTextCalendar*>(obj));
  mimeInlineTextClass.destroy(obj);
}

// A calendar without a charset label is UTF-8, the calendar format's own
// default; the text class would take it for US-ASCII.
int CalendarInit(MimeObject* obj) {
  auto* t = static_cast<MimeInlineText*>(obj);
  if (obj->headers && !t->charset && !(obj->options && obj->options->override_charset)) {
    char* type = MimeHeaderSet_Lookup(obj->headers, "Content-Type", false, false);
    char* charset = type ? MimeHeaderSet_Param(type, "charset", nullptr, nullptr) : nullptr;
    if (!charset) t->charset = strdup("UTF-8");
    free(charset);
    free(type);
  }
  return mimeInlineTextClass.init(obj);
}

int SetupCalendar(MimeObjectClass* r) {
  r->init = CalendarInit;
  r->begin = CalendarBegin;
  r->take_line = CalendarTakeLine;
  r->input_done = CalendarInputDone;
  r->destroy = CalendarDestroy;
  return 0;
}

// --- the converter ----------------------------------------------------------

struct CalendarConverter {
  URLRecord* record;
  OutputFormat format;
  ViewContext* context;
  NetStream* output;
  MimeViewOptions* options;
  MimeObject* root;
};

int ConverterWrite(const char* bytes, int32_t length, void* closure) {
  auto* d = static_cast<CalendarConverter*>(closure);
  if (!d->output) return -1;
  return d->output->putBlock(d->output->data, bytes, length);
}

void FreeConverter(CalendarConverter* d) {
  if (d->root) MIME_FreeObject(d->root);
  if (MimeViewOptions* o = d->options) {
    free(o->render_state);
    free(o->message_url);
    free(o);
  }
  free(d->output);
  free(d);
}

int ConverterPut(void* data, const char* bytes, int32_t length) {
  auto* d = static_cast<CalendarConverter*>(data);
  if (!d->root) return -1;
  return d->root->clazz->take_buffer(bytes, length, d->root);
}

unsigned ConverterWriteReady(void* data) {
  auto* d = static_cast<CalendarConverter*>(data);
  if (d->output && d->output->isWriteReady) return d->output->isWriteReady(d->output->data);
  return UINT32_MAX;
}

void ConverterComplete(void* data) {
  auto* d = static_cast<CalendarConverter*>(data);
  int status = d->root->clazz->input_done(d->root, false);
  d->root->clazz->finish(d->root, status < 0);
  MIME_FreeObject(d->root);
  d->root = nullptr;
  // A page that could not be made must not pass for a shown document.
  if (status < 0) d->output->abort(d->output->data, status);
  else d->output->complete(d->output->data);
  FreeConverter(d);
}

void ConverterAbort(void* data, int status) {
  auto* d = static_cast<CalendarConverter*>(data);
  if (!d->root->closed) {
    d->root->clazz->input_done(d->root, true);
    d->root->clazz->finish(d->root, true);
  }
  MIME_FreeObject(d->root);
  d->root = nullptr;
  d->output->abort(d->output->data, status);
  FreeConverter(d);
}

}  // namespace

// The HTML goes to the parser of the window, as the message display opens
// its output: the record names "internal/parser" only while the stream is
// looked up.
NetStream* MIME_OpenParserOutput(OutputFormat format, URLRecord* record, ViewContext* context) {
  char* savedType = record->contentType;
  char* savedEncoding = record->contentEncoding;
  record->contentType = strdup("internal/parser");
  record->contentEncoding = nullptr;
  NetStream* output = record->contentType ? NET_ConverterStreamFor(format, record, context) : nullptr;
  free(record->contentType);
  record->contentType = savedType;
  record->contentEncoding = savedEncoding;
  return output;
}

MimeInlineTextClass mimeInlineTextCalendarClass = MIME_ClassRecord<MimeInlineTextClass>(
    "MimeInlineTextCalendar", sizeof(MimeInlineTextCalendar), &mimeInlineTextClass, SetupCalendar);

int MIME_CalendarToHtml(const char* calendarText, char** html) {
  static int dataDirectoryFound = -1;  // -1: the services have no host yet
  *html = nullptr;
  if (dataDirectoryFound < 0) {
    const CalvixHostCallbacks table = HostTable();
    dataDirectoryFound = CalvixInitialize(&table);
  }
  CalvixForm* form = CalvixNewForm(calendarText ? calendarText : "", dataDirectoryFound);
  if (!form) return -207;
  *html = CalvixFormHTML(form);
  CalvixReleaseForm(form);
  return *html ? 0 : -207;
}

NetStream* MIME_OpenOneObjectStream(OutputFormat format, URLRecord* record, ViewContext* context,
                                    MimeObjectClass* clazz, const char* contentType, const char* streamName,
                                    bool cardButtons) {
  if (!record || !context) return nullptr;
  NetStream* output = MIME_OpenParserOutput(format, record, context);
  if (!output) return nullptr;
  auto* d = static_cast<CalendarConverter*>(calloc(1, sizeof(CalendarConverter)));
  auto* o = static_cast<MimeViewOptions*>(calloc(1, sizeof(MimeViewOptions)));
  if (!d || !o) {
    free(o);
    free(d);
    output->abort(output->data, -207);
    free(output);
    return nullptr;
  }
  d->record = record;
  d->format = format;
  d->context = context;
  d->output = output;
  d->options = o;
  o->html_output = 1;
  o->card_buttons = cardButtons;
  o->output_write = ConverterWrite;
  o->stream_closure = d;
  o->link_closure = d;
  auto fail = [&]() -> NetStream* {
    NetStream* out = d->output;
    d->output = nullptr;
    FreeConverter(d);
    out->abort(out->data, -207);
    free(out);
    return nullptr;
  };
  if (record->address && !(o->message_url = strdup(record->address))) return fail();
  MimeObject* root = MIME_NewObject(clazz, nullptr, contentType);
  if (!root) return fail();
  root->options = o;
  d->root = root;
  NetStream* stream =
      NET_MakeStream(streamName, ConverterPut, ConverterComplete, ConverterAbort, ConverterWriteReady, d, context);
  if (!stream) return fail();
  if (root->clazz->init(root) < 0 || root->clazz->begin(root) < 0) {
    free(stream);
    return fail();
  }
  return stream;
}

NetStream* MIME_OpenCalendarStream(OutputFormat format, void*, URLRecord* record, ViewContext* context) {
  return MIME_OpenOneObjectStream(format, record, context, &mimeInlineTextCalendarClass, "text/calendar",
                                  "MIME To Calendar Converter Stream", false);
}

void MIME_RegisterCalendarConverter() {
  bool handle = true;
  PREF_ReadBool("calendar.handle_text_calendar_mime_type", &handle);
  if (!handle) return;
  for (OutputFormat format : {1, 13})
    NET_AddContentConverter("text/calendar", format, nullptr, MIME_OpenCalendarStream);
}
