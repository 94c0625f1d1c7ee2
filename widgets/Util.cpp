// Foundations of the widget set. Everything here is a plain function over
// Xt and Motif; the process-wide state is the shared off-screen buffer, the
// segment buffers of the line drawers and two cached atoms.
#include "widgets/Util.h"

#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/ShellP.h>
#include <X11/StringDefs.h>
#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <Xm/CascadeB.h>
#include <Xm/CascadeBG.h>
#include <Xm/DialogS.h>
#include <Xm/DisplayP.h>
#include <Xm/DrawP.h>
#include <Xm/GadgetP.h>
#include <Xm/LabelG.h>
#include <Xm/LabelP.h>
#include <Xm/ManagerP.h>
#include <Xm/PrimitiveP.h>
#include <Xm/Protocols.h>
#include <Xm/RepType.h>
#include <Xm/RowColumnP.h>
#include <Xm/ToggleB.h>
#include <Xm/ToggleBG.h>
#include <Xm/XmP.h>

#include "widgets/ButtonP.h"
#include "widgets/Cascade.h"
#include "widgets/Cursors.h"
#include "widgets/ManagerP.h"
#include "widgets/PrimitiveP.h"

// The display-close hook; last, since it defines min and max.
#include <X11/Xlibint.h>
#undef min
#undef max

// ---- Sanitizer builds ---------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer))
// Once more than 8191 quarks exist (Motif's names and then ours), Xlib stores
// new ones without a hash signature, and _XrmInternalStringToQuark compares
// every such entry on a lookup's probe chain with memcmp(probe, name,
// probe length) before it checks name's terminator. A shorter interned name
// is then read past its end by the sanitizer's count, although the two
// differ no later than that terminator. The names on both sides are our or
// Motif's NUL-terminated literals; only that one Xlib caller is let pass.
extern "C" const char* __asan_default_suppressions() { return "interceptor_via_fun:_XrmInternalStringToQuark\n"; }
#endif

// ---- Representation types ---------------------------------------------------------

namespace {

// Nine is the longest list in the table below, so the unused slots, which aggregate initialisation
// sets to null, end each list inside the array.
struct RepType {
  const char* name;
  const char* values[10];
};

// A name's position in its list is the number it converts to, so "buffer_shared" is 0,
// "buffer_none" is 1 and "buffer_private" is 2. Reordering a list or inserting into its middle
// renumbers the names behind that point; code that stores or compares those numbers must change
// with it.
const RepType kRepTypes[] = {
    {"AccentType", {"accent_box", "accent_none", "accent_underline"}},
    {"BoxType", {"box_none", "box_plain", "box_shadow"}},
    {"BufferType", {"buffer_shared", "buffer_none", "buffer_private"}},
    {"ButtonLayout",
     {"button_label_only", "button_label_on_bottom", "button_label_on_left", "button_label_on_right",
      "button_label_on_top", "button_pixmap_only"}},
    {"ButtonTrigger",
     {"button_trigger_anywhere", "button_trigger_label", "button_trigger_pixmap", "button_trigger_either",
      "button_trigger_neither"}},
    {XmRButtonType, {"button_none", "button_push", "button_toggle"}},
    {"ChromeChildType",
     {"chrome_bottom_view", "chrome_center_view", "chrome_dash_board", "chrome_ignore", "chrome_left_view",
      "chrome_menu_bar", "chrome_right_view", "chrome_tool_box", "chrome_top_view"}},
    {"ComboBoxType", {"combo_box_editable", "combo_box_read_only"}},
    {"LocationType",
     {"location_east", "location_north", "location_north_east", "location_north_west", "location_south",
      "location_south_east", "location_south_west", "location_west"}},
    {"PaneChildAttachment",
     {"pane_child_attach_none", "pane_child_attach_bottom", "pane_child_attach_left", "pane_child_attach_right",
      "pane_child_attach_top"}},
    {"PaneChildType",
     {"pane_child_none", "pane_child_attachment_one", "pane_child_attachment_two", "pane_child_work_area_one",
      "pane_child_work_area_two"}},
    {"PaneDragMode", {"pane_drag_preserve_one", "pane_drag_preserve_two", "pane_drag_preserve_ratio"}},
    {"PaneSashType",
     {"pane_sash_double_line", "pane_sash_filled_rectangle", "pane_sash_live", "pane_sash_rectangle",
      "pane_sash_single_line"}},
    {"RulesType", {"rules_date", "rules_option", "rules_text"}},
    {"ToolBarSelectionPolicy", {"tool_bar_select_none", "tool_bar_select_single", "tool_bar_select_multiple"}},
    {"ToolScrollArrowPlacement",
     {"tool_scroll_arrow_placement_both", "tool_scroll_arrow_placement_end", "tool_scroll_arrow_placement_start"}},
};

}  // namespace

// Must run before resources of these types are converted or checked. Until a type is registered,
// XmRepTypeGetId does not know its name, and VorRepTypeCheck then answers with the fallback even
// for a value that would be valid.
void VorRegisterRepresentationTypes() {
  for (const RepType& t : kRepTypes) {
    unsigned char n = 0;
    while (n < 10 && t.values[n]) ++n;
    // The null third argument gives no explicit numbers, so Motif numbers the names 0 to n - 1 in
    // list order. The casts only satisfy Motif's non-const signature.
    XmRepTypeRegister(const_cast<char*>(t.name), const_cast<String*>(t.values), nullptr, n);
  }
}

// Replaces *value by the fallback when it is out of range or when the type is not registered; the
// two cases look the same to the caller. The fallback itself is stored unchecked. True means that
// *value was left alone.
Boolean VorRepTypeCheck(Widget w, const char* type, unsigned char* value, unsigned char fallback) {
  XmRepTypeId id = XmRepTypeGetId(const_cast<char*>(type));
  // The id is tested first because an invalid one must not reach the range check. Passing w lets
  // Motif print its own warning for a bad value.
  if (id != XmREP_TYPE_INVALID && XmRepTypeValidValue(id, *value, w)) return True;
  *value = fallback;
  return False;
}

// Turns one modifier name into its X mask, following the Xt converter contract. Case is ignored
// and only the leading letters count, so "Control_L" gives ControlMask, "none" matches "no" and
// gives 0, and "shift lock" gives ShiftMask alone: names are not combined.
Boolean VorCvtStringToModifiers(Display* dpy, XrmValuePtr, Cardinal*, XrmValuePtr from, XrmValuePtr to, XtPointer*) {
  // Static because a caller that supplies no storage gets this address and reads it after the
  // return. The next conversion of that kind overwrites it, so such a caller must copy the value
  // at once.
  static unsigned int result;
  struct {
    const char* name;
    size_t length;
    unsigned int mask;
  } const names[] = {
      {"no", 2, 0},          {"any", 3, AnyModifier}, {"alt", 3, Mod1Mask},   {"control", 7, ControlMask},
      {"lock", 4, LockMask}, {"mod1", 4, Mod1Mask},   {"mod2", 4, Mod2Mask},  {"mod3", 4, Mod3Mask},
      {"mod4", 4, Mod4Mask}, {"mod5", 4, Mod5Mask},   {"shift", 5, ShiftMask}};
  const char* text = static_cast<const char*>(from->addr);
  bool found = false;
  unsigned int value = 0;
  // The first prefix match wins. No name in the table is a prefix of another, so the order is free
  // now; a new name that starts another one would have to stand after the longer one.
  for (auto& n : names)
    if (text && strncasecmp(text, n.name, n.length) == 0) {
      value = n.mask;
      found = true;
      break;
    }
  // A flag is needed beside the value, since 0 is also the proper result for "no".
  if (!found) {
    XtDisplayStringConversionWarning(dpy, text, const_cast<char*>(VorRModifiers));
    return False;
  }
  // The value is an int-sized mask whatever the pointer size.
  if (!to->addr) {
    result = value;
    to->addr = reinterpret_cast<XPointer>(&result);
  } else if (to->size >= sizeof(unsigned int)) {
    *reinterpret_cast<unsigned int*>(to->addr) = value;
  } else {
    // Caller storage that is too small is left untouched; the needed size goes back in to->size
    // together with False, as Xt expects.
    to->size = sizeof(unsigned int);
    return False;
  }
  to->size = sizeof(unsigned int);
  return True;
}

// Without caching, Xt runs the converter for every conversion. The one declared argument is not
// read by the converter.
void VorRegisterModifiersConverter() {
  static XtConvertArgRec args[] = {{XtWidgetBaseOffset, 0, sizeof(Widget)}};
  XtSetTypeConverter(XtRString, VorRModifiers, VorCvtStringToModifiers, args, 1, XtCacheNone, nullptr);
}

// ---- Warnings ---------------------------------------------------------------------

const char* VorWarningText(Widget w, const char* message, const char* module, int line) {
  // One buffer serves all calls: the returned text lasts only until the next call, must not be
  // freed, and must be copied by a caller that wants to keep it.
  static char text[4096];
  char lineText[32], windowText[64];
  if (line) snprintf(lineText, sizeof lineText, "%d", line);
  else snprintf(lineText, sizeof lineText, "unknown");
  // A gadget has no window of its own, so its parent's is reported and marked as such. For a null
  // widget or one being destroyed this is null, and the window then reads "unrealized".
  Widget windowed = VorWindowedWidget(w);
  Window window = windowed && XtIsRealized(windowed) ? XtWindow(windowed) : 0;
  if (!windowed || !XtIsRealized(windowed)) snprintf(windowText, sizeof windowText, "unrealized");
  else if (!window) snprintf(windowText, sizeof windowText, "invalid");
  else if (windowed != w)
    snprintf(windowText, sizeof windowText, "0x%lx (parent's)", static_cast<unsigned long>(window));
  else snprintf(windowText, sizeof windowText, "0x%lx", static_cast<unsigned long>(window));
  // Null arguments are replaced by "unknown" or an empty field, so a warning can be built from
  // partial data. Text beyond 4095 characters is cut off, not overrun.
  snprintf(text, sizeof text, "\n  %-14s %s\n  %-14s %s\n  %-14s %s\n  %-14s %s\n  %-14s %s\n  %s",
           "Filename:", module ? module : "unknown", "Line Number:", lineText, "Widget Name:", w ? XtName(w) : "",
           "Widget Class:", w ? XtClass(w)->core_class.class_name : "", "Widget Window:", windowText,
           message ? message : "");
  return text;
}

void VorWarning(Widget w, const char* message, const char* module, int line) {
  const char* text = VorWarningText(w, message, module, line);
  // A null widget has no application context of its own.
  if (!w) XtWarning(const_cast<char*>(text));
  else XtAppWarning(XtWidgetToApplicationContext(w), const_cast<char*>(text));
}

