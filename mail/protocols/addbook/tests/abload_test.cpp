// "addbook:" loads over a real personal address book: an import stepped to
// its end with a decoded file name, addresses that do nothing without the
// address book's job record, the path words and their errors, an
// interrupted import, and copy loads with and without a request.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "addrbook/containers/abapi.h"
#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/ldirserver.h"
#include "mail/protocols/addbook/abload.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// One load as a caller would hand it over: the record carries the address, ownerData the pointer
// that is looked up as a job, and a socket of -1 means none. The record lives exactly as long as
// the Entry.
struct Entry {
  ConnectionEntry e{};
  Entry(const std::string& address, void* owner) {
    e.record = NET_AllocURLRecord(address.c_str(), 0);
    e.record->ownerData = owner;
    e.socket = -1;
  }
  ~Entry() { NET_ReleaseURLRecord(e.record); }
  // Runs the load to its end; the last answer.
  int Run() {
    int r = NET_AddressBookLoad(&e);
    // Zero or more means the load wants another step, a negative answer that it is over. The guard
    // turns a load that never ends into a failed expectation, since the last answer is then not
    // -1.
    for (int guard = 0; r >= 0 && guard < 100000; ++guard) r = NET_AddressBookProcess(&e);
    return r;
  }
};

std::string People(int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += "dn: cn=P" + std::to_string(i) + "\ncn: P" + std::to_string(i) + "\nmail: p" + std::to_string(i) +
         "@example.com\nobjectclass: person\n\n";
  return s;
}

class AddressBookLoads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    XP_SetProfileDirectory(tmp.path().c_str());
    AB_RegisterURLJobs();
    server = LDIR_NewServer(LDIR_PERSONAL_AB);
    // The record's strings are malloc memory that it owns, so the old ones are freed and replaced
    // by strdup copies.
    std::free(server->fileName);
    std::free(server->description);
    server->fileName = strdup("loads.qa2");
    server->description = strdup("Loads");
    ASSERT_EQ(AB_GetContainerForServer(&context, server, &book), AB_SUCCESS);
    // The space in the name makes Address() escape it, so the import finds the file only if the
    // load decodes "%20" again.
    file = tmp / "new people.ldif";
    ASSERT_TRUE(cvtest::WriteFile(file, People(40)));
  }
  void TearDown() override {
    NET_SetAddressBookJobs(nullptr);
    book->Release();
    // A load or job that kept a reference to the book shows up here in whichever test leaked it.
    // The server is released after the container that was made from it.
    EXPECT_EQ(AB_CountOpenDirectoryContainers(), 0);
    LDIR_ReleaseServer(server);
  }
  std::string Address(const char* word) {
    std::string a = std::string("addbook:") + word + "?file=";
    for (char c : file) a += c == ' ' ? std::string("%20") : std::string(1, c);
    return a;
  }

  cvtest::TempDir tmp{"abload"};
  ViewContext context{};
  LDIR_ServerRec* server = nullptr;
  AB_ContainerInfo* book = nullptr;
  std::string file;
};

TEST_F(AddressBookLoads, AnImportJobStepsToItsEndWithTheDecodedFileName) {
  // The second round proves the path word is matched without regard to case, and that importing
  // the same 40 people again leaves 40 entries, not 80.
  for (const char* word : {"import", "IMPORT"}) {
    SCOPED_TRACE(word);
    AB_JobRecord* job = AB_NewTransferJob(book, AB_JobImport, file.c_str());
    Entry l(Address(word), job);
    EXPECT_EQ(l.Run(), -1);
    EXPECT_EQ(l.e.status, 0);
    EXPECT_EQ(book->GetNumEntries(), 40u);
    EXPECT_EQ(book->Flags() & AB_ContainerImporting, 0u);
    AB_EndJob(job);
  }
  // With both jobs ended, the fixture's own reference is the one left.
  EXPECT_EQ(book->RefCount(), 1);
}

TEST_F(AddressBookLoads, WithoutItsJobRecordAnAddressDoesNothing) {
  AB_JobRecord* other = AB_NewTransferJob(book, AB_JobImport, (tmp / "other.ldif").c_str());
  AB_JobRecord* exporting = AB_NewTransferJob(book, AB_JobExport, file.c_str());
  int stranger = 0;
  // In turn: no owner, a pointer that is no job at all, an import job for another file, and a job
  // for the right file but of the wrong type.
  for (void* owner : {static_cast<void*>(nullptr), static_cast<void*>(&stranger), static_cast<void*>(other),
                      static_cast<void*>(exporting)}) {
    Entry l(Address("import"), owner);
    EXPECT_EQ(l.Run(), -1);
  }
  EXPECT_EQ(book->GetNumEntries(), 0u);
  AB_EndJob(other);
  AB_EndJob(exporting);
  // A job already ended is no longer honoured either.
  AB_JobRecord* ended = AB_NewTransferJob(book, AB_JobImport, file.c_str());
  AB_EndJob(ended);
  Entry late(Address("import"), ended);
  EXPECT_EQ(late.Run(), -1);
  EXPECT_EQ(book->GetNumEntries(), 0u);
}

