// The "addbook:" loads: import, export and copy jobs of the address book run
// as network-library loads, one step per poll, with a progress window. A
// load acts only when its URL record carries a job that the address book
// recognises as its own; an "addbook:" address from anywhere else does
// nothing. The address book registers its job operations at start-up.
// Main thread only.
#pragma once

#include <cstdint>

struct ConnectionEntry;
struct FE_ProgressWindow;
struct ViewContext;

// Job kinds a load asks the address book about.
enum : int32_t { NET_AB_JOB_IMPORT = 1, NET_AB_JOB_EXPORT = 2, NET_AB_JOB_COPY = 3 };

// The address book's side of the loads. Steps answer 0 or a failure and set
// done; the transfer state is the address book's own.
struct NET_AddressBookJobs {
  // The job when the owner data is a live job of that kind (for the file,
  // for import and export); null otherwise.
  void* (*findJob)(void* ownerData, int32_t kind, const char* path);
  // A new text naming the job's address book, or null.
  char* (*jobName)(void* job);
  int (*transferBegin)(void* job, const char* path, void** state, bool* done);
  int (*transferStep)(void* job, void* state, bool* done);
  // Done and total, and the import's phase (left alone by exports).
  int (*transferProgress)(void* job, void* state, uint32_t* done, uint32_t* total, uint32_t* phase);
  int (*transferFinish)(void* job, void* state);
  int (*copyBegin)(void* job, ViewContext* progress, int32_t* position, bool* done);
  int (*copyStep)(void* job, ViewContext* progress, int32_t* position, bool* done);
  // Finishes or interrupts the copy and ends its job.
  void (*copyEnd)(void* job, ViewContext* progress, bool interrupted);
  // Adds the cards of a vCard text to the window's address book.
  int (*addVCard)(ViewContext* context, const char* text);
};

// The table stays the caller's; null removes it.
void NET_SetAddressBookJobs(const NET_AddressBookJobs* jobs);

// Step answers of a handler.
enum : int { NET_AB_STEP_AGAIN = 100, NET_AB_FINISHED = 101 };

class NET_AddressBookConnData {
 public:
  NET_AddressBookConnData(ConnectionEntry* entry, int32_t operation);
  NET_AddressBookConnData(const NET_AddressBookConnData&) = delete;
  NET_AddressBookConnData& operator=(const NET_AddressBookConnData&) = delete;
  virtual ~NET_AddressBookConnData();
  virtual int CancelTransfer() = 0;
  virtual int StepTransfer() = 0;
  virtual int BeginTransfer() = 0;
  // 0, or -1 when the address lacks what this handler needs.
  virtual int TakeAddress(const char* address) = 0;

  bool started = false;

 protected:
  char* argument_ = nullptr;
  ConnectionEntry* entry_;
  void* job_ = nullptr;
  int32_t operation_;
};

class net_AddressBookAsynchData : public NET_AddressBookConnData {
 public:
  using NET_AddressBookConnData::NET_AddressBookConnData;
  ~net_AddressBookAsynchData() override;
  int BeginTransfer() override;
  virtual char* ProgressTitle() { return nullptr; }
  virtual char* ProgressLine1() { return nullptr; }
  virtual char* ProgressLine2() { return nullptr; }

 protected:
  // The name for progress texts: the container's, else "Address Book".
  char* ContainerName() const;
  // Takes the text after "?file=", decoded; -1 without it.
  int TakeFileArgument(const char* address);
  void ShowValue(uint32_t done, uint32_t total);
  // One import or export step; 100 again, 101 finished.
  int StepJob(uint32_t* phase);
  int CancelJob();

  FE_ProgressWindow* window_ = nullptr;
  ViewContext* progressContext_ = nullptr;
  void* state_ = nullptr;
};

class net_AddressBookImport : public net_AddressBookAsynchData {
 public:
  explicit net_AddressBookImport(ConnectionEntry* entry) : net_AddressBookAsynchData(entry, 1) {}
  int TakeAddress(const char* address) override { return TakeFileArgument(address); }
  int StepTransfer() override;
  int CancelTransfer() override;
  char* ProgressTitle() override;
  char* ProgressLine2() override;
  uint32_t Phase() const { return phase_; }

 private:
  uint32_t phase_ = 1;
};

class net_AddressBookExport : public net_AddressBookAsynchData {
 public:
  explicit net_AddressBookExport(ConnectionEntry* entry) : net_AddressBookAsynchData(entry, 2) {}
  int TakeAddress(const char* address) override { return TakeFileArgument(address); }
  int StepTransfer() override;
  int CancelTransfer() override;
  char* ProgressTitle() override;
  char* ProgressLine2() override;
};

// "addbook:add?vcard=": the cards of a vCard (the "add" links of a shown
// card) go into the address book of the load's window, in one step.
class net_AddressBookAddVCard : public NET_AddressBookConnData {
 public:
  explicit net_AddressBookAddVCard(ConnectionEntry* entry) : NET_AddressBookConnData(entry, 0) {}
  // The text after "?vcard=", decoded; -1 without it.
  int TakeAddress(const char* address) override;
  int BeginTransfer() override { return 0; }
  int StepTransfer() override;
  int CancelTransfer() override { return 0; }
};

class net_AddressBookCopy : public net_AddressBookAsynchData {
 public:
  explicit net_AddressBookCopy(ConnectionEntry* entry) : net_AddressBookAsynchData(entry, 3) {}
  int TakeAddress(const char*) override { return 0; }
  int BeginTransfer() override;
  int StepTransfer() override;
  int CancelTransfer() override;

 private:
  int32_t position_ = 0;
};

// Module routines for URL kind 31.
int NET_AddressBookLoad(ConnectionEntry* entry);
int NET_AddressBookProcess(ConnectionEntry* entry);
void NET_AddressBookInterrupt(ConnectionEntry* entry, bool writeNotice);
void NET_RegisterAddressBookModule();
