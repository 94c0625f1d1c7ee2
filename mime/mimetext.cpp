// Text classes: the charset and line handling every text part shares, plain
// text inside PRE with links, HTML passed through inside its layer, vCards
// shown as text until their own display exists, untyped bodies split into
// text and embedded uuencoded or BinHex files, and Sun attachments.
#include <emmintrin.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/store/msglines.h"
#include "mime/mimeobj.h"

namespace {

// Case is ignored, and a null on either side gives false, so a missing type or header value can be
// passed straight in.
bool Same(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }
MimeInlineTextClass* TC(MimeObject* obj) { return static_cast<MimeInlineTextClass*>(obj->clazz); }

// --- MimeInlineText ---------------------------------------------------------

int TextInit(MimeObject* obj) {
  // Sets up the part's charset before any text arrives; TextLineStep later hands it to the
  // converter as the charset to convert from.
  auto* t = static_cast<MimeInlineText*>(obj);
  MimeViewOptions* o = obj->options;
  // Five sources are tried in falling order: the view's override, the Content-Type parameter,
  // X-Sun-Charset, the view's default, then US-ASCII. Each step runs only while charset is still
  // null, so a part that names no charset, in a view whose default is ISO-8859-1, ends up with
  // ISO-8859-1. An object without headers keeps the charset it had, null included.
  if (obj->headers && !t->charset) {
    if (o && o->override_charset) t->charset = strdup(o->override_charset);
    if (!t->charset)
      if (char* value = MimeHeaderSet_Lookup(obj->headers, "Content-Type", false, false)) {
        t->charset = MimeHeaderSet_Param(value, "charset", nullptr, nullptr);
        free(value);
      }
    if (!t->charset) t->charset = MimeHeaderSet_Lookup(obj->headers, "X-Sun-Charset", false, false);
    if (!t->charset && o && o->default_charset) t->charset = strdup(o->default_charset);
    if (!t->charset) t->charset = strdup("US-ASCII");
  }
  return mimeLeafClass.init(obj);
}

void TextDestroy(MimeObject* obj) {
  auto* t = static_cast<MimeInlineText*>(obj);
  // Input is ended through the object's own class before anything is freed: a last partial line
  // may still go through TextLineStep, which reads charset, and on to a take_line that may fill
  // conversion_buffer.
  obj->clazz->input_done(obj, false);
  obj->clazz->finish(obj, false);
  free(t->charset);
  free(t->conversion_buffer);
  t->charset = t->conversion_buffer = nullptr;
  mimeLeafClass.destroy(obj);
}

// The step run for each split line: rotate, convert, then hand the result to the class's own
// take_line, which decides how the text is shown. A closed object answers -1, and a negative
// status is passed back to the caller.
int TextLineStep(char* line, int32_t length, void* closure) {
  auto* obj = static_cast<MimeObject*>(closure);
  auto* t = static_cast<MimeInlineText*>(obj);
  MimeViewOptions* o = obj->options;
  if (obj->closed) return -1;
  // The letters are rotated where they lie, so line must be writable. This comes before the
  // conversion, which therefore sees the rotated text.
  if (o->rot13) TC(obj)->rotate13(nullptr, line, length);
  char* converted = nullptr;
  int32_t convertedLength = 0;
  // When the converter leaves converted null, the line goes on unchanged. When it is set, the
  // block is freed here once take_line returns, so a take_line must copy whatever it wants to
  // keep.
  if (o->charset_convert) {
    const char* to = o->override_charset ? o->override_charset : o->default_charset;
    int status = o->charset_convert(line, length, t->charset, to, &converted, &convertedLength, o->stream_closure);
    if (status < 0) return status;
  }
  int status =
      converted ? obj->clazz->take_line(converted, convertedLength, obj) : obj->clazz->take_line(line, length, obj);
  free(converted);
  return status;
}

int TextTakeDecoded(const char* bytes, int32_t length, void* closure) {
  auto* obj = static_cast<MimeObject*>(closure);
  MimeViewOptions* o = obj->options;
  if (obj->closed || !o) return -1;
  // Without HTML output the bytes are written as they came: no line splitting, no rotation and no
  // charset conversion.
  if (!o->html_output) return MIME_ObjectWrite(obj, bytes, length, true);
  // An unfinished line at the end of the bytes is carried in the object's line buffer between
  // calls, and TextInputDone sends out what is still there when the input ends.
  return MSG_SplitIntoLines(bytes, length, &obj->line_buffer, &obj->line_buffer_size, &obj->line_buffer_fill, true,
                            TextLineStep, obj);
}

}  // namespace

// Counterpart of TextTakeDecoded for a caller whose bytes may be written to. Both carry an
// unfinished line in the same three line buffer fields and feed the same TextLineStep.
int MIME_TextTakeDecodedInPlace(MimeObject* obj, char* bytes, int32_t length) {
  MimeViewOptions* o = obj->options;
  if (obj->closed || !o) return -1;
  if (!o->html_output) return MIME_ObjectWrite(obj, bytes, length, true);
  return MSG_SplitIntoLinesInPlace(bytes, length, &obj->line_buffer, &obj->line_buffer_size, &obj->line_buffer_fill,
                                   true, TextLineStep, obj);
}

