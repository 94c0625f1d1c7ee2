// The keyword table is built on first use and never freed or changed. A
// build that throws releases what it made; the next call builds again.
#include "calendar/services/util/calvixkeywords.h"

#include <memory>

namespace {

CalvixKeyword Make(const char* text, bool hasAtom) {
  icu::UnicodeString s;
  for (const char* p = text; *p; ++p) s.append(static_cast<char16_t>(static_cast<unsigned char>(*p)));
  return CalvixKeyword{s, hasAtom ? CalvixKeyword::CalvixHash(s) : 0};
}

const CalvixKeywordTable* g_table = nullptr;

constexpr int kListed = 0
#define KW(member, text, atom) +1
#include "calendar/services/util/keyword_table.inc"
#undef KW
    ;
static_assert(kListed == CalvixKeywordTable::kEntryCount);

}  // namespace

CalvixKeywordTable::CalvixKeywordTable() {
  int i = 0;
#define KW(member, text, atom) \
  member = Make(text, atom);   \
  entries_[i++] = &member;
#include "calendar/services/util/keyword_table.inc"
#undef KW
}

const CalvixKeywordTable& CalvixKeywordTable::instance() {
  if (!g_table) {
    std::unique_ptr<CalvixKeywordTable> built(new CalvixKeywordTable);
    g_table = built.release();
  }
  return *g_table;
}
