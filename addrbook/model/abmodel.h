// Object sets, parts, models, views and change records: the observer scheme
// every row, table and store of the address-book model is built on. A model
// keeps a counted set of views and announces flux and changes to them.
#pragma once

#include <cstdint>
#include <list>

#include "addrbook/base/abenv.h"

class ab_Store;
class ab_Table;
class ab_View;
class ab_Change;

// Process-wide numbering of model parts and change notices.
struct AB_ModelCounters {
  uint32_t sCounters_Tag = 0x7345734E;  // "sEsN"
  uint32_t sCounters_Reserved = 0;
  uint32_t sCounters_NextPart = 1;
  uint32_t sCounters_NextChange = 1;
  uint32_t sCounters_DefaultSortColumn = 22;  // fullname

  static AB_ModelCounters& Get();
  // A part id: number * 8 + 9, ending in binary 001.
  uint32_t NewPartId() { return sCounters_NextPart++ * 8 + 9; }
  uint32_t NewChangeId() { return ++sCounters_NextChange; }
  void SetDefaultSortColumn(ab_Env* ev, uint32_t token);
};

// Model fault codes of this family.
enum : uint32_t {
  ab_Fault_kNoStore = 650,
  ab_Fault_kPartNotOpen = 651,
  ab_Fault_kStoreNotOpen = 903,
  ab_Fault_kSetChanged = 775,
  ab_Fault_kNoMemberRecord = 776,
};

// A set of counted object references with a count per member. Iteration runs
// from the most recently added member.
class ab_ObjectSet : public ab_Object {
 public:
  explicit ab_ObjectSet(const ab_Usage& usage) : ab_Object(usage) {}
  ~ab_ObjectSet() override;
  void CloseObject(ab_Env* ev) override;

  uint32_t AddObject(ab_Env* ev, ab_Object* object);
  uint32_t HasObject(ab_Env* ev, const ab_Object* object) const;
  uint32_t SubObject(ab_Env* ev, ab_Object* object);
  uint32_t CutObject(ab_Env* ev, ab_Object* object);
  uint32_t CutAllObjects(ab_Env* ev);
  uint32_t CountObjects(ab_Env* ev) const;
  ab_Object* FirstObject(ab_Env* ev);
  ab_Object* NextObject(ab_Env* ev);
  ab_Object* PopObject(ab_Env* ev);
  typedef bool (*ForEachFn)(ab_Object* object, ab_Env* ev, void* closure);
  uint32_t ForEachObject(ab_Env* ev, ForEachFn fn, void* closure);

  bool IsEmpty() const { return mSet_Members.empty(); }
  bool IsNotEmpty() const { return !mSet_Members.empty(); }
  uint32_t GetSeed() const { return mSet_Seed; }
  ab_Object* GetCurrentObject() const { return mSet_Current; }

 private:
  struct Member {
    ab_Object* object;
    uint32_t count;
  };
  using List = std::list<Member>;
  List::iterator Find(const ab_Object* object);
  void RemoveMember(ab_Env* ev, List::iterator it);
  void DropCurrent(ab_Env* ev);
  ab_Object* TakeCurrent(ab_Env* ev);

  List mSet_Members;
  uint32_t mSet_Seed = 0x1F2E3D4C;
  ab_Object* mSet_Current = nullptr;
  List::iterator mSet_Next = mSet_Members.end();
  bool mSet_HasNext = false;
};

// An object bound to a store, with a process-unique id.
class ab_Part : public ab_Object {
 public:
  ab_Part(ab_Env* ev, const ab_Usage& usage, uint32_t partId, ab_Store* store);
  void CloseObject(ab_Env* ev) override;

  void ClosePart(ab_Env* ev);
  ab_Store* GetOpenStore(ab_Env* ev) const;
  ab_Store* GetPartStore() const { return mPart_Store; }
  uint32_t PartId() const { return mPart_Id; }
  bool IsSeed1Current() const;
  bool IsSeed2Current() const;
  bool IsSeed3Current() const;
  bool IsSeed4Current() const;

 protected:
  ab_Store* mPart_Store = nullptr;
  bool mPart_SelfStore = false;  // a store is its own store and holds no count on itself
  uint32_t mPart_Id;
  uint32_t mPart_Seed[4] = {0, 0, 0, 0};
};

// A part with views that it announces changes to.
class ab_Model : public ab_Part {
 public:
  ab_Model(ab_Env* ev, const ab_Usage& usage, uint32_t partId, ab_Store* store);
  void CloseObject(ab_Env* ev) override;

