// Import, export and copy jobs of containers. A small job runs at once; a
// large one becomes an "addbook:" load whose URL record carries a job record
// registered here, so that the URL module acts only for jobs this process
// made and never for an address typed or linked from outside.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addrbook/containers/abapi.h"
#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/abvcard.h"
#include "addrbook/model/abfile.h"
#include "addrbook/model/abimport.h"
#include "addrbook/model/abstore.h"
#include "addrbook/model/abstring.h"
#include "addrbook/model/abtable.h"
#include "mail/protocols/addbook/abload.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"

namespace {

// Runs imports, exports, copies, moves and deletes in steps, so the same code serves a loop that
// finishes at once and a URL load that returns between steps. A transfer goes Begin, Step until
// done, Finish; Begin makes the first step itself, and Finish must follow even a failed Begin,
// since it frees the state and clears the busy flag. Jobs sit in one process-wide list, and the
// URL module reaches them through kURLJobs, whose first function checks a pointer against that
// list. A job holds references on its containers until AB_EndJob drops them.
std::vector<AB_JobRecord*>& Jobs() {
  static std::vector<AB_JobRecord*> jobs;
  return jobs;
}

// Bytes a URL may carry as they are; the rest is percent-encoded.
std::string Encode(const char* path) {
  // Slashes stay readable, while a blank, "?", "&" or "%" in a file name is escaped and so cannot
  // be taken for part of the address's own syntax.
  return NET_EscapeBytes(path, [](unsigned char c) { return std::isalnum(c) || std::strchr("/._-~", c); });
}

// Exit routine of the loads StartJobLoad begins. ownerData is looked up in the job list, not
// dereferenced, so a job that has already ended is simply not found. Copy jobs are not handled
// here; CopyEnd ends those.
void JobExit(URLRecord* record, int32_t, ViewContext*) {
  if (!record) return;
  if (AB_JobRecord* job = AB_FindJob(record->ownerData, AB_JobImport)) AB_EndJob(job);
  if (AB_JobRecord* job = AB_FindJob(record->ownerData, AB_JobExport)) AB_EndJob(job);
  record->ownerData = nullptr;
  NET_ReleaseURLRecord(record);
}

// Takes null and half-built states alike: ImportBegin and ExportBegin hand out a state whose file
// or thumb may be missing when opening failed.
void ReleaseTransfer(AB_TransferState* state) {
  if (!state) return;
  ab_Env ev(ab_Usage::GetStack());
  if (state->file) state->file->ReleaseObject(&ev);
  if (state->thumb) state->thumb->ReleaseObject(&ev);
  delete state;
}

// Lives on the stack of ImportFile or ExportFile, so it is valid only until FE_BrowseForFile
// returns. status starts as AB_SUCCESS there, which makes a dialog closed without a path count as
// success.
struct Chooser {
  AB_ContainerInfo* container;
  ViewContext* context;
  bool exporting;
  bool background;
  AB_Status status;
};

// Owns path and frees it whether or not a transfer began. A background job therefore needs its own
// copy of the name, which AB_NewTransferJob makes.
void Chosen(ViewContext*, char* path, void* data) {
  auto* c = static_cast<Chooser*>(data);
  if (c && path)
    c->status = c->exporting ? c->container->StartExport(c->context, path, c->background)
                             : c->container->StartImport(c->context, path, c->background);
  std::free(path);
}

}  // namespace

// Compares addresses before it reads kind, so ownerData may be any pointer, even a stale one: it
// is not followed unless it equals a listed job. A listed job of another kind gives null too.
AB_JobRecord* AB_FindJob(void* ownerData, int32_t kind) {
  for (AB_JobRecord* j : Jobs())
    if (j == ownerData && j->kind == kind) return j;
  return nullptr;
}

