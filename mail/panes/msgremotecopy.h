// A folder dragged to another server (or between the local tree and a
// server) cannot be re-parented: its whole hierarchy is made again on the
// other side, depth first, each folder created, brought up to date when it
// is an IMAP folder, then its messages copied, before its subfolders. The
// folder pane runs its copies one after another; every step is a load on
// the pane's URL queue whose end takes the next step. The dragged folders
// stay where they were.
#pragma once

#include <cstdint>
#include <string>

#include "mail/store/xpptrarray.h"

class MSG_FolderInfo;
class MSG_Pane;

inline constexpr int32_t kRemoteCopyFinished = static_cast<int32_t>(0xff00ffff);

class MSG_RemoteFolderCopyState {
 public:
  MSG_RemoteFolderCopyState(MSG_FolderInfo* sourceRoot, MSG_FolderInfo* destinationRoot, MSG_Pane* pane)
      : sourceRoot_(sourceRoot), destinationRoot_(destinationRoot), pane_(pane) {}
  virtual ~MSG_RemoteFolderCopyState() = default;
  MSG_RemoteFolderCopyState(const MSG_RemoteFolderCopyState&) = delete;
  MSG_RemoteFolderCopyState& operator=(const MSG_RemoteFolderCopyState&) = delete;

  // 0 while a step's load runs, kRemoteCopyFinished at the end, or the
  // error of a step.
  virtual int32_t DoNextAction();

 private:
  enum Step { kCreate = 0, kLoad = 1, kCopy = 2 };
  // The folder made for the current source under the current destination.
  MSG_FolderInfo* MadeCopy();
  void AdvanceFolder();
  int32_t Create();
  int32_t Load();
  int32_t Copy();

  MSG_FolderInfo* sourceRoot_;
  MSG_FolderInfo* destinationRoot_;
  MSG_FolderInfo* currentSource_ = nullptr;
  MSG_FolderInfo* currentDestination_ = nullptr;
  int32_t step_ = kCreate;
  bool started_ = false;
  MSG_Pane* pane_;
  // The IMAP name asked of the server for the current source's copy.
  std::string madeName_;
};

class MSG_RemoteFolderCopyStateArray : public XPPtrArray {
 public:
  ~MSG_RemoteFolderCopyStateArray() override;
  // -1 when the copy cannot be made.
  int AddCopy(MSG_FolderInfo* source, MSG_FolderInfo* destination, MSG_Pane* pane);
  // Advances the running copy; the next one starts when it ends. -1 when
  // none is left (the list is done), else 0.
  virtual int RunNext();

 private:
  int32_t running_ = 0;
};

// Whether a folder dropped on destination is copied as a hierarchy (its
// server differs, or one side is local and the other IMAP).
bool MSG_NeedsRemoteFolderCopy(MSG_FolderInfo* folder, MSG_FolderInfo* destination);
// Starts (or queues behind the running ones) the copy of folder under
// destination for the folder pane; false when it cannot be made.
bool MSG_StartRemoteFolderCopy(MSG_Pane* folderPane, MSG_FolderInfo* folder, MSG_FolderInfo* destination);
