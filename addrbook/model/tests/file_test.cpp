// Model files, streams, the paragraph reader and the indentation writers.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addrbook/model/abfile.h"
#include "addrbook/model/abstring.h"

namespace {

// A writable file over a std::string that counts its writes.
class CountingFile : public ab_File {
 public:
  CountingFile() : ab_File(ab_Usage::GetStack()) { SetActive(true); }
  uint32_t FileLength(ab_Env*) override { return static_cast<uint32_t>(data.size()); }
  uint32_t FileTell(ab_Env*) override { return pos; }
  uint32_t FileRead(ab_Env*, void* buf, uint32_t n) override {
    ++reads;
    // The test of pos comes first because the subtraction is unsigned: with pos past the end it
    // would wrap to a huge count. A seek may go there, and a read then returns 0.
    uint32_t k = pos < data.size() ? static_cast<uint32_t>(std::min<size_t>(n, data.size() - pos)) : 0;
    std::memcpy(buf, data.data() + pos, k);
    pos += k;
    return k;
  }
  uint32_t FileSeek(ab_Env*, uint32_t p) override { return pos = p; }
  uint32_t FileWrite(ab_Env*, const void* bytes, uint32_t n) override {
    writes.push_back(n);
    // The data grows only when the write passes its end, so a write in the middle overwrites in
    // place. If pos is beyond the end, the gap is filled with zero bytes.
    if (data.size() < pos + n) data.resize(pos + n);
    data.replace(pos, n, static_cast<const char*>(bytes), n);
    pos += n;
    return n;
  }
  void FileFlush(ab_Env*) override {}
  std::string data;
  uint32_t pos = 0;
  int reads = 0;
  std::vector<uint32_t> writes;
};

// Sizes are held between 512 and 32768 bytes: 100 is raised and 100000 is cut. Whether a stream
// writes follows from the file under it, as reader gets the same last argument as the others.
TEST(Stream, BufferSizeIsClampedAndFrozenContentMakesAReadStream) {
  ab_Env ev(ab_Usage::GetStack());
  CountingFile content;
  ab_Stream small(&ev, ab_Usage::GetStack(), &content, 100, false);
  ab_Stream large(&ev, ab_Usage::GetStack(), &content, 100000, false);
  EXPECT_EQ(small.GetBufferSize(), 512u);
  EXPECT_EQ(large.GetBufferSize(), 32768u);
  EXPECT_TRUE(small.IsWriteStream());

  ab_StringFile text(&ev, ab_Usage::GetStack(), "hello");
  ab_Stream reader(&ev, ab_Usage::GetStack(), &text, 512, false);
  EXPECT_FALSE(reader.IsWriteStream());
  reader.FileWrite(&ev, "x", 1);
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kFileFrozen);
  // The next write is expected to raise the same code, so the fault must go first or the second
  // check would pass on the old one.
  ev.ClearFaults();
  text.FileWrite(&ev, "x", 1);  // a string file made from a text is frozen too
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kFileFrozen);
  ev.ClearFaults();
  // The streams close before the text file that reader stands on, and all close before the last
  // check so that a fault raised by closing is seen too.
  for (ab_File* f : std::initializer_list<ab_File*>{&small, &large, &reader, &text}) f->CloseObject(&ev);
  EXPECT_TRUE(ev.Good());
}

