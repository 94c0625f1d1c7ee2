// The small modal dialogs of the editor window: the horizontal line, the
// target and the HTML tag, and the choice of a dialog by the element at the
// caret or by the "dialog" command's name. Each dialog changes the document
// in one undo step, and only on OK.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include <Xm/RowColumn.h>
#include <Xm/SelectioB.h>
#include <Xm/Text.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

#include "editor/edtapi.h"
#include "editor/edtleaf.h"
#include "editor/edtobject.h"
#include "editor/edtprops.h"
#include "layout/loscript.h"
#include "runtime/viewcontext.h"
#include "xdialogs/dialogs.h"
#include "xdialogs/propdialog.h"
#include "xeditor/xedialogs.h"
#include "xeditor/xedlgkit.h"

namespace {

bool SetState(Widget toggle, bool on) {
  if (toggle) XmToggleButtonGadgetSetState(toggle, on, False);
  return on;
}
bool State(Widget toggle) { return toggle && XmToggleButtonGadgetGetState(toggle); }

// The selection's first line, as a name proposal (empty without one).
std::string SelectionProposal(ViewContext* context) {
  char* selected = LO_CopySelectedText(context);
  char name[64];
  fe_SelectionToName(name, selected ? selected : "", sizeof name);
  free(selected);
  return name;
}

const EditorParamName kRuleUnits[] = {{"percent", 1}, {"pixels", 0}};

}  // namespace

void fe_SetPercentLabel(Widget entry, bool nested) {
  if (!entry) return;
  const char* name = nested ? "percentOfCell" : "percentOfWindow";
  char* value = nullptr;
  XtResource resource = {const_cast<char*>("labelString"),
                         const_cast<char*>("LabelString"),
                         XtRString,
                         sizeof(char*),
                         0,
                         XtRString,
                         nullptr};
  XtGetSubresources(XtParent(entry), &value, name, const_cast<char*>("Item"), &resource, 1, nullptr, 0);
  XmString s = XmStringCreateLocalized(const_cast<char*>(value ? value : name));
  XtVaSetValues(entry, XmNlabelString, s, nullptr);
  XmStringFree(s);
}

// ---- Horizontal line ----

void fe_EditorGetRule(ViewContext* context, EditRuleProps* out) {
  *out = EditRuleProps{};
  if (EditRuleProps* selected = EDIT_GetRuleProps(context)) {
    out->alignment = selected->alignment;
    out->size = selected->size;
    out->width = selected->width;
    out->widthPercent = selected->widthPercent;
    out->noShade = selected->noShade;
    FreeRuleProps(selected);
  }
}

void fe_EditorApplyRule(ViewContext* context, const EditRuleProps* props) {
  if (EditRuleProps* selected = EDIT_GetRuleProps(context)) {
    FreeRuleProps(selected);
    EDIT_SetRuleProps(context, props);
  } else {
    EDIT_InsertRule(context, props);
  }
}

