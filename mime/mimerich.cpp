// Rich text and enriched text: their formatting commands become HTML, one
// line at a time, for the two display classes and the two document
// converters. The dialects share the command table; a command of one
// dialect only, or one not in the table, writes nothing, so a message
// cannot reach the page with markup of its own: every '<' either starts a
// known command or is dropped, and '>' and '&' are always escaped.
#include "mime/mimerich.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "mail/store/msglines.h"
#include "mime/mimecal.h"
#include "mime/mimeobj.h"
#include "net/netstream.h"

namespace {

// MIME_RichtextToHtml turns one line into HTML in a buffer its caller owns, then passes the result
// to an output callback. The display classes reach it through RichTakeLine with the part as
// closure, so the HTML goes to MIME_ObjectWrite; the converters reach it through StreamLine with a
// RichtextStream, so the HTML goes to the next stream's putBlock. Both paths keep the buffer from
// line to line. No other state passes between lines, so opening and closing commands are looked up
// one by one and are not matched against each other.
constexpr uint8_t kRich = 1, kEnriched = 2, kBoth = kRich | kEnriched;

struct RichCommand {
  // The '>' turns a prefix compare into a whole-name match: "INDENT>" cannot match the text
  // "indentright>".
  const char* name;  // with its closing '>'
  // Tested by the caller after the lookup: a command of the other dialect is found, then writes
  // nothing.
  uint8_t dialects;
  const char* open;  // null: nothing
  // Null for commands that stand alone, so "</nl>" writes nothing.
  const char* close;
};

const RichCommand kCommands[] = {
    {"BIGGER>", kBoth, "<FONT SIZE=\"+1\">", "</FONT>"},
    {"BLINK>", kBoth, "<BLINK>", "</BLINK>"},
    {"BOLD>", kBoth, "<B>", "</B>"},
    {"CENTER>", kBoth, "<CENTER>", "</CENTER>"},
    {"COMMENT>", kRich, "<!-- ", " -->"},
    {"EXCERPT>", kBoth, "<BLOCKQUOTE>", "</BLOCKQUOTE>"},
    {"FIXED>", kBoth, "<TT>", "</TT>"},
    {"FLUSHBOTH>", kEnriched, "<P ALIGN=LEFT>", "</P>"},
    {"FLUSHLEFT>", kBoth, "<P ALIGN=LEFT>", "</P>"},
    {"FLUSHRIGHT>", kBoth, "<P ALIGN=RIGHT>", "</P>"},
    {"FOOTING>", kRich, "<H6>", "</H6>"},
    {"HEADING>", kRich, "<H6>", "</H6>"},
    {"INDENT>", kBoth, "<UL>", "</UL>"},
    {"INDENTRIGHT>", kBoth, nullptr, nullptr},
    {"ITALIC>", kBoth, "<I>", "</I>"},
    {"LT>", kRich, "&lt;", nullptr},
    {"NL>", kRich, "<BR>", nullptr},
    {"NOFILL>", kEnriched, "<NOBR>", "</NOBR>"},
    {"OUTDENT>", kBoth, nullptr, nullptr},
    {"OUTDENTRIGHT>", kBoth, nullptr, nullptr},
    {"PARAGRAPH>", kRich, "<P>", nullptr},
    {"PARAM>", kEnriched, "<!-- ", " -->"},
    {"SAMEPAGE>", kRich, nullptr, nullptr},
    {"SIGNATURE>", kRich, "<I><FONT SIZE=\"-1\">", "</FONT></I>"},
    {"SMALLER>", kBoth, "<FONT SIZE=\"-1\">", "</FONT>"},
    {"SUBSCRIPT>", kRich, "<SUB>", "</SUB>"},
    {"SUPERSCRIPT>", kRich, "<SUP>", "</SUP>"},
    {"UNDERLINE>", kBoth, "<U>", "</U>"},
    {"VERBATIM>", kEnriched, "<PRE>", "</PRE>"},
};

// ASCII only: a byte above 0x7f is part of a character, never a separator.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The HTML buffer: grown to hold `need` bytes, by at least 1024.
bool Reserve(char** html, int32_t* capacity, int64_t need) {
  if (need <= *capacity) return true;
  // Capacity 1024 and need 1030 give 2048; need 5000 gives 5000.
  const int64_t grown = std::max<int64_t>(need, int64_t(*capacity) + 1024);
  // Sizes are held as int32_t, so a larger result fails here instead of wrapping.
  if (grown > INT32_MAX) return false;
  // When realloc fails the old block is still valid and *html still points at it, so the caller
  // can free it as usual.
  auto* b = static_cast<char*>(realloc(*html, size_t(grown)));
  if (!b) return false;
  *html = b;
  *capacity = int32_t(grown);
  return true;
}

// Appends through the caller's two pointers, so a moved or grown block is known to the caller at
// once. The first failure sticks: later Puts do nothing, and the converter has to look at `failed`
// only in its loop and at the end.
struct HtmlOut {
  char** html;
  int32_t* capacity;
  int32_t fill = 0;
  bool failed = false;
  void Put(const char* bytes, size_t n) {
    // The piece and the terminating zero.
    if (failed || !Reserve(html, capacity, int64_t(fill) + int64_t(n) + 1)) {
      failed = true;
      return;
    }
    memcpy(*html + fill, bytes, n);
    // Cannot overflow, since Reserve has accepted fill + n + 1 as an int32_t size.
    fill += int32_t(n);
  }
  void Put(const char* text) { Put(text, strlen(text)); }
};

// `available` reaches to the end of the line, not of the name, and the text is not
// zero-terminated, so the length test must come before the compare. Case is ignored: "bold>" finds
// BOLD.
const RichCommand* FindCommand(const char* name, int32_t available) {
  for (const RichCommand& c : kCommands) {
    const bool blink = c.name[0] == 'B' && c.name[1] == 'L';
    const int32_t n = blink ? 5 : int32_t(strlen(c.name));
    if (available >= n && strncasecmp(name, c.name, size_t(n)) == 0) return &c;
  }
  return nullptr;
}

}  // namespace

