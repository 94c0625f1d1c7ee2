// Import and export behind the front end's file dialog. Kept apart from the
// stepped entries so that programs linking the model without a front end
// need no dialog.
#include <cstdlib>

#include "addrbook/model/abimport.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"

namespace {
struct Closure {
  ab_Store* store;
  ab_Env* ev;
  bool exporting;
};

void Chosen(ViewContext*, char* path, void* data) {
  auto* c = static_cast<Closure*>(data);
  if (!c || !c->store || !c->ev || !c->store->IsOpenObject() || !c->ev->IsOpenObject()) {
    if (ab_Env* top = ab_Env::TopEnv()) top->NewModelFault(ab_Fault_kBadDialogClosure);
    std::free(path);
    return;
  }
  if (c->exporting) AB_Store_ExportFileNamed(c->store, c->ev->AsHandle(), path);
  else AB_Store_ImportFileNamed(c->store, c->ev->AsHandle(), path);
  std::free(path);
}
}  // namespace

void AB_Store_ChooseImportFile(ab_Store* store, AB_Env ev, ViewContext* context) {
  Closure c{store, ab_Env::FromHandle(ev), false};
  FE_BrowseForFile(context, FE_MessageText(14636), nullptr, true, false, Chosen, &c);
}

void AB_Store_ChooseExportFile(ab_Store* store, AB_Env ev, ViewContext* context) {
  Closure c{store, ab_Env::FromHandle(ev), true};
  FE_BrowseForFile(context, FE_MessageText(14637), nullptr, false, false, Chosen, &c);
}
