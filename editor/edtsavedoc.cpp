// Saving and publishing at the document level: the tape for each purpose,
// the request that carries the choices through the plug-in event before
// the save, the save mode, the publish destination checks and remembered
// settings, the autosave step, mail sending and the file on disk.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "editor/edtapi.h"
#include "editor/edtdoc.h"
#include "editor/edtfileurl.h"
#include "editor/edtpath.h"
#include "editor/edtplugin.h"
#include "editor/edtpublish.h"
#include "editor/edtsave.h"
#include "editor/edttapefs.h"
#include "editor/edttimer.h"
#include "editor/edtundo.h"
#include "editor/edtwriter.h"
#include "history/ghist.h"
#include "mail/compose/msgcompose.h"
#include "net/netdir.h"
#include "net/neterror.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feeditor.h"
#include "runtime/rtprintf.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

constexpr int kV = kEditValid, kL = kEditLoaded, kW = kEditWritable;

// Carries the arguments of a save across the plug-in event, which may answer later. A non-null
// tape or done is still the request's to settle; BeginSave sets each to null when it hands it on.
struct SaveRequest {
  ViewContext* context;
  int32_t mode;
  std::string source;
  ITapeFileSystem* tape;
  bool newFile, includeFiles, adjustLinks, quiet;
  std::vector<std::string> extra;
  EditSaveDone* done;
};

std::string Take(char* text) {
  std::string out = text ? text : "";
  free(text);
  return out;
}

// Overwrites the text before freeing it. The writes go through a volatile pointer because the
// compiler could otherwise drop stores to memory that is about to be freed.
void WipeFree(char* secret) {
  if (!secret) return;
  volatile char* p = secret;
  for (size_t i = 0; secret[i]; ++i) p[i] = 0;
  free(secret);
}

// The address of the context's current history entry, or "".
std::string EntryAddress(ViewContext* context) {
  HistoryEntry* entry = context ? SHL_CurrentEntry(&context->history) : nullptr;
  const char* address = entry ? SHL_EntryAddress(entry) : nullptr;
  return address ? address : "";
}

// Completes a tape that no save object has taken over, so there is no done routine to pass.
void FailTape(ITapeFileSystem* tape) {
  if (tape) tape->Complete(false, nullptr, nullptr);
}

// Reports failure to the waiting caller and uses up the record, which must not be touched
// afterwards.
void TellDoneNull(EditSaveDone* done) {
  if (!done) return;
  if (done->callback) done->callback(nullptr, done->closure);
  delete done;
}

// Turns a request into a running save. Returns 2 when the document is already being saved,
// otherwise the result of Start.
int32_t BeginSave(CEditDocument* doc, SaveRequest* request) {
  ViewContext* context = doc->Context();
  int32_t kind = request->tape->Kind();
  int32_t mode = request->mode;
  // A done record forces mode 1, and a local tape gives mode 0. A publish gives 0 for a new
  // document or a source that is not a file, otherwise 1; so publishing a saved local page
  // restores its links afterwards. Other tapes keep the requested mode.
  if (request->done) mode = 1;
  else if (kind == kTapeLocal || kind == kTapePublish)
    mode =
        kind == kTapeLocal || context->editorNewDocument || NET_SchemeKind(request->source.c_str()) != URL_FILE ? 0 : 1;
  EndTyping(doc);
  // One save at a time for each document. The tape is failed here, while the done record stays in
  // the request for ContinueSave to answer.
  if (doc->saveInProgress) {
    FailTape(request->tape);
    request->tape = nullptr;
    return 2;
  }
  // Zero means no known file time, and IsFileChangedOnDisk reports no change for it.
  if (request->newFile) doc->fileTime = 0;
  EditSetContentTypeMeta(doc, EditOutputCharset(doc));
  auto* save = new CEditSaveObject(doc, mode, request->source.c_str(), request->tape, request->includeFiles,
                                   request->adjustLinks, request->quiet, request->done);
  // The save object has both now; left in the request, ContinueSave would settle them a second
  // time.
  request->tape = nullptr;
  request->done = nullptr;
  // Set before Start, because a save that ends inside Start clears this pointer in its destructor.
  // Set afterwards, it would point at a deleted object.
  doc->saveInProgress = save;
  save->AddAllFiles(request->extra);
  doc->saveStatus = 0;
  // The save may end, and the document be rebuilt, before Start returns.
  return save->Start();
}

