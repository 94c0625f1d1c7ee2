// VorDashBoard. Each kind of child has one slot; the docked task bar and the
// floating shell's child are never shown together. A floating shell is
// checked once when it is given: an invalid one is warned about and never
// attached, so later docking only manages the docked task bar.
#include "widgets/DashBoard.h"

#include <algorithm>
#include <climits>

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <Xm/DialogS.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>

#include "compat/vorclass.h"
#include "widgets/Button.h"
#include "widgets/ManagerP.h"
#include "widgets/ProgressBar.h"
#include "widgets/TaskBar.h"
#include "widgets/ToolBar.h"

namespace {

struct VorDashBoardClassPart {
  XtPointer extension;
};
// Xt reads this record through pointers to its superclasses, so the parts must stay in superclass
// order, Core first, with the board's own part last. The initializer of vorDashBoardClassRec
// follows the same order.
struct VorDashBoardClassRec {
  CoreClassPart core_class;
  CompositeClassPart composite_class;
  ConstraintClassPart constraint_class;
  XmManagerClassPart manager_class;
  VorManagerClassPart vor_manager_class;
  VorDashBoardClassPart vor_dash_board_class;
};
// None of the widget pointers here is owned by the board: they are links that must be cleared
// before the widget they name is freed.
struct VorDashBoardPart {
  XtCallbackList dock_callback;
  XtCallbackList floating_map_callback;
  XtCallbackList floating_unmap_callback;
  XtCallbackList undock_callback;
  // The slots, one per kind of child. InsertChild fills them and DeleteChild empties them; null
  // means there is no such child.
  Widget tool_bar, status_bar, progress_bar, docked_task_bar;
  Boolean show_docked_task_bar;
  // These three are set together by Attach and cleared together by Detach. They belong to another
  // widget tree, so the board learns of their end only through their destroy callbacks.
  Widget floating_shell, floating_child, floating_task_bar;
  Pixmap undock_pixmap;
  Dimension spacing;
  // True while the task bar sits in the strip. Attach and the dock and undock paths keep it in
  // step with whether the floating child is managed.
  Boolean docked;
  Dimension component_height;
};
struct VorDashBoardRec {
  CorePart core;
  CompositePart composite;
  ConstraintPart constraint;
  XmManagerPart manager;
  VorManagerPart vor_manager;
  VorDashBoardPart vor_dash_board;
};
// A plain cast with no class check: pass only the board itself, or the parent of one of its
// children.
#define VDB(w) (reinterpret_cast<VorDashBoardRec*>(w)->vor_dash_board)

#define Off(field) XtOffsetOf(VorDashBoardRec, vor_dash_board.field)
#define R VorResource
// The class string "ReadOnly" enforces nothing by itself. SetValues puts the slot fields back when
// a caller changes them, while XmNfloatingShell can be replaced there at any time.
XtResource kResources[] = {
    R(XmNdockCallback, XmCCallback, XmRCallback, sizeof(XtCallbackList), Off(dock_callback), XmRImmediate, 0),
    R(XmNundockCallback, XmCCallback, XmRCallback, sizeof(XtCallbackList), Off(undock_callback), XmRImmediate, 0),
    R(XmNfloatingMapCallback, XmCCallback, XmRCallback, sizeof(XtCallbackList), Off(floating_map_callback),
      XmRImmediate, 0),
    R(XmNfloatingUnmapCallback, XmCCallback, XmRCallback, sizeof(XtCallbackList), Off(floating_unmap_callback),
      XmRImmediate, 0),
    R(XmNprogressBar, "ReadOnly", XmRWidget, sizeof(Widget), Off(progress_bar), XmRImmediate, nullptr),
    R(XmNstatusBar, "ReadOnly", XmRWidget, sizeof(Widget), Off(status_bar), XmRImmediate, nullptr),
    R(XmNdockedTaskBar, "ReadOnly", XmRWidget, sizeof(Widget), Off(docked_task_bar), XmRImmediate, nullptr),
    R(XmNtoolBar, "ReadOnly", XmRWidget, sizeof(Widget), Off(tool_bar), XmRImmediate, nullptr),
    R(XmNfloatingShell, "ReadOnly", XmRWidget, sizeof(Widget), Off(floating_shell), XmRImmediate, nullptr),
    R(XmNfloatingTaskBar, "ReadOnly", XmRWidget, sizeof(Widget), Off(floating_task_bar), XmRImmediate, nullptr),
    R(XmNshowDockedTaskBar, "ShowDockedTaskBar", XmRBoolean, sizeof(Boolean), Off(show_docked_task_bar), XmRImmediate,
      True),
    R(XmNdocked, "Docked", XmRBoolean, sizeof(Boolean), Off(docked), XmRImmediate, True),
    R(XmNspacing, XmCSpacing, XmRHorizontalDimension, sizeof(Dimension), Off(spacing), XmRImmediate, 4),
    R(XmNundockPixmap, "UndockPixmap", XmRPrimForegroundPixmap, sizeof(Pixmap), Off(undock_pixmap), XmRImmediate,
      XmUNSPECIFIED_PIXMAP),
};
XmSyntheticResource kSynResources[] = {
    VorHorizontalPixels(XmNspacing, Off(spacing)),
};
#undef R
#undef Off

void Warn(Widget w, const char* message) { VorWarning(w, message, "DashBoard", __LINE__); }

// Clamps instead of letting the cast wrap: 65540 gives 65535 where a bare cast would give 4, and
// -5 gives 0.
Dimension Dim(int v) { return static_cast<Dimension>(v < 0 ? 0 : v > USHRT_MAX ? USHRT_MAX : v); }
// The same for signed positions: 40000 gives 32767, where a bare cast would turn it into -25536
// and throw the child off the left edge.
Position Pos(int v) { return static_cast<Position>(v < SHRT_MIN ? SHRT_MIN : v > SHRT_MAX ? SHRT_MAX : v); }

Dimension Shadow(Widget w) { return reinterpret_cast<XmManagerWidget>(w)->manager.shadow_thickness; }
// The liveness test must come first, because slots may be null or name a widget being destroyed,
// and XtIsManaged reads the widget's record.
bool AliveManaged(Widget c) { return VorIsLiveWidget(c) && XtIsManaged(c); }
bool GoodPixmap(Pixmap p) { return p != None && VorPixmapGood(p); }

bool IsProgressChild(Widget c) { return XmIsDrawingArea(c) || XmIsForm(c) || XmIsFrame(c) || VorIsProgressBar(c); }
bool IsStatusChild(Widget c) {
  // Labels of this toolkit count as a status line, but buttons and progress bars are excluded by
  // name so that one passing the label test is not taken for one.
  return XmIsLabel(c) || XmIsLabelGadget(c) || (VorIsLabel(c) && !VorIsButton(c) && !VorIsProgressBar(c));
}

// The slot a child belongs in, or null.
Widget* SlotFor(Widget w, Widget c) {
  VorDashBoardPart& d = VDB(w);
  // The first match wins. The result is the address of the field in the board's record, so a
  // caller can both test whether the slot is taken and fill it.
  if (VorIsTaskBar(c)) return &d.docked_task_bar;
  if (VorIsToolBar(c)) return &d.tool_bar;
  if (IsProgressChild(c)) return &d.progress_bar;
  if (IsStatusChild(c)) return &d.status_bar;
  return nullptr;
}

// Tells whether the docked task bar is due to be shown, not whether it is managed now. Measuring
// can therefore run before LayoutComponents has brought the managed state into line.
bool DockedShown(Widget w) {
  const VorDashBoardPart& d = VDB(w);
  return d.show_docked_task_bar && VorIsLiveWidget(d.docked_task_bar) && !AliveManaged(d.floating_child);
}

// A component's own height: its preferred one when it follows it (the height
// it was given would never let the strip shrink).
Dimension WantedHeight(Widget c) {
  if (VorIsPrimitive(c)) return VP(c).use_preferred_height ? VP(c).preferred_height : c->core.height;
  if (VorIsManager(c)) return VM(c).use_preferred_height ? VM(c).preferred_height : c->core.height;
  // Widgets of other toolkits are asked through Xt. A reply without CWHeight states no preferred
  // height, so the present one stands.
  XtWidgetGeometry reply;
  XtQueryGeometry(c, nullptr, &reply);
  return reply.request_mode & CWHeight ? reply.height : c->core.height;
}

// The components sit side by side, so the strip needs the tallest and not the sum: heights 24, 18
// and 20 give 24. With nothing shown the result is 0.
Dimension ComponentHeight(Widget w) {
  const VorDashBoardPart& d = VDB(w);
  Dimension h = 0;
  for (Widget c : {d.tool_bar, d.progress_bar, d.status_bar})
    if (AliveManaged(c)) h = std::max(h, WantedHeight(c));
  if (DockedShown(w)) h = std::max(h, WantedHeight(d.docked_task_bar));
  return h;
}

// Sums the widths in int and clamps at the end. With side margins of 2, a shadow of 1, spacing 4
// and components 100, 50 and 200 wide: 6 + 350 + 2 * 4 = 364.
void PreferredGeometry(Widget w, Dimension* width, Dimension* height) {
  const VorDashBoardPart& d = VDB(w);
  const VorManagerPart& m = VM(w);
  int pw = m.margin_left + m.margin_right + 2 * Shadow(w);
  int shown = 0;
  for (Widget c : {d.tool_bar, d.progress_bar, d.status_bar})
    if (AliveManaged(c)) {
      pw += c->core.width;
      ++shown;
    }
  if (DockedShown(w)) {
    pw += d.docked_task_bar->core.width;
    ++shown;
  }
  // Spacing goes between components only. Without the test an empty strip would have a count of -1
  // and lose one spacing from its width.
  if (shown > 1) pw += d.spacing * (shown - 1);
  *width = Dim(pw);
  *height = Dim(ComponentHeight(w) + m.margin_top + m.margin_bottom + 2 * Shadow(w));
}

void Undock(Widget w);

// The closure is the board, as registered in InsertChild; the task bar that made the call is not
// needed.
void ActionCallback(Widget, XtPointer closure, XtPointer) { Undock(static_cast<Widget>(closure)); }

// Refuses a child of an unknown kind, and a second child of a kind whose slot is already filled.
Boolean AcceptChild(Widget c) {
  Widget* slot = SlotFor(XtParent(c), c);
  return slot && !*slot;
}

// Overwrites the slot without looking at what it holds, so it relies on AcceptChild having refused
// a duplicate.
Boolean InsertChild(Widget c) {
  Widget w = XtParent(c);
  Widget* slot = SlotFor(w, c);
  if (!slot) return False;
  *slot = c;
  // Only the docked task bar gets the action button, which leads to Undock through ActionCallback.
  if (slot == &VDB(w).docked_task_bar) {
    XtAddCallback(c, XmNactionCallback, ActionCallback, w);
    XtVaSetValues(c, XmNshowActionButton, True, nullptr);
    if (GoodPixmap(VDB(w).undock_pixmap)) XtVaSetValues(c, XmNactionPixmap, VDB(w).undock_pixmap, nullptr);
  }
  return True;
}

// Compares pointers instead of asking SlotFor for the kind, so deleting a child that never held a
// slot leaves the real occupant in place.
Boolean DeleteChild(Widget c) {
  VorDashBoardPart& d = VDB(XtParent(c));
  for (Widget* slot : {&d.tool_bar, &d.status_bar, &d.progress_bar, &d.docked_task_bar})
    if (*slot == c) *slot = nullptr;
  return True;
}

// Places the tool bar and progress bar from the left and the task bar at the right, then gives the
// status bar what remains. The status bar must come last, since its edges are read from the
// positions just set.
void LayoutComponents(Widget w) {
  VorDashBoardPart& d = VDB(w);
  VorManagerPart& m = VM(w);
  const int shadow = Shadow(w);
  d.component_height = ComponentHeight(w);
  const int ch = d.component_height;
  const int top = shadow + m.margin_top;
  // The old value is saved and put back, not reset to False, so a caller that had already set the
  // flag still finds it set.
  Boolean was = m.ignore_configure;
  m.ignore_configure = True;
  if (!AliveManaged(d.floating_child)) {
    // This overrides earlier managing by Dock or ApplyDocked, which do not look at
    // show_docked_task_bar.
    if (VorIsLiveWidget(d.docked_task_bar)) VorSetManagedState(d.docked_task_bar, d.show_docked_task_bar);
  } else {
    if (VorIsLiveWidget(d.docked_task_bar)) XtUnmanageChild(d.docked_task_bar);
  }
  m.ignore_configure = was;
  const bool toolShown = AliveManaged(d.tool_bar);
  if (toolShown) VorConfigureWidget(d.tool_bar, shadow + m.margin_left, top, d.tool_bar->core.width, ch);
  // A progress bar of zero width counts as absent, so the status bar starts right after the tool
  // bar with no doubled spacing.
  const bool progressShown = AliveManaged(d.progress_bar) && d.progress_bar->core.width;
  if (progressShown) {
    int x = toolShown ? d.tool_bar->core.x + d.tool_bar->core.width + d.spacing : m.margin_left + shadow;
    VorConfigureWidget(d.progress_bar, x, top, d.progress_bar->core.width, ch);
  }
  bool taskPlaced = false;
  if (VorIsLiveWidget(d.docked_task_bar)) {
    Widget t = d.docked_task_bar;
    // With fewer than two managed children the task bar stays managed but unmapped, and the status
    // bar gets its room.
    bool enough = VorChildrenCountManaged(t) >= 2;
    XtSetMappedWhenManaged(t, enough);
    if (enough && AliveManaged(t)) {
      int x = static_cast<int>(w->core.width) - shadow - m.margin_right - t->core.width;
      VorConfigureWidget(t, x, top, t->core.width, ch);
      // Before realization there is no window to raise.
      if (XtIsRealized(t)) XRaiseWindow(XtDisplay(t), XtWindow(t));
      taskPlaced = true;
    }
  }
  if (AliveManaged(d.status_bar)) {
    // For a board 800 wide with shadow 1, side margins 2, spacing 4, a task bar of 120 and a tool
    // bar of 100: the task bar starts at 677, so right is 673; the tool bar starts at 3, so left
    // is 107, and the status bar is 566 wide.
    int right =
        taskPlaced ? d.docked_task_bar->core.x - d.spacing : static_cast<int>(w->core.width) - m.margin_right - shadow;
    int left = progressShown ? d.progress_bar->core.x + d.progress_bar->core.width + d.spacing
               : toolShown   ? d.tool_bar->core.x + d.tool_bar->core.width + d.spacing
                             : m.margin_left + shadow;
    // When the others leave no room, the status bar keeps its previous geometry instead of getting
    // a zero or negative width.
    if (left < right) VorConfigureWidget(d.status_bar, Pos(left), Pos(top), Dim(right - left), Dim(ch));
  }
}

// ---- The floating shell ----------------------------------------------------------

bool ValidShell(Widget w, Widget shell, bool warn, Widget* taskBar) {
  if (!VorIsLiveWidget(shell) || !XmIsDialogShell(shell)) {
    if (warn) Warn(w, "The class of XmNfloatingShell must be XmDialogShell.");
    return false;
  }
  // Only the first child is examined, and Attach takes that same one as floating_child.
  Widget child = VorNumChildren(shell) ? VorChildrenList(shell)[0] : nullptr;
  if (!VorIsLiveWidget(child)) {
    if (warn) Warn(w, "The XmNfloatingShell must have a single valid child.");
    return false;
  }
  Widget found =
      VorIsTaskBar(child) ? child : VorDescendantFindByClass(child, vorTaskBarWidgetClass, VorFindAlive, False);
  if (!found) {
    if (warn) Warn(w, "The XmNfloatingShell must have a vali VorTaskBar descendant.");
    return false;
  }
  // Written only on success, so a caller's null stays null when the shell is refused.
  if (taskBar) *taskBar = found;
  return true;
}

// Validates again at each call, because the shell can lose its child or begin to be destroyed
// while the record still points at it. It passes no warning on, since this is asked often.
bool Attached(Widget w) { return VDB(w).floating_shell && ValidShell(w, VDB(w).floating_shell, false, nullptr); }

void ShellEvents(Widget, XtPointer closure, XEvent* event, Boolean*);
void ShellClosed(Widget, XtPointer closure, XtPointer);
void PartDestroyed(Widget, XtPointer closure, XtPointer);

// The event is null when the change did not come straight from an X event, as for the dock and
// undock callbacks.
void Call(Widget w, XtCallbackList list, int reason, XEvent* event) {
  if (!list) return;
  XmAnyCallbackStruct data = {reason, event};
  XtCallCallbackList(w, list, &data);
}

void Detach(Widget w) {
  VorDashBoardPart& d = VDB(w);
  // A set floating_task_bar marks a finished Attach. The handlers are removed with the same
  // function and closure they were added with, which is how Xt finds them.
  if (d.floating_task_bar && VorIsLiveWidget(d.floating_shell)) {
    XtRemoveEventHandler(d.floating_shell, StructureNotifyMask, False, ShellEvents, w);
    VorShellRemoveCloseCallback(d.floating_shell, ShellClosed, w);
  }
  // Parts already marked for destruction are still allocated (the first of
  // them to go detaches the board), and their callbacks would otherwise
  // reach this board after it is freed.
  for (Widget part : {d.floating_shell, d.floating_child, d.floating_task_bar})
    if (part) XtRemoveCallback(part, XmNdestroyCallback, PartDestroyed, w);
  d.floating_shell = d.floating_child = d.floating_task_bar = nullptr;
}

// The shell must have passed ValidShell, so its child list is not empty. No dock or undock
// callback is called from here.
void Attach(Widget w, Widget shell, Widget taskBar) {
  VorDashBoardPart& d = VDB(w);
  d.floating_shell = shell;
  d.floating_child = VorChildrenList(shell)[0];
  d.floating_task_bar = taskBar;
  XtVaSetValues(taskBar, XmNshowActionButton, False, nullptr);
  XtAddEventHandler(shell, StructureNotifyMask, False, ShellEvents, w);
  VorShellAddCloseCallback(shell, ShellClosed, w);
  // When the shell's child is itself the task bar, two entries name one widget and the callback is
  // added twice; the matching loop in Detach removes it twice.
  for (Widget part : {d.floating_shell, d.floating_child, d.floating_task_bar})
    XtAddCallback(part, XmNdestroyCallback, PartDestroyed, w);
  VorManagerPart& m = VM(w);
  Boolean was = m.ignore_configure;
  m.ignore_configure = True;
  // The shell's present state decides, overriding whatever XmNdocked held: an unmanaged child
  // means docked.
  if (!XtIsManaged(d.floating_child)) {
    d.docked = True;
    if (VorIsLiveWidget(d.docked_task_bar)) XtManageChild(d.docked_task_bar);
  } else {
    d.docked = False;
    if (VorIsLiveWidget(d.docked_task_bar)) XtUnmanageChild(d.docked_task_bar);
  }
  m.ignore_configure = was;
}

// The board may itself be on its way out (one tree holding both); it is
// still allocated, and must drop the parts all the same.
void PartDestroyed(Widget, XtPointer closure, XtPointer) { Detach(static_cast<Widget>(closure)); }

void Undock(Widget w) {
  VorDashBoardPart& d = VDB(w);
  if (!Attached(w)) return;
  bool wasDocked = d.docked;
  // Set before the child is managed, since that pops up the dialog and brings a MapNotify, which
  // calls Undock again. That second call finds docked already False and does not repeat the undock
  // callback.
  d.docked = False;
  XtManageChild(d.floating_child);
  if (VorIsLiveWidget(d.docked_task_bar)) XtUnmanageChild(d.docked_task_bar);
  if (wasDocked) Call(w, d.undock_callback, XmCR_UNDOCK, nullptr);
}

// Unlike Undock, this goes ahead without a valid floating shell, so the strip gets its task bar
// back even when the shell is gone.
void Dock(Widget w) {
  VorDashBoardPart& d = VDB(w);
  bool wasDocked = d.docked;
  d.docked = True;
  if (Attached(w)) XtUnmanageChild(d.floating_child);
  if (VorIsLiveWidget(d.docked_task_bar)) XtManageChild(d.docked_task_bar);
  if (!wasDocked) Call(w, d.dock_callback, XmCR_DOCK, nullptr);
}

// Follows the shell when it is mapped or unmapped by other means than the board. The docked state
// is updated before the floating callbacks run, and those run at each such event, while dock and
// undock callbacks run only on a change.
void ShellEvents(Widget, XtPointer closure, XEvent* event, Boolean*) {
  Widget w = static_cast<Widget>(closure);
  if (!VorIsLiveWidget(w)) return;
  if (event->type == UnmapNotify) {
    Dock(w);
    Call(w, VDB(w).floating_unmap_callback, XmCR_FLOATING_UNMAP, event);
  } else if (event->type == MapNotify) {
    Undock(w);
    Call(w, VDB(w).floating_map_callback, XmCR_FLOATING_MAP, event);
  }
}

void ShellClosed(Widget, XtPointer closure, XtPointer) {
  Widget w = static_cast<Widget>(closure);
  // An UnmapNotify that follows the close calls Dock again, which then finds docked set and stays
  // silent.
  if (VorIsLiveWidget(w)) Dock(w);
}

void ApplyUndockPixmap(Widget w) {
  const VorDashBoardPart& d = VDB(w);
  if (GoodPixmap(d.undock_pixmap) && VorIsLiveWidget(d.docked_task_bar))
    XtVaSetValues(d.docked_task_bar, XmNactionPixmap, d.undock_pixmap, nullptr);
}

void Initialize(Widget request, Widget w, ArgList, Cardinal*) {
  VorDashBoardPart& d = VDB(w);
  d.component_height = 0;
  d.floating_child = nullptr;
  // The shell is taken out of the record until it has been validated, so a refused one is never
  // left there for Attached or Destroy to find.
  Widget shell = d.floating_shell, taskBar = nullptr;
  d.floating_shell = d.floating_task_bar = nullptr;
  if (shell) {
    if (ValidShell(w, shell, true, &taskBar)) Attach(w, shell, taskBar);
    else d.docked = True;
  }
  ApplyUndockPixmap(w);
  VorManagerChainInitialize(request, w, vorDashBoardWidgetClass);
}

// Not Attached(): a floating shell destroyed in the same pass is no longer
// valid, yet its parts outlive this record.
void Destroy(Widget w) {
  if (VDB(w).floating_shell) Detach(w);
}

// Applies a docked value set as a resource. It shows and hides like Dock and Undock but calls no
// callbacks.
void ApplyDocked(Widget w) {
  VorDashBoardPart& d = VDB(w);
  VorManagerPart& m = VM(w);
  Boolean was = m.ignore_configure;
  m.ignore_configure = True;
  if (d.docked) {
    if (Attached(w)) XtUnmanageChild(d.floating_child);
    if (VorIsLiveWidget(d.docked_task_bar)) XtManageChild(d.docked_task_bar);
  } else if (Attached(w)) {
    XtManageChild(d.floating_child);
    if (VorIsLiveWidget(d.docked_task_bar)) XtUnmanageChild(d.docked_task_bar);
  }
  m.ignore_configure = was;
}

Boolean SetValues(Widget old, Widget request, Widget w, ArgList, Cardinal*) {
  VorDashBoardPart& n = VDB(w);
  const VorDashBoardPart& o = VDB(old);
  int& config = VM(w).config_flags;
  bool dockedForced = false;
  if (n.floating_shell != o.floating_shell) {
    Widget shell = n.floating_shell, taskBar = nullptr;
    // The old shell is put back for a moment because Attached and Detach work on the field;
    // otherwise the handlers would be sought on the new shell and stay on the old one.
    n.floating_shell = o.floating_shell;
    if (Attached(w)) Detach(w);
    n.floating_shell = nullptr;
    if (shell && ValidShell(w, shell, true, &taskBar)) {
      Attach(w, shell, taskBar);
    } else {
      n.docked = True;
      // The old value may have been True as well, and then the comparison below would see no
      // change and skip ApplyDocked.
      dockedForced = true;
    }
    config |= VorConfigGeometry | VorConfigLayout | VorConfigExpose;
  }
  // The slots are restored before ApplyUndockPixmap and ApplyDocked use them, so neither acts on a
  // widget a caller wrote there.
  if (VorRestoreReadOnly(n.progress_bar, o.progress_bar)) Warn(w, "XmNprogressBar is a read-only resource.");
  if (VorRestoreReadOnly(n.status_bar, o.status_bar)) Warn(w, "XmNstatusBar is a read-only resource.");
  if (VorRestoreReadOnly(n.docked_task_bar, o.docked_task_bar)) Warn(w, "XmNtaskBar is a read-only resource.");
  if (VorRestoreReadOnly(n.tool_bar, o.tool_bar)) Warn(w, "XmNtoolBar is a read-only resource.");
  if (n.show_docked_task_bar != o.show_docked_task_bar || n.spacing != o.spacing)
    config |= VorConfigGeometry | VorConfigLayout | VorConfigExpose;
  if (n.undock_pixmap != o.undock_pixmap) ApplyUndockPixmap(w);
  if (n.docked != o.docked || dockedForced) {
    ApplyDocked(w);
    config |= VorConfigGeometry | VorConfigLayout | VorConfigExpose;
  }
  return VorManagerChainSetValues(old, request, w, vorDashBoardWidgetClass);
}

}  // namespace

