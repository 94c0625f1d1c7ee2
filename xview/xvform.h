// Form element widgets of the document view: the form slots of the view's
// operation table, the widget record hung off each value record, and the
// entry points scripts and the pointer code use.
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>

#include "layout/loform.h"
#include "runtime/viewcontext.h"

// One per form element with a widget, kept in its value record.
struct fe_FormData {
  ViewContext* context;
  LO_Item* element;
  Widget widget;     // lists and text areas: the widget inside the scroller
  Widget textField;  // file fields: the text field of the row
  Widget pulldown;   // pop-up menus: the first pulldown
  int32_t optionCount;
  Widget* buttons;    // pop-up menus: one push button per option
  uint8_t* selected;  // selections: 1 when the option is selected in the widget
};

// The form slots (8 to 11, 16, 28).
int fe_CreateFormWidgetSlot(ViewContext* context, LO_Item* element);
void fe_ReadFormValueSlot(ViewContext* context, LO_Item* element, int destroy);
void fe_ResetFormWidgetSlot(ViewContext* context, LO_Item* element);
void fe_SetFormToggleSlot(ViewContext* context, LO_Item* element, int state);
void fe_ArmTextSubmitSlot(ViewContext* context, LO_Item* element);
void fe_DrawFormElementSlot(ViewContext* context, int loc, LO_Item* element);

// In place: every byte a widget cannot show becomes a space; tab, line
// feed and carriage return stay (the last two become spaces too for a
// single line), as do printable ASCII and bytes 128 to 255 in multibyte
// charsets, 161 to 255 in the others.
void fe_CleanFormText(ViewContext* context, int charset, char* text, bool singleLine);
// Ascent and descent of the font of the element's text attribute; 14 and 3
// when no font is found.
void fe_FormElementFontMetrics(ViewContext* context, LO_Item* element, int* ascent, int* descent);
// Writes the submission into a request with the current history address as
// referrer and loads it, into the window the form names when asked and one
// exists, else into this view.
void fe_LoadSubmission(ViewContext* context, LO_SubmitPairs* pairs, bool useTarget);
