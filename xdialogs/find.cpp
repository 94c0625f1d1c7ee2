// Find in page: one record per window, its modeless dialog made on first
// use and only unmapped when closed, the search through layout's text with
// one offer to wrap around, and the match scrolled into view.
#include <cstdlib>
#include <cstring>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/Form.h>
#include <Xm/LabelG.h>
#include <Xm/SelectioB.h>
#include <Xm/TextF.h>
#include <Xm/ToggleBG.h>

#include "charset/csfe.h"
#include "layout/layout.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_list.h"
#include "xdialogs/dialogs.h"
#include "xdialogs/taskdialogs.h"
#include "xdialogs/xdcalls.h"
#include "xview/xvscroll.h"
#include "xview/xvtext.h"

namespace {

// Runs a window's text search from a FindState kept on the window's front-end data.
// OpenFindDialogSlot makes the record and its dialog, or repeats the search at once for find
// again. fe_FindNext copies the dialog's text and toggles into the record through
// fe_SyncFindState, searches from layout's current selection, then selects the match and scrolls
// to it. Closing the dialog keeps the record, so a search can be repeated without it; destroying
// the dialog frees the record. The search text is held in the document's charset and converted to
// and from the locale at the text field.
const char* Text(const char* name, const char* fallback) {
  const char* text = fe_GlobalText(name);
  return text && *text ? text : fallback;
}

Widget WindowShell(ViewContext* context) { return context && context->feData ? context->feData->shell : nullptr; }

// The frame cell that has the focus, depth first; null when none.
ViewContext* FocusedCell(ViewContext* context) {
  XPObjectList* cursor = context ? context->gridChildren : nullptr;
  while (auto* cell = static_cast<ViewContext*>(XP_ListStepObject(&cursor))) {
    // A cell is tested before its own children, so a focused cell wins over the cells nested in
    // it.
    if (cell->feData && cell->feData->focusedCell) return cell;
    if (ViewContext* inner = FocusedCell(cell)) return inner;
  }
  return nullptr;
}

// The cell a find searches: the window's focused frame cell, else the
// window itself.
ViewContext* SearchTarget(ViewContext* owner) {
  ViewContext* cell = FocusedCell(owner);
  return cell ? cell : owner;
}

// The record ends with its dialog. The owner's pointer is cleared only while it still names this
// record; after that the next find on the window makes a new one.
void Destroyed(Widget, XtPointer closure, XtPointer) {
  auto* find = static_cast<FindState*>(closure);
  fe_SyncFindState(find);
  find->dialog = find->field = find->caseToggle = find->backwardsToggle = nullptr;
  if (find->owner && find->owner->feData && find->owner->feData->findState == find)
    find->owner->feData->findState = nullptr;
  free(find->text);
  delete find;
}

// With XmNautoUnmanage off, OK searches and leaves the dialog up for the next match, and Cancel is
// the button that takes it down. Apply serves as a clear button: it empties the field and gives it
// back the keyboard focus.
void Buttons(Widget, XtPointer closure, XtPointer call) {
  auto* find = static_cast<FindState*>(closure);
  auto* cb = static_cast<XmSelectionBoxCallbackStruct*>(call);
  switch (cb->reason) {
    case XmCR_OK: fe_FindNext(find); break;
    case XmCR_CANCEL: XtUnmanageChild(find->dialog); break;
    case XmCR_APPLY:
      XmTextFieldSetString(find->field, const_cast<char*>(""));
      XmTextFieldSetInsertionPosition(find->field, 0);
      XmProcessTraversal(find->field, XmTRAVERSE_CURRENT);
      break;
    default: break;
  }
}

void MakeDialog(FindState* find) {
  Widget window = WindowShell(find->owner);
  Visual* visual = nullptr;
  Colormap colormap = 0;
  Cardinal depth = 0;
  // Visual, colormap and depth are taken from the window as a set, because X rejects a window
  // whose depth and colormap do not match its visual.
  XtVaGetValues(window, XtNvisual, &visual, XtNcolormap, &colormap, XtNdepth, &depth, nullptr);
  Arg args[9];
  Cardinal n = 0;
  XtSetArg(args[n], XtNvisual, visual), ++n;
  XtSetArg(args[n], XtNcolormap, colormap), ++n;
  XtSetArg(args[n], XtNdepth, depth), ++n;
  XtSetArg(args[n], XtNallowShellResize, True), ++n;
  XtSetArg(args[n], XmNdialogStyle, XmDIALOG_MODELESS), ++n;
  // Closing from the window manager must not destroy the dialog, since Destroyed would free the
  // record and the search text with it.
  XtSetArg(args[n], XmNdeleteResponse, XmUNMAP), ++n;
  XtSetArg(args[n], XmNautoUnmanage, False), ++n;
  XtSetArg(args[n], XmNuserData, find), ++n;
  Widget dialog = XmCreatePromptDialog(window, const_cast<char*>("findDialog"), args, n);
  XtUnmanageChild(XmSelectionBoxGetChild(dialog, XmDIALOG_SELECTION_LABEL));
  XtUnmanageChild(XmSelectionBoxGetChild(dialog, XmDIALOG_TEXT));
  XtUnmanageChild(XmSelectionBoxGetChild(dialog, XmDIALOG_HELP_BUTTON));
  // The form below takes the place of the prompt's own label and text. Apply has to be managed
  // because Buttons uses it to clear the field.
  XtManageChild(XmSelectionBoxGetChild(dialog, XmDIALOG_APPLY_BUTTON));

  Widget form = XtCreateManagedWidget("form", xmFormWidgetClass, dialog, nullptr, 0);
  Widget label = XtCreateManagedWidget("findLabel", xmLabelGadgetClass, form, nullptr, 0);
  Widget field = fe_NewTextField(form, "findText", nullptr, 0);
  char* shown = nullptr;
  if (find->text) {
    // The conversion may hand back its argument or a new string. The copy is freed here only in
    // the second case, so that shown is the one string left to free.
    char* copy = strdup(find->text);
    shown = fe_TextToLocale(cs::DocCharsetOf(find->owner), copy);
    if (shown != copy) free(copy);
  }
  XmTextFieldSetString(field, shown ? shown : const_cast<char*>(""));
  free(shown);
  Widget caseToggle = XtVaCreateManagedWidget("caseSensitive", xmToggleButtonGadgetClass, form, XmNset,
                                              find->caseSensitive ? True : False, nullptr);
  Widget backToggle = XtVaCreateManagedWidget("backwards", xmToggleButtonGadgetClass, form, XmNset,
                                              find->backwards ? True : False, nullptr);
  // The label and toggles are placed relative to the field, so the field itself is attached to the
  // form alone; a circular attachment would break the form's layout. It is managed last, once the
  // attachments are set.
  XtVaSetValues(field, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition, 10,
                XmNrightAttachment, XmATTACH_FORM, nullptr);
  XtVaSetValues(label, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, field, XmNbottomAttachment,
                XmATTACH_OPPOSITE_WIDGET, XmNbottomWidget, field, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                XmATTACH_WIDGET, XmNrightWidget, field, nullptr);
  XtVaSetValues(caseToggle, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, field, XmNleftAttachment,
                XmATTACH_OPPOSITE_WIDGET, XmNleftWidget, field, nullptr);
  XtVaSetValues(backToggle, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, caseToggle, XmNbottomAttachment,
                XmATTACH_OPPOSITE_WIDGET, XmNbottomWidget, caseToggle, XmNleftAttachment, XmATTACH_WIDGET,
                XmNleftWidget, caseToggle, nullptr);
  XtVaSetValues(form, XmNinitialFocus, field, nullptr);
  XtManageChild(field);

  XtAddCallback(dialog, XmNdestroyCallback, Destroyed, find);
  XtAddCallback(dialog, XmNokCallback, Buttons, find);
  XtAddCallback(dialog, XmNcancelCallback, Buttons, find);
  XtAddCallback(dialog, XmNapplyCallback, Buttons, find);
  find->dialog = dialog;
  find->field = field;
  find->caseToggle = caseToggle;
  find->backwardsToggle = backToggle;
  find->target = SearchTarget(find->owner);
  fe_DisableBackingStore(dialog);
  XtManageChild(dialog);
}

// The shell messages go over: the dialog while it is up, else the window.
Widget MessageParent(FindState* find) {
  if (find->dialog && XtIsManaged(find->dialog)) return find->dialog;
  Widget w = WindowShell(find->owner);
  while (w && !XtIsWMShell(w)) w = XtParent(w);
  return w;
}

// Scroll origin for a match at pos in a view of size over a document of
// total: unchanged while the match is in view, else centred on it.
int32_t Origin(int32_t origin, int32_t pos, int32_t view, int32_t total) {
  // The unsigned comparison makes a negative pos count as out of view. For origin 0, pos 900, view
  // 400 and total 1000, centring gives 700, and the end of the document pulls that back to 600. A
  // document smaller than the view ends at 0.
  if (static_cast<uint32_t>(pos) < static_cast<uint32_t>(origin) ||
      static_cast<uint32_t>(pos) > static_cast<uint32_t>(origin + view))
    origin = pos - view / 2;
  if (origin + view > total) origin = total - view;
  return origin < 0 ? 0 : origin;
}

}  // namespace

