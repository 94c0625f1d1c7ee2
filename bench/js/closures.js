// Closures: counters and adders made by functions, called through arrays.
function makeCounter(step) {
  var n = 0;
  return function () { n += step; return n; };
}
function makeAdder(k) { return function (x) { return x + k; }; }
function compose(f, g) { return function (x) { return f(g(x)); }; }
function run() {
  var counters = [], total = 0;
  for (var i = 0; i < 50; i++) counters[i] = makeCounter(i);
  for (var r = 0; r < 4000; r++)
    for (var j = 0; j < 50; j++) total = (total + counters[j]()) % 1000000007;
  var f = makeAdder(0);
  for (var k = 1; k < 40; k++) f = compose(makeAdder(k), f);
  for (var m = 0; m < 5000; m++) total = (total + f(m)) % 1000000007;
  return total;
}
print(run());
