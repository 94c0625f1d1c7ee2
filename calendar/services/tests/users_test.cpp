// Calendar users and scheduling transactions.
#include <gtest/gtest.h>
#include "calendar/services/tests/form_test_util.h"

#include <memory>
#include <string>

#include "calendar/objects/calvixcalendar.h"
#include "calendar/objects/calvixcomponent.h"
#include "calendar/services/calvixtransaction.h"
#include "calendar/services/calvixuser.h"
#include "calendar/services/util/calvixhost.h"
#include "calendar/services/util/calvixstring.h"

namespace {

using icu::UnicodeString;

std::string S(const UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

TEST(UserTest, X400NamesAndText) {
  // The first word becomes G and the remaining words are joined without spaces into S, so "Ann
  // Marie Lee" gives S=MarieLee/G=Ann. Extra blanks are ignored, and a single word leaves S empty.
  // A non-empty server name replaces the user's own name, as the last row shows.
  struct Case {
    const char* name;
    const char* server;
    const char* x400;
  } cases[] = {
      {"Ann Lee", "", "S=Lee/G=Ann"},
      {"Ann Marie Lee", "", "S=MarieLee/G=Ann"},
      {"  Ann   Lee ", "", "S=Lee/G=Ann"},
      {"Ann", "", "S=/G=Ann"},
      {"", "", "S=/G="},
      {"Ann Lee", "Bob Ray", "S=Ray/G=Bob"},
  };
  for (const Case& c : cases) {
    User u{UnicodeString::fromUTF8(c.name), UnicodeString(u"a@x")};
    u.setCapiServer(UnicodeString::fromUTF8(c.server), UnicodeString(u"pw"), UnicodeString(u"h"),
                    UnicodeString(u"10000"));
    EXPECT_EQ(S(u.x400Name()), c.x400) << c.name;
  }
  User u{UnicodeString(u"Ann Lee"), UnicodeString(u"a@x")};
  EXPECT_FALSE(u.hasCapiAddress());
  // Unset addresses still print their labels, and the item ID shows as -1.
  EXPECT_EQ(S(u.toString()), "realname: Ann Lee\r\nCAPI Addr.:  XItemID: -1\r\nIRIP Addr.: \r\nIMIP Addr.: a@x");
  EXPECT_EQ(User::copyUsers(nullptr, nullptr), 0);
}

// SetUp installs a fresh host for each test, so mail counts start at zero and preferences start
// unset.
class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override { formtest::Install(); }
  std::unique_ptr<ZQCalendar> Read(const std::string& text) {
    // The reader gets a bare pointer to the characters, so the text is kept in the fixture, where
    // it outlives the reader.
    text_ = text;
    auto cal = std::make_unique<ZQCalendar>(nullptr);
    ICalStringReader reader(text_.c_str(), 0);
    cal->parse(&reader, UnicodeString(), false);
    return cal;
  }
  std::string text_;
};

TEST_F(TransactionTest, KindsByTransportAndMethod) {
  ZQCalendar cal(nullptr);
  // The type depends on method and transport together: kCancel gives kDelete over transport 3 but
  // kGet over transport 1.
  struct Case {
    int method, transport, type;
  } cases[] = {{ZQCalendar::kReply, 3, TransactionObject::kStore},
               {ZQCalendar::kCancel, 3, TransactionObject::kDelete},
               {ZQCalendar::kCancel, 1, TransactionObject::kGet}};
  for (const Case& c : cases) {
    cal.setMethod(c.method);
    std::unique_ptr<TransactionObject> t(TransactionObject::makeTransaction(
        &cal, nullptr, nullptr, nullptr, UnicodeString(), nullptr, nullptr, nullptr, UnicodeString(), c.transport));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getType(), c.type);
  }
  // A method with no matching transaction yields null, so callers have to check the result.
  cal.setMethod(8);
  EXPECT_EQ(TransactionObject::makeTransaction(&cal, nullptr, nullptr, nullptr, UnicodeString(), nullptr, nullptr,
                                               nullptr, UnicodeString(), 3),
            nullptr);
}