namespace {

int TextInputDone(MimeObject* obj, bool aborting) {
  if (obj->closed) return 0;
  // A last line without a newline is still waiting in the line buffer; it must go out before the
  // leaf class closes the object, since TextLineStep refuses a closed one. An aborted part drops
  // it.
  if (!aborting && obj->line_buffer_fill > 0 && obj->options && obj->options->html_output) {
    int32_t n = obj->line_buffer_fill;
    // The fill is cleared before the step, so the same bytes cannot be sent a second time if the
    // step fails.
    obj->line_buffer_fill = 0;
    int status = TextLineStep(obj->line_buffer, n, obj);
    if (status < 0) {
      // Marking the object closed makes a later call return 0 at the top, so the one made from
      // TextDestroy does not repeat the failure.
      obj->closed = 1;
      return status;
    }
  }
  return mimeLeafClass.input_done(obj, aborting);
}

int TextFinish(MimeObject* obj, bool aborting) {
  // A second finish does nothing. The conversion buffer can go here because the last line has been
  // shown by then; size and pointer are reset together, as ConversionOut trusts the size.
  if (obj->parsed) return 0;
  auto* t = static_cast<MimeInlineText*>(obj);
  free(t->conversion_buffer);
  t->conversion_buffer = nullptr;
  t->conversion_size = 0;
  return mimeLeafClass.finish(obj, aborting);
}

// Works in place and is its own inverse: 'A' (65) becomes 'N' (78), and a second pass brings it
// back. Digits, punctuation and bytes above 127 stay as they are.
int Rotate13(void*, char* bytes, int32_t length) {
  if (!bytes) return -1;
  for (int32_t i = 0; i < length; ++i) {
    char c = bytes[i];
    if ((c >= 'A' && c <= 'M') || (c >= 'a' && c <= 'm')) bytes[i] = static_cast<char>(c + 13);
    else if ((c >= 'N' && c <= 'Z') || (c >= 'n' && c <= 'z')) bytes[i] = static_cast<char>(c - 13);
  }
  return 0;
}

// No take_line is set here: TextLineStep calls it through obj->clazz, and the plain and HTML
// classes each supply their own. The rotation is also reached through the class record, so a
// subclass can replace it.
int SetupText(MimeObjectClass* r) {
  auto* t = static_cast<MimeInlineTextClass*>(r);
  r->init = TextInit;
  r->destroy = TextDestroy;
  r->input_done = TextInputDone;
  r->finish = TextFinish;
  t->take_decoded = TextTakeDecoded;
  t->rotate13 = Rotate13;
  return 0;
}

// --- plain text -------------------------------------------------------------

bool WritesHtml(MimeObject* obj) { return obj->options && obj->options->html_output && obj->options->output_write; }

// Opens the PRE that PlainInputDone closes. Both test output and WritesHtml, so a change to one
// condition has to be made in the other or the tags no longer pair.
int PlainBegin(MimeObject* obj) {
  int status = mimeInlineTextClass.begin(obj);
  if (status < 0) return status;
  if (obj->output && WritesHtml(obj)) {
    MimeViewOptions* o = obj->options;
    // The two view flags are independent and give four tags: proportional text with wrapping
    // yields PRE VARIABLE WRAP, neither yields a bare PRE.
    const char* pre = o->proportional_text ? (o->wrap_lines ? "<PRE VARIABLE WRAP>" : "<PRE VARIABLE>")
                                           : (o->wrap_lines ? "<PRE WRAP>" : "<PRE>");
    if ((status = MIME_ObjectWrite(obj, pre, static_cast<int32_t>(strlen(pre)), false)) < 0) return status;
    MIME_RequestSeparator(obj);
  }
  return 0;
}

// Declared ahead of its body because PlainTakeLine calls it first. Out needs just an append(bytes,
// count); ConversionOut and std::string both provide it.
template <typename Out>
void PlainTextToHtmlInto(Out& out, const char* line, int32_t length, bool escapeQuotes);

// Appends to a text object's conversion buffer, which outlives the line:
// a buffer made per line was an allocation for every line of a message.
struct ConversionOut {
  // Borrowed, not owned: the buffer and its size live in the text object, and TextFinish releases
  // them.
  MimeInlineText* t;
  // Bytes used by the current line. It starts at 0 for each ConversionOut, so every line
  // overwrites the one before it in the same buffer.
  int32_t fill = 0;
  // Once set it stays set. Otherwise a short append could succeed after a long one had failed and
  // leave a gap in the middle of the line.
  bool failed = false;
  // Sizes are worked out in 64 bits so that the sum cannot wrap before it is compared with
  // INT32_MAX. On failure the old buffer and its size are left untouched and still belong to the
  // object.
  bool Reserve(int64_t need) {
    if (need <= t->conversion_size) return true;
    // Grows by at least 1024 bytes, so that many small appends do not each cost a realloc: with
    // 1024 held and 1025 needed, the new size is 2048.
    const int64_t grown = std::max<int64_t>(need, int64_t(t->conversion_size) + 1024);
    if (grown > INT32_MAX) return false;
    auto* b = static_cast<char*>(realloc(t->conversion_buffer, size_t(grown)));
    if (!b) return false;
    t->conversion_buffer = b;
    t->conversion_size = int32_t(grown);
    return true;
  }
  void append(const char* bytes, size_t n) {
    if (failed || !Reserve(int64_t(fill) + int64_t(n))) {
      failed = true;
      return;
    }
    memcpy(t->conversion_buffer + fill, bytes, n);
    fill += int32_t(n);
  }
};

// The finished line is written by length; the buffer holds no terminating zero.
int PlainTakeLine(char* line, int32_t length, MimeObject* obj) {
  if (length <= 0) return 0;
  ConversionOut out{static_cast<MimeInlineText*>(obj)};
  // A first guess that covers most lines in one step; append grows the buffer when escapes need
  // more. A line of 300 ampersands asks for 640 here, gets 1024 on an empty buffer, and grows to
  // 2048 when the 205th entity would bring the fill to 1025.
  if (!out.Reserve(2 * int64_t(length) + 40)) return -207;
  PlainTextToHtmlInto(out, line, length, false);
  if (out.failed) return -207;
  MimeRenderState* rs = obj->options ? obj->options->render_state : nullptr;
  // The flag is raised only around this one write and is lowered before the status is looked at,
  // so a failed write does not leave it set.
  if (rs) rs->plain_line_writing = 1;
  const int status = MIME_ObjectWrite(obj, out.t->conversion_buffer, out.fill, true);
  if (rs) rs->plain_line_writing = 0;
  return status;
}

int PlainInputDone(MimeObject* obj, bool aborting) {
  if (obj->closed) return 0;
  // The parent's input_done sends out the last unfinished line, so it has to run before the
  // closing tag is written; otherwise that line would land after the PRE.
  int status = mimeInlineTextClass.input_done(obj, aborting);
  if (status < 0) return status;
  if (!aborting && obj->output && WritesHtml(obj)) {
    if ((status = MIME_ObjectWrite(obj, "</PRE>", 6, false)) < 0) return status;
    MIME_RequestSeparator(obj);
  }
  return 0;
}

int SetupPlain(MimeObjectClass* r) {
  r->begin = PlainBegin;
  r->take_line = PlainTakeLine;
  r->input_done = PlainInputDone;
  return 0;
}

// --- HTML -------------------------------------------------------------------

int HtmlBegin(MimeObject* obj) {
  // Announces the start of HTML to the view, then writes the part's base address so that relative
  // links in the body resolve. HtmlInputDone makes the matching html_state call, with its second
  // flag false.
  int status = mimeInlineTextClass.begin(obj);
  if (status < 0 || !obj->output || !WritesHtml(obj)) return status;
  MimeViewOptions* o = obj->options;
  // Content-Base wins over Content-Location, which is looked up only when the first is missing.
  char* base = MimeHeaderSet_Lookup(obj->headers, "Content-Base", false, false);
  if (!base) base = MimeHeaderSet_Lookup(obj->headers, "Content-Location", false, false);
  if (o->html_state && (status = o->html_state(o->stream_closure, true, true, false)) < 0) {
    free(base);
    return status;
  }
  if (base) {
    // The value goes into a quoted attribute, so double quotes are dropped and cannot end it
    // early; white space, such as that left by a folded header, goes too. A value of a b"c comes
    // out as abc.
    std::string tag = "<BASE HREF=\"";
    for (const char* p = base; *p; ++p)
      if (!isspace(static_cast<unsigned char>(*p)) && *p != '"') tag += *p;
    tag += "\">";
    free(base);
    return MIME_ObjectWrite(obj, tag.data(), static_cast<int32_t>(tag.size()), false);
  }
  return 0;
}

// The markup is passed on unescaped, since it is the content itself. With no output or no writer
// the line is dropped and counted as a success.
int HtmlTakeLine(char* line, int32_t length, MimeObject* obj) {
  if (!obj->output || !obj->options || !obj->options->output_write) return 0;
  return MIME_ObjectWrite(obj, line, length, true);
}

int HtmlInputDone(MimeObject* obj, bool aborting) {
  if (obj->closed) return 0;
  // The last unfinished line is sent first, so it still falls inside the HTML state that is ended
  // below.
  int status = mimeInlineTextClass.input_done(obj, aborting);
  if (status < 0) return status;
  MimeViewOptions* o = obj->options;
  if (obj->output && o && o->html_output && o->html_state)
    return o->html_state(o->stream_closure, true, false, aborting);
  return 0;
}

int SetupHtml(MimeObjectClass* r) {
  r->begin = HtmlBegin;
  r->take_line = HtmlTakeLine;
  r->input_done = HtmlInputDone;
  return 0;
}

// A vCard is shown as its text until the card display exists.
// --- untyped text -----------------------------------------------------------

bool UUBeginLine(const char* line, int32_t length, std::string* name) {
  // Eleven bytes is the shortest match: "begin " (6), three octal digits, a space and one more
  // byte. The check also makes the fixed reads up to line[9] stay inside the line.
  if (length < 11 || strncmp(line, "begin ", 6) != 0) return false;
  int32_t i = 6;
  for (int k = 0; k < 3; ++k, ++i)
    if (line[i] < '0' || line[i] > '7') return false;
  // A fourth mode digit is allowed, so both "begin 644 a.txt" and "begin 0644 a.txt" give the name
  // a.txt.
  if (line[i] >= '0' && line[i] <= '7') ++i;
  if (i >= length || line[i] != ' ') return false;
  while (i < length && (line[i] == ' ' || line[i] == '\t')) ++i;
  int32_t e = length;
  while (e > i && (line[e - 1] == '\n' || line[e - 1] == '\r')) --e;
  // The name may be empty, as in "begin 644 " followed by a newline; UntypedOpen then leaves out
  // the file name header.
  name->assign(line + i, e - i);
  return true;
}

bool BinHexLine(const char* line, int32_t length) {
  static const char kMark[] = "(This file must be converted with BinHex 4.0)";
  // The mark is 45 bytes long and at least one more, normally the newline, must follow it.
  // Trailing white space is trimmed, but text before or after the mark makes the line an ordinary
  // one.
  if (length <= 45) return false;
  int32_t e = length;
  while (e > 0 && isspace(static_cast<unsigned char>(line[e - 1]))) --e;
  return e == 45 && memcmp(line, kMark, 45) == 0;
}

// Ends the open subpart, if there is one, and returns to the state in which the next line opens a
// new one. The fields are reset even when input_done fails, so the same child is not ended twice
// from here.
int UntypedClose(MimeObject* obj) {
  auto* u = static_cast<MimeUntypedText*>(obj);
  if (!u->open_subpart) return 0;
  int status = u->open_subpart->clazz->input_done(u->open_subpart, false);
  u->open_subpart = nullptr;
  // The headers built by UntypedOpen belong to this object, not to the child, and are released
  // once the child's input has ended.
  MimeHeaderSet_Free(u->subpart_headers);
  u->subpart_headers = nullptr;
  u->subpart_kind = 0;
  if (status >= 0 && obj->options && obj->options->render_state) obj->options->render_state->separator_suppressed = 1;
  return status;
}

// Makes up a header block for an embedded piece, creates a child from it and makes that child the
// open subpart. The previous subpart is ended first, so at most one is open at a time.
int UntypedOpen(MimeObject* obj, int32_t kind, const char* type, const char* encoding, const char* fileName) {
  auto* u = static_cast<MimeUntypedText*>(obj);
  // A missing, empty or unknown type becomes application/octet-stream; empty encoding and file
  // name strings become null, so their header lines are not written.
  if (!type || !*type || Same(type, "application/x-unknown-content-type")) type = "application/octet-stream";
  if (encoding && !*encoding) encoding = nullptr;
  if (fileName && !*fileName) fileName = nullptr;
  int status = UntypedClose(obj);
  if (status < 0) return status;
  MimeHeaderSet* h = MimeHeaderSet_New();
  if (!h) return -207;
  std::string lines = std::string("Content-Type: ") + type + "\n";
  if (encoding) lines += std::string("Content-Transfer-Encoding: ") + encoding + "\n";
  if (fileName) lines += std::string("Content-Disposition: inline; filename=\"") + fileName + "\"\n";
  size_t at = 0;
  while (at < lines.size() && status >= 0) {
    // Each line in the block ends in a newline, so find succeeds and end lands just past it. The
    // lines are added one by one, newline included.
    size_t end = lines.find('\n', at) + 1;
    status = MimeHeaderSet_AddLine(lines.data() + at, static_cast<int32_t>(end - at), h);
    at = end;
  }
  // The blank line marks the end of the header block, as in a real message.
  if (status >= 0) status = MimeHeaderSet_AddLine("\n", 1, h);
  if (status < 0) {
    MimeHeaderSet_Free(h);
    return status;
  }
  MimeRenderState* rs = obj->options ? obj->options->render_state : nullptr;
  // first_text_seen is set aside and cleared while the child is created, then put back, so that
  // creating an embedded piece neither sees nor changes the outer message's value.
  unsigned char seen = rs ? rs->first_text_seen : 0;
  if (rs) rs->first_text_seen = 0;
  MimeObject* child = MIME_CreateChildObject(obj, type, h, obj->options);
  if (rs) rs->first_text_seen = seen;
  if (!child) {
    MimeHeaderSet_Free(h);
    return -207;
  }
  // Until adoption succeeds the child is freed here. After it, the container holds the child, so
  // the failure path for begin below frees the headers but not the child.
  if ((status = static_cast<MimeContainerClass*>(obj->clazz)->adopt_child(obj, child)) < 0) {
    MIME_FreeObject(child);
    MimeHeaderSet_Free(h);
    return status;
  }
  if ((status = child->clazz->begin(child)) < 0) {
    MimeHeaderSet_Free(h);
    return status;
  }
  u->open_subpart = child;
  u->subpart_kind = kind;
  u->subpart_headers = h;
  return 0;
}

// Sorts each line into a subpart: a uuencode begin line or a BinHex mark opens a new one, and
// other lines go to the open one, or to a new text/plain one if none is open. Text, a file and
// more text thus become three children.
int UntypedTakeLine(char* line, int32_t length, MimeObject* obj) {
  auto* u = static_cast<MimeUntypedText*>(obj);
  MimeViewOptions* o = obj->options;
  if (!line || length <= 0) return -1;
  // Without HTML output nothing is split: the line is written as it stands and no child is made.
  if (obj->output && o && o->output_write && !o->html_output) return MIME_ObjectWrite(obj, line, length, true);
  bool opened = false;
  int status = 0;
  std::string name;
  if (UUBeginLine(line, length, &name)) {
    char* type = o && o->type_for_file ? o->type_for_file(name.c_str(), o->stream_closure) : nullptr;
    status = UntypedOpen(obj, 1, type, "x-uuencode", name.c_str());
    free(type);
    opened = true;
  } else if (BinHexLine(line, length)) {
    status = UntypedOpen(obj, 2, "application/mac-binhex40", nullptr, nullptr);
    opened = true;
  } else if (!u->open_subpart) {
    status = UntypedOpen(obj, 0, "text/plain", nullptr, nullptr);
    opened = true;
  }
  if (status < 0) return status;
  MimeObject* sub = u->open_subpart;
  // The opening line is passed on as well, so the child receives the begin line or BinHex mark
  // along with its data.
  if ((status = sub->clazz->take_buffer(line, length, sub)) < 0) return status;
  // An opening line is not tested as an ending. The BinHex mark, 45 characters long, would
  // otherwise fail the test for 64 below and close its own subpart at once.
  if (opened) return 0;
  // The end line has already gone to the child. The first letter must be a small e: uuencoded data
  // uses characters up to 96, and e is 101, so no data line can start with it.
  if (u->subpart_kind == 1 && length >= 3 && line[0] == 'e' && (line[1] == 'n' || line[1] == 'N') &&
      (line[2] == 'd' || line[2] == 'D'))
    return UntypedClose(obj);
  if (u->subpart_kind == 2) {
    int32_t e = length;
    while (e > 0 && (line[e - 1] == '\n' || line[e - 1] == '\r')) --e;
    // Full BinHex lines hold 64 characters, so a shorter or longer one is taken as the last. Empty
    // lines are let through, such as one between the mark and the data.
    if (e != 0 && e != 64) return UntypedClose(obj);
  }
  return 0;
}

void UntypedDestroy(MimeObject* obj) {
  auto* u = static_cast<MimeUntypedText*>(obj);
  // Covers a subpart that was still open at the end, whose headers UntypedClose did not release.
  // They go before the container's own destroy runs.
  MimeHeaderSet_Free(u->subpart_headers);
  u->subpart_headers = nullptr;
  mimeContainerClass.destroy(obj);
}

int UntypedBegin(MimeObject* obj) { return mimeContainerClass.begin(obj); }
int UntypedInit(MimeObject* obj) { return mimeContainerClass.init(obj); }

int SetupUntyped(MimeObjectClass* r) {
  r->init = UntypedInit;
  r->destroy = UntypedDestroy;
  r->begin = UntypedBegin;
  r->take_line = UntypedTakeLine;
  return 0;
}

// --- Sun attachments --------------------------------------------------------

struct SunType {
  const char* sun;
  const char* type;
};
// Searched from top to bottom by SunMakeChild, ignoring case. A name not listed here leaves the
// type empty, and the attachment's file name is tried next.
const SunType kSunTypes[] = {
    {"default", "text/plain"},
    {"default-doc", "text/plain"},
    {"text", "text/plain"},
    {"scribe", "text/plain"},
    {"sgml", "text/plain"},
    {"tex", "text/plain"},
    {"troff", "text/plain"},
    {"c-file", "text/plain"},
    {"h-file", "text/plain"},
    {"readme-file", "text/plain"},
    {"shell-script", "text/plain"},
    {"cshell-script", "text/plain"},
    {"makefile", "text/plain"},
    {"hidden-docs", "text/plain"},
    {"message", "message/rfc822"},
    {"mail-message", "message/rfc822"},
    {"mail-file", "text/plain"},
    {"gif-file", "image/gif"},
    {"jpeg-file", "image/jpeg"},
    {"ppm-file", "image/x-portable-pixmap"},
    {"pgm-file", "image/x-portable-graymap"},
    {"pbm-file", "image/x-portable-bitmap"},
    {"xpm-file", "image/x-xpixmap"},
    {"ilbm-file", "image/ilbm"},
    {"tiff-file", "image/tiff"},
    {"photocd-file", "image/x-photo-cd"},
    {"sun-raster", "image/x-sun-raster"},
    {"audio-file", "audio/basic"},
    {"postscript", "application/postscript"},
    {"postscript-file", "application/postscript"},
    {"framemaker-document", "application/x-framemaker"},
    {"sundraw-document", "application/x-sun-draw"},
    {"sunpaint-document", "application/x-sun-paint"},
    {"sunwrite-document", "application/x-sun-write"},
    {"islanddraw-document", "application/x-island-draw"},
    {"islandpaint-document", "application/x-island-paint"},
    {"islandwrite-document", "application/x-island-write"},
    {"sun-executable", "application/octet-stream"},
    {"default-app", "application/octet-stream"},
};

int SunBoundaryKind(MimeObject*, const char* line, int32_t length) {
  // Exactly ten dashes with the line end right after them. An eleventh dash or a trailing space
  // makes it ordinary text, and the length test keeps line[10] in range.
  return length > 10 && memcmp(line, "----------", 10) == 0 && (line[10] == '\r' || line[10] == '\n') ? 1 : 0;
}

int SunBegin(MimeObject* obj) {
  int status = mimeMultipartClass.begin(obj);
  if (status >= 0) MIME_RequestSeparator(obj);
  return status;
}

int SunInputDone(MimeObject* obj, bool aborting) {
  int status = mimeMultipartClass.input_done(obj, aborting);
  if (status >= 0 && !aborting) MIME_RequestSeparator(obj);
  return status;
}

// Turns the Sun headers of one attachment into a MIME type and encoding and starts a child with
// them. The type comes from the table, then from the file name, then falls back to
// application/octet-stream; the encoding header may still replace it.
int SunMakeChild(MimeObject* obj) {
  auto* m = static_cast<MimeMultipart*>(obj);
  MimeViewOptions* o = obj->options;
  m->state = 3;
  std::string type;
  if (char* sun = MimeHeaderSet_Lookup(m->child_headers, "X-Sun-Data-Type", true, false)) {
    for (const SunType& t : kSunTypes)
      if (Same(sun, t.sun)) type = t.type;
    free(sun);
  }
  if (type.empty() && o && o->type_for_file) {
    if (char* name = MimeHeaderSet_FileName(m->child_headers)) {
      char* guess = o->type_for_file(name, o->stream_closure);
      type = guess && !Same(guess, "application/x-unknown-content-type") ? guess : "application/octet-stream";
      free(guess);
      free(name);
    }
  }
  if (type.empty()) type = "application/octet-stream";
  std::string encoding;
  if (char* info = MimeHeaderSet_Lookup(m->child_headers, "X-Sun-Encoding-Info", false, false)) {
    std::string rest = info;
    free(info);
    // A leading "adpcm-compress" is cut off, with the commas and spaces after it, before the list
    // is read.
    if (strncasecmp(rest.c_str(), "adpcm-compress", 14) == 0) {
      size_t k = 14;
      while (k < rest.size() && (isspace(static_cast<unsigned char>(rest[k])) || rest[k] == ',')) ++k;
      rest.erase(0, k);
    }
    // The last item is the outermost encoding, which the child can undo. The item before it
    // describes what remains after decoding, so it becomes the type: "compress,uuencode" gives
    // type application/x-compress with encoding x-uuencode.
    size_t comma = rest.rfind(',');
    if (comma != std::string::npos) {
      size_t start = rest.rfind(',', comma ? comma - 1 : 0);
      // With a single comma there is no earlier one to find, so the item starts at 0; with more,
      // it starts just after the previous comma.
      start = start == std::string::npos || start >= comma ? 0 : start + 1;
      std::string item = rest.substr(start, comma - start);
      while (!item.empty() && isspace(static_cast<unsigned char>(item[0]))) item.erase(0, 1);
      auto is = [&](const char* w) { return strncasecmp(item.c_str(), w, item.size()) == 0 && !item.empty(); };
      type = is("uuencode")                               ? "application/x-uuencode"
             : is("gzip")                                 ? "application/x-gzip"
             : (is("compress") || is("default-compress")) ? "application/x-compress"
                                                          : "application/octet-stream";
      rest = rest.substr(comma + 1);
      while (!rest.empty() && isspace(static_cast<unsigned char>(rest[0]))) rest.erase(0, 1);
    }
    if (Same(rest.c_str(), "compress")) encoding = "x-compress";
    else if (Same(rest.c_str(), "uuencode")) encoding = "x-uuencode";
    else if (Same(rest.c_str(), "gzip")) encoding = "x-gzip";
    else type = "application/octet-stream";
  }
  MimeObject* child = MIME_CreateChildObject(obj, type.c_str(), m->child_headers, o);
  if (!child) return -207;
  // The values the child was created with are replaced by those worked out above, as heap copies
  // that the child owns.
  free(child->content_type);
  free(child->encoding);
  child->content_type = strdup(type.c_str());
  child->encoding = encoding.empty() ? nullptr : strdup(encoding.c_str());
  int status = static_cast<MimeContainerClass*>(obj->clazz)->adopt_child(obj, child);
  if (status < 0) {
    // A child that was not adopted is still ours to free; once adopted, it is left to the
    // container even if its begin fails.
    MIME_FreeObject(child);
    return status;
  }
  MIME_RequestSeparator(obj);
  return child->clazz->begin(child);
}

int SunChildLine(MimeObject* obj, char* line, int32_t length, bool) {
  auto* c = static_cast<MimeContainer*>(obj);
  // Lines go to the newest child. One that arrives before any child exists is refused with -1.
  if (!c->child_count) return -1;
  MimeObject* child = c->children[c->child_count - 1];
  return child->clazz->take_buffer(line, length, child);
}

int SetupSun(MimeObjectClass* r) {
  auto* m = static_cast<MimeMultipartClass*>(r);
  r->begin = SunBegin;
  r->input_done = SunInputDone;
  m->boundary_kind = SunBoundaryKind;
  m->make_child = SunMakeChild;
  m->child_line = SunChildLine;
  return 0;
}

}  // namespace

