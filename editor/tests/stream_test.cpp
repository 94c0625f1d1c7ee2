/*
 * Checks the editor's byte streams from both ends: what the writers send out, and what the
 * in-memory reader makes of good and damaged bytes. The targets are doubles that record each call,
 * a network stream made of plain callbacks, and stdio files set up to show each write or to fail.
 * Splitting matters as much as content, so several tests compare the single pieces rather than the
 * joined bytes. An error is kept in the stream's status, and the tests read it after the write or
 * close that caused it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/edtstream.h"
#include "net/netstream.h"

namespace {

// Collects what a stream writes, call by call.
class Recorder : public IStreamOut {
 public:
  // Each call becomes a piece of its own, and All joins them for tests that do not care how the
  // bytes were split.
  void Write(const char* bytes, int32_t length) override { pieces.emplace_back(bytes, length); }
  std::string All() const {
    std::string s;
    for (const auto& p : pieces) s += p;
    return s;
  }
  std::vector<std::string> pieces;
};

TEST(EditorStream, CountedStringsAreLittleEndianAndReadBack) {
  Recorder out;
  out.WriteString(nullptr);
  out.WriteString("");
  out.WriteString("ab");
  out.WriteRange("hello", 1, 1);
  out.WriteRange("hello", 1, 3);
  out.WriteInt32(-1);
  std::string bytes = out.All();
  // The count includes the terminator: null writes 0, "" writes 1 and "ab" writes 3. An empty
  // range writes 0 like null, unlike an empty string. The length 31 is given because the bytes
  // contain nulls, at which a plain literal would end.
  const std::string expected(
      "\0\0\0\0"
      "\1\0\0\0\0"
      "\3\0\0\0ab\0"
      "\0\0\0\0"
      "\3\0\0\0el\0"
      "\xff\xff\xff\xff",
      31);
  EXPECT_EQ(bytes, expected);

  CStreamInMemory in(bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(in.ReadString(), nullptr);
  // Strings that are read back are allocated for the caller, who frees them; a count of 0 gives
  // null and allocates nothing to free.
  char* empty = in.ReadString();
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  char* ab = in.ReadString();
  EXPECT_STREQ(ab, "ab");
  EXPECT_EQ(in.ReadString(), nullptr);
  char* el = in.ReadString();
  EXPECT_STREQ(el, "el");
  EXPECT_EQ(in.ReadInt32(), -1);
  EXPECT_FALSE(in.Truncated());
  free(empty);
  free(ab);
  free(el);
}

TEST(EditorStream, InputRefusesCountsPastItsEnd) {
  // A count of 100 with 3 bytes after it, then reading on at the end.
  const char data[] = "\x64\0\0\0abc";
  // The first byte is 0x64, or 100. The length 7 leaves out the literal's own terminator.
  CStreamInMemory in(data, 7);
  EXPECT_EQ(in.ReadString(), nullptr);
  EXPECT_TRUE(in.Truncated());
  EXPECT_EQ(in.ReadInt32(), 0);

  // Two bytes cannot make an integer: the result is 0 with the stream marked truncated, not the
  // 100 that the first byte alone would suggest.
  CStreamInMemory shortInt(data, 2);
  EXPECT_EQ(shortInt.ReadInt32(), 0);
  EXPECT_TRUE(shortInt.Truncated());

  // A negative count is damage, not a null string.
  const char negative[] = "\xff\xff\xff\xff";
  CStreamInMemory neg(negative, 4);
  EXPECT_EQ(neg.ReadString(), nullptr);
  EXPECT_TRUE(neg.Truncated());
}

TEST(EditorStream, MemoryStreamGrowsByAQuarterPlusTen) {
  CStreamOutMemory small;
  std::string text31(31, 'x');
  small.Write(text31.data(), 31);
  // 31 bytes and the terminator fill the first 32 exactly; one byte more makes the buffer grow.
  EXPECT_EQ(small.Capacity(), 32);

  CStreamOutMemory grown;
  std::string text32(32, 'y');
  grown.Write(text32.data(), 32);
  // The division drops its remainder: 33 * 5 / 4 is 41, and 10 more makes 51.
  EXPECT_EQ(grown.Capacity(), 51);  // (0 + 32 + 1) * 5 / 4 + 10
  EXPECT_EQ(grown.Length(), 32);
  EXPECT_EQ(std::string(grown.Buffer()), text32);
  EXPECT_EQ(grown.Printf("%d-%s", 7, "z"), 3);
  EXPECT_EQ(std::string(grown.Buffer()), text32 + "7-z");
  EXPECT_EQ(grown.Status(), 0);
  // The stream leaves its buffer to the caller, who must free it.
  free(grown.Buffer());
  free(small.Buffer());
}

struct NetRecord {
  std::vector<int32_t> pieces;
  int failAt = -1;
  int aborted = 0;
  int completed = 0;
};

int PutBlock(void* data, const char*, int32_t length) {
  auto* r = static_cast<NetRecord*>(data);
  // Refuses the block whose index is failAt; the default of -1 never equals a size, so nothing
  // fails.
  if (static_cast<int>(r->pieces.size()) == r->failAt) return -1;
  r->pieces.push_back(length);
  return 0;
}
void Complete(void* data) { static_cast<NetRecord*>(data)->completed++; }
void Abort(void* data, int) { static_cast<NetRecord*>(data)->aborted++; }

class TestNetStream : public CStreamOutNet {
 public:
  explicit TestNetStream(NetRecord* r) {
    auto* s = static_cast<NetStream*>(calloc(1, sizeof(NetStream)));
    s->data = r;
    s->putBlock = PutBlock;
    s->complete = Complete;
    s->abort = Abort;
    SetNetStream(s);
  }
};

TEST(EditorStream, NetworkWritesGoInPiecesOf128) {
  NetRecord record;
  std::string data(300, 'a');
  {
    TestNetStream out(&record);
    out.Write(data.data(), 300);
    // The stream ends with this inner block, so its closing callback has run by the time the
    // record is checked.
    EXPECT_EQ(out.Status(), 0);
  }
  EXPECT_EQ(record.pieces, (std::vector<int32_t>{128, 128, 44}));
  EXPECT_EQ(record.completed, 1);

  NetRecord failing;
  failing.failAt = 1;
  {
    TestNetStream out(&failing);
    out.Write(data.data(), 300);
    EXPECT_EQ(out.Status(), 2);
    out.Write("b", 1);  // stays failed, writes nothing
    EXPECT_EQ(out.Status(), 2);
  }
  // The first block of 128 was taken and the second refused. The stream then ends with one abort
  // and no completion.
  EXPECT_EQ(failing.pieces.size(), 1u);
  EXPECT_EQ(failing.aborted, 1);
  EXPECT_EQ(failing.completed, 0);

  CStreamOutNet none;
  none.Write("x", 1);
  EXPECT_EQ(none.Status(), 2);
}

ssize_t RecordWrite(void* cookie, const char* bytes, size_t size) {
  static_cast<std::vector<std::string>*>(cookie)->emplace_back(bytes, size);
  // Returning the full size tells stdio that everything was taken, so it does not retry or report
  // an error.
  return static_cast<ssize_t>(size);
}

TEST(EditorStream, TextFileStreamWritesEachLineEndAlone) {
  std::vector<std::string> writes;
  cookie_io_functions_t io{};
  io.write = RecordWrite;
  FILE* file = fopencookie(&writes, "w", io);
  ASSERT_NE(file, nullptr);
  // Without a buffer each write of the stream reaches RecordWrite separately; stdio would
  // otherwise merge them and hide the splitting.
  setvbuf(file, nullptr, _IONBF, 0);
  {
    CStreamOutFile out(file, false);
    out.Write("a\nb", 3);
    out.Write("\n\n", 2);
    EXPECT_EQ(out.Status(), 0);
  }
  EXPECT_EQ(writes, (std::vector<std::string>{"a", "\n", "b", "\n", "\n"}));
}

TEST(EditorStream, FileStreamThatFailedStaysFailed) {
  FILE* full = fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "no /dev/full";
  // Every write to /dev/full fails for lack of space. Unbuffered, the failure shows in Write
  // itself; the next test keeps the buffer, so it shows only at Close.
  setvbuf(full, nullptr, _IONBF, 0);
  CStreamOutFile out(full, true);
  out.Write("abc", 3);
  EXPECT_EQ(out.Status(), 1);
}

// Buffered bytes that the closing flush cannot write fail the stream, with
// or without the sync: a short file is never taken for a whole one.
TEST(EditorStream, AFlushFailingAtCloseFailsTheStream) {
  for (bool sync : {true, false}) {
    FILE* full = fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full";
    CStreamOutFile out(full, true, sync);
    out.Write("abc", 3);
    EXPECT_EQ(out.Status(), 0) << "still in the buffer";
    out.Close();
    EXPECT_EQ(out.Status(), 1) << sync;
    out.Close();  // once only
  }
}

TEST(EditorStream, ConvertingStreamPassesEqualCharsetsAndDetaches) {
  auto* target = new Recorder;
  {
    CConvertCSIDStreamOut out(2, 2, target);
    EXPECT_TRUE(out.PassThrough());
    out.Write("\xe9t\xe9", 3);
    // Detaching hands the target back to the test, which can still write to it after the converter
    // is gone and must delete it.
    EXPECT_EQ(out.DetachStream(), target);
  }
  EXPECT_EQ(target->All(), "\xe9t\xe9");
  target->Write("!", 1);  // still alive
  delete target;
}

}  // namespace

namespace {
TEST(EditorStream, ConvertingStreamConvertsLatin1ToUtf8) {
  auto* target = new Recorder;
  CConvertCSIDStreamOut out(CS_LATIN1, CS_UTF8, target);
  ASSERT_FALSE(out.PassThrough());
  out.Write("caf\xe9", 4);
  // The whole result is there right after Write, with no flush or close: the byte e9 has become
  // the pair c3 a9.
  EXPECT_EQ(target->All(), "caf\xc3\xa9");
  EXPECT_EQ(out.SourceCharset(), CS_LATIN1);
  EXPECT_EQ(out.TargetCharset(), CS_UTF8);
}
}  // namespace
