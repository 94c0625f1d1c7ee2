// Addresses as a page moves: links rewritten for a new location, the
// document's base address, file names and local files of addresses, and
// the map text of images.
#include <gtest/gtest.h>
#include "editor/tests/edit_harness.h"
#include "editor/tests/fe_doubles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/edtapi.h"
#include "editor/edtdoc.h"
#include "editor/edtfileurl.h"
#include "editor/edtfinish.h"
#include "editor/edtimage.h"
#include "editor/edtpath.h"
#include "editor/edtstream.h"
#include "history/ghist.h"
#include "net/neturl.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/fenet.h"
#include "runtime/viewcontext.h"

namespace {

// One rewrite: a link as read from a page at base, moved to destination. An empty listed string
// means that the link must not be reported as a local file left behind.
struct AdjustCase {
  const char* link;
  const char* base;
  const char* destination;  // null: made absolute
  const char* expected;
  const char* listed;  // the local-links list afterwards, "|"-joined
};

// clang-format off
const AdjustCase kAdjust[] = {
    // Same directory: the link is as it was.
    {"a.gif", "file:///d/page.html", "file:///d/", "a.gif", ""},
    {"./a.gif", "file:///d/page.html", "file:///d/", "a.gif", ""},
    {"#top", "http://h/a/p.html", "ftp://f/", "#top", ""},
    {"`script`", "http://h/a/p.html", "ftp://f/", "`script`", ""},
    {"img/a.gif", "http://h/d/p.html", nullptr, "http://h/d/img/a.gif", ""},
    {"sub/b.gif", "http://h/a/p.html", "http://h/a/c/", "../sub/b.gif", ""},
    // Climbing as far as the destination's depth: a path from the root.
    {"../../x/y.gif", "http://h/a/b/p.html", "http://h/a/b/", "/x/y.gif", ""},
    {"../x/y.gif", "http://h/a/p.html", "http://h/a/", "/x/y.gif", ""},
    // Written from the root, it stays so.
    {"/x/y.gif", "http://h/a/p.html", "http://h/a/", "/x/y.gif", ""},
    // Another host keeps its absolute form.
    {"http://o/z.gif", "http://h/a/p.html", "http://h/a/", "http://o/z.gif", ""},
    {"z.gif", "http://o/p.html", "http://h/a/", "http://o/z.gif", ""},
    // A local file cannot move to a server: kept and listed, once.
    {"file:///d/a.gif", "file:///d/page.html", "ftp://f/pub/", "file:///d/a.gif", "file:///d/a.gif"},
    {"a.gif", "file:///d/page.html", "http://h/pub/", "a.gif", "a.gif"},
};
// clang-format on

class Adjust : public ::testing::TestWithParam<AdjustCase> {};

TEST_P(Adjust, RewritesForTheDestination) {
  const AdjustCase& c = GetParam();
  // AdjustLink may replace the string through the pointer, so it needs a heap copy, and the test
  // frees whatever is left in it.
  char* link = strdup(c.link);
  std::vector<std::string> local;
  AdjustLink(&link, c.base, c.destination, &local);
  EXPECT_STREQ(link, c.expected) << c.link << " to " << (c.destination ? c.destination : "(absolute)");
  std::string joined;
  // Joining keeps order and repeats visible: a file listed twice would read "a.gif|a.gif" and fail
  // the comparison.
  for (const std::string& s : local) joined += (joined.empty() ? "" : "|") + s;
  EXPECT_EQ(joined, c.listed) << c.link;
  free(link);
}

// Each row runs as a test of its own, so one failing link does not hide the others.
INSTANTIATE_TEST_SUITE_P(Links, Adjust, ::testing::ValuesIn(kAdjust));

TEST(EditAddresses, AdjustAllLinksKeepsTheTableFindingItsRecords) {
  EditLinkTable table;
  EditLinkRecord* a = FindOrAddLink(&table, "b.html", nullptr);
  EditLinkRecord* keep = FindOrAddLink(&table, "#here", nullptr);
  // With a null destination, links are made absolute. The fragment-only link points into its own
  // page and must stay as it is.
  AdjustAllLinks(&table, "http://h/d/a.html", nullptr, nullptr);
  EXPECT_STREQ(a->address, "http://h/d/b.html");
  EXPECT_STREQ(keep->address, "#here");
  // The next run of the same link shares the rewritten record.
  EXPECT_EQ(FindOrAddLink(&table, "http://h/d/b.html", nullptr), a);
  // One reference comes from the first lookup and one from the lookup by the new address.
  EXPECT_EQ(a->refCount, 2);
  // The old spelling must no longer find the rewritten record, or a new relative link would
  // silently take the absolute address.
  EditLinkRecord* fresh = FindOrAddLink(&table, "b.html", nullptr);
  EXPECT_NE(fresh, a);
  // Two releases match the two references and drop the record, leaving the fragment link and the
  // fresh one, hence 2.
  ReleaseLink(&table, a);
  ReleaseLink(&table, a);
  EXPECT_EQ(table.LiveCount(), 2);
}

TEST(EditAddresses, FileNamesOfAddresses) {
  const struct {
    const char* address;
    const char* name;
  } cases[] = {{"dir/a.gif?x=1#y", "a.gif"},
               {"dir/", "dir/"},
               {"a#b?c", "a"},
               {"http://h/p/index.html#top", "index.html"},
               {"plain", "plain"},
               {"http://h/q?file=/x/y", "q"}};
  for (const auto& c : cases) {
    char* name = FileNameForAddress(c.address);
    EXPECT_STREQ(name, c.name) << c.address;
    free(name);
  }
  EXPECT_EQ(FileNameForAddress(nullptr), nullptr);
}

TEST(EditAddresses, LocalFilesOfAddresses) {
  char dir[] = "/tmp/edtaddrXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/page.html";
  // The file has to exist, since the answer below depends on what is on the disk and not just on
  // the form of the address.
  ASSERT_EQ(close(creat(file.c_str(), 0600)), 0);

  // Starting from a junk pointer proves that the call itself sets the result.
  char* path = reinterpret_cast<char*>(1);
  EXPECT_EQ(FE_EditorLocalFileOfURL(("file://" + file).c_str(), &path), 1);
  EXPECT_EQ(path, file);
  free(path);
  // A directory is no file, but its path is still handed out.
  EXPECT_EQ(FE_EditorLocalFileOfURL((std::string("file://") + dir).c_str(), &path), 0);
  EXPECT_STREQ(path, dir);
  free(path);
  EXPECT_EQ(FE_EditorLocalFileOfURL("http://h/page.html", &path), 0);
  // After the free above, path still holds the old pointer, so this shows that a refused address
  // resets it to null.
  EXPECT_EQ(path, nullptr);
  EXPECT_EQ(FE_EditorLocalFileOfURL(nullptr, &path), 0);
  // The path argument is optional; a caller may ask only whether the file exists.
  EXPECT_EQ(FE_EditorLocalFileOfURL(("file://" + file).c_str(), nullptr), 1);

  // What the user is shown: local files as paths, others as they are.
  char* shown = strdup(("file://" + file).c_str());
  // The string is replaced through the pointer, so the caller frees what it finds there
  // afterwards.
  LocalPathForMessage(&shown);
  EXPECT_EQ(shown, file);
  free(shown);
  shown = strdup("http://h/x.html");
  LocalPathForMessage(&shown);
  EXPECT_STREQ(shown, "http://h/x.html");
  free(shown);

  // The file goes first because rmdir removes only empty directories.
  unlink(file.c_str());
  rmdir(dir);
}

TEST(EditAddresses, DocumentBaseAddress) {
  EXPECT_EQ(DocumentBaseAddress(nullptr), nullptr);
  {
    // A new page lives in its temporary directory until it is saved.
    edtest::Doc d("<p>x</p>");
    // This flag alone makes the difference: the second document below has neither the flag nor a
    // history entry and gets null.
    d.context.editorNewDocument = 1;
    char* base = DocumentBaseAddress(&d.context);
    ASSERT_NE(base, nullptr);
    std::string b = base;
    free(base);
    // rfind with start 0 can match only at the beginning, so this is a prefix test. It is an
    // ASSERT because the substr below depends on it.
    ASSERT_EQ(b.rfind("file://", 0), 0u) << b;
    EXPECT_EQ(b.back(), '/');
    struct stat st;
    EXPECT_EQ(stat(b.substr(7).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
  }
  edtest::Doc d("<p>x</p>");
  EXPECT_EQ(DocumentBaseAddress(&d.context), nullptr);
  SHL_InitList(&d.context);
  URLRecord* url = NET_AllocURLRecord("http://h/d/page.html", 0);
  // The current history entry is where a page that is not new gets its base address.
  SHL_PushEntry(&d.context, SHL_EntryFromURL(&d.context, url, "t"));
  NET_ReleaseURLRecord(url);
  char* base = DocumentBaseAddress(&d.context);
  EXPECT_STREQ(base, "http://h/d/page.html");
  free(base);
  SHL_FreeList(&d.context);
}

TEST(EditAddresses, ImageMapTexts) {
  edtest::Doc d("<p><img src=a.gif usemap=\"#m\"><img src=b.gif></p>");
  std::vector<CEditLeafElement*> leaves = d.Leaves();
  std::vector<CEditImageElement*> images;
  for (CEditLeafElement* l : leaves)
    if (l->IsImage()) images.push_back(static_cast<CEditImageElement*>(l));
  // The indexing below needs exactly these two images, so the test stops here if the count
  // differs.
  ASSERT_EQ(images.size(), 2u);
  LO_Item item{};
  item.type = LO_IMAGE;
  // With an element attached, the answer comes from the element, and the map name is quoted.
  item.any.editorElement = images[0];
  char* text = ImageMapText(&d.context, &item);
  EXPECT_STREQ(text, "USEMAP=\"#m\"");
  free(text);
  item.any.editorElement = images[1];
  // An image without a map gives null, not an empty attribute.
  EXPECT_EQ(ImageMapText(&d.context, &item), nullptr);

  // An image of a page that is not being edited answers from layout.
  LO_Item shown{};
  shown.type = LO_IMAGE;
  // A writable array, because the layout item's map name is not a pointer to const. The zeroed
  // item has no editor element, so the name is taken from layout and written without quotes.
  char map[] = "#nav";
  shown.image.mapName = map;
  text = ImageMapText(&d.context, &shown);
  EXPECT_STREQ(text, "USEMAP=#nav");
  free(text);
  shown.image.mapName = nullptr;
  EXPECT_EQ(ImageMapText(&d.context, &shown), nullptr);
}

}  // namespace

namespace {

// A history entry gives the document its address.
struct AtAddress {
  // Declare this after the Doc it serves: locals are destroyed in reverse order, so the history is
  // freed while the context still exists.
  ViewContext* context;
  AtAddress(ViewContext* c, const char* address) : context(c) {
    SHL_InitList(context);
    URLRecord* url = NET_AllocURLRecord(address, 0);
    SHL_PushEntry(context, SHL_EntryFromURL(context, url, "t"));
    NET_ReleaseURLRecord(url);
  }
  ~AtAddress() { SHL_FreeList(context); }
};

// Null when the page has no image; the callers assert on it before use.
CEditImageElement* FirstImage(edtest::Doc& d) {
  for (CEditLeafElement* l : d.Leaves())
    if (l->IsImage()) return static_cast<CEditImageElement*>(l);
  return nullptr;
}

TEST(EditAddresses, ImagesShownRelativeStreamedAbsolute) {
  edtest::Doc d("<p><img src=\"http://h/d/img/a.gif\" lowsrc=\"./low.gif\" alt=x></p>");
  AtAddress at(&d.context, "http://h/d/page.html");
  CEditImageElement* image = FirstImage(d);
  ASSERT_NE(image, nullptr);
  LO_Item item{};
  item.type = LO_IMAGE;
  // The item is a local, so each test that attaches one detaches it again before returning.
  image->AttachLayoutItem(0, image->LayoutType(), &item);
  std::string shown = image->AttributeText();
  EXPECT_NE(shown.find("SRC=\"img/a.gif\""), std::string::npos) << shown;
  EXPECT_NE(shown.find("LOWSRC=\"low.gif\""), std::string::npos) << shown;
  EXPECT_NE(shown.find("ALT=\"x\""), std::string::npos) << shown;

  // The element stream carries addresses that work in any document.
  CStreamOutMemory out;
  image->WriteRecord(&out);
  out.WriteInt32(0);
  CStreamInMemory in(out.Buffer(), out.Length());
  CEditElement* read = CEditElement::ReadElement(&in, nullptr);
  // The input stream reads from this buffer, so it is freed only after the element has been read.
  // The memory stream leaves the freeing to its user.
  free(out.Buffer());
  ASSERT_NE(read, nullptr);
  std::string streamed = static_cast<CEditImageElement*>(read)->AttributeText();
  EXPECT_NE(streamed.find("SRC=\"http://h/d/img/a.gif\""), std::string::npos) << streamed;
  EXPECT_NE(streamed.find("LOWSRC=\"http://h/d/low.gif\""), std::string::npos) << streamed;
  delete read;
  image->DetachLayoutItem(0, &item);
}

TEST(EditAddresses, NewDocumentsKeepTheirImageAddresses) {
  edtest::Doc d("<p><img src=\"http://h/d/img/a.gif\"></p>");
  AtAddress at(&d.context, "http://h/d/page.html");
  // The image and history address match the test above, which shows img/a.gif. With this flag set,
  // the address must stay absolute, even though a relative form could be worked out.
  d.context.editorNewDocument = 1;
  CEditImageElement* image = FirstImage(d);
  ASSERT_NE(image, nullptr);
  LO_Item item{};
  item.type = LO_IMAGE;
  image->AttachLayoutItem(0, image->LayoutType(), &item);
  EXPECT_NE(std::string(image->AttributeText()).find("SRC=\"http://h/d/img/a.gif\""), std::string::npos);
  image->DetachLayoutItem(0, &item);
}

}  // namespace

namespace {

// A quoted message with its own BASE keeps its relative addresses working
// in the reply: links, images and table, row and cell backgrounds are made
// absolute against the quote's base; text outside the quote is untouched.
TEST(EditAddresses, QuotedMessageAddressesResolveAgainstItsBase) {
  edtest::Doc d(
      "<blockquote type=cite><base href=\"http://m/d/msg.html\"><p><a href=\"b.html\">t</a> <img src=a.gif "
      "lowsrc=l.gif></p><table background=bg.gif><tr background=r.gif><td background=\"c.gif\">x</td></tr>"
      "</table></blockquote><p><img src=a.gif> <a href=\"b.html\">u</a></p>");
  std::string body = d.Body();
  size_t quoteEnd = body.find("</blockquote>");
  ASSERT_NE(quoteEnd, std::string::npos) << body;
  // Splitting at the closing tag lets the same names be checked both ways: resolved inside the
  // quote, unchanged after it.
  std::string quote = body.substr(0, quoteEnd), after = body.substr(quoteEnd);
  // The background addresses are looked for without quote marks, so the test does not depend on
  // how those attributes are quoted.
  for (const char* resolved : {"\"http://m/d/b.html\"", "\"http://m/d/a.gif\"", "\"http://m/d/l.gif\"",
                               "http://m/d/bg.gif", "http://m/d/r.gif", "http://m/d/c.gif"})
    EXPECT_NE(quote.find(resolved), std::string::npos) << resolved << " in " << quote;
  EXPECT_NE(after.find("\"a.gif\""), std::string::npos) << after;
  EXPECT_NE(after.find("\"b.html\""), std::string::npos) << after;
  // One leaked resolution outside the quote would be enough to fail here.
  EXPECT_EQ(after.find("http://m/"), std::string::npos) << after;
  // The BASE tag itself is the quote's, not the page's.
  EXPECT_EQ(body.find("<base"), std::string::npos) << body;
}

}  // namespace

namespace {

// A missing entry and an entry without an address both give an empty string, so comparisons need
// no null check.
std::string CurrentAddress(ViewContext* c) {
  HistoryEntry* e = SHL_CurrentEntry(&c->history);
  const char* a = e ? SHL_EntryAddress(e) : nullptr;
  return a ? a : "";
}

TEST(EditNewDocument, TheUntitledPageKeepsWorkingAddresses) {
  edtest::ResetFrontEnd();
  edtest::Doc d(
      "<body background=bg.gif><p><a href=\"b.html\">x</a> <a href=\"#top\">t</a> <img src=a.gif "
      "lowsrc=\"l.gif\"></p>");
  d.context.type = VC_Editor;
  AtAddress at(&d.context, "http://h/d/page.html");
  // The address changes to the untitled one, so relative links would lose their meaning. They must
  // be resolved against the old address, while "#top" still points into the page itself.
  EDIT_MakeNewDocument(&d.context);
  EXPECT_EQ(CurrentAddress(&d.context), "file:///Untitled");
  EXPECT_TRUE(d.context.editorNewDocument);
  EXPECT_TRUE(EDIT_IsModified(&d.context));
  std::string body = d.Body();
  for (const char* absolute : {"\"http://h/d/b.html\"", "\"http://h/d/a.gif\"", "\"http://h/d/l.gif\"", "\"#top\""})
    EXPECT_NE(body.find(absolute), std::string::npos) << absolute << " in " << body;
  // The background is held by the document, not by an element in the tree, so it is checked on its
  // own field.
  EXPECT_STREQ(d.doc->backgroundImage, "http://h/d/bg.gif");
}

TEST(EditNewDocument, APlainTextFileOpensAsANewModifiedPage) {
  edtest::ResetFrontEnd();
  edtest::Doc d{edtest::Doc::Built{}};
  // The prepared document is replaced by one created after the history entry exists, so the load
  // runs with the text file's address in place.
  delete d.doc;
  d.context.type = VC_Editor;
  AtAddress at(&d.context, "file:///tmp/notes.txt");
  d.doc = CEditDocument::Create(&d.context, true);
  // LoadSink finds its document through this shared setting. It is cleared after parsing so that
  // no later load reaches this document.
  edtest::LoadTarget() = d.doc;
  PARSE_Stream* s = PARSE_NewParserStream(1, &d.context, edtest::LoadSink, nullptr);
  const std::string text = "<plaintext>first line\nsecond";
  PARSE_Tokenize(s, text.data(), static_cast<int32_t>(text.size()));
  PARSE_ReleaseBusy(s);
  edtest::LoadTarget() = nullptr;
  FinishLoad(d.doc);
  EXPECT_EQ(CurrentAddress(&d.context), "file:///Untitled");
  EXPECT_TRUE(EDIT_IsModified(&d.context));
  // The line end of the text file has to survive as a break tag, since HTML would otherwise show
  // it as a blank.
  EXPECT_NE(d.Body().find("first line<br>second"), std::string::npos) << d.Body();
}

TEST(EditDisplayOptions, TableBordersAreStoredAndRelayTheDocumentOutOnce) {
  edtest::ResetFrontEnd();
  edtest::Doc d("<table><tr><td>x</td></tr></table>");
  EXPECT_FALSE(EDIT_GetShowTableBorders(&d.context));
  // The counter is shared between tests, so only its difference is meaningful.
  int before = EditLayoutFakeRuns;
  EDIT_SetShowTableBorders(&d.context, true);
  EXPECT_TRUE(EDIT_GetShowTableBorders(&d.context));
  EXPECT_EQ(d.context.displayTableBorders, 1);
  // Exactly one more run: the option must take effect at once, but without a second layout.
  EXPECT_EQ(EditLayoutFakeRuns, before + 1);
  EDIT_SetShowTableBorders(&d.context, false);
  EXPECT_FALSE(EDIT_GetShowTableBorders(&d.context));
  // A context without a document answers false and does not fail.
  ViewContext none{};
  EXPECT_FALSE(EDIT_GetShowTableBorders(&none));
}

}  // namespace
