// Outside addresses through the publish address functions: names and
// locations come back as new strings or null, never past the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/edtpublish.h"
#include "editor/edtsave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t cut = text.find('\n');
  std::string address = text.substr(0, cut);
  std::string other = cut == std::string::npos ? "" : text.substr(cut + 1);
  const char* a = address.c_str();
  for (bool flag : {false, true}) {
    free(FileNameOfAddress(a, flag));
    free(MakePublishLocation(a, other.c_str(), flag));
    free(MakePublishLocation(a, nullptr, flag));
  }
  free(FileBaseName(a));
  free(EDIT_DirectoryOfUrl(a));
  EDIT_CheckPublishDestination(a);
  char *location = nullptr, *user = nullptr, *password = nullptr;
  GetPublishHistory(static_cast<int32_t>(size % 25) - 2, &location, &user, &password);
  free(location);
  free(user);
  free(password);
  return 0;
}
