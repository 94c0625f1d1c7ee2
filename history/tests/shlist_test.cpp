// Session history: pushing (reloads, replacements, limits, windows that
// keep one document), requests made from entries, and releasing entries.
#include <gtest/gtest.h>
#include "runtime/frontend/tests/fetest.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "history/ghist.h"
#include "history/shentry.h"
#include "layout/layout.h"
#include "net/neturl.h"
#include "runtime/viewcontext.h"

namespace {

// Runs the session history list on a zeroed ViewContext with hand-made requests, so nothing is
// loaded. Window sets the list up and frees it in its destructor. Visit takes one address through
// the whole path, from request to entry to push, and Addresses reads the list back for comparison.
// The tests check that list, the entry count and the current index after each step. Those about
// post data use real temporary files, because whether the file still exists shows when an entry
// was released.
struct Window {
  ViewContext context{};
  explicit Window(uint32_t type = 0) {
    context.type = type;
    SHL_InitList(&context);
  }
  ~Window() { SHL_FreeList(&context); }

  // The result is the entry handed to the list, which need not be the one the list kept: a reload
  // adds nothing, and a replacement updates the old entry. Null means the request could not be
  // made and nothing was pushed.
  HistoryEntry* Visit(const std::string& address, const char* post = nullptr, int32_t replace = 0) {
    URLRecord* r = NET_AllocURLRecord(address.c_str(), 0);
    if (!r) return nullptr;
    if (post) {
      r->postData = strdup(post);
      // The terminating zero is not counted, so "q=1" has length 3.
      r->postDataLength = static_cast<int32_t>(strlen(post));
      r->method = URL_POST;
    }
    // Positions count from 1, and 0 asks for an ordinary push.
    r->historyReplacePosition = replace;
    HistoryEntry* e = SHL_EntryFromURL(&context, r, address.c_str());
    // The request goes before the push, so the entry has to hold by itself whatever it needs from
    // it.
    NET_ReleaseURLRecord(r);
    SHL_PushEntry(&context, e);
    return e;
  }
  std::vector<std::string> Addresses() {
    std::vector<std::string> out;
    // Entries are numbered from 1 up to and including entryCount. Each needs an address, as a
    // std::string cannot be built from null.
    for (int32_t i = 1; i <= context.history.entryCount; ++i)
      out.push_back(SHL_EntryAddress(SHL_EntryAtIndex(&context.history, i)));
    return out;
  }
  int32_t Index() const { return context.history.currentIndex; }
};

struct LimitCase {
  const char* value;  // ZQ_HISTORY_LIMIT, or null for unset
  int32_t limit;
};

class HistoryLimit : public testing::TestWithParam<LimitCase> {};

// One visit more than the limit pushes out exactly the first entry. With a limit of 3, visits 1 to
// 4 leave 2, 3 and 4, and the current index is 3.
TEST_P(HistoryLimit, OldestEntriesGoOnceTheLimitIsReached) {
  const LimitCase& c = GetParam();
  // Has to come before the Window, whose constructor is where the list picks up its limit.
  if (c.value) setenv("ZQ_HISTORY_LIMIT", c.value, 1);
  else unsetenv("ZQ_HISTORY_LIMIT");
  Window w;
  // Cleared at once so that the value cannot reach later tests. The limit checked next must
  // therefore already be stored in the list.
  unsetenv("ZQ_HISTORY_LIMIT");
  EXPECT_EQ(w.context.history.maxLength, c.limit);
  for (int i = 1; i <= c.limit + 1; ++i) w.Visit("http://h/" + std::to_string(i));
  EXPECT_EQ(w.context.history.entryCount, c.limit);
  EXPECT_EQ(w.Index(), c.limit);
  EXPECT_EQ(w.Addresses().front(), "http://h/2");
  EXPECT_EQ(SHL_EntryAddress(SHL_CurrentEntry(&w.context.history)), "http://h/" + std::to_string(c.limit + 1));
}

// Only "3" changes the limit. A number too small (2) or too large (40000), an empty value and one
// with trailing text (7x) all fall back to 50.
INSTANTIATE_TEST_SUITE_P(Values, HistoryLimit,
                         testing::Values(LimitCase{nullptr, 50}, LimitCase{"2", 50}, LimitCase{"40000", 50},
                                         LimitCase{"3", 3}, LimitCase{"", 50}, LimitCase{"7x", 50}),
                         [](const testing::TestParamInfo<LimitCase>& info) {
                           std::string name = info.param.value ? info.param.value : "unset";
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name. The cast matters because isalnum is undefined for
                           // negative char values.
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return "env_" + (name.empty() ? std::string("empty") : name);
                         });

TEST(SessionHistory, PushRules) {
  Window w;
  w.Visit("http://h/a");
  w.Visit("http://h/b");
  w.Visit("http://h/c");
  // Reloading the current document adds nothing; a POST result does.
  w.Visit("http://h/c");
  EXPECT_EQ(w.Addresses(), (std::vector<std::string>{"http://h/a", "http://h/b", "http://h/c"}));
  w.Visit("http://h/c", "q=1");
  EXPECT_EQ(w.context.history.entryCount, 4);
  // Two back, then a new document: the forward entries go.
  SHL_SetCurrentIndex(&w.context.history, 2);
  // Index 2 of 4 has neighbours on both sides.
  EXPECT_TRUE(SHL_CanGoBack(&w.context));
  EXPECT_TRUE(SHL_CanGoForward(&w.context));
  w.Visit("http://h/d");
  // The push happened at index 2, so both entries for c, the plain one and the POST result, are
  // gone and d is third.
  EXPECT_EQ(w.Addresses(), (std::vector<std::string>{"http://h/a", "http://h/b", "http://h/d"}));
  EXPECT_FALSE(SHL_CanGoForward(&w.context));
  // An empty address is dropped; the editor's new page gets a file name.
  w.Visit("");
  EXPECT_EQ(w.context.history.entryCount, 3);
  w.Visit("about:editfilenew");
  EXPECT_EQ(w.Addresses().back(), "file:///Untitled");
  // Visit passes the address as the last argument of SHL_EntryFromURL, yet this entry ends up
  // without a title.
  EXPECT_EQ(SHL_EntryTitle(SHL_CurrentEntry(&w.context.history)), nullptr);
}

TEST(SessionHistory, RequestFromAnEntryUpdatesItInPlace) {
  Window w;
  HistoryEntry* a = w.Visit("http://h/a");
  // The position goes to the current entry, so it must be set while a is still current. It comes
  // back below as docPosition.
  SHL_SetPosition(&w.context.history, 17);
  w.Visit("http://h/b");
  URLRecord* back = SHL_URLFromEntry(&w.context, a);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->address, "http://h/a");
  EXPECT_EQ(back->historyReplacePosition, 1);
  EXPECT_EQ(back->docPosition, 17);
  EXPECT_EQ(back->fromHistory, 1);
  HistoryEntry* again = SHL_EntryFromURL(&w.context, back, "a");
  NET_ReleaseURLRecord(back);
  // The push finds position 1 in the entry and updates a there. The index moves from 2 to 1 and b
  // stays as the forward entry, where an ordinary push would have added a third.
  SHL_PushEntry(&w.context, again);
  EXPECT_EQ(w.context.history.entryCount, 2);
  EXPECT_EQ(w.Index(), 1);
  EXPECT_EQ(SHL_CurrentEntry(&w.context.history), a);
  EXPECT_EQ(SHL_NextEntry(&w.context), SHL_EntryAtIndex(&w.context.history, 2));
  // A replace position naming another document is an ordinary push.
  w.Visit("http://h/z", nullptr, 2);
  // Position 2 held b, not z, so z is pushed after the current entry a, and b is dropped as a
  // forward entry.
  EXPECT_EQ(w.Addresses(), (std::vector<std::string>{"http://h/a", "http://h/z"}));
}

