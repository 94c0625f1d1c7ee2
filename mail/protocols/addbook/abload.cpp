// "addbook:" loads. The handler of a load lives from NET_AddressBookLoad to
// the step that finishes it or to an interrupt; the address book keeps the
// job's own state. Whatever the address says, a load works only on the job
// its URL record carries, and only while the address book still owns it.
#include "mail/protocols/addbook/abload.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "net/netload.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feprogress.h"
#include "runtime/viewcontext.h"

namespace {

// Counts live handlers across all windows. With two overlapping loads it goes 0, 1, 2, 1, 0: the
// first step up raises the busy state and the last step down lowers it.
int gBusyLoads = 0;
const NET_AddressBookJobs* gJobs = nullptr;

// The job when the address book still owns it; never a guess from the URL.
void* Live(void* ownerData, int32_t kind, const char* path) {
  // A non-null answer also proves that gJobs is set, and the step and cancel routines rely on that
  // when they use the table right after this check.
  return ownerData && gJobs && gJobs->findJob ? gJobs->findJob(ownerData, kind, path) : nullptr;
}

// Replaces the first "%s" by plain search, not by printf rules, so a percent sign in the name
// stays literal. A null name leaves an empty gap.
std::string Fill(const char* pattern, const char* name) {
  std::string s = pattern;
  const size_t at = s.find("%s");
  if (at != std::string::npos) s.replace(at, 2, name ? name : "");
  return s;
}

// The progress window hands back the untyped pointer that BeginTransfer registered, which must
// therefore be a ViewContext.
void StopLoads(void* context) { NET_StopWindowLoads(static_cast<ViewContext*>(context), false); }

NET_AddressBookConnData* HandlerOf(ConnectionEntry* e) {
  return static_cast<NET_AddressBookConnData*>(e->protocolData);
}

// Clearing protocolData makes a later process call return -1 and a later interrupt skip the
// cancel. The entry's context must still be valid, since the handler's destructor reads it.
void EndHandler(ConnectionEntry* e) {
  delete HandlerOf(e);
  e->protocolData = nullptr;
  e->socket = -1;
  e->localSource = 0;
}

}  // namespace

// --- handlers ----------------------------------------------------------------

NET_AddressBookConnData::NET_AddressBookConnData(ConnectionEntry* entry, int32_t operation)
    : entry_(entry), operation_(operation) {
  if (gBusyLoads++ == 0 && entry_->context && entry_->context->ops && entry_->context->ops->raiseNetBusy)
    entry_->context->ops->raiseNetBusy(entry_->context);
}

NET_AddressBookConnData::~NET_AddressBookConnData() {
  std::free(argument_);
  if (--gBusyLoads < 1 && entry_->context && entry_->context->ops && entry_->context->ops->lowerNetBusy)
    entry_->context->ops->lowerNetBusy(entry_->context);
}

net_AddressBookAsynchData::~net_AddressBookAsynchData() {
  // Null when BeginTransfer found no live job or could not make a window.
  if (window_) {
    FE_ProgressWindowHide(window_);
    FE_ProgressWindowFree(window_);
  }
}

int net_AddressBookAsynchData::TakeFileArgument(const char* address) {
  const char* q = std::strchr(address, '?');
  // Only the text right after the first '?' counts, in any letter case. The argument is a copy, so
  // decoding in place leaves the record's address untouched.
  if (!q || strncasecmp(q, "?file=", 6) != 0) return -1;
  argument_ = strdup(q + 6);
  if (!argument_) return -1;
  NET_DecodePercent(argument_);
  return 0;
}

int net_AddressBookAsynchData::BeginTransfer() {
  const int32_t kind = operation_ == 1 ? NET_AB_JOB_IMPORT : NET_AB_JOB_EXPORT;
  // The file name is part of the lookup, so TakeAddress must have run before this.
  job_ = Live(entry_->record ? entry_->record->ownerData : nullptr, kind, argument_);
  progressContext_ = entry_->context;
  // Not reported as a failure: without a job the first StepJob ends the load, and without a window
  // the transfer runs on unseen.
  if (!job_ || !progressContext_) return 0;
  window_ = FE_ProgressWindowNew(progressContext_, 0);
  if (!window_) return 0;
  FE_ProgressWindowOnCancel(window_, StopLoads, progressContext_);
  using Maker = char* (net_AddressBookAsynchData::*)();
  using Putter = void (*)(FE_ProgressWindow*, const char*);
  const std::pair<Maker, Putter> lines[] = {{&net_AddressBookAsynchData::ProgressTitle, FE_ProgressWindowTitle},
                                            {&net_AddressBookAsynchData::ProgressLine1, FE_ProgressWindowLine1},
                                            {&net_AddressBookAsynchData::ProgressLine2, FE_ProgressWindowLine2}};
  // The makers are virtual, so the calls reach the import or export texts. A null text, as from
  // the default ProgressLine1, leaves its line unset.
  for (const auto& [make, put] : lines) {
    char* text = (this->*make)();
    if (text) put(window_, text);
    std::free(text);
  }
  FE_ProgressWindowRange(window_, 0, 100);
  FE_ProgressWindowShow(window_);
  return 0;
}