// The format is handed one string argument, so it may hold at most one conversion, and that must
// be %s. The message is built in a buffer separate from the one in VorWarningText, which copies
// from it.
void VorFormatWarning(Widget w, const char* format, const char* arg, const char* module, int line) {
  static char message[2048];
  snprintf(message, sizeof message, format, arg);
  VorWarning(w, message, module, line);
}

// Unlike VorWarning, this needs a real widget: its name, class and application context are read
// without a null test.
void VorNameClassWarning(Widget w, const char* message) {
  char text[2048];
  snprintf(text, sizeof text, "\n\t%s: %s\n\t%s: %s\n\t%s\n", "Name", XtName(w), "Class",
           XtClass(w)->core_class.class_name, message);
  XtAppWarning(XtWidgetToApplicationContext(w), text);
}

// Looks up an action by name among those the class itself declares; XtGetActionList leaves out the
// ones inherited from superclasses. Null means no such action. If a name occurs twice, the later
// entry is returned, since the loop runs to the end.
XtActionProc VorClassActionProc(WidgetClass wc, const char* name) {
  XtActionList list = nullptr;
  Cardinal n = 0;
  XtGetActionList(wc, &list, &n);
  XtActionProc found = nullptr;
  for (Cardinal i = 0; i < n; ++i)
    if (strcmp(list[i].string, name) == 0) found = list[i].proc;
  // Xt allocates the list for the caller. Only the array goes; the procedure found in it stays
  // valid.
  XtFree(reinterpret_cast<char*>(list));
  return found;
}

// ---- Sub-resources ---------------------------------------------------------------

XtPointer VorSubResourceGet(Widget w, const char* part, const char* partClass, const char* name, const char* className,
                            const char* type, Cardinal size, XtPointer fallback) {
  // The resource is described as lying at offset 0 of this one variable, so Xt writes the result
  // straight into it. The size passed in must therefore not exceed that of a pointer.
  XtPointer value = nullptr;
  XtResource r = {const_cast<char*>(name),
                  const_cast<char*>(className),
                  const_cast<char*>(type),
                  size,
                  0,
                  const_cast<char*>(XtRImmediate),
                  fallback};
  // Xt looks the resource up as if w had a child called part of class partClass, so a resource
  // file can set it although no such widget exists. With no entry, XtRImmediate makes the fallback
  // itself the value.
  XtGetSubresources(w, &value, part, partClass, &r, 1, nullptr, 0);
  return value;
}

// Needs its own variable instead of going through VorSubResourceGet: a Boolean is one byte, and
// reading it back out of a pointer-sized variable would depend on the machine's byte order.
Boolean VorSubResourceBoolean(Widget w, const char* part, const char* partClass, const char* name,
                              const char* className, Boolean fallback) {
  Boolean value = fallback;
  XtResource r = {const_cast<char*>(name),
                  const_cast<char*>(className),
                  const_cast<char*>(XtRBoolean),
                  sizeof(Boolean),
                  0,
                  const_cast<char*>(XtRImmediate),
                  reinterpret_cast<XtPointer>(static_cast<intptr_t>(fallback))};
  XtGetSubresources(w, &value, part, partClass, &r, 1, nullptr, 0);
  return value;
}

// If nothing is set, the very pointer passed as fallback comes back, not a copy, so a caller must
// not free the result as though it were newly made.
XmString VorSubResourceXmString(Widget w, const char* part, const char* partClass, const char* name,
                                const char* className, XmString fallback) {
  return static_cast<XmString>(
      VorSubResourceGet(w, part, partClass, name, className, XmRXmString, sizeof(XmString), fallback));
}

String VorSubResourceString(Widget w, const char* part, const char* partClass, const char* name, const char* className,
                            String fallback) {
  return static_cast<String>(
      VorSubResourceGet(w, part, partClass, name, className, XtRString, sizeof(String), fallback));
}

// Reads into a Pixel variable of its own, so the result does not rest on a pointer and a Pixel
// having the same size.
Pixel VorSubResourcePixel(Widget w, const char* part, const char* partClass, const char* name, const char* className,
                          Pixel fallback) {
  Pixel value = fallback;
  XtResource r = {const_cast<char*>(name),
                  const_cast<char*>(className),
                  const_cast<char*>(XtRPixel),
                  sizeof(Pixel),
                  0,
                  const_cast<char*>(XtRImmediate),
                  reinterpret_cast<XtPointer>(fallback)};
  XtGetSubresources(w, &value, part, partClass, &r, 1, nullptr, 0);
  return value;
}

// Asks for the resource through the parent, with the child's name and class as the part. The
// child's class thus need not declare the resource. Null means it is not set; w must have a
// parent.
String VorChildResourceString(Widget w, const char* name, const char* className) {
  return VorSubResourceString(XtParent(w), XtName(w), XtClass(w)->core_class.class_name, name, className, nullptr);
}

Boolean VorSubResourceIsEnabled(Widget w, const char* part, const char* partClass, Boolean fallback) {
  return VorSubResourceBoolean(w, part, partClass, "isEnabled", "IsEnabled", fallback);
}

// ---- Accessors --------------------------------------------------------------------

Boolean VorIsLiveWidget(Widget w) { return w && !w->core.being_destroyed; }

// Viewable means that the window and all its ancestors are mapped; a window merely covered by
// others still counts. Gadgets and widgets without a window give False before the server is asked,
// which costs a round trip.
Boolean VorIsViewableWidget(Widget w) {
  if (!VorIsLiveWidget(w) || !XtIsWidget(w) || !XtWindow(w)) return False;
  XWindowAttributes a;
  return XGetWindowAttributes(XtDisplay(w), XtWindow(w), &a) && a.map_state == IsViewable;
}

// This and the next two read the record directly, so w must not be null, while VorX and VorY
// answer 0 for a null or dying widget.
Dimension VorCoreWidth(Widget w) { return w->core.width; }
Dimension VorCoreHeight(Widget w) { return w->core.height; }
Dimension VorBorderWidth(Widget w) { return w->core.border_width; }
Position VorX(Widget w) { return VorIsLiveWidget(w) ? w->core.x : 0; }
Position VorY(Widget w) { return VorIsLiveWidget(w) ? w->core.y : 0; }
// Translates the widget's own origin to the root window. A null or dying widget gives 0, which
// cannot be told from a real position of 0.
Position VorRootX(Widget w) {
  Position x = 0, y = 0;
  if (VorIsLiveWidget(w)) XtTranslateCoords(w, 0, 0, &x, &y);
  return x;
}
Position VorRootY(Widget w) {
  Position x = 0, y = 0;
  if (VorIsLiveWidget(w)) XtTranslateCoords(w, 0, 0, &x, &y);
  return y;
}
int VorScreenWidth(Widget w) { return VorIsLiveWidget(w) ? WidthOfScreen(XtScreenOfObject(w)) : 0; }
int VorScreenHeight(Widget w) { return VorIsLiveWidget(w) ? HeightOfScreen(XtScreenOfObject(w)) : 0; }
Colormap VorCoreColormap(Widget w) { return w->core.colormap; }
int VorCoreDepth(Widget w) { return w->core.depth; }
String VorNameOf(Widget w) { return VorIsLiveWidget(w) ? XtName(w) : nullptr; }
String VorClassNameOf(Widget w) { return XtClass(w)->core_class.class_name; }
WidgetClass VorClassOf(Widget w) { return XtClass(w); }
// Yields the widget whose window w is drawn in: w itself, or the parent if w is a gadget. Callers
// must expect null, which stands for a null widget or one being destroyed.
Widget VorWindowedWidget(Widget w) {
  if (!VorIsLiveWidget(w)) return nullptr;
  return XtIsWidget(w) ? w : XtParent(w);
}

// Climbs to the nearest shell, since only shells have a visual resource.
Visual* VorShellVisual(Widget w) {
  if (!VorIsLiveWidget(w)) return nullptr;
  while (w && !XtIsShell(w)) w = XtParent(w);
  if (!w) return nullptr;
  Visual* visual = nullptr;
  XtVaGetValues(w, XtNvisual, &visual, nullptr);
  // A null visual on the shell means that it was left to be inherited, so the screen's default
  // visual stands in. Here w is already the shell, not the widget passed in.
  return visual ? visual : DefaultVisualOfScreen(XtScreen(w));
}

// The record is read as a shell's, so w must be a shell; its class is not checked.
Boolean VorShellIsPoppedUp(Widget w) {
  return VorIsLiveWidget(w) && XtIsRealized(w) && reinterpret_cast<ShellWidget>(w)->shell.popped_up;
}

// Only the widget set's own two base classes carry the field. Other widgets give a warning and
// null, so a caller cannot take null alone as proof of a wrong class.
XtPointer VorInstancePointer(Widget w) {
  if (VorIsPrimitive(w)) return VP(w).instance_pointer;
  if (VorIsManager(w)) return VM(w).instance_pointer;
  VorWarning(w, "VorInstancePointer() called with non VorPrimitive or VorManager widget.", "Util", __LINE__);
  return nullptr;
}

// Anything that is not a primitive is read as a manager, so a gadget or a plain Xt widget must not
// be passed.
Pixel VorForegroundOf(Widget w) {
  if (!VorIsLiveWidget(w)) return 0;
  if (XmIsPrimitive(w)) return reinterpret_cast<XmPrimitiveWidget>(w)->primitive.foreground;
  return reinterpret_cast<XmManagerWidget>(w)->manager.foreground;
}

XtPointer VorGetUserDataOf(Widget w) {
  if (!VorIsLiveWidget(w)) return nullptr;
  if (XmIsPrimitive(w)) return reinterpret_cast<XmPrimitiveWidget>(w)->primitive.user_data;
  if (XmIsManager(w)) return reinterpret_cast<XmManagerWidget>(w)->manager.user_data;
  // A gadget's user data is fetched through its resource instead of from the record. Objects of
  // other classes fall through to null.
  if (XmIsGadget(w)) {
    XtPointer data = nullptr;
    XtVaGetValues(w, XmNuserData, &data, nullptr);
    return data;
  }
  return nullptr;
}

Cardinal VorNumChildren(Widget w) { return reinterpret_cast<CompositeWidget>(w)->composite.num_children; }
WidgetList VorChildrenList(Widget w) { return reinterpret_cast<CompositeWidget>(w)->composite.children; }
// An index past the end gives null; the menu functions below use this as their upper bound check.
Widget VorChildAt(Widget w, Cardinal index) { return index < VorNumChildren(w) ? VorChildrenList(w)[index] : nullptr; }
Widget VorChildrenIndex(Widget w, Cardinal index) { return VorChildAt(w, index); }
Widget VorLastChild(Widget w) { return VorNumChildren(w) ? VorChildrenList(w)[VorNumChildren(w) - 1] : nullptr; }
// The index counts all children, managed or not. A popup shell gives -1, because it stands in its
// parent's popup list and not among the children.
int VorChildIndexInParent(Widget w) {
  Widget parent = XtParent(w);
  if (!parent || !XtIsComposite(parent)) return -1;
  for (Cardinal i = 0; i < VorNumChildren(parent); ++i)
    if (VorChildrenList(parent)[i] == w) return static_cast<int>(i);
  return -1;
}
Cardinal VorChildrenCountAlive(Widget w) {
  Cardinal n = 0;
  for (Cardinal i = 0; i < VorNumChildren(w); ++i) n += VorIsLiveWidget(VorChildrenList(w)[i]);
  return n;
}
Cardinal VorChildrenCountManaged(Widget w) {
  Cardinal n = 0;
  for (Cardinal i = 0; i < VorNumChildren(w); ++i) n += XtIsManaged(VorChildrenList(w)[i]);
  return n;
}

