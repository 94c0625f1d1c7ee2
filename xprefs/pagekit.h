// Internal header of the preference pages: the few widget builders they
// share (titled frames, rows, toggles, text fields), radio groups of
// toggles that stand for one integer, and number reading from fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <X11/Intrinsic.h>

#include "xframe/dialog.h"
#include "xprefs/prefsdialog.h"

namespace xprefs {

// The page's outermost widget: a vertical column named name.
Widget PageColumn(Widget parent, const char* name);
// A frame named frameName with a title label gadget titleName (none when
// null) holding a vertical column named boxName; the column is returned.
Widget TitledBox(Widget parent, const char* frameName, const char* titleName, const char* boxName);
// A horizontal row (name is the row's widget name).
Widget Row(Widget parent, const char* name);
Widget Label(Widget parent, const char* name);
Widget Toggle(Widget parent, const char* name, bool radio);
Widget Text(Widget parent, const char* name, int columns);
Widget Button(Widget parent, const char* name, XtCallbackProc callback = nullptr, XtPointer closure = nullptr);

// Toggles that behave as radio buttons: setting one clears the others,
// clearing the set one sets it again.
class RadioGroup {
 public:
  void add(Widget toggle);
  void set(int index);   // -1: none set
  int selected() const;  // -1 when none
  void setSensitive(bool on);
  // Called after the user changed the selection.
  void onChange(void (*callback)(void*), void* closure) { changed_ = callback, closure_ = closure; }
  const std::vector<Widget>& toggles() const { return toggles_; }

 private:
  static void Changed(Widget w, XtPointer closure, XtPointer call);
  std::vector<Widget> toggles_;
  void (*changed_)(void*) = nullptr;
  void* closure_ = nullptr;
};

bool ToggleState(Widget toggle);
void SetToggle(Widget toggle, bool on);
std::string FieldText(Widget text);
void SetField(Widget text, const std::string& value);
// Insensitive when the preference is locked.
void FollowLock(Widget w, const char* pref);
bool Locked(const char* pref);
// " %d %c" as the pages read it: the count of items scanned and the number.
int ScanNumber(const std::string& text, int* value);
// The standard conversion: leading blanks and a sign, digits until the first
// other character; no digits gives 0.
int LeadingInt(const std::string& text);
// Writes to the store at once and keeps the record's row in step, so the
// record's own save writes the same value.
// The store's value, or the fallback when it cannot be read.
bool PrefFlag(const char* pref, bool fallback = false);
int32_t PrefNumber(const char* pref, int32_t fallback = 0);
std::string PrefText(const char* pref);  // "" when unset
// Writes a text to the store and keeps the record's row in step.
void WriteText(const char* pref, const std::string& value);
void WriteBool(const char* pref, bool value);
void WriteInt(const char* pref, int32_t value);
// The window manager's close of a kept modal dialog runs its Cancel: the
// toolkit's own response would destroy the dialog under the loop that waits
// on it.
void CloseIsCancel(Widget dialog, XtCallbackProc cancel, XtPointer closure);
// A sub-dialog a page keeps: forgotten when its widgets go (with the
// preferences dialog), destroyed with the page otherwise.
class DialogSlot {
 public:
  DialogSlot() = default;
  DialogSlot(const DialogSlot&) = delete;
  DialogSlot& operator=(const DialogSlot&) = delete;
  ~DialogSlot() { drop(); }
  void set(VOR_Dialog* dialog);
  VOR_Dialog* get() const { return dialog_; }
  void drop();

 private:
  static void Forget(Widget, XtPointer closure, XtPointer);
  VOR_Dialog* dialog_ = nullptr;
};

// The application object's notification (no-op without one).
void Broadcast(const char* name, void* data = nullptr);

}  // namespace xprefs
