// The composition window: VOR_ComposeFrame (the top-level window of one
// mail message or news posting, which decides when it may close), its
// VOR_ComposeView (subject line, priority menu, the collapsible address area
// and the body, and the send and save commands against the composition
// pane) and VOR_ComposeFolderView (the address, attachment and option tabs).
// The view owns the composition pane while it lives; the pane's destructor
// reaches the frame through FE_ComposePaneDestroyed. Main thread only.
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>

#include "xframe/frame.h"
#include "xmail/xmview.h"

class MSG_CompositionFields;
class VOR_AddressFolderView;
class VOR_ComposeAttachFolderView;
class VOR_OptionFolderView;
class VOR_TextEditorView;
class VOR_HtmlBody;
class VOR_AbstractCommand;
class VOR_Toolbox;
class VOR_ToolboxItem;
class VOR_Editable;
struct VOR_DeferredAction;

class VOR_ComposeFolderView : public VOR_MNView {
 public:
  VOR_ComposeFolderView(VOR_Component* topComponent, VOR_View* parentView, MSG_Pane* pane, ViewContext* context);

  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  char* commandLabel(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool commandChecked(const char* command, void* callData, VOR_CommandRequest* request) override;

  void createTabs(Widget parent);
  int commitAddresses(VOR_DeferredAction* deferred);
  VOR_AddressFolderView* addressView() const { return addressView_; }
  VOR_OptionFolderView* optionView() const { return optionView_; }
  VOR_ComposeAttachFolderView* attachView() const { return attachView_; }
  Widget folder() const { return folder_; }
  int activeTab();

 private:
  static void TabChanged(Widget, XtPointer closure, XtPointer call);
  Widget folder_ = nullptr;
  VOR_AddressFolderView* addressView_ = nullptr;
  VOR_OptionFolderView* optionView_ = nullptr;
  VOR_ComposeAttachFolderView* attachView_ = nullptr;
};

class VOR_ComposeView : public VOR_MNView {
 public:
  VOR_ComposeView(VOR_Component* topComponent, Widget parent, ViewContext* context, ViewContext* parentContext,
                  MSG_CompositionFields* fields, const char* initialText, bool html);
  ~VOR_ComposeView() override;

  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  char* commandLabel(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool commandChecked(const char* command, void* callData, VOR_CommandRequest* request) override;
  void composeFieldsChanged() override;

  const char* viewName() { return "VOR_ComposeView"; }
  void startBody();
  void afterRealize();
  // One step of filling the HTML body, taken on each loaded document.
  void editorDocumentLoaded();
  bool bodyReady() const { return bodyReady_; }

  void getMessageBody(char** body, int32_t* length, int32_t* flags);
  void freeMessageBody(char* body);
  void insertText(const char* text, bool leaveCursorAtStart);
  bool isBodyModified();

  // False while the address view still completes a name: it runs the named
  // command (none for null) once it is done.
  bool commitAddresses(const char* command);
  bool prepareSend(const char* command);
  void setPriority(int priority);
  int priority() const { return priority_; }
  bool plainText() const { return plainText_; }
  bool queuedForLater() const { return queuedForLater_; }
  bool addressAreaShown() const { return addressAreaShown_; }

  VOR_ComposeFolderView* folderView() const { return folderView_; }
  VOR_TextEditorView* textView() const { return textView_; }
  Widget subjectField() const { return subject_; }
  Widget priorityMenu() const { return priorityOption_; }
  void refreshTitle();

 private:
  struct PendingCommand;
  void buildWidgets();
  VOR_Editable* body();
  void sendNow();
  void sendLater();
  void save(int32_t paneCommand);
  void saveAsFile();
  void handBodyToPane();
  // The subject field's text into the pane, in the window charset.
  void storeSubject();
  void insertInitialMaterial();
  void toggleAddressArea();
  static void PendingDone(void* closure, VOR_DeferredAction* action);
  static void QueueEnded(XtPointer closure, XtIntervalId*);
  static void QuoteInsert(void* closure, const char* text);
  static int QuoteChunk(void* data, const char* text);
  static void PriorityChosen(Widget w, XtPointer closure, XtPointer);
  static void SubjectChanged(Widget, XtPointer closure, XtPointer);
  static void SubjectFocus(Widget, XtPointer closure, XtPointer);
  static void SubjectLosingFocus(Widget, XtPointer closure, XtPointer);
  static void ArrowActivated(Widget, XtPointer closure, XtPointer);
  static void RealizeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void AddressesLeftHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void TabAfterSubjectHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);
  static void FocusNoticeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void* which, void* call);
  // The HTML body's keyboard focus against the text fields'.
  void watchEditorArea();
  // The focused or unfocused colour on the border around the HTML body.
  void showEditorBorder(bool focused);
  void buildFormatToolbar();
  void giveEditorFocus();
  void releaseEditorFocus();
  // The editor's command object for an edit command while it has the focus.
  VOR_AbstractCommand* editorCommand(const char* command);
  VOR_View* editorAsView();
  static void EditorAreaEvent(Widget, XtPointer closure, XEvent* event, Boolean*);
  static void ReleaseEditorFocusHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*);

  ViewContext* parentContext_;
  MSG_CompositionFields* fields_;
  VOR_ComposeFolderView* folderView_ = nullptr;
  VOR_TextEditorView* textView_ = nullptr;
  VOR_HtmlBody* editorView_ = nullptr;
  Widget paned_ = nullptr, lower_ = nullptr, subjectForm_ = nullptr, arrow_ = nullptr, subjectLabel_ = nullptr;
  Widget subject_ = nullptr, priorityOption_ = nullptr, priorityMenu_ = nullptr, bodyFrame_ = nullptr;
  Widget textFocus_ = nullptr, addressTextField_ = nullptr, addressTypeField_ = nullptr;
  Widget editorArea_ = nullptr;
  VOR_Toolbox* formatBox_ = nullptr;
  VOR_ToolboxItem* formatToolbar_ = nullptr;
  bool editorHasFocus_ = false, editorClickPending_ = false;
  bool plainText_ = true;
  bool addressAreaShown_ = true;
  bool updateTitleAsYouType_ = false;
  bool queuedForLater_ = false;
  bool awaitingQueue_ = false;
  XtIntervalId queueTimer_ = 0;
  bool bodyStarted_ = false;
  bool pendingBlankLoad_ = false, quoteStepDone_ = false, insertStepDone_ = false, bodyReady_ = false;
  bool initialTextUsed_ = false;
  int priority_ = 4;
  char* initialText_ = nullptr;
  PendingCommand* pending_ = nullptr;
};

