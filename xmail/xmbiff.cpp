// The hidden new-mail window: a frame that is never shown, made by the
// frame factory for the notifier's context kind. A file of its own so that
// the factory takes it without the rest of the mail windows.
#include "runtime/viewcontext.h"
#include "xframe/frame.h"
#include "xmail/xmfront.h"

ViewContext* fe_MakeBiffFrame(Widget toplevel) {
  if (!toplevel) return nullptr;
  // Never shown: it only carries the context the new-mail check runs on.
  auto* frame =
      new VOR_Frame(VOR_FrameShellName(14), toplevel, nullptr, 14, nullptr, false, false, false, false, false);
  ViewContext* context = frame->getContext();
  if (context && context->feData) context->feData->shell = frame->shell();
  return context;
}
