// URL kinds, resolving, part masks, percent coding, relative addresses,
// dates and the http-index reader, as tables of cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/netdir.h"
#include "net/neturlutil.h"
#include "prefs/prefapi.h"

namespace {

std::string Take(char* text) {
  std::string s = text ? text : "(null)";
  free(text);
  return s;
}

TEST(URLKinds, PrefixesInTheirOrder) {
  struct Case {
    const char* address;
    int kind;
  } cases[] = {
      {"HTTP://h/x", URL_HTTP},
      {"https://h/", URL_HTTPS},
      {"Mailbox:x", URL_MAILBOX},
      {"kaffa:x", URL_SCRIPT},
      {"snews:x", URL_NEWS},
      {"news:x", URL_NEWS},
      {"internal-icon-show-x", URL_INTERNAL_ICON},
      {"internal-dialog-handler", URL_DIALOG_HANDLER},
      {"imap://h", URL_IMAP},
      {"x:y", URL_UNKNOWN},
      {"about:security?x", URL_SECURITY_ABOUT},
      {"about:blank", URL_ABOUT},
      {"file:/tmp", URL_FILE},
      {"ftp://h", URL_FTP},
      {"ldaps://h", URL_LDAPS},
      {"ldap://h", URL_LDAP},
      {"view-source:http://h/", URL_VIEW_SOURCE},
      {"wysiwyg://1/http://h/", URL_WYSIWYG},
      {"addbook-ldap:x", URL_ADDRESS_BOOK_LDAP},
      {"addbook:x", URL_ADDRESS_BOOK},
      {"internal-callback-handler:1", URL_CALLBACK},
      {"a.b", URL_UNKNOWN},
      // Letters match in either case, anywhere in the prefix; other bytes exactly.
      {"FtP://h", URL_FTP},
      {"NEWS:x", URL_NEWS},
      {"ABOUT:SECURITY", URL_SECURITY_ABOUT},
      {"", URL_UNKNOWN},
      {"\xe8ttp://h/", URL_UNKNOWN},
      {nullptr, URL_UNKNOWN},
  };
  for (const Case& c : cases) EXPECT_EQ(NET_SchemeKind(c.address), c.kind) << (c.address ? c.address : "null");
  EXPECT_TRUE(NET_IsHTTPAddress("https://h/"));
  EXPECT_FALSE(NET_IsHTTPAddress("ftp://h/"));
}

TEST(URLResolve, RelativeTextsAgainstABase) {
  struct Case {
    const char* base;
    const char* relative;
    const char* result;
  } cases[] = {
      {"http://h/a/b/d", "../c", "http://h/a/c"},
      {"http://h/a/", "./x", "http://h/a/x"},
      {"http://h:80/a", "/z", "http://h:80/z"},
      {"http://h/a", "//g/p", "http://g/p"},
      {"http://h/a/b", "http:q", "http://h/a/q"},
      {"http://h/p", "#f", "http://h/p#f"},
      {"http://h/p#old", "#f", "http://h/p#f"},
      {"http://h/a?q", "x", "http://h/x"},
      {"mailbox:/x", "y", ""},
      {"http://h/a", "ftp://g/f", "ftp://g/f"},
      {"http://h/a", "mailto:a@b", "mailto:a@b"},
      {"http://h/a", "internal-icon-menu", "internal-icon-menu"},
      {"about:blank", "internal-edit-unsupported-tag", "internal-edit-unsupported-tag"},
      {"http://h/a", "internal-external-plugin", "internal-external-plugin"},
      {"mailbox:/m/Inbox?id=a&number=2", "internal-attachment-icon", "internal-attachment-icon"},
      {"http://h/a", "/qx-icons/menu.gif", "/qx-icons/menu.gif"},
      {"http://h/a", "about:cache", ""},
      {"http://h/a/b", "../../../c", "http://h/c"},
      // A bare host keeps its host: the relative text goes after a "/".
      {"http://h", "x", "http://h/x"},
      {"wysiwyg://2/http://h/a/b", "/c", "wysiwyg://2/http://h/c"},
      // The only colon lies in the base's query: the base has no scheme.
      {"a?b:c", "z", "z"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Take(NET_ResolveAgainstBase(c.base, c.relative)), c.result) << c.base << " + " << c.relative;
  EXPECT_EQ(NET_ResolveAgainstBase("http://h/", nullptr), nullptr);
}

TEST(URLResolve, SimplifyTouchesOnlyHierarchicalKinds) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"http://h/a/./b/../c", "http://h/a/c"},
      {"http://h/..", "http://h/"},
      {"http://h/../../x", "http://h/x"},
      {"ftp://h/a/b/..", "ftp://h/a"},
      {"file:/a/./b", "file:/a/b"},
      {"news:a/../b", "news:a/../b"},
      {"http://h", "http://h"},
  };
  for (const Case& c : cases) {
    char* text = strdup(c.in);
    EXPECT_STREQ(NET_SimplifyPath(text), c.out) << c.in;
    free(text);
  }
}