AB_JobRecord* AB_NewCopyJob(AB_ContainerInfo* destination, AB_ContainerInfo* source, const uint32_t* ids, int32_t count,
                            int32_t kind) {
  // A delete needs no destination; a copy or move does. An empty list is accepted, even with null
  // ids.
  if (!source || count < 0 || (count && !ids) || (kind != AB_CopyKindDelete && !destination)) return nullptr;
  auto* copy = new AB_CopyRecord;
  // At least one slot is allocated, because malloc(0) may return null and an empty job would then
  // look like a failed allocation.
  copy->ids = static_cast<uint32_t*>(std::malloc(std::max<size_t>(count, 1) * sizeof(uint32_t)));
  if (!copy->ids) {
    delete copy;
    return nullptr;
  }
  if (count) std::memcpy(copy->ids, ids, count * sizeof(uint32_t));
  copy->count = count;
  copy->kind = kind;
  copy->source = source;
  copy->destination = destination;
  // The source is acquired twice: here for the copy record and below for job->container. AB_EndJob
  // releases both, so the two calls have to stay paired with the two there.
  source->Acquire();
  if (destination) destination->Acquire();
  auto* job = new AB_JobRecord{AB_JobCopy, source, nullptr, copy};
  source->Acquire();
  Jobs().push_back(job);
  return job;
}

AB_JobRecord* AB_NewTransferJob(AB_ContainerInfo* container, int32_t kind, const char* path) {
  if (!container || !path || (kind != AB_JobImport && kind != AB_JobExport)) return nullptr;
  // The name is copied before the job is made or the container acquired, so a failed copy leaves
  // nothing to undo. FindLiveJob later compares this copy with the path the load asks for.
  char* copy = strdup(path);
  if (!copy) return nullptr;
  auto* job = new AB_JobRecord{kind, container, copy, nullptr};
  container->Acquire();
  Jobs().push_back(job);
  return job;
}

AB_JobRecord* AB_NewAddEntryJob(AB_ContainerInfo* container) {
  if (!container) return nullptr;
  auto* job = new AB_JobRecord{AB_JobAddEntry, container, nullptr, nullptr};
  container->Acquire();
  Jobs().push_back(job);
  return job;
}

// Ends a job of any kind once. A pointer that is not listed is ignored, so a second call for the
// same job does nothing.
void AB_EndJob(AB_JobRecord* job) {
  auto& jobs = Jobs();
  auto it = std::find(jobs.begin(), jobs.end(), job);
  if (it == jobs.end()) return;
  // Taken off the list before anything is released, so that a lookup made during the releases no
  // longer finds a job that is half gone.
  jobs.erase(it);
  if (job->copy) {
    if (job->copy->source) job->copy->source->Release();
    if (job->copy->destination) job->copy->destination->Release();
    std::free(job->copy->ids);
    delete job->copy;
  }
  std::free(job->path);
  if (job->container) {
    // The container is told before the job's reference is dropped, since that reference may be the
    // last one.
    job->container->TransferEnded(job->kind);
    job->container->Release();
  }
  delete job;
}

// Turns a transfer into a URL load. The address carries the escaped path and the job the plain
// one, so FindLiveJob has to be given the unescaped path for the two to match. If the job cannot
// be made, the record is released here, as no exit routine will run for it.
bool AB_ContainerInfo::StartJobLoad(ViewContext* context, int32_t kind, const char* path) {
  const std::string address =
      std::string(kind == AB_JobImport ? "addbook:import?file=" : "addbook:export?file=") + Encode(path);
  URLRecord* record = NET_AllocURLRecord(address.c_str(), 0);
  if (!record) return false;
  AB_JobRecord* job = AB_NewTransferJob(this, kind, path);
  if (!job) {
    NET_ReleaseURLRecord(record);
    return false;
  }
  record->ownerData = job;
  // The load's exit routine ends the job and drops the record.
  NET_BeginURLLoad(record, 1, context ? context : context_, JobExit);
  return true;
}

// --- import ------------------------------------------------------------------

AB_Status AB_ContainerInfo::ImportFile(ViewContext* context, const char* path, int32_t kind, bool background) {
  if (!db_ || !db_->store) return AB_FAILURE;
  if (!context) context = context_;
  if (kind == 1) {
    if (!path) return AB_INVALID_ARGUMENT;
    ab_Env ev(ab_Usage::GetStack());
    // A named file is checked by its content kind first; only a native or an importable file goes
    // on to StartImport.
    const int file = AB_Store_KindOfFile(path, &ev);
    if (file != AB_FileKind_kNative && file != AB_FileKind_kImport) return AB_NOT_IMPORTABLE;
    return StartImport(context, path, background);
  }
  if (kind == 2) {
    // The front end calls Chosen with the picked path, and the status of the started import comes
    // back through c.
    Chooser c{this, context, false, background, AB_SUCCESS};
    FE_BrowseForFile(context, "Import Address Book File...", nullptr, true, false, Chosen, &c);
    return c.status;
  }
  if (kind == 4) {
    // The value is vCard text, each card of it an entry.
    switch (VCARD_AddToAddressBook(context, this, path)) {
      case 0: return AB_SUCCESS;
      case 3: return AB_INVALID_CONTAINER;
      default: return AB_INVALID_ARGUMENT;
    }
  }
  return AB_INVALID_ARGUMENT;
}