int MIME_RichtextToHtml(const char* line, int32_t length, MimeRichtextOutput output, void* closure, char** html,
                        int32_t* capacity, bool enriched) {
  // A null line counts as an empty one; the loops below then never touch the pointer.
  if (!line || length < 0) length = 0;
  // A first guess of 4 bytes per input byte, to spare growth later. It is no limit: a single '&'
  // becomes 5 bytes, and Put grows the buffer when needed. With length 0 and capacity 0 it still
  // allocates, so the terminating zero has a place even if nothing is Put.
  if (int64_t(*capacity) <= 4 * int64_t(length) && !Reserve(html, capacity, 4 * int64_t(length) + 1)) return -207;
  HtmlOut out{html, capacity};
  const uint8_t dialect = enriched ? kEnriched : kRich;
  bool blank = true;
  for (int32_t k = 0; k < length && blank; ++k) blank = IsSpace(line[k]);
  // Only enriched text turns a blank line, an empty one included, into a break; in rich text the
  // white space passes through as it is.
  if (enriched && blank) {
    out.Put("<BR>");
  } else {
    int32_t i = 0;
    while (i < length && !out.failed) {
      int32_t j = i;
      while (j < length && line[j] != '<' && line[j] != '>' && line[j] != '&') ++j;
      out.Put(line + i, size_t(j - i));
      if ((i = j) >= length) break;
      const char c = line[i++];
      if (c == '&') {
        out.Put("&amp;");
      } else if (c == '>') {
        out.Put("&gt;");
      } else if (enriched && i < length && line[i] == '<') {
        // In enriched text a doubled '<' is a literal one: "a<<b" becomes "a&lt;b". Rich text has
        // its own command for this.
        out.Put("&lt;");
        ++i;
      } else {
        const bool closing = i < length && line[i] == '/';
        if (closing) ++i;
        // For "</Bold>x" the name starts at 2 and the scan stops at 6, the '>'. FindCommand sees
        // "Bold>x" and matches 5 characters; i then moves to 7 and the text goes on with "x".
        const int32_t name = i;
        while (i < length && !IsSpace(line[i]) && line[i] != '<' && line[i] != '>' && line[i] != '&') ++i;
        // The length runs to the end of the line, not to i, because the table's names include the
        // '>' that i stops on.
        const RichCommand* command = FindCommand(line + name, length - name);
        if (i < length) ++i;  // the character that ended the name goes with it
        if (command && (command->dialects & dialect)) {
          const char* text = closing ? command->close : command->open;
          if (text) out.Put(text);
        }
      }
    }
  }
  // The output gets the whole HTML of a line or is not called at all.
  if (out.failed) return -207;
  (*html)[out.fill] = 0;
  return output(*html, out.fill, closure);
}

