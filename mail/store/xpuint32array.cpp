// Growth and editing of the word and byte arrays. Both share one template so
// that the growth rule is written once.
#include "mail/store/xpuint32array.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Gives word and byte arrays their storage: the two templates grow, shrink and trim a block, and
// the classes add insertion, removal, copying and search. Data, count and capacity are passed by
// reference, so a call updates the owner's fields directly. Growth allocates the new block before
// it frees the old one, so a failure leaves the elements as they were. Elements that come into use
// through a resize are zero.
template <class T, class N>
bool resizeArray(T*& data, N& count, N& capacity, int32_t growBy, N n) {
  if (n == 0) {
    delete[] data;
    data = nullptr;
    count = capacity = 0;
    return true;
  }
  if (!data) {
    T* fresh = new (std::nothrow) T[n];
    if (!fresh) return false;
    std::memset(fresh, 0, sizeof(T) * n);
    data = fresh;
    capacity = count = n;
    return true;
  }
  if (n <= capacity) {
    // Slots past the count can hold values from before a removal, so they are zeroed before they
    // count again.
    if (n > count) std::memset(data + count, 0, sizeof(T) * (n - count));
    count = n;
    return true;
  }
  // The sum with the capacity is formed in 64 bits so that it cannot wrap in the narrower N. The
  // computed step is 4 below 32 elements, then an eighth of the count, at most 1024: 80 full slots
  // grow to 90.
  int64_t step = growBy;
  if (step == 0) {
    step = count >= 32 ? static_cast<int64_t>(count) / 8 : 4;
    if (step > 1024) step = 1024;
  }
  int64_t want = static_cast<int64_t>(capacity) + step;
  // A request beyond the step gets exactly its size: capacity 8 with step 4 grows to 12 for 9
  // elements, but to 50 for 50.
  N newCap = want > static_cast<int64_t>(n) ? static_cast<N>(want) : n;
  T* grown = new (std::nothrow) T[newCap];
  if (!grown) return false;
  std::memcpy(grown, data, sizeof(T) * count);
  std::memset(grown + count, 0, sizeof(T) * (newCap - count));
  delete[] data;
  data = grown;
  count = n;
  capacity = newCap;
  return true;
}

// Drops the spare slots. An empty array gives up its block, and failed allocation keeps the larger
// one.
template <class T, class N>
void compactArray(T*& data, N count, N& capacity) {
  if (count == capacity) return;
  if (count == 0) {
    delete[] data;
    data = nullptr;
    capacity = 0;
    return;
  }
  T* exact = new (std::nothrow) T[count];
  if (!exact) return;
  std::memcpy(exact, data, sizeof(T) * count);
  delete[] data;
  data = exact;
  capacity = count;
}

