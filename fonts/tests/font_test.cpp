// Fonts, size lists and the font cache; the catalog file; document fonts and
// the about:fonts page.
#include "fonts/tests/fbtest.h"
#include "tests/support/testsupport.h"

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>

#include "fonts/fbroker.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/viewcontext.h"

using namespace fbtest;

namespace {

// Tests the broker through its consumer, registry and utility interfaces, and reads its internal
// records directly to check caching, catalogs and ownership. A test makes a broker, registers
// fakes or copies of the stub module, asks for fonts, and then compares call counters, reference
// counts and handles still out. The fixture here gives each of its tests a new broker and one
// rendering context, and its helpers hand references to the caller, who must release them. Later
// tests drive the catalog file, document fonts with their streams, and the fonts page.
struct FontFixture : ::testing::Test {
  FB_Object* consumer = nullptr;
  FB_Object* rc = nullptr;
  void SetUp() override {
    consumer = FbCreateBroker(nullptr);
    rc = XContext(consumer);
  }
  // The context goes before the consumer whose broker made it. The pending timers are shared by
  // the whole binary, so they are cleared for the next test.
  void TearDown() override {
    FbRelease(rc);
    FbRelease(consumer);
    PendingTimers().clear();
  }
  FbBroker* broker() { return FbBrokerOf(consumer); }
  // A failed ASSERT leaves only this helper, so the test records the failure but goes on. The
  // order of calls matters: it decides which displayer is asked first.
  void Register(FakeDisplayer& d) {
    ASSERT_EQ(FBC(Registry(consumer), FB_DisplayerRegistryOps, registerDisplayer, d.object()), 0);
  }
  // The request is released here whatever the outcome; the font, if there is one, is the caller's
  // to release. Null means that nobody served the name.
  FB_Object* Find(const char* name) {
    FB_Object* req = MatchInfo(consumer, name);
    FB_Object* font = FBC(consumer, FB_ConsumerOps, findFont, rc, req, nullptr);
    FbRelease(req);
    return font;
  }
};

TEST_F(FontFixture, DefaultDisplayerFontsComeFromTheCacheModuleFontsDoNot) {
  // Being the default displayer depends on the name alone, so only def's fonts should be shared
  // through the cache.
  FakeDisplayer def(kFbDefaultDisplayerName), other("Other");
  def.faces = {"Times"};
  other.faces = {"Courier"};
  Register(def);
  Register(other);
  FB_Object* a = Find("Times");
  ASSERT_NE(a, nullptr);
  // A snapshot instead of a fixed number, so the check does not depend on how many displayers the
  // first lookup asked.
  int asked = def.findCalls + other.findCalls;
  FB_Object* b = Find("Times");
  EXPECT_EQ(a, b);
  EXPECT_EQ(def.findCalls + other.findCalls, asked) << "a cache hit asks nobody";
  EXPECT_EQ(a->refCount, 3) << "two callers and one entry";
  FbRelease(b);

  FB_Object* c = Find("Courier");
  ASSERT_NE(c, nullptr);
  asked = other.findCalls;
  FB_Object* d = Find("Courier");
  // The first font is still held here, so the two addresses cannot be equal merely through reuse
  // of freed memory.
  EXPECT_NE(c, d) << "fonts of other displayers are not handed out again";
  EXPECT_EQ(other.findCalls, asked + 1);
  FbRelease(c);
  FbRelease(d);
  EXPECT_EQ(other.handlesOut, 0) << "every handle given back once";

  // A context of another minor type does not take the cached font.
  FB_Object* rc1 = XContext(consumer, 1);
  FB_Object* req = MatchInfo(consumer, "Times");
  FB_Object* e = FBC(consumer, FB_ConsumerOps, findFont, rc1, req, nullptr);
  EXPECT_NE(e, a);
  // def refuses no size, so this null comes from the context: the font was made for minor type 0
  // and rc1 has minor type 1.
  EXPECT_EQ(FBC(a, FB_FontOps, renderableFont, rc1, 12.0), nullptr);
  FbRelease(e);
  FbRelease(req);
  FbRelease(rc1);
  // Drops the last outside reference. No renderable was made from this font, so nothing keeps it
  // cached, and both the list and its index have to end up empty.
  FbRelease(a);
  EXPECT_EQ(def.handlesOut, 0);
  EXPECT_TRUE(broker()->cache.empty());
  EXPECT_TRUE(broker()->cacheIndex.empty());
}

TEST_F(FontFixture, WithoutDocumentFontsCatalogsDecideWhomToAsk) {
  FakeDisplayer def(kFbDefaultDisplayerName), other("Other");
  // def serves no face at all, so each lookup that reaches it shows up in its counter without
  // producing a font.
  other.faces = {"Courier"};
  Register(def);
  Register(other);
  FBC(Utility(consumer), FB_UtilityOps, disableDocumentFonts);
  EXPECT_EQ(Find("Times"), nullptr);
  EXPECT_EQ(other.listCalls, 1) << "its font list fills the catalog";
  EXPECT_EQ(other.findCalls, 0) << "the catalog says it cannot serve Times";
  EXPECT_EQ(def.findCalls, 1) << "the default displayer is always asked";
  // A second unknown name leaves listCalls at 1: the catalog filled by the first lookup is used
  // again.
  EXPECT_EQ(Find("Helvetica"), nullptr);
  EXPECT_EQ(other.listCalls, 1);
  EXPECT_EQ(other.findCalls, 0);
  FB_Object* courier = Find("Courier");
  ASSERT_NE(courier, nullptr);
  // The name is in the catalog this time, so the displayer itself is asked, once.
  EXPECT_EQ(other.findCalls, 1);
  FbRelease(courier);
}

TEST_F(FontFixture, RenderableFontsBySizeAcrossEntries) {
  FakeDisplayer one("One"), two("Two");
  one.faces = two.faces = {"Face"};
  one.sizes = {10.0, 12.0};
  // A listed size of 0 lets this displayer be asked for 12, although 12 is not in its list.
  two.sizes = {0.0};
  // Size 12 is listed by the first displayer but refused when asked for, which forces the
  // fall-through to the second.
  one.refuse = {12.0};
  Register(one);
  Register(two);
  FB_Object* font = Find("Face");
  ASSERT_NE(font, nullptr);
  // One entry per displayer that served the name, in order of registration, so entries[0] belongs
  // to One.
  ASSERT_EQ(FbFontOf(font)->entries.size(), 2u);
  // One lists 12 and is asked first but answers null, so 12 is struck from its list and {10, 12}
  // becomes {10}. Two is asked next and makes the renderable.
  FB_Object* r = FBC(font, FB_FontOps, renderableFont, rc, 12.0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(one.renderCalls, 1) << "asked first, answered null";
  EXPECT_EQ(two.renderCalls, 1);
  EXPECT_EQ(FbFontOf(font)->entries[0]->sizeCount, 1) << "12 left the first list";
  FB_Object* again = FBC(font, FB_FontOps, renderableFont, rc, 12.0);
  EXPECT_EQ(again, r);
  EXPECT_EQ(one.renderCalls + two.renderCalls, 2) << "cached per entry and size";
  FbRelease(again);
  // One's list still holds 10, so the font as a whole can answer for that size.
  EXPECT_EQ(FBC(font, FB_FontOps, sizeQuery, rc, 10), 1);

  // The merged list is {10} from One, already without 12, followed by {0} from Two and the closing
  // -1. It belongs to the caller, who frees it.
  FB_SizeList sizes = FBC(font, FB_FontOps, fontSizes, rc);
  ASSERT_NE(sizes, nullptr);
  EXPECT_EQ(sizes[0], 10.0);
  EXPECT_EQ(sizes[1], 0.0);
  EXPECT_EQ(sizes[2], -1.0);
  std::free(sizes);

  // The last outside release keeps only the entry that caches a renderable.
  FbRelease(font);
  // One's entry cached no renderable, so it is dropped and its handle returned. Two's entry stays
  // on account of r, and with it the font; without that, the next line would read freed memory.
  ASSERT_EQ(broker()->cache.size(), 1u);
  EXPECT_EQ(FbFontOf(font)->entries.size(), 1u);
  EXPECT_EQ(one.handlesOut, 0);
  // The lookup gives out a new reference, so it needs its own release.
  FB_Object* holder = FBC(consumer, FB_ConsumerOps, fontOfRenderable, r);
  EXPECT_EQ(holder, font);
  FbRelease(holder);
  // This removes the last cached renderable, so the font goes and Two gets its handle back. The
  // font pointer must not be used after this.
  EXPECT_EQ(FBC(Registry(consumer), FB_DisplayerRegistryOps, renderableFontGone, r), 1);
  EXPECT_TRUE(broker()->cache.empty()) << "finalized with its pair";
  EXPECT_EQ(two.handlesOut, 0);
}

TEST_F(FontFixture, SingleEntryAsksItsDisplayerWhateverItsSizes) {
  FakeDisplayer one("One");
  one.faces = {"Face"};
  one.sizes = {10.0};
  Register(one);
  FB_Object* font = Find("Face");
  // 17 is not in the list {10}, yet the displayer is asked: with a single entry there is no other
  // one to choose.
  FB_Object* r = FBC(font, FB_FontOps, renderableFont, rc, 17.0);
  EXPECT_NE(r, nullptr);
  EXPECT_EQ(one.renderCalls, 1);
  FbRelease(font);
  // After the release above, the cached renderable still keeps the font alive, so it has to be
  // reported gone for the font to be freed.
  FBC(Registry(consumer), FB_DisplayerRegistryOps, renderableFontGone, r);
}

TEST(SizeLists, MergeKeepsFirstOccurrencesAndEndsWithMinusOne) {
  const double a[] = {10, 12, -1}, b[] = {12, 14, -1}, empty[] = {-1};
  // A null first argument starts a new list. Each result replaces the previous one, and only the
  // last is freed.
  FB_SizeList m = FbMergeSizes(nullptr, a);
  // 12 is already present, so {10, 12} merged with {12, 14} gives 10, 12, 14, -1.
  m = FbMergeSizes(m, b);
  m = FbMergeSizes(m, empty);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m[0], 10);
  EXPECT_EQ(m[1], 12);
  EXPECT_EQ(m[2], 14);
  EXPECT_EQ(m[3], -1.0);
  std::free(m);
  // Past one block of 128 values.
  std::vector<double> many;
  // 300 values and the end mark need 301 slots, so the list has to grow past two blocks of 128.
  for (int i = 1; i <= 300; i++) many.push_back(i);
  many.push_back(-1);
  m = FbMergeSizes(nullptr, many.data());
  EXPECT_EQ(m[299], 300);
  EXPECT_EQ(m[300], -1.0);
  std::free(m);
}

TEST(RenderingContexts, RecordAndEquivalence) {
  FB_Object* c = FbCreateBroker(nullptr);
  const uintptr_t words[5] = {11, 22, 33, 44, 55};
  // For major type 2 the record reads as all zeros: minor type 5 and the words passed in are not
  // kept.
  FB_Object* other = FBC(Utility(c), FB_UtilityOps, newRenderingContext, 2, 5, words, 4);
  FB_RenderingContextData d = FBC(other, FB_RenderingContextOps, contextData);
  EXPECT_EQ(d.majorType, 0);
  EXPECT_EQ(d.minorType, 0);
  EXPECT_EQ(d.words[0], 0u);
  EXPECT_EQ(FBC(other, FB_RenderingContextOps, isEquivalent, 0, 0), 1);
  EXPECT_EQ(FBC(other, FB_RenderingContextOps, isEquivalent, 0, -1), 0);
  // Five words are offered but four are kept, so the last one stored is 44 and 55 is dropped.
  FB_Object* x = FBC(Utility(c), FB_UtilityOps, newRenderingContext, 1, 0, words, 5);
  d = FBC(x, FB_RenderingContextOps, contextData);
  EXPECT_EQ(d.majorType, 1);
  EXPECT_EQ(d.words[3], 44u) << "at most four words";
  // The record was returned by value, so this edit changes only the copy until setContextData
  // stores it.
  d.words[1] = 99;
  EXPECT_EQ(FBC(x, FB_RenderingContextOps, setContextData, &d), 0);
  EXPECT_EQ(FBC(x, FB_RenderingContextOps, contextData).words[1], 99u);
  EXPECT_EQ(FBC(x, FB_RenderingContextOps, setContextData, nullptr), -1);
  FbRelease(x);
  FbRelease(other);
  FbRelease(c);
}

// ---- the catalog file ----------------------------------------------------------------------
TEST(CatalogFile, WrittenAndReadIntoAFreshBroker) {
  // Two copies of one module give two paths, so that one can be seen loaded while the other is
  // not.
  cvtest::TempDir dir("fbcat");
  std::string changed = dir / "changed.so", same = dir / "same.so", cat = dir / "fonts.cat";
  ASSERT_TRUE(CopyFile(StubModulePath(), changed));
  ASSERT_TRUE(CopyFile(StubModulePath(), same));
  std::string form;
  {
    FB_Object* c = FbCreateBroker(nullptr);
    FB_Object* r = Registry(c);
    ASSERT_EQ(FBC(r, FB_DisplayerRegistryOps, registerModule, same.c_str()), 0);
    ASSERT_EQ(FBC(r, FB_DisplayerRegistryOps, registerModule, changed.c_str()), 0);
    // Displayers are kept in order of registration, so index 0 is the one from same.so.
    FbDisplayer* d = FbBrokerOf(c)->displayers[0];
    // Altered by hand so that the values read back later can be told from those a load of the
    // module would give.
    d->mimes[1].enabled = 0;
    d->description.clear();  // written as "description =" and read back as none
    FB_Object* rc = XContext(c);
    FB_Object* req = MatchInfo(c, "StubFace");
    EXPECT_EQ(FbMayServe(d, rc, req), 1);  // fills the catalog from the module
    // The name holds a dash, which also separates the fields of the written form, so the round
    // trip shows that such a name survives.
    FB_Object* second = MatchInfo(c, "Other-Face*");
    // Major 1, minor 0 is the entry that FbMayServe has just filled, so this font becomes its
    // second instead of opening a new entry.
    FbCatalogAdd(d->catalog, 1, 0, second);
    FbCatalogAdd(d->catalog, 7, 3, nullptr);  // an entry without fonts
    // Copied into a std::string, so it can still be compared after the match info and this broker
    // are gone.
    form = FbMatchForm(second);
    FbRelease(second);
    FbRelease(req);
    FbRelease(rc);
    ASSERT_EQ(FBC(Utility(c), FB_UtilityOps, writeCatalog, cat.c_str()), 0);
    // Releasing the broker also has to unload its modules; otherwise the later check that same.so
    // is not loaded would fail.
    FbRelease(c);
  }
  std::string text = cvtest::ReadFile(cat);
  // Searching backwards from position 0 can only match at the very start, so this checks that the
  // file begins with the header.
  EXPECT_EQ(text.rfind("#\n# Corvanis Fonts Catalog File\n#\n", 0), 0u);
  EXPECT_NE(text.find("\nVersion = 1.0\ndisplayer = {\n\ttype = dynamic\n\tdlm = " + same + ";"), std::string::npos);
  EXPECT_NE(text.find("\tdescription =\n"), std::string::npos);
  EXPECT_NE(text.find("\t\t{\n\t\t\tMajorType = 1\n\t\t\tMinorType = 0\n\t\t\tfont = -StubFace--"), std::string::npos);
  EXPECT_NE(text.find("\t\t} // End of an element\n"), std::string::npos);
  EXPECT_EQ(text.find(".tmp"), std::string::npos);

  // changed.so gets a new modification time: it must be loaded again.
  struct utimbuf times = {1000000000, 1000000000};
  ASSERT_EQ(::utime(changed.c_str(), &times), 0);

  FB_Object* c = FbCreateBroker(nullptr);
  FbBroker* b = FbBrokerOf(c);
  ASSERT_EQ(FBC(Utility(c), FB_UtilityOps, readCatalog, cat.c_str()), 0);
  // Reading only sets records aside. They become displayers when a module with the same identity
  // is registered.
  ASSERT_EQ(b->pending.size(), 2u);
  ASSERT_EQ(FBC(Registry(c), FB_DisplayerRegistryOps, registerModule, same.c_str()), 0);
  EXPECT_FALSE(LibraryLoaded(same)) << "an unchanged module registers from the catalog";
  ASSERT_EQ(FBC(Registry(c), FB_DisplayerRegistryOps, registerModule, changed.c_str()), 0);
  EXPECT_TRUE(LibraryLoaded(changed));
  // This displayer was built from its record alone, so the checks that follow compare the file's
  // contents, not answers from the module.
  FbDisplayer* d = b->displayers[0];
  EXPECT_EQ(d->name, "Stub Displayer same.so");
  EXPECT_EQ(d->description, "");
  ASSERT_EQ(d->mimes.size(), 2u);
  EXPECT_EQ(d->mimes[0].extensions, "stb,STB");
  // The 0 set before writing has come back through the file.
  EXPECT_EQ(d->mimes[1].enabled, 0);
  EXPECT_EQ(d->deleted, 0);
  EXPECT_EQ(d->disabled, 0);
  ASSERT_EQ(d->catalog.entries.size(), 2u);
  ASSERT_EQ(d->catalog.entries[0].fonts.size(), 2u);
  EXPECT_EQ(std::string(FbMatchForm(d->catalog.entries[0].fonts[1])), form);
  EXPECT_TRUE(d->catalog.entries[1].fonts.empty());
  EXPECT_EQ(d->catalog.entries[1].major, 7);
  // Answers from the catalog keep the module unloaded.
  const uintptr_t w[1] = {0};
  FB_Object* rc7 = FBC(Utility(c), FB_UtilityOps, newRenderingContext, 1, 3, w, 1);
  FB_Object* req = MatchInfo(c, "StubFace");
  FbCatalogEntry& e = d->catalog.entries[1];
  e.major = 1;  // make the empty entry answer for major 1, minor 3
  // An entry without fonts means that the displayer is known to serve nothing for this context, so
  // the answer is 0 without loading the module to ask.
  EXPECT_EQ(FbMayServe(d, rc7, req), 0);
  EXPECT_FALSE(LibraryLoaded(same));
  FbRelease(req);
  FbRelease(rc7);
  EXPECT_EQ(b->displayers[1]->catalog.entries.size(), 0u) << "a changed module drops its catalog";
  FbRelease(c);
}

TEST(CatalogFile, ReaderSkipsWhatItDoesNotKnow) {
  cvtest::TempDir dir("fbcat2");
  std::string mod = dir / "m.so", empty = dir / "empty.so", cat = dir / "fonts.cat";
  ASSERT_TRUE(CopyFile(StubModulePath(), mod));
  ASSERT_TRUE(cvtest::WriteFile(empty, ""));
  // The blocks mix an unfamiliar version, a static type, an upper-case key, missing type lines, an
  // unknown key and a line of 3000 characters. Reading still has to succeed.
  std::string text =
      "Version = 2.0\n"
      "displayer = {\n type = static\n dlm = " +
      mod +
      ";1;2;\n name = Kept\n catalog = {\n {\n"
      "  MAJORTYPE = 3\n  font = -X\n }\n }\n}\n"
      "displayer = {\n dlm = " +
      empty +
      ";1;0;\n name = Empty\n}\n"
      "displayer = {\n dlm = " +
      mod + "\n name = NoNumbers\n unknown = 4\n" + std::string(3000, 'z') + "\n}\n";
  ASSERT_TRUE(cvtest::WriteFile(cat, text));
  FB_Object* c = FbCreateBroker(nullptr);
  FbBroker* b = FbBrokerOf(c);
  ASSERT_EQ(FBC(Utility(c), FB_UtilityOps, readCatalog, cat.c_str()), 0);
  // The static block ends at its type line; its remaining lines form a record
  // without a type line that is kept for its valid identity.
  ASSERT_EQ(b->pending.size(), 2u);
  EXPECT_EQ(b->pending[0]->name, "Kept");
  // The upper-case MAJORTYPE key was understood, since the major type is 3.
  ASSERT_EQ(b->pending[0]->catalog.entries.size(), 1u);
  EXPECT_EQ(b->pending[0]->catalog.entries[0].major, 3);
  // The record for empty.so is left out, while the last block is kept in spite of its unknown key
  // and overlong line.
  EXPECT_EQ(b->pending[1]->name, "NoNumbers");
  EXPECT_EQ(b->pending[1]->module.modified, -1);
  // Without its numbers the identity counts as changed: the module loads.
  EXPECT_EQ(FBC(Registry(c), FB_DisplayerRegistryOps, registerModule, mod.c_str()), 0);
  // The name comes from the module itself and not from a record, where it would be Kept or
  // NoNumbers.
  EXPECT_EQ(b->displayers[0]->name, "Stub Displayer m.so");
  // A missing file, an empty path and a directory that does not exist are reported as -1.
  EXPECT_EQ(FBC(Utility(c), FB_UtilityOps, readCatalog, (dir / "none.cat").c_str()), -1);
  EXPECT_EQ(FBC(Utility(c), FB_UtilityOps, readCatalog, ""), -1);
  EXPECT_EQ(FBC(Utility(c), FB_UtilityOps, writeCatalog, (dir / "no/such/dir/fonts.cat").c_str()), -1);
  FbRelease(c);
}

// ---- document fonts --------------------------------------------------------------------------
struct DocumentFonts : ::testing::Test {
  FB_Object* consumer = nullptr;
  // Value-initialised, so the font list pointer starts null and the counters at 0.
  ViewContext context{};
  cvtest::TempDir dir{"fbdoc"};
  void SetUp() override {
    consumer = FbCreateBroker(nullptr);
    ASSERT_EQ(FBC(Registry(consumer), FB_DisplayerRegistryOps, registerModule, StubModulePath().c_str()), 0);
  }
  void TearDown() override {
    // The window's fonts are released while their broker still exists.
    FbReleaseDocumentFonts(&context);
    FbRelease(consumer);
    // The hook is global, so a later test would otherwise still get the answer set by this one.
    FB_SetLayoutStatusHook(nullptr);
    PendingTimers().clear();
  }
  FB_Object* U() { return Utility(consumer); }
};

TEST_F(DocumentFonts, ReloadMethodOneDoesNothing) {
  EXPECT_EQ(FBC(U(), FB_UtilityOps, loadDocumentFont, &context, "http://127.0.0.1:1/x.pfr", 1), 0);
  // A result of 0 does not mean that a font was added: the window has not even been given a list.
  EXPECT_EQ(context.documentFonts, nullptr);
}

TEST_F(DocumentFonts, LocalFileFontsOnlyForLocalDocuments) {
  std::string font = dir / "f%20x.pfr";  // the address carries it percent-encoded
  ASSERT_TRUE(cvtest::WriteFile(dir / "f x.pfr", "STUBFONT data"));
  std::string address = "file://" + font;
  FB_Object* u = U();
  // Only the last case is accepted. The others each break one condition: no document, a remote
  // document with either reload method, or an address that is no regular file.
  const struct {
    const char* document;
    const char* address;
    int32_t method;
    int32_t result;
  } cases[] = {
      {"", address.c_str(), 2, -1},  // no document
      {"http://www.example.com/page.html", address.c_str(), 2, -1},
      {"http://www.example.com/page.html", address.c_str(), 3, -1},
      {"file:///home/u/page.html", "file:///dev/zero", 2, -1},  // not a regular file
      {"file:///home/u/page.html", "file:///", 2, -1},
      {"file:///home/u/page.html", address.c_str(), 2, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.document) + " -> " + k.address);
    ShowDocument(&context, k.document);
    EXPECT_EQ(FBC(u, FB_UtilityOps, loadDocumentFont, &context, k.address, k.method), k.result);
  }
  ShowDocument(&context, "");
  ASSERT_NE(context.documentFonts, nullptr);
  // Exactly one font after six calls shows that the refused ones left nothing behind.
  ASSERT_EQ(context.documentFonts->fonts.size(), 1u);
  FB_Object* made = context.documentFonts->fonts[0];
  // The source holds the decoded path: %20 in the address has become the space in the file's name.
  EXPECT_EQ(FbFontOf(made)->source, dir / "f x.pfr");
  EXPECT_EQ(FBC(made, FB_FontOps, fontState), 0) << "a local copy keeps state 0";
  EXPECT_EQ(made->refCount, 2) << "the window's reference and the entry's";
  EXPECT_EQ(context.documentFontsArrived, 0);
  // Gives up the references counted above, so the font must not be used after this call.
  EXPECT_EQ(FBC(u, FB_UtilityOps, releaseDocumentFonts, &context), 0);
  EXPECT_EQ(context.documentFonts, nullptr);