// Each record names its parent and a setup function that fills in the class's own slots. The plain
// and HTML classes reuse the size of MimeInlineText, and the Sun class that of MimeMultipart,
// because they add no fields; a class that gains state needs its own struct size here.
MimeInlineTextClass mimeInlineTextClass =
    MIME_ClassRecord<MimeInlineTextClass>("MimeInlineText", sizeof(MimeInlineText), &mimeLeafClass, SetupText);
MimeInlineTextClass mimeInlineTextPlainClass = MIME_ClassRecord<MimeInlineTextClass>(
    "MimeInlineTextPlain", sizeof(MimeInlineText), &mimeInlineTextClass, SetupPlain);
MimeInlineTextClass mimeInlineTextHTMLClass = MIME_ClassRecord<MimeInlineTextClass>(
    "MimeInlineTextHTML", sizeof(MimeInlineText), &mimeInlineTextClass, SetupHtml);
MimeContainerClass mimeUntypedTextClass =
    MIME_ClassRecord<MimeContainerClass>("MimeUntypedText", sizeof(MimeUntypedText), &mimeContainerClass, SetupUntyped);
MimeMultipartClass mimeSunAttachmentClass =
    MIME_ClassRecord<MimeMultipartClass>("MimeSunAttachment", sizeof(MimeMultipart), &mimeMultipartClass, SetupSun);

