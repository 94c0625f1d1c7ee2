// Components and the display factory. A component either deletes itself
// when its widget dies (deleteOnWidgetDestroy) or is deleted by its owner,
// which destroys the widget with it; the destroy callback is taken off first
// so that the two paths never run twice.
#include "xframe/component.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xutil.h>

#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "xview/xvvisual.h"

// Ties C++ components to Xt widgets and chooses the visual and colormaps their windows use. A
// component holds one main widget, and its managing, geometry and label lookups work through that
// widget. The display factory is a single object made by create; it reads installColormap at once
// but settles the visual, depth and shared colormap on first request and then keeps them. The
// visual comes first, since it can force private colormaps on.
const char* VOR_Component::afterRealizeCallback = "VOR_Component::afterRealizeCallback";
const char* VOR_Component::progressBarCylonStart = "VOR_Component::progressBarCylonStart";
const char* VOR_Component::progressBarCylonStop = "VOR_Component::progressBarCylonStop";
const char* VOR_Component::progressBarCylonTick = "VOR_Component::progressBarCylonTick";
const char* VOR_Component::progressBarUpdatePercent = "VOR_Component::progressBarUpdatePercent";
const char* VOR_Component::progressBarUpdateText = "VOR_Component::progressBarUpdateText";
const char* VOR_Component::logoStartAnimation = "VOR_Component::logoStartAnimation";
const char* VOR_Component::logoStopAnimation = "VOR_Component::logoStopAnimation";

namespace {
// Xt sets being_destroyed as soon as destruction is requested, before the memory goes. The pointer
// must therefore still refer to an existing widget.
bool Live(Widget w) { return w && !w->core.being_destroyed; }
}  // namespace

VOR_Component::VOR_Component(VOR_Component* topComponent) : top_(topComponent) {}

// The component takes over the widget: its destructor destroys it.
VOR_Component::VOR_Component(Widget mainWidget, VOR_Component* topComponent) : top_(topComponent) {
  main_ = mainWidget;
}

VOR_Component::~VOR_Component() {
  if (main_) {
    if (deleteOnDestroy_) XtRemoveCallback(main_, XmNdestroyCallback, WidgetDestroyed, this);
    // A widget already being destroyed, perhaps along with its parent, is left for Xt to finish.
    if (Live(main_)) XtDestroyWidget(main_);
    main_ = nullptr;
  }
}

// Only stores the pointer. An earlier widget is not destroyed and its destroy callback does not
// move, so the widget should be set before deleteOnWidgetDestroy.
void VOR_Component::setMainWidget(Widget widget) { main_ = widget; }
void VOR_Component::manage() { XtManageChild(main_); }
void VOR_Component::unmanage() { XtUnmanageChild(main_); }
// Unlike manage and unmanage, this does nothing when the widget is null or being destroyed.
void VOR_Component::setManaged(bool managed) {
  if (!Live(main_)) return;
  if (managed) XtManageChild(main_);
  else XtUnmanageChild(main_);
}
void VOR_Component::toggleManaged() {
  if (Live(main_)) setManaged(!XtIsManaged(main_));
}
bool VOR_Component::isManaged() { return main_ && XtIsManaged(main_); }
bool VOR_Component::isAlive() { return Live(main_); }
fe_ColormapInfo* VOR_Component::colormapRecord() { return nullptr; }
// A plain component draws in its top component's colours; none is asked
// without one, so the fallback is only a guard.
Pixel VOR_Component::foregroundPixel() { return top_ ? top_->foregroundPixel() : 0; }
Pixel VOR_Component::backgroundPixel() { return top_ ? top_->backgroundPixel() : 0; }
Pixel VOR_Component::topShadowPixel() { return top_ ? top_->topShadowPixel() : 0; }
Pixel VOR_Component::bottomShadowPixel() { return top_ ? top_->bottomShadowPixel() : 0; }
const char* VOR_Component::commandDocString(const char*) { return nullptr; }
const char* VOR_Component::commandTipString(const char*) { return nullptr; }
int VOR_Component::kind() { return 0; }
const char* VOR_Component::className() { return "VOR_Component::className"; }

