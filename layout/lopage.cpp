// Page states: one per document, found by the document id its parser stream
// chose. LO_TakeParserTag is the parser's tag sink: it makes the page on the
// first tag, holds tags while layout is blocked, hands the rest to dispatch
// and finishes the document when the parser reports the end.
#include <cstdlib>
#include <cstring>

#include "docscript/lkscript.h"
#include "docscript/stystack.h"
#include "history/ghist.h"
#include "image/imglib.h"
#include "layout/layout.h"
#include "layout/loform.h"
#include "layout/lointernal.h"
#include "layout/lolayers.h"
#include "layout/lonet.h"
#include "layout/loscript.h"
#include "layout/lotable.h"
#include "layout/pa_parse.h"
#include "net/netabout.h"
#include "net/netlayout.h"
#include "net/neturl.h"
#include "net/neturlutil.h"

namespace {

struct Registry {
  int32_t documentId;
  LO_PageState* page;
  Registry* next;
};
Registry* gPages = nullptr;

constexpr uint32_t kEventLoad = 0x80000;
constexpr uint32_t kEventAbort = 0x400000;
constexpr uint32_t kEventUnload = 0x100000;
constexpr int kMaxWrittenDepth = 8;

void FreeTagList(PARSE_Tag* tag);

void FreeDocState(LO_DocState* state) {
  if (!state) return;
  if (state->page && state->page->top == state) state->page->top = nullptr;
  if (state->page) LO_ObjectStateGone(state->page, state);
  // Tables still being built, the innermost first.
  while (state->currentTable) LO_DiscardTable(state->page ? state->page->context : nullptr, state, state->currentTable);
  LO_DropTagRange(&state->savedTags);
  LO_FreeFloatMargins(state);
  LO_FreeDocStateLists(state);
  free(state);
}

void FreeTagList(PARSE_Tag* tag) {
  while (tag) {
    PARSE_Tag* next = tag->next;
    PARSE_FreeTagRecord(tag);
    tag = next;
  }
}

// Frees what the page owns except the element pool, which is given back.
LO_ElementPool* ReleasePage(LO_PageState* page) {
  LO_ElementPool* pool = page->pool;
  if (page->context) LO_DropImageSizes(page->context);
  // Images hold requests and texts outside the pool; an image freed earlier
  // has nothing left to free.
  for (LO_Item* e = page->firstImage; e; e = e->image.nextImage) LO_FreeElementData(page->context, e);
  // So do embeds: their attributes and source, and the plug-in's window.
  for (LO_Item* e = page->embeds; e; e = e->embed.nextEmbed) LO_FreeElementData(page->context, e);
  // And applets: their code, names and parameters.
  for (LO_Item* e = page->applets; e; e = e->java.nextApplet) LO_FreeElementData(page->context, e);
  for (LO_Item* c = page->madeCells; c; c = c->cell.nextMade) {
    free(c->cell.bgColor);
    c->cell.bgColor = nullptr;
  }
  page->top = nullptr;
  for (LO_DocState* s = page->head; s;) {
    LO_DocState* next = s->next;
    FreeDocState(s);
    s = next;
  }
  LO_DropTagLog(page->tagLog);
  page->tagLog = nullptr;
  LO_ForgetTableMemo(page);
  FreeTagList(page->pendingHead);
  LO_EndEchoStream(page, -1);
  LO_FreeScriptRecord(page->pendingScript);
  LO_ReleasePageFonts(page, page->context);
  LO_FreePageStyles(page);
  STY_FreeStack(page->styleStack);
  LO_FreePageLinks(page);
  LO_FreeNamedAnchors(page);
  LO_KeepOrFreeGrid(page);
  // The widgets go; their values stay with the history entry.
  if (page->context) LO_CollectPageFormValues(page->context, page, 1);
  LO_FreeLayerRecords(page);
  LO_FreePageObjects(page);
  LO_FreePageForms(page);
  LO_FreePageMaps(page);
  LO_FreePageReflection(page);
  LO_DropReadingFrameset(page);
  LO_ReleaseSavedState(page);
  free(page->documentAddress);
  free(page->fragment);
  free(page->baseAddress);
  free(page->defaultTarget);
  free(page->lookaheadBase[0]);
  free(page->lookaheadBase[1]);
  free(page->skippedName);
  free(page->smallIcon);
  free(page->largeIcon);
  LO_ForgetPageState(page->documentId);
  LO_FreeEditorMemory(page->editorMemory);
  free(page);
  return pool;
}

// Form values, saved objects and the frameset state of the page: those a
// history entry saved come back through the URL record made from it; the
// others are made here and given to the current entry, so that they are
// there when the page is shown again. Without an entry only the page holds
// them (the URL record never points at them, as nothing would keep them).
bool TakeSavedState(ViewContext* context, LO_PageState* page, URLRecord* url, bool freshForms) {
  HistoryEntry* entry = SHL_CurrentEntry(&context->history);
  if (url && url->savedForms) {
    page->formValues = LO_HoldFormValueList(url->savedForms);
    if (freshForms) LO_FreeFormDataList(context, page->formValues);
  } else if ((page->formValues = LO_MakeFormValueList())) {
    if (entry) {
      SHL_SetSavedForms(context, LO_HoldFormValueList(page->formValues));
      if (url) url->savedForms = page->formValues;
    }
  }
  if (url && url->savedObjects) {
    page->savedObjects = LO_HoldSavedObjectList(url->savedObjects);
  } else if ((page->savedObjects = LO_MakeSavedObjectList())) {
    if (entry) {
      SHL_SetSavedPlugins(context, LO_HoldSavedObjectList(page->savedObjects));
      if (url) url->savedObjects = page->savedObjects;
    }
  }
  if (url && url->savedFrameset) {
    page->savedFrameset = LO_HoldSavedFrameset(url->savedFrameset);
  } else if ((page->savedFrameset = LO_MakeSavedFrameset())) {
    if (entry) {
      SHL_SetSavedFrames(context, LO_HoldSavedFrameset(page->savedFrameset));
      if (url) url->savedFrameset = page->savedFrameset;
    }
  }
  if (!page->formValues || !page->savedObjects || !page->savedFrameset) return false;
  // Values saved when the page was left are laid out again by index;
  // others start afresh.
  if (!page->formValues->restored) LO_FreeFormDataList(context, page->formValues);
  page->formValues->nextIndex = 0;
  return true;
}

void PostEvent(ViewContext* context, uint32_t event, int flag = 0) {
  lk_PostDocumentEvent(context, event, nullptr, nullptr, 0, flag);
}

bool SameUpToFragment(const char* a, const char* b) {
  if (!a || !b) return false;
  size_t na = strcspn(a, "#"), nb = strcspn(b, "#");
  return na == nb && strncmp(a, b, na) == 0;
}

// Switches the context to a new document; the old page's pool comes back
// for reuse.
LO_ElementPool* SwitchDocument(ViewContext* context, int32_t documentId) {
  LO_AcquireLayoutLock();
  LO_ElementPool* pool = nullptr;
  if (LO_PageState* old = LO_LookupPageState(context->documentId)) pool = ReleasePage(old);
  context->documentId = documentId;
  LO_ReleaseLayoutLock();
  return pool;
}

void SetDocPosition(ViewContext* context, int32_t x, int32_t y) {
  if (context->ops && context->ops->setDocPosition) context->ops->setDocPosition(context, 1, x, y);
}

}  // namespace

