// The network library's converter for "message/rfc822" and "message/news":
// builds the view options from preferences, the output format and the
// message address, streams the bytes into a root message object and opens
// the next stream (the HTML parser, a save or attachment stream, or the
// editor's insertion for a quotation) when the first part writes. It also
// owns each window's displayed-message record, which keeps the last tree
// shown in the window (mimequery.cpp keeps the records).
//
// Invariant: a tree is freed exactly once, by its own converter when the
// window does not hold it, else by the window when another message's output
// opens there or the window forgets it. A window's record never points at a
// tree that is still being parsed by another converter after that converter
// finished.
#include "mime/mimedisp.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "charset/csconv.h"
#include "charset/csdoc.h"
#include "charset/csmail.h"
#include "mail/store/msglines.h"
#include "mime/mimecal.h"
#include "mime/mimemac.h"
#include "mime/mimerich.h"
#include "mime/mimevcard.h"
#include "net/diskcache.h"
#include "net/netfiletypes.h"
#include "net/netlater.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/fenet.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_date.h"
#include "security/token/secrand.h"

namespace {

struct ImageRecord {
  void* converter;  // the converter data
  URLRecord* url;
  NetStream* stream;
};

struct ConverterData {
  URLRecord* record;
  OutputFormat format;
  ViewContext* context;
  NetStream* output;
  NetStream* image;
  MimeObject* root;
  MimeViewOptions* options;
  unsigned char token[6];
  bool done;
  // Of a quotation into the editor: the charsets the last conversion went
  // from and to.
  int sourceCharset;
  int targetCharset;
  // The id of the part charset named last: a text part asks once a line.
  bool partCharsetKnown;
  int partCharset;
  char partCharsetName[64];
  // HTML output held back until the put-block that made it ends (below).
  char* held;
  int32_t heldLength;
};

const MimeEditorInsertion* gEditor = nullptr;
MimeEncryptedOutputHook gEncryptedOutputHook = nullptr;

// The base format: a value with 64 added is treated like the base value.
OutputFormat Base(OutputFormat f) { return f >= 64 && f < 128 ? f - 64 : f; }
bool Is(OutputFormat f, std::initializer_list<OutputFormat> list) {
  for (OutputFormat x : list)
    if (Base(f) == x) return true;
  return false;
}

// --- preferences ------------------------------------------------------------

struct MailPrefs {
  bool stale = true;
  int32_t headerMode = 0;
  bool inlineAttachments = true, wrapLines = false, fixedWidth = true;
} prefs;

int MailChanged(const char*, void*) {
  prefs.stale = true;
  return 0;
}

void ReadPrefs() {
  static bool watching = false;
  if (!watching) {
    PREF_WatchBranch("mail.", MailChanged, nullptr);
    watching = true;
  }
  if (!prefs.stale) return;
  int32_t show = 1;
  if (PREF_ReadInt("mail.show_headers", &show) != 0) show = 1;
  if (show == 0) prefs.headerMode = 3;
  else if (show == 1) prefs.headerMode = 1;
  else if (show == 2) prefs.headerMode = 0;
  bool b;
  prefs.inlineAttachments = PREF_ReadBool("mail.inline_attachments", &b) == 0 ? b : true;
  prefs.wrapLines = PREF_ReadBool("mail.wrap_long_lines", &b) == 0 ? b : false;
  prefs.fixedWidth = PREF_ReadBool("mail.fixed_width_messages", &b) == 0 ? b : true;
  prefs.stale = false;
}

// --- routines of the view options ------------------------------------------

// A plain-text part writes a line at a time, and the parser makes a text
// record of every write: its lines within one put-block go on as one write
// (in pieces of at most this size). Any other write sends them first, so
// the order stays; markup that changes how later lines convert (a charset
// named in an HTML part) still reaches the page before they do. The
// editor's insertion takes the charset of each write's own conversion, so
// it gets every write as it comes.
constexpr int32_t kHeldOutputBytes = 16 * 1024;

bool HoldsOutput(const ConverterData* d) {
  const MimeRenderState* rs = d->options ? d->options->render_state : nullptr;
  return rs && rs->plain_line_writing && d->options->html_output && Base(d->format) != kMimeFormatQuoteEditor;
}

int WriteHeldOutput(ConverterData* d) {
  const int32_t n = d->heldLength;
  if (n <= 0) return 0;
  d->heldLength = 0;
  if (!d->output) return -1;
  return d->output->putBlock(d->output->data, d->held, n);
}

int OutputWrite(const char* bytes, int32_t length, void* closure) {
  auto* d = static_cast<ConverterData*>(closure);
  if (!d->output) return -1;
  if (length <= 0) return d->output->putBlock(d->output->data, bytes, length);
  if (!HoldsOutput(d)) {
    int status = WriteHeldOutput(d);
    if (status < 0) return status;
    return d->output->putBlock(d->output->data, bytes, length);
  }
  if (d->heldLength + int64_t(length) > kHeldOutputBytes) {
    int status = WriteHeldOutput(d);
    if (status < 0) return status;
  }
  if (!d->held) d->held = static_cast<char*>(malloc(kHeldOutputBytes));
  if (!d->held || length > kHeldOutputBytes) return d->output->putBlock(d->output->data, bytes, length);
  memcpy(d->held + d->heldLength, bytes, static_cast<size_t>(length));
  d->heldLength += length;
  return 0;
}

// The charset a part names, when it names one that tells what its bytes
// are; US-ASCII is what an unlabelled part is given, so its 8-bit bytes are
// read as the window's document instead.
int PartCharset(const char* name) {
  int id = name && *name ? I18N_CharsetIDFromName(name) & ~CS_AUTO : 0;
  return id == CS_UNKNOWN || id == CS_ASCII ? 0 : id;
}

int WindowDocCharset(ViewContext* context) { return FE_DocCharsetOf(context) & ~CS_AUTO; }

int ConvertInto(int from, int to, const char* bytes, int32_t length, char** out, int32_t* outLength) {
  if (!from || !to || from == to) return 0;
  unsigned char* converted = nullptr;
  int32_t n = I18N_ConvertCopy(from, to, reinterpret_cast<const unsigned char*>(bytes), length, &converted);
  if (!converted) return 0;
  *out = reinterpret_cast<char*>(converted);
  *outLength = n;
  return 0;
}

// A part is read in its own charset and shown in the window's, so that a
// message whose parts differ from the window's document still reads right.
int CharsetConvert(const char* bytes, int32_t length, const char* from, const char*, char** out, int32_t* outLength,
                   void* closure) {
  auto* d = static_cast<ConverterData*>(closure);
  *out = nullptr;
  *outLength = 0;
  if (!d->context || length <= 0) return 0;
  int source;
  if (from && d->partCharsetKnown && strcmp(from, d->partCharsetName) == 0) {
    source = d->partCharset;
  } else {
    source = PartCharset(from);
    if (from && strlen(from) < sizeof d->partCharsetName) {
      strcpy(d->partCharsetName, from);
      d->partCharset = source;
      d->partCharsetKnown = true;
    }
  }
  if (!source) source = WindowDocCharset(d->context);
  return ConvertInto(source, I18N_WindowCharsetOrDefault(d->context), bytes, length, out, outLength);
}

// A quotation into the editor converts from the part's own charset and
// remembers both ends, so that the insertion knows what it gets.
int EditorCharsetConvert(const char* bytes, int32_t length, const char* from, const char*, char** out,
                         int32_t* outLength, void* closure) {
  auto* d = static_cast<ConverterData*>(closure);
  *out = nullptr;
  *outLength = 0;
  if (!d->context || length <= 0) return 0;
  int source = from && *from ? I18N_CharsetIDFromName(from) : 0;
  int document = I18N_InfoDocCharset(&d->context->charset);
  if (!source) source = document;
  d->sourceCharset = source;
  d->targetCharset = source ? I18N_DocToWindowCharset(source) : 0;
  return ConvertInto(source, d->targetCharset, bytes, length, out, outLength);
}

// Encoded words name their own charset; raw 8-bit header text is taken to
// be in the charset the message names (the from argument), else in the
// window's document.
int HeaderDecode(const char* bytes, int32_t length, const char* from, const char*, char** out, int32_t* outLength,
                 void* closure) {
  auto* d = static_cast<ConverterData*>(closure);
  *out = nullptr;
  *outLength = 0;
  std::string text(bytes, length > 0 ? static_cast<size_t>(length) : 0);
  ViewContext* context = d ? d->context : nullptr;
  const int window = I18N_WindowCharsetOrDefault(context);
  const int source = PartCharset(from);
  const bool raw = std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; });
  if (raw && source && text.find("=?") == std::string::npos)
    return ConvertInto(source, window, text.data(), static_cast<int32_t>(text.size()), out, outLength);
  char* decoded = I18N_DecodeHeaderText(text.c_str(), window, false);
  if (decoded) {
    *out = decoded;
    *outLength = static_cast<int32_t>(strlen(decoded));
  }
  return 0;
}

