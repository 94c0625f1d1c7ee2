// The helper-application text operations on mailcap and mime.types entry
// texts (byte-exact), the listing over the network library's lists, and the
// sound forms of typed fields: an escaped ";" in a command, refused line
// breaks. Debian's run-mailcap reads an entry written here.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "net/netfiletypes.h"
#include "net/netmailcap.h"
#include "xprefs/helpers.h"
#include "xprefs/languages.h"

namespace {

// One row of a table check. The call behind `got` runs while the table is being built, so each
// result is fixed before the first check. A null `want` means the operation must give no value at
// all, which differs from giving an empty text.
struct TextCase {
  const char* what;
  std::optional<std::string> got;
  const char* want;  // null: none
};

}  // namespace

TEST(HelperTexts, MailcapOperations) {
  // The second field of a mailcap entry is its command, so clearing it depends on what follows.
  // "image/x-foo;xv %s" loses the separator too, while "image/x-foo;xv %s;test=true" keeps an
  // empty field between two semicolons; with one semicolon "test=true" would stand where the
  // command belongs.
  const TextCase cases[] = {
      {"clear, nothing after", fe_HelperClearMailcapCommand("image/x-foo;xv %s"), "image/x-foo"},
      {"clear, test after", fe_HelperClearMailcapCommand("image/x-foo;xv %s;test=true"), "image/x-foo;;test=true"},
      {"replace keeps comments",
       fe_HelperReplaceMailcapCommand("# mine\n#two\nimage/x-foo;xv %s;test=true", "display %s"),
       "# mine\n#two\nimage/x-foo;display %s;test=true"},
      {"replace escapes ;", fe_HelperReplaceMailcapCommand("image/x-foo;xv %s", "a; rm -rf ~"),
       "image/x-foo;a\\; rm -rf ~"},
      {"scan steps over \\;", fe_HelperClearMailcapCommand("text/x-a;cat\\;ls %s;test=true"), "text/x-a;;test=true"},
      {"only comments", fe_HelperClearMailcapCommand("# nothing\n  \n"), nullptr},
      {"empty command", fe_HelperReplaceMailcapCommand("image/x-foo;xv", ""), nullptr},
      {"append save", fe_HelperAppendMailcapParam("image/x-foo;xv %s; ", "x-vellumo-flags", "save"),
       "image/x-foo;xv %s; \\\nx-vellumo-flags=save"},
      {"replace flags",
       fe_HelperReplaceParam("image/x-foo;;x-vellumo-flags=prompt;test=t", "x-vellumo-flags", "save", true),
       "image/x-foo;;x-vellumo-flags=save;test=t"},
      {"absent param", fe_HelperReplaceParam("image/x-foo;xv", "x-vellumo-flags", "save", true), nullptr},
      {"remove flags", fe_HelperRemoveParam("image/x-foo;xv %s;\\\n\tx-vellumo-flags=prompt", "x-vellumo-flags", true),
       "image/x-foo;xv %s"},
      {"remove keeps later",
       fe_HelperRemoveParam("image/x-foo;xv;x-vellumo-flags=prompt;test=t", "x-vellumo-flags", true),
       "image/x-foo;xv;test=t"},
  };
  for (const TextCase& c : cases) {
    if (c.want) {
      // Fatal, because the next line dereferences the optional, which is undefined when it holds
      // nothing.
      ASSERT_TRUE(c.got.has_value()) << c.what;
      EXPECT_EQ(*c.got, c.want) << c.what;
    } else {
      EXPECT_FALSE(c.got.has_value()) << c.what;
    }
  }
}

