// The search window. Rules reach the back end last row first (the back end
// joins each new term onto the tree built so far); every value is handed
// over as data, never as text of a command. The Search button has two
// states: "Search" (user data 1) starts, "Stop" (user data 0) only stops.
#include "xmail/xmsearch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <X11/IntrinsicP.h>
#include <Xm/CascadeB.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/SeparatoG.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "charset/csmail.h"
#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgspane.h"
#include "mail/store/msglines.h"
#include "mail/store/msgsearch.h"
#include "mail/store/msgsearchframe.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feframe.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_date.h"
#include "xdialogs/dialogs.h"
#include "xframe/command.h"
#include "xframe/dashboard.h"
#include "xframe/menu.h"
#include "xmail/xmfolderdrop.h"
#include "xmail/xmfoldermenu.h"
#include "xmail/xmfront.h"
#include "xmail/xmhdredit.h"
#include "xmail/xmmsgframe.h"
#include "xmail/xmthreadframe.h"
#include "xmail/xmwindows.h"

// Lets the user build up to five search rules, runs them over a chosen folder and lists the hits.
// Each rule row turns its attribute, operator and value widgets into one term; the view collects
// the terms, starts and stops the search, and serves the hits to an outliner that can open, file
// and delete them. Rows and view talk through notices on the shared top component: the scope goes
// down to the rows, and Enter in a value field comes up as a search request. The frame is kept as
// a single window, and a small modal dialog edits two search preferences.
const char* VOR_SearchRuleView::activateSearch = "VOR_SearchRuleView::activateSearch";
const char* VOR_MNSearchView::CloseSearch = "VOR_MNSearchView::CloseSearch";
const char* VOR_MNSearchView::scopeChangedNotice = "VOR_MNSearchView::scopeChanged";
VOR_MNSearchFrame* VOR_MNSearchFrame::current_ = nullptr;
VOR_AdvSearchDialog* VOR_AdvSearchDialog::running_ = nullptr;

namespace {

// more() stops at this limit, while the sensitivity of the More button is tested as "<= 4" in
// more() and setSearchState(). Change all three together.
constexpr int kMaxRules = 5;
// Used both as the height of the result form and as the amount the window grows or shrinks in
// showResult(), so that hiding the results undoes showing them.
constexpr int kResultHeight = 250;

// The label keeps its own copy of the string, so ours is freed at once. Null text gives an empty
// label.
void SetLabel(Widget w, const char* text) {
  XmString s = XmStringCreateLocalized(const_cast<char*>(text ? text : ""));
  XtVaSetValues(w, XmNlabelString, s, nullptr);
  XmStringFree(s);
}

// The date as month, day and year, such as 07/04/1999, in local time. It fills the date field,
// from which getTerm() parses it again. If the local time can't be had, the text is empty.
std::string Today() {
  const time_t now = time(nullptr);
  struct tm parts {};
  char text[32] = "";
  if (localtime_r(&now, &parts)) strftime(text, sizeof text, "%m/%d/%Y", &parts);
  return text;
}

// Gives 1 when either of the two lowest flag bits is set and 0 otherwise, also for null. The rows
// take 1 to mean news.
int32_t ScopeKindOf(MSG_FolderInfo* folder) { return folder && (folder->FlagWord() & 0x3) ? 1 : 0; }

// Removes every child of a pulldown.
void EmptyMenu(Widget menu) {
  WidgetList children = nullptr;
  Cardinal n = 0;
  XtVaGetValues(menu, XmNchildren, &children, XmNnumChildren, &n, nullptr);
  // XtDestroyWidget can take a child out of the parent's own array at once, which would shift the
  // entries under the loop; hence the copy.
  std::vector<Widget> copy(children, children + n);
  for (Widget c : copy) XtDestroyWidget(c);
}

// The code travels in XmNuserData, where CodeOf() finds it again, so callbacks need no table from
// button to meaning. With a null label the text is left to the resources.
Widget MenuButton(Widget menu, const char* name, const char* label, intptr_t code, XtCallbackProc callback,
                  XtPointer closure) {
  Widget b = XmCreatePushButtonGadget(menu, const_cast<char*>(name), nullptr, 0);
  if (label) SetLabel(b, label);
  XtVaSetValues(b, XmNuserData, reinterpret_cast<XtPointer>(code), nullptr);
  XtAddCallback(b, XmNactivateCallback, callback, closure);
  XtManageChild(b);
  return b;
}

// A button whose user data was not set answers 0, which can't be told from a real code 0.
intptr_t CodeOf(Widget w) {
  XtPointer data = nullptr;
  XtVaGetValues(w, XmNuserData, &data, nullptr);
  return reinterpret_cast<intptr_t>(data);
}

Widget OptionMenu(Widget parent, const char* name, Widget* pulldown) {
  *pulldown = XmCreatePulldownMenu(parent, const_cast<char*>(name), nullptr, 0);
  // The pulldown must exist first, as the option menu takes it as a creation argument. The option
  // menu comes back unmanaged, so that the caller can attach it before it shows.
  Arg args[1];
  XtSetArg(args[0], XmNsubMenuId, *pulldown);
  Widget opt = XmCreateOptionMenu(parent, const_cast<char*>(name), args, 1);
  if (Widget label = XmOptionLabelGadget(opt)) XtUnmanageChild(label);
  return opt;
}

// The n-th button of a menu (separators not counted).
Widget NthButton(Widget menu, int position) {
  WidgetList children = nullptr;
  Cardinal n = 0;
  XtVaGetValues(menu, XmNchildren, &children, XmNnumChildren, &n, nullptr);
  int seen = 0;
  for (Cardinal i = 0; i < n; ++i) {
    // When a menu is emptied from inside a callback, Xt only marks the old buttons and removes
    // them later. Skipping the marked ones keeps positions right for the new buttons just added
    // behind them.
    if (XmIsSeparatorGadget(children[i]) || children[i]->core.being_destroyed) continue;
    if (seen++ == position) return children[i];
  }
  return nullptr;
}

}  // namespace

// ---- a rule row --------------------------------------------------------------------------------

VOR_SearchRuleView::VOR_SearchRuleView(VOR_Component* topComponent, Widget parent, VOR_View* owner,
                                       ViewContext* context, MSG_Pane* pane, MSG_FolderInfo* scope, int32_t scopeKind,
                                       uint16_t initialPosition)
    : VOR_MNView(topComponent, owner, context, pane),
      parent_(parent),
      scopeKind_(scopeKind),
      initialPosition_(initialPosition),
      scope_(scope) {
  // The widgets are built before the subscriptions, so a notice finds the row complete.
  build();
  if (topComponent) {
    topComponent->subscribe(VOR_MNSearchView::scopeChangedNotice, this, ScopeHandler);
    topComponent->subscribe(VOR_Component::afterRealizeCallback, this, RealizedHandler);
  }
}

VOR_SearchRuleView::~VOR_SearchRuleView() {
  // Unsubscribing keeps a later broadcast from reaching a deleted row.
  if (top_) {
    top_->unsubscribe(VOR_MNSearchView::scopeChangedNotice, this, ScopeHandler);
    top_->unsubscribe(VOR_Component::afterRealizeCallback, this, RealizedHandler);
  }
  destroyWidgets();
}

void VOR_SearchRuleView::destroyWidgets() {
  // Destroying the form takes the fields inside it along, so the other pointers are just cleared.
  // A form already being destroyed with its parent is left alone.
  if (rulesForm_ && !rulesForm_->core.being_destroyed) XtDestroyWidget(rulesForm_);
  rulesForm_ = first_ = colon_ = attrOpt_ = attrMenu_ = opOpt_ = opMenu_ = nullptr;
  value_ = text_ = date_ = dateText_ = menuValue_ = menuPulldown_ = nullptr;
  // No real attribute has been chosen now, so the next attributeChosen() sees a change and fills
  // the operators and the value field. Until then getTerm() refuses to give a term.
  attribute_ = -1;
  setMainWidget(nullptr);
}