bool LO_IsRebuildLoad(ViewContext* context, const URLRecord* url, const char* address) {
  if (!context || !url || !url->reloadWasUser || context->isEditor) return false;
  LO_PageState* page = LO_LookupPageState(context->documentId);
  return page && page->head && SameUpToFragment(page->documentAddress, address ? address : url->address);
}

LO_PageState* LO_PageStateOfContext(ViewContext* context) {
  return context ? LO_LookupPageState(context->documentId) : nullptr;
}

bool LO_PageIsRebuild(const LO_PageState* page) { return page && page->rebuild != 0; }

LO_PageState* LO_LookupPageState(int32_t documentId) {
  for (Registry* r = gPages; r; r = r->next)
    if (r->documentId == documentId) return r->page;
  return nullptr;
}

LO_PageState* LO_EditorPageOf(const LO_Item* element) {
  // The editor's tests lay an editor document out in a context of their
  // own, so every editor page is asked.
  for (Registry* r = gPages; r; r = r->next)
    if (LO_IsEditorRecord(r->page, element)) return r->page;
  return nullptr;
}

bool LO_IsLiveEditorElement(const LO_Item* element) { return LO_EditorPageOf(element) != nullptr; }

bool LO_RememberPageState(int32_t documentId, LO_PageState* page) {
  for (Registry* r = gPages; r; r = r->next)
    if (r->documentId == documentId) {
      r->page = page;
      return true;
    }
  Registry* r = static_cast<Registry*>(malloc(sizeof(Registry)));
  if (!r) return false;
  *r = {documentId, page, gPages};
  gPages = r;
  return true;
}

void LO_ForgetPageState(int32_t documentId) {
  for (Registry** p = &gPages; *p; p = &(*p)->next)
    if ((*p)->documentId == documentId) {
      Registry* dead = *p;
      *p = dead->next;
      free(dead);
      return;
    }
}

namespace {

int gLayoutHolds = 0;
bool gAnyDeferred = false;

// Runs the completions and aborts that waited for the holders to return,
// one page at a time (a completion's handlers may load or drop pages).
void RunDeferred() {
  if (!gAnyDeferred) return;
  gAnyDeferred = false;
  for (bool again = true; again;) {
    again = false;
    for (Registry* r = gPages; r; r = r->next) {
      LO_PageState* page = r->page;
      if (!page || (!page->deferredEvent && !page->abortDeferred)) continue;
      uint32_t event = page->deferredEvent;
      bool abort = page->abortDeferred;
      page->deferredEvent = 0;
      page->abortDeferred = 0;
      if (page->head && page->context) {
        if (event) LO_CompleteDocument(page->context, page->head, event);
        else if (abort) LO_AbortLayout(page->context, page->head);
      }
      again = true;
      break;
    }
  }
}

}  // namespace

