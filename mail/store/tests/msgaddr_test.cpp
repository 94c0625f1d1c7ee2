// Quoting of names and mailboxes and the joined route form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "mail/store/msgaddr.h"

namespace {

std::string Join(const char* name, const char* mailbox) {
  char* s = MSG_JoinNameAndMailbox(name, mailbox);
  std::string out = s ? s : "(null)";
  std::free(s);
  return out;
}

TEST(Address, JoinQuotesWhereNeeded) {
  struct Case {
    const char* name;
    const char* mailbox;
    const char* joined;
  } cases[] = {
      {"John Smith", "john@example.com", "John Smith <john@example.com>"},
      {"John Q. Smith", "john@example.com", "\"John Q. Smith\" <john@example.com>"},
      {"Smith, John", "js@x.org", "\"Smith, John\" <js@x.org>"},
      {"Say \"hi\"", "a@b", "\"Say \\\"hi\\\"\" <a@b>"},
      {"", "john@example.com", "john@example.com"},
      {nullptr, "john smith@example.com", "\"john smith\"@example.com"},
      {"Ann", "\"ann lee\"@x.org", "Ann <\"ann lee\"@x.org>"},
      {"Ann", "", "(null)"},
      {"Ann", nullptr, "(null)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Join(c.name, c.mailbox), c.joined) << (c.name ? c.name : "-");
}

}  // namespace
