// Fonts that documents name: made from a local copy (the disk cache, or a
// local file when the document itself is a local file) through a displayer's
// fontFromFile, or downloaded through the "Font Broker" stream into a
// displayer's font stream. Each window keeps its document fonts until layout
// discards the document. Also the about:fonts page and its reply.
#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "fonts/fbint.h"
#include "fonts/fbroker.h"
#include "net/netdir.h"
#include "net/nethistory.h"
#include "net/netlater.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/rtprintf.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

inline constexpr OutputFormat kFontFormat = 25;
inline constexpr OutputFormat kCachedFontFormat = kFontFormat | FO_CACHE_AND;  // 89

FbLayoutStatusHook g_layoutStatus = nullptr;

bool StartsNoCase(const char* s, const char* prefix) { return s && strncasecmp(s, prefix, std::strlen(prefix)) == 0; }

void KeepOnWindow(ViewContext* context, FB_Object* font) {
  if (!context->documentFonts) {
    context->documentFonts = new (std::nothrow) FbDocumentFontList;
    if (!context->documentFonts) return;
  }
  FbAddRef(font);
  context->documentFonts->fonts.push_back(font);
}

int32_t DocumentFontReady(FB_Object* font, void* closure) {
  auto* context = static_cast<ViewContext*>(closure);
  if (FbFontOf(font)->state == 1) {
    KeepOnWindow(context, font);
    context->documentFontsArrived++;
  }
  return 0;
}

// The MIME type of a font's data from its content type and name.
const char* ResolveType(FbBroker* b, const char* contentType, const char* name) {
  if (contentType && *contentType && strcasecmp(contentType, "text/plain") != 0 &&
      strcasecmp(contentType, "text/html") != 0 && !StartsNoCase(contentType, "application/x-unknown"))
    return contentType;
  const char* dot = name ? std::strrchr(name, '.') : nullptr;
  if (dot) {
    for (FbDisplayer* d : b->displayers)
      if (const char* type = FbTypeForExtension(d, dot + 1)) return type;
  }
  return contentType;
}

bool IsRegularFile(const char* path) {
  struct stat st;
  return path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// ---- the download -------------------------------------------------------------------
using FontLoadRequest = FbFontLoadRequest;

void FreeRequest(FontLoadRequest* r) {
  if (r->observer) FbRelease(r->observer);
  if (r->font) FbRelease(r->font);
  if (r->rc) FbRelease(r->rc);
  std::free(r->accessor);
  delete r;
}

struct FontStreamState {
  URLRecord* record;
  FB_Object* consumer;
  FbDisplayer* displayer;
  FB_Object* fontStream;
  FB_Object* observer;
  FB_Object* font;
};

void TearDown(FontStreamState* s) {
  FbRelease(s->consumer);
  s->displayer->openStreams--;
  FbRearmIdleCheck(s->displayer);
  FbRelease(s->fontStream);
  if (s->observer) FbRelease(s->observer);
  FbRelease(s->font);
  delete s;
}

void Notify(FontStreamState* s) {
  if (s->observer) FBC(s->observer, FB_FontObserverOps, notify, s->font);
}

unsigned StreamWriteReady(void* data) {
  auto* s = static_cast<FontStreamState*>(data);
  int32_t n = FBC(s->fontStream, FB_FontStreamOps, writeReady);
  return n > 0 ? static_cast<unsigned>(n) : 0;
}
int StreamPut(void* data, const char* bytes, int32_t length) {
  auto* s = static_cast<FontStreamState*>(data);
  return FBC(s->fontStream, FB_FontStreamOps, write, bytes, length);
}
void StreamComplete(void* data) {
  auto* s = static_cast<FontStreamState*>(data);
  FB_FontHandle h = FBC(s->fontStream, FB_FontStreamOps, complete);
  FbFont* f = FbFontOf(s->font);
  if (h && FbAddEntry(s->font, s->displayer, h)) f->state = 1;
  else f->state = -1;
  Notify(s);
  TearDown(s);
}
void StreamAbort(void* data, int status) {
  auto* s = static_cast<FontStreamState*>(data);
  FBC(s->fontStream, FB_FontStreamOps, abort, status);
  FbFontOf(s->font)->state = -1;
  Notify(s);
  TearDown(s);
}

void LoadExit(URLRecord* record, int32_t status, ViewContext*) {
  if (status != 4) NET_ReleaseURLRecord(record);
}

}  // namespace

void FB_SetLayoutStatusHook(FbLayoutStatusHook hook) { g_layoutStatus = hook; }

void FB_RegisterStreamConverters() {
  NET_AddContentConverter("*", kCachedFontFormat, nullptr, NET_CacheConverter);
  FB_Object* consumer = FB_ConsumerInterface();
  NET_AddContentConverter("*", kFontFormat, consumer, FB_FontStreamConverter);
  if (FbBroker* b = FbTheBroker())
    for (FbDisplayer* d : b->displayers) FbRegisterExtensions(d);
}

