// Article sets: the word array stays in ascending order; every change ends in
// Optimize (or an equivalent rebuild) so that adjacent entries are merged and
// FirstNonMember can rely on the shape.
#include "mail/store/articleset.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Returned by Add, AddRange and Remove when they cannot get memory; the members are then
// unchanged.
constexpr int kOutOfMemory = -207;

// An entry in decoded form. Both ends belong to it, so a single number has start equal to end.
struct Entry {
  int32_t start;
  int32_t end;
};

// The entry at word i and the number of words it takes.
inline int EntryAt(const int32_t* w, int32_t i, Entry* e) {
  // A range takes two words, the negated distance and then the start: -4, 10 stands for 10-14. The
  // sign can mark a range because members are never negative.
  if (w[i] < 0) {
    e->start = w[i + 1];
    e->end = w[i + 1] - w[i];
    return 2;
  }
  e->start = e->end = w[i];
  return 1;
}

// Writes the form that EntryAt reads: 5 to 9 becomes -4, 5. It expects start <= end; otherwise the
// first word would not be negative and would read as a number.
void PutEntry(std::vector<int32_t>& out, int32_t start, int32_t end) {
  if (start == end) {
    out.push_back(start);
  } else {
    out.push_back(start - end);
    out.push_back(start);
  }
}

std::vector<Entry> Entries(const int32_t* w, int32_t count) {
  std::vector<Entry> v;
  for (int32_t i = 0; i < count;) {
    Entry e;
    // Moves on by the words the entry used, so the start word of a range is never taken for a
    // single number.
    i += EntryAt(w, i, &e);
    v.push_back(e);
  }
  return v;
}
}  // namespace

ArticleSet* ArticleSet::Create(void* owner) {
  auto* set = new (std::nothrow) ArticleSet(owner);
  if (!set) return nullptr;
  // malloc rather than new, because Grow resizes the array with realloc.
  set->data_ = static_cast<int32_t*>(malloc(10 * sizeof(int32_t)));
  if (!set->data_) {
    delete set;
    return nullptr;
  }
  set->capacity_ = 10;
  return set;
}

ArticleSet::~ArticleSet() { free(data_); }

// Doubles until the request fits, from 10 to 40 for 25 words. If realloc fails the old array and
// capacity stay valid, so callers can return with the set intact.
bool ArticleSet::Grow(int32_t needed) {
  if (needed <= capacity_) return true;
  int32_t cap = capacity_ ? capacity_ : 10;
  while (cap < needed) cap *= 2;
  auto* grown = static_cast<int32_t*>(realloc(data_, static_cast<size_t>(cap) * sizeof(int32_t)));
  if (!grown) return false;
  data_ = grown;
  capacity_ = cap;
  return true;
}

// The cached position is a word index, which means nothing once the array has changed. Setting the
// number to -1 makes the next IsMember start from the front.
void ArticleSet::Changed() {
  cachedNumber_ = -1;
  cachedPos_ = 0;
  if (hook_) hook_(owner_);
}

// Reads lists like "1-5,8", which become the words -5, 0, 8. Reading stops at the first thing that
// is not a number and keeps what came before. Null text gives an empty set, and null comes back
// only when memory runs out.
ArticleSet* ArticleSet::CreateFromText(const char* text, void* owner) {
  ArticleSet* set = Create(owner);
  if (!set || !text) return set;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  auto skipSpace = [&p] {
    while (*p && std::isspace(*p)) ++p;
  };
  auto number = [&p] {
    uint32_t v = 0;
    while (std::isdigit(*p)) v = v * 10 + static_cast<uint32_t>(*p++ - '0');
    // The mask keeps the value from being negative, since a negative word would be read as the
    // first half of a range.
    return static_cast<int32_t>(v & 0x7fffffff);
  };
  skipSpace();
  while (*p) {
    skipSpace();
    if (!std::isdigit(*p)) break;
    int32_t a = number();
    skipSpace();
    int32_t b = a;
    if (*p == '-') {
      ++p;
      skipSpace();
      b = number();
      skipSpace();
    }
    // A reversed range such as "9-3", or "9-" with no second number, shrinks to 9 alone.
    if (b < a) b = a;
    // A list that starts at 1 is stored from 0, so no gap appears at 0. Output turns it back into
    // 1.
    if (a == 1) a = 0;
    if (set->capacity_ - set->count_ < 4 && !set->Grow(set->capacity_ * 2)) {
      delete set;
      return nullptr;
    }
    if (a == b) {
      set->data_[set->count_++] = a;
    } else {
      set->data_[set->count_++] = a - b;
      set->data_[set->count_++] = a;
    }
    while (*p == ',' || std::isspace(*p)) ++p;
  }
  return set;
}