TEST(URLParts, MasksPickTheirParts) {
  const char* full = "http://user:secret@host:8080/dir/file?q=1#frag";
  struct Case {
    int mask;
    const char* result;
  } cases[] = {
      {0x18, "http://host:8080"},
      {0x68, "user:secret@host:8080"},
      {0x04, "/dir/file"},
      {0x03, "#frag?q=1"},
      {0x10, "http:"},
      {0x08, "host:8080"},
      {0x20, "user"},
      {0x00, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Take(NET_CopyURLParts(full, c.mask)), c.result) << c.mask;
  EXPECT_EQ(Take(NET_CopyURLParts("file:///tmp/x", 0x1c)), "file:///tmp/x");
  EXPECT_EQ(Take(NET_CopyURLParts("mailbox:/x/y?id=1", 0x04)), "/x/y");
  EXPECT_EQ(Take(NET_CopyURLParts(nullptr, 0x1f)), "");
  // The whole host, however long: a cut one would name another host.
  std::string longHost(100, 'a');
  EXPECT_EQ(Take(NET_CopyURLParts(("http://" + longHost + ".example/x").c_str(), 0x08)), longHost + ".example");
}

TEST(URLPercent, EncodingByMaskAndDecoding) {
  EXPECT_EQ(Take(NET_PercentEncode("a b/c", 2)), "a+b%2Fc");
  EXPECT_EQ(Take(NET_PercentEncode("a b/c", 4)), "a%20b/c");
  EXPECT_EQ(Take(NET_PercentEncode("x@y.z_-*&=\xe9", 1)), "x@y.z_-*%26%3D%E9");
  EXPECT_EQ(NET_PercentEncodedSize("a b/c", 2), 8);
  int32_t length = 0;
  EXPECT_EQ(Take(NET_PercentEncodeLength("a\0b", 3, 1, &length)), "a%00b");
  EXPECT_EQ(length, 5);

  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"%4g", "%4g"}, {"a%20b", "a b"}, {"%41%42", "AB"}, {"100%", "100%"}, {"%2", "%2"}};
  for (const Case& c : cases) {
    char* text = strdup(c.in);
    EXPECT_STREQ(NET_DecodePercentInPlace(text), c.out) << c.in;
    free(text);
  }
  char buffer[] = "%4g|%2";
  EXPECT_EQ(NET_DecodePercentCounted(buffer, 6), 3);
  EXPECT_EQ(std::string(buffer, 3), std::string("\x40|\x02", 3));
  EXPECT_EQ(NET_DecodePercent(nullptr), 0);
}

TEST(URLRelative, PublishingAddresses) {
  struct Case {
    const char* base;
    const char* target;
    int result;
    const char* text;
  } cases[] = {
      {"http://h/a/b.html", "http://h/a/c.html", 0, "c.html"},
      {"http://h/a/b.html", "http://h/a/d/c.html", 1, "d/c.html"},
      {"http://h/a/b/x.html", "http://h/a/c.html", 1, "../c.html"},
      {"http://h/a/b.html", "http://g/a/c.html", 2, "http://g/a/c.html"},
      {"http://h/a/b.html", "ftp://h/a/c.html", 2, "ftp://h/a/c.html"},
      {"http://h/a/b.html", "http://h/a/b.html#x", 0, "http://h/a/b.html#x"},
      {"file:///C|/a/b.html", "file:///D|/a/c.html", 2, "file:///D|/a/c.html"},
      {"file:///C|/a/b.html", "file:///C|/c.html", 1, "../c.html"},
  };
  for (const Case& c : cases) {
    char* out = nullptr;
    EXPECT_EQ(NET_MakeRelativeAddress(c.base, c.target, &out), c.result) << c.target;
    EXPECT_EQ(Take(out), c.text) << c.target;
  }
}

