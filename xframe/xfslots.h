// The front-end table slots the frames fill (runtime/frontend/): start-up
// installs them (shell/feservices.cpp), and a test binary those it needs
// (tests/support/wiring.cmake).
#pragma once

void fe_InstallProgressSlots();       // feprogress.h: the progress window (download.cpp)
void fe_InstallSaveStreamSlots();     // fenet.h: the save-to-disk converter (save.cpp)
void fe_InstallFileBrowserSlots();    // fewindows.h: FE_BrowseForFile (save.cpp)
void fe_InstallBrowserWindowSlots();  // fewindows.h: chrome, closing, back and forward (browser.cpp)
void fe_InstallChromeFocusSlot();     // feframe.h: the focus leaving for the chrome (frame.cpp)
void fe_InstallFrameStatusSlots();    // feframe.h: status line and load progress (progress.cpp)
void fe_InstallEncodingSlot();        // fecharset.h: a document shown in another charset (htmlview.cpp)
