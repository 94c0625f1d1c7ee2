// The recipients a composition's security record holds: the address-list
// mailboxes of To, CC and BCC, split at commas exactly as extracted.
#include "mail/panes/msgsecinfo.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "mail/store/msgaddr.h"
#include "net/neterror.h"

// Recipients from earlier calls stay in the list, but the state tells only about this call.
int32_t MSG_SecurityInfo::RecordRecipients(const char* to, const char* cc, const char* bcc) {
  state_ = 1;
  bool added = false;
  for (const char* list : {to, cc, bcc}) {
    if (!list || !*list) continue;
    char* boxes = MSG_AddressListMailboxes(list);
    if (!boxes) continue;
    std::string all = boxes;
    free(boxes);
    if (all.empty()) continue;
    size_t start = 0;
    // Cuts "a, b" into "a" and " b", the space kept, and "a,,b" into three pieces with an empty
    // one in the middle.
    while (true) {
      size_t comma = all.find(',', start);
      if (AddRecipient(all.substr(start, comma == std::string::npos ? std::string::npos : comma - start).c_str()) == 0)
        added = true;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  state_ = added ? 1 : 0;
  return state_;
}

// Running out of memory becomes an error code, which RecordRecipients takes as not added before
// going on to the next piece.
int MSG_SecurityInfo::AddRecipient(const char* mailbox) {
  try {
    recipients_.push_back(MSG_SecurityRecipient{mailbox ? mailbox : "", 0});
  } catch (const std::bad_alloc&) {
    return NET_OUT_OF_MEMORY;
  }
  return 0;
}

// A null mailbox matches nobody and so gives true.
bool MSG_SecurityInfo::IsNotRecipient(const char* mailbox) const {
  for (const MSG_SecurityRecipient& r : recipients_)
    if (mailbox && r.mailbox == mailbox) return false;
  return true;
}
