// The charset stream. Its put-block operation changes at most once, from
// sniff-first to pass-through; a block it does not convert is passed on
// without a copy.
#include "charset/csstream.h"

#include <cstdlib>
#include <cstring>

#include "charset/csdoc.h"
#include "charset/csfe.h"
#include "charset/csunicode.h"

namespace {

int PassThrough(CharsetStreamData* d, const char* bytes, int32_t length) {
  return d->next.putBlock(d->next.data, bytes, length);
}

// Overwrites the caller's block despite the const pointer, then sends on outputLength bytes of it,
// so the block must be writable.
int InPlace(CharsetStreamData* d, const char* bytes, int32_t length) {
  auto* buf = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes));
  I18N_Convert8Bit(d->conv, buf, length);
  return d->next.putBlock(d->next.data, bytes, d->conv->outputLength);
}

int Convert(CharsetStreamData* d, const char* bytes, int32_t length) {
  auto* in = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes));
  unsigned char* out = I18N_RunConverter(d->conv, in, length);
  // Nothing goes downstream here; the converter's error becomes the status of the put.
  if (!out) return d->conv->error;
  const int status = d->next.putBlock(d->next.data, reinterpret_cast<char*>(out), d->conv->outputLength);
  // The converter may hand back the input block itself, which belongs to the caller; only a
  // separate buffer is freed.
  if (out != in) std::free(out);
  return status;
}

int SniffFirst(CharsetStreamData* d, const char* bytes, int32_t length) {
  CharsetConverter* c = d->conv;
  // A block after the charset was settled lands here, because putBlock stays SniffFirst when a
  // conversion routine was chosen.
  if (c->routine) return Convert(d, bytes, length);
  // A block that is exactly this tag goes through undecided, so the next block is still sniffed.
  if (length == 11 && std::memcmp(bytes, "<plaintext>", 11) == 0) return PassThrough(d, bytes, length);
  const auto* u = reinterpret_cast<const unsigned char*>(bytes);
  int found = I18N_DetectUcs2Signature(c, u, length);
  if (!found) {
    found = I18N_SniffMetaCharset(u, length);
    if (found == CS_ASCII) {
      // ASCII needs no converter and skips the notification, so the context's charset fields keep
      // their values.
      d->putBlock = PassThrough;
      return PassThrough(d, bytes, length);
    }
    if (!found) {
      // With neither a signature nor a meta charset, the default set at creation is used, and the
      // notification carries 0 to show that nothing was found.
      I18N_SetupConverter(c->defaultCharset, 0, c);
      c->ops->notify(c, 0);
    } else {
      I18N_SetupConverter(found, 0, c);
      c->ops->notify(c, found);
    }
  } else {
    I18N_SetupConverter(found, 0, c);
    c->ops->notify(c, found);
  }
  // A change of putBlock affects only later blocks, so the current one is routed here.
  if (!c->routine) return PassThrough(d, bytes, length);
  return Convert(d, bytes, length);
}

// Releases the downstream sink through its owner pointer, not the data pointer its other calls
// take.
void Free(CharsetStreamData* d) {
  if (d->next.release) d->next.release(d->next.owner);
  I18N_DisposeConverter(d->conv);
  std::free(d);
}

}  // namespace

// Records the outcome in the context, if there is one, and drops sniffing once the converter has
// no routine.
int I18N_StreamCharsetNotify(void* closure, CharsetConverter* conv, int16_t charset) {
  auto* d = static_cast<CharsetStreamData*>(closure);
  if (d->context) {
    d->context->charset.docCharset = charset;
    d->context->charset.displayCharset = conv->toCharset;
  }
  if (!conv->routine) d->putBlock = PassThrough;
  return charset;
}

CharsetStreamData* I18N_NewCharsetStream(ViewContext* context, const char* headerCharset) {
  auto* d = static_cast<CharsetStreamData*>(std::calloc(1, sizeof(CharsetStreamData)));
  if (!d) return nullptr;
  d->context = context;
  CharsetInfo scratch{};
  // Without a context the lookup fills a local record, whose header text is freed below because
  // nothing else keeps it.
  CharsetInfo* info = context ? &context->charset : &scratch;
  d->conv = I18N_DocumentConverterFor(headerCharset, info, context ? static_cast<int>(context->type) : 0);
  if (!context) std::free(scratch.headerCharsetText);
  if (!d->conv) {
    std::free(d);
    return nullptr;
  }
  d->conv->defaultCharset = static_cast<int16_t>(cs::DocCharsetOf(context));
  // Installed only after the converter exists, so the first putBlock is chosen below from
  // docCharset and the routine.
  d->conv->ops->setNotify(d->conv, I18N_StreamCharsetNotify, d);
  const int doc = info->docCharset;
  if (doc == 0 || doc == CS_UNKNOWN) d->putBlock = SniffFirst;
  else if (!d->conv->routine) d->putBlock = PassThrough;
  else if (d->conv->routine == I18N_Convert8Bit) d->putBlock = InPlace;
  else d->putBlock = Convert;
  return d;
}

void I18N_CharsetStreamSetNext(CharsetStreamData* d, const I18N_StreamSink& next) { d->next = next; }

// Unlike Free, leaves the downstream sink unreleased; it stays the caller's concern.
void I18N_DiscardCharsetStream(CharsetStreamData* d) {
  if (!d) return;
  I18N_DisposeConverter(d->conv);
  std::free(d);
}

int I18N_CharsetStreamPut(CharsetStreamData* d, const char* bytes, int32_t length) {
  return d->putBlock(d, bytes, length);
}

unsigned I18N_CharsetStreamWriteReady(CharsetStreamData* d) {
  return d->next.isWriteReady ? d->next.isWriteReady(d->next.data) : 0;
}

void I18N_CharsetStreamComplete(CharsetStreamData* d) {
  // Bytes held back from the last block reach the parser as they are. The
  // UCS-2 readers keep a count and one odd byte there, not text.
  const ConversionRoutine r = d->conv->routine;
  const bool ucs2 = r == I18N_Ucs2ToUtf8 || r == I18N_Ucs2ToUtf7;
  const size_t n = ucs2 ? 0 : std::strlen(reinterpret_cast<char*>(d->conv->pending));
  if (n) {
    char held[8];
    // Copies the NUL too, so held has room for at most seven pending bytes.
    std::memcpy(held, d->conv->pending, n + 1);
    d->next.putBlock(d->next.data, held, static_cast<int32_t>(n));
  }
  if (d->next.complete) d->next.complete(d->next.data);
  // The stream is gone after this, as after an abort; an abort drops any held bytes instead of
  // sending them.
  Free(d);
}

void I18N_CharsetStreamAbort(CharsetStreamData* d, int status) {
  if (d->next.abort) d->next.abort(d->next.data, status);
  Free(d);
}
