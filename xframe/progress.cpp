// Busy state, progress and status of a window's loads, reflected on its
// frame's chrome through notifications: the logo runs while a transfer
// does, the progress bar shows a percent or the cylon, the status line the
// transfer text and, at the end, "Document: Done.". The state lives per
// top-level context from the first transfer until its progress stops.
// Main thread only.
#include "xframe/progress.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <unordered_map>

#include <X11/Intrinsic.h>

#include "runtime/fe_msg.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/feframe.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_date.h"
#include "xframe/command.h"
#include "xframe/component.h"
#include "xframe/frame.h"
#include "xframe/view.h"
#include "xframe/xfslots.h"
#include "xview/xvscroll.h"

// The status line of the context's frame (below).
static void ShowFrameStatus(ViewContext* context, const char* text);

namespace {

// The running totals of one top-level context. A timer of 0 means none is pending. A negative
// percent means the share is not known and shows as the cylon. unknownLengths counts transfers
// begun without a length; while it is above 0, expected is too small to be used as a total.
struct Progress {
  XtIntervalId timer = 0;
  time_t start = 0, lastText = 0, firstData = 0;
  int32_t unknownLengths = 0;
  int64_t received = 0, expected = 0;
  int percent = 0;
  bool logoRunning = false;
};

std::unordered_map<ViewContext*, Progress>& Table() {
  static std::unordered_map<ViewContext*, Progress> table;
  return table;
}

ViewContext* Top(ViewContext* c) {
  while (c && c->gridParent) c = c->gridParent;
  return c;
}

bool Gone(ViewContext* c) { return !c || !c->feData || c->feData->destroying || !fe_ContextIsLive(c); }

// The frame of the context's top-level context, when it is alive.
VOR_Frame* FrameOf(ViewContext* c) {
  // A nested grid cell has its load shown on the window around it, so the walk to the top comes
  // before the liveness test.
  ViewContext* top = Top(c);
  if (Gone(top)) return nullptr;
  VOR_Frame* frame = VOR_FrameForContext(top);
  return frame && frame->isAlive() ? frame : nullptr;
}

void Tell(ViewContext* c, const char* notice, void* data = nullptr) {
  if (VOR_Frame* frame = FrameOf(c)) frame->broadcast(notice, data);
}

// Seconds between two status texts, read once and then kept. Missing, empty or negative text gives
// 1; "0" is accepted and lets a text out at each timer tick.
int ProgressInterval() {
  static int seconds = -1;
  if (seconds < 0) {
    const char* text = fe_GlobalText("progressInterval");
    seconds = text && *text ? atoi(text) : 1;
    if (seconds < 0) seconds = 1;
  }
  return seconds;
}

void UpdateProgress(ViewContext* top, Progress& p, bool withText) {
  bool allKnown = p.unknownLengths <= 0;
  // Only a complete total may cap the count: with 1000 bytes expected and 1200 received, 1200
  // becomes 1000. While a length is unknown, received may rightly exceed expected.
  if (allKnown && p.expected > 0 && p.received > p.expected) p.received = p.expected;
  // The number itself travels in the pointer argument; it is not an address to read from.
  if (p.percent >= 0) Tell(top, VOR_Component::progressBarUpdatePercent, reinterpret_cast<void*>(intptr_t{p.percent}));
  else Tell(top, VOR_Component::progressBarCylonTick);
  time_t now = time(nullptr);
  if (withText && now - p.lastText >= ProgressInterval()) {
    const char* text = XP_TransferStatusText(allKnown ? static_cast<unsigned long>(p.expected) : 0,
                                             static_cast<unsigned long>(p.received), p.start, now);
    if (text && *text) ShowFrameStatus(top, text);
    // Set even when there was no text to show, so the next attempt waits the full interval too.
    p.lastText = now;
  }
}

void Timer(XtPointer closure, XtIntervalId*) {
  auto* top = static_cast<ViewContext*>(closure);
  auto it = Table().find(top);
  if (it == Table().end()) return;
  Progress& p = it->second;
  // An Xt timeout fires once, so this id is spent. Clearing it keeps fe_StopProgress() from
  // removing a dead id and lets BeginTransferSlot() see that nothing is running.
  p.timer = 0;
  if (Gone(top)) {
    Table().erase(it);
    return;
  }
  UpdateProgress(top, p, true);
  Widget shell = top->feData->shell;
  if (!shell) return;
  // Re-armed by hand for the next tick: every 100 ms while the percent is 0 or negative, which
  // keeps the cylon moving, and every 500 ms once a percent is known.
  p.timer = XtAppAddTimeOut(XtWidgetToApplicationContext(shell), p.percent > 0 ? 500 : 100, Timer, top);
}

void StartProgress(ViewContext* top) {
  // The reference stays good although fe_StartLogoAnimation() also goes through the table:
  // inserting into an unordered_map does not move its elements.
  Progress& p = Table()[top];
  fe_StartLogoAnimation(top);
  // lastText starts at the present time, so the first transfer text waits one interval and a quick
  // load shows none.
  p.start = p.lastText = time(nullptr);
  p.firstData = 0;
  p.unknownLengths = 0;
  p.received = p.expected = 0;
  p.percent = 0;
  Widget shell = top->feData ? top->feData->shell : nullptr;
  if (!p.timer && shell) p.timer = XtAppAddTimeOut(XtWidgetToApplicationContext(shell), 100, Timer, top);
}

}  // namespace

