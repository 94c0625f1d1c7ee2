// The file-type registry: suffix lookups (case, encodings, queries and
// fragments), the two mime.types forms, replacing built-in entries, and
// writing the user's file back as it was read.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "net/netfiletypes.h"
#include "net/netload.h"
#include "prefs/prefapi.h"
#include "runtime/xp_list.h"

namespace {

// Fills the process-wide file-type registry from its built-in table and from user files written by
// the tests, then checks lookups by name and by type and the file that a save writes.
// NET_InitFileTypes has to come first in a test, as it loads the registry that the lookups read.
// NET_SaveFileTypes writes the user's records and also empties the registry, so a test does its
// lookups before it saves.
class FileTypes : public ::testing::Test {
 protected:
  // With a null path the save serves only to empty the registry, so that no record reaches the
  // next test. It also runs after tests that have already saved.
  void TearDown() override { NET_SaveFileTypes(nullptr); }
  // A failed name lookup still gives a record, marked unknownSuffix, so the pointer is used
  // without a null check. An empty result means a record that has no content type.
  std::string TypeOf(const char* name) {
    ContentInfo* info = NET_TypeRecordForName(name);
    return info->unknownSuffix ? "unknown" : info->contentType ? info->contentType : "";
  }
  cvtest::TempDir dir{"filetypes"};
};

// One encoding suffix is taken off before the type is looked up: archive.tar.gz is found by tar,
// data.gz has nothing left to look up, and a.tar.gz.gz still ends in gz. Dots in a directory name,
// query or fragment do not count, and a name ending in a dot has no suffix.
TEST_F(FileTypes, SuffixLookups) {
  NET_InitFileTypes(nullptr, nullptr);
  struct Case {
    const char* name;
    const char* type;
  } cases[] = {
      {"report.PDF", "application/pdf"},
      {"archive.tar.gz", "application/x-tar"},
      {"paper.ps.gz", "application/postscript"},
      {"data.gz", "unknown"},
      {"a.tar.gz.gz", "unknown"},
      {"dir.d/README", "unknown"},
      {"page.html?x=a.b", "text/html"},
      {"page.html#sec.2", "text/html"},
      {"http://h/p/pic.JPG", "image/jpeg"},
      {"file:/tmp/My%20File.txt", "text/plain"},
      {"noextension", "unknown"},
      {"trailing.", "unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(TypeOf(c.name), c.type) << c.name;
  // The same name answers two questions: its type comes from tar, its encoding from gz.
  ContentInfo* enc = NET_EncodingInfoForName("archive.tar.gz");
  ASSERT_FALSE(enc->unknownSuffix);
  EXPECT_STREQ(enc->contentEncoding, "x-gzip");
  EXPECT_TRUE(NET_EncodingInfoForName("page.html")->unknownSuffix);
  ContentInfo* text = NET_ContentInfoForType("TEXT/PLAIN");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text->description, "Plain Text");
  EXPECT_STREQ(text->icon, "internal-gopher-text");
  EXPECT_STREQ(NET_ExtensionForType("image/jpeg"), "jpeg");
  // A lookup by type gives null when nothing matches, unlike the lookup by name.
  EXPECT_EQ(NET_TypeRecordForType("x/none"), nullptr);
  // With neither file given the list holds just the built-in records, so this number has to follow
  // when one is added or removed.
  EXPECT_EQ(XP_ListLength(NET_TypeRecordList()), 77);
}

TEST_F(FileTypes, AUserLineReplacesTheBuiltinAndInheritsItsDescription) {
  const std::string user = dir / "mime.types";
  // The text/plain line gives neither description nor icon, and both must come over from the
  // record it replaces. Its extensions are not merged with the old ones: notes.text finds nothing,
  // as only txt and asc are listed. The last line has both a type and an encoding, and its suffix
  // finds nothing either.
  cvtest::WriteFile(user, "#--Corvanis MIME Information\ntype=text/plain exts=txt,asc\ntype=x/y enc=z exts=xy\n");
  NET_InitFileTypes(user.c_str(), nullptr);
  EXPECT_EQ(TypeOf("README.asc"), "text/plain");
  EXPECT_EQ(TypeOf("notes.text"), "unknown");
  EXPECT_EQ(TypeOf("thing.xy"), "unknown");
  ContentInfo* info = NET_ContentInfoForType("text/plain");
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->description, "Plain Text");
  EXPECT_STREQ(info->icon, "internal-gopher-text");
}

// Blanks around the equals sign, quoted values, upper-case keys and unknown keys are accepted.
// Empty extensions, an open quote or a bare word give -1, and such a line leaves no record behind.
// A comment line counts as success but makes no record.
TEST_F(FileTypes, KeyValueLines) {
  NET_InitFileTypes(nullptr, nullptr);
  struct Case {
    const char* line;
    int result;
    const char* suffix;  // what the line's type should answer for, if it makes a record
    const char* type;
  } cases[] = {
      {"type=a/b exts=ab desc=\"Two words\"", 0, "x.ab", "a/b"},
      {"  type = c/d   exts=cd", 0, "x.cd", "c/d"},
      {"type=e/f exts=", -1, "x.ef", nullptr},
      {"type=g/h exts=\"gh", -1, "x.gh", nullptr},
      {"type=i/j exts=ij bare", -1, "x.ij", nullptr},
      {"#type=k/l exts=kl", 0, "x.kl", nullptr},
      {"TYPE=m/n EXTS=mn other=1", 0, "x.mn", "m/n"},
  };
  for (const Case& c : cases) {
    char buffer[256];
    // The parser is handed a writable copy, not the string literal itself.
    snprintf(buffer, sizeof buffer, "%s", c.line);
    EXPECT_EQ(NET_ParseMimeTypesLine(buffer, true, false, nullptr), c.result) << c.line;
    EXPECT_EQ(TypeOf(c.suffix), c.type ? c.type : "unknown") << c.line;
  }
  // The list may have a leading dot and blanks after commas, and tt-f answers for tt. The second
  // call replaces the list, so pfr is no longer known after it.
  NET_SetTypeExtensions("application/x-font", ".pfr, tt-f");
  EXPECT_EQ(TypeOf("a.pfr"), "application/x-font");
  EXPECT_EQ(TypeOf("a.tt"), "application/x-font");
  NET_SetTypeExtensions("application/x-font", "zz");
  EXPECT_EQ(TypeOf("a.pfr"), "unknown");
  EXPECT_EQ(TypeOf("a.zz"), "application/x-font");
}

TEST_F(FileTypes, AKeyValueUserFileIsSavedBackByteForByte) {
  const std::string user = dir / "mime.types";
  // The text mixes CRLF and LF line ends, a continued line, a malformed entry and comments, all of
  // which must survive. Text ahead of an entry is kept with that entry.
  const std::string text =
      "#--Corvanis MIME Information\r\n#Do not delete the above line. It is used to identify the file type.\r\n"
      "#\r\n\r\n# my types\ntype=application/x-mine \\\n  exts=mine desc=\"Mine\"\n"
      "type=bad\n# before the next\ntype=text/x-two exts=two\n";
  // The comment after the last entry has no entry to travel with, so the saved file ends without
  // it.
  cvtest::WriteFile(user, text + "# trailing comment\n");
  NET_InitFileTypes(user.c_str(), nullptr);
  EXPECT_EQ(TypeOf("a.mine"), "application/x-mine");
  EXPECT_EQ(TypeOf("a.two"), "text/x-two");
  NET_SaveFileTypes(user.c_str());
  EXPECT_EQ(NET_TypeRecordList(), nullptr);
  EXPECT_EQ(cvtest::ReadFile(user), text);
}

// The built-in setting is "~/.mime.types": the save at shutdown goes to
// the home directory's file, not to a folder named "~" in the working one.
TEST_F(FileTypes, ShutdownSavesTheUserFileInTheHomeDirectory) {
  const char* oldHome = getenv("HOME");
  // The value is copied because a later setenv may invalidate the pointer that getenv returned.
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("HOME", dir.path().c_str(), 1);
  const std::string user = dir / ".mime.types";
  const std::string text = "#--Corvanis MIME Information\ntype=application/x-mine exts=mine\n";
  cvtest::WriteFile(user, text);
  NET_InitFileTypes(user.c_str(), nullptr);
  ASSERT_EQ(TypeOf("a.mine"), "application/x-mine");
  // With the file gone, one found at the end can only have been written by the shutdown.
  unlink(user.c_str());
  PREF_WriteString("helpers.private_mime_types_file", "~/.mime.types");
  NET_ShutdownNetLib();
  // HOME is put back only after the shutdown, which needs it to resolve the "~". A variable that
  // was not set before is removed rather than left empty.
  if (oldHome) setenv("HOME", savedHome.c_str(), 1);
  else unsetenv("HOME");
  EXPECT_EQ(cvtest::ReadFile(user), text);
}

TEST_F(FileTypes, NewAndOldFormUserFiles) {
  // A record the user made, in a registry without a user file: the header
  // comes first.
  const std::string fresh = dir / "fresh.types";
  NET_InitFileTypes(nullptr, nullptr);
  TypeRecord* r = NET_NewTypeRecord();
  r->info.contentType = strdup("x/new");
  // The built-in records are loaded too, but only the one marked as the user's appears in the
  // saved file. It is written from sourceText, with a line end added.
  r->fromUserFile = 1;
  r->fromKeyValue = 1;
  r->sourceText = strdup("type=x/new exts=nw");
  // The registry takes over the record here, so the test does not free it.
  NET_AdoptTypeRecord(r);
  NET_SaveFileTypes(fresh.c_str());
  EXPECT_EQ(cvtest::ReadFile(fresh),
            "#--Corvanis MIME Information\n#Do not delete the above line. It is used to identify the file type.\n#\n"
            "type=x/new exts=nw\n");
  // The old form: no header, an entry without extensions travels with the
  // next one.
  const std::string old = dir / "old.types";
  const std::string text = "# old\napplication/x-foo\napplication/x-bar  bar\tbr\n";
  cvtest::WriteFile(old, text);
  NET_InitFileTypes(old.c_str(), nullptr);
  EXPECT_EQ(TypeOf("a.br"), "application/x-bar");
  EXPECT_EQ(NET_TypeRecordForType("application/x-foo"), nullptr);
  // This has to be asked before the save, which empties the list.
  EXPECT_TRUE(NET_TypeListHasOldFormatEntries(NET_TypeRecordList()));
  NET_SaveFileTypes(old.c_str());
  EXPECT_EQ(cvtest::ReadFile(old), text);
  EXPECT_EQ(NET_ReadMimeTypesFile((dir / "missing").c_str(), true), -1);
}

}  // namespace
