// Splay tree: inserts, lookups and removals driven by a linear
// congruential generator.
function Node(key, value) { this.key = key; this.value = value; this.left = null; this.right = null; }
function SplayTree() { this.root = null; }
SplayTree.prototype.splay = function (key) {
  if (this.root == null) return;
  var dummy = new Node(0, null), left = dummy, right = dummy, cur = this.root;
  for (;;) {
    if (key < cur.key) {
      if (cur.left == null) break;
      if (key < cur.left.key) {
        var t = cur.left; cur.left = t.right; t.right = cur; cur = t;
        if (cur.left == null) break;
      }
      right.left = cur; right = cur; cur = cur.left;
    } else if (key > cur.key) {
      if (cur.right == null) break;
      if (key > cur.right.key) {
        var t2 = cur.right; cur.right = t2.left; t2.left = cur; cur = t2;
        if (cur.right == null) break;
      }
      left.right = cur; left = cur; cur = cur.right;
    } else break;
  }
  left.right = cur.left; right.left = cur.right;
  cur.left = dummy.right; cur.right = dummy.left;
  this.root = cur;
};
SplayTree.prototype.insert = function (key, value) {
  if (this.root == null) { this.root = new Node(key, value); return; }
  this.splay(key);
  if (this.root.key == key) return;
  var n = new Node(key, value);
  if (key > this.root.key) { n.left = this.root; n.right = this.root.right; this.root.right = null; }
  else { n.right = this.root; n.left = this.root.left; this.root.left = null; }
  this.root = n;
};
SplayTree.prototype.find = function (key) {
  if (this.root == null) return null;
  this.splay(key);
  return this.root.key == key ? this.root : null;
};
SplayTree.prototype.remove = function (key) {
  if (this.find(key) == null) return;
  var r = this.root;
  if (r.left == null) this.root = r.right;
  else { var right = r.right; this.root = r.left; this.splay(key); this.root.right = right; }
};
var seed = 49734321;
function rand() { seed = (seed * 69069 + 1) % 4294967296; return seed; }
var tree = new SplayTree(), sum = 0;
for (var i = 0; i < 40000; i++) tree.insert(rand() % 100000, { n: i, s: "v" + i });
for (var j = 0; j < 60000; j++) {
  var k = rand() % 100000;
  var f = tree.find(k);
  if (f) sum = (sum + f.value.n) % 1000000007;
  if (j % 3 == 0) tree.remove(k); else tree.insert(k, { n: j, s: "w" + j });
}
print(sum);
