// Growth, search and ordered insertion of the pointer arrays.
#include "mail/store/xpptrarray.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {
// Stores untyped pointers in one heap block and builds search, ordered insertion and string
// copying on top of it. Growth goes through Resize, which fills new slots with null and reports
// failure when memory runs out; the insert operations then shift the tail and fill the gap. Sorted
// arrays find places by binary search, so their elements must stay in comparer order, and
// insertion at a chosen index is ignored once a comparer is set. Owning string arrays put strdup
// copies into the same slots and free them on Clear and destruction.
int growthStep(int32_t growBy, int32_t count) {
  if (growBy != 0) return growBy;
  // The step is 4 below 32 elements, then an eighth of the count: 100 gives 12, and 8192 or more
  // gives 1024.
  int step = count >= 32 ? count / 8 : 4;
  if (step > 1024) step = 1024;
  return step;
}
}  // namespace

XPPtrArray::~XPPtrArray() { delete[] items_; }

void XPPtrArray::Clear() { Resize(0); }

bool XPPtrArray::Resize(int n, int growBy) {
  // -1 keeps the stored step and 0 brings back the computed one. It is stored first, so it holds
  // even when the resize fails.
  if (growBy != -1) growBy_ = growBy;
  if (n < 0) return false;
  // Zero gives the whole block back, whereas RemoveItems lowers only the count.
  if (n == 0) {
    delete[] items_;
    items_ = nullptr;
    count_ = capacity_ = 0;
    return true;
  }
  // The first block has exactly n slots. With the computed step, growing from 1 slot to 2 elements
  // then allocates 1 + 4 = 5.
  if (!items_) {
    items_ = new (std::nothrow) void*[n];
    if (!items_) {
      count_ = 0;
      return false;
    }
    for (int i = 0; i < n; ++i) items_[i] = nullptr;
    capacity_ = count_ = n;
    return true;
  }
  // Slots past the count may still hold pointers left by a removal or a shrink, so they are nulled
  // before they count again.
  if (n <= capacity_) {
    for (int i = count_; i < n; ++i) items_[i] = nullptr;
    count_ = n;
    return true;
  }
  int newCap = capacity_ + growthStep(growBy_, count_);
  if (n > newCap) newCap = n;
  void** grown = new (std::nothrow) void*[newCap];
  // The old block is still in place here, so a failed growth loses no element.
  if (!grown) return false;
  for (int i = 0; i < count_; ++i) grown[i] = items_[i];
  for (int i = count_; i < newCap; ++i) grown[i] = nullptr;
  delete[] items_;
  items_ = grown;
  count_ = n;
  capacity_ = newCap;
  return true;
}

void XPPtrArray::Compact() {
  if (count_ == capacity_) return;
  if (count_ == 0) {
    Resize(0);
    return;
  }
  void** exact = new (std::nothrow) void*[count_];
  // Without memory for the exact copy the larger block simply stays in use.
  if (!exact) return;
  std::memcpy(exact, items_, count_ * sizeof(void*));
  delete[] items_;
  items_ = exact;
  capacity_ = count_;
}

// An index past the end leaves nulls in between: index 5 in an array of 2 makes slots 2 to 4 null.
// Nothing is stored when growth fails.
void XPPtrArray::SetItemGrow(int index, void* pointer) {
  if (index >= count_ && !Resize(index + 1)) return;
  items_[index] = pointer;
}

void XPPtrArray::InsertItems(int index, void* pointer, int n) {
  if (n <= 0) return;
  if (index >= count_) {
    if (!Resize(index + n)) return;
  } else {
    int old = count_;
    if (!Resize(count_ + n)) return;
    // The ranges can overlap, hence memmove. With 5 elements, index 2 and n 2, three pointers move
    // from slot 2 to slot 4.
    std::memmove(&items_[index + n], &items_[index], (old - index) * sizeof(void*));
  }
  for (int i = 0; i < n; ++i) items_[index + i] = pointer;
}

// FindFrom is virtual, so a sorted array removes an element its comparer calls equal, not
// necessarily the same pointer.
bool XPPtrArray::RemoveItem(void* pointer) {
  int i = FindFrom(0, pointer);
  if (i < 0) return false;
  RemoveItems(i, 1);
  return true;
}

// index + n must not pass the count, or the length of the move would turn negative.
void XPPtrArray::RemoveItems(int index, int n) {
  if (n <= 0) return;
  std::memmove(&items_[index], &items_[index + n], (count_ - index - n) * sizeof(void*));
  count_ -= n;
}

