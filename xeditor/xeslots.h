// The front-end table slots the editor windows fill: start-up installs them
// (shell/feservices.cpp).
#pragma once

// The caret, view, loaded-document and saving slots (feeditorview.h,
// feeditor.h).
void fe_InstallEditorWindowSlots();
void fe_InstallEditorCaretSlots();  // xecaret.cpp
// The editor-window table's slots of other files (feeditorwin.h).
void fe_InstallEditorInputMethodSlot();  // xecaret.cpp
void fe_InstallEditorTemplateSlot();     // xeprefsdlg.cpp
// The editor-window table alone, with those two (xeframe.cpp).
void fe_InstallEditorWindowTable();