Widget fe_CreateRuleDialog(ViewContext* context, RuleDialogFields* f) {
  *f = RuleDialogFields{};
  Widget dialog = fe_CreatePropertyDialog(context, "horizontalLineProperties", true, true, true, false, true);
  if (!dialog) return nullptr;
  Widget rowcol =
      XtVaCreateManagedWidget("rowcol", xmRowColumnWidgetClass, dialog, XmNorientation, XmVERTICAL, nullptr);
  Widget form = fe_FramedForm(rowcol, "dimensions");
  Widget heightLabel = fe_DialogLabel(form, "heightLabel");
  f->height = fe_DialogTextField(form, "heightText", 4);
  Widget pixelsLabel = fe_DialogLabel(form, "pixels");
  Widget widthLabel = fe_DialogLabel(form, "widthLabel");
  f->width = fe_DialogTextField(form, "widthText", 4);
  f->units = fe_CreateOptionMenuFromTable(form, "widthUnits", kRuleUnits, 2, nullptr, nullptr, "widthUnitsPulldown");
  XtVaGetValues(f->units, XmNsubMenuId, &f->unitsPulldown, nullptr);
  f->percent = fe_OptionMenuSetIndex(f->units, 0);
  f->pixels = fe_OptionMenuSetIndex(f->units, 1);
  Widget widest = fe_WidgetWidth(widthLabel) > fe_WidgetWidth(heightLabel) ? widthLabel : heightLabel;
  fe_AttachBelow(heightLabel, nullptr);
  fe_AttachRightOf(heightLabel, nullptr);
  fe_AttachBelow(f->height, nullptr);
  fe_AttachRightOf(f->height, widest);
  fe_AttachBelow(pixelsLabel, nullptr);
  fe_AttachRightOf(pixelsLabel, f->height);
  fe_AttachBelow(widthLabel, f->height);
  fe_AttachRightOf(widthLabel, nullptr);
  fe_AttachBelow(f->width, f->height);
  fe_AttachRightOf(f->width, widest);
  fe_AttachBelow(f->units, f->height);
  fe_AttachRightOf(f->units, f->width);
  Widget align = fe_FramedRowCol(rowcol, "align", XmHORIZONTAL);
  XtVaSetValues(align, XmNradioBehavior, True, nullptr);
  f->left = fe_RadioButtonGadget(align, "left");
  f->center = fe_RadioButtonGadget(align, "center");
  f->right = fe_RadioButtonGadget(align, "right");
  f->shading = fe_ToggleButtonGadget(rowcol, "threeDShading");
  return dialog;
}

void fe_FillRuleDialog(ViewContext* context, RuleDialogFields* f) {
  EditRuleProps rule;
  fe_EditorGetRule(context, &rule);
  fe_SetFieldNumber(f->height, rule.size);
  fe_SetFieldNumber(f->width, rule.width);
  fe_OptionMenuSetIndex(f->units, rule.widthPercent ? 0 : 1);
  fe_SetPercentLabel(f->percent, EDIT_IsInTable(context));
  SetState(f->right, rule.alignment == 2);
  SetState(f->left, rule.alignment == 1);
  SetState(f->center, rule.alignment != 1 && rule.alignment != 2);
  SetState(f->shading, !rule.noShade);
}

void fe_ReadRuleDialog(ViewContext*, EditRuleProps* out, RuleDialogFields* f) {
  *out = EditRuleProps{};
  out->size = fe_GetFieldNumber(f->height);
  out->width = fe_GetFieldNumber(f->width);
  Widget current = nullptr;
  XtVaGetValues(f->units, XmNmenuHistory, &current, nullptr);
  out->widthPercent = current != f->pixels;
  out->alignment = State(f->right) ? 2 : State(f->left) ? 1 : 0;
  out->noShade = !State(f->shading);
}

int fe_RuleDialogCodes(RuleDialogFields* f, int codes[2]) {
  EditRuleProps rule;
  fe_ReadRuleDialog(nullptr, &rule, f);
  int n = 0;
  if (rule.size < 1 || rule.size > 10000) codes[n++] = 18;
  const int32_t most = rule.widthPercent ? 100 : 10000;
  if (rule.width < 1 || rule.width > most) codes[n++] = 17;
  return n;
}

bool fe_CheckRuleDialog(ViewContext* context, RuleDialogFields* f) {
  int codes[2];
  int n = fe_RuleDialogCodes(f, codes);
  if (n) fe_DialogRangeError(context, f->width, codes, n);
  return n == 0;
}

void fe_ApplyRuleDialog(ViewContext* context, RuleDialogFields* f) {
  EditRuleProps rule;
  fe_ReadRuleDialog(context, &rule, f);
  EDIT_OpenUndoGroup(context);
  fe_EditorApplyRule(context, &rule);
  EDIT_CloseUndoGroup(context);
}

void fe_EditorRuleDialog(ViewContext* context) {
  fe_DialogAssertMainThread();
  RuleDialogFields fields;
  Widget dialog = fe_CreateRuleDialog(context, &fields);
  if (!dialog) return;
  fe_FillRuleDialog(context, &fields);
  int answer = fe_DialogRun(dialog, [&](int) { return fe_CheckRuleDialog(context, &fields); });
  if (answer == kDialogOk) fe_ApplyRuleDialog(context, &fields);
  fe_DialogDone(dialog, answer);
}

