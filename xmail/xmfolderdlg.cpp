// Tabbed dialogs (xmfolderdlg.h). The pages are the folder view's subviews
// and go with it; the dialog's destruction deletes the view.
#include "xmail/xmfolderdlg.h"

#include <X11/IntrinsicP.h>
#include <Xm/SelectioB.h>
#include <Xm/Xm.h>

#include "compat/vorfolder.h"

VOR_XmLFolderView::VOR_XmLFolderView(VOR_Component* topComponent, Widget parent, ViewContext* context, MSG_Pane* pane)
    : VOR_MNView(topComponent, nullptr, context, pane) {
  Arg args[] = {{const_cast<char*>(XmNtabPlacement), VorFOLDER_TOP}};
  setMainWidget(VorCreateFolder(parent, "folder", args, XtNumber(args)));
  XtManageChild(mainWidget());
}

VOR_XmLFolderView::~VOR_XmLFolderView() = default;

void VOR_XmLFolderView::fillAll() {
  for (int i = 0; i < tabCount(); ++i) tabAt(i)->fillPage();
}

void VOR_XmLFolderView::readAll() {
  for (int i = 0; i < tabCount(); ++i) tabAt(i)->readPage();
}

void VOR_XmLFolderView::showTab(int index) {
  if (index >= 0 && index < tabCount()) XtVaSetValues(mainWidget(), XmNactiveTab, index, nullptr);
}

VOR_XmLFolderDialog::VOR_XmLFolderDialog(Widget parent, const char* name, ViewContext* context, bool ok, bool cancel,
                                         bool help, bool apply, bool separator, bool modal)
    : VOR_ViewDialog(nullptr, parent, name, context, ok, cancel, help, apply, separator, modal) {
  // The dialog decides when it closes: a refused save keeps it open.
  setDestroyAfterOkOrCancel(false);
  folder_ = new VOR_XmLFolderView(this, dialog_, context, nullptr);
  attachView(folder_);
}

void VOR_XmLFolderDialog::close() {
  if (mainWidget() && !mainWidget()->core.being_destroyed) XtDestroyWidget(mainWidget());
}