// Imports at once or as a background load. While a transfer of either direction runs on this
// container, the request is dropped and reported as success.
AB_Status AB_ContainerInfo::StartImport(ViewContext* context, const char* path, bool background) {
  if (flags_ & (AB_ContainerImporting | AB_ContainerExporting)) return AB_SUCCESS;
  if (!db_ || !db_->store || !path) return AB_FAILURE;
  flags_ |= AB_ContainerImporting;
  uint32_t blocks = 0;
  {
    ab_Env ev(ab_Usage::GetStack());
    // The file is opened only to measure it. If it cannot be opened, blocks stays 0, the import
    // takes the direct way below, and ImportBegin reports the failure to the caller.
    if (ab_File* f = AB_Store_OpenImportFile(ev.AsHandle(), path)) {
      blocks = AB_File_BlockCount(f, ev.AsHandle());
      f->ReleaseObject(&ev);
    }
  }
  // Five blocks are imported here even when background is set; six become a load.
  if (!background || blocks < 6) {
    AB_TransferState* state = nullptr;
    bool done = false;
    AB_Status st = ImportBegin(path, &state, &done);
    while (st == AB_SUCCESS && !done) st = ImportStep(state, &done);
    // Runs after failures too, and with a null state when ImportBegin gave none. Its own result is
    // ignored so that the caller gets the import's status.
    ImportFinish(state);
    return st;
  }
  if (!StartJobLoad(context, AB_JobImport, path)) {
    // No ImportFinish will follow, so the flag is cleared here; left set, it would turn later
    // imports and exports into silent successes.
    flags_ &= ~AB_ContainerImporting;
    return AB_OUT_OF_MEMORY;
  }
  return AB_SUCCESS;
}

// Opens the file, starts a store batch and makes the first step. out is null and done is true
// until the state exists, so an early return also ends the caller's loop.
AB_Status AB_ContainerInfo::ImportBegin(const char* path, AB_TransferState** out, bool* done) {
  if (!out || !done) return AB_INVALID_ARGUMENT;
  *out = nullptr;
  *done = true;
  if (!db_ || !db_->store) return AB_FAILURE;
  flags_ |= AB_ContainerImporting;
  // Matched by EndBatch in ImportFinish, which is one more reason to call that after a failure.
  db_->store->BeginBatch(db_->env, 100);
  auto* state = new AB_TransferState;
  state->file = AB_Store_OpenImportFile(Handle(), path);
  state->thumb = AB_Thumb_New(db_->store, Handle(), 5, 4096);
  *out = state;
  if (!state->file || !state->thumb) {
    ForgetFaults();
    return AB_FAILURE;
  }
  return ImportStep(state, done);
}

// Imports one portion. done is true when the input is used up or the step failed, so a caller that
// looks at done alone also stops on an error.
AB_Status AB_ContainerInfo::ImportStep(AB_TransferState* state, bool* done) {
  if (!state || !done) return AB_INVALID_ARGUMENT;
  *done = true;
  if (!db_ || !db_->store || !state->file || !state->thumb) return AB_FAILURE;
  const bool more = AB_Store_ContinueImport(db_->store, Handle(), state->file, state->thumb);
  // Read before ForgetFaults, which would wipe the answer.
  const bool bad = Faulted();
  ForgetFaults();
  *done = !more || bad;
  return bad ? AB_FAILURE : AB_SUCCESS;
}

// Each output may be null. Faults met while asking are dropped, so that the next ImportStep does
// not take them for its own.
AB_Status AB_ContainerInfo::ImportProgress(AB_TransferState* state, uint32_t* position, uint32_t* size,
                                           uint32_t* phase) {
  if (!state || !state->thumb) return AB_INVALID_ARGUMENT;
  uint32_t s = 0, p = 0;
  const uint32_t at = AB_Thumb_GetProgress(state->thumb, Handle(), &s, &p);
  ForgetFaults();
  if (position) *position = at;
  if (size) *size = s;
  if (phase) *phase = p;
  return AB_SUCCESS;
}

