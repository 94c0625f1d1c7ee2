// HTTP credentials: Basic credentials per address prefix for servers, and
// one record per proxy (Basic, or the signed "fortezzaproxy" answer). Main
// thread only; the prompts are modal.
#pragma once

#include <cstdint>
#include <string>

struct URLRecord;
struct ViewContext;

struct ServerCredential {
  std::string prefix;  // scheme://host[:port]/dir/
  std::string user, password, answer, realm;
};

enum ProxyScheme : int { PROXY_OTHER = 0, PROXY_BASIC = 1, PROXY_FORTEZZA = 3 };

struct ProxyCredential {
  int scheme = PROXY_OTHER;
  std::string proxy;  // host:port
  std::string user, password, answer, realm, challenge;
  std::string certChain, signature, clientRandom;
  bool oldChallenge = false;
  int oldChallengeCount = 0;
};

// The caller frees the text.
char* NET_AuthorizationFor(ViewContext* context, URLRecord* record);
// 4 send the request again, 2 do not.
int NET_AskForAuthorization(ViewContext* context, URLRecord* record, const char* challenge, const char* protection,
                            bool authSent);
char* NET_ProxyAuthorizationFor(ViewContext* context, URLRecord* record, const char* proxy);
bool NET_AskForProxyAuthorization(ViewContext* context, const char* proxy, const char* challenge, bool proxyAuthSent);
bool NET_ProxyChallengeWins(const char* newValue, const char* storedValue);

ServerCredential* NET_FindCredential(const char* address, bool exact);
ServerCredential* NET_FindCredentialByRealm(const char* address, const char* realm);
bool NET_HaveCredentialForDirectory(const char* address);
void NET_RemoveCredential(ServerCredential* entry, const char* prefix);
void NET_ClearCredentials();
ProxyCredential* NET_FindProxyCredential(const char* proxy);
void NET_ClearProxyCredentials();
char* NET_HexEncode(const uint8_t* bytes, int32_t count);
