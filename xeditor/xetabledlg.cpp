// The table dialogs: the new table ("tableCreateDialog") and the table,
// row and cell properties ("tablePropertiesDialog"). The pages' records
// live on the dialog call's stack; every OK or Apply of the properties
// dialog writes all three pages, and everything written while it is open is
// one undo step.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <Xm/Form.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/SelectioB.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

#include "compat/vorfolder.h"
#include "editor/edtapi.h"
#include "editor/edtcolor.h"
#include "editor/edtobject.h"
#include "editor/edttable.h"
#include "runtime/viewcontext.h"
#include "xdialogs/dialogs.h"
#include "xdialogs/propdialog.h"
#include "xeditor/xedialogs.h"
#include "xeditor/xedlgkit.h"

namespace {

// ---- Radio boxes ----

const char* const kTableAlign[] = {"left", "center", "right"};
// The position in these arrays is the entry number that fe_AlignmentEntryOfCode returns and
// fe_AlignmentCodeOfEntry takes, so reordering the names means changing both functions. Here
// "center" is entry 2, which stands for code 6.
const char* const kHorizontal[] = {"default", "left", "center", "right"};
// Entry 0 means no alignment of its own, code -1. The others, from "top" to "baselines", stand for
// the codes 8, 6, 7 and 5.
const char* const kVertical[] = {"default", "top", "center", "bottom", "baselines"};
// "above" is entry 0 and caption code 8, "below" is entry 1 and code 7, as SetTablePage and
// ReadTablePage translate them.
const char* const kCaption[] = {"above", "below"};
// The code tests for entry 1 to recognise percent, so "percent" must stay second.
const char* const kUnits[] = {"pixels", "percent"};

// Creates the buttons in the order of `names`, which makes a button's child position its entry
// number. XmNradioAlwaysOne is off, so a box may have no choice at all, and RadioSelected then
// returns -1.
Widget RadioBox(Widget parent, const char* name, const char* const* names, int count, int first,
                unsigned char orientation = XmHORIZONTAL) {
  Widget box = XtVaCreateManagedWidget(name, xmRowColumnWidgetClass, parent, XmNorientation, orientation,
                                       XmNradioBehavior, True, XmNradioAlwaysOne, False, nullptr);
  for (int i = 0; i < count; ++i) {
    Widget t = fe_RadioButtonGadget(box, names[i]);
    XmToggleButtonGadgetSetState(t, i == first, False);
  }
  return box;
}

// Returns a copy of the box's child list, in the order of creation. A null box gives an empty
// vector, which is why the radio helpers below need no null check of their own.
std::vector<Widget> Entries(Widget box) {
  WidgetList kids = nullptr;
  Cardinal n = 0;
  if (box) XtVaGetValues(box, XmNchildren, &kids, XmNnumChildren, &n, nullptr);
  return std::vector<Widget>(kids, kids + n);
}

// An index out of range leaves the present choice alone. Otherwise each button is set explicitly,
// so the previous choice goes off, and no callbacks run because the notify argument is False.
void RadioSelect(Widget box, int index) {
  std::vector<Widget> entries = Entries(box);
  if (index < 0 || static_cast<size_t>(index) >= entries.size()) return;
  for (size_t i = 0; i < entries.size(); ++i)
    XmToggleButtonGadgetSetState(entries[i], static_cast<int>(i) == index, False);
}

// Gives the first button that is on, or -1 if the box is null or nothing is chosen. Callers must
// expect -1: fe_AlignmentCodeOfEntry maps it to code -1, and ReadTablePage then keeps the old
// table alignment.
int RadioSelected(Widget box) {
  std::vector<Widget> entries = Entries(box);
  for (size_t i = 0; i < entries.size(); ++i)
    if (XmToggleButtonGadgetGetState(entries[i])) return static_cast<int>(i);
  return -1;
}

void RadioSensitive(Widget box, bool on) {
  for (Widget w : Entries(box)) XtSetSensitive(w, on);
}

// Used to reach the percent button of a units box, entry 1, so that its label can be changed.
// Gives null for a null box or an index outside it.
Widget RadioEntry(Widget box, int index) {
  std::vector<Widget> entries = Entries(box);
  return index >= 0 && static_cast<size_t>(index) < entries.size() ? entries[index] : nullptr;
}

// A toggle that was never created reads as off.
bool On(Widget toggle) { return toggle && XmToggleButtonGadgetGetState(toggle); }
// Sets the state without notifying, so FollowToggle doesn't run. Whoever calls this must also
// update the dependent widgets, as SetValueAndUnits and SetBackground do.
void SetOn(Widget toggle, bool on) {
  if (toggle) XmToggleButtonGadgetSetState(toggle, on, False);
}

// The toggle, its number field (editable as the toggle) and its units.
void SetValueAndUnits(bool on, Widget toggle, Widget field, Widget units, int32_t value, int unitsIndex) {
  // The field and the units are switched by hand below, because SetOn raises no callback that
  // would do it.
  SetOn(toggle, on);
  if (field) {
    fe_SetFieldNumber(field, value);
    fe_SetFieldEditable(field, on);
  }
  if (units) {
    RadioSelect(units, unitsIndex);
    RadioSensitive(units, on);
  }
}

// A toggle that makes its field (and units box) usable as itself.
struct Follow {
  // Either may be null: the border has no units box, and the caption toggle has no field.
  Widget field, units;
};
// Runs when the user changes the toggle, and keeps the dependent widgets in the state that
// SetValueAndUnits gave them at the start.
void FollowToggle(Widget toggle, XtPointer closure, XtPointer) {
  auto* f = static_cast<Follow*>(closure);
  bool on = On(toggle);
  if (f->field) fe_SetFieldEditable(f->field, on);
  if (f->units) RadioSensitive(f->units, on);
}
void Follows(Widget toggle, Widget field, Widget units) {
  // The record lives on the heap because the callback needs it for as long as the toggle exists.
  // The toggle's destroy callback deletes it, so nobody else may.
  auto* f = new Follow{field, units};
  XtAddCallback(toggle, XmNvalueChangedCallback, FollowToggle, f);
  XtAddCallback(
      toggle, XmNdestroyCallback, [](Widget, XtPointer c, XtPointer) { delete static_cast<Follow*>(c); }, f);
}

// Gives the left offset at which a column of fields clears the widest label. With widths 90 and
// 120 and a form margin of 10, the offset is 120 + 10 + 4 = 134.
Dimension LabelColumnOffset(std::initializer_list<Widget> widgets) {
  Dimension widest = 0, margin = 0;
  for (Widget w : widgets) {
    Dimension width = fe_WidgetWidth(w);
    if (width > widest) widest = width;
  }
  // The margin is read from the parent of the first widget, so all the widgets should share one
  // form. An empty list skips this and gives 4.
  if (widgets.size()) XtVaGetValues(XtParent(*widgets.begin()), XmNmarginWidth, &margin, nullptr);
  return static_cast<Dimension>(widest + margin + 4);
}

// One row of a form: the first widget at the left below `above`, the
// others each right of the previous (the second at the column offset).
void FormRow(Widget above, Dimension column, std::initializer_list<Widget> row) {
  Widget previous = nullptr;
  for (Widget w : row) {
    // Null widgets are passed over without becoming `previous`, so the next one attaches to the
    // last real widget.
    if (!w) continue;
    // A null `above` is what callers pass for the top row of a form.
    fe_AttachBelow(w, above);
    if (!previous) fe_AttachRightOf(w, nullptr);
    else if (previous == *row.begin() && column)
      XtVaSetValues(w, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, column, nullptr);
    else fe_AttachRightOf(w, previous);
    previous = w;
  }
}

// ---- The background box ----

// The swatch keeps its colour as 0xRRGGBB in its user data, with kHasColor
// set once it has one.
constexpr intptr_t kHasColor = 0x1000000;

// Holds widget pointers and owns nothing, so it can be copied freely. A copy reflects only the
// widgets that existed when it was made.
struct BackgroundBox {
  ViewContext* context = nullptr;
  Widget useColor = nullptr, swatch = nullptr, useImage = nullptr, imageText = nullptr, leaveImage = nullptr;
};

void fe_SwatchSetColor(Widget swatch, const EditColor* color) {
  // The extra bit tells black from no colour: black is stored as 0x1000000 and no colour as 0. The
  // value FF8000 is stored as 0x1FF8000.
  intptr_t packed = color && color->defined ? (kHasColor | color->Packed()) : 0;
  XtVaSetValues(swatch, XmNuserData, reinterpret_cast<XtPointer>(packed), nullptr);
  uint8_t rgb[3];
  // `rgb` is filled only for a defined colour. In the other case null is passed below, so the
  // unset bytes are never used.
  if (color && color->defined) color->StoreColorBytes(rgb);
  fe_SetSwatchColor(swatch, color && color->defined ? rgb : nullptr);
}

// The inverse of fe_SwatchSetColor: without the flag bit it returns an undefined colour, otherwise
// the lower 24 bits unpacked.
EditColor fe_SwatchGetColor(Widget swatch) {
  intptr_t packed = fe_GetUserData(swatch);
  return packed & kHasColor ? EditColor::FromPacked(static_cast<int32_t>(packed & 0xffffff)) : EditColor();
}

void SwatchPressed(Widget swatch, XtPointer closure, XtPointer) {
  auto* b = static_cast<BackgroundBox*>(closure);
  uint8_t rgb[3] = {255, 255, 255};
  fe_SwatchGetColor(swatch).StoreColorBytes(rgb);
  // If no colour was picked, the swatch and its toggle stay as they were.
  if (!fe_EditorPickColor(b->context, rgb)) return;
  EditColor picked(rgb[0], rgb[1], rgb[2]);
  fe_SwatchSetColor(swatch, &picked);
  // Picking a colour also turns its use on. The toggle is set without notifying, so the swatch has
  // to be made sensitive in a separate step.
  XmToggleButtonGadgetSetState(b->useColor, True, False);
  XtSetSensitive(swatch, True);
}

// `b` is the heap copy from MakeBackground, and the browse call gets the image field to put its
// result in.
void ChooseImagePressed(Widget, XtPointer closure, XtPointer) {
  auto* b = static_cast<BackgroundBox*>(closure);
  fe_BrowseFileAddress(b->context, b->imageText);
}

// The pages hold their boxes by value; the callbacks get a copy of their
// own that lives as long as the box's form.
void MakeBackground(ViewContext* context, Widget parent, BackgroundBox* b) {
  // Filled in first so that the heap copy made further down carries the context for the colour and
  // file dialogs.
  b->context = context;
  Widget form = fe_FramedForm(parent, "background");
  Widget inner = XtVaCreateManagedWidget("backgroundAttributes", xmFormWidgetClass, form, XmNtopAttachment,
                                         XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                                         XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  b->useColor = fe_ToggleButtonGadget(inner, "useColor");
  b->swatch = fe_CreateDrawnButton(inner, "useColorSwatch");
  b->useImage = fe_ToggleButtonGadget(inner, "useImage");
  b->imageText = fe_DialogTextField(inner, "useImageText", 30);
  b->leaveImage = fe_ToggleButtonGadget(inner, "leaveImage");
  Widget choose = XtVaCreateManagedWidget("chooseImage", xmPushButtonGadgetClass, inner, nullptr);
  // The swatch is made as high as the toggle beside it, but at least 12: a toggle of 8 gives 12,
  // one of 24 gives 24. XmNrecomputeSize is off so that the button keeps this size.
  Dimension toggleHeight = 0;
  XtVaGetValues(b->useColor, XmNheight, &toggleHeight, nullptr);
  XtVaSetValues(b->swatch, XmNwidth, 60, XmNheight, std::max<Dimension>(toggleHeight, 12), XmNrecomputeSize, False,
                nullptr);
  // Both toggles share this offset, so the swatch and the image field line up under each other.
  Dimension column = LabelColumnOffset({b->useColor, b->useImage});
  FormRow(nullptr, column, {b->useColor, b->swatch});
  FormRow(b->swatch, column, {b->useImage, b->imageText});
  XtVaSetValues(b->imageText, XmNrightAttachment, XmATTACH_FORM, nullptr);
  FormRow(b->imageText, column, {b->leaveImage});
  fe_AttachBelow(choose, b->imageText);
  XtVaSetValues(choose, XmNrightAttachment, XmATTACH_FORM, nullptr);
  // The copy has to be taken after the last widget is stored in `*b`, or the callbacks would find
  // null pointers. The form's destroy callback deletes it, which lets the caller's page record go
  // away independently.
  auto* own = new BackgroundBox(*b);
  XtAddCallback(
      inner, XmNdestroyCallback, [](Widget, XtPointer c, XtPointer) { delete static_cast<BackgroundBox*>(c); }, own);
  XtAddCallback(b->swatch, XmNactivateCallback, SwatchPressed, own);
  XtAddCallback(choose, XmNactivateCallback, ChooseImagePressed, own);
  // The closure here is the swatch widget itself and not the box record, since only its
  // sensitivity has to follow the toggle.
  XtAddCallback(
      b->useColor, XmNvalueChangedCallback,
      [](Widget toggle, XtPointer c, XtPointer) { XtSetSensitive(static_cast<Widget>(c), On(toggle)); }, b->swatch);
  Follows(b->useImage, b->imageText, nullptr);
}

// Shows a record in the box. Because SetOn raises no callbacks, the swatch's sensitivity and the
// field's editability are set here too. A null colour or a null or empty image turns the matching
// toggle off.
void SetBackground(const BackgroundBox& b, const EditColor* color, const char* image, bool leave) {
  bool hasColor = color && color->defined;
  SetOn(b.useColor, hasColor);
  fe_SwatchSetColor(b.swatch, color);
  XtSetSensitive(b.swatch, hasColor);
  SetOn(b.useImage, image && *image);
  fe_SetFieldText(b.imageText, image ? image : "", false);
  fe_SetFieldEditable(b.imageText, image && *image);
  SetOn(b.leaveImage, leave);
}

// The box's choices into the record's fields (old values freed).
void GetBackground(const BackgroundBox& b, EditColor** color, char** image, bool* leave) {
  // The old values are released with delete and free, so the caller must pass fields that are null
  // or that it owns. Afterwards the new values belong to the caller again.
  delete *color;
  *color = nullptr;
  free(*image);
  *image = nullptr;
  // A colour is stored only if the toggle is on and the swatch has one. With the toggle on and no
  // colour picked, the field stays null.
  EditColor chosen = fe_SwatchGetColor(b.swatch);
  if (On(b.useColor) && chosen.defined) *color = new EditColor(chosen);
  if (On(b.useImage)) {
    char* text = fe_GetFieldText(b.imageText);
    std::string trimmed = text ? text : "";
    free(text);
    // Blanks and tabs are cut from both ends: in "  bg.gif " start is 2 and end is 7, which gives
    // the 6 characters "bg.gif". Text made up only of blanks finds no start, so the image stays
    // null.
    size_t start = trimmed.find_first_not_of(" \t"), end = trimmed.find_last_not_of(" \t");
    if (start != std::string::npos) *image = strdup(trimmed.substr(start, end - start + 1).c_str());
  }
  *leave = On(b.leaveImage);
}

// ---- Table page ----

struct TablePage {
  // Only the new table dialog creates these two. In the properties dialog they stay null, and
  // ReadTablePage and VerifyTablePage use that to tell the two dialogs apart.
  Widget rows = nullptr, columns = nullptr;
  Widget borderToggle = nullptr, borderText = nullptr, spacingText = nullptr, paddingText = nullptr;
  Widget widthToggle = nullptr, widthText = nullptr, widthUnits = nullptr;
  Widget heightToggle = nullptr, heightText = nullptr, heightUnits = nullptr;
  BackgroundBox background;
  Widget captionToggle = nullptr, captionBox = nullptr, equalWidths = nullptr, alignBox = nullptr;
};

struct TableRecord {
  // After CurrentTable or GetBackground the record owns the colour, the image and the extra
  // attributes, and FreeRecord must release them.
  EditTableProps props;
  // Code 8 means above; SetTablePage shows any other value, this default included, as below.
  // ReadTablePage only stores 7 or 8.
  int32_t captionPosition = 3;
  bool hasCaption = false;
};

// Builds the page shared by both dialogs and stores its widgets in `p`. The values come later from
// SetTablePage. The rows and columns fields aren't made here, as only the new table dialog has
// them.
void MakeTablePage(ViewContext* context, Widget parent, TablePage* p) {
  Widget column =
      XtVaCreateManagedWidget("tablePage", xmRowColumnWidgetClass, parent, XmNorientation, XmVERTICAL, nullptr);
  Widget alignFrame = fe_FramedRowCol(column, "tableAlignment", XmHORIZONTAL);
  p->alignBox = RadioBox(alignFrame, "tableAlignmentBox", kTableAlign, 3, 0);
  Widget form = fe_FramedForm(column, "attributes");
  p->captionToggle = fe_ToggleButtonGadget(form, "captionToggle");
  p->captionBox = RadioBox(form, "captionType", kCaption, 2, 1);
  p->borderToggle = fe_ToggleButtonGadget(form, "borderLineWidth");
  Widget spacingLabel = fe_DialogLabel(form, "cellSpacingLabel");
  Widget paddingLabel = fe_DialogLabel(form, "cellPaddingLabel");
  p->widthToggle = fe_ToggleButtonGadget(form, "tableWidthToggle");
  p->heightToggle = fe_ToggleButtonGadget(form, "tableHeightToggle");
  p->equalWidths = fe_ToggleButtonGadget(form, "equalColumnWidth");
  p->borderText = fe_DialogTextField(form, "borderLineWidthText", 4);
  p->spacingText = fe_DialogTextField(form, "cellSpacingText", 4);
  p->paddingText = fe_DialogTextField(form, "cellPaddingText", 4);
  p->widthText = fe_DialogTextField(form, "tableWidthText", 4);
  p->heightText = fe_DialogTextField(form, "tableHeightText", 4);
  Widget borderUnits = fe_DialogLabel(form, "borderLineWidthUnits");
  Widget spacingUnits = fe_DialogLabel(form, "cellSpacingUnits");
  Widget paddingUnits = fe_DialogLabel(form, "cellPaddingUnits");
  p->widthUnits = RadioBox(form, "tableWidthUnits", kUnits, 2, 1);
  p->heightUnits = RadioBox(form, "tableHeightUnits", kUnits, 2, 1);
  // Measured over all the labels and toggles of the first column, so they must exist by now. The
  // numeric rows use this offset and line up; the caption row passes 0, and its box directly
  // follows the toggle.
  Dimension offset =
      LabelColumnOffset({p->borderToggle, spacingLabel, paddingLabel, p->widthToggle, p->heightToggle, p->equalWidths});
  FormRow(nullptr, 0, {p->captionToggle, p->captionBox});
  FormRow(p->captionBox, offset, {p->borderToggle, p->borderText, borderUnits});
  FormRow(p->borderText, offset, {spacingLabel, p->spacingText, spacingUnits});
  FormRow(p->spacingText, offset, {paddingLabel, p->paddingText, paddingUnits});
  FormRow(p->paddingText, offset, {p->widthToggle, p->widthText, p->widthUnits});
  FormRow(p->widthUnits, offset, {p->heightToggle, p->heightText, p->heightUnits});
  FormRow(p->heightUnits, offset, {p->equalWidths});
  MakeBackground(context, column, &p->background);
  // From here on, user clicks keep the fields and units in step with their toggles. The caption
  // toggle has no field and controls only its radio box.
  Follows(p->borderToggle, p->borderText, nullptr);
  Follows(p->widthToggle, p->widthText, p->widthUnits);
  Follows(p->heightToggle, p->heightText, p->heightUnits);
  Follows(p->captionToggle, nullptr, p->captionBox);
}

void SetTablePage(ViewContext* context, const TableRecord& r, TablePage* p, bool creating) {
  // A table about to be created is nested if the caret is in any table at all. An existing table
  // is nested only if it lies inside another one. The result selects the wording of the percent
  // labels.
  bool nested = creating ? EDIT_IsInTable(context) : EDIT_IsInNestedTable(context);
  const EditTableProps& t = r.props;
  SetValueAndUnits(t.borderGiven, p->borderToggle, p->borderText, nullptr, t.border, 0);
  fe_SetFieldNumber(p->spacingText, t.cellSpacing);
  fe_SetFieldNumber(p->paddingText, t.cellPadding);
  SetValueAndUnits(t.widthGiven, p->widthToggle, p->widthText, p->widthUnits, t.width, t.widthPercent ? 1 : 0);
  SetValueAndUnits(t.heightGiven, p->heightToggle, p->heightText, p->heightUnits, t.height, t.heightPercent ? 1 : 0);
  fe_SetPercentLabel(RadioEntry(p->widthUnits, 1), nested);
  fe_SetPercentLabel(RadioEntry(p->heightUnits, 1), nested);
  SetBackground(p->background, t.backgroundColor, t.backgroundImage, t.noSave);
  SetOn(p->captionToggle, r.hasCaption);
  RadioSelect(p->captionBox, r.captionPosition == 8 ? 0 : 1);
  RadioSensitive(p->captionBox, r.hasCaption);
  SetOn(p->equalWidths, t.columnsGiven);
  // The table's box has no "default" button, so its index is one less than the shared entry
  // number: code 6 is entry 2 and selects button 1, "center". Entries 0 and 4 have no button here
  // and leave the box as it was.
  int entry = fe_AlignmentEntryOfCode(t.tableAlignment);
  if (entry >= 1 && entry <= 3) RadioSelect(p->alignBox, entry - 1);
}

// Overwrites only what the page shows, so a record filled by CurrentTable keeps its other
// attributes. The background is left out because GetBackground allocates; reading a page into a
// scratch record therefore needs no cleanup.
void ReadTablePage(const TablePage& p, TableRecord* r) {
  EditTableProps& t = r->props;
  t.floatAlignment = -1;
  // Without these fields, as in the properties dialog, the record keeps the row and column counts
  // it came with.
  if (p.rows) t.rows = fe_GetFieldNumber(p.rows);
  if (p.columns) t.columns = fe_GetFieldNumber(p.columns);
  t.borderGiven = On(p.borderToggle);
  t.border = fe_GetFieldNumber(p.borderText);
  t.cellSpacing = fe_GetFieldNumber(p.spacingText);
  t.cellPadding = fe_GetFieldNumber(p.paddingText);
  t.widthGiven = On(p.widthToggle);
  t.width = fe_GetFieldNumber(p.widthText);
  t.widthPercent = RadioSelected(p.widthUnits) == 1;
  t.heightGiven = On(p.heightToggle);
  t.height = fe_GetFieldNumber(p.heightText);
  t.heightPercent = RadioSelected(p.heightUnits) == 1;
  int align = RadioSelected(p.alignBox);
  // Button 1 gives code 6 for a centered table. With no button on, the alignment already in the
  // record is kept.
  if (align >= 0) t.tableAlignment = fe_AlignmentCodeOfEntry(align, 0);
  r->hasCaption = On(p.captionToggle);
  t.columnsGiven = On(p.equalWidths);
  // "below" gives 7; "above" gives 8, and so does a box without a choice.
  r->captionPosition = RadioSelected(p.captionBox) == 1 ? 7 : 8;
}

// Reads the page into a scratch record, has fe_TableValueCodes test it and reports all the errors
// in one message. Nothing in the document changes, and a false result means that the user has
// already been told.
bool VerifyTablePage(ViewContext* context, const TablePage& p, Widget where) {
  TableRecord r;
  ReadTablePage(p, &r);
  TableValues v;
  // Row and column counts are tested only where the page has fields for them.
  v.create = p.rows != nullptr;
  v.rows = r.props.rows;
  v.columns = r.props.columns;
  v.border = r.props.border;
  v.spacing = r.props.cellSpacing;
  v.padding = r.props.cellPadding;
  v.widthOn = r.props.widthGiven;
  v.widthPercent = r.props.widthPercent;
  v.width = r.props.width;
  v.heightOn = r.props.heightGiven;
  v.heightPercent = r.props.heightPercent;
  v.height = r.props.height;
  int codes[7];
  int n = fe_TableValueCodes(v, codes);
  if (n) fe_DialogRangeError(context, where, codes, n);
  return n == 0;
}

// ---- Row and cell pages ----

struct RowPage {
  Widget horizontal = nullptr, vertical = nullptr;
  BackgroundBox background;
};

struct CellPage {
  Widget rowSpan = nullptr, columnSpan = nullptr;
  Widget horizontal = nullptr, vertical = nullptr, header = nullptr, noWrap = nullptr;
  Widget widthToggle = nullptr, widthText = nullptr, widthUnits = nullptr;
  Widget heightToggle = nullptr, heightText = nullptr, heightUnits = nullptr;
  BackgroundBox background;
};

// Builds the horizontal and vertical boxes that the row and cell pages share, and returns them
// through the two out parameters. Both start at "default".
Widget MakeAlignmentBoxes(Widget parent, Widget* horizontal, Widget* vertical) {
  Widget rc = fe_FramedRowCol(parent, "textAlignment", XmHORIZONTAL);
  Widget h = XtVaCreateManagedWidget("horizontal", xmRowColumnWidgetClass, rc, XmNorientation, XmVERTICAL, nullptr);
  fe_DialogLabel(h, "horizontalLabel");
  *horizontal = RadioBox(h, "horizontalAlignment", kHorizontal, 4, 0, XmVERTICAL);
  Widget v = XtVaCreateManagedWidget("vertical", xmRowColumnWidgetClass, rc, XmNorientation, XmVERTICAL, nullptr);
  fe_DialogLabel(v, "verticalLabel");
  *vertical = RadioBox(v, "verticalAlignment", kVertical, 5, 0, XmVERTICAL);
  return XtParent(rc);
}

void MakeRowPage(ViewContext* context, Widget parent, RowPage* p) {
  Widget column =
      XtVaCreateManagedWidget("rowPage", xmRowColumnWidgetClass, parent, XmNorientation, XmVERTICAL, nullptr);
  MakeAlignmentBoxes(column, &p->horizontal, &p->vertical);
  MakeBackground(context, column, &p->background);
}

void MakeCellPage(ViewContext* context, Widget parent, CellPage* p) {
  Widget column =
      XtVaCreateManagedWidget("cellPage", xmRowColumnWidgetClass, parent, XmNorientation, XmVERTICAL, nullptr);
  // The span fields aren't tied to a toggle as the sizes are, so a cell always has both values and
  // VerifyCellPage tests them each time.
  Widget spans =
      XtVaCreateManagedWidget("cellSpans", xmRowColumnWidgetClass, column, XmNorientation, XmHORIZONTAL, nullptr);
  fe_DialogLabel(spans, "cellRowsLabel");
  p->rowSpan = fe_DialogTextField(spans, "cellRowsText", 4);
  fe_DialogLabel(spans, "cellColumnsLabel");
  p->columnSpan = fe_DialogTextField(spans, "cellColumnsText", 4);
  fe_DialogLabel(spans, "cellColumnsUnits");
  Widget middle =
      XtVaCreateManagedWidget("cellText", xmRowColumnWidgetClass, column, XmNorientation, XmHORIZONTAL, nullptr);
  MakeAlignmentBoxes(middle, &p->horizontal, &p->vertical);
  Widget other = fe_FramedRowCol(middle, "textOther", XmVERTICAL);
  p->header = fe_ToggleButtonGadget(other, "headerStyle");
  p->noWrap = fe_ToggleButtonGadget(other, "nonBreaking");
  Widget sizes = XtVaCreateManagedWidget("cellSize", xmFormWidgetClass, column, nullptr);
  p->widthToggle = fe_ToggleButtonGadget(sizes, "cellWidthToggle");
  p->heightToggle = fe_ToggleButtonGadget(sizes, "cellHeightToggle");
  p->widthText = fe_DialogTextField(sizes, "cellWidthText", 4);
  p->heightText = fe_DialogTextField(sizes, "cellHeightText", 4);
  p->widthUnits = RadioBox(sizes, "widthUnits", kUnits, 2, 1);
  p->heightUnits = RadioBox(sizes, "heightUnits", kUnits, 2, 1);
  Dimension offset = LabelColumnOffset({p->widthToggle, p->heightToggle});
  FormRow(nullptr, offset, {p->widthToggle, p->widthText, p->widthUnits});
  FormRow(p->widthUnits, offset, {p->heightToggle, p->heightText, p->heightUnits});
  MakeBackground(context, column, &p->background);
  // The width and height toggles switch their field and units box on user clicks; InitCellPage
  // sets the state they start with.
  Follows(p->widthToggle, p->widthText, p->widthUnits);
  Follows(p->heightToggle, p->heightText, p->heightUnits);
}

// Serves the vertical boxes as well. One function is enough because the codes of both directions
// map to fitting positions: 1 and 8 to entry 1, 6 to entry 2, 2 and 7 to entry 3.
int HorizontalEntry(int32_t code) { return fe_AlignmentEntryOfCode(code); }

void InitRowPage(ViewContext* context, RowPage* p) {
  EditRowProps* row = EDIT_GetRowProps(context);
  // Stands in when the caret isn't in a row, so that the page can be filled the same way. The
  // alignment boxes are then made insensitive.
  EditRowProps fallback;
  const EditRowProps& r = row ? *row : fallback;
  RadioSelect(p->horizontal, HorizontalEntry(r.alignment));
  RadioSelect(p->vertical, HorizontalEntry(r.vAlignment));
  RadioSensitive(p->horizontal, row != nullptr);
  RadioSensitive(p->vertical, row != nullptr);
  SetBackground(p->background, r.backgroundColor, r.backgroundImage, r.noSave);
  // `r` refers to this record, so it may be freed only after the last field has been shown.
  if (row) FreeRowProps(row);
}

void ApplyRowPage(ViewContext* context, const RowPage& p) {
  // The dialog may be open with the caret outside a row, and its OK still runs this function; then
  // there is nothing to write.
  if (!EDIT_IsInTableRow(context)) return;
  EditRowProps r;
  // The second argument selects the code table: 1 for horizontal, 2 for vertical. Entry 2 is code
  // 6 in both, but entry 1 is code 1 horizontally and 8 vertically.
  r.alignment = fe_AlignmentCodeOfEntry(RadioSelected(p.horizontal), 1);
  r.vAlignment = fe_AlignmentCodeOfEntry(RadioSelected(p.vertical), 2);
  GetBackground(p.background, &r.backgroundColor, &r.backgroundImage, &r.noSave);
  EDIT_SetRowProps(context, &r);
  // GetBackground allocated both for this function, so they are released here once the core has
  // been given the record.
  delete r.backgroundColor;
  free(r.backgroundImage);
}

void InitCellPage(ViewContext* context, CellPage* p) {
  bool nested = EDIT_IsInNestedTable(context);
  EditCellProps* cell = EDIT_GetCellProps(context);
  EditCellProps fallback;
  // Shows the cell's values, or the defaults of an empty record when there is no cell.
  const EditCellProps& c = cell ? *cell : fallback;
  fe_SetFieldNumber(p->rowSpan, c.rowSpan);
  fe_SetFieldNumber(p->columnSpan, c.columnSpan);
  RadioSelect(p->horizontal, HorizontalEntry(c.alignment));
  RadioSelect(p->vertical, HorizontalEntry(c.vAlignment));
  SetOn(p->header, c.header);
  SetOn(p->noWrap, c.noWrap);
  SetValueAndUnits(c.widthGiven, p->widthToggle, p->widthText, p->widthUnits, c.width, c.widthPercent ? 1 : 0);
  SetValueAndUnits(c.heightGiven, p->heightToggle, p->heightText, p->heightUnits, c.height, c.heightPercent ? 1 : 0);
  fe_SetPercentLabel(RadioEntry(p->widthUnits, 1), nested);
  fe_SetPercentLabel(RadioEntry(p->heightUnits, 1), nested);
  SetBackground(p->background, c.backgroundColor, c.backgroundImage, c.noSave);
  // This must come after the SetValueAndUnits calls, which set the sensitivity of the units boxes
  // by their toggles and would undo part of it. Without a cell, the spans, alignment, style and
  // size controls are all greyed.
  if (!cell) {
    for (Widget w : {p->rowSpan, p->columnSpan, p->header, p->noWrap, p->widthToggle, p->widthText, p->heightToggle,
                     p->heightText})
      XtSetSensitive(w, False);
    for (Widget box : {p->horizontal, p->vertical, p->widthUnits, p->heightUnits}) RadioSensitive(box, false);
  }
  if (cell) FreeCellProps(cell);
}

// Allocates nothing, so VerifyCellPage can simply drop the record it reads. The background is
// added separately in ApplyCellPage.
void ReadCellPage(const CellPage& p, EditCellProps* c) {
  c->rowSpan = fe_GetFieldNumber(p.rowSpan);
  c->columnSpan = fe_GetFieldNumber(p.columnSpan);
  c->alignment = fe_AlignmentCodeOfEntry(RadioSelected(p.horizontal), 1);
  c->vAlignment = fe_AlignmentCodeOfEntry(RadioSelected(p.vertical), 2);
  c->header = On(p.header);
  c->noWrap = On(p.noWrap);
  c->widthGiven = On(p.widthToggle);
  c->width = fe_GetFieldNumber(p.widthText);
  c->widthPercent = RadioSelected(p.widthUnits) == 1;
  c->heightGiven = On(p.heightToggle);
  c->height = fe_GetFieldNumber(p.heightText);
  c->heightPercent = RadioSelected(p.heightUnits) == 1;
}

bool VerifyCellPage(ViewContext* context, const CellPage& p, Widget where) {
  // Outside a cell the page counts as correct, so its unused fields can't stop the table page from
  // being applied.
  if (!EDIT_IsInTableCell(context)) return true;
  EditCellProps c;
  ReadCellPage(p, &c);
  // Four tests follow, each adding one code at most, so the array can't overflow. The codes 8 to
  // 11 continue the 1 to 7 of fe_TableValueCodes.
  int codes[4], n = 0;
  if (c.rowSpan < 1 || c.rowSpan > 100) codes[n++] = 8;
  if (c.columnSpan < 1 || c.columnSpan > 100) codes[n++] = 9;
  // A size is tested only while its toggle is on, and its limit depends on the unit: 150 is
  // refused as percent but accepted as pixels.
  if (c.widthGiven && (c.width < 1 || c.width > (c.widthPercent ? 100 : 10000))) codes[n++] = 10;
  if (c.heightGiven && (c.height < 1 || c.height > (c.heightPercent ? 100 : 10000))) codes[n++] = 11;
  if (n) fe_DialogRangeError(context, where, codes, n);
  return n == 0;
}

void ApplyCellPage(ViewContext* context, const CellPage& p) {
  if (!EDIT_IsInTableCell(context)) return;
  EditCellProps c;
  ReadCellPage(p, &c);
  GetBackground(p.background, &c.backgroundColor, &c.backgroundImage, &c.noSave);
  EDIT_SetCellProps(context, &c);
  delete c.backgroundColor;
  free(c.backgroundImage);
}

// The caption as the table page asks: added, moved or taken away.
void SetCaption(ViewContext* context, const TableRecord& r) {
  // Compares what the page asks for with what the table has. An existing caption only has its
  // position changed, so it isn't deleted and inserted anew.
  bool has = EDIT_TableHasCaption(context);
  if (!r.hasCaption) {
    if (has) EDIT_DeleteCaption(context);
    return;
  }
  EditCaptionProps caption;
  caption.alignment = r.captionPosition;
  if (has) EDIT_SetCaptionProps(context, &caption);
  else EDIT_InsertCaption(context, &caption);
}

TableRecord CurrentTable(ViewContext* context, bool* found) {
  TableRecord r;
  EditTableProps* table = EDIT_GetTableProps(context);
  *found = table != nullptr;
  if (table) {
    // A member by member copy, so for a moment both records point at the same colour, image and
    // extra text. Setting the pointers in `table` to null leaves one owner before FreeTableProps
    // runs.
    r.props = *table;
    // The copy owns the colour, image and other attributes from here on.
    table->backgroundColor = nullptr;
    table->backgroundImage = nullptr;
    table->extra = nullptr;
    FreeTableProps(table);
    r.hasCaption = EDIT_TableHasCaption(context);
    if (r.hasCaption) {
      EditCaptionProps* caption = EDIT_GetCaptionProps(context);
      // If the caption's record can't be fetched, it is taken to be above the table.
      r.captionPosition = caption ? caption->alignment : 8;
      if (caption) FreeCaptionProps(caption);
    }
  }
  return r;
}

// Sets the pointers to null after releasing them, so a second call on the same record does
// nothing.
void FreeRecord(TableRecord* r) {
  delete r->props.backgroundColor;
  free(r->props.backgroundImage);
  free(r->props.extra);
  r->props.backgroundColor = nullptr;
  r->props.backgroundImage = nullptr;
  r->props.extra = nullptr;
}

void ApplyTablePage(ViewContext* context, const TablePage& p) {
  bool found = false;
  // Starts from the table as it is now and not from defaults, so that attributes the page doesn't
  // show, such as `extra`, are written back unchanged. The record owns its pointers, which lets
  // GetBackground free and replace them.
  TableRecord r = CurrentTable(context, &found);
  if (!found) return;
  ReadTablePage(p, &r);
  GetBackground(p.background, &r.props.backgroundColor, &r.props.backgroundImage, &r.props.noSave);
  EDIT_SetTableProps(context, &r.props);
  // The caption isn't part of the table's properties and needs its own calls.
  SetCaption(context, r);
  FreeRecord(&r);
}

}  // namespace

// Several codes share one entry, so the way back isn't exact: code 4 shows as entry 3, and writing
// that entry gives 2 from a horizontal box or 7 from a vertical one. Codes not listed show as
// entry 0, the default.
int fe_AlignmentEntryOfCode(int32_t code) {
  switch (code) {
    case 0:
    case 6: return 2;
    case 1:
    case 3:
    case 8: return 1;
    case 2:
    case 4:
    case 7: return 3;
    case 5: return 4;
    default: return 0;
  }
}

int32_t fe_AlignmentCodeOfEntry(int entry, int box) {
  // box 0: the table's left/center/right; 1: horizontal with a default;
  // 2: vertical with a default.
  static const int32_t table[] = {1, 6, 2};
  // Entry 0 is the default and gives -1, for which fe_AlignmentEntryOfCode returns 0 again. The
  // remaining entries are left, center and right.
  static const int32_t horizontal[] = {-1, 1, 6, 2};
  static const int32_t vertical[] = {-1, 8, 6, 7, 5};
  // A box with no choice gives -1, whichever box it is. Entries beyond the end give -1 too, except
  // for the table's box, which falls back to 1, left.
  if (entry < 0) return -1;
  if (box == 0) return entry < 3 ? table[entry] : 1;
  if (box == 1) return entry < 4 ? horizontal[entry] : -1;
  return entry < 5 ? vertical[entry] : -1;
}

// Writes the codes of the values out of range, in ascending order, and returns their number. Each
// of the seven tests adds one code at most, so `codes` needs exactly seven places. Zero means that
// all the values are acceptable.
int fe_TableValueCodes(const TableValues& v, int codes[7]) {
  int n = 0;
  if (v.create && (v.rows < 1 || v.rows > 100)) codes[n++] = 1;
  if (v.create && (v.columns < 1 || v.columns > 100)) codes[n++] = 2;
  // As unsigned numbers: an empty field (-1) is out of range too.
  if (static_cast<uint32_t>(v.border) > 10000) codes[n++] = 3;
  // Zero is allowed for border, spacing and padding, whereas a width or height must be at least 1.
  // The field value -1 becomes 4294967295 when unsigned and fails the test.
  if (static_cast<uint32_t>(v.spacing) > 10000) codes[n++] = 4;
  if (static_cast<uint32_t>(v.padding) > 10000) codes[n++] = 5;
  // Tested only while the toggle is on. A width of 150 gives code 6 in percent, where the limit is
  // 100, but passes in pixels, where it is 10000.
  if (v.widthOn && (v.width < 1 || v.width > (v.widthPercent ? 100 : 10000))) codes[n++] = 6;
  if (v.heightOn && (v.height < 1 || v.height > (v.heightPercent ? 100 : 10000))) codes[n++] = 7;
  return n;
}

void fe_EditorTableCreateDialogRun(ViewContext* context) {
  fe_DialogAssertMainThread();
  Widget dialog = fe_CreatePropertyDialog(context, "tableCreateDialog", true, true, true, true, true);
  if (!dialog) return;
  Widget form = XtVaCreateManagedWidget("tablesCreate", xmFormWidgetClass, dialog, nullptr);
  // May live on the stack because the dialog runs to its end within this function, and the
  // callbacks use heap copies of their own.
  TablePage page;
  Widget rowsLabel = fe_DialogLabel(form, "tableRowsLabel");
  page.rows = fe_DialogTextField(form, "tableRowsText", 4);
  Widget columnsLabel = fe_DialogLabel(form, "tableColumnsLabel");
  page.columns = fe_DialogTextField(form, "tableColumnsText", 4);
  FormRow(nullptr, 0, {rowsLabel, page.rows, columnsLabel, page.columns});
  Widget holder = XtVaCreateManagedWidget("tablePageHolder", xmFormWidgetClass, form, nullptr);
  fe_AttachBelow(holder, page.rows);
  XtVaSetValues(holder, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment,
                XmATTACH_FORM, nullptr);
  MakeTablePage(context, holder, &page);
  // An untouched record supplies the starting values. It has had no colour, image or extra text
  // allocated for it, so it isn't passed to FreeRecord.
  TableRecord fresh;
  fe_SetFieldNumber(page.rows, fresh.props.rows);
  fe_SetFieldNumber(page.columns, fresh.props.columns);
  SetTablePage(context, fresh, &page, true);
  // The table is inserted once, after OK, so Apply has nothing to do here.
  XtSetSensitive(XmSelectionBoxGetChild(dialog, XmDIALOG_APPLY_BUTTON), False);
  // OK is accepted only if the page verifies. Otherwise the range error has been shown and the
  // user can correct the values.
  int answer = fe_DialogRun(dialog, [&](int a) { return a == kDialogOk && VerifyTablePage(context, page, dialog); });
  if (answer == kDialogOk) {
    TableRecord r;
    // The values must be read before fe_DialogDone below, while the dialog's widgets still exist.
    ReadTablePage(page, &r);
    GetBackground(page.background, &r.props.backgroundColor, &r.props.backgroundImage, &r.props.noSave);
    // The table and its caption form one undo step. The table is inserted first, as the caption
    // needs it.
    EDIT_OpenUndoGroup(context);
    EDIT_InsertTable(context, &r.props);
    if (r.hasCaption) {
      EditCaptionProps caption;
      caption.alignment = r.captionPosition;
      EDIT_InsertCaption(context, &caption);
    }
    EDIT_CloseUndoGroup(context);
    FreeRecord(&r);
  }
  fe_DialogDone(dialog, answer);
}

void fe_EditorTablePropertiesDialogRun(ViewContext* context, int kind) {
  fe_DialogAssertMainThread();
  Widget dialog = fe_CreatePropertyDialog(context, "tablePropertiesDialog", true, true, true, true, true);
  if (!dialog) return;
  // The tabs are added in the order table, row, cell, and thereby get the numbers 0, 1 and 2 that
  // `step` uses below.
  Widget folder = VorCreateFolder(dialog, "folder", nullptr, 0);
  XtManageChild(folder);
  TablePage table;
  RowPage row;
  CellPage cell;
  MakeTablePage(context, fe_FolderAddTab(folder, "table"), &table);
  bool found = false;
  TableRecord current = CurrentTable(context, &found);
  // Without a table at the caret, the page keeps the state MakeTablePage gave it, and
  // ApplyTablePage returns without writing.
  if (found) SetTablePage(context, current, &table, false);
  // The record was needed only to fill the page. ApplyTablePage fetches the table anew each time,
  // so it builds on what an earlier Apply wrote.
  FreeRecord(&current);
  MakeRowPage(context, fe_FolderAddTab(folder, "row"), &row);
  InitRowPage(context, &row);
  MakeCellPage(context, fe_FolderAddTab(folder, "cell"), &cell);
  InitCellPage(context, &cell);

  // Stays open for as long as the dialog runs and is closed after it, whatever the answer, so
  // several Applies and the final OK are undone together.
  EDIT_OpenUndoGroup(context);
  auto apply = [&](int a) {
    if (!VerifyTablePage(context, table, dialog)) return false;
    ApplyTablePage(context, table);
    if (!VerifyCellPage(context, cell, dialog)) return false;
    ApplyCellPage(context, cell);
    ApplyRowPage(context, row);
    // Apply has written the pages by now but returns false, which keeps the dialog open; only OK
    // ends it.
    return a == kDialogOk;
  };
  // The folder shows its first page once managed; the kind's goes up then.
  bool tabShown = false;
  auto step = [&] {
    // Kind 11 brings up the row page, kind 12 the cell page and any other value the table page.
    // The flag lets this happen only once, as a repeat would take the user back from a tab chosen
    // later.
    if (!tabShown) XtVaSetValues(folder, XmNactiveTab, kind == 11 ? 1 : kind == 12 ? 2 : 0, nullptr);
    tabShown = true;
  };
  int answer = fe_DialogRun(dialog, apply, step);
  EDIT_CloseUndoGroup(context);
  fe_DialogDone(dialog, answer);
}
