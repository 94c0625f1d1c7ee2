// The container pane: one line per address book or directory in the order
// of the directory server list, with an address book's mailing lists shown
// under it when it is expanded. Adding, editing, reordering and deleting
// books and directories go through it.
#pragma once

#include <cstdint>
#include <vector>

#include "addrbook/containers/abcodes.h"
#include "addrbook/containers/abnotify.h"
#include "mail/panes/msglpane.h"

class AB_ContainerInfo;
struct LDIR_ServerRec;

// Shows a server record for editing; new is set for a record not yet in the
// server list. The front end reports the edited record with
// AB_ServerRecordChanged.
using AB_NewServerCallback = void (*)(LDIR_ServerRec* server, ViewContext* context, MSG_Pane* pane, bool isNew);

class AB_ContainerPane : public MSG_LinedPane, public AB_PaneAnnouncer, public AB_ABIDBasedContainerListener {
 public:
  AB_ContainerPane(ViewContext* context, MSG_Master* master);
  ~AB_ContainerPane() override;
  MSG_Pane* AnnouncingPane() override { return this; }

  int32_t PaneKind() override { return AB_CONTAINERPANE; }
  MsgStatus RunCommand(int32_t command, const int32_t* lines, int32_t count) override;
  MsgStatus QueryCommandState(int32_t command, const int32_t* lines, int32_t count, bool* enabled, int32_t* checkState,
                              const char** label, bool* secondFlag) override;
  void ToggleLine(int32_t line, int32_t* countChange) override;
  int32_t ToggleDelta(int32_t line) override;
  int32_t LineCount() override { return static_cast<int32_t>(lines_.size()); }

  void ContainerAttribChanged(AB_ContainerInfo* container, int32_t code, MSG_Pane* instigator) override;
  void ContainerClosing(AB_ContainerInfo* container) override;
  void EntriesChangedById(AB_ContainerInfo* container, int32_t code, uint32_t id, MSG_Pane* instigator) override;

  AB_Status Load();
  AB_Status ServerRecordChanged(LDIR_ServerRec* server);
  void SetNewServerCallback(AB_NewServerCallback callback) { newServer_ = callback; }
  AB_ContainerInfo* ContainerAt(int32_t line) const;
  int32_t LineOf(const AB_ContainerInfo* container) const;
  AB_Status DropOnContainer(const int32_t* lines, int32_t count, AB_ContainerInfo* target, int32_t action);
  int32_t DragStatus(const int32_t* lines, int32_t count, AB_ContainerInfo* target, int32_t action);

 private:
  struct NewServer {
    LDIR_ServerRec* server;
    int32_t line;
  };
  static bool IsTop(AB_ContainerInfo* container);
  static void ServerListChanged(LDIR_ServerRec* server, int32_t code, int32_t keyId, void* data);
  bool IsExpanded(int32_t line) const;
  int32_t ListLinesAfter(int32_t line) const;
  void Notice(int32_t code, int32_t line, int32_t count);
  void InsertLine(int32_t line, AB_ContainerInfo* container);
  void RemoveLines(int32_t line, int32_t count);
  AB_Status PlaceNewServer(LDIR_ServerRec* server, int32_t requestedLine, bool addToList);
  AB_Status NewServerCommand(int32_t kind, const int32_t* lines, int32_t count);
  AB_Status DeleteLines(const int32_t* lines, int32_t count);
  AB_Status ComposeToLists(const int32_t* lines, int32_t count);
  AB_Status Properties(const int32_t* lines, int32_t count);

  std::vector<AB_ContainerInfo*> lines_;
  std::vector<NewServer> newServers_;
  bool selfChange_ = false;
  AB_NewServerCallback newServer_ = nullptr;
};
