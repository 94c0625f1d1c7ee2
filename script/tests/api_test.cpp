// The embedding interface as an embedder uses it: its own runtime and
// context, a global of its own class, a class with tiny-id properties,
// constants and native functions, compile and evaluate, the error reporter,
// and values kept alive across collections by pinned roots. Only jsapi.h.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/jsapi.h"

namespace {

// reporter() appends one entry to each of gReports and gReportLines per report. Some tests clear
// only gReports, so compare the newest entries with back() and not by index.
std::vector<std::string> gReports;
std::vector<unsigned> gReportLines;
std::vector<int> gTinyIdsSeen;

void reporter(ScriptContext*, const char* message, ScriptErrorReport* report) {
  gReports.push_back(message);
  gReportLines.push_back(report ? report->lineno : 0);
}

// No private data and stub hooks throughout, which is why the tests also use this class for
// ordinary objects such as box, bare and owner.
const ScriptClass kGlobalClass = {
    "EmbedGlobal",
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
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// A counter class: the private pointer holds a C++ record.
struct Counter {
  int value = 0;
  // Counts the records deleted by the finalizer. SetUp does not reset it, so a test that reads it
  // must zero it first.
  static int finalized;
};
int Counter::finalized = 0;

// counterConstruct can fail before it attaches a record, so an object of this class may reach the
// finalizer with a null private pointer. Only a real deletion is counted.
void counterFinalize(ScriptContext* cx, ScriptObject* obj) {
  if (auto* c = static_cast<Counter*>(js_PrivateOf(cx, obj))) {
    delete c;
    Counter::finalized++;
  }
}

// counterGet and counterSet compare receivers against this class before its definition below. A
// const object can be declared without an initializer only with extern.
extern const ScriptClass kCounterClass;

// Serves both "value" (tiny id 0) and "twice" (tiny id -1): with a stored 20 they yield 20 and 40.
// Any other id, or a receiver without a record, leaves *vp as it came in and still succeeds.
bool counterGet(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  if (!js_IsInt(id)) return true;
  // The id is logged before the receiver is checked, so reads through an object that has no record
  // show up here too.
  gTinyIdsSeen.push_back(js_ValueToInt(id));
  // A null argv goes with treating a wrong receiver as a quiet no-op. counterAdd passes its argv
  // instead and fails, and the incompatible receiver test expects a report from that.
  auto* c = static_cast<Counter*>(js_PrivateIfInstance(cx, obj, &kCounterClass, nullptr));
  if (!c) return true;
  if (js_ValueToInt(id) == 0) *vp = js_IntValue(c->value);
  else if (js_ValueToInt(id) == -1) *vp = js_IntValue(c->value * 2);
  return true;
}

bool counterSet(ScriptContext* cx, ScriptObject* obj, ScriptValue id, ScriptValue* vp) {
  auto* c = static_cast<Counter*>(js_PrivateIfInstance(cx, obj, &kCounterClass, nullptr));
  int32_t v;
  // The order of the && chain matters: v is stored only after js_ValueAsInt32 has succeeded in
  // filling it, and only tiny id 0 is writable.
  if (c && js_IsInt(id) && js_ValueToInt(id) == 0 && js_ValueAsInt32(cx, *vp, &v)) c->value = v;
  return true;
}

// The private flag gives each instance room for its Counter pointer, and counterFinalize is the
// hook that deletes that record when the object dies.
const ScriptClass kCounterClass = {
    "Counter",
    SCRIPT_CLASS_HAS_PRIVATE,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubEnumerateHook,
    js_StubResolveHook,
    js_StubConvertHook,
    counterFinalize,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Formats after the slash are optional, so new Counter() keeps start at 0 while new Counter(5)
// stores 5. The record is allocated only once the arguments have unpacked, so a bad argument
// leaves nothing to free. After attaching, the object owns the record.
bool counterConstruct(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue*) {
  int32_t start = 0;
  if (!js_UnpackArguments(cx, argc, argv, "/ i", &start)) return false;
  auto* c = new Counter;
  c->value = start;
  return js_AttachPrivate(cx, obj, c);
}

// The receiver is checked before the arguments, so a call on a foreign object fails for that
// reason whatever it was passed. Otherwise the new total is both stored and returned: 5 plus
// add(3) gives 8.
bool counterAdd(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  auto* c = static_cast<Counter*>(js_PrivateIfInstance(cx, obj, &kCounterClass, argv));
  if (!c) return false;
  int32_t n;
  if (!js_UnpackArguments(cx, argc, argv, "i", &n)) return false;
  c->value += n;
  return js_TaggedNumber(cx, c->value, rval);
}

// The lower case s yields C bytes and the capital S a script string. As S follows the slash, extra
// stays null when it is not given: describe('a') returns "a", and describe('a', 7) converts the
// number and returns "a+7".
bool counterDescribe(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  const char* label;
  ScriptString* extra = nullptr;
  if (!js_UnpackArguments(cx, argc, argv, "s / S", &label, &extra)) return false;
  std::string out = std::string(label) + (extra ? std::string("+") + js_StringBytesOrEmpty(extra) : "");
  ScriptString* s = js_NewCopiedString(cx, out.c_str());
  if (!s) return false;
  *rval = js_StringValue(s);
  return true;
}

// The second column is the tiny id handed to the getter and setter in place of the name, which
// lets two properties share counterGet. The entry with a null name ends the table, as it does in
// the tables below.
const ScriptPropertySpec kCounterProps[] = {
    {"value", 0, SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_PERMANENT, counterGet, counterSet},
    {"twice", -1, SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT, counterGet, nullptr},
    {nullptr, 0, 0, nullptr, nullptr},
};
const ScriptFunctionSpec kCounterMethods[] = {
    {"add", counterAdd, 1, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};
const ScriptFunctionSpec kCounterStatics[] = {
    {"describe", counterDescribe, 2, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};
// LIMIT gives no flags of its own, yet the attribute check in the first test expects it to be
// read-only and permanent. In this table the name comes second, and a null one ends it.
const ScriptConstantSpec kConstants[] = {
    {3.5, "LIMIT", 0, {0, 0, 0}},
    {-2, "LOW", SCRIPT_PROP_ENUMERATE, {0, 0, 0}},
    {0, nullptr, 0, {0, 0, 0}},
};

// Each test gets its own runtime, context and global, so script variables last across the
// evaluations of one test but not into the next. The C++ logs above are shared by all tests and
// are therefore cleared in SetUp.
class Embedder : public ::testing::Test {
 protected:
  ScriptRuntime* rt = nullptr;
  ScriptContext* cx = nullptr;
  ScriptObject* global = nullptr;
  ScriptObject* counterProto = nullptr;

  void SetUp() override {
    gReports.clear();
    gReportLines.clear();
    gTinyIdsSeen.clear();
    rt = js_StartRuntime(0xffffffffu);
    ASSERT_NE(rt, nullptr);
    cx = js_OpenContext(rt, 8192);
    ASSERT_NE(cx, nullptr);
    js_ChangeVersion(cx, SCRIPT_VERSION_1_2);
    // Installed before the global and the classes are built, so that a message from a failing step
    // lands in gReports, where the counterProto assertion below picks it up.
    js_InstallErrorReporter(cx, reporter);
    global = js_CreateObject(cx, &kGlobalClass, nullptr, nullptr);
    ASSERT_NE(global, nullptr);
    ASSERT_TRUE(js_InstallStandardClasses(cx, global));
    counterProto = js_SetUpClass(cx, global, nullptr, &kCounterClass, counterConstruct, 1, kCounterProps,
                                 kCounterMethods, nullptr, kCounterStatics);
    ASSERT_NE(counterProto, nullptr) << (gReports.empty() ? "" : gReports.back());
    ASSERT_TRUE(js_AddConstantTable(cx, global, kConstants));
  }
  // The context goes first because it belongs to the runtime.
  void TearDown() override {
    js_CloseContext(cx);
    js_EndRuntime(rt);
  }

  // The length comes from strlen, so the source text must not contain a zero byte. A false result
  // covers both text that does not compile and a script that fails while running.
  bool eval(const char* src, ScriptValue* rval, const char* file = "embed.js", unsigned line = 1) {
    return js_EvalSourceBytes(cx, global, src, std::strlen(src), file, line, rval);
  }
  // Folds success and failure into one string, so a test can compare either with a single
  // expectation. On failure it uses the newest report and leaves the earlier ones in the log.
  std::string evalText(const char* src) {
    ScriptValue v;
    if (!eval(src, &v)) return "error: " + (gReports.empty() ? std::string() : gReports.back());
    ScriptString* s = js_ValueAsString(cx, v);
    return s ? js_StringBytesOrEmpty(s) : "<no string>";
  }
};

TEST_F(Embedder, ClassWithTinyIdsConstantsAndNatives) {
  // c is a variable of the global, so the evaluations that follow go on using the same counter.
  EXPECT_EQ(evalText("var c = new Counter(5); c.add(3); c.value"), "8");
  EXPECT_EQ(evalText("c.value = 20; c.twice"), "40");
  // The assignment fails the whole evaluation, so the read after it never supplies a result.
  EXPECT_EQ(evalText("c.twice = 1; c.twice"), "error: twice is read-only");
  // The getter saw the tiny ids, not the names.
  EXPECT_NE(std::find(gTinyIdsSeen.begin(), gTinyIdsSeen.end(), -1), gTinyIdsSeen.end());
  EXPECT_NE(std::find(gTinyIdsSeen.begin(), gTinyIdsSeen.end(), 0), gTinyIdsSeen.end());
  EXPECT_EQ(evalText("Counter.describe('a') + ' ' + Counter.describe('a', 7)"), "a a+7");
  EXPECT_EQ(evalText("LIMIT + ' ' + LOW"), "3.5 -2");
  EXPECT_EQ(evalText("LIMIT = 9; delete LIMIT; LIMIT"), "error: LIMIT is read-only");
  EXPECT_EQ(evalText("Counter.prototype.constructor == Counter"), "true");
  unsigned attrs = 0;
  bool found = false;
  // The return value tells whether the query itself worked and found tells whether the property
  // exists, so a missing name is not an error.
  ASSERT_TRUE(js_NamedAttributes(cx, global, "LIMIT", &attrs, &found));
  EXPECT_TRUE(found);
  // Masked to the two bits of interest, so other attributes on LIMIT do not affect the comparison.
  EXPECT_EQ(attrs & (SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT), SCRIPT_PROP_READONLY | SCRIPT_PROP_PERMANENT);
  ASSERT_TRUE(js_NamedAttributes(cx, global, "toString", &attrs, &found));
  EXPECT_FALSE(found);  // inherited, not held by the global itself
}

// Moving add onto a plain object makes that object the receiver. js_PrivateIfInstance then finds
// the wrong class, counterAdd returns false, and the message names both the method and the class
// of the receiver.
TEST_F(Embedder, IncompatibleReceiverIsReported) {
  EXPECT_EQ(evalText("var f = Counter.prototype.add; var o = {m: f}; o.m(1)"),
            "error: Counter.prototype.add called on incompatible Object");
}

TEST_F(Embedder, UnpackArgumentsFormats) {
  // Made only to put a named callee in the stack below; its native code does not run in this test.
  ScriptFunction* f = js_PutFunction(cx, global, "f", counterDescribe, 2, 0);
  ASSERT_NE(f, nullptr);
  // A string, the optional mark and two integers with one argument.
  ScriptValue stack[6] = {js_ObjectValue(js_FunctionObjectOf(f)),
                          js_ObjectValue(global),
                          js_StringValue(js_NewCopiedString(cx, "x")),
                          SCRIPT_VOID,
                          SCRIPT_VOID,
                          SCRIPT_VOID};
  // The arguments begin at stack + 2, with the callee and this in the two slots before them, as in
  // a real call. Keep those slots filled: the error text below names f.
  const char* s = nullptr;
  int32_t a = -1, b = -1;
  // Only one argument is present, so the two integers after the slash are skipped and their
  // variables keep the -1 they started with.
  EXPECT_TRUE(js_UnpackArguments(cx, 1, stack + 2, "s/ii", &s, &a, &b));
  EXPECT_STREQ(s, "x");
  EXPECT_EQ(a, -1);
  const char* t = nullptr;
  // Without a slash both strings are required, so one argument is too few.
  EXPECT_FALSE(js_UnpackArguments(cx, 1, stack + 2, "ss", &s, &t));
  EXPECT_EQ(gReports.back(), "f requires more than 1 argument");
  EXPECT_FALSE(js_UnpackArguments(cx, 1, stack + 2, "q", &s));
  EXPECT_EQ(gReports.back(), "invalid format character q");
  double d;
  uint16_t u;
  int32_t j;
  uint32_t w;
  bool flag;
  ScriptValue raw;
  ScriptValue nums[7] = {js_IntValue(-1), js_IntValue(65537), SCRIPT_VOID, SCRIPT_VOID,
                         js_IntValue(0),  js_IntValue(9),     SCRIPT_VOID};
  ASSERT_TRUE(js_TaggedDouble(cx, -2.5, &nums[2]));
  ASSERT_TRUE(js_TaggedDouble(cx, 2.5, &nums[3]));
  // Nine slots: the callee and this again, then the seven values.
  ScriptValue full[9] = {stack[0], stack[1]};
  std::copy(nums, nums + 7, full + 2);
  ASSERT_TRUE(js_UnpackArguments(cx, 7, full + 2, "u c I j b v *", &w, &u, &d, &j, &flag, &raw));
  EXPECT_EQ(w, 4294967295u);
  EXPECT_EQ(u, 1);
  EXPECT_EQ(d, -2.0);
  EXPECT_EQ(j, 3);
  EXPECT_FALSE(flag);
  EXPECT_EQ(raw, js_IntValue(9));
}

TEST_F(Embedder, CoercionAndIds) {
  ScriptValue v;
  // Coercing to a number gives a double even for a small integer. js_TaggedNumber further down
  // does the reverse and stores 4.0 as an integer, so check the tag before choosing how to unpack
  // a number.
  ASSERT_TRUE(js_CoerceValue(cx, js_IntValue(3), SCRIPT_TYPE_NUMBER, &v));
  EXPECT_TRUE(js_IsDouble(v));
  EXPECT_EQ(js_ValueToDouble(v), 3.0);
  ASSERT_TRUE(js_CoerceValue(cx, js_IntValue(0), SCRIPT_TYPE_BOOLEAN, &v));
  EXPECT_EQ(v, SCRIPT_FALSE);
  ASSERT_TRUE(js_CoerceValue(cx, js_IntValue(7), SCRIPT_TYPE_STRING, &v));
  EXPECT_STREQ(js_StringBytesOrEmpty(js_ValueToString(v)), "7");
  // A primitive is wrapped in an object of its matching class, here Boolean.
  ASSERT_TRUE(js_CoerceValue(cx, SCRIPT_TRUE, SCRIPT_TYPE_OBJECT, &v));
  EXPECT_STREQ(js_ObjClassRecord(js_ValueToObject(v))->name, "Boolean");
  // A type outside the known ones is reported and the call returns false.
  EXPECT_FALSE(js_CoerceValue(cx, v, ScriptType(9), &v));
  EXPECT_EQ(gReports.back(), "unknown type 9");
  EXPECT_FALSE(js_CoerceValue(cx, js_IntValue(1), SCRIPT_TYPE_FUNCTION, &v));
  ScriptPropertyId id;
  // An integer id is the tagged integer itself. A string id has to be turned back with
  // js_PropertyIdToValue before its text can be read, as the next steps do.
  ASSERT_TRUE(js_ValueToPropertyId(cx, js_IntValue(4), &id));
  EXPECT_EQ(id, js_IntValue(4));
  ASSERT_TRUE(js_ValueToPropertyId(cx, js_StringValue(js_NewCopiedString(cx, "nm")), &id));
  ASSERT_TRUE(js_PropertyIdToValue(cx, id, &v));
  EXPECT_STREQ(js_StringBytesOrEmpty(js_ValueToString(v)), "nm");
  double d;
  ASSERT_TRUE(js_TaggedNumber(cx, 4.0, &v));
  EXPECT_TRUE(js_IsInt(v));
  // White space around the digits is ignored in the conversion.
  ASSERT_TRUE(js_ValueAsNumber(cx, js_StringValue(js_NewCopiedString(cx, " 12 ")), &d));
  EXPECT_EQ(d, 12.0);
}

TEST_F(Embedder, PropertyFamiliesAndAliases) {
  // Added as a property of the global, so the script text below can reach it by the name box.
  ScriptObject* o = js_AddChildObject(cx, global, "box", &kGlobalClass, nullptr, SCRIPT_PROP_ENUMERATE);
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(js_PutNamedProperty(cx, o, "a", js_IntValue(1), nullptr, nullptr, SCRIPT_PROP_ENUMERATE));
  // The terminating zero is needed because a length of -1 asks for it to be measured; passing 4
  // later finds the same property.
  const ScriptChar wide[] = {'w', 'i', 'd', 'e', 0};
  ASSERT_TRUE(js_PutCharsProperty(cx, o, wide, -1, js_IntValue(2), nullptr, nullptr, SCRIPT_PROP_ENUMERATE));
  ASSERT_TRUE(js_PutElement(cx, o, 7, js_IntValue(3), nullptr, nullptr, SCRIPT_PROP_ENUMERATE));
  // An alias is a second key to the same property, not a copy. Writing 5 through alpha must
  // therefore show up in a, and box[9] must read the 2 stored under wide.
  ASSERT_TRUE(js_MakePropertyAlias(cx, o, "a", "alpha"));
  ASSERT_TRUE(js_MakeElementAlias(cx, o, "wide", 9));
  EXPECT_EQ(evalText("box.alpha = 5; box.a + ',' + box[9] + ',' + box.wide + ',' + box[7]"), "5,2,2,3");
  ScriptValue v;
  ASSERT_TRUE(js_LookupNamed(cx, o, "a", &v));
  EXPECT_EQ(v, js_IntValue(5));
  ASSERT_TRUE(js_LookupChars(cx, o, wide, 4, &v));
  EXPECT_EQ(v, js_IntValue(2));
  ASSERT_TRUE(js_FindElement(cx, o, 7, &v));
  EXPECT_EQ(v, js_IntValue(3));
  // A missing property is a success with a void value, so the return value alone does not show
  // whether it exists.
  ASSERT_TRUE(js_LookupNamed(cx, o, "nothing", &v));
  EXPECT_TRUE(js_IsVoid(v));
  v = js_IntValue(11);
  ASSERT_TRUE(js_WriteElement(cx, o, 7, &v));
  ASSERT_TRUE(js_ReadElement(cx, o, 7, &v));
  EXPECT_EQ(v, js_IntValue(11));
  // Removes element 7 for good, which the id count near the end depends on.
  ASSERT_TRUE(js_DeleteElementResult(cx, o, 7, &v));
  ASSERT_TRUE(js_GetChars(cx, o, wide, -1, &v));
  EXPECT_EQ(v, js_IntValue(2));
  // An inherited property cannot be aliased; the report names its holder.
  EXPECT_FALSE(js_MakePropertyAlias(cx, o, "toString", "ts"));
  EXPECT_EQ(gReports.back(), "can't alias ts to toString in class Object");
  EXPECT_FALSE(js_MakeElementAlias(cx, o, "valueOf", 4));
  EXPECT_EQ(gReports.back(), "can't alias 4 to valueOf in class Object");
  EXPECT_FALSE(js_MakePropertyAlias(cx, o, "missing", "m"));
  EXPECT_EQ(gReports.back(), "missing is not defined");
  // Slot 0 of the vector holds the number of ids. The caller owns the vector and gives it back
  // with js_FreeIdVector.
  ScriptPropertyId* ids = js_ListIds(cx, o);
  ASSERT_NE(ids, nullptr);
  EXPECT_EQ(ids[0], 2u);  // a and wide (element 7 deleted; aliases share them)
  js_FreeIdVector(cx, ids);
  // An object without properties still yields a vector, with a count of 0, so null does not stand
  // for "empty".
  ScriptObject* empty = js_CreateObject(cx, &kGlobalClass, nullptr, nullptr);
  ids = js_ListIds(cx, empty);
  ASSERT_NE(ids, nullptr);
  EXPECT_EQ(ids[0], 0u);
  js_FreeIdVector(cx, ids);
  // After clearing, reading a succeeds but yields void.
  js_ClearProperties(cx, o);
  ASSERT_TRUE(js_GetNamed(cx, o, "a", &v));
  EXPECT_TRUE(js_IsVoid(v));
}

TEST_F(Embedder, ObjectsPrototypesAndConstructors) {
  // With a null prototype and parent, both are worked out from the class: the checks expect the
  // prototype made in SetUp and the global as parent.
  ScriptObject* c = js_CreateByConstructor(cx, &kCounterClass, nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(js_ObjPrototype(cx, c), counterProto);
  ScriptObject* ctor = js_ObjConstructor(cx, c);
  ASSERT_NE(ctor, nullptr);
  ScriptValue cv;
  ASSERT_TRUE(js_GetNamed(cx, global, "Counter", &cv));
  EXPECT_EQ(js_ObjectValue(ctor), cv);
  EXPECT_EQ(js_ObjParent(cx, c), global);
  ScriptObject* bare = js_CreateObject(cx, &kGlobalClass, nullptr, nullptr);
  // With no prototype and no properties of its own, the object has nowhere to find a constructor.
  // The call returns null and reports the class name.
  ASSERT_TRUE(js_SetObjPrototype(cx, bare, nullptr));
  EXPECT_EQ(js_ObjConstructor(cx, bare), nullptr);
  EXPECT_EQ(gReports.back(), "EmbedGlobal has no constructor");
  // Setting the class up again rebinds the name to the new constructor.
  ScriptObject* proto2 = js_SetUpClass(cx, global, nullptr, &kCounterClass, counterConstruct, 1, kCounterProps,
                                       kCounterMethods, nullptr, nullptr);
  ASSERT_NE(proto2, nullptr);
  ScriptValue cv2;
  ASSERT_TRUE(js_GetNamed(cx, global, "Counter", &cv2));
  EXPECT_NE(cv, cv2);
  EXPECT_EQ(evalText("new Counter(1).__proto__ == Counter.prototype"), "true");
  ScriptObject* arr = js_MakeArray(cx, 0, nullptr);
  ASSERT_NE(arr, nullptr);
  EXPECT_TRUE(js_IsArray(cx, arr));
  ASSERT_TRUE(js_PutArrayLength(cx, arr, 4));
  uint32_t len = 0;
  ASSERT_TRUE(js_ReadArrayLength(cx, arr, &len));
  EXPECT_EQ(len, 4u);
  // An object that is not an array is answered with false, and len is not looked at again.
  EXPECT_FALSE(js_QueryArrayLength(cx, bare, &len));
}

TEST_F(Embedder, CompileRunAndInvoke) {
  const char* src = "function sq(x) { return x * x }\nvar total = sq(3) + sq(4);";
  // Compiling does not run anything; sq and total appear on the global once js_RunScript has
  // executed the script, and 9 + 16 makes 25.
  ScriptCode* script = js_CompileBytes(cx, global, src, std::strlen(src), "file.js", 10);
  ASSERT_NE(script, nullptr);
  ScriptValue v;
  ASSERT_TRUE(js_RunScript(cx, global, script, &v));
  ASSERT_TRUE(js_GetNamed(cx, global, "total", &v));
  EXPECT_EQ(v, js_IntValue(25));
  // Only a fragment is searched for, so the test does not depend on how the rest of the text is
  // laid out.
  ScriptString* text = js_ScriptSourceText(cx, script, "file.js", 0);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(js_StringBytesOrEmpty(text)).find("function sq(x)"), std::string::npos);
  // The script is destroyed before sq is called, which shows that a function it defined does not
  // need the script to stay around.
  js_DestroyCompiledScript(cx, script);
  ScriptValue args[1] = {js_IntValue(6)};
  ASSERT_TRUE(js_InvokeMethodByName(cx, global, "sq", 1, args, &v));
  EXPECT_EQ(v, js_IntValue(36));
  const char* argnames[] = {"a", "b"};
  const char* body = "return a + '-' + b";
  // The result is both returned and bound on the global under the given name, so it can be called
  // from C++ and from script text alike. Its length of 2 comes from the two argument names.
  ScriptFunction* join = js_CompileFunctionBytes(cx, global, "join2", 2, argnames, body, std::strlen(body), "fn.js", 1);
  ASSERT_NE(join, nullptr);
  ScriptValue two[2] = {js_IntValue(1), js_IntValue(2)};
  ASSERT_TRUE(js_InvokeFunction(cx, global, join, 2, two, &v));
  EXPECT_STREQ(js_StringBytesOrEmpty(js_ValueAsString(cx, v)), "1-2");
  EXPECT_EQ(evalText("join2.length + ' ' + join2('x', 'y')"), "2 x-y");
  ScriptString* fsrc = js_FunctionSourceText(cx, join, 0);
  ASSERT_NE(fsrc, nullptr);
  EXPECT_NE(std::string(js_StringBytesOrEmpty(fsrc)).find("function join2(a, b)"), std::string::npos);
  // A body that does not compile leaves no function behind.
  const char* bad = "return (";
  EXPECT_EQ(js_CompileFunctionBytes(cx, global, "broken", 0, nullptr, bad, std::strlen(bad), "bad.js", 3), nullptr);
  ASSERT_TRUE(js_GetNamed(cx, global, "broken", &v));
  EXPECT_TRUE(js_IsVoid(v));
  ScriptValue fv;
  ASSERT_TRUE(js_GetNamed(cx, global, "sq", &fv));
  ASSERT_TRUE(js_InvokeFunctionValue(cx, global, fv, 1, args, &v));
  EXPECT_EQ(v, js_IntValue(36));
  // Every call above has returned, so no script frame may be left on the context.
  EXPECT_FALSE(js_IsScriptRunning(cx));
}

TEST_F(Embedder, ErrorsReachTheReporterWithFileAndLine) {
  ScriptValue v;
  // Numbering starts at 5 and the mistake is in the second line of the text, so the report must
  // say 6.
  EXPECT_FALSE(eval("var a = 1;\nvar b = ;", &v, "prefs.js", 5));
  ASSERT_FALSE(gReports.empty());
  EXPECT_EQ(gReports.back(), "syntax error");
  EXPECT_EQ(gReportLines.back(), 6u);
  // Cleared so that the size check proves that one failed call gives exactly one report.
  gReports.clear();
  EXPECT_FALSE(eval("undefinedFunction()", &v));
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_EQ(gReports.back(), "undefinedFunction is not defined");
}

// Shared by the callbacks below and by several tests; each use sets it back to 0 first. Returning
// false ends the running script, and since the increment comes before the comparison,
// stopAfterMany does so on its 1000th call.
int gBranches = 0;
bool stopAfterMany(ScriptContext*, ScriptCode*) { return ++gBranches < 1000; }

TEST_F(Embedder, BranchCallbackStopsALoop) {
  gBranches = 0;
  // Installing returns the callback that was there before: null on a new context, and
  // stopAfterMany when it is taken out at the end.
  ASSERT_EQ(js_InstallBranchCallback(cx, stopAfterMany), nullptr);
  ScriptValue v;
  EXPECT_FALSE(eval("while (true) {}", &v));
  EXPECT_GE(gBranches, 1000);
  EXPECT_EQ(js_InstallBranchCallback(cx, nullptr), stopAfterMany);
}

// Ends the script on the 50th call, so the tests below expect at least 50 counted branches from
// any walk it stopped.
bool stopAfterFew(ScriptContext*, ScriptCode*) { return ++gBranches < 50; }

// Array methods walk the length natively: over a length of 2^32 - 1 with
// one element they turned billions of times and no Stop reached them.
TEST_F(Embedder, BranchCallbackStopsArrayWalksOverAHugeLength) {
  // Those that would hold every element at once are refused for memory
  // (a splice of them threw out of the engine and ended the program).
  const struct {
    // The text must fail one way or the other when evaluated. In the sort row, 20001 empty slots
    // joined by "0," and split at the commas give 20000 equal strings and one empty one.
    const char* walk;
    // True if the callback must end the walk, false if the engine must refuse it with "out of
    // memory".
    bool stopped;
  } walks[] = {{"(function () { arguments.length = 4294967295; [].join.call(arguments, '') })(1)", true},
               {"a.shift()", true},
               {"a.unshift(0)", true},
               {"a.splice(0, 1)", true},
               {"a.splice(1, 0, 2, 3)", true},
               {"a.length = 0", true},
               {"a.splice(0, 4294967294)", false},
               // Equal elements make the quicksort quadratic.
               {"var b = []; b.length = 20001; b.join('0,').split(',').sort()", true},
               // An arguments object's class may answer for any index: reverse
               // and sort walk every one there.
               {"(function () { arguments.length = 4294967295; [].reverse.call(arguments) })(1)", true},
               {"(function () { arguments.length = 4294967295; [].sort.call(arguments) })(1)", false},
               {"(function () { arguments.length = 4294967295; [].slice.call(arguments) })(1)", false},
               {"(function () { arguments.length = 4294967295; [].concat.call(arguments) })(1)", false}};
  ASSERT_EQ(js_InstallBranchCallback(cx, stopAfterFew), nullptr);
  for (const auto& w : walks) {
    SCOPED_TRACE(w.walk);
    gBranches = 0;
    gReports.clear();
    ScriptValue v;
    // A fresh array for each row, since an interrupted walk may leave the old one half changed.
    // Its single element at 4294967294 sets the length to 4294967295, the largest an array can
    // have.
    ASSERT_TRUE(eval("var a = []; a[4294967294] = 1; a.length", &v));
    EXPECT_FALSE(eval(w.walk, &v));
    if (w.stopped) {
      EXPECT_GE(gBranches, 50);
    } else {
      ASSERT_FALSE(gReports.empty());
      EXPECT_EQ(gReports.back(), "out of memory");
    }
  }
  // Removed so that the short walk below runs without a limit.
  js_InstallBranchCallback(cx, nullptr);
  // Short walks run as before.
  ScriptValue v;
  ASSERT_TRUE(eval("[3, 1, 2].reverse().join()", &v));
  EXPECT_STREQ(js_StringBytesOrEmpty(js_ValueToString(v)), "2,1,3");
}

// A global match or replace over a long text makes a match per unit; an
// apply reads its arguments one by one, and its arguments object copies
// them when the call ends: the Stop must reach each walk.
TEST_F(Embedder, BranchCallbackStopsMatchesAndArguments) {
  ScriptValue v;
  // The set-up runs before the callback is installed, so its own loop is not cut short. Doubling
  // takes s from 1 to 1048576 units in 20 rounds.
  ASSERT_TRUE(
      eval("var s = 'x'; while (s.length < 1048576) s += s; function f() { return arguments.length };"
           " var a = [], b = []; a.length = 1000000; b.length = 150000; 0",
           &v));
  ASSERT_EQ(js_InstallBranchCallback(cx, stopAfterFew), nullptr);
  // The apply calls run with two lengths, 1000000 and 150000. f reads arguments.length, so each
  // call that gets as far as running it needs an arguments object.
  for (const char* walk : {"s.replace(/x/g, 'y')", "s.match(/x/g)", "s.replace(/x/g, function (m) { return m })",
                           "f.apply(null, a)", "f.apply(null, b)"}) {
    gBranches = 0;
    EXPECT_FALSE(eval(walk, &v)) << walk;
    EXPECT_GE(gBranches, 50) << walk;
  }
  js_InstallBranchCallback(cx, nullptr);
  // Without the callback the same operations finish: "acac", then 2 matches, then 2 arguments.
  EXPECT_EQ(evalText("'abab'.replace(/b/g, 'c') + 'abab'.match(/a/g).length + f.apply(null, [1, 2])"), "acac22");
}

// Reverse, sort, concat, slice and join without a separator of a sparse
// array touch only its elements: over a length of 2^32 - 1 they walked every
// hole (the Stop ended them, the sort's vector was refused, the vector of
// concat and slice threw out of the engine and ended the program) and made
// each one a void element.
TEST_F(Embedder, SparseArrayMethodsTouchOnlyTheirElements) {
  // Here the callback is a guard: a method that walked the holes would reach 50 branches and turn
  // its case into an error. The count is reset once, so the check after the loop covers all the
  // cases together.
  ASSERT_EQ(js_InstallBranchCallback(cx, stopAfterFew), nullptr);
  gBranches = 0;
  // Lists the enumerable elements as index=value, sorted as text and not by number. Holes do not
  // appear, which is how a case can tell them from void elements.
  const char* keys =
      "function keys(a) { var s = []; for (var k in a) s[s.length] = k + '=' + a[k]; return s.sort().join(' ') }";
  ScriptValue v;
  ASSERT_TRUE(eval(keys, &v));
  // Reverse moves index i to length - 1 - i, so with length 4294967295 the element at 3 lands on
  // 4294967291. A slice from 2 to 200000 is 199998 long and moves 3 to 1. The concat case starts
  // at length 4294967291, and three array slots and 'x' bring it to exactly 4294967295, the limit
  // that the last case goes past.
  const struct {
    const char* src;
    const char* out;
  } cases[] = {
      {"var a = []; a[4294967294] = 'z'; a[3] = 'c'; a.reverse(); a.length + ' ' + keys(a)",
       "4294967295 0=z 4294967291=c"},
      {"var a = []; a[4294967294] = 'z'; a[3] = 'c'; a[7] = void 0; a.sort(); a.length + ' ' + keys(a)",
       "4294967295 0=c 1=z 2=undefined"},
      // Both of a pair present swap; one facing a hole moves and leaves one.
      {"var a = []; a[1] = 1; a[7] = 2; a[99998] = 3; a[99999] = 4; a.reverse(); a.length + ' ' + keys(a)",
       "100000 0=4 1=3 99992=2 99998=1"},
      // A prototype's element is read, as every get reads it.
      {"Array.prototype[2] = 'p'; var a = []; a[100000] = 'q'; a.reverse(); delete Array.prototype[2];"
       " a.length + ' ' + keys(a)",
       "100001 0=q 99998=p"},
      {"var a = []; a[4294967294] = 'z'; a[3] = 'c'; var b = a.slice(0); b.length + ' ' + keys(b)",
       "4294967295 3=c 4294967294=z"},
      {"var a = []; a[4294967294] = 'z'; a[3] = 'c'; var b = a.slice(2, 200000); b.length + ' ' + keys(b)",
       "199998 1=c"},
      {"var a = []; a[4294967290] = 'z'; var b = a.concat([1, , 3], 'x'); b.length + ' ' + keys(b)",
       "4294967295 4294967290=z 4294967291=1 4294967292=undefined 4294967293=3 4294967294=x"},
      {"var a = []; a[4294967294] = 'z'; a[3] = 'c'; a[7] = {toString: function () { return 'o' }}; a.join('')", "coz"},
      // Dense ones keep every index, holes as void elements.
      {"var b = [1, , 3].concat([, 5]).slice(1); b.length + ' ' + keys(b)", "4 0=undefined 1=3 2=undefined 3=5"},
      // A result past 2^32 - 1 elements cannot be made.
      {"var a = []; a[4294967294] = 1; a.concat(a)", "error: out of memory"},
  };
  for (const auto& c : cases) EXPECT_EQ(evalText(c.src), c.out) << c.src;
  EXPECT_LT(gBranches, 50);
  // In the array of 100 below, index 7 goes to 92 and index 1 to 98, so the four values read back
  // as 4321. The final 100 is the number of keys, meaning that every index is now present.
  js_InstallBranchCallback(cx, nullptr);
  // A short one is walked as the rules give: its holes become void elements.
  EXPECT_EQ(evalText("var a = []; a[1] = 1; a[7] = 2; a[98] = 3; a[99] = 4; a.reverse();"
                     " a.length + ' ' + a[0] + a[1] + a[92] + a[98] + ' ' + keys(a).split(' ').length"),
            "100 4321 100");
}

TEST_F(Embedder, PinnedRootsSurviveCollections) {
  // The count is static and other tests add to it, so it starts afresh here.
  Counter::finalized = 0;
  ScriptValue kept = SCRIPT_VOID;
  ASSERT_TRUE(eval("new Counter(42)", &kept));
  // The root is the address of kept, so the variable must stay in place until js_UnpinRoot is
  // called with the same address.
  ASSERT_TRUE(js_PinNamedRoot(cx, &kept, "embedder kept counter"));
  ScriptValue dropped;
  // Not pinned, and the next evaluation into the same variable overwrites it, so this counter is
  // free to be collected.
  ASSERT_TRUE(eval("new Counter(7)", &dropped));
  ScriptString* s = js_NewCopiedString(cx, "pinned text");
  // Locks the string itself through its value, unlike the pin above, which registers the address
  // of a variable.
  ASSERT_TRUE(js_LockValueThing(cx, js_StringValue(s)));
  ASSERT_TRUE(eval("var junk = []; for (var i = 0; i < 200; i++) junk[i] = {n: i}; junk = null; 0", &dropped));
  js_RunCollector(cx);
  js_RunCollector(cx);
  // A lower bound only: at least one record has to be gone, and the 42 read below shows that it
  // was not the pinned one.
  EXPECT_GE(Counter::finalized, 1);
  ScriptValue v;
  ASSERT_TRUE(js_GetNamed(cx, js_ValueToObject(kept), "value", &v));
  EXPECT_EQ(v, js_IntValue(42));
  EXPECT_STREQ(js_StringBytesOrEmpty(s), "pinned text");
  // Lock and pin are each undone by their own call, and kept is unpinned before it goes out of
  // scope.
  EXPECT_TRUE(js_UnlockValueThing(cx, js_StringValue(s)));
  ASSERT_TRUE(js_UnpinRoot(cx, &kept));
  js_CollectIfGrown(cx);
}

// A native that evaluates text and collects while an outer script runs.
bool nestedRun(ScriptContext* cx, ScriptObject* obj, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  ScriptString* text;
  if (!js_UnpackArguments(cx, argc, argv, "S", &text)) return false;
  // The outcome is saved because the collection must run whether or not the inner text succeeded.
  // The text is evaluated against the context's global and not against the receiver.
  bool ok =
      js_EvalSourceChars(cx, js_ContextGlobal(cx), js_StringChars(text), js_StringCharCount(text), "nested", 1, rval);
  js_RunCollector(cx);
  (void)obj;
  return ok;
}

TEST_F(Embedder, NestedEvaluationKeepsOuterValuesAlive) {
  ASSERT_NE(js_PutFunction(cx, global, "run", nestedRun, 1, 0), nullptr);
  // While the collector runs inside run(), the object in keep is held only by a local of the
  // suspended f. If that frame were not traced, keep.v could no longer be read.
  EXPECT_EQ(evalText("function f() { var keep = {v: 'outer'}; var n = run('var t = []; for (var i = 0; i < 50; "
                     "i++) t[i] = {i: i}; t = null; 6 * 7'); return keep.v + n }\nf()"),
            "outer42");
  // A failure inside the inner text travels out through the native's false result and fails the
  // outer evaluation too.
  EXPECT_EQ(evalText("run('undefinedName')"), "error: undefinedName is not defined");
}

TEST_F(Embedder, StringsAndRegExps) {
  // Adopted bytes need no terminator of their own.
  char* bytes = static_cast<char*>(std::malloc(3));
  std::memcpy(bytes, "abc", 3);
  // The buffer comes from malloc and is handed over, so the test does not free it.
  ScriptString* s = js_AdoptBytesAsString(cx, bytes, 3);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(js_StringBytesOrEmpty(s), "abc");
  EXPECT_EQ(js_StringCharCount(s), 3u);
  // A null pointer gives an empty string and not a failure.
  EXPECT_EQ(js_StringCharCount(js_NewCopiedString(cx, nullptr)), 0u);
  ScriptString* a = js_InternText(cx, "interned");
  ScriptString* b = js_InternText(cx, "interned");
  // Interning equal text returns the same string, so the pointers can be compared.
  EXPECT_EQ(a, b);
  // Only the sign of the result is checked.
  EXPECT_LT(js_CompareTwoStrings(js_NewCopiedString(cx, "a"), js_NewCopiedString(cx, "b")), 0);
  ScriptObject* re = js_MakeRegExpFromBytes(cx, "b+", 2, 0);
  ASSERT_NE(re, nullptr);
  ASSERT_TRUE(js_PutNamedProperty(cx, global, "re", js_ObjectValue(re), nullptr, nullptr, 0));
  EXPECT_EQ(evalText("'abbbc'.replace(re, 'X')"), "aXc");
  js_SetRegExpSource(cx, js_NewCopiedString(cx, "input text"), false);
  EXPECT_EQ(evalText("RegExp.input"), "input text");
  // Puts the shared RegExp state back, so the input set above reads as empty.
  js_ResetRegExpStatics(cx);
  EXPECT_EQ(evalText("RegExp.input"), "");
}

// A function flagged as a bound method runs with its object's parent as this,
// whatever this the caller gives; a plain one sees the caller's. Both calls
// start and end with no frame on the context.
ScriptObject* gSeenThis;
// Leaves the result slot untouched; the caller's check for void shows what a native that sets
// nothing returns.
bool recordThis(ScriptContext*, ScriptObject* thisp, unsigned, ScriptValue*, ScriptValue*) {
  gSeenThis = thisp;
  return true;
}

// Does its own set-up instead of using the fixture, so there is no error reporter and no Counter
// class here, and it must close the context and end the runtime itself.
TEST(EmbedderCalls, BoundMethodThisAndFramelessCalls) {
  ScriptRuntime* rt = js_StartRuntime(0xffffffffu);
  ASSERT_NE(rt, nullptr);
  ScriptContext* cx = js_OpenContext(rt, 8192);
  ASSERT_NE(cx, nullptr);
  ScriptObject* global = js_CreateObject(cx, &kGlobalClass, nullptr, nullptr);
  ASSERT_NE(global, nullptr);
  ASSERT_TRUE(js_InstallStandardClasses(cx, global));
  ScriptObject* owner = js_CreateObject(cx, &kGlobalClass, nullptr, global);
  ScriptObject* other = js_CreateObject(cx, &kGlobalClass, nullptr, global);
  ASSERT_TRUE(owner && other);
  // Both functions are created with owner as parent and called with other as this. With the flag
  // the native must see owner, and without it other.
  const struct {
    unsigned flags;
    ScriptObject* expected;
  } cases[] = {{0x40, owner}, {0, other}};
  for (const auto& c : cases) {
    ScriptFunction* fun = js_NewNativeFunction(cx, recordThis, 0, c.flags, owner, "m");
    ASSERT_NE(fun, nullptr);
    ScriptValue rval;
    // Cleared each round, so that a pointer left from the round before cannot satisfy the check.
    gSeenThis = nullptr;
    EXPECT_FALSE(js_IsScriptRunning(cx));
    ASSERT_TRUE(js_InvokeFunctionValue(cx, other, js_ObjectValue(js_FunctionObjectOf(fun)), 0, nullptr, &rval));
    EXPECT_EQ(gSeenThis, c.expected) << c.flags;
    EXPECT_TRUE(js_IsVoid(rval));
    EXPECT_FALSE(js_IsScriptRunning(cx));
  }
  js_CloseContext(cx);
  js_EndRuntime(rt);
}
}  // namespace