char* net_AddressBookAsynchData::ContainerName() const {
  char* d = job_ && gJobs && gJobs->jobName ? gJobs->jobName(job_) : nullptr;
  // The caller frees the result in either case; an empty name is freed here and replaced by the
  // default.
  if (d && *d) return d;
  std::free(d);
  return strdup("Address Book");
}

void net_AddressBookAsynchData::ShowValue(uint32_t done, uint32_t total) {
  // A total of 0 is skipped to avoid dividing by it. The double factor keeps the product from
  // overflowing 32 bits; 2 of 3 shows as 67 in the 0 to 100 range.
  if (window_ && total) FE_ProgressWindowValue(window_, static_cast<int32_t>(std::lround(100.0 * done / total)));
}

int net_AddressBookAsynchData::StepJob(uint32_t* phase) {
  const int32_t kind = operation_ == 1 ? NET_AB_JOB_IMPORT : NET_AB_JOB_EXPORT;
  // Asked again at each step, because the address book may have dropped the job between polls. The
  // load then just ends, without touching the job.
  if (!job_ || !Live(job_, kind, argument_) || !gJobs->transferBegin || !gJobs->transferStep || !gJobs->transferFinish)
    return NET_AB_FINISHED;
  // Starts as true, so a begin or step that leaves it alone ends the transfer instead of polling
  // forever.
  bool done = true;
  const int st =
      started ? gJobs->transferStep(job_, state_, &done) : gJobs->transferBegin(job_, argument_, &state_, &done);
  uint32_t at = 0, total = 0;
  // Progress has to be read before transferFinish, while the state is still in use.
  if (state_ && gJobs->transferProgress && gJobs->transferProgress(job_, state_, &at, &total, phase) == 0)
    ShowValue(at, total);
  // A failing step is finished the same way as a completed one, and the load still ends with
  // status 0.
  if (st == 0 && !done) return NET_AB_STEP_AGAIN;
  gJobs->transferFinish(job_, state_);
  state_ = nullptr;
  return NET_AB_FINISHED;
}

int net_AddressBookAsynchData::CancelJob() {
  const int32_t kind = operation_ == 1 ? NET_AB_JOB_IMPORT : NET_AB_JOB_EXPORT;
  // Finishes only a transfer that was begun. The state is tested too because started is set only
  // after the first step has returned.
  if (job_ && Live(job_, kind, argument_) && gJobs->transferFinish && (state_ || started))
    gJobs->transferFinish(job_, state_);
  state_ = nullptr;
  return 0;
}

char* net_AddressBookImport::ProgressTitle() { return strdup("Import"); }

char* net_AddressBookImport::ProgressLine2() {
  char* name = ContainerName();
  const std::string s =
      Fill(phase_ <= 1 ? "Adding cards to Corvanis address book: %s" : "Updating Mailing Lists in %s", name);
  std::free(name);
  return strdup(s.c_str());
}

int net_AddressBookImport::StepTransfer() {
  uint32_t phase = phase_;
  const int r = StepJob(&phase);
  if (phase != phase_) {
    phase_ = phase;
    if (window_) {
      char* line = ProgressLine2();
      FE_ProgressWindowLine2(window_, line);
      std::free(line);
    }
  }
  return r;
}

int net_AddressBookImport::CancelTransfer() { return CancelJob(); }

char* net_AddressBookExport::ProgressTitle() { return strdup("Export"); }

char* net_AddressBookExport::ProgressLine2() {
  char* name = ContainerName();
  const std::string s = Fill("Copying cards from Corvanis address book: %s", name);
  std::free(name);
  return strdup(s.c_str());
}

int net_AddressBookExport::StepTransfer() {
  uint32_t phase = 0;
  return StepJob(&phase);
}

int net_AddressBookExport::CancelTransfer() { return CancelJob(); }

int net_AddressBookCopy::BeginTransfer() {
  // A copy has no file, so the lookup gets a null path. This override also makes no progress
  // window.
  job_ = Live(entry_->record ? entry_->record->ownerData : nullptr, NET_AB_JOB_COPY, nullptr);
  progressContext_ = entry_->context;
  return 0;
}

int net_AddressBookCopy::StepTransfer() {
  if (!job_ || !Live(job_, NET_AB_JOB_COPY, nullptr) || !gJobs->copyBegin || !gJobs->copyStep) return NET_AB_FINISHED;
  // Unlike in StepJob this starts as false: a copyBegin that answers 0 and leaves it alone gets
  // another step.
  bool done = false;
  const int st = started ? gJobs->copyStep(job_, progressContext_, &position_, &done)
                         : gJobs->copyBegin(job_, progressContext_, &position_, &done);
  if (st == 0 && !done) return NET_AB_STEP_AGAIN;
  if (gJobs->copyEnd) gJobs->copyEnd(job_, progressContext_, false);
  // copyEnd has ended the job, so the pointer is dropped and cannot be ended a second time.
  job_ = nullptr;
  return NET_AB_FINISHED;
}

