// String building and parsing: joins records into text, splits it again,
// parses numbers and counts characters.
function build(n) {
  var parts = [];
  for (var i = 0; i < n; i++) parts[parts.length] = "item" + i + "=" + (i * 37 % 1000) + ";";
  return parts.join("");
}
function parse(text) {
  var fields = text.split(";"), sum = 0;
  for (var i = 0; i < fields.length; i++) {
    var f = fields[i];
    var eq = f.indexOf("=");
    if (eq < 0) continue;
    sum += parseInt(f.substring(eq + 1), 10) + f.substring(0, eq).length;
  }
  return sum;
}
function words(n) {
  var s = "", count = 0;
  for (var i = 0; i < n; i++) {
    s += String.fromCharCode(97 + i % 26);
    if (s.length > 60) {
      count += s.toUpperCase().charCodeAt(i % 60) + s.lastIndexOf("a");
      s = "";
    }
  }
  return count;
}
var total = 0;
for (var r = 0; r < 4; r++) total += parse(build(20000)) + words(50000);
print(total);