// ---- Target ----

char* fe_CleanTargetName(char* buffer, const char* text, size_t size) {
  if (!buffer || size == 0) return nullptr;
  const char* p = text ? text : "";
  while (isspace(static_cast<unsigned char>(*p))) ++p;
  if (!*p) return nullptr;
  size_t n = 0;
  for (; *p && n + 1 < size; ++p)
    if (*p != '"') buffer[n++] = *p;
  while (n > 0 && isspace(static_cast<unsigned char>(buffer[n - 1]))) --n;
  buffer[n] = '\0';
  return n ? buffer : nullptr;
}

bool fe_TargetPageApply(ViewContext* context, const char* text, bool insert) {
  char buffer[512];
  const char* name = fe_CleanTargetName(buffer, text, sizeof buffer);
  if (name && *name == '#') ++name;
  // A name of "#" alone names nothing.
  if (!name || !*name) return false;
  EDIT_OpenUndoGroup(context);
  if (insert) EDIT_InsertTarget(context, name);
  else EDIT_SetTargetName(context, name);
  EDIT_CloseUndoGroup(context);
  return true;
}

void fe_TargetDialogRun(ViewContext* context) {
  fe_DialogAssertMainThread();
  Widget dialog = fe_CreatePropertyDialog(context, "targetPropertiesDialog", true, true, true, false, true);
  if (!dialog) return;
  Widget rc = XtVaCreateManagedWidget("targetRC", xmRowColumnWidgetClass, dialog, XmNorientation, XmVERTICAL, nullptr);
  fe_DialogLabel(rc, "targetLabel");
  Widget field = fe_DialogTextField(rc, "targetText", 40);
  bool insert = EDIT_CurrentElementKind(context) != 5;
  std::string text;
  if (!insert) {
    char* name = EDIT_GetTargetName(context);
    text = name ? name : "";
    free(name);
  } else {
    text = SelectionProposal(context);
  }
  fe_SetFieldText(field, text.c_str(), false);
  int answer = fe_DialogRun(dialog);
  if (answer == kDialogOk) {
    char* typed = fe_GetFieldText(field);
    fe_TargetPageApply(context, typed, insert);
    free(typed);
  }
  fe_DialogDone(dialog, answer);
}

// ---- HTML tag ----

const char* fe_HtmlTagErrorText(int result) {
  switch (result) {
    case 0: return nullptr;
    case 1: return "Unopened Tag: '<' was expected";
    case 2: return "Unopened Tag:  '>' was expected";
    case 3: return "Unterminated String in tag: closing quote expected";
    case 4: return "Premature close of tag";
    case 5: return "Tagname was expected";
    default: return "Unknown tag error";
  }
}

namespace {
void TagEdited(Widget, XtPointer edited, XtPointer) { *static_cast<bool*>(edited) = true; }
}  // namespace

