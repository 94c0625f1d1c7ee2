// Writes the seed files of the database fuzz corpus: valid databases of
// both node layouts with free-space trees of one and of several levels,
// databases of keyed records and blobs (committed, some removed and
// changed), and a few headers at the edges of what opens.
#include <fcntl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "objdb/neodatabase.h"
#include "objdb/neofilestream.h"
#include "objdb/neofreespace.h"
#include "tests/fuzz/objdb/open_database_fuzz.cpp"

namespace {

void MakeDatabase(const std::string& path, uint32_t kit, int blocks, int step) {
  auto* db = new CNeoDatabase(kit);
  db->setFileName(path.c_str());
  db->setAppFormatNumber(kit == 1175 ? 1000009 : 2000016);
  db->createFile();
  db->open(O_RDWR);
  std::vector<NeoMark> marks;
  NeoProtected(db, [&] {
    for (int i = 0; i < blocks; ++i) marks.push_back(NeoAllocateSpace(8 * (1 + i % 5)));
    for (size_t i = 0; i + 1 < marks.size(); i += static_cast<size_t>(step))
      NeoReleaseSpace(marks[i], 8 * (1 + static_cast<int>(i) % 5));
  });
  db->commit();
  db->close(false);
  delete db;
  NeoMakeDatabaseCurrent(nullptr);
}

// Records in two commits (leaves of the id and key trees on both sides of
// a split), a few removed and changed, and blobs inline and in blocks.
void MakeRecords(const std::string& path, uint32_t kit, int records) {
  RegisterFuzzClasses();
  auto* db = new CNeoDatabase(kit);
  db->setFileName(path.c_str());
  db->setAppFormatNumber(kit == 1175 ? 1000009 : 2000016);
  db->createFile();
  db->open(O_RDWR);
  std::vector<FuzzRecord*> made;
  for (int i = 0; i < records; ++i) {
    auto* r = new FuzzRecord;
    r->key = objdb_test::KeyedRecordKeyOf(static_cast<uint32_t>(i));
    r->value = static_cast<uint32_t>(i);
    db->insertObject(r);
    made.push_back(r);
    if (i == records / 2) db->commit();
  }
  for (int i = 0; i < 3; ++i) {
    auto* b = new CNeoBlob;
    db->insertObject(b);
    const std::string text(static_cast<size_t>(i == 2 ? 600 : 5 + i), static_cast<char>('a' + i));
    NeoProtected(db, [&] {
      b->blob().setBytes(text.data(), static_cast<uint32_t>(text.size()));
      b->noteChange(kNeoChanged);
    });
    b->release();
  }
  db->commit();
  for (size_t i = 0; i < made.size(); ++i) {
    if (i % 7 == 3) db->removeObject(made[i]);
    if (i % 5 == 1) {
      made[i]->value += 1000;
      made[i]->noteChange(kNeoChanged);
    }
  }
  db->commit();
  for (FuzzRecord* r : made) r->release();
  db->close(false);
  delete db;
  NeoMakeDatabaseCurrent(nullptr);
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s corpus-directory\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  NeoKitSetUp();
  MakeDatabase(dir + "/empty-1024.db", 1024, 0, 2);
  MakeDatabase(dir + "/one-leaf-1024.db", 1024, 20, 2);
  MakeDatabase(dir + "/two-levels-1175.db", 1175, 300, 2);
  MakeDatabase(dir + "/three-levels-1175.db", 1175, 2400, 2);
  MakeDatabase(dir + "/two-levels-1024.db", 1024, 200, 3);
  MakeRecords(dir + "/records-1175.db", 1175, 120);
  MakeRecords(dir + "/records-1024.db", 1024, 40);
  std::vector<uint8_t> header(256 + 16, 0);
  header[2] = 0x1E;  // 2000016 would be 00 1E 84 90
  header[3] = 0x84;
  header[19] = 1;
  header[20] = 0x03;
  header[21] = 0x01;  // an old 769 field
  header[8] = 0x00;
  header[9] = 0x00;
  header[10] = 0x01;
  header[11] = 0x00;  // a class-table mark at 256
  WriteBytes(dir + "/old-769-header.db", header);
  WriteBytes(dir + "/short.db", std::vector<uint8_t>(24, 0));
  return 0;
}
