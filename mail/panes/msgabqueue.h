// The queue of URLs that add directory entries to an address book, one URL
// per entry, reporting "Adding to <book>: n of m" as each one starts. Every
// URL record carries the address book's job record for its container.
#pragma once

#include "mail/panes/msgurlq.h"

struct AB_JobRecord;
class AB_ContainerInfo;

class MSG_AddLdapToAddressBookQueue : public MSG_UrlQueue {
 public:
  MSG_AddLdapToAddressBookQueue(MSG_Pane* pane, AB_ContainerInfo* container);
  ~MSG_AddLdapToAddressBookQueue() override;
  int RunNextUrl() override;
  // Appends a URL for one entry; the queue is started by its maker.
  MSG_UrlQueueElement* AddEntryUrl(const char* url, NetExitRoutine exit);

 private:
  AB_JobRecord* job_;
};
