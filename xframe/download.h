// The download window: the address and file of a save, its progress on a
// dashboard and a Stop button; with its labels blanked it is the generic
// progress window behind the shell's progress-window calls.
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>

#include "xframe/frame.h"
#include "xframe/view.h"

class VOR_Logo;
struct fe_SaveRecord;

class VOR_DownloadView : public VOR_View {
 public:
  VOR_DownloadView(VOR_Component* top, Widget parent, ViewContext* context);
  void setAddressText(const char* text);
  void setFileNameText(const char* text);
  VOR_Logo* logo() const { return logo_; }
  Widget urlText() const { return urlText_; }
  Widget fileText() const { return fileText_; }

 private:
  VOR_Logo* logo_ = nullptr;
  Widget urlText_ = nullptr;
  Widget fileText_ = nullptr;
};

class VOR_DownloadFrame : public VOR_Frame {
 public:
  VOR_DownloadFrame(Widget toplevel, VOR_Frame* parentFrame, int frameType);

  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  // Every load has ended: the window goes.
  void allConnectionsComplete(void* callData) override;
  VOR_Logo* logo() override;
  void updateLogoItem() override {}

  ~VOR_DownloadFrame() override;
  // The save the window shows and stops; told when it has ended, when the
  // window asks to close.
  void watch(fe_SaveRecord* save) { save_ = save; }
  void saveEnded();
  void showPercent(int percent);
  void setAddressText(const char* text) { downloadView_->setAddressText(text); }
  void setFileNameText(const char* text) { downloadView_->setFileNameText(text); }
  VOR_DownloadView* downloadView() const { return downloadView_; }
  Widget stopButton() const { return stopButton_; }

 protected:
  VOR_DownloadView* downloadView_ = nullptr;
  Widget stopButton_ = nullptr;
  fe_SaveRecord* save_ = nullptr;

 private:
  static void StopPressed(Widget, XtPointer closure, XtPointer);
};

// The generic progress window: Stop runs the owner's cancel callback.
class VOR_Progress1 : public VOR_DownloadFrame {
 public:
  VOR_Progress1(Widget toplevel, VOR_Frame* parentFrame);
  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  void allConnectionsComplete(void*) override {}

  void (*cancelCallback)(void*) = nullptr;
  void* cancelClosure = nullptr;
  int32_t rangeMin = 0, rangeMax = 0;
};

// Makes a download frame of the type under the parent frame, shows it and
// returns its context.
ViewContext* fe_ShowDownloadWindow(Widget toplevel, VOR_Frame* parentFrame);
// (value - min) x 100 / (max - min) in 0..100; 0 when max <= min.
int fe_ProgressPercent(int64_t value, int64_t minimum, int64_t maximum);
