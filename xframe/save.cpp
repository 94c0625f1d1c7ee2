// Saving documents: everything the browser writes to a local file goes
// through a save record (which file, which format), the "SaveAs" stream that
// writes what the load delivers, and the prompt that picks the file. A
// transfer that ends early removes what it wrote.
#include "xframe/save.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "convert/xlate.h"
#include "history/ghist.h"
#include "layout/loform.h"
#include "net/netlater.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/feframe.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "xdialogs/taskdialogs.h"
#include "xdialogs/xdcalls.h"
#include "xframe/app.h"
#include "xframe/colordialog.h"
#include "xframe/dialog.h"
#include "xframe/download.h"
#include "xframe/frame.h"
#include "xframe/xfslots.h"

namespace {

// Records handed to a load, until its stream takes them.
std::map<URLRecord*, fe_SaveRecord*> g_attached;

// Files chosen for a context's next prepared save.
struct PreparedSave {
  // Holds a copy of the caller's string. The path is not in g_live yet, so BeingWritten does not
  // know about this file until a record takes it.
  std::string path;
  // Open and owned by this entry until fe_MakeSaveStreamFromPrepared moves it into a record or
  // fe_HoldPreparedSave closes it.
  FILE* file;
};
// At most one choice per context. The key is the bare context pointer, so an entry must not
// outlive its context.
std::map<ViewContext*, PreparedSave> g_prepared;

// Saves under way: a second save into the file one of them writes would mix
// the two, and the end of either would cut or remove the other's file.
std::vector<fe_SaveRecord*> g_live;

// Compares device and inode rather than names, so a relative path, a symbolic link or a hard link
// to a file being written is recognised too. A path that does not exist yet cannot be in use and
// gives false.
bool BeingWritten(const char* path) {
  struct stat chosen {};
  if (stat(path, &chosen) != 0) return false;
  for (fe_SaveRecord* r : g_live) {
    struct stat written {};
    if (r->path && stat(r->path, &written) == 0 && written.st_dev == chosen.st_dev && written.st_ino == chosen.st_ino)
      return true;
  }
  return false;
}

// True for a text that is neither null nor empty and, when `ignored` is given, differs from it;
// strcmp is nonzero for different strings.
bool Known(const char* text, const char* ignored) { return text && *text && (!ignored || strcmp(text, ignored)); }

// The two placeholder types say nothing useful to the user and count as no type. With type
// text/html and encoding x-gzip the result is "Save As... (type text/html, encoding x-gzip)"; a
// part that is unknown is left out.
std::string Title(URLRecord* url) {
  const char* type = url->contentType;
  if (type && (!strcmp(type, "application/x-unknown-content-type") || !strcmp(type, "internal/parser"))) type = nullptr;
  const char* encoding = url->contentEncoding;
  // The two values are cut to 90 characters each, so the longest title is 180 characters plus 29
  // of fixed text, which fits in 256.
  char title[256];
  if (Known(type, nullptr) && Known(encoding, nullptr))
    snprintf(title, sizeof title, "Save As... (type %.90s, encoding %.90s)", type, encoding);
  else if (Known(type, nullptr)) snprintf(title, sizeof title, "Save As... (type %.90s)", type);
  else if (Known(encoding, nullptr)) snprintf(title, sizeof title, "Save As... (encoding %.90s)", encoding);
  else snprintf(title, sizeof title, "Save As...");
  return title;
}

// fe_MakeSaveStream passes -1 before the first byte is written; Put passes 0 to 100. The context
// and its table of operations may be null.
void Progress(ViewContext* c, int32_t percent) {
  if (c && c->ops && c->ops->setProgressPercent) c->ops->setProgressPercent(c, percent);
}

// The common end of Complete and Abort. The window, the transfer graph and the waiter's flag are
// all served from the record, so freeing it comes last and nobody may use it afterwards. A save
// that failed also loses its partial file.
void Finish(fe_SaveRecord* r, bool saved) {
  ViewContext* c = r->context;
  if (auto* window = static_cast<VOR_DownloadFrame*>(r->window)) window->saveEnded();
  if (c && c->ops && c->ops->endTransferGraph)
    c->ops->endTransferGraph(c, r->url, saved ? 0 : -1, static_cast<int32_t>(r->bytesWritten));
  // fe_SaveURL loops while the flag is 0, so a failure has to be reported as -1 and not as 0.
  if (r->done) *r->done = saved ? 1 : -1;
  fe_FreeSaveRecord(r, !saved);
}

// Writes one block and returns 0, or -1 when there is no file, the length is negative or fewer
// bytes than asked were taken. stdio buffers the data, so a write error can also show up later, in
// Complete. An empty block writes nothing.
int Put(void* data, const char* bytes, int32_t length) {
  auto* r = static_cast<fe_SaveRecord*>(data);
  if (!r->file || length < 0) return -1;
  if (length && fwrite(bytes, 1, static_cast<size_t>(length), r->file) != static_cast<size_t>(length)) return -1;
  r->bytesWritten += length;
  // A length of 0 means the load declared none, and then no percentage is shown. 512 bytes of 2048
  // give 25. The product is formed in 64 bits because 50,000,000 bytes times 100 no longer fits in
  // 32.
  if (r->contentLength > 0) {
    // A body longer than its length header stays at 100.
    auto percent = static_cast<int32_t>(std::min<int64_t>(r->bytesWritten * 100 / r->contentLength, 100));
    Progress(r->context, percent);
    if (auto* window = static_cast<VOR_DownloadFrame*>(r->window)) window->showPercent(percent);
  }
  return 0;
}

// Puts no limit on the next block beyond what Put's 32-bit length can express, since a local file
// takes blocks of any size.
unsigned Ready(void*) { return 0x7fffffff; }

void Complete(void* data) {
  auto* r = static_cast<fe_SaveRecord*>(data);
  bool written = true;
  if (r->file) {
    // Data still in the buffer reaches the file here, so a full disk may be noticed only now;
    // ferror also catches the error of an earlier write. fclose stands first in the next
    // expression so that it runs even after a failed flush, and its own failure counts as well.
    written = fflush(r->file) == 0 && !ferror(r->file);
    written = fclose(r->file) == 0 && written;
    // Cleared so that fe_FreeSaveRecord, called from Finish, does not close the file a second
    // time.
    r->file = nullptr;
  }
  // The page stays in the caches: dropping it there, even after the
  // cache's own stream had ended, left an entry that the next load of the
  // page (a save as text right after) replayed as an empty document.
  Finish(r, written);
}

// The file is still open at this point; fe_FreeSaveRecord closes it and then removes it.
void Abort(void* data, int) { Finish(static_cast<fe_SaveRecord*>(data), false); }

// The load of a save ended: a record that no stream took goes now (the
// waiter learns of it).
void SaveLoadEnded(URLRecord* url, int32_t, ViewContext*) {
  // An entry still in the map means that fe_MakeSaveStream never ran for this request. If it ran,
  // the record belongs to the stream, which ends it through Complete or Abort, and there is
  // nothing to do here.
  auto it = g_attached.find(url);
  if (it == g_attached.end()) return;
  fe_SaveRecord* r = it->second;
  g_attached.erase(it);
  if (r->done) *r->done = -1;
  fe_FreeSaveRecord(r, true);
}

// The end of a text or PostScript save, which runs without the SaveAs stream. Such a record never
// gets a download window, so only the file, the waiter's flag and the record itself are settled
// here.
void ConversionDone(XLATE_PrintSetup* setup) {
  auto* r = static_cast<fe_SaveRecord*>(setup->closure);
  bool saved = setup->status >= 0;
  if (r->file) {
    // fclose comes first in the expression so that the file is closed even when the conversion
    // failed; a failed close turns a good conversion into a failed save.
    saved = fclose(r->file) == 0 && saved;
    r->file = nullptr;
  }
  if (r->done) *r->done = saved ? 1 : -1;
  fe_FreeSaveRecord(r, !saved);
}

HistoryEntry* Current(ViewContext* c) { return c ? SHL_CurrentEntry(&c->history) : nullptr; }

}  // namespace

