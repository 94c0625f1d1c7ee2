// XmHPanedWindow. Children are the panes first (in child order), then the
// private separators and sashes the paned window makes for them while its
// recursion flag is set. Layout works on "major" (along the panes) and
// "minor" (across them) so that one set of rules serves both orientations;
// every pane keeps a desired size and position that refiguring computes and
// committing applies.
#include <cctype>
#include <climits>

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <Xm/BaseClassP.h>
#include <Xm/SashP.h>
#include <Xm/SeparatoG.h>
#include <Xm/XmP.h>

#include "compat/vorclass.h"
#include "widgets/HPanedWP.h"
#include "widgets/PrimitiveP.h"

// Motif's own paned-window warning texts.
extern "C" {
extern char* _XmMsgPanedW_0000;
extern char* _XmMsgPanedW_0001;
extern char* _XmMsgPanedW_0002;
extern char* _XmMsgPanedW_0004;
extern char* _XmMsgPanedW_0005;
}

namespace {

// The casts are unchecked. PW needs the paned window itself and PI needs one of its children,
// because the constraint record hangs on the child and is laid out for this parent.
XmHPanedWindowPart& PW(Widget w) { return reinterpret_cast<XmHPanedWindowRec*>(w)->hpaned_window; }
XmHPanedWindowConstraintPart& PI(Widget c) {
  return reinterpret_cast<XmHPanedWindowConstraintRec*>(c->core.constraints)->hpaned;
}

bool Horizontal(Widget w) { return PW(w).orientation != XmVERTICAL; }
// Sizes here leave out the border, so code that needs the outer extent adds 2 * border_width.
// Passing the paned window twice, as in Minor(w, w), gives its own extent.
int Major(Widget pw, Widget c) { return Horizontal(pw) ? c->core.width : c->core.height; }
int Minor(Widget pw, Widget c) { return Horizontal(pw) ? c->core.height : c->core.width; }
int MajorMargin(Widget w) { return Horizontal(w) ? PW(w).margin_width : PW(w).margin_height; }
int MinorMargin(Widget w) { return Horizontal(w) ? PW(w).margin_height : PW(w).margin_width; }
// X does not accept a zero window size and a Dimension is an unsigned short, so -5 becomes 1 and
// 70000 becomes 65535 instead of wrapping round.
Dimension Dim(int v) { return static_cast<Dimension>(v < 1 ? 1 : v > USHRT_MAX ? USHRT_MAX : v); }
Position Pos(int v) { return static_cast<Position>(v < SHRT_MIN ? SHRT_MIN : v > SHRT_MAX ? SHRT_MAX : v); }

void Warn(Widget w, const char* message) { XmeWarning(w, const_cast<char*>(message)); }

// Moves and sizes a child by major and minor values.
void Configure(Widget pw, Widget c, int major, int minor, int majorSize, int minorSize) {
  if (Horizontal(pw))
    XtConfigureWidget(c, Pos(major), Pos(minor), Dim(majorSize), Dim(minorSize), c->core.border_width);
  else XtConfigureWidget(c, Pos(minor), Pos(major), Dim(minorSize), Dim(majorSize), c->core.border_width);
}

// The minimum is tested first, so it wins if the two limits should ever cross.
int Clamp(int v, const XmHPanedWindowConstraintPart& p) { return v < p.min ? p.min : v > p.max ? p.max : v; }

// ---- Resources -------------------------------------------------------------------

Cardinal InsertOrder(Widget child);

#define R VorResource
#define Off(field) XtOffsetOf(XmHPanedWindowRec, hpaned_window.field)
// A negative sash_indent, as in the default -10, is measured from the far edge; PlaceSash resolves
// it. Installing InsertOrder as insert_position is what keeps the panes ahead of the private
// children in the child list.
XtResource kResources[] = {
    R(XmNmarginWidth, XmCMarginWidth, XmRHorizontalDimension, sizeof(Dimension), Off(margin_width), XmRImmediate, 3),
    R(XmNmarginHeight, XmCMarginHeight, XmRVerticalDimension, sizeof(Dimension), Off(margin_height), XmRImmediate, 3),
    R(XmNspacing, XmCSpacing, XmRVerticalDimension, sizeof(Dimension), Off(spacing), XmRImmediate, 8),
    R(XmNrefigureMode, XmCBoolean, XmRBoolean, sizeof(Boolean), Off(refigure_mode), XmRImmediate, True),
    R(XmNseparatorOn, XmCSeparatorOn, XmRBoolean, sizeof(Boolean), Off(separator_on), XmRImmediate, True),
    R(XmNsashIndent, XmCSashIndent, XmRHorizontalPosition, sizeof(Position), Off(sash_indent), XmRImmediate, -10),
    R(XmNsashWidth, XmCSashWidth, XmRHorizontalDimension, sizeof(Dimension), Off(sash_width), XmRImmediate, 10),
    R(XmNsashHeight, XmCSashHeight, XmRVerticalDimension, sizeof(Dimension), Off(sash_height), XmRImmediate, 10),
    R(XmNsashShadowThickness, XmCShadowThickness, XmRHorizontalDimension, sizeof(Dimension), Off(sash_shadow_thickness),
      XmRImmediate, 2),
    {const_cast<char*>(XmNinsertPosition), const_cast<char*>(XmCInsertPosition), const_cast<char*>(XmRFunction),
     sizeof(XtOrderProc), XtOffsetOf(XmHPanedWindowRec, composite.insert_position), const_cast<char*>(XmRImmediate),
     reinterpret_cast<XtPointer>(InsertOrder)},
    R(XmNorientation, XmCOrientation, XmROrientation, sizeof(unsigned char), Off(orientation), XmRImmediate,
      XmHORIZONTAL),
};
XmSyntheticResource kSynResources[] = {
    VorHorizontalPixels(XmNmarginWidth, Off(margin_width)),
    VorVerticalPixels(XmNmarginHeight, Off(margin_height)),
    VorVerticalPixels(XmNspacing, Off(spacing)),
    {const_cast<char*>(XmNsashIndent), sizeof(Position), Off(sash_indent), XmeFromVerticalPixels, XmeToVerticalPixels},
    VorHorizontalPixels(XmNsashWidth, Off(sash_width)),
    VorVerticalPixels(XmNsashHeight, Off(sash_height)),
    VorHorizontalPixels(XmNsashShadowThickness, Off(sash_shadow_thickness)),
};
#undef Off
#define Off(field) XtOffsetOf(XmHPanedWindowConstraintRec, hpaned.field)
// A pane with the default limits may take 1 to 1000 pixels along the major axis. A position_index
// of -1 asks for a place after the existing panes.
XtResource kConstraints[] = {
    R(XmNallowResize, XmCBoolean, XmRBoolean, sizeof(Boolean), Off(allow_resize), XmRImmediate, False),
    R(XmNpaneMinimum, XmCPaneMinimum, XmRVerticalDimension, sizeof(Dimension), Off(min), XmRImmediate, 1),
    R(XmNpaneMaximum, XmCPaneMaximum, XmRVerticalDimension, sizeof(Dimension), Off(max), XmRImmediate, 1000),
    R(XmNskipAdjust, XmCBoolean, XmRBoolean, sizeof(Boolean), Off(skip_adjust), XmRImmediate, False),
    R(XmNpositionIndex, XmCPositionIndex, XmRShort, sizeof(short), Off(position_index), XmRImmediate, -1),
};
XmSyntheticResource kSynConstraints[] = {
    VorVerticalPixels(XmNpaneMinimum, Off(min)),
    VorVerticalPixels(XmNpaneMaximum, Off(max)),
};
#undef Off
#undef R

// ---- Pane lists ------------------------------------------------------------------

Cardinal LeadingPanes(Widget w) {
  // Counting stops at the first child that is not a pane, so the result is the number of panes
  // only as long as the children stay ordered with the panes in front.
  CompositeWidget cw = reinterpret_cast<CompositeWidget>(w);
  Cardinal n = 0;
  while (n < cw->composite.num_children && PI(cw->composite.children[n]).is_pane) ++n;
  return n;
}

// Gives the slot for a child about to enter the list. With three panes, index 1 gives slot 1,
// while -1 or 7 gives slot 3, just behind the last pane. Separators and sashes carry -1 and so
// land behind the panes too.
Cardinal InsertOrder(Widget child) {
  Widget w = XtParent(child);
  Cardinal panes = LeadingPanes(w);
  short index = PI(child).position_index;
  return index >= 0 && static_cast<Cardinal>(index) < panes ? static_cast<Cardinal>(index) : panes;
}

// The managed children in child order; the pane count is the managed panes
// before the first managed non-pane.
void RebuildManaged(Widget w) {
  // The layout code reads this cached list and not the child list, so it has to be rebuilt after
  // children are managed, unmanaged or reordered and before sizes are worked out.
  XmHPanedWindowPart& p = PW(w);
  CompositeWidget cw = reinterpret_cast<CompositeWidget>(w);
  int managed = 0;
  for (Cardinal i = 0; i < cw->composite.num_children; ++i)
    if (XtIsManaged(cw->composite.children[i])) ++managed;
  // Capacity grows in steps of ten and does not shrink: 12 managed children turn 10 slots into 20.
  // Counting first means the fill loop below cannot run past the array.
  if (managed > p.num_slots) {
    while (p.num_slots < managed) p.num_slots = static_cast<short>(p.num_slots + 10);
    p.managed_children = reinterpret_cast<WidgetList>(
        XtRealloc(reinterpret_cast<char*>(p.managed_children), sizeof(Widget) * static_cast<Cardinal>(p.num_slots)));
  }
  int n = 0;
  for (Cardinal i = 0; i < cw->composite.num_children; ++i)
    if (XtIsManaged(cw->composite.children[i])) p.managed_children[n++] = cw->composite.children[i];
  p.num_managed_children = static_cast<short>(n);
  short panes = 0;
  while (panes < n && PI(p.managed_children[panes]).is_pane) ++panes;
  p.pane_count = panes;
}

// Drops sizes that were computed but not committed and starts again from what the panes really
// have. It works on the cached list, so that must be current.
void ResetDesired(Widget w) {
  XmHPanedWindowPart& p = PW(w);
  for (int i = 0; i < p.pane_count; ++i) PI(p.managed_children[i]).dsize = Major(w, p.managed_children[i]);
}

// Adds up the extent the desired sizes ask for. The loop adds a spacing after the last pane as
// well, which the return takes off again. Panes of 100 and 50 without borders, spacing 8 and
// margin 3 need 100 + 8 + 50 + 6 = 164.
int NeededMajor(Widget w) {
  XmHPanedWindowPart& p = PW(w);
  int used = 0;
  for (int i = 0; i < p.pane_count; ++i) {
    Widget c = p.managed_children[i];
    used += PI(c).dsize + p.spacing + 2 * c->core.border_width;
  }
  return used + 2 * MajorMargin(w) - (p.pane_count ? p.spacing : 0);
}

// ---- Flip GC and track lines -------------------------------------------------------

void ClipFlipGC(Widget w) {
  // The flip GC draws through child windows, so the managed sashes are cut out of its clip region;
  // otherwise track lines would invert the sashes as well. The clip holds sash positions, so it
  // must be renewed whenever they move, which CommitNewLocations does at its end.
  XmHPanedWindowPart& p = PW(w);
  if (!p.flip_gc || !XtIsRealized(w)) return;
  Region region = XCreateRegion();
  XRectangle all = {0, 0, w->core.width, w->core.height};
  XUnionRectWithRegion(&all, region, region);
  CompositeWidget cw = reinterpret_cast<CompositeWidget>(w);
  for (Cardinal i = 0; i < cw->composite.num_children; ++i) {
    Widget c = cw->composite.children[i];
    if (!XmIsSash(c) || !XtIsManaged(c)) continue;
    Region sash = XCreateRegion();
    XRectangle r = {c->core.x, c->core.y, static_cast<unsigned short>(c->core.width + 2 * c->core.border_width),
                    static_cast<unsigned short>(c->core.height + 2 * c->core.border_width)};
    XUnionRectWithRegion(&r, sash, sash);
    XSubtractRegion(region, sash, region);
    XDestroyRegion(sash);
  }
  // XSetRegion copies the region into the GC, so the region can be destroyed straight away.
  XSetRegion(XtDisplay(w), p.flip_gc, region);
  XDestroyRegion(region);
}

// Replaces the GC for the track lines, and leaves it null while the widget has no window; DrawLine
// and ClipFlipGC both accept that. Realize calls it once the window exists, SetValues when the
// background changes.
void MakeFlipGC(Widget w) {
  XmHPanedWindowPart& p = PW(w);
  if (p.flip_gc) XFreeGC(XtDisplay(w), p.flip_gc);
  p.flip_gc = nullptr;
  if (!XtIsRealized(w)) return;
  XGCValues values;
  // Inverting makes drawing its own undo: the same line drawn a second time restores the pixels.
  // IncludeInferiors lets the line show across the pane windows instead of being clipped by them.
  values.function = GXinvert;
  values.foreground = w->core.background_pixel;
  values.subwindow_mode = IncludeInferiors;
  Screen* screen = XtScreen(w);
  Drawable on = RootWindowOfScreen(screen);
  Pixmap scratch = 0;
  // A GC can be used only with drawables of the depth it was created for. If the widget's depth is
  // not that of the root window, a 1 by 1 pixmap of the right depth stands in; the GC stays valid
  // after the pixmap is freed.
  if (static_cast<int>(w->core.depth) != DefaultDepthOfScreen(screen))
    on = scratch = XCreatePixmap(XtDisplay(w), on, 1, 1, w->core.depth);
  p.flip_gc = XCreateGC(XtDisplay(w), on, GCFunction | GCForeground | GCSubwindowMode, &values);
  if (scratch) XFreePixmap(XtDisplay(w), scratch);
  ClipFlipGC(w);
}

// Falls back to 2 when the pane has no managed separator, so the track line offset stays defined
// with separators turned off.
int SeparatorThickness(Widget w, Widget pane) {
  Widget s = PI(pane).separator;
  return s && XtIsManaged(s) ? Major(w, s) : 2;
}

// Toggles a line across the full minor extent, so calls must come in pairs at the same place for
// the screen to end up unchanged.
void DrawLine(Widget w, int at) {
  if (!PW(w).flip_gc) return;
  if (Horizontal(w)) XDrawLine(XtDisplay(w), XtWindow(w), PW(w).flip_gc, at, 0, at, w->core.height);
  else XDrawLine(XtDisplay(w), XtWindow(w), PW(w).flip_gc, 0, at, w->core.width, at);
}

// Shows where the dividers would go during a drag. Pane 0 is left out because no divider lies
// before it. olddpos remembers what is on the screen, with -99 meaning nothing drawn, and panes
// whose position did not change are skipped, since redrawing would erase their line.
void DrawTrackLines(Widget w) {
  XmHPanedWindowPart& p = PW(w);
  for (int i = 1; i < p.pane_count; ++i) {
    Widget c = p.managed_children[i];
    XmHPanedWindowConstraintPart& pi = PI(c);
    if (pi.olddpos == pi.dpos) continue;
    Widget before = p.managed_children[i - 1];
    // The line belongs in the gap before the pane. With a separator 2 thick and spacing 8 the
    // offset is 5, so a pane starting at 120 gets its line at 115.
    int offset = (SeparatorThickness(w, before) + p.spacing) / 2;
    if (pi.olddpos != -99) DrawLine(w, pi.olddpos - offset);
    DrawLine(w, pi.dpos - offset);
    pi.olddpos = pi.dpos;
  }
}

// Draws the remembered lines once more, which removes them. The offset must be the one
// DrawTrackLines used, so this has to run before spacing or separators change.
void EraseTrackLines(Widget w) {
  XmHPanedWindowPart& p = PW(w);
  for (int i = 1; i < p.pane_count; ++i) {
    Widget c = p.managed_children[i];
    XmHPanedWindowConstraintPart& pi = PI(c);
    if (pi.olddpos == -99) continue;
    DrawLine(w, pi.olddpos - (SeparatorThickness(w, p.managed_children[i - 1]) + p.spacing) / 2);
    pi.olddpos = -99;
  }
}

// ---- Layout ----------------------------------------------------------------------

void AssignPositions(Widget w) {
  // Positions are a running sum of the desired sizes. With margin 3, spacing 8 and borderless
  // panes of 100 and 50, the panes start at 3 and 111.
  XmHPanedWindowPart& p = PW(w);
  int at = MajorMargin(w);
  for (int i = 0; i < p.pane_count; ++i) {
    Widget c = p.managed_children[i];
    PI(c).dpos = Pos(at);
    at += PI(c).dsize + p.spacing + 2 * c->core.border_width;
  }
}

// Direction 'U' works towards the first pane (the panes after the index
// give or take first), 'L' towards the last.
void RefigureLocations(Widget w, int index, char direction, bool request, bool skip) {
  // Fits the desired sizes into the window's present size and then derives positions; no window is
  // touched until CommitNewLocations. With refigure_mode off it returns before clamping, so sizes
  // and positions stay as the caller left them.
  XmHPanedWindowPart& p = PW(w);
  const int panes = p.pane_count;
  if (panes == 0 || !p.refigure_mode) return;
  const int size = Horizontal(w) ? w->core.width : w->core.height;
  // Limits are applied before the total is taken, so the difference to distribute already counts
  // what clamping added or removed.
  for (int i = 0; i < panes; ++i) {
    XmHPanedWindowConstraintPart& pi = PI(p.managed_children[i]);
    pi.dsize = Clamp(pi.dsize, pi);
  }
  int used = NeededMajor(w);
  if (index < 0) index = 0;
  if (index >= panes) index = panes - 1;
  int at = index;
  // For 'U' the pane at index is passed over at first, because it may be the one just enlarged;
  // its followers give way instead. If it is the last pane there are none, and the walk starts on
  // the pane itself.
  if (direction == 'U' && index != panes - 1) ++at;
  const int start = direction == 'U' ? 1 : -1;
  int step = start;
  // The loop ends as soon as the total fits. The pass limit ends it when the panes' limits make a
  // fit impossible, for instance when the maxima add up to less than the window.
  for (int pass = 0; used != size && pass < 9 * panes; ++pass) {
    Widget c = p.managed_children[at];
    XmHPanedWindowConstraintPart& pi = PI(c);
    // skip_adjust protects a pane only while the walk goes in its first direction. After the turn
    // such panes are adjusted too, and with skip set the resource is ignored from the start.
    if (!pi.skip_adjust || skip || step != start) {
      int old = pi.dsize;
      // One pane is offered the whole difference, and what Clamp refuses passes to the next. Three
      // panes of 100 that just fit, the first then set to 130 with index 0 and 'U', leave 30 too
      // much: the second drops to 70, the third keeps 100.
      if (used < size) pi.dsize += size - used;
      else if (used - size < pi.dsize) pi.dsize -= used - size;
      else pi.dsize = 1;
      pi.dsize = Clamp(pi.dsize, pi);
      used += pi.dsize - old;
    }
    at += step;
    // Running off either end turns the walk round to the other side of index. This is a loop
    // because with index at an edge the new place can be outside as well, which takes a second
    // turn.
    while (at < 0 || at >= panes) {
      step = -step;
      // Back in the first direction means both sides have been tried. With request set the result
      // is accepted here even if it does not fit.
      if (step == start) {
        AssignPositions(w);
        if (request) return;
        // Nothing else gave enough room, so the pane at index is cut without regard to its
        // minimum, down to 1 at worst. That brings the total to the window size if the pane is
        // large enough.
        if (used > size) {
          XmHPanedWindowConstraintPart& first = PI(p.managed_children[index]);
          int old = first.dsize;
          first.dsize = used - size < first.dsize ? first.dsize - (used - size) : 1;
          used += first.dsize - old;
        }
      }
      at = index + step;
      // Pane 0 has nothing before it, so the walk towards the first pane uses pane 0 itself
      // instead of turning away with no pane tried.
      if (index == 0 && step < 0) at = index;
    }
  }
  AssignPositions(w);
}

void PlaceSash(Widget w, Widget pane) {
  XmHPanedWindowPart& p = PW(w);
  Widget sash = PI(pane).sash;
  if (!sash || !XtIsManaged(sash)) return;
  const int minorSize = Minor(w, w);
  const int sashMinor = Minor(w, sash), sashMajor = Major(w, sash);
  // A negative indent counts back from the far edge: with extent 100, indent -10 and a borderless
  // sash of 10 the sash starts at 80. A place that would not fit falls back to 0.
  int minor = p.sash_indent >= 0 ? p.sash_indent : minorSize + p.sash_indent - sashMinor - 2 * sash->core.border_width;
  if (minor < 0 || minor > minorSize - sashMinor) minor = 0;
  const XmHPanedWindowConstraintPart& pi = PI(pane);
  // Centres the sash on the gap behind the pane. A borderless pane at 3 with size 100, spacing 8
  // and a sash of 10 give 3 + 100 + 4 - 5 = 102, so the sash covers the gap from 103 to 110 with a
  // pixel to spare on either side.
  int major =
      pi.dpos + pi.dsize + 2 * pane->core.border_width + p.spacing / 2 - sashMajor / 2 - sash->core.border_width;
  Position x = Pos(Horizontal(w) ? major : minor), y = Pos(Horizontal(w) ? minor : major);
  if (!XtIsRealized(sash)) {
    XtMoveWidget(sash, x, y);
    return;
  }
  // Once there is a window, one X request both moves the sash and raises it above the panes. This
  // goes past the Intrinsics, so the core position must be updated by hand to stay in step with
  // the window.
  sash->core.x = x;
  sash->core.y = y;
  XWindowChanges changes;
  changes.x = x;
  changes.y = y;
  changes.stack_mode = Above;
  XConfigureWindow(XtDisplay(w), XtWindow(sash), CWX | CWY | CWStackMode, &changes);
}

// Applies the desired sizes and positions to panes, separators and sashes. instigator is a pane
// whose own geometry request is being granted; GeometryManager has already placed it, so it is not
// configured again. Other callers pass null.
void CommitNewLocations(Widget w, Widget instigator) {
  XmHPanedWindowPart& p = PW(w);
  const int minorSize = Minor(w, w);
  for (int i = 0; i < p.pane_count; ++i) {
    Widget c = p.managed_children[i];
    const XmHPanedWindowConstraintPart& pi = PI(c);
    if (c != instigator)
      Configure(w, c, pi.dpos, MinorMargin(w), pi.dsize, minorSize - 2 * (c->core.border_width + MinorMargin(w)));
    // The separator spans the full minor extent, margins included, and is centred in the gap by
    // the same sum that PlaceSash uses, so the two line up.
    if (Widget s = pi.separator; s && XtIsManaged(s)) {
      int major =
          pi.dpos + pi.dsize + 2 * c->core.border_width + p.spacing / 2 - Major(w, s) / 2 - s->core.border_width;
      Configure(w, s, major, 0, Major(w, s), minorSize);
    }
    PlaceSash(w, c);
  }
  // Comes last because the clip is built from the sash positions just set.
  ClipFlipGC(w);
}

// ---- Sashes ----------------------------------------------------------------------

bool Adjustable(Widget pane) { return PI(pane).min != PI(pane).max; }

// The sash's pane, the first adjustable pane after it (or the last pane)
// and the sash's pane or the nearest earlier adjustable one.
int FindAdjustedPanes(Widget w, Widget sash) {
  XmHPanedWindowPart& p = PW(w);
  // The sash field is a link in both directions: on a pane it names the sash, on a sash it names
  // the pane. position is the index among managed panes that ChangeManaged assigned.
  Widget pane = PI(sash).sash;
  int index = pane ? PI(pane).position : 0;
  // bottom_pane is null only when there are no panes, as the last one serves even if its size is
  // fixed. top_pane stays null if no pane from index back to the first is adjustable.
  p.bottom_pane = p.pane_count ? p.managed_children[p.pane_count - 1] : nullptr;
  for (int i = index + 1; i < p.pane_count; ++i)
    if (Adjustable(p.managed_children[i])) {
      p.bottom_pane = p.managed_children[i];
      break;
    }
  p.top_pane = nullptr;
  for (int i = index; i >= 0 && i < p.pane_count; --i)
    if (Adjustable(p.managed_children[i])) {
      p.top_pane = p.managed_children[i];
      break;
    }
  return index;
}

// Carries out the key presses that SashAction gathered as a single layout. A negative count grows
// the pane below or to the right of the sash, a positive one the pane before it: -3 turns a
// following pane of 50 into 53 and takes the 3 from the panes before.
void KeyTimeout(XtPointer closure, XtIntervalId*) {
  Widget w = static_cast<Widget>(closure);
  XmHPanedWindowPart& p = PW(w);
  p.key_timer = 0;
  if (!p.key_sash || p.pane_count == 0) {
    p.increment_count = 0;
    return;
  }
  // The panes are looked up now and not at the key press, since children may have been managed or
  // reordered in between.
  int index = FindAdjustedPanes(w, p.key_sash);
  ResetDesired(w);
  if (p.increment_count < 0 && p.bottom_pane) {
    XmHPanedWindowConstraintPart& b = PI(p.bottom_pane);
    b.dsize = Major(w, p.bottom_pane) - p.increment_count;
    if (b.dsize < 1) b.dsize = 1;
    RefigureLocations(w, index, 'L', false, true);
    CommitNewLocations(w, nullptr);
  } else if (p.increment_count > 0 && p.top_pane) {
    XmHPanedWindowConstraintPart& t = PI(p.top_pane);
    t.dsize = Major(w, p.top_pane) + p.increment_count;
    if (t.dsize < 1) t.dsize = 1;
    RefigureLocations(w, index, 'U', false, true);
    CommitNewLocations(w, nullptr);
  }
  p.increment_count = 0;
}

// The sash callback for both keyboard and pointer. Keys are gathered for KeyTimeout; pointer
// actions arrive as a start, any number of moves and a commit, and share start_loc, top_pane and
// bottom_pane between calls.
void SashAction(Widget sash, XtPointer closure, XtPointer call) {
  Widget w = static_cast<Widget>(closure);
  XmHPanedWindowPart& p = PW(w);
  auto* data = static_cast<SashCallData>(call);
  if (!data || data->num_params == 0) {
    Warn(w, _XmMsgPanedW_0004);
    return;
  }
  XEvent* event = data->event;
  if (event && event->type == KeyPress) {
    if (data->num_params < 3) {
      Warn(w, _XmMsgPanedW_0004);
      return;
    }
    // For keys the second parameter gives the step, 10 if it begins with L and 1 otherwise, and
    // the third the direction. Directions beginning with U, Le or Fi count down, others count up.
    int increment = toupper(static_cast<unsigned char>(data->params[1][0])) == 'L' ? 10 : 1;
    const char* way = data->params[2];
    bool decrease =
        toupper(static_cast<unsigned char>(way[0])) == 'U' || !strncasecmp(way, "Le", 2) || !strncasecmp(way, "Fi", 2);
    // Only the first key of a burst starts the timer; later ones just add to the count. Three
    // small steps upwards within the multi-click time give -3 and one layout instead of three.
    bool first = p.increment_count == 0 && !p.key_timer;
    p.increment_count = static_cast<short>(p.increment_count + (decrease ? -increment : increment));
    p.key_sash = sash;
    if (first)
      p.key_timer = XtAppAddTimeOut(XtWidgetToApplicationContext(w),
                                    static_cast<unsigned long>(XtGetMultiClickTime(XtDisplay(w))), KeyTimeout, w);
    return;
  }
  if (event && event->type == KeyRelease) return;
  // Root coordinates do not depend on which window reported the event. An event that carries no
  // pointer position leaves loc at start_loc, so a move then has a delta of 0.
  int loc = p.start_loc;
  if (event && (event->type == ButtonPress || event->type == ButtonRelease))
    loc = Horizontal(w) ? event->xbutton.x_root : event->xbutton.y_root;
  else if (event && event->type == MotionNotify) loc = Horizontal(w) ? event->xmotion.x_root : event->xmotion.y_root;
  switch (toupper(static_cast<unsigned char>(data->params[0][0]))) {
    case 'S':
      // Start fixes the panes for the whole drag and marks the track lines as not drawn, so the
      // first move draws them without trying to erase older ones.
      FindAdjustedPanes(w, sash);
      p.start_loc = loc;
      for (int i = 0; i < p.pane_count; ++i) PI(p.managed_children[i]).olddpos = -99;
      break;
    case 'M': {
      if (!p.bottom_pane) break;
      Widget pane = PI(sash).sash;
      int index = pane ? PI(pane).position : 0;
      // The windows keep their sizes during a drag, so each move starts from those and applies the
      // full distance from the start. From 200, a pointer at 230 makes a top pane of 100 want 130,
      // and one at 210 then makes it 110, without error building up.
      ResetDesired(w);
      int delta = loc - p.start_loc;
      if (delta > 0 && p.top_pane) {
        XmHPanedWindowConstraintPart& t = PI(p.top_pane);
        t.dsize = Major(w, p.top_pane) + delta;
        if (t.dsize < 1) t.dsize = 1;
        RefigureLocations(w, index, 'U', false, true);
      } else {
        XmHPanedWindowConstraintPart& b = PI(p.bottom_pane);
        b.dsize = Major(w, p.bottom_pane) - delta;
        if (b.dsize < 1) b.dsize = 1;
        RefigureLocations(w, index, 'L', false, true);
      }
      DrawTrackLines(w);
      break;
    }
    case 'C':
      // The lines go first, while the separators and panes they were drawn over are still in
      // place; moving the windows first would leave inverted pixels behind.
      EraseTrackLines(w);
      CommitNewLocations(w, nullptr);
      break;
    default: Warn(w, _XmMsgPanedW_0005);
  }
}

// ---- Children ---------------------------------------------------------------------

// A separator and a sash for a pane that has none yet.
void MakeSeparator(Widget w, Widget pane) {
  XmHPanedWindowPart& p = PW(w);
  // While the flag is set, InsertChild and ConstraintInitialize treat the new child as private and
  // ChangeManaged returns at once. The earlier value is put back, not cleared, because the caller
  // may have the flag set already.
  bool was = p.recursively_called;
  p.recursively_called = True;
  Arg args[8];
  Cardinal n = 0;
  // The increment stands outside because XtSetArg is a macro that may evaluate its first argument
  // more than once.
  XtSetArg(args[n], Horizontal(w) ? XmNheight : XmNwidth, Minor(w, w) > 0 ? Minor(w, w) : 1), n++;
  XtSetArg(args[n], XmNborderWidth, 0), n++;
  XtSetArg(args[n], XmNhighlightThickness, 0), n++;
  XtSetArg(args[n], XmNseparatorType, XmSHADOW_ETCHED_IN), n++;
  XtSetArg(args[n], XmNmargin, 0), n++;
  XtSetArg(args[n], XmNorientation, Horizontal(w) ? XmVERTICAL : XmHORIZONTAL), n++;
  XtSetArg(args[n], XmNnavigationType, XmNONE), n++;
  PI(pane).separator = XtCreateWidget("separator", xmSeparatorGadgetClass, w, args, n);
  p.recursively_called = was;
}

void MakeSash(Widget w, Widget pane) {
  XmHPanedWindowPart& p = PW(w);
  bool was = p.recursively_called;
  p.recursively_called = True;
  // The list can live on the stack, as the Intrinsics copy it when the sash is created. The null
  // entry ends it.
  XtCallbackRec callbacks[] = {{SashAction, w}, {nullptr, nullptr}};
  Arg args[6];
  Cardinal n = 0;
  XtSetArg(args[n], XmNwidth, p.sash_width), n++;
  XtSetArg(args[n], XmNheight, p.sash_height), n++;
  XtSetArg(args[n], XmNshadowThickness, p.sash_shadow_thickness), n++;
  XtSetArg(args[n], XmNcallback, callbacks), n++;
  // The sash sizes are already held in pixels, so the sash must not take them for values in an
  // inherited unit and convert them again.
  XtSetArg(args[n], XmNunitType, XmPIXELS), n++;
  Widget sash = XtCreateWidget("sash", xmSashWidgetClass, w, args, n);
  PI(pane).sash = sash;
  // Must follow creation, because InsertChild clears this field while the sash is being made.
  PI(sash).sash = pane;
  p.recursively_called = was;
}

// The manager's method puts the child in the list through InsertOrder. A pane then gets its
// separator and sash at once, managed later by ChangeManaged, whereas a child made with the
// recursion flag set is only marked as private.
void InsertChild(Widget child) {
  Widget w = XtParent(child);
  XmHPanedWindowPart& p = PW(w);
  (*reinterpret_cast<CompositeWidgetClass>(xmManagerWidgetClass)->composite_class.insert_child)(child);
  XmHPanedWindowConstraintPart& c = PI(child);
  if (p.recursively_called) {
    c.is_pane = False;
    c.sash = c.separator = nullptr;
    return;
  }
  // Has to precede MakeSeparator and MakeSash. InsertOrder counts the leading panes, so with the
  // flag still false the private children would be put in front of this pane.
  c.is_pane = True;
  MakeSeparator(w, child);
  MakeSash(w, child);
  // A pane that states no navigation type becomes a tab group, so keyboard traversal can move from
  // pane to pane; a type the application chose is kept.
  unsigned char navigation = XmNONE;
  XtVaGetValues(child, XmNnavigationType, &navigation, nullptr);
  if (navigation == XmNONE) XtVaSetValues(child, XmNnavigationType, XmTAB_GROUP, nullptr);
  CompositeWidget cw = reinterpret_cast<CompositeWidget>(w);
  Cardinal at = 0;
  while (at < cw->composite.num_children && cw->composite.children[at] != child) ++at;
  // An insertion shifts the panes behind it, so the indices are written afresh from the list. As
  // panes lead the list, a pane's slot is also its number among the panes.
  if (at != cw->composite.num_children)
    for (Cardinal i = 0; i < cw->composite.num_children; ++i)
      PI(cw->composite.children[i]).position_index = PI(cw->composite.children[i]).is_pane ? static_cast<short>(i) : -1;
}

// Corrects a minimum and maximum, warning as Motif's paned window does.
bool ValidateRange(Widget w, XmHPanedWindowConstraintPart& c) {
  // The result says whether the values were acceptable as given. ConstraintInitialize keeps the
  // corrected values, for example a maximum of 0 with minimum 5 becoming 6, while
  // ConstraintSetValues goes back to the old pair on false.
  bool ok = true;
  if (c.min == 0) {
    Warn(w, _XmMsgPanedW_0000);
    c.min = 1;
    ok = false;
  }
  if (c.max == 0) {
    Warn(w, _XmMsgPanedW_0001);
    c.max = static_cast<Dimension>(c.min + 1);
    ok = false;
  }
  if (c.max < c.min) {
    Warn(w, _XmMsgPanedW_0002);
    c.max = static_cast<Dimension>(c.min + 1);
    ok = false;
  }
  return ok;
}

void ConstraintInitialize(Widget, Widget child, ArgList, Cardinal*) {
  Widget w = XtParent(child);
  XmHPanedWindowConstraintPart& c = PI(child);
  // Private children go behind the panes even if the resource database sets a position index for
  // them.
  if (PW(w).recursively_called) c.position_index = -1;
  c.is_pane = False;
  c.sash = c.separator = nullptr;
  c.position = 0;
  c.dpos = c.olddpos = 0;
  // The limits must be in order before Clamp uses them below.
  ValidateRange(w, c);
  c.dsize = Major(w, child);
  if (XtIsManaged(child)) {
    int size = Clamp(Major(w, child), c);
    if (Horizontal(w)) XtResizeWidget(child, Dim(size), child->core.height, child->core.border_width);
    else XtResizeWidget(child, child->core.width, Dim(size), child->core.border_width);
  }
}

// The separator and sash live and die with their pane. When the whole paned window goes, the
// Intrinsics destroy its children themselves, so nothing is done here.
void ConstraintDestroy(Widget child) {
  XmHPanedWindowConstraintPart& c = PI(child);
  if (!c.is_pane) return;
  Widget w = XtParent(child);
  if (w->core.being_destroyed) return;
  if (c.sash && !c.sash->core.being_destroyed) XtDestroyWidget(c.sash);
  if (c.separator && !c.separator->core.being_destroyed) XtDestroyWidget(c.separator);
  c.sash = c.separator = nullptr;
}

// Runs when the managed set or the pane order changes: it decides which separators and sashes
// show, asks the parent for a fitting size and lays the panes out in the size obtained.
void ChangeManaged(Widget w) {
  XmHPanedWindowPart& p = PW(w);
  // Managing the private children below calls this method again through the Intrinsics; the flag
  // ends those inner calls.
  if (p.recursively_called) return;
  p.recursively_called = True;
  RebuildManaged(w);
  int largestMinor = 0, largestBorder = 0, total = 0;
  for (int i = 0; i < p.pane_count; ++i) {
    Widget c = p.managed_children[i];
    if (Minor(w, c) + c->core.border_width > largestMinor + largestBorder) {
      largestMinor = Minor(w, c);
      largestBorder = c->core.border_width;
    }
    int size = Clamp(Major(w, c), PI(c));
    if (size != Major(w, c)) {
      if (Horizontal(w)) XtResizeWidget(c, Dim(size), c->core.height, c->core.border_width);
      else XtResizeWidget(c, c->core.width, Dim(size), c->core.border_width);
    }
    total += size + 2 * c->core.border_width;
  }
  // The last managed pane has nothing behind it to divide from, so it shows neither separator nor
  // sash.
  Widget last = p.pane_count ? p.managed_children[p.pane_count - 1] : nullptr;
  CompositeWidget cw = reinterpret_cast<CompositeWidget>(w);
  for (Cardinal i = 0; i < cw->composite.num_children; ++i) {
    Widget c = cw->composite.children[i];
    XmHPanedWindowConstraintPart& pi = PI(c);
    // Unmanaged panes are visited too, so that their separators and sashes are hidden along with
    // them.
    if (!pi.is_pane) continue;
    // The pane gets its window before the sash is raised, which leaves the sash on top.
    if (XtIsRealized(w) && XtIsManaged(c)) XtRealizeWidget(c);
    pi.dsize = Major(w, c);
    // Evens out the outer extent across different borders. If the largest pane is 100 with border
    // 2, a borderless pane gets 104, and both take up 104.
    int minor = largestMinor + 2 * (largestBorder - c->core.border_width);
    if (Horizontal(w)) XtResizeWidget(c, c->core.width, Dim(minor), c->core.border_width);
    else XtResizeWidget(c, Dim(minor), c->core.height, c->core.border_width);
    if (XtIsManaged(c) && c != last) {
      if (pi.separator && p.separator_on) {
        XtManageChild(pi.separator);
        // The separator is made as a gadget, which has no window of its own to raise, hence the
        // widget test.
        if (XtIsRealized(pi.separator) && XtIsWidget(pi.separator)) XRaiseWindow(XtDisplay(w), XtWindow(pi.separator));
      } else if (pi.separator) {
        XtUnmanageChild(pi.separator);
      }
      if (pi.sash && Adjustable(c)) {
        XtManageChild(pi.sash);
        if (XtIsRealized(pi.sash)) XRaiseWindow(XtDisplay(w), XtWindow(pi.sash));
      } else if (pi.sash) {
        XtUnmanageChild(pi.sash);
      }
    } else {
      if (pi.sash) XtUnmanageChild(pi.sash);
      if (pi.separator) XtUnmanageChild(pi.separator);
    }
  }
  // The loop changed which private children are managed, so the cached list is stale. The
  // positions given next are the indices the sash code and GeometryManager start from.
  RebuildManaged(w);
  for (int i = 0; i < p.pane_count; ++i) PI(p.managed_children[i]).position = i;
  int minorWanted = largestMinor + 2 * (MinorMargin(w) + largestBorder);
  int majorWanted = total + p.spacing * (p.pane_count > 0 ? p.pane_count - 1 : 0) + 2 * MajorMargin(w);
  Dimension width = Dim(Horizontal(w) ? majorWanted : minorWanted);
  Dimension height = Dim(Horizontal(w) ? minorWanted : majorWanted);
  Dimension gotWidth = 0, gotHeight = 0;
  XtGeometryResult result = XtMakeResizeRequest(w, width, height, &gotWidth, &gotHeight);
  // A compromise is accepted by asking again for exactly the offered size.
  if (result == XtGeometryAlmost) result = XtMakeResizeRequest(w, gotWidth, gotHeight, nullptr, nullptr);
  if (result == XtGeometryNo && (Horizontal(w) ? gotWidth : gotHeight) != (Horizontal(w) ? width : height))
    p.resize_at_realize = False;
  // The layout starts from real sizes and fits them to whatever the parent granted. Before
  // realization this is left to Realize.
  ResetDesired(w);
  if (XtIsRealized(w)) {
    RefigureLocations(w, 0, 'U', false, false);
    CommitNewLocations(w, nullptr);
  }
  // The flag was false on entry, or the guard above would have returned, so clearing it restores
  // it.
  p.recursively_called = False;
}

// Answers a child's request for a new size. The minor size is settled first, then the major one,
// both possibly by asking this widget's own parent; a plain yes also rearranges the other panes.
XtGeometryResult GeometryManager(Widget child, XtWidgetGeometry* request, XtWidgetGeometry* reply) {
  Widget w = XtParent(child);
  XmHPanedWindowPart& p = PW(w);
  XmHPanedWindowConstraintPart& c = PI(child);
  // Private children, and panes not yet numbered, get what they ask for with no layout. Negative
  // positions and zero sizes in the request are passed over.
  if (!c.is_pane || c.position_index == -1) {
    if (c.is_pane) {
      CompositeWidget cw = reinterpret_cast<CompositeWidget>(w);
      for (Cardinal i = 0; i < cw->composite.num_children; ++i)
        if (cw->composite.children[i] == child) c.position_index = static_cast<short>(i);
    }
    if ((request->request_mode & CWX) && request->x >= 0) child->core.x = request->x;
    if ((request->request_mode & CWY) && request->y >= 0) child->core.y = request->y;
    if ((request->request_mode & CWWidth) && request->width) child->core.width = request->width;
    if ((request->request_mode & CWHeight) && request->height) child->core.height = request->height;
    return XtGeometryYes;
  }
  const bool horizontal = Horizontal(w);
  const XtGeometryMask majorBit = horizontal ? CWWidth : CWHeight, minorBit = horizontal ? CWHeight : CWWidth;
  // Once realized, a pane may change its size only with allow_resize set. A request for a position
  // alone is refused, since positions follow from the layout.
  if ((XtIsRealized(w) && !c.allow_resize) || !(request->request_mode & (CWWidth | CWHeight))) return XtGeometryNo;
  const bool queryOnly = request->request_mode & XtCWQueryOnly;
  // A size request that also names a position can at best be a compromise, so it is not granted
  // outright.
  bool almost = request->request_mode & (CWX | CWY);
  const int reqMajor = horizontal ? request->width : request->height;
  const int reqMinor = horizontal ? request->height : request->width;
  int replyMajor = Major(w, child), replyMinor = Minor(w, child);
  if (request->request_mode & minorBit) {
    RebuildManaged(w);
    int extent = 0, border = 0;
    for (int i = 0; i < p.pane_count; ++i) {
      Widget pane = p.managed_children[i];
      if (Minor(w, pane) + pane->core.border_width > extent + border) {
        extent = Minor(w, pane);
        border = pane->core.border_width;
      }
    }
    // Panes share one minor extent, so a pane cannot become smaller across than the largest of
    // them; that extent is offered instead.
    if (reqMinor < extent) {
      replyMinor = extent;
      almost = true;
    } else {
      // The parent is asked for the pane's extent plus borders and margins: 50 with border 1 and
      // margin 3 asks for 58. An offer is turned back into a pane size by taking the same 8 off.
      int margins = 2 * (border + MinorMargin(w));
      XtWidgetGeometry ask = {}, answer = {};
      ask.request_mode = minorBit | (queryOnly ? XtCWQueryOnly : 0);
      if (horizontal) ask.height = Dim(reqMinor + margins);
      else ask.width = Dim(reqMinor + margins);
      XtGeometryResult r = XtMakeGeometryRequest(w, &ask, &answer);
      if (r == XtGeometryYes) replyMinor = reqMinor;
      else if (r == XtGeometryAlmost) {
        int offer = (horizontal ? answer.height : answer.width) - margins;
        replyMinor = offer < extent ? extent : offer;
        almost = true;
      } else {
        replyMinor = Minor(w, w) - margins;
      }
    }
  }
  int saved = c.dsize;
  if (request->request_mode & majorBit) {
    int wanted = Clamp(reqMajor, c);
    if (wanted != reqMajor) almost = true;
    // The other panes count with their real sizes, so the total reflects this one request alone.
    ResetDesired(w);
    c.dsize = wanted;
    replyMajor = wanted;
    int needed = NeededMajor(w);
    if (needed != Major(w, w)) {
      XtWidgetGeometry ask = {}, answer = {};
      // The parent is only queried if the child will not get a plain yes, so this widget is not
      // resized for a request that is then turned down.
      ask.request_mode = majorBit | ((almost || queryOnly) ? XtCWQueryOnly : 0);
      if (horizontal) ask.width = Dim(needed);
      else ask.height = Dim(needed);
      XtGeometryResult r = XtMakeGeometryRequest(w, &ask, &answer);
      if (r == XtGeometryAlmost) {
        int offer = horizontal ? answer.width : answer.height;
        // The shortfall falls on the requesting pane: wanted 100, needed 320 and an offer of 300
        // give it 80, subject to its limits. The earlier desired size is put back, as the child
        // has yet to accept.
        replyMajor = Clamp(offer + wanted - needed, c);
        c.dsize = saved;
        reply->request_mode = CWWidth | CWHeight;
        reply->width = Dim(horizontal ? replyMajor : replyMinor);
        reply->height = Dim(horizontal ? replyMinor : replyMajor);
        return XtGeometryAlmost;
      }
      if (r == XtGeometryNo) replyMajor = Major(w, child);
    }
  }
  reply->request_mode = CWWidth | CWHeight;
  reply->width = Dim(horizontal ? replyMajor : replyMinor);
  reply->height = Dim(horizontal ? replyMinor : replyMajor);
  // Only the dimensions the child asked about are compared; the reply fills in both.
  bool same = (!(request->request_mode & CWWidth) || request->width == reply->width) &&
              (!(request->request_mode & CWHeight) || request->height == reply->height);
  if (!almost && same) {
    if (queryOnly) {
      // A query must leave no trace, so the trial size is taken back.
      c.dsize = saved;
      return XtGeometryYes;
    }
    // On a yes, the Intrinsics configure the child's window from its core fields, so size and
    // position are set here and CommitNewLocations leaves this pane out.
    child->core.width = reply->width;
    child->core.height = reply->height;
    RefigureLocations(w, c.position, 'U', false, false);
    if (horizontal) XtMoveWidget(child, c.dpos, Pos(MinorMargin(w)));
    else XtMoveWidget(child, Pos(MinorMargin(w)), c.dpos);
    CommitNewLocations(w, child);
    return XtGeometryYes;
  }
  c.dsize = saved;
  return XtGeometryAlmost;
}

// ---- Core methods -----------------------------------------------------------------

void ClassPartInitialize(WidgetClass wc) { _XmFastSubclassInit(wc, XmPANED_WINDOW_BIT); }

// num_slots must match the length of the array allocated here, since RebuildManaged trusts it. The
// Intrinsics cannot realize a widget of zero size, so an unset width or height becomes 10.
void Initialize(Widget, Widget w, ArgList, Cardinal*) {
  XmHPanedWindowPart& p = PW(w);
  p.pane_count = 0;
  p.num_slots = 10;
  p.num_managed_children = 0;
  p.managed_children = reinterpret_cast<WidgetList>(XtMalloc(sizeof(Widget) * 10));
  p.start_loc = 0;
  p.increment_count = 0;
  p.top_pane = p.bottom_pane = nullptr;
  p.flip_gc = nullptr;
  p.resize_at_realize = True;
  p.recursively_called = False;
  p.key_timer = 0;
  p.key_sash = nullptr;
  if (w->core.width == 0) w->core.width = 10;
  if (w->core.height == 0) w->core.height = 10;
}

// Starts at the last pane and works towards the first, honouring skip_adjust on the way: a window
// 20 shorter turns a last pane of 100 into 80 if its minimum allows. The request flag stops the
// search after both directions have been tried.
void Resize(Widget w) {
  XmHPanedWindowPart& p = PW(w);
  if (p.pane_count == 0) RebuildManaged(w);
  RefigureLocations(w, p.pane_count - 1, 'L', true, false);
  CommitNewLocations(w, nullptr);
}

void Realize(Widget w, XtValueMask* mask, XSetWindowAttributes* attributes) {
  *mask |= CWBitGravity | CWDontPropagate;
  // Keeps the existing contents at the top left when the window is resized. The mask below stops
  // key, button and motion events in this window from passing on to its ancestors.
  attributes->bit_gravity = NorthWestGravity;
  attributes->do_not_propagate_mask =
      KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
  XtCreateWindow(w, InputOutput, CopyFromParent, *mask, attributes);
  // Needs the window made just above, as MakeFlipGC creates nothing for an unrealized widget.
  MakeFlipGC(w);
  if (PW(w).resize_at_realize) {
    RebuildManaged(w);
    ResetDesired(w);
    Resize(w);
  }
  RebuildManaged(w);
  // Windows are created in list order and X puts a new one above its siblings, so realizing the
  // panes first leaves the sashes on top.
  for (int i = 0; i < PW(w).num_managed_children; ++i) XtRealizeWidget(PW(w).managed_children[i]);
}

void Destroy(Widget w) {
  XmHPanedWindowPart& p = PW(w);
  // The timeout's closure is this widget, so a pending one would otherwise fire with a pointer to
  // freed memory.
  if (p.key_timer) XtRemoveTimeOut(p.key_timer);
  if (p.flip_gc) XFreeGC(XtDisplay(w), p.flip_gc);
  XtFree(reinterpret_cast<char*>(p.managed_children));
}

void Redisplay(Widget w, XEvent* event, Region region) { XmeRedisplayGadgets(w, event, region); }

Boolean SetValues(Widget old, Widget, Widget w, ArgList, Cardinal*) {
  XmHPanedWindowPart& was = PW(old);
  XmHPanedWindowPart& p = PW(w);
  Boolean redisplay = False;
  if (old->core.background_pixel != w->core.background_pixel) {
    MakeFlipGC(w);
    redisplay = True;
  }
  // A sash size of zero is turned down by keeping the former value.
  if (p.sash_width == 0) p.sash_width = was.sash_width;
  if (p.sash_height == 0) p.sash_height = was.sash_height;
  CompositeWidget cw = reinterpret_cast<CompositeWidget>(w);
  if (p.separator_on != was.separator_on && cw->composite.num_children > 2) {
    RebuildManaged(w);
    Widget last = p.pane_count ? p.managed_children[p.pane_count - 1] : nullptr;
    // The recursion flag is not set here, so managing a separator can run ChangeManaged, which
    // rebuilds the pane list. That is why the list is read from p again on every turn.
    for (int i = 0; i < p.pane_count; ++i) {
      Widget s = PI(p.managed_children[i]).separator;
      if (!s || p.managed_children[i] == last) continue;
      if (p.separator_on) XtManageChild(s);
      else XtUnmanageChild(s);
    }
  }
  bool sashChanged = p.sash_width != was.sash_width || p.sash_height != was.sash_height ||
                     p.sash_shadow_thickness != was.sash_shadow_thickness;
  if (sashChanged || p.sash_indent != was.sash_indent || p.margin_width != was.margin_width ||
      p.margin_height != was.margin_height || p.spacing != was.spacing) {
    for (Cardinal i = 0; i < cw->composite.num_children; ++i) {
      Widget c = cw->composite.children[i];
      // Unmanaged sashes are updated as well, so they have the right size when they are shown
      // later. Their size requests come to GeometryManager, which grants them as private children.
      if (!XmIsSash(c)) continue;
      XtVaSetValues(c, XmNwidth, p.sash_width, XmNheight, p.sash_height, XmNshadowThickness, p.sash_shadow_thickness,
                    nullptr);
    }
    RebuildManaged(w);
    CommitNewLocations(w, nullptr);
  }
  const bool horizontal = Horizontal(w);
  int minorNow = horizontal ? p.margin_height : p.margin_width;
  int minorWas = horizontal ? was.margin_height : was.margin_width;
  // Changing the core size inside SetValues makes the Intrinsics ask the parent for it. The margin
  // counts on both sides, so going from 3 to 5 adds 4.
  if (minorNow != minorWas) {
    int size = Minor(w, w) + 2 * (minorNow - minorWas);
    if (horizontal) w->core.height = Dim(size);
    else w->core.width = Dim(size);
    redisplay = True;
  }
  int majorNow = horizontal ? p.margin_width : p.margin_height;
  int majorWas = horizontal ? was.margin_width : was.margin_height;
  // Margin, spacing or refiguring switched back on all alter the extent the panes need, so the
  // total is taken again from their real sizes.
  if (majorNow != majorWas || p.spacing != was.spacing || (p.refigure_mode && !was.refigure_mode && XtIsRealized(w))) {
    RebuildManaged(w);
    ResetDesired(w);
    int needed = NeededMajor(w);
    if (needed != Major(w, w)) {
      if (horizontal) w->core.width = Dim(needed);
      else w->core.height = Dim(needed);
    }
    redisplay = True;
  }
  return redisplay;
}

// Handles a new place in the pane order and new size limits for one pane. Both end in
// ChangeManaged, which redoes the layout.
Boolean ConstraintSetValues(Widget old, Widget, Widget child, ArgList, Cardinal*) {
  Widget w = XtParent(child);
  XmHPanedWindowPart& p = PW(w);
  XmHPanedWindowConstraintPart& was = PI(old);
  XmHPanedWindowConstraintPart& c = PI(child);
  if (!c.is_pane) return False;
  CompositeWidget cw = reinterpret_cast<CompositeWidget>(w);
  if (c.position_index != was.position_index) {
    int panes = static_cast<int>(LeadingPanes(w));
    int from = 0;
    while (from < panes && cw->composite.children[from] != child) ++from;
    // -1 means the last place. A target outside the panes is rejected by restoring the old index.
    int to = c.position_index == -1 ? panes - 1 : c.position_index;
    if (to < 0 || to >= panes || from >= panes) {
      c.position_index = was.position_index;
    } else if (to != from) {
      WidgetList list = cw->composite.children;
      // The panes between the two places shift by one to make room. With A B C D, moving D from 3
      // to 1 gives A D B C. Private children behind the panes are not touched, so the panes stay
      // in front.
      if (to < from)
        for (int i = from; i > to; --i) list[i] = list[i - 1];
      else
        for (int i = from; i < to; ++i) list[i] = list[i + 1];
      list[to] = child;
      for (int i = 0; i < panes; ++i) PI(list[i]).position_index = static_cast<short>(i);
      ChangeManaged(w);
    } else {
      c.position_index = static_cast<short>(from);
    }
  }
  if (c.min != was.min || c.max != was.max) {
    if (!ValidateRange(w, c)) {
      // An unacceptable pair is dropped as a whole, the valid half included.
      c.min = was.min;
      c.max = was.max;
    }
    RebuildManaged(w);
    Widget last = p.pane_count ? p.managed_children[p.pane_count - 1] : nullptr;
    if (c.min == c.max) {
      if (c.sash) XtUnmanageChild(c.sash);
    } else if (XtIsManaged(child) && child != last) {
      if (!c.separator) {
        MakeSeparator(w, child);
        if (XtIsRealized(w)) XtRealizeWidget(c.separator);
      }
      if (p.separator_on) {
        // With the flag set, managing the separator or sash does not start a layout; a single
        // ChangeManaged at the end covers them both.
        bool flag = p.recursively_called;
        p.recursively_called = True;
        XtManageChild(c.separator);
        p.recursively_called = flag;
      }
      if (!c.sash) MakeSash(w, child);
      bool flag = p.recursively_called;
      p.recursively_called = True;
      XtManageChild(c.sash);
      p.recursively_called = flag;
      if (XtIsRealized(w)) XtRealizeWidget(c.sash);
    }
    // The pane's core size is brought within the new limits first, since ChangeManaged takes its
    // totals from the core sizes.
    int size = Clamp(Major(w, child), c);
    if (Horizontal(w)) child->core.width = Dim(size);
    else child->core.height = Dim(size);
    ChangeManaged(w);
  }
  return False;
}

}  // namespace

