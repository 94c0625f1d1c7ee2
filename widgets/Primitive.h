// VorPrimitive: the abstract base of the widget set's windowed leaves (frame
// model, preferred sizes, buffering, the drawing chain).
#pragma once

#include <X11/Intrinsic.h>

extern WidgetClass vorPrimitiveWidgetClass;

// Xt looks resources up by the text of these strings, so changing one breaks resource files and
// callers that spell the name out, with no compile error.
#define XmNbufferType "bufferType"
#define XmNpretendSensitive "pretendSensitive"
#define XmNusePreferredWidth "usePreferredWidth"
#define XmNusePreferredHeight "usePreferredHeight"
#define XmNinstancePointer "instancePointer"
#define XmNpointerInside "pointerInside"
#define XmNpreferredWidth "preferredWidth"
#define XmNpreferredHeight "preferredHeight"
#define XmNenterCallback "enterCallback"
#define XmNleaveCallback "leaveCallback"
#ifndef XmNcursor
// Defined only if no earlier header has done so, which avoids a clash of macros.
#define XmNcursor "cursor"
#endif
#define XmNnumPopupChildren "numPopupChildren"
#define XmNpopupChildren "popupChildren"

void VorSetPretendSensitive(Widget w, Boolean state);
Boolean VorIsPretendSensitive(Widget w);
// Drawing code goes by this answer: the progress bar picks its normal or insensitive GC from it.
Boolean VorIsSensitive(Widget w);
Boolean VorPrimitiveWidgetRect(Widget w, XRectangle* rect);
void VorPrimitivePreferredGeometry(Widget w, Dimension* width, Dimension* height);
Dimension VorPrimitiveEffectiveWidth(Widget w);
Dimension VorPrimitiveEffectiveHeight(Widget w);
Boolean VorIsPrimitive(Widget w);