// Gives the list as text in memory the caller frees, or null if there is none. Number 0 is not
// written: 0-5 comes out as "1-5", and a lone 0 is dropped.
char* ArticleSet::Output() const {
  std::string out;
  out.reserve(static_cast<size_t>(count_) * 12 + 10);
  bool any = false;
  int64_t lastEnd = -1;
  char buf[32];
  for (int32_t i = 0; i < count_;) {
    Entry e;
    i += EntryAt(data_, i, &e);
    int64_t start = e.start == 0 ? 1 : e.start;
    // Overlapping entries are written without repeats: after 3-8, an entry 6-10 is written as
    // 9-10.
    if (any && start <= lastEnd) start = lastEnd + 1;
    if (e.end < start) continue;
    if (start == e.end) snprintf(buf, sizeof buf, "%lu,", static_cast<unsigned long>(start));
    else snprintf(buf, sizeof buf, "%lu-%lu,", static_cast<unsigned long>(start), static_cast<unsigned long>(e.end));
    out += buf;
    lastEnd = e.end;
    any = true;
  }
  if (!out.empty()) out.pop_back();
  char* text = static_cast<char*>(malloc(out.size() + 1));
  if (text) memcpy(text, out.c_str(), out.size() + 1);
  return text;
}

// Asking in rising order is cheap: the search resumes at the entry where the last, smaller number
// stopped, as all entries before it end below that number. This relies on ascending order, and on
// Changed after each edit. Not const, because it moves the cache.
bool ArticleSet::IsMember(int32_t n) {
  int32_t i = (cachedNumber_ > 0 && cachedNumber_ < n) ? cachedPos_ : 0;
  bool member = false;
  while (i < count_) {
    Entry e;
    int step = EntryAt(data_, i, &e);
    if (e.start > n) break;
    if (e.end >= n) {
      member = true;
      break;
    }
    i += step;
  }
  cachedNumber_ = n;
  cachedPos_ = i;
  return member;
}

int ArticleSet::Add(int32_t n) {
  if (n < 0 || IsMember(n)) return 0;
  int32_t i = 0;
  while (i < count_) {
    Entry e;
    int step = EntryAt(data_, i, &e);
    if (e.start > n) break;
    i += step;
  }
  // Room for one word is enough, as the number goes in as a single and Optimize joins it to its
  // neighbours. Adding 5 to 4, 6 gives 4, 5, 6 and then -2, 4.
  if (!Grow(count_ + 1)) return kOutOfMemory;
  memmove(data_ + i + 1, data_ + i, static_cast<size_t>(count_ - i) * sizeof(int32_t));
  data_[i] = n;
  ++count_;
  Optimize();
  // Optimize returns without calling Changed if it gets no memory, and the number is in the array
  // even then. On the usual path the hook therefore runs twice.
  Changed();
  return 1;
}

// Returns -1 for a reversed range, 0 if nothing changes and 1 if the set grew. Entries that
// overlap or touch the range are absorbed into it: 4-8 added to 1-3, 10 gives 1-8, 10.
int ArticleSet::AddRange(int32_t a, int32_t b) {
  if (b < a) return -1;
  // Numbers below 0 are never members, as Add has it.
  if (b < 0) return 0;
  if (a < 0) a = 0;
  if (a == b) return Add(a);
  std::vector<Entry> entries = Entries(data_, count_);
  for (const Entry& e : entries)
    if (e.start <= a && e.end >= b) return 0;
  std::vector<int32_t> out;
  out.reserve(static_cast<size_t>(count_) + 2);
  int32_t lo = a, hi = b;
  bool placed = false;
  for (const Entry& e : entries) {
    // Computed in 64 bits because b + 1 would overflow at INT32_MAX.
    if (static_cast<int64_t>(e.end) < static_cast<int64_t>(a) - 1) {
      PutEntry(out, e.start, e.end);
    } else if (static_cast<int64_t>(e.start) > static_cast<int64_t>(b) + 1) {
      if (!placed) PutEntry(out, lo, hi), placed = true;
      PutEntry(out, e.start, e.end);
    } else {
      if (e.start < lo) lo = e.start;
      if (e.end > hi) hi = e.end;
    }
  }
  if (!placed) PutEntry(out, lo, hi);
  // The new array is complete before the old one is freed, so a failure changes nothing. The extra
  // word keeps the size above zero.
  auto* words = static_cast<int32_t*>(malloc((out.size() + 1) * sizeof(int32_t)));
  if (!words) return kOutOfMemory;
  if (!out.empty()) memcpy(words, out.data(), out.size() * sizeof(int32_t));
  free(data_);
  data_ = words;
  capacity_ = static_cast<int32_t>(out.size() + 1);
  count_ = static_cast<int32_t>(out.size());
  Changed();
  return 1;
}

