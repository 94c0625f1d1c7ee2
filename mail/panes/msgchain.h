// Chains of loads for a pane: before going offline (or when mail is asked
// for while offline) the chosen steps run one load after another, each
// load's end starting the next step: news for offline reading, the queued
// mail, new mail, directory replication. The chain takes the program online
// for its loads and, when asked, offline again at its end.
#pragma once

#include <cstdint>

class MSG_Pane;
class MSG_Master;
struct URLRecord;
struct ViewContext;

class MSG_PaneURLChain {
 public:
  explicit MSG_PaneURLChain(MSG_Pane* pane) : pane_(pane) {}
  virtual ~MSG_PaneURLChain() = default;
  MSG_PaneURLChain(const MSG_PaneURLChain&) = delete;
  MSG_PaneURLChain& operator=(const MSG_PaneURLChain&) = delete;
  virtual int Step() { return 0; }
  MSG_Pane* Pane() const { return pane_; }

 private:
  MSG_Pane* pane_;
};

class MSG_GoOfflineState : public MSG_PaneURLChain {
 public:
  MSG_GoOfflineState(MSG_Pane* pane, bool goOffline);
  // Starts the next step's load, or ends the chain (deleting it) when none
  // is left or can start. 0, or the status of the get-mail step.
  int Step() override;

  bool replicateDirectories = false;
  bool downloadNews = false;
  bool getMail = false;
  bool sendQueued = false;

 private:
  bool wasOnline_ = false;
  int32_t newsResult_ = 0;
  bool stepRan_ = false;
  bool goOffline_ = false;
};

// Always 0: a chain that cannot be made leaves everything as it was.
int MSG_StartUrlChain(MSG_Master* master, MSG_Pane* pane, bool downloadNews, bool getMail, bool sendQueued,
                      bool replicateDirectories, bool goOffline);
// A pre-exit routine: the record's pane takes its chain's next step.
void MSG_ContinueChainOfRecord(URLRecord* record, int32_t status, ViewContext* context);