FindState* fe_FindStateOf(ViewContext* context) {
  return context && context->feData ? static_cast<FindState*>(context->feData->findState) : nullptr;
}

// Brings the record up to date before a search: first the cell to search, then the dialog's text
// and toggles. The stored positions point into one cell's layout, so they are dropped when the
// target changes.
void fe_SyncFindState(FindState* find) {
  ViewContext* target = SearchTarget(find->owner);
  if (target != find->target) {
    find->startElement = find->endElement = nullptr;
    find->startOffset = find->endOffset = 0;
  }
  find->target = target;
  // Without a dialog the text and toggles of the last search stay as they are.
  if (!find->dialog || !find->field) return;
  free(find->text);
  find->text = nullptr;
  char* typed = XmTextFieldGetString(find->field);
  if (typed && *typed) {
    // The record's text is always a strdup copy, so it can go with free, while the string from
    // Motif needs XtFree. An empty field leaves the text null, which fe_FindNext reports as
    // nothing to search for.
    char* converted = fe_TextFromLocale(cs::DocCharsetOf(find->owner), typed);
    find->text = strdup(converted);
    if (converted != typed) free(converted);
  }
  XtFree(typed);
  find->caseSensitive = XmToggleButtonGadgetGetState(find->caseToggle) ? 1 : 0;
  find->backwards = XmToggleButtonGadgetGetState(find->backwardsToggle) ? 1 : 0;
}