void VOR_SearchRuleView::build() {
  MSG_SearchMenuItem items[kNumSearchAttributes + 32];
  // The count goes in as the room in the array and comes back as the number of entries filled.
  int count = static_cast<int>(sizeof items / sizeof items[0]);
  if (MSG_GetSearchAttributes(scopeKind_, scope_, items, &count) != SearchError_Success || count <= 0) return;
  attributeCount_ = count;
  // Each new row starts one attribute further down than the row before; a position past the end of
  // the list falls back to the first attribute.
  const int position = initialPosition_ < count ? initialPosition_ : 0;
  MSG_SearchMenuItem ops[kNumSearchOperators];
  int opCount = kNumSearchOperators;
  int32_t kind = 0;
  // These answers are only a test that the attribute can be searched; fillOperators() and
  // attributeChosen() ask again. On failure the row stays without widgets, and layoutRules()
  // passes over it.
  if (MSG_GetSearchOperators(scopeKind_, scope_, items[position].attrib, ops, &opCount) != SearchError_Success ||
      MSG_GetSearchWidgetForAttribute(items[position].attrib, &kind) != SearchError_Success)
    return;
  rulesForm_ = XmCreateForm(parent_, const_cast<char*>("searchRulesForm"), nullptr, 0);
  setMainWidget(rulesForm_);
  first_ = XtVaCreateManagedWidget("I18nFirst", xmLabelWidgetClass, rulesForm_, XmNleftAttachment, XmATTACH_FORM,
                                   XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  attrOpt_ = OptionMenu(rulesForm_, "searchAttrOpt", &attrMenu_);
  XtVaSetValues(attrOpt_, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, first_, XmNtopAttachment, XmATTACH_FORM,
                nullptr);
  XtManageChild(attrOpt_);
  opOpt_ = OptionMenu(rulesForm_, "searchOpOpt", &opMenu_);
  XtVaSetValues(opOpt_, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, attrOpt_, XmNtopAttachment, XmATTACH_FORM,
                nullptr);
  XtManageChild(opOpt_);
  colon_ = XtVaCreateManagedWidget("I18nColon", xmLabelWidgetClass, rulesForm_, XmNleftAttachment, XmATTACH_WIDGET,
                                   XmNleftWidget, opOpt_, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment,
                                   XmATTACH_FORM, nullptr);
  // The menu must be filled before an entry is chosen, since chooseAttribute() looks for a button.
  // That choice in turn fills the operator menu and creates the value field.
  fillAttributes();
  chooseAttribute(position);
  XtManageChild(rulesForm_);
}

void VOR_SearchRuleView::fillAttributes() {
  EmptyMenu(attrMenu_);
  MSG_SearchMenuItem items[kNumSearchAttributes + 32];
  int count = static_cast<int>(sizeof items / sizeof items[0]);
  if (MSG_GetSearchAttributes(scopeKind_, scope_, items, &count) != SearchError_Success) count = 0;
  attributeCount_ = count;
  const bool news = scopeKind_ == 1;
  bool separated = false;
  for (int i = 0; i < count; ++i) {
    // Custom headers are left out for news. For mail, one separator goes in front of the first of
    // them, however many follow.
    if (items[i].attrib == attribOtherHeader) {
      if (news) continue;
      if (!separated) XtManageChild(XmCreateSeparatorGadget(attrMenu_, const_cast<char*>("sep"), nullptr, 0));
      separated = true;
    }
    MenuButton(attrMenu_, "ruleBtn", items[i].name, items[i].attrib, AttrCallback, this);
  }
  if (!news && scopeKind_ != 2) {
    XtManageChild(XmCreateSeparatorGadget(attrMenu_, const_cast<char*>("sep"), nullptr, 0));
    // This button is named differently from the attribute buttons and carries no code, so
    // chooseAttribute() can tell it apart and refuse it.
    Widget edit = XmCreatePushButtonGadget(attrMenu_, const_cast<char*>("editHdrBtn"), nullptr, 0);
    XtAddCallback(edit, XmNactivateCallback, EditHeadersCallback, this);
    XtManageChild(edit);
  }
}

void VOR_SearchRuleView::fillOperators() {
  EmptyMenu(opMenu_);
  MSG_SearchMenuItem ops[kNumSearchOperators];
  int count = kNumSearchOperators;
  if (MSG_GetSearchOperators(scopeKind_, scope_, attribute_, ops, &count) != SearchError_Success) count = 0;
  Widget firstButton = nullptr;
  for (int i = 0; i < count; ++i) {
    Widget b = MenuButton(opMenu_, "ruleBtn", ops[i].name, ops[i].attrib, OpCallback, this);
    if (!firstButton) firstButton = b;
  }
  // A refilled menu starts at its first operator, and XmNmenuHistory below makes the option menu
  // show that same one. An earlier choice is not carried over to the new attribute.
  operator_ = count > 0 ? ops[0].attrib : 0;
  if (firstButton) XtVaSetValues(opOpt_, XmNmenuHistory, firstButton, nullptr);
}

void VOR_SearchRuleView::chooseAttribute(int position) {
  Widget b = attrMenu_ ? NthButton(attrMenu_, position) : nullptr;
  // The Edit button counts as a position too, but it is no attribute; the name test keeps it from
  // being chosen.
  if (!b || CodeOf(b) < 0 || strcmp(XtName(b), "ruleBtn") != 0) return;
  XtVaSetValues(attrOpt_, XmNmenuHistory, b, nullptr);
  // The label is needed as well as the code, because custom headers share one code and differ only
  // in their text.
  XmString s = nullptr;
  XtVaGetValues(b, XmNlabelString, &s, nullptr);
  char* label = nullptr;
  if (s) XmStringGetLtoR(s, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &label);
  // XmNlabelString is handed out as a copy, which belongs to the caller.
  if (s) XmStringFree(s);
  attributeChosen(static_cast<int32_t>(CodeOf(b)), label);
  XtFree(label);
}

void VOR_SearchRuleView::chooseOperator(int position) {
  Widget b = opMenu_ ? NthButton(opMenu_, position) : nullptr;
  if (!b) return;
  XtVaSetValues(opOpt_, XmNmenuHistory, b, nullptr);
  operator_ = static_cast<int32_t>(CodeOf(b));
}

void VOR_SearchRuleView::chooseMenuValue(int position) {
  Widget b = menuPulldown_ ? NthButton(menuPulldown_, position) : nullptr;
  if (!b) return;
  XtVaSetValues(menuValue_, XmNmenuHistory, b, nullptr);
  // The code of the entry is kept, not its position: the first priority entry stores 2, and the
  // first status entry stores 1.
  menuChoice_ = static_cast<uint16_t>(CodeOf(b));
}

// The step that both the menu callback and chooseAttribute() go through. It stores the header
// name, then brings the operators, the kind of value field and the focus in line with the new
// attribute. Choosing the same ordinary attribute again changes nothing, so the value typed stays.
void VOR_SearchRuleView::attributeChosen(int32_t code, const char* label) {
  snprintf(header_, sizeof header_, "%s", code == attribOtherHeader && label ? label : "");
  // A custom header is told apart from another by its label.
  if (code == attribute_ && code != attribOtherHeader) return;
  // Going from one custom header to another keeps the code, so the operator menu and the operator
  // chosen in it stay as they are.
  const bool rebuildOps = code != attribute_;
  attribute_ = code;
  if (rebuildOps) fillOperators();
  int32_t kind = kText;
  // An attribute without a known kind of field gets a plain text field.
  if (MSG_GetSearchWidgetForAttribute(code, &kind) != SearchError_Success) kind = kText;
  valueKind_ = kind;
  showValue();
  focusValue();
}

// Swaps the value field for one that fits valueKind_. The text and date fields are made once and
// then just hidden, so typed text is still there when the user comes back to a text attribute. The
// menu is made anew each time, because its entries depend on the attribute.
void VOR_SearchRuleView::showValue() {
  // value_ may be the menu destroyed just below, so it is unmanaged while the pointer is still
  // good.
  if (value_) XtUnmanageChild(value_);
  if (menuValue_) {
    XtDestroyWidget(menuValue_);
    menuValue_ = menuPulldown_ = nullptr;
  }
  if (valueKind_ == kDate) {
    if (!date_) {
      date_ = XmCreateForm(rulesForm_, const_cast<char*>("date_valueField"), nullptr, 0);
      dateText_ = fe_NewTextField(date_, "textValueField", nullptr, 0);
      XtVaSetValues(dateText_, XmNcolumns, 12, XmNleftAttachment, XmATTACH_FORM, XmNtopAttachment, XmATTACH_FORM,
                    XmNbottomAttachment, XmATTACH_FORM, nullptr);
      XtAddCallback(dateText_, XmNactivateCallback, ActivateCallback, this);
      XtManageChild(dateText_);
      XtVaCreateManagedWidget("labelValueField", xmLabelWidgetClass, date_, XmNleftAttachment, XmATTACH_WIDGET,
                              XmNleftWidget, dateText_, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment,
                              XmATTACH_FORM, nullptr);
    }
    // The date goes back to today each time the date field is shown, also when the field already
    // existed.
    XmTextFieldSetString(dateText_, const_cast<char*>(Today().c_str()));
    value_ = date_;
  } else if (valueKind_ == kMenu) {
    menuValue_ = OptionMenu(rulesForm_, "op_valueField", &menuPulldown_);
    XtVaSetValues(menuPulldown_, XmNuserData, nullptr, nullptr);
    // The pulldown is named for the resources; the option menu's own name
    // would hide its texts.
    char label[64];
    if (attribute_ == attribPriority) {
      // The button code is the priority number itself, 2 to 6, which getTerm() passes on as the
      // term's value.
      for (int p = 2; p <= 6; ++p) {
        MSG_PriorityLabel(p, label, sizeof label);
        MenuButton(menuPulldown_, "ruleBtn", label, p, MenuValueCallback, this);
      }
    } else {
      // One entry for each of two status flags, with the flag as the button's code.
      for (uint32_t flag : {1u, 2u}) {
        MSG_StatusText(flag, label, sizeof label);
        MenuButton(menuPulldown_, "ruleBtn", label, flag, MenuValueCallback, this);
      }
    }
    // Sets menuChoice_ along with the shown entry; otherwise it would still hold a code from the
    // menu before.
    chooseMenuValue(0);
    value_ = menuValue_;
  } else {
    if (!text_) {
      text_ = fe_NewTextField(rulesForm_, "text_valueField", nullptr, 0);
      XtAddCallback(text_, XmNactivateCallback, ActivateCallback, this);
    }
    value_ = text_;
  }
  // The left neighbour is the colon label and not the former field, so whichever field is current
  // takes the same place and stretches to the right edge.
  XtVaSetValues(value_, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, colon_, XmNrightAttachment, XmATTACH_FORM,
                XmNtopAttachment, XmATTACH_FORM, nullptr);
  XtManageChild(value_);
}

void VOR_SearchRuleView::focusValue() {
  // A menu value has no text field, so the focus stays where it is. Before the window is realized
  // nothing can take the focus; RealizedHandler() calls this again afterwards.
  Widget target = valueKind_ == kDate ? dateText_ : (valueKind_ == kMenu ? nullptr : text_);
  if (target && XtIsRealized(target)) XmProcessTraversal(target, XmTRAVERSE_CURRENT);
}

// Resets what was typed, but keeps the attribute, the operator and a menu choice. A date field
// goes back to today, not to empty.
void VOR_SearchRuleView::clearValue() {
  if (dateText_) XmTextFieldSetString(dateText_, const_cast<char*>(Today().c_str()));
  if (text_) XmTextFieldSetString(text_, const_cast<char*>(""));
}

int VOR_SearchRuleView::rowHeight() {
  Dimension h = 0;
  if (rulesForm_) XtVaGetValues(rulesForm_, XmNheight, &h, nullptr);
  // A row without a form, or without a height yet, counts as 32, so that adding one still grows
  // the window.
  return h ? h : 32;
}

// Gives the row's term through the pointers, and false when the row has no attribute or its date
// can't be read. When freeValue comes back true the string belongs to the caller, who must free()
// it. The header stays empty except for a custom header.
bool VOR_SearchRuleView::getTerm(int32_t* attribute, int32_t* op, MSG_SearchTermValue* value, char header[160],
                                 bool* freeValue) {
  *attribute = attribute_;
  *op = operator_;
  *freeValue = false;
  header[0] = 0;
  value->attribute = attribute_;
  if (attribute_ < 0) return false;
  if (valueKind_ == kDate) {
    char* text = dateText_ ? XmTextFieldGetString(dateText_) : nullptr;
    const time_t t = text ? XP_ParseDateText(text, false) : 0;
    XtFree(text);
    // XP_ParseDateText answers 0 for a text it can't use, and a missing field counts the same.
    if (t == 0) return false;
    value->u.number = MSG_ValueOfTime(t);
    return true;
  }
  if (valueKind_ == kMenu) {
    value->u.number = menuChoice_;
    return true;
  }
  char* text = text_ ? XmTextFieldGetString(text_) : nullptr;
  if (valueKind_ == kNumber) {
    // The leading digits count: "12" gives 12, and an empty field gives 0.
    value->u.number = text ? static_cast<uint32_t>(strtoul(text, nullptr, 10)) : 0;
    XtFree(text);
    return true;
  }
  // An empty text field is still a valid term, with an empty string. The copy lets the text from
  // Motif be released here with XtFree.
  value->u.string = strdup(text ? text : "");
  XtFree(text);
  *freeValue = true;
  if (attribute_ == attribOtherHeader) snprintf(header, 160, "%s", header_);
  return true;
}

void VOR_SearchRuleView::scopeChanged(MSG_FolderInfo* folder) {
  scope_ = folder;
  const int32_t kind = ScopeKindOf(folder);
  // Between two folders of the same kind the widgets stay, and with them what the user has typed;
  // only scope_ moves on.
  if (kind == scopeKind_) return;
  scopeKind_ = kind;
  // The new form starts at the row's initial attribute and has no place among the rows yet;
  // scopeChosen() calls layoutRules() after the notice for that reason.
  destroyWidgets();
  build();
}

void VOR_SearchRuleView::AttrCallback(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_SearchRuleView*>(closure);
  XmString s = nullptr;
  XtVaGetValues(w, XmNlabelString, &s, nullptr);
  char* label = nullptr;
  if (s) XmStringGetLtoR(s, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &label);
  if (s) XmStringFree(s);
  self->attributeChosen(static_cast<int32_t>(CodeOf(w)), label);
  XtFree(label);
}

void VOR_SearchRuleView::OpCallback(Widget w, XtPointer closure, XtPointer) {
  static_cast<VOR_SearchRuleView*>(closure)->operator_ = static_cast<int32_t>(CodeOf(w));
}

void VOR_SearchRuleView::MenuValueCallback(Widget w, XtPointer closure, XtPointer) {
  static_cast<VOR_SearchRuleView*>(closure)->menuChoice_ = static_cast<uint16_t>(CodeOf(w));
}

// Lets the user edit the list of custom headers, then refills the attribute menu and selects the
// header chosen. If none was chosen, or it isn't in the menu, the row goes to the first attribute.
void VOR_SearchRuleView::EditHeadersCallback(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_SearchRuleView*>(closure);
  auto* editor = new VOR_EditHdrDialog(self->rulesForm_, "editHdrDialog", self->context_);
  char* chosen = editor->runEditHeaders();
  delete editor;
  self->fillAttributes();
  int position = 0;
  // NthButton() answers null past the last button, which ends the loop. The position i must be
  // counted by NthButton() too, since chooseAttribute() below uses the same count.
  for (int i = 0; chosen && NthButton(self->attrMenu_, i); ++i) {
    Widget b = NthButton(self->attrMenu_, i);
    if (CodeOf(b) != attribOtherHeader) continue;
    XmString s = nullptr;
    XtVaGetValues(b, XmNlabelString, &s, nullptr);
    char* label = nullptr;
    if (s) XmStringGetLtoR(s, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &label);
    if (s) XmStringFree(s);
    const bool same = label && strcmp(label, chosen) == 0;
    XtFree(label);
    if (same) {
      position = i;
      break;
    }
  }
  free(chosen);
  // The fields must be rebuilt even if the attribute comes out the same as before, so the old one
  // is forgotten first.
  self->attribute_ = -1;
  self->chooseAttribute(position);
}

void VOR_SearchRuleView::ActivateCallback(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_SearchRuleView*>(closure);
  // The row doesn't know what state the search is in; the view decides. Enter therefore acts like
  // the Search button and stops a search that is running.
  if (self->top_) self->top_->broadcast(activateSearch, self);
}

void VOR_SearchRuleView::ScopeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* folder) {
  static_cast<VOR_SearchRuleView*>(self)->scopeChanged(static_cast<MSG_FolderInfo*>(folder));
}

