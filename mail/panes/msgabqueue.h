// The queue of URLs that add directory entries to an address book, one URL
// per entry, reporting "Adding to <book>: n of m" as each one starts. Every
// URL record carries the address book's job as its owner data; the address
// book names the job's book and ends the job when the queue ends.
#pragma once

#include "mail/panes/msgurlq.h"

struct MSG_AddressBookJob {
  void* ownerData;
  char* (*name)(void* ownerData);  // a new text or null
  void (*end)(void* ownerData);
};

class MSG_AddLdapToAddressBookQueue : public MSG_UrlQueue {
 public:
  MSG_AddLdapToAddressBookQueue(MSG_Pane* pane, const MSG_AddressBookJob& job) : MSG_UrlQueue(pane), job_(job) {}
  ~MSG_AddLdapToAddressBookQueue() override;
  int RunNextUrl() override;
  // Appends a URL for one entry; the queue is started by its maker.
  MSG_UrlQueueElement* AddEntryUrl(const char* url, NetExitRoutine exit);

 private:
  MSG_AddressBookJob job_;
};