int compareUnsigned(const void* a, const void* b) {
  // The values are compared, not subtracted: 3000000000 - 1 does not fit an int and could come out
  // with the wrong sign.
  uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace

XPUint32Array::~XPUint32Array() { delete[] data_; }

bool XPUint32Array::CopyFrom(const XPUint32Array& other) {
  if (&other == this) return true;
  uint32_t* copy = nullptr;
  if (other.count_) {
    // The copy is made before the old block goes, so failure leaves this array unchanged.
    copy = new (std::nothrow) uint32_t[other.count_];
    if (!copy) return false;
    std::memcpy(copy, other.data_, sizeof(uint32_t) * other.count_);
  }
  delete[] data_;
  data_ = copy;
  // The copy has no spare slots, whatever the source's capacity was.
  count_ = capacity_ = other.count_;
  growBy_ = other.growBy_;
  return true;
}

bool XPUint32Array::Resize(uint32_t n, int32_t growBy) {
  if (growBy != -1) growBy_ = growBy;
  return resizeArray(data_, count_, capacity_, growBy_, n);
}

void XPUint32Array::Compact() { compactArray(data_, count_, capacity_); }

// An index past the end grows the array to index + 1 with zeros in between. When growth fails the
// value is dropped.
void XPUint32Array::SetItemGrow(uint32_t index, uint32_t value) {
  if (index >= count_ && !Resize(index + 1)) return;
  data_[index] = value;
}

bool XPUint32Array::InsertItems(uint32_t index, uint32_t value, uint32_t n) {
  if (n == 0) return true;
  // Inserting past the end needs no shift, and the gap is left zero: index 4 in an array of 2
  // leaves elements 2 and 3 as 0.
  if (index >= count_) {
    if (!Resize(index + n)) return false;
  } else {
    uint32_t old = count_;
    if (!Resize(count_ + n)) return false;
    std::memmove(data_ + index + n, data_ + index, sizeof(uint32_t) * (old - index));
  }
  for (uint32_t i = 0; i < n; ++i) data_[index + i] = value;
  return true;
}

void XPUint32Array::RemoveItems(uint32_t index, uint32_t n) {
  // index + n must not exceed the count, as the unsigned length would wrap to a huge number.
  // Removing the tail needs no move, and the capacity stays.
  if (index + n != count_) std::memmove(data_ + index, data_ + index + n, sizeof(uint32_t) * (count_ - index - n));
  count_ -= n;
}

void XPUint32Array::InsertArray(uint32_t index, const XPUint32Array& other) {
  uint32_t n = other.count_;
  if (n == 0) return;
  if (&other == this) {
    // The shift below would overwrite the source.
    XPUint32Array copy;
    if (!copy.CopyFrom(other)) return;
    // copy is a different object, so this second call takes the normal path.
    InsertArray(index, copy);
    return;
  }
  if (index >= count_) {
    if (!Resize(index + n)) return;
  } else {
    uint32_t old = count_;
    if (!Resize(count_ + n)) return;
    std::memmove(data_ + index + n, data_ + index, sizeof(uint32_t) * (old - index));
  }
  std::memcpy(data_ + index, other.data_, sizeof(uint32_t) * n);
}

void XPUint32Array::Sort(int (*compare)(const void*, const void*)) {
  // The comparer receives addresses of words, as qsort passes them.
  if (count_ > 1) std::qsort(data_, count_, sizeof(uint32_t), compare ? compare : compareUnsigned);
}

int32_t XPUint32Array::Find(uint32_t value) const {
  for (uint32_t i = 0; i < count_; ++i)
    if (data_[i] == value) return static_cast<int32_t>(i);
  return -1;
}

// Takes ownership of buffer, which must come from new[] because delete[] frees it later. Passing
// the current block just changes count and capacity; count must not exceed capacity.
void XPUint32Array::Adopt(uint32_t* buffer, uint32_t count, uint32_t capacity) {
  if (buffer != data_) delete[] data_;
  data_ = buffer;
  count_ = count;
  capacity_ = capacity;
}

// The new index is the old count, saved before Resize changes it.
int32_t XPUint32Array::Append(uint32_t value) {
  uint32_t at = count_;
  if (!Resize(count_ + 1)) return -1;
  data_[at] = value;
  return static_cast<int32_t>(at);
}

// --- bytes ---

XPByteArray::~XPByteArray() { delete[] data_; }

bool XPByteArray::Resize(int32_t n, int32_t growBy) {
  if (growBy != -1) growBy_ = growBy;
  // The shared template would accept a negative n as fitting the capacity and store it as the
  // count, so it is refused first.
  if (n < 0) return false;
  return resizeArray(data_, count_, capacity_, growBy_, n);
}

void XPByteArray::Compact() { compactArray(data_, count_, capacity_); }

void XPByteArray::SetItemGrow(int32_t index, uint8_t value) {
  if (index >= count_ && !Resize(index + 1)) return;
  data_[index] = value;
}

bool XPByteArray::InsertItems(int32_t index, uint8_t value, int32_t n) {
  // Unlike Resize, a negative n counts as nothing to do and succeeds.
  if (n <= 0) return true;
  if (index >= count_) {
    if (!Resize(index + n)) return false;
  } else {
    int32_t old = count_;
    if (!Resize(count_ + n)) return false;
    std::memmove(data_ + index + n, data_ + index, old - index);
  }
  std::memset(data_ + index, value, n);
  return true;
}

void XPByteArray::RemoveItems(int32_t index, int32_t n) {
  // index + n may reach the count but not pass it.
  if (index + n != count_) std::memmove(data_ + index, data_ + index + n, count_ - index - n);
  count_ -= n;
}

void XPByteArray::InsertArray(int32_t index, const XPByteArray& other) {
  int32_t n = other.count_;
  if (n == 0) return;
  if (&other == this) {
    XPByteArray copy;
    copy.InsertArray(0, *this);
    // InsertArray returns nothing, so the copied count shows whether the copy succeeded.
    if (copy.count_ != n) return;
    InsertArray(index, copy);
    return;
  }
  if (index >= count_) {
    if (!Resize(index + n)) return;
  } else {
    int32_t old = count_;
    if (!Resize(count_ + n)) return;
    std::memmove(data_ + index + n, data_ + index, old - index);
  }
  std::memcpy(data_ + index, other.data_, n);
}

int32_t XPByteArray::Append(uint8_t value) {
  int32_t at = count_;
  if (!Resize(count_ + 1)) return -1;
  data_[at] = value;
  return at;
}
