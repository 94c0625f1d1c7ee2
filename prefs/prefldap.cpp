// Directory values for configuration scripts (getLDAPAttributes): the text of
// the first entry a search finds, cached in a preference for offline runs.
// The search itself runs in the directory library, which installs itself
// with PREF_SetLdapSearch; without it no directory can be reached.
#include "prefs/prefint.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static PrefLdapSearch gLdapSearch = nullptr;

void PREF_SetLdapSearch(PrefLdapSearch search) { gLdapSearch = search; }

char* PREF_FetchLDAPAttributes(const char* host, const char* base, const char* filter, const char* attributes,
                               const char** error) {
  if (error) *error = nullptr;
  if (!host || !base || !filter || !attributes) return nullptr;
  std::string url = std::string("ldap://") + host + "/" + base + "?" + attributes + "?sub?" + filter;
  std::string cacheName = "ldap_cache." + url;
  bool online = true, caching = false;
  if (PREF_ReadBool("network.online", &online) != 0) online = true;
  if (PREF_ReadBool("autoadmin.cache_ldap_results", &caching) != 0) caching = false;
  if (caching && !online) {
    void* bytes = nullptr;
    int length = 0;
    if (PREF_ReadBinaryCopy(cacheName.c_str(), &bytes, &length) != 0) return nullptr;
    return (char*)bytes;
  }
  if (!gLdapSearch) return nullptr;
  const char* err = nullptr;
  char* text = gLdapSearch(host, url.c_str(), &err);
  if (!text) {
    if (error) *error = err;
    return nullptr;
  }
  if (caching) PREF_WriteBinary(cacheName.c_str(), text, strlen(text));
  return text;
}