void XPPtrArray::InsertArray(int index, const XPPtrArray& other) {
  int n = other.Count();
  if (n == 0) return;
  if (&other == this) {
    // The shift below would overwrite the source.
    XPPtrArray copy;
    if (!copy.Resize(n)) return;
    for (int i = 0; i < n; ++i) copy.items_[i] = items_[i];
    InsertArray(index, copy);
    return;
  }
  if (index >= count_) {
    int at = index;
    if (!Resize(index + n)) return;
    for (int i = 0; i < n; ++i) items_[at + i] = other.Item(i);
    return;
  }
  int old = count_;
  if (!Resize(count_ + n)) return;
  std::memmove(&items_[index + n], &items_[index], (old - index) * sizeof(void*));
  for (int i = 0; i < n; ++i) items_[index + i] = other.Item(i);
}

// Each item of other takes out at most one element at or after start, so a pointer held twice here
// and once there stays once.
void XPPtrArray::RemoveArray(int start, const XPPtrArray& other) {
  for (int i = 0; i < other.Count(); ++i) {
    int at = FindFrom(start, other.Item(i));
    if (at >= 0) RemoveItems(at, 1);
  }
}

// qsort hands compare the addresses of two slots, not the stored pointers.
void XPPtrArray::SortItems(int (*compare)(const void*, const void*)) {
  if (count_ > 1) std::qsort(items_, count_, sizeof(void*), compare);
}

int XPPtrArray::FindFrom(int start, void* pointer) const {
  for (int i = start < 0 ? 0 : start; i < count_; ++i)
    if (items_[i] == pointer) return i;
  return -1;
}

// fn returns 0 for a match. Its second argument is the address of the local data pointer, so it
// must dereference once to reach data.
int XPPtrArray::FindIf(int start, int (*fn)(void* const*, void*), void* data) const {
  for (int i = start < 0 ? 0 : start; i < count_; ++i)
    if (fn(&items_[i], &data) == 0) return i;
  return -1;
}

int XPPtrArray::Append(void* pointer) {
  int at = count_;
  if (!Resize(count_ + 1)) return -1;
  items_[at] = pointer;
  return at;
}

// --- sorted ---

int XPSortedPtrArray::FindFrom(int start, void* pointer) const {
  // The comparer gets the slot first and the address of the key second, so a negative result sends
  // the search right. Among equal elements the one probed first is returned, not the lowest.
  if (!compare_) return XPPtrArray::FindFrom(start, pointer);
  int low = start, high = count_ - 1;
  while (low <= high) {
    int mid = (low + high) / 2;
    int r = compare_(&items_[mid], &pointer);
    if (r == 0) return mid;
    if (r < 0) low = mid + 1;
    else high = mid - 1;
  }
  return -1;
}

int XPSortedPtrArray::FindIf(int start, int (*fn)(void* const*, void*), void* data) const {
  // With a comparer set, fn must also give a direction that agrees with the array's order:
  // negative when the element lies before the target, positive when after.
  if (!compare_) return XPPtrArray::FindIf(start, fn, data);
  int low = start, high = count_ - 1;
  while (low <= high) {
    int mid = (low + high) / 2;
    int r = fn(&items_[mid], &data);
    if (r == 0) return mid;
    if (r < 0) low = mid + 1;
    else high = mid - 1;
  }
  return -1;
}

int XPSortedPtrArray::InsertSorted(void* pointer, XPCompareFunc compare) {
  int low = 0, high = count_ - 1, mid = 0, r = 0;
  while (low <= high) {
    mid = (low + high) / 2;
    r = compare(&items_[mid], &pointer);
    if (r >= 1) {
      high = mid - 1;
    } else if (r <= -1) {
      low = mid + 1;
    } else {
      break;
    }
  }
  // The last probe decides the side. Putting 25 into 10, 20, 30 probes 20, then 30, and ends with
  // r positive at slot 2, so 25 goes there. An equal element ends the loop with r 0, and the new
  // one goes before it.
  int at = count_ == 0 ? 0 : (r < 0 ? mid + 1 : mid);
  int before = count_;
  XPPtrArray::InsertItems(at, pointer, 1);
  // InsertItems returns nothing, so an unchanged count is the sign of failed growth.
  return count_ == before ? -1 : at;
}

int XPSortedPtrArray::Append(void* pointer) {
  if (!compare_) return XPPtrArray::Append(pointer);
  return InsertSorted(pointer, compare_);
}

