// The fonts the front end caches in a document's text attributes, given
// back when the fonts change or the document goes away.
#include "layout/lointernal.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/viewcontext.h"

void LO_ReleasePageFonts(LO_PageState* page, ViewContext* context) {
  for (LO_TextStyle* bucket : page->styleBuckets)
    for (LO_TextStyle* s = bucket; s; s = s->next)
      if (s->feFont) {
        fe_ReleaseTextAttrFont(context, s);
        s->feFont = nullptr;
      }
}

void LO_ReleaseStyleFonts(ViewContext* context) {
  LO_PageState* page = context ? LO_LookupPageState(context->documentId) : nullptr;
  if (page) LO_ReleasePageFonts(page, context);
}