TEST(HelperTexts, NewEntriesAreByteExact) {
  // An empty command yields an entry with an empty second field and a prompt flag on a
  // continuation line (backslash, newline, tab). The command "xv %s" below yields no flag.
  EXPECT_EQ(fe_HelperNewMailcapText(nullptr, "image/x-foo", "", nullptr),
            "#mailcap entry added by Corvanis Helper\nimage/x-foo;;\\\n\tx-vellumo-flags=prompt");
  EXPECT_EQ(fe_HelperNewMailcapText(nullptr, "image/x-foo", "xv %s", nullptr),
            "#mailcap entry added by Corvanis Helper\nimage/x-foo;xv %s");
  fe_HelperTypeValues v{"image/x-foo", "Foo", "", "", "", "", {"foo", "fo"}};
  // The same values in both mime.types notations: false writes key=value pairs with quoted texts
  // and comma-joined suffixes, true writes the type and its suffixes parted by blanks. The second
  // notation has no place for the description, so "Foo" is missing there.
  EXPECT_EQ(fe_HelperNewTypeText(v, false),
            "#mime types added by Corvanis Helper\ntype=image/x-foo  \\\ndesc=\"Foo\"  \\\nexts=\"foo,fo\" ");
  EXPECT_EQ(fe_HelperNewTypeText(v, true), "#mime types added by Corvanis Helper\nimage/x-foo foo fo");
}

TEST(HelperTexts, MimeTypesParameters) {
  std::string text = "type=image/x-foo desc=\"Old Foo\" exts=\"foo\"";
  // The last argument picks the syntax: false for the blank-separated pairs of mime.types, true
  // for the semicolon fields of mailcap. A value that stood in quotes keeps them, and the unquoted
  // Plain below is replaced by an unquoted Z.
  EXPECT_EQ(*fe_HelperReplaceParam(text, "desc", "New", false), "type=image/x-foo desc=\"New\" exts=\"foo\"");
  EXPECT_EQ(*fe_HelperReplaceParam("type=a/b desc=Plain exts=x", "desc", "Z", false), "type=a/b desc=Z exts=x");
  EXPECT_EQ(*fe_HelperRemoveParam(text, "desc", false), "type=image/x-foo exts=\"foo\"");
  std::string none;
  EXPECT_EQ(fe_HelperAppendParam(nullptr, "desc", "D", " "), "desc=\"D\" ");
  EXPECT_EQ(fe_HelperAppendParam(&text, "desc", "", " "), text);
  std::string comment = "#only a comment\n";
  EXPECT_EQ(fe_HelperAppendParam(&comment, "type", "a/b", " "), "#only a comment\t\ttype=a/b ");
  fe_HelperTypeValues oldV{"image/x-foo", "Old Foo", "", "", "", "", {"foo"}};
  fe_HelperTypeValues newV{"image/x-bar", "", "", "", "", "", {"bar", "ba"}};
  // The rewrite compares nothing by hand here: the type changes in place, the emptied description
  // takes its whole desc pair out, and the suffixes bar and ba are joined into one quoted value.
  EXPECT_EQ(fe_HelperRewriteTypeText(text, oldV, newV), "type=image/x-bar exts=\"bar,ba\"");
}

TEST(HelperTexts, TypedFieldsCannotAddFieldsOrEntries) {
  // With true the text is a command, where a semicolon is accepted because it gets escaped on
  // writing. With false it is a plain field, and the same character in "image/x;test=true" is
  // refused since it would start a new field.
  EXPECT_EQ(fe_HelperFieldProblem("xv %s; rm x", true), "");
  EXPECT_NE(fe_HelperFieldProblem("xv\nimage/*;evil", true), "");
  // The explicit length 3 keeps the zero byte inside the string; built from the bare literal, the
  // string would end after "a" and the check would see nothing odd.
  EXPECT_NE(fe_HelperFieldProblem(std::string("a\0b", 3), true), "");
  EXPECT_NE(fe_HelperFieldProblem("image/x;test=true", false), "");
  EXPECT_EQ(fe_HelperFieldProblem("Foo images", false), "");
  // A semicolon that already has its backslash is left as it is, so escaping does not double up:
  // of the two in "a;b\;c" just the first changes.
  EXPECT_EQ(fe_HelperEscapeCommand("a;b\\;c"), "a\\;b\\;c");
}

