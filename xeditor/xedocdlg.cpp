// The document properties dialog ("documentPropertiesDialog"): the page's
// title and its descriptive META entries. Only fields the user typed into
// are written, in one undo step per OK or Apply, so OK without changes
// leaves the document and its undo log alone.
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <Xm/Form.h>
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
#include "xeditor/xedialogs.h"
#include "xeditor/xedlgkit.h"
#include "xeditor/xepropdialog.h"

namespace {

const char* const kMetaNames[] = {"Author", "Description", "Keywords", "Classification"};

// The content of the name (not http-equiv) META entry, or empty.
std::string MetaByName(ViewContext* context, const char* name) {
  std::string out;
  int32_t count = EDIT_CountMetaEntries(context);
  for (int32_t i = 0; i < count; ++i) {
    EditMetaEntry* e = EDIT_GetMetaEntry(context, i);
    if (!e) continue;
    if (!e->httpEquiv && e->name && strcasecmp(e->name, name) == 0 && e->content) out = e->content;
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

}  // namespace

void fe_EditorDocumentPropertiesDialogRun(ViewContext* context, int) {
  fe_DialogAssertMainThread();
  Widget dialog = fe_CreatePropertyDialog(context, "documentPropertiesDialog", true, true, true, true, true);
  if (!dialog) return;
  Widget folder = VorCreateFolder(dialog, "folder", nullptr, 0);
  XtManageChild(folder);
  GeneralPage general;
  MakeGeneralPage(fe_FolderAddTab(folder, "generalProperties"), &general);
  InitGeneralPage(context, &general);
  Widget apply = XmSelectionBoxGetChild(dialog, XmDIALOG_APPLY_BUTTON);
  XtSetSensitive(apply, False);
  auto watch = [](Widget, XtPointer closure, XtPointer) { XtSetSensitive(static_cast<Widget>(closure), True); };
  for (Widget w : general.fields) XtAddCallback(w, XmNvalueChangedCallback, watch, apply);
  auto accept = [&](int answer) {
    if (general.changed) {
      EDIT_OpenUndoGroup(context);
      ApplyGeneralPage(context, &general);
      EDIT_CloseUndoGroup(context);
    }
    if (answer == kDialogApply) {
      XtSetSensitive(apply, False);
      return false;
    }
    return true;
  };
  int answer = fe_DialogRun(dialog, accept);
  fe_DialogDone(dialog, answer);
}
