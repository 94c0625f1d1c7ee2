// Object sets, parts, models, views and change records.
#include "addrbook/model/abmodel.h"

#include "addrbook/model/abstore.h"

AB_ModelCounters& AB_ModelCounters::Get() {
  static AB_ModelCounters counters;
  return counters;
}

void AB_ModelCounters::SetDefaultSortColumn(ab_Env* ev, uint32_t token) {
  if ((token & 7) != 6) {
    ev->NewModelFault(351);
    return;
  }
  sCounters_DefaultSortColumn = token;
}

// ab_ObjectSet

ab_ObjectSet::~ab_ObjectSet() {
  // Members still held at destruction are given back without an environment.
  for (Member& m : mSet_Members) m.object->ReleaseObject(ab_Env::GetSimpleEnv());
  mSet_Members.clear();
  if (mSet_Current) mSet_Current->ReleaseObject(ab_Env::GetSimpleEnv());
  mSet_Current = nullptr;
}

void ab_ObjectSet::CloseObject(ab_Env* ev) {
  if (IsOpenObject()) {
    MarkClosing();
    DropCurrent(ev);
    CutAllObjects(ev);
    MarkShut();
  }
}

ab_ObjectSet::List::iterator ab_ObjectSet::Find(const ab_Object* object) {
  for (auto it = mSet_Members.begin(); it != mSet_Members.end(); ++it)
    if (it->object == object) return it;
  return mSet_Members.end();
}

void ab_ObjectSet::RemoveMember(ab_Env* ev, List::iterator it) {
  if (mSet_HasNext && mSet_Next == it) ++mSet_Next;
  ab_Object* object = it->object;
  mSet_Members.erase(it);
  ++mSet_Seed;
  object->ReleaseObject(ev);
}

uint32_t ab_ObjectSet::AddObject(ab_Env* ev, ab_Object* object) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return 0;
  }
  if (!object) {
    ev->NewModelFault(ab_Fault_kNullObject);
    return 0;
  }
  auto it = Find(object);
  if (it != mSet_Members.end()) return ++it->count;
  object->AcquireObject(ev);
  if (ev->Bad()) return 0;
  mSet_Members.push_front(Member{object, 1});
  ++mSet_Seed;
  return 1;
}

uint32_t ab_ObjectSet::HasObject(ab_Env* ev, const ab_Object* object) const {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return 0;
  }
  for (const Member& m : mSet_Members)
    if (m.object == object) return m.count;
  return 0;
}

uint32_t ab_ObjectSet::SubObject(ab_Env* ev, ab_Object* object) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return 0;
  }
  auto it = Find(object);
  if (it == mSet_Members.end()) return 0;
  uint32_t left = --it->count;
  if (left == 0) RemoveMember(ev, it);
  return left;
}

uint32_t ab_ObjectSet::CutObject(ab_Env* ev, ab_Object* object) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return 0;
  }
  auto it = Find(object);
  if (it == mSet_Members.end()) return 0;
  uint32_t old = it->count;
  RemoveMember(ev, it);
  return old;
}

uint32_t ab_ObjectSet::CutAllObjects(ab_Env* ev) {
  if (!IsObject()) {
    ev->NewModelFault(ab_Fault_kNotObject);
    return 0;
  }
  uint32_t n = 0;
  while (!mSet_Members.empty()) {
    RemoveMember(ev, mSet_Members.begin());
    ++n;
  }
  return n;
}

uint32_t ab_ObjectSet::CountObjects(ab_Env* ev) const {
  if (IsOpenOrClosingObject()) return static_cast<uint32_t>(mSet_Members.size());
  if (!IsShutObject()) ev->NewModelFault(ab_Fault_kNotObject);
  return 0;
}

void ab_ObjectSet::DropCurrent(ab_Env* ev) {
  if (mSet_Current) {
    ab_Object* current = mSet_Current;
    mSet_Current = nullptr;
    current->ReleaseObject(ev);
  }
}