void LO_HoldLayout() { ++gLayoutHolds; }

void LO_ReleaseLayout() {
  if (gLayoutHolds > 0 && --gLayoutHolds == 0) RunDeferred();
}

void LO_SetError(LO_DocState* state) {
  if (state && state->page) state->page->errorFlag = 1;
}

void LO_FreeDocState(ViewContext*, LO_DocState* state) { FreeDocState(state); }

LO_DocState* LO_EnclosingDocState(LO_DocState* state) {
  if (!state || !state->page) return nullptr;
  for (LO_DocState* s = state->page->head; s; s = s->next)
    if (s->next == state) return s;
  return nullptr;
}

void LO_PushDocState(LO_PageState* page, LO_DocState* state) {
  state->next = nullptr;
  if (LO_DocState* top = LO_CurrentDocState(page)) top->next = state;
  else page->head = state;
  page->top = state;
  page->topHead = page->head;
}

void LO_PopDocState(LO_PageState* page, LO_DocState* state) {
  page->top = nullptr;
  for (LO_DocState** p = &page->head; *p; p = &(*p)->next)
    if (*p == state) {
      *p = state->next;
      state->next = nullptr;
      return;
    }
}

LO_DocState* LO_CurrentDocState(LO_PageState* page) {
  if (!page) return nullptr;
  if (page->top && page->topHead == page->head && !page->top->next) return page->top;
  LO_DocState* s = page->head;
  while (s && s->next) s = s->next;
  page->top = s;
  page->topHead = page->head;
  return s;
}

LO_DocState* LO_MainDocState(ViewContext* context) {
  if (!context) return nullptr;
  LO_PageState* page = LO_LookupPageState(context->documentId);
  return page ? page->head : nullptr;
}

// Listings size their columns by it: the document's plain text style, so
// the answer does not follow whatever font the page happens to be in.
int32_t LO_WindowWidthInChars(ViewContext* context) {
  LO_DocState* state = LO_MainDocState(context);
  if (!state) return -1;
  LO_TextStyle* style = LO_DefaultTextStyle(state, context);
  if (!style) return -1;
  LO_TextMetrics m;
  LO_MeasureText(context, style, "M", 1, &m);
  if (m.width <= 0) return -1;
  int32_t chars = (state->rightMargin - state->leftMargin) / m.width;
  if (chars < 0) chars = 0;
  return chars > 32767 ? 32767 : chars;
}

void LO_ContentStarts(LO_DocState* state) {
  state->page->beforeContent = 0;
  state->page->contentStarted = 1;
}

LO_PageState* LO_NewPageState(ViewContext* context, const char* address) {
  LO_PageState* page = static_cast<LO_PageState*>(calloc(1, sizeof(LO_PageState)));
  if (!page) return nullptr;
  page->context = context;
  page->pendingTail = &page->pendingHead;
  bool ok = true;
  if (address) {
    page->documentAddress = strdup(address);
    page->baseAddress = strdup(address);
    ok = page->documentAddress && page->baseAddress;
    const char* hash = strchr(address, '#');
    if (ok && hash && hash[1]) ok = (page->fragment = strdup(hash + 1)) != nullptr;
  }
  if (ok && !context->isEditor) ok = (page->pool = LO_NewElementPool()) != nullptr;
  if (ok && context->isEditor) ok = (page->editorMemory = LO_NewEditorMemory()) != nullptr;
  if (!ok) {
    LO_FreeElementPool(page->pool);
    LO_FreeEditorMemory(page->editorMemory);
    free(page->documentAddress);
    free(page->baseAddress);
    free(page->fragment);
    free(page);
    return nullptr;
  }
  page->styleStack = STY_NewStack();  // without one no style applies
  if (page->styleStack) page->styleStack->SetContext(context);
  page->firstLine = 1;
  page->beforeContent = 1;
  page->defaultStyleLanguage = 2;
  page->lastPercent = -2;
  return page;
}

