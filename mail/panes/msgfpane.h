// The folder pane: the model of a mail window's folder list, one line per
// visible node of the master's folder tree in display order, each with a
// flag byte whose bit 0x10 closes it (its subfolders are not shown). It
// follows the tree's change notices and runs the folder-list commands that
// exist so far: get new mail, the account page, undo and redo.
#pragma once

#include <cstdint>
#include <vector>

#include "mail/folders/msgundo.h"
#include "mail/panes/msglpane.h"

class MSG_FolderPane : public MSG_LinedPane {
 public:
  static constexpr uint8_t kClosedLine = 0x10;

  MSG_FolderPane(ViewContext* context, MSG_Master* master) : MSG_LinedPane(context, master) {}
  int32_t PaneKind() override { return MSG_FOLDERPANE; }

  void BuildLines();
  void ToggleLine(int32_t line, int32_t* countChange) override;
  int32_t ToggleDelta(int32_t line) override;
  int32_t LineCount() override { return static_cast<int32_t>(lines_.size()); }
  MSG_FolderInfo* FolderAtLine(int32_t line);
  // -1 when not shown; with openAncestors the closed ancestors are opened
  // first.
  int32_t LineOfFolder(MSG_FolderInfo* folder, bool openAncestors);
  uint8_t LineFlags(int32_t line) const { return flags_[line]; }

  void FolderInserted(MSG_FolderInfo* folder, MSG_Pane* instigator) override;
  void FolderRemoved(MSG_FolderInfo* folder) override;
  MsgStatus RunCommand(int32_t command, const int32_t* lines, int32_t count) override;
  // Renames a local folder (an undo entry recorded unless an undo runs)
  // and rebuilds the lines. -1 when a pane shows one of its subfolders (an
  // alert says which); eNO_SUCH_FOLDER for a name its parent already has or
  // one holding "/"; eUNKNOWN without a folder or a name (asking for one is
  // the window's), or for folders that are not local mail.
  MsgStatus RenameFolder(MSG_FolderInfo* folder, const char* name);

 private:
  void VisibleDescendants(MSG_FolderInfo* folder, std::vector<MSG_FolderInfo*>* out);
  void InsertLines(int32_t at, const std::vector<MSG_FolderInfo*>& folders);
  void RemoveLines(int32_t at, int32_t count);
  static bool Listed(MSG_FolderInfo* folder);

  std::vector<MSG_FolderInfo*> lines_;
  std::vector<uint8_t> flags_;
};

// Undoing a folder rename gives the old name back; redoing the new one.
class RenameFolderUndoAction : public UndoAction {
 public:
  RenameFolderUndoAction(MSG_FolderPane* pane, MSG_FolderInfo* folder, const char* oldName, const char* newName);
  ~RenameFolderUndoAction() override;
  int32_t DoUndo() override;
  bool RefersToFolder(MSG_FolderInfo* folder) override { return folder == folder_; }

 private:
  MSG_FolderPane* pane_;
  MSG_FolderInfo* folder_;
  char* oldName_;
  char* newName_;
};
