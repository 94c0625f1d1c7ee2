// The composition window's "Select Addresses" dialog: the two-pane
// address-book view in its addressing variant above, the list of addressees
// below. The dialog starts with the composition window's rows and hands the
// whole list back on OK, which replaces them. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "xaddrbook/abviews.h"
#include "xcompose/xcaddress.h"
#include "xframe/dialog.h"

class VOR_AddresseeView;

// The search list of the addressing dialog.
class VOR_AddrSearchView : public VOR_ABListSearchView {
 public:
  VOR_AddrSearchView(VOR_Component* topComponent, Widget parent, VOR_View* parentView, ViewContext* context);
  ~VOR_AddrSearchView() override;

  void doubleClicked() override;
  // Every selected line as a new addressee of the type (0 To, 1 Cc, 2 Bcc),
  // then the selection is cleared.
  void addSelected(int type);
  void setAddresseeView(VOR_AddresseeView* view) { addressees_ = view; }
  // Sensitivity of the dialog's buttons after the focus or the selection moved.
  void updateButtons(VOR_View* focused);
  void setButtons(Widget to, Widget cc, Widget bcc, Widget del, Widget properties);

 private:
  static void ChromeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  VOR_AddresseeView* addressees_ = nullptr;
  Widget to_ = nullptr, cc_ = nullptr, bcc_ = nullptr, del_ = nullptr, properties_ = nullptr;
};

// The addressees, in an outliner without a pane.
class VOR_AddresseeView : public VOR_MNListView {
 public:
  VOR_AddresseeView(VOR_Component* topComponent, Widget parent, ViewContext* context);
  ~VOR_AddresseeView() override;

  void addEntry(AddressExchangeEntry&& entry);
  void removeSelected();
  void updateButtons();
  void setOkButton(Widget ok) { ok_ = ok; }
  Widget removeButton() const { return remove_; }
  std::vector<AddressExchangeEntry>& entries() { return entries_; }

  bool knowsCommand(const char*, void*, VOR_CommandRequest*) override { return false; }
  bool commandEnabled(const char*, void*, VOR_CommandRequest*) override { return false; }
  bool commandChecked(const char*, void*, VOR_CommandRequest*) override { return false; }
  char* commandLabel(const char*, void*, VOR_CommandRequest*) override { return nullptr; }

  void* rowKey(int row) override;
  int rowForKey(void*) override { return -1; }
  const char* columnName(int column) override;
  const char* columnHeaderText(int column) override { return columnName(column); }
  fe_IconPixmaps* columnHeaderIcon(int) override { return nullptr; }
  int columnHeaderStyle(int) override { return 0; }
  void* acquireRow(int row) override;
  void treeInfo(bool* expandable, bool* expanded, int* depth, unsigned char** pipes) override;
  int cellStyle(int) override { return 0; }
  const char* cellText(int column) override;
  fe_IconPixmaps* cellIcon(int) override { return nullptr; }
  void releaseRow() override {}
  void clicked(OutlinerClickData* click) override;
  void expanderClicked(OutlinerExpanderData*) override {}
  const char* cellTipText(int row, int column) override;

 private:
  static void ChromeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  std::vector<AddressExchangeEntry> entries_;
  int row_ = -1;
  std::string cell_, tip_;
  Widget ok_ = nullptr, remove_ = nullptr;
};

class VOR_ABAddressingDlg : public VOR_ViewDashBDlg {
 public:
  using ResultCallback = void (*)(void* closure, std::vector<AddressExchangeEntry>&& entries);
  VOR_ABAddressingDlg(Widget parent, const char* name, ResultCallback callback, VOR_AddressFolderView* addressView,
                      bool modal, VOR_Component* top);
  ~VOR_ABAddressingDlg() override;

  void ok() override;
  void cancel() override;

  VOR_AB2PaneView* twoPane() const { return twoPane_; }
  VOR_AddresseeView* addressees() const { return addressees_; }
  VOR_AddrSearchView* searchView() const { return search_; }
  Widget okWidget() const { return areaOk_; }

 private:
  void close();
  ResultCallback callback_;
  VOR_AddressFolderView* addressView_;
  VOR_AB2PaneView* twoPane_ = nullptr;
  VOR_AddrSearchView* search_ = nullptr;
  VOR_AddresseeView* addressees_ = nullptr;
  ViewContext* dialogContext_ = nullptr;
};

// Made by the two-pane view built for addressing.
VOR_ABListSearchView* VOR_ABNewAddrSearchView(VOR_Component* topComponent, Widget parent, VOR_View* parentView,
                                              ViewContext* context);
// Hands the recipients to a composition window's address rows (the
// composition pane's front-end view); false when it is none.
bool VOR_ABImportRecipients(void* frontEndView, std::vector<AddressExchangeEntry>* recipients);
// Lets the composition window's "Select Addresses..." open the dialog
// (start-up).
void fe_InstallAddressingHook();
// The dialog last opened, while it is open.
VOR_ABAddressingDlg* VOR_ABCurrentAddressingDialog();
