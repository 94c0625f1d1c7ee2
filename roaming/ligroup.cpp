// Client groups: items transferred together. One call starts every item;
// each item's own callback runs as it ends, and one final callback reports
// after the last with the first failure of the group (0 when none failed).
#include "roaming/liint.h"

namespace {

struct Run {
  LIResultCallback finalCallback;
  void* finalClosure;
  int outstanding = 0;
  int firstError = 0;
};

struct Pair {
  Run* run;
  LIClientGroup::Entry entry;
};

void Settle(Run* run, int r) {
  if (r != 0 && run->firstError == 0) run->firstError = r;
  if (--run->outstanding == 0) {
    run->finalCallback(run->finalClosure, run->firstError);
    delete run;
  }
}

void GotOne(void* closure, int r, bool localFileExists) {
  auto* p = static_cast<Pair*>(closure);
  if (p->entry.getCallback) p->entry.getCallback(p->entry.getClosure, r, localFileExists);
  Run* run = p->run;
  delete p;
  Settle(run, r);
}

void PutOne(void* closure, int r) {
  auto* p = static_cast<Pair*>(closure);
  if (p->entry.putCallback) p->entry.putCallback(p->entry.putClosure, r);
  Run* run = p->run;
  delete p;
  Settle(run, r);
}

void EmptyDone(void* closure) {
  auto* run = static_cast<Run*>(closure);
  run->finalCallback(run->finalClosure, 0);
  delete run;
}

}  // namespace

void LIClientGroup::add(LIItem* item, LIGetCallback getCallback, void* getClosure, LIPutCallback putCallback,
                        void* putClosure) {
  entries.push_back({item, getCallback, putCallback, getClosure, putClosure});
}

void LIClientGroup::getAll(LIResultCallback finalCallback, void* finalClosure) {
  run(false, finalCallback, finalClosure);
}
void LIClientGroup::putAll(LIResultCallback finalCallback, void* finalClosure) {
  run(true, finalCallback, finalClosure);
}

void LIClientGroup::run(bool upload, LIResultCallback finalCallback, void* finalClosure) {
  auto* r = new Run{finalCallback, finalClosure};
  if (entries.empty()) {
    LI_Later(EmptyDone, r, 1);
    return;
  }
  // Counted whole before any item starts, so that an item ending at once
  // cannot bring the count to 0 while others are still to start.
  r->outstanding = static_cast<int>(entries.size());
  std::vector<Entry> copy = entries;
  for (const Entry& e : copy) {
    auto* p = new Pair{r, e};
    if (upload) e.item->put(PutOne, p);
    else e.item->get(GotOne, p);
  }
}