ab_Object* ab_ObjectSet::TakeCurrent(ab_Env* ev) {
  if (!mSet_HasNext || mSet_Next == mSet_Members.end()) {
    mSet_HasNext = false;
    return nullptr;
  }
  ab_Object* object = mSet_Next->object;
  ++mSet_Next;
  if (!object->AcquireObject(ev)) return nullptr;
  mSet_Current = object;
  return object;
}

ab_Object* ab_ObjectSet::FirstObject(ab_Env* ev) {
  if (!IsOpenOrClosingObject()) {
    ev->NewModelFault(ab_Fault_kNotOpenOrClosing);
    return nullptr;
  }
  DropCurrent(ev);
  mSet_Next = mSet_Members.begin();
  mSet_HasNext = true;
  return TakeCurrent(ev);
}

ab_Object* ab_ObjectSet::NextObject(ab_Env* ev) {
  if (!IsOpenOrClosingObject()) {
    ev->NewModelFault(ab_Fault_kNotOpenOrClosing);
    return nullptr;
  }
  DropCurrent(ev);
  return TakeCurrent(ev);
}

ab_Object* ab_ObjectSet::PopObject(ab_Env* ev) {
  if (!IsOpenOrClosingObject()) {
    ev->NewModelFault(ab_Fault_kNotOpenOrClosing);
    return nullptr;
  }
  if (mSet_Members.empty()) return nullptr;
  auto it = mSet_Members.begin();
  if (mSet_HasNext && mSet_Next == it) ++mSet_Next;
  ab_Object* object = it->object;
  mSet_Members.erase(it);
  ++mSet_Seed;
  return object->ReleaseObject(ev) ? object : nullptr;
}

uint32_t ab_ObjectSet::ForEachObject(ab_Env* ev, ForEachFn fn, void* closure) {
  if (!IsOpenOrClosingObject()) {
    ev->NewModelFault(ab_Fault_kNotOpenOrClosing);
    return 0;
  }
  uint32_t seed = mSet_Seed;
  for (auto it = mSet_Members.begin(); it != mSet_Members.end();) {
    ab_Object* object = it->object;
    ++it;
    if (fn(object, ev, closure)) return 1;
    if (seed != mSet_Seed) {
      ev->NewModelFault(ab_Fault_kSetChanged);
      return 0;
    }
  }
  return 0;
}

// ab_Part

ab_Part::ab_Part(ab_Env* ev, const ab_Usage& usage, uint32_t partId, ab_Store* store)
    : ab_Object(usage), mPart_Id(partId) {
  if (!store) {
    ev->NewModelFault(ab_Fault_kNoStore);
    return;
  }
  if (static_cast<ab_Object*>(store) == static_cast<ab_Object*>(this)) {
    mPart_Store = store;
    mPart_SelfStore = true;
  } else if (store->AcquireObject(ev)) {
    mPart_Store = store;
  }
}

void ab_Part::CloseObject(ab_Env* ev) {
  if (IsOpenObject()) {
    MarkClosing();
    ClosePart(ev);
    MarkShut();
  }
}

void ab_Part::ClosePart(ab_Env* ev) {
  ab_Store* store = mPart_Store;
  mPart_Store = nullptr;
  if (store && !mPart_SelfStore) store->ReleaseObject(ev);
}

ab_Store* ab_Part::GetOpenStore(ab_Env* ev) const {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kPartNotOpen);
    return nullptr;
  }
  if (!mPart_Store) {
    ev->NewModelFault(ab_Fault_kNoStore);
    return nullptr;
  }
  if (!mPart_Store->IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kStoreNotOpen);
    return nullptr;
  }
  return mPart_Store;
}

bool ab_Part::IsSeed1Current() const { return mPart_Store && mPart_Seed[0] == mPart_Store->StoreCounter(0); }
bool ab_Part::IsSeed2Current() const { return mPart_Store && mPart_Seed[1] == mPart_Store->StoreCounter(1); }
bool ab_Part::IsSeed3Current() const { return mPart_Store && mPart_Seed[2] == mPart_Store->StoreCounter(2); }
bool ab_Part::IsSeed4Current() const { return mPart_Store && mPart_Seed[3] == mPart_Store->StoreCounter(3); }

