// Model strings, the string sink, integer maps and thumbs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "addrbook/model/abstring.h"

namespace {

// Exercises the model's basic parts: strings with a length limit and borrowed text, the buffering
// sink that feeds a string, integer maps with their iterators, the random step, and the thumb that
// carries import progress and conflict settings. Failures are reported through the ab_Env, not by
// return value, so a test that provokes one reads TopFaultCode and then clears it before going on.
// Objects built on the stack are closed by hand.
TEST(String, LimitAndBorrowedText) {
  ab_Env ev(ab_Usage::GetStack());
  std::string big(49151, 'x');
  ab_String fits(&ev, ab_Usage::GetStack(), big.c_str());
  EXPECT_EQ(fits.StringLength(), 49151u);
  EXPECT_TRUE(ev.Good());
  // One more byte, 49152, is over the limit: the string faults and stays empty instead of keeping
  // a shortened text.
  big.push_back('x');
  ab_String over(&ev, ab_Usage::GetStack(), big.c_str());
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kStringTooLong);
  EXPECT_EQ(over.StringLength(), 0u);
  ev.ClearFaults();

  const char borrowed[] = "abc";
  ab_String s(&ev, ab_Usage::GetStack(), nullptr);
  s.SetBorrowedText(&ev, borrowed);
  // Compares pointers, not text: the string refers to the caller's buffer until a change makes it
  // take its own copy.
  EXPECT_EQ(s.StringContent(), borrowed);
  s.TruncateString(&ev, 1);  // read only: unchanged
  EXPECT_EQ(s.StringLength(), 3u);
  s.AppendText(&ev, "d");
  EXPECT_TRUE(s.IsOwned());
  EXPECT_STREQ(s.StringContent(), "abcd");
  EXPECT_STREQ(borrowed, "abc");
  s.InsertText(&ev, "Z", 0);
  EXPECT_STREQ(s.StringContent(), "Zabcd");
  // Writes two bytes at position 4 of "Zabcd", overwriting the d and growing the text to six.
  // Position 9 in the next call lies past that end and faults.
  s.PutBlockAt(&ev, "12", 2, 4);
  EXPECT_STREQ(s.StringContent(), "Zabc12");
  s.PutBlockAt(&ev, "x", 1, 9);
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kStringPosition);
  ev.ClearFaults();
  s.CloseObject(&ev);
  fits.CloseObject(&ev);
  over.CloseObject(&ev);
  EXPECT_TRUE(ev.Good());
}

TEST(StringSink, DropsNulsAndFlushesWhenFull) {
  ab_Env ev(ab_Usage::GetStack());
  ab_String s(&ev, ab_Usage::GetStack(), "");
  AB_StringSink sink;
  sink.InitSink(&ev, &s);
  for (int i = 0; i < 256; ++i) sink.Put(&ev, static_cast<char>('a' + i % 26));
  EXPECT_EQ(s.StringLength(), 0u);
  sink.Put(&ev, 'Q');  // the 257th byte appends the first 256
  EXPECT_EQ(s.StringLength(), 256u);
  // The zero byte is dropped, so the flush adds just the Q: 256 + 1 = 257.
  sink.SinkPutChar(&ev, 0);
  sink.SinkFlush(&ev);
  EXPECT_EQ(s.StringLength(), 257u);
  EXPECT_EQ(s.StringContent()[256], 'Q');
  s.CloseObject(&ev);
  EXPECT_TRUE(ev.Good());
}

TEST(IntMap, GrowsByAThirdAndReportsChangesDuringWalks) {
  ab_Env ev(ab_Usage::GetStack());
  // A request for 2 is raised to 3. The fourth key then grows the capacity by a third, 3 + 1 = 4,
  // and the slots from 3 to 5, with the earlier values kept.
  ab_IntMap map(&ev, ab_Usage::GetStack(), nullptr, 2, true);
  EXPECT_EQ(map.Capacity(), 3u);
  EXPECT_EQ(map.SlotCount(), 3u);
  for (uint32_t k = 1; k <= 3; ++k) map.PutInt(&ev, k * 1000, static_cast<int32_t>(k));
  EXPECT_EQ(map.Capacity(), 3u);
  map.PutInt(&ev, 4000, 4);
  EXPECT_EQ(map.Capacity(), 4u);
  EXPECT_EQ(map.SlotCount(), 5u);
  for (uint32_t k = 1; k <= 4; ++k) EXPECT_EQ(map.GetInt(&ev, k * 1000), static_cast<int32_t>(k));
  EXPECT_EQ(map.GetInt(&ev, 77), 0);
  EXPECT_EQ(map.GetInt(&ev, 0), 0);
  EXPECT_TRUE(ev.Good());
  // Reading key 0 quietly gives 0, but storing it faults: the iterator returns key 0 to end a
  // walk.
  map.PutInt(&ev, 0, 1);
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kMapZeroKey);
  ev.ClearFaults();

  AB_IntMapIter iter(&map);
  iter.NextInt(&ev, nullptr);  // before FirstInt: reported as changed
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kMapChanged);
  ev.ClearFaults();
  int32_t value = 0;
  uint32_t seen = 0;
  for (uint32_t k = iter.FirstInt(&ev, &value); k; k = iter.NextInt(&ev, &value)) {
    EXPECT_EQ(value * 1000, static_cast<int32_t>(k));
    ++seen;
  }
  EXPECT_EQ(seen, 4u);
  iter.FirstInt(&ev, &value);
  // Adding a key in mid-walk makes the iterator's next step fault; a new FirstInt would be needed
  // to walk again.
  map.PutInt(&ev, 5000, 5);
  iter.NextInt(&ev, &value);
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kMapChanged);
  ev.ClearFaults();

  // Made without the last argument, this map holds keys without values, and GetInt answers -1 for
  // a key it has.
  ab_IntMap keys(&ev, ab_Usage::GetStack(), nullptr, 10);
  keys.AddInt(&ev, 7);
  EXPECT_EQ(keys.GetInt(&ev, 7), -1);
  EXPECT_TRUE(keys.HasInt(&ev, 7));
  map.CloseObject(&ev);
  keys.CloseObject(&ev);
  EXPECT_TRUE(ev.Good());
}

