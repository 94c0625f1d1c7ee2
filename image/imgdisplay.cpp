// The two display-interface constructors, apart so that a program links the
// front-end operation tables only when it makes such an interface.
#include "convert/xlate.h"
#include "image/imglib.h"
#include "xview/xvimage.h"

IMG_DisplayInterface* IMG_NewXDisplayInterface(IfcException* exc) {
  return IMG_NewDisplayInterface(&IMG_XDisplayOps, exc);
}

IMG_DisplayInterface* IMG_NewTextDisplayInterface(IfcException* exc) {
  return IMG_NewDisplayInterface(&XLATE_ImageDisplayOps, exc);
}
