// Cache keys and values: golden bytes, the reader's limits on cut and
// damaged values, and a round trip of every field.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/cacherecord.h"
#include "security/token/sechash.h"

namespace {

std::string Bytes(const DBT* d) { return std::string(static_cast<const char*>(d->data), d->size); }
std::string LE(uint32_t v) {
  return std::string{char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff), char(v >> 24)};
}

struct Datum {
  DBT* d;
  explicit Datum(DBT* datum) : d(datum) {}
  ~Datum() { NET_FreeDatum(d); }
};

TEST(CacheKey, GoldenBytes) {
  Datum one(NET_MakeCacheKey("a", nullptr, 0));
  EXPECT_EQ(Bytes(one.d), LE(14) + LE(2) + std::string("a\0", 2) + LE(0));
  EXPECT_STREQ(NET_CacheKeyAddress(one.d), "a");

  // The fragment is not part of the key; the caller's text stays whole.
  char address[] = "http://h/p#frag";
  Datum cut(NET_MakeCacheKey(address, nullptr, 0));
  Datum plain(NET_MakeCacheKey("http://h/p", nullptr, 0));
  EXPECT_EQ(Bytes(cut.d), Bytes(plain.d));
  EXPECT_STREQ(address, "http://h/p#frag");

  Datum post(NET_MakeCacheKey("a", "x=1", 3));
  uint8_t md5[16];
  SDIGEST_OneShot(SHASH_MD5, md5, reinterpret_cast<const uint8_t*>("x=1"), 3);
  EXPECT_EQ(Bytes(post.d),
            LE(30) + LE(2) + std::string("a\0", 2) + LE(16) + std::string(reinterpret_cast<char*>(md5), 16));
  EXPECT_EQ(NET_CacheKeyAddress(post.d), nullptr);  // keys with a digest name no bare address
  Datum samePost(NET_MakeCacheKey("a", "x=1", 3));
  Datum otherPost(NET_MakeCacheKey("a", "x=2", 3));
  EXPECT_EQ(Bytes(post.d), Bytes(samePost.d));
  EXPECT_NE(Bytes(post.d), Bytes(otherPost.d));

  Datum none(NET_MakeCacheKey(nullptr, nullptr, 0));
  EXPECT_EQ(none.d->size, 0u);
}

CacheEntry* FullEntry() {
  auto* e = static_cast<CacheEntry*>(calloc(1, sizeof(CacheEntry)));
  e->lastModified = 784111777, e->lastAccessed = 1700000000, e->expires = 1, e->serverIsQuillot = 1;
  e->contentLength = 5000, e->fileName = strdup("0A/cache12345.html"), e->reserved = 7, e->relativePath = 1;
  e->securityStatus = 2;
  e->securityInfoLength = 6;
  e->securityInfo = static_cast<uint8_t*>(malloc(6));
  memcpy(e->securityInfo,
         "\x06\x00"
         "abcd",
         6);
  e->lockDate = 1700000100, e->method = 1;
  e->address = strdup("http://h/form"), e->postData = strdup("a=b"), e->postDataLength = 3;
  e->postHeaders = strdup("Content-Type: x\r\n"), e->contentType = strdup("text/html");
  e->contentEncoding = strdup("gzip"), e->contentCharset = strdup("iso-8859-1");
  e->incomplete = 1, e->fullLength = 9000, e->pageServicesAddress = strdup("http://h/services");
  return e;
}

TEST(CacheValue, RoundTripsEveryStoredField) {
  CacheEntry* e = FullEntry();
  Datum v(NET_CacheEntryToValue(e));
  ASSERT_NE(v.d, nullptr);
  EXPECT_TRUE(NET_IsCacheValue(v.d));
  EXPECT_EQ(NET_GetLE32(v.d->data), v.d->size);
  const std::string b = Bytes(v.d);
  EXPECT_EQ(b.substr(4, 4), LE(5));
  EXPECT_EQ(b.substr(8, 4), LE(784111777));
  EXPECT_EQ(b[24], 1);
  EXPECT_EQ(b.substr(29, 4), LE(19));
  EXPECT_EQ(b.substr(33, 19), std::string("0A/cache12345.html\0", 19));
  EXPECT_EQ(NET_CacheValueWord(v.d, 12), 1700000000u);
  EXPECT_EQ(NET_CacheValueWord(v.d, 25), 1700000100u);
  char* name = NET_CacheValueFileName(v.d);
  EXPECT_STREQ(name, "0A/cache12345.html");
  free(name);

  CacheEntry* back = NET_CacheValueToEntry(v.d);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->lastModified, e->lastModified);
  EXPECT_EQ(back->lastAccessed, e->lastAccessed);
  EXPECT_EQ(back->expires, 1u);
  EXPECT_EQ(back->serverIsQuillot, 1);
  EXPECT_EQ(back->contentLength, 5000u);
  EXPECT_STREQ(back->fileName, e->fileName);
  EXPECT_EQ(back->reserved, 7u);
  EXPECT_EQ(back->relativePath, 1);
  EXPECT_EQ(back->securityStatus, 2);
  ASSERT_EQ(back->securityInfoLength, 6u);
  EXPECT_EQ(memcmp(back->securityInfo, e->securityInfo, 6), 0);
  EXPECT_EQ(back->lockDate, e->lockDate);
  EXPECT_EQ(back->method, 1);
  EXPECT_STREQ(back->postHeaders, e->postHeaders);
  EXPECT_STREQ(back->contentType, "text/html");
  EXPECT_STREQ(back->contentEncoding, "gzip");
  EXPECT_STREQ(back->contentCharset, "iso-8859-1");
  EXPECT_EQ(back->incomplete, 1);
  EXPECT_EQ(back->fullLength, 9000u);
  EXPECT_STREQ(back->pageServicesAddress, e->pageServicesAddress);
  // The address and post data live only in the key.
  EXPECT_EQ(back->address, nullptr);
  EXPECT_EQ(back->postData, nullptr);
  EXPECT_EQ(back->postDataLength, 0);
  NET_FreeCacheEntry(back);
  NET_FreeCacheEntry(e);
}

