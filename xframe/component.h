// Components (front-end objects that own a widget) and the display factory
// that picks the visual, depth and colormap policy of every window.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

#include "xframe/notify.h"
#include "xview/xvcolor.h"

class VOR_Component : public VOR_NotificationCenter {
 public:
  explicit VOR_Component(VOR_Component* topComponent);
  VOR_Component(Widget mainWidget, VOR_Component* topComponent);
  // Destroys a live main widget (its destroy callback no longer deletes us).
  ~VOR_Component() override;

  virtual void setMainWidget(Widget widget);
  virtual void manage();
  virtual void unmanage();
  virtual void setManaged(bool managed);
  virtual void toggleManaged();
  virtual bool isManaged();
  virtual bool isAlive();
  virtual fe_ColormapInfo* colormapRecord();
  virtual Pixel foregroundPixel();
  virtual Pixel backgroundPixel();
  virtual Pixel topShadowPixel();
  virtual Pixel bottomShadowPixel();
  virtual const char* commandDocString(const char* command);
  virtual const char* commandTipString(const char* command);
  // 0 component, 1 view, 3 list view, 4 frame.
  virtual int kind();
  virtual const char* className();
  virtual bool isClassOf(const char* name);
  virtual bool isKind(int k);
  virtual void deleteOnWidgetDestroy();

  Widget mainWidget() const { return main_; }
  VOR_Component* topComponent() const { return top_; }
  void setEnabled(bool enabled);
  void rootToLocal(int rootX, int rootY, int* x, int* y);
  bool isWidgetInside(Widget widget);
  char* labelResource(const char* name);
  XmString widgetLabelString(const char* name, Widget widget = nullptr);
  XmString widgetShowHideLabelString(const char* name, bool show, Widget widget = nullptr);

  static const char* afterRealizeCallback;
  static const char* progressBarCylonStart;
  static const char* progressBarCylonStop;
  static const char* progressBarCylonTick;
  static const char* progressBarUpdatePercent;
  static const char* progressBarUpdateText;
  static const char* logoStartAnimation;
  static const char* logoStopAnimation;

 protected:
  VOR_Component* top_;
  Widget main_ = nullptr;

 private:
  static void WidgetDestroyed(Widget, XtPointer closure, XtPointer);
  bool deleteOnDestroy_ = false;
};

class VOR_DisplayFactory {
 public:
  virtual ~VOR_DisplayFactory() = default;
  // Made once; later calls do nothing.
  static void create(Widget toplevel);
  static VOR_DisplayFactory* theFactory();
  // Forgets the factory (tests that open another display).
  static void destroyForTests();

  Visual* visual();
  int depth();
  int bitsPerPixel();
  fe_ColormapInfo* sharedColormap();
  fe_ColormapInfo* colormapForNewWindow();
  void forgetColormap(fe_ColormapInfo* info);
  bool privateColormap() const { return private_; }

 private:
  explicit VOR_DisplayFactory(Widget toplevel);

  fe_ColormapInfo* shared_ = nullptr;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  Widget toplevel_;
  Display* display_;
  Screen* screen_;
  bool private_ = false;
};

// The same over the factory, for start-up and the colour records.
fe_ColormapInfo* fe_sharedColormap();
void fe_forgetColormap(fe_ColormapInfo* info);