// ab_Model

ab_Model::ab_Model(ab_Env* ev, const ab_Usage& usage, uint32_t partId, ab_Store* store)
    : ab_Part(ev, usage, partId, store) {}

void ab_Model::CloseObject(ab_Env* ev) {
  if (IsOpenObject()) {
    MarkClosing();
    CloseModel(ev);
    MarkShut();
  }
}

void ab_Model::CloseModel(ab_Env* ev) {
  if (!IsObject()) {
    ev->NewModelFault(ab_Fault_kNotObject);
    return;
  }
  if (mModel_Views.IsNotEmpty()) {
    ab_Change change(ab_Usage::GetStack(), this, ab_Change_kClosing);
    ClosingModel(ev, &change);
  }
  mModel_Views.CloseObject(ev);
  ClosePart(ev);
}

uint32_t ab_Model::AddView(ab_Env* ev, ab_View* view) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return 0;
  }
  return mModel_Views.AddObject(ev, view);
}

uint32_t ab_Model::HasView(ab_Env* ev, const ab_View* view) const {
  if (!IsOpenOrClosingObject()) {
    ev->NewModelFault(ab_Fault_kNotOpenOrClosing);
    return 0;
  }
  return mModel_Views.IsOpenObject() ? mModel_Views.HasObject(ev, view) : 0;
}

uint32_t ab_Model::SubView(ab_Env* ev, ab_View* view) {
  if (!IsOpenOrClosingObject()) {
    ev->NewModelFault(ab_Fault_kNotOpenOrClosing);
    return 0;
  }
  return mModel_Views.IsOpenObject() ? mModel_Views.SubObject(ev, view) : 0;
}

uint32_t ab_Model::CutView(ab_Env* ev, ab_View* view) {
  if (!IsOpenOrClosingObject()) {
    ev->NewModelFault(ab_Fault_kNotOpenOrClosing);
    return 0;
  }
  return mModel_Views.IsOpenObject() ? mModel_Views.CutObject(ev, view) : 0;
}

uint32_t ab_Model::CutAllViews(ab_Env* ev) {
  if (!IsOpenOrClosingObject()) {
    ev->NewModelFault(ab_Fault_kNotOpenOrClosing);
    return 0;
  }
  return mModel_Views.CutAllObjects(ev);
}

uint32_t ab_Model::CountViews(ab_Env* ev) const {
  if (!IsObject()) {
    ev->NewModelFault(ab_Fault_kNotObject);
    return 0;
  }
  return mModel_Views.CountObjects(ev);
}

// Walks the views holding each by a reference, so a view may cut itself
// loose while it handles the notice.
#define AB_MODEL_ANNOUNCE(CALL)                                                           \
  for (ab_Object* o = mModel_Views.FirstObject(ev); o; o = mModel_Views.NextObject(ev)) { \
    static_cast<ab_View*>(o)->CALL;                                                       \
    if (ev->Bad()) break;                                                                 \
  }                                                                                       \
  mModel_Views.NextObject(ev)  // drops the last held view

void ab_Model::BeginModelFlux(ab_Env* ev) {
  if (!IsObject()) {
    ev->NewModelFault(ab_Fault_kNotObject);
    return;
  }
  if (!mModel_Views.IsOpenOrClosingObject()) return;
  AB_MODEL_ANNOUNCE(SeeBeginModelFlux(ev, this));
}

void ab_Model::EndModelFlux(ab_Env* ev) {
  if (!IsObject()) {
    ev->NewModelFault(ab_Fault_kNotObject);
    return;
  }
  if (!mModel_Views.IsOpenOrClosingObject()) return;
  AB_MODEL_ANNOUNCE(SeeEndModelFlux(ev, this));
}

void ab_Model::ChangeModel(ab_Env* ev, const ab_Change* change) {
  if (!IsOpenOrClosingObject()) {
    ev->NewModelFault(ab_Fault_kNotOpenOrClosing);
    return;
  }
  if (!mModel_Views.IsOpenOrClosingObject()) return;
  AB_MODEL_ANNOUNCE(SeeChangedModel(ev, this, change));
}

