// Recursive solver: counts the placements of n queens, with a sort whose
// comparator runs inside a function.
function solve(n, row, cols, d1, d2) {
  if (row == n) return 1;
  var count = 0;
  for (var c = 0; c < n; c++) {
    if (cols[c] || d1[row + c] || d2[row - c + n]) continue;
    cols[c] = d1[row + c] = d2[row - c + n] = true;
    count += solve(n, row + 1, cols, d1, d2);
    cols[c] = d1[row + c] = d2[row - c + n] = false;
  }
  return count;
}
function sorted(seed) {
  var a = [];
  for (var i = 0; i < 20000; i++) { seed = (seed * 1103515245 + 12345) % 2147483648; a[i] = seed % 100000; }
  a.sort(function (x, y) { return x - y; });
  var s = 0;
  for (var j = 0; j < a.length; j += 97) s = (s + a[j] * j) % 1000000007;
  return s;
}
function main() {
  var total = 0;
  for (var n = 4; n <= 9; n++) total += solve(n, 0, [], [], []) * n;
  return total + sorted(7);
}
print(main());