// Goes on once the plug-ins have answered; status 1 means one of them stopped the save. The
// document is looked up again through the context, since it may have been replaced or closed while
// the event was out.
void ContinueSave(int32_t status, void* data) {
  auto* request = static_cast<SaveRequest*>(data);
  CEditDocument* doc = status == 1 ? nullptr : CEditDocument::OfContext(request->context);
  if (doc && CEditDocument::IsValidDocument(doc)) BeginSave(doc, request);
  // The tape is still here only if BeginSave was not reached or another save was found at the
  // start.
  if (request->tape) {
    // Stopped by a plug-in, or the document went: the save ends here.
    FailTape(request->tape);
    CEditDocument* still = CEditDocument::OfContext(request->context);
    // If another save is running, the flag is that save's and has to stay set.
    if (request->context && (!still || !still->saveInProgress)) request->context->editorSaving = 0;
  }
  TellDoneNull(request->done);
  delete request;
}

const char* EventFor(int32_t kind, bool quiet) {
  switch (kind) {
    case kTapeLocal: return quiet ? "autosave" : "save";
    case kTapePublish: return "publish";
    default: return "send";
  }
}

// Set while an autosave step runs. The step can ask the user something, and a timer that fires
// meanwhile must not begin a second one.
bool g_autosaveRunning = false;

}  // namespace

// Takes over the tape and the done record whatever the result. A return of 0 means the request was
// accepted, not that the file was written: the save may go on after this returns, or be refused
// later.
int32_t StartSave(CEditDocument* doc, int32_t saveMode, const char* source, ITapeFileSystem* tape, bool newFile,
                  bool includeFiles, bool adjustLinks, bool quiet, std::vector<std::string> extra, EditSaveDone* done) {
  ViewContext* context = doc ? doc->Context() : nullptr;
  auto* request = new (std::nothrow) SaveRequest{
      context, saveMode, source ? source : "", tape, newFile, includeFiles, adjustLinks, quiet, std::move(extra), done};
  if (!request || !context) {
    FailTape(tape);
    TellDoneNull(done);
    delete request;
    return 2;
  }
  // Set already while the plug-ins are asked, so that no autosave starts in between. ContinueSave
  // clears it if no save comes of the request.
  context->editorSaving = 1;
  // A save with a waiting callback sends no plug-in event and begins at once.
  if (done) {
    ContinueSave(0, request);
    return 0;
  }
  int32_t kind = tape->Kind();
  std::string address = Take(tape->DestinationAddress());
  // From here the request belongs to ContinueSave, which deletes it.
  SendPluginEvent(context, EventFor(kind, quiet), kind == kTapeMail ? nullptr : address.c_str(), true, true,
                  ContinueSave, request);
  return 0;
}

// Called by the save's destructor for success and failure alike. The autosave period starts anew
// only after a success.
void SaveFinished(CEditDocument* doc, int32_t status) {
  doc->saveStatus = status;
  ViewContext* context = doc->Context();
  if (context && context->ops && context->ops->showProgressText) context->ops->showProgressText(context, nullptr);
  if (status == 0 && doc->autosaveTimer) doc->autosaveTimer->Restart();
}

int32_t LastSaveStatus(CEditDocument* doc) { return doc ? doc->saveStatus : 0; }

