// CalvixString keeps its buffer NUL-terminated whenever it has one; every
// change to the text clears the cached hash. CalvixPtrArray never deletes
// what its slots point to.
#include "calendar/services/util/calvixstring.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "calendar/services/util/calvixhost.h"
#include "runtime/xp_str.h"

// Starts as an empty text with a 32-byte buffer, so 31 characters fit before the first
// reallocation.
CalvixString::CalvixString() : CalvixString(32, 32) {}

// Null counts as empty text. The buffer gets room for the text, its NUL and the growth reserve:
// "abc" with growth 32 takes 3 + 1 + 32 = 36 bytes. If memory runs out, the object is an empty
// text without a buffer.
CalvixString::CalvixString(const char* text, int growth) : growth_(growth) {
  if (!text) text = "";
  int n = static_cast<int>(std::strlen(text));
  if (replaceBuffer(n + 1 + growth_)) {
    std::memcpy(buffer_, text, n + 1);
    length_ = n;
  }
}

// Takes over the text and capacity of the source, but the growth step comes from the argument, not
// from the source. The hash is left to be computed again on demand.
CalvixString::CalvixString(const CalvixString& other, int growth) : growth_(growth) {
  if (other.buffer_ && replaceBuffer(other.capacity_)) {
    std::memcpy(buffer_, other.buffer_, other.length_ + 1);
    length_ = other.length_;
  }
}

// A capacity of 0 or less allocates nothing; buffer() then returns "" and the first assign or
// append allocates.
CalvixString::CalvixString(int capacity, int growth) : growth_(growth) {
  if (capacity > 0 && replaceBuffer(capacity)) buffer_[0] = '\0';
}

CalvixString::~CalvixString() { std::free(buffer_); }

// Throws the old text away on success and on failure alike, so a caller that needs the text must
// copy it out first. After a failure the object is an empty text with no buffer.
bool CalvixString::replaceBuffer(int size) {
  char* fresh = static_cast<char*>(std::malloc(size > 0 ? size : 1));
  if (!fresh) {
    clearToEmpty();
    return false;
  }
  std::free(buffer_);
  buffer_ = fresh;
  buffer_[0] = '\0';
  capacity_ = size;
  length_ = 0;
  hash_ = 0;
  return true;
}

void CalvixString::clearToEmpty() {
  std::free(buffer_);
  buffer_ = nullptr;
  capacity_ = 0;
  length_ = 0;
  hash_ = 0;
}

CalvixString& CalvixString::assign(const char* text) {
  if (!text) text = "";
  if (buffer_ && text >= buffer_ && text < buffer_ + capacity_) {
    std::string copy(text);  // the source lives in the buffer about to change
    return assign(copy.c_str());
  }
  int n = static_cast<int>(std::strlen(text));
  // The buffer is replaced only when text and NUL don't fit, and it isn't shrunk for a shorter
  // text. With growth 32, a 40-character text put into 36 bytes leads to a capacity of 73.
  if (capacity_ < n + 1 && !replaceBuffer(n + 1 + growth_)) return *this;
  std::memcpy(buffer_, text, n + 1);
  length_ = n;
  hash_ = 0;
  return *this;
}

CalvixString& CalvixString::assign(const CalvixString& other) {
  if (&other == this) return *this;
  return assign(other.buffer());
}

CalvixString& CalvixString::append(const char* text) {
  if (!text) return *this;
  // Text that points into this buffer is copied first: growing would free it before it is read,
  // and without growth the copy would overwrite its terminator.
  if (buffer_ && text >= buffer_ && text < buffer_ + capacity_) {
    std::string copy(text);
    return append(copy.c_str());
  }
  int add = static_cast<int>(std::strlen(text));
  int needed = length_ + add + 1;
  if (capacity_ < needed) {
    char* fresh = static_cast<char*>(std::malloc(needed + growth_));
    if (!fresh) {
      clearToEmpty();
      return *this;
    }
    // An object without a buffer has length 0, so a lone NUL gives the copy below a valid text to
    // extend.
    if (buffer_) std::memcpy(fresh, buffer_, length_ + 1);
    else fresh[0] = '\0';
    std::free(buffer_);
    buffer_ = fresh;
    capacity_ = needed + growth_;
  }
  // The extra byte brings the NUL of the added text along, which keeps the result terminated.
  std::memcpy(buffer_ + length_, text, add + 1);
  length_ += add;
  hash_ = 0;
  return *this;
}

CalvixString& CalvixString::append(const CalvixString& other) {
  if (&other == this) {
    std::string copy(buffer());
    return append(copy.c_str());
  }
  return append(other.buffer());
}

