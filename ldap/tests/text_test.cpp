// LDAP URLs, distinguished names, UTF-8 helpers, sort keys and control
// encodings, result-code texts and error printing, and the option interface.
#include <gtest/gtest.h>
#include "ldap/tests/ldap_test_util.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "ldap/ldap.h"

namespace {

using ldtest::Hex;

// Only copies, so the caller still frees the list with the function that fits it. A null list
// gives an empty vector.
std::vector<std::string> List(char** l) {
  std::vector<std::string> v;
  for (int i = 0; l && l[i]; ++i) v.push_back(l[i]);
  return v;
}

// A URL and what parsing should give. With a nonzero rc the remaining fields are not looked at. A
// null host or dn means the part is absent, and port 0 means the URL named none.
struct UrlCase {
  const char* url;
  int rc;
  const char* host;
  int port;
  const char* dn;
  std::vector<std::string> attrs;
  int scope;
  const char* filter;
  bool secure;
};

class UrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlTest, Parses) {
  const UrlCase& c = GetParam();
  LdcUrlDesc* d = nullptr;
  ASSERT_EQ(LDC_ParseURL(c.url, &d), c.rc) << c.url;
  if (c.rc != 0) return;
  // Null becomes the text "<null>" on both sides, since building a std::string from a null pointer
  // is undefined.
  EXPECT_EQ(d->lud_host ? std::string(d->lud_host) : "<null>", c.host ? c.host : "<null>");
  EXPECT_EQ(d->lud_port, c.port);
  EXPECT_EQ(d->lud_dn ? std::string(d->lud_dn) : "<null>", c.dn ? c.dn : "<null>");
  EXPECT_EQ(List(d->lud_attrs), c.attrs);
  EXPECT_EQ(d->lud_scope, c.scope);
  EXPECT_STREQ(d->lud_filter, c.filter);
  // Masked, so that other option bits don't affect the check.
  EXPECT_EQ((d->lud_options & LDC_URL_OPT_SECURE) != 0, c.secure);
  LDC_FreeURLDesc(d);
}

// Missing parts get defaults: scope 0 and (objectclass=*). Escapes are decoded before the
// attribute list is split, so a%2Cb gives a and b. Broken escapes such as %4 and %zz stay as they
// are. A question mark after the third separator belongs to the filter. The split literal keeps
// its question marks and parenthesis from forming a trigraph.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlTest,
    ::testing::Values(
        UrlCase{"ldap://h:1389/o=Org?cn,mail?sub?(cn=a)", 0, "h", 1389, "o=Org", {"cn", "mail"}, 2, "(cn=a)", false},
        UrlCase{"<URL:ldap:///o=Org>", 0, nullptr, 0, "o=Org", {}, 0, "(objectclass=*)", false},
        UrlCase{"LDAPS://h/o=Org", 0, "h", 0, "o=Org", {}, 0, "(objectclass=*)", true},
        UrlCase{"url:LdAp://h/", 0, "h", 0, nullptr, {}, 0, "(objectclass=*)", false},
        UrlCase{"ldap://h/o=Org?a%2Cb", 0, "h", 0, "o=Org", {"a", "b"}, 0, "(objectclass=*)", false},
        UrlCase{"ldap://h/o=Org??one", 0, "h", 0, "o=Org", {}, 1, "(objectclass=*)", false},
        UrlCase{"ldap://h/o=Org??"
                "?(x=a?b)",
                0,
                "h",
                0,
                "o=Org",
                {},
                0,
                "(x=a?b)",
                false},
        UrlCase{"ldap://h/cn=J%20Doe,o=Org??base?(cn=J%2a)", 0, "h", 0, "cn=J Doe,o=Org", {}, 0, "(cn=J*)", false},
        UrlCase{"ldap://h/o=x%4", 0, "h", 0, "o=x%4", {}, 0, "(objectclass=*)", false},
        UrlCase{"ldap://h/o=x%zz", 0, "h", 0, "o=x%zz", {}, 0, "(objectclass=*)", false},
        UrlCase{"ldap://h/o=Org??children", 3, nullptr, 0, nullptr, {}, 0, nullptr, false},
        UrlCase{"ldap://h:389", 2, nullptr, 0, nullptr, {}, 0, nullptr, false},
        UrlCase{"http://h/", 1, nullptr, 0, nullptr, {}, 0, nullptr, false}),
    [](const ::testing::TestParamInfo<UrlCase>& i) { return "case" + std::to_string(i.index); });

