// The save objects and the fetch loop that drives a tape.
#include "editor/edtsave.h"

#include <cstdlib>
#include <cstring>
#include <set>

#include "editor/edtdoc.h"
#include "editor/edtfileurl.h"
#include "editor/edtimage.h"
#include "editor/edtleaf.h"
#include "editor/edtpath.h"
#include "editor/edtplugin.h"
#include "editor/edtpublish.h"
#include "editor/edtsnap.h"
#include "editor/edtstream.h"
#include "editor/edttable.h"
#include "editor/edttapefs.h"
#include "editor/edttimer.h"
#include "editor/edtwriter.h"
#include "history/ghist.h"
#include "history/shentry.h"
#include "layout/lonet.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feeditor.h"
#include "runtime/rtprintf.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_str.h"

namespace {

// Holds the address of each save object between its construction and destruction. The network and
// tape callbacks carry raw pointers that may outlast the object, so they look the address up here
// before they follow it. There is no lock, as saves run on the main thread only.
std::set<const CFileSaveObject*>& LiveSaves() {
  static std::set<const CFileSaveObject*> live;
  return live;
}

// Takes over a malloc'd string: copies it and frees the original. Null comes back as "", so a
// caller that must tell null from empty has to test before calling this.
std::string Take(char* text) {
  std::string out = text ? text : "";
  free(text);
  return out;
}

// For texts shown to the user: a local file's address as its path.
std::string Shown(const std::string& address) {
  // The helper gets the address of the pointer, so Take frees whatever the pointer holds
  // afterwards, which need not be this copy.
  char* copy = strdup(address.c_str());
  LocalPathForMessage(&copy);
  return Take(copy);
}

// Passes three strings whatever the format uses, and surplus arguments are ignored. The format may
// therefore hold at most three conversions, all for strings.
std::string Format(const char* format, const std::string& a, const std::string& b = "", const std::string& c = "") {
  char* text = PR_PrintfNew(format, a.c_str(), b.c_str(), c.c_str());
  return Take(text);
}

// With no way to ask, the answer is no. Callers take that as a refusal, so a save that meets a
// failure stops instead of going on unasked.
bool Ask(ViewContext* context, const std::string& text) {
  if (!context || !context->ops || !context->ops->askConfirm) return false;
  return context->ops->askConfirm(context, text.c_str()) != 0;
}

// Which reference of an element a Reference stands for.
enum Field : int {
  // The two page fields go with a null element in a Reference. The others tell RewriteReferences
  // which element class to cast to and which address to change.
  kPageBackground = 0,
  kPageFontDefinition = 1,
  kImageSource = 2,
  kImageLowSource = 3,
  kTableBackground = 4,
  kRowBackground = 5,
  kCellBackground = 6,
};

// Visits an element before its children and walks siblings in a loop, so recursion is only as deep
// as the tree. Next and Child are read after the visit, so a visitor must not unlink or delete the
// element.
void ForEachElement(CEditElement* element, void (*visit)(CEditElement*, void*), void* closure) {
  for (CEditElement* e = element; e; e = e->Next()) {
    visit(e, closure);
    if (e->Child()) ForEachElement(e->Child(), visit, closure);
  }
}

}  // namespace

// ---- The generic fetch machine -----------------------------------------------------------

CFileSaveObject::CFileSaveObject(ViewContext* context, ITapeFileSystem* tape, bool quiet, EditSaveDone* done)
    : done_(done), context_(context), tape_(tape), quiet_(quiet), kind_(tape ? tape->Kind() : kTapeLocal) {
  // Registered first, because the static callbacks ignore a save that is not in this set.
  LiveSaves().insert(this);
  ContentConverter registered = nullptr;
  void* closure = nullptr;
  // The converter is added only when the lookup does not already give this one, so that repeated
  // saves do not pile up registrations.
  if (!NET_FindContentConverter(kEditorSaveFormat, "application/octet-stream", &registered, &closure) ||
      registered != SaveStreamConverter)
    NET_AddContentConverter("*", kEditorSaveFormat, nullptr, SaveStreamConverter);
  // Both flags stay set until the destructor. While editorSaving is set, autosave and the checks
  // of the file on disk hold off.
  if (context_) context_->editorBusy = context_->editorSaving = 1;
  if (tape_) {
    char* base = DocumentBaseAddress(context_);
    tape_->SetSourceBase(base);
    free(base);
    // Kept as a copy, because error messages and the closing plug-in event need the address later
    // in the save.
    destination_ = Take(tape_->DestinationAddress());
  }
}

