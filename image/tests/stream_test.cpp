// Decode and view streams: error pages, refused types, the image document
// page, looping animations.
#include <gtest/gtest.h>
#include "image/tests/imgharness.h"

#include "runtime/viewcontext.h"
#include "runtime/xp_str.h"

// Collects the titles set for a window; the view stream test reads it.
extern std::vector<std::string> gTitles;

using namespace imgtest;

namespace {

const std::vector<uint8_t> kPalette = {0, 0, 0, 255, 255, 255};

// A 2x2 checkerboard of black and white. Tests that expect a single pass leave loops at -1; other
// values are the loop count written into the file.
std::vector<uint8_t> Gif(int loops = -1, int frames = 1) {
  GifFrame f;
  f.width = 2;
  f.height = 2;
  f.indices = {0, 1, 1, 0};
  return EncodeGIF(2, 2, kPalette, std::vector<GifFrame>(frames, f), loops);
}

// Copies the text without its terminating zero, so a put-block sees just the characters.
std::vector<uint8_t> Bytes(const char* text) { return std::vector<uint8_t>(text, text + strlen(text)); }

class Streams : public ImageTest {};

TEST_F(Streams, ErrorPageSentAsAnImage) {
  IMG_DisplayGroup* g = Group();
  std::vector<Message> log;
  IMG_ImageRequest* r = Request("http://h/missing.gif", g, &log);
  IMG_ImageContainer* c = r->container;
  // The type guess says GIF, but the bytes hold "Not Found" near the start. The content overrules
  // the guess, so the observer hears only the not-found message and no image messages.
  Feed(c, Bytes("<HTML><TITLE>404 Not Found</TITLE><BODY>The page is gone.</BODY></HTML>"), 1);
  EXPECT_EQ(c->state, IMG_StateNotFound);
  ASSERT_EQ(Numbers(log), (std::vector<int32_t>{12}));
  EXPECT_EQ(log[0].data.iconNumber, 18);
}

TEST_F(Streams, XbmTextUnderAPngGuessIsRefused) {
  IMG_DisplayGroup* g = Group();
  std::vector<Message> log;
  IMG_ImageRequest* r = Request("http://h/fake.png", g, &log);
  IMG_ImageContainer* c = r->container;
  // With a PNG guess the text is not taken for an XBM, so the bytes go to the PNG decoder, which
  // rejects them.
  EXPECT_EQ(Feed(c, Bytes("#define x_width 8\n#define x_height 1\n{0x01};\n"), 5), IMG_BAD_DATA);
  EXPECT_EQ(c->state, IMG_StateFailed);
  EXPECT_EQ(Numbers(log), (std::vector<int32_t>{14}));
}

TEST_F(Streams, WriteReadyIsSmallUntilTheSizeIsKnown) {
  IMG_DisplayGroup* g = Group();
  IMG_ImageRequest* r = Request("http://h/wr.gif", g, nullptr);
  // The stream is made by hand rather than through Feed so that its write-ready answer can be read
  // on both sides of a write.
  NetStream* s = IMG_NewDecodeStream(2, 1, r->container->loadRecord);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->isWriteReady(s->data), 128u);
  std::vector<uint8_t> gif = Gif();
  s->putBlock(s->data, reinterpret_cast<const char*>(gif.data()), static_cast<int32_t>(gif.size()));
  EXPECT_EQ(s->isWriteReady(s->data), 2048u);
  s->complete(s->data);
  // Completing ends the decoding but leaves the stream structure to the caller, who frees it after
  // the last call.
  free(s);
}

// The count gives the repeats after the first showing, so 2 means 1 + 2 = 3 passes, each ending
// with its own message 7.
TEST_F(Streams, LoopCountTwoPlaysThreePasses) {
  IMG_DisplayGroup* g = Group();
  std::vector<Message> log;
  IMG_ImageRequest* r = Request("http://h/loop.gif", g, &log);
  IMG_ImageContainer* c = r->container;
  std::vector<uint8_t> gif = Gif(2);
  int passes = 0;
  // The limit of 5 ends the test with a wrong pass count, not a hang, if the container never
  // completes.
  for (int i = 0; i < 5 && c->state != IMG_StateComplete; i++) {
    // Each further pass is a new load of the same address, started by the library once the timers
    // have run. Feeding without one would hide a missing restart.
    ASSERT_FALSE(Loads().empty());
    Feed(c, gif, 1);
    RunTimers();
    passes++;
  }
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(c->state, IMG_StateComplete);
  auto n = Numbers(log);
  EXPECT_EQ(std::count(n.begin(), n.end(), 7), 3);
  EXPECT_EQ(g->loopingCount, 0);
  EXPECT_EQ(g->loadingCount, 0);
  EXPECT_TRUE(Loads().empty());
}

