// Layout's image events in an object of their own: layout's tests record
// them with a double.
#include "docscript/lkint.h"

void lk_PostImageEvent(ViewContext* context, LO_Item* image, int32_t code) { lk::PostImageEvent(context, image, code); }
