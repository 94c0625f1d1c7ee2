// Helpers shared by the object database tests: an in-memory container, a
// small stored class, and a database in a temporary folder.
//
// All test files register their classes in one process-wide registry (ids
// -30..100), and the whole test binary runs in one process: each file takes
// ids no other file registers (grep the tests for the id before taking it).
#pragma once

#include "tests/support/testsupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "objdb/neocoerce.h"
#include "objdb/neodatabase.h"
#include "objdb/neofail.h"
#include "objdb/neofilestream.h"
#include "objdb/neoformat.h"
#include "objdb/neopersist.h"
#include "objdb/neostream.h"

namespace objdb_test {
using cvtest::TempDir;

// A container stream over a byte vector.
class MemoryStream : public CNeoContainerStream {
 public:
  MemoryStream() : CNeoContainerStream(nullptr) {
    setInputFormat(NeoKitFormat(1024, 0));
    setOutputFormat(NeoKitFormat(1024, 0));
  }
  ~MemoryStream() override { flush(false); }
  NeoTag streamKind() override { return NeoTag4("memo"); }
  void create() override { bytes.clear(); }
  bool exists() override { return true; }
  NeoMark physicalLength() override { return static_cast<NeoMark>(bytes.size()); }
  char* pathBuffer() override { return nullptr; }
  void copyFileName(char* b) override { b[0] = 0; }
  void copyFullPath(char* b) override { b[0] = 0; }
  void open(int32_t) override {}
  void setPath(const char*) override {}
  void setFileName(const unsigned char*) override {}
  void readAt(void* buffer, uint32_t length) override {
    ++rawReads;
    for (uint32_t i = 0; i < length; ++i)
      if (fMark + i < bytes.size()) static_cast<uint8_t*>(buffer)[i] = bytes[fMark + i];
  }
  void writeAt(const void* buffer, uint32_t length) override {
    NeoMark at = fMark;
    if (NeoStreamBuffer* wb = writeBuffer(); wb && buffer == wb->data) {
      at = wb->baseMark;
      forgetWriteBuffer();
    }
    if (bytes.size() < at + length) bytes.resize(at + length);
    std::memcpy(bytes.data() + at, buffer, length);
  }
  // Everything written so far, buffers flushed.
  std::vector<uint8_t> contents() {
    NeoMark mark = getMark();
    flush(false);
    fMark = mark;
    return bytes;
  }
  std::vector<uint8_t> bytes;
  int rawReads = 0;
};

// A stored class with 24 bytes of its own: stored size 30 with versions.
class TestRecord : public CNeoPersist {
 public:
  static constexpr int32_t kClassID = 60;
  int32_t classNumber() const override { return kClassID; }
  int32_t storedSize(const CNeoFormat* format) const override { return CNeoPersist::storedSize(format) + 24; }
  void readFields(CNeoStream* stream, NeoTag tag) override {
    CNeoPersist::readFields(stream, tag);
    value = stream->readULong(NeoTag4("valu"));
    stream->readChunk(payload, 20, NeoTag4("payl"));
  }
  void writeFields(CNeoStream* stream, NeoTag tag) override {
    CNeoPersist::writeFields(stream, tag);
    stream->writeULong(value, NeoTag4("valu"));
    stream->writeChunk(payload, 20, NeoTag4("payl"));
  }
  uint32_t value = 0;
  uint8_t payload[20] = {};
};

// A TestRecord of a class chosen when it is made, whose value answers the
// "valu" key as a long.
class ValueEntry : public TestRecord {
 public:
  explicit ValueEntry(int32_t cls) : fClass(cls) {}
  int32_t classNumber() const override { return fClass; }
  bool valueByTag(NeoTag tag, NeoTag type, void* out) override {
    if (tag == NeoTag4("valu")) {
      const int32_t v = static_cast<int32_t>(value);
      return NeoCoerceValue(&v, kNeoTypeLong, out, type) == 0;
    }
    return TestRecord::valueByTag(tag, type, out);
  }
  int32_t fClass;
};

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  int c;
  while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return out;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Makes a new database file at path and opens it read-write.
inline CNeoDatabase* CreateDatabase(const std::string& path, uint32_t kit = 1024, int32_t app = 2000016) {
  NeoKitSetUp();
  auto* db = new CNeoDatabase(kit);
  db->setFileName(path.c_str());
  db->setAppFormatNumber(app);
  db->createFile();
  EXPECT_EQ(db->open(O_RDWR), 0);
  return db;
}

inline CNeoDatabase* OpenDatabase(const std::string& path, int32_t* result = nullptr) {
  NeoKitSetUp();
  auto* db = new CNeoDatabase();
  db->setFileName(path.c_str());
  int32_t r = db->open(O_RDWR);
  if (result) *result = r;
  return db;
}

inline void CloseDatabase(CNeoDatabase* db) {
  db->close(false);
  delete db;
  NeoMakeDatabaseCurrent(nullptr);
}

// Writes past a file size fail inside the file stream itself (EFBIG), as
// on a full disk; SIGXFSZ is ignored meanwhile so the process lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    fSignal = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &fSaved);
    rlimit limit = fSaved;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &fSaved);
    signal(SIGXFSZ, fSignal);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit fSaved{};
  sighandler_t fSignal;
};

// Runs work in a child process; with killAfter of 0 or more microseconds,
// the child is killed then unless it ended first. Answers how long it ran
// and sets *killed when the kill ended it.
inline int RunChild(const std::function<int()>& work, int killAfter, bool* killed) {
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) _exit(work());
  if (child < 0) return -1;
  if (killAfter >= 0) {
    usleep(static_cast<useconds_t>(killAfter));
    kill(child, SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (killed) *killed = WIFSIGNALED(status);
  if (!WIFSIGNALED(status) && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) return -1;
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count());
}

}  // namespace objdb_test