int ArticleSet::Remove(int32_t n) {
  if (n < 0) return 0;
  for (int32_t i = 0; i < count_;) {
    Entry e;
    int step = EntryAt(data_, i, &e);
    if (n < e.start) return 0;
    if (n > e.end) {
      i += step;
      continue;
    }
    std::vector<int32_t> repl;
    if (step == 1) {
      // the single itself goes
    } else if (e.end - e.start == 1) {
      repl.push_back(n == e.start ? e.end : e.start);
    } else if (e.end - e.start == 2) {
      // Of three numbers two remain, and two singles take the same two words as a range.
      for (int32_t v = e.start; v <= e.end; ++v)
        if (v != n) repl.push_back(v);
    } else if (n == e.start) {
      PutEntry(repl, e.start + 1, e.end);
    } else if (n == e.end) {
      PutEntry(repl, e.start, e.end - 1);
    } else {
      // Splits the range: taking 6 out of 1-9 turns -8, 1 into -4, 1, -2, 7.
      PutEntry(repl, e.start, n - 1);
      PutEntry(repl, n + 1, e.end);
    }
    // Between -1, when one word goes, and +2, when a range splits. Grow must come before the move,
    // which may write past the old end.
    int32_t delta = static_cast<int32_t>(repl.size()) - step;
    if (!Grow(count_ + delta)) return kOutOfMemory;
    memmove(data_ + i + step + delta, data_ + i + step, static_cast<size_t>(count_ - i - step) * sizeof(int32_t));
    for (size_t k = 0; k < repl.size(); ++k) data_[i + static_cast<int32_t>(k)] = repl[k];
    count_ += delta;
    Optimize();
    Changed();
    return 1;
  }
  return 0;
}

// Joins entries that follow each other without a gap and writes a run of two as two singles, the
// shape FirstNonMember tests for. The result never needs more words than before. Without memory it
// returns 0 and leaves the array unmerged but still correct.
int ArticleSet::Optimize() {
  std::vector<Entry> merged;
  for (int32_t i = 0; i < count_;) {
    Entry e;
    i += EntryAt(data_, i, &e);
    if (!merged.empty() && static_cast<int64_t>(e.start) == static_cast<int64_t>(merged.back().end) + 1)
      merged.back().end = e.end;
    else merged.push_back(e);
  }
  std::vector<int32_t> out;
  for (const Entry& e : merged) {
    if (e.end - e.start == 1) {
      out.push_back(e.start);
      out.push_back(e.end);
    } else {
      PutEntry(out, e.start, e.end);
    }
  }
  auto* words = static_cast<int32_t*>(malloc((static_cast<size_t>(count_) + 1) * sizeof(int32_t)));
  if (!words) return 0;
  if (!out.empty()) memcpy(words, out.data(), out.size() * sizeof(int32_t));
  free(data_);
  data_ = words;
  capacity_ = count_ + 1;
  count_ = static_cast<int32_t>(out.size());
  Changed();
  return 1;
}

// An empty set also answers 0, so 0 alone does not tell whether 0 is a member.
int32_t ArticleSet::FirstMember() const {
  if (count_ == 0) return 0;
  Entry e;
  EntryAt(data_, 0, &e);
  return e.start;
}

int32_t ArticleSet::LastMember() const {
  if (count_ == 0) return 0;
  // The last entry is a single unless its last two words form a pair.
  if (count_ >= 2 && data_[count_ - 2] < 0) return data_[count_ - 1] - data_[count_ - 2];
  return data_[count_ - 1];
}