TEST(Url, CoreWithoutDnAndPrefixCheck) {
  LdcUrlDesc* d = nullptr;
  // LDC_ParseURL rejects this same string with 2 for want of a DN part. The core function accepts
  // it and leaves the gaps visible: a null DN and scope -1 where the other fills in 0.
  ASSERT_EQ(LDC_ParseURLCore("ldap://h:389", &d, 0), 0);
  EXPECT_STREQ(d->lud_host, "h");
  EXPECT_EQ(d->lud_port, 389);
  EXPECT_EQ(d->lud_dn, nullptr);
  EXPECT_EQ(d->lud_scope, -1);
  LDC_FreeURLDesc(d);
  EXPECT_EQ(LDC_ParseURL(nullptr, &d), LDC_URL_ERR_PARAM);
  // Only the prefix is examined, so a wrapped and unfinished URL still counts. A single slash is
  // not enough, and a lone "<" must not cause a read past the terminator.
  EXPECT_TRUE(LDC_IsLDAPURL("<URL:ldaps://x"));
  EXPECT_FALSE(LDC_IsLDAPURL("ldap:/x"));
  EXPECT_FALSE(LDC_IsLDAPURL("<"));
  // Unescaping writes into the string, so it needs a char array and not a literal. A percent sign
  // without two hex digits after it is kept.
  char tail[] = "ab%";
  LDC_URLUnescape(tail);
  EXPECT_STREQ(tail, "ab%");
  // %41 is 0x41, "A", and %6a is "j"; the six characters shrink to two.
  char mixed[] = "%41%6a";
  LDC_URLUnescape(mixed);
  EXPECT_STREQ(mixed, "Aj");
}

// Mode 1 splits a DN into its components, mode 2 splits one component at its plus signs. With
// notypes set, only the values are returned. When null is true the call must fail, and parts is
// ignored.
struct DnCase {
  const char* dn;
  int notypes;
  int mode;
  std::vector<std::string> parts;
  bool null;
};

class DnTest : public ::testing::TestWithParam<DnCase> {};

TEST_P(DnTest, Explodes) {
  const DnCase& c = GetParam();
  char** l = LDC_ExplodeDN(c.dn, c.notypes, c.mode);
  if (c.null) {
    EXPECT_EQ(l, nullptr) << c.dn;
  } else {
    ASSERT_NE(l, nullptr) << c.dn;
    EXPECT_EQ(List(l), c.parts) << c.dn;
  }
  // Also reached with a null list, in the cases that are expected to fail.
  LDC_FreeValues(l);
}

// A quoted or escaped comma does not separate, while a semicolon does. Quotes stay when types are
// kept and go when they are dropped. Mode 2 rejects "cn=a,o=b" because it is two components. An
// empty DN gives one empty part, and "word" passes on its own but not as part of a longer DN.
INSTANTIATE_TEST_SUITE_P(Cases, DnTest,
                         ::testing::Values(DnCase{"cn=Babs Jensen, o=Org", 0, 1, {"cn=Babs Jensen", "o=Org"}, false},
                                           DnCase{"cn=Babs Jensen, o=Org", 1, 1, {"Babs Jensen", "Org"}, false},
                                           DnCase{"cn=a+sn=b", 0, 2, {"cn=a", "sn=b"}, false},
                                           DnCase{"cn=a,o=b", 0, 2, {}, true},
                                           DnCase{"cn=\"a, b\", o=Org", 0, 1, {"cn=\"a, b\"", "o=Org"}, false},
                                           DnCase{"cn=\"a, b\", o=Org", 1, 1, {"a, b", "Org"}, false},
                                           DnCase{"cn=a\\,b;o=Org", 0, 1, {"cn=a\\,b", "o=Org"}, false},
                                           DnCase{"  cn=x  ,  o=y  ", 0, 1, {"cn=x", "o=y"}, false},
                                           DnCase{"", 0, 1, {""}, false}, DnCase{"word", 0, 1, {"word"}, false},
                                           DnCase{"word, o=x", 0, 1, {}, true}, DnCase{"cn", 0, 2, {}, true},
                                           DnCase{"cn=J\xc3\xb6rg,o=Org", 1, 1, {"J\xc3\xb6rg", "Org"}, false}),
                         [](const ::testing::TestParamInfo<DnCase>& i) { return "case" + std::to_string(i.index); });

