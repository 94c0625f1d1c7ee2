// Saving a page with its files into a local directory, the autosave, the
// file on disk, and publishing over HTTP PUT to nginx and over FTP to
// vsftpd, with the publish settings and history the preferences keep.
#include <gtest/gtest.h>
#include "editor/tests/edit_harness.h"
#include "tests/support/ftp_fixture.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/testsupport.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "editor/edtapi.h"
#include "editor/edtfileurl.h"
#include "editor/edtpublish.h"
#include "editor/edtsave.h"
#include "editor/edttapefs.h"
#include "editor/edttimer.h"
#include "editor/edtundo.h"
#include "history/ghist.h"
#include "net/netload.h"
#include "net/netprefs.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "net/protocols/file.h"
#include "net/protocols/ftp.h"
#include "net/protocols/http.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feeditor.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/fewindows.h"

namespace {

// Runs saves, autosaves and publishes to their end against temporary directories and local
// servers, then checks the files, the messages and the state of the document. The front end is
// replaced by doubles that log into g and g_status and take their answers from g. A test therefore
// sets the answers, starts the operation, lets Pump service the network until it has ended, and
// only then looks at results. The Save fixture empties both logs and writes two source images;
// Publish adds a page file beside them. Close must run while the fixture lives, because the page's
// context points at the fixture's ops_.
struct Recorder {
  std::vector<std::string> calls;    // progress and notices
  std::vector<std::string> alerts;   // alerts and messages
  std::vector<std::string> asked;    // askConfirm questions
  std::vector<std::string> uploads;  // targets in the order the network library got them
  int overwriteAnswer = EDITOR_OVERWRITE_YES;
  bool confirmAnswer = true;
  int autoSaveAnswer = 1;
  int autoSaveQueries = 0;
} g;

// The callbacks log one word and their arguments, so a test can compare a whole save as a list of
// strings: three files of kind 0 give "begin 3 0".
void ProgressBegin(ViewContext*, int32_t count, int kind) {
  g.calls.push_back("begin " + std::to_string(count) + " " + std::to_string(kind));
}
void ProgressFile(ViewContext*, const char* name) { g.calls.push_back(std::string("file ") + name); }
void ProgressEnd(ViewContext*, int32_t status, void*) { g.calls.push_back("end " + std::to_string(status)); }
// Logs the question before answering, which lets a test count how often the user would have been
// asked.
int ConfirmOverwrite(ViewContext*, const char* path) {
  g.calls.push_back(std::string("overwrite ") + path);
  return g.overwriteAnswer;
}
int AutoSaveQuery(ViewContext*) {
  ++g.autoSaveQueries;
  return g.autoSaveAnswer;
}
// Notices are swallowed; they leave no trace in the log.
void Notice(ViewContext*) {}
void Alert(ViewContext*, const char* text) { g.alerts.push_back(text); }

// Reached through the ops of a page's context, not through the installed alert ops; SetUp puts it
// there.
int AskConfirm(ViewContext*, const char* text) {
  g.asked.push_back(text);
  return g.confirmAnswer;
}
// Kept outside Recorder, so resetting g does not empty it; SetUp clears it separately.
std::vector<std::string> g_status;
void Status(ViewContext*, const char* text) {
  if (text) g_status.push_back(text);
}

// Takes the place of a page display for loaded data: it accepts up to 1 << 20 = 1048576 bytes at a
// time and drops them.
NetStream* Sink(OutputFormat, void*, URLRecord*, ViewContext* context) {
  return NET_MakeStream(
      "sink", [](void*, const char*, int32_t) { return 0; }, [](void*) {}, [](void*, int) {},
      [](void*) -> unsigned { return 1 << 20; }, nullptr, context);
}

// Gives back the reference that TestOpenURLInContext takes before it starts a load.
void ReleaseAtExit(URLRecord* record, int32_t, ViewContext*) { NET_ReleaseURLRecord(record); }

const FE_AtStart kDoubles([] {
  // The initialiser goes by position, so the entries must keep the order of the fields in
  // FE_EditorOps. The backup name comes from the editor's own function, not from a double.
  FE_EditorOps ops = {ProgressBegin, ProgressFile, ProgressEnd, ConfirmOverwrite, EditBackupFileName,
                      AutoSaveQuery, Notice,       nullptr,     nullptr};
  FE_InstallEditorOps(ops);
  FE_AlertOps alerts = {};
  alerts.showAlert = Alert;
  // Messages and alerts share one log, so a success message and an error both turn up in g.alerts.
  alerts.showMessage = Alert;
  FE_InstallAlertOps(alerts);
});

std::string Slurp(const std::string& path) { return cvtest::ReadFile(path); }
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Bytes no text conversion leaves alone.
std::string Binary(char seed, size_t n) {
  std::string s;
  // For 'a' (97) the first byte is 97 * 31 = 3007, and 3007 & 0xFF = 191; each further byte adds
  // 7. Different seeds give different contents, so swapped files would be noticed.
  for (size_t i = 0; i < n; ++i) s += static_cast<char>((seed * 31 + i * 7) & 0xFF);
  // A line feed and a carriage return on their own would show any line end conversion. The second
  // one sits at index 10, so n must be at least 11.
  s[3] = '\n';
  s[10] = '\r';
  return s;
}

class Save : public ::testing::Test {
 protected:
  void SetUp() override {
    // The doubles write to globals, so without this a test would see the calls and answers of the
    // one before.
    g = Recorder{};
    g_status.clear();
    // A static local, so the preferences are initialised once per process however many tests run,
    // and what one test writes there can be seen by a later one.
    static bool prefs = PREF_Init(nullptr) == 1;
    ASSERT_TRUE(prefs);
    NET_SetProxyType(0);
    NET_RegisterFileModule();
    NET_RegisterHTTPModule();
    NET_RegisterFTPModule();
    // Loads meant for display end in Sink whatever their content type.
    NET_AddContentConverter("*", FO_PRESENT, nullptr, Sink);
    // A copy, so the two replacements below stay within this fixture and leave the shared table as
    // it was.
    ops_ = *edtest::TestOps();
    ops_.askConfirm = AskConfirm;
    ops_.showProgressText = Status;
    cvtest::WriteFile(src / "a.gif", Binary('a', 300));
    cvtest::WriteFile(src / "b.gif", Binary('b', 5000));
  }
  void TearDown() override {
    GH_Close();        // the loads recorded visits
    NET_CleanupFTP();  // and an upload kept its control connection
  }

