// Messages (headers, then one child for the body), leaves (transfer
// decoding), inline images through the window's image hooks, attachment
// boxes, and message/external-body boxes with a link built from the access
// parameters.
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/store/msglines.h"
#include "mime/mimeobj.h"
#include "net/nethelpers.h"
#include "net/neturlutil.h"

namespace {

// A null on either side matches nothing, so callers pass a missing encoding or access type without
// testing it first.
bool Same(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }
MimeContainerClass* CC(MimeObject* obj) { return static_cast<MimeContainerClass*>(obj->clazz); }
MimeLeafClass* LC(MimeObject* obj) { return static_cast<MimeLeafClass*>(obj->clazz); }

// Takes ownership of the text a hook returns and frees it whether or not the write succeeds. A
// null text means the hook had nothing to add and counts as success.
int WriteHook(MimeObject* obj, char* text) {
  if (!text) return 0;
  int status = MIME_ObjectWrite(obj, text, static_cast<int32_t>(strlen(text)), false);
  free(text);
  return status;
}

// --- message ----------------------------------------------------------------

int MessageBegin(MimeObject* obj) {
  int status = mimeContainerClass.begin(obj);
  MIME_RequestSeparator(obj);
  return status;
}

// The child was created with this header set, and MessageInputDone passes it to the bottom_html
// hook, so it is freed after the base class's destroy has run.
void MessageDestroy(MimeObject* obj) {
  auto* m = static_cast<MimeMessage*>(obj);
  mimeContainerClass.destroy(obj);
  MimeHeaderSet_Free(m->message_headers);
  m->message_headers = nullptr;
}

// Writes the headers in one of two layouts. A security-wrapped message gets a table whose first
// cell holds the headers, and the function returns with the second cell open; any other message
// gets the plain headers, the after-headers hook and a paragraph break.
int MessageWriteHeadersHtml(MimeObject* obj) {
  auto* m = static_cast<MimeMessage*>(obj);
  MimeViewOptions* o = obj->options;
  if (!o->output_write) return 0;
  int status = MIME_BeginOutput(obj, "text/html");
  if (status < 0) return status;
  if (MIME_IsSecurityWrapped(m->message_headers, true) && o->header_mode != 5 && o->html_output) {
    // The headers go into a cell beside the stamp; the window takes its
    // title only from outside a table.
    if ((status = MimeHeaderSet_WriteTitle(m->message_headers, o)) < 0) return status;
    static const char kOpen[] =
        "<TABLE CELLPADDING=0 CELLSPACING=0 WIDTH=\"100%\" BORDER=0><TR VALIGN=TOP><TD WIDTH=\"100%\">";
    if ((status = MIME_ObjectWrite(obj, kOpen, sizeof kOpen - 1, false)) < 0) return status;
    // Set once the table's opening has been written. Below, it keeps the title from being written
    // again inside the table and chooses the return that leaves the right-hand cell open.
    m->stamp_open = 1;
  }
  if ((status = MimeHeaderSet_WriteHtml(m->message_headers, o, !m->stamp_open)) < 0) return status;
  if (m->stamp_open) {
    static const char kCell[] = "</TD><TD ALIGN=RIGHT VALIGN=TOP>";
    return MIME_ObjectWrite(obj, kCell, sizeof kCell - 1, false);
  }
  MimeRenderState* rs = o->render_state;
  // The done flag lives in the render state rather than in this message, so a nested message that
  // shares the state does not run the hook a second time. It is set after the write succeeds.
  if (rs && o->after_headers_html && !rs->after_headers_done) {
    if ((status = WriteHook(obj, o->after_headers_html(nullptr, o->link_closure, m->message_headers))) < 0)
      return status;
    rs->after_headers_done = 1;
  }
  return MIME_ObjectWrite(obj, "<P>", 3, false);
}

// Runs once the blank line after the headers arrives. The order matters: the consumer hears of the
// headers, the page top and the headers are written, and then the body's child is created, adopted
// and begun, so whatever the child writes in its begin follows the headers.
int MessageHeadersDone(MimeObject* obj) {
  auto* m = static_cast<MimeMessage*>(obj);
  MimeViewOptions* o = obj->options;
  // The outermost message has no enclosing headers of its own; a message nested in another part
  // does. The page top and headers_ready are for the outermost one.
  bool root = !obj->headers;
  int status = 0;
  if (root && o && o->decompose && o->headers_ready) {
    if (!MIME_IsSecurityWrapped(m->message_headers, false)) o->carry_encryption = 0;
    if ((status = o->headers_ready(o->stream_closure, m->message_headers)) < 0) return status;
  }
  if (root && obj->output && o && o->html_output && o->top_html) {
    if ((status = MIME_BeginOutput(obj, "text/html")) < 0) return status;
    if ((status = WriteHook(obj, o->top_html(nullptr, o->link_closure, m->message_headers))) < 0) return status;
  }
  char* type = MimeHeaderSet_Lookup(m->message_headers, "Content-Type", true, false);
  // A message with MIME-Version but no Content-Type is taken as text/plain. With neither header
  // the type stays null, and the choice of class is left to MIME_CreateChildObject.
  if (!type) {
    char* version = MimeHeaderSet_Lookup(m->message_headers, "MIME-Version", false, false);
    if (version) type = strdup("text/plain");
    free(version);
  }
  if (obj->output && o) {
    // carry_encryption survives for a wrapped message alone. Clearing it here also changes how
    // MessageTakeLine treats the body in raw output: from now on it copies lines straight through
    // instead of giving them to the child.
    if (!MIME_IsSecurityWrapped(m->message_headers, false)) o->carry_encryption = 0;
    if (o->html_output) {
      // This changes the shared options, not a copy, so mode 1 stays in force for what is written
      // after this nested message too.
      if (!root && o->header_mode == 5) o->header_mode = 1;
      status = MessageWriteHeadersHtml(obj);
    } else {
      status = MIME_ObjectWrite(obj, "", 0, false);
      if (status >= 0) status = MimeHeaderSet_WriteRaw(m->message_headers, o, o->carry_encryption);
    }
    if (status < 0) {
      free(type);
      return status;
    }
    if (root) MIME_RunDisplayHook(m->message_headers);
  }
  if (o && o->render_state) o->render_state->separator_suppressed = 1;
  // Must be set before the adoption below, because MessageAdopt reads it to decide whether to call
  // part_begin. With "multipart/mixed" it is true and that call is skipped; with "text/plain" or a
  // null type it is false.
  if (root && o && o->decompose) o->body_is_multipart = type && strstr(type, "multipart/");
  MimeObject* child = MIME_CreateChildObject(obj, type, m->message_headers, o);
  free(type);
  if (!child) return -207;
  if ((status = CC(obj)->adopt_child(obj, child)) < 0) {
    // Until adoption succeeds the child belongs to this function. Afterwards the message holds it,
    // so a failing begin is returned without freeing it here.
    MIME_FreeObject(child);
    return status;
  }
  return child->clazz->begin(child);
}

// Takes header lines until the blank one, then body lines. The existence of a child is the switch
// between the two: MessageHeadersDone creates it, and from then on lines go to the child or to
// part_write.
int MessageTakeLine(char* line, int32_t length, MimeObject* obj) {
  auto* m = static_cast<MimeMessage*>(obj);
  MimeViewOptions* o = obj->options;
  // A null line or one that starts with a NUL is an error and stops the message. MessageTakeBuffer
  // keeps to the line path for buffers that contain a NUL so that this test still applies.
  if (!line || !*line) return -1;
  // In raw output without carry_encryption, header lines are copied out as well, so no header set
  // is built and no child made. With carry_encryption set the headers are parsed first, and
  // MessageHeadersDone may clear the flag, which brings the body lines here.
  if (obj->output && o && !o->html_output && !o->carry_encryption && o->output_write)
    return MIME_ObjectWrite(obj, line, length, true);
  if (m->child_count) {
    MimeObject* child = m->children[0];
    if (!child) return -1;
    bool ends = length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r');
    // The class walk last: it is the dearest test, and made for every line.
    if (o && o->decompose && !o->body_is_multipart && o->part_write && !o->carry_encryption &&
        !MIME_IsA(child, &mimeMessageClass)) {
      // The whole part goes to the consumer undecoded. A last line without a line end gets a "\n",
      // so "abc" arrives as "abc" and then "\n".
      int status = o->part_write(line, length, o->stream_closure);
      if (status >= 0 && !ends) status = o->part_write("\n", 1, o->stream_closure);
      return status;
    }
    // A complete line can be passed on as already split. An unfinished one goes through
    // take_buffer, and the "\n" that follows completes it, so the child does not keep a partial
    // line waiting.
    int status = ends ? MIME_ObjectTakeSplitLine(child, line, length) : child->clazz->take_buffer(line, length, child);
    if (status >= 0 && !ends) status = child->clazz->take_buffer("\n", 1, child);
    return status;
  }
  if (!m->message_headers && !(m->message_headers = MimeHeaderSet_New())) return -207;
  // When the consumer takes the top headers as part of the body's data, each header line is passed
  // on as it came, the blank one included, before it is parsed.
  if (o && o->decompose && !o->body_is_multipart && o->top_headers_taken && o->part_write) {
    int status = o->part_write(line, length, o->stream_closure);
    if (status < 0) return status;
  }
  int status = MimeHeaderSet_AddLine(line, length, m->message_headers);
  if (status < 0) return status;
  // A line that begins with its own line end is the blank line that closes the headers. It is
  // added to the set first, so the set is complete when MessageHeadersDone looks things up in it.
  if (line[0] == '\r' || line[0] == '\n') return MessageHeadersDone(obj);
  return 0;
}

int LeafTakeBuffer(const char* bytes, int32_t length, MimeObject* obj);

// The body's text leaf when whole runs of body lines can go to it at once:
// a line would reach it through MessageTakeLine and LeafTakeBuffer, and
// what it makes of a line (quoted-printable decoding or none, then a split
// into lines again) is the same for many lines given together. Null when
// a line takes any other way.
MimeLeaf* BodyTextLeaf(MimeObject* obj) {
  auto* m = static_cast<MimeMessage*>(obj);
  MimeViewOptions* o = obj->options;
  // A class derived from the message with its own take_line must see each line itself, so it is
  // kept off the fast path. So are raw output and decomposing, where MessageTakeLine may send
  // lines elsewhere than to the child.
  if (obj->clazz->take_line != MessageTakeLine || !m->child_count || !o || !o->html_output || o->decompose)
    return nullptr;
  MimeObject* child = m->children[0];
  // Comparing function pointers proves that the child still uses the stock leaf and inline text
  // routines; a class that overrides either would otherwise be bypassed. The remaining tests stand
  // in for those LeafTakeBuffer makes before it decodes.
  if (!child || child->closed || !child->output || child->clazz->take_buffer != LeafTakeBuffer ||
      LC(child)->take_decoded != mimeInlineTextClass.take_decoded || !child->options || !child->options->output_write ||
      !child->options->html_output)
    return nullptr;
  auto* leaf = static_cast<MimeLeaf*>(child);
  // No decoder and quoted-printable are accepted. Base64 and uuencoded bodies go through the
  // ordinary path.
  if (leaf->decoder && leaf->decoder->kind != kMimeQuotedPrintable) return nullptr;
  return leaf;
}

// Body lines go to a text leaf a buffer at a time, copied once (line ends
// made LFs on the way) and decoded where they lie: line by line, each went
// through two splits and two copies and a decoder call of its own, most of
// what quoting a long message cost before layout. A line begun in an
// earlier buffer, the partial line at the end and anything else take the
// old way; so does a buffer with a NUL, as a line starting with one stops
// the message.
int MessageTakeBuffer(const char* bytes, int32_t length, MimeObject* obj) {
  if (obj->closed) return -1;
  MimeLeaf* leaf = length > 0 ? BodyTextLeaf(obj) : nullptr;
  const char* first = leaf ? static_cast<const char*>(memchr(bytes, '\n', size_t(length))) : nullptr;
  if (!first) return mimeObjectClass.take_buffer(bytes, length, obj);
  int32_t at = 0;
  // Finishes the line begun in an earlier buffer through the base class. With "Hel" waiting and
  // "lo\nA\nB" arriving, at becomes 3 and "lo\n" goes there; "A\n" (n = 2) then takes the fast
  // path, and "B" goes to the base class as the new partial line.
  if (obj->line_buffer_fill > 0) {
    at = static_cast<int32_t>(first - bytes) + 1;
    int status = mimeObjectClass.take_buffer(bytes, at, obj);
    if (status < 0 || at == length) return status;
    // Delivering that line ran the ordinary code, which can change the child's state, so the
    // conditions are checked afresh before the leaf is used directly.
    if (obj->line_buffer_fill > 0 || BodyTextLeaf(obj) != leaf)
      return mimeObjectClass.take_buffer(bytes + at, length - at, obj);
  }
  const char* last = static_cast<const char*>(memrchr(bytes + at, '\n', size_t(length - at)));
  const int32_t n = last ? static_cast<int32_t>(last - bytes) + 1 - at : 0;
  if (n <= 0 || memchr(bytes + at, 0, size_t(n))) return mimeObjectClass.take_buffer(bytes + at, length - at, obj);
  // The message's line buffer holds nothing now: the copy goes there, so
  // that it takes the same memory every time (a block of its own each
  // buffer was fresh pages as often as not).
  if (MSG_ReserveBufferSpace(n, 1, 1024, &obj->line_buffer, &obj->line_buffer_size) < 0)
    return mimeObjectClass.take_buffer(bytes + at, length - at, obj);
  char* lines = obj->line_buffer;
  // The result can be shorter than n, as CR LF pairs become single LFs: "a\r\nb\r\n" is 6 bytes in
  // and 4 out. The n bytes reserved are therefore enough. line_buffer_fill is left at 0, so the
  // copy does not count as a waiting line.
  const int32_t w = MSG_CopyLines(bytes + at, n, lines);
  int status;
  if (MimeDecoder* d = leaf->decoder) {
    // What the decoder gives the leaf lies in the copy or in its own
    // record, so the leaf may take its lines in place.
    const MimeConverterOutput output = d->output;
    // The decoder's output is replaced for this one call. Its closure is the leaf object given in
    // LeafBegin, which is why the cast holds. The old output goes back before the status is looked
    // at, so a failed decode also leaves the decoder with its ordinary output for later calls and
    // for its release.
    d->output = [](const char* decoded, int32_t size, void* closure) {
      return MIME_TextTakeDecodedInPlace(static_cast<MimeObject*>(closure), const_cast<char*>(decoded), size);
    };
    status = MIME_DecodeBuffer(d, lines, w);
    d->output = output;
  } else {
    status = MIME_TextTakeDecodedInPlace(leaf, lines, w);
  }
  if (status < 0) return status;
  // What follows the last LF is a partial line. It goes to the base class, after the leaf has
  // finished with the copy in the shared line buffer.
  at += n;
  return at < length ? mimeObjectClass.take_buffer(bytes + at, length - at, obj) : 0;
}

int MessageAdopt(MimeObject* obj, MimeObject* child) {
  auto* m = static_cast<MimeMessage*>(obj);
  // A message has exactly one body, so a second child is refused.
  if (!obj || !child || m->child_count) return -1;
  MimeViewOptions* o = obj->options;
  // A single-part body is announced with the message's own headers. A multipart or encrypted body
  // is not announced here. The call comes before adoption, so on failure the child is still the
  // caller's to free.
  if (o && o->decompose && !o->body_is_multipart && !MIME_IsA(child, &mimeEncryptedClass) && o->part_begin) {
    int status = o->part_begin(o->stream_closure, m->message_headers);
    if (status < 0) return status;
  }
  return mimeContainerClass.adopt_child(obj, child);
}

int MessageInputDone(MimeObject* obj, bool aborting) {
  auto* m = static_cast<MimeMessage*>(obj);
  // A second call does nothing, which keeps the page bottom and part_end from being issued twice.
  if (obj->closed) return 0;
  MimeViewOptions* o = obj->options;
  // The base class finishes first, so that the body's last output comes before the page bottom and
  // before part_end.
  int status = mimeContainerClass.input_done(obj, aborting);
  if (status < 0) return status;
  if (!obj->headers && o && o->html_output && o->bottom_html &&
      (status = WriteHook(obj, o->bottom_html(nullptr, o->link_closure, m->message_headers))) < 0)
    return status;
  if (o && o->decompose && o->top_headers_taken && o->part_end && !o->body_is_multipart &&
      (status = o->part_end(o->stream_closure)) < 0)
    return status;
  if (!aborting) MIME_RequestSeparator(obj);
  return 0;
}

int SetupMessage(MimeObjectClass* r) {
  r->destroy = MessageDestroy;
  r->begin = MessageBegin;
  r->take_buffer = MessageTakeBuffer;
  r->take_line = MessageTakeLine;
  r->input_done = MessageInputDone;
  static_cast<MimeContainerClass*>(r)->adopt_child = MessageAdopt;
  return 0;
}

// --- leaf -------------------------------------------------------------------

int LeafBegin(MimeObject* obj) {
  // Picks a decoder by transfer encoding and aims it at the class's own take_decoded, with the
  // object as closure; a derived class gets decoded bytes by replacing that one routine.
  auto* leaf = static_cast<MimeLeaf*>(obj);
  const char* e = obj->encoding;
  MimeConverterOutput to = LC(obj)->take_decoded;
  if (Same(e, "base64")) leaf->decoder = MIME_MakeBase64Decoder(to, obj);
  else if (Same(e, "quoted-printable")) leaf->decoder = MIME_MakeQPDecoder(to, obj);
  else if (Same(e, "x-uuencode") || Same(e, "x-uue") || Same(e, "uuencode") || Same(e, "uue"))
    leaf->decoder = MIME_MakeUUDecoder(to, obj);
  else e = nullptr;
  // An encoding that is absent or not listed, such as "8bit", has set e to null and is passed
  // through undecoded. With a listed one, a missing decoder means that making it failed.
  if (e && !leaf->decoder) return -207;
  return mimeObjectClass.begin(obj);
}

// Through the library's copy: inlined into the stack buffer below, a copy
// became a string instruction whose start-up cost more than a short line.
[[gnu::noinline]] void CopyBytes(char* to, const char* from, size_t n) { memcpy(to, from, n); }

// Sends a part's raw bytes through the decoder, or straight to take_decoded when there is none.
// Without output the bytes are dropped and count as success.
int LeafTakeBuffer(const char* bytes, int32_t length, MimeObject* obj) {
  auto* leaf = static_cast<MimeLeaf*>(obj);
  if (obj->closed) return -1;
  if (!obj->output || !obj->options || !obj->options->output_write) return 0;
  if (!leaf->decoder) return LC(obj)->take_decoded(bytes, length, obj);
  // The decoders work in place; the caller's bytes stay untouched. Bytes
  // come a line at a time mostly: a line fits on the stack.
  char line[1024];
  // Up to 1024 bytes use the stack; 1025 or more are allocated. A length of zero or less allocates
  // one byte, so that a null result can only mean failure.
  char* copy = length > 0 && size_t(length) <= sizeof line ? line : static_cast<char*>(malloc(length > 0 ? length : 1));
  if (!copy) return -207;
  CopyBytes(copy, bytes, size_t(length > 0 ? length : 0));
  int status = MIME_DecodeBuffer(leaf->decoder, copy, length);
  if (copy != line) free(copy);
  return status < 0 ? status : 0;
}

int LeafInputDone(MimeObject* obj, bool aborting) {
  auto* leaf = static_cast<MimeLeaf*>(obj);
  if (obj->closed) return 0;
  int status = 0;
  if (leaf->decoder) {
    // The decoder is released before the base class closes the object, so anything it still hands
    // over reaches an open object. Clearing the pointer keeps LeafDestroy from releasing it again.
    status = MIME_FreeDecoder(leaf->decoder, false);
    leaf->decoder = nullptr;
  }
  // The base class is closed even when the decoder failed, and the decoder's error is the one
  // reported.
  int done = mimeObjectClass.input_done(obj, aborting);
  return status < 0 ? status : done;
}

void LeafDestroy(MimeObject* obj) {
  auto* leaf = static_cast<MimeLeaf*>(obj);
  // Called through the object's class, so that a derived input_done, such as the image's, gets to
  // release its own state. It returns at once if the part was closed earlier.
  obj->clazz->input_done(obj, false);
  if (leaf->decoder) MIME_FreeDecoder(leaf->decoder, true);
  leaf->decoder = nullptr;
  mimeObjectClass.destroy(obj);
}

// Leaves take their data as buffers; a line arriving here is an error. A derived class that works
// by lines has to supply its own take_line.
int LeafTakeLine(char*, int32_t, MimeObject*) { return -1; }
bool LeafInlineShown(MimeObjectClass*, MimeHeaderSet*) { return true; }
// The default take_decoded. It calls the base class's take_buffer directly, as going through the
// object's class would lead back to LeafTakeBuffer and decode the bytes a second time.
int ObjectTakeBufferThunk(const char* bytes, int32_t length, void* obj) {
  return mimeObjectClass.take_buffer(bytes, length, static_cast<MimeObject*>(obj));
}

int SetupLeaf(MimeObjectClass* r) {
  r->destroy = LeafDestroy;
  r->begin = LeafBegin;
  r->take_buffer = LeafTakeBuffer;
  r->take_line = LeafTakeLine;
  r->input_done = LeafInputDone;
  r->inline_shown = LeafInlineShown;
  static_cast<MimeLeafClass*>(r)->take_decoded = ObjectTakeBufferThunk;
  return 0;
}

// --- image ------------------------------------------------------------------

int ImageBegin(MimeObject* obj) {
  auto* img = static_cast<MimeInlineImage*>(obj);
  int status = mimeLeafClass.begin(obj);
  MimeViewOptions* o = obj->options;
  if (status < 0 || !obj->output || !o || !o->output_write || !o->image_begin || !o->html_output || !o->image_write)
    return status;
  char* address = MIME_PartAddress(obj);
  if (!address) return -207;
  char* url = MIME_PartUrl(o->message_url ? o->message_url : "", address, true);
  free(address);
  if (!url) return -207;
  img->image_data = o->image_begin(url, obj->content_type ? obj->content_type : "image/gif", o->stream_closure);
  free(url);
  if (!img->image_data) return -207;
  char* html = o->image_html ? o->image_html(img->image_data) : nullptr;
  // image_data is still set on this failure and on a failed write below; ImageInputDone is where
  // it is then handed to image_end.
  if (!html) return -207;
  status = MIME_ObjectWrite(obj, html, static_cast<int32_t>(strlen(html)), true);
  free(html);
  return status;
}

int ImageTakeDecoded(const char* bytes, int32_t length, void* closure) {
  auto* obj = static_cast<MimeObject*>(closure);
  auto* img = static_cast<MimeInlineImage*>(obj);
  MimeViewOptions* o = obj->options;
  // In raw output the decoded image bytes are themselves the document, so the image hooks are not
  // used.
  if (obj->output && o && !o->html_output) {
    int status = MIME_BeginOutput(obj, nullptr);
    if (status < 0) return status;
    return MIME_ObjectWrite(obj, bytes, length, true);
  }
  if (o && o->image_write && img->image_data) {
    int status = o->image_write(bytes, length, img->image_data);
    // A refused write ends the image with that status. Clearing image_data makes later bytes fall
    // through and prevents a second image_end; returning 0 lets the rest of the message go on.
    if (status < 0) {
      if (o->image_end) o->image_end(img->image_data, status);
      img->image_data = nullptr;
    }
  }
  return 0;
}

int ImageInputDone(MimeObject* obj, bool aborting) {
  auto* img = static_cast<MimeInlineImage*>(obj);
  if (obj->closed) return 0;
  // The leaf's input_done releases the decoder, so bytes that come out then still reach
  // image_write before image_end.
  int status = mimeLeafClass.input_done(obj, aborting);
  if (img->image_data) {
    // The image learns how it ended: the error if there was one, -1 for an abort, otherwise 0. The
    // options need no null test, as ImageBegin sets image_data only when they exist.
    if (obj->options->image_end) obj->options->image_end(img->image_data, status < 0 ? status : aborting ? -1 : 0);
    img->image_data = nullptr;
  }
  return status;
}

int SetupImage(MimeObjectClass* r) {
  r->begin = ImageBegin;
  r->take_line = LeafTakeLine;
  r->input_done = ImageInputDone;
  static_cast<MimeLeafClass*>(r)->take_decoded = ImageTakeDecoded;
  return 0;
}

// --- external object --------------------------------------------------------

int ExternalBegin(MimeObject* obj) {
  int status = mimeLeafClass.begin(obj);
  MimeViewOptions* o = obj->options;
  if (status < 0) return status;
  if (obj->output && o && !o->html_output && (status = MIME_BeginOutput(obj, nullptr)) < 0) return status;
  if (!obj->output || !o || !o->html_output || !o->output_write) return 0;
  // A copy, so that the box's header settings do not leak into the shared options.
  MimeViewOptions box = *o;
  box.header_table = 1;
  // Mode 0 is kept only for a part whose parent is not the root object; a part directly under the
  // root, or one without a render state, gets mode 1.
  box.header_mode = (o->header_mode == 0 && o->render_state && obj->parent != o->render_state->root) ? 0 : 1;
  char* address = MIME_PartAddress(obj);
  if (!address) return -207;
  char* link = nullptr;
  if (o->message_url) {
    // When parts are fetched on demand and this part has an IMAP part name, the link uses it;
    // otherwise it is the ordinary part URL. Without a message URL the link stays null and the box
    // is written without one.
    char* imapPart = o->parts_on_demand ? MIME_ImapPartOf(obj) : nullptr;
    link = imapPart ? MIME_ImapPartUrl(o->message_url, imapPart, address) : MIME_PartUrl(o->message_url, address, true);
    free(imapPart);
    if (!link) {
      free(address);
      return -207;
    }
  }
  std::string label;
  if (strcmp(address, "0") == 0) {
    label = "Attachment";
  } else {
    MimeObject* root = obj;
    while (root->parent) root = root->parent;
    // The name comes from the part's own headers, then from a search by address starting at the
    // root, and failing both from the address: part "1.2" is labelled "Part 1.2". Names are
    // escaped because the label goes into HTML.
    char* name = MimeHeaderSet_FileName(obj->headers);
    if (!name) name = MIME_PartFileName(address, root);
    if (name) {
      char* escaped = NET_HTMLEscapeCopy(name);
      label = escaped ? escaped : "";
      free(escaped);
    } else {
      label = std::string("Part ") + address;
    }
    free(name);
  }
  status = MIME_ObjectWrite(obj, "<P>", 3, false);
  if (status >= 0)
    status = MimeHeaderSet_WriteAttachmentTable(obj->headers, &box, obj->content_type, obj->encoding, label.c_str(),
                                                link, nullptr);
  if (status >= 0) status = MIME_ObjectWrite(obj, "<P>", 3, false);
  free(address);
  free(link);
  return status;
}

int ExternalTakeBuffer(const char* bytes, int32_t length, MimeObject* obj) {
  if (obj->closed) return -1;
  if (!obj->output) return 0;
  // In HTML output the box written at the start stands for the content, so the bytes are ignored.
  // Raw output needs them decoded, and they come back through ExternalTakeDecoded.
  if (obj->options && !obj->options->html_output) return mimeLeafClass.take_buffer(bytes, length, obj);
  return 0;
}

int ExternalTakeDecoded(const char* bytes, int32_t length, void* closure) {
  auto* obj = static_cast<MimeObject*>(closure);
  if (obj->output && obj->options && !obj->options->html_output) return MIME_ObjectWrite(obj, bytes, length, true);
  return -1;
}

int SetupExternal(MimeObjectClass* r) {
  r->begin = ExternalBegin;
  r->take_buffer = ExternalTakeBuffer;
  r->take_line = LeafTakeLine;
  r->inline_shown = [](MimeObjectClass*, MimeHeaderSet*) { return false; };
  static_cast<MimeLeafClass*>(r)->take_decoded = ExternalTakeDecoded;
  return 0;
}

// --- external body ----------------------------------------------------------

bool AfsExists() {
  struct stat st;
  // Asked afresh at each call, so the answer given for showing the part and the one used in
  // building its link can differ if the mount changes in between.
  return stat("/afs/.", &st) == 0;
}

// Shown inline for the access types that ExternalBodyInputDone can turn into a link. A missing
// Content-Type or access-type leaves access null, which matches none of them.
bool ExternalBodyInlineShown(MimeObjectClass*, MimeHeaderSet* headers) {
  char* value = MimeHeaderSet_Lookup(headers, "Content-Type", false, false);
  char* access = value ? MimeHeaderSet_Param(value, "access-type", nullptr, nullptr) : nullptr;
  bool shown = Same(access, "ftp") || Same(access, "anon-ftp") || Same(access, "local-file") ||
               Same(access, "mail-server") || Same(access, "url") || (Same(access, "afs") && AfsExists());
  free(access);
  free(value);
  return shown;
}

int ExternalBodyTakeLine(char* line, int32_t length, MimeObject* obj) {
  auto* x = static_cast<MimeExternalBody*>(obj);
  MimeViewOptions* o = obj->options;
  if (!line || !*line) return -1;
  if (!obj->output) return 0;
  if (o && !o->html_output && o->output_write) return MIME_ObjectWrite(obj, line, length, true);
  // body_text doubles as the state: null means the inner headers are still being read. The blank
  // line sets it to an empty string, and later lines are appended to it.
  if (!x->body_text) {
    if (!x->inner_headers && !(x->inner_headers = MimeHeaderSet_New())) return -207;
    int status = MimeHeaderSet_AddLine(line, length, x->inner_headers);
    if (status < 0) return status;
    if (line[0] == '\r' || line[0] == '\n') {
      if (!(x->body_text = strdup(""))) return -207;
    }
    return 0;
  }
  size_t have = strlen(x->body_text);
  // One extra byte holds the terminator that the strlen above relies on for the next line. If
  // realloc fails, the old block still belongs to the object and is freed in its destroy.
  char* grown = static_cast<char*>(realloc(x->body_text, have + length + 1));
  if (!grown) return -207;
  memcpy(grown + have, line, length);
  grown[have + length] = '\0';
  x->body_text = grown;
  return 0;
}

// The box is built here rather than at the start because it needs the inner headers and the whole
// body text. An aborted part writes none.
int ExternalBodyInputDone(MimeObject* obj, bool aborting) {
  auto* x = static_cast<MimeExternalBody*>(obj);
  if (obj->closed) return 0;
  int status = mimeObjectClass.input_done(obj, aborting);
  MimeViewOptions* o = obj->options;
  if (status < 0 || aborting || !obj->output || !o || !o->html_output) return status;
  char* value = MimeHeaderSet_Lookup(obj->headers, "Content-Type", false, false);
  if (!value) return -207;
  auto param = [&](const char* name) {
    char* p = MimeHeaderSet_Param(value, name, nullptr, nullptr);
    std::string s = p ? p : "";
    free(p);
    return s;
  };
  std::string access = param("access-type"), expiration = param("expiration"), size = param("size"),
              permission = param("permission"), directory = param("directory"), mode = param("mode"),
              name = param("name"), site = param("site"), server = param("server"), subject = param("subject"),
              urlRaw = param("url");
  free(value);
  std::string url;
  // Whitespace within the parameter is dropped, so a URL folded over several lines becomes one
  // again.
  for (char c : urlRaw)
    if (!isspace(static_cast<unsigned char>(c))) url += c;
  char* innerType = MimeHeaderSet_Lookup(x->inner_headers, "Content-Type", true, false);
  std::string type = innerType ? innerType : "";
  free(innerType);
  MimeHeaderSet* h = MimeHeaderSet_New();
  if (!h) return -207;
  // The rows point at the strings above, and their order is the order of the lines in the box.
  // Empty values are skipped below, so absent parameters leave no bare labels.
  struct Row {
    const char* label;
    const std::string* value;
  } rows[] = {{"Access-Type: ", &access},
              {"URL: ", &url},
              {"Site: ", &site},
              {"Server: ", &server},
              {"Directory: ", &directory},
              {"Name: ", &name},
              {"Type: ", &type},
              {"Size: ", &size},
              {"Mode: ", &mode},
              {"Permission: ", &permission},
              {"Expiration: ", &expiration},
              {"Subject: ", &subject}};
  for (const Row& r : rows) {
    if (r.value->empty()) continue;
    std::string line = r.label + *r.value + "\n";
    MimeHeaderSet_AddLine(line.data(), static_cast<int32_t>(line.size()), h);
  }
  // The blank line ends the made-up header set just as it ends a real one.
  MimeHeaderSet_AddLine("\n", 1, h);
  std::string link;
  auto encoded = [](const std::string& s, int mask) {
    char* e = NET_PercentEncode(s.c_str(), mask);
    std::string r = e ? e : "";
    free(e);
    return r;
  };
  if ((Same(access.c_str(), "ftp") || Same(access.c_str(), "anon-ftp")) && !site.empty() && !name.empty()) {
    link = "ftp://" + site + "/";
    std::string d = directory;
    // The link already ends in "/" after the site, so one leading slash is removed: directory
    // "/pub" and name "f" give the path "/pub/f". With an empty directory the test below finds
    // that slash and adds no other.
    if (!d.empty() && d[0] == '/') d.erase(0, 1);
    link += d;
    if (link.back() != '/') link += "/";
    link += name;
  } else if ((Same(access.c_str(), "local-file") || (Same(access.c_str(), "afs") && AfsExists())) && !name.empty()) {
    link = "file:" + encoded(name, 4);
  } else if (Same(access.c_str(), "mail-server") && !server.empty()) {
    link = "mailto:" + encoded(server, 1);
    bool any = false;
    if (!subject.empty()) {
      link += "?subject=" + encoded(subject, 1);
      any = true;
    }
    // The first query field takes "?" and the next "&", so the body's prefix depends on whether a
    // subject was written.
    if (x->body_text && *x->body_text) link += std::string(any ? "&body=" : "?body=") + encoded(x->body_text, 1);
  } else if (Same(access.c_str(), "url") && !url.empty()) {
    link = url;
  }
  std::string label = link.empty() ? "<B>Document Info:</B>" : "Link to Document";
  std::string body;
  if (x->body_text) {
    std::string b = x->body_text;
    size_t s = 0, e = b.size();
    while (s < e && isspace(static_cast<unsigned char>(b[s]))) ++s;
    while (e > s && isspace(static_cast<unsigned char>(b[e - 1]))) --e;
    // The text is trimmed at both ends first; a body of nothing but whitespace adds no PRE block.
    if (e > s) {
      char* escaped = NET_HTMLEscapeCopy(b.substr(s, e - s).c_str());
      body = std::string("<P><PRE>") + (escaped ? escaped : "") + "</PRE>";
      free(escaped);
    }
  }
  MimeViewOptions box = *o;
  box.header_table = 1;
  box.header_mode = 0;
  status = MIME_ObjectWrite(obj, "<P>", 3, false);
  if (status >= 0)
    status = MimeHeaderSet_WriteAttachmentTable(h, &box, type.empty() ? nullptr : type.c_str(), nullptr, label.c_str(),
                                                link.empty() ? nullptr : link.c_str(),
                                                body.empty() ? nullptr : body.c_str());
  if (status >= 0) status = MIME_ObjectWrite(obj, "<P>", 3, false);
  // No return lies between making this set and here, so it is freed whether or not the writes
  // succeeded.
  MimeHeaderSet_Free(h);
  return status;
}

void ExternalBodyDestroy(MimeObject* obj) {
  auto* x = static_cast<MimeExternalBody*>(obj);
  // The base class is torn down first, while the inner headers and body text that input_done reads
  // are still there.
  mimeObjectClass.destroy(obj);
  MimeHeaderSet_Free(x->inner_headers);
  free(x->body_text);
  x->inner_headers = nullptr;
  x->body_text = nullptr;
}

int SetupExternalBody(MimeObjectClass* r) {
  r->destroy = ExternalBodyDestroy;
  r->take_line = ExternalBodyTakeLine;
  r->input_done = ExternalBodyInputDone;
  r->inline_shown = ExternalBodyInlineShown;
  return 0;
}

}  // namespace

MimeContainerClass mimeMessageClass =
    MIME_ClassRecord<MimeContainerClass>("MimeMessage", sizeof(MimeMessage), &mimeContainerClass, SetupMessage);
MimeLeafClass mimeLeafClass =
    MIME_ClassRecord<MimeLeafClass>("MimeLeaf", sizeof(MimeLeaf), &mimeObjectClass, SetupLeaf);
MimeLeafClass mimeInlineImageClass =
    MIME_ClassRecord<MimeLeafClass>("MimeInlineImage", sizeof(MimeInlineImage), &mimeLeafClass, SetupImage);
// The instance size is that of a plain leaf, as this class adds no fields of its own; a field
// added later would need its own struct here.
MimeLeafClass mimeExternalObjectClass =
    MIME_ClassRecord<MimeLeafClass>("MimeExternalObject", sizeof(MimeLeaf), &mimeLeafClass, SetupExternal);
MimeObjectClass mimeExternalBodyClass = MIME_ClassRecord<MimeObjectClass>("MimeExternalBody", sizeof(MimeExternalBody),
                                                                          &mimeObjectClass, SetupExternalBody);