NetStream* FB_FontStreamConverter(int32_t, void* converterData, URLRecord* record, ViewContext* context) {
  auto* request = record ? static_cast<FontLoadRequest*>(record->ownerData) : nullptr;
  auto* consumer = static_cast<FB_Object*>(converterData);
  if (!request || !consumer) return nullptr;
  record->ownerData = nullptr;
  FbBroker* b = FbBrokerOf(consumer);
  NetStream* stream = nullptr;
  const char* type = ResolveType(b, record->contentType, record->address);
  if (type && *type) {
    for (FbDisplayer* d : b->displayers) {
      if (FbSupports(d, type) <= 0) continue;
      FB_Object* o = FbCallable(d);
      FB_Object* fs = o ? FBC(o, FB_DisplayerObjectOps, newFontStream, request->rc, request->accessor) : nullptr;
      if (!fs) continue;
      auto* s = new (std::nothrow) FontStreamState{record, consumer, d, fs, request->observer, request->font};
      if (s)
        stream = NET_MakeStream("Font Broker", StreamPut, StreamComplete, StreamAbort, StreamWriteReady, s, context);
      if (!stream) {
        delete s;
        FbRelease(fs);
        break;
      }
      FbAddRef(consumer);
      d->openStreams++;
      if (s->observer) FbAddRef(s->observer);
      FbAddRef(s->font);
      break;
    }
  }
  FreeRequest(request);
  return stream;
}

FB_Object* FbFontFromFile(FbBroker* b, FB_Object* rc, const char* contentType, const char* path, const char* accessor) {
  if (b->documentFonts <= 0 || !rc || !path) return nullptr;
  const char* type = ResolveType(b, contentType, path);
  if (!type || !*type) return nullptr;
  for (FbDisplayer* d : b->displayers) {
    if (FbSupports(d, type) <= 0) continue;
    FB_Object* o = FbCallable(d);
    FB_FontHandle h = o ? FBC(o, FB_DisplayerObjectOps, fontFromFile, rc, type, path, accessor) : nullptr;
    if (!h) continue;
    FB_Object* font = FbMakeFont(b, rc, path);
    if (!font || !FbAddEntry(font, d, h)) {
      if (font) FbRelease(font);
      FBC(o, FB_DisplayerObjectOps, releaseHandle, h);
      return nullptr;
    }
    // The entry's reference keeps the font; the caller gets the creation one.
    return font;
  }
  return nullptr;
}

FB_Object* FbFontFromUrl(FbBroker* b, FB_Object* rc, const char* address, const char* accessor, FB_Object* observer,
                         ViewContext* context) {
  if (b->documentFonts <= 0 || !rc || !address) return nullptr;
  URLRecord* record = NET_AllocURLRecord(address, 2);
  if (!record) return nullptr;
  auto* request = new (std::nothrow) FontLoadRequest{};
  FB_Object* font = request ? FbMakeFont(b, rc, record->address) : nullptr;
  if (!font) {
    delete request;
    NET_ReleaseURLRecord(record);
    return nullptr;
  }
  if (observer) FbAddRef(observer);
  FbAddRef(font);
  FbAddRef(rc);
  *request = {observer, font, rc, accessor ? strdup(accessor) : nullptr};
  record->ownerData = request;
  NET_BeginURLLoad(record, kCachedFontFormat, context, LoadExit);
  return font;
}

int32_t FbLoadDocumentFont(FbBroker* b, ViewContext* context, const char* address, int32_t method) {
  if (method == 1) return 0;
  if (!context || !address) return -1;
  const uintptr_t word = 0;
  FB_Object* rc = FbNewRenderingContext(1, 0, &word, 1, nullptr);
  if (!rc) return -1;
  const char* accessor = NET_CurrentPageAddress(context);

  URLRecord* record = nullptr;
  char* localPath = nullptr;
  bool refused = false;
  int kind = NET_SchemeKind(address);
  if (method != 3 && kind != URL_MAILBOX && kind != URL_NEWS) {
    record = NET_AllocURLRecord(address, 2);
    if (record) {
      NET_FindInCaches(record, context);
      if (record->cacheFileName && *record->cacheFileName) {
        localPath = XP_FileTypePath(record->cacheFileName, XPFile_CacheFile);
      } else if (StartsNoCase(record->address, "file:")) {
        // Only a local document may name a local file, and only a regular
        // one: a web page must not hand devices or other files to a displayer.
        refused = true;
        if (StartsNoCase(accessor, "file:") && NET_MapsToLocalFile(record->address)) {
          if (char* part = NET_CopyURLParts(record->address, URL_PART_PATH)) {
            NET_DecodePercentInPlace(part);
            char* path = XP_FileTypePath(part, XPFile_Temporary);
            std::free(part);
            if (IsRegularFile(path)) {
              localPath = path;
              refused = false;
            } else {
              std::free(path);
            }
          }
        }
      }
    }
  } else if (StartsNoCase(address, "file:") && !StartsNoCase(accessor, "file:")) {
    refused = true;
  }

  FB_Object* font = nullptr;
  int32_t result = 0;
  if (refused) {
    result = -1;
  } else if (localPath) {
    font = FbFontFromFile(b, rc, record ? record->contentType : nullptr, localPath, accessor);
    if (font) KeepOnWindow(context, font);
  } else {
    FB_Object* observer = FbNewObserver(DocumentFontReady, context, nullptr);
    if (!observer) {
      result = -2;
    } else {
      font = FbFontFromUrl(b, rc, address, accessor, observer, context);
      FbRelease(observer);
    }
  }
  if (record) NET_ReleaseURLRecord(record);
  std::free(localPath);
  FbRelease(rc);
  if (font) FbRelease(font);
  if (result == 0 && !font) result = -1;
  return result;
}