// The derived destructor has already run here, so a status it changed is the one reported. Leaving
// the live set first makes callbacks that arrive during the message below ignore this object.
CFileSaveObject::~CFileSaveObject() {
  LiveSaves().erase(this);
  if (kind_ == kTapePublish && status_ == kSaveOK && context_) {
    std::string text = fileCount_ == 1
                           ? std::string(FE_MessageText(kMsgFileUploaded))
                           : Take(PR_PrintfNew(FE_MessageText(kMsgFilesUploaded), static_cast<int>(fileCount_)));
    FE_ShowMessage(context_, text.c_str());
  }
  // Cleared before the plug-in event and the callback, so that code run by either finds the editor
  // idle.
  if (context_) context_->editorBusy = context_->editorSaving = 0;
  if (kind_ == kTapePublish && status_ == kSaveOK && context_)
    SendPluginEvent(context_, "publishComplete", destination_.c_str(), false, false, nullptr, nullptr);
  // The callback hears the address on success and null for any other status. The string belongs to
  // the done record deleted just below, so the callback must copy it to keep it.
  if (kind_ == kTapeLocal && done_ && done_->callback)
    done_->callback(status_ == kSaveOK ? done_->address.c_str() : nullptr, done_->closure);
  delete done_;
}

// Compares addresses only and never follows the pointer, so a deleted or null object may be
// passed.
bool CFileSaveObject::IsLive(const CFileSaveObject* object) { return LiveSaves().count(object) != 0; }

// Call once, after the files are on the tape, since the count is read here. The object may be
// deleted before this returns, so the caller must not touch it afterwards. The result is kSaveOK
// when a load was begun, otherwise what Finish returned.
int32_t CFileSaveObject::Start() {
  fileCount_ = tape_ ? tape_->FileCount() : 0;
  if (!quiet_ && kind_ != kTapeMail) FE_EditorSaveProgressBegin(context_, fileCount_, kind_ == kTapeLocal ? 0 : 2);
  // A true result means the page has been dealt with, even if it failed, so fetching begins at
  // file 1. The base class returns false, and file 0 is then fetched like the others.
  if (WritePage()) current_ = 1;
  return FetchNext();
}

// The status is set before the loads are stopped because stopping them can run LoadDone, which
// reads it. That may also end the save and delete this object, so no member is touched after the
// stop.
void CFileSaveObject::Cancel() {
  status_ = kSaveCancelled;
  if (context_) NET_StopWindowLoadsQuiet(context_);
}

// Starts one load and returns; LoadDone calls this again for the next file. The loop repeats only
// for files whose load could not be started. With three files and the page written, current_ goes
// 1, 2, 3, fetching files 1 and 2, and then Finish runs.
int32_t CFileSaveObject::FetchNext() {
  while (status_ == kSaveOK && tape_ && current_ < tape_->FileCount()) {
    char* source = tape_->SourceAddress(current_);
    URLRecord* record = source ? NET_AllocURLRecord(source, 0) : nullptr;
    free(source);
    // Moved on before the load starts, so during a load the file in hand is current_ - 1.
    // OpenCurrentFile, LoadDone and ReportFileError all count on this.
    ++current_;
    skipCurrent_ = false;
    openFailed_ = false;
    if (!record) {
      // The fetch cannot start: this file is reported like any failed
      // load, and the save goes on or ends as the user says.
      if (!ReportFileError(kSaveLoadFailed)) Cancel();
      continue;
    }
    // The only link from the load back to the save: both the converter and LoadDone find the
    // object through it.
    record->ownerData = this;
    // The exit routine may run before this returns and end the save.
    NET_BeginURLLoad(record, kEditorSaveFormat, context_, LoadDone);
    return kSaveOK;
  }
  return Finish();
}