TEST(URLDates, MonthsAndHTTPDates) {
  EXPECT_EQ(NET_MonthIndex("jan"), 0);
  EXPECT_EQ(NET_MonthIndex("December"), 11);
  EXPECT_EQ(NET_MonthIndex("Xyz"), -1);
  const time_t t = 784111777;  // 1994-11-06 08:49:37 GMT
  EXPECT_EQ(NET_ParseDate("Sun, 06 Nov 1994 08:49:37 GMT"), t);
  EXPECT_EQ(NET_ParseDate("Sunday, 06-Nov-94 08:49:37 GMT"), t);
  EXPECT_EQ(NET_ParseDate("Sun Nov  6 08:49:37 1994"), t);
  EXPECT_EQ(NET_ParseDate("Sun, 06 Nov 1994 09:49:37 +0100"), t);
  EXPECT_EQ(NET_ParseDate("not a date"), 0);
  EXPECT_EQ(NET_ParseDate(nullptr), 0);
  // Numbers of many digits are held at bounds, never overflow.
  EXPECT_EQ(NET_ParseDate("Sun, 06 Nov 1994 08:49:37 +99999999999999999999"), t - (99 * 3600 + 59 * 60));
  EXPECT_EQ(NET_ParseDate("Sun, 06 Nov 1994 08:49:37 -00000000000000000100"), t + 3600);
  EXPECT_EQ(NET_ParseDate("Sun, 06 Nov 1994 99999999999999999999:49:37 GMT"), 0);
  EXPECT_EQ(NET_ParseDate("Sun, 06 Nov 1994 08:99999999999999999999:37 GMT"), 0);
  struct tm far = {};
  far.tm_year = 9999 - 1900;
  far.tm_mon = 10;
  far.tm_mday = 6;
  far.tm_hour = 8;
  EXPECT_EQ(NET_ParseDate("Sun, 06 Nov 99999999999999999999 08:00:00 GMT"), timegm(&far));
  // Every calendar corner counts as the C library counts it: leap days of
  // 2000 and 2024 but not 1900, a day past its month's end, a leap second,
  // years before 1970 and the last year held.
  struct DateCase {
    const char* text;
    int year, month, day, hour, minute, second;
  } dates[] = {
      {"Tue, 29 Feb 2000 00:00:00 GMT", 2000, 1, 29, 0, 0, 0},
      {"Thu, 29 Feb 2024 23:59:59 GMT", 2024, 1, 29, 23, 59, 59},
      {"Thu, 01 Mar 1900 12:00:00 GMT", 1900, 2, 1, 12, 0, 0},
      {"Wed, 31 Feb 2021 10:00:00 GMT", 2021, 1, 31, 10, 0, 0},
      {"Sat, 31 Dec 2016 23:59:60 GMT", 2016, 11, 31, 23, 59, 60},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 1970, 0, 1, 0, 0, 0},
      {"Mon, 15 Jun 1601 06:30:00 GMT", 1601, 5, 15, 6, 30, 0},
      {"Fri, 31 Dec 9999 23:59:59 GMT", 9999, 11, 31, 23, 59, 59},
      {"Sat, 01 Jan 2000 00:00:01 GMT", 2000, 0, 1, 0, 0, 1},
      {"Mon, 31 Jan 2005 08:00:00 GMT", 2005, 0, 31, 8, 0, 0},
      {"Wed, 01 Mar 2100 00:00:00 GMT", 2100, 2, 1, 0, 0, 0},
  };
  for (const DateCase& d : dates) {
    struct tm when = {};
    when.tm_year = d.year - 1900;
    when.tm_mon = d.month;
    when.tm_mday = d.day;
    when.tm_hour = d.hour;
    when.tm_min = d.minute;
    when.tm_sec = d.second;
    EXPECT_EQ(NET_ParseDate(d.text), timegm(&when)) << d.text;
  }
  // The one second that reads as timegm's failure stays a failure.
  EXPECT_EQ(NET_ParseDate("Wed, 31 Dec 1969 23:59:59 GMT"), 0);
  // Texts of the usual form's shape are read at fixed places; a blank more
  // sends one through the word reader, which must read it the same, also
  // where the shape holds words it reads otherwise (a weekday that names a
  // month, days of 0 and 32, a year below 100, hours past the day's).
  std::vector<std::string> shaped = {"Jun, 06 Nov 1994 08:49:37 GMT", "Sun, 00 Nov 1994 08:49:37 GMT",
                                     "Sun, 32 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 0094 08:49:37 GMT",
                                     "Sun, 06 Nov 0020 08:49:37 GMT", "Sun, 06 Nov 1994 24:00:00 GMT",
                                     "Sun, 06 Nov 1994 08:60:00 GMT", "Sun, 06 Nov 1994 08:49:61 GMT",
                                     "Sun, 06 Xyz 1994 08:49:37 GMT", "sun, 06 nov 1994 08:49:37 GMT"};
  for (const DateCase& d : dates) shaped.push_back(d.text);
  for (const std::string& text : shaped) {
    std::string words = text;
    words.insert(words.find(' '), " ");
    EXPECT_EQ(NET_ParseDate(text.c_str()), NET_ParseDate(words.c_str())) << text;
  }
  EXPECT_EQ(NET_ParseDate("Sun, 06 Nov 0094 08:49:37 GMT"), t);
  const char bytes[] = "ab\ncd";
  EXPECT_EQ(NET_FindByte(bytes, 5, '\n'), bytes + 2);
  EXPECT_EQ(NET_FindByte(bytes, 2, '\n'), nullptr);
}

