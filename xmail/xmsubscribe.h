// VOR_SubscribeDialog: "SubscribeDialog", the window over the subscribe
// pane, whose loads run in a progress context of the dialog's own. Three tabs show one server's groups: All (the
// hierarchy, with a type-ahead field), Search (groups matching a text) and New (groups new since the list was last
// cleared). Marks stay in the pane until OK commits them; Cancel drops them. One dialog at a time: opening another
// replaces it. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <X11/Intrinsic.h>

#include "xframe/dialog.h"

class MSG_Host;
class MSG_Pane;
class VOR_Frame;
struct ViewContext;

class VOR_SubscribeDialog : public VOR_Dialog {
 public:
  VOR_SubscribeDialog(Widget parent, VOR_Frame* frame, ViewContext* context, MSG_Host* host);
  ~VOR_SubscribeDialog() override;

  static VOR_SubscribeDialog* current() { return current_; }
  MSG_Pane* pane() const { return pane_; }
  int currentTab() const { return tab_; }
  void selectTab(int index);
  Widget list(int tab) const { return tabs_[tab].list; }
  Widget entry(int tab) const { return tabs_[tab].entry; }
  Widget combo(int tab) const { return tabs_[tab].combo; }
  Widget button(int tab, const char* name) const;
  Widget tabButton(int tab) const { return tabs_[tab].tab; }

  // A tab command by its button's name; false when it is not enabled.
  bool runCommand(const char* name);
  bool commandEnabled(const char* name);
  // The list rows again from the pane, and the buttons' states.
  void refill();
  void updateButtons();
  void ok();
  void cancel();
  // Another server from the combo (index into the subscribable hosts).
  void chooseHost(int index);
  // Lines of the pane changed: the list follows.
  static void PaneLinesChanged(MSG_Pane* pane);

 private:
  struct Tab {
    Widget tab = nullptr, page = nullptr, list = nullptr, combo = nullptr, entry = nullptr;
    std::map<std::string, Widget> buttons;
  };
  void makeTab(int index, const char* formName, const char* label);
  void fillCombo(int index);
  void hostChanged();
  void entryChanged();
  std::vector<int32_t> selection() const;
  void selectLine(int32_t line);
  static void TabActivated(Widget, XtPointer closure, XtPointer data);
  static void ButtonActivated(Widget w, XtPointer closure, XtPointer);
  static void EntryChanged(Widget, XtPointer closure, XtPointer);
  static void EntryActivated(Widget, XtPointer closure, XtPointer);
  static void SearchActivated(Widget, XtPointer closure, XtPointer);
  static void DoubleClicked(Widget, XtPointer closure, XtPointer data);
  static void SelectionChanged(Widget, XtPointer closure, XtPointer);
  static void HostPicked(Widget, XtPointer closure, XtPointer data);
  static void OkCallback(Widget, XtPointer closure, XtPointer);
  static void CancelCallback(Widget, XtPointer closure, XtPointer);
  static void Gone(Widget, XtPointer closure, XtPointer);
  static void ListWanted(void* data);
  static void ListChanged(void* data);

  VOR_Frame* frame_;
  ViewContext* context_ = nullptr;
  bool ownContext_ = false;
  MSG_Pane* pane_ = nullptr;
  Widget folder_ = nullptr;
  Tab tabs_[3];
  int tab_ = 0;
  std::vector<MSG_Host*> hosts_;
  bool gone_ = false;
  bool filling_ = false;
  static VOR_SubscribeDialog* current_;
};

// Replaces the open subscription dialog, if any, by one for the host (null:
// the pane's default) over the parent; null when no pane could be made.
VOR_SubscribeDialog* fe_OpenSubscribeDialog(VOR_Frame* parentFrame, Widget parent, ViewContext* context,
                                            MSG_Host* host);
// Installs the back end's request to open it on a host (IMAP upgrade).
void XM_InstallSubscribeSlots();