// Gets the tape stream for the file being loaded, after the overwrite question. Returns 0 with
// stream_ open, or -1 when nothing is to be written; skipCurrent_, openFailed_ and status_ then
// tell LoadDone why.
int32_t CFileSaveObject::OpenCurrentFile() {
  int32_t index = current_ - 1;
  openFailed_ = false;
  // A further call for the same load keeps the open stream, so the user is not asked twice.
  if (stream_) return 0;
  std::string name = Take(tape_->DisplayName(index));
  if (!skipAll_ && !quiet_ && kind_ != kTapeMail) FE_EditorSaveProgressFile(context_, name.c_str());
  skipCurrent_ = skipAll_;
  // Asked only about files already at the destination, and not at all once the user has said yes
  // to all.
  if (!replaceAll_ && tape_->DestinationExists(index)) {
    if (skipAll_) return -1;
    std::string path = Shown(TapeJoin(Take(tape_->DestinationDirectory()), Take(tape_->DestinationName(index))));
    // The two answers for all files stick for the rest of the save. A plain no marks just this
    // file, so that LoadDone does not take the refused load for a failure.
    switch (FE_EditorConfirmOverwrite(context_, path.c_str())) {
      case EDITOR_OVERWRITE_YES: break;
      case EDITOR_OVERWRITE_YES_TO_ALL: replaceAll_ = true; break;
      case EDITOR_OVERWRITE_NO: skipCurrent_ = true; return -1;
      case EDITOR_OVERWRITE_NO_TO_ALL: skipAll_ = skipCurrent_ = true; return -1;
      default:
        // Cancelled, or nobody could ask: nothing is replaced unasked.
        Cancel();
        return -1;
    }
  }
  stream_ = tape_->OpenStream(index);
  if (stream_) return 0;
  if (!ReportFileError(kSaveNoStream)) Cancel();
  openFailed_ = true;
  return -1;
}

namespace {

// What one network stream needs to reach the tape. The stream owns this record and frees it on
// completion or abort; the save and the tape stream are only borrowed.
struct SaveStreamData {
  CFileSaveObject* save;
  IStreamOut* out;
};

// Bytes that arrive after the save has gone are dropped. The live test must come before the output
// pointer is used, since that stream belongs to the save's tape.
int SavePut(void* data, const char* bytes, int32_t length) {
  auto* d = static_cast<SaveStreamData*>(data);
  // A failed write shows in the tape stream's status, not in the load.
  if (CFileSaveObject::IsLive(d->save) && d->out) d->out->Write(bytes, length);
  return 0;
}
// The largest signed 32-bit value, so the network library is never held back.
unsigned SaveReady(void*) { return 0x7FFFFFFF; }
// Frees the record alone. The tape stream is closed in LoadDone, which covers a completed and an
// aborted load alike.
void SaveComplete(void* data) { delete static_cast<SaveStreamData*>(data); }
void SaveAbort(void* data, int) { delete static_cast<SaveStreamData*>(data); }

}  // namespace

// Called by the network library to get a receiver for a load's data. A null result refuses the
// data, which is how a skipped or cancelled file, or one that could not be opened, stays
// unwritten. A null save fails the live test too, since null is never in the set.
NetStream* CFileSaveObject::SaveStreamConverter(OutputFormat, void*, URLRecord* record, ViewContext* context) {
  auto* save = record ? static_cast<CFileSaveObject*>(record->ownerData) : nullptr;
  if (!IsLive(save) || save->OpenCurrentFile() != 0) return nullptr;
  int32_t index = save->current_ - 1;
  if (index >= 0 && index < save->tape_->FileCount()) save->tape_->TakeLoadInfo(index, record);
  auto* data = new SaveStreamData{save, save->stream_};
  NetStream* stream = NET_MakeStream("editor file save", SavePut, SaveComplete, SaveAbort, SaveReady, data, context);
  // With no stream to own it, the record must be freed here. The tape stream stays open until
  // LoadDone closes it.
  if (!stream) delete data;
  return stream;
}

