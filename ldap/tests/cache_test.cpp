// The in-memory search result cache: keys, hits that must match the whole
// request, expiry, the size limit, flushing, and searches answered from
// memory against the scripted peer.
#include <gtest/gtest.h>
#include "ldap/tests/scripted_server.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "ldap/ldap.h"
#include "ldap/ldapint.h"

namespace {

using namespace ldtest;

// A message as the engine would hand it out: element at the protocol op.
LdcMessage* MakeMessage(int id, const std::string& whole) {
  // The zeroed allocation leaves lm_chain, lm_next and lm_fromcache empty, so a message stands
  // alone until a caller links it. LDC_FreeMessage later releases it together with its element.
  LdcMessage* m = static_cast<LdcMessage*>(LDC_Calloc(1, sizeof(LdcMessage)));
  BerBuf* b = BER_NewElement();
  size_t len, used;
  BER_ReadElementFromMem(whole.data(), whole.size(), &len, b, &used);
  int32_t mid;
  // Reading the id moves the element past it, to the protocol op. The value read is discarded:
  // lm_msgid is taken from the id argument.
  BER_GetInt(b, &mid);
  m->lm_msgid = id;
  // Peeking yields the op's tag, such as 0x65 for a search result, without consuming it, so a
  // later parse still starts at the op.
  m->lm_msgtype = BER_PeekTag(b, &len);
  m->lm_ber = b;
  return m;
}

LdcMessage* EntryAndDone(int id, const std::string& dn) {
  // The entry heads the chain and the final result hangs off lm_chain, the shape in which a
  // finished search is handed over. Freeing the entry frees both.
  LdcMessage* e = MakeMessage(id, Entry(id, dn, Attr("cn", {"x"})));
  e->lm_chain = MakeMessage(id, Result(id, 0x65, 0));
  return e;
}

TEST(Cache, Crc32IsTheBzip2Variant) {
  // This is the standard check string for CRC catalogues. The bzip2 variant takes bits from the
  // top down and gives 0xFC891918, where the common reflected CRC-32 would give 0xCBF43926.
  const char* check = "123456789";
  EXPECT_EQ(LDC_Crc32(reinterpret_cast<const unsigned char*>(check), 9), 0xFC891918u);
}

TEST(Cache, CreationRespectsTheSizeLimit) {
  LdcCache* c = nullptr;
  // A limit of 100 is refused although nothing is stored yet, while 500 below is enough for an
  // empty cache. The output pointer has to stay null on refusal.
  EXPECT_EQ(LDC_CacheCreate(0, 100, nullptr, nullptr, &c), LDC_SIZELIMIT_EXCEEDED);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(LDC_CacheCreate(0, 0, nullptr, nullptr, nullptr), LDC_PARAM_ERROR);
  ASSERT_EQ(LDC_CacheCreate(0, 500, nullptr, nullptr, &c), 0);
  LDC_CacheDestroy(c);
}

// Unit tests that feed the cache by hand, with no peer listening. A derived fixture sets ttl_ or
// limit_ before it calls SetUp here, because both are read when the cache is created; zero leaves
// that bound off.
class CacheUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    ld_ = LDC_NewConnection("127.0.0.1", 1389);
    // The null-terminated list confines the cache to searches under this base. Key building for
    // another base, such as o=elsewhere, returns 1 instead of a key.
    char* bases[] = {const_cast<char*>("dc=example,dc=com"), nullptr};
    ASSERT_EQ(LDC_CacheCreate(ttl_, limit_, bases, nullptr, &cache_), 0);
    ASSERT_EQ(LDC_CacheAttach(ld_, cache_), 0);
  }
  void TearDown() override {
    // The cache goes first, while the connection it is attached to still exists.
    LDC_CacheDestroy(cache_);
    LDC_Unbind(ld_);
  }
  uint32_t Key(const char* base, const char* filter, char** attrs, std::string* text) {
    uint32_t key = 0;
    char* t = nullptr;
    EXPECT_EQ(LDC_CacheMakeKey(ld_, base, 2, filter, attrs, 0, nullptr, nullptr, &key, &t), 0);
    if (text) *text = t ? t : "";
    // The text is allocated by the library, so it is copied into the string and released here,
    // even when the caller passed no string.
    LDC_Free(t);
    return key;
  }
  // Caches one answer under (key, text) and returns 0 when it was stored.
  void Store(int id, uint32_t key, const std::string& text, const std::string& dn) {
    // The request must be pending under its id before the answer is appended, since the append
    // finds its key and text through that id. The text goes in as a fresh LDC_StrDup copy that is
    // not freed here.
    ASSERT_EQ(LDC_CacheAddPending(ld_, id, key, LDC_StrDup(text.c_str()), "dc=example,dc=com"), 0);
    LdcMessage* chain = EntryAndDone(id, dn);
    ASSERT_EQ(LDC_CacheAppendResult(ld_, id, 1, chain), 0);
    LDC_FreeMessage(chain);
  }
  // Whether a lookup queued an answer, which is then taken off the queue.
  bool Hit(int id, uint32_t key, const std::string& text) {
    // Nonzero means a miss. On a hit the answer is queued on the connection under id, so the zero
    // timeout below suffices to collect it without any network traffic.
    if (LDC_CacheLookup(ld_, id, key, text.c_str()) != 0) return false;
    LdcMessage* res = nullptr;
    LdcTimeout zero{0, 0};
    EXPECT_EQ(LDC_GetResult(ld_, id, 1, &zero, &res), LDC_RES_SEARCH_RESULT);
    EXPECT_TRUE(res && res->lm_fromcache);
    // The answer must carry the id of the asking request, not the one it was stored with: stored
    // under 5 and looked up as 6, it comes back as 6.
    EXPECT_EQ(res ? res->lm_msgid : -1, id);
    LDC_FreeMessage(res);
    return true;
  }
  long ttl_ = 0;
  unsigned long limit_ = 0;
  LdcConnection* ld_ = nullptr;
  LdcCache* cache_ = nullptr;
};