// The file and thumb go first, then the batch is ended and the busy flag cleared. Faults from
// ending the batch are dropped, and the result is AB_SUCCESS in each case.
AB_Status AB_ContainerInfo::ImportFinish(AB_TransferState* state) {
  ReleaseTransfer(state);
  if (db_ && db_->store) {
    db_->store->EndBatch(db_->env);
    ForgetFaults();
  }
  flags_ &= ~AB_ContainerImporting;
  AdoptOwnCard();
  return AB_SUCCESS;
}

// --- export ------------------------------------------------------------------

AB_Status AB_ContainerInfo::ExportFile(ViewContext* context, const char* path, int32_t kind, bool background) {
  if (!db_ || !db_->store) return AB_FAILURE;
  if (!context) context = context_;
  if (kind == 1) return path ? StartExport(context, path, background) : AB_INVALID_ARGUMENT;
  if (kind == 2) {
    Chooser c{this, context, true, background, AB_SUCCESS};
    FE_BrowseForFile(context, "Export Address Book File...", nullptr, false, false, Chosen, &c);
    return c.status;
  }
  return AB_INVALID_ARGUMENT;
}

// Works like StartImport but decides by the number of entries: five are written at once, and six
// become a load when background is set.
AB_Status AB_ContainerInfo::StartExport(ViewContext* context, const char* path, bool background) {
  if (flags_ & (AB_ContainerImporting | AB_ContainerExporting)) return AB_SUCCESS;
  if (!db_ || !db_->store || !path) return AB_FAILURE;
  flags_ |= AB_ContainerExporting;
  if (!background || GetNumEntries() < 6) {
    AB_TransferState* state = nullptr;
    bool done = false;
    AB_Status st = ExportBegin(path, &state, &done);
    while (st == AB_SUCCESS && !done) st = ExportStep(state, &done);
    ExportFinish(state);
    return st;
  }
  if (!StartJobLoad(context, AB_JobExport, path)) {
    flags_ &= ~AB_ContainerExporting;
    return AB_OUT_OF_MEMORY;
  }
  return AB_SUCCESS;
}

// As in ImportBegin, a state is handed out even when it is incomplete, and ExportFinish must
// release it. No batch is opened here. The user gets an alert when the file cannot be opened, but
// not when just the thumb is missing.
AB_Status AB_ContainerInfo::ExportBegin(const char* path, AB_TransferState** out, bool* done) {
  if (!out || !done) return AB_INVALID_ARGUMENT;
  *out = nullptr;
  *done = true;
  if (!db_ || !db_->store) return AB_FAILURE;
  flags_ |= AB_ContainerExporting;
  auto* state = new AB_TransferState;
  state->file = AB_Store_OpenExportFile(Handle(), path);
  state->thumb = AB_Thumb_New(db_->store, Handle(), 25, 8192);
  *out = state;
  if (!state->file || !state->thumb) {
    ForgetFaults();
    if (!state->file) FE_ShowAlert(context_, FE_MessageText(kMsgErrorSavingAddressBook));
    return AB_FAILURE;
  }
  return ExportStep(state, done);
}

AB_Status AB_ContainerInfo::ExportStep(AB_TransferState* state, bool* done) {
  if (!state || !done) return AB_INVALID_ARGUMENT;
  *done = true;
  if (!db_ || !db_->store || !state->file || !state->thumb) return AB_FAILURE;
  const bool more = AB_Store_ContinueExport(db_->store, Handle(), state->file, state->thumb);
  const bool bad = Faulted();
  ForgetFaults();
  // A full disk or a lost file must not pass for a written one.
  if (bad) FE_ShowAlert(context_, FE_MessageText(kMsgErrorSavingAddressBook));
  *done = !more || bad;
  return bad ? AB_FAILURE : AB_SUCCESS;
}

// Counts rows, where ImportProgress reports a position, a size and a phase.
AB_Status AB_ContainerInfo::ExportProgress(AB_TransferState* state, uint32_t* done, uint32_t* total) {
  if (!state || !state->thumb) return AB_INVALID_ARGUMENT;
  uint32_t rows = 0;
  const uint32_t at = AB_Thumb_GetCounts(state->thumb, Handle(), &rows);
  ForgetFaults();
  if (done) *done = at;
  if (total) *total = rows;
  return AB_SUCCESS;
}