TEST(Stream, SeekFlushesWritesAndReadsRefillFromTheRightPlace) {
  ab_Env ev(ab_Usage::GetStack());
  CountingFile content;
  {
    ab_Stream out(&ev, ab_Usage::GetStack(), &content, 512, false);
    out.FileWrite(&ev, "0123456789", 10);
    // Ten bytes fit in the 512 byte buffer, so nothing has reached the content yet; the seek below
    // has to write them out before it moves.
    EXPECT_TRUE(content.data.empty());
    EXPECT_EQ(out.FileSeek(&ev, 0), 0u);
    EXPECT_EQ(content.data, "0123456789");
    out.CloseObject(&ev);
  }
  std::string body;
  // Neighbouring bytes differ, so a refill that starts one byte off shows up in the comparisons
  // below.
  for (int i = 0; i < 2000; ++i) body.push_back(static_cast<char>('a' + i % 26));
  ab_String string(&ev, ab_Usage::GetStack(), body.c_str());
  string.SetBorrowedText(&ev, body.c_str());  // read only: the stream reads
  ab_StringFile file(&ev, ab_Usage::GetStack(), &string);
  ab_Stream in(&ev, ab_Usage::GetStack(), &file, 512, false);
  EXPECT_EQ(in.GetByte(&ev), 'a');  // fills 512 bytes
  char buf[1000];
  EXPECT_EQ(in.FileRead(&ev, buf, sizeof buf), 1000u);  // 511 buffered, the rest directly
  EXPECT_EQ(std::string(buf, 1000), body.substr(1, 1000));
  EXPECT_EQ(in.GetByte(&ev), body[1001]);
  // 1 + 1000 + 1 bytes were handed out. The position counts those, not how far the file beneath
  // was read to fill the buffer.
  EXPECT_EQ(in.FileTell(&ev), 1002u);
  in.CloseObject(&ev);
  file.CloseObject(&ev);
  string.CloseObject(&ev);
  EXPECT_TRUE(ev.Good());
}

std::string Paragraph(ab_Env* ev, ab_Stream* in) {
  ab_String s(ev, ab_Usage::GetStack(), "");
  in->ReadParagraph(ev, &s);
  // The text is copied out before the string that holds it is closed.
  std::string out = s.StringContent();
  s.CloseObject(ev);
  return out;
}

// LF, CR LF and CR all come out as LF. The blank line is consumed but not returned, zero bytes are
// dropped, and the end of the file also ends a paragraph, after which GetByte gives -1.
TEST(Stream, ParagraphsEndAtABlankLine) {
  struct Case {
    std::string text;
    const char* first;
    int next;  // the byte the cursor stands on afterwards
  } cases[] = {
      {"a: 1\nb: 2\n\nc: 3\n", "a: 1\nb: 2\n", 'c'},
      {"a: 1\r\nb: 2\r\n\r\nc: 3\r\n", "a: 1\nb: 2\n", 'c'},
      {"a: 1\rb: 2\r\rc", "a: 1\nb: 2\n", 'c'},
      {std::string("a\0b\n\n", 5), "ab\n", -1},
      {"only\n", "only\n", -1},
  };
  for (const Case& c : cases) {
    ab_Env ev(ab_Usage::GetStack());
    ab_String string(&ev, ab_Usage::GetStack(), nullptr);
    // The length is passed because one case has a zero byte inside; taken as a C string, its five
    // bytes would end after "a".
    string.PutBlockAt(&ev, c.text.data(), static_cast<uint32_t>(c.text.size()), 0);
    ab_StringFile file(&ev, ab_Usage::GetStack(), &string);
    ab_Stream in(&ev, ab_Usage::GetStack(), &file, 512, true);
    EXPECT_EQ(Paragraph(&ev, &in), c.first) << c.first;
    EXPECT_EQ(in.GetByte(&ev), c.next) << c.first;
    in.CloseObject(&ev);
    file.CloseObject(&ev);
    string.CloseObject(&ev);
    EXPECT_TRUE(ev.Good());
  }
}

TEST(Stream, OneLineEndIsNoBlankLine) {
  ab_Env ev(ab_Usage::GetStack());
  ab_StringFile file(&ev, ab_Usage::GetStack(), "\nx");
  ab_Stream in(&ev, ab_Usage::GetStack(), &file, 512, true);
  // The argument is the line end byte the caller has already read. The LF in the file completes
  // that CR, so together they are one line end: the answer is false, and the LF is consumed.
  EXPECT_FALSE(in.ScanLineEnds(&ev, '\r'));  // CR then one LF
  EXPECT_EQ(in.GetByte(&ev), 'x');
  in.CloseObject(&ev);
  file.CloseObject(&ev);
}

