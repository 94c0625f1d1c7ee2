// Requests on the wire and the request engine, against the scripted peer:
// golden encodings of every request (decoded back), answers split across
// reads, unknown message ids, slow answers and timeouts, the order in which
// queued messages come out, abandon, and version-2 and version-3 referrals
// folded under the first message id.
#include <gtest/gtest.h>
#include "ldap/tests/scripted_server.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ldap/ldap.h"
#include "ldap/ldapint.h"

namespace {

using namespace ldtest;

// Records every request and answers the usual operations with success.
struct Recorder {
  // Guards requests, which the server's handler appends to while the test reads.
  std::mutex mu;
  std::vector<std::string> requests;
  void Add(const std::string& r) {
    std::lock_guard<std::mutex> g(mu);
    requests.push_back(r);
  }
  // Returns a copy made under the lock, so callers can walk it while more requests arrive.
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> g(mu);
    return requests;
  }
  std::vector<unsigned char> Ops() {
    std::vector<unsigned char> o;
    for (auto& r : Get()) o.push_back(RequestOp(r));
    return o;
  }
};

// Serves one connection until the peer closes or sends unbind (0x42). Each request is recorded
// before its answer is sent, so once the client holds an answer the matching request is already in
// the list. An abandon falls to the default branch and gets no reply, as the protocol wants.
void AnswerAll(PeerConn& c, Recorder* rec, int compare_code = 6) {
  for (;;) {
    std::string r = c.ReadElement();
    if (r.empty()) return;
    rec->Add(r);
    int id = RequestId(r);
    switch (RequestOp(r)) {
      case 0x60: c.Send(Result(id, 0x61, 0)); break;
      case 0x63: c.Send(Result(id, 0x65, 0)); break;
      case 0x66: c.Send(Result(id, 0x67, 0)); break;
      case 0x68: c.Send(Result(id, 0x69, 0)); break;
      case 0x4a: c.Send(Result(id, 0x6b, 0)); break;
      // Compare reports its outcome through the result code; the default of 6 means true.
      case 0x6e: c.Send(Result(id, 0x6f, compare_code)); break;
      case 0x6c: c.Send(Result(id, 0x6d, 0)); break;
      case 0x42: return;
      default: break;
    }
  }
}

// Creating the handle does not reach the server: the connection is opened by the first request, so
// options set in between still apply to it.
LdcConnection* Connect(int port, int version = 3) {
  LdcConnection* ld = LDC_NewConnection("127.0.0.1", port);
  LDC_SetOption(ld, LDC_OPT_PROTOCOL_VERSION, &version);
  return ld;
}

// Each test sends requests through ld_ and compares the bytes the server recorded in rec_. The
// handler writes into rec_, so the server is shut down in TearDown before the recorder goes away.
class GoldenRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<ScriptedServer>([this](PeerConn& c, int) { AnswerAll(c, &rec_); });
    ld_ = Connect(server_->port());
  }
  void TearDown() override {
    // Unbinding first ends the connection, which lets the handler's read loop return before the
    // server is torn down. A test that unbinds by itself sets ld_ to null to skip this.
    if (ld_) LDC_Unbind(ld_);
    server_.reset();
  }
  std::string First() {
    auto r = rec_.Get();
    return r.empty() ? "" : r[0];
  }
  Recorder rec_;
  std::unique_ptr<ScriptedServer> server_;
  LdcConnection* ld_ = nullptr;
};

// Callers pass temporaries, as in ElementOf(First()), and decode after these are gone. The element
// therefore depends on BER_InitFromBerValue taking its own copy of the bytes.
BerBuf* ElementOf(const std::string& bytes) {
  BerValue bv{bytes.size(), const_cast<char*>(bytes.data())};
  return BER_InitFromBerValue(&bv);
}

TEST_F(GoldenRequests, Bind) {
  ASSERT_EQ(LDC_SimpleBindSync(ld_, "cn=a", "pw"), 0);
  // Read as 30 12 for the message, 02 01 01 for id 1, 60 0d for the bind, then version 3, the name
  // cn=a, and the password under tag 80. The inner length 0x0d is 3 + 6 + 4.
  EXPECT_EQ(Hex(First()), "3012020101600d0201030404636e3d6180027077");
  BerBuf* b = ElementOf(First());
  int id, version, tag;
  char *dn = nullptr, *pw = nullptr;
  // In the format, t stores the tag of the next element without consuming it, so the a after it
  // still reads the password. Both strings come back allocated and are released with BER_Free.
  ASSERT_NE(BER_Decode(b, "{i{iata}", &id, &version, &dn, &tag, &pw), LBER_ERROR);
  EXPECT_EQ(version, 3);
  EXPECT_STREQ(dn, "cn=a");
  EXPECT_EQ(tag, 0x80);
  EXPECT_STREQ(pw, "pw");
  BER_Free(dn);
  BER_Free(pw);
  BER_FreeElement(b, 1);
  EXPECT_STREQ(LDC_BoundDN(ld_), "cn=a");
}

TEST_F(GoldenRequests, Search) {
  char* attrs[] = {const_cast<char*>("cn"), nullptr};
  LdcMessage* res = nullptr;
  ASSERT_EQ(LDC_SearchSync(ld_, "o=x", 2, "(cn=a)", attrs, 0, &res), 0);
  LDC_FreeMessage(res);
  // After the base come scope 2, alias handling 0, size and time limits of 0 and the types-only
  // flag 0, then the a3 filter and the list of wanted attributes. The search body is 0x23, or 35,
  // bytes: 5 + 5 * 3 + 9 + 6.
  EXPECT_EQ(Hex(First()), "3028020101632304036f3d780a01020a0100020100020100010100a3070402636e04016130040402636e");
  BerBuf* b = ElementOf(First());
  int id, scope, deref, size, time, only;
  char* base = nullptr;
  char** back = nullptr;
  // The x skips the filter, whose encoding has its own tests, and v gathers the attribute list
  // into a null-terminated array that LDC_FreeValues releases.
  ASSERT_NE(BER_Decode(b, "{i{aeeiibx{v}}", &id, &base, &scope, &deref, &size, &time, &only, &back), LBER_ERROR);
  EXPECT_STREQ(base, "o=x");
  EXPECT_EQ(scope, 2);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back[0], "cn");
  BER_Free(base);
  LDC_FreeValues(back);
  BER_FreeElement(b, 1);
}