CalvixString& CalvixString::prepend(const char* text) {
  if (!text) return *this;
  // The copy is taken unconditionally, because shifting the buffer below would alter a text that
  // points into it.
  std::string copy(text);
  int add = static_cast<int>(copy.size());
  int needed = length_ + add + 1;
  if (capacity_ < needed) {
    char* fresh = static_cast<char*>(std::malloc(needed + growth_));
    if (!fresh) {
      clearToEmpty();
      return *this;
    }
    if (buffer_) std::memcpy(fresh, buffer_, length_ + 1);
    else fresh[0] = '\0';
    std::free(buffer_);
    buffer_ = fresh;
    capacity_ = needed + growth_;
  }
  // Source and target overlap, hence memmove. Moving length_ + 1 bytes shifts the NUL too, and the
  // second copy must leave out its own NUL or it would cut the text short.
  std::memmove(buffer_ + add, buffer_, length_ + 1);
  std::memcpy(buffer_, copy.data(), add);
  length_ += add;
  hash_ = 0;
  return *this;
}

CalvixString& CalvixString::prepend(const CalvixString& other) { return prepend(other.buffer()); }

CalvixString CalvixString::concat(const CalvixString& other) const {
  CalvixString result(*this, growth_);
  result.append(other);
  return result;
}

// A negative index counts from the end, and whatever is still out of range is clamped: in "abc",
// -1 and 7 both give 'c' and -9 gives 'a'. Empty text gives NUL.
char CalvixString::charAt(int i) const {
  if (length_ == 0) return '\0';
  if (i < 0) i += length_;
  i = std::clamp(i, 0, length_ - 1);
  return buffer_[i];
}

// A negative position counts from the end, a position past the end becomes the last character, and
// a negative or too large count means the rest. For "hello", (-3, 2) gives "ll" and (9, 1) gives
// "o".
CalvixString CalvixString::substring(int pos, int count) const {
  const int L = length_;
  if (L == 0) return CalvixString("");
  if (pos < 0) pos = std::max(0, pos + L);
  else if (pos >= L) pos = L - 1;
  if (count < 0 || count > L - pos) count = L - pos;
  return CalvixString(std::string(buffer_ + pos, count).c_str());
}

// Both ends are included, and unlike in substring a negative index gives empty text: for "hello",
// (1, 3) gives "ell". Only the last index is clipped to the text.
CalvixString CalvixString::range(int first, int last) const {
  const int L = length_;
  if (first < 0 || last < 0) return CalvixString("");
  last = std::min(last, L - 1);
  if (last < first || first >= L) return CalvixString("");
  return CalvixString(std::string(buffer_ + first, last - first + 1).c_str());
}

// A negative count takes that many characters from the other end, so left(-2) is right(2). A count
// beyond the length gives the whole text.
CalvixString CalvixString::left(int n) const {
  if (n < 0) return right(-n);
  if (n >= length_) return CalvixString(buffer());
  return CalvixString(std::string(buffer_, n).c_str());
}

CalvixString CalvixString::right(int n) const {
  if (n < 0) return left(-n);
  if (n >= length_) return CalvixString(buffer());
  return CalvixString(buffer_ + length_ - n);
}

// Replaces an inclusive stretch whose ends are clamped and may come in either order: "hello" with
// (3, 1, "X") gives "hXo". On an empty text the new text simply becomes the content.
CalvixString& CalvixString::replace(int first, int last, const char* text) {
  if (length_ == 0) return assign(text);
  if (!text) text = "";
  first = std::clamp(first, 0, length_ - 1);
  last = std::clamp(last, 0, length_ - 1);
  int lo = std::min(first, last), hi = std::max(first, last);
  // The result is put together outside the buffer, so the new text may itself point into this
  // object.
  std::string result(buffer_, lo);
  result += text;
  result.append(buffer_ + hi + 1);
  return assign(result.c_str());
}

CalvixString& CalvixString::replace(int first, int last, const CalvixString& text) {
  std::string copy(text.buffer());
  return replace(first, last, copy.c_str());
}

int CalvixString::find(const char* text, int from) const {
  // A start equal to the length is allowed: the search then sees only the NUL, so just an empty
  // text matches there.
  if (!text || !buffer_ || from > length_) return -1;
  if (from < 0) from = 0;
  const char* hit = std::strstr(buffer_ + from, text);
  return hit ? static_cast<int>(hit - buffer_) : -1;
}