// The exit routine of each load: closes the file, turns the network status into a save code, asks
// about a failure and starts the next file.
void CFileSaveObject::LoadDone(URLRecord* record, int32_t status, ViewContext*) {
  auto* save = record ? static_cast<CFileSaveObject*>(record->ownerData) : nullptr;
  if (!IsLive(save)) {
    if (record) NET_ReleaseURLRecord(record);
    return;
  }
  record->ownerData = nullptr;
  // This must come before the next fetch: OpenCurrentFile returns at once while stream_ is set, so
  // the next file would be written into this one.
  if (save->stream_) {
    save->tape_->CloseStream(save->current_ - 1);
    save->stream_ = nullptr;
  }
  // Zero and above is success, two particular negative codes count as not found, and other
  // negative codes are load failures.
  int32_t code = kSaveLoadFailed;
  if (status >= 0) code = kSaveOK;
  else if (status == -215 || status == -209) code = kSaveNotFound;
  // A skipped file comes first, because refusing its data can make the load end in an error. For
  // example, status -215 after the user said no becomes kSaveNotFound and then kSaveOK, so nothing
  // is asked.
  if (save->skipCurrent_) code = kSaveOK;
  else if (save->status_ == kSaveCancelled) code = kSaveCancelled;
  // When the stream could not be opened, OpenCurrentFile has already put the failure to the user,
  // so it is not raised again.
  if (!save->openFailed_ && !save->ReportFileError(code)) save->Cancel();
  NET_ReleaseURLRecord(record);
  // May finish and delete the save, so nothing may use it after this.
  save->FetchNext();
}

// Returns true to go on with the save and false when the caller must cancel it. Codes that are no
// failure return true without a question.
bool CFileSaveObject::ReportFileError(int32_t code) {
  if (code == kSaveOK || code == kSaveCancelled || code == kSaveSkipped) return true;
  int32_t index = current_ - 1;
  std::string display = Take(tape_->DisplayName(index));
  std::string source = Shown(Take(tape_->SourceAddress(index)));
  std::string page = Shown(destination_);
  // The row is the tape kind and the column the reason: 1 for not found, 2 for a failed load, 0
  // for the rest. Kind 1 with kSaveNotFound gives texts 15027 and 15026. A kind outside 0 to 2
  // uses row 0.
  static const int32_t kFirst[3][3] = {{15019, 15021, 15022}, {15025, 15027, 15028}, {15030, 15031, 15032}};
  static const int32_t kSecond[3] = {15020, 15026, 15033};
  int row = kind_ >= 0 && kind_ <= 2 ? kind_ : 0;
  int column = code == kSaveNotFound ? 1 : code == kSaveLoadFailed ? 2 : 0;
  const char* first = FE_MessageText(kFirst[row][column]);
  const char* second = FE_MessageText(kSecond[row]);
  if (!first || !second) return false;
  std::string text;
  // The arguments must fit the chosen text: not-found texts name the source address, the first
  // text of row 0, column 0 takes the file and the page, and the others take the file alone.
  if (column == 1) text = Format(first, source) + Format(second, source);
  else if (row == 0 && column == 0) text = Format(first, display, page) + Format(second, display);
  else text = Format(first, display) + Format(second, display);
  return Ask(context_, text);
}

int32_t CFileSaveObject::Finish() {
  if (!quiet_ && kind_ != kTapeMail) FE_EditorSaveProgressEnd(context_, status_, nullptr);
  if (!tape_) return 2;
  // Copied first because Complete may run TapeDone before it returns, and the members are gone
  // then.
  int32_t status = status_;
  // The tape's done routine deletes this object.
  tape_->Complete(status == kSaveOK, TapeDone, this);
  return status;
}

