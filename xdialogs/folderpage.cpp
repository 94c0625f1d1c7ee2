// Folder pages and quiet text changes for tabbed dialogs.
#include "xdialogs/folderpage.h"

#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "compat/vorfolder.h"

Widget fe_CreateFolderPage(Widget folder, const char* name) {
  return folder && name ? VorFolderAddPage(folder, name) : nullptr;
}

void fe_SetTextQuietly(Widget text, const char* value, bool keepCallbacks) {
  if (!text) return;
  String v = const_cast<char*>(value ? value : "");
  XtCallbackList saved = nullptr;
  if (!keepCallbacks && XtHasCallbacks(text, XmNvalueChangedCallback) == XtCallbackHasSome) {
    // The list Xt hands out is its own and goes with the removal; keep a copy.
    XtCallbackList list = nullptr;
    XtVaGetValues(text, XmNvalueChangedCallback, &list, nullptr);
    int n = 0;
    while (list && list[n].callback) ++n;
    saved = new XtCallbackRec[n + 1];
    for (int i = 0; i <= n; ++i) saved[i] = list[i];
    XtRemoveAllCallbacks(text, XmNvalueChangedCallback);
  }
  if (XmIsTextField(text)) XmTextFieldSetString(text, v);
  else if (XmIsText(text)) XmTextSetString(text, v);
  if (saved) {
    XtAddCallbacks(text, XmNvalueChangedCallback, saved);
    delete[] saved;
  }
}