  // fontFromFile resolves text/plain by the extension; disabled document
  // fonts make nothing.
  FB_Object* rc = XContext(consumer);
  FB_Object* f = FBC(consumer, FB_ConsumerOps, fontFromFile, rc, "text/plain", (dir / "f x.pfr").c_str(), nullptr);
  ASSERT_NE(f, nullptr);
  FbRelease(f);
  FBC(u, FB_UtilityOps, disableDocumentFonts);
  EXPECT_EQ(FBC(consumer, FB_ConsumerOps, fontFromFile, rc, nullptr, (dir / "f x.pfr").c_str(), nullptr), nullptr);
  ShowDocument(&context, "file:///home/u/page.html");
  // The same document, address and method gave 0 in the table above; only the switch for document
  // fonts has changed.
  EXPECT_EQ(FBC(u, FB_UtilityOps, loadDocumentFont, &context, address.c_str(), 2), -1);
  ShowDocument(&context, "");
  FbRelease(rc);
}

// The stream path, fed by hand as the network library would.
TEST_F(DocumentFonts, StreamCompletesIntoAReadyFontOnTheWindow) {
  FB_Object* rc = XContext(consumer);
  struct Case {
    const char* data;
    const char* contentType;
    bool stream;
    int state;
  } cases[] = {
      {"STUBFONT!", "text/plain", true, 1},          // by the .pfr extension
      {"garbage", "application/x-pfr", true, -1},    // complete without a handle
      {"STUBFONT", "application/x-none", false, 0},  // nobody takes it: stays pending
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.data);
    URLRecord* record = NET_AllocURLRecord("http://127.0.0.1:1/font.pfr", 2);
    ASSERT_NE(record, nullptr);
    record->contentType = strdup(k.contentType);
    // The font starts in state 0, pending, until its data has come in.
    FB_Object* font = FbMakeFont(FbBrokerOf(consumer), rc, record->address);
    int notified = 0;
    // The callback counts through its closure pointer, so the counter has to outlive the observer.
    FB_Object* obs = FbNewObserver(
        [](FB_Object*, void* closure) -> int32_t {
          ++*static_cast<int*>(closure);
          return 0;
        },
        &notified, nullptr);
    // What fontFromUrl leaves in the record.
    FbAddRef(font);
    // The request gets a reference of its own to the font and to the context, so the test can go
    // on using both. The observer is handed over without an extra one, and the test does not
    // release it.
    FbAddRef(rc);
    record->ownerData = new FbFontLoadRequest{obs, font, rc, nullptr};
    // Returns null when no displayer takes the content type; the font then stays pending and the
    // observer is not called.
    NetStream* s = FB_FontStreamConverter(25, consumer, record, &context);
    EXPECT_EQ(s != nullptr, k.stream);
    if (s) {
      EXPECT_STREQ(s->name, "Font Broker");
      EXPECT_GT(s->isWriteReady(s->data), 0u);
      // The whole text goes in as one block, and the stream has to report all of it as taken.
      EXPECT_EQ(s->putBlock(s->data, k.data, static_cast<int32_t>(std::strlen(k.data))),
                static_cast<int>(std::strlen(k.data)));
      s->complete(s->data);
      // complete finishes the transfer but leaves the stream structure itself to whoever received
      // it.
      std::free(s);
      // Both outcomes notify exactly once, so the garbage case, which ends in state -1, is
      // reported as well.
      EXPECT_EQ(notified, 1);
    } else {
      EXPECT_EQ(notified, 0);
    }
    EXPECT_EQ(FBC(font, FB_FontOps, fontState), k.state);
    FbRelease(font);
    NET_ReleaseURLRecord(record);
  }
  // Streams that ended in failure have to lower the count as well.
  EXPECT_EQ(FbBrokerOf(consumer)->displayers[0]->openStreams, 0);
  FbRelease(rc);
}

