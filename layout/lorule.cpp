// Horizontal rules, and the listing of what a laid-out page holds that the
// document-information page shows (addresses escaped so that a page's
// own texts cannot add markup to it).
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "layout/loblock.h"
#include "layout/loform.h"
#include "layout/lointernal.h"
#include "layout/lolayers.h"
#include "net/netstream.h"
#include "runtime/fe_msg.h"

namespace {

// A factor of zero or less counts as 1, so scaled sizes do not collapse to nothing or turn
// negative.
int32_t ScaleOf(int32_t value) { return value > 0 ? value : 1; }

}  // namespace

// A null tag lays out the default rule: shaded, centered, 2 thick and as wide as the margins
// allow. The position is copied into the element first, and the state's x moves on only after the
// element has joined the line.
void LO_LayoutRule(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_Item* e = LO_AllocElement(context, state, LO_HRULE, state->editorElement, state->editorOffset);
  if (!e) {
    LO_SetError(state);
    return;
  }
  int32_t sx = ScaleOf(context->convertPixX), sy = ScaleOf(context->convertPixY);
  int32_t room = state->rightMargin - state->leftMargin;
  e->any.x = state->x;
  e->any.y = state->y;
  e->rule.attrFlags = LO_RULE_SHADED;
  e->rule.alignment = LO_ALIGN_CENTER;
  e->rule.selStart = e->rule.selEnd = -1;
  int32_t thickness = 2;
  int32_t width = room;
  if (tag) {
    if (char* align = LO_TagParamValue(context, tag, "align")) {
      if (strcasecmp(align, "left") == 0) e->rule.alignment = LO_ALIGN_LEFT;
      else if (strcasecmp(align, "right") == 0) e->rule.alignment = LO_ALIGN_RIGHT;
      free(align);
    }
    if (char* size = LO_TagParamValue(context, tag, "size")) {
      long v = strtol(size, nullptr, 10);
      // Text that is no number parses as 0 and so becomes 1; a size of 250 becomes 100. The bound
      // also lets the value fit the 16-bit field it is stored in.
      thickness = v > 100 ? 100 : v < 1 ? 1 : static_cast<int32_t>(v);
      free(size);
    }
    if (char* given = LO_TagParamValue(context, tag, "width")) {
      bool percent = false;
      int32_t v = LO_ParseLength(given, &percent);
      free(given);
      // With a room of 600, "50%" gives 300; the 64-bit product keeps a wide room from
      // overflowing. Where percentages cannot be resolved yet the result is 0, which the check
      // below raises to 1. Plain lengths are scaled by sx instead.
      if (percent) width = state->percentWidthOk ? static_cast<int32_t>(static_cast<int64_t>(room) * v / 100) : 0;
      else width = v * sx;
      if (width < 1) width = 1;
    } else if (!state->percentWidthOk) {
      width = 1;  // a cell being measured: the rule does not widen it
    }
    // A positive style width beats the attribute, and also the width of 1 used while measuring. It
    // is taken as it comes, without sx.
    if (int32_t styled = LO_StyleWidth(context, state); styled > 0) width = styled;
    // Only the presence of a value counts, not what it says.
    if (char* noshade = LO_TagParamValue(context, tag, "noshade")) {
      e->rule.attrFlags &= static_cast<uint16_t>(~LO_RULE_SHADED);
      free(noshade);
    }
  } else if (!state->percentWidthOk) {
    width = 1;
  }
  e->rule.thickness = static_cast<int16_t>(thickness);
  // With sy of 1 and a thickness of 2 this gives 4; a spaceLineHeight of 18 would then raise it to
  // 18, so a rule's line is no lower than that minimum.
  int32_t lineHeight = sy * (thickness + 2);
  if (lineHeight < state->spaceLineHeight) lineHeight = state->spaceLineHeight;
  state->lineHeight = lineHeight;
  e->any.width = width;
  e->any.height = thickness * sy;
  e->any.lineHeight = lineHeight;
  e->any.yOffset = (lineHeight - thickness) / 2;
  LO_AppendToLine(context, state, e, 0);
  state->x += width;
  state->lineIsEmpty = 0;
  state->endsInSpace = 0;
  state->blankLineCount = 0;  // the line holds something: ending it breaks it
  state->buildingKind = LO_HRULE;
}

// ---- The document information listing ----

namespace {

// Borrows the stream and neither closes nor frees it. Null and empty pieces are dropped, so
// callers can pass texts that may be absent.
struct Writer {
  NetStream* stream;
  void Put(const char* text, size_t length) {
    if (text && length) stream->putBlock(stream->data, text, static_cast<int32_t>(length));
  }
  void Put(const char* text) { Put(text, text ? strlen(text) : 0); }
  void Put(const std::string& text) { Put(text.data(), text.size()); }
};

// Null gives an empty string. Text already escaped is escaped again, "&lt;" becoming "&amp;lt;",
// so it shows exactly as stored. Quotes pass through, which suits text between tags but not
// attribute values.
std::string Escaped(const char* text) {
  std::string out;
  for (const char* p = text; p && *p; ++p) {
    switch (*p) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += *p;
    }
  }
  return out;
}

// The link goes through about: so the page describes the address rather
// than loading it; a quote in the address would end the attribute.
void PutLink(Writer& w, const char* address) {
  std::string href;
  for (const char* p = address; p && *p; ++p) {
    if (*p == '"') href += "%22";
    else href += *p;
  }
  w.Put("<A TARGET=Internal_URL_Info HREF=\"about:");
  w.Put(href);
  w.Put("\">");
  w.Put(Escaped(address));
  w.Put("</A>");
}

