// Registration of the summary classes. Parents come before subclasses, and
// every class before the indexes are added to it.
#include "mail/store/msgregistry.h"

#include "mail/store/folderinfo.h"
#include "mail/store/hashstring.h"
#include "mail/store/msghdr.h"
#include "mail/store/offlineop.h"
#include "mail/store/threadhdr.h"
#include "objdb/neoapp.h"
#include "objdb/neoblobobject.h"
#include "objdb/neoindex.h"
#include "objdb/neomemory.h"
#include "objdb/neometaclass.h"

namespace {
// Owned here: null until MSG_MakeSummaryApp and again after MSG_DeleteSummaryApp.
CVellumoApp* gSummaryApp = nullptr;

// Gives each class a plain function that creates an empty object and returns it as the common
// base, the form the metaclass takes.
template <class T>
CNeoPersist* Make() {
  return new T();
}
}  // namespace

void MSG_MakeSummaryApp() {
  // A second call keeps the existing object, so pointers to it stay valid.
  if (!gSummaryApp) gSummaryApp = new CVellumoApp();
}

void MSG_RegisterSummaryClasses() {
  // The blob (2), with the kit's own classes and among them the id list (11).
  NeoRegisterBlobClass();
  // The second argument is the parent's class id. The new objects are not kept here; forClassID
  // finds them by id below, so registration must come before that lookup.
  new CNeoMetaClass(NeoMessageHdr::kClassID, 1, "NeoMessageHdr", Make<NeoMessageHdr>);
  new CNeoMetaClass(NeoThreadMessageHdr::kClassID, 1, "NeoThreadMessageHdr", Make<NeoThreadMessageHdr>);
  new CNeoMetaClass(MailMessageHdr::kClassID, NeoMessageHdr::kClassID, "NeoMailmessageHdr", Make<MailMessageHdr>);
  new CNeoMetaClass(NewsMessageHdr::kClassID, NeoMessageHdr::kClassID, "NeoNewsmessageHdr", Make<NewsMessageHdr>);
  new CNeoMetaClass(NeoFolderInfo::kClassID, 1, "NeoFolderInfo", Make<NeoFolderInfo>);
  new CNeoMetaClass(NewsFolderInfo::kClassID, NeoFolderInfo::kClassID, "NeoNewsFolderInfo", Make<NewsFolderInfo>);
  new CNeoMetaClass(HashString::kClassID, 1, "HashString", [] { return static_cast<CNeoPersist*>(new HashString()); });
  new CNeoMetaClass(SubjectString::kClassID, HashString::kClassID, "SubjectString", Make<SubjectString>);
  new CNeoMetaClass(AddressString::kClassID, HashString::kClassID, "AddressString", Make<AddressString>);
  new CNeoMetaClass(MessageIDString::kClassID, HashString::kClassID, "MessageIDString", Make<MessageIDString>);
  new CNeoMetaClass(DestinationMailboxString::kClassID, HashString::kClassID, "DestinationMailboxString",
                    Make<DestinationMailboxString>);
  new CNeoMetaClass(NeoOfflineImapOperation::kClassID, 1, "NeoOfflineImapOperation", Make<NeoOfflineImapOperation>);
  new CNeoMetaClass(NeoOfflineMsgBodyChunk::kClassID, 1, "NeoOfflineMsgBodyChunk", Make<NeoOfflineMsgBodyChunk>);
  // The lookup result is used without a null test, so this depends on NeoMessageHdr having been
  // registered above; the same holds for the thread class.
  CNeoMetaClass::forClassID(NeoMessageHdr::kClassID)
      ->addIndex(kNeoULongIndexClass, NeoTag4("mhid"), NeoMessageHdr::kClassID, true);
  CNeoMetaClass::forClassID(NeoThreadMessageHdr::kClassID)
      ->addIndex(kNeoULongIndexClass, NeoTag4("shid"), NeoThreadMessageHdr::kClassID, true);
  NeoSetMemoryBudget(1048576);
}

// Resetting the pointer makes a second delete harmless, turns later idle calls into no-ops and
// lets MSG_MakeSummaryApp create a new object.
void MSG_DeleteSummaryApp() {
  delete gSummaryApp;
  gSummaryApp = nullptr;
}

// Hands value back unchanged whether or not there is an object to idle.
int32_t MSG_SummaryAppIdle(int32_t value) {
  if (gSummaryApp) gSummaryApp->idle(true);
  return value;
}
