// Command names and command objects. Every user action names a command by
// an interned string, so the front end compares names by pointer. A command
// object answers the questions a menu or toolbar asks about one command and
// runs it, with a view or with a frame.
#pragma once

#include <initializer_list>

#include <X11/Intrinsic.h>

struct ViewContext;
class VOR_View;
class VOR_Frame;

// Null for null; the built-in table's entry for its names; otherwise one
// heap copy per spelling, kept for the whole run.
const char* VOR_CommandNameIntern(const char* name);
// Whether a command (interned or not) is the one of that name; null is none.
bool VOR_CommandIs(const char* command, const char* name);
bool VOR_CommandIsOneOf(const char* command, std::initializer_list<const char*> names);
// The command of the first alias row whose word matches without regard to
// case, else the interned word itself (remote control and older words).
const char* VOR_CommandNameForAlias(const char* word);
// The built-in table, in strcmp order.
int VOR_CommandNameCount();
const char* VOR_CommandNameAt(int index);

// How a command was invoked; built on the caller's stack.
struct VOR_CommandRequest {
  enum { Action = 1, Callback = 2, Remote = 3 };
  VOR_CommandRequest(int origin, Widget widget, XEvent* event = nullptr, char** params = nullptr, Cardinal count = 0);
  VOR_CommandRequest(const VOR_CommandRequest&) = delete;
  VOR_CommandRequest& operator=(const VOR_CommandRequest&) = delete;

  int origin;
  Widget widget;
  XEvent* event;  // the caller's, or &embeddedEvent
  char** params;
  Cardinal* paramCount;  // points at count
  Cardinal count;
  XAnyEvent embeddedEvent;
};

// No virtual destructor: command objects live for the whole run.
class VOR_AbstractCommand {
 public:
  virtual const char* getId() = 0;
  virtual const char* getName() = 0;
  virtual bool hasParameterList() { return false; }
  virtual bool isSlow() { return true; }

  virtual bool isEnabled(VOR_View* view, VOR_CommandRequest* request) = 0;
  virtual bool isSelected(VOR_View* view, VOR_CommandRequest* request) = 0;
  virtual bool isDeterminate(VOR_View* view, VOR_CommandRequest* request) = 0;
  virtual char** getParams(VOR_View* view, VOR_CommandRequest* request) = 0;
  virtual int getParamCount(VOR_View* view, VOR_CommandRequest* request) = 0;
  virtual void setParams(VOR_View* view, VOR_CommandRequest* request, char** params) = 0;
  virtual char* getLabel(VOR_View* view, VOR_CommandRequest* request) = 0;
  virtual char* getTipString(VOR_View* view, VOR_CommandRequest* request) = 0;
  virtual char* getDocString(VOR_View* view, VOR_CommandRequest* request) = 0;
  virtual void doCommand(VOR_View* view, VOR_CommandRequest* request) = 0;

  virtual bool isEnabled(VOR_Frame* frame, VOR_CommandRequest* request) = 0;
  virtual bool isSelected(VOR_Frame* frame, VOR_CommandRequest* request) = 0;
  virtual bool isDeterminate(VOR_Frame* frame, VOR_CommandRequest* request) = 0;
  virtual char** getParams(VOR_Frame* frame, VOR_CommandRequest* request) = 0;
  virtual int getParamCount(VOR_Frame* frame, VOR_CommandRequest* request) = 0;
  virtual void setParams(VOR_Frame* frame, VOR_CommandRequest* request, char** params) = 0;
  virtual char* getLabel(VOR_Frame* frame, VOR_CommandRequest* request) = 0;
  virtual char* getTipString(VOR_Frame* frame, VOR_CommandRequest* request) = 0;
  virtual char* getDocString(VOR_Frame* frame, VOR_CommandRequest* request) = 0;
  virtual void doCommand(VOR_Frame* frame, VOR_CommandRequest* request) = 0;

 protected:
  explicit VOR_AbstractCommand(const char* id) : id_(VOR_CommandNameIntern(id)) {}
  ~VOR_AbstractCommand() = default;
  const char* id_;
};

class VOR_Command : public VOR_AbstractCommand {
 public:
  explicit VOR_Command(const char* id) : VOR_AbstractCommand(id) {}
  const char* getId() override { return id_; }
  const char* getName() override { return id_; }
  bool isEnabled(VOR_View*, VOR_CommandRequest*) override { return true; }
  bool isSelected(VOR_View*, VOR_CommandRequest*) override { return false; }
  bool isDeterminate(VOR_View*, VOR_CommandRequest*) override { return true; }
  char** getParams(VOR_View*, VOR_CommandRequest*) override { return nullptr; }
  int getParamCount(VOR_View*, VOR_CommandRequest*) override { return 0; }
  void setParams(VOR_View*, VOR_CommandRequest*, char**) override {}
  char* getLabel(VOR_View*, VOR_CommandRequest*) override { return nullptr; }
  char* getTipString(VOR_View*, VOR_CommandRequest*) override { return nullptr; }
  char* getDocString(VOR_View*, VOR_CommandRequest*) override { return nullptr; }
  bool isEnabled(VOR_Frame*, VOR_CommandRequest*) override { return true; }
  bool isSelected(VOR_Frame*, VOR_CommandRequest*) override { return false; }
  bool isDeterminate(VOR_Frame*, VOR_CommandRequest*) override { return true; }
  char** getParams(VOR_Frame*, VOR_CommandRequest*) override { return nullptr; }
  int getParamCount(VOR_Frame*, VOR_CommandRequest*) override { return 0; }
  void setParams(VOR_Frame*, VOR_CommandRequest*, char**) override {}
  char* getLabel(VOR_Frame*, VOR_CommandRequest*) override { return nullptr; }
  char* getTipString(VOR_Frame*, VOR_CommandRequest*) override { return nullptr; }
  char* getDocString(VOR_Frame*, VOR_CommandRequest*) override { return nullptr; }
  using VOR_AbstractCommand::doCommand;

