// A numeric loop over doubles: integrates and iterates a map, keeping
// every intermediate a fresh double.
function integrate(n) {
  var h = 1 / n, s = 0;
  for (var i = 0; i < n; i++) {
    var x = (i + 0.5) * h;
    s += 4 / (1 + x * x);
  }
  return s * h;
}
function logistic(n) {
  var x = 0.3, acc = 0;
  for (var i = 0; i < n; i++) { x = 3.7 * x * (1 - x); acc += x; }
  return acc;
}
var r = integrate(1500000) + logistic(1500000);
print(Math.floor(r * 1000));