namespace {
// Byte classes for the plain-text converter: 1 may start a link's scheme,
// 2 is always escaped, 4 is escaped in attribute text, 8 an ASCII letter or
// digit.
struct PlainClasses {
  uint8_t of[256] = {};
  constexpr PlainClasses() {
    for (int c = '0'; c <= '9'; ++c) of[c] = 8;
    for (int c = 'a'; c <= 'z'; ++c) of[c] = of[c - 'a' + 'A'] = 8;
    // These are the first letters of the entries in kSchemes, in both cases. A scheme that starts
    // with another letter would not be noticed until that letter is added here.
    for (char c : {'h', 'f', 'n', 's', 'm', 'H', 'F', 'N', 'S', 'M'}) of[static_cast<unsigned char>(c)] = 1 | 8;
    for (char c : {'<', '>', '&'}) of[static_cast<unsigned char>(c)] = 2;
    for (char c : {'"', '\''}) of[static_cast<unsigned char>(c)] = 4;
  }
};
constexpr PlainClasses kPlain;

// isalnum without a library call for the ASCII bytes, whose class no
// locale changes.
bool IsAlnumByte(unsigned char c) { return c < 0x80 ? (kPlain.of[c] & 8) != 0 : isalnum(c) != 0; }
}  // namespace

namespace {
// The first byte at or after k that is always escaped (the quotes too when
// asked), or length; sixteen bytes a step, then eight (a byte equal to one
// of them turns its lane's top bit on, and no other byte does).
int32_t NextEscape(const char* line, int32_t k, int32_t length, bool quotes) {
  const __m128i lt = _mm_set1_epi8('<'), gt = _mm_set1_epi8('>'), amp = _mm_set1_epi8('&');
  const __m128i dq = _mm_set1_epi8('"'), sq = _mm_set1_epi8('\'');
  const auto hits = [&](int32_t at) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + at));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, lt), _mm_cmpeq_epi8(x, gt)), _mm_cmpeq_epi8(x, amp));
    if (quotes) hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(x, dq), _mm_cmpeq_epi8(x, sq)));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
  };
  // Bit n of the mask stands for byte k + n, so counting the trailing zeros gives the first match.
  for (; k + 16 <= length; k += 16)
    if (const unsigned mask = hits(k)) return k + __builtin_ctz(mask);
  if (k < length && length >= 16) {
    // The last sixteen bytes, those before k left out.
    const int32_t from = length - 16;
    // The block overlaps bytes already checked, and the shift clears their bits. With length 20
    // and k at 16, the block starts at 4 and the shift by 12 leaves bits 12 to 15, which are bytes
    // 16 to 19.
    const unsigned mask = hits(from) & (~0u << (k - from));
    return mask ? from + __builtin_ctz(mask) : length;
  }
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  const auto has = [](uint64_t x, unsigned char b) {
    const uint64_t y = x ^ (kOnes * b);
    return (y - kOnes) & ~y & (kOnes << 7);
  };
  for (; k + 8 <= length; k += 8) {
    uint64_t x;
    memcpy(&x, line + k, 8);
    uint64_t hit = has(x, '<') | has(x, '>') | has(x, '&');
    if (quotes) hit |= has(x, '"') | has(x, '\'');
    // Only whether there was a hit is used. A borrow out of a matching lane can light the one
    // above it, so the byte loop below finds the exact place.
    if (hit) break;
  }
  const uint8_t escapes = quotes ? 6 : 2;
  for (; k < length; ++k)
    if (kPlain.of[static_cast<unsigned char>(line[k])] & escapes) return k;
  return length;
}

