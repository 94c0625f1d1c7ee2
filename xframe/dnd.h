// Drag and drop: drag sources and drop sites that attach to an existing
// widget and speak Motif drag and drop. The desktop layer adds the file
// manager's targets (_SGI_ICON, _SGI_ICON_TYPE, SGI_FILE, FILE_NAME,
// _SGI_URL); the Corvanis layer adds _CORVANIS_URL and the URL files of
// xframe/desktop.h. Concrete sources and sites override the hooks. Format-32
// data (TARGETS) are arrays of Atom. Main thread only.
#pragma once

#include <string>
#include <vector>

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

class VOR_URLDesktopType;

// Motif's operation bits.
enum { VOR_DragMove = 1, VOR_DragCopy = 2, VOR_DragLink = 4 };

// A drag icon: a bitmap and a mask of the same size (rows padded to bytes,
// least significant bit first).
struct VOR_DragIconData {
  int width, height;
  const unsigned char* bits;
  const unsigned char* mask;
};

// The atoms, interned once on the first display a source or site meets.
struct VOR_DragAtoms {
  Atom targets, deleteAtom, multiple, timestamp, null, sgiIcon, sgiIconType, sgiFile, fileName, corvanisURL, sgiURL;
};
const VOR_DragAtoms& VOR_DndAtoms();
// The host name up to its first ".", "localhost" when it cannot be read.
const char* VOR_DndHostName();
// The shell of the window whose in-program drag runs, or null.
Widget VOR_CurrentDragShell();

// Readers of what the desktop drops, apart from any display.
// _SGI_URL: the text after SRC=" up to the next quote, and after TITLE=" up
// to the next unescaped quote; false when a part is missing.
void VOR_ParseDesktopURL(const char* data, size_t length, std::string* url, bool* haveURL, std::string* title,
                         bool* haveTitle);
// SGI_FILE and FILE_NAME: the non-empty NUL-separated names that are no
// URLs (of the first 200 items).
std::vector<std::string> VOR_ParseFileNames(const char* data, size_t length);
// _SGI_ICON: the names of the records of the host (of the first 200).
std::vector<std::string> VOR_ParseIconRecords(const char* data, size_t length, const char* host);

class VOR_DragBase {
 public:
  explicit VOR_DragBase(Widget widget);
  VOR_DragBase(const VOR_DragBase&) = delete;
  VOR_DragBase& operator=(const VOR_DragBase&) = delete;
  virtual ~VOR_DragBase();

  virtual bool dragStart(int x, int y);
  virtual void targets();
  virtual void operations();
  virtual char* getTargetData(Atom target);  // XtMalloc'ed
  virtual void deleteTarget() {}
  virtual bool isFileTarget(Atom) { return false; }
  virtual void getFileTargetData(Atom, char** value, unsigned long* length);
  virtual void dragComplete() {}
  virtual void buttonPressed(XEvent* event);
  virtual void cleanupDrag();

  void setIconForType(const char* type);
  void setIcon(const VOR_DragIconData* icon);
  // The answer the drag context's conversion gives for a target: false when
  // the target has no data; the value is XtMalloc'ed.
  bool convertTarget(Atom target, Atom* type, XtPointer* value, unsigned long* length, int* format);

  Widget widget() const { return widget_; }
  bool dragStarted() const { return dragStarted_; }
  int threshold() const { return threshold_; }
  void setThreshold(int pixels) { threshold_ = pixels; }
  const Atom* targetList() const { return targets_; }
  int numTargets() const { return numTargets_; }
  int operationBits() const { return operations_; }
  const VOR_DragIconData* icon() const { return iconData_; }

  static const char* typeForURL(const char* url);
  static bool isLocalFileURL(const char* url);

 protected:
  void setTargets(const Atom* atoms, int count);
  void startDrag();
  bool motion(XEvent* event);

  Widget widget_;
  int threshold_ = 4;
  bool dragStarted_ = false;
  bool dragEnded_ = false;  // cleanupDrag ran since the last start
  bool buttonDown_ = false;
  int startX_ = 0, startY_ = 0, currentX_ = 0, currentY_ = 0;
  bool allowLink_ = false;
  Widget dragWidget_ = nullptr;
  Widget dragContext_ = nullptr;
  Widget dragIcon_ = nullptr;
  XButtonEvent pressEvent_{};
  Atom* targets_ = nullptr;
  int numTargets_ = 0;
  int operations_ = 0;
  const VOR_DragIconData* iconData_;
  Pixmap iconPixmap_ = None, iconMask_ = None;
  XtCallbackRec contextCallbacks_[8][2] = {};

