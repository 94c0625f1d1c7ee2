// The save pipeline: a save object puts the page and every file it refers
// to onto a tape (editor/edttapefs.h), rewrites the page's references to
// point at the copies, writes the page as file 0, then fetches each other
// file through the network library in the editor-save output format and
// streams it into the tape, asking about overwrites and reporting failures
// file by file; at the end it completes the tape and reports the outcome.
// A save always ends: every path reaches Finish, which completes the tape,
// and the tape's done routine deletes the save object.
//
// Also the document-level entries that build a tape for each purpose (save
// to a file, publish, autosave, send by mail) and the watch on the
// document's file on disk. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "net/netstream.h"

class CEditDocState;
class CEditDocument;
class CEditElement;
class IStreamOut;
class ITapeFileSystem;
struct URLRecord;
struct ViewContext;

// The editor-save output format of the network library.
inline constexpr OutputFormat kEditorSaveFormat = 18;

// Save status codes.
enum : int32_t {
  kSaveOK = 0,
  kSavePageNotAdded = 3,
  kSaveNoStream = 4,
  kSaveWriteFailed = 5,
  kSaveCancelled = 9,
  kSaveSkipped = 10,
  kSaveNotFound = 11,
  kSaveLoadFailed = 12,
  kSaveUploadFailed = 14,
};

using EditSaveDoneFunc = void (*)(const char* address, void* closure);
struct EditSaveDone {
  EditSaveDoneFunc callback = nullptr;
  void* closure = nullptr;
  std::string address;
};

class CFileSaveObject {
 public:
  CFileSaveObject(ViewContext* context, ITapeFileSystem* tape, bool quiet, EditSaveDone* done);
  CFileSaveObject(const CFileSaveObject&) = delete;
  CFileSaveObject& operator=(const CFileSaveObject&) = delete;
  virtual bool WritePage() { return false; }
  virtual ~CFileSaveObject();
  virtual int32_t Finish();

  int32_t Start();
  void Cancel();
  int32_t Status() const { return status_; }
  ITapeFileSystem* Tape() const { return tape_; }

  // The network library's converter for the editor-save format.
  static NetStream* SaveStreamConverter(OutputFormat format, void* closure, URLRecord* record, ViewContext* context);
  static bool IsLive(const CFileSaveObject* object);

 protected:
  int32_t FetchNext();
  int32_t OpenCurrentFile();
  bool ReportFileError(int32_t code);
  static void LoadDone(URLRecord* record, int32_t status, ViewContext* context);
  static void TapeDone(bool ok, void* closure);

  bool replaceAll_ = false;
  bool skipAll_ = false;
  bool skipCurrent_ = false;
  int32_t current_ = 0;
  IStreamOut* stream_ = nullptr;
  bool openFailed_ = false;
  EditSaveDone* done_;
  ViewContext* context_;
  ITapeFileSystem* tape_;
  int32_t status_ = kSaveOK;
  bool quiet_;
  int32_t kind_;
  std::string destination_;
  int32_t fileCount_ = 0;
};

class CEditSaveObject : public CFileSaveObject {
 public:
  CEditSaveObject(CEditDocument* document, int32_t saveMode, const char* source, ITapeFileSystem* tape,
                  bool includeFiles, bool adjustLinks, bool quiet, EditSaveDone* done);
  ~CEditSaveObject() override;
  bool WritePage() override;
  // The extra addresses are the caller's.
  bool AddAllFiles(const std::vector<std::string>& extra);

 private:
  // One reference of the page to rewrite: where it is and its tape index.
  struct Reference {
    CEditElement* element;  // null for the page's own files
    int field;              // which of the element's references
    int32_t index;
  };
  int32_t AddReference(const char* address, const char* mimeType, bool include);
  // The links that will not work at the destination, each with "\n".
  std::string RewriteReferences();
  std::string Rewritten(const char* address, int32_t index, std::vector<std::string>* localLinks);

  CEditDocument* document_;
  CEditDocState* snapshot_ = nullptr;
  std::string source_;
  int32_t mode_;
  bool includeFiles_;
  bool adjustLinks_;
  std::string base_;
  std::vector<Reference> references_;
};

// ---- The document level ----------------------------------------------------------

// 0, or 2 when nothing could start (the tape is completed with failure and
// a done record hears null). extra and done become the request's.
int32_t StartSave(CEditDocument* document, int32_t saveMode, const char* source, ITapeFileSystem* tape, bool newFile,
                  bool includeFiles, bool adjustLinks, bool quiet, std::vector<std::string> extra, EditSaveDone* done);
void SaveFinished(CEditDocument* document, int32_t status);
void RefreshFileTime(CEditDocument* document);
bool IsFileChangedOnDisk(CEditDocument* document);
// The result of the document's last save (the autosave bookkeeping word).
int32_t LastSaveStatus(CEditDocument* document);

// ---- Entries ----------------------------------------------------------------------

int32_t EDIT_SaveFile(ViewContext* context, const char* source, const char* destination, bool newFile,
                      bool includeFiles, bool adjustLinks);
int32_t EDIT_SaveToTapeFS(ViewContext* context, int32_t saveMode, const char* source, ITapeFileSystem* tape,
                          bool includeFiles, bool adjustLinks);
// 0 started; 2 refused or another scheme, 3 the destination cannot be
// split, 4 no temporary directory.
int32_t EDIT_Publish(ViewContext* context, int32_t saveMode, const char* source, const char* const* extraFiles,
                     const char* destination, bool includeFiles, bool adjustLinks, bool savePassword);
int32_t EDIT_CheckPublishDestination(const char* address);
bool EDIT_ConfirmPublishDestination(ViewContext* context, const char* address);
void EDIT_SaveForSend(ViewContext* context, EditSaveDoneFunc callback, void* closure);
void EDIT_MailPage(ViewContext* context);
const char* EDIT_SendPageDone(const char* address, void* closure);
int32_t EDIT_CancelSave(ViewContext* context);
bool EDIT_IsFileChangedOnDisk(ViewContext* context);
int EDIT_RemoveFileOfUrl(ViewContext* context, const char* address);
// New string, or null when the address has no "/".
char* EDIT_DirectoryOfUrl(const char* address);
bool EDIT_IsLocalUrl(ViewContext* context, const char* address);
