// Object sets, models, views and change records.
#include <gtest/gtest.h>

#include <vector>

#include "addrbook/model/abmodel.h"
#include "addrbook/model/abstore.h"

namespace {

// Checks the reference counts, walks and notices of object sets, models, views and parts, using
// small subclasses that do almost nothing themselves. Probe is a bare heap object whose count
// shows who holds it. TestStore is a store with empty content hooks, and RecordingView logs the
// notices a model sends. Objects made with new start with one reference, which the test gives back
// at the end. Expected faults are cleared at once so that the next check of the environment sees
// only new ones.
class Probe : public ab_Object {
 public:
  Probe() : ab_Object(ab_Usage::GetHeap()) {}
};

TEST(ObjectSet, CountsMembersAndIteratesNewestFirst) {
  ab_Env ev(ab_Usage::GetStack());
  ab_ObjectSet set(ab_Usage::GetStack());
  auto* a = new Probe;
  auto* b = new Probe;
  EXPECT_EQ(set.AddObject(&ev, a), 1u);
  EXPECT_EQ(set.AddObject(&ev, a), 2u);
  // The result is how often this object has been added, not the size of the set. SubObject takes
  // one off that number.
  EXPECT_EQ(set.AddObject(&ev, a), 3u);
  EXPECT_EQ(a->ObjectRefCount(), 2u);  // one reference however often added
  EXPECT_EQ(set.SubObject(&ev, a), 2u);
  EXPECT_EQ(set.AddObject(&ev, b), 1u);

  std::vector<ab_Object*> order;
  for (ab_Object* o = set.FirstObject(&ev); o; o = set.NextObject(&ev)) order.push_back(o);
  EXPECT_EQ(order, (std::vector<ab_Object*>{b, a}));
  EXPECT_EQ(set.GetCurrentObject(), nullptr);

  // CutObject removes the member whatever its count, answers the count it had, here 2, and gives
  // back the set's one reference.
  EXPECT_EQ(set.CutObject(&ev, a), 2u);
  EXPECT_EQ(set.HasObject(&ev, a), 0u);
  EXPECT_EQ(a->ObjectRefCount(), 1u);
  EXPECT_EQ(set.CountObjects(&ev), 1u);

  // A walk whose callback changes the set stops with 775.
  struct Cutter {
    static bool Cut(ab_Object* o, ab_Env* ev, void* set) {
      static_cast<ab_ObjectSet*>(set)->CutObject(ev, o);
      return false;
    }
  };
  set.AddObject(&ev, a);
  // The callback cuts the very member it is handed, so the walk finds the set changed under it and
  // answers 0 with a fault.
  EXPECT_EQ(set.ForEachObject(&ev, Cutter::Cut, &set), 0u);
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kSetChanged);
  ev.ClearFaults();

  set.CloseObject(&ev);
  EXPECT_EQ(set.CountObjects(&ev), 0u);  // shut: 0 without a fault
  EXPECT_TRUE(ev.Good());
  set.AddObject(&ev, a);
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kNotOpen);
  ev.ClearFaults();
  a->ReleaseObject(&ev);
  b->ReleaseObject(&ev);
  EXPECT_TRUE(ev.Good());
}

TEST(ObjectSet, CuttingThePendingMemberDuringAWalkIsSafe) {
  ab_Env ev(ab_Usage::GetStack());
  ab_ObjectSet set(ab_Usage::GetStack());
  Probe* p[3] = {new Probe, new Probe, new Probe};
  for (Probe* x : p) set.AddObject(&ev, x);
  int seen = 0;
  for (ab_Object* o = set.FirstObject(&ev); o; o = set.NextObject(&ev)) {
    ++seen;
    // The walk runs newest first, so p[2] is seen first and p[1] would be next. Cutting p[1] makes
    // the walk go on to p[0], which gives two visits and no fault, unlike ForEachObject above.
    if (o == p[2]) set.CutObject(&ev, p[1]);  // the next one goes away
  }
  EXPECT_EQ(seen, 2);
  set.CloseObject(&ev);
  // A result of 0 proves the set kept no reference, neither to the member that was cut nor to
  // those dropped by the close.
  for (Probe* x : p) EXPECT_EQ(x->ReleaseObject(&ev), 0u);
  EXPECT_TRUE(ev.Good());
}

// Fills in the store's virtual methods with no-ops, so a store can be opened, announced and closed
// with no database behind it.
class TestStore : public ab_Store {
 public:
  explicit TestStore(ab_Env* ev) : ab_Store(ev, ab_Usage::GetHeap(), "test.qa2", 0, nullptr, 2) {}
  ab_Table* GetTopTable(ab_Env*) override { return nullptr; }
  ab_Table* AcquireTopTable(ab_Env*) override { return nullptr; }
  void OpenStoreContent(ab_Env*) override {}
  void SaveStoreContent(ab_Env*) override {}
  void CloseStoreContent(ab_Env*) override {}
  uint32_t BeginBatch(ab_Env*, uint32_t i) override { return i; }
  void EndBatch(ab_Env*) override {}
  bool ImportBinaryDb(ab_Env*, ab_File*, ab_Thumb*) override { return false; }
  bool ImportCurrentDb(ab_Env*, ab_File*, ab_Thumb*) override { return false; }
};

