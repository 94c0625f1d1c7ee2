// Views: content areas that nest. Command questions travel down the tree to
// the first subview that claims the command.
#pragma once

#include "runtime/viewcontext.h"
#include "xframe/component.h"

struct ViewContext;
class VOR_AbstractCommand;
struct VOR_CommandRequest;

class VOR_View : public VOR_Component {
 public:
  VOR_View(VOR_Component* topComponent, VOR_View* parentView, ViewContext* context);
  // Deletes the subviews.
  ~VOR_View() override;

  Pixel foregroundPixel() override;
  Pixel backgroundPixel() override;
  Pixel topShadowPixel() override;
  Pixel bottomShadowPixel() override;
  const char* commandDocString(const char*) override { return nullptr; }
  const char* commandTipString(const char*) override { return nullptr; }
  int kind() override { return 1; }
  const char* className() override { return "VOR_View::className"; }

  virtual void allConnectionsComplete(void* callData);
  virtual VOR_View* viewForWidget(Widget widget);
  virtual bool commandEnabled(const char* command, void* callData, VOR_CommandRequest* request);
  virtual void runCommand(const char* command, void* callData, VOR_CommandRequest* request);
  virtual bool knowsCommand(const char* command, void* callData, VOR_CommandRequest* request);
  virtual char* commandLabel(const char* command, void* callData, VOR_CommandRequest* request);
  virtual bool commandChecked(const char* command, void* callData, VOR_CommandRequest* request);
  virtual VOR_AbstractCommand* findCommand(const char* id);
  virtual VOR_View* viewForCommand(VOR_AbstractCommand* command);
  virtual void setScrollbarsActive(bool active);
  virtual bool scrollbarsActive();
  virtual void addSubview(VOR_View* view);
  virtual bool hasFocusedFrameCell();

  VOR_View* parentView() const { return parent_; }
  void setParentView(VOR_View* view) { parent_ = view; }
  ViewContext* browserContext() const { return context_; }
  int subviewCount() const { return count_; }
  VOR_View* subviewAt(int i) const { return i >= 0 && i < count_ ? subviews_[i] : nullptr; }

  static const char* chromeNeedsUpdating;
  static const char* commandNeedsUpdating;
  static const char* statusNeedsUpdating;
  static const char* statusNeedsUpdatingMidTruncated;
  static const char* allConnectionsCompleteCallback;

 protected:
  ViewContext* context_;
  VOR_View** subviews_;
  int count_ = 0;
  int capacity_ = 1;
  bool scrollbars_ = true;
  VOR_View* parent_;

 private:
  VOR_View* firstKnowing(const char* command, void* callData, VOR_CommandRequest* request);
};

// What views need of the network library until the frame layer exists:
// stopping loads, and the about page (whether loads run in the context or
// its frame cells is the shell's fe_ContextTreeActive, runtime/frontend/feshell.h).
void fe_StopContextLoads(ViewContext* context);
void fe_ShowAboutPage(ViewContext* context);
