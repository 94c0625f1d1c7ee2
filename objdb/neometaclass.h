// The meta-class registry: for every stored class its id (-30..100, never
// 0), parent, name, factory, index hook and index descriptors, so that the
// database can turn a stored class id back into a class of the program.
// Also the kit-wide node context: which tree the index code works on.
#pragma once

#include <cstdint>

#include "objdb/neotypes.h"

class CNeoPersist;

typedef CNeoPersist* (*NeoFactory)();
// hook(request, argument, keyWord1, keyWord2): 'ncsp' answers whether an
// index of this class serves a select; 'ngky' answers a new key select.
typedef uintptr_t (*NeoIndexHook)(NeoTag request, void* argument, uint32_t keyWord1, uint32_t keyWord2);

constexpr NeoTag kNeoRequestServes = NeoTag4("ncsp");
constexpr NeoTag kNeoRequestKey = NeoTag4("ngky");

constexpr int32_t kNeoMinClassID = -30;
constexpr int32_t kNeoMaxClassID = 100;
constexpr int kNeoMaxIndexes = 6;

class CNeoMetaBase {
 public:
  CNeoMetaBase(int32_t classID, int32_t parentID, const char* name, NeoFactory factory);
  virtual ~CNeoMetaBase() = default;
  virtual CNeoMetaBase* metaForID(int32_t classID) const = 0;
  virtual CNeoMetaBase* parentMeta(int16_t index) const = 0;

  int32_t parentID(int16_t index) const { return index >= 0 && index < fParentCount ? fParentIDs[0] : 0; }
  void addParent(int32_t classID) {
    if (fParentCount == 0 && classID != 0) {
      fParentIDs[0] = classID;
      fParentCount = 1;
    }
  }
  int16_t parentCount() const { return fParentCount; }
  int32_t classID() const { return fClassID; }
  const char* name() const { return fName; }
  NeoFactory factory() const { return fFactory; }

 protected:
  NeoFactory fFactory;
  int16_t fParentCount = 0;
  int32_t fClassID;
  int32_t fParentIDs[1] = {0};
  char fName[256];
};

struct NeoIndexDescriptor {
  int32_t indexClass;
  int32_t ownerClass;
  NeoTag keyTag;
  int16_t useCount;
};

class CNeoMetaClass : public CNeoMetaBase {
 public:
  // Registers itself, replacing (deleting) a class registered under the id.
  CNeoMetaClass(int32_t classID, int32_t parentID, const char* name, NeoFactory factory,
                NeoIndexHook indexHook = nullptr);
  ~CNeoMetaClass() override;
  CNeoMetaBase* metaForID(int32_t classID) const override;
  CNeoMetaBase* parentMeta(int16_t index) const override;

  static CNeoMetaClass* forClassID(int32_t classID);
  static bool isRegistered(int32_t classID);
  static CNeoMetaClass* forClassName(const char* name);
  static void unregisterAll();

  bool isSubclassOf(int32_t classID) const;
  int16_t findIndex(int32_t indexClassID, NeoTag keyTag) const;
  void indexClasses(int32_t* out6) const;
  // False when a seventh descriptor would be needed.
  bool addIndex(int32_t indexClassID, NeoTag keyTag, int32_t ownerClassID, bool includeSubclasses);
  void removeIndex(int32_t indexClassID, NeoTag keyTag, bool includeSubclasses);

  NeoIndexHook indexHook() const { return fIndexHook; }
  // What the objects entered in this class's id index answered for
  // plainSize: their size while all agreed on one, 0 once any answered 0
  // or another size (or before any entered).
  void notePlainSize(uint32_t size) {
    if (fPlainSize < 0) fPlainSize = size;
    else if (fPlainSize != static_cast<int64_t>(size)) fPlainSize = 0;
  }
  uint32_t plainSize() const { return fPlainSize > 0 ? static_cast<uint32_t>(fPlainSize) : 0; }
  int16_t indexCount() const { return fIndexCount; }
  const NeoIndexDescriptor& index(int16_t position) const { return fIndexes[position]; }

 private:
  void changeUse(int32_t ownerID, int32_t indexClassID, NeoTag keyTag, int16_t delta);
  void removeDescriptor(int16_t position);

  NeoIndexHook fIndexHook;
  int64_t fPlainSize = -1;
  uint8_t fFlag = 0;
  int16_t fIndexCount = 0;
  NeoIndexDescriptor fIndexes[kNeoMaxIndexes] = {};
};

// The node context, saved and restored around work on an index tree.
extern int32_t NeoCurrentIndexClass;
extern int32_t NeoCurrentIndexedClass;
extern NeoTag NeoCurrentKeyTag;

class NeoNodeContext {
 public:
  NeoNodeContext()
      : fIndexClass(NeoCurrentIndexClass), fIndexedClass(NeoCurrentIndexedClass), fKeyTag(NeoCurrentKeyTag) {}
  ~NeoNodeContext() {
    NeoCurrentIndexClass = fIndexClass;
    NeoCurrentIndexedClass = fIndexedClass;
    NeoCurrentKeyTag = fKeyTag;
  }
  NeoNodeContext(const NeoNodeContext&) = delete;
  NeoNodeContext& operator=(const NeoNodeContext&) = delete;

 private:
  int32_t fIndexClass;
  int32_t fIndexedClass;
  NeoTag fKeyTag;
};

// Registers the kit's own classes once per process (class 1 not yet there).
void NeoRegisterKitClasses();
