// Growth rules and editing of the pointer, word and byte arrays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/store/xpptrarray.h"
#include "mail/store/xpuint32array.h"

namespace {

// These tests pin down how the pointer, string, word and byte arrays grow, keep order, copy and
// edit in place. Pointer elements are small integers cast to void* by a helper, compared but never
// dereferenced, so a slot's value can be checked without allocating. Most tests run one array
// through a chain of edits, so each expectation depends on the contents left by the calls before
// it. The string tests use real text, because there ownership and separate copies matter.
void* P(uintptr_t v) { return reinterpret_cast<void*>(v); }

struct GrowthCase {
  int start;     // elements already there (appended one by one)
  int growBy;    // 0 automatic
  int capacity;  // expected capacity after one more append
};

// With growBy 0 the expected step is an eighth of the size, at least 4 and at most 1024: 32 gives
// 36, 40 gives 45, and 20000 gives 21024 rather than 22500. An empty array takes just one slot.
class PtrGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(PtrGrowth, AppendGrowsByTheStep) {
  const GrowthCase& c = GetParam();
  XPPtrArray a;
  // Sets the growth step while the array is empty. The later one-argument Resize must leave it
  // alone, or the case of 100 with a step of 16 would not reach 116.
  a.Resize(0, c.growBy);
  // Bring the array to exactly start elements of capacity start.
  if (c.start) {
    ASSERT_TRUE(a.Resize(c.start));
    // Trims spare room so that capacity equals the count; otherwise the next append might fit
    // without growing and the step would go unseen.
    a.Compact();
  }
  ASSERT_EQ(a.Capacity(), c.start);
  a.Append(P(1));
  EXPECT_EQ(a.Count(), c.start + 1);
  EXPECT_EQ(a.Capacity(), c.capacity);
}

INSTANTIATE_TEST_SUITE_P(Steps, PtrGrowth,
                         ::testing::Values(GrowthCase{0, 0, 1}, GrowthCase{4, 0, 8}, GrowthCase{32, 0, 36},
                                           GrowthCase{40, 0, 45}, GrowthCase{8192, 0, 9216},
                                           GrowthCase{20000, 0, 21024}, GrowthCase{100, 16, 116}));

TEST(PtrArray, InsertRemoveAndGaps) {
  XPPtrArray a;
  a.InsertItems(3, P(7), 2);  // beyond the count: a gap of nulls
  ASSERT_EQ(a.Count(), 5);
  EXPECT_EQ(a.Item(0), nullptr);
  EXPECT_EQ(a.Item(2), nullptr);
  EXPECT_EQ(a.Item(3), P(7));
  EXPECT_EQ(a.Item(4), P(7));
  a.InsertItems(1, P(9), 1);
  EXPECT_EQ(a.Item(1), P(9));
  EXPECT_EQ(a.Item(5), P(7));
  // Before this call the array is null, 9, null, null, 7, 7; removing the first two leaves null,
  // null, 7, 7.
  a.RemoveItems(0, 2);
  EXPECT_EQ(a.Count(), 4);
  EXPECT_EQ(a.Item(0), nullptr);
  // Removes only the first match, so the second 7 moves down to index 2.
  EXPECT_TRUE(a.RemoveItem(P(7)));
  EXPECT_EQ(a.Count(), 3);
  EXPECT_EQ(a.FindFrom(0, P(7)), 2);
  a.SetItemGrow(6, P(3));
  EXPECT_EQ(a.Count(), 7);
  EXPECT_EQ(a.Item(5), nullptr);
  a.Resize(2);  // shrinking keeps storage
  EXPECT_EQ(a.Count(), 2);
  EXPECT_GE(a.Capacity(), 7);
  // Unlike a shrink to 2, resizing to zero gives the storage back.
  a.Resize(0);
  EXPECT_EQ(a.Capacity(), 0);
}

// Receives the addresses of two elements, as a qsort comparison does, hence the extra dereference.
// Comparing instead of subtracting avoids squeezing a pointer-sized difference into an int.
int compareValues(const void* a, const void* b) {
  auto x = reinterpret_cast<uintptr_t>(*static_cast<void* const*>(a));
  auto y = reinterpret_cast<uintptr_t>(*static_cast<void* const*>(b));
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Compares by value / 10, so that different pointers can compare equal.
int compareTens(const void* a, const void* b) {
  auto x = reinterpret_cast<uintptr_t>(*static_cast<void* const*>(a)) / 10;
  auto y = reinterpret_cast<uintptr_t>(*static_cast<void* const*>(b)) / 10;
  return x < y ? -1 : (x > y ? 1 : 0);
}

TEST(SortedPtrArray, KeepsOrderAndFindsByCompare) {
  XPSortedPtrArray a(compareValues);
  for (uintptr_t v : {50, 10, 40, 20, 30, 20}) a.Append(P(v));
  ASSERT_EQ(a.Count(), 6);
  for (int i = 1; i < a.Count(); ++i) EXPECT_LE(a.Item(i - 1), a.Item(i));
  EXPECT_GE(a.FindFrom(0, P(40)), 0);
  EXPECT_EQ(a.Item(a.FindFrom(0, P(40))), P(40));
  EXPECT_EQ(a.FindFrom(0, P(45)), -1);
  // Positional inserts are ignored while a compare function is set.
  a.InsertItems(0, P(99), 1);
  EXPECT_EQ(a.Count(), 6);

  XPSortedPtrArray tens(compareTens);
  tens.Append(P(11));
  tens.Append(P(21));
  // 12 and 11 both divide to 1, so the 11 is removed and 21 stays.
  EXPECT_TRUE(tens.RemoveItem(P(12)));  // equal by compare, not the same pointer
  EXPECT_EQ(tens.Count(), 1);
  EXPECT_EQ(tens.Item(0), P(21));
  // A new element equal to an existing one goes before it.
  EXPECT_EQ(tens.Append(P(25)), 0);
  EXPECT_EQ(tens.Item(0), P(25));
  XPSortedPtrArray empty(compareValues);
  EXPECT_EQ(empty.FindFrom(0, P(1)), -1);
}

// FindIf hands the function the element's address and the address of data.
int matchesData(void* const* element, void* data) { return *element == *static_cast<void**>(data) ? 0 : 1; }

// In a sorted array the sign of the result matters, not just zero, since it steers the bisection.
// The second argument is the address of the sought pointer, so both sides can go to compareValues
// in the same form.
int compareToData(void* const* element, void* data) { return compareValues(element, data); }

TEST(PtrArray, FindIfArraysAndSorting) {
  XPPtrArray a;
  for (uintptr_t v : {30, 10, 20, 10}) a.Append(P(v));
  EXPECT_EQ(a.FindIf(0, matchesData, P(10)), 1);
  EXPECT_EQ(a.FindIf(2, matchesData, P(10)), 3);
  EXPECT_EQ(a.FindIf(0, matchesData, P(99)), -1);

  XPPtrArray other;
  other.Append(P(10));
  other.Append(P(30));
  // 30, 10, 20, 10 loses its first 10 and then its 30, leaving 20, 10.
  a.RemoveArray(0, other);  // removes one 10 and the 30
  ASSERT_EQ(a.Count(), 2);
  EXPECT_EQ(a.Item(0), P(20));
  EXPECT_EQ(a.Item(1), P(10));
  a.InsertArray(1, other);
  ASSERT_EQ(a.Count(), 4);
  EXPECT_EQ(a.Item(1), P(10));
  EXPECT_EQ(a.Item(2), P(30));
  a.InsertArray(6, other);  // beyond the count: a gap of nulls
  ASSERT_EQ(a.Count(), 8);
  EXPECT_EQ(a.Item(5), nullptr);
  EXPECT_EQ(a.Item(7), P(30));
  // Cuts off the gap and the second inserted copy, so the sort sees only 20, 10, 30, 10 and no
  // nulls.
  a.Resize(4);
  a.SortItems(compareValues);
  EXPECT_EQ(a.Item(0), P(10));
  EXPECT_EQ(a.Item(3), P(30));

  // Inserting an array into itself inserts its old contents.
  a.InsertArray(1, a);
  const uintptr_t expect[] = {10, 10, 10, 20, 30, 10, 20, 30};
  ASSERT_EQ(a.Count(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(a.Item(i), P(expect[i])) << i;

  XPSortedPtrArray sorted(compareValues);
  for (uintptr_t v : {5, 1, 9, 3, 7}) sorted.Append(P(v));
  EXPECT_EQ(sorted.FindIf(0, compareToData, P(7)), 3);
  EXPECT_EQ(sorted.FindIf(0, compareToData, P(4)), -1);
  // The array holds 1, 3, 5, 7, 9; from index 4 only the 9 is searched, so the 1 at index 0 is not
  // found.
  EXPECT_EQ(sorted.FindFrom(4, P(1)), -1);  // bisection starts at the given index
  // Equal elements stay together however they arrive.
  XPSortedPtrArray tens(compareTens);
  for (uintptr_t v : {31, 12, 35, 11, 38, 19, 50, 33}) tens.Append(P(v));
  for (int i = 1; i < tens.Count(); ++i)
    EXPECT_LE(reinterpret_cast<uintptr_t>(tens.Item(i - 1)) / 10, reinterpret_cast<uintptr_t>(tens.Item(i)) / 10);
}

TEST(StringArray, InsertArrayIntoAnOwningArrayCopies) {
  msg_StringArray borrowed(false);
  borrowed.Append("one");
  borrowed.Append("two");
  msg_StringArray owned(true);
  owned.Append("zero");
  owned.InsertArray(1, borrowed);  // literals must not end up freed by Clear
  ASSERT_EQ(owned.Count(), 3);
  EXPECT_STREQ(owned.StringAt(2), "two");
  EXPECT_NE(owned.Item(1), borrowed.Item(0));
  // Inserting an owning array into itself must duplicate each string; shared pointers would be
  // freed twice by Clear.
  owned.InsertArray(0, owned);
  ASSERT_EQ(owned.Count(), 6);
  EXPECT_STREQ(owned.StringAt(3), "zero");
  EXPECT_NE(owned.Item(0), owned.Item(3));
  EXPECT_FALSE(owned.AppendSplitText("a b", nullptr));
  owned.Clear();
}

int compareStrings(const void* a, const void* b) {
  return std::strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

TEST(StringArray, OwnsCopiesSplitsAndJoins) {
  msg_StringArray owned(true);
  char text[] = "alpha";
  owned.Append(text);
  text[0] = 'X';
  EXPECT_STREQ(owned.StringAt(0), "alpha");
  // Each character of the second argument is a separator and empty pieces are dropped, so only
  // "beta" and "gamma" are added.
  EXPECT_TRUE(owned.AppendSplitText(",beta,,gamma ", ", "));
  ASSERT_EQ(owned.Count(), 3);
  EXPECT_STREQ(owned.StringAt(2), "gamma");
  // The joined text is a separate malloc block that the caller frees.
  char* joined = owned.JoinWithSeparator("; ");
  ASSERT_NE(joined, nullptr);
  EXPECT_STREQ(joined, "alpha; beta; gamma");
  std::free(joined);
  owned.InsertItems(1, const_cast<char*>("dup"), 2);
  EXPECT_EQ(owned.Count(), 5);
  EXPECT_NE(owned.Item(1), owned.Item(2));  // each slot owns its own copy
  owned.Clear();
  EXPECT_EQ(owned.Count(), 0);

  msg_StringArray borrowed(false);
  // An array that doesn't own its strings refuses both splitting and joining.
  EXPECT_FALSE(borrowed.AppendSplitText("a b", " "));
  EXPECT_EQ(borrowed.JoinWithSeparator(","), nullptr);

  msg_StringArray sorted(true, compareStrings);
  for (const char* s : {"pear", "apple", "fig"}) sorted.Append(s);
  EXPECT_STREQ(sorted.StringAt(0), "apple");
  EXPECT_STREQ(sorted.StringAt(2), "pear");
}

TEST(WordArray, GrowthCopyFindAndRemove) {
  XPUint32Array a;
  ASSERT_TRUE(a.Resize(40));
  EXPECT_EQ(a.Capacity(), 40u);
  EXPECT_EQ(a.Append(7), 40);
  // The full array of 40 grows by 40 / 8 = 5, the same step as the pointer array.
  EXPECT_EQ(a.Capacity(), 45u);
  EXPECT_EQ(a.Item(39), 0u);
  EXPECT_EQ(a.Find(7), 40);

  XPUint32Array copy;
  copy.CopyFrom(a);
  EXPECT_EQ(copy.Count(), 41u);
  // A copy is sized to the 41 elements, not to the source's capacity of 45.
  EXPECT_EQ(copy.Capacity(), 41u);

  XPUint32Array b;
  EXPECT_EQ(b.Find(1), -1);
  EXPECT_TRUE(b.InsertItems(0, 5, 3));  // at the count: appends
  EXPECT_TRUE(b.InsertItems(1, 9, 1));
  ASSERT_EQ(b.Count(), 4u);
  EXPECT_EQ(b.Item(1), 9u);
  b.RemoveItems(3, 1);  // the tail: only the count drops
  EXPECT_EQ(b.Count(), 3u);
  b.RemoveItems(0, 1);
  EXPECT_EQ(b.Item(0), 9u);
  // b is 9, 5 here; the 41 copied words go between them, which pushes the 5 to index 42.
  b.InsertArray(1, copy);
  EXPECT_EQ(b.Count(), 43u);
  EXPECT_EQ(b.Item(42), 5u);
  b.SetItemGrow(50, 1);
  EXPECT_EQ(b.Count(), 51u);
  EXPECT_EQ(b.Item(45), 0u);
  b.Clear();
  EXPECT_EQ(b.Count(), 0u);
  EXPECT_EQ(b.Data(), nullptr);

  auto* buffer = new uint32_t[8]{4, 3};
  // The array takes over the new[] buffer with 2 elements in use and room for 8, so the test
  // doesn't delete it.
  b.Adopt(buffer, 2, 8);
  EXPECT_EQ(b.Item(1), 3u);
  EXPECT_EQ(b.Capacity(), 8u);
  // Releasing the old buffer before taking the new one would destroy the data here, as both are
  // the same block.
  b.Adopt(b.Data(), 2, 8);  // adopting its own buffer keeps it
  EXPECT_EQ(b.Item(0), 4u);

  b.InsertArray(1, b);
  const uint32_t expect[] = {4, 4, 3, 3};
  ASSERT_EQ(b.Count(), 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(b.Item(i), expect[i]) << i;
}

// Compared as signed numbers, 0x90000000 and 0xFFFFFFFF would be negative and sort first.
TEST(WordArray, DefaultSortIsUnsigned) {
  XPUint32Array a;
  for (uint32_t v : {2u, 0x90000000u, 1u, 0x10u, 0xFFFFFFFFu}) a.Append(v);
  a.Sort();
  const uint32_t expect[] = {1u, 2u, 0x10u, 0x90000000u, 0xFFFFFFFFu};
  for (uint32_t i = 0; i < a.Count(); ++i) EXPECT_EQ(a.Item(i), expect[i]) << i;
}

TEST(ByteArray, FollowsTheWordRules) {
  XPByteArray a;
  EXPECT_EQ(a.Append(1), 0);
  EXPECT_EQ(a.Capacity(), 1);
  EXPECT_EQ(a.Append(2), 1);
  // The second append needs a step, and an eighth of 1 is raised to the minimum of 4, giving 5.
  EXPECT_EQ(a.Capacity(), 5);
  EXPECT_TRUE(a.InsertItems(0, 9, 2));
  EXPECT_EQ(a.Count(), 4);
  EXPECT_EQ(a.Item(0), 9);
  EXPECT_EQ(a.Item(3), 2);
  a.RemoveItems(1, 2);
  EXPECT_EQ(a.Count(), 2);
  EXPECT_EQ(a.Item(1), 2);
  XPByteArray b;
  b.InsertArray(0, a);
  EXPECT_EQ(b.Count(), 2);
  b.SetItemGrow(9, 7);
  EXPECT_EQ(b.Item(8), 0);
  EXPECT_EQ(b.Item(9), 7);
  // The ten bytes 9, 2, seven zeros, 7 go in after the first 9, so the inserted copy ends at index
  // 10 and the old tail at 19.
  b.InsertArray(1, b);
  ASSERT_EQ(b.Count(), 20);
  EXPECT_EQ(b.Item(0), 9);
  EXPECT_EQ(b.Item(1), 9);
  EXPECT_EQ(b.Item(2), 2);
  EXPECT_EQ(b.Item(10), 7);
  EXPECT_EQ(b.Item(19), 7);
}

}  // namespace
