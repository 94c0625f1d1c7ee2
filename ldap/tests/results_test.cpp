// Taking response chains apart without a server: final results among
// entries, chains without or with two final results, entries without
// attributes, entry controls, and where URL searches connect.
#include <gtest/gtest.h>
#include "ldap/tests/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

#include "ldap/ldap.h"

namespace {

using namespace ldtest;

// A chain of messages as the engine hands them out.
class Chain {
 public:
  // Takes the message apart as far as the engine would: the outer sequence and the id are
  // consumed, and the buffer is left standing at the operation, where the parsing functions begin.
  // The chain owns the new message and its buffer.
  Chain& Add(const std::string& whole) {
    LdcMessage* m = static_cast<LdcMessage*>(LDC_Calloc(1, sizeof(LdcMessage)));
    BerBuf* b = BER_NewElement();
    size_t len, used;
    EXPECT_EQ(BER_ReadElementFromMem(whole.data(), whole.size(), &len, b, &used), 0x30);
    int32_t id;
    BER_GetInt(b, &id);
    m->lm_msgid = id;
    // Peeking leaves the tag unread, so the operation can still be decoded from its start.
    m->lm_msgtype = BER_PeekTag(b, &len);
    m->lm_ber = b;
    *tail_ = m;
    tail_ = &m->lm_chain;
    return *this;
  }
  // Passes ownership of the whole chain to the caller and resets the builder, so one Chain can
  // build several chains in a test and the destructor frees only what was never taken.
  LdcMessage* Take() {
    LdcMessage* h = head_;
    head_ = nullptr;
    tail_ = &head_;
    return h;
  }
  ~Chain() { LDC_FreeMessage(head_); }

