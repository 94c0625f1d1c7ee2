// VOR_MNView: the base of every mail, news, composition and address-book
// view. It holds one mail pane from attachPane until dropPane (the pane's
// front-end view points back at the view for that whole time), maps command
// names to the pane's command numbers and motions, and answers command
// state from the pane. Main thread only.
#pragma once

#include <cstdint>

#include "xframe/view.h"

class MSG_Pane;
class VOR_NotificationCenter;
struct VOR_CommandRequest;

class VOR_MNView : public VOR_View {
 public:
  // Stores the pane without attaching it; the mail master exists afterwards.
  VOR_MNView(VOR_Component* topComponent, VOR_View* parentView, ViewContext* context, MSG_Pane* pane);
  // Does not delete the pane: subclasses drop it in their destructors.
  ~VOR_MNView() override;

  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  char* commandLabel(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool commandChecked(const char* command, void* callData, VOR_CommandRequest* request) override;

  // The pane reported a change (FE_NotifyPaneChange); the default
  // broadcasts bannerNeedsUpdating with the code as call data.
  virtual void onPaneChange(bool asynchronous, int32_t code, uintptr_t value);
  // A composition pane's fields changed.
  virtual void composeFieldsChanged() {}
  // Command names are interned (VOR_CommandNameIntern); -1 when none.
  virtual int32_t motionForCommand(const char* command);
  virtual int32_t paneCommandForName(const char* command);
  // 2 lowest .. 6 highest; 0 for other names.
  virtual int priorityForCommand(const char* command);
  // The next batch of news articles (pane command 1) when it is enabled.
  virtual void fetchMoreArticles();
  // New mail: the movemail question, then pane command 0, or the system
  // spool by movemail.
  virtual void fetchNewMail();
  // Asks for a date and marks every message up to it read.
  virtual void markReadUpToDate();
  // The new-mail state changed (0 new, 1 none, 2 unknown).
  virtual void onBiffState(VOR_NotificationCenter* center, void* clientData, int32_t state);

  // Stores the pane and, when not null, makes this view its front-end view.
  void attachPane(MSG_Pane* pane);
  MSG_Pane* pane() const { return pane_; }
  // Stops the context tree's loads and deletes the pane.
  void dropPane();
  bool newsMode() const { return newsMode_; }
  void setNewsMode(bool news) { newsMode_ = news; }

  static const char* bannerNeedsUpdating;
  static const char* folderDeleted;
  // Broadcast when folders or newsgroups were added, removed or renamed.
  static const char* foldersHaveChanged;
  static const char* newsgroupsHaveChanged;
  // Broadcast from the application with a folder whose counts changed.
  static const char* folderChromeNeedsUpdating;
  // Broadcast from the application when a download changes what mail
  // windows' chrome shows.
  static const char* MNChromeNeedsUpdating;

 protected:
  // For the six compose commands: sets the context's compose-format switch
  // (Shift on a button release, or the HTML and Plain variants against
  // "mail.html_compose") and answers true; false for other commands.
  bool setComposeFormat(const char* command, VOR_CommandRequest* request);

  MSG_Pane* pane_ = nullptr;
  bool newsMode_ = false;

 private:
  static void BiffHandler(VOR_NotificationCenter* center, VOR_NotificationCenter* self, void* clientData,
                          void* callData);
};

// The view a pane's notices go to, or null.
VOR_MNView* fe_PaneView(MSG_Pane* pane);
