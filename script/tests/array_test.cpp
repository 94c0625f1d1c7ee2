// Array and Boolean classes, run as scripts through the embedding interface.
#include "script/tests/libharness.h"

namespace {

class ArrayScript : public LibScriptTest {};
TEST_P(ArrayScript, Runs) { check(); }
TEST_P(ArrayScript, ThroughRunner) { checkRunner(); }

const LibScriptCase kArrayCases[] = {
    // Constructor by version.
    {0, "var a = new Array(3); print(a.length, a[0], a.toSource())", "3 undefined [, , , ]"},
    {120, "var a = new Array(3); print(a.length, a[0])", "1 3"},
    {0, "var a = new Array(-1); print(a.length)", "4294967295"},
    {0, "var a = Array(1, 2); print(a.length, a)", "2 1,2"},
    // Length and the index hook.
    {0, "var a = [1,2,3,4,5]; a.length = 2; print(a.length, a, a[2], a.toSource())", "2 1,2 undefined [1, 2]"},
    {0, "var a = []; a[4294967294] = 1; print(a.length)", "4294967295"},
    {0, "var a = []; a[4294967295] = 1; print(a.length)", "0"},
    {0, "var a = []; a[9] = 'x'; print(a.length, a.join('-'))", "10 ---------x"},
    // A new element reads the length its array has now: after a shrink, in
    // arrays of one shape growing in turn, and not a prototype's length or
    // an ordinary object's.
    {0, "var a = new Array(10); a.length = 3; a[5] = 1; var b = a; b[7] = 2; print(a.length, a.join(''))", "8 12"},
    {0,
     "var a = [], b = []; for (var i = 0; i < 50; i++) { a[i] = i; if (i % 2) b[i >> 1] = i; }"
     " print(a.length, b.length, b[24])",
     "50 25 49"},
    {0,
     "function F() {} F.prototype = [1, 2, 3]; var f = new F(); Array.prototype.push.call(f, 9);"
     " var o = {length: 1, 0: 'a'}; Array.prototype.push.call(o, 'b');"
     " print(f.length, F.prototype.length, f[3], o.length, o[1])",
     "4 3 9 2 b"},
    // Source forms and sharp variables.
    {0, "print([1, undefined].toSource())", "[1, , ]"},
    {0, "print([null].toSource())", "[]"},
    {0, "var a = [1]; a[1] = a; print(a.toSource())", "#1=[1, #1#]"},
    {0, "var a = []; a[0] = a; print(a.toSource())", "#1=[#1#]"},
    {0, "var o = {x:1}; print([o, o].toSource())", "[#1={x:1}, #1#]"},
    {0, "print(['a', 2].toSource(), ['a', 2].toString())", "[\"a\", 2] a,2"},
    {120, "print([1, 'b'].toString())", "[1, \"b\"]"},
    // Long arrays: holes, deletions, far indexes, truncation and regrowth.
    {0,
     "var a = []; for (var i = 0; i < 300; i++) a[i] = i * 2; delete a[5]; a[1000] = 7; a[70] = 'x'; delete a[299];"
     " var n = 0; for (var k in a) n++; print(a.length, a[5], a[6], a[1000], a[70], a[299], n);"
     " a.length = 100; print(a.length, a[99], a[150], a[1000]); a[150] = 3; a[5] = 1; print(a[150], a[5], a.length);"
     " a.shift(); print(a[0], a[4], a[98], a[149], a.length)",
     "1001 undefined 12 7 x undefined 299\n100 198 undefined undefined\n3 1 151\n2 1 198 3 150"},
    // Methods on dense and sparse arrays.
    {0, "var a = [1,2,3]; a.reverse(); print(a)", "3,2,1"},
    {0, "var a = [1,,3,,]; print(a.length); a.reverse(); print(a.length, a)", "4\n4 ,3,,1"},
    {0, "var a = [1]; print(a.push(2, 3), a)", "3 1,2,3"},
    {120, "var a = [1]; print(a.push(2, 3), a)", "3 [1, 2, 3]"},
    {120, "var a = [1]; print(a.push(7, 9))", "9"},
    {0, "var a = [1,2]; print(a.pop(), a.length, a.pop(), a.pop(), a.length)", "2 1 1 undefined 0"},
    {0, "var a = [1,2,3]; print(a.shift(), a, a.length)", "1 2,3 2"},
    {0, "var a = [,2]; print(a.shift(), a.length, a[0])", "undefined 1 2"},
    {0, "var a = [3]; print(a.unshift(1, 2), a)", "3 1,2,3"},
    {0, "var a = [1,2,3,4]; var r = a.splice(1, 2, 'x'); print(r, a, a.length)", "2,3 1,x,4 3"},
    {0, "var a = [1,2,3]; var r = a.splice(1, 1); print(r.length, r, a)", "1 2 1,3"},
    {120, "var a = [1,2,3]; var r = a.splice(1, 1); print(r, a)", "2 [1, 3]"},
    {120, "var a = [1,2,3]; var r = a.splice(1, 0, 9); print(r, a)", "undefined [1, 9, 2, 3]"},
    {0, "var a = [1,2,3]; a.splice(-1, 5, 8, 9); print(a)", "1,2,8,9"},
    {0, "var a = [1,2,3]; a.splice(1); print(a)", "1"},
    {0, "print([1,2].concat(3, [4,5], 'x'))", "1,2,3,4,5,x"},
    {0, "var a = [1,,3]; var c = a.concat(); print(c.length, c[1], c[2])", "3 undefined 3"},
    {0, "print([1,2,3,4].slice(1, -1), [1,2,3].slice(-2), [1,2].slice(2).length)", "2,3 2,3 0"},
    {0, "print([1,2,3].join(), [1,2,3].join(' + '), [null, undefined, 1].join())", "1,2,3 1 + 2 + 3 ,,1"},
    // The same methods on sparse arrays: holes read as undefined.
    {0, "var a = []; a[5] = 5; var r = a.splice(1, 2); print(a.length, a[3], r.length, r[0])", "4 5 2 undefined"},
    {0, "var a = []; a[3] = 'x'; print(a.slice(2).length, a.slice(2)[1], a.slice(-1))", "2 x x"},
    {0, "var a = [, 1]; print(a.unshift(0), a.length, a[0], a[1], a[2])", "3 3 0 undefined 1"},
    {0, "var a = [1]; a[4] = 2; print(a.pop(), a.length, a.pop(), a.length)", "2 4 undefined 3"},
    {0, "var a = []; a[2] = 'z'; print(a.join('-'), a.concat([, 'y']).length, a.toString())", "--z 5 ,,z"},
    {0, "var a = []; a[100000] = 1; print(a.length, a.push(2), a[100001])", "100001 100002 2"},
    // A comparator sees holes as undefined, which compares equal to anything
    // through NaN: the pivot order of the quicksort decides where it lands.
    {0, "var a = [3, , 1]; a.sort(function (x, y) { return x - y }); print(a.length, a[0], a[1], a[2])",
     "3 undefined 1 3"},
    // Sort.
    {0, "print([3, undefined, 1].sort())", "1,3,"},
    {0, "var a = [3, undefined, 1].sort(); print(a[2] === undefined, a.length)", "true 3"},
    {0, "var a = [5,,1,,3]; a.sort(); print(a.length, a[0], a[1], a[2], a[3])", "5 1 3 5 undefined"},
    {0, "print([10, 9, 1, 100].sort())", "1,10,100,9"},
    {0, "print([10, 9, 1, 100].sort(function(a, b) { return a - b }))", "1,9,10,100"},
    {0, "print(['b', 'a', 'c'].sort(function(a, b) { return b < a ? -1 : b > a ? 1 : 0 }))", "c,b,a"},
    // Appends move the length as its setter does: after a cut, through a
    // watch point on the length, after a sort defined it afresh, at the end
    // of the small integer range and of the index range; a store below the
    // length leaves it.
    {0,
     "var a = []; for (var i = 0; i < 5; i++) a[a.length] = i; a.length = 2; a[a.length] = 'x'; print(a.length, a);"
     " var w = [1]; w.watch('length', function (id, o, n) { return n + 10 }); w[1] = 2; print(w.length);"
     " w.unwatch('length'); w[w.length] = 3; print(w.length, w[11]);"
     " var s = [3, 1, 2]; s.sort(); s[3] = 4; s[s.length] = 5; print(s.length, s);"
     " var b = []; b[1073741822] = 1; print(b.length); b[1073741823] = 2; print(b.length); b[1073741824] = 3;"
     " print(b.length); var c = []; c.length = 4294967294; c[4294967294] = 'e'; print(c.length);"
     " var f = new Array(5); f[1] = 1; f.x = 0; f[3] = 3; var d = [0, 1]; d[5] = 5; print(f.length, d.length, d)",
     "3 0,1,x\n12\n13 undefined\n5 1,2,3,4,5\n1073741823\n1073741824\n1073741825\n4294967295\n5 6 0,1,,,,5"},
    // A comparator's answer counts by its sign whatever its type: integers
    // at the edges of the small range and past it, fractions, text, truth.
    {0,
     "function by(f) { return [3, 1, 2, 5, 4].sort(f).join('') }"
     " print(by(function (x, y) { return y - x }), by(function (x, y) { return (x - y) / 10 }),"
     " by(function (x, y) { return x > y ? 1073741823 : -1073741823 }),"
     " by(function (x, y) { return x > y ? 2147483648 : -2147483648 }),"
     " by(function (x, y) { return x > y ? '1' : '-1' }), by(function (x, y) { return x > y }),"
     " [0.3, 0.1, 0.2].sort(function (x, y) { return x - y }))",
     "54321 12345 12345 12345 12345 12345 0.1,0.2,0.3"},
    {0, "[1].sort(3)", "error: invalid Array.prototype.sort argument"},
    {0, "var a = [4,3,2,1,0,9,8,7,6,5,4,3,2,1]; a.sort(); print(a)", "0,1,1,2,2,3,3,4,4,5,6,7,8,9"},
    // Generic methods on other objects.
    {0, "var o = {length: 2, 0: 'a', 1: 'b'}; o.join = Array.prototype.join; print(o.join('|'))", "a|b"},
    // Boolean conversions.
    {0, "print(Boolean(''), Boolean('0'), Boolean(0), Boolean(NaN), Boolean(null), Boolean({}))",
     "false true false false false true"},
    {0, "print(new Boolean(false) ? 'yes' : 'no')", "yes"},
    {110, "print(new Boolean(false) ? 'yes' : 'no')", "no"},
    {110, "var o = {valueOf: function () { return 0 }}; print(o ? 'yes' : 'no', !o)", "yes false"},
    {0, "var o = {valueOf: function () { return false }}; print(o ? 'yes' : 'no')", "yes"},
    {120, "var o = {valueOf: function () { return false }}; print(o ? 'yes' : 'no')", "no"},
    {0, "var b = new Boolean(true); print(b.toString(), b.valueOf(), b.toSource(), typeof b)",
     "true true (new Boolean(true)) object"},
    {0, "print(new Boolean().toSource(), Boolean.prototype.valueOf())", "(new Boolean(false)) false"},
    {0, "var o = {f: Boolean.prototype.toString}; o.f()",
     "error: Boolean.prototype.toString called on incompatible Object"},
    {120, "print([].length ? 1 : 2, [5, 6] * 1)", "2 2"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ArrayScript, ::testing::ValuesIn(kArrayCases));

}  // namespace