// --- the display classes ----------------------------------------------------

namespace {

bool IsEnriched(MimeObject* obj) { return static_cast<MimeInlineTextRichtextClass*>(obj->clazz)->is_enriched != 0; }

int ObjectOutput(const char* bytes, int32_t length, void* closure) {
  return MIME_ObjectWrite(static_cast<MimeObject*>(closure), bytes, length, true);
}

int RichBegin(MimeObject* obj) {
  int status = mimeInlineTextClass.begin(obj);
  if (status < 0) return status;
  // Opens the output and settles a pending separator before the first line.
  return MIME_ObjectWrite(obj, "", 0, true);
}

int RichTakeLine(char* line, int32_t length, MimeObject* obj) {
  // A part that is not shown accepts its lines without converting them.
  if (!obj->output) return 0;
  return MIME_RichtextToHtml(line, length, ObjectOutput, obj, &obj->output_buffer, &obj->output_buffer_size,
                             IsEnriched(obj));
}

int RichInputDone(MimeObject* obj, bool aborting) {
  if (obj->closed) return 0;
  int status = mimeInlineTextClass.input_done(obj, aborting);
  if (status < 0) return status;
  MimeViewOptions* o = obj->options;
  // Only the script-closing tag; a part that showed nothing closes nothing.
  if (obj->output && o && o->html_output && o->html_state)
    return o->html_state(o->stream_closure, false, false, aborting);
  return 0;
}

int SetupRichtext(MimeObjectClass* r) {
  r->begin = RichBegin;
  r->take_line = RichTakeLine;
  r->input_done = RichInputDone;
  return 0;
}

// Only the flag differs; the methods are those of the richtext class, which the record below names
// as its superclass.
int SetupEnriched(MimeObjectClass* r) {
  static_cast<MimeInlineTextRichtextClass*>(r)->is_enriched = 1;
  return 0;
}

}  // namespace

MimeInlineTextRichtextClass mimeInlineTextRichtextClass = MIME_ClassRecord<MimeInlineTextRichtextClass>(
    "MimeInlineTextRichtext", sizeof(MimeInlineText), &mimeInlineTextClass, SetupRichtext);
MimeInlineTextRichtextClass mimeInlineTextEnrichedClass = MIME_ClassRecord<MimeInlineTextRichtextClass>(
    "MimeInlineTextEnriched", sizeof(MimeInlineText), &mimeInlineTextRichtextClass, SetupEnriched);

// --- the document converters --------------------------------------------------