  // A page of the context, shown under the address (a new page when null).
  std::unique_ptr<edtest::Doc> Page(const std::string& html, const char* address) {
    // The pointer to ops_ ties the page to the fixture, and the history list must be initialised
    // before an entry is pushed. Without an address the page is marked as new, which changes how
    // an autosave treats it.
    auto d = std::make_unique<edtest::Doc>(html);
    d->context.ops = &ops_;
    SHL_InitList(&d->context);
    URLRecord* r = NET_AllocURLRecord(address ? address : "file:///Untitled", 0);
    SHL_PushEntry(&d->context, SHL_EntryFromURL(&d->context, r, "t"));
    NET_ReleaseURLRecord(r);
    d->context.editorNewDocument = address ? 0 : 1;
    return d;
  }
  // The history lives in the page's context, so it goes first.
  static void Close(std::unique_ptr<edtest::Doc>& d) {
    SHL_FreeList(&d->context);
    d.reset();
  }

  // Services the network until the context's save has ended.
  static bool Pump(ViewContext* context) {
    // A save that never ends fails the test after 30 seconds instead of hanging it. The steady
    // clock keeps the limit true when the system time is changed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Either flag keeps the loop going.
    while (context->editorSaving || context->editorBusy) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Sleeps only when the poll returned 0, to avoid a busy loop.
      if (NET_PollConnections(-1, 2) == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

  std::string Images() const {
    // The slash binds tighter than the plus, so the directory and file name are joined to a path
    // first and the markup is put around it.
    return "<p>x<img src=\"file://" + src / "a.gif" + "\"><img src=\"file://" + src / "b.gif" + "\"></p>";
  }

  ViewContextOps ops_{};
  cvtest::TempDir src{"edsrc"};
  cvtest::TempDir dst{"eddst"};
};

TEST_F(Save, ANewPageWithTwoImagesWritesThreeFilesWithBareReferences) {
  auto d = Page(Images(), nullptr);
  std::string page = "file://" + dst / "page.html";
  // A result of 0 says only that the save has begun; how it ended is known after Pump.
  ASSERT_EQ(EDIT_SaveFile(&d->context, "file:///Untitled", page.c_str(), true, true, true), 0);
  ASSERT_TRUE(Pump(&d->context));
  // Compared inside EXPECT_TRUE so that a failure does not print the binary contents.
  EXPECT_TRUE(Slurp(dst / "a.gif") == Binary('a', 300));
  EXPECT_TRUE(Slurp(dst / "b.gif") == Binary('b', 5000));
  std::string html = Slurp(dst / "page.html");
  EXPECT_NE(html.find("SRC=\"a.gif\""), std::string::npos) << html;
  EXPECT_NE(html.find("SRC=\"b.gif\""), std::string::npos) << html;
  // No reference may still lead to the source directory, in whatever form it is written.
  EXPECT_EQ(html.find(src.path()), std::string::npos) << html;
  // The page counts as one of the three files and is reported first, ahead of its images in
  // document order.
  EXPECT_EQ(g.calls, (std::vector<std::string>{"begin 3 0", "file page.html", "file a.gif", "file b.gif", "end 0"}));
  // The document now lives at its destination and is clean.
  EXPECT_EQ(d->context.editorNewDocument, 0);
  EXPECT_STREQ(SHL_EntryAddress(SHL_CurrentEntry(&d->context.history)), page.c_str());
  EXPECT_FALSE(d->Current()->IsModified());
  // The backup made beside the target is gone after a save that worked.
  EXPECT_FALSE(Exists(dst / "page.html~"));
  Close(d);
}

// A file's "#", "?" and "%" stand escaped in its address: the save writes
// the file the address names (it wrote "report %233.html", beside the page
// the editor had loaded), and the page is its local file again.
TEST_F(Save, AnEscapedFileAddressSavesIntoTheFileItNames) {
  // The last name holds a literal "%41". Its address has "a%2541.html"; decoding that once gives
  // the file name back, while decoding twice would give "aA.html".
  for (const char* name : {"report #3.html", "what?.html", "100%.html", "a%41.html"}) {
    const std::string file = dst / name;
    const std::string page = NET_AddressOf("file:", file.c_str());
    // Old contents make sure that the save replaces this very file, not merely that some file
    // exists.
    cvtest::WriteFile(file, "old");
    auto d = Page("<p>new</p>", page.c_str());
    ASSERT_EQ(EDIT_SaveFile(&d->context, page.c_str(), page.c_str(), true, false, false), 0) << name;
    ASSERT_TRUE(Pump(&d->context));
    EXPECT_NE(Slurp(file).find("new"), std::string::npos) << name;
    EXPECT_FALSE(Exists(file + "~")) << name;
    char* path = nullptr;
    EXPECT_EQ(FE_EditorLocalFileOfURL(page.c_str(), &path), 1) << name;
    // The check for null keeps a failed lookup from building a string from a null pointer.
    EXPECT_EQ(path ? std::string(path) : "", file);
    free(path);
    Close(d);
  }
  // Nothing was written under an escaped name.
  for (const char* stray : {"report %233.html", "what%3F.html", "100%25.html", "a%2541.html"})
    EXPECT_FALSE(Exists(dst / stray)) << stray;
}

TEST_F(Save, OverARead_OnlyFileNothingIsWrittenAndTheBackupSaysSo) {
  cvtest::WriteFile(dst / "page.html", "old");
  chmod((dst / "page.html").c_str(), 0444);
  // Root passes access() whatever the mode bits say and still runs the test; any other user who
  // can write here all the same skips it.
  if (access((dst / "page.html").c_str(), W_OK) == 0 && getuid() != 0) GTEST_SKIP();
  std::string page = "file://" + dst / "page.html";
  auto* tape = new CTapeFSFile((dst.path() + "/").c_str(), page.c_str());
  TapeBackup record;
  // Asks the tape directly first: 1 is its answer for a target it can't write.
  EXPECT_EQ(tape->MakeBackup(page.c_str(), &record), 1);
  tape->Complete(false, nullptr, nullptr);

  auto d = Page("<p>new</p>", nullptr);
  // The start still returns 0 here; the refusal arrives as one alert and in LastSaveStatus.
  ASSERT_EQ(EDIT_SaveFile(&d->context, "file:///Untitled", page.c_str(), true, false, false), 0);
  ASSERT_TRUE(Pump(&d->context));
  EXPECT_EQ(Slurp(dst / "page.html"), "old");
  ASSERT_EQ(g.alerts.size(), 1u);
  EXPECT_NE(g.alerts[0].find("can't be saved"), std::string::npos);
  EXPECT_EQ(LastSaveStatus(d->Current()), kSaveNoStream);
  // The flag must drop after a failure too, or the context would look busy for good and Pump would
  // run into its limit.
  EXPECT_EQ(d->context.editorSaving, 0);
  Close(d);
}

TEST_F(Save, AFailedSaveComesBackFromTheBackupAndASuccessfulOneKeepsTheModeBits) {
  std::string page = "file://" + dst / "page.html";
  cvtest::WriteFile(dst / "page.html", "old");
  chmod((dst / "page.html").c_str(), 0640);
  // The first image is missing; the user does not go on.
  std::string html = "<p>x<img src=\"file://" + src / "gone.gif" + "\"></p>";
  auto d = Page(html, nullptr);
  // The answer "no" to the question about the missing image cancels the whole save, not just that
  // image.
  g.confirmAnswer = false;
  ASSERT_EQ(EDIT_SaveFile(&d->context, "file:///Untitled", page.c_str(), true, true, true), 0);
  ASSERT_TRUE(Pump(&d->context));
  ASSERT_EQ(g.asked.size(), 1u);
  EXPECT_NE(g.asked[0].find("Make sure the file is in the correct location"), std::string::npos) << g.asked[0];
  // The page had a backup when the image failed, so its old contents are back and the backup file
  // is used up.
  EXPECT_EQ(Slurp(dst / "page.html"), "old");
  EXPECT_FALSE(Exists(dst / "page.html~"));
  EXPECT_EQ(LastSaveStatus(d->Current()), kSaveCancelled);
  Close(d);

  auto again = Page("<p>new</p>", nullptr);
  ASSERT_EQ(EDIT_SaveFile(&again->context, "file:///Untitled", page.c_str(), true, true, true), 0);
  ASSERT_TRUE(Pump(&again->context));
  EXPECT_NE(Slurp(dst / "page.html").find("new"), std::string::npos);
  EXPECT_FALSE(Exists(dst / "page.html~"));
  struct stat st;
  ASSERT_EQ(stat((dst / "page.html").c_str(), &st), 0);
  // The file is replaced by the save, yet it keeps 0640 from before instead of the default mode
  // for new files.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  Close(again);
}

TEST_F(Save, OverwriteAnswersDecideFileByFile) {
  struct Case {
    int answer;
    // A plain "no" holds for one file, so both images are asked about; the two "to all" answers
    // settle the second image with the first question.
    bool aWritten, bWritten, asksTwice;
  } cases[] = {
      {EDITOR_OVERWRITE_NO, false, false, true},
      {EDITOR_OVERWRITE_NO_TO_ALL, false, false, false},
      {EDITOR_OVERWRITE_YES_TO_ALL, true, true, false},
  };
  for (const Case& c : cases) {
    // A fresh directory for each case, so files written by one answer do not turn up under the
    // next. It has no p.html, so only the two images can raise a question.
    cvtest::TempDir out("edovw");
    cvtest::WriteFile(out / "a.gif", "A");
    cvtest::WriteFile(out / "b.gif", "B");
    auto d = Page(Images(), nullptr);
    // The fixture resets the log once per test, not once per case.
    g.calls.clear();
    g.overwriteAnswer = c.answer;
    std::string page = "file://" + out / "p.html";
    ASSERT_EQ(EDIT_SaveFile(&d->context, "file:///Untitled", page.c_str(), true, true, true), 0);
    ASSERT_TRUE(Pump(&d->context));
    EXPECT_EQ(Slurp(out / "a.gif") == Binary('a', 300), c.aWritten) << c.answer;
    EXPECT_EQ(Slurp(out / "b.gif") == Binary('b', 5000), c.bWritten) << c.answer;
    size_t asks = 0;
    // rfind with position 0 matches only at the start of the string; the result adds 0 or 1.
    for (const std::string& call : g.calls) asks += call.rfind("overwrite ", 0) == 0;
    EXPECT_EQ(asks, c.asksTwice ? 2u : 1u) << c.answer;
    Close(d);
  }
}

TEST_F(Save, AnAutosaveWritesAFilePageBackQuietlyAndTheFileOnDiskIsWatched) {
  std::string page = "file://" + dst / "page.html";
  cvtest::WriteFile(dst / "page.html", "<p>before</p>");
  auto d = Page("<p>edited</p>", page.c_str());
  // An undo point marks the document as modified, which stands in for typing.
  RecordUndoPoint(d->Current()->History(), kCmdTyping);
  ASSERT_TRUE(d->Current()->IsModified());
  EditAutoSave(d->Current());
  ASSERT_TRUE(Pump(&d->context));
  // The text after << is evaluated only if the check fails, so an empty list is never indexed.
  EXPECT_TRUE(g.calls.empty()) << g.calls[0];
  EXPECT_NE(Slurp(dst / "page.html").find("edited"), std::string::npos);
  ASSERT_FALSE(g_status.empty());
  EXPECT_EQ(g_status[0], "Auto Saving " + dst / "page.html");
  EXPECT_FALSE(d->Current()->IsModified());

  // Someone else writes the file: the editor notices once.
  EXPECT_FALSE(EDIT_IsFileChangedOnDisk(&d->context));
  cvtest::WriteFile(dst / "page.html", "<p>theirs</p>");
  // Leaves the access time alone and sets a fixed modification time long past. Two writes in quick
  // succession could otherwise carry the same time stamp. The older time must be noticed too, so
  // any difference counts, not only a newer file.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  utimensat(AT_FDCWD, (dst / "page.html").c_str(), times, 0);
  EXPECT_TRUE(EDIT_IsFileChangedOnDisk(&d->context));
  // The first answer takes the new state of the file as known, so the same change is not reported
  // again.
  EXPECT_FALSE(EDIT_IsFileChangedOnDisk(&d->context));
  Close(d);
}

TEST_F(Save, AnAutosaveOfANewPageAsksAndDecliningTurnsAutosaveOff) {
  auto d = Page("<p>new</p>", nullptr);
  // The period must start above zero, or the 0 expected at the end would prove nothing.
  EDIT_SetAutoSavePeriod(&d->context, 5);
  RecordUndoPoint(d->Current()->History(), kCmdTyping);
  g.autoSaveAnswer = 0;
  // The page has no file of its own yet, so the user is asked before anything else; a declined
  // question sets the period to 0 and thereby stops later ones.
  EditAutoSave(d->Current());
  EXPECT_EQ(g.autoSaveQueries, 1);
  EXPECT_EQ(EDIT_GetAutoSavePeriod(&d->context), 0);
  Close(d);
}

TEST(PublishDestination, TheFiveCases) {
  // Only the address with a file name and ending gives 0. A trailing slash, a name without an
  // ending, a gopher address and an empty string each have their own code; a blank and a tab share
  // one.
  EXPECT_EQ(EDIT_CheckPublishDestination("ftp://h/dir/"), 14996);
  EXPECT_EQ(EDIT_CheckPublishDestination("http://h/dir/page"), 14997);
  EXPECT_EQ(EDIT_CheckPublishDestination("http://h/dir/page.html"), 0);
  EXPECT_EQ(EDIT_CheckPublishDestination("gopher://h/page.html"), 14995);
  EXPECT_EQ(EDIT_CheckPublishDestination("http://h/my page.html"), 14994);
  EXPECT_EQ(EDIT_CheckPublishDestination(""), 14993);
  EXPECT_EQ(EDIT_CheckPublishDestination("http://h/a\tb.html"), 14994);
}

TEST(PublishHistory, APublishMovesItsLocationToTheFront) {
  // This test has no fixture, so it prepares the preferences itself.
  PREF_Init(nullptr);
  const char* before[] = {"ftp://h/a/", "ftp://h/b/", "ftp://h/c/"};
  // Writes every slot, since entries from an earlier publish would upset the order. Only the first
  // three get a location, and the condition keeps the index inside the array.
  for (int i = 0; i < kPublishHistorySize; ++i) {
    PREF_WriteString(("editor.publish_history_" + std::to_string(i)).c_str(), i < 3 ? before[i] : "");
    PREF_WriteString(("editor.publish_password_" + std::to_string(i)).c_str(), "");
  }
  PREF_WriteString("editor.publish_last_loc", "ftp://h/b/");
  PREF_WriteString("editor.publish_last_pass", "");
  // The location used last is b, already in slot 1: it moves to slot 0, a slides to slot 1, and c
  // stays where it is, with no second b left behind.
  SavePublishHistory();
  const char* after[] = {"ftp://h/b/", "ftp://h/a/", "ftp://h/c/"};
  for (int i = 0; i < 3; ++i) {
    char* location = nullptr;
    ASSERT_TRUE(GetPublishHistory(i, &location, nullptr, nullptr));
    EXPECT_STREQ(location, after[i]);
    free(location);
  }
  // An empty slot and an index past the end both give false. The out parameters may be null when
  // only the answer matters.
  EXPECT_FALSE(GetPublishHistory(3, nullptr, nullptr, nullptr));
  EXPECT_FALSE(GetPublishHistory(20, nullptr, nullptr, nullptr));

  // A full list drops its oldest entry for a new location.
  for (int i = 0; i < kPublishHistorySize; ++i)
    PREF_WriteString(("editor.publish_history_" + std::to_string(i)).c_str(),
                     ("ftp://h/" + std::to_string(i) + "/").c_str());
  PREF_WriteString("editor.publish_last_loc", "ftp://h/new/");
  // Locations 0 to 18 each move down one slot to make room, so slot 19 now holds "18" and the
  // former "19" is gone.
  SavePublishHistory();
  char* first = nullptr;
  char* last = nullptr;
  ASSERT_TRUE(GetPublishHistory(0, &first, nullptr, nullptr));
  ASSERT_TRUE(GetPublishHistory(19, &last, nullptr, nullptr));
  EXPECT_STREQ(first, "ftp://h/new/");
  EXPECT_STREQ(last, "ftp://h/18/");
  free(first);
  free(last);
}

TEST(PublishLocations, NamesAndDirectories) {
  // Query and fragment are not part of the name. The returned strings are the caller's to free.
  char* s = FileNameOfAddress("http://h/d/b.html?q=1#f", true);
  EXPECT_STREQ(s, "b.html");
  free(s);
  // An address that ends in a slash names no file and gives null, not an empty string.
  EXPECT_EQ(FileNameOfAddress("http://h/d/", false), nullptr);
  s = MakePublishLocation("ftp://h/dir/page.html", nullptr, true);
  EXPECT_STREQ(s, "ftp://h/dir/");
  free(s);
  // A last part without a dot is taken as a directory and gets its slash, whereas "page.html"
  // above was cut off as a file name.
  s = MakePublishLocation("ftp://h/dir", nullptr, true);
  EXPECT_STREQ(s, "ftp://h/dir/");
  free(s);
  // With a page address as second argument, its file name is put behind the directory.
  s = MakePublishLocation("ftp://h/dir/", "file:///x/y/page.html", true);
  EXPECT_STREQ(s, "ftp://h/dir/page.html");
  free(s);
  // The base name ends at the first dot, not the last.
  s = FileBaseName("http://h/d/page.tar.gz");
  EXPECT_STREQ(s, "page");
  free(s);
}

// Uploads handed to the front end run in the context like any load.
class Publish : public Save {
 protected:
  std::unique_ptr<edtest::Doc> Ready() {
    // The file on disk holds just "x" while the document holds the images, so the uploaded markup
    // can only come from the document.
    auto d = Page(Images(), ("file://" + src / "page.html").c_str());
    cvtest::WriteFile(src / "page.html", "x");
    return d;
  }
};

TEST_F(Publish, OverNginxPutTheFilesArriveByteForByteInReverseOrder) {
  cvtest::Nginx nginx;
  // PUT must be switched on in nginx, and create_full_put_path lets it make the "site" directory
  // that does not exist yet.
  ASSERT_TRUE(nginx.Start({"location / { dav_methods PUT; create_full_put_path on; }"})) << nginx.error();
  auto d = Ready();
  std::string destination = nginx.url() + "/site/page.html";
  ASSERT_EQ(EDIT_Publish(&d->context, 0, ("file://" + src / "page.html").c_str(), nullptr, destination.c_str(), true,
                         true, false),
            0);
  ASSERT_TRUE(Pump(&d->context));
  // The page goes up last, after the images it refers to.
  EXPECT_EQ(g.uploads,
            (std::vector<std::string>{nginx.url() + "/site/b.gif", nginx.url() + "/site/a.gif", destination}));
  EXPECT_TRUE(Slurp(nginx.root() + "/site/a.gif") == Binary('a', 300));
  EXPECT_TRUE(Slurp(nginx.root() + "/site/b.gif") == Binary('b', 5000));
  std::string html = Slurp(nginx.root() + "/site/page.html");
  EXPECT_NE(html.find("SRC=\"a.gif\""), std::string::npos) << html;
  EXPECT_EQ(g.alerts.back(), "3 files were uploaded successfully.");
  // A copy was published: the document keeps its own address.
  EXPECT_STREQ(SHL_EntryAddress(SHL_CurrentEntry(&d->context.history)), ("file://" + src / "page.html").c_str());
  Close(d);
}

// A blank in the place published to went raw into the request line, and
// the server refused every file with 400.
TEST_F(Publish, ToANameWithABlankTheFilesArrive) {
  cvtest::Nginx nginx;
  ASSERT_TRUE(nginx.Start({"location / { dav_methods PUT; create_full_put_path on; }"})) << nginx.error();
  auto d = Ready();
  // The address is passed with its blanks as a user would type them. The files must land under
  // names with real blanks, so the request carries them escaped and the server decodes them.
  std::string destination = nginx.url() + "/my site/my page.html";
  ASSERT_EQ(EDIT_Publish(&d->context, 0, ("file://" + src / "page.html").c_str(), nullptr, destination.c_str(), true,
                         true, false),
            0);
  ASSERT_TRUE(Pump(&d->context));
  EXPECT_TRUE(Slurp(nginx.root() + "/my site/a.gif") == Binary('a', 300));
  EXPECT_NE(Slurp(nginx.root() + "/my site/my page.html").find("SRC=\"a.gif\""), std::string::npos);
  EXPECT_EQ(g.alerts.back(), "3 files were uploaded successfully.");
  Close(d);
}

// A tape of the mail kind writes into a directory here: what the page
// points at afterwards shows whether the document was given back its own
// references.
class MailKindTape : public CTapeFSFile {
 public:
  using CTapeFSFile::CTapeFSFile;
  // Only the kind differs; the writing stays that of the base class, so the result can be read
  // from a directory.
  int32_t Kind() override { return kTapeMail; }
};

// A mail tape keeps the caller's mode: 3 leaves the document with the
// references as written for the message, 1 and 2 give it its own back.
// (Publishing chooses 0 or 1 itself, so a 3 never reaches a publish.)
TEST_F(Save, AMailTapeKeepsTheRewrittenReferencesOnlyInModeThree) {
  const struct {
    int32_t mode;
    bool keepsRewritten;
  } cases[] = {{1, false}, {2, false}, {3, true}};
  // The last directory of the path plus the file name: "/tmp/x" gives "x/a.gif". This is found
  // whether the document writes the reference as a full path or relative to its own directory.
  const std::string own = src.path().substr(src.path().rfind('/') + 1) + "/a.gif";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    cvtest::TempDir out{"edmail"};
    // The page lies in dst and its images in src, so a bare "a.gif" can't be mistaken for the
    // document's own reference.
    const std::string address = "file://" + dst / "page.html";
    cvtest::WriteFile(dst / "page.html", "x");
    auto d = Page(Images(), address.c_str());
    // Checked before the save, since otherwise a reference that was never there would look like
    // one that was lost.
    ASSERT_NE(d->Body().find(own), std::string::npos) << d->Body();
    std::string directory = "file://" + out.path() + "/";
    auto* tape = new MailKindTape(directory.c_str(), (directory + "message.html").c_str());
    ASSERT_EQ(EDIT_SaveToTapeFS(&d->context, c.mode, address.c_str(), tape, true, true), 0);
    ASSERT_TRUE(Pump(&d->context));
    EXPECT_NE(Slurp(out / "message.html").find("SRC=\"a.gif\""), std::string::npos) << Slurp(out / "message.html");
    std::string body = d->Body();
    // Both forms are checked, so a document holding a mixture of rewritten and own references
    // fails in every mode.
    EXPECT_EQ(body.find("SRC=\"a.gif\"") != std::string::npos, c.keepsRewritten) << body;
    EXPECT_EQ(body.find(own) != std::string::npos, !c.keepsRewritten) << body;
    Close(d);
  }
}

// A published copy rewrites the page's references only for the upload:
// afterwards the document is rebuilt from its snapshot and points at its
// own files again. The page lives in another directory than its pictures,
// so that a bare name would point elsewhere.
TEST_F(Publish, ACopyGetsItsOwnReferencesBackAfterTheUpload) {
  cvtest::Nginx nginx;
  ASSERT_TRUE(nginx.Start({"location / { dav_methods PUT; create_full_put_path on; }"})) << nginx.error();
  // Built as in the mail test above, to recognise the original reference by folder and name.
  const std::string folder = src.path().substr(src.path().rfind('/') + 1);
  const std::string own = folder + "/a.gif";
  const std::string address = "file://" + dst / "page.html";
  cvtest::WriteFile(dst / "page.html", "x");
  auto d = Page(Images(), address.c_str());
  ASSERT_NE(d->Body().find(own), std::string::npos) << d->Body();
  std::string destination = nginx.url() + "/copy/page.html";
  // Mode 1 publishes a copy with bare names on the server, while the open document must end up
  // unchanged.
  ASSERT_EQ(EDIT_Publish(&d->context, 1, address.c_str(), nullptr, destination.c_str(), true, true, false), 0);
  ASSERT_TRUE(Pump(&d->context));
  EXPECT_NE(Slurp(nginx.root() + "/copy/page.html").find("SRC=\"a.gif\""), std::string::npos);
  EXPECT_TRUE(Slurp(nginx.root() + "/copy/a.gif") == Binary('a', 300));
  std::string body = d->Body();
  EXPECT_NE(body.find(own), std::string::npos) << body;
  EXPECT_EQ(body.find("SRC=\"a.gif\""), std::string::npos) << body;
  Close(d);
}

TEST_F(Publish, ToVsftpdWithASavedPasswordKeptObscured) {
  cvtest::Vsftpd ftp;
  ASSERT_TRUE(ftp.Start()) << ftp.error();
  auto d = Ready();
  std::string url = ftp.url("/incoming/page.html");
  std::string destination = "ftp://ftp:s3cret@" + url.substr(6);
  ASSERT_EQ(EDIT_Publish(&d->context, 0, ("file://" + src / "page.html").c_str(), nullptr, destination.c_str(), true,
                         true, true),
            0);
  ASSERT_TRUE(Pump(&d->context));
  EXPECT_TRUE(Slurp(ftp.pub() + "/incoming/a.gif") == Binary('a', 300));
  EXPECT_TRUE(Slurp(ftp.pub() + "/incoming/b.gif") == Binary('b', 5000));
  EXPECT_NE(Slurp(ftp.pub() + "/incoming/page.html").find("SRC=\"b.gif\""), std::string::npos);

  char* location = nullptr;
  ASSERT_EQ(PREF_ReadStringCopy("editor.publish_last_loc", &location), 0);
  // The saved location is the directory without the page name; it keeps the user but not the
  // password, which goes into a preference of its own.
  EXPECT_EQ(std::string(location), "ftp://ftp@" + ftp.url("/incoming/").substr(6));
  free(location);
  char* stored = nullptr;
  ASSERT_EQ(PREF_ReadStringCopy("editor.publish_last_pass", &stored), 0);
  // The stored form must not show the password, yet must turn back into it exactly.
  EXPECT_EQ(std::string(stored).find("s3cret"), std::string::npos);
  char* revealed = SUI_RevealString(stored);
  EXPECT_STREQ(revealed, "s3cret");
  free(revealed);
  free(stored);
  // Starts as false, so a preference that can't be read fails the check below.
  bool saved = false;
  PREF_ReadBool("editor.publish_save_password", &saved);
  EXPECT_TRUE(saved);
  // Nothing the user saw carries the password.
  for (const std::string& text : g.alerts) EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  for (const std::string& text : g_status) EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  // The history took the location after the successful publish.
  char *first = nullptr, *user = nullptr, *password = nullptr;
  // The history hands out address, user and password separately: the address has lost its user
  // part, and the password comes back readable.
  ASSERT_TRUE(GetPublishHistory(0, &first, &user, &password));
  EXPECT_EQ(std::string(first), ftp.url("/incoming/"));
  EXPECT_STREQ(user, "ftp");
  EXPECT_STREQ(password, "s3cret");
  free(first);
  free(user);
  free(password);

  // Without saving, no password from before is left behind.
  ASSERT_EQ(EDIT_Publish(&d->context, 0, ("file://" + src / "page.html").c_str(), nullptr, destination.c_str(), false,
                         false, false),
            0);
  ASSERT_TRUE(Pump(&d->context));
  ASSERT_EQ(PREF_ReadStringCopy("editor.publish_last_pass", &stored), 0);
  EXPECT_STREQ(stored, "");
  free(stored);
  Close(d);
}

// A publish the server turns down, or that cannot log in, claims no
// success and its location does not enter the history. A server's refusal
// is told here; a failed load has its error shown by the window.
TEST_F(Publish, ARefusedPublishClaimsNoSuccessAndStaysOutOfTheHistory) {
  cvtest::Nginx nginx;
  ASSERT_TRUE(nginx.Start({"location / { }"})) << nginx.error();
  cvtest::Vsftpd ftp;
  ASSERT_TRUE(ftp.Start()) << ftp.error();
  cvtest::ScriptedFtp login;
  // The scripted server turns down the login at the PASS command, so no upload can begin.
  login.replies["PASS"] = "530 Login incorrect.\r\n";
  ASSERT_TRUE(login.Start()) << login.error();
  struct Case {
    const char* what;
    std::string destination;
    // Null means that this test expects no alert at all.
    const char* told;  // the alert, or null
  } const cases[] = {
      {"http without PUT", nginx.url() + "/site/page.html",
       "Error uploading files: the server responded with status 405."},
      {"ftp, a folder not writable", ftp.url("/page.html"), nullptr},
      {"ftp, wrong password", "ftp://user:wrong@" + login.url("/site/page.html").substr(6), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties every slot, since a location kept from an earlier successful publish would make the
    // check of slot 0 fail.
    for (int i = 0; i < kPublishHistorySize; ++i)
      PREF_WriteString(("editor.publish_history_" + std::to_string(i)).c_str(), "");
    auto d = Ready();
    g.alerts.clear();
    // The start succeeds even in these cases; the refusal comes from the server while Pump runs.
    ASSERT_EQ(EDIT_Publish(&d->context, 0, ("file://" + src / "page.html").c_str(), nullptr, c.destination.c_str(),
                           true, true, false),
              0);
    ASSERT_TRUE(Pump(&d->context));
    EXPECT_EQ(g.alerts, c.told ? std::vector<std::string>{c.told} : std::vector<std::string>{});
    EXPECT_FALSE(GetPublishHistory(0, nullptr, nullptr, nullptr));
    // A refused publish must not move the document to the address it failed to reach.
    EXPECT_STREQ(SHL_EntryAddress(SHL_CurrentEntry(&d->context.history)), ("file://" + src / "page.html").c_str());
    Close(d);
  }
}

}  // namespace

// The front end runs an upload in the context; the targets are recorded in
// the order they were handed over.
static int TestOpenURLInContext(ViewContext* context, URLRecord* record) {
  // The targets form a list that ends with a null pointer, and a record without uploads may have
  // no list.
  for (char** t = record->uploadTargets; t && *t; ++t) g.uploads.push_back(*t);
  // The load goes on after this function returns, so it needs a reference of its own;
  // ReleaseAtExit drops it when the load ends.
  NET_RetainURLRecord(record);
  return NET_BeginURLLoad(record, FO_PRESENT, context, ReleaseAtExit);
}
// Publishing hands its record to this hook, so without it neither the upload nor the order in
// g.uploads would come about.
static const FE_AtStart kWindowDoubles([] {
  FE_WindowOps ops = {};
  ops.openURLInContext = TestOpenURLInContext;
  FE_InstallWindowOps(ops);
});
