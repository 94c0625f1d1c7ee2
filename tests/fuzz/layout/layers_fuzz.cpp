// What scripts' layer objects hand layout, from outside bytes: a page of
// nested positioned blocks whose VISIBILITY, CLIP and BGCOLOR texts come
// from the input is laid out in a window with a compositor; then the rest
// of the input is a list of changes (move, resize, restack, visibility,
// clip edges, colour, backdrop, new blocks, rewritten content) with
// arbitrary values, each followed by the reads a layer object makes. The
// page is painted at the end and torn down.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "layout/layout.h"
#include "layout/loblock.h"
#include "layout/lointernal.h"
#include "layout/loscript.h"
#include "layout/loscriptlayer.h"
#include "layout/lyrcomp.h"
#include "layout/pa_parse.h"
#include "net/neterror.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "runtime/viewcontext.h"

// Loads never reach a network: each one fails at once.
extern "C" int __wrap__Z16NET_BeginURLLoadP9URLRecordiP11ViewContextPFvS0_iS2_E(URLRecord* url, int32_t,
                                                                                ViewContext* context,
                                                                                NetExitRoutine exit) {
  exit(url, -1, context);
  return NET_UNRECOGNIZED_URL;
}

namespace {

int Measure(ViewContext*, LO_Item* text, void* out) {
  auto* m = static_cast<LO_TextMetrics*>(out);
  m->width = 10 * text->text.textLength;
  m->ascent = 10;
  m->descent = 2;
  m->leftBearing = 0;
  m->rightBearing = 0;
  return 0;
}

void Start(ViewContext*, URLRecord*, int32_t* w, int32_t* h, int32_t* mw, int32_t* mh) {
  *w = 600;
  *h = 400;
  *mw = 8;
  *mh = 8;
}

// The next text of the input: up to a newline (at most 40 bytes), with
// quotes and angle brackets left out so that it stays one attribute value.
std::string Text(const uint8_t*& data, size_t& size) {
  std::string out;
  while (size > 0 && *data != '\n' && out.size() < 40) {
    if (*data != '"' && *data != '<' && *data != '>' && *data != 0) out += static_cast<char>(*data);
    ++data, --size;
  }
  if (size > 0) ++data, --size;
  return out;
}

int32_t Value(const uint8_t*& data, size_t& size) {
  int16_t v = 0;
  if (size >= 2) {
    v = static_cast<int16_t>(data[0] | (data[1] << 8));
    data += 2, size -= 2;
  }
  return v;
}

void Write(ViewContext* context, const std::string& html) {
  if (PARSE_Stream* s = PARSE_NewParserStream(23, context, LO_TakeParserTag, nullptr)) {
    PARSE_Tokenize(s, html.data(), static_cast<int32_t>(html.size()));
    PARSE_ReleaseBusy(s);
  }
}

// Every read a layer object makes of a block.
void Read(ViewContext* context) {
  int32_t highest = LO_HighestLayerId(context);
  for (int32_t id = -1; id <= highest + 1; ++id) {
    LO_ScriptLayerView view{};
    LO_ViewScriptLayer(context, id, &view);
    LO_ScriptLayerBackdropURL(context, id);
    int32_t n = LO_ScriptLayerCount(context, id);
    for (int32_t i = -1; i <= n; ++i) LO_ScriptLayerAt(context, id, i);
    LO_ScriptLayerNamed(context, id, "a");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ViewContextOps ops{};
  ops.measureText = Measure;
  ops.startDocumentView = Start;
  ops.drawText = [](ViewContext*, int, LO_Item*) {};
  ops.drawTextRange = [](ViewContext*, int, LO_Item*, int32_t, int32_t) {};
  ViewContext context{};
  context.ops = &ops;
  context.convertPixX = context.convertPixY = 1;
  static int surfaceOwner = 0;
  context.compositor =
      LYR_NewCompositor(LYR_MakeSurface(600, 400, 0, nullptr, &surfaceOwner), nullptr, 0, 0, 600, 400, 0);

  const std::string visibility = Text(data, size), clip = Text(data, size), colour = Text(data, size);
  uint8_t rgb[3];
  LO_ParseColorString(colour.c_str(), &rgb[0], &rgb[1], &rgb[2]);
  const std::string page = "<P>top<LAYER NAME=a LEFT=10 TOP=10 VISIBILITY=\"" + visibility + "\" CLIP=\"" + clip +
                           "\" BGCOLOR=\"" + colour + "\">one<LAYER NAME=inner>deep</LAYER></LAYER>" +
                           "<ILAYER NAME=b Z-INDEX=2 BACKGROUND=\"b.gif\">two</ILAYER><LAYER>three</LAYER><P>end";
  URLRecord* url = NET_AllocURLRecord("http://fuzz/layers.html", 0);
  if (PARSE_Stream* s = url ? PARSE_NewParserStream(1, &context, LO_TakeParserTag, url) : nullptr) {
    PARSE_Tokenize(s, page.data(), static_cast<int32_t>(page.size()));
    PARSE_ReleaseBusy(s);
  }
  if (url) NET_ReleaseURLRecord(url);
  Read(&context);

  for (int step = 0; size >= 2 && step < 200; ++step) {
    const int op = data[0] % 17;
    const int32_t id = static_cast<int8_t>(data[1]) % 8;
    data += 2, size -= 2;
    const int32_t a = Value(data, size), b = Value(data, size);
    switch (op) {
      case 13: {
        std::string text = Text(data, size);
        LO_SetScriptLayerBackdrop(&context, id, text.empty() ? nullptr : text.c_str());
        break;
      }
      case 14: LO_NewScriptLayer(&context, a, id); break;
      case 15:
        if (LO_PrepareLayerLoad(&context, id, "http://fuzz/src.html", a))
          Write(&context, Text(data, size) + "<LAYER NAME=made>x</LAYER>");
        break;
      case 16: LO_LoadLayerSource(&context, id, "part.html", "http://fuzz/", a); break;
      default: LO_ChangeScriptLayer(&context, id, op, a, b); break;
    }
    Read(&context);
  }
  LYR_PaintNow(context.compositor);
  LO_DestroyDocumentLayout(&context);
  LYR_FreeCompositor(context.compositor);
  return 0;
}