LO_DocState* LO_NewDocState(ViewContext* context, LO_PageState* page, int32_t width, int32_t height,
                            int32_t marginWidth, int32_t marginHeight, LO_DocState* parent) {
  LO_DocState* s = static_cast<LO_DocState*>(calloc(1, sizeof(LO_DocState)));
  if (!s) {
    page->errorFlag = 1;
    return nullptr;
  }
  s->page = page;
  s->width = width;
  s->height = height;
  s->leftInset = s->rightInset = s->x = s->leftMargin = s->runStartX = marginWidth;
  s->topInset = s->bottomInset = s->y = marginHeight;
  s->rightMargin = width - marginWidth;
  s->maxContentWidth = 2 * marginWidth;
  s->blankLineCount = 2;
  s->wrapAllowed = 1;
  s->markupInterpreted = 1;
  s->tabWidth = 8;
  s->lineIsEmpty = 1;
  s->wrapOffset = s->earlierWrapOffset = -1;
  s->collectingType = -1;
  s->baseFontSize = 3;
  s->scrollTarget = -2;
  s->percentWidthOk = s->percentHeightOk = 1;
  if (parent) {
    memcpy(s->colors, parent->colors, sizeof s->colors);
  } else {
    const LO_Defaults& d = LO_GlobalDefaults();
    memcpy(s->colors[LO_COLOR_TEXT], d.colors[1], 3);
    memcpy(s->colors[LO_COLOR_BG], d.colors[0], 3);
    memcpy(s->colors[LO_COLOR_LINK], d.colors[2], 3);
    memcpy(s->colors[LO_COLOR_VISITED], d.colors[3], 3);
    memcpy(s->colors[LO_COLOR_ACTIVE], d.colors[4], 3);
  }
  s->listStack = static_cast<LO_ListLevel*>(calloc(1, sizeof(LO_ListLevel)));
  s->lineIndex = static_cast<LO_Item**>(calloc(100, sizeof(LO_Item*)));
  s->lineCapacity = s->lineRoom = 100;
  s->lineCount = 1;
  s->pendingText = static_cast<char*>(malloc(200));
  s->pendingCapacity = 200;
  if (!s->listStack || !s->lineIndex || !s->pendingText || !LO_NewAttrStack(s, context)) {
    page->errorFlag = 1;
    FreeDocState(s);
    return nullptr;
  }
  s->pendingText[0] = 0;
  s->listStack->leftMargin = s->leftMargin;
  s->listStack->rightMargin = s->rightMargin;
  s->listStack->tagType = -1;
  s->listStack->itemNumber = 1;
  s->listStack->bulletStyle = LO_BULLET_DISC;
  LO_TextMetrics m;
  LO_MeasureText(context, LO_TopTextStyle(s), " ", 1, &m);
  s->spaceLineHeight = m.ascent + m.descent;
  if (s->spaceLineHeight <= 0) s->spaceLineHeight = 20 * (context->convertPixY > 0 ? context->convertPixY : 1);
  return s;
}

void LO_FreeDocStateLists(LO_DocState* s) {
  LO_FreeMulticols(s);
  LO_FreeAttrStack(s);
  while (s->alignStack) free(LO_AlignStackPop(s));
  while (s->heightStack) LO_HeightStackPop(s);
  while (s->listStack) {
    LO_ListLevel* n = s->listStack->next;
    free(s->listStack);
    s->listStack = n;
  }
  while (s->shiftStack) {
    LO_ShiftEntry* n = s->shiftStack->next;
    free(s->shiftStack);
    s->shiftStack = n;
  }
  free(s->lineIndex);
  s->lineIndex = nullptr;
  s->lineCount = 0;
  s->lineRoom = 0;
  free(s->pendingText);
  s->pendingText = nullptr;
  s->pendingLength = s->pendingCapacity = 0;
  free(s->pendingSource);
  s->pendingSource = nullptr;
  s->pendingSourceLength = s->pendingSourceCapacity = 0;
  free(s->earlierWrapSource);
  s->earlierWrapSource = nullptr;
  s->earlierWrapSourceOf = nullptr;
  s->earlierWrapSourceLength = 0;
}

namespace {

// An IMG tag that waits gets its element now, so its picture loads while
// layout is blocked; the base is the one the held tags before it set.
void HoldImage(LO_PageState* page, LO_DocState* state, PARSE_Tag* tag) {
  if (!page->context || page->replaying || (tag->type != P_IMAGE && tag->type != P_NEW_IMAGE) || tag->isEnd) return;
  const char* base = page->lookaheadBase[page->insideWritten ? 1 : 0];
  LO_AcquireLayoutLock();
  LO_PrepareHeldImage(page->context, state, tag, base);
  LO_ReleaseLayoutLock();
}

}  // namespace

namespace {

void HoldOnly(LO_DocState* state, PARSE_Tag* tag) {
  LO_PageState* page = state->page;
  // One hold on the stream while tags are held; a replay keeps the hold it
  // started with until the list is empty.
  if (!page->pendingHead && !page->replaying && page->parser) PARSE_HoldBusy(page->parser);
  // Look-ahead: a BASE among the held tags is the base of what follows it.
  if (tag->type == P_BASE && !tag->isEnd) {
    if (char* href = PARSE_AttributeValue(tag, "href", 0)) {
      LO_CleanAddress(href, static_cast<int32_t>(strlen(href)));
      char*& slot = page->lookaheadBase[page->insideWritten ? 1 : 0];
      const char* against = slot ? slot : page->baseAddress;
      char* absolute = against ? NET_ResolveAgainstBase(against, href) : nullptr;
      free(slot);
      slot = absolute ? absolute : href;
      if (absolute) free(href);
    }
  }
  // Text a script writes while layout waits for it goes where the script
  // stood, ahead of the tags held after it, in the order written.
  PARSE_Tag*** at = page->insideWritten && page->writtenDepth > 0 && page->insertion[page->writtenDepth - 1]
                        ? &page->insertion[page->writtenDepth - 1]
                        : nullptr;
  if (at) {
    tag->next = **at;
    **at = tag;
    if (!tag->next) page->pendingTail = &tag->next;
    *at = &tag->next;
    HoldImage(page, state, tag);
    return;
  }
  tag->next = nullptr;
  *page->pendingTail = tag;
  page->pendingTail = &tag->next;
  HoldImage(page, state, tag);
}

}  // namespace

