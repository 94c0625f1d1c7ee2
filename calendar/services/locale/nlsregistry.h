// The encoding registry: which converters exist, under which charset names
// and aliases, and in which library their factories live. Filled from the
// compiled-in tables, then from "encreg.txt", "aliasreg.txt" and
// "javareg.txt" in the locale data directory. Tables own their entries and
// never drop one; a later entry with the same keys shadows an earlier one.
#pragma once

#include <cstdint>

#include "calendar/services/locale/nlsconverter.h"

// Any function a converter library exports by name; cast to the factory type
// before calling.
using NlsEntryFunction = void (*)();

struct NlsStaticConverterRow {
  const char* source;
  const char* target;
  const char* entryPoint;  // null ends a table
  NlsEntryFunction function;
};

inline constexpr const char kNlsStaticLibrary[] = "@@staticconvertersINTERNAL@@";
inline constexpr int kNlsFieldSize = 64;  // 63 characters and the terminator

class TRegistryEntry {
 public:
  virtual ~TRegistryEntry();
  virtual const char* Key() const = 0;
  virtual const char* SecondKey() const;
  bool Matches(const char* first, const char* second) const;
};

class TAliasEntry : public TRegistryEntry {
 public:
  TAliasEntry(const char* alias, const char* target);
  const char* Key() const override { return alias_; }
  const char* AliasName() const { return alias_; }
  const char* TargetName() const { return target_; }
  void CopyTargetName(char* buffer) const;
  bool IsAlias(const char* name) const;
  int CompareAlias(const char* name) const;
  int CompareAlias(const TAliasEntry& other) const;

 private:
  char alias_[kNlsFieldSize];
  char target_[kNlsFieldSize];
};

class TEncodingEntry : public TRegistryEntry {
 public:
  TEncodingEntry(const char* source, const char* target, const char* library, const char* converter,
                 const char* detector);
  const char* Key() const override { return source_; }
  const char* SecondKey() const override { return target_; }
  const char* TargetName() const { return target_; }
  const char* SourceName() const { return source_; }
  const char* LibraryName() const { return library_; }
  const char* ConverterName() const { return converter_; }
  const char* DetectorName() const { return detector_; }
  void CopyConverter(char* library, char* entryPoint) const;
  void CopyDetector(char* library, char* entryPoint) const;
  bool MatchesPattern(const char* source, const char* target) const;
  // Orders the source names ignoring case; `sameNames` tells whether source
  // and target both equal the other entry's.
  int Compare(const TEncodingEntry& other, bool* sameNames) const;

 private:
  char target_[kNlsFieldSize];
  char source_[kNlsFieldSize];
  char library_[kNlsFieldSize];
  char converter_[kNlsFieldSize];
  char detector_[kNlsFieldSize];
};

class TEntryPoint : public TRegistryEntry {
 public:
  TEntryPoint(const char* name, NlsEntryFunction function);
  ~TEntryPoint() override;
  const char* Key() const override { return name_; }
  NlsEntryFunction Function() const { return function_; }

 private:
  char* name_;
  NlsEntryFunction function_;
};

class TRegistryTable {
 public:
  explicit TRegistryTable(int32_t buckets = 91);
  ~TRegistryTable();
  TRegistryTable(const TRegistryTable&) = delete;
  TRegistryTable& operator=(const TRegistryTable&) = delete;
  void Add(TRegistryEntry* entry);  // takes ownership
  TRegistryEntry* Find(const char* first, const char* second) const;
  int32_t Count() const { return count_; }

 private:
  friend class TRegistryTableIterator;
  struct Node {
    TRegistryEntry* entry;
    Node* next;
  };
  int32_t Bucket(const char* first, const char* second) const;
  int32_t count_ = 0;
  int32_t bucketCount_;
  Node** buckets_;
};

class TRegistryTableIterator {
 public:
  explicit TRegistryTableIterator(const TRegistryTable& table) : table_(table) {}
  TRegistryEntry* Next();

 private:
  const TRegistryTable& table_;
  int32_t bucket_ = -1;
  TRegistryTable::Node* node_ = nullptr;
};

class TDLLLinker {
 public:
  TDLLLinker(const NlsStaticConverterRow* rows, int32_t count, const char* directory);
  virtual ~TDLLLinker();
  NlsEntryFunction EntryPointFor(const char* library, const char* name);
  int32_t Load(const char* library);
  int32_t Unload(const char* library);
  void AddStaticEntryPoints(const NlsStaticConverterRow* rows);
  int32_t Status() const { return status_; }
  void SetDirectory(const char* directory);
  const char* Directory() const { return directory_; }
  // Uses of a library, 0 when it has no record.
  int32_t UseCount(const char* library) const;

 private:
  struct Library;
  Library* FindLibrary(const char* name) const;
  int32_t status_ = kNlsNotConstructed;
  char* directory_ = nullptr;
  Library* libraries_ = nullptr;
};

class TEncodingRegistry {
 public:
  TEncodingRegistry();
  virtual ~TEncodingRegistry();
  int32_t ReadRegistryFiles(const char* directory);
  const char* CanonicalName(const char* name);
  TEncodingEntry* FindEntry(const char* source, const char* target);
  TEncodingConverter* CreateConverter(const char* source, const char* target);
  TEncodingConverter* CreateConverterFromEntry(const TEncodingEntry* entry);
  TAutoDetector* CreateDetector(const char* name);
  int32_t CanConvert(const char* source, const char* target);
  void ListConverters(const char* source, const char* target, const char** sources, const char** targets,
                      int32_t capacity, int32_t* count);
  void AddStaticConverters(const NlsStaticConverterRow* rows);
  const char* NamePairForward(const char* name);
  const char* NamePairBackward(const char* name);
  TAliasEntry* FindAlias(const char* name);
  int32_t EntryCount() const { return encodings_ ? encodings_->Count() : 0; }
  int32_t AliasCount() const { return aliases_ ? aliases_->Count() : 0; }
  int32_t Status() const { return status_; }
  TDLLLinker* Linker() const { return linker_; }

 private:
  bool AddEncoding(const char* source, const char* target, const char* library, const char* converter,
                   const char* detector);
  bool AddAlias(const char* alias, const char* target);
  bool ReadFile(const char* path, int groupSize, int which);
  TRegistryTable* encodings_ = nullptr;
  TRegistryTable* aliases_ = nullptr;
  TRegistryTable* forward_ = nullptr;
  TRegistryTable* backward_ = nullptr;
  TDLLLinker* linker_ = nullptr;
  char* directory_ = nullptr;
  int32_t status_ = kNlsNotConstructed;
};

// The 14 built-in converter rows, ended by a null row.
extern const NlsStaticConverterRow kNlsStaticConverters[];
