// "addbook:" loads. The handler of a load lives from NET_AddressBookLoad to
// the step that finishes it or to an interrupt; the address book keeps the
// job's own state in the container and the transfer state. Whatever the
// address says, a load works only on the job record its URL record carries,
// and only while the address book still lists that job.
#include "mail/protocols/addbook/abload.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "addrbook/containers/abcontainer.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "shell/fe_entry.h"
#include "shell/viewcontext.h"

namespace {

int gBusyLoads = 0;

std::string Fill(const char* pattern, const char* name) {
  std::string s = pattern;
  const size_t at = s.find("%s");
  if (at != std::string::npos) s.replace(at, 2, name ? name : "");
  return s;
}

void StopLoads(void* context) { NET_StopWindowLoads(static_cast<ViewContext*>(context), false); }

NET_AddressBookConnData* HandlerOf(ConnectionEntry* e) {
  return static_cast<NET_AddressBookConnData*>(e->protocolData);
}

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
  if (window_) {
    FE_ProgressWindowHide(window_);
    FE_ProgressWindowFree(window_);
  }
}

int net_AddressBookAsynchData::TakeFileArgument(const char* address) {
  const char* q = std::strchr(address, '?');
  if (!q || strncasecmp(q, "?file=", 6) != 0) return -1;
  argument_ = strdup(q + 6);
  if (!argument_) return -1;
  NET_DecodePercent(argument_);
  return 0;
}

int net_AddressBookAsynchData::BeginTransfer() {
  const int32_t kind = operation_ == 1 ? AB_JobImport : AB_JobExport;
  job_ = AB_FindJob(entry_->record ? entry_->record->ownerData : nullptr, kind);
  // A job answers only for the file it was made for.
  if (job_ && (!argument_ || !job_->path || std::strcmp(job_->path, argument_) != 0)) job_ = nullptr;
  progressContext_ = entry_->context;
  if (!job_ || !progressContext_) return 0;
  window_ = FE_ProgressWindowNew(progressContext_, 0);
  if (!window_) return 0;
  FE_ProgressWindowOnCancel(window_, StopLoads, progressContext_);
  using Maker = char* (net_AddressBookAsynchData::*)();
  using Putter = void (*)(FE_ProgressWindow*, const char*);
  const std::pair<Maker, Putter> lines[] = {{&net_AddressBookAsynchData::ProgressTitle, FE_ProgressWindowTitle},
                                            {&net_AddressBookAsynchData::ProgressLine1, FE_ProgressWindowLine1},
                                            {&net_AddressBookAsynchData::ProgressLine2, FE_ProgressWindowLine2}};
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
  char* d = job_ && job_->container ? job_->container->GetDescription() : nullptr;
  if (d && *d) return d;
  std::free(d);
  return strdup("Address Book");
}

void net_AddressBookAsynchData::ShowValue(uint32_t done, uint32_t total) {
  if (window_ && total) FE_ProgressWindowValue(window_, static_cast<int32_t>(std::lround(100.0 * done / total)));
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
  if (!job_ || !AB_FindJob(job_, AB_JobImport)) return NET_AB_FINISHED;
  AB_ContainerInfo* c = job_->container;
  bool done = true;
  AB_Status st = started ? c->ImportStep(state_, &done) : c->ImportBegin(argument_, &state_, &done);
  uint32_t at = 0, size = 0, phase = phase_;
  if (state_ && c->ImportProgress(state_, &at, &size, &phase) == AB_SUCCESS) {
    ShowValue(at, size);
    if (phase != phase_) {
      phase_ = phase;
      if (window_) {
        char* line = ProgressLine2();
        FE_ProgressWindowLine2(window_, line);
        std::free(line);
      }
    }
  }
  if (st == AB_SUCCESS && !done) return NET_AB_STEP_AGAIN;
  c->ImportFinish(state_);
  state_ = nullptr;
  return NET_AB_FINISHED;
}

int net_AddressBookImport::CancelTransfer() {
  if (job_ && AB_FindJob(job_, AB_JobImport) && (state_ || started)) job_->container->ImportFinish(state_);
  state_ = nullptr;
  return 0;
}