 private:
  LdcMessage* head_ = nullptr;
  // Points at the link the next message goes into, at first this object's own head_, so a Chain
  // must not be copied.
  LdcMessage** tail_ = &head_;
};

class Results : public ::testing::Test {
 protected:
  // No host is given, since the tests feed in messages by hand. The option is passed by pointer
  // and makes version 3 the default here; the version 1 test overrides it.
  void SetUp() override {
    ld_ = LDC_NewConnection(nullptr, 0);
    int three = 3;
    LDC_SetOption(ld_, LDC_OPT_PROTOCOL_VERSION, &three);
  }
  void TearDown() override { LDC_Unbind(ld_); }
  LdcConnection* ld_;
};

TEST_F(Results, EntriesOnlyGiveNoResultAndTwoFinalsGiveMore) {
  Chain c;
  c.Add(Entry(1, "cn=a", "")).Add(Entry(1, "cn=b", "")).Add(Entry(1, "cn=c", ""));
  // The last argument, 1, gives the chain up to be freed by the call, even when it reports an
  // error.
  EXPECT_EQ(LDC_ParseResult(ld_, c.Take(), nullptr, nullptr, nullptr, nullptr, nullptr, 1), LDC_NO_RESULTS_RETURNED);
  EXPECT_EQ(LDC_GetLastError(ld_, nullptr, nullptr), LDC_NO_RESULTS_RETURNED);
  // The two finals carry different codes, 32 and 0, so the checks below show that the first one is
  // reported.
  c.Add(Entry(1, "cn=a", "")).Add(Result(1, 0x65, 32, "o=x", "first")).Add(Result(1, 0x65, 0));
  int code = -1;
  char *matched = nullptr, *text = nullptr;
  EXPECT_EQ(LDC_ParseResult(ld_, c.Take(), &code, &matched, &text, nullptr, nullptr, 1), LDC_MORE_RESULTS_TO_RETURN);
  EXPECT_EQ(code, 32);
  EXPECT_STREQ(matched, "o=x");
  EXPECT_STREQ(text, "first");
  // The caller's texts are copies; the last-error state holds its own.
  char *em = nullptr, *et = nullptr;
  EXPECT_EQ(LDC_GetLastError(ld_, &em, &et), LDC_MORE_RESULTS_TO_RETURN);
  EXPECT_STREQ(et, "first");
  EXPECT_NE(et, text);
  LDC_Free(matched);
  LDC_Free(text);
}

TEST_F(Results, ReferralsAndControlsOfAResult) {
  Chain c;
  std::string refs = Tlv(0xa3, Tlv(0x04, "ldap://a/o=x") + Tlv(0x04, "ldap://b/o=x"));
  // The controls, tag 0xa0, stand beside the operation in the message, while the referrals, 0xa3,
  // belong inside it. The 0xff byte marks the control as critical.
  std::string ctrl = Tlv(0xa0, Tlv(0x30, Tlv(0x04, "1.2.3") + Tlv(0x01, "\xff") + Tlv(0x04, "val")));
  std::string msg = Result(4, 0x65, 10, "", "", refs);
  // Dropping two bytes removes the tag and a one-byte length, which holds only while the content
  // is under 128 bytes (42 here). The sequence is then wrapped again so its length covers the
  // controls.
  msg = Tlv(0x30, msg.substr(2) + ctrl);
  c.Add(msg);
  LdcMessage* res = c.Take();
  char** urls = nullptr;
  LdcControl** ctrls = nullptr;
  int code = 0;
  // With 0 the message survives the call; LDC_ResultCode below reads it again and frees it.
  ASSERT_EQ(LDC_ParseResult(ld_, res, &code, nullptr, nullptr, &urls, &ctrls, 0), 0);
  EXPECT_EQ(code, LDC_REFERRAL);
  ASSERT_EQ(LDC_CountValues(urls), 2);
  EXPECT_STREQ(urls[1], "ldap://b/o=x");
  ASSERT_EQ(LDC_CountControls(ctrls), 1);
  EXPECT_STREQ(ctrls[0]->ldctl_oid, "1.2.3");
  EXPECT_NE(ctrls[0]->ldctl_iscritical, 0);
  EXPECT_EQ(std::string(ctrls[0]->ldctl_value.bv_val, ctrls[0]->ldctl_value.bv_len), "val");
  LDC_FreeValues(urls);
  LDC_FreeControls(ctrls);
  EXPECT_EQ(LDC_ResultCode(ld_, res, 1), LDC_REFERRAL);
}

TEST_F(Results, EntryWithoutAttributesAndEntryControls) {
  Chain c;
  // Only the type is given, so criticality must default to 0 and the value to null.
  std::string ctrl = Tlv(0xa0, Tlv(0x30, Tlv(0x04, "9.9")));
  std::string e = Entry(2, "cn=empty", "");
  e = Tlv(0x30, e.substr(2) + ctrl);
  c.Add(e).Add(Result(2, 0x65, 0));
  LdcMessage* res = c.Take();
  LdcMessage* entry = LDC_FirstEntry(ld_, res);
  ASSERT_NE(entry, nullptr);
  // Starts as a non-null junk pointer to prove that the call itself clears it.
  BerBuf* it = reinterpret_cast<BerBuf*>(1);
  EXPECT_EQ(LDC_FirstAttribute(ld_, entry, &it), nullptr);
  EXPECT_EQ(it, nullptr);
  // Error 0 tells an entry without attributes from a failed decode, as both return null.
  EXPECT_EQ(LDC_GetLastError(ld_, nullptr, nullptr), 0);
  LdcControl** ctrls = nullptr;
  ASSERT_EQ(LDC_GetEntryControls(ld_, entry, &ctrls), 0);
  ASSERT_EQ(LDC_CountControls(ctrls), 1);
  EXPECT_STREQ(ctrls[0]->ldctl_oid, "9.9");
  EXPECT_EQ(ctrls[0]->ldctl_iscritical, 0);
  EXPECT_EQ(ctrls[0]->ldctl_value.bv_val, nullptr);
  LDC_FreeControls(ctrls);
  // Entry functions refuse other messages.
  LdcMessage* final = entry->lm_chain;
  EXPECT_EQ(LDC_EntryDN(ld_, final), nullptr);
  EXPECT_EQ(LDC_GetLastError(ld_, nullptr, nullptr), LDC_PARAM_ERROR);
  EXPECT_EQ(LDC_NextEntry(ld_, entry), nullptr);
  EXPECT_EQ(LDC_CountEntries(nullptr, res), -1);
  // The chain starts with an entry, yet the type returned is that of its last message.
  EXPECT_EQ(LDC_FreeMessage(res), LDC_RES_SEARCH_RESULT);
}

TEST_F(Results, Version1ResultsCarryOnlyCodeAndText) {
  int one = 1;
  LDC_SetOption(ld_, LDC_OPT_PROTOCOL_VERSION, &one);
  Chain c;
  // Built by hand because Result always writes a matched DN, which version 1 results lack.
  c.Add(Msg(3, Tlv(0x65, Int(0x0a, 53) + Tlv(0x04, "busy"))));
  char* text = nullptr;
  int code = 0;
  ASSERT_EQ(LDC_ParseResult(ld_, c.Take(), &code, nullptr, &text, nullptr, nullptr, 1), 0);
  EXPECT_EQ(code, 53);
  EXPECT_STREQ(text, "busy");
  LDC_Free(text);
}

int g_port = 0;
// Notes the port in host order and refuses, so no test here reaches a network. The cast relies on
// the URLs using IPv4 addresses.
int RecordConnect(int, const struct sockaddr* sa, socklen_t) {
  g_port = ntohs(reinterpret_cast<const sockaddr_in*>(sa)->sin_port);
  return -1;
}
int FakeSecure(int) { return 0; }

TEST_F(Results, SecureUrlSearchUsesPort636) {
  LdcIOHooks io{};
  io.connect_fn = RecordConnect;
  io.ssl_enable_fn = FakeSecure;
  LDC_SetOption(ld_, LDC_OPT_IO_HOOKS, &io);
  g_port = 0;
  // The search fails because the hook refuses; the recorded port is the real check.
  EXPECT_EQ(LDC_URLSearch(ld_, "ldaps://127.0.0.1/o=x", 0), -1);
  EXPECT_EQ(g_port, 636);
  EXPECT_EQ(LDC_URLSearch(ld_, "ldap://127.0.0.1/o=x", 0), -1);
  EXPECT_EQ(g_port, 389);
  EXPECT_EQ(LDC_URLSearch(ld_, "ldap://127.0.0.1:1234/o=x", 0), -1);
  EXPECT_EQ(g_port, 1234);
  // The third part of the URL is the scope, and an unknown word there is a parameter error.
  EXPECT_EQ(LDC_URLSearch(ld_, "ldap://h/o=x??bogus", 0), -1);
  EXPECT_EQ(LDC_GetLastError(ld_, nullptr, nullptr), LDC_PARAM_ERROR);
}

std::string g_host;
int g_hostAnswer = 0;
int RecordHost(int, const char* host) {
  g_host = host;
  return g_hostAnswer;
}

TEST_F(Results, SecureConnectionsNameTheirHostToTheTransport) {
  // The host goes to the transport before connecting, only for secure
  // connections; a transport refusing it fails the connection unconnected.
  LdcIOHooks io{};
  io.connect_fn = RecordConnect;
  io.ssl_enable_fn = FakeSecure;
  io.ssl_host_fn = RecordHost;
  LDC_SetOption(ld_, LDC_OPT_IO_HOOKS, &io);
  // Emptied first, so that still being empty after the plain search shows the host hook was not
  // called.
  g_host.clear();
  EXPECT_EQ(LDC_URLSearch(ld_, "ldap://127.0.0.1:1234/o=x", 0), -1);
  EXPECT_EQ(g_host, "");
  EXPECT_EQ(LDC_URLSearch(ld_, "ldaps://127.0.0.1:1234/o=x", 0), -1);
  EXPECT_EQ(g_host, "127.0.0.1");
  g_hostAnswer = -1;
  // Connecting would set the port, so a remaining 0 proves the refusal came first.
  g_port = 0;
  EXPECT_EQ(LDC_URLSearch(ld_, "ldaps://127.0.0.1:1234/o=x", 0), -1);
  EXPECT_EQ(g_port, 0);
  // The answer is a global, so it is put back to accepting for other tests.
  g_hostAnswer = 0;
}

// A server's entry may hold any number of attributes. Reading the values
// of each in turn costs the same however many stand before it (an entry of
// a few megabytes of attributes, read so, held the program for hours), and a
// type that comes twice still gives the values of its first place.
TEST_F(Results, ValuesOfEveryAttributeOfAWideEntry) {
  constexpr int kWide = 200000;
  std::string attrs = Attr("cn", {"first"});
  // Gives about 4 MB of attributes, which needs the three-byte length form of Len; that form ends
  // at 16 MB, which limits kWide. Searching from the start for each would take some 20 billion
  // steps.
  for (int i = 0; i < kWide; ++i) attrs += Attr("a" + std::to_string(i), {std::to_string(i)});
  attrs += Attr("CN", {"second"});
  Chain c;
  c.Add(Entry(2, "cn=wide", attrs)).Add(Result(2, 0x65, 0));
  LdcMessage* res = c.Take();
  LdcMessage* entry = LDC_FirstEntry(ld_, res);
  ASSERT_NE(entry, nullptr);
  int read = 0, wrong = 0;
  BerBuf* it = nullptr;
  for (char* a = LDC_FirstAttribute(ld_, entry, &it); a; a = LDC_NextAttribute(ld_, entry, it)) {
    char** v = LDC_GetValues(ld_, entry, a);
    // A type like "a777" must hold "777"; both "cn" and "CN" must give "first", since types
    // compare without regard to case.
    const std::string want = a[0] == 'a' ? std::string(a + 1) : "first";
    if (!v || !v[0] || v[0] != want || v[1]) ++wrong;
    ++read;
    LDC_FreeValues(v);
    LDC_FreeMem(a);
  }
  // LDC_NextAttribute gets the iterator by value and cannot clear it, so it is freed here. The 0
  // spares the entry's bytes, which the lookups below still read.
  if (it) LDC_FreeBer(it, 0);
  // The two extra are "cn" and "CN": the walk lists a repeated type each time it occurs.
  EXPECT_EQ(read, kWide + 2);
  EXPECT_EQ(wrong, 0);
  BerValue** raw = LDC_GetBinaryValues(ld_, entry, "A777");
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(std::string(raw[0]->bv_val, raw[0]->bv_len), "777");
  LDC_FreeBinaryValues(raw);
  EXPECT_EQ(LDC_GetValues(ld_, entry, "missing"), nullptr);
  EXPECT_EQ(LDC_GetLastError(ld_, nullptr, nullptr), LDC_DECODING_ERROR);
  LDC_FreeMessage(res);
}

}  // namespace