// The board adds no constraint resources, so its children carry the manager's constraint record.
// Its own behaviour enters through the measuring, accept, insert, delete and layout entries.
VorDashBoardClassRec vorDashBoardClassRec = {
    VorMakeCoreClass({.superclass = reinterpret_cast<WidgetClass>(&vorManagerClassRec),
                      .class_name = "VorDashBoard",
                      .widget_size = sizeof(VorDashBoardRec),
                      .initialize = Initialize,
                      .resources = kResources,
                      .destroy = Destroy,
                      .set_values = SetValues}),
    {XtInheritGeometryManager, XtInheritChangeManaged, XtInheritInsertChild, XtInheritDeleteChild, nullptr},
    {nullptr, 0, sizeof(VorManagerConstraintRec), nullptr, nullptr, nullptr, nullptr},
    {XtInheritTranslations, kSynResources, XtNumber(kSynResources), nullptr, 0, XmInheritParentProcess, nullptr},
    {VorInheritBitGravity, PreferredGeometry, VorInheritGeometry, VorInheritUpdateRect, AcceptChild, InsertChild,
     DeleteChild, reinterpret_cast<XtWidgetProc>(_XtInherit), nullptr, LayoutComponents,
     reinterpret_cast<XtWidgetProc>(_XtInherit), VorInheritDraw, VorInheritDraw, VorInheritDraw, nullptr},
    {nullptr},
};

WidgetClass vorDashBoardWidgetClass = reinterpret_cast<WidgetClass>(&vorDashBoardClassRec);

// The null test comes first because XtIsSubclass reads the widget's class; null gives False.
Boolean VorIsDashBoard(Widget w) { return w && XtIsSubclass(w, vorDashBoardWidgetClass); }

// The board is returned unmanaged, so the caller must manage it before it appears.
Widget VorCreateDashBoard(Widget parent, const char* name, ArgList args, Cardinal count) {
  return XtCreateWidget(name, vorDashBoardWidgetClass, parent, args, count);
}