// The one place where a save object is deleted. The work that depends on the outcome is in the
// destructors, so the status has to be final before the delete.
void CFileSaveObject::TapeDone(bool ok, void* closure) {
  auto* save = static_cast<CFileSaveObject*>(closure);
  if (!IsLive(save)) return;
  if (!ok && save->status_ == kSaveOK) save->status_ = kSaveUploadFailed;
  else if (!ok) save->status_ = kSaveUploadFailed;
  delete save;
}

// ---- The edit document's save -----------------------------------------------------------

CEditSaveObject::CEditSaveObject(CEditDocument* document, int32_t saveMode, const char* source, ITapeFileSystem* tape,
                                 bool includeFiles, bool adjustLinks, bool quiet, EditSaveDone* done)
    : CFileSaveObject(document->Context(), tape, quiet, done),
      document_(document),
      source_(source ? source : ""),
      mode_(saveMode),
      includeFiles_(includeFiles),
      adjustLinks_(adjustLinks) {
  // The address that references are resolved and adjusted against. A document without a base
  // address falls back to the address it is saved from.
  base_ = Take(DocumentBaseAddress(document->Context()));
  if (base_.empty()) base_ = source_;
}

// Returns what to do with a reference: an index of 0 or more means it is copied and takes the
// copy's name, kTapeAlreadyThere means its link is adjusted, and -1 means it stays as written. A
// file the tape does not add is still adjusted.
int32_t CEditSaveObject::AddReference(const char* address, const char* mimeType, bool include) {
  if (!address || !*address || address[0] == '`') return -1;
  // Resolved only as a test that the address can be; the tape gets the address as written.
  char* absolute = NET_ResolveAgainstBase(base_.c_str(), address);
  if (!absolute) return -1;
  free(absolute);
  if (include) {
    int32_t index = tape_->AddFile(address, mimeType, static_cast<int16_t>(EditOutputCharset(document_)));
    return index < 0 ? kTapeAlreadyThere : index;
  }
  return adjustLinks_ ? kTapeAlreadyThere : -1;
}

namespace {

struct Collect {
  std::vector<CEditElement*> images, tables, rows, cells;
};

void CollectElement(CEditElement* e, void* closure) {
  auto* c = static_cast<Collect*>(closure);
  if (e->IsImage()) c->images.push_back(e);
  else if (e->IsTable()) c->tables.push_back(e);
  else if (e->IsTableRow()) c->rows.push_back(e);
  else if (e->IsTableCell()) c->cells.push_back(e);
}

}  // namespace

