/*
 * Exercises how an object's named properties are stored, by changing them through the engine's
 * calls and then inspecting the scope underneath. A scope keeps its names as a list or as a hash,
 * and js_SymbolOps gives the operations for the form in use, so the tests ask for it again at each
 * call. Symbols point at properties, a property counts its names in nrefs, and its value sits in
 * the object's slots at prop->slot. The tests follow these links as names are added, aliased,
 * redefined, removed and cleared.
 */
#include "fixture.h"

namespace {

using ScriptScopes = EngineTest;

// Seven names cross the point where the list becomes a hash; reading all of them back afterwards
// shows that the names from the list form were carried over.
TEST_F(ScriptScopes, SwitchesToHashOnSixthNameAndFindsAll) {
  ScriptObject* o = object();
  const char* names[] = {"a", "b", "c", "d", "e", "f", "g"};
  for (int i = 0; i < 7; ++i) {
    ASSERT_TRUE(
        js_DefineProperty(cx, o, id(names[i]), js_IntValue(i), nullptr, nullptr, SCRIPT_PROP_ENUMERATE, nullptr));
    ScriptScope* scope = js_ObjectScope(o);
    // The names at i = 0 to 4 fit in the list; the sixth, "f" at i = 5, brings the hash.
    EXPECT_EQ(js_ScopeHashed(scope), i >= 5) << "after " << names[i];
  }
  for (int i = 0; i < 7; ++i) {
    ScriptValue v;
    ASSERT_TRUE(js_GetProperty(cx, o, id(names[i]), &v));
    EXPECT_EQ(v, js_IntValue(i));
  }
  ScriptValue rval;
  ASSERT_TRUE(js_NativeDelete(cx, o, id("c"), &rval));
  ScriptObject* holder;
  ScriptScopeProperty* prop;
  // A missing name isn't a failure: the lookup returns true and leaves prop null.
  ASSERT_TRUE(js_NativeLookup(cx, o, id("c"), &holder, &prop));
  EXPECT_EQ(prop, nullptr);
}

// Adds a second symbol for an existing property, then removes the first. The property and its slot
// must survive as long as one name refers to them.
TEST_F(ScriptScopes, AliasKeepsPropertyAliveAfterFirstNameGoes) {
  ScriptObject* o = object();
  ScriptScopeProperty* prop;
  ASSERT_TRUE(js_DefineProperty(cx, o, id("first"), js_IntValue(5), nullptr, nullptr, 0, &prop));
  ScriptScope* scope = js_ObjectScope(o);
  ASSERT_NE(js_SymbolOps(scope)->add(cx, scope, id("alias"), prop), nullptr);
  EXPECT_EQ(prop->nrefs, 2);
  uint32_t slot = prop->slot;
  ASSERT_TRUE(js_SymbolOps(scope)->remove(cx, scope, id("first")));
  EXPECT_EQ(prop->nrefs, 1);
  ScriptValue v;
  ASSERT_TRUE(js_GetProperty(cx, o, id("alias"), &v));
  EXPECT_EQ(v, js_IntValue(5));
  EXPECT_EQ(prop->slot, slot);
}

// A property's names stay in the order given as names come and go, in both
// symbol forms, and the last one left is its only name again.
TEST_F(ScriptScopes, PropertyNamesKeepTheirOrder) {
  // With no other names n0 to n3 stay in the list form; six others plus n0 make seven names, so
  // the same steps run on a hash.
  for (int others : {0, 6}) {
    ScriptObject* o = object();
    // Held by the global object so that it is still reachable when the collector runs below.
    ASSERT_TRUE(js_DefineProperty(cx, global, id("holder"), js_ObjectValue(o), nullptr, nullptr, 0, nullptr));
    for (int i = 0; i < others; ++i)
      ASSERT_TRUE(js_DefineProperty(cx, o, id(("o" + std::to_string(i)).c_str()), js_IntValue(i), nullptr, nullptr,
                                    SCRIPT_PROP_ENUMERATE, nullptr));
    ScriptScopeProperty* prop;
    ASSERT_TRUE(js_DefineProperty(cx, o, id("n0"), js_IntValue(7), nullptr, nullptr, SCRIPT_PROP_ENUMERATE, &prop));
    ScriptScope* scope = js_ObjectScope(o);
    EXPECT_EQ(js_ScopeHashed(scope), others > 0);
    for (const char* n : {"n1", "n2", "n3"}) ASSERT_NE(js_SymbolOps(scope)->add(cx, scope, id(n), prop), nullptr);
    // Walks the property's names by index until null, putting a space after each, which is why the
    // expected texts end in one.
    auto names = [&] {
      std::string out;
      for (unsigned i = 0; ScriptSymbol* sym = js_PropertyName(prop, i); ++i)
        out += js_GetByteForm(js_AtomString(js_IdToAtom(js_SymbolId(sym)))) + std::string(" ");
      return out;
    };
    EXPECT_EQ(names(), "n0 n1 n2 n3 ");
    ASSERT_TRUE(js_SymbolOps(scope)->remove(cx, scope, id("n2")));
    EXPECT_EQ(names(), "n0 n1 n3 ");
    ASSERT_TRUE(js_SymbolOps(scope)->remove(cx, scope, id("n0")));
    EXPECT_EQ(names(), "n1 n3 ");
    // Two names are left here, so the mark stays; it goes when the count falls to one.
    EXPECT_TRUE(prop->aliased);
    ASSERT_TRUE(js_SymbolOps(scope)->remove(cx, scope, id("n1")));
    EXPECT_EQ(names(), "n3 ");
    EXPECT_FALSE(prop->aliased);
    EXPECT_EQ(prop->nrefs, 1);
    // Collecting after the removals checks that the surviving name and value still read back
    // correctly.
    js_RunCollector(cx);
    ScriptValue v;
    ASSERT_TRUE(js_GetProperty(cx, o, id("n3"), &v));
    EXPECT_EQ(v, js_IntValue(7));
  }
}

TEST_F(ScriptScopes, RedefiningRepointsSymbolAndFreesOldSlot) {
  ScriptObject* o = object();
  ScriptScopeProperty *p1, *p2;
  ASSERT_TRUE(js_DefineProperty(cx, o, id("x"), js_IntValue(1), nullptr, nullptr, 0, &p1));
  // Copied now because the redefinition takes this property out of the scope, after which p1 must
  // not be used.
  uint32_t firstSlot = p1->slot;
  ASSERT_TRUE(js_DefineProperty(cx, o, id("x"), js_IntValue(2), nullptr, nullptr, 0, &p2));
  EXPECT_NE(p2->slot, firstSlot);
  // The old slot is reset to void and doesn't keep the value 1.
  EXPECT_EQ(o->slots[firstSlot], SCRIPT_VOID);
  ScriptScope* scope = js_ObjectScope(o);
  int count = 0;
  for (ScriptScopeProperty* p = scope->props; p; p = p->next) ++count;
  EXPECT_EQ(count, 1);
}

TEST_F(ScriptScopes, ClearReleasesEveryPropertyAndItsSlot) {
  ScriptObject* o = object();
  for (const char* n : {"a", "b", "c", "d", "e", "f", "g", "h"})
    ASSERT_TRUE(js_DefineProperty(cx, o, id(n), js_IntValue(1), nullptr, nullptr, 0, nullptr));
  ScriptScope* scope = js_ObjectScope(o);
  // Eight names are past the limit of the list, so clear starts from the hash form and has to
  // bring the scope back to the list.
  EXPECT_EQ(js_SymbolOps(scope), &js_HashSymbolOps);
  js_SymbolOps(scope)->clear(cx, scope);
  EXPECT_EQ(js_SymbolOps(scope), &js_ListSymbolOps);
  EXPECT_EQ(scope->props, nullptr);
  // In an empty list the tail points at the head pointer itself, so the next property appended
  // becomes the first.
  EXPECT_EQ(scope->proptail, &scope->props);
  for (uint32_t i = SCRIPT_SLOT_PRIVATE; i < scope->map.nslots; ++i) EXPECT_EQ(o->slots[i], SCRIPT_VOID);
}

TEST_F(ScriptScopes, FirstFreeSlotDependsOnPrivateSlot) {
  // Static, so the class still exists if the object made from it is finalized after the test body
  // returns.
  static const ScriptClass withPrivate = {
      "P",
      SCRIPT_CLASS_HAS_PRIVATE,
      js_StubPropertyHook,
      js_StubPropertyHook,
      js_StubPropertyHook,
      js_StubPropertyHook,
      js_StubEnumerateHook,
      js_StubResolveHook,
      js_StubConvertHook,
      js_StubFinalizeHook,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
  };
  // The private flag reserves one more slot, moving the first free one from 3 to 4.
  EXPECT_EQ(object()->map->freeslot, 3u);
  EXPECT_EQ(object(nullptr, &withPrivate)->map->freeslot, 4u);
  // An integer id hashes to its own value, and a name's id to the number of its atom.
  EXPECT_EQ(js_PropertyIdHash(js_IntToId(77)), 77u);
  EXPECT_EQ(js_PropertyIdHash(id("length")), rt->atomState.lengthAtom->number);
}

}  // namespace
