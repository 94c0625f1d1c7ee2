// The animated logo at the end of a toolbox item: a still image while the
// window is idle, a frame animation while it loads, the configured page on
// a click. The frames of the four animations and two sizes are made once
// for the whole run and shared by every logo. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

#include "xframe/component.h"

struct URLRecord;
struct TipCallbackData;

class VOR_Logo : public VOR_Component {
 public:
  // The size hint is not used.
  VOR_Logo(VOR_Component* top, Widget parent, const char* name, int sizeHint);

  // 0 large, 1 small.
  void setSize(int small);
  int size() const { return small_; }
  void setAnimation(int index);
  int animation() const { return animation_; }
  bool isRunning();
  int currentFrame();
  void setCurrentFrame(int index);
  void setInterval(int milliseconds);
  void start();
  void stop();
  void reset();
  bool takeFocus(int direction);
  // Every address keeps the standard animation.
  void chooseAnimationForURL(URLRecord* url);
  // Takes over another logo's animation, and its running frame.
  void takeOver(VOR_Logo* old);

 private:
  void applyImages();
  void makeFrames();
  static void Ticked(Widget, XtPointer closure, XtPointer);
  static void TipCallback(Widget, XtPointer closure, TipCallbackData* data);
  static void Activated(Widget, XtPointer closure, XtPointer);

  int animation_;
  int small_ = 0;
  bool fixed_ = false;
  bool framesWanted_ = false;  // the animation has run: every size gets its frames
  bool framesIn_ = false;      // the frames are in the widget
};