TEST_F(Streams, LoopCountZeroLoopsUntilReleased) {
  IMG_DisplayGroup* g = Group();
  IMG_ImageRequest* r = Request("http://h/forever.gif", g, nullptr);
  IMG_ImageContainer* c = r->container;
  for (int i = 0; i < 4; i++) {
    ASSERT_EQ(Loads().size(), 1u);
    Feed(c, Gif(0), 1);
    RunTimers();
  }
  // Still -1 after four passes: an endless loop is not counted down.
  EXPECT_EQ(c->loopsLeft, -1);
  EXPECT_TRUE(c->looping);
  EXPECT_EQ(g->loopingCount, 1);
  IMG_ReleaseImageRequest(r);
  // Only the group is looked at after the release, because the container of a released animation
  // is destroyed.
  EXPECT_EQ(g->loopingCount, 0);
}

// Parts of a multipart response: the stream's last word says whether
// another part follows; between parts the container waits in state 6.
TEST_F(Streams, MultipartPartsWaitForTheNextPart) {
  IMG_DisplayGroup* g = Group();
  std::vector<Message> log;
  IMG_ImageRequest* r = Request("http://h/push.gif", g, &log);
  IMG_ImageContainer* c = r->container;
  URLRecord* record = c->loadRecord;
  ASSERT_NE(record, nullptr);
  // The record serves three streams and the final exit, so the test holds a reference of its own
  // until the end.
  NET_RetainURLRecord(record);
  std::vector<uint8_t> gif = Gif();
  for (int part = 0; part < 3; part++) {
    NetStream* s = IMG_NewDecodeStream(2, 1, record);
    ASSERT_NE(s, nullptr) << part;
    ASSERT_GE(s->putBlock(s->data, reinterpret_cast<const char*>(gif.data()), static_cast<int32_t>(gif.size())), 0);
    // Has to be set before complete, which ends the part and picks the next state from it. Parts 0
    // and 1 announce a successor, part 2 does not.
    s->morePartsFollow = part < 2 ? 1 : 0;
    s->complete(s->data);
    free(s);
    RunTimers();
    EXPECT_EQ(c->state, part < 2 ? IMG_StateNextPart : IMG_StateComplete) << part;
  }
  // Three parts end at 2, since the first one is number 0.
  EXPECT_EQ(c->partCount, 2);
  // The test runs the exit itself, so the recorded load is taken off the list first. Erasing
  // invalidates the iterator, hence the break right after it.
  for (auto it = Loads().begin(); it != Loads().end(); ++it)
    if (it->record == record) {
      Loads().erase(it);
      break;
    }
  IMG_LoadExit(record, 0, nullptr);
  NET_ReleaseURLRecord(record);
}

// The HTML stream of an image document.
std::string gPage;
// Returning the full length tells the writer that everything was taken. The text gathers in a
// global, so a test that compares the page clears it first.
int PagePut(void*, const char* bytes, int32_t length) {
  gPage.append(bytes, length);
  return length;
}
void PageComplete(void*) {}
void PageAbort(void*, int) {}
NetStream* PageConverter(OutputFormat, void*, URLRecord*, ViewContext* context) {
  return NET_MakeStream("page", PagePut, PageComplete, PageAbort, nullptr, nullptr, context);
}

TEST_F(Streams, ViewStreamSharesTheLoadAndEscapesTheAddress) {
  // The converter is registered for the same format number, 7, that the view stream is asked for,
  // which is how the view finds it for its page.
  ASSERT_EQ(NET_AddContentConverter("text/html", 7, nullptr, PageConverter), 0);
  ViewContext context{};
  IMG_DisplayGroup* g = Group();
  context.imageGroup = g;
  // The quote and angle brackets would end the IMG tag and open a script if they reached the page
  // unescaped.
  const char* address = "http://h/x\"><script>alert(1)</script>.gif";
  URLRecord* record = NET_AllocURLRecord(address, 0);
  // A heap copy, because the record's type string may be freed and replaced while the view is set
  // up.
  record->contentType = strdup("image/gif");
  gPage.clear();
  NetStream* s = IMG_ViewImageStream(7, 0, record, &context);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(record->contentType, "image/gif");
  EXPECT_TRUE(record->imageDocument);  // layout leaves the progress to the image library
  // The opening of the page is written before the first image byte, so layout can ask for the
  // image while its data is still to come.
  EXPECT_EQ(gPage, "<HTML><IMG SRC=\"http://h/x&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;.gif\">");
  // The image's bytes arrive through the view stream itself, so no load of its own is started.
  EXPECT_TRUE(Loads().empty());

  // The page's own IMG (the address as layout decodes it) joins the container.
  std::vector<Message> layoutLog;
  IMG_ImageRequest* layoutRequest = Request(address, g, &layoutLog);
  ASSERT_NE(layoutRequest->container, nullptr);
  EXPECT_STREQ(layoutRequest->container->url, address);
  EXPECT_TRUE(IMG_URLHasRequests(record));

  std::vector<uint8_t> gif = Gif();
  // The write returns the full length, so the image data was consumed whole.
  EXPECT_EQ(s->putBlock(s->data, reinterpret_cast<const char*>(gif.data()), static_cast<int32_t>(gif.size())),
            static_cast<int>(gif.size()));
  s->complete(s->data);
  free(s);
  RunTimers();
  ASSERT_EQ(gTitles.size(), 1u);
  // The title carries the decoded type and size, so it can only be set after the image header was
  // read.
  EXPECT_EQ(gTitles[0], "GIF image 2x2 pixels");
  EXPECT_EQ(layoutRequest->container->state, IMG_StateComplete);
  auto n = Numbers(layoutLog);
  EXPECT_EQ(std::count(n.begin(), n.end(), 1), 0);  // only view requests hear 1
  EXPECT_EQ(n.back(), 7);
  // The registry is shared by the whole program, so it is emptied before the next test registers
  // another converter.
  NET_FreeConverterRegistry();
  NET_ReleaseURLRecord(record);
}

