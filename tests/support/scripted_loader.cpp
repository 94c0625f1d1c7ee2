/*
 * Stands in for the window that loads URLs: TestOpenURLInContext notes each address, then refuses
 * the start, ends it at once with an error, or queues it until FinishNext. The queue, the address
 * list and the planned answers are shared by the whole process, so they carry over between tests
 * until Reset. Each queued load owns one reference to its record, which FinishNext or Reset gives
 * back.
 */
#include "tests/support/scripted_loader.h"

#include <cstdlib>
#include <cstring>

#include "net/neturl.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"

namespace scripted_loader {

namespace {
int startResult = 0;
int32_t failStatus = 0;
std::string failText;
}  // namespace

std::vector<Load>& Pending() {
  static std::vector<Load> pending;
  return pending;
}

std::vector<std::string>& Started() {
  static std::vector<std::string> started;
  return started;
}

void SetStartResult(int result) { startResult = result; }

void FailNextAtOnce(int32_t status, const char* errorText) {
  failStatus = status;
  failText = errorText ? errorText : "";
}

bool FinishNext(int32_t status) {
  if (Pending().empty()) return false;
  Load load = Pending().front();
  // Off the queue before its routine runs, so a load started by that routine queues up behind the
  // others.
  Pending().erase(Pending().begin());
  if (NetExitRoutine pre = load.record->preExitRoutine) {
    load.record->preExitRoutine = nullptr;
    pre(load.record, status, load.context);
  }
  // As the window's own exit does.
  NET_ReleaseURLRecord(load.record);
  return true;
}

void Reset() {
  // Dropped loads never run their pre-exit routines.
  for (Load& load : Pending()) NET_ReleaseURLRecord(load.record);
  Pending().clear();
  Started().clear();
  startResult = 0;
  failStatus = 0;
}

}  // namespace scripted_loader

static int TestOpenURLInContext(ViewContext* context, URLRecord* record) {
  using namespace scripted_loader;
  Started().push_back(record->address ? record->address : "");
  // A refusal leaves a planned failure in place for a later start.
  if (startResult < 0) return startResult;
  if (failStatus < 0) {
    int32_t status = failStatus;
    // Cleared first, so a load that the routine starts is queued normally.
    failStatus = 0;
    free(record->errorText);
    record->errorText = strdup(failText.c_str());
    if (NetExitRoutine pre = record->preExitRoutine) {
      record->preExitRoutine = nullptr;
      pre(record, status, context);
    }
    FE_ShowAlert(context, record->errorText);
    return status;
  }
  // As the window does, the load holds a reference of its own.
  Pending().push_back(Load{NET_RetainURLRecord(record), context, record->address ? record->address : ""});
  return 0;
}

void scripted_loader::Install() {
  FE_WindowOps ops = {};
  ops.openURLInContext = TestOpenURLInContext;
  FE_InstallWindowOps(ops);
}

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] { scripted_loader::Install(); });