 protected:
  ~VOR_Command() = default;
};

// Implemented with a view: the frame questions go to the frame's main view's
// view for this command.
class VOR_ViewCommand : public VOR_Command {
 public:
  explicit VOR_ViewCommand(const char* id) : VOR_Command(id) {}
  using VOR_Command::doCommand;
  using VOR_Command::getDocString;
  using VOR_Command::getLabel;
  using VOR_Command::getParamCount;
  using VOR_Command::getParams;
  using VOR_Command::getTipString;
  using VOR_Command::isDeterminate;
  using VOR_Command::isEnabled;
  using VOR_Command::isSelected;
  using VOR_Command::setParams;
  bool isEnabled(VOR_Frame* f, VOR_CommandRequest* r) override;
  bool isSelected(VOR_Frame* f, VOR_CommandRequest* r) override;
  bool isDeterminate(VOR_Frame* f, VOR_CommandRequest* r) override;
  char** getParams(VOR_Frame* f, VOR_CommandRequest* r) override;
  int getParamCount(VOR_Frame* f, VOR_CommandRequest* r) override;
  void setParams(VOR_Frame* f, VOR_CommandRequest* r, char** p) override;
  char* getLabel(VOR_Frame* f, VOR_CommandRequest* r) override;
  char* getTipString(VOR_Frame* f, VOR_CommandRequest* r) override;
  char* getDocString(VOR_Frame* f, VOR_CommandRequest* r) override;
  void doCommand(VOR_Frame* f, VOR_CommandRequest* r) override;

 protected:
  ~VOR_ViewCommand() = default;
  VOR_View* viewOf(VOR_Frame* frame);
};

// Implemented with a frame: the view questions go to the frame of the
// view's context.
class VOR_FrameCommand : public VOR_Command {
 public:
  explicit VOR_FrameCommand(const char* id) : VOR_Command(id) {}
  using VOR_Command::doCommand;
  using VOR_Command::getDocString;
  using VOR_Command::getLabel;
  using VOR_Command::getParamCount;
  using VOR_Command::getParams;
  using VOR_Command::getTipString;
  using VOR_Command::isDeterminate;
  using VOR_Command::isEnabled;
  using VOR_Command::isSelected;
  using VOR_Command::setParams;
  bool isEnabled(VOR_View* v, VOR_CommandRequest* r) override;
  bool isSelected(VOR_View* v, VOR_CommandRequest* r) override;
  bool isDeterminate(VOR_View* v, VOR_CommandRequest* r) override;
  char** getParams(VOR_View* v, VOR_CommandRequest* r) override;
  int getParamCount(VOR_View* v, VOR_CommandRequest* r) override;
  void setParams(VOR_View* v, VOR_CommandRequest* r, char** p) override;
  char* getLabel(VOR_View* v, VOR_CommandRequest* r) override;
  char* getTipString(VOR_View* v, VOR_CommandRequest* r) override;
  char* getDocString(VOR_View* v, VOR_CommandRequest* r) override;
  void doCommand(VOR_View* v, VOR_CommandRequest* r) override;

 protected:
  ~VOR_FrameCommand() = default;
  VOR_Frame* frameOf(VOR_View* view);
};

// "objectIs": runs the sub-command of the group whose type matches the type
// of the object under the pointer.
class VOR_ObjectIsCommand : public VOR_ViewCommand {
 public:
  VOR_ObjectIsCommand() : VOR_ViewCommand("objectIs") {}
  using VOR_ViewCommand::doCommand;
  void doCommand(VOR_View* view, VOR_CommandRequest* request) override;
  virtual const char* getObjectType(VOR_View* view) = 0;

 protected:
  ~VOR_ObjectIsCommand() = default;
};

// Scans "type { word ... }" groups for the first whose type equals type
// without regard to case, is not empty and is closed; true with the index
// of its first word and the number of words.
bool VOR_ObjectIsFindGroup(char* const* params, int count, const char* type, int* first, int* words);

struct VOR_CommandList {
  VOR_CommandList* next;
  VOR_AbstractCommand* command;
};
void addCommand(VOR_CommandList** head, VOR_AbstractCommand* command);
VOR_AbstractCommand* findCommand(VOR_CommandList* head, const char* id);

// "Syntax error in action handler: name(p1,p2)" as an alert on the context.
void reportCommandSyntaxError(VOR_View* view, VOR_AbstractCommand* command, VOR_CommandRequest* request);
void reportCommandSyntaxError(VOR_Frame* frame, VOR_AbstractCommand* command, VOR_CommandRequest* request);
// The alert text (tests).
void VOR_CommandSyntaxErrorText(VOR_AbstractCommand* command, VOR_CommandRequest* request, char* out, size_t size);

namespace Command {
extern const char* commandArmedCallback;
extern const char* commandDispatchedCallback;
extern const char* commandDisarmedCallback;
extern const char* doCommandCallback;
}  // namespace Command

// What commands need of frames until the frame classes exist.
VOR_Frame* VOR_FrameForContext(ViewContext* context);
VOR_View* fe_FrameMainView(VOR_Frame* frame);
ViewContext* fe_FrameContext(VOR_Frame* frame);
