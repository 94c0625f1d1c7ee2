// The multipart/related saver: the editor adds the page (file 0) and every
// file it refers to, writes each through a stream into a private temporary
// file, and completes; the saver then sends the tree (the page alone as a
// plain text/html body) and tells the editor and the pane how it ended.
#include "mail/compose/msgrelated.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "charset/csdoc.h"
#include "mail/compose/msgcpane.h"
#include "mail/compose/msgeditor.h"
#include "mail/compose/msgsendhdr.h"
#include "mail/store/msgids.h"
#include "mime/mimecodec.h"
#include "net/neterror.h"
#include "net/netfiletypes.h"
#include "net/netlater.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/rtprintf.h"
#include "runtime/xp_file.h"

namespace {

// The copy comes from strdup, so whoever receives it releases it with free; it is null when memory
// runs out.
char* Copy(const std::string& s) { return strdup(s.c_str()); }

// A new "zqmail" file, created empty; its name, or empty.
std::string NewPartFile() {
  FILE* file = nullptr;
  char* name = msg_MakeMailTempFile("zqmail", &file);
  if (!name) return "";
  std::string out = name;
  free(name);
  // Just the name is kept: the file stays on disk, empty, and OpenStream opens it again by name
  // when the content arrives.
  if (file) fclose(file);
  return out;
}

}  // namespace

// ---- the stream -------------------------------------------------------------------

MSG_MimeRelatedStreamOut::~MSG_MimeRelatedStreamOut() { Close(); }

// The first failure sticks, and later calls then write nothing. status_ becomes 2 when the very
// first write fails and 1 when an earlier one had gone through, so it tells an empty file from a
// cut one.
void MSG_MimeRelatedStreamOut::Write(const char* bytes, int32_t length) {
  if (status_ != 0 || !file_ || length <= 0) return;
  if (fwrite(bytes, 1, size_t(length), file_) != size_t(length)) status_ = written_ ? 1 : 2;
  written_ = true;
}

int32_t MSG_MimeRelatedStreamOut::Close() {
  if (file_) {
    // Buffered bytes may reach the disk only here, so a full disk can first show up in fclose. An
    // error already recorded by Write is kept. Clearing file_ lets the destructor call Close again
    // without harm.
    if (fclose(file_) != 0 && status_ == 0) status_ = written_ ? 1 : 2;
    file_ = nullptr;
  }
  return 0;
}

// ---- the parts ----------------------------------------------------------------------

MSG_MimeRelatedSubpart::MSG_MimeRelatedSubpart(MSG_MimeRelatedSaver* saver, const char* contentId,
                                               const char* sourceUrl, const char* type, const char* pageFile, bool* ok)
    : MSG_SendPart(nullptr, 0), saver_(saver) {
  contentId_ = contentId ? contentId : "";
  sourceUrl_ = sourceUrl ? sourceUrl : "";
  // A page file name, even an empty one, marks the part as the page; an empty one then leaves *ok
  // false. Other parts make their own temporary file.
  isDocument_ = pageFile != nullptr;
  partFile_ = isDocument_ ? pageFile : NewPartFile();
  *ok = !partFile_.empty() && SetFile(partFile_.c_str(), XPFile_MailTemp) >= 0;
  // A given type wins. Without one, a part with no source address is taken as HTML, while a part
  // with an address stays untyped until Write looks at its suffix.
  if (type && *type) SetType(type);
  else if (sourceUrl_.empty()) SetType("text/html");
}

MSG_MimeRelatedSubpart::~MSG_MimeRelatedSubpart() {
  // The stream holds the file open, so it is closed before the file is removed.
  CloseStream();
  // The page's file is the saver's, which deletes it.
  if (!isDocument_ && !partFile_.empty()) XP_FileUnlink(partFile_.c_str(), XPFile_MailTemp);
}

// Control characters are dropped because the name goes into a header line, which a CR or LF would
// end early: "a\r\nb.png" becomes "ab.png". The unsigned cast keeps bytes from 0x80 up, which
// would be negative in a signed char.
void MSG_MimeRelatedSubpart::SetDisplayFileName(const std::string& name) {
  fileNameShown_.clear();
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) fileNameShown_ += c;
}