int net_AddressBookCopy::CancelTransfer() {
  if (job_ && Live(job_, NET_AB_JOB_COPY, nullptr) && gJobs->copyEnd) gJobs->copyEnd(job_, progressContext_, true);
  job_ = nullptr;
  return 0;
}

int net_AddressBookAddVCard::TakeAddress(const char* address) {
  const char* q = std::strchr(address, '?');
  if (!q || strncasecmp(q, "?vcard=", 7) != 0) return -1;
  argument_ = strdup(q + 7);
  if (!argument_) return -1;
  NET_DecodePercent(argument_);
  return 0;
}

int net_AddressBookAddVCard::StepTransfer() {
  // Works on the entry's window and needs no job. The answer of addVCard is not looked at, so the
  // load finishes in this one step either way.
  if (gJobs && gJobs->addVCard && argument_) gJobs->addVCard(entry_->context, argument_);
  return NET_AB_FINISHED;
}

// --- module routines ---------------------------------------------------------

int NET_AddressBookLoad(ConnectionEntry* e) {
  e->status = -1;
  const char* address = e->record ? e->record->address : nullptr;
  if (!address || strncasecmp(address, "addbook:", 8) != 0) return e->status;
  const char* path = address + 8;
  const size_t pathLength = std::strcspn(path, "?#");
  auto is = [&](const char* word) {
    const size_t n = std::strlen(word);
    // A prefix test limited to the part before '?' or '#': "import?file=a" has length 6 and
    // passes, "imp" is too short.
    return pathLength >= n && strncasecmp(path, word, n) == 0;
  };
  NET_AddressBookConnData* h = nullptr;
  bool taken = false;  // the address read already (it copies its argument)
  // Setting bit 0x20 lowers an ASCII letter, so 'I' (0x49) becomes 'i' (0x69). An empty path turns
  // into a space and reaches the default case.
  switch (path[0] | 0x20) {
    case 'a':
      if (!is("add")) return e->status;
      h = new net_AddressBookAddVCard(e);
      if (h->TakeAddress(address) != 0) {
        delete h;
        e->status = -207;
        return e->status;
      }
      taken = true;
      break;
    case 'c':
      if (!is("copy")) return e->status;
      h = new net_AddressBookCopy(e);
      break;
    case 'e':
      if (!is("export")) return e->status;
      h = new net_AddressBookExport(e);
      break;
    case 'i':
      if (!is("import")) return e->status;
      h = new net_AddressBookImport(e);
      break;
    default: e->status = -209; return e->status;
  }
  if (!taken && h->TakeAddress(address) != 0) {
    // The constructor has already counted this handler as busy, so it must be deleted, not just
    // abandoned.
    delete h;
    e->status = -1;
    return e->status;
  }
  h->BeginTransfer();
  // Has to be set before the first step, which finds its handler through the entry. That step runs
  // inside this call, so a load without a live job is over when it returns.
  e->protocolData = h;
  e->localSource = 1;
  e->socket = 1;
  return NET_AddressBookProcess(e);
}

int NET_AddressBookProcess(ConnectionEntry* e) {
  NET_AddressBookConnData* h = HandlerOf(e);
  if (!h) return -1;
  const int r = h->StepTransfer();
  // Set after the step, so that the first StepTransfer begins the job and later ones continue it.
  h->started = true;
  if (r == NET_AB_STEP_AGAIN) {
    e->status = 0;
    return 0;
  }
  EndHandler(e);
  e->status = r == NET_AB_FINISHED ? 0 : r;
  // A step answer of 100 returns 0 to be polled again. An answer of 101 returns -1 with status 0,
  // so the end of a load is told by the return value and its outcome by the status.
  return r == NET_AB_FINISHED ? -1 : r;
}

void NET_AddressBookInterrupt(ConnectionEntry* e, bool) {
  e->status = -201;
  // The cancel must come before EndHandler, which deletes the handler together with its job and
  // state pointers.
  if (NET_AddressBookConnData* h = HandlerOf(e)) h->CancelTransfer();
  EndHandler(e);
}

namespace {
const NetProtocolModule kAddressBookModule = {NET_AddressBookLoad, NET_AddressBookProcess, NET_AddressBookInterrupt,
                                              nullptr};
}  // namespace

// Only the pointer is kept, so the table must outlive its use. After a null, running transfers
// find no live job and end at their next step.
void NET_SetAddressBookJobs(const NET_AddressBookJobs* jobs) { gJobs = jobs; }

void NET_RegisterAddressBookModule() { NET_SetProtocolModule(URL_ADDRESS_BOOK, &kAddressBookModule); }
