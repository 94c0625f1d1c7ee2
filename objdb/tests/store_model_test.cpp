// Objects of several indexed classes against a plain in-memory model:
// random inserts, updates and deletes committed in batches, the file
// reopened, then look-ups, selects and iterators (forwards, backwards, by
// position, restricted) must give the model's answers.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>

#include "objdb/neoclass.h"
#include "objdb/neocoerce.h"
#include "objdb/neoindex.h"
#include "objdb/neoiterator.h"
#include "objdb/neoselect.h"

namespace {
using namespace objdb_test;

// kEmployee is registered below kPerson, while kNote stands apart, so a deep walk over kPerson
// must include employees and leave out notes.
constexpr int32_t kPerson = 40, kEmployee = 41, kNote = 42;
constexpr NeoTag kAge = NeoTag4("age "), kScore = NeoTag4("scor"), kName = NeoTag4("name"), kPayload = NeoTag4("payl");

// One C++ type serves every class id in these tests, with fClass telling them apart. This is why
// the tests can cast any object they get back to Person.
class Person : public CNeoPersist {
 public:
  explicit Person(int32_t cls = kPerson) : fClass(cls) {}
  int32_t classNumber() const override { return fClass; }
  // The 12 bytes are the three four-byte numbers and the 256 is the name buffer. A field added to
  // readFields and writeFields has to be counted here as well.
  int32_t storedSize(const CNeoFormat* format) const override { return CNeoPersist::storedSize(format) + 12 + 256; }
  void readFields(CNeoStream* stream, NeoTag tag) override {
    CNeoPersist::readFields(stream, tag);
    // The fields are read in the order writeFields puts them out, after those of the base class.
    // Change both methods together.
    age = stream->readLong(kAge);
    score = stream->readULong(kScore);
    payload = stream->readLong(kPayload);
    stream->readPString(name, 256, kName);
  }
  void writeFields(CNeoStream* stream, NeoTag tag) override {
    CNeoPersist::writeFields(stream, tag);
    stream->writeLong(age, kAge);
    stream->writeULong(score, kScore);
    stream->writeLong(payload, kPayload);
    stream->writePString(name, 256, kName);
  }
  bool valueByTag(NeoTag tag, NeoTag type, void* out) override {
    // NeoCoerceValue answers 0 on success, which is turned into true here. The source type must
    // match the member: score is unsigned, age and payload are signed.
    if (tag == kAge) return NeoCoerceValue(&age, kNeoTypeLong, out, type) == 0;
    if (tag == kScore) return NeoCoerceValue(&score, kNeoTypeULong, out, type) == 0;
    if (tag == kPayload) return NeoCoerceValue(&payload, kNeoTypeLong, out, type) == 0;
    // The name is offered in two forms: copied out as text, or as a pointer into this object,
    // which is good only while the object lives. Any other type requested for it falls through to
    // the base class.
    if (tag == kName && type == kNeoTypeName) {
      NeoFillText(out, name);
      return true;
    }
    if (tag == kName && type == kNeoTypeStrPtr) {
      *static_cast<const char**>(out) = name;
      return true;
    }
    return CNeoPersist::valueByTag(tag, type, out);
  }
  int32_t fClass;
  int32_t age = 0;
  uint32_t score = 0;
  int32_t payload = 0;
  char name[256] = {};
};

CNeoPersist* MakePerson() { return new Person(kPerson); }
CNeoPersist* MakeEmployee() { return new Person(kEmployee); }
CNeoPersist* MakeNote() { return new Person(kNote); }

void RegisterClasses() {
  NeoKitSetUp();
  if (CNeoMetaClass::isRegistered(kPerson)) return;
  auto* person = new CNeoMetaClass(kPerson, 1, "Person", MakePerson);
  person->addIndex(kNeoLongIndexClass, kAge, kPerson, false);
  person->addIndex(kNeoNativeStringIndexClass, kName, kPerson, false);
  auto* employee = new CNeoMetaClass(kEmployee, kPerson, "Employee", MakeEmployee);
  // Employees own their indexes instead of sharing those of kPerson. A deep walk thus goes through
  // one class after the other, which is the order Expect() builds.
  employee->addIndex(kNeoLongIndexClass, kAge, kEmployee, false);
  employee->addIndex(kNeoNativeStringIndexClass, kName, kEmployee, false);
  auto* note = new CNeoMetaClass(kNote, 1, "Note", MakeNote);
  // Notes are indexed by score only and people by age and name only. No class indexes payload, so
  // a select on it has no index to use.
  note->addIndex(kNeoULongIndexClass, kScore, kNote, false);
}

struct Rec {
  int32_t cls;
  int32_t age;
  uint32_t score;
  int32_t payload;
  std::string name;
};
using Model = std::map<NeoID, Rec>;

// The direction is already set in the iterator, so the flag is ignored. The limit below stops a
// walk that never ends.
std::vector<NeoID> Walk(CNeoIndexIterator& it, bool) {
  std::vector<NeoID> ids;
  for (CNeoPersist* o = it.firstObject(); o; o = it.nextObject()) {
    ids.push_back(o->getID());
    o->release();
    if (ids.size() > 100000) break;
  }
  return ids;
}

// What a walk over cls (deep) ordered by key() and restricted by keep()
// must give.
template <class Key, class Keep>
std::vector<NeoID> Expect(const Model& model, std::vector<int32_t> classes, Key key, Keep keep, bool forward) {
  // A backward walk is the exact reverse of the forward one, so the class order is turned round as
  // well as the entries within each class. If people give ids 5, 3 and employees give 9, forward
  // is 5, 3, 9 and backward is 9, 3, 5.
  if (!forward) std::reverse(classes.begin(), classes.end());
  std::vector<NeoID> out;
  for (int32_t c : classes) {
    // Pairing the key with the id makes equal keys sort by id, the order expected among duplicates
    // in an index.
    std::vector<std::pair<decltype(key(Rec{})), NeoID>> v;
    for (const auto& [id, r] : model)
      if (r.cls == c && keep(r)) v.push_back({key(r), id});
    std::sort(v.begin(), v.end());
    if (!forward) std::reverse(v.begin(), v.end());
    for (auto& p : v) out.push_back(p.second);
  }
  return out;
}

class StoreModel : public ::testing::Test {
 protected:
  void SetUp() override { RegisterClasses(); }
  TempDir dir{"odb"};
};

TEST_F(StoreModel, RandomChangesAgreeWithModelAfterReopen) {
  const std::string path = dir / "model";
  std::mt19937 rng(20261221);
  Model model;
  // Kit format 1175 keeps per-child counts, so positions can be sought.
  CNeoDatabase* db = CreateDatabase(path, 1175);
  // Eight names with five digits give only 40 different strings, so the name index gets many
  // duplicates.
  auto names = [&](std::mt19937& r) {
    static const char* const kNames[] = {"ann", "bob", "Cid", "dee", "eve", "fay", "gus", "hal"};
    return std::string(kNames[r() % 8]) + std::to_string(r() % 5);
  };
  for (int batch = 0; batch < 12; ++batch) {
    for (int op = 0; op < 250; ++op) {
      const unsigned pick = rng() % 10;
      // Of ten picks, 0 to 4 insert, 5 and 6 change the payload, 7 changes keys, and 8 and 9
      // delete. Below 20 objects everything becomes an insert, which also keeps the modulo by
      // model.size() further down from dividing by zero.
      if (pick < 5 || model.size() < 20) {
        const int32_t cls = std::array<int32_t, 3>{kPerson, kEmployee, kNote}[rng() % 3];
        auto* p = new Person(cls);
        // Ages run from -10 to 49, so signed ordering is exercised.
        p->age = static_cast<int32_t>(rng() % 60) - 10;
        // Half the scores span the full 32 bits, including values with the top bit set; the other
        // half lie below 50 and repeat often.
        p->score = rng() % 2 ? static_cast<uint32_t>(rng()) : static_cast<uint32_t>(rng() % 50);
        p->payload = static_cast<int32_t>(rng() % 7);
        std::strcpy(p->name, names(rng).c_str());
        db->insertObject(p);
        model[p->getID()] = {cls, p->age, p->score, p->payload, p->name};
        p->release();
        continue;
      }
      auto it = model.begin();
      std::advance(it, static_cast<long>(rng() % model.size()));
      const NeoID id = it->first;
      // The lookup names the exact class with the deep flag off, so an object filed under the
      // wrong class would not be found.
      CNeoPersist* o = db->lookupObject(it->second.cls, id, false);
      ASSERT_NE(o, nullptr) << id;
      auto* p = static_cast<Person*>(o);
      if (pick < 7) {
        // A field no index holds.
        p->payload = static_cast<int32_t>(rng() % 7);
        NeoProtected(db, [&] { p->noteChange(kNeoChanged); });
        it->second.payload = p->payload;
      } else if (pick < 8) {
        // A key changes: out of the indexes, change, back in.
        db->removeObject(p);
        p->age = static_cast<int32_t>(rng() % 60) - 10;
        std::strcpy(p->name, names(rng).c_str());
        db->insertObject(p);
        // The model entry stays under its old id, so this relies on the object keeping its id
        // through removal and reinsertion.
        it->second.age = p->age;
        it->second.name = p->name;
      } else {
        db->removeObject(p);
        model.erase(it);
      }
      // The reference from lookupObject is given back on every path, including after a delete,
      // where only the database's hold has gone.
      p->release();
    }
    ASSERT_EQ(db->commit(), 0);
    // Reopening halfway makes the last six batches work on objects and indexes loaded from the
    // file, not just on those built in memory.
    if (batch == 5) {
      CloseDatabase(db);
      db = OpenDatabase(path);
    }
  }
  CloseDatabase(db);
  // Starting from 1 means a result that was never set fails the check below.
  int32_t result = 1;
  db = OpenDatabase(path, &result);
  ASSERT_EQ(result, 0);

  auto count = [&](int32_t cls) {
    return static_cast<int32_t>(
        std::count_if(model.begin(), model.end(), [&](auto& kv) { return kv.second.cls == cls; }));
  };
  EXPECT_EQ(db->objectCount(kPerson, false), count(kPerson));
  EXPECT_EQ(db->objectCount(kPerson, true), count(kPerson) + count(kEmployee));
  EXPECT_EQ(db->objectCount(kNote, true), count(kNote));

  // Every object by id, and ids that are gone.
  for (const auto& [id, r] : model) {
    // A deep lookup through kPerson must find employees too but refuse a note, even though the id
    // exists. Notes are then fetched under their own class.
    CNeoPersist* o = db->lookupObject(kPerson, id, true);
    if (r.cls == kNote) {
      EXPECT_EQ(o, nullptr);
      o = db->lookupObject(kNote, id, true);
    }
    ASSERT_NE(o, nullptr) << id;
    auto* p = static_cast<Person*>(o);
    EXPECT_EQ(p->classNumber(), r.cls);
    EXPECT_EQ(p->age, r.age);
    EXPECT_EQ(p->score, r.score);
    EXPECT_EQ(p->payload, r.payload);
    EXPECT_EQ(std::string(p->name), r.name);
    o->release();
  }
  // These low ids include ones deleted during the run. Ids still in the model are skipped,
  // whatever their class.
  for (NeoID id = 1; id < 200; ++id)
    if (!model.count(id)) {
      EXPECT_EQ(db->lookupObject(kPerson, id, true), nullptr) << id;
    }

  // The base class comes first because Expect() takes the list as the forward walking order.
  const std::vector<int32_t> people = {kPerson, kEmployee};
  // A constant key leaves the id as the only thing to sort by, which gives the order of a walk
  // that follows no value index.
  auto byId = [](const Rec&) { return 0; };
  auto all = [](const Rec&) { return true; };
  for (bool forward : {true, false}) {
    CNeoIndexIterator plain(db, kPerson, nullptr, true, forward);
    EXPECT_EQ(Walk(plain, forward), Expect(model, people, byId, all, forward)) << forward;

    CNeoLongSelect atLeast(kAge, 20);
    // Operator 6 is checked against >= in the model, here and for the scores below.
    atLeast.setOperator(6);
    CNeoIndexIterator older(db, kPerson, &atLeast, true, forward);
    EXPECT_EQ(Walk(older, forward), Expect(
                                        model, people, [](const Rec& r) { return r.age; },
                                        [](const Rec& r) { return r.age >= 20; }, forward));

    // Both ends are included, and the range crosses zero, so negative ages must sort before
    // positive ones.
    CNeoRangeSelect range(new CNeoLongSelect(kAge, -3), new CNeoLongSelect(kAge, 4));
    CNeoIndexIterator inRange(db, kPerson, &range, true, forward);
    EXPECT_EQ(Walk(inRange, forward), Expect(
                                          model, people, [](const Rec& r) { return r.age; },
                                          [](const Rec& r) { return r.age >= -3 && r.age <= 4; }, forward));

    CNeoNativeStringSelect named(kName, "bob2");
    // The deep flag is off, so employees named bob2 must not appear. All matches share one key and
    // therefore come in id order.
    CNeoIndexIterator byName(db, kPerson, &named, false, forward);
    EXPECT_EQ(Walk(byName, forward),
              Expect(
                  model, {kPerson}, byId, [](const Rec& r) { return r.name == "bob2"; }, forward));

    // With no index on payload, the select can only filter objects as they are walked, so the
    // expected order is by id.
    CNeoLongSelect payload(kPayload, 3);
    CNeoIndexIterator scanned(db, kPerson, &payload, true, forward);
    EXPECT_EQ(Walk(scanned, forward), Expect(
                                          model, people, byId, [](const Rec& r) { return r.payload == 3; }, forward));

    // The bound is the lowest value with the top bit set. Compared as signed numbers, these scores
    // would be negative and sort before the small ones.
    CNeoUnsignedLongSelect bigScore(kScore, 0x80000000u);
    bigScore.setOperator(6);
    CNeoIndexIterator scores(db, kNote, &bigScore, true, forward);
    EXPECT_EQ(Walk(scores, forward), Expect(
                                         model, {kNote}, [](const Rec& r) { return r.score; },
                                         [](const Rec& r) { return r.score >= 0x80000000u; }, forward));
  }

  // By position over the notes' id index.
  std::vector<NeoID> notes = Expect(model, {kNote}, byId, all, true);
  CNeoIndexIterator positions(db, kNote, nullptr, false, true);
  // The iterator is placed on its index before entries are counted or positions sought.
  positions.rewind();
  EXPECT_EQ(positions.countEntries(), notes.size());
  for (size_t n = 0; n < notes.size(); n += 7) {
    // Positions count from zero in walking order, so position n must hold the same id as notes[n].
    positions.seekIndex(static_cast<uint32_t>(n));
    CNeoPersist* o = positions.objectAtCursor();
    ASSERT_NE(o, nullptr) << n;
    EXPECT_EQ(o->getID(), notes[n]);
    o->release();
  }
  // Beyond the last entry the cursor lands on the last one.
  if (!notes.empty()) {
    positions.seekIndex(static_cast<uint32_t>(notes.size() + 3));
    CNeoPersist* o = positions.objectAtCursor();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->getID(), notes.back());
    o->release();
  }