TEST_F(GoldenRequests, ModifyAddDeleteCompareRename) {
  char* vals[] = {const_cast<char*>("x"), nullptr};
  // The braces fill the first member of the mod_vals union, the plain string list.
  LdcMod mod{LDC_MOD_REPLACE, const_cast<char*>("sn"), {vals}};
  LdcMod* mods[] = {&mod, nullptr};
  ASSERT_EQ(LDC_ModifySync(ld_, "cn=a", mods), 0);
  BerValue xv{1, const_cast<char*>("x")};
  BerValue* bvals[] = {&xv, nullptr};
  LdcMod addmod{LDC_MOD_ADD | LDC_MOD_BVALUES, const_cast<char*>("sn"), {nullptr}};
  // Brace initialisation reaches just the first union member, so the binary list is assigned
  // separately. LDC_MOD_BVALUES in the operation tells the encoder which member to read.
  addmod.mod_vals.modv_bvals = bvals;
  LdcMod* adds[] = {&addmod, nullptr};
  ASSERT_EQ(LDC_AddSync(ld_, "cn=a", adds), 0);
  ASSERT_EQ(LDC_DeleteSync(ld_, "cn=a"), 0);
  // Compare returns its outcome as the result code, so success here is LDC_COMPARE_TRUE, from the
  // recorder's default answer of 6, and not 0.
  EXPECT_EQ(LDC_CompareSync(ld_, "cn=a", "sn", "x"), LDC_COMPARE_TRUE);
  ASSERT_EQ(LDC_RenameSync(ld_, "cn=a", "cn=b", "o=y", 1), 0);
  auto r = rec_.Get();
  ASSERT_EQ(r.size(), 5u);
  // Each change is a sequence of operation and attribute: 0a 01 02 is replace, and 30 09 holds the
  // type sn and the set 31 03 with the value x. The ids in these five messages run from 1 to 5,
  // one for each request.
  EXPECT_EQ(Hex(r[0]),
            "301d0201016618"
            "0404636e3d61"
            "3010300e0a0102"
            "30090402736e3103040178");
  // An add carries no operation code, so each attribute is just a type and its set of values. The
  // binary value list must encode exactly as a string list would.
  EXPECT_EQ(Hex(r[1]),
            "3018020102"
            "6813"
            "0404636e3d61"
            "300b3009"
            "0402736e"
            "3103040178");
  // The delete request is a primitive element: the DN bytes follow tag 4a directly, with no string
  // header inside.
  EXPECT_EQ(Hex(r[2]),
            "3009020103"
            "4a04636e3d61");
  EXPECT_EQ(Hex(r[3]),
            "3014020104"
            "6e0f"
            "0404636e3d61"
            "3007"
            "0402736e"
            "040178");
  // The tail is the delete-old-name flag, written as 01 01 ff, followed by the new parent o=y
  // under tag 80, which marks it as the optional field.
  EXPECT_EQ(Hex(r[4]),
            "3019020105"
            "6c14"
            "0404636e3d61"
            "0404636e3d62"
            "0101ff"
            "80036f3d79");
  // The modify decoded back.
  BerBuf* b = ElementOf(r[0]);
  int id, op;
  char *dn = nullptr, *type = nullptr;
  char** v = nullptr;
  ASSERT_NE(BER_Decode(b, "{i{a{{e{a[v]}}}}", &id, &dn, &op, &type, &v), LBER_ERROR);
  EXPECT_EQ(op, 2);
  EXPECT_STREQ(type, "sn");
  EXPECT_STREQ(v[0], "x");
  BER_Free(dn);
  BER_Free(type);
  LDC_FreeValues(v);
  BER_FreeElement(b, 1);
}

TEST_F(GoldenRequests, DeleteWithCriticalControlAndNullDn) {
  // The value is the two bytes 30 00. Its explicit length matters, because the second byte is zero
  // and would end a C string early.
  LdcControl ctl{const_cast<char*>("1.2.3"), {2, const_cast<char*>("\x30\x00")}, 1};
  LdcControl* ctrls[] = {&ctl, nullptr};
  ASSERT_EQ(LDC_DeleteExtSync(ld_, "cn=a", ctrls, nullptr), 0);
  // The controls follow the operation inside the same message under a0. The critical flag appears
  // as 01 01 ff between the OID and the value.
  EXPECT_EQ(Hex(First()),
            "301b020101"
            "4a04636e3d61"
            "a010300e0405312e322e330101ff04023000");
  // A null DN is sent as an empty one, tag 4a with length 0, and is not an error.
  ASSERT_EQ(LDC_DeleteSync(ld_, nullptr), 0);
  EXPECT_EQ(Hex(rec_.Get()[1]),
            "3005020102"
            "4a00");
}

