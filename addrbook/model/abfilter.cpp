// The charset filter between a source and a target charset.
#include <cstdlib>
#include <cstring>

#include "addrbook/model/abrow.h"
#include "charset/csconv.h"
#include "charset/csdoc.h"

// Converts strings between a set pair of charsets. A side given as zero is filled with the window
// charset, at construction and again at conversion, because closing resets both sides to zero.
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
  uint16_t fallback = static_cast<uint16_t>(I18N_WindowCharsetOrDefault(nullptr));
  if (!mFilter_Source) mFilter_Source = fallback;
  if (!mFilter_Target) mFilter_Target = fallback;
}

char* ab_Filter::ConvertString(ab_Env*, const char* text) {
  if (!mFilter_Source || !mFilter_Target) ResolveCharsets();
  // Null tells the caller to go on with its own text, so a pair of equal charsets costs no copy.
  if (!text || mFilter_Source == mFilter_Target) return nullptr;
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  unsigned char* out = nullptr;
  I18N_ConvertCopy(mFilter_Source, mFilter_Target, in, static_cast<int32_t>(std::strlen(text)), &out);
  // No output: nothing to convert for the pair; the caller keeps its text.
  return reinterpret_cast<char*>(out);
}

// Accepts null, so a caller can pass on whatever ConvertString returned without a test.
void ab_Filter::FreeString(char* text) { std::free(text); }
