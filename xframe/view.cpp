// Views and the routing of command questions down the view tree.
#include "xframe/view.h"

#include <cstdlib>

#include <X11/Xlib.h>

#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_list.h"
#include "xframe/command.h"

// Routes questions about commands down a tree of nested views. A view claims a few loading and
// page commands itself; for others it asks its direct subviews in the order they were added, and
// each repeats the search below itself. The enabled, run, label and checked calls find their
// target through the same search, so an override of knowsCommand decides where all of them go.
// Parents own their subviews, and the front-end data of the shared context supplies the colors and
// mirrors the scrollbar flag.
const char* VOR_View::chromeNeedsUpdating = "VOR_View::chromeNeedsUpdating";
const char* VOR_View::commandNeedsUpdating = "VOR_View::commandNeedsUpdating";
const char* VOR_View::statusNeedsUpdating = "VOR_View::statusNeedsUpdating";
const char* VOR_View::statusNeedsUpdatingMidTruncated = "VOR_View::statusNeedsUpdatingMidTruncated";
const char* VOR_View::allConnectionsCompleteCallback = "VOR_View::allConnectionsCompleteCallback";

VOR_View::VOR_View(VOR_Component* topComponent, VOR_View* parentView, ViewContext* context)
    : VOR_Component(topComponent), context_(context), parent_(parentView) {
  // Room for one pointer, matching the initial capacity_ of 1; addSubview doubles from there, so
  // the capacity must never be 0.
  subviews_ = static_cast<VOR_View**>(calloc(1, sizeof(VOR_View*)));
  if (!subviews_) abort();
  // Needs context_ already set, because the flag is also written to the context's front-end data.
  VOR_View::setScrollbarsActive(true);
}

VOR_View::~VOR_View() {
  // A subview belongs to its parent once added, so nobody else may delete it. Deleting a null
  // entry does nothing.
  for (int i = 0; i < count_; ++i) delete subviews_[i];
  free(subviews_);
}

namespace {
// Covers a view with no context and a context with no front-end data yet; the color getters then
// answer 0.
FrontEndViewData* Fe(ViewContext* c) { return c ? c->feData : nullptr; }
}  // namespace

Pixel VOR_View::foregroundPixel() { return Fe(context_) ? Fe(context_)->defaultForeground : 0; }
Pixel VOR_View::backgroundPixel() { return Fe(context_) ? Fe(context_)->backgroundPixel : 0; }
Pixel VOR_View::topShadowPixel() { return Fe(context_) ? Fe(context_)->topShadowPixel : 0; }
Pixel VOR_View::bottomShadowPixel() { return Fe(context_) ? Fe(context_)->bottomShadowPixel : 0; }

void VOR_View::allConnectionsComplete(void* callData) {
  // Listeners hear of the completion, with the caller's data, before the chrome is asked to
  // refresh. Subviews are not told from here.
  broadcast(allConnectionsCompleteCallback, callData);
  broadcast(chromeNeedsUpdating, nullptr);
}

VOR_View* VOR_View::viewForWidget(Widget widget) {
  // Subviews are asked before this view, so the innermost view around the widget wins; asking this
  // view first would hide the nested ones.
  for (int i = 0; i < count_; ++i)
    if (VOR_View* v = subviews_[i] ? subviews_[i]->viewForWidget(widget) : nullptr) return v;
  return isWidgetInside(widget) ? this : nullptr;
}

// Answers a direct subview, not the view deep in the tree that knows the command; the caller
// forwards to it and it searches again. When two subviews claim a command, the one added first
// gets it.
VOR_View* VOR_View::firstKnowing(const char* command, void* callData, VOR_CommandRequest* request) {
  for (int i = 0; i < count_; ++i)
    if (subviews_[i] && subviews_[i]->knowsCommand(command, callData, request)) return subviews_[i];
  return nullptr;
}

