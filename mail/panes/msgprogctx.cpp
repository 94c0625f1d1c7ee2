// The progress-only context: a ViewContext of kind 24 whose table reports
// the network library's progress to a bound progress window. The context
// is the first member of a record that also holds its own table and its
// progress counts, so the table's address tells a progress context apart.
#include "mail/panes/msgprogctx.h"

#include <cstdio>
#include <ctime>
#include <new>

#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feprogress.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_date.h"

namespace {

// Counts for one batch of overlapping transfers, kept from the first BeginGraph until the matching
// last EndGraph. The window is borrowed: nothing here destroys it, and with none bound the counts
// still advance.
struct ProgressRecord {
  FE_ProgressWindow* window = nullptr;
  int32_t connections = 0;
  bool lengthMissing = false;
  uint32_t total = 0;
  uint32_t done = 0;
  time_t startTime = 0;
};

// cx must stay the first member, because Of casts a ViewContext pointer straight to this type.
// cx.ops points at the ops member of the same object, so a copied or moved record would no longer
// be recognised.
struct ProgressContext {
  ViewContext cx{};
  ViewContextOps ops{};
  ProgressRecord record;
  bool confirms = true;
};

// Returns null unless the context uses the table inside its own record. The kind alone is not
// proof, so the table address is compared before any caller touches the record. Replacing cx->ops
// makes every function here treat the context as foreign, including MSG_FreeProgressContext.
ProgressContext* Of(ViewContext* cx) {
  if (!cx || cx->type != VC_MailProgress || !cx->ops) return nullptr;
  auto* pc = reinterpret_cast<ProgressContext*>(cx);
  return cx->ops == &pc->ops ? pc : nullptr;
}

void SetPercent(ViewContext* cx, int32_t percent) {
  ProgressContext* pc = Of(cx);
  if (!pc || !pc->record.window) return;
  uint32_t total = pc->record.total;
  // The window's range is 0 to total, so the percentage is turned back into that unit: total 1000
  // at 50 percent gives (50000 + 5) / 100 = 500. The 64-bit product matters for large totals, as
  // 100,000,000 times 50 does not fit in 32 bits.
  FE_ProgressWindowValue(pc->record.window,
                         static_cast<int32_t>((static_cast<uint64_t>(total) * percent + total / 200) / 100));
}

void ShowText(ViewContext* cx, const char* text) {
  ProgressContext* pc = Of(cx);
  if (pc && pc->record.window) FE_ProgressWindowLine2(pc->record.window, text);
}

void Alert(ViewContext*, const char* text) { FE_ShowAlert(nullptr, text); }
void RaiseBusy(ViewContext*) { fe_RaiseNetBusy(); }
void LowerBusy(ViewContext*) { fe_LowerNetBusy(); }

void BeginGraph(ViewContext* cx, URLRecord*, int32_t length) {
  ProgressContext* pc = Of(cx);
  if (!pc) return;
  ProgressRecord& r = pc->record;
  // Only the first open transfer starts the clock; later ones join the running batch and enlarge
  // its total.
  if (r.connections++ == 0) r.startTime = time(nullptr);
  // One unknown length makes the whole batch's total unreliable, so UpdateGraph then passes 0 as
  // the total to the status text until the batch ends.
  if (length <= 0) r.lengthMissing = true;
  else r.total += static_cast<uint32_t>(length);
  if (r.window) FE_ProgressWindowRange(r.window, 0, static_cast<int32_t>(r.total));
}

void EndGraph(ViewContext* cx, URLRecord*, int32_t, int32_t) {
  ProgressContext* pc = Of(cx);
  if (!pc) return;
  ProgressRecord& r = pc->record;
  // With two transfers open, the first end leaves 1 and returns, and the second clears the display
  // and counts. An unmatched end would reach -1 and is put back to 0.
  if (--r.connections > 0) return;
  r.connections = 0;
  if (r.window) {
    FE_ProgressWindowText(r.window, nullptr);
    FE_ProgressWindowRange(r.window, 0, 0);
    FE_ProgressWindowValue(r.window, 0);
  }
  r.done = r.total = 0;
  r.startTime = 0;
  r.lengthMissing = false;
}

// The bytes argument is an increment added to done, not a running total. In mode -2 the same
// counters are shown as items: done 3 of total 12 reads as 25%.
void UpdateGraph(ViewContext* cx, URLRecord*, int32_t, int32_t bytes, int32_t mode) {
  ProgressContext* pc = Of(cx);
  if (!pc) return;
  ProgressRecord& r = pc->record;
  r.done += static_cast<uint32_t>(bytes);
  if (!r.window) return;
  char line[128];
  if (mode == -2) {
    snprintf(line, sizeof line, "Synchronizing item %u of %u.", r.done, r.total);
    FE_ProgressWindowLine2(r.window, line);
    // Guards the division when no length has been announced.
    if (r.total) {
      snprintf(line, sizeof line, "%u%%.", static_cast<unsigned>(static_cast<uint64_t>(r.done) * 100 / r.total));
      FE_ProgressWindowText(r.window, line);
    }
  } else if (mode == -3) {
    FE_ProgressWindowLine2(r.window, "Contacting host...");
    FE_ProgressWindowText(r.window, "");
  } else {
    FE_ProgressWindowText(r.window,
                          XP_TransferStatusText(r.lengthMissing ? 0 : r.total, r.done, r.startTime, time(nullptr)));
  }
  FE_ProgressWindowValue(r.window, static_cast<int32_t>(r.done));
}

int AskConfirm(ViewContext* cx, const char* text) {
  ProgressContext* pc = Of(cx);
  // Answers no without showing a dialog.
  if (pc && !pc->confirms) return 0;
  return FE_AskConfirm(nullptr, text) ? 1 : 0;
}
// Both text questions give null at once, so no dialog opens for them.
char* NoText(ViewContext*, const char*, const char*) { return nullptr; }
char* NoTitledText(ViewContext*, const char*, const char*, const char*) { return nullptr; }
int AskUserAndPassword(ViewContext*, const char* prompt, char** user, char** password) {
  return fe_AskUserAndPassword(nullptr, prompt, user, password) ? 1 : 0;
}
char* AskPassword(ViewContext*, const char* prompt) { return fe_AskPassword(nullptr, prompt); }

ViewContext* Make(bool confirms) {
  auto* pc = new (std::nothrow) ProgressContext();
  if (!pc) return nullptr;
  pc->confirms = confirms;
  ViewContextOps& o = pc->ops;
  o.setProgressPercent = SetPercent;
  o.showProgressText = ShowText;
  o.showAlert = Alert;
  o.raiseNetBusy = RaiseBusy;
  o.lowerNetBusy = LowerBusy;
  o.beginTransferGraph = BeginGraph;
  o.endTransferGraph = EndGraph;
  o.updateTransferGraph = UpdateGraph;
  o.askConfirm = AskConfirm;
  o.askText = NoText;
  o.askTextTitled = NoTitledText;
  o.askUserAndPassword = AskUserAndPassword;
  o.askPassword = AskPassword;
  pc->cx.type = VC_MailProgress;
  pc->cx.ops = &pc->ops;
  pc->cx.convertPixX = pc->cx.convertPixY = 1;
  // Registered last, when the kind and the table are already in place.
  XP_ContextListAdd(&pc->cx);
  return &pc->cx;
}

}  // namespace

ViewContext* MSG_NewProgressContext() { return Make(true); }
ViewContext* MSG_NewProgressContextNoConfirm() { return Make(false); }

void MSG_FreeProgressContext(ViewContext* context) {
  ProgressContext* pc = Of(context);
  // Detaching needs the context intact, and the registry must drop it before the memory goes. The
  // table is freed along with the record.
  if (!pc) return;
  // What the front end attached for a bound window goes with the context.
  if (context->feData) FE_ProgressWindowAttach(context, nullptr);
  XP_ContextListRemove(context);
  delete pc;
}

bool MSG_BindProgressWindow(ViewContext* context, FE_ProgressWindow* window) {
  ProgressContext* pc = Of(context);
  if (!pc) return false;
  // Text left in a newly bound window is cleared, while binding the same window again keeps its
  // current text. The batch counts are untouched either way.
  if (window && window != pc->record.window) FE_ProgressWindowText(window, nullptr);
  pc->record.window = window;
  FE_ProgressWindowAttach(context, window);
  return true;
}

FE_ProgressWindow* MSG_ProgressWindowOf(ViewContext* context) {
  ProgressContext* pc = Of(context);
  return pc ? pc->record.window : nullptr;
}