void VOR_SearchRuleView::RealizedHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_SearchRuleView*>(self)->focusValue();
}

// ---- the view ----------------------------------------------------------------------------------

namespace {

// Mail folders, local or IMAP, and newsgroups can be searched; servers and
// news hosts are headings.
int ScopeFilter(MSG_FolderInfo* folder) {
  if (!folder) return 0;
  if (folder->TreeDepth() <= 1) return 3;
  return 7;
}

// In the order subject, sender, date, priority, location. The tables in sortByColumn(),
// columnName() and cellText() follow the same order and must change with this one.
const int kColumnWidths[] = {30, 20, 14, 10, 16};

}  // namespace

VOR_MNSearchView::VOR_MNSearchView(VOR_Component* topComponent, Widget parent, VOR_Frame* frame, ViewContext* context,
                                   MSG_Pane* pane, MSG_FolderInfo* scope, bool resultButtons)
    : VOR_MNListView(topComponent, nullptr, context, pane), frame_(frame), resultButtons_(resultButtons) {
  // A caller may bring its own pane; otherwise the view makes a search pane on the mail master.
  if (!pane) {
    MSG_Master* master = fe_EnsureMailMaster();
    if (master) master->FolderTreeRoot();
    pane = MSG_NewSearchPane(context, master);
  }
  attachPane(pane);
  scope_ = scope;
  scopeKind_ = ScopeKindOf(scope);
  form_ = XmCreateForm(parent, const_cast<char*>("searchForm"), nullptr, 0);
  setMainWidget(form_);
  content_ = XtVaCreateWidget("searchContent", xmFormWidgetClass, form_, XmNmarginWidth, 5, XmNmarginHeight, 5,
                              XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                              XmATTACH_FORM, nullptr);
  // The button column comes first, because the scope header and the rule frame both attach their
  // right edge to it.
  createButtonColumn(content_);
  createScopeHeader(content_);
  moreLess_ = XtVaCreateManagedWidget("moreLessFrame", xmFrameWidgetClass, content_, XmNtopAttachment, XmATTACH_WIDGET,
                                      XmNtopWidget, header_, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                                      XmATTACH_WIDGET, XmNrightWidget, searchRC_, nullptr);
  Widget inner = XtVaCreateManagedWidget("_form", xmFormWidgetClass, moreLess_, nullptr);
  allAny_ = XmCreateRadioBox(inner, const_cast<char*>("AllAnyRadioBox"), nullptr, 0);
  XtVaSetValues(allAny_, XmNorientation, XmHORIZONTAL, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
                XmATTACH_FORM, nullptr);
  matchAll_ = XtVaCreateManagedWidget("matchAll", xmToggleButtonWidgetClass, allAny_, nullptr);
  matchAny_ = XtVaCreateManagedWidget("matchAny", xmToggleButtonWidgetClass, allAny_, nullptr);
  XtAddCallback(matchAll_, XmNvalueChangedCallback, MatchCallback, this);
  XtAddCallback(matchAny_, XmNvalueChangedCallback, MatchCallback, this);
  XtManageChild(allAny_);
  ruleContent_ =
      XtVaCreateManagedWidget("ruleContent", xmFormWidgetClass, inner, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                              allAny_, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  groupRC_ = XtVaCreateManagedWidget("groupRC", xmRowColumnWidgetClass, inner, XmNorientation, XmHORIZONTAL,
                                     XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, ruleContent_, XmNleftAttachment,
                                     XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  moreBtn_ = XtVaCreateManagedWidget("moreBtn", xmPushButtonWidgetClass, groupRC_, nullptr);
  lessBtn_ = XtVaCreateManagedWidget("lessBtn", xmPushButtonWidgetClass, groupRC_, nullptr);
  newBtn_ = XtVaCreateManagedWidget("NewBtn", xmPushButtonWidgetClass, groupRC_, nullptr);
  for (Widget b : {moreBtn_, lessBtn_, newBtn_}) XtAddCallback(b, XmNactivateCallback, ButtonCallback, this);
  // The first row is made after the scope header, which may have replaced a null scope with the
  // picker's own choice.
  rules_.push_back(new VOR_SearchRuleView(topComponent, ruleContent_, this, context, pane_, scope_, scopeKind_, 0));
  layoutRules();
  setMatchAll(true);
  XtSetSensitive(lessBtn_, False);
  XtSetSensitive(moreBtn_, True);
  XtSetSensitive(newBtn_, False);
  XtManageChild(content_);
  createResultArea();
  if (topComponent) {
    topComponent->subscribe(VOR_Frame::allConnectionsCompleteCallback, this, FinishedHandler);
    topComponent->subscribe(VOR_SearchRuleView::activateSearch, this, ActivateHandler);
  }
}

VOR_MNSearchView::~VOR_MNSearchView() {
  if (top_) {
    top_->unsubscribe(VOR_Frame::allConnectionsCompleteCallback, this, FinishedHandler);
    top_->unsubscribe(VOR_SearchRuleView::activateSearch, this, ActivateHandler);
  }
  // The popup goes before the outliner, whose widget it was created on. Everything that draws on
  // the pane goes before the pane itself.
  delete popup_;
  delete outliner_;
  outliner_ = nullptr;
  for (VOR_SearchRuleView* r : rules_) delete r;
  rules_.clear();
  // The file menu goes with its cascade, the picker with its widget.
  if (pane_) {
    // The search frame hangs on the pane, so it is destroyed while the pane is still attached.
    MSG_SearchFrameDestroy(pane_);
    dropPane();
  }
}

void VOR_MNSearchView::createButtonColumn(Widget parent) {
  searchRC_ = XtVaCreateManagedWidget("searchRC", xmRowColumnWidgetClass, parent, XmNtopAttachment, XmATTACH_FORM,
                                      XmNrightAttachment, XmATTACH_FORM, XmNpacking, XmPACK_COLUMN, nullptr);
  searchBtn_ = XtVaCreateManagedWidget("SearchBtn", xmPushButtonWidgetClass, searchRC_, nullptr);
  miscBtn_ = XtVaCreateManagedWidget("MiscBtn", xmPushButtonWidgetClass, searchRC_, nullptr);
  closeBtn_ = XtVaCreateManagedWidget("CloseBtn", xmPushButtonWidgetClass, searchRC_, nullptr);
  for (Widget b : {searchBtn_, miscBtn_, closeBtn_}) XtAddCallback(b, XmNactivateCallback, ButtonCallback, this);
  // Runs before the More, Less and New buttons exist; setSearchState() returns early in that case.
  setSearchState(true);
}

void VOR_MNSearchView::createScopeHeader(Widget parent) {
  header_ = XtVaCreateManagedWidget("searchHeader", xmFormWidgetClass, parent, XmNtopAttachment, XmATTACH_FORM,
                                    XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_WIDGET,
                                    XmNrightWidget, searchRC_, nullptr);
  Widget label =
      XtVaCreateManagedWidget("searchFolderLabel", xmLabelWidgetClass, header_, XmNleftAttachment, XmATTACH_FORM,
                              XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  picker_ = new VOR_FolderDropdown(top_, header_);
  picker_->deleteOnWidgetDestroy();
  picker_->setFilter(ScopeFilter);
  picker_->refresh();
  // Given no scope, the view takes over what the picker shows, so that scope_ and the picker agree
  // from the start. The kind is then worked out again.
  if (scope_) picker_->showFolder(scope_, false);
  else scope_ = picker_->selectedFolder();
  scopeKind_ = ScopeKindOf(scope_);
  picker_->subscribe(VOR_FolderDropdown::folderSelected, this, PickedHandler);
  XtVaSetValues(picker_->mainWidget(), XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, label, XmNtopAttachment,
                XmATTACH_FORM, nullptr);
  picker_->manage();
  XtVaCreateManagedWidget("where", xmLabelWidgetClass, header_, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget,
                          picker_->mainWidget(), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                          nullptr);
}

void VOR_MNSearchView::createResultArea() {
  // Created without being managed: the list stays hidden until showResult() brings it up for the
  // first search.
  result_ = XtVaCreateWidget("searchResult", xmFormWidgetClass, form_, XmNheight, kResultHeight, XmNtopAttachment,
                             XmATTACH_WIDGET, XmNtopWidget, content_, XmNleftAttachment, XmATTACH_FORM,
                             XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
  Widget buttons = nullptr;
  if (resultButtons_) {
    buttons = XtVaCreateManagedWidget("resultButtons", xmRowColumnWidgetClass, result_, XmNorientation, XmHORIZONTAL,
                                      XmNleftAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    goToFolder_ = XtVaCreateManagedWidget("goToMessageFolder", xmPushButtonWidgetClass, buttons, nullptr);
    Widget fileFrame = XtVaCreateManagedWidget("_fileFrame", xmFrameWidgetClass, buttons, nullptr);
    Widget bar = XmCreateMenuBar(fileFrame, const_cast<char*>("fileBar"), nullptr, 0);
    fileMsg_ = XtVaCreateManagedWidget("fileMsg", xmCascadeButtonWidgetClass, bar, nullptr);
    XtManageChild(bar);
    // The folder menu sends its command through a frame, so without one the cascade stays empty.
    if (frame_) fileMenu_ = new VOR_FolderMenu(fileMsg_, "moveMessage", frame_);
    deleteMsg_ = XtVaCreateManagedWidget("deleteMsg", xmPushButtonWidgetClass, buttons, nullptr);
    XtAddCallback(goToFolder_, XmNactivateCallback, ButtonCallback, this);
    XtAddCallback(deleteMsg_, XmNactivateCallback, ButtonCallback, this);
    for (Widget b : {goToFolder_, fileMsg_, deleteMsg_}) XtSetSensitive(b, False);
  }
  outliner_ = new VOR_Outliner("addressList", this, top_, result_, false, true, 5, 5, kColumnWidths,
                               "mail.searchpane.outliner_geometry");
  outliner_->allowMultipleSelection(true);
  XtVaSetValues(outliner_->mainWidget(), XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, buttons ? XmATTACH_WIDGET : XmATTACH_FORM,
                XmNbottomWidget, buttons, nullptr);
  outliner_->manage();
}

// Chains the rows from top to bottom, each under the last one that has widgets. It must run after
// rows are added, removed or rebuilt, because the attachments name the neighbouring widget.
void VOR_MNSearchView::layoutRules() {
  Widget above = nullptr;
  for (VOR_SearchRuleView* r : rules_) {
    Widget w = r->mainWidget();
    if (!w) continue;
    XtVaSetValues(w, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNtopAttachment,
                  above ? XmATTACH_WIDGET : XmATTACH_FORM, XmNtopWidget, above, nullptr);
    above = w;
  }
}

void VOR_MNSearchView::setMatchAll(bool all) {
  matchAll_on_ = all;
  // The last argument is False so that setting the toggles doesn't run their callbacks.
  XmToggleButtonSetState(matchAll_, all ? True : False, False);
  XmToggleButtonSetState(matchAny_, all ? False : True, False);
}

void VOR_MNSearchView::setSearchState(bool search) {
  stopShown_ = !search;
  SetLabel(searchBtn_, search ? "Search" : "Stop");
  // activateSearch() decides by this number and not by the label, so the two must be set together.
  XtVaSetValues(searchBtn_, XmNuserData, reinterpret_cast<XtPointer>(static_cast<intptr_t>(search ? 1 : 0)), nullptr);
  if (!moreBtn_) return;
  // The rules are locked while a search runs. More needs room for another row, Less a second row,
  // and New a search frame to clear away.
  XtSetSensitive(moreBtn_, search && ruleCount() <= 4);
  XtSetSensitive(lessBtn_, search && ruleCount() > 1);
  XtSetSensitive(newBtn_, search && frameMade_);
  // Back in the Search state the result buttons depend on the selection again; during a search
  // they are off.
  if (search) updateResultButtons();
  else
    for (Widget b : {goToFolder_, fileMsg_, deleteMsg_})
      if (b) XtSetSensitive(b, False);
}

void VOR_MNSearchView::growWindow(int delta) {
  Widget shell = form_;
  while (shell && !XtIsShell(shell)) shell = XtParent(shell);
  Dimension height = 0;
  if (shell) XtVaGetValues(shell, XmNheight, &height, nullptr);
  // A change that would leave less than 50 is dropped whole: 600 less 250 gives 350, but a window
  // of 280 stays at 280. Adding as int keeps a negative delta from wrapping in the unsigned
  // Dimension.
  if (!shell || !height || static_cast<int>(height) + delta < 50) return;
  XtVaSetValues(shell, XmNheight, static_cast<Dimension>(height + delta), nullptr);
}

void VOR_MNSearchView::more() {
  if (ruleCount() >= kMaxRules) return;
  // Counts from the last row and not from the number ever added: with rows at 0, 1 and 2, removing
  // the last and adding one gives 2 again.
  const uint16_t next = static_cast<uint16_t>(rules_.back()->initialPosition() + 1);
  rules_.push_back(new VOR_SearchRuleView(top_, ruleContent_, this, context_, pane_, scope_, scopeKind_, next));
  layoutRules();
  growWindow(rules_.back()->rowHeight());
  XtSetSensitive(moreBtn_, ruleCount() <= 4);
  XtSetSensitive(lessBtn_, True);
}

void VOR_MNSearchView::fewer() {
  if (ruleCount() < 2) return;
  // The height must be asked for before the row and its form are deleted.
  growWindow(-rules_.back()->rowHeight());
  delete rules_.back();
  rules_.pop_back();
  layoutRules();
  XtSetSensitive(lessBtn_, ruleCount() > 1);
  XtSetSensitive(moreBtn_, True);
}

void VOR_MNSearchView::clearResults() {
  if (outliner_) {
    outliner_->clearSelection();
    // Clears the list before the search frame behind it is destroyed; the callers keep to that
    // order or have no frame left.
    outliner_->rowsChanged(0, 0, 0);
  }
  for (Widget b : {goToFolder_, fileMsg_, deleteMsg_})
    if (b) XtSetSensitive(b, False);
  resultSelectionChanged(false);
  if (top_) top_->broadcast(VOR_View::statusNeedsUpdating, const_cast<char*>(""));
}

void VOR_MNSearchView::showResult(bool shown) {
  // Without this test, repeated searches would grow the window each time, although the results are
  // already showing.
  if (shown == resultShown_ || !result_) return;
  resultShown_ = shown;
  if (shown) {
    XtManageChild(result_);
    growWindow(kResultHeight);
  } else {
    XtUnmanageChild(result_);
    growWindow(-kResultHeight);
  }
}

// Either stops the running search or starts a new one. A start clears the old hits, replaces the
// search frame, adds the terms and then the scope, and starts the search. The button turns to Stop
// only if the start succeeds.
void VOR_MNSearchView::activateSearch() {
  intptr_t state = 1;
  XtPointer data = nullptr;
  XtVaGetValues(searchBtn_, XmNuserData, &data, nullptr);
  state = reinterpret_cast<intptr_t>(data);
  if (state == 0) {
    // Just interrupts the connections and resets the button; the hits found so far stay in the
    // list.
    if (context_) XP_StopContextTree(context_);
    setSearchState(true);
    return;
  }
  clearResults();
  // A frame is left over from the last search, finished or not, and the pane gets a fresh one for
  // the new terms.
  if (frameMade_) MSG_SearchFrameDestroy(pane_);
  frameMade_ = false;
  if (ruleCount() == 0) return;
  if (MSG_SearchFrameCreate(pane_, context_) != SearchError_Success) return;
  frameMade_ = true;
  // With three rows the order is 2, 1, 0, so the top row is joined on last.
  for (int i = ruleCount() - 1; i >= 0; --i) {
    int32_t attribute = 0, op = 0;
    MSG_SearchTermValue value;
    char header[160];
    bool freeValue = false;
    // One bad row ends the whole search. The frame made above is kept with frameMade_ set, so the
    // next search or New destroys it.
    if (!rules_[i]->getTerm(&attribute, &op, &value, header, &freeValue)) {
      FE_ShowAlertAndWait(context_, "Invalid Date Value. No search is performed.");
      setSearchState(true);
      return;
    }
    MSG_SearchFrameAddTerm(pane_, attribute, op, &value, matchAll_on_, header[0] ? header : nullptr);
    // Set by getTerm() for strings only; numbers and dates live inside the value itself.
    if (freeValue) free(value.u.string);
  }
  showResult(true);
  addScopes();
  if (MSG_SearchFrameStart(pane_) == SearchError_Success) setSearchState(false);
}

void VOR_MNSearchView::addScopes() {
  if (scope_) MSG_SearchFrameAddScopeTree(pane_, scopeKind_, scope_);
}

void VOR_MNSearchView::searchFinished() {
  setSearchState(true);
  // A search without hits would otherwise end with nothing but an empty list.
  if (MSG_LineCount(pane_) == 0) fe_ShowFrameStatus(context_, "No matches found");
}

// Takes the window back to one rule and no results. The first row keeps its attribute and operator
// and only its value is reset; the window shrinks by each row removed.
void VOR_MNSearchView::clear() {
  if (frameMade_) MSG_SearchFrameDestroy(pane_);
  frameMade_ = false;
  clearResults();
  showResult(false);
  while (ruleCount() > 1) {
    growWindow(-rules_.back()->rowHeight());
    delete rules_.back();
    rules_.pop_back();
  }
  if (!rules_.empty()) rules_[0]->clearValue();
  layoutRules();
  XtSetSensitive(lessBtn_, False);
  XtSetSensitive(moreBtn_, True);
  XtSetSensitive(newBtn_, False);
}

void VOR_MNSearchView::scopeChosen(MSG_FolderInfo* folder) {
  // Ignoring the folder already in use keeps the rows from being told about a change that isn't
  // one.
  if (!folder || folder == scope_) return;
  scopeKind_ = ScopeKindOf(folder);
  // The rows take the folder from the notice itself, not from the view. A row whose kind of scope
  // changes makes a new form, which layoutRules() then puts in place.
  if (top_) top_->broadcast(scopeChangedNotice, folder);
  scope_ = folder;
  layoutRules();
}

void VOR_MNSearchView::showOptions() {
  auto* dialog = new VOR_AdvSearchDialog(form_);
  dialog->run();
  delete dialog;
}

void VOR_MNSearchView::closeSearch() {
  if (top_) top_->broadcast(CloseSearch);
}

void VOR_MNSearchView::selection(std::vector<int32_t>* lines) {
  const int* rows = nullptr;
  int count = 0;
  if (outliner_) outliner_->selectedRows(&rows, &count);
  // With no outliner or no selection the range is empty, and so is the list.
  lines->assign(rows, rows + count);
}

bool VOR_MNSearchView::selectedHitsHaveFolders() {
  std::vector<int32_t> lines;
  selection(&lines);
  MSG_SearchFrame* frame = MSG_SearchFrame::FromPane(pane_);
  // An empty selection answers false, so the commands that rely on this need no test of their own
  // for it.
  return frame && !lines.empty() && frame->ResultsAreMessages(lines.data(), static_cast<int32_t>(lines.size()));
}

void VOR_MNSearchView::updateResultButtons() {
  // A view made without result buttons has none to update.
  if (!goToFolder_) return;
  std::vector<int32_t> lines;
  selection(&lines);
  const bool folders = selectedHitsHaveFolders();
  // Going to a folder needs exactly one hit, while filing takes several. Deleting depends on the
  // scope being mail, not on the hits having folders.
  XtSetSensitive(goToFolder_, lines.size() == 1 && folders);
  XtSetSensitive(deleteMsg_, !lines.empty() && mailScope());
  XtSetSensitive(fileMsg_, !lines.empty() && folders);
}

void VOR_MNSearchView::sortByColumn(int column) {
  static const int32_t kSort[] = {attribSubject, attribSender, attribDate, attribPriority, attribLocation};
  if (column < 0 || column > 4 || !outliner_) return;
  // A second click on the same column turns the order round; a click on another column starts that
  // one afresh.
  if (outliner_->sortColumn() == column) outliner_->toggleSortDirection();
  else outliner_->markSortColumn(column, true);
  // The flag handed over is the opposite of sortAscending(), so it asks for descending order. The
  // direction must be settled above before it is read here.
  MSG_SortResultList(pane_, kSort[column], !outliner_->sortAscending());
  outliner_->redrawAll();
}

void VOR_MNSearchView::selectRow(int row) {
  outliner_->selectOnlyRow(row);
  resultSelectionChanged(true);
}

void VOR_MNSearchView::openResult(int row) {
  MSG_ResultElement* result = nullptr;
  if (MSG_SearchFrameResult(pane_, row, &result) != SearchError_Success || !result) return;
  const int32_t kind = MSG_GetResultViewType(result);
  // Other kinds of hit have no message to open here, so a double click on them just selects the
  // row.
  if (kind < 1 || kind > 4) return;
  MSG_SearchTermValue key, folder;
  if (MSG_GetResultAttribute(result, attribMessageKey, &key) != SearchError_Success) return;
  // Both the key and the folder are needed to find the message; a hit without a folder is passed
  // over.
  if (MSG_GetResultAttribute(result, attribFolderInfo, &folder) != SearchError_Success || !folder.u.folder) return;
  // The first message window shows the hit, or a new one.
  fe_OpenMessageWindow(fe_TopLevelShell(), frame_, nullptr, static_cast<MSG_FolderInfo*>(folder.u.folder),
                       static_cast<MessageKey>(key.u.number), true);
}

void VOR_MNSearchView::clicked(OutlinerClickData* click) {
  if (!click || !outliner_) return;
  // A click on a column header arrives as a negative row.
  if (click->row < 0) {
    sortByColumn(click->column);
    return;
  }
  if (click->clicks == 2) {
    selectRow(click->row);
    openResult(click->row);
  } else if (click->ctrl) {
    outliner_->toggleRowSelection(click->row);
  } else if (click->shift) {
    const int* rows = nullptr;
    int count = 0;
    outliner_->selectedRows(&rows, &count);
    // With a single row selected that row is the anchor: row 3 selected and Shift on row 7 selects
    // 3 to 7. With none or several, the outliner extends what is there.
    if (count == 1) outliner_->selectRowSpan(rows[0], click->row);
    else outliner_->growSelectionTo(click->row);
  } else {
    selectRow(click->row);
  }
  // While Stop is shown the result buttons stay off, so a click during a search must not turn them
  // on.
  if (!stopShown_) updateResultButtons();
  if (top_) top_->broadcast(VOR_View::chromeNeedsUpdating);
}

void* VOR_MNSearchView::rowKey(int row) {
  MSG_ResultElement* result = nullptr;
  // The key is the result element itself and not the row number, so rowForKey() can find the same
  // hit again after a sort has moved it.
  return MSG_SearchFrameResult(pane_, row, &result) == SearchError_Success ? result : nullptr;
}

int VOR_MNSearchView::rowForKey(void* key) {
  const int n = MSG_LineCount(pane_);
  // Looks through all the rows, so the cost grows with the number of hits. An unknown key gives
  // -1.
  for (int i = 0; i < n; ++i)
    if (rowKey(i) == key) return i;
  return -1;
}

const char* VOR_MNSearchView::columnName(int column) {
  static const char* const kNames[] = {"Subject", "Sender", "Date", "Priority", "Location"};
  return column >= 0 && column < 5 ? kNames[column] : "";
}

const char* VOR_MNSearchView::columnHeaderText(int column) { return columnName(column); }

void* VOR_MNSearchView::acquireRow(int row) {
  // cellText() reads the row remembered here, so the calls go acquireRow(), cellText() for the
  // columns, then releaseRow().
  acquired_ = row;
  return rowKey(row);
}

void VOR_MNSearchView::treeInfo(bool* expandable, bool* expanded, int* depth, unsigned char** pipes) {
  // The hits are a flat list. The caller may leave out any answer it doesn't need.
  if (expandable) *expandable = false;
  if (expanded) *expanded = false;
  if (depth) *depth = 0;
  if (pipes) *pipes = nullptr;
}

// Writes into the shared buffer cell_, so the text holds good until the next call. A missing hit,
// an unknown column or an attribute that can't be read gives an empty cell.
const char* VOR_MNSearchView::cellText(int column) {
  MSG_ResultElement* result = static_cast<MSG_ResultElement*>(rowKey(acquired_));
  cell_[0] = 0;
  if (!result) return cell_;
  static const int32_t kAttr[] = {attribSubject, attribSender, attribDate, attribPriority, attribLocation};
  if (column < 0 || column > 4) return cell_;
  MSG_SearchTermValue value;
  if (MSG_GetResultAttribute(result, kAttr[column], &value) != SearchError_Success) return cell_;
  if (column == 2) {
    const char* date = MSG_FormatDate(context_, MSG_TimeOfValue(value.u.number));
    snprintf(cell_, sizeof cell_, "%s", date ? date : "");
  } else if (column == 3) {
    MSG_PriorityLabel(static_cast<int32_t>(value.u.number), cell_, 64);
  } else if (value.u.string) {
    // The subject and the sender are mail headers and may be encoded; the location is shown as it
    // is. If decoding gives null, the raw text is used.
    char* decoded = column < 2 ? I18N_DecodeHeaderForDisplay(value.u.string, 0, false) : nullptr;
    snprintf(cell_, sizeof cell_, "%s", decoded ? decoded : value.u.string);
    free(decoded);
  }
  // The value is released after its text has been copied to cell_, not before.
  MSG_DestroySearchValue(&value);
  return cell_;
}

void VOR_MNSearchView::releaseRow() { acquired_ = -1; }

bool VOR_MNSearchView::knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  // "saveMessagesAs" is claimed here although commandEnabled() refuses it, so that the request
  // doesn't go on to the base class.
  if (VOR_CommandIsOneOf(command, {"moveMessage", "copyMessage", "deleteMessage", "showPopup", "saveMessagesAs"}))
    return true;
  return VOR_MNListView::knowsCommand(command, callData, request);
}

bool VOR_MNSearchView::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  std::vector<int32_t> lines;
  selection(&lines);
  if (VOR_CommandIs(command, "saveMessagesAs")) return false;
  if (VOR_CommandIs(command, "showPopup")) return outliner_ != nullptr;
  // Moving takes messages away from where they are, so it also needs a mail scope; from news they
  // can just be copied.
  if (VOR_CommandIs(command, "moveMessage")) return mailScope() && selectedHitsHaveFolders();
  if (VOR_CommandIs(command, "copyMessage")) return selectedHitsHaveFolders();
  if (VOR_CommandIs(command, "deleteMessage")) return mailScope() && !lines.empty();
  return VOR_MNListView::commandEnabled(command, callData, request);
}

void VOR_MNSearchView::runCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  std::vector<int32_t> lines;
  selection(&lines);
  const auto count = static_cast<int32_t>(lines.size());
  if (VOR_CommandIs(command, "saveMessagesAs")) return;
  if (VOR_CommandIs(command, "showPopup")) return showPopup(request);
  if (VOR_CommandIsOneOf(command, {"moveMessage", "copyMessage"})) {
    auto* target = static_cast<MSG_FolderInfo*>(callData);
    // The target folder comes in callData. The enabled test is made again here, since a command
    // can be run without its menu or button having asked first.
    if (!target || count == 0 || !commandEnabled(command, callData, request)) return;
    static_cast<MSG_SearchPane*>(pane_)->CopyOrMoveToFolder(lines.data(), count, target,
                                                            VOR_CommandIs(command, "moveMessage"));
    return;
  }
  if (VOR_CommandIs(command, "deleteMessage")) {
    // The button and the popup both end up here, so the conditions hold for either way in.
    if (count > 0 && mailScope()) MSG_RunPaneCommand(pane_, MSG_CMD_DeleteMessage, lines.data(), count);
    return;
  }
  VOR_MNListView::runCommand(command, callData, request);
}

void VOR_MNSearchView::showPopup(VOR_CommandRequest* request) {
  XEvent* event = request ? request->event : nullptr;
  if (!frame_ || !outliner_) return;
  if (event && (event->type == ButtonPress || event->type == ButtonRelease)) {
    const int row = outliner_->rowAtPoint(event->xbutton.x, event->xbutton.y, nullptr);
    // A click outside the selection moves the selection to that row; a click on a selected row
    // keeps a selection of several, so that the popup acts on all of it.
    if (row >= 0 && row < outliner_->rowCount() && !outliner_->rowIsSelected(row)) outliner_->selectOnlyRow(row);
  }
  using M = VOR_MenuItemSpec;
  auto item = [](const char* name, int kind) {
    M spec{};
    spec.name = name;
    spec.kind = kind;
    return spec;
  };
  auto folders = [&](const char* name, const char* command) {
    // The folder submenu is generated by VOR_FolderMenuGenerate, and callData tells it which
    // command its folders stand for.
    M cascade = item(name, M::GeneratedCascade);
    cascade.generator = VOR_FolderMenuGenerate;
    cascade.callData = const_cast<char*>(command);
    return cascade;
  };
  // The popup stays after this call returns, so the entries it is built from are held in static
  // storage and not on the stack.
  static std::vector<M> spec;
  spec.clear();
  if (mailScope()) {
    spec.push_back(folders("fileSubmenu", "moveMessage"));
    spec.push_back(folders("copySubmenu", "copyMessage"));
    spec.push_back(item("--", M::Separator));
    spec.push_back(item("deleteMessage", M::Push));
  } else {
    spec.push_back(folders("copySubmenu", "copyMessage"));
  }
  // The popup gets a bare pointer without a length; this empty entry marks the end.
  spec.push_back({});
  delete popup_;
  popup_ = new VOR_PopupMenu("popup", frame_, outliner_->mainWidget(), spec.data());
  // Opened from the keyboard there is no button event, and the popup is managed without being
  // placed.
  if (event && (event->type == ButtonPress || event->type == ButtonRelease)) popup_->placeAtEvent(&event->xbutton);
  popup_->manage();
}

void VOR_MNSearchView::ButtonCallback(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_MNSearchView*>(closure);
  if (w == self->searchBtn_) self->activateSearch();
  else if (w == self->moreBtn_) self->more();
  else if (w == self->lessBtn_) self->fewer();
  else if (w == self->newBtn_) self->clear();
  else if (w == self->miscBtn_) self->showOptions();
  else if (w == self->closeBtn_) self->closeSearch();
  else if (w == self->deleteMsg_) self->runCommand(VOR_CommandNameIntern("deleteMessage"), nullptr, nullptr);
  else if (w == self->goToFolder_) {
    std::vector<int32_t> lines;
    self->selection(&lines);
    MSG_ResultElement* result = nullptr;
    // The button is on for a single hit only, but the selection is read afresh and tested again
    // before its first line is used.
    if (lines.size() != 1 || MSG_SearchFrameResult(self->pane_, lines[0], &result) != SearchError_Success) return;
    MSG_SearchTermValue key, folder;
    if (MSG_GetResultAttribute(result, attribMessageKey, &key) != SearchError_Success) return;
    if (MSG_GetResultAttribute(result, attribFolderInfo, &folder) != SearchError_Success || !folder.u.folder) return;
    bool reuse = false;
    // If the preference can't be read, the folder opens without reusing a window.
    if (PREF_ReadBool("mailnews.reuse_thread_window", &reuse) != 0) reuse = false;
    fe_OpenThreadWindow(fe_TopLevelShell(), self->frame_, nullptr, static_cast<MSG_FolderInfo*>(folder.u.folder), reuse,
                        false, static_cast<int32_t>(key.u.number));
  }
}

void VOR_MNSearchView::MatchCallback(Widget w, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_MNSearchView*>(closure);
  self->setMatchAll(w == self->matchAll_);
}

void VOR_MNSearchView::FinishedHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_MNSearchView*>(self)->searchFinished();
}

void VOR_MNSearchView::ActivateHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_MNSearchView*>(self)->activateSearch();
}

