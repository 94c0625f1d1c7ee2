// Adding directory entries to an address book through a URL queue. The queue
// holds one job of the address book for its life; each URL record points at
// it, and the address book acts only while it owns that job.
#include "mail/panes/msgabqueue.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "net/neturl.h"
#include "runtime/viewcontext.h"

MSG_AddLdapToAddressBookQueue::~MSG_AddLdapToAddressBookQueue() {
  if (job_.end) job_.end(job_.ownerData);
}

MSG_UrlQueueElement* MSG_AddLdapToAddressBookQueue::AddEntryUrl(const char* url, NetExitRoutine exit) {
  URLRecord* record = url ? NET_AllocURLRecord(url, 0) : nullptr;
  if (!record) return nullptr;
  record->ownerData = job_.ownerData;
  // As with any queued record, the load it starts releases it.
  auto* element = new MSG_UrlQueueElement(record, this, exit, m_pane, false, 65);
  AddElement(element);
  return element;
}

int MSG_AddLdapToAddressBookQueue::RunNextUrl() {
  const int result = MSG_UrlQueue::RunNextUrl();
  // The base may have ended the queue (an element without a load).
  if (result < 0 || !QueueExists(this)) return result;
  const int32_t index = m_IndexOfNextUrl;
  const int32_t count = Count();
  ViewContext* context = ContextOfPane(m_pane);
  if (!context || !context->ops) return result;
  int32_t percent = 0;
  if (index > 0 && index + 1 < count) percent = static_cast<int32_t>(std::trunc(100.0 * index / count));
  if (context->ops->setProgressPercent) context->ops->setProgressPercent(context, percent);
  if (context->ops->showProgressText) {
    const bool running = IsValidIndex(index) && ElementAt(index)->m_url;
    char* name = running && job_.name ? job_.name(ElementAt(index)->m_url->ownerData) : nullptr;
    // The name is placed by replacement: a "%" in it stays a "%".
    std::string text = "Adding to %s: " + std::to_string(index + 1) + " of " + std::to_string(count);
    text.replace(text.find("%s"), 2, name && *name ? name : "Address Book");
    std::free(name);
    context->ops->showProgressText(context, text.c_str());
  }
  return result;
}