// On a tie the first widget wins, because only a strictly larger side replaces it: widths 40, 70,
// 70 give the second. If all sides are 0, or the list is null or empty, the result is null.
Widget VorBiggestWidget(Boolean byWidth, WidgetList widgets, Cardinal count) {
  if (!widgets) return nullptr;
  Widget best = nullptr;
  Dimension most = 0;
  for (Cardinal i = 0; i < count; ++i) {
    Dimension d = byWidth ? widgets[i]->core.width : widgets[i]->core.height;
    if (d > most) {
      most = d;
      best = widgets[i];
    }
  }
  return best;
}

namespace {

// The largest side over a null-ended list of widgets.
Dimension MostOf(Widget first, va_list ap, Dimension CorePart::*side) {
  // A null first widget is already the end of the list, so nothing more is fetched. Otherwise the
  // caller must end the arguments with a null Widget, or the loop reads past them.
  if (!first) return 0;
  Dimension most = first->core.*side;
  while (Widget w = va_arg(ap, Widget))
    if (w->core.*side > most) most = w->core.*side;
  return most;
}

}  // namespace

Dimension VorMaxWidthOf(Widget first, ...) {
  va_list ap;
  va_start(ap, first);
  Dimension most = MostOf(first, ap, &CorePart::width);
  va_end(ap);
  return most;
}

Dimension VorMaxHeightOf(Widget first, ...) {
  va_list ap;
  va_start(ap, first);
  Dimension most = MostOf(first, ap, &CorePart::height);
  va_end(ap);
  return most;
}

// Where to start something of size second so that it sits centred in first: 100 and 31 give 34,
// with the odd pixel left at the far side. If it does not fit, the result is 0, not a negative
// offset.
int VorVerticalCenterOffset(Dimension first, Dimension second) { return second < first ? (first - second) / 2 : 0; }
int VorHorizontalCenterOffset(Dimension first, Dimension second) { return second < first ? (first - second) / 2 : 0; }

void VorCursorDefine(Widget w, Cursor cursor) {
  if (cursor && VorIsLiveWidget(w) && XtIsRealized(w)) XDefineCursor(XtDisplay(w), XtWindow(w), cursor);
}
namespace {

// X resource ids leave their top three bits clear, so a value with the highest bit set cannot be a
// real cursor. The remaining bits hold an index into CursorNames(): index 2 is stored as the tag
// with 2 in the low bits.
constexpr Cursor kCursorNameTag = Cursor{1} << (sizeof(Cursor) * 8 - 1);

// Entries are only appended. Tagged cursors hold positions in this list, so removing or reordering
// names would make them point at other names.
std::vector<std::string>& CursorNames() {
  static std::vector<std::string> names;
  return names;
}

// Only records the name and returns its tagged index; no cursor is created here, as neither widget
// nor screen is known. VorNamedCursor resolves it later. A name seen before gets its old index, so
// the list grows only with distinct names.
Boolean CvtStringToCursorName(Display*, XrmValue*, Cardinal*, XrmValue* from, XrmValue* to, XtPointer*) {
  static Cursor value;
  std::string name = from->addr ? static_cast<const char*>(from->addr) : "";
  auto& names = CursorNames();
  size_t i = 0;
  while (i < names.size() && names[i] != name) ++i;
  if (i == names.size()) names.push_back(name);
  value = kCursorNameTag | i;
  if (to->addr) {
    // Storage that is too small gets the needed size and False, as in VorCvtStringToModifiers.
    if (to->size < sizeof(Cursor)) {
      to->size = sizeof(Cursor);
      return False;
    }
    *reinterpret_cast<Cursor*>(to->addr) = value;
  } else {
    to->addr = reinterpret_cast<XPointer>(&value);
  }
  to->size = sizeof(Cursor);
  return True;
}

}  // namespace

void VorRegisterCursorNameConverter() {
  static bool done = false;
  if (done) return;
  done = true;
  // Caching is right here, because the result depends on the string alone and an index keeps its
  // meaning for the life of the process.
  XtSetTypeConverter(XtRString, VorRCursorName, CvtStringToCursorName, nullptr, 0, XtCacheAll, nullptr);
}

// Resolves a cursor resource at the moment of use. A slot may hold a real cursor, a tagged index
// from the converter, or VorCursorByName, which asks for the name passed by the caller.
Cursor VorNamedCursor(Widget w, Cursor* slot, const char* name) {
  // An ordinary cursor value comes back unchanged. Once the slot has been overwritten with a real
  // cursor below, later calls leave through this line too.
  if (*slot != VorCursorByName && !(*slot & kCursorNameTag)) return *slot;
  // VorCursorByName is tested first so that it is not taken for a list index. The name is copied
  // into a string of its own before the slot is overwritten.
  std::string named = *slot == VorCursorByName ? name : CursorNames()[*slot & ~kCursorNameTag];
  *slot = VorSharedCursor(w, named.c_str());
  return *slot;
}
void VorCursorUndefine(Widget w) {
  if (VorIsLiveWidget(w) && XtIsRealized(w)) XUndefineCursor(XtDisplay(w), XtWindow(w));
}
Boolean VorBoolean(long value) { return value ? True : False; }

// ---- Searches ---------------------------------------------------------------------

namespace {

// Each flag adds a condition, and with no flags every widget passes. Failing here only keeps a
// widget from being the result: SearchList still looks below it.
bool Passes(Widget w, int flags) {
  if ((flags & VorFindAlive) && !VorIsLiveWidget(w)) return false;
  // The class test comes first: objects that are not RectObj descendants have no managed state to
  // ask about.
  if ((flags & VorFindManaged) && !(XtIsRectObj(w) && XtIsManaged(w))) return false;
  if (flags & VorFindRealized) {
    // A gadget counts as realized when its parent has a window.
    Widget windowed = XtIsWidget(w) ? w : XtParent(w);
    if (!windowed || !XtWindow(windowed)) return false;
  }
  return true;
}

// Tests the whole list before going deeper, so a sibling beats any descendant. With children A and
// B, where A holds A1, the order is A, B, A1. The descent goes through VorDescendantFind, which
// calls back here for the next level.
Widget SearchList(WidgetList list, Cardinal n, VorFindPredicate p, int flags, Boolean popups, XtPointer data) {
  for (Cardinal i = 0; i < n; ++i)
    if (Passes(list[i], flags) && p(list[i], data)) return list[i];
  for (Cardinal i = 0; i < n; ++i)
    if (Widget hit = VorDescendantFind(list[i], p, flags, popups, data)) return hit;
  return nullptr;
}

// An empty or null name matches nothing, not even a widget whose name is empty.
Boolean ByName(Widget w, XtPointer data) {
  const char* name = static_cast<const char*>(data);
  return name && *name && strcmp(XtName(w), name) == 0;
}
Boolean ByClass(Widget w, XtPointer data) { return XtIsSubclass(w, reinterpret_cast<WidgetClass>(data)); }

}  // namespace

// Searches below w; w itself is not tested, unlike in VorAncestorFind. The children and all their
// descendants come first, the popups of w after them and only on request.
Widget VorDescendantFind(Widget w, VorFindPredicate predicate, int flags, Boolean popups, XtPointer data) {
  if (!w || !predicate) return nullptr;
  if (XtIsComposite(w))
    if (Widget hit = SearchList(VorChildrenList(w), VorNumChildren(w), predicate, flags, popups, data)) return hit;
  // Only true widgets have a popup list, hence the class test before the record is read.
  if (popups && XtIsWidget(w))
    return SearchList(w->core.popup_list, w->core.num_popups, predicate, flags, popups, data);
  return nullptr;
}

Widget VorDescendantFindByName(Widget w, const char* name, int flags, Boolean popups) {
  if (!name || !*name) return nullptr;
  return VorDescendantFind(w, ByName, flags, popups, const_cast<char*>(name));
}

Widget VorDescendantFindByClass(Widget w, WidgetClass wc, int flags, Boolean popups) {
  return VorDescendantFind(w, ByClass, flags, popups, reinterpret_cast<XtPointer>(wc));
}

// Starts with w itself and goes up, so a shell passed to one of the shell lookups can be its own
// answer. A widget that fails the flags is skipped and the climb goes on.
Widget VorAncestorFind(Widget w, VorFindPredicate predicate, int flags, XtPointer data) {
  if (!predicate) return nullptr;
  for (; w; w = XtParent(w))
    if (Passes(w, flags) && predicate(w, data)) return w;
  return nullptr;
}

Widget VorAncestorFindByClass(Widget w, WidgetClass wc, int flags) {
  return VorAncestorFind(w, ByClass, flags, reinterpret_cast<XtPointer>(wc));
}
Widget VorAncestorFindByName(Widget w, const char* name, int flags) {
  return VorAncestorFind(w, ByName, flags, const_cast<char*>(name));
}
Widget VorTopLevelShellAncestor(Widget w) { return VorAncestorFindByClass(w, topLevelShellWidgetClass, 0); }

// ---- Geometry ---------------------------------------------------------------------

void VorConfigureWidget(Widget w, int x, int y, int width, int height) {
  // X has no windows of zero width or height, so such a request is dropped and the old geometry
  // stays.
  if (!width || !height) return;
  if (w->core.x == x && w->core.y == y && w->core.width == width && w->core.height == height) return;
  if (VorIsPrimitive(w)) {
    Boolean uw = VP(w).use_preferred_width, uh = VP(w).use_preferred_height;
    // XtConfigureWidget runs the class's resize method, which must take the size given here and
    // not go back to the preferred one. Both flags are therefore off during the call and get their
    // saved values back afterwards.
    VP(w).use_preferred_width = VP(w).use_preferred_height = False;
    XtConfigureWidget(w, x, y, width, height, w->core.border_width);
    VP(w).use_preferred_width = uw;
    VP(w).use_preferred_height = uh;
  } else if (VorIsManager(w)) {
    Boolean uw = VM(w).use_preferred_width, uh = VM(w).use_preferred_height;
    // The old size has to be noted before the call, because XtConfigureWidget stores the new one
    // in the core record before it runs the resize method.
    VM(w).old_width = w->core.width;
    VM(w).old_height = w->core.height;
    VM(w).use_preferred_width = VM(w).use_preferred_height = False;
    XtConfigureWidget(w, x, y, width, height, w->core.border_width);
    VM(w).use_preferred_width = uw;
    VM(w).use_preferred_height = uh;
  } else {
    // All other classes go through Motif, whose function also handles gadgets, which have no
    // window to configure.
    XmeConfigureObject(w, x, y, width, height, w->core.border_width);
  }
}

