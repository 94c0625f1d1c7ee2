// The outliner's column-geometry value as a preferences file may hold it:
// whatever is read, a valid value names every column once with a width in
// 6..10000, a visible count in 1..total and a height in 1..9999, and the
// text is left as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "xframe/outliner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kNames[] = {"Name", "Location", "LastVisited", "CreatedOn"};
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string value = input.substr(0, input.find('\0'));
  std::string buffer = value;
  int ids[4] = {-1, -1, -1, -1}, widths[4] = {0, 0, 0, 0}, visible = 0, height = 0;
  // A value of fewer columns reads a prefix of the names.
  int total = size > 0 ? 1 + data[size - 1] % 4 : 4;
  bool valid = VOR_ParseOutlinerGeometry(buffer.data(), total, kNames, ids, widths, &visible, &height);
  if (buffer != value) abort();
  if (!valid) return 0;
  if (visible < 1 || visible > total || height < 1 || height > 9999) abort();
  bool seen[4] = {false, false, false, false};
  for (int p = 0; p < total; ++p) {
    if (ids[p] < 0 || ids[p] >= total || seen[ids[p]]) abort();
    seen[ids[p]] = true;
    if (widths[p] < 6 || widths[p] > 10000) abort();
  }
  return 0;
}
