// Interim X image display: the real document view makes each image's pixmap
// and mask on the X server and draws them into the window. Until it exists,
// images decode into memory bits as the text converter's do, and nothing
// reaches the screen.
#include "image/imglib.h"

__attribute__((weak)) extern const IMG_DisplayOps IMG_XDisplayOps = XLATE_ImageDisplayOps;