TEST_F(CacheUnit, KeyIgnoresAttributeOrderCaseAndBaseBlanks) {
  // Sorted without regard to case, both lists come to cn, mail. The second base differs only in
  // blanks at the front and after commas, so checksum and text must both agree.
  char* a1[] = {const_cast<char*>("mail"), const_cast<char*>("cn"), nullptr};
  char* a2[] = {const_cast<char*>("CN"), const_cast<char*>("Mail"), nullptr};
  std::string t1, t2;
  uint32_t k1 = Key("ou=P,dc=example,dc=com", "(cn=a)", a1, &t1);
  uint32_t k2 = Key("  ou=P, dc=example,  dc=com", "(cn=a)", a2, &t2);
  EXPECT_EQ(k1, k2);
  EXPECT_EQ(t1, t2);
  EXPECT_STREQ(a1[0], "cn");  // the caller's list is sorted in place
  EXPECT_NE(Key("ou=P,dc=example,dc=com", "(cn=b)", a1, nullptr), k1);
  uint32_t key;
  char* t = nullptr;
  EXPECT_EQ(LDC_CacheMakeKey(ld_, "o=elsewhere", 2, "(cn=a)", nullptr, 0, nullptr, nullptr, &key, &t), 1);
}

TEST_F(CacheUnit, HitNeedsTheWholeRequestNotOnlyTheChecksum) {
  std::string text;
  uint32_t key = Key("dc=example,dc=com", "(cn=a)", nullptr, &text);
  Store(5, key, text, "cn=a,dc=example,dc=com");
  EXPECT_TRUE(Hit(6, key, text));
  // Same checksum, different request text: a miss.
  EXPECT_FALSE(Hit(7, key, text + "X"));
  // The mismatch before this must leave the stored record in place, and the first hit must not
  // have used it up.
  EXPECT_TRUE(Hit(8, key, text));
}

TEST_F(CacheUnit, AbandonDropsThePendingRecordAndFlushByDn) {
  std::string text;
  uint32_t key = Key("dc=example,dc=com", "(cn=a)", nullptr, &text);
  ASSERT_EQ(LDC_CacheAddPending(ld_, 9, key, LDC_StrDup(text.c_str()), "dc=example,dc=com"), 0);
  // A message id can have one pending record at a time, so a repeat is refused even with the same
  // key and text.
  EXPECT_EQ(LDC_CacheAddPending(ld_, 9, key, LDC_StrDup(text.c_str()), "dc=example,dc=com"), LDC_ALREADY_EXISTS);
  LDC_CacheAbandon(ld_, 9);
  LdcMessage* chain = EntryAndDone(9, "cn=a,dc=example,dc=com");
  LDC_CacheAppendResult(ld_, 9, 1, chain);  // nothing pending any more
  LDC_FreeMessage(chain);
  EXPECT_FALSE(Hit(10, key, text));
  // Two records holding entries under ou=P; a flush there drops both.
  std::string t2, t3;
  uint32_t k2 = Key("dc=example,dc=com", "(sn=1)", nullptr, &t2);
  uint32_t k3 = Key("dc=example,dc=com", "(sn=2)", nullptr, &t3);
  // The searches are based at dc=example,dc=com, above ou=P, so the flush below has to go by the
  // DNs of the stored entries rather than by the search base.
  Store(11, k2, t2, "cn=one,ou=P,dc=example,dc=com");
  Store(12, k3, t3, "cn=two,ou=P,dc=example,dc=com");
  std::string t4;
  uint32_t k4 = Key("dc=example,dc=com", "(sn=3)", nullptr, &t4);
  Store(13, k4, t4, "cn=three,ou=Q,dc=example,dc=com");
  LDC_CacheFlush(cache_, "ou=P,dc=example,dc=com", LDC_SCOPE_SUBTREE);
  EXPECT_FALSE(Hit(14, k2, t2));
  EXPECT_FALSE(Hit(15, k3, t3));
  EXPECT_TRUE(Hit(16, k4, t4));
  // A null DN empties the whole cache, including the ou=Q record that the narrower flush had to
  // spare.
  LDC_CacheFlush(cache_, nullptr, 0);
  EXPECT_FALSE(Hit(17, k4, t4));
}

