// Location keywords and host guessing. A typed word whose host cannot be
// reached becomes a search at the keyword service, or a host with "www."
// (and ".com") added; the host as typed is kept by the caller so that a
// second failure names what the user wrote, not our guess.
#include "net/netkeyword.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "charset/csconv.h"
#include "charset/csid.h"
#include "net/neterror.h"
#include "net/netlater.h"
#include "net/netload.h"
#include "net/netprefs.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"

namespace {

// Rewrites the address in a load's record after its host could not be reached.
// NET_GuessHostAndRetry decides between a keyword search and a guessed host, and returns 0 when
// the connect should be tried with the new address. The caller's guessedHost pointer is the memory
// between two calls: once set, the next failure ends with an error text instead of another guess.
// NET_ContentKeywords is separate and gathers header values into a fixed buffer.
std::string Part(const char* address, int mask) {
  char* text = NET_CopyURLParts(address, mask);
  std::string out = text ? text : "";
  free(text);
  return out;
}

// The host without a port.
std::string HostOf(const char* address) {
  std::string host = Part(address, URL_PART_HOST);
  if (size_t colon = host.find(':'); colon != std::string::npos) host.resize(colon);
  return host;
}

size_t Dots(const std::string& host) {
  size_t n = 0;
  for (char c : host) n += c == '.';
  return n;
}

// A load that carries a referrer does not qualify. The cache flag is masked off before the
// comparison with FO_PRESENT, while 65 is compared with the whole format.
bool KeywordsAllowed(ConnectionEntry* e) {
  OutputFormat base = e->format & ~FO_CACHE_AND;
  return NET_KeywordSearchesEnabled() && !(e->record->referrer && *e->record->referrer) &&
         (base == FO_PRESENT || e->format == 65);
}

}  // namespace

// The caller frees the result. Nothing is put between service and kind, so the preference must end
// with its own separator: "S/" with kind "keyword" and text "cats" gives "S/keyword/cats".
char* NET_MakeSearchURL(const char* kind, const char* text, int charset) {
  if (!kind || !text) return nullptr;
  char* service = nullptr;
  if (PREF_ReadStringCopy("network.search.url", &service) != 0 || !service || !*service) {
    free(service);
    return nullptr;
  }
  std::string utf8 = text;
  unsigned char* converted = nullptr;
  int32_t length = I18N_ConvertCopy(charset, CS_UTF8, reinterpret_cast<const unsigned char*>(text),
                                    static_cast<int32_t>(strlen(text)), &converted);
  // If the conversion yields nothing, the text is encoded with the bytes it came in.
  if (converted && length > 0) utf8.assign(reinterpret_cast<char*>(converted), static_cast<size_t>(length));
  free(converted);
  char* encoded = NET_PercentEncode(utf8.c_str(), 2);
  if (!encoded) {
    free(service);
    return nullptr;
  }
  std::string address = std::string(service) + kind + "/" + encoded;
  free(service);
  free(encoded);
  return strdup(address.c_str());
}

int NET_SearchKeyword(ConnectionEntry* e, const char* kind) {
  URLRecord* r = e->record;
  if (strcmp(kind, "dnshelp") == 0) return -1;
  std::string host = HostOf(r->address);
  if (host.empty()) return -1;
  char* search = NET_MakeSearchURL(kind, host.c_str(), NET_URLRecordCharset(r));
  if (!search) return -1;
  // The old address goes once its replacement exists, so a failure leaves the record as it was.
  free(r->address);
  r->address = search;
  return 0;
}

int NET_GuessHostAndRetry(ConnectionEntry* e, char** guessedHost) {
  URLRecord* r = e->record;
  bool keywords = KeywordsAllowed(e);
  // A guess was already tried and failed too, so the message names the host as typed.
  if (*guessedHost) {
    free(r->errorText);
    r->errorText = NET_ErrorMessageFor(NET_HOST_NOT_FOUND, *guessedHost);
    return -1;
  }
  std::string host = HostOf(r->address);
  size_t dots = Dots(host);
  if (host.empty() || dots >= 2) {
    if (keywords && *r->address) NET_SearchKeyword(e, "dnshelp");
    return -1;
  }
  std::string path = Part(r->address, URL_PART_PATH);
  // With keywords allowed, a bare host ends here: one without a dot becomes a search. A longer
  // path shows that a page was meant, so guessing goes on.
  if (keywords && path == "/") return NET_SearchKeyword(e, dots == 0 ? "keyword" : "dnshelp");

  std::string scheme = Part(r->address, URL_PART_SCHEME);
  if (size_t slashes = scheme.find("//"); slashes != std::string::npos) scheme.resize(slashes);
  std::string hostPort = Part(r->address, URL_PART_HOST);
  std::string guessed = scheme + "//www." + host + (dots == 0 ? ".com" : "");
  if (size_t colon = hostPort.find(':'); colon != std::string::npos) guessed += hostPort.substr(colon);
  guessed += Part(r->address, URL_PART_PATH) + Part(r->address, URL_PART_QUERY) + Part(r->address, URL_PART_HASH);
  char* copy = strdup(guessed.c_str());
  char* typed = strdup(host.c_str());
  // Both copies must exist before anything changes; otherwise record and *guessedHost stay
  // untouched.
  if (!copy || !typed) {
    free(copy);
    free(typed);
    return -1;
  }
  free(r->address);
  r->address = copy;
  *guessedHost = typed;
  return 0;
}

void NET_ContentKeywords(const URLRecord* r, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  int32_t used = 0;
  buffer[0] = '\0';
  auto put = [&](char c) {
    // One byte is kept for the terminator; what does not fit is dropped silently.
    if (used < size - 1) buffer[used++] = c;
  };
  bool wrote = false;
  for (int32_t i = 0; i < r->headerCount; ++i) {
    if (!r->headerNames[i] || strcasecmp(r->headerNames[i], "Content-keywords") != 0) continue;
    if (wrote) {
      put(';');
      put(' ');
    }
    bool skipping = false;
    for (const char* p = r->headerValues[i] ? r->headerValues[i] : ""; *p; ++p) {
      // "a,b;c" gives "a;c": the comma starts the skipping, and the semicolon ends it and is
      // itself copied. Each header starts unskipped.
      if (*p == ',') skipping = true;
      else if (*p == ';') skipping = false;
      if (!skipping) put(*p);
    }
    wrote = true;
  }
  buffer[used] = '\0';
}
