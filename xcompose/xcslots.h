// The front-end table slots the composition windows fill
// (runtime/frontend/femail.h): start-up installs them
// (shell/feservices.cpp), and a test binary those it needs
// (tests/support/wiring.cmake).
#pragma once

void fe_InstallComposePaneSlots();  // a composition pane going (xccompose.cpp)