// A value of the given bytes with its size word and version set.
DBT* Value(std::string bytes, uint32_t version = 5) {
  if (bytes.size() >= 8) {
    bytes.replace(0, 4, LE(static_cast<uint32_t>(bytes.size())));
    bytes.replace(4, 4, LE(version));
  }
  DBT d{bytes.data(), bytes.size()};
  return NET_CopyDatum(&d);
}

TEST(CacheValue, ValidityAndCutValues) {
  Datum eight(Value(std::string(8, '\0')));
  EXPECT_FALSE(NET_IsCacheValue(eight.d));
  Datum big(Value(std::string(10001, '\0')));
  EXPECT_FALSE(NET_IsCacheValue(big.d));
  Datum largest(Value(std::string(10000, '\0')));
  EXPECT_TRUE(NET_IsCacheValue(largest.d));

  CacheEntry* e = FullEntry();
  Datum whole(NET_CacheEntryToValue(e));
  NET_FreeCacheEntry(e);
  std::string b = Bytes(whole.d);
  Datum v4(Value(b, 4));
  EXPECT_EQ(NET_CacheValueToEntry(v4.d), nullptr);
  EXPECT_FALSE(NET_IsCacheValue(v4.d));

  // Cut after lockDate: the file-name length is missing.
  Datum afterLock(Value(b.substr(0, 29)));
  EXPECT_EQ(NET_CacheValueToEntry(afterLock.d), nullptr);
  // Cut after the file name: the name, zeros after it.
  Datum afterName(Value(b.substr(0, 33 + 19)));
  CacheEntry* cut = NET_CacheValueToEntry(afterName.d);
  ASSERT_NE(cut, nullptr);
  EXPECT_STREQ(cut->fileName, "0A/cache12345.html");
  EXPECT_EQ(cut->contentLength, 5000u);
  EXPECT_EQ(cut->reserved, 0u);
  EXPECT_EQ(cut->contentType, nullptr);
  EXPECT_EQ(cut->fullLength, 0u);
  NET_FreeCacheEntry(cut);
  // A string length beyond the value rejects it.
  std::string lying = b;
  lying.replace(29, 4, LE(5000));
  Datum bad(Value(lying));
  EXPECT_EQ(NET_CacheValueToEntry(bad.d), nullptr);
  // A first word that is not the size rejects it too.
  std::string wrongSize = b;
  wrongSize.replace(0, 4, LE(12));
  DBT raw{wrongSize.data(), wrongSize.size()};
  EXPECT_EQ(NET_CacheValueToEntry(&raw), nullptr);
}

TEST(CacheValue, LongFileNamesAreReadButNotHandedOut) {
  CacheEntry e{};
  std::string name(2049, 'n');
  e.fileName = name.data();
  DBT* v = NET_CacheEntryToValue(&e);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(NET_CacheValueFileName(v), nullptr);
  CacheEntry* back = NET_CacheValueToEntry(v);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(strlen(back->fileName), 2049u);
  NET_FreeCacheEntry(back);
  NET_FreeDatum(v);

  std::string fits(2048, 'n');
  e.fileName = fits.data();
  v = NET_CacheEntryToValue(&e);
  char* copy = NET_CacheValueFileName(v);
  EXPECT_NE(copy, nullptr);
  free(copy);
  NET_FreeDatum(v);
}

TEST(CacheValue, WordsOutsideTheValueReadAsZero) {
  CacheEntry e{};
  e.lastAccessed = 99;
  Datum v(NET_CacheEntryToValue(&e));
  EXPECT_EQ(NET_CacheValueWord(v.d, 12), 99u);
  EXPECT_EQ(NET_CacheValueWord(v.d, v.d->size - 2), 0u);
  NET_SetCacheValueWord(v.d, 25, 1234);
  EXPECT_EQ(NET_CacheValueWord(v.d, 25), 1234u);
  EXPECT_EQ(NET_CacheTime(-5), 0u);
  EXPECT_EQ(NET_CacheTime(1), 1u);
  EXPECT_EQ(NET_CacheTime(static_cast<time_t>(1) << 40), 0xffffffffu);
}

}  // namespace