int CalvixString::find(char c, int from) const {
  if (!buffer_ || from >= length_) return -1;
  if (from < 0) from = 0;
  const void* hit = std::memchr(buffer_ + from, c, length_ - from);
  return hit ? static_cast<int>(static_cast<const char*>(hit) - buffer_) : -1;
}

// The result is -1, 0 or 1 and tells how the argument stands to this text, not the reverse: on a
// text "b", compareTo("a") gives -1. Null compares as empty.
int CalvixString::compareTo(const char* text, bool ignoreCase) const {
  if (!text) text = "";
  int d = ignoreCase ? XP_CompareNoCase(text, buffer()) : std::strcmp(text, buffer());
  return d == 0 ? 0 : (d < 0 ? -1 : 1);
}

int CalvixString::compareTo(const CalvixString& other, bool ignoreCase) const {
  return compareTo(other.buffer(), ignoreCase);
}

bool CalvixString::operator==(const char* text) const { return std::strcmp(buffer(), text ? text : "") == 0; }
bool CalvixString::operator==(const CalvixString& other) const { return std::strcmp(buffer(), other.buffer()) == 0; }

CalvixString& CalvixString::trim() {
  if (!buffer_) return *this;
  // Bytes from 0x80 up are never trimmed, whatever the locale, so the bytes of multi-byte
  // characters stay whole.
  auto space = [](unsigned char c) { return c < 0x80 && std::isspace(c); };
  int start = 0;
  while (start < length_ && space(buffer_[start])) ++start;
  int end = length_;
  while (end > start && space(buffer_[end - 1])) --end;
  std::memmove(buffer_, buffer_ + start, end - start);
  buffer_[end - start] = '\0';
  length_ = end - start;
  hash_ = 0;
  return *this;
}

// Works byte by byte under the current C locale. The cast to unsigned char is needed because
// toupper is undefined for negative values other than EOF.
CalvixString& CalvixString::toUpper() {
  for (int i = 0; i < length_; ++i)
    buffer_[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(buffer_[i])));
  hash_ = 0;
  return *this;
}

CalvixString& CalvixString::toLower() {
  for (int i = 0; i < length_; ++i)
    buffer_[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(buffer_[i])));
  hash_ = 0;
  return *this;
}

// Caches its result, which is why it is not const. In hash_ a 0 means "not computed", so a
// computed 0 is stored as 1, while empty text returns 0 without touching the cache.
int CalvixString::hashCode() {
  if (length_ == 0) return 0;
  if (hash_ != 0) return hash_;
  uint32_t h = 0;
  // Up to 127 bytes every byte counts; longer texts are sampled. A length of 200 gives step 3 and
  // 67 sampled bytes, so long texts that differ only in skipped bytes share a hash.
  int step = length_ <= 127 ? 1 : length_ / 64;
  // Unsigned arithmetic makes overflow wrap in a defined way, and bytes enter as signed values, so
  // 0xFF adds -1. "AB" gives 65 * 37 + 66 = 2471.
  for (int i = 0; i < length_; i += step)
    h = h * 37 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(buffer_[i])));
  hash_ = static_cast<int>(h);
  if (hash_ == 0) hash_ = 1;
  return hash_;
}

// Needed after a caller has written through data(), since neither the length nor the cached hash
// notices such a write. The buffer must still hold a NUL.
void CalvixString::recomputeLength() {
  length_ = buffer_ ? static_cast<int>(std::strlen(buffer_)) : 0;
  hash_ = 0;
}

// With mask 2, letters, digits and "*-._" stay, a space becomes "+" and the rest becomes %XX: "a
// b/c" turns into "a+b%2Fc". If an allocation fails, the old text stays as it was.
void CalvixString::urlEncode() {
  int n = 0;
  char* escaped = CalvixURLEscape(buffer(), length_, 2, &n);
  if (!escaped) return;
  if (capacity_ < n + 1) {
    char* fresh = static_cast<char*>(std::malloc(n + 1));
    if (!fresh) {
      std::free(escaped);
      return;
    }
    std::free(buffer_);
    buffer_ = fresh;
    capacity_ = n + 1;
  }
  std::memcpy(buffer_, escaped, n + 1);
  std::free(escaped);
  length_ = n;
  hash_ = 0;
}

int CalvixString::urlDecode() {
  // Decoding never lengthens the text, so it runs in the existing buffer and the capacity stays.
  if (!buffer_) return 0;
  length_ = CalvixURLUnescape(buffer_);
  hash_ = 0;
  return length_;
}

