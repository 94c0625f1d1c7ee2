// The form layout is in: in an object of its own, since layout's tests
// count these with a double.
#include "docscript/lkint.h"
#include "layout/loform.h"

// A form that begins becomes the one named elements and images join; the
// end of a form (none) leaves none current.
void lk_PostFormDone(ViewContext* context, LO_FormRecord* form) {
  lk_PostCurrentForm(context, form ? form->number : 0);
}