void VorConfigureOrHideWidget(Widget w, int x, int y, int width, int height) {
  if (!VorIsLiveWidget(w)) return;
  if (w->core.x == x && w->core.y == y && w->core.width == width && w->core.height == height) return;
  if (width && height) {
    VorConfigureWidget(w, x, y, width, height);
    if (XtIsRealized(w)) XtVaSetValues(w, XmNmappedWhenManaged, True, nullptr);
  } else if (XtIsRealized(w)) {
    // Takes the window off the screen while the widget stays managed. The core geometry is not
    // changed, so it still shows the last size that was not zero.
    XtVaSetValues(w, XmNmappedWhenManaged, False, nullptr);
  }
}

void VorResizeWidget(Widget w, int width, int height) {
  if (width && height && (width != w->core.width || height != w->core.height))
    VorConfigureWidget(w, w->core.x, w->core.y, width, height);
}

// Motif defines this function but keeps it out of its public headers. The declaration has to agree
// with the library's, and the C linkage is needed for the name to be found.
extern "C" void _XmMoveObject(Widget, Position, Position);

void VorMoveWidget(Widget w, int x, int y) {
  if (w->core.x == x && w->core.y == y) return;
  if (VorIsPrimitive(w) || VorIsManager(w)) XtMoveWidget(w, x, y);
  else _XmMoveObject(w, x, y);
}

// The widget set's own classes keep their preferred size in the record, so it is read without a
// query. Either output may be null.
void VorPreferredGeometry(Widget w, Dimension* width, Dimension* height) {
  Dimension pw, ph;
  if (VorIsPrimitive(w)) {
    pw = VP(w).preferred_width;
    ph = VP(w).preferred_height;
  } else if (VorIsManager(w)) {
    pw = VM(w).preferred_width;
    ph = VM(w).preferred_height;
  } else {
    XtWidgetGeometry reply;
    // The null request means that no size is being proposed. The reply only counts where its mode
    // bits are set: a widget that sets CWWidth alone gets its current height as the preferred one.
    XtQueryGeometry(w, nullptr, &reply);
    pw = (reply.request_mode & CWWidth) ? reply.width : w->core.width;
    ph = (reply.request_mode & CWHeight) ? reply.height : w->core.height;
  }
  if (width) *width = pw;
  if (height) *height = ph;
}

// Runs the class's resize method directly, with no change of size, so a widget can lay itself out
// again. A class without the method is passed over.
void VorResize(Widget w) {
  if (VorIsLiveWidget(w) && XtClass(w)->core_class.resize) XtClass(w)->core_class.resize(w);
}

void VorExpose(Widget w, XEvent* event, Region region) {
  if (VorIsLiveWidget(w) && XtClass(w)->core_class.expose) XtClass(w)->core_class.expose(w, event, region);
}

void VorSetManagedState(Widget w, Boolean managed) {
  if (!VorIsLiveWidget(w)) return;
  if (managed) XtManageChild(w);
  else XtUnmanageChild(w);
}

void VorToggleManagedState(Widget w) {
  if (VorIsLiveWidget(w)) VorSetManagedState(w, !XtIsManaged(w));
}

// ---- Rectangles and events ----------------------------------------------------------

XRectangle* VorRectSet(XRectangle* r, int x, int y, int width, int height) {
  // The fields are 16 bits wide, and width and height are unsigned: a width of -1 would be stored
  // as 65535, so callers have to keep sizes from going below zero.
  r->x = x;
  r->y = y;
  r->width = width;
  r->height = height;
  return r;
}
void VorRectCopy(XRectangle* to, const XRectangle* from) { *to = *from; }
// All four edges count as inside. For x 0 and width 10, both 0 and 10 are hits, so two rectangles
// that share an edge both contain the points on it.
Boolean VorPointInRect(const XRectangle* r, int x, int y) {
  return x >= r->x && x <= r->x + r->width && y >= r->y && y <= r->y + r->height;
}

namespace {

// The button, motion and crossing events are separate structures that merely use the same field
// names, which a template can exploit without a cast.
template <typename E>
void PointOf(const E& e, bool root, int* x, int* y) {
  *x = root ? e.x_root : e.x;
  *y = root ? e.y_root : e.y;
}

// Both outputs are set to 0 before anything else, so they are defined even when the result is
// False. That happens for a null event and for types other than button, motion and crossing, key
// events included.
Boolean EventPoint(XEvent* event, bool root, int* x, int* y) {
  *x = *y = 0;
  if (!event) return False;
  switch (event->type) {
    case ButtonPress:
    case ButtonRelease: PointOf(event->xbutton, root, x, y); return True;
    case MotionNotify: PointOf(event->xmotion, root, x, y); return True;
    case EnterNotify:
    case LeaveNotify: PointOf(event->xcrossing, root, x, y); return True;
  }
  return False;
}

}  // namespace

Boolean VorEventGetXY(XEvent* event, int* x, int* y) { return EventPoint(event, false, x, y); }
Boolean VorEventGetRootXY(XEvent* event, int* x, int* y) { return EventPoint(event, true, x, y); }

// Returns the modifier and button state as it was just before the event, which is what X reports:
// the press of Shift itself does not yet show ShiftMask. Types not listed give 0.
Modifiers VorEventGetModifiers(XEvent* event) {
  if (!event) return 0;
  switch (event->type) {
    case KeyPress:
    case KeyRelease: return event->xkey.state;
    case ButtonPress:
    case ButtonRelease: return event->xbutton.state;
    case MotionNotify: return event->xmotion.state;
  }
  return 0;
}

// ---- GCs --------------------------------------------------------------------------

GC VorAllocateStringGc(Widget w, XmFontList fontList, Pixel foreground, Pixel background, Boolean sensitive) {
  XGCValues values;
  XtGCMask mask = GCForeground | GCBackground | GCGraphicsExposures;
  values.foreground = foreground;
  values.background = background;
  values.graphics_exposures = False;
  XFontStruct* font = nullptr;
  // A font list without a usable default font leaves GCFont out of the mask, so the uninitialised
  // field in values is not looked at.
  if (fontList && XmeRenderTableGetDefaultFont(fontList, &font) && font) {
    values.font = font->fid;
    mask |= GCFont;
  }
  if (!sensitive) {
    // A tiled fill also applies to text, so insensitive strings are drawn in the half-tone pattern
    // of foreground and background instead of in solid foreground.
    values.fill_style = FillTiled;
    values.tile = VorInsensitiveTile(XtScreen(w), w->core.depth, foreground, background);
    mask |= GCFillStyle | GCTile;
  }
  // Neither mask of modifiable or unimportant fields is used, so the GC may be shared with other
  // widgets: it must not be changed, and it goes back through XtReleaseGC. The depth comes from
  // w's own record, so w must not be a gadget.
  return XtAllocateGC(w, w->core.depth, mask, &values, 0, 0);
}

GC VorAllocateColorGc(Widget w, Pixel foreground, Pixel background, Boolean sensitive) {
  XGCValues values;
  XtGCMask mask = GCForeground | GCBackground | GCGraphicsExposures;
  values.foreground = foreground;
  values.background = background;
  values.graphics_exposures = False;
  if (!sensitive) {
    values.fill_style = FillTiled;
    values.tile = VorInsensitiveTile(XtScreen(w), w->core.depth, foreground, background);
    mask |= GCFillStyle | GCTile;
  }
  return XtGetGC(w, mask, &values);
}

// With None or the unspecified pixmap the GC is still created, only without a tile, so the caller
// gets something to draw with in both cases.
GC VorAllocateTileGc(Widget w, Pixmap tile) {
  XGCValues values;
  XtGCMask mask = GCGraphicsExposures;
  values.graphics_exposures = False;
  if (VorPixmapGood(tile)) {
    values.fill_style = FillTiled;
    values.tile = tile;
    mask |= GCFillStyle | GCTile;
  }
  return XtGetGC(w, mask, &values);
}

GC VorAllocateClipGc(Widget w) {
  XGCValues values;
  values.graphics_exposures = False;
  // The clip mask and its origin are declared modifiable. The caller may change these three on the
  // shared GC, and must set them before drawing, because another user may have left different
  // ones.
  return XtAllocateGC(w, w->core.depth, GCGraphicsExposures, &values, GCClipXOrigin | GCClipYOrigin | GCClipMask, 0);
}

GC VorAllocateXorGc(Widget w, int lineWidth, Pixel foreground, Pixel background) {
  XGCValues values;
  values.function = GXxor;
  // Drawing over background yields foreground, and drawing the same shape again restores what was
  // there. With foreground 0x0F and background 0x3C the GC holds 0x33: 0x3C xor 0x33 is 0x0F, and
  // a second pass gives 0x3C again.
  values.foreground = foreground ^ background;
  values.line_width = lineWidth;
  // Lets the lines run over child windows, which would otherwise be cut out of the drawing.
  values.subwindow_mode = IncludeInferiors;
  values.graphics_exposures = False;
  return XtGetGC(w, GCFunction | GCForeground | GCLineWidth | GCSubwindowMode | GCGraphicsExposures, &values);
}

GC VorAllocatePlainGc(Widget w) {
  XGCValues values;
  values.graphics_exposures = False;
  return XtGetGC(w, GCGraphicsExposures, &values);
}

// ---- Drawing ----------------------------------------------------------------------

namespace {
// A segment array that is kept between calls and only grows, so repeated drawing does not allocate
// each time. It is not freed. A pointer from Need() is valid until the next Need() on the same
// object, which may move the array.
struct Segments {
  XSegment* list = nullptr;
  int capacity = 0;
  XSegment* Need(int n) {
    if (n > capacity) {
      list = reinterpret_cast<XSegment*>(XtRealloc(reinterpret_cast<char*>(list), sizeof(XSegment) * n));
      capacity = n;
    }
    return list;
  }
};
// One array per drawing function, so each is used from start to finish by a single call. Nothing
// locks them.
Segments g_rectSegments, g_vertSegments, g_horzSegments;
}  // namespace