TEST_F(TransactionTest, AddressesSubjectAndSkippedRecipients) {
  auto cal = Read(
      "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VTODO\r\nUID:t\r\nDTSTAMP:19980101T000000Z\r\n"
      "SUMMARY:s\r\nORGANIZER:MAILTO:o@x\r\nDTSTART:19980101T090000Z\r\nATTENDEE:MAILTO:a@x\r\n"
      "END:VTODO\r\nEND:VCALENDAR\r\n");
  ASSERT_NE(cal->getTodos(), nullptr);
  // Turned on so that the header check below proves the to-do itself suppresses the disposition
  // line, not an unset preference.
  formtest::TheHost().boolPrefs["calendar.imip.add_content_disp"] = true;
  CalvixPtrArray recipients;
  recipients.add(new User(UnicodeString(u"A"), UnicodeString(u"a@x")));
  // B has no address and D's contains a line break that would start a new header. Both are left
  // out, while A and C around them still get the mail, hence "a@x,c@x".
  recipients.add(new User(UnicodeString(u"B"), UnicodeString()));
  recipients.add(new User(UnicodeString(u"C"), UnicodeString(u"c@x")));
  recipients.add(new User(UnicodeString(u"D"), UnicodeString(u"d@x\r\nBcc: e@x")));
  User sender(UnicodeString(u"MAILTO:me@x"), UnicodeString(u"me@x"));
  std::unique_ptr<TransactionObject> t(TransactionObject::makeTransaction(
      cal.get(), cal->getTodos(), &sender, &recipients, UnicodeString(u"Hi\r\nBcc: x@y\tthere"), nullptr, CalvixHost(),
      CalvixHost()->mainContext(), UnicodeString(), 3));
  // Starts at a value other than the expected one, so the 0 below must have been written by
  // executeImip.
  int status = -1;
  t->executeImip(nullptr, status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(formtest::TheHost().mails.size(), 1u);
  const formtest::Mail& m = formtest::TheHost().mails[0];
  EXPECT_EQ(m.to, "a@x,c@x");
  // CR, LF and tab are dropped without a space in their place, so the text after the line break
  // stays within the subject.
  EXPECT_EQ(m.subject, "HiBcc: x@ythere");
  // No disposition line for a to-do.
  EXPECT_EQ(m.headers, "Content-Type: text/calendar; method=REQUEST; charset=UTF-8; component=VTODO");
  EXPECT_EQ(m.body.rfind("BEGIN:VCALENDAR\r\n", 0), 0u);
  // "END:VCALENDAR" is 13 characters and CRLF adds 2, hence 15.
  EXPECT_EQ(m.body.substr(m.body.size() - 15), "END:VCALENDAR\r\n");
  User::deleteUsers(&recipients);

  // With no usable recipient nothing is posted, so the count stays at the one mail sent above.
  CalvixPtrArray none;
  none.add(new User(UnicodeString(u"B"), UnicodeString()));
  std::unique_ptr<TransactionObject> t2(
      TransactionObject::makeTransaction(cal.get(), cal->getTodos(), &sender, &none, UnicodeString(u"x"), nullptr,
                                         CalvixHost(), CalvixHost()->mainContext(), UnicodeString(), 3));
  t2->executeImip(nullptr, status);
  EXPECT_EQ(formtest::TheHost().mails.size(), 1u);
  User::deleteUsers(&none);
}

TEST(BodyBytesTest, Utf8TextIsNotEncodedTwice) {
  // "é" as read byte by byte from a UTF-8 message.
  UnicodeString read;
  // Both characters fit in a byte and already form UTF-8, so they must come out as two bytes.
  // Encoding them again would give four: C3 83 C2 A9.
  read.append(static_cast<char16_t>(0xC3)).append(static_cast<char16_t>(0xA9));
  std::string out;
  CalvixBodyBytes(read, out);
  EXPECT_EQ(out, "\xC3\xA9");
  UnicodeString wide(u"\u20AC");
  // U+20AC does not fit in a byte, so it is encoded, to three bytes. Reusing out also checks that
  // earlier contents are replaced.
  CalvixBodyBytes(wide, out);
  EXPECT_EQ(out, "\xE2\x82\xAC");
}

}  // namespace