void LO_HoldTag(ViewContext* context, LO_DocState* state, PARSE_Tag* tag) {
  HoldOnly(state, tag);
  // OBJECT frames and their PARAMs are gathered ahead, so an object waiting
  // for its DATA learns its end and parameters; the tag is held first, since
  // an answer that comes at once replays it.
  if (tag->type == P_OBJECT) LO_StartObject(context, state, tag, true);
  else if (tag->type == P_PARAM) LO_AddParam(context, state, tag, true);
}

void LO_ResumeLayout(ViewContext* context, LO_DocState*, LO_DocState*) {
  LO_PageState* page = LO_LookupPageState(context->documentId);
  if (!page || page->replaying) return;
  LO_LayoutHold hold;
  page->replaying = 1;
  page->blockingElement = nullptr;
  bool replayed = false;
  while (page->pendingHead && !page->blockingElement) {
    PARSE_Tag* tag = page->pendingHead;
    page->pendingHead = tag->next;
    if (!page->pendingHead) page->pendingTail = &page->pendingHead;
    for (auto& at : page->insertion)
      if (at == &tag->next) at = &page->pendingHead;  // the tag is about to go
    tag->next = nullptr;
    replayed = true;
    page->cellsOpened = page->cellsClosed = 0;
    LO_DocState* current = LO_CurrentDocState(page);
    if (!page->errorFlag && LO_TagPassesFilter(context, current, tag)) LO_LayoutTag(context, current, tag);
    if (page->tagTaken) {
      page->tagTaken = 0;
      page->replaying = 0;
      return;
    }
    PARSE_FreeTagRecord(tag);
  }
  page->replaying = 0;
  if (page->pendingHead) return;
  if (replayed && page->parser) {
    PARSE_Stream* parser = page->parser;
    PARSE_ReleaseBusy(parser);  // may finish the stream, which completes the page
    page = LO_LookupPageState(context->documentId);
    if (!page) return;
  }
  if (page->lastStatus == 1 && !page->finished && page->head) {
    LO_EndOpenTables(context, page);
    LO_EndOpenBlocks(context, page);
    // A script the ending met may block again; the document ends after it.
    if (page->blockingElement) return;
    LO_FlushDocState(context, page->head);
    LO_CompleteDocument(context, page->head, kEventLoad);
  }
}

void LO_AbortLayout(ViewContext*, LO_DocState* state) {
  LO_PageState* page = state ? state->page : nullptr;
  if (!page) return;
  if (gLayoutHolds > 0) {
    page->abortDeferred = 1;
    gAnyDeferred = true;
    return;
  }
  page->top = nullptr;
  for (LO_DocState* s = page->head ? page->head->next : nullptr; s;) {
    LO_DocState* next = s->next;
    FreeDocState(s);
    s = next;
  }
  if (page->head) page->head->next = nullptr;
  LO_EndEchoStream(page, page->lastStatus < 0 ? page->lastStatus : -1);
  LO_FreeScriptRecord(page->pendingScript);
  page->pendingScript = nullptr;
}

void LO_CompleteDocument(ViewContext* context, LO_DocState* state, uint32_t event) {
  LO_PageState* page = state->page;
  if (page->finished) return;
  if (gLayoutHolds > 0) {
    if (!page->deferredEvent) page->deferredEvent = event;
    gAnyDeferred = true;
    return;
  }
  page->abortDeferred = 0;
  page->finished = 1;
  if (page->inForm) LO_CloseForm(context, state);
  if (event == kEventLoad) LO_EndEchoStream(page, 0);
  // A rebuilt document's load is the window's resize; it is sent once.
  const bool resized = event == kEventLoad && page->rebuild == 1;
  if (resized) page->rebuild = 2;
  PostEvent(context, event, resized ? 1 : 0);
  LO_AbortLayout(context, state);
  LO_DocState* main = page->head;
  const ViewContextOps* ops = context->ops;
  int32_t height = main->y + main->bottomInset;
  (void)ops;
  LO_SetDocumentSize(context, main->maxContentWidth, height);
  if (main->drawingHeld) {
    free(page->fragment);
    page->fragment = nullptr;
    main->drawingHeld = 0;
    SetDocPosition(context, 0, 0);
  }
  if (ops && ops->setProgressPercent && !page->progressSuppressed) ops->setProgressPercent(context, 100);
  if (!page->titleSet && ops && ops->setDocumentTitle) ops->setDocumentTitle(context, "");
  if (ops && ops->documentLaidOut) ops->documentLaidOut(context);
}