void VorDrawRectangle(Display* dpy, Drawable d, GC gc, Position x, Position y, Dimension width, Dimension height,
                      Dimension thickness) {
  if (!width || !height || !thickness) return;
  // Builds the frame from four one-pixel lines per unit of thickness, all sent in one request: a
  // thickness of 3 takes 12 segments. The GC should have a thin line, since its width applies to
  // every one of them.
  XSegment* s = g_rectSegments.Need(4 * thickness);
  int n = 0;
  for (int i = 0; i < thickness; ++i) {
    s[n++] = {static_cast<short>(x), static_cast<short>(y + i), static_cast<short>(x + width),
              static_cast<short>(y + i)};
    s[n++] = {static_cast<short>(x), static_cast<short>(y + height - 1 - i), static_cast<short>(x + width),
              static_cast<short>(y + height - 1 - i)};
    s[n++] = {static_cast<short>(x + i), static_cast<short>(y + thickness), static_cast<short>(x + i),
              static_cast<short>(y + height - thickness)};
    s[n++] = {static_cast<short>(x + width - 1 - i), static_cast<short>(y + thickness),
              static_cast<short>(x + width - 1 - i), static_cast<short>(y + height - thickness)};
  }
  XDrawSegments(dpy, d, gc, s, n);
}

void VorClearRectangleFrame(Display* dpy, Window window, Position x, Position y, Dimension width, Dimension height,
                            Dimension thickness, Boolean exposures) {
  // The side strips take the full height and the top and bottom ones only what lies between, so
  // the corners are not cleared twice: width 100 and thickness 2 leave 96 for the top strip. Both
  // sides must exceed twice the thickness, because XClearArea reads a zero width or height as
  // reaching to the window's edge.
  if (!width || !height || !thickness) return;
  XClearArea(dpy, window, x, y, thickness, height, exposures);
  XClearArea(dpy, window, x + width - thickness, y, thickness, height, exposures);
  XClearArea(dpy, window, x + thickness, y, width - 2 * thickness, thickness, exposures);
  XClearArea(dpy, window, x + thickness, y + height - thickness, width - 2 * thickness, thickness, exposures);
}

void VorDrawVerticalLines(Display* dpy, Drawable d, GC gc, Position x, Position y, Dimension height,
                          Dimension thickness) {
  if (!height || !thickness) return;
  // One segment per pixel of thickness, side by side. Each stops short of both ends by the
  // thickness: with height 20 and thickness 2 the lines run from y + 2 to y + 17.
  XSegment* s = g_vertSegments.Need(thickness);
  for (int i = 0; i < thickness; ++i)
    s[i] = {static_cast<short>(x + i), static_cast<short>(y + thickness), static_cast<short>(x + i),
            static_cast<short>(y + height - thickness - 1)};
  XDrawSegments(dpy, d, gc, s, thickness);
}

void VorDrawHorizontalLines(Display* dpy, Drawable d, GC gc, Position x, Position y, Dimension width,
                            Dimension thickness) {
  if (!width || !thickness) return;
  // The lines lie one below the other and cover the full width, both end points included: width 20
  // runs from x to x + 19.
  XSegment* s = g_horzSegments.Need(thickness);
  for (int i = 0; i < thickness; ++i)
    s[i] = {static_cast<short>(x), static_cast<short>(y + i), static_cast<short>(x + width - 1),
            static_cast<short>(y + i)};
  XDrawSegments(dpy, d, gc, s, thickness);
}

void VorFillCheckerboard(Display* dpy, Drawable d, GC gc, Position x, Position y, Dimension width, Dimension height,
                         Dimension period) {
  // A period below 2 would give squares of size 0, and a period of 0 would keep the loops from
  // advancing.
  if (!width || !height || period < 2) return;
  // Two passes make the pattern: the second is shifted by half a period in both directions. Period
  // 8 gives squares of 4, at 0, 8, 16 in the first pass and 4, 12 in the second. A square may
  // start on the far edge, so the caller must clip if nothing may show beyond the rectangle.
  int s = period / 2;
  for (int j = y; j <= y + height; j += period)
    for (int i = x; i <= x + width; i += period) XFillRectangle(dpy, d, gc, i, j, s, s);
  for (int j = y + s; j <= y + height - s; j += period)
    for (int i = x + s; i <= x + width - s; i += period) XFillRectangle(dpy, d, gc, i, j, s, s);
}

void VorFillArrow(Display* dpy, Drawable d, GC gc, Position x, Position y, Dimension width, Dimension height,
                  int direction) {
  if (!width || !height) return;
  XPoint p[3];
  auto P = [](int px, int py) { return XPoint{static_cast<short>(px), static_cast<short>(py)}; };
  // The tip points up for 0, down for 1, left for 2 and right for any other value.
  switch (direction) {
    case 0:
      p[0] = P(x, y + height);
      p[1] = P(x + width, y + height);
      p[2] = P(x + width / 2, y);
      break;
    case 1:
      p[0] = P(x, y);
      p[1] = P(x + width / 2, y + height);
      p[2] = P(x + width, y);
      break;
    case 2:
      p[0] = P(x + width, y);
      p[1] = P(x + width, y + height);
      p[2] = P(x, y + height / 2);
      break;
    default:
      p[0] = P(x, y);
      p[1] = P(x, y + height);
      p[2] = P(x + width, y + height / 2);
      break;
  }
  XFillPolygon(dpy, d, gc, p, 3, Convex, CoordModeOrigin);
}

void VorDrawMotifArrow(Display* dpy, Drawable d, GC top, GC bottom, GC centre, Position x, Position y, Dimension width,
                       Dimension height, unsigned char direction, Dimension shadow, Boolean swap) {
  // Exchanging the two shadow GCs makes a raised arrow look pressed in. Only the local copies
  // change.
  if (swap) std::swap(top, bottom);
  XmeDrawArrow(dpy, d, top, bottom, centre, x, y, width, height, shadow, direction);
}

// ---- Pixmaps and the shared buffer --------------------------------------------------

Boolean VorPixmapGood(Pixmap pixmap) { return pixmap != None && pixmap != XmUNSPECIFIED_PIXMAP; }

namespace {
// The size and depth of a pixmap as noted by its creator, which spares VorPixmapExtent a round
// trip to the server.
struct NotedExtent {
  Dimension width, height;
  int depth;
};
// The key includes the display because pixmap ids are only unique within one connection. Being
// ordered by display first, the map lets all notes of one display be erased as a single range.
std::map<std::pair<Display*, Pixmap>, NotedExtent>& Noted() {
  static std::map<std::pair<Display*, Pixmap>, NotedExtent> noted;
  return noted;
}
// A display opened later at the same address starts with no notes.
int ForgetDisplayNotes(Display* dpy, XExtCodes*) {
  auto& noted = Noted();
  // The range runs from the lowest to the highest possible id on this display, so notes of other
  // displays stay.
  noted.erase(noted.lower_bound({dpy, 0}), noted.upper_bound({dpy, ~Pixmap(0)}));
  return 0;
}
}  // namespace

void VorNotePixmapExtent(Display* dpy, Pixmap pixmap, Dimension width, Dimension height, int depth) {
  if (!dpy || !VorPixmapGood(pixmap)) return;
  static std::vector<Display*> watched;
  if (std::find(watched.begin(), watched.end(), dpy) == watched.end()) {
    // This reserves a client-side extension number and asks nothing of the server; it is needed
    // only to hang the close hook on. If that fails, nothing is noted, because the notes could
    // then outlive the connection.
    XExtCodes* codes = XAddExtension(dpy);
    if (!codes) return;
    XESetCloseDisplay(dpy, codes->extension, ForgetDisplayNotes);
    watched.push_back(dpy);
  }
  Noted()[{dpy, pixmap}] = {width, height, depth};
}

// To be called when a noted pixmap is freed. Ids can be used again, and a later pixmap with the
// same id would otherwise be reported with the old size and depth.
void VorForgetPixmapExtent(Display* dpy, Pixmap pixmap) { Noted().erase({dpy, pixmap}); }

Boolean VorPixmapExtent(Display* dpy, Pixmap pixmap, Dimension* width, Dimension* height, int* depth) {
  if (!VorPixmapGood(pixmap)) return False;
  // A note is taken on trust and the server is not asked, so it has to match the real pixmap. The
  // answer to a query further down is not added to the notes.
  auto known = Noted().find({dpy, pixmap});
  if (known != Noted().end()) {
    if (width) *width = known->second.width;
    if (height) *height = known->second.height;
    if (depth) *depth = known->second.depth;
    return True;
  }
  Window root;
  int x, y;
  unsigned int w = 0, h = 0, border, d = 0;
  // On failure the outputs are set to 0, whereas a pixmap rejected at the top leaves them
  // untouched. A bad id also raises an X error, which goes to whatever handler is installed;
  // CheckedExtent deals with that.
  if (!XGetGeometry(dpy, pixmap, &root, &x, &y, &w, &h, &border, &d)) {
    if (width) *width = 0;
    if (height) *height = 0;
    if (depth) *depth = 0;
    return False;
  }
  if (width) *width = w;
  if (height) *height = h;
  if (depth) *depth = d;
  return True;
}

Pixmap VorInsensitiveTile(Screen* screen, int depth, Pixel foreground, Pixel background) {
  // The name is that of Motif's built-in half-tone image. Motif caches pixmaps by name, colours
  // and depth, so equal arguments lead to the same pixmap; it is shared and must not be drawn on.
  return XmGetPixmapByDepth(screen, const_cast<char*>("50_foreground"), foreground, background, depth);
}

void VorPixmapFill(Display* dpy, Drawable d, GC gc, Dimension width, Dimension height) {
  XFillRectangle(dpy, d, gc, 0, 0, width, height);
}

namespace {
// A pixmap whose geometry cannot be read makes the server answer BadDrawable;
// the check must survive that, so the handler is swapped around the call.
// Only the error of this very request is taken: an earlier request's error
// that arrives meanwhile goes on to the handler it was meant for, so the
// check needs one round trip and no syncs around it (every button's images
// are checked while the first window is built).
int g_geometryFailed = 0;
// The serial number of the first request the check may send. Errors with a lower number belong to
// requests made earlier.
unsigned long g_geometrySerial = 0;
XErrorHandler g_outerHandler = nullptr;
int IgnoreError(Display* dpy, XErrorEvent* error) {
  if (error->request_code == X_GetGeometry && error->serial >= g_geometrySerial) {
    g_geometryFailed = 1;
    return 0;
  }
  return g_outerHandler ? g_outerHandler(dpy, error) : 0;
}
// Uses the globals above, so it must not be nested. The serial is read before the query is sent.
// XGetGeometry waits for its reply, so an error of its own has reached the handler by the time it
// returns, and the old handler can go back at once.
bool CheckedExtent(Display* dpy, Pixmap p, Dimension* w, Dimension* h, int* d) {
  g_geometryFailed = 0;
  g_geometrySerial = NextRequest(dpy);
  g_outerHandler = XSetErrorHandler(IgnoreError);
  Boolean ok = VorPixmapExtent(dpy, p, w, h, d);
  XSetErrorHandler(g_outerHandler);
  g_outerHandler = nullptr;
  return ok && !g_geometryFailed;
}
}  // namespace

