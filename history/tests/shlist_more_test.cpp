// Session history beyond pushing: what the window frame is told about back
// and forward, titles passed on to the global history, copies of entries
// and lists, bookmarks made from entries, and the security-status block.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "history/bmint.h"
#include "history/ghist.h"
#include "history/shentry.h"
#include "net/neturl.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "runtime/xp_list.h"

namespace {

// What the frame was told, in order; a told call answers `answer`.
std::vector<std::string> gTold;
// Both forward doubles return this: 0 stands for a frame that heard the call, -1 for one that did
// not. It is shared by the tests in this program, so a test that changes it must put 0 back.
int gForwardAnswer = 0;

}  // namespace

// The back doubles answer 0 whatever gForwardAnswer holds; the cases below vary only the answer to
// the forward call.
static int TestEnableBack(ViewContext*) {
  gTold.push_back("back+");
  return 0;
}
static int TestDisableBack(ViewContext*) {
  gTold.push_back("back-");
  return 0;
}
static int TestEnableForward(ViewContext*) {
  gTold.push_back("forward+");
  return gForwardAnswer;
}
static int TestDisableForward(ViewContext*) {
  gTold.push_back("forward-");
  return gForwardAnswer;
}

namespace {

// A view context with its own session history, set up on construction and freed on destruction.
// Construction already tells the frame "forward-" and "back-", so a test that checks gTold clears
// it after making a Window. Entries held only by the list die with the Window.
struct Window {
  ViewContext context{};
  explicit Window(uint8_t editor = 0) {
    context.isEditor = editor;
    SHL_InitList(&context);
  }
  ~Window() { SHL_FreeList(&context); }
  // Makes an entry from a temporary URL record and pushes it as the current one. The list takes
  // the entry over, so callers use the returned pointer but do not release it. With postFile the
  // visit becomes a POST whose data is a file.
  HistoryEntry* Visit(const char* address, const char* title = nullptr, const char* postFile = nullptr) {
    URLRecord* r = NET_AllocURLRecord(address, 0);
    if (!r) return nullptr;
    if (postFile) {
      // With postDataIsFile set, postData holds the path and not the contents, so the length is
      // that of the path text.
      r->postData = strdup(postFile);
      r->postDataLength = static_cast<int32_t>(strlen(postFile));
      r->postDataIsFile = 1;
      r->method = URL_POST;
    }
    HistoryEntry* e = SHL_EntryFromURL(&context, r, title);
    NET_ReleaseURLRecord(r);
    SHL_PushEntry(&context, e);
    return e;
  }
};

// mkstemp fills in the X's in place and creates the file. The descriptor is closed at once because
// the tests only ask whether the path still exists.
std::string TempFile() {
  char path[] = "/tmp/shlcopyXXXXXX";
  int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  return path;
}

TEST(Navigation, ForwardIsToldFirstAndBackOnlyWhenHeard) {
  struct Case {
    int forwardAnswer;
    int pushes;
    int backs;  // steps back after the pushes
    std::vector<std::string> told;
  };
  const Case cases[] = {
      {0, 1, 0, {"forward-", "back-"}}, {0, 2, 0, {"forward-", "back+"}}, {0, 2, 1, {"forward+", "back-"}},
      {0, 3, 1, {"forward+", "back+"}}, {-1, 2, 0, {"forward-"}},  // the frame did not hear: back is not told
      {-1, 2, 1, {"forward+"}},
  };
  for (const Case& c : cases) {
    gForwardAnswer = c.forwardAnswer;
    Window w;
    // The addresses must differ, because visiting the current address again counts as a reload and
    // adds no entry.
    for (int i = 0; i < c.pushes; ++i) w.Visit(("http://h/" + std::to_string(i)).c_str());
    // currentIndex counts from 1. In the case {0, 3, 1} three pushes leave it at 3 and one step
    // back makes it 2, with an entry on either side, hence "forward+" and "back+".
    SHL_SetCurrentIndex(&w.context.history, w.context.history.currentIndex - c.backs);
    // Drops what the constructor and the pushes reported, so that only the explicit update is
    // compared.
    gTold.clear();
    SHL_UpdateNavigation(&w.context);
    EXPECT_EQ(gTold, c.told) << c.forwardAnswer << " " << c.pushes << " " << c.backs;
  }
  gForwardAnswer = 0;
}

TEST(Navigation, PushesAndNewListsTellTheFrame) {
  gTold.clear();
  Window w;
  EXPECT_EQ(gTold, (std::vector<std::string>{"forward-", "back-"}));
  w.Visit("http://h/a");
  gTold.clear();
  w.Visit("http://h/b");
  EXPECT_EQ(gTold, (std::vector<std::string>{"forward-", "back+"}));
  gTold.clear();
  w.Visit("http://h/b");  // a reload adds nothing and tells nothing
  EXPECT_TRUE(gTold.empty());
}

TEST(Navigation, FrameCellTellsItsParentFirst) {
  ViewContext parent{};
  SHL_InitList(&parent);
  Window cell;
  cell.context.isGridCell = 1;
  cell.context.gridParent = &parent;
  gTold.clear();
  // Both lists are empty, so each context yields the pair "forward-", "back-", and one update of
  // the cell makes four calls.
  SHL_UpdateNavigation(&cell.context);
  EXPECT_EQ(gTold, (std::vector<std::string>{"forward-", "back-", "forward-", "back-"}));
  SHL_FreeList(&parent);
}

TEST(Titles, CurrentTitleGoesToTheGlobalHistory) {
  cvtest::TempDir dir("titles");
  XP_SetProfileDirectory(dir.path().c_str());
  GH_Close();
  GH_SetExpiration(86400);
  GH_OpenStore();
  Window w;
  w.Visit("http://h/doc");
  URLRecord* r = NET_AllocURLRecord("http://h/doc", 0);
  ASSERT_NE(r, nullptr);
  // The visit is recorded before the title is set, so the global history already has a row for
  // this address that can receive it.
  GH_RecordVisit(r);
  NET_ReleaseURLRecord(r);
  SHL_SetCurrentTitle(&w.context.history, "A page");
  EXPECT_STREQ(SHL_EntryTitle(SHL_CurrentEntry(&w.context.history)), "A page");
  GH_ViewList* view = GH_NewViewList(1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(view, nullptr);
  int32_t row = GH_ViewFindRow(view, "http://h/doc");
  ASSERT_GE(row, 0);
  EXPECT_STREQ(GH_ViewRow(view, row)->title, "A page");
  GH_FreeViewList(view, true);
  ViewHistory empty{};
  SHL_SetCurrentTitle(&empty, "nowhere");  // no current entry: nothing to pass on
  // Closes the store while its directory still exists: dir is declared first and therefore
  // destroyed last.
  GH_Close();
}

TEST(Copies, ListLeavesOutTheEditorsUnsavedDocumentsFirstEntryCurrent) {
  for (uint8_t editor : {0, 1}) {
    Window source(editor);
    // An arbitrary limit, set only to show that the copy takes over the source's maxLength.
    source.context.history.maxLength = 7;
    source.Visit("http://h/a", "A");
    source.Visit("about:editfilenew");  // pushed as file:///Untitled
    source.Visit("http://h/b", "B");
    Window copy;
    SHL_CopyList(&copy.context, &source.context);
    std::vector<std::string> addresses;
    // Offsets count from 0 and a null entry ends the walk, whereas currentIndex counts from 1: the
    // 1 expected below is the entry at offset 0.
    for (int32_t i = 0; HistoryEntry* e = SHL_EntryAtOffset(&copy.context.history, i); ++i)
      addresses.push_back(SHL_EntryAddress(e));
    std::vector<std::string> expected = editor
                                            ? std::vector<std::string>{"http://h/a", "http://h/b"}
                                            : std::vector<std::string>{"http://h/a", "file:///Untitled", "http://h/b"};
    EXPECT_EQ(addresses, expected);
    EXPECT_EQ(copy.context.history.currentIndex, 1);
    EXPECT_STREQ(SHL_EntryAddress(SHL_CurrentEntry(&copy.context.history)), "http://h/a");
    EXPECT_EQ(copy.context.history.maxLength, 7);
    EXPECT_EQ(XP_ListLength(SHL_EntryList(&copy.context.history)), static_cast<int>(expected.size()));
    // Copies, not the same entries.
    EXPECT_NE(SHL_EntryAtOffset(&copy.context.history, 0), SHL_EntryAtOffset(&source.context.history, 0));
  }
}

TEST(Copies, PostFileOutlivesTheCopyAndGoesWithTheLastHolder) {
  for (bool copyFirst : {true, false}) {
    std::string path = TempFile();
    // Declared outside the block so that the copy can outlive the window and its list.
    HistoryEntry* copy = nullptr;
    {
      Window w;
      HistoryEntry* e = w.Visit("http://h/form", "Form", path.c_str());
      ASSERT_NE(e, nullptr);
      copy = SHL_CopyEntry(e);
      ASSERT_NE(copy, nullptr);
      EXPECT_NE(copy->uniqueId, e->uniqueId);
      EXPECT_STREQ(copy->postData, path.c_str());
      EXPECT_EQ(copy->savedForms, nullptr);
      if (copyFirst) {
        SHL_ReleaseEntry(nullptr, copy);
        copy = nullptr;
        EXPECT_EQ(access(path.c_str(), F_OK), 0) << "the copy's release took the original's file";
      }
    }
    // The window is gone here and its list has let go of the original. If the copy was released
    // earlier, the list was the last holder; otherwise the release below is the one that must
    // delete the file.
    if (!copyFirst) {
      EXPECT_EQ(access(path.c_str(), F_OK), 0) << "the list's release took the copy's file";
      SHL_ReleaseEntry(nullptr, copy);
    }
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "the last holder left the file behind";
    unlink(path.c_str());
  }
}

TEST(Bookmarks, NamedByTitleOrShortenedAddressNoneWithPostData) {
  struct Case {
    const char* address;
    const char* title;
    const char* name;  // null: no bookmark
  };
  const Case cases[] = {
      {"http://h/page.html", "The page", "The page"},
      {"http://h/page.html", "", "h/page.html"},
      {"news:comp.lang", nullptr, "comp.lang"},
      {"file:/tmp/x", nullptr, "tmp/x"},
      {"http://www.example.com/a/very/long/path/to/some/document.html", nullptr, "www.example.c...document.html"},
  };
  Window w;
  for (const Case& c : cases) {
    HistoryEntry* e = w.Visit(c.address, c.title);
    ASSERT_NE(e, nullptr);
    BMK_Node* link = SHL_EntryAsBookmark(e);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->name, c.name);
    EXPECT_EQ(link->address, c.address);
    EXPECT_LE(link->name.size(), c.title && *c.title ? 100u : 30u);
    BMK_FreeEntry(link);
    // The first two cases share an address; without a page in between, the second visit would be a
    // reload and add no entry.
    w.Visit("http://h/between");
  }
  std::string path = TempFile();
  HistoryEntry* posted = w.Visit("http://h/post", "Posted", path.c_str());
  EXPECT_EQ(SHL_EntryAsBookmark(posted), nullptr);
  EXPECT_EQ(SHL_EntryAsBookmark(nullptr), nullptr);
}

TEST(Entries, StatusBlockIsCopiedByItsOwnLength) {
  Window w;
  URLRecord* r = NET_AllocURLRecord("https://h/", 0);
  ASSERT_NE(r, nullptr);
  // 6 bytes by its length word, in a larger allocation: the copy stops at 6.
  const uint16_t length = 6;
  // The length word counts itself: 2 bytes for the word and 4 for "abcd" make 6. The other 58
  // bytes get a filler that is not part of the block.
  r->securityInfo = static_cast<uint8_t*>(calloc(1, 64));
  memcpy(r->securityInfo, &length, sizeof length);
  memcpy(r->securityInfo + 2, "abcd", 4);
  memset(r->securityInfo + 6, 0x5a, 58);
  r->pageServicesAddress = strdup("http://h/services");
  HistoryEntry* e = SHL_EntryFromURL(&w.context, r, "secure");
  NET_ReleaseURLRecord(r);
  SHL_PushEntry(&w.context, e);
  ASSERT_NE(e->securityBlob, nullptr);
  EXPECT_EQ(memcmp(e->securityBlob + 2, "abcd", 4), 0);
  EXPECT_TRUE(SHL_HasPageServices(&w.context));
  EXPECT_STREQ(SHL_PageServicesAddress(&w.context), "http://h/services");

  URLRecord* again = SHL_URLFromEntry(&w.context, e);
  ASSERT_NE(again, nullptr);
  ASSERT_NE(again->securityInfo, nullptr);
  // The record gets a block of its own, so releasing it leaves the entry's block intact for the
  // copy made next.
  EXPECT_NE(again->securityInfo, e->securityBlob);
  EXPECT_EQ(memcmp(again->securityInfo, e->securityBlob, length), 0);
  NET_ReleaseURLRecord(again);

  HistoryEntry* copy = SHL_CopyEntry(e);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(memcmp(copy->securityBlob, e->securityBlob, length), 0);
  SHL_ReleaseEntry(nullptr, copy);

  // A block shorter than its own length word is not copied.
  URLRecord* bad = NET_AllocURLRecord("https://h/bad", 0);
  ASSERT_NE(bad, nullptr);
  // calloc leaves the length word at 0, less than the 2 bytes the word itself takes, so the entry
  // ends up without a block.
  bad->securityInfo = static_cast<uint8_t*>(calloc(1, 2));
  HistoryEntry* badEntry = SHL_EntryFromURL(&w.context, bad, nullptr);
  NET_ReleaseURLRecord(bad);
  ASSERT_NE(badEntry, nullptr);
  EXPECT_EQ(badEntry->securityBlob, nullptr);
  // This entry was never pushed, so no list owns it and the test must release it.
  SHL_ReleaseEntry(nullptr, badEntry);

  w.Visit("http://h/plain");
  // Page services follow the current entry: the secure page, still at offset 0, has an address for
  // them, but the plain page now current does not. With two entries, offsets 2 and -1 fall outside
  // the list and give null.
  EXPECT_FALSE(SHL_HasPageServices(&w.context));
  EXPECT_EQ(SHL_EntryAtOffset(&w.context.history, 0), e);
  EXPECT_EQ(SHL_EntryAtOffset(&w.context.history, 2), nullptr);
  EXPECT_EQ(SHL_EntryAtOffset(&w.context.history, -1), nullptr);
}

}  // namespace

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    // Slots not assigned here stay null because of the empty initializer.
    FE_WindowOps ops = {};
    ops.enableBack = TestEnableBack;
    ops.disableBack = TestDisableBack;
    ops.enableForward = TestEnableForward;
    ops.disableForward = TestDisableForward;
    FE_InstallWindowOps(ops);
  }
});