// What the editor writes for a type must read back as the values typed:
// a blank in a value that stood unquoted, or a quote the user typed, would
// otherwise cut the entry short or drop it on the next start.
TEST(HelperTexts, TypeEntriesReadBackAsTyped) {
  // mkdtemp writes the folder's final name over the X characters, so this must be a writable array
  // and not a pointer to a literal.
  char dir[] = "/tmp/xprefs-typesback-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string types = std::string(dir) + "/mime.types";
  struct Case {
    const char* what;
    const char* oldText;  // null: a new entry
    fe_HelperTypeValues oldValues, newValues;
  } const cases[] = {
      {"new, 8-bit description", nullptr, {}, {"image/x-foo", "Bilder f\xc3\xbcr Foo", "", "", "", "", {"foo"}}},
      {"unquoted description gets blanks",
       "type=image/x-foo desc=Plain exts=foo",
       {"image/x-foo", "Plain", "", "", "", "", {"foo"}},
       {"image/x-foo", "Plain Foo Images", "", "", "", "", {"foo"}}},
      {"unquoted description, last key",
       "type=image/x-foo exts=foo desc=Plain",
       {"image/x-foo", "Plain", "", "", "", "", {"foo"}},
       {"image/x-foo", "Two words", "", "", "", "", {"foo"}}},
      {"quoted description gets blanks",
       "type=image/x-foo desc=\"Old\" exts=\"foo\"",
       {"image/x-foo", "Old", "", "", "", "", {"foo"}},
       {"image/x-foo", "New  one", "", "", "", "", {"foo", "fo"}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(fe_HelperFieldProblem(c.newValues.description, false), "") << c.what;
    std::string text = c.oldText ? fe_HelperRewriteTypeText(c.oldText, c.oldValues, c.newValues)
                                 : fe_HelperNewTypeText(c.newValues, false);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the library reads it on the next line. Each case overwrites the file of the case
    // before.
    std::ofstream(types) << "#--Corvanis MIME Information\n" << text << "\n";
    NET_InitFileTypes(types.c_str(), nullptr);
    TypeRecord* r = NET_TypeRecordForType(c.newValues.type.c_str());
    ASSERT_NE(r, nullptr) << c.what << "\n" << text;
    fe_HelperTypeValues got = fe_HelperValuesOf(r);
    // The comparison is with the typed text to the byte, so the two blanks in "New  one" and the
    // 8-bit letter of the first case must survive the trip through the file.
    EXPECT_EQ(got.description, c.newValues.description) << c.what << "\n" << text;
    EXPECT_EQ(got.suffixes, c.newValues.suffixes) << c.what << "\n" << text;
  }
  // A quote cannot be written inside a quoted value, so it is refused.
  for (const char* field : {"Foo \"big\" images", "image/x-\"foo", "fo\"o"})
    EXPECT_NE(fe_HelperFieldProblem(field, false), "") << field;
  NET_InitFileTypes(nullptr, nullptr);
  std::string cmd = std::string("rm -rf ") + dir;
  (void)system(cmd.c_str());
}

TEST(HelperListing, RowsAndDeletedTypes) {
  char dir[] = "/tmp/xprefs-helpers-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string types = std::string(dir) + "/mime.types", mailcap = std::string(dir) + "/mailcap";
  // Three types for three outcomes: one with neither description nor viewer, one that the mailcap
  // below flags as deleted, and one whose description and command carry surplus blanks.
  std::ofstream(types) << "#--Corvanis MIME Information\n"
                          "type=image/x-foo exts=\"foo\"\n"
                          "type=application/x-gone exts=\"gone\"\n"
                          "type=application/x-viewed desc=\"  Viewed thing \" exts=\"vw\"\n";
  std::ofstream(mailcap) << "application/x-gone;;x-vellumo-flags=deleted\n"
                            "application/x-viewed;  xv %s  \n";
  NET_InitFileTypes(types.c_str(), nullptr);
  NET_InitMailcap(mailcap.c_str(), nullptr);
  bool sawFoo = false, sawViewed = false;
  for (const std::string& row : fe_HelperTypeRows()) {
    EXPECT_EQ(row.find("application/x-gone"), std::string::npos) << row;
    // A row is the description and the handling joined by a bar. Without a description the type
    // itself is shown, and the surplus blanks of the viewed type are gone on both sides of the
    // bar.
    if (row == "image/x-foo|Unknown:Prompt User") sawFoo = true;
    if (row == "Viewed thing|xv %s") sawViewed = true;
  }
  EXPECT_TRUE(sawFoo);
  EXPECT_TRUE(sawViewed);
  TypeRecord* html = NET_TypeRecordForType("text/html");
  // The check is skipped when the library has no record for text/html, as the test's own file does
  // not define it. Comparing from the bar onwards keeps the result independent of the description.
  if (html) {
    std::string row = *fe_HelperRowText(html, nullptr);
    EXPECT_EQ(row.substr(row.find('|')), "|Corvanis");
  }

  // Marking a type deleted: an empty command and the flag, written to the
  // user's file on save, and read by Debian's run-mailcap.
  fe_HelperSetHandling("image/x-foo", fe_HelperViewerForType("image/x-foo"), "save");
  // Looked up again because the earlier lookup ran as an argument, before the handling was set.
  // The mailcap file had no entry for image/x-foo, so this one came from the call above.
  ViewerEntry* v = fe_HelperViewerForType("image/x-foo");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->flags, "save");
  // The command is passed twice in different forms: inside the entry text, where the semicolon is
  // escaped, and as typed for the viewer itself. The saved file must hold the escaped form.
  fe_HelperAddViewer("image/x-mine", fe_HelperNewMailcapText(nullptr, "image/x-mine", "cat %s; echo x", nullptr),
                     "cat %s; echo x", nullptr);
  NET_SaveMailcap(mailcap.c_str());
  std::ifstream in(mailcap);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("image/x-mine;cat %s\\; echo x"), std::string::npos) << all;
  ASSERT_EQ(access("/usr/bin/run-mailcap", X_OK), 0) << cvtest::MissingProgram("run-mailcap", "mailcap");
  {
    std::string file = std::string(dir) + "/a.mine";
    std::ofstream(file) << "x";
    // --norun makes run-mailcap print the command and not run it, MAILCAPS points it at the file
    // just saved, and the type is given before the colon so that the file's extension plays no
    // part. Errors join the output and so appear in a failure message.
    std::string cmd = "cd " + std::string(dir) + " && HOME=" + dir + " MAILCAPS=" + mailcap +
                      " run-mailcap --norun --action=view image/x-mine:" + file + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512] = {};
    std::string out;
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    EXPECT_NE(out.find("cat"), std::string::npos) << out;
    // This half proves the escape: had the semicolon ended the field, the command read back would
    // stop after cat and its argument.
    EXPECT_NE(out.find("echo x"), std::string::npos) << out;
  }
  NET_SaveMailcap(nullptr);
  NET_SaveFileTypes(nullptr);
  std::string cmd = std::string("rm -rf ") + dir;
  (void)system(cmd.c_str());
}