TEST_F(GoldenRequests, AbandonAndUnbind) {
  // The server answers this search, but the client has not read that answer when it abandons, so
  // the abandon has to go out on the wire.
  int id = LDC_Search(ld_, "", 0, "(objectclass=*)", nullptr, 0);
  ASSERT_EQ(id, 1);
  ASSERT_EQ(LDC_Abandon(ld_, id), 0);
  LDC_Unbind(ld_);
  // Keeps TearDown from unbinding the same handle a second time.
  ld_ = nullptr;
  // Abandon and unbind get no reply to wait for, so the test polls, for about 1 second at most,
  // until the server has recorded all three.
  for (int i = 0; i < 200 && rec_.Get().size() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto r = rec_.Get();
  ASSERT_EQ(r.size(), 3u);
  // The abandon has a message id of its own, 2, and its body 50 01 01 names the request being
  // given up, 1.
  EXPECT_EQ(Hex(r[1]), "3006020102500101");
  EXPECT_EQ(Hex(r[2]), "30050201034200");
}

TEST_F(GoldenRequests, Version2LeavesNonCriticalControlsOutAndRefusesCritical) {
  int two = 2;
  LDC_SetOption(ld_, LDC_OPT_PROTOCOL_VERSION, &two);
  LdcControl soft{const_cast<char*>("1.2.3"), {0, nullptr}, 0};
  LdcControl* s[] = {&soft, nullptr};
  ASSERT_EQ(LDC_DeleteExtSync(ld_, "cn=a", s, nullptr), 0);
  // The message ends after the DN: version 2 has no controls field, so the non-critical control is
  // left off and the delete still goes through.
  EXPECT_EQ(Hex(First()),
            "3009020101"
            "4a04636e3d61");
  LdcControl hard{const_cast<char*>("1.2.3"), {0, nullptr}, 1};
  LdcControl* h[] = {&hard, nullptr};
  // A critical control may not be dropped silently, so the call fails before sending; the recorded
  // count stays at 1.
  EXPECT_EQ(LDC_DeleteExtSync(ld_, "cn=a", h, nullptr), LDC_NOT_SUPPORTED);
  EXPECT_EQ(rec_.Get().size(), 1u);
}

TEST_F(GoldenRequests, ParameterErrorsSendNothing) {
  int id;
  LdcMod* none[] = {nullptr};
  // These calls cover a change list with no changes, a scope above 2, a filter without its closing
  // bracket and an unknown bind method. LDC_Search reports failure as -1 and leaves the reason on
  // the handle, while the Ext forms return the code itself.
  EXPECT_EQ(LDC_ModifyExt(ld_, "cn=a", none, nullptr, nullptr, &id), LDC_PARAM_ERROR);
  EXPECT_EQ(LDC_Search(ld_, "", 3, "(a=b)", nullptr, 0), -1);
  EXPECT_EQ(LDC_GetLastError(ld_, nullptr, nullptr), LDC_PARAM_ERROR);
  EXPECT_EQ(LDC_SearchExt(ld_, "", 0, "(a=b", nullptr, 0, nullptr, nullptr, nullptr, -1, &id), LDC_FILTER_ERROR);
  EXPECT_EQ(LDC_BindSync(ld_, "", "", 0xA3), LDC_AUTH_UNKNOWN);
  EXPECT_TRUE(rec_.Get().empty());
}

TEST_F(GoldenRequests, SearchTimeLimitFromTimeout) {
  LdcMessage* res = nullptr;
  // The protocol's time limit is in whole seconds and 0 means no limit, so half a second must
  // round up to 1. Cutting it down would ask for an unlimited search.
  LdcTimeout half{0, 500000};
  int id;
  ASSERT_EQ(LDC_SearchExt(ld_, "", 0, "(a=b)", nullptr, 0, nullptr, nullptr, &half, -1, &id), 0);
  ASSERT_GT(LDC_GetResult(ld_, id, 1, nullptr, &res), 0);
  LDC_FreeMessage(res);
  // A timeout of exactly zero does go out as 0.
  LdcTimeout zero{0, 0};
  ASSERT_EQ(LDC_SearchExt(ld_, "", 0, "(a=b)", nullptr, 0, nullptr, nullptr, &zero, -1, &id), 0);
  ASSERT_GT(LDC_GetResult(ld_, id, 1, nullptr, &res), 0);
  LDC_FreeMessage(res);
  auto r = rec_.Get();
  ASSERT_EQ(r.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    BerBuf* b = ElementOf(r[i]);
    int mid, scope, deref, size, time;
    char* base = nullptr;
    // The format stops after the time limit and leaves the remaining fields unread. The first
    // request must show 1, the second 0.
    ASSERT_NE(BER_Decode(b, "{i{aeeii", &mid, &base, &scope, &deref, &size, &time), LBER_ERROR);
    EXPECT_EQ(time, i == 0 ? 1 : 0);
    BER_Free(base);
    BER_FreeElement(b, 1);
  }
}

TEST_F(GoldenRequests, CacheHooksAnswerWithoutServer) {
  LdcCacheHooks hooks{};
  // The other hooks stay null. The value this one returns is handed to the caller of LDC_Search as
  // the message id, and no request is sent.
  hooks.lcf_search = [](LdcConnection*, int, unsigned long, const char*, int, const char*, char**, int) { return 42; };
  LDC_SetOption(ld_, LDC_OPT_CACHE_HOOKS, &hooks);
  // Installing the hooks is not enough; a separate option turns them on.
  int on = 1;
  LDC_SetOption(ld_, LDC_OPT_CACHE_ENABLE, &on);
  EXPECT_EQ(LDC_Search(ld_, "", 0, "(a=b)", nullptr, 0), 42);
  EXPECT_TRUE(rec_.Get().empty());
}

// ---- the engine against scripted answers ----

TEST(Engine, AnswerSplitIntoSingleBytesAndUnknownIds) {
  ScriptedServer srv([](PeerConn& c, int) {
    std::string r = c.ReadElement();
    int id = RequestId(r);
    std::string stray = Result(99, 0x65, 0);  // nobody asked for id 99
    std::string answer = Entry(id, "cn=x", Attr("cn", {"x"})) + Result(id, 0x65, 0);
    std::string all = stray + answer;
    // Each byte is sent on its own with a pause after it, so tags, lengths and contents are all
    // cut across reads. The engine has to keep partial messages between reads, and has to drop the
    // stray answer before it can reach the real one.
    for (char ch : all) {
      c.Send(std::string(1, ch));
      c.Pause(1);
    }
  });
  LdcConnection* ld = Connect(srv.port());
  LdcMessage* res = nullptr;
  ASSERT_EQ(LDC_SearchSync(ld, "", 0, "(a=b)", nullptr, 0, &res), 0);
  EXPECT_EQ(LDC_CountEntries(ld, res), 1);
  char* dn = LDC_EntryDN(ld, LDC_FirstEntry(ld, res));
  EXPECT_STREQ(dn, "cn=x");
  LDC_Free(dn);
  LDC_FreeMessage(res);
  LDC_Unbind(ld);
}

TEST(Engine, SubSecondTimeoutDoesNotOverrunAndSyncSearchAbandons) {
  Recorder rec;
  // This peer records requests and answers none of them, so each wait below can end only by its
  // timeout.
  ScriptedServer srv([&](PeerConn& c, int) {
    for (;;) {
      std::string r = c.ReadElement();
      if (r.empty()) return;
      rec.Add(r);
    }
  });
  LdcConnection* ld = Connect(srv.port());
  int id = LDC_Search(ld, "", 0, "(a=b)", nullptr, 0);
  ASSERT_GT(id, 0);
  LdcMessage* res = nullptr;
  LdcTimeout t{0, 200000};
  auto start = std::chrono::steady_clock::now();
  // A timeout is reported as 0, with the reason left as the handle's last error; -1 is kept for
  // failures.
  EXPECT_EQ(LDC_GetResult(ld, id, 1, &t, &res), 0);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(LDC_GetLastError(ld, nullptr, nullptr), LDC_TIMEOUT);
  // 200 ms were asked for. The lower bound leaves slack for clock granularity, and the upper one
  // catches a wait that was rounded up to a whole second.
  EXPECT_GE(ms, 150);
  EXPECT_LT(ms, 700);
  LdcTimeout zero{0, 0};
  // A zero timeout polls once and returns without waiting.
  EXPECT_EQ(LDC_GetResult(ld, id, 1, &zero, &res), 0);
  LdcTimeout quarter{0, 250000};
  EXPECT_EQ(LDC_SearchSyncTimeout(ld, "", 0, "(a=b)", nullptr, 0, &quarter, &res), LDC_TIMEOUT);
  LDC_Unbind(ld);
  for (int i = 0; i < 100 && rec.Get().size() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<unsigned char> ops = rec.Ops();
  // The expected order is search, search, abandon. Had a timed-out LDC_GetResult abandoned its
  // search as well, the abandon would sit at index 1 and index 2 would be the second search.
  ASSERT_GE(ops.size(), 3u);
  EXPECT_EQ(ops[2], 0x50);  // the timed-out synchronous search was abandoned
}

TEST(Engine, NoConnectionTimesOutAtOnceAndUnknownIdIsRefused) {
  // No request is made on this handle, so it has no connection that an answer could come from.
  LdcConnection* ld = LDC_NewConnection("127.0.0.1", 1);
  LdcMessage* res = nullptr;
  LdcTimeout t{5, 0};
  auto start = std::chrono::steady_clock::now();
  // The id -1 accepts any message. With nothing to read from, the call returns at once and does
  // not sit out the 5 seconds.
  EXPECT_EQ(LDC_GetResult(ld, -1, 1, &t, &res), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(LDC_GetResult(ld, 7, 1, &t, &res), -1);
  // This text is not freed, unlike the one LDC_ParseResult gives out.
  char* text = nullptr;
  EXPECT_EQ(LDC_GetLastError(ld, nullptr, &text), LDC_PARAM_ERROR);
  EXPECT_STREQ(text, "unknown message id");
  EXPECT_EQ(LDC_GetResult(ld, -1, 1, nullptr, nullptr), -1);
  LDC_Unbind(ld);
}

TEST(Engine, MessagesComeOutOneByOneWithoutAllFlag) {
  ScriptedServer srv([](PeerConn& c, int) {
    std::string r = c.ReadElement();
    int id = RequestId(r);
    c.Send(Entry(id, "cn=1", "") + Entry(id, "cn=2", "") + Entry(id, "cn=3", "") + Result(id, 0x65, 0));
  });
  LdcConnection* ld = Connect(srv.port());
  // The third argument of LDC_GetResult below is 0, so each call returns one message as soon as it
  // is there and detaches it from its chain. Three entries and a result take exactly four calls,
  // in arrival order.
  int id = LDC_Search(ld, "", 1, "(a=b)", nullptr, 0);
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    LdcMessage* m = nullptr;
    int type = LDC_GetResult(ld, id, 0, nullptr, &m);
    ASSERT_GT(type, 0);
    EXPECT_EQ(m->lm_chain, nullptr);
    if (type == LDC_RES_SEARCH_ENTRY) {
      char* dn = LDC_EntryDN(ld, m);
      seen.push_back(dn);
      LDC_Free(dn);
    } else {
      seen.push_back("done");
    }
    LDC_FreeMessage(m);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"cn=1", "cn=2", "cn=3", "done"}));
  LDC_Unbind(ld);
}

TEST(Engine, AbandonAfterFinalIsQueuedSendsNothing) {
  Recorder rec;
  ScriptedServer srv([&](PeerConn& c, int) {
    for (;;) {
      std::string r = c.ReadElement();
      if (r.empty()) return;
      rec.Add(r);
      int id = RequestId(r);
      // Search 1 gets a complete answer and search 2 an entry without a final result, which sets
      // up the two cases that abandon has to tell apart.
      if (RequestOp(r) == 0x63 && id == 1) c.Send(Entry(id, "cn=1", "") + Result(id, 0x65, 0));
      if (RequestOp(r) == 0x63 && id == 2) c.Send(Entry(id, "cn=1", ""));
    }
  });
  LdcConnection* ld = Connect(srv.port());
  int a = LDC_Search(ld, "", 1, "(a=b)", nullptr, 0);
  int b = LDC_Search(ld, "", 1, "(a=b)", nullptr, 0);
  // Reading for b queues a's whole answer and b's entry.
  auto queued = [&](int id) {
    for (LdcMessage* q = ld->responses; q; q = q->lm_next)
      if (q->lm_msgid == id) return true;
    return false;
  };
  // Search b does not complete, so each round returns 0 after 100 ms. The rounds are there for
  // their side effect of reading and queueing what the server sent.
  for (int i = 0; i < 50 && !(queued(a) && queued(b)); ++i) {
    LdcMessage* m = nullptr;
    LdcTimeout t{0, 100000};
    EXPECT_EQ(LDC_GetResult(ld, b, 1, &t, &m), 0);
  }
  ASSERT_TRUE(queued(a) && queued(b));
  EXPECT_EQ(LDC_Abandon(ld, a), 0);
  EXPECT_EQ(LDC_Abandon(ld, b), 0);
  LDC_Unbind(ld);
  for (int i = 0; i < 100 && rec.Get().size() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<unsigned char> ops = rec.Ops();
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[2], 0x50);  // only b, whose chain held entries only, was abandoned on the wire
  // The abandon of b uses id 3, the next after the two searches, so giving up a used no message id
  // either.
  EXPECT_EQ(RequestId(rec.Get()[2]), 3);
  EXPECT_EQ(ops[3], 0x42);
}

