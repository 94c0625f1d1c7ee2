// Widget builders and small readers shared by the preference pages.
#include "xprefs/pagekit.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <X11/IntrinsicP.h>
#include <Xm/Frame.h>
#include <Xm/LabelG.h>
#include <Xm/Protocols.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

#include "prefs/prefapi.h"
#include "xframe/app.h"
#include "xprefs/pages.h"
#include "xprefs/prefsrecord.h"
#include "xview/xvtext.h"

namespace xprefs {

Widget PageColumn(Widget parent, const char* name) {
  return XtVaCreateWidget(name, xmRowColumnWidgetClass, parent, XmNorientation, XmVERTICAL, XmNtopAttachment,
                          XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNspacing, 8, nullptr);
}

Widget TitledBox(Widget parent, const char* frameName, const char* titleName, const char* boxName) {
  Widget frame = XtVaCreateManagedWidget(frameName, xmFrameWidgetClass, parent, nullptr);
  if (titleName)
    XtVaCreateManagedWidget(titleName, xmLabelGadgetClass, frame, XmNchildType, XmFRAME_TITLE_CHILD, nullptr);
  return XtVaCreateManagedWidget(boxName, xmRowColumnWidgetClass, frame, XmNorientation, XmVERTICAL, XmNchildType,
                                 XmFRAME_WORKAREA_CHILD, nullptr);
}

Widget Row(Widget parent, const char* name) {
  return XtVaCreateManagedWidget(name, xmRowColumnWidgetClass, parent, XmNorientation, XmHORIZONTAL, XmNmarginWidth, 0,
                                 XmNmarginHeight, 0, nullptr);
}

Widget Label(Widget parent, const char* name) {
  return XtVaCreateManagedWidget(name, xmLabelGadgetClass, parent, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
}

Widget Toggle(Widget parent, const char* name, bool radio) {
  return XtVaCreateManagedWidget(name, xmToggleButtonGadgetClass, parent, XmNindicatorType,
                                 radio ? XmONE_OF_MANY : XmN_OF_MANY, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
}

Widget Text(Widget parent, const char* name, int columns) {
  return XtVaCreateManagedWidget(name, xmTextFieldWidgetClass, parent, XmNcolumns, columns, nullptr);
}

Widget Button(Widget parent, const char* name, XtCallbackProc callback, XtPointer closure) {
  Widget b = XtVaCreateManagedWidget(name, xmPushButtonGadgetClass, parent, nullptr);
  if (callback) XtAddCallback(b, XmNactivateCallback, callback, closure);
  return b;
}

void RadioGroup::add(Widget toggle) {
  toggles_.push_back(toggle);
  XtAddCallback(toggle, XmNvalueChangedCallback, Changed, this);
}

void RadioGroup::set(int index) {
  for (size_t i = 0; i < toggles_.size(); ++i)
    XmToggleButtonGadgetSetState(toggles_[i], static_cast<int>(i) == index, False);
}

int RadioGroup::selected() const {
  for (size_t i = 0; i < toggles_.size(); ++i)
    if (XmToggleButtonGadgetGetState(toggles_[i])) return static_cast<int>(i);
  return -1;
}

void RadioGroup::setSensitive(bool on) {
  for (Widget t : toggles_) XtSetSensitive(t, on);
}

void RadioGroup::Changed(Widget w, XtPointer closure, XtPointer call) {
  auto* self = static_cast<RadioGroup*>(closure);
  auto* cb = static_cast<XmToggleButtonCallbackStruct*>(call);
  if (!cb->set) {
    XmToggleButtonGadgetSetState(w, True, False);
    return;
  }
  for (Widget t : self->toggles_)
    if (t != w) XmToggleButtonGadgetSetState(t, False, False);
  if (self->changed_) self->changed_(self->closure_);
}

bool ToggleState(Widget toggle) { return toggle && XmToggleButtonGadgetGetState(toggle); }

void SetToggle(Widget toggle, bool on) {
  if (toggle) XmToggleButtonGadgetSetState(toggle, on, False);
}

std::string FieldText(Widget text) {
  char* value = fe_GetWidgetText(text);
  std::string out = value ? value : "";
  free(value);
  return out;
}

void SetField(Widget text, const std::string& value) { fe_SetWidgetText(text, value.c_str()); }

bool Locked(const char* pref) { return PREF_HasLock(pref) > 0; }

void FollowLock(Widget w, const char* pref) {
  if (w && Locked(pref)) XtSetSensitive(w, False);
}

int ScanNumber(const std::string& text, int* value) {
  char trailing = 0;
  return sscanf(text.c_str(), " %d %c", value, &trailing);
}

// Out-of-range numbers stop at the int limits rather than wrapping.
int LeadingInt(const std::string& text) {
  long long value = strtoll(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

bool PrefFlag(const char* pref, bool fallback) {
  bool b = fallback;
  PREF_ReadBool(pref, &b);
  return b;
}

int32_t PrefNumber(const char* pref, int32_t fallback) {
  int32_t n = fallback;
  PREF_ReadInt(pref, &n);
  return n;
}

std::string PrefText(const char* pref) {
  char* value = nullptr;
  std::string s;
  if (PREF_ReadStringCopy(pref, &value) == 0 && value) s = value;
  free(value);
  return s;
}

void WriteText(const char* pref, const std::string& value) {
  PREF_WriteString(pref, value.c_str());
  fe_ReadPrefRow(fe_PrefRowIndex(pref), &fe_globalPrefs);
}

void WriteBool(const char* pref, bool value) {
  PREF_WriteBool(pref, value);
  fe_ReadPrefRow(fe_PrefRowIndex(pref), &fe_globalPrefs);
}

void WriteInt(const char* pref, int32_t value) {
  PREF_WriteInt(pref, value);
  fe_ReadPrefRow(fe_PrefRowIndex(pref), &fe_globalPrefs);
}

void DialogSlot::set(VOR_Dialog* dialog) {
  drop();
  dialog_ = dialog;
  if (dialog_ && dialog_->dialogWidget()) XtAddCallback(dialog_->dialogWidget(), XmNdestroyCallback, Forget, this);
}

void DialogSlot::drop() {
  if (!dialog_) return;
  Widget w = dialog_->dialogWidget();
  dialog_ = nullptr;
  if (!w || w->core.being_destroyed) return;
  XtRemoveCallback(w, XmNdestroyCallback, Forget, this);
  // The shell's destruction deletes the dialog object.
  XtDestroyWidget(XtIsShell(XtParent(w)) ? XtParent(w) : w);
}

void DialogSlot::Forget(Widget, XtPointer closure, XtPointer) { static_cast<DialogSlot*>(closure)->dialog_ = nullptr; }

void CloseIsCancel(Widget dialog, XtCallbackProc cancel, XtPointer closure) {
  Widget shell = XtParent(dialog);
  XtVaSetValues(shell, XmNdeleteResponse, XmDO_NOTHING, nullptr);
  XmAddWMProtocolCallback(shell, XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_DELETE_WINDOW"), False), cancel,
                          closure);
}

void Broadcast(const char* name, void* data) {
  if (VOR_VellumoApp* app = VOR_VellumoApp::singleton()) app->broadcast(name, data);
}

}  // namespace xprefs

std::string fe_PageResource(Widget w, const char* name, const char* fallback) {
  std::string fullName = std::string("Corvanis.") + name;
  std::string cls = name;
  if (!cls.empty()) cls[0] = static_cast<char>(toupper(static_cast<unsigned char>(cls[0])));
  std::string fullClass = "Corvanis." + cls;
  char* type = nullptr;
  XrmValue value{};
  XrmDatabase db = w ? XtDatabase(XtDisplayOfObject(w)) : nullptr;
  if (db && XrmGetResource(db, fullName.c_str(), fullClass.c_str(), &type, &value) && value.addr)
    return static_cast<const char*>(value.addr);
  return fallback;
}
