// The message view: one message of a message pane, its body in an HTML
// view and its attachments in a panel below, in a paned window. It serves
// as the message area of the message-list window and as the main view of
// the message window. The view owns its pane (made with it unless given)
// and the panel. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "mail/store/msgchange.h"
#include "xmail/xmview.h"

class MSG_FolderInfo;
class VOR_HTMLView;
class VOR_PopupMenu;
class VOR_ReadAttachPanel;

class VOR_MsgView : public VOR_MNView {
 public:
  VOR_MsgView(VOR_Component* top, Widget parent, VOR_View* parentView, ViewContext* context, MSG_Pane* pane);
  ~VOR_MsgView() override;

  const char* className() override { return "VOR_MsgView::className"; }
  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  char* commandLabel(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool commandChecked(const char* command, void* callData, VOR_CommandRequest* request) override;
  void onPaneChange(bool async, int32_t code, uintptr_t value) override;

  virtual void onConnectionsDone();
  virtual void onSpacebarAtPageBottom();
  virtual void onRefreshWindow();
  virtual void showPopup(VOR_NotificationCenter* center, void* clientData, void* buttonEvent);

  // Key kMsgKeyNone clears the view.
  void loadMessage(MSG_FolderInfo* folder, MessageKey key);
  MSG_FolderInfo* shownFolder() const { return shownFolder_; }
  MessageKey shownKey() const { return shownKey_; }
  VOR_HTMLView* htmlView() const { return htmlView_; }
  VOR_ReadAttachPanel* attachPanel() const { return panel_; }
  bool deletedHere() const { return deletedHere_; }

  // The pane's attachment report: count known, complete or not.
  void attachmentsKnown(int32_t count, bool complete);
  // The panel's height changed (the user moved the sash, or the body was
  // laid out again).
  void panelResized();
  int panelHeight() const { return panelHeight_; }
  int userPanelHeight() const { return userPanelHeight_; }

  static const char* spacebarAtMsgBottom;
  static const char* messageHasChanged;
  static const char* lastMsgDeleted;

 private:
  void sizePanel();
  // A motion ended in another folder: its message-list window takes over;
  // after the next unread message, that window's list shows it here.
  void showInFolder(MSG_FolderInfo* folder, MessageKey key, int32_t motion);
  // After Undo or Redo: the window shows the message the step brought back.
  void showUndoneMessage();
  // The displayed line of the pane's current message, -1 when none.
  int32_t displayedLine();
  static void SpacebarHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void PopupHandler(VOR_NotificationCenter* center, VOR_NotificationCenter* self, void* client, void* call);
  static void RefreshHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void ConnectionsHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void PanelConfigured(Widget, XtPointer closure, XEvent* event, Boolean*);

  Widget paned_ = nullptr;
  VOR_HTMLView* htmlView_ = nullptr;
  VOR_ReadAttachPanel* panel_ = nullptr;
  MSG_FolderInfo* shownFolder_ = nullptr;
  MessageKey shownKey_ = kMsgKeyNone;
  bool deletedHere_ = false;
  bool subscribedToFrame_ = false;
  int panelHeight_ = 0;
  int userPanelHeight_ = 0;
  int lastPanelHeight_ = 0;
  VOR_PopupMenu* popupMenu_ = nullptr;
};

// The message of a pane's display hook belongs to the view it was given.
VOR_MsgView* fe_MsgViewOfPane(MSG_Pane* pane);

// A line's subject and author as the windows show them: decoded from their
// RFC 2047 form into the window's charset, "Re: " put back in front when
// the line's flag 0x10 says the stored subject had it.
struct MessageLine;
std::string fe_LineSubject(ViewContext* context, const MessageLine& line);
std::string fe_LineAuthor(ViewContext* context, const MessageLine& line);
// The record of a folder's message, from its summary; false when the
// summary has no such message.
bool fe_MessageLineOf(MSG_FolderInfo* folder, MessageKey key, MessageLine* line);