// Misspelt words that begin like a known one answer -1, while "zap" gets -209 and an "add" without
// a vcard gets -207. Each case must fail in the first call and leave no protocolData behind.
TEST_F(AddressBookLoads, PathWordsAndTheirErrors) {
  struct Case {
    const char* address;
    int status;
  } cases[] = {
      {"addbook:zap", -209},       {"addbook:add", -207},  {"addbook:add?card=x", -207},   {"addbook:adx?vcard=x", -1},
      {"addbook:imp?file=/x", -1}, {"addbook:import", -1}, {"addbook:export?name=/x", -1}, {"addbook:cpy", -1},
  };
  for (const Case& c : cases) {
    Entry l(c.address, nullptr);
    EXPECT_LT(NET_AddressBookLoad(&l.e), 0) << c.address;
    EXPECT_EQ(l.e.status, c.status) << c.address;
    EXPECT_EQ(l.e.protocolData, nullptr);
  }
}

TEST_F(AddressBookLoads, AnAddLinkPutsItsCardsIntoTheFirstPersonalBook) {
  AB_ContainerInfo* first = AB_FirstPersonalAddressBook(&context);
  ASSERT_NE(first, nullptr);
  // The book may already hold entries, so the count is taken first; the new card is then expected
  // at index "before".
  const uint32_t before = first->GetNumEntries();
  Entry l("addbook:add?vcard=begin%3Avcard%0Afn%3AAnn%20Lee%0Aemail%3Binternet%3Aann%40example.com%0Aend%3Avcard%0A",
          nullptr);
  EXPECT_EQ(l.Run(), -1);
  EXPECT_EQ(l.e.status, 0);
  ASSERT_EQ(first->GetNumEntries(), before + 1);
  char* name = first->GetDisplayName(first->GetEntryIDForIndex(before));
  EXPECT_STREQ(name, "Ann Lee");
  std::free(name);
  first->Release();
}

TEST_F(AddressBookLoads, AnInterruptedImportEndsWithMinus201AndFreesTheBook) {
  // Enough people that the import takes more than one step.
  ASSERT_TRUE(cvtest::WriteFile(file, People(3000)));
  AB_JobRecord* job = AB_NewTransferJob(book, AB_JobImport, file.c_str());
  Entry l(Address("import"), job);
  // An answer of 0 leaves the import under way, which the Importing flag confirms before the
  // interruption.
  ASSERT_EQ(NET_AddressBookLoad(&l.e), 0);
  EXPECT_NE(book->Flags() & AB_ContainerImporting, 0u);
  NET_AddressBookInterrupt(&l.e, false);
  EXPECT_EQ(l.e.status, -201);
  EXPECT_EQ(l.e.protocolData, nullptr);
  EXPECT_EQ(book->Flags() & AB_ContainerImporting, 0u);
  EXPECT_LT(book->GetNumEntries(), 3000u);
  AB_EndJob(job);
}

TEST_F(AddressBookLoads, WithoutTheAddressBooksOperationsALoadDoesNothing) {
  // The job record matches the address here, so the cleared operations are the sole reason for
  // nothing being imported.
  NET_SetAddressBookJobs(nullptr);
  AB_JobRecord* job = AB_NewTransferJob(book, AB_JobImport, file.c_str());
  Entry l(Address("import"), job);
  EXPECT_EQ(l.Run(), -1);
  EXPECT_EQ(book->GetNumEntries(), 0u);
  AB_EndJob(job);
}

TEST_F(AddressBookLoads, CopyLoadsRunTheirRequestAndFinishAtOnceWithoutOne) {
  Entry none("addbook:copy", nullptr);
  EXPECT_EQ(none.Run(), -1);
  EXPECT_EQ(none.e.status, 0);

  AB_JobRecord* job = AB_NewTransferJob(book, AB_JobImport, file.c_str());
  Entry fill(Address("import"), job);
  fill.Run();
  AB_EndJob(job);
  ASSERT_EQ(book->GetNumEntries(), 40u);
  std::vector<uint32_t> ids;
  // The IDs are gathered before the delete runs; 25 of the 40 are passed, which leaves 15.
  for (uint32_t i = 0; i < 40; ++i) ids.push_back(book->GetEntryIDForIndex(i));
  AB_JobRecord* del = AB_NewCopyJob(nullptr, book, ids.data(), 25, AB_CopyKindDelete);
  Entry l("addbook:copy", del);
  EXPECT_EQ(l.Run(), -1);
  EXPECT_EQ(book->GetNumEntries(), 15u);
  EXPECT_EQ(AB_FindJob(del, AB_JobCopy), nullptr);  // the load ended it
}

}  // namespace
