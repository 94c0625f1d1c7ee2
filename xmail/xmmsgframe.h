// The message window: a frame of type 5 around one message view, with the
// mail banner ("Message:", then the subject, author and folder of what it
// shows) and the mail toolbar. Message windows open and are reused through
// fe_OpenMessageWindow. Main thread only.
#pragma once

#include <cstdint>

#include "mail/store/msgchange.h"
#include "xframe/frame.h"

class MSG_FolderInfo;
class MSG_Master;
class VOR_MNBanner;
class VOR_MsgView;

class VOR_MsgFrame : public VOR_Frame {
 public:
  VOR_MsgFrame(Widget toplevel, VOR_Frame* parentFrame, WindowChrome* chrome);
  ~VOR_MsgFrame() override;

  const char* className() override { return "VOR_MsgFrame::className"; }

  virtual void onSpacebarAtBottom();
  virtual void onMessageShown();
  virtual void onLastMessageDeleted();
  virtual void onFolderDeleted(VOR_NotificationCenter* center, void* clientData, MSG_FolderInfo* folder);
  virtual void onMailChrome();
  virtual void onFolderChrome(VOR_NotificationCenter* center, void* clientData, MSG_FolderInfo* folder);

  // The toolbar follows the folder's kind (newsgroup or mail); then the
  // view loads the message.
  void loadMessage(MSG_FolderInfo* folder, MessageKey key);
  VOR_MsgView* msgView() const { return msgView_; }
  VOR_MNBanner* banner() const { return banner_; }

 private:
  void refreshInfo();
  static void SpaceHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void ShownHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void LastHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void FolderDeletedHandler(VOR_NotificationCenter* center, VOR_NotificationCenter* self, void* client,
                                   void* call);
  static void MailChromeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void FolderChromeHandler(VOR_NotificationCenter* center, VOR_NotificationCenter* self, void* client,
                                  void* call);

  VOR_MsgView* msgView_ = nullptr;
  VOR_MNBanner* banner_ = nullptr;
};

// The first registered message window showing the folder's message, or null.
VOR_MsgFrame* fe_FindMessageFrame(MSG_FolderInfo* folder, MessageKey key);
// A message window for the folder's message: with reuse the first message
// window (a new one when none) loads it; without, the one that already
// shows it is raised, else a new one loads it. Its context.
ViewContext* fe_OpenMessageWindow(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome, MSG_FolderInfo* folder,
                                  MessageKey key, bool reuse);
// The folder and message a message address names: a local folder's
// "mailbox:" address with "number=" (the key) or "id=" (the Message-ID),
// the IMAP message fetch by UID, or an "IMAP://host/folder" address with
// "id=". False when the folder is not known or holds no such message.
bool fe_MessageOfUrl(MSG_Master* master, const char* url, MSG_FolderInfo** folder, MessageKey* key);