void XPSortedPtrArray::SetItem(int index, void* pointer) {
  // Overwriting a slot could break the order the binary searches rely on, so a comparer turns the
  // call into nothing.
  if (!compare_) XPPtrArray::SetItem(index, pointer);
}

void XPSortedPtrArray::InsertItems(int index, void* pointer, int n) {
  if (!compare_) XPPtrArray::InsertItems(index, pointer, n);
}

void XPSortedPtrArray::InsertArray(int index, const XPPtrArray& other) {
  if (!compare_) XPPtrArray::InsertArray(index, other);
}

// --- strings ---

msg_StringArray::~msg_StringArray() {
  // The strings go first, since the base destructor frees only the slot block.
  if (ownsStrings_)
    for (int i = 0; i < count_; ++i) std::free(items_[i]);
}

void msg_StringArray::Clear() {
  if (ownsStrings_)
    for (int i = 0; i < count_; ++i) std::free(items_[i]);
  XPPtrArray::Clear();
}

int msg_StringArray::Append(void* string) {
  void* element = string;
  if (ownsStrings_ && string) {
    element = strdup(static_cast<const char*>(string));
    if (!element) return -1;
  }
  int at = XPSortedPtrArray::Append(element);
  // A copy that found no slot has no owner and is freed; a borrowed string is left alone.
  if (at < 0 && element != string) std::free(element);
  return at;
}

void msg_StringArray::InsertItems(int index, void* string, int n) {
  if (!ownsStrings_ || !string) {
    XPSortedPtrArray::InsertItems(index, string, n);
    return;
  }
  if (compare_) return;
  // Each slot gets its own copy so that freeing never frees twice.
  for (int i = 0; i < n; ++i) {
    char* copy = strdup(static_cast<const char*>(string));
    // Running out of memory part way keeps the copies inserted so far.
    if (!copy) return;
    int before = count_;
    XPPtrArray::InsertItems(index + i, copy, 1);
    if (count_ == before) {
      std::free(copy);
      return;
    }
  }
}

// Borrowed pointers in an owning array would be freed by Clear; copy them.
void msg_StringArray::InsertArray(int index, const XPPtrArray& other) {
  if (!ownsStrings_ || compare_) {
    XPSortedPtrArray::InsertArray(index, other);
    return;
  }
  if (&other == this) {
    msg_StringArray copy(true);
    copy.InsertArray(0, other);
    // The recursion duplicates the strings again, because copy frees its own on leaving. An
    // incomplete copy is not inserted.
    if (copy.Count() == other.Count()) InsertArray(index, copy);
    return;
  }
  if (index > count_ && !Resize(index)) return;
  for (int i = 0; i < other.Count(); ++i) {
    int before = count_;
    InsertItems(index + i, other.Item(i), 1);
    if (count_ == before) return;
  }
}

bool msg_StringArray::AppendSplitText(const char* text, const char* delimiters) {
  if (!ownsStrings_ || !text || !delimiters) return false;
  // strtok_r writes into its input, hence the working copy, and skips empty fields: "a,,b" split
  // at "," gives "a" and "b". The tokens point into this copy, so only an owning array can take
  // them.
  char* copy = strdup(text);
  if (!copy) return false;
  char* save = nullptr;
  for (char* tok = strtok_r(copy, delimiters, &save); tok; tok = strtok_r(nullptr, delimiters, &save))
    Append(static_cast<void*>(tok));
  std::free(copy);
  return true;
}

char* msg_StringArray::JoinWithSeparator(const char* separator) const {
  if (count_ == 0) return nullptr;
  std::size_t sepLen = separator ? std::strlen(separator) : 0;
  // Starts at 1 for the final zero byte. A null element adds no text but keeps its separator:
  // "ab", null, "c" with "-" gives "ab--c" and a total of 1 + 2 + 1 + 2 = 6.
  std::size_t total = 1;
  for (int i = 0; i < count_; ++i) {
    const char* s = static_cast<const char*>(items_[i]);
    total += (s ? std::strlen(s) : 0) + (i ? sepLen : 0);
  }
  char* out = static_cast<char*>(std::malloc(total));
  if (!out) return nullptr;
  char* p = out;
  for (int i = 0; i < count_; ++i) {
    if (i && sepLen) {
      std::memcpy(p, separator, sepLen);
      p += sepLen;
    }
    const char* s = static_cast<const char*>(items_[i]);
    if (s) {
      std::size_t n = std::strlen(s);
      std::memcpy(p, s, n);
      p += n;
    }
  }
  *p = '\0';
  return out;
}
