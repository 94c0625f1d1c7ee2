// Outside bytes through the parser stream in writes of varying sizes: every
// record's attributes are fetched, then it goes to layout, which flows text
// into a 600-pixel view measuring 10 px a byte. The records' source lengths
// plus the bytes the stream skipped must equal the bytes written. Some
// inputs run where scripts are allowed: a scripting double evaluates each
// block at once and writes its text back into the document.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "docscript/lkscript.h"
#include "docscript/stystack.h"
#include "history/ghist.h"
#include "layout/layout.h"
#include "layout/loblock.h"
#include "layout/loform.h"
#include "layout/lointernal.h"
#include "layout/lyrcomp.h"
#include "layout/pa_parse.h"
#include "net/neterror.h"
#include "net/netload.h"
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
bool gScripts = false;
int gWriteDepth = 0;
}  // namespace

static bool FakeScriptingAllowed(ViewContext*) { return gScripts; }
static char* FakeEvaluateEntity(ViewContext*, const char*, int32_t length, uint32_t) {
  return length % 3 ? strdup("v") : nullptr;
}
static char* FakeTranslateStyleSheet(ViewContext*, const char* css, int32_t length) {
  return length % 2 ? strndup(css, static_cast<size_t>(length)) : nullptr;
}
static bool FakePostScriptEvaluation(ViewContext* context, const char* text, LkEvalRequest* request, void* closure,
                                     LkEvalDone done) {
  int32_t length = request ? request->length : static_cast<int32_t>(strlen(text));
  if (request) lk_DropScriptPrincipals(request->principals);
  // The code is written into the document, as document.write would.
  if (gWriteDepth < 3 && length > 0) {
    ++gWriteDepth;
    if (PARSE_Stream* w = PARSE_NewParserStream(23, context, LO_TakeParserTag, nullptr)) {
      PARSE_Tokenize(w, text, length);
      PARSE_ReleaseBusy(w);
    }
    --gWriteDepth;
  }
  done(closure, nullptr, 0, nullptr, nullptr, true);
  return true;
}

// The script side's entry points answer with these in the whole binary.
[[maybe_unused]] const bool kScriptDoublesInstalled = [] {
  lk_testDoubles.scriptingAllowed = FakeScriptingAllowed;
  lk_testDoubles.evaluateEntity = FakeEvaluateEntity;
  lk_testDoubles.translateStyleSheet = FakeTranslateStyleSheet;
  lk_testDoubles.postScriptEvaluation = FakePostScriptEvaluation;
  return true;
}();

// Script sources never reach a network: each load fails at once.
extern "C" int __wrap__Z16NET_BeginURLLoadP9URLRecordiP11ViewContextPFvS0_iS2_E(URLRecord* url, int32_t,
                                                                                ViewContext* context,
                                                                                NetExitRoutine exit) {
  exit(url, -1, context);       // which owns the record from here
  return NET_UNRECOGNIZED_URL;  // a failure whose exit ran: never -1, which runs none
}

