// The program's own drags of mail list rows: what the drag record's source
// is for the drag kinds of the mail lists, and the status text a refused
// drop shows. A drop site over a folder hands the drag's source the folder
// and what the drop asks for. Main thread only.
#pragma once

class MSG_FolderInfo;

// Drag kinds of the mail lists (fe_DragState::type).
inline constexpr int kMailDragMessages = 1;
inline constexpr int kMailDragFolders = 2;
inline constexpr int kMailDragArticles = 3;
inline constexpr int kMailDragNewsgroups = 4;

// What a drop asks for.
inline constexpr int kMailDropCopy = 0;
inline constexpr int kMailDropMove = 1;
inline constexpr int kMailDropNone = 2;

inline constexpr const char* kMailDropRefused = "Cannot drop into the targeted destination folder.";

// fe_DragState::source of the mail drag kinds.
class VOR_MailDragSource {
 public:
  virtual ~VOR_MailDragSource() = default;
  // Transfers the dragged rows into the folder as the operation asks.
  virtual void dropOnFolder(MSG_FolderInfo* target, int operation) = 0;
};