TEST(Engine, AnyIdWithAllFlagWaitsOnTheNewestIncompleteChain) {
  ScriptedServer srv([](PeerConn& c, int) {
    for (;;) {
      std::string r = c.ReadElement();
      if (r.empty()) return;
      int id = RequestId(r);
      if (RequestOp(r) == 0x63 && id == 1) c.Send(Entry(id, "cn=1", "") + Result(id, 0x65, 0));
      if (RequestOp(r) == 0x63 && id == 2) c.Send(Entry(id, "cn=2", ""));
    }
  });
  LdcConnection* ld = Connect(srv.port());
  int a = LDC_Search(ld, "", 1, "(a=b)", nullptr, 0);
  int b = LDC_Search(ld, "", 1, "(a=b)", nullptr, 0);
  auto queued = [&](int id) {
    for (LdcMessage* q = ld->responses; q; q = q->lm_next)
      if (q->lm_msgid == id) return true;
    return false;
  };
  // Each round times out because b lacks its final result, but it queues whatever has arrived,
  // until both chains are there.
  for (int i = 0; i < 50 && !(queued(a) && queued(b)); ++i) {
    LdcMessage* m = nullptr;
    LdcTimeout t{0, 100000};
    EXPECT_EQ(LDC_GetResult(ld, b, 1, &t, &m), 0);
  }
  ASSERT_TRUE(queued(a) && queued(b));
  ASSERT_EQ(ld->responses->lm_msgid, b);  // the newest chain is at the head
  // Any id with the all flag: b's incomplete chain decides, so the call
  // waits and times out although a's complete answer is queued behind it.
  LdcMessage* m = nullptr;
  LdcTimeout t{0, 100000};
  EXPECT_EQ(LDC_GetResult(ld, -1, 1, &t, &m), 0);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(LDC_GetLastError(ld, nullptr, nullptr), LDC_TIMEOUT);
  // Asked for by its id, a's chain comes out whole at once.
  EXPECT_EQ(LDC_GetResult(ld, a, 1, nullptr, &m), LDC_RES_SEARCH_RESULT);
  // The null timeout sets no limit on the wait, yet the call returns at once because a's final
  // result is already queued.
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(LDC_CountEntries(ld, m), 1);
  LDC_FreeMessage(m);
  LDC_Unbind(ld);
}

TEST(Engine, LateAnswerForAnAbandonedIdIsDropped) {
  std::atomic<bool> go{false};
  ScriptedServer srv([&](PeerConn& c, int) {
    std::string r = c.ReadElement();
    int id = RequestId(r);
    // Waiting for the abandon and then for go makes sure that the answer leaves the server after
    // the client has recorded the id as abandoned.
    c.ReadElement();  // the abandon
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    c.Send(Entry(id, "cn=late", "") + Result(id, 0x65, 0));
    for (;;) {
      std::string n = c.ReadElement();
      if (n.empty() || RequestOp(n) == 0x42) return;
      if (RequestOp(n) == 0x63) c.Send(Result(RequestId(n), 0x65, 0));
    }
  });
  LdcConnection* ld = Connect(srv.port());
  int a = LDC_Search(ld, "", 1, "(a=b)", nullptr, 0);
  ASSERT_GT(a, 0);
  EXPECT_EQ(LDC_Abandon(ld, a), 0);
  // The ids given up are kept in an array on the handle, which later reads consult to discard
  // answers.
  ASSERT_NE(ld->abandoned, nullptr);
  EXPECT_EQ(ld->abandoned[0], a);
  go = true;
  // The late entry and result for a are dropped while waiting for the next
  // search; the id stays recorded because no queued chain for it was found.
  LdcMessage* res = nullptr;
  EXPECT_EQ(LDC_SearchSync(ld, "", 1, "(a=b)", nullptr, 0, &res), 0);
  EXPECT_EQ(LDC_CountEntries(ld, res), 0);
  LDC_FreeMessage(res);
  // No message for a may have been queued along the way, even though its entry and result arrived
  // first.
  for (LdcMessage* q = ld->responses; q; q = q->lm_next) EXPECT_NE(q->lm_msgid, a);
  ASSERT_NE(ld->abandoned, nullptr);
  EXPECT_EQ(ld->abandoned[0], a);
  LDC_Unbind(ld);
}

TEST(Engine, ServerClosingIsServerDown) {
  ScriptedServer srv([](PeerConn& c, int) {
    // The request is read before the shutdown, so sending succeeds and the client meets the end of
    // the stream while waiting for its answer.
    c.ReadElement();
    ::shutdown(c.fd(), SHUT_RDWR);
  });
  LdcConnection* ld = Connect(srv.port());
  LdcMessage* res = nullptr;
  EXPECT_EQ(LDC_SearchSync(ld, "", 0, "(a=b)", nullptr, 0, &res), LDC_SERVER_DOWN);
  LDC_Unbind(ld);
}

TEST(Engine, AnnouncedHugeMessageIsDecodingError) {
  ScriptedServer srv([](PeerConn& c, int) {
    c.ReadElement();
    // The length bytes 84 ffffff00 announce 4294967040 bytes, while 3 follow. The call must fail
    // on the header alone, as waiting for the rest would hang.
    c.SendHex("3084ffffff00020101");
  });
  LdcConnection* ld = Connect(srv.port());
  LdcMessage* res = nullptr;
  EXPECT_EQ(LDC_SearchSync(ld, "", 0, "(a=b)", nullptr, 0, &res), LDC_DECODING_ERROR);
  LDC_Unbind(ld);
}

TEST(Engine, ConnectFailureAndHostListPorts) {
  // The first host refuses (nothing listens on port 1); the second entry
  // carries its own port.
  Recorder rec;
  ScriptedServer srv([&](PeerConn& c, int) { AnswerAll(c, &rec); });
  // An entry without a port takes the one given to LDC_NewConnection, here 1, so the refused first
  // host is followed by the server under its own port.
  std::string hosts = "127.0.0.1 127.0.0.1:" + std::to_string(srv.port());
  LdcConnection* ld = LDC_NewConnection(hosts.c_str(), 1);
  EXPECT_EQ(LDC_SimpleBindSync(ld, "", ""), 0);
  LDC_Unbind(ld);
  LdcConnection* dead = LDC_NewConnection("127.0.0.1", 1);
  // With no further host to try, the refusal becomes the result of the bind.
  EXPECT_EQ(LDC_SimpleBindSync(dead, "", ""), LDC_CONNECT_ERROR);
  LDC_Unbind(dead);
  // Entries far longer than any fixed working buffer are handled.
  std::string longhost(300, 'a');
  // A DNS label may have at most 63 characters, so the 300-character name cannot resolve, and the
  // client has to move on to the second entry.
  LdcConnection* lng = LDC_NewConnection((longhost + " 127.0.0.1:" + std::to_string(srv.port())).c_str(), 1);
  EXPECT_EQ(LDC_SimpleBindSync(lng, "", ""), 0);
  LDC_Unbind(lng);
}

// ---- referrals ----

