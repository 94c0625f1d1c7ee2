// Layout's form-element reflection request, in an object of its own.
#include "docscript/lkint.h"

void lk_PostFormElementReflect(ViewContext* context, LO_FormRecord* form, LO_Item* element, const PARSE_Tag* tag) {
  lk::PostReflectFormElement(context, form, element, tag);
}
