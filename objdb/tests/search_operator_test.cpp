// Class searches with every operator of a key select on an indexed field:
// each matching object once, whichever side of the key it lies on.
#include <gtest/gtest.h>
#include "objdb/tests/objdb_test_util.h"

#include <set>

#include "objdb/neoclass.h"
#include "objdb/neocoerce.h"
#include "objdb/neoindex.h"
#include "objdb/neoselect.h"

namespace {
using namespace objdb_test;

constexpr int32_t kKeyedClass = 100;
constexpr NeoTag kValue = NeoTag4("valu");

class Valued : public TestRecord {
 public:
  int32_t classNumber() const override { return kKeyedClass; }
  // Answers the indexed tag from the record's own field and leaves the others to the base. The
  // signed copy matches the long type that the coercion is told to read.
  bool valueByTag(NeoTag tag, NeoTag type, void* out) override {
    if (tag == kValue) {
      const int32_t v = static_cast<int32_t>(value);
      return NeoCoerceValue(&v, kNeoTypeLong, out, type) == 0;
    }
    return TestRecord::valueByTag(tag, type, out);
  }
};

TEST(SearchOperators, EveryOperatorFindsEachMatchOnce) {
  NeoKitSetUp();
  // Registration outlives a single test, so the check keeps a repeated run from replacing the
  // class.
  if (!CNeoMetaClass::isRegistered(kKeyedClass)) {
    auto* meta = new CNeoMetaClass(kKeyedClass, 1, "Valued", [] { return static_cast<CNeoPersist*>(new Valued); });
    meta->addIndex(kNeoLongIndexClass, kValue, kKeyedClass, false);
  }
  TempDir dir("odbsearchop");
  CNeoDatabase* db = CreateDatabase(dir / "ops.db", 1175);
  NeoMakeDatabaseCurrent(db);
  // Several leaves of every value.
  for (int i = 0; i < 300; ++i) {
    auto* t = new Valued;
    // Since 7 and 10 share no factor, ten consecutive steps hit each value from 0 to 9 once, in
    // scattered order. 300 objects give 30 per value.
    t->value = static_cast<uint32_t>((i * 7) % 10);
    db->insertObject(t);
    t->release();
  }
  ASSERT_EQ(db->commit(), 0);
  for (uint32_t op = 1; op <= 7; ++op) {
    CNeoLongSelect select(kValue, 5);
    select.setOperator(op);
    NeoPtrList list;
    NeoSearchClasses(kKeyedClass, &select, false, nullptr, &list, -1);
    std::set<NeoID> got;
    for (int32_t k = 0; k < list.count(); ++k) {
      auto* o = static_cast<Valued*>(list.item(k));
      // The operator is a bit set: 1 below the key, 2 equal, 4 above.
      const uint32_t bit = o->value < 5 ? 1 : o->value == 5 ? 2 : 4;
      EXPECT_NE(op & bit, 0u) << "op " << op << " value " << o->value;
      got.insert(o->getID());
      o->release();
    }
    const int per = 30;  // objects of each value
    // Operator 5 wants 30 * (5 + 4) = 270. The set shows missing objects, the list count repeated
    // ones.
    const int want = per * ((op & 1 ? 5 : 0) + (op & 2 ? 1 : 0) + (op & 4 ? 4 : 0));
    EXPECT_EQ(static_cast<int>(got.size()), want) << "op " << op;
    EXPECT_EQ(list.count(), want) << "op " << op;
  }
  CloseDatabase(db);
}

}  // namespace
