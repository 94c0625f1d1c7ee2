// Outside related-links answers through the "RL" stream, cut into pieces of
// a size the first byte chooses: no crash, every item of kinds 1 to 4, no
// script address in the menu, topics no deeper than three, and a request
// address that stays within its buffer after any server change.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "history/rlcontext.h"
#include "history/rlint.h"
#include "history/rlstream.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/neturlutil.h"

namespace {

void Check(RLNode* items, int depth) {
  for (RLNode* n = items; n; n = RL_ItemNext(n)) {
    if (RL_ItemKind(n) == 0) abort();
    if (n->children && (RL_ItemKind(n) != RL_TOPIC || depth >= 3)) abort();
    if (n->address && NET_SchemeKind(n->address) == URL_SCRIPT) abort();
    if (!RL_ItemLabel(n, 2)) abort();
    Check(n->children, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    RL_InitModule();
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  RL_Config().provider = "http://rl.example.com/rl?";
  RL_Config().detailsProvider = "http://rl.example.com/details?URL=";
  const size_t piece = 1 + data[0] % 64;
  RL_Context* c = RL_NewContext();
  c->pageAddress = "http://www.example.com/page?q=1";
  c->request = "http://rl.example.com/rl?www.example.com/page?";
  c->requestPart = "www.example.com/page?";
  c->state = RL_REQUESTING;
  URLRecord* record = NET_AllocURLRecord(c->request.c_str(), 0);
  record->ownerData = c;
  c->pending = record;
  NetStream* s = RL_StreamConverter(31, nullptr, record, nullptr);
  if (!s) abort();
  for (size_t at = 1; at < size; at += piece) {
    const size_t n = size - at < piece ? size - at : piece;
    s->putBlock(s->data, reinterpret_cast<const char*>(data + at), static_cast<int32_t>(n));
  }
  s->complete(s->data);
  free(s);
  Check(c->items, 0);
  c->pending = nullptr;
  NET_ReleaseURLRecord(record);
  // The next page's request, through whatever server and about pages the
  // answer named.
  RL_SetAddress(c, "http://www.example.com/page/next");
  if (strlen(RL_RequestAddress(c)) >= kRLRequestBytes) abort();
  RL_FreeContext(c);
  RL_ResetSettings();
  return 0;
}