// Only warns: the pixmap comes back unchanged even when it is unusable. Its size is 0 if it could
// not be read, but a pixmap of the wrong depth keeps its real size. VorPixmapCheckResource is the
// stricter form.
Pixmap VorPixmapCheck(Widget w, Pixmap pixmap, Dimension* width, Dimension* height) {
  Dimension pw = 0, ph = 0;
  int depth = 0;
  if (VorPixmapGood(pixmap)) {
    if (!CheckedExtent(XtDisplayOfObject(w), pixmap, &pw, &ph, &depth)) {
      VorWarning(w, "Cannot obtain geometry for pixmap.", "PixmapUtil", __LINE__);
      pw = ph = 0;
    } else if (depth != static_cast<int>(VorWindowedWidget(w)->core.depth)) {
      VorWarning(w, "The pixmap needs to have the same depth as the widget.", "PixmapUtil", __LINE__);
    }
  }
  if (width) *width = pw;
  if (height) *height = ph;
  return pixmap;
}

// Either problem replaces the caller's pixmap by XmUNSPECIFIED_PIXMAP and makes both sizes 0, so
// later drawing code finds nothing to draw. A pixmap that is already None or unspecified is left
// as it is, without a warning.
void VorPixmapCheckResource(Widget w, Pixmap* pixmap, Dimension* width, Dimension* height, const char* name) {
  Dimension pw = 0, ph = 0;
  int depth = 0;
  const char* problem = nullptr;
  if (VorPixmapGood(*pixmap)) {
    if (!CheckedExtent(XtDisplayOfObject(w), *pixmap, &pw, &ph, &depth)) problem = "Cannot obtain geometry for pixmap.";
    else if (depth != static_cast<int>(VorWindowedWidget(w)->core.depth))
      problem = "The pixmap needs to have the same depth as the widget.";
  }
  if (problem) {
    (void)name;
    VorFormatWarning(w, "%s", problem, "PixmapUtil", __LINE__);
    *pixmap = XmUNSPECIFIED_PIXMAP;
    pw = ph = 0;
  }
  if (width) *width = pw;
  if (height) *height = ph;
}

namespace {
// One off-screen pixmap for the whole process, with what is needed to tell whether it suits the
// next widget.
struct SharedBuffer {
  Pixmap pixmap = None;
  unsigned int depth = 0;
  Dimension width = 0, height = 0;
  Display* display = nullptr;  // a buffer of another display is forgotten, not freed
} g_buffer;
}  // namespace

// Returns a pixmap at least as large as w and of its depth. It belongs to this module and may be
// freed and replaced on the next call, so a user draws, copies to the window and keeps no
// reference. Old contents are not cleared.
Pixmap VorSharedBufferAllocate(Widget w) {
  Display* dpy = XtDisplay(w);
  Window root = RootWindowOfScreen(XtScreen(w));
  // A pixmap cannot have a zero side, so a widget without a size yet gets one pixel.
  Dimension ww = w->core.width ? w->core.width : 1, wh = w->core.height ? w->core.height : 1;
  if (g_buffer.display != dpy) g_buffer = {};
  if (!VorPixmapGood(g_buffer.pixmap)) {
    g_buffer.pixmap = XCreatePixmap(dpy, root, ww, wh, w->core.depth);
    g_buffer = {g_buffer.pixmap, w->core.depth, ww, wh, dpy};
  } else if (g_buffer.width < ww || g_buffer.height < wh || g_buffer.depth != w->core.depth) {
    // Each side keeps the larger of old and new, so the buffer settles at the largest widget: a
    // 300 by 50 buffer asked for 100 by 80 becomes 300 by 80. A change of depth drops the old size
    // and starts from the widget's.
    Dimension nw = g_buffer.depth == w->core.depth && g_buffer.width > ww ? g_buffer.width : ww;
    Dimension nh = g_buffer.depth == w->core.depth && g_buffer.height > wh ? g_buffer.height : wh;
    XFreePixmap(dpy, g_buffer.pixmap);
    g_buffer.pixmap = XCreatePixmap(dpy, root, nw, nh, w->core.depth);
    g_buffer = {g_buffer.pixmap, w->core.depth, nw, nh, dpy};
  }
  return g_buffer.pixmap;
}

Pixmap VorSharedBufferPixmap() { return g_buffer.pixmap; }

// ---- Strings, font lists, colours ---------------------------------------------------

XmString VorXmStringCopy(Widget, XmString string, const char* text) {
  // Both branches return a new string, so the caller frees the result with XmStringFree whichever
  // was taken. The text is used only when there is no string.
  return string ? XmStringCopy(string) : XmStringCreateLocalized(const_cast<char*>(text ? text : ""));
}

String VorXmStringGetText(XmString string, XmStringCharSet charset) {
  if (!string) return nullptr;
  char* text = nullptr;
  // Null means that the string has no text in this charset. Otherwise Motif has allocated the
  // text, and the caller releases it with XtFree.
  if (!XmStringGetLtoR(string, charset, &text)) return nullptr;
  return text;
}

void VorSetXmStringResource(Widget w, const char* name, XmStringCharSet charset, const char* text) {
  XmString s = XmStringCreateLtoR(const_cast<char*>(text), charset);
  XtVaSetValues(w, name, s, nullptr);
  // Freed straight after the set, so the function suits only resources of which the widget keeps
  // its own copy, as Motif does for its label strings.
  XmStringFree(s);
}

XmFontList VorFontListCopy(Widget w, XmFontList fontList, unsigned char kind) {
  if (fontList) return XmFontListCopy(fontList);
  // The default table is copied as well, so the caller can free the result without knowing where
  // it came from.
  return XmFontListCopy(XmeGetDefaultRenderTable(w, kind));
}

Pixel VorSelectPixel(Widget w, Pixel background) {
  Widget windowed = VorWindowedWidget(w);
  Pixel fg, top, bottom, select = background;
  // Motif computes the whole set of shades for the background; only the select colour is kept. The
  // colormap has to come from a widget with a window, and w must be live, or there is none to
  // read.
  XmGetColors(XtScreen(windowed), windowed->core.colormap, background, &fg, &top, &bottom, &select);
  return select;
}

// ---- Shells ------------------------------------------------------------------------

void VorShellAddCloseCallback(Widget shell, XtCallbackProc callback, XtPointer data) {
  static Atom deleteWindow = None;
  if (!VorIsLiveWidget(shell)) return;
  if (!deleteWindow) deleteWindow = XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_DELETE_WINDOW"), False);
  Atom protocols = XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_PROTOCOLS"), False);
  XmAddProtocolCallback(shell, protocols, deleteWindow, callback, data);
}

// Callback and data must both equal those given to VorShellAddCloseCallback, since Motif finds the
// entry by the pair.
void VorShellRemoveCloseCallback(Widget shell, XtCallbackProc callback, XtPointer data) {
  static Atom deleteWindow = None;
  if (!VorIsLiveWidget(shell)) return;
  if (!deleteWindow) deleteWindow = XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_DELETE_WINDOW"), False);
  Atom protocols = XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_PROTOCOLS"), False);
  XmRemoveProtocolCallback(shell, protocols, deleteWindow, callback, data);
}

void VorOverrideTranslations(Widget w, const char* table) { XtOverrideTranslations(w, XtParseTranslationTable(table)); }

// Follows the chain of open modal dialogs downwards: from w to a modal dialog popped up from it,
// then on to one popped up from that. The last one reached is returned, or w itself if there is
// none.
Widget VorFindModalDialogShell(Widget w) {
  Widget current = w, found = w;
  bool again = true;
  while (again) {
    again = false;
    // Runs from the newest popup to the oldest. The test is made before the decrement, so the
    // unsigned index stops properly at 0.
    for (Cardinal i = current->core.num_popups; i-- > 0;) {
      Widget p = current->core.popup_list[i];
      if (XmIsDialogShell(p) && VorShellIsPoppedUp(p) && VorNumChildren(p) > 0) {
        // Starting out as modeless means that a first child without this resource does not make
        // its shell count as modal.
        unsigned char style = XmDIALOG_MODELESS;
        XtVaGetValues(VorChildrenList(p)[0], XmNdialogStyle, &style, nullptr);
        if (style != XmDIALOG_MODELESS) {
          found = current = p;
          again = true;
          // The loop has to be left here, because current has changed and i still counts in the
          // previous shell's list.
          break;
        }
      }
    }
  }
  return found;
}

// ---- Accessors, children and popups ---------------------------------------------------

XtPointer VorWidgetSelf(Widget w) { return *reinterpret_cast<XtPointer*>(w); }

// Only label classes are asked, as others need not have a font list; for those, and for a dying
// widget, the result is null.
XmFontList VorFontListOf(Widget w) {
  if (!VorIsLiveWidget(w)) return nullptr;
  if (XmIsLabel(w) || XmIsLabelGadget(w) || XtIsSubclass(w, vorLabelWidgetClass)) {
    XmFontList list = nullptr;
    XtVaGetValues(w, XmNfontList, &list, nullptr);
    return list;
  }
  return nullptr;
}

// Anything but a Motif toggle, widget or gadget, is reported as not set.
Boolean VorToggleButtonGetState(Widget w) {
  if (XmIsToggleButton(w) || XmIsToggleButtonGadget(w)) return XmToggleButtonGetState(w);
  return False;
}

// Hands out the composite's own array, not a copy. Adding or destroying children can move or
// reorder it, so a caller that does either must copy it first, as VorChildrenDestroy does.
void VorChildrenGet(Widget w, WidgetList* children, Cardinal* count) {
  if (children) *children = VorChildrenList(w);
  if (count) *count = VorNumChildren(w);
}

Cardinal VorNumPopups(Widget w) { return w->core.num_popups; }
WidgetList VorPopupList(Widget w) { return w->core.popup_list; }
Widget VorPopupAt(Widget w, Cardinal index) { return index < w->core.num_popups ? w->core.popup_list[index] : nullptr; }
Cardinal VorPopupsCountAlive(Widget w) {
  Cardinal n = 0;
  for (Cardinal i = 0; i < w->core.num_popups; ++i)
    if (VorIsLiveWidget(w->core.popup_list[i])) n++;
  return n;
}

void VorChildrenDestroy(Widget w) {
  Cardinal n = VorNumChildren(w);
  if (!n) return;
  // Destroying a child edits the list being walked.
  WidgetList copy = reinterpret_cast<WidgetList>(XtMalloc(n * sizeof(Widget)));
  memcpy(copy, VorChildrenList(w), n * sizeof(Widget));
  for (Cardinal i = 0; i < n; ++i)
    if (VorIsLiveWidget(copy[i])) XtDestroyWidget(copy[i]);
  XtFree(reinterpret_cast<char*>(copy));
  // Lets the exposures left by the destroyed children be handled now, so their area is repainted
  // without waiting for the main loop; the flush then sends the drawing on.
  XmUpdateDisplay(w);
  XFlush(XtDisplay(w));
}