  // findObject answers the first match.
  CNeoLongSelect age5(kAge, 5);
  // Only whether this list is empty matters. When there are matches, the age of the object found
  // is checked, not which of them it is.
  const std::vector<NeoID> fives = Expect(
      model, people, byId, [](const Rec& r) { return r.age == 5; }, true);
  CNeoPersist* first = db->findObject(kPerson, &age5, true);
  if (fives.empty()) {
    EXPECT_EQ(first, nullptr);
  } else {
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(static_cast<Person*>(first)->age, 5);
    first->release();
  }
  CloseDatabase(db);
}

}  // namespace

namespace {

// Removing the object under the cursor moves the walk on to the next one.
TEST_F(StoreModel, RemovingThroughTheIteratorKeepsTheWalk) {
  CNeoDatabase* db = CreateDatabase(dir / "remove", 1175);
  std::map<NeoID, int32_t> ages;
  for (int i = 0; i < 300; ++i) {
    auto* p = new Person(kNote);
    // As 37 and 101 share no factor, each run of 101 objects takes every score from 0 to 100 once.
    // Over 300 objects a score comes two or three times, so removals also happen among equal keys.
    p->score = static_cast<uint32_t>((i * 37) % 101);
    db->insertObject(p);
    ages[p->getID()] = static_cast<int32_t>(p->score);
    p->release();
  }
  ASSERT_EQ(db->commit(), 0);
  CNeoUnsignedLongSelect low(kScore, 50);
  low.setOperator(3);  // at most 50
  std::vector<std::pair<uint32_t, NeoID>> kept;
  {
    CNeoIndexIterator it(db, kNote, &low, false, true);
    int n = 0;
    std::set<NeoID> met;
    // The loop header has no step because each branch moves on in its own way: a removal already
    // brings up the next object, while a kept one needs nextObject().
    for (CNeoPersist* o = it.firstObject(); o;) {
      auto* p = static_cast<Person*>(o);
      met.insert(p->getID());
      // The first, third, fifth and so on are dropped, leaving those at odd zero-based positions.
      // The expected list is picked by the same rule.
      const bool drop = n++ % 2 == 0;
      if (!drop) kept.push_back({p->score, p->getID()});
      o->release();
      if (drop) {
        // The cursor stands on the object that took the place; past the
        // range that is the one before, already met.
        it.removeAtCursor();
        o = it.objectAtCursor();
        if (o && met.count(o->getID())) {
          o->release();
          o = it.nextObject();
        }
      } else {
        o = it.nextObject();
      }
    }
  }
  ASSERT_EQ(db->commit(), 0);
  std::vector<std::pair<uint32_t, NeoID>> all;
  for (auto& [id, s] : ages)
    if (s <= 50) all.push_back({static_cast<uint32_t>(s), id});
  // Sorting by score and then id reproduces the index order, without which picking every second
  // entry would select other objects than the walk did.
  std::sort(all.begin(), all.end());
  std::vector<std::pair<uint32_t, NeoID>> want;
  for (size_t i = 0; i < all.size(); ++i)
    if (i % 2 == 1) want.push_back(all[i]);
  EXPECT_EQ(kept, want);
  // The division rounds up because the first object is always dropped. Here 152 objects score at
  // most 50, so 76 go and 224 remain.
  EXPECT_EQ(db->objectCount(kNote, false), static_cast<int32_t>(300 - (all.size() + 1) / 2));
  // A new iterator after the commit checks what is left in the index, independently of the cursor
  // that made the removals.
  CNeoIndexIterator again(db, kNote, &low, false, true);
  std::vector<std::pair<uint32_t, NeoID>> left;
  for (CNeoPersist* o = again.firstObject(); o; o = again.nextObject()) {
    left.push_back({static_cast<Person*>(o)->score, o->getID()});
    o->release();
  }
  EXPECT_EQ(left, want);
  CloseDatabase(db);
}

// A forward walk stepped back from its first entry stays there.
TEST_F(StoreModel, SteppingBackFromTheFirstEntry) {
  CNeoDatabase* db = CreateDatabase(dir / "edges");
  for (int i = 0; i < 40; ++i) {
    auto* p = new Person(kNote);
    p->score = static_cast<uint32_t>(i);
    db->insertObject(p);
    p->release();
  }
  CNeoIndexIterator it(db, kNote, nullptr, false, true);
  CNeoPersist* first = it.firstObject();
  ASSERT_NE(first, nullptr);
  // Stepping back gives no object and leaves the cursor ahead of the first entry, so the next step
  // forward must return that first entry, not the second.
  EXPECT_EQ(it.previousObject(), nullptr);
  EXPECT_EQ(it.state(), 2);
  EXPECT_EQ(it.objectAtCursor(), nullptr);
  CNeoPersist* again = it.nextObject();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->getID(), first->getID());
  // The first object is held until here so that its id can still be compared after the cursor has
  // moved.
  first->release();
  again->release();
  CloseDatabase(db);
}

}  // namespace

