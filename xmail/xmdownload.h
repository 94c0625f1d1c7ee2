// The mail download window: "Getting new messages..." beside a running
// logo, the transfer on its dashboard and a Cancel button, over a progress
// pane that runs the download for the window that asked. The window goes
// when its loads end or the pane says the download is done, and tells the
// application that getting new mail is over when it goes.
#pragma once

#include <X11/Intrinsic.h>

#include "xframe/frame.h"
#include "xmail/xmview.h"

class MSG_Pane;
class VOR_Logo;

class VOR_MailDownloadView : public VOR_MNView {
 public:
  // The progress pane works for the owner pane (may be null).
  VOR_MailDownloadView(VOR_Component* top, Widget parent, ViewContext* context, MSG_Pane* owner);
  ~VOR_MailDownloadView() override;

  // Pane commands 0 (new mail) and 1 (the next batch of news); the purge of
  // the newsgroups whose retention settings ask for it.
  void getNewMail();
  void getNewMailAll();
  void cleanUpNews();
  void onPaneChange(bool asynchronous, int32_t code, uintptr_t value) override;
  VOR_Logo* logo() const { return logo_; }
  Widget label() const { return label_; }

  static const char* pastPasswordCheck;
  static const char* progressDone;

 private:
  void startDownload(const char* text, int32_t command);
  void started(int status);

  VOR_Logo* logo_ = nullptr;
  Widget label_ = nullptr;
};

class VOR_MailDownloadFrame : public VOR_Frame {
 public:
  VOR_MailDownloadFrame(Widget toplevel, VOR_Frame* parentFrame, MSG_Pane* owner);
  ~VOR_MailDownloadFrame() override;

  // Each shows the window centred over the frame that asked, then starts.
  void getNewMail();
  void getNewMailAll();
  void cleanUpNews();

  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  void allConnectionsComplete(void* callData) override;
  void requestClose() override;
  VOR_Logo* logo() override;
  void updateLogoItem() override {}

  VOR_MailDownloadView* downloadView() const { return mailView_; }
  Widget stopButton() const { return stopButton_; }

 private:
  void show();
  static void StopPressed(Widget, XtPointer closure, XtPointer);
  static void PastPasswordCheck(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void ProgressDone(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);

  VOR_MailDownloadView* mailView_ = nullptr;
  Widget stopButton_ = nullptr;
  bool closing_ = false;
};