int g_reallocs = 0;
// Counts and forwards. The counter is a global because the hook is a plain function pointer and
// carries no context.
void* CountingRealloc(void* p, size_t n) {
  ++g_reallocs;
  return realloc(p, n);
}

// A DN from a server or a page may hold any number of components: the list
// grows geometrically, not once per component (a 200 KB DN copied its list
// 40,000 times).
TEST(Dn, ManyComponentsGrowTheListGeometrically) {
  std::string dn;
  for (int i = 0; i < 40000; ++i) dn += i ? ",o=a" : "cn=a";
  LdcMemHooks counting{malloc, calloc, CountingRealloc, free};
  // A null handle sets the process-wide hooks, which LDC_ExplodeDN uses as it takes no handle.
  ASSERT_EQ(LDC_SetOption(nullptr, LDC_OPT_MEM_HOOKS, &counting), 0);
  g_reallocs = 0;
  char** parts = LDC_ExplodeDN(dn.c_str(), 1, 1);
  // The count is saved and the hooks are cleared before the first fatal check, so a failure can't
  // leave the counting hooks in place for later tests.
  int reallocs = g_reallocs;
  LdcMemHooks none{};
  LDC_SetOption(nullptr, LDC_OPT_MEM_HOOKS, &none);
  ASSERT_NE(parts, nullptr);
  EXPECT_EQ(LDC_CountValues(parts), 40000);
  EXPECT_STREQ(parts[39999], "a");
  // Doubling from one slot reaches 65,536, enough for 40,000 parts and the terminator, after 16
  // steps. The bound of 20 leaves some slack, yet a list grown per component would need about
  // 40,000 calls.
  EXPECT_LE(reallocs, 20);
  LDC_FreeValues(parts);
}

TEST(Dn, UserFriendlyFormAndDnsNames) {
  // Copies the result and frees it, so each check below is a single comparison.
  auto ufn = [](const char* dn) {
    char* u = LDC_DNToUFN(dn);
    std::string s = u ? u : "<null>";
    LDC_Free(u);
    return s;
  };
  // Types are dropped except for dc, which stays in "dc=org".
  EXPECT_EQ(ufn("cn=Babs Jensen, ou=People, dc=org"), "Babs Jensen, People, dc=org");
  EXPECT_EQ(ufn("cn=\"a, b\", o=Org"), "\"a, b\", Org");
  // The semicolon turns into a comma, but no space is added: spacing follows the input.
  EXPECT_EQ(ufn("uid=x;l=Here"), "x,Here");
  EXPECT_EQ(ufn("host.example.com"), "host.example.com");
  // A null DN gives an empty string that can be freed like any other, not a null result.
  EXPECT_EQ(ufn(nullptr), "");
  EXPECT_TRUE(LDC_IsDNSStyle("a.b"));
  EXPECT_FALSE(LDC_IsDNSStyle("a=b"));
  // Having no equals sign is not enough: an empty string is not a DNS name.
  EXPECT_FALSE(LDC_IsDNSStyle(""));
  // The at sign separates just like a dot, so the user becomes the first part.
  char** parts = LDC_SplitDNSName("user@mail.example.com");
  EXPECT_EQ(List(parts), (std::vector<std::string>{"user", "mail", "example", "com"}));
  LDC_FreeStringList(parts);
  std::string many;
  // The text ends in a dot, which must not add an empty 21st part.
  for (int i = 0; i < 20; ++i) many += "p.";
  parts = LDC_SplitDNSName(many.c_str());
  EXPECT_EQ(LDC_CountValues(parts), 20);
  LDC_FreeStringList(parts);
}

