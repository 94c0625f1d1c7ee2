// XPPtrArray and its sorted and string variants: growable arrays of untyped
// pointers. They never own the objects pointed to (msg_StringArray may own
// its strings) and check no indexes.
#pragma once

#include <cstdint>

// Three layers share one block of pointer slots: a plain growable array, one that keeps comparer
// order, and one for C strings that may hold its own copies. The sorted layer falls back to the
// plain behaviour when it has no comparer, and the string layer builds on the sorted one. The
// protected fields are used directly by the derived classes, so they depend on the same rules for
// count and capacity.
class XPPtrArray {
 public:
  XPPtrArray() = default;
  XPPtrArray(const XPPtrArray&) = delete;
  XPPtrArray& operator=(const XPPtrArray&) = delete;

  virtual void Clear();                                                                          // 0
  virtual int FindFrom(int start, void* pointer) const;                                          // 1
  virtual int FindIf(int start, int (*fn)(void* const* element, void* data), void* data) const;  // 2
  virtual int Append(void* pointer);                                                             // 3
  virtual ~XPPtrArray();                                                                         // 4

  // New slots are null. A growBy of -1 keeps the current step, and 0 selects the computed one.
  bool Resize(int newCount, int growBy = -1);
  void Compact();
  void SetItemGrow(int index, void* pointer);
  void InsertItems(int index, void* pointer, int count);
  bool RemoveItem(void* pointer);
  void RemoveItems(int index, int count);
  void InsertArray(int index, const XPPtrArray& other);
  void RemoveArray(int start, const XPPtrArray& other);
  void SortItems(int (*compare)(const void*, const void*));

  int Count() const { return count_; }
  int LastIndex() const { return count_ - 1; }
  void* Item(int index) const { return items_[index]; }
  void SetItem(int index, void* pointer) { items_[index] = pointer; }
  void** ItemSlot(int index) { return &items_[index]; }
  bool IsValidIndex(int index) const { return index >= 0 && index < count_; }
  int Capacity() const { return capacity_; }
  int GrowBy() const { return growBy_; }

 protected:
  // Null whenever capacity_ is 0. Slots from count_ up to capacity_ may hold stale pointers.
  void** items_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  int32_t growBy_ = 0;
};

// Both arguments are addresses of slots, as with qsort, so a comparer dereferences once to get the
// stored pointer.
typedef int (*XPCompareFunc)(const void* a, const void* b);

class XPSortedPtrArray : public XPPtrArray {
 public:
  explicit XPSortedPtrArray(XPCompareFunc compare = nullptr) : compare_(compare) {}

  int FindFrom(int start, void* pointer) const override;
  int FindIf(int start, int (*fn)(void* const* element, void* data), void* data) const override;
  int Append(void* pointer) override;

  // The base operations of these names are not virtual, so these three apply only to calls made
  // through this class or one derived from it.
  virtual void SetItem(int index, void* pointer);                 // 5
  virtual void InsertItems(int index, void* pointer, int count);  // 6
  virtual void InsertArray(int index, const XPPtrArray& other);   // 7

  // The elements must already be in the order of the comparer passed here. Returns the new index,
  // or -1 when growth failed.
  int InsertSorted(void* pointer, XPCompareFunc compare);
  XPCompareFunc CompareFunc() const { return compare_; }

 protected:
  XPCompareFunc compare_;
};

class msg_StringArray : public XPSortedPtrArray {
 public:
  explicit msg_StringArray(bool ownsStrings, XPCompareFunc compare = nullptr)
      : XPSortedPtrArray(compare), ownsStrings_(ownsStrings) {}
  ~msg_StringArray() override;

  void Clear() override;
  int Append(void* string) override;
  // A const char* does not convert to void* by itself. The cast writes nothing: an owning array
  // copies the text, another one stores the pointer.
  int Append(const char* string) { return Append(static_cast<void*>(const_cast<char*>(string))); }
  void InsertItems(int index, void* string, int count) override;
  void InsertArray(int index, const XPPtrArray& other) override;

  const char* StringAt(int index) const { return static_cast<const char*>(Item(index)); }
  bool AppendSplitText(const char* text, const char* delimiters);
  // A new text from malloc with the elements joined; null when empty.
  char* JoinWithSeparator(const char* separator) const;

 private:
  // Fixed at construction. When true, each non-null slot must hold malloc memory, because it is
  // released with free.
  bool ownsStrings_;
};