char* DateFormat(const char* text, void* closure) {
  auto* d = static_cast<ConverterData*>(closure);
  time_t when = XP_ParseDateText(text, false);
  if (when <= 0) return nullptr;
  const char* shown = MSG_FormatDate(d ? d->context : nullptr, when);
  return shown ? strdup(shown) : nullptr;
}

char* TypeForFile(const char* name, void*) {
  ContentInfo* info = name ? NET_TypeRecordForName(name) : nullptr;
  return info && info->contentType ? strdup(info->contentType) : nullptr;
}

char* TypeDescription(const char* type, void*) {
  ContentInfo* info = type ? NET_ContentInfoForType(type) : nullptr;
  return info && info->description && *info->description ? strdup(info->description) : nullptr;
}

char* TypeIcon(const char* type, void*) {
  ContentInfo* info = type ? NET_ContentInfoForType(type) : nullptr;
  if (info && info->icon && *info->icon) return strdup(info->icon);
  const char* t = type ? type : "";
  if (!strncasecmp(t, "text/", 5)) return strdup("internal-gopher-text");
  if (!strncasecmp(t, "image/", 6)) return strdup("internal-gopher-image");
  if (!strncasecmp(t, "audio/", 6)) return strdup("internal-gopher-sound");
  if (!strncasecmp(t, "video/", 6)) return strdup("internal-gopher-movie");
  if (!strncasecmp(t, "application/", 12)) return strdup("internal-gopher-binary");
  return strdup("internal-gopher-unknown");
}

