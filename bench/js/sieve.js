// Sieve of Eratosthenes over arrays, repeated.
function sieve(n) {
  var flags = new Array(n + 1);
  for (var i = 0; i <= n; i++) flags[i] = true;
  var count = 0, sum = 0;
  for (var p = 2; p <= n; p++) {
    if (!flags[p]) continue;
    count++;
    sum = (sum + p) % 1000003;
    for (var m = p * p; m <= n; m += p) flags[m] = false;
  }
  return count * 7 + sum;
}
var total = 0;
for (var r = 0; r < 6; r++) total += sieve(100000 + r);
print(total);
