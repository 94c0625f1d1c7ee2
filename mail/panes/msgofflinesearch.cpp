#include "mail/panes/msgofflinesearch.h"

#include "mail/store/msgsearch.h"
#include "mail/store/msgsearchframe.h"
#include "net/netload.h"
#include "net/neturl.h"

MSG_OfflineNewsSearchPane::MSG_OfflineNewsSearchPane(ViewContext* context, MSG_Master* master)
    : MSG_SearchPane(context, master) {}

MSG_OfflineNewsSearchPane::~MSG_OfflineNewsSearchPane() = default;

// The search runs in the download's window without taking its display. As
// a window does, the load holds a reference of its own and takes the
// caller's only when it goes on (a negative answer leaves it the caller's).
int MSG_OfflineNewsSearchPane::RunUrl(URLRecord* record, bool) {
  if (!record) return -1;
  record->mailData = this;
  NET_RetainURLRecord(record);
  const int result = NET_BeginURLLoad(record, 65, WindowContext(), SearchEnded);
  if (result >= 0) NET_ReleaseURLRecord(record);
  return result;
}

void MSG_OfflineNewsSearchPane::SearchEnded(URLRecord* record, int32_t, ViewContext*) {
  void* pane = record ? record->mailData : nullptr;
  if (pane && MSG_Pane::PaneExists(pane)) {
    auto* self = static_cast<MSG_OfflineNewsSearchPane*>(static_cast<MSG_Pane*>(pane));
    if (self->done_) self->done_(self->doneData_);
  }
  NET_ReleaseURLRecord(record);
}

void MSG_OfflineNewsSearchPane::ResultAdded(int32_t, int32_t index, int32_t) {
  MSG_SearchFrame* frame = Frame();
  MSG_ResultElement* result = frame ? frame->ResultAt(index) : nullptr;
  if (!result) return;
  MSG_SearchTermValue value;
  if (result->GetValue(attribMessageKey, &value) == SearchError_Success) {
    keys_.SetItemGrow(keys_.Count(), value.u.number);
    if (hit_) hit_(hitData_, value.u.number);
    MSG_DestroySearchValue(&value);
  }
  delete frame->DetachResult(index);
}
