// Scripts at the engine's limits, as hostile input would send them: numbers
// outside the 32-bit range where the compiler and interpreter choose between
// integers and doubles.
#include "libharness.h"

namespace {

class LimitScript : public LibScriptTest {};
TEST_P(LimitScript, Runs) { check(); }

const LibScriptCase kLimitCases[] = {
    // Literals the compiler must keep as doubles.
    {0, "var x = 1e19; print(x, typeof x, x == 10000000000000000000, -x)",
     "10000000000000000000 number true -10000000000000000000"},
    {0, "print(-2147483649, 2147483648, 4294967296, -1073741824, 1073741823, 1073741824, -0 === 0, 1/-0)",
     "-2147483649 2147483648 4294967296 -1073741824 1073741823 1073741824 true -Infinity"},
    {0, "print(1e308 * 10, -1e308 * 10, 5e-324 / 2 === 0)", "Infinity -Infinity true"},
    // Results of arithmetic that are NaN or infinite.
    {0, "var a = 1; print(-/a/, 'x' * 1, a/0 - a/0, a/0, -a/0, 0/0 == 0/0)", "NaN NaN NaN Infinity -Infinity false"},
    {0, "var n = -/a/; print(n | 0, n >>> 0, (1/0) | 0, (-1e19) | 0, 1e19 >>> 0, (2e9 * 2) | 0)",
     "0 0 0 1981284352 2313682944 -294967296"},
    // Switch labels and the decompiler see the same values.
    {0, "switch (1e19) { case 1e19: print('big'); break; default: print('lost') }", "big"},
    {0, "function f(x) { return x * 2147483649 + x } print(String(f).indexOf('2147483649') > 0, f(-1))",
     "true -2147483650"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LimitScript, ::testing::ValuesIn(kLimitCases));

}  // namespace
