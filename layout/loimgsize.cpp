// Sizes the image library reports for images layout waits on: queued
// process-wide, newest first, and handed out from a 0 ms timer, so they
// never arrive in the middle of laying out a tag.
#include <cstdlib>

#include "layout/lointernal.h"
#include "layout/pa_parse.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/viewcontext.h"

namespace {

struct SizeUpdate {
  ViewContext* context;
  int32_t elementId;
  int32_t width, height;
  int32_t altWidth, altHeight;
  SizeUpdate* next;
};

// Main thread only.
SizeUpdate* gUpdates = nullptr;
uint32_t gTimer = 0;
bool gRunning = false;
ViewContext* gDropLater = nullptr;  // a drop asked for while the list is run

constexpr uint32_t kObjectDrawingKind = 14;

void DropNow(ViewContext* context) {
  for (SizeUpdate** p = &gUpdates; *p;) {
    if ((*p)->context == context) {
      SizeUpdate* gone = *p;
      *p = gone->next;
      free(gone);
    } else {
      p = &(*p)->next;
    }
  }
}

void Apply(const SizeUpdate& u) {
  ViewContext* context = u.context;
  LO_PageState* page = LO_LookupPageState(context->documentId);
  if (!page) return;
  LO_Item* blocking = page->blockingElement;
  if (blocking && blocking->type == LO_IMAGE && blocking->any.elementId == u.elementId) {
    bool alternative = context->type == kObjectDrawingKind && u.altWidth > 0 && u.altHeight > 0;
    blocking->any.width = alternative ? u.altWidth : u.width;
    blocking->any.height = alternative ? u.altHeight : u.height;
    page->blockingElement = nullptr;
    LO_DocState* state = LO_CurrentDocState(page);
    LO_AcquireLayoutLock();
    LO_FlushPending(context, state);
    LO_PlaceImage(context, state, blocking);
    LO_ReleaseLayoutLock();
    LO_ResumeLayout(context, state, page->head);
    if (alternative && (page = LO_LookupPageState(context->documentId))) {
      blocking->any.width = u.width;
      blocking->any.height = u.height;
    }
    return;
  }
  // An image whose element was made early, while its tag waits among the
  // held ones, keeps the size for when the tag comes.
  for (PARSE_Tag* t = page->pendingHead; t; t = t->next)
    if ((t->type == P_IMAGE || t->type == P_NEW_IMAGE) && !t->isEnd && t->layoutLink) {
      auto* e = static_cast<LO_Item*>(t->layoutLink);
      if (e->type == LO_IMAGE && e->any.elementId == u.elementId) {
        e->any.width = u.width;
        e->any.height = u.height;
        return;
      }
    }
}

void TimerFired(void*) {
  gTimer = 0;
  LO_RunImageSizes();
}

}  // namespace

void LO_QueueImageSize(ViewContext* context, int32_t elementId, int32_t width, int32_t height, int32_t altWidth,
                       int32_t altHeight) {
  if (!context) return;
  auto* u = static_cast<SizeUpdate*>(malloc(sizeof(SizeUpdate)));
  if (!u) return;
  *u = SizeUpdate{context, elementId, width, height, altWidth, altHeight, gUpdates};
  gUpdates = u;
  if (!gTimer) gTimer = FE_TimerAdd(TimerFired, nullptr, 0);
}

void LO_DropImageSizes(ViewContext* context) {
  if (gRunning) {
    gDropLater = context;
    return;
  }
  DropNow(context);
}

void LO_RunImageSizes() {
  if (gRunning) return;
  gRunning = true;
  while (SizeUpdate* u = gUpdates) {
    gUpdates = u->next;
    Apply(*u);
    free(u);
    if (gDropLater) {
      DropNow(gDropLater);
      gDropLater = nullptr;
    }
  }
  gRunning = false;
}
