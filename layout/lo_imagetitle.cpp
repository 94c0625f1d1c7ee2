// The title of an image shown as a document: the image library hands over
// its description once the image's size is known.
#include "layout/layout.h"
#include "layout/lointernal.h"
#include "runtime/viewcontext.h"

void LO_SetImageDocumentTitle(ViewContext* context, const char* title) {
  if (!context || !title) return;
  if (context->ops && context->ops->setDocumentTitle) context->ops->setDocumentTitle(context, title);
  if (LO_PageState* page = LO_LookupPageState(context->documentId)) page->titleSet = 1;
}
