// The multipart converter ("Multiple Document"): splits server push,
// multipart/mixed and byte-range answers into parts, each typed by its own
// headers and sent through its own converter stream. Lines are acted on as
// they complete; a long line without line feeds (binary data) is passed on
// in slices so the buffer stays small.
#include "net/netmultipart.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "net/netheader.h"
#include "net/nethistory.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_str.h"

namespace {

// Cuts one incoming body into parts and feeds each to a converter stream of its own.
// MultipartWrite gathers bytes into lines and switches between two states: 2 while a part's
// headers are read, 1 otherwise. A boundary line closes the open part and starts the headers,
// HeaderLine stores them in the shared URLRecord, and the blank line after them makes OpenPart
// choose the stream from the type found there. Completing or aborting ends a part still open and
// frees the shared data.
constexpr size_t kKeepLimit = 400;
constexpr size_t kSlice = 200;

struct MultipartData {
  // Starts at 1 with no part open, so text before the first boundary is dropped.
  int state = 1;
  NetStream* part = nullptr;
  std::string buffer;
  ViewContext* context = nullptr;
  OutputFormat format = 0;
  URLRecord* record = nullptr;
  bool endAtLast = false;
};

// A missing part or an empty text counts as success, so callers need no test of their own.
int Put(NetStream* s, const std::string& text) {
  if (!s || text.empty()) return 0;
  return s->putBlock(s->data, text.data(), static_cast<int32_t>(text.size()));
}

void SetType(URLRecord* r, const std::string& type) {
  // The record owns its type string, so the old one is freed before the copy replaces it.
  free(r->contentType);
  r->contentType = strdup(type.empty() ? "text/plain" : type.c_str());
}

// 0 no boundary, 1 a boundary, 2 the closing one.
int BoundaryKind(const std::string& line, const char* boundary) {
  size_t n = strlen(boundary);
  size_t after;
  // The boundary is accepted with or without leading dashes. For the boundary abc, "--abc" sets
  // after to 5 and "abc" sets it to 3. The size tests keep after inside the line, because compare
  // throws when its start lies past the end.
  if (line.compare(0, 2, "--") == 0 && line.compare(2, n, boundary, n) == 0 && line.size() >= n + 2) after = n + 2;
  else if (line.size() >= n && line.compare(0, n, boundary, n) == 0) after = n;
  else return 0;
  return line.compare(after, 2, "--") == 0 ? 2 : 1;
}

int OpenPart(MultipartData* d) {
  URLRecord* r = d->record;
  if (!r->contentType) SetType(r, "");
  // The cache bits are removed to get the base format. They stay in use only for text and image
  // parts, and not for FO_INTERNAL_IMAGE.
  OutputFormat base = d->format & ~FO_CACHE_AND;
  OutputFormat format = d->format;
  if (base == FO_INTERNAL_IMAGE ||
      (XP_CompareNoCaseN(r->contentType, "text", 4) != 0 && XP_CompareNoCaseN(r->contentType, "imag", 4) != 0)) {
    format = base;
  } else {
    NET_StopWindowLoadsQuiet(d->context);
  }
  if (base != 2 && base != 14 && base != 17 && XP_CompareNoCaseN(r->contentType, "image", 5) != 0)
    r->ownerData = nullptr;
  d->part = NET_ConverterStreamFor(format, r, d->context);
  return d->part ? 0 : -208;
}

int HeaderLine(MultipartData* d, std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) {
    d->state = 1;
    return OpenPart(d);
  }
  if (XP_CompareNoCaseN(line.c_str(), "CONTENT-TYPE:", 13) == 0) {
    // "Content-Type: text/html; charset=x" is cut at the semicolon and trimmed to text/html.
    std::string type =
        line.substr(13, line.find(';', 13) == std::string::npos ? std::string::npos : line.find(';', 13) - 13);
    size_t a = type.find_first_not_of(" \t"), b = type.find_last_not_of(" \t");
    SetType(d->record, a == std::string::npos ? "" : type.substr(a, b - a + 1));
    return 0;
  }
  // NET_ApplyHeaderLine is given a writable copy, and a null value when the line has no colon.
  std::string copy = line;
  size_t colon = copy.find(':');
  char* text = copy.data();
  NET_ApplyHeaderLine(d->format, d->context, d->record, text, colon == std::string::npos ? nullptr : text + colon + 1);
  return 0;
}