class CacheExpiry : public CacheUnit {
 protected:
  void SetUp() override {
    ttl_ = 1;
    CacheUnit::SetUp();
  }
};

TEST_F(CacheExpiry, ExpiredRecordIsAMissAndRemoved) {
  std::string text;
  uint32_t key = Key("dc=example,dc=com", "(cn=a)", nullptr, &text);
  Store(1, key, text, "cn=a,dc=example,dc=com");
  EXPECT_TRUE(Hit(2, key, text));
  // With a lifetime of 1 second, 2100 ms is past it even if ages are counted in whole seconds;
  // after 1100 ms such an age could still read as 1.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_FALSE(Hit(3, key, text));
}

class CacheSmall : public CacheUnit {
 protected:
  void SetUp() override {
    limit_ = 6000;  // room for two records of one entry each
    CacheUnit::SetUp();
  }
};

TEST_F(CacheSmall, LeastRecentlyUsedIsEvicted) {
  std::string t1, t2, t3;
  uint32_t k1 = Key("dc=example,dc=com", "(sn=1)", nullptr, &t1);
  uint32_t k2 = Key("dc=example,dc=com", "(sn=2)", nullptr, &t2);
  uint32_t k3 = Key("dc=example,dc=com", "(sn=3)", nullptr, &t3);
  Store(1, k1, t1, "cn=1,dc=example,dc=com");
  Store(2, k2, t2, "cn=2,dc=example,dc=com");
  EXPECT_TRUE(Hit(3, k1, t1));  // record 1 is now the most recently used
  // Order of use is now 1, then 2, with 2 the oldest. Storing a third record exceeds the limit, so
  // 2 is dropped and 1 survives thanks to the hit just before.
  Store(4, k3, t3, "cn=3,dc=example,dc=com");
  EXPECT_TRUE(Hit(5, k1, t1));
  EXPECT_FALSE(Hit(6, k2, t2));
  EXPECT_TRUE(Hit(7, k3, t3));
}

TEST(CacheSearch, SecondIdenticalSearchIsAnsweredFromMemory) {
  std::atomic<int> searches{0};
  ScriptedServer srv([&](PeerConn& c, int) {
    for (;;) {
      std::string r = c.ReadElement();
      if (r.empty()) return;
      int id = RequestId(r);
      // Only searches are counted and answered; an abandon or unbind request is read and passed
      // over.
      if (RequestOp(r) != 0x63) continue;
      ++searches;
      c.Send(Entry(id, "cn=a,o=x", Attr("cn", {"a"})) + Entry(id, "cn=b,o=x", Attr("cn", {"b"})) + Result(id, 0x65, 0));
    }
  });
  LdcConnection* ld = LDC_NewConnection("127.0.0.1", srv.port());
  LdcCache* cache = nullptr;
  ASSERT_EQ(LDC_CacheCreate(0, 0, nullptr, nullptr, &cache), 0);
  ASSERT_EQ(LDC_CacheAttach(ld, cache), 0);
  LdcMessage* res = nullptr;
  ASSERT_EQ(LDC_SearchSync(ld, "o=x", 1, "(cn=*)", nullptr, 0, &res), 0);
  // The id is saved before the message is freed, to show below that the cached answer carries a
  // new one.
  int first_id = res->lm_msgid;
  LDC_FreeMessage(res);
  ASSERT_EQ(LDC_SearchSync(ld, "o=x", 1, "(cn=*)", nullptr, 0, &res), 0);
  EXPECT_TRUE(res->lm_fromcache);
  EXPECT_NE(res->lm_msgid, first_id);
  EXPECT_EQ(LDC_CountEntries(ld, res), 2);
  LDC_FreeMessage(res);
  EXPECT_EQ(searches.load(), 1);
  // An abandoned pending search leaves nothing behind to hit later.
  int id = LDC_Search(ld, "o=x", 1, "(cn=a*)", nullptr, 0);
  // The search was sent but its answer not collected, so its cache record is still pending here.
  // Abandoning must remove that record, and the repeat below has to go to the server.
  LDC_Abandon(ld, id);
  ASSERT_EQ(LDC_SearchSync(ld, "o=x", 1, "(cn=a*)", nullptr, 0, &res), 0);
  EXPECT_FALSE(res->lm_fromcache);
  LDC_FreeMessage(res);
  LDC_CacheDestroy(cache);
  LDC_Unbind(ld);
}

}  // namespace
