// Fuzz target for the texts the address-book windows make of directory
// values: the input is split at NUL bytes into values (a random-byte
// directory entry). Each goes through the cell cut, the tip and title
// formatting (as an argument, never as a format), the status line's name
// list, the card name, the dialog's number reading and the conference
// helper's arguments; every result must stay within its bound and never
// end inside a multibyte character that was whole in the input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "xaddrbook/abtext.h"

namespace {

// Whether text ends on a character boundary of UTF-8 that was valid there.
bool EndsWhole(const std::string& cut, const std::string& whole) {
  if (cut.size() >= whole.size()) return true;
  return (static_cast<unsigned char>(whole[cut.size()]) & 0xC0) != 0x80 || cut.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> values;
  std::string current;
  for (size_t i = 0; i < size && values.size() < 300; ++i) {
    if (data[i] == 0) {
      values.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  values.push_back(current);
  for (const std::string& v : values) {
    for (size_t limit : {size_t{0}, size_t{1}, size_t{31}, size_t{319}, size_t{1024}}) {
      const std::string cut = VOR_ABCutText(v.c_str(), limit);
      if (cut.size() > limit || v.compare(0, cut.size(), cut) != 0) abort();
      if (!EndsWhole(cut, v)) abort();
    }
    // A value with format directives is copied, never read as a format.
    const std::string title = VOR_ABFormatText("Address Book - %s", v.c_str(), 319);
    if (title.size() > 319 || title.compare(0, 15, "Address Book - ") != 0) abort();
    const std::string card = VOR_ABFormatText("Card for <%s>", v.c_str(), 1023);
    if (card.size() > 1023 ||
        card.compare(0, std::min<size_t>(card.size(), 10), "Card for <", 0, std::min<size_t>(card.size(), 10)) != 0)
      abort();
    const std::string whole = std::string("Card for <") + v + ">";
    if (!EndsWhole(card, whole)) abort();
    (void)VOR_ABLeadingNumber(v.c_str(), 389);
    std::vector<std::string> args;
    for (int kind = -1; kind <= 3; ++kind) VOR_ConferenceArguments("/bin/true", v.c_str(), kind, v.c_str(), &args);
  }
  const std::string status = VOR_ABNameListText("Send a message to ", values);
  size_t longest = 0;
  for (const std::string& v : values) longest = v.size() > longest ? v.size() : longest;
  if (status.size() > 18 + 512 + 2 + longest) abort();
  if (values.size() >= 3) (void)VOR_ABCardName(values[0].c_str(), values[1].c_str(), values[2].c_str(), false);
  return 0;
}
