// The name a save-as chooser suggests for an address or a file name: its
// last path component, cut at "#" or "?", with every character a file name
// had better not hold made "_" (letters, digits and "+-.=@[]_" stay).
// Leading dots go too: ".." names the folder above, and ".profile" from a
// mail attachment would become a hidden start-up file.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "xdialogs/xdcalls.h"

char* fe_SuggestedSaveName(const char* suggestion) {
  const char* base = suggestion ? suggestion : "";
  if (const char* slash = strrchr(base, '/')) base = slash + 1;
  size_t n = strcspn(base, "#?");
  char* name = static_cast<char*>(malloc(n + 1));
  if (!name) return nullptr;
  const size_t dots = strspn(base, ".");
  for (size_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(base[i]);
    bool keep = i >= dots && ((c < 0x80 && isalnum(c)) || strchr("+-.=@[]_", c) != nullptr);
    name[i] = keep ? static_cast<char>(c) : '_';
  }
  name[n] = 0;
  return name;
}
