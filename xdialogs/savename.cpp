// The name a save-as chooser suggests for an address or a file name: its
// last path component, cut at "#" or "?", with every character a file name
// had better not hold made "_" (letters, digits and "+-.=@[]_" stay).
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xdialogs/xdcalls.h"

namespace {

// The longest name a file system takes (NAME_MAX).
constexpr size_t kLongestName = 255;
// The longest ending kept whole when a long name is cut.
constexpr size_t kLongestExtension = 16;

}  // namespace

char* fe_SuggestedSaveName(const char* suggestion) {
  const char* base = suggestion ? suggestion : "";
  if (const char* slash = strrchr(base, '/')) base = slash + 1;
  std::string name(base, strcspn(base, "#?"));
  for (char& c : name) {
    auto u = static_cast<unsigned char>(c);
    if (!((u < 0x80 && isalnum(u)) || strchr("+-.=@[]_", u))) c = '_';
  }
  // A server's name neither hides the file (".profile") nor names the
  // folder itself or its parent ("." and "..").
  name.erase(0, name.find_first_not_of('.'));
  if (name.size() > kLongestName) {
    size_t dot = name.rfind('.');
    size_t ending = dot == std::string::npos || name.size() - dot > kLongestExtension ? 0 : name.size() - dot;
    name = name.substr(0, kLongestName - ending) + name.substr(name.size() - ending);
  }
  return strdup(name.c_str());
}
