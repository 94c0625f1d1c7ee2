// Once-per-process set-up of the kit: the buffer pool, the kit's own
// classes and the new-handler.
#include "objdb/neoclass.h"
#include "objdb/neodatabase.h"
#include "objdb/neoformat.h"
#include "objdb/neofreespace.h"
#include "objdb/neoindex.h"
#include "objdb/neolaundry.h"
#include "objdb/neometaclass.h"
#include "objdb/neonode.h"
#include "objdb/neopersist.h"
#include "objdb/neoselect.h"
#include "objdb/neostream.h"

namespace {
CNeoPersist* makePersist() { return new CNeoPersist(); }
CNeoPersist* makeFreeList() { return new CNeoFreeList(); }
CNeoPersist* makeInode() { return new CNeoInode(0); }
bool gKitSetUp = false;
}  // namespace

void NeoRegisterKitClasses() {
  if (CNeoMetaClass::isRegistered(1)) return;
  // The class table, id index and typed index classes join this list with
  // their own code.
  new CNeoMetaClass(1, 0, "CNeoPersist", makePersist);
  new CNeoMetaClass(5, 0, "CNeoFreeList", makeFreeList);
  new CNeoMetaClass(6, 0, "CNeoInode", makeInode);
  NeoRegisterClassTableClasses();
  NeoRegisterIndexClasses();
  NeoRegisterLaundryClass();
}

bool NeoKitSetUp() {
  NeoStreamBufferPool();
  if (gKitSetUp) return false;
  NeoRegisterKitClasses();
  NeoInstallNewHandler();
  gKitSetUp = true;
  return true;
}

bool NeoKitIsSetUp() { return gKitSetUp; }

void NeoKitTearDown() {
  CNeoMetaClass::unregisterAll();
  NeoUnregisterSelectClasses();
  NeoForgetKitFormats();
  NeoFreeStreamBufferPool();
  gKitSetUp = false;
}