// Builds the full text and compares it with className(): "Component" becomes
// "VOR_Component::className". Only the exact class matches, since ancestors are not consulted.
bool VOR_Component::isClassOf(const char* name) {
  if (!name) return false;
  char buffer[256];
  snprintf(buffer, sizeof buffer, "VOR_%s::className", name);
  return strcmp(buffer, className()) == 0;
}

bool VOR_Component::isKind(int k) { return kind() == k; }

// Needs the main widget to be set, and the component to have been made with new, because the
// callback deletes it. A second call adds no second callback.
void VOR_Component::deleteOnWidgetDestroy() {
  if (!main_ || deleteOnDestroy_) return;
  deleteOnDestroy_ = true;
  XtAddCallback(main_, XmNdestroyCallback, WidgetDestroyed, this);
}

void VOR_Component::WidgetDestroyed(Widget, XtPointer closure, XtPointer) {
  auto* self = static_cast<VOR_Component*>(closure);
  // The widget is on its way out: the destructor must not touch it.
  self->deleteOnDestroy_ = false;
  self->main_ = nullptr;
  // Nothing may use self after this. Subclass destructors run with main_ already null.
  delete self;
}

void VOR_Component::setEnabled(bool enabled) { XtSetSensitive(main_, enabled); }

// The widget's origin is translated to root coordinates and subtracted: with the origin at (100,
// 50), root point (130, 70) becomes (30, 20).
void VOR_Component::rootToLocal(int rootX, int rootY, int* x, int* y) {
  Position ox = 0, oy = 0;
  XtTranslateCoords(main_, 0, 0, &ox, &oy);
  *x = rootX - ox;
  *y = rootY - oy;
}

// Counts the main widget itself as inside. The test for main_ comes before the shell test so that
// a main widget that is a shell still matches, while the walk never leaves a popup shell for the
// widgets behind it.
bool VOR_Component::isWidgetInside(Widget widget) {
  for (Widget w = widget; w; w = XtParent(w)) {
    if (w == main_) return true;
    if (XtIsShell(w)) break;
  }
  return false;
}

namespace {
// Fetches one resource of a named part below widget, whether or not such a child exists. The value
// is written at offset 0 of a pointer, so size must not exceed a pointer's. With no entry the
// immediate default leaves null.
XtPointer SubResource(Widget widget, const char* part, const char* partClass, const char* name, const char* className,
                      const char* type, Cardinal size) {
  XtPointer value = nullptr;
  XtResource resource = {const_cast<char*>(name),
                         const_cast<char*>(className),
                         const_cast<char*>(type),
                         size,
                         0,
                         const_cast<char*>(XtRImmediate),
                         nullptr};
  XtGetSubresources(widget, &value, part, partClass, &resource, 1, nullptr, 0);
  return value;
}
}  // namespace

// Starts from the parent and names main_ as the part, so the lookup follows main_'s own resource
// path. The main widget must have a parent.
char* VOR_Component::labelResource(const char* name) {
  return static_cast<char*>(SubResource(XtParent(main_), XtName(main_), XtClass(main_)->core_class.class_name, name,
                                        name, XtRString, sizeof(String)));
}

// The part carries the given name but the class of widget, so class-based entries must use that
// class. Without a widget argument main_ is used, and null comes back if there is neither.
XmString VOR_Component::widgetLabelString(const char* name, Widget widget) {
  if (!widget) widget = main_;
  if (!widget) return nullptr;
  return static_cast<XmString>(SubResource(widget, name, XtClass(widget)->core_class.class_name, "labelString",
                                           "LabelString", XmRXmString, sizeof(XmString)));
}