// Answers each search with what make() gives for the request's id.
ScriptedServer::Handler Answering(Recorder* rec, std::function<std::string(int id, const std::string& req)> make) {
  // The handler outlives this call, so it holds make by value. It keeps rec as a pointer, and that
  // recorder must outlive the server; null means no recording. Binds get success because a
  // referral connection may open with one before its search or delete arrives.
  return [rec, make](PeerConn& c, int) {
    for (;;) {
      std::string r = c.ReadElement();
      if (r.empty()) return;
      if (rec) rec->Add(r);
      int id = RequestId(r);
      if (RequestOp(r) == 0x60) c.Send(Result(id, 0x61, 0));
      else if (RequestOp(r) == 0x63 || RequestOp(r) == 0x4a) c.Send(make(id, r));
      else if (RequestOp(r) == 0x42) return;
    }
  };
}

TEST(Referrals, Version2TextWithUnparsableUrlsStaysInText) {
  ScriptedServer a(Answering(nullptr, [](int id, const std::string&) {
    // Version 2 has no referral field, so the URLs travel in the error text after a line reading
    // Referral:. Neither of these can be parsed, so nothing is followed.
    return Result(id, 0x65, 1, "", "some words\nReferral:\nbogus://one\nbogus://two");
  }));
  LdcConnection* ld = Connect(a.port(), 2);
  LdcMessage* res = nullptr;
  EXPECT_EQ(LDC_SearchSync(ld, "o=x", 2, "(a=b)", nullptr, 0, &res), LDC_PARTIAL_RESULTS);
  int code;
  char* text = nullptr;
  // The last argument of 1 has the call free res as well, so no LDC_FreeMessage follows.
  ASSERT_EQ(LDC_ParseResult(ld, res, &code, nullptr, &text, nullptr, nullptr, 1), 0);
  // The server sent code 1, but the caller sees partial results, with the text cut to begin at the
  // referral line.
  EXPECT_EQ(code, LDC_PARTIAL_RESULTS);
  EXPECT_STREQ(text, "Referral:\nbogus://one\nbogus://two");
  LDC_Free(text);
  LDC_Unbind(ld);
}

TEST(Referrals, Version2TextIsChasedAndFoldedUnderFirstId) {
  Recorder rb;
  ScriptedServer b(Answering(
      &rb, [](int id, const std::string&) { return Entry(id, "cn=from-b", Attr("cn", {"b"})) + Result(id, 0x65, 0); }));
  // The URL needs the port of b, so b is started first and the text is then copied into a's
  // handler.
  std::string url = "ldap://" + b.url_host() + "/o=elsewhere";
  ScriptedServer a(Answering(
      nullptr, [url](int id, const std::string&) { return Result(id, 0x65, 9, "", "see\nReferral:\n" + url); }));
  LdcConnection* ld = Connect(a.port(), 2);
  int id = LDC_Search(ld, "o=x", 2, "(a=b)", nullptr, 0);
  LdcMessage* res = nullptr;
  ASSERT_EQ(LDC_GetResult(ld, id, 1, nullptr, &res), LDC_RES_SEARCH_RESULT);
  // The referred search has a message id of its own, yet each message in the chain must carry the
  // id the caller was given.
  for (LdcMessage* m = res; m; m = m->lm_chain) EXPECT_EQ(m->lm_msgid, id);
  EXPECT_EQ(LDC_CountEntries(ld, res), 1);
  // Server a answered 9, so a code of 0 shows that the referred server's result has replaced it.
  // The 1 frees the chain, which must not be used after this.
  EXPECT_EQ(LDC_ResultCode(ld, res, 1), 0);
  // The referred search went out with the URL's DN and the same filter.
  bool saw_search = false;
  for (auto& r : rb.Get())
    if (RequestOp(r) == 0x63) {
      saw_search = true;
      EXPECT_NE(r.find("o=elsewhere"), std::string::npos);
    }
  EXPECT_TRUE(saw_search);
  LDC_Unbind(ld);
}

// A referral's port past 16 bits reaches nothing: cut to them it named
// another port of the host (65925 reached 389).
TEST(Referrals, APortPastSixteenBitsIsNotWrappedToAnother) {
  Recorder rb;
  ScriptedServer b(Answering(
      &rb, [](int id, const std::string&) { return Entry(id, "cn=from-b", Attr("cn", {"b"})) + Result(id, 0x65, 0); }));
  // Adding 65536 leaves the low 16 bits equal to b's real port, so a port cut to 16 bits would
  // reach b and be recorded there.
  std::string url = "ldap://127.0.0.1:" + std::to_string(b.port() + 65536) + "/o=elsewhere";
  ScriptedServer a(Answering(
      nullptr, [url](int id, const std::string&) { return Result(id, 0x65, 9, "", "see\nReferral:\n" + url); }));
  LdcConnection* ld = Connect(a.port(), 2);
  int id = LDC_Search(ld, "o=x", 2, "(a=b)", nullptr, 0);
  LdcMessage* res = nullptr;
  ASSERT_EQ(LDC_GetResult(ld, id, 1, nullptr, &res), LDC_RES_SEARCH_RESULT);
  EXPECT_EQ(LDC_CountEntries(ld, res), 0);
  for (auto& r : rb.Get()) EXPECT_NE(RequestOp(r), 0x63) << "the wrapped port was searched";
  LDC_FreeMessage(res);
  LDC_Unbind(ld);
}

TEST(Referrals, Version3FirstUrlUnparsableSecondChased) {
  ScriptedServer b(Answering(nullptr, [](int id, const std::string&) { return Result(id, 0x6b, 32, "o=x", "gone"); }));
  std::string good = "ldap://" + b.url_host() + "/cn=there";
  ScriptedServer a(Answering(nullptr, [good](int id, const std::string&) {
    // A version 3 referral is code 10 with its URLs in the a3 field. They are alternatives: when
    // the first cannot be parsed, the next is tried.
    return Result(id, 0x6b, 10, "", "", Tlv(0xa3, Tlv(0x04, "nonsense") + Tlv(0x04, good)));
  }));
  LdcConnection* ld = Connect(a.port());
  int id = LDC_Delete(ld, "cn=here");
  LdcMessage* res = nullptr;
  ASSERT_EQ(LDC_GetResult(ld, id, 1, nullptr, &res), LDC_RES_DELETE);
  int code;
  char *matched = nullptr, *text = nullptr;
  ASSERT_EQ(LDC_ParseResult(ld, res, &code, &matched, &text, nullptr, nullptr, 1), 0);
  EXPECT_EQ(code, 32);  // the child's error becomes the result, with its matched DN
  EXPECT_STREQ(matched, "o=x");
  EXPECT_STREQ(text, "gone");
  LDC_Free(matched);
  LDC_Free(text);
  LDC_Unbind(ld);
}

TEST(Referrals, HopLimitStopsALoop) {
  std::unique_ptr<ScriptedServer> a;
  std::string self;
  // The handler holds self by reference because the URL needs the server's port, known only after
  // construction. The text is filled in before the client connects, so the handler does not see it
  // empty.
  a = std::make_unique<ScriptedServer>(Answering(nullptr, [&self](int id, const std::string&) {
    return Result(id, 0x65, 10, "", "", Tlv(0xa3, Tlv(0x04, self)));
  }));
  self = "ldap://" + a->url_host() + "/o=x";
  LdcConnection* ld = Connect(a->port());
  LdcMessage* res = nullptr;
  // Each answer points back to the same server, so only the hop limit can end the search, and it
  // has its own error code.
  EXPECT_EQ(LDC_SearchSync(ld, "o=x", 0, "(a=b)", nullptr, 0, &res), LDC_REFERRAL_LIMIT_EXCEEDED);
  LDC_FreeMessage(res);
  LDC_Unbind(ld);
}