int fe_ProgressPercentOf(int64_t value, int64_t minimum, int64_t maximum) {
  // An empty or reversed range gives 0 and avoids a division by zero. For 10 to 50, the value 30
  // gives 20 * 100 / 40 = 50, and 60 gives 125, cut to 100.
  if (maximum <= minimum) return 0;
  int64_t percent = (value - minimum) * 100 / (maximum - minimum);
  return percent < 0 ? 0 : percent > 100 ? 100 : static_cast<int>(percent);
}

void fe_StartLogoAnimation(ViewContext* context) {
  ViewContext* top = Top(context);
  if (Gone(top)) return;
  // Makes an entry when there is none. It has no timer, so a later BeginTransferSlot() still
  // starts the progress properly.
  Table()[top].logoRunning = true;
  Tell(top, VOR_Component::logoStartAnimation);
}

void fe_StopLogoAnimation(ViewContext* context) {
  ViewContext* top = Top(context);
  if (Gone(top)) return;
  auto it = Table().find(top);
  if (it != Table().end()) it->second.logoRunning = false;
  Tell(top, VOR_Component::logoStopAnimation);
}

static void ShowFrameStatus(ViewContext* context, const char* text) {
  ViewContext* top = Top(context);
  if (Gone(top)) return;
  const char* shown = text && *text ? text : top->defaultStatus ? top->defaultStatus : "";
  Tell(top, VOR_View::statusNeedsUpdating, const_cast<char*>(shown));
}

// The chrome is reset even for a window without an entry. With one, the timer goes first, then a
// last update is sent and the bar returns to 0 before the entry is erased.
void fe_StopProgress(ViewContext* context) {
  ViewContext* top = Top(context);
  if (Gone(top)) return;
  fe_StopLogoAnimation(top);
  Tell(top, VOR_Component::progressBarUpdatePercent, nullptr);
  Tell(top, VOR_Component::progressBarUpdateText, const_cast<char*>(""));
  auto it = Table().find(top);
  if (it == Table().end()) return;
  Progress& p = it->second;
  if (p.timer) XtRemoveTimeOut(p.timer);
  p.timer = 0;
  if (p.unknownLengths > 0) {
    p.unknownLengths = 0;
    // Nothing more will arrive, so the larger figure becomes the total: 5000 received of 3000
    // expected gives 5000 for both, 2000 of 3000 gives 3000 for both.
    p.received = p.expected = p.received > p.expected ? p.received : p.expected;
  }
  UpdateProgress(top, p, true);
  p.percent = 0;
  UpdateProgress(top, p, false);
  Table().erase(it);
}

// Takes the pointer purely as a key: it is not followed, not walked up to the top, and no notice
// is sent. The timer must go with the entry, as its closure holds the same context pointer.
void fe_ForgetProgress(ViewContext* context) {
  auto it = Table().find(context);
  if (it == Table().end()) return;
  if (it->second.timer) XtRemoveTimeOut(it->second.timer);
  Table().erase(it);
}