// The first suffix that matches decides, and later ones are not tried. With ".gz" in the list,
// "notes.txt.gz" becomes "notes.txt" if typeOf calls that text/plain, while "data.tar.gz" stays
// whole unless typeOf gives "data.tar" one of the listed types. formatMenu must not be null.
std::string fe_SaveProposal(const std::string& name, const char* const* suffixes, bool* formatMenu,
                            const char* (*typeOf)(const char* name)) {
  for (const char* const* suffix = suffixes; suffix && *suffix; ++suffix) {
    size_t n = strlen(*suffix);
    // An empty suffix would match every name, and a name that is nothing but the suffix, such as
    // ".gz", would be stripped to an empty one; both are passed over.
    if (!n || name.size() <= n || name.compare(name.size() - n, n, *suffix) != 0) continue;
    std::string stripped = name.substr(0, name.size() - n);
    const char* type = typeOf ? typeOf(stripped.c_str()) : nullptr;
    if (type && (!strcasecmp(type, "text/plain") || !strcasecmp(type, "text/html") || !strcasecmp(type, "text/mdl") ||
                 !strcasecmp(type, "application/x-unknown-content-type")))
      return stripped;
    *formatMenu = false;
    return name;
  }
  return name;
}

// The record leaves g_live first, because BeingWritten reads the path of each entry there. The
// file is closed before it is removed. The record comes from calloc and is therefore released with
// free, not delete. A null record is accepted.
void fe_FreeSaveRecord(fe_SaveRecord* record, bool removeFile) {
  if (!record) return;
  g_live.erase(std::remove(g_live.begin(), g_live.end(), record), g_live.end());
  if (record->file) fclose(record->file);
  if (removeFile && record->path) unlink(record->path);
  free(record->path);
  free(record);
}