TEST_F(DocumentFonts, ArrivedFontsAskForRelayoutUnlessLaidOutAgain) {
  FB_Object* u = U();
  EXPECT_EQ(FBC(u, FB_UtilityOps, documentFontsArrived, nullptr), -1);
  EXPECT_EQ(FBC(u, FB_UtilityOps, documentFontsArrived, &context), 0);
  EXPECT_EQ(FBC(u, FB_UtilityOps, releaseDocumentFonts, &context), -1) << "no list yet";
  EXPECT_EQ(FBC(u, FB_UtilityOps, noteMissingFont, &context, nullptr, nullptr), 0);
  EXPECT_EQ(context.missingFont, 1);
  // Set by hand to act as an arrived font, so the test needs no download.
  context.documentFontsArrived = 1;
  // With a font arrived and no status hook set, the answer is 1, and the missing-font mark is
  // cleared on the way.
  EXPECT_EQ(FBC(u, FB_UtilityOps, documentFontsArrived, &context), 1);
  EXPECT_EQ(context.missingFont, 0);
  // Status 1 turns the answer to 0 although the arrival count is still 1.
  FB_SetLayoutStatusHook([](ViewContext*) -> int32_t { return 1; });
  EXPECT_EQ(FBC(u, FB_UtilityOps, documentFontsArrived, &context), 0);
  FB_SetLayoutStatusHook([](ViewContext*) -> int32_t { return 3; });
  // The missing-font mark is already 0 here, so the arrival count is enough for a relayout.
  EXPECT_EQ(FBC(u, FB_UtilityOps, documentFontsArrived, &context), 1);
  // No list was ever made, so this fails and leaves the count alone.
  EXPECT_EQ(FBC(u, FB_UtilityOps, releaseDocumentFonts, &context), -1);
  EXPECT_EQ(context.documentFontsArrived, 1) << "only releasing the document resets the count";
}