const char* CalvixString::hostMessage(int id) {
  const CalvixHostCallbacks* host = CalvixHost();
  // The callbacks are read only once a host is known to be installed. Null means no message is
  // available, and loadMessage then leaves its text unchanged.
  if (!CalvixHostInstalled() || !host->messageText) return nullptr;
  return host->messageText(id);
}

CalvixString& CalvixString::loadMessage(int id) {
  if (const char* text = hostMessage(id)) assign(text);
  return *this;
}

// CalvixPtrArray

CalvixPtrArray::~CalvixPtrArray() { std::free(data_); }

int CalvixPtrArray::find(int from, void* p) const {
  for (int i = std::max(from, 0); i < size_; ++i)
    if (data_[i] == p) return i;
  return -1;
}

// Returns the index of the new slot, or -1 when the array could not grow; the caller then still
// holds an unstored pointer.
int CalvixPtrArray::add(void* p) {
  int index = size_;
  if (!setAtGrow(index, p)) return -1;
  return index;
}

// Returns 1 on success and 0 when memory runs out, in which case the old slots and size remain. A
// growBy of -1 keeps the current step, and a size of 0 or less frees the storage.
int CalvixPtrArray::setSize(int n, int growBy) {
  if (growBy != -1) growBy_ = growBy;
  if (n <= 0) {
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
    return 1;
  }
  if (!data_) {
    data_ = static_cast<void**>(std::calloc(n, sizeof(void*)));
    if (!data_) return 0;
    size_ = capacity_ = n;
    return 1;
  }
  if (n <= capacity_) {
    // Shrinking leaves old pointers beyond size_, so slots taken into use again are cleared first.
    if (n > size_) std::memset(data_ + size_, 0, (n - size_) * sizeof(void*));
    size_ = n;
    return 1;
  }
  // Without a fixed step the array grows by an eighth of its size, at least 4 and at most 1024
  // slots. Going from a full 100 to 101 slots gives step 12 and capacity 112, so repeated adds
  // don't reallocate each time.
  int step = growBy_ ? growBy_ : std::clamp(size_ / 8, 4, 1024);
  int capacity = std::max(n, capacity_ + step);
  void** fresh = static_cast<void**>(std::calloc(capacity, sizeof(void*)));
  if (!fresh) return 0;
  std::memcpy(fresh, data_, size_ * sizeof(void*));
  std::free(data_);
  data_ = fresh;
  capacity_ = capacity;
  size_ = n;
  return 1;
}

void CalvixPtrArray::freeExtra() {
  if (size_ == capacity_) return;
  if (size_ == 0) {
    setSize(0);
    return;
  }
  void** fresh = static_cast<void**>(std::malloc(size_ * sizeof(void*)));
  // Failing to get the smaller block is harmless: the array keeps its larger one.
  if (!fresh) return;
  std::memcpy(fresh, data_, size_ * sizeof(void*));
  std::free(data_);
  data_ = fresh;
  capacity_ = size_;
}

// Writing past the end extends the array, and the slots between become null: index 5 in an array
// of 2 gives size 6 with slots 2 to 4 null.
int CalvixPtrArray::setAtGrow(int i, void* p) {
  if (i < 0) return 0;
  if (i >= size_ && !setSize(i + 1)) return 0;
  data_[i] = p;
  return 1;
}

int CalvixPtrArray::insertAt(int i, void* p, int count) {
  if (i < 0 || count <= 0) return 0;
  // At or past the end there is no tail to move; the array is extended to i + count and any gap is
  // null.
  if (i >= size_) {
    if (!setSize(i + count)) return 0;
  } else {
    int old = size_;
    if (!setSize(size_ + count)) return 0;
    // The old size tells how long the tail is, since setSize has already changed size_. Inserting
    // x twice at 1 in [a, b, c] moves two slots from 1 to 3 and gives [a, x, x, b, c].
    std::memmove(data_ + i + count, data_ + i, (old - i) * sizeof(void*));
  }
  for (int k = 0; k < count; ++k) data_[i + k] = p;
  return 1;
}

int CalvixPtrArray::insertAt(int i, const CalvixPtrArray& other) {
  if (other.size_ == 0) return 1;
  if (&other == this) return 0;
  // This call only opens the room, filling it with the first element as a placeholder; the loop
  // below then writes the real elements.
  if (!insertAt(i, other.data_[0], other.size_)) return 0;
  for (int k = 0; k < other.size_; ++k) data_[i + k] = other.data_[k];
  return 1;
}

