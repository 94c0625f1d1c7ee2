// The print and text converters: the calls layout's display makes into them.
#pragma once

struct ViewContext;
union LO_Item;

// Writes an image's alternative text in a text conversion context.
void XLATE_TextImageWriter(ViewContext* context, int location, LO_Item* image);