// Every failure after the prompt frees the chosen path and returns null, so the caller has nothing
// to clean up. The url is borrowed and is not released here. A record that is returned must end in
// fe_FreeSaveRecord, directly or through its stream or converter.
fe_SaveRecord* fe_PrepareSave(ViewContext* context, bool askFormat, int format, URLRecord* url, const char* path) {
  if (!url) return nullptr;
  char* chosen = nullptr;
  bool asked = false;
  if (!path) {
    // A file name sent with the document goes before the address. fe_SaveProposal may clear
    // askFormat, and then the prompt below shows no format menu and the format passed in stands.
    const char* suggested =
        url->dispositionFileName && *url->dispositionFileName ? url->dispositionFileName : url->address;
    // A compressed page is offered under its own name, with the formats
    // when it is text; another compressed file whole, as it came.
    std::string proposal = fe_SaveProposal(suggested ? suggested : "", fe_EncodingFilterSuffixes(), &askFormat,
                                           [](const char* name) -> const char* {
                                             ContentInfo* info = NET_TypeRecordForName(name);
                                             return info ? info->contentType : nullptr;
                                           });
    chosen = fe_PromptSaveAsFile(context, Title(url).c_str(), proposal.c_str(), false, askFormat ? &format : nullptr);
    if (!chosen) return nullptr;
    path = chosen;
    asked = true;
  }
  // An editor writes its document itself: the place must be writable.
  bool editor = context && context->type == VC_Editor;
  if (editor && !fe_CheckWritable(path, true, false)) {
    fe_ShowErrnoMessage(context, "The file is marked read-only.");
    free(chosen);
    return nullptr;
  }
  struct stat st {};
  bool exists = stat(path, &st) == 0;
  // Has to come before the fopen below, since mode "w" empties an existing file at once.
  if (exists && BeingWritten(path)) {
    char lead[1024];
    snprintf(lead, sizeof lead, FE_MessageText(kMsgErrorOpeningUrl), path);
    // fe_ShowErrnoMessage takes its reason from errno, and no system call has failed here, so the
    // reason is set by hand.
    errno = EBUSY;
    fe_ShowErrnoMessage(context, lead);
    free(chosen);
    return nullptr;
  }
  if (exists && !fe_ConfirmOverwrite(context, path)) {
    free(chosen);
    return nullptr;
  }
  // An existing file that an editor will write is not opened, and so keeps its contents; the
  // record then has a null file. A new file is created for an editor too. The next test therefore
  // treats null as an error only when it was not intended.
  FILE* file = editor && exists ? nullptr : fopen(path, "w");
  if (!file && !(editor && exists)) {
    char lead[1024];
    snprintf(lead, sizeof lead, FE_MessageText(kMsgErrorOpeningUrl), path);
    fe_ShowErrnoMessage(context, lead);
    free(chosen);
    return nullptr;
  }
  // calloc leaves the byte count, the content length, the waiter's flag and the window at zero or
  // null, which the other functions rely on.
  auto* r = static_cast<fe_SaveRecord*>(calloc(1, sizeof(fe_SaveRecord)));
  if (!r) {
    if (file) fclose(file);
    free(chosen);
    return nullptr;
  }
  r->context = context;
  // The prompt's string is handed to the record, which frees it; a path from the caller is copied
  // because the caller keeps its own.
  r->path = chosen ? chosen : strdup(path);
  r->file = file;
  r->format = format;
  r->showWindow = asked;
  r->url = url;
  g_live.push_back(r);
  return r;
}