AB_Status AB_ContainerInfo::ExportFinish(AB_TransferState* state) {
  ReleaseTransfer(state);
  flags_ &= ~AB_ContainerExporting;
  return AB_SUCCESS;
}

// --- copy, move and delete ---------------------------------------------------

AB_Status AB_ContainerInfo::BeginCopy(ViewContext* progress, AB_CopyRecord* record, int32_t* position, bool* done) {
  if (!record || !position) return AB_INVALID_ARGUMENT;
  // The title names the book that changes: the source for a delete, the destination for a copy or
  // move.
  AB_ContainerInfo* named = record->kind == AB_CopyKindDelete ? record->source : record->destination;
  char* d = named ? named->GetDescription() : nullptr;
  std::string title = record->kind == AB_CopyKindCopy   ? "Copying entries to %s"
                      : record->kind == AB_CopyKindMove ? "Moving entries to %s"
                                                        : "Deleting entries from %s";
  // Each of the three titles contains "%s", so find succeeds. The name goes in as plain text,
  // which leaves a percent sign in it alone; a missing or empty name becomes "Address Book".
  title.replace(title.find("%s"), 2, d && *d ? d : "Address Book");
  std::free(d);
  if (progress && progress->ops) {
    if (progress->ops->showProgressText) progress->ops->showProgressText(progress, title.c_str());
    if (progress->ops->setProgressPercent) progress->ops->setProgressPercent(progress, 0);
  }
  *position = 0;
  CopyStep(progress, record, position, done);
  return AB_SUCCESS;
}

// Handles up to 100 ids from position on. A list of 250 takes three steps of 100, 100 and 50, and
// done turns true with the third.
AB_Status AB_ContainerInfo::CopyStep(ViewContext* progress, AB_CopyRecord* record, int32_t* position, bool* done) {
  if (!record || !position) return AB_INVALID_ARGUMENT;
  const int32_t left = std::max(0, record->count - *position);
  const int32_t n = std::min(left, 100);
  AB_Status st = AB_SUCCESS;
  if (n > 0) {
    const uint32_t* ids = record->ids + *position;
    if (record->kind == AB_CopyKindCopy) st = CopyEntries(progress, record->destination, ids, n, false);
    else if (record->kind == AB_CopyKindMove) st = MoveEntries(progress, record->destination, ids, n);
    else st = DeleteEntries(ids, n);
    *position += n;
    if (progress && progress->ops && progress->ops->setProgressPercent && record->count > 0) {
      // With 250 ids the first step shows 101 / 250, or 40 percent, and the second 80. The last
      // gives 100.4, which is floored and held to 100.
      const double part = (static_cast<double>(*position) + 1.0) / record->count * 100.0;
      progress->ops->setProgressPercent(progress, static_cast<int32_t>(std::min(100.0, std::floor(part))));
    }
  }
  if (done) *done = *position >= record->count;
  return st;
}

// Copies rows straight from table to table. A missing table or a copy onto the same container does
// nothing and returns AB_SUCCESS, and so does a call in which single rows failed.
AB_Status AB_ContainerInfo::CopyEntries(ViewContext*, AB_ContainerInfo* destination, const uint32_t* ids, int32_t count,
                                        bool move) {
  if (!destination || destination == this || !ids || !db_ || !db_->table) return AB_SUCCESS;
  destination->EnsureDatabase();
  AB_ContainerDB* to = destination->Database();
  if (!to || !to->table) return AB_SUCCESS;
  // Up to four rows are written without a batch. The EndBatch below depends on the same flag.
  const bool batch = count > 4 && to->store;
  if (batch) to->store->BeginBatch(to->env, 100);
  for (int32_t i = 0; i < count; ++i) {
    if (!ids[i]) continue;
    const uint32_t made = AB_Table_CopyRow(to->table, to->env->AsHandle(), db_->table, ids[i]);
    // Faults are read and cleared for each row, so that one bad row does not spoil those after it.
    // In a move, the source row is deleted only when its copy was made without a fault; otherwise
    // the entry stays where it was.
    const bool bad = to->env->Bad();
    to->env->ClearFaults();
    if (made && move && !bad) DeleteEntries(&ids[i], 1);
  }
  if (batch) {
    to->store->EndBatch(to->env);
    to->env->ClearFaults();
  }
  return AB_SUCCESS;
}

