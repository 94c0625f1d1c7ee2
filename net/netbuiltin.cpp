// The registration table runs in a fixed order: "*" entries are kept oldest
// first, so the raw writer registered here serves formats 6, 7 and 8 before
// any "*" entry the front end adds later. Rows whose converters belong to
// subsystems that do not exist yet (ratings, help maps, view-source, caches,
// software installation, proxy scripts, mail) are added by those modules.
#include "net/netbuiltin.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "charset/csconv.h"
#include "charset/csdoc.h"
#include "net/charcodeconv.h"
#include "net/diskcache.h"
#include "net/netautoadmin.h"
#include "net/nethelp.h"
#include "net/netimage.h"
#include "net/netindexconv.h"
#include "net/netlayout.h"
#include "net/netmime.h"
#include "net/netmultipart.h"
#include "net/netpac.h"
#include "net/netpics.h"
#include "net/netrebuffer.h"
#include "net/netunzip.h"
#include "net/neturl.h"
#include "net/netviewsrc.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_str.h"

namespace {

// Fills the table that picks a stream for a content type and output format, and supplies some of
// those streams itself. NET_RegisterBuiltinConverters adds the rows; a load later calls the chosen
// converter, which returns a NetStream whose functions work on a private data block. The decoding
// stream and the plain-text wrapper ask NET_ConverterStreamFor for a further stream and feed it,
// while the raw writer ends the chain in the context's file. The decoding and raw streams answer
// INT_MAX when asked how much they can take, so neither holds its writer back.
unsigned Unlimited(void*) { return INT_MAX; }

// ---- Decoding stream --------------------------------------------------------

struct DecodeStreamData {
  // Owned by this block; its output reaches next through DecoderOutput.
  MimeDecoder* decoder;
  // Owned too, unless keepNext is set: EndDecode completes or aborts it and then frees it.
  NetStream* next;
  bool keepNext;  // never set by the built-in users
};

// The output side of the decoder. The closure is the next stream itself and not the
// DecodeStreamData, so that stream must stay alive and in place for as long as the decoder does.
int DecoderOutput(const char* bytes, int32_t length, void* closure) {
  NetStream* next = static_cast<NetStream*>(closure);
  return next->putBlock(next->data, bytes, length);
}

// The input side: encoded bytes go in here, and the decoder's result goes back to the writer
// unchanged.
int DecodePut(void* data, const char* bytes, int32_t length) {
  return NET_Mime().decoderWrite(static_cast<DecodeStreamData*>(data)->decoder, bytes, length);
}

// The shared end of both outcomes. It frees d and the next stream, but not the NetStream that
// carries d, which stays with whoever called complete or abort.
void EndDecode(DecodeStreamData* d, bool aborted, int status) {
  // Done while next is still alive, because the decoder holds it as its output closure.
  NET_Mime().decoderDestroy(d->decoder, false);
  if (!d->keepNext) {
    if (aborted) d->next->abort(d->next->data, status);
    else d->next->complete(d->next->data);
    free(d->next);
  }
  free(d);
}

void DecodeComplete(void* data) { EndDecode(static_cast<DecodeStreamData*>(data), false, 0); }
void DecodeAbort(void* data, int status) { EndDecode(static_cast<DecodeStreamData*>(data), true, status); }

// ---- Raw file writer --------------------------------------------------------

struct RawFileWriterData {
  // Borrowed from the context; RawEnd leaves it open.
  FILE* file;
  ViewContext* context;
  // The record's content length; at zero or less no progress is shown.
  int32_t expected;
  // Counts source bytes, before any conversion, so that it can be set against expected.
  int32_t written;
  int16_t sourceCharset;
  int16_t displayCharset;
  // Null when the bytes are written unchanged.
  CharsetConverter* converter;
};

// Returns 0 when the whole block was written, and -1 when memory, the conversion or the write
// fails.
int RawPut(void* data, const char* bytes, int32_t length) {
  auto* d = static_cast<RawFileWriterData*>(data);
  const char* out = bytes;
  int32_t outLength = length;
  unsigned char* converted = nullptr;
  if (d->converter) {
    // The converter gets a private copy with a terminator added, since the caller's bytes are
    // const and carry none.
    unsigned char* copy = static_cast<unsigned char*>(malloc(length + 1));
    if (!copy) return -1;
    memcpy(copy, bytes, length);
    copy[length] = '\0';
    converted = I18N_RunConverter(d->converter, copy, length);
    // The converter may answer with the very buffer it was given. Then both names mean one block,
    // which must be freed just once, after the write.
    if (converted != copy) free(copy);
    if (!converted) return -1;
    out = reinterpret_cast<const char*>(converted);
    outLength = d->converter->outputLength;
  }
  size_t n = fwrite(out, 1, outLength, d->file);
  free(converted);
  d->written += length;
  ViewContext* cx = d->context;
  // The product is taken in 64 bits: 30000000 bytes written times 100 is 3000000000, more than an
  // int32_t holds. With 60000000 expected the result is 50.
  if (d->expected > 0 && cx && cx->ops && cx->ops->setProgressPercent)
    cx->ops->setProgressPercent(cx, static_cast<int32_t>(int64_t{d->written} * 100 / d->expected));
  return n == static_cast<size_t>(outLength) ? 0 : -1;
}

// Also called by NET_RawFileWriter when no stream could be made, so it releases the whole block by
// itself.
void RawEnd(void* data) {
  auto* d = static_cast<RawFileWriterData*>(data);
  if (d->converter) I18N_DisposeConverter(d->converter);
  free(d);
}
void RawAbort(void* data, int) { RawEnd(data); }

// ---- Registration -------------------------------------------------------------

void Add(const char* type, std::initializer_list<OutputFormat> formats, void* closure, ContentConverter f) {
  for (OutputFormat format : formats) NET_AddContentConverter(type, format, closure, f);
}

const char* const kImageTypes[] = {"image/gif",       "image/jpeg",  "image/pjpeg", "image/png",
                                   "image/x-xbitmap", "image/x-xbm", "image/xbm"};
// Parallel to kImageTypes, index by index: gif gets 1, the two jpeg types 3, png 5 and the three
// xbm types 2. A type added there needs a value here, because the registration loop runs to the
// size of kImageTypes.
const intptr_t kImageClosures[] = {1, 3, 3, 5, 2, 2, 2};
// Each name is registered both as the encoding and as the closure from which NET_DecodingStream
// picks its decoder, so the strings have to outlive the table.
const char* const kDecoderNames[] = {"quoted-printable", "base64", "x-uuencode", "x-uue", "uuencode", "uue"};

// Closure of the "internal/parser" entries: the editor's parser hook slot.
void* gParserHookSlot = nullptr;

}  // namespace

