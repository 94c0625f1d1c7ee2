// View source and the HTML colorer. The colorer is a per-character state
// machine: characters pass in runs and only the ones that need markup are
// replaced, so a large source costs one write per replacement.
//
// Script contents are shown verbatim inside XMP; a "</XMP" in them (or a
// "<" too near the end of a block to tell) is written as an escaped "<"
// between a closing and a reopening XMP, so that no source can end the
// block and have its own markup laid out.
#include "net/netviewsrc.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_msg.h"

// Shows a document's source in its own window and, for HTML, marks up tags, values, comments and
// entities on the way. NET_ViewSourceStream turns the record into a "view-source:" address, opens
// the parser stream, writes the page head to it and, when coloring, puts a colorer stream in
// front. Each block then goes through NET_ColorHTMLWrite, which moves through these states and
// sends runs and replacements on through Writer. State and tag data live in ColorerData between
// blocks, and completing or aborting the stream frees them together with the parser stream.
enum ColorState : int {
  kText = 0,
  kScript = 1,
  kTagOpened = 2,
  kTagName = 3,
  kAttributes = 4,
  kValueStart = 5,
  kQuotedValue = 6,
  kUnquotedValue = 8,
  kComment = 9,
  kEntity = 10,
};

struct ColorerData {
  // Owned by the colorer: NET_FreeColorer releases the stream structure, so it must be completed
  // or aborted before that.
  NetStream* out;
  int state;
  // Room for 15 characters and the NUL. Longer names are cut, which cannot make one equal to
  // "SCRIPT".
  char tagName[16];
  int nameLength;
  int tagType;  // kScriptTag, 0 another tag, -1 none yet
  // Set while a BLINK and its FONT are open, so that they are opened once and closed once.
  bool blinking;
  // Hyphens just seen in a comment, across blocks: a "-->" split between
  // two blocks still ends the comment.
  int dashes;
};

