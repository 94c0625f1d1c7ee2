// Internal to xmail: the folder pane's lines for the folder views. The
// pane's class header pulls in the undo manager, whose Status() the X
// headers' Status macro breaks, so views reach it through these calls,
// compiled without X. A pane that is not a folder pane has no lines here.
#pragma once

#include <cstdint>

class MSG_FolderInfo;
class MSG_Pane;

bool fe_IsFolderPane(MSG_Pane* pane);
// Null outside the pane's lines.
MSG_FolderInfo* fe_FolderOfLine(MSG_Pane* pane, int32_t line);
// -1 when not shown; with openAncestors closed parents are opened first.
int32_t fe_LineOfFolder(MSG_Pane* pane, MSG_FolderInfo* folder, bool openAncestors);
// Whether the line's subfolders are hidden.
bool fe_FolderLineClosed(MSG_Pane* pane, int32_t line);
