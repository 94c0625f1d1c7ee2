// The print and text converters: the calls layout's display makes into them.
#pragma once

#include "image/imglib.h"

struct ViewContext;
union LO_Item;

// The text and PostScript converters' display operations for the image
// library.
extern const IMG_DisplayOps XLATE_ImageDisplayOps;

// Writes an image's alternative text in a text conversion context.
void XLATE_TextImageWriter(ViewContext* context, int location, LO_Item* image);

// Sizes an image element laid out in a text conversion context, where no
// picture is requested.
void TXT_LayoutImage(LO_Item* image);