class VOR_ComposeFrame : public VOR_Frame {
 public:
  VOR_ComposeFrame(Widget parent, WindowChrome* chrome, ViewContext* parentContext, MSG_CompositionFields* fields,
                   const char* initialText, bool html);
  ~VOR_ComposeFrame() override;

  const char* className() override { return "VOR_ComposeFrame::className"; }
  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  void allConnectionsComplete(void* callData) override;
  bool isOkToClose() override;
  void toolbarClosed(void* item) override;
  void toolbarOpened(void* item) override;

  virtual void startBody();
  MSG_Pane* compositionPane();
  void paneDestroyed();
  int securityStatus() override;
  bool sendFinished() const { return sendFinished_; }
  VOR_ComposeView* composeView() const { return view_compose_; }
  bool html() const { return html_; }

 private:
  VOR_ComposeView* view_compose_ = nullptr;
  bool sendFinished_ = false;
  bool html_ = false;
  bool explicitChrome_ = false;
  bool destroying_ = false;
};

// The three-way question of a window about to close with unsent text:
// 4 yes, 1 no, 2 cancel, 22 when the dialog was destroyed unanswered.
int fe_ComposeCloseQuestion(Widget parent);
// The composition frame of a context (or its top-level context), or null.
VOR_ComposeFrame* fe_ComposeFrameOf(ViewContext* context);
// The body of the context's composition window (new text) and its length;
// false without one.
bool fe_GetCompositionBody(ViewContext* context, char** body, int32_t* length, int32_t* flags);
void fe_UpdateSecurityOptions(ViewContext* context);
// The HTML editor finished loading a document of a composition context.
void fe_ComposeDocumentLoaded(ViewContext* context);
