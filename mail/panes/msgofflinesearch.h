// The offline-news search pane: a search pane without a window that runs a
// download's "only matching articles" search on the news server and hands
// each hit's article key to the download (then drops the hit, so that the
// frame keeps none), and tells it when the search's load has ended.
#pragma once

#include <cstdint>

#include "mail/panes/msgspane.h"
#include "mail/store/xpuint32array.h"

struct URLRecord;

class MSG_OfflineNewsSearchPane : public MSG_SearchPane {
 public:
  using DoneRoutine = void (*)(void* data);
  using HitRoutine = void (*)(void* data, uint32_t key);

  MSG_OfflineNewsSearchPane(ViewContext* context, MSG_Master* master);
  ~MSG_OfflineNewsSearchPane() override;

  void NoticeBegin(int32_t, int32_t, int32_t) override {}
  void NoticeEnd(int32_t kind, int32_t index, int32_t count) override { ResultAdded(kind, index, count); }
  int RunUrl(URLRecord* record, bool dontStopOthers) override;
  void SetDoneRoutine(DoneRoutine routine, void* data) {
    done_ = routine;
    doneData_ = data;
  }
  void SetHitRoutine(HitRoutine routine, void* data) {
    hit_ = routine;
    hitData_ = data;
  }
  const XPUint32Array& Keys() const { return keys_; }
  // The end of the search's load: the done routine, and the record goes.
  static void SearchEnded(URLRecord* record, int32_t status, ViewContext* context);

 private:
  void ResultAdded(int32_t kind, int32_t index, int32_t count);

  XPUint32Array keys_;
  DoneRoutine done_ = nullptr;
  void* doneData_ = nullptr;
  HitRoutine hit_ = nullptr;
  void* hitData_ = nullptr;
};