// Puts the page, its references and the extra files on the tape and notes each reference's index
// for RewriteReferences. Must run before Start, which reads the file count. A failure is also kept
// in status_, so Start then writes and fetches nothing.
bool CEditSaveObject::AddAllFiles(const std::vector<std::string>& extra) {
  std::vector<std::string> absolute;
  for (const std::string& a : extra) {
    // Extra files are resolved against the source address, not base_. One that cannot be resolved
    // is passed on as given.
    char* resolved = NET_ResolveAgainstBase(source_.c_str(), a.c_str());
    absolute.push_back(resolved ? resolved : a);
    free(resolved);
  }
  // The page has to get index 0, because WritePage names, opens and closes file 0.
  if (tape_->AddFile(source_.c_str(), "text/html", static_cast<int16_t>(EditOutputCharset(document_))) != 0) {
    status_ = kSavePageNotAdded;
    return false;
  }
  CEditDocument* d = document_;
  // A file marked not to be saved is not copied, but its link may still need adjusting. With
  // includeFiles_ and backgroundNoSave both set, the index is kTapeAlreadyThere if links are
  // adjusted, otherwise -1.
  if (d->backgroundImage && *d->backgroundImage)
    references_.push_back(
        {nullptr, kPageBackground, AddReference(d->backgroundImage, nullptr, includeFiles_ && !d->backgroundNoSave)});
  if (d->fontDefinition && *d->fontDefinition)
    references_.push_back({nullptr, kPageFontDefinition,
                           AddReference(d->fontDefinition, nullptr, includeFiles_ && !d->fontDefinitionNoSave)});
  Collect c;
  if (d->Root()) ForEachElement(d->Root(), CollectElement, &c);
  for (CEditElement* e : c.images) {
    EditImageProps* p = static_cast<CEditImageElement*>(e)->ReadImageProps();
    if (!p) continue;
    bool include = includeFiles_ && !p->noSave;
    // An image can yield two entries for the same element, told apart by their field.
    if (p->address && *p->address) references_.push_back({e, kImageSource, AddReference(p->address, nullptr, include)});
    if (p->lowAddress && *p->lowAddress)
      references_.push_back({e, kImageLowSource, AddReference(p->lowAddress, nullptr, include)});
    FreeImageProps(p);
  }
  for (CEditElement* e : c.tables) {
    EditTableProps* p = static_cast<CEditTableElement*>(e)->GetData();
    if (p && p->backgroundImage && *p->backgroundImage)
      references_.push_back(
          {e, kTableBackground, AddReference(p->backgroundImage, nullptr, includeFiles_ && !p->noSave)});
    FreeTableProps(p);
  }
  for (CEditElement* e : c.rows) {
    EditRowProps* p = static_cast<CEditTableRowElement*>(e)->GetData();
    if (p && p->backgroundImage && *p->backgroundImage)
      references_.push_back(
          {e, kRowBackground, AddReference(p->backgroundImage, nullptr, includeFiles_ && !p->noSave)});
    FreeRowProps(p);
  }
  for (CEditElement* e : c.cells) {
    EditCellProps* p = static_cast<CEditTableCellElement*>(e)->GetData();
    if (p && p->backgroundImage && *p->backgroundImage)
      references_.push_back(
          {e, kCellBackground, AddReference(p->backgroundImage, nullptr, includeFiles_ && !p->noSave)});
    FreeCellProps(p);
  }
  // Extra files get no Reference: they are copied, but nothing in the page is rewritten for them.
  for (const std::string& a : absolute) tape_->AddFile(a.c_str(), nullptr, 0);
  return true;
}

// Gives the new text for one address: the bare destination name for a copied file, an adjusted
// link for kTapeAlreadyThere, otherwise the address unchanged. Links that will not work at the
// destination are added to localLinks. The address must not be null.
std::string CEditSaveObject::Rewritten(const char* address, int32_t index, std::vector<std::string>* localLinks) {
  if (index >= 0) return Take(tape_->DestinationName(index));
  char* link = strdup(address);
  if (index == kTapeAlreadyThere) {
    std::string directory = Take(tape_->DestinationDirectory());
    AdjustLink(&link, base_.c_str(), directory.empty() ? nullptr : directory.c_str(), localLinks);
  }
  return Take(link);
}

namespace {
// The value is a separate string, so it may have been worked out from the field's old text, which
// is freed here.
void Replace(char** field, const std::string& value) {
  free(*field);
  *field = strdup(value.c_str());
}
}  // namespace