void* ImageBegin(const char* address, const char* type, void* closure) {
  auto* d = static_cast<ConverterData*>(closure);
  // The page has what came before the image before its stream starts.
  if (WriteHeldOutput(d) < 0) return nullptr;
  auto* image = static_cast<ImageRecord*>(calloc(1, sizeof(ImageRecord)));
  if (!image) return nullptr;
  image->converter = d;
  if (Is(d->format, {FO_PRESENT, FO_SAVE_AS_POSTSCRIPT, FO_PRINT}) && d->context && d->context->imageGroup) {
    image->url = NET_AllocURLRecord(address, 0);
    if (!image->url) {
      free(image);
      return nullptr;
    }
    free(image->url->contentType);
    image->url->contentType = strdup(type ? type : "image/gif");
    image->stream = NET_ConverterStreamFor(FO_IMAGE_LOAD | FO_CACHE_AND, image->url, d->context);
    d->image = image->stream;
  }
  return image;
}

int ImageWrite(const char* bytes, int32_t length, void* record) {
  auto* image = static_cast<ImageRecord*>(record);
  if (!image) return -1;
  if (!image->stream) return 0;
  return image->stream->putBlock(image->stream->data, bytes, length);
}

void ImageEnd(void* record, int status) {
  auto* image = static_cast<ImageRecord*>(record);
  if (!image) return;
  if (image->stream) {
    if (status >= 0) image->stream->complete(image->stream->data);
    else image->stream->abort(image->stream->data, status);
    free(image->stream);
  }
  auto* d = static_cast<ConverterData*>(image->converter);
  if (d) WriteHeldOutput(d);
  if (d && d->image == image->stream) d->image = nullptr;
  if (image->url) NET_ReleaseURLRecord(image->url);
  free(image);
}