void LO_DestroyDocumentLayout(ViewContext* context) {
  LO_PageState* page = LO_LookupPageState(context->documentId);
  if (!page || !page->head) return;
  PostEvent(context, kEventUnload);
  LO_AcquireLayoutLock();
  if (LYR_Compositor* c = context->compositor) {
    LO_StopBlinking(context);
    LO_DestroyDocumentLayers(context);
    LYR_SetBufferMode(c, 2);
    LYR_EnablePainting(c, 0);
  }
  if (page->parser) page->parser->pageState = nullptr;
  LO_FreeElementPool(ReleasePage(page));
  context->documentId = 0;
  LO_ReleaseLayoutLock();
}

void LO_SetDocumentAddress(ViewContext* context, const char* address) {
  LO_PageState* page = context ? LO_LookupPageState(context->documentId) : nullptr;
  if (!page || !context->isEditor || !address) return;
  char* copy = strdup(address);
  if (!copy) return;
  free(page->documentAddress);
  page->documentAddress = copy;
}

int32_t LO_DocumentReloadMethod(ViewContext* context) {
  LO_PageState* page = context ? LO_LookupPageState(context->documentId) : nullptr;
  if (!page) return 2;
  if (page->restored) return 1;
  return page->loadMethod;
}

const char* LO_BaseAddress(ViewContext* context) {
  LO_PageState* page = context ? LO_LookupPageState(context->documentId) : nullptr;
  return page ? page->baseAddress : nullptr;
}

namespace {
int TakeParserTag(PARSE_Stream* parser, PARSE_Tag* tag, int status);

// The stream's page, unless it went: a window switches to another document
// while a stream that made or fed the old one is still open (a script's
// document.open() stream when a resize lays the page out again), and what
// that stream still brings has no page to go to.
LO_PageState* LivePage(PARSE_Stream* parser) {
  LO_PageState* page = parser->pageState;
  if (page && LO_LookupPageState(parser->documentId) != page) {
    parser->pageState = nullptr;
    parser->pageGone = 1;
    return nullptr;
  }
  return page;
}
}  // namespace

int LO_TakeParserTag(PARSE_Stream* parser, PARSE_Tag* tag, int status) {
  LO_LayoutHold hold;
  return TakeParserTag(parser, tag, status);
}

void LO_ParserDataEnded(PARSE_Stream* parser) {
  LO_PageState* page = LivePage(parser);
  // Layout holds the stream only while it keeps tags.
  if (!page || page->parser != parser || !page->pendingHead || page->finished) return;
  page->dataEnded = 1;
  LO_EndAwaitedObjects(parser->context, page);
}

