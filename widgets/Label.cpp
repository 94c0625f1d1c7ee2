// VorLabel. The string's extent is measured only when the string or the font
// list changes (prepare flag 1); layout places it, drawing never measures.
#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <Xm/RepType.h>

#include "compat/vorclass.h"
#include "widgets/LabelP.h"

namespace {

#define Off(field) XtOffsetOf(VorLabelRec, vor_label.field)
#define R VorResource

// The address handed back must outlive the call, so the pixel is static; Xt copies it for the
// widget being created, so one variable serves them all. The color is worked out from
// background_pixel, which has to be filled in by then.
void DefaultSelectionColor(Widget w, int, XrmValue* value) {
  static Pixel pixel;
  pixel = VorSelectPixel(w, w->core.background_pixel);
  value->addr = reinterpret_cast<XPointer>(&pixel);
  value->size = sizeof(Pixel);
}

// The last three entries point into superclass parts: they add no field but give this class its
// own default for an inherited one, such as no keyboard traversal and no highlight border.
XtResource kResources[] = {
    R(XmNselectionChangedCallback, XmCCallback, XmRCallback, sizeof(XtCallbackList), Off(selection_changed_callback),
      XmRImmediate, 0),
    R(XmNlabelAlignment, XmCAlignment, XmRAlignment, sizeof(unsigned char), Off(label_alignment), XmRImmediate,
      XmALIGNMENT_CENTER),
    R(XmNlabelDirection, XmCStringDirection, XmRStringDirection, sizeof(unsigned char), Off(label_direction),
      XmRImmediate, XmSTRING_DIRECTION_L_TO_R),
    R(XmNfontList, XmCFontList, XmRFontList, sizeof(XmFontList), Off(font_list), XmRImmediate, 0),
    R(XmNlabelString, XmCXmString, XmRXmString, sizeof(XmString), Off(label_string), XmRImmediate, 0),
    R(XmNtruncateLabel, "TruncateLabel", XmRBoolean, sizeof(Boolean), Off(truncate_label), XmRImmediate, False),
    R(XmNtruncateProc, "TruncateProc", XmRFunction, sizeof(VorTruncateProc), Off(truncate_proc), XmRImmediate, 0),
    R(XmNselected, "Selected", XmRBoolean, sizeof(Boolean), Off(selected), XmRImmediate, False),
    {const_cast<char*>(XmNselectionColor), const_cast<char*>("SelectionColor"), const_cast<char*>(XmRPixel),
     sizeof(Pixel), Off(selection_color), const_cast<char*>(XmRCallProc),
     reinterpret_cast<XtPointer>(DefaultSelectionColor)},
    R(XmNselectionModifiers, "SelectionModifiers", VorRModifiers, sizeof(unsigned int), Off(selection_modifiers),
      XmRImmediate, 0),
    R(XmNbufferType, "BufferType", "BufferType", sizeof(unsigned char),
      XtOffsetOf(VorLabelRec, vor_primitive.buffer_type), XmRImmediate, XmBUFFER_SHARED),
    R(XmNtraversalOn, XmCTraversalOn, XmRBoolean, sizeof(Boolean), XtOffsetOf(VorLabelRec, primitive.traversal_on),
      XmRImmediate, False),
    R(XmNhighlightThickness, XmCHighlightThickness, XmRHorizontalDimension, sizeof(Dimension),
      XtOffsetOf(VorLabelRec, primitive.highlight_thickness), XmRImmediate, 0),
};
#undef R
#undef Off

// A click has to land inside label_rect to flip the state; one on the area around the string does
// nothing.
void SelectAction(Widget w, XEvent* event, String*, Cardinal*) {
  if (VorIsSensitive(w) && VorLabelSelectionEventOk(w, event, True))
    VorLabelSetSelectedNotify(w, event, !VL(w).selected, True);
}
void EnterAction(Widget w, XEvent* e, String*, Cardinal*) { VorPrimitiveEnter(w, e); }
void LeaveAction(Widget w, XEvent* e, String*, Cardinal*) { VorPrimitiveLeave(w, e); }
void FocusAction(Widget w, XEvent* e, String*, Cardinal*) { VorPrimitiveFocus(w, e); }

XtActionsRec kActions[] = {
    {const_cast<char*>("Select"), SelectAction},
    {const_cast<char*>("Focus"), FocusAction},
    {const_cast<char*>("Enter"), EnterAction},
    {const_cast<char*>("Leave"), LeaveAction},
};

const char kTranslations[] =
    "<Btn1Down>: Select()\n"
    "c<Btn1Down>: Focus()\n"
    ":<Key>osfHelp: PrimitiveHelp()\n"
    "<Enter>: Enter()\n"
    "<Leave>: Leave()";

// Resolves inherited slots, so that calls through VLC(XtClass(w)) find real functions in a
// subclass. The label class itself must return first: its superclass record ends before the label
// part, so reading that part would run past its end.
void ClassPartInitialize(WidgetClass wc) {
  if (wc == vorLabelWidgetClass) return;
  VorLabelClassPart& c = VLC(wc);
  const VorLabelClassPart& s = VLC(wc->core_class.superclass);
  VorInheritSlot(c.layout_string, s.layout_string);
  VorInheritSlot(c.draw_string, s.draw_string);
  VorInheritSlot(c.draw_selection, s.draw_selection);
  VorInheritSlot(c.get_label_gc, s.get_label_gc);
  VorInheritSlot(c.get_selection_gc, s.get_selection_gc);
}

// The GCs are built from font_list, so that field must be settled before the call. Each allocation
// is matched by one release in ReleaseTextGcs; Xt counts GC users, so the two must stay paired.
void AllocateTextGcs(Widget w) {
  VorLabelPart& l = VL(w);
  const XmPrimitivePart& m = VPrim(w);
  l.label_GC = VorAllocateStringGc(w, l.font_list, m.foreground, w->core.background_pixel, True);
  l.top_text_GC = VorAllocateStringGc(w, l.font_list, m.top_shadow_color, w->core.background_pixel, True);
  l.bottom_text_GC = VorAllocateStringGc(w, l.font_list, m.bottom_shadow_color, w->core.background_pixel, True);
}

void ReleaseTextGcs(Widget w) {
  XtReleaseGC(w, VL(w).label_GC);
  XtReleaseGC(w, VL(w).top_text_GC);
  XtReleaseGC(w, VL(w).bottom_text_GC);
}

void Initialize(Widget, Widget w, ArgList, Cardinal*) {
  VorLabelPart& l = VL(w);
  VorRepTypeCheck(w, XmRAlignment, &l.label_alignment, XmALIGNMENT_CENTER);
  VorRepTypeCheck(w, XmRStringDirection, &l.label_direction, XmSTRING_DIRECTION_L_TO_R);
  // Destroy frees whatever these two fields hold, so from here on they must be the widget's own
  // values and not the client's pointers.
  l.label_string = VorXmStringCopy(w, l.label_string, XtName(w));
  l.font_list = VorFontListCopy(w, l.font_list, XmBUTTON_FONTLIST);
  AllocateTextGcs(w);
  l.selection_GC = VorAllocateColorGc(w, l.selection_color, w->core.background_pixel, True);
  l.label_offset = 0;
  l.label_rect = {0, 0, 0, 0};
  VorPrimitiveChainInitialize(nullptr, w, vorLabelWidgetClass);
}

void Destroy(Widget w) {
  ReleaseTextGcs(w);
  XtReleaseGC(w, VL(w).selection_GC);
  if (VL(w).label_string) XmStringFree(VL(w).label_string);
  if (VL(w).font_list) XmFontListFree(VL(w).font_list);
}

// Collects flags field by field for the chain call at the end. A new string or font sets 7 and
// prepare flag 1, because the extent must be measured again; alignment sets 6, while colors,
// direction and selection set no more than 4 and keep the old measurement.
Boolean SetValues(Widget old, Widget request, Widget w, ArgList, Cardinal*) {
  VorLabelPart& n = VL(w);
  const VorLabelPart& o = VL(old);
  VorPrimitivePart& p = VP(w);
  if (n.font_list != o.font_list) {
    n.font_list = VorFontListCopy(w, n.font_list, XmBUTTON_FONTLIST);
    if (o.font_list) XmFontListFree(o.font_list);
    p.config_flags |= 7;
    p.prepare_flags |= 1;
    // All three text GCs carry the old font list, so all are made again. If a color changes in the
    // same call, the branch below releases the GC just made and allocates another, which keeps the
    // count even.
    ReleaseTextGcs(w);
    AllocateTextGcs(w);
  }
  // Addresses are compared, not contents: a client string at another address replaces the widget's
  // own even if both read the same.
  if (n.label_string != o.label_string) {
    if (o.label_string) XmStringFree(o.label_string);
    n.label_string = VorXmStringCopy(w, n.label_string, XtName(w));
    p.config_flags |= 7;
    p.prepare_flags |= 1;
  }
  const XmPrimitivePart& m = VPrim(w);
  const XmPrimitivePart& om = VPrim(old);
  if (m.foreground != om.foreground) {
    p.config_flags |= 4;
    XtReleaseGC(w, n.label_GC);
    n.label_GC = VorAllocateStringGc(w, n.font_list, m.foreground, w->core.background_pixel, True);
  }
  if (m.top_shadow_color != om.top_shadow_color) {
    // Shadow colors appear in the text only when it is etched, so a sensitive label gets the new
    // GC without a redraw flag.
    if (!VorIsSensitive(w)) p.config_flags |= 4;
    XtReleaseGC(w, n.top_text_GC);
    n.top_text_GC = VorAllocateStringGc(w, n.font_list, m.top_shadow_color, w->core.background_pixel, True);
  }
  if (m.bottom_shadow_color != om.bottom_shadow_color) {
    if (!VorIsSensitive(w)) p.config_flags |= 4;
    XtReleaseGC(w, n.bottom_text_GC);
    n.bottom_text_GC = VorAllocateStringGc(w, n.font_list, m.bottom_shadow_color, w->core.background_pixel, True);
  }
  if (n.label_alignment != o.label_alignment) {
    VorRepTypeCheck(w, XmRAlignment, &n.label_alignment, XmALIGNMENT_CENTER);
    p.config_flags |= 6;
  }
  if (n.label_direction != o.label_direction) {
    VorRepTypeCheck(w, XmRStringDirection, &n.label_direction, XmSTRING_DIRECTION_L_TO_R);
    p.config_flags |= 4;
  }
  if (n.selected != o.selected) p.config_flags |= 4;
  if (n.selection_color != o.selection_color) {
    p.config_flags |= 4;
    XtReleaseGC(w, n.selection_GC);
    n.selection_GC = VorAllocateColorGc(w, n.selection_color, w->core.background_pixel, True);
  }
  return VorPrimitiveChainSetValues(old, request, w, vorLabelWidgetClass);
}

// Xt has already stored the internal pointers in the caller's variables. They are overwritten with
// copies, which the caller owns and must free, so that freeing them leaves the widget's own values
// alone.
void GetValuesHook(Widget w, ArgList args, Cardinal* count) {
  for (Cardinal i = 0; i < *count; ++i) {
    if (strcmp(args[i].name, XmNlabelString) == 0)
      *reinterpret_cast<XmString*>(args[i].value) = XmStringCopy(VL(w).label_string);
    else if (strcmp(args[i].name, XmNfontList) == 0)
      *reinterpret_cast<XmFontList*>(args[i].value) = XmFontListCopy(VL(w).font_list);
  }
}

// Relies on the extent PrepareComponents left in label_rect. With side margins of 2, no highlight,
// a shadow of 2 and a string 40 wide, the width is 2 + 2 + 0 + 4 + 40 = 48.
void PreferredGeometry(Widget w, Dimension* width, Dimension* height) {
  const XmPrimitivePart& m = VPrim(w);
  const VorPrimitivePart& p = VP(w);
  const VorLabelPart& l = VL(w);
  *width = p.margin_left + p.margin_right + 2 * m.highlight_thickness + 2 * m.shadow_thickness + l.label_rect.width;
  *height = (m.shadow_thickness + m.highlight_thickness + p.margin_top) +
            (m.shadow_thickness + m.highlight_thickness + p.margin_bottom) + l.label_rect.height;
}

// A null string counts as 0 by 0, which makes DrawString and DrawSelection return at once. Only
// the size is written here; x and y wait for the layout.
void PrepareComponents(Widget w, int flags) {
  if (!(flags & 1)) return;
  Dimension width = 0, height = 0;
  if (VL(w).label_string) XmStringExtent(VL(w).font_list, VL(w).label_string, &width, &height);
  VL(w).label_rect.width = width;
  VL(w).label_rect.height = height;
}

void LayoutComponents(Widget w) {
  if (VLC(XtClass(w)).layout_string) VLC(XtClass(w)).layout_string(w);
}

// The selection is a filled rectangle behind the text, so it must come first or it would cover the
// string.
void DrawComponents(Widget w, XEvent* e, Region r, XRectangle* clip) {
  const VorLabelClassPart& c = VLC(XtClass(w));
  if (c.draw_selection) c.draw_selection(w, e, r, clip);
  if (c.draw_string) c.draw_string(w, e, r, clip);
}

// Needs the measured size. In a widget 100 wide with a string of 40, a right margin of 2, no
// highlight and a shadow of 2, end alignment gives 100 - 40 - 2 - 0 - 2 = 56 and centering gives
// (100 - 40) / 2 = 30.
void LayoutString(Widget w) {
  VorLabelPart& l = VL(w);
  const XmPrimitivePart& m = VPrim(w);
  switch (l.label_alignment) {
    case XmALIGNMENT_BEGINNING: l.label_rect.x = VP(w).widget_rect.x; break;
    case XmALIGNMENT_END:
      l.label_rect.x =
          w->core.width - l.label_rect.width - VP(w).margin_right - m.highlight_thickness - m.shadow_thickness;
      break;
    // The result is signed: a string of 80 in a widget of 50 gets x = -15 and hangs over equally
    // on both sides.
    default: l.label_rect.x = (static_cast<int>(w->core.width) - l.label_rect.width) / 2;
  }
  l.label_rect.y = (static_cast<int>(w->core.height) - l.label_rect.height) / 2;
}

void DrawString(Widget w, XEvent*, Region, XRectangle*) {
  VorLabelPart& l = VL(w);
  if (!l.label_rect.width || !l.label_rect.height || !l.label_string) return;
  Drawable d = VorPrimitiveDrawable(w);
  if (!d) return;
  XmString string = l.label_string;
  XmString truncated = nullptr;
  int x = l.label_rect.x;
  Dimension width = l.label_rect.width;
  const XRectangle& rect = VP(w).widget_rect;
  // The shortened string is placed in widget_rect, because the x and width in label_rect belong to
  // the full string. If no shortened string can be made, nothing is drawn.
  if (l.truncate_label && rect.width < l.label_rect.width) {
    truncated = VorLabelTruncatedString(w);
    if (!truncated) return;
    string = truncated;
    x = rect.x;
    width = rect.width;
  }
  XRectangle clip = rect;
  Display* dpy = XtDisplay(w);
  int o = l.label_offset;
  if (VorIsSensitive(w)) {
    XmStringDraw(dpy, d, l.font_list, string, VLC(XtClass(w)).get_label_gc(w), x + o, l.label_rect.y + o, width,
                 l.label_alignment, l.label_direction, &clip);
  } else {
    // The etched look is two copies: one shifted right and down by a pixel in the top shadow
    // color, then one in place in the bottom shadow color. The second has to lie on top, so the
    // order matters.
    XmStringDraw(dpy, d, l.font_list, string, l.top_text_GC, x + o + 1, l.label_rect.y + o + 1, width,
                 l.label_alignment, l.label_direction, &clip);
    XmStringDraw(dpy, d, l.font_list, string, l.bottom_text_GC, x + o, l.label_rect.y + o, width, l.label_alignment,
                 l.label_direction, &clip);
  }
  if (truncated) XmStringFree(truncated);
}

void DrawSelection(Widget w, XEvent*, Region, XRectangle*) {
  const VorLabelPart& l = VL(w);
  if (!l.selected || !l.label_rect.width || !l.label_rect.height || !l.label_string) return;
  const VorPrimitivePart& p = VP(w);
  // The fill grows by a pixel on each side only if both opposite margins are nonzero. A string 40
  // wide at x 30 is then filled from 29 with width 42, otherwise from 30 with width 40.
  int m = p.margin_left && p.margin_right ? 1 : 0;
  int o = p.margin_top && p.margin_bottom ? 1 : 0;
  XFillRectangle(XtDisplay(w), VorPrimitiveDrawable(w), VLC(XtClass(w)).get_selection_gc(w), l.label_rect.x - m,
                 l.label_rect.y - o, l.label_rect.width + 2 * m, l.label_rect.height + 2 * o);
}

GC GetLabelGc(Widget w) { return VL(w).label_GC; }
GC GetSelectionGc(Widget w) { return VL(w).selection_GC; }

}  // namespace