// Shows text by passing it off as HTML: the record is relabelled and the stream opens with a
// plaintext tag, after which HTML takes the rest as literal text.
NetStream* NET_PlainTextConverter(OutputFormat format, void*, URLRecord* record, ViewContext* context) {
  // Must come before the lookup, which goes by the record's type and could otherwise pick this
  // converter again.
  XP_StrReplaceCopy(&record->contentType, "text/html");
  NetStream* stream = NET_ConverterStreamFor(format == FO_VIEW_SOURCE ? FO_PRESENT : format, record, context);
  if (!stream) return nullptr;
  // 11 is the length of the tag without its terminator.
  stream->putBlock(stream->data, "<plaintext>", 11);
  return stream;
}

// Builds the decoder and the stream behind it, chosen for the decoded content. The returned stream
// owns d; each failure releases what was built so far and returns null.
NetStream* NET_DecodingStream(OutputFormat format, void* encodingName, URLRecord* record, ViewContext* context) {
  const char* name = static_cast<const char*>(encodingName);
  auto* d = static_cast<DecodeStreamData*>(calloc(1, sizeof(DecodeStreamData)));
  if (!d) return nullptr;
  NetStream* stream = NET_MakeStream("Mime Stream", DecodePut, DecodeComplete, DecodeAbort, Unlimited, d, context);
  if (!stream) {
    free(d);
    return nullptr;
  }
  // Cleared before the lookup, so that the next stream is chosen for decoded content and the
  // encoding is not undone twice.
  free(record->contentEncoding);
  record->contentEncoding = nullptr;
  NetStream* next = NET_ConverterStreamFor(format, record, context);
  if (!next) {
    // Plain free and not abort, because DecodeAbort would go through a decoder and a next stream
    // that are not set yet.
    free(stream);
    free(d);
    return nullptr;
  }
  // When no rebuffering stream is made, the decoder writes straight to next.
  if (NetStream* rebuffer = MSG_MakeReBufferingStream(next, record, context)) next = rebuffer;
  d->next = next;
  // Names are compared without regard to case. Any other name, or null, gets the uudecoder, which
  // serves the four uu names in kDecoderNames.
  if (name && strcasecmp(name, "quoted-printable") == 0) d->decoder = NET_Mime().newQPDecoder(DecoderOutput, next);
  else if (name && strcasecmp(name, "base64") == 0) d->decoder = NET_Mime().newBase64Decoder(DecoderOutput, next);
  else d->decoder = NET_Mime().newUUDecoder(DecoderOutput, next);
  if (!d->decoder) {
    // The next stream is already open, so it is aborted before its block is freed.
    next->abort(next->data, -207);
    free(next);
    free(stream);
    free(d);
    return nullptr;
  }
  return stream;
}