TEST(File, NewlinesGoOutSixteenAtATimeAndIndentsFill) {
  ab_Env ev(ab_Usage::GetStack());
  CountingFile file;
  file.WriteNewlines(&ev, 40);
  EXPECT_EQ(file.writes, (std::vector<uint32_t>{16, 16, 8}));
  file.data.clear();
  // Both resets are needed: with pos left at 40, the next write would follow 40 zero bytes.
  file.pos = 0;
  ab_FilePrinter printer(&ev, ab_Usage::GetStack(), &file);
  ab_FileTracer tracer(&ev, ab_Usage::GetStack(), &file, &printer);
  tracer.SetDepth(3);
  tracer.WriteTraceIndent(&ev);
  EXPECT_EQ(file.data, "<indent . . . /> ");
  file.data.clear();
  file.pos = 0;
  // The indent has one dot for each level, so at depth 0 the tag stays but holds none.
  tracer.SetDepth(0);
  tracer.WriteTraceIndent(&ev);
  EXPECT_EQ(file.data, "<indent /> ");
  file.data.clear();
  file.pos = 0;
  // Each level of print depth is two spaces, so two pushes give four.
  printer.PushPrintDepth(&ev);
  printer.PushPrintDepth(&ev);
  printer.WritePrintIndent(&ev);
  EXPECT_EQ(file.data, "    ");
  tracer.CloseObject(&ev);
  printer.CloseObject(&ev);
  EXPECT_TRUE(ev.Good());
}

TEST(StdioFile, OpensFailsWithErrnoAndFreezesOnRead) {
  ab_Env ev(ab_Usage::GetStack());
  cvtest::TempDir tmp("abfile");
  std::string dir = tmp.path();
  std::string path = tmp / "ab-file.txt";
  {
    ab_StdioFile out(&ev, ab_Usage::GetStack(), path.c_str(), "w");
    ASSERT_TRUE(ev.Good());
    out.PutLine(&ev, "first");
    out.PutFormat(&ev, "%d-%s\n", 7, "x");
    // PutLine adds the line end: "first\n" is 6 bytes and "7-x\n" is 4.
    EXPECT_EQ(out.FileLength(&ev), 10u);
    // Closed before the path is opened again, so that the reader finds all ten bytes in the file.
    out.CloseObject(&ev);
  }
  ab_StdioFile in(&ev, ab_Usage::GetStack(), path.c_str(), "r");
  EXPECT_TRUE(in.IsFrozen());
  // Zeroed because FileRead adds no terminator: after the ten bytes read, the rest of buf ends the
  // string for the comparison.
  char buf[32] = {};
  EXPECT_EQ(in.FileRead(&ev, buf, sizeof buf), 10u);
  EXPECT_STREQ(buf, "first\n7-x\n");
  in.FileWrite(&ev, "y", 1);
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kFileFrozen);
  ev.ClearFaults();
  in.CloseObject(&ev);

  ab_StdioFile missing(&ev, ab_Usage::GetStack(), (dir + "/no/such/file").c_str(), "r");
  EXPECT_EQ(ev.ErrorCount(), 1u);
  AB_Fault fault;
  // The code alone would not tell an errno value from a model fault with the same number, so the
  // whole fault is fetched to check its space as well.
  ev.GetAllFaults(&fault, 1, nullptr);
  EXPECT_EQ(fault.sFault_Space, ab_Fault_kErrnoSpace);
  EXPECT_EQ(fault.sFault_Code, static_cast<uint32_t>(ENOENT));
  ev.ClearFaults();
  // An empty name is reported with the model's own fault code, unlike the missing file above,
  // which carries the system's errno.
  ab_StdioFile noName(&ev, ab_Usage::GetStack(), "", "r");
  EXPECT_EQ(ev.TopFaultCode(), ab_Fault_kNoFileName);
}

}  // namespace