// The third row ties the label to the primitive frame: PrepareComponents measures,
// PreferredGeometry turns the measurement into a size, LayoutComponents places the string and
// DrawComponents paints it, all sharing label_rect. The last row holds the label's own slots,
// which those methods call through the class record, so a subclass can replace one step and
// inherit the rest.
VorLabelClassRec vorLabelClassRec = {
    VorMakeCoreClass({.superclass = reinterpret_cast<WidgetClass>(&vorPrimitiveClassRec),
                      .class_name = "VorLabel",
                      .widget_size = sizeof(VorLabelRec),
                      .class_part_initialize = ClassPartInitialize,
                      .initialize = Initialize,
                      .actions = kActions,
                      .resources = kResources,
                      .destroy = Destroy,
                      .set_values = SetValues,
                      .get_values_hook = GetValuesHook,
                      .tm_table = kTranslations}),
    {XmInheritBorderHighlight, XmInheritBorderUnhighlight, XtInheritTranslations, nullptr, nullptr, 0, nullptr},
    {VorInheritBitGravity, PreferredGeometry, VorInheritGeometry, VorInheritUpdateRect, PrepareComponents,
     LayoutComponents, VorInheritDraw, VorInheritDraw, DrawComponents, nullptr},
    {LayoutString, DrawString, DrawSelection, GetLabelGc, GetSelectionGc, nullptr},
};