  virtual uint32_t AddView(ab_Env* ev, ab_View* view);
  virtual uint32_t HasView(ab_Env* ev, const ab_View* view) const;
  virtual uint32_t SubView(ab_Env* ev, ab_View* view);
  virtual uint32_t CutView(ab_Env* ev, ab_View* view);
  virtual uint32_t CutAllViews(ab_Env* ev);
  virtual uint32_t CountViews(ab_Env* ev) const;

  void BeginModelFlux(ab_Env* ev);
  void EndModelFlux(ab_Env* ev);
  void ChangeModel(ab_Env* ev, const ab_Change* change);
  void ClosingModel(ab_Env* ev, const ab_Change* change);
  void CloseModel(ab_Env* ev);

 protected:
  ab_ObjectSet mModel_Views{ab_Usage::GetMember()};
};

class ab_View : public ab_Object {
 public:
  ab_View(const ab_Usage& usage, uint32_t interestMask) : ab_Object(usage), mView_Interests(interestMask) {}
  void CloseObject(ab_Env* ev) override;

  virtual void SeeBeginModelFlux(ab_Env* ev, ab_Model* model) = 0;
  virtual void SeeEndModelFlux(ab_Env* ev, ab_Model* model) = 0;
  virtual void SeeChangedModel(ab_Env* ev, ab_Model* model, const ab_Change* change) = 0;
  virtual void SeeClosingModel(ab_Env* ev, ab_Model* model, const ab_Change* change) = 0;

  uint32_t AddModel(ab_Env* ev, ab_Model* m) { return mView_Models.AddObject(ev, m); }
  uint32_t HasModel(ab_Env* ev, const ab_Model* m) const { return mView_Models.HasObject(ev, m); }
  uint32_t SubModel(ab_Env* ev, ab_Model* m) { return mView_Models.SubObject(ev, m); }
  uint32_t CutModel(ab_Env* ev, ab_Model* m) { return mView_Models.CutObject(ev, m); }
  uint32_t CutAllModels(ab_Env* ev) { return mView_Models.CutAllObjects(ev); }
  uint32_t CountModels(ab_Env* ev) const { return mView_Models.CountObjects(ev); }
  uint32_t InterestMask() const { return mView_Interests; }
  void CloseView(ab_Env* ev);

 protected:
  ab_ObjectSet mView_Models{ab_Usage::GetMember()};
  uint32_t mView_Interests;
};

// Change kinds.
enum : uint32_t {
  ab_Change_kAddRow = 0x1,
  ab_Change_kAddMember = 0x80,
  ab_Change_kCutMember = 0x100,
  ab_Change_kPutRow = 0x200,
  ab_Change_kCutRow = 0x2000,
  ab_Change_kAllRows = 0x8000,
  ab_Change_kClosing = 0x10000,
  ab_Change_kKeysChanged = 0x28200,
  ab_StaleRowView_kInterests = 0x1BF85,
};

class ab_Change : public ab_Object {
 public:
  ab_Change(const ab_Usage& usage, const ab_Model* model, uint32_t kinds);
  ab_Change(const ab_Change& other, const ab_Usage& usage);
  ab_Change& operator=(const ab_Change& other);

  uint32_t mChange_Id = 0;
  uint32_t mChange_Kinds = 0;
  uint32_t mChange_ModelId = 0;
  uint32_t mChange_StoreId = 0;
  uint32_t mChange_RowId = 0;
  int32_t mChange_Position = 0;
  int32_t mChange_Count = 0;
  const ab_Object* mChange_Object = nullptr;
  uint32_t mChange_Extra[3] = {0, 0, 0};

 private:
  void CopyFields(const ab_Change& other);
};

// Drops a cached row when its model changes under it.
class ab_StaleRowView : public ab_View {
 public:
  // Takes over the caller's reference to the row.
  ab_StaleRowView(ab_Env* ev, const ab_Usage& usage, ab_Object* row, uint32_t rowId);
  void CloseObject(ab_Env* ev) override;
  void SeeBeginModelFlux(ab_Env* ev, ab_Model* model) override;
  void SeeEndModelFlux(ab_Env* ev, ab_Model* model) override;
  void SeeChangedModel(ab_Env* ev, ab_Model* model, const ab_Change* change) override;
  void SeeClosingModel(ab_Env* ev, ab_Model* model, const ab_Change* change) override;
  void DropRow(ab_Env* ev);
  ab_Object* Row() const { return mStale_Row; }

 private:
  ab_Object* mStale_Row;
  uint32_t mStale_RowId;
};