int32_t FbReleaseDocumentFonts(ViewContext* context) {
  if (!context || !context->documentFonts) return -1;
  FbDocumentFontList* list = context->documentFonts;
  context->documentFonts = nullptr;
  for (FB_Object* f : list->fonts) FbRelease(f);
  delete list;
  context->documentFontsArrived = 0;
  context->missingFont = 0;
  return 0;
}

int32_t FbDocumentFontsArrived(ViewContext* context) {
  if (!context) return -1;
  if (context->documentFontsArrived <= 0) return 0;
  int32_t status = g_layoutStatus ? g_layoutStatus(context) : 2;
  context->missingFont = 0;
  return status == 1 ? 0 : 1;
}

int32_t FbNoteMissingFont(ViewContext* context) {
  if (!context) return -1;
  context->missingFont = 1;
  return 0;
}

// ---- about:fonts ------------------------------------------------------------------------
namespace {

// The hidden page, each byte raised by kShift so it does not show in the
// binary as text; unscrambled in place only while it is copied.
inline constexpr unsigned char kShift = 0x2b;
unsigned char g_hidden[] = {
#include "fonts/fbhidden.inc"
};

void Shift(int direction) {
  for (size_t i = 0; i + 1 < sizeof g_hidden; i++) g_hidden[i] = static_cast<unsigned char>(g_hidden[i] + direction);
}

void Append(std::string& page, char* formatted) {
  if (!formatted) return;
  page += formatted;
  std::free(formatted);
}

const char* OrEmpty(const std::string& s) { return s.c_str(); }

}  // namespace

std::string FbFontsPageText(FbBroker* b, const char* aboutText) {
  std::string page;
  if (StartsNoCase(aboutText, "fonts?") && StartsNoCase(aboutText + 6, "people")) {
    Shift(-kShift);
    page = reinterpret_cast<const char*>(g_hidden);
    Shift(kShift);
    return page;
  }
  page += FE_MessageText(kMsgFontDisplayersHeading);
  page += FE_MessageText(kMsgFontDisplayersHowTo);
  page += FE_MessageText(kMsgDynamicFontsMoreInformation);
  if (!b) return page;
  for (FbDisplayer* d : b->displayers) {
    if (d->deleted) continue;
    if (d->kind == 0)
      Append(page, PR_PrintfNew(FE_MessageText(kMsgFontDisplayerRow), OrEmpty(d->name), OrEmpty(d->description)));
    else
      Append(page, PR_PrintfNew(FE_MessageText(kMsgFontDisplayerLocatedRow), OrEmpty(d->name), OrEmpty(d->description),
                                d->module.path.c_str()));
    for (const FbMimeEntry& e : d->mimes)
      Append(page,
             PR_PrintfNew(FE_MessageText(kMsgFontDisplayerFormatCell), e.type.c_str(), OrEmpty(d->name),
                          e.enabled ? "checked" : "", e.type.c_str(), OrEmpty(e.description), OrEmpty(e.extensions)));
    page += FE_MessageText(kMsgFontDisplayerTableEnd);
  }
  return page;
}

void FB_ShowFontsPage(ViewContext* context, const char* aboutText) {
  std::string page = FbFontsPageText(FbTheBroker(), aboutText);
  HtmlDialogTemplate* dialog = HDLG_NewTemplate(16294);
  if (!dialog) return;
  HDLG_SetTemplateArg(dialog, 0, page.empty() ? FE_MessageText(kMsgNoFontDisplayersInstalled) : page.c_str());
  static const HtmlDialogDescriptor kDescriptor = {kHtmlDialogOK | kHtmlDialogCancel, FB_FontsPageReply, 600, 440};
  HDLG_Show(context, &kDescriptor, 15134, dialog, nullptr);
  HDLG_FreeTemplate(dialog);
}

int32_t FB_FontsPageReply(HtmlDialogState*, char** pairs, int32_t count, int32_t button) {
  FbBroker* b = FbTheBroker();
  if (button != kHtmlDialogOK || count < 2 || !pairs || !b) return 0;
  for (int i = 0; i + 1 < count; i += 2) {
    const char* name = pairs[i];
    const char* value = pairs[i + 1];
    if (!name || !value || std::strcmp(name, "handle") == 0 || std::strcmp(name, "button") == 0) continue;
    FbEnableTypeExclusively(b, value, name);
  }
  return 0;
}
