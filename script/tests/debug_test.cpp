/*
 * Exercises the debugger interface: traps that overwrite an opcode, hooks run before instructions,
 * watch points on property assignments, and inspection of frames, properties and source lines. The
 * first tests use byte arrays and frames built by hand, which lets them check the bookkeeping
 * exactly; later ones compile and run real scripts and observe the effects. Handlers are plain
 * functions, so they report through a closure value or a global. Traps, watch points and hooks
 * hang on the runtime, so tests remove them before the data they point at goes away.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "script/jsdbgapi.h"
#include "script/jsopcode.h"
#include "script/jsscan.h"
#include "scriptrun.h"

namespace {

// The scripts here are just byte arrays owned by the fixture. Their bytes are never executed,
// which lets them hold simple values that show at once when one has been overwritten or restored.
class DebugTest : public EngineTest {
 public:
  uint8_t code[6] = {1, 2, 3, 4, 5, 6};
  ScriptCode script{};
  ScriptCode other{};
  uint8_t otherCode[2] = {7, 8};

  void SetUp() override {
    EngineTest::SetUp();
    script.code = code;
    script.length = sizeof code;
    other.code = otherCode;
    other.length = sizeof otherCode;
  }
  // The list is circular with its head in the runtime, so the walk ends on returning to the head,
  // and an empty list counts 0. Traps of all scripts are included.
  size_t trapCount() {
    size_t n = 0;
    for (ScriptCList* l = rt->trapList.next; l != &rt->trapList; l = l->next) ++n;
    return n;
  }
  size_t watchCount() {
    size_t n = 0;
    for (ScriptCList* l = rt->watchPointList.next; l != &rt->watchPointList; l = l->next) ++n;
    return n;
  }
};

// Answers with whatever integer was stored as the closure, so a test chooses the outcome when it
// sets the trap.
int continueHandler(ScriptContext*, ScriptCode*, uint8_t*, ScriptValue*, ScriptValue closure) {
  return js_ValueToInt(closure);
}
// Ignores its closure and gives a fixed 2, so its answer can't be confused with continueHandler's
// 1.
int otherHandler(ScriptContext*, ScriptCode*, uint8_t*, ScriptValue*, ScriptValue) { return 2; }

TEST_F(DebugTest, TrapsReplaceAndRestoreOpcodes) {
  // No trap is set yet, and the answer is 113 rather than the byte 3 found at this place.
  EXPECT_EQ(js_TrapSavedOp(cx, &script, &code[2]), 113);
  ASSERT_TRUE(js_SetTrapAt(cx, &script, &code[2], continueHandler, js_IntValue(1)));
  // Setting a trap writes 83 over the opcode in the script's own code; the displaced byte 3 is
  // kept in the trap.
  EXPECT_EQ(code[2], 83);
  // A second trap at the same place replaces the handler only.
  ASSERT_TRUE(js_SetTrapAt(cx, &script, &code[2], otherHandler, js_IntValue(5)));
  EXPECT_EQ(trapCount(), 1u);
  // Still 3 after the second call. Had the replacement saved the current byte again, it would have
  // stored 83 and lost the real opcode.
  EXPECT_EQ(js_TrapSavedOp(cx, &script, &code[2]), 3);

  ScriptValue rval = SCRIPT_VOID;
  EXPECT_EQ(js_RunTrapHandler(cx, &script, &code[2], &rval), 2);
  // Without a trap at this address the result is 0.
  EXPECT_EQ(js_RunTrapHandler(cx, &script, &code[3], &rval), 0);

  // An opcode stored under a trap goes into the trap.
  js_StoreOpcodeUnderTrap(cx, &script, &code[2], 40);
  // The code byte must stay 83 or the trap would stop firing, so 40 becomes the saved opcode. At
  // code[4] there is no trap, and 41 is written straight into the code.
  EXPECT_EQ(code[2], 83);
  js_StoreOpcodeUnderTrap(cx, &script, &code[4], 41);
  EXPECT_EQ(code[4], 41);

  ScriptTrapHandler h;
  ScriptValue closure;
  // Clearing hands back the handler and closure of the second call, and puts back the opcode
  // stored meanwhile, 40, not the 3 from the start.
  js_ClearTrapAt(cx, &script, &code[2], &h, &closure);
  EXPECT_EQ(h, otherHandler);
  EXPECT_EQ(closure, js_IntValue(5));
  EXPECT_EQ(code[2], 40);
  EXPECT_EQ(trapCount(), 0u);
  // Clearing where no trap exists still writes both outputs, so a caller never reads stale values.
  js_ClearTrapAt(cx, &script, &code[2], &h, &closure);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(closure, 0u);
}

TEST_F(DebugTest, ContinueHandsBackTheSavedOpcode) {
  ASSERT_TRUE(js_SetTrapAt(cx, &script, &code[0], continueHandler, js_IntValue(1)));
  ScriptValue rval = SCRIPT_VOID;
  EXPECT_EQ(js_RunTrapHandler(cx, &script, &code[0], &rval), 1);
  // The 1 above is the handler's answer; this 1 is the saved opcode from code[0], which reaches
  // the caller through rval because the handler chose to continue.
  EXPECT_EQ(rval, js_IntValue(1));
  ASSERT_TRUE(js_SetTrapAt(cx, &script, &code[1], continueHandler, js_IntValue(1)));
  ASSERT_TRUE(js_SetTrapAt(cx, &other, &otherCode[0], continueHandler, js_IntValue(1)));
  // Removes the traps of one script and restores its bytes. The other script's trap stays until
  // js_DropAllTraps.
  js_DropScriptTraps(cx, &script);
  EXPECT_EQ(trapCount(), 1u);
  EXPECT_EQ(code[0], 1);
  EXPECT_EQ(code[1], 2);
  EXPECT_EQ(otherCode[0], 83);
  js_DropAllTraps(cx);
  EXPECT_EQ(otherCode[0], 7);
  EXPECT_EQ(trapCount(), 0u);
}

// Never run; only its address is compared.
int hookStub(ScriptContext*, ScriptCode*, uint8_t*, ScriptValue*, void*) { return 1; }

TEST_F(DebugTest, InterruptHookIsHandedBack) {
  int data = 0;
  ASSERT_TRUE(js_SetInterruptHook(rt, hookStub, &data));
  ScriptInterruptHook hook;
  void* closure;
  // Clearing returns the hook and its closure, so a debugger can put them back later. Tests below
  // pass null for both when they don't want them.
  ASSERT_TRUE(js_ClearInterruptHook(rt, &hook, &closure));
  EXPECT_EQ(hook, hookStub);
  EXPECT_EQ(closure, &data);
  EXPECT_EQ(rt->interruptHandler, nullptr);
}

struct WatchLog {
  std::vector<std::string> calls;
  bool answer = true;
};
// The watch handler is a static function and receives its closure as a script value, so it finds
// the current test's log through this pointer, set again in each SetUp.
WatchLog* gLog;

class WatchTest : public DebugTest {
 public:
  WatchLog log;
  void SetUp() override {
    DebugTest::SetUp();
    gLog = &log;
  }
  ScriptValue get(ScriptObject* o, const char* name) {
    ScriptValue v = SCRIPT_VOID;
    EXPECT_TRUE(js_GetProperty(cx, o, id(name), &v));
    return v;
  }
  // The engine takes the value by address, so the by-value parameter serves as a private copy it
  // may write to.
  bool set(ScriptObject* o, const char* name, ScriptValue v) { return js_SetProperty(cx, o, id(name), &v); }
  // Logs each call as "name:old->new" and then lets the test decide: a false answer refuses the
  // assignment. The call is logged before the answer, so refused assignments count too.
  static bool handler(ScriptContext* cx, ScriptObject*, ScriptValue pid, ScriptValue old, ScriptValue* newp,
                      ScriptValue) {
    auto show = [cx](ScriptValue v) {
      // Void gets its own text, so it can't be mistaken for a string value.
      if (js_IsVoid(v)) return std::string("void");
      ScriptString* s = js_ConvertToString(cx, v);
      return std::string(js_GetByteForm(s));
    };
    gLog->calls.push_back(show(pid) + ":" + show(old) + "->" + show(*newp));
    return gLog->answer;
  }
};

TEST_F(WatchTest, HandlerSeesOldAndNewValues) {
  ScriptObject* o = object();
  ASSERT_TRUE(js_DefineProperty(cx, o, id("x"), js_IntValue(1), nullptr, nullptr, SCRIPT_PROP_ENUMERATE, nullptr));
  ASSERT_TRUE(js_WatchProperty(cx, o, str("x"), handler, SCRIPT_NULL));
  ASSERT_TRUE(set(o, "x", js_IntValue(5)));
  EXPECT_EQ(get(o, "x"), js_IntValue(5));
  ASSERT_EQ(log.calls, (std::vector<std::string>{"x:1->5"}));

  // A refusing handler makes the assignment fail and keeps the value.
  log.answer = false;
  // The refusal comes back as a failed set, and the old value 5 is still in place.
  EXPECT_FALSE(set(o, "x", js_IntValue(9)));
  EXPECT_EQ(get(o, "x"), js_IntValue(5));

  // Watching again replaces the handler; unwatching hands it back.
  ASSERT_TRUE(js_WatchProperty(cx, o, str("x"), handler, js_IntValue(3)));
  // One watch point exists for each object and property, so watching again doesn't add a second.
  EXPECT_EQ(watchCount(), 1u);
  ScriptWatchPointHandler h;
  ScriptValue closure;
  js_UnwatchProperty(cx, o, str("x"), &h, &closure);
  EXPECT_EQ(h, handler);
  EXPECT_EQ(closure, js_IntValue(3));
  EXPECT_EQ(watchCount(), 0u);
  // log.answer is still false, so this assignment can succeed only because the handler is no
  // longer called. The log keeps its two entries.
  ASSERT_TRUE(set(o, "x", js_IntValue(7)));
  EXPECT_EQ(log.calls.size(), 2u);
  // With nothing left to remove, the handler output is set to null.
  js_UnwatchProperty(cx, o, str("x"), &h, &closure);
  EXPECT_EQ(h, nullptr);
}

TEST_F(WatchTest, InheritedAndAbsentPropertiesBecomeOwn) {
  ScriptObject* proto = object();
  ASSERT_TRUE(js_DefineProperty(cx, proto, id("y"), js_IntValue(7), nullptr, nullptr, SCRIPT_PROP_ENUMERATE, nullptr));
  ScriptObject* o = object(proto);
  // A watch point belongs to one object, so watching an inherited property first gives o its own
  // copy with the same value and attributes.
  ASSERT_TRUE(js_WatchProperty(cx, o, str("y"), handler, SCRIPT_NULL));
  ScriptObject* holder;
  ScriptScopeProperty* prop;
  ASSERT_TRUE(js_NativeLookup(cx, o, id("y"), &holder, &prop));
  EXPECT_EQ(holder, o);
  EXPECT_EQ(prop->attrs & SCRIPT_PROP_ENUMERATE, SCRIPT_PROP_ENUMERATE);
  EXPECT_EQ(get(o, "y"), js_IntValue(7));
  // The prototype's property isn't the watched one, so nothing is logged.
  ASSERT_TRUE(set(proto, "y", js_IntValue(8)));
  EXPECT_TRUE(log.calls.empty());

  // A property found nowhere is created with a void value. An integer id is accepted, and it names
  // the same property as the text "4".
  ASSERT_TRUE(js_WatchProperty(cx, o, js_IntValue(4), handler, SCRIPT_NULL));
  EXPECT_TRUE(js_IsVoid(get(o, "4")));
  ScriptValue v = str("four");
  ASSERT_TRUE(js_SetProperty(cx, o, js_IntToId(4), &v));
  EXPECT_EQ(log.calls, (std::vector<std::string>{"4:void->four"}));

  // Removes the watch points for both y and 4, as they belong to the same object.
  js_UnwatchObject(cx, o);
  EXPECT_EQ(watchCount(), 0u);
}

TEST_F(WatchTest, DeletedWatchedPropertyComesBackOnAssignment) {
  ScriptObject* o = object();
  ASSERT_TRUE(js_DefineProperty(cx, o, id("z"), js_IntValue(1), nullptr, nullptr, 0, nullptr));
  ASSERT_TRUE(js_WatchProperty(cx, o, str("z"), handler, SCRIPT_NULL));
  ScriptValue r;
  // Deleting the property leaves its watch point in place, which is why the next assignment is
  // still reported.
  ASSERT_TRUE(o->map->ops->deleteProperty(cx, o, id("z"), &r));
  ASSERT_TRUE(set(o, "z", js_IntValue(2)));
  ASSERT_EQ(log.calls.size(), 1u);
  // Only the name is compared, so the test doesn't fix which old value is reported after a
  // deletion.
  EXPECT_EQ(log.calls[0].substr(0, 2), "z:");
  EXPECT_EQ(get(o, "z"), js_IntValue(2));
  js_UnwatchAll(cx);
  EXPECT_EQ(watchCount(), 0u);
}

const ScriptObjectOps* foreignOps(ScriptContext*, const ScriptClass*) {
  // A copy of the native table behaves the same but has another address, and that is enough for
  // js_IsNative to say no. It is static because the object keeps using it after this function
  // returns.
  static ScriptObjectOps ops = js_NativeObjectOps;
  return &ops;
}
const ScriptClass kForeignClass = {
    "Foreign",
    0,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubPropertyHook,
    js_StubEnumerateHook,
    js_StubResolveHook,
    js_StubConvertHook,
    js_StubFinalizeHook,
    foreignOps,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Watching needs the engine's own property storage, so a foreign object is refused with a message
// that names its class.
TEST_F(WatchTest, NonNativeObjectsAreRefused) {
  ScriptObject* o = js_MakeObject(cx, &kForeignClass, nullptr, nullptr);
  ASSERT_NE(o, nullptr);
  ASSERT_FALSE(js_IsNative(o));
  EXPECT_FALSE(js_WatchProperty(cx, o, str("a"), handler, SCRIPT_NULL));
  EXPECT_EQ(lastMessage(), "can't watch non-native objects of class Foreign");
}

bool privileged(ScriptContext*, ScriptPrincipals*) { return true; }
// The address is a marker to compare and is never read through.
void* principalArray(ScriptContext*, ScriptPrincipals*) { return reinterpret_cast<void*>(0x1234); }

TEST_F(DebugTest, FramesAreSteppedAndInspected) {
  ScriptPrincipals principals{};
  principals.refcount = 1;
  principals.globalPrivilegesEnabled = privileged;
  principals.getPrincipalArray = principalArray;
  ScriptCode withPrincipals{};
  withPrincipals.code = code;
  withPrincipals.principals = &principals;
  withPrincipals.filename = const_cast<char*>("page.js");
  withPrincipals.lineno = 12;

  ScriptStackFrame older{}, newer{};
  older.script = &script;
  newer.script = &withPrincipals;
  // down leads from a frame to its caller, so the walk starts at the newest frame and ends with
  // the oldest.
  newer.down = &older;
  newer.pc = &code[1];
  newer.thisp = global;
  ScriptStackFrame* saved = cx->fp;
  // Both frames live on this function's stack, so cx->fp must be put back before returning. For
  // that reason the checks in between use EXPECT: an ASSERT would leave early and skip the last
  // line.
  cx->fp = &newer;

  std::vector<ScriptStackFrame*> seen;
  // A null cursor starts the walk at the newest frame. At the end the call returns null and the
  // cursor is null again, ready for another walk.
  ScriptStackFrame* cursor = nullptr;
  while (ScriptStackFrame* fp = js_StepFrames(cx, &cursor)) seen.push_back(fp);
  EXPECT_EQ(seen, (std::vector<ScriptStackFrame*>{&newer, &older}));
  EXPECT_EQ(cursor, nullptr);

  EXPECT_EQ(js_FrameScript(cx, &newer), &withPrincipals);
  EXPECT_EQ(js_FramePC(cx, &newer), &code[1]);
  EXPECT_EQ(js_FrameThis(cx, &newer), global);
  EXPECT_FALSE(js_FrameIsNative(cx, &newer));
  int word = 0;
  js_StoreFrameAnnotation(cx, &newer, &word);
  // Storing works on either frame; the difference lies in reading, where the older frame's script
  // has no principals.
  js_StoreFrameAnnotation(cx, &older, &word);
  EXPECT_EQ(js_FrameAnnotation(cx, &newer), &word);
  // Without principals the annotation is not handed out.
  EXPECT_EQ(js_FrameAnnotation(cx, &older), nullptr);
  EXPECT_EQ(js_FramePrincipalArray(cx, &newer), reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(js_FramePrincipalArray(cx, &older), nullptr);
  EXPECT_EQ(js_ScriptPrincipalsOf(cx, &withPrincipals), &principals);
  EXPECT_STREQ(js_ScriptFileName(cx, &withPrincipals), "page.js");
  EXPECT_EQ(js_ScriptFirstLine(cx, &withPrincipals), 12u);
  cx->fp = saved;
}

TEST_F(DebugTest, PropertiesAreDescribedWithAliases) {
  ScriptObject* o = object();
  ASSERT_TRUE(js_DefineProperty(cx, o, id("a"), js_IntValue(1), nullptr, nullptr,
                                SCRIPT_PROP_ENUMERATE | SCRIPT_PROP_READONLY, nullptr));
  ScriptScopeProperty* b;
  // The last argument receives the property itself, which is needed below to enter it under a
  // second name.
  ASSERT_TRUE(js_DefineProperty(cx, o, id("b"), str("two"), nullptr, nullptr, SCRIPT_PROP_PERMANENT, &b));
  ScriptScope* scope = js_ObjectScope(o);
  // Adds a second name for the same property, which makes "bee" an alias of "b" rather than a
  // property of its own.
  ASSERT_NE(js_SymbolOps(scope)->add(cx, scope, id("bee"), b), nullptr);

  std::vector<ScriptScopeProperty*> stepped;
  ScriptScopeProperty* cursor = nullptr;
  while (ScriptScopeProperty* p = js_StepProperties(o, &cursor)) stepped.push_back(p);
  // Stepping visits properties, not names, so the alias adds no third entry.
  EXPECT_EQ(stepped.size(), 2u);

  ScriptPropertyDescArray pda;
  ASSERT_TRUE(js_DescribeAllProperties(cx, o, &pda));
  ASSERT_EQ(pda.length, 2u);
  EXPECT_EQ(text(pda.array[0].id), "a");
  EXPECT_EQ(pda.array[0].value, js_IntValue(1));
  EXPECT_EQ(pda.array[0].flags, SCRIPT_PD_ENUMERATE | SCRIPT_PD_READONLY);
  // A void alias means that the property has just one name.
  EXPECT_TRUE(js_IsVoid(pda.array[0].alias));
  EXPECT_EQ(text(pda.array[1].id), "b");
  EXPECT_EQ(text(pda.array[1].value), "two");
  EXPECT_EQ(pda.array[1].flags, SCRIPT_PD_PERMANENT | SCRIPT_PD_ALIAS);
  EXPECT_EQ(text(pda.array[1].alias), "bee");
  // The rows keep their values alive.
  js_ForceCollect(cx);
  EXPECT_EQ(text(pda.array[1].value), "two");
  // Frees the rows and sets the length to 0, so the descriptor can be filled again below.
  js_FreePropertyDescs(cx, &pda);
  EXPECT_EQ(pda.length, 0u);

  ScriptObject* empty = object();
  ASSERT_TRUE(js_DescribeAllProperties(cx, empty, &pda));
  EXPECT_EQ(pda.length, 0u);
  EXPECT_EQ(pda.array, nullptr);
}

class DebugScriptTest : public ScriptRunTest {};

// The answer 1 lets the script go on; stoppingHook's 2 ends the run.
int countingHook(ScriptContext*, ScriptCode*, uint8_t*, ScriptValue*, void* closure) {
  ++*static_cast<int*>(closure);
  return 1;
}
int stoppingHook(ScriptContext*, ScriptCode*, uint8_t*, ScriptValue* rval, void*) {
  *rval = js_IntValue(99);
  return 2;
}

// What a native sees of the frames of the script that called it.
struct FrameView {
  bool native;
  bool hasFunction;
  std::string file;
};
// Filled while the script is running and read afterwards. The frames are gone by then, so the
// facts are copied out, file names included.
std::vector<FrameView> gFrames;
bool inspect(ScriptContext* cx, ScriptObject*, unsigned, ScriptValue*, ScriptValue* rval) {
  gFrames.clear();
  ScriptStackFrame* cursor = nullptr;
  while (ScriptStackFrame* fp = js_StepFrames(cx, &cursor)) {
    ScriptCode* script = js_FrameScript(cx, fp);
    gFrames.push_back({js_FrameIsNative(cx, fp), js_FrameFunction(cx, fp) != nullptr,
                       script && script->filename ? script->filename : ""});
  }
  *rval = js_IntValue(int32_t(gFrames.size()));
  return true;
}

// Accepts even integers and anything that isn't an integer. The counter behind the closure goes up
// before the decision, so it includes refusals.
bool refuseOdd(ScriptContext*, ScriptObject*, ScriptValue, ScriptValue, ScriptValue* newp, ScriptValue closure) {
  ++*static_cast<int*>(js_ValueToPrivate(closure));
  return !js_IsInt(*newp) || js_ValueToInt(*newp) % 2 == 0;
}

TEST_F(DebugScriptTest, InterruptHookRunsBeforeEachInstruction) {
  int count = 0;
  js_SetInterruptHook(rt, countingHook, &count);
  EXPECT_EQ(run("var i = 0; while (i < 10) i++; i"), "10");
  // Ten rounds of the loop take several instructions each. The bound is loose, so the test doesn't
  // depend on the exact code the compiler makes.
  EXPECT_GT(count, 30);
  // Answering 2 ends the run before the next instruction.
  js_SetInterruptHook(rt, stoppingHook, nullptr);
  // The result is ignored; what matters is that the assignment never happens.
  run("var reached = 1");
  // Has to come before the next run, which the hook would otherwise stop as well.
  js_ClearInterruptHook(rt, nullptr, nullptr);
  EXPECT_EQ(run("typeof reached"), "undefined");
  js_ClearInterruptHook(rt, nullptr, nullptr);
}

// Records the opcode about to run, so the vector shows the order in which instructions were
// reached.
int recordingHook(ScriptContext*, ScriptCode*, uint8_t* pc, ScriptValue*, void* closure) {
  static_cast<std::vector<uint8_t>*>(closure)->push_back(*pc);
  return 1;
}

// An element store and the pop of its statement run as one step unless a
// hook is watching, which then sees each pop.
TEST_F(DebugScriptTest, InterruptHookSeesThePopAfterAnElementStore) {
  std::vector<uint8_t> ops;
  js_SetInterruptHook(rt, recordingHook, &ops);
  EXPECT_EQ(run("var a = []; a[0] = 1; a[1] = 2; function f(b) { b[2] = 3; return b.length; } f(a)"), "3");
  // The hook holds a pointer to the local vector, so it is removed before that goes out of scope.
  js_ClearInterruptHook(rt, nullptr, nullptr);
  for (size_t i = 0; i < ops.size(); ++i) {
    if (ops[i] != JSOP_SETELEM) continue;
    // Guards the read of the following element when a store is the last opcode recorded.
    ASSERT_LT(i + 1, ops.size());
    EXPECT_TRUE(ops[i + 1] == JSOP_POP || ops[i + 1] == JSOP_POPV) << i;
  }
  // Two stores at the top level and one inside f. Without this count the loop above would pass
  // even if no store had been seen.
  EXPECT_EQ(std::count(ops.begin(), ops.end(), uint8_t(JSOP_SETELEM)), 3);
}

TEST_F(DebugScriptTest, FramesOfARunningScript) {
  ASSERT_NE(js_BindFunction(cx, global, atom("inspect"), inspect, 0, 0), nullptr);
  // Three frames: the native itself, f, and the top-level script. inspect returns their number.
  EXPECT_EQ(run("function f() { return inspect(); } f()"), "3");
  ASSERT_EQ(gFrames.size(), 3u);
  EXPECT_TRUE(gFrames[0].native);
  EXPECT_FALSE(gFrames[1].native);
  EXPECT_TRUE(gFrames[1].hasFunction);
  EXPECT_EQ(gFrames[1].file, "test.js");
  EXPECT_FALSE(gFrames[2].hasFunction);
  EXPECT_EQ(gFrames[2].file, "test.js");
}

TEST_F(DebugScriptTest, WatchPointsSeeScriptAssignments) {
  int calls = 0;
  EXPECT_EQ(run("var o = {n: 0}; o.n"), "0");
  ScriptValue ov;
  ASSERT_TRUE(js_GetProperty(cx, global, id("o"), &ov));
  ScriptObject* o = js_ValueToObject(ov);
  // The closure carries the address of a local counter, so the watch point must be gone before
  // this function returns.
  ASSERT_TRUE(js_WatchProperty(cx, o, str("n"), refuseOdd, js_PrivateValue(&calls)));
  EXPECT_EQ(run("o.n = 4; o.n"), "4");
  EXPECT_EQ(calls, 1);
  // A refusal stops the script without a report of its own.
  EXPECT_EQ(run("o.n = 5; 'not reached'"), "error: ");
  EXPECT_EQ(run("o.n"), "4");
  js_UnwatchObject(cx, o);
  EXPECT_EQ(run("o.n = 7; o.n"), "7");
  // Two calls, for 4 and for 5. Reading o.n isn't counted, nor is the 7 assigned after the watch
  // point was removed.
  EXPECT_EQ(calls, 2);
}

ScriptValue gEvaluated;
// Evaluates its argument in the scope of the function that called it. The first step passes the
// native's own frame, the second reaches the caller.
bool evalInCaller(ScriptContext* cx, ScriptObject*, unsigned argc, ScriptValue* argv, ScriptValue* rval) {
  ScriptStackFrame* cursor = nullptr;
  js_StepFrames(cx, &cursor);  // this native
  ScriptStackFrame* caller = js_StepFrames(cx, &cursor);
  ScriptString* src = js_ConvertToString(cx, argc ? argv[0] : SCRIPT_VOID);
  // Fails when the argument can't become text or when no script frame lies below the native.
  if (!src || !caller) return false;
  const char* bytes = js_GetByteForm(src);
  if (!js_EvaluateInFrame(cx, caller, bytes, std::strlen(bytes), "debugger", 1, &gEvaluated)) return false;
  *rval = gEvaluated;
  return true;
}

TEST_F(DebugScriptTest, EvaluationInsideAFrameSeesItsScope) {
  ASSERT_NE(js_BindFunction(cx, global, atom("evalInCaller"), evalInCaller, 1, 0), nullptr);
  // Sees both the argument and the local variable: 4 * 10 + 2.
  EXPECT_EQ(run("function f(a) { var b = 2; return evalInCaller('a * 10 + b'); } f(4)"), "42");
  // A plain call has the global object as this, and that is where the top-level variable marker
  // lives.
  EXPECT_EQ(run("function g() { return evalInCaller('this.marker'); } var marker = 'seen'; g()"), "seen");
  // A syntax error in the evaluated text makes the native fail and reaches the outer script. Only
  // the prefix is compared, leaving the wording open.
  EXPECT_EQ(run("function h() { return evalInCaller('(('); } h()").substr(0, 7), "error: ");
}

TEST_F(DebugScriptTest, LinesOfAScript) {
  std::u16string src = u"var a = 1;\nvar b = 2;\n\nvar c = a + b;\n";
  ScriptCode* script = js_CompileScriptChars(cx, global, reinterpret_cast<const ScriptChar*>(src.data()), src.size(),
                                             "lines.js", 10, nullptr);
  ASSERT_NE(script, nullptr) << lastMessage();
  EXPECT_EQ(js_ScriptFirstLine(cx, script), 10u);
  EXPECT_GE(js_ScriptLineSpan(cx, script), 4u);
  for (unsigned line : {10u, 11u, 13u}) {
    uint8_t* pc = js_ScriptPCOfLine(cx, script, line);
    ASSERT_NE(pc, nullptr) << line;
    EXPECT_EQ(js_ScriptLineOfPC(cx, script, pc), line);
  }
  // A trap on a real script's instruction reads back its opcode.
  uint8_t* pc = js_ScriptPCOfLine(cx, script, 11);
  // Read before the trap is set, because afterwards the byte in the code is the trap's own.
  uint8_t op = *pc;
  ASSERT_TRUE(js_SetTrapAt(cx, script, pc, continueHandler, js_IntValue(1)));
  EXPECT_EQ(js_TrapSavedOp(cx, script, pc), op);
  js_DropScriptTraps(cx, script);
  EXPECT_EQ(*pc, op);
  // A script compiled this way belongs to the caller, who has to free it.
  js_FreeScriptCode(cx, script);
}

int gTrapHits;
// Writes 7 to rval before answering as its closure says. When the answer is to continue, that 7
// has no effect on the script's result.
int countingTrap(ScriptContext*, ScriptCode*, uint8_t*, ScriptValue* rval, ScriptValue closure) {
  ++gTrapHits;
  *rval = js_IntValue(7);
  return js_ValueToInt(closure);
}

TEST_F(DebugScriptTest, TrapsStopTheInstructionLoop) {
  std::u16string src = u"var n = 1;\nn = n + 1;\nn * 10;\n";
  ScriptCode* script = js_CompileScriptChars(cx, global, reinterpret_cast<const ScriptChar*>(src.data()), src.size(),
                                             "trap.js", 1, nullptr);
  ASSERT_NE(script, nullptr) << lastMessage();
  uint8_t* pc = js_ScriptPCOfLine(cx, script, 2);
  ASSERT_NE(pc, nullptr);
  auto runIt = [&](ScriptValue* result) { return js_RunScriptFrame(cx, global, script, nullptr, nullptr, 0, result); };

  // Continue: the replaced instruction runs and the script goes on.
  gTrapHits = 0;
  ASSERT_TRUE(js_SetTrapAt(cx, script, pc, countingTrap, js_IntValue(SCRIPT_TRAP_CONTINUE)));
  ScriptValue result = SCRIPT_VOID;
  ASSERT_TRUE(runIt(&result)) << lastMessage();
  // (1 + 1) * 10, so the replaced instruction did run and wasn't skipped.
  EXPECT_EQ(text(result), "20");
  EXPECT_EQ(gTrapHits, 1);

  // Return: the run ends at the trap.
  ASSERT_TRUE(js_SetTrapAt(cx, script, pc, countingTrap, js_IntValue(SCRIPT_TRAP_RETURN)));
  result = SCRIPT_VOID;
  ASSERT_TRUE(js_RunScriptFrame(cx, global, script, nullptr, nullptr, 0, &result));
  EXPECT_EQ(gTrapHits, 2);
  EXPECT_EQ(run("n"), "1");

  // Error: the run fails.
  ASSERT_TRUE(js_SetTrapAt(cx, script, pc, countingTrap, js_IntValue(SCRIPT_TRAP_ERROR)));
  // An error answer makes the whole run return false, while the return answer above counts as
  // success.
  EXPECT_FALSE(runIt(&result));
  EXPECT_EQ(gTrapHits, 3);

  // Cleared: no handler runs.
  js_ClearTrapAt(cx, script, pc, nullptr, nullptr);
  ASSERT_TRUE(runIt(&result));
  EXPECT_EQ(text(result), "20");
  EXPECT_EQ(gTrapHits, 3);
  // Freeing a trapped script drops its traps.
  ASSERT_TRUE(js_SetTrapAt(cx, script, pc, countingTrap, js_IntValue(SCRIPT_TRAP_CONTINUE)));
  js_FreeScriptCode(cx, script);
  // A trap left in the list would point into the freed code.
  EXPECT_TRUE(js_CListEmpty(&rt->trapList));
}

// A debugger stopping at the instruction that pushes a call's this, and
// collecting garbage meanwhile, must not change which object the method
// sees: the callee's base may be a temporary nothing else holds.
int collectingTrap(ScriptContext* cx, ScriptCode* script, uint8_t* pc, ScriptValue* rval, ScriptValue) {
  ++gTrapHits;
  // Whatever the pending call needs must already be reachable here, or this collection frees it
  // before the method runs.
  js_ForceCollect(cx);
  *rval = js_IntValue(js_TrapSavedOp(cx, script, pc));
  return SCRIPT_TRAP_CONTINUE;
}
// Does the same before every instruction, which also covers moments other than the push of this.
int collectingHook(ScriptContext* cx, ScriptCode*, uint8_t*, ScriptValue*, void*) {
  js_ForceCollect(cx);
  return 1;
}

TEST_F(DebugScriptTest, StopsBeforeAMethodCallKeepItsThis) {
  struct Case {
    const char* source;
    const char* expected;
  };
  // The bases differ in what keeps them alive: a variable, nothing but the running expression, a
  // with object, a primitive string, or the global object for a plain call.
  const Case cases[] = {
      {"var o = {f: function () { return this === o; }}; o.f()", "true"},
      {"(function () { return {x: 'kept', f: function () { return this.x + '!'; }}; })().f()", "kept!"},
      {"var a = {n: 'a', g: function () { return this.n; }}; a['g']() + (a.g)()", "aa"},
      {"with ({tag: 'w', m: function () { return this.tag; }}) m()", "w"},
      {"'abc'.charAt(1) + 'xyz'.toUpperCase()", "bXYZ"},
      {"var g = this; function who() { return this === g; } who()", "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // Widens each char to one 16-bit unit, which is right because these sources are plain ASCII.
    std::u16string src(c.source, c.source + std::strlen(c.source));
    ScriptCode* script = js_CompileScriptChars(cx, global, reinterpret_cast<const ScriptChar*>(src.data()), src.size(),
                                               "this.js", 1, nullptr);
    ASSERT_NE(script, nullptr) << lastMessage();
    int pushes = 0;
    for (uint8_t* pc = script->code; pc < script->code + script->length;) {
      // Stepping by whole instructions keeps an operand byte that happens to equal JSOP_PUSHOBJ
      // from being trapped. The length is taken before a trap can overwrite the opcode, and a
      // length of 0 would loop forever.
      ptrdiff_t len = js_InstructionLength(pc);
      ASSERT_GT(len, 0);
      if (*pc == JSOP_PUSHOBJ) {
        ASSERT_TRUE(js_SetTrapAt(cx, script, pc, collectingTrap, SCRIPT_VOID));
        ++pushes;
      }
      pc += len;
    }
    // Without a single trapped push the case would prove nothing.
    ASSERT_GT(pushes, 0);
    gTrapHits = 0;
    ScriptValue result = SCRIPT_VOID;
    ASSERT_TRUE(js_RunScriptFrame(cx, global, script, nullptr, nullptr, 0, &result)) << lastMessage();
    EXPECT_EQ(text(result), c.expected);
    // Each trapped push must have been reached at least once.
    EXPECT_GE(gTrapHits, pushes);
    // The original opcodes are put back first, so the second pass tests the hook alone.
    js_DropScriptTraps(cx, script);

    // The same under a hook that runs, and collects, before every instruction.
    js_SetInterruptHook(rt, collectingHook, nullptr);
    result = SCRIPT_VOID;
    // The outcome is kept until the hook has been cleared. Asserting directly on the call could
    // leave the test with the hook still set.
    bool ok = js_RunScriptFrame(cx, global, script, nullptr, nullptr, 0, &result);
    js_ClearInterruptHook(rt, nullptr, nullptr);
    ASSERT_TRUE(ok) << lastMessage();
    EXPECT_EQ(text(result), c.expected);
    js_FreeScriptCode(cx, script);
  }
}

}  // namespace
