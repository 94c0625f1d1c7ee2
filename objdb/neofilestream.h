// CNeoFileStream: the container stream of one database file. It holds a
// claim on an ab_ZincFile (the plain file or a paged file in front of it)
// and turns every file error into a failure.
#pragma once

#include "objdb/neostream.h"

class ab_ZincFile;

constexpr NeoTag kNeoFileStreamKind = NeoTag4("file");

class CNeoFileStream : public CNeoContainerStream {
 public:
  // The file comes from the model's current environment.
  explicit CNeoFileStream(CNeoDatabase* database);
  CNeoFileStream(CNeoDatabase* database, ab_ZincFile* file);
  ~CNeoFileStream() override;

  void setFile(ab_ZincFile* file);
  ab_ZincFile* file() const { return fFile; }

  // Flushes the write buffer, then closes the descriptor; failures of
  // either are raised after the descriptor is closed.
  void close() override;
  void flush(bool sync) override;
  // A commit's rollback journal (for files this kit opens itself): what the
  // commit overwrites can be put back when it does not finish.
  void beginJournal();
  void endJournal();
  NeoTag fileCreator() override;
  NeoTag fileType() override;
  void setFileCreator(NeoTag code) override;
  void setFileType(NeoTag code) override;
  NeoTag streamKind() override { return kNeoFileStreamKind; }
  bool isOpen() override;
  void setLength(NeoMark length, bool resize) override;

  void create() override;
  bool exists() override;
  NeoMark physicalLength() override;
  char* pathBuffer() override;
  void copyFileName(char* buffer256) override;
  void copyFullPath(char* buffer256) override;
  void open(int32_t flags) override;
  void setPath(const char* path) override;
  void setFileName(const unsigned char* countedName) override;
  void readAt(void* buffer, uint32_t length) override;
  void writeAt(const void* buffer, uint32_t length) override;
  virtual bool matchesName(const char* text);
  virtual bool samePathAs(const char* text);
  virtual void setFileNameText(const char* text);

 private:
  // Raises 1 when the stream holds no file.
  bool needFile();

  ab_ZincFile* fFile = nullptr;
};
