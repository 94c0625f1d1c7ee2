// Tape file systems: where a save, a publish or a mail message puts a page
// and the files it refers to. A tape takes files in the order they are
// added (file 0 is the page), names each destination, hands out one output
// stream per file and at the end commits the whole set with Complete, which
// also destroys the tape: nobody else deletes one.
//
// CTapeFSFile writes into a local directory, moving every file it replaces
// to a "~" backup that a failed save puts back. CTapeFSPublish writes into
// owner-only temporary files and uploads them all when it completes; live
// publish tapes are kept in a registry under a number, and the upload's end
// finds its tape by that number, so an upload outliving its tape does
// nothing. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/netstream.h"

class IStreamOut;
struct URLRecord;
struct ViewContext;

using TapeDoneCallback = void (*)(bool ok, void* closure);

// Tape kinds.
enum : int32_t { kTapeLocal = 0, kTapePublish = 1, kTapeMail = 2 };
// AddFile's answers besides an index.
enum : int32_t { kTapeAddFailed = -1, kTapeAlreadyThere = -2 };

class ITapeFileSystem {
 public:
  ITapeFileSystem() = default;
  ITapeFileSystem(const ITapeFileSystem&) = delete;
  ITapeFileSystem& operator=(const ITapeFileSystem&) = delete;

  // Set before file 0 is opened when the page is written encrypted.
  int32_t pageIsBinary = 0;
  // What EDIT_TapeFileStream made of file 0: 0 nothing yet, 1 written and
  // closed whole, -1 cut short (aborted, or a write or the close failed).
  // The encrypted page is written at the end of its stream, out of the
  // save's sight.
  int32_t pageStreamResult = 0;

  virtual int32_t Kind() = 0;
  virtual void SetSourceBase(const char* address) = 0;
  virtual int32_t AddFile(const char* address, const char* mimeType, int16_t charset) = 0;
  virtual int32_t FileCount() = 0;
  // Every string answer is new (caller frees), null out of range.
  virtual char* SourceAddress(int32_t index) = 0;
  virtual char* DestinationAddress() = 0;
  virtual char* DestinationName(int32_t index) = 0;
  virtual char* DestinationDirectory() = 0;
  virtual char* DisplayName(int32_t index) = 0;
  virtual bool DestinationExists(int32_t index) = 0;
  virtual bool IsLocal(int32_t index) = 0;
  virtual void TakeLoadInfo(int32_t index, URLRecord* record) = 0;
  // The tape keeps the stream.
  virtual IStreamOut* OpenStream(int32_t index) = 0;
  virtual void CloseStream(int32_t index) = 0;
  // Commits, rolls back or uploads; calls back (when given) and destroys
  // the tape, at once or when the upload ends.
  virtual void Complete(bool success, TapeDoneCallback callback, void* closure) = 0;

 protected:
  virtual ~ITapeFileSystem() = default;
};

// A backup of a replaced file; made when the file is opened.
struct TapeBackup {
  bool active = false;
  std::string backupPath;  // empty: nothing was there before
  std::string destinationPath;
};

class CTapeFSFile : public ITapeFileSystem {
 public:
  // The page's destination address and its directory (ending in "/").
  CTapeFSFile(const char* directory, const char* destination);

  int32_t Kind() override { return kTapeLocal; }
  void SetSourceBase(const char* address) override;
  int32_t AddFile(const char* address, const char* mimeType, int16_t charset) override;
  int32_t FileCount() override { return static_cast<int32_t>(sources_.size()); }
  char* SourceAddress(int32_t index) override;
  char* DestinationAddress() override;
  char* DestinationName(int32_t index) override;
  char* DestinationDirectory() override;
  char* DisplayName(int32_t index) override { return DestinationName(index); }
  bool DestinationExists(int32_t index) override;
  bool IsLocal(int32_t) override { return true; }
  void TakeLoadInfo(int32_t, URLRecord*) override {}
  IStreamOut* OpenStream(int32_t index) override;
  void CloseStream(int32_t index) override;
  void Complete(bool success, TapeDoneCallback callback, void* closure) override;

  // Moves what is at the destination to its "~" backup: 0, or 1 read-only,
  // 3 not a local file, 6 no path or backup name, 7 an old backup stays,
  // 8 the move failed.
  int MakeBackup(const char* destination, TapeBackup* record);

 protected:
  ~CTapeFSFile() override;

 private:
  bool Valid(int32_t index) const { return index >= 0 && index < static_cast<int32_t>(sources_.size()); }
  std::string sourceBase_;
  bool hasSourceBase_ = false;
  std::vector<std::string> sources_;
  std::string directory_;
  std::string destination_;
  std::vector<std::string> names_;
  std::vector<IStreamOut*> streams_;
  std::vector<TapeBackup*> backups_;
};

class CTapeFSPublish : public ITapeFileSystem {
 public:
  static constexpr uint32_t kLiveTag = 0xABACADAE;
  CTapeFSPublish(ViewContext* context, const char* destination, const char* userName, const char* password,
                 const char* tempDirectory);

  int32_t Kind() override { return kTapePublish; }
  void SetSourceBase(const char* address) override;
  int32_t AddFile(const char* address, const char* mimeType, int16_t charset) override;
  int32_t FileCount() override { return static_cast<int32_t>(sources_.size()); }
  char* SourceAddress(int32_t index) override;
  char* DestinationAddress() override;
  char* DestinationName(int32_t index) override;
  char* DestinationDirectory() override;
  char* DisplayName(int32_t index) override { return DestinationName(index); }
  bool DestinationExists(int32_t) override { return false; }
  bool IsLocal(int32_t) override { return false; }
  void TakeLoadInfo(int32_t, URLRecord*) override {}
  IStreamOut* OpenStream(int32_t index) override;
  void CloseStream(int32_t index) override;
  void Complete(bool success, TapeDoneCallback callback, void* closure) override;

  // The upload's end: finds the tape by the record's owner number.
  static void UploadDone(URLRecord* record, int32_t status, ViewContext* context);
  // The live tape of a number, or null.
  static CTapeFSPublish* Find(uintptr_t id);
  uintptr_t Id() const { return id_; }
  const std::string& TemporaryName(int32_t index) const { return tempNames_.at(index); }

 protected:
  ~CTapeFSPublish() override;

 private:
  bool Valid(int32_t index) const { return index >= 0 && index < static_cast<int32_t>(sources_.size()); }
  void Finish(bool ok);
  TapeDoneCallback callback_ = nullptr;
  void* closure_ = nullptr;
  uint32_t liveTag_ = kLiveTag;
  uintptr_t id_ = 0;
  ViewContext* context_;
  std::string sourceBase_;
  bool hasSourceBase_ = false;
  std::vector<std::string> sources_;
  std::string destination_;
  std::string userName_;
  std::string password_;
  std::vector<std::string> destinations_;
  std::string tempDirectory_;
  std::vector<std::string> tempNames_;  // empty: not opened, or dropped
  std::vector<IStreamOut*> streams_;
  bool http_ = false;
};

// The stream the security library writes an encrypted page through into
// file 0 of the tape; null when file 0 cannot be opened.
NetStream* EDIT_TapeFileStream(ITapeFileSystem* tape);

// "%s%s" of the directory and the name; the address up to and including
// its last "/" (empty when it has none).
std::string TapeJoin(const std::string& directory, const std::string& name);
std::string TapeDirectoryOf(const std::string& address);
// Overwrites a secret's bytes before its memory goes.
void TapeWipe(std::string& secret);