// The part owns the stream it returns; the caller must not delete it. Opening again ends the
// previous stream and, through "wb", starts the file from nothing.
IStreamOut* MSG_MimeRelatedSubpart::OpenStream() {
  CloseStream();
  FILE* file = XP_FileOpenByType(partFile_.c_str(), XPFile_MailTemp, "wb");
  if (!file) return nullptr;
  stream_ = new (std::nothrow) MSG_MimeRelatedStreamOut(file);
  // Without a stream object nobody else would close the file.
  if (!stream_) fclose(file);
  return stream_;
}

// Deleting the stream closes its file and flushes it, so pointers from OpenStream are dead
// afterwards. A second call does nothing.
void MSG_MimeRelatedSubpart::CloseStream() {
  delete stream_;
  stream_ = nullptr;
}

int MSG_MimeRelatedSubpart::Write() {
  // Last chance to find a type when neither the editor nor the load gave one. The query and
  // fragment are cut first so that the suffix comes last: "pics/a.gif?x=1#top" is looked up as
  // "pics/a.gif".
  if (!sourceUrl_.empty() && (!Type() || !*Type())) {
    std::string path = sourceUrl_.substr(0, sourceUrl_.find_first_of("?#"));
    ContentInfo* info = NET_TypeRecordForName(path.c_str());
    SetType(info && !info->unknownSuffix && info->contentType ? info->contentType : "application/octet-stream");
  }
  // Files other than the page may be binary, so they get an encoder; the page's encoding is left
  // as it is. The saver is asked at this point, so it has to outlive the sending of its parts.
  if (!isDocument_) {
    if (saver_ && saver_->Uuencode()) {
      encoding_ = "x-uuencode";
      SetEncoder(MIME_MakeUUEncoder(fileNameShown_.c_str(), msg_SendJobOutput, Job()));
    } else {
      encoding_ = "base64";
      SetEncoder(MIME_MakeBase64Encoder(msg_SendJobOutput, Job()));
    }
  }
  std::string headers;
  if (!isDocument_) headers += "Content-ID: <" + contentId_ + ">\r\n";
  if (!encoding_.empty()) headers += "Content-Transfer-Encoding: " + encoding_ + "\r\n";
  if (!isDocument_) {
    char* quoted = msg_QuoteParameterValue(fileNameShown_.c_str(), true);
    // A name a reader would cut (a server's "my photo.png") goes in quotes;
    // the names made here from the Content-ID go as they always have.
    bool token = quoted && *quoted && !strpbrk(fileNameShown_.c_str(), " \t()<>,;\\\"[]?=");
    // A null or empty quoted name gives a pair of quotes, so the filename parameter is never left
    // without a value.
    std::string value = !quoted ? "\"\"" : token ? quoted : std::string("\"") + quoted + "\"";
    headers += "Content-Disposition: inline; filename=" + value + "\r\n";
    free(quoted);
  }
  if (!headers.empty())
    if (int rv = AppendOtherHeaders(headers.c_str()); rv < 0) return rv;
  // Type, encoder and extra headers have to be in place before the base class writes the part.
  return MSG_SendPart::Write();
}

// ---- the saver ---------------------------------------------------------------------

MSG_MimeRelatedSaver::MSG_MimeRelatedSaver(MSG_CompositionPane* pane, ViewContext* context,
                                           MSG_CompositionFields* fields, bool digest, MSG_SendMode mode,
                                           const char* body, int32_t bodyLength,
                                           const MSG_FetchedAttachment* attachments, MSG_SendExitFn exit,
                                           std::string* documentUrl)
    : context_(context),
      pane_(pane),
      fields_(fields),
      digest_(digest),
      mode_(mode),
      attachments_(attachments),
      exit_(exit) {
  // The body is copied because the send starts only in Complete. The attachments are kept as a
  // bare pointer, so the caller must keep them alive until then.
  if (body && bodyLength > 0) body_.assign(body, size_t(bodyLength));
  if (char* id = msg_GenerateMessageId()) {
    partId_ = id;
    free(id);
    // The angle brackets go because the id becomes the tail of each Content-ID, and Write adds
    // brackets of its own: "<abc@host>" is kept as "abc@host".
    if (!partId_.empty() && partId_.front() == '<') partId_.erase(0, 1);
    if (!partId_.empty() && partId_.back() == '>') partId_.pop_back();
  }
  if (documentUrl && documentUrl->empty()) {
    documentFile_ = NewPartFile();
    if (!documentFile_.empty()) *documentUrl = "file://" + documentFile_;
  } else if (documentUrl) {
    std::string url = *documentUrl;
    documentFile_ = url.compare(0, 7, "file://") == 0 ? url.substr(7) : url;
  }
  parent_ = new MSG_MimeRelatedParentPart(int16_t(I18N_WindowCharsetOrDefault(context)));
  if (parent_) parent_->SetType("multipart/related");
}