WidgetClass vorLabelWidgetClass = reinterpret_cast<WidgetClass>(&vorLabelClassRec);

Boolean VorIsLabel(Widget w) { return w && XtIsSubclass(w, vorLabelWidgetClass); }

// The widget comes back unmanaged, so the caller has to manage it before it can show.
Widget VorCreateLabel(Widget parent, const char* name, ArgList args, Cardinal count) {
  return XtCreateWidget(name, vorLabelWidgetClass, parent, args, count);
}

// Returns a string the caller must free, or null when there is no truncate procedure or
// label_string yields no text under the default font list tag.
XmString VorLabelTruncatedString(Widget w) {
  VorLabelPart& l = VL(w);
  if (!l.truncate_proc) {
    VorWarning(w, "If XmNtruncateLabel is true, XmNtruncateProc cannot be NULL.", "Label", __LINE__);
    return nullptr;
  }
  char* text = nullptr;
  if (!XmStringGetLtoR(l.label_string, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text) || !text) return nullptr;
  // Etched text reaches one pixel further right, so an insensitive label offers one less: 60
  // becomes 59 with no offset. A negative result is passed as 0, because Dimension is unsigned and
  // -1 would arrive as 65535.
  int width = VP(w).widget_rect.width - l.label_offset - (VorIsSensitive(w) ? 0 : 1);
  XmString result =
      l.truncate_proc(text, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), l.font_list, width > 0 ? width : 0);
  // The text is gone once the procedure has returned, so a truncate procedure must not keep the
  // pointer.
  XtFree(text);
  return result;
}

