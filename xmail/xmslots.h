// The front-end table slots the mail windows fill (runtime/frontend/femail.h):
// start-up installs them (shell/feservices.cpp), and a test binary those it
// needs (tests/support/wiring.cmake).
#pragma once

void fe_InstallMailNoticeSlots();    // pane changes, the new-mail state, compose windows (xmfront.cpp)
void fe_InstallDeliveryHookSlots();  // the delivery hook (xmchild.cpp)
void fe_InstallMailFileSlots();      // disk space and temporary names (xmfiles.cpp)
void fe_InstallMailPasswordSlots();  // the remembered POP3 password (xmnewmail.cpp)
// The windows the frames open (runtime/frontend/femailwin.h).
void fe_InstallFolderWindowSlots();  // the folder window (xmfolderview.cpp)
void fe_InstallMailWindowSlots();    // the Inbox and a mail address's window (xmthreadframe.cpp)