void VOR_MNSearchView::PickedHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* folder) {
  static_cast<VOR_MNSearchView*>(self)->scopeChosen(static_cast<MSG_FolderInfo*>(folder));
}

// ---- the frame ---------------------------------------------------------------------------------

VOR_MNSearchFrame::VOR_MNSearchFrame(Widget toplevel, VOR_Frame* parentFrame, WindowChrome* chrome,
                                     MSG_FolderInfo* scope)
    : VOR_Frame(VOR_FrameShellName(8), toplevel, parentFrame, 8, chrome, false, false, false, true, true) {
  // Set before the context is tested, so current() can answer a frame that has no view;
  // fe_OpenSearchWindow() therefore tests searchView().
  current_ = this;
  if (!context_) return;
  view_ = new VOR_MNSearchView(this, viewParent_, this, context_, nullptr, scope, true);
  XtVaSetValues(view_->mainWidget(), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  attachView(view_);
  view_->manage();
  subscribe(VOR_MNSearchView::CloseSearch, this, CloseHandler);
  setTitle("Corvanis: Search Messages");
  if (auto* dashboard = static_cast<VOR_Dashboard*>(getDashboard())) {
    dashboard->setStatusBarShown(true);
    dashboard->setProgressBarShown(true);
  }
}

VOR_MNSearchFrame::~VOR_MNSearchFrame() {
  unsubscribe(VOR_MNSearchView::CloseSearch, this, CloseHandler);
  // Clears the pointer only if it is this frame's own, so that a newer frame would stay current.
  if (current_ == this) current_ = nullptr;
}

void VOR_MNSearchFrame::CloseHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_MNSearchFrame*>(self)->requestClose();
}