// Ties the methods above to the manager superclass. Without a query_geometry method the Intrinsics
// report the current size as the preferred one.
XmHPanedWindowClassRec xmHPanedWindowClassRec = {
    VorMakeCoreClass({.superclass = reinterpret_cast<WidgetClass>(&xmManagerClassRec),
                      .class_name = "XmHPanedWindow",
                      .widget_size = sizeof(XmHPanedWindowRec),
                      .class_part_initialize = ClassPartInitialize,
                      .initialize = Initialize,
                      .realize = Realize,
                      .resources = kResources,
                      .destroy = Destroy,
                      .resize = Resize,
                      .expose = Redisplay,
                      .set_values = SetValues,
                      .query_geometry = nullptr}),
    {GeometryManager, ChangeManaged, InsertChild, XtInheritDeleteChild, nullptr},
    {kConstraints, XtNumber(kConstraints), sizeof(XmHPanedWindowConstraintRec), ConstraintInitialize, ConstraintDestroy,
     ConstraintSetValues, nullptr},
    {XtInheritTranslations, kSynResources, XtNumber(kSynResources), kSynConstraints, XtNumber(kSynConstraints),
     XmInheritParentProcess, nullptr},
    {nullptr},
};

WidgetClass xmHPanedWindowWidgetClass = reinterpret_cast<WidgetClass>(&xmHPanedWindowClassRec);

// The widget is returned unmanaged, as XtCreateWidget leaves it, so the caller still has to manage
// it.
Widget XmCreateHPanedWindow(Widget parent, const char* name, ArgList args, Cardinal count) {
  return XtCreateWidget(name, xmHPanedWindowWidgetClass, parent, args, count);
}

// Null gives False, and subclasses of this widget count as well.
Boolean XmIsHPanedWindow(Widget w) { return w && XtIsSubclass(w, xmHPanedWindowWidgetClass); }
