// Image streams: the decode stream that drives a container's decoder, the
// view stream that shows an image as a one-element HTML document, type
// sniffing, the load exit, the end of an image (looping, further parts) and
// the internal icon table.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image/imgint.h"
#include "net/netlater.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_observer.h"

namespace {

IMG_LoadStarter gStarter = nullptr;
IMG_DocumentTitler gTitler = nullptr;
IMG_CachedTest gCachedTest = nullptr;

int StartLoad(URLRecord* record, int32_t format, ViewContext* context, NetExitRoutine exit) {
  if (gStarter) return gStarter(record, format, context, exit);
  return NET_BeginURLLoad(record, format, context, exit);
}

bool Cached(URLRecord* record) {
  if (gCachedTest) return gCachedTest(record);
  return NET_SchemeKind(record->address) == 1 || NET_IsInMemoryCache(record) || NET_IsInDiskCache(record);
}

IMG_ImageContainer* ContainerOf(URLRecord* record) {
  if (!record || record->ownerTag != kOwnerTagImage) return nullptr;
  return static_cast<IMG_ImageContainer*>(record->ownerData);
}

void PointAt(URLRecord* record, IMG_ImageContainer* c) {
  record->ownerData = c;
  record->ownerTag = kOwnerTagImage;
}

// ---- The decode stream ----------------------------------------------------------------

unsigned DecodeWriteReady(void* data) {
  auto* c = static_cast<IMG_ImageContainer*>(data);
  if (c->writeReady && !c->writeReady(c)) return 0;
  return c->state != IMG_StateDoomed && c->sizeKnown ? 2048 : 128;
}

int DecodePut(void* data, const char* bytes, int32_t length) {
  auto* c = static_cast<IMG_ImageContainer*>(data);
  if (!c->write) {
    const char* address = c->streamRecord && c->streamRecord->address ? c->streamRecord->address : c->url;
    free(c->currentAddress);
    c->currentAddress = strdup(address);
    c->imageType = IMG_SniffImageType(c->imageType, reinterpret_cast<const uint8_t*>(bytes), length);
    c->writeReady = nullptr;
    if (c->streamRecord) c->expires = c->streamRecord->expires;
    int status;
    switch (c->imageType) {
      case IMG_TypeGIF: status = img_GIFStart(c); break;
      case IMG_TypeXBM: status = img_XBMStart(c); break;
      case IMG_TypeJPEG: status = img_JPEGStart(c); break;
      case IMG_TypePNG: status = img_PNGStart(c); break;
      default: return IMG_BAD_DATA;
    }
    if (status < 0) return IMG_OUT_OF_MEMORY;
  }
  if (c->state == IMG_StateDoomed || img_AllRequestsStopped(c)) return IMG_REFUSED;
  c->bytesReceived += length;
  int status = 0;
  if (length > 0 && c->write) status = c->write(c, reinterpret_cast<const uint8_t*>(bytes), length);
  img_SendProgress(c);
  return status < 0 ? status : length;
}

void DecodeComplete(void* data) {
  auto* c = static_cast<IMG_ImageContainer*>(data);
  c->moreParts = c->stream && c->stream->morePartsFollow ? 1 : 0;
  img_DetachStream(c);
  if (c->complete) {
    IMG_DecoderComplete complete = c->complete;
    complete(c);
  } else {
    img_EndOfData(c);
  }
}

void DecodeAbort(void* data, int status) {
  auto* c = static_cast<IMG_ImageContainer*>(data);
  img_AbortDecoder(c);
  img_CancelFlushTimer(c);
  img_DetachStream(c);
  bool known = c->sizeKnown && c->state > 3;
  if (known) {
    if (status == IMG_INTERRUPTED) img_MarkAborted(c);
    else img_NotifyIcon(c, IMG_MsgImageError, IMG_IconBadData);
  }
  if (c->state != IMG_StateDoomed) c->state = status == IMG_INTERRUPTED ? IMG_StateAborted : IMG_StateFailed;
  if (!known) img_ReportNoImage(c);
}

void BecomeDecodeStream(NetStream* s, IMG_ImageContainer* c, URLRecord* record) {
  s->name = "image decode";
  s->data = c;
  s->isWriteReady = DecodeWriteReady;
  s->putBlock = DecodePut;
  s->complete = DecodeComplete;
  s->abort = DecodeAbort;
  c->stream = s;
  c->streamRecord = record;
  if (record) {
    PointAt(record, c);
    c->contentLength = record->contentLength;
  }
  c->state = IMG_StateStreamOpen;
}

// ---- The pending view stream -------------------------------------------------------------

struct PendingView {
  NetStream* stream = nullptr;
  URLRecord* record = nullptr;
};
PendingView gPending;

unsigned PlaceholderReady(void* data) { return data ? 0x7FFFFFFF : 0; }
int PlaceholderPut(void*, const char*, int32_t) { return IMG_INTERRUPTED; }
void PlaceholderComplete(void*) {}
void PlaceholderAbort(void*, int) {}

// Message 1 makes the title; message 9 ends the observer.
struct ViewObserverClosure {
  ViewContext* context;
  XPObserverList* list;
};

void ViewObserver(void*, int32_t message, void* data, void* closure) {
  auto* v = static_cast<ViewObserverClosure*>(closure);
  auto* d = static_cast<IMG_MessageData*>(data);
  if (message == IMG_MsgDescription && d && d->description) {
    if (gTitler) gTitler(v->context, d->description);
    else if (v->context && v->context->ops && v->context->ops->setDocumentTitle)
      v->context->ops->setDocumentTitle(v->context, d->description);
  } else if (message == IMG_MsgDestroyed) {
    XP_ObserverListRemove(v->list, ViewObserver, v);
    free(v);
  }
}

}  // namespace