namespace {

int TakeParserTag(PARSE_Stream* parser, PARSE_Tag* tag, int status) {
  ViewContext* context = parser->context;
  LO_PageState* page = LivePage(parser);
  if (parser->pageGone) {
    if (!tag) return 0;
    PARSE_FreeTagRecord(tag);
    return -1;
  }
  if (!page && parser->writesIntoDocument) {
    page = LO_LookupPageState(parser->documentId);
    if (page) {
      parser->pageState = page;
      page->parser = parser;
    }
  }
  LO_DocState* state = page ? page->head : nullptr;
  if (page && page->errorFlag && tag) {
    PARSE_FreeTagRecord(tag);
    LO_AbortLayout(context, state);
    return kParseOutOfMemory;
  }
  if (tag) {
    if (!page) {
      if (parser->writesIntoDocument) {
        PARSE_FreeTagRecord(tag);
        return -1;
      }
      const bool rebuild = LO_IsRebuildLoad(context, parser->url, parser->address);
      LO_ElementPool* oldPool = SwitchDocument(context, parser->documentId);
      // The window's script objects belong to the document that goes,
      // unless the same document is laid out again for a resize.
      lk_PostWindowReset(context, rebuild ? 1 : 0, parser->url);
      int32_t width = 0, height = 0, marginWidth = 0, marginHeight = 0;
      if (context->ops && context->ops->startDocumentView)
        context->ops->startDocumentView(context, parser->url, &width, &height, &marginWidth, &marginHeight);
      page = LO_NewPageState(context, parser->address);
      if (!page) {
        LO_FreeElementPool(oldPool);
        PARSE_FreeTagRecord(tag);
        return kParseOutOfMemory;
      }
      page->documentId = parser->documentId;
      if (LYR_Compositor* c = context->compositor) {
        LO_MakeDocumentLayers(context, &page->documentLayer, &page->bodyLayer);
        LYR_SetViewOrigin(c, 0, 0);
        LYR_EnablePainting(c, 1);
        if (LO_DefaultBackdropAtStart(context)) LO_ApplyDefaultBackdrop(page);
      }
      // The old document's blocks are reused behind the new first block;
      // only those it filled, or every page left would add one to them.
      if (oldPool) {
        if (page->pool) {
          LO_TrimElementPool(oldPool);
          page->pool->first->next = oldPool->first;
          free(oldPool);
        } else {
          LO_FreeElementPool(oldPool);
        }
      }
      if (URLRecord* url = parser->url) {
        if (url->lineLimit != 0) {
          page->lineLimit = url->lineLimit < 1 ? 1 : url->lineLimit > 1000 ? 1000 : url->lineLimit;
          page->lineLimitActive = 1;
        }
        page->progressSuppressed = url->progressSuppressed || url->imageDocument;
        page->loadMethod = url->reloadMethod;
        page->rebuild = rebuild ? 1 : 0;
        page->url = url;
        page->expectedLength = url->contentLength;
        page->restored = url->restoredWithScripts;
      }
      page->parser = parser;
      parser->pageState = page;
      if (!TakeSavedState(context, page, parser->url, parser->freshFormState)) page->errorFlag = 1;
      if (!LO_RememberPageState(parser->documentId, page)) {
        LO_FreeElementPool(ReleasePage(page));
        PARSE_FreeTagRecord(tag);
        return kParseOutOfMemory;
      }
      page->top = nullptr;
      page->head = LO_NewDocState(context, page, width, height, marginWidth, marginHeight, nullptr);
      if (page->head) {
        int32_t savedElement = parser->url ? parser->url->docPosition : 0;
        if (page->fragment) {
          page->head->scrollTarget = -1;
          page->head->drawingHeld = 1;
        } else if (savedElement > 0) {
          // Shown again from history: nothing is drawn until the element
          // that was at the top of the view is laid out.
          page->head->scrollTarget = savedElement == 1 ? 0 : savedElement;
          page->head->drawingHeld = 1;
        } else {
          SetDocPosition(context, 0, 0);
        }
      }
    }
    state = page->head;
    if (!state) {
      PARSE_FreeTagRecord(tag);
      return -1;
    }
    bool written = parser->writesIntoDocument && parser != page->parser;
    if (written) {
      if (page->writtenDepth > kMaxWrittenDepth) {
        page->errorFlag = 1;
        PARSE_FreeTagRecord(tag);
        return kParseOutOfMemory;
      }
      ++page->writtenDepth;
      page->insideWritten = 1;
    }
    page->bytesTaken += tag->textLength;
    page->lastStatus = status;
    LO_DocState* current = LO_CurrentDocState(page);
    bool kept = false;
    if (page->blockingElement) {
      LO_HoldTag(context, current, tag);
      kept = true;
    } else if (LO_TagPassesFilter(context, current, tag)) {
      page->cellsOpened = page->cellsClosed = 0;
      LO_LayoutTag(context, current, tag);
      if (page->tagTaken) {
        page->tagTaken = 0;
        kept = true;
      }
    }
    if (!kept) PARSE_FreeTagRecord(tag);
    if (written) {
      --page->writtenDepth;
      page->insideWritten = page->writtenDepth > 0;
    }
    if (page->errorFlag) {
      LO_AbortLayout(context, state);
      return kParseOutOfMemory;
    }
    return 1;
  }

  // A status call. A written stream that fills a script's block closes it,
  // whatever its status; other written streams end nothing.
  if (parser->writesIntoDocument && page && state && LO_InScriptCreatedBlock(page)) {
    if (page->parser == parser) {
      page->parser = nullptr;
      page->url = nullptr;
    }
    parser->pageState = nullptr;
    LO_FinishWrittenBlock(context, LO_CurrentDocState(page));
    return 0;
  }
  if (parser->writesIntoDocument && parser != (page ? page->parser : nullptr)) {
    // An OBJECT the text began can end no more once the document's own data
    // has: it asks for its DATA now, as the document's end would have.
    if (page && page->dataEnded && page->blockingElement && !page->finished) LO_EndAwaitedObjects(context, page);
    return 0;
  }
  if (status < 0) {
    LO_RunImageSizes();
    if (page) page->lastStatus = -1;
    if (state) LO_CompleteDocument(context, state, kEventAbort);
  } else if (status == 1) {
    if (state) {
      page->expectedLength = static_cast<int32_t>(page->bytesTaken);
      page->lastStatus = 1;
      if (!page->blockingElement) {
        LO_EndOpenTables(context, page);
        LO_EndOpenBlocks(context, page);
        if (!page->blockingElement) {
          state = LO_CurrentDocState(page);
          LO_FlushDocState(context, state);
          LO_CompleteDocument(context, state, kEventLoad);
        }
      } else {
        // An OBJECT at the very end waits for an end tag that cannot come.
        page->dataEnded = 1;
        LO_EndAwaitedObjects(context, page);
      }
    } else if (!page) {
      // An empty document still starts, gets its size and ends.
      LO_FreeElementPool(SwitchDocument(context, parser->documentId));
      lk_PostWindowReset(context, 0, parser->url);
      int32_t width = 0, height = 0, marginWidth = 0, marginHeight = 0;
      const ViewContextOps* ops = context->ops;
      if (ops && ops->startDocumentView)
        ops->startDocumentView(context, parser->url, &width, &height, &marginWidth, &marginHeight);
      SetDocPosition(context, 0, 0);
      if (ops && ops->setDocDimension) ops->setDocDimension(context, 1, 1, 1);
      PostEvent(context, kEventLoad);
      if (ops && ops->documentLaidOut) ops->documentLaidOut(context);
    }
  }
  if (page) {
    if (status == 1 || status < 0) page->lastStatus = status < 0 ? -1 : 1;
    if (page->parser == parser) {
      page->parser = nullptr;
      page->url = nullptr;
    }
  }
  parser->pageState = nullptr;
  return 0;
}

}  // namespace

