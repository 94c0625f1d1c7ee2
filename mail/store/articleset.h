// ArticleSet: a sorted set of non-negative 32-bit numbers held as singles and
// ranges, with the comma-separated text form that newsrc lines and summary
// records store. A range [a, b] is the word pair (a - b, a); a lone word n >= 0
// is the single n. A parsed start of 1 is kept as 0, so 0 is a member wherever
// 1 is; the text form never shows 0.
#pragma once

#include <cstdint>

class ArticleSet {
 public:
  // Told after every change (the newsrc owner saves later).
  using ChangedHook = void (*)(void* owner);

  static ArticleSet* Create(void* owner = nullptr);
  static ArticleSet* CreateFromText(const char* text, void* owner = nullptr);
  ~ArticleSet();
  ArticleSet(const ArticleSet&) = delete;
  ArticleSet& operator=(const ArticleSet&) = delete;

  // A new malloc'd text; null when memory runs out.
  char* Output() const;
  bool IsMember(int32_t n);
  // 1 added, 0 present (or n < 0), -207 out of memory.
  int Add(int32_t n);
  // 1 added, 0 covered already (or b < 0; numbers below 0 are left out),
  // -1 when b < a, -207.
  int AddRange(int32_t a, int32_t b);
  // 1 removed, 0 absent, -207.
  int Remove(int32_t n);
  int32_t FirstMember() const;
  int32_t LastMember() const;
  // From 1 on; -1 when every number up to the largest is a member.
  int32_t FirstNonMember() const;
  void SetLastMember(int32_t n);
  int32_t CountMissingInRange(int32_t a, int32_t b) const;
  int FirstMissingRange(int32_t a, int32_t b, int32_t* first, int32_t* last) const;
  int LastMissingRange(int32_t a, int32_t b, int32_t* first, int32_t* last) const;
  // 1, or 0 when memory runs out (the set is unchanged).
  int Optimize();

  void SetOwner(void* owner, ChangedHook hook) {
    owner_ = owner;
    hook_ = hook;
  }
  int32_t WordCount() const { return count_; }
  int32_t Word(int32_t i) const { return data_[i]; }
  bool IsEmpty() const { return count_ == 0; }

 private:
  explicit ArticleSet(void* owner) : owner_(owner) {}
  bool Grow(int32_t needed);
  void Changed();

  int32_t* data_ = nullptr;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
  int32_t cachedNumber_ = -1;
  int32_t cachedPos_ = 0;
  void* owner_ = nullptr;
  ChangedHook hook_ = nullptr;
};