// Gets its record in one of two ways: fe_SaveURL or fe_MakeSaveStreamFromPrepared attached one to
// the url, or the load arrived here without one and the user is asked now. A null result, for
// instance after Cancel, means there is no stream.
NetStream* fe_MakeSaveStream(int32_t, void*, URLRecord* url, ViewContext* context) {
  if (!url) return nullptr;
  fe_SaveRecord* r = nullptr;
  auto it = g_attached.find(url);
  if (it != g_attached.end()) {
    r = it->second;
    // From here the stream owns the record. With the entry gone, SaveLoadEnded finds nothing and
    // cannot free it a second time.
    g_attached.erase(it);
  } else {
    const char* type = url->contentType ? url->contentType : "";
    bool text = !strcasecmp(type, "text/html") || !strcasecmp(type, "text/mdl") || !strcasecmp(type, "text/plain");
    r = fe_PrepareSave(context, text, 4, url, nullptr);
  }
  if (!r) return nullptr;
  r->url = url;
  r->contentLength = url->contentLength > 0 ? url->contentLength : 0;
  r->context = context;
  NetStream* stream = NET_MakeStream("SaveAs", Put, Complete, Abort, Ready, r, context);
  // No stream will ever call Complete or Abort, so the waiter is told and the record and its file
  // go here.
  if (!stream) {
    if (r->done) *r->done = -1;
    fe_FreeSaveRecord(r, true);
    return nullptr;
  }
  Progress(context, -1);
  // A save the user asked for gets a window of its own that shows it and
  // can stop it; the load stays where it runs (loads that replay from a
  // cache cannot move between windows).
  if (r->showWindow && context && context->feData && context->feData->shell)
    if (VOR_Frame* from = VOR_FrameForContext(context)) {
      Widget shell = from->shell();
      Widget top = shell && XtParent(shell) ? XtParent(shell) : shell;
      auto* frame = new VOR_DownloadFrame(top, from, 1);
      frame->setAddressText(url->address);
      frame->setFileNameText(r->path);
      frame->watch(r);
      // Through this pointer Put shows the percentage and Finish reports the end to the window.
      r->window = frame;
      frame->manage();
      frame->broadcast(VOR_Component::logoStartAnimation);
    }
  return stream;
}
static NetStream* MakeSaveToDiskStreamSlot(int32_t format, void* closure, URLRecord* record, ViewContext* context) {
  return fe_MakeSaveStream(format, closure, record, context);
}

// Builds a record around the held file and attaches it to the url, so that fe_MakeSaveStream picks
// it up there instead of asking the user.
NetStream* fe_MakeSaveStreamFromPrepared(int32_t format, void* data, URLRecord* url, ViewContext* context) {
  auto it = g_prepared.find(context);
  if (!url || it == g_prepared.end()) return nullptr;
  auto* r = static_cast<fe_SaveRecord*>(calloc(1, sizeof(fe_SaveRecord)));
  char* path = strdup(it->second.path.c_str());
  if (!r || !path) {
    // The held choice is still in g_prepared at this point, so a failed allocation loses neither
    // the path nor the open file.
    free(r);
    free(path);
    return nullptr;
  }
  r->context = context;
  r->path = path;
  r->file = it->second.file;
  r->format = 4;
  r->url = url;
  r->contentLength = url->contentLength > 0 ? url->contentLength : 0;
  g_live.push_back(r);
  // The open file now belongs to the record. The entry is erased without closing it, and `it` must
  // not be used after this.
  g_prepared.erase(it);
  g_attached[url] = r;
  // Finish ends this graph. The operation takes a 32-bit length, so 3,000,000,000 bytes are
  // reported as 2,147,483,647.
  if (context->ops && context->ops->beginTransferGraph)
    context->ops->beginTransferGraph(context, url,
                                     static_cast<int32_t>(std::min<int64_t>(r->contentLength, INT32_MAX)));
  return fe_MakeSaveStream(format, data, url, context);
}

void fe_HoldPreparedSave(ViewContext* context, const char* path, FILE* file) {
  if (!context) return;
  auto it = g_prepared.find(context);
  if (it != g_prepared.end()) {
    // A choice replaced before any load used it leaves no empty file.
    if (it->second.file) fclose(it->second.file);
    unlink(it->second.path.c_str());
    g_prepared.erase(it);
  }
  if (path && file) g_prepared[context] = {path, file};
}