namespace {

// Only SCRIPT changes how the source after a tag is read.
constexpr int kScriptTag = 1;
const char kFontClose[] = "</FONT>";
const char kBlinkOpen[] = "<FONT COLOR=#0000FF><BLINK>";

bool Blank(unsigned char c) { return c < 128 && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'); }

// Writes the pending run and then the replacement.
class Writer {
 public:
  Writer(ColorerData* d, const char* bytes) : d_(d), run_(bytes) {}
  // Swaps exactly one source character for text. With "a<b" and at on the "<", it sends "a", then
  // the text, and the next run begins at "b".
  int Replace(const char* at, const std::string& text) {
    int s = Flush(at);
    run_ = at + 1;
    if (s < 0) return s;
    return Put(text.data(), static_cast<int32_t>(text.size()));
  }
  int Flush(const char* upTo) {
    if (upTo <= run_) return 0;
    const char* from = run_;
    run_ = upTo;
    return Put(from, static_cast<int32_t>(upTo - from));
  }

 private:
  int Put(const char* bytes, int32_t length) {
    // Positive results are folded to 0, so callers need to test only for a negative one.
    int s = d_->out->putBlock(d_->out->data, bytes, length);
    return s < 0 ? s : 0;
  }
  ColorerData* d_;
  const char* run_;
};

// Inside a script tagType is still kScriptTag, which tells that an XMP is open and has to be
// closed before markup can work again. Leaves B and the name's FONT open; the caller sets the
// state.
std::string TagStart(ColorerData* d) {
  std::string text;
  if (d->tagType == kScriptTag) {
    text = "</XMP><PRE>";
    d->tagType = -1;
  }
  d->nameLength = 0;
  return text + "<B>&lt;<FONT SIZE=+0 COLOR=\"#551A8B\">";
}

// Sets the next state itself, so callers must not. Needs LookUpName to have run for a named tag,
// since tagType decides whether script contents follow.
std::string TagEnd(ColorerData* d) {
  std::string text;
  if (d->blinking) {
    text = "</BLINK></FONT>";
    d->blinking = false;
  }
  text += "&gt;</B>";
  if (d->tagType == kScriptTag) {
    text += "</PRE><XMP>";
    d->state = kScript;
  } else {
    d->state = kText;
  }
  return text;
}

// A closing tag keeps its slash in the name, so "/SCRIPT" does not match and the text after it is
// read as ordinary HTML.
void LookUpName(ColorerData* d) {
  d->tagName[d->nameLength] = '\0';
  d->tagType = strcasecmp(d->tagName, "SCRIPT") == 0 ? kScriptTag : 0;
}

// Looks only at the rest of the current block; a word cut off by its end does not match.
bool StartsNoCase(const char* p, int32_t rest, const char* word) {
  int32_t n = static_cast<int32_t>(strlen(word));
  return rest >= n && strncasecmp(p, word, static_cast<size_t>(n)) == 0;
}

int ColorerPut(void* data, const char* bytes, int32_t length) { return NET_ColorHTMLWrite(data, bytes, length); }
unsigned ColorerReady(void* data) {
  NetStream* out = static_cast<ColorerData*>(data)->out;
  return out->isWriteReady(out->data);
}
// The parser stream is completed first because freeing the colorer frees its structure. The data
// pointer is dead afterwards.
void ColorerComplete(void* data) {
  auto* d = static_cast<ColorerData*>(data);
  d->out->complete(d->out->data);
  NET_FreeColorer(d);
}
void ColorerAbort(void* data, int status) {
  auto* d = static_cast<ColorerData*>(data);
  d->out->abort(d->out->data, status);
  NET_FreeColorer(d);
}

}  // namespace

// Takes over out only on success; when this returns null the caller still has to free it.
ColorerData* NET_NewColorer(NetStream* out) {
  auto* d = new (std::nothrow) ColorerData{};
  if (!d) return nullptr;
  d->out = out;
  d->state = kText;
  d->tagType = -1;
  return d;
}

void NET_FreeColorer(ColorerData* d) {
  if (!d) return;
  free(d->out);
  delete d;
}

// Returns the first negative result from the stream below and drops the rest of the block.
// Otherwise the state is left in place for the next block.
int NET_ColorHTMLWrite(void* closure, const char* bytes, int32_t length) {
  auto* d = static_cast<ColorerData*>(closure);
  Writer w(d, bytes);
  const char* end = bytes + length;
  for (const char* p = bytes; p < end; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    int32_t rest = static_cast<int32_t>(end - p);
    int s = 0;
    switch (d->state) {
      case kText:
        // Only the "<" is replaced; "!--" passes through in the comment state and its hyphens are
        // counted, so "<!-->" is already a whole comment.
        if (c == '<' && StartsNoCase(p, rest, "<!--")) {
          s = w.Replace(p, "<I>&lt;");
          d->state = kComment;
          d->dashes = 0;
        } else if (c == '<') {
          s = w.Replace(p, TagStart(d));
          d->state = kTagOpened;
        } else if (c == '&') {
          s = w.Replace(p, "<FONT SIZE=+0 COLOR=\"#2F4F2F\">&amp;");
          d->state = kEntity;
        }
        break;
      case kScript:
        if (c == '<' && StartsNoCase(p, rest, "</SCRIPT")) {
          s = w.Replace(p, TagStart(d));
          d->state = kTagOpened;
        } else if (c == '<' && (rest < 5 || StartsNoCase(p, rest, "</XMP"))) {
          s = w.Replace(p, "</XMP>&lt;<XMP>");
        }
        break;
      case kTagOpened:
        if (c == '>') {
          // "<>" has no name to look up, but the name's FONT is already open and must be closed.
          s = w.Replace(p, kFontClose + TagEnd(d));
        } else if (!Blank(c)) {
          // Blanks before the name are skipped by staying in this state. A "<" here counts as the
          // first character of the name.
          if (c == '<') s = w.Replace(p, "&lt;");
          d->tagName[0] = static_cast<char>(c);
          d->nameLength = 1;
          d->state = kTagName;
        }
        break;
      case kTagName:
        if (Blank(c)) {
          LookUpName(d);
          s = w.Replace(p, std::string(kFontClose) + static_cast<char>(c));
          d->state = kAttributes;
        } else if (c == '>') {
          LookUpName(d);
          s = w.Replace(p, kFontClose + TagEnd(d));
        } else if (c == '<') {
          // A stray "<" inside a name starts the blinking, which lasts until the tag ends or a
          // quoted value closes.
          std::string text = d->blinking ? "" : kBlinkOpen;
          d->blinking = true;
          s = w.Replace(p, text + "&lt;");
        } else if (d->nameLength < 15) {
          d->tagName[d->nameLength++] = static_cast<char>(c);
        }
        break;
      case kAttributes:
        if (c == '=') {
          // Bold stops for the value; the end of the value reopens it, so that TagEnd always has a
          // B to close.
          s = w.Replace(p, "=</B><FONT SIZE=+0 COLOR=\"003E98\">");
          d->state = kValueStart;
        } else if (c == '>') {
          s = w.Replace(p, TagEnd(d));
        } else if (c == '<') {
          s = w.Replace(p, "&lt;");
        }
        break;
      case kValueStart:
        if (Blank(c)) break;
        if (c == '"') {
          d->state = kQuotedValue;
          break;
        }
        d->state = kUnquotedValue;
        // The first character may itself need markup, as the ">" in "a=>" does, so it is handled
        // as part of the value at once.
        [[fallthrough]];
      case kUnquotedValue:
        if (Blank(c)) {
          s = w.Replace(p, std::string("</FONT><B>") + static_cast<char>(c));
          d->state = kAttributes;
        } else if (c == '>') {
          s = w.Replace(p, "</FONT><B>" + TagEnd(d));
        } else if (c == '<') {
          s = w.Replace(p, "&lt;");
        } else if (c == '&') {
          s = w.Replace(p, "&amp;");
        }
        break;
      case kQuotedValue:
        if (c == '"') {
          std::string text = d->blinking ? "</BLINK></FONT>" : "";
          d->blinking = false;
          s = w.Replace(p, text + "\"</FONT><B>");
          d->state = kAttributes;
        } else if (c == '<') {
          s = w.Replace(p, "&lt;");
        } else if (c == '&') {
          s = w.Replace(p, "&amp;");
        } else if (c == '>' && !d->blinking) {
          d->blinking = true;
          s = w.Replace(p, std::string(kBlinkOpen) + ">");
        }
        break;
      case kComment:
        if (c == '>' && d->dashes >= 2) {
          s = w.Replace(p, "&gt;</I>");
          d->state = kText;
        } else if (c == '<') {
          s = w.Replace(p, "&lt;");
        }
        // Updated after the test above, so a ">" is judged by the hyphens before it. Three or more
        // hyphens also end the comment.
        d->dashes = c == '-' ? d->dashes + 1 : 0;
        break;
      case kEntity:
        if (c == ';' || Blank(c)) {
          s = w.Replace(p, std::string(1, static_cast<char>(c)) + kFontClose);
          d->state = kText;
        } else if (c == '<') {
          s = w.Replace(p, "&lt;");
        }
        break;
      default: break;
    }
    if (s < 0) return s;
  }
  // The pending run points into the caller's block, so it has to be written before returning.
  return w.Flush(end);
}

NetStream* NET_ViewSourceStream(OutputFormat, void* closureText, URLRecord* r, ViewContext* context) {
  const char* closure = static_cast<const char*>(closureText);
  int kind = NET_SchemeKind(r->address);
  // Source from news and mailbox addresses is shown plain even when it is HTML.
  bool color = closure && strcmp(closure, "text/html") == 0 && kind != URL_NEWS && kind != URL_MAILBOX;

  // Copied now because r->address is freed below, while the title still needs the text.
  std::string old = r->address ? r->address : "";
  std::string target = "%ViewSourceWindow" + old;
  auto* chrome = static_cast<WindowChrome*>(calloc(1, sizeof(WindowChrome)));
  char* targetCopy = strdup(target.c_str());
  char* type = strdup("internal/parser");
  char* address = strdup(("view-source:" + old).c_str());
  // All four allocations are checked before r is touched, so a failure here leaves the record as
  // it was.
  if (!chrome || !targetCopy || !type || !address) {
    free(chrome);
    free(targetCopy);
    free(type);
    free(address);
    return nullptr;
  }
  chrome->kind = 15;
  chrome->scrollBars = 1;
  chrome->resizable = 1;
  chrome->closable = 1;
  free(r->windowTarget);
  r->windowTarget = targetCopy;
  free(r->windowOptions);
  r->windowOptions = chrome;
  r->docPosition = 0;
  free(r->contentType);
  r->contentType = type;
  free(r->address);
  r->address = address;

  NetStream* parser = NET_ConverterStreamFor(FO_PRESENT, r, context);
  if (!parser) return nullptr;
  // The source may open in another context, which then takes over the character sets of the page
  // it came from.
  if (context && parser->context && parser->context != context) {
    parser->context->charset.docCharset = context->charset.docCharset;
    parser->context->charset.displayCharset = context->charset.displayCharset;
  }
  // PRE lets the colorer's markup take effect, while PLAINTEXT makes the parser show all that
  // follows as text, so plain source needs no escaping.
  std::string head = std::string("<META http-equiv=PICS-Label content='(PICS-1.0 \"") + kDefaultRatingService +
                     "\" l gen true r (s 0))'><TITLE>" + XP_GetBuiltinString(kMsgSourceOf) + old +
                     "</TITLE><BODY BGCOLOR=#C0C0C0>" + (color ? "<PRE>" : "<PLAINTEXT>");
  // Written straight to the parser, before the colorer exists, which would otherwise show this
  // markup as source.
  int s = parser->putBlock(parser->data, head.data(), static_cast<int32_t>(head.size()));
  if (s < 0) {
    parser->abort(parser->data, s);
    free(parser);
    return nullptr;
  }
  if (!color) return parser;
  ColorerData* d = NET_NewColorer(parser);
  NetStream* stream =
      d ? NET_MakeStream("HTML Colorer", ColorerPut, ColorerComplete, ColorerAbort, ColorerReady, d, context) : nullptr;
  if (!stream) {
    parser->abort(parser->data, -207);
    // Once the colorer exists it owns the parser stream, so exactly one of these two calls may
    // free it.
    if (d) NET_FreeColorer(d);
    else free(parser);
    return nullptr;
  }
  return stream;
}
