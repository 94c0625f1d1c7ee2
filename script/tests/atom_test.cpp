/*
 * Checks that equal text, numbers and values intern to one atom, that a collection drops unpinned
 * atoms from the runtime's table, and that a list of literals turns into a map by index. Identity
 * is tested by comparing atom pointers. The list tests follow one path: js_AtomListAdd hands out
 * indexes, js_AtomListToMap fills a vector from the entries, and js_AtomMapFree releases it once
 * it has been read.
 */
#include <cmath>
#include <limits>

#include "fixture.h"

namespace {

using ScriptAtoms = EngineTest;

TEST_F(ScriptAtoms, SameTextSameAtomAndSecondBufferFreed) {
  ScriptAtom* a = atom("hello");
  ScriptAtom* b = atom("hello");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  ScriptChar units[] = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(js_AtomForChars(cx, units, 5, 0), a);
  // The atom must keep its own characters: units is a stack array that ends with this test, so an
  // atom pointing into it would dangle.
  EXPECT_NE(js_AtomString(a)->chars, units);
  EXPECT_NE(atom("hellO"), a);
  EXPECT_EQ(js_AtomForString(cx, js_AtomString(a), 0), a);
}

TEST_F(ScriptAtoms, DoublesInternByValue) {
  double nan1 = std::numeric_limits<double>::quiet_NaN();
  // The two NaNs differ in their bits, and a NaN is unequal even to itself, so neither a bitwise
  // lookup nor a plain == would bring both to one atom.
  double nan2 = -std::numeric_limits<double>::signaling_NaN();
  EXPECT_EQ(js_AtomForDouble(cx, nan1, 0), js_AtomForDouble(cx, nan2, 0));
  EXPECT_EQ(js_AtomForDouble(cx, 0.5, 0), js_AtomForDouble(cx, 0.5, 0));
  EXPECT_EQ(js_AtomForDouble(cx, 0.0, 0), js_AtomForDouble(cx, -0.0, 0));
  EXPECT_NE(js_AtomForDouble(cx, 0.5, 0), js_AtomForDouble(cx, 0.25, 0));
  EXPECT_EQ(js_AtomForInt(cx, 7, 0), js_AtomForValue(cx, js_IntValue(7), 0));
  EXPECT_EQ(js_AtomForBoolean(cx, true, 0), js_AtomForValue(cx, SCRIPT_TRUE, 0));
  EXPECT_EQ(js_AtomForValue(cx, SCRIPT_VOID, 0), js_AtomForValue(cx, SCRIPT_VOID, 0));
  // The integer becomes text first, so it meets the string atom.
  EXPECT_EQ(js_AtomForValueString(cx, js_IntValue(12)), atom("12"));
}

TEST_F(ScriptAtoms, WellKnownAtomsArePinned) {
  ScriptAtomState& as = rt->atomState;
  EXPECT_EQ(as.classPrototypeAtom, atom("prototype"));
  EXPECT_EQ(as.typeAtoms[SCRIPT_TYPE_FUNCTION], atom("function"));
  EXPECT_TRUE(as.toStringAtom->flags & SCRIPT_ATOM_PINNED);
  EXPECT_EQ(as.typeAtoms[0]->kwindex, SCRIPT_ATOM_NOKEYWORD);
}

TEST_F(ScriptAtoms, UnpinnedAtomsDieAndPinnedOnesSurviveCollection) {
  js_ForceCollect(cx);  // earlier lookups left unpinned atoms behind
  ScriptAtom* keep = js_AtomForBytes(cx, "kept", 4, SCRIPT_ATOM_PINNED);
  ASSERT_NE(atom("temporary"), nullptr);
  // Both atoms are in the table by now, so the drop of exactly one checked below is the unpinned
  // one going.
  uint32_t before = rt->atomState.table->nentries;
  uint32_t n0 = rt->gcNumber;
  js_ForceCollect(cx);
  EXPECT_EQ(rt->gcNumber, n0 + 1);
  EXPECT_EQ(rt->atomState.table->nentries, before - 1);
  // Looked up after the count, because interning a lost atom again would add an entry.
  EXPECT_EQ(atom("kept"), keep);
}

TEST_F(ScriptAtoms, LiteralListLimits) {
  const struct {
    unsigned count;
    bool ok;
  } cases[] = {{0, true}, {3, true}, {65535, true}, {65536, false}};
  for (const auto& c : cases) {
    ScriptAtomList list{};
    ScriptAtom* a = atom("x");
    // The limit counts entries, not distinct atoms; fake the count after
    // one real entry to keep the test quick.
    if (c.count) {
      ASSERT_NE(js_AtomListAdd(cx, &list, a), nullptr);
      list.count = c.count;
      // The one real entry sits at index 0, the only slot read below; with a count of 65535 the
      // other 65534 slots have no entry behind them.
      list.list->index = 0;
    }
    ScriptAtomMap map{nullptr, 0};
    reportedMessages().clear();
    ScriptAtomMap out{};
    bool ok = js_AtomListToMap(cx, &out, &list);
    EXPECT_EQ(ok, c.ok) << c.count;
    if (!c.ok) {
      EXPECT_EQ(lastMessage(), "too many literals");
    }
    if (ok) {
      EXPECT_EQ(out.length, c.count);
      if (c.count) {
        EXPECT_EQ(out.vector[0], a);
      }
      js_AtomMapFree(cx, &out);
    }
    (void)map;
    js_ArenaPoolDestroy(&cx->tempPool);
  }
}

TEST_F(ScriptAtoms, ListKeepsOneEntryPerAtomAndMapsByIndex) {
  ScriptAtomList list{};
  ScriptAtom* a = atom("a");
  ScriptAtom* b = atom("b");
  ScriptAtom* c = atom("c");
  js_AtomListAdd(cx, &list, a);
  js_AtomListAdd(cx, &list, b);
  js_AtomListAdd(cx, &list, c);
  ScriptAtomListElement* again = js_AtomListAdd(cx, &list, a);
  EXPECT_EQ(again->index, 0u);
  EXPECT_EQ(again->atom, a);
  EXPECT_EQ(list.count, 3u);
  ScriptAtomMap map{};
  ASSERT_TRUE(js_AtomListToMap(cx, &map, &list));
  // The conversion empties the list, so the count of 3 had to be read before it.
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(js_AtomAt(cx, &map, 1), b);
  EXPECT_EQ(js_AtomAt(cx, &map, 3), nullptr);
  EXPECT_EQ(lastMessage(), "internal error: no index for atom 3");
  js_AtomMapFree(cx, &map);
}

// Many distinct literals: each keeps the index of its first add, repeats
// find it again, and the map lists them in that order (the old linear list
// took minutes for this).
TEST_F(ScriptAtoms, ListOfManyLiteralsStaysInOrder) {
  constexpr unsigned kCount = 60000;
  std::vector<ScriptAtom*> atoms;
  for (unsigned i = 0; i < kCount; ++i) atoms.push_back(js_AtomForInt(cx, int32_t(i) * 7 + 100000, 0));
  ScriptAtomList list{};
  // Round 0 gives each atom its index; round 1 must find the same index again without raising the
  // count.
  for (unsigned round = 0; round < 2; ++round)
    for (unsigned i = 0; i < kCount; ++i) {
      ScriptAtomListElement* e = js_AtomListAdd(cx, &list, atoms[i]);
      ASSERT_NE(e, nullptr);
      ASSERT_EQ(e->index, i);
    }
  EXPECT_EQ(list.count, kCount);
  ScriptAtomMap map{};
  ASSERT_TRUE(js_AtomListToMap(cx, &map, &list));
  for (unsigned i = 0; i < kCount; i += 997) EXPECT_EQ(js_AtomAt(cx, &map, long(i)), atoms[i]);
  js_AtomMapFree(cx, &map);
}

}  // namespace