// A server's answer of many references sends a bounded number of searches
// to the hosts they name; the rest reach the caller unfollowed.
TEST(Referrals, ManyReferencesAreFollowedOnlyUpToTheBound) {
  Recorder rb;
  ScriptedServer b(Answering(
      &rb, [](int id, const std::string&) { return Entry(id, "cn=from-b", Attr("cn", {"b"})) + Result(id, 0x65, 0); }));
  const std::string host = b.url_host();
  ScriptedServer a(Answering(nullptr, [host](int id, const std::string&) {
    std::string answer;
    // Each of the 300 references names a different base on b, and b answers each search with one
    // entry.
    for (int i = 0; i < 300; ++i) answer += Msg(id, Tlv(0x73, Tlv(0x04, "ldap://" + host + "/o=" + std::to_string(i))));
    return answer + Result(id, 0x65, 0);
  }));
  LdcConnection* ld = Connect(a.port());
  LdcMessage* res = nullptr;
  EXPECT_EQ(LDC_SearchSync(ld, "o=x", 2, "(a=b)", nullptr, 0, &res), 0);
  // 100 references are followed and give one entry each; the other 200 come back as references,
  // which accounts for all 300.
  EXPECT_EQ(LDC_CountEntries(ld, res), 100);
  EXPECT_EQ(LDC_CountReferences(ld, res), 200);
  int searches = 0;
  // Binds that open the referral connections are in the record too, so only the searches are
  // summed.
  for (auto& r : rb.Get()) searches += RequestOp(r) == 0x63;
  EXPECT_EQ(searches, 100);
  LDC_FreeMessage(res);
  LDC_Unbind(ld);
}

TEST(Referrals, OffMeansReferencesReachTheCaller) {
  ScriptedServer a(Answering(nullptr, [](int id, const std::string&) {
    return Msg(id, Tlv(0x73, Tlv(0x04, "ldap://elsewhere/o=y"))) + Result(id, 0x65, 0);
  }));
  LdcConnection* ld = Connect(a.port());
  // For this on-or-off option the pointer itself is the value, and null means off. The host in the
  // reference is therefore not contacted.
  LDC_SetOption(ld, LDC_OPT_REFERRALS, nullptr);
  LdcMessage* res = nullptr;
  ASSERT_EQ(LDC_SearchSync(ld, "o=x", 2, "(a=b)", nullptr, 0, &res), 0);
  ASSERT_EQ(LDC_CountReferences(ld, res), 1);
  char** urls = nullptr;
  // The 0 keeps res alive after parsing, so it is freed separately below.
  ASSERT_EQ(LDC_ParseReference(ld, LDC_FirstReference(ld, res), &urls, nullptr, 0), 0);
  EXPECT_STREQ(urls[0], "ldap://elsewhere/o=y");
  LDC_FreeValues(urls);
  LDC_FreeMessage(res);
  LDC_Unbind(ld);
}

TEST(Referrals, FinalArrivingWhileAReferralBindFailsIsStillDelivered) {
  // B refuses every bind, so the reference cannot be followed; A's final
  // result is read while the library waits for that bind.
  ScriptedServer b([](PeerConn& c, int) {
    for (;;) {
      std::string r = c.ReadElement();
      if (r.empty()) return;
      // Code 49 is the protocol's invalid credentials.
      if (RequestOp(r) == 0x60) c.Send(Result(RequestId(r), 0x61, 49));
    }
  });
  std::string url = "ldap://" + b.url_host() + "/o=y";
  ScriptedServer a(Answering(
      nullptr, [url](int id, const std::string&) { return Msg(id, Tlv(0x73, Tlv(0x04, url))) + Result(id, 0x65, 0); }));
  LdcConnection* ld = Connect(a.port());
  int id = LDC_Search(ld, "o=x", 2, "(a=b)", nullptr, 0);
  LdcMessage* res = nullptr;
  // A bounded wait turns a lost final result into a failed test instead of a hang.
  LdcTimeout t{3, 0};
  ASSERT_EQ(LDC_GetResult(ld, id, 1, &t, &res), LDC_RES_SEARCH_RESULT);
  EXPECT_EQ(LDC_CountReferences(ld, res), 1);
  int finals = 0;
  // Exactly one final result may be in the chain: 0 would mean it was lost during the nested wait
  // for the bind, 2 that it was queued twice.
  for (LdcMessage* m = res; m; m = m->lm_chain) finals += m->lm_msgtype == LDC_RES_SEARCH_RESULT;
  EXPECT_EQ(finals, 1);
  LDC_FreeMessage(res);
  LDC_Unbind(ld);
}

TEST(Referrals, SecureUrlWithoutSecureHookStaysUnfollowed) {
  ScriptedServer a(Answering(nullptr, [](int id, const std::string&) {
    return Result(id, 0x6b, 10, "", "", Tlv(0xa3, Tlv(0x04, "ldaps://127.0.0.1:1/o=y")));
  }));
  LdcConnection* ld = Connect(a.port());
  // With no way to open a secure connection, the referral goes back to the caller as LDC_REFERRAL,
  // not as a connection error.
  EXPECT_EQ(LDC_DeleteSync(ld, "cn=x"), LDC_REFERRAL);
  LDC_Unbind(ld);
}

// The bind request a referred server receives after the connection's own bind.
std::vector<std::string> BindsOf(Recorder& rec) {
  std::vector<std::string> out;
  for (auto& r : rec.Get()) {
    if (RequestOp(r) != 0x60) continue;
    BerBuf* e = ElementOf(r);
    int id, v, tag;
    char *dn = nullptr, *pw = nullptr;
    BER_Decode(e, "{i{iata", &id, &v, &dn, &tag, &pw);
    // Gives version, name and password with one space between them, so an anonymous version 3 bind
    // reads as 3 followed by two spaces.
    out.push_back(std::to_string(v) + " " + (dn ? dn : "") + " " + (pw ? pw : ""));
    BER_Free(dn);
    BER_Free(pw);
    BER_FreeElement(e, 1);
  }
  return out;
}

std::vector<std::string> ChasedBind(const char* referred_host) {
  Recorder rb;
  // Server b listens on the referred address, so the caller chooses whether just the port or the
  // host as well differs from a.
  ScriptedServer b(Answering(&rb, [](int id, const std::string&) { return Result(id, 0x65, 0); }), referred_host);
  std::string url = "ldap://" + std::string(referred_host) + ":" + std::to_string(b.port()) + "/cn=other";
  ScriptedServer a([url](PeerConn& c, int) {
    for (;;) {
      std::string r = c.ReadElement();
      if (r.empty() || RequestOp(r) == 0x42) return;
      // Any request other than unbind is answered as a bind that refers to b, so the bind can
      // succeed only there.
      c.Send(Result(RequestId(r), 0x61, 10, "", "", Tlv(0xa3, Tlv(0x04, url))));
    }
  });
  LdcConnection* ld = Connect(a.port());
  EXPECT_EQ(LDC_SimpleBindSync(ld, "cn=me", "pw"), 0);
  LDC_Unbind(ld);
  // Both binds were recorded before b answered them, so the list is complete once the synchronous
  // bind has returned.
  return BindsOf(rb);
}

// A server whose first bind answer refers back to itself.
std::vector<std::string> BindChasedToTheSameServer() {
  Recorder ra;
  std::atomic<int> binds{0};
  std::string url;
  std::unique_ptr<ScriptedServer> a;
  a = std::make_unique<ScriptedServer>([&](PeerConn& c, int) {
    for (;;) {
      std::string r = c.ReadElement();
      if (r.empty() || RequestOp(r) == 0x42) return;
      ra.Add(r);
      // The first bind is referred back here and later ones succeed. Without the counter the chase
      // would run until the hop limit.
      if (RequestOp(r) == 0x60 && binds++ == 0)
        c.Send(Result(RequestId(r), 0x61, 10, "", "", Tlv(0xa3, Tlv(0x04, url))));
      else c.Send(Result(RequestId(r), 0x61, 0));
    }
  });
  // Filled in after construction, when the port is known, and before the client connects; the
  // handler reads it by reference.
  url = "ldap://" + a->url_host() + "/cn=other";
  LdcConnection* ld = Connect(a->port());
  EXPECT_EQ(LDC_SimpleBindSync(ld, "cn=me", "pw"), 0);
  LDC_Unbind(ld);
  // The server is stopped before its record is read, so no handler is still adding to it.
  a.reset();
  return BindsOf(ra);
}