// Logs the order of the notices. Only change and closing notices carry an ab_Change, so kinds has
// fewer entries than log.
class RecordingView : public ab_View {
 public:
  RecordingView() : ab_View(ab_Usage::GetHeap(), 0xFFFFFFFF) {}
  void SeeBeginModelFlux(ab_Env*, ab_Model*) override { log.push_back("begin"); }
  void SeeEndModelFlux(ab_Env*, ab_Model*) override { log.push_back("end"); }
  void SeeChangedModel(ab_Env*, ab_Model*, const ab_Change* c) override {
    log.push_back("change");
    kinds.push_back(c->mChange_Kinds);
  }
  void SeeClosingModel(ab_Env*, ab_Model*, const ab_Change* c) override {
    log.push_back("closing");
    kinds.push_back(c->mChange_Kinds);
  }
  std::vector<std::string> log;
  std::vector<uint32_t> kinds;
};

TEST(Model, AnnouncesToViewsAndClosingOnce) {
  ab_Env ev(ab_Usage::GetStack());
  auto* store = new TestStore(&ev);
  ASSERT_TRUE(ev.Good());
  EXPECT_EQ(store->PartId() % 8, 1u);
  EXPECT_EQ(store->GetPartStore(), store);
  auto* view = new RecordingView;
  EXPECT_EQ(store->AddView(&ev, view), 1u);
  store->BeginModelFlux(&ev);
  ab_Change change(ab_Usage::GetStack(), store, ab_Change_kPutRow);
  // A store is its own part store, so both ids in the change are the same.
  EXPECT_EQ(change.mChange_ModelId, store->PartId());
  EXPECT_EQ(change.mChange_StoreId, store->PartId());
  store->ChangeModel(&ev, &change);
  store->EndModelFlux(&ev);
  ab_Change next(ab_Usage::GetStack(), store, 0);
  // The number is taken when a change is constructed, not when it is announced: this one is never
  // sent.
  EXPECT_EQ(next.mChange_Id, change.mChange_Id + 1);

  // This is the last reference, so the release also closes the store, and the view hears of it
  // after the flux has ended.
  EXPECT_EQ(store->ReleaseObject(&ev), 0u);  // closes: one closing notice
  EXPECT_EQ(view->log, (std::vector<std::string>{"begin", "change", "end", "closing"}));
  EXPECT_EQ(view->kinds, (std::vector<uint32_t>{ab_Change_kPutRow, ab_Change_kClosing}));
  EXPECT_EQ(view->ObjectRefCount(), 1u);  // the store gave its reference back
  EXPECT_TRUE(ev.Good());
  view->ReleaseObject(&ev);
}

TEST(StaleRowView, DropsItsRowOnMatchingNotices) {
  ab_Env ev(ab_Usage::GetStack());
  // Two separate rules drop the row: an equal row id, or kinds that meet the mask 0x1BF85. 0x2
  // lies outside that mask, so the first case drops by its id alone; 0x200 lies inside it.
  struct Case {
    uint32_t rowId, changeRow, kinds;
    bool dropped;
  } cases[] = {
      {40, 40, 0x2, true},    // the same row
      {40, 48, 0x2, false},   // another row, kinds outside the interest
      {40, 48, 0x200, true},  // kinds inside 0x1BF85
      {0, 0, 0x200, false},   // row id 0 ignores changes
  };
  for (const Case& c : cases) {
    auto* row = new Probe;
    ab_StaleRowView view(&ev, ab_Usage::GetStack(), row, c.rowId);
    ab_Change change(ab_Usage::GetStack(), nullptr, c.kinds);
    change.mChange_RowId = c.changeRow;
    view.SeeChangedModel(&ev, nullptr, &change);
    EXPECT_EQ(view.Row() == nullptr, c.dropped) << c.rowId << " " << c.kinds;
    view.SeeBeginModelFlux(&ev, nullptr);  // flux always drops
    EXPECT_EQ(view.Row(), nullptr);
    view.CloseObject(&ev);
  }
  EXPECT_TRUE(ev.Good());
}

TEST(Part, NeedsAnOpenStore) {
  ab_Env ev(ab_Usage::GetStack());
  // The constructor raises the fault but the part still exists, and asking it for its store raises
  // the same fault again.
  ab_Part orphan(&ev, ab_Usage::GetStack(), 9, nullptr);
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kNoStore);
  ev.ClearFaults();
  EXPECT_EQ(orphan.GetOpenStore(&ev), nullptr);
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kNoStore);
  ev.ClearFaults();

  auto* store = new TestStore(&ev);
  {
    ab_Part part(&ev, ab_Usage::GetStack(), AB_ModelCounters::Get().NewPartId(), store);
    EXPECT_EQ(store->ObjectRefCount(), 2u);
    EXPECT_EQ(part.GetOpenStore(&ev), store);
    // The part's reference keeps the closed store in memory, so the part can tell a shut store
    // from a missing one and reports a different fault.
    store->CloseObject(&ev);
    EXPECT_EQ(part.GetOpenStore(&ev), nullptr);
    EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kStoreNotOpen);
    ev.ClearFaults();
    part.CloseObject(&ev);
    // Closing the part gives its reference back and leaves the test's own, which is released after
    // the part has left scope.
    EXPECT_EQ(store->ObjectRefCount(), 1u);
  }
  store->ReleaseObject(&ev);
  EXPECT_TRUE(ev.Good());
}

}  // namespace