namespace {

// Style rules of every kind the style stack applies, for documents whose
// second byte is odd: hidden content, text properties, margins, boxes
// (one-cell tables), white space and clear.
struct FuzzRules {
  JSS_Table* tags = JSS_NewTable(JSS_TAGS, nullptr);
  JSS_Table* classes = JSS_NewTable(JSS_CLASSES, nullptr);
  JSS_Table* ids = JSS_NewTable(JSS_IDS, nullptr);
  FuzzRules() {
    static const char* const kRules[][3] = {{"P", "color", "red"},
                                            {"P", "marginTop", "10px"},
                                            {"DIV", "borderWidth", "thick"},
                                            {"DIV", "borderStyle", "double"},
                                            {"SPAN", "display", "none"},
                                            {"B", "fontWeight", "lighter"},
                                            {"I", "fontSize", "larger"},
                                            {"H1", "textAlign", "center"},
                                            {"UL", "marginLeft", "2em"},
                                            {"LI", "lineHeight", "150%"},
                                            {"PRE", "whiteSpace", "normal"},
                                            {"TD", "backgroundColor", "#0f0"},
                                            {"BR", "clear", "both"},
                                            {"CENTER", "textDecoration", "underline blink"},
                                            {"A", "backgroundImage", "url(b.gif)"},
                                            {"EM", "width", "50%"},
                                            {"CODE", "align", "right"}};
    for (const auto& r : kRules) {
      JSS_Rule* rule = JSS_RuleFor(tags, r[0]);
      if (rule) JSS_SetProperty(&rule->properties, r[1], JSS_TEXT, 0, 0, r[2], false);
    }
    if (JSS_Rule* x = JSS_RuleFor(ids, "x")) JSS_SetProperty(&x->properties, "display", JSS_TEXT, 0, 0, "none", false);
    if (JSS_Rule* c = JSS_RuleFor(JSS_ClassFor(classes, "c"), "all"))
      JSS_SetProperty(&c->properties, "paddingLeft", JSS_TEXT, 0, 0, "5px", false);
    JSS_Rule* members[] = {JSS_RuleFor(tags, "DIV"), JSS_RuleFor(tags, "P")};
    if (JSS_ContextualRule* ctx = JSS_ContextualFor(members, 2))
      JSS_SetProperty(&ctx->properties, "borderWidth", JSS_TEXT, 0, 0, "1px", false);
  }
};
FuzzRules& Rules() {
  static FuzzRules rules;
  return rules;
}
bool gStyled = false;

// The image library's part: a picture layout waits on gets its size.
void GiveSizes(ViewContext* context) {
  for (int i = 0; i < 200; ++i) {
    LO_PageState* page = LO_LookupPageState(context->documentId);
    if (!page || !page->blockingElement || page->blockingElement->type != LO_IMAGE) return;
    LO_QueueImageSize(context, page->blockingElement->any.elementId, 1 + i % 50, 1 + i % 20, 0, 0);
    LO_RunImageSizes();
  }
}

int64_t gSource = 0;
int64_t gSkipped = -1;

int Measure(ViewContext*, LO_Item* text, void* out) {
  auto* m = static_cast<LO_TextMetrics*>(out);
  m->width = 10 * text->text.textLength;
  m->ascent = 10;
  m->descent = 2;
  m->leftBearing = 0;
  m->rightBearing = 0;
  return 0;
}

// Form widgets: a size by kind; reading a value types a few bytes of it.
int CreateWidget(ViewContext*, LO_Item* e) {
  auto* v = static_cast<LO_FieldValue*>(e->form.value);
  e->form.any.width = 20 + 7 * v->type;
  e->form.any.height = 10 + v->type;
  e->form.baseline = 8;
  return v->type;
}
void ReadWidget(ViewContext*, LO_Item* e, int) {
  auto* v = static_cast<LO_FieldValue*>(e->form.value);
  if (v->type == LO_FIELD_TEXT || v->type == LO_FIELD_PASSWORD) {
    if (v->text.current != v->text.defaultValue) free(v->text.current);
    v->text.current = strdup(v->text.defaultValue ? v->text.defaultValue : "typed");
  } else if (v->type == LO_FIELD_TEXTAREA) {
    free(v->area.current);
    v->area.current = strdup("line\nline");
  }
}

// Every form element submits its form, radios turn on, resets run.
void Submit(ViewContext* context) {
  LO_PageState* page = LO_LookupPageState(context->documentId);
  for (LO_FormRecord* f = page ? page->forms : nullptr; f; f = f->next)
    for (int32_t i = 0; i < f->elementCount; ++i) {
      LO_Item* e = f->elements[i];
      LO_FreeSubmission(LO_BuildSubmission(context, e));
      LO_RadioTurnedOn(context, e);
      if (i == 0) LO_ResetFormFields(context, e);
    }
  for (LO_Item* im = page ? page->firstImage : nullptr; im; im = im->image.nextImage)
    LO_FreeSubmission(LO_BuildImageSubmission(context, im, 3, 4));
  LO_CollectFormValues(context);
}

int32_t gViewY = 0;
void GetPosition(ViewContext*, int, int32_t* x, int32_t* y) {
  *x = 0;
  *y = gViewY;
}
void SetPosition(ViewContext*, int, int32_t, int32_t y) { gViewY = y; }

void Start(ViewContext*, URLRecord*, int32_t* w, int32_t* h, int32_t* mw, int32_t* mh) {
  *w = 600;
  *h = 400;
  *mw = 8;
  *mh = 8;
}

int Sink(PARSE_Stream* s, PARSE_Tag* tag, int status) {
  if (gStyled)
    if (LO_PageState* page = LO_LookupPageState(s->context->documentId))
      if (page->styleStack && !page->styleStack->HasRules())
        page->styleStack->AttachRules(Rules().tags, Rules().classes, Rules().ids);
  if (!tag) {
    gSkipped = s->skippedBytes;
    return LO_TakeParserTag(s, tag, status);
  }
  gSource += tag->sourceLength;
  if (tag->type != P_TEXT) {
    char** names = nullptr;
    char** values = nullptr;
    int n = PARSE_AllAttributes(tag, &names, &values, 0);
    // Each look-up scans the tag from its start: a few names, the first and
    // the last, keep a tag of thousands of attributes from costing the
    // square of its length here.
    for (int i = 0; i < n; ++i) {
      if (i < 4 || i == n - 1) free(PARSE_AttributeValue(tag, names[i], 0));
      free(names[i]);
      free(values[i]);
    }
    free(names);
    free(values);
    const char* const wanted[] = {"href", "size", "align"};
    char* got[3] = {};
    PARSE_SelectedAttributes(tag, wanted, 3, got, 0);
    for (char* g : got) free(g);
    PARSE_TagHasScriptAttributes(tag);
  }
  return LO_TakeParserTag(s, tag, status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t splits[3] = {data[0], data[1], data[2]};
  data += 3;
  size -= 3;
  ViewContextOps ops{};
  ops.measureText = Measure;
  ops.startDocumentView = Start;
  ops.getDocPosition = GetPosition;
  ops.setDocPosition = SetPosition;
  ops.drawText = [](ViewContext*, int, LO_Item*) {};
  ops.drawTextRange = [](ViewContext*, int, LO_Item*, int32_t, int32_t) {};
  ops.createFormWidget = CreateWidget;
  ops.readFormValue = ReadWidget;
  ViewContext context{};
  context.ops = &ops;
  context.convertPixX = context.convertPixY = 1;
  // Odd third bytes lay out into a window with a compositor, which paints
  // the document's layers once layout is done.
  static int surfaceOwner = 0;
  // Bit 1 of the third byte runs Java, so APPLET and Java OBJECTs become
  // applets instead of their content.
  static bool javaOn = false;
  javaOn = (splits[2] & 2) != 0;
  LO_SetJavaAllowedQuery([] { return javaOn; });
  if (splits[2] & 1)
    context.compositor =
        LYR_NewCompositor(LYR_MakeSurface(600, 400, 0, nullptr, &surfaceOwner), nullptr, 0, 0, 600, 400, 0);
  // Odd first bytes lay the text out as UTF-8, where each wide character is
  // a word of its own; charset 260 brings the Japanese line-break rules.
  static const int16_t kCharsets[] = {0, 290, 0, 260};
  gScripts = (splits[2] & 2) != 0;
  gStyled = (splits[1] & 1) != 0;
  context.charset.displayCharset = context.charset.docCharset = kCharsets[splits[0] % 4];
  gSource = 0;
  gSkipped = -1;
  // Some documents keep only their last few lines.
  URLRecord* url = NET_AllocURLRecord("http://fuzz/doc.html#frag", 0);
  if (url) url->lineLimit = splits[1] % 4;
  // Some windows keep a session history: the document's entry is pushed as
  // it starts, and it is shown again from that entry afterwards.
  bool history = (splits[1] & 4) != 0;
  if (history) {
    SHL_InitList(&context);
    if (url) SHL_PushEntry(&context, SHL_EntryFromURL(&context, url, "fuzz"));
  }
  PARSE_Stream* s = PARSE_NewParserStream(1, &context, Sink, url);
  if (url) NET_ReleaseURLRecord(url);
  if (!s) return 0;
  size_t at = 0;
  int status = 1;
  for (int k = 0; at < size && status >= 0; ++k) {
    size_t n = 1 + splits[k % 3] % 97;
    if (n > size - at) n = size - at;
    status = PARSE_Tokenize(s, reinterpret_cast<const char*>(data) + at, static_cast<int32_t>(n));
    at += n;
    GiveSizes(&context);
  }
  if (status < 0) {
    PARSE_AbortStream(s, status);
  } else {
    PARSE_ReleaseBusy(s);
    GiveSizes(&context);
    if (gSource + gSkipped != static_cast<int64_t>(size)) {
      fprintf(stderr, "source %lld + skipped %lld != %zu\n", static_cast<long long>(gSource),
              static_cast<long long>(gSkipped), size);
      abort();
    }
  }
  if (context.compositor) {
    LYR_PaintNow(context.compositor);
    LYR_PaintNow(context.compositor);  // the layers the first paint made
  }
  Submit(&context);
  // Scripts move, resize and add positioned blocks.
  for (int32_t id = 0; id <= LO_HighestLayerId(&context) + 1; ++id) {
    LYR_Layer* l = LO_LayerOfLayerId(&context, id);
    LO_MoveBlock(l, LO_BlockLeft(l) + 3, LO_BlockTop(l) - 2);
    LYR_Rect box{-5, -5, 50, 70};
    LO_SetBlockBBox(l, &box);
    LO_SetBlockClipMask(l, id);
    LO_DocumentWidthOf(l);
    LO_DocumentHeightOf(l);
    LO_BlockWrapWidth(l);
    LO_LayerIdOfLayer(&context, l);
  }
  LO_NewScriptLayer(&context, 120, LO_HighestLayerId(&context));
  if (context.compositor) LYR_PaintNow(context.compositor);
  // Selections, copies and finds over what was laid out, at points the
  // input picks.
  for (size_t k = 0; k + 4 <= size && k < 64; k += 4) {
    int32_t x = data[k] * 3, y = data[k + 1] * 4;
    if (k % 8 == 0) LO_StartSelection(&context, x, y, nullptr);
    else LO_ExtendSelection(&context, x, y);
    free(LO_CopySelectedText(&context));
    char pattern[3] = {static_cast<char>(data[k + 2] | 1), static_cast<char>(data[k + 3] % 2 ? ' ' : 'e'), 0};
    LO_Item* start = nullptr;
    int32_t so = 0;
    LO_Item* end = nullptr;
    int32_t eo = 0;
    // A find walks the whole document: four points search, one for each
    // case and direction, so a megabyte of text is not walked 32 times.
    const bool finds = k == 0 || k == 4 || k == 20 || k == 36;
    for (int again = 0;
         again < 2 && finds && LO_FindText(&context, pattern, &start, &so, &end, &eo, k % 3 != 0, k % 5 != 0); ++again)
      LO_SelectText(&context, start, so, end, eo, nullptr, nullptr);
  }
  LO_DropSelection(&context);
  if (history) {
    HistoryEntry* first = SHL_CurrentEntry(&context.history);
    URLRecord* next = NET_AllocURLRecord("http://fuzz/next.html", 0);
    if (next) {
      SHL_PushEntry(&context, SHL_EntryFromURL(&context, next, ""));
      if (PARSE_Stream* n = PARSE_NewParserStream(1, &context, LO_TakeParserTag, next)) {
        PARSE_Tokenize(n, "<P>next", 7);
        PARSE_ReleaseBusy(n);
      }
      NET_ReleaseURLRecord(next);
    }
    if (URLRecord* back = SHL_URLFromEntry(&context, first)) {
      SHL_PushEntry(&context, SHL_EntryFromURL(&context, back, ""));
      if (PARSE_Stream* b = PARSE_NewParserStream(1, &context, LO_TakeParserTag, back)) {
        PARSE_Tokenize(b, reinterpret_cast<const char*>(data), static_cast<int32_t>(size < 4096 ? size : 4096));
        PARSE_ReleaseBusy(b);
      }
      NET_ReleaseURLRecord(back);
    }
  }
  LO_DestroyDocumentLayout(&context);
  if (history) SHL_FreeList(&context);
  LYR_FreeCompositor(context.compositor);
  return 0;
}