// Uses fe_PrepareSave for the prompt, the overwrite question and the creation of the file, then
// drops the record and keeps only its path and format.
bool fe_AskSaveFileName(ViewContext* context, char* buffer, size_t size, int* format) {
  if (!context || !buffer || !size) return false;
  HistoryEntry* entry = Current(context);
  URLRecord* url = entry ? SHL_URLFromEntry(context, entry) : nullptr;
  if (!url) return false;
  int chosen = format ? *format : 4;
  fe_SaveRecord* r = fe_PrepareSave(context, format != nullptr, chosen, url, nullptr);
  NET_ReleaseURLRecord(url);
  if (!r) return false;
  // The comparison is strict to leave room for the terminating null: a path of 255 characters fits
  // a buffer of 256, one of 256 does not.
  bool fits = strlen(r->path) < size;
  if (fits) {
    memcpy(buffer, r->path, strlen(r->path) + 1);
    if (format) *format = r->format;
  }
  // The file stays, empty, for the caller to fill.
  if (r->file) fits = fclose(r->file) == 0 && fits;
  r->file = nullptr;
  fe_FreeSaveRecord(r, !fits);
  return fits;
}

// Takes the record on every path: it is freed here, by the converter's completion, by the stream
// or by SaveLoadEnded. The url stays the caller's to release.
int fe_SaveURL(ViewContext* context, URLRecord* url, fe_SaveRecord* record, bool wait) {
  if (!record) return 0;
  if (!url || !context) {
    fe_FreeSaveRecord(record, true);
    return -1;
  }
  // What the user typed into the page's forms is part of what is saved.
  LO_CollectFormValues(context);
  if (record->format != 4) {
    // The text and PostScript converters lay the document out themselves
    // and end the job by the completion callback.
    int done = 0;
    // The flag lives on this stack frame, so the record may point to it only while this call
    // waits.
    record->done = &done;
    XLATE_PrintSetup setup;
    if (record->format == 6) XLATE_DefaultPrintSetup(&setup);
    else XLATE_DefaultTextSetup(&setup);
    setup.out = record->file;
    setup.fileName = record->path;
    setup.completion = ConversionDone;
    setup.closure = record;
    setup.promptContext = context;
    bool started = record->format == 6 ? XLATE_ToPostScript(context, url, nullptr, &setup) >= 0
                                       : XLATE_ToPlainText(context, url, &setup) != nullptr;
    if (!started) {
      FE_ShowAlert(context, record->format == 6 ? "The document could not be converted to PostScript."
                                                : "The document could not be converted to text.");
      fe_FreeSaveRecord(record, true);
      return -1;
    }
    if (!wait) {
      record->done = nullptr;
      return 0;
    }
    while (done == 0) fe_MainLoopOnce();
    return done < 0 ? -1 : 0;
  }
  int done = 0;
  if (wait) record->done = &done;
  // Attached before the load starts, because the stream may be asked for while the starting call
  // is still running. An exit routine the url already has is kept.
  g_attached[url] = record;
  if (!url->preExitRoutine) url->preExitRoutine = SaveLoadEnded;
  // A synchronous transfer is the window's: a context without one waits on
  // the record alone.
  if (wait && context->feData) {
    int status =
        fe_LoadURLSynchronously(context, context->feData->shell, "saving", url, FO_SAVE_AS | FO_CACHE_AND, record);
    // A load that never reached the stream leaves the record here.
    auto it = g_attached.find(url);
    if (it != g_attached.end()) {
      g_attached.erase(it);
      // The entry was still in the map, so no stream had taken the record and freeing it here is
      // the only release. The result is negative even when the load itself reported success, since
      // nothing was saved.
      fe_FreeSaveRecord(record, true);
      return status < 0 ? status : -1;
    }
    while (done == 0) fe_MainLoopOnce();
    // A negative status from the load is passed on as it is; a failure known only from the flag
    // becomes -1.
    return status < 0 || done < 0 ? (status < 0 ? status : -1) : 0;
  }
  int status = fe_StartLoadWithFormat(context, url, FO_SAVE_AS | FO_CACHE_AND);
  // The record is freed here only if it is still attached and the context has no load running; in
  // other cases it is left to the stream or the exit routine.
  if (status < 0 && g_attached.count(url) && !(context->feData && context->feData->loadCount > 0)) {
    g_attached.erase(url);
    fe_FreeSaveRecord(record, true);
    return status;
  }
  if (!wait) return 0;
  while (done == 0) fe_MainLoopOnce();
  return done < 0 ? -1 : 0;
}