char* ImageHtml(void* record) {
  auto* image = static_cast<ImageRecord*>(record);
  if (!image || !image->stream || !image->url) return strdup("<IMG SRC=\"internal-gopher-image\" ALT=\"[Image]\">");
  std::string html = "<P><CENTER><IMG SRC=\"";
  for (const char* p = image->url->address; p && *p; ++p) {
    if (*p == '"') html += "%22";
    else html += *p;
  }
  html += "\"></CENTER><P>";
  return strdup(html.c_str());
}

void FillToken(unsigned char token[6]) {
  if (SRAND_EnsureGlobal() >= 0 && SRAND_GetBytes(token, 6) >= 0) return;
  static std::random_device device;
  for (int k = 0; k < 6; ++k) token[k] = static_cast<unsigned char>(device());
}

int HtmlState(void* closure, bool layer, bool start, bool) {
  auto* d = static_cast<ConverterData*>(closure);
  MimeViewOptions* o = d->options;
  char buffer[80];
  if (start) {
    if (!layer || o->quoting) return 0;
    FillToken(d->token);
    const unsigned char* t = d->token;
    int n = snprintf(buffer, sizeof buffer, "<ILAYER LOCKED CLIP=0,0,AUTO,AUTO MATCH=%02x%02x%02x%02x%02x%02x>", t[0],
                     t[1], t[2], t[3], t[4], t[5]);
    return MIME_WriteOutput(o, buffer, n, true);
  }
  static const char kClose[] = "</SCRIPT><ZQRX_CLOSE>";
  int status = MIME_WriteOutput(o, kClose, sizeof kClose - 1, false);
  if (status < 0 || !layer || o->quoting) return status;
  const unsigned char* t = d->token;
  int n = snprintf(buffer, sizeof buffer, "</ILAYER MATCH=%02x%02x%02x%02x%02x%02x><BR>", t[0], t[1], t[2], t[3], t[4],
                   t[5]);
  return MIME_WriteOutput(o, buffer, n, true);
}

// --- the editor's insertion stream ----------------------------------------

uint32_t EditorWriteReady(void*) { return INT32_MAX; }

int EditorPutBlock(void* data, const char* bytes, int32_t length) {
  auto* d = static_cast<ConverterData*>(data);
  if (!gEditor || !gEditor->writeCharset || length < 0) return -1;
  std::string text(bytes, static_cast<size_t>(length));
  int r = gEditor->writeCharset(d->context, text.c_str(), d->targetCharset);
  return r < 0 ? r : 0;
}

void EditorFinish(ConverterData* d) {
  if (!gEditor) return;
  if (gEditor->write) gEditor->write(d->context, "</BLOCKQUOTE>");
  if (Base(d->format) == kMimeFormatQuoteEditor) {
    int32_t onTop = 1, extra = 0;
    PREF_ReadInt("mailnews.reply_on_top", &onTop);
    PREF_ReadInt("mailnews.reply_with_extra_lines", &extra);
    if (onTop == 0)
      for (int32_t i = 0; i < extra && gEditor->write; ++i) gEditor->write(d->context, "<BR>");
  }
  if (gEditor->close) gEditor->close(d->context);
}

void EditorComplete(void* data) { EditorFinish(static_cast<ConverterData*>(data)); }
void EditorAbort(void* data, int) { EditorFinish(static_cast<ConverterData*>(data)); }

// --- opening the output -----------------------------------------------------

const char* FindPartQuery(const char* address, bool anyCase) {
  if (!address) return nullptr;
  auto find = [&](const char* needle) -> const char* {
    if (!anyCase) return strstr(address, needle);
    size_t n = strlen(needle);
    for (const char* p = address; *p; ++p)
      if (!strncasecmp(p, needle, n)) return p;
    return nullptr;
  };
  const char* at = find("?part=");
  return at ? at : find("&part=");
}

void ReplaceText(char** field, const char* value) {
  if (!value || !*value) return;
  free(*field);
  *field = strdup(value);
}

