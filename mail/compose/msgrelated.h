// The multipart/related saver of HTML mail: the save target the editor
// writes a composition's page and the files it refers to into. Instead of a
// directory it collects a multipart/related tree of send parts, gives each
// referenced file a "cid:" address that the editor writes into the page,
// and on completion starts the send job with the tree. The page alone goes
// out as a plain text/html body.
//
// Each part's file is a private "zqmail" temporary file (created 0600 and
// exclusively); deleting a part deletes its file, and the saver deletes the
// page's file when it goes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "editor/edtstream.h"
#include "editor/edttapefs.h"
#include "mail/compose/msgsend.h"
#include "mail/compose/msgsendpart.h"

class MSG_CompositionPane;
class MSG_MimeRelatedSaver;

class MSG_MimeRelatedStreamOut : public IStreamOut {
 public:
  explicit MSG_MimeRelatedStreamOut(FILE* file) : file_(file) {}
  ~MSG_MimeRelatedStreamOut() override;
  // Writes after a failed one are dropped.
  void Write(const char* bytes, int32_t length) override;
  // 0 ok, 2 the first write fell short, 1 a later one did.
  int32_t Status() override { return status_; }
  int32_t Close();

 private:
  FILE* file_;
  bool written_ = false;
  int32_t status_ = 0;
};

class MSG_MimeRelatedParentPart : public MSG_SendPart {
 public:
  MSG_MimeRelatedParentPart(int16_t charsetId) : MSG_SendPart(nullptr, charsetId) {}
  ~MSG_MimeRelatedParentPart() override = default;
};

class MSG_MimeRelatedSubpart : public MSG_SendPart {
 public:
  // The page reuses the saver's file; any other part gets a fresh one
  // (fileName is then ignored). ok is false when no file could be made.
  MSG_MimeRelatedSubpart(MSG_MimeRelatedSaver* saver, const char* contentId, const char* sourceUrl, const char* type,
                         const char* pageFile, bool* ok);
  ~MSG_MimeRelatedSubpart() override;
  int Write() override;

  const std::string& SourceUrl() const { return sourceUrl_; }
  const std::string& NewUrl() const { return newUrl_; }
  const std::string& ContentId() const { return contentId_; }
  const std::string& DisplayFileName() const { return fileNameShown_; }
  const std::string& PartFile() const { return partFile_; }
  bool IsDocument() const { return isDocument_; }
  // The name in Content-Disposition, cleared of line breaks and controls.
  void SetDisplayFileName(const std::string& name);
  IStreamOut* OpenStream();
  void CloseStream();

 private:
  friend class MSG_MimeRelatedSaver;
  std::string sourceUrl_;
  std::string newUrl_;
  MSG_MimeRelatedSaver* saver_;
  std::string contentId_;
  std::string encoding_;
  std::string fileNameShown_;
  std::string partFile_;
  MSG_MimeRelatedStreamOut* stream_ = nullptr;
  bool isDocument_ = false;
};

class MSG_MimeRelatedSaver : public ITapeFileSystem {
 public:
  // An empty *documentUrl gets a fresh "zqmail" file for the page, whose
  // "file:" address is returned there.
  MSG_MimeRelatedSaver(MSG_CompositionPane* pane, ViewContext* context, MSG_CompositionFields* fields, bool digest,
                       MSG_SendMode mode, const char* body, int32_t bodyLength,
                       const MSG_FetchedAttachment* attachments, MSG_SendExitFn exit, std::string* documentUrl);

  int32_t Kind() override { return kTapeMail; }
  void SetSourceBase(const char* address) override;
  int32_t AddFile(const char* address, const char* mimeType, int16_t charset) override;
  int32_t FileCount() override;
  char* SourceAddress(int32_t index) override;
  char* DestinationAddress() override { return nullptr; }
  char* DestinationName(int32_t index) override;
  char* DestinationDirectory() override { return nullptr; }
  char* DisplayName(int32_t index) override;
  bool DestinationExists(int32_t) override { return false; }
  bool IsLocal(int32_t) override { return false; }
  void TakeLoadInfo(int32_t index, URLRecord* record) override;
  IStreamOut* OpenStream(int32_t index) override;
  void CloseStream(int32_t index) override;
  void Complete(bool success, TapeDoneCallback callback, void* closure) override;

  // A new saver, or null (nothing is left behind) when its tree or page
  // file cannot be made.
  static ITapeFileSystem* Make(MSG_CompositionPane* pane, ViewContext* context, MSG_CompositionFields* fields,
                               bool digest, MSG_SendMode mode, const char* body, int32_t bodyLength,
                               const MSG_FetchedAttachment* attachments, MSG_SendExitFn exit, std::string* documentUrl);
  bool Valid() const { return parent_ != nullptr && !documentFile_.empty(); }
  const std::string& PartIdentifier() const { return partId_; }
  MSG_SendPart* Tree() const { return parent_; }
  MSG_MimeRelatedSubpart* Subpart(int32_t index) const;
  bool Uuencode() const;
  ViewContext* Context() const { return context_; }

 protected:
  ~MSG_MimeRelatedSaver() override;

 private:
  static void SendDone(ViewContext* context, void* saver, int status, const char* text);

  ViewContext* context_;
  std::string partId_;
  std::string documentFile_;
  std::string sourceBase_;
  bool hasSourceBase_ = false;
  MSG_MimeRelatedParentPart* parent_ = nullptr;
  MSG_CompositionPane* pane_;
  MSG_CompositionFields* fields_;
  bool digest_;
  MSG_SendMode mode_;
  std::string body_;
  const MSG_FetchedAttachment* attachments_;
  MSG_SendExitFn exit_;
  TapeDoneCallback editorDone_ = nullptr;
  void* editorData_ = nullptr;
};
