// VorLabel: a compound string in a font list inside the VorPrimitive frame,
// etched when insensitive, optionally truncated, optionally selectable.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

extern WidgetClass vorLabelWidgetClass;

#define XmNselectionChangedCallback "selectionChangedCallback"
#define XmNlabelAlignment "labelAlignment"
#define XmNlabelDirection "labelDirection"
#define XmNtruncateLabel "truncateLabel"
// Needed once truncateLabel is True: without it, a string too wide for the widget is not drawn and
// a warning is issued.
#define XmNtruncateProc "truncateProc"
#define XmNselected "selected"
#define XmNselectionColor "selectionColor"
#define XmNselectionModifiers "selectionModifiers"

using VorTruncateProc = XmString (*)(String text, String tag, XmFontList fontList, Dimension width);

// Lives only while the callbacks run, so copy what is needed later; selected is the new state.
struct VorLabelSelectionChangedCallbackStruct {
  int reason;
  XEvent* event;
  Boolean selected;
};

Widget VorCreateLabel(Widget parent, const char* name, ArgList args, Cardinal count);
// The caller still owns string afterwards and may pass null.
void VorLabelSetString(Widget w, XmString string);
void VorLabelSetStringPSZ(Widget w, const char* text);
// Does not run selectionChangedCallback.
void VorLabelSetSelected(Widget w, Boolean state);
Boolean VorIsLabel(Widget w);