// Both resource names share the class LabelString, so one class-wide entry can supply either
// label.
XmString VOR_Component::widgetShowHideLabelString(const char* name, bool show, Widget widget) {
  if (!widget) widget = main_;
  if (!widget) return nullptr;
  return static_cast<XmString>(SubResource(widget, name, XtClass(widget)->core_class.class_name,
                                           show ? "showLabelString" : "hideLabelString", "LabelString", XmRXmString,
                                           sizeof(XmString)));
}

// ---- Display factory ---------------------------------------------------------

namespace {
VOR_DisplayFactory* g_factory = nullptr;
// The hook is a plain function without an object, so it goes through g_factory. It stays installed
// after destroyForTests, hence the null check.
void ForgetHook(fe_ColormapInfo* info) {
  if (g_factory) g_factory->forgetColormap(info);
}
}  // namespace

// Later calls change nothing, even with another toplevel.
void VOR_DisplayFactory::create(Widget toplevel) {
  if (g_factory) return;
  g_factory = new VOR_DisplayFactory(toplevel);
  fe_forgetColormapHook = ForgetHook;
}

VOR_DisplayFactory* VOR_DisplayFactory::theFactory() { return g_factory; }

void VOR_DisplayFactory::destroyForTests() {
  // The records live as long as the factory; frames free only their own.
  if (g_factory && g_factory->shared_) fe_FreeColormapInfo(g_factory->shared_);
  fe_FreeColormapInfo(fe_defaultColormapInfo);
  // Deleted after the records, so that a ForgetHook call made while they are freed still finds a
  // factory.
  delete g_factory;
  g_factory = nullptr;
  // Both globals outlive the factory. If the visual were kept, the next factory would take it
  // without reading its own visualID resource.
  fe_chosenVisual = nullptr;
  fe_defaultColormapInfo = nullptr;
}

VOR_DisplayFactory::VOR_DisplayFactory(Widget toplevel)
    : toplevel_(toplevel), display_(XtDisplay(toplevel)), screen_(XtScreen(toplevel)) {
  String value = nullptr;
  XtResource resource = {const_cast<char*>("installColormap"),
                         const_cast<char*>("String"),
                         const_cast<char*>(XtRString),
                         sizeof(String),
                         0,
                         const_cast<char*>(XtRString),
                         const_cast<char*>("guess")};
  XtGetApplicationResources(toplevel, &value, &resource, 1, nullptr, 0);
  // An absent resource arrives as "guess" through the default, and an empty one is treated alike.
  // The server's vendor string then decides, by exact comparison.
  if (!value || !*value || strcasecmp(value, "guess") == 0) {
    const char* vendor = ServerVendor(display_);
    private_ = vendor && strcmp(vendor, "Silicon Graphics") == 0;
  } else if (strcasecmp(value, "yes") == 0 || strcasecmp(value, "true") == 0) {
    private_ = true;
  } else if (strcasecmp(value, "no") == 0 || strcasecmp(value, "false") == 0) {
    private_ = false;
  } else {
    // Any other text is reported and counts as "no"; startup goes on.
    fprintf(stderr, "%s: installColormap: %s must be yes, no, or guess.\n", fe_ProgramName(), value);
    private_ = false;
  }
}

