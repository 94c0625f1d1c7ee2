// XPUint32Array and XPByteArray: growable value arrays with the growth rule
// of XPPtrArray. No virtual operations; indexes are not checked.
#pragma once

#include <cstdint>

// Two value arrays with the same layout of block, count, capacity and step, one for 32-bit words
// and one for bytes. Editing operations call Resize when they need room, so pointers from Data or
// ItemSlot are good only until the next operation that changes the block. Words use unsigned
// counts and indexes, bytes signed ones.
class XPUint32Array {
 public:
  XPUint32Array() = default;
  ~XPUint32Array();
  XPUint32Array(const XPUint32Array&) = delete;
  XPUint32Array& operator=(const XPUint32Array&) = delete;

  bool CopyFrom(const XPUint32Array& other);
  // New elements are zero. -1 keeps the current step; 0 selects the computed one.
  bool Resize(uint32_t newCount, int32_t growBy = -1);
  void Compact();
  void SetItemGrow(uint32_t index, uint32_t value);
  bool InsertItems(uint32_t index, uint32_t value, uint32_t n);
  void RemoveItems(uint32_t index, uint32_t n);
  void InsertArray(uint32_t index, const XPUint32Array& other);
  // The default order compares the words as unsigned values.
  void Sort(int (*compare)(const void*, const void*) = nullptr);
  // Scans from the front and returns the first match, or -1; the array need not be sorted.
  int32_t Find(uint32_t value) const;
  void Adopt(uint32_t* buffer, uint32_t count, uint32_t capacity);

  uint32_t Count() const { return count_; }
  // The cast comes before the subtraction, so an empty array gives -1.
  int32_t LastIndex() const { return static_cast<int32_t>(count_) - 1; }
  uint32_t Item(uint32_t index) const { return data_[index]; }
  void SetItem(uint32_t index, uint32_t value) { data_[index] = value; }
  uint32_t* ItemSlot(uint32_t index) { return &data_[index]; }
  uint32_t* Data() { return data_; }
  const uint32_t* Data() const { return data_; }
  // Frees the block as well as the elements, while the growth step stays.
  void Clear() { Resize(0); }
  // The new index, or -1 when the array could not grow.
  int32_t Append(uint32_t value);
  uint32_t Capacity() const { return capacity_; }

 private:
  // Null while the capacity is 0. Owned by the array and released with delete[].
  uint32_t* data_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
  int32_t growBy_ = 0;
};

class XPByteArray {
 public:
  XPByteArray() = default;
  ~XPByteArray();
  XPByteArray(const XPByteArray&) = delete;
  XPByteArray& operator=(const XPByteArray&) = delete;

  // Returns false for a negative count or when memory runs out; the elements then stay as they
  // were.
  bool Resize(int32_t newCount, int32_t growBy = -1);
  void Compact();
  void SetItemGrow(int32_t index, uint8_t value);
  bool InsertItems(int32_t index, uint8_t value, int32_t n);
  void RemoveItems(int32_t index, int32_t n);
  void InsertArray(int32_t index, const XPByteArray& other);

  int32_t Count() const { return count_; }
  int32_t LastIndex() const { return count_ - 1; }
  void Clear() { Resize(0); }
  uint8_t Item(int32_t index) const { return data_[index]; }
  void SetItem(int32_t index, uint8_t value) { data_[index] = value; }
  uint8_t* ItemSlot(int32_t index) { return &data_[index]; }
  int32_t Append(uint8_t value);
  int32_t Capacity() const { return capacity_; }

 private:
  uint8_t* data_ = nullptr;
  // Never above capacity_. Bytes between the two are unspecified until Resize zeroes them.
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  int32_t growBy_ = 0;
};
