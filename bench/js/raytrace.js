// Object-heavy ray tracer: vectors as objects, spheres in a scene, a
// checksum over the shaded pixels.
function Vec(x, y, z) { this.x = x; this.y = y; this.z = z; }
Vec.prototype.add = function (v) { return new Vec(this.x + v.x, this.y + v.y, this.z + v.z); };
Vec.prototype.sub = function (v) { return new Vec(this.x - v.x, this.y - v.y, this.z - v.z); };
Vec.prototype.scale = function (k) { return new Vec(this.x * k, this.y * k, this.z * k); };
Vec.prototype.dot = function (v) { return this.x * v.x + this.y * v.y + this.z * v.z; };
Vec.prototype.norm = function () { var l = Math.sqrt(this.dot(this)); return this.scale(1 / l); };

function Sphere(c, r, col) { this.center = c; this.radius = r; this.color = col; }
Sphere.prototype.hit = function (orig, dir) {
  var oc = orig.sub(this.center);
  var b = oc.dot(dir);
  var c = oc.dot(oc) - this.radius * this.radius;
  var d = b * b - c;
  if (d < 0) return -1;
  var t = -b - Math.sqrt(d);
  return t > 0.001 ? t : -1;
};

function render(w, h) {
  var scene = [];
  for (var i = 0; i < 8; i++)
    scene[scene.length] = new Sphere(new Vec((i % 4) - 1.5, Math.floor(i / 4) - 0.5, 4 + (i % 3)), 0.45, new Vec(i / 8, 1 - i / 8, 0.5));
  var light = new Vec(-1, 2, -1).norm();
  var eye = new Vec(0, 0, -1);
  var sum = 0;
  for (var y = 0; y < h; y++) {
    for (var x = 0; x < w; x++) {
      var dir = new Vec((x - w / 2) / w, (y - h / 2) / h, 1).norm();
      var best = -1, hit = null;
      for (var s = 0; s < scene.length; s++) {
        var t = scene[s].hit(eye, dir);
        if (t > 0 && (best < 0 || t < best)) { best = t; hit = scene[s]; }
      }
      if (hit) {
        var p = eye.add(dir.scale(best));
        var n = p.sub(hit.center).norm();
        var k = n.dot(light);
        if (k < 0) k = 0;
        var c = hit.color.scale(0.2 + 0.8 * k);
        sum += Math.floor(c.x * 255) + Math.floor(c.y * 255) * 3 + Math.floor(c.z * 255) * 7;
      }
    }
  }
  return sum;
}
print(render(160, 120));