Visual* VOR_DisplayFactory::visual() {
  if (visual_) return visual_;
  // A visual already chosen wins over the visualID resource.
  if (fe_chosenVisual) {
    visual_ = fe_chosenVisual;
  } else {
    String text = nullptr;
    XtResource resource = {
        const_cast<char*>("visualID"), const_cast<char*>("VisualID"), const_cast<char*>(XtRString), sizeof(String), 0,
        const_cast<char*>(XtRString),  const_cast<char*>("default")};
    XtGetSubresources(toplevel_, &text, fe_ProgramName(), "TopLevelShell", &resource, 1, nullptr, 0);
    // Never null: texts the server cannot satisfy are reported on standard
    // error and give the default visual. "best" stops at 24 bits, since a
    // 32-bit visual's alpha bits come back from Motif's colour queries.
    visual_ = fe_VisualFromName(screen_, text);
    fe_chosenVisual = visual_;
  }
  // X requires a window's colormap to match its visual, so the default colormap cannot serve
  // another visual. This overrides installColormap "no".
  if (visual_ != DefaultVisualOfScreen(screen_)) private_ = true;
  // This record always describes the screen's default visual and colormap, even when another
  // visual was chosen.
  if (!fe_defaultColormapInfo)
    fe_defaultColormapInfo =
        fe_NewColormapInfo(screen_, DefaultVisualOfScreen(screen_), DefaultColormapOfScreen(screen_), false);
  return visual_;
}

// 0 means not yet asked. If the server does not know the visual, this call also replaces the
// chosen visual with the default, so a visual fetched before it may be out of date.
int VOR_DisplayFactory::depth() {
  if (depth_) return depth_;
  XVisualInfo want;
  want.visualid = XVisualIDFromVisual(visual());
  int n = 0;
  XVisualInfo* found = XGetVisualInfo(display_, VisualIDMask, &want, &n);
  if (found && n > 0) {
    depth_ = found[0].depth;
  } else {
    fprintf(stderr, "%s: the server has no information for visual 0x%lx; using the default visual.\n", fe_ProgramName(),
            static_cast<unsigned long>(want.visualid));
    visual_ = DefaultVisualOfScreen(screen_);
    fe_chosenVisual = visual_;
    depth_ = DefaultDepthOfScreen(screen_);
  }
  if (found) XFree(found);
  return depth_;
}

// Depth and storage size differ: a depth of 24 is commonly stored in 32 bits. If the server lists
// no format for the depth, the depth itself is returned.
int VOR_DisplayFactory::bitsPerPixel() {
  int d = depth();
  int n = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display_, &n);
  int bits = d;
  for (int i = 0; i < n; ++i)
    if (formats[i].depth == d) {
      bits = formats[i].bits_per_pixel;
      break;
    }
  if (formats) XFree(formats);
  return bits;
}

fe_ColormapInfo* VOR_DisplayFactory::sharedColormap() {
  if (shared_) return shared_;
  // Must come before private_ is tested, because visual() may turn it on.
  Visual* v = visual();
  if (private_) {
    // AllocNone leaves every cell free to allocate. The last argument of fe_NewColormapInfo is
    // true where the map was created here and false for the screen's own.
    Colormap map = XCreateColormap(display_, RootWindowOfScreen(screen_), v, AllocNone);
    shared_ = fe_NewColormapInfo(screen_, v, map, true);
  } else {
    shared_ = fe_NewColormapInfo(screen_, DefaultVisualOfScreen(screen_), DefaultColormapOfScreen(screen_), false);
  }
  return shared_;
}

fe_ColormapInfo* VOR_DisplayFactory::colormapForNewWindow() {
  if (!private_) return sharedColormap();
  Visual* v = visual();
  // Each call that gets here makes another map. It is not stored in shared_, so the factory keeps
  // no pointer to the record.
  Colormap map = XCreateColormap(display_, RootWindowOfScreen(screen_), v, AllocNone);
  return fe_NewColormapInfo(screen_, v, map, true);
}

// Drops the pointer without freeing anything; the next sharedColormap call builds a new record.
// Records other than the shared one are ignored.
void VOR_DisplayFactory::forgetColormap(fe_ColormapInfo* info) {
  if (info == shared_) shared_ = nullptr;
}

// Null until VOR_DisplayFactory::create has run.
fe_ColormapInfo* fe_sharedColormap() { return g_factory ? g_factory->sharedColormap() : nullptr; }
void fe_forgetColormap(fe_ColormapInfo* info) {
  if (g_factory) g_factory->forgetColormap(info);
}