TEST(AcceptLanguages, ParseAndJoin) {
  // The text is split into lines, blanks at both ends are trimmed and the empty line is dropped,
  // which leaves three entries.
  auto known = fe_KnownLanguages("  Afrikaans [af]\n\n English/United States [en-US] \nFrench [fr]\n");
  ASSERT_EQ(known.size(), 3u);
  EXPECT_EQ(known[1], "English/United States [en-US]");
  auto entries = fe_ParseAcceptLanguages("en-US, fr", known);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], "English/United States [en-US]");
  EXPECT_EQ(entries[1], "French [fr]");
  EXPECT_EQ(fe_JoinAcceptLanguages(entries), "en-US, fr");
  EXPECT_EQ(fe_JoinAcceptLanguages(fe_ParseAcceptLanguages("en-US,fr", known)), "en-US, fr");
  // A tag that matches no known language is kept as it stands, so a value set by hand is not lost
  // when the list is opened and saved.
  EXPECT_EQ(fe_JoinAcceptLanguages(fe_ParseAcceptLanguages("x-klingon", known)), "x-klingon");
  EXPECT_EQ(fe_JoinAcceptLanguages({}), "");
  // The tag is taken from the brackets. "bad tag" contains a blank and is left out whole, with no
  // stray comma before "ok".
  EXPECT_EQ(fe_JoinAcceptLanguages({"Broken [bad tag]", "Ok [ok]"}), "ok");
}