int32_t ArticleSet::FirstNonMember() const {
  if (count_ == 0) return 1;
  if (data_[0] < 0) {
    Entry e;
    EntryAt(data_, 0, &e);
    if (e.start > 1) return 1;
    // Reached when the range starts at 0 or 1. If it runs to INT32_MAX there is no next number,
    // and -1 says so.
    return e.end == INT32_MAX ? -1 : e.end + 1;
  }
  // Three or more numbers in a row would have been merged into a range, so looking at two singles
  // is enough: 1, 2 gives 3.
  if (data_[0] == 1) return (count_ > 1 && data_[1] == 2) ? 3 : 2;
  if (data_[0] == 0 && count_ > 1 && data_[1] == 1) return 2;
  return 1;
}

// Only cuts, never extends. With 1-5, 9-12 and n = 10 the last range becomes 9-10; with n = 7 it
// is dropped.
void ArticleSet::SetLastMember(int32_t n) {
  if (n >= LastMember()) return;
  std::vector<Entry> entries = Entries(data_, count_);
  while (!entries.empty()) {
    Entry& e = entries.back();
    if (e.end <= n) break;
    if (e.start > n) {
      entries.pop_back();
      continue;
    }
    e.end = n;
    break;
  }
  std::vector<int32_t> out;
  for (const Entry& e : entries) PutEntry(out, e.start, e.end);
  // Writing in place needs no Grow, since cutting from the back cannot lengthen the array.
  if (!out.empty()) memcpy(data_, out.data(), out.size() * sizeof(int32_t));
  count_ = static_cast<int32_t>(out.size());
  Changed();
}

int32_t ArticleSet::CountMissingInRange(int32_t a, int32_t b) const {
  if (a < 0 || b < a) return -1;
  // Starts from the size of the range and subtracts the members inside it: for 1 to 10 with 3-5 in
  // the set, 10 - 3 = 7.
  int64_t missing = static_cast<int64_t>(b) - a + 1;
  // Read from a file, entries may overlap: a number is counted once.
  int64_t counted = -1;
  for (const Entry& e : Entries(data_, count_)) {
    int64_t lo = e.start > a ? e.start : a;
    if (lo <= counted) lo = counted + 1;
    int64_t hi = e.end < b ? e.end : b;
    if (lo <= hi) missing -= hi - lo + 1;
    if (e.end > counted) counted = e.end;
  }
  return static_cast<int32_t>(missing);
}

namespace {
// Calls visit(gapStart, gapEnd) for each gap from 1 on that reaches [a, b];
// visit answers false to stop.
template <typename Visit>
void WalkGaps(const int32_t* w, int32_t count, int32_t a, int32_t b, Visit visit) {
  // The lowest number not yet covered by an entry. It only moves forward, so an entry lying inside
  // an earlier one does not reopen a gap.
  int64_t candidate = 1;
  for (const Entry& e : Entries(w, count)) {
    int64_t gapEnd = static_cast<int64_t>(e.start) - 1;
    if (candidate <= gapEnd && gapEnd >= a && candidate <= b && !visit(candidate, gapEnd)) return;
    if (static_cast<int64_t>(e.end) + 1 > candidate) candidate = static_cast<int64_t>(e.end) + 1;
  }
  // Whatever follows the last entry is one more gap, ended at b.
  if (candidate <= b) visit(candidate, b);
}
}  // namespace

// Both results are 0 if nothing is missing, and the return value is still 0; -1 is for bad
// arguments. With 3-5 in the set, asking for 4 to 10 skips the gap 1-2 and gives 6 to 10.
int ArticleSet::FirstMissingRange(int32_t a, int32_t b, int32_t* first, int32_t* last) const {
  if (!first || !last || a <= 0 || b < a) return -1;
  *first = *last = 0;
  WalkGaps(data_, count_, a, b, [&](int64_t s, int64_t e) {
    *first = static_cast<int32_t>(s > a ? s : a);
    *last = static_cast<int32_t>(e < b ? e : b);
    return false;
  });
  return 0;
}

int ArticleSet::LastMissingRange(int32_t a, int32_t b, int32_t* first, int32_t* last) const {
  if (!first || !last || a <= 0 || b < a) return -1;
  *first = *last = 0;
  WalkGaps(data_, count_, a, b, [&](int64_t s, int64_t e) {
    *first = static_cast<int32_t>(s > a ? s : a);
    *last = static_cast<int32_t>(e < b ? e : b);
    // Going on lets each later gap overwrite the one before, so the last remains. For 3-5, 8 and
    // the range 1 to 9 that is 9 to 9.
    return true;
  });
  return 0;
}
