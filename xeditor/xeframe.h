// The editor window: a frame of type 2 (context kind 17) whose main view is
// the editor view, with the editor's menubar, the navigation toolbar and
// the formatting toolbar. The view's command objects do everything to the
// document; the frame answers only for its toolbar and preferences
// commands. Main thread.
#pragma once

#include "xcompose/xceditable.h"
#include "xframe/frame.h"
#include "xframe/htmlview.h"
#include "xframe/toolbox.h"

class VOR_EditorToolbar;
struct URLRecord;

class VOR_EditorView : public VOR_HTMLView, public VOR_HtmlBody {
 public:
  VOR_EditorView(VOR_Component* topComponent, Widget parent, VOR_View* parentView, ViewContext* context);
  ~VOR_EditorView() override;

  const char* className() override { return "VOR_EditorView::className"; }
  VOR_AbstractCommand* findCommand(const char* id) override;
  VOR_View* viewForCommand(VOR_AbstractCommand*) override { return this; }
  // As the body of a composition window the view is a subview, asked
  // through these rather than through its frame's command lookup.
  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool commandChecked(const char* command, void* callData, VOR_CommandRequest* request) override;
  char* commandLabel(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;

  // VOR_HtmlBody
  Widget mainWidget() override { return VOR_Component::mainWidget(); }
  void insertText(const char* text, bool leaveCursorAtStart, bool html) override;
  void getMessageBody(char** body, int32_t* length, int32_t* flags) override;
  void freeMessageBody(char* body) override;
  bool isModified() override;
  void loadAddress(const char* address) override;
  void moveToDocumentStart() override;
  void moveToDocumentEnd() override;
  void setUnmodified() override;
  VOR_ToolboxItem* makeFormatToolbar(VOR_Frame* frame, VOR_Toolbox* toolbox) override;
  void setFocused(bool focused) override;
};

class VOR_EditorFrame : public VOR_Frame {
 public:
  VOR_EditorFrame(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome);
  ~VOR_EditorFrame() override;

  const char* className() override { return "VOR_EditorFrame::className"; }
  ViewContext* getContext() override;
  bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) override;
  void runCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) override;
  char* commandLabel(const char* command, void* callData, VOR_CommandRequest* request) override;
  bool commandChecked(const char* command, void* callData, VOR_CommandRequest* request) override;
  VOR_AbstractCommand* findCommand(const char* id) override;
  bool isOkToClose() override;
  void doClose() override;
  void toolbarSnapped(void* item) override;
  void toolbarClosed(void* item) override;
  void toolbarOpened(void* item) override;

  virtual int getURL(URLRecord* url, bool noInterrupt);
  virtual void restoreToolbarState();

  VOR_EditorView* editorView() const { return view_ ? static_cast<VOR_EditorView*>(view_) : nullptr; }
  VOR_ToolboxItem* formatToolbar() const { return formatToolbar_; }

 private:
  void toolbarToggled(VOR_ToolboxItem* item);
  VOR_ToolboxItem* formatToolbar_ = nullptr;
  bool closing_ = false;
};

// The frame's menubar, as the compose window patches its own from it.
VOR_MenuItemSpec* fe_EditorMenubarSpec();