// The two addresses differ, so the second visit is no reload: it takes the first one's place.
TEST(SessionHistory, OtherWindowsKeepOneDocument) {
  Window mail(3);
  mail.Visit("mailbox:/a?id=1");
  mail.Visit("mailbox:/a?id=2");
  EXPECT_EQ(mail.Addresses(), (std::vector<std::string>{"mailbox:/a?id=2"}));
}

TEST(SessionHistory, LastReleaseDeletesThePostFileAndSavedStates) {
  char path[] = "/tmp/shlpostXXXXXX";
  // mkstemp writes the final name over the X characters, which is why path is a writable array.
  // Only the file's existence matters, so the descriptor is closed.
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    Window w;
    URLRecord* r = NET_AllocURLRecord("http://h/upload", 0);
    ASSERT_NE(r, nullptr);
    r->postData = strdup(path);
    r->postDataLength = static_cast<int32_t>(strlen(path));
    r->postDataIsFile = 1;
    HistoryEntry* e = SHL_EntryFromURL(&w.context, r, "");
    NET_ReleaseURLRecord(r);
    SHL_PushEntry(&w.context, e);
    // The three saved states go to the current entry, so they are set before the next visit makes
    // another one current.
    SHL_SetSavedForms(&w.context, LO_MakeFormValueList());
    SHL_SetSavedPlugins(&w.context, LO_MakeSavedObjectList());
    SHL_SetSavedFrames(&w.context, LO_MakeSavedFrameset());
    // Going elsewhere and back loads from the entry, which is then
    // updated in place: its file must outlive the entry made for the load.
    w.Visit("http://h/elsewhere");
    URLRecord* back = SHL_URLFromEntry(&w.context, e);
    ASSERT_NE(back, nullptr);
    HistoryEntry* again = SHL_EntryFromURL(&w.context, back, "");
    NET_ReleaseURLRecord(back);
    SHL_PushEntry(&w.context, again);
    ASSERT_EQ(SHL_CurrentEntry(&w.context.history), e);
    EXPECT_EQ(access(path, F_OK), 0);
    SHL_RetainEntry(e);  // a script object holds it too
    // The window's destructor frees the list again at the end of this block, so a second call has
    // to be harmless.
    SHL_FreeList(&w.context);
    EXPECT_EQ(access(path, F_OK), 0);
    // The last reference goes here, and only now may the file disappear.
    SHL_ReleaseEntry(nullptr, e);
  }
  EXPECT_NE(access(path, F_OK), 0);
  unlink(path);
}