TEST(Utf8, WalkingDecodingAndClasses) {
  // Characters of one, two, three and four bytes, starting at offsets 0, 1, 3 and 6 and ending at
  // 10. The pointer checks below rely on these offsets.
  const char* s = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";
  EXPECT_EQ(LDC_UTF8CharCount(s), 4u);
  EXPECT_EQ(LDC_UTF8CharLength(s + 1), 2);
  EXPECT_EQ(LDC_UTF8Next(s + 3), s + 6);
  // From the end, the step goes back over three continuation bytes to the lead byte at 6.
  EXPECT_EQ(LDC_UTF8Prev(s + 10), s + 6);
  EXPECT_EQ(LDC_UTF8Prev(s + 3), s + 1);
  // Decoding moves p forward, so the second call starts at offset 6 without further help.
  const char* p = s + 3;
  EXPECT_EQ(LDC_UTF8Decode(&p, 0), 0x20ACu);
  EXPECT_EQ(LDC_UTF8Decode(&p, 0), 0x1F600u);
  // A six-byte lead followed by only two continuation bytes.
  const char short6[] = "\xfc\x80\x81z";
  p = short6;
  // Decoding stops at "z", which is no continuation byte, and uses the bits gathered so far: 0
  // from the lead, 0 from 0x80 and 1 from 0x81, which makes 1. Trusting the announced six bytes
  // would run past the end of the array.
  EXPECT_EQ(LDC_UTF8Decode(&p, 0), (0u << 12) | (0x00u << 6) | 0x01u);
  EXPECT_EQ(p, short6 + 3);
  // Stepping must agree with decoding, or a loop that mixes the two would lose its place.
  EXPECT_EQ(LDC_UTF8Next(short6), short6 + 3);
  // Zero-filled, so the three copied bytes are followed by a terminator for the string comparison.
  char out[8] = {};
  EXPECT_EQ(LDC_UTF8CopyChar(out, s + 3), 3);
  EXPECT_STREQ(out, "\xe2\x82\xac");
  EXPECT_TRUE(LDC_UTF8IsAlpha("q"));
  // The class tests cover ASCII only: an accented letter is not alphabetic here.
  EXPECT_FALSE(LDC_UTF8IsAlpha("\xc3\xa9"));
  EXPECT_TRUE(LDC_UTF8IsXDigit("F"));
  EXPECT_TRUE(LDC_UTF8IsSpace("\t"));
  EXPECT_TRUE(LDC_UTF8IsDigit("7"));
  EXPECT_TRUE(LDC_UTF8IsAlnum("7"));
  // Writable, because tokenizing changes the text. The literal is split so that the hex escapes
  // don't swallow the letters b and d, which are hex digits too.
  char text[] =
      "a\xe2\x82\xac"
      "b,c\xe2\x82\xac\xe2\x82\xac"
      "d";
  char* save = nullptr;
  std::vector<std::string> toks;
  // Separators are whole characters, here the euro sign and the comma, not single bytes. Two in a
  // row give no empty token. Later calls pass null and continue from save.
  for (char* t = LDC_UTF8Tokenize(text, "\xe2\x82\xac,", &save); t;
       t = LDC_UTF8Tokenize(nullptr, "\xe2\x82\xac,", &save))
    toks.push_back(t);
  EXPECT_EQ(toks, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(Lists, StringAndIntLists) {
  char* l[] = {const_cast<char*>("Alpha"), const_cast<char*>("beta"), nullptr};
  // The index counts from 0 and the comparison ignores case; -1 means not found.
  EXPECT_EQ(LDC_StringIndex(l, "BETA"), 1);
  EXPECT_TRUE(LDC_StringInList(l, "alpha"));
  EXPECT_EQ(LDC_StringIndex(l, "gamma"), -1);
  char** c = LDC_CopyStringList(l);
  EXPECT_EQ(List(c), (std::vector<std::string>{"Alpha", "beta"}));
  LDC_FreeStringList(c);
  char text[] = "a, b,,c";
  // Each character of the second argument separates, and empty pieces are dropped, so the double
  // comma adds nothing.
  char** s = LDC_SplitString(text, ", ");
  EXPECT_EQ(List(s), (std::vector<std::string>{"a", "b", "c"}));
  LDC_FreeStringList(s);
  int32_t* ints = nullptr;
  // Appending to a null list creates it. The address is passed because growing can move the list.
  ASSERT_EQ(LDC_IntListAppend(&ints, 5), 0);
  // Zero ends an integer list, so it can't be stored as an element. Appending this to 5 gives 5,
  // 6, 7 and the closing 0.
  int32_t more[] = {6, 7, 0};
  ASSERT_EQ(LDC_IntListAppendAll(&ints, more), 0);
  EXPECT_EQ(ints[0], 5);
  EXPECT_EQ(ints[2], 7);
  EXPECT_EQ(ints[3], 0);
  LDC_Free(ints);
}

TEST(Controls, SortKeysAndControlEncodings) {
  // No server is involved: the handle only serves encoding and parsing, and it keeps the default
  // protocol version 2.
  LdcConnection* ld = LDC_NewConnection(nullptr, 0);
  LdcSortKey** keys = nullptr;
  // A leading minus reverses the order of that key, a colon introduces the matching rule, and
  // spaces separate the keys.
  ASSERT_EQ(LDC_CreateSortKeyList(&keys, "-cn sn:2.5.13.3"), 0);
  ASSERT_NE(keys[1], nullptr);
  EXPECT_STREQ(keys[0]->sk_attrtype, "cn");
  EXPECT_EQ(keys[0]->sk_matchruleoid, nullptr);
  EXPECT_EQ(keys[0]->sk_reverseorder, 1);
  EXPECT_STREQ(keys[1]->sk_attrtype, "sn");
  EXPECT_STREQ(keys[1]->sk_matchruleoid, "2.5.13.3");
  EXPECT_EQ(keys[1]->sk_reverseorder, 0);
  EXPECT_EQ(keys[2], nullptr);
  LdcControl* sort = nullptr;
  ASSERT_EQ(LDC_CreateSortControl(ld, keys, 1, &sort), 0);
  EXPECT_STREQ(sort->ldctl_oid, LDC_CONTROL_SORTREQUEST);
  // The encoding is binary, so it is read by pointer and length.
  EXPECT_EQ(Hex(std::string(sort->ldctl_value.bv_val, sort->ldctl_value.bv_len)),
            "301930070402636e8101ff300e0402736e8008322e352e31332e33");
  LDC_FreeControl(sort);
  LDC_FreeSortKeyList(keys);
  LdcSortKey** none = nullptr;
  EXPECT_EQ(LDC_CreateSortKeyList(&none, "   "), LDC_PARAM_ERROR);
  EXPECT_EQ(none, nullptr);
  // After the minus and before the colon there is no attribute name, which is an error distinct
  // from the blank text above.
  EXPECT_EQ(LDC_CreateSortKeyList(&none, "- :x"), -1);

  LdcVLVRequest vlv{0, 19, nullptr, 1, 0};
  LdcControl* v = nullptr;
  ASSERT_EQ(LDC_CreateVLVControl(ld, &vlv, &v), 0);
  // The list view control comes out critical by itself, while the sort control takes this as an
  // argument.
  EXPECT_EQ(v->ldctl_iscritical, 1);
  EXPECT_EQ(Hex(std::string(v->ldctl_value.bv_val, v->ldctl_value.bv_len)), "300e020100020113a006020101020100");
  LDC_FreeControl(v);
  // With a value set, the target is found by "Jen" and not by position, so offset and count stay
  // 0.
  LdcVLVRequest byvalue{1, 1, const_cast<char*>("Jen"), 0, 0};
  ASSERT_EQ(LDC_CreateVLVControl(ld, &byvalue, &v), 0);
  EXPECT_EQ(Hex(std::string(v->ldctl_value.bv_val, v->ldctl_value.bv_len)), "300b02010102010181034a656e");
  LDC_FreeControl(v);

  // Sort response without and with the attribute element.
  LdcControl resp{const_cast<char*>(LDC_CONTROL_SORTRESPONSE), {5, const_cast<char*>("\x30\x03\x0a\x01\x00")}, 0};
  LdcControl* list[] = {&resp, nullptr};
  int result = -1;
  // Starts as a non-null dummy, so the null check below proves that the parser wrote it.
  char* attr = reinterpret_cast<char*>(1);
  ASSERT_EQ(LDC_ParseSortResponse(ld, list, &result, &attr), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(attr, nullptr);
  LdcControl resp2{
      const_cast<char*>(LDC_CONTROL_SORTRESPONSE), {9, const_cast<char*>("\x30\x07\x0a\x01\x10\x80\x02\x63\x6e")}, 0};
  LdcControl* list2[] = {&resp2, nullptr};
  ASSERT_EQ(LDC_ParseSortResponse(ld, list2, &result, &attr), 0);
  EXPECT_EQ(result, 16);
  // When the server names the attribute at fault, the caller gets a string to free.
  EXPECT_STREQ(attr, "cn");
  LDC_Free(attr);
  LdcControl* empty[] = {nullptr};
  EXPECT_EQ(LDC_ParseSortResponse(ld, empty, &result, &attr), LDC_CONTROL_NOT_FOUND);
  int pos, count;
  // The list holds no list view response either, but the version is checked first, so the error is
  // not LDC_CONTROL_NOT_FOUND.
  EXPECT_EQ(LDC_ParseVLVResponse(ld, list, &pos, &count, &result), LDC_NOT_SUPPORTED);  // version 2
  LDC_Unbind(ld);
}

TEST(Controls, ServerControlOptionCopiesAndClears) {
  LdcConnection* ld = LDC_NewConnection(nullptr, 0);
  LdcControl c{const_cast<char*>("1.2.3"), {0, nullptr}, 0};
  LdcControl* list[] = {&c, nullptr};
  ASSERT_EQ(LDC_SetOption(ld, LDC_OPT_SERVER_CONTROLS, list), 0);
  LdcControl** got = nullptr;
  LDC_GetOption(ld, LDC_OPT_SERVER_CONTROLS, &got);
  ASSERT_NE(got, nullptr);
  // The handle keeps copies, so the caller's controls may live on the stack.
  EXPECT_NE(got[0], &c);
  EXPECT_STREQ(got[0]->ldctl_oid, "1.2.3");
  LdcControl* empty[] = {nullptr};
  // An empty list clears the option, and reading it then gives null and not a list without
  // elements.
  ASSERT_EQ(LDC_SetOption(ld, LDC_OPT_SERVER_CONTROLS, empty), 0);
  LDC_GetOption(ld, LDC_OPT_SERVER_CONTROLS, &got);
  EXPECT_EQ(got, nullptr);
  LDC_Unbind(ld);
}

TEST(Options, DefaultsAndOptionRules) {
  LdcConnection* ld = LDC_NewConnection(nullptr, 0);
  ASSERT_NE(ld, nullptr);
  int v = 0;
  LDC_GetOption(ld, LDC_OPT_PROTOCOL_VERSION, &v);
  // Anything that needs version 3 has to raise this first, as the connection helpers in the server
  // tests do.
  EXPECT_EQ(v, 2);
  LDC_GetOption(ld, LDC_OPT_REFERRALS, &v);
  EXPECT_EQ(v, 1);
  LDC_GetOption(ld, LDC_OPT_REFERRAL_HOP_LIMIT, &v);
  EXPECT_EQ(v, 5);
  LDC_GetOption(ld, LDC_OPT_DESCRIPTOR, &v);
  // No socket exists until the handle connects, and -1 stands for that.
  EXPECT_EQ(v, -1);
  int zero = 0;
  LDC_SetOption(ld, LDC_OPT_RESTART, &zero);  // a non-null pointer turns the flag on
  LDC_GetOption(ld, LDC_OPT_RESTART, &v);
  EXPECT_EQ(v, 1);
  LDC_SetOption(ld, LDC_OPT_PREFERRED_LANGUAGE, "en-US");
  char *l1 = nullptr, *l2 = nullptr;
  LDC_GetOption(ld, LDC_OPT_PREFERRED_LANGUAGE, &l1);
  LDC_GetOption(ld, LDC_OPT_PREFERRED_LANGUAGE, &l2);
  EXPECT_STREQ(l1, "en-US");
  // Each read returns a new copy, so the caller frees both.
  EXPECT_NE(l1, l2);
  LDC_Free(l1);
  LDC_Free(l2);
  EXPECT_EQ(LDC_SetOption(ld, 12345, &v), -1);
  EXPECT_EQ(LDC_GetLastError(ld, nullptr, nullptr), LDC_PARAM_ERROR);
  EXPECT_EQ(LDC_SetOption(ld, LDC_OPT_DESCRIPTOR, &v), -1);
  LDC_GetOption(ld, LDC_OPT_ERROR_NUMBER, &v);
  EXPECT_EQ(v, 0);  // reading clears the error first
  // One above the highest port, 65535. Without a handle there is nowhere to store an error, so the
  // reason goes into errno.
  EXPECT_EQ(LDC_NewConnection(nullptr, 65536), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(LDC_GetLastError(nullptr, nullptr, nullptr), LDC_PARAM_ERROR);
  EXPECT_EQ(LDC_Unbind(nullptr), LDC_PARAM_ERROR);
  EXPECT_EQ(LDC_BoundDN(ld), nullptr);
  LdcVersion ver;
  EXPECT_EQ(LDC_VersionInfo(&ver), 100);
  EXPECT_EQ(ver.protocol_version, 300);
  LDC_Unbind(ld);
}

// A global, as the hooks are function pointers and their lambdas can't capture.
int g_locks = 0;
TEST(Options, ThreadHooksOnDefaultRecordMakeLocksOnlyForNewHandles) {
  LdcThreadHooks hooks{};
  static int lock_object;
  hooks.mutex_alloc = [] { return static_cast<void*>(&lock_object); };
  hooks.mutex_lock = [](void*) { ++g_locks; };
  hooks.mutex_unlock = [](void*) {};
  ASSERT_EQ(LDC_SetOption(nullptr, LDC_OPT_THREAD_HOOKS, &hooks), 0);
  LdcConnection* ld = LDC_NewConnection(nullptr, 0);
  // Taken after creation, so that only locking done by the option read counts. The check asks for
  // more locks, not for an exact number.
  int before = g_locks;
  int v;
  LDC_GetOption(ld, LDC_OPT_SIZELIMIT, &v);
  EXPECT_GT(g_locks, before);
  LDC_Unbind(ld);
  // Cleared after the unbind, which still works with the hooked handle. Later tests then create
  // handles without these hooks.
  LdcThreadHooks none{};
  LDC_SetOption(nullptr, LDC_OPT_THREAD_HOOKS, &none);
}

TEST(ErrorTexts, TableAndPrinting) {
  EXPECT_STREQ(LDC_ErrorText(0), "Success");
  // A code inside the range without a text of its own gets the general wording.
  EXPECT_STREQ(LDC_ErrorText(15), "Unknown error");
  EXPECT_STREQ(LDC_ErrorText(92), "Not supported by this version of the LDAP protocol");
  EXPECT_STREQ(LDC_ErrorText(97), "Referral hop limit exceeded");
  LdcConnection* ld = LDC_NewConnection(nullptr, 0);
  LDC_SetLastError(ld, LDC_CONNECT_ERROR, nullptr, nullptr);
  // For a connect error the system's reason is appended, and it comes from errno, not from the
  // handle.
  errno = ECONNREFUSED;
  testing::internal::CaptureStderr();
  LDC_PrintError(ld, "dir");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("dir: Can't connect to the LDAP server - ") + strerror(ECONNREFUSED) + "\n");
  std::string longtext(5000, 'x');
  // The handle takes over both strings, so they are allocated with LDC_StrDup and not freed here.
  LDC_SetLastError(ld, LDC_NO_SUCH_OBJECT, LDC_StrDup("o=x"), LDC_StrDup(longtext.c_str()));
  testing::internal::CaptureStderr();
  LDC_PrintError(ld, nullptr);
  std::string out = testing::internal::GetCapturedStderr();
  // "No such object" and the line break are 15 characters and "matched: o" is 10, which makes 25.
  // The null prefix leaves out the name and colon at the front.
  EXPECT_EQ(out.substr(0, 25), "No such object\nmatched: o");
  EXPECT_LT(out.size(), 1100u);  // the long text is cut to the line buffer
  // For a code outside the table the number itself is printed, so it isn't lost.
  LDC_SetLastError(ld, 777, nullptr, nullptr);
  testing::internal::CaptureStderr();
  LDC_PrintError(ld, "p");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "p: Not an LDAP errno 777\n");
  LDC_Unbind(ld);
}

}  // namespace