Boolean VorLabelSelectionEventOk(Widget w, XEvent* event, Boolean checkPosition) {
  unsigned int want = VL(w).selection_modifiers;
  // One shared bit is enough: with Shift and Control wanted (1 | 4 = 5), Shift alone gives 1 & 5 =
  // 1 and passes. AnyModifier passes with or without keys held; a mask of 0 shares no bit with an
  // event and so rejects it.
  if (!(VorEventGetModifiers(event) & want) && want != AnyModifier) return False;
  if (!checkPosition) return True;
  int x, y;
  if (!VorEventGetXY(event, &x, &y)) return False;
  return VorPointInRect(&VL(w).label_rect, x, y);
}

// Setting the state the label already has does nothing, so callbacks run on real changes only. The
// field is written before the redraw and the callbacks, so both see the new state.
void VorLabelSetSelectedNotify(Widget w, XEvent* event, Boolean state, Boolean notify) {
  if (VL(w).selected == state) return;
  VL(w).selected = state;
  if (VorIsLiveWidget(w) && XtIsRealized(w) && XtIsManaged(w)) VorPrimitiveRedraw(w);
  if (notify && VL(w).selection_changed_callback) {
    VorLabelSelectionChangedCallbackStruct data = {XmCR_SELECTION_CHANGED, event, state};
    // Sends the redraw to the server before client code runs, so the new look need not wait for a
    // slow callback.
    XFlush(XtDisplay(w));
    XtCallCallbackList(w, VL(w).selection_changed_callback, &data);
  }
}

