// Content ratings: when ratings are on, a document whose labels rate it over
// the user's limits (or that has none where pages must be rated) is not
// shown; the window goes to the page that explains the refusal. The check
// runs when the first content arrives, for a META after that, and while a
// check is pending.
//
// The refusal loads the explanation address itself, after the current
// tag: no page text becomes part of a script.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "layout/lointernal.h"
#include "net/netpics.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"

bool LO_RatingExempt(const URLRecord* url) {
  if (!url || !url->address) return true;
  switch (NET_SchemeKind(url->address)) {
    case URL_ABOUT:
    case URL_INTERNAL_ICON:
    case URL_SECURITY_ABOUT:
    case URL_SCRIPT:
    case URL_VIEW_SOURCE:
    case URL_DIALOG_HANDLER:
    case URL_PANEL_HANDLER:
    case URL_SECURITY_HANDLER:
    case URL_WYSIWYG:
    case URL_ADDRESS_BOOK:
    case URL_HELP:
    case URL_CERT_LDAP:
    case URL_ADDRESS_BOOK_LDAP: return true;
    default: return false;
  }
}

namespace {

// Whether the document is checked at all.
bool Checked(LO_PageState* page) {
  URLRecord* url = page->url;
  return PICS_RatingsEnabled() && url && url->address && *url->address && !LO_RatingExempt(url);
}

struct Refusal {
  int32_t documentId;
  ViewContext* context;
  char* address;
};

// The window still shows the refused document: the explanation replaces it.
void LoadRefusal(void* closure) {
  auto* r = static_cast<Refusal*>(closure);
  LO_PageState* page = LO_LookupPageState(r->documentId);
  if (page && page->context == r->context && r->context->documentId == r->documentId)
    if (URLRecord* url = NET_AllocURLRecord(r->address, 0)) {
      FE_OpenURLInContext(r->context, url);
      NET_ReleaseURLRecord(url);
    }
  free(r->address);
  free(r);
}

}  // namespace

int LO_HeaderRatings(ViewContext*, LO_DocState* state, char** refusal) {
  if (refusal) *refusal = nullptr;
  LO_PageState* page = state->page;
  if (!Checked(page)) return 0;
  URLRecord* url = page->url;
  int verdict = 2;
  for (int32_t i = 0; i < url->headerCount; ++i) {
    if (!url->headerNames[i] || strcasecmp(url->headerNames[i], "PICS-Label") != 0 || !url->headerValues[i]) continue;
    char* text = strdup(url->headerValues[i]);
    if (!text) continue;
    for (char* p = text; *p; ++p)
      if (*p == '\r' || *p == '\n') *p = ' ';
    PICSLabel* label = PICS_ParseLabel(text);
    free(text);
    if (!label) continue;  // a label that does not parse is no label
    int result = PICS_CompareLabelToUserSettings(label, url->address);
    if (result == 1) {
      if (refusal) *refusal = PICS_RatingsPageURL(label, url->address);
      PICS_FreeLabel(label);
      url->ratingRefused = 1;
      return 1;
    }
    if (result == 0) verdict = 0;
    PICS_FreeLabel(label);
  }
  return verdict;
}

void LO_CheckRatings(ViewContext* context, LO_DocState* state, PARSE_Tag* tag, bool wasBeforeContent) {
  LO_PageState* page = state->page;
  if (context->isEditor) LO_FlushPending(context, state);
  bool now = (wasBeforeContent && !page->beforeContent) || (tag && tag->type == P_META && !wasBeforeContent) ||
             page->ratingsPending;
  if (!now || (page->url && page->url->ratingRefused)) return;
  page->ratingsPending = 0;
  PICS_Init(context);
  if (!Checked(page)) return;
  char* refusal = nullptr;
  int verdict = LO_HeaderRatings(context, state, &refusal);
  const char* address = page->url->address;
  if (verdict == 2) {
    PICSLabel* label = nullptr;
    bool refused = false;
    if (PICS_CheckLabelTree(address, &label, &refused)) {
      verdict = refused ? 1 : 0;
      if (refused) refusal = PICS_RatingsPageURL(label, address);
    } else if (PICS_PagesMustBeRated() && strncasecmp(address, "http", 4) == 0) {
      verdict = 1;
      refusal = PICS_RatingsPageURL(nullptr, address);
    }
  }
  if (verdict != 1) {
    free(refusal);
    return;
  }
  page->url->ratingRefused = 1;
  state->discarding = 1;
  for (LO_DocState* s = page->head; s; s = s->next) s->discarding = 1;
  // Refused whether or not the explanation can be shown: nothing more of
  // the document is laid out.
  char* target = refusal ? refusal : strdup("about:pics");
  auto* r = static_cast<Refusal*>(malloc(sizeof(Refusal)));
  if (!r || !target) {
    free(r);
    free(target);
    return;
  }
  *r = {page->documentId, context, target};
  if (!FE_TimerAdd(LoadRefusal, r, 0)) {
    free(target);
    free(r);
  }
}
