// Opens a database file made of the input and works on what it holds: the
// header, the free-space tree (walked, allocated from, released into,
// committed) and any tree the class-table mark points at. A damaged file
// must end in a failure of the database, never in a crash or a hang.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "objdb/neodatabase.h"
#include "objdb/neofail.h"
#include "objdb/neofreespace.h"
#include "objdb/neonode.h"

namespace {

std::string ScratchPath() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/objdb-fuzz-" + std::to_string(getpid()) + ".db";
}

void WalkTree(CNeoNode* root, int32_t leafClass) {
  NeoNodeContext context;
  NeoCurrentIndexClass = leafClass;
  int leaves = 0;
  for (CNeoNode* leaf = root->firstLeaf(); leaf && leaves < 100000; leaf = leaf->nextLeaf()) ++leaves;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  NeoKitSetUp();
  const std::string path = ScratchPath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  // A tight budget makes every few allocations purge, so that damaged
  // trees are also dropped and read again.
  const int32_t budget = NeoMemory().budget;
  NeoSetMemoryBudget(NeoMemory().inUse + 4096);
  auto* db = new CNeoDatabase();
  NeoCatch([&] {
    db->setFileName(path.c_str());
    if (db->open(O_RDWR) != 0) return;
    NeoProtected(db, [&] {
      if (CNeoNode* root = db->freeListRoot()) WalkTree(root, kNeoFreeListClassID);
      NeoMark a = NeoAllocateSpace(24);
      NeoMark b = NeoAllocateSpace(512);
      NeoReleaseSpace(a, 24);
      NeoReleaseSpace(b, 512);
      if (NeoMark mark = db->classTableMark()) {
        CNeoNode* other = NeoLoadNode(kNeoFreeListClassID, mark, nullptr, kNeoFreeListClassID);
        if (other) {
          NeoHold hold(other);
          other->release();
          WalkTree(other, kNeoFreeListClassID);
        }
      }
    });
    db->commit();
  });
  NeoCatch([&] { db->close(false); });
  NeoCatch([&] { delete db; });
  NeoMakeDatabaseCurrent(nullptr);
  NeoCatch([] { NeoRunChores(); });
  NeoSetMemoryBudget(budget);
  unlink(path.c_str());
  return 0;
}
