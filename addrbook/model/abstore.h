// ab_Store: one address-book file seen as a model, with its file name, the
// charset and sort locale of its values and its top table. The storage
// operations are implemented by the store on the object database. Also the
// classification and naming of address-book file names.
#pragma once

#include <cstdint>

#include "addrbook/model/abmodel.h"

class ab_File;
class ab_Thumb;

enum : uint32_t {
  ab_Store_kMinSizeHint = 0xC000,
  ab_Store_kNoMerge = 0x6544,
  ab_Store_kContentOpen = 0x6F70656E,  // "open"
  ab_Store_kContentShut = 0x73687574,  // "shut"
  ab_Fault_kUnknownFileKind = 920,
  ab_Fault_kNewerFormat = 922,
  ab_Fault_kMustImport = 923,
};

// File kinds of AB_Store_KindOfFile.
enum : int {
  AB_FileKind_kUnknown = 0,
  AB_FileKind_kNative = 1,
  AB_FileKind_kImport = 2,
  AB_FileKind_kNewer = 4,
};

class ab_Store : public ab_Model {
 public:
  ab_Store(ab_Env* ev, const ab_Usage& usage, const char* fileName, uint32_t sizeHint, const char* sortLocale,
           uint16_t charset);
  ~ab_Store() override;
  void CloseObject(ab_Env* ev) override;

  virtual ab_Table* GetTopTable(ab_Env* ev) = 0;
  virtual ab_Table* AcquireTopTable(ab_Env* ev) = 0;
  virtual void OpenStoreContent(ab_Env* ev) = 0;
  virtual void SaveStoreContent(ab_Env* ev) = 0;
  virtual void CloseStoreContent(ab_Env* ev) = 0;
  virtual void StoreHook6(ab_Env* ev, uint32_t a, uint32_t b);
  virtual void StoreHook7(ab_Env* ev);
  virtual uint32_t GrowSizeHint(ab_Env* ev, uint32_t amount);
  virtual uint32_t ShrinkSizeHint(ab_Env* ev, uint32_t amount);
  virtual uint32_t GetSizeHint(ab_Env* ev);
  virtual uint32_t BeginBatch(ab_Env* ev, uint32_t interval) = 0;
  virtual void EndBatch(ab_Env* ev) = 0;
  virtual bool ImportBinaryDb(ab_Env* ev, ab_File* file, ab_Thumb* thumb) = 0;
  virtual bool ImportCurrentDb(ab_Env* ev, ab_File* file, ab_Thumb* thumb) = 0;

  void CloseStore(ab_Env* ev);
  void SetFileName(ab_Env* ev, const char* name);
  const char* GetFileName(ab_Env* ev) const;
  const char* SortLocale() const { return mStore_SortLocale; }
  uint16_t Charset() const { return mStore_Charset; }
  bool IsNoMerge() const { return mStore_NoMerge == static_cast<uint16_t>(ab_Store_kNoMerge); }
  void SetNoMerge(bool on) { mStore_NoMerge = on ? static_cast<uint16_t>(ab_Store_kNoMerge) : uint16_t{0}; }
  bool IsContentOpen() const { return mStore_ContentState == ab_Store_kContentOpen; }
  bool IsContentShut() const { return mStore_ContentState == ab_Store_kContentShut; }
  uint32_t StoreCounter(int i) const { return mStore_Counters[i]; }

 protected:
  char* mStore_FileName = nullptr;
  char* mStore_SortLocale = nullptr;
  uint16_t mStore_Charset;
  uint16_t mStore_NoMerge = 0;
  uint32_t mStore_SizeHint;
  uint32_t mStore_ContentState = ab_Store_kContentShut;
  // Notices sent with a position, without one, batches begun, and two spare.
  uint32_t mStore_Counters[5] = {0, 0, 0, 0, 0};
};

int AB_Store_KindOfFile(const char* fileName, ab_Env* ev);
int AB_Store_HeaderKind(const char* fileName, ab_Env* ev);
const char* AB_Store_FileExtension(const char* name);
char* AB_Store_NativeExtension(char* buffer);
bool AB_Store_IsNativeName(const char* name);
char* AB_Store_MakeFileName(const char* name, ab_Env* ev);
void AB_Store_DeleteFile(ab_Env* ev, const char* name);