// Changes the live document, so the snapshot must be taken before this is called.
std::string CEditSaveObject::RewriteReferences() {
  std::vector<std::string> localLinks;
  CEditDocument* d = document_;
  for (const Reference& r : references_) {
    if (r.index == -1) continue;
    switch (r.field) {
      case kPageBackground: Replace(&d->backgroundImage, Rewritten(d->backgroundImage, r.index, &localLinks)); break;
      case kPageFontDefinition: Replace(&d->fontDefinition, Rewritten(d->fontDefinition, r.index, &localLinks)); break;
      case kImageSource:
      case kImageLowSource: {
        auto* image = static_cast<CEditImageElement*>(r.element);
        // Read afresh for each entry, so that an image's second entry keeps the change its first
        // one applied.
        EditImageProps* p = image->ReadImageProps();
        if (!p) break;
        char** field = r.field == kImageSource ? &p->address : &p->lowAddress;
        if (*field) Replace(field, Rewritten(*field, r.index, &localLinks));
        image->ApplyImageProps(p);
        FreeImageProps(p);
        break;
      }
      case kTableBackground: {
        auto* table = static_cast<CEditTableElement*>(r.element);
        EditTableProps* p = table->GetData();
        if (p && p->backgroundImage) {
          Replace(&p->backgroundImage, Rewritten(p->backgroundImage, r.index, &localLinks));
          // The properties are a copy; without this call the new address would not reach the
          // table. Rows and cells work the same way.
          table->SetData(p);
        }
        FreeTableProps(p);
        break;
      }
      case kRowBackground: {
        auto* row = static_cast<CEditTableRowElement*>(r.element);
        EditRowProps* p = row->GetData();
        if (p && p->backgroundImage) {
          Replace(&p->backgroundImage, Rewritten(p->backgroundImage, r.index, &localLinks));
          row->SetData(p);
        }
        FreeRowProps(p);
        break;
      }
      case kCellBackground: {
        auto* cell = static_cast<CEditTableCellElement*>(r.element);
        EditCellProps* p = cell->GetData();
        if (p && p->backgroundImage) {
          Replace(&p->backgroundImage, Rewritten(p->backgroundImage, r.index, &localLinks));
          cell->SetData(p);
        }
        FreeCellProps(p);
        break;
      }
      default: break;
    }
  }
  if (adjustLinks_) {
    std::string directory = Take(tape_->DestinationDirectory());
    AdjustAllLinks(d->LinkTable(), base_.c_str(), directory.empty() ? nullptr : directory.c_str(), &localLinks);
  }
  std::string out;
  for (const std::string& link : localLinks) out += link + "\n";
  return out;
}

// Rewrites the links and writes the page to file 0. Returns true even on failure, since false
// would make Start fetch the page as a file; the outcome is in status_, and FetchNext goes
// straight to Finish when it is not kSaveOK.
bool CEditSaveObject::WritePage() {
  if (status_ != kSaveOK) return true;
  if (!CEditDocument::IsValidDocument(document_)) {
    status_ = kSaveWriteFailed;
    return true;
  }
  // Taken before any link changes, so that the destructor can put the document back.
  snapshot_ = TakeSnapshot(document_);
  std::string localLinks = RewriteReferences();
  if (!localLinks.empty()) {
    // The rewritten links are already in the document at this point. A refusal sets
    // kSaveCancelled, and the destructor then restores the snapshot.
    if (!Ask(context_, Format(FE_MessageText(kMsgLinksCouldBecomeInvalid), localLinks))) {
      status_ = kSaveCancelled;
      return true;
    }
  }
  std::string display = Take(tape_->DisplayName(0));
  if (display.empty()) return true;
  if (!quiet_ && kind_ != kTapeMail) FE_EditorSaveProgressFile(context_, display.c_str());
  IStreamOut* stream = nullptr;
  if (document_->encrypted) {
    // The page never reaches the tape in the clear: the security library
    // encrypts it when its stream completes, and writes file 0 then.
    tape_->pageIsBinary = 1;
    int32_t written = 0;
    {
      // The inner block ends this stream's life before pageStreamResult is read below. Its own
      // status has to be fetched inside the block.
      CStreamEncrypt encrypt(context_, tape_);
      written = EditWriteToStream(document_, &encrypt);
      if (written == 0) written = encrypt.Status();
    }
    if (written != 0 || tape_->pageStreamResult != 1) status_ = kSaveWriteFailed;
    tape_->CloseStream(0);
  } else {
    stream = tape_->OpenStream(0);
    if (!stream) status_ = kSaveNoStream;
  }
  if (stream) {
    int32_t written = EditWriteToStream(document_, stream);
    // A page file is closed here so that a failing last flush (a full disk)
    // fails the save and the backup is put back.
    if (auto* file = dynamic_cast<CStreamOutFile*>(stream)) {
      file->Close();
      // The first error is kept; the file's status counts only when the writing itself went well.
      if (written == 0) written = file->Status();
    }
    if (written != 0) status_ = kSaveWriteFailed;
    tape_->CloseStream(0);
  }
  // Only these two failures are told here, worded for the kind of tape. A cancelled save needs no
  // alert.
  if (status_ == kSaveNoStream || status_ == kSaveWriteFailed) {
    std::string text;
    if (kind_ == kTapeLocal) {
      std::string page = Shown(destination_);
      text = Format(FE_MessageText(kMsgCannotSaveDiskFullOrLocked), display, page);
    } else if (kind_ == kTapePublish) {
      text = Format(FE_MessageText(kMsgProblemPreparingToPublish), Shown(source_)) + FE_MessageText(kMsgCheckDiskFull);
    } else {
      text = FE_MessageText(kMsgProblemPreparingMessage);
    }
    FE_ShowAlert(context_, text.c_str());
  }
  if (tape_->IsLocal(0)) FE_EditorSaveObjectNotice(context_);
  return true;
}

