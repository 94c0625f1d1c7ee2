// The fonts the front end caches in a document's text attributes, given
// back when the fonts change or the document goes away.
#include "layout/lointernal.h"
#include "shell/fe_entry.h"

// Binaries without the document view's fonts made no handles to give back,
// so the release is looked for, not required.
void fe_ReleaseTextAttrFont(ViewContext* context, LO_TextStyle* attr) __attribute__((weak));

void LO_ReleasePageFonts(LO_PageState* page, ViewContext* context) {
  for (LO_TextStyle* bucket : page->styleBuckets)
    for (LO_TextStyle* s = bucket; s; s = s->next)
      if (s->feFont) {
        if (fe_ReleaseTextAttrFont) fe_ReleaseTextAttrFont(context, s);
        s->feFont = nullptr;
      }
}

void LO_ReleaseStyleFonts(ViewContext* context) {
  LO_PageState* page = context ? LO_LookupPageState(context->documentId) : nullptr;
  if (page) LO_ReleasePageFonts(page, context);
}
