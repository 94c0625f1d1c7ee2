// The "addbook:" loads: import, export and copy jobs of the address book run
// as network-library loads, one step per poll, with a progress window. A
// load acts only when its URL record carries a job record that the address
// book registered for it; an "addbook:" address from anywhere else does
// nothing. Main thread only.
#pragma once

#include <cstdint>

struct ConnectionEntry;
struct FE_ProgressWindow;
struct AB_JobRecord;
struct AB_TransferState;
class AB_ContainerInfo;
struct ViewContext;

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
  AB_JobRecord* job_ = nullptr;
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

  FE_ProgressWindow* window_ = nullptr;
  ViewContext* progressContext_ = nullptr;
  AB_TransferState* state_ = nullptr;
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