// ---- about:fonts ----------------------------------------------------------------------------
TEST(FontsPage, ListsDisplayersAndTheReplyChoosesOnePerType) {
  FB_Object* c = FbCreateBroker(nullptr);
  FakeDisplayer first("First"), second("Second");
  // Each entry reads type, extensions, description and enable or disable, separated by colons and
  // closed by a semicolon. Both fakes claim application/x-pfr, so they compete for it.
  first.mime = "application/x-pfr:pfr:Portable Font Resource:enable;";
  second.mime = "application/x-pfr:pfr:PFR:enable;font/x-two:two:Two:disable;";
  FBC(Registry(c), FB_DisplayerRegistryOps, registerDisplayer, first.object());
  FBC(Registry(c), FB_DisplayerRegistryOps, registerDisplayer, second.object());

  // Cleared first because the record may still hold a dialog from an earlier test, and the count
  // below has to be exactly 1.
  LastDialog() = {};
  FB_ShowFontsPage(nullptr, "fonts");
  ASSERT_EQ(LastDialog().shown, 1);
  EXPECT_EQ(LastDialog().templateId, 16294);
  EXPECT_EQ(LastDialog().titleId, 15134);
  EXPECT_EQ(LastDialog().width, 600);
  EXPECT_EQ(LastDialog().height, 440);
  EXPECT_EQ(LastDialog().buttons, 5);
  // A reference to the live record, so the page is examined before further dialogs replace its
  // text.
  const std::string& page = LastDialog().body;
  EXPECT_EQ(page.rfind("<H2>Installed Font Displayers<HR WIDTH=100%></H2>", 0), 0u);
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t p = page.find(what); p != std::string::npos; p = page.find(what, p + 1)) n++;
    return n;
  };
  EXPECT_EQ(count("<TABLE BORDER WIDTH=99%><TR>"), 2u);
  // One button per type and displayer: one for First and two for Second.
  EXPECT_EQ(count("TYPE=Radio"), 3u);
  // Second was registered later and holds the shared type, so its button is the checked one.
  EXPECT_NE(page.find("<INPUT NAME=\"application/x-pfr\" TYPE=Radio VALUE=\"Second\" checked><B>application/x-pfr"),
            std::string::npos);
  // The disabled type has only a blank where checked would stand.
  EXPECT_NE(page.find("VALUE=\"Second\" ><B>font/x-two</B></TD>\n <TD WIDTH=50%>Two</TD>\n <TD>two</TD>"),
            std::string::npos);

  // The extra text appears for People and for peoples, so case does not matter and letters after
  // the word are accepted.
  const struct {
    const char* about;
    bool hidden;
  } pages[] = {{"fonts?People", true}, {"fonts?peoples", true}, {"fonts?other", false}, {"fonts", false}};
  for (const auto& k : pages) {
    FB_ShowFontsPage(nullptr, k.about);
    EXPECT_EQ(LastDialog().body.find("the people who build Corvanis") != std::string::npos, k.hidden) << k.about;
  }

  // The reply is a flat array of name and value pairs, here one pair with button 1, which is
  // Cancel.
  char* cancel[] = {const_cast<char*>("application/x-pfr"), const_cast<char*>("First")};
  FB_FontsPageReply(nullptr, cancel, 2, 1);
  FbBroker* b = FbBrokerOf(c);
  EXPECT_EQ(FbSupports(b->displayers[1], "application/x-pfr"), 1) << "Cancel changes nothing";
  // The leading handle pair names no font type and has to be passed over; the second pair picks
  // First for the type.
  char* ok[] = {const_cast<char*>("handle"), const_cast<char*>("7"), const_cast<char*>("application/x-pfr"),
                const_cast<char*>("First")};
  FB_FontsPageReply(nullptr, ok, 4, 4);
  EXPECT_EQ(FbSupports(b->displayers[0], "application/x-pfr"), 1);
  // Choosing First also switches the type off in Second, which keeps one displayer per type.
  EXPECT_EQ(FbSupports(b->displayers[1], "application/x-pfr"), 0);
  FbRelease(c);
}

}  // namespace
