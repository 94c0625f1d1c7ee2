// join makes the text of an array of strings at its size in one go; every
// other array (holes, other values, hooks) goes the general way, with the
// same results.
#include "script/tests/libharness.h"

namespace {

class JoinScript : public LibScriptTest {};
TEST_P(JoinScript, Runs) { check(); }

const LibScriptCase kJoinCases[] = {
    // Strings, null and undefined, empty and single arrays.
    {0,
     "print(['a', null, 'b', undefined, ''].join('-'), [].join(), ['x'].join(), [null].join('+').length, ["
     "undefined, undefined].join())",
     "a--b--  x 0 ,"},
    // Holes read through the prototype, before and after it has the index.
    {0,
     "var a = ['a']; a[2] = 'c'; print(a.join()); Array.prototype[1] = 'P'; print(a.join(), a.join('')); "
     "delete Array.prototype[1]; print(a.join('/'))",
     "a,,c\na,P,c aPc\na//c"},
    // Elements that are not strings are converted as before, their methods run.
    {0,
     "print(['a', 1, 'b', true].join(''), [{toString: function () { return 'o' }}, 'x'].join(), ['\\u00e9',"
     " '\\u00fc'].join('\\u2603').length)",
     "a1btrue o,x 3"},
    // A long join, split again.
    {0,
     "var p = []; for (var i = 0; i < 3000; i++) p[i] = 'v' + i; var t = p.join(', '); "
     "print(t.length, t.substring(0, 12), t.substring(t.length - 6)); var s = p.join(); "
     "print(s.split(',').length, s.charAt(s.length - 1))",
     "19888 v0, v1, v2,   v2999\n3000 9"},
    // The array itself as separator; toString and conversions.
    {0, "var b = ['q', 'r']; b.x = 'no'; print(b.join(b), b.toString(), String(b), b + '!')", "qq,rr q,r q,r q,r!"},
};

INSTANTIATE_TEST_SUITE_P(Cases, JoinScript, ::testing::ValuesIn(kJoinCases));

}  // namespace
