// The editor windows' part of saving: the slots of the editor-save table
// (runtime/frontend/feeditor.h) the windows answer so far.
#pragma once

// Installs them (start-up only).
void fe_InstallEditorSaveSlots();