int OutputBegin(const char* type, const char* charset, const char* fileName, const char* macType,
                const char* macCreator, void* closure) {
  auto* d = static_cast<ConverterData*>(closure);
  if (d->output || !type || !*type) return -1;
  MimeViewOptions* o = d->options;
  URLRecord* r = d->record;
  std::string newType = type;
  if (o->html_output && !strcasecmp(type, "text/html")) newType = "internal/parser";
  OutputFormat format = d->format;
  if (format == FO_ATTACHMENT) format = 30;
  else if (format == 73) format = 94;
  if (Base(format) == kMimeFormatQuoteEditor) {
    d->output = gEditor ? NET_MakeStream("Editor Insertion", EditorPutBlock, EditorComplete, EditorAbort,
                                         EditorWriteReady, d, d->context)
                        : nullptr;
  } else {
    if (Is(d->format, {FO_SAVE_AS}) &&
        (!strcasecmp(newType.c_str(), "message/rfc822") || !strcasecmp(newType.c_str(), "message/news")))
      newType = "application/octet-stream";
    char* savedType = r->contentType;
    char* savedEncoding = r->contentEncoding;
    r->contentType = strdup(newType.c_str());
    r->contentEncoding = nullptr;
    ReplaceText(&r->contentCharset, charset);
    ReplaceText(&r->dispositionFileName, fileName);
    ReplaceText(&r->macType, macType);
    ReplaceText(&r->macCreator, macCreator);
    bool messageType =
        savedType && (!strcasecmp(savedType, "message/rfc822") || !strcasecmp(savedType, "message/news"));
    char* cut = messageType ? const_cast<char*>(FindPartQuery(r->address, false)) : nullptr;
    char cutChar = 0;
    if (cut) {
      cutChar = *cut;
      *cut = 0;
    }
    if (d->context) {
      free(d->context->charset.headerCharsetText);
      d->context->charset.headerCharsetText = o->default_charset ? strdup(o->default_charset) : nullptr;
    }
    d->output = NET_ConverterStreamFor(format, r, d->context);
    if (cut) *cut = cutChar;
    if (newType != "internal/parser" && FindPartQuery(r->address, true)) {
      free(savedType);
      free(savedEncoding);
    } else {
      free(r->contentType);
      free(r->contentEncoding);
      r->contentType = savedType;
      r->contentEncoding = savedEncoding;
    }
    r->mustCache = 1;
  }
  if (!d->output) return -1;
  if (!d->context) return 0;
  MimeDisplayedMessage* shown = MIME_DisplayedMessageOf(d->context, true);
  if (!shown) return 0;
  if (shown->pinned_address) {
    if (URLRecord* pinned = NET_AllocURLRecord(shown->pinned_address, 0)) {
      NET_PinCachedCopy(pinned, false);
      NET_ReleaseURLRecord(pinned);
    }
    free(shown->pinned_address);
    shown->pinned_address = nullptr;
  }
  if (shown->root && shown->root != d->root && shown->root->parsed) MIME_FreeTreeAndOptions(shown->root);
  free(shown->address);
  shown->root = d->root;
  shown->address = r->address ? strdup(r->address) : nullptr;
  shown->pane = o->pane;
  return 0;
}

// --- the conversion stream --------------------------------------------------

unsigned IsWriteReady(void* data) {
  auto* d = static_cast<ConverterData*>(data);
  if (d->image) return d->image->isWriteReady ? d->image->isWriteReady(d->image->data) : UINT_MAX;
  if (d->output && d->output->isWriteReady) return d->output->isWriteReady(d->output->data);
  return INT32_MAX;
}

int PutBlock(void* data, const char* bytes, int32_t length) {
  auto* d = static_cast<ConverterData*>(data);
  MIME_SetCurrentDisplayContext(d->context);
  const int status = d->root->clazz->take_buffer(bytes, length, d->root);
  const int written = WriteHeldOutput(d);
  return status < 0 ? status : written < 0 ? written : status;
}

bool HeldByWindow(ConverterData* d) {
  MimeDisplayedMessage* shown = d->context ? MIME_DisplayedMessageOf(d->context, false) : nullptr;
  return shown && shown->root == d->root;
}