TEST(Referrals, BindIsReencodedForTheUrlsDnAndStrippedForAnotherServer) {
  // Back to the same host and port the open connection is reused and the
  // chased bind keeps its password; elsewhere the anonymous bind that opens
  // the connection comes first, then the chased one, stripped.
  EXPECT_EQ(BindChasedToTheSameServer(), (std::vector<std::string>{"3 cn=me pw", "3 cn=other pw"}));
  // Two anonymous binds are expected: one opens the connection, the other is the chased bind
  // without cn=other or the password.
  EXPECT_EQ(ChasedBind("127.0.0.1"), (std::vector<std::string>{"3  ", "3  "}));  // another port
  EXPECT_EQ(ChasedBind("127.0.0.2"), (std::vector<std::string>{"3  ", "3  "}));
}

int GiveCredentials(LdcConnection*, char** dn, char** pw, int* method, int freeit, void*) {
  // The library calls this twice, first with freeit 0 to obtain credentials and later with nonzero
  // to release them. The strings come from LDC_StrDup, so they go back through LDC_Free.
  if (!freeit) {
    *dn = LDC_StrDup("cn=admin");
    *pw = LDC_StrDup("secret");
    *method = LDC_AUTH_SIMPLE;
  } else {
    LDC_Free(*dn);
    LDC_Free(*pw);
  }
  return 0;
}

// Whether the bind that opened the referral connection carried the DN.
std::string ReferralBindDn(const char* referred_host) {
  Recorder rb;
  ScriptedServer b(Answering(&rb, [](int id, const std::string&) { return Result(id, 0x65, 0); }), referred_host);
  std::string url = "ldap://" + std::string(referred_host) + ":" + std::to_string(b.port()) + "/o=y";
  ScriptedServer a(Answering(
      nullptr, [url](int id, const std::string&) { return Result(id, 0x65, 10, "", "", Tlv(0xa3, Tlv(0x04, url))); }));
  LdcConnection* ld = Connect(a.port());
  // The callback would supply cn=admin if it were asked, so an empty DN in the recorded bind shows
  // that its credentials were withheld.
  LDC_SetRebindProc(ld, GiveCredentials, nullptr);
  LdcMessage* res = nullptr;
  EXPECT_EQ(LDC_SearchSync(ld, "o=x", 0, "(a=b)", nullptr, 0, &res), 0);
  LDC_FreeMessage(res);
  LDC_Unbind(ld);
  for (auto& r : rb.Get())
    if (RequestOp(r) == 0x60) {
      BerBuf* e = ElementOf(r);
      int id, v;
      char* dn = nullptr;
      // Decoding stops after the DN, the only field wanted; a DN left null counts as empty.
      BER_Decode(e, "{i{ia", &id, &v, &dn);
      std::string out = dn ? dn : "";
      BER_Free(dn);
      BER_FreeElement(e, 1);
      return out;
    }
  // A text of its own, so that a missing bind is not mistaken for an anonymous one, which returns
  // an empty string.
  return "<no bind>";
}

TEST(Referrals, CredentialsOnlyToTheSameHostAndPort) {
  EXPECT_EQ(ReferralBindDn("127.0.0.1"), "");  // the same host at another port
  EXPECT_EQ(ReferralBindDn("127.0.0.2"), "");  // another host
}

// ---- hooks ----

LdcHostEnt* TestLookup(const char* name, LdcHostEnt* he, char* buf, int buflen, int* err, void*) {
  if (strcmp(name, "directory.test") != 0 || buflen < static_cast<int>(2 * sizeof(char*) + 4)) {
    *err = 1;
    return nullptr;
  }
  // The caller's buffer holds two pointers, the address and a closing null, and then the 4 address
  // bytes: 20 bytes with 8-byte pointers, which the check above demands. The pointers come first
  // to keep them aligned.
  char** slots = reinterpret_cast<char**>(buf);
  char* addr = buf + 2 * sizeof(char*);
  const unsigned char loopback[4] = {127, 0, 0, 1};
  memcpy(addr, loopback, 4);
  slots[0] = addr;
  slots[1] = nullptr;
  // The name is borrowed from the caller and not copied into the buffer.
  he->h_name = const_cast<char*>(name);
  he->h_addr_list = slots;
  return he;
}

std::atomic<int> g_reads{0}, g_writes{0};
ssize_t CountingRead(int fd, void* b, size_t n) {
  // Counts the call and passes it to the real read, so the traffic itself is unchanged.
  ++g_reads;
  return ::read(fd, b, n);
}
ssize_t CountingWrite(int fd, const void* b, size_t n) {
  ++g_writes;
  return ::write(fd, b, n);
}

TEST(Hooks, HostLookupAndIoHooksAreUsed) {
  Recorder rec;
  ScriptedServer srv([&](PeerConn& c, int) { AnswerAll(c, &rec); });
  // The name resolves only through TestLookup, so a successful bind proves that the hook was used.
  // The hooks must be in place before that bind, as it opens the connection.
  LdcConnection* ld = LDC_NewConnection(("directory.test:" + std::to_string(srv.port())).c_str(), 0);
  LdcDNSHooks dns{nullptr, 256, TestLookup, nullptr};
  ASSERT_EQ(LDC_SetOption(ld, LDC_OPT_DNS_HOOKS, &dns), 0);
  LdcIOHooks io{};
  io.read_fn = CountingRead;
  io.write_fn = CountingWrite;
  ASSERT_EQ(LDC_SetOption(ld, LDC_OPT_IO_HOOKS, &io), 0);
  g_reads = g_writes = 0;
  EXPECT_EQ(LDC_SimpleBindSync(ld, "cn=x", "y"), 0);
  EXPECT_GE(g_writes.load(), 1);
  EXPECT_GE(g_reads.load(), 1);
  LDC_Unbind(ld);
  // The default record has no socket buffer: the hooks are stored, set fails.
  EXPECT_EQ(LDC_SetOption(nullptr, LDC_OPT_IO_HOOKS, &io), -1);
  // The hooks were stored despite the -1, so an empty record puts the defaults back for whatever
  // runs next.
  LdcIOHooks none{};
  LDC_SetOption(nullptr, LDC_OPT_IO_HOOKS, &none);
  // TestLookup returns null for this name, which must surface as a connect error.
  LdcConnection* bad = LDC_NewConnection("unknown.test", 389);
  LDC_SetOption(bad, LDC_OPT_DNS_HOOKS, &dns);
  EXPECT_EQ(LDC_SimpleBindSync(bad, "", ""), LDC_CONNECT_ERROR);
  LDC_Unbind(bad);
}

std::vector<int> g_closed;
// With the usual FD_SETSIZE of 1024, select sets hold descriptors 0 to 1023, so 1024 is the first
// that does not fit.
int HighSocket(int, int, int) { return 1024; }
int RecordClose(int fd) {
  g_closed.push_back(fd);
  return 0;
}

TEST(Hooks, DescriptorOutsideTheSelectSetsIsRefused) {
  LdcConnection* ld = LDC_NewConnection("127.0.0.1", 389);
  LdcIOHooks io{};
  io.socket_fn = HighSocket;
  io.close_fn = RecordClose;
  LDC_SetOption(ld, LDC_OPT_IO_HOOKS, &io);
  g_closed.clear();
  EXPECT_EQ(LDC_SimpleBindSync(ld, "", ""), LDC_LOCAL_ERROR);
  char* text = nullptr;
  EXPECT_EQ(LDC_GetLastError(ld, nullptr, &text), LDC_LOCAL_ERROR);
  EXPECT_STREQ(text, "can't use socket >= FD_SETSIZE");
  // The refused descriptor must still be closed, once and through the hook, or it would leak.
  EXPECT_EQ(g_closed, std::vector<int>{1024});
  LDC_Unbind(ld);
}

