// Origins, the same-origin rule, document.domain narrowing, principals and
// the privilege checks, with a privilege manager double that grants named
// targets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "docscript/lkorigin.h"
#include "runtime/viewcontext.h"
#include "script/jsapi.h"

namespace {

// Takes ownership of heap text: it is copied and then freed, so it must not be used again by the
// caller. A null turns into "<null>", which makes a comparison fail with a readable value instead
// of building a string from a null pointer.
std::string Take(char* text) {
  std::string s = text ? text : "<null>";
  free(text);
  return s;
}

// An address and the exact text its normalized origin must have.
struct OriginCase {
  const char* address;
  const char* origin;
};

TEST(Origin, NormalizeDropsUserPasswordAndFragment) {
  const OriginCase cases[] = {
      {"http://h/a", "http://h/a"},
      {"http://user:pw@h:8080/p/q?x=1#frag", "http://h:8080/p/q?x=1"},
      {"javascript:alert(1)", "[unknown origin]"},
      {"JavaScript:void 0", "[unknown origin]"},
      {"", "[unknown origin]"},
      {"[unknown origin]", "[unknown origin]"},
      {"file:///tmp/x.html", "file:/tmp/x.html"},
      {"file://localhost/tmp/x.html", "file:/tmp/x.html"},
      // Another host's file comes from its FTP server: never a local file.
      {"FILE://host/x?q#f", "ftp://host/x?q"},
      {"wysiwyg://2/file://host:2121/d/x", "ftp://host:2121/d/x"},
      {"wysiwyg://3/http://h/doc.html#a", "http://h/doc.html"},
      {"about:blank", "about:"},
      // A message keeps what tells it from the others of its folder.
      {"news:1234@host.example#top", "news:1234@host.example"},
      {"mailbox:/home/u/Inbox?id=a@b#x", "mailbox:/home/u/Inbox?id=a@b"},
  };
  for (const auto& c : cases) EXPECT_EQ(Take(lk_NormalizeOrigin(c.address)), c.origin) << c.address;
  // Null counts as unknown too, and the answer is still heap text that Take must free.
  EXPECT_EQ(Take(lk_NormalizeOrigin(nullptr)), "[unknown origin]");
}

// The strip functions' results are compared without Take and not freed, unlike those of
// lk_CodebaseDirectory, which are heap text.
TEST(Origin, WysiwygAndCodebase) {
  EXPECT_STREQ(lk_StripWysiwyg("wysiwyg://12/http://h/"), "http://h/");
  EXPECT_EQ(lk_StripWysiwyg("wysiwyg:"), nullptr);  // shorter than 10
  // Twelve characters are long enough for the prefix, but no slash follows the number, so there is
  // no inner address to return.
  EXPECT_EQ(lk_StripWysiwyg("wysiwyg://12"), nullptr);
  EXPECT_STREQ(lk_StripWysiwygIfAny("http://h/"), "http://h/");
  EXPECT_EQ(Take(lk_CodebaseDirectory("http://h/a/b.html?q=/x")), "http://h/a/");
  EXPECT_EQ(Take(lk_CodebaseDirectory("http://h")), "http://h");  // the "/" follows another
  // A question mark in first place does not start a query here: the slash after it still counts,
  // and just the "y" is dropped.
  EXPECT_EQ(Take(lk_CodebaseDirectory("?x/y")), "?x/");
}

struct SameCase {
  const char* a;
  const char* b;
  bool same;
};

// For http: addresses the scheme and the host with its port are compared as text and the path is
// ignored, so "h" and "h:80" differ although they reach the same port. Local files share one
// origin whatever their path, with localhost in any case counting as local. Mail and news messages
// compare by the whole address without its fragment.
TEST(Origin, SameOriginTable) {
  const SameCase cases[] = {
      {"http://h/a", "http://h/b", true},
      {"http://h/", "http://h:80/", false},
      {"file:/tmp/a", "file:/home/b", true},
      {"file:///tmp/a", "file://LOCALHOST/b", true},
      {"file:///tmp/a", "FILE://other/b", false},
      {"file:/tmp/a", "file://other/tmp/a", false},
      {"file://other/a", "file://other/b", true},
      {"file://other/a", "file://another/a", false},
      {"ftp://other/a", "file:///a", false},
      {"http://h/", "https://h/", false},
      {"http://h/", "http://H/", false},  // texts compared as they are
      {"wysiwyg://1/http://h/x", "http://h/y", true},
      {"[unknown origin]", "[unknown origin]", true},
      {"[unknown origin]", "http://h/", false},
      // Each mail or news message is its own origin: not its folder's,
      // server's or group's, nor a local file's.
      {"mailbox:/home/u/Inbox?id=a@x", "mailbox:/home/u/Inbox?id=a@x#f", true},
      {"mailbox:/home/u/Inbox?id=a@x", "mailbox:/home/u/Inbox?id=b@x", false},
      {"mailbox:/home/u/Inbox?id=a@x", "mailbox:/home/u/Sent?id=a@x", false},
      {"mailbox:/home/u/Inbox?id=a@x", "mailbox:/home/u/Inbox", false},
      {"mailbox:/home/u/Inbox?id=a@x", "file:///home/u/Inbox", false},
      {"IMAP://u@mail.example?fetch>UID>/INBOX>7", "IMAP://u@mail.example?fetch>UID>/INBOX>8", false},
      {"IMAP://u@mail.example?fetch>UID>/INBOX>7", "imap://mail.example/other", false},
      {"news://news.example/1@a", "news://news.example/2@a", false},
      {"news://news.example/1@a", "news://news.example/1@a#end", true},
      {"news:1@a", "news:2@a", false},
      {"snews://news.example/1@a", "snews://news.example/2@a", false},
      {"news://news.example/1@a", "http://news.example/1@a", false},
      {"wysiwyg://4/news:1@a", "news:1@a", true},
  };
  for (const auto& c : cases) {
    // Both orders are asked because the rule must be symmetric: a check that looked at the scheme
    // of one side alone could pass in one order and fail in the other.
    EXPECT_EQ(lk_SameOrigin(nullptr, c.a, c.b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(lk_SameOrigin(nullptr, c.b, c.a), c.same) << c.b << " " << c.a;
  }
  // A missing origin matches nothing, on either side.
  EXPECT_FALSE(lk_SameOrigin(nullptr, nullptr, "http://h/"));
  EXPECT_FALSE(lk_SameOrigin(nullptr, "http://h/", nullptr));
}

// A null result has two meanings, told apart by the flag: true when the value does not fit the
// host, false when the origin is unknown and there is nothing to narrow.
struct DomainCase {
  const char* origin;
  const char* value;
  const char* narrowed;  // null: refused or unknown
  bool refused;
};

// The value must be the whole host or a tail of it that begins after a dot. "xample" ends
// a.b.example but starts inside a label, so it is refused. An accepted value replaces the host as
// it was written, letter case and port included, and the path and query stay.
TEST(Origin, DocumentDomainTable) {
  const DomainCase cases[] = {
      {"http://a.b.example/p?q", "b.example", "http://b.example/p?q", false},
      {"http://a.b.example/", "xample", nullptr, true},
      {"http://a.b.example/", "A.B.EXAMPLE", "http://A.B.EXAMPLE/", false},
      {"http://a.b.example/", "x.b.example", nullptr, true},  // as long as the host, different
      {"http://a.b.example:81/", "b.example:81", "http://b.example:81/", false},
      {"http://a.b.example/", "a.b.example.org", nullptr, true},
      {"[unknown origin]", "example", nullptr, false},
  };
  for (const auto& c : cases) {
    // Reset for each row, so that a true can come from this row's call alone.
    bool refused = false;
    char* narrowed = lk_NarrowedOrigin(c.origin, c.value, &refused);
    if (c.narrowed) EXPECT_EQ(Take(narrowed), c.narrowed) << c.origin << " " << c.value;
    else EXPECT_EQ(narrowed, nullptr) << c.origin << " " << c.value;
    EXPECT_EQ(refused, c.refused) << c.origin << " " << c.value;
  }
}

// Follows one set of principals through its life. The new object carries one reference for its
// creator, so the single hold below needs two drops in all.
TEST(Principals, OriginKnownFirstOriginAndCounts) {
  LkPrincipals* p = lk_NewScriptPrincipals(nullptr, "entry.js", "http://u:p@a.b.example/x#f");
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(lk_PrincipalsOrigin(p), "http://a.b.example/x");
  EXPECT_TRUE(lk_PrincipalsKnown(p));
  // Stays null until the origin is first changed.
  EXPECT_EQ(lk_PrincipalsFirstOrigin(p), nullptr);
  EXPECT_TRUE(lk_SetPrincipalsOrigin(nullptr, p, "http://b.example/x"));
  EXPECT_TRUE(lk_SetPrincipalsOrigin(nullptr, p, "http://example/x"));
  EXPECT_STREQ(lk_PrincipalsOrigin(p), "http://example/x");
  // Two changes were made, yet this is the origin from before the first one, not the b.example in
  // between.
  EXPECT_STREQ(lk_PrincipalsFirstOrigin(p), "http://a.b.example/x");  // kept once
  // The hold returns its argument, which lets a call be nested in another, as is done with the
  // shared principals below.
  EXPECT_EQ(lk_HoldPrincipals(p), p);
  lk_DropScriptPrincipals(p);
  EXPECT_STREQ(lk_PrincipalsOrigin(p), "http://example/x");  // still held once
  lk_InvalidatePrincipals(p);
  // Must be read before the next drop, which gives up the last reference.
  EXPECT_EQ(lk_PrincipalsSignedState(p), 1);
  lk_DropScriptPrincipals(p);

  LkPrincipals* unknown = lk_NewScriptPrincipals(nullptr, nullptr, nullptr);
  EXPECT_STREQ(lk_PrincipalsOrigin(unknown), "[unknown origin]");
  EXPECT_FALSE(lk_PrincipalsKnown(unknown));
  lk_DropScriptPrincipals(unknown);

  // The shared principals get one drop more than they were held, and must survive it with their
  // origin unchanged. They also refuse a new origin, since a change would reach everyone who uses
  // them.
  LkPrincipals* none = lk_NoPrincipals();
  lk_DropScriptPrincipals(lk_HoldPrincipals(none));
  lk_DropScriptPrincipals(none);
  EXPECT_STREQ(lk_PrincipalsOrigin(none), "[unknown origin]");  // never freed
  EXPECT_FALSE(lk_SetPrincipalsOrigin(nullptr, none, "http://h/"));
}

// Grants the targets it was given by name.
class GrantingManager : public LkPrivilegeManager {
 public:
  explicit GrantingManager(std::set<std::string> targets) : targets_(std::move(targets)) {}
  bool Grants(ScriptContext*, const char* target) override {
    // Noted before the answer is worked out, so refused targets show up in the list as well.
    asked.push_back(target);
    return targets_.count(target) != 0;
  }
  std::vector<std::string> asked;

 private:
  std::set<std::string> targets_;
};

std::vector<std::string> gReports;
// A null message is kept as an empty string, so the number of reports stays right.
void Record(ScriptContext*, const char* message, ScriptErrorReport*) { gReports.push_back(message ? message : ""); }

// Gives each test a fresh runtime and context, an empty report list and principals of a.example to
// act for.
class AccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_ = js_StartRuntime(1 << 22);
    ASSERT_NE(rt_, nullptr);
    cx_ = js_OpenContext(rt_, 8192);
    ASSERT_NE(cx_, nullptr);
    js_InstallErrorReporter(cx_, Record);
    gReports.clear();
    running_ = lk_NewScriptPrincipals(nullptr, nullptr, "http://a.example/page.html");
  }
  void TearDown() override {
    // Tests install a manager that lives on their own stack, so the pointer is cleared first.
    // After that the context is closed before the runtime it was opened in.
    lk_SetPrivilegeManager(nullptr);
    lk_DropScriptPrincipals(running_);
    js_CloseContext(cx_);
    js_EndRuntime(rt_);
  }
  ScriptRuntime* rt_ = nullptr;
  ScriptContext* cx_ = nullptr;
  LkPrincipals* running_ = nullptr;
};

// The first checks run with no manager installed: the same host passes without a privilege,
// another host is refused and reported.
TEST_F(AccessTest, OtherOriginRefusedUnlessPrivileged) {
  EXPECT_TRUE(lk_CheckAccess(cx_, running_, "http://a.example/other", LK_BROWSER_READ));
  EXPECT_TRUE(gReports.empty());
  EXPECT_FALSE(lk_CheckAccess(cx_, running_, "http://b.example/", LK_BROWSER_READ));
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_EQ(gReports[0], "access disallowed from scripts at http://a.example/page.html to documents at another domain");

  GrantingManager manager({"UniversalBrowserRead"});
  lk_SetPrivilegeManager(&manager);
  EXPECT_TRUE(lk_CheckAccess(cx_, running_, "http://b.example/", LK_BROWSER_READ));
  EXPECT_FALSE(lk_CheckAccess(cx_, running_, "http://b.example/", LK_BROWSER_WRITE));
  EXPECT_FALSE(lk_CheckAccess(cx_, running_, "http://b.example/", LK_NO_PRIVILEGE));  // nothing helps
  // Three checks were made on b.example but two targets were asked for: LK_NO_PRIVILEGE is refused
  // without consulting the manager.
  EXPECT_EQ(manager.asked, (std::vector<std::string>{"UniversalBrowserRead", "UniversalBrowserWrite"}));

  gReports.clear();
  EXPECT_FALSE(lk_CheckAccess(cx_, running_, nullptr, LK_BROWSER_READ));  // missing origin: silent
  EXPECT_TRUE(gReports.empty());
}

// The manager would grant both targets, so a refusal for the unknown origin can only come from the
// check made before it. The list of asked targets proves this: it holds the file target of the
// known principals and nothing for the unknown ones.
TEST_F(AccessTest, UnknownOriginGetsNoPrivilege) {
  GrantingManager manager({"UniversalBrowserRead", "UniversalFileRead"});
  lk_SetPrivilegeManager(&manager);
  LkPrincipals* unknown = lk_NewScriptPrincipals(nullptr, nullptr, "javascript:1");
  EXPECT_FALSE(lk_HasPrivilege(cx_, unknown, LK_BROWSER_READ));
  EXPECT_TRUE(lk_HasPrivilege(cx_, running_, LK_FILE_READ));
  EXPECT_TRUE(manager.asked == std::vector<std::string>{"UniversalFileRead"});
  lk_DropScriptPrincipals(unknown);
  lk_SetPrivilegeManager(nullptr);
  EXPECT_FALSE(lk_CheckPrivilege(cx_, LK_BROWSER_READ));  // no Java: refused
}

// A browser window passes with no manager at all, while a mail window needs the privilege. The
// last argument decides whether a refusal is reported: false refuses silently, true adds one
// report.
TEST_F(AccessTest, NonBrowserContextNeedsThePrivilege) {
  ViewContext mail{};
  mail.type = VC_Mail;
  ViewContext browser{};
  browser.type = VC_Browser;
  EXPECT_TRUE(lk_CheckNonBrowserAccess(cx_, &browser, running_, LK_BROWSER_READ, true));
  EXPECT_FALSE(lk_CheckNonBrowserAccess(cx_, &mail, running_, LK_BROWSER_READ, false));
  EXPECT_TRUE(gReports.empty());
  EXPECT_FALSE(lk_CheckNonBrowserAccess(cx_, &mail, running_, LK_BROWSER_READ, true));
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_EQ(gReports[0], "Cannot access property from non-browser context");
  GrantingManager manager({"UniversalBrowserRead"});
  lk_SetPrivilegeManager(&manager);
  EXPECT_TRUE(lk_CheckNonBrowserAccess(cx_, &mail, running_, LK_BROWSER_READ, true));
  // Even a manager that grants reading does not help when the caller names no privilege.
  EXPECT_FALSE(lk_CheckNonBrowserAccess(cx_, &mail, running_, LK_NO_PRIVILEGE, false));
}

}  // namespace