// An image whose part never got its end (an error in a part above cut the
// input short) still holds a record of this converter's: it ends now.
void EndOpenImages(MimeObject* obj, MimeViewOptions* o) {
  if (MIME_IsA(obj, &mimeInlineImageClass)) {
    auto* img = static_cast<MimeInlineImage*>(obj);
    if (img->image_data && o->image_end) o->image_end(img->image_data, -1);
    img->image_data = nullptr;
    return;
  }
  if (!MIME_IsA(obj, &mimeContainerClass)) return;
  auto* c = static_cast<MimeContainer*>(obj);
  for (int32_t k = 0; k < c->child_count; ++k) EndOpenImages(c->children[k], o);
}

// The window keeps the tree past this converter: nothing in it may reach
// the converter data again.
void Detach(MimeObject* root, MimeViewOptions* o) {
  EndOpenImages(root, o);
  // The requester's hooks end with its load.
  o->message_id_link = nullptr;
  o->part_notice = nullptr;
  o->link_closure = nullptr;
  o->output_begin = nullptr;
  o->output_write = nullptr;
  o->html_state = nullptr;
  o->charset_convert = nullptr;
  o->header_decode = nullptr;
  o->date_format = nullptr;
  o->image_begin = nullptr;
  o->image_write = nullptr;
  o->image_end = nullptr;
  o->image_html = nullptr;
  o->stream_closure = nullptr;
}

void FreeData(ConverterData* d) {
  if (d->output) free(d->output);
  free(d->held);
  free(d);
}

void Complete(void* data) {
  auto* d = static_cast<ConverterData*>(data);
  MIME_SetCurrentDisplayContext(d->context);
  int status = d->root->clazz->input_done(d->root, false);
  d->root->clazz->finish(d->root, status < 0);
  WriteHeldOutput(d);
  MimeRenderState* rs = d->options ? d->options->render_state : nullptr;
  bool encryptedSeen = rs && rs->encrypted_seen;
  if (!HeldByWindow(d)) {
    MIME_FreeTreeAndOptions(d->root);
  } else {
    Detach(d->root, d->options);
    MimeDisplayedMessage* shown = MIME_DisplayedMessageOf(d->context, false);
    if (!shown->pinned_address && d->record->address) {
      shown->pinned_address = strdup(d->record->address);
      NET_PinCachedCopy(d->record, true);
    }
  }
  if (d->output) {
    if (encryptedSeen && gEncryptedOutputHook) gEncryptedOutputHook(d->output);
    d->output->complete(d->output->data);
  }
  FreeData(d);
}

void Abort(void* data, int status) {
  auto* d = static_cast<ConverterData*>(data);
  MIME_SetCurrentDisplayContext(d->context);
  if (!d->root->closed) {
    d->root->clazz->input_done(d->root, true);
    d->root->clazz->finish(d->root, true);
  }
  WriteHeldOutput(d);
  bool held = HeldByWindow(d);
  if (!held) MIME_FreeTreeAndOptions(d->root);
  else Detach(d->root, d->options);
  if (d->output) {
    if (held) d->root->holds_attachment = 0;
    d->output->abort(d->output->data, status);
  }
  FreeData(d);
}

}  // namespace

// --- the converter ----------------------------------------------------------

