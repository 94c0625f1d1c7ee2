// The filter in front of dispatch: alternative content (NOSCRIPT where
// scripts run, NOEMBED, NOLAYER, layers marked SUPPRESS, what an APPLET
// holds while Java runs) is skipped, and the echo stream that hands
// scripting the source of what is laid out.
#include <cstdlib>
#include <cstring>
#include <string>

#include "docscript/lkscript.h"
#include "layout/lointernal.h"
#include "layout/loscript.h"
#include "layout/pa_parse.h"
#include "net/netstream.h"

// Returns true when the tag should go on to layout. It also updates the page's nesting state, so
// it must see each tag once, in document order.
bool LO_TagPassesFilter(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  LO_PageState* page = state->page;
  // Counted before any filtering, so skipped source is included; a relayout adds nothing.
  if (tag->text && tag->line != 0xFFFF && !state->relayout) page->bytesLaidOut += tag->sourceLength;
  int type = tag->type;
  if (LO_InsideHandledObject(page) && type != P_PARAM && type != P_OBJECT) return false;
  if (page->framesetDocument) {
    if (type == P_NOGRIDS) {
      page->insideNoframes = tag->isEnd ? 0 : 1;
      return false;
    }
    // In a frameset document only the grid tags pass, and none of them between the start and end
    // of P_NOGRIDS.
    return !page->insideNoframes && (type == P_GRID || type == P_GRID_CELL);
  }
  if (type == P_JAVA_APPLET && LO_JavaAllowed()) {
    // The applet's own start and end tags both pass; between them only P_PARAM does.
    page->insideApplet = tag->isEnd ? 0 : 1;
    return true;
  }
  if (page->insideApplet && LO_JavaAllowed()) return type == P_PARAM;
  if (type == P_LAYER || type == P_ILAYER) {
    if (tag->isEnd && page->layerNesting > 0) {
      // The nesting count finds the end tag that matches the suppressed layer. With SUPPRESS on
      // the outer of two nested layers it runs 1, 2, 1, 0, and the last end tag is dropped along
      // with the content.
      if (--page->layerNesting == 0 && page->suppressDepth > 0) {
        --page->suppressDepth;
        return false;
      }
    } else if (page->suppressDepth <= 0) {
      // Only the presence of SUPPRESS matters; its value is freed unread.
      if (char* suppress = PARSE_AttributeValue(tag, "suppress", 0)) {
        free(suppress);
        ++page->suppressDepth;
        ++page->layerNesting;
      }
    } else {
      ++page->layerNesting;
    }
  }
  if ((type == P_NOSCRIPT && lk_ScriptingAllowed(context)) || type == P_NOLAYER || type == P_NOEMBED) {
    if (!tag->isEnd) {
      // Raising the depth first means the start tag itself is filtered out by the final test.
      ++page->suppressDepth;
    } else if (page->suppressDepth > 0 && --page->suppressDepth == 0) {
      return true;
    } else if (page->suppressDepth <= 0) {
      return true;
    }
  }
  return page->suppressDepth <= 0;
}

void LO_SetEchoStream(ViewContext* context, NetStream* stream) {
  // The page takes over the stream and later releases it with free(), so it must come from malloc
  // or calloc.
  if (LO_PageState* page = context ? LO_LookupPageState(context->documentId) : nullptr) page->echoStream = stream;
}

void LO_EchoTag(LO_DocState* state, PARSE_Tag* tag) {
  LO_PageState* page = state->page;
  NetStream* echo = page->echoStream;
  if (!echo || page->scriptState == 1 || page->scriptState >= 4 || state->relayout) return;
  int type = tag->type;
  if (type == P_SCRIPT || type == P_NOSCRIPT || type == P_ZQRX_CLOSE || type == P_ZQRX_OPEN || type == P_ZQRX_REBLOCK)
    return;
  std::string out;
  const char* text = tag->text ? tag->text : "";
  if (type == P_TEXT) {
    out.assign(text, tag->text ? static_cast<size_t>(tag->textLength) : 0);
  } else {
    out = tag->isEnd ? "</" : "<";
    if (type != P_UNKNOWN) out += PARSE_TagName(type);
    std::string rest(text, tag->text ? static_cast<size_t>(tag->textLength) : 0);
    // A known tag gets its name from the type, and a bare one is closed with ">". For P_UNKNOWN no
    // name is added, so the tag's text has to supply everything after the bracket.
    out += type != P_UNKNOWN && (rest.empty() || rest == ">") ? std::string(">") : rest;
  }
  if (!out.empty() && echo->putBlock(echo->data, out.data(), static_cast<int32_t>(out.size())) < 0) {
    // A stream that fails stops hearing the document.
    echo->abort(echo->data, -1);
    free(echo);
    // Cleared so that later tags are not echoed and LO_EndEchoStream does not free the stream a
    // second time.
    page->echoStream = nullptr;
  }
}

void LO_EndEchoStream(LO_PageState* page, int status) {
  NetStream* echo = page->echoStream;
  if (!echo) return;
  // Detached before the callbacks run, so a call that comes back here meanwhile finds no stream to
  // finish.
  page->echoStream = nullptr;
  if (status >= 0) echo->complete(echo->data);
  else echo->abort(echo->data, status);
  free(echo);
}
