// The directory client against real slapd instances on loopback: bind,
// search with limits, sorted pages by virtual list view, compare, add,
// modify, modify DN, delete, abandon, entries read with the language-tag
// rules, LDAP URL searches, the result cache, and referrals between two
// servers folded under the first message id.
#include <gtest/gtest.h>
#include "tests/support/slapd_fixture.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ldap/ldap.h"

namespace {

using ldtest::Slapd;

constexpr int kNumbered = 60;
// Two named people, Babs Jensen and Kurt Zorn, come on top of the numbered ones, so 60 + 2 = 62
// entries match inetOrgPerson.
constexpr int kPeople = kNumbered + 2;

// Leaves res with the caller, who still has to free it. Each DN is a fresh string released inside
// the loop, and a null DN is recorded as "<null>" so that a failed read shows up in the
// comparison.
std::vector<std::string> Dns(LdcConnection* ld, LdcMessage* res) {
  std::vector<std::string> out;
  for (LdcMessage* e = LDC_FirstEntry(ld, res); e; e = LDC_NextEntry(ld, e)) {
    char* dn = LDC_EntryDN(ld, e);
    out.push_back(dn ? dn : "<null>");
    LDC_Free(dn);
  }
  return out;
}

// Takes over the array and frees it once the strings are copied, so a call can be nested directly
// around LDC_GetValues. A null array gives an empty vector, which makes a missing attribute and
// one without values look alike here.
std::vector<std::string> Values(char** v) {
  std::vector<std::string> out;
  for (int i = 0; v && v[i]; ++i) out.push_back(v[i]);
  LDC_FreeValues(v);
  return out;
}

// One server serves the whole suite, while each test gets a connection of its own. Options, bind
// state and an attached cache therefore end with the test, but changes to the directory stay: a
// test that adds an entry has to delete it, or the counts against kPeople no longer hold.
class SlapdTest : public ::testing::Test {
 protected:
  // A failed start is kept as text and leaves server_ null, so that SetUp can report the reason in
  // each test.
  static void SetUpTestSuite() {
    server_ = new Slapd;
    Slapd::Config cfg;
    cfg.ldif = ldtest::PeopleLdif(kNumbered);
    cfg.sort_and_vlv = true;
    if (!server_->Start(cfg)) {
      start_error_ = server_->error();
      delete server_;
      server_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // The failure returns from SetUp before ld_ is set, and gtest then skips the test body but
    // still runs TearDown, hence the null check there.
    if (!server_) GTEST_FAIL() << start_error_;
    ld_ = LDC_NewConnection("127.0.0.1", server_->port());
    // A new handle speaks protocol version 2, and the option is passed as a pointer to an int.
    // Version 3 is needed for the controls used below; the list view parser, for one, refuses a
    // version 2 handle.
    int three = 3;
    LDC_SetOption(ld_, LDC_OPT_PROTOCOL_VERSION, &three);
  }
  void TearDown() override {
    if (ld_) LDC_Unbind(ld_);
  }
  static Slapd* server_;
  static std::string start_error_;
  LdcConnection* ld_ = nullptr;
};
Slapd* SlapdTest::server_ = nullptr;
std::string SlapdTest::start_error_;

TEST_F(SlapdTest, BindOutcomes) {
  EXPECT_EQ(LDC_SimpleBindSync(ld_, Slapd::kRootDn, "wrong"), LDC_INVALID_CREDENTIALS);
  // A refused bind leaves the bound DN null, not the name that was tried.
  EXPECT_EQ(LDC_BoundDN(ld_), nullptr);
  EXPECT_EQ(LDC_SimpleBindSync(ld_, Slapd::kRootDn, Slapd::kRootPw), 0);
  EXPECT_STREQ(LDC_BoundDN(ld_), Slapd::kRootDn);
  // With the keep option the same DN binds again without traffic.
  LDC_SetOption(ld_, LDC_OPT_RECONNECT, reinterpret_cast<void*>(1));
  int before = 0;
  LDC_GetOption(ld_, LDC_OPT_DESCRIPTOR, &before);
  // The server would refuse this password, as it did "wrong" above, so success shows that the
  // answer came from the handle's own record of the bound DN.
  EXPECT_EQ(LDC_SimpleBindSync(ld_, Slapd::kRootDn, "not even checked"), 0);
  // An empty name and password is an anonymous bind. It is recorded as an empty DN, distinct from
  // the null of a handle with no successful bind.
  EXPECT_EQ(LDC_SimpleBindSync(ld_, "", ""), 0);
  EXPECT_STREQ(LDC_BoundDN(ld_), "");
}

TEST_F(SlapdTest, SearchWithSizeAndTimeLimits) {
  LdcMessage* res = nullptr;
  ASSERT_EQ(
      LDC_SearchSync(ld_, "dc=example,dc=com", LDC_SCOPE_SUBTREE, "(objectClass=inetOrgPerson)", nullptr, 0, &res), 0);
  EXPECT_EQ(LDC_CountEntries(ld_, res), kPeople);
  LDC_FreeMessage(res);
  int five = 5;
  // The option stays on the handle and applies to the LDC_SearchSync calls that follow, until it
  // is set again.
  LDC_SetOption(ld_, LDC_OPT_SIZELIMIT, &five);
  EXPECT_EQ(
      LDC_SearchSync(ld_, "dc=example,dc=com", LDC_SCOPE_SUBTREE, "(objectClass=inetOrgPerson)", nullptr, 0, &res),
      LDC_SIZELIMIT_EXCEEDED);
  // Exceeding the limit is an error code with a partial result: the five entries that came before
  // the cut are in res, which must still be freed.
  EXPECT_EQ(LDC_CountEntries(ld_, res), 5);
  LDC_FreeMessage(res);
  // An explicit size limit and a time limit from the timeout.
  LdcTimeout t{5, 0};
  // The filter matches the 60 numbered people. The argument 3 has to win over the 5 still set on
  // the handle, otherwise the count below would be 5.
  EXPECT_EQ(LDC_SearchExtSync(ld_, "dc=example,dc=com", LDC_SCOPE_SUBTREE, "(cn=Person*)", nullptr, 0, nullptr, nullptr,
                              &t, 3, &res),
            LDC_SIZELIMIT_EXCEEDED);
  EXPECT_EQ(LDC_CountEntries(ld_, res), 3);
  LDC_FreeMessage(res);
  int one = 1;
  LDC_SetOption(ld_, LDC_OPT_TIMELIMIT, &one);
  // Zero lifts the limit of five, so the next search is bounded by the one-second time limit only.
  int unlimited = 0;
  LDC_SetOption(ld_, LDC_OPT_SIZELIMIT, &unlimited);
  EXPECT_EQ(LDC_SearchSync(ld_, "ou=People,dc=example,dc=com", LDC_SCOPE_ONELEVEL, "(sn=Jensen)", nullptr, 0, &res), 0);
  EXPECT_EQ(Dns(ld_, res), std::vector<std::string>{"cn=Babs Jensen,ou=People,dc=example,dc=com"});
  LDC_FreeMessage(res);
  EXPECT_EQ(LDC_SearchSync(ld_, "ou=Nowhere,dc=example,dc=com", 0, "(objectClass=*)", nullptr, 0, &res),
            LDC_NO_SUCH_OBJECT);
  char* matched = nullptr;
  // The last argument 1 makes the call free res, so no LDC_FreeMessage follows. The matched DN is
  // the nearest ancestor that exists: ou=Nowhere is missing, its parent dc=example,dc=com is
  // there. That string belongs to the caller.
  ASSERT_EQ(LDC_ParseResult(ld_, res, nullptr, &matched, nullptr, nullptr, nullptr, 1), 0);
  EXPECT_STREQ(matched, "dc=example,dc=com");
  LDC_Free(matched);
}

TEST_F(SlapdTest, AttributesAndLanguageTags) {
  LdcMessage* res = nullptr;
  ASSERT_EQ(LDC_SearchSync(ld_, "cn=Babs Jensen,ou=People,dc=example,dc=com", 0, "(objectClass=*)", nullptr, 0, &res),
            0);
  LdcMessage* e = LDC_FirstEntry(ld_, res);
  ASSERT_NE(e, nullptr);
  std::vector<std::string> types;
  BerBuf* it = nullptr;
  for (char* a = LDC_FirstAttribute(ld_, e, &it); a; a = LDC_NextAttribute(ld_, e, it)) {
    types.push_back(a);
    LDC_Free(a);
  }
  // A null from LDC_NextAttribute can mean the end or a decoding failure, and only the last error
  // tells them apart. It has to be read before another call on the handle replaces it.
  EXPECT_EQ(LDC_GetLastError(ld_, nullptr, nullptr), 0);
  // The iterator is the caller's to free. The entry itself must stay readable afterwards, since
  // the lookups below go on using e.
  LDC_FreeBer(it, 0);
  // The server gives option names in lower case.
  for (const char* t : {"cn", "cn;lang-en", "cn;lang-en-us", "cn;lang-fr", "sn", "mail"})
    EXPECT_NE(std::find(types.begin(), types.end(), t), types.end()) << t;
  // Attribute names are matched without regard to case: the server sent "mail".
  EXPECT_EQ(Values(LDC_GetValues(ld_, e, "MAIL")), std::vector<std::string>{"babs@example.com"});
  EXPECT_EQ(LDC_GetValues(ld_, e, "telephoneNumber"), nullptr);
  // An absent attribute is reported as a decoding error, so callers can't take this code as proof
  // of a damaged message.
  EXPECT_EQ(LDC_GetLastError(ld_, nullptr, nullptr), LDC_DECODING_ERROR);
  BerValue** bv = LDC_GetBinaryValues(ld_, e, "sn");
  ASSERT_EQ(LDC_CountBinaryValues(bv), 1);
  // Binary values carry their length, so the string is built from bv_len and not up to a
  // terminator. The count asserted above guards the access to bv[0].
  EXPECT_EQ(std::string(bv[0]->bv_val, bv[0]->bv_len), "Jensen");
  LDC_FreeBinaryValues(bv);

  // One lookup: the type asked for, the values expected, and the type name reported as chosen,
  // which is null when nothing matches.
  struct LangCase {
    const char* want;
    std::vector<std::string> values;
    const char* matched;
  };
  // An exact tag wins first. For lang-en-GB there is none, so the tag is shortened to lang-en and
  // gives "Babs". The request ignores case, and the reported name is the server's spelling. An
  // additional option such as binary must match too, so cn;binary;lang-fr finds nothing although
  // cn;lang-fr exists.
  const LangCase cases[] = {
      {"cn;lang-en-US", {"Babs US"}, "cn;lang-en-us"},
      {"cn;lang-en-GB", {"Babs"}, "cn;lang-en"},
      {"CN;LANG-FR", {"Barbara"}, "cn;lang-fr"},
      {"cn;lang-de", {}, nullptr},  // the plain cn is never chosen
      {"description;lang-de", {"schlicht"}, "description;lang-de"},
      {"cn;binary;lang-fr", {}, nullptr},
      {"sn", {"Jensen"}, "sn"},  // no language: the plain lookup
  };
  for (const LangCase& c : cases) {
    char* matched = nullptr;
    std::vector<std::string> got = Values(LDC_GetLangValues(ld_, e, c.want, &matched));
    EXPECT_EQ(got, c.values) << c.want;
    EXPECT_EQ(matched ? std::string(matched) : "<null>", c.matched ? c.matched : "<null>") << c.want;
    if (c.values.empty()) {
      EXPECT_EQ(LDC_GetLastError(ld_, nullptr, nullptr), LDC_DECODING_ERROR) << c.want;
    }
    LDC_Free(matched);
  }
  LDC_FreeMessage(res);
  // An entry read with attribute types only.
  char* attrs[] = {const_cast<char*>("mail"), nullptr};
  // The 1 asks for types without values, so mail is requested but brings no "kurt" style value
  // back. Values maps null and an empty list to the same vector, so the check accepts either.
  ASSERT_EQ(LDC_SearchSync(ld_, "cn=Kurt Zorn,ou=People,dc=example,dc=com", 0, "(objectClass=*)", attrs, 1, &res), 0);
  e = LDC_FirstEntry(ld_, res);
  EXPECT_EQ(Values(LDC_GetValues(ld_, e, "mail")), std::vector<std::string>{});
  LDC_FreeMessage(res);
}

TEST_F(SlapdTest, SortedPagesByVirtualListView) {
  LdcSortKey** keys = nullptr;
  // The part after the colon is the OID of the matching rule to order by.
  ASSERT_EQ(LDC_CreateSortKeyList(&keys, "cn:2.5.13.3"), 0);
  LdcControl* sort = nullptr;
  ASSERT_EQ(LDC_CreateSortControl(ld_, keys, 1, &sort), 0);
  // The control holds the keys in encoded form, so they can go at once. The control itself is
  // reused for each page and freed after the loop.
  LDC_FreeSortKeyList(keys);
  std::vector<std::string> all;
  int content_count = 0;
  // Offsets count from 1 and run 1, 11, 21 up to 61. That makes seven pages: six of ten entries
  // and a last one with entries 61 and 62.
  for (int offset = 1; offset <= kPeople; offset += 10) {
    // The request carries no context id, and the server keeps one list view
    // per connection without it, so each page uses a connection of its own.
    LdcConnection* ld = LDC_NewConnection("127.0.0.1", server_->port());
    int three = 3;
    LDC_SetOption(ld, LDC_OPT_PROTOCOL_VERSION, &three);
    // No entries before the target and nine after it make a page of ten. The null value selects
    // the target by offset. content_count is 0 on the first page, as the size is not known yet,
    // and afterwards the size from the previous response.
    LdcVLVRequest req{0, 9, nullptr, offset, content_count};
    LdcControl* vlv = nullptr;
    ASSERT_EQ(LDC_CreateVLVControl(ld, &req, &vlv), 0);
    // The list view is a window on a sorted result, so both controls travel together. The array
    // ends with a null pointer.
    LdcControl* ctrls[] = {sort, vlv, nullptr};
    LdcMessage* res = nullptr;
    ASSERT_EQ(LDC_SearchExtSync(ld, "ou=People,dc=example,dc=com", LDC_SCOPE_SUBTREE, "(objectClass=inetOrgPerson)",
                                nullptr, 0, ctrls, nullptr, nullptr, -1, &res),
              0);
    LDC_FreeControl(vlv);
    for (auto& dn : Dns(ld, res)) all.push_back(dn);
    LdcControl** rctrls = nullptr;
    int code = -1;
    // This frees res, which is why the DNs are collected first. The response controls are separate
    // and are released by LDC_FreeControls.
    ASSERT_EQ(LDC_ParseResult(ld, res, &code, nullptr, nullptr, nullptr, &rctrls, 1), 0);
    EXPECT_EQ(code, 0);
    int sort_result = -1;
    ASSERT_EQ(LDC_ParseSortResponse(ld, rctrls, &sort_result, nullptr), 0);
    EXPECT_EQ(sort_result, 0);
    // Starting at -1 means a parser that leaves the result code unwritten fails the check for 0.
    int pos = 0, vlv_result = -1;
    ASSERT_EQ(LDC_ParseVLVResponse(ld, rctrls, &pos, &content_count, &vlv_result), 0);
    EXPECT_EQ(pos, offset);
    EXPECT_EQ(content_count, kPeople);
    EXPECT_EQ(vlv_result, 0);
    LDC_FreeControls(rctrls);
    LDC_Unbind(ld);
  }
  LDC_FreeControl(sort);
  // Fatal, because the lines below index the first three elements.
  ASSERT_EQ(static_cast<int>(all.size()), kPeople);
  EXPECT_EQ(all[0], "cn=Babs Jensen,ou=People,dc=example,dc=com");
  EXPECT_EQ(all[1], "cn=Kurt Zorn,ou=People,dc=example,dc=com");
  EXPECT_EQ(all[2], "cn=Person 000,ou=People,dc=example,dc=com");
  // Comparing whole DNs as bytes gives the same order as sorting by cn here: the entries share one
  // parent and the numbers are padded with zeros, as in "Person 000".
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
}

TEST_F(SlapdTest, CompareAddModifyRenameDelete) {
  const char* babs = "cn=Babs Jensen,ou=People,dc=example,dc=com";
  EXPECT_EQ(LDC_CompareSync(ld_, babs, "mail", "babs@example.com"), LDC_COMPARE_TRUE);
  EXPECT_EQ(LDC_CompareSync(ld_, babs, "mail", "other@example.com"), LDC_COMPARE_FALSE);
  // The compares above run without a bind; the changes from here on are made as the root DN.
  ASSERT_EQ(LDC_SimpleBindSync(ld_, Slapd::kRootDn, Slapd::kRootPw), 0);
  const char* dn = "cn=New Person,ou=People,dc=example,dc=com";
  char* oc[] = {const_cast<char*>("inetOrgPerson"), nullptr};
  char* cn[] = {const_cast<char*>("New Person"), nullptr};
  char* sn[] = {const_cast<char*>("Person"), nullptr};
  // The inner braces set the first member of the value union, the string form, which goes with an
  // operation code that lacks LDC_MOD_BVALUES.
  LdcMod a1{0, const_cast<char*>("objectClass"), {oc}};
  LdcMod a2{0, const_cast<char*>("cn"), {cn}};
  LdcMod a3{0, const_cast<char*>("sn"), {sn}};
  LdcMod* attrs[] = {&a1, &a2, &a3, nullptr};
  ASSERT_EQ(LDC_AddSync(ld_, dn, attrs), 0);
  EXPECT_EQ(LDC_AddSync(ld_, dn, attrs), LDC_ALREADY_EXISTS);
  BerValue mail{13, const_cast<char*>("new@x.example")};
  BerValue* mails[] = {&mail, nullptr};
  // LDC_MOD_BVALUES tells the library which union member to read, so the flag and the assignment
  // to modv_bvals must change together. Replacing also works for an attribute the entry does not
  // have yet.
  LdcMod m{LDC_MOD_REPLACE | LDC_MOD_BVALUES, const_cast<char*>("mail"), {nullptr}};
  m.mod_vals.modv_bvals = mails;
  LdcMod* mods[] = {&m, nullptr};
  ASSERT_EQ(LDC_ModifySync(ld_, dn, mods), 0);
  LdcMessage* res = nullptr;
  ASSERT_EQ(LDC_SearchSync(ld_, dn, 0, "(objectClass=*)", nullptr, 0, &res), 0);
  EXPECT_EQ(Values(LDC_GetValues(ld_, LDC_FirstEntry(ld_, res), "mail")), std::vector<std::string>{"new@x.example"});
  LDC_FreeMessage(res);
  // Only the first component is given, so the entry stays under ou=People. The final 0 asks to
  // keep the old name value, hence the two cn values below.
  ASSERT_EQ(LDC_RenameSync(ld_, dn, "cn=Renamed Person", nullptr, 0), 0);
  const char* renamed = "cn=Renamed Person,ou=People,dc=example,dc=com";
  ASSERT_EQ(LDC_SearchSync(ld_, renamed, 0, "(objectClass=*)", nullptr, 0, &res), 0);
  // The old RDN value was kept as a value of cn.
  std::vector<std::string> names = Values(LDC_GetValues(ld_, LDC_FirstEntry(ld_, res), "cn"));
  // A directory attribute is a set without a promised order of values, so they are sorted before
  // comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"New Person", "Renamed Person"}));
  LDC_FreeMessage(res);
  // Besides testing the delete, this restores the shared directory to 62 people for the other
  // tests.
  ASSERT_EQ(LDC_DeleteSync(ld_, renamed), 0);
  EXPECT_EQ(LDC_SearchSync(ld_, renamed, 0, "(objectClass=*)", nullptr, 0, &res), LDC_NO_SUCH_OBJECT);
  LDC_FreeMessage(res);
  EXPECT_EQ(LDC_DeleteSync(ld_, renamed), LDC_NO_SUCH_OBJECT);
}

TEST_F(SlapdTest, AbandonLeavesTheConnectionUsable) {
  int id = LDC_Search(ld_, "dc=example,dc=com", LDC_SCOPE_SUBTREE, "(objectClass=*)", nullptr, 0);
  ASSERT_GT(id, 0);
  ASSERT_EQ(LDC_Abandon(ld_, id), 0);
  LdcMessage* res = nullptr;
  LdcTimeout t{0, 200000};
  // A wait that merely ran out of time would be expected to give 0; -1 says the id is unknown. The
  // 200 ms keep a regression from hanging the test.
  EXPECT_EQ(LDC_GetResult(ld_, id, 1, &t, &res), -1);  // no longer pending
  // Replies to the abandoned search may still arrive on this connection, and they must not be
  // mixed into the new result.
  ASSERT_EQ(LDC_SearchSync(ld_, "ou=People,dc=example,dc=com", 0, "(objectClass=*)", nullptr, 0, &res), 0);
  EXPECT_EQ(LDC_CountEntries(ld_, res), 1);
  LDC_FreeMessage(res);
}

TEST_F(SlapdTest, UrlSearchAndResultCache) {
  std::string url = server_->url() + "/ou=People,dc=example,dc=com?cn,mail?sub?(sn=Jensen)";
  LdcMessage* res = nullptr;
  ASSERT_EQ(LDC_URLSearchSync(ld_, url.c_str(), 0, &res), 0);
  ASSERT_EQ(LDC_CountEntries(ld_, res), 1);
  LdcMessage* e = LDC_FirstEntry(ld_, res);
  EXPECT_EQ(Values(LDC_GetValues(ld_, e, "mail")), std::vector<std::string>{"babs@example.com"});
  // The entry was found through sn, but the URL lists only cn and mail as attributes to return.
  EXPECT_EQ(LDC_GetValues(ld_, e, "sn"), nullptr);  // not asked for
  LDC_FreeMessage(res);

  LdcCache* cache = nullptr;
  ASSERT_EQ(LDC_CacheCreate(60, 0, nullptr, nullptr, &cache), 0);
  ASSERT_EQ(LDC_CacheAttach(ld_, cache), 0);
  char* attrs1[] = {const_cast<char*>("mail"), const_cast<char*>("cn"), nullptr};
  // The same two attributes as attrs1 in another order and case. Together with the additional
  // space in the base DN below, this checks that the cache compares requests by meaning and not by
  // spelling.
  char* attrs2[] = {const_cast<char*>("CN"), const_cast<char*>("mail"), nullptr};
  ASSERT_EQ(LDC_SearchSync(ld_, "ou=People,dc=example,dc=com", 1, "(cn=Person 00*)", attrs1, 0, &res), 0);
  EXPECT_FALSE(res->lm_fromcache);
  std::vector<std::string> first = Dns(ld_, res);
  LDC_FreeMessage(res);
  ASSERT_EQ(LDC_SearchSync(ld_, "ou=People, dc=example,dc=com", 1, "(cn=Person 00*)", attrs2, 0, &res), 0);
  EXPECT_TRUE(res->lm_fromcache);
  EXPECT_EQ(Dns(ld_, res), first);
  // The pattern covers Person 000 to Person 009. Without this check, two equal but empty lists
  // would pass.
  EXPECT_EQ(first.size(), 10u);
  LDC_FreeMessage(res);
  // Flushing under one entry's DN drops the record that holds it.
  LDC_CacheFlush(cache, "cn=Person 003,ou=People,dc=example,dc=com", LDC_SCOPE_BASE);
  // The same request as the first one, so only the flush can explain that it goes to the server
  // again.
  ASSERT_EQ(LDC_SearchSync(ld_, "ou=People,dc=example,dc=com", 1, "(cn=Person 00*)", attrs1, 0, &res), 0);
  EXPECT_FALSE(res->lm_fromcache);
  LDC_FreeMessage(res);
  LDC_CacheDestroy(cache);
  // Destroying the cache also detaches it, so the handle holds no pointer to it when TearDown
  // unbinds.
  EXPECT_FALSE(LDC_HasCache(ld_));
}

// Two servers: A holds a referral object for ou=Remote, B holds that branch.
class SlapdReferralTest : public ::testing::Test {
 protected:
  // B has to start first, because the referral object in A's data contains B's URL. PeopleLdif(0)
  // leaves out the numbered people and gives just Babs and Kurt.
  void SetUp() override {
    Slapd::Config cb;
    cb.ldif =
        "dn: dc=example,dc=com\nobjectClass: dcObject\nobjectClass: organization\no: Example\ndc: example\n\n"
        "dn: ou=Remote,dc=example,dc=com\nobjectClass: organizationalUnit\nou: Remote\n\n"
        "dn: cn=Far Away,ou=Remote,dc=example,dc=com\nobjectClass: person\ncn: Far Away\nsn: Away\n\n";
    ASSERT_TRUE(b_.Start(cb)) << b_.error();
    Slapd::Config ca;
    ca.ldif = ldtest::PeopleLdif(0) +
              "dn: ou=Remote,dc=example,dc=com\nobjectClass: referral\n"
              "objectClass: extensibleObject\nou: Remote\nref: " +
              b_.url() + "/ou=Remote,dc=example,dc=com\n\n";
    ASSERT_TRUE(a_.Start(ca)) << a_.error();
    ld_ = LDC_NewConnection("127.0.0.1", a_.port());
    int three = 3;
    LDC_SetOption(ld_, LDC_OPT_PROTOCOL_VERSION, &three);
  }
  void TearDown() override {
    if (ld_) LDC_Unbind(ld_);
  }
  // Members rather than statics: each test gets its own pair of servers, and they are destroyed
  // after TearDown has closed the connection.
  Slapd a_, b_;
  LdcConnection* ld_ = nullptr;
};

TEST_F(SlapdReferralTest, SearchReferencesAreFoldedUnderTheFirstId) {
  int id = LDC_Search(ld_, "dc=example,dc=com", LDC_SCOPE_SUBTREE, "(objectClass=person)", nullptr, 0);
  ASSERT_GT(id, 0);
  LdcMessage* res = nullptr;
  // The 1 collects the whole chain before returning, and the null timeout sets no limit on the
  // wait by this call.
  ASSERT_EQ(LDC_GetResult(ld_, id, 1, nullptr, &res), LDC_RES_SEARCH_RESULT);
  int finals = 0;
  // Each server ends its search with a final result of its own, but the caller may see only one.
  // The entry from B must carry the id that LDC_Search returned for A.
  for (LdcMessage* m = res; m; m = m->lm_chain) {
    EXPECT_EQ(m->lm_msgid, id);
    if (m->lm_msgtype == LDC_RES_SEARCH_RESULT) ++finals;
  }
  EXPECT_EQ(finals, 1);
  std::vector<std::string> dns = Dns(ld_, res);
  // Entries from B can arrive before or after those from A, so the order is not fixed.
  std::sort(dns.begin(), dns.end());
  EXPECT_EQ(dns, (std::vector<std::string>{"cn=Babs Jensen,ou=People,dc=example,dc=com",
                                           "cn=Far Away,ou=Remote,dc=example,dc=com",
                                           "cn=Kurt Zorn,ou=People,dc=example,dc=com"}));
  // A reference that was followed is used up and does not appear in the result as well.
  EXPECT_EQ(LDC_CountReferences(ld_, res), 0);
  EXPECT_EQ(LDC_ResultCode(ld_, res, 1), 0);
}

TEST_F(SlapdReferralTest, ReferralResultIsChasedAndOffMeansDelivered) {
  LdcMessage* res = nullptr;
  // The base lies below the referral object, so A answers with a referral result and no entries,
  // unlike the subtree search, where a reference comes among the entries.
  ASSERT_EQ(LDC_SearchSync(ld_, "cn=Far Away,ou=Remote,dc=example,dc=com", 0, "(objectClass=*)", nullptr, 0, &res), 0);
  EXPECT_EQ(Dns(ld_, res), std::vector<std::string>{"cn=Far Away,ou=Remote,dc=example,dc=com"});
  LDC_FreeMessage(res);
  // For this on/off option the pointer itself is the value: null turns it off.
  LDC_SetOption(ld_, LDC_OPT_REFERRALS, nullptr);
  EXPECT_EQ(LDC_SearchSync(ld_, "cn=Far Away,ou=Remote,dc=example,dc=com", 0, "(objectClass=*)", nullptr, 0, &res),
            LDC_REFERRAL);
  char** refs = nullptr;
  ASSERT_EQ(LDC_ParseResult(ld_, res, nullptr, nullptr, nullptr, &refs, nullptr, 1), 0);
  ASSERT_NE(refs, nullptr);
  // rfind with position 0 tests for a prefix. Only the server part of the URL is pinned down. The
  // list outlives res, which the parse call has freed.
  EXPECT_EQ(std::string(refs[0]).rfind(b_.url(), 0), 0u);
  LDC_FreeValues(refs);
}

}  // namespace
