// Method calls on primitive strings: String natives may get the primitive as
// their this, but what a script sees must stay what a wrapper would give.
#include "scriptrun.h"

namespace {

// One row of the table below: a script and the text that running it must give.
struct StringThisCase {
  // Becomes the last part of the test's name, so each row needs its own, made of letters, digits
  // or underscores as googletest requires.
  const char* name;
  const char* source;
  // Compared as text with what run gives. A script that fails comes back as "error: " and its
  // message, so a row can expect a failure too.
  const char* expected;
};

// Rows replace or delete String and its methods and do not put them back, so each needs a global
// object of its own: charAt, deleted in one row, is called again in a later one.
class ScriptStringThis : public ScriptRunTest, public ::testing::WithParamInterface<StringThisCase> {};

TEST_P(ScriptStringThis, CallsSeeWhatAWrapperGives) { EXPECT_EQ(run(GetParam().source), GetParam().expected); }

// Several rows turn on order. In ToStringReplacedWhileArgumentsRun the argument installs a new
// toString before charAt converts its this, so index 1 is read from 'xyz' and gives y, not b. In
// WatchedPrototypeMethodStillFound the handler runs once, on the assignment, and lastIndexOf then
// finds the b at 3. In ThisSurvivesCollectionsInArguments the joined string is held only as the
// call's this while the argument makes 2000 objects; the last round has k = 19, giving 'ab' + 7 +
// 19 and then x1999.
const StringThisCase kCases[] = {
    {"NativesGiveTheirResults",
     "var s = 'a-b-c'; [s.charAt(2), s.charCodeAt(0), s.indexOf('c'), s.lastIndexOf('-'), s.substring(1, 3),"
     " s.substr(2), s.slice(-1), s.toUpperCase(), 'Q'.toLowerCase(), s.split('-').length, s.concat('!', 1),"
     " s.replace('-', '+'), s.search(/b/), s.match(/c/)[0], s.bold(), s.link('u'), ('x' + 'y').quote()].join()",
     "b,97,4,3,-b,b-c,c,A-B-C,q,3,a-b-c!1,a+b-c,2,c,<B>a-b-c</B>,<A HREF=\"u\">a-b-c</A>,\"xy\""},
    {"UserMethodSeesAnObject",
     "String.prototype.kind = function () { this.mark = 1; return typeof this + ':' + this.mark + ':' + this; };"
     " 'abc'.kind()",
     "object:1:abc"},
    {"ReplacedNativeGetsTheWrapper",
     "String.prototype.charAt = function (i) { return typeof this + i; }; 'abc'.charAt(1)", "object1"},
    {"NativeCopiedUnderAnotherName", "String.prototype.at2 = String.prototype.charAt; 'abc'.at2(2)", "c"},
    {"NativeReachedThroughObjectPrototype",
     "Object.prototype.up = String.prototype.toUpperCase; var r = 'abc'.up(); delete Object.prototype.up; r", "ABC"},
    {"DeletedMethodIsMissing", "delete String.prototype.charAt; typeof 'abc'.charAt", "undefined"},
    {"DeletedMethodCalled", "delete String.prototype.charAt; 'abc'.charAt(0)",
     "error: \"abc\".charAt is not a function"},
    {"ReplacedToStringConvertsTheWrapper",
     "String.prototype.toString = function () { return 'zz'; }; 'abc'.toUpperCase() + 'abc'.charAt(1)", "ZZz"},
    {"ToStringReplacedWhileArgumentsRun",
     "'abc'.charAt((String.prototype.toString = function () { return 'xyz'; }, 1))", "y"},
    {"NativeToStringAndValueOfKeepTheirChecks", "var s = 'abc'; [s.toString(), s.valueOf(), typeof s.valueOf()].join()",
     "abc,abc,string"},
    {"MethodKeptInAVariableUsesTheGlobalThis", "var f = 'abc'.toUpperCase; f()", "[OBJECT PLAIN]"},
    {"CallAndApplyStillWrap",
     "[String.prototype.charAt.call('xyz', 1), String.prototype.toUpperCase.apply('ab', [])].join()", "y,AB"},
    {"LengthAndIndexesUnchanged", "var s = 'abc'; s.length + ',' + s['length'] + ',' + s[1]", "3,3,b"},
    {"WatchedPrototypeMethodStillFound",
     "var seen = 0; String.prototype.watch('indexOf', function (id, o, n) { seen++; return n; });"
     " var a = 'abc'.indexOf('b'); String.prototype.indexOf = String.prototype.lastIndexOf;"
     " a + ',' + 'abcb'.indexOf('b') + ',' + seen",
     "1,3,1"},
    {"ThisSurvivesCollectionsInArguments",
     "var n = 7, r = []; for (var k = 0; k < 20; k++) r.push(('ab' + n + k).concat((function () {"
     " var junk; for (var i = 0; i < 2000; i++) junk = {a: 'x' + i}; return junk.a; })()));"
     " r[19]",
     "ab719x1999"},
    {"ErrorTextsUnchanged", "var s = 'abc'; s.nosuch()", "error: s.nosuch is not a function"},
    {"NonFunctionOnPrototype", "String.prototype.n = 5; 'abc'.n()", "error: \"abc\".n is not a function"},
    // The prototype a primitive's methods come from is found by the global
    // name String, remembered between calls: each change of it shows.
    {"GlobalStringReplacedBetweenCalls",
     "var s = 'abc', out = []; function take() { out[out.length] = s.charAt(1) + s.length + s; } take();"
     " String.prototype.charAt = function () { return 'X'; }; take(); var Saved = String;"
     " String = function () {}; String.prototype.charAt = function () { return 'Y'; }; take(); String = Saved;"
     " take(); String.prototype.toString = function () { return 'T'; }; take(); out.join()",
     "b3abc,X3abc,Y3abc,X3abc,X3abc"},
    {"GlobalStringDeletedBetweenCalls", "var s = 'abc'; var a = s.charAt(0); delete String; a + s.charAt(1)",
     "error: s.charAt is not a function"},
};

// The lambda names each test after its row instead of its index, as in
// Cases/ScriptStringThis.CallsSeeWhatAWrapperGives/DeletedMethodCalled, so a failure or a filter
// points straight at the row.
INSTANTIATE_TEST_SUITE_P(Cases, ScriptStringThis, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StringThisCase>& info) { return info.param.name; });

}  // namespace
