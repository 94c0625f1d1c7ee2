// The address-list functions on outside text. Writing a list again must
// change nothing more the second time, neither the text nor the number of
// addresses (sending reads a list back after dropping duplicates), and
// every list function must hold its counts; the same in Shift_JIS, where
// a character's second byte may be a backslash.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/store/msgaddr.h"

namespace {

int Count(const char* text) { return MSG_SplitAddressList(text, nullptr, nullptr); }

std::string Take(char* text) {
  std::string s = text ? text : "";
  std::free(text);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* t = text.c_str();  // a NUL inside ends the text, as in a header
  char* names = nullptr;
  char* boxes = nullptr;
  const int n = MSG_SplitAddressList(t, &names, &boxes);
  if (n < 0) std::abort();
  const char* m = boxes;
  for (int i = 0; i < n; ++i) m += std::strlen(m) + 1;
  std::free(names);
  std::free(boxes);

  const std::string once = Take(MSG_ReformatAddressList(t));
  const std::string twice = Take(MSG_ReformatAddressList(once.c_str()));
  if (twice != once || Count(once.c_str()) != Count(twice.c_str())) std::abort();

  const std::string unique = Take(MSG_DropDuplicateAddresses(t, nullptr, false));
  const std::string again = Take(MSG_DropDuplicateAddresses(unique.c_str(), nullptr, false));
  if (again != unique) std::abort();

  std::free(MSG_AddressListMailboxes(t));
  std::free(MSG_AddressListNames(t));
  std::free(MSG_FirstAddressName(t));
  char* copy = nullptr;
  MSG_UnquoteAddressPart(t, &copy);
  std::free(copy);

  constexpr int kSjis = 260;
  const int sn = MSG_SplitAddressListInCharset(kSjis, t, &names, &boxes);
  if (sn < 0) std::abort();
  std::free(names);
  std::free(boxes);
  const std::string sOnce = Take(MSG_ReformatAddressListInCharset(kSjis, t));
  const std::string sTwice = Take(MSG_ReformatAddressListInCharset(kSjis, sOnce.c_str()));
  if (sTwice != sOnce || MSG_SplitAddressListInCharset(kSjis, sOnce.c_str(), nullptr, nullptr) !=
                             MSG_SplitAddressListInCharset(kSjis, sTwice.c_str(), nullptr, nullptr))
    std::abort();
  std::free(MSG_DropDuplicateAddressesInCharset(kSjis, t, nullptr, false));
  std::free(MSG_AddressListNamesInCharset(kSjis, t));
  std::free(MSG_FirstAddressNameInCharset(kSjis, t));
  MSG_UnquoteAddressPartInCharset(kSjis, t, &copy);
  std::free(copy);
  return 0;
}
