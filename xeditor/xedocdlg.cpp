// The document properties dialog ("documentPropertiesDialog"): the page's
// colours and background, its title and descriptive META entries, and the
// lists of its http-equiv and other name META entries. Only what the user
// changed is written, in one undo step per OK or Apply, so OK without
// changes leaves the document and its undo log alone.
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <Xm/Form.h>
#include <Xm/List.h>
#include <Xm/PushBG.h>
#include <Xm/SelectioB.h>
#include <Xm/Text.h>
#include <Xm/Xm.h>

#include "compat/vorfolder.h"
#include "editor/edtapi.h"
#include "editor/edtdoc.h"
#include "editor/edtprops.h"
#include "history/ghist.h"
#include "runtime/viewcontext.h"
#include "xdialogs/dialogs.h"
#include "xdialogs/propdialog.h"
#include "xeditor/xedialogs.h"
#include "xeditor/xedlgkit.h"

namespace {

const char* const kMetaNames[] = {"Author", "Description", "Keywords", "Classification"};

// The content of the first name (not http-equiv) META entry, or empty.
std::string MetaByName(ViewContext* context, const char* name) {
  std::string out;
  int32_t count = EDIT_CountMetaEntries(context);
  bool found = false;
  for (int32_t i = 0; i < count && !found; ++i) {
    EditMetaEntry* e = EDIT_GetMetaEntry(context, i);
    if (!e) continue;
    if (!e->httpEquiv && e->name && strcasecmp(e->name, name) == 0) {
      found = true;
      if (e->content) out = e->content;
    }
    FreeMetaEntry(e);
  }
  return out;
}

void SetMetaByName(ViewContext* context, const char* name, const std::string& content) {
  EditMetaEntry entry;
  entry.httpEquiv = false;
  entry.name = const_cast<char*>(name);
  entry.content = const_cast<char*>(content.c_str());
  if (content.empty()) EDIT_DeleteMetaEntry(context, &entry);
  else EDIT_SetMetaEntry(context, &entry);
}

struct GeneralPage {
  Widget location = nullptr;
  Widget fields[5] = {};  // title, author, description, keywords, classification
  uint8_t changed = 0;
};

struct Marked {
  uint8_t* set;
  uint8_t bit;
};
void Typed(Widget, XtPointer closure, XtPointer) {
  auto* m = static_cast<Marked*>(closure);
  *m->set |= m->bit;
}

Widget Area(Widget parent, const char* name) {
  Arg args[3];
  XtSetArg(args[0], XmNeditMode, XmMULTI_LINE_EDIT);
  XtSetArg(args[1], XmNrows, 2);
  XtSetArg(args[2], XmNwordWrap, True);
  Widget text = fe_NewTextArea(parent, name, args, 3);
  XtManageChild(text);
  return text;
}

void MakeGeneralPage(Widget parent, GeneralPage* p) {
  Widget form = XtVaCreateManagedWidget("general", xmFormWidgetClass, parent, XmNtopAttachment, XmATTACH_FORM,
                                        XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                                        XmNbottomAttachment, XmATTACH_FORM, nullptr);
  const char* const labelNames[] = {"locationLabel", "titleLabel", "authorLabel", "descriptionLabel"};
  Widget labels[4];
  Dimension offset = 0;
  for (int i = 0; i < 4; ++i) {
    labels[i] = fe_DialogLabel(form, labelNames[i]);
    offset = std::max(offset, fe_WidgetWidth(labels[i]));
  }
  offset = static_cast<Dimension>(offset + 8);
  p->location = fe_DialogLabel(form, "locationText");
  p->fields[0] = fe_DialogTextField(form, "titleText", 40);
  p->fields[1] = fe_DialogTextField(form, "authorText", 40);
  p->fields[2] = Area(form, "descriptionText");
  Widget column[] = {p->location, p->fields[0], p->fields[1], p->fields[2]};
  for (int i = 0; i < 4; ++i) {
    Widget above = i ? column[i - 1] : nullptr;
    fe_AttachBelow(column[i], above);
    XtVaSetValues(column[i], XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, offset, XmNrightAttachment, XmATTACH_FORM,
                  XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
    XtVaSetValues(labels[i], XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, column[i], XmNleftAttachment,
                  XmATTACH_FORM, nullptr);
  }
  Widget other = fe_FramedForm(form, "otherAttributes");
  Widget frame = XtParent(other);
  fe_AttachBelow(frame, p->fields[2], 8);
  XtVaSetValues(frame, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment,
                XmATTACH_FORM, nullptr);
  Widget keywordsLabel = fe_DialogLabel(other, "keywordsLabel");
  Widget classificationLabel = fe_DialogLabel(other, "classificationLabel");
  Widget info = fe_DialogLabel(other, "infoLabel");
  p->fields[3] = Area(other, "keywordsText");
  p->fields[4] = Area(other, "classificationText");
  Dimension inner =
      static_cast<Dimension>(std::max(fe_WidgetWidth(keywordsLabel), fe_WidgetWidth(classificationLabel)) + 8);
  Widget innerColumn[] = {info, p->fields[3], p->fields[4]};
  for (int i = 0; i < 3; ++i) {
    fe_AttachBelow(innerColumn[i], i ? innerColumn[i - 1] : nullptr);
    XtVaSetValues(innerColumn[i], XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, inner, XmNrightAttachment,
                  XmATTACH_FORM, nullptr);
  }
  XtVaSetValues(keywordsLabel, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, p->fields[3],
                XmNleftAttachment, XmATTACH_FORM, nullptr);
  XtVaSetValues(classificationLabel, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, p->fields[4],
                XmNleftAttachment, XmATTACH_FORM, nullptr);
}

void InitGeneralPage(ViewContext* context, GeneralPage* p) {
  HistoryEntry* entry = SHL_CurrentEntry(&context->history);
  const char* address = entry ? SHL_EntryAddress(entry) : nullptr;
  std::string name = fe_AbbreviateMiddle(fe_AddressWithoutLogin(address ? address : "").c_str(), 40);
  XmString s = XmStringCreateLocalized(const_cast<char*>(name.c_str()));
  XtVaSetValues(p->location, XmNlabelString, s, nullptr);
  XmStringFree(s);
  std::string title;
  if (EditPageProps* page = EDIT_GetPageProps(context)) {
    if (page->title) title = page->title;
    EDIT_FreePageProps(page);
  }
  fe_SetFieldText(p->fields[0], title.c_str(), false);
  for (int i = 0; i < 4; ++i) fe_SetFieldText(p->fields[i + 1], MetaByName(context, kMetaNames[i]).c_str(), false);
  for (int i = 0; i < 5; ++i) {
    auto* m = new Marked{&p->changed, static_cast<uint8_t>(1u << i)};
    XtAddCallback(p->fields[i], XmNvalueChangedCallback, Typed, m);
    XtAddCallback(
        p->fields[i], XmNdestroyCallback, [](Widget, XtPointer c, XtPointer) { delete static_cast<Marked*>(c); }, m);
  }
  p->changed = 0;
}

void ApplyGeneralPage(ViewContext* context, GeneralPage* p) {
  if (p->changed & 1) {
    char* text = fe_GetFieldText(p->fields[0]);
    if (EditPageProps* page = EDIT_GetPageProps(context)) {
      free(page->title);
      page->title = text ? strdup(text) : nullptr;
      EDIT_SetPageProps(context, page);
      EDIT_FreePageProps(page);
    }
    free(text);
  }
  for (int i = 0; i < 4; ++i) {
    if (!(p->changed & (2u << i))) continue;
    char* text = fe_GetFieldText(p->fields[i + 1]);
    SetMetaByName(context, kMetaNames[i], text ? text : "");
    free(text);
  }
  p->changed = 0;
}

// ---- Advanced page: the http-equiv and the user's name META entries ----

const char* const kReserved[] = {"Author", "Description", "Last-Modified", "Created", "Classification", "Keywords"};

bool Reserved(const char* name) {
  for (const char* r : kReserved)
    if (name && strcasecmp(name, r) == 0) return true;
  return false;
}

struct MetaList {
  std::vector<std::pair<std::string, std::string>> pairs;
  Widget list = nullptr;
  bool refill = true;
  int selected = -1;
  uint32_t bit = 0;
};

struct AdvancedPage {
  ViewContext* context = nullptr;
  MetaList system, user;
  MetaList* current = nullptr;
  bool newEntry = false, edited = false;
  Widget name = nullptr, value = nullptr, deleteButton = nullptr, setButton = nullptr;
  uint32_t changed = 0;
  PropertiesListener* listeners = nullptr;
};

std::vector<std::pair<std::string, std::string>> MetaPairs(ViewContext* context, bool httpEquiv) {
  std::vector<std::pair<std::string, std::string>> out;
  int32_t count = EDIT_CountMetaEntries(context);
  for (int32_t i = 0; i < count; ++i) {
    EditMetaEntry* e = EDIT_GetMetaEntry(context, i);
    if (!e) continue;
    if (e->httpEquiv == httpEquiv && e->name && (httpEquiv || !Reserved(e->name)))
      out.emplace_back(e->name, e->content ? e->content : "");
    FreeMetaEntry(e);
  }
  return out;
}

// The entries of the kind become the pairs: the others go, the pairs are set.
void SetMetaPairs(ViewContext* context, bool httpEquiv, const std::vector<std::pair<std::string, std::string>>& pairs) {
  for (const auto& [name, content] : MetaPairs(context, httpEquiv)) {
    bool kept = false;
    for (const auto& kept_pair : pairs) kept = kept || strcasecmp(kept_pair.first.c_str(), name.c_str()) == 0;
    if (kept) continue;
    EditMetaEntry entry;
    entry.httpEquiv = httpEquiv;
    entry.name = const_cast<char*>(name.c_str());
    EDIT_DeleteMetaEntry(context, &entry);
  }
  for (const auto& [name, content] : pairs) {
    if (name.empty()) continue;
    EditMetaEntry entry;
    entry.httpEquiv = httpEquiv;
    entry.name = const_cast<char*>(name.c_str());
    entry.content = const_cast<char*>(content.c_str());
    EDIT_SetMetaEntry(context, &entry);
  }
}

void Notify(AdvancedPage* p, uint32_t reasons) { fe_NotifyListeners(p->listeners, nullptr, reasons); }

MetaList* ListOf(AdvancedPage* p, Widget w) { return w == p->system.list ? &p->system : &p->user; }

bool HasEntry(const MetaList* l) { return l && l->selected >= 0 && static_cast<size_t>(l->selected) < l->pairs.size(); }

void ListShow(Widget w, XtPointer c, const PropertiesChange*) {
  auto* p = static_cast<AdvancedPage*>(c);
  MetaList* l = ListOf(p, w);
  if (l->refill) {
    XmListDeleteAllItems(w);
    for (const auto& [name, content] : l->pairs) {
      std::string line = name + "=" + content;
      XmString item = XmStringCreateLocalized(const_cast<char*>(line.c_str()));
      XmListAddItemUnselected(w, item, 0);
      XmStringFree(item);
    }
    l->refill = false;
  }
  if (p->current == l && HasEntry(l)) XmListSelectPos(w, l->selected + 1, False);
  else XmListDeselectAllItems(w);
}

void NameShow(Widget w, XtPointer c, const PropertiesChange*) {
  auto* p = static_cast<AdvancedPage*>(c);
  bool has = HasEntry(p->current);
  fe_SetFieldText(w, p->newEntry || !has ? "" : p->current->pairs[p->current->selected].first.c_str(), false);
  fe_SetFieldEditable(w, p->newEntry);
  if (p->newEntry) XmProcessTraversal(w, XmTRAVERSE_CURRENT);
}

void ValueShow(Widget w, XtPointer c, const PropertiesChange*) {
  auto* p = static_cast<AdvancedPage*>(c);
  bool has = HasEntry(p->current);
  fe_SetFieldText(w, p->newEntry || !has ? "" : p->current->pairs[p->current->selected].second.c_str(), false);
  fe_SetFieldEditable(w, p->newEntry || has);
}

void DeleteShow(Widget w, XtPointer c, const PropertiesChange*) {
  auto* p = static_cast<AdvancedPage*>(c);
  XtSetSensitive(w, !p->newEntry && HasEntry(p->current));
}

void SetShow(Widget w, XtPointer c, const PropertiesChange*) {
  XtSetSensitive(w, static_cast<AdvancedPage*>(c)->edited);
}

void ListPressed(Widget w, XtPointer c, XEvent*, Boolean*) {
  auto* p = static_cast<AdvancedPage*>(c);
  XmProcessTraversal(w, XmTRAVERSE_CURRENT);
  MetaList* l = ListOf(p, w);
  if (p->current == l) return;
  p->current = l;
  l->selected = -1;
  p->newEntry = l->pairs.empty();
  p->edited = false;
  Notify(p, 8);
}

void ListSelected(Widget w, XtPointer c, XtPointer call) {
  auto* p = static_cast<AdvancedPage*>(c);
  auto* cbs = static_cast<XmListCallbackStruct*>(call);
  MetaList* l = ListOf(p, w);
  p->current = l;
  l->selected = cbs && XmListPosSelected(w, cbs->item_position) ? cbs->item_position - 1 : -1;
  p->newEntry = l->pairs.empty();
  p->edited = false;
  Notify(p, 8);
}

void FieldTyped(Widget, XtPointer c, XtPointer) {
  auto* p = static_cast<AdvancedPage*>(c);
  if (p->edited) return;
  p->edited = true;
  Notify(p, 4);
}

void NewPressed(Widget, XtPointer c, XtPointer) {
  auto* p = static_cast<AdvancedPage*>(c);
  p->newEntry = true;
  p->edited = false;
  Notify(p, 8);
}

void DeletePressed(Widget, XtPointer c, XtPointer) {
  auto* p = static_cast<AdvancedPage*>(c);
  MetaList* l = p->current;
  if (!HasEntry(l)) return;
  l->pairs.erase(l->pairs.begin() + l->selected);
  l->refill = true;
  if (l->selected > 0) --l->selected;
  else if (l->pairs.empty()) l->selected = -1;
  p->newEntry = false;
  p->edited = false;
  p->changed |= l->bit;
  Notify(p, l->bit);
}

void SetPressed(Widget, XtPointer c, XtPointer) {
  auto* p = static_cast<AdvancedPage*>(c);
  MetaList* l = p->current;
  if (!l) return;
  int index = p->newEntry ? static_cast<int>(l->pairs.size()) : l->selected;
  if (index < 0) return;
  char* name = fe_GetFieldText(p->name);
  char* value = fe_GetFieldText(p->value);
  std::pair<std::string, std::string> entry{name ? name : "", value ? value : ""};
  free(name);
  free(value);
  if (static_cast<size_t>(index) >= l->pairs.size()) l->pairs.push_back(entry);
  else l->pairs[index] = entry;
  l->selected = index;
  l->refill = true;
  p->newEntry = false;
  p->edited = false;
  p->changed |= l->bit;
  Notify(p, l->bit);
}

Widget ScrolledList(Widget form, const char* name) {
  Arg args[2];
  XtSetArg(args[0], XmNvisibleItemCount, 5);
  XtSetArg(args[1], XmNselectionPolicy, XmSINGLE_SELECT);
  Widget list = XmCreateScrolledList(form, const_cast<char*>(name), args, 2);
  XtManageChild(list);
  return list;
}

void MakeAdvancedPage(Widget form, AdvancedPage* p) {
  Widget systemLabel = fe_DialogLabel(form, "systemLabel");
  fe_AttachBelow(systemLabel, nullptr);
  fe_AttachRightOf(systemLabel, nullptr);
  p->system.list = ScrolledList(form, "systemList");
  Widget systemWindow = XtParent(p->system.list);
  fe_AttachBelow(systemWindow, systemLabel);
  XtVaSetValues(systemWindow, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  Widget userLabel = fe_DialogLabel(form, "userLabel");
  fe_AttachBelow(userLabel, systemWindow);
  fe_AttachRightOf(userLabel, nullptr);
  p->user.list = ScrolledList(form, "userList");
  Widget userWindow = XtParent(p->user.list);
  fe_AttachBelow(userWindow, userLabel);
  XtVaSetValues(userWindow, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  Widget nameLabel = fe_DialogLabel(form, "nameLabel");
  Widget valueLabel = fe_DialogLabel(form, "valueLabel");
  Widget newButton = XtVaCreateManagedWidget("new", xmPushButtonGadgetClass, form, nullptr);
  p->deleteButton = XtVaCreateManagedWidget("delete", xmPushButtonGadgetClass, form, nullptr);
  p->setButton = XtVaCreateManagedWidget("set", xmPushButtonGadgetClass, form, nullptr);
  Dimension widest =
      std::max({fe_WidgetWidth(newButton), fe_WidgetWidth(p->deleteButton), fe_WidgetWidth(p->setButton)});
  for (Widget b : {newButton, p->deleteButton, p->setButton}) XtVaSetValues(b, XmNwidth, widest, nullptr);
  Widget labels[] = {nameLabel, valueLabel};
  Dimension column = fe_LabelColumnOffset(labels, 2);
  XtVaSetValues(newButton, XmNrightAttachment, XmATTACH_FORM, nullptr);
  fe_AttachBelow(newButton, userWindow);
  XtVaSetValues(p->deleteButton, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, newButton, nullptr);
  fe_AttachBelow(p->deleteButton, userWindow);
  p->name = fe_DialogTextField(form, "nameText", 20);
  fe_AttachBelow(p->name, userWindow);
  XtVaSetValues(p->name, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, column, XmNrightAttachment, XmATTACH_WIDGET,
                XmNrightWidget, p->deleteButton, nullptr);
  fe_AttachBelow(nameLabel, userWindow);
  fe_AttachRightOf(nameLabel, nullptr);
  XtVaSetValues(p->setButton, XmNrightAttachment, XmATTACH_FORM, nullptr);
  fe_AttachBelow(p->setButton, p->name);
  p->value = fe_DialogTextField(form, "valueText", 20);
  fe_AttachBelow(p->value, p->name);
  XtVaSetValues(p->value, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, column, XmNrightAttachment, XmATTACH_WIDGET,
                XmNrightWidget, p->setButton, nullptr);
  fe_AttachBelow(valueLabel, p->name);
  fe_AttachRightOf(valueLabel, nullptr);
  p->system.bit = 1;
  p->user.bit = 2;
  for (MetaList* l : {&p->system, &p->user}) {
    XtAddEventHandler(l->list, ButtonPressMask, False, ListPressed, p);
    XtAddCallback(l->list, XmNsingleSelectionCallback, ListSelected, p);
    fe_AddListener(&p->listeners, l->list, 8 | l->bit, ListShow, p);
  }
  XtAddCallback(p->name, XmNvalueChangedCallback, FieldTyped, p);
  XtAddCallback(p->value, XmNvalueChangedCallback, FieldTyped, p);
  XtAddCallback(newButton, XmNactivateCallback, NewPressed, p);
  XtAddCallback(p->deleteButton, XmNactivateCallback, DeletePressed, p);
  XtAddCallback(p->setButton, XmNactivateCallback, SetPressed, p);
  fe_AddListener(&p->listeners, p->name, 8 | 1 | 2, NameShow, p);
  fe_AddListener(&p->listeners, p->value, 8 | 1 | 2, ValueShow, p);
  fe_AddListener(&p->listeners, p->deleteButton, 8 | 1 | 2, DeleteShow, p);
  fe_AddListener(&p->listeners, p->setButton, 8 | 4 | 2 | 1, SetShow, p);
}

void InitAdvancedPage(ViewContext* context, AdvancedPage* p) {
  p->context = context;
  p->system.pairs = MetaPairs(context, true);
  p->user.pairs = MetaPairs(context, false);
  for (MetaList* l : {&p->system, &p->user}) {
    l->refill = true;
    l->selected = -1;
  }
  Notify(p, 0xf);
  p->changed = 0;
}

void ApplyAdvancedPage(ViewContext* context, AdvancedPage* p) {
  if (p->changed & 1) SetMetaPairs(context, true, p->system.pairs);
  if (p->changed & 2) SetMetaPairs(context, false, p->user.pairs);
  p->changed = 0;
}

}  // namespace

void fe_EditorDocumentPropertiesDialogRun(ViewContext* context, int tab) {
  fe_DialogAssertMainThread();
  Widget dialog = fe_CreatePropertyDialog(context, "documentPropertiesDialog", true, true, true, true, true);
  if (!dialog) return;
  AppearancePage colors;
  GeneralPage general;
  AdvancedPage advanced;
  // Other windows than the editor's get the colours alone.
  const bool editor = EDIT_IsEditorContext(context);
  Widget folder = nullptr;
  if (editor) {
    folder = VorCreateFolder(dialog, "folder", nullptr, 0);
    XtManageChild(folder);
    fe_AppearancePageCreate(context, fe_FolderAddTab(folder, "appearanceProperties"), &colors);
    MakeGeneralPage(fe_FolderAddTab(folder, "generalProperties"), &general);
    MakeAdvancedPage(fe_FolderAddTab(folder, "advanced"), &advanced);
    fe_AppearancePageInit(context, &colors);
    InitGeneralPage(context, &general);
    InitAdvancedPage(context, &advanced);
  } else {
    Widget form = XtVaCreateManagedWidget("appearanceProperties", xmFormWidgetClass, dialog, nullptr);
    fe_AppearancePageCreate(context, form, &colors);
    fe_AppearancePageInit(context, &colors);
  }
  colors.changes = 0;
  Widget apply = XmSelectionBoxGetChild(dialog, XmDIALOG_APPLY_BUTTON);
  XtSetSensitive(apply, False);
  auto pending = [&] { return colors.changes || general.changed || advanced.changed; };
  bool tabShown = false;
  auto step = [&] {
    if (folder && !tabShown) XtVaSetValues(folder, XmNactiveTab, tab >= 1 && tab <= 3 ? tab - 1 : 0, nullptr);
    tabShown = true;
    if (pending() && !XtIsSensitive(apply)) XtSetSensitive(apply, True);
  };
  auto accept = [&](int answer) {
    if (pending()) {
      EDIT_OpenUndoGroup(context);
      if (colors.changes) fe_AppearancePageApply(context, &colors);
      colors.changes = 0;
      if (general.changed) ApplyGeneralPage(context, &general);
      if (advanced.changed) ApplyAdvancedPage(context, &advanced);
      EDIT_CloseUndoGroup(context);
    }
    if (answer == kDialogApply) {
      XtSetSensitive(apply, False);
      return false;
    }
    return true;
  };
  int answer = fe_DialogRun(dialog, accept, step);
  fe_FreeListeners(colors.listeners);
  fe_FreeListeners(advanced.listeners);
  fe_DialogDone(dialog, answer);
}
