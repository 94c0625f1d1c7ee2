/*
 * Checks how script objects store, find and convert properties, first by calling the engine's C++
 * functions directly and then by running small scripts against expected output. The direct tests
 * build short prototype chains, define properties with native hooks, and read the effect back
 * through gets, lookups, property records or slots. The hooks report through globals in this file,
 * so a test that counts or compares calls resets the global just before the step it measures. Name
 * lookups go through a property cache on the runtime, and several tests read its miss counter to
 * tell a cached answer from a fresh search.
 */
#include "fixture.h"

namespace {

using ScriptObjects = EngineTest;

// Holds the object the last recordingGetter call was given. The test clears it before the get it
// checks, so a match can come only from that get.
ScriptObject* gGetterSaw = nullptr;
// Counts countingSetter calls since a test last zeroed it.
int gSetterCalls = 0;

// Replaces the result with 99 whatever value is stored. The property that uses it is defined with
// 1, so reading 99 proves the getter ran and its result was kept.
bool recordingGetter(ScriptContext*, ScriptObject* obj, ScriptValue, ScriptValue* vp) {
  gGetterSaw = obj;
  *vp = js_IntValue(99);
  return true;
}

// Leaves the value alone and only counts, so the assigned value goes on to be stored unchanged.
bool countingSetter(ScriptContext*, ScriptObject*, ScriptValue, ScriptValue*) {
  ++gSetterCalls;
  return true;
}

// The chain is child, then parent, then grand, with one property on each of the two upper objects.
// A getter found on grand must still be called with child, the object the get started from, so
// that inherited getters can work on the instance.
TEST_F(ScriptObjects, LookupAlongPrototypeChainRunsGetterOnAskedObject) {
  ScriptObject* grand = object();
  ScriptObject* parent = object(grand);
  ScriptObject* child = object(parent);
  ASSERT_TRUE(js_DefineProperty(cx, grand, id("g"), js_IntValue(1), recordingGetter, nullptr, 0, nullptr));
  ASSERT_TRUE(js_DefineProperty(cx, parent, id("p"), js_IntValue(2), nullptr, nullptr, 0, nullptr));
  ScriptValue v;
  ASSERT_TRUE(js_GetProperty(cx, child, id("p"), &v));
  EXPECT_EQ(v, js_IntValue(2));
  gGetterSaw = nullptr;
  ASSERT_TRUE(js_GetProperty(cx, child, id("g"), &v));
  EXPECT_EQ(v, js_IntValue(99));
  EXPECT_EQ(gGetterSaw, child);
  // A name found nowhere on the chain is not an error: the call succeeds and gives SCRIPT_VOID.
  ASSERT_TRUE(js_GetProperty(cx, child, id("missing"), &v));
  EXPECT_EQ(v, SCRIPT_VOID);
  ScriptObject* holder;
  ScriptScopeProperty* prop;
  // Lookup, unlike the getter call, names the object that has the property, so here the holder is
  // grand and not child.
  ASSERT_TRUE(js_NativeLookup(cx, child, id("g"), &holder, &prop));
  EXPECT_EQ(holder, grand);
}

// Assigning to a property that only the prototype has creates a new one on the object itself. The
// new property takes over the setter and attributes of the inherited one, while the prototype
// keeps its own value: 1 stays on proto and 2 lands on o.
TEST_F(ScriptObjects, SettingInheritedPropertyMakesOwnCopyWithProtoAccessors) {
  ScriptObject* proto = object();
  ScriptObject* o = object(proto);
  ScriptScopeProperty* protoProp;
  ASSERT_TRUE(js_DefineProperty(cx, proto, id("x"), js_IntValue(1), nullptr, countingSetter, SCRIPT_PROP_ENUMERATE,
                                &protoProp));
  // Zeroed after the definition so that the count covers the assignment alone.
  gSetterCalls = 0;
  ScriptValue v = js_IntValue(2);
  ASSERT_TRUE(js_SetProperty(cx, o, id("x"), &v));
  EXPECT_EQ(gSetterCalls, 1);
  // The assignment must leave o with its own scope, because a property added to one in common with
  // proto would change proto as well.
  EXPECT_TRUE(js_OwnsScope(o));
  ScriptObject* holder;
  ScriptScopeProperty* prop;
  ASSERT_TRUE(js_NativeLookup(cx, o, id("x"), &holder, &prop));
  EXPECT_EQ(holder, o);
  // The copy has a record of its own; only the accessors and attributes match the inherited one.
  EXPECT_NE(prop, protoProp);
  EXPECT_EQ(prop->setter, countingSetter);
  EXPECT_EQ(prop->attrs, SCRIPT_PROP_ENUMERATE);
  // This get overwrites v, so the check sees what proto stores now and not the 2 that was
  // assigned.
  ASSERT_TRUE(js_GetProperty(cx, proto, id("x"), &v));
  EXPECT_EQ(v, js_IntValue(1));
  ASSERT_TRUE(js_GetProperty(cx, o, id("x"), &v));
  EXPECT_EQ(v, js_IntValue(2));
}

// One script version with the outcome of a refused set and a refused delete. deleteResult is
// compared only when deleteOk is true, so the failing rows simply put 0 there.
struct VersionCase {
  int32_t version;
  bool setOk;
  const char* setMessage;
  bool deleteOk;
  ScriptValue deleteResult;
  const char* deleteMessage;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// VersionCase. Without it, failures would show the parameter as raw bytes.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << "version " << c.version; }

// EngineTest is not itself parameterized, so the parameter interface is mixed in here to let the
// tests use both the engine fixture and GetParam().
class ScriptAttributeRules : public EngineTest, public ::testing::WithParamInterface<VersionCase> {};

// A write to a read-only property and a delete of a permanent one never take effect; the version
// decides only how that is told. In versions 0 and 130 both calls succeed quietly, and in 110 and
// 120 they fail with a message. The value is read back after each attempt to show that it is still
// 1.
TEST_P(ScriptAttributeRules, ReadOnlyAndPermanentFollowVersion) {
  const VersionCase& c = GetParam();
  // The version has to be in place before the set and the delete, since their outcome depends on
  // it.
  js_ChangeVersion(cx, c.version);
  ScriptObject* proto = object();
  ScriptObject* o = object(proto);
  // The read-only property sits on proto while the set goes to o, so this covers the inherited
  // case: a read-only property up the chain also stops o from getting its own copy. The permanent
  // property is on o itself, where the delete looks.
  ASSERT_TRUE(js_DefineProperty(cx, proto, id("x"), js_IntValue(1), nullptr, nullptr, SCRIPT_PROP_READONLY, nullptr));
  ASSERT_TRUE(js_DefineProperty(cx, o, id("x2"), js_IntValue(1), nullptr, nullptr, SCRIPT_PROP_PERMANENT, nullptr));
  // Clears earlier reports so that lastMessage() can only reflect the set below.
  reportedMessages().clear();
  ScriptValue v = js_IntValue(5);
  EXPECT_EQ(js_SetProperty(cx, o, id("x"), &v), c.setOk);
  EXPECT_EQ(lastMessage(), c.setMessage);
  ScriptObject* holder;
  ScriptScopeProperty* prop;
  ASSERT_TRUE(js_NativeLookup(cx, o, id("x"), &holder, &prop));
  EXPECT_EQ(holder, proto);  // no own property appeared
  // v may still hold the 5 from the attempted set, so it is read again before the comparison.
  ASSERT_TRUE(js_GetProperty(cx, o, id("x"), &v));
  EXPECT_EQ(v, js_IntValue(1));

  reportedMessages().clear();
  // Starts as SCRIPT_NULL, which no row expects, so a SCRIPT_FALSE result must have been written
  // by the delete.
  ScriptValue rval = SCRIPT_NULL;
  EXPECT_EQ(js_NativeDelete(cx, o, id("x2"), &rval), c.deleteOk);
  if (c.deleteOk) {
    EXPECT_EQ(rval, c.deleteResult);
  }
  EXPECT_EQ(lastMessage(), c.deleteMessage);
  // The property must outlive the delete under each version, also where the call returned true.
  ASSERT_TRUE(js_GetProperty(cx, o, id("x2"), &v));
  EXPECT_EQ(v, js_IntValue(1));
}

INSTANTIATE_TEST_SUITE_P(ScriptVersions, ScriptAttributeRules,
                         ::testing::Values(VersionCase{0, true, "", true, SCRIPT_FALSE, ""},
                                           VersionCase{110, false, "x is read-only", false, 0, "x2 is permanent"},
                                           VersionCase{120, false, "x is read-only", false, 0, "x2 is permanent"},
                                           VersionCase{130, true, "", true, SCRIPT_FALSE, ""}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and needs them unique, so two rows must not have the same
                           // version. Version 110 becomes "Version110".
                           return "Version" + std::to_string(info.param.version);
                         });

// A string names an index only if it is the plain decimal form of a number from 0 to 1073741822,
// which is 2^30 - 2. The next number up stays a string, as do "07" with its leading zero, "1a" and
// the empty string. "9999999999" has as many digits as the limit but does not fit in 32 bits, so
// counting digits would not be enough to reject it.
TEST_F(ScriptObjects, IndexIdsAndStringIds) {
  const struct {
    const char* text;
    bool isIndex;
    int32_t value;
  } cases[] = {
      {"7", true, 7},   {"0", true, 0},           {"1073741822", true, 1073741822},
      {"07", false, 0}, {"1073741823", false, 0}, {"12345678901", false, 0},
      {"", false, 0},   {"1a", false, 0},         {"9999999999", false, 0},
  };
  for (const auto& c : cases) {
    ScriptPropertyId pid = js_IndexAtomToId(id(c.text));
    EXPECT_EQ(js_IdIsInt(pid), c.isIndex) << c.text;
    // Rows that are not indexes put 0 in value only as filler, so it is not compared for them.
    if (c.isIndex) {
      EXPECT_EQ(js_ValueToInt(pid), c.value);
    }
  }
  // Defining under the string "7" and reading by the integer 7 must reach the same property, while
  // "07" names a different one that does not exist here.
  ScriptObject* o = object();
  ASSERT_TRUE(js_DefineProperty(cx, o, id("7"), js_IntValue(70), nullptr, nullptr, 0, nullptr));
  ScriptValue v;
  ASSERT_TRUE(js_GetProperty(cx, o, js_IntToId(7), &v));
  EXPECT_EQ(v, js_IntValue(70));
  ASSERT_TRUE(js_GetProperty(cx, o, id("07"), &v));
  EXPECT_EQ(v, SCRIPT_VOID);
}

// Properties come out in the order they were defined, so "b" precedes "a", and "hidden" is left
// out because it lacks SCRIPT_PROP_ENUMERATE.
TEST_F(ScriptObjects, EnumerationListsEnumerableOwnPropertiesInOrder) {
  ScriptObject* o = object();
  ASSERT_TRUE(js_DefineProperty(cx, o, id("b"), SCRIPT_TRUE, nullptr, nullptr, SCRIPT_PROP_ENUMERATE, nullptr));
  ASSERT_TRUE(js_DefineProperty(cx, o, id("hidden"), SCRIPT_TRUE, nullptr, nullptr, 0, nullptr));
  ASSERT_TRUE(js_DefineProperty(cx, o, id("a"), SCRIPT_TRUE, nullptr, nullptr, SCRIPT_PROP_ENUMERATE, nullptr));
  // Carries the enumeration from call to call: INIT sets it up, NEXT advances it, and it turns to
  // zero when nothing is left. All calls of one enumeration must be given the same variable.
  ScriptValue state;
  ScriptPropertyId pid;
  ASSERT_TRUE(js_NativeEnumerate(cx, o, SCRIPT_ENUMERATE_INIT, &state, &pid));
  // INIT returns the number of properties to come through pid, as an integer value. It is 2 here,
  // since the hidden property is not counted.
  EXPECT_EQ(pid, js_IntValue(2));
  std::vector<std::string> names;
  while (true) {
    ASSERT_TRUE(js_NativeEnumerate(cx, o, SCRIPT_ENUMERATE_NEXT, &state, &pid));
    // The end shows in state and not in the return value, so it has to be tested before pid is
    // used; the last NEXT call brings no further name.
    if (!state) break;
    names.push_back(text(js_IdToValue(pid)));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a"}));

  // An object with no properties of its own enumerates none, even though its prototype o has two
  // enumerable ones.
  ScriptObject* sharer = object(o);
  ASSERT_TRUE(js_NativeEnumerate(cx, sharer, SCRIPT_ENUMERATE_INIT, &state, &pid));
  EXPECT_EQ(pid, js_IntValue(0));
  // DESTROY ends an enumeration that was not run to its end, and resets state to zero.
  ASSERT_TRUE(js_NativeEnumerate(cx, sharer, SCRIPT_ENUMERATE_DESTROY, &state, &pid));
  EXPECT_EQ(state, 0u);
}

// The first argument of the last assignMethod call, or SCRIPT_VOID if that call had none.
ScriptValue gAssigned = 0;
// Returns 1234, a number unlike the 5 being assigned, so the test can tell the method's result
// from the assigned value. argv[0] is read only when argc is not zero.
bool assignMethod(ScriptContext*, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  gAssigned = argc ? argv[0] : SCRIPT_VOID;
  *rval = js_IntValue(1234);
  return true;
}
// Answers with the object it was called on, so a conversion that needs a primitive value gets
// nowhere with it.
bool returnsObject(ScriptContext*, ScriptObject* obj, unsigned, ScriptValue*, ScriptValue* rval) {
  *rval = js_ObjectValue(obj);
  return true;
}
// Answers with a primitive, which lets a number conversion finish.
bool returnsSeven(ScriptContext*, ScriptObject*, unsigned, ScriptValue*, ScriptValue* rval) {
  *rval = js_IntValue(7);
  return true;
}

// Makes objects of this class callable by putting assignMethod in the call position. The
// initializers are positional, so they must stay in the order of ScriptClass's members: a nullptr
// added or dropped before the hook would move it into another member.
const ScriptClass kAssignFn = {"AssignFn",
                               0,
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
                               assignMethod,
                               nullptr,
                               nullptr,
                               nullptr,
                               nullptr,
                               nullptr};
// Same layout as kAssignFn, with returnsObject as the call hook. One object of this class can
// serve as both toString and valueOf.
const ScriptClass kSelfFn = {"SelfFn",
                             0,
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
                             returnsObject,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr};
// Same layout again, with returnsSeven as the call hook, for a valueOf that yields a number.
const ScriptClass kSevenFn = {"SevenFn",
                              0,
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
                              returnsSeven,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

// When a property already holds an object that has an "assign" method, setting the property calls
// that method with the new value instead of replacing the object. The caller's v then receives the
// method's result, so it goes in as 5 and comes back as 1234.
TEST_F(ScriptObjects, AssignMethodTakesTheAssignment) {
  ScriptObject* target = object();
  ASSERT_TRUE(js_DefineProperty(cx, target, id("assign"), js_ObjectValue(object(nullptr, &kAssignFn)), nullptr, nullptr,
                                0, nullptr));
  ScriptObject* o = object();
  ScriptScopeProperty* prop;
  ASSERT_TRUE(js_DefineProperty(cx, o, id("slot"), js_ObjectValue(target), nullptr, nullptr, 0, &prop));
  ScriptValue v = js_IntValue(5);
  ASSERT_TRUE(js_SetProperty(cx, o, id("slot"), &v));
  EXPECT_EQ(gAssigned, js_IntValue(5));
  EXPECT_EQ(v, js_IntValue(1234));
  // The property was defined with no attributes, so this bit was put on its record by the set.
  EXPECT_TRUE(prop->attrs & SCRIPT_PROP_ASSIGNHACK);
  // Reads the slot directly, without a get that could run hooks, to show that target is still
  // stored there.
  EXPECT_EQ(o->slots[prop->slot], js_ObjectValue(target));
}

// Both conversion methods return objects, so neither gives a usable primitive and the conversion
// fails for the number and the string hint alike. The message names the object's class, Plain, and
// the wanted type.
TEST_F(ScriptObjects, DefaultValueFailsWhenMethodsGiveObjects) {
  ScriptObject* o = object();
  ScriptObject* self = object(nullptr, &kSelfFn);
  ASSERT_TRUE(js_DefineProperty(cx, o, id("toString"), js_ObjectValue(self), nullptr, nullptr, 0, nullptr));
  ASSERT_TRUE(js_DefineProperty(cx, o, id("valueOf"), js_ObjectValue(self), nullptr, nullptr, 0, nullptr));
  ScriptValue v;
  EXPECT_FALSE(js_NativeDefaultValue(cx, o, SCRIPT_TYPE_NUMBER, &v));
  EXPECT_EQ(lastMessage(), "can't convert Plain to number");
  EXPECT_FALSE(js_NativeDefaultValue(cx, o, SCRIPT_TYPE_STRING, &v));
  // Version 120 changes the outcome for the string hint: the same object, with the same two
  // methods, now yields the default class text instead of failing.
  js_ChangeVersion(cx, 120);
  ASSERT_TRUE(js_NativeDefaultValue(cx, o, SCRIPT_TYPE_STRING, &v));
  EXPECT_EQ(text(v), "[object Plain]");

  // The succeeding case: valueOf returns the primitive 7, and js_ConvertToNumber gives it back as
  // a double.
  ScriptObject* n = object();
  ASSERT_TRUE(js_DefineProperty(cx, n, id("valueOf"), js_ObjectValue(object(nullptr, &kSevenFn)), nullptr, nullptr, 0,
                                nullptr));
  double d;
  ASSERT_TRUE(js_ConvertToNumber(cx, js_ObjectValue(n), &d));
  EXPECT_EQ(d, 7);
}

// Follows a name through the cache: a repeated lookup must be answered from it, and an absent name
// must become visible once a variable of that name is created.
TEST_F(ScriptObjects, FindNameUsesCacheAndDefinesVariablesOnRoot) {
  ASSERT_TRUE(js_DefineProperty(cx, global, id("g"), js_IntValue(3), nullptr, nullptr, 0, nullptr));
  ScriptObject *scopeobj, *holder;
  ScriptScopeProperty* prop;
  ASSERT_TRUE(js_FindName(cx, id("g"), &scopeobj, &holder, &prop));
  ASSERT_NE(prop, nullptr);
  // Read after the first lookup, which may miss, so an unchanged count shows that the second one
  // was a hit.
  uint32_t misses = rt->propertyCache.misses;
  ASSERT_TRUE(js_FindName(cx, id("g"), &scopeobj, &holder, &prop));
  EXPECT_EQ(rt->propertyCache.misses, misses);
  // An absent name is still a successful call. A null prop marks the absence, and scopeobj is left
  // at the global object.
  ASSERT_TRUE(js_FindName(cx, id("nope"), &scopeobj, &holder, &prop));
  EXPECT_EQ(prop, nullptr);
  EXPECT_EQ(scopeobj, global);
  // Unlike js_FindName, this creates the variable when there is none: it appears on the global
  // object, with only the enumerable attribute.
  ASSERT_TRUE(js_FindVariableHolder(cx, id("nope"), &holder, &prop));
  ASSERT_NE(prop, nullptr);
  EXPECT_EQ(holder, global);
  EXPECT_EQ(prop->attrs, SCRIPT_PROP_ENUMERATE);
  // The earlier lookup found this name absent, so an answer kept from that time would be wrong
  // now.
  ASSERT_TRUE(js_FindName(cx, id("nope"), &scopeobj, &holder, &prop));
  EXPECT_NE(prop, nullptr);
}

// The name is looked up from scopeRoot but later defined on its prototype. The cached absence must
// end although the object where the search starts has not itself changed.
TEST_F(ScriptObjects, CachedAbsenceEndsWhenPrototypeGainsTheName) {
  ScriptObject* proto = object();
  ScriptObject* scopeRoot = object(proto);
  // With scopeRoot as the global object, the search for a free name goes through it and then on to
  // proto.
  js_SetContextGlobal(cx, scopeRoot);
  ScriptObject *scopeobj, *holder;
  ScriptScopeProperty* prop;
  ASSERT_TRUE(js_FindName(cx, id("late"), &scopeobj, &holder, &prop));
  EXPECT_EQ(prop, nullptr);
  ASSERT_TRUE(js_DefineProperty(cx, proto, id("late"), js_IntValue(1), nullptr, nullptr, 0, nullptr));
  ASSERT_TRUE(js_FindName(cx, id("late"), &scopeobj, &holder, &prop));
  EXPECT_NE(prop, nullptr);
  EXPECT_EQ(holder, proto);
}

// Covers conversion from undefined, null, a number and a string, and the prototype test.
// js_ToObject accepts undefined and gives a null object with success, so its callers have to check
// the pointer as well, whereas js_ToNonNullObject reports an error for null.
TEST_F(ScriptObjects, ConversionsToObjects) {
  ScriptObject* obj = nullptr;
  ASSERT_TRUE(js_ToObject(cx, SCRIPT_VOID, &obj));
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(js_ToNonNullObject(cx, SCRIPT_NULL), nullptr);
  EXPECT_EQ(lastMessage(), "null has no properties");
  ASSERT_TRUE(js_ToObject(cx, js_IntValue(4), &obj));
  EXPECT_EQ(js_GetClass(obj), &js_NumberClass);
  ASSERT_TRUE(js_ToObject(cx, str("s"), &obj));
  EXPECT_EQ(js_GetClass(obj), &js_StringClass);
  bool b;
  ScriptObject* proto = object();
  // proto is two steps up from the tested object, so looking at the direct prototype alone would
  // not find it.
  ASSERT_TRUE(js_IsPrototypeOf(cx, proto, js_ObjectValue(object(object(proto))), &b));
  EXPECT_TRUE(b);
  // A value that is not an object answers false, without an error.
  ASSERT_TRUE(js_IsPrototypeOf(cx, proto, js_IntValue(1), &b));
  EXPECT_FALSE(b);
}

// The first slot handed out is 3, so slots 0 to 2 of a plain object are already taken. Twenty more
// reach up to slot 22, which is why the map must then have room for at least 23.
TEST_F(ScriptObjects, SlotsGrowAndShrink) {
  ScriptObject* o = object();
  std::vector<uint32_t> slots;
  for (int i = 0; i < 20; ++i) {
    uint32_t s;
    // js_OwnScope comes first so that the slots are taken from o's own map and not from one it has
    // in common with its prototype.
    ASSERT_TRUE(js_AllocSlot(cx, js_OwnScope(cx, o)->object, &s));
    slots.push_back(s);
  }
  EXPECT_EQ(slots.front(), 3u);
  EXPECT_GE(o->map->nslots, 23u);
  // Frees in the reverse of the allocation order, so each slot given back is the highest one in
  // use and freeslot can step down to 3 again.
  for (auto it = slots.rbegin(); it != slots.rend(); ++it) js_FreeSlot(cx, o, *it);
  EXPECT_EQ(o->map->freeslot, 3u);
  // Freeing must also give storage back, not just lower freeslot: the room falls from at least 23
  // slots to fewer than 10.
  EXPECT_LT(o->map->nslots, 10u);
}

}  // namespace

// The Object and With classes and source forms, run as scripts through the
// embedding interface.
#include "script/tests/libharness.h"

namespace {

// Runs each table row twice, once through check() and once through checkRunner(), so a row's
// expected text must hold for both.
class ObjectScript : public LibScriptTest {};
TEST_P(ObjectScript, Runs) { check(); }
TEST_P(ObjectScript, ThroughRunner) { checkRunner(); }

const LibScriptCase kObjectCases[] = {
    // Source forms and sharp variables, as exact texts.
    {0, "var o = {a: 1}; o['my key'] = 'x'; print(o.toSource())", "{a:1, 'my key':\"x\"}"},
    {0, "var o = {_x: 2, $1: 3}; o['1a'] = 4; o['\\u00e9'] = 5; print(o.toSource())",
     "{_x:2, $1:3, '1a':4, '\\xE9':5}"},
    {0, "var o = {}; o[3] = true; o.$x_1 = null; o['1a'] = [1]; print(o.toSource())", "{3:true, $x_1:null, '1a':[1]}"},
    {0, "var x = {}; var o = {p: x, q: x}; print(o.toSource())", "{p:#1={}, q:#1#}"},
    {0, "var x = {v: 2}; var o = {p: x}; print(o.toSource())", "{p:{v:2}}"},
    {0, "var o = {}; o.self = o; print(o.toSource())", "#1={self:#1#}"},
    {0, "var a = {}; var b = {}; a.b = b; b.a = a; print([a, b].toSource())", "[#1={b:#2={a:#1#}}, #2#]"},
    {0, "print({s: 'q\"'}.toSource(), {}.toSource())", "{s:\"q\\\"\"} {}"},
    {0, "var o = {}; print(o.toSource() == '{}', o.toSource() == '{}')", "true true"},
    // toString and valueOf by version.
    {0, "print({}.toString(), [].toString === Object.prototype.toString)", "[object Object] false"},
    {120, "print({a: 'b'}.toString())", "{a:\"b\"}"},
    {0, "var o = {}; print(o.valueOf() == o)", "true"},
    // __proto__, __parent__ and __count__.
    {0, "var a = {}; var b = {x: 1}; a.__proto__ = b; print(a.x, a.__proto__ == b)", "1 true"},
    {0, "var a = {}; var b = {}; b.__proto__ = a; a.__proto__ = b", "error: cyclic __proto__ value"},
    {0, "var a = {}; a.__proto__ = a", "error: cyclic __proto__ value"},
    {0, "var a = {y: 2}; var p = a.__proto__; a.__proto__ = 5; print(a.__proto__ == p)", "true"},
    {0, "var o = {a: 1, b: 2, c: 3}; print(o.__count__, o.__count__)", "3 3"},
    {0, "print({}.__count__, this.__parent__ == null)", "0 true"},
    // Object constructor.
    {0, "var o = new Object(); var p = Object(); print(typeof o, typeof p, o == p)", "object object false"},
    {0, "var n = Object(3); print(typeof n, n + 1, Object(null).toString())", "object 4 [object Object]"},
    // eval.
    {0, "var o = {a: 5}; print(o.eval('a * 2'), eval(7), this.eval('1 + 1'))", "10 7 2"},
    {0, "var s = {k: 3}; print(eval('k', s))", "3"},
    {0, "eval('1 +')", "error: syntax error"},
    // with.
    {0, "var o = {x: 1}; var x = 10; with (o) { x = 2; var y = x + 1 } print(o.x, x, y)", "2 10 3"},
    {0, "var o = {}; with (o) { z = 4 } print(typeof o.z, z)", "undefined 4"},
    {0, "var o = {f: function () { return this == o }}; with (o) print(f())", "true"},
    {0, "var w = new With({q: 7}); print(w.q, typeof w)", "7 object"},
    // watch and unwatch.
    {0,
     "var o = {p: 1}; o.watch('p', function (id, oldv, newv) { print(id, oldv, newv); return newv * 10 }); "
     "o.p = 2; print(o.p); o.unwatch('p'); o.p = 3; print(o.p)",
     "p 1 2\n20\n3"},
    // A handler that unwatches, deletes and defines the property afresh
    // dropped the last hold on the record the set still stored through (the
    // address sanitizer saw the freed read); the new property keeps its value.
    {0,
     "var o = {p: 1}; for (var i = 0; i < 3; i++) { o.watch('p', function (id, ov, nv) { o.unwatch('p'); delete o.p;"
     " o.p = 9; return nv + 1 }); o.p = i; } print(o.p)",
     "9"},
    // Gets read again from the property cache: a prototype's value until an
    // own one shadows it and after that one is deleted, and properties whose
    // getters compute them (a function's arity, a pattern's last index that
    // moves, a string object's length, arguments).
    {0,
     "function P() {} P.prototype.m = 1; var a = new P(), b = new P(); var r = [];"
     " for (var i = 0; i < 3; i++) { r.push(a.m, b.m); if (i == 0) a.m = 2; if (i == 1) delete a.m; }"
     " var f = function (x, y) {}; var re = /q/g; re.test('aqq'); var w = new String('xy');"
     " r.push(f.length, f.length, re.lastIndex, re.lastIndex, w.length, w.length); re.test('aqq');"
     " r.push(re.lastIndex, (function () { return arguments.length; })(1, 2, 3)); print(r)",
     "1,1,2,1,1,1,2,2,2,2,2,2,3,3"},
    // Sets stored again through the cache: a plain slot, a length's setter,
    // a read-only constant, a function's prototype, a watched property.
    {0,
     "var a = [1, 2, 3, 4]; var o = {x: 1}; for (var i = 0; i < 3; i++) { o.x = o.x + i; a.length = 4 - i; }"
     " Math.PI = 1; var f = function () {}; f.prototype = 7; f.prototype = 8; var w = {};"
     " w.watch('p', function (id, ov, nv) { return nv + 1; }); w.p = 1; w.p = 5;"
     " print(o.x, a.length, a, Math.PI > 3, f.prototype, w.p)",
     "4 2 1,2 true 8 6"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ObjectScript, ::testing::ValuesIn(kObjectCases));

}  // namespace

// A cached "absent" answer for a name must end when that name is defined on
// any object the lookup passes, whether by definition or by assignment,
// while absences of other names stay cached.
TEST_F(ScriptObjects, DefiningNameEndsItsCachedAbsenceOnly) {
  // The two ways a name can come into being on the prototype; both have to end its cached absence.
  struct Case {
    const char* name;
    bool assign;
  } cases[] = {{"lateDefined", false}, {"lateAssigned", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptObject* proto = object();
    ScriptObject* o = object(proto);
    ScriptObject *scopeobj, *holder;
    ScriptScopeProperty* prop;
    // A stack frame made by hand, so that name lookup starts at o instead of the global object. It
    // is linked on top of the current frame and has to be unlinked again.
    ScriptStackFrame frame{};
    frame.scopeChain = o;
    frame.down = cx->fp;
    cx->fp = &frame;
    ASSERT_TRUE(js_FindName(cx, id(c.name), &scopeobj, &holder, &prop));
    EXPECT_EQ(prop, nullptr);
    // Puts a second absence in the cache, one that the coming change to proto must not disturb.
    ASSERT_TRUE(js_FindName(cx, id("other"), &scopeobj, &holder, &prop));
    EXPECT_EQ(prop, nullptr);
    if (c.assign) {
      ScriptValue v = js_IntValue(5);
      ASSERT_TRUE(js_SetProperty(cx, proto, id(c.name), &v));
    } else {
      ASSERT_TRUE(js_DefineProperty(cx, proto, id(c.name), js_IntValue(5), nullptr, nullptr, 0, nullptr));
    }
    // Taken after the change, so the comparison below covers only the repeated lookup of "other".
    uint32_t misses = rt->propertyCache.misses;
    ASSERT_TRUE(js_FindName(cx, id("other"), &scopeobj, &holder, &prop));
    EXPECT_EQ(prop, nullptr);
    // No new miss means the absence of "other" was still cached; dropping the whole cache on each
    // definition would fail here.
    EXPECT_EQ(rt->propertyCache.misses, misses);
    ASSERT_TRUE(js_FindName(cx, id(c.name), &scopeobj, &holder, &prop));
    EXPECT_EQ(holder, proto);
    ASSERT_NE(prop, nullptr);
    // The frame is a local of this loop pass, so the context must stop pointing at it before the
    // pass ends.
    cx->fp = frame.down;
  }
}