// Redraws but runs no callbacks, so a selection callback can call this without starting another
// round.
void VorLabelSetSelected(Widget w, Boolean state) { VorLabelSetSelectedNotify(w, nullptr, state, False); }

namespace {
// Takes ownership of string and frees the old one. Measuring must precede layout, and layout the
// redraw, since each uses the result of the step before.
void ReplaceString(Widget w, XmString string) {
  VorLabelPart& l = VL(w);
  if (l.label_string) XmStringFree(l.label_string);
  l.label_string = string;
  VorPrimitivePreparedComponents(w, 1);
  LayoutComponents(w);
  if (XtIsRealized(w)) VorPrimitiveRedraw(w);
}
}  // namespace

// The caller keeps its string and the label stores a copy. For null a string is made here, which
// is freed if nothing changed and otherwise handed over without a second copy. Equal bytes cause
// no redraw.
void VorLabelSetString(Widget w, XmString string) {
  XmString empty = nullptr;
  if (!string) string = empty = XmStringCreate(const_cast<char*>(""), const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
  if (VL(w).label_string && XmStringByteCompare(string, VL(w).label_string)) {
    if (empty) XmStringFree(empty);
    return;
  }
  ReplaceString(w, empty ? empty : XmStringCopy(string));
}

// The string made here is already this function's own, so it goes to ReplaceString uncopied, or is
// freed if the label holds the same bytes.
void VorLabelSetStringPSZ(Widget w, const char* text) {
  XmString s = XmStringCreate(const_cast<char*>(text ? text : ""), const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
  if (VL(w).label_string && XmStringByteCompare(s, VL(w).label_string)) {
    XmStringFree(s);
    return;
  }
  ReplaceString(w, s);
}
