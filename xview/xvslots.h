// The front-end table slots the document view fills (runtime/frontend/):
// start-up installs them (shell/feservices.cpp), and a test binary those it
// needs (tests/support/wiring.cmake).
#pragma once

void fe_InstallFormSlots();        // fedocview.h: form widgets (xvform.cpp)
void fe_InstallFontSlots();        // fedocview.h: cached text fonts (xvfont.cpp)
void fe_InstallLayerEventSlots();  // fedocview.h: a layer event's default action (xvevent.cpp)
void fe_InstallGridViewSlots();    // fedocview.h: view sizes and history loads of cells (xvgrid.cpp)
void fe_InstallScrollSlots();      // fedocview.h: scrolling (xvscroll.cpp)
void fe_InstallViewShellSlots();   // feviewshell.h: the views' compositor, sizes, images (xvshell.cpp)
void fe_InstallRegionSlots();      // feregions.h: X regions (xvregion.cpp)
void fe_InstallIconDataSlots();    // fedocview.h: the built-in icons' pixels (xvimage.cpp)
void fe_RegisterViewContextOps();  // feservice.h: the browser's ViewContextOps in the slot listing (xvops.cpp)
