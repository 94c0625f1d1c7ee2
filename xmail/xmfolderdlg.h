// Tabbed dialogs of the mail and address-book windows: VOR_XmLFolderView is
// a view over a tab folder whose pages are VOR_XmLTabView subviews, and
// VOR_XmLFolderDialog a view dialog that shows one. OK asks every page to
// read its fields (readPage) and then the dialog to apply them; Cancel
// closes without reading. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

#include "xframe/dialog.h"
#include "xmail/xmview.h"

class VOR_XmLFolderView : public VOR_MNView {
 public:
  // The folder is made in the parent; the pages join it as they are made.
  VOR_XmLFolderView(VOR_Component* topComponent, Widget parent, ViewContext* context, MSG_Pane* pane);
  ~VOR_XmLFolderView() override;

  bool knowsCommand(const char*, void*, VOR_CommandRequest*) override { return false; }
  bool commandEnabled(const char*, void*, VOR_CommandRequest*) override { return false; }

  int tabCount() const { return subviewCount(); }
  VOR_XmLTabView* tabAt(int i) const { return static_cast<VOR_XmLTabView*>(subviewAt(i)); }
  // Every page fills its fields, or reads them back.
  void fillAll();
  void readAll();
  // Shows the page (from 0).
  void showTab(int index);
};

class VOR_XmLFolderDialog : public VOR_ViewDialog {
 public:
  VOR_XmLFolderDialog(Widget parent, const char* name, ViewContext* context, bool ok, bool cancel, bool help,
                      bool apply, bool separator, bool modal);

  VOR_XmLFolderView* folderView() const { return folder_; }
  // Closes the dialog (its widgets go, and the object with them).
  void close();

 protected:
  VOR_XmLFolderView* folder_ = nullptr;
};