TEST(IntMap, FullAtTheLargestCapacity) {
  ab_Env ev(ab_Usage::GetStack());
  // The request for 20000 is cut to 12288, and at that size the next new key faults instead of
  // growing the map.
  ab_IntMap map(&ev, ab_Usage::GetStack(), nullptr, 20000);
  EXPECT_EQ(map.Capacity(), 12288u);
  for (uint32_t k = 1; k <= 12288 && ev.Good(); ++k) map.AddInt(&ev, k);
  EXPECT_TRUE(ev.Good());
  map.AddInt(&ev, 999999);
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kMapFull);
  map.CloseObject(&ev);
}

TEST(Random, MinimalStandardSteps) {
  EXPECT_EQ(AB_NextRandom(0), 1u);
  EXPECT_EQ(AB_NextRandom(1), 48271u);
  // 48271 * 48271 = 2330089441, less the modulus 2147483647, gives 182605794. A seed of 0 would
  // stay 0 under multiplication, so it yields 1.
  EXPECT_EQ(AB_NextRandom(48271), 182605794u);
  EXPECT_EQ(AB_NextRandom(2147483646), 2147435376u);
}

TEST(Thumb, StreamBufferSizesAndProgress) {
  struct Case {
    int32_t rows, bytes;
    uint32_t size;
  } cases[] = {{5, 4096, 5120},    {1, 256, 4096},  {31, 100, 16384}, {32, 0, 16384},
               {40, 30000, 31024}, {-1, -1, 49152}, {1, 49000, 49152}};
  for (const Case& c : cases) {
    ab_Thumb thumb(ab_Usage::GetStack());
    thumb.mThumb_MaxRows = c.rows;
    thumb.mThumb_MaxBytes = c.bytes;
    EXPECT_EQ(thumb.StreamBufferSize(), c.size) << c.rows << "/" << c.bytes;
  }
  ab_Env ev(ab_Usage::GetStack());
  // Zero limits are raised to 1 row and 256 bytes.
  ab_Thumb* thumb = AB_Thumb_New(nullptr, ev.AsHandle(), 0, 0);
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(thumb->mThumb_MaxRows, 1);
  EXPECT_EQ(thumb->mThumb_MaxBytes, 256);
  // The phase starts at 9 so that reading 0 afterwards proves it was written.
  uint32_t size = 0, phase = 9;
  EXPECT_EQ(AB_Thumb_GetProgress(thumb, ev.AsHandle(), &size, &phase), 0u);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(phase, 0u);
  EXPECT_FALSE(AB_Thumb_IsDone(thumb, ev.AsHandle()));
  EXPECT_EQ(thumb->GetConflictPolicy(&ev), 2u);
  EXPECT_STREQ(thumb->GetConflictFileName(&ev), "ab.import.conflicts");
  EXPECT_EQ(AB_Thumb_GetFormat(thumb, ev.AsHandle()), ab_Thumb_kLdif);
  thumb->ReleaseObject(&ev);
  EXPECT_TRUE(ev.Good());
}

TEST(Thumb, AsksTheConflictCallbackOnce) {
  // Static because the callback is a plain function and cannot capture a local; it is reset below
  // so that repeated runs in one process start from 0.
  static int calls = 0;
  struct Ask {
    static uint32_t Policy(AB_EnvHandle*, char* name) {
      ++calls;
      std::snprintf(name, 256, "conflicts.txt");
      return 9;  // above 7: taken as 2
    }
  };
  calls = 0;
  ab_Env ev(ab_Usage::GetStack());
  ev.SetConflictCallback(Ask::Policy);
  ab_Thumb thumb(ab_Usage::GetStack());
  // This first getter asks the callback and keeps both answers, so the file name below comes
  // without a second call.
  EXPECT_EQ(thumb.GetConflictPolicy(&ev), 2u);
  EXPECT_STREQ(thumb.GetConflictFileName(&ev), "conflicts.txt");
  EXPECT_EQ(calls, 1);
  thumb.CloseObject(&ev);
  EXPECT_TRUE(ev.Good());
}

}  // namespace
