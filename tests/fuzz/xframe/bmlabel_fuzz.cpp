// Titles and addresses from bookmark files and the history, whatever their
// bytes: a menu label fits its 40-byte buffer and never ends inside a UTF-8
// character of valid text, a dropped title only loses a scheme prefix, and
// a history cell stays within its 1,023 bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "charset/csid.h"
#include "history/bmtree.h"
#include "xframe/bmmenu.h"
#include "xframe/histwin.h"

namespace {

bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (!n || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  input = input.c_str();  // titles and addresses are C texts
  size_t split = input.find('\n');
  std::string title = input.substr(0, split);
  std::string address = split == std::string::npos ? "" : input.substr(split + 1);

  for (int16_t kind : {BMK_Link, BMK_Folder, BMK_Separator}) {
    BMK_Node node;
    node.kind = kind;
    node.name = title;
    node.address = address;
    for (int charset : {CS_LATIN1, CS_UTF8}) {
      char buffer[40];
      memset(buffer, 'x', sizeof buffer);
      VOR_BookmarkLabelText(&node, charset, buffer);
      size_t length = strnlen(buffer, sizeof buffer);
      if (length >= sizeof buffer) abort();
      if (charset == CS_UTF8 && ValidUtf8(title) && ValidUtf8(address) && !ValidUtf8(buffer)) abort();
    }
  }

  std::string dropped = title;
  VOR_BookmarkBase::shortenDropTitle(&dropped);
  if (dropped.size() > title.size() || title.compare(title.size() - dropped.size(), dropped.size(), dropped) != 0)
    abort();
  if (dropped.size() != title.size() && title.size() - dropped.size() != 7) abort();

  std::string cell;
  VOR_HistoryCellCopy(&cell, input.c_str());
  if (cell.size() > 1023 || input.compare(0, cell.size(), cell) != 0) abort();
  if (ValidUtf8(input) && !ValidUtf8(cell)) abort();
  return 0;
}
