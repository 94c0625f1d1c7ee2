// The address-book window: one frame per run with a menubar, a toolbar, a
// status area and the two-pane view (address books and directories beside
// the entries of the chosen one). The frame runs the window-level commands
// (compose to the selection, call a person through the conference helper,
// stop a search) and forwards the rest to its views. Main thread only.
#pragma once

#include <string>
#include <vector>

#include <X11/Intrinsic.h>

#include "xframe/frame.h"

class VOR_AB2PaneView;
class VOR_AddrBookView;
class VOR_PopupMenu;
struct WindowChrome;

class VOR_AddrBookFrame : public VOR_Frame {
 public:
  VOR_AddrBookFrame(Widget toplevel, VOR_Frame* parentFrame, WindowChrome* chrome);
  ~VOR_AddrBookFrame() override;

  virtual void reserved() {}
  virtual void composeToSelected();
  virtual void closeWindow();
  virtual void undo();
  virtual void redo();
  virtual void deleteSelected();
  virtual void deleteAllEntries();
  virtual void newCard();
  virtual void newList();
  virtual void editProperties();
  virtual void callSelected();

  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  char* commandLabel(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool commandChecked(const char* command, void* callData, VOR_CommandRequest* request) override;
  const char* commandDocString(const char* command) override;
  void allConnectionsComplete(void* callData) override;
  bool isSecure() override;
  bool isOkToClose() override;
  void toolbarClosed(void*) override;
  void toolbarOpened(void*) override;
  void navigationToolbarToggled(VOR_Component* toolbar) override;

  VOR_AB2PaneView* twoPane() const { return main_; }
  VOR_AddrBookView* entryList() const { return list_; }
  VOR_PopupMenu* popupMenu() const { return popup_; }

  // The one window, or null.
  static VOR_AddrBookFrame* instance();

 private:
  void reselectAfterDelete(int command);
  void runOnSelection(int command);

  VOR_AB2PaneView* main_ = nullptr;
  VOR_AddrBookView* list_ = nullptr;
  VOR_PopupMenu* popup_ = nullptr;
};

// Starts the conference helper (when start-up found it) without a shell and
// without waiting: with an address, an invitation to it (and the server for
// kinds 1 and 2); false when nothing was started.
bool fe_StartConferenceHelper(const char* address, int kind, const char* server);
// Puts raising this window and starting a call into the composition
// windows' table (fecomposewin.h; start-up).
void fe_InstallAddressBookWindowSlots();