int MultipartWrite(void* data, const char* bytes, int32_t length) {
  auto* d = static_cast<MultipartData*>(data);
  try {
    d->buffer.append(bytes, length);
  } catch (const std::bad_alloc&) {
    return -207;
  }
  std::string pending;
  size_t at = 0, nl;
  while ((nl = d->buffer.find('\n', at)) != std::string::npos) {
    std::string line = d->buffer.substr(at, nl + 1 - at);
    at = nl + 1;
    if (d->state == 2) {
      line.pop_back();
      int s = HeaderLine(d, line);
      if (s < 0) return s;
      continue;
    }
    // Looked up at every line: a part's header may have replaced it.
    int kind = BoundaryKind(line, d->record->boundary ? d->record->boundary : "--");
    if (kind == 0) {
      if (d->part) pending += line;
      continue;
    }
    d->state = 2;
    if (d->part) {
      // The line break in front of a boundary belongs to the boundary, so one LF and one CR are
      // taken off the end of the part.
      if (!pending.empty() && pending.back() == '\n') pending.pop_back();
      if (!pending.empty() && pending.back() == '\r') pending.pop_back();
      int s = Put(d->part, pending);
      pending.clear();
      // Set before complete, after which the stream is freed.
      d->part->morePartsFollow = kind == 1 ? 1 : 0;
      d->part->complete(d->part->data);
      free(d->part);
      d->part = nullptr;
      if (s < 0) return s;
    }
    // Cleared so that a part without a Content-Type does not inherit the one before; OpenPart then
    // falls back to text/plain.
    free(d->record->contentType);
    d->record->contentType = nullptr;
    if (kind == 2 && d->endAtLast) {
      d->buffer.clear();
      return -437;
    }
  }
  d->buffer.erase(0, at);
  int s = Put(d->part, pending);
  if (s < 0) return s;
  // 1000 bytes without a line feed go out as three slices of 200, and 400 stay in the buffer.
  // While headers are being read, or with no part open, the slices are discarded.
  while (d->buffer.size() > kKeepLimit) {
    if (d->part && d->state == 1) s = Put(d->part, d->buffer.substr(0, kSlice));
    d->buffer.erase(0, kSlice);
    if (s < 0) return s;
  }
  return 0;
}

unsigned MultipartReady(void* data) {
  auto* d = static_cast<MultipartData*>(data);
  // With no part open there is no stream to hold the input back, so the largest count is returned.
  return d->part ? d->part->isWriteReady(d->part->data) : static_cast<unsigned>(INT32_MAX);
}

void MultipartComplete(void* data) {
  auto* d = static_cast<MultipartData*>(data);
  if (d->part) {
    d->part->complete(d->part->data);
    free(d->part);
  }
  delete d;
}

void MultipartAbort(void* data, int status) {
  auto* d = static_cast<MultipartData*>(data);
  if (d->part) {
    d->part->abort(d->part->data, status);
    free(d->part);
  }
  delete d;
}

}  // namespace

NetStream* NET_MultipartStream(OutputFormat format, void* closure, URLRecord* record, ViewContext* context) {
  GH_RecordVisit(record);
  record->multipartPart = 1;
  auto* d = new (std::nothrow) MultipartData;
  if (!d) return nullptr;
  d->context = context;
  d->format = format;
  d->record = record;
  d->endAtLast = reinterpret_cast<intptr_t>(closure) == kMultipartEndAtLast;
  NetStream* s = NET_MakeStream("Multiple Document", MultipartWrite, MultipartComplete, MultipartAbort, MultipartReady,
                                d, context);
  if (!s) {
    delete d;
    return nullptr;
  }
  if (context && context->ops && context->ops->updateStopButton) context->ops->updateStopButton(context);
  // Gives BoundaryKind a string to compare with when the answer named no boundary.
  if (!record->boundary) record->boundary = strdup("--");
  SetType(record, "text/plain");
  return s;
}
