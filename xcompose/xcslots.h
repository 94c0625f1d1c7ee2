// The front-end table slots the composition windows fill
// (runtime/frontend/femail.h): start-up installs them
// (shell/feservices.cpp), and the defining file installs its own early in
// any binary that links it.
#pragma once

void fe_InstallComposePaneSlots();  // a composition pane going (xccompose.cpp)