void fe_HtmlTagDialogRun(ViewContext* context) {
  fe_DialogAssertMainThread();
  Widget dialog = fe_CreatePropertyDialog(context, "htmlPropertiesDialog", true, true, true, true, true);
  if (!dialog) return;
  Widget rc = XtVaCreateManagedWidget("htmlRC", xmRowColumnWidgetClass, dialog, XmNorientation, XmVERTICAL, nullptr);
  fe_DialogLabel(rc, "htmlPropertiesInfo");
  Arg args[3];
  XtSetArg(args[0], XmNcolumns, 70);
  XtSetArg(args[1], XmNrows, 8);
  XtSetArg(args[2], XmNeditMode, XmMULTI_LINE_EDIT);
  Widget text = XmCreateScrolledText(rc, const_cast<char*>("htmlText"), args, 3);
  XtManageChild(text);
  bool tag = EDIT_CurrentElementKind(context) == 4;
  std::string initial;
  if (tag) {
    char* current = EDIT_GetUnknownTag(context);
    initial = current ? current : "";
    free(current);
  } else {
    initial = SelectionProposal(context);
  }
  fe_SetFieldText(text, initial.c_str(), false);
  bool edited = false;
  XtAddCallback(text, XmNvalueChangedCallback, TagEdited, &edited);
  auto verify = [&](int answer) {
    char* typed = fe_GetFieldText(text);
    const char* error = fe_HtmlTagErrorText(EDIT_ValidateTagText(typed ? typed : "", false));
    free(typed);
    if (error) {
      fe_DialogShowError(context, text, error);
      return false;
    }
    if (answer == kDialogApply) {
      fe_DialogShowMessage(context, text, "Tag seems ok");
      return false;
    }
    return true;
  };
  int answer = fe_DialogRun(dialog, verify);
  if (answer != kDialogDestroyed) XtRemoveCallback(text, XmNvalueChangedCallback, TagEdited, &edited);
  if (answer == kDialogOk && edited) {
    char* typed = fe_GetFieldText(text);
    EDIT_OpenUndoGroup(context);
    if (EDIT_CurrentElementKind(context) == 4) EDIT_SetUnknownTag(context, typed ? typed : "");
    else EDIT_InsertUnknownTag(context, typed ? typed : "");
    EDIT_CloseUndoGroup(context);
    free(typed);
  }
  fe_DialogDone(dialog, answer);
}

// ---- By element and by name ----

void fe_EditorObjectProperties(ViewContext* context) {
  switch (EDIT_CurrentElementKind(context)) {
    case 3: return fe_EditorRuleDialog(context);
    case 5: return fe_TargetDialogRun(context);
    case 4: return fe_HtmlTagDialogRun(context);
    case 2: return fe_EditorPropertiesDialogRun(context, 4);
    default: return fe_EditorPropertiesDialogRun(context, 2);
  }
}

bool fe_EditorDialogByName(ViewContext* context, const char* name) {
  if (!name) return false;
  if (strcmp(name, "hrule") == 0) fe_EditorRuleDialog(context);
  else if (strcmp(name, "target") == 0) fe_TargetDialogRun(context);
  else if (strcmp(name, "tag") == 0) fe_HtmlTagDialogRun(context);
  else if (strcmp(name, "table") == 0) fe_EditorTablePropertiesDialogRun(context, 10);
  else if (strcmp(name, "table-insert") == 0) fe_EditorTableCreateDialogRun(context);
  else if (strcmp(name, "publish") == 0) fe_PublishFilesDialogRun(context);
  else if (strcmp(name, "document") == 0) fe_EditorDocumentPropertiesDialogRun(context, 1);
  else if (strcmp(name, "text") == 0) fe_EditorPropertiesDialogRun(context, 2);
  else if (strcmp(name, "paragraph") == 0) fe_EditorPropertiesDialogRun(context, 3);
  else if (strcmp(name, "link") == 0) fe_EditorPropertiesDialogRun(context, 1);
  else if (strcmp(name, "image") == 0) fe_EditorPropertiesDialogRun(context, 4);
  else if (strcmp(name, "color") == 0) fe_EditorTextColorDialogRun(context);
  else return false;
  return true;
}

// ---- Addresses ----

std::string fe_AbbreviateMiddle(const char* text, size_t n) {
  std::string s = text ? text : "";
  if (n < 4 || s.size() < n) return s;
  size_t head = (n - 3) / 2, tail = n - 4 - head;
  return s.substr(0, head) + "..." + s.substr(s.size() - tail);
}

std::string fe_AddressWithoutLogin(const char* address) {
  std::string s = address ? address : "";
  size_t scheme = s.find("://");
  if (scheme == std::string::npos) return s;
  size_t hostStart = scheme + 3;
  size_t hostEnd = s.find_first_of("/?#", hostStart);
  size_t at = s.rfind('@', hostEnd == std::string::npos ? s.size() : hostEnd);
  if (at == std::string::npos || at < hostStart) return s;
  return s.substr(0, hostStart) + s.substr(at + 1);
}
