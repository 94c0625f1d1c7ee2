// The re-buffering stream: collects what a load delivers into blocks of
// 10240 bytes before the next stream sees them, so that the mail and MIME
// streams below get few large writes. The blocking itself is the message
// store's MSG_ReBuffer; whether an abort reaches the next stream is
// layout's answer.
#include "net/netrebuffer.h"

#include <climits>
#include <cstdlib>
#include <new>

#include "mail/store/msglines.h"
#include "net/netlayout.h"
#include "net/netstream.h"

namespace {
constexpr uint32_t kBlockSize = 10240;

struct ReBufferState {
  uint32_t wanted;
  char* buffer;
  int32_t capacity;
  int32_t held;
  NetStream* next;
};

int PassDown(char* bytes, int32_t length, void* closure) {
  NetStream* next = static_cast<NetStream*>(closure);
  return next->putBlock(next->data, bytes, length);
}

int ReBufferPut(void* data, const char* bytes, int32_t length) {
  auto* s = static_cast<ReBufferState*>(data);
  if (!s->next) return -1;
  return MSG_ReBuffer(bytes, length, s->wanted, &s->buffer, &s->capacity, &s->held, PassDown, s->next);
}

unsigned ReBufferReady(void* data) {
  auto* s = static_cast<ReBufferState*>(data);
  if (!s->next) return INT32_MAX;
  return s->next->isWriteReady(s->next->data);
}

void ReBufferComplete(void* data) {
  auto* s = static_cast<ReBufferState*>(data);
  s->wanted = 0;
  if (s->next) ReBufferPut(s, "", 0);
  free(s->buffer);
  if (s->next) {
    s->next->complete(s->next->data);
    free(s->next);
  }
  delete s;
}

void ReBufferAbort(void* data, int status) {
  auto* s = static_cast<ReBufferState*>(data);
  free(s->buffer);
  if (s->next) {
    // A window whose document is gone has nothing left to abort.
    if (NET_Layout().hasDocument(s->next->context)) s->next->abort(s->next->data, status);
    free(s->next);
  }
  delete s;
}
}  // namespace

NetStream* MSG_MakeReBufferingStream(NetStream* next, URLRecord*, ViewContext* context) {
  auto* state = new (std::nothrow) ReBufferState{kBlockSize, nullptr, 0, 0, next};
  if (!state) return nullptr;
  auto* stream = static_cast<NetStream*>(calloc(1, sizeof(NetStream)));
  if (!stream) {
    delete state;
    return nullptr;
  }
  stream->name = "ReBuffering Stream";
  stream->context = context;
  stream->data = state;
  stream->isWriteReady = ReBufferReady;
  stream->putBlock = ReBufferPut;
  stream->complete = ReBufferComplete;
  stream->abort = ReBufferAbort;
  return stream;
}