NetStream* MIME_OpenMessageDisplayStream(OutputFormat format, void*, URLRecord* record, ViewContext* context) {
  // Without the editor's insertion calls a quotation into the editor would
  // go nowhere: such a load gets no stream.
  if (!record || Base(format) == 30 || (Base(format) == kMimeFormatQuoteEditor && !gEditor)) return nullptr;
  auto* d = static_cast<ConverterData*>(calloc(1, sizeof(ConverterData)));
  // Options the requester prepared (the IMAP part hooks) become ours.
  auto* o = static_cast<MimeViewOptions*>(record->displayOptions);
  if (d && o) record->displayOptions = nullptr;
  else if (!o) o = static_cast<MimeViewOptions*>(calloc(1, sizeof(MimeViewOptions)));
  if (!d || !o) {
    free(d);
    if (o != record->displayOptions) free(o);
    return nullptr;
  }
  if (record->imapPartsOnDemand) o->parts_on_demand = 1;
  d->record = record;
  d->format = format;
  d->context = context;
  d->options = o;
  o->pane = record->mailData;
  o->header_table = Is(format, {FO_PRESENT, FO_SAVE_AS_POSTSCRIPT, FO_PRINT});
  o->card_buttons = o->header_links = Base(format) == 1;
  ReadPrefs();
  o->header_mode = prefs.headerMode;
  o->attachments_as_links = !prefs.inlineAttachments;
  o->wrap_lines = prefs.wrapLines;
  // The rot13 switch comes with the message address ("?rot13") until the
  // message pane that keeps it exists.
  auto fail = [&]() -> NetStream* {
    free(o->part_wanted);
    free(o->default_charset);
    free(o->override_charset);
    free(o->message_url);
    free(o);
    free(d);
    return nullptr;
  };
  if (MIME_ParseUrlOptions(record->address, o) < 0) return fail();
  const char* address = record->address ? record->address : "";
  if (o->header_mode == 3 && strncmp(address, "news:", 5) != 0 && strncmp(address, "snews:", 6) != 0)
    o->header_mode = 4;
  if (Is(format, {FO_QUOTE_MESSAGE}) || Base(format) == kMimeFormatQuoteEditor) {
    o->header_mode = 5;
    o->header_table = 0;
    if (Base(format) == kMimeFormatQuoteEditor) o->quoting = 1;
  } else if (o->header_mode == 1 && Is(format, {FO_SAVE_AS_TEXT, FO_SAVE_AS_POSTSCRIPT, FO_PRINT})) {
    o->header_mode = 2;
  }
  if (Is(format, {FO_ATTACHMENT}) && !o->html_output) o->carry_encryption = 1;
  o->message_url = record->address ? strdup(record->address) : nullptr;
  o->html_output = 1;
  o->output_begin = OutputBegin;
  o->output_write = OutputWrite;
  o->html_state = HtmlState;
  o->charset_convert = CharsetConvert;
  if (Base(format) == kMimeFormatQuoteEditor) {
    o->charset_convert = EditorCharsetConvert;
    o->quote_to_editor = 1;
  }
  o->header_decode = HeaderDecode;
  o->date_format = DateFormat;
  o->type_for_file = TypeForFile;
  o->type_description = TypeDescription;
  o->type_icon = TypeIcon;
  o->image_begin = ImageBegin;
  o->image_write = ImageWrite;
  o->image_end = ImageEnd;
  o->image_html = ImageHtml;
  o->stream_closure = d;
  o->password_prompt = nullptr;
  o->password_prompt_arg = context;
  o->proportional_text = !prefs.fixedWidth;
  if (Is(format, {FO_SAVE_AS, FO_ATTACHMENT, 18}) || o->part_wanted) o->html_output = 0;
  MimeObject* root = MIME_NewObject(&mimeMessageClass, nullptr, "message/rfc822");
  if (!root) return fail();
  root->options = o;
  d->root = root;
  if (root->clazz->init(root) < 0 || root->clazz->begin(root) < 0) {
    MIME_FreeObject(root);
    return fail();
  }
  NetStream* stream = NET_MakeStream("MIME Conversion Stream", PutBlock, Complete, Abort, IsWriteReady, d, context);
  if (!stream) {
    MIME_FreeObject(root);
    return fail();
  }
  return stream;
}

void MIME_SetEditorInsertion(const MimeEditorInsertion* calls) { gEditor = calls; }

void MIME_SetEncryptedOutputHook(MimeEncryptedOutputHook hook) { gEncryptedOutputHook = hook; }

void MIME_RegisterMessageConverters() {
  for (OutputFormat f : {FO_PRESENT, FO_INTERNAL_IMAGE, FO_SAVE_AS, FO_SAVE_AS_TEXT, FO_SAVE_AS_POSTSCRIPT,
                         FO_QUOTE_MESSAGE, FO_ATTACHMENT, 12, FO_PRINT, 28, 73}) {
    NET_AddContentConverter("message/rfc822", f, nullptr, MIME_OpenMessageDisplayStream);
    NET_AddContentConverter("message/news", f, nullptr, MIME_OpenMessageDisplayStream);
  }
  NET_AddContentConverter("message/rfc822", 25, nullptr, MIME_OpenMessageDisplayStream);
  MIME_RegisterCalendarConverter();
  MIME_RegisterMacConverters();
  MIME_RegisterVCardConverter();
  MIME_RegisterRichtextConverters();
}
