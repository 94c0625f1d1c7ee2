// What the composition window asks of a message body editor: VOR_Editable,
// which the plain-text body and the HTML editor view both implement, and
// the HTML editor view's entries the composition window drives (made
// through fe_NewEditorBody, runtime/frontend/feeditorwin.h, so a window
// never names the editor's classes).
#pragma once

#include <cstdint>

#include <X11/Intrinsic.h>

#include "runtime/frontend/feeditorwin.h"

struct ViewContext;
class VOR_Component;
class VOR_View;
class VOR_AbstractCommand;
class VOR_Frame;
class VOR_Toolbox;
class VOR_ToolboxItem;

class VOR_Editable {
 public:
  virtual ~VOR_Editable() = default;
  virtual int query() { return 0; }
  // Inserts at the caret; with leaveCursorAtStart the caret stays in front.
  virtual void insertText(const char* text, bool leaveCursorAtStart, bool html) = 0;
  // The body to send (new text the caller frees with freeMessageBody).
  virtual void getMessageBody(char** body, int32_t* length, int32_t* flags) = 0;
  virtual void freeMessageBody(char* body) = 0;
  virtual bool isModified() = 0;
};

// The HTML body of a composition window as the composition view drives it.
class VOR_HtmlBody : public VOR_Editable {
 public:
  // The view's own widget and its editor command for a name (null: none).
  virtual Widget mainWidget() = 0;
  virtual VOR_AbstractCommand* findCommand(const char* name) = 0;
  // Loads an address ("about:editfilenew" for the empty document).
  virtual void loadAddress(const char* address) = 0;
  virtual void moveToDocumentStart() = 0;
  virtual void moveToDocumentEnd() = 0;
  virtual void setUnmodified() = 0;
  // Shows or hides the caret as the composition window moves the keyboard
  // focus between the body and its text fields.
  virtual void setFocused(bool) {}
  // The editor's formatting toolbar in the toolbox (null: the body has none).
  virtual VOR_ToolboxItem* makeFormatToolbar(VOR_Frame*, VOR_Toolbox*) { return nullptr; }
};