// The forms laid out in one layer (0 the document), numbered from 1.
void PutForms(Writer& w, LO_FormRecord* forms, int32_t layerId) {
  // Counts only the forms that match the layer, so numbering starts again at 1 for each layer.
  int n = 0;
  for (LO_FormRecord* f = forms; f; f = f->next) {
    if (f->layerId != layerId) continue;
    char heading[48];
    snprintf(heading, sizeof heading, "<b>Form %d:</b><UL>", ++n);
    w.Put(heading);
    w.Put(FE_MessageText(kMsgPageInfoActionUrl));
    w.Put(Escaped(f->action));
    w.Put(FE_MessageText(kMsgPageInfoEncoding));
    w.Put(f->encoding ? Escaped(f->encoding) : std::string("application/x-www-form-urlencoded (default)"));
    w.Put(FE_MessageText(kMsgPageInfoMethod));
    // Any method value other than 1 is listed as Get.
    w.Put(f->method == 1 ? "Post" : "Get");
    w.Put("</UL>");
  }
}

// Declared early because cells make the two functions call each other.
void PutElements(Writer& w, LO_Item* first);

void PutElement(Writer& w, LO_Item* e) {
  switch (e->type) {
    case LO_IMAGE: {
      const char* address = e->image.address;
      // Compares the first 27 characters, the whole length of the literal, so addresses that
      // merely begin with it are left out too.
      if (address && strncmp(address, "internal-external-reconnect", 27) != 0) {
        w.Put("<li>");
        w.Put(FE_MessageText(kMsgPageInfoImage));
        w.Put(" ");
        PutLink(w, address);
      }
      break;
    }
    case LO_EMBED:
      if (e->embed.source) {
        w.Put("<li>");
        w.Put(FE_MessageText(kMsgPageInfoEmbed));
        w.Put(" ");
        PutLink(w, e->embed.source);
      }
      break;
    case LO_JAVA:
      // Each text present gets its own entry: an applet with code and codeBase yields two.
      for (const char* text : {e->java.code, e->java.codeBase, e->java.archive, e->java.name})
        if (text) {
          w.Put("<li>");
          w.Put(FE_MessageText(kMsgPageInfoApplet));
          w.Put(" ");
          PutLink(w, text);
        }
      break;
    case LO_CELL:
      // A positioned block's cell is listed under its layer.
      if (e->cell.ownLayer && LO_LayerClientKind(e->cell.ownLayer) == LO_LAYER_BLOCK) break;
      PutElements(w, e->cell.cellList);
      PutElements(w, e->cell.floatList);
      break;
    default: break;
  }
}

void PutElements(Writer& w, LO_Item* first) {
  for (LO_Item* e = first; e; e = e->any.next) PutElement(w, e);
}

// Returns -1 when there is no context or page state, 0 when only the still-loading message was
// written, and 1 after a full listing. Nothing is written before a -1.
int WritePage(ViewContext* context, Writer& w) {
  if (!context) return -1;
  LO_PageState* page = LO_LookupPageState(context->documentId);
  if (!page) return -1;
  if (!page->finished) {
    w.Put(FE_MessageText(kMsgNoInfoWhileLoading));
    return 0;
  }
  PutLink(w, page->documentAddress ? page->documentAddress : "");
  w.Put("<UL>");
  if (page->documentLayer)
    if (const char* backdrop = LO_BlockBackdropURL(page->documentLayer)) {
      w.Put(FE_MessageText(kMsgPageInfoBackgroundImage));
      PutLink(w, backdrop);
    }
  if (page->grid) {
    // A frameset lists its frames in place of forms and elements. The nested result is ignored, so
    // one frame still loading puts its message in the list and the others follow.
    for (LO_FrameCell* cell = page->grid->firstCell; cell; cell = cell->next) {
      w.Put(FE_MessageText(kMsgPageInfoFrame));
      if (cell->context) WritePage(cell->context, w);
    }
    w.Put("</UL>");
    return 1;
  }
  PutForms(w, page->forms, 0);
  if (LO_DocState* state = page->head) {
    // Elements are chained across lines, so starting at the first line reaches them all. Floats
    // hang on a list of their own and need a second walk.
    PutElements(w, state->lineCount > 0 ? state->lineIndex[0] : nullptr);
    PutElements(w, state->floats);
  }
  // Id 0 is the document, already listed above; ids without a record are skipped.
  for (int32_t id = 1; id <= LO_HighestLayerId(context); ++id) {
    LO_LayerRecord* r = LO_LayerRecordById(context, id);
    if (!r) continue;
    w.Put(FE_MessageText(kMsgPageInfoLayer));
    w.Put(Escaped(r->layer ? LYR_NameOf(r->layer) : nullptr));
    w.Put("<UL>");
    if (const char* backdrop = r->layer ? LO_BlockBackdropURL(r->layer) : nullptr) {
      w.Put(FE_MessageText(kMsgPageInfoBackgroundImage));
      PutLink(w, backdrop);
    }
    PutForms(w, page->forms, id);
    // This is where the contents of block cells, passed over by PutElement, get listed.
    if (r->cell) {
      PutElements(w, r->cell->cell.cellList);
      PutElements(w, r->cell->cell.floatList);
    }
    w.Put("</UL>");
  }
  w.Put("</UL>");
  return 1;
}

}  // namespace

int LO_WriteDocumentInfo(ViewContext* context, NetStream* stream) {
  // Writer calls putBlock without checking it, so a stream lacking one is turned away here.
  if (!stream || !stream->putBlock) return -1;
  Writer w{stream};
  return WritePage(context, w);
}
