// Fuzz target for the directory server list and the address parsers. Lines
// before a "--" line are preference values ("key=value"; keys starting with
// "ldap_" are absolute, others lie under one server branch; numbers, true and
// false are typed); the server list is loaded from them, a record read,
// written and read back. The text after "--" goes through the address-list
// splitter, the qualifying parser, the completion display form, the value
// decoder and the filter filler, and becomes the term of a directory search
// of the record for each kind, whose filter is built.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addrbook/containers/abcodes.h"
#include "addrbook/containers/abdirsearch.h"
#include "addrbook/containers/abnotify.h"
#include "addrbook/containers/ldirattr.h"
#include "addrbook/containers/ldirserver.h"
#include "prefs/prefapi.h"

namespace {

constexpr const char kBranch[] = "ldap_2.servers.fz";

std::vector<std::string> SetPrefs(const std::string& text) {
  std::vector<std::string> keys;
  size_t i = 0;
  while (i < text.size() && keys.size() < 200) {
    size_t j = text.find('\n', i);
    if (j == std::string::npos) j = text.size();
    const std::string line = text.substr(i, j - i);
    i = j + 1;
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0 || eq > 200) continue;
    std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key.compare(0, 5, "ldap_") != 0) key = std::string(kBranch) + "." + key;
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (!value.empty() && end && *end == 0) PREF_WriteInt(key.c_str(), static_cast<int32_t>(n));
    else if (value == "true" || value == "false") PREF_WriteBool(key.c_str(), value == "true");
    else PREF_WriteString(key.c_str(), value.c_str());
    keys.push_back(key);
  }
  return keys;
}

void Servers(const std::string& text, const std::string& value) {
  const std::vector<std::string> keys = SetPrefs(text);
  XPObjectList* list = LDIR_ServerList();
  LDIR_SortServerList(list);
  LDIR_ServerRec* s = LDIR_NewServer(LDIR_DIRECTORY);
  s->branch = strdup(kBranch);
  LDIR_ReadServerPrefs(s, false, false);
  LDIR_StoreServerPrefs(s);
  LDIR_ReadServerPrefs(s, true, false);
  std::free(LDIR_MakeSearchURL(s, "cn=x", false));
  std::free(LDIR_MakeSearchURL(s, "cn=x", true));
  int32_t* ids = nullptr;
  int count = 0;
  if (LDIR_ColumnIds(s, &ids, &count) == 0) std::free(ids);
  for (int32_t id = 0; id < LDIR_ATTR_COUNT; ++id) LDIR_PrimaryAttributeName(s, id);
  LDIR_NameInUse(list, s);
  for (int32_t kind = AB_DirKindText1; kind <= AB_DirKindCompletion; ++kind) {
    AB_DirectorySearch search(nullptr, s, nullptr);
    search.SetParams(kind, nullptr);
    search.AddTerm(AB_SearchAttribCommonName, AB_SearchOpServerFilter, value.c_str(), true);
    search.AddTerm(AB_SearchAttribCommonName, kind, value.c_str(), kind % 2 == 0);
    (void)search.Filter();
  }
  LDIR_ReleaseServer(s);
  LDIR_FreeServerList();
  for (const std::string& k : keys) PREF_ClearUserPref(k.c_str());
  // Leave the branch as it was for the next input: the records our writes
  // made carry no values once their user values are gone.
  PREF_ClearUserPref("ldap_2.user_id");
}

void Addresses(const std::string& text) {
  const char* rest = text.c_str();
  for (int i = 0; rest && i < 1000; ++i) {
    char* first = nullptr;
    rest = AB_NextAddress(rest, &first);
    std::free(first);
  }
  AB_AddressParser* parser = nullptr;
  if (AB_CreateAddressParser(290, &parser) == AB_SUCCESS) {
    char* out = nullptr;
    AB_QualifyAddressList(parser, &out, text.c_str(), 290, true);
    std::free(out);
    parser->Release();
  }
  const size_t half = text.size() / 2;
  std::free(AB_FormatAddress(text.substr(0, half).c_str(), text.substr(half).c_str(), text.c_str()));
  std::free(LDIR_DecodeValueForDisplay(text.c_str(), true));
  (void)LDIR_FillFilter(text.c_str(), text.c_str());
  char *copy = nullptr, *family = nullptr;
  AB_SplitFullName(text.c_str(), &copy, &family, 290);
  std::free(copy);
  std::free(family);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = PREF_Init(nullptr) == 1;
  if (!ready || size > 100000) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t split = text.find("\n--\n");
  const std::string addresses = split != std::string::npos ? text.substr(split + 4) : text;
  Servers(text.substr(0, split), addresses);
  Addresses(addresses);
  return 0;
}