ViewContext* fe_OpenSearchWindow(Widget toplevel, VOR_Frame* parentFrame, WindowChrome* chrome,
                                 MSG_FolderInfo* folder) {
  // An open window is used again; its parent frame and chrome stay as they were, and a null folder
  // leaves its scope alone.
  VOR_MNSearchFrame* frame = VOR_MNSearchFrame::current();
  if (!frame) {
    frame = new VOR_MNSearchFrame(toplevel, parentFrame, chrome, folder);
  } else if (folder && frame->searchView() && folder != frame->searchView()->scope()) {
    // Through the picker, so that the rules follow the new scope.
    frame->searchView()->picker()->showFolder(folder, true);
  }
  frame->manage();
  frame->raise();
  return frame->getContext();
}

// ---- the options -------------------------------------------------------------------------------

VOR_AdvSearchDialog::VOR_AdvSearchDialog(Widget parent)
    : VOR_Dialog(parent, "advancedSearch", true, true, false, false, true, true) {
  Widget form = XmCreateForm(dialog_, const_cast<char*>("form"), nullptr, 0);
  bool subfolders = false, server = false;
  // A preference that can't be read counts as off, whatever may have been written to the variable.
  if (PREF_ReadBool("mailnews.searchSubFolders", &subfolders) != 0) subfolders = false;
  if (PREF_ReadBool("mailnews.searchServer", &server) != 0) server = false;
  subfolders_ =
      XtVaCreateManagedWidget("subfolderToggle", xmToggleButtonWidgetClass, form, XmNset, subfolders ? XmSET : XmUNSET,
                              XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, nullptr);
  Widget frame = XtVaCreateManagedWidget("frame", xmFrameWidgetClass, form, XmNtopAttachment, XmATTACH_WIDGET,
                                         XmNtopWidget, subfolders_, XmNleftAttachment, XmATTACH_FORM,
                                         XmNrightAttachment, XmATTACH_FORM, nullptr);
  XtVaCreateManagedWidget("whenOnlineSearch", xmLabelWidgetClass, frame, XmNchildType, XmFRAME_TITLE_CHILD, nullptr);
  Widget box = XmCreateRadioBox(frame, const_cast<char*>("radiobox"), nullptr, 0);
  // The two radio buttons show one preference from both sides; answer() stores just the state of
  // the server one.
  local_ = XtVaCreateManagedWidget("searchLocalToggle", xmToggleButtonWidgetClass, box, XmNset,
                                   server ? XmUNSET : XmSET, nullptr);
  server_ = XtVaCreateManagedWidget("searchServerToggle", xmToggleButtonWidgetClass, box, XmNset,
                                    server ? XmSET : XmUNSET, nullptr);
  XtManageChild(box);
  XtManageChild(form);
  if (ok_) XtAddCallback(ok_, XmNactivateCallback, OkCallback, this);
  if (cancel_) XtAddCallback(cancel_, XmNactivateCallback, CancelCallback, this);
  XtAddCallback(dialog_, XmNdestroyCallback, Gone, this);
}

