// Certificates in directories: searching the configured LDAP directories
// for people's S/MIME certificates by mail address, and publishing the
// user's own mail certificate into the user's entry. Both run as a load of
// "internal-certldap" so that the network library's polling drives the LDAP
// traffic; dialogs ask for the directory and show the results. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LdcConnection;
struct SecCertificate;
struct URLRecord;
struct ViewContext;
struct XPObjectList;

struct CertLookupRequest;
using CertLookupDone = void (*)(CertLookupRequest* request, int status);

// Status and connection states.
enum : int { kLookupRunning = 0, kLookupDone = 4, kLookupFailed = 5 };
enum : int {
  kLookupBound = 0,
  kLookupSearching = 1,
  kLookupModifying = 2,
  kLookupRebound = 3,
  kLookupStateDone = 4,
  kLookupStateFailed = 5
};

struct CertLookupRequest {
  ViewContext* context = nullptr;  // prompts
  ViewContext* window = nullptr;   // dialogs
  std::string host;
  int port = 389;
  std::string base;
  std::string mailAttribute = "mail";
  bool ssl = false;
  int mode = 0;
  int fetch = 1;  // 1 search, 0 publish
  std::vector<std::string> names;
  std::vector<std::string> results;  // one DER value per name, empty when none was found
  CertLookupDone done = nullptr;
  int status = kLookupRunning;
  std::string certMessage;                              // publishing: the PKCS #7 message sent
  void (*after)(CertLookupRequest* request) = nullptr;  // what the finished load leads to
  void* advisor = nullptr;
  void (*refresh)(void* advisor) = nullptr;
  // The connection.
  LdcConnection* ld = nullptr;
  int messageId = -1;
  int state = kLookupBound;
  int socket = -1;
  std::string entryDn;
  bool started = false;  // the load runs
  // The progress dialog's window while it is open; closing it early leaves
  // the lookup to end without showing anything.
  ViewContext* progress = nullptr;
  bool closing = false;  // the timer that closes it is pending
  bool cancelled = false;
};

// A new request (delete with SUI_CertLookupFinish, or with delete when it
// was never started).
CertLookupRequest* SUI_NewCertLookupRequest(ViewContext* context, ViewContext* window, const char* host, int port,
                                            const char* base, const char* mailAttribute, bool ssl, int fetch);
// Splits at commas, and in mode 0 at blanks too, skipping empty parts; 0,
// or -1 when no name is left.
int SUI_SplitSearchNames(CertLookupRequest* request, const char* text, int mode);
// "(attr=name)" for one name, "(|(attr=a)(attr=b)...)" for more; each name
// escaped for a filter, a trailing "*" kept as the wildcard.
std::string SUI_CertLookupFilter(const std::string& attribute, const std::vector<std::string>& names);

// The network library's entry points for "internal-certldap" loads (the
// security services' table): the record's ownerData is the request.
void* SUI_CertLookupStart(URLRecord* record, ViewContext* context);
// 0 while waiting, 1 when done, -1 on failure.
int SUI_CertLookupProcess(void* state);
int SUI_CertLookupInterrupt(void* state);

// Starts the load in the caller's window; 0, or -1 after finishing the
// request.
int SUI_StartCertLookup(CertLookupRequest* request);
// The end of a request: stops a load still running, shows 17078 for a
// failed one, frees it.
void SUI_CertLookupFinish(CertLookupRequest* request);

// The dialogs. With recipients (comma-separated) the names are fixed;
// refresh(advisor) runs after found certificates were saved.
void SUI_SearchDirectoryDialog(ViewContext* window, SecCertificate* cert, const char* recipients,
                               void* advisor = nullptr, void (*refresh)(void* advisor) = nullptr);
void SUI_PublishCertDialog(ViewContext* window);
// The directories the dialogs offer, as "<OPTION>" rows; empty when none.
std::string SUI_DirectoryOptions();
// Stores what a search found: certificates imported (and their S/MIME
// profiles saved when valid for mail now), PKCS #7 messages checked and
// their certificates kept. The number stored.
int SUI_SaveFoundCerts(CertLookupRequest* request);
// A new list (the caller frees it with XP_ListFree; the records stay the
// address book's) of the directory (LDAP) servers the preferences name, in
// the address book's order, personal address books left out; null when no
// list could be made.
XPObjectList* fe_DirectoryServerList();