// Reaches the children present at the time of the call; those created later do not get the
// callback. The name must be a callback list that every child has, or Xt warns.
void VorChildrenAddCallback(Widget w, const char* name, XtCallbackProc proc, XtPointer data) {
  for (Cardinal i = 0; i < VorNumChildren(w); ++i) XtAddCallback(VorChildrenList(w)[i], name, proc, data);
}
void VorChildrenRemoveCallback(Widget w, const char* name, XtCallbackProc proc, XtPointer data) {
  for (Cardinal i = 0; i < VorNumChildren(w); ++i) XtRemoveCallback(VorChildrenList(w)[i], name, proc, data);
}
void VorChildrenAddEventHandler(Widget w, EventMask mask, Boolean nonMaskable, XtEventHandler proc, XtPointer data) {
  for (Cardinal i = 0; i < VorNumChildren(w); ++i)
    XtAddEventHandler(VorChildrenList(w)[i], mask, nonMaskable, proc, data);
}
void VorChildrenRemoveEventHandler(Widget w, EventMask mask, Boolean nonMaskable, XtEventHandler proc, XtPointer data) {
  for (Cardinal i = 0; i < VorNumChildren(w); ++i)
    XtRemoveEventHandler(VorChildrenList(w)[i], mask, nonMaskable, proc, data);
}

namespace {
// A small arrow: the widget set's own cursor, which nothing in the program
// shows yet.
const unsigned char kCursorBits[32] = {0x00, 0x00, 0x08, 0x00, 0x18, 0x00, 0x38, 0x00, 0x78, 0x00, 0xf8,
                                       0x00, 0xf8, 0x01, 0xf8, 0x03, 0xf8, 0x07, 0xf8, 0x00, 0xd8, 0x00,
                                       0x88, 0x01, 0x80, 0x01, 0x00, 0x03, 0x00, 0x03, 0x00, 0x00};
const unsigned char kCursorMask[32] = {0x0c, 0x00, 0x1c, 0x00, 0x3c, 0x00, 0x7c, 0x00, 0xfc, 0x00, 0xfc,
                                       0x01, 0xfc, 0x03, 0xfc, 0x07, 0xfc, 0x0f, 0xfc, 0x0f, 0xfc, 0x01,
                                       0xdc, 0x03, 0xcc, 0x03, 0x80, 0x07, 0x80, 0x07, 0x00, 0x03};
}  // namespace

Cursor VorCursorBitmapCursor(Widget w) {
  static Cursor cursor = None;
  // One cursor is made on the first call with a widget and kept from then on. With a null widget
  // the result is the existing cursor, or None if there is none yet.
  if (cursor || !w) return cursor;
  Display* dpy = XtDisplayOfObject(w);
  Window root = RootWindowOfScreen(XtScreenOfObject(w));
  Pixmap source = XCreatePixmapFromBitmapData(
      dpy, root, reinterpret_cast<char*>(const_cast<unsigned char*>(kCursorBits)), 16, 16, 1, 0, 1);
  Pixmap mask = XCreatePixmapFromBitmapData(dpy, root, reinterpret_cast<char*>(const_cast<unsigned char*>(kCursorMask)),
                                            16, 16, 1, 0, 1);
  XColor fg, bg;
  fg.pixel = BlackPixelOfScreen(XtScreenOfObject(w));
  bg.pixel = WhitePixelOfScreen(XtScreenOfObject(w));
  // XCreatePixmapCursor wants colour values, not pixels, so the black and white pixels are looked
  // up first.
  XQueryColor(dpy, DefaultColormapOfScreen(XtScreenOfObject(w)), &fg);
  XQueryColor(dpy, DefaultColormapOfScreen(XtScreenOfObject(w)), &bg);
  cursor = XCreatePixmapCursor(dpy, source, mask, &fg, &bg, 3, 2);
  // The server keeps what it needs of both bitmaps, so they can go as soon as the cursor exists.
  XFreePixmap(dpy, source);
  XFreePixmap(dpy, mask);
  return cursor;
}

// ---- Searches by window and position -------------------------------------------------

namespace {
// Gadgets are ruled out because they have no window of their own to compare.
Boolean ByWindow(Widget w, XtPointer data) {
  return XtIsWidget(w) && XtWindow(w) == static_cast<Window>(reinterpret_cast<uintptr_t>(data));
}
XtPointer WindowData(Window window) { return reinterpret_cast<XtPointer>(static_cast<uintptr_t>(window)); }

struct Point {
  int x, y;
};
// The point is compared with the core position, which is relative to the widget's parent, so it
// must be given in the same coordinates. As in VorPointInRect, the far edges count as inside.
Boolean ByPoint(Widget w, XtPointer data) {
  const Point* p = static_cast<Point*>(data);
  return p->x >= w->core.x && p->x <= w->core.x + w->core.width && p->y >= w->core.y &&
         p->y <= w->core.y + w->core.height;
}
}  // namespace

// Of the flags only VorFindRealized is kept, so asking for live or managed widgets has no effect
// on a search by window.
Widget VorDescendantFindByWindow(Widget w, Window window, int flags, Boolean popups) {
  return VorDescendantFind(w, ByWindow, flags & VorFindRealized, popups, WindowData(window));
}

Widget VorDescendantFindByCoordinates(Widget w, int x, int y) {
  Point p = {x, y};
  return VorDescendantFind(w, ByPoint, VorFindAlive | VorFindManaged | VorFindRealized, False, &p);
}

Widget VorAncestorFindByWindow(Widget w, Window window, int flags) {
  return VorAncestorFind(w, ByWindow, flags & VorFindRealized, WindowData(window));
}

Widget VorAppShellAncestor(Widget w) { return VorAncestorFindByClass(w, applicationShellWidgetClass, 0); }

// ---- More drawing --------------------------------------------------------------------

void VorFillCross(Display* dpy, Drawable d, GC gc, Position x, Position y, Dimension width, Dimension height,
                  Dimension thickness) {
  if (!width || !height || !thickness) return;
  // A diagonal bar whose edge is cut off t pixels along each side is t times the square root of 2
  // thick, hence the division. A thickness of 4 gives 2 after rounding down; thin crosses get at
  // least 1.
  int t = static_cast<int>(thickness / 1.4142135);
  if (t < 1) t = 1;
  int cx = x + width / 2, cy = y + height / 2, right = x + width, bottom = y + height;
  // The outline goes clockwise from the top left corner back to it. Each corner of the box
  // contributes points t away on both of its sides, and four points around the centre form the
  // notches between the arms.
  const int pts[17][2] = {{x, y},         {x + t, y},      {cx, cy - t},        {right - t, y},  {right, y},
                          {right, y + t}, {cx + t, cy},    {right, bottom - t}, {right, bottom}, {right - t, bottom},
                          {cx, cy + t},   {x + t, bottom}, {x, bottom},         {x, bottom - t}, {cx - t, cy},
                          {x, y + t},     {x, y}};
  XPoint p[17];
  for (int i = 0; i < 17; ++i) p[i] = {static_cast<short>(pts[i][0]), static_cast<short>(pts[i][1])};
  // The outline has notches and is not convex, so the server must be told not to take a shortcut.
  XFillPolygon(dpy, d, gc, p, 17, Complex, CoordModeOrigin);
}

void VorDrawShadowsAround(Widget manager, Widget child, Position, Position, Dimension offset, Dimension thickness,
                          unsigned char type) {
  if (!VorIsLiveWidget(manager) || !VorIsLiveWidget(child) || !XtIsRealized(manager) || !thickness) return;
  const XmManagerPart& m = reinterpret_cast<XmManagerWidget>(manager)->manager;
  // The frame is drawn in the manager's window, outside the child. A child at x 10, 50 wide
  // without border, with offset 1 and thickness 2, gets a frame from x 7 that is 56 wide.
  int grow = offset + thickness;
  int x = child->core.x - grow, y = child->core.y - grow;
  // The core position is the outer corner of the border while the width excludes it, so the border
  // is added twice here and not to x.
  int width = child->core.width + 2 * child->core.border_width + 2 * grow;
  int height = child->core.height + 2 * child->core.border_width + 2 * grow;
  XmeDrawShadows(XtDisplay(manager), XtWindow(manager), m.top_shadow_GC, m.bottom_shadow_GC, x, y, width, height,
                 thickness, type);
}

Boolean VorDrawableGeometry(Display* dpy, Drawable d, int* x, int* y, unsigned int* width, unsigned int* height) {
  Window root;
  int gx = 0, gy = 0;
  unsigned int gw = 0, gh = 0, border, depth;
  XGetGeometry(dpy, d, &root, &gx, &gy, &gw, &gh, &border, &depth);
  if (x) *x = gx;
  if (y) *y = gy;
  if (width) *width = gw;
  if (height) *height = gh;
  return True;
}

// ---- Menus ---------------------------------------------------------------------------

void VorMenuPositionXY(Widget menu, int rootX, int rootY) {
  // XmMenuPosition takes its place from a button event, so one is made up with only the root
  // coordinates filled in. It positions the menu and does not show it; the caller still has to
  // manage it.
  XButtonPressedEvent event = {};
  event.type = ButtonPress;
  event.x_root = rootX;
  event.y_root = rootY;
  XmMenuPosition(menu, &event);
}

// The index sits in the constraint part that a RowColumn adds to its children, so the item's
// parent must be a RowColumn.
int VorMenuItemPositionIndex(Widget item) {
  return reinterpret_cast<XmRowColumnConstraintRec*>(item->core.constraints)->row_column.position_index;
}

namespace {
// Steps along the parent's children from the item's position. Before the first and behind the last
// there is null, with no wrap-around.
Widget MenuItemAt(Widget item, int delta) {
  Widget menu = XtParent(item);
  int index = VorMenuItemPositionIndex(item) + delta;
  if (index < 0) return nullptr;
  return VorChildAt(menu, static_cast<Cardinal>(index));
}
bool IsCascadeItem(Widget w) { return VorIsLiveWidget(w) && (XmIsCascadeButton(w) || XmIsCascadeButtonGadget(w)); }
}  // namespace

Widget VorMenuItemNextItem(Widget item) { return MenuItemAt(item, 1); }
Widget VorMenuItemPreviousItem(Widget item) { return MenuItemAt(item, -1); }

unsigned char VorMenuType(Widget menu) { return RC_Type(menu); }

Boolean VorIsOptionMenu(Widget w) { return w && XmIsRowColumn(w) && RC_Type(w) == XmMENU_OPTION; }

Boolean VorMenuIsFull(Widget menu) {
  Widget last = VorLastChild(menu);
  if (!last) return False;
  // Full means that less than three items' height is left on the screen, judged by the last item.
  // On a screen of 1000 with items of 25, a menu 925 high still has room and one 926 high is full.
  // An empty menu is not full.
  return VorScreenHeight(menu) < menu->core.height + 3 * last->core.height;
}