namespace {

constexpr int32_t kLate = 48;
CNeoPersist* MakeLate() { return new Person(kLate); }

// An index declared after objects were stored is built by reconciling, and
// one no longer declared is dropped.
TEST_F(StoreModel, ReconcilingBuildsAndDropsIndexes) {
  // The metaclass outlives the test, so a repeated run in the same process takes the one already
  // registered instead of adding a second.
  CNeoMetaClass* meta = CNeoMetaClass::forClassID(kLate);
  if (!meta) meta = new CNeoMetaClass(kLate, 1, "Late", MakeLate);
  const std::string path = dir / "late";
  std::vector<std::pair<uint32_t, NeoID>> want;
  {
    CNeoDatabase* db = CreateDatabase(path);
    for (int i = 0; i < 200; ++i) {
      auto* p = new Person(kLate);
      // Since 7919 and 1000 share no factor, the 200 scores all differ: 0, 919, 838, 757 and so
      // on. The order by score is then fully determined.
      p->score = static_cast<uint32_t>((i * 7919) % 1000);
      db->insertObject(p);
      if (p->score >= 500) want.push_back({p->score, p->getID()});
      p->release();
    }
    ASSERT_EQ(db->commit(), 0);
    // At this point neither the class declaration nor the stored database has an index on the
    // score.
    EXPECT_FALSE(db->classHasIndexOn(kLate, kScore));
    CloseDatabase(db);
  }
  std::sort(want.begin(), want.end());
  // The declaration changes while the database is closed, so the file holds 200 objects that were
  // stored without this index.
  meta->addIndex(kNeoULongIndexClass, kScore, kLate, false);
  {
    CNeoDatabase* db = OpenDatabase(path);
    // Reconciling compares the declared indexes with the stored ones. The commit, close and reopen
    // that follow make the later checks read the new index from the file.
    db->reconcileIndexes();
    ASSERT_EQ(db->commit(), 0);
    CloseDatabase(db);
  }
  CNeoDatabase* db = OpenDatabase(path);
  EXPECT_TRUE(db->classHasIndexOn(kLate, kScore));
  CNeoUnsignedLongSelect high(kScore, 500);
  high.setOperator(6);
  CNeoIndexIterator it(db, kLate, &high, false, true);
  // The iterator picks its index only when it is first placed, so it reports 0 until firstObject()
  // has run.
  EXPECT_EQ(it.indexClass(), 0);  // not placed yet
  std::vector<std::pair<uint32_t, NeoID>> got;
  for (CNeoPersist* o = it.firstObject(); o; o = it.nextObject()) {
    got.push_back({static_cast<Person*>(o)->score, o->getID()});
    o->release();
  }
  // This shows that the walk used the new index. A plain scan could return the right objects too,
  // so the results alone would not prove it.
  EXPECT_EQ(it.indexClass(), kNeoULongIndexClass);
  EXPECT_EQ(got, want);
  // Withdrawing the declaration also leaves the shared metaclass as it began, so a repeated run
  // again starts without the index.
  meta->removeIndex(kNeoULongIndexClass, kScore, false);
  db->reconcileIndexes();
  EXPECT_FALSE(db->classHasIndexOn(kLate, kScore));
  // Dropping an index must leave the objects themselves in place.
  EXPECT_EQ(db->objectCount(kLate, false), 200);
  CloseDatabase(db);
}

}  // namespace
