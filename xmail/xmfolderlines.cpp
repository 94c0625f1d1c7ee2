// The folder pane's lines for the views (xmfolderlines.h).
#include "xmail/xmfolderlines.h"

#include "mail/panes/msgfpane.h"

namespace {
// Checks a pane's kind before casting it to a folder pane, and answers questions about its lines
// through that one check, so a null pane or one of another kind yields false, null or -1.
MSG_FolderPane* FolderPane(MSG_Pane* pane) {
  return pane && pane->PaneKind() == MSG_FOLDERPANE ? static_cast<MSG_FolderPane*>(pane) : nullptr;
}
}  // namespace

bool fe_IsFolderPane(MSG_Pane* pane) { return FolderPane(pane) != nullptr; }

MSG_FolderInfo* fe_FolderOfLine(MSG_Pane* pane, int32_t line) {
  MSG_FolderPane* p = FolderPane(pane);
  return p && line >= 0 && line < p->LineCount() ? p->FolderAtLine(line) : nullptr;
}

int32_t fe_LineOfFolder(MSG_Pane* pane, MSG_FolderInfo* folder, bool openAncestors) {
  MSG_FolderPane* p = FolderPane(pane);
  return p && folder ? p->LineOfFolder(folder, openAncestors) : -1;
}

bool fe_FolderLineClosed(MSG_Pane* pane, int32_t line) {
  MSG_FolderPane* p = FolderPane(pane);
  // The range test comes first, so LineFlags() is asked only about existing lines.
  return p && line >= 0 && line < p->LineCount() && (p->LineFlags(line) & MSG_FolderPane::kClosedLine);
}