// ---- What document scripts read and write of a document -------------------------------
// Here beside the page registry, so that wherever scripting reaches a page
// these come with it (the least front end's answers then never stand in).

namespace {

// Scripts number the colours background first; the document state keeps
// the text colour first.
int StateIndex(int kind) {
  static const int kIndex[5] = {LO_COLOR_BG, LO_COLOR_TEXT, LO_COLOR_LINK, LO_COLOR_VISITED, LO_COLOR_ACTIVE};
  return kind >= 0 && kind <= 4 ? kIndex[kind] : -1;
}

}  // namespace

bool LO_GetDocumentColor(ViewContext* context, int kind, uint8_t rgb[3]) {
  LO_DocState* state = context ? LO_MainDocState(context) : nullptr;
  int index = StateIndex(kind);
  if (!state || index < 0) return false;
  memcpy(rgb, state->colors[index], 3);
  return true;
}

void LO_SetDocumentColor(ViewContext* context, int kind, const uint8_t* rgb) {
  LO_DocState* state = context ? LO_MainDocState(context) : nullptr;
  int index = StateIndex(kind);
  if (!state || index < 0) return;
  uint8_t c[3];
  memcpy(c, rgb ? rgb : LO_GlobalDefaults().colors[kind], 3);
  switch (index) {
    case LO_COLOR_BG:
      memcpy(state->colors[index], c, 3);
      state->page->backdropSet = 1;
      LO_ApplyBackgroundColor(context, c);
      break;
    case LO_COLOR_TEXT:
      // A script may change the text colour again and again; BODY sets it once.
      state->page->textColorSet = 0;
      LO_ApplyTextColor(context, state, c);
      break;
    default: memcpy(state->colors[index], c, 3); break;  // links laid out keep theirs
  }
}

void LO_SetBackgroundImage(ViewContext* context, const char* address) {
  LO_PageState* page = context ? LO_LookupPageState(context->documentId) : nullptr;
  LYR_Layer* block = LO_DocumentBackgroundBlock(page);
  if (!block) return;
  const char* image = address && *address ? address : nullptr;
  page->backdropSet = 1;
  LO_SetBlockBackdropURL(block, image);
  if (LYR_Layer* bg = LO_BackgroundLayerOf(block, 0)) {
    static const LYR_Rect kAll{LYR_UNBOUNDED_MIN, LYR_UNBOUNDED_MIN, LYR_UNBOUNDED_MAX, LYR_UNBOUNDED_MAX};
    LYR_DamageLayerRect(LYR_CompositorOf(bg), bg, &kAll, 0);
  }
}

const char* LO_BackgroundImage(ViewContext* context) {
  LO_PageState* page = context ? LO_LookupPageState(context->documentId) : nullptr;
  LYR_Layer* block = LO_DocumentBackgroundBlock(page);
  return block ? LO_BlockBackdropURL(block) : nullptr;
}

int32_t LO_DocumentWidth(LO_PageState* state) { return state ? state->docWidth : -1; }
int32_t LO_DocumentHeight(LO_PageState* state) { return state ? state->docHeight : -1; }

// An image shown as a document is titled here, so that the page knows its
// title came, about:document describes the laid-out page, the session
// history holds and lets go of the state saved with its entries and the
// network library reaches the parser and the page (every binary with pages
// has this file).
void LO_InstallLowerLayerHooks() {
  IMG_SetDocumentTitler(LO_SetImageDocumentTitle);
  NET_SetDocumentInfoWriter(LO_WriteDocumentInfo);
  SHL_InstallSavedStateOps({LO_HoldFormValueList, LO_DropFormValueList, LO_DropSavedObjectList, LO_DropSavedFrameset});
  NET_InstallLayoutOps(
      {PARSE_HTMLConverter, LO_WindowWidthInChars,
       [](ViewContext* context) { return LO_MainDocState(context) != nullptr; },
       [](ViewContext* context) { return context ? LO_DocumentHeight(LO_LookupPageState(context->documentId)) : -1; },
       LO_FrameStillListed, LO_SetDocumentAddress});
}