NetStream* NET_EditNonHTMLConverter(OutputFormat, void*, URLRecord*, ViewContext* context) {
  FE_ShowAlert(context, "Cannot edit non-HTML documents!");
  return nullptr;
}

// Writes to the file the context already holds, and returns null when there is none.
NetStream* NET_RawFileWriter(OutputFormat, void*, URLRecord* record, ViewContext* context) {
  if (!context || !context->outputFile) return nullptr;
  auto* d = static_cast<RawFileWriterData*>(calloc(1, sizeof(RawFileWriterData)));
  if (!d) return nullptr;
  d->file = context->outputFile;
  d->context = context;
  d->expected = record->contentLength;
  // The 0x800 bit is masked off before the charset is used; when nothing is left, no converter is
  // made.
  int source = I18N_InfoDocCharset(&context->charset) & ~0x800;
  if (source) {
    d->sourceCharset = static_cast<int16_t>(source);
    d->displayCharset = static_cast<int16_t>(I18N_DocToWindowCharset(source));
    d->converter = I18N_MakeConverter();
    // When the setup answers false, the bytes are written unchanged instead of failing the load.
    if (d->converter && !I18N_SetupConverter(source, d->displayCharset, d->converter)) {
      I18N_DisposeConverter(d->converter);
      d->converter = nullptr;
    }
  }
  NetStream* stream = NET_MakeStream("PrintRawToDisk", RawPut, RawEnd, RawAbort, Unlimited, d, context);
  if (!stream) RawEnd(d);
  return stream;
}

// The internal/parser rows hold the address of the slot and not its content, so a hook set after
// registration takes effect without registering again.
void NET_SetEditorParserHook(void* sink) { gParserHookSlot = sink; }