ITapeFileSystem* MSG_MimeRelatedSaver::Make(MSG_CompositionPane* pane, ViewContext* context,
                                            MSG_CompositionFields* fields, bool digest, MSG_SendMode mode,
                                            const char* body, int32_t bodyLength,
                                            const MSG_FetchedAttachment* attachments, MSG_SendExitFn exit,
                                            std::string* documentUrl) {
  auto* saver = new (std::nothrow)
      MSG_MimeRelatedSaver(pane, context, fields, digest, mode, body, bodyLength, attachments, exit, documentUrl);
  // An unusable saver is deleted without calling exit, so the null result is all the caller gets.
  if (saver && !saver->Valid()) {
    delete saver;
    saver = nullptr;
  }
  return saver;
}

MSG_MimeRelatedSaver::~MSG_MimeRelatedSaver() {
  // Null once Complete has passed the tree on; only a tree that was never sent is deleted here.
  delete parent_;
  if (!documentFile_.empty()) XP_FileUnlink(documentFile_.c_str(), XPFile_MailTemp);
}

bool MSG_MimeRelatedSaver::Uuencode() const {
  // The pane can close while the editor is still saving, so its existence is checked before its
  // option is read; without a pane the parts go as base64.
  return MSG_Pane::PaneExists(pane_) && pane_->OptionFlag(MSG_OptUuencode);
}

MSG_MimeRelatedSubpart* MSG_MimeRelatedSaver::Subpart(int32_t index) const {
  if (!parent_ || index < 0 || index >= parent_->ChildCount()) return nullptr;
  // The cast relies on AddFile, which puts MSG_MimeRelatedSubpart objects into the tree.
  return static_cast<MSG_MimeRelatedSubpart*>(parent_->ChildAt(index));
}

void MSG_MimeRelatedSaver::SetSourceBase(const char* address) {
  sourceBase_ = address ? address : "";
  // Kept apart from the text so that a null base and an empty one stay different: AddFile passes
  // null to the comparison for the first.
  hasSourceBase_ = address != nullptr;
}

int32_t MSG_MimeRelatedSaver::AddFile(const char* address, const char* mimeType, int16_t) {
  if (!parent_) return kTapeAddFailed;
  const char* base = hasSourceBase_ ? sourceBase_.c_str() : nullptr;
  // A file referred to twice is sent once: the second call gets the index of the first. A null
  // address matches nothing and adds a new part.
  for (int32_t i = 0; i < parent_->ChildCount(); i++)
    if (address && MSG_Editor().sameAddress(Subpart(i)->SourceUrl().c_str(), address, base)) return i;
  int32_t index = parent_->ChildCount();
  // The index makes the id unique within the message: with the id "abc@host" the third file is
  // "part2.abc@host", and the page refers to it as "cid:part2.abc@host".
  char* cid = PR_PrintfNew("part%ld.%s", long(index), partId_.c_str());
  if (!cid) return kTapeAddFailed;
  std::string contentId = cid;
  free(cid);
  bool ok = false;
  MSG_MimeRelatedSubpart* part = nullptr;
  // The first file added is taken as the page, so the editor must add it before the others. It is
  // HTML whatever mimeType says, and it keeps its own address instead of a "cid:" one.
  if (index == 0) {
    part = new MSG_MimeRelatedSubpart(this, contentId.c_str(), address, "text/html", documentFile_.c_str(), &ok);
    if (part) part->newUrl_ = address ? address : "";
  } else {
    part = new MSG_MimeRelatedSubpart(this, contentId.c_str(), address, mimeType, nullptr, &ok);
    if (part) part->newUrl_ = "cid:" + contentId;
  }
  if (!part || !ok || parent_->AddChild(part) < 0) {
    // The tree did not take the part, so it is still owned here; its destructor also removes the
    // temporary file made for it.
    delete part;
    return kTapeAddFailed;
  }
  return index;
}

int32_t MSG_MimeRelatedSaver::FileCount() { return parent_ ? parent_->ChildCount() : 0; }

