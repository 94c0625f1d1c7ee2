// Callback, data and certificate-directory loads. None has a descriptor:
// the first two end inside their load routine, certificate look-ups are
// polled as local sources while they hold the shared busy count.
#include "net/protocols/internalurl.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "net/netbuiltin.h"
#include "net/neterror.h"
#include "net/netheader.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/viewcontext.h"
#include "security/token/secrand.h"

namespace {

struct CallbackEntry {
  int32_t number;
  char token[25];
  NetCallbackURLFunc callback;
  void* closure;
  CallbackEntry* next;
};

CallbackEntry* g_callbacks = nullptr;
int32_t g_nextNumber = 0;
int g_busy = 0;

constexpr char kCallbackScheme[] = "internal-callback-handler:";

void SetError(URLRecord* r, char* text) {
  free(r->errorText);
  r->errorText = text;
}

int OnlyEnd(ConnectionEntry*) { return -1; }
void NoInterrupt(ConnectionEntry*, bool) {}

}  // namespace

void NET_EnterLocalBusy(ViewContext* cx) {
  if (g_busy++ == 0 && cx && cx->ops && cx->ops->raiseNetBusy) cx->ops->raiseNetBusy(cx);
}

void NET_LeaveLocalBusy(ViewContext* cx) {
  if (g_busy > 0 && --g_busy == 0 && cx && cx->ops && cx->ops->lowerNetBusy) cx->ops->lowerNetBusy(cx);
}

char* NET_RegisterCallbackURL(NetCallbackURLFunc callback, void* closure) {
  NET_UnregisterCallbackURL(callback, closure);
  auto* e = new (std::nothrow) CallbackEntry{};
  if (!e) return nullptr;
  unsigned char bytes[12];
  if (SRAND_GetBytes(bytes, sizeof bytes) != 0) {
    delete e;
    return nullptr;
  }
  for (int i = 0; i < 12; ++i) snprintf(e->token + 2 * i, 3, "%02X", bytes[i]);
  char text[sizeof kCallbackScheme + 12 + 25];
  snprintf(text, sizeof text, "%s%d/%s", kCallbackScheme, static_cast<int>(g_nextNumber), e->token);
  char* address = strdup(text);
  if (!address) {
    delete e;
    return nullptr;
  }
  e->number = g_nextNumber++;
  e->callback = callback;
  e->closure = closure;
  e->next = g_callbacks;
  g_callbacks = e;
  return address;
}

int NET_UnregisterCallbackURL(NetCallbackURLFunc callback, void* closure) {
  for (CallbackEntry** p = &g_callbacks; *p; p = &(*p)->next) {
    if ((*p)->callback == callback && (*p)->closure == closure) {
      CallbackEntry* gone = *p;
      *p = gone->next;
      delete gone;
      return 0;
    }
  }
  return -1;
}

int NET_CallbackURLLoad(ConnectionEntry* e) {
  URLRecord* r = e->record;
  const char* colon = r->address ? strchr(r->address, ':') : nullptr;
  if (!colon) return -1;
  // The path alone: a form sent to the address by GET adds its query, which
  // the callback reads from the whole address.
  const std::string path(colon + 1, strcspn(colon + 1, "?#"));
  char* end = nullptr;
  long number = strtol(path.c_str(), &end, 10);
  if (end == path.c_str()) return -1;
  size_t slash = path.find('/');
  const std::string token = slash == std::string::npos ? std::string() : path.substr(slash + 1);
  for (CallbackEntry* c = g_callbacks; c; c = c->next) {
    if (c->number != number) continue;
    // Only the exact token calls: the address is the capability.
    if (token == c->token) c->callback(c->closure, r->address, r);
    break;
  }
  return -1;
}

int NET_DataURLLoad(ConnectionEntry* e) {
  URLRecord* r = e->record;
  e->kind = URL_DATA;
  const char* address = r->address;
  const char* comma = address ? strchr(address, ',') : nullptr;
  if (!comma) {
    SetError(r, NET_ErrorMessageFor(NET_UNRECOGNIZED_URL, address ? address : ""));
    e->status = NET_UNRECOGNIZED_URL;
    return -1;
  }
  free(r->contentType);
  r->contentType = strdup("text/plain");
  bool base64 = false;
  const char* media = strchr(address, ':') + 1;
  if (media < comma) {
    std::string part(media, comma);
    NET_ApplyContentType(e->context, part.data(), r);
    for (char& c : part) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    base64 = part.find("base64") != std::string::npos;
  }
  NetStream* stream = base64 ? NET_DecodingStream(e->format, const_cast<char*>("base64"), r, e->context)
                             : NET_ConverterStreamFor(e->format, r, e->context);
  if (!stream) {
    SetError(r, NET_ErrorMessageFor(NET_NO_DATA_CONVERTER));
    e->status = NET_NO_DATA_CONVERTER;
    return -1;
  }
  const char* data = comma + 1;
  int s = stream->putBlock(stream->data, data, static_cast<int32_t>(strlen(data)));
  if (s < 0) {
    stream->abort(stream->data, s);
    free(stream);
    e->status = s;
    return -1;
  }
  stream->complete(stream->data);
  free(stream);
  e->status = 1;
  return -1;
}

int NET_CertDirectoryLoad(ConnectionEntry* e) {
  void* request = SEC_StartCertDirectoryRequest(e->record, e->context);
  if (!request) {
    e->status = -1;
    return -1;
  }
  e->protocolData = request;
  e->socket = 0;
  e->localSource = 1;
  NET_EnterLocalBusy(e->context);
  return 0;
}

int NET_CertDirectoryProcess(ConnectionEntry* e) {
  if (!e->protocolData) return -1;
  int s = SEC_PollCertDirectoryRequest(e->protocolData);
  if (s == 0) return 0;
  e->protocolData = nullptr;
  NET_LeaveLocalBusy(e->context);
  e->status = s == 1 ? 0 : s;
  return -1;
}

int NET_CertDirectoryInterrupt(ConnectionEntry* e) {
  int s = e->protocolData ? SEC_AbortCertDirectoryRequest(e->protocolData) : -1;
  if (e->protocolData) NET_LeaveLocalBusy(e->context);
  e->protocolData = nullptr;
  e->status = NET_INTERRUPTED;
  return s;
}

namespace {
void CertInterrupt(ConnectionEntry* e, bool) { NET_CertDirectoryInterrupt(e); }
const NetProtocolModule kCallbackModule = {NET_CallbackURLLoad, OnlyEnd, NoInterrupt, nullptr};
const NetProtocolModule kDataModule = {NET_DataURLLoad, OnlyEnd, NoInterrupt, nullptr};
const NetProtocolModule kCertModule = {NET_CertDirectoryLoad, NET_CertDirectoryProcess, CertInterrupt, nullptr};
}  // namespace

void NET_RegisterInternalURLModules() {
  NET_SetProtocolModule(URL_CALLBACK, &kCallbackModule);
  NET_SetProtocolModule(URL_DATA, &kDataModule);
  NET_SetProtocolModule(URL_CERT_LDAP, &kCertModule);
}