char* net_AddressBookExport::ProgressTitle() { return strdup("Export"); }

char* net_AddressBookExport::ProgressLine2() {
  char* name = ContainerName();
  const std::string s = Fill("Copying cards from Corvanis address book: %s", name);
  std::free(name);
  return strdup(s.c_str());
}

int net_AddressBookExport::StepTransfer() {
  if (!job_ || !AB_FindJob(job_, AB_JobExport)) return NET_AB_FINISHED;
  AB_ContainerInfo* c = job_->container;
  bool done = true;
  AB_Status st = started ? c->ExportStep(state_, &done) : c->ExportBegin(argument_, &state_, &done);
  uint32_t rows = 0, total = 0;
  if (state_ && c->ExportProgress(state_, &rows, &total) == AB_SUCCESS) ShowValue(rows, total);
  if (st == AB_SUCCESS && !done) return NET_AB_STEP_AGAIN;
  c->ExportFinish(state_);
  state_ = nullptr;
  return NET_AB_FINISHED;
}

int net_AddressBookExport::CancelTransfer() {
  if (job_ && AB_FindJob(job_, AB_JobExport) && (state_ || started)) job_->container->ExportFinish(state_);
  state_ = nullptr;
  return 0;
}

int net_AddressBookCopy::BeginTransfer() {
  job_ = AB_FindJob(entry_->record ? entry_->record->ownerData : nullptr, AB_JobCopy);
  progressContext_ = entry_->context;
  return 0;
}

int net_AddressBookCopy::StepTransfer() {
  if (!job_ || !AB_FindJob(job_, AB_JobCopy) || !job_->copy || !job_->copy->source) return NET_AB_FINISHED;
  AB_ContainerInfo* c = job_->copy->source;
  bool done = false;
  const AB_Status st = started ? c->CopyStep(progressContext_, job_->copy, &position_, &done)
                               : c->BeginCopy(progressContext_, job_->copy, &position_, &done);
  if (st == AB_SUCCESS && !done) return NET_AB_STEP_AGAIN;
  c->FinishCopy(progressContext_, job_->copy);
  AB_EndJob(job_);
  job_ = nullptr;
  return NET_AB_FINISHED;
}

int net_AddressBookCopy::CancelTransfer() {
  if (job_ && AB_FindJob(job_, AB_JobCopy)) {
    if (job_->copy && job_->copy->source) job_->copy->source->InterruptCopy(progressContext_, job_->copy);
    AB_EndJob(job_);
  }
  job_ = nullptr;
  return 0;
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
    return pathLength >= n && strncasecmp(path, word, n) == 0;
  };
  NET_AddressBookConnData* h = nullptr;
  switch (path[0] | 0x20) {
    case 'a':
      // Adding a vCard through a URL waits for the vCard import of the MIME
      // library: until then the address is unknown.
      e->status = -209;
      return e->status;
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
  if (h->TakeAddress(address) != 0) {
    delete h;
    e->status = -1;
    return e->status;
  }
  h->BeginTransfer();
  e->protocolData = h;
  e->localSource = 1;
  e->socket = 1;
  return NET_AddressBookProcess(e);
}

int NET_AddressBookProcess(ConnectionEntry* e) {
  NET_AddressBookConnData* h = HandlerOf(e);
  if (!h) return -1;
  const int r = h->StepTransfer();
  h->started = true;
  if (r == NET_AB_STEP_AGAIN) {
    e->status = 0;
    return 0;
  }
  EndHandler(e);
  e->status = r == NET_AB_FINISHED ? 0 : r;
  return r == NET_AB_FINISHED ? -1 : r;
}

void NET_AddressBookInterrupt(ConnectionEntry* e, bool) {
  e->status = -201;
  if (NET_AddressBookConnData* h = HandlerOf(e)) h->CancelTransfer();
  EndHandler(e);
}

namespace {
const NetProtocolModule kAddressBookModule = {NET_AddressBookLoad, NET_AddressBookProcess, NET_AddressBookInterrupt,
                                              nullptr};
}  // namespace

void NET_RegisterAddressBookModule() { NET_SetProtocolModule(URL_ADDRESS_BOOK, &kAddressBookModule); }
