// The attachment tab of the composition window: the list of what goes out
// with the message (local files, documents by URL, messages, files and URLs
// dropped from other programs), shown as icons and kept equal to the
// composition pane's attachment list. The view owns its URL strings, the
// panel, the popup and the two dialogs (made on first use). At most 128
// attachments; every refusal is shown in an error dialog and leaves the
// list as it was. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

#include "mail/compose/msgsend.h"
#include "xframe/attachpanel.h"
#include "xframe/dnd.h"
#include "xmail/xmview.h"

class VOR_ComposeAttachFolderView;
class VOR_PopupMenu;

inline constexpr int kVorMaxAttachments = 128;

// The name an attachment is shown under (a new string): "(null)" for none,
// "news:", "snews:" or "mailbox:" for those schemes, otherwise the last part
// of the address, with query and fragment cut from web addresses and
// %-escapes decoded.
char* attachmentDisplayName(const char* url);
// Whether a URL or path can be attached; a refusal is shown on the widget
// (a null widget shows nothing), except the silent ones (an empty "file:"
// and an address-book card to add).
bool canAttach(Widget widget, const char* text);
// Whether the (optionally "file:") path names a web-jump file.
bool isWebJumpsite(const char* text);

// Copies of what is dropped from other programs on the panel.
class VOR_ComposeAttachDrop : public VOR_DropCorvanis {
 public:
  VOR_ComposeAttachDrop(Widget widget, VOR_ComposeAttachFolderView* view);
  void operations() override;
  void targets() override;
  bool processTargets(Atom* types, char** values, int count) override;

 private:
  VOR_ComposeAttachFolderView* view_;
};

class VOR_ComposeAttachPanel : public VOR_AttachPanel {
 public:
  VOR_ComposeAttachPanel(ViewContext* context, VOR_Component* top, VOR_ComposeAttachFolderView* view);
  ~VOR_ComposeAttachPanel() override;

  void manage() override;
  void unmanage() override;
  void createWidgets(Widget parent) override;
  void itemActivated(int) override {}
  void selectionChanged() override;
  VOR_ComposeAttachDrop* dropSite() const { return drop_; }

 private:
  VOR_ComposeAttachFolderView* view_;
  VOR_ComposeAttachDrop* drop_ = nullptr;
};

// Asks for a web page (or any URL) to attach.
class VOR_ComposeAttachLocationDialog : public VOR_Component {
 public:
  VOR_ComposeAttachLocationDialog(Widget parent, VOR_ComposeAttachFolderView* view);
  ~VOR_ComposeAttachLocationDialog() override;
  void show();
  void hide();
  Widget box() const { return box_; }
  Widget text() const { return text_; }
  // OK: attaches the typed address when it can be; true when it was.
  bool accept();

 private:
  static void Ok(Widget, XtPointer closure, XtPointer);
  static void Cancel(Widget, XtPointer closure, XtPointer);
  static void Clear(Widget, XtPointer closure, XtPointer);
  VOR_ComposeAttachFolderView* view_;
  Widget box_ = nullptr;
  Widget text_ = nullptr;
};

// Asks for a local file to attach, and whether it goes as binary.
class VOR_ComposeAttachFileDialog : public VOR_Component {
 public:
  VOR_ComposeAttachFileDialog(Widget parent, VOR_ComposeAttachFolderView* view);
  ~VOR_ComposeAttachFileDialog() override;
  void show();
  void hide();
  Widget box() const { return box_; }
  Widget optionMenu() const { return option_; }
  bool binaryChosen() const;
  // OK with the path: attaches it when it can be; true when it was.
  bool accept(const char* path);

 private:
  static void Ok(Widget, XtPointer closure, XtPointer call);
  static void Cancel(Widget, XtPointer closure, XtPointer);
  static void EncodingChosen(Widget w, XtPointer closure, XtPointer);
  VOR_ComposeAttachFolderView* view_;
  Widget box_ = nullptr;
  Widget option_ = nullptr;
  Widget autoDetect_ = nullptr;
  Widget binary_ = nullptr;
};

class VOR_ComposeAttachFolderView : public VOR_MNView {
 public:
  VOR_ComposeAttachFolderView(VOR_Component* topComponent, VOR_View* parentView, MSG_Pane* pane, ViewContext* context);
  ~VOR_ComposeAttachFolderView() override;

  void manage() override;
  void unmanage() override;
  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  virtual void createWidgets(Widget parent);
  virtual void selectionChanged();

  // Items beginning with "/" are local paths; preChecked skips canAttach,
  // the pane update and bringing the tab to the front.
  bool addAttachments(const char* const* items, int count, bool preChecked, bool binary);
  bool addAttachment(const char* item, bool preChecked, bool binary);
  void removeAttachment(int index);
  void loadFromPane();
  void syncPane();
  void setTabActive(bool active);
  void scrollToAttachment(int index);

  int attachmentCount() const { return count_; }
  const MSG_AttachmentSpec& attachment(int i) const { return attachments_[i]; }
  VOR_ComposeAttachPanel* panel() const { return panel_; }
  VOR_ComposeAttachFileDialog* fileDialog() const { return fileDialog_; }
  VOR_ComposeAttachLocationDialog* locationDialog() const { return locationDialog_; }
  VOR_PopupMenu* popupMenu() const { return popup_; }
  bool tabActive() const { return tabActive_; }
  void showError(const char* text);

 private:
  static void PopupPress(Widget, XtPointer closure, XEvent* event, Boolean*);
  void showPopupAt(XEvent* event);
  void watchForPopup(Widget w);

  MSG_AttachmentSpec attachments_[kVorMaxAttachments + 1] = {};
  int count_ = 0;
  VOR_ComposeAttachPanel* panel_ = nullptr;
  VOR_ComposeAttachLocationDialog* locationDialog_ = nullptr;
  VOR_ComposeAttachFileDialog* fileDialog_ = nullptr;
  VOR_PopupMenu* popup_ = nullptr;
  bool loadedFromPane_ = false;
  bool tabActive_ = false;
};