bool VOR_View::knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  // Names are compared as pointers, which works only because both sides are interned.
  const char* c = VOR_CommandNameIntern(command);
  if (c == VOR_CommandNameIntern("stopLoading") || c == VOR_CommandNameIntern("about") ||
      c == VOR_CommandNameIntern("searchAddress") || c == VOR_CommandNameIntern("openCustomUrl"))
    return true;
  return firstKnowing(command, callData, request) != nullptr;
}

bool VOR_View::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  const char* c = VOR_CommandNameIntern(command);
  // Stopping makes sense only while something loads, so this test is the reverse of the one for
  // the commands below.
  if (c == VOR_CommandNameIntern("stopLoading")) return context_ && fe_ContextTreeActive(context_);
  if (c == VOR_CommandNameIntern("about") || c == VOR_CommandNameIntern("searchAddress") ||
      c == VOR_CommandNameIntern("openCustomUrl"))
    return !fe_ContextTreeActive(context_);
  VOR_View* v = firstKnowing(command, callData, request);
  return v ? v->commandEnabled(command, callData, request) : false;
}

void VOR_View::runCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  const char* c = VOR_CommandNameIntern(command);
  if (c == VOR_CommandNameIntern("stopLoading")) {
    if (context_) fe_StopContextLoads(context_);
    return;
  }
  if (c == VOR_CommandNameIntern("about")) {
    fe_ShowAboutPage(context_);
    return;
  }
  if (VOR_View* v = firstKnowing(command, callData, request)) {
    v->runCommand(command, callData, request);
    return;
  }
  // Nobody claimed the command: the user hears the bell, provided the view has a widget to take
  // the display from.
  if (main_) XBell(XtDisplay(main_), 0);
}

char* VOR_View::commandLabel(const char* command, void* callData, VOR_CommandRequest* request) {
  VOR_View* v = firstKnowing(command, callData, request);
  return v ? v->commandLabel(command, callData, request) : nullptr;
}

bool VOR_View::commandChecked(const char* command, void* callData, VOR_CommandRequest* request) {
  VOR_View* v = firstKnowing(command, callData, request);
  return v ? v->commandChecked(command, callData, request) : false;
}

VOR_AbstractCommand* VOR_View::findCommand(const char*) { return nullptr; }

// Matches the command object itself, not just its id: a subview holding another object with the
// same id is passed over. Only this view and its direct subviews are looked at.
VOR_View* VOR_View::viewForCommand(VOR_AbstractCommand* command) {
  if (!command) return nullptr;
  const char* id = command->getId();
  for (int i = 0; i < count_; ++i)
    if (subviews_[i] && subviews_[i]->findCommand(id) == command) return subviews_[i];
  return findCommand(id) == command ? this : nullptr;
}

void VOR_View::setScrollbarsActive(bool active) {
  scrollbars_ = active;
  if (Fe(context_)) Fe(context_)->scrollbarsActive = active;
}

bool VOR_View::scrollbarsActive() { return scrollbars_; }

void VOR_View::addSubview(VOR_View* view) {
  // Doubles a full array: capacities run 1, 2, 4, 8, so the third view added grows it from 2 to 4.
  if (count_ == capacity_) {
    auto* grown = static_cast<VOR_View**>(realloc(subviews_, sizeof(VOR_View*) * capacity_ * 2));
    if (!grown) abort();
    subviews_ = grown;
    capacity_ *= 2;
  }
  subviews_[count_++] = view;
}

bool VOR_View::hasFocusedFrameCell() {
  if (!context_ || !context_->gridChildren) return false;
  // The local cursor is what advances; the context's own list pointer stays at the head. Only
  // direct frame cells are checked, not cells nested in them.
  XPObjectList* cursor = context_->gridChildren;
  while (auto* cell = static_cast<ViewContext*>(XP_ListStepObject(&cursor)))
    if (cell->feData && cell->feData->focusedCell) return true;
  return false;
}
