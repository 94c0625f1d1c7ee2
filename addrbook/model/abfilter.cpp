// The charset filter between a source and a target charset.
#include <cstdlib>
#include <cstring>

#include "addrbook/model/abrow.h"

// The charset library's converter is new; until every tree has it, a tree
// without it converts Latin-1 and UTF-8 here and leaves other pairs alone.
#if __has_include("charset/csconv.h") && __has_include("charset/csdoc.h")
#include "charset/csconv.h"
#include "charset/csdoc.h"
#define AB_FILTER_HAS_CONVERTER 1
#else
#define AB_FILTER_HAS_CONVERTER 0
#endif

namespace {
constexpr uint16_t kLatin1 = 2;
constexpr uint16_t kUtf8 = 290;

#if !AB_FILTER_HAS_CONVERTER
char* Latin1ToUtf8(const unsigned char* in) {
  std::size_t n = std::strlen(reinterpret_cast<const char*>(in));
  char* out = static_cast<char*>(std::malloc(2 * n + 1));
  if (!out) return nullptr;
  char* p = out;
  for (; *in; ++in) {
    if (*in < 0x80) {
      *p++ = static_cast<char>(*in);
    } else {
      *p++ = static_cast<char>(0xC0 | (*in >> 6));
      *p++ = static_cast<char>(0x80 | (*in & 0x3F));
    }
  }
  *p = 0;
  return out;
}

char* Utf8ToLatin1(const unsigned char* in) {
  char* out = static_cast<char*>(std::malloc(std::strlen(reinterpret_cast<const char*>(in)) + 1));
  if (!out) return nullptr;
  char* p = out;
  while (*in) {
    if (*in < 0x80) {
      *p++ = static_cast<char>(*in++);
    } else if ((*in & 0xE0) == 0xC0 && (in[1] & 0xC0) == 0x80) {
      unsigned c = (*in & 0x1F) << 6 | (in[1] & 0x3F);
      *p++ = c < 0x100 ? static_cast<char>(c) : '?';
      in += 2;
    } else {
      // A character Latin-1 cannot hold: one '?' for its bytes.
      *p++ = '?';
      ++in;
      while ((*in & 0xC0) == 0x80) ++in;
    }
  }
  *p = 0;
  return out;
}
#endif
}  // namespace

ab_Filter::ab_Filter(ab_Env*, const ab_Usage& usage, uint16_t source, uint16_t target)
    : ab_Object(usage), mFilter_Source(source), mFilter_Target(target) {
  if (!source || !target) ResolveCharsets();
}

void ab_Filter::CloseObject(ab_Env*) {
  if (IsOpenObject()) {
    MarkClosing();
    mFilter_Source = mFilter_Target = 0;
    MarkShut();
  }
}

void ab_Filter::ResolveCharsets() {
#if AB_FILTER_HAS_CONVERTER
  uint16_t fallback = static_cast<uint16_t>(I18N_WindowCharsetOrDefault(nullptr));
#else
  uint16_t fallback = kLatin1;
#endif
  if (!mFilter_Source) mFilter_Source = fallback;
  if (!mFilter_Target) mFilter_Target = fallback;
}

char* ab_Filter::ConvertString(ab_Env*, const char* text) {
  if (!mFilter_Source || !mFilter_Target) ResolveCharsets();
  if (!text || mFilter_Source == mFilter_Target) return nullptr;
  const auto* in = reinterpret_cast<const unsigned char*>(text);
#if AB_FILTER_HAS_CONVERTER
  unsigned char* out = nullptr;
  I18N_ConvertCopy(mFilter_Source, mFilter_Target, in, static_cast<int32_t>(std::strlen(text)), &out);
  // No output: nothing to convert for the pair; the caller keeps its text.
  return reinterpret_cast<char*>(out);
#else
  if ((mFilter_Source & 0xFF) == kLatin1 && mFilter_Target == kUtf8) return Latin1ToUtf8(in);
  if (mFilter_Source == kUtf8 && (mFilter_Target & 0xFF) == kLatin1) return Utf8ToLatin1(in);
  (void)kUtf8;
  return nullptr;
#endif
}

void ab_Filter::FreeString(char* text) { std::free(text); }
