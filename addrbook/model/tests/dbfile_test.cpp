// The file objects under database files: paged over the plain file only
// when the preferences allow it, and a database whose file is covered by
// a page cache still journals what a commit overwrites.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "addrbook/model/abpaged.h"
#include "objdb/neoclass.h"
#include "objdb/neodatabase.h"
#include "objdb/neometaclass.h"
#include "objdb/neostream.h"
#include "objdb/neozincfile.h"
#include "prefs/prefapi.h"

namespace {

void ClearPagingPrefs() {
  static const bool ready = PREF_Init(nullptr) == 1;
  ASSERT_TRUE(ready);
  PREF_RemoveBranch("mailnews.file_buffer");
}

void Release(ab_ZincFile* file) {
  int32_t handles = 0;
  if (file) file->ReleaseBoth(&handles);
}

TEST(DatabaseFiles, PagedOnlyWhenThePreferenceSaysSo) {
  ab_Env ev{ab_Usage::GetStack()};
  ClearPagingPrefs();
  struct Case {
    int never;  // -1: no preference
    bool paged;
  } cases[] = {{-1, false}, {1, false}, {0, true}};
  for (const Case& c : cases) {
    if (c.never >= 0) PREF_WriteBool("mailnews.file_buffer.paging.never", c.never == 1);
    ab_ZincFile* file = AB_NeoOpenDbFile(&ev);
    ASSERT_NE(file, nullptr) << c.never;
    auto* paged = dynamic_cast<ab_PagedZincFile*>(file);
    EXPECT_EQ(paged != nullptr, c.paged) << c.never;
    if (paged) {
      EXPECT_TRUE(paged->IsPagedFile());
      EXPECT_NE(dynamic_cast<NeoZincFile*>(paged->CoveredFile()), nullptr);
    } else {
      EXPECT_NE(dynamic_cast<NeoZincFile*>(file), nullptr);
    }
    Release(file);
  }
  // A fault already on the environment: no file at all.
  ev.NewModelFault(ab_Fault_kNoObjectMemory);
  EXPECT_EQ(AB_NeoOpenDbFile(&ev), nullptr);
  ev.ClearFaults();
  // Once installed, the object database asks the factory for its files.
  NeoDatabaseFileFactory before = NeoSetDatabaseFileFactory(nullptr);
  AB_InstallDbFileFactory();
  ab_ZincFile* file = NeoMakeDatabaseFile(&ev);
  EXPECT_NE(dynamic_cast<ab_PagedZincFile*>(file), nullptr);
  Release(file);
  NeoSetDatabaseFileFactory(before);
  ClearPagingPrefs();
}

// Between the page cache and the plain file: notes whether the journal is
// there when the header at the start of the file is written.
class WatchedFile : public ab_CoverZincFile {
 public:
  explicit WatchedFile(ab_ZincFile* plain) : ab_CoverZincFile(plain) {}
  int32_t WriteAt(uint32_t pos, const void* bytes, uint32_t size) override {
    if (pos == 0 && mCover_File)
      (::access((std::string(mCover_File->GetPathName()) + "-journal").c_str(), F_OK) == 0 ? headerWithJournal
                                                                                           : headerAlone)++;
    return mCover_File ? mCover_File->WriteAt(pos, bytes, size) : NoCover();
  }
  static inline int headerWithJournal = 0, headerAlone = 0;
};

ab_ZincFile* WatchedPagedFile(ab_Env* ev) {
  ab_ZincFile* plain = NeoMakePlainDatabaseFile(ev);
  auto* watched = new WatchedFile(plain);
  Release(plain);
  auto* paged = new ab_PagedZincFile(watched, ev);
  Release(watched);
  return paged;
}

class Counter : public CNeoPersist {
 public:
  static constexpr int32_t kClass = 70;
  static CNeoPersist* Make() { return new Counter; }
  int32_t classNumber() const override { return kClass; }
  int32_t storedSize(const CNeoFormat* format) const override { return CNeoPersist::storedSize(format) + 4; }
  void readFields(CNeoStream* stream, NeoTag tag) override {
    CNeoPersist::readFields(stream, tag);
    value = stream->readULong(NeoTag4("valu"));
  }
  void writeFields(CNeoStream* stream, NeoTag tag) override {
    CNeoPersist::writeFields(stream, tag);
    stream->writeULong(value, NeoTag4("valu"));
  }
  uint32_t value = 0;
};

TEST(DatabaseFiles, CommitThroughAPageCacheKeepsItsJournal) {
  NeoKitSetUp();
  if (!CNeoMetaClass::isRegistered(Counter::kClass)) new CNeoMetaClass(Counter::kClass, 1, "Counter", Counter::Make);
  NeoDatabaseFileFactory before = NeoSetDatabaseFileFactory(WatchedPagedFile);
  cvtest::TempDir tmp{"abdbfile"};
  const std::string path = tmp / "paged.db";
  auto open = [&] {
    auto* db = new CNeoDatabase(1175);
    db->setFileName(path.c_str());
    db->setAppFormatNumber(2000016);
    return db;
  };
  auto close = [](CNeoDatabase* db) {
    db->close(false);
    delete db;
    NeoMakeDatabaseCurrent(nullptr);
  };
  NeoID id = 0;
  {
    CNeoDatabase* db = open();
    db->createFile();
    ASSERT_EQ(db->open(O_RDWR), 0);
    for (uint32_t i = 0; i < 500; ++i) {
      auto* c = new Counter;
      c->value = i;
      db->insertObject(c);
      if (i == 250) id = c->getID();
      c->release();
    }
    ASSERT_EQ(db->commit(), 0);
    WatchedFile::headerWithJournal = WatchedFile::headerAlone = 0;
    // A record rewritten in place and one added (a new header): the header
    // is written while the journal holds the old bytes.
    auto* c = static_cast<Counter*>(db->lookupObject(Counter::kClass, id, false));
    ASSERT_NE(c, nullptr);
    c->value = 7777;
    c->noteChange(kNeoChanged);
    c->release();
    auto* added = new Counter;
    db->insertObject(added);
    added->release();
    ASSERT_EQ(db->commit(), 0);
    EXPECT_GE(WatchedFile::headerWithJournal, 1);
    EXPECT_EQ(WatchedFile::headerAlone, 0);
    EXPECT_NE(::access((path + "-journal").c_str(), F_OK), 0);  // gone once the header is on disk
    close(db);
  }
  CNeoDatabase* db = open();
  ASSERT_EQ(db->open(O_RDWR), 0);
  auto* c = static_cast<Counter*>(db->lookupObject(Counter::kClass, id, false));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->value, 7777u);
  c->release();
  close(db);
  NeoSetDatabaseFileFactory(before);
}

}  // namespace