// Takes over the caller's url and releases it in every case, also after Cancel. fe_SaveURLToFile,
// in contrast, leaves the url to its caller.
void fe_SaveURLAsked(ViewContext* context, URLRecord* url) {
  if (!url) return;
  fe_SaveRecord* r = fe_PrepareSave(context, true, 4, url, nullptr);
  if (r) fe_SaveURL(context, url, r, false);
  NET_ReleaseURLRecord(url);
}

int fe_SaveURLToFile(ViewContext* context, URLRecord* url, const char* path) {
  fe_SaveRecord* r = fe_PrepareSave(context, false, 4, url, path);
  if (!r) return -1;
  // A null path makes fe_PrepareSave ask and set this; clearing it keeps the download window away
  // in that case too.
  r->showWindow = false;
  return fe_SaveURL(context, url, r, true);
}

void fe_SaveByCommand(Widget, ViewContext* context, char** params, int count) {
  if (!context) return;
  fe_PromoteContext(context);
  // The marker is dropped before the parameters are counted, so saveAs(page.html, <remote>) counts
  // as one parameter, and a lone marker leads to the prompt.
  if (count > 0 && params[count - 1] && !strcmp(params[count - 1], "<remote>")) --count;
  if (count == 0) {
    HistoryEntry* entry = Current(context);
    if (!entry) {
      const char* text = fe_GlobalText("noDocumentLoadedMessage");
      FE_ShowAlert(context, text && *text ? text : "No document has yet been loaded in this window.");
      return;
    }
    // fe_SaveURLAsked releases this url; the path with a file name below does that itself.
    if (URLRecord* url = SHL_URLFromEntryAltAddress(context, entry)) fe_SaveURLAsked(context, url);
    return;
  }
  if (count > 2) {
    fprintf(stderr, "%s: usage: saveAs([file[, format]])\n", fe_ProgramName());
    return;
  }
  int format = 4;
  if (count == 2) {
    const char* f = params[1] ? params[1] : "";
    if (!strcasecmp(f, "source") || !strcasecmp(f, "html")) format = 4;
    else if (!strcasecmp(f, "text")) format = 2;
    else if (!strcasecmp(f, "formatted-text")) format = 3;
    else if (!strcasecmp(f, "ps") || !strcasecmp(f, "postscript")) format = 6;
    else {
      fprintf(stderr, "%s: saveAs: unknown format \"%s\" (source, html, text, formatted-text, ps or postscript)\n",
              fe_ProgramName(), f);
      return;
    }
  }
  HistoryEntry* entry = Current(context);
  URLRecord* url = entry ? SHL_URLFromEntryAltAddress(context, entry) : nullptr;
  if (!url) return;
  if (fe_SaveRecord* r = fe_PrepareSave(context, false, format, url, params[0])) fe_SaveURL(context, url, r, true);
  NET_ReleaseURLRecord(url);
}

static int BrowseForFileSlot(ViewContext* context, const char* prompt, const char* defaultName, bool mustExist, bool,
                             FE_FileCallback callback, void* closure) {
  char* path = fe_PromptSaveAsFile(context, prompt, defaultName, mustExist, nullptr);
  if (!path) return -1;
  // The callback takes over the path string; it is freed here only when there is no callback.
  // Cancel gives -1 and the callback is not called.
  if (callback) callback(context, path, closure);
  else free(path);
  return 0;
}

void fe_InstallSaveStreamSlots() {
  FE_NetOps ops = {};
  ops.makeSaveToDiskStream = MakeSaveToDiskStreamSlot;
  ops.localHelpDirectory = VOR_VellumoApp::helpDirectoryURL;
  ops.runMinibuffer = openMinibufferForContext;
  ops.defaultContext = [] { return fe_LiveContextAt(0); };
  ops.pushChannelsEnabled = fe_PushChannelInstalled;
  FE_InstallNetOps(ops);
}

void fe_InstallFileBrowserSlots() {
  FE_WindowOps ops = {};
  ops.browseForFile = BrowseForFileSlot;
  FE_InstallWindowOps(ops);
  FE_FrameOps frame = {};
  frame.saveURLWithPrompt = fe_SaveURLAsked;
  FE_InstallFrameOps(frame);
}
