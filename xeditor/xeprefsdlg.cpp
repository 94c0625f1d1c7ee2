// The editor preferences dialog: the program-wide editor settings (the
// colours of new pages; author, external editors, new-document template,
// autosave; the publishing defaults), written to the preference file on
// OK or Apply. A page writes only the fields the user changed; the
// publishing password is kept only obscured, and its copies are wiped.
#include <algorithm>
#include <cerrno>
#include <cstdint>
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
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/viewcontext.h"
#include "xdialogs/dialogs.h"
#include "xdialogs/propdialog.h"
#include "xeditor/xedialogs.h"
#include "xeditor/xedlgkit.h"
#include "xeditor/xeslots.h"
#include "xeditor/xewindows.h"

namespace {

std::string ReadString(const char* name) {
  char* value = nullptr;
  std::string out;
  if (PREF_ReadStringCopy(name, &value) == PREF_NOERROR && value) out = value;
  free(value);
  return out;
}

bool ReadBool(const char* name, bool fallback) {
  bool value = fallback;
  PREF_ReadBool(name, &value);
  return value;
}

// A field's changes mark its bit in the page's set.
struct Marked {
  uint8_t* set;
  uint8_t bit;
};
void MarkChanged(Widget, XtPointer closure, XtPointer) {
  auto* m = static_cast<Marked*>(closure);
  *m->set |= m->bit;
}
void Marks(Widget w, const char* callback, uint8_t* set, uint8_t bit) {
  auto* m = new Marked{set, bit};
  XtAddCallback(w, callback, MarkChanged, m);
  XtAddCallback(
      w, XmNdestroyCallback, [](Widget, XtPointer c, XtPointer) { delete static_cast<Marked*>(c); }, m);
}

struct GeneralPage {
  Widget author = nullptr, html = nullptr, image = nullptr, templ = nullptr, autosaveOn = nullptr, autosave = nullptr;
  uint8_t changed = 0;
};

struct PublishPage {
  Widget links = nullptr, images = nullptr, location = nullptr, browse = nullptr, user = nullptr, password = nullptr;
  uint8_t changed = 0;
};

// A label column and fields at its offset, one row each, in a form.
void LabelledRows(Widget form, const char* const* labels, Widget* fields, int count) {
  std::vector<Widget> made;
  Dimension widest = 0;
  for (int i = 0; i < count; ++i) {
    made.push_back(fe_DialogLabel(form, labels[i]));
    widest = std::max(widest, fe_WidgetWidth(made.back()));
  }
  for (int i = 0; i < count; ++i) {
    Widget above = i ? fields[i - 1] : nullptr;
    fe_AttachBelow(made[i], above);
    fe_AttachRightOf(made[i], nullptr);
    fe_AttachBelow(fields[i], above);
    XtVaSetValues(fields[i], XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, widest + 8, XmNrightAttachment,
                  XmATTACH_FORM, nullptr);
  }
}

void AutosaveToggled(Widget toggle, XtPointer closure, XtPointer) {
  auto* page = static_cast<GeneralPage*>(closure);
  fe_SetFieldEditable(page->autosave, XmToggleButtonGadgetGetState(toggle));
  page->changed |= 16;
}

void MakeGeneralPage(Widget parent, GeneralPage* p) {
  Widget column =
      XtVaCreateManagedWidget("general", xmRowColumnWidgetClass, parent, XmNorientation, XmVERTICAL, nullptr);
  Widget author = fe_FramedForm(column, "author");
  p->author = fe_DialogTextField(author, "authorText", 40);
  XtVaSetValues(p->author, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  Widget external = fe_FramedForm(column, "external");
  p->html = fe_DialogTextField(external, "htmlText", 30);
  p->image = fe_DialogTextField(external, "imageText", 30);
  const char* const externalLabels[] = {"htmlLabel", "imageLabel"};
  Widget externalFields[] = {p->html, p->image};
  LabelledRows(external, externalLabels, externalFields, 2);
  Widget templ = fe_FramedForm(column, "template");
  p->templ = fe_DialogTextField(templ, "templateText", 30);
  const char* const templateLabels[] = {"locationLabel"};
  LabelledRows(templ, templateLabels, &p->templ, 1);
  Widget info = fe_DialogLabel(templ, "templateInfo");
  fe_AttachBelow(info, p->templ);
  fe_AttachRightOf(info, nullptr);
  Widget autosave = fe_FramedForm(column, "autosave");
  p->autosaveOn = fe_ToggleButtonGadget(autosave, "autosaveEnable");
  p->autosave = fe_DialogTextField(autosave, "autosaveText", 4);
  Widget minutes = fe_DialogLabel(autosave, "minutes");
  for (Widget w : {p->autosaveOn, p->autosave, minutes}) fe_AttachBelow(w, nullptr);
  fe_AttachRightOf(p->autosaveOn, nullptr);
  fe_AttachRightOf(p->autosave, p->autosaveOn);
  fe_AttachRightOf(minutes, p->autosave);
  XtAddCallback(p->autosaveOn, XmNvalueChangedCallback, AutosaveToggled, p);
}

void InitGeneralPage(GeneralPage* p) {
  fe_SetFieldText(p->author, ReadString("editor.author").c_str(), false);
  fe_SetFieldText(p->html, ReadString("editor.html_editor").c_str(), false);
  fe_SetFieldText(p->image, ReadString("editor.image_editor").c_str(), false);
  fe_SetFieldText(p->templ, ReadString("editor.template_location").c_str(), false);
  bool on = false;
  int32_t minutes = 0;
  fe_EditorGetAutoSave(&on, &minutes);
  fe_SetFieldNumber(p->autosave, on ? minutes : 10);
  fe_SetFieldEditable(p->autosave, on);
  XmToggleButtonGadgetSetState(p->autosaveOn, on, False);
  const std::pair<Widget, uint8_t> fields[] = {
      {p->author, 1}, {p->html, 2}, {p->image, 4}, {p->templ, 8}, {p->autosave, 16}};
  for (const auto& [field, bit] : fields) Marks(field, XmNvalueChangedCallback, &p->changed, bit);
  p->changed = 0;
}

bool VerifyGeneralPage(ViewContext* context, const GeneralPage& p) {
  if (!(p.changed & 16) || !XmToggleButtonGadgetGetState(p.autosaveOn)) return true;
  if (fe_AutosavePeriodValid(fe_GetFieldNumber(p.autosave))) return true;
  fe_DialogShowError(context, p.autosave, "Please enter an autosave period between 0 and 600 minutes.");
  return false;
}

void WriteField(Widget field, const char* pref) {
  char* text = fe_GetFieldText(field);
  PREF_WriteString(pref, text ? text : "");
  free(text);
}

void ApplyGeneralPage(GeneralPage* p) {
  if (p->changed & 1) WriteField(p->author, "editor.author");
  if (p->changed & 2) WriteField(p->html, "editor.html_editor");
  if (p->changed & 4) WriteField(p->image, "editor.image_editor");
  if (p->changed & 8) WriteField(p->templ, "editor.template_location");
  if (p->changed & 16) {
    bool on = XmToggleButtonGadgetGetState(p->autosaveOn);
    int32_t minutes = on ? fe_GetFieldNumber(p->autosave) : 0;
    fe_EditorSetAutoSave(nullptr, on, minutes);
  }
  p->changed = 0;
}

void MakePublishPage(Widget parent, PublishPage* p) {
  Widget column =
      XtVaCreateManagedWidget("publish", xmRowColumnWidgetClass, parent, XmNorientation, XmVERTICAL, nullptr);
  Widget links = fe_FramedRowCol(column, "linksAndImages", XmVERTICAL);
  fe_DialogLabel(links, "linksAndImagesLabel");
  Widget toggles = XtVaCreateManagedWidget("linksAndImagesToggles", xmRowColumnWidgetClass, links, XmNorientation,
                                           XmVERTICAL, nullptr);
  p->links = fe_ToggleButtonGadget(toggles, "linksToggle");
  fe_DialogLabel(toggles, "linksInfo");
  p->images = fe_ToggleButtonGadget(toggles, "imagesToggle");
  fe_DialogLabel(toggles, "imagesInfo");
  fe_DialogLabel(links, "linksAndImagesTip");
  Widget form = fe_FramedForm(column, "publish");
  p->location = fe_DialogTextField(form, "publishText", 40);
  p->browse = fe_DialogTextField(form, "browseText", 40);
  p->user = fe_DialogTextField(form, "usernameText", 20);
  p->password = fe_DialogTextField(form, "passwordText", 20);
  fe_MakeSecretField(p->password, 1024);
  const char* const labels[] = {"publishLabel", "browseLabel", "usernameLabel", "passwordLabel"};
  Widget fields[] = {p->location, p->browse, p->user, p->password};
  LabelledRows(form, labels, fields, 4);
}

void InitPublishPage(PublishPage* p) {
  XmToggleButtonGadgetSetState(p->links, ReadBool("editor.publish_keep_links", true), False);
  XmToggleButtonGadgetSetState(p->images, ReadBool("editor.publish_keep_images", true), False);
  fe_SetFieldText(p->location, ReadString("editor.publish_location").c_str(), false);
  fe_SetFieldText(p->browse, ReadString("editor.publish_browse_location").c_str(), false);
  fe_SetFieldText(p->user, ReadString("editor.publish_username").c_str(), false);
  // The stored password is not put back into the field: a new one replaces
  // it, an empty field keeps it.
  const std::pair<Widget, uint8_t> fields[] = {{p->location, 4}, {p->browse, 8}, {p->user, 16}, {p->password, 0x20}};
  for (const auto& [field, bit] : fields) Marks(field, XmNvalueChangedCallback, &p->changed, bit);
  p->changed = 0;
}

void ApplyPublishPage(PublishPage* p) {
  bool links = XmToggleButtonGadgetGetState(p->links), images = XmToggleButtonGadgetGetState(p->images);
  if (links != ReadBool("editor.publish_keep_links", true)) PREF_WriteBool("editor.publish_keep_links", links);
  if (images != ReadBool("editor.publish_keep_images", true)) PREF_WriteBool("editor.publish_keep_images", images);
  if (p->changed & (4 | 8 | 16 | 0x20)) {
    WriteField(p->location, "editor.publish_location");
    WriteField(p->user, "editor.publish_username");
    WriteField(p->browse, "editor.publish_browse_location");
    char* secret = fe_SecretFieldValue(p->password);
    if (secret && *secret) {
      char* obscured = SUI_ObscureString(secret);
      if (obscured) {
        PREF_WriteString("editor.publish_password", obscured);
        PREF_WriteBool("editor.publish_save_password", true);
        free(obscured);
      }
    }
    fe_FreeSecret(secret);
  }
  p->changed = 0;
}

}  // namespace

bool fe_AutosavePeriodValid(int32_t minutes) { return minutes >= 0 && minutes <= 600; }

void fe_EditorGetAutoSave(bool* enabled, int32_t* minutes) {
  int32_t period = 10;
  PREF_ReadInt("editor.auto_save_delay", &period);
  bool on = ReadBool("editor.auto_save", true) && period > 0;
  if (enabled) *enabled = on;
  if (minutes) *minutes = period > 0 ? period : 10;
}

void fe_EditorSetAutoSave(ViewContext*, bool enabled, int32_t minutes) {
  if (minutes <= 0) enabled = false;
  PREF_WriteBool("editor.auto_save", enabled);
  if (enabled) PREF_WriteInt("editor.auto_save_delay", minutes);
  // Every open editor takes the new period at once.
  for (int i = 0; ViewContext* c = fe_LiveContextAt(i); ++i)
    if (c->type == VC_Editor) EDIT_SetAutoSavePeriod(c, enabled ? minutes : 0);
}

static char* EditorTemplateLocation(ViewContext* context) {
  fe_DialogAssertMainThread();
  std::string location = ReadString("editor.template_location");
  if (!location.empty()) return strdup(location.c_str());
  if (FE_AskConfirm(context,
                    "The new document template location is not set.\n"
                    "Would you like to enter a value in Editor Preferences now?"))
    fe_EditorPreferencesDialogRun(context, 2);
  return nullptr;
}

void fe_InstallEditorTemplateSlot() {
  FE_EditorWindowOps ops{};
  ops.templateLocation = EditorTemplateLocation;
  FE_InstallEditorWindowOps(ops);
}

void fe_EditorPreferencesDialogRun(ViewContext* context, int tab) {
  fe_DialogAssertMainThread();
  Widget dialog = fe_CreatePropertyDialog(context, "editorPreferencesDialog", true, true, true, true, true);
  if (!dialog) return;
  Widget folder = VorCreateFolder(dialog, "folder", nullptr, 0);
  XtManageChild(folder);
  AppearancePage colors;
  colors.prefsMode = true;
  GeneralPage general;
  PublishPage publish;
  fe_AppearancePageCreate(context, fe_FolderAddTab(folder, "appearanceProperties"), &colors);
  MakeGeneralPage(fe_FolderAddTab(folder, "generalPreferences"), &general);
  MakePublishPage(fe_FolderAddTab(folder, "publishPreferences"), &publish);
  fe_AppearancePageInit(context, &colors);
  colors.changes = 0;
  InitGeneralPage(&general);
  InitPublishPage(&publish);
  Widget apply = XmSelectionBoxGetChild(dialog, XmDIALOG_APPLY_BUTTON);
  auto accept = [&](int answer) {
    if (!VerifyGeneralPage(context, general)) return false;
    if (colors.changes) fe_AppearancePageApply(context, &colors);
    colors.changes = 0;
    ApplyGeneralPage(&general);
    ApplyPublishPage(&publish);
    if (PREF_SaveUserFile() != PREF_NOERROR) {
      std::string text = std::string("error saving options: ") + strerror(errno ? errno : EIO);
      FE_ShowAlert(context, text.c_str());
    }
    if (answer == kDialogApply) {
      XtSetSensitive(apply, False);
      return false;
    }
    return true;
  };
  // Apply becomes usable once something changed.
  auto watch = [](Widget, XtPointer closure, XtPointer) { XtSetSensitive(static_cast<Widget>(closure), True); };
  XtSetSensitive(apply, False);
  for (Widget w : {general.author, general.html, general.image, general.templ, general.autosave, publish.location,
                   publish.browse, publish.user, publish.password})
    XtAddCallback(w, XmNvalueChangedCallback, watch, apply);
  for (Widget w : {general.autosaveOn, publish.links, publish.images})
    XtAddCallback(w, XmNvalueChangedCallback, watch, apply);
  bool tabShown = false;
  auto step = [&] {
    if (!tabShown) XtVaSetValues(folder, XmNactiveTab, tab >= 1 && tab <= 3 ? tab - 1 : 1, nullptr);
    tabShown = true;
    if (colors.changes && !XtIsSensitive(apply)) XtSetSensitive(apply, True);
  };
  int answer = fe_DialogRun(dialog, accept, step);
  fe_FreeListeners(colors.listeners);
  fe_DialogDone(dialog, answer);
}
