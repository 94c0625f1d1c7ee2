// The charset stream in front of the parser, with a recording sink.
#include <gtest/gtest.h>
#include "charset/tests/support/fe_doubles.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "charset/cscjk.h"
#include "charset/csstream.h"

namespace {

// Keeps each delivery as a separate entry, because the tests check where the blocks are cut as
// well as their bytes.
struct Recorder {
  std::vector<std::string> blocks;
  bool completed = false;
  int aborted = 0;
  bool released = false;
};

int Put(void* d, const char* b, int32_t n) {
  // Copies exactly n bytes, so NULs are kept and the sender may reuse its buffer afterwards.
  static_cast<Recorder*>(d)->blocks.emplace_back(b, n);
  return 0;
}
void Complete(void* d) { static_cast<Recorder*>(d)->completed = true; }
void Abort(void* d, int status) { static_cast<Recorder*>(d)->aborted = status; }
unsigned Ready(void*) { return 4096; }
void Release(void* owner) { static_cast<Recorder*>(owner)->released = true; }

class StreamTest : public ::testing::Test {
 protected:
  ViewContext ctx{};
  Recorder rec;
  void TearDown() override { std::free(ctx.charset.headerCharsetText); }  // the context owns it
  CharsetStreamData* Open(const char* header) {
    CharsetStreamData* d = I18N_NewCharsetStream(&ctx, header);
    // The first &rec is what the callbacks receive, the last is the owner given to Release. Each
    // test ends its stream with Complete or Abort and does not dispose of it in any other way.
    I18N_CharsetStreamSetNext(d, I18N_StreamSink{&rec, Ready, Put, Complete, Abort, Release, &rec});
    return d;
  }
  // Takes the block by value, so the stream gets a writable copy that it may convert in place.
  int Feed(CharsetStreamData* d, std::string block) {
    return I18N_CharsetStreamPut(d, block.data(), static_cast<int32_t>(block.size()));
  }
};

TEST_F(StreamTest, ShiftJisLeadByteWaitsForTheNextBlock) {
  CharsetStreamData* d = Open("Shift_JIS");
  EXPECT_EQ(ctx.charset.docCharset, 260);
  EXPECT_EQ(ctx.charset.displayCharset, 261);
  EXPECT_EQ(I18N_CharsetStreamWriteReady(d), 4096u);
  Feed(d, "a\x82");
  Feed(d,
       "\xA0"
       "b\x82");
  I18N_CharsetStreamComplete(d);
  // The first 82 is held back and joins A0 from the second block, giving A4 A2. The second 82
  // never gets a partner and comes out as a third block on completion.
  ASSERT_EQ(rec.blocks.size(), 3u);
  EXPECT_EQ(rec.blocks[0], "a");
  EXPECT_EQ(rec.blocks[1],
            "\xA4\xA2"
            "b");
  EXPECT_EQ(rec.blocks[2], "\x82");  // held at the end: passed on unconverted
  EXPECT_TRUE(rec.completed);
  EXPECT_TRUE(rec.released);
}

TEST_F(StreamTest, Latin1ShownAsLatin1ConvertsInPlace) {
  CharsetStreamData* d = Open("iso-8859-1");
  Feed(d, "\x93\x94\x96\xE9");
  I18N_CharsetStreamAbort(d, -201);
  EXPECT_EQ(rec.blocks.at(0),
            "?"
            "?-\xE9");
  EXPECT_EQ(rec.aborted, -201);
}

TEST_F(StreamTest, PlaintextBlockPassesAndTheNextIsSniffed) {
  g_testDefaultDocCharset = 2;
  CharsetStreamData* d = Open(nullptr);
  Feed(d, "<plaintext>");
  // The first block has gone through without settling a charset, so the meta tag in the next one
  // can still do so.
  EXPECT_EQ(ctx.charset.docCharset, 0);
  Feed(d, "<html><head><meta charset=\"euc-jp\"></head>\xA4\xA2");
  EXPECT_EQ(ctx.charset.docCharset, 261);
  EXPECT_EQ(ctx.charset.displayCharset, 261);
  I18N_CharsetStreamComplete(d);
  EXPECT_EQ(rec.blocks.at(0), "<plaintext>");
  EXPECT_NE(rec.blocks.at(1).find("\xA4\xA2"), std::string::npos);
}

TEST_F(StreamTest, MetaUsAsciiPassesEverythingThrough) {
  CharsetStreamData* d = Open(nullptr);
  Feed(d, "<html><head><meta charset=us-ascii></head>\x93");
  // The us-ascii tag has already settled the matter: this second tag is not acted on, and the
  // bytes stay unconverted.
  Feed(d, "<meta charset=\"koi8-r\">\x93\xE1");
  I18N_CharsetStreamComplete(d);
  EXPECT_EQ(rec.blocks.at(1), "<meta charset=\"koi8-r\">\x93\xE1");
  EXPECT_EQ(ctx.charset.docCharset, 0);
}

TEST_F(StreamTest, ByteOrderSignatureMakesUcs2) {
  CharsetStreamData* d = Open(nullptr);
  // The explicit length is needed because the text contains a NUL. FF FE selects the byte order
  // and is not passed on; the next block has no signature and is read in the same order.
  Feed(d, std::string("\xFF\xFE\x41\x00", 4));
  Feed(d, std::string("\xE9\x00", 2));
  I18N_CharsetStreamComplete(d);
  EXPECT_EQ(ctx.charset.docCharset, 819);
  EXPECT_EQ(ctx.charset.displayCharset, 290);
  EXPECT_EQ(rec.blocks.at(0), "A");
  EXPECT_EQ(rec.blocks.at(1), "\xC3\xA9");
}

TEST_F(StreamTest, NothingFoundUsesTheDefault) {
  g_testDefaultDocCharset = 2308;  // Shift_JIS, detected
  CharsetStreamData* d = Open(nullptr);
  Feed(d, "plain text, long enough to sniff ");
  Feed(d, "\x82\xA0");
  I18N_CharsetStreamComplete(d);
  // Put back because the other tests share this global.
  g_testDefaultDocCharset = 2;
  // The 0x800 flag of the default, 2308 = 260 + 0x800, stays in the document charset, and the text
  // is still read as Shift_JIS.
  EXPECT_EQ(ctx.charset.docCharset, 260 | 0x800);
  EXPECT_EQ(rec.blocks.at(1), "\xA4\xA2");
}

}  // namespace
