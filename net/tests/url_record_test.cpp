// The URL record: references, the response-header arrays and the root slash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "charset/csid.h"
#include "net/neturl.h"
#include "nettest.h"

namespace {

TEST(URLRecord, ReferencesKeepTheRecordUntilTheLastRelease) {
  URLRecord* r = NET_AllocURLRecord("http://h/", 2);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->refCount, 1);
  EXPECT_EQ(r->reloadMethod, 2);
  EXPECT_EQ(r->headerCapacity, 10);
  EXPECT_STREQ(r->address, "http://h/");
  EXPECT_EQ(NET_RetainURLRecord(r), r);
  EXPECT_EQ(NET_ReleaseURLRecord(r), 1);
  EXPECT_EQ(r->refCount, 1);
  // The last release frees every owned field, the lists element by element.
  r->uploadFiles = static_cast<char**>(calloc(3, sizeof(char*)));
  r->uploadFiles[0] = strdup("/a");
  r->uploadFiles[1] = strdup("/b");
  r->uploadTargets = static_cast<char**>(calloc(2, sizeof(char*)));
  r->uploadTargets[0] = strdup("http://h/a");
  r->contentType = strdup("text/html");
  EXPECT_EQ(NET_ReleaseURLRecord(r), 0);
  EXPECT_EQ(NET_ReleaseURLRecord(nullptr), 0);
  EXPECT_EQ(NET_RetainURLRecord(nullptr), nullptr);
}

TEST(URLRecord, HeaderArraysDoubleUpTo10240Lines) {
  URLRecord* r = NET_AllocURLRecord("http://h/", 0);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(NET_AddResponseHeader(r, "Name", "value"));
  EXPECT_EQ(r->headerCapacity, 10);
  ASSERT_TRUE(NET_AddResponseHeader(r, "Eleventh", "line"));
  EXPECT_EQ(r->headerCapacity, 20);
  EXPECT_STREQ(r->headerNames[10], "Eleventh");
  EXPECT_STREQ(r->headerValues[10], "line");
  for (int i = 11; i < 10240; ++i) ASSERT_TRUE(NET_AddResponseHeader(r, "N", std::to_string(i).c_str()));
  EXPECT_EQ(r->headerCount, 10240);
  EXPECT_EQ(r->headerCapacity, 10240);
  EXPECT_STREQ(r->headerValues[10239], "10239");

  EXPECT_FALSE(NET_AddResponseHeader(r, "One", "too many"));
  EXPECT_EQ(r->headerCount, 0);
  EXPECT_EQ(r->headerCapacity, 0);
  EXPECT_EQ(r->headerNames, nullptr);

  // After the failure the next line starts new arrays of 10 slots.
  ASSERT_TRUE(NET_AddResponseHeader(r, "Again", "1"));
  EXPECT_EQ(r->headerCapacity, 10);
  EXPECT_EQ(r->headerCount, 1);
  EXPECT_STREQ(r->headerNames[0], "Again");
  NET_ReleaseURLRecord(r);
}

TEST(URLRecord, RootSlashOnlyForABareHost) {
  nettest::HistoryStoreClosed noStore;  // the rewritten addresses count as visits
  struct Case {
    const char* address;
    const char* after;
    bool rewritten;
  } cases[] = {
      {"http://host", "http://host/", true},     {"http://user@host:80", "http://user@host:80/", true},
      {"http://host/x", "http://host/x", false}, {"http://host/", "http://host/", false},
      {"file:/tmp/x", "file:/tmp/x", false},     {"mailto:a@b", "mailto:a@b", false},
  };
  for (const Case& c : cases) {
    URLRecord* r = NET_AllocURLRecord(c.address, 0);
    NET_AddRootSlash(r);
    EXPECT_STREQ(r->address, c.after) << c.address;
    EXPECT_EQ(r->addressRewritten != 0, c.rewritten) << c.address;
    NET_ReleaseURLRecord(r);
  }
}

TEST(URLRecord, CharsetFallsBackToTheLocale) {
  URLRecord* r = NET_AllocURLRecord("http://h/", 0);
  EXPECT_EQ(NET_URLRecordCharset(r), I18N_CharsetIDFromName(nettest::gLocaleCharset));
  EXPECT_NE(NET_URLRecordCharset(r), 0);
  r->charset = 3;
  EXPECT_EQ(NET_URLRecordCharset(r), 3);
  EXPECT_FALSE(NET_SetConnectHost(r, "other.host"));
  EXPECT_STREQ(r->connectHost, "other.host");
  EXPECT_TRUE(NET_NotMultipartPart(r));
  r->multipartPart = 1;
  EXPECT_FALSE(NET_NotMultipartPart(r));
  EXPECT_FALSE(NET_NotMultipartPart(nullptr));
  NET_ReleaseURLRecord(r);
}

}  // namespace
