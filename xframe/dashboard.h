// The dashboard: the strip at the bottom of a frame with the security
// indicators, the progress bar, the status line and, where the frame asks
// for it, the docked task bar. It shows what the frame's views and the back
// end report through notifications. Its widgets are made on the first
// request to show them. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

#include "xframe/component.h"

class VOR_Button;
class VOR_Frame;
class VOR_TaskBar;

class VOR_Dashboard : public VOR_Component {
 public:
  // Without a frame: no floating task bar, no security indicators and no
  // progress notices (the status line still follows the top component).
  VOR_Dashboard(VOR_Component* top, Widget parent, VOR_Frame* frame, bool showDockedTaskBar);
  ~VOR_Dashboard() override;

  virtual void commandArmed(const char* command);
  virtual void commandDisarmed();
  virtual void statusChanged(const char* text);
  virtual void cylonStart();
  virtual void cylonStop();
  virtual void cylonTick();
  virtual void percentChanged(int percent);
  virtual void progressTextChanged(const char* text);
  virtual void runButton(void* record);
  virtual void chromeChanged();

  void setStatusBarShown(bool shown);
  void setProgressBarShown(bool shown);
  void setSecurityIconShown(bool shown);
  void setMailSecurityIconShown(bool shown);
  bool isSecurityIconShown();
  bool isMailSecurityIconShown();
  void setStatusBarText(const char* text);
  void setProgressBarText(const char* text);
  void setProgressBarPercent(int percent);
  void startCylon();
  void stopCylon();
  void tickCylon();
  void connectProgress(VOR_NotificationCenter* center);
  void disconnectProgress(VOR_NotificationCenter* center);
  bool processTraversal(int direction);
  VOR_TaskBar* dockedTaskBar() const { return dockedTaskBar_; }
  Widget statusBar() const { return statusBar_; }
  Widget progressBar() const { return progressBar_; }
  Widget securityBar() const { return securityBar_; }
  VOR_Button* securityButton() const { return securityButton_; }
  VOR_Button* mailSecurityButton() const { return mailSecurityButton_; }

 private:
  bool alive();
  void showIndicator(VOR_Button** slot, bool mail, bool shown);
  static void Armed(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call);
  static void Disarmed(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void StatusNotice(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call);
  static void ProgressNotice(VOR_NotificationCenter*, VOR_NotificationCenter* self, void* which, void* call);
  static void RunButton(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call);
  static void Chrome(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void NoAction(Widget, XtPointer, XtPointer) {}

  VOR_Frame* frame_;
  Widget statusBar_ = nullptr;
  Widget progressBar_ = nullptr;
  Widget securityBar_ = nullptr;
  VOR_Button* securityButton_ = nullptr;
  VOR_Button* mailSecurityButton_ = nullptr;
  bool chromeSubscribed_ = false;
  VOR_TaskBar* dockedTaskBar_ = nullptr;
};