// A count that reaches past the end is cut to what is there. The capacity stays, and the removed
// pointers are not deleted.
void CalvixPtrArray::removeAt(int i, int count) {
  if (i < 0 || count <= 0 || i >= size_) return;
  count = std::min(count, size_ - i);
  std::memmove(data_ + i, data_ + i + count, (size_ - i - count) * sizeof(void*));
  size_ -= count;
}

int CalvixPtrArray::remove(void* p) {
  int i = find(0, p);
  if (i < 0) return 0;
  removeAt(i);
  return 1;
}

// Each element of the other array removes at most one match at or after `from`: [a, a, b] without
// [a] leaves [a, b].
void CalvixPtrArray::removeEach(const CalvixPtrArray& other, int from) {
  for (int k = 0; k < other.size_; ++k) {
    int i = find(from, other.data_[k]);
    if (i >= 0) removeAt(i);
  }
}

// The comparison gets the addresses of two slots, so it must dereference once to reach the stored
// pointers. Elements that compare equal may change their order.
int CalvixPtrArray::sort(CalvixCompare compare) {
  if (size_ > 1) std::qsort(data_, size_, sizeof(void*), compare);
  return size_;
}

// The array must already be sorted by the same comparison, or the search ends in an arbitrary
// place. An equal element ends the search, and the new one goes in front of it.
int CalvixPtrArray::insertSorted(void* p, CalvixCompare compare) {
  int low = 0, high = size_ - 1, mid = 0, c = 0;
  bool probed = false;
  while (low <= high) {
    mid = (low + high) / 2;
    c = compare(&data_[mid], &p);
    probed = true;
    if (c == 0) break;
    if (c < 0) low = mid + 1;
    else high = mid - 1;
  }
  // The last probe decides the side. Inserting 25 into 10, 20, 30 probes 20 and then 30; 30 is
  // greater, so its index 2 is taken. For 35 the last probe is smaller, which gives 2 + 1 = 3.
  int index = !probed ? 0 : (c == 0 ? mid : (c < 0 ? mid + 1 : mid));
  insertAt(index, p);
  return index;
}

// URL helpers

namespace {

// Built at compile time. Letters, digits and "*-._" pass under masks 1, 2 and 4, while "+" and "/"
// pass only under 4; a byte without bits is escaped whatever the mask.
struct UrlClasses {
  uint8_t bits[256] = {};
  constexpr UrlClasses() {
    for (int c = 0; c < 256; ++c) {
      bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
                   c == '.' || c == '_';
      if (plain) bits[c] = 1 | 2 | 4;
      if (c == '+' || c == '/') bits[c] = 4;
    }
  }
};
constexpr UrlClasses kUrlClasses;

// A character that is no hex digit counts as 0, so "%4g" decodes like "%40".
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

}  // namespace

int CalvixURLClass(unsigned char c) { return kUrlClasses.bits[c]; }

char* CalvixURLEscape(const char* bytes, int count, int mask, int* outLength) {
  if (!bytes || count < 0) return nullptr;
  static const char kHex[] = "0123456789ABCDEF";
  // In the worst case each byte turns into three, plus the NUL. The size is computed as size_t so
  // that a large count does not overflow int.
  char* out = static_cast<char*>(std::malloc(static_cast<size_t>(count) * 3 + 1));
  if (!out) return nullptr;
  int o = 0;
  for (int i = 0; i < count; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (kUrlClasses.bits[c] & mask) {
      out[o++] = static_cast<char>(c);
    } else if (mask == 2 && c == ' ') {
      out[o++] = '+';
    } else {
      out[o++] = '%';
      // The high half of the byte comes first: "/" is 0x2F and becomes "%2F".
      out[o++] = kHex[c >> 4];
      out[o++] = kHex[c & 15];
    }
  }
  out[o] = '\0';
  if (outLength) *outLength = o;
  return out;
}

int CalvixURLUnescape(char* text) {
  if (!text) return 0;
  int i = 0, o = 0;
  while (text[i]) {
    // The checks run left to right and stop at the NUL, so a cut-off "%4" at the end is copied as
    // it stands. "%41" gives 4 * 16 + 1 = 65, the letter "A". A "+" is not turned back into a
    // space.
    if (text[i] == '%' && text[i + 1] && text[i + 2]) {
      text[o++] = static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 3;
    } else {
      // The write index never passes the read index, which is what makes decoding in place
      // possible.
      text[o++] = text[i++];
    }
  }
  text[o] = '\0';
  return o;
}

icu::UnicodeString CalvixEmptyText(const icu::UnicodeString&) { return icu::UnicodeString(); }
icu::UnicodeString CalvixEmptyText() { return icu::UnicodeString(); }