char* MSG_MimeRelatedSaver::SourceAddress(int32_t index) {
  MSG_MimeRelatedSubpart* part = Subpart(index);
  if (!part) return nullptr;
  // An address that cannot be resolved against the base is returned as it was given.
  if (hasSourceBase_ && !part->SourceUrl().empty())
    if (char* absolute = NET_ResolveAgainstBase(sourceBase_.c_str(), part->SourceUrl().c_str())) return absolute;
  return Copy(part->SourceUrl());
}

char* MSG_MimeRelatedSaver::DestinationName(int32_t index) {
  MSG_MimeRelatedSubpart* part = Subpart(index);
  return part ? Copy(part->NewUrl()) : nullptr;
}

char* MSG_MimeRelatedSaver::DisplayName(int32_t index) {
  MSG_MimeRelatedSubpart* part = Subpart(index);
  if (!part) return nullptr;
  const std::string& url = part->SourceUrl();
  size_t slash = url.rfind('/');
  return Copy(slash == std::string::npos ? url : url.substr(slash + 1));
}

void MSG_MimeRelatedSaver::TakeLoadInfo(int32_t index, URLRecord* record) {
  MSG_MimeRelatedSubpart* part = Subpart(index);
  if (!part || !record) return;
  // The type the load reported replaces the one given to AddFile.
  if (record->contentType && *record->contentType) part->SetType(record->contentType);
  if (record->dispositionFileName && *record->dispositionFileName) {
    part->SetDisplayFileName(record->dispositionFileName);
    return;
  }
  const std::string& cid = part->ContentId();
  const char* extension =
      record->contentType && *record->contentType ? NET_ExtensionForType(record->contentType) : nullptr;
  if (extension && *extension) {
    size_t dot = cid.rfind('.');
    part->SetDisplayFileName((dot == std::string::npos ? cid : cid.substr(0, dot)) + "." + extension);
  } else {
    part->SetDisplayFileName(cid);
  }
}

IStreamOut* MSG_MimeRelatedSaver::OpenStream(int32_t index) {
  MSG_MimeRelatedSubpart* part = Subpart(index);
  // Null when the part's file cannot be opened; the editor reports it.
  return part ? part->OpenStream() : nullptr;
}

void MSG_MimeRelatedSaver::CloseStream(int32_t index) {
  if (MSG_MimeRelatedSubpart* part = Subpart(index)) part->CloseStream();
}

void MSG_MimeRelatedSaver::Complete(bool success, TapeDoneCallback callback, void* closure) {
  // Stored before anything else, because SendDone reports through them on the failure path too.
  editorDone_ = callback;
  editorData_ = closure;
  if (!success || !parent_ || !MSG_Pane::PaneExists(pane_)) {
    delete parent_;
    parent_ = nullptr;
    // SendDone deletes this saver, so no member may be touched after the call.
    SendDone(context_, this, NET_INTERRUPTED, nullptr);
    return;
  }
  // Streams the editor left open are flushed, so that the send reads whole files.
  for (int32_t i = 0; i < parent_->ChildCount(); i++) Subpart(i)->CloseStream();
  MSG_SendPart* tree = parent_;
  // The tree now goes with the send; clearing the member keeps the destructor from deleting it as
  // well.
  parent_ = nullptr;
  if (tree->ChildCount() == 1) {
    // The page alone: no multipart/related level.
    MSG_SendPart* page = tree->DetachChild(0);
    delete tree;
    tree = page;
  }
  // The saver travels as the callback's data and stays alive until SendDone, which keeps body_ and
  // the page's file available during the send. SendDone may run before this call returns, so
  // nothing follows it.
  MSG_SendComposition(pane_, this, fields_, digest_, false, mode_, "text/html", body_.c_str(), int32_t(body_.size()),
                      attachments_, tree, SendDone);
}

// Both outcomes end here. The editor hears first, then the composition's exit function, and the
// saver goes last because its destructor removes the page's file.
void MSG_MimeRelatedSaver::SendDone(ViewContext* context, void* data, int status, const char* text) {
  auto* saver = static_cast<MSG_MimeRelatedSaver*>(data);
  if (saver->editorDone_) saver->editorDone_(status == 0, saver->editorData_);
  if (saver->exit_) saver->exit_(context, saver->pane_, status, text);
  delete saver;
}