void ab_Model::ClosingModel(ab_Env* ev, const ab_Change* change) {
  if (!IsObject()) {
    ev->NewModelFault(ab_Fault_kNotObject);
    return;
  }
  if (!mModel_Views.IsOpenOrClosingObject()) return;
  AB_MODEL_ANNOUNCE(SeeClosingModel(ev, this, change));
}

#undef AB_MODEL_ANNOUNCE

// ab_View

void ab_View::CloseObject(ab_Env* ev) {
  if (IsOpenObject()) {
    MarkClosing();
    CloseView(ev);
    MarkShut();
  }
}

void ab_View::CloseView(ab_Env* ev) {
  if (!IsObject()) {
    ev->NewModelFault(ab_Fault_kNotObject);
    return;
  }
  for (ab_Object* o = mView_Models.FirstObject(ev); o; o = mView_Models.NextObject(ev))
    static_cast<ab_Model*>(o)->CutView(ev, this);
  mView_Models.CloseObject(ev);
}

// ab_Change

ab_Change::ab_Change(const ab_Usage& usage, const ab_Model* model, uint32_t kinds)
    : ab_Object(usage), mChange_Kinds(kinds) {
  mChange_Id = AB_ModelCounters::Get().NewChangeId();
  if (model) {
    mChange_ModelId = model->PartId();
    if (const ab_Store* store = model->GetPartStore())
      mChange_StoreId = static_cast<const ab_Part*>(static_cast<const ab_Model*>(store))->PartId();
  }
}

ab_Change::ab_Change(const ab_Change& other, const ab_Usage& usage) : ab_Object(usage) {
  mObject_Access = other.mObject_Access;
  CopyFields(other);
}

ab_Change& ab_Change::operator=(const ab_Change& other) {
  if (this != &other) {
    mObject_Access = other.mObject_Access;
    CopyFields(other);
  }
  return *this;
}

void ab_Change::CopyFields(const ab_Change& o) {
  mChange_Id = o.mChange_Id;
  mChange_Kinds = o.mChange_Kinds;
  mChange_ModelId = o.mChange_ModelId;
  mChange_StoreId = o.mChange_StoreId;
  mChange_RowId = o.mChange_RowId;
  mChange_Position = o.mChange_Position;
  mChange_Count = o.mChange_Count;
  mChange_Object = o.mChange_Object;
  for (int i = 0; i < 3; ++i) mChange_Extra[i] = o.mChange_Extra[i];
}

// ab_StaleRowView

ab_StaleRowView::ab_StaleRowView(ab_Env*, const ab_Usage& usage, ab_Object* row, uint32_t rowId)
    : ab_View(usage, ab_StaleRowView_kInterests), mStale_Row(row), mStale_RowId(rowId) {}

void ab_StaleRowView::CloseObject(ab_Env* ev) {
  if (IsOpenObject()) {
    MarkClosing();
    DropRow(ev);
    CloseView(ev);
    MarkShut();
  }
}

void ab_StaleRowView::DropRow(ab_Env* ev) {
  if (mStale_Row) {
    ab_Object* row = mStale_Row;
    mStale_Row = nullptr;
    row->CloseObject(ev);
    row->ReleaseObject(ev);
  }
}

void ab_StaleRowView::SeeBeginModelFlux(ab_Env* ev, ab_Model*) { DropRow(ev); }
void ab_StaleRowView::SeeEndModelFlux(ab_Env*, ab_Model*) {}

void ab_StaleRowView::SeeChangedModel(ab_Env* ev, ab_Model*, const ab_Change* change) {
  if (mStale_Row && mStale_RowId && change &&
      (change->mChange_RowId == mStale_RowId || (change->mChange_Kinds & ab_StaleRowView_kInterests)))
    DropRow(ev);
}

void ab_StaleRowView::SeeClosingModel(ab_Env* ev, ab_Model* model, const ab_Change*) {
  DropRow(ev);
  if (mView_Models.IsOpenObject()) CutModel(ev, model);
}
