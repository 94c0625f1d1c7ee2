// The search pane: its lines are the hits of the search frame attached to
// its window context, not rows of a folder view. It reuses the thread
// pane's machinery and replaces what concerns lines: their count and keys,
// deleting, moving and copying hits, and the state of the delete commands.
//
// The search library lives in the message store below the panes; the
// panes register what it needs of them (line notices, loads, URL queues,
// opening hits, the folder tree's Trash and filter targets) with
// MSG_RegisterSearchHooks, which the mail root calls when it is made.
#pragma once

#include <cstdint>

#include "mail/panes/msgtpane.h"

class MessageDB;
class MSG_SearchFrame;

class MSG_SearchPane : public MSG_ThreadPane {
 public:
  MSG_SearchPane(ViewContext* context, MSG_Master* master);
  ~MSG_SearchPane() override;

  int32_t PaneKind() override { return MSG_SEARCHPANE; }
  void FolderRemoved(MSG_FolderInfo* folder) override;
  MsgStatus RunCommand(int32_t command, const int32_t* lines, int32_t count) override;
  MsgStatus QueryCommandState(int32_t command, const int32_t* lines, int32_t count, bool* enabled, int32_t* checkState,
                              const char** label, bool* secondFlag) override;
  void ToggleLine(int32_t, int32_t* countChange) override {
    if (countChange) *countChange = 0;
  }
  int32_t ToggleDelta(int32_t) override { return 0; }
  int32_t LineCount() override;
  MessageKey KeyAtLine(int32_t line) override;
  // Moves or copies the hits at the lines (news hits are copied).
  MsgStatus MoveToFolder(const int32_t* lines, int32_t count, MSG_FolderInfo* folder);
  MsgStatus CopyOrMoveToFolder(const int32_t* lines, int32_t count, MSG_FolderInfo* folder, bool isMove);
  // The copy and move effects (bit 1 copy, 2 move) allowed onto folder.
  int32_t DragEffect(const int32_t* lines, int32_t count, MSG_FolderInfo* folder, int32_t requested);

  MSG_SearchFrame* Frame();
};

MSG_Pane* MSG_NewSearchPane(ViewContext* context, MSG_Master* master);
// Loads the mail filter log into the window as a file address: 0, 38
// without a window, 33 when the log has no address or the load is refused.
int32_t MSG_FilterLogOpen(ViewContext* context);
// Installs the search library's hooks into the panes and the folder tree.
void MSG_RegisterSearchHooks();

// The search menus of a window's scope (kind 0 a mail folder, 1 a
// newsgroup or news host; the folder may be null): the attributes offered,
// custom headers from "mailnews.customHeaders" among them unless the scope
// is news, and the operators of one attribute. 1, or the table's error.
struct MSG_SearchMenuItem;
int32_t MSG_GetSearchAttributeCount(int32_t scopeKind, MSG_FolderInfo* folder, int* count);
int32_t MSG_GetSearchAttributes(int32_t scopeKind, MSG_FolderInfo* folder, MSG_SearchMenuItem* items, int* count);
int32_t MSG_GetSearchOperators(int32_t scopeKind, MSG_FolderInfo* folder, int32_t attribute, MSG_SearchMenuItem* items,
                               int* count);
// The same for filters (the Inbox's online filter table).
int32_t MSG_GetFilterAttributes(MSG_SearchMenuItem* items, int* count);
int32_t MSG_GetFilterOperators(int32_t attribute, MSG_SearchMenuItem* items, int* count);
// Adds the folder to the pane's search frame, and its mail subfolders too
// when "mailnews.searchSubFolders" is on; "mailnews.searchServer" decides
// whether an IMAP folder is searched on its server. 1, 16 without a frame.
int32_t MSG_SearchFrameAddScopeTree(MSG_Pane* pane, int32_t scopeKind, MSG_FolderInfo* folder);
// Adds a directory scope on the server (the address book's record, which
// the address book's directory search runs); 1, 16 without a frame, 10
// without a server.
struct LDIR_ServerRec;
int32_t MSG_AddLdapSearchScope(MSG_Pane* pane, LDIR_ServerRec* server);