TEST(Hooks, SecureConnectionWithoutSecureHookIsLocalError) {
  LdcConnection* ld = LDC_NewConnection("127.0.0.1", 636);
  // The option value is the pointer itself, so 1 switches secure mode on. Without a hook to
  // provide it, the bind must fail and not fall back to plain text.
  LDC_SetOption(ld, LDC_OPT_SSL, reinterpret_cast<void*>(1));
  EXPECT_EQ(LDC_SimpleBindSync(ld, "", ""), LDC_LOCAL_ERROR);
  LDC_Unbind(ld);
}

TEST(Hooks, TwoThreadsShareOneHandleUnderItsLock) {
  Recorder rec;
  ScriptedServer srv([&](PeerConn& c, int) { AnswerAll(c, &rec); });
  LdcConnection* ld = Connect(srv.port());
  LdcThreadHooks th{};
  // A recursive mutex lets a thread that holds the lock take it again; with a plain one that would
  // be undefined behaviour.
  th.mutex_alloc = [] { return static_cast<void*>(new std::recursive_mutex); };
  th.mutex_free = [](void* m) { delete static_cast<std::recursive_mutex*>(m); };
  th.mutex_lock = [](void* m) { static_cast<std::recursive_mutex*>(m)->lock(); };
  th.mutex_unlock = [](void* m) { static_cast<std::recursive_mutex*>(m)->unlock(); };
  // Installed before the threads start, so that both use the lock from their first call.
  ASSERT_EQ(LDC_SetOption(ld, LDC_OPT_THREAD_HOOKS, &th), 0);
  std::atomic<int> ok{0};
  auto work = [&] {
    for (int i = 0; i < 50; ++i) {
      LdcMessage* res = nullptr;
      if (LDC_SearchSync(ld, "o=x", 0, "(a=b)", nullptr, 0, &res) == 0) ++ok;
      LDC_FreeMessage(res);
    }
  };
  std::thread t1(work), t2(work);
  t1.join();
  t2.join();
  // Two threads with 50 searches each. Every one must get its own answer, even when the other
  // thread is the one reading from the socket.
  EXPECT_EQ(ok.load(), 100);
  LDC_Unbind(ld);
}

std::atomic<int> g_mallocs{0};
void* CountingMalloc(size_t n) {
  ++g_mallocs;
  return malloc(n);
}
void* CountingCalloc(size_t n, size_t m) {
  ++g_mallocs;
  return calloc(n, m);
}

TEST(Hooks, MemoryHooksServeLibraryAndCodec) {
  // The counting functions draw on malloc and calloc, so their blocks match the plain realloc and
  // free given here and stay valid when the hooks are switched.
  LdcMemHooks mine{CountingMalloc, CountingCalloc, realloc, free};
  ASSERT_EQ(LDC_SetOption(nullptr, LDC_OPT_MEM_HOOKS, &mine), 0);
  // Cleared after the option is set, so the check below counts only what creating the handle
  // allocates.
  g_mallocs = 0;
  LdcConnection* ld = LDC_NewConnection(nullptr, 0);
  int after_create = g_mallocs.load();
  EXPECT_GT(after_create, 0);
  BerBuf* ber = BER_NewElement();
  // The codec has to go through the same hooks as the rest of the library.
  EXPECT_GT(g_mallocs.load(), after_create);
  BER_FreeElement(ber, 1);
  LDC_Unbind(ld);
  // A null handle means the setting is shared, so empty hooks restore the default for later tests.
  // The handle and the element were freed before the switch.
  LdcMemHooks none{};
  LDC_SetOption(nullptr, LDC_OPT_MEM_HOOKS, &none);
}

std::vector<std::string> g_fed;
int FeedAdd(LdcConnection*, int msgid, unsigned long tag, const char* dn, LdcMod** mods) {
  // The line is built before anything is freed, because it reads the DN and each attribute type.
  std::string s = std::to_string(msgid) + " " + std::to_string(tag) + " " + (dn ? dn : "");
  for (int i = 0; mods && mods[i]; ++i) s += std::string(" ") + mods[i]->mod_type;
  g_fed.push_back(s);
  // The hook owns the DN and the list; the last record lives only for the call.
  LDC_Free(const_cast<char*>(dn));
  // The loop stops at cachedtime, so that record and its values are left alone, while the array
  // holding the pointers is freed after it.
  for (int i = 0; mods && mods[i] && strcmp(mods[i]->mod_type, "cachedtime") != 0; ++i) {
    LDC_FreeBinaryValues(mods[i]->mod_vals.modv_bvals);
    LDC_Free(mods[i]->mod_type);
    LDC_Free(mods[i]);
  }
  LDC_Free(mods);
  return 0;
}

TEST(Hooks, OutsideCacheHooksSeeEntriesAndCanAnswerResults) {
  ScriptedServer srv(Answering(nullptr, [](int id, const std::string&) {
    return Entry(id, "cn=x,o=y", Attr("cn", {"x"}) + Attr("mail", {"m"})) + Result(id, 0x65, 0);
  }));
  LdcConnection* ld = Connect(srv.port());
  LdcCacheHooks hooks{};
  hooks.lcf_add = FeedAdd;
  LDC_SetOption(ld, LDC_OPT_CACHE_HOOKS, &hooks);
  int on = 1;
  LDC_SetOption(ld, LDC_OPT_CACHE_ENABLE, &on);
  g_fed.clear();
  LdcMessage* res = nullptr;
  ASSERT_EQ(LDC_SearchSync(ld, "o=y", 2, "(cn=x)", nullptr, 0, &res), 0);
  LDC_FreeMessage(res);
  // One call is expected for the one entry; the final result is not passed to this hook.
  ASSERT_EQ(g_fed.size(), 1u);
  // The hook gets -1 in place of the search's id. The tag 100 is 0x64, a search entry, and
  // cachedtime is added after the entry's own attributes.
  EXPECT_EQ(g_fed[0], "-1 100 cn=x,o=y cn mail cachedtime");
  // Strategy 2: what the result hook does not supply is a timeout at once.
  hooks.lcf_result = [](LdcConnection*, int, int, LdcTimeout*, LdcMessage**) { return 0; };
  LDC_SetOption(ld, LDC_OPT_CACHE_HOOKS, &hooks);
  int two = 2;
  LDC_SetOption(ld, LDC_OPT_CACHE_STRATEGY, &two);
  int id = LDC_Search(ld, "o=y", 2, "(cn=x)", nullptr, 0);
  // The null timeout would otherwise wait for the server, which does answer; here the hook's 0
  // ends the call.
  EXPECT_EQ(LDC_GetResult(ld, id, 1, nullptr, &res), 0);
  EXPECT_EQ(LDC_GetLastError(ld, nullptr, nullptr), LDC_TIMEOUT);
  LDC_Unbind(ld);
}

TEST(Hooks, VersionOptionFollowsToTheOpenConnection) {
  Recorder rec;
  ScriptedServer srv([&](PeerConn& c, int) { AnswerAll(c, &rec); });
  // LDC_Open connects at once, unlike LDC_NewConnection, so a descriptor exists before any request
  // and an unreachable port gives null.
  LdcConnection* ld = LDC_Open("127.0.0.1", srv.port());
  ASSERT_NE(ld, nullptr);
  int fd = -1;
  LDC_GetOption(ld, LDC_OPT_DESCRIPTOR, &fd);
  EXPECT_GE(fd, 0);
  int three = 3;
  // The version changes after the connection is open, and the next bind must already carry 3.
  LDC_SetOption(ld, LDC_OPT_PROTOCOL_VERSION, &three);
  ASSERT_EQ(LDC_SimpleBindSync(ld, "", ""), 0);
  BerBuf* b = ElementOf(rec.Get()[0]);
  int id, version;
  BER_Decode(b, "{i{i", &id, &version);
  EXPECT_EQ(version, 3);
  BER_FreeElement(b, 1);
  LDC_Unbind(ld);
  EXPECT_EQ(LDC_Open("127.0.0.1", 1), nullptr);
}

}  // namespace
