// The editor tests' stand-in for layout's editor calls (see the .cpp).
#pragma once

#include <vector>

struct ViewContext;
union LO_Item;

// The layout elements of the context's shadow layout, in order.
std::vector<LO_Item*> EditLayoutFakeElements(ViewContext* context);
// Drops the context's shadow layout; call before the context goes.
void EditLayoutFakeForget(ViewContext* context);
// How many relayouts reached layout.
extern int EditLayoutFakeRuns;
// The context the fake lays the editor context's document out in (its
// layout elements are found there), or null before the first relayout.
ViewContext* EditLayoutFakeShadow(ViewContext* context);
