// Helpers of the calendar object tests: texts one byte per character, as
// the reader makes them, and the codes a log received.
#pragma once

#include <string>
#include <vector>

#include <unicode/unistr.h>

#include "calendar/services/util/calvixlog.h"
#include "calendar/services/util/calvixstring.h"

namespace caltest {

inline icu::UnicodeString U(const std::string& bytes) {
  icu::UnicodeString s;
  for (unsigned char c : bytes) s.append(static_cast<char16_t>(c));
  return s;
}

inline std::string S(const icu::UnicodeString& text) {
  std::string out;
  for (int32_t i = 0; i < text.length(); ++i) out.push_back(static_cast<char>(text.charAt(i)));
  return out;
}

// Every record's code, in the order logged.
inline std::vector<int> Codes(const CalvixLog& log) {
  std::vector<int> codes;
  for (int g = 0; g < log.groupCount(); ++g) {
    CalvixLogErrorVector* group = log.groupAt(g);
    for (int i = 0; i < group->errorCount(); ++i) codes.push_back(group->errorAt(i)->errorCode());
  }
  return codes;
}

inline std::vector<std::string> Texts(const CalvixLog& log) {
  std::vector<std::string> texts;
  for (int g = 0; g < log.groupCount(); ++g) {
    CalvixLogErrorVector* group = log.groupAt(g);
    for (int i = 0; i < group->errorCount(); ++i) texts.push_back(S(group->errorAt(i)->text()));
  }
  return texts;
}

}  // namespace caltest