// --- the "addbook:" loads' side ------------------------------------------------

namespace {

// The gate of the table: the functions below cast their pointer to a job without checking it, so
// they depend on the caller having got it from here.
void* FindLiveJob(void* ownerData, int32_t kind, const char* path) {
  AB_JobRecord* job = AB_FindJob(ownerData, kind);
  if (!job) return nullptr;
  // An import or export job answers only for the file it was made for.
  if (kind != AB_JobCopy && (!path || !job->path || std::strcmp(path, job->path) != 0)) return nullptr;
  return job;
}

// The text comes from GetDescription and has to be freed, as BeginCopy does with its own.
char* JobName(void* j) {
  auto* job = static_cast<AB_JobRecord*>(j);
  return job->container ? job->container->GetDescription() : nullptr;
}

// The state is passed on even when the status is a failure, because TransferFinish needs it to
// free the file and thumb.
int TransferBegin(void* j, const char* path, void** state, bool* done) {
  auto* job = static_cast<AB_JobRecord*>(j);
  AB_TransferState* s = nullptr;
  const AB_Status st = job->kind == AB_JobImport ? job->container->ImportBegin(path, &s, done)
                                                 : job->container->ExportBegin(path, &s, done);
  *state = s;
  return st;
}

int TransferStep(void* j, void* state, bool* done) {
  auto* job = static_cast<AB_JobRecord*>(j);
  auto* s = static_cast<AB_TransferState*>(state);
  return job->kind == AB_JobImport ? job->container->ImportStep(s, done) : job->container->ExportStep(s, done);
}

// An export has no phase, so phase is left as the caller set it.
int TransferProgress(void* j, void* state, uint32_t* done, uint32_t* total, uint32_t* phase) {
  auto* job = static_cast<AB_JobRecord*>(j);
  auto* s = static_cast<AB_TransferState*>(state);
  return job->kind == AB_JobImport ? job->container->ImportProgress(s, done, total, phase)
                                   : job->container->ExportProgress(s, done, total);
}

int TransferFinish(void* j, void* state) {
  auto* job = static_cast<AB_JobRecord*>(j);
  auto* s = static_cast<AB_TransferState*>(state);
  return job->kind == AB_JobImport ? job->container->ImportFinish(s) : job->container->ExportFinish(s);
}

// The source container does the work for each kind of copy job; the destination is reached through
// the record.
int CopyBegin(void* j, ViewContext* progress, int32_t* position, bool* done) {
  auto* job = static_cast<AB_JobRecord*>(j);
  if (!job->copy || !job->copy->source) return AB_FAILURE;
  return job->copy->source->BeginCopy(progress, job->copy, position, done);
}

int CopyStepOf(void* j, ViewContext* progress, int32_t* position, bool* done) {
  auto* job = static_cast<AB_JobRecord*>(j);
  if (!job->copy || !job->copy->source) return AB_FAILURE;
  return job->copy->source->CopyStep(progress, job->copy, position, done);
}

// Ends the job itself, so j must not be used afterwards. Transfers differ: TransferFinish leaves
// the job listed, and JobExit ends it.
void CopyEnd(void* j, ViewContext* progress, bool interrupted) {
  auto* job = static_cast<AB_JobRecord*>(j);
  if (job->copy && job->copy->source) {
    if (interrupted) job->copy->source->InterruptCopy(progress, job->copy);
    else job->copy->source->FinishCopy(progress, job->copy);
  }
  AB_EndJob(job);
}

// The cards of an "add" link go into the user's first personal book.
int AddVCard(ViewContext* context, const char* text) {
  AB_ContainerInfo* book = AB_FirstPersonalAddressBook(context);
  if (!book) return AB_INVALID_CONTAINER;
  const int st = VCARD_AddToAddressBook(context, book, text);
  // AB_FirstPersonalAddressBook gave a reference, which is dropped whatever the cards' result was.
  book->Release();
  return st;
}

// Filled by position, so the order has to match the fields of NET_AddressBookJobs.
const NET_AddressBookJobs kURLJobs = {FindLiveJob,    JobName,   TransferBegin, TransferStep, TransferProgress,
                                      TransferFinish, CopyBegin, CopyStepOf,    CopyEnd,      AddVCard};

}  // namespace

void AB_RegisterURLJobs() { NET_SetAddressBookJobs(&kURLJobs); }
