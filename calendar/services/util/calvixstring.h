// The calendar library's own small utility types: CalvixString, a growable
// 8-bit text with a cached hash (for HTML, URLs and message texts that go to
// and come from the host); CalvixPtrArray, a growable array of untyped
// pointers that never owns its elements; CalvixAtom, the hash of a keyword;
// URL escaping and unescaping.
#pragma once

#include <cstddef>
#include <cstdint>

#include <unicode/unistr.h>

class CalvixString {
 public:
  CalvixString();
  CalvixString(const char* text, int growth = 32);
  CalvixString(const CalvixString& other, int growth = 32);
  CalvixString(int capacity, int growth);
  virtual ~CalvixString();

  CalvixString& operator=(const CalvixString& other) { return assign(other); }
  CalvixString& operator=(const char* text) { return assign(text); }

  CalvixString& assign(const char* text);
  CalvixString& assign(const CalvixString& other);
  CalvixString& append(const char* text);
  CalvixString& append(const CalvixString& other);
  CalvixString& operator+=(const char* text) { return append(text); }
  CalvixString& operator+=(const CalvixString& other) { return append(other); }
  CalvixString& prepend(const char* text);
  CalvixString& prepend(const CalvixString& other);
  CalvixString concat(const CalvixString& other) const;
  CalvixString operator+(const CalvixString& other) const { return concat(other); }

  char charAt(int i) const;
  CalvixString substring(int pos, int count) const;
  CalvixString range(int first, int last) const;
  CalvixString left(int n) const;
  CalvixString right(int n) const;
  CalvixString& replace(int first, int last, const char* text);
  CalvixString& replace(int first, int last, const CalvixString& text);
  int find(const char* text, int from = 0) const;
  int find(char c, int from = 0) const;
  int compareTo(const char* text, bool ignoreCase = false) const;
  int compareTo(const CalvixString& other, bool ignoreCase = false) const;
  bool operator==(const char* text) const;
  bool operator==(const CalvixString& other) const;
  bool operator!=(const char* text) const { return !(*this == text); }
  bool operator!=(const CalvixString& other) const { return !(*this == other); }

  CalvixString& trim();
  CalvixString& toUpper();
  CalvixString& toLower();
  int hashCode();
  void recomputeLength();
  void urlEncode();
  int urlDecode();
  // Replaces the text by the host's message text when a host is installed.
  CalvixString& loadMessage(int id);
  static const char* hostMessage(int id);

  const char* buffer() const { return buffer_ ? buffer_ : ""; }
  char* data() { return buffer_; }
  char* data(int offset) { return buffer_ ? buffer_ + offset : nullptr; }
  int length() const { return length_; }
  int capacity() const { return capacity_; }
  bool hasBuffer() const { return buffer_ != nullptr; }

 private:
  void clearToEmpty();
  bool replaceBuffer(int size);
  char* buffer_ = nullptr;
  int capacity_ = 0;
  int length_ = 0;
  int growth_ = 32;
  int hash_ = 0;
};

// Compares two slots of an array (each argument points to a slot).
using CalvixCompare = int (*)(const void* a, const void* b);

class CalvixPtrArray {
 public:
  CalvixPtrArray() = default;
  CalvixPtrArray(const CalvixPtrArray&) = delete;
  CalvixPtrArray& operator=(const CalvixPtrArray&) = delete;

  virtual int find(int from, void* p) const;
  virtual int add(void* p);
  virtual ~CalvixPtrArray();

  int getSize() const { return size_; }
  int getUpperBound() const { return size_ - 1; }
  bool isValidIndex(int i) const { return i >= 0 && i < size_; }
  void* getAt(int i) const { return data_[i]; }
  void setAt(int i, void* p) { data_[i] = p; }
  void** elementAt(int i) { return &data_[i]; }
  void*& operator[](int i) { return data_[i]; }
  void* operator[](int i) const { return data_[i]; }
  int capacity() const { return capacity_; }

  int setSize(int n, int growBy = -1);
  void freeExtra();
  int setAtGrow(int i, void* p);
  int insertAt(int i, void* p, int count = 1);
  int insertAt(int i, const CalvixPtrArray& other);
  void removeAt(int i, int count = 1);
  int remove(void* p);
  void removeEach(const CalvixPtrArray& other, int from = 0);
  void removeAll() { setSize(0); }
  int sort(CalvixCompare compare);
  int insertSorted(void* p, CalvixCompare compare);

 private:
  void** data_ = nullptr;
  int size_ = 0;
  int capacity_ = 0;
  int growBy_ = 0;
};

class CalvixAtom {
 public:
  CalvixAtom() = default;
  explicit CalvixAtom(const icu::UnicodeString& text) { *this = text; }
  CalvixAtom& operator=(const icu::UnicodeString& text) {
    value_ = text.hashCode();
    if (value_ == 0) value_ = 1;
    return *this;
  }
  int32_t value() const { return value_; }
  operator int32_t() const { return value_; }

 private:
  int32_t value_ = -1;
};

// Escapes bytes whose URL class bits miss `mask` as %XX (with mask 2 a space
// becomes "+"). A new malloc'd text the caller frees; null for null input or
// when memory runs out.
char* CalvixURLEscape(const char* bytes, int count, int mask, int* outLength);
// Decodes "%XX" in place when two characters follow the "%"; returns the new
// length.
int CalvixURLUnescape(char* text);
// The URL class bits of a byte.
int CalvixURLClass(unsigned char c);

icu::UnicodeString CalvixEmptyText(const icu::UnicodeString& ignored);
icu::UnicodeString CalvixEmptyText();

// A stateless helper whose construction and destruction do nothing.
class CalvixUtility {};
