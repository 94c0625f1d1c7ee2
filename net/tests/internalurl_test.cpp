// data:, callback and certificate-directory addresses through the engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "httptest.h"
#include "net/neterror.h"
#include "net/protocols/internalurl.h"
#include "nettest.h"

namespace nettest {
namespace {

// Loads internal addresses through the engine and checks the exit status together with what
// reached the capture stream or the registered callback. The base fixture is set up first, then
// the internal modules are registered, so Run can dispatch to them. The callback test keeps one
// Calls object as closure and compares its count before and after each load.
class InternalURL : public HTTPTest {
 protected:
  void SetUp() override {
    HTTPTest::SetUp();
    NET_RegisterInternalURLModules();
  }
};

TEST_F(InternalURL, DataAddressesCarryTheirDocument) {
  // The explicit length of 20 is needed because the bytes contain zeros; without it the string
  // would end after 7.
  const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!", 20);
  // A missing type means text/plain, parameters such as the charset are left out of the type, and
  // the base64 marker matches in either case.
  struct Case {
    const char* address;
    const char* type;
    std::string bytes;
  } cases[] = {
      {"data:,Hello", "text/plain", "Hello"},
      {"data:,a%20b", "text/plain", "a%20b"},  // written as it stands
      {"data:text/html;base64,PGI+eDwvYj4=", "text/html", "<b>x</b>"},
      {"data:image/gif;BASE64,R0lGODlhAQABAIAAAP///wAAACE=", "image/gif", gif},
      {"data:text/plain;charset=utf-8,x", "text/plain", "x"},
  };
  for (const Case& c : cases) {
    Captures().clear();
    URLRecord* r = Make(c.address);
    EXPECT_EQ(Run(r), 1) << c.address;
    // Stops here when nothing was captured, since the checks below index the first entry.
    ASSERT_EQ(Captures().size(), 1u) << c.address;
    EXPECT_EQ(Captures()[0].type, c.type);
    EXPECT_EQ(Captures()[0].bytes, c.bytes) << c.address;
    EXPECT_EQ(Captures()[0].completed, 1);
  }
}

TEST_F(InternalURL, DataAddressWithoutCommaIsUnrecognised) {
  URLRecord* r = Make("data:text/plain");
  EXPECT_EQ(Run(r), NET_UNRECOGNIZED_URL);
  EXPECT_TRUE(Captures().empty());
  ASSERT_NE(r->errorText, nullptr);
  EXPECT_NE(strstr(r->errorText, "data:text/plain"), nullptr) << r->errorText;
}

TEST_F(InternalURL, DataAddressWithoutConverterFails) {
  // Takes away the converters that the fixture registered, so the load has nowhere to send its
  // document.
  NET_FreeConverterRegistry();
  URLRecord* r = Make("data:,x");
  EXPECT_EQ(Run(r), NET_NO_DATA_CONVERTER);
}

struct Calls {
  int count = 0;
  std::string address;
};
// The closure is the test's own Calls object, so it must outlive the registration.
void Called(void* closure, const char* address, URLRecord*) {
  auto* c = static_cast<Calls*>(closure);
  ++c->count;
  c->address = address;
}

TEST_F(InternalURL, OnlyTheLatestExactCallbackAddressCalls) {
  Calls calls;
  char* first = NET_RegisterCallbackURL(Called, &calls);
  // The same function and closure again: this replaces the first registration, so the first
  // address no longer calls.
  char* second = NET_RegisterCallbackURL(Called, &calls);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  std::string s = second;
  ASSERT_EQ(s.rfind("internal-callback-handler:", 0), 0u);
  size_t slash = s.find('/');
  ASSERT_EQ(s.size() - slash - 1, 24u);
  EXPECT_EQ(s.find_first_not_of("0123456789ABCDEF", slash + 1), std::string::npos) << s;

  Run(Make(first));
  EXPECT_EQ(calls.count, 0);
  std::string offByOne = s;
  // Swaps the last digit for another valid one, so the token keeps its form and length and only
  // the comparison can refuse it.
  offByOne.back() = offByOne.back() == '0' ? '1' : '0';
  Run(Make(offByOne));
  std::string noToken = s.substr(0, slash);
  Run(Make(noToken));
  EXPECT_EQ(calls.count, 0);
  Run(Make(s));
  EXPECT_EQ(calls.count, 1);
  EXPECT_EQ(calls.address, s);

  // A form sent to the address by GET: the query rides along to the
  // callback; the token itself must still match to its last digit.
  struct Case {
    std::string address;
    bool calls;
  } cases[] = {
      {s + "?btnNotifySubmitMD=More+Details...", true},
      {s + "?", true},
      {s + "#top", true},
      {s + "0?x=1", false},
      {s.substr(0, s.size() - 1) + "?x=1", false},
      {noToken + "?x=1", false},
  };
  for (const Case& c : cases) {
    int before = calls.count;
    Run(Make(c.address));
    EXPECT_EQ(calls.count - before, c.calls ? 1 : 0) << c.address;
    if (c.calls) {
      // The callback receives the address as loaded, with its query or fragment, not the
      // registered form.
      EXPECT_EQ(calls.address, c.address);
    }
  }

  EXPECT_EQ(NET_UnregisterCallbackURL(Called, &calls), 0);
  // Two registrations left a single entry, so the second removal finds nothing and returns -1.
  EXPECT_EQ(NET_UnregisterCallbackURL(Called, &calls), -1);
  const int before = calls.count;
  Run(Make(s));
  EXPECT_EQ(calls.count, before);
  // The returned strings belong to the caller.
  free(first);
  free(second);
}

TEST_F(InternalURL, CertificateLookupThatCannotStartEndsTheLoad) {
  EXPECT_EQ(Run(Make("internal-certldap:x")), -1);
  // A load that fails at its start must not raise the busy count, as no later step would lower it.
  EXPECT_EQ(window.Count("raiseNetBusy"), 0);
}

}  // namespace
}  // namespace nettest