// Runs before the base destructor, which reports the outcome, so a status changed here still
// counts there. The order matters: the document takes its new address, the save is unhooked from
// it, and only then may the document be rebuilt.
CEditSaveObject::~CEditSaveObject() {
  CEditDocument* d = CEditDocument::IsValidDocument(document_) ? document_ : nullptr;
  ViewContext* context = context_;
  // In mode 0 the document becomes the saved file and takes over the destination address.
  if (d && mode_ == 0 && status_ == kSaveOK && tape_) {
    std::string directory = Take(tape_->DestinationDirectory());
    char* name = tape_->DestinationName(0);
    if (!name) {
      // Without a name there is no address to take over. The save now counts as failed, so the
      // steps below restore the document.
      status_ = kSaveWriteFailed;
    } else {
      std::string address = TapeJoin(directory, name);
      free(name);
      context->editorNewDocument = 0;
      const char* title = address.c_str();
      if (HistoryEntry* entry = SHL_CurrentEntry(&context->history)) {
        const char* untitled = FE_MessageText(kMsgEditorUntitledUrl);
        // The entry's main address is replaced only if it is empty, the untitled one or equal to
        // its alternate address. Otherwise it stays and serves as the title, and only the
        // alternate address takes the new location.
        if (!entry->address || !*entry->address || (untitled && strcmp(entry->address, untitled) == 0) ||
            (entry->altAddress && strcmp(entry->address, entry->altAddress) == 0))
          XP_StrReplaceCopy(&entry->address, address.c_str());
        else title = entry->address;
        XP_StrReplaceCopy(&entry->altAddress, address.c_str());
        free(entry->shownAddress);
        entry->shownAddress = nullptr;
      }
      LO_SetDocumentAddress(context, address.c_str());
      if (context->ops && context->ops->setDocumentTitle) context->ops->setDocumentTitle(context, title);
      d->MarkSaved();
      RefreshFileTime(d);
    }
  }
  if (d && mode_ == 2 && status_ == kSaveOK) d->MarkSaved();
  if (d) SaveFinished(d, status_);
  if (context) context->editorSaving = 0;
  // Cleared before the restore below, so that the document does not point at a save that is going
  // away.
  if (d) d->saveInProgress = nullptr;
  // Rewritten links stay only after a successful save in mode 0 or 3. Mode 1 with status 0 is
  // restored, and so is mode 0 with status 9.
  if (d && !(status_ == kSaveOK && (mode_ == 0 || mode_ == 3))) {
    RestoreFromSnapshot(d, snapshot_);
    // The rebuilt document keeps the outcome.
    if (CEditDocument* rebuilt = CEditDocument::OfContext(context)) rebuilt->saveStatus = status_;
  }
  // A failed publish leaves its source address behind as the last failure; a successful one clears
  // it and saves the history.
  if (kind_ == kTapePublish) {
    if (status_ != kSaveOK) {
      SetLastFailedPublishLocation(source_.c_str());
    } else {
      SetLastFailedPublishLocation(nullptr);
      SavePublishHistory();
    }
  }
  delete snapshot_;
}