VOR_AdvSearchDialog::~VOR_AdvSearchDialog() {
  // Without this, destroying the widget later would call Gone() on a deleted object.
  if (!gone_ && dialog_) XtRemoveCallback(dialog_, XmNdestroyCallback, Gone, this);
}

void VOR_AdvSearchDialog::answer(bool ok) {
  // After Gone() the toggles no longer exist, so nothing may be read from them. Cancel leaves both
  // preferences untouched.
  if (ok && !gone_) {
    PREF_WriteBool("mailnews.searchSubFolders", XmToggleButtonGetState(subfolders_) == True);
    PREF_WriteBool("mailnews.searchServer", XmToggleButtonGetState(server_) == True);
  }
  ok_answer_ = ok;
  finished_ = true;
}

int VOR_AdvSearchDialog::run() {
  finished_ = false;
  manage();
  // Saved and restored around the loop, so that nested dialogs each find their own outer one
  // again.
  VOR_AdvSearchDialog* outer = running_;
  running_ = this;
  while (!finished_ && !fe_ExitPending()) fe_MainLoopOnce();
  running_ = outer;
  // When the widget has died during the loop, there is nothing left to take down.
  if (!gone_) unmanage();
  return ok_answer_ ? 1 : 0;
}

void VOR_AdvSearchDialog::OkCallback(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_AdvSearchDialog*>(closure)->answer(true);
}
void VOR_AdvSearchDialog::CancelCallback(Widget, XtPointer closure, XtPointer) {
  static_cast<VOR_AdvSearchDialog*>(closure)->answer(false);
}
void VOR_AdvSearchDialog::Gone(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_AdvSearchDialog*>(closure);
  self->gone_ = true;
  self->dialog_ = nullptr;
  self->setMainWidget(nullptr);
  // Lets a waiting run() return when the window goes away without an answer.
  if (!self->finished_) self->answer(false);
}