// Only the last child is considered, and it must be a Motif cascade with exactly this name;
// otherwise the menu has no overflow entry yet.
Widget VorMenuFindLastMoreCascade(Widget menu, const char* name) {
  Widget last = VorLastChild(menu);
  if (IsCascadeItem(last) && name && strcmp(XtName(last), name) == 0) return last;
  return nullptr;
}

// Follows the overflow cascades until a menu with room is reached. If the last one is full but has
// no overflow cascade or submenu, that full menu is returned, so the caller has to test it with
// VorMenuIsFull before adding to it.
Widget VorMenuGetMoreMenu(Widget menu, const char* name) {
  while (VorMenuIsFull(menu)) {
    Widget more = VorMenuFindLastMoreCascade(menu, name);
    if (!more) break;
    Widget sub = nullptr;
    XtVaGetValues(more, XmNsubMenuId, &sub, nullptr);
    if (!sub) break;
    menu = sub;
  }
  return menu;
}

namespace {
Widget OptionSubMenu(Widget option) {
  Widget sub = nullptr;
  XtVaGetValues(option, XmNsubMenuId, &sub, nullptr);
  return sub;
}
Widget SubMenuOf(Widget cascade) {
  Widget sub = nullptr;
  XtVaGetValues(cascade, XmNsubMenuId, &sub, nullptr);
  return sub;
}
}  // namespace

void VorOptionMenuSetItem(Widget option, int index) {
  Widget sub = OptionSubMenu(option);
  while (sub && index >= static_cast<int>(VorNumChildren(sub))) {
    Widget last = VorLastChild(sub);
    // The overflow entry may be a Motif cascade or the widget set's own.
    bool cascade = IsCascadeItem(last) || (VorIsLiveWidget(last) && VorIsCascade(last));
    // No overflow menu follows, so the index is past the last item and the current choice is left
    // as it is.
    if (!cascade) return;
    // The overflow cascade itself is not an item.
    index -= static_cast<int>(VorNumChildren(sub)) - 1;
    sub = SubMenuOf(last);
  }
  if (!sub || index < 0) return;
  Widget item = VorChildAt(sub, static_cast<Cardinal>(index));
  if (item) XtVaSetValues(option, XmNmenuHistory, item, nullptr);
}

// Looks only at the direct children of the option menu's pane. A chosen item that sits elsewhere
// gives -1, as do a missing or empty pane and no choice.
int VorOptionMenuGetItem(Widget option) {
  Widget sub = OptionSubMenu(option);
  if (!sub || !VorNumChildren(sub)) return -1;
  Widget current = nullptr;
  XtVaGetValues(option, XmNmenuHistory, &current, nullptr);
  for (Cardinal i = 0; i < VorNumChildren(sub); ++i)
    if (VorChildrenList(sub)[i] == current) return static_cast<int>(i);
  return -1;
}

void VorMenuCreatePulldownPane(Widget parent, const char* cascadeName, const char* pulldownName,
                               WidgetClass cascadeClass, Widget* cascade, Widget* pulldown) {
  // The search starts with parent itself, so a shell as parent is its own answer.
  Widget shell = VorAncestorFind(
      parent, [](Widget w, XtPointer) -> Boolean { return XtIsShell(w); }, 0, nullptr);
  Arg args[3];
  Cardinal n = 0;
  // Visual, depth and colormap are taken together from the nearest shell. The three must fit each
  // other, or the server refuses to create the menu's window when the shell does not use the
  // screen's defaults.
  XtSetArg(args[n], const_cast<char*>(XmNvisual), VorShellVisual(parent)), n++;
  XtSetArg(args[n], const_cast<char*>(XmNdepth), shell ? shell->core.depth : parent->core.depth), n++;
  XtSetArg(args[n], const_cast<char*>(XmNcolormap), shell ? shell->core.colormap : parent->core.colormap), n++;
  Widget menu = XmCreatePulldownMenu(parent, const_cast<char*>(pulldownName), args, n);
  Arg cargs[] = {{const_cast<char*>(XmNsubMenuId), reinterpret_cast<XtArgVal>(menu)}};
  // The pane has to exist first, because the cascade is given its submenu at creation. The cascade
  // is left unmanaged, so the caller decides when it appears.
  Widget c = XtCreateWidget(cascadeName, cascadeClass, parent, cargs, 1);
  if (cascade) *cascade = c;
  if (pulldown) *pulldown = menu;
}

// The flag lies in Motif's private display object, so it is common to all widgets on the
// connection, whichever of them is passed.
Boolean VorDisplayGetUserGrabbed(Widget w) {
  if (!VorIsLiveWidget(w)) return False;
  return reinterpret_cast<XmDisplay>(XmGetXmDisplay(XtDisplayOfObject(w)))->display.userGrabbed;
}

void VorDisplaySetUserGrabbed(Widget w, Boolean grabbed) {
  if (VorIsLiveWidget(w))
    reinterpret_cast<XmDisplay>(XmGetXmDisplay(XtDisplayOfObject(w)))->display.userGrabbed = grabbed;
}

// ---- Shells and the window manager ----------------------------------------------------

Boolean VorShellGetFramePosition(Widget w, int* x, int* y) {
  // Both outputs are cleared first, so every failure below leaves them at 0.
  if (x) *x = 0;
  if (y) *y = 0;
  if (!VorIsLiveWidget(w) || !XtWindow(w)) return False;
  Display* dpy = XtDisplay(w);
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  // A window manager puts the shell's window into a frame of its own, so the parent's position is
  // that of the frame, relative to the window holding it. Without such a frame the parent is the
  // root window, at 0, 0.
  if (!XQueryTree(dpy, XtWindow(w), &root, &parent, &children, &n)) return False;
  // Only the parent is wanted, but Xlib allocates the list of children too and it has to be freed.
  if (children) XFree(children);
  if (!parent) return False;
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, parent, &a)) return False;
  if (x) *x = a.x;
  if (y) *y = a.y;
  return True;
}

// Parses the shell's geometry resource as the user gave it, not the present size. The returned
// mask tells which parts were there: "100x50-5+20" gives 100, 50, -5 and 20 with XNegative set,
// which is how the -5 is known to count from the right edge.
int VorShellGetGeometry(Widget shell, int* x, int* y, unsigned int* width, unsigned int* height) {
  String geometry = nullptr;
  XtVaGetValues(shell, XtNgeometry, &geometry, nullptr);
  int gx = 0, gy = 0;
  unsigned int gw = 0, gh = 0;
  int mask = geometry ? XParseGeometry(geometry, &gx, &gy, &gw, &gh) : 0;
  if (x) *x = (mask & XValue) ? gx : 0;
  if (y) *y = (mask & YValue) ? gy : 0;
  if (width) *width = (mask & WidthValue) ? gw : 0;
  if (height) *height = (mask & HeightValue) ? gh : 0;
  return mask;
}

void VorShellSetIconicState(Widget shell, Boolean iconic) {
  if (!VorIsLiveWidget(shell) || !XtIsWMShell(shell)) return;
  XtVaSetValues(shell, XtNiconic, iconic, nullptr);
  WMShellPart& wm = reinterpret_cast<WMShellWidget>(shell)->wm;
  // Only this flag is added, because XSetWMHints writes the whole property: the hints set earlier
  // have to stay marked as valid or they would be lost.
  wm.wm_hints.flags |= StateHint;
  wm.wm_hints.initial_state = iconic ? IconicState : NormalState;
  // An unrealized shell has no window to carry the property yet, so only the record is updated.
  if (XtIsRealized(shell)) XSetWMHints(XtDisplay(shell), XtWindow(shell), &wm.wm_hints);
}

Boolean VorShellGetIconicState(Widget shell) {
  if (!VorIsLiveWidget(shell) || !XtIsWMShell(shell)) return False;
  Boolean iconic = False;
  XtVaGetValues(shell, XtNiconic, &iconic, nullptr);
  return iconic;
}

namespace {
bool WindowViewable(Widget w) {
  XWindowAttributes a;
  return XGetWindowAttributes(XtDisplay(w), XtWindow(w), &a) && a.map_state == IsViewable;
}
}  // namespace

// Returns only when the shell is viewable or its top level shell is not. Until then it dispatches
// all events of the application, so callbacks of other widgets may run during the call.
void VorWaitForShellViewable(Widget w) {
  Widget shell = VorAncestorFind(
      w, [](Widget x, XtPointer) -> Boolean { return XtIsShell(x); }, 0, nullptr);
  Widget top = shell ? VorTopLevelShellAncestor(shell) : nullptr;
  if (!shell || !top || !XtIsRealized(shell) || !XtIsRealized(top)) return;
  XtAppContext app = XtWidgetToApplicationContext(shell);
  while (!WindowViewable(shell)) {
    // A dialog does not come up while its top level window is iconified or unmapped; without this
    // test the loop could wait without end.
    if (!WindowViewable(top)) break;
    XEvent event;
    // Blocks until an event arrives, so the loop does not spin while the window manager is busy.
    XtAppNextEvent(app, &event);
    XtDispatchEvent(&event);
  }
  XmUpdateDisplay(top);
}

Boolean VorIsSunWindowManager(Widget w) {
  Widget app = VorAppShellAncestor(w);
  if (!app) return False;
  Display* dpy = XtDisplay(app);
  // With True the atom is only looked up, not created. None shows that no client has used the name
  // on this server, and the property need not be read.
  Atom protocols = XInternAtom(dpy, "_SUN_WM_PROTOCOLS", True);
  if (protocols == None) return False;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The property is read from the root window, where a window manager announces what it supports.
  // If the type differs, the call still succeeds but delivers no items, so type and count are
  // checked as well as the status.
  int status = XGetWindowProperty(dpy, RootWindowOfScreen(XtScreen(app)), protocols, 0, 64, False, XA_ATOM, &type,
                                  &format, &count, &after, &data);
  if (data) XFree(data);
  return status == Success && type == XA_ATOM && count > 0;
}

void VorAddActions(Widget w, XtActionList actions, Cardinal count) {
  // Actions go to the whole application context, not just to w, so their names are visible to the
  // translations of all its widgets.
  XtAppAddActions(XtWidgetToApplicationContext(w), actions, count);
}

namespace {
// The pointer leads to a local variable of VorAppSleep, which is still alive, as that function
// returns only after the flag has been cleared here.
void ClearFlag(XtPointer data, XtIntervalId*) { *static_cast<bool*>(data) = false; }
}  // namespace

void VorAppSleep(Widget w, VorSleepProc proc, int milliseconds) {
  // Calls proc again and again until the timeout clears the flag. Xt runs timeouts only while
  // events are being processed, so proc must do that; one that merely returns would keep the loop
  // going forever. The time is a minimum, since proc finishes its turn first.
  bool sleeping = true;
  XtIntervalId id = XtAppAddTimeOut(XtWidgetToApplicationContext(w), milliseconds, ClearFlag, &sleeping);
  while (sleeping) proc(w);
  (void)id;
}