// ---- The slots of the X operation table ----

static void SetProgressPercentSlot(ViewContext* context, int32_t percent) {
  ViewContext* top = Top(context);
  if (Gone(top)) return;
  Tell(top, VOR_Component::progressBarUpdatePercent, reinterpret_cast<void*>(intptr_t{percent}));
  // Stays empty for a negative percent, which clears the bar's text while the cylon runs.
  char text[16] = "";
  if (percent > 100) percent = 100;
  if (percent >= 0) snprintf(text, sizeof text, "%d%%", static_cast<int>(percent));
  Tell(top, VOR_Component::progressBarUpdateText, text);
  auto it = Table().find(top);
  if (it == Table().end()) return;
  // Kept so that the timer repeats this value at its next ticks.
  it->second.percent = percent;
  UpdateProgress(top, it->second, true);
}

static void BeginTransferSlot(ViewContext* context, URLRecord*, int32_t length) {
  ViewContext* top = Top(context);
  if (Gone(top)) return;
  auto it = Table().find(top);
  // Only the first transfer of a run resets the totals; later ones find the timer pending and add
  // to them.
  if (it == Table().end() || !it->second.timer) StartProgress(top);
  Progress& p = Table()[top];
  if (length == 0) ++p.unknownLengths;
  else p.expected += length;
}

static void EndTransferSlot(ViewContext* context, URLRecord*, int32_t status, int32_t length) {
  ViewContext* top = Top(context);
  auto it = Gone(top) ? Table().end() : Table().find(top);
  if (it == Table().end() || status != 0) return;
  // Settles a transfer begun with length 0: the begin raised unknownLengths to 1, and an end with
  // 4096 brings it back to 0 and adds 4096 to expected. A failed transfer returns above and
  // changes neither.
  --it->second.unknownLengths;
  it->second.expected += length;
}

static void UpdateTransferSlot(ViewContext* context, URLRecord*, int32_t, int32_t bytes, int32_t) {
  ViewContext* top = Top(context);
  auto it = Gone(top) ? Table().end() : Table().find(top);
  if (it == Table().end()) return;
  Progress& p = it->second;
  if (!p.firstData) p.firstData = time(nullptr);
  p.received += bytes;
  // No text from here, however often data arrives; the timer sends it at its own pace.
  UpdateProgress(top, p, false);
}

static int UpdateStopButtonSlot(ViewContext* context) {
  ViewContext* top = Top(context);
  if (!top) return 0;
  if (VOR_Frame* frame = FrameOf(top)) {
    frame->broadcast(VOR_View::commandNeedsUpdating, const_cast<char*>(VOR_CommandNameIntern("stopLoading")));
    frame->broadcast(XP_ContextTreeBusy(top) ? VOR_Frame::frameBusyCallback : VOR_Frame::frameNotBusyCallback);
  }
  // The whole context tree is asked, so one finished grid cell does not stop the progress while
  // another still loads.
  if (!XP_ContextTreeBusy(top)) fe_StopProgress(top);
  return 0;
}

static void AllTransfersCompleteSlot(ViewContext* context) {
  ViewContext* top = Top(context);
  if (!top || Gone(context)) return;
  // Must come before the closing message: it may run fe_StopProgress(), whose last transfer text
  // would otherwise overwrite "Document: Done.".
  UpdateStopButtonSlot(context);
  if (context->type != VC_AddressBook && context->type != VC_Search && context->type != 19)
    ShowFrameStatus(context, FE_MessageText(kMsgDocumentDone));
  if (VOR_Frame* frame = FrameOf(top)) frame->allConnectionsComplete(context);
  fe_RunOwedRelayout(top);
}

void fe_InstallFrameStatusSlots() {
  FE_FrameOps ops = {};
  ops.showFrameStatus = ShowFrameStatus;
  ops.setProgressPercent = SetProgressPercentSlot;
  ops.beginTransfer = BeginTransferSlot;
  ops.endTransfer = EndTransferSlot;
  ops.updateTransfer = UpdateTransferSlot;
  ops.updateStopButton = UpdateStopButtonSlot;
  ops.allTransfersComplete = AllTransfersCompleteSlot;
  FE_InstallFrameOps(ops);
}