// The page's converter may put a type of its own into the record, as the
// charset converter does: the view frees that one once (not its own
// again) and gives the record back its image type.
NetStream* RetypingConverter(OutputFormat format, void* data, URLRecord* record, ViewContext* context) {
  // Replaces the type before the page stream exists, so the view finds a string in the record that
  // it did not put there.
  XP_StrReplaceCopy(&record->contentType, "internal/parser");
  return PageConverter(format, data, record, context);
}

TEST_F(Streams, ViewStreamSurvivesAConverterThatRetypesTheRecord) {
  ASSERT_EQ(NET_AddContentConverter("text/html", 7, nullptr, RetypingConverter), 0);
  ViewContext context{};
  context.imageGroup = Group();
  URLRecord* record = NET_AllocURLRecord("http://h/retyped.gif", 0);
  record->contentType = strdup("image/gif");
  gPage.clear();
  NetStream* s = IMG_ViewImageStream(7, 0, record, &context);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(record->contentType, "image/gif");
  // A search that may match only at position 0, in other words a test that the page starts with
  // this tag.
  EXPECT_EQ(gPage.rfind("<HTML>", 0), 0u);
  // Ends the view by its abort path with no image data written; the caller still frees the stream
  // structure.
  s->abort(s->data, -1);
  free(s);
  RunTimers();
  NET_FreeConverterRegistry();
  NET_ReleaseURLRecord(record);
}

TEST_F(Streams, ViewOfAnImageAlreadyCachedFailsThePlaceholder) {
  ASSERT_EQ(NET_AddContentConverter("text/html", 7, nullptr, PageConverter), 0);
  ViewContext context{};
  IMG_DisplayGroup* g = Group();
  context.imageGroup = g;
  // Completes the image first, so the view meets a finished container with nothing left to decode.
  Decode("http://h/cached.gif", g, Gif(), 1);
  URLRecord* record = NET_AllocURLRecord("http://h/cached.gif", 0);
  record->contentType = strdup("image/gif");
  NetStream* s = IMG_ViewImageStream(7, 0, record, &context);
  ASSERT_NE(s, nullptr);
  // The stream accepts any amount so that the loader goes on to write, and that write then returns
  // the interrupted status which ends the transfer.
  EXPECT_EQ(s->isWriteReady(s->data), 0x7FFFFFFFu);
  EXPECT_EQ(s->putBlock(s->data, "GIF89a", 6), IMG_INTERRUPTED);
  free(s);
  NET_FreeConverterRegistry();
  NET_ReleaseURLRecord(record);
}

}  // namespace

namespace {

TEST_F(Streams, CachePageCountsAndEscapes) {
  ASSERT_EQ(NET_AddContentConverter("text/html", 7, nullptr, PageConverter), 0);
  URLRecord* record = NET_AllocURLRecord("about:image-cache", 0);
  gPage.clear();
  // The added bit 0x40 must not keep the converter registered under plain 7 from being found.
  EXPECT_EQ(IMG_CacheInfoPage(7 | 0x40, record, nullptr), 1);
  EXPECT_STREQ(record->contentType, "text/html");
  EXPECT_NE(gPage.find("<TITLE>Information about the Corvanis image cache</TITLE>\n"), std::string::npos);
  // The cache is empty here, so the average has no images to divide by and must come out as 0.
  EXPECT_NE(gPage.find("<b>Average cached image size:</b></TD>\n<TD>0</TD>"), std::string::npos);

  Decode("http://h/\"q\"<b>.gif", Group(), Gif(), 1);
  NET_ReleaseURLRecord(record);
  // The suffix asks for the long form, which adds details of each image such as its colormap.
  record = NET_AllocURLRecord("about:image-cache?LONG", 0);
  gPage.clear();
  IMG_CacheInfoPage(7, record, nullptr);
  // The two places escape differently. Inside the quoted HREF the quotes become %22 and the
  // brackets stay, while in the link text the brackets become entities and the quotes stay.
  EXPECT_NE(gPage.find("HREF=\"about:http://h/%22q%22<b>.gif\">http://h/\"q\"&lt;b&gt;.gif</A>"), std::string::npos);
  EXPECT_NE(gPage.find("Number of images in cache:</b></TD>\n<TD>1</TD>"), std::string::npos);
  EXPECT_NE(gPage.find("Colormap:"), std::string::npos);  // the long form
  NET_FreeConverterRegistry();
  NET_ReleaseURLRecord(record);
}

}  // namespace