template <typename Out>
void PlainTextToHtmlInto(Out& out, const char* line, int32_t length, bool escapeQuotes) {
  static const char* const kSchemes[] = {"http://", "https://", "ftp://", "news:", "snews:", "mailto:", "file:"};
  // The bits that interrupt a plain run: 1 and 2, plus 4 when quotes are escaped. The letter and
  // digit bit is masked out.
  const uint8_t stops = escapeQuotes ? 7 : 3;
  if (length <= 0) return;
  // Every scheme holds a colon: a line without one has no link, and only
  // its escapes stop the copy.
  if (!memchr(line, ':', static_cast<size_t>(length))) {
    int32_t from = 0;
    // Here k may equal length after the last step; NextEscape then returns length and the loop
    // ends. Each pass copies the bytes since the last escape and then the entity, so "a<b" is
    // written in three pieces.
    for (int32_t k = 0; (k = NextEscape(line, k, length, escapeQuotes)) < length; ++k) {
      const char c = line[k];
      out.append(line + from, static_cast<size_t>(k - from));
      from = k + 1;
      if (c == '<') out.append("&lt;", 4);
      else if (c == '>') out.append("&gt;", 4);
      else if (c == '&') out.append("&amp;", 5);
      else if (c == '"') out.append("&quot;", 6);
      else out.append("&#39;", 5);
    }
    out.append(line + from, static_cast<size_t>(length - from));
    return;
  }
  int32_t i = 0;
  while (i < length) {
    // Most bytes are copied as they are: take them as one run. A letter
    // that may start a scheme stops it only where a word starts.
    int32_t run = i;
    while (run < length) {
      const uint8_t kind = kPlain.of[static_cast<unsigned char>(line[run])] & stops;
      // A byte to be escaped stops the run anywhere; a scheme letter does so only at the start of
      // the line or after a byte that is no letter or digit. The h in "the" is passed over, the
      // one in " http" is not.
      if (kind & ~1 || (kind && (run == 0 || !IsAlnumByte(static_cast<unsigned char>(line[run - 1]))))) break;
      ++run;
    }
    out.append(line + i, static_cast<size_t>(run - i));
    i = run;
    if (i >= length) break;
    int32_t urlLength = 0;
    if ((kPlain.of[static_cast<unsigned char>(line[i])] & 1) &&
        (i == 0 || !IsAlnumByte(static_cast<unsigned char>(line[i - 1])))) {
      const char first = static_cast<char>(tolower(static_cast<unsigned char>(line[i])));
      for (const char* s : kSchemes) {
        // Most words that start like a scheme are none: the first letter
        // decides which schemes are worth comparing.
        if (s[0] != first) continue;
        size_t n = strlen(s);
        // The strict comparison asks for at least one byte after the scheme, so a bare "news:" at
        // the end of a line is no link.
        if (static_cast<int32_t>(n) < length - i && strncasecmp(line + i, s, n) == 0) {
          int32_t e = i + static_cast<int32_t>(n);
          // A double quote or angle bracket ends the address, which is why the link built below
          // has just the ampersand left to escape.
          while (e < length && !isspace(static_cast<unsigned char>(line[e])) && line[e] != '<' && line[e] != '>' &&
                 line[e] != '"')
            ++e;
          while (e > i + static_cast<int32_t>(n) && strchr(".,;:!?)'", line[e - 1])) --e;
          // Trailing punctuation has been taken off again: "news:a.b)." links news:a.b and leaves
          // the rest as text. If nothing is left after the scheme, urlLength stays 0 and the words
          // are copied as text.
          if (e > i + static_cast<int32_t>(n)) urlLength = e - i;
          break;
        }
      }
    }
    if (urlLength) {
      std::string shown;
      for (int32_t k = i; k < i + urlLength; ++k) {
        if (line[k] == '&') shown += "&amp;";
        else shown += line[k];
      }
      const std::string link = "<A HREF=\"" + shown + "\">" + shown + "</A>";
      out.append(link.data(), link.size());
      i += urlLength;
      continue;
    }
    // Consumes one byte, so the loop moves on even when the run above was empty. A scheme letter
    // that began no link is copied here, and the rest of its word no longer counts as a word
    // start.
    char c = line[i++];
    if (c == '<') out.append("&lt;", 4);
    else if (c == '>') out.append("&gt;", 4);
    else if (c == '&') out.append("&amp;", 5);
    else if (escapeQuotes && c == '"') out.append("&quot;", 6);
    else if (escapeQuotes && c == '\'') out.append("&#39;", 5);
    else out.append(&c, 1);
  }
}
}  // namespace

std::string MIME_PlainTextToHtml(const char* line, int32_t length, bool escapeQuotes) {
  std::string out;
  // The small reserve covers a line with few escapes; the string grows by itself beyond that. A
  // length of 0 or less gives an empty string.
  if (length > 0) out.reserve(static_cast<size_t>(length) + 16);
  PlainTextToHtmlInto(out, line, length, escapeQuotes);
  return out;
}
