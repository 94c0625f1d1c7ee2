// Tables built from outside bytes: each byte picks a table tag (TABLE, TR,
// TD, TH, CAPTION, IMG, text or an end tag) and the next ones its
// attributes (spans, widths, percentages, borders, NOWRAP, padding), written
// to the parser stream in writes of varying sizes. Images without a size get
// one from a stand-in of the image library as layout waits for it. No
// crash, no hang, nothing left behind when the document goes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "layout/lointernal.h"
#include "layout/pa_parse.h"
#include "net/neturl.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feplugins.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"

namespace {

// No main loop and no plug-ins: no timer can be set and no plug-in takes
// an embed's type, as the stand-ins answer, without a line each.
const FE_AtStart kNoLoopNoPlugins([] {
  FE_EventOps events = {};
  events.timerAdd = [](FE_TimerCallback, void*, uint32_t) -> uint32_t { return 0; };
  events.timerRemove = [](uint32_t) { return false; };
  FE_InstallEventOps(events);
  FE_PluginOps plugins = {};
  plugins.pluginNameForType = [](const char*) -> char* { return nullptr; };
  FE_InstallPluginOps(plugins);
});

int Measure(ViewContext*, LO_Item* text, void* out) {
  auto* m = static_cast<LO_TextMetrics*>(out);
  m->width = 10 * text->text.textLength;
  m->ascent = 10;
  m->descent = 2;
  m->leftBearing = m->rightBearing = 0;
  return 0;
}

void Start(ViewContext*, URLRecord*, int32_t* w, int32_t* h, int32_t* mw, int32_t* mh) {
  *w = 600;
  *h = 400;
  *mw = 8;
  *mh = 8;
}

struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  uint8_t Next() { return p < end ? *p++ : 0; }
  bool More() const { return p < end; }
};

std::string Attributes(Reader& r) {
  static const char* const kNames[] = {"colspan",     "rowspan", "width",  "height",  "border", "cellpadding",
                                       "cellspacing", "align",   "valign", "bgcolor", "cols",   "nowrap"};
  std::string out;
  int count = r.Next() % 4;
  for (int i = 0; i < count; ++i) {
    uint8_t which = r.Next() % 12;
    uint8_t v = r.Next();
    out += ' ';
    out += kNames[which];
    switch (which) {
      case 7: out += v & 1 ? "=left" : v & 2 ? "=right" : "=center"; break;
      case 8: out += v & 1 ? "=top" : v & 2 ? "=baseline" : "=bottom"; break;
      case 9: out += v & 1 ? "=#ff00ff" : "=red"; break;
      case 11: break;
      default:
        out += '=' + std::to_string(v & 0x80 ? (v & 0x7F) * 97 : v);
        if (which == 2 && (v & 0x40)) out += '%';
    }
  }
  return out;
}

std::string Document(Reader& r) {
  static const char* const kTags[] = {"TABLE", "TR", "TD", "TH", "CAPTION", "IMG", "P", "BR", "B"};
  std::string html;
  while (r.More() && html.size() < 20000) {
    uint8_t b = r.Next();
    switch (b % 12) {
      case 9: html += "word "; break;
      case 10: html += "averyveryverylongwordthatdoesnotwrap "; break;
      case 11: html += std::string("</") + kTags[r.Next() % 9] + ">"; break;
      default: {
        const char* tag = kTags[b % 9];
        html += std::string("<") + tag + Attributes(r);
        if (b % 9 == 5 && (r.Next() & 1)) html += " SRC=i.gif";
        html += ">";
      }
    }
  }
  return html;
}

// The image library's part: the picture layout waits on gets its size.
void GiveSizes(ViewContext* context) {
  for (int i = 0; i < 100; ++i) {
    LO_PageState* page = LO_LookupPageState(context->documentId);
    if (!page || !page->blockingElement || page->blockingElement->type != LO_IMAGE) return;
    LO_QueueImageSize(context, page->blockingElement->any.elementId, 1 + i % 40, 1 + i % 30, 0, 0);
    LO_RunImageSizes();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint8_t split = data[0];
  Reader r{data + 1, data + size};
  std::string html = Document(r);
  ViewContextOps ops{};
  ops.measureText = Measure;
  ops.startDocumentView = Start;
  ViewContext context{};
  context.ops = &ops;
  context.convertPixX = context.convertPixY = 1;
  URLRecord* url = NET_AllocURLRecord("http://fuzz/table.html", 0);
  PARSE_Stream* s = PARSE_NewParserStream(1, &context, LO_TakeParserTag, url);
  if (url) NET_ReleaseURLRecord(url);
  if (!s) return 0;
  size_t at = 0;
  int status = 1;
  while (at < html.size() && status >= 0) {
    size_t n = 1 + (split + at) % 211;
    if (n > html.size() - at) n = html.size() - at;
    status = PARSE_Tokenize(s, html.data() + at, static_cast<int32_t>(n));
    at += n;
    GiveSizes(&context);
  }
  if (status < 0) PARSE_AbortStream(s, status);
  else PARSE_ReleaseBusy(s);
  GiveSizes(&context);
  LO_DestroyDocumentLayout(&context);
  return 0;
}
