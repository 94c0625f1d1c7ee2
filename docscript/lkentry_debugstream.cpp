// Loads through the script debugger: the stream a load's data goes to next
// is wrapped, while a debugger is attached, in one that shows the debugger
// every block and how the load ended. In an object of its own, since only
// programs with the network library call it.
#include <cstdlib>

#include "docscript/lkint.h"
#include "net/netstream.h"
#include "net/neturl.h"

namespace {

enum : int { kMore = 1, kComplete = 2, kAborted = 3, kFailed = 4 };

struct DebugStream {
  NetStream* next;
  void* source;
};

void Append(DebugStream* s, const char* text, size_t length, int status) {
  if (s->source) s->source = lk::DebuggerAppend(s->source, text, length, status);
}

int PutBlock(void* data, const char* bytes, int32_t length) {
  auto* s = static_cast<DebugStream*>(data);
  Append(s, bytes, length > 0 ? size_t(length) : 0, kMore);
  return s->next->putBlock(s->next->data, bytes, length);
}

void Complete(void* data) {
  auto* s = static_cast<DebugStream*>(data);
  Append(s, nullptr, 0, kComplete);
  s->next->complete(s->next->data);
  free(s->next);
  free(s);
}

void Abort(void* data, int status) {
  auto* s = static_cast<DebugStream*>(data);
  Append(s, nullptr, 0, kAborted);
  s->next->abort(s->next->data, status);
  free(s->next);
  free(s);
}

unsigned WriteReady(void* data) {
  auto* s = static_cast<DebugStream*>(data);
  return s->next->isWriteReady ? s->next->isWriteReady(s->next->data) : 0;
}

}  // namespace

NetStream* lk_DebuggerStreamFor(int outputFormat, URLRecord* record, ViewContext* context) {
  if (!lk_DebuggerAttached() || !record) return NET_ConverterStreamFor(outputFormat, record, context);
  auto* s = static_cast<DebugStream*>(calloc(1, sizeof(DebugStream)));
  if (!s) return NET_ConverterStreamFor(outputFormat, record, context);
  s->source = lk::DebuggerNewSource(record->address);
  if (!s->source) {
    free(s);
    return NET_ConverterStreamFor(outputFormat, record, context);
  }
  NetStream* stream = NET_MakeStream("JSDebuggerConverter", PutBlock, Complete, Abort, WriteReady, s, context);
  s->next = stream ? NET_ConverterStreamFor(outputFormat, record, context) : nullptr;
  if (!s->next) {
    Append(s, nullptr, 0, kFailed);
    free(s);
    free(stream);
    return nullptr;
  }
  return stream;
}