 private:
  void freeIconPixmaps();
  static void PressHandler(Widget, XtPointer closure, XEvent* event, Boolean*);
  static void MotionHandler(Widget, XtPointer closure, XEvent* event, Boolean* dispatch);
  static void WidgetDestroyed(Widget, XtPointer closure, XtPointer);
  static Boolean Convert(Widget, Atom*, Atom* target, Atom* type, XtPointer* value, unsigned long* length, int* format);
  static void ContextCallback(Widget, XtPointer closure, XtPointer call);
};

class VOR_DragDesktop : public VOR_DragBase {
 public:
  explicit VOR_DragDesktop(Widget widget) : VOR_DragBase(widget) {}
  bool isFileTarget(Atom target) override;
  void getFileTargetData(Atom target, char** value, unsigned long* length) override;
  void cleanupDrag() override;
  // Names of files that stand for the data of the target (malloc'ed list
  // of malloc'ed names, null entries skipped).
  virtual void getDragFiles(Atom target, char*** files, int* count);
  virtual const char* iconTypeName(Atom target);

 protected:
  // Puts the desktop's four file targets before STRING (or at the end).
  void addDesktopTargets(Atom desktopTarget);
  Atom desktopTarget_ = 0;
};

class VOR_DragCorvanis : public VOR_DragDesktop {
 public:
  explicit VOR_DragCorvanis(Widget widget) : VOR_DragDesktop(widget) {}
  ~VOR_DragCorvanis() override;
  void cleanupDrag() override;
  void getDragFiles(Atom target, char*** files, int* count) override;
  const char* iconTypeName(Atom target) override;
  const VOR_URLDesktopType* desktopFiles() const { return desktopFiles_; }

 protected:
  VOR_URLDesktopType* desktopFiles_ = nullptr;
};

class VOR_DropBase {
 public:
  explicit VOR_DropBase(Widget widget);
  VOR_DropBase(const VOR_DropBase&) = delete;
  VOR_DropBase& operator=(const VOR_DropBase&) = delete;
  virtual ~VOR_DropBase();

  virtual void operations();
  virtual void targets();
  virtual void dragIn() {}
  virtual void dragOut() {}
  virtual void dragMotion() {}
  virtual void operationChanged() {}
  virtual Atom acceptDrop(unsigned operation, const Atom* offered, int count);
  virtual void dropComplete() {}
  virtual void freeTargets();
  virtual bool processTargets(Atom* types, char** values, int count);
  virtual bool isFileTarget(Atom) { return false; }
  virtual bool processFileTarget(Atom, const char*, unsigned long) { return false; }

  void enable();
  void disable();
  void update();
  void update(ArgList args, Cardinal count);

  Widget widget() const { return widget_; }
  const Atom* targetList() const { return targets_; }
  int numTargets() const { return numTargets_; }
  int operationBits() const { return operations_; }
  int dropX() const { return dropX_; }
  int dropY() const { return dropY_; }

 protected:
  void setTargets(const Atom* atoms, int count);

  Widget widget_;
  int operations_ = VOR_DragMove | VOR_DragCopy;
  Atom* targets_ = nullptr;
  int numTargets_ = 0;
  XtCallbackRec transferDoneCallbacks_[2];
  Atom dropTarget_ = 0;
  int dropX_ = 0, dropY_ = 0;

 private:
  static void DragProc(Widget w, XtPointer, XtPointer call);
  static void DropProc(Widget w, XtPointer, XtPointer call);
  static void TransferProc(Widget w, XtPointer closure, Atom*, Atom* type, XtPointer value, unsigned long* length,
                           int* format);
  static void TransferDone(Widget, XtPointer closure, XtPointer);
};

class VOR_DropDesktop : public VOR_DropBase {
 public:
  explicit VOR_DropDesktop(Widget widget) : VOR_DropBase(widget) {}
  bool isFileTarget(Atom target) override;
  bool processFileTarget(Atom target, const char* data, unsigned long length) override;
  virtual bool processURLTarget(const char* title, const char* url);
  virtual bool processFileList(char** files, int count);

 protected:
  // Puts _SGI_URL, _SGI_ICON, SGI_FILE, FILE_NAME and TARGETS before STRING
  // (or at the end).
  void addDesktopImportTargets();
};

class VOR_DropCorvanis : public VOR_DropDesktop {
 public:
  explicit VOR_DropCorvanis(Widget widget) : VOR_DropDesktop(widget) {}
  bool processURLTarget(const char* title, const char* url) override;
  bool processFileList(char** files, int count) override;
};