TEST(HTTPIndex, ColumnsAndEntries) {
  HTTPIndex* index = NET_HTTPIndexNew();
  const std::string doc =
      "101: a comment\n"
      "102: second text\n"
      "201: \"early\" 1 FILE\n"  // before any 200 line: no file-name column
      "200: filename content-length file-type permissions bogus last-modified\n"
      "201: \"a b\" 12 DIRECTORY RWE x \"Sun, 06 Nov 1994 08:49:37 GMT\"\n"
      "201: c 3 FILE R-- \r\n"
      "201: \"\" 4 FILE\n"
      "999: ignored\n"
      "201: partial";
  // Fed in two pieces split inside a line.
  ASSERT_EQ(NET_HTTPIndexPut(index, doc.data(), 60), 0);
  ASSERT_EQ(NET_HTTPIndexPut(index, doc.data() + 60, static_cast<int32_t>(doc.size() - 60)), 0);
  EXPECT_STREQ(NET_HTTPIndexText1(index), " a comment\n");
  EXPECT_STREQ(NET_HTTPIndexText2(index), " second text\n");
  ASSERT_EQ(NET_HTTPIndexCount(index), 2);
  DirEntry* a = NET_HTTPIndexEntry(index, 0);
  EXPECT_STREQ(a->name, "a b");
  EXPECT_EQ(a->size, 12);
  EXPECT_EQ(a->kind, DIR_DIRECTORY);
  EXPECT_EQ(a->permissions, 7);
  EXPECT_EQ(a->modified, 784111777);
  DirEntry* c = NET_HTTPIndexEntry(index, 1);
  EXPECT_STREQ(c->name, "c");
  EXPECT_EQ(c->kind, DIR_FILE);
  EXPECT_EQ(c->permissions, 4);
  EXPECT_EQ(NET_HTTPIndexEntry(index, 2), nullptr);
  EXPECT_EQ(NET_HTTPIndexEntry(index, -1), nullptr);
  NET_HTTPIndexFree(index);
}

}  // namespace

TEST(URLSecure, SecureChannelsAndMarkedImapServers) {
  PREF_Init(nullptr);
  struct Case {
    const char* address;
    bool secure;
  } cases[] = {
      {"https://host/a.gif", true},
      {"http://host/a.gif", false},
      {"ldaps://dir/o=x", true},
      {"ldap://dir/o=x", false},
      {"internal-gopher-menu", true},
      {"/QX-icons/broken.gif", true},
      {"/zq-icons/x", true},
      {"internal-external-reconnect:http://a/", true},
      {"SNEWS://news/group", true},
      {"internal-external-plugin", true},
      {"internal-external-plugin-x", false},
      {"IMAP://safe:143/fetch", true},
      {"imap://plain/fetch", false},
      {"", false},
      {nullptr, false},
  };
  PREF_WriteBool("mail.imap.server.safe.isSecure", true);
  PREF_WriteBool("mail.imap.server.plain.isSecure", false);
  for (const Case& c : cases) EXPECT_EQ(NET_IsSecureAddress(c.address), c.secure) << (c.address ? c.address : "null");
}