int fe_FindNext(FindState* find) {
  Widget parent = MessageParent(find);
  fe_SyncFindState(find);
  ViewContext* target = find->target ? find->target : find->owner;
  if (!find->text || !*find->text) {
    fe_ShowErrorDialog(parent, Text("noSearchStringMessage", "Nothing to search for."));
    return FIND_NothingToFind;
  }
  LO_Item *start = nullptr, *end = nullptr;
  int32_t startOffset = 0, endOffset = 0;
  // The starting point is the selection in the page, not the positions in the record, so a user's
  // new selection moves the search. Forward it starts at the selection's end, so that the match
  // just selected is not found again.
  LO_QuerySelectionEnds(target, &start, &end, &startOffset, &endOffset, nullptr);
  if (find->backwards) {
    // Backwards the search starts before the selection's start.
  } else if (end) {
    start = end;
    startOffset = endOffset;
  }
  bool forward = !find->backwards;
  // Round 0 searches from the selection. If that fails and the user agrees, round 1 searches with
  // no starting element; a second failure ends the search, so the question is asked at most once.
  for (int round = 0;; ++round) {
    LO_Item* s = start;
    int32_t so = startOffset;
    LO_Item* e = nullptr;
    int32_t eo = 0;
    if (LO_FindText(target, find->text, &s, &so, &e, &eo, find->caseSensitive != 0, forward)) {
      find->startElement = s;
      find->startOffset = so;
      find->endElement = e;
      find->endOffset = eo;
      int32_t x = 0, y = 0;
      LO_SelectText(target, s, so, e, eo, &x, &y);
      FrontEndViewData* fe = target->feData;
      if (fe) {
        int32_t ox = Origin(fe->scrollX, x, fe->visibleWidth, fe->docWidth);
        int32_t oy = Origin(fe->scrollY, y, fe->visibleHeight, fe->docHeight);
        fe_ScrollViewTo(target, ox, oy);
      }
      return FIND_Found;
    }
    if (round > 0) {
      fe_ShowErrorDialog(parent, Text("wrapSearchNotFoundMessage", "Search string not found."));
      return FIND_NotFound;
    }
    const char* question = find->backwards
                               ? Text("wrapSearchBackwardMessage", "Beginning of document reached; continue from end?")
                               : Text("wrapSearchMessage", "End of document reached; continue from beginning?");
    if (!fe_AskWidgetQuestion(parent, question)) return FIND_Declined;
    start = end = nullptr;
    startOffset = endOffset = 0;
    find->startElement = find->endElement = nullptr;
  }
}

// Find again with a record searches at once and returns its result. Without a record it falls
// through and opens the dialog, as a plain find does; opening returns 0.
static int OpenFindDialogSlot(ViewContext* context, bool findAgain) {
  if (!context || !context->feData) return 0;
  FindState* find = fe_FindStateOf(context);
  if (findAgain && find) return fe_FindNext(find);
  if (find && find->dialog) {
    // Managing a dialog that is already up does nothing, so its shell is raised as well in case it
    // is covered by other windows.
    XtManageChild(find->dialog);
    XRaiseWindow(XtDisplay(find->dialog), XtWindow(XtParent(find->dialog)));
    return 0;
  }
  if (!find) {
    find = new FindState{};
    find->owner = context;
    context->feData->findState = find;
  }
  MakeDialog(find);
  return 0;
}

// Drops the positions that point into a context's layout. The record is looked up at the outermost
// frame parent and left alone unless it belongs to this context or searches it; text, toggles and
// dialog stay.
void fe_ForgetFindContext(ViewContext* context) {
  if (!context) return;
  ViewContext* top = context;
  while (top->gridParent) top = top->gridParent;
  FindState* find = fe_FindStateOf(top);
  if (!find || (find->owner != context && find->target != context)) return;
  find->startElement = find->endElement = nullptr;
  find->startOffset = find->endOffset = 0;
}

void fe_InstallFindSlots() {
  FE_WindowOps ops = {};
  ops.openFindDialog = OpenFindDialogSlot;
  FE_InstallWindowOps(ops);
}