// An entry marked for replacement takes the request of the load that
// replaces it: the post-data file it owned goes unless the new request
// names it too, and the file it takes is deleted once, with the entry.
TEST(SessionHistory, ReplacedEntryOwnsOnlyTheFileItNames) {
  enum Next { kOtherFile, kNoPost, kSameFile };
  for (Next next : {kOtherFile, kNoPost, kSameFile}) {
    SCOPED_TRACE(next);
    char first[] = "/tmp/shlpostXXXXXX";
    char second[] = "/tmp/shlpostXXXXXX";
    int fd = mkstemp(first);
    ASSERT_GE(fd, 0);
    close(fd);
    fd = mkstemp(second);
    ASSERT_GE(fd, 0);
    close(fd);
    {
      Window w;
      // Builds a request whose post data is the name of a file, or a plain request when file is
      // null. It returns null if no record could be made.
      auto post = [](const char* address, const char* file, int32_t replace) {
        URLRecord* r = NET_AllocURLRecord(address, 0);
        if (r && file) {
          r->postData = strdup(file);
          r->postDataLength = static_cast<int32_t>(strlen(file));
          r->postDataIsFile = 1;
          r->method = URL_POST;
        }
        if (r) r->historyReplacePosition = replace;
        return r;
      };
      URLRecord* r = post("http://h/form", first, 0);
      ASSERT_NE(r, nullptr);
      HistoryEntry* e = SHL_EntryFromURL(&w.context, r, "");
      NET_ReleaseURLRecord(r);
      SHL_PushEntry(&w.context, e);
      // Without this mark, the different address of the next request would make it an ordinary
      // push, even with replace position 1.
      e->replaceFlag = 1;
      r = post("http://h/result", next == kOtherFile ? second : next == kSameFile ? first : nullptr, 1);
      ASSERT_NE(r, nullptr);
      HistoryEntry* replacing = SHL_EntryFromURL(&w.context, r, "");
      NET_ReleaseURLRecord(r);
      SHL_PushEntry(&w.context, replacing);
      ASSERT_EQ(w.context.history.entryCount, 1);
      ASSERT_EQ(SHL_CurrentEntry(&w.context.history), e);
      EXPECT_STREQ(SHL_EntryAddress(e), "http://h/result");
      EXPECT_EQ(access(first, F_OK) == 0, next == kSameFile);
      // The second file exists in all three cases here: either the entry has taken it over or
      // nothing has touched it.
      EXPECT_EQ(access(second, F_OK), 0);
      EXPECT_EQ(e->postData == nullptr, next == kNoPost);
    }
    // By now the first file is gone in each case, deleted at the replacement or, for kSameFile,
    // with the entry.
    EXPECT_NE(access(first, F_OK), 0);
    EXPECT_EQ(access(second, F_OK) == 0, next != kOtherFile);
    unlink(first);
    unlink(second);
  }
}

TEST(SessionHistory, MissingListOrEntryDoesNothing) {
  // Never passed to SHL_InitList, so each call below meets a zeroed history.
  ViewContext bare{};
  EXPECT_EQ(SHL_CurrentEntry(&bare.history), nullptr);
  EXPECT_EQ(SHL_PreviousEntry(&bare), nullptr);
  EXPECT_EQ(SHL_URLFromEntry(&bare, nullptr), nullptr);
  SHL_SetSavedForms(&bare, LO_MakeFormValueList());  // nowhere to keep it: let go
  SHL_PushEntry(&bare, nullptr);
  SHL_FreeList(&bare);
}

// Layout's saved state is held only through what layout installed: without
// it nothing is held and each slot names itself.
TEST(SavedStateTable, WithoutLayoutNothingIsHeldAndEachSlotNamesItself) {
  // The table is shared by the whole process, so a copy is kept and installed again at the end for
  // the tests that follow.
  SHL_SavedStateOps saved = SHL_SavedState();
  SHL_ResetSavedStateOps();
  fetest::ExpectEveryCaseMissing(
      "history/shlist.cpp", {
                                {"LO_HoldFormValueList", [] { return !SHL_SavedState().holdForms(nullptr); }},
                                {"LO_DropFormValueList", [] { return SHL_SavedState().dropForms(nullptr), true; }},
                                {"LO_DropSavedObjectList", [] { return SHL_SavedState().dropObjects(nullptr), true; }},
                                {"LO_DropSavedFrameset", [] { return SHL_SavedState().dropFrameset(nullptr), true; }},
                            });
  SHL_InstallSavedStateOps(saved);
}

}  // namespace
