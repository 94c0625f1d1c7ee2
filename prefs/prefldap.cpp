// Directory values for configuration scripts (getLDAPAttributes): the text of
// the first entry a search finds, cached in a preference for offline runs.
// The search runs through the directory library on port 389; a test or an
// embedder may put another search in its place with PREF_SetLdapSearch.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ldap/ldap.h"
#include "prefs/prefint.h"

// The first entry's attributes that have a value, each as "\n" name "="
// first value; null when no entry was found or the server is unreachable.
static char* DirectorySearch(const char* host, const char* url, const char** error) {
  LdcConnection* ld = LDC_Open(host, 389);
  if (!ld) return nullptr;
  // Directory servers of today refuse version 2 requests outright.
  int three = 3;
  LDC_SetOption(ld, LDC_OPT_PROTOCOL_VERSION, &three);
  LdcMessage* result = nullptr;
  int rc = LDC_URLSearchSync(ld, url, 0, &result);
  char* text = nullptr;
  if (rc != 0) {
    *error = LDC_ErrorText(rc);
  } else if (LdcMessage* entry = LDC_FirstEntry(ld, result)) {
    std::string out;
    out.reserve(800);
    BerBuf* iter = nullptr;
    for (char* attr = LDC_FirstAttribute(ld, entry, &iter); attr; attr = LDC_NextAttribute(ld, entry, iter)) {
      char** values = LDC_GetValues(ld, entry, attr);
      if (values && values[0]) out.append("\n").append(attr).append("=").append(values[0]);
      LDC_FreeValues(values);
      LDC_Free(attr);
    }
    if (iter) LDC_FreeBer(iter, 0);
    text = strdup(out.c_str());
  }
  if (result) LDC_FreeMessage(result);
  LDC_UnbindSync(ld);
  return text;
}

static PrefLdapSearch gLdapSearch = DirectorySearch;

void PREF_SetLdapSearch(PrefLdapSearch search) { gLdapSearch = search ? search : DirectorySearch; }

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
  const char* err = nullptr;
  char* text = gLdapSearch(host, url.c_str(), &err);
  if (!text) {
    if (error) *error = err;
    return nullptr;
  }
  if (caching) PREF_WriteBinary(cacheName.c_str(), text, strlen(text));
  return text;
}