namespace {

// State of one converter between blocks. It owns output, line and html, which FreeStream releases;
// record and context are borrowed.
struct RichtextStream {
  URLRecord* record;
  ViewContext* context;
  OutputFormat format;
  NetStream* output;
  char* line;
  int32_t lineCapacity, lineFill;
  char* html;
  int32_t htmlCapacity;
  bool enriched;
};

int StreamOutput(const char* bytes, int32_t length, void* closure) {
  NetStream* out = static_cast<RichtextStream*>(closure)->output;
  if (!out->putBlock) return -1;
  // A line can convert to no HTML at all, such as "<samepage>" in rich text. That is a success,
  // and no empty block is sent on.
  return length > 0 ? out->putBlock(out->data, bytes, length) : 0;
}

int StreamLine(char* line, int32_t length, void* closure) {
  auto* d = static_cast<RichtextStream*>(closure);
  return MIME_RichtextToHtml(line, length, StreamOutput, d, &d->html, &d->htmlCapacity, d->enriched);
}

// A block may end in the middle of a line; the rest waits in d->line for the next block or for
// StreamComplete.
int StreamPut(void* data, const char* bytes, int32_t length) {
  auto* d = static_cast<RichtextStream*>(data);
  return MSG_SplitIntoLines(bytes, length, &d->line, &d->lineCapacity, &d->lineFill, false, StreamLine, d);
}

unsigned StreamWriteReady(void* data) {
  NetStream* out = static_cast<RichtextStream*>(data)->output;
  // A next stream without this method sets no limit on the writer.
  return out->isWriteReady ? out->isWriteReady(out->data) : UINT32_MAX;
}

// The next stream must have been completed or aborted before this, as only its memory is freed
// here.
void FreeStream(RichtextStream* d) {
  free(d->html);
  free(d->line);
  free(d->output);
  free(d);
}

void StreamComplete(void* data) {
  auto* d = static_cast<RichtextStream*>(data);
  // A document need not end its last line; that line is shown too.
  int status = d->lineFill > 0 ? StreamLine(d->line, d->lineFill, d) : 0;
  d->lineFill = 0;
  // An error in the last line turns completion into an abort, so the next stream gets exactly one
  // of the two calls.
  if (status < 0) d->output->abort(d->output->data, status);
  else d->output->complete(d->output->data);
  FreeStream(d);
}

void StreamAbort(void* data, int status) {
  auto* d = static_cast<RichtextStream*>(data);
  d->output->abort(d->output->data, status);
  FreeStream(d);
}

NetStream* OpenStream(OutputFormat format, URLRecord* record, ViewContext* context, bool enriched) {
  if (!record) return nullptr;
  NetStream* output = MIME_OpenParserOutput(format, record, context);
  if (!output) return nullptr;
  // Zeroed memory gives null buffers of capacity 0, from which the first line grows them.
  auto* d = static_cast<RichtextStream*>(calloc(1, sizeof(RichtextStream)));
  NetStream* stream = d ? NET_MakeStream("Richtext Conversion Stream", StreamPut, StreamComplete, StreamAbort,
                                         StreamWriteReady, d, context)
                        : nullptr;
  if (!stream) {
    free(d);
    // The next stream is already open, so it has to be ended and freed here; the caller sees only
    // null.
    output->abort(output->data, -207);
    free(output);
    return nullptr;
  }
  // The fields are filled after the stream is made but before it is returned, so `output` is in
  // place when the first block arrives.
  d->record = record;
  d->context = context;
  d->format = format;
  d->output = output;
  d->enriched = enriched;
  return stream;
}

}  // namespace

NetStream* MIME_OpenRichtextStream(OutputFormat format, void*, URLRecord* record, ViewContext* context) {
  return OpenStream(format, record, context, false);
}

NetStream* MIME_OpenEnrichedStream(OutputFormat format, void*, URLRecord* record, ViewContext* context) {
  return OpenStream(format, record, context, true);
}

void MIME_RegisterRichtextConverters() {
  for (OutputFormat format : {1, 13}) {
    NET_AddContentConverter("text/richtext", format, nullptr, MIME_OpenRichtextStream);
    NET_AddContentConverter("text/enriched", format, nullptr, MIME_OpenEnrichedStream);
  }
}