void IMG_SetLoadStarter(IMG_LoadStarter starter) { gStarter = starter; }
void IMG_SetDocumentTitler(IMG_DocumentTitler titler) { gTitler = titler; }
void IMG_SetCachedTest(IMG_CachedTest test) { gCachedTest = test; }

void img_AbortDecoder(IMG_ImageContainer* c) {
  IMG_DecoderAbort abort = c->abort;
  c->abort = nullptr;
  c->write = nullptr;
  c->complete = nullptr;
  c->writeReady = nullptr;
  if (abort) abort(c);
}

void img_DetachStream(IMG_ImageContainer* c) {
  c->stream = nullptr;
  c->streamRecord = nullptr;
}

bool img_ClaimPendingView(IMG_ImageContainer* c) {
  if (!gPending.stream) return false;
  BecomeDecodeStream(gPending.stream, c, gPending.record);
  gPending = {};
  return true;
}

void img_FailPendingView() {
  if (gPending.stream) gPending.stream->data = reinterpret_cast<void*>(intptr_t{1});
  gPending = {};
}

int32_t IMG_SniffImageType(int32_t guess, const uint8_t* b, int32_t length) {
  if (!b) return guess;
  if (length > 3 && memcmp(b, "GIF8", 4) == 0) return IMG_TypeGIF;
  if (length > 2 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return IMG_TypeJPEG;
  if (length > 5 && b[0] == 0x89 && memcmp(b + 1, "PNG\r\n", 5) == 0) return IMG_TypePNG;
  if (length >= 8 && memcmp(b, "#define ", 8) == 0 && (guess == 0 || guess == IMG_TypeXBM)) return IMG_TypeXBM;
  if (length <= 34) return guess;
  for (int32_t off = 0; off <= 27 && off + 7 <= length; off++)
    if (memcmp(b + off, "Not Fou", 7) == 0) return IMG_TypeErrorPage;
  return guess;
}

int32_t IMG_SniffBuffer(const uint8_t* bytes, int32_t length) { return IMG_SniffImageType(0, bytes, length); }

bool IMG_URLHasRequests(URLRecord* record) {
  IMG_ImageContainer* c = ContainerOf(record);
  return c && c->state != IMG_StateDoomed && c->firstRequest;
}

NetStream* IMG_NewDecodeStream(int32_t, int32_t typeGuess, URLRecord* record) {
  IMG_ImageContainer* c = ContainerOf(record);
  if (!c || c->state == IMG_StateDoomed) return nullptr;
  NetStream* s = NET_MakeStream("image decode", DecodePut, DecodeComplete, DecodeAbort, DecodeWriteReady, c,
                                c->netContext ? c->netContext->context : nullptr);
  if (!s) return nullptr;
  BecomeDecodeStream(s, c, record);
  c->imageType = typeGuess;
  return s;
}

void img_ReportNoImage(IMG_ImageContainer* c) {
  if (c->imageType == IMG_TypeErrorPage) {
    c->state = IMG_StateNotFound;
    img_NotifyIcon(c, IMG_MsgNotFound, IMG_IconNotFound);
  } else if (c->state == IMG_StateAborted) {
    img_MarkAborted(c);
  } else {
    img_NotifyIcon(c, IMG_MsgNoImage, IMG_IconBadData);
  }
}

int img_StartLoad(IMG_ImageContainer* c, IMG_ImageRequest* r, bool viewRequest) {
  c->state = IMG_StateLoadStarted;
  IMG_NetContext* copy = IMG_CloneNetContext(r->netContext);
  IMG_FreeNetContext(c->netContext);
  c->netContext = copy;
  if (viewRequest && img_ClaimPendingView(c)) return 0;
  int32_t reload = r->netContext ? r->netContext->reloadMethod : 0;
  URLRecord* record = NET_AllocURLRecord(c->url, reload);
  if (!record) return IMG_OUT_OF_MEMORY;
  c->looping = 0;
  c->loadRecord = record;
  c->loadActive = 1;
  PointAt(record, c);
  StartLoad(record, reload == 4 ? 130 : 66, c->netContext ? c->netContext->context : nullptr, IMG_LoadExit);
  return 0;
}

void IMG_LoadExit(URLRecord* record, int32_t s, ViewContext* context) {
  IMG_ImageContainer* c = ContainerOf(record);
  if (c) {
    c->loadActive = 0;
    if (c->loadRecord == record) c->loadRecord = nullptr;
    if (c->streamRecord == record) c->streamRecord = nullptr;
    if (c->state == IMG_StateDoomed) {
      img_DestroyContainer(c);
      c = nullptr;
    }
  }
  if (c && s < 0) {
    bool known = c->state > 3 && c->state <= IMG_StateComplete;
    bool open = c->state <= IMG_StateComplete;
    if (open)
      c->state = s == IMG_NOT_IN_CACHE ? IMG_StateNotInCache
                 : s == IMG_NOT_FOUND  ? IMG_StateNotFound
                                       : IMG_StateAborted;
    // A container that already failed has reported its failure.
    if (open && !known) {
      if (s == IMG_NOT_IN_CACHE) img_NotifyIcon(c, IMG_MsgNotInCache, IMG_IconDelayed);
      else if (s == IMG_INTERRUPTED) img_MarkAborted(c);
      else if (s == IMG_NOT_FOUND) img_NotifyIcon(c, IMG_MsgNotFound, IMG_IconNotFound);
      else img_NotifyIcon(c, IMG_MsgImageError, IMG_IconBadData);
    }
  } else if (c && c->state < IMG_StateStreamOpen) {
    c->state = IMG_StateNotFound;
    img_NotifyIcon(c, IMG_MsgNotFound, IMG_IconNotFound);
  }
  if (s == IMG_OUT_OF_MEMORY && context) NET_StopWindowLoadsNoted(context);
  if (record) {
    if (record->ownerTag == kOwnerTagImage) {
      record->ownerData = nullptr;
      record->ownerTag = 0;
    }
    NET_ReleaseURLRecord(record);
  }
}

void img_StillImageComplete(IMG_ImageContainer* c) {
  c->write = nullptr;
  c->abort = nullptr;
  c->complete = nullptr;
  bool doomed = c->state == IMG_StateDoomed;
  bool early = c->state <= 3;
  img_EndOfData(c);
  if (!doomed && !early) img_Notify(c, IMG_MsgFrameComplete, nullptr);
}

void img_EndOfData(IMG_ImageContainer* c) {
  if (c->state == IMG_StateDoomed) {
    img_DetachStream(c);
    if (!c->loadActive) img_DestroyContainer(c);
    return;
  }
  if (c->state <= 3) {
    c->state = IMG_StateFailed;
    img_ReportNoImage(c);
  } else if (c->loopsLeft || c->moreParts) {
    IMG_FlushRows(c);
    IMG_ResetColorStats(c);
    IMG_ColorSpace* src = c->source->colorSpace;
    if (src) {
      free(src->mapEntries);
      src->mapEntries = nullptr;
      src->mapCount = 0;
    }
    free(c->source->transparentPixel);
    c->source->transparentPixel = nullptr;
    free(c->image->transparentPixel);
    c->image->transparentPixel = nullptr;
    free(c->comment);
    c->comment = nullptr;
    c->commentLength = 0;
    if (c->loopsLeft) {
      if (c->loopsLeft != -1) c->loopsLeft--;
      URLRecord* record = c->currentAddress ? NET_AllocURLRecord(c->currentAddress, 0) : nullptr;
      if (!record) {
        img_ImageDone(c);
      } else if (Cached(record) && !img_AllRequestsStopped(c) && c->netContext && c->displayType == 0) {
        if (!c->looping) img_StartLooping(c);
        c->bytesReceived = 0;
        c->state = IMG_StateLoadStarted;
        c->loadRecord = record;
        record->quietLoad = 1;
        PointAt(record, c);
        c->loadActive = 1;
        StartLoad(record, 66, c->netContext->context, IMG_LoadExit);
      } else {
        c->loopsLeft = 0;
        NET_ReleaseURLRecord(record);
        img_ImageDone(c);
      }
    } else {
      c->partCount++;
      c->state = IMG_StateNextPart;
    }
  } else {
    img_ImageDone(c);
  }
  img_CancelFlushTimer(c);
  if (c->state != IMG_StateDoomed && c->state != IMG_StateFailed) img_Notify(c, IMG_MsgImageComplete, nullptr);
}

NetStream* IMG_ViewImageStream(int32_t format, int32_t converterData, URLRecord* record, ViewContext* context) {
  if (!record || !record->address) return nullptr;
  IMG_ImageContainer* existing = ContainerOf(record);
  if (existing && existing->partCount) return IMG_NewDecodeStream(format, 0, record);
  auto* group = context ? static_cast<IMG_DisplayGroup*>(context->imageGroup) : nullptr;
  if (!group) return nullptr;
  NetStream* placeholder = NET_MakeStream("image view", PlaceholderPut, PlaceholderComplete, PlaceholderAbort,
                                          PlaceholderReady, nullptr, context);
  if (!placeholder) return nullptr;
  gPending.stream = placeholder;
  gPending.record = record;

  NetStream* html = nullptr;
  char* savedType = record->contentType;
  auto restore = [&] { record->contentType = savedType; };
  if (converterData == 0) {
    char* textType = strdup("text/html");
    if (!textType) {
      gPending = {};
      free(placeholder);
      return nullptr;
    }
    record->contentType = textType;
    record->imageDocument = 1;
    html = NET_ConverterStreamFor(format, record, context);
    // A converter on the way may have put a type of its own in its place
    // (freeing this one): whichever the record holds now is this call's.
    free(record->contentType);
    restore();
    if (!html) {
      gPending = {};
      free(placeholder);
      return nullptr;
    }
    html->putBlock(html->data, "<HTML>", 6);
  }

  // The view request: observer, background and net context.
  XPObserverList* list = nullptr;
  auto* closure = static_cast<ViewObserverClosure*>(calloc(1, sizeof(ViewObserverClosure)));
  IMG_NetContext* net = IMG_NewNetContext(context, record->reloadMethod);
  IMG_ImageRequest* request = nullptr;
  char* address = static_cast<char*>(malloc(strlen(record->address) + 29));
  if (closure && net && address && XP_ObserverListNew(nullptr, &list) == 0) {
    closure->context = context;
    closure->list = list;
    XP_ObserverListAdd(list, ViewObserver, closure);
    closure = nullptr;
    IMG_Pixel white{0, 255, 255, 255}, own{};
    const IMG_Pixel* background = nullptr;
    if (context->type == 8) {
      background = &white;
    } else if (context->type == 14 && context->imageBackground) {
      own = {context->imageBackground->index, context->imageBackground->red, context->imageBackground->green,
             context->imageBackground->blue};
      background = &own;
    }
    strcpy(address, "internal-external-reconnect:");
    strcat(address, record->address);
    request = IMG_RequestImage(address, group, list, background, 0, 0, net);
    if (!request) XP_ObserverListFree(list);
  }
  free(closure);
  free(address);
  IMG_FreeNetContext(net);
  if (!request) {
    if (gPending.stream == placeholder) gPending = {};
    free(placeholder);
    if (html) {
      html->abort(html->data, IMG_OUT_OF_MEMORY);
      free(html);
    }
    return nullptr;
  }
  if (html) {
    // The address goes in escaped: it adds no markup to the page, and the
    // attribute decodes back to the same URL.
    std::string tag = "<IMG SRC=\"";
    for (const char* p = record->address; *p; p++) {
      switch (*p) {
        case '&': tag += "&amp;"; break;
        case '"': tag += "&quot;"; break;
        case '<': tag += "&lt;"; break;
        case '>': tag += "&gt;"; break;
        default: tag += *p;
      }
    }
    tag += "\">";
    html->putBlock(html->data, tag.data(), static_cast<int32_t>(tag.size()));
    html->complete(html->data);
    free(html);
  }
  return placeholder;
}

// ---- The converters the network library registers -------------------------------------

NetStream* IMG_ImageConverter(OutputFormat format, void* closure, URLRecord* record, ViewContext* context) {
  return IMG_ViewImageStream(format, static_cast<int32_t>(reinterpret_cast<intptr_t>(closure)), record, context);
}

NetStream* IMG_InternalImageConverter(OutputFormat format, void* closure, URLRecord* record, ViewContext*) {
  return IMG_NewDecodeStream(format, static_cast<int32_t>(reinterpret_cast<intptr_t>(closure)), record);
}

bool IMG_RequestWantsData(URLRecord* record) { return IMG_URLHasRequests(record); }

// ---- Internal icons ----------------------------------------------------------------------

int32_t IMG_InternalIconNumber(const char* url) {
  struct Entry {
    const char* name;
    int32_t icon;
  };
  static const Entry kNames[] = {
      {"internal-gopher-text", 65},
      {"internal-gopher-image", 66},
      {"internal-gopher-binary", 67},
      {"internal-gopher-sound", 68},
      {"internal-gopher-movie", 69},
      {"internal-gopher-menu", 70},
      {"internal-gopher-index", 71},
      {"internal-gopher-telnet", 72},
      {"internal-gopher-unknown", 73},
      {"internal-news-catchup-group", 33},
      {"internal-news-catchup-thread", 34},
      {"internal-news-followup", 35},
      {"internal-news-go-to-newsrc", 36},
      {"internal-news-next-article", 37},
      {"internal-news-next-article-gray", 38},
      {"internal-news-next-thread", 39},
      {"internal-news-next-thread-gray", 40},
      {"internal-news-post", 41},
      {"internal-news-prev-article", 42},
      {"internal-news-prev-article-gray", 43},
      {"internal-news-prev-thread", 44},
      {"internal-news-prev-thread-gray", 45},
      {"internal-news-reply", 46},
      {"internal-news-rtn-to-group", 47},
      {"internal-news-show-all-articles", 48},
      {"internal-news-show-unread-articles", 49},
      {"internal-news-subscribe", 50},
      {"internal-news-unsubscribe", 51},
      {"internal-news-newsgroup", 52},
      {"internal-news-newsgroups", 53},
      {"internal-news-followup-and-reply", 54},
      {"/qx-icons/menu.gif", 70},
      {"/zq-icons/menu.gif", 70},
      {"/qx-icons/unknown.gif", 73},
      {"/zq-icons/unknown.gif", 73},
      {"/qx-icons/text.gif", 65},
      {"/zq-icons/text.gif", 65},
      {"/qx-icons/image.gif", 66},
      {"/zq-icons/image.gif", 66},
      {"/qx-icons/sound.gif", 68},
      {"/zq-icons/sound.gif", 68},
      {"/qx-icons/movie.gif", 69},
      {"/zq-icons/movie.gif", 69},
      {"/qx-icons/binary.gif", 67},
      {"/zq-icons/binary.gif", 67},
      {"internal-icon-delayed", 17},
      {"internal-icon-notfound", 18},
      {"internal-icon-baddata", 19},
      {"internal-icon-insecure", 20},
      {"internal-icon-embed", 21},
      {"internal-edit-named-anchor", 97},
      {"internal-edit-form-element", 98},
      {"internal-edit-unsupported-tag", 99},
      {"internal-edit-unsupported-end-tag", 100},
      {"internal-edit-java", 101},
      {"internal-edit-PLUGIN", 102},
      {"internal-sa-signed", 113},
      {"internal-sa-encrypted", 114},
      {"internal-sa-nonencrypted", 115},
      {"internal-sa-signed-bad", 116},
      {"internal-sa-encrypted-bad", 117},
      {"internal-smime-attached", 118},
      {"internal-smime-signed", 119},
      {"internal-smime-encrypted", 120},
      {"internal-smime-encrypted-signed", 121},
      {"internal-smime-signed-bad", 122},
      {"internal-smime-encrypted-bad", 123},
      {"internal-smime-encrypted-signed-bad", 124},
      {"internal-smime-signed-unverified", 125},
      {"internal-attachment-icon", 128},
      {"internal-attachment-dl-all-icon", 129},
      {"internal-icon-show-all-mail-recipients", 130},
      {"internal-icon-show-short-mail-recipients", 131},
  };
  static_assert(sizeof kNames / sizeof kNames[0] == 73);
  static uint32_t hashes[73];
  if (hashes[0] == 0)
    for (int i = 0; i < 73; i++) hashes[i] = IMG_HashName(kNames[i].name);
  if (!url) return 0;
  uint32_t h = IMG_HashName(url);
  for (int i = 0; i < 73; i++)
    if (hashes[i] == h) return kNames[i].icon;
  return 0;
}