// The closures passed here are literals, the address of a static, or integers in pointer form, so
// the table never has to free one.
void NET_RegisterBuiltinConverters() {
  NET_RemoveExternalViewers();
  void* hook = &gParserHookSlot;
  ContentConverter charset = I18N_CharCodeConverter;

  Add("text/html", {FO_PRESENT, FO_LAYER_SOURCE, FO_EDIT}, nullptr, charset);
  Add("application/http-index", {FO_PRESENT}, nullptr, NET_HTTPIndexConverter);
  Add("*", {FO_EDIT}, nullptr, NET_EditNonHTMLConverter);
  Add("text/plain", {FO_EDIT}, nullptr, NET_PlainTextConverter);
  Add("tolvin-internal/parsed-html", {FO_EDIT}, nullptr, charset);
  Add("internal/pics_base_url", {FO_PRESENT}, nullptr, NET_PICSLabelFinderStream);
  Add("*", {FO_HELP_MAP}, nullptr, NET_HelpMapStream);
  // The closure is a type name: text/plain here, text/html for internal/parser below.
  Add("*", {FO_VIEW_SOURCE}, const_cast<char*>("text/plain"), NET_ViewSourceStream);
  for (const char* type : {"text/html", "message/rfc822", "message/news"})
    Add(type, {FO_VIEW_SOURCE}, nullptr, charset);
  Add("internal/parser", {FO_VIEW_SOURCE}, const_cast<char*>("text/html"), NET_ViewSourceStream);
  Add("application/http-index", {FO_VIEW_SOURCE}, nullptr, NET_HTTPIndexConverter);
  Add("text/html", {FO_SAVE_AS_TEXT, FO_QUOTE_MESSAGE, FO_SAVE_AS_POSTSCRIPT}, nullptr, charset);
  Add("application/http-index", {FO_QUOTE_MESSAGE, FO_SAVE_AS_TEXT, FO_SAVE_AS_POSTSCRIPT}, nullptr,
      NET_HTTPIndexConverter);
  Add("text/mdl", {FO_PRESENT, FO_SAVE_AS_TEXT, FO_QUOTE_MESSAGE, FO_SAVE_AS_POSTSCRIPT}, nullptr, charset);
  Add("text/plain", {FO_PRESENT, FO_QUOTE_MESSAGE, FO_SAVE_AS_POSTSCRIPT}, nullptr, NET_PlainTextConverter);
  Add("application/x-unknown-content-type", {FO_PRESENT, FO_QUOTE_MESSAGE}, nullptr, NET_PlainTextConverter);
  Add("text/rdf", {FO_PRESENT, FO_QUOTE_MESSAGE}, nullptr, NET_PlainTextConverter);
  Add("application/x-www-form-urlencoded", {FO_PRESENT}, nullptr, NET_PlainTextConverter);
  Add("application/x-unknown-content-type", {FO_SAVE_AS_POSTSCRIPT}, nullptr, NET_PlainTextConverter);
  Add("internal/parser",
      {FO_PRESENT, FO_LAYER_SOURCE, FO_SAVE_AS_TEXT, FO_QUOTE_MESSAGE, FO_SAVE_AS_POSTSCRIPT, FO_EDIT}, hook,
      NET_Layout().htmlConverter);
  for (const char* type : kImageTypes) Add(type, {FO_SAVE_AS_POSTSCRIPT}, nullptr, NET_Image().imageConverter);
  // Runs by index, unlike the loops over the types alone, because each type needs the closure at
  // the same place in kImageClosures.
  for (size_t i = 0; i < std::size(kImageTypes); ++i)
    Add(kImageTypes[i], {FO_INTERNAL_IMAGE}, reinterpret_cast<void*>(kImageClosures[i]),
        NET_Image().internalImageConverter);
  Add("*", {FO_INTERNAL_IMAGE}, nullptr, NET_Image().internalImageConverter);
  for (const char* type : kImageTypes) Add(type, {FO_PRESENT, FO_LAYER_SOURCE}, nullptr, NET_Image().imageConverter);
  Add("*", {FO_SAVE_AS_TEXT, FO_QUOTE_MESSAGE, FO_SAVE_AS_POSTSCRIPT}, nullptr, NET_RawFileWriter);
  // The cache-only format itself and the base formats whose loads the caches keep.
  Add("*",
      {FO_CACHE_AND, FO_CACHE_AND | FO_PRESENT, FO_CACHE_AND | FO_INTERNAL_IMAGE, FO_CACHE_AND | FO_VIEW_SOURCE,
       FO_CACHE_AND | FO_SAVE_AS, FO_CACHE_AND | FO_SAVE_AS_TEXT, FO_CACHE_AND | FO_SAVE_AS_POSTSCRIPT,
       FO_CACHE_AND | FO_QUOTE_MESSAGE, FO_CACHE_AND | FO_ATTACHMENT, FO_CACHE_AND | FO_EDIT,
       FO_CACHE_AND | FO_HELP_MAP, FO_CACHE_AND | FO_LAYER_SOURCE, FO_CACHE_AND | FO_EMBED,
       FO_CACHE_AND | FO_JAVA_ARCHIVE},
      nullptr, NET_CacheConverter);

  for (const char* name : {"x-gzip", "gzip"}) NET_AddEncodingDecoder(name, const_cast<char*>(name), NET_UnzipStream);
  for (const char* name : kDecoderNames) NET_AddEncodingDecoder(name, const_cast<char*>(name), NET_DecodingStream);
  Add("*", {FO_IMAGE_LOAD}, reinterpret_cast<void*>(intptr_t{1}), NET_Image().imageConverter);
  Add("application/x-zq-proxy-autoconfig", {FO_PRESENT, FO_CACHE_AND | FO_PRESENT}, nullptr,
      NET_ProxyAutoConfigConverter);
  // The central configuration script, whatever type the server gives it.
  NET_RegisterAutoAdminConverter();

  // An integer carried in the pointer-sized closure, like the image closures.
  void* endAtLast = reinterpret_cast<void*>(kMultipartEndAtLast);
  Add("multipart/x-mixed-replace",
      {FO_CACHE_AND | FO_PRESENT, FO_CACHE_AND | FO_PRINT, FO_CACHE_AND | FO_INTERNAL_IMAGE}, endAtLast,
      NET_MultipartStream);
  for (const char* type : {"multipart/x-byteranges", "multipart/byteranges", "multipart/mixed"})
    Add(type, {FO_CACHE_AND | FO_PRESENT}, endAtLast, NET_MultipartStream);

  // These calls tie the encoding decoders to types and formats; the decoders themselves were added
  // by NET_AddEncodingDecoder above.
  for (const char* type : {"internal/parser", "text/html", "text/mdl", "text/plain"})
    NET_RegisterDecodersFor(type, FO_PRESENT);
  for (const char* type : kImageTypes) NET_RegisterDecodersFor(type, FO_PRESENT);
  NET_RegisterDecodersFor("application/x-unknown-content-type", FO_PRESENT);
  for (OutputFormat f : {FO_IMAGE_LOAD, FO_SAVE_AS_TEXT, FO_SAVE_AS_POSTSCRIPT}) NET_RegisterDecodersFor("*", f);
  for (const char* type :
       {"text/html", "text/mdl", "text/plain", "internal/parser", "application/x-unknown-content-type"})
    NET_RegisterDecodersFor(type, FO_SAVE_AS);
}