// Notes the file's modification time for later comparison. The old value stays while a save is
// running, for an untitled or non-local page, and when the path is not a regular file. A time of 5
// s and 20 ns is stored as 5000000020.
void RefreshFileTime(CEditDocument* doc) {
  ViewContext* context = doc->Context();
  if (!context || context->editorSaving) return;
  std::string address = EntryAddress(context);
  const char* untitled = FE_MessageText(kMsgEditorUntitledUrl);
  if (address.empty() || !NET_MapsToLocalFile(address.c_str()) || (untitled && address == untitled)) return;
  std::string path = Take(NET_LocalPathOf(address.c_str()));
  struct stat st;
  if (path.empty() || XP_FileStatByType(path.c_str(), &st, XPFile_AnyPath) != 0 || !S_ISREG(st.st_mode)) return;
  // Nanoseconds, so that two writes within a second still differ.
  doc->fileTime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Also stores the new time, so each change is reported once and a second call returns false. When
// the file's time cannot be read, the value stays as it was and no change is reported.
bool IsFileChangedOnDisk(CEditDocument* doc) {
  ViewContext* context = doc->Context();
  if (!context || context->editorSaving) return false;
  int64_t before = doc->fileTime;
  RefreshFileTime(doc);
  return before != 0 && before != doc->fileTime;
}

// The autosave timer's step.
void EditAutoSave(CEditDocument* doc) {
  if (g_autosaveRunning) return;
  if (!CEditDocument::IsValidDocument(doc) || doc->IsLoading() || !doc->IsModified()) return;
  ViewContext* context = doc->Context();
  if (!context || context->editorSaving || context->type == 5) return;
  g_autosaveRunning = true;
  // A document that already has a local file is saved quietly below. A new one, or one from
  // another kind of address, goes to the question at the end.
  if (!context->editorNewDocument) {
    std::string address = EntryAddress(context);
    if (!address.empty() && NET_SchemeKind(address.c_str()) == URL_FILE) {
      char* path = nullptr;
      if (FE_EditorLocalFileOfURL(address.c_str(), &path)) {
        if (context->ops && context->ops->showProgressText) {
          char* text = PR_PrintfNew(FE_MessageText(kMsgAutoSaving), path ? path : "");
          // A long path is cut in place to 299 bytes.
          if (text && strlen(text) > 299) text[299] = '\0';
          context->ops->showProgressText(context, text);
          free(text);
        }
        std::string directory = Take(EDIT_DirectoryOfUrl(address.c_str()));
        auto* tape = new CTapeFSFile(directory.c_str(), address.c_str());
        // Files are not included and links not adjusted, so AddReference gives -1 for each
        // reference and the page is written with its addresses as they are. The quiet flag holds
        // back the progress display and selects the "autosave" event.
        StartSave(doc, 0, address.c_str(), tape, false, false, false, true, {}, nullptr);
      }
      free(path);
      g_autosaveRunning = false;
      return;
    }
    if (address.empty()) {
      g_autosaveRunning = false;
      return;
    }
  }
  if (!FE_EditorAutoSaveQuery(context)) {
    // If the query returns false, autosave is switched off. The document is looked up again
    // because it may have changed while the query was open.
    if (CEditDocument* now = CEditDocument::OfContext(context); now && now->autosaveTimer) {
      now->autosaveMinutes = 0;
      now->autosaveTimer->SetPeriod(0);
    }
  }
  g_autosaveRunning = false;
}

// ---- Entries ------------------------------------------------------------------------------------

int32_t EDIT_SaveFile(ViewContext* context, const char* source, const char* destination, bool newFile,
                      bool includeFiles, bool adjustLinks) {
  CEditDocument* doc = EditEntryDocument(context, kV | kL | kW);
  if (!doc || !destination) return 2;
  std::string directory = Take(EDIT_DirectoryOfUrl(destination));
  auto* tape = new CTapeFSFile(directory.c_str(), destination);
  return StartSave(doc, 0, source, tape, newFile, includeFiles, adjustLinks, false, {}, nullptr);
}

int32_t EDIT_SaveToTapeFS(ViewContext* context, int32_t saveMode, const char* source, ITapeFileSystem* tape,
                          bool includeFiles, bool adjustLinks) {
  CEditDocument* doc = EditEntryDocument(context, kV | kL | kW);
  if (!doc) {
    // The tape is used up even when the call is refused, so the caller must not complete it again.
    FailTape(tape);
    return 2;
  }
  // StartSave asks the tape for its kind without a null check, so null has to be turned away here.
  if (!tape) return 2;
  return StartSave(doc, saveMode, source, tape, true, includeFiles, adjustLinks, false, {}, nullptr);
}

// Keeps the final slash: "/a/b.html" gives "/a/", the three characters up to and including the
// last slash. The caller frees the result.
char* EDIT_DirectoryOfUrl(const char* address) {
  if (!address) return nullptr;
  const char* slash = strrchr(address, '/');
  return slash ? strndup(address, slash - address + 1) : nullptr;
}

int32_t EDIT_Publish(ViewContext* context, int32_t saveMode, const char* source, const char* const* extraFiles,
                     const char* destination, bool includeFiles, bool adjustLinks, bool savePassword) {
  CEditDocument* doc = EditEntryDocument(context, kV | kL | kW);
  if (!doc || !destination) return 2;
  int kind = NET_SchemeKind(destination);
  char *address = nullptr, *user = nullptr, *password = nullptr;
  // The split can fail with some parts already filled in, so all three are released on this path
  // too.
  if (!NET_SplitPublishAddress(destination, &address, &user, &password)) {
    free(address);
    free(user);
    WipeFree(password);
    return 3;
  }
  int32_t result = 2;
  // The location is remembered with the user name and never the password.
  char* directory = MakePublishLocation(address, nullptr, true);
  char* location = nullptr;
  if (directory && NET_MakePublishAddress(&location, directory, user, nullptr))
    PREF_WriteString("editor.publish_last_loc", location);
  free(location);
  free(directory);
  // An empty or absent password leaves the remembered settings alone.
  if (password && *password) {
    if (savePassword) {
      char* obscured = SUI_ObscureString(password);
      // If obscuring fails, an empty value is stored and not the plain password.
      PREF_WriteString("editor.publish_last_pass", obscured ? obscured : "");
      free(obscured);
      PREF_WriteBool("editor.publish_save_password", true);
    } else {
      // A password the user did not want kept leaves none behind from before.
      PREF_WriteString("editor.publish_last_pass", "");
      PREF_WriteBool("editor.publish_save_password", false);
    }
  }
  std::string target = address;
  // For FTP the user name goes into the target address, while the password is handed to the tape
  // separately.
  if (kind == URL_FTP && user && *user) {
    char* joined = nullptr;
    if (NET_MakePublishAddress(&joined, address, user, nullptr)) target = joined;
    free(joined);
  }
  // Other schemes build no tape and leave the result at 2.
  if (kind == URL_FTP || kind == URL_HTTP || kind == URL_HTTPS) {
    char* temp = GetEditorTempDir(doc->History());
    if (!temp) {
      char* text = PR_PrintfNew(FE_MessageText(kMsgProblemPreparingToPublish), source ? source : "");
      FE_ShowAlert(context, text ? text : FE_MessageText(kMsgProblemPreparingToPublish));
      free(text);
      result = 4;
    } else {
      std::vector<std::string> extra;
      // The list ends with a null pointer and may itself be null. The names are copied because the
      // request can outlive the caller's array.
      for (const char* const* p = extraFiles; p && *p; ++p) extra.emplace_back(*p);
      auto* tape = new CTapeFSPublish(context, target.c_str(), user, password, temp);
      free(temp);
      result =
          StartSave(doc, saveMode, source, tape, true, includeFiles, adjustLinks, false, std::move(extra), nullptr);
    }
  }
  free(address);
  free(user);
  WipeFree(password);
  return result;
}

// Returns 0 or the number of the message that EDIT_ConfirmPublishDestination shows. EDIT_Publish
// does not call either check itself.
int32_t EDIT_CheckPublishDestination(const char* address) {
  if (!address || !*address) return 14993;
  // Turns away control characters, DEL and the five characters listed. The bytes are read as
  // unsigned, so those above 0x7F do not look like control characters.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(address); *p; ++p)
    if (*p < 0x20 || *p == 0x7F || strchr("# <>\"", *p)) return 14994;
  int kind = NET_SchemeKind(address);
  if (kind == URL_FTP || kind == URL_HTTP || kind == URL_HTTPS) {
    const char* slash = strrchr(address, '/');
    // The address must name a file with a dot in its last part: one ending in "dir/page.html"
    // gives 0, "dir/page" gives 14997 and "dir/" gives 14996.
    if (address[strlen(address) - 1] == '/') return 14996;
    return strchr(slash ? slash + 1 : address, '.') ? 0 : 14997;
  }
  return 14995;
}

// True means go on, either because the address passed or because the user accepted it anyway.
// Without message texts there is no question and the answer is true; without a way to ask, it is
// false.
bool EDIT_ConfirmPublishDestination(ViewContext* context, const char* address) {
  int32_t id = EDIT_CheckPublishDestination(address);
  if (id == 0) return true;
  const char* text = FE_MessageText(id);
  const char* hint = FE_MessageText(kMsgSpecifyEntireDestinationUrl);
  if (!text || !hint) return true;
  std::string question = std::string(text) + "\n\n" + hint;
  if (!context || !context->ops || !context->ops->askConfirm) return false;
  return context->ops->askConfirm(context, question.c_str()) != 0;
}

// Writes the page to a temporary file and tells the callback its address, or null on failure. The
// done record forces mode 1, so the document keeps its own address and gets its links back
// afterwards.
void EDIT_SaveForSend(ViewContext* context, EditSaveDoneFunc callback, void* closure) {
  CEditDocument* doc = EditEntryDocument(context, kV | kL | kW);
  if (!doc || !doc->History()) return;
  char* name = MakeEditorTempFileName(doc->History(), nullptr, "html");
  auto* done = new EditSaveDone{callback, closure, name ? std::string("file://") + name : std::string()};
  free(name);
  std::string current = EntryAddress(context);
  if (done->address.empty() || current.empty()) {
    TellDoneNull(done);
    return;
  }
  std::string directory = Take(EDIT_DirectoryOfUrl(done->address.c_str()));
  auto* tape = new CTapeFSFile(directory.c_str(), done->address.c_str());
  // Files are not copied but links are adjusted, so that the page in the temporary directory still
  // refers to the originals.
  StartSave(doc, 1, current.c_str(), tape, true, false, true, false, {}, done);
}

namespace {
// Fits EDIT_SendPageDone, which returns a pointer, to the callback type, which returns nothing.
void SendPageDone(const char* address, void* closure) { EDIT_SendPageDone(address, closure); }
}  // namespace

void EDIT_MailPage(ViewContext* context) {
  CEditDocument* doc = EditEntryDocument(context, kV | kL | kW);
  if (!doc) return;
  // A new or modified page is first written to a temporary file, so that the mail carries its
  // present state. Otherwise mailing starts at once.
  if (context->editorNewDocument || doc->IsModified()) EDIT_SaveForSend(context, SendPageDone, context);
  else MSG_MailPage(context, nullptr);
}

const char* EDIT_SendPageDone(const char* address, void* closure) {
  // A null address means the save failed, and then nothing is mailed. The closure must be the
  // ViewContext that EDIT_MailPage passed.
  if (address && closure) MSG_MailPage(static_cast<ViewContext*>(closure), address);
  return address;
}

int32_t EDIT_CancelSave(ViewContext* context) {
  CEditDocument* doc = EditEntryDocument(context, kV);
  if (!doc || !doc->saveInProgress) return 0;
  auto* save = static_cast<CFileSaveObject*>(doc->saveInProgress);
  if (!CFileSaveObject::IsLive(save)) return 0;
  // The pointer may be dead after this call. The live test below only compares addresses, and the
  // status is read only if the object is still there.
  save->Cancel();
  // Stopping the loads may have ended the save already.
  return CFileSaveObject::IsLive(save) ? save->Status() : kSaveCancelled;
}

bool EDIT_IsFileChangedOnDisk(ViewContext* context) {
  CEditDocument* doc = EditEntryDocument(context, kV | kL);
  return doc && IsFileChangedOnDisk(doc);
}

int EDIT_RemoveFileOfUrl(ViewContext* context, const char* address) {
  if (!EditEntryDocument(context, kV | kL | kW) || !address) return 0;
  std::string path = Take(NET_LocalPathOf(address));
  if (path.empty()) return 0;
  return XP_FileUnlink(path.c_str(), XPFile_AnyPath);
}

bool EDIT_IsLocalUrl(ViewContext* context, const char* address) {
  if (!address || !*address) return false;
  int kind = NET_SchemeKind(address);
  // An address with no known scheme is judged by the current page, so "image.gif" counts as local
  // when the page itself is a file.
  if (kind == URL_UNKNOWN) return NET_SchemeKind(EntryAddress(context).c_str()) == URL_FILE;
  return kind == URL_FILE;
}
