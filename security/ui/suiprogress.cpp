// The search progress dialog: a raw page whose own script moves the bar
// and whose form answers Cancel; closing it, however it happens, calls the
// caller back after the window is gone.
#include "security/ui/suiprogress.h"

#include "docscript/lkorigin.h"
#include "docscript/lkscript.h"
#include "net/netscript.h"
#include "security/ui/suihtmldlg.h"

namespace {

struct Progress {
  void (*close)(void*);
  void* argument;
};

void AfterClose(void* arg) {
  auto* p = static_cast<Progress*>(arg);
  if (p->close) p->close(p->argument);
  delete p;
}

int32_t ProgressReply(HtmlDialogState*, char**, int32_t, int32_t) { return 0; }

void Ignore(void*, char*, int32_t, char*, char*, bool) {}

}  // namespace

HtmlDialogState* SUI_ShowSearchProgress(const char* initText, ViewContext* window, void (*closeCallback)(void*),
                                        void* argument) {
  HtmlDialogTemplate* t = HDLG_CreateTemplate(17021);
  if (!t) return nullptr;
  HDLG_SetArg(t, 1, SUI_HtmlEscape(initText ? initText : "").c_str());
  static const HtmlDialogDescriptor kProgress = {kHtmlDialogCancel, ProgressReply, 400, 150};
  auto* p = new Progress{closeCallback, argument};
  HtmlDialogState* state = HDLG_ShowRaw(window, &kProgress, 16759, t, 0, p);
  HDLG_DeleteTemplate(t);
  if (!state) {
    delete p;
    return nullptr;
  }
  HDLG_SetAfterClose(state, AfterClose, p);
  return state;
}

bool SUI_CloseScriptedDialog(ViewContext* dialogWindow) {
  if (!dialogWindow) return false;
  LkEvalRequest request{9, lk_NewScriptPrincipals(nullptr, nullptr, "about:security")};
  request.context = dialogWindow;
  request.wantsResult = false;
  return lk_PostScriptEvaluation(dialogWindow, "closeit()", &request, nullptr, Ignore);
}
